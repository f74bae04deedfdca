// UTF-16 surrogate pairs: where a text of String units may be cut so that
// no character beyond the basic plane loses half of itself.
#pragma once

namespace platform {

[[nodiscard]] constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
[[nodiscard]] constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether a cut between `before` (the last unit kept) and `after` (the
// first unit left out) falls inside a surrogate pair; such a cut moves one
// unit back.
[[nodiscard]] constexpr bool SplitsSurrogatePair(char16_t before, char16_t after) {
  return IsHighSurrogate(before) && IsLowSurrogate(after);
}

}  // namespace platform
