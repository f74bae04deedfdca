// Packed decimal arithmetic on unsigned digit strings (least significant
// first) with a sign and a scale; TBcd records are decoded into them and
// encoded back.
#include "platform/core/fmtbcd.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/core/format_settings.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

constexpr int kMaxPrecision = 64;
constexpr int kMaxPlaces = 63;
// A product of two records has at most 128 digits, and BcdDivide scales a dividend to at most 65 +
// 64 = 129.
constexpr int kCapacity = 256;  // digits of the widest intermediate (scaled dividends)

// An unsigned integer in decimal digits, least significant first, without
// leading zeros (zero has no digits).
struct Mag {
  // Digits at n and above may be left over from earlier contents (DropTrailingZeros leaves some),
  // so reads that can pass the end go through At.
  int n = 0;
  uint8_t d[kCapacity] = {};

  [[nodiscard]] bool IsZero() const { return n == 0; }
  [[nodiscard]] uint8_t At(int i) const { return i < n ? d[i] : 0; }
  void Trim() {
    while (n > 0 && d[n - 1] == 0) --n;
  }
};

// A signed decimal: mag x 10^-places.
struct Dec {
  bool neg = false;
  // May be negative for a moment after a division; Fit turns that into trailing zeros.
  int places = 0;
  Mag mag;
};

[[noreturn]] void Overflow() { throw EBcdOverflowException("BCD overflow"); }
[[noreturn]] void Invalid() { throw EBcdException("Invalid BCD value"); }

// Comparing lengths first is right only because a Mag has no leading zeros, so code that builds
// one must Trim it.
int CompareMag(const Mag& a, const Mag& b) {
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  for (int i = a.n - 1; i >= 0; --i)
    if (a.d[i] != b.d[i]) return a.d[i] < b.d[i] ? -1 : 1;
  return 0;
}

void AddMag(const Mag& a, const Mag& b, Mag& r) {
  int n = std::max(a.n, b.n);
  if (n + 1 > kCapacity) Overflow();
  int carry = 0;
  // Building the sum apart from r lets r be one of the operands, as RoundTo does.
  Mag out;
  for (int i = 0; i < n; ++i) {
    int s = a.At(i) + b.At(i) + carry;
    out.d[i] = static_cast<uint8_t>(s % 10);
    carry = s / 10;
  }
  out.n = n;
  if (carry) out.d[out.n++] = 1;
  r = out;
}

// a - b for a >= b.
void SubMag(const Mag& a, const Mag& b, Mag& r) {
  // If a were smaller than b, the borrow out of the top digit would be lost and the result wrong,
  // so callers compare first.
  int borrow = 0;
  Mag out;
  for (int i = 0; i < a.n; ++i) {
    int s = a.d[i] - b.At(i) - borrow;
    borrow = s < 0;
    out.d[i] = static_cast<uint8_t>(s + (borrow ? 10 : 0));
  }
  out.n = a.n;
  out.Trim();
  r = out;
}

void MulMag(const Mag& a, const Mag& b, Mag& r) {
  if (a.IsZero() || b.IsZero()) {
    r.n = 0;
    return;
  }
  if (a.n + b.n > kCapacity) Overflow();
  // Columns are summed in full and carried once afterwards. A column holds at most 256 products of
  // 81 or less, far inside an int.
  int acc[kCapacity] = {};
  for (int i = 0; i < a.n; ++i)
    for (int j = 0; j < b.n; ++j) acc[i + j] += a.d[i] * b.d[j];
  Mag out;
  int carry = 0;
  // The product has this many digits or one fewer; Trim removes the possible leading zero.
  out.n = a.n + b.n;
  for (int i = 0; i < out.n; ++i) {
    int s = acc[i] + carry;
    out.d[i] = static_cast<uint8_t>(s % 10);
    carry = s / 10;
  }
  out.Trim();
  r = out;
}

// m x 10^k.
void ShiftUp(Mag& m, int k) {
  // Zero must stay without digits; shifting it would create leading zeros.
  if (m.IsZero() || k <= 0) return;
  if (m.n + k > kCapacity) Overflow();
  std::memmove(m.d + k, m.d, static_cast<size_t>(m.n));
  std::memset(m.d, 0, static_cast<size_t>(k));
  m.n += k;
}

