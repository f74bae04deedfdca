// Clause edits run on the server: of a query whose text ends with ";" (the
// new clauses go before the semicolon and the table read from the FROM list
// is the table, so rows can be edited) and of a query with a WITH list.
#include <gtest/gtest.h>

#include <vector>

#include "dataaccess/components/uni.h"
#include "platform/db/field.h"
#include "tests/dataaccess/components/server/uni_components.h"

namespace unitest {
namespace {

using uni::TUniConnection;
using uni::ZOdeDidov;

TEST(ClauseEditsTest, TextEndingWithASemicolon) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  UseOwnSchema(c);
  c.ExecSQL(u"create table semi (id int primary key, v text)");
  c.ExecSQL(u"insert into semi select g, 'v' || g from generate_series(1, 5) g");

  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select id, v from semi where id > 1;");
  q.SetOrderBy(u"id desc");
  q.Open();
  std::vector<int> ids;
  for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.FieldByName(u"id")->AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{5, 4, 3, 2})) << platform::StringToUtf8(q.SQL()->Text());
  EXPECT_EQ(platform::StringToUtf8(q.GetOrderBy()), "id desc");
  q.Close();
  q.DeleteWhere();
  q.SetOrderBy(u"");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 5) << platform::StringToUtf8(q.SQL()->Text());

  // The row is written back to table semi.
  q.First();
  q.Edit();
  q.FieldByName(u"v")->SetAsString(u"changed");
  q.Post();
  q.Close();
  ZOdeDidov check(nullptr);
  check.SetConnection(&c);
  check.SQL()->SetText(u"select v from semi where id = 1");
  check.Open();
  EXPECT_EQ(platform::StringToUtf8(check.FieldByName(u"v")->AsString()), "changed");
}

// The filter and ordering of a query with a WITH list apply to the query
// itself; the SELECT inside the list stays as written.
TEST(ClauseEditsTest, QueryWithAWithList) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"with g as (select x from generate_series(1, 6) x where x > 1) select x from g");
  q.AddWhere(u"x < 5");
  q.SetOrderBy(u"x desc");
  q.Open();
  std::vector<int> xs;
  for (q.First(); !q.Eof(); q.Next()) xs.push_back(q.FieldByName(u"x")->AsInteger());
  EXPECT_EQ(xs, (std::vector<int>{4, 3, 2})) << platform::StringToUtf8(q.SQL()->Text());
  q.Close();
  q.DeleteWhere();
  q.Open();
  EXPECT_EQ(q.RecordCount(), 5) << platform::StringToUtf8(q.SQL()->Text());
}

}  // namespace
}  // namespace unitest
