// Scalar types of the class library shared by every layer.
#pragma once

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

}  // namespace platform
