// Conversions between numbers and text as the class library makes them:
// integers (decimal and hexadecimal), floating-point values in the five
// FloatToStrF layouts and the FormatFloat pattern language, Currency and
// Boolean. Separators and currency texts come from TFormatSettings (the
// process-wide FormatSettings() unless one is passed). Bad text raises
// EConvertError with the class library's message.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "platform/core/format_settings.h"
#include "platform/core/types.h"
#include "platform/core/ustring.h"

namespace platform {

// --- integers -------------------------------------------------------------

[[nodiscard]] String IntToStr(int value);
[[nodiscard]] String IntToStr(int64_t value);
[[nodiscard]] String UIntToStr(uint64_t value);
// Upper-case hexadecimal, at least `digits` digits (zero-padded). Negative
// values print their two's complement of the argument's width.
[[nodiscard]] String IntToHex(int value, int digits);
[[nodiscard]] String IntToHex(int64_t value, int digits);

// Text to integer: leading blanks, an optional sign, then decimal digits or
// hexadecimal ones after "$", "x", "X", "0x" or "0X"; nothing may follow.
// Decimal values must fit the type; hexadecimal ones may use every bit and
// are read as two's complement ("$FFFFFFFF" is -1 as int). Failures raise
// EConvertError "'<text>' is not a valid integer value".
[[nodiscard]] int StrToInt(const String& s);
[[nodiscard]] int64_t StrToInt64(const String& s);
[[nodiscard]] bool TryStrToInt(const String& s, int& value);
[[nodiscard]] bool TryStrToInt64(const String& s, int64_t& value);
[[nodiscard]] int StrToIntDef(const String& s, int default_value);
[[nodiscard]] int64_t StrToInt64Def(const String& s, int64_t default_value);

// --- floating point to text -----------------------------------------------

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// ffGeneral with 15 significant digits: "0,1", "1E15", "1,5E-5". NaN and
// infinities print "NAN", "INF" and "-INF" in every layout.
[[nodiscard]] String FloatToStr(Extended value);
[[nodiscard]] String FloatToStr(Extended value, const TFormatSettings& settings);

// `precision` significant digits (1..18). `digits` is the minimum number of
// exponent digits for ffGeneral and ffExponent (0..4) and the number of
// decimals for ffFixed, ffNumber and ffCurrency (0..18). Fixed layouts fall
// back to the ffGeneral form when the integral part needs more than
// `precision` digits.
[[nodiscard]] String FloatToStrF(Extended value, TFloatFormat format, int precision, int digits);
[[nodiscard]] String FloatToStrF(Extended value, TFloatFormat format, int precision, int digits,
                                 const TFormatSettings& settings);

// The pattern language: '0' and '#' digit placeholders, '.' the decimal
// point, ',' thousands separators, "E+", "E-", "e+", "e-" scientific form,
// '...' and "..." literal text, up to three sections "positive;negative;zero".
// Digits are rounded half away from zero. An empty pattern means FloatToStr.
[[nodiscard]] String FormatFloat(const String& format, Extended value);
[[nodiscard]] String FormatFloat(const String& format, Extended value, const TFormatSettings& settings);
[[nodiscard]] String FormatCurr(const String& format, Currency value);
[[nodiscard]] String FormatCurr(const String& format, Currency value, const TFormatSettings& settings);

// --- text to floating point -----------------------------------------------

// Blanks around, an optional sign, digits with the settings' decimal
// separator, an optional exponent "E[+|-]digits". Failures (and values
// beyond the type's range) raise EConvertError
// "'<text>' is not a valid floating point value".
[[nodiscard]] Extended StrToFloat(const String& s);
[[nodiscard]] Extended StrToFloat(const String& s, const TFormatSettings& settings);
[[nodiscard]] bool TryStrToFloat(const String& s, Extended& value);
[[nodiscard]] bool TryStrToFloat(const String& s, Extended& value, const TFormatSettings& settings);
[[nodiscard]] bool TryStrToFloat(const String& s, double& value);
[[nodiscard]] bool TryStrToFloat(const String& s, double& value, const TFormatSettings& settings);
[[nodiscard]] Extended StrToFloatDef(const String& s, Extended default_value);
[[nodiscard]] Extended StrToFloatDef(const String& s, Extended default_value, const TFormatSettings& settings);

// --- Currency -------------------------------------------------------------

// Up to four decimals, no exponent: "1234,5".
[[nodiscard]] String CurrToStr(Currency value);
[[nodiscard]] String CurrToStr(Currency value, const TFormatSettings& settings);
// As FloatToStrF with the exact value and 19 significant digits.
[[nodiscard]] String CurrToStrF(Currency value, TFloatFormat format, int digits);
[[nodiscard]] String CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings);
// The StrToFloat syntax; the exact decimal value is rounded half-to-even to
// four decimals. Out of range raises the floating-point conversion error.
[[nodiscard]] Currency StrToCurr(const String& s);
[[nodiscard]] Currency StrToCurr(const String& s, const TFormatSettings& settings);
[[nodiscard]] bool TryStrToCurr(const String& s, Currency& value);
[[nodiscard]] bool TryStrToCurr(const String& s, Currency& value, const TFormatSettings& settings);

// --- Boolean --------------------------------------------------------------

// "-1" / "0", or "True" / "False" with use_bool_strs.
[[nodiscard]] String BoolToStr(bool value, bool use_bool_strs = false);
// "True" / "False" in any letter case, or a number (non-zero is true).
// Failures raise EConvertError "'<text>' is not a valid boolean value".
[[nodiscard]] bool StrToBool(const String& s);
[[nodiscard]] bool TryStrToBool(const String& s, bool& value);

// --- Exact short decimals -------------------------------------------------

namespace detail {
// 10^k is exact in long double up to k = 27, in double up to 22, in float up to 10.
template <typename F>
inline constexpr int kExactPow10 = std::is_same_v<F, float> ? 10 : std::is_same_v<F, double> ? 22 : 27;

template <typename F>
constexpr std::array<F, kExactPow10<F> + 1> ExactPowersOf10() {
  std::array<F, kExactPow10<F> + 1> t{};
  F p = 1;
  for (auto& v : t) {
    v = p;
    p *= 10;
  }
  return t;
}
}  // namespace detail

// The value of mantissa / 10^decimals (negated when asked) when both the
// mantissa and the power are exact in F: one correctly rounded division then
// gives what the full text conversion gives. False when either is not exact;
// the caller then converts the text.
template <typename F>
[[nodiscard]] bool ExactDecimalValue(uint64_t mantissa, int decimals, bool negative, F& value) {
  static constexpr auto kPowers = detail::ExactPowersOf10<F>();
  constexpr uint64_t kMaxMantissa = std::is_same_v<F, float>    ? (uint64_t{1} << 24)
                                    : std::is_same_v<F, double> ? (uint64_t{1} << 53)
                                                                : UINT64_MAX;
  if (mantissa > kMaxMantissa || decimals < 0 || decimals > detail::kExactPow10<F>) return false;
  F v = static_cast<F>(mantissa);
  if (decimals > 0) v /= kPowers[static_cast<size_t>(decimals)];
  value = negative ? -v : v;
  return true;
}

}  // namespace platform
