// The class library's thread object: a virtual Execute run on its own
// operating-system thread, a terminate flag the body polls, a real join,
// and Synchronize/Queue to run code on the main thread. Calls handed to the
// main thread wait in a queue that the main loop drains (it is woken by a
// post) and that WaitFor drains while the main thread waits, so a thread
// that synchronizes while the main thread waits for it cannot deadlock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "platform/classes/event.h"
#include "platform/classes/object.h"
#include "platform/core/exception.h"

namespace platform {

class TThread : public TObject {
  PLATFORM_CLASS(TThread, TObject)

 public:
  using TThreadMethod = std::function<void()>;

  // A C++ base constructor cannot start a thread that runs the derived
  // Execute, so a thread is started by AfterConstruction (for one created
  // not suspended; CreateThread<T> calls it) or by Start.
  explicit TThread(bool create_suspended);
  // Terminates and joins a running thread; never frees a running one. A
  // derived class whose Execute uses its own members must stop the thread
  // in its own destructor (Terminate(); WaitFor();), since those members are
  // gone by the time this runs.
  ~TThread() override;

  // Starts the thread unless it was created suspended.
  virtual void AfterConstruction();
  // Raises EThread "Cannot call Start on a running or finished thread" when
  // the thread was started before.
  void Start();
  // Starts a thread that was never started; otherwise nothing.
  void Resume();

  // Sets the terminate flag, then calls TerminatedSet.
  void Terminate();
  // Waits until Execute and OnTerminate are done and joins the thread;
  // answers ReturnValue. On the main thread, Synchronize and Queue calls of
  // other threads run meanwhile. Raises EThread for a thread never started
  // or when called from the thread itself.
  int WaitFor();

  [[nodiscard]] bool Terminated() const { return terminated_.load(); }
  [[nodiscard]] bool Finished() const { return finished_.load(); }
  // The kernel's thread id; 0 before Start.
  [[nodiscard]] uint32_t ThreadID() const { return thread_id_.load(); }
  [[nodiscard]] bool FreeOnTerminate() const { return free_on_terminate_.load(); }
  // When set, the object deletes itself on its own thread after OnTerminate;
  // nobody may touch it after it was started.
  void SetFreeOnTerminate(bool value) { free_on_terminate_ = value; }
  // Runs on the main thread (through Synchronize) after Execute, with the
  // thread as sender.
  [[nodiscard]] const TNotifyEvent& OnTerminate() const { return on_terminate_; }
  void SetOnTerminate(const TNotifyEvent& handler) { on_terminate_ = handler; }
  // The exception that left Execute, kept here instead of ending the
  // process; null when Execute returned normally.
  [[nodiscard]] const Exception* FatalException() const { return fatal_exception_.get(); }
  [[nodiscard]] int ReturnValue() const { return return_value_; }

  // Runs `method` on the main thread and waits for it; an exception it
  // raises is raised again in the calling thread. On the main thread the
  // method runs at once.
  static void Synchronize(TThread* thread, const TThreadMethod& method);
  // Hands `method` to the main thread without waiting; an exception it
  // raises goes to HandleException. On the main thread it runs at once.
  // Calls queued for a thread object that is destroyed before they ran are
  // dropped.
  static void Queue(TThread* thread, TThreadMethod method);
  // Main thread: runs the Synchronize and Queue calls waiting now. True when
  // one ran. Other threads: nothing, false.
  static bool CheckSynchronize();

 protected:
  virtual void Execute() = 0;
  // Called by Terminate after the flag is set (e.g. to signal an event the
  // body waits on). Runs on the terminating thread.
  virtual void TerminatedSet() {}
  // Calls OnTerminate through Synchronize when one is assigned.
  virtual void DoTerminate();
  void SetReturnValue(int value) { return_value_ = value; }
  void Synchronize(const TThreadMethod& method) { Synchronize(this, method); }
  void Queue(TThreadMethod method) { Queue(this, std::move(method)); }

 private:
  void ThreadProc();
  void Join();

  bool create_suspended_;
  bool started_ = false;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> free_on_terminate_{false};
  std::atomic<uint32_t> thread_id_{0};
  int return_value_ = 0;
  TNotifyEvent on_terminate_;
  std::unique_ptr<Exception> fatal_exception_;
};

// Creates a thread object and, unless it was created suspended, starts it,
// as the class library does once the constructors have run.
template <class T, class... Args>
T* CreateThread(Args&&... args) {
  std::unique_ptr<T> thread(new T(std::forward<Args>(args)...));
  thread->AfterConstruction();
  return thread.release();
}

}  // namespace platform
