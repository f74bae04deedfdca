// Conversions between Variant kinds: the class library's rules, on top of
// the number, date, BCD and code-page routines of the core library.
#include "platform/core/variant.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/core/codepage.h"
#include "platform/core/currency.h"
#include "platform/core/datetime.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/variant_internal.h"

namespace platform {

using namespace detail;

namespace {

// Both limits are powers of two and so exact as doubles. The largest Int64 is not: it would round
// up to 2^63, which is why the range tests use "less than" these.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Half-to-even, as the class library rounds a float stored as an integer.
int64_t FloatToInt64(double d, TVarType from, TVarType target) {
  // Written as a negated range test so that NaN, which fails both comparisons, raises the error
  // too.
  if (!(d >= -kTwo63 && d < kTwo63)) RaiseOverflowError(from, target);
  return Round(d);
}

// Rounds half to even in integers, since a Currency counts ten-thousandths. 2.5 is raw 25000,
// giving q = 2 and r = 5000, and stays 2; 3.5 has an odd q and becomes 4. Division truncates
// toward zero, so -2.5001 starts at q = -2 and steps away from zero to -3.
int64_t CurrToInt64(Currency c) {
  int64_t q = c.raw / 10000, r = c.raw % 10000;
  int64_t ar = r < 0 ? -r : r;
  if (ar > 5000 || (ar == 5000 && (q & 1))) q += r < 0 ? -1 : 1;
  return q;
}

String TextOf(const Variant& v) {
  return VariantAccess::Type(v) == varString ? AnsiToString(AStr(v)) : UStr(v);
}

// Digits only, for values above the Int64 range.
bool ParseUInt64(const String& s, uint64_t& value) {
  // Outer spaces and one leading plus are accepted. A minus sign fails, as does text with no
  // digits, and `value` is then left unset.
  size_t i = 0, end = s.size();
  while (i < end && s[i] == u' ') ++i;
  while (end > i && s[end - 1] == u' ') --end;
  if (i < end && s[i] == u'+') ++i;
  if (i == end) return false;
  // With 128 bits the sum can pass the UInt64 limit without wrapping, so testing after each digit
  // catches the overflow.
  unsigned __int128 v = 0;
  for (; i < end; ++i) {
    if (s[i] < u'0' || s[i] > u'9') return false;
    v = v * 10 + static_cast<unsigned>(s[i] - u'0');
    if (v > std::numeric_limits<uint64_t>::max()) return false;
  }
  value = static_cast<uint64_t>(v);
  return true;
}

double StampToDate(const Variant& v) { return SQLTimeStampToDateTime(SQLStamp(v)); }

template <typename T>
T Narrow(int64_t value, TVarType from, TVarType target) {
  // T must be narrower than 64 bits: with uint64_t the comparison would turn negative values into
  // huge unsigned ones.
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
    RaiseOverflowError(from, target);
  return static_cast<T>(value);
}

}  // namespace

namespace detail {

// Expects a Variant that is already dereferenced. `target` only names the wanted kind in errors;
// callers with a narrower target apply Narrow to the result. varEmpty counts as 0, while varNull
// has no case and ends in a cast error.
int64_t ToInt64(const Variant& v, TVarType target) {
  const VarPayload& p = VariantAccess::P(v);
  TVarType t = VariantAccess::Type(v);
  switch (t) {
    case varEmpty:
      return 0;
    case varSmallint:
      return p.i16;
    case varInteger:
      return p.i32;
    case varShortInt:
      return p.i8;
    case varByte:
      return p.u8;
    case varWord:
      return p.u16;
    case varLongWord:
      return p.u32;
    case varInt64:
      return p.i64;
    case varUInt64:
      // The upper half of the UInt64 range would turn negative in the cast.
      if (p.u64 > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) RaiseOverflowError(t, target);
      return static_cast<int64_t>(p.u64);
    case varSingle:
      return FloatToInt64(p.f32, t, target);
    case varDouble:
    case varDate:
      return FloatToInt64(p.f64, t, target);
    case varCurrency:
      return CurrToInt64(Currency{p.i64});
    case varBoolean:
      // True is -1, matching the form StoreRaw writes.
      return p.b ? -1 : 0;
    case varOleStr:
    case varUString:
    case varString: {
      String s = TextOf(v);
      int64_t i;
      // Integer parsing comes first because a double holds only 53 significant bits and would
      // alter long numbers. Text such as "2.5" falls through to the float route and gives 2.
      if (TryStrToInt64(s, i)) return i;
      double d;
      if (TryStrToFloat(s, d)) return FloatToInt64(d, t, target);
      RaiseCastError(t, target);
    }
    default:
      // The BCD and time-stamp type codes are obtained by calls, so they are compared here after
      // the fixed cases.
      if (t == VarFMTBcd()) {
        try {
          return BcdToInt64(Bcd(v));
        } catch (const EBcdOverflowException&) {
          // Turns the BCD library's exception into the overflow error that other sources raise.
          RaiseOverflowError(t, target);
        }
      }
      if (t == VarSQLTimeStamp()) return FloatToInt64(StampToDate(v), t, target);
      RaiseCastError(t, target);
  }
}

// Handles here what only fits above the Int64 range and leaves the rest to ToInt64, then refuses
// negative results. The string "-1" therefore fails to parse here, becomes -1 there and ends as an
// overflow, while -0.4 rounds to 0 and passes.
uint64_t ToUInt64(const Variant& v, TVarType target) {
  const VarPayload& p = VariantAccess::P(v);
  TVarType t = VariantAccess::Type(v);
  switch (t) {
    case varUInt64:
      return p.u64;
    case varSingle:
    case varDouble:
    case varDate: {
      double d = t == varSingle ? p.f32 : p.f64;
      // Smaller values, negatives and NaN go on to ToInt64, which rounds or raises.
      if (d >= kTwo63 && d < kTwo64) return static_cast<uint64_t>(d);  // integral at this size
      break;
    }
    case varOleStr:
    case varUString:
    case varString: {
      uint64_t u;
      if (ParseUInt64(TextOf(v), u)) return u;
      break;
    }
    default:
      break;
  }
  int64_t i = ToInt64(v, target);
  if (i < 0) RaiseOverflowError(t, target);
  return static_cast<uint64_t>(i);
}

double ToDouble(const Variant& v, TVarType target) {
  const VarPayload& p = VariantAccess::P(v);
  TVarType t = VariantAccess::Type(v);
  switch (t) {
    case varSingle:
      return p.f32;
    case varDouble:
    case varDate:
      return p.f64;
    case varCurrency:
      return static_cast<double>(CurrToDouble(Currency{p.i64}));
    case varUInt64:
      // Converted directly, because ToInt64 at the end would reject values from 2^63 up.
      return static_cast<double>(p.u64);
    case varOleStr:
    case varUString:
    case varString: {
      double d;
      if (TryStrToFloat(TextOf(v), d)) return d;
      RaiseCastError(t, target);
    }
    default:
      if (t == VarFMTBcd()) return BcdToDouble(Bcd(v));
      if (t == VarSQLTimeStamp()) return StampToDate(v);
      // Covers the remaining integers, varBoolean as -1 or 0 and varEmpty as 0. Kinds that are not
      // numbers raise their cast error in there.
      return static_cast<double>(ToInt64(v, target));
  }
}

Currency ToCurrency(const Variant& v, TVarType target) {
  const VarPayload& p = VariantAccess::P(v);
  TVarType t = VariantAccess::Type(v);
  switch (t) {
    case varCurrency:
      return Currency{p.i64};
    case varSingle:
    case varDouble:
    case varDate:
      try {
        return DoubleToCurr(t == varSingle ? p.f32 : p.f64);
      } catch (const EInvalidOp&) {
        RaiseOverflowError(t, target);
      }
    case varOleStr:
    case varUString:
    case varString: {
      Currency c;
      // Parsed straight to Currency, so decimal digits do not pass through a binary double.
      if (TryStrToCurr(TextOf(v), c)) return c;
      RaiseCastError(t, target);
    }
    case varUInt64:
      // The limit is tested in whole units before scaling, so the multiplication by 10000 cannot
      // overflow. The largest whole amount is 922337203685477.
      if (p.u64 > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 10000)) RaiseOverflowError(t, target);
      return Currency{static_cast<int64_t>(p.u64) * 10000};
    default: {
      if (t == VarFMTBcd()) {
        Currency c;
        if (!BcdToCurr(Bcd(v), c)) RaiseOverflowError(t, target);
        return c;
      }
      if (t == VarSQLTimeStamp()) return DoubleToCurr(StampToDate(v));
      // Integers need the same test at both ends, as they can be negative.
      int64_t i = ToInt64(v, target);
      if (i > std::numeric_limits<int64_t>::max() / 10000 || i < std::numeric_limits<int64_t>::min() / 10000)
        RaiseOverflowError(t, target);
      return Currency{i * 10000};
    }
  }
}

// Numbers are compared with zero in their own format, without rounding: 0.3 is true, though
// ToInt64 would make it 0.
bool ToBool(const Variant& v, TVarType target) {
  const VarPayload& p = VariantAccess::P(v);
  TVarType t = VariantAccess::Type(v);
  switch (t) {
    case varBoolean:
      return p.b;
    case varEmpty:
      return false;
    case varSingle:
      return p.f32 != 0;
    case varDouble:
    case varDate:
      return p.f64 != 0;
    case varCurrency:
    case varInt64:
    case varUInt64:
      // All three kinds occupy the same 8 payload bytes, and only zero has no bit set, so one
      // unsigned test serves them.
      return p.u64 != 0;
    case varOleStr:
    case varUString:
    case varString: {
      bool b;
      if (TryStrToBool(TextOf(v), b)) return b;
      RaiseCastError(t, target);
    }
    default:
      if (t == VarFMTBcd()) return !BcdIsZero(Bcd(v));
      if (KindOf(t) == Kind::kInt || t == varLongWord) return ToInt64(v, target) != 0;
      RaiseCastError(t, target);
  }
}

TDateTime ToDate(const Variant& v, TVarType target) {
  TVarType t = VariantAccess::Type(v);
  if (KindOf(t) == Kind::kStr) {
    TDateTime d;
    if (TryStrToDateTime(TextOf(v), d)) return d;
    RaiseCastError(t, target);
  }
  if (t == VarSQLTimeStamp()) return StampToDate(v);
  return ToDouble(v, target);
}

String ToUString(const Variant& v, TVarType target) {
  const VarPayload& p = VariantAccess::P(v);
  TVarType t = VariantAccess::Type(v);
  switch (t) {
    case varEmpty:
      return String();
    case varOleStr:
    case varUString:
      return UStr(v);
    case varString:
      return AnsiToString(AStr(v));
    case varSingle:
      // Seven digits are about what a float holds. With double precision, 0.1 would show the
      // digits of its binary error.
      return FloatToStrF(p.f32, ffGeneral, 7, 0);
    case varDouble:
      return FloatToStr(p.f64);
    case varCurrency:
      return CurrToStr(Currency{p.i64});
    case varDate:
      return DateTimeToStr(p.f64);
    case varBoolean:
      return BoolToStr(p.b, true);
    case varUInt64:
      return UIntToStr(p.u64);
    default:
      if (t == VarFMTBcd()) return BcdToStr(Bcd(v));
      if (t == VarSQLTimeStamp()) return SQLTimeStampToStr(String(), SQLStamp(v));
      // varNull never gets this far as an integer kind and raises below; VarToStrDef handles it
      // before calling.
      if (KindOf(t) == Kind::kInt || KindOf(t) == Kind::kInt64) return IntToStr(ToInt64(v, target));
      RaiseCastError(t, target);
  }
}

AnsiString ToAnsi(const Variant& v, TVarType target) {
  // Text that is already ANSI is returned unchanged, avoiding a round trip through UTF-16 that
  // could lose characters.
  if (VariantAccess::Type(v) == varString) return AStr(v);
  return StringToAnsi(ToUString(v, target));
}

TBcd ToBcd(const Variant& v, TVarType target) {
  const VarPayload& p = VariantAccess::P(v);
  TVarType t = VariantAccess::Type(v);
  switch (t) {
    case varSingle:
    case varDouble:
    case varDate:
      try {
        return DoubleToBcd(t == varSingle ? p.f32 : p.f64);
      } catch (const EBcdException&) {
        RaiseOverflowError(t, target);
      }
    case varCurrency: {
      TBcd b;
      CurrToBcd(Currency{p.i64}, b);  // every Currency fits 32 digits
      return b;
    }
    case varUInt64:
      // Kept apart from the other integers because ToInt64 would refuse the upper half of the
      // range.
      return UInt64ToBcd(p.u64);
    case varOleStr:
    case varUString:
    case varString: {
      TBcd b;
      if (TryStrToBcd(TextOf(v), b)) return b;
      RaiseCastError(t, target);
    }
    default:
      if (t == VarFMTBcd()) return Bcd(v);
      // Refused explicitly, since ToInt64 below would accept a time stamp and turn it into a day
      // number.
      if (t == VarSQLTimeStamp()) RaiseCastError(t, target);
      return Int64ToBcd(ToInt64(v, target));
  }
}

TSQLTimeStamp ToStamp(const Variant& v, TVarType target) {
  TVarType t = VariantAccess::Type(v);
  if (t == VarSQLTimeStamp()) return SQLStamp(v);
  if (t == varEmpty) return NullSQLTimeStamp;
  if (KindOf(t) == Kind::kStr) {
    TSQLTimeStamp s;
    if (TryStrToSQLTimeStamp(TextOf(v), s)) return s;
    RaiseCastError(t, target);
  }
  if (t == varBoolean) RaiseCastError(t, target);
  return DateTimeToSQLTimeStamp(ToDouble(v, target));
}

}  // namespace detail

