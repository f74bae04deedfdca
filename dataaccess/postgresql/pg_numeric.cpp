// Numeric values between the base-10,000 binary form and the driver's values.
#include "dataaccess/postgresql/pg_numeric.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "dataaccess/postgresql/pg_sql_net.h"
#include "platform/core/char_class.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/format.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/variant.h"

namespace pg {

namespace {

using platform::Variant;


// The four decimal digits of a base-10,000 digit.
std::array<char, 4> DecimalDigits(uint16_t digit) {
  // Needs a digit of at most 9999. Zeros are kept, so 57 gives "0057".
  return {static_cast<char>('0' + digit / 1000), static_cast<char>('0' + digit / 100 % 10),
          static_cast<char>('0' + digit / 10 % 10), static_cast<char>('0' + digit % 10)};
}

// Rounds down where plain division would round towards zero: -1 gives -1, -4 gives -1 and -5 gives
// -2. Weights below the point depend on this.
int64_t FloorDiv4(int64_t value) { return value >= 0 ? value / 4 : -((-value + 3) / 4); }

// Leading zero digits go (each lowering the weight), then trailing ones; a
// value left without digits is a positive zero of weight 0.
void Strip(TPgNumericValue& value, int64_t& weight) {
  size_t first = 0;
  while (first < value.Digits.size() && value.Digits[first] == 0) ++first;
  value.Digits.erase(value.Digits.begin(), value.Digits.begin() + static_cast<std::ptrdiff_t>(first));
  // Trailing zeros need no such correction, since the weight belongs to the first digit: {0, 12,
  // 0} with weight 1 becomes {12} with weight 0.
  weight -= static_cast<int64_t>(first);
  while (!value.Digits.empty() && value.Digits.back() == 0) value.Digits.pop_back();
  if (value.Digits.empty()) {
    value.Sign = kNumericPositive;
    weight = 0;
  }
}

// number := blanks [sign] ["."] digit {digit | "."} [("e"|"E") [sign] digits] blanks
// where "." is a point or `decimal_separator` and at most one appears.
TPgNumericValue ParseNumeric(const String& text, char16_t decimal_separator) {
  const auto fail = [&] {
    throw platform::EConvertError(platform::Format(u"Invalid NUMERIC string: '%s'", {text}));
  };
  const auto is_point = [&](char16_t c) { return c == u'.' || c == decimal_separator; };
  TPgNumericValue value;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && text[i] <= u' ') ++i;
  if (i == n) fail();
  if (text[i] == u'+' || text[i] == u'-') {
    if (text[i] == u'-') value.Sign = kNumericNegative;
    ++i;
  }
  bool have_point = false;
  if (i < n && is_point(text[i])) {
    have_point = true;
    ++i;
  }
  // At least one digit must follow the sign and the point: "-", "." and ".e5" fail, while "5."
  // passes.
  if (i == n || !platform::IsAsciiDigit(text[i])) fail();

  std::string digits;
  // decimal_weight is the power of ten of the first digit, scale the count of decimals: "12.5"
  // gives digits "125", weight 1 and scale 1, and ".05" gives "05", -1 and 2.
  int64_t decimal_weight = -1;
  int64_t scale = 0;
  for (; i < n; ++i) {
    const char16_t c = text[i];
    if (platform::IsAsciiDigit(c)) {
      digits += static_cast<char>(c);
      if (have_point) ++scale;
      else ++decimal_weight;
    } else if (is_point(c)) {
      if (have_point) fail();
      have_point = true;
    } else {
      break;
    }
  }
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    const size_t start = ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
    while (i < n && platform::IsAsciiDigit(text[i])) ++i;
    if (i == start) fail();
    const int exponent = platform::StrToInt(text.substr(start, i - start));
    // The exponent moves the point without touching the digits: "1.5e3" goes from weight 0, scale
    // 1 to weight 3, scale -2, which is then raised to 0.
    decimal_weight += exponent;
    scale -= exponent;
    if (scale < 0) scale = 0;
  }
  while (i < n && text[i] <= u' ') ++i;
  if (i < n) fail();

