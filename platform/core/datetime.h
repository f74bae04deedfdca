// Date and time routines of the class library: encoding and decoding of
// TDateTime, calendar arithmetic, time stamps and the database layer's SQL
// time stamps, the clock, and the text forms (FormatDateTime and the
// StrToDate family) driven by TFormatSettings. Every decode goes through
// DateTimeToTimeStamp, so date and time of one value always agree (a time
// that rounds up to midnight moves to the next day, never to hour 24).
// Failures raise EConvertError with the class library's texts.
#pragma once

#include <compare>
#include <cstdint>

#include "platform/core/types.h"
#include "platform/core/ustring.h"

namespace platform {

struct TFormatSettings;

inline constexpr int HoursPerDay = 24;
inline constexpr int MinsPerHour = 60;
inline constexpr int SecsPerMin = 60;
inline constexpr int MSecsPerSec = 1000;
inline constexpr int SecsPerDay = 86400;
inline constexpr int MSecsPerDay = 86400000;
// Days from 1 Jan 0001 (day 1 of TTimeStamp.Date) to 30 Dec 1899.
inline constexpr int DateDelta = 693594;
// 1 Jan 1970 as a TDateTime.
inline constexpr int UnixDateDelta = 25569;
inline constexpr TDateTime MinDateTime = -657434.0;      // 1 Jan 0100 00:00
inline constexpr TDateTime MaxDateTime = 2958465.99999;  // 31 Dec 9999 23:59:59.999

// ---- Encoding and decoding ------------------------------------------------

[[nodiscard]] bool IsLeapYear(int year);
// Days in a month of a year; a month outside 1..12 raises ERangeError.
[[nodiscard]] int DaysInAMonth(int year, int month);
[[nodiscard]] int DaysInMonth(TDateTime value);

// Year 1..9999, month 1..12, day within the month.
[[nodiscard]] bool TryEncodeDate(int year, int month, int day, TDateTime& date);
// Raises EConvertError "Invalid argument to date encode".
[[nodiscard]] TDateTime EncodeDate(int year, int month, int day);
// Hour below 24, minute and second below 60, milliseconds below 1000.
[[nodiscard]] bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
// Raises EConvertError "Invalid argument to time encode".
[[nodiscard]] TDateTime EncodeTime(int hour, int min, int sec, int msec);
// Date plus time, or date minus time for a date before 30 Dec 1899.
[[nodiscard]] bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec,
                                     TDateTime& value);
// Raises EConvertError "'<y.m.d h:n:s,z>' is not a valid date and time".
[[nodiscard]] TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);

// Values before 1 Jan 0001 decode as year, month and day 0.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
// Also gives the day of the week (1 = Sunday); returns whether the year is a leap year.
bool DecodeDateFully(TDateTime value, int& year, int& month, int& day, int& day_of_week);
// The time of day rounded to the nearest millisecond.
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);

// Trunc(date) plus the time of day, or minus it for a negative date.
[[nodiscard]] TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// ---- Calendar ----------------------------------------------------------------

// 1 = Sunday .. 7 = Saturday.
[[nodiscard]] int DayOfWeek(TDateTime value);
// ISO: 1 = Monday .. 7 = Sunday.
[[nodiscard]] int DayOfTheWeek(TDateTime value);
[[nodiscard]] int YearOf(TDateTime value);
[[nodiscard]] int MonthOf(TDateTime value);
[[nodiscard]] int DayOf(TDateTime value);
[[nodiscard]] TDateTime DateOf(TDateTime value);  // Trunc
[[nodiscard]] TDateTime TimeOf(TDateTime value);  // Frac
[[nodiscard]] TDateTime StartOfTheMonth(TDateTime value);
// The last day of the month at 23:59:59.999.
[[nodiscard]] TDateTime EndOfTheMonth(TDateTime value);
// Moves by calendar months keeping the time of day; a day past the end of
// the target month becomes its last day.
[[nodiscard]] TDateTime IncMonth(TDateTime value, int months = 1);
// Whole days between two moments, whatever their order.
[[nodiscard]] int DaysBetween(TDateTime now, TDateTime then);

// ---- Clock -------------------------------------------------------------------

// Local time (the process time zone), to the millisecond.
[[nodiscard]] TDateTime Now();
[[nodiscard]] TDateTime Date();
[[nodiscard]] TDateTime Time();
[[nodiscard]] TDateTime UnixToDateTime(int64_t seconds);
// Whole seconds since 1 Jan 1970, truncated towards zero.
[[nodiscard]] int64_t DateTimeToUnix(TDateTime value);

// ---- Time stamps ---------------------------------------------------------------

// Raises EConvertError "'<v>' is not a valid date and time" for a value that
// is not finite or lies millions of years away.
[[nodiscard]] TTimeStamp DateTimeToTimeStamp(TDateTime value);
// Raises EConvertError "'%d.%d' is not a valid timestamp" (Date, Time) when
// Date is below 1 or Time lies outside 0..MSecsPerDay-1.
[[nodiscard]] TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
void ValidateTimeStamp(const TTimeStamp& stamp);
[[nodiscard]] TTimeStamp MSecsToTimeStamp(int64_t msecs);
[[nodiscard]] int64_t TimeStampToMSecs(const TTimeStamp& stamp);