// floor(a / b) for b != 0, by schoolbook long division in decimal digits.
void DivMag(const Mag& a, const Mag& b, Mag& q) {
  // b must not be zero, or the subtraction loop below would never end. For 17 / 5 the remainder is
  // first 1, giving digit 0, then 17, giving three subtractions: quotient 3.
  Mag rem;
  rem.n = 0;
  Mag out;
  out.n = a.n;
  for (int i = a.n - 1; i >= 0; --i) {
    ShiftUp(rem, 1);
    // A zero remainder has no digits and ShiftUp leaves it so, which is why its length is set
    // here, and only for a non-zero digit.
    if (rem.IsZero()) {
      if (a.d[i]) {
        rem.d[0] = a.d[i];
        rem.n = 1;
      }
    } else {
      rem.d[0] = a.d[i];
    }
    uint8_t digit = 0;
    while (CompareMag(rem, b) >= 0) {
      SubMag(rem, b, rem);
      ++digit;
    }
    out.d[i] = digit;
  }
  out.Trim();
  q = out;
}

// Drops places beyond `target`, rounding half away from zero. Returns true
// when a non-zero digit was dropped.
bool RoundTo(Dec& x, int target) {
  if (x.places <= target) return false;
  int k = x.places - target;
  bool lost = false;
  bool up = false;
  for (int i = 0; i < k && i < x.mag.n; ++i) {
    if (x.mag.d[i]) lost = true;
    // Only the highest dropped digit decides: 1.005 to 2 places drops the 5 and becomes 1.01. If
    // the number does not reach that position, the digit is an implied zero and nothing is rounded
    // up.
    if (i == k - 1) up = x.mag.d[i] >= 5;
  }
  Mag m;
  m.n = std::max(0, x.mag.n - k);
  for (int i = 0; i < m.n; ++i) m.d[i] = x.mag.d[i + k];
  if (up) {
    Mag one;
    one.n = 1;
    one.d[0] = 1;
    AddMag(m, one, m);
  }
  m.Trim();
  x.mag = m;
  x.places = target;
  // A negative value rounded to nothing must not become a negative zero.
  if (x.mag.IsZero()) x.neg = false;
  return lost;
}

// Stops at the decimal point, so 12.00 turns into 12 while 1200 keeps its zeros. Zero gives up all
// its places.
void DropTrailingZeros(Dec& x) {
  int k = 0;
  while (k < x.places && k < x.mag.n && x.mag.d[k] == 0) ++k;
  if (x.mag.IsZero()) k = x.places;
  if (k == 0) return;
  if (!x.mag.IsZero()) {
    std::memmove(x.mag.d, x.mag.d + k, static_cast<size_t>(x.mag.n - k));
    x.mag.n -= k;
  }
  x.places -= k;
}

int IntDigits(const Dec& x) { return std::max(0, x.mag.n - x.places); }

// Rounds the fraction so that the value fits 64 digits and 63 places.
void Fit(Dec& x) {
  // Integral digits have priority and the fraction gets what is left of 64. With 63 nines before
  // the point and .96 after it, rounding to one place carries into a 64th integral digit, so the
  // second pass allows no places at all.
  for (;;) {
    int int_digits = IntDigits(x);
    if (int_digits > kMaxPrecision) Overflow();
    int allowed = std::min(kMaxPlaces, kMaxPrecision - int_digits);
    if (x.places <= allowed) break;
    RoundTo(x, allowed);  // may carry into one more integral digit: check again
  }
  if (x.places < 0) {
    ShiftUp(x.mag, -x.places);
    x.places = 0;
    if (IntDigits(x) > kMaxPrecision) Overflow();
  }
}

// Digits are packed two to a byte, high half first, most significant first. The low six bits of
// SignSpecialPlaces give the scale and the top bit the sign: 12.34 has precision 4, places 2 and
// the bytes 0x12 0x34. A half byte above 9 or a precision above 64 throws.
Dec Decode(const TBcd& bcd) {
  Dec x;
  int precision = bcd.Precision;
  if (precision > kMaxPrecision) Invalid();
  x.places = bcd.SignSpecialPlaces & 0x3F;
  x.neg = (bcd.SignSpecialPlaces & 0x80) != 0;
  x.mag.n = precision;
  for (int i = 0; i < precision; ++i) {
    uint8_t byte = bcd.Fraction[i / 2];
    uint8_t nibble = (i % 2 == 0) ? static_cast<uint8_t>(byte >> 4) : static_cast<uint8_t>(byte & 0x0F);
    if (nibble > 9) Invalid();
    x.mag.d[precision - 1 - i] = nibble;
  }
  x.mag.Trim();
  if (x.mag.IsZero()) x.neg = false;
  return x;
}

