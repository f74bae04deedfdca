// PostgreSQL date, time and time-stamp values in the server's own terms:
// days since 2000-01-01 and microseconds since midnight, with the infinity
// markers and years before Christ the class library's date-time cannot hold.
// Fields of the driver codes dcPgDate, dcPgTime and dcPgTimeStamp reference
// one such object; the converters use them as intermediate values. Also the
// server's Julian-day calendar arithmetic and the time-stamp shifts between
// UTC and local time (pg_time_zone.h). The text forms are implemented in
// pg_date_time_text.cpp. Failures raise EConvertError.
#pragma once

#include <cstdint>

#include "dataaccess/common/shared_object.h"
#include "platform/core/format_settings.h"
#include "platform/core/types.h"

namespace pg {

using platform::String;
using platform::TDateTime;
using platform::TFormatSettings;
using platform::TSQLTimeStamp;

struct TTimeZoneInformation;

inline constexpr int64_t kPgPosInfinity = INT64_MAX;  // Ticks of plus infinity
inline constexpr int64_t kPgNegInfinity = INT64_MIN;  // Ticks of minus infinity
// Days of a date at plus or minus infinity (the server's own markers).
inline constexpr int32_t kPgDatePosInfinity = INT32_MAX;
inline constexpr int32_t kPgDateNegInfinity = INT32_MIN;
// A TimeZoneOffset meaning "the text carried no zone".
inline constexpr int32_t kPgNoTimeZone = INT32_MAX;
inline constexpr int64_t kPgTicksPerDay = 86400000000;
// 2000-01-01 as a class-library date-time.
inline constexpr int kPgEpochDateTime = 36526;

// ---- Calendar ----------------------------------------------------------------

// Days since 2000-01-01. Years before 1 are negative without a year 0
// (-1 is 1 BC). The range is 4714-11-24 BC up to but excluding the year
// 5874898; errors "Value is either too large or too small for PgTimeStamp",
// "Month is out of range", "Day is out of range".
[[nodiscard]] int32_t DateToDays(int year, int month, int day);
// The inverse; a day count below -2451545 is an internal error.
void DaysToDate(int32_t days, int& year, int& month, int& day);
// Errors "Hour is out of range", "Minute ...", "Second ...", "Microsecond ...".
[[nodiscard]] int64_t TimeToTicks(int hour, int minute, int second, int64_t microsecond);
void TicksToTime(int64_t ticks, int& hour, int& minute, int& second, int& microsecond);

// Adds a signed day count (with fraction) to a date-time, keeping the class
// library's rule that a negative date-time subtracts its time of day.
[[nodiscard]] TDateTime CombineDateTime(double day_count, TDateTime base);
// Adds microseconds, with one carry or borrow of a day.
void AddTicks(int32_t& days, int64_t& ticks, int64_t microseconds);
// Whole seconds since 1970-01-01 of a finite pair.
[[nodiscard]] int64_t UnixSeconds(int32_t days, int64_t ticks);
// Shifts a UTC pair to local time and back, by the process zone's rules for
// the pair's own year or by the one rule of `zone`. Infinities stay as they
// are.
void TimeStampToLocal(int32_t& days, int64_t& ticks);
void TimeStampToLocal(int32_t& days, int64_t& ticks, const TTimeZoneInformation& zone);
void TimeStampToUtc(int32_t& days, int64_t& ticks);
void TimeStampToUtc(int32_t& days, int64_t& ticks, const TTimeZoneInformation& zone);

// ---- Values ------------------------------------------------------------------

class TCustomPgTimeStamp : public dataaccess::TSharedObject {
 public:
  [[nodiscard]] int32_t Days() const { return days_; }
  void SetDays(int32_t value) { days_ = value; }
  // Microseconds since midnight, or kPgPosInfinity / kPgNegInfinity.
  [[nodiscard]] int64_t Ticks() const { return ticks_; }
  void SetTicks(int64_t value) { ticks_ = value; }
  // The value belongs to a column of a type with time zone.
  [[nodiscard]] bool HasTimeZone() const { return has_time_zone_; }
  void SetHasTimeZone(bool value) { has_time_zone_ = value; }
  // Seconds east of UTC.
  [[nodiscard]] int32_t TimeZoneOffset() const { return GetTimeZoneOffset(); }

