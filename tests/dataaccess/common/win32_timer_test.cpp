// The data-access timer over the main loop: when it runs, what restarts it,
// a failing handler, and a loop that refuses timers.
#include "dataaccess/common/win32_timer.h"

#include <gtest/gtest.h>

#include "platform/core/sysexcept.h"
#include "tests/support/counting_loop.h"

namespace dataaccess {
namespace {

using namespace platform;

// The inherited loop_ counts timer registrations in adds and keeps the last interval, so a restart
// shows up without waiting for a tick.
class Win32TimerTest : public kvdtest::CountingLoopTest {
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
  // Interval 0 registers nothing, so adds goes from 1 to 2 only with the change to 5.
  timer.SetInterval(0);
  timer.SetInterval(5);
  EXPECT_EQ(loop_->adds, 2);
  EXPECT_TRUE(RunUntil([&] { return ticks >= 2; }));
  timer.SetEnabled(false);
  const int seen = ticks;
  // A wait of 30 spans six intervals of 5, so a timer still registered would raise ticks.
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
  // The handler raises ticks before it throws, so the third tick may be counted before its report;
  // the first two reports must have arrived.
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
  // The handler set before the error is still in place, so a new interval is enough. adds ends at
  // 1: the refused attempt was not counted.
  timer.SetInterval(7);  // a later change starts it
  EXPECT_EQ(loop_->adds, 1);
}

}  // namespace
}  // namespace dataaccess
