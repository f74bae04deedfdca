// TqsScopeExit: runs a cleanup when the scope ends, whether it ends
// normally or by an exception, in place of a catch block that repeats the
// cleanup and rethrows.
#pragma once

#include <utility>

namespace script {

template <typename F>
class TqsScopeExit {
 public:
  explicit TqsScopeExit(F cleanup) : cleanup_(std::move(cleanup)) {}
  ~TqsScopeExit() { cleanup_(); }
  TqsScopeExit(const TqsScopeExit&) = delete;
  TqsScopeExit& operator=(const TqsScopeExit&) = delete;

 private:
  F cleanup_;
};

}  // namespace script
