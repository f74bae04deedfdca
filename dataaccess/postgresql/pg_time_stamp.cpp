// Calendar arithmetic and the date, time and time-stamp value objects; the
// text forms are in pg_date_time_text.cpp.
#include "dataaccess/postgresql/pg_time_stamp.h"

#include <cmath>

#include "dataaccess/postgresql/pg_time_zone.h"
#include "platform/core/datetime.h"
#include "platform/core/math.h"
#include "platform/core/sysexcept.h"

namespace pg {

namespace {

constexpr int64_t kJulianEpoch = 2451545;  // 2000-01-01
constexpr double kTicksPerDay = static_cast<double>(kPgTicksPerDay);

[[noreturn]] void ConvertError(const char* message) { throw platform::EConvertError(message); }

// Years are astronomical here: 0 is 1 BC and a leap year. Testing for a zero remainder works for
// negative years as well.
bool IsLeap(int64_t astronomical_year) {
  return astronomical_year % 4 == 0 && (astronomical_year % 100 != 0 || astronomical_year % 400 == 0);
}

// The month indexes the table and must already lie in 1 to 12; DateToDays checks it first.
int MonthDays(int64_t astronomical_year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(astronomical_year) ? 29 : kDays[month - 1];
}

TDateTime Bounded(TDateTime value) {
  if (value < platform::MinDateTime) return platform::MinDateTime;
  if (value > platform::MaxDateTime) return platform::MaxDateTime;
  return value;
}

// Ticks of the time of day of a date-time; true when it rounded up to a
// whole day.
bool TicksOfDateTime(TDateTime value, int64_t& ticks) {
  // A negative date-time counts its time away from zero: -1.25 is day -1 at 06:00, hence fabs. A
  // fraction just under 1 can round to a full day, which is handed back as 0 ticks and true for
  // the caller to carry.
  ticks = platform::Round(std::fabs(platform::Frac(value)) * kTicksPerDay);
  if (ticks < kPgTicksPerDay) return false;
  ticks -= kPgTicksPerDay;
  return true;
}

TSQLTimeStamp Stamp(int year, int month, int day, int hour, int minute, int second, int fractions) {
  TSQLTimeStamp s;
  s.Year = static_cast<int16_t>(year);
  s.Month = static_cast<uint16_t>(month);
  s.Day = static_cast<uint16_t>(day);
  s.Hour = static_cast<uint16_t>(hour);
  s.Minute = static_cast<uint16_t>(minute);
  s.Second = static_cast<uint16_t>(second);
  s.Fractions = static_cast<uint32_t>(fractions);
  return s;
}

const TSQLTimeStamp kFirstStamp = Stamp(1, 1, 1, 0, 0, 0, 0);
const TSQLTimeStamp kLastStamp = Stamp(9999, 12, 31, 23, 59, 59, 999);

}  // namespace

// ---- Calendar ----------------------------------------------------------------

int32_t DateToDays(int year, int month, int day) {
  // Year -1 is 1 BC and becomes 0, the count in which the leap-year rule holds without a gap.
  int64_t y = year < 0 ? static_cast<int64_t>(year) + 1 : year;
  // The first day accepted is 24 November 4714 BC, Julian day 0, for which the formula below gives
  // 0 and the function -2451545.
  const bool below = y < -4713 || (y == -4713 && (month < 11 || (month == 11 && day < 24)));
  if (below || y >= 5874898) ConvertError("Value is either too large or too small for PgTimeStamp");
  if (month < 1 || month > 12) ConvertError("Month is out of range");
  if (day < 1 || day > MonthDays(y, month)) ConvertError("Day is out of range");
  int64_t m;
  // January and February count as months 14 and 15 of the year before, so the leap day falls at
  // the end of the counted year. The added 4800 keeps the year positive, which the truncating
  // divisions need.
  if (month < 3) {
    y += 4799;
    m = month + 13;
  } else {
    y += 4800;
    m = month + 1;
  }
  // For 2000-01-01, y is 6799 and m is 14: 2481635 - 32167 + 1699 - 67 + 16 + 428 + 1 = 2451545,
  // so the result is 0.
  const int64_t julian = y * 365 - 32167 + y / 4 - y / 100 + y / 400 + 7834 * m / 256 + day;
  return static_cast<int32_t>(julian - kJulianEpoch);
}

void DaysToDate(int32_t days, int& year, int& month, int& day) {
  // Days before Julian day 0 have no date here. Infinite values have to be sorted out by the
  // caller, as GetAsSQLTimeStamp does.
  if (days < -kJulianEpoch) platform::AssertFailed("PgObjectsUni", __LINE__);
  int64_t julian = days + kJulianEpoch + 32044;
  // Takes out 400-year blocks of 146097 days, then four-year blocks of 1461. Day 0 starts as
  // 2483589 and becomes 2483700 with the century correction, exactly 1700 four-year blocks.
  int64_t quad = julian / 146097;
  const int64_t extra = (julian - quad * 146097) * 4 + 3;
  julian += 60 + quad * 3 + extra / 146097;
  quad = julian / 1461;
  julian -= quad * 1461;
  int64_t y = julian * 4 / 1461;
  // The first year of a four-year block has 366 days, the others 365. Day 0 gives 429 here, from
  // which follow quad 14, day 429 - 428 = 1 and month 1.
  julian = (y != 0 ? (julian + 305) % 365 : (julian + 306) % 366) + 123;
  y += quad * 4;
  year = static_cast<int>(y - 4800);
  quad = julian * 2141 / 65536;
  day = static_cast<int>(julian - 7834 * quad / 256);
  month = static_cast<int>((quad + 10) % 12 + 1);
  if (year < 1) --year;
}

// Strict clock range: 24:00:00 and second 60 are refused, so the largest result is 86399999999.
int64_t TimeToTicks(int hour, int minute, int second, int64_t microsecond) {
  if (hour < 0 || hour > 23) ConvertError("Hour is out of range");
  if (minute < 0 || minute > 59) ConvertError("Minute is out of range");
  if (second < 0 || second > 59) ConvertError("Second is out of range");
  if (microsecond < 0 || microsecond > 999999) ConvertError("Microsecond is out of range");
  return (hour * 3600LL + minute * 60LL + second) * 1000000LL + microsecond;
}

// There is no range check: the day's end, which a TPgTime may hold, comes out as hour 24.
void TicksToTime(int64_t ticks, int& hour, int& minute, int& second, int& microsecond) {
  hour = static_cast<int>(ticks / 3600000000LL);
  ticks -= hour * 3600000000LL;
  minute = static_cast<int>(ticks / 60000000LL);
  ticks -= minute * 60000000LL;
  second = static_cast<int>(ticks / 1000000LL);
  microsecond = static_cast<int>(ticks - second * 1000000LL);
}

// day_count is an ordinary signed number, whereas a TDateTime counts its fraction away from zero,
// so plain addition fails for negative dates. With base 0, -1.25 days give whole -1 and fraction
// -0.25, normalised to -2 and 0.75 and returned as -2.75: day -2 at 18:00.
TDateTime CombineDateTime(double day_count, TDateTime base) {
  double whole = std::trunc(base) + std::trunc(day_count);
  double fraction = std::fabs(base - std::trunc(base)) + (day_count - std::trunc(day_count));
  if (fraction < 0) {
    fraction += 1;
    whole -= 1;
  } else if (fraction >= 1) {
    fraction -= 1;
    whole += 1;
  }
  return whole >= 0 ? whole + fraction : whole - fraction;
}

// Carries one day at most, so the shift must be shorter than a day. One hour into day 0, less two
// hours, gives 23 hours on day -1.
void AddTicks(int32_t& days, int64_t& ticks, int64_t microseconds) {
  if (ticks == kPgPosInfinity || ticks == kPgNegInfinity) return;  // stays infinite
  ticks += microseconds;
  if (ticks < 0) {
    ticks += kPgTicksPerDay;
    --days;
  } else if (ticks >= kPgTicksPerDay) {
    ticks -= kPgTicksPerDay;
    ++days;
  }
}

int64_t UnixSeconds(int32_t days, int64_t ticks) {
  constexpr int64_t kUnixEpochDays = 10957;  // 2000-01-01 counted from 1970-01-01
  return (days + kUnixEpochDays) * 86400 + ticks / 1000000;
}

// Takes the pair as UTC and looks up the offset at that instant. Infinite values leave before
// UnixSeconds, which would make a meaningless instant of them.
void TimeStampToLocal(int32_t& days, int64_t& ticks) {
  if (ticks == kPgPosInfinity || ticks == kPgNegInfinity) return;
  AddTicks(days, ticks, UtcOffsetAtSeconds(UnixSeconds(days, ticks)) * 1000000LL);
}

void TimeStampToLocal(int32_t& days, int64_t& ticks, const TTimeZoneInformation& zone) {
  if (ticks == kPgPosInfinity || ticks == kPgNegInfinity) return;
  AddTicks(days, ticks, UtcOffsetAt(TPgTimeStamp::ToDateTime(days, ticks), zone) * 1000000LL);
}

// The opposite direction: the pair is local time, so its offset is taken off. At +2 hours, 01:00
// becomes 23:00 of the day before.
void TimeStampToUtc(int32_t& days, int64_t& ticks) {
  if (ticks == kPgPosInfinity || ticks == kPgNegInfinity) return;
  AddTicks(days, ticks, -LocalOffsetAtSeconds(UnixSeconds(days, ticks)) * 1000000LL);
}

void TimeStampToUtc(int32_t& days, int64_t& ticks, const TTimeZoneInformation& zone) {
  if (ticks == kPgPosInfinity || ticks == kPgNegInfinity) return;
  // The pair is local time: the offset in force at that local date-time.
  AddTicks(days, ticks, -LocalOffsetAt(TPgTimeStamp::ToDateTime(days, ticks), zone) * 1000000LL);
}

// ---- TCustomPgTimeStamp ----------------------------------------------------------

void TCustomPgTimeStamp::DecodeDate(int& year, int& month, int& day) const { DaysToDate(days_, year, month, day); }

void TCustomPgTimeStamp::DecodeTime(int& hour, int& minute, int& second, int& microsecond) const {
  TicksToTime(ticks_, hour, minute, second, microsecond);
}

void TCustomPgTimeStamp::DecodeDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second,
                                        int& microsecond) const {
  DecodeDate(year, month, day);
  DecodeTime(hour, minute, second, microsecond);
}

