// Text forms of dates, times and time stamps (ConvertToString, FromString).
#include <gtest/gtest.h>

#include "dataaccess/postgresql/pg_time_stamp.h"
#include "dataaccess/postgresql/pg_time_zone.h"
#include "platform/core/datetime.h"
#include "platform/core/sysexcept.h"

namespace {

using pg::DateToDays;
using pg::kPgNoTimeZone;
using pg::TCustomPgTimeStamp;
using pg::TimeToTicks;
using platform::EConvertError;
using platform::String;
using platform::TFormatSettings;

// Sets only names, the long date pattern and the day-half markers. The short date pattern, the
// separators and the time patterns keep the defaults of TFormatSettings, and the expected texts
// below, such as 29.02.2024 and 13:05:09, depend on those defaults.
TFormatSettings English() {
  TFormatSettings s;
  s.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                       u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  s.LongMonthNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                      u"July",    u"August",   u"September", u"October", u"November", u"December"};
  // The day lists begin with Sunday; the order matters because the names are picked by weekday.
  s.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  s.LongDayNames = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
  // Reached through the pattern dddddd, which prints "Thursday, 29 February 2024" for the leap
  // day.
  s.LongDateFormat = u"dddd, d mmmm yyyy";
  // Lower case on purpose for the cases: ampm prints "pm", while AM/PM prints "PM" and therefore
  // does not take its text from here.
  s.TimeAMString = u"am";
  s.TimePMString = u"pm";
  return s;
}

struct FormatCase {
  // Days counted from 2000-01-01, which is day 0; earlier dates are negative.
  int32_t days;
  // Microseconds since midnight, or one of the two infinity values, which override the date.
  int64_t ticks;
  bool has_zone;
  // Offset in seconds, positive east of Greenwich, printed only when has_zone is set. Minutes and
  // seconds appear only when needed: 3600 gives +01, and 19845 = 5 * 3600 + 30 * 60 + 45 gives
  // +05:30:45.
  int32_t zone;
  const char16_t* format;
  const char16_t* expected;
};

TEST(PgDateTimeText, PatternsExpandWithTheLocale) {
  const TFormatSettings s = English();
  // This is day 8825: 24 years of 365 days plus 6 leap days make 8766, then 31 + 28 more. 8825
  // leaves 5 when divided by 7, and five days after the Saturday of day 0 is a Thursday.
  const int32_t leap = DateToDays(2024, 2, 29);  // a Thursday
  // An hour past noon tells the 12-hour from the 24-hour forms, and the one-digit minute and
  // second show the zero padding. The six different fraction digits show where z and zzz stop
  // (123) and zzzz goes on (123456).
  const int64_t t = TimeToTicks(13, 5, 9, 123456);
  const int64_t midnight = 0;
  const FormatCase cases[] = {
      {leap, t, false, 0, u"yyyy-mm-dd hh:nn:ss.zzzzzz", u"2024-02-29 13:05:09.123456"},
      {leap, t, false, 0, u"YYYY-MM-DD HH:NN:SS", u"2024-02-29 13:05:09"},
      {leap, t, false, 0, u"d/m/yy", u"29.2.24"},
      {leap, t, false, 0, u"hh:mm", u"13:05"},  // m after h is minutes
      {leap, t, false, 0, u"mm/dd", u"02.29"},
      {leap, t, false, 0, u"ddd dddd mmm mmmm", u"Thu Thursday Feb February"},
      {leap, t, false, 0, u"aaa AAAA", u"Thu Thursday"},
      {leap, t, false, 0, u"z zzz zzzz", u"123 123 123456"},
      {leap, t, false, 0, u"'yyyy'\"mm\"yy", u"yyyymm24"},
      {leap, t, false, 0, u"h AM/PM", u"1 PM"},
      {leap, midnight, false, 0, u"h AM/PM", u"12 AM"},
      {leap, t, false, 0, u"h am/pm", u"1 pm"},
      {leap, t, false, 0, u"hh a/p", u"01 p"},
      {leap, t, false, 0, u"hh ampm", u"01 pm"},
      {leap, t, false, 0, u"am/pm h", u"pm 1"},          // after a written marker
      {leap, t, false, 0, u"hh 'am/pm' A", u"13 am/pm A"},  // no marker ahead
      {leap, t, false, 0, u"hh:nn h am/pm", u"13:05 1 pm"},  // looks no further than the next h
      {leap, t, false, 0, u"c", u"29.02.2024 13:05:09"},
      {leap, t, false, 0, u"", u"29.02.2024 13:05:09"},
      {leap, midnight, false, 0, u"c", u"29.02.2024 00:00:00"},
      {leap, t, false, 0, u"ddddd|dddddd", u"29.02.2024|Thursday, 29 February 2024"},
      {leap, t, false, 0, u"t|tt", u"13:05|13:05:09"},
      {0, 0, false, 0, u"dddd", u"Saturday"},  // 2000-01-01
      {-1, 0, false, 0, u"dddd", u"Friday"},
      {DateToDays(10000, 1, 1), 0, false, 0, u"yyyy", u"10000"},
      {DateToDays(2009, 1, 1), 0, false, 0, u"yy y", u"09 09"},
      {DateToDays(-1, 1, 1), 0, false, 0, u"YYYY-MM-DD", u"0001-01-01 BC"},
      {DateToDays(-44, 3, 15), TimeToTicks(12, 0, 0, 0), true, 0, u"yyyy-mm-dd hh:nn:ss", u"0044-03-15 12:00:00+00 BC"},
      {DateToDays(-44, 3, 15), t, false, 0, u"hh:nn", u"13:05"},  // no date part: no era
      {leap, t, true, -12600, u"hh:nn", u"13:05-03:30"},
      {leap, t, true, 3600, u"hh:nn", u"13:05+01"},
      {leap, t, true, 0, u"hh:nn", u"13:05+00"},
      {leap, t, true, 19845, u"hh:nn", u"13:05+05:30:45"},
      {leap, t, true, kPgNoTimeZone, u"hh:nn", u"13:05"},  // a text without zone
      {leap, pg::kPgPosInfinity, true, 0, u"yyyy", u"infinity"},
      {leap, pg::kPgNegInfinity, false, 0, u"yyyy", u"-infinity"},
  };
  // The infinity rows pass an ordinary date along with the special ticks, so they also prove that
  // the pattern, the date and the zone are all ignored then.
  for (const auto& c : cases)
    EXPECT_EQ(TCustomPgTimeStamp::ConvertToString(c.days, c.ticks, c.has_zone, c.zone, c.format, s), c.expected)
        << platform::StringToUtf8(c.format);
}