  // Regroups in fours aligned on the point; offset is the number of zeros put before the first
  // digit. "12345.6" has decimal_weight 4, so weight is 1, offset 3 and count 3, and the groups
  // are 1, 2345 and 6000.
  int64_t weight = FloorDiv4(decimal_weight);
  const int64_t offset = (weight + 1) * 4 - (decimal_weight + 1);
  const int64_t count = (static_cast<int64_t>(digits.size()) + offset + 3) / 4;
  const auto digit_at = [&](int64_t k) -> int {
    return k >= 0 && k < static_cast<int64_t>(digits.size()) ? digits[static_cast<size_t>(k)] - '0' : 0;
  };
  value.Digits.resize(static_cast<size_t>(count));
  for (int64_t d = 0; d < count; ++d) {
    const int64_t k = d * 4 - offset;
    value.Digits[static_cast<size_t>(d)] =
        static_cast<uint16_t>(digit_at(k) * 1000 + digit_at(k + 1) * 100 + digit_at(k + 2) * 10 + digit_at(k + 3));
  }
  // Strips before the range check so that a zero with a large positive exponent passes: "0e200000"
  // arrives with weight 50000 and leaves with 0.
  Strip(value, weight);
  // What the wire form can carry (the server's own limits are no wider).
  if (weight < INT16_MIN || weight > INT16_MAX || scale > 0x3FFF || value.Digits.size() > 0xFFFF) fail();
  value.Weight = static_cast<int16_t>(weight);
  value.DisplayScale = static_cast<uint16_t>(scale);
  return value;
}

[[noreturn]] void NotABcd(const TPgNumericValue& value) {
  const char16_t* name = value.Sign == kNumericNaN ? u"NaN" : (value.Sign == kNumericPosInfinity ? u"Infinity" : u"-Infinity");
  throw platform::EBcdException(platform::Format(u"'%s' is not a valid BCD value", {name}));
}

bool IsSpecial(const TPgNumericValue& value) {
  return value.Sign == kNumericNaN || value.Sign == kNumericPosInfinity || value.Sign == kNumericNegInfinity;
}

// Any sign word but zero and the special values counts as negative.
bool IsNegative(const TPgNumericValue& value) { return value.Sign != kNumericPositive && !IsSpecial(value); }

}  // namespace

TPgNumericValue NumericFromString(const String& text, const platform::TFormatSettings& settings) {
  return ParseNumeric(text, settings.DecimalSeparator);
}

TPgNumericValue NumericFromDouble(double value) {
  // The default value already is zero, so 0.0 and -0.0 need no branch; a negative zero loses its
  // sign.
  TPgNumericValue result;
  if (std::isnan(value)) {
    result.Sign = kNumericNaN;
  } else if (std::isinf(value)) {
    result.Sign = value > 0 ? kNumericPosInfinity : kNumericNegInfinity;
  } else if (value != 0) {
    char buffer[512];  // the longest fixed form of a double is about 330 characters
    // Without a precision, to_chars writes the shortest digits that read back the same, with a
    // point whatever the locale; hence u'.' below. 0.1 becomes {1000} with weight -1 and display
    // scale 1.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    result = ParseNumeric(platform::Utf8ToString(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer))), u'.');
  }
  return result;
}

void WriteNumeric(const Variant& value, TPgSQLNet& dest) {
  TPgNumericValue numeric;
  switch (value.VarType()) {
    case platform::varSmallint:
    case platform::varInteger:
    case platform::varShortInt:
    case platform::varByte:
    case platform::varWord:
    case platform::varLongWord:
    case platform::varInt64:
    case platform::varUInt64:
    case platform::varString:
    case platform::varUString:
    case platform::varOleStr:
      numeric = NumericFromString(value.AsString());
      break;
    case platform::varSingle:
    case platform::varDouble:
      numeric = NumericFromDouble(value.AsDouble());
      break;
    case platform::varCurrency:
      numeric = NumericFromString(platform::CurrToStr(value.AsCurrency()));
      break;
    default:
      if (value.VarType() != platform::VarFMTBcd()) throw platform::Exception("Cannot convert type");
      numeric = NumericFromString(platform::BcdToStr(platform::VarToBcd(value)));
      break;
  }
  // Nothing is written until the conversion has succeeded, so a bad value leaves dest untouched.
  // The parser limits the digit count to 0xFFFF, which fits this word.
  dest.WriteWord(static_cast<uint16_t>(numeric.Digits.size()));
  dest.WriteInt16(numeric.Weight);
  dest.WriteWord(numeric.Sign);
  dest.WriteWord(numeric.DisplayScale);
  for (uint16_t digit : numeric.Digits) dest.WriteWord(digit);
}