void TCustomPgTimeStamp::EncodeDate(int year, int month, int day) { days_ = DateToDays(year, month, day); }

void TCustomPgTimeStamp::EncodeTime(int hour, int minute, int second, int microsecond) {
  ticks_ = TimeToTicks(hour, minute, second, microsecond);
}

void TCustomPgTimeStamp::EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                                        int microsecond) {
  EncodeDate(year, month, day);
  EncodeTime(hour, minute, second, microsecond);
}

void TCustomPgTimeStamp::Assign(const TCustomPgTimeStamp& source) {
  days_ = source.days_;
  ticks_ = source.ticks_;
  has_time_zone_ = source.has_time_zone_;
}

int32_t TCustomPgTimeStamp::GetTimeZoneOffset() const {
  if (!has_time_zone_) return 0;
  // The pair is held as local time. Infinite values have no usable seconds, so their offset is
  // looked up at the clamped date-time.
  return IsInfinity() ? LocalOffsetAt(AsDateTime()) : LocalOffsetAtSeconds(UnixSeconds(days_, ticks_));
}

// ---- TPgTimeStamp ----------------------------------------------------------------

TDateTime TPgTimeStamp::ToDateTime(int32_t days, int64_t ticks) {
  if (ticks == kPgPosInfinity) return platform::MaxDateTime;
  if (ticks == kPgNegInfinity) return platform::MinDateTime;
  return Bounded(CombineDateTime(days + static_cast<double>(ticks) / kTicksPerDay, kPgEpochDateTime));
}