TEST(PgDateTimeText, PatternTokensExpandOnlyOneLevelDeep) {
  TFormatSettings s = English();
  s.ShortDateFormat = u"dd 'x' c t";  // c and t inside an expansion give nothing
  s.DateSeparator = u'-';
  // ddddd expands to the short pattern: "29", a blank, the quoted x, a blank, nothing for c, a
  // blank and nothing for t, which leaves two blanks in a row. The slash after it then prints the
  // date separator, here "-".
  EXPECT_EQ(TCustomPgTimeStamp::ConvertToString(DateToDays(2024, 2, 29), 0, false, 0, u"ddddd/", s), u"29 x  -");
}

struct ParseCase {
  const char16_t* text;
  // date and time tell which parts the text may hold. force is set for texts in the server's form;
  // the rows without it also use the locale's date order, decimal comma and AM/PM markers.
  bool date, time, force;
  int year, month, day;
  // Expected time as written in the text; the zone is reported beside it and not applied.
  int64_t ticks;
  // Seconds, with the sign covering hours and minutes alike: -03:30 is -(3 * 3600 + 30 * 60) =
  // -12600. A text without a zone gives kPgNoTimeZone, which differs from an explicit +00, read as
  // 0.
  int32_t zone;
};

TEST(PgDateTimeText, ReadsServerAndUserTexts) {
  TFormatSettings s = English();  // dd.MM.yyyy, ".", ":", decimal ","
  // Some rows pin a choice: a seventh fraction digit is cut, not rounded (.1234567 gives 123456
  // microseconds), the year 10 means 2010, and a part the text lacks becomes 2000-01-01 or
  // midnight. With a marker, 12 am is hour 0, 12 PM stays 12 and 1:15 PM is 13:15.
  const ParseCase cases[] = {
      {u"2010-05-06 12:30:05.5+02", true, true, true, 2010, 5, 6, TimeToTicks(12, 30, 5, 500000), 7200},
      {u"2010-05-06 12:30:05-03:30", true, true, true, 2010, 5, 6, TimeToTicks(12, 30, 5, 0), -12600},
      {u"2024-02-29", true, true, true, 2024, 2, 29, 0, kPgNoTimeZone},
      {u"12:30", true, true, true, 2000, 1, 1, TimeToTicks(12, 30, 0, 0), kPgNoTimeZone},
      {u"0044-03-15 12:00:00+00 BC", true, true, true, -44, 3, 15, TimeToTicks(12, 0, 0, 0), 0},
      {u"0001-01-01 BC", true, false, true, -1, 1, 1, 0, kPgNoTimeZone},
      {u"2024-02-29 AD", true, false, true, 2024, 2, 29, 0, kPgNoTimeZone},
      {u"12:00:00.1234567", false, true, true, 2000, 1, 1, TimeToTicks(12, 0, 0, 123456), kPgNoTimeZone},
      {u"23:59:59.999999+05:30", false, true, true, 2000, 1, 1, TimeToTicks(23, 59, 59, 999999), 19800},
      {u" 06.05.10 ", true, false, false, 2010, 5, 6, 0, kPgNoTimeZone},
      {u"06.05.2010.", true, false, false, 2010, 5, 6, 0, kPgNoTimeZone},
      {u"2010-05-06", true, false, false, 2010, 5, 6, 0, kPgNoTimeZone},  // ISO whatever the locale
      {u"06.05.2010 14:30:05,25", true, true, false, 2010, 5, 6, TimeToTicks(14, 30, 5, 250000), kPgNoTimeZone},
      {u"12:00 PM", false, true, false, 2000, 1, 1, TimeToTicks(12, 0, 0, 0), kPgNoTimeZone},
      {u"12:00 am", false, true, false, 2000, 1, 1, 0, kPgNoTimeZone},
      {u"PM 1:15", false, true, false, 2000, 1, 1, TimeToTicks(13, 15, 0, 0), kPgNoTimeZone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.text));
    // Start values that no row expects, so an output that FromString leaves unwritten makes the
    // row fail.
    int32_t days = -7, zone = -7;
    int64_t ticks = -7;
    TCustomPgTimeStamp::FromString(c.text, days, ticks, zone, c.date, c.time, c.force, s);
    // When no date is asked for, days must be 0. Those rows carry 2000, 1, 1 in the table, which
    // is the same day.
    EXPECT_EQ(days, c.date ? DateToDays(c.year, c.month, c.day) : 0);
    EXPECT_EQ(ticks, c.ticks);
    EXPECT_EQ(zone, c.zone);
  }
}

