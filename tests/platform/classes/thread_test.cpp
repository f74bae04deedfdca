/*
 * Exercises worker threads and synchronization objects with real threads. Small TThread subclasses
 * supply the bodies, and most are created suspended so that a test can set them up before Start.
 * Stopping is cooperative: Terminate makes Terminated() true, the body notices and returns, and
 * WaitFor then yields its return value. Events tell the test that a body is really running, and
 * their 5000 ms limits turn a missing signal into a failure instead of a hang.
 */
#include "platform/classes/thread.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/classes/main_loop.h"
#include "platform/classes/sync_objs.h"
#include "platform/core/sysexcept.h"

namespace platform {
namespace {

// Runs `body` as Execute.
class LambdaThread : public TThread {
 public:
  LambdaThread(bool suspended, std::function<void(LambdaThread&)> body)
      : TThread(suspended), body_(std::move(body)) {}
  ~LambdaThread() override {
    // The join has to happen here because body_ is destroyed right after this destructor body,
    // before the base destructor runs, and Execute may still be using it. A thread that was never
    // started has id 0 and is skipped, since WaitFor would throw EThread out of a destructor.
    Terminate();
    if (ThreadID() != 0 && !FreeOnTerminate()) WaitFor();
  }
  using TThread::Queue;
  using TThread::SetReturnValue;
  using TThread::Synchronize;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(LambdaThread&)> body_;
};

// A worker whose body uses no members of its own, so that the base
// destructor alone may stop it.
TSimpleEvent g_polling_started;
// Kept outside the thread object so that the test can still read it after the object is destroyed.
std::atomic<bool> g_polling_exited{false};
class PollingThread : public TThread {
 public:
  PollingThread() : TThread(true) {}

 protected:
  void Execute() override {
    g_polling_started.SetEvent();
    while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The last act of the body, so finding it true after destruction shows that the destructor
    // waited for the loop to end.
    g_polling_exited = true;
  }
};

// A worker that sleeps on an event and is woken by Terminate.
class EventThread : public TThread {
 public:
  explicit EventThread(TEvent& sleeping) : TThread(true), sleeping_(sleeping) {}
  // Stops the body while this class is still whole. By the time the base destructor ran, wake_
  // would be destroyed and a virtual call would no longer reach TerminatedSet below.
  ~EventThread() override {
    Terminate();
    WaitFor();
  }

 protected:
  void Execute() override {
    sleeping_.SetEvent();
    while (!Terminated()) wake_.WaitFor(INFINITE);
    SetReturnValue(7);
  }
  // The body sleeps without a time limit, so this signal is what lets it look at Terminated()
  // again. An auto-reset event holds the signal until a wait takes it, so a Terminate that lands
  // between the loop's check and its wait is not lost.
  void TerminatedSet() override { wake_.SetEvent(); }

