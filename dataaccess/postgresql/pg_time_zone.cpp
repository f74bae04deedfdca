// Time-zone snapshot and offset rules; see pg_time_zone.h.
#include "dataaccess/postgresql/pg_time_zone.h"

#include <cmath>
#include <ctime>

#include "dataaccess/postgresql/pg_time_stamp.h"
#include "platform/core/datetime.h"

namespace pg {

namespace {

struct Sample {
  long offset;  // seconds east of UTC
  bool daylight;
};

Sample SampleAt(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  return {local.tm_gmtoff, local.tm_isdst > 0};
}

time_t StartOfYear(int year) {
  tm start{};
  start.tm_year = year - 1900;
  start.tm_mday = 1;
  return timegm(&start);
}

// The rule that names the wall-clock moment `local` (seconds, read as UTC):
// a weekday of the last seven days of the month is the last occurrence.
TSystemTime RuleAt(time_t local) {
  tm t{};
  gmtime_r(&local, &t);
  TSystemTime rule;
  rule.wMonth = static_cast<uint16_t>(t.tm_mon + 1);
  rule.wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
  const int days = platform::DaysInAMonth(t.tm_year + 1900, t.tm_mon + 1);
  rule.wDay = static_cast<uint16_t>(t.tm_mday + 7 > days ? 5 : (t.tm_mday - 1) / 7 + 1);
  rule.wHour = static_cast<uint16_t>(t.tm_hour);
  rule.wMinute = static_cast<uint16_t>(t.tm_min);
  rule.wSecond = static_cast<uint16_t>(t.tm_sec);
  return rule;
}

constexpr int64_t kMSecsPerDay = 86400000;
constexpr int64_t kMSecsPerMinute = 60000;
constexpr int64_t kSecsPerDay = 86400;
constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a date-time

// Milliseconds since 30 Dec 1899 on a scale that grows with time also
// before that day, where the class library subtracts the time of day.
int64_t Millis(TDateTime value) {
  const double whole = std::trunc(value);
  return static_cast<int64_t>(whole) * kMSecsPerDay + std::llround(std::fabs(value - whole) * kMSecsPerDay);
}

// Whole seconds since 1970 of a date-time read as UTC.
int64_t UnixSeconds(TDateTime value) {
  const int64_t millis = Millis(value) - kUnixEpochDays * kMSecsPerDay;
  return millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
}

// The moment a rule names in `year`.
int64_t TransitionDate(int year, const TSystemTime& rule) {
  TDateTime day;
  if (rule.wDay > 4) {
    day = platform::EncodeDate(year, rule.wMonth, platform::DaysInAMonth(year, rule.wMonth));
    const int weekday = platform::DayOfWeek(day) - 1;
    day -= (weekday - rule.wDayOfWeek + 7) % 7;
  } else {
    day = platform::EncodeDate(year, rule.wMonth, 1);
    const int weekday = platform::DayOfWeek(day) - 1;
    day += (rule.wDayOfWeek - weekday + 7) % 7 + 7 * (rule.wDay - 1);
  }
  return static_cast<int64_t>(day) * kMSecsPerDay +
         ((rule.wHour * 60LL + rule.wMinute) * 60 + rule.wSecond) * 1000 + rule.wMilliseconds;
}

// Start and end of daylight saving in the year of `value`, as local times;
// false when the zone has none or the year lies outside the calendar.
bool DaylightBounds(TDateTime value, const TTimeZoneInformation& zone, int64_t& start, int64_t& end) {
  if (zone.DaylightDate.wMonth == 0 || zone.StandardDate.wMonth == 0) return false;
  if (!(value >= platform::MinDateTime && value <= platform::MaxDateTime)) return false;
  int year, month, day;
  platform::DecodeDate(value, year, month, day);
  if (year < 1 || year > 9999) return false;
  start = TransitionDate(year, zone.DaylightDate);
  end = TransitionDate(year, zone.StandardDate);
  return true;
}

// Daylight saving may also run across the new year (southern zones): then
// it is on outside [end, start).
bool Within(int64_t x, int64_t start, int64_t end, bool wraps) {
  return wraps ? (x >= start || x < end) : (x >= start && x < end);
}

}  // namespace

TTimeZoneInformation ReadTimeZoneInformation(int year) {
  tzset();
  const time_t begin = StartOfYear(year);
  const time_t finish = StartOfYear(year + 1);
  Sample previous = SampleAt(begin);
  long standard = previous.offset;
  long daylight = previous.offset;
  bool have_standard = !previous.daylight;
  time_t into = 0, out_of = 0;
  bool have_into = false, have_out_of = false;
  constexpr time_t kStep = 3600;
  for (time_t t = begin + kStep; t <= finish; t += kStep) {
    const Sample current = SampleAt(t);
    if (current.daylight != previous.daylight) {
      time_t lo = t - kStep, hi = t;  // the change lies in (lo, hi]
      while (hi - lo > 1) {
        const time_t mid = lo + (hi - lo) / 2;
        (SampleAt(mid).daylight == previous.daylight ? lo : hi) = mid;
      }
      if (current.daylight && !have_into) {
        into = hi;
        have_into = true;
      } else if (!current.daylight && !have_out_of) {
        out_of = hi;
        have_out_of = true;
      }
    }
    if (current.daylight) {
      daylight = current.offset;
    } else {
      standard = current.offset;
      have_standard = true;
    }
    previous = current;
  }

  TTimeZoneInformation zone;
  if (!have_into || !have_out_of || !have_standard) {
    zone.Bias = static_cast<int32_t>(-standard / 60);
    return zone;
  }
  zone.Bias = static_cast<int32_t>(-standard / 60);
  zone.DaylightBias = static_cast<int32_t>(-(daylight - standard) / 60);
  zone.DaylightDate = RuleAt(into + standard);
  zone.StandardDate = RuleAt(out_of + daylight);
  return zone;
}

int32_t UtcOffsetAtSeconds(int64_t utc) { return static_cast<int32_t>(SampleAt(static_cast<time_t>(utc)).offset); }

int32_t UtcOffsetAt(TDateTime utc) {
  if (!(utc >= platform::MinDateTime && utc <= platform::MaxDateTime)) return 0;
  return UtcOffsetAtSeconds(UnixSeconds(utc));
}

int32_t UtcOffsetAt(TDateTime utc, const TTimeZoneInformation& zone) {
  int32_t bias = -zone.Bias;
  int64_t start, end;
  if (DaylightBounds(utc, zone, start, end)) {
    const bool wraps = end < start;
    start -= bias * kMSecsPerMinute;
    end += (zone.DaylightBias - bias) * kMSecsPerMinute;
    if (Within(Millis(utc), start, end, wraps)) bias -= zone.DaylightBias;
  }
  return bias * 60;
}

// The offsets a day before and a day after are the candidates. A time the
// clock skips or shows twice takes the offset before the change: in the
// gap as the server reads it, and of two instants the earlier one.
int32_t LocalOffsetAtSeconds(int64_t local) {
  const int64_t before = UtcOffsetAtSeconds(local - kSecsPerDay);
  const int64_t after = UtcOffsetAtSeconds(local + kSecsPerDay);
  if (before == after) return static_cast<int32_t>(before);
  const bool before_holds = UtcOffsetAtSeconds(local - before) == before;
  const bool after_holds = UtcOffsetAtSeconds(local - after) == after;
  return static_cast<int32_t>(after_holds && !before_holds ? after : before);
}

int32_t LocalOffsetAt(TDateTime local) {
  if (!(local >= platform::MinDateTime && local <= platform::MaxDateTime)) return 0;
  return LocalOffsetAtSeconds(UnixSeconds(local));
}

int32_t LocalOffsetAt(TDateTime local, const TTimeZoneInformation& zone) {
  int32_t bias = -zone.Bias;
  int64_t start, end;
  if (DaylightBounds(local, zone, start, end)) {
    const bool wraps = end < start;
    start -= zone.DaylightBias * kMSecsPerMinute;
    if (Within(Millis(local), start, end, wraps)) bias -= zone.DaylightBias;
  }
  return bias * 60;
}

TDateTime UtcToLocal(TDateTime utc) {
  const TDateTime local = CombineDateTime(UtcOffsetAt(utc) / 86400.0, utc);
  return local < platform::MinDateTime ? platform::MinDateTime : local;
}

}  // namespace pg
