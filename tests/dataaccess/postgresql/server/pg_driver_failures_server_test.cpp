// The failures a user meets with the driver against the test cluster and
// the session around them: values that do not convert, a backend ended or a
// server stopped mid-fetch, time-outs and cancel, a lost fetch connection, a
// shared connection, the client encoding set on connect, and a transaction
// that ends with its session.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "dataaccess/common/cr_transaction.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"

namespace {

using namespace pgdrivertest;
using namespace dataaccess;
using pg::EPgError;

TEST(PgDriver, AValueThatDoesNotConvertLeavesTheConnectionReady) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->SetProp(prop::EnableBCD, true);
  for (bool simple : {true, false}) {
    EXPECT_THROW(Query(*c, u"SELECT CASE WHEN g = 30 THEN 'NaN' ELSE g END::numeric FROM generate_series(1, 100) g",
                       [&](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, simple); }),
                 platform::Exception);
    EXPECT_EQ(Count(*c, u"SELECT 9"), 9);
    // A NaN does not fit a BCD field: the reader fails on the client, and
    // reading by blocks, the rest of the failing block is still on its way.
    for (bool by_blocks : {false, true}) {
      SCOPED_TRACE(std::string(simple ? "simple" : "extended") + (by_blocks ? ", by blocks" : ""));
      if (by_blocks) c->GetInternalTransaction()->StartTransaction();
      EXPECT_THROW(Query(*c, u"SELECT CASE WHEN g = 30 THEN 'NaN'::numeric ELSE g END FROM generate_series(1, 100) g",
                         [&](pg::TPgSQLRecordSet& rs) {
                           rs.SetProp(prop::UnpreparedExecute, simple);
                           rs.SetProp(prop::FetchAll, !by_blocks);
                           rs.SetProp(prop::FetchRows, 50);
                         }),
                   platform::Exception);
      int nine = 0;
      EXPECT_NO_THROW(nine = Count(*c, u"SELECT 9"));
      EXPECT_EQ(nine, 9);
      if (by_blocks) c->GetInternalTransaction()->Commit();
    }
  }
}

TEST(PgDriver, BackendTerminatedMidFetchIsAClearFatalError) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  auto killer = Connect(server);
  c->GetInternalTransaction()->StartTransaction();
  pg::TPgSQLRecordSet rs;
  rs.SetConnection(c.get());
  rs.SetSQL(u"SELECT g FROM generate_series(1, 1000) g");
  rs.SetProp(prop::FetchAll, false);
  rs.Open();
  EXPECT_EQ(rs.RowsFetched(), 25);
  killer->ExecCommand(u"SELECT pg_terminate_backend(" + platform::Utf8ToString(std::to_string(c->GetProcessID())) +
                      u")");
  std::vector<Row> rows;
  auto [error, fatal] = ServerError([&] { ReadAll(rs, rows); });
  EXPECT_EQ(error.substr(0, 5), "57P01") << error;
  EXPECT_TRUE(fatal);
  EXPECT_EQ(rows.size(), 25u);  // the first block, then the error: nothing silently missing
  EXPECT_FALSE(c->GetConnected());
  rs.Close();
  // The closed connection refuses work until it is connected again.
  auto [again, again_fatal] = ServerError([&] { Query(*c, u"SELECT 1"); });
  EXPECT_NE(again, "no error");
  c->Connect(String());
  EXPECT_EQ(Count(*c, u"SELECT 10"), 10);
  // A backend that ends itself while sending its rows, fetched all at once.
  auto [self, self_fatal] = ServerError([&] {
    Query(*c, u"SELECT g, CASE WHEN g = 20000 THEN pg_terminate_backend(pg_backend_pid()) END "
              u"FROM generate_series(1, 40000) g");
  });
  EXPECT_EQ(self.substr(0, 5), "57P01") << self;
  EXPECT_FALSE(c->GetConnected());
}

TEST(PgDriver, StatementTimeOutAndCancelLeaveTheConnectionReusable) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"SET statement_timeout = 200");
  auto [timeout, timeout_fatal] = ServerError([&] { Query(*c, u"SELECT pg_sleep(5)"); });
  EXPECT_EQ(timeout.substr(0, 5), "57014") << timeout;
  EXPECT_FALSE(timeout_fatal);
  EXPECT_TRUE(c->GetConnected());
  EXPECT_EQ(Count(*c, u"SELECT 11"), 11);
  c->ExecCommand(u"SET statement_timeout = 0");
  for (bool simple : {true, false}) {
    pg::TPgSQLRecordSet rs;
    rs.SetConnection(c.get());
    rs.SetSQL(u"SELECT 1 FROM pg_sleep(30)");
    rs.SetProp(prop::UnpreparedExecute, simple);
    std::thread canceller([&] {
      // Cancel until the statement is seen running.
      for (int i = 0; i < 100 && Count(*Connect(server), u"SELECT count(*) FROM pg_stat_activity WHERE query = "
                                                             u"'SELECT 1 FROM pg_sleep(30)' AND state = 'active'") == 0;
           ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      rs.GetCommand()->BreakExec();
    });
    auto [cancel, cancel_fatal] = ServerError([&] { rs.Open(); });
    canceller.join();
    EXPECT_EQ(cancel.substr(0, 5), "57014") << cancel;
    EXPECT_FALSE(cancel_fatal);
    EXPECT_EQ(Count(*c, u"SELECT 12"), 12);
  }
}

