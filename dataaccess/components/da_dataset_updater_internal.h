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

// Runs `body`; when it raises, `release` ends the lock it took and the
// first failure goes on. Ending a lock raises only when the transaction it
// started fails to commit, which loses what other components posted in it:
// the first failure then tells that too.
template <typename Body, typename Release>
void ReleasingLockOnFailure(Body&& body, Release&& release) {
  try {
    body();
  } catch (platform::Exception& first) {
    try {
      release();
    } catch (const platform::Exception& lost) {
      first.SetMessage(first.Message() + u"\n" + lost.Message());
    }
    throw;
  } catch (...) {
    release();
    throw;
  }
}

}  // namespace uni::updater
