// Set-up shared by the tests of the universal components against the test
// cluster.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "dataaccess/components/uni.h"
#include "platform/core/ustring.h"
#include "tests/support/pgtest.h"

namespace unitest {

// `c` names the PostgreSQL provider and the test cluster; not yet connected.
inline void ConfigureUni(uni::TUniConnection& c, const kvdtest::PgServer& pg,
                         const platform::String& provider_name = u"PostgreSQL") {
  c.SetProviderName(provider_name);
  c.SetServer(platform::Utf8ToString(pg.host));
  c.SetPort(std::stoi(pg.port));
  c.SetDatabase(platform::Utf8ToString(pg.database));
  c.SetUsername(platform::Utf8ToString(pg.trust_user));
  c.SetLoginPrompt(false);
}

// Gives the connected `c` a schema of its own, named after the running test,
// first in its search path: test cases of one fixture run in parallel
// processes and would otherwise share their tables.
// The schema's name: "t_" and the test's name in lower case.
inline platform::String OwnSchemaName() {
  std::string name = "t_";
  for (char ch : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
    name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return platform::Utf8ToString(name.substr(0, 63));
}

inline void UseOwnSchema(uni::TUniConnection& c) {
  const platform::String schema = OwnSchemaName();
  c.ExecSQL(u"drop schema if exists " + schema + u" cascade");
  c.ExecSQL(u"create schema " + schema);
  c.ExecSQL(u"set search_path to " + schema + u", public");
}

// Connects `c` to the cluster in a new schema of the running test's own.
inline void ConnectWithOwnSchema(uni::TUniConnection& c, const kvdtest::PgServer& pg) {
  ConfigureUni(c, pg);
  c.Connect();
  UseOwnSchema(c);
}

// Connects `c` as a second session that sees the running test's schema
// (made by ConnectWithOwnSchema) first: what other sessions read.
inline void ConnectToOwnSchema(uni::TUniConnection& c, const kvdtest::PgServer& pg) {
  ConfigureUni(c, pg);
  c.Connect();
  c.ExecSQL(u"set search_path to " + OwnSchemaName() + u", public");
}

}  // namespace unitest
