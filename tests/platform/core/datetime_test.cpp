/*
 * Exercises dates and times held in one double: the whole part counts days from 30 December 1899
 * and the size of the fraction is the time of day, also for negative days. The tests move from
 * encoding and decoding through month and calendar arithmetic to the Unix, timestamp, SQL and text
 * forms, mostly by tables that check both directions. Failures raise errors with exact texts,
 * while the Try and Def forms return false or a default. The text tests share the process-wide
 * format settings, which their fixture resets.
 */
#include "platform/core/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/format_settings.h"
#include "platform/core/sysexcept.h"

using namespace platform;

namespace {

// Plain numbers without checks, so that a table row can also hold an impossible date such as month
// 13.
struct Ymd {
  int y, m, d;
};
struct Hnsz {
  int h = 0, n = 0, s = 0, z = 0;
};

// Fails with the message text when `f` does not raise EConvertError with `message`.
template <class F>
void ExpectConvertError(F&& f, const String& message) {
  // An exception of an unrelated type is not caught here and fails the test through the framework.
  try {
    f();
    ADD_FAILURE() << "no EConvertError, expected: " << StringToUtf8(message);
  } catch (const EConvertError& e) {
    // Compared as UTF-8 so that a mismatch prints as readable text.
    EXPECT_EQ(StringToUtf8(e.Message()), StringToUtf8(message));
  }
}

// Turns a value into fixed-width text down to the millisecond, so a rounding slip or a wrong day
// shows directly in the failure output.
std::string Decoded(TDateTime v) {
  int y, m, d, h, n, s, z;
  DecodeDateTime(v, y, m, d, h, n, s, z);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, h, n, s, z);
  return buf;
}

// Restores the process-wide settings after tests that change them.
class DateTimeText : public ::testing::Test {
 protected:
  // FormatSettings() gives access to the live settings. Assigning the whole structure also
  // restores month names and separators a test has altered.
  void TearDown() override { FormatSettings() = DefaultFormatSettings(); }
};

}  // namespace

TEST(DateTime, EncodeDateGivesDaysSince1899AndDecodesBack) {
  const struct {
    Ymd date;
    // Whole days are exact in a double, so the comparison below needs no tolerance.
    double serial;
    // Serial 0 is a Saturday. For negative serials the C++ remainder is negative too: -36522
    // leaves -3 modulo 7, which must land three days before Saturday, on Wednesday, 4.
    int day_of_week;  // 1 = Sunday
  } cases[] = {
      {{1899, 12, 30}, 0, 7},
      {{1900, 1, 1}, 2, 2},
      {{1900, 2, 28}, 60, 4},  // 1900 is no leap year: 1 Mar follows
      {{1900, 3, 1}, 61, 5},
      {{2000, 2, 29}, 36585, 3},
      {{2026, 12, 12}, 46368, 7},
      {{1800, 1, 1}, -36522, 4},
      {{1, 1, 1}, -693593, 2},
      {{9999, 12, 31}, 2958465, 6},
  };
  for (const auto& c : cases) {
    const TDateTime v = EncodeDate(c.date.y, c.date.m, c.date.d);
    EXPECT_EQ(v, c.serial) << c.date.y << "-" << c.date.m << "-" << c.date.d;
    int y, m, d, dow;
    DecodeDateFully(v, y, m, d, dow);
    EXPECT_EQ(y, c.date.y);
    EXPECT_EQ(m, c.date.m);
    EXPECT_EQ(d, c.date.d);
    EXPECT_EQ(dow, c.day_of_week);
    // The time of day must not shift the weekday, also before day 0, where adding 0.75 of a day
    // turns -36522 into -36522.75.
    EXPECT_EQ(DayOfWeek(ComposeDateTime(v, 0.75)), c.day_of_week);
    // DayOfTheWeek starts at Monday = 1 and ends at Sunday = 7, so Sunday moves from 1 to 7 and
    // the other days go down by one.
    EXPECT_EQ(DayOfTheWeek(v), c.day_of_week == 1 ? 7 : c.day_of_week - 1);
  }
}

