/*
 * Checks the calendar and clock arithmetic behind the PostgreSQL date, time and timestamp values,
 * and then the value classes that use it. A value is a count of days from 2000-01-01, a count of
 * microseconds within the day, or both, with special markers for the infinities. The first tests
 * turn calendar and clock parts into these counts and back. The later ones carry them through
 * TPgDate, TPgTime and TPgTimeStamp to floating-point date-times, SQL time stamps and text. The
 * text tests expect day.month.year patterns, and some expected zone offsets are computed from the
 * machine's own time zone while the test runs.
 */
#include "dataaccess/postgresql/pg_time_stamp.h"

#include <gtest/gtest.h>

#include "dataaccess/postgresql/pg_time_zone.h"
#include "platform/core/datetime.h"
#include "platform/core/sysexcept.h"

namespace {

using pg::DateToDays;
using pg::DaysToDate;
using pg::TPgDate;
using pg::TPgTime;
using pg::TPgTimeStamp;
using platform::EConvertError;
using platform::TSQLTimeStamp;

// Ticks are microseconds, so an hour is 3600 * 1000000 of them and 24 * kHour marks the end of a
// day.
constexpr int64_t kHour = 3600000000LL;

// Returns the text of the conversion error that the call raises. A call that raises nothing yields
// "no error", which then shows up as a mismatch; an exception of another type passes through.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "no error";
}

struct CalendarCase {
  // Years before Christ are negative and there is no year 0, so -1 is 1 BC. Leap years follow the
  // count that does have a year 0: 1 BC is its year 0 and 5 BC its year -4, both leap, while 101
  // BC is -100, a century not divisible by 400.
  int year, month, day;
  int32_t days;
  const char* why;
};

// Day counts checked against the server ('<date>'::date - '2000-01-01').
const CalendarCase kCalendar[] = {
    {2000, 1, 1, 0, "the epoch"},
    {1999, 12, 31, -1, "the day before"},
    {2024, 2, 29, 8825, "a leap day"},
    {1899, 12, 30, -36526, "the class library's day 0"},
    {1, 1, 1, -730119, "the first day AD"},
    {-1, 12, 31, -730120, "1 BC follows 1 AD directly (no year 0)"},
    {-1, 2, 29, -730426, "1 BC is a leap year"},
    {-5, 2, 29, -731887, "5 BC is a leap year"},
    {-101, 3, 1, -766950, "101 BC is not"},
    {-44, 3, 15, -746117, "44 BC"},
    {-4714, 11, 24, -2451545, "the first day of the range, Julian day 0"},
    {5874897, 12, 31, 2145031948, "the last day of the range"},
};

