/*
 * Checks conversions between text and integers, Extended, Currency and Boolean values, in both
 * directions. Number layouts depend on a TFormatSettings, either the shared one from
 * FormatSettings() or a local one passed as the last argument, and the fixture resets the shared
 * one around each test. Tables give the input with the exact text or value expected. For parsing,
 * the Try form is the reference, and the throwing and default-value forms are held to the same
 * verdict on many of the same inputs. One randomized test compares FloatToStrF with the text built
 * from the digit record.
 */
#include "platform/core/numconv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/core/numconv_internal.h"
#include "platform/core/sysexcept.h"

using namespace platform;

namespace {

// Converting to UTF-8 lets the expected results be plain char literals and makes a mismatch
// readable in the test log.
std::string U8(const String& s) { return StringToUtf8(s); }

constexpr Extended kNan = std::numeric_limits<Extended>::quiet_NaN();
constexpr Extended kInf = std::numeric_limits<Extended>::infinity();

// Macedonian defaults: decimal ',', thousands '.', "1 ден." / "-1 ден.".
class NumConv : public ::testing::Test {
 protected:
  // The settings are shared state reached through a reference, so each test starts from the
  // defaults whatever ran before it.
  void SetUp() override { FormatSettings() = DefaultFormatSettings(); }
  // Resetting again afterwards keeps a change made in a test from reaching tests outside this
  // fixture.
  void TearDown() override { FormatSettings() = DefaultFormatSettings(); }
};

}  // namespace

