#include "platform/classes/main_loop.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/sysexcept.h"

namespace platform {

TMainLoop::TMainLoop() : main_thread_(std::this_thread::get_id()) {}

TMainLoop::~TMainLoop() = default;

namespace {

using Clock = std::chrono::steady_clock;

void RunGuarded(const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
    HandleCurrentException();
  }
}

// Posts in a queue, timers in a small map scanned for the earliest due time
// (a program has a handful of timers); the waiter sleeps on the condition
// variable until the next due time or a post.
class HeadlessMainLoop final : public TMainLoop {
 public:
  // Notifications are sent under the lock, so that the loop cannot be
  // destroyed between the change and the notification.
  void Post(std::function<void()> call) override {
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.push_back(std::move(call));
    cv_.notify_all();
  }

  bool ProcessMessages() override { return Dispatch(nullptr); }

  bool WaitAndProcess(int timeout_ms) override {
    PLATFORM_ASSERT(IsMainThread());
    Wait(timeout_ms < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout_ms));
    return Dispatch(nullptr);
  }

  // No windows, so no user input: only the posts are held back.
  bool WaitWithoutInput(int timeout_ms) override {
    PLATFORM_ASSERT(IsMainThread());
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    ++holding_posts_;
    struct Release {
      int& holding;
      ~Release() { --holding; }
    } release{holding_posts_};
    for (;;) {
      if (Terminated()) return false;
      if (Clock::now() >= deadline) return true;
      Wait(deadline);
      Dispatch(nullptr);
    }
  }

  void Run() override {
    PLATFORM_ASSERT(IsMainThread());
    while (!Terminated()) {
      Wait(Clock::time_point::max());
      Dispatch(nullptr);
    }
  }

  void Terminate() override {
    std::lock_guard<std::mutex> lock(mutex_);
    terminated_ = true;
    ++wakeups_;
    cv_.notify_all();
  }

  bool Terminated() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return terminated_;
  }

  bool RunModal(const std::function<bool()>& done) override {
    PLATFORM_ASSERT(IsMainThread());
    for (;;) {
      if (done()) return true;
      if (Terminated()) return false;
      Wait(Clock::time_point::max());
      Dispatch(&done);
    }
  }

  TTimerId AddTimer(uint32_t interval_ms, std::function<void()> callback, bool one_shot) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const TTimerId id = ++last_timer_id_;
    Timer& t = timers_[id];
    t.interval = std::chrono::milliseconds(std::max<uint32_t>(interval_ms, 1));
    t.due = Clock::now() + t.interval;
    t.callback = std::make_shared<std::function<void()>>(std::move(callback));
    t.one_shot = one_shot;
    cv_.notify_all();  // the waiter may have to wake earlier now
    return id;
  }

  void KillTimer(TTimerId id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_.erase(id);
  }

 private:
  struct Timer {
    Clock::duration interval{};
    Clock::time_point due{};
    std::shared_ptr<std::function<void()>> callback;  // kept alive while it runs
    bool one_shot = false;
    bool running = false;
  };

  // Earliest due time of a timer that may fire; max() when none. Locked.
  Clock::time_point NextDue() const {
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [id, t] : timers_)
      if (!t.running) next = std::min(next, t.due);
    return next;
  }

  // Sleeps until a post arrives, a timer is due, Terminate is called or the deadline passes.
  void Wait(Clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if ((!posts_.empty() && holding_posts_ == 0) || wakeups_ > 0) break;
      const Clock::time_point until = std::min(deadline, NextDue());
      if (Clock::now() >= until) break;
      if (until == Clock::time_point::max())
        cv_.wait(lock);
      else
        cv_.wait_until(lock, until);
    }
    wakeups_ = 0;
  }

  // Runs the posts waiting now, then the timers due now in due order. With
  // `stop`, returns as soon as it answers true; posts not run stay queued.
  bool Dispatch(const std::function<bool()>* stop) {
    PLATFORM_ASSERT(IsMainThread());
    bool ran = false;
    std::deque<std::function<void()>> batch;
    if (holding_posts_ == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      batch.swap(posts_);
    }
    while (!batch.empty()) {
      std::function<void()> call = std::move(batch.front());
      batch.pop_front();
      RunGuarded(call);
      ran = true;
      if (stop && (*stop)()) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) posts_.push_front(std::move(*it));
        return true;
      }
    }

    const Clock::time_point now = Clock::now();
    std::vector<std::pair<Clock::time_point, TTimerId>> due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [id, t] : timers_)
        if (!t.running && t.due <= now) due.emplace_back(t.due, id);
    }
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
      std::shared_ptr<std::function<void()>> callback;
      Clock::time_point started;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = timers_.find(id);
        // An earlier callback may have killed this timer or restarted it.
        if (it == timers_.end() || it->second.running || it->second.due > now) continue;
        callback = it->second.callback;
        started = Clock::now();
        if (it->second.one_shot)
          timers_.erase(it);
        else
          it->second.running = true;
      }
      RunGuarded(*callback);
      ran = true;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = timers_.find(id);
        if (it != timers_.end()) {
          it->second.running = false;
          it->second.due = started + it->second.interval;
        }
      }
      if (stop && (*stop)()) return true;
    }
    return ran;
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posts_;
  std::map<TTimerId, Timer> timers_;
  TTimerId last_timer_id_ = 0;
  int wakeups_ = 0;
  bool terminated_ = false;
  int holding_posts_ = 0;  // main thread only: inside WaitWithoutInput
};

std::mutex g_loop_mutex;

std::unique_ptr<TMainLoop>& Installed() {
  static std::unique_ptr<TMainLoop> loop = CreateHeadlessMainLoop();
  return loop;
}

// Creates the default loop during start-up, so that its main thread is the
// program's main thread whichever thread asks for it first.
[[maybe_unused]] const bool g_default_loop_created = (Installed(), true);

}  // namespace

std::unique_ptr<TMainLoop> CreateHeadlessMainLoop() { return std::make_unique<HeadlessMainLoop>(); }

TMainLoop& MainLoop() {
  std::lock_guard<std::mutex> lock(g_loop_mutex);
  return *Installed();
}

std::unique_ptr<TMainLoop> SetMainLoop(std::unique_ptr<TMainLoop> loop) {
  PLATFORM_ASSERT(loop != nullptr);
  std::lock_guard<std::mutex> lock(g_loop_mutex);
  std::swap(Installed(), loop);
  return loop;
}

}  // namespace platform
