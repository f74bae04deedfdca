// The device-independent part of TCanvas: state, measuring, clipping and
// the operations that reduce to the back ends' primitives.
#include "platform/graphics/canvas.h"

#include <algorithm>
#include <numeric>

#include "platform/classes/class_describer.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/graphic.h"

namespace platform {

PLATFORM_CLASS_INFO(TCanvas) {
  c.Property<&TCanvas::Brush, &TCanvas::SetBrush>("Brush");
  c.Property<&TCanvas::Font, &TCanvas::SetFont>("Font");
  c.Property<&TCanvas::Pen, &TCanvas::SetPen>("Pen");
}

TRect TClipRegion::BoundingBox() const {
  TRect box;
  for (const TRect& r : Rects) box = UnionRect(box, r);
  return box;
}

TCanvas::TCanvas() : font_(new TFont()), pen_(new TPen()), brush_(new TBrush()) {
  // This handler keeps the text background in step with the brush; replacing it on the brush would
  // break that link.
  brush_->SetOnChange(TNotifyEvent::Bind<&TCanvas::BrushChanged>(this));
}

TCanvas::~TCanvas() {
  delete font_;
  delete pen_;
  delete brush_;
}

// The three setters copy the settings into the canvas's own objects. The caller keeps its object,
// and pointers to the canvas's stay valid.
void TCanvas::SetFont(TFont* value) { font_->Assign(value); }
void TCanvas::SetPen(TPen* value) { pen_->Assign(value); }
void TCanvas::SetBrush(TBrush* value) { brush_->Assign(value); }

// Each brush change overwrites the background mode, so a SetBkMode call has to come after the
// brush is set up. Any style but bsSolid gives TRANSPARENT.
void TCanvas::BrushChanged(TObject*) {
  bk_color_ = brush_->Color();
  bk_mode_ = brush_->Style() == bsSolid ? OPAQUE : TRANSPARENT;
}

void TCanvas::SetBkMode(int32_t mode) {
  if (mode == TRANSPARENT || mode == OPAQUE) bk_mode_ = mode;
}

// Drawing operations call Changing before the back end's primitive and Changed after it. Calls
// that return early because there is nothing to draw raise neither.
void TCanvas::Changing() {
  if (on_changing_) on_changing_(this);
}

void TCanvas::Changed() {
  if (on_change_) on_change_(this);
}

void TCanvas::MoveTo(int32_t x, int32_t y) { pen_pos_ = {x, y}; }

void TCanvas::LineTo(int32_t x, int32_t y) {
  Changing();
  TPoint points[2] = {pen_pos_, {x, y}};
  DoPolyline(points);
  // The pen position moves to the end point, so successive calls draw a connected line.
  pen_pos_ = {x, y};
  Changed();
}

void TCanvas::Polyline(std::span<const TPoint> points) {
  if (points.size() < 2) return;
  Changing();
  DoPolyline(points);
  Changed();
}

void TCanvas::Polygon(std::span<const TPoint> points) {
  if (points.size() < 2) return;
  Changing();
  DoPolygon(points);
  Changed();
}

namespace {

// Lets callers give any two opposite corners: (10, 20) and (0, 5) become left 0, top 5, right 10,
// bottom 20.
TRect Normalized(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

}  // namespace

void TCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Changing();
  DoRectangle(Normalized(x1, y1, x2, y2));
  Changed();
}

void TCanvas::FillRect(const TRect& rect) {
  if (rect.IsEmpty()) return;
  Changing();
  DoFillRect(rect);
  Changed();
}

void TCanvas::FrameRect(const TRect& rect) {
  if (rect.IsEmpty()) return;
  Changing();
  DoFrameRect(rect);
  Changed();
}

void TCanvas::Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Changing();
  DoEllipse(Normalized(x1, y1, x2, y2));
  Changed();
}

void TCanvas::RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  Changing();
  DoRoundRect(Normalized(x1, y1, x2, y2), std::abs(x3), std::abs(y3));
  Changed();
}

void TCanvas::Arc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4) {
  Changing();
  // Arc, Chord and Pie differ only in the kind passed on. The box is normalized, but the two
  // points that follow keep their order.
  DoArc(TArcKind::Arc, Normalized(x1, y1, x2, y2), {x3, y3}, {x4, y4});
  Changed();
}

void TCanvas::Chord(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4) {
  Changing();
  DoArc(TArcKind::Chord, Normalized(x1, y1, x2, y2), {x3, y3}, {x4, y4});
  Changed();
}

