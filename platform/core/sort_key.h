// Collation keys: byte strings that order as the locale-aware comparisons
// of sysstr.h order the strings they were made from.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The collation key of `s`: keys compare byte by byte (as std::string
// compares) as AnsiCompareStr (case_sensitive) or AnsiCompareText compares
// the strings, and are equal exactly when those find the strings equal.
// Keys made under different sort locales do not compare.
[[nodiscard]] std::string AnsiSortKey(std::u16string_view s, bool case_sensitive);

}  // namespace platform
