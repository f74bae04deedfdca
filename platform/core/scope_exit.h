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

}  // namespace platform