// All four texts mean 6 May 2010, and 5 and 6 could each be day or month, so only the order of the
// letters in the pattern can decide.
TEST(PgDateTimeText, DateOrderFollowsTheShortDatePattern) {
  struct Case {
    const char16_t* pattern;
    char16_t separator;
    const char16_t* text;
  } cases[] = {
      {u"M/d/yyyy", u'/', u"5/6/2010"},
      {u"yyyy.MM.dd", u'.', u"2010.05.06"},
      {u"yy.MM.dd", u'.', u"10.5.6"},
      {u"dd-MM-yyyy", u'-', u"06-05-2010"},
  };
  for (const auto& c : cases) {
    TFormatSettings s = English();
    s.ShortDateFormat = c.pattern;
    // Set together with the pattern, because the text is split at this separator.
    s.DateSeparator = c.separator;
    int32_t days;
    pg::TPgDate::FromString(c.text, days, false, s);
    EXPECT_EQ(days, DateToDays(2010, 5, 6)) << platform::StringToUtf8(c.text);
  }
}

TEST(PgDateTimeText, InfinityStandsAlone) {
  int32_t days, zone;
  int64_t ticks;
  // The word is taken in any letter case, with an optional sign and blanks around it. The value
  // lives in ticks; days and zone still get defined values.
  TCustomPgTimeStamp::FromString(u"  -Infinity  ", days, ticks, zone, true, true, true);
  EXPECT_EQ(ticks, pg::kPgNegInfinity);
  EXPECT_EQ(days, 0);
  EXPECT_EQ(zone, kPgNoTimeZone);
  TCustomPgTimeStamp::FromString(u"+INFINITY", days, ticks, zone, true, true, false);
  EXPECT_EQ(ticks, pg::kPgPosInfinity);
  pg::TPgTimeStamp::FromString(u"infinity", days, ticks, true);  // no zone shift on infinity
  EXPECT_EQ(ticks, pg::kPgPosInfinity);
}