// Writes x (already fitted) with `precision` digits (0: as few as needed).
TBcd Encode(const Dec& x, int precision = 0) {
  // The fraction's leading zeros need room too: 0.005 has one digit but three places, so precision
  // is 3. Zero still takes one digit.
  if (precision == 0) precision = std::max({x.mag.n, x.places, 1});
  TBcd bcd;
  bcd.Precision = static_cast<uint8_t>(precision);
  // The scale shares this byte with the sign, so places must already be in 0 to 63.
  bcd.SignSpecialPlaces = static_cast<uint8_t>(x.places | ((x.neg && !x.mag.IsZero()) ? 0x80 : 0));
  for (int i = 0; i < precision; ++i) {
    uint8_t digit = x.mag.At(precision - 1 - i);
    // The even digit assigns the whole byte and clears its low half, which the following odd digit
    // then fills by OR.
    if (i % 2 == 0)
      bcd.Fraction[i / 2] = static_cast<uint8_t>(digit << 4);
    else
      bcd.Fraction[i / 2] |= digit;
  }
  return bcd;
}

// Shared exit for results that may be too long: excess fraction is rounded away, but more than 64
// integral digits throw.
TBcd EncodeFitted(Dec x) {
  Fit(x);
  return Encode(x);
}

Dec FromUInt64(uint64_t v, bool neg) {
  Dec x;
  x.neg = neg && v != 0;
  while (v) {
    x.mag.d[x.mag.n++] = static_cast<uint8_t>(v % 10);
    v /= 10;
  }
  return x;
}

// Aligns both to the larger number of places.
void Align(Dec& a, Dec& b) {
  // The number with fewer places gains zeros at its low end, so no digit is lost: 1.5 and 0.25
  // become 150 and 25 at two places.
  if (a.places < b.places) {
    ShiftUp(a.mag, b.places - a.places);
    a.places = b.places;
  } else if (b.places < a.places) {
    ShiftUp(b.mag, a.places - b.places);
    b.places = a.places;
  }
}

Dec AddDec(Dec a, Dec b) {
  Align(a, b);
  Dec r;
  r.places = a.places;
  // Equal signs add magnitudes; otherwise the smaller is taken from the larger, whose sign wins: 5
  // + (-8) gives 8 - 5 = 3, negative.
  if (a.neg == b.neg) {
    AddMag(a.mag, b.mag, r.mag);
    r.neg = a.neg;
  } else if (CompareMag(a.mag, b.mag) >= 0) {
    SubMag(a.mag, b.mag, r.mag);
    r.neg = a.neg;
  } else {
    SubMag(b.mag, a.mag, r.mag);
    r.neg = b.neg;
  }
  if (r.mag.IsZero()) r.neg = false;
  return r;
}

int CompareDec(Dec a, Dec b) {
  bool an = a.neg && !a.mag.IsZero();
  bool bn = b.neg && !b.mag.IsZero();
  if (an != bn) return an ? -1 : 1;
  Align(a, b);
  int c = CompareMag(a.mag, b.mag);
  // Between two negatives the larger magnitude is the smaller value.
  return an ? -c : c;
}

