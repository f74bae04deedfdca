// Floating-point and Currency values to text: the digit records, decimal
// rounding, the FloatToStrF layouts and the FormatFloat pattern language.
#include "platform/core/numconv.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/core/numconv_internal.h"

namespace platform {

using numconv_internal::AppendAscii;
using numconv_internal::AppendFloatText;
using numconv_internal::CurrencyDigits;
using numconv_internal::DecimalRec;
using numconv_internal::ExtendedDigits;
using numconv_internal::kCurrencyPrecision;
using numconv_internal::kExtendedPrecision;
using numconv_internal::RoundDigits;

namespace numconv_internal {

namespace {

// Since exponent counts from the front of the digit string, dropping zeros at its end leaves the
// value unchanged: 1200 is "12" with exponent 4.
void StripTrailingZeros(DecimalRec& rec) {
  while (rec.count > 0 && rec.digits[rec.count - 1] == '0') --rec.count;
  // Zero has one form, no digits and exponent 0, so later code can test count alone.
  if (rec.count == 0) rec.exponent = 0;
}

}  // namespace

// Each byte becomes one UTF-16 unit by a plain cast, which is right only for ASCII input.
void AppendAscii(String& out, std::string_view ascii) {
  const size_t at = out.size();
  out.resize(at + ascii.size());
  for (size_t i = 0; i < ascii.size(); ++i) out[at + i] = static_cast<char16_t>(ascii[i]);
}

// The record reads as 0.d1d2d3... x 10^exponent, with the digits held as ASCII. 1234.5 is printed
// as 1.2345...e+03 and becomes "12345" with exponent 4. The stored digits are already rounded to
// kExtendedPrecision, and callers shorten them further with RoundDigits.
DecimalRec ExtendedDigits(Extended value) {
  DecimalRec rec;
  if (std::isnan(value)) {
    rec.kind = DecimalRec::Kind::Nan;
    return rec;
  }
  // The sign is taken before the zero test, so -0.0 yields a record that is negative but has no
  // digits. The writers therefore look at count as well before they put a minus.
  rec.negative = std::signbit(value);
  if (std::isinf(value)) {
    rec.kind = DecimalRec::Kind::Inf;
    return rec;
  }
  if (value == 0) return rec;
  // "d.<17 digits>e<exp>": 18 significant digits, correctly rounded.
  char buf[48];
  // Most values are doubles widened to Extended; the double conversion
  // gives the same digits much faster.
  const Extended magnitude = std::fabs(value);
  const double narrow = static_cast<double>(magnitude);
  const auto res = static_cast<Extended>(narrow) == magnitude
                       ? std::to_chars(buf, buf + sizeof buf, narrow, std::chars_format::scientific,
                                       kExtendedPrecision - 1)
                       : std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                                       kExtendedPrecision - 1);
  rec.digits[0] = buf[0];
  // buf[1] is the decimal point, so the copy resumes at buf[2].
  std::memcpy(rec.digits + 1, buf + 2, kExtendedPrecision - 1);
  rec.count = kExtendedPrecision;
  const char* e = buf + 2 + kExtendedPrecision - 1;  // at 'e'
  int exp = 0;
  // from_chars accepts a leading '-' but not a '+', hence the plus is stepped over by hand.
  std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exp);
  // The printed form has one digit before the point while the record has none, which raises the
  // exponent by one.
  rec.exponent = exp + 1;
  StripTrailingZeros(rec);
  return rec;
}

// raw counts ten-thousandths, so the integer's own digits are the answer and no binary fraction is
// involved. 12.5 has raw 125000: six digits, exponent 6 - 4 = 2, stripped to "125". Raw 5 gives
// "5" with exponent -3, that is 0.0005.
DecimalRec CurrencyDigits(Currency value) {
  DecimalRec rec;
  if (value.raw == 0) return rec;
  rec.negative = value.raw < 0;
  // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude has no
  // signed counterpart.
  const uint64_t magnitude = rec.negative ? 0 - static_cast<uint64_t>(value.raw) : static_cast<uint64_t>(value.raw);
  const auto res = std::to_chars(rec.digits, rec.digits + sizeof rec.digits, magnitude);
  rec.count = static_cast<int>(res.ptr - rec.digits);
  rec.exponent = rec.count - 4;
  StripTrailingZeros(rec);
  return rec;
}

