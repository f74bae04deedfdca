// The SQL dataset's open, execute and fetch against the test cluster: the
// connection use held while rows remain to be read (and given back after
// failures, failovers and a closed connection), fetch control on an open
// dataset, a cancelled fetch, RowsAffected after an open, and the steps
// that need a connection when there is none.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "tests/dataaccess/components/server/pg_components.h"

namespace pgcomp {
namespace {

using platform::EDatabaseError;

class DataSetFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pg = kvdtest::FindPgServer();
    if (!pg) GTEST_SKIP() << "no PostgreSQL test cluster";
    Configure(conn, *pg);
    conn.Connect();
    UseOwnSchema(conn);
    conn.ExecSQL(u"create table fetch_row (n int primary key)");
    conn.ExecSQL(u"insert into fetch_row select generate_series(1, 1000)");
  }

  // A query over the first `rows` rows read in blocks of two.
  void InBlocks(TPgTestQuery& q, int rows) {
    q.SetConnection(&conn);
    q.SetFetchAll(false);
    q.SetFetchRows(2);
    q.SQL()->SetText(u"select n from fetch_row where n <= " + platform::IntToStr(rows) + u" order by n");
  }

  TPgTestConnection conn{nullptr};
};

// Every step that needs the server says that there is no connection.
TEST(DataSetNoConnectionTest, StepsThatNeedTheServerFail) {
  const struct {
    const char* name;
    void (*step)(TPgTestQuery&);
  } steps[] = {
      {"Open", [](TPgTestQuery& q) { q.Open(); }},
      {"Prepare", [](TPgTestQuery& q) { q.Prepare(); }},
      {"Execute", [](TPgTestQuery& q) { q.Execute(); }},
  };
  for (const auto& s : steps) {
    TPgTestQuery q(nullptr);
    q.SQL()->SetText(u"select 1");
    try {
      s.step(q);
      ADD_FAILURE() << s.name << " did not fail";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(Utf8(e.Message()), "Connection is not defined") << s.name;
    }
    EXPECT_FALSE(q.Active()) << s.name;
    EXPECT_FALSE(q.Prepared()) << s.name;
  }
}

// A connection that can be made to answer no transaction.
class TNoTransactionConnection : public TPgTestConnection {
 public:
  using TPgTestConnection::TPgTestConnection;
  uni::TDATransaction* UsedTransaction() override {
    return no_transaction ? nullptr : TPgTestConnection::UsedTransaction();
  }
  bool no_transaction = false;
};

// Without a transaction every step that needs the server fails, and the
// connection it had connected is given back: in disconnected mode it closes
// again.
TEST_F(DataSetFetchTest, NoTransactionGivesBackTheConnection) {
  const struct {
    const char* name;
    void (*step)(TPgTestQuery&);
  } steps[] = {
      {"Open", [](TPgTestQuery& q) { q.Open(); }},
      {"Prepare", [](TPgTestQuery& q) { q.Prepare(); }},
      {"Execute", [](TPgTestQuery& q) { q.Execute(); }},
  };
  TNoTransactionConnection other(nullptr);
  Configure(other, *kvdtest::FindPgServer());
  other.Options()->SetDisconnectedMode(true);
  other.no_transaction = true;
  for (const auto& s : steps) {
    TPgTestQuery q(nullptr);
    q.SetConnection(&other);
    q.SQL()->SetText(u"select 1");
    try {
      s.step(q);
      ADD_FAILURE() << s.name << " did not fail";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(Utf8(e.Message()), "Transaction not assigned") << s.name;
    }
    EXPECT_EQ(other.ConnectCount(), 0) << s.name;
    EXPECT_FALSE(other.Connected()) << s.name;
  }
}

// The server gives no row count for a SELECT: after an open RowsAffected is
// -1, also when an execution set it before.
TEST_F(DataSetFetchTest, RowsAffectedAfterAnOpenIsUnknown) {
  TPgTestQuery q(nullptr);
  q.SetConnection(&conn);
  q.SQL()->SetText(u"update fetch_row set n = n where n <= 3");
  q.Execute();
  EXPECT_EQ(q.RowsAffected(), 3);
  int executed = 0;
  q.AfterExecute = [&](platform::TObject*, bool result) { executed += result ? 1 : 100; };
  q.SQL()->SetText(u"select n from fetch_row where n <= 3");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 3);
  EXPECT_EQ(q.RowsAffected(), -1);
  EXPECT_EQ(executed, 1);  // AfterExecute tells of the open's execution too
}

