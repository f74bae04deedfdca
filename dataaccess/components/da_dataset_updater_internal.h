// What the SQL dataset updater's files share: its messages and clean-up
// that must not hide a first failure.
#pragma once

#include <cstddef>

#include "platform/core/exception.h"

namespace uni::updater {

inline constexpr char16_t kConnectionNotDefined[] = u"Connection is not defined";
// Savepoint names are cut to this length.
inline constexpr size_t kSavepointNameLength = 30;

// Runs `f` and ignores a failure: clean-up after a first failure must not
// hide it.
template <typename F>
void Quietly(F f) {
  try {
    f();
  } catch (const platform::Exception&) {
    // The first failure is the one reported.
  }
}

}  // namespace uni::updater