  [[nodiscard]] bool IsInfinity() const { return IsPosInfinity() || IsNegInfinity(); }
  [[nodiscard]] virtual bool IsPosInfinity() const { return ticks_ == kPgPosInfinity; }
  [[nodiscard]] virtual bool IsNegInfinity() const { return ticks_ == kPgNegInfinity; }
  // Writing any Boolean makes the value plus (minus) infinity.
  void SetIsInfinity(bool value) { SetIsPosInfinity(value); }
  virtual void SetIsPosInfinity(bool) { ticks_ = kPgPosInfinity; }
  virtual void SetIsNegInfinity(bool) { ticks_ = kPgNegInfinity; }

  [[nodiscard]] String AsString() const { return GetAsString(); }
  virtual void SetAsString(const String& value) = 0;
  [[nodiscard]] TDateTime AsDateTime() const { return GetAsDateTime(); }
  virtual void SetAsDateTime(TDateTime value) = 0;
  [[nodiscard]] TSQLTimeStamp AsSQLTimeStamp() const { return GetAsSQLTimeStamp(); }
  virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& value) = 0;

  // Years before 1 come and go as negative numbers (1 BC is -1).
  void DecodeDate(int& year, int& month, int& day) const;
  void DecodeTime(int& hour, int& minute, int& second, int& microsecond) const;
  void DecodeDateTime(int& year, int& month, int& day, int& hour, int& minute, int& second,
                      int& microsecond) const;
  void EncodeDate(int year, int month, int day);
  void EncodeTime(int hour, int minute, int second, int microsecond);
  void EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int microsecond);

  // Copies Days, Ticks and HasTimeZone.
  virtual void Assign(const TCustomPgTimeStamp& source);
  // -1, 0 or 1; 1 when this value is the later one.
  [[nodiscard]] virtual int Compare(const TCustomPgTimeStamp& value) const = 0;

  // The text of a value through a date-time pattern (empty: "c"), with a
  // zone suffix when `has_time_zone` and " BC" for years before Christ;
  // "infinity" and "-infinity" for the markers.
  [[nodiscard]] static String ConvertToString(int32_t days, int64_t ticks, bool has_time_zone,
                                              int32_t time_zone_offset, const String& format,
                                              const TFormatSettings& settings = platform::FormatSettings());
  // Reads a date and/or a time, with a zone; `time_zone_offset` becomes
  // kPgNoTimeZone when the text has none. With `force_postgre_format` the
  // server's separators and order, otherwise the locale's conventions.
  // Errors "Invalid DATE string", "Invalid TIME string", "Invalid TIMESTAMP
  // string" and the range errors of DateToDays and TimeToTicks.
  static void FromString(const String& value, int32_t& days, int64_t& ticks, int32_t& time_zone_offset,
                         bool date_used, bool time_used, bool force_postgre_format,
                         const TFormatSettings& settings = platform::FormatSettings());

 protected:
  [[nodiscard]] virtual String GetAsString() const = 0;
  [[nodiscard]] virtual TDateTime GetAsDateTime() const = 0;
  [[nodiscard]] virtual TSQLTimeStamp GetAsSQLTimeStamp() const = 0;
  // The local offset at the value when HasTimeZone, else 0.
  [[nodiscard]] virtual int32_t GetTimeZoneOffset() const;

  int32_t days_ = 0;
  int64_t ticks_ = 0;
  bool has_time_zone_ = false;
};

class TPgTimeStamp : public TCustomPgTimeStamp {
 public:
  [[nodiscard]] const char* ClassName() const override { return "TPgTimeStamp"; }

  // Infinities give the maximum and minimum date-times; other values are
  // bounded to them too.
  [[nodiscard]] static TDateTime ToDateTime(int32_t days, int64_t ticks);
  static void FromDateTime(TDateTime value, int32_t& days, int64_t& ticks);
  static void FromSQLTimeStamp(const TSQLTimeStamp& value, int32_t& days, int64_t& ticks);
  // A text with a zone is shifted to local time.
  static void FromString(const String& value, int32_t& days, int64_t& ticks, bool force_postgre_format,
                         const TFormatSettings& settings = platform::FormatSettings());