// Rounds half away from zero to whichever limit bites first, total digits or decimals. 2.345 to 2
// decimals is "2345" with exponent 1, so keep is 3, the next digit '5' rounds up, and "235"
// remains. NaN, infinity and zero pass through untouched.
void RoundDigits(DecimalRec& rec, int precision, int decimals) {
  if (rec.kind != DecimalRec::Kind::Finite || rec.count == 0) return;
  const long keep = std::min<long>(precision, static_cast<long>(rec.exponent) + decimals);
  if (keep >= rec.count) return;
  // The first digit lies at least one place below the rounding position, so the value is under a
  // tenth of a unit there and becomes zero. 0.04 to 0 decimals has keep -1.
  if (keep < 0) {
    rec.count = 0;
    rec.exponent = 0;
    return;
  }
  // With keep 0 the leading digit itself decides: 0.6 to 0 decimals rounds up through the branch
  // for i < 0 and becomes 1.
  const bool up = rec.digits[keep] >= '5';
  rec.count = static_cast<int>(keep);
  if (up) {
    int i = rec.count - 1;
    while (i >= 0 && rec.digits[i] == '9') --i;
    // All kept digits were nines (or none were kept), so the carry makes a new leading digit:
    // 99.96 to 1 decimal keeps "999" and turns into "1" with exponent 3.
    if (i < 0) {
      rec.digits[0] = '1';
      rec.count = 1;
      ++rec.exponent;
    } else {
      // The nines after this digit would turn into zeros, so they are cut off rather than
      // rewritten.
      ++rec.digits[i];
      rec.count = i + 1;
    }
  }
  StripTrailingZeros(rec);
}

