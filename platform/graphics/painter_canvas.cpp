// The canvas primitives over QPainter. Lines and shapes are drawn without
// anti-aliasing, like the class library's device drawing (one-pixel lines
// without their last pixel, fills that end before the right and bottom
// edge); text is drawn from the glyph outlines of the measured face,
// anti-aliased, placed by the advances it was measured with.
#include "platform/graphics/painter_canvas.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QRawFont>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>
#include <cmath>
#include <mutex>
#include <span>
#include <numeric>
#include <unordered_map>

#include "platform/classes/class_describer.h"
#include "platform/graphics/bitmap_internal.h"
#include "platform/graphics/font_engine_internal.h"

namespace platform {

PLATFORM_CLASS_INFO(TPainterCanvas) {}

namespace {

QColor ToQColor(TColor color) {
  int32_t rgb = ColorToRGB(color);
  return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// The raster operation of a pen mode; false for pmNop (nothing drawn).
bool CompositionOf(TPenMode mode, QPainter::CompositionMode& out) {
  switch (mode) {
    case pmBlack: out = QPainter::RasterOp_ClearDestination; break;
    case pmWhite: out = QPainter::RasterOp_SetDestination; break;
    case pmNop: return false;
    case pmNot: out = QPainter::RasterOp_NotDestination; break;
    case pmCopy: out = QPainter::CompositionMode_SourceOver; break;
    case pmNotCopy: out = QPainter::RasterOp_NotSource; break;
    case pmMergePenNot: out = QPainter::RasterOp_SourceOrNotDestination; break;
    case pmMaskPenNot: out = QPainter::RasterOp_SourceAndNotDestination; break;
    case pmMergeNotPen: out = QPainter::RasterOp_NotSourceOrDestination; break;
    case pmMaskNotPen: out = QPainter::RasterOp_NotSourceAndDestination; break;
    case pmMerge: out = QPainter::RasterOp_SourceOrDestination; break;
    case pmNotMerge: out = QPainter::RasterOp_NotSourceAndNotDestination; break;
    case pmMask: out = QPainter::RasterOp_SourceAndDestination; break;
    case pmNotMask: out = QPainter::RasterOp_NotSourceOrNotDestination; break;
    case pmXor: out = QPainter::RasterOp_SourceXorDestination; break;
    case pmNotXor: out = QPainter::RasterOp_NotSourceXorDestination; break;
  }
  return true;
}

bool IsCosmetic(const TPenData& pen) { return pen.Width <= 1; }

// Dash lengths in pixels for the styles of one-pixel pens.
QList<qreal> DevicePattern(TPenStyle style) {
  switch (style) {
    case psDash: return {18, 6};
    case psDot: return {3, 3};
    case psDashDot: return {9, 6, 3, 6};
    case psDashDotDot: return {9, 3, 3, 3, 3, 3};
    case psAlternate: return {1, 1};
    default: return {};
  }
}

// The pixels of a one-pixel polyline as the device draws them: each
// segment from its start up to, not including, its end (closed: back to the
// first point), with the dash pattern running on along the whole line.
// `on` gets the pen's pixels, `off` those of the gaps. Only the pixels inside
// `reach` are given; the walk jumps to them, so the cost is bounded by what
// the device shows however long the segment is.
void CosmeticPixels(std::span<const TPoint> points, bool closed, const QList<qreal>& pattern, const QRect& reach,
                    QPolygon& on, QPolygon& off) {
  qreal period = 0;
  for (qreal v : pattern) period += v;
  int64_t step = 0;
  auto put = [&](int64_t x, int64_t y, int64_t at_step) {
    bool draw = true;
    if (period > 0) {
      qreal at = std::fmod(static_cast<qreal>(at_step), period);
      for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (at < pattern[i]) {
          draw = i % 2 == 0;
          break;
        }
        at -= pattern[i];
      }
    }
    (draw ? on : off) << QPoint(static_cast<int>(x), static_cast<int>(y));
  };
  const size_t n = points.size();
  const size_t segments = closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const TPoint a = points[i];
    const TPoint b = points[(i + 1) % n];
    const int64_t dx = std::abs(int64_t{b.X} - a.X);
    const int64_t dy = std::abs(int64_t{b.Y} - a.Y);
    const bool x_major = dx >= dy;
    // Pixel k of the walk steps the major axis k times and the minor one
    // floor((2 * minor * k + major) / (2 * major)) times: the error-term
    // walk's choices, ties included, in closed form.
    const int64_t major = x_major ? dx : dy;
    const int64_t minor = x_major ? dy : dx;
    const int64_t major_from = x_major ? a.X : a.Y;
    const int64_t minor_from = x_major ? a.Y : a.X;
    const int64_t major_sign = (x_major ? a.X < b.X : a.Y < b.Y) ? 1 : -1;
    const int64_t minor_sign = (x_major ? a.Y < b.Y : a.X < b.X) ? 1 : -1;
    const int64_t major_lo = x_major ? reach.left() : reach.top();
    const int64_t major_hi = x_major ? reach.right() : reach.bottom();
    const int64_t minor_lo = x_major ? reach.top() : reach.left();
    const int64_t minor_hi = x_major ? reach.bottom() : reach.right();
    int64_t first = major_sign > 0 ? major_lo - major_from : major_from - major_hi;
    int64_t last = major_sign > 0 ? major_hi - major_from : major_from - major_lo;
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, major - 1);
    for (int64_t k = first; k <= last; ++k) {
      const auto minor_steps =
          static_cast<int64_t>((__int128{2} * minor * k + major) / (__int128{2} * major));
      const int64_t m = minor_from + minor_sign * minor_steps;
      if (m < minor_lo || m > minor_hi) continue;
      const int64_t along = major_from + major_sign * k;
      if (x_major) put(along, m, step + k);
      else put(m, along, step + k);
    }
    step += major;
  }
}