// ---- SQL time stamps --------------------------------------------------------------

inline constexpr TSQLTimeStamp NullSQLTimeStamp{};

[[nodiscard]] bool IsSQLTimeStampBlank(const TSQLTimeStamp& stamp);
[[nodiscard]] TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime value);
// A blank stamp gives 0; invalid fields raise the EncodeDate / EncodeTime errors.
[[nodiscard]] TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& stamp);
[[nodiscard]] bool TrySQLTimeStampToDateTime(const TSQLTimeStamp& stamp, TDateTime& value);
[[nodiscard]] String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& stamp);
[[nodiscard]] String SQLTimeStampToStr(const String& format, const TSQLTimeStamp& stamp,
                                       const TFormatSettings& settings);
// Raises EConvertError "Could not parse SQL TimeStamp string".
[[nodiscard]] TSQLTimeStamp StrToSQLTimeStamp(const String& s);
[[nodiscard]] TSQLTimeStamp StrToSQLTimeStamp(const String& s, const TFormatSettings& settings);
[[nodiscard]] bool TryStrToSQLTimeStamp(const String& s, TSQLTimeStamp& stamp);
[[nodiscard]] bool TryStrToSQLTimeStamp(const String& s, TSQLTimeStamp& stamp, const TFormatSettings& settings);

// Field by field from the year down to the fractions.
[[nodiscard]] bool operator==(const TSQLTimeStamp& a, const TSQLTimeStamp& b);
[[nodiscard]] std::strong_ordering operator<=>(const TSQLTimeStamp& a, const TSQLTimeStamp& b);

// ---- Text ----------------------------------------------------------------------

// Specifiers (case-insensitive; runs of one letter in one case form one
// specifier): c, d, dd, ddd, dddd, ddddd, dddddd, e, ee, g, gg, m, mm, mmm,
// mmmm (m right after h is minutes), yy, yyyy, h, hh, n, nn, s, ss, z, zzz,
// t, tt, am/pm, a/p, ampm, / and : (the separators), '...' and "..."
// literals. An empty format means c.
[[nodiscard]] String FormatDateTime(const String& format, TDateTime value);
[[nodiscard]] String FormatDateTime(const String& format, TDateTime value, const TFormatSettings& settings);
// ShortDateFormat.
[[nodiscard]] String DateToStr(TDateTime value);
[[nodiscard]] String DateToStr(TDateTime value, const TFormatSettings& settings);
// LongTimeFormat.
[[nodiscard]] String TimeToStr(TDateTime value);
[[nodiscard]] String TimeToStr(TDateTime value, const TFormatSettings& settings);
// Short date and long time; the time is left out at exactly midnight.
[[nodiscard]] String DateTimeToStr(TDateTime value);
[[nodiscard]] String DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Parsing: day, month and year in the order of ShortDateFormat, separated by
// DateSeparator; a missing year is the current year; a year of one or two
// digits lands in the TwoDigitYearCenturyWindow. Times are h[:n[:s[<decimal
// separator>fraction]]] with AM/PM (TimeAMString/TimePMString or AM/PM)
// before or after. Blanks around the parts are skipped.
// Raise EConvertError "'%s' is not a valid date" / "... time" / "... date and time".
[[nodiscard]] TDateTime StrToDate(const String& s);
[[nodiscard]] TDateTime StrToDate(const String& s, const TFormatSettings& settings);
[[nodiscard]] bool TryStrToDate(const String& s, TDateTime& value);
[[nodiscard]] bool TryStrToDate(const String& s, TDateTime& value, const TFormatSettings& settings);
[[nodiscard]] TDateTime StrToDateDef(const String& s, TDateTime def);
[[nodiscard]] TDateTime StrToDateDef(const String& s, TDateTime def, const TFormatSettings& settings);

[[nodiscard]] TDateTime StrToTime(const String& s);
[[nodiscard]] TDateTime StrToTime(const String& s, const TFormatSettings& settings);
[[nodiscard]] bool TryStrToTime(const String& s, TDateTime& value);
[[nodiscard]] bool TryStrToTime(const String& s, TDateTime& value, const TFormatSettings& settings);
[[nodiscard]] TDateTime StrToTimeDef(const String& s, TDateTime def);
[[nodiscard]] TDateTime StrToTimeDef(const String& s, TDateTime def, const TFormatSettings& settings);

// A date optionally followed by a time, or a time alone.
[[nodiscard]] TDateTime StrToDateTime(const String& s);
[[nodiscard]] TDateTime StrToDateTime(const String& s, const TFormatSettings& settings);
[[nodiscard]] bool TryStrToDateTime(const String& s, TDateTime& value);
[[nodiscard]] bool TryStrToDateTime(const String& s, TDateTime& value, const TFormatSettings& settings);
[[nodiscard]] TDateTime StrToDateTimeDef(const String& s, TDateTime def);
[[nodiscard]] TDateTime StrToDateTimeDef(const String& s, TDateTime def, const TFormatSettings& settings);

}  // namespace platform
