// A waiting message loop stopped from another thread, over TCP and over
// TLS. Only the loop's own thread may touch the transport; the stopping
// thread sets a flag. Run under ThreadSanitizer, a write from the stopping
// thread while the loop reads is reported as a race.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_protocol.h"
#include "tests/support/pgtest.h"

namespace {

using pg::TPgSQLProtocol30;

std::unique_ptr<TPgSQLProtocol30> Open(const kvdtest::PgServer& pg, bool tls) {
  auto p = std::make_unique<TPgSQLProtocol30>();
  if (tls) p->SetSSLOptions(pg::_smRequire, nullptr, "", "", "", "");
  p->Connect(pg.host, std::stoi(pg.port), 15, pg.database, tls ? pg.ssl_user : pg.trust_user,
             tls ? pg.ssl_password : "");
  return p;
}

std::vector<std::string> Query(TPgSQLProtocol30& p, const std::string& sql) {
  pg::TPgSQLStatement stmt;
  std::vector<std::string> out;
  p.ExecuteStmt(stmt, sql, pg::stUnknown);
  while (!p.NoData(stmt)) {
    const int n = p.FetchStmt(stmt, 25, nullptr, [&](pg::TPgSQLNet& net, int size, void*, int, int) {
      out.push_back(size < 0 ? "NULL" : net.ReadString(size));
    });
    if (n == 0) break;
  }
  return out;
}

void StopFromAnotherThread(const kvdtest::PgServer& pg, bool tls) {
  auto listener = Open(pg, tls);
  auto sender = Open(pg, false);
  // A channel of its own: tests in other processes listen at the same time.
  const std::string channel = "kvd_thread_" + std::to_string(listener->GetBackendPID());
  Query(*listener, "LISTEN " + channel);
  std::atomic<int> received{0};
  listener->OnNotification = [&](int32_t, const std::string&) { ++received; };
  for (int round = 1; round <= 3; ++round) {
    std::thread other([&] {
      Query(*sender, "NOTIFY " + channel);
      for (int i = 0; i < 200 && received < round; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      listener->TerminateMessageLoop();
    });
    listener->ProcessMessageQueue(0, false, true);
    other.join();
    EXPECT_EQ(received, round);
    // Nothing of the stop is left in the stream for the next request.
    EXPECT_EQ(Query(*listener, "SELECT 'next'"), std::vector<std::string>{"next"});
  }
}

TEST(PgThreads, StopOfTheWaitingLoopFromAnotherThreadOverTcp) {
  KVD_REQUIRE_PG(pg);
  StopFromAnotherThread(pg, false);
}

TEST(PgThreads, StopOfTheWaitingLoopFromAnotherThreadOverTls) {
  KVD_REQUIRE_PG(pg);
  ASSERT_FALSE(pg.ssl_user.empty()) << "the cluster has no TLS role";
  StopFromAnotherThread(pg, true);
}

// A stop asked for before the loop waits ends the next wait after one round
// trip.
TEST(PgThreads, StopAskedForBeforeTheLoopEndsTheNextWait) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg, false);
  p->TerminateMessageLoop();
  p->ProcessMessageQueue(0, false, true);
  EXPECT_EQ(Query(*p, "SELECT 'next'"), std::vector<std::string>{"next"});
}

// BreakExec from another thread while the connection is being closed: the
// protocol object it cancels through stays alive until the request is sent
// (under ThreadSanitizer an unguarded read of it is reported as a race).
TEST(PgThreads, BreakExecWhileTheConnectionCloses) {
  KVD_REQUIRE_PG(pg);
  pg::TPgSQLConnection c;
  c.SetServer(platform::Utf8ToString(pg.host));
  c.SetUsername(platform::Utf8ToString(pg.trust_user));
  c.SetProp(dataaccess::prop::Database, platform::Utf8ToString(pg.database));
  c.SetProp(dataaccess::prop::Port, std::stoi(pg.port));
  c.SetProp(dataaccess::prop::UseUnicode, true);
  for (int round = 0; round < 10; ++round) {
    c.Connect(platform::String());
    std::atomic<bool> stop{false};
    std::atomic<int> cancels{0};
    std::thread breaker([&] {
      while (!stop) {
        try {
          c.BreakExec();
        } catch (const platform::Exception&) {
          // A cancel request that cannot be sent is no failure of this test.
        }
        ++cancels;
      }
    });
    while (cancels < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    c.Disconnect();
    stop = true;
    breaker.join();
    EXPECT_FALSE(c.GetConnected());
  }
}

}  // namespace