// The logical rectangle the painter can put pixels in: its device mapped
// back through its transform, within its clip; a pixel of margin each side.
QRect ReachOf(const QPainter& painter) {
  bool invertible = false;
  const QTransform back = painter.combinedTransform().inverted(&invertible);
  if (!invertible || painter.device() == nullptr) return {};
  QRectF rect = back.mapRect(QRectF(0, 0, painter.device()->width(), painter.device()->height()));
  if (painter.hasClipping()) rect = rect.intersected(painter.clipBoundingRect());
  if (rect.isEmpty()) return {};
  return rect.toAlignedRect().adjusted(-1, -1, 1, 1);
}

// The outline pen; false when the pen draws nothing. `styled` tells
// whether the line has gaps.
bool MakePen(const TPenData& data, QPen& pen, bool& styled) {
  styled = false;
  if (data.Style == psClear) return false;
  pen = QPen(ToQColor(data.Color));
  if (IsCosmetic(data)) {
    pen.setWidth(1);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
  } else {
    pen.setWidth(data.Width);
    pen.setCapStyle(data.EndCap == pecRound ? Qt::RoundCap : data.EndCap == pecSquare ? Qt::SquareCap : Qt::FlatCap);
    pen.setJoinStyle(data.JoinStyle == pjsRound   ? Qt::RoundJoin
                     : data.JoinStyle == pjsBevel ? Qt::BevelJoin
                                                  : Qt::MiterJoin);
  }
  QList<qreal> pattern;
  if (data.Style == psUserStyle) {
    double unit = std::max(1, data.Width);
    for (int32_t v : data.DashPattern) pattern.push_back(std::max(v / unit, 0.001));
  } else if (IsCosmetic(data)) {
    // Wide pens of the dash styles draw solid, as the system's simple pens do.
    pattern = DevicePattern(data.Style);
  }
  if (!pattern.isEmpty()) {
    pen.setDashPattern(pattern);
    styled = true;
  }
  return true;
}