TPgNumericValue ReadNumeric(TPgSQLNet& source) {
  TPgNumericValue value;
  const uint16_t count = source.ReadWord();
  value.Weight = source.ReadInt16();
  value.Sign = source.ReadWord();
  value.DisplayScale = source.ReadWord();
  // Digits are kept as received, without stripping, so the converters have to cope with leading
  // and trailing zeros.
  value.Digits.resize(count);
  for (uint16_t& digit : value.Digits) {
    digit = source.ReadWord();
    if (digit > 9999) throw platform::EConvertError("Invalid NUMERIC value");
  }
  return value;
}

double NumericToDouble(const TPgNumericValue& value) {
  if (value.Sign == kNumericNaN) return std::numeric_limits<double>::quiet_NaN();
  if (value.Sign == kNumericPosInfinity) return std::numeric_limits<double>::infinity();
  if (value.Sign == kNumericNegInfinity) return -std::numeric_limits<double>::infinity();
  if (value.Digits.empty()) return 0;
  // Every digit as one decimal mantissa with its power of ten, correctly
  // rounded as the text form reads.
  std::string text;
  // Four characters a digit, plus "e" and the longest exponent, "-393208".
  text.reserve(value.Digits.size() * 4 + 8);
  for (const uint16_t digit : value.Digits) text.append(DecimalDigits(digit).data(), 4);
  const int weight = value.Weight;
  // The exponent is that of the last digit written: {1, 5000} with weight 0 gives "00015000e-4",
  // which is 1.5.
  text += 'e' + std::to_string((weight + 1 - static_cast<int>(value.Digits.size())) * 4);
  double result = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), result);
  // from_chars reports overflow and underflow with the same code and leaves result alone; the
  // weight tells them apart.
  if (r.ec == std::errc::result_out_of_range) result = weight >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return IsNegative(value) ? -result : result;
}

platform::Currency NumericToCurrency(const TPgNumericValue& value) {
  if (IsSpecial(value)) NotABcd(value);
  // The value x 10,000: integral digits and the first four decimals.
  constexpr __int128 kLimit = static_cast<__int128>(INT64_MAX) + 1;
  __int128 raw = 0;
  for (size_t i = 0; i < value.Digits.size(); ++i) {
    const int k = value.Weight - static_cast<int>(i);
    const uint16_t digit = value.Digits[i];
    // k is the digit's power of 10000, and k = -1 holds the first four decimals. Skipping lower
    // ones is the truncation: 12.34567 is {12, 3456, 7000}, and the raw value becomes 120000 +
    // 3456 = 123456.
    if (k < -1 || digit == 0) continue;
    // Such a digit is beyond the range anyway; stopping here keeps the scaling loop from
    // overflowing 128 bits on a large weight.
    if (k > 4) throw platform::EBcdOverflowException("BCD overflow");
    __int128 scaled = digit;
    for (int j = 0; j <= k; ++j) scaled *= 10000;
    raw += scaled;
    if (raw > kLimit) throw platform::EBcdOverflowException("BCD overflow");
  }
  const bool negative = IsNegative(value);
  // kLimit is 2^63, which fits int64_t only when negated.
  if (!negative && raw == kLimit) throw platform::EBcdOverflowException("BCD overflow");
  return platform::Currency::FromRaw(static_cast<int64_t>(negative ? -raw : raw));
}

