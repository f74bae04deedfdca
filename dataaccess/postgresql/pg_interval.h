// The PostgreSQL interval value: months, days and seconds kept apart as the
// server keeps them, with the server's traditional text form ("1 years 2
// mons 3 days 01:02:03.5"), a reader for the unit words and clock parts
// the server and users write, and a reader of every style the server
// writes in. Fields of the driver code dcPgInterval
// reference one such object.
#pragma once

#include <cstdint>

#include "dataaccess/common/shared_object.h"

namespace pg {

using platform::String;

class TPgInterval : public dataaccess::TSharedObject {
 public:
  [[nodiscard]] const char* ClassName() const override { return "TPgInterval"; }

  [[nodiscard]] int32_t MonthsFull() const { return months_; }
  void SetMonthsFull(int32_t value) { months_ = value; }
  [[nodiscard]] int32_t Days() const { return days_; }
  void SetDays(int32_t value) { days_ = value; }
  // Seconds, with a fraction; may be negative.
  [[nodiscard]] double SecondsFull() const { return seconds_; }
  void SetSecondsFull(double value) { seconds_ = value; }

  [[nodiscard]] String AsString() const { return ConvertToString(months_, days_, seconds_); }
  // On failure the value is unchanged.
  void SetAsString(const String& value);
  // A text the server wrote (FromServerText); on failure unchanged.
  void SetAsServerText(const String& value);

  void Assign(const TPgInterval& source);
  // By months, then days, then seconds: -1, 0 or 1.
  [[nodiscard]] int Compare(const TPgInterval& value) const;
  // Parts truncate towards zero, so a negative interval gives negative parts.
  void DecodeInterval(int& years, int& months, int& days, int& hours, int& minutes, int& seconds,
                      int& microseconds) const;
  void EncodeInterval(int years, int months, int days, int hours, int minutes, int seconds, int microseconds);

  // A zero interval prints "00:00:00", as the server prints it.
  [[nodiscard]] static String ConvertToString(int32_t months, int32_t days, double seconds);
  // Raises EConvertError "Invalid interval string", or the integer
  // conversion error for a malformed number.
  static void FromString(const String& value, int32_t& months, int32_t& days, double& seconds);
  // A text the server wrote, in whichever IntervalStyle the session has:
  // postgres as FromString, postgres_verbose ("@ 1 year 2 mons -3 days 4
  // hours 5 mins 6.5 secs ago"), sql_standard ("-1-2 +3 -4:05:06.5") and
  // iso_8601 ("P-1Y-2M3DT-4H-5M-6.5S"). Errors as FromString.
  static void FromServerText(const String& value, int32_t& months, int32_t& days, double& seconds);

 private:
  // Sets the parts `read` finds in `value`, or none.
  void Read(const String& value, void (*read)(const String&, int32_t&, int32_t&, double&));

  int32_t months_ = 0;
  int32_t days_ = 0;
  double seconds_ = 0;
};

}  // namespace pg