 private:
  TEvent wake_{false, false};
  TEvent& sleeping_;
};

TEST(Thread, TerminateAndWaitForReturnValue) {
  TSimpleEvent running;
  LambdaThread t(true, [&](LambdaThread& self) {
    running.SetEvent();
    while (!self.Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    self.SetReturnValue(42);
  });
  EXPECT_EQ(t.ThreadID(), 0u);
  t.Start();
  EXPECT_NE(t.ThreadID(), 0u);
  EXPECT_THROW(t.Start(), EThread);
  // Waiting until the body runs means that Terminate ends a loop in progress, and 42 can only come
  // from the line after that loop.
  ASSERT_EQ(running.WaitFor(5000), wrSignaled);
  t.Terminate();
  EXPECT_EQ(t.WaitFor(), 42);
  EXPECT_TRUE(t.Finished());
  EXPECT_EQ(t.FatalException(), nullptr);
  EXPECT_EQ(t.WaitFor(), 42) << "waiting again is harmless";
}

TEST(Thread, NeverStartedThreadCannotBeWaitedFor) {
  LambdaThread t(true, [](LambdaThread&) {});
  EXPECT_THROW(t.WaitFor(), EThread);
}

TEST(Thread, CreateThreadStartsUnlessSuspended) {
  std::atomic<bool> ran{false};
  std::unique_ptr<LambdaThread> running(CreateThread<LambdaThread>(false, [&](LambdaThread&) { ran = true; }));
  running->WaitFor();
  EXPECT_TRUE(ran);
  std::unique_ptr<LambdaThread> suspended(CreateThread<LambdaThread>(true, [](LambdaThread&) {}));
  EXPECT_EQ(suspended->ThreadID(), 0u);
  suspended->Resume();
  EXPECT_NE(suspended->ThreadID(), 0u);
}

TEST(Thread, ExceptionsLeavingExecuteAreCaptured) {
  // An exception of the platform's own hierarchy keeps its class and message, a std::exception
  // becomes Exception with its what() text, and a thrown int, which carries no text, gets a fixed
  // message.
  struct Case {
    std::function<void()> raise;
    const char* class_name;
    String message;
  } cases[] = {
      {[] { throw EConvertError(u"'x' is not a valid integer value"); }, "EConvertError",
       u"'x' is not a valid integer value"},
      {[] { throw std::runtime_error("plain"); }, "Exception", u"plain"},
      {[] { throw 7; }, "Exception", u"Unknown exception"},
  };
  for (const auto& c : cases) {
    LambdaThread t(true, [&](LambdaThread&) { c.raise(); });
    t.Start();
    // WaitFor returns normally even though the body threw; the error is found through
    // FatalException, which is read while t is still alive.
    t.WaitFor();
    ASSERT_NE(t.FatalException(), nullptr) << c.class_name;
    EXPECT_STREQ(t.FatalException()->ClassName(), c.class_name);
    EXPECT_EQ(t.FatalException()->Message(), c.message);
  }
}

TEST(Thread, DestructorTerminatesAndJoins) {
  {
    PollingThread t;
    t.Start();
    // Without this wait the destructor could run before the loop had begun, and the test would not
    // show a running body being stopped.
    ASSERT_EQ(g_polling_started.WaitFor(5000), wrSignaled);
  }
  EXPECT_TRUE(g_polling_exited) << "the destructor returned before the body ended";
}

TEST(Thread, TerminatedSetWakesASleepingBody) {
  TSimpleEvent sleeping;
  EventThread t(sleeping);
  t.Start();
  ASSERT_EQ(sleeping.WaitFor(5000), wrSignaled);
  t.Terminate();
  EXPECT_EQ(t.WaitFor(), 7);
}

TEST(Thread, SynchronizeRunsOnTheMainThreadWhileItWaits) {
  std::thread::id ran_on;
  String error;
  LambdaThread t(true, [&](LambdaThread& self) {
    // Synchronize blocks the worker until the main thread has run the call. The main thread is
    // inside WaitFor at that moment, so a plain join there would leave both threads waiting for
    // each other.
    self.Synchronize([&] { ran_on = std::this_thread::get_id(); });
    try {
      self.Synchronize([] { throw EListError(u"List index out of bounds (5)"); });
    } catch (const EListError& e) {
      error = e.Message();  // raised again in the calling thread
    }
  });
  t.Start();
  t.WaitFor();  // drains the synchronize queue meanwhile
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(error, u"List index out of bounds (5)");
  // The body caught the error itself, so nothing left Execute.
  EXPECT_EQ(t.FatalException(), nullptr);
}

TEST(Thread, QueueAndOnTerminateRunThroughTheMainLoop) {
  std::vector<String> order;
  std::thread::id terminate_on;
  TSimpleEvent freed;
  // Owned by the thread's body, so it goes when the object is deleted.
  struct Freed {
    explicit Freed(TEvent& e) : event(e) {}
    ~Freed() { event.SetEvent(); }
    TEvent& event;
  };
  // Allocated with new because FreeOnTerminate deletes it, so t is not used after Start. The guard
  // is a shared_ptr because std::function needs copyable captures; `freed` is set when the last
  // copy of the closure goes.
  auto* t = new LambdaThread(true, [&, guard = std::make_shared<Freed>(freed)](LambdaThread& self) {
    self.Queue([&] { order.push_back(u"queued"); });
  });
  t->SetFreeOnTerminate(true);
  TObject* sender = nullptr;
  auto on_terminate = [&](TObject* s) {
    order.push_back(u"terminated");
    terminate_on = std::this_thread::get_id();
    sender = s;
  };
  t->SetOnTerminate(TNotifyEvent::Of(&on_terminate));
  TObject* const expected_sender = t;
  t->Start();
  bool timed_out = false;
  // Ends the modal loop after 5000 ms if the two notifications never arrive.
  MainLoop().AddTimer(5000, [&] { timed_out = true; }, true);
  EXPECT_TRUE(MainLoop().RunModal([&] { return order.size() == 2 || timed_out; }));
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(order, (std::vector<String>{u"queued", u"terminated"}));
  EXPECT_EQ(terminate_on, std::this_thread::get_id());
  EXPECT_EQ(sender, expected_sender);
  // The deletion may still be under way when OnTerminate has run, so it is waited for rather than
  // checked at once.
  EXPECT_EQ(freed.WaitFor(5000), wrSignaled) << "FreeOnTerminate deletes the object";
}

TEST(SyncObjs, AutoAndManualResetEvents) {
  // The first argument selects manual reset and the second the initial state, so this event starts
  // signalled and the first wait uses that signal up.
  TEvent automatic(false, true);
  EXPECT_EQ(automatic.WaitFor(0), wrSignaled);
  EXPECT_EQ(automatic.WaitFor(0), wrTimeout) << "an auto-reset event resets on release";
  automatic.SetEvent();
  automatic.ResetEvent();
  EXPECT_EQ(automatic.WaitFor(10), wrTimeout);

  TSimpleEvent manual;
  EXPECT_EQ(manual.WaitFor(10), wrTimeout);
  manual.SetEvent();
  EXPECT_EQ(manual.WaitFor(0), wrSignaled);
  EXPECT_EQ(manual.WaitFor(0), wrSignaled) << "a manual-reset event stays signalled";
  manual.ResetEvent();
  EXPECT_EQ(manual.WaitFor(0), wrTimeout);
}

TEST(SyncObjs, ManualEventReleasesEveryWaiterAndAutoEventOne) {
  TEvent manual(true, false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (manual.WaitFor(INFINITE) == wrSignaled) ++released;
    });
  // Some waiters may not have reached WaitFor yet. The event stays signalled, so late ones pass as
  // well and the count still reaches 3.
  manual.SetEvent();
  for (auto& w : waiters) w.join();
  EXPECT_EQ(released, 3);

  TEvent automatic(false, false);
  TWaitResult result = wrError;
  std::thread waiter([&] { result = automatic.WaitFor(INFINITE); });
  automatic.SetEvent();
  waiter.join();
  EXPECT_EQ(result, wrSignaled);
  EXPECT_EQ(automatic.WaitFor(0), wrTimeout) << "the waiter consumed the signal";
}

TEST(SyncObjs, CriticalSectionIsReentrantAndExclusive) {
  TCriticalSection cs;
  cs.Enter();
  // A second entry by the owning thread succeeds and needs its own Leave, hence the two below
  // before another thread can get in.
  EXPECT_TRUE(cs.TryEnter());
  bool other = true;
  std::thread([&] { other = cs.TryEnter(); }).join();
  EXPECT_FALSE(other);
  cs.Leave();
  cs.Leave();
  std::thread([&] {
    other = cs.TryEnter();
    if (other) cs.Leave();
  }).join();
  EXPECT_TRUE(other);
}

TEST(SyncObjs, InterlockedOperations) {
  int32_t v = 5;
  EXPECT_EQ(InterlockedIncrement(v), 6);
  EXPECT_EQ(InterlockedDecrement(v), 5);
  EXPECT_EQ(InterlockedExchange(v, 9), 5);
  EXPECT_EQ(v, 9);
  // The arguments are target, new value, comparand, and the result is the value before the call.
  // Here 9 is not 8, so 1 is not stored; with comparand 9 it is.
  EXPECT_EQ(InterlockedCompareExchange(v, 1, 8), 9) << "no match: unchanged";
  EXPECT_EQ(v, 9);
  EXPECT_EQ(InterlockedCompareExchange(v, 1, 9), 9);
  EXPECT_EQ(v, 1);
  int32_t top = INT32_MAX;
  EXPECT_EQ(InterlockedIncrement(top), INT32_MIN) << "wraps around";

  int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      // Four threads add 10000 each, so one lost update would leave the total below 40000.
      for (int j = 0; j < 10000; ++j) InterlockedIncrement(counter);
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
}  // namespace platform
