/*
 * Checks the conversions between an interval's three separate parts, months, days and seconds, and
 * its text. Printing goes through ConvertToString; reading goes through FromString for unit words
 * and clocks, or FromServerText for the server's output styles. Tables of cases drive the tests,
 * and a round trip feeds printed text back through SetAsString. The rest covers failed reads,
 * which must not touch the stored value, splitting into calendar and clock fields, and the order
 * used by Compare.
 */
#include "dataaccess/postgresql/pg_interval.h"

#include <gtest/gtest.h>

#include "platform/core/sysexcept.h"

namespace {

using pg::TPgInterval;
using platform::EConvertError;
using platform::String;

// Expected parts beside a text. The printing test takes the parts as input and the reading tests
// take the text; the round trip leaves the text null because it makes its own.
struct Case {
  int32_t months, days;
  double seconds;
  const char16_t* text;
};

// Each text read by `read` gives its case's parts.
template <size_t N>
void ExpectReads(const Case (&cases)[N], void (*read)(const String&, int32_t&, int32_t&, double&)) {
  for (const auto& c : cases) {
    // Left without initial values on purpose: a successful read has to set all three parts, also
    // those the text doesn't mention.
    int32_t months, days;
    double seconds;
    read(c.text, months, days, seconds);
    EXPECT_EQ(months, c.months) << platform::StringToUtf8(c.text);
    EXPECT_EQ(days, c.days) << platform::StringToUtf8(c.text);
    // The tolerance absorbs rounding in binary fractions, yet is a thousand times smaller than a
    // microsecond, so losing one still fails.
    EXPECT_NEAR(seconds, c.seconds, 1e-9) << platform::StringToUtf8(c.text);
  }
}

TEST(PgInterval, PrintsTheServersTraditionalForm) {
  // Months split into years and months, 14 = 1 * 12 + 2, and seconds into a clock, 3723.5 = 3600 +
  // 2 * 60 + 3.5. After a negative part, a positive one carries an explicit plus. Without a clock
  // the text keeps the space that follows the last unit.
  const Case cases[] = {
      {14, 3, 3723.5, u"1 years 2 mons 3 days 01:02:03.5"},
      {0, -1, 3600, u"-1 days +01:00:00"},
      {0, 0, -90, u"-00:01:30"},
      {0, 0, 0, u"00:00:00"},  // the server reads no empty text
      {-14, 0, 0, u"-1 years -2 mons "},
      {-1, 2, 0, u"-1 mons +2 days "},
      {-1, 0, 60, u"-1 mons +00:01:00"},
      {0, 0, 3600000000.0, u"1000000:00:00"},  // hours beyond 32 bits of seconds
      {0, 0, 0.000001, u"00:00:00.000001"},
      {0, 0, 45.25, u"00:00:45.25"},
      {0, 0, 59.9999999, u"00:01:00"},  // a fraction rounding up carries into the seconds
      {0, 0, -0.5, u"-00:00:00.5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TPgInterval::ConvertToString(c.months, c.days, c.seconds), c.text) << c.months << " " << c.seconds;
}

TEST(PgInterval, ReadsUnitWordsAndClockParts) {
  // Unit words and a clock add up in one text: 04:05:06.789 is 4 * 3600 + 5 * 60 + 6.789 =
  // 14706.789 seconds. A clock of two fields is hours and minutes, so -01:30 gives -5400.
  const Case cases[] = {
      {14, 3, 14706.789, u"1 year 2 mons 3 days 04:05:06.789"},
      {0, 1, 7200, u"1 day 2 hours"},
      {0, 0, -5400, u"-01:30"},
      {0, 0, 0.01, u"10 milliseconds"},
      {0, 0, 0.000007, u"7 microseconds"},
      {0, 0, 300, u"5 minutes"},
      {2, 0, 0, u"2 mons"},
      {3, 0, 0, u"3 MIN"},  // letters after M are compared in lower case only
      {0, 7, 0, u"1 week"},
      {0, -1, 3600, u"-1 days +01:00:00"},
      {0, 0, -90, u"-00:01:30"},
      {0, 0, 3600000000.0, u"1000000:00:00"},
      {24, 0, 3, u"2 years 3"},  // a number left at the end counts as seconds
      {-14, 2, 0, u"-1 years -2 mons +2 days"},
      {0, 0, 61.5, u"1 min 01.5"},
      {0, 0, 0, u""},
  };
  ExpectReads(cases, &TPgInterval::FromString);
}

TEST(PgInterval, PrintedTextsReadBack) {
  // Mixed signs, a lone microsecond and hours far past a day are the values most easily lost
  // between printing and reading. 25 months must come back as 25, although they print as 2 years
  // and 1 month.
  const Case cases[] = {{14, 3, 3723.5, nullptr},  {0, -1, 3600, nullptr},       {0, 0, -90, nullptr},
                        {-14, -3, -3723.25, nullptr}, {-1, 2, 0, nullptr},       {25, 0, 0.000001, nullptr},
                        {0, 0, 86399.999999, nullptr}, {0, 400, 3600000000.0, nullptr}};
  for (const auto& c : cases) {
    const String text = TPgInterval::ConvertToString(c.months, c.days, c.seconds);
    TPgInterval v;
    // Goes through the object rather than the static reader, so the stored parts and their getters
    // are checked as well.
    v.SetAsString(text);
    EXPECT_EQ(v.MonthsFull(), c.months) << platform::StringToUtf8(text);
    EXPECT_EQ(v.Days(), c.days) << platform::StringToUtf8(text);
    EXPECT_NEAR(v.SecondsFull(), c.seconds, 1e-9) << platform::StringToUtf8(text);
  }
}

TEST(PgInterval, BadTextsFailAndLeaveTheValue) {
  struct Bad {
    const char16_t* text;
    const char* message;
  } cases[] = {
      {u"1-2", "Invalid interval string"},        // a sign inside a number
      {u"1:2:3:4", "Invalid interval string"},    // a third colon
      {u"-1.5", "Invalid interval string"},       // negative whole seconds before the point
      {u"1:-2:3", "Invalid interval string"},     // negative minutes
      {u"1.-5", "Invalid interval string"},       // negative fraction
      {u"1 2 days", "Invalid interval string"},   // two numbers for one unit
      {u"2147483647 years", "Invalid interval string"},  // months beyond 32 bits
      {u"+ days", "'+' is not a valid integer value"},
      {u"99999999999 days", "Invalid interval string"},  // days beyond 32 bits
      {u"9999999999999999 hours", "Invalid interval string"},  // beyond 64 bits of seconds
      {u"99999999999999999999 days", "'99999999999999999999' is not a valid integer value"},
  };
  // One object serves all cases and starts from a known value, so a failed read that stored even
  // one part shows in the comparison at the end of the loop.
  TPgInterval v;
  v.SetAsString(u"1 day");
  for (const auto& c : cases) {
    try {
      v.SetAsString(c.text);
      ADD_FAILURE() << platform::StringToUtf8(c.text) << ": no error";
    } catch (const EConvertError& e) {
      // The message tells two failures apart: a number that can't be converted is quoted by
      // itself, while a bad structure or a range overflow gives the general text.
      EXPECT_STREQ(e.what(), c.message) << platform::StringToUtf8(c.text);
    }
    EXPECT_EQ(v.AsString(), u"1 days ");
  }
}

// What the server writes under each IntervalStyle, signs and "ago" included.
TEST(PgInterval, ReadsEveryStyleTheServerWrites) {
  // "ago" negates every part, so "-3 days ... ago" gives +3 days while the positive clock becomes
  // -14706.5. In "-1-2 +3 -4:05:06.5" each part has its own sign; a sign on the first part alone
  // covers the whole interval, so "-3 4:05:06" gives -3 days and -14706 seconds.
  const Case cases[] = {
      {-14, 3, -14706.5, u"-1 years -2 mons +3 days -04:05:06.5"},
      {-14, 3, -14706.5, u"@ 1 year 2 mons -3 days 4 hours 5 mins 6.5 secs ago"},
      {-14, 3, -14706.5, u"-1-2 +3 -4:05:06.5"},
      {-14, 3, -14706.5, u"P-1Y-2M3DT-4H-5M-6.5S"},
      {0, 1, -6.5, u"@ 1 day -6.5 secs"},
      {0, 0, -0.000001, u"@ 0.000001 secs ago"},
      {0, 0, 1, u"@ 1 sec"},
      {0, 0, 0, u"@ 0"},
      {-14, 0, 0, u"-1-2"},            // one sign in front: the whole interval
      {0, -3, -14706, u"-3 4:05:06"},  // likewise
      {-7, 0, 1, u"-0-7 +0 +0:00:01"},
      {12, 0, 0, u"1-0"},
      {0, 3, 14706, u"3 4:05:06"},
      {0, 0, 360000.000001, u"PT100H0.000001S"},
      {0, 7, 60, u"P1WT1M"},
      {0, 0, 0, u"PT0S"},
      {0, 0, -0.5, u"-0:00:00.5"},  // a clock alone: the traditional reader
  };
  ExpectReads(cases, &TPgInterval::FromServerText);
  for (const char16_t* bad : {u"@", u"@ 1 fortnight", u"@ ago", u"@ 1.5 days", u"P", u"P1H", u"PT1D", u"P1Y2",
                              u"1-2 x3", u"1-2 3:04", u"1--2 3"}) {
    // Only there to fill the signature; their contents aren't looked at after the throw.
    int32_t months, days;
    double seconds;
    EXPECT_THROW(TPgInterval::FromServerText(bad, months, days, seconds), EConvertError)
        << platform::StringToUtf8(bad);
  }
}

TEST(PgInterval, DecodeTruncatesTowardsZero) {
  TPgInterval v;
  v.SetMonthsFull(-14);
  v.SetDays(-3);
  v.SetSecondsFull(-3723.5);
  int y, m, d, h, n, s, us;
  v.DecodeInterval(y, m, d, h, n, s, us);
  // Each field keeps the sign of its part: -14 months are -1 year and -2 months, where rounding
  // down would give -2 years and +10 months. The half second becomes -500000 microseconds.
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, us}), (std::vector<int>{-1, -2, -3, -1, -2, -3, -500000}));
  TPgInterval w;
  w.EncodeInterval(y, m, d, h, n, s, us);
  EXPECT_EQ(w.Compare(v), 0);
}