// Each row is used in both directions, so an error that cancels itself out in a round trip is
// still caught by the fixed day count.
TEST(PgCalendar, DatesToDaysAndBack) {
  for (const auto& c : kCalendar) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(DateToDays(c.year, c.month, c.day), c.days);
    int y, m, d;
    DaysToDate(c.days, y, m, d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

TEST(PgCalendar, ImpossibleDatesAndTimesAreConversionErrors) {
  const std::string range = "Value is either too large or too small for PgTimeStamp";
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  // The parts are checked from the largest down: 24:60:60 is reported as an hour error. 24:00:00
  // is refused here too, although TPgTime can hold 24 hours as ticks. The two range rows lie one
  // day outside the first and last days of the calendar table.
  const Case cases[] = {
      {[] { (void)DateToDays(2023, 2, 29); }, "Day is out of range"},
      {[] { (void)DateToDays(-101, 2, 29); }, "Day is out of range"},
      {[] { (void)DateToDays(2023, 4, 31); }, "Day is out of range"},
      {[] { (void)DateToDays(2023, 1, 0); }, "Day is out of range"},
      {[] { (void)DateToDays(2023, 13, 1); }, "Month is out of range"},
      {[] { (void)DateToDays(2023, 0, 1); }, "Month is out of range"},
      {[] { (void)DateToDays(-4714, 11, 23); }, range},
      {[] { (void)DateToDays(5874898, 1, 1); }, range},
      {[] { (void)pg::TimeToTicks(24, 0, 0, 0); }, "Hour is out of range"},
      {[] { (void)pg::TimeToTicks(24, 60, 60, 0); }, "Hour is out of range"},
      {[] { (void)pg::TimeToTicks(0, 60, 0, 0); }, "Minute is out of range"},
      {[] { (void)pg::TimeToTicks(0, 0, 60, 0); }, "Second is out of range"},
      {[] { (void)pg::TimeToTicks(0, 0, 0, 1000000); }, "Microsecond is out of range"},
  };
  for (const auto& c : cases) EXPECT_EQ(Message(c.call), c.message);
  int y, m, d;
  // A day count below the range is a failed assertion and not a conversion error, because it does
  // not come from date parts. The number is one less than the first valid day, -2451545.
  EXPECT_THROW(DaysToDate(-2451546, y, m, d), platform::EAssertionFailed);
}

TEST(PgCalendar, TicksSplitIntoClockParts) {
  int h, n, s, us;
  pg::TicksToTime(pg::TimeToTicks(23, 59, 58, 999999), h, n, s, us);
  // 23:59:58.999999 is 86398999999 ticks. Comparing vectors checks the four parts at once and
  // prints them together on failure.
  EXPECT_EQ((std::vector<int>{h, n, s, us}), (std::vector<int>{23, 59, 58, 999999}));
}

TEST(PgCalendar, CombineDateTimeSubtractsTheTimeOfNegativeDates) {
  struct Case {
    // A plain signed amount of days, where -0.75 means 18 hours back.
    double add;
    // Both are class library date-times, whose fraction counts forward from midnight even when the
    // day is negative. For 0.5 added to -1.25, the base is day -1 at 06:00, or -0.75 on a plain
    // scale. The sum -0.25 is day -1 at 18:00, written as -1.75.
    double base, expected;
  } cases[] = {
      {-36526.75, 36526, -1.25},  // 1899-12-29 06:00 counts its time forward from midnight
      {-0.75, 36526, 36525.25},
      {0.5, -1.25, -1.75},  // 06:00 + 12 h on 29 Dec 1899
      {0.75, -1.5, 0.25},   // 12:00 + 18 h carries into 30 Dec
      {1.5, 2.75, 4.25},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(pg::CombineDateTime(c.add, c.base), c.expected) << c.add << " + " << c.base;
}

TEST(PgCalendar, AddTicksCarriesOneDay) {
  int32_t days = 10;
  int64_t ticks = 23 * kHour;
  // 23 h + 2 h is 25 h, which becomes the next day at 01:00. Taking the 2 h off again gives -1 h,
  // which has to borrow a day so that the ticks stay within 0 to 24 hours.
  pg::AddTicks(days, ticks, 2 * kHour);
  EXPECT_EQ(days, 11);
  EXPECT_EQ(ticks, 1 * kHour);
  pg::AddTicks(days, ticks, -2 * kHour);
  EXPECT_EQ(days, 10);
  EXPECT_EQ(ticks, 23 * kHour);
  // Infinity is a special tick value, so ordinary addition would turn it into a meaningless finite
  // time.
  ticks = pg::kPgPosInfinity;
  pg::AddTicks(days, ticks, kHour);  // infinity stays infinity
  EXPECT_EQ(ticks, pg::kPgPosInfinity);
}

TEST(PgTimeStamp, ClassLibraryDateTimes) {
  int32_t days;
  int64_t ticks;
  // -1.25 is 29 December 1899 at 06:00. Day 0 of the class library is -36526 here, so the day
  // before it is -36527, and the time stays positive.
  TPgTimeStamp::FromDateTime(-1.25, days, ticks);
  EXPECT_EQ(days, -36527);
  EXPECT_EQ(ticks, 6 * kHour);
  EXPECT_DOUBLE_EQ(TPgTimeStamp::ToDateTime(days, ticks), -1.25);

  for (double v : {0.0, 45351.5, 45351.999988425923, -600000.75, 2958465.5}) {
    TPgTimeStamp::FromDateTime(v, days, ticks);
    // The tolerance of 1e-9 days is about 86 microseconds, which leaves room for the rounding of
    // the double far from day 0.
    EXPECT_NEAR(TPgTimeStamp::ToDateTime(days, ticks), v, 1e-9) << v;
  }
  // A time of day that rounds to a whole day moves to the next midnight.
  TPgTimeStamp::FromDateTime(0.99999999999999, days, ticks);
  EXPECT_EQ(days, -36525);
  EXPECT_EQ(ticks, 0);

  // The infinity is read from the ticks, so the day count of 0 plays no part.
  EXPECT_EQ(TPgTimeStamp::ToDateTime(0, pg::kPgPosInfinity), platform::MaxDateTime);
  EXPECT_EQ(TPgTimeStamp::ToDateTime(0, pg::kPgNegInfinity), platform::MinDateTime);
  // Finite stamps outside the years a date-time can hold are clamped to its limits: the year 50 to
  // the minimum and 12000 to the maximum.
  EXPECT_EQ(TPgTimeStamp::ToDateTime(DateToDays(50, 6, 1), 0), platform::MinDateTime);
  EXPECT_EQ(TPgTimeStamp::ToDateTime(DateToDays(12000, 6, 1), 0), platform::MaxDateTime);

  TPgDate::FromDateTime(-1.25, days);
  EXPECT_EQ(days, -36527);
  EXPECT_EQ(TPgDate::ToDateTime(DateToDays(2024, 2, 29)), platform::EncodeDate(2024, 2, 29));
  TPgTime::FromDateTime(0.75, ticks);
  EXPECT_EQ(ticks, 18 * kHour);
  EXPECT_DOUBLE_EQ(TPgTime::ToDateTime(ticks), 0.75);
  // The day's end (24:00:00) reads as a whole day and goes back as itself.
  for (const double day_end : {TPgTime::ToDateTime(24 * kHour), 1 - 1e-13}) {
    TPgTime::FromDateTime(day_end, ticks);
    EXPECT_EQ(ticks, 24 * kHour) << day_end;
  }
  // Here the whole days are dropped and 0.25 remains, in contrast to the exact day end above.
  TPgTime::FromDateTime(2.25, ticks);
  EXPECT_EQ(ticks, 6 * kHour);
}

// A stamp of whole milliseconds read as a date-time goes back unchanged,
// also centuries away from 1899 where the date-time holds its time only to
// some microseconds; a stamp the date-time tells from the whole
// milliseconds keeps its microseconds.
TEST(PgTimeStamp, StampsComeBackFromTheirDateTimes) {
  struct Case {
    int year, month, day;
    int64_t seconds, micros;  // of the day
  };
  const int64_t t = 5 * 3600 + 8 * 60 + 23;
  // In 1066 the date-time lies about 300000 days from its zero, where neighbouring doubles are
  // some 5 microseconds apart, so whole milliseconds return exactly only if they are rounded to.
  // In 2024 the step is below one microsecond, and the last case demands that a single microsecond
  // survives that rounding.
  for (const Case& c : {Case{1066, 2, 14, t, 1000}, Case{1500, 2, 14, t, 1000}, Case{1066, 2, 14, t, 999000},
                        Case{1850, 2, 14, t, 123000}, Case{2150, 2, 14, t, 1000}, Case{2100, 2, 14, t, 999000},
                        Case{2100, 4, 6, 23 * 3600 + 17 * 60 + 16, 123000}, Case{9000, 2, 14, t, 500000},
                        Case{1970, 2, 14, t, 123456}, Case{2024, 2, 14, t, 1}}) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day) + " " +
                 std::to_string(c.seconds) + " " + std::to_string(c.micros));
    const int32_t days = DateToDays(c.year, c.month, c.day);
    const int64_t ticks = c.seconds * 1000000LL + c.micros;
    int32_t back_days;
    int64_t back_ticks;
    TPgTimeStamp::FromDateTime(TPgTimeStamp::ToDateTime(days, ticks), back_days, back_ticks);
    EXPECT_EQ(back_days, days);
    EXPECT_EQ(back_ticks, ticks);
  }
}

