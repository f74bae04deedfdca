// Set-up shared by the tests of the universal components against the test
// cluster.
#pragma once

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

}  // namespace unitest
