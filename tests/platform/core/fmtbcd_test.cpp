/*
 * Checks decimal records end to end: conversions from and to text, double, currency and integers,
 * then comparison, arithmetic, normalization and the refusal of malformed records. Many tests
 * build their operands with Bcd, run one operation and compare the text that Str returns, so they
 * lean on parsing and printing being right. Where the stored form matters, they read Precision,
 * SignSpecialPlaces and Fraction directly. The fixture resets the process-wide format settings
 * after each test, because one test changes the decimal separator.
 */
#include "platform/core/fmtbcd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/core/format_settings.h"
#include "platform/core/sysexcept.h"

using namespace platform;

namespace {

TFormatSettings Dot() {
  TFormatSettings s;
  s.DecimalSeparator = u'.';
  s.ThousandSeparator = u',';
  return s;
}

// Passing Dot() here and in Bcd keeps the expected texts independent of the process-wide settings.
String Str(const TBcd& b) { return BcdToStr(b, Dot()); }
TBcd Bcd(const char* text) { return StrToBcd(S(text), Dot()); }

class FmtBcdTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a comma separator set by one test cannot leak into the
  // next.
  void TearDown() override { FormatSettings() = DefaultFormatSettings(); }
};

}  // namespace

TEST_F(FmtBcdTest, TextRoundTrips) {
  const struct {
    const char* in;
    const char* out;
    int precision, places;
  } cases[] = {
      {"12.34", "12.34", 4, 2},
      {"-0.050", "-0.05", 3, 3},  // leading zeros go, written places stay in the record
      {"  +7 ", "7", 1, 0},
      {"0", "0", 1, 0},
      {"-0", "0", 1, 0},          // no negative zero
      {".5", "0.5", 1, 1},
      {"1.50", "1.5", 3, 2},      // text drops trailing zeros
      {"000123", "123", 3, 0},
      {"1234567890123456789012345678901234567890123456789012345678901234",
       "1234567890123456789012345678901234567890123456789012345678901234", 64, 0},
      {"0.000000000000000000000000000000000000000000000000000000000000001",
       "0.000000000000000000000000000000000000000000000000000000000000001", 63, 63},
  };
  for (const auto& c : cases) {
    TBcd b = Bcd(c.in);
    EXPECT_EQ(Str(b), S(c.out)) << c.in;
    // Precision counts stored digits, including zeros after the point: "-0.050" gives 3, "000123"
    // gives 3, and zero still has one.
    EXPECT_EQ(b.Precision, c.precision) << c.in;
    // The low six bits hold the number of decimal places, at most 63. The mask removes the sign
    // bit, which would otherwise add 0x80 for negative values.
    EXPECT_EQ(b.SignSpecialPlaces & 0x3F, c.places) << c.in;
  }
}

TEST_F(FmtBcdTest, RecordLayoutIsPackedNibblesWithSignBit) {
  TBcd b = Bcd("-123.4");
  EXPECT_EQ(b.Precision, 4);
  // The sign bit 0x80 plus one decimal place.
  EXPECT_EQ(b.SignSpecialPlaces, 0x81);
  // Two digits share a byte, high nibble first. The point is not stored among them; only the
  // places count tells where it belongs.
  EXPECT_EQ(b.Fraction[0], 0x12);
  EXPECT_EQ(b.Fraction[1], 0x34);
  EXPECT_EQ(b.Fraction[2], 0x00);
  b = Bcd("123");  // odd digit count: the last low nibble stays 0
  EXPECT_EQ(b.Fraction[1], 0x30);
}

TEST_F(FmtBcdTest, LocaleSeparatorAndDotAreBothAccepted) {
  FormatSettings().DecimalSeparator = u',';
  EXPECT_EQ(BcdToStr(StrToBcd(u"1,25")), u"1,25");
  EXPECT_EQ(BcdToStr(StrToBcd(u"1.25")), u"1,25");
  // Parsed with the process-wide comma but printed with a dot: the separator belongs to the text,
  // not to the record.
  EXPECT_EQ(BcdToStr(StrToBcd(u"-1,25"), Dot()), u"-1.25");  // exchange formats pass "."
}

