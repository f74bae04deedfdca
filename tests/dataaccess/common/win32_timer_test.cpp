// The data-access timer over the main loop: when it runs, what restarts it,
// a failing handler, and a loop that refuses timers.
#include "dataaccess/common/win32_timer.h"

#include <gtest/gtest.h>

#include "platform/core/sysexcept.h"

namespace dataaccess {
namespace {

using namespace platform;

// A headless loop that counts timer starts and can refuse them.
class CountingLoop : public TMainLoop {
 public:
  void Post(std::function<void()> call) override { inner_->Post(std::move(call)); }
  bool ProcessMessages() override { return inner_->ProcessMessages(); }
  bool WaitAndProcess(int timeout_ms) override { return inner_->WaitAndProcess(timeout_ms); }
  void Run() override { inner_->Run(); }
  void Terminate() override { inner_->Terminate(); }
  bool Terminated() const override { return inner_->Terminated(); }
  bool RunModal(const std::function<bool()>& done) override { return inner_->RunModal(done); }
  TTimerId AddTimer(uint32_t interval_ms, std::function<void()> callback, bool one_shot) override {
    if (refuse) return 0;
    ++adds;
    last_interval = interval_ms;
    return inner_->AddTimer(interval_ms, std::move(callback), one_shot);
  }
  void KillTimer(TTimerId id) override { inner_->KillTimer(id); }

  bool refuse = false;
  int adds = 0;
  uint32_t last_interval = 0;

 private:
  std::unique_ptr<TMainLoop> inner_ = CreateHeadlessMainLoop();
};

class Win32TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loop = std::make_unique<CountingLoop>();
    loop_ = loop.get();
    previous_ = SetMainLoop(std::move(loop));
  }
  void TearDown() override {
    SetMainLoop(std::move(previous_));
    SetApplicationExceptionHandler(nullptr);
  }
  // Runs the loop until `done` or a 5 s guard; false when the guard ended it.
  bool RunUntil(const std::function<bool()>& done) {
    bool timed_out = false;
    const TTimerId guard = loop_->AddTimer(5000, [&] { timed_out = true; }, true);
    loop_->RunModal([&] { return done() || timed_out; });
    loop_->KillTimer(guard);
    return !timed_out;
  }

  CountingLoop* loop_ = nullptr;

 private:
  std::unique_ptr<TMainLoop> previous_;
};

TEST_F(Win32TimerTest, TicksWhileEnabledWithHandlerAndInterval) {
  TWin32Timer timer(nullptr);
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_EQ(loop_->adds, 0);
  int ticks = 0;
  std::function<void(TObject*)> tick = [&](TObject*) { ++ticks; };
  timer.SetOnTimer(TNotifyEvent::Of(&tick));
  EXPECT_EQ(loop_->adds, 1);
  EXPECT_EQ(loop_->last_interval, 1000u);
  timer.SetEnabled(true);  // its own value: no restart
  EXPECT_EQ(loop_->adds, 1);
  timer.SetInterval(0);
  timer.SetInterval(5);
  EXPECT_EQ(loop_->adds, 2);
  EXPECT_TRUE(RunUntil([&] { return ticks >= 2; }));
  timer.SetEnabled(false);
  const int seen = ticks;
  loop_->WaitAndProcess(30);
  EXPECT_EQ(ticks, seen);
}

TEST_F(Win32TimerTest, FailingHandlerKeepsTicking) {
  int reported = 0;
  SetApplicationExceptionHandler([&](const std::exception&) { ++reported; });
  TWin32Timer timer(nullptr);
  timer.SetInterval(5);
  int ticks = 0;
  std::function<void(TObject*)> tick = [&](TObject*) {
    ++ticks;
    throw Exception(u"tick failed");
  };
  timer.SetOnTimer(TNotifyEvent::Of(&tick));
  EXPECT_TRUE(RunUntil([&] { return ticks >= 3; }));
  EXPECT_GE(reported, 2);
}

TEST_F(Win32TimerTest, RefusedTimerRaisesAndStaysIdle) {
  TWin32Timer timer(nullptr);
  loop_->refuse = true;
  std::function<void(TObject*)> tick = [](TObject*) {};
  try {
    timer.SetOnTimer(TNotifyEvent::Of(&tick));
    ADD_FAILURE() << "no error";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message(), u"Not enough timers available");
  }
  loop_->refuse = false;
  timer.SetInterval(7);  // a later change starts it
  EXPECT_EQ(loop_->adds, 1);
}

}  // namespace
}  // namespace dataaccess
