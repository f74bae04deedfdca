/*
 * Pins down decimal amounts stored as a 64-bit count of ten-thousandths, from conversion through
 * arithmetic to errors. Results between two steps go to the even one, and results out of range
 * raise instead of wrapping. Most checks compare the raw count, so a wrong last digit cannot hide
 * in floating-point tolerance.
 */
#include "platform/core/currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/sysexcept.h"

using namespace platform;

namespace {
// Takes the raw count, not the amount: C(15000) is 1.5.
constexpr Currency C(int64_t raw) { return Currency{raw}; }
constexpr Currency kMax = Currency{INT64_MAX};
constexpr Currency kMin = Currency{INT64_MIN};
}  // namespace

TEST(CurrencyTest, DoubleToCurrRoundsToFourDecimals) {
  const struct { Extended in; int64_t raw; } cases[] = {
      {0.1, 1000},            // the double just above 0.1 lands on 0.1
      {-2.71828L, -27183},
      {1.00004999L, 10000},
      {922337203685477.0L, 9223372036854770000},
      {0.00025L, 2},          // 2.5 ten-thousandths: half to even
      {0.00035L, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(DoubleToCurr(c.in).raw, c.raw) << static_cast<double>(c.in);
  EXPECT_EQ(CurrToDouble(C(12345)), 1.2345L);
  EXPECT_EQ(CurrToDouble(kMin), -922337203685477.5808L);
}

TEST(CurrencyTest, DoubleToCurrOutOfRangeRaisesInvalidOp) {
  // 1e15 would need a raw value of 1e19, above the 64-bit limit of about 9.22e18.
  for (Extended v : {1e15L, -1e15L, std::numeric_limits<Extended>::quiet_NaN(),
                     std::numeric_limits<Extended>::infinity()})
    EXPECT_THROW((void)DoubleToCurr(v), EInvalidOp) << static_cast<double>(v);
}

TEST(CurrencyTest, ProductsAndQuotientsRoundHalfToEven) {
  // A product is a * b / 10000 and a quotient a * 10000 / b, in raw units: 15 * 5000 / 10000 = 7.5
  // goes to 8. The last three rows have intermediates beyond 64 bits although their results fit.
  const struct { Currency a; char op; Currency b; int64_t raw; } cases[] = {
      {C(5), '*', C(5000), 2},            // 0.0005 * 0.5 = 0.00025 -> even
      {C(15), '*', C(5000), 8},           // 0.0015 * 0.5 = 0.00075 -> even
      {C(-5), '*', C(5000), -2},
      {C(15000), '*', C(20000), 30000},   // 1.5 * 2
      {C(10000), '/', C(30000), 3333},    // 1 / 3
      {C(20000), '/', C(30000), 6667},    // 2 / 3
      {C(-20000), '/', C(30000), -6667},
      {C(1), '/', C(20000), 0},           // 0.00005 -> even
      {C(3), '/', C(20000), 2},           // 0.00015 -> even
      // Beyond what a double holds exactly: 123456789.1234 * 1000.5678.
      {C(1234567891234), '*', C(10005678), 1235268878882643},
      {C(1234567891234), '/', C(10005678), 1233867301},
      {kMax, '/', C(10000), INT64_MAX},
  };
  for (const auto& c : cases) {
    const Currency r = c.op == '*' ? c.a * c.b : c.a / c.b;
    EXPECT_EQ(r.raw, c.raw) << c.a.raw << c.op << c.b.raw;
  }
}

TEST(CurrencyTest, IntegerOperandsAreWholeAmounts) {
  Currency c = C(15000);  // 1.5
  EXPECT_EQ((c + 2).raw, 35000);
  EXPECT_EQ((2 - c).raw, 5000);
  EXPECT_EQ((c * 3).raw, 45000);
  EXPECT_EQ((C(10000) / 3).raw, 3333);
  EXPECT_EQ((C(5) / 2).raw, 2);   // 0.00025 -> even
  // The integer on the left counts as 10000 raw: 10000 * 10000 / 30000 = 3333.
  EXPECT_EQ((1 / C(30000)).raw, 3333);
  c += C(5000);
  c *= 2;
  c -= 1;
  // 1.5 + 0.5 = 2, doubled is 4, less 1 is 3.
  EXPECT_EQ(c.raw, 30000);
  EXPECT_EQ((-C(7)).raw, -7);
}

TEST(CurrencyTest, OverflowAndDivisionByZero) {
  EXPECT_THROW((void)(kMax + C(1)), EInvalidOp);
  EXPECT_THROW((void)(kMin - C(1)), EInvalidOp);
  // The negative range is one larger, so the lowest value has no positive counterpart.
  EXPECT_THROW((void)(-kMin), EInvalidOp);
  EXPECT_THROW((void)(kMax * C(20000)), EInvalidOp);
  EXPECT_THROW((void)(kMax * 2), EInvalidOp);
  EXPECT_THROW((void)(kMax + 1), EInvalidOp);
  EXPECT_THROW((void)(kMax / C(5000)), EInvalidOp);
  EXPECT_THROW((void)(C(1) / C(0)), EZeroDivide);
  EXPECT_THROW((void)(C(1) / 0), EZeroDivide);
  // Zero by zero has no defined quotient and raises a different error from a nonzero amount
  // divided by zero.
  EXPECT_THROW((void)(C(0) / C(0)), EInvalidOp);
  EXPECT_EQ((kMin + kMax).raw, -1);
}