// The server is stopped while rows are being fetched: a clear fatal error,
// the rows fetched before it stay, the connection is closed, and connecting
// again fails cleanly while the server is down.
TEST(PgDriver, ServerStoppedMidFetch) {
  KVD_REQUIRE_PG(shared);  // the tools the test cluster needs are there
  static_cast<void>(shared);
  char dir[] = "/tmp/kvd-stop-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string env = std::string(dir) + "/pg.env";
  const std::string cluster = KVD_PGCLUSTER;
  ASSERT_EQ(std::system((cluster + " start " + env + " >/dev/null 2>&1").c_str()), 0);
  struct Stop {
    std::string cmd, dir;
    ~Stop() {
      [[maybe_unused]] int rc = std::system(cmd.c_str());
      rc = std::system(("rm -rf " + dir).c_str());
    }
  } stop{cluster + " stop " + env + " >/dev/null 2>&1", dir};
  const char* old_env = std::getenv("KVD_PGTEST_ENV");
  const std::string saved = old_env != nullptr ? old_env : "";
  setenv("KVD_PGTEST_ENV", env.c_str(), 1);
  auto own = kvdtest::FindPgServer();
  if (!saved.empty()) setenv("KVD_PGTEST_ENV", saved.c_str(), 1);
  ASSERT_TRUE(own.has_value());
  auto c = Connect(*own);
  c->GetInternalTransaction()->StartTransaction();
  pg::TPgSQLRecordSet rs;
  rs.SetConnection(c.get());
  rs.SetSQL(u"SELECT g FROM generate_series(1, 1000) g");
  rs.SetProp(prop::FetchAll, false);
  rs.Open();
  EXPECT_EQ(rs.RowsFetched(), 25);
  ASSERT_EQ(std::system((cluster + " stop " + env + " >/dev/null 2>&1").c_str()), 0);
  std::vector<Row> rows;
  auto [error, fatal] = ServerError([&] { ReadAll(rs, rows); });
  EXPECT_TRUE(fatal) << error;
  EXPECT_EQ(rows.size(), 25u);
  EXPECT_FALSE(c->GetConnected());
  rs.Close();
  EXPECT_THROW(c->Connect(String()), EPgError);
  EXPECT_FALSE(c->GetConnected());
}

// A client time-out ends the exchange: the connection is closed and no
// later statement reads what the timed-out one left behind.
TEST(PgDriver, ClientTimeOutClosesTheConnectionAndNoStaleRowsFollow) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  for (bool simple : {true, false}) {
    auto [error, fatal] = ServerError([&] {
      Query(*c, u"SELECT 1 AS stale FROM pg_sleep(2)", [&](pg::TPgSQLRecordSet& rs) {
        rs.SetProp(prop::UnpreparedExecute, simple);
        rs.SetProp(prop::CommandTimeout, 1);
      });
    });
    EXPECT_TRUE(fatal) << error;
    EXPECT_FALSE(c->GetConnected());
    EXPECT_NE(ServerError([&] { Query(*c, u"SELECT 2 AS fresh"); }).first, "no error");
    c->Connect(String());
    std::vector<Row> rows = Query(*c, u"SELECT 2 AS fresh");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].AsInteger(), 2);
  }
}

}  // namespace

namespace {

// The fetch connection (cursors outside the user's transaction) is lost
// while a record set still uses it: the next cursor connects again and
// runs in a transaction of its own.
TEST(PgDriver, ALostFetchConnectionIsConnectedAgainForTheNextCursor) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  auto by_cursor = [&](pg::TPgSQLRecordSet& rs) {
    rs.SetConnection(c.get());
    rs.SetSQL(u"SELECT g FROM generate_series(1, 60) g");
    rs.SetProp(prop::FetchAll, false);
  };
  pg::TPgSQLRecordSet first;
  by_cursor(first);
  first.Open();
  const int32_t pid = c->AcquireFetchConnection()->GetProcessID();
  c->ReleaseFetchConnection();
  c->ExecCommand(u"SELECT pg_terminate_backend(" + platform::Utf8ToString(std::to_string(pid)) + u")");
  {
    pg::TPgSQLRecordSet lost;
    by_cursor(lost);
    EXPECT_TRUE(ServerError([&] { lost.Open(); }).second);
  }
  // Twice: the second user shares the new transaction.
  pg::TPgSQLRecordSet next[2];
  for (pg::TPgSQLRecordSet& rs : next) {
    by_cursor(rs);
    rs.Open();
    std::vector<Row> rows;
    ReadAll(rs, rows);
    EXPECT_EQ(rows.size(), 60u);
  }
  for (pg::TPgSQLRecordSet& rs : next) rs.Close();
  EXPECT_NO_THROW(first.Close());
  EXPECT_EQ(Count(*c, u"SELECT 9"), 9);
}