TEST_F(FmtBcdTest, BadTextIsRejected) {
  const char* bad[] = {"", "  ", "abc", "-", "1.2.3", "1e5", "--1", "1 2", "1.000,5", "+.", "0x10"};
  for (const char* text : bad) {
    TBcd b;
    // A valid start is not enough: "1e5" and "1 2" fail as a whole. The Try form reports this
    // through its result instead of an exception.
    EXPECT_FALSE(TryStrToBcd(S(text), b, Dot())) << text;
  }
  try {
    (void)Bcd("12a");
    // FAIL returns from the test, so the checks below are skipped if nothing is thrown.
    FAIL();
  } catch (const EBcdException& e) {
    EXPECT_EQ(e.Message(), u"'12a' is not a valid BCD value");
  }
  // One digit more than the 64 a record holds. The throwing form reports this with the overflow
  // exception, not with the message for unreadable text.
  std::string big(65, '9');
  TBcd b;
  EXPECT_FALSE(TryStrToBcd(S(big), b, Dot()));
  EXPECT_THROW((void)Bcd(big.c_str()), EBcdOverflowException);
  // More places than a record holds are rounded, not refused.
  EXPECT_EQ(Str(Bcd(("0." + std::string(62, '0') + "15").c_str())),
            S(("0." + std::string(62, '0') + "2").c_str()));
}

TEST_F(FmtBcdTest, DoublesTravelWithFifteenSignificantDigits) {
  const struct {
    double in;
    const char* out;
  } cases[] = {
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},  // 0.30000000000000004 shows as FloatToStr shows it
      {-2.5, "-2.5"},
      {1e20, "100000000000000000000"},
      {1.0 / 3, "0.333333333333333"},
      {123456789.125, "123456789.125"},
      {1e-70, "0"},  // beyond 63 places
      {0.0, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(DoubleToBcd(c.in)), S(c.out)) << c.in;
  // NaN and infinity have no decimal digits to store, so they are refused.
  EXPECT_THROW((void)DoubleToBcd(std::nan("")), EBcdException);
  EXPECT_THROW((void)DoubleToBcd(std::numeric_limits<double>::infinity()), EBcdException);
  // Too large throws while too small becomes 0: 1e70 needs 71 integral digits, and a record has
  // room for 64.
  EXPECT_THROW((void)DoubleToBcd(1e70), EBcdOverflowException);

  // Compared exactly, without a tolerance: the conversion must give the same double that the
  // compiler makes from the literal.
  EXPECT_EQ(BcdToDouble(Bcd("0.1")), 0.1);
  EXPECT_EQ(BcdToDouble(Bcd("-123456.789")), -123456.789);
  EXPECT_EQ(BcdToDouble(Bcd("0")), 0.0);
}