// Execute of a statement that returns rows runs it once and tells
// AfterExecute once, whether the rows were known before (prepared) or only
// after the execution (then the open reads the rows of that execution).
TEST_F(DataSetFetchTest, ExecuteOfARowStatementRunsAndReportsOnce) {
  for (bool prepare : {false, true}) {
    conn.ExecSQL(u"drop sequence if exists exec_seq");
    conn.ExecSQL(u"create sequence exec_seq");
    TPgTestQuery q(nullptr);
    q.SetConnection(&conn);
    q.Options()->SetAutoPrepare(prepare);
    q.SQL()->SetText(u"select nextval('exec_seq') as v");
    int reports = 0;
    q.AfterExecute = [&](platform::TObject*, bool result) { reports += result ? 1 : 100; };
    q.Execute();
    EXPECT_TRUE(q.Active()) << prepare;
    EXPECT_EQ(q.FieldByName(u"v")->AsInteger(), 1) << prepare;
    EXPECT_EQ(reports, 1) << prepare;
    TPgTestQuery seq(nullptr);
    seq.SetConnection(&conn);
    seq.SQL()->SetText(u"select last_value from exec_seq");
    seq.Open();
    EXPECT_EQ(seq.FieldByName(u"last_value")->AsInteger(), 1) << prepare;
  }
}

// While rows remain to be read the dataset holds one use of the
// connection; closing gives it back once, and a dataset whose rows were all
// read has given it back already.
TEST_F(DataSetFetchTest, ConnectionUseLastsUntilTheLastRow) {
  conn.StartTransaction();
  const int base = conn.ConnectCount();
  {
    TPgTestQuery q(nullptr);
    InBlocks(q, 7);
    q.Open();
    EXPECT_FALSE(q.Fetched());
    EXPECT_EQ(conn.ConnectCount(), base + 1);
    q.Close();
    EXPECT_EQ(conn.ConnectCount(), base);

    q.Open();
    EXPECT_EQ(conn.ConnectCount(), base + 1);
    int rows = 0;
    for (q.First(); !q.Eof(); q.Next()) ++rows;
    EXPECT_EQ(rows, 7);
    EXPECT_TRUE(q.Fetched());
    EXPECT_EQ(conn.ConnectCount(), base);
    q.Close();
    EXPECT_EQ(conn.ConnectCount(), base);

    // A prepared dataset holds a use of its own until it is unprepared.
    q.Prepare();
    EXPECT_EQ(conn.ConnectCount(), base + 1);
    q.Open();
    EXPECT_EQ(conn.ConnectCount(), base + 2);
    q.Close();
    EXPECT_EQ(conn.ConnectCount(), base + 1);
    q.UnPrepare();
    EXPECT_EQ(conn.ConnectCount(), base);
  }
  EXPECT_EQ(conn.ConnectCount(), base);
  conn.Rollback();
}

// In disconnected mode an open connects, and the connection closes again
// once the last block is read, or when a dataset with rows left unread is
// closed or destroyed.
TEST_F(DataSetFetchTest, DisconnectedModeClosesAfterTheLastBlock) {
  conn.Options()->SetDisconnectedMode(true);
  conn.Disconnect();
  {
    TPgTestQuery q(nullptr);
    InBlocks(q, 7);
    q.Open();
    EXPECT_TRUE(conn.Connected());
    int rows = 0;
    for (q.First(); !q.Eof(); q.Next()) ++rows;
    EXPECT_EQ(rows, 7);
    EXPECT_EQ(conn.ConnectCount(), 0);
    EXPECT_FALSE(conn.Connected());
    q.Close();
    q.Open();
    q.Next();
    EXPECT_TRUE(conn.Connected());
    q.Close();
    EXPECT_FALSE(conn.Connected());
    q.Open();
  }
  EXPECT_EQ(conn.ConnectCount(), 0);
  EXPECT_FALSE(conn.Connected());
}

// Turning FetchAll on while open reads the remaining rows at once and turns
// forward-only reading off; forward-only reading turns FetchAll off.
TEST_F(DataSetFetchTest, FetchAllOnAnOpenDataSetReadsTheRest) {
  conn.StartTransaction();
  const int base = conn.ConnectCount();
  TPgTestQuery q(nullptr);
  InBlocks(q, 9);
  q.SetUniDirectional(true);
  EXPECT_FALSE(q.GetFetchAll());
  q.Open();
  EXPECT_FALSE(q.Fetched());
  EXPECT_THROW(q.SetUniDirectional(false), EDatabaseError);
  EXPECT_THROW(q.SetFetchRows(5), EDatabaseError);
  q.SetFetchAll(true);
  EXPECT_TRUE(q.Fetched());
  EXPECT_FALSE(q.UniDirectional());
  EXPECT_TRUE(q.GetFetchAll());
  EXPECT_EQ(q.RecordCount(), 9);
  // Every row is read: the open's use of the connection has ended.
  EXPECT_EQ(conn.ConnectCount(), base);
  q.Close();
  conn.Rollback();
}

