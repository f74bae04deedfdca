// Variant operators and comparisons. Each operation dereferences its
// operands, classifies them into kinds, picks the kind of the result by the
// class library's promotion table, converts both operands to it and
// computes there.
#include "platform/core/variant.h"

#include <cmath>
#include <limits>

#include "platform/core/currency.h"
#include "platform/core/datetime.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/variant_internal.h"

namespace platform {

using namespace detail;

namespace {

using Int128 = __int128;

enum class Arith { kAdd, kSub, kMul, kDiv };
enum class Integral { kDiv, kMod, kAnd, kOr, kXor };

// Held as Int128 so that a 128-bit result is compared with each limit without a signed/unsigned
// conversion.
constexpr Int128 kMinInt32 = std::numeric_limits<int32_t>::min();
constexpr Int128 kMaxInt32 = std::numeric_limits<int32_t>::max();
constexpr Int128 kMinInt64 = std::numeric_limits<int64_t>::min();
constexpr Int128 kMaxInt64 = std::numeric_limits<int64_t>::max();
constexpr Int128 kMaxUInt64 = std::numeric_limits<uint64_t>::max();

[[noreturn]] void RaiseVariantOverflow() { throw EVariantOverflowError("Variant overflow"); }

TVarType TypeOf(const Variant& v) { return VariantAccess::Type(v); }

// Integers, Booleans (-1 / 0) and Empty exactly.
Int128 ExactInt(const Variant& v) {
  const VarPayload& p = VariantAccess::P(v);
  switch (TypeOf(v)) {
    // Read straight from the payload: values above 9223372036854775807 do not fit the int64_t that
    // ToInt64 returns.
    case varUInt64:
      return p.u64;
    case varBoolean:
      // True counts as -1 in integer arithmetic, so True + 1 gives 0.
      return p.b ? -1 : 0;
    case varEmpty:
      return 0;
    default:
      return ToInt64(v, varInt64);
  }
}

// Int64, or UInt64 above its range when an operand was unsigned 64-bit.
Variant WideResult(Int128 r, bool unsigned_ok) {
  // Int64 is preferred even when an operand was UInt64: UInt64 3 - Integer 5 gives Int64 -2, and
  // only results from 2^63 upwards come back as UInt64.
  if (r >= kMinInt64 && r <= kMaxInt64) return Variant(static_cast<int64_t>(r));
  if (unsigned_ok && r >= 0 && r <= kMaxUInt64) return Variant(static_cast<uint64_t>(r));
  RaiseVariantOverflow();
}

// Integer for results within 32 bits unless an operand was 64-bit.
Variant IntResult(Int128 r, const Variant& a, const Variant& b) {
  Kind ka = KindOf(TypeOf(a)), kb = KindOf(TypeOf(b));
  // LongWord is classed as kInt64, so LongWord 1 + Integer 1 gives an Int64, while Integer
  // 2147483647 + 1 leaves the 32-bit range and widens through WideResult.
  if (ka != Kind::kInt64 && kb != Kind::kInt64 && r >= kMinInt32 && r <= kMaxInt32)
    return Variant(static_cast<int32_t>(r));
  return WideResult(r, TypeOf(a) == varUInt64 || TypeOf(b) == varUInt64);
}

// Computes in double and turns IEEE special results into errors where the operands do not explain
// them. Shared by plain float arithmetic, text operands and dates.
double FloatOp(Arith op, double x, double y) {
  double r = 0;
  switch (op) {
    case Arith::kAdd:
      r = x + y;
      break;
    case Arith::kSub:
      r = x - y;
      break;
    case Arith::kMul:
      r = x * y;
      break;
    case Arith::kDiv:
      // Tested before the division, which would quietly give an infinity or NaN. 0/0 and NaN/0 go
      // to RaiseInvalidOp, other numerators to RaiseZeroDivide.
      if (y == 0) {
        if (x == 0 || std::isnan(x)) RaiseInvalidOp();
        RaiseZeroDivide();
      }
      r = x / y;
      break;
  }
  // Only an infinity made from finite operands is an overflow: 1e308 * 10 raises, but infinity + 1
  // stays infinity.
  if (std::isinf(r) && std::isfinite(x) && std::isfinite(y)) throw EOverflow("Floating point overflow");
  return r;
}

bool IsTextOrEmpty(Kind k) { return k == Kind::kStr || k == Kind::kEmpty; }
bool IsDateLike(Kind k) { return k == Kind::kDate || k == Kind::kStamp; }

// The order of the tests is the precedence: the first kind found on either side wins, so Currency
// + Double is computed as Currency and BCD + Currency as BCD. Null and kOther must be dealt with
// by the caller, since they would fall through to the integer kinds here.
Kind ArithKind(Kind a, Kind b, Arith op) {
  if (a == Kind::kStamp || b == Kind::kStamp) return Kind::kStamp;
  if (a == Kind::kDate || b == Kind::kDate) return Kind::kDate;
  if (a == Kind::kBcd || b == Kind::kBcd) return Kind::kBcd;
  if (a == Kind::kCurr || b == Kind::kCurr) return Kind::kCurr;
  if (a == Kind::kFloat || b == Kind::kFloat) return Kind::kFloat;
  // Text joins only under + with text or Empty on the other side; otherwise it is a number, so "3"
  // + 4 gives 7 as a Double and "3" * "4" gives 12. Two Empty operands do not come in here and add
  // up to Integer 0.
  if (a == Kind::kStr || b == Kind::kStr)
    return (op == Arith::kAdd && IsTextOrEmpty(a) && IsTextOrEmpty(b)) ? Kind::kStr : Kind::kFloat;
  // The / operator on integers is real division: 7 / 2 gives 3.5. IntDiv is the truncating one.
  if (op == Arith::kDiv) return Kind::kFloat;
  if (a == Kind::kInt64 || b == Kind::kInt64) return Kind::kInt64;
  return Kind::kInt;  // Integers, Booleans, Empty
}

String Text(const Variant& v) { return TypeOf(v) == varEmpty ? String() : ToUString(v, varUString); }

// Joins two operands of which at least one is text. An Empty one takes on the other's type, so
// AnsiString + Empty stays an AnsiString and OleStr + Empty an OleStr; differing string types give
// a String.
Variant Concat(const Variant& a, const Variant& b) {
  TVarType ta = TypeOf(a) == varEmpty ? TypeOf(b) : TypeOf(a);
  TVarType tb = TypeOf(b) == varEmpty ? TypeOf(a) : TypeOf(b);
  if (ta == varString && tb == varString) {
    // Null stands for an Empty operand, which has no string block for AStr to read.
    const AnsiString* x = TypeOf(a) == varEmpty ? nullptr : &AStr(a);
    const AnsiString* y = TypeOf(b) == varEmpty ? nullptr : &AStr(b);
    CheckStringLength((x ? x->size() : 0) + (y ? y->size() : 0));
    AnsiString r = x ? *x : AnsiString();
    if (y) r += *y;
    return Variant(std::move(r));
  }
  String r;
  // Both pointers are set only when both operands already hold wide text; then they are appended
  // without intermediate copies. An AnsiString or Empty operand leaves its pointer null and takes
  // the route through Text.
  const String* x = (TypeOf(a) == varUString || TypeOf(a) == varOleStr) ? &UStr(a) : nullptr;
  const String* y = (TypeOf(b) == varUString || TypeOf(b) == varOleStr) ? &UStr(b) : nullptr;
  if (x && y) {
    CheckStringLength(x->size() + y->size());
    r.reserve(x->size() + y->size());
    r += *x;
    r += *y;
  } else {
    String l = Text(a);
    String t = Text(b);
    CheckStringLength(l.size() + t.size());
    r = std::move(l) + t;
  }
  if (ta == varOleStr && tb == varOleStr) return Variant::FromOleStr(std::move(r));
  return Variant(std::move(r));
}

// Works on both operands as day counts in double. Moment minus moment gives a Double, so 45000.5 -
// 45000 is 0.5, half a day; sums, and differences with a plain number on either side, give a
// moment again. `stamp` selects the timestamp type for the conversions and the result.
Variant DateArith(Arith op, const Variant& a, const Variant& b, Kind ka, Kind kb, bool stamp) {
  TVarType target = stamp ? VarSQLTimeStamp() : varDate;
  double x = ToDate(a, target), y = ToDate(b, target);
  // The distance between two moments is a number of days.
  if (op == Arith::kSub && IsDateLike(ka) && IsDateLike(kb)) return Variant(FloatOp(op, x, y));
  // A product or quotient is no longer a moment, so dates give a plain Double here and timestamps
  // are refused.
  if (op == Arith::kMul || op == Arith::kDiv) {
    if (stamp) RaiseVariantInvalidOp();
    return Variant(FloatOp(op, x, y));
  }
  double r = FloatOp(op, x, y);
  if (stamp) return VarSQLTimeStampCreate(DateTimeToSQLTimeStamp(r));
  return Variant::FromDate(r);
}

Variant BinaryArith(Arith op, const Variant& a0, const Variant& b0) {
  TVarType ta0 = TypeOf(a0), tb0 = TypeOf(b0);
  // Shortcut for the commonest pair, with the same result types as the general path. The product
  // of two 32-bit values is at most 2^62 in size, so int64_t cannot overflow. Division is left out
  // because it must give a Double. A reference does not match, as its type code also carries
  // varByRef.
  if (ta0 == varInteger && tb0 == varInteger && op != Arith::kDiv) {
    int64_t x = VariantAccess::P(a0).i32, y = VariantAccess::P(b0).i32;
    int64_t r = op == Arith::kAdd ? x + y : op == Arith::kSub ? x - y : x * y;
    if (r >= INT32_MIN && r <= INT32_MAX) return Variant(static_cast<int32_t>(r));
    return Variant(r);
  }
  if (ta0 == varDouble && tb0 == varDouble)
    return Variant(FloatOp(op, VariantAccess::P(a0).f64, VariantAccess::P(b0).f64));

  // The temporaries hold what a reference points to, so they have to live as long as `a` and `b`.
  Variant tmp_a, tmp_b;
  const Variant& a = DerefFast(a0, tmp_a);
  const Variant& b = DerefFast(b0, tmp_b);
  Kind ka = KindOf(TypeOf(a)), kb = KindOf(TypeOf(b));
  // Checked before Null, so an array plus Null raises instead of giving Null. Compare tests the
  // two in the opposite order.
  if (ka == Kind::kOther || kb == Kind::kOther) RaiseVariantInvalidOp();
  if (ka == Kind::kNull || kb == Kind::kNull) return Variant::Null();
  switch (ArithKind(ka, kb, op)) {
    case Kind::kInt:
    case Kind::kInt64: {
      Int128 x = ExactInt(a), y = ExactInt(b);
      // Division never arrives here, as ArithKind sends it to kFloat or higher, so the last branch
      // means multiplication. The range is judged afterwards by IntResult: Int64
      // 9223372036854775807 + 1 is formed in full and then raises, as no operand was UInt64.
      Int128 r = op == Arith::kAdd ? x + y : op == Arith::kSub ? x - y : x * y;
      return IntResult(r, a, b);
    }
    case Kind::kFloat:
      return Variant(FloatOp(op, ToDouble(a, varDouble), ToDouble(b, varDouble)));
    case Kind::kCurr: {
      Currency x = ToCurrency(a, varCurrency), y = ToCurrency(b, varCurrency);
      switch (op) {
        case Arith::kAdd:
          return Variant(x + y);
        case Arith::kSub:
          return Variant(x - y);
        case Arith::kMul:
          return Variant(x * y);
        case Arith::kDiv:
          return Variant(x / y);
      }
      break;
    }
    case Kind::kBcd: {
      TBcd x = ToBcd(a, VarFMTBcd()), y = ToBcd(b, VarFMTBcd()), r;
      switch (op) {
        case Arith::kAdd:
          BcdAdd(x, y, r);
          break;
        case Arith::kSub:
          BcdSubtract(x, y, r);
          break;
        case Arith::kMul:
          BcdMultiply(x, y, r);
          break;
        case Arith::kDiv:
          BcdDivide(x, y, r);
          break;
      }
      return VarFMTBcdCreate(r);
    }
    case Kind::kStr:
      return Concat(a, b);
    case Kind::kDate:
      return DateArith(op, a, b, ka, kb, false);
    case Kind::kStamp:
      return DateArith(op, a, b, ka, kb, true);
    default:
      break;
  }
  RaiseVariantInvalidOp();
}

// Operands of div, mod and the bitwise operations: integers as they are,
// everything else converted as to Int64 (floats rounded, text parsed).
Int128 IntegralOperand(const Variant& v, Kind k) {
  // The binary callers have already refused kOther, but operator~ relies on this test for it. Null
  // has to be handled before the call.
  if (k == Kind::kBcd || k == Kind::kStamp || k == Kind::kOther) RaiseVariantInvalidOp();
  return ExactInt(v);
}

Variant BinaryIntegral(Integral op, const Variant& a0, const Variant& b0) {
  Variant tmp_a, tmp_b;
  const Variant& a = DerefFast(a0, tmp_a);
  const Variant& b = DerefFast(b0, tmp_b);
  Kind ka = KindOf(TypeOf(a)), kb = KindOf(TypeOf(b));
  if (ka == Kind::kOther || kb == Kind::kOther) RaiseVariantInvalidOp();
  if (ka == Kind::kNull || kb == Kind::kNull) return Variant::Null();
  bool logical_op = op == Integral::kAnd || op == Integral::kOr || op == Integral::kXor;
  // Boolean with Boolean, text or Empty is logical and gives a Boolean. Boolean with a number
  // falls through to the bitwise code, where True is -1: True and 6 gives 6.
  if (logical_op && (ka == Kind::kBool || kb == Kind::kBool) &&
      (ka == Kind::kBool || IsTextOrEmpty(ka)) && (kb == Kind::kBool || IsTextOrEmpty(kb))) {
    bool x = ToBool(a, varBoolean), y = ToBool(b, varBoolean);
    return Variant(op == Integral::kAnd ? (x && y) : op == Integral::kOr ? (x || y) : (x != y));
  }
  Int128 x = IntegralOperand(a, ka), y = IntegralOperand(b, kb);
  Int128 r = 0;
  switch (op) {
    case Integral::kDiv:
    case Integral::kMod:
      if (y == 0) throw EDivByZero("Division by zero");
      // Division truncates toward zero and the remainder takes the sign of the dividend: -7 div 2
      // is -3 and -7 mod 2 is -1. In 128 bits the lowest Int64 divided by -1 is still
      // representable, and IntResult then raises the overflow.
      r = op == Integral::kDiv ? x / y : x % y;
      break;
    case Integral::kAnd:
      // Negative operands are sign-extended to 128 bits and UInt64 ones zero-extended, so Integer
      // -1 and UInt64 18446744073709551615 gives that same UInt64.
      r = x & y;
      break;
    case Integral::kOr:
      r = x | y;
      break;
    case Integral::kXor:
      r = x ^ y;
      break;
  }
  return IntResult(r, a, b);
}

// Shifts the bit pattern, filling with zeros in both directions, so Integer -8 shr 1 is
// 2147483644, not -4. The left operand alone decides the width; an Int64 count does not widen the
// result.
Variant Shift(bool left, const Variant& a0, const Variant& b0) {
  Variant tmp_a, tmp_b;
  const Variant& a = DerefFast(a0, tmp_a);
  const Variant& b = DerefFast(b0, tmp_b);
  Kind ka = KindOf(TypeOf(a)), kb = KindOf(TypeOf(b));
  if (ka == Kind::kOther || kb == Kind::kOther) RaiseVariantInvalidOp();
  if (ka == Kind::kNull || kb == Kind::kNull) return Variant::Null();
  Int128 x = IntegralOperand(a, ka);
  // Only the low bits of the count survive the masks below, which also keeps the shift defined in
  // C++: on 32 bits a count of 33 acts as 1, 32 as 0 and -1 as 31.
  auto n = static_cast<unsigned>(static_cast<int64_t>(IntegralOperand(b, kb)));
  // Text, floats and Booleans also shift in 32 bits when their integer value fits; a Double of
  // 5000000000 goes on to the 64-bit path.
  if (ka != Kind::kInt64 && x >= kMinInt32 && x <= kMaxInt32) {
    auto u = static_cast<uint32_t>(static_cast<int32_t>(x));
    u = left ? u << (n & 31) : u >> (n & 31);
    return Variant(static_cast<int32_t>(u));
  }
  auto u = static_cast<uint64_t>(x);
  u = left ? u << (n & 63) : u >> (n & 63);
  // Only UInt64 stays unsigned. LongWord comes this way too and gives an Int64: LongWord 1 shl 32
  // is 4294967296.
  if (TypeOf(a) == varUInt64) return Variant(u);
  return Variant(static_cast<int64_t>(u));
}

// -1, 0, 1. Null equals Null and is below everything else.
int Compare(const Variant& a0, const Variant& b0) {
  if (TypeOf(a0) == varInteger && TypeOf(b0) == varInteger) {
    int32_t x = VariantAccess::P(a0).i32, y = VariantAccess::P(b0).i32;
    return (x > y) - (x < y);
  }
  Variant tmp_a, tmp_b;
  const Variant& a = DerefFast(a0, tmp_a);
  const Variant& b = DerefFast(b0, tmp_b);
  Kind ka = KindOf(TypeOf(a)), kb = KindOf(TypeOf(b));
  // Null is settled before kOther is refused, so comparing Null with an array gives an order
  // instead of an error.
  if (ka == Kind::kNull || kb == Kind::kNull) return ka == kb ? 0 : ka == Kind::kNull ? -1 : 1;
  if (ka == Kind::kOther || kb == Kind::kOther) RaiseVariantInvalidOp();
  // Text against text is compared as text, so "10" is below "9", while "10" against the number 9
  // is compared as Double further down and is above it. Empty reads as the empty string here and
  // so equals one.
  if (IsTextOrEmpty(ka) && IsTextOrEmpty(kb)) {
    if (ka == Kind::kEmpty && kb == Kind::kEmpty) return 0;
    if (TypeOf(a) == varString && TypeOf(b) == varString) {
      int c = AStr(a).compare(AStr(b));
      return (c > 0) - (c < 0);
    }
    int c = Text(a).compare(Text(b));
    return (c > 0) - (c < 0);
  }
  auto three_way = [](auto x, auto y) { return (x > y) - (x < y); };
  // Boolean against a number does not match and is compared by value below. Against integers True
  // is -1, so it equals Integer -1 and is less than 0.
  if ((ka == Kind::kBool || kb == Kind::kBool) && (ka == Kind::kBool || IsTextOrEmpty(ka)) &&
      (kb == Kind::kBool || IsTextOrEmpty(kb)))
    return three_way(ToBool(a, varBoolean), ToBool(b, varBoolean));  // False < True
  // From here the order of the tests follows the precedence in ArithKind: timestamp, date, BCD,
  // Currency, then float.
  if (IsDateLike(ka) || IsDateLike(kb)) {
    TVarType target = (ka == Kind::kStamp || kb == Kind::kStamp) ? VarSQLTimeStamp() : varDate;
    return three_way(ToDate(a, target), ToDate(b, target));
  }
  if (ka == Kind::kBcd || kb == Kind::kBcd) return BcdCompare(ToBcd(a, VarFMTBcd()), ToBcd(b, VarFMTBcd()));
  if (ka == Kind::kCurr || kb == Kind::kCurr)
    return three_way(ToCurrency(a, varCurrency).raw, ToCurrency(b, varCurrency).raw);
  if (ka == Kind::kFloat || kb == Kind::kFloat || ka == Kind::kStr || kb == Kind::kStr)
    return three_way(ToDouble(a, varDouble), ToDouble(b, varDouble));
  // The comparison runs in 128 bits, so Int64 -1 is below UInt64 18446744073709551615, which a
  // mixed 64-bit comparison in C++ would get wrong.
  return three_way(ExactInt(a), ExactInt(b));
}

}  // namespace

Variant operator+(const Variant& a, const Variant& b) { return BinaryArith(Arith::kAdd, a, b); }
Variant operator-(const Variant& a, const Variant& b) { return BinaryArith(Arith::kSub, a, b); }
Variant operator*(const Variant& a, const Variant& b) { return BinaryArith(Arith::kMul, a, b); }
Variant operator/(const Variant& a, const Variant& b) { return BinaryArith(Arith::kDiv, a, b); }
Variant IntDiv(const Variant& a, const Variant& b) { return BinaryIntegral(Integral::kDiv, a, b); }
Variant operator%(const Variant& a, const Variant& b) { return BinaryIntegral(Integral::kMod, a, b); }
Variant operator&(const Variant& a, const Variant& b) { return BinaryIntegral(Integral::kAnd, a, b); }
Variant operator|(const Variant& a, const Variant& b) { return BinaryIntegral(Integral::kOr, a, b); }
Variant operator^(const Variant& a, const Variant& b) { return BinaryIntegral(Integral::kXor, a, b); }
Variant operator<<(const Variant& a, const Variant& b) { return Shift(true, a, b); }
Variant operator>>(const Variant& a, const Variant& b) { return Shift(false, a, b); }

// Negates within the operand's own kind where it has one; text goes through Double, so "5" gives
// -5.0. Timestamps, arrays and interfaces are refused.
Variant operator-(const Variant& a0) {
  Variant tmp;
  const Variant& a = DerefFast(a0, tmp);
  const VarPayload& p = VariantAccess::P(a);
  TVarType t = TypeOf(a);
  switch (KindOf(t)) {
    case Kind::kNull:
      return Variant::Null();
    case Kind::kEmpty:
    case Kind::kInt:
    case Kind::kBool:
    case Kind::kInt64:
      // The operand is passed twice so that it alone sets the width: Integer -2147483648 negates
      // to Int64 2147483648, LongWord 5 to Int64 -5, and True to Integer 1.
      return IntResult(-ExactInt(a), a, a);
    case Kind::kFloat:
      return t == varSingle ? Variant(-p.f32) : Variant(-p.f64);
    case Kind::kCurr:
      return Variant(-Currency{p.i64});
    case Kind::kDate:
      return Variant::FromDate(-p.f64);
    case Kind::kStr:
      return Variant(-ToDouble(a, varDouble));
    case Kind::kBcd:
      return VarFMTBcdCreate(BcdNegate(Bcd(a)));
    default:
      RaiseVariantInvalidOp();
  }
}

Variant operator~(const Variant& a0) {
  Variant tmp;
  const Variant& a = DerefFast(a0, tmp);
  const VarPayload& p = VariantAccess::P(a);
  TVarType t = TypeOf(a);
  switch (t) {
    case varNull:
      return Variant::Null();
    case varBoolean:
      return Variant(!p.b);
    // Unsigned types keep their width.
    case varByte:
      // The operand is promoted to int before ~, so the cast back is what keeps the width: Byte 5
      // gives 250, not -6.
      return Variant(static_cast<unsigned char>(~p.u8));
    case varWord:
      return Variant(static_cast<unsigned short>(~p.u16));
    case varLongWord:
      return Variant(static_cast<uint32_t>(~p.u32));
    case varUInt64:
      return Variant(static_cast<uint64_t>(~p.u64));
    case varInt64:
      return Variant(static_cast<int64_t>(~p.i64));
    default:
      break;
  }
  Kind k = KindOf(t);
  if (k == Kind::kStr) {
    // "True" and "False" negate logically, numbers bitwise.
    String s = ToUString(a, varUString);
    int64_t i;
    double d;
    bool b;
    // Numbers are tried first, so text that parses as a number is negated bitwise whatever
    // TryStrToBool makes of it: "5" gives -6.
    if (!TryStrToInt64(s, i) && !TryStrToFloat(s, d) && TryStrToBool(s, b)) return Variant(!b);
  }
  // Smaller signed integers, Empty, floats, dates and numeric text end here: Integer 5 gives -6
  // and Empty gives -1.
  return IntResult(~IntegralOperand(a, k), a, a);
}

// All six operators read the sign from Compare, so Null == Null is true, Null < 0 is true, and
// arrays or interfaces raise unless the other side is Null.
bool operator==(const Variant& a, const Variant& b) { return Compare(a, b) == 0; }
bool operator!=(const Variant& a, const Variant& b) { return Compare(a, b) != 0; }
bool operator<(const Variant& a, const Variant& b) { return Compare(a, b) < 0; }
bool operator<=(const Variant& a, const Variant& b) { return Compare(a, b) <= 0; }
bool operator>(const Variant& a, const Variant& b) { return Compare(a, b) > 0; }
bool operator>=(const Variant& a, const Variant& b) { return Compare(a, b) >= 0; }

// Stricter than the operators about missing values: Empty matches only Empty and Null only Null.
// Empty == 0 holds through Compare, but here the pair is vrNotEqual. No order is reported for such
// pairs, and only two real values reach Compare, which may raise.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  bool a_empty = VarIsEmpty(a), b_empty = VarIsEmpty(b), a_null = VarIsNull(a), b_null = VarIsNull(b);
  if (a_empty) return b_empty ? vrEqual : vrNotEqual;
  if (a_null) return b_null ? vrEqual : vrNotEqual;
  if (b_empty || b_null) return vrNotEqual;
  int c = Compare(a, b);
  return c == 0 ? vrEqual : c < 0 ? vrLessThan : vrGreaterThan;
}

bool VarSameValue(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }

}  // namespace platform