TEST(DateTime, InvalidArgumentsRaiseEncodeErrors) {
  const Ymd bad_dates[] = {
      {2023, 2, 29}, {1900, 2, 29},  {2026, 4, 31}, {2026, 13, 1}, {2026, 0, 1},
      {2026, 1, 0},  {0, 12, 31},    {10000, 1, 1}, {-1, 1, 1},
  };
  // Each bad date goes through both forms: the Try form must report it by its result, the plain
  // form by raising.
  for (const auto& c : bad_dates) {
    TDateTime v;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, v)) << c.y << "-" << c.m << "-" << c.d;
    ExpectConvertError([&] { (void)EncodeDate(c.y, c.m, c.d); }, u"Invalid argument to date encode");
  }
  TDateTime v;
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, v));
  // The upper bounds are exclusive: hour 24, minute 60, second 60 and millisecond 1000 are each
  // one too many.
  const Hnsz bad_times[] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (const auto& c : bad_times) {
    EXPECT_FALSE(TryEncodeTime(c.h, c.n, c.s, c.z, v)) << c.h << ":" << c.n << ":" << c.s << "." << c.z;
    ExpectConvertError([&] { (void)EncodeTime(c.h, c.n, c.s, c.z); }, u"Invalid argument to time encode");
  }
  // The combined encoder reports a bad date with all seven parts, unpadded, rather than with the
  // message of the date encoder.
  ExpectConvertError([] { (void)EncodeDateTime(2023, 2, 29, 10, 5, 0, 7); },
                     u"'2023.2.29 10:5:0,7' is not a valid date and time");
}

TEST(DateTime, NegativeValuesSubtractTheTimeOfDay) {
  // 06:00 is a quarter of a day, and on day -1 it is taken away: -1 - 0.25. Adding it would give
  // -0.75, which reads as 18:00 on day 0.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  EXPECT_EQ(Decoded(-1.25), "1899-12-29 06:00:00.000");
  EXPECT_EQ(Decoded(-0.25), "1899-12-30 06:00:00.000");  // day 0 has no sign
  EXPECT_EQ(EncodeDateTime(1800, 1, 1, 18, 0, 0, 0), -36522.75);
  EXPECT_EQ(Decoded(-36522.75), "1800-01-01 18:00:00.000");
  EXPECT_EQ(ComposeDateTime(-1, 0.25), -1.25);
  EXPECT_EQ(ComposeDateTime(-1.9, -0.25), -1.25);  // only the whole day and |time| count
  // The fraction of the first argument is dropped, not added: 5 + 0.25.
  EXPECT_EQ(ComposeDateTime(5.5, 0.25), 5.25);
}