// With QueryRecCount the count comes from the server before the rows.
TEST_F(DataSetFetchTest, QueryRecCountBeforeTheRowsAreRead) {
  conn.StartTransaction();
  TPgTestQuery q(nullptr);
  InBlocks(q, 1000);
  q.SetFetchRows(25);
  q.Options()->query_rec_count = true;
  q.Open();
  EXPECT_FALSE(q.Fetched());
  EXPECT_EQ(q.RecordCount(), 1000);
  q.Close();
  conn.Rollback();
}

// A BeforeFetch handler that cancels stops the fetch: Next at the last row
// read stays on it (the dataset resyncs; rows remain, so it is not at the
// end), and reading goes on once the handler lets the fetch run.
TEST_F(DataSetFetchTest, BeforeFetchCancelStopsTheFetch) {
  conn.StartTransaction();
  TPgTestQuery q(nullptr);
  InBlocks(q, 7);
  bool cancel = false;
  int asked = 0;
  q.BeforeFetch = [&](platform::TDataSet*, bool& c) {
    ++asked;
    if (cancel) c = true;
  };
  q.Open();
  EXPECT_EQ(asked, 1);
  cancel = true;
  q.Next();
  EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 2);
  q.Next();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 2);
  EXPECT_EQ(q.RecNo(), 2);
  EXPECT_FALSE(q.Eof());
  EXPECT_FALSE(q.Fetched());
  EXPECT_EQ(q.RecordCount(), 2);

  cancel = false;
  std::string rest;
  for (q.Next(); !q.Eof(); q.Next()) rest += std::to_string(q.FieldByName(u"n")->AsInteger());
  EXPECT_EQ(rest, "34567");
  EXPECT_TRUE(q.Fetched());
  EXPECT_EQ(q.RecordCount(), 7);
  q.Close();
  conn.Rollback();
}

// A statement that fails gives back the connection use of its execution,
// whether it failed before reaching the server's executor (an unknown
// table) or while running: in disconnected mode the connection closes.
TEST_F(DataSetFetchTest, FailedExecuteGivesBackTheConnection) {
  conn.Options()->SetDisconnectedMode(true);
  conn.Disconnect();
  for (const char16_t* sql : {u"update no_such_table set n = 1", u"update fetch_row set n = n / 0 where n = 1",
                              u"select n / 0 from fetch_row"}) {
    TPgTestQuery q(nullptr);
    q.SetConnection(&conn);
    q.SQL()->SetText(sql);
    EXPECT_THROW(q.Execute(), platform::Exception) << Utf8(sql);
    EXPECT_FALSE(q.Active()) << Utf8(sql);
    EXPECT_EQ(conn.ConnectCount(), 0) << Utf8(sql);
    EXPECT_FALSE(conn.Connected()) << Utf8(sql);
  }
  TPgTestQuery q(nullptr);
  q.SetConnection(&conn);
  q.SQL()->SetText(u"update fetch_row set n = n where n <= 2");
  q.Execute();
  EXPECT_EQ(q.RowsAffected(), 2);
  EXPECT_EQ(conn.ConnectCount(), 0);
  EXPECT_FALSE(conn.Connected());
}

// A dataset whose session died while rows were left unread can still be
// closed: the fatal error of closing its cursor is swallowed.
TEST_F(DataSetFetchTest, ClosingAfterTheSessionDiedSucceeds) {
  conn.StartTransaction();
  TPgTestQuery q(nullptr);
  InBlocks(q, 7);
  q.Open();
  q.Next();
  EXPECT_FALSE(q.Fetched());
  TPgTestConnection killer(nullptr);
  Configure(killer, *kvdtest::FindPgServer());
  killer.ExecSQL(u"select pg_terminate_backend(:pid)", {Variant(conn.BackendPid())});
  EXPECT_NO_THROW(q.Close());
  EXPECT_FALSE(q.Active());
}

// A refresh that describes the fields anew marks them as the open did: a
// computed column stays read-only.
TEST_F(DataSetFetchTest, RefreshKeepsTheFieldMarks) {
  TPgTestQuery q(nullptr);
  q.SetConnection(&conn);
  q.SQL()->SetText(u"select n, n * 2 as twice from fetch_row where n <= 2 order by n");
  q.Open();
  ASSERT_TRUE(q.GetFieldDesc(2)->ReadOnly());
  EXPECT_FALSE(q.GetFieldDesc(1)->ReadOnly());
  q.Refresh();
  EXPECT_TRUE(q.GetFieldDesc(2)->ReadOnly());
  EXPECT_FALSE(q.GetFieldDesc(1)->ReadOnly());
  EXPECT_EQ(q.FieldByName(u"twice")->AsInteger(), 2);
}

