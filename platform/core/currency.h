// Arithmetic and conversions of the fixed-point Currency type (the value
// times 10^4 in 64 bits). Products and quotients are computed exactly in
// 128 bits and rounded half-to-even to four decimals. A result outside the
// Currency range raises EInvalidOp and a division by zero EZeroDivide (0/0
// EInvalidOp), as the floating-point unit the class library computes
// Currency with does.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

namespace platform {

// Half-to-even at four decimals; NaN, infinities and values outside the
// Currency range raise EInvalidOp.
[[nodiscard]] Currency DoubleToCurr(Extended value);
// The nearest Extended to the value.
[[nodiscard]] Extended CurrToDouble(Currency value);

[[nodiscard]] Currency operator-(Currency a);
[[nodiscard]] Currency operator+(Currency a, Currency b);
[[nodiscard]] Currency operator-(Currency a, Currency b);
[[nodiscard]] Currency operator*(Currency a, Currency b);
[[nodiscard]] Currency operator/(Currency a, Currency b);

// An integer operand counts as a whole amount (n means n.0000).
[[nodiscard]] Currency operator+(Currency a, int64_t b);
[[nodiscard]] Currency operator+(int64_t a, Currency b);
[[nodiscard]] Currency operator-(Currency a, int64_t b);
[[nodiscard]] Currency operator-(int64_t a, Currency b);
[[nodiscard]] Currency operator*(Currency a, int64_t b);
[[nodiscard]] Currency operator*(int64_t a, Currency b);
[[nodiscard]] Currency operator/(Currency a, int64_t b);
[[nodiscard]] Currency operator/(int64_t a, Currency b);

inline Currency& operator+=(Currency& a, Currency b) { return a = a + b; }
inline Currency& operator-=(Currency& a, Currency b) { return a = a - b; }
inline Currency& operator*=(Currency& a, Currency b) { return a = a * b; }
inline Currency& operator/=(Currency& a, Currency b) { return a = a / b; }
inline Currency& operator+=(Currency& a, int64_t b) { return a = a + b; }
inline Currency& operator-=(Currency& a, int64_t b) { return a = a - b; }
inline Currency& operator*=(Currency& a, int64_t b) { return a = a * b; }
inline Currency& operator/=(Currency& a, int64_t b) { return a = a / b; }

}  // namespace platform