TEST(PgTimeStamp, SQLTimeStampsAreClampedToTheClassLibrarysYears) {
  // Builds a stamp from plain ints, since the fields are narrower types of differing signedness.
  // The fraction is in milliseconds.
  auto stamp = [](int y, int m, int d, int h, int n, int s, int f) {
    TSQLTimeStamp t;
    t.Year = static_cast<int16_t>(y);
    t.Month = static_cast<uint16_t>(m);
    t.Day = static_cast<uint16_t>(d);
    t.Hour = static_cast<uint16_t>(h);
    t.Minute = static_cast<uint16_t>(n);
    t.Second = static_cast<uint16_t>(s);
    t.Fractions = static_cast<uint32_t>(f);
    return t;
  };
  const TSQLTimeStamp first = stamp(1, 1, 1, 0, 0, 0, 0), last = stamp(9999, 12, 31, 23, 59, 59, 999);
  TPgTimeStamp ts;
  ts.EncodeDateTime(2024, 2, 29, 13, 14, 15, 678901);
  // The microseconds are cut and not rounded: 678901 becomes 678.
  EXPECT_EQ(ts.AsSQLTimeStamp(), stamp(2024, 2, 29, 13, 14, 15, 678));
  ts.EncodeDate(-44, 3, 15);
  EXPECT_EQ(ts.AsSQLTimeStamp(), first);
  ts.EncodeDate(10000, 1, 1);
  EXPECT_EQ(ts.AsSQLTimeStamp(), last);
  ts.SetIsNegInfinity(true);
  EXPECT_EQ(ts.AsSQLTimeStamp(), first);
  ts.SetIsPosInfinity(false);  // any Boolean written makes it infinite
  EXPECT_TRUE(ts.IsPosInfinity());
  EXPECT_EQ(ts.AsSQLTimeStamp(), last);

  // Going the other way, 123 milliseconds become 123000 microseconds, and 31 December 1999 is day
  // -1.
  ts.SetAsSQLTimeStamp(stamp(1999, 12, 31, 23, 59, 58, 123));
  EXPECT_EQ(ts.Days(), -1);
  EXPECT_EQ(ts.Ticks(), pg::TimeToTicks(23, 59, 58, 123000));
  EXPECT_THROW(ts.SetAsSQLTimeStamp(stamp(2023, 2, 29, 0, 0, 0, 0)), EConvertError);

  TPgDate date;
  date.EncodeDate(2024, 2, 29);
  EXPECT_EQ(date.AsSQLTimeStamp(), stamp(2024, 2, 29, 0, 0, 0, 0));
  date.EncodeDate(-1, 1, 1);
  EXPECT_EQ(date.AsSQLTimeStamp(), first);

  TPgTime time;
  time.EncodeTime(13, 14, 15, 678901);
  // A time has no date, so year, month and day are 0 instead of a clamped date.
  EXPECT_EQ(time.AsSQLTimeStamp(), stamp(0, 0, 0, 13, 14, 15, 678));
}

