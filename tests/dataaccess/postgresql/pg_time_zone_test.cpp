/*
 * Checks the conversion between UTC and local time, first with rules handed in as a
 * TTimeZoneInformation, then with the zone of the process. Hand-built zones fix what UtcOffsetAt
 * and LocalOffsetAt answer around the changes; the same constants then serve as the expected
 * result of ReadTimeZoneInformation, which reads the zone that ScopedTimeZone has set. The rules
 * so read are compared with localtime_r, and last come the overloads that take no zone. Moments
 * are day counts in a double, offsets are seconds east of UTC.
 */
#include "dataaccess/postgresql/pg_time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/core/datetime.h"
#include "tests/support/scoped_time_zone.h"

namespace {

using pg::TSystemTime;
using pg::TTimeZoneInformation;

// A yearly recurring change, not a date: wDay holds which Sunday of the month is meant, with 5 for
// the last one. Rule(3, 5, 2) falls on 31 March in 2024. Fields not set here keep what TSystemTime
// starts with.
TSystemTime Rule(int month, int occurrence, int hour) {
  TSystemTime r;
  r.wMonth = static_cast<uint16_t>(month);
  r.wDayOfWeek = 0;  // Sunday
  r.wDay = static_cast<uint16_t>(occurrence);
  r.wHour = static_cast<uint16_t>(hour);
  return r;
}

// Bias is in minutes and is added to local time to give UTC, so its sign is opposite to the
// offsets expected below: -60 stands for 3600 seconds, and with the daylight bias -(-60 - 60) * 60
// = 7200.
TTimeZoneInformation Zone(int bias, TSystemTime daylight, TSystemTime standard) {
  TTimeZoneInformation z;
  z.Bias = bias;
  // Month 0 marks a zone without daylight saving. Its DaylightBias must then be 0, because the
  // snapshot test compares that field too.
  z.DaylightBias = daylight.wMonth != 0 ? -60 : 0;
  z.DaylightDate = daylight;
  z.StandardDate = standard;
  return z;
}

// Last Sunday of March 02:00 to last Sunday of October 03:00; second Sunday
// of March to first Sunday of November at 02:00; the southern summer from
// the first Sunday of October to the first Sunday of April; no daylight.
const TTimeZoneInformation kCentralEurope = Zone(-60, Rule(3, 5, 2), Rule(10, 5, 3));
const TTimeZoneInformation kUsEastern = Zone(300, Rule(3, 2, 2), Rule(11, 1, 2));
// Daylight starts in a later month than it ends, so the period runs across the new year. Each
// change is given in the clock time in force before it: 03:00 on 7 April 2024 at +11 hours is
// 16:00 UTC on 6 April.
const TTimeZoneInformation kSydney = Zone(-600, Rule(10, 1, 2), Rule(4, 1, 3));
const TTimeZoneInformation kIndia = Zone(-330, TSystemTime{}, TSystemTime{});

double At(int y, int m, int d, int h, int n, int s = 0) { return platform::EncodeDateTime(y, m, d, h, n, s, 0); }

// Pairs of moments on either side of a change pin where it falls. For New York 02:00 standard time
// is 02:00 + 300 minutes = 07:00 UTC, while 02:00 daylight time is 02:00 + 240 minutes = 06:00
// UTC.
TEST(PgTimeZone, OffsetsAtUtcMoments) {
  struct Case {
    const TTimeZoneInformation* zone;
    double utc;
    int32_t offset;
    const char* why;
  } cases[] = {
      {&kCentralEurope, At(2024, 1, 15, 12, 0), 3600, "winter"},
      {&kCentralEurope, At(2024, 7, 1, 12, 0), 7200, "summer"},
      {&kCentralEurope, At(2024, 3, 31, 0, 59, 59), 3600, "a second before the spring change (01:00 UTC)"},
      {&kCentralEurope, At(2024, 3, 31, 1, 0), 7200, "the spring change"},
      {&kCentralEurope, At(2024, 10, 27, 0, 59, 59), 7200, "a second before the autumn change"},
      {&kCentralEurope, At(2024, 10, 27, 1, 0), 3600, "the autumn change"},
      {&kUsEastern, At(2024, 3, 10, 6, 59), -18000, "before 02:00 EST"},
      {&kUsEastern, At(2024, 3, 10, 7, 0), -14400, "02:00 EST"},
      {&kUsEastern, At(2024, 11, 3, 5, 59), -14400, "before 02:00 EDT"},
      {&kUsEastern, At(2024, 11, 3, 6, 0), -18000, "02:00 EDT"},
      {&kSydney, At(2024, 1, 15, 12, 0), 39600, "daylight saving across the new year"},
      {&kSydney, At(2024, 4, 6, 15, 59), 39600, "before 03:00 daylight time"},
      {&kSydney, At(2024, 4, 6, 16, 0), 36000, "03:00 daylight time"},
      {&kSydney, At(2024, 7, 1, 0, 0), 36000, "the southern winter"},
      {&kSydney, At(2024, 10, 5, 15, 59), 36000, "before 02:00 standard time"},
      {&kSydney, At(2024, 10, 5, 16, 0), 39600, "02:00 standard time"},
      {&kIndia, At(2024, 7, 1, 0, 0), 19800, "half-hour zone without daylight saving"},
      {&kCentralEurope, At(1850, 7, 1, 12, 0), 7200, "the rules apply to every year"},
  };
  for (const auto& c : cases) EXPECT_EQ(pg::UtcOffsetAt(c.utc, *c.zone), c.offset) << c.why;
}

// A local time can be missing or ambiguous. 02:30 on 31 March is read at 3600 and so means 01:30
// UTC; 02:30 on 27 October is read at 7200 and means 00:30 UTC, before the change at 01:00.
TEST(PgTimeZone, OffsetsAtLocalMoments) {
  struct Case {
    const TTimeZoneInformation* zone;
    double local;
    int32_t offset;
    const char* why;
  } cases[] = {
      {&kCentralEurope, At(2024, 3, 31, 1, 59), 3600, "before the gap"},
      {&kCentralEurope, At(2024, 3, 31, 2, 30), 3600, "in the gap: standard time"},
      {&kCentralEurope, At(2024, 3, 31, 3, 0), 7200, "after the gap"},
      {&kCentralEurope, At(2024, 10, 27, 2, 30), 7200, "the repeated hour: first pass"},
      {&kCentralEurope, At(2024, 10, 27, 3, 0), 3600, "after the repeated hour"},
      {&kUsEastern, At(2024, 3, 10, 1, 59), -18000, "before the gap"},
      {&kUsEastern, At(2024, 3, 10, 3, 0), -14400, "after the gap"},
      {&kUsEastern, At(2024, 11, 3, 2, 0), -18000, "after the repeated hour"},
      {&kSydney, At(2024, 1, 15, 12, 0), 39600, "daylight saving across the new year"},
      {&kSydney, At(2024, 4, 7, 2, 59), 39600, "the repeated hour: first pass"},
      {&kSydney, At(2024, 4, 7, 3, 0), 36000, "after it"},
      {&kSydney, At(2024, 10, 6, 3, 0), 39600, "after the gap"},
      {&kIndia, At(2024, 1, 1, 0, 0), 19800, "no daylight saving"},
  };
  for (const auto& c : cases) EXPECT_EQ(pg::LocalOffsetAt(c.local, *c.zone), c.offset) << c.why;
}

using ScopedTZ = kvdtest::ScopedTimeZone;

// The year is left out of the comparison, since a rule recurs every year.
bool SameRule(const TSystemTime& a, const TSystemTime& b) {
  return a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute;
}

TEST(PgTimeZone, SnapshotRulesComeFromTheZoneData) {
  struct Case {
    const char* tz;
    const TTimeZoneInformation* expected;
  } cases[] = {
      {"Europe/Skopje", &kCentralEurope},
      {"America/New_York", &kUsEastern},
      {"Australia/Sydney", &kSydney},
      {"Asia/Kolkata", &kIndia},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    // Must be in place before the read below, which is given only a year and takes the zone from
    // the process.
    ScopedTZ tz(c.tz);
    const TTimeZoneInformation got = pg::ReadTimeZoneInformation(2024);
    EXPECT_EQ(got.Bias, c.expected->Bias);
    EXPECT_EQ(got.DaylightBias, c.expected->DaylightBias);
    EXPECT_TRUE(SameRule(got.DaylightDate, c.expected->DaylightDate)) << got.DaylightDate.wMonth << " "
                                                                     << got.DaylightDate.wDay;
    EXPECT_TRUE(SameRule(got.StandardDate, c.expected->StandardDate)) << got.StandardDate.wMonth << " "
                                                                     << got.StandardDate.wDay;
  }
}

// Against the C library itself: every six hours of two years and around
// each change, the offset of the snapshot's rules equals localtime_r's.
TEST(PgTimeZone, SnapshotOffsetsMatchTheCLibrary) {
  for (const char* zone : {"Europe/Skopje", "America/New_York", "Australia/Sydney", "Europe/Dublin", "UTC"}) {
    SCOPED_TRACE(zone);
    ScopedTZ tz(zone);
    const TTimeZoneInformation rules = pg::ReadTimeZoneInformation(2024);
    tm start{};
    start.tm_year = 2024 - 1900;
    // Days of the month count from 1; a 0 left here would make timegm start on 31 December 2023.
    start.tm_mday = 1;
    const time_t begin = timegm(&start);
    int mismatches = 0;
    // The odd 59 seconds shift the time of day a little with each step, so the samples do not keep
    // hitting the same four clock times. The 2024 rules are applied to 2025 as well, which holds
    // only for zones whose rules stayed the same. Three mismatches end the loop to keep a failure
    // readable.
    for (time_t t = begin; t < begin + 2 * 366 * 86400 && mismatches < 3; t += 6 * 3600 + 59) {
      tm local{};
      localtime_r(&t, &local);
      const double utc = platform::UnixToDateTime(t);
      if (pg::UtcOffsetAt(utc, rules) != local.tm_gmtoff) {
        ++mismatches;
        ADD_FAILURE() << "at " << t << ": " << pg::UtcOffsetAt(utc, rules) << " != " << local.tm_gmtoff;
      }
    }
  }
}

// The process zone's offsets follow each year's own rules, and a local
// time the clock skips or shows twice takes the offset before the change.
TEST(PgTimeZone, ProcessZoneOffsetsFollowTheInstantsOwnYear) {
  // These overloads consult the zone's history, not one snapshot: under the 2024 rules 15 October
  // 1995 would give 7200 instead of 3600. The 1850 case, 5144 seconds or 1:25:44, is no whole
  // number of minutes, and it depends on the installed zone data.
  ScopedTZ tz("Europe/Skopje");
  const struct {
    double at;
    bool local;
    int32_t offset;
    const char* why;
  } cases[] = {
      {At(1980, 7, 1, 12, 0), false, 3600, "no daylight saving yet"},
      {At(1995, 10, 15, 12, 0), false, 3600, "ended in September then"},
      {At(2024, 10, 15, 12, 0), false, 7200, "ends in late October now"},
      {At(2024, 10, 27, 0, 59), false, 7200, "the minute before the change back"},
      {At(2024, 10, 27, 1, 0), false, 3600, "the change back"},
      {At(1980, 7, 1, 13, 0), true, 3600, "local, no daylight saving yet"},
      {At(2024, 3, 31, 2, 30), true, 3600, "skipped: the offset before"},
      {At(2024, 10, 27, 2, 30), true, 7200, "shown twice: the offset before"},
      {At(2024, 10, 27, 3, 0), true, 3600, "after the change back"},
      {At(1850, 1, 1, 0, 0), false, 5144, "local mean time"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.local ? pg::LocalOffsetAt(c.at) : pg::UtcOffsetAt(c.at), c.offset) << c.why;
}

TEST(PgTimeZone, UtcToLocalAddsTheOffset) {
  const double utc = At(2024, 7, 1, 22, 30);
  // No zone is set here, so the expected value is built from the offset of whatever zone the test
  // runs in; 7200 seconds would add 7200 / 86400 of a day. The tolerance of 1e-9 day is under a
  // tenth of a millisecond. MinDateTime has to come back unshifted.
  EXPECT_NEAR(pg::UtcToLocal(utc), utc + pg::UtcOffsetAt(utc) / 86400.0, 1e-9);
  EXPECT_EQ(pg::UtcToLocal(platform::MinDateTime), platform::MinDateTime);
}

}  // namespace