// When the connection closes a dataset closes, unless it or the connection
// keeps rows without it: then the rows read so far stay readable, and
// closing it later gives back nothing more.
TEST_F(DataSetFetchTest, ClosingTheConnectionClosesOrKeepsTheRows) {
  const struct {
    bool disconnected, disconnected_mode, stays_open;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
  for (const auto& k : cases) {
    conn.Options()->SetDisconnectedMode(k.disconnected_mode);
    conn.Connect();
    conn.StartTransaction();
    TPgTestQuery q(nullptr);
    InBlocks(q, 7);
    q.SetDisconnected(k.disconnected);
    q.Open();
    q.Next();
    EXPECT_FALSE(q.Fetched());
    conn.Disconnect();
    EXPECT_EQ(q.Active(), k.stays_open) << k.disconnected << k.disconnected_mode;
    if (k.stays_open) {
      EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 2);
      q.First();
      EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 1);
    }
    q.Close();
    EXPECT_EQ(conn.ConnectCount(), 0);
    EXPECT_FALSE(conn.Connected());
  }
}

// With local failover an Execute or an Open that finds the session ended
// runs again on the new one, and afterwards the dataset holds no use of the
// connection (the retry once left one counted for good).
TEST_F(DataSetFetchTest, FailoverRunsExecuteAndOpenAgain) {
  conn.Options()->SetLocalFailover(true);
  int lost = 0;
  uni::TConnLostCause seen = dataaccess::clUnknown;
  conn.OnConnectionLost = [&](platform::TObject*, platform::TComponent*, uni::TConnLostCause cause,
                              uni::TRetryMode& mode) {
    ++lost;
    seen = cause;
    mode = uni::rmReconnectExecute;
  };
  const int base = conn.ConnectCount();
  const int32_t old_pid = conn.BackendPid();
  TPgTestConnection killer(nullptr);
  Configure(killer, *kvdtest::FindPgServer());
  killer.ExecSQL(u"select pg_terminate_backend(:pid)", {Variant(old_pid)});

  TPgTestQuery q(nullptr);
  q.SetConnection(&conn);
  q.SQL()->SetText(u"update fetch_row set n = n where n <= 4");
  q.Execute();
  EXPECT_EQ(q.RowsAffected(), 4);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(seen, dataaccess::clExecute);
  EXPECT_NE(conn.BackendPid(), old_pid);
  EXPECT_EQ(conn.ConnectCount(), base);

  killer.ExecSQL(u"select pg_terminate_backend(:pid)", {Variant(conn.BackendPid())});
  q.SQL()->SetText(u"select n from fetch_row where n <= 4");
  q.Open();
  EXPECT_EQ(q.RecordCount(), 4);
  EXPECT_EQ(lost, 2);
  EXPECT_EQ(seen, dataaccess::clOpen);
  EXPECT_EQ(conn.ConnectCount(), base);
}

// Cached updates applied after the session ended are applied again on the
// new one, leaving no connection use behind.
TEST_F(DataSetFetchTest, FailoverRunsApplyUpdatesAgain) {
  conn.Options()->SetLocalFailover(true);
  int lost = 0;
  uni::TConnLostCause seen = dataaccess::clUnknown;
  conn.OnConnectionLost = [&](platform::TObject*, platform::TComponent*, uni::TConnLostCause cause,
                              uni::TRetryMode& mode) {
    ++lost;
    seen = cause;
    mode = uni::rmReconnectExecute;
  };
  const int base = conn.ConnectCount();
  TPgTestQuery q(nullptr);
  q.SetConnection(&conn);
  q.SetAutoCommit(false);
  q.SetCachedUpdates(true);
  q.SetKeyFields(u"n");
  q.SQL()->SetText(u"select n from fetch_row where n <= 3 order by n");
  q.Open();
  q.Edit();
  q.FieldByName(u"n")->SetAsInteger(2001);
  q.Post();
  TPgTestConnection killer(nullptr);
  Configure(killer, *kvdtest::FindPgServer());
  killer.ExecSQL(u"select pg_terminate_backend(:pid)", {Variant(conn.BackendPid())});
  q.ApplyUpdates();
  q.CommitUpdates();
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(seen, dataaccess::clApply);
  EXPECT_EQ(conn.ConnectCount(), base);
  TPgTestQuery check(nullptr);
  check.SetConnection(&conn);
  check.SQL()->SetText(u"select count(*) as c from fetch_row where n = 2001");
  check.Open();
  EXPECT_EQ(check.FieldByName(u"c")->AsInteger(), 1);
}

}  // namespace
}  // namespace pgcomp