bool MakeBrush(const TBrushData& data, QBrush& brush) {
  Qt::BrushStyle style = Qt::SolidPattern;
  switch (data.Style) {
    case bsSolid: style = Qt::SolidPattern; break;
    case bsClear: return false;
    case bsHorizontal: style = Qt::HorPattern; break;
    case bsVertical: style = Qt::VerPattern; break;
    case bsFDiagonal: style = Qt::FDiagPattern; break;
    case bsBDiagonal: style = Qt::BDiagPattern; break;
    case bsCross: style = Qt::CrossPattern; break;
    case bsDiagCross: style = Qt::DiagCrossPattern; break;
  }
  brush = QBrush(ToQColor(data.Color), style);
  return true;
}

class PathSink final : public TOutlineSink {
 public:
  explicit PathSink(QPainterPath& path) : path_(path) {}
  void MoveTo(double x, double y) override {
    if (open_) path_.closeSubpath();
    path_.moveTo(x, y);
    open_ = true;
  }
  void LineTo(double x, double y) override { path_.lineTo(x, y); }
  void QuadTo(double cx, double cy, double x, double y) override { path_.quadTo(cx, cy, x, y); }
  void CubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) override {
    path_.cubicTo(c1x, c1y, c2x, c2y, x, y);
  }
  void Finish() {
    if (open_) path_.closeSubpath();
  }

 private:
  QPainterPath& path_;
  bool open_ = false;
};

// Glyph outlines in font units (y up), kept for the life of the process.
const QPainterPath& GlyphPath(const TFontFace& face, uint16_t glyph) {
  static std::mutex mutex;
  static auto* cache = new std::unordered_map<uint64_t, QPainterPath>();
  uint64_t key = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&face)) << 16) | glyph;
  std::lock_guard lock(mutex);
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  PathSink sink(path);
  DecomposeGlyph(face, glyph, sink);
  sink.Finish();
  return cache->emplace(key, std::move(path)).first->second;
}

// A face as a Qt font at `ppem` pixels per em, shared by the canvases of
// the GUI thread; invalid when Qt finds another face under its names. It
// comes from Qt's font database (not from the file's bytes), so that a PDF
// document can embed the font file.
QRawFont RawFontOf(const TFontFace& face, int32_t ppem) {
  static std::mutex mutex;
  static auto* cache = new std::unordered_map<std::string, QRawFont>();
  std::string key = face.FileName() + '#' + std::to_string(face.FaceIndex()) + '#' + std::to_string(ppem);
  std::lock_guard lock(mutex);
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  auto qstr = [](const String& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); };
  QFont font(qstr(face.FamilyName()));
  font.setStyleName(qstr(face.StyleName()));
  font.setPixelSize(ppem);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::NoFontMerging);
  QRawFont raw = QRawFont::fromFont(font);
  if (raw.familyName() != qstr(face.FamilyName()) || raw.styleName() != qstr(face.StyleName())) raw = QRawFont();
  return cache->emplace(key, raw).first->second;
}

// The parametric angle (degrees, counter-clockwise) of the ray from the
// centre of `rect` towards `p`.
double ArcAngle(const QRectF& rect, TPoint p) {
  double rx = std::max(rect.width() / 2, 0.5);
  double ry = std::max(rect.height() / 2, 0.5);
  QPointF c = rect.center();
  return std::atan2(-(p.Y - c.y()) / ry, (p.X - c.x()) / rx) * 180.0 / M_PI;
}

}  // namespace

// One drawing operation: the painter with its state saved and the canvas
// clip region applied; restored and ended on destruction.
class TPainterCanvas::Paint {
 public:
  explicit Paint(TPainterCanvas& canvas) : canvas_(canvas), painter_(canvas.BeginPaint()) {
    if (painter_ == nullptr) return;
    painter_->save();
    if (canvas.HasClip()) {
      QRegion region;
      for (const TRect& r : canvas.ClipRects()) region += ToQRect(r);
      painter_->setClipRegion(region);
    }
    painter_->setRenderHint(QPainter::Antialiasing, false);
  }
  ~Paint() {
    if (painter_ == nullptr) return;
    painter_->restore();
    canvas_.EndPaint();
  }
  Paint(const Paint&) = delete;
  Paint& operator=(const Paint&) = delete;

  explicit operator bool() const { return painter_ != nullptr; }
  QPainter* operator->() const { return painter_; }
  QPainter& operator*() const { return *painter_; }

