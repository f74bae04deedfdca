// The canvas primitives over QPainter, shared by the raster canvas of
// TBitmap and the printer back ends. A subclass provides the painter for
// one drawing operation; the primitives save and restore its state around
// each operation and apply the canvas's clip region, pen, brush and font.
#pragma once

#include "platform/graphics/canvas.h"

class QPainter;
class QImage;

namespace platform {

class TPainterCanvas : public TCanvas {
  PLATFORM_CLASS(TPainterCanvas, TCanvas)

 public:
  ~TPainterCanvas() override;

 protected:
  TPainterCanvas();

  // A painter ready on the device, or nullptr when there is nothing to
  // paint on; EndPaint follows every BeginPaint that gave one.
  virtual QPainter* BeginPaint() = 0;
  virtual void EndPaint() = 0;
  // The device's pixels, or nullptr when it has none (a printer).
  virtual QImage* DeviceImage() = 0;
  // Whether text goes to the device as glyphs of its font file rather than
  // as filled outlines, so that a document keeps it as text (a printer
  // writing PDF). Needs the GUI application object; without one, text is
  // drawn as outlines.
  [[nodiscard]] virtual bool DrawsTextAsGlyphs() const { return false; }

  void DoPolyline(std::span<const TPoint> points) override;
  void DoPolygon(std::span<const TPoint> points) override;
  void DoRectangle(const TRect& rect) override;
  void DoFillRect(const TRect& rect) override;
  void DoFrameRect(const TRect& rect) override;
  void DoEllipse(const TRect& rect) override;
  void DoRoundRect(const TRect& rect, int32_t width, int32_t height) override;
  void DoArc(TArcKind kind, const TRect& rect, TPoint start, TPoint end) override;
  void DoText(int32_t x, int32_t y, int32_t options, const TRect* rect, std::u16string_view text,
              std::span<const int32_t> dx) override;
  void DoDrawBitmap(const TRect& dest, const TBitmap& bitmap, const TRect& source) override;
  [[nodiscard]] TColor DoGetPixel(int32_t x, int32_t y) override;
  void DoSetPixel(int32_t x, int32_t y, TColor color) override;
  bool DoGrabPixels(const TRect& rect, TBitmap& bitmap) override;

 private:
  class Paint;
};

}  // namespace platform