// The magnitude of the integral value, rounded or truncated; false beyond 64 bits.
bool ToUInt(Dec x, bool truncate, uint64_t& mag) {
  if (truncate) {
    int k = x.places;
    Mag m;
    m.n = std::max(0, x.mag.n - k);
    for (int i = 0; i < m.n; ++i) m.d[i] = x.mag.d[i + k];
    x.mag = m;
    x.places = 0;
  } else {
    RoundTo(x, 0);
  }
  // Twenty digits can still exceed 64 bits, so the sum is formed in 128 bits and checked before
  // narrowing. On false, mag is left unset.
  if (x.mag.n > 20) return false;
  unsigned __int128 v = 0;
  for (int i = x.mag.n - 1; i >= 0; --i) v = v * 10 + x.mag.d[i];
  if (v > std::numeric_limits<uint64_t>::max()) return false;
  mag = static_cast<uint64_t>(v);
  return true;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

enum class Parse { kOk, kInvalid, kOverflow };

// Accepts blanks around the number, one sign, and '.' as well as the given separator. `out` is
// written only on kOk.
Parse ParseDec(const String& s, char16_t separator, Dec& out) {
  size_t i = 0, end = s.size();
  while (i < end && IsBlank(s[i])) ++i;
  while (end > i && IsBlank(s[end - 1])) --end;
  Dec x;
  if (i < end && (s[i] == u'-' || s[i] == u'+')) {
    x.neg = s[i] == u'-';
    ++i;
  }
  // Digits most significant first, without leading zeros. Fraction digits
  // past the first one a record cannot hold only matter through that one
  // (rounding is half away from zero), so the rest are skipped.
  std::string digits;
  bool any_digit = false, point = false;
  int places = 0;
  for (; i < end; ++i) {
    char16_t c = s[i];
    if (c >= u'0' && c <= u'9') {
      any_digit = true;
      if (point) {
        // Up to 64 fraction digits are kept, one more than a record can hold, so that Fit has a
        // digit to round on.
        if (places > kMaxPlaces) continue;
        ++places;
      }
      // Integral leading zeros are skipped, but zeros after the point are kept because `places`
      // counts them: "0.05" stores 0 and 5 with two places.
      if (!digits.empty() || c != u'0' || point) digits.push_back(static_cast<char>(c - u'0'));
    } else if (!point && (c == separator || c == u'.')) {
      point = true;
    } else {
      return Parse::kInvalid;
    }
  }
  if (!any_digit) return Parse::kInvalid;
  // Checked before the copy: 64 integral and 64 fraction digits are the most that reach x.mag,
  // which has room for them.
  if (static_cast<int>(digits.size()) - places > kMaxPrecision) return Parse::kOverflow;
  x.places = places;
  x.mag.n = static_cast<int>(digits.size());
  for (int k = 0; k < x.mag.n; ++k) x.mag.d[k] = static_cast<uint8_t>(digits[digits.size() - 1 - k]);
  x.mag.Trim();
  if (x.mag.IsZero()) x.neg = false;
  out = x;
  return Parse::kOk;
}

String FormatDec(Dec x, char16_t separator) {
  DropTrailingZeros(x);
  String out;
  if (x.neg && !x.mag.IsZero()) out.push_back(u'-');
  int int_digits = IntDigits(x);
  if (int_digits == 0) out.push_back(u'0');
  for (int i = x.mag.n - 1; i >= x.places; --i) out.push_back(static_cast<char16_t>(u'0' + x.mag.d[i]));
  if (x.places > 0) {
    out.push_back(separator);
    // At supplies the zeros between the point and the first digit: magnitude 5 with two places
    // prints 05 after the separator.
    for (int i = x.places - 1; i >= 0; --i) out.push_back(static_cast<char16_t>(u'0' + x.mag.At(i)));
  }
  return out;
}

}  // namespace

bool TryStrToBcd(const String& s, TBcd& bcd) { return TryStrToBcd(s, bcd, FormatSettings()); }

// `bcd` keeps its old value on failure. Overflow can also arise after parsing, when rounding
// carries into a 65th integral digit.
bool TryStrToBcd(const String& s, TBcd& bcd, const TFormatSettings& settings) {
  Dec x;
  if (ParseDec(s, settings.DecimalSeparator, x) != Parse::kOk) return false;
  try {
    bcd = EncodeFitted(x);
  } catch (const EBcdOverflowException&) {
    return false;
  }
  return true;
}

TBcd StrToBcd(const String& s) { return StrToBcd(s, FormatSettings()); }

TBcd StrToBcd(const String& s, const TFormatSettings& settings) {
  Dec x;
  switch (ParseDec(s, settings.DecimalSeparator, x)) {
    case Parse::kOk:
      break;
    case Parse::kInvalid:
      throw EBcdException(u"'" + s + u"' is not a valid BCD value");
    case Parse::kOverflow:
      Overflow();
  }
  return EncodeFitted(x);
}

String BcdToStr(const TBcd& bcd) { return FormatDec(Decode(bcd), FormatSettings().DecimalSeparator); }