TEST_F(FmtBcdTest, CurrencyAndIntegerConversions) {
  TBcd b;
  // The raw value counts ten-thousandths, so 15000 is 1.5. Without explicit limits the record gets
  // precision 32 and 4 places, however few digits the value needs.
  ASSERT_TRUE(CurrToBcd(Currency{15000}, b));
  EXPECT_EQ(Str(b), u"1.5");
  EXPECT_EQ(b.Precision, 32);
  EXPECT_EQ(b.SignSpecialPlaces, 4);
  // The magnitude of this value does not fit a positive int64_t, so code that negates before
  // converting would overflow. It has to survive both directions.
  ASSERT_TRUE(CurrToBcd(Currency{std::numeric_limits<int64_t>::min()}, b));
  EXPECT_EQ(Str(b), u"-922337203685477.5808");
  EXPECT_EQ(BcdToCurr(b).raw, std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(CurrToBcd(Currency{123450000}, b, 5, 2));  // 12345.00 needs 7 digits

  EXPECT_EQ(BcdToCurr(Bcd("1.23456")).raw, 12346);  // rounded at four places
  EXPECT_EQ(BcdToCurr(Bcd("-0.00005")).raw, -1);    // half away from zero
  Currency c{7};
  // One ten-thousandth above the largest Currency. On failure the output keeps its old value, here
  // 7.
  EXPECT_FALSE(BcdToCurr(Bcd("922337203685477.5808"), c));
  EXPECT_EQ(c.raw, 7);
  EXPECT_THROW((void)BcdToCurr(Bcd("1000000000000000")), EBcdOverflowException);

  EXPECT_EQ(Str(IntegerToBcd(-42)), u"-42");
  EXPECT_EQ(Str(Int64ToBcd(std::numeric_limits<int64_t>::min())), u"-9223372036854775808");
  EXPECT_EQ(Str(UInt64ToBcd(std::numeric_limits<uint64_t>::max())), u"18446744073709551615");
  const struct {
    const char* in;
    // True drops the fraction, so -2.7 gives -2; false rounds halves away from zero, so -2.5 gives
    // -3.
    bool truncate;
    int32_t out;
  } ints[] = {{"2.5", false, 3}, {"2.5", true, 2}, {"-2.5", false, -3}, {"-2.7", true, -2}, {"2147483647.4", false, 2147483647}};
  for (const auto& c : ints) EXPECT_EQ(BcdToInteger(Bcd(c.in), c.truncate), c.out) << c.in;
  // The range applies to the rounded value: 2147483647.4 in the table still fits, but this rounds
  // up to 2147483648.
  EXPECT_THROW((void)BcdToInteger(Bcd("2147483647.5")), EBcdOverflowException);
  EXPECT_EQ(BcdToInt64(Bcd("-9223372036854775808")), std::numeric_limits<int64_t>::min());
  EXPECT_THROW((void)BcdToInt64(Bcd("9223372036854775808")), EBcdOverflowException);
}

TEST_F(FmtBcdTest, CompareByValue) {
  const struct {
    const char* a;
    const char* b;
    int result;
  } cases[] = {
      {"1.50", "1.5", 0},  {"-0", "0", 0},   {"-1", "0.5", -1},        {"10", "9.99", 1},
      {"-10", "-9", -1},   {"0.001", "0.0009", 1}, {"123456789012345678901234567890", "123456789012345678901234567889.99", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BcdCompare(Bcd(c.a), Bcd(c.b)), c.result) << c.a << " vs " << c.b;
    // Swapping the operands must flip the sign; equal values stay at 0.
    EXPECT_EQ(BcdCompare(Bcd(c.b), Bcd(c.a)), -c.result) << c.b << " vs " << c.a;
  }
}

TEST_F(FmtBcdTest, Arithmetic) {
  const std::string nines(64, '9');
  const struct {
    char op;
    const char* a;
    const char* b;
    const char* result;
  } cases[] = {
      {'+', "0.1", "0.2", "0.3"},
      {'+', "-5", "2.25", "-2.75"},
      {'-', "1", "1.001", "-0.001"},
      {'-', "1.5", "1.5", "0"},
      {'*', "1.5", "-2", "-3"},
      {'*', "0.001", "0.001", "0.000001"},
      {'*', "12345678901234567890.123456789", "98765432109876543210.987654321",
       "1219326311370217952261850327336229233322.374638011112635269"},
      {'/', "10", "4", "2.5"},
      {'/', "1", "8", "0.125"},
      {'/', "-7", "7", "-1"},
      {'/', "0", "3", "0"},
      {'/', "1", "3", "0.333333333333333333333333333333333333333333333333333333333333333"},
      {'/', "2", "3", "0.666666666666666666666666666666666666666666666666666666666666667"},
      {'/', "1000000", "0.001", "1000000000"},
  };
  for (const auto& c : cases) {
    TBcd r;
    TBcd a = Bcd(c.a), b = Bcd(c.b);
    switch (c.op) {
      case '+': BcdAdd(a, b, r); break;
      case '-': BcdSubtract(a, b, r); break;
      case '*': BcdMultiply(a, b, r); break;
      default: BcdDivide(a, b, r); break;
    }
    // The long product has 40 integral and 18 fraction digits, 58 in all, so it must be exact.
    // Endless quotients stop at 63 places with the last digit rounded, which is why 2/3 ends in 7.
    EXPECT_EQ(Str(r), S(c.result)) << c.a << ' ' << c.op << ' ' << c.b;
  }
  TBcd r;
  // A sum past 64 integral digits overflows; a product past 64 digits loses fraction digits.
  EXPECT_THROW(BcdAdd(Bcd(nines.c_str()), Bcd("1"), r), EBcdOverflowException);
  // Forty places times forty places would need eighty; the result keeps the 63 that the places
  // field can express.
  BcdMultiply(Bcd(("0." + std::string(40, '5')).c_str()), Bcd(("0." + std::string(40, '5')).c_str()), r);
  EXPECT_EQ(r.SignSpecialPlaces & 0x3F, 63);
  EXPECT_THROW(BcdDivide(Bcd("1"), Bcd("0"), r), EZeroDivide);
  // Zero divided by zero has its own exception, apart from a nonzero dividend over zero. A divisor
  // written as 0.00 counts as zero too.
  EXPECT_THROW(BcdDivide(Bcd("0"), Bcd("0.00"), r), EInvalidOp);
  EXPECT_EQ(Str(BcdNegate(Bcd("2.5"))), u"-2.5");
  EXPECT_EQ(Str(BcdNegate(Bcd("0"))), u"0");
}

TEST_F(FmtBcdTest, NormalizeFitsPrecisionAndPlaces) {
  TBcd out;
  // False reports the lost digit, yet the rounded result is still stored and usable.
  EXPECT_FALSE(NormalizeBcd(Bcd("1.235"), out, 10, 2));  // a digit was dropped
  EXPECT_EQ(Str(out), u"1.24");
  EXPECT_EQ(out.Precision, 10);
  EXPECT_EQ(out.SignSpecialPlaces, 2);

  EXPECT_TRUE(NormalizeBcd(Bcd("-1.2"), out, 5, 3));
  EXPECT_EQ(out.SignSpecialPlaces, 0x83);
  // Precision 5 with 3 places leaves two integral digits, so 1.2 is padded on both sides to 01 and
  // 200.
  EXPECT_EQ(out.Fraction[0], 0x01);  // 01200
  EXPECT_EQ(out.Fraction[1], 0x20);
  EXPECT_EQ(out.Fraction[2], 0x00);
  EXPECT_EQ(BcdCompare(out, Bcd("-1.2")), 0);

  // Precision 6 with 2 places leaves four integral digits, and this value has five. Losing
  // integral digits throws, unlike losing fraction digits.
  EXPECT_THROW(NormalizeBcd(Bcd("12345"), out, 6, 2), EBcdOverflowException);
  EXPECT_THROW(NormalizeBcd(Bcd("9.995"), out, 3, 2), EBcdOverflowException);  // rounds up to 10.00
  // Precision must lie between 1 and 64; the two calls test just outside each end.
  EXPECT_THROW(NormalizeBcd(Bcd("1"), out, 0, 0), EBcdException);
  EXPECT_THROW(NormalizeBcd(Bcd("1"), out, 65, 0), EBcdException);
}

TEST_F(FmtBcdTest, MalformedRecordsAreRefused) {
  TBcd b;
  b.Precision = 65;
  EXPECT_THROW((void)BcdToStr(b), EBcdException);
  b = Bcd("12");
  // The low nibble 0xA is no decimal digit, so reading the record must throw instead of computing
  // with a ten.
  b.Fraction[0] = 0x1A;
  EXPECT_THROW((void)BcdToDouble(b), EBcdException);
  TBcd zero;  // all zero: the empty record reads as 0
  EXPECT_EQ(Str(zero), u"0");
}