// A connection given another's server connection (AssignConnect) works on
// it and leaves it open when it disconnects; a closed connection, also one
// closed by a fatal error, answers no server version.
TEST(PgDriver, SharedServerConnectionAndVersionWhileClosed) {
  KVD_REQUIRE_PG(server);
  auto source = Connect(server);
  {
    pg::TPgSQLConnection shared;
    shared.AssignConnect(source.get());
    EXPECT_TRUE(shared.GetConnected());
    EXPECT_EQ(shared.GetProcessID(), source->GetProcessID());
    EXPECT_EQ(Count(shared, u"SELECT 3"), 3);
    shared.Disconnect();
    EXPECT_FALSE(shared.VersionIsEqualOrHigher(8, 1));
  }
  EXPECT_EQ(Count(*source, u"SELECT 4"), 4);
  EXPECT_TRUE(source->VersionIsEqualOrHigher(8, 1));
  EXPECT_FALSE(source->VersionIsEqualOrHigher(source->GetMajorServerVersion() + 1, 0));

  auto victim = Connect(server);
  source->ExecCommand(u"SELECT pg_terminate_backend(" +
                      platform::Utf8ToString(std::to_string(victim->GetProcessID())) + u")");
  EXPECT_TRUE(ServerError([&] { victim->ExecCommand(u"SELECT 1"); }).second);
  EXPECT_FALSE(victim->GetConnected());
  EXPECT_EQ(victim->GetMajorServerVersion(), 0);
  EXPECT_FALSE(victim->VersionIsEqualOrHigher(8, 1));
  source->Disconnect();
  EXPECT_FALSE(source->VersionIsEqualOrHigher(8, 1));
}

}  // namespace

namespace {

// The client encoding is set only when the server reports another one
// (compared in upper case), also when the settings change while connected.
// The cluster's databases are UTF8; without Charset the driver takes the
// ANSI code page's encoding (1251), in which it reads and writes text.
TEST(PgDriver, ClientEncodingIsSetOnlyWhenItDiffers) {
  KVD_REQUIRE_PG(server);
  struct Case {
    bool use_unicode;
    const char16_t* charset;
    std::function<void(pg::TPgSQLConnection&)> then;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {true, u"", nullptr, {}},
      {false, u"utf8", nullptr, {}},
      {false, u"win1251", [](pg::TPgSQLConnection& c) { c.SetProp(prop::Charset, u" WIN1251 "); },
       {"SET client_encoding='win1251'"}},
      {false, u"", nullptr, {"SET client_encoding='WIN1251'"}},
      {false, u"win1251", [](pg::TPgSQLConnection& c) { c.SetProp(prop::UseUnicode, true); },
       {"SET client_encoding='win1251'", "SET client_encoding='UTF8'"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(platform::StringToUtf8(k.charset) + (k.use_unicode ? " Unicode" : ""));
    auto c = Connect(server, [&](pg::TPgSQLConnection& conn) {
      conn.SetProp(prop::UseUnicode, k.use_unicode);
      conn.SetProp(prop::Charset, String(k.charset));
    });
    if (k.then) k.then(*c);
    const int pid = c->GetProcessID();
    c->Disconnect();
    std::istringstream log(BackendLog(server, pid));
    std::vector<std::string> sent;
    for (std::string line; std::getline(log, line);) {
      const size_t at = line.find("statement: ");
      if (at != std::string::npos && line.find("client_encoding") != std::string::npos)
        sent.push_back(line.substr(at + 11));
    }
    EXPECT_EQ(sent, k.sent);
  }
  // A quote in the setting cannot end the literal and add a statement.
  auto [error, fatal] = ServerError([&] {
    Connect(server, [](pg::TPgSQLConnection& conn) {
      conn.SetProp(prop::UseUnicode, false);
      conn.SetProp(prop::Charset, u"win1251'; SELECT 'x");
    });
  });
  EXPECT_EQ(error.substr(0, 5), "22023") << error;
  EXPECT_FALSE(fatal);
}

}  // namespace

namespace {

// A transaction ends with its session: after the connection is closed and
// opened again, cursors outside a transaction work as before.
TEST(PgDriver, ATransactionEndsWithItsSession) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->GetInternalTransaction()->StartTransaction();
  c->Disconnect();
  EXPECT_FALSE(c->GetInTransaction());
  c->Connect(String());
  EXPECT_FALSE(c->GetInTransaction());
  for (bool simple : {true, false}) {
    SCOPED_TRACE(simple ? "simple" : "extended");
    std::vector<Row> rows = Query(*c, u"SELECT g FROM generate_series(1, 60) g", [&](pg::TPgSQLRecordSet& rs) {
      rs.SetProp(prop::FetchAll, false);
      rs.SetProp(prop::UnpreparedExecute, simple);
    });
    EXPECT_EQ(rows.size(), 60u);
  }
}

}  // namespace
