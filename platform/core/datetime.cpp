// Date and time arithmetic: encoding and decoding of TDateTime through time
// stamps, the calendar routines, the clock and the SQL time stamp record.
// The text forms live in datetime_text.cpp.
#include "platform/core/datetime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/core/format_settings.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

// The row is chosen by IsLeapYear used as an index, false for 0 and true for 1.
constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Beyond this many days from 1899 a time stamp's Date no longer fits.
constexpr double kMaxDays = 2147483647.0 - DateDelta;

String IntText(int64_t n) { return Utf8ToString(std::to_string(n)); }

// Names NaN and the infinities itself, so their spelling does not depend on the C library, and
// shows other values with the decimal separator of the format settings.
[[noreturn]] void InvalidDateTimeValue(double value) {
  char buf[40];
  if (std::isnan(value)) {
    std::snprintf(buf, sizeof buf, "NAN");
  } else if (std::isinf(value)) {
    std::snprintf(buf, sizeof buf, value > 0 ? "INF" : "-INF");
  } else {
    std::snprintf(buf, sizeof buf, "%.15g", value);
  }
  String text = Utf8ToString(buf);
  for (auto& c : text)
    if (c == u'.') c = FormatSettings().DecimalSeparator;
  throw EConvertError(u"'" + text + u"' is not a valid date and time");
}

// Going through the time stamp rounds to whole milliseconds, which lets DaysBetween and
// DateTimeToUnix work in exact integers.
int64_t DateTimeToMSecs(TDateTime value) { return TimeStampToMSecs(DateTimeToTimeStamp(value)); }

// Floor division for the millisecond counts (negative only before 0001).
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// ---- Encoding and decoding ----------------------------------------------------

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  // Guards the table index. The year is not checked, as any int selects one of the two rows.
  if (month < 1 || month > 12) throw ERangeError(u"Range check error");
  return kMonthDays[IsLeapYear(year)][month - 1];
}

int DaysInMonth(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  // DecodeDate reports such dates as month 0, which DaysInAMonth would refuse with ERangeError.
  if (m == 0) return 0;  // before 1 Jan 0001
  return DaysInAMonth(y, m);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  const int* table = kMonthDays[IsLeapYear(year)];
  if (day < 1 || day > table[month - 1]) return false;
  // Turns `day` into the day of the year: 1 March becomes 60, or 61 in a leap year.
  for (int i = 0; i < month - 1; ++i) day += table[i];
  const int y = year - 1;
  // Counts the days of the y full years before this one, with their leap days, so that 1 Jan 0001
  // is day 1; DateDelta then moves the origin to day 0 of TDateTime.
  date = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + day - DateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result)) throw EConvertError(u"Invalid argument to date encode");
  return result;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
  if (hour < 0 || hour >= HoursPerDay || min < 0 || min >= MinsPerHour || sec < 0 || sec >= SecsPerMin ||
      msec < 0 || msec >= MSecsPerSec)
    return false;
  time = (hour * 3600000 + min * 60000 + sec * 1000 + msec) / static_cast<double>(MSecsPerDay);
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, min, sec, msec, result)) throw EConvertError(u"Invalid argument to time encode");
  return result;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& value) {
  TDateTime date, time;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, min, sec, msec, time)) return false;
  // The fraction counts forward from midnight even on negative days, so it is subtracted there:
  // day -1 at 06:00 is -1.25, not -0.75.
  value = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime result;
  if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, result)) {
    const TFormatSettings& fs = FormatSettings();
    const String ds(1, fs.DateSeparator), ts(1, fs.TimeSeparator);
    throw EConvertError(u"'" + IntText(year) + ds + IntText(month) + ds + IntText(day) + u" " + IntText(hour) +
                        ts + IntText(min) + ts + IntText(sec) + String(1, fs.DecimalSeparator) +
                        IntText(msec) + u"' is not a valid date and time");
  }
  return result;
}

