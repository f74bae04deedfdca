// TMetafile's records and playback, and TMetafileCanvas, which records.
// The EMF stream form is in metafile_emf.cpp.
#include "platform/graphics/metafile.h"

#include <cmath>
#include <numeric>

#include "platform/classes/class_describer.h"
#include "platform/graphics/bitmap.h"

namespace platform {

// Records drawing calls as a list and plays them back, scaled, on another canvas. TMetafileCanvas
// starts from a copy of the metafile's records; its shape, text and bitmap methods first call
// Sync, which records pen, brush and font changes, and then append their own record. The
// destructor hands the list back, so the metafile must outlive the canvas and shows new drawing
// only after the canvas is gone. Play runs the records in order, since each shape depends on the
// selections before it, and then restores the target canvas.
PLATFORM_CLASS_INFO(TMetafile) {}
PLATFORM_CLASS_INFO(TMetafileCanvas) {}

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() = default;

void TMetafile::Assign(TPersistent* source) {
  if (source == nullptr) {
    Clear();
    return;
  }
  if (auto* metafile = dynamic_cast<TMetafile*>(source)) {
    if (metafile == this) return;
    // Copied records share their bitmaps through the shared pointer in each record.
    records_ = metafile->records_;
    width_ = metafile->width_;
    height_ = metafile->height_;
    Changed();
    return;
  }
  inherited::Assign(source);
}

bool TMetafile::Empty() const { return records_.empty(); }

void TMetafile::SetWidth(int32_t value) {
  if (value == width_ || value < 0) return;
  width_ = value;
  Changed();
}

void TMetafile::SetHeight(int32_t value) {
  if (value == height_ || value < 0) return;
  height_ = value;
  Changed();
}

// Hundredths of a millimetre at 96 pixels per inch: 100 pixels give 2645.83, rounded to 2646, and
// SetMMWidth turns 2646 back into 100.
int32_t TMetafile::MMWidth() const { return static_cast<int32_t>(std::lround(width_ * 2540.0 / 96)); }
int32_t TMetafile::MMHeight() const { return static_cast<int32_t>(std::lround(height_ * 2540.0 / 96)); }
void TMetafile::SetMMWidth(int32_t value) { SetWidth(static_cast<int32_t>(std::lround(value * 96.0 / 2540))); }
void TMetafile::SetMMHeight(int32_t value) { SetHeight(static_cast<int32_t>(std::lround(value * 96.0 / 2540))); }

void TMetafile::Clear() {
  records_.clear();
  width_ = 0;
  height_ = 0;
  Changed();
}

// Leaves the size alone; a caller that needs another one sets it separately.
void TMetafile::SetRecords(std::vector<TMetafileRecord> records) {
  records_ = std::move(records);
  Changed();
}

void TMetafile::Draw(TCanvas* canvas, const TRect& rect) { Play(canvas, rect); }

namespace {

// Maps recorded coordinates into the playback rectangle.
struct Mapper {
  double sx = 1;
  double sy = 1;
  int32_t ox = 0;
  int32_t oy = 0;

