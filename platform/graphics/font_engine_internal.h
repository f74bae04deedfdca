// Glyph outlines of a face for the canvases that draw text as paths.
#pragma once

#include <cstdint>

namespace platform {

class TFontFace;

// Receives a glyph outline in font units, y up. Contours start with MoveTo
// and are closed implicitly.
class TOutlineSink {
 public:
  virtual ~TOutlineSink() = default;
  virtual void MoveTo(double x, double y) = 0;
  virtual void LineTo(double x, double y) = 0;
  virtual void QuadTo(double cx, double cy, double x, double y) = 0;
  virtual void CubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) = 0;
};

// Sends the outline of `glyph` to `sink`; nothing for an empty glyph.
void DecomposeGlyph(const TFontFace& face, uint16_t glyph, TOutlineSink& sink);

}  // namespace platform