namespace {

// Writes the magnitude only, since the callers differ in how they sign it. min_digits pads but
// never cuts: with 2, exponent 5 gives "05" and 123 stays "123".
void AppendExponentDigits(String& out, int exponent, int min_digits) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, exponent < 0 ? -exponent : exponent);
  for (int n = static_cast<int>(res.ptr - buf); n < min_digits; ++n) out += u'0';
  AppendAscii(out, std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

// The digit at `pos` (0 is the first significant one), zero outside.
char DigitAt(const DecimalRec& rec, long pos) { return pos >= 0 && pos < rec.count ? rec.digits[pos] : '0'; }

// The integral part with optional thousands separators (0 for none), then
// exactly `decimals` decimals.
void AppendFixed(String& out, const DecimalRec& rec, int decimals, char16_t thousands, char16_t decimal_sep) {
  // Values below one have no integral digits in the record, yet the text still needs a zero before
  // the point.
  if (rec.exponent <= 0) {
    out += u'0';
  } else {
    for (int i = 0; i < rec.exponent; ++i) {
      const int left = rec.exponent - i;  // digits from here to the point
      // A separator goes in wherever a multiple of three digits is left, except at the very start:
      // 1234567 gets one at left 6 and at left 3, while 123456 gets none in front.
      if (thousands != 0 && i > 0 && left % 3 == 0) out += thousands;
      out += static_cast<char16_t>(DigitAt(rec, i));
    }
  }
  if (decimals > 0) {
    out += decimal_sep;
    // DigitAt fills in zeros on both sides of the stored digits. For 0.05 (digit "5", exponent -1)
    // the positions are -1 and 0, giving "05".
    for (int j = 0; j < decimals; ++j) out += static_cast<char16_t>(DigitAt(rec, static_cast<long>(rec.exponent) + j));
  }
}

// Expects a record already rounded to `precision`, and prints only the digits it holds, without
// padding. Zero returns before the sign is looked at, so there is no "-0".
void AppendGeneral(String& out, const DecimalRec& rec, int precision, int exp_digits, const TFormatSettings& s) {
  if (rec.count == 0) {
    out += u'0';
    return;
  }
  if (rec.negative) out += u'-';
  // The exponent form takes over when the integral part needs more than `precision` digits or when
  // more than three zeros follow the point: 0.00012 (exponent -3) stays fixed, 0.000012 (exponent
  // -4) becomes 1.2E-5.
  if (rec.exponent > precision || rec.exponent < -3) {
    out += static_cast<char16_t>(rec.digits[0]);
    if (rec.count > 1) {
      out += s.DecimalSeparator;
      AppendAscii(out, std::string_view(rec.digits + 1, static_cast<size_t>(rec.count - 1)));
    }
    out += u'E';
    if (rec.exponent - 1 < 0) out += u'-';
    AppendExponentDigits(out, rec.exponent - 1, exp_digits);
    return;
  }
  // Decimals shown are the stored digits past the point: 1234.5 has 5 - 4 = 1, and 1200 has 2 - 4,
  // clamped to 0.
  AppendFixed(out, rec, std::max(0, rec.count - rec.exponent), 0, s.DecimalSeparator);
}

// Unlike AppendGeneral, the mantissa is padded to exactly `precision` digits and the exponent is
// signed even when positive: 1234 with precision 6 and 2 exponent digits gives 1.23400E+03.
void AppendExponent(String& out, const DecimalRec& rec, int precision, int exp_digits, const TFormatSettings& s) {
  if (rec.negative && rec.count > 0) out += u'-';
  out += static_cast<char16_t>(DigitAt(rec, 0));
  if (precision > 1) {
    out += s.DecimalSeparator;
    for (int i = 1; i < precision; ++i) out += static_cast<char16_t>(DigitAt(rec, i));
  }
  // Zero is stored with exponent 0, which would otherwise print as E-1.
  const int exponent = rec.count == 0 ? 0 : rec.exponent - 1;
  out += u'E';
  out += exponent < 0 ? u'-' : u'+';
  AppendExponentDigits(out, exponent, exp_digits);
}

// '$' stands for the currency string, '1' for the amount.
constexpr const char* kPositiveCurrency[] = {"$1", "1$", "$ 1", "1 $"};
// NegCurrFormat is the index into this table, so the order of the entries is part of the settings'
// meaning and must not change.
constexpr const char* kNegativeCurrency[] = {"($1)", "-$1",  "$-1",  "$1-",  "(1$)",  "-1$",  "1-$",   "1$-",
                                             "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};

// The amount is built without a sign because the chosen pattern carries the minus or the
// parentheses.
void AppendCurrency(String& out, const DecimalRec& rec, int decimals, const TFormatSettings& s) {
  String amount;
  AppendFixed(amount, rec, decimals, s.ThousandSeparator, s.DecimalSeparator);
  // A negative amount that rounded to zero has no digits left and takes the positive pattern:
  // -0.001 with 2 decimals shows as 0.00 without a sign.
  const bool negative = rec.negative && rec.count > 0;
  // Indexes past the end of either table fall back to its first pattern.
  const char* pattern = negative ? kNegativeCurrency[s.NegCurrFormat < 16 ? s.NegCurrFormat : 0]
                                 : kPositiveCurrency[s.CurrencyFormat < 4 ? s.CurrencyFormat : 0];
  for (const char* p = pattern; *p; ++p) {
    if (*p == '$')
      out += s.CurrencyString;
    else if (*p == '1')
      out += amount;
    else
      out += static_cast<char16_t>(*p);
  }
}

}  // namespace

// The record is taken by value because rounding changes it. Special kinds are written first, since
// they have no digits for the layouts to use.
void AppendFloatText(String& out, DecimalRec rec, TFloatFormat format, int precision, int digits,
                     const TFormatSettings& settings) {
  if (rec.kind == DecimalRec::Kind::Nan) {
    out += u"NAN";
    return;
  }
  if (rec.kind == DecimalRec::Kind::Inf) {
    out += rec.negative ? u"-INF" : u"INF";
    return;
  }
  switch (format) {
    case ffGeneral:
    case ffExponent: {
      // A decimals limit this large leaves `precision` as the only one that counts, and half of
      // INT_MAX leaves room to add the exponent in RoundDigits.
      RoundDigits(rec, precision, INT_MAX / 2);
      const int exp_digits = std::clamp(digits, 0, 4);
      if (format == ffGeneral)
        AppendGeneral(out, rec, precision, exp_digits, settings);
      else
        AppendExponent(out, rec, precision, exp_digits, settings);
      return;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      const int decimals = std::clamp(digits, 0, 18);
      RoundDigits(rec, precision, decimals);
      // Tested after rounding, because a carry can add an integral digit: 999.9 with precision 3
      // rounds to 1000, exponent 4, and is written as 1E3.
      if (rec.exponent > precision) {
        AppendGeneral(out, rec, precision, 0, settings);
      } else if (format == ffCurrency) {
        AppendCurrency(out, rec, decimals, settings);
      } else {
        if (rec.negative && rec.count > 0) out += u'-';
        AppendFixed(out, rec, decimals, format == ffNumber ? settings.ThousandSeparator : char16_t{0},
                    settings.DecimalSeparator);
      }
      return;
    }
  }
}

}  // namespace numconv_internal