TEST_F(NumConv, IntegersToText) {
  EXPECT_EQ(U8(IntToStr(-42)), "-42");
  EXPECT_EQ(U8(IntToStr(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(U8(UIntToStr(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(U8(IntToHex(255, 4)), "00FF");
  EXPECT_EQ(U8(IntToHex(0x1234ABCD, 2)), "1234ABCD");  // never cut
  EXPECT_EQ(U8(IntToHex(-1, 2)), "FFFFFFFF");          // int: 32-bit two's complement
  EXPECT_EQ(U8(IntToHex(int64_t{-1}, 2)), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(U8(IntToHex(0, 0)), "0");
}

TEST_F(NumConv, StrToIntFollowsValRules) {
  // The value column counts only where ok is true; refused rows carry 0 as filler. Decimal text
  // must fit the signed range, while hex text may use all 32 bits, which is why $80000000 passes
  // and 2147483648 does not.
  const struct { const char* in; bool ok; int value; const char* why; } cases[] = {
      {"12", true, 12, "plain"},
      {"  -12", true, -12, "leading blanks and sign"},
      {"+7", true, 7, "plus sign"},
      {"007", true, 7, "leading zeros"},
      {"$FF", true, 255, "dollar hex"},
      {"0x1f", true, 31, "0x hex, lower-case digits"},
      {"0X1F", true, 31, "0X hex"},
      {"x10", true, 16, "bare x hex"},
      {"-$10", true, -16, "sign before hex"},
      {"$FFFFFFFF", true, -1, "hex fills all 32 bits"},
      {"$80000000", true, INT32_MIN, "hex sign bit"},
      {"2147483647", true, INT32_MAX, "upper limit"},
      {"-2147483648", true, INT32_MIN, "lower limit"},
      {"2147483648", false, 0, "one past the upper limit"},
      {"-2147483649", false, 0, "one past the lower limit"},
      {"$100000000", false, 0, "hex wider than 32 bits"},
      {"99999999999999999999999", false, 0, "far beyond 64 bits"},
      {"", false, 0, "empty"},
      {"   ", false, 0, "blanks only"},
      {"12a", false, 0, "trailing junk"},
      {"12 ", false, 0, "trailing blank"},
      {"1 2", false, 0, "inner blank"},
      {"- 1", false, 0, "blank after sign"},
      {"+", false, 0, "sign only"},
      {"$", false, 0, "prefix only"},
      {"0x", false, 0, "prefix only"},
      {"$FG", false, 0, "bad hex digit"},
      {"1,5", false, 0, "decimal separator"},
      {"\t1", false, 0, "tab is not a blank"},
  };
  // Each row goes through all the forms, so they cannot disagree on what is valid: where
  // TryStrToInt returns false, StrToInt must throw and StrToIntDef must return its default.
  for (const auto& c : cases) {
    int v = 0;
    EXPECT_EQ(TryStrToInt(S(c.in), v), c.ok) << c.why;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.why;
      EXPECT_EQ(StrToInt(S(c.in)), c.value) << c.why;
    } else {
      EXPECT_THROW((void)StrToInt(S(c.in)), EConvertError) << c.why;
      EXPECT_EQ(StrToIntDef(S(c.in), -5), -5) << c.why;
    }
  }
}

TEST_F(NumConv, StrToIntErrorQuotesTheText) {
  try {
    (void)StrToInt(u" 12a");
    FAIL();
  } catch (const EConvertError& e) {
    // The message quotes the text as it was passed in, with its leading blank, although that blank
    // is skipped when parsing.
    EXPECT_EQ(U8(e.Message()), "' 12a' is not a valid integer value");
  }
  try {
    (void)StrToInt64(u"");
    FAIL();
  } catch (const EConvertError& e) {
    // Empty text still yields the pair of quotes, and the 64-bit form uses the same wording as
    // StrToInt.
    EXPECT_EQ(U8(e.Message()), "'' is not a valid integer value");
  }
}

TEST_F(NumConv, StrToInt64Limits) {
  // The same limits as for 32 bits, moved to 64: sixteen F digits fill the whole word and give -1,
  // and a seventeenth hex digit is refused.
  const struct { const char* in; bool ok; int64_t value; } cases[] = {
      {"3000000000", true, 3000000000},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"$FFFFFFFFFFFFFFFF", true, -1},
      {"$10000000000000000", false, 0},
  };
  for (const auto& c : cases) {
    int64_t v = 0;
    EXPECT_EQ(TryStrToInt64(S(c.in), v), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.in;
    }
  }
  EXPECT_EQ(StrToInt64Def(u"x", 9), 9);
  // 3000000000 fits in 64 bits but not in 32, so the int form must fall back to its default
  // instead of cutting the value.
  EXPECT_EQ(StrToIntDef(u"3000000000", 1), 1);
}

TEST_F(NumConv, FloatToStrGeneral15Digits) {
  // At most 15 significant digits are kept and trailing zeros dropped. The double sum 0.1 + 0.2 is
  // 0.30000000000000004, whose stray digit lies past the fifteenth, so it prints as 0,3. Negative
  // zero loses its sign.
  const struct { Extended in; const char* out; } cases[] = {
      {0.1, "0,1"},
      {0.1 + 0.2, "0,3"},
      {1.0 / 3, "0,333333333333333"},
      {2.0 / 3, "0,666666666666667"},
      {100, "100"},
      {12345.678, "12345,678"},
      {-2.5, "-2,5"},
      {-0.0, "0"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},  // more than 15 integral digits
      {1e16, "1E16"},
      {999999999999999.9, "1E15"},  // rounding carries into the exponent
      {123456789012345678.0L, "1,23456789012346E17"},
      {0.0001, "0,0001"},
      {1.5e-5, "1,5E-5"},
      {-1e-300, "-1E-300"},
      {1.7976931348623157e308, "1,79769313486232E308"},
      {1e4000L, "1E4000"},
      {kNan, "NAN"},
      {kInf, "INF"},
      {-kInf, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(FloatToStr(c.in)), c.out) << c.out;
  // A settings object passed as an argument takes effect for that call alone; the shared settings
  // keep the comma.
  TFormatSettings dot;
  dot.DecimalSeparator = u'.';
  EXPECT_EQ(U8(FloatToStr(1.5, dot)), "1.5");
}

// Short values take the shortest round-trip digits; every value must read
// exactly as the 18-digit record rounded to the precision reads.
TEST_F(NumConv, FloatToStrGeneralMatchesDigitRecord) {
  // Hand-picked edges: the smallest denormal and smallest normal double, the largest double, both
  // sides of the 1E15 switch to exponent form, and decimals such as 2.675 that have no exact
  // binary form.
  std::vector<Extended> values = {0.1,    0.3,         37.8,   1084.72511, 755.906, 5e-324, 2.2250738585072014e-308,
                                  1e-5,   0.000123456, 1e15,   1e14,       999999999999999.0, 9999999999999998.0,
                                  0.5,    1.0 / 3,     1e300,  1e23,       8.5,     123456789012345.0, 1e-4,
                                  0.001,  99.99,       1e22,   4.35,       0.015,   2.675,   1.7976931348623157e308};
  // The fixed seed makes the run repeatable, so a failing value turns up again on the next run.
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Decimals of up to 16 digits, and raw bit patterns.
    const double digits = static_cast<double>(random() % 10000000000000000ULL);
    const double scale = std::pow(10.0, static_cast<double>(random() % 16));
    // Cuts the random integer to a shorter one and then moves the decimal point. For example
    // 1234567890123456 with scale 1e10 becomes 123456, and dividing by 1e3 gives 123.456.
    values.push_back(std::trunc(digits / scale) / std::pow(10.0, static_cast<double>(random() % 12)));
    const uint64_t bits = random();
    // Copying the bytes reinterprets the 64 bits as a double without breaking the aliasing rules.
    // It reaches exponents that the decimals above never do; patterns that are NaN or infinity are
    // dropped.
    double raw = 0;
    std::memcpy(&raw, &bits, sizeof raw);
    if (std::isfinite(raw)) values.push_back(raw);
  }
  const TFormatSettings& settings = FormatSettings();
  for (Extended v : values) {
    for (Extended signed_value : {v, -v}) {
      // 15 is the precision of the general layout, while 7, 3 and 1 force rounding at earlier
      // digits, where a carry such as 9.99 to 10 is more likely.
      for (int precision : {15, 7, 3, 1}) {
        // Must start empty for each case because AppendFloatText adds to the string it is given.
        String expected;
        numconv_internal::AppendFloatText(expected, numconv_internal::ExtendedDigits(signed_value), ffGeneral,
                                          precision, 0, settings);
        // ASSERT rather than EXPECT: with up to about 320,000 comparisons, the first mismatch ends
        // the test instead of flooding the log.
        ASSERT_EQ(U8(FloatToStrF(signed_value, ffGeneral, precision, 0)), U8(expected))
            << static_cast<double>(signed_value) << " precision " << precision;
      }
    }
  }
}

TEST_F(NumConv, FloatToStrFLayouts) {
  // The meaning of digits depends on the format. For ffFixed, ffNumber and ffCurrency it is the
  // number of decimals; for ffGeneral and ffExponent it is the least number of exponent digits.
  // Precision counts significant digits. Rounding comes before grouping: 999.999 with two decimals
  // becomes 1000.00 and only then gets its separator, as 1.000,00.
  const struct { Extended in; TFloatFormat format; int precision, digits; const char* out; } cases[] = {
      {1234.5678, ffGeneral, 15, 0, "1234,5678"},
      {1234.5678, ffGeneral, 4, 0, "1235"},
      {1234.5678, ffGeneral, 3, 0, "1,23E3"},
      {1e-5, ffGeneral, 15, 3, "1E-005"},  // digits: least exponent digits
      {1234.5678, ffExponent, 4, 2, "1,235E+03"},
      {-0.00012, ffExponent, 2, 3, "-1,2E-004"},
      {0, ffExponent, 3, 0, "0,00E+0"},
      {5, ffExponent, 1, 1, "5E+0"},
      {1234.5678, ffFixed, 15, 2, "1234,57"},
      {0.125, ffFixed, 15, 2, "0,13"},  // the decimal text rounds half away from zero
      {-0.125, ffFixed, 15, 2, "-0,13"},
      {2.5, ffFixed, 15, 0, "3"},
      {-0.004, ffFixed, 15, 2, "0,00"},  // rounded to zero: no minus sign
      {0.5, ffFixed, 15, 0, "1"},
      {123456.789, ffFixed, 4, 2, "1,235E5"},  // more integral digits than precision
      {1e20, ffFixed, 15, 2, "1E20"},
      {1234567.891, ffNumber, 15, 2, "1.234.567,89"},
      {-1234.5, ffNumber, 15, 0, "-1.235"},
      {999.999, ffNumber, 15, 2, "1.000,00"},
      {123, ffNumber, 15, 1, "123,0"},
      {0.5, ffNumber, 15, 2, "0,50"},
      {1234.5, ffCurrency, 15, 2, "1.234,50 \xD0\xB4\xD0\xB5\xD0\xBD."},
      {-1234.5, ffCurrency, 15, 2, "-1.234,50 \xD0\xB4\xD0\xB5\xD0\xBD."},
      {kNan, ffFixed, 15, 2, "NAN"},
      {-kInf, ffCurrency, 15, 2, "-INF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(U8(FloatToStrF(c.in, c.format, c.precision, c.digits)), c.out) << c.out;
}

TEST_F(NumConv, CurrencyLayoutsFollowTheSettings) {
  // A local settings object, so the currency changes below never touch the shared one.
  TFormatSettings s;
  s.CurrencyString = S("$");
  s.DecimalSeparator = u'.';
  s.ThousandSeparator = u',';
  // The index is the CurrencyFormat code: bit 0 puts the symbol after the number, bit 1 puts a
  // blank between them. Code 3 has both and gives "1.50 $".
  const char* positive[] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
  for (int f = 0; f < 4; ++f) {
    s.CurrencyFormat = static_cast<uint8_t>(f);
    EXPECT_EQ(U8(FloatToStrF(1.5, ffCurrency, 15, 2, s)), positive[f]) << f;
  }
  // The index is the NegCurrFormat code, which places sign or parentheses, symbol and blank
  // together.
  const char* negative[] = {"($1.50)", "-$1.50",  "$-1.50",  "$1.50-",  "(1.50$)",  "-1.50$",  "1.50-$",   "1.50$-",
                            "-1.50 $", "-$ 1.50", "1.50 $-", "$ 1.50-", "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
  // CurrencyFormat is still 3 from the loop above, yet code 1 prints "-$1.50": for negative values
  // NegCurrFormat alone decides where the symbol goes.
  for (int f = 0; f < 16; ++f) {
    s.NegCurrFormat = static_cast<uint8_t>(f);
    EXPECT_EQ(U8(FloatToStrF(-1.5, ffCurrency, 15, 2, s)), negative[f]) << f;
  }
}

TEST_F(NumConv, FormatFloatPatterns) {
  // Semicolons split a format into sections for positive, negative and zero values. A filled
  // negative section supplies its own marks and gets no minus sign. The choice looks at the
  // rounded value: -0.01 under "0.0" rounds to zero and so takes the third section. In exponent
  // patterns the integral placeholders set the mantissa width, so "00.0E+0" shows 12345 as
  // 12,3E+3.
  const struct { const char* format; Extended in; const char* out; } cases[] = {
      {"0.00", 1234.5, "1234,50"},
      {"#,##0.00", 1234567.891, "1.234.567,89"},
      {"#,##0.00", 0.5, "0,50"},
      {"#,##0", -1234567, "-1.234.567"},
      {"0,0", 1234567, "1.234.567"},  // where the comma sits does not matter
      {"0.###", 1.5, "1,5"},
      {"0.###", 2, "2"},  // no decimals left: no separator
      {"0.0##", 2, "2,0"},
      {"#.##", 0.5, ",5"},
      {"#", 0, ""},
      {"000", 7, "007"},
      {"00", 12345, "12345"},  // digits beyond the placeholders are kept
      {".00", 12.5, "12,50"},
      {"0", 2.5, "3"},  // half away from zero, not to even
      {"0", -2.5, "-3"},
      {"0.00", 0.125, "0,13"},
      {"0.000000000000000000000", 1.0 / 3, "0,333333333333333315000"},  // 18 significant digits
      {"0.00E+00", 12345, "1,23E+04"},
      {"0.00E+00", 0.00012345, "1,23E-04"},
      {"0.00E-00", 12345, "1,23E04"},
      {"0.00e-0", 0.00012345, "1,23e-4"},
      {"00.0E+0", 12345, "12,3E+3"},
      {"0.0E+000", 0, "0,0E+000"},
      {"#.##E+0", 1.5, "1,5E+0"},
      {"#.###E-0", 1234, "1,234E3"},
      {"#.###E-0", 0.5, "5E-1"},
      {"#.###E-0", 0, "0E0"},
      {"0.000E+00", -1234, "-1,234E+03"},
      {"#,##0.00;(#,##0.00)", -1234, "(1.234,00)"},
      {"#,##0.00;;Zero", 0, "Zero"},  // 'e' without a sign is a literal
      {"0.00;(0.00)", -5, "(5,00)"},
      {"0.00;(0.00)", 5, "5,00"},
      {"0.00;(0.00)", 0, "0,00"},  // no zero section: the first one
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"0.00;;'zero'", -5, "-5,00"},  // empty negative section: first one with a sign
      {"0.0", -0.01, "0,0"},         // rounds to zero: no minus sign
      {"0.0;(0.0);'nil'", -0.01, "nil"},
      {"0.00 'kg'", 2, "2,00 kg"},
      {"\"x;\"#,##0", 1234, "x;1.234"},  // quotes hide ';' and the placeholders
      {"0'#0'", 5, "5#0"},
      {"", 1.5, "1,5"},
      {"0.00", 1e25, "1E25"},  // too wide for a pattern: general layout
      {"0.00", kNan, "NAN"},
      {"0.00", -kInf, "-INF"},
  };
  // The format is printed with a failure because several rows share the same expected text.
  for (const auto& c : cases) EXPECT_EQ(U8(FormatFloat(S(c.format), c.in)), c.out) << c.format;
  // A blank as thousands separator shows that the comma in the pattern only asks for grouping, and
  // its dot only marks the decimals; the characters written come from the settings.
  TFormatSettings s;
  s.DecimalSeparator = u'.';
  s.ThousandSeparator = u' ';
  EXPECT_EQ(U8(FormatFloat(u"#,##0.00", 1234.5, s)), "1 234.50");
}

TEST_F(NumConv, FormatCurrUsesTheExactValue) {
  // Raw counts ten-thousandths, so 12345678 stands for 1234.5678.
  EXPECT_EQ(U8(FormatCurr(u"#,##0.00", Currency{12345678})), "1.234,57");
  // This needs 19 significant digits, one more than the 18 that FormatFloat works with, so the
  // digits must come from the integer itself.
  EXPECT_EQ(U8(FormatCurr(u"0.0000", Currency{INT64_MAX})), "922337203685477,5807");
  EXPECT_EQ(U8(FormatCurr(u"0.00", Currency{-50})), "-0,01");  // -0.005 exactly: away from zero
  EXPECT_EQ(U8(FormatCurr(u"0.00;(0.00)", Currency{-12345})), "(1,23)");
}

TEST_F(NumConv, StrToFloatSyntax) {
  // Blanks are accepted on both sides here, unlike in the integer parser, which refuses trailing
  // ones. The two ends of the range differ as well: too small a value becomes 0 and succeeds, too
  // large a value fails.
  const struct { const char* in; bool ok; Extended value; const char* why; } cases[] = {
      {"1,5", true, 1.5L, "the settings' separator"},
      {"  -1,5e3  ", true, -1500, "blanks around, exponent"},
      {"+2E-2", true, 0.02L, "plus sign, upper-case E"},
      {"1,", true, 1, "no decimals after the separator"},
      {",5", true, 0.5L, "no integral digits"},
      {"0,1", true, 0.1L, "correctly rounded to Extended"},
      {"1e-5000", true, 0, "underflow is zero"},
      {"1.5", false, 0, "a dot is not the separator here"},
      {"1.000,5", false, 0, "no thousands separators"},
      {"", false, 0, "empty"},
      {",", false, 0, "no digits"},
      {"1e", false, 0, "exponent without digits"},
      {"e5", false, 0, "no mantissa"},
      {"1,5x", false, 0, "trailing junk"},
      {"1 5", false, 0, "inner blank"},
      {"INF", false, 0, "no words"},
      {"1e5000", false, 0, "beyond Extended"},
  };
  for (const auto& c : cases) {
    // Starts at -1, a value no row expects, so a call that reports success without storing a
    // result is caught.
    Extended v = -1;
    EXPECT_EQ(TryStrToFloat(S(c.in), v), c.ok) << c.why;
    if (c.ok) {
      // Exact comparison: the parsed text must equal the compiler's own Extended constant, down to
      // the last bit.
      EXPECT_EQ(v, c.value) << c.why;
    }
    if (!c.ok) {
      EXPECT_EQ(StrToFloatDef(S(c.in), 7), 7) << c.why;
    }
  }
  double d = 0;
  // Range is judged by the type of the output variable, so the overload for double must refuse
  // what the one for Extended accepts.
  EXPECT_FALSE(TryStrToFloat(u"1e400", d));  // fine for Extended, not for double
  EXPECT_TRUE(TryStrToFloat(u"0,1", d));
  EXPECT_EQ(d, 0.1);
  TFormatSettings dot;
  dot.DecimalSeparator = u'.';
  // With the dot set as separator the text parses; a few lines down, a dot under the default comma
  // settings is an error.
  EXPECT_EQ(StrToFloat(u"1.25", dot), 1.25L);
  try {
    (void)StrToFloat(u"1.5");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(U8(e.Message()), "'1.5' is not a valid floating point value");
  }
}

TEST_F(NumConv, CurrencyText) {
  // CurrToStr writes at most four decimals and drops trailing zeros, so raw 10000 prints as 1.
  // INT64_MIN has no positive counterpart in int64, which makes it the case to watch when the sign
  // is split off.
  const struct { int64_t raw; const char* out; } to_text[] = {
      {12345, "1,2345"}, {10000, "1"}, {-5000, "-0,5"}, {0, "0"}, {1, "0,0001"},
      {INT64_MAX, "922337203685477,5807"}, {INT64_MIN, "-922337203685477,5808"},
  };
  for (const auto& c : to_text) EXPECT_EQ(U8(CurrToStr(Currency{c.raw})), c.out) << c.out;

  // Scaled to ten-thousandths, 0,00015 is 1.5 and goes to the even 2, while 0,00005 is 0.5 and
  // goes to 0. The row with a lone 1 far behind the 5 shows that every digit of the text counts
  // towards telling a true half from something above it.
  const struct { const char* in; bool ok; int64_t raw; const char* why; } from_text[] = {
      {"1,23456", true, 12346, "rounded to four decimals"},
      {"0,00005", true, 0, "exact half to even (down)"},
      {"0,00015", true, 2, "exact half to even (up)"},
      {"-0,00025", true, -2, "negative half to even"},
      {"0,000050000000000000000001", true, 1, "just above the half"},
      {" 1e3 ", true, 10000000, "exponent and blanks"},
      {"922337203685477,5807", true, INT64_MAX, "largest"},
      {"-922337203685477,5808", true, INT64_MIN, "smallest"},
      {"922337203685477,5808", false, 0, "one past the largest"},
      {"922337203685477,58075", false, 0, "rounds past the largest"},
      {"1e20", false, 0, "far out of range"},
      {"1e-999999999", true, 0, "tiny is zero"},
      {"abc", false, 0, "not a number"},
  };
  for (const auto& c : from_text) {
    Currency v;
    EXPECT_EQ(TryStrToCurr(S(c.in), v), c.ok) << c.why;
    if (c.ok) {
      EXPECT_EQ(v.raw, c.raw) << c.why;
    }
  }
  EXPECT_THROW((void)StrToCurr(u"1e20"), EConvertError);
  // Raw 12345678 is 1234.5678, rounded here to two decimals.
  EXPECT_EQ(U8(CurrToStrF(Currency{12345678}, ffNumber, 2)), "1.234,57");
  EXPECT_EQ(U8(CurrToStrF(Currency{-12345678}, ffCurrency, 2)), "-1.234,57 \xD0\xB4\xD0\xB5\xD0\xBD.");
  // 2.5 becomes 3: writing currency rounds halves away from zero, whereas reading it above rounds
  // them to even.
  EXPECT_EQ(U8(CurrToStrF(Currency{25000}, ffFixed, 0)), "3");
}

TEST_F(NumConv, Booleans) {
  // Without the second argument the result is numeric text, and true is -1, not 1.
  EXPECT_EQ(U8(BoolToStr(true)), "-1");
  EXPECT_EQ(U8(BoolToStr(false)), "0");
  EXPECT_EQ(U8(BoolToStr(true, true)), "True");
  EXPECT_EQ(U8(BoolToStr(false, true)), "False");
  // Words match in either case. Other text is read as a number, with the comma as decimal
  // separator, and anything but zero is true; hence 2,5 is true and 0,0 is false. A trailing blank
  // spoils a word.
  const struct { const char* in; bool ok; bool value; } cases[] = {
      {"True", true, true}, {"fALSE", true, false}, {"TRUE", true, true}, {"1", true, true}, {"0", true, false},
      {"-1", true, true},   {"2,5", true, true},    {"0,0", true, false}, {"yes", false, false},
      {"", false, false},   {"True ", false, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so a call that returns true without setting
    // the result fails the check below.
    bool v = !c.value;
    EXPECT_EQ(TryStrToBool(S(c.in), v), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.in;
    }
  }
  try {
    (void)StrToBool(u"yes");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(U8(e.Message()), "'yes' is not a valid boolean value");
  }
}