void TPgTimeStamp::FromDateTime(TDateTime value, int32_t& days, int64_t& ticks) {
  // Trunc and TicksOfDateTime split a negative value the same way, -1.25 into day -1 and 06:00, so
  // the day needs correcting only for a carry.
  int64_t whole = platform::Trunc(value) - kPgEpochDateTime;
  if (TicksOfDateTime(value, ticks)) ++whole;
  if (whole < INT32_MIN || whole > INT32_MAX) ConvertError("Value is either too large or too small for PgTimeStamp");
  days = static_cast<int32_t>(whole);
  // Far from 1899 a date-time holds its time only to some microseconds: a
  // time within twice that of whole milliseconds (as a date-time field
  // keeps it) goes as such, so that a value read from the server is sent
  // back unchanged; near 1899 every microsecond counts.
  const double magnitude = std::fabs(value);
  // The step to the next double, in ticks. Around 45000 days it is 0.63, cut to 0 below, so only
  // exact milliseconds match; around 700000 days it is 10, so ticks within 20 of a millisecond
  // move onto it. The + 1 lets zero step too.
  const double resolution = (std::nextafter(magnitude, 2 * magnitude + 1) - magnitude) * kTicksPerDay;
  const int64_t millis = (ticks + 500) / 1000 * 1000;
  // A millisecond value that reaches a whole day is not taken, since the day count is already
  // fixed.
  if (millis < kPgTicksPerDay && std::llabs(ticks - millis) <= 2 * static_cast<int64_t>(resolution)) ticks = millis;
}

