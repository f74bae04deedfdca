// Integer, Boolean and text-to-number conversions. The number-to-text side
// of floating-point and Currency values lives in float_format.cpp.
#include "platform/core/numconv.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/core/numconv_internal.h"
#include "platform/core/sysexcept.h"

namespace platform {

using numconv_internal::AppendAscii;

namespace {

String Quoted(const String& s, const char16_t* tail) { return u"'" + s + u"'" + tail; }

[[noreturn]] void InvalidInteger(const String& s) { throw EConvertError(Quoted(s, u" is not a valid integer value")); }
[[noreturn]] void InvalidFloat(const String& s) { throw EConvertError(Quoted(s, u" is not a valid floating point value")); }

template <typename T>
String ToText(T value) {
  // The longest texts, the lowest int64 and the highest uint64, take 20 characters, so to_chars
  // cannot run out of room.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  String out;
  AppendAscii(out, std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
  return out;
}

String ToHex(uint64_t value, int digits) {
  char buf[16];
  int n = 0;
  // Collects digits from the lowest up, at most 16 for 64 bits; the do loop gives zero its one
  // digit. With 255 and digits 4, n is 2, so two zeros come before "FF".
  do {
    buf[n++] = "0123456789ABCDEF"[value & 15];
    value >>= 4;
  } while (value != 0);
  String out(static_cast<size_t>(std::max(digits, n) - n), u'0');
  while (n > 0) out += static_cast<char16_t>(buf[--n]);
  return out;
}

int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  // 99 is above both bases, so the caller's d >= base test rejects these characters as well.
  return 99;
}

// blanks* [+|-] ( ("$" | "x" | "X" | "0x" | "0X") hexdigit+ | digit+ )
// `wide` selects 64 bits, otherwise 32; the result then fits an int.
bool ParseInteger(std::u16string_view s, bool wide, int64_t& out) {
  const size_t n = s.size();
  size_t i = 0;
  while (i < n && s[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  bool hex = false;
  if (i < n && (s[i] == u'$' || s[i] == u'x' || s[i] == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  }
  // A sign or a hexadecimal prefix with no digits after it is no number, and neither is an empty
  // or blank text.
  if (i == n) return false;
  const unsigned base = hex ? 16 : 10;
  // Hexadecimal may fill every bit; decimal must fit the signed range.
  const uint64_t limit = hex ? (wide ? UINT64_MAX : UINT32_MAX)
                             : (wide ? (negative ? 1ULL << 63 : INT64_MAX) : (negative ? 1ULL << 31 : INT32_MAX));
  uint64_t value = 0;
  for (; i < n; ++i) {
    const unsigned d = static_cast<unsigned>(DigitValue(s[i]));
    // Tests for overflow before multiplying, so value never passes limit. With limit 2147483647
    // and value 214748364, the digit 7 is accepted, but for 8 the quotient is 214748363 and the
    // text is refused.
    if (d >= base || value > (limit - d) / base) return false;
    value = value * base + d;
  }
  // Negating in unsigned arithmetic lets the magnitude 2^63 become the lowest int64 without signed
  // overflow. The 32-bit case keeps just the low half, so "$FFFFFFFF" comes out as -1.
  if (negative) value = 0 - value;
  out = wide ? static_cast<int64_t>(value) : static_cast<int32_t>(static_cast<uint32_t>(value));
  return true;
}

// The float syntax split into parts: value = digits x 10^exponent.
struct DecimalText {
  bool negative = false;
  // Stays empty when the mantissa is zero; the sign and exponent are still recorded.
  std::string digits;  // mantissa digits, leading zeros dropped
  long exponent = 0;
};

// blanks* [+|-] digit* [sep digit*] [(E|e) [+|-] digit+] blanks*, with at
// least one mantissa digit.
bool ParseFloatText(std::u16string_view s, char16_t decimal_separator, DecimalText& out) {
  const size_t n = s.size();
  size_t i = 0;
  while (i < n && s[i] == u' ') ++i;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) out.negative = s[i++] == u'-';
  bool any_digit = false;
  long frac_digits = 0;
  auto take_digits = [&](bool fraction) {
    for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i) {
      any_digit = true;
      // Counts every decimal, including zeros that are not stored, or the scale would be wrong:
      // "0,0015" with a comma separator gives digits "15", frac_digits 4 and exponent -4.
      if (fraction) ++frac_digits;
      if (!out.digits.empty() || s[i] != u'0') out.digits += static_cast<char>(s[i]);
    }
  };
  take_digits(false);
  if (i < n && s[i] == decimal_separator) {
    ++i;
    take_digits(true);
  }
  // Digits on one side of the separator are enough, so "5," and ",5" pass while a lone separator
  // fails.
  if (!any_digit) return false;
  long exponent = 0;
  if (i < n && (s[i] == u'E' || s[i] == u'e')) {
    ++i;
    bool exp_negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) exp_negative = s[i++] == u'-';
    if (i == n || s[i] < u'0' || s[i] > u'9') return false;
    for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i)
      if (exponent < 1000000) exponent = exponent * 10 + (s[i] - u'0');  // saturates far beyond any range
    if (exp_negative) exponent = -exponent;
  }
  while (i < n && s[i] == u' ') ++i;
  // Anything left after the trailing blanks fails the whole text. By then out may be partly
  // filled, so callers use it only after a true result.
  if (i != n) return false;
  out.exponent = exponent - frac_digits;
  return true;
}

template <typename T>
bool DecimalTextToFloat(const DecimalText& text, T& value) {
  // Zero is settled here whatever its exponent, so "0E999999" is not taken for an overflow, and
  // "-0" keeps its sign.
  if (text.digits.empty()) {
    value = text.negative ? -T(0) : T(0);
    return true;
  }
  // Rebuilds the number as plain digits and exponent, such as "15e-4", so from_chars never sees
  // the user's decimal separator and rounds just once, straight to T.
  std::string buf = text.digits;
  buf += 'e';
  buf += std::to_string(text.exponent);
  T parsed{};
  const auto res = std::from_chars(buf.data(), buf.data() + buf.size(), parsed);
  // The sum of digit count and exponent places the leading digit: "1E6000" gives 6001 and fails,
  // "1E-6000" gives -5999 and becomes zero.
  if (res.ec == std::errc::result_out_of_range) {
    // Beyond the range: too large fails, too small is zero.
    if (static_cast<long>(text.digits.size()) + text.exponent > 0) return false;
    parsed = 0;
  } else if (res.ec != std::errc() || std::isinf(parsed)) {
    return false;
  }
  value = text.negative ? -parsed : parsed;
  return true;
}

// Half-to-even at four decimals on the exact decimal value.
bool DecimalTextToCurr(const DecimalText& text, Currency& value) {
  // The negative side reaches one unit further, as in two's complement.
  const uint64_t limit = text.negative ? 1ULL << 63 : INT64_MAX;
  const long shift = text.exponent + 4;  // raw = digits x 10^shift
  const long len = static_cast<long>(text.digits.size());
  // May be negative, when even the first stored digit lies beyond the position after the rounding
  // point.
  const long kept = len + std::min(shift, 0L);  // digits left of the rounding point
  unsigned __int128 raw = 0;
  for (long i = 0; i < kept; ++i) {
    raw = raw * 10 + static_cast<unsigned>(text.digits[static_cast<size_t>(i)] - '0');
    // Checking after each digit keeps raw below 2^64 before the next multiplication, so the
    // 128-bit value cannot overflow.
    if (raw > limit) return false;
  }
  // Skipping zero matters for time: a nonzero raw passes limit after a few steps, but zero would
  // run through the whole exponent.
  if (shift > 0 && raw != 0) {
    for (long i = 0; i < shift; ++i) {
      raw *= 10;
      if (raw > limit) return false;
    }
  }
  if (kept < len) {
    const long first = std::max(kept, 0L);
    // With kept below 0 the first dropped digit is an implied zero, so the value is under half a
    // unit and rounds to zero.
    const char dropped = kept < 0 ? '0' : text.digits[static_cast<size_t>(first)];
    bool rest_nonzero = false;
    for (long i = first + (kept < 0 ? 0 : 1); i < len && !rest_nonzero; ++i)
      rest_nonzero = text.digits[static_cast<size_t>(i)] != '0';
    // A tie goes to the even neighbour: 1.23455 leaves raw 12345 with '5' dropped and becomes
    // 12346, while 1.23445 stays at 12344. Any nonzero digit after the '5' breaks the tie upwards.
    if (dropped > '5' || (dropped == '5' && (rest_nonzero || (raw & 1) != 0))) ++raw;
    // Rounding up can step over the limit, so it is tested once more.
    if (raw > limit) return false;
  }
  const uint64_t magnitude = static_cast<uint64_t>(raw);
  value.raw = static_cast<int64_t>(text.negative ? 0 - magnitude : magnitude);
  return true;
}

// Folds only a to z; all other characters must match exactly.
bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// --- integers -------------------------------------------------------------

String IntToStr(int value) { return ToText(value); }
String IntToStr(int64_t value) { return ToText(value); }
String UIntToStr(uint64_t value) { return ToText(value); }
String IntToHex(int value, int digits) { return ToHex(static_cast<uint32_t>(value), digits); }
String IntToHex(int64_t value, int digits) { return ToHex(static_cast<uint64_t>(value), digits); }

bool TryStrToInt(const String& s, int& value) {
  int64_t v = 0;
  if (!ParseInteger(s, false, v)) return false;
  // The narrow parse has already limited v to 32 bits, so the cast loses nothing. On failure value
  // is left untouched.
  value = static_cast<int>(v);
  return true;
}

bool TryStrToInt64(const String& s, int64_t& value) { return ParseInteger(s, true, value); }

int StrToInt(const String& s) {
  int v = 0;
  if (!TryStrToInt(s, v)) InvalidInteger(s);
  return v;
}

int64_t StrToInt64(const String& s) {
  int64_t v = 0;
  if (!TryStrToInt64(s, v)) InvalidInteger(s);
  return v;
}

int StrToIntDef(const String& s, int default_value) {
  int v = 0;
  // The default stands in for every failure, overflow included.
  return TryStrToInt(s, v) ? v : default_value;
}

int64_t StrToInt64Def(const String& s, int64_t default_value) {
  int64_t v = 0;
  return TryStrToInt64(s, v) ? v : default_value;
}

// --- text to floating point -----------------------------------------------

bool TryStrToFloat(const String& s, Extended& value, const TFormatSettings& settings) {
  DecimalText text;
  // The conversion runs only after a complete parse, and value is written only when both steps
  // succeed.
  return ParseFloatText(s, settings.DecimalSeparator, text) && DecimalTextToFloat(text, value);
}

bool TryStrToFloat(const String& s, double& value, const TFormatSettings& settings) {
  DecimalText text;
  return ParseFloatText(s, settings.DecimalSeparator, text) && DecimalTextToFloat(text, value);
}

bool TryStrToFloat(const String& s, Extended& value) { return TryStrToFloat(s, value, FormatSettings()); }
bool TryStrToFloat(const String& s, double& value) { return TryStrToFloat(s, value, FormatSettings()); }

Extended StrToFloat(const String& s, const TFormatSettings& settings) {
  Extended v = 0;
  if (!TryStrToFloat(s, v, settings)) InvalidFloat(s);
  return v;
}

Extended StrToFloat(const String& s) { return StrToFloat(s, FormatSettings()); }

Extended StrToFloatDef(const String& s, Extended default_value, const TFormatSettings& settings) {
  Extended v = 0;
  return TryStrToFloat(s, v, settings) ? v : default_value;
}

Extended StrToFloatDef(const String& s, Extended default_value) {
  return StrToFloatDef(s, default_value, FormatSettings());
}

// --- Currency -------------------------------------------------------------

bool TryStrToCurr(const String& s, Currency& value, const TFormatSettings& settings) {
  DecimalText text;
  // Works from the decimal digits and never passes through a binary float, so an amount such as
  // 0.1 is stored exactly.
  return ParseFloatText(s, settings.DecimalSeparator, text) && DecimalTextToCurr(text, value);
}

bool TryStrToCurr(const String& s, Currency& value) { return TryStrToCurr(s, value, FormatSettings()); }

Currency StrToCurr(const String& s, const TFormatSettings& settings) {
  Currency v;
  if (!TryStrToCurr(s, v, settings)) InvalidFloat(s);
  return v;
}

Currency StrToCurr(const String& s) { return StrToCurr(s, FormatSettings()); }

// --- Boolean --------------------------------------------------------------

String BoolToStr(bool value, bool use_bool_strs) {
  if (use_bool_strs) return value ? u"True" : u"False";
  return value ? u"-1" : u"0";
}

bool TryStrToBool(const String& s, bool& value) {
  Extended number = 0;
  // Numbers are tried first, with the decimal separator of the process-wide settings; the words
  // are compared only when that fails.
  if (TryStrToFloat(s, number)) {
    value = number != 0;
    return true;
  }
  if (SameTextAscii(s, u"True")) {
    value = true;
    return true;
  }
  if (SameTextAscii(s, u"False")) {
    value = false;
    return true;
  }
  return false;
}

bool StrToBool(const String& s) {
  bool v = false;
  if (!TryStrToBool(s, v)) throw EConvertError(Quoted(s, u" is not a valid boolean value"));
  return v;
}

}  // namespace platform
