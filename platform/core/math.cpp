/*
 * Rounds floating-point values to integers and decimals, compares them within a tolerance and
 * raises them to powers. The four int64 conversions round in Extended first and then share one
 * range check, so NaN and oversized values raise EInvalidOp before the cast. Decimal rounding gets
 * its power of ten from IntPower: RoundTo passes through the int64 Round and inherits its range
 * error, while SimpleRoundTo stays in Extended throughout.
 */
#include "platform/core/math.h"

#include <climits>
#include <cmath>

#include "platform/core/sysexcept.h"

namespace platform {

namespace {

constexpr Extended kTwo63 = 9223372036854775808.0L;

// An integral value to int64, or EInvalidOp when it does not fit.
int64_t ToInt64(Extended integral) {
  // The test is negated so that NaN, which fails both comparisons, raises too. The upper bound is
  // exclusive: -2^63 fits an int64, 2^63 does not.
  if (!(integral >= -kTwo63 && integral < kTwo63)) RaiseInvalidOp();
  return static_cast<int64_t>(integral);
}

}  // namespace

void RaiseInvalidOp() { throw EInvalidOp(u"Invalid floating point operation"); }
void RaiseZeroDivide() { throw EZeroDivide(u"Floating point division by zero"); }

int64_t Round(Extended value) {
  // nearbyint follows the rounding mode, which nobody here changes from
  // round-to-nearest-even.
  return ToInt64(std::nearbyint(value));
}

int64_t Trunc(Extended value) { return ToInt64(std::trunc(value)); }
int64_t Floor(Extended value) { return ToInt64(std::floor(value)); }
int64_t Ceil(Extended value) { return ToInt64(std::ceil(value)); }

Extended Int(Extended value) { return std::trunc(value); }

Extended Frac(Extended value) { return value - std::trunc(value); }

int Sign(Extended value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

bool IsNan(Extended value) { return std::isnan(value); }
bool IsInfinite(Extended value) { return std::isinf(value); }

bool SameValue(Extended a, Extended b, Extended epsilon) {
  constexpr Extended kResolution = 1E-19L * 1000;
  if (epsilon == 0) epsilon = std::fmax(std::fmin(std::fabs(a), std::fabs(b)) * kResolution, kResolution);
  return a > b ? (a - b) <= epsilon : (b - a) <= epsilon;
}

bool SameValue(double a, double b, double epsilon) {
  constexpr double kResolution = 1E-15 * 1000;
  // The smaller magnitude sets the tolerance: around 2000 it is 2000 * 1E-12 = 2E-9. Near zero the
  // second kResolution acts as a floor, or the tolerance would shrink to nothing.
  if (epsilon == 0) epsilon = std::fmax(std::fmin(std::fabs(a), std::fabs(b)) * kResolution, kResolution);
  return a > b ? (a - b) <= epsilon : (b - a) <= epsilon;
}

// Scaling by an exact power of ten (multiplying for decimals, dividing for
// tens) keeps 0.125 at 12.5 hundredths instead of a neighbour of it.
Extended RoundTo(Extended value, int digit) {
  if (digit < 0) {
    const Extended factor = IntPower(10, -digit);
    return static_cast<Extended>(Round(value * factor)) / factor;
  }
  const Extended factor = IntPower(10, digit);
  return static_cast<Extended>(Round(value / factor)) * factor;
}

Extended SimpleRoundTo(Extended value, int digit) {
  const bool scale_up = digit < 0;
  const Extended factor = IntPower(10, scale_up ? -digit : digit);
  const Extended scaled = scale_up ? value * factor : value / factor;
  // Moves half a unit away from zero, then truncates: 0.125 at digit -2 is 12.5, then 13.0, giving
  // 0.13; -0.125 gives -0.13.
  const Extended rounded = value < 0 ? Int(scaled - 0.5L) : Int(scaled + 0.5L);
  return scale_up ? rounded / factor : rounded * factor;
}

Extended IntPower(Extended base, int exponent) {
  // Widen before negating: -INT_MIN does not fit an int.
  unsigned long long n = exponent < 0 ? 0ULL - static_cast<unsigned long long>(static_cast<long long>(exponent))
                                      : static_cast<unsigned long long>(exponent);
  Extended result = 1;
  Extended square = base;
  // Each set bit of n multiplies in the matching square: for exponent 5 (binary 101) the result is
  // base * base^4. The squaring after the last bit is skipped because nothing would use it.
  while (n != 0) {
    if (n & 1) result *= square;
    n >>= 1;
    if (n != 0) square *= square;
  }
  if (exponent < 0) {
    if (result == 0) RaiseZeroDivide();
    result = 1 / result;
  }
  return result;
}

Extended Power(Extended base, Extended exponent) {
  if (exponent == 0) return 1;
  if (base == 0 && exponent > 0) return 0;
  // The range test must come before the cast to int. Zero to a negative whole power also leaves
  // here, and IntPower raises for it.
  if (std::trunc(exponent) == exponent && std::fabs(exponent) <= INT_MAX)
    return IntPower(base, static_cast<int>(exponent));
  if (std::isnan(base) || std::isnan(exponent)) return std::nanl("");
  if (base < 0) RaiseInvalidOp();
  if (base == 0) RaiseZeroDivide();  // 0 to a negative fractional power
  return std::pow(base, exponent);
}

}  // namespace platform
