// A SQL dataset reading through a server cursor (FetchAll off) against the
// test cluster: executing outside a transaction, cursors sharing the fetch
// connection, a fetch cancelled before its first block, and a forward-only
// read shown in a window of several records and moved by record number.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "tests/dataaccess/components/server/pg_components.h"

namespace pgcomp {
namespace {

class DataSetCursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pg = kvdtest::FindPgServer();
    if (!pg) GTEST_SKIP() << "no PostgreSQL test cluster";
    Configure(conn, *pg);
    conn.Connect();
    UseOwnSchema(conn);
    conn.ExecSQL(u"create table cursor_row (n int primary key, s varchar(100), t text)");
    conn.ExecSQL(u"insert into cursor_row select g, 'row ' || g, repeat('x', 3000) || g "
                 u"from generate_series(1, 200) g");
  }

  // A query over the first `rows` rows, read `block` at a time.
  void InBlocks(TPgTestQuery& q, int rows, int block) {
    q.SetConnection(&conn);
    q.SetFetchAll(false);
    q.SetFetchRows(block);
    q.SQL()->SetText(u"select n, s, t from cursor_row where n <= " + platform::IntToStr(rows) + u" order by n");
  }

  // The session still answers.
  void ExpectSessionWorks() {
    TPgTestQuery q(nullptr);
    q.SetConnection(&conn);
    q.SQL()->SetText(u"select count(*) from cursor_row");
    q.Open();
    EXPECT_EQ(q.Fields()->Fields(0)->AsInteger(), 200);
  }

  TPgTestConnection conn{nullptr};
};

// Executing (not opening) a query that reads by a cursor outside a
// transaction runs it on the fetch connection and reads its rows; the
// session goes on working afterwards.
TEST_F(DataSetCursorTest, ExecuteOutsideATransactionReadsTheRows) {
  for (bool prepared : {false, true}) {
    TPgTestQuery q(nullptr);
    InBlocks(q, 7, 3);
    if (prepared) q.Prepare();
    q.Execute();
    ASSERT_TRUE(q.Active()) << prepared;
    std::string seen;
    for (q.First(); !q.Eof(); q.Next()) seen += std::to_string(q.FieldByName(u"n")->AsInteger());
    EXPECT_EQ(seen, "1234567") << prepared;
    q.Close();
    ExpectSessionWorks();
  }
}

// Two cursors outside a transaction share the fetch connection: closing one
// leaves the other reading; its transaction ends with the last one.
TEST_F(DataSetCursorTest, CursorsShareTheFetchConnection) {
  TPgTestQuery a(nullptr);
  TPgTestQuery b(nullptr);
  InBlocks(a, 9, 2);
  InBlocks(b, 9, 2);
  a.Open();
  b.Execute();
  EXPECT_EQ(a.FieldByName(u"n")->AsInteger(), 1);
  a.Next();
  a.Close();
  std::string seen;
  for (b.First(); !b.Eof(); b.Next()) seen += std::to_string(b.FieldByName(u"n")->AsInteger());
  EXPECT_EQ(seen, "123456789");
  b.Close();
  a.Open();
  seen.clear();
  for (a.First(); !a.Eof(); a.Next()) seen += std::to_string(a.FieldByName(u"n")->AsInteger());
  EXPECT_EQ(seen, "123456789");
  a.Close();
  ExpectSessionWorks();
}

// A BeforeFetch handler that cancels the very first block leaves the rows
// the server already sent unread: closing reads past them, and the session
// stays usable, in a transaction and outside one.
TEST_F(DataSetCursorTest, FirstBlockCancelledThenClosed) {
  for (bool in_transaction : {true, false}) {
    if (in_transaction) conn.StartTransaction();
    {
      TPgTestQuery q(nullptr);
      InBlocks(q, 50, 10);
      q.BeforeFetch = [](platform::TDataSet*, bool& cancel) { cancel = true; };
      q.Open();
      EXPECT_EQ(q.RecordCount(), 0) << in_transaction;
      q.Close();
      // Opened again without the handler, it reads every row.
      q.BeforeFetch = nullptr;
      q.Open();
      int rows = 0;
      for (q.First(); !q.Eof(); q.Next()) ++rows;
      EXPECT_EQ(rows, 50) << in_transaction;
      q.Close();
    }
    EXPECT_TRUE(conn.Connected()) << in_transaction;
    ExpectSessionWorks();
    if (in_transaction) conn.Commit();
  }
}

// A control showing several records at once keeps copies of them while a
// forward-only set fills its one block again: each copy shows its own row,
// its string and its text object.
class WindowLink : public platform::TDataLink {};

TEST_F(DataSetCursorTest, ForwardOnlyRowsStayIntactInAWindowOfRecords) {
  conn.StartTransaction();
  TPgTestQuery q(nullptr);
  InBlocks(q, 200, 5);
  q.SetUniDirectional(true);
  platform::TDataSource source(nullptr);
  source.SetDataSet(&q);
  WindowLink link;
  link.SetDataSource(&source);
  link.SetBufferCount(20);
  q.Open();
  int expected = 1;
  int wrong = 0;
  for (; !q.Eof(); q.Next(), ++expected) {
    ASSERT_EQ(q.FieldByName(u"n")->AsInteger(), expected);
    const int active = link.ActiveRecord();
    for (int i = 0; i < link.RecordCount(); ++i) {
      link.SetActiveRecord(i);
      const int n = q.FieldByName(u"n")->AsInteger();
      const std::string s = Utf8(q.FieldByName(u"s")->AsString());
      const std::string t = Utf8(q.FieldByName(u"t")->AsString());
      if ((s != "row " + std::to_string(n) || t != std::string(3000, 'x') + std::to_string(n)) && ++wrong <= 5)
        ADD_FAILURE() << "at row " << expected << " buffer " << i << ": " << n << " shows '" << s << "', "
                      << t.size() << " characters";
    }
    link.SetActiveRecord(active);
  }
  EXPECT_EQ(expected, 201);
  EXPECT_EQ(wrong, 0);
  q.Close();
  conn.Rollback();
}

// Moving forward by record number on a forward-only set reaches the row of
// that number (or, past the end, the last one); backward it refuses.
TEST_F(DataSetCursorTest, ForwardOnlySetMovesForwardByRecordNumber) {
  conn.StartTransaction();
  TPgTestQuery q(nullptr);
  InBlocks(q, 30, 4);
  q.SetUniDirectional(true);
  q.Open();
  q.SetRecNo(11);
  EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 11);
  EXPECT_EQ(Utf8(q.FieldByName(u"s")->AsString()), "row 11");
  q.SetRecNo(23);
  EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 23);
  EXPECT_EQ(q.RecNo(), 23);
  EXPECT_THROW(q.SetRecNo(2), platform::Exception);
  EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 23);
  q.SetRecNo(1000);
  EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 30);
  q.Close();
  conn.Rollback();
}

}  // namespace
}  // namespace pgcomp