// Splits the day number into cycles of 400, 100, 4 and 1 years, then walks the months. Returns
// whether the year is a leap year. A date before 1 Jan 0001 sets all outputs to zero and returns
// false.
bool DecodeDateFully(TDateTime value, int& year, int& month, int& day, int& day_of_week) {
  int t = DateTimeToTimeStamp(value).Date;
  if (t <= 0) {
    year = month = day = day_of_week = 0;
    return false;
  }
  constexpr int kD1 = 365, kD4 = kD1 * 4 + 1, kD100 = kD4 * 25 - 1, kD400 = kD100 * 4 + 1;
  // Must come before the decrement below: day 1, a Monday, gives 2, so Sunday is 1. The cycle
  // arithmetic after it needs a count from zero.
  day_of_week = t % 7 + 1;
  --t;
  int y = 1 + t / kD400 * 400;
  t %= kD400;
  int i = t / kD100, d = t % kD100;
  // The 400-year cycle is one day longer than four centuries, so its last day divides to 4. For 31
  // Dec 0400, t is 146096, which gives i = 4 and d = 0; the correction makes them 3 and 36524,
  // still in the fourth century.
  if (i == 4) {  // last day of a 400-year cycle
    --i;
    d += kD100;
  }
  y += i * 100;
  y += d / kD4 * 4;
  d %= kD4;
  i = d / kD1;
  d %= kD1;
  if (i == 4) {  // 31 Dec of a leap year
    --i;
    d += kD1;
  }
  y += i;
  const bool leap = IsLeapYear(y);
  int m = 0;
  while (d >= kMonthDays[leap][m]) d -= kMonthDays[leap][m++];
  year = y;
  month = m + 1;
  day = d + 1;
  return leap;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  int dow;
  DecodeDateFully(value, year, month, day, dow);
}

// The time stamp holds 0 to 86399999 ms for either sign, so 0.75 gives 18:00 and -1.25 gives
// 06:00.
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
  const int t = DateTimeToTimeStamp(value).Time;
  hour = t / 3600000;
  min = t / 60000 % 60;
  sec = t / 1000 % 60;
  msec = t % 1000;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec) {
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
}

// Takes the day from `date` and the time of day from `time`, ignoring the fraction of the one and
// the day and sign of the other.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  const double whole = std::trunc(date);
  const double frac = std::fabs(time - std::trunc(time));
  return date < 0 ? whole - frac : whole + frac;
}

// ---- Calendar ----------------------------------------------------------------

int DayOfWeek(TDateTime value) {
  const int t = DateTimeToTimeStamp(value).Date;
  // The remainder is negative for days before year 1; adding 7 and reducing again keeps the result
  // in 1 (Sunday) to 7 (Saturday).
  return ((t % 7) + 7) % 7 + 1;
}

int DayOfTheWeek(TDateTime value) {
  const int t = DateTimeToTimeStamp(value).Date;
  // Numbers the same week from Monday as 1 to Sunday as 7, hence the shift by one day.
  return (((t - 1) % 7) + 7) % 7 + 1;
}

int YearOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return y;
}

int MonthOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return m;
}

int DayOf(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return d;
}

TDateTime DateOf(TDateTime value) { return std::trunc(value); }

// Keeps the sign: -1.25 gives -0.25, which DecodeTime still reads as 06:00.
TDateTime TimeOf(TDateTime value) { return value - std::trunc(value); }

// A date before year 1 decodes to zeros, which EncodeDate refuses with EConvertError.
TDateTime StartOfTheMonth(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return EncodeDate(y, m, 1);
}

TDateTime EndOfTheMonth(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  // For a date before year 1, DaysInAMonth raises ERangeError here, before anything is encoded.
  return EncodeDateTime(y, m, DaysInAMonth(y, m), 23, 59, 59, 999);
}

TDateTime IncMonth(TDateTime value, int months) {
  int year, month, day, hour, min, sec, msec;
  DecodeDateTime(value, year, month, day, hour, min, sec, msec);
  // Months counted from January of year 0; floor division handles both signs.
  const int64_t total = static_cast<int64_t>(year) * 12 + (month - 1) + months;
  const int64_t new_year = FloorDiv(total, 12);
  const int new_month = static_cast<int>(total - new_year * 12) + 1;
  if (new_year < 1 || new_year > 9999) throw EConvertError(u"Invalid argument to date encode");
  const int last = DaysInAMonth(static_cast<int>(new_year), new_month);
  const TDateTime date = EncodeDate(static_cast<int>(new_year), new_month, day > last ? last : day);
  return ComposeDateTime(date, EncodeTime(hour, min, sec, msec));
}