void TPgTimeStamp::FromSQLTimeStamp(const TSQLTimeStamp& value, int32_t& days, int64_t& ticks) {
  days = DateToDays(value.Year, value.Month, value.Day);
  ticks = TimeToTicks(value.Hour, value.Minute, value.Second, static_cast<int64_t>(value.Fractions) * 1000);
}

void TPgTimeStamp::SetAsString(const String& value) {
  int32_t days;
  int64_t ticks;
  // Parsed into locals, so a text on which FromString throws leaves the object unchanged.
  FromString(value, days, ticks, false);
  days_ = days;
  ticks_ = ticks;
}

void TPgTimeStamp::SetAsDateTime(TDateTime value) { FromDateTime(value, days_, ticks_); }

void TPgTimeStamp::SetAsSQLTimeStamp(const TSQLTimeStamp& value) { FromSQLTimeStamp(value, days_, ticks_); }

int TPgTimeStamp::Compare(const TCustomPgTimeStamp& value) const {
  // Infinities are ranked before days and ticks are compared; two of the same sign are equal
  // whatever their days hold.
  const auto rank = [](const TCustomPgTimeStamp& v) { return v.IsPosInfinity() ? 1 : (v.IsNegInfinity() ? -1 : 0); };
  const int a = rank(*this), b = rank(value);
  if (a != 0 || b != 0) return a == b ? 0 : (a > b ? 1 : -1);
  if (days_ != value.Days()) return days_ > value.Days() ? 1 : -1;
  if (ticks_ != value.Ticks()) return ticks_ > value.Ticks() ? 1 : -1;
  return 0;
}

String TPgTimeStamp::GetAsString() const {
  return ConvertToString(days_, ticks_, has_time_zone_, TimeZoneOffset(), String());
}

TDateTime TPgTimeStamp::GetAsDateTime() const { return ToDateTime(days_, ticks_); }

TSQLTimeStamp TPgTimeStamp::GetAsSQLTimeStamp() const {
  if (IsNegInfinity()) return kFirstStamp;
  if (IsPosInfinity()) return kLastStamp;
  int year, month, day, hour, minute, second, microsecond;
  DecodeDateTime(year, month, day, hour, minute, second, microsecond);
  if (year < 0) return kFirstStamp;
  if (year > 9999) return kLastStamp;
  // Microseconds are cut to milliseconds, not rounded, so 999999 gives 999 and does not spill into
  // the next second.
  return Stamp(year, month, day, hour, minute, second, microsecond / 1000);
}

// ---- TPgDate ---------------------------------------------------------------------

TDateTime TPgDate::ToDateTime(int32_t days) { return Bounded(static_cast<double>(days) + kPgEpochDateTime); }

void TPgDate::FromDateTime(TDateTime value, int32_t& days) {
  const int64_t whole = platform::Trunc(value) - kPgEpochDateTime;
  // INT32_MIN and INT32_MAX are refused here, though TPgTimeStamp accepts them as days. The time
  // of day is dropped.
  if (whole < INT32_MIN + 1 || whole > INT32_MAX - 1)
    ConvertError("Value is either too large or too small for PgTimeStamp");
  days = static_cast<int32_t>(whole);
}

