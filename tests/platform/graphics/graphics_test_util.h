// Helpers of the graphics tests: counting pixels and finding drawn areas.
#pragma once

#include "platform/graphics/bitmap.h"
#include "platform/graphics/geometry.h"

#include <algorithm>

namespace platform::testing {

// Pixels of exactly `color`.
inline int CountPixels(const TBitmap& bitmap, TColor color) {
  int n = 0;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    for (int32_t x = 0; x < bitmap.Width(); ++x) n += bitmap.GetPixel(x, y) == color ? 1 : 0;
  }
  return n;
}

// The bounding box of the pixels inside `area` that differ from `background`.
inline TRect InkBox(const TBitmap& bitmap, TColor background, TRect area = Rect(0, 0, 1 << 20, 1 << 20)) {
  TRect box;
  bool any = false;
  for (int32_t y = std::max(0, area.Top); y < std::min(bitmap.Height(), area.Bottom); ++y) {
    for (int32_t x = std::max(0, area.Left); x < std::min(bitmap.Width(), area.Right); ++x) {
      if (bitmap.GetPixel(x, y) == background) continue;
      if (!any) {
        box = Rect(x, y, x + 1, y + 1);
        any = true;
      }
      box = UnionRect(box, Rect(x, y, x + 1, y + 1));
    }
  }
  return box;
}

// Whether two bitmaps have the same size and pixels.
inline bool SamePixels(const TBitmap& a, const TBitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int32_t y = 0; y < a.Height(); ++y) {
    for (int32_t x = 0; x < a.Width(); ++x) {
      if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
    }
  }
  return true;
}

}  // namespace platform::testing