// --- FloatToStr, FloatToStrF, CurrToStr ------------------------------------

String FloatToStr(Extended value) { return FloatToStrF(value, ffGeneral, 15, 0, FormatSettings()); }

// Fifteen significant digits hide the binary noise of a double: the sum 0.1 + 0.2 comes out as
// 0.3.
String FloatToStr(Extended value, const TFormatSettings& settings) {
  return FloatToStrF(value, ffGeneral, 15, 0, settings);
}

String FloatToStrF(Extended value, TFloatFormat format, int precision, int digits) {
  return FloatToStrF(value, format, precision, digits, FormatSettings());
}

namespace {

// The digits of a double that is the nearest double to a decimal n / 10^k
// with k <= 8 and at most `precision` (15 or fewer) significant digits, as
// most values of a layout are. That decimal lies within 2^-53 of the value,
// far inside half a unit of the 15th digit, so it is also the value's
// rounding to `precision` digits. False for every other value.
bool ShortDigits(Extended value, int precision, DecimalRec& rec) {
  // These powers are exact as doubles, so scaled / kPowers[k] is a single correctly rounded
  // division and yields the double nearest to that decimal.
  static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  if (precision > 15) return false;
  const Extended magnitude = std::fabs(value);
  const double narrow = static_cast<double>(magnitude);
  // The negated range test also turns away NaN, and zero and infinity fall outside the range. The
  // second test rejects an Extended with more bits than a double holds.
  if (!(narrow >= 1e-8 && narrow < 1e15) || static_cast<Extended>(narrow) != magnitude) return false;
  for (int k = 0; k < static_cast<int>(std::size(kPowers)); ++k) {
    // The product may itself be rounded, so it only proposes an integer; the division below
    // confirms it. For 0.25, k = 0 and k = 1 propose 0 and 3 and fail, then k = 2 proposes 25, and
    // 25 / 100 matches.
    const double product = narrow * kPowers[k];
    if (product >= 1e15) return false;
    // Below 2^50 adding one half is exact: this is std::round, inline.
    const auto scaled = static_cast<double>(static_cast<int64_t>(product + 0.5));
    if (scaled / kPowers[k] != narrow) continue;
    const auto res = std::to_chars(rec.digits, rec.digits + sizeof rec.digits, static_cast<int64_t>(scaled));
    int count = static_cast<int>(res.ptr - rec.digits);
    // Must use the count before zeros are stripped: 1200 with k = 0 has exponent 4 although only
    // "12" is kept.
    rec.exponent = count - k;
    while (count > 0 && rec.digits[count - 1] == '0') --count;
    // More digits than `precision` would need rounding, which is left to the slower path. The
    // record is half filled by now, so a caller must not use it after false.
    if (count == 0 || count > precision) return false;
    rec.count = count;
    rec.kind = DecimalRec::Kind::Finite;
    rec.negative = std::signbit(value);
    return true;
  }
  return false;
}

// The ffGeneral text of a record of at most `precision` digits that needs
// no exponent, written at once: "-", digits, the separator where the point
// falls, "0," and zeros before a value below one, zeros up to the point.
String GeneralFixedText(const DecimalRec& rec, char16_t decimal_separator) {
  // There is no bounds check while writing. FloatToStrF calls this only with an exponent from -3
  // to `precision` and ShortDigits gives at most 15 digits, so the longest text is 21 characters.
  char16_t buf[48];
  char16_t* to = buf;
  if (rec.negative) *to++ = u'-';
  if (rec.exponent <= 0) {
    *to++ = u'0';
    *to++ = decimal_separator;
    // One zero per step of a negative exponent: 0.0012 is "12" with exponent -2, hence two zeros
    // after the point.
    for (int i = rec.exponent; i < 0; ++i) *to++ = u'0';
    for (int i = 0; i < rec.count; ++i) *to++ = static_cast<char16_t>(rec.digits[i]);
  } else {
    for (int i = 0; i < rec.exponent; ++i) *to++ = static_cast<char16_t>(i < rec.count ? rec.digits[i] : '0');
    if (rec.count > rec.exponent) {
      *to++ = decimal_separator;
      for (int i = rec.exponent; i < rec.count; ++i) *to++ = static_cast<char16_t>(rec.digits[i]);
    }
  }
  return String(buf, static_cast<size_t>(to - buf));
}

}  // namespace

