/*
 * Checks the Extended math routines against fixed results: conversion to int64, decimal rounding,
 * tolerant comparison and powers. Table rows pair inputs with expected values and are compared by
 * EXPECT_EQ, so results must match exactly, not approximately. Failing rows print their input
 * narrowed to double, which serves only as a label.
 */
#include "platform/core/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/sysexcept.h"

using namespace platform;

TEST(Math, RoundIsHalfToEven) {
  const struct { Extended in; int64_t out; } cases[] = {
      {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {3.5L, 4}, {-0.5L, 0}, {-1.5L, -2}, {-2.5L, -2}, {-3.5L, -4},
      {2.4999999L, 2},  // below the half
      {2.5000001L, 3},  // above the half
      {-2.5000001L, -3},
      {9223372036854775807.0L, INT64_MAX},  // exactly representable in Extended
      {-9223372036854775808.0L, INT64_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(Round(c.in), c.out) << static_cast<double>(c.in);
}

TEST(Math, IntegerConversionsOutOfRangeRaiseInvalidOp) {
  const Extended bad[] = {std::numeric_limits<Extended>::quiet_NaN(), std::numeric_limits<Extended>::infinity(),
                          -std::numeric_limits<Extended>::infinity(), 9223372036854775808.0L, -9223372036854777856.0L,
                          1e19L};
  // NaN and both infinities are joined by finite values outside int64: 9223372036854775808 is
  // 2^63, one above INT64_MAX, and -9223372036854777856 lies 2048 below INT64_MIN.
  for (Extended v : bad) {
    EXPECT_THROW((void)Trunc(v), EInvalidOp) << static_cast<double>(v);
    EXPECT_THROW((void)Floor(v), EInvalidOp) << static_cast<double>(v);
    EXPECT_THROW((void)Ceil(v), EInvalidOp) << static_cast<double>(v);
    // Round is called inside try so that the message can be checked too; ADD_FAILURE records a
    // missing exception and lets the loop go on.
    try {
      (void)Round(v);
      ADD_FAILURE() << "no error for " << static_cast<double>(v);
    } catch (const EInvalidOp& e) {
      EXPECT_EQ(e.Message(), u"Invalid floating point operation");
    }
  }
}

TEST(Math, TruncFloorCeilIntFrac) {
  const struct { Extended in; int64_t trunc, floor, ceil; Extended frac; } cases[] = {
      {2.75L, 2, 2, 3, 0.75L},
      {-2.75L, -2, -3, -2, -0.75L},  // Trunc and Frac keep the sign, Floor goes down
      {3.0L, 3, 3, 3, 0.0L},
      {-0.25L, 0, -1, 0, -0.25L},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trunc(c.in), c.trunc) << static_cast<double>(c.in);
    EXPECT_EQ(Floor(c.in), c.floor) << static_cast<double>(c.in);
    EXPECT_EQ(Ceil(c.in), c.ceil) << static_cast<double>(c.in);
    // Int returns the truncated value as Extended, so the int64 column is widened; a result of
    // -0.0 for -0.25 would still compare equal to 0.
    EXPECT_EQ(Int(c.in), static_cast<Extended>(c.trunc)) << static_cast<double>(c.in);
    EXPECT_EQ(Frac(c.in), c.frac) << static_cast<double>(c.in);
  }
  EXPECT_EQ(Int(1e30L), 1e30L);  // beyond int64 is fine for the float results
}

TEST(Math, RoundToUsesBankersRoundingAndSimpleRoundToHalfUp) {
  const struct { Extended in; int digit; Extended round_to, simple; } cases[] = {
      {1234567, 3, 1235000, 1235000},
      {1.234L, -2, 1.23L, 1.23L},
      {0.125L, -2, 0.12L, 0.13L},  // exact binary half: even vs away from zero
      {0.375L, -2, 0.38L, 0.38L},
      {-0.125L, -2, -0.12L, -0.13L},
      {2.5L, 0, 2, 3},
      {1250, 2, 1200, 1300},
  };
  // The digit is a power of ten: 3 rounds to thousands, -2 to hundredths. With digit 2, 1250 is
  // 12.5 hundreds, so RoundTo picks the even 12 and SimpleRoundTo goes up to 13.
  for (const auto& c : cases) {
    EXPECT_EQ(RoundTo(c.in, c.digit), c.round_to) << static_cast<double>(c.in) << " " << c.digit;
    EXPECT_EQ(SimpleRoundTo(c.in, c.digit), c.simple) << static_cast<double>(c.in) << " " << c.digit;
  }
  EXPECT_EQ(SimpleRoundTo(2.345L), 2.35L);  // two decimals by default
}

TEST(Math, SameValueToleratesRoundingNoise) {
  // The double sum is 0.30000000000000004, so plain equality would fail here.
  EXPECT_TRUE(SameValue(0.1 + 0.2, 0.3));
  EXPECT_TRUE(SameValue(1.0L, 1.0L + 1e-18L));
  EXPECT_FALSE(SameValue(1.0L, 1.0001L));
  EXPECT_TRUE(SameValue(1.0L, 1.0001L, 0.001L));
  EXPECT_FALSE(SameValue(0.0L, 1e-10L));
}

TEST(Math, Powers) {
  EXPECT_EQ(IntPower(2, 10), 1024);
  EXPECT_EQ(IntPower(2, -2), 0.25L);
  EXPECT_EQ(IntPower(-3, 3), -27);
  EXPECT_EQ(Power(-2, 3), -8);  // integral exponent of a negative base
  EXPECT_EQ(Power(0, 0), 1);
  EXPECT_EQ(Power(16, 0.5L), 4);
  EXPECT_THROW((void)IntPower(0, -1), EZeroDivide);
  // The exponent is not integral, so the negative base is refused even though -8 has a real cube
  // root.
  EXPECT_THROW((void)Power(-8, 1.0L / 3), EInvalidOp);
  EXPECT_EQ(Sign(-0.5L), -1);
  EXPECT_EQ(Sign(0.0L), 0);
  EXPECT_TRUE(IsNan(std::nanl("")));
  EXPECT_TRUE(IsInfinite(-std::numeric_limits<Extended>::infinity()));
  EXPECT_FALSE(IsInfinite(1e4000L));
}