void TCanvas::Pie(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4, int32_t y4) {
  Changing();
  DoArc(TArcKind::Pie, Normalized(x1, y1, x2, y2), {x3, y3}, {x4, y4});
  Changed();
}

TColor TCanvas::Pixels(int32_t x, int32_t y) { return DoGetPixel(x, y); }

void TCanvas::SetPixels(int32_t x, int32_t y, TColor color) {
  Changing();
  DoSetPixel(x, y, color);
  Changed();
}

void TCanvas::GetCharAdvances(std::u16string_view text, std::vector<int32_t>& advances) {
  const TFontFace& face = FontFaceOf(font_->Data());
  face.CharAdvances(text, face.PixelsPerEm(font_->Height()), advances);
}

TTextMetric TCanvas::GetTextMetrics() {
  const TFontFace& face = FontFaceOf(font_->Data());
  TTextMetric tm = face.TextMetrics(face.PixelsPerEm(font_->Height()));
  TFontStyles style = font_->Style();
  tm.tmItalic = style.Contains(fsItalic);
  tm.tmUnderlined = style.Contains(fsUnderline);
  tm.tmStruckOut = style.Contains(fsStrikeOut);
  tm.tmCharSet = font_->Charset();
  return tm;
}

TSize TCanvas::GetTextExtentExPoint(std::u16string_view text, std::vector<int32_t>& extents) {
  extents.clear();
  GetCharAdvances(text, extents);
  // Turns advances into running totals: 5, 7, 6 become 5, 12, 18, and the last one is the text's
  // width.
  std::partial_sum(extents.begin(), extents.end(), extents.begin());
  return {extents.empty() ? 0 : extents.back(), GetTextMetrics().tmHeight};
}

TSize TCanvas::TextExtent(std::u16string_view text) {
  std::vector<int32_t> advances;
  GetCharAdvances(text, advances);
  return {std::accumulate(advances.begin(), advances.end(), 0), GetTextMetrics().tmHeight};
}

int32_t TCanvas::TextWidth(std::u16string_view text) { return TextExtent(text).cx; }
int32_t TCanvas::TextHeight(std::u16string_view text) { return TextExtent(text).cy; }

void TCanvas::TextOut(int32_t x, int32_t y, std::u16string_view text) {
  Changing();
  std::vector<int32_t> advances;
  GetCharAdvances(text, advances);
  if (!text.empty()) DoText(x, y, 0, nullptr, text, advances);
  // The pen moves to the end of the text, even for empty text, where it lands on x, y. ExtTextOut
  // leaves the pen alone.
  pen_pos_ = {x + std::accumulate(advances.begin(), advances.end(), 0), y};
  Changed();
}

void TCanvas::TextRect(const TRect& rect, int32_t x, int32_t y, std::u16string_view text) {
  int32_t options = ETO_CLIPPED;
  // A bsClear brush leaves what lies beneath the text; with any other style the rectangle is
  // filled as well.
  if (brush_->Style() != bsClear) options |= ETO_OPAQUE;
  ExtTextOut(x, y, options, &rect, text);
}

void TCanvas::ExtTextOut(int32_t x, int32_t y, int32_t options, const TRect* rect, std::u16string_view text,
                         std::span<const int32_t> dx) {
  Changing();
  std::vector<int32_t> advances;
  if (dx.size() >= text.size()) {
    advances.assign(dx.begin(), dx.begin() + static_cast<std::ptrdiff_t>(text.size()));
  } else {
    GetCharAdvances(text, advances);
    // A dx shorter than the text replaces only the first advances: 10, 10 over measured 6, 7, 8, 9
    // gives 10, 10, 8, 9. This needs at least as many measured entries as dx holds.
    std::copy(dx.begin(), dx.end(), advances.begin());
  }
  // Without a rectangle there is nothing to clip to or fill, so both flags are dropped before the
  // back end sees them.
  if (rect == nullptr) options &= ~(ETO_CLIPPED | ETO_OPAQUE);
  // Empty text still goes through when the opaque flag is set, because the rectangle has to be
  // filled.
  if (!text.empty() || (options & ETO_OPAQUE) != 0) DoText(x, y, options, rect, text, advances);
  Changed();
}

void TCanvas::Draw(int32_t x, int32_t y, TGraphic* graphic) {
  if (graphic == nullptr || graphic->Empty()) return;
  StretchDraw(Bounds(x, y, graphic->Width(), graphic->Height()), graphic);
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic* graphic) {
  if (graphic == nullptr || graphic->Empty()) return;
  Changing();
  // For a TBitmap this comes back through DrawBitmap, which raises its own pair of notices inside
  // this one.
  graphic->Draw(this, rect);
  Changed();
}

