// The objects script constructors make, noted for a host that frees
// those a script dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/variant.h"

namespace script {

// Notes the objects script constructors make in this thread while it lives
// (by handle, so that one freed meanwhile is told apart). An inner one
// notes in place of the outer; one not `noting` notes nothing, so that a
// script run within another's run keeps its objects to itself.
class TqsMadeObjects {
 public:
  explicit TqsMadeObjects(bool noting = true);
  ~TqsMadeObjects();
  TqsMadeObjects(const TqsMadeObjects&) = delete;
  TqsMadeObjects& operator=(const TqsMadeObjects&) = delete;

  // Called with what a constructor returned.
  static void Note(const platform::Variant& made);
  [[nodiscard]] const std::vector<int32_t>& Handles() const { return handles_; }
  void Clear() { handles_.clear(); }

 private:
  bool noting_;
  TqsMadeObjects* outer_;
  std::vector<int32_t> handles_;
  static thread_local TqsMadeObjects* current_;
};

}  // namespace script