TEST(PgInterval, CompareByMonthsThenDaysThenSeconds) {
  struct Case {
    int32_t months_a, days_a;
    double seconds_a;
    int32_t months_b, days_b;
    double seconds_b;
    int expected;
  } cases[] = {
      {1, 0, 0, 0, 40, 0, 1},  // the fields count, not their length in time
      {0, 1, 0, 0, 0, 86400 * 2, 1},
      {0, 1, 1, 0, 1, 2, -1},
      {2, 3, 4.5, 2, 3, 4.5, 0},
  };
  for (const auto& c : cases) {
    TPgInterval a, b;
    a.SetMonthsFull(c.months_a);
    a.SetDays(c.days_a);
    a.SetSecondsFull(c.seconds_a);
    b.SetMonthsFull(c.months_b);
    b.SetDays(c.days_b);
    b.SetSecondsFull(c.seconds_b);
    EXPECT_EQ(a.Compare(b), c.expected);
    // Swapping the operands must give the exact opposite, so the results are pinned to -1, 0 and 1
    // and not just to their sign.
    EXPECT_EQ(b.Compare(a), -c.expected);
    if (c.expected == 0) {
      TPgInterval copy;
      copy.Assign(a);
      EXPECT_EQ(copy.AsString(), u"2 mons 3 days 00:00:04.5");
    }
  }
}

}  // namespace