String FloatToStrF(Extended value, TFloatFormat format, int precision, int digits, const TFormatSettings& settings) {
  String out;
  // Keeps at least one digit and no more than ExtendedDigits produces.
  precision = std::clamp(precision, 1, kExtendedPrecision);
  DecimalRec rec;
  // Only ffGeneral tries the short path. If ShortDigits succeeds but the exponent is out of range
  // for plain notation, its record still goes on to AppendFloatText: 12000 with precision 3 gives
  // 1.2E4.
  if (format != ffGeneral || !ShortDigits(value, precision, rec)) {
    rec = ExtendedDigits(value);
  } else if (rec.exponent <= precision && rec.exponent >= -3) {
    return GeneralFixedText(rec, settings.DecimalSeparator);
  }
  AppendFloatText(out, rec, format, precision, digits, settings);
  return out;
}

String CurrToStr(Currency value) { return CurrToStrF(value, ffGeneral, 0, FormatSettings()); }

String CurrToStr(Currency value, const TFormatSettings& settings) {
  return CurrToStrF(value, ffGeneral, 0, settings);
}

String CurrToStrF(Currency value, TFloatFormat format, int digits) {
  return CurrToStrF(value, format, digits, FormatSettings());
}

// With ffGeneral or ffExponent, `digits` is the minimum width of the exponent; with the other
// formats it is the number of decimals.
String CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings) {
  String out;
  AppendFloatText(out, CurrencyDigits(value), format, kCurrencyPrecision, digits, settings);
  return out;
}

// --- FormatFloat -----------------------------------------------------------

