// The main loop over the toolkit's event loop: posted calls are queued
// events of a dispatcher object living on the main thread, timers are
// toolkit timers made and stopped on the main thread, and modal loops
// process the toolkit's events until they are done.
#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <map>
#include <set>
#include <vector>

#include "platform/classes/main_loop.h"
#include "platform/core/sysexcept.h"
#include "platform/ui/ui_internal.h"

namespace platform {

namespace {

class QtMainLoop final : public TMainLoop {
 public:
  QtMainLoop() : dispatcher_(new QObject) {}
  ~QtMainLoop() override {
    for (auto& [id, timer] : timers_) delete timer.timer;
    delete dispatcher_;
  }

  void Post(std::function<void()> call) override {
    QMetaObject::invokeMethod(
        dispatcher_,
        [this, call = std::move(call)]() mutable {
          if (holding_posts_ > 0) {
            held_.push_back(std::move(call));
            return;
          }
          ++ran_;
          RunGuarded(call);
        },
        Qt::QueuedConnection);
  }

  bool ProcessMessages() override {
    const uint64_t before = ran_;
    Pump(QEventLoop::AllEvents);
    return ran_ != before;
  }

  bool WaitAndProcess(int timeout_ms) override {
    const uint64_t before = ran_;
    QTimer wake;
    if (timeout_ms >= 0) {
      wake.setSingleShot(true);
      wake.start(timeout_ms);
    }
    Pump(QEventLoop::WaitForMoreEvents);
    return ran_ != before;
  }

  // Posted calls that arrive meanwhile are kept and posted again, in their
  // order, when the outermost wait ends.
  bool WaitWithoutInput(int timeout_ms) override {
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the wait 5% early
    wake.start(std::max(timeout_ms, 0));
    ++holding_posts_;
    struct Release {
      QtMainLoop* loop;
      ~Release() {
        if (--loop->holding_posts_ > 0) return;
        std::vector<std::function<void()>> held;
        held.swap(loop->held_);
        for (auto& call : held) loop->Post(std::move(call));
      }
    } release{this};
    for (;;) {
      if (Terminated()) return false;
      if (!wake.isActive()) return true;
      Pump(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    }
  }

  void Run() override {
    while (!Terminated()) Pump(QEventLoop::WaitForMoreEvents);
  }

  void Terminate() override {
    terminated_ = true;
    Post([] {});  // wakes the waiting loop
  }

  bool Terminated() const override { return terminated_; }

  bool RunModal(const std::function<bool()>& done) override {
    for (;;) {
      if (done()) return true;
      if (Terminated()) return false;
      Pump(QEventLoop::WaitForMoreEvents);
    }
  }

  TTimerId AddTimer(uint32_t interval_ms, std::function<void()> callback, bool one_shot) override {
    const TTimerId id = ++last_timer_id_;
    auto start = [this, id, interval_ms, callback = std::move(callback), one_shot]() mutable {
      if (killed_before_start_.erase(id) != 0) return;
      auto* timer = new QTimer(dispatcher_);
      timer->setSingleShot(one_shot);
      timer->setInterval(static_cast<int>(std::max<uint32_t>(interval_ms, 1)));
      timers_[id] = Timer{timer, std::make_shared<std::function<void()>>(std::move(callback)), false};
      QObject::connect(timer, &QTimer::timeout, dispatcher_, [this, id] { Fire(id); });
      timer->start();
    };
    if (IsMainThread())
      start();
    else
      QMetaObject::invokeMethod(dispatcher_, std::move(start), Qt::QueuedConnection);
    return id;
  }

  void KillTimer(TTimerId id) override {
    auto kill = [this, id] {
      auto it = timers_.find(id);
      if (it == timers_.end()) {
        killed_before_start_.insert(id);  // its start may still be queued
        return;
      }
      it->second.timer->stop();
      it->second.timer->deleteLater();
      timers_.erase(it);
    };
    if (IsMainThread())
      kill();
    else
      QMetaObject::invokeMethod(dispatcher_, std::move(kill), Qt::QueuedConnection);
  }

 private:
  struct Timer {
    QTimer* timer = nullptr;
    std::shared_ptr<std::function<void()>> callback;  // kept alive while it runs
    bool running = false;
  };

  // One round of the toolkit's events; objects freed later (spent
  // timers, released windows) go too, as no event loop of the toolkit's own
  // runs here to free them.
  static void Pump(QEventLoop::ProcessEventsFlags flags) {
    QCoreApplication::processEvents(flags);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  static void RunGuarded(const std::function<void()>& call) {
    try {
      call();
    } catch (...) {
      HandleCurrentException();
    }
  }

  // An interval timer whose callback is still running (in a nested loop)
  // is skipped; a one-shot timer is gone before its callback runs.
  void Fire(TTimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end() || it->second.running) return;
    std::shared_ptr<std::function<void()>> callback = it->second.callback;
    if (it->second.timer->isSingleShot()) {
      it->second.timer->deleteLater();
      timers_.erase(it);
    } else {
      it->second.running = true;
    }
    ++ran_;
    RunGuarded(*callback);
    auto again = timers_.find(id);
    if (again != timers_.end()) again->second.running = false;
  }

  QObject* dispatcher_;
  std::map<TTimerId, Timer> timers_;          // main thread only
  std::set<TTimerId> killed_before_start_;  // main thread only
  std::atomic<TTimerId> last_timer_id_{0};
  std::atomic<uint64_t> ran_{0};
  // Main thread only: the depth of WaitWithoutInput and the calls it holds.
  int holding_posts_ = 0;
  std::vector<std::function<void()>> held_;
  std::atomic<bool> terminated_{false};
};

}  // namespace

std::unique_ptr<TMainLoop> CreateQtMainLoop() { return std::make_unique<QtMainLoop>(); }

}  // namespace platform