// 0.9999999999 of a day is about 8.6 microseconds short of midnight, so rounding to milliseconds
// yields a full 86400000. That has to carry into the date, and for negative values the next day is
// the one closer to zero.
TEST(DateTime, DecodeRoundsToTheMillisecondAndCarriesIntoTheNextDay) {
  const TDateTime day = EncodeDate(2026, 3, 14);
  const struct {
    TDateTime value;
    const char* decoded;
  } cases[] = {
      {day + EncodeTime(23, 59, 59, 999), "2026-03-14 23:59:59.999"},
      {day + 0.9999999999, "2026-03-15 00:00:00.000"},  // 23:59:59.99999 never reads as hour 24
      {day + 0.4 / MSecsPerDay, "2026-03-14 00:00:00.000"},
      {day + 0.6 / MSecsPerDay, "2026-03-14 00:00:00.001"},
      {0.9999999999, "1899-12-31 00:00:00.000"},
      // 29 Dec 1899 23:59:59.99999 rounds forward to 30 Dec, not back to 28 Dec.
      {-1.9999999999, "1899-12-30 00:00:00.000"},
      {EncodeDate(1899, 12, 1) - 0.9999999999, "1899-12-02 00:00:00.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decoded(c.value), c.decoded) << c.value;
  // The carry comes before the choice to leave out a midnight time, so the text is the bare next
  // date and not "14.03.2026 24:00:00".
  EXPECT_EQ(DateTimeToStr(day + 0.9999999999, DefaultFormatSettings()), u"15.03.2026");
}

// A day the target month lacks becomes its last day: 31 May less three months is 28 February, or
// 29 in 2024. Around day 0 the value cannot simply be shifted by a number of days: 29 December
// 1899 13:45 is about -1.57, and adding 31 gives 29.43, whereas 29 January 13:45 is 30.57.
TEST(DateTime, IncMonthClampsTheDayAndKeepsTheTime) {
  // A time that is neither midnight nor noon, so that a fraction applied with the wrong sign
  // changes the result.
  const Hnsz t{13, 45, 30, 250};
  const struct {
    Ymd from;
    int months;
    Ymd to;
  } cases[] = {
      {{2026, 5, 31}, -3, {2026, 2, 28}},
      {{2024, 5, 31}, -3, {2024, 2, 29}},
      {{2026, 1, 31}, 1, {2026, 2, 28}},
      {{2024, 1, 31}, 1, {2024, 2, 29}},
      {{2026, 12, 31}, 2, {2027, 2, 28}},
      {{2026, 3, 31}, 1, {2026, 4, 30}},
      {{2026, 1, 10}, -1, {2025, 12, 10}},
      {{2026, 1, 10}, -12, {2025, 1, 10}},
      {{2026, 1, 10}, -13, {2024, 12, 10}},
      {{2026, 3, 15}, -15, {2024, 12, 15}},
      {{2026, 12, 10}, 1, {2027, 1, 10}},
      {{2026, 1, 10}, 24, {2028, 1, 10}},
      {{2026, 1, 10}, 0, {2026, 1, 10}},
      {{2024, 2, 29}, -72, {2018, 2, 28}},
      {{2024, 2, 29}, -48, {2020, 2, 29}},
      {{1899, 12, 29}, 1, {1900, 1, 29}},  // negative to positive
      {{1900, 1, 31}, -2, {1899, 11, 30}},  // positive to negative
      {{1899, 11, 30}, 1, {1899, 12, 30}},  // onto day 0
      {{1, 3, 31}, -2, {1, 1, 31}},
  };
  for (const auto& c : cases) {
    const TDateTime from = EncodeDateTime(c.from.y, c.from.m, c.from.d, t.h, t.n, t.s, t.z);
    const TDateTime to = EncodeDateTime(c.to.y, c.to.m, c.to.d, t.h, t.n, t.s, t.z);
    // The text comparison gives a readable failure; the next line then demands the identical
    // double.
    EXPECT_EQ(Decoded(IncMonth(from, c.months)), Decoded(to)) << Decoded(from) << " by " << c.months;
    EXPECT_EQ(IncMonth(from, c.months), to) << Decoded(from) << " by " << c.months;
  }
  // Without a count the step is one month.
  EXPECT_EQ(IncMonth(EncodeDate(2026, 1, 31)), EncodeDate(2026, 2, 28));
  // Leaving years 1 to 9999 in either direction ends in the error of the date encoder.
  ExpectConvertError([] { (void)IncMonth(EncodeDate(9999, 12, 1), 1); }, u"Invalid argument to date encode");
  ExpectConvertError([] { (void)IncMonth(EncodeDate(1, 1, 1), -1); }, u"Invalid argument to date encode");
}

TEST(DateTime, CalendarQueries) {
  const struct {
    int year, month, days;
  } months[] = {{2000, 2, 29}, {1900, 2, 28}, {2024, 2, 29}, {2023, 2, 28}, {2023, 12, 31}, {2023, 4, 30}};
  for (const auto& c : months) {
    EXPECT_EQ(DaysInAMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
    EXPECT_EQ(DaysInMonth(EncodeDate(c.year, c.month, 1)), c.days);
  }
  for (int leap : {2000, 2024, 1600, 4}) EXPECT_TRUE(IsLeapYear(leap)) << leap;
  // A century year is a leap year only when 400 divides it, hence 1900 and 2100 here and 2000 and
  // 1600 above.
  for (int plain : {1900, 2023, 2100, 1}) EXPECT_FALSE(IsLeapYear(plain)) << plain;
  // A bad month raises a range error here, not the conversion error the encoders use.
  EXPECT_THROW((void)DaysInAMonth(2023, 13), ERangeError);
  EXPECT_THROW((void)DaysInAMonth(2023, 0), ERangeError);

  const TDateTime v = EncodeDateTime(2023, 3, 30, 17, 30, 0, 0);
  EXPECT_EQ(YearOf(v), 2023);
  EXPECT_EQ(MonthOf(v), 3);
  EXPECT_EQ(DayOf(v), 30);
  EXPECT_EQ(DateOf(v), EncodeDate(2023, 3, 30));
  // The day number 45015 uses up part of the double's precision, so the fraction left after
  // removing it is only close to the encoded time. The tolerance is under a tenth of a
  // millisecond.
  EXPECT_NEAR(TimeOf(v), EncodeTime(17, 30, 0, 0), 1e-9);
  EXPECT_EQ(StartOfTheMonth(v), EncodeDate(2023, 3, 1));
  // The end of a month is its last millisecond, not midnight of the next day.
  EXPECT_EQ(EndOfTheMonth(EncodeDate(2024, 2, 10)), EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
  EXPECT_EQ(Decoded(EndOfTheMonth(EncodeDate(1899, 11, 5))), "1899-11-30 23:59:59.999");

  // Whole days between moments, also across 30 Dec 1899 where the doubles differ by 2.
  EXPECT_EQ(DaysBetween(-1.25, 0.75), 1);
  // The later moment comes first here, and the count is still positive.
  EXPECT_EQ(DaysBetween(EncodeDateTime(2026, 3, 6, 10, 0, 0, 0), EncodeDateTime(2026, 3, 5, 10, 0, 0, 0)), 1);
  // One millisecond short of 24 hours is no whole day.
  EXPECT_EQ(DaysBetween(EncodeDateTime(2026, 3, 5, 10, 0, 0, 0), EncodeDateTime(2026, 3, 6, 9, 59, 59, 999)), 0);
}

TEST(DateTime, ClockAndUnixTime) {
  // Read before Now(), so that the clock cannot put the date after the moment.
  const TDateTime today = Date();
  const TDateTime now = Now();
  EXPECT_EQ(today, std::trunc(today));
  EXPECT_GE(now, today);
  // Two days rather than one, because midnight may pass between the two calls.
  EXPECT_LT(now, today + 2);
  EXPECT_GE(Time(), 0.0);
  EXPECT_LT(Time(), 1.0);

  // Day 25569 is 1 January 1970, and 129600 seconds are one and a half days after it. Before day 0
  // the time changes sign: -2209226400 lies 64800 seconds, or 18 hours, before day 0, which is
  // 06:00 on the day before and therefore -1.25.
  const struct {
    int64_t unix_time;
    TDateTime value;
  } cases[] = {
      {0, 25569},
      {129600, 25570.5},
      {-43200, 25568.5},
      {-2209161600, 0},
      {-2209226400, -1.25},  // 29 Dec 1899 06:00
      {253402300799, EncodeDateTime(9999, 12, 31, 23, 59, 59, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnixToDateTime(c.unix_time), c.value) << c.unix_time;
    EXPECT_EQ(DateTimeToUnix(c.value), c.unix_time) << c.unix_time;
  }
}

// A stamp counts days from 1 January of year 1 as day 1, which puts day 0 of the double at 693594.
// Its time is in milliseconds from midnight and stays positive for negative values: -1.25 becomes
// day 693593 and 21600000, six hours.
TEST(DateTime, TimeStampsRoundTripAndRejectInvalidStamps) {
  const struct {
    TDateTime value;
    int32_t date, time;
  } cases[] = {
      {0, 693594, 0},
      {-1.25, 693593, 21600000},
      {2.75, 693596, 64800000},
      {EncodeDate(1, 1, 1), 1, 0},
      {EncodeDateTime(9999, 12, 31, 23, 59, 59, 999), 3652059, 86399999},
      {-3, 693591, 0},
      {-693593.5, 1, 43200000},
  };
  for (const auto& c : cases) {
    const TTimeStamp ts = DateTimeToTimeStamp(c.value);
    EXPECT_EQ(ts.Date, c.date) << c.value;
    EXPECT_EQ(ts.Time, c.time) << c.value;
    EXPECT_EQ(TimeStampToDateTime(ts), c.value);
    // The product is taken in 64 bits: the last day of 9999 gives about 3.2e14, far beyond an int.
    EXPECT_EQ(TimeStampToMSecs(ts), int64_t{c.date} * MSecsPerDay + c.time);
    const TTimeStamp back = MSecsToTimeStamp(TimeStampToMSecs(ts));
    EXPECT_EQ(back.Date, c.date);
    EXPECT_EQ(back.Time, c.time);
  }
  // A fraction that rounds to a whole day moves to the next one, whatever the sign.
  for (const double v : {1.9999999999, -1.9999999999}) {
    const TTimeStamp ts = DateTimeToTimeStamp(v);
    // 1.9999999999 moves up to day 2, which is 693596. -1.9999999999 is just before midnight on 29
    // December, so it moves to day 0, which is 693594.
    EXPECT_EQ(ts.Date, v > 0 ? 693596 : 693594) << v;
    EXPECT_EQ(ts.Time, 0) << v;
  }
  // The rows give the milliseconds first and the day second, while the message prints the day
  // first. Day 0 lies before the first valid day, and the time must be from 0 up to one
  // millisecond less than a day.
  const struct {
    TTimeStamp stamp;
    const char16_t* message;
  } bad[] = {
      {{0, 0}, u"'0.0' is not a valid timestamp"},
      {{-1, 5}, u"'5.-1' is not a valid timestamp"},
      {{MSecsPerDay, 5}, u"'5.86400000' is not a valid timestamp"},
  };
  for (const auto& c : bad) ExpectConvertError([&] { (void)TimeStampToDateTime(c.stamp); }, c.message);

  // C++ leaves the conversion of these values to an integer undefined, so they have to be refused
  // before the day number is taken.
  const double not_dates[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              1e300};
  for (double v : not_dates) {
    EXPECT_THROW((void)DateTimeToTimeStamp(v), EConvertError) << v;
    EXPECT_THROW((void)DateToStr(v), EConvertError) << v;
  }
}

TEST(DateTime, SQLTimeStamps) {
  const struct {
    TDateTime value;
    TSQLTimeStamp stamp;
  } cases[] = {
      {EncodeDateTime(2026, 3, 5, 14, 7, 9, 45), {2026, 3, 5, 14, 7, 9, 45}},
      {-1.25, {1899, 12, 29, 6, 0, 0, 0}},
      {EncodeDate(1, 1, 1), {1, 1, 1, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTimeToSQLTimeStamp(c.value), c.stamp) << c.value;
    EXPECT_EQ(SQLTimeStampToDateTime(c.stamp), c.value);
  }
  EXPECT_TRUE(IsSQLTimeStampBlank(NullSQLTimeStamp));
  // A blank stamp reads as day 0, whereas zero date parts with an hour set are refused in the
  // table below.
  EXPECT_EQ(SQLTimeStampToDateTime(NullSQLTimeStamp), 0.0);

  const struct {
    TSQLTimeStamp stamp;
    const char16_t* message;
  } bad[] = {
      {{2023, 2, 29, 0, 0, 0, 0}, u"Invalid argument to date encode"},
      {{0, 0, 0, 10, 0, 0, 0}, u"Invalid argument to date encode"},  // a time without a date
      {{2023, 2, 28, 24, 0, 0, 0}, u"Invalid argument to time encode"},
      {{2023, 2, 28, 0, 0, 0, 1000}, u"Invalid argument to time encode"},
  };
  for (const auto& c : bad) {
    ExpectConvertError([&] { (void)SQLTimeStampToDateTime(c.stamp); }, c.message);
    TDateTime v;
    // The same stamps must be refused without an exception by the Try form.
    EXPECT_FALSE(TrySQLTimeStampToDateTime(c.stamp, v));
  }

  const TFormatSettings fs = DefaultFormatSettings();
  const TSQLTimeStamp ts{2026, 3, 5, 14, 7, 9, 45};
  EXPECT_EQ(SQLTimeStampToStr(u"yyyy-mm-dd hh:nn:ss.zzz", ts, fs), u"2026-03-05 14:07:09.045");
  // An empty format gives the default date and time, which leaves out the milliseconds.
  EXPECT_EQ(SQLTimeStampToStr(u"", ts, fs), u"05.03.2026 14:07:09");
  EXPECT_EQ(StrToSQLTimeStamp(u"05.03.2026 14:07:09,045", fs), ts);
  // A date that is valid but not in the order of the settings is refused, with a message that does
  // not quote the text.
  ExpectConvertError([&] { (void)StrToSQLTimeStamp(u"2026-03-05", fs); }, u"Could not parse SQL TimeStamp string");

  // Ordered by year, then month, day and time.
  const TSQLTimeStamp ordered[] = {
      {-5, 12, 31, 23, 59, 59, 999}, {2025, 12, 31, 23, 0, 0, 0}, {2026, 1, 1, 0, 0, 0, 0},
      {2026, 1, 1, 0, 0, 0, 1},      {2026, 1, 1, 0, 0, 1, 0},    {2026, 2, 1, 0, 0, 0, 0},
  };
  // Neighbours are compared in pairs. The year -5 row could not be encoded as a date, so the
  // ordering has to work on the fields themselves. A larger month must not outweigh a smaller
  // year: December 2025 comes before January 2026.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
    EXPECT_FALSE(ordered[i] == ordered[i + 1]) << i;
  }
}

TEST_F(DateTimeText, DefaultSettingsTexts) {
  const TDateTime day = EncodeDate(2026, 12, 12);
  EXPECT_EQ(DateToStr(day), u"12.12.2026");
  EXPECT_EQ(TimeToStr(EncodeTime(9, 5, 7, 0)), u"09:05:07");
  EXPECT_EQ(DateTimeToStr(day), u"12.12.2026");  // midnight leaves the time out
  EXPECT_EQ(DateTimeToStr(day + EncodeTime(0, 0, 1, 0)), u"12.12.2026 00:00:01");
  EXPECT_EQ(DateTimeToStr(-1.25), u"29.12.1899 06:00:00");
  EXPECT_EQ(DateToStr(EncodeDate(1, 1, 1)), u"01.01.0001");

  // The slash in a format stands for the date separator, so the text below comes out with hyphens.
  FormatSettings().ShortDateFormat = u"yyyy/mm/dd";
  FormatSettings().DateSeparator = u'-';
  EXPECT_EQ(DateToStr(day), u"2026-12-12");
  // Reading follows the part order of the same format and accepts a day without its leading zero.
  EXPECT_EQ(StrToDate(u"2026-12-5"), EncodeDate(2026, 12, 5));
}

TEST_F(DateTimeText, FormatDateTimeSpecifiers) {
  TFormatSettings fs = DefaultFormatSettings();
  // These texts differ from the plain "am" and "pm", so the table shows which specifier takes its
  // words from the settings: only ampm does, while am/pm and a/p write their own letters.
  fs.TimeAMString = u"\u043F\u0440\u0435\u0442\u043F\u043B.";  // "претпл."
  fs.TimePMString = u"\u043F\u043E\u043F\u043B.";              // "попл."
  const TDateTime afternoon = EncodeDateTime(2026, 3, 5, 14, 7, 9, 45);  // a Thursday
  // Half past midnight, because hour 0 must appear as 12 on a 12-hour clock.
  const TDateTime midnight = EncodeDateTime(2026, 3, 5, 0, 30, 0, 0);
  // The length of a run of letters selects padding, short name or long name, and upper case works
  // like lower case. An am/pm marker changes the hour before it: 14 becomes 02. Quoted text is
  // copied and has no effect on its surroundings, so 'hh' does not turn the following mm into
  // minutes, and an unclosed quote runs to the end. Letters without a meaning, such as x and b,
  // pass through.
  const struct {
    const char16_t* format;
    TDateTime value;
    const char16_t* expected;
  } cases[] = {
      {u"d/m/yy", afternoon, u"5.3.26"},
      {u"dd/mm/yyyy", afternoon, u"05.03.2026"},
      {u"DD.MM.YYYY", afternoon, u"05.03.2026"},
      {u"y yyy", afternoon, u"26 2026"},
      {u"ddd dddd", afternoon, u"\u0447\u0435\u0442. \u0447\u0435\u0442\u0432\u0440\u0442\u043E\u043A"},
      {u"mmm MMMM", afternoon, u"\u043C\u0430\u0440. \u043C\u0430\u0440\u0442"},
      {u"ddddd", afternoon, u"05.03.2026"},
      {u"dddddd", afternoon, u"\u0447\u0435\u0442\u0432\u0440\u0442\u043E\u043A, 05 \u043C\u0430\u0440\u0442 2026"},
      {u"e g", afternoon, u"2026 "},
      {u"h:n:s", afternoon, u"14:7:9"},
      {u"hh:nn:ss", afternoon, u"14:07:09"},
      {u"hh:mm", afternoon, u"14:07"},        // m after h is minutes
      {u"HH:MM mm", afternoon, u"14:07 03"},  // ...only right after it
      {u"mm", afternoon, u"03"},
      {u"z zzz", afternoon, u"45 045"},
      {u"t", afternoon, u"14:07"},
      {u"tt", afternoon, u"14:07:09"},
      {u"c", afternoon, u"05.03.2026 14:07:09"},
      {u"", afternoon, u"05.03.2026 14:07:09"},
      {u"c", EncodeDate(2026, 3, 5), u"05.03.2026"},
      {u"hh:nn am/pm", afternoon, u"02:07 pm"},
      {u"h:nn AM/PM", afternoon, u"2:07 PM"},
      {u"h a/p", afternoon, u"2 p"},
      {u"h AMPM", afternoon, u"2 \u043F\u043E\u043F\u043B."},
      {u"h:nn am/pm", midnight, u"12:30 am"},
      {u"hh 'am/pm'", afternoon, u"14 am/pm"},  // quoted: no 12-hour clock
      {u"'Date:' dd \"mm\" yyyy", afternoon, u"Date: 05 mm 2026"},
      {u"dd 'hh' mm", afternoon, u"05 hh 03"},
      {u"'open", afternoon, u"open"},
      {u"x,b", afternoon, u"x,b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StringToUtf8(FormatDateTime(c.format, c.value, fs)), StringToUtf8(c.expected))
        << StringToUtf8(c.format);

  // Changed only after the table, whose expected texts depend on the default separators.
  fs.DateSeparator = u'-';
  fs.TimeSeparator = u'.';
  EXPECT_EQ(FormatDateTime(u"dd/mm hh:nn", afternoon, fs), u"05-03 14.07");
  // The global settings serve the overloads without settings.
  FormatSettings().LongMonthNames[2] = u"March";
  EXPECT_EQ(FormatDateTime(u"mmmm", afternoon), u"March");
}

TEST_F(DateTimeText, StrToDateReadsTheShortDateOrder) {
  const TFormatSettings fs = DefaultFormatSettings();
  // Text without a year takes the current one, so the expected date has to be computed at run
  // time.
  const int this_year = YearOf(Date());
  const struct {
    const char16_t* text;
    Ymd expected;
  } cases[] = {
      {u"12.12.2026", {2026, 12, 12}},
      {u" 5 . 3 . 2026 ", {2026, 3, 5}},
      {u"5.3.2026.", {2026, 3, 5}},  // closing separator
      {u"29.2.2024", {2024, 2, 29}},
      {u"1.1.0001", {1, 1, 1}},
      {u"5.3", {this_year, 3, 5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrToDate(c.text, fs), EncodeDate(c.expected.y, c.expected.m, c.expected.d)) << StringToUtf8(c.text);
  }

  TFormatSettings ymd = fs;
  ymd.ShortDateFormat = u"yyyy-MM-dd";
  ymd.DateSeparator = u'-';
  EXPECT_EQ(StrToDate(u"2026-12-05", ymd), EncodeDate(2026, 12, 5));
  TFormatSettings mdy = fs;
  // With the month first, 12/5 is 5 December; read by the default order it would be 12 May.
  mdy.ShortDateFormat = u"M/d/yyyy";
  mdy.DateSeparator = u'/';
  EXPECT_EQ(StrToDate(u"12/5/2026", mdy), EncodeDate(2026, 12, 5));

  // One text for each kind of refusal, among them a foreign separator, a day the month lacks,
  // trailing characters, a fifth year digit and an empty middle part. The message quotes the input
  // unchanged.
  for (const char16_t* text : {u"", u"12/12/2026", u"31.2.2026", u"12.12.2026x", u"12.12.20266", u"abc", u"12..2026"})
    ExpectConvertError([&] { (void)StrToDate(text, fs); }, u"'" + String(text) + u"' is not a valid date");
  // The Def form returns the given value for a text the plain form raises on.
  EXPECT_EQ(StrToDateDef(u"31.2.2026", 7.0, fs), 7.0);
}

TEST_F(DateTimeText, TwoDigitYearsFallInTheCenturyWindow) {
  const int this_year = YearOf(Date());
  // The window of 50 years puts a two-digit year in [this year - 50, this year + 49].
  const struct {
    int offset;    // of the written year from this year
    int lands_at;  // offset of the year read
  } cases[] = {{0, 0}, {10, 10}, {-10, -10}, {49, 49}, {-50, -50}, {50, -50}, {-51, 49}};
  for (const auto& c : cases) {
    const int yy = ((this_year + c.offset) % 100 + 100) % 100;
    // No leading zero is written, so in some years the text has a single year digit, which must
    // follow the same window.
    const String text = u"1.6." + Utf8ToString(std::to_string(yy));
    EXPECT_EQ(YearOf(StrToDate(text, DefaultFormatSettings())), this_year + c.lands_at) << c.offset;
  }
  TFormatSettings no_window = DefaultFormatSettings();
  no_window.TwoDigitYearCenturyWindow = 0;
  // A window of 0 keeps the year in the current century: integer division turns 2026 into 2000,
  // and adding 99 gives 2099.
  EXPECT_EQ(YearOf(StrToDate(u"1.6.99", no_window)), this_year / 100 * 100 + 99);
}

TEST_F(DateTimeText, StrToTimeAndStrToDateTime) {
  TFormatSettings fs = DefaultFormatSettings();
  // Digits after the comma are a fraction, so ",5" is 500 milliseconds and ",045" is 45. With a
  // marker, which may stand on either side, 12 AM is hour 0 and 12 PM stays 12.
  const struct {
    const char16_t* text;
    Hnsz expected;
  } times[] = {
      {u"14:07", {14, 7, 0, 0}},
      {u"14:07:09", {14, 7, 9, 0}},
      {u" 9 ", {9, 0, 0, 0}},
      {u"14:07:09,045", {14, 7, 9, 45}},
      {u"14:07:09,5", {14, 7, 9, 500}},  // a decimal fraction of the second
      {u"2:07 PM", {14, 7, 0, 0}},
      {u"pm 2:07", {14, 7, 0, 0}},
      {u"12:00 AM", {0, 0, 0, 0}},
      {u"12 PM", {12, 0, 0, 0}},
  };
  for (const auto& c : times) {
    EXPECT_EQ(StrToTime(c.text, fs), EncodeTime(c.expected.h, c.expected.n, c.expected.s, c.expected.z))
        << StringToUtf8(c.text);
  }
  // With AM or PM the hour must be 1 to 12, so both 13:00 PM and 0:30 AM fail. A fourth fraction
  // digit, a foreign separator and a colon with nothing after it are refused too.
  for (const char16_t* text : {u"24:00", u"13:00 PM", u"0:30 AM", u"14:60", u"14:07:09,1234", u"14.07", u"14:"})
    ExpectConvertError([&] { (void)StrToTime(text, fs); }, u"'" + String(text) + u"' is not a valid time");

  // The date or the time may stand alone: a lone time falls on day 0, a lone date means midnight.
  // The last row shows that parsing, too, subtracts the time on a negative day.
  const struct {
    const char16_t* text;
    TDateTime expected;
  } date_times[] = {
      {u"05.03.2026 14:07:09", EncodeDateTime(2026, 3, 5, 14, 7, 9, 0)},
      {u"05.03.2026", EncodeDate(2026, 3, 5)},
      {u"5.3.2026. 2:07 pm", EncodeDateTime(2026, 3, 5, 14, 7, 0, 0)},
      {u"14:07", EncodeTime(14, 7, 0, 0)},
      {u"29.12.1899 06:00", -1.25},
  };
  for (const auto& c : date_times) EXPECT_EQ(StrToDateTime(c.text, fs), c.expected) << StringToUtf8(c.text);
  // A year's fifth digit is not an hour: refused as StrToDate refuses it.
  for (const char16_t* text : {u"05.03.2026 25:00", u"05.03.2026 10:00 x", u"x 05.03.2026", u"", u"31.12.20241",
                               u"15.06.19990", u"01.01.10000", u"01.01.2026 100000"}) {
    // The message speaks of a date and time even when only the date part is wrong.
    ExpectConvertError([&] { (void)StrToDateTime(text, fs); },
                       u"'" + String(text) + u"' is not a valid date and time");
  }
  EXPECT_EQ(StrToTimeDef(u"x", 0.5, fs), 0.5);
  EXPECT_EQ(StrToDateTimeDef(u"x", 0.5, fs), 0.5);

  // What DateTimeToStr writes reads back.
  for (TDateTime v : {EncodeDateTime(2026, 3, 5, 14, 7, 9, 0), EncodeDate(2026, 3, 5), -1.25})
    EXPECT_EQ(StrToDateTime(DateTimeToStr(v, fs), fs), v) << v;
}