  // Sets the raster operation of the pen mode; false for pmNop.
  bool UseMode() const {
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    if (!CompositionOf(canvas_.Pen()->Mode(), mode)) return false;
    painter_->setCompositionMode(mode);
    return true;
  }
  // Strokes with the canvas pen; styled lines in OPAQUE mode get their gaps
  // filled with the background colour first.
  template <typename F>
  void Stroke(F draw) const {
    QPen pen;
    bool styled = false;
    if (!MakePen(canvas_.Pen()->Data(), pen, styled)) return;
    painter_->setBrush(Qt::NoBrush);
    if (styled && canvas_.BkMode() == OPAQUE) {
      QPen back = pen;
      back.setStyle(Qt::SolidLine);
      back.setColor(ToQColor(canvas_.BkColor()));
      painter_->setPen(back);
      draw();
    }
    painter_->setPen(pen);
    draw();
  }
  // Strokes a one-pixel polyline pixel by pixel (see CosmeticPixels).
  void StrokeCosmetic(std::span<const TPoint> points, bool closed) const {
    const TPenData& data = canvas_.Pen()->Data();
    QPen pen;
    bool styled = false;
    if (!MakePen(data, pen, styled)) return;
    QPolygon on;
    QPolygon off;
    CosmeticPixels(points, closed, styled ? pen.dashPattern() : QList<qreal>{}, ReachOf(*painter_), on, off);
    QPen dot(pen.color());
    dot.setWidth(1);
    dot.setCosmetic(true);
    if (styled && canvas_.BkMode() == OPAQUE && !off.isEmpty()) {
      dot.setColor(ToQColor(canvas_.BkColor()));
      painter_->setPen(dot);
      painter_->drawPoints(off);
      dot.setColor(pen.color());
    }
    painter_->setPen(dot);
    painter_->drawPoints(on);
  }
  // Fills with the canvas brush; false when it is clear.
  template <typename F>
  void Fill(F draw) const {
    QBrush brush;
    if (!MakeBrush(canvas_.Brush()->Data(), brush)) return;
    painter_->setPen(Qt::NoPen);
    painter_->setBrush(brush);
    draw();
  }

 private:
  TPainterCanvas& canvas_;
  QPainter* painter_;
};

TPainterCanvas::TPainterCanvas() = default;
TPainterCanvas::~TPainterCanvas() = default;

void TPainterCanvas::DoPolyline(std::span<const TPoint> points) {
  Paint p(*this);
  if (!p || !p.UseMode()) return;
  if (IsCosmetic(Pen()->Data())) {
    p.StrokeCosmetic(points, false);
    return;
  }
  QPolygon polygon;
  for (const TPoint& pt : points) polygon << QPoint(pt.X, pt.Y);
  p.Stroke([&] { p->drawPolyline(polygon); });
}

void TPainterCanvas::DoPolygon(std::span<const TPoint> points) {
  Paint p(*this);
  if (!p || !p.UseMode()) return;
  QPolygon polygon;
  for (const TPoint& pt : points) polygon << QPoint(pt.X, pt.Y);
  p.Fill([&] { p->drawPolygon(polygon, Qt::OddEvenFill); });
  if (IsCosmetic(Pen()->Data())) {
    p.StrokeCosmetic(points, true);
    return;
  }
  p.Stroke([&] { p->drawPolygon(polygon, Qt::OddEvenFill); });
}

namespace {

// The outline of a shape over `rect` for the pen: through the outer pixels
// for thin pens, centred on them for wide ones, inside for psInsideFrame.
QRectF OutlineRect(const TRect& rect, const TPenData& pen) {
  double w = rect.Width() - 1;
  double h = rect.Height() - 1;
  if (IsCosmetic(pen)) return QRectF(rect.Left, rect.Top, w, h);
  if (pen.Style == psInsideFrame) {
    double inset = pen.Width / 2.0;
    return QRectF(rect.Left + inset, rect.Top + inset, std::max(0.0, rect.Width() - pen.Width + 0.0),
                  std::max(0.0, rect.Height() - pen.Width + 0.0));
  }
  return QRectF(rect.Left + 0.5, rect.Top + 0.5, w, h);
}

}  // namespace

