// UTF-16 surrogate pairs: where a text of String units may be cut so that
// no character beyond the basic plane loses half of itself.
#pragma once

#include "platform/core/ustring.h"

namespace platform {

// Whether a cut between `before` (the last unit kept) and `after` (the
// first unit left out) falls inside a surrogate pair; such a cut moves one
// unit back.
[[nodiscard]] constexpr bool SplitsSurrogatePair(char16_t before, char16_t after) {
  return IsHighSurrogate(before) && IsLowSurrogate(after);
}

}  // namespace platform