namespace numconv_internal {
namespace {

// What a pattern section asks for.
struct SectionScan {
  int digit_count = 0;     // '0' and '#' placeholders outside the exponent
  // -1 means no point seen yet; by the end of Scan it holds a real index, equal to digit_count
  // when the pattern has no point.
  int decimal_index = -1;  // placeholders before the decimal point
  int forced_int = 0;      // integral digits always shown (from the first '0')
  int forced_frac = 0;     // decimals always shown (up to the last '0')
  bool thousands = false;
  bool scientific = false;
};

bool IsQuote(char16_t c) { return c == u'\'' || c == u'"'; }

// An E without a sign after it is ordinary text, so words containing that letter can stand in a
// pattern unquoted.
bool IsExponentAt(std::u16string_view s, size_t i) {
  return (s[i] == u'E' || s[i] == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-');
}

// The sections of a pattern split at ';' outside quotes (at most three).
int SplitSections(std::u16string_view format, std::u16string_view (&sections)[3]) {
  int n = 0;
  size_t start = 0;
  // Runs one step past the last character so that the final section is closed by the same code as
  // the others.
  for (size_t i = 0; i <= format.size(); ++i) {
    if (i == format.size() || format[i] == u';') {
      sections[n++] = format.substr(start, i - start);
      // Whatever follows a third ';' is ignored.
      if (n == 3 || i == format.size()) break;
      start = i + 1;
    } else if (IsQuote(format[i])) {
      const size_t close = format.find(format[i], i + 1);
      // An unclosed quote reaches to the end of the pattern; stopping one short lets the loop's
      // increment land on the end and close the section.
      i = close == std::u16string_view::npos ? format.size() - 1 : close;
    }
  }
  return n;
}

// Measures a section before ApplySection renders it, because the rounding depends on its
// placeholder counts. "#,##0.00" gives digit_count 6, decimal_index 4, first_zero 3 and last_zero
// 6, so one integral digit and two decimals are forced.
SectionScan Scan(std::u16string_view s) {
  SectionScan scan;
  // Without any '0' this stays huge, so the subtraction below goes negative and forces no integral
  // digit.
  int first_zero = INT_MAX;
  int last_zero = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (IsQuote(c)) {
      const size_t close = s.find(c, i + 1);
      i = close == std::u16string_view::npos ? s.size() : close;
    } else if (c == u',') {
      scan.thousands = true;
    } else if (c == u'.') {
      if (scan.decimal_index < 0) scan.decimal_index = scan.digit_count;
    } else if (c == u'#') {
      ++scan.digit_count;
    } else if (c == u'0') {
      first_zero = std::min(first_zero, scan.digit_count);
      ++scan.digit_count;
      last_zero = scan.digit_count;
    } else if (IsExponentAt(s, i)) {
      scan.scientific = true;
      // The zeros after E+ or E- set the exponent's width and must not be counted as digit
      // placeholders.
      i += 2;
      while (i < s.size() && s[i] == u'0') ++i;
      --i;
    }
  }
  if (scan.decimal_index < 0) scan.decimal_index = scan.digit_count;
  scan.forced_int = std::max(0, scan.decimal_index - first_zero);
  scan.forced_frac = std::max(0, last_zero - scan.decimal_index);
  return scan;
}

// Renders one section for a rounded record; the caller wrote the sign.
void ApplySection(String& out, std::u16string_view s, const SectionScan& scan, const DecimalRec& rec,
                  const TFormatSettings& settings) {
  // Integral digits (zero-padded to the forced count) and how many
  // decimals are shown.
  std::string int_digits;
  int int_len = 0;
  int frac_len = 0;
  int exponent = 0;
  if (scan.scientific) {
    // All integral placeholders are filled with significant digits: 1234 in "00.0E+0" prints
    // 12.3E+2, exponent 4 - 2.
    exponent = rec.count == 0 ? 0 : rec.exponent - scan.decimal_index;
    frac_len = std::max(rec.count - scan.decimal_index, scan.forced_frac);
  } else {
    const int significant = std::max(rec.exponent, 0);
    const int padded = std::max(significant, scan.forced_int);
    // Padding shifts the read position below zero, where DigitAt returns '0': 5 in "000" reads
    // positions -2, -1 and 0 and gives "005".
    for (int i = 0; i < padded; ++i) int_digits += DigitAt(rec, static_cast<long>(i) - (padded - significant));
    int_len = padded;
    frac_len = std::max(std::max(rec.count - rec.exponent, 0), scan.forced_frac);
  }
  // Extra '#' decimals print nothing, and digits beyond the last placeholder are not shown.
  frac_len = std::min(frac_len, scan.digit_count - scan.decimal_index);

  auto put_int_digit = [&](int power) {  // power: 0 is the units digit
    out += static_cast<char16_t>(int_digits[int_len - 1 - power]);
    if (scan.thousands && power > 0 && power % 3 == 0) out += settings.ThousandSeparator;
  };
  auto put_extras = [&]() {  // integral digits left of every placeholder
    // With fewer placeholders than integral digits, the surplus is written in front of the first
    // one, so 1234 in "0" prints in full.
    for (int power = int_len - 1; power >= scan.decimal_index; --power) put_int_digit(power);
  };

  int placeholder = 0;
  bool extras_done = scan.scientific;
  bool point_done = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (IsQuote(c)) {
      const size_t close = s.find(c, i + 1);
      const size_t end = close == std::u16string_view::npos ? s.size() : close;
      out.append(s.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == u'#' || c == u'0') {
      if (!extras_done) {
        put_extras();
        extras_done = true;
      }
      const int k = placeholder++;
      if (k < scan.decimal_index) {
        if (scan.scientific) {
          out += static_cast<char16_t>(DigitAt(rec, k));
        } else {
          const int power = scan.decimal_index - 1 - k;
          // A '#' to the left of the number's first digit writes nothing: 5 in "###" uses only the
          // last placeholder.
          if (power < int_len) put_int_digit(power);
        }
      } else if (k - scan.decimal_index < frac_len) {
        const long pos = scan.scientific ? k : static_cast<long>(rec.exponent) + (k - scan.decimal_index);
        out += static_cast<char16_t>(DigitAt(rec, pos));
      }
    } else if (c == u'.') {
      // Reached when no placeholder comes before the point, as in ".00", where 12.5 still has to
      // print its 12.
      if (!extras_done) {
        put_extras();
        extras_done = true;
      }
      // No decimals, no point: 12 in "0.##" prints as "12".
      if (!point_done && frac_len > 0) out += settings.DecimalSeparator;
      point_done = true;
    } else if (c == u',') {
      // Only switches the separators on.
    } else if (IsExponentAt(s, i)) {
      out += c;
      // A minus is written for both E+ and E-, a plus only for E+.
      if (exponent < 0 || s[i + 1] == u'+') out += exponent < 0 ? u'-' : u'+';
      i += 2;
      int min_digits = 0;
      while (i < s.size() && s[i] == u'0') {
        ++min_digits;
        ++i;
      }
      --i;
      AppendExponentDigits(out, exponent, std::min(min_digits, 4));
    } else {
      out += c;
    }
  }
}

// Picks a section from the sign, rounds to what that section can show, then renders. An empty
// pattern, NaN and infinity get the general layout instead.
String FloatToTextFmt(std::u16string_view format, const DecimalRec& value, int max_precision,
                      const TFormatSettings& settings) {
  String out;
  if (format.empty() || value.kind != DecimalRec::Kind::Finite) {
    AppendFloatText(out, value, ffGeneral, 15, 0, settings);
    return out;
  }
  std::u16string_view sections[3];
  const int count = SplitSections(format, sections);
  auto section = [&](int index) {
    // A section that is absent or empty falls back to the first one.
    return index < count && !sections[index].empty() ? index : 0;
  };
  int index = section(value.IsZero() ? 2 : (value.negative ? 1 : 0));
  SectionScan scan = Scan(sections[index]);
  // A fixed layout would need more integral digits than the precision can supply, so the general
  // text is used.
  if (!scan.scientific && value.exponent > kExtendedPrecision) {
    AppendFloatText(out, value, ffGeneral, 15, 0, settings);
    return out;
  }

  DecimalRec rec = value;
  // An exponent pattern limits the total digits and a plain one the decimals: 1234.5 in "0.00E+00"
  // keeps three digits and prints 1.23E+03.
  if (scan.scientific)
    RoundDigits(rec, std::min(std::max(scan.digit_count, 1), max_precision), INT_MAX / 2);
  else
    RoundDigits(rec, max_precision, scan.digit_count - scan.decimal_index);
  if (rec.count == 0 && !value.IsZero()) {
    // Rounded away to nothing: no minus sign, and the zero section if any.
    rec.negative = false;
    if (section(2) == 2) {
      index = 2;
      scan = Scan(sections[2]);
    }
  }
  // Only the first section gets an automatic minus; the negative section states its own marks, so
  // -5 in "0;(0)" prints "(5)".
  if (index == 0 && rec.negative && rec.count > 0) out += u'-';
  ApplySection(out, sections[index], scan, rec, settings);
  return out;
}

}  // namespace
}  // namespace numconv_internal

String FormatFloat(const String& format, Extended value) { return FormatFloat(format, value, FormatSettings()); }

String FormatFloat(const String& format, Extended value, const TFormatSettings& settings) {
  return numconv_internal::FloatToTextFmt(format, ExtendedDigits(value), kExtendedPrecision, settings);
}

String FormatCurr(const String& format, Currency value) { return FormatCurr(format, value, FormatSettings()); }

// Works from the digits of the raw integer, so the amount is never converted to floating point.
String FormatCurr(const String& format, Currency value, const TFormatSettings& settings) {
  return numconv_internal::FloatToTextFmt(format, CurrencyDigits(value), kCurrencyPrecision, settings);
}

}  // namespace platform
