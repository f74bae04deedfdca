// What the editing tests against the test cluster share: two sessions on a
// schema of the test's own, the datasets' and another that reads what
// reached the server, datasets "q1" and "q2" on the first, and the message
// of a failure.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dataaccess/components/uni.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace unitest {

inline std::string Utf8(const platform::String& s) { return platform::StringToUtf8(s); }
inline platform::String U(const std::string& s) { return platform::Utf8ToString(s); }

// The message of what `f` raises, empty when it raises nothing.
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::Exception& e) {
    return Utf8(e.Message());
  }
  return {};
}

class TwoSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = kvdtest::FindPgServer();
    if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
    server_ = *server;
    ConnectWithOwnSchema(c_, server_);
    ConnectToOwnSchema(other_, server_);
    q_.SetName(u"q1");
    q_.SetConnection(&c_);
    q2_.SetName(u"q2");
    q2_.SetConnection(&c_);
  }

  // The first column of each row of `sql` as the other session reads it,
  // "|" between rows.
  std::string Server(const platform::String& sql) {
    uni::ZOdeDidov r(nullptr);
    r.SetConnection(&other_);
    r.SQL()->SetText(sql);
    r.Open();
    std::string out;
    for (r.First(); !r.Eof(); r.Next()) {
      if (!out.empty()) out += "|";
      out += Utf8(r.Fields()->Fields(0)->AsString());
    }
    return out;
  }

  kvdtest::PgServer server_;
  uni::TUniConnection c_{nullptr};
  uni::TUniConnection other_{nullptr};
  uni::ZOdeDidov q_{nullptr};
  uni::ZOdeDidov q2_{nullptr};
};

}  // namespace unitest

// The names every test of this fixture uses.
using platform::String;
using uni::TUniConnection;
using uni::ZOdeDidov;
using unitest::ErrorOf;
using unitest::U;
using unitest::Utf8;