String BcdToStr(const TBcd& bcd, const TFormatSettings& settings) {
  return FormatDec(Decode(bcd), settings.DecimalSeparator);
}

// Goes through 15-digit text, so 0.1 becomes exactly 0.1 and not its long binary expansion. NaN
// and infinity throw.
TBcd DoubleToBcd(double value) {
  if (std::isnan(value)) throw EBcdException("'NAN' is not a valid BCD value");
  if (std::isinf(value)) throw EBcdException(value > 0 ? "'INF' is not a valid BCD value" : "'-INF' is not a valid BCD value");
  // d.dddddddddddddde+XX: 15 significant digits and the decimal exponent.
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  const char* p = buf;
  Dec x;
  if (*p == '-') {
    x.neg = true;
    ++p;
  }
  std::string digits;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits.push_back(static_cast<char>(*p - '0'));
  int exponent = 0;
  if (p < res.ptr) std::from_chars(p[1] == '+' ? p + 2 : p + 1, res.ptr, exponent);
  x.mag.n = static_cast<int>(digits.size());
  for (int k = 0; k < x.mag.n; ++k) x.mag.d[k] = static_cast<uint8_t>(digits[digits.size() - 1 - k]);
  x.mag.Trim();
  // The 15 digits have 14 after the point before the exponent is applied: 1234.5 prints with
  // exponent 3, so places is 11.
  x.places = 14 - exponent;
  if (x.places < 0) {
    // Large doubles are refused before any zeros are appended.
    if (x.mag.n - x.places > kMaxPrecision) Overflow();
    ShiftUp(x.mag, -x.places);
    x.places = 0;
  }
  if (x.mag.IsZero()) {
    x.neg = false;
    x.places = 0;
  }
  DropTrailingZeros(x);
  return EncodeFitted(x);
}

