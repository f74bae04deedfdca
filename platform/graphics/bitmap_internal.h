// The pixels behind TBitmap, for the units of this library that paint on
// them or convert them (Qt types stay out of the public headers).
#pragma once

#include <QImage>
#include <memory>

#include "platform/graphics/bitmap.h"

namespace platform {

class TCanvas;

struct TBitmap::Impl {
  QImage image;  // Format_RGB32, or Format_ARGB32 for pf32bit
  // The size set while one side is 0 (no pixels yet), so that setting
  // Width before Height keeps the width.
  int32_t empty_width = 0;
  int32_t empty_height = 0;
  TPixelFormat pixel_format = pfDevice;
  TAlphaFormat alpha_format = afIgnored;
  TTransparentMode transparent_mode = tmAuto;
  TColor transparent_color = clDefault;
  std::unique_ptr<TCanvas> canvas;
};

// Replaces a bitmap's pixels (32-bit formats only) and its pixel format;
// the bitmap reports a change.
void SetBitmapImage(TBitmap& bitmap, QImage image, TPixelFormat format);
// The colour of a QImage pixel as TColor.
[[nodiscard]] TColor ColorOfRgb(unsigned rgb);
// The image to draw for a bitmap: its transparent colour masked out, or
// its alpha in use, as the bitmap's settings say.
[[nodiscard]] QImage DrawableImage(const TBitmap& bitmap);

}  // namespace platform
