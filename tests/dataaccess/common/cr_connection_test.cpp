#include "dataaccess/common/cr_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "dataaccess/common/cr_transaction.h"
#include "platform/classes/main_loop.h"

namespace {

using dataaccess::EFailOver;
using dataaccess::TConnLostCause;
using dataaccess::TCRConnection;
using platform::Variant;

// Fails the first `failing_connects` connects, counting every call.
class MockConnection : public TCRConnection {
 public:
  void Connect(const platform::String& s) override {
    ++connects;
    if (on_connect) on_connect();
    if (connect_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(connect_delay_ms));
    if (failing_connects > 0) {
      --failing_connects;
      throw platform::Exception(u"server down");
    }
    TCRConnection::Connect(s);
    connected_ = true;
  }
  void Disconnect() override {
    ++disconnects;
    connected_ = false;
  }
  void AssignConnect(TCRConnection*) override {}
  std::unique_ptr<dataaccess::TCRTransaction> CreateInternalTransaction() override {
    return std::make_unique<dataaccess::TCRTransaction>();
  }
  bool CheckIsValid() override { return is_valid_; }
  platform::String GetServerVersion() override { return {}; }
  platform::String GetServerVersionFull() override { return {}; }
  platform::String GetClientVersion() override { return {}; }

  int connects = 0;
  int disconnects = 0;
  int failing_connects = 0;
  int connect_delay_ms = 0;
  std::function<void()> on_connect;  // runs at each connect, before it fails or succeeds
};

struct Call {
  bool reconnect;
  int attempt;
};

TEST(CRConnection, DoErrorWithoutHandlerDoesNothing) {
  MockConnection c;
  platform::Exception e(u"lost");
  bool fail = true;
  c.DoError(e, fail);
  EXPECT_TRUE(fail);
  EXPECT_EQ(c.connects, 0);
  EXPECT_EQ(c.disconnects, 0);
}

TEST(CRConnection, ReconnectsUntilItWorksThenAsksForReexecution) {
  MockConnection c;
  c.failing_connects = 2;
  std::vector<Call> calls;
  c.OnError = [&](platform::Exception&, bool& fail, bool& reconnect, bool& reexecute, int attempt,
                  TConnLostCause& cause) {
    calls.push_back({reconnect, attempt});
    fail = false;
    reconnect = true;
    reexecute = true;
    cause = dataaccess::clOpen;
  };
  int successes = 0;
  c.OnReconnectSuccess = [&] { ++successes; };
  platform::Exception e(u"lost");
  bool fail = true;
  try {
    c.DoError(e, fail);
    FAIL() << "no EFailOver";
  } catch (const EFailOver& f) {
    EXPECT_EQ(f.ConnLostCause(), dataaccess::clOpen);
  }
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_FALSE(calls[0].reconnect);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(calls[i].attempt, i);
  EXPECT_TRUE(calls[1].reconnect);
  EXPECT_TRUE(calls[2].reconnect);
  EXPECT_EQ(c.disconnects, 1);  // only before the first attempt
  EXPECT_EQ(c.connects, 3);
  EXPECT_EQ(successes, 1);
  EXPECT_TRUE(c.Reconnected());
  EXPECT_FALSE(fail);
}

TEST(CRConnection, GivingUpReportsTheLostConnectionOnce) {
  MockConnection c;
  c.failing_connects = 5;
  int handler_calls = 0;
  c.OnError = [&](platform::Exception&, bool&, bool& reconnect, bool&, int attempt, TConnLostCause&) {
    ++handler_calls;
    reconnect = attempt == 0;  // one attempt, then give up
  };
  std::vector<bool> connected_during;
  c.OnReconnectError = [&] {
    connected_during.push_back(c.GetConnected());
    throw platform::Exception(u"swallowed");
  };
  platform::Exception e(u"lost");
  bool fail = true;
  c.DoError(e, fail);
  EXPECT_EQ(handler_calls, 2);
  EXPECT_EQ(connected_during, std::vector<bool>{true});
  EXPECT_FALSE(c.GetConnected());
  EXPECT_TRUE(fail);
}

// A handler that always asks for a reconnect (as the connection component's
// does while it still counts as connected) and a server that is gone: a few
// attempts, further apart each time, the main loop's timers running in
// between, then the lost connection is reported once and the error passes on.
TEST(CRConnection, ReconnectAttemptsAreBoundedAndPaused) {
  MockConnection c;
  c.failing_connects = 1000000;
  int handler_calls = 0;
  c.OnError = [&](platform::Exception&, bool&, bool& reconnect, bool&, int, TConnLostCause&) {
    ++handler_calls;
    reconnect = true;
  };
  int lost = 0;
  c.OnReconnectError = [&] { ++lost; };
  int ticks = 0;
  const platform::TTimerId timer = platform::MainLoop().AddTimer(100, [&] { ++ticks; }, false);
  platform::Exception e(u"lost");
  bool fail = true;
  const auto start = std::chrono::steady_clock::now();
  c.DoError(e, fail);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  platform::MainLoop().KillTimer(timer);
  EXPECT_EQ(c.connects, TCRConnection::kMaxReconnectAttempts);
  EXPECT_EQ(handler_calls, TCRConnection::kMaxReconnectAttempts + 1);
  EXPECT_EQ(lost, 1);
  EXPECT_TRUE(fail);
  int pauses_ms = 0, pauses = 0;
  for (int pause : TCRConnection::kReconnectPausesMs) {
    pauses_ms += pause;
    pauses += pause > 0 ? 1 : 0;
  }
  EXPECT_GE(seconds, pauses_ms / 1000.0 - 0.05);  // the pauses were kept, however slow the machine
  EXPECT_GE(ticks, pauses);  // the loop ran in each pause
}

// Attempts that each take long (a host that does not answer within the
// connection time-out) stop once the next would start after the time limit.
TEST(CRConnection, SlowReconnectAttemptsStopAtTheTimeLimit) {
  MockConnection c;
  c.failing_connects = 1000000;
  c.connect_delay_ms = 7000;
  c.OnError = [](platform::Exception&, bool&, bool& reconnect, bool&, int, TConnLostCause&) { reconnect = true; };
  platform::Exception e(u"lost");
  bool fail = true;
  c.DoError(e, fail);
  // At 0 s and 7.5 s; a third would start at 15.5 s, past the limit.
  EXPECT_EQ(c.connects, 2);
}

// An application that ends while a reconnect waits stops reconnecting.
TEST(CRConnection, ReconnectStopsWhenTheApplicationEnds) {
  auto previous = platform::SetMainLoop(platform::CreateHeadlessMainLoop());
  MockConnection c;
  c.failing_connects = 1000000;
  c.OnError = [](platform::Exception&, bool&, bool& reconnect, bool&, int, TConnLostCause&) { reconnect = true; };
  // The application ends during the first attempt.
  c.on_connect = [] { platform::MainLoop().Terminate(); };
  platform::Exception e(u"lost");
  bool fail = true;
  c.DoError(e, fail);
  platform::SetMainLoop(std::move(previous));
  EXPECT_EQ(c.connects, 1);  // the first attempt, at once; the second waited and was called off
}

// On a thread other than the main one the pause is a plain wait.
TEST(CRConnection, ReconnectPausesOnAnotherThreadToo) {
  MockConnection c;
  c.failing_connects = 1;
  c.OnError = [](platform::Exception&, bool&, bool& reconnect, bool&, int, TConnLostCause&) { reconnect = true; };
  double seconds = 0;
  std::thread worker([&] {
    platform::Exception e(u"lost");
    bool fail = true;
    const auto start = std::chrono::steady_clock::now();
    c.DoError(e, fail);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  });
  worker.join();
  EXPECT_EQ(c.connects, 2);
  EXPECT_TRUE(c.GetConnected());
  EXPECT_GE(seconds, TCRConnection::kReconnectPausesMs[0] / 1000.0 - 0.05);
}

TEST(CRConnection, ReconnectWithoutReexecutionReturns) {
  MockConnection c;
  c.OnError = [](platform::Exception&, bool&, bool& reconnect, bool&, int, TConnLostCause&) { reconnect = true; };
  platform::Exception e(u"lost");
  bool fail = true;
  c.DoError(e, fail);
  EXPECT_TRUE(c.GetConnected());
  EXPECT_EQ(c.connects, 1);
}

TEST(CRConnection, DoErrorFromInsideTheHandlerReturnsAtOnce) {
  MockConnection c;
  int depth = 0;
  c.OnError = [&](platform::Exception& e, bool&, bool&, bool&, int, TConnLostCause&) {
    ++depth;
    bool inner_fail = true;
    c.DoError(e, inner_fail);
  };
  platform::Exception e(u"lost");
  bool fail = true;
  c.DoError(e, fail);
  EXPECT_EQ(depth, 1);
}

TEST(CRConnection, PropertyIdentifiers) {
  MockConnection c;
  c.SetUsername(u"alice");
  Variant v;
  EXPECT_TRUE(c.GetProp(dataaccess::prop::Username, v));
  EXPECT_EQ(v.AsString(), u"alice");
  for (auto id : {dataaccess::prop::EmptyStringParamSize, dataaccess::prop::LastInsertId}) {
    EXPECT_TRUE(c.GetProp(id, v));
    EXPECT_EQ(v.AsInt64(), 0);
  }
  EXPECT_TRUE(c.SetProp(dataaccess::prop::Database, Variant(platform::String(u"db"))));  // accepted, not kept
  EXPECT_TRUE(c.SetProp(dataaccess::prop::AutoCommit, Variant(true)));
  try {
    c.SetProp(dataaccess::prop::Username, Variant(platform::String(u"bob")));
    FAIL() << "accepted";
  } catch (const platform::EAssertionFailed& e) {
    EXPECT_EQ(e.Message().rfind(u"1 (CRAccess", 0), 0u) << platform::StringToUtf8(e.Message());
  }
  EXPECT_THROW(c.GetProp(dataaccess::prop::AutoCommit, v), platform::EAssertionFailed);
  EXPECT_THROW(c.GetProp(9999, v), platform::EAssertionFailed);
}

TEST(CRConnection, DistributedTransactionsAreNotSupported) {
  MockConnection c;
  try {
    c.Enlist(nullptr);
    FAIL() << "supported";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"MS DTC transactions not supported");
  }
}

}  // namespace
