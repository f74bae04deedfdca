#include "platform/classes/main_loop.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/sysexcept.h"

namespace platform {
namespace {

// Each test runs on a fresh headless loop.
class MainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetMainLoop(CreateHeadlessMainLoop()); }
  void TearDown() override {
    SetMainLoop(std::move(previous_));
    SetApplicationExceptionHandler(nullptr);
  }
  TMainLoop& loop() { return MainLoop(); }

  // Ends a modal loop after `ms` at the latest, so that a fault fails the
  // test instead of hanging it.
  void Guard(uint32_t ms = 5000) {
    loop().AddTimer(ms, [this] { timed_out_ = true; }, true);
  }
  bool timed_out_ = false;

 private:
  std::unique_ptr<TMainLoop> previous_;
};

TEST_F(MainLoopTest, CallPostedFromAnotherThreadRunsOnTheMainThread) {
  std::thread::id ran_on;
  bool done = false;
  std::thread worker([&] { loop().Post([&] { ran_on = std::this_thread::get_id(); done = true; }); });
  Guard();
  EXPECT_TRUE(loop().RunModal([&] { return done || timed_out_; }));
  worker.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(loop().IsMainThread());
  bool other_is_main = true;
  std::thread([&] { other_is_main = loop().IsMainThread(); }).join();
  EXPECT_FALSE(other_is_main);
}

TEST_F(MainLoopTest, ProcessMessagesRunsWhatWaitsInOrderWithoutBlocking) {
  EXPECT_FALSE(loop().ProcessMessages());
  std::vector<int> order;
  for (int i = 1; i <= 3; ++i) loop().Post([&order, i, this] {
      order.push_back(i);
      if (i == 1) loop().Post([&order] { order.push_back(99); });  // waits for the next round
    });
  EXPECT_TRUE(loop().ProcessMessages());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(loop().ProcessMessages());
  EXPECT_EQ(order.back(), 99);
}

TEST_F(MainLoopTest, WaitAndProcessSleepsUntilAPostArrives) {
  timespec cpu0{}, cpu1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
  EXPECT_FALSE(loop().WaitAndProcess(300));
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
  const double cpu_ms = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
  EXPECT_LT(cpu_ms, 150.0) << "the wait must sleep, not spin";

  bool ran = false;
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop().Post([&] { ran = true; });
  });
  EXPECT_TRUE(loop().WaitAndProcess(10000));
  worker.join();
  EXPECT_TRUE(ran);
}

// The report engine's start timer is a one-shot started while the preview's
// modal loop runs inside an event handler.
TEST_F(MainLoopTest, TimersFireInsideANestedModalLoop) {
  int ticks = 0, shots = 0;
  bool modal_result = false;
  loop().Post([&] {
    const TTimerId interval = loop().AddTimer(5, [&] { ++ticks; }, false);
    loop().AddTimer(50, [&] { ++shots; }, true);
    Guard();
    modal_result = loop().RunModal([&] { return (ticks >= 3 && shots >= 1) || timed_out_; });
    loop().KillTimer(interval);
  });
  EXPECT_TRUE(loop().ProcessMessages());
  EXPECT_TRUE(modal_result);
  EXPECT_FALSE(timed_out_);
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(shots, 1);
  // The one-shot is gone: nothing fires any more.
  EXPECT_FALSE(loop().WaitAndProcess(100));
  EXPECT_EQ(shots, 1);
}

// A wait that runs timers for its time, holds posted calls back until
// after it, and ends early when the application ends.
TEST_F(MainLoopTest, WaitWithoutInputRunsTimersForItsTime) {
  int ticks = 0;
  std::vector<int> posts;
  loop().Post([&] { posts.push_back(1); });
  const TTimerId interval = loop().AddTimer(10, [&] {
    if (++ticks == 1) loop().Post([&] { posts.push_back(2); });
  }, false);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop().WaitWithoutInput(300));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  loop().KillTimer(interval);
  // The wait keeps at least its time (however slow the machine) and the
  // timer fires during it.
  EXPECT_GE(seconds, 0.29);
  EXPECT_GE(ticks, 1);
  EXPECT_TRUE(posts.empty());
  loop().ProcessMessages();
  EXPECT_EQ(posts, (std::vector<int>{1, 2}));

  // A wait of an hour that returns at all ended with the application.
  loop().AddTimer(50, [this] { loop().Terminate(); }, true);
  EXPECT_FALSE(loop().WaitWithoutInput(3600 * 1000));
}

TEST_F(MainLoopTest, KilledTimersDoNotFire) {
  int ticks = 0, killed_shot = 0;
  bool end = false;
  TTimerId self = 0;
  self = loop().AddTimer(2, [&] {
    if (++ticks == 2) loop().KillTimer(self);
  }, false);
  const TTimerId shot = loop().AddTimer(1, [&] { ++killed_shot; }, true);
  loop().KillTimer(shot);
  loop().KillTimer(12345);  // unknown id: ignored
  loop().AddTimer(100, [&] { end = true; }, true);
  Guard();
  EXPECT_TRUE(loop().RunModal([&] { return end || timed_out_; }));
  EXPECT_FALSE(timed_out_);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(killed_shot, 0);
}

TEST_F(MainLoopTest, TimerCallbackIsNotReenteredAndErrorsGoToTheHandler) {
  std::vector<String> errors;
  SetApplicationExceptionHandler([&](const std::exception& e) {
    errors.push_back(static_cast<const Exception&>(e).Message());
  });
  int entries = 0, depth = 0, max_depth = 0, failing = 0;
  bool inner_done = false;
  loop().AddTimer(2, [&] {
    ++entries;
    max_depth = std::max(max_depth, ++depth);
    if (entries == 1) {
      loop().AddTimer(60, [&] { inner_done = true; }, true);
      loop().RunModal([&] { return inner_done || timed_out_; });
    }
    --depth;
  }, false);
  loop().AddTimer(3, [&] {
    if (++failing <= 3) throw EConvertError(u"tick " + S(std::to_string(failing)));
  }, false);
  Guard();
  EXPECT_TRUE(loop().RunModal([&] { return (entries >= 3 && failing >= 4) || timed_out_; }));
  EXPECT_FALSE(timed_out_);
  EXPECT_EQ(max_depth, 1) << "an interval timer never runs inside itself";
  EXPECT_EQ(errors, (std::vector<String>{u"tick 1", u"tick 2", u"tick 3"})) << "the timer keeps running after errors";
}

TEST_F(MainLoopTest, TerminateEndsRunAndModalLoops) {
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop().Terminate();
  });
  loop().Run();
  worker.join();
  EXPECT_TRUE(loop().Terminated());
  EXPECT_FALSE(loop().RunModal([] { return false; })) << "a modal loop does not outlive the application";
}

}  // namespace
}  // namespace platform
