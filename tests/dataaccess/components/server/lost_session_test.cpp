// A server session that ends while the components use it: cached changes
// stay pending (nothing applied twice), the server's error reaches the
// caller, a pooled session goes back to its pool only outside a
// transaction, a refresh it fails leaves no half-open dataset, and no
// combination of pooling, failover, transaction and handler crashes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

#include "dataaccess/components/uni.h"
#include "dataaccess/postgresql/pg_connection_pool.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "platform/core/sysexcept.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/db/field.h"
#include "tests/dataaccess/components/server/two_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using platform::Variant;

constexpr const char* kTerminated = "terminating connection due to administrator command";

int32_t Pid(TUniConnection& c) { return dynamic_cast<pg::TPgSQLConnection*>(c.IConnection())->GetProcessID(); }

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

struct FreePools {
  ~FreePools() { pg::TPgConnectionPoolManager::Free(); }
};

// An apply with LocalFailover on or off, inside a transaction or not; the
// first one sent by CommitUpdates (which applies what is pending) or by
// ApplyUpdates.
struct ApplyCase {
  const char* name;
  bool failover;
  bool transaction;
  bool by_commit = false;
};

class LostSessionTest : public unitest::TwoSessionsTest {
 protected:
  // Names are qualified: a reconnected session has the default search path.
  String Schema() const { return unitest::OwnSchemaName(); }
  String Table() const { return Schema() + u".t"; }

  // `q` reads `sql` (key k) with cached updates over c_, connected with
  // LocalFailover as given.
  void OpenCached(ZOdeDidov& q, const String& sql, bool failover) {
    c_.Options()->SetLocalFailover(failover);
    if (!c_.Connected()) c_.Connect();
    q.Close();
    q.SQL()->SetText(sql);
    q.SetKeyFields(u"k");
    q.SetCachedUpdates(true);
    q.Open();
  }

  void Kill(TUniConnection& c) { other_.ExecSQL(u"select pg_terminate_backend(" + platform::IntToStr(Pid(c)) + u")"); }
};

// Three cached inserts; the second one's trigger ends its own session (once).
// The error reaches the caller, the dataset stays open with the unapplied
// rows pending, and the next apply sends each row the server lacks once.
TEST_F(LostSessionTest, CachedInsertsSurviveASessionLostMidApply) {
  const ApplyCase cases[] = {
      {"no failover", false, false},
      {"failover", true, false},
      {"no failover, in a transaction", false, true},
      {"failover, in a transaction", true, true},
      {"CommitUpdates", false, false, true},
      {"CommitUpdates in a transaction", false, true, true},
      {"failover, CommitUpdates in a transaction", true, true, true},
  };
  c_.ExecSQL(u"create table t (k int primary key, v text)");
  c_.ExecSQL(u"create sequence once");
  c_.ExecSQL(u"create function die() returns trigger language plpgsql as $$ begin "
             u"if new.k = 2 and nextval('" + Schema() + u".once') = 1 then "
             u"perform pg_terminate_backend(pg_backend_pid()); end if; return new; end $$");
  c_.ExecSQL(u"create trigger die before insert on t for each row execute function die()");
  for (const ApplyCase& k : cases) {
    SCOPED_TRACE(k.name);
    other_.ExecSQL(u"delete from t");
    other_.ExecSQL(u"select setval('once', 1, false)");
    OpenCached(q_, u"select k, v from " + Table() + u" order by k", k.failover);
    for (int key = 1; key <= 3; ++key) {
      q_.Append();
      q_.FieldByName(u"k")->SetAsInteger(key);
      q_.FieldByName(u"v")->SetAsString(U("v" + std::to_string(key)));
      q_.Post();
    }
    if (k.transaction) c_.StartTransaction();
    EXPECT_TRUE(Contains(ErrorOf([&] { k.by_commit ? q_.CommitUpdates() : q_.ApplyUpdates(); }), kTerminated));
    ASSERT_TRUE(q_.Active());
    EXPECT_TRUE(q_.UpdatesPending());
    EXPECT_EQ(q_.RecordCount(), 3);
    // Outside a transaction the first row was committed on its own; in one
    // it went with the session.
    EXPECT_EQ(Server(u"select string_agg(k::text, ',' order by k) from t"), k.transaction ? "" : "1");
    EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "");
    EXPECT_FALSE(q_.UpdatesPending());
    q_.CommitUpdates();
    EXPECT_EQ(Server(u"select string_agg(k || v, ',' order by k) from t"), "1v1,2v2,3v3");
  }
}

