// The main-thread loop: the one place where calls posted from other threads,
// interval and one-shot timers and the application's message loop meet.
// The rest of the system sees only this interface; a headless loop (a
// condition variable and a timer heap on the steady clock) is installed by
// default, and the windowing layer installs its own at start-up.
//
// Everything a loop runs, it runs on the main thread. An exception leaving a
// posted call or a timer callback goes to HandleException and the loop goes
// on. Timers fire inside nested modal loops as in the outer loop; an
// interval timer whose callback is still running (because it entered a
// nested loop) is not fired again until it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

using TTimerId = uint64_t;  // 0 is never a valid id

class TMainLoop {
 public:
  TMainLoop();
  virtual ~TMainLoop();
  TMainLoop(const TMainLoop&) = delete;
  TMainLoop& operator=(const TMainLoop&) = delete;

  // Queues a call to run later on the main thread; callable from any thread.
  virtual void Post(std::function<void()> call) = 0;

  // Main thread only. Runs the posted calls and due timers that are waiting
  // now, without blocking; calls posted meanwhile wait for the next round.
  // True when something ran.
  virtual bool ProcessMessages() = 0;
  // Main thread only. Waits until a posted call or a timer is due, or
  // `timeout_ms` passes (negative: no limit), then runs what is due as
  // ProcessMessages does. True when something ran.
  virtual bool WaitAndProcess(int timeout_ms) = 0;

  // Main thread only. Spends `timeout_ms` running timers and keeping the
  // windows painted, while the user's input (keys, mouse, requests to close
  // a window) and the posted calls wait for the loop that runs afterwards:
  // nothing that would start new work on the waiting caller's objects runs
  // inside the wait. False when the application is terminated before the
  // time is up.
  virtual bool WaitWithoutInput(int timeout_ms) = 0;
  // The application loop: runs until Terminate. Main thread only.
  virtual void Run() = 0;
  // Requests the end of Run and of every modal loop; callable from any thread.
  virtual void Terminate() = 0;
  [[nodiscard]] virtual bool Terminated() const = 0;

  // A nested loop that processes posts and timers until `done` answers true
  // (checked before waiting and after each call run) or the application is
  // terminated. True when `done` ended it. Main thread only.
  virtual bool RunModal(const std::function<bool()>& done) = 0;

  // Starts a timer that calls `callback` on the main thread every
  // `interval_ms` (one_shot: once, then it is gone). Callable from any thread.
  virtual TTimerId AddTimer(uint32_t interval_ms, std::function<void()> callback, bool one_shot) = 0;
  // Stops a timer; unknown or spent ids are ignored. A timer killed from
  // inside a callback does not fire again.
  virtual void KillTimer(TTimerId id) = 0;

  // Whether the caller runs on the thread that created this loop.
  [[nodiscard]] bool IsMainThread() const { return std::this_thread::get_id() == main_thread_; }

 private:
  std::thread::id main_thread_;
};

// The installed loop. A headless loop is created for the main thread when
// the program starts.
[[nodiscard]] TMainLoop& MainLoop();
// Installs a loop (the windowing layer does so at start-up; tests install a
// fresh headless loop) and hands back the previous one.
std::unique_ptr<TMainLoop> SetMainLoop(std::unique_ptr<TMainLoop> loop);
// A new headless loop whose main thread is the calling thread.
[[nodiscard]] std::unique_ptr<TMainLoop> CreateHeadlessMainLoop();

}  // namespace platform