void TPainterCanvas::DoRectangle(const TRect& rect) {
  if (rect.Width() < 1 || rect.Height() < 1) return;
  Paint p(*this);
  if (!p || !p.UseMode()) return;
  if (rect.Width() > 1 && rect.Height() > 1) {
    p.Fill([&] { p->drawRect(QRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1)); });
  }
  QRectF outline = OutlineRect(rect, Pen()->Data());
  p.Stroke([&] { p->drawRect(outline); });
}

void TPainterCanvas::DoFillRect(const TRect& rect) {
  Paint p(*this);
  if (!p) return;
  QBrush brush;
  if (!MakeBrush(Brush()->Data(), brush)) return;
  p->fillRect(ToQRect(rect), brush);
}

void TPainterCanvas::DoFrameRect(const TRect& rect) {
  Paint p(*this);
  if (!p || Brush()->Style() == bsClear) return;
  QColor color = ToQColor(Brush()->Color());
  int32_t w = rect.Width();
  int32_t h = rect.Height();
  p->fillRect(QRect(rect.Left, rect.Top, w, 1), color);
  p->fillRect(QRect(rect.Left, rect.Bottom - 1, w, 1), color);
  p->fillRect(QRect(rect.Left, rect.Top, 1, h), color);
  p->fillRect(QRect(rect.Right - 1, rect.Top, 1, h), color);
}

void TPainterCanvas::DoEllipse(const TRect& rect) {
  if (rect.Width() < 1 || rect.Height() < 1) return;
  Paint p(*this);
  if (!p || !p.UseMode()) return;
  QRectF box = OutlineRect(rect, Pen()->Data());
  p.Fill([&] { p->drawEllipse(QRectF(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1)); });
  p.Stroke([&] { p->drawEllipse(box); });
}

void TPainterCanvas::DoRoundRect(const TRect& rect, int32_t width, int32_t height) {
  if (rect.Width() < 1 || rect.Height() < 1) return;
  Paint p(*this);
  if (!p || !p.UseMode()) return;
  QRectF box = OutlineRect(rect, Pen()->Data());
  double rx = std::min(width / 2.0, box.width() / 2);
  double ry = std::min(height / 2.0, box.height() / 2);
  QRectF fill(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1);
  p.Fill([&] { p->drawRoundedRect(fill, rx, ry); });
  p.Stroke([&] { p->drawRoundedRect(box, rx, ry); });
}

void TPainterCanvas::DoArc(TArcKind kind, const TRect& rect, TPoint start, TPoint end) {
  if (rect.Width() < 1 || rect.Height() < 1) return;
  Paint p(*this);
  if (!p || !p.UseMode()) return;
  QRectF box = OutlineRect(rect, Pen()->Data());
  double a = ArcAngle(box, start);
  double b = ArcAngle(box, end);
  double span = b - a;
  if (span <= 0) span += 360;
  int start16 = static_cast<int>(std::lround(a * 16));
  int span16 = static_cast<int>(std::lround(span * 16));
  switch (kind) {
    case TArcKind::Arc: p.Stroke([&] { p->drawArc(box, start16, span16); }); break;
    case TArcKind::Chord:
      p.Fill([&] { p->drawChord(box, start16, span16); });
      p.Stroke([&] { p->drawChord(box, start16, span16); });
      break;
    case TArcKind::Pie:
      p.Fill([&] { p->drawPie(box, start16, span16); });
      p.Stroke([&] { p->drawPie(box, start16, span16); });
      break;
  }
}