// The connection applies two datasets' cached edits (and a third dataset
// without changes) and the session ends before the second one's row goes
// out: the caller gets the server's error, both datasets keep their edits
// pending, and the next apply writes both.
TEST_F(LostSessionTest, ConnectionApplyKeepsEveryDatasetPending) {
  const ApplyCase cases[] = {
      {"no failover", false, false},
      {"no failover, in a transaction", false, true},
      {"failover, in a transaction", true, true},
  };
  c_.ExecSQL(u"create table t (k int primary key, v int)");
  ZOdeDidov unchanged(nullptr);
  unchanged.SetConnection(&c_);
  for (const ApplyCase& k : cases) {
    SCOPED_TRACE(k.name);
    other_.ExecSQL(u"delete from t");
    other_.ExecSQL(u"insert into t values (1, 10), (2, 20)");
    OpenCached(unchanged, u"select k, v from " + Table(), k.failover);
    int key = 1;
    for (ZOdeDidov* q : {&q_, &q2_}) {
      OpenCached(*q, u"select k, v from " + Table() + u" where k = " + platform::IntToStr(key++), k.failover);
      q->Edit();
      q->FieldByName(u"v")->SetAsInteger(q->FieldByName(u"v")->AsInteger() + 1);
      q->Post();
    }
    bool killed = false;
    q2_.BeforeUpdateExecute = [&](platform::TDataSet*, uni::TStatementTypes, uni::TDAParams*) {
      if (killed) return;
      killed = true;
      Kill(c_);
    };
    if (k.transaction) c_.StartTransaction();
    EXPECT_TRUE(Contains(ErrorOf([&] { c_.ApplyUpdates({&unchanged, &q_, &q2_}); }), kTerminated));
    EXPECT_TRUE(killed);
    for (ZOdeDidov* q : {&q_, &q2_}) {
      ASSERT_TRUE(q->Active());
      EXPECT_TRUE(q->UpdatesPending());
    }
    EXPECT_EQ(Server(u"select string_agg(v::text, ',' order by k) from t"), "10,20");
    // The connection's apply starts transactions, which need it connected.
    if (!c_.Connected()) c_.Connect();
    EXPECT_EQ(ErrorOf([&] { c_.ApplyUpdates({&unchanged, &q_, &q2_}); }), "");
    if (c_.InTransaction()) c_.Commit();
    EXPECT_FALSE(q_.UpdatesPending());
    EXPECT_FALSE(q2_.UpdatesPending());
    EXPECT_EQ(Server(u"select string_agg(v::text, ',' order by k) from t"), "11,21");
    q2_.BeforeUpdateExecute = nullptr;
  }
}

// A session its user left inside a transaction (opened by a statement of
// its own, or failed) is rolled back before the pool hands it on: the next
// user's insert is committed.
TEST_F(LostSessionTest, APooledSessionGoesBackOutsideATransaction) {
  FreePools free_pools;
  c_.ExecSQL(u"create table t (k int)");
  const std::vector<std::vector<const char*>> cases = {
      {"begin"},
      {"begin", "select 1/0"},
      {"start transaction isolation level serializable", "savepoint s", "select 1/0"},
  };
  int key = 0;
  for (const auto& statements : cases) {
    SCOPED_TRACE(statements.back());
    int32_t pid;
    {
      TUniConnection a(nullptr);
      unitest::ConfigureUni(a, server_);
      a.SetPooling(true);
      a.Connect();
      pid = Pid(a);
      for (const char* sql : statements) ErrorOf([&] { a.ExecSQL(U(sql)); });
    }
    TUniConnection b(nullptr);
    unitest::ConfigureUni(b, server_);
    b.SetPooling(true);
    b.Connect();
    EXPECT_EQ(Pid(b), pid);  // the same session
    ++key;
    EXPECT_EQ(ErrorOf([&] { b.ExecSQL(u"insert into " + Table() + u" values (" + platform::IntToStr(key) + u")"); }),
              "");
    EXPECT_EQ(Server(u"select count(*) from t where k = " + platform::IntToStr(key)), "1");
  }
}