// ---- Member conversions ------------------------------------------------------------------

int32_t Variant::ToInteger() const {
  // References are followed first, because the detail functions have no cases for them. `tmp` must
  // stay in scope as long as `d`, which may refer to it. The value passes through Int64, so
  // 2147483648 converts there and is then refused by Narrow.
  Variant tmp;
  const Variant& d = DerefFast(*this, tmp);
  return Narrow<int32_t>(detail::ToInt64(d, varInteger), d.VarType(), varInteger);
}

int64_t Variant::AsInt64() const {
  Variant tmp;
  return detail::ToInt64(DerefFast(*this, tmp), varInt64);
}

double Variant::ToDouble() const {
  Variant tmp;
  // Inside the class, the bare name would find this member and not the conversion function.
  return detail::ToDouble(DerefFast(*this, tmp), varDouble);
}

Currency Variant::AsCurrency() const {
  Variant tmp;
  return ToCurrency(DerefFast(*this, tmp), varCurrency);
}

bool Variant::ToBoolean() const {
  Variant tmp;
  return ToBool(DerefFast(*this, tmp), varBoolean);
}

TDateTime Variant::AsDate() const {
  Variant tmp;
  return ToDate(DerefFast(*this, tmp), varDate);
}

String Variant::AsString() const {
  Variant tmp;
  return ToUString(DerefFast(*this, tmp), varUString);
}

