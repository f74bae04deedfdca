// TCanvas: the drawing surface of the class library. Everything the report
// engine and the windows draw goes through it: fonts, pens and brushes,
// lines, shapes, text (also with explicit per-character advances), images,
// a clip region with a stack, and text measuring. Coordinates are device
// pixels; rectangles exclude their right and bottom edges.
//
// TCanvas is abstract. The back ends implement the protected Do*
// primitives: the raster canvas of TBitmap (QPainter over an image), the
// recording canvas of TMetafile (an ordered list of drawing records), and a
// printer canvas (internal painter_canvas.h gives printer back ends the
// QPainter implementation to build on).
//
// Text is measured by the font faces of font_engine.h, the same on every
// canvas: TextWidth and GetTextExtentExPoint give whole-pixel advances per
// UTF-16 unit, and text drawn without explicit advances uses those same
// advances, so drawn text is exactly as wide as measured.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "platform/classes/event.h"
#include "platform/classes/persistent.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/font_engine.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/pen.h"

namespace platform {

class TGraphic;
class TBitmap;

// ExtTextOut options.
inline constexpr int32_t ETO_OPAQUE = 0x0002;     // fill the rectangle with the background colour first
inline constexpr int32_t ETO_CLIPPED = 0x0004;    // clip the text to the rectangle
inline constexpr int32_t ETO_RTLREADING = 0x0080; // right-to-left reading (recorded, drawn left to right)

// Background modes of text and of the gaps of styled lines.
inline constexpr int32_t TRANSPARENT = 1;
inline constexpr int32_t OPAQUE = 2;

// A clip region: the union of its rectangles; an empty list clips away
// everything.
struct TClipRegion {
  std::vector<TRect> Rects;
  [[nodiscard]] TRect BoundingBox() const;
  friend bool operator==(const TClipRegion&, const TClipRegion&) = default;
};

// The arcs of Arc, Chord and Pie.
enum class TArcKind : uint8_t { Arc, Chord, Pie };

class TCanvas : public TPersistent {
  PLATFORM_CLASS(TCanvas, TPersistent)

 public:
  ~TCanvas() override;

  [[nodiscard]] TFont* Font() const { return font_; }
  [[nodiscard]] TPen* Pen() const { return pen_; }
  [[nodiscard]] TBrush* Brush() const { return brush_; }
  // Assign the given object to the canvas's own.
  void SetFont(TFont* value);
  void SetPen(TPen* value);
  void SetBrush(TBrush* value);
  [[nodiscard]] TPoint PenPos() const { return pen_pos_; }
  void SetPenPos(TPoint value) { pen_pos_ = value; }

  // The background mode (TRANSPARENT, OPAQUE) follows the brush: every
  // change of the brush makes it OPAQUE with the brush colour as background
  // colour for a solid brush, TRANSPARENT otherwise. SetBkMode sets it
  // until the brush changes again. In OPAQUE mode TextOut fills the text
  // cells and styled lines fill their gaps with the background colour.
  void SetBkMode(int32_t mode);
  [[nodiscard]] int32_t BkMode() const { return bk_mode_; }
  [[nodiscard]] TColor BkColor() const { return bk_color_; }

