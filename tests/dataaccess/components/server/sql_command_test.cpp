// The SQL command component against the test cluster: the wait state shown
// around an execution, the connection given back when a start fails, line
// ends of output values, the parameter scan of other texts and macro
// changes of a dataset's statement.
#include <gtest/gtest.h>

#include <vector>

#include "dataaccess/common/shared_object.h"
#include "dataaccess/components/sql_clauses.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "tests/dataaccess/common/fake_driver.h"
#include "tests/dataaccess/components/server/pg_components.h"
#include "tests/dataaccess/components/server/uni_components.h"

namespace unitest {
namespace {

using platform::String;
using platform::TBytes;
using uni::TUniConnection;
using uni::TUniSQL;

int wait_starts = 0;
int wait_stops = 0;
std::vector<int> cursors;

// A blocking execution starts the wait state (the application ends it when
// idle); a non-blocking one shows the SQL cursor and ends the wait state
// when the statement is over.
TEST(SqlCommandTest, ExecutionShowsTheWaitState) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  dataaccess::SetWaitHooks([] { ++wait_starts; }, [] { ++wait_stops; });
  uni::CursorHook = [](int cursor) { cursors.push_back(cursor); };
  const platform::ScopeExit reset([]() noexcept {
    dataaccess::SetWaitHooks(nullptr, nullptr);
    uni::CursorHook = nullptr;
  });

  struct Case {
    bool change_cursor;
    bool non_blocking;
    int starts;
    int stops;
    std::vector<int> cursors;
  };
  const Case cases[] = {
      {true, false, 1, 0, {}},
      {false, false, 0, 0, {}},
      {true, true, 0, 1, {-30}},
      {false, true, 0, 0, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.change_cursor * 10 + k.non_blocking);
    TUniSQL sql(nullptr);
    sql.SetConnection(&c);
    sql.SQL()->SetText(u"select 1");
    sql.SetChangeCursor(k.change_cursor);
    sql.SetNonBlocking(k.non_blocking);
    wait_starts = wait_stops = 0;
    cursors.clear();
    sql.Execute();
    EXPECT_EQ(wait_starts, k.starts);
    EXPECT_EQ(wait_stops, k.stops);
    EXPECT_EQ(cursors, k.cursors);
  }
}

// A statement that fails before it reaches the server gives back the
// connection it took: a bad option of the command, in disconnected mode.
TEST(SqlCommandTest, AFailedStartGivesTheConnectionBack) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Options()->SetDisconnectedMode(true);
  TUniSQL sql(nullptr);
  sql.SetConnection(&c);
  sql.SQL()->SetText(u"select 1");
  sql.SpecificOptions()->Add(u"CommandTimeout=soon");
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_ANY_THROW(sql.Execute());
    EXPECT_EQ(c.ConnectCount(), 0);
    EXPECT_FALSE(c.Connected());
  }
  EXPECT_ANY_THROW(sql.Prepare());
  EXPECT_EQ(c.ConnectCount(), 0);
  EXPECT_FALSE(c.Connected());

  // A handler that stops the execution before it starts.
  sql.SpecificOptions()->Clear();
  sql.BeforeExecute = [](platform::TObject*) { platform::Abort(); };
  EXPECT_THROW(sql.Execute(), platform::EAbort);
  EXPECT_EQ(c.ConnectCount(), 0);
  EXPECT_FALSE(c.Connected());
}

// With ConvertEOL, output text comes back with CR LF line ends; the bytes
// of a binary output value come back as the server sent them.
TEST(SqlCommandTest, LineEndsOfOutputValues) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.SetConvertEOL(true);
  c.Connect();
  TUniSQL sql(nullptr);
  sql.SetConnection(&c);
  sql.SQL()->SetText(u"select decode('410a42', 'hex') as b, 'x' || chr(10) || 'y' as m");
  uni::TDAParam* b = sql.Params()->CreateParam(platform::ftBlob, u"b", platform::ptOutput);
  uni::TDAParam* m = sql.Params()->CreateParam(platform::ftMemo, u"m", platform::ptOutput);
  sql.Execute();
  EXPECT_EQ(b->AsBytes(), (TBytes{0x41, 0x0A, 0x42}));
  EXPECT_EQ(m->AsString(), u"x\r\ny");
}

