// The class library's string types. String is UTF-16 and is what every
// subsystem passes around; AnsiString holds bytes in the process ANSI code
// page. UTF-8 appears only at the operating-system boundary.
#pragma once

#include <string>
#include <string_view>

namespace platform {

using String = std::u16string;
using AnsiString = std::string;
using RawByteString = std::string;
using WideChar = char16_t;

// Lossless for well-formed input; ill-formed sequences become U+FFFD.
[[nodiscard]] String Utf8ToString(std::string_view utf8);
[[nodiscard]] std::string StringToUtf8(std::u16string_view s);

[[nodiscard]] constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
[[nodiscard]] constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// Appends the character with this code, above U+FFFF as a surrogate pair;
// a code above U+10FFFF names no character and appends U+FFFD.
void AppendCodePoint(String& s, char32_t code);

// Shorthand for ASCII literals in code: S("abc") == u"abc".
[[nodiscard]] inline String S(std::string_view ascii) { return Utf8ToString(ascii); }

}  // namespace platform
