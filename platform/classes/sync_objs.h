// Synchronisation objects of the class library: the re-entrant critical
// section, manual- and auto-reset events with timed waits, and the
// interlocked operations on 32-bit integers. Built on the C++ thread
// library; waits never spin.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

constexpr uint32_t INFINITE = 0xFFFFFFFF;

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };

// Re-entrant: the owning thread may enter again; it must leave as often.
class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Acquire() { mutex_.lock(); }
  void Release() { mutex_.unlock(); }
  void Enter() { Acquire(); }
  void Leave() { Release(); }
  bool TryEnter() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// A manual-reset event stays signalled until ResetEvent and releases every
// waiter; an auto-reset event releases one waiter and resets itself.
class TEvent {
 public:
  // Manual reset, not signalled.
  TEvent() : TEvent(true, false) {}
  TEvent(bool manual_reset, bool initial_state) : manual_reset_(manual_reset), signaled_(initial_state) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  // Waits up to `timeout_ms` (INFINITE: no limit) for the event.
  TWaitResult WaitFor(uint32_t timeout_ms = INFINITE);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  const bool manual_reset_;
  bool signaled_;
};

// A manual-reset event created not signalled.
class TSimpleEvent : public TEvent {
 public:
  TSimpleEvent() : TEvent(true, false) {}
};

// Atomic operations on a plain 32-bit integer. Increment and Decrement
// answer the new value; Exchange and CompareExchange the old one.
int32_t InterlockedIncrement(int32_t& addend);
int32_t InterlockedDecrement(int32_t& addend);
int32_t InterlockedExchange(int32_t& target, int32_t value);
// Stores `exchange` when the target equals `comparand`.
int32_t InterlockedCompareExchange(int32_t& destination, int32_t exchange, int32_t comparand);

}  // namespace platform