// A pooled session lost while its connection is in a transaction leaves
// the pool at once: with room for one session, a second connection gets
// one, and the first connects again once that is handed back.
TEST_F(LostSessionTest, ALostPooledSessionLeavesItsPlace) {
  FreePools free_pools;
  TUniConnection a(nullptr), b(nullptr);
  for (TUniConnection* x : {&a, &b}) {
    unitest::ConfigureUni(*x, server_);
    x->SetPooling(true);
    x->PoolingOptions()->max_pool_size = 1;
  }
  a.Connect();
  a.StartTransaction();
  Kill(a);
  EXPECT_TRUE(Contains(ErrorOf([&] { a.ExecSQL(u"select 1"); }), kTerminated));
  ASSERT_FALSE(a.Connected());
  EXPECT_EQ(ErrorOf([&] { b.Connect(); }), "");
  ASSERT_TRUE(b.Connected());
  const int32_t pid = Pid(b);
  b.Disconnect();
  EXPECT_EQ(ErrorOf([&] { a.Connect(); }), "");
  EXPECT_EQ(Pid(a), pid);
  EXPECT_EQ(ErrorOf([&] { a.ExecSQL(u"select 1"); }), "");
}

// The session of a connection ends under it; the next ExecSQL or Open,
// pooled or not, with or without failover, a transaction and a handler that
// re-executes, reports the server's error or runs again as without pooling.
// Each case runs in a child process.
TEST(LostSessionCrashTest, NextStatementAfterTheSessionEnds) {
  auto found = kvdtest::FindPgServer();
  if (!found) GTEST_SKIP() << "no PostgreSQL test cluster";
  const kvdtest::PgServer server = *found;
  enum Handler { kNoFailover, kFailover, kFailoverReExecute };
  const char* const handler_names[] = {"no failover", "failover", "failover with a handler that re-executes"};
  struct Case {
    Handler handler;
    bool transaction;
    bool open_first;
    // The first operation after the loss: raises the server's error (else
    // it reconnects and runs).
    bool raises;
  };
  // With failover a statement is not run again unless the handler asks; a
  // read is, outside a transaction.
  const Case cases[] = {
      {kNoFailover, false, false, true},        {kNoFailover, false, true, true},
      {kNoFailover, true, false, true},         {kNoFailover, true, true, true},
      {kFailover, false, false, true},          {kFailover, false, true, false},
      {kFailover, true, false, true},           {kFailover, true, true, true},
      {kFailoverReExecute, false, false, false}, {kFailoverReExecute, false, true, false},
      {kFailoverReExecute, true, false, true},  {kFailoverReExecute, true, true, true},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool pooling : {false, true}) {
    for (const Case& k : cases) {
      const std::string name = std::string(pooling ? "pooled" : "own session") + ", " +
                               handler_names[k.handler] + (k.transaction ? ", transaction" : "") +
                               (k.open_first ? ", Open first" : ", ExecSQL first");
      SCOPED_TRACE(name);
      auto run = [&]() -> std::string {
        FreePools free_pools;
        TUniConnection c(nullptr), killer(nullptr);
        unitest::ConfigureUni(c, server);
        unitest::ConfigureUni(killer, server);
        c.SetPooling(pooling);
        c.Options()->SetLocalFailover(k.handler != kNoFailover);
        if (k.handler == kFailoverReExecute) {
          c.OnConnectionLost = [](platform::TObject*, platform::TComponent*, uni::TConnLostCause,
                                  uni::TRetryMode& mode) { mode = uni::rmReconnectExecute; };
        }
        c.Connect();
        if (k.transaction) c.StartTransaction();
        c.ExecSQL(u"select 1");
        killer.ExecSQL(u"select pg_terminate_backend(" + platform::IntToStr(Pid(c)) + u")");
        ZOdeDidov q(nullptr);
        q.SetConnection(&c);
        q.SQL()->SetText(u"select 2 as n");
        auto exec = [&] { c.ExecSQL(u"select 3"); };
        auto open = [&] {
          q.Close();
          q.Open();
          if (q.FieldByName(u"n")->AsInteger() != 2) throw platform::Exception(u"wrong row");
        };
        const std::string first = ErrorOf(k.open_first ? std::function<void()>(open) : exec);
        if (k.raises ? !Contains(first, kTerminated) : !first.empty()) return "first operation: '" + first + "'";
        // Then both run.
        const std::string second = ErrorOf(exec) + ErrorOf(open);
        if (!second.empty()) return "afterwards: '" + second + "'";
        return {};
      };
      EXPECT_EXIT(
          {
            const std::string problem = run();
            if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
            std::_Exit(problem.empty() ? 0 : 1);
          },
          ::testing::ExitedWithCode(0), "")
          << name;
    }
  }
}

}  // namespace

