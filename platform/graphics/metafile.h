// TMetafile and TMetafileCanvas: the recording back end. A metafile canvas
// keeps every drawing operation, in order, as a TMetafileRecord (font, pen
// and brush selections, background mode, shapes, text with its string,
// position and advances, images, pixels and clip changes); the metafile
// holds the records when the canvas is freed and plays them back onto any
// canvas, scaled into a rectangle. The preview's text search reads the text
// records and their bounds.
//
// The stream form is an enhanced metafile (EMF) with the records written as
// the matching EMF records; reading takes back the records this form uses
// and skips any others. Placeable Windows metafiles are not read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/graphics/graphic.h"

namespace platform {

class TBitmap;

enum class TMetafileRecordKind : uint8_t {
  SelectFont,     // Font
  SelectPen,      // Pen
  SelectBrush,    // Brush (the background mode then follows it)
  SetBkMode,      // Value
  Polyline,       // Points
  Polygon,        // Points
  Rectangle,      // Rect
  FillRect,       // Rect
  FrameRect,      // Rect
  Ellipse,        // Rect
  RoundRect,      // Rect, Points[0] = corner width and height
  Arc,            // Rect, Points = start and end
  Chord,          // Rect, Points = start and end
  Pie,            // Rect, Points = start and end
  Text,           // Points[0] = position, Value = options, Rect when HasRect, Text, Advances
  Bitmap,         // Rect = destination, Source, Image
  SetPixel,       // Points[0], Value = colour
  IntersectClip,  // Rect
  SelectClip,     // ClipRects when HasRect, none otherwise
  SaveClip,
  RestoreClip,    // Value = depth
};

struct TMetafileRecord {
  TMetafileRecordKind Kind = TMetafileRecordKind::Polyline;
  TRect Rect;
  bool HasRect = false;
  std::vector<TPoint> Points;
  int32_t Value = 0;
  TFontData Font;
  TPenData Pen;
  TBrushData Brush;
  String Text;
  std::vector<int32_t> Advances;
  std::shared_ptr<const TBitmap> Image;
  TRect Source;
  std::vector<TRect> ClipRects;
  // The device area the record draws on (text: its cells, turned with the
  // font); empty for selections and clip changes.
  TRect Bounds;
};

class TMetafile : public TGraphic {
  PLATFORM_CLASS(TMetafile, TGraphic)

 public:
  TMetafile();
  ~TMetafile() override;

  // From a metafile: its records and size; nil clears it.
  void Assign(TPersistent* source) override;

  // No records.
  [[nodiscard]] bool Empty() const override;
  // The size in device pixels at 96 per inch; 0 until set or until a
  // canvas records (then the extent of what it drew).
  [[nodiscard]] int32_t Width() const override { return width_; }
  [[nodiscard]] int32_t Height() const override { return height_; }
  void SetWidth(int32_t value) override;
  void SetHeight(int32_t value) override;
  // The size in hundredths of a millimetre.
  [[nodiscard]] int32_t MMWidth() const;
  [[nodiscard]] int32_t MMHeight() const;
  void SetMMWidth(int32_t value);
  void SetMMHeight(int32_t value);
  [[nodiscard]] bool Enhanced() const { return true; }

  [[nodiscard]] const std::vector<TMetafileRecord>& Records() const { return records_; }
  void Clear();

  // Plays the records onto `canvas`, scaled from (0, 0, Width, Height) to
  // `dest`. The canvas's font, pen, brush, background mode and clip region
  // are as before afterwards; clip records only narrow the clip it had.
  void Play(TCanvas* canvas, const TRect& dest) const;

  // EMF; reading raises EInvalidGraphic "Metafile is not valid" for data
  // that is no enhanced metafile.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

 protected:
  void Draw(TCanvas* canvas, const TRect& rect) override;

 private:
  friend class TMetafileCanvas;
  void SetRecords(std::vector<TMetafileRecord> records);

  std::vector<TMetafileRecord> records_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

class TMetafileCanvas : public TCanvas {
  PLATFORM_CLASS(TMetafileCanvas, TCanvas)

 public:
  // Records into `metafile`, after the records it already holds. The
  // reference device is always the screen at 96 pixels per inch (the
  // argument is accepted for the class library's signature).
  explicit TMetafileCanvas(TMetafile* metafile, int32_t reference_device = 0);
  // Hands the records to the metafile; a metafile without a size takes the
  // extent of the drawing (right and bottom of all bounds).
  ~TMetafileCanvas() override;

  [[nodiscard]] TRect DeviceRect() const override;
  // Everything counts as visible on a recording.
  [[nodiscard]] bool RectVisible(const TRect& rect) const override;

  void SelectClipRgn(const TClipRegion* region) override;
  void IntersectClipRect(const TRect& rect) override;
  int32_t SaveClip() override;
  bool RestoreClip(int32_t depth = -1) override;

 protected:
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

 private:
  // Records the selections that changed since the last drawing record.
  void Sync(bool font);
  TMetafileRecord& Add(TMetafileRecordKind kind, const TRect& bounds);
  [[nodiscard]] TRect PenBounds(const TRect& box) const;

  TMetafile* metafile_;
  std::vector<TMetafileRecord> records_;
  bool font_known_ = false;
  bool pen_known_ = false;
  bool brush_known_ = false;
  TFontData font_;
  TPenData pen_;
  TBrushData brush_;
  int32_t bk_mode_ = OPAQUE;
};

}  // namespace platform
