// Floating-point rounding and the small numeric helpers of the class
// library's system and math units. Rounding to integers is half-to-even;
// results outside the 64-bit range raise EInvalidOp, as the floating-point
// unit does when it stores such a value as an integer.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

namespace platform {

// Half-to-even: Round(2.5) == 2, Round(3.5) == 4, Round(-2.5) == -2.
// NaN, infinities and values outside int64 raise EInvalidOp.
[[nodiscard]] int64_t Round(Extended value);
// Towards zero; the same errors as Round.
[[nodiscard]] int64_t Trunc(Extended value);
// Towards minus and plus infinity; the same errors as Round.
[[nodiscard]] int64_t Floor(Extended value);
[[nodiscard]] int64_t Ceil(Extended value);
// The integral part and the fractional part, both keeping the sign.
[[nodiscard]] Extended Int(Extended value);
[[nodiscard]] Extended Frac(Extended value);
// -1, 0 or 1.
[[nodiscard]] int Sign(Extended value);

[[nodiscard]] bool IsNan(Extended value);
[[nodiscard]] bool IsInfinite(Extended value);

// |a - b| <= epsilon; epsilon 0 means a relative tolerance (1E-16 of the
// smaller magnitude for Extended, 1E-12 for double, never below those).
[[nodiscard]] bool SameValue(Extended a, Extended b, Extended epsilon = 0);
[[nodiscard]] bool SameValue(double a, double b, double epsilon = 0);

// Rounds to a multiple of 10^digit (digit -2 gives two decimals), half to
// even on the binary value scaled by the power of ten.
[[nodiscard]] Extended RoundTo(Extended value, int digit);
// The same with halves rounded away from zero.
[[nodiscard]] Extended SimpleRoundTo(Extended value, int digit = -2);

// base^exponent by repeated squaring; 0 to a negative power raises
// EZeroDivide.
[[nodiscard]] Extended IntPower(Extended base, int exponent);
// base^exponent; integral exponents go through IntPower, a negative base
// with a fractional exponent raises EInvalidOp.
[[nodiscard]] Extended Power(Extended base, Extended exponent);

// The errors of the floating-point unit, with the class library's texts.
[[noreturn]] void RaiseInvalidOp();    // EInvalidOp "Invalid floating point operation"
[[noreturn]] void RaiseZeroDivide();   // EZeroDivide "Floating point division by zero"

}  // namespace platform
