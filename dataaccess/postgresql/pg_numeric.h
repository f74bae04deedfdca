// PostgreSQL's numeric type in the binary format: a number in base 10,000
// (digit count, weight, sign, display scale, digits). Texts are read by the
// server's own numeric input rules, so a value goes out as the server would
// read the same text; doubles go out as the shortest decimal that reads back
// as the same double. The readers turn a received numeric into a double, a
// Currency (the record store's dcBCD) or a TBcd (dcFMTBCD); the binary
// converter frames them with the value's length.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/format_settings.h"
#include "platform/core/types.h"
#include "platform/core/ustring.h"

namespace platform {
class Variant;
}

namespace pg {

class TPgSQLNet;

using platform::String;

inline constexpr uint16_t kNumericPositive = 0x0000;
inline constexpr uint16_t kNumericNegative = 0x4000;
inline constexpr uint16_t kNumericNaN = 0xC000;
inline constexpr uint16_t kNumericPosInfinity = 0xD000;
inline constexpr uint16_t kNumericNegInfinity = 0xF000;

// The value is the sum of Digits[i] x 10000^(Weight - i), negated when Sign
// is kNumericNegative; NaN and the infinities have no digits.
struct TPgNumericValue {
  uint16_t Sign = kNumericPositive;
  int16_t Weight = 0;
  uint16_t DisplayScale = 0;  // decimal digits after the point
  std::vector<uint16_t> Digits;
};

// Blanks, an optional sign, digits with at most one point ("." or the
// settings' decimal separator), an optional exponent, blanks. Leading and
// trailing zero digits are stripped; zero is positive with no digits. Bad
// text raises EConvertError "Invalid NUMERIC string: '<text>'", an exponent
// that is only a sign the integer-conversion error.
[[nodiscard]] TPgNumericValue NumericFromString(const String& text,
                                                const platform::TFormatSettings& settings = platform::FormatSettings());
// The shortest decimal that reads back as `value`, with its display scale;
// NaN and the infinities as the server's special values.
[[nodiscard]] TPgNumericValue NumericFromDouble(double value);

// Integers, floats, Currency, strings and FMT BCD variants; anything else
// raises Exception "Cannot convert type".
void WriteNumeric(const platform::Variant& value, TPgSQLNet& dest);
// Reads one numeric (the bytes after the value's length). A digit above 9999
// raises EConvertError "Invalid NUMERIC value".
[[nodiscard]] TPgNumericValue ReadNumeric(TPgSQLNet& source);

// Every digit counts, correctly rounded; NaN and the infinities as such;
// beyond the double range an infinity, below it zero.
[[nodiscard]] double NumericToDouble(const TPgNumericValue& value);
// Truncated to four decimals. NaN and the infinities raise EBcdException
// "'NaN' is not a valid BCD value" (Infinity, -Infinity); values outside the
// Currency range EBcdOverflowException "BCD overflow".
[[nodiscard]] platform::Currency NumericToCurrency(const TPgNumericValue& value);
// At most 64 digits, of which at most 63 after the point; further decimals
// are cut and trailing zeros dropped. NaN and the infinities raise
// EBcdException as above, more than 64 integral digits EBcdOverflowException.
[[nodiscard]] platform::TBcd NumericToBcd(const TPgNumericValue& value);

// Read one numeric from `source` and store it at `dest` (8 bytes of double,
// 8 bytes of Currency, a 34-byte TBcd; `dest` need not be aligned).
void ReadNumericDouble(TPgSQLNet& source, void* dest);
void ReadNumericBCD(TPgSQLNet& source, void* dest);
void ReadNumericFMTBCD(TPgSQLNet& source, void* dest);

}  // namespace pg
