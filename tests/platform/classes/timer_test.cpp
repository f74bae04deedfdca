/*
 * Checks when a TTimer registers a timer with the message loop and when it removes it. The
 * fixture's loop counts additions and removals in adds and kills and remembers the last interval,
 * so most rules are checked by counting rather than by timing. Handlers run only while a test
 * pumps the loop, through RunUntil, WaitAndProcess or ProcessMessages.
 */
#include "platform/classes/timer.h"

#include <gtest/gtest.h>

#include "platform/core/sysexcept.h"
#include "tests/support/counting_loop.h"

namespace platform {
namespace {

class TimerTest : public kvdtest::CountingLoopTest {
 protected:
  int ticks_ = 0;
  std::function<void(TObject*)> tick_ = [this](TObject*) { ++ticks_; };
  // Of takes an address, so the callable is a named member rather than a temporary.
  TNotifyEvent on_tick_ = TNotifyEvent::Of(&tick_);
};

TEST_F(TimerTest, RunsOnlyWithHandlerEnabledAndNonZeroInterval) {
  TTimer timer(nullptr);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_EQ(loop_->adds, 0) << "no handler, no timer";
  timer.SetOnTimer(on_tick_);
  EXPECT_EQ(loop_->adds, 1);
  EXPECT_EQ(loop_->last_interval, 1000u);

  timer.SetInterval(0);
  timer.SetInterval(0);
  timer.SetEnabled(false);
  // The interval is usable again, but Enabled is now false, so nothing starts until
  // SetEnabled(true) completes the three conditions.
  timer.SetInterval(5);
  EXPECT_EQ(loop_->adds, 1) << "stopped by Interval 0, then disabled";
  timer.SetEnabled(true);
  EXPECT_EQ(loop_->adds, 2);
  EXPECT_TRUE(RunUntil([&] { return ticks_ >= 3; }));
  timer.SetOnTimer(nullptr);
  const int seen = ticks_;
  // The interval is 5 ms, so a timer still running would fire well within these 50 ms.
  EXPECT_FALSE(loop_->WaitAndProcess(50)) << "an unassigned handler stops the timer";
  EXPECT_EQ(ticks_, seen);
}

TEST_F(TimerTest, WhatRestartsTheInterval) {
  TTimer timer(nullptr);
  timer.SetOnTimer(on_tick_);
  struct Case {
    std::function<void()> change;
    bool restarts;
    const char* why;
  } cases[] = {
      {[&] { timer.SetEnabled(true); }, false, "Enabled set to its value"},
      {[&] { timer.SetInterval(1000); }, false, "Interval set to its value"},
      {[&] { timer.SetOnTimer(on_tick_); }, true, "OnTimer assigned again"},
      {[&] { timer.SetInterval(500); }, true, "a new Interval"},
  };
  for (const auto& c : cases) {
    // A restart shows as one removal plus one addition. The cases share one timer and depend on
    // their order: 1000 is still the current interval in the second, and the last leaves 500.
    const int adds = loop_->adds, kills = loop_->kills;
    c.change();
    EXPECT_EQ(loop_->adds - adds, c.restarts ? 1 : 0) << c.why;
    EXPECT_EQ(loop_->kills - kills, c.restarts ? 1 : 0) << c.why;
  }
  EXPECT_EQ(loop_->last_interval, 500u);
}

// The report engine's start timer: disabled at creation, enabled from an
// event handler that then shows a modal window; the handler disables it.
TEST_F(TimerTest, StartTimerFiresInsideAModalLoop) {
  TTimer timer(nullptr);
  timer.SetInterval(50);
  timer.SetEnabled(false);
  int started = 0;
  std::function<void(TObject*)> start = [&](TObject* sender) {
    // A 50 ms timer left enabled would fire again during the 100 ms wait below and raise the count
    // to 2.
    static_cast<TTimer*>(sender)->SetEnabled(false);
    ++started;
  };
  timer.SetOnTimer(TNotifyEvent::Of(&start));
  bool shown = false;
  // Posting makes the handler run from ProcessMessages, so RunUntil inside it is a nested loop.
  loop_->Post([&] {
    timer.SetEnabled(true);
    shown = RunUntil([&] { return started > 0; });
  });
  loop_->ProcessMessages();
  EXPECT_TRUE(shown);
  EXPECT_EQ(started, 1);
  EXPECT_FALSE(loop_->WaitAndProcess(100));
  EXPECT_EQ(started, 1);
}

TEST_F(TimerTest, ErrorsInTheHandlerDoNotStopIt) {
  int errors = 0;
  SetApplicationExceptionHandler([&](const std::exception&) { ++errors; });
  std::function<void(TObject*)> fail = [&](TObject*) {
    ++ticks_;
    throw EConvertError(u"bad");
  };
  TTimer timer(nullptr);
  timer.SetInterval(2);
  timer.SetOnTimer(TNotifyEvent::Of(&fail));
  EXPECT_TRUE(RunUntil([&] { return ticks_ >= 3; }));
  // Reaching three ticks shows that the timer outlived its errors, and equal counts show that each
  // throw was reported once.
  EXPECT_EQ(errors, ticks_);
}

TEST_F(TimerTest, DestroyingStopsTheTimer) {
  {
    TTimer timer(nullptr);
    // With no handler yet, setting the interval registers nothing, so one timer is added and no
    // restart disturbs the kill count.
    timer.SetInterval(1);
    timer.SetOnTimer(on_tick_);
    EXPECT_EQ(loop_->kills, 0);
  }
  EXPECT_EQ(loop_->kills, 1);
  EXPECT_FALSE(loop_->WaitAndProcess(30));
  EXPECT_EQ(ticks_, 0);
}

}  // namespace
}  // namespace platform
