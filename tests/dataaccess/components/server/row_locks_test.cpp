// Row locks, rows read again and the transactions locks run in, against the
// test cluster: each re-read and lock reaches the record's own row whatever
// the key columns and the dataset's parameters are named, and no ending of
// a lock loses what was posted.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dataaccess/components/uni.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

using platform::String;
using uni::TUniConnection;
using uni::ZOdeDidov;

std::string Utf8(const String& s) { return platform::StringToUtf8(s); }
String U(const std::string& s) { return platform::Utf8ToString(s); }

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::Exception& e) {
    return Utf8(e.Message());
  }
  return {};
}

class RowLocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = kvdtest::FindPgServer();
    if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
    unitest::ConnectWithOwnSchema(c_, *server);
    unitest::ConnectToOwnSchema(other_, *server);
    q_.SetName(u"q1");
    q_.SetConnection(&c_);
  }

  // The first column of each row of `sql` as another session reads it,
  // "|" between rows.
  std::string Server(const String& sql) {
    ZOdeDidov r(nullptr);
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

  TUniConnection c_{nullptr};
  TUniConnection other_{nullptr};
  ZOdeDidov q_{nullptr};
};

// A row read again through the dataset's own statement (FullRefresh, a
// read-only dataset, a lock that also reads the row) is found by the
// record's key: key columns whose names differ only in letter case, a
// quoted mixed-case key, a dataset parameter named like the key's old value.
TEST_F(RowLocksTest, RowsReadThroughTheOwnStatementAreTheRecordsOwn) {
  struct Table {
    const char* name;
    const char* create;
    const char* select;  // the record read again is the second; v is the last column
    const char16_t* param;
  };
  const Table tables[] = {
      {"keys Id and id", "create table w (\"Id\" int, id int, v text, primary key (\"Id\", id))",
       "select \"Id\", id, v from w order by \"Id\", id", nullptr},
      {"quoted key Id", "create table w (\"Id\" int primary key, id int, v text)",
       "select \"Id\", id, v from w order by \"Id\"", nullptr},
      {"parameter Old_id", "create table w (id int primary key, n int, v text)",
       "select id, n, v from w where id > :Old_id order by id", u"Old_id"},
  };
  enum Mode { kFullRefresh, kReadOnly, kLockAndRead, kForLockAndRead };
  const std::pair<Mode, const char*> modes[] = {
      {kFullRefresh, "full refresh"},
      {kReadOnly, "read-only"},
      {kLockAndRead, "lock reading the row"},
      {kForLockAndRead, "FOR lock reading the row"},
  };
  for (const auto& [mode, mode_name] : modes) {
    for (const Table& t : tables) {
      SCOPED_TRACE(std::string(t.name) + ", " + mode_name);
      q_.Close();
      c_.ExecSQL(u"drop table if exists w");
      c_.ExecSQL(U(t.create));
      c_.ExecSQL(u"insert into w values (1, 2, 'a'), (2, 1, 'b'), (3, 3, 'c')");
      q_.SQL()->SetText(U(t.select));
      if (t.param != nullptr) q_.ParamByName(t.param)->SetAsInteger(0);
      q_.Options()->full_refresh = mode == kFullRefresh || mode == kForLockAndRead;
      q_.SetReadOnly(mode == kReadOnly);
      q_.SetLockMode(mode >= kLockAndRead ? uni::lmPessimistic : uni::lmNone);
      q_.SetRefreshOptions(mode >= kLockAndRead ? uni::TRefreshOptions{uni::roBeforeEdit} : uni::TRefreshOptions{});
      if (mode == kForLockAndRead) q_.SQLLock()->SetText(u"FOR UPDATE NOWAIT");
      q_.Open();
      other_.ExecSQL(u"update w set v = v || '!'");
      q_.First();
      q_.Next();
      const int last = q_.FieldCount() - 1;
      EXPECT_EQ(ErrorOf([&] {
                  if (mode < kLockAndRead) {
                    q_.RefreshRecord();
                  } else {
                    q_.Edit();
                  }
                }),
                "");
      EXPECT_EQ(Utf8(q_.Fields()->Fields(last)->AsString()), "b!");
      EXPECT_EQ(q_.Fields()->Fields(0)->AsInteger(), 2);
      if (mode != kReadOnly) {
        EXPECT_EQ(ErrorOf([&] {
                    if (q_.State() != platform::dsEdit) q_.Edit();
                    q_.Fields()->Fields(last)->SetAsString(u"X");
                    q_.Post();
                  }),
                  "");
        EXPECT_EQ(Server(u"select string_agg(v, '|' order by v collate \"C\") from w"), "X|a!|c!");
      }
      EXPECT_FALSE(c_.InTransaction());
    }
  }
  q_.Close();
  q_.SQLLock()->Clear();
  q_.SetReadOnly(false);
  q_.Options()->full_refresh = false;
}

}  // namespace