TEST(PgTimeStamp, YearsBeforeChristEncodeAndDecodeAsNegativeYears) {
  TPgTimeStamp ts;
  ts.EncodeDateTime(-1, 12, 31, 23, 0, 0, 5);
  EXPECT_EQ(ts.Days(), -730120);
  int y, m, d, h, n, s, us;
  ts.DecodeDateTime(y, m, d, h, n, s, us);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, us}), (std::vector<int>{-1, 12, 31, 23, 0, 0, 5}));
}

TEST(PgTimeStamp, CompareOrdersInfinitiesOutsideEveryFiniteValue) {
  TPgTimeStamp finite, later, pos, pos2, neg, neg2;
  finite.EncodeDateTime(2024, 1, 1, 10, 0, 0, 0);
  later.EncodeDateTime(2024, 1, 1, 10, 0, 0, 1);
  pos.SetIsPosInfinity(true);
  // Infinity without a sign counts as positive, which the comparison with pos below confirms.
  pos2.SetIsInfinity(true);
  neg.SetIsNegInfinity(true);
  neg2.SetIsNegInfinity(true);
  EXPECT_EQ(finite.Compare(pos), -1);
  EXPECT_EQ(pos.Compare(finite), 1);
  EXPECT_EQ(neg.Compare(neg2), 0);
  EXPECT_EQ(pos.Compare(pos2), 0);
  EXPECT_EQ(pos.Compare(neg), 1);
  EXPECT_EQ(neg.Compare(finite), -1);
  EXPECT_EQ(finite.Compare(neg), 1);
  EXPECT_EQ(later.Compare(finite), 1);
  EXPECT_EQ(finite.Compare(later), -1);
  EXPECT_EQ(finite.Compare(finite), 0);
  EXPECT_TRUE(pos.IsInfinity());
  EXPECT_FALSE(finite.IsInfinity());

  TPgTime a, b;
  a.EncodeTime(10, 0, 0, 0);
  b.EncodeTime(10, 0, 0, 0);
  a.SetTimeZoneOffset(3600);
  EXPECT_EQ(a.Compare(b), 0);  // the zone does not count
}

