// A scope guard: runs its callable when the scope ends, whether normally or
// by an exception, in place of a catch-all block that repeats the cleanup
// and rethrows. The callable must not throw (it may run during unwinding).
#pragma once

#include <utility>

namespace platform {

template <typename F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

// Runs `body`, then `finish` also when `body` raised: for a closing step that
// may raise itself (events, notifications), which a guard must not run. The
// first error is the one passed on.
template <typename Body, typename Finish>
void TryFinally(Body&& body, Finish&& finish) {
  try {
    body();
  } catch (...) {
    try {
      finish();
    } catch (...) {
    }
    throw;
  }
  finish();
}

}  // namespace platform