  // Lines and shapes, with the pen for outlines and the brush for areas.
  void MoveTo(int32_t x, int32_t y);
  // A line from PenPos to (x, y) without its last pixel; PenPos moves there.
  void LineTo(int32_t x, int32_t y);
  void Polyline(std::span<const TPoint> points);
  // Filled by the alternate (even-odd) rule, then outlined; closed.
  void Polygon(std::span<const TPoint> points);
  // Outline through the pixels (x1, y1) and (x2 - 1, y2 - 1), filled inside.
  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void Rectangle(const TRect& rect) { Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom); }
  // Fills the rectangle with the brush (no outline).
  void FillRect(const TRect& rect);
  // A one-pixel border inside the rectangle in the brush colour.
  void FrameRect(const TRect& rect);
  void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void Ellipse(const TRect& rect) { Ellipse(rect.Left, rect.Top, rect.Right, rect.Bottom); }
  // Corners are quarter ellipses of width x3 and height y3.
  void RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
  // Elliptic arcs in the bounding box, counter-clockwise from the ray
  // towards (x3, y3) to the ray towards (x4, y4); equal rays give the whole
  // ellipse.
  void Arc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4);
  void Chord(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4);
  void Pie(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4);

  // Pixels: reading gives -1 where the canvas has no pixels (a recording).
  [[nodiscard]] TColor Pixels(int32_t x, int32_t y);
  void SetPixels(int32_t x, int32_t y, TColor color);

  // Text. (x, y) is the top-left corner of the first character cell; the
  // font's Orientation turns the text about it. TextOut moves PenPos to
  // (x + TextWidth, y).
  void TextOut(int32_t x, int32_t y, std::u16string_view text);
  // Clipped to `rect`, which is filled with the brush first unless the
  // brush is clear.
  void TextRect(const TRect& rect, int32_t x, int32_t y, std::u16string_view text);
  // `dx` holds the advance after each UTF-16 unit (as many as the text has
  // units); empty means the natural advances. `rect` (may be null) is the
  // rectangle of ETO_CLIPPED and ETO_OPAQUE.
  void ExtTextOut(int32_t x, int32_t y, int32_t options, const TRect* rect, std::u16string_view text,
                  std::span<const int32_t> dx = {});
  [[nodiscard]] TSize TextExtent(std::u16string_view text);
  [[nodiscard]] int32_t TextWidth(std::u16string_view text);
  [[nodiscard]] int32_t TextHeight(std::u16string_view text);
  // The width of every prefix: extents[i] is the width of the first i + 1
  // units. Answers the size of the whole text.
  TSize GetTextExtentExPoint(std::u16string_view text, std::vector<int32_t>& extents);
  // The natural advance of each UTF-16 unit, appended to `advances`.
  void GetCharAdvances(std::u16string_view text, std::vector<int32_t>& advances);
  [[nodiscard]] TTextMetric GetTextMetrics();

  // Images. Draw places the graphic at its own size; StretchDraw scales it
  // into the rectangle. A nil or empty graphic draws nothing.
  void Draw(int32_t x, int32_t y, TGraphic* graphic);
  void StretchDraw(const TRect& rect, TGraphic* graphic);
  // Draws the `source` part of a bitmap scaled into `dest`, honouring the
  // bitmap's transparency and alpha (see bitmap.h).
  void DrawBitmap(const TRect& dest, const TBitmap& bitmap, const TRect& source);
  // Copies pixels of another canvas; raises EInvalidGraphicOperation when
  // the source has no pixels.
  void CopyRect(const TRect& dest, TCanvas* source, const TRect& source_rect);

  // Clipping. Without a clip region the whole device is drawable.
  // The clip box: bounding box of the clip region within the device.
  [[nodiscard]] TRect ClipRect() const;
  // False when there is no clip region; otherwise fills `region`.
  bool GetClipRgn(TClipRegion& region) const;
  // Replaces the clip region; nullptr removes it.
  virtual void SelectClipRgn(const TClipRegion* region);
  // Narrows the clip region to the rectangle (without one: makes it the
  // rectangle).
  virtual void IntersectClipRect(const TRect& rect);
  // Pushes the clip region; answers the new depth (1 for the first).
  virtual int32_t SaveClip();
  // Pops back to the state before the SaveClip that answered `depth`
  // (-1: the last one). False when there is no such state.
  virtual bool RestoreClip(int32_t depth = -1);
  // Whether any part of the rectangle lies in the clip region.
  [[nodiscard]] virtual bool RectVisible(const TRect& rect) const;

  // The device: resolution and the area it covers.
  [[nodiscard]] virtual int32_t PixelsPerInchX() const { return 96; }
  [[nodiscard]] virtual int32_t PixelsPerInchY() const { return 96; }
  [[nodiscard]] virtual TRect DeviceRect() const = 0;

  // A recursive lock for sharing one canvas between threads.
  void Lock();
  void Unlock();
  [[nodiscard]] bool TryLock();
  [[nodiscard]] int32_t LockCount() const { return lock_count_.load(); }

  [[nodiscard]] const TNotifyEvent& OnChange() const { return on_change_; }
  void SetOnChange(TNotifyEvent handler) { on_change_ = handler; }
  [[nodiscard]] const TNotifyEvent& OnChanging() const { return on_changing_; }
  void SetOnChanging(TNotifyEvent handler) { on_changing_ = handler; }

 protected:
  TCanvas();

  // Around every drawing operation: OnChanging before, OnChange after.
  virtual void Changing();
  virtual void Changed();

  // The device primitives; the canvas state (Font, Pen, Brush, BkMode,
  // BkColor, the clip region) is current when they run.
  virtual void DoPolyline(std::span<const TPoint> points) = 0;
  virtual void DoPolygon(std::span<const TPoint> points) = 0;
  virtual void DoRectangle(const TRect& rect) = 0;
  virtual void DoFillRect(const TRect& rect) = 0;
  virtual void DoFrameRect(const TRect& rect) = 0;
  virtual void DoEllipse(const TRect& rect) = 0;
  virtual void DoRoundRect(const TRect& rect, int32_t width, int32_t height) = 0;
  virtual void DoArc(TArcKind kind, const TRect& rect, TPoint start, TPoint end) = 0;
  // `dx` always holds one advance per UTF-16 unit.
  virtual void DoText(int32_t x, int32_t y, int32_t options, const TRect* rect, std::u16string_view text,
                      std::span<const int32_t> dx) = 0;
  virtual void DoDrawBitmap(const TRect& dest, const TBitmap& bitmap, const TRect& source) = 0;
  [[nodiscard]] virtual TColor DoGetPixel(int32_t x, int32_t y) = 0;
  virtual void DoSetPixel(int32_t x, int32_t y, TColor color) = 0;
  // Copies the pixels of `rect` into `bitmap` (pf24bit); false when the
  // canvas has none.
  virtual bool DoGrabPixels(const TRect& rect, TBitmap& bitmap);

  [[nodiscard]] bool HasClip() const { return has_clip_; }
  [[nodiscard]] const std::vector<TRect>& ClipRects() const { return clip_rects_; }

 private:
  void BrushChanged(TObject* sender);

  TFont* font_;
  TPen* pen_;
  TBrush* brush_;
  TPoint pen_pos_;
  int32_t bk_mode_ = OPAQUE;
  TColor bk_color_ = clWhite;
  bool has_clip_ = false;
  std::vector<TRect> clip_rects_;
  struct SavedClip {
    bool has_clip;
    std::vector<TRect> rects;
  };
  std::vector<SavedClip> clip_stack_;
  std::recursive_mutex lock_;
  std::atomic<int32_t> lock_count_{0};
  TNotifyEvent on_change_;
  TNotifyEvent on_changing_;
};

}  // namespace platform
