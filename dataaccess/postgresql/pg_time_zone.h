// The local time-zone rules of the PostgreSQL driver. Every time-zone
// conversion of the driver's date and time values goes through the
// offsets here, which are the C library's zone data (TZ, else
// /etc/localtime) for the instant's own year, as the server's zone
// database has them. A zone may also be described as a standard offset
// plus one yearly daylight-saving rule (month, weekday, occurrence, time
// of day), read from the C library for a given year.
#pragma once

#include <cstdint>

#include "platform/core/types.h"

namespace pg {

using platform::TDateTime;

// A yearly transition: wMonth 1-12 (0: no rule), wDayOfWeek 0 = Sunday,
// wDay the occurrence of that weekday in the month (1-4, 5 = the last), and
// the time of day at which it happens.
struct TSystemTime {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;
};

struct TTimeZoneInformation {
  int32_t Bias = 0;  // minutes; UTC = local standard time + Bias
  // Daylight saving ends here, given in local daylight time.
  TSystemTime StandardDate;
  int32_t StandardBias = 0;  // not used
  // Daylight saving starts here, given in local standard time; a wMonth of
  // 0 means the zone has no daylight saving.
  TSystemTime DaylightDate;
  int32_t DaylightBias = 0;  // minutes added to Bias while daylight saving is on
};

// The process zone's rules for `year`, read through localtime_r: the
// standard offset, and the first start and end of daylight saving found in
// that year turned into weekday rules.
[[nodiscard]] TTimeZoneInformation ReadTimeZoneInformation(int year);

// Seconds east of UTC in effect at a UTC date-time (`utc` seconds since
// 1970), in the process zone or under the one rule of `zone`.
[[nodiscard]] int32_t UtcOffsetAt(TDateTime utc);
[[nodiscard]] int32_t UtcOffsetAtSeconds(int64_t utc);
[[nodiscard]] int32_t UtcOffsetAt(TDateTime utc, const TTimeZoneInformation& zone);
// Seconds east of UTC in effect at a local date-time (`local` seconds
// since 1970 of the wall clock). In the process zone, a time the clock
// skips or shows twice takes the offset before the change (of two instants
// the earlier).
[[nodiscard]] int32_t LocalOffsetAt(TDateTime local);
[[nodiscard]] int32_t LocalOffsetAtSeconds(int64_t local);
[[nodiscard]] int32_t LocalOffsetAt(TDateTime local, const TTimeZoneInformation& zone);
// The local date-time of a UTC one, never below the minimum date-time.
[[nodiscard]] TDateTime UtcToLocal(TDateTime utc);

}  // namespace pg