void TPainterCanvas::DoText(int32_t x, int32_t y, int32_t options, const TRect* rect, std::u16string_view text,
                            std::span<const int32_t> dx) {
  Paint p(*this);
  if (!p) return;
  if (rect != nullptr && (options & ETO_OPAQUE) != 0) p->fillRect(ToQRect(*rect), ToQColor(BkColor()));
  if (rect != nullptr && (options & ETO_CLIPPED) != 0) p->setClipRect(ToQRect(*rect), Qt::IntersectClip);
  if (text.empty()) return;

  const TFontData& font = Font()->Data();
  const TFontFace& face = FontFaceOf(font);
  int32_t ppem = face.PixelsPerEm(font.Height);
  TTextMetric tm = face.TextMetrics(ppem);
  int32_t upem = face.UnitsPerEm();
  double scale = static_cast<double>(ppem) / upem;
  int64_t total = std::accumulate(dx.begin(), dx.end(), int64_t{0});

  QTransform frame;
  frame.translate(x, y);
  if (font.Orientation != 0) frame.rotate(-font.Orientation / 10.0);
  p->setTransform(frame);
  if (BkMode() == OPAQUE) p->fillRect(QRectF(0, 0, static_cast<qreal>(total), tm.tmHeight), ToQColor(BkColor()));

  QRawFont raw;
  if (DrawsTextAsGlyphs() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    raw = RawFontOf(face, ppem);
  }
  QList<quint32> glyphs;
  QList<QPointF> positions;
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  double pen_x = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t ch = text[i];
    double advance = dx[i];
    if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      advance += dx[i + 1];
      ++i;
    }
    uint16_t index = face.GlyphIndex(ch);
    if (raw.isValid()) {
      glyphs.push_back(index);
      positions.push_back(QPointF(pen_x, tm.tmAscent));
    } else {
      const QPainterPath& glyph = GlyphPath(face, index);
      if (!glyph.isEmpty()) path.addPath(QTransform(scale, 0, 0, -scale, pen_x, tm.tmAscent).map(glyph));
    }
    pen_x += advance;
  }
  if (font.Style.Contains(fsUnderline) || font.Style.Contains(fsStrikeOut)) {
    TOutlineMetrics m = face.Metrics(upem);
    if (font.Style.Contains(fsUnderline)) {
      double thickness = std::max(1.0, std::round(m.UnderlineThickness * scale));
      double top = std::round(tm.tmAscent - m.UnderlinePosition * scale - thickness / 2);
      path.addRect(QRectF(0, top, static_cast<qreal>(total), thickness));
    }
    if (font.Style.Contains(fsStrikeOut)) {
      double thickness = std::max(1.0, std::round(m.StrikeoutThickness * scale));
      double top = std::round(tm.tmAscent - m.StrikeoutPosition * scale);
      path.addRect(QRectF(0, top, static_cast<qreal>(total), thickness));
    }
  }
  p->setRenderHint(QPainter::Antialiasing, true);
  if (!glyphs.isEmpty()) {
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    p->setPen(ToQColor(font.Color));
    p->drawGlyphRun(QPointF(0, 0), run);
  }
  if (!path.isEmpty()) p->fillPath(path, ToQColor(font.Color));
}

void TPainterCanvas::DoDrawBitmap(const TRect& dest, const TBitmap& bitmap, const TRect& source) {
  Paint p(*this);
  if (!p) return;
  QImage image = DrawableImage(bitmap);
  QRectF target(dest.Left, dest.Top, dest.Width(), dest.Height());
  QRectF from(source.Left, source.Top, source.Width(), source.Height());
  if (target.size() != from.size()) p->setRenderHint(QPainter::SmoothPixmapTransform, true);
  p->drawImage(target, image, from);
}

TColor TPainterCanvas::DoGetPixel(int32_t x, int32_t y) {
  QImage* image = DeviceImage();
  if (image == nullptr || !image->valid(x, y)) return -1;
  return ColorOfRgb(image->pixel(x, y));
}

void TPainterCanvas::DoSetPixel(int32_t x, int32_t y, TColor color) {
  Paint p(*this);
  if (!p) return;
  p->fillRect(QRect(x, y, 1, 1), ToQColor(color));
}

bool TPainterCanvas::DoGrabPixels(const TRect& rect, TBitmap& bitmap) {
  QImage* image = DeviceImage();
  if (image == nullptr) return false;
  SetBitmapImage(bitmap, image->copy(ToQRect(rect)).convertToFormat(QImage::Format_RGB32), pf24bit);
  return true;
}

}  // namespace platform