void TCanvas::DrawBitmap(const TRect& dest, const TBitmap& bitmap, const TRect& source) {
  if (dest.Width() == 0 || dest.Height() == 0 || source.IsEmpty() || bitmap.Empty()) return;
  Changing();
  DoDrawBitmap(dest, bitmap, source);
  Changed();
}

// The default for canvases whose pixels cannot be read back; CopyRect turns the false into an
// exception.
bool TCanvas::DoGrabPixels(const TRect&, TBitmap&) { return false; }

void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& source_rect) {
  if (source == nullptr || source_rect.IsEmpty()) return;
  // Going through a separate bitmap means the source is fully read before drawing starts, so a
  // canvas can copy onto itself even where the areas overlap.
  TBitmap pixels;
  if (!source->DoGrabPixels(source_rect, pixels)) {
    throw EInvalidGraphicOperation("Cannot copy pixels from a canvas without pixels");
  }
  DrawBitmap(dest, pixels, Rect(0, 0, pixels.Width(), pixels.Height()));
}

TRect TCanvas::ClipRect() const {
  TRect device = DeviceRect();
  if (!has_clip_) return device;
  TRect box;
  // Several rectangles are reduced to one box, which may cover gaps that are clipped away;
  // RectVisible tests the rectangles themselves.
  for (const TRect& r : clip_rects_) box = UnionRect(box, IntersectRect(r, device));
  return box;
}

bool TCanvas::GetClipRgn(TClipRegion& region) const {
  if (!has_clip_) return false;
  region.Rects = clip_rects_;
  return true;
}

void TCanvas::SelectClipRgn(const TClipRegion* region) {
  // A null region removes the clip, whereas a region without rectangles keeps has_clip_ set with
  // an empty list, so that nothing is visible. Code here must test has_clip_, not whether the list
  // is empty.
  has_clip_ = region != nullptr;
  clip_rects_.clear();
  if (region != nullptr) {
    for (const TRect& r : region->Rects) {
      if (!r.IsEmpty()) clip_rects_.push_back(r);
    }
  }
}

void TCanvas::IntersectClipRect(const TRect& rect) {
  if (!has_clip_) {
    has_clip_ = true;
    clip_rects_.clear();
    if (!rect.IsEmpty()) clip_rects_.push_back(rect);
    return;
  }
  // Each rectangle is cut separately: 0 to 10 and 20 to 30 across, narrowed to 5 to 25, leave 5 to
  // 10 and 20 to 25. If none survives, everything is clipped.
  std::vector<TRect> narrowed;
  for (const TRect& r : clip_rects_) {
    TRect part = IntersectRect(r, rect);
    if (!part.IsEmpty()) narrowed.push_back(part);
  }
  clip_rects_ = std::move(narrowed);
}

int32_t TCanvas::SaveClip() {
  clip_stack_.push_back({has_clip_, clip_rects_});
  // The depth counts from 1 and is what RestoreClip expects back.
  return static_cast<int32_t>(clip_stack_.size());
}

bool TCanvas::RestoreClip(int32_t depth) {
  // -1 stands for the latest save. An earlier depth also drops the saves made after it: with three
  // saved, restoring 1 empties the stack.
  if (depth == -1) depth = static_cast<int32_t>(clip_stack_.size());
  if (depth < 1 || depth > static_cast<int32_t>(clip_stack_.size())) return false;
  // Moved out first, because the resize destroys this entry along with the later ones.
  SavedClip saved = std::move(clip_stack_[static_cast<size_t>(depth - 1)]);
  clip_stack_.resize(static_cast<size_t>(depth - 1));
  has_clip_ = saved.has_clip;
  clip_rects_ = std::move(saved.rects);
  return true;
}

bool TCanvas::RectVisible(const TRect& rect) const {
  TRect visible = IntersectRect(rect, DeviceRect());
  if (visible.IsEmpty()) return false;
  if (!has_clip_) return true;
  return std::any_of(clip_rects_.begin(), clip_rects_.end(),
                     [&](const TRect& r) { return !IntersectRect(r, visible).IsEmpty(); });
}

void TCanvas::Lock() {
  lock_.lock();
  ++lock_count_;
}

void TCanvas::Unlock() {
  // The count changes only while the lock is held, so it has to drop before the release.
  --lock_count_;
  lock_.unlock();
}

bool TCanvas::TryLock() {
  if (!lock_.try_lock()) return false;
  ++lock_count_;
  return true;
}

}  // namespace platform
