#include "platform/classes/thread.h"

#include <future>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include "platform/classes/class_describer.h"
#include "platform/classes/main_loop.h"
#include "platform/classes/system_services.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

struct SyncRequest {
  TThread* thread = nullptr;
  TThread::TThreadMethod method;
  bool wait = false;  // Synchronize: the caller waits for done
  bool done = false;
  std::exception_ptr error;
};

// One lock and condition variable for the main-thread queue, for thread
// start-up and for the finished flags: waiters on the main thread must wake
// for either. Never destroyed, since threads freed on termination may still
// be leaving while the program exits.
struct SyncState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::shared_ptr<SyncRequest>> queue;
};
SyncState& State() {
  static SyncState* state = new SyncState;
  return *state;
}

void Enqueue(std::shared_ptr<SyncRequest> request) {
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().queue.push_back(std::move(request));
  }
  State().cv.notify_all();
  MainLoop().Post([] { TThread::CheckSynchronize(); });
}

}  // namespace

PLATFORM_CLASS_INFO(TThread) {}

TThread::TThread(bool create_suspended) : create_suspended_(create_suspended) {}

TThread::~TThread() {
  if (started_) {
    if (std::this_thread::get_id() == thread_.get_id()) {
      thread_.detach();  // freed on its own thread (FreeOnTerminate)
    } else {
      Terminate();
      WaitFor();
    }
  }
  // Queued calls of this thread that have not run yet would outlive it.
  std::lock_guard<std::mutex> lock(State().mutex);
  std::erase_if(State().queue, [this](const auto& r) { return r->thread == this && !r->wait; });
}

void TThread::AfterConstruction() {
  if (!create_suspended_) Start();
}

void TThread::Start() {
  if (started_) throw EThread(u"Cannot call Start on a running or finished thread");
  started_ = true;
  // The new thread holds back until this call stops touching the object: a
  // thread that frees itself on termination could otherwise be gone while
  // Start still reads its fields.
  std::promise<void> go;
  std::shared_future<void> may_run = go.get_future().share();
  thread_ = std::thread([this, may_run] {
    {
      std::lock_guard<std::mutex> lock(State().mutex);
      thread_id_ = GetCurrentThreadId();
    }
    State().cv.notify_all();
    may_run.wait();
    ThreadProc();
  });
  {
    std::unique_lock<std::mutex> lock(State().mutex);
    State().cv.wait(lock, [this] { return thread_id_.load() != 0; });
  }
  go.set_value();
}

void TThread::Resume() {
  if (!started_) Start();
}

void TThread::Terminate() {
  terminated_ = true;
  TerminatedSet();
}

void TThread::ThreadProc() {
  try {
    if (!Terminated()) Execute();
  } catch (const Exception& e) {
    fatal_exception_ = e.Clone();
  } catch (const std::exception& e) {
    fatal_exception_ = std::make_unique<Exception>(e.what());
  } catch (...) {
    fatal_exception_ = std::make_unique<Exception>(u"Unknown exception");
  }
  try {
    DoTerminate();
  } catch (...) {
    HandleCurrentException();
  }
  // Once finished is visible the object may be freed by a waiter: read what
  // is needed first and touch nothing afterwards.
  const bool free_self = FreeOnTerminate();
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    finished_ = true;
  }
  State().cv.notify_all();
  if (free_self) delete this;
}

void TThread::DoTerminate() {
  if (on_terminate_) Synchronize([this] { on_terminate_(this); });
}

int TThread::WaitFor() {
  if (!started_) throw EThread(u"Cannot wait for a thread that was never started");
  if (std::this_thread::get_id() == thread_.get_id()) throw EThread(u"A thread cannot wait for itself");
  const bool on_main = MainLoop().IsMainThread();
  std::unique_lock<std::mutex> lock(State().mutex);
  while (!finished_) {
    if (on_main && !State().queue.empty()) {
      lock.unlock();
      CheckSynchronize();
      lock.lock();
      continue;
    }
    State().cv.wait(lock);
  }
  lock.unlock();
  Join();
  return return_value_;
}

void TThread::Join() {
  static std::mutex join_mutex;  // two threads may wait for the same thread
  std::lock_guard<std::mutex> lock(join_mutex);
  if (thread_.joinable()) thread_.join();
}

void TThread::Synchronize(TThread* thread, const TThreadMethod& method) {
  if (MainLoop().IsMainThread()) {
    method();
    return;
  }
  auto request = std::make_shared<SyncRequest>();
  request->thread = thread;
  request->method = method;
  request->wait = true;
  Enqueue(request);
  std::unique_lock<std::mutex> lock(State().mutex);
  State().cv.wait(lock, [&] { return request->done; });
  if (request->error) std::rethrow_exception(request->error);
}

void TThread::Queue(TThread* thread, TThreadMethod method) {
  if (MainLoop().IsMainThread()) {
    method();
    return;
  }
  auto request = std::make_shared<SyncRequest>();
  request->thread = thread;
  request->method = std::move(method);
  Enqueue(std::move(request));
}

bool TThread::CheckSynchronize() {
  if (!MainLoop().IsMainThread()) return false;
  std::deque<std::shared_ptr<SyncRequest>> batch;
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    batch.swap(State().queue);
  }
  const bool ran = !batch.empty();
  for (auto& request : batch) {
    try {
      request->method();
    } catch (...) {
      if (request->wait)
        request->error = std::current_exception();
      else
        HandleCurrentException();
    }
    {
      // Drop this reference before the waiter can see done: the waiter then
      // owns the request and its exception alone.
      std::lock_guard<std::mutex> lock(State().mutex);
      request->done = true;
      request.reset();
    }
    State().cv.notify_all();
  }
  return ran;
}

}  // namespace platform
