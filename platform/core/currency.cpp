/*
 * Computes on `raw`, the amount times 10000, after widening to 128 bits so that intermediate
 * results cannot overflow. Sums and products with an integer go straight to Checked, which narrows
 * back to 64 bits or raises. A product of two amounts is first scaled down by DivideHalfEven, and
 * quotients take the path through Divide, which handles zero divisors.
 */
#include "platform/core/currency.h"

#include <cmath>

#include "platform/core/math.h"

namespace platform {

namespace {

using Int128 = __int128;
constexpr int64_t kScale = 10000;

// Also catches the negation of the lowest amount, which has no positive counterpart in 64 bits.
Currency Checked(Int128 raw) {
  if (raw > INT64_MAX || raw < INT64_MIN) RaiseInvalidOp();
  return Currency{static_cast<int64_t>(raw)};
}

// num / den rounded half to even; den != 0.
Int128 DivideHalfEven(Int128 num, Int128 den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  Int128 q = num / den;
  Int128 r = num % den;  // same sign as num
  if (r < 0) r = -r;
  const Int128 twice = 2 * r;
  // A tie moves away from zero only when q is odd: 15/10 gives 2, 25/10 stays 2, -15/10 gives -2.
  if (twice > den || (twice == den && (q & 1) != 0)) q += num < 0 ? -1 : 1;
  return q;
}

Currency Divide(Int128 num, Int128 den) {
  if (den == 0) {
    if (num == 0) RaiseInvalidOp();
    RaiseZeroDivide();
  }
  return Checked(DivideHalfEven(num, den));
}

}  // namespace

Currency DoubleToCurr(Extended value) {
  const Extended scaled = std::nearbyint(value * kScale);
  // Written as a negated range test so that NaN, which fails both comparisons, raises too.
  if (!(scaled >= -9223372036854775808.0L && scaled < 9223372036854775808.0L)) RaiseInvalidOp();
  return Currency{static_cast<int64_t>(scaled)};
}

Extended CurrToDouble(Currency value) { return static_cast<Extended>(value.raw) / kScale; }

Currency operator-(Currency a) { return Checked(-static_cast<Int128>(a.raw)); }
Currency operator+(Currency a, Currency b) { return Checked(static_cast<Int128>(a.raw) + b.raw); }
Currency operator-(Currency a, Currency b) { return Checked(static_cast<Int128>(a.raw) - b.raw); }
Currency operator*(Currency a, Currency b) { return Checked(DivideHalfEven(static_cast<Int128>(a.raw) * b.raw, kScale)); }
Currency operator/(Currency a, Currency b) { return Divide(static_cast<Int128>(a.raw) * kScale, b.raw); }

Currency operator+(Currency a, int64_t b) { return Checked(static_cast<Int128>(a.raw) + static_cast<Int128>(b) * kScale); }
Currency operator+(int64_t a, Currency b) { return b + a; }
Currency operator-(Currency a, int64_t b) { return Checked(static_cast<Int128>(a.raw) - static_cast<Int128>(b) * kScale); }
Currency operator-(int64_t a, Currency b) { return Checked(static_cast<Int128>(a) * kScale - b.raw); }
Currency operator*(Currency a, int64_t b) { return Checked(static_cast<Int128>(a.raw) * b); }
Currency operator*(int64_t a, Currency b) { return b * a; }
Currency operator/(Currency a, int64_t b) { return Divide(a.raw, b); }
// Scaled twice because the divisor carries one factor itself: 1 / 4.0000 is 100000000 / 40000 =
// 2500, or 0.25.
Currency operator/(int64_t a, Currency b) { return Divide(static_cast<Int128>(a) * kScale * kScale, b.raw); }

}  // namespace platform
