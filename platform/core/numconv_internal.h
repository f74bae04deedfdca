// Decimal digit records shared by the number-to-text routines and Format:
// the digits of a value, rounding on the decimal text, and the five
// FloatToStrF layouts.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/types.h"

namespace platform::numconv_internal {

// value = 0.d1d2d3... x 10^exponent. Digits hold no leading or trailing
// zeros; zero has no digits and exponent 0.
struct DecimalRec {
  enum class Kind : uint8_t { Finite, Nan, Inf };
  Kind kind = Kind::Finite;
  bool negative = false;
  int exponent = 0;
  int count = 0;
  char digits[24] = {};

  [[nodiscard]] bool IsZero() const { return kind == Kind::Finite && count == 0; }
  [[nodiscard]] std::string_view Digits() const { return {digits, static_cast<size_t>(count)}; }
};

// Extended values carry 18 significant digits (correctly rounded from the
// binary value); Currency values are exact.
[[nodiscard]] DecimalRec ExtendedDigits(Extended value);
[[nodiscard]] DecimalRec CurrencyDigits(Currency value);

// Keeps at most `precision` significant digits and at most `decimals`
// digits after the point, rounding half away from zero on the digits.
void RoundDigits(DecimalRec& rec, int precision, int decimals);

// Digits beyond which Extended and Currency records carry no information.
constexpr int kExtendedPrecision = 18;
constexpr int kCurrencyPrecision = 19;

// The FloatToStrF layouts on a record (not yet rounded), appended to `out`.
void AppendFloatText(String& out, DecimalRec rec, TFloatFormat format, int precision, int digits,
                     const TFormatSettings& settings);

// ASCII into a String.
void AppendAscii(String& out, std::string_view ascii);

}  // namespace platform::numconv_internal