// The text holds the integer digits and a power of ten, such as 1234e-2 for 12.34, so from_chars
// rounds once to the nearest double.
double BcdToDouble(const TBcd& bcd) {
  Dec x = Decode(bcd);
  if (x.mag.IsZero()) return 0.0;
  std::string text;
  if (x.neg) text.push_back('-');
  for (int i = x.mag.n - 1; i >= 0; --i) text.push_back(static_cast<char>('0' + x.mag.d[i]));
  text += "e-" + std::to_string(x.places);
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

bool CurrToBcd(Currency value, TBcd& bcd, int precision, int decimals) {
  Dec x = FromUInt64(value.raw < 0 ? 0 - static_cast<uint64_t>(value.raw) : static_cast<uint64_t>(value.raw),
                     value.raw < 0);
  // raw is the amount times 10^4, so the integer is read with four places: raw 125000 is 12.5.
  x.places = 4;
  try {
    TBcd in = EncodeFitted(x);
    TBcd out;
    // The return value is not used, so decimals lost to rounding still count as success. Writing
    // to a local first leaves `bcd` unchanged if this throws.
    NormalizeBcd(in, out, precision, decimals);
    bcd = out;
  } catch (const EBcdException&) {
    return false;
  }
  return true;
}

bool BcdToCurr(const TBcd& bcd, Currency& value) {
  Dec x = Decode(bcd);
  // Brings the value to exactly four places, by rounding or by adding zeros, so its digits are the
  // raw integer: 1.23455 becomes 1.2346, raw 12346.
  RoundTo(x, 4);
  if (x.places < 4) {
    ShiftUp(x.mag, 4 - x.places);
    x.places = 4;
  }
  x.places = 0;  // the value x 10^4 is the raw Currency
  uint64_t mag = 0;
  if (!ToUInt(x, true, mag)) return false;
  // The negative range reaches one further than the positive, so a magnitude of 2^63 is accepted
  // only with a minus sign.
  if (x.neg ? mag > uint64_t{1} << 63 : mag > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    return false;
  value.raw = x.neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  return true;
}

Currency BcdToCurr(const TBcd& bcd) {
  Currency c;
  if (!BcdToCurr(bcd, c)) Overflow();
  return c;
}

TBcd IntegerToBcd(int32_t value) { return Int64ToBcd(value); }

TBcd Int64ToBcd(int64_t value) {
  // Needs no Fit, as 64 bits give at most 20 digits.
  return Encode(FromUInt64(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), value < 0));
}

TBcd UInt64ToBcd(uint64_t value) { return Encode(FromUInt64(value, false)); }

// With `truncate` the fraction is dropped, otherwise it is rounded half away from zero: -2.7 gives
// -2 or -3. Throws when the result does not fit.
int64_t BcdToInt64(const TBcd& bcd, bool truncate) {
  Dec x = Decode(bcd);
  uint64_t mag = 0;
  if (!ToUInt(x, truncate, mag)) Overflow();
  if (x.neg ? mag > uint64_t{1} << 63 : mag > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
    Overflow();
  return x.neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
}

int32_t BcdToInteger(const TBcd& bcd, bool truncate) {
  int64_t v = BcdToInt64(bcd, truncate);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) Overflow();
  return static_cast<int32_t>(v);
}

int BcdCompare(const TBcd& a, const TBcd& b) { return CompareDec(Decode(a), Decode(b)); }

// Decodes the whole record, so zeros of any scale or sign count as zero and a malformed record
// throws.
bool BcdIsZero(const TBcd& bcd) { return Decode(bcd).mag.IsZero(); }

// Both operands are decoded into copies before the assignment, so `result` may be the same object
// as a or b.
void BcdAdd(const TBcd& a, const TBcd& b, TBcd& result) { result = EncodeFitted(AddDec(Decode(a), Decode(b))); }

void BcdSubtract(const TBcd& a, const TBcd& b, TBcd& result) {
  Dec nb = Decode(b);
  // Subtraction is addition of the negated operand; a zero stays unsigned.
  nb.neg = !nb.neg && !nb.mag.IsZero();
  result = EncodeFitted(AddDec(Decode(a), nb));
}

void BcdMultiply(const TBcd& a, const TBcd& b, TBcd& result) {
  Dec x = Decode(a), y = Decode(b);
  Dec r;
  MulMag(x.mag, y.mag, r.mag);
  // Scales add up: 1.5 x 0.25 is 15 x 25 = 375 with three places, 0.375. Fit rounds away any
  // places beyond the limit.
  r.places = x.places + y.places;
  r.neg = (x.neg != y.neg) && !r.mag.IsZero();
  result = EncodeFitted(r);
}

void BcdDivide(const TBcd& a, const TBcd& b, TBcd& result) {
  Dec x = Decode(a), y = Decode(b);
  if (y.mag.IsZero()) {
    // Zero by zero is reported as an invalid operation, anything else by zero as a division by
    // zero.
    if (x.mag.IsZero()) throw EInvalidOp("Invalid floating point operation");
    throw EZeroDivide("Floating point division by zero");
  }
  // Scale the dividend so the quotient carries 65 significant digits; the
  // 65th decides the rounding.
  int k = std::max(0, kMaxPrecision + 1 + y.mag.n - x.mag.n);
  Mag scaled = x.mag;
  ShiftUp(scaled, k);
  Dec r;
  DivMag(scaled, y.mag, r.mag);
  r.places = x.places + k - y.places;
  r.neg = (x.neg != y.neg) && !r.mag.IsZero();
  Fit(r);
  // Exact quotients come back short: 1 / 4 is 0.25, without the zeros that the scaling added.
  DropTrailingZeros(r);
  result = Encode(r);
}

TBcd BcdNegate(const TBcd& a) {
  Dec x = Decode(a);
  x.neg = !x.neg && !x.mag.IsZero();
  // Encoding anew uses as few digits as needed, so the result's precision can be smaller than that
  // of `a`.
  return Encode(x);
}

// Returns true when no non-zero digit was lost. 3.14159 with precision 5 and 2 places is stored as
// 00314 and gives false.
bool NormalizeBcd(const TBcd& in, TBcd& out, int precision, int places) {
  if (precision < 1 || precision > kMaxPrecision || places < 0 || places > precision || places > kMaxPlaces)
    throw EBcdException("Invalid BCD precision or scale");
  Dec x = Decode(in);
  bool lost = RoundTo(x, places);
  if (x.places < places) {
    ShiftUp(x.mag, places - x.places);
    x.places = places;
  }
  // Tested after rounding, which can add an integral digit: 9.99 to one place is 10.0 and no
  // longer fits precision 2.
  if (IntDigits(x) > precision - places) Overflow();
  out = Encode(x, precision);
  return !lost;
}

}  // namespace platform
