// Points, sizes and rectangles in device pixels, the class library's TPoint,
// TSize and TRect. A rectangle holds its left and top edges and the
// coordinates just past its right and bottom edges, so (0, 0, 10, 5) covers
// 10 x 5 pixels.
#pragma once

#include <cstdint>

namespace platform {

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
  int32_t cx = 0;
  int32_t cy = 0;
  friend constexpr bool operator==(const TSize&, const TSize&) = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;

  [[nodiscard]] constexpr int32_t Width() const { return Right - Left; }
  [[nodiscard]] constexpr int32_t Height() const { return Bottom - Top; }
  // True when the rectangle covers no pixel.
  [[nodiscard]] constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  [[nodiscard]] constexpr bool Contains(TPoint p) const {
    return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom;
  }
  [[nodiscard]] constexpr TPoint TopLeft() const { return {Left, Top}; }
  friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

[[nodiscard]] constexpr TPoint Point(int32_t x, int32_t y) { return {x, y}; }
[[nodiscard]] constexpr TRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return {left, top, right, bottom};
}
// The rectangle of the given size with its top-left corner at (left, top).
[[nodiscard]] constexpr TRect Bounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  return {left, top, left + width, top + height};
}
// The common part of two rectangles; an empty rectangle when they do not meet.
[[nodiscard]] constexpr TRect IntersectRect(const TRect& a, const TRect& b) {
  TRect r{a.Left > b.Left ? a.Left : b.Left, a.Top > b.Top ? a.Top : b.Top, a.Right < b.Right ? a.Right : b.Right,
          a.Bottom < b.Bottom ? a.Bottom : b.Bottom};
  if (r.IsEmpty()) return TRect{};
  return r;
}
// The smallest rectangle holding both; an empty one counts for nothing.
[[nodiscard]] constexpr TRect UnionRect(const TRect& a, const TRect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {a.Left < b.Left ? a.Left : b.Left, a.Top < b.Top ? a.Top : b.Top, a.Right > b.Right ? a.Right : b.Right,
          a.Bottom > b.Bottom ? a.Bottom : b.Bottom};
}

}  // namespace platform