AnsiString Variant::AsAnsiString() const {
  Variant tmp;
  return ToAnsi(DerefFast(*this, tmp), varString);
}

// ---- Free conversions ----------------------------------------------------------------------

String VarToStr(const Variant& v) { return VarToStrDef(v, String()); }

String VarToWideStr(const Variant& v) { return VarToStr(v); }

// Only varNull yields the default. varEmpty goes through ToUString and becomes an empty string,
// whatever the default is.
String VarToStrDef(const Variant& v, const String& default_value) {
  Variant tmp;
  const Variant& d = DerefFast(v, tmp);
  if (d.VarType() == varNull) return default_value;
  return ToUString(d, varUString);
}

TDateTime VarToDateTime(const Variant& v) {
  Variant tmp;
  return ToDate(DerefFast(v, tmp), varDate);
}

TBcd VarToBcd(const Variant& v) {
  Variant tmp;
  return ToBcd(DerefFast(v, tmp), VarFMTBcd());
}

TSQLTimeStamp VarToSQLTimeStamp(const Variant& v) {
  Variant tmp;
  return ToStamp(DerefFast(v, tmp), VarSQLTimeStamp());
}

// Central conversion, also used by StoreRaw and the array element code. The result is a new value
// with references followed, and the source is left as it was.
Variant VarAsType(const Variant& v, TVarType type) {
  Variant tmp;
  const Variant& d = DerefFast(v, tmp);
  TVarType from = d.VarType();
  // Besides saving work, this lets kinds without a case below, such as varError, pass when no
  // change of kind is asked for.
  if (from == type) return d;
  switch (type) {
    case varEmpty:
      // The value is simply dropped for this target and the next, so even varNull converts without
      // an error.
      return Variant();
    case varNull:
      return Variant::Null();
    case varSmallint:
      // Conversion takes two steps: ToInt64 rounds and checks the 64-bit range, then Narrow checks
      // the target's. 32767.4 becomes 32767, while 32767.6 rounds to 32768 and raises.
      return Variant(Narrow<int16_t>(ToInt64(d, type), from, type));
    case varInteger:
      return Variant(Narrow<int32_t>(ToInt64(d, type), from, type));
    case varShortInt:
      return Variant(static_cast<signed char>(Narrow<int8_t>(ToInt64(d, type), from, type)));
    case varByte:
      return Variant(static_cast<unsigned char>(Narrow<uint8_t>(ToInt64(d, type), from, type)));
    case varWord:
      return Variant(Narrow<uint16_t>(ToInt64(d, type), from, type));
    case varLongWord:
      return Variant(Narrow<uint32_t>(ToInt64(d, type), from, type));
    case varInt64:
      return Variant(static_cast<int64_t>(ToInt64(d, type)));
    case varUInt64:
      // Uses its own routine instead of ToInt64, so values from 2^63 up survive.
      return Variant(static_cast<uint64_t>(ToUInt64(d, type)));
    case varSingle: {
      double x = detail::ToDouble(d, type);
      // Infinities and NaN have float forms and pass through. A finite value such as 1e39 does not
      // fit and raises instead of silently becoming infinite.
      if (std::isfinite(x) && std::fabs(x) > FLT_MAX) RaiseOverflowError(from, type);
      return Variant(static_cast<float>(x));
    }
    case varDouble:
      return Variant(detail::ToDouble(d, type));
    case varCurrency:
      return Variant(ToCurrency(d, type));
    case varDate:
      return Variant::FromDate(ToDate(d, type));
    case varOleStr:
      return Variant::FromOleStr(ToUString(d, type));
    case varUString:
      return Variant(ToUString(d, type));
    case varString:
      return Variant(ToAnsi(d, type));
    case varBoolean:
      return Variant(ToBool(d, type));
    case varDispatch:
    case varUnknown:
      // varEmpty becomes a nil interface of the wanted kind.
      if (from == varEmpty) return type == varDispatch ? Variant::FromDispatch(nullptr) : Variant::FromUnknown(nullptr);
      // Works in this direction only: a varUnknown source asked for as varDispatch falls through
      // to the cast error.
      if (from == varDispatch && type == varUnknown) return Variant::FromUnknown(VariantAccess::P(d).intf);
      RaiseCastError(from, type);
    default:
      if (type == VarFMTBcd()) return VarFMTBcdCreate(ToBcd(d, type));
      if (type == VarSQLTimeStamp()) return VarSQLTimeStampCreate(ToStamp(d, type));
      RaiseCastError(from, type);
  }
}

// The new value is complete before `dest` is assigned, so both may be the same Variant, and a
// failed conversion leaves `dest` unchanged.
void VarCast(Variant& dest, const Variant& source, TVarType type) { dest = VarAsType(source, type); }

}  // namespace platform