// The same for blobs a driver fills in place; the conversion is no edit of
// the value, so a blob that keeps a rollback copy takes none for it.
TEST(SqlCommandTest, LineEndsOfBlobsFilledInPlace) {
  pgcomp::TPgTestConnection c(nullptr);
  c.SetConvertEOL(true);
  uni::TCustomDASQL sql(nullptr);
  sql.SetConnection(&c);
  dataaccess::test::FakeCommand command;
  sql.SetICommand(&command);
  uni::TDAParam* b = sql.Params()->CreateParam(platform::ftBlob, u"b", platform::ptOutput);
  uni::TDAParam* m = sql.Params()->CreateParam(platform::ftMemo, u"m", platform::ptOutput);
  sql.WriteParams(true);
  ASSERT_EQ(command.GetParamCount(), 2);
  ASSERT_TRUE(command.GetParam(0)->HoldsObject());
  b->AsBlobRef()->SetAsBytes(TBytes{0x41, 0x0A, 0x42});
  m->AsMemoRef()->SetAsWideString(u"x\ny");
  m->AsMemoRef()->EnableRollback();
  sql.ReadParams();
  EXPECT_EQ(b->AsBytes(), (TBytes{0x41, 0x0A, 0x42}));
  EXPECT_EQ(m->AsString(), u"x\r\ny");
  EXPECT_FALSE(m->AsMemoRef()->CanRollback());
  EXPECT_TRUE(m->AsMemoRef()->RollbackEnabled());
  sql.SetICommand(nullptr);
}

// The driver's scan of a text that is not the component's: its parameters
// go to the list given; the component's command keeps its own.
TEST(SqlCommandTest, ParseSQLScansAnotherText) {
  pgcomp::TPgTestConnection c(nullptr);
  uni::TCustomDASQL sql(nullptr);
  sql.SetConnection(&c);
  sql.SQL()->SetText(u"select :x");
  ASSERT_EQ(sql.ParamCount(), 1);
  sql.ParamByName(u"x")->SetAsInteger(7);

  uni::TDAParams params;
  EXPECT_EQ(sql.ParseSQL(u"select :a, :B, :b::int, ':c' -- :d", &params, String()),
            u"select $1, $2, $2::int, ':c' -- :d");
  ASSERT_EQ(params.Count(), 2);
  EXPECT_EQ(params.Items(0)->Name(), u"a");
  EXPECT_EQ(params.Items(1)->Name(), u"B");
  // Without a list the driver leaves the references as they are.
  EXPECT_EQ(sql.ParseSQL(u"select :a", nullptr, u"p_"), u"select :a");

  ASSERT_NE(sql.ICommand(), nullptr);
  EXPECT_EQ(sql.ICommand()->GetParamCount(), 1);
  EXPECT_EQ(sql.ICommand()->GetParam(0)->GetName(), u"x");
  EXPECT_EQ(sql.ParamCount(), 1);
  EXPECT_EQ(sql.ParamByName(u"x")->AsInteger(), 7);

  // The universal component scans with its own rules.
  KVD_REQUIRE_PG(pg);
  TUniConnection uc(nullptr);
  ConfigureUni(uc, pg);
  TUniSQL usql(nullptr);
  usql.SetConnection(&uc);
  uni::TCustomDASQL& base = usql;
  EXPECT_EQ(base.ParseSQL(u"select :a, :p_b", nullptr, u"p_"), u"select p_a, p_p_b");
  EXPECT_EQ(base.ParseSQL(u"select :a, :A", &params, String()), u"select ?, ?");
  EXPECT_EQ(params.Count(), 1);
}

// A macro change is a change of the statement: a dataset that opens again
// describes the new one's fields and updates the new one's table; the text
// the clause edits started from stays.
TEST(SqlCommandTest, MacroChangeOfADataSetIsANewStatement) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  UseOwnSchema(c);
  c.ExecSQL(u"create table t1 (id int primary key, a text)");
  c.ExecSQL(u"create table t2 (id int primary key, b text, n int)");
  c.ExecSQL(u"insert into t1 values (1, 'one')");
  c.ExecSQL(u"insert into t2 values (1, 'uno', 5)");

  uni::ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select * from &tab");
  q.MacroByName(u"tab")->SetValue(u"t1");
  q.Open();
  q.Edit();
  q.FieldByName(u"a")->SetAsString(u"ONE");
  q.Post();
  q.Close();
  q.AddWhere(u"id > 0");
  q.Command()->SetStoredProcName(u"proc");

  q.MacroByName(u"tab")->SetValue(u"t2");
  EXPECT_EQ(q.Command()->StoredProcName(), u"");
  EXPECT_EQ(q.BaseSQL(), u"select * from t2\r\n");  // before AddWhere, the macro expanded
  q.Open();
  ASSERT_EQ(q.FieldCount(), 3);
  EXPECT_EQ(q.Fields()->Fields(1)->FieldName(), u"b");
  q.Edit();
  q.FieldByName(u"b")->SetAsString(u"UNO");
  q.Post();
  q.Close();

  q.SQL()->SetText(u"select (select b from t2 where id = 1) || (select a from t1 where id = 1) as v");
  q.Open();
  EXPECT_EQ(q.FieldByName(u"v")->AsString(), u"UNOONE");
}

}  // namespace
}  // namespace unitest