// Counts full 24-hour spans, not midnights crossed: 23:00 to 22:00 the next day is 0. The order of
// the arguments does not matter.
int DaysBetween(TDateTime now, TDateTime then) {
  const int64_t span = DateTimeToMSecs(now) - DateTimeToMSecs(then);
  return static_cast<int>((span < 0 ? -span : span) / MSecsPerDay);
}

// ---- Clock -------------------------------------------------------------------

namespace {

struct LocalClock {
  std::tm tm{};
  int msec = 0;
};

LocalClock ReadLocalClock() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  LocalClock c;
  const time_t secs = ts.tv_sec;
  localtime_r(&secs, &c.tm);
  c.msec = static_cast<int>(ts.tv_nsec / 1000000);
  // EncodeTime accepts seconds up to 59 and would raise on 60.
  if (c.tm.tm_sec > 59) c.tm.tm_sec = 59;  // leap second
  return c;
}

TDateTime ClockDate(const LocalClock& c) { return EncodeDate(c.tm.tm_year + 1900, c.tm.tm_mon + 1, c.tm.tm_mday); }

TDateTime ClockTime(const LocalClock& c) { return EncodeTime(c.tm.tm_hour, c.tm.tm_min, c.tm.tm_sec, c.msec); }

}  // namespace

TDateTime Now() {
  // Both parts come from a single reading; separate calls of Date and Time could fall on either
  // side of midnight and be a day off.
  const LocalClock c = ReadLocalClock();
  return ClockDate(c) + ClockTime(c);
}

TDateTime Date() { return ClockDate(ReadLocalClock()); }

TDateTime Time() { return ClockTime(ReadLocalClock()); }

TDateTime UnixToDateTime(int64_t seconds) {
  // Keeps the day number within the 32-bit Date that MSecsToTimeStamp casts to, and `seconds *
  // 1000` within 64 bits. Dates before year 1 pass this test and are refused by
  // TimeStampToDateTime.
  constexpr int64_t kLimit = (static_cast<int64_t>(kMaxDays) - UnixDateDelta - 1) * SecsPerDay;
  if (seconds > kLimit || seconds < -kLimit) throw EConvertError(u"Invalid argument to date encode");
  const int64_t epoch = static_cast<int64_t>(DateDelta + UnixDateDelta) * MSecsPerDay;
  return TimeStampToDateTime(MSecsToTimeStamp(epoch + seconds * 1000));
}

// Takes the value as it stands, with no time zone shift. Rounding to milliseconds first keeps a
// fraction a hair below a full second from losing that second.
int64_t DateTimeToUnix(TDateTime value) {
  const int64_t epoch = static_cast<int64_t>(DateDelta + UnixDateDelta) * MSecsPerDay;
  return (DateTimeToMSecs(value) - epoch) / 1000;
}

// ---- Time stamps ---------------------------------------------------------------

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // The spare day leaves room for the `++day` below, so Date still fits into 32 bits. NaN and
  // infinities must be stopped before the cast to an integer.
  if (!std::isfinite(value) || std::fabs(value) > kMaxDays - 1) InvalidDateTimeValue(value);
  // The whole part is the day; the fraction counts forward from its midnight
  // whatever the sign. Rounding up to a full day moves to the next day.
  // The range check above keeps the value within int64_t: the cast truncates
  // as modf does, and the fraction it leaves is exact.
  auto day = static_cast<int64_t>(value);
  const double frac = value - static_cast<double>(day);
  auto ms = static_cast<int64_t>(std::nearbyint(std::fabs(frac) * MSecsPerDay));
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    ++day;
  }
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(day + DateDelta);
  stamp.Time = static_cast<int32_t>(ms);
  return stamp;
}

