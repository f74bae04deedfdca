// The ASCII character classes of identifiers and numbers in source texts
// (stored definitions, SQL, server answers); letters of other scripts are
// not identifier characters here.
#pragma once

namespace platform {

[[nodiscard]] constexpr bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
[[nodiscard]] constexpr bool IsIdentStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}
[[nodiscard]] constexpr bool IsIdentChar(char16_t c) { return IsIdentStart(c) || IsAsciiDigit(c); }
[[nodiscard]] constexpr bool IsAsciiAlnum(char16_t c) { return c != u'_' && IsIdentChar(c); }

}  // namespace platform