// The flags choose the type named in the message: both give TIMESTAMP, date alone DATE, time alone
// TIME. Text that has the right shape but a wrong number gets a message about that field instead,
// as with the 30th of February.
TEST(PgDateTimeText, BadTextsNameWhatWasExpected) {
  struct Case {
    const char16_t* text;
    bool date, time, force;
    const char* message;
  } cases[] = {
      {u"infinityx", true, true, true, "Invalid TIMESTAMP string"},
      {u"garbage", true, true, true, "Invalid TIMESTAMP string"},
      {u"2024-02-29 x", true, true, true, "Invalid TIMESTAMP string"},
      {u"", true, true, true, "Invalid TIMESTAMP string"},
      {u"garbage", true, false, true, "Invalid DATE string"},
      {u"2024-02", true, false, true, "Invalid DATE string"},
      {u"12:00 BC", false, true, true, "Invalid TIME string"},  // an era needs a date
      {u"infinity", false, true, true, "Invalid TIME string"},
      {u"13:00 PM", false, true, false, "Invalid TIME string"},
      {u"0:30 AM", false, true, false, "Invalid TIME string"},
      {u"12:30 +", false, true, true, "Invalid TIME string"},
      {u"2024-02-30", true, false, true, "Day is out of range"},
      {u"2024-13-01 00:00", true, true, true, "Month is out of range"},
      {u"24:00:01", false, true, true, "Hour is out of range"},  // only the day's end itself
      {u"2024-02-28 24:00:00", true, true, true, "Hour is out of range"},
      {u"12:00:60", false, true, true, "Second is out of range"},
      {u"4714-11-23 BC", true, false, true, "Value is either too large or too small for PgTimeStamp"},
  };
  for (const auto& c : cases) {
    int32_t days, zone;
    int64_t ticks;
    try {
      TCustomPgTimeStamp::FromString(c.text, days, ticks, zone, c.date, c.time, c.force);
      // Without this line a text that is wrongly accepted would pass unnoticed.
      ADD_FAILURE() << platform::StringToUtf8(c.text) << ": no error";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message) << platform::StringToUtf8(c.text);
    }
  }
}

// The result depends on the time zone of the machine, so the expected value is computed from the
// local offset instead of being written down.
TEST(PgDateTimeText, TimeStampWithZoneMovesToLocalTime) {
  int32_t days;
  int64_t ticks;
  pg::TPgTimeStamp::FromString(u"2010-05-06 12:30:05.5+02", days, ticks, true);
  const int32_t expected_days = DateToDays(2010, 5, 6);
  const int64_t parsed = TimeToTicks(12, 30, 5, 500000);
  // Take away the offset in the text, add the local one. With a local offset of 3600 the shift is
  // 3600 - 7200 = -3600, and 12:30:05.5 becomes 11:30:05.5.
  const int32_t shift = pg::LocalOffsetAt(pg::TPgTimeStamp::ToDateTime(expected_days, parsed)) - 7200;
  int32_t d = expected_days;
  int64_t t = parsed;
  // Day and ticks go in together because the shift can cross midnight. The LL factor matters: 7200
  // seconds are 7,200,000,000 ticks, too many for 32 bits.
  pg::AddTicks(d, t, shift * 1000000LL);
  EXPECT_EQ(days, d);
  EXPECT_EQ(ticks, t);

  int32_t zone;
  pg::TPgTime::FromString(u"10:00", ticks, zone, true);
  EXPECT_EQ(zone, kPgNoTimeZone);  // server text without a zone stays without
}

TEST(PgDateTimeText, ServerPatternsReadBack) {
  TFormatSettings s = English();
  s.TimeSeparator = u':';
  // No fraction, the smallest one, and the last microsecond of a day, where any rounding would
  // spill into the next day.
  const int64_t fraction_ticks[] = {0, TimeToTicks(0, 0, 0, 1), TimeToTicks(23, 59, 59, 999999)};
  // The days lie on both sides of day 0 and reach from the earliest accepted date, 4714-11-24 BC,
  // to a year of six digits. 1 BC counts as a leap year, so its 29 February must survive too.
  for (int32_t days : {0, -1, DateToDays(-4714, 11, 24), DateToDays(-1, 2, 29), DateToDays(2024, 2, 29),
                       DateToDays(294276, 12, 31)}) {
    for (int64_t ticks : fraction_ticks) {
      // Both directions must treat days and ticks as the time written beside the zone; a shift by
      // -12600 on either side would break the comparison below.
      const String text = TCustomPgTimeStamp::ConvertToString(days, ticks, true, -12600,
                                                              u"yyyy-mm-dd hh:nn:ss.zzzzzz", s);
      int32_t d, zone;
      int64_t t;
      TCustomPgTimeStamp::FromString(text, d, t, zone, true, true, true, s);
      EXPECT_EQ(d, days) << platform::StringToUtf8(text);
      EXPECT_EQ(t, ticks) << platform::StringToUtf8(text);
      EXPECT_EQ(zone, -12600);
    }
  }
}

}  // namespace
