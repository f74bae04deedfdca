// Clause edits run on the server: of a query whose text ends with ";" (the
// new clauses go before the semicolon and the table read from the FROM list
// is the table, so rows can be edited), of a query with a WITH list, and of
// texts with comments, quotes, nested selects and set operations.
#include <gtest/gtest.h>

#include <vector>

#include "dataaccess/components/uni.h"
#include "platform/core/exception.h"
#include "platform/db/field.h"
#include "tests/dataaccess/components/server/uni_components.h"

namespace unitest {
namespace {

using uni::TUniConnection;
using uni::ZOdeDidov;

// Edits the conditions, filter and ordering of SQL texts through the dataset's calls, then opens
// the result on PostgreSQL and judges it by the rows that come back, not by comparing SQL.
// Expected ids are listed in reading order, so they check the condition and the ordering together.
// The first two tests change one query in steps, closing it before its WHERE is removed and
// opening it again. The last runs a table of texts, each with a fresh dataset and inside a
// transaction that is rolled back. Failure messages print the SQL to show where a clause landed.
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
  // The text's own condition leaves ids 2 to 5, and the ordering turns them into 5, 4, 3, 2.
  q.SetOrderBy(u"id desc");
  q.Open();
  std::vector<int> ids;
  for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.FieldByName(u"id")->AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{5, 4, 3, 2})) << platform::StringToUtf8(q.SQL()->Text());
  EXPECT_EQ(platform::StringToUtf8(q.GetOrderBy()), "id desc");
  q.Close();
  // Removes the condition written in the text itself, not one added by AddWhere, so all five rows
  // come back.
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
  // A separate dataset reads the value from the server, so the check does not rest on the rows q
  // holds.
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
  // The list yields 2 to 6. The condition on the outer query cuts that to 2, 3, 4, read in
  // descending order.
  q.AddWhere(u"x < 5");
  q.SetOrderBy(u"x desc");
  q.Open();
  std::vector<int> xs;
  for (q.First(); !q.Eof(); q.Next()) xs.push_back(q.FieldByName(u"x")->AsInteger());
  EXPECT_EQ(xs, (std::vector<int>{4, 3, 2})) << platform::StringToUtf8(q.SQL()->Text());
  q.Close();
  // Only the added condition goes. The x > 1 inside the list stays, so 5 rows are read; losing it
  // too would give 6.
  q.DeleteWhere();
  q.Open();
  EXPECT_EQ(q.RecordCount(), 5) << platform::StringToUtf8(q.SQL()->Text());
}