TEST(PgTimeStamp, DateInfinitiesAreTheServersDayMarkers) {
  TPgDate date;
  date.SetAsString(u"infinity");
  // A date keeps its infinity in the day count, whereas a timestamp keeps it in the ticks.
  EXPECT_EQ(date.Days(), pg::kPgDatePosInfinity);
  EXPECT_TRUE(date.IsPosInfinity());
  EXPECT_EQ(date.AsString(), u"infinity");
  EXPECT_EQ(date.AsDateTime(), platform::MaxDateTime);
  // Blanks around the word and its letter case are ignored on input, and the output is normalised.
  date.SetAsString(u" -Infinity ");
  EXPECT_TRUE(date.IsNegInfinity());
  EXPECT_EQ(date.AsString(), u"-infinity");
  EXPECT_EQ(date.AsDateTime(), platform::MinDateTime);
  EXPECT_EQ(date.AsSQLTimeStamp().Year, 1);
  TPgDate finite;
  finite.EncodeDate(2024, 1, 1);
  EXPECT_EQ(date.Compare(finite), -1);
  date.SetIsPosInfinity(true);
  EXPECT_EQ(date.Compare(finite), 1);
}

TEST(PgTimeStamp, AssignCopiesTheZoneOnlyBetweenTimes) {
  TPgTime source;
  source.EncodeTime(1, 2, 3, 4);
  source.SetHasTimeZone(true);
  source.SetTimeZoneOffset(-12600);
  TPgTime time;
  time.Assign(source);
  EXPECT_EQ(time.Ticks(), source.Ticks());
  EXPECT_TRUE(time.HasTimeZone());
  EXPECT_EQ(time.TimeZoneOffset(), -12600);

  TPgTimeStamp stamp;
  stamp.EncodeDateTime(2024, 1, 1, 5, 0, 0, 0);
  // A timestamp source supplies its time of day and clears the zone flag, but the offset from the
  // earlier assignment stays, as the last check shows.
  time.Assign(stamp);
  EXPECT_EQ(time.Ticks(), 5 * kHour);
  EXPECT_FALSE(time.HasTimeZone());
  EXPECT_EQ(time.TimeZoneOffset(), -12600);
}

