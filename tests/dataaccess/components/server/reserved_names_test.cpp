// Editing a table whose columns carry reserved words and names that only
// quotes keep.
#include <gtest/gtest.h>

#include "dataaccess/components/uni.h"
#include "platform/core/exception.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

using platform::String;

TEST(ReservedNames, EditingColumnsNamedByKeywords) {
  auto server = kvdtest::FindPgServer();
  if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
  uni::TUniConnection c(nullptr);
  unitest::ConnectWithOwnSchema(c, *server);
  c.ExecSQL(u"create table rw (\"order\" int primary key, \"user\" text, \"select\" text, \"Name\" text)");
  c.ExecSQL(u"insert into rw values (1, 'u1', 's1', 'n1'), (2, 'u2', 's2', 'n2')");
  uni::ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select * from rw order by 1");
  q.Open();
  q.Edit();
  q.FieldByName(u"user")->SetAsString(u"U1");
  q.FieldByName(u"select")->SetAsString(u"S1");
  q.FieldByName(u"Name")->SetAsString(u"N1");
  q.Post();
  q.Next();
  q.Delete();
  q.Close();
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.FieldByName(u"user")->AsString(), u"U1");
  EXPECT_EQ(q.FieldByName(u"select")->AsString(), u"S1");
  EXPECT_EQ(q.FieldByName(u"Name")->AsString(), u"N1");
  q.Close();

  // Unquoted, a key named user would be the session's role: deleting the
  // row of that role would delete every row.
  c.ExecSQL(u"create table prefs (\"user\" text primary key, v text)");
  c.ExecSQL(u"insert into prefs select current_user, 'mine' union all select 'another', 'theirs'");
  q.SQL()->SetText(u"select * from prefs where v = 'mine'");
  q.Open();
  q.Delete();
  q.Close();
  q.SQL()->SetText(u"select v from prefs");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.FieldByName(u"v")->AsString(), u"theirs");
}

}  // namespace
