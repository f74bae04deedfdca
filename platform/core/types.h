// Scalar types of the class library shared by every layer.
#pragma once

#include <compare>
#include <cstdint>

namespace platform {

// Days since 30 Dec 1899; the fraction is the time of day. For negative
// values the fraction still counts forward from midnight of the day:
// -1.25 is 29 Dec 1899 06:00.
using TDateTime = double;
using Extended = long double;

// Fixed point: the value times 10,000 held in 64 bits.
struct Currency {
  int64_t raw = 0;  // value x 10^4

  static constexpr Currency FromRaw(int64_t r) { return Currency{r}; }
  [[nodiscard]] constexpr double ToDouble() const { return static_cast<double>(raw) / 10000.0; }

  friend constexpr bool operator==(Currency a, Currency b) { return a.raw == b.raw; }
  friend constexpr auto operator<=>(Currency a, Currency b) { return a.raw <=> b.raw; }
};

// Date as days since 1 Jan 0001 (day 1), time as milliseconds since midnight.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};

// The database layer's broken-down time stamp.
struct TSQLTimeStamp {
  int16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint32_t Fractions = 0;  // milliseconds
};

// Packed decimal: Precision digits (1..64), high bit of SignSpecialPlaces
// is the sign, its low six bits the digits after the point; Fraction holds
// two digits a byte, high nibble first.
struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34);

}  // namespace platform