TEST(PgTimeStamp, TextAccessorsUseTheLocalePatterns) {
  TPgTimeStamp ts;
  ts.EncodeDateTime(2024, 2, 29, 13, 14, 15, 0);
  EXPECT_EQ(ts.AsString(), u"29.02.2024 13:14:15");
  // Missing seconds are read as 0.
  ts.SetAsString(u"01.03.2024 08:09");
  EXPECT_EQ(ts.AsString(), u"01.03.2024 08:09:00");
  EXPECT_THROW(ts.SetAsString(u"31.02.2024"), EConvertError);
  EXPECT_EQ(ts.AsString(), u"01.03.2024 08:09:00");  // unchanged by the failure

  ts.SetHasTimeZone(true);
  // Turning the zone on fills in the local offset valid at the stamp's own date and not today's,
  // which matters where daylight time applies.
  EXPECT_EQ(ts.TimeZoneOffset(), pg::LocalOffsetAt(ts.AsDateTime()));

  TPgDate date;
  date.EncodeDate(-44, 3, 15);
  EXPECT_EQ(date.AsString(), u"15.03.0044 BC");

  TPgTime time;
  time.EncodeTime(13, 14, 15, 0);
  time.SetHasTimeZone(true);
  // Offsets are seconds east of UTC, so 7200 prints as +02.
  time.SetTimeZoneOffset(7200);
  EXPECT_EQ(time.AsString(), u"13:14:15+02");
  time.SetAsString(u"07:30");  // user input without a zone: the local offset now
  EXPECT_EQ(time.Ticks(), pg::TimeToTicks(7, 30, 0, 0));
  EXPECT_EQ(time.TimeZoneOffset(), pg::LocalOffsetAt(platform::Now()));
}

TEST(PgTimeStamp, ShiftsBetweenUtcAndLocalTime) {
  // Central European rules: the local hour 02:00-03:00 of 31 Mar 2024 does
  // not exist; 02:30 on 27 Oct 2024 is the first pass, still daylight time.
  pg::TTimeZoneInformation cet;
  // Bias is in minutes and is added to local time to get UTC: -60 is UTC+1, and the daylight bias
  // adds another hour for UTC+2. A wDay of 5 means the last such weekday of the month. Each change
  // is given in the local time in force before it, hence 02:00 in March and 03:00 in October.
  cet.Bias = -60;
  cet.DaylightBias = -60;
  cet.DaylightDate.wMonth = 3, cet.DaylightDate.wDay = 5, cet.DaylightDate.wHour = 2;
  cet.StandardDate.wMonth = 10, cet.StandardDate.wDay = 5, cet.StandardDate.wHour = 3;
  struct Case {
    int y, m, d, h, n;  // UTC
    // The day shift is needed when local time crosses midnight: 23:30 UTC on 1 July is 01:30 on
    // the next day.
    int local_h, local_n, day_shift;
  } cases[] = {
      {2024, 1, 15, 12, 0, 13, 0, 0},
      {2024, 7, 1, 23, 30, 1, 30, 1},
      {2024, 3, 31, 0, 59, 1, 59, 0},
      {2024, 3, 31, 1, 0, 3, 0, 0},
      {2024, 10, 27, 0, 30, 2, 30, 0},
  };
  for (const auto& c : cases) {
    int32_t days = DateToDays(c.y, c.m, c.d);
    int64_t ticks = pg::TimeToTicks(c.h, c.n, 0, 0);
    // The conversions overwrite their arguments, so the UTC values are kept for checking the way
    // back.
    const int32_t utc_days = days;
    const int64_t utc_ticks = ticks;
    pg::TimeStampToLocal(days, ticks, cet);
    EXPECT_EQ(days, utc_days + c.day_shift);
    EXPECT_EQ(ticks, pg::TimeToTicks(c.local_h, c.local_n, 0, 0)) << c.m << "-" << c.d << " " << c.h;
    // The repeated October hour is read as daylight time, so local 02:30 returns to 00:30 UTC. In
    // March, 00:59 and 01:00 UTC become 01:59 and 03:00, and both return unchanged across the gap.
    pg::TimeStampToUtc(days, ticks, cet);
    EXPECT_EQ(days, utc_days);
    EXPECT_EQ(ticks, utc_ticks) << c.m << "-" << c.d << " " << c.h;
  }
}

}  // namespace