  void SetAsString(const String& value) override;
  void SetAsDateTime(TDateTime value) override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  // Infinity equals itself and lies beyond every finite value.
  [[nodiscard]] int Compare(const TCustomPgTimeStamp& value) const override;

 protected:
  [[nodiscard]] String GetAsString() const override;
  [[nodiscard]] TDateTime GetAsDateTime() const override;
  [[nodiscard]] TSQLTimeStamp GetAsSQLTimeStamp() const override;
};

// A date; Days of kPgDatePosInfinity / kPgDateNegInfinity are its infinities.
class TPgDate : public TCustomPgTimeStamp {
 public:
  [[nodiscard]] const char* ClassName() const override { return "TPgDate"; }

  [[nodiscard]] static TDateTime ToDateTime(int32_t days);
  static void FromDateTime(TDateTime value, int32_t& days);
  static void FromSQLTimeStamp(const TSQLTimeStamp& value, int32_t& days);
  [[nodiscard]] static String ConvertToString(int32_t days, const String& format,
                                              const TFormatSettings& settings = platform::FormatSettings());
  static void FromString(const String& value, int32_t& days, bool force_postgre_format,
                         const TFormatSettings& settings = platform::FormatSettings());

  [[nodiscard]] bool IsPosInfinity() const override { return days_ == kPgDatePosInfinity; }
  [[nodiscard]] bool IsNegInfinity() const override { return days_ == kPgDateNegInfinity; }
  void SetIsPosInfinity(bool) override { days_ = kPgDatePosInfinity; }
  void SetIsNegInfinity(bool) override { days_ = kPgDateNegInfinity; }

  void SetAsString(const String& value) override;
  void SetAsDateTime(TDateTime value) override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  [[nodiscard]] int Compare(const TCustomPgTimeStamp& value) const override;

 protected:
  [[nodiscard]] String GetAsString() const override;
  [[nodiscard]] TDateTime GetAsDateTime() const override;
  [[nodiscard]] TSQLTimeStamp GetAsSQLTimeStamp() const override;
};

// A time of day with its own zone offset.
class TPgTime : public TCustomPgTimeStamp {
 public:
  [[nodiscard]] const char* ClassName() const override { return "TPgTime"; }

  void SetTimeZoneOffset(int32_t value) { time_zone_offset_ = value; }

  [[nodiscard]] static TDateTime ToDateTime(int64_t ticks);
  static void FromDateTime(TDateTime value, int64_t& ticks);
  static void FromSQLTimeStamp(const TSQLTimeStamp& value, int64_t& ticks);
  [[nodiscard]] static String ConvertToString(int64_t ticks, bool has_time_zone, int32_t time_zone_offset,
                                              const String& format,
                                              const TFormatSettings& settings = platform::FormatSettings());
  // Without a zone in the text, and without `force_postgre_format`, the zone
  // is the local offset now.
  static void FromString(const String& value, int64_t& ticks, int32_t& time_zone_offset,
                         bool force_postgre_format,
                         const TFormatSettings& settings = platform::FormatSettings());

  void SetAsString(const String& value) override;
  void SetAsDateTime(TDateTime value) override;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& value) override;
  // Also copies the zone offset of another time.
  void Assign(const TCustomPgTimeStamp& source) override;
  // By Ticks; the zone is ignored.
  [[nodiscard]] int Compare(const TCustomPgTimeStamp& value) const override;

 protected:
  [[nodiscard]] String GetAsString() const override;
  [[nodiscard]] TDateTime GetAsDateTime() const override;
  [[nodiscard]] TSQLTimeStamp GetAsSQLTimeStamp() const override;
  [[nodiscard]] int32_t GetTimeZoneOffset() const override { return time_zone_offset_; }

 private:
  int32_t time_zone_offset_ = 0;
};

}  // namespace pg