  // Scales first, then shifts. A metafile 200 wide played into a rectangle 100 wide at Left 10 has
  // sx 0.5, so x = 31 gives 15.5, rounded to 16, and lands at 26.
  [[nodiscard]] int32_t X(int32_t x) const { return ox + static_cast<int32_t>(std::lround(x * sx)); }
  [[nodiscard]] int32_t Y(int32_t y) const { return oy + static_cast<int32_t>(std::lround(y * sy)); }
  [[nodiscard]] TPoint P(TPoint p) const { return {X(p.X), Y(p.Y)}; }
  // Edges are mapped one by one rather than as a position and a size, so rectangles that share an
  // edge still share it after rounding.
  [[nodiscard]] TRect R(const TRect& r) const { return {X(r.Left), Y(r.Top), X(r.Right), Y(r.Bottom)}; }
  [[nodiscard]] std::vector<TPoint> Points(const std::vector<TPoint>& points) const {
    std::vector<TPoint> out;
    out.reserve(points.size());
    for (const TPoint& p : points) out.push_back(P(p));
    return out;
  }
  // Scales a length, keeping a non-zero length non-zero.
  [[nodiscard]] static int32_t Length(int32_t v, double s) {
    auto r = static_cast<int32_t>(std::lround(v * s));
    // A height of -12 at scale 0.02 rounds to 0 and becomes -1, keeping its sign.
    if (r == 0 && v != 0) r = v < 0 ? -1 : 1;
    return r;
  }
};

// The part of the base clip region (or all of `rects` without one) that
// also lies in `rects`.
TClipRegion Narrowed(bool has_base, const TClipRegion& base, const std::vector<TRect>& rects) {
  // Without a base there is nothing to narrow. With one, each pair is intersected: base (0, 0, 50,
  // 50) and (40, 40, 80, 80) leave (40, 40, 50, 50). If nothing overlaps, the region has no
  // rectangles.
  if (!has_base) return TClipRegion{rects};
  TClipRegion out;
  for (const TRect& b : base.Rects) {
    for (const TRect& r : rects) {
      TRect part = IntersectRect(b, r);
      if (!part.IsEmpty()) out.Rects.push_back(part);
    }
  }
  return out;
}

}  // namespace

void TMetafile::Play(TCanvas* canvas, const TRect& dest) const {
  if (canvas == nullptr || records_.empty()) return;
  Mapper map;
  // A metafile without a width or height is played at its recorded scale in that direction.
  map.sx = width_ > 0 ? static_cast<double>(dest.Width()) / width_ : 1.0;
  map.sy = height_ > 0 ? static_cast<double>(dest.Height()) / height_ : 1.0;
  map.ox = dest.Left;
  map.oy = dest.Top;

  const TFontData saved_font = canvas->Font()->Data();
  const TPenData saved_pen = canvas->Pen()->Data();
  const TBrushData saved_brush = canvas->Brush()->Data();
  const int32_t saved_bk_mode = canvas->BkMode();
  TClipRegion base;
  // The caller's clip is read before any record runs, because SelectClip records replace the clip
  // and must be held inside this one.
  const bool has_base = canvas->GetClipRgn(base);
  // Clip levels saved by records are counted from this depth, so they can be told from the
  // caller's own.
  const int32_t base_depth = canvas->SaveClip();
  int32_t depth = 0;

  for (const TMetafileRecord& r : records_) {
    switch (r.Kind) {
      case TMetafileRecordKind::SelectFont: {
        TFontData font = r.Font;
        font.Height = Mapper::Length(font.Height, map.sy);
        canvas->Font()->SetData(font);
        break;
      }
      case TMetafileRecordKind::SelectPen: {
        TPenData pen = r.Pen;
        // Widths 0 and 1 are not scaled, so thin lines stay thin at any size. The lower bound of 1
        // covers a negative scale.
        if (pen.Width > 1) pen.Width = std::max(1, Mapper::Length(pen.Width, map.sx));
        canvas->Pen()->SetData(pen);
        break;
      }
      case TMetafileRecordKind::SelectBrush: canvas->Brush()->SetData(r.Brush); break;
      case TMetafileRecordKind::SetBkMode: canvas->SetBkMode(r.Value); break;
      case TMetafileRecordKind::Polyline: canvas->Polyline(map.Points(r.Points)); break;
      case TMetafileRecordKind::Polygon: canvas->Polygon(map.Points(r.Points)); break;
      case TMetafileRecordKind::Rectangle: canvas->Rectangle(map.R(r.Rect)); break;
      case TMetafileRecordKind::FillRect: canvas->FillRect(map.R(r.Rect)); break;
      case TMetafileRecordKind::FrameRect: canvas->FrameRect(map.R(r.Rect)); break;
      case TMetafileRecordKind::Ellipse: canvas->Ellipse(map.R(r.Rect)); break;
      case TMetafileRecordKind::RoundRect: {
        TRect box = map.R(r.Rect);
        // The point holds the corner's width and height, so it is scaled as lengths, without the
        // offset that a position gets.
        TPoint corner = r.Points.empty() ? TPoint{} : r.Points[0];
        canvas->RoundRect(box.Left, box.Top, box.Right, box.Bottom, Mapper::Length(corner.X, map.sx),
                          Mapper::Length(corner.Y, map.sy));
        break;
      }
      case TMetafileRecordKind::Arc:
      case TMetafileRecordKind::Chord:
      case TMetafileRecordKind::Pie: {
        // A record with fewer than two points has no start and end, and is skipped.
        if (r.Points.size() < 2) break;
        TRect box = map.R(r.Rect);
        TPoint a = map.P(r.Points[0]);
        TPoint b = map.P(r.Points[1]);
        if (r.Kind == TMetafileRecordKind::Arc) canvas->Arc(box.Left, box.Top, box.Right, box.Bottom, a.X, a.Y, b.X, b.Y);
        if (r.Kind == TMetafileRecordKind::Chord) canvas->Chord(box.Left, box.Top, box.Right, box.Bottom, a.X, a.Y, b.X, b.Y);
        if (r.Kind == TMetafileRecordKind::Pie) canvas->Pie(box.Left, box.Top, box.Right, box.Bottom, a.X, a.Y, b.X, b.Y);
        break;
      }
      case TMetafileRecordKind::Text: {
        if (r.Points.empty()) break;
        TPoint at = map.P(r.Points[0]);
        std::vector<int32_t> dx(r.Advances.size());
        int64_t sum = 0;
        int32_t last = 0;
        for (size_t i = 0; i < dx.size(); ++i) {
          // Rounds the running position, not each advance, so errors do not add up. Advances 5, 5,
          // 5 at scale 0.5 reach 3, 5 and 8, giving 3, 2, 3; rounding each alone would make the
          // text 9 wide instead of 8.
          sum += r.Advances[i];
          auto pos = static_cast<int32_t>(std::lround(static_cast<double>(sum) * map.sx));
          dx[i] = pos - last;
          last = pos;
        }
        TRect rect = map.R(r.Rect);
        canvas->ExtTextOut(at.X, at.Y, r.Value, r.HasRect ? &rect : nullptr, r.Text, dx);
        break;
      }
      case TMetafileRecordKind::Bitmap:
        // The source rectangle counts pixels of the stored bitmap, so it is not mapped.
        if (r.Image) canvas->DrawBitmap(map.R(r.Rect), *r.Image, r.Source);
        break;
      case TMetafileRecordKind::SetPixel:
        if (!r.Points.empty()) canvas->SetPixels(map.X(r.Points[0].X), map.Y(r.Points[0].Y), r.Value);
        break;
      case TMetafileRecordKind::IntersectClip: canvas->IntersectClipRect(map.R(r.Rect)); break;
      case TMetafileRecordKind::SelectClip:
        if (r.HasRect) {
          std::vector<TRect> rects;
          for (const TRect& c : r.ClipRects) rects.push_back(map.R(c));
          // Selecting replaces the clip, so the region is cut to the caller's clip first;
          // IntersectClip can only shrink the clip and needs no such step.
          TClipRegion region = Narrowed(has_base, base, rects);
          canvas->SelectClipRgn(&region);
        } else {
          // Selecting no region goes back to the caller's clip, not to an unclipped canvas.
          canvas->SelectClipRgn(has_base ? &base : nullptr);
        }
        break;
      case TMetafileRecordKind::SaveClip:
        canvas->SaveClip();
        ++depth;
        break;
      case TMetafileRecordKind::RestoreClip: {
        // -1 means the latest save. With base_depth 3 and two recorded saves, restoring level 1
        // calls RestoreClip(4) and leaves depth 0. Levels outside 1..depth are ignored, so a
        // record cannot undo the caller's saves.
        int32_t k = r.Value == -1 ? depth : r.Value;
        if (k >= 1 && k <= depth) {
          canvas->RestoreClip(base_depth + k);
          depth = k - 1;
        }
        break;
      }
    }
  }

  // Also drops saves that the records left open.
  canvas->RestoreClip(base_depth);
  canvas->Font()->SetData(saved_font);
  canvas->Pen()->SetData(saved_pen);
  canvas->Brush()->SetData(saved_brush);
  // Comes after the brush, since Sync takes a brush change to set the background mode too.
  canvas->SetBkMode(saved_bk_mode);
}

TMetafileCanvas::TMetafileCanvas(TMetafile* metafile, int32_t) : metafile_(metafile) {
  // Starting from the existing records makes new drawing add to the picture. A null metafile is
  // allowed, and its recording is dropped at the end.
  if (metafile_ != nullptr) records_ = metafile_->Records();
}

TMetafileCanvas::~TMetafileCanvas() {
  if (metafile_ == nullptr) return;
  if (metafile_->Width() == 0 || metafile_->Height() == 0) {
    TRect extent;
    for (const TMetafileRecord& r : records_) extent = UnionRect(extent, r.Bounds);
    // Right and Bottom are used rather than the extent's own size, so space before the drawing is
    // kept. One rectangle (10, 10, 50, 40) with a pen of width 1 has bounds ending at 51 and 41,
    // which become the size. The fields are written directly, so the only change notice comes from
    // SetRecords, when size and records agree.
    if (metafile_->Width() == 0) metafile_->width_ = std::max(0, extent.Right);
    if (metafile_->Height() == 0) metafile_->height_ = std::max(0, extent.Bottom);
  }
  metafile_->SetRecords(std::move(records_));
}

TRect TMetafileCanvas::DeviceRect() const {
  // Both sizes must be set; otherwise a large fixed area stands in until the destructor measures
  // the drawing.
  if (metafile_ != nullptr && metafile_->Width() > 0 && metafile_->Height() > 0) {
    return Rect(0, 0, metafile_->Width(), metafile_->Height());
  }
  return Rect(0, 0, 32767, 32767);
}

// Nothing counts as hidden while recording, so callers that test visibility before drawing record
// everything.
bool TMetafileCanvas::RectVisible(const TRect&) const { return true; }

// The reference is valid only until the next Add, which may move the vector's elements. This is
// why the drawing methods call Sync before adding their own record.
TMetafileRecord& TMetafileCanvas::Add(TMetafileRecordKind kind, const TRect& bounds) {
  TMetafileRecord& r = records_.emplace_back();
  r.Kind = kind;
  r.Bounds = bounds;
  return r;
}

// Compares the canvas with the state last recorded and appends only the differences, so a run of
// shapes with one pen holds one SelectPen record. Fonts are checked for text only, and a font
// change before other shapes waits until then.
void TMetafileCanvas::Sync(bool font) {
  if (!pen_known_ || pen_ != Pen()->Data()) {
    pen_ = Pen()->Data();
    pen_known_ = true;
    Add(TMetafileRecordKind::SelectPen, {}).Pen = pen_;
  }
  if (!brush_known_ || brush_ != Brush()->Data()) {
    brush_ = Brush()->Data();
    brush_known_ = true;
    Add(TMetafileRecordKind::SelectBrush, {}).Brush = brush_;
    // The mode expected to follow from the brush. The last test adds a SetBkMode record only when
    // the canvas differs from it, so it must come after the brush.
    bk_mode_ = brush_.Style == bsSolid ? OPAQUE : TRANSPARENT;
  }
  if (font && (!font_known_ || font_ != Font()->Data())) {
    font_ = Font()->Data();
    font_known_ = true;
    Add(TMetafileRecordKind::SelectFont, {}).Font = font_;
  }
  if (BkMode() != bk_mode_) {
    bk_mode_ = BkMode();
    Add(TMetafileRecordKind::SetBkMode, {}).Value = bk_mode_;
  }
}

TRect TMetafileCanvas::PenBounds(const TRect& box) const {
  // Half the pen lies outside the outline, plus one pixel for rounding and the exclusive right and
  // bottom edges: width 5 grows each side by 3.
  int32_t grow = Pen()->Width() / 2 + 1;
  return {box.Left - grow, box.Top - grow, box.Right + grow, box.Bottom + grow};
}

namespace {

TRect PointsBox(std::span<const TPoint> points) {
  if (points.empty()) return {};
  TRect box{points[0].X, points[0].Y, points[0].X, points[0].Y};
  for (const TPoint& p : points) {
    box.Left = std::min(box.Left, p.X);
    box.Top = std::min(box.Top, p.Y);
    box.Right = std::max(box.Right, p.X);
    box.Bottom = std::max(box.Bottom, p.Y);
  }
  return box;
}

}  // namespace

void TMetafileCanvas::DoPolyline(std::span<const TPoint> points) {
  Sync(false);
  Add(TMetafileRecordKind::Polyline, PenBounds(PointsBox(points))).Points.assign(points.begin(), points.end());
}

void TMetafileCanvas::DoPolygon(std::span<const TPoint> points) {
  Sync(false);
  Add(TMetafileRecordKind::Polygon, PenBounds(PointsBox(points))).Points.assign(points.begin(), points.end());
}

void TMetafileCanvas::DoRectangle(const TRect& rect) {
  Sync(false);
  Add(TMetafileRecordKind::Rectangle, PenBounds(rect)).Rect = rect;
}

void TMetafileCanvas::DoFillRect(const TRect& rect) {
  Sync(false);
  // Filling uses no pen, so the bounds are the rectangle itself.
  Add(TMetafileRecordKind::FillRect, rect).Rect = rect;
}

void TMetafileCanvas::DoFrameRect(const TRect& rect) {
  Sync(false);
  Add(TMetafileRecordKind::FrameRect, rect).Rect = rect;
}

void TMetafileCanvas::DoEllipse(const TRect& rect) {
  Sync(false);
  Add(TMetafileRecordKind::Ellipse, PenBounds(rect)).Rect = rect;
}

void TMetafileCanvas::DoRoundRect(const TRect& rect, int32_t width, int32_t height) {
  Sync(false);
  TMetafileRecord& r = Add(TMetafileRecordKind::RoundRect, PenBounds(rect));
  r.Rect = rect;
  r.Points = {{width, height}};
}

void TMetafileCanvas::DoArc(TArcKind kind, const TRect& rect, TPoint start, TPoint end) {
  Sync(false);
  TMetafileRecordKind k = kind == TArcKind::Arc     ? TMetafileRecordKind::Arc
                          : kind == TArcKind::Chord ? TMetafileRecordKind::Chord
                                                    : TMetafileRecordKind::Pie;
  // The bounds are those of the whole ellipse, even when the arc covers a small part of it.
  TMetafileRecord& r = Add(k, PenBounds(rect));
  r.Rect = rect;
  r.Points = {start, end};
}

void TMetafileCanvas::DoText(int32_t x, int32_t y, int32_t options, const TRect* rect, std::u16string_view text,
                             std::span<const int32_t> dx) {
  Sync(true);
  // The text cells, turned with the font about (x, y).
  int32_t height = GetTextMetrics().tmHeight;
  // Summed in 64 bits, so long runs of advances cannot overflow.
  double width = static_cast<double>(std::accumulate(dx.begin(), dx.end(), int64_t{0}));
  // The orientation is in tenths of a degree, counter-clockwise. At 900, text at (100, 100) that
  // is 40 wide and 16 high runs upwards, and its box is (100, 60, 116, 100).
  double angle = Font()->Orientation() / 10.0 * M_PI / 180.0;
  double c = std::cos(angle);
  double s = std::sin(angle);
  double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  for (auto [cx, cy] : {std::pair{0.0, 0.0}, {width, 0.0}, {0.0, double(height)}, {width, double(height)}}) {
    double px = x + cx * c + cy * s;
    double py = y - cx * s + cy * c;
    left = std::min(left, px);
    top = std::min(top, py);
    right = std::max(right, px);
    bottom = std::max(bottom, py);
  }
  TRect bounds{static_cast<int32_t>(std::floor(left)), static_cast<int32_t>(std::floor(top)),
               static_cast<int32_t>(std::ceil(right)), static_cast<int32_t>(std::ceil(bottom))};
  // Clipping comes first, because an opaque rectangle is painted in full even where no text
  // reaches; with both options the bounds are exactly the rectangle.
  if (rect != nullptr && (options & ETO_CLIPPED) != 0) bounds = IntersectRect(bounds, *rect);
  if (rect != nullptr && (options & ETO_OPAQUE) != 0) bounds = UnionRect(bounds, *rect);
  TMetafileRecord& r = Add(TMetafileRecordKind::Text, bounds);
  r.Points = {{x, y}};
  r.Value = options;
  r.HasRect = rect != nullptr;
  if (rect != nullptr) r.Rect = *rect;
  r.Text = String(text);
  // Stored advances keep the recorded spacing on a canvas whose font measures differently.
  r.Advances.assign(dx.begin(), dx.end());
}

void TMetafileCanvas::DoDrawBitmap(const TRect& dest, const TBitmap& bitmap, const TRect& source) {
  Sync(false);
  // A copy is taken so that the caller may change or free its bitmap before the metafile is
  // played.
  auto copy = std::make_shared<TBitmap>();
  copy->Assign(const_cast<TBitmap*>(&bitmap));
  TMetafileRecord& r = Add(TMetafileRecordKind::Bitmap, dest);
  r.Rect = dest;
  r.Source = source;
  r.Image = std::move(copy);
}

// A recording has no pixels to read, so the answer is -1 for any position.
TColor TMetafileCanvas::DoGetPixel(int32_t, int32_t) { return -1; }

void TMetafileCanvas::DoSetPixel(int32_t x, int32_t y, TColor color) {
  // Needs no Sync, since the record carries its own colour and uses neither pen nor brush.
  TMetafileRecord& r = Add(TMetafileRecordKind::SetPixel, Rect(x, y, x + 1, y + 1));
  r.Points = {{x, y}};
  r.Value = color;
}

void TMetafileCanvas::SelectClipRgn(const TClipRegion* region) {
  TCanvas::SelectClipRgn(region);
  TMetafileRecord& r = Add(TMetafileRecordKind::SelectClip, {});
  r.HasRect = region != nullptr;
  // Read back after the base class has applied the region, so the record holds what the canvas
  // itself now uses.
  if (region != nullptr) r.ClipRects = ClipRects();
}

void TMetafileCanvas::IntersectClipRect(const TRect& rect) {
  TCanvas::IntersectClipRect(rect);
  Add(TMetafileRecordKind::IntersectClip, {}).Rect = rect;
}

int32_t TMetafileCanvas::SaveClip() {
  int32_t depth = TCanvas::SaveClip();
  Add(TMetafileRecordKind::SaveClip, {});
  return depth;
}

bool TMetafileCanvas::RestoreClip(int32_t depth) {
  // Only a successful restore is recorded, so the saves and restores in the list stay in step with
  // the canvas.
  if (!TCanvas::RestoreClip(depth)) return false;
  Add(TMetafileRecordKind::RestoreClip, {}).Value = depth;
  return true;
}

}  // namespace platform