void ValidateTimeStamp(const TTimeStamp& stamp) {
  if (stamp.Time < 0 || stamp.Time >= MSecsPerDay || stamp.Date <= 0)
    throw EConvertError(u"'" + IntText(stamp.Date) + u"." + IntText(stamp.Time) + u"' is not a valid timestamp");
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  ValidateTimeStamp(stamp);
  // ComposeDateTime of a whole day and a valid time, which is its own fraction.
  const auto date = static_cast<double>(stamp.Date - DateDelta);
  const double time = stamp.Time / static_cast<double>(MSecsPerDay);
  return date < 0 ? date - time : date + time;
}

// Floor division keeps Time in 0 to 86399999 even for negative counts: -1 gives Date -1 and Time
// 86399999. Date is not validated here; TimeStampToDateTime does that.
TTimeStamp MSecsToTimeStamp(int64_t msecs) {
  const int64_t date = FloorDiv(msecs, MSecsPerDay);
  TTimeStamp stamp;
  stamp.Date = static_cast<int32_t>(date);
  stamp.Time = static_cast<int32_t>(msecs - date * MSecsPerDay);
  return stamp;
}

int64_t TimeStampToMSecs(const TTimeStamp& stamp) {
  return static_cast<int64_t>(stamp.Date) * MSecsPerDay + stamp.Time;
}

// ---- SQL time stamps --------------------------------------------------------------

bool IsSQLTimeStampBlank(const TSQLTimeStamp& s) {
  return s.Year == 0 && s.Month == 0 && s.Day == 0 && s.Hour == 0 && s.Minute == 0 && s.Second == 0 &&
         s.Fractions == 0;
}

// Fractions carries milliseconds. The value 0 becomes 30 Dec 1899, not a blank record, although a
// blank record converts to 0.
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value) {
  int y, m, d, h, n, s, z;
  DecodeDateTime(value, y, m, d, h, n, s, z);
  TSQLTimeStamp r;
  r.Year = static_cast<int16_t>(y);
  r.Month = static_cast<uint16_t>(m);
  r.Day = static_cast<uint16_t>(d);
  r.Hour = static_cast<uint16_t>(h);
  r.Minute = static_cast<uint16_t>(n);
  r.Second = static_cast<uint16_t>(s);
  r.Fractions = static_cast<uint32_t>(z);
  return r;
}

// Returns false instead of raising and then leaves `value` untouched. A blank record counts as
// valid.
bool TrySQLTimeStampToDateTime(const TSQLTimeStamp& s, TDateTime& value) {
  if (IsSQLTimeStampBlank(s)) {
    value = 0;
    return true;
  }
  // Tested while still unsigned, since a large count could turn negative in the cast to int.
  if (s.Fractions >= MSecsPerSec) return false;
  return TryEncodeDateTime(s.Year, s.Month, s.Day, s.Hour, s.Minute, s.Second, static_cast<int>(s.Fractions),
                           value);
}

// The raising counterpart: the date is encoded first, so a record with both parts invalid reports
// the date.
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& s) {
  if (IsSQLTimeStampBlank(s)) return 0;
  const TDateTime date = EncodeDate(s.Year, s.Month, s.Day);
  // Capping at 1000, one past the valid range, makes EncodeTime raise and keeps the cast within
  // int.
  const int msec = s.Fractions >= MSecsPerSec ? MSecsPerSec : static_cast<int>(s.Fractions);  // invalid either way
  const TDateTime time = EncodeTime(s.Hour, s.Minute, s.Second, msec);
  return date >= 0 ? date + time : date - time;
}

// Needs its own definition, as C++ derives == only from a defaulted <=>.
bool operator==(const TSQLTimeStamp& a, const TSQLTimeStamp& b) { return (a <=> b) == 0; }

// Compares from the largest unit down and stops at the first difference. The fields are taken as
// stored, so invalid records have an order too.
std::strong_ordering operator<=>(const TSQLTimeStamp& a, const TSQLTimeStamp& b) {
  if (auto c = a.Year <=> b.Year; c != 0) return c;
  if (auto c = a.Month <=> b.Month; c != 0) return c;
  if (auto c = a.Day <=> b.Day; c != 0) return c;
  if (auto c = a.Hour <=> b.Hour; c != 0) return c;
  if (auto c = a.Minute <=> b.Minute; c != 0) return c;
  if (auto c = a.Second <=> b.Second; c != 0) return c;
  return a.Fractions <=> b.Fractions;
}

}  // namespace platform