// Each text is edited as the dataset edits it and run: the rows read show
// that the condition and the ordering went where they belong and nothing of
// the text was lost.
TEST(ClauseEditsTest, HardTexts) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  UseOwnSchema(c);
  c.ExecSQL(u"create table hard (id int primary key, \"where\" text, \"order\" int)");
  // Row g holds 'w' followed by g, and 10 - g, so the "order" column runs against id. In the
  // quoted identifiers case "order" > 5 keeps ids 1 to 4, the condition drops w2, and sorting by
  // "order" gives 4, 3, 1.
  c.ExecSQL(u"insert into hard select g, 'w' || g, 10 - g from generate_series(1, 9) g");
  struct Case {
    const char16_t* sql;
    bool delete_where;
    const char16_t* filter;  // FilterSQL; nullptr: none
    const char16_t* where;   // AddWhere; nullptr: none
    const char16_t* order;   // SetOrderBy; nullptr: none
    std::vector<int> ids;
    const char* why;
  };
  // The ids are chosen so that a misplaced clause changes them. In the UNION case the first SELECT
  // gives 1 and 2, and id <> 1 leaves 2, to which the second adds 8 and 9; put on the second
  // SELECT, the condition would let 1 through. In the nested case the inner query gives 9 down to
  // 5, and id < 8 on the outer one leaves 5, 6, 7.
  const Case cases[] = {
      {u"select id from hard -- all rows\r\nwhere id > 2 /* ( */ order by id\r\nlimit 4", false, nullptr, u"id < 6",
       u"id desc", {5, 4, 3}, "comments around the clauses"},
      {u"select id from hard where id > 6 -- the big ones", false, nullptr, u"id < 9", u"id", {7, 8},
       "a line comment ends the condition"},
      {u"select id, $$ where ) ( order by $$ as s from hard where id < 4", false, nullptr, u"id > 1", u"id desc",
       {3, 2}, "dollar quotes"},
      {u"select id from hard where id in (select id from hard order by id desc limit 5) limit 3", false, nullptr,
       u"id < 8", u"id", {5, 6, 7}, "nested select with its own ORDER BY and LIMIT"},
      {u"select id from hard where id < 3 union select id from hard where id > 7", false, nullptr, u"id <> 1", u"id",
       {2, 8, 9}, "UNION: the condition goes to the first SELECT, the order to all"},
      {u"select id from hard except select id from hard where id > 2", false, nullptr, nullptr, u"id desc", {2, 1},
       "EXCEPT"},
      {u"select id from hard where id > 2 intersect select id from hard where id < 6", true, nullptr, nullptr, u"id",
       {1, 2, 3, 4, 5}, "INTERSECT: removing the WHERE keeps the second SELECT"},
      {u"select id from hard where id > 2 intersect select id from hard where id < 6", false, nullptr, u"id > 3",
       u"id", {4, 5}, "INTERSECT: the condition goes to the first SELECT"},
      {u"with q as (select id from hard where id > 3 order by id) select id from q", false, nullptr, u"id < 6",
       u"id desc", {5, 4}, "WITH list"},
      {u"select id from hard limit 2 for update", false, nullptr, u"id > 6", u"id desc", {9, 8},
       "LIMIT and FOR UPDATE"},
      {u"select id from hard offset 1 limit 2", false, nullptr, u"id < 9", u"id desc", {7, 6}, "OFFSET before LIMIT"},
      {u"select id from only hard where id > 7", false, nullptr, nullptr, u"id desc", {9, 8}, "FROM ONLY"},
      {u"select id, \"where\", \"order\" from hard where \"order\" > 5", false, nullptr, u"\"where\" <> 'w2'",
       u"\"order\"", {4, 3, 1}, "quoted identifiers named like keywords"},
      {u"(select id from hard where id < 3) union (select id from hard where id > 8)", false, nullptr, u"id > 1", u"1",
       {2, 9}, "SELECT in parentheses"},
      {u"select id from hard where id < 5", false, u"id = 1 or id = 8", nullptr, u"id", {1},
       "a filter with OR stays inside the WHERE"},
      {u"select id from hard where id > 7; -- done", false, nullptr, u"id < 9", u"id desc", {8},
       "final semicolon and a comment after it"},
      {u"select id from hard where'w3' = \"where\"", false, nullptr, u"id > 0", nullptr, {3},
       "a string touching WHERE stays whole"},
      {u"select id, E'it\\'s' as s from hard where id > 5 limit 3", false, nullptr, u"id < 9", u"id desc",
       {8, 7, 6}, "an escape string with a backslash-quote"},
      {u"select id, e'\\\\' as s from hard where id <> 4 order by id limit 2", false, u"id > 2", nullptr, nullptr,
       {3, 5}, "an escape string ending in an escaped backslash, filtered"},
      {u"select id, E'a''b\\' where' as s from hard where id > 1 limit 2", false, nullptr, nullptr, u"id desc",
       {9, 8}, "an escape string with doubled and escaped quotes"},
      {u"select id /* outer /* inner */ where ( */ from hard where id < 4 limit 5", false, u"id > 1", u"id <> 2",
       u"id desc", {3}, "a nested comment"},
  };
  for (const Case& k : cases) {
    ZOdeDidov q(nullptr);
    q.SetConnection(&c);
    q.SQL()->SetText(k.sql);
    // Comes before the other edits so that it removes only what the text brought. In the INTERSECT
    // case the first SELECT then gives all nine ids, and the untouched second one cuts them to 1
    // to 5.
    if (k.delete_where) q.DeleteWhere();
    // The filter has to be joined as one unit: id < 5 with (id = 1 or id = 8) gives 1, while
    // without the grouping 8 would be read too.
    if (k.filter != nullptr) q.SetFilterSQL(k.filter);
    // With a line comment after the condition, the addition must land outside the comment. For id
    // > 6 and the added id < 9 the rows are 7 and 8; swallowed by the comment, it would let 9 in.
    if (k.where != nullptr) q.AddWhere(k.where);
    // The ordering must go before LIMIT and OFFSET. With id < 9 descending the rows start 8, 7, 6,
    // and offset 1 limit 2 leaves 7, 6.
    if (k.order != nullptr) q.SetOrderBy(k.order);
    // After an error PostgreSQL refuses further commands until the transaction ends, so the
    // Rollback below keeps one failing text from spoiling the next. It also releases the row locks
    // of the FOR UPDATE case.
    c.StartTransaction();
    std::vector<int> ids;
    try {
      q.Open();
      for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.FieldByName(u"id")->AsInteger());
    } catch (const platform::Exception& e) {
      // Records the failure without leaving the test, so the remaining texts still run.
      ADD_FAILURE() << k.why << ": " << platform::StringToUtf8(e.Message());
    }
    EXPECT_EQ(ids, k.ids) << k.why << ": " << platform::StringToUtf8(q.FinalSQL());
    q.Close();
    c.Rollback();
  }
}

}  // namespace
}  // namespace unitest