void TPgDate::FromSQLTimeStamp(const TSQLTimeStamp& value, int32_t& days) {
  days = DateToDays(value.Year, value.Month, value.Day);
}

void TPgDate::SetAsString(const String& value) {
  int32_t days;
  FromString(value, days, false);
  days_ = days;
}

void TPgDate::SetAsDateTime(TDateTime value) { FromDateTime(value, days_); }

void TPgDate::SetAsSQLTimeStamp(const TSQLTimeStamp& value) { FromSQLTimeStamp(value, days_); }

int TPgDate::Compare(const TCustomPgTimeStamp& value) const {
  return days_ == value.Days() ? 0 : (days_ > value.Days() ? 1 : -1);
}

String TPgDate::GetAsString() const { return ConvertToString(days_, platform::FormatSettings().ShortDateFormat); }

TDateTime TPgDate::GetAsDateTime() const { return ToDateTime(days_); }

TSQLTimeStamp TPgDate::GetAsSQLTimeStamp() const {
  if (IsNegInfinity()) return Stamp(1, 1, 1, 0, 0, 0, 0);
  if (IsPosInfinity()) return Stamp(9999, 12, 31, 0, 0, 0, 0);
  int year, month, day;
  DecodeDate(year, month, day);
  if (year < 0) return Stamp(1, 1, 1, 0, 0, 0, 0);
  if (year > 9999) return Stamp(9999, 12, 31, 0, 0, 0, 0);
  return Stamp(year, month, day, 0, 0, 0, 0);
}

// ---- TPgTime ---------------------------------------------------------------------

TDateTime TPgTime::ToDateTime(int64_t ticks) { return static_cast<double>(ticks) / kTicksPerDay; }

// The day's end (24:00:00), which the server keeps and which reads as a
// whole day, stays the day's end, as does a time rounding up to it.
void TPgTime::FromDateTime(TDateTime value, int64_t& ticks) {
  // The call sets ticks in either case; its result only tells of a carry. A carry in a full
  // date-time, with a value of 1 or more, leaves ticks at 0.
  if (TicksOfDateTime(value, ticks) && value >= 0 && value < 1) ticks = kPgTicksPerDay;
  // Exactly 1 has no fraction and arrives as 0 ticks; ToDateTime turns the day's end back into 1.
  if (value == 1) ticks = kPgTicksPerDay;
}

void TPgTime::FromSQLTimeStamp(const TSQLTimeStamp& value, int64_t& ticks) {
  ticks = TimeToTicks(value.Hour, value.Minute, value.Second, static_cast<int64_t>(value.Fractions) * 1000);
}

void TPgTime::SetAsString(const String& value) {
  int64_t ticks;
  int32_t zone;
  FromString(value, ticks, zone, false);
  ticks_ = ticks;
  time_zone_offset_ = zone;
}

void TPgTime::SetAsDateTime(TDateTime value) { FromDateTime(value, ticks_); }

void TPgTime::SetAsSQLTimeStamp(const TSQLTimeStamp& value) { FromSQLTimeStamp(value, ticks_); }

void TPgTime::Assign(const TCustomPgTimeStamp& source) {
  TCustomPgTimeStamp::Assign(source);
  // Other sources carry no offset of this kind, so the one already held here stays.
  if (const auto* time = dynamic_cast<const TPgTime*>(&source)) time_zone_offset_ = time->time_zone_offset_;
}

int TPgTime::Compare(const TCustomPgTimeStamp& value) const {
  // The offset plays no part: two times with equal ticks and different offsets compare equal.
  return ticks_ == value.Ticks() ? 0 : (ticks_ > value.Ticks() ? 1 : -1);
}

String TPgTime::GetAsString() const {
  return ConvertToString(ticks_, has_time_zone_, time_zone_offset_, platform::FormatSettings().LongTimeFormat);
}

TDateTime TPgTime::GetAsDateTime() const { return ToDateTime(ticks_); }

TSQLTimeStamp TPgTime::GetAsSQLTimeStamp() const {
  int hour, minute, second, microsecond;
  DecodeTime(hour, minute, second, microsecond);
  // The date part is zero; FromSQLTimeStamp does not read it on the way back.
  return Stamp(0, 0, 0, hour, minute, second, microsecond / 1000);
}

}  // namespace pg
