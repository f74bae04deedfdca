/*
 * Events keep a flag under a mutex, and waiters sleep on a condition variable until it is set; the
 * interlocked functions work directly on the caller's integer with atomic operations.
 */
#include "platform/classes/sync_objs.h"

#include <atomic>
#include <chrono>

namespace platform {

// Notifies under the lock: a released waiter may destroy the event at once.
void TEvent::SetEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = true;
  if (manual_reset_)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void TEvent::ResetEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  signaled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto signaled = [this] { return signaled_; };
  // The predicate absorbs spurious wakeups, and a timeout of 0 just tests the flag.
  if (timeout_ms == INFINITE)
    cv_.wait(lock, signaled);
  else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), signaled))
    return wrTimeout;
  // Still under the lock, so a single waiter consumes the signal.
  if (!manual_reset_) signaled_ = false;
  return wrSignaled;
}

// Wraps around like the machine instruction; computed unsigned to stay defined.
int32_t InterlockedIncrement(int32_t& addend) {
  return static_cast<int32_t>(static_cast<uint32_t>(std::atomic_ref<int32_t>(addend).fetch_add(1)) + 1u);
}

int32_t InterlockedDecrement(int32_t& addend) {
  return static_cast<int32_t>(static_cast<uint32_t>(std::atomic_ref<int32_t>(addend).fetch_sub(1)) - 1u);
}

int32_t InterlockedExchange(int32_t& target, int32_t value) {
  return std::atomic_ref<int32_t>(target).exchange(value);
}

int32_t InterlockedCompareExchange(int32_t& destination, int32_t exchange, int32_t comparand) {
  // On failure this loads the current value into the local comparand; on success comparand already
  // equals the old value, so returning it is right either way.
  std::atomic_ref<int32_t>(destination).compare_exchange_strong(comparand, exchange);
  return comparand;
}

}  // namespace platform