// A refresh whose session is lost after the dataset deleted a row: the
// rows were let go before the read failed, so the dataset closes (it does
// not stay open over a store without fields); opened again, pooled or
// not, it reads the server's rows.
TEST_F(LostSessionTest, RefreshThatLosesItsSessionLeavesAUsableDataset) {
  FreePools free_pools;
  c_.ExecSQL(u"create table t (k int primary key, v text)");
  for (bool pooled : {false, true}) {
    SCOPED_TRACE(pooled ? "pooled" : "own session");
    other_.ExecSQL(u"delete from t");
    other_.ExecSQL(u"insert into t select g, 'v' || g from generate_series(1, 8) g");
    c_.SetPooling(pooled);
    c_.Connect();
    q_.SQL()->SetText(u"select k, v from " + Table() + u" order by k");
    q_.Open();
    q_.Last();
    q_.Delete();
    Kill(c_);
    EXPECT_TRUE(Contains(ErrorOf([&] { q_.Refresh(); }), kTerminated));
    if (!c_.Connected()) c_.Connect();
    EXPECT_EQ(ErrorOf([&] {
                if (!q_.Active()) q_.Open();
                q_.Refresh();
              }),
              "");
    EXPECT_EQ(q_.RecordCount(), 7);
    q_.Close();
    c_.SetPooling(false);  // (the pooled session goes back before the pools go)
  }
}

// An appended record whose dataset closes before its post (by Close, by
// the connection's Disconnect, or after a post whose lost session
// disconnects the component, which keeps the record) frees the values it
// owns.
TEST_F(LostSessionTest, AppendedRecordClosedBeforeItsPostLeavesNothing) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs the leak checker";
#else
  struct Case {
    const char* name;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"Close", [&] { q_.Close(); }},
      {"Disconnect", [&] { c_.Disconnect(); }},
      {"post on a lost session, failover",
       [&] {
         c_.Options()->SetLocalFailover(true);
         Kill(c_);
         EXPECT_TRUE(Contains(ErrorOf([&] { q_.Post(); }), kTerminated));
         EXPECT_EQ(q_.State(), platform::dsInsert);
         q_.Close();
         c_.Options()->SetLocalFailover(false);
       }},
  };
  c_.ExecSQL(u"create table t (k int primary key, v text)");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (!c_.Connected()) c_.Connect();
    q_.SQL()->SetText(u"select k, v from " + Table() + u" order by k");
    q_.Open();
    q_.Append();
    q_.FieldByName(u"k")->SetAsInteger(1);
    q_.FieldByName(u"v")->SetAsString(u"the record's own text");
    k.end();
    EXPECT_FALSE(q_.Active());
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  }
#endif
}
