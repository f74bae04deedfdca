// Sets over enumerations, the class library's `set of` types: a bit mask
// over the ordinals 0..31 of an enumeration. Published set properties are
// read and written through this mask (see typinfo.h).
#pragma once

#include <cstdint>
#include <initializer_list>

namespace platform {

template <typename E>
class Set {
 public:
  using Element = E;

  constexpr Set() = default;
  constexpr Set(std::initializer_list<E> items) {
    for (E e : items) bits_ |= Bit(e);
  }
  [[nodiscard]] static constexpr Set FromInt(uint32_t bits) {
    Set s;
    s.bits_ = bits;
    return s;
  }
  [[nodiscard]] constexpr uint32_t ToInt() const { return bits_; }

  [[nodiscard]] constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
  [[nodiscard]] constexpr bool Empty() const { return bits_ == 0; }
  constexpr Set& Include(E e) {
    bits_ |= Bit(e);
    return *this;
  }
  constexpr Set& Exclude(E e) {
    bits_ &= ~Bit(e);
    return *this;
  }

  friend constexpr Set operator+(Set a, Set b) { return FromInt(a.bits_ | b.bits_); }
  friend constexpr Set operator-(Set a, Set b) { return FromInt(a.bits_ & ~b.bits_); }
  friend constexpr Set operator*(Set a, Set b) { return FromInt(a.bits_ & b.bits_); }
  constexpr Set& operator+=(Set b) { return *this = *this + b; }
  constexpr Set& operator-=(Set b) { return *this = *this - b; }
  friend constexpr bool operator==(Set a, Set b) = default;
  // Subset test, as `<=` on sets.
  friend constexpr bool operator<=(Set a, Set b) { return (a.bits_ & ~b.bits_) == 0; }

 private:
  static constexpr uint32_t Bit(E e) { return uint32_t{1} << static_cast<unsigned>(e); }
  uint32_t bits_ = 0;
};

}  // namespace platform
