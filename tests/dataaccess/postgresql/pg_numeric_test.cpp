/*
 * Checks the numeric type's base-10000 form, TPgNumericValue, on its way in and out. Texts,
 * doubles and variants become a sign, a weight, a display scale and digits; from there values go
 * on to double, Currency or packed BCD. WriteNumeric and ReadNumeric carry the same form over a
 * TPgSQLNet stream, which the tests feed from memory through a FakeVio. The cases concentrate on
 * rounding, cutting, overflow, NaN and the infinities.
 */
#include "dataaccess/postgresql/pg_numeric.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "dataaccess/postgresql/pg_sql_net.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/variant.h"
#include "tests/dataaccess/postgresql/pg_test_util.h"

namespace {

using pg::kNumericNegative;
using pg::kNumericPositive;
using pg::TPgNumericValue;
using platform::String;
using platform::Variant;

// The expected fields of a value. The weight is the power of 10000 of the first digit, so {1,
// 2000} with weight -1 is 1/10^4 + 2000/10^8 = 0.00012.
struct Shape {
  uint16_t sign;
  int16_t weight;
  uint16_t scale;
  std::vector<uint16_t> digits;
};

// Compares field by field, so a failure names the wrong field together with the input it came
// from.
void ExpectShape(const TPgNumericValue& v, const Shape& s, const std::string& what) {
  EXPECT_EQ(v.Sign, s.sign) << what;
  EXPECT_EQ(v.Weight, s.weight) << what;
  EXPECT_EQ(v.DisplayScale, s.scale) << what;
  EXPECT_EQ(v.Digits, s.digits) << what;
}

// Builds a value directly, without the text parser, which allows sign words and weights no text in
// these tests produces. The display scale isn't set, as the callers only look at the converted
// number.
TPgNumericValue Make(uint16_t sign, int16_t weight, std::vector<uint16_t> digits) {
  TPgNumericValue v;
  v.Sign = sign;
  v.Weight = weight;
  v.Digits = std::move(digits);
  return v;
}

TEST(PgNumeric, TextsBecomeBase10000Digits) {
  // Digits are grouped by four outwards from the decimal point, so 123456789.123 becomes 1, 2345,
  // 6789 and 1230. Zero groups at either end are dropped and the weight makes up for them: 10000
  // is the single digit 1 with weight 1. The scale still counts the decimals as written, hence 4
  // for 0001.2500.
  struct Case {
    const char16_t* text;
    Shape shape;
  } cases[] = {
      {u"1.5e2", {kNumericPositive, 0, 0, {150}}},
      {u"-0.00012", {kNumericNegative, -1, 5, {1, 2000}}},
      {u" 12 ", {kNumericPositive, 0, 0, {12}}},
      {u"+7", {kNumericPositive, 0, 0, {7}}},
      {u"0", {kNumericPositive, 0, 0, {}}},
      {u"-0", {kNumericPositive, 0, 0, {}}},  // goes out as a positive zero
      {u"0.000", {kNumericPositive, 0, 3, {}}},
      {u"123456789.123", {kNumericPositive, 2, 3, {1, 2345, 6789, 1230}}},
      {u"1,5", {kNumericPositive, 0, 1, {1, 5000}}},  // the locale's decimal separator
      {u".5", {kNumericPositive, -1, 1, {5000}}},
      {u"1e-3", {kNumericPositive, -1, 3, {10}}},
      {u"10000", {kNumericPositive, 1, 0, {1}}},
      {u"100000000.00", {kNumericPositive, 2, 2, {1}}},
      {u"0001.2500", {kNumericPositive, 0, 4, {1, 2500}}},
      {u"1E40000", {kNumericPositive, 10000, 0, {1}}},
  };
  for (const auto& c : cases) ExpectShape(pg::NumericFromString(c.text), c.shape, platform::StringToUtf8(c.text));
}

TEST(PgNumeric, BadTextsAreRefusedWithTheText) {
  // Empty and blank texts, a lone sign or point, and exponents too large in either direction are
  // refused in the same way as garbage; NaN isn't taken as text either.
  for (const char16_t* bad : {u"1..2", u"1e", u"abc", u"1 2", u"", u"  ", u"-", u"1.2.3", u"e5", u"1e5x", u".",
                              u"NaN", u"1e200000", u"1e-70000"}) {
    try {
      (void)pg::NumericFromString(bad);
      ADD_FAILURE() << platform::StringToUtf8(bad);
    } catch (const platform::EConvertError& e) {
      EXPECT_EQ(e.what(), "Invalid NUMERIC string: '" + platform::StringToUtf8(bad) + "'");
    }
  }
  // Kept out of the list above because its message differs: the exponent's own integer conversion
  // fails and quotes only the "+".
  try {
    (void)pg::NumericFromString(u"1e+");
    ADD_FAILURE();
  } catch (const platform::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'+' is not a valid integer value");
  }
}

TEST(PgNumeric, DoublesGoOutAsTheirShortestDecimal) {
  // Going through the shortest decimal gives 0.1 the one digit 1000 and not the long binary
  // expansion. -2.5e-5 is 0.0000 2500 in groups of four, so its first digit has weight -2 and its
  // scale is 6. Negative zero loses its sign; NaN and the infinities exist only as sign words
  // without digits.
  struct Case {
    double value;
    Shape shape;
  } cases[] = {
      {1.5, {kNumericPositive, 0, 1, {1, 5000}}},  // the display scale keeps the fraction
      {0.1, {kNumericPositive, -1, 1, {1000}}},
      {-2.5e-5, {kNumericNegative, -2, 6, {2500}}},
      {1e20, {kNumericPositive, 5, 0, {1}}},
      {123456789.123, {kNumericPositive, 2, 3, {1, 2345, 6789, 1230}}},
      {0.0, {kNumericPositive, 0, 0, {}}},
      {-0.0, {kNumericPositive, 0, 0, {}}},
      {NAN, {pg::kNumericNaN, 0, 0, {}}},
      {INFINITY, {pg::kNumericPosInfinity, 0, 0, {}}},
      {-INFINITY, {pg::kNumericNegInfinity, 0, 0, {}}},
  };
  for (const auto& c : cases) ExpectShape(pg::NumericFromDouble(c.value), c.shape, std::to_string(c.value));
  // Compared exactly: the shortest decimal has to read back as the same double, at the ends of the
  // range too. 9007199254740993 is 2^53 + 1, which a double can't hold, so the literal is already
  // rounded before the conversion.
  for (double v : {DBL_MAX, -DBL_MAX, 1.0 / 3, 2.0 / 3 * 1e-5, 123456789012345678.0, 9007199254740993.0, 1e-28})
    EXPECT_EQ(pg::NumericToDouble(pg::NumericFromDouble(v)), v) << v;
}

// The bytes WriteNumeric sends, read back.
TPgNumericValue Written(const Variant& v) {
  pg::TPgSQLNet net;
  pg::WriteNumeric(v, net);
  // A second stream takes the bytes still pending in the first as its input, so nothing has to be
  // flushed.
  pg::TPgSQLNet reader;
  reader.SetVio(std::make_unique<pgtest::FakeVio>(std::string(net.WriteBuffer().begin(), net.WriteBuffer().end())));
  TPgNumericValue value = pg::ReadNumeric(reader);
  // Bytes left over would mean the digit count sent doesn't match the digits that follow it.
  EXPECT_EQ(reader.GetReadBufferAvailable(), 0);
  return value;
}

TEST(PgNumeric, WritesVariantsOfEveryNumericKind) {
  pg::TPgSQLNet net;
  // Pins the raw layout once, since a writer and a reader that were wrong in the same way would
  // still agree. The 16-bit words are digit count 1, weight 0, sign 0, scale 0 and the digit
  // 0x0096 = 150.
  pg::WriteNumeric(Variant(150), net);
  EXPECT_EQ(std::string(net.WriteBuffer().begin(), net.WriteBuffer().end()),
            std::string("\x00\x01\x00\x00\x00\x00\x00\x00\x00\x96", 10));

  struct Case {
    Variant value;
    Shape shape;
  };
  // 4000000000 is 40 * 10000^2, so two zero groups drop out. The magnitude of INT64_MIN doesn't
  // fit a signed 64-bit integer, so it can't be had by plain negation. The raw Currency 123456
  // counts ten-thousandths and stands for 12.3456.
  const Case cases[] = {
      {Variant(static_cast<short>(-3)), {kNumericNegative, 0, 0, {3}}},
      {Variant(static_cast<unsigned char>(200)), {kNumericPositive, 0, 0, {200}}},
      {Variant(4000000000u), {kNumericPositive, 2, 0, {40}}},
      {Variant(static_cast<long long>(INT64_MIN)), {kNumericNegative, 4, 0, {922, 3372, 368, 5477, 5808}}},
      {Variant(static_cast<unsigned long long>(UINT64_MAX)), {kNumericPositive, 4, 0, {1844, 6744, 737, 955, 1615}}},
      {Variant(1.5), {kNumericPositive, 0, 1, {1, 5000}}},
      {Variant(0.25f), {kNumericPositive, -1, 2, {2500}}},
      {Variant(platform::Currency::FromRaw(123456)), {kNumericPositive, 0, 4, {12, 3456}}},
      {Variant(String(u"-0.00012")), {kNumericNegative, -1, 5, {1, 2000}}},
      {Variant(platform::AnsiString("42")), {kNumericPositive, 0, 0, {42}}},
      {platform::VarFMTBcdCreate(platform::StrToBcd(u"-123,45")), {kNumericNegative, 0, 2, {123, 4500}}},
      {Variant(std::nan("")), {pg::kNumericNaN, 0, 0, {}}},
  };
  for (const auto& c : cases) ExpectShape(Written(c.value), c.shape, platform::StringToUtf8(platform::VarToStr(c.value)));

  // Booleans, dates, Null and an empty variant are not numbers here, so the caller has to deal
  // with Null before writing.
  for (const Variant& v : {Variant(true), Variant::FromDate(45000), Variant::Null(), Variant()}) {
    pg::TPgSQLNet out;
    try {
      pg::WriteNumeric(v, out);
      ADD_FAILURE() << v.VarType();
    } catch (const platform::Exception& e) {
      // The handler would also take derived classes, so the class name is compared to pin the base
      // class itself.
      EXPECT_STREQ(e.ClassName(), "Exception");
      EXPECT_STREQ(e.what(), "Cannot convert type");
    }
  }
}

TEST(PgNumeric, ReadsIntoDoubles) {
  // Each digit counts as digit * 10000^(weight - index): weight -76 with 1230 gives 1230 * 10^-304
  // = 1.23e-301. Values too small end as zero and values too large as an infinity of the same
  // sign, without an error.
  struct Case {
    TPgNumericValue value;
    double expected;
    const char* why;
  } cases[] = {
      {Make(0, 0, {1, 5000}), 1.5, "integral and fraction digits"},
      {Make(kNumericNegative, 0, {1, 5000}), -1.5, "negative"},
      {Make(0x1234, 0, {2}), -2, "any other sign word is negative"},
      {Make(0, -1, {1000}), 0.1, "correctly rounded"},
      {Make(0, 4, {1234, 5678, 9012, 3456, 7800}), 12345678901234567800.0, "large"},
      {Make(0, 2, {1}), 1e8, "digits ending before the point"},
      {Make(0, -7, {1}), 1e-28, "the seventh place after the point"},
      {Make(0, -8, {1}), 1e-32, "every place after the point"},
      {Make(0, -76, {1230}), 1.23e-301, "far after the point"},
      {Make(0, -2000, {1}), 0, "below the double range"},
      {Make(0, 100, {1}), INFINITY, "beyond the double range"},
      {Make(kNumericNegative, 100, {1}), -INFINITY, "beyond the double range, negative"},
      {Make(0, 0, {}), 0, "zero"},
      {Make(pg::kNumericPosInfinity, 0, {}), INFINITY, "Infinity"},
      {Make(pg::kNumericNegInfinity, 0, {}), -INFINITY, "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(pg::NumericToDouble(c.value), c.expected) << c.why;
  // Apart from the table, because NaN compares unequal even to itself.
  EXPECT_TRUE(std::isnan(pg::NumericToDouble(Make(pg::kNumericNaN, 0, {}))));
}

TEST(PgNumeric, ReadsIntoCurrency) {
  // The raw value counts ten-thousandths, so 1.5 is 15000. Further decimals are cut, not rounded:
  // -1.23456 gives -12345. The two limits of the 64-bit range must come through exactly.
  struct Case {
    const char16_t* text;
    int64_t raw;
  } cases[] = {
      {u"1.5", 15000},
      {u"-1.23456", -12345},  // cut after four decimals
      {u"0.00001234", 0},
      {u"99999999999999.9999", 999999999999999999},
      {u"922337203685477.5807", INT64_MAX},
      {u"-922337203685477.5808", INT64_MIN},
      {u"12345678901234", 123456789012340000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pg::NumericToCurrency(pg::NumericFromString(c.text, platform::TFormatSettings())).raw, c.raw)
        << platform::StringToUtf8(c.text);
  // Digits the Currency range cannot hold are an overflow, not dropped.
  for (const char16_t* big : {u"922337203685477.5808", u"123456789012345678.12345", u"1e30"})
    EXPECT_THROW((void)pg::NumericToCurrency(pg::NumericFromString(big)), platform::EBcdOverflowException)
        << platform::StringToUtf8(big);
}

// Prints with a fixed point as decimal separator, so the expected texts don't depend on the
// locale.
std::string BcdText(const platform::TBcd& bcd) {
  platform::TFormatSettings dot;
  dot.DecimalSeparator = u'.';
  return platform::StringToUtf8(platform::BcdToStr(bcd, dot));
}

TEST(PgNumeric, ReadsIntoPackedDecimals) {
  // More decimals than a packed value can take, so each case using them shows where the cut falls.
  const std::string ones(70, '1');
  // Precision counts all stored digits and places those after the point, with 64 and 63 as the
  // upper bounds. Integral digits come first: eight of them in 12345678.111... leave room for 56
  // places. Trailing zeros go, so 0.00012300 keeps six places.
  struct Case {
    std::u16string text;
    int precision, places;
    std::string expected;
  } cases[] = {
      {u"0.5", 1, 1, "0.5"},
      {u"1000", 4, 0, "1000"},
      {u"0", 1, 0, "0"},
      {u"-12.5", 3, 1, "-12.5"},
      {u"10000.0001", 9, 4, "10000.0001"},
      {u"0.00012300", 6, 6, "0.000123"},
      {u"1e63", 64, 0, "1" + std::string(63, '0')},
      {platform::Utf8ToString("0." + ones), 63, 63, "0." + std::string(63, '1')},  // at most 63 places
      {platform::Utf8ToString("1." + ones), 64, 63, "1." + std::string(63, '1')},
      {platform::Utf8ToString("12345678." + ones), 64, 56, "12345678." + std::string(56, '1')},
      {u"1e-70", 1, 0, "0"},  // nothing left within 64 digits
  };
  for (const auto& c : cases) {
    const platform::TBcd bcd = pg::NumericToBcd(pg::NumericFromString(c.text, platform::TFormatSettings()));
    const std::string what = platform::StringToUtf8(c.text);
    EXPECT_EQ(bcd.Precision, c.precision) << what;
    // The low six bits hold the number of places; the mask removes the sign and special bits kept
    // in the same byte.
    EXPECT_EQ(bcd.SignSpecialPlaces & 0x3F, c.places) << what;
    EXPECT_EQ(BcdText(bcd), c.expected) << what;
  }
  // 1e64 has 65 integral digits. Decimals may be cut to fit, but losing an integral digit would
  // change the magnitude, so this is an overflow.
  EXPECT_THROW((void)pg::NumericToBcd(pg::NumericFromString(u"1e64")), platform::EBcdOverflowException);
}

TEST(PgNumeric, NaNAndInfinitiesAreNoBCDValues) {
  struct Case {
    uint16_t sign;
    const char* message;
  } cases[] = {
      {pg::kNumericNaN, "'NaN' is not a valid BCD value"},
      {pg::kNumericPosInfinity, "'Infinity' is not a valid BCD value"},
      {pg::kNumericNegInfinity, "'-Infinity' is not a valid BCD value"},
  };
  for (const auto& c : cases) {
    const TPgNumericValue v = Make(c.sign, 0, {});
    // Both targets run through the same table, as each must refuse the value with the same words.
    for (int target = 0; target < 2; ++target) {
      try {
        if (target == 0) (void)pg::NumericToCurrency(v);
        else (void)pg::NumericToBcd(v);
        ADD_FAILURE() << c.message;
      } catch (const platform::EBcdException& e) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
  }
}

TEST(PgNumeric, ReadersStoreAtUnalignedAddresses) {
  // 1.5, then NaN, then -12.5, as the server sends them.
  const std::string wire = std::string("\x00\x02\x00\x00\x00\x00\x00\x01\x00\x01\x13\x88", 12) +
                           std::string("\x00\x00\x00\x00\xC0\x00\x00\x00", 8) +
                           std::string("\x00\x02\x00\x00\x40\x00\x00\x01\x00\x0C\x13\x88", 12);
  // The three values are read from one stream in the order they were sent, so the reads below
  // can't be rearranged.
  pg::TPgSQLNet net;
  net.SetVio(std::make_unique<pgtest::FakeVio>(wire));
  // Aligned to 8 so that the odd offsets used below are certain to be misaligned. The values are
  // copied out with memcpy because reading them through a typed pointer there would be undefined.
  alignas(8) unsigned char buffer[64] = {};
  pg::ReadNumericDouble(net, buffer + 1);
  double d;
  std::memcpy(&d, buffer + 1, sizeof d);
  EXPECT_EQ(d, 1.5);
  // Writes over the 1.5 at the same address, so a NaN that was not stored would show as the old
  // value.
  pg::ReadNumericDouble(net, buffer + 1);
  std::memcpy(&d, buffer + 1, sizeof d);
  EXPECT_TRUE(std::isnan(d));
  pg::ReadNumericFMTBCD(net, buffer + 3);
  platform::TBcd bcd;
  std::memcpy(&bcd, buffer + 3, sizeof bcd);
  EXPECT_EQ(BcdText(bcd), "-12.5");

  pg::TPgSQLNet cur;
  cur.SetVio(std::make_unique<pgtest::FakeVio>(wire.substr(0, 12)));
  // Stores a 64-bit count of ten-thousandths, not a packed TBcd: 1.5 arrives as 15000.
  pg::ReadNumericBCD(cur, buffer + 5);
  int64_t raw;
  std::memcpy(&raw, buffer + 5, sizeof raw);
  EXPECT_EQ(raw, 15000);

  pg::TPgSQLNet bad;
  // Digits run from 0 to 9999, so 0x2710 is the first value out of range.
  bad.SetVio(std::make_unique<pgtest::FakeVio>(std::string("\x00\x01\x00\x00\x00\x00\x00\x00\x27\x10", 10)));
  EXPECT_THROW((void)pg::ReadNumeric(bad), platform::EConvertError);  // a digit of 10000
}

}  // namespace
