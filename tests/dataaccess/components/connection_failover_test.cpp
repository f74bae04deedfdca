// The connection's failover stack and error handler without a server: the
// cause chosen from the stack, vetoes, and what a fatal error asks of the
// driver.
#include <gtest/gtest.h>

#include "dataaccess/common/cr_io_handler.h"
#include "dataaccess/components/da_connection.h"
#include "dataaccess/components/da_transaction.h"

namespace uni {
namespace {

using dataaccess::clConnect;
using dataaccess::clConnectionApply;
using dataaccess::clExecute;
using dataaccess::clOpen;
using dataaccess::clUnknown;

class FatalError : public EDAError {
 public:
  FatalError() : EDAError(1, u"lost") {}
  [[nodiscard]] bool IsFatalError() const override { return true; }
};

TEST(ConnectionFailoverTest, TheHighestCauseOfTheStackWins) {
  TCustomDAConnection c(nullptr);
  c.PushOperation(clOpen, true);  // ignored without LocalFailover
  EXPECT_EQ(c.DetectConnLostCause(nullptr), clUnknown);
  c.PopOperation();
  c.Options()->SetLocalFailover(true);
  struct Case {
    std::vector<std::pair<TConnLostCause, bool>> stack;
    TConnLostCause expected;
  };
  const Case cases[] = {
      {{{clOpen, true}, {clExecute, true}}, clOpen},
      {{{clExecute, true}, {clOpen, true}}, clOpen},
      {{{clOpen, false}}, clUnknown},
      {{{clOpen, false}, {clConnectionApply, true}}, clConnectionApply},
      // The first, prompted connect is not retried.
      {{{clConnect, true}}, clUnknown},
  };
  for (const Case& k : cases) {
    for (auto [op, allow] : k.stack) c.PushOperation(op, allow);
    EXPECT_EQ(c.DetectConnLostCause(nullptr), k.expected);
    for (size_t i = 0; i < k.stack.size(); ++i) c.PopOperation();
  }
}

TEST(ConnectionFailoverTest, RetryModesAndTheErrorEvent) {
  TCustomDAConnection c(nullptr);
  c.Options()->SetLocalFailover(true);
  FatalError e;
  bool fail = true, reconnect = false, reexecute = false;
  TConnLostCause cause = clUnknown;

  // Not connected, first attempt: no reconnect.
  c.PushOperation(clOpen, true);
  c.DoError(e, fail, reconnect, reexecute, 0, cause);
  EXPECT_EQ(cause, clOpen);
  EXPECT_FALSE(reconnect);
  EXPECT_TRUE(fail);

  // A later attempt with LocalFailover: reconnect and run the open again
  // (the default mode for clOpen), unless OnConnectionLost says otherwise.
  reconnect = true;
  c.DoError(e, fail, reconnect, reexecute, 1, cause);
  EXPECT_TRUE(reconnect);
  EXPECT_TRUE(reexecute);
  EXPECT_FALSE(fail);
  int events = 0;
  c.OnConnectionLost = [&](platform::TObject*, platform::TComponent*, TConnLostCause, TRetryMode& mode) {
    ++events;
    mode = rmRaise;
  };
  reexecute = false;
  c.DoError(e, fail, reconnect, reexecute, 1, cause);
  EXPECT_EQ(events, 1);
  EXPECT_FALSE(reconnect);
  EXPECT_FALSE(reexecute);
  c.PopOperation();

  // clExecute defaults to rmRaise; OnError may suppress the error.
  c.OnConnectionLost = nullptr;
  c.PushOperation(clExecute, true);
  c.OnError = [](platform::TObject*, EDAError&, bool& f) { f = false; };
  fail = true;
  reconnect = true;
  c.DoError(e, fail, reconnect, reexecute, 1, cause);
  EXPECT_EQ(cause, clExecute);
  EXPECT_FALSE(reconnect);
  EXPECT_FALSE(fail);
  c.PopOperation();
}

// The transport handler: the connection registers with the handler it is
// given, leaves the old one, and forgets a handler that is freed.
class CountingHandler : public dataaccess::TCRIOHandler {
 public:
  CountingHandler() : TCRIOHandler(nullptr) {}
  void RegisterClient(platform::TObject*) override { ++registered; }
  void UnRegisterClient(platform::TObject*) override { ++unregistered; }
  int registered = 0;
  int unregistered = 0;
};

TEST(ConnectionIOHandlerTest, RegistersAndForgetsAFreedHandler) {
  TCustomDAConnection c(nullptr);
  CountingHandler first;
  c.SetIOHandler(&first);
  EXPECT_EQ(c.IOHandler(), &first);
  EXPECT_EQ(first.registered, 1);
  {
    CountingHandler second;
    c.SetIOHandler(&second);
    EXPECT_EQ(first.unregistered, 1);
    EXPECT_EQ(second.registered, 1);
    c.SetIOHandler(&second);  // the same: nothing
    EXPECT_EQ(second.registered, 1);
  }
  EXPECT_EQ(c.IOHandler(), nullptr);
  c.SetIOHandler(&first);
  EXPECT_EQ(first.registered, 2);
  c.SetIOHandler(nullptr);
  EXPECT_EQ(first.unregistered, 2);
}

}  // namespace
}  // namespace uni