platform::TBcd NumericToBcd(const TPgNumericValue& value) {
  if (IsSpecial(value)) NotABcd(value);
  constexpr int kMaxDigits = platform::MaxFMTBcdFractionSize;
  constexpr int kMaxPlaces = 63;
  std::string integral, fraction;
  for (size_t i = 0; i < value.Digits.size(); ++i) {
    const int k = value.Weight - static_cast<int>(i);
    const uint16_t digit = value.Digits[i];
    // Groups 0 to 15 make up 64 integral digits; a higher group is an overflow unless it is zero.
    if (k >= kMaxDigits / 4) {
      if (digit != 0) throw platform::EBcdOverflowException("BCD overflow");
      continue;
    }
    if (k >= 0) {
      const std::array<char, 4> group = DecimalDigits(digit);
      // Only the first group loses its leading zeros: {12, 34} with weight 1 gives "12" and
      // "0034".
      size_t from = 0;
      if (integral.empty())
        while (from < 3 && group[from] == '0') ++from;  // the last digit of the first group always counts
      integral.append(group.data() + from, 4 - from);
    } else {
      // The number of decimals before this group, padded with zeros when the weight starts lower:
      // {5} with weight -3 gives eight zeros and then "0005".
      const size_t at = static_cast<size_t>(-k - 1) * 4;
      if (fraction.size() < at) fraction.resize(at, '0');
      fraction.append(DecimalDigits(digit).data(), 4);
    }
  }
  // Integral digits missing before the point are zero groups.
  if (!integral.empty() && value.Weight >= static_cast<int>(value.Digits.size()))
    integral.append(static_cast<size_t>(value.Weight + 1 - static_cast<int>(value.Digits.size())) * 4, '0');
  // Integral digits take precedence: 64 of them leave no room for decimals, and with none the
  // limit is 63, not 64.
  const size_t room = std::min<size_t>(static_cast<size_t>(kMaxDigits) - integral.size(), kMaxPlaces);
  if (fraction.size() > room) fraction.resize(room);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();

  platform::TBcd bcd;
  std::string all = integral + fraction;
  if (all.find_first_not_of('0') == std::string::npos) {
    // Reached also when the cut removed every nonzero decimal, as with -1e-70; the sign is then
    // dropped.
    bcd.Precision = 1;  // zero
    return bcd;
  }
  bcd.Precision = static_cast<uint8_t>(all.size());
  // The low bits hold the number of decimals, 0x80 the sign. -12.5 gives Precision 3,
  // SignSpecialPlaces 0x81 and the bytes 0x12, 0x50.
  bcd.SignSpecialPlaces = static_cast<uint8_t>(fraction.size() | (IsNegative(value) ? 0x80 : 0));
  for (size_t j = 0; j < all.size(); ++j) {
    const auto nibble = static_cast<uint8_t>(all[j] - '0');
    bcd.Fraction[j / 2] |= j % 2 == 0 ? static_cast<uint8_t>(nibble << 4) : nibble;
  }
  return bcd;
}

// Values of up to four base-10,000 digits whose decimal mantissa is exact
// in a double and whose power of ten is too (10^22 at most) are one exact
// multiplication or division away, hence correctly rounded; the others go
// the long way through their decimal text.
void ReadNumericDouble(TPgSQLNet& source, void* dest) {
  constexpr uint16_t kFastDigits = 4;
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  TPgNumericValue value;
  const uint16_t count = source.ReadWord();
  value.Weight = source.ReadInt16();
  value.Sign = source.ReadWord();
  value.DisplayScale = source.ReadWord();
  // Kept because the stream is read once: the long way below needs the digits again when the fast
  // test fails.
  uint16_t digits[kFastDigits];
  if (count <= kFastDigits && (value.Sign == kNumericPositive || value.Sign == kNumericNegative)) {
    int64_t mantissa = 0;
    for (uint16_t i = 0; i < count; ++i) {
      digits[i] = source.ReadWord();
      if (digits[i] > 9999) throw platform::EConvertError("Invalid NUMERIC value");
      mantissa = mantissa * 10000 + digits[i];
    }
    // {1, 5000} with weight 0 gives mantissa 15000 and exponent -4, so 15000 / 10^4 = 1.5. Four
    // digits can reach 10^16 - 1, above 2^53, hence the mantissa test.
    const int exponent = (value.Weight - (count - 1)) * 4;
    if (count == 0 || (exponent >= -22 && exponent <= 22 && mantissa <= (int64_t{1} << 53))) {
      double result = count == 0 ? 0.0 : static_cast<double>(mantissa);
      // Negative powers divide, because 10^-n has no exact double.
      if (count != 0) result = exponent < 0 ? result / kPow10[-exponent] : result * kPow10[exponent];
      if (value.Sign == kNumericNegative) result = -result;
      std::memcpy(dest, &result, sizeof result);
      return;
    }
    value.Digits.assign(digits, digits + count);
  } else {
    // Special values come this way too; any digits announced are read so that the source ends up
    // behind the value.
    value.Digits.resize(count);
    for (uint16_t& digit : value.Digits) {
      digit = source.ReadWord();
      if (digit > 9999) throw platform::EConvertError("Invalid NUMERIC value");
    }
  }
  const double result = NumericToDouble(value);
  std::memcpy(dest, &result, sizeof result);
}

void ReadNumericBCD(TPgSQLNet& source, void* dest) {
  // raw is the value times 10,000; a failed read or conversion raises before dest is written.
  const int64_t raw = NumericToCurrency(ReadNumeric(source)).raw;
  std::memcpy(dest, &raw, sizeof raw);
}

void ReadNumericFMTBCD(TPgSQLNet& source, void* dest) {
  const platform::TBcd bcd = NumericToBcd(ReadNumeric(source));
  std::memcpy(dest, &bcd, sizeof bcd);
}

}  // namespace pg
