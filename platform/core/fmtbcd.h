// Packed decimal numbers (TBcd, up to 64 digits of which up to 63 follow the
// point): text and number conversions, comparison and the four operations.
// Values are exact; where a result needs more than 64 digits its fraction is
// rounded half away from zero, as the database's numeric type rounds. The
// Variant kind that carries a TBcd is declared in variant.h.
#pragma once

#include <cstdint>

#include "platform/core/exception.h"
#include "platform/core/types.h"
#include "platform/core/ustring.h"

namespace platform {

struct TFormatSettings;

PLATFORM_DECLARE_EXCEPTION(EBcdException, Exception);
PLATFORM_DECLARE_EXCEPTION(EBcdOverflowException, EBcdException);  // "BCD overflow"

inline constexpr int MaxFMTBcdFractionSize = 64;  // digits a TBcd holds

// Blanks around, an optional sign, digits with at most one decimal point: the
// settings' DecimalSeparator or ".". Precision is the number of significant
// digits (at least the places), places the digits written after the point.
// StrToBcd raises EBcdException "'<text>' is not a valid BCD value", or
// EBcdOverflowException when the integral part has more than 64 digits.
[[nodiscard]] bool TryStrToBcd(const String& s, TBcd& bcd);
[[nodiscard]] bool TryStrToBcd(const String& s, TBcd& bcd, const TFormatSettings& settings);
[[nodiscard]] TBcd StrToBcd(const String& s);
[[nodiscard]] TBcd StrToBcd(const String& s, const TFormatSettings& settings);

// Plain decimal text without trailing zeros after the point ("-12,5"); the
// settings' DecimalSeparator (pass settings with "." for exchange formats).
// A malformed record (precision above 64, a nibble above 9) raises
// EBcdException "Invalid BCD value"; every routine below does the same.
[[nodiscard]] String BcdToStr(const TBcd& bcd);
[[nodiscard]] String BcdToStr(const TBcd& bcd, const TFormatSettings& settings);

// 15 significant digits, as FloatToStr shows the value. NaN and infinities
// raise EBcdException; magnitudes of 10^64 and more EBcdOverflowException.
[[nodiscard]] TBcd DoubleToBcd(double value);
// The nearest double.
[[nodiscard]] double BcdToDouble(const TBcd& bcd);

// The value with `decimals` places in a record of `precision` digits; false
// (and `bcd` unchanged) when it does not fit.
bool CurrToBcd(Currency value, TBcd& bcd, int precision = 32, int decimals = 4);
// Rounded to four places; false (and `value` unchanged) outside the Currency range.
bool BcdToCurr(const TBcd& bcd, Currency& value);
// Raises EBcdOverflowException outside the Currency range.
[[nodiscard]] Currency BcdToCurr(const TBcd& bcd);

[[nodiscard]] TBcd IntegerToBcd(int32_t value);
[[nodiscard]] TBcd Int64ToBcd(int64_t value);
[[nodiscard]] TBcd UInt64ToBcd(uint64_t value);
// Rounds (or truncates) to an integer; outside the type raises EBcdOverflowException.
[[nodiscard]] int32_t BcdToInteger(const TBcd& bcd, bool truncate = false);
[[nodiscard]] int64_t BcdToInt64(const TBcd& bcd, bool truncate = false);

// -1, 0 or 1 by value (1.50 equals 1.5, -0 equals 0).
[[nodiscard]] int BcdCompare(const TBcd& a, const TBcd& b);
[[nodiscard]] bool BcdIsZero(const TBcd& bcd);

// Exact sums, differences and products; a quotient keeps 64 significant
// digits without trailing zeros. Division by zero raises EZeroDivide.
void BcdAdd(const TBcd& a, const TBcd& b, TBcd& result);
void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& result);
void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& result);
void BcdDivide(const TBcd& a, const TBcd& b, TBcd& result);
[[nodiscard]] TBcd BcdNegate(const TBcd& a);

// Re-encodes `in` with exactly `precision` digits and `places` of them after
// the point, rounding the fraction half away from zero. Returns false when
// non-zero digits were dropped; an integral part that does not fit in
// precision - places digits raises EBcdOverflowException. Precision must lie
// in 1..64 and places in 0..precision (63 at most), else EBcdException.
bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places);

}  // namespace platform
