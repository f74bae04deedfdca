// The stream form of TMetafile: an enhanced metafile. Records are written
// as the EMF records that draw the same (selections as created, selected and
// deleted objects; FillRect and FrameRect as pattern fills; bitmaps as
// 32-bit DIBs with alpha), and read back into records, skipping records of
// other kinds.
#include <QImage>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/classes/memory_stream.h"
#include "platform/classes/stream.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/bitmap_internal.h"
#include "platform/graphics/metafile.h"

namespace platform {

namespace {

// These values are the record types of the EMF format, so they must not be renumbered.
// EMR_CREATEPEN is only read, because the encoder writes each pen as EMR_EXTCREATEPEN. The fill
// mode, text alignment and background colour types are only written, and the decoder skips them
// like any record it has no case for.
enum : uint32_t {
  EMR_HEADER = 1,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_EOF = 14,
  EMR_SETPIXELV = 15,
  EMR_SETBKMODE = 18,
  EMR_SETPOLYFILLMODE = 19,
  EMR_SETROP2 = 20,
  EMR_SETTEXTALIGN = 22,
  EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25,
  EMR_INTERSECTCLIPRECT = 30,
  EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43,
  EMR_ROUNDRECT = 44,
  EMR_ARC = 45,
  EMR_CHORD = 46,
  EMR_PIE = 47,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTW = 84,
  EMR_EXTCREATEPEN = 95,
};

constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
constexpr uint32_t kPatCopy = 0x00F00021;
constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr uint32_t kRgnCopy = 5;
constexpr uint32_t kGeometric = 0x10000;
// Stock objects are named by handles with the top bit set, which keeps them apart from the small
// table indexes that created objects use. The decoder recognises these two without any create
// record.
constexpr uint32_t kNullBrushStock = 0x80000005;
constexpr uint32_t kNullPenStock = 0x80000008;

// The system's raster operation codes in the order of TPenMode.
constexpr uint32_t kRop2[16] = {1, 16, 11, 6, 13, 4, 14, 5, 12, 3, 15, 2, 9, 8, 7, 10};

[[noreturn]] void InvalidMetafile() { throw EInvalidGraphic("Metafile is not valid"); }

// Builds the whole file in memory, because record sizes and the header totals are known only after
// the data behind them has been written. Numbers are stored byte by byte, low byte first, whatever
// the byte order of the machine.
class Writer {
 public:
  std::vector<uint8_t> out;

  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void U16(uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U8(uint8_t v) { out.push_back(v); }
  void Rect(const TRect& r) {
    I32(r.Left);
    I32(r.Top);
    I32(r.Right);
    I32(r.Bottom);
  }
  // Record bounds are inclusive.
  void Bounds(const TRect& r) {
    // TRect excludes its right and bottom edges while EMF bounds include them, so {10, 10, 20, 20}
    // is stored as 10, 10, 19, 19. An empty rectangle becomes 0, 0, -1, -1, which BoundsAt and the
    // text rectangle check read back as empty.
    if (r.IsEmpty()) {
      Rect({0, 0, -1, -1});
    } else {
      Rect({r.Left, r.Top, r.Right - 1, r.Bottom - 1});
    }
  }
  // Starts a record with a size of 0 as a placeholder and returns its offset. The caller must pass
  // that offset to End, and records must not be nested, since End measures up to the current end
  // of the buffer.
  size_t Begin(uint32_t type) {
    size_t at = out.size();
    U32(type);
    U32(0);
    return at;
  }
  void End(size_t at) {
    while (out.size() % 4 != 0) out.push_back(0);
    // The size covers the type and size fields as well as the padding added above. Padding each
    // record to four bytes also keeps the start of the next one aligned, which Decode insists on.
    Patch(at + 4, static_cast<uint32_t>(out.size() - at));
    ++records;
  }
  // Overwrites four bytes that are already in the buffer. The offset counts from the start of the
  // file, not from the start of a record.
  void Patch(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void Simple(uint32_t type, uint32_t value) {
    size_t at = Begin(type);
    U32(value);
    End(at);
  }
  // Counts finished records, including the header and the end record. SaveToStream puts it into
  // the header, so a record closed without End would make that count wrong.
  uint32_t records = 0;
};

// ColorToRGB resolves the colour first, and the mask keeps 24 bits. No result can therefore equal
// the UINT32_MAX that marks a colour as not yet written.
uint32_t ColorRef(TColor color) { return static_cast<uint32_t>(ColorToRGB(color)) & 0x00FFFFFFu; }

// Writes the records, selecting objects just before they are needed.
class EmfEncoder {
 public:
  // Keeps a reference to the writer, which must outlive the encoder.
  explicit EmfEncoder(Writer& w) : w_(w) {}

  void Encode(const std::vector<TMetafileRecord>& records) {
    // Both settings are written once and not changed again by the encoder, so the drawing records
    // that follow can rely on them.
    w_.Simple(EMR_SETPOLYFILLMODE, 1);  // alternate
    w_.Simple(EMR_SETTEXTALIGN, 0);     // top left
    for (const TMetafileRecord& r : records) Record(r);
  }

 private:
  // Selections only update the pending state and return. Flush writes that state before the next
  // drawing record, so a pen that is replaced before anything is drawn never reaches the file.
  // Clip records are written at once, because they need no pen, brush or font.
  void Record(const TMetafileRecord& r) {
    using K = TMetafileRecordKind;
    switch (r.Kind) {
      case K::SelectFont: font_ = r.Font; font_dirty_ = true; return;
      case K::SelectPen: pen_ = r.Pen; pen_dirty_ = true; return;
      case K::SelectBrush:
        brush_ = r.Brush;
        brush_dirty_ = true;
        // Selecting a brush also resets the background mode, as it does on playback. A SetBkMode
        // record that differs from this must come after the SelectBrush record to have effect.
        bk_mode_ = brush_.Style == bsSolid ? OPAQUE : TRANSPARENT;
        return;
      case K::SetBkMode: bk_mode_ = r.Value; return;
      case K::IntersectClip: {
        size_t at = w_.Begin(EMR_INTERSECTCLIPRECT);
        w_.Rect(r.Rect);
        w_.End(at);
        return;
      }
      case K::SelectClip: {
        size_t at = w_.Begin(EMR_EXTSELECTCLIPRGN);
        // The region data is a 32-byte header and 16 bytes per rectangle, so two rectangles give
        // 64 bytes in an 80-byte record. Without HasRect the length is 0, which in copy mode
        // removes the clip. HasRect with an empty list still writes the header, so an empty region
        // stays different from no region.
        size_t n = r.HasRect ? r.ClipRects.size() : 0;
        w_.U32(r.HasRect ? static_cast<uint32_t>(32 + 16 * n) : 0);
        w_.U32(kRgnCopy);
        if (r.HasRect) {
          w_.U32(32);
          w_.U32(1);
          w_.U32(static_cast<uint32_t>(n));
          w_.U32(static_cast<uint32_t>(16 * n));
          TClipRegion region{r.ClipRects};
          w_.Rect(region.BoundingBox());
          for (const TRect& c : r.ClipRects) w_.Rect(c);
        }
        w_.End(at);
        return;
      }
      case K::SaveClip: {
        size_t at = w_.Begin(EMR_SAVEDC);
        w_.End(at);
        // Counts the open saves. RestoreClip levels start at 1, so the save just written is level
        // depth_.
        ++depth_;
        return;
      }
      case K::RestoreClip: {
        // A value of -1 means the latest save. Any level that is not open writes nothing, which
        // keeps depth_ in step with the saves in the file.
        int32_t k = r.Value == -1 ? depth_ : r.Value;
        if (k < 1 || k > depth_) return;
        // The file stores the level relative to the current depth, as a negative number. With
        // three saves open, going back to level 2 writes 2 - 3 - 1 = -2 and leaves one open. The
        // decoder reverses it as 3 + 1 - 2 = 2.
        w_.Simple(EMR_RESTOREDC, static_cast<uint32_t>(k - depth_ - 1));
        depth_ = k - 1;
        // Restoring the device state may also bring back older objects.
        pen_dirty_ = brush_dirty_ = font_dirty_ = true;
        // UINT32_MAX stands for an unknown device value, so the next Flush writes the mode,
        // colours and raster operation again even if they have not changed here.
        written_bk_mode_ = written_bk_color_ = written_text_color_ = written_rop2_ = UINT32_MAX;
        return;
      }
      default: break;
    }
    // Must come before the drawing record, which uses whatever objects are selected at that point.
    // The font is left pending unless text follows.
    Flush(r.Kind == K::Text);
    switch (r.Kind) {
      case K::Polyline:
      case K::Polygon: {
        size_t at = w_.Begin(r.Kind == K::Polyline ? EMR_POLYLINE : EMR_POLYGON);
        w_.Bounds(r.Bounds);
        w_.U32(static_cast<uint32_t>(r.Points.size()));
        for (const TPoint& p : r.Points) {
          w_.I32(p.X);
          w_.I32(p.Y);
        }
        w_.End(at);
        break;
      }
      case K::Rectangle:
      case K::Ellipse: {
        size_t at = w_.Begin(r.Kind == K::Rectangle ? EMR_RECTANGLE : EMR_ELLIPSE);
        w_.Rect(r.Rect);
        w_.End(at);
        break;
      }
      case K::RoundRect: {
        size_t at = w_.Begin(EMR_ROUNDRECT);
        w_.Rect(r.Rect);
        TPoint corner = r.Points.empty() ? TPoint{} : r.Points[0];
        w_.I32(corner.X);
        w_.I32(corner.Y);
        w_.End(at);
        break;
      }
      case K::Arc:
      case K::Chord:
      case K::Pie: {
        size_t at = w_.Begin(r.Kind == K::Arc ? EMR_ARC : r.Kind == K::Chord ? EMR_CHORD : EMR_PIE);
        w_.Rect(r.Rect);
        // Two points are always written, start and then end, because the record has a fixed size.
        // A point the record lacks is written as 0, 0.
        for (size_t i = 0; i < 2; ++i) {
          TPoint p = i < r.Points.size() ? r.Points[i] : TPoint{};
          w_.I32(p.X);
          w_.I32(p.Y);
        }
        w_.End(at);
        break;
      }
      case K::FillRect: PatBlt(r.Rect); break;
      // The frame is drawn as four fills one pixel thick, inside the rectangle. For {0, 0, 10, 10}
      // the bottom strip is {0, 9, 10, 10} and the right one {9, 0, 10, 10}. Reading the file
      // gives four FillRect records, not a FrameRect.
      case K::FrameRect: {
        const TRect& f = r.Rect;
        PatBlt({f.Left, f.Top, f.Right, f.Top + 1});
        PatBlt({f.Left, f.Bottom - 1, f.Right, f.Bottom});
        PatBlt({f.Left, f.Top, f.Left + 1, f.Bottom});
        PatBlt({f.Right - 1, f.Top, f.Right, f.Bottom});
        break;
      }
      case K::SetPixel: {
        size_t at = w_.Begin(EMR_SETPIXELV);
        TPoint p = r.Points.empty() ? TPoint{} : r.Points[0];
        w_.I32(p.X);
        w_.I32(p.Y);
        w_.U32(ColorRef(r.Value));
        w_.End(at);
        break;
      }
      case K::Text: Text(r); break;
      case K::Bitmap: Bitmap(r); break;
      default: break;
    }
  }

  // Fills with the selected brush, so Flush must have run before it. The zeros after the operation
  // code say that there is no source bitmap. They also bring the record to the 100 bytes that the
  // decoder requires.
  void PatBlt(const TRect& rect) {
    size_t at = w_.Begin(EMR_BITBLT);
    w_.Bounds(rect);
    w_.I32(rect.Left);
    w_.I32(rect.Top);
    w_.I32(rect.Width());
    w_.I32(rect.Height());
    w_.U32(kPatCopy);
    for (int i = 0; i < 2 + 6 + 6; ++i) w_.U32(0);  // source origin, transform, colour, usage, offsets, sizes
    w_.End(at);
  }

  void Text(const TMetafileRecord& r) {
    size_t at = w_.Begin(EMR_EXTTEXTOUTW);
    w_.Bounds(r.Bounds);
    w_.U32(1);  // compatible graphics mode
    w_.U32(0);  // scales (unused in that mode)
    w_.U32(0);
    TPoint p = r.Points.empty() ? TPoint{} : r.Points[0];
    w_.I32(p.X);
    w_.I32(p.Y);
    auto n = static_cast<uint32_t>(r.Text.size());
    w_.U32(n);
    const uint32_t off_string = 76;
    // The string starts right after the 76 fixed bytes, and the advances follow at the next
    // multiple of four. Three characters take 6 bytes, rounded up to 8, so the advances start at
    // 84. The padding loop after the string must agree with this rounding.
    const uint32_t off_dx = off_string + ((2 * n + 3) & ~3u);
    w_.U32(off_string);
    w_.U32(static_cast<uint32_t>(r.Value));
    // The inverted rectangle marks text without one. The decoder sets HasRect only when right and
    // bottom are not less than left and top.
    w_.Rect(r.HasRect ? r.Rect : TRect{0, 0, -1, -1});
    w_.U32(off_dx);
    for (char16_t c : r.Text) w_.U16(c);
    while ((w_.out.size() - at) % 4 != 0) w_.U8(0);
    // There is exactly one advance per character, because a reader takes the count from the string
    // length. Advances that the record lacks are written as 0.
    for (uint32_t i = 0; i < n; ++i) w_.I32(i < r.Advances.size() ? r.Advances[i] : 0);
    w_.End(at);
  }

  void Bitmap(const TMetafileRecord& r) {
    // An absent or empty image writes no record at all, though the selections pending before it
    // have already been flushed.
    if (!r.Image || r.Image->Empty()) return;
    const TRect& s = r.Source;
    // Only the part of the image inside Source is stored. The source origin is therefore written
    // as 0, 0 with the size of the cut-out, and a reloaded record refers to this smaller bitmap.
    QImage image = DrawableImage(*r.Image).copy(s.Left, s.Top, s.Width(), s.Height()).convertToFormat(QImage::Format_ARGB32);
    const auto width = static_cast<uint32_t>(image.width());
    const auto height = static_cast<uint32_t>(image.height());
    size_t at = w_.Begin(EMR_STRETCHDIBITS);
    w_.Bounds(r.Rect);
    w_.I32(r.Rect.Left);
    w_.I32(r.Rect.Top);
    w_.I32(0);
    w_.I32(0);
    w_.I32(static_cast<int32_t>(width));
    w_.I32(static_cast<int32_t>(height));
    // Both offsets count from the start of the record: 80 fixed bytes, then the 40-byte
    // information header, then the pixels at 120. Adding a field before them means changing both
    // numbers.
    w_.U32(80);   // information header
    w_.U32(40);
    w_.U32(120);  // bits
    w_.U32(width * height * 4);
    w_.U32(0);  // RGB colours
    w_.U32(kSrcCopy);
    w_.I32(r.Rect.Width());
    w_.I32(r.Rect.Height());
    w_.U32(40);
    w_.I32(static_cast<int32_t>(width));
    w_.I32(static_cast<int32_t>(height));
    w_.U16(1);
    w_.U16(32);
    w_.U32(0);
    w_.U32(width * height * 4);
    w_.U32(3780);
    w_.U32(3780);
    w_.U32(0);
    w_.U32(0);
    for (uint32_t y = 0; y < height; ++y) {
      // A positive height in the information header means that rows are stored bottom-up. In an
      // image three rows high, row 2 is written first and row 0 last.
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(height - 1 - y)));
      for (uint32_t x = 0; x < width; ++x) {
        QRgb px = row[x];
        // Fully transparent pixels are white for readers that ignore alpha.
        if (qAlpha(px) == 0) px = qRgba(255, 255, 255, 0);
        w_.U8(static_cast<uint8_t>(qBlue(px)));
        w_.U8(static_cast<uint8_t>(qGreen(px)));
        w_.U8(static_cast<uint8_t>(qRed(px)));
        w_.U8(static_cast<uint8_t>(qAlpha(px)));
      }
    }
    w_.End(at);
  }

  // Creates and selects what changed, deleting what it replaces.
  void Flush(bool with_font) {
    if (pen_dirty_) {
      // The new pen goes into the handle that the current one does not occupy. The pen slot starts
      // at 1 and is flipped before use, so the handles run 1, 2, 1 and so on. Brushes use 3 and 4,
      // fonts 5 and 6.
      uint32_t ih = NextHandle(pen_slot_, 1);
      size_t at = w_.Begin(EMR_EXTCREATEPEN);
      w_.U32(ih);
      // The fixed part is 52 bytes: type and size, five fields for the handle and the bitmap, and
      // six for the pen. Dash entries follow it. Both bitmap offsets point past those entries and
      // have length 0.
      const uint32_t header = 8 + 4 * 5 + 4 * 6;
      auto entries = static_cast<uint32_t>(pen_.Style == psUserStyle ? pen_.DashPattern.size() : 0);
      w_.U32(header + 4 * entries);  // no brush bitmap
      w_.U32(0);
      w_.U32(header + 4 * entries);
      w_.U32(0);
      // Caps, joins and custom dashes apply only to geometric pens. A pen of width 1 or less with
      // a standard style is written without them, so its cap and join are not kept in the file.
      bool geometric = pen_.Width > 1 || pen_.Style == psUserStyle;
      uint32_t style = pen_.Style;
      if (geometric) {
        // The style number goes into the low bits unchanged, so TPenStyle must keep the order of
        // the system's pen styles. Round caps and joins have the value 0 and need no bit.
        style |= kGeometric;
        style |= pen_.EndCap == pecSquare ? 0x100u : pen_.EndCap == pecFlat ? 0x200u : 0u;
        style |= pen_.JoinStyle == pjsBevel ? 0x1000u : pen_.JoinStyle == pjsMiter ? 0x2000u : 0u;
      }
      w_.U32(style);
      w_.U32(static_cast<uint32_t>(pen_.Width));
      w_.U32(0);  // solid brush
      w_.U32(ColorRef(pen_.Color));
      w_.U32(0);
      w_.U32(entries);
      for (uint32_t i = 0; i < entries; ++i) w_.U32(static_cast<uint32_t>(pen_.DashPattern[i]));
      w_.End(at);
      Select(ih, pen_handle_);
      pen_dirty_ = false;
    }
    if (brush_dirty_) {
      uint32_t ih = NextHandle(brush_slot_, 3);
      size_t at = w_.Begin(EMR_CREATEBRUSHINDIRECT);
      w_.U32(ih);
      uint32_t style = brush_.Style == bsSolid ? 0 : brush_.Style == bsClear ? 1 : 2;
      w_.U32(style);
      w_.U32(ColorRef(brush_.Color));
      // The hatch number is the distance from bsHorizontal, and the decoder adds it back. The
      // hatch styles of TBrushStyle must therefore stay consecutive and in the system's order.
      w_.U32(brush_.Style >= bsHorizontal ? static_cast<uint32_t>(brush_.Style - bsHorizontal) : 0);
      w_.End(at);
      Select(ih, brush_handle_);
      brush_dirty_ = false;
    }
    if (with_font && font_dirty_) {
      uint32_t ih = NextHandle(font_slot_, 5);
      size_t at = w_.Begin(EMR_EXTCREATEFONTINDIRECTW);
      w_.U32(ih);
      w_.I32(font_.Height);
      w_.I32(0);
      w_.I32(font_.Orientation);
      w_.I32(font_.Orientation);
      w_.I32(font_.Style.Contains(fsBold) ? 700 : 400);
      w_.U8(font_.Style.Contains(fsItalic) ? 1 : 0);
      w_.U8(font_.Style.Contains(fsUnderline) ? 1 : 0);
      w_.U8(font_.Style.Contains(fsStrikeOut) ? 1 : 0);
      w_.U8(font_.Charset);
      w_.U8(0);
      w_.U8(0);
      w_.U8(0);
      w_.U8(font_.Pitch == fpFixed ? 1 : font_.Pitch == fpVariable ? 2 : 0);
      // The name field is 32 units long, always with a closing zero. Longer names are cut to 31
      // characters.
      for (size_t i = 0; i < 32; ++i) w_.U16(i < 31 && i < font_.Name.size() ? font_.Name[i] : 0);
      w_.End(at);
      Select(ih, font_handle_);
      font_dirty_ = false;
    }
    // The background colour is taken from the brush. It and the settings below belong to the
    // device, not to an object, so they survive a new selection and are written only when the
    // value differs from the last one written.
    uint32_t bk_color = ColorRef(brush_.Color);
    if (bk_color != written_bk_color_) w_.Simple(EMR_SETBKCOLOR, written_bk_color_ = bk_color);
    if (static_cast<uint32_t>(bk_mode_) != written_bk_mode_) {
      w_.Simple(EMR_SETBKMODE, written_bk_mode_ = static_cast<uint32_t>(bk_mode_));
    }
    // The pen mode is written separately because a pen object cannot hold it. A change of mode
    // alone still marks the pen dirty, so the pen is created again as well.
    if (kRop2[pen_.Mode] != written_rop2_) w_.Simple(EMR_SETROP2, written_rop2_ = kRop2[pen_.Mode]);
    if (with_font && ColorRef(font_.Color) != written_text_color_) {
      w_.Simple(EMR_SETTEXTCOLOR, written_text_color_ = ColorRef(font_.Color));
    }
  }

  // Two handles per kind, used in turn, so the old object can be deleted
  // after the new one is selected.
  static uint32_t NextHandle(int& slot, uint32_t first) {
    slot = 1 - slot;
    return first + static_cast<uint32_t>(slot);
  }
  // Selects the new object before deleting the old one, since an object must not be deleted while
  // it is selected. A current handle of 0 means that nothing of this kind has been created yet, so
  // there is nothing to delete.
  void Select(uint32_t ih, uint32_t& current) {
    size_t at = w_.Begin(EMR_SELECTOBJECT);
    w_.U32(ih);
    w_.End(at);
    if (current != 0) {
      at = w_.Begin(EMR_DELETEOBJECT);
      w_.U32(current);
      w_.End(at);
    }
    current = ih;
  }

  Writer& w_;
  TFontData font_;
  TPenData pen_;
  TBrushData brush_;
  int32_t bk_mode_ = OPAQUE;
  // All three start dirty, so the first drawing record gets a pen and brush, and the first text a
  // font, even if the metafile never selected one.
  bool font_dirty_ = true;
  bool pen_dirty_ = true;
  bool brush_dirty_ = true;
  int pen_slot_ = 1;
  int brush_slot_ = 1;
  int font_slot_ = 1;
  uint32_t pen_handle_ = 0;
  uint32_t brush_handle_ = 0;
  uint32_t font_handle_ = 0;
  uint32_t written_bk_mode_ = UINT32_MAX;
  uint32_t written_bk_color_ = UINT32_MAX;
  uint32_t written_text_color_ = UINT32_MAX;
  uint32_t written_rop2_ = UINT32_MAX;
  int32_t depth_ = 0;
};

// Reads EMF records back into metafile records.
class EmfDecoder {
 public:
  // Does not copy the data, which must stay valid until Decode has returned.
  EmfDecoder(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  std::vector<TMetafileRecord> Decode() {
    size_t at = 0;
    while (at + 8 <= size_) {
      uint32_t type = U32(at);
      uint32_t n = U32(at + 4);
      // A size of at least 8 guarantees that the loop moves forward. Comparing with size_ - at
      // avoids an addition that could wrap. After this check, offsets below rec_size_ lie inside
      // the buffer.
      if (n < 8 || n % 4 != 0 || n > size_ - at) InvalidMetafile();
      rec_ = at;
      rec_size_ = n;
      // Anything after the end record is ignored. Data without one is accepted too, and then the
      // loop stops when fewer than eight bytes remain.
      if (type == EMR_EOF) break;
      Record(type);
      at += n;
    }
    // Moves the result out, so a decoder can be used for one Decode only.
    return std::move(records_);
  }

 private:
  struct Object {
    int kind = 0;  // 1 pen, 2 brush, 3 font
    TPenData pen;
    TBrushData brush;
    TFontData font;
  };

  [[nodiscard]] uint32_t U32(size_t at) const {
    // The top byte is widened to unsigned before the shift, because shifting it as an int could
    // run into the sign bit. No range is checked here, so callers must check with Need or their
    // own length tests first.
    return data_[at] | (data_[at + 1] << 8) | (data_[at + 2] << 16) | (static_cast<uint32_t>(data_[at + 3]) << 24);
  }
  [[nodiscard]] int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  [[nodiscard]] uint16_t U16(size_t at) const { return static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8)); }
  // A field of the current record; the record must be long enough.
  void Need(size_t bytes) const {
    if (rec_size_ < bytes) InvalidMetafile();
  }
  [[nodiscard]] int32_t F(size_t offset) const { return I32(rec_ + offset); }
  [[nodiscard]] TRect RectAt(size_t offset) const { return {F(offset), F(offset + 4), F(offset + 8), F(offset + 12)}; }
  [[nodiscard]] TRect BoundsAt(size_t offset) const {
    TRect r = RectAt(offset);
    if (r.Right < r.Left || r.Bottom < r.Top) return {};
    return {r.Left, r.Top, r.Right + 1, r.Bottom + 1};
  }
  static TColor ColorOf(uint32_t ref) { return static_cast<TColor>(ref & 0x00FFFFFFu); }

  // The returned reference is valid only until the next Add, because the vector may move its
  // elements. That is why callers run Sync first and fill in the record afterwards.
  TMetafileRecord& Add(TMetafileRecordKind kind, const TRect& bounds) {
    TMetafileRecord& r = records_.emplace_back();
    r.Kind = kind;
    r.Bounds = bounds;
    return r;
  }

  // Turns the device state into selection records, but only for what differs from the last emitted
  // state. The known flags force the first selection even when it equals the default values.
  void Sync(bool with_font) {
    if (!pen_known_ || pen_ != emitted_pen_) {
      emitted_pen_ = pen_;
      pen_known_ = true;
      Add(TMetafileRecordKind::SelectPen, {}).Pen = pen_;
    }
    if (!brush_known_ || brush_ != emitted_brush_) {
      emitted_brush_ = brush_;
      brush_known_ = true;
      Add(TMetafileRecordKind::SelectBrush, {}).Brush = brush_;
      // Playing SelectBrush sets this mode by itself, so a SetBkMode record is added below only
      // when the file asks for another one. A solid brush with transparent background gives
      // SelectBrush and then SetBkMode; in the reverse order the brush would undo the mode.
      emitted_bk_mode_ = brush_.Style == bsSolid ? OPAQUE : TRANSPARENT;
    }
    if (with_font && (!font_known_ || font_ != emitted_font_)) {
      emitted_font_ = font_;
      font_known_ = true;
      Add(TMetafileRecordKind::SelectFont, {}).Font = font_;
    }
    if (bk_mode_ != emitted_bk_mode_) {
      emitted_bk_mode_ = bk_mode_;
      Add(TMetafileRecordKind::SetBkMode, {}).Value = bk_mode_;
    }
  }

  std::vector<TPoint> Points(size_t count_at) const {
    Need(count_at + 4);
    uint32_t n = U32(rec_ + count_at);
    // Dividing the space left, instead of multiplying the count, prevents overflow with a huge n.
    // A 44-byte record with its count at 24 has room for (44 - 28) / 8 = 2 points.
    if (n > (rec_size_ - count_at - 4) / 8) InvalidMetafile();
    std::vector<TPoint> points(n);
    for (uint32_t i = 0; i < n; ++i) points[i] = {F(count_at + 4 + 8 * i), F(count_at + 8 + 8 * i)};
    return points;
  }

  void Record(uint32_t type) {
    using K = TMetafileRecordKind;
    switch (type) {
      case EMR_EXTCREATEPEN: {
        Need(52);
        Object o;
        o.kind = 1;
        uint32_t style = U32(rec_ + 28);
        uint32_t base = style & 0xF;
        o.pen.Style = base <= psAlternate ? static_cast<TPenStyle>(base) : psSolid;
        o.pen.Width = F(32);
        o.pen.Color = ColorOf(U32(rec_ + 40));
        if ((style & kGeometric) != 0) {
          uint32_t cap = style & 0xF00;
          uint32_t join = style & 0xF000;
          o.pen.EndCap = cap == 0x100 ? pecSquare : cap == 0x200 ? pecFlat : pecRound;
          o.pen.JoinStyle = join == 0x1000 ? pjsBevel : join == 0x2000 ? pjsMiter : pjsRound;
        }
        uint32_t entries = U32(rec_ + 48);
        if (o.pen.Style == psUserStyle && entries <= (rec_size_ - 52) / 4) {
          for (uint32_t i = 0; i < entries; ++i) o.pen.DashPattern.push_back(F(52 + 4 * i));
          // Gives the pattern an even number of entries by repeating the last one, so 4, 2, 1
          // becomes 4, 2, 1, 1.
          if (o.pen.DashPattern.size() % 2 != 0) o.pen.DashPattern.push_back(o.pen.DashPattern.back());
        }
        // A create record only fills the table, and the object takes effect when it is selected.
        // Creating one under a handle already in use replaces the earlier entry.
        objects_[U32(rec_ + 8)] = o;
        break;
      }
      case EMR_CREATEPEN: {
        Need(28);
        Object o;
        o.kind = 1;
        uint32_t base = U32(rec_ + 12) & 0xF;
        o.pen.Style = base <= psAlternate ? static_cast<TPenStyle>(base) : psSolid;
        o.pen.Width = F(16);
        o.pen.Color = ColorOf(U32(rec_ + 24));
        objects_[U32(rec_ + 8)] = o;
        break;
      }
      case EMR_CREATEBRUSHINDIRECT: {
        Need(24);
        Object o;
        o.kind = 2;
        uint32_t style = U32(rec_ + 12);
        o.brush.Color = ColorOf(U32(rec_ + 16));
        uint32_t hatch = U32(rec_ + 20);
        o.brush.Style = style == 1 ? bsClear : style == 2 && hatch <= 5 ? static_cast<TBrushStyle>(bsHorizontal + hatch)
                                                                         : bsSolid;
        objects_[U32(rec_ + 8)] = o;
        break;
      }
      case EMR_EXTCREATEFONTINDIRECTW: {
        Need(104);
        Object o;
        o.kind = 3;
        size_t lf = rec_ + 12;
        o.font.Height = I32(lf);
        o.font.Orientation = I32(lf + 8);
        TFontStyles style;
        // EMF stores a weight, while the font here has only a bold flag. The encoder writes 700 or
        // 400, and the limit of 600 also sorts the weights between them.
        if (I32(lf + 16) >= 600) style.Include(fsBold);
        if (data_[lf + 20] != 0) style.Include(fsItalic);
        if (data_[lf + 21] != 0) style.Include(fsUnderline);
        if (data_[lf + 22] != 0) style.Include(fsStrikeOut);
        o.font.Style = style;
        o.font.Charset = data_[lf + 23];
        uint8_t pitch = data_[lf + 27] & 3;
        o.font.Pitch = pitch == 1 ? fpFixed : pitch == 2 ? fpVariable : fpDefault;
        String name;
        for (size_t i = 0; i < 32; ++i) {
          char16_t c = U16(lf + 28 + 2 * i);
          if (c == 0) break;
          name.push_back(c);
        }
        o.font.Name = name;
        objects_[U32(rec_ + 8)] = o;
        break;
      }
      case EMR_SELECTOBJECT: {
        Need(12);
        uint32_t ih = U32(rec_ + 8);
        // The stock null pen and brush change only the style and leave colour and width as they
        // were. Other handles that are not in the table are ignored.
        if (ih == kNullPenStock) {
          pen_.Style = psClear;
        } else if (ih == kNullBrushStock) {
          brush_.Style = bsClear;
          bk_mode_ = TRANSPARENT;
        } else if (auto it = objects_.find(ih); it != objects_.end()) {
          const Object& o = it->second;
          if (o.kind == 1) {
            // The mode comes from EMR_SETROP2 and is not part of the pen object, so it has to
            // survive a new pen. The text colour is carried over in the same way when a font is
            // selected.
            TPenMode mode = pen_.Mode;
            pen_ = o.pen;
            pen_.Mode = mode;
          } else if (o.kind == 2) {
            brush_ = o.brush;
            bk_mode_ = brush_.Style == bsSolid ? OPAQUE : TRANSPARENT;
          } else if (o.kind == 3) {
            TColor color = font_.Color;
            font_ = o.font;
            font_.Color = color;
          }
        }
        break;
      }
      // The selected pen, brush and font are copies, so erasing the table entry does not affect
      // what is drawn next.
      case EMR_DELETEOBJECT: Need(12); objects_.erase(U32(rec_ + 8)); break;
      case EMR_SETBKMODE: Need(12); bk_mode_ = U32(rec_ + 8) == TRANSPARENT ? TRANSPARENT : OPAQUE; break;
      case EMR_SETTEXTCOLOR: Need(12); font_.Color = ColorOf(U32(rec_ + 8)); break;
      case EMR_SETROP2: {
        Need(12);
        uint32_t rop = U32(rec_ + 8);
        // Searches the table backwards. Its sixteen codes are all different, so at most one mode
        // matches, and an unknown code leaves the mode unchanged.
        for (uint8_t m = 0; m < 16; ++m) {
          if (kRop2[m] == rop) pen_.Mode = static_cast<TPenMode>(m);
        }
        break;
      }
      case EMR_POLYLINE:
      case EMR_POLYGON: {
        std::vector<TPoint> points = Points(24);
        Sync(false);
        Add(type == EMR_POLYLINE ? K::Polyline : K::Polygon, BoundsAt(8)).Points = std::move(points);
        break;
      }
      case EMR_RECTANGLE:
      case EMR_ELLIPSE: {
        Need(24);
        Sync(false);
        // This record type has no bounds field, so the box itself is used, without allowing for
        // the width of the pen. Rounded rectangles and arcs are handled the same way.
        TRect box = RectAt(8);
        Add(type == EMR_RECTANGLE ? K::Rectangle : K::Ellipse, box).Rect = box;
        break;
      }
      case EMR_ROUNDRECT: {
        Need(32);
        Sync(false);
        TRect box = RectAt(8);
        TMetafileRecord& r = Add(K::RoundRect, box);
        r.Rect = box;
        r.Points = {{F(24), F(28)}};
        break;
      }
      case EMR_ARC:
      case EMR_CHORD:
      case EMR_PIE: {
        Need(40);
        Sync(false);
        TRect box = RectAt(8);
        TMetafileRecord& r = Add(type == EMR_ARC ? K::Arc : type == EMR_CHORD ? K::Chord : K::Pie, box);
        r.Rect = box;
        r.Points = {{F(24), F(28)}, {F(32), F(36)}};
        break;
      }
      case EMR_BITBLT: {
        Need(100);
        if (U32(rec_ + 40) != kPatCopy || U32(rec_ + 88) != 0) break;  // only pattern fills
        Sync(false);
        TRect rect = Bounds(F(24), F(28), F(32), F(36));
        Add(K::FillRect, rect).Rect = rect;
        break;
      }
      case EMR_SETPIXELV: {
        Need(20);
        // No Sync is needed, because the pixel brings its own colour and uses no pen or brush.
        TMetafileRecord& r = Add(K::SetPixel, Bounds(F(8), F(12), 1, 1));
        r.Points = {{F(8), F(12)}};
        r.Value = ColorOf(U32(rec_ + 16));
        break;
      }
      case EMR_EXTTEXTOUTW: Text(); break;
      case EMR_STRETCHDIBITS: Image(); break;
      case EMR_INTERSECTCLIPRECT: Need(24); Add(K::IntersectClip, {}).Rect = RectAt(8); break;
      case EMR_EXTSELECTCLIPRGN: {
        Need(16);
        uint32_t bytes = U32(rec_ + 8);
        TMetafileRecord& r = Add(K::SelectClip, {});
        if (bytes >= 32 && bytes <= rec_size_ - 16) {
          uint32_t n = U32(rec_ + 16 + 8);
          if (n > (bytes - 32) / 16) InvalidMetafile();
          // Set even when the count is 0, so a region without rectangles stays an empty clip. A
          // record without region data leaves HasRect false, which means no clip.
          r.HasRect = true;
          for (uint32_t i = 0; i < n; ++i) r.ClipRects.push_back(RectAt(16 + 32 + 16 * i));
        }
        break;
      }
      case EMR_SAVEDC:
        Add(K::SaveClip, {});
        ++depth_;
        break;
      case EMR_RESTOREDC: {
        Need(12);
        int32_t relative = F(8);
        // Negative values count back from the current depth, positive ones name the level itself.
        // Levels that are not open are dropped, so each RestoreClip record refers to a SaveClip
        // record before it.
        int32_t k = relative < 0 ? depth_ + 1 + relative : relative;
        if (k >= 1 && k <= depth_) {
          Add(K::RestoreClip, {}).Value = k;
          depth_ = k - 1;
        }
        break;
      }
      default: break;
    }
  }

  static TRect Bounds(int32_t x, int32_t y, int32_t w, int32_t h) { return {x, y, x + w, y + h}; }

  void Text() {
    Need(76);
    uint32_t n = U32(rec_ + 44);
    uint32_t off_string = U32(rec_ + 48);
    uint32_t off_dx = U32(rec_ + 72);
    // The tests build on each other: the subtraction in the last one cannot wrap because
    // off_string has already been checked. The product is computed in 64 bits so that a large n
    // cannot wrap either.
    if (n > rec_size_ / 2 || off_string > rec_size_ || 2 * static_cast<uint64_t>(n) > rec_size_ - off_string) {
      InvalidMetafile();
    }
    Sync(true);
    TMetafileRecord& r = Add(TMetafileRecordKind::Text, BoundsAt(8));
    r.Points = {{F(36), F(40)}};
    r.Value = F(52);
    TRect rect = RectAt(56);
    r.HasRect = rect.Right >= rect.Left && rect.Bottom >= rect.Top;
    if (r.HasRect) r.Rect = rect;
    for (uint32_t i = 0; i < n; ++i) r.Text.push_back(static_cast<char16_t>(U16(rec_ + off_string + 2 * i)));
    // Unlike a bad string, unusable advances do not reject the file. Each character then gets 0,
    // so Advances always has the same length as Text.
    bool has_dx = off_dx != 0 && off_dx <= rec_size_ && 4 * static_cast<uint64_t>(n) <= rec_size_ - off_dx;
    for (uint32_t i = 0; i < n; ++i) r.Advances.push_back(has_dx ? F(off_dx + 4 * i) : 0);
  }

  void Image() {
    Need(80);
    uint32_t off_bmi = U32(rec_ + 48);
    uint32_t cb_bmi = U32(rec_ + 52);
    uint32_t off_bits = U32(rec_ + 56);
    uint32_t cb_bits = U32(rec_ + 60);
    // Each offset is checked before it is subtracted, so neither difference can wrap. The two
    // blocks need not be adjacent, since they are copied separately below.
    if (cb_bmi < 40 || off_bmi > rec_size_ || cb_bmi > rec_size_ - off_bmi || off_bits > rec_size_ ||
        cb_bits > rec_size_ - off_bits) {
      InvalidMetafile();
    }
    // A BMP file around the DIB, read by the bitmap's own reader.
    std::vector<uint8_t> file(14);
    file[0] = 'B';
    file[1] = 'M';
    // The file header takes 14 bytes, followed by the DIB header and the pixels. With the 40-byte
    // header the encoder writes, the pixels start at 54. The total goes to byte 2 and the pixel
    // offset to byte 10.
    uint32_t total = 14 + cb_bmi + cb_bits;
    uint32_t offset = 14 + cb_bmi;
    for (int i = 0; i < 4; ++i) {
      file[2 + i] = static_cast<uint8_t>(total >> (8 * i));
      file[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
    }
    file.insert(file.end(), data_ + rec_ + off_bmi, data_ + rec_ + off_bmi + cb_bmi);
    file.insert(file.end(), data_ + rec_ + off_bits, data_ + rec_ + off_bits + cb_bits);
    TMemoryStream stream;
    stream.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
    stream.SetPosition(0);
    auto bitmap = std::make_shared<TBitmap>();
    bitmap->LoadFromStream(stream);
    if (bitmap->PixelFormat() == pf32bit) {
      // The encoder writes each image with 32 bits, opaque ones too, so the format alone does not
      // show whether alpha matters. One pixel with alpha other than 255 is enough to keep it;
      // otherwise the bitmap becomes 24-bit. The scan stops at the first such pixel.
      bool alpha = false;
      for (int32_t y = 0; y < bitmap->Height() && !alpha; ++y) {
        for (int32_t x = 0; x < bitmap->Width() && !alpha; ++x) alpha = bitmap->GetAlpha(x, y) != 255;
      }
      if (alpha) {
        bitmap->SetAlphaFormat(afDefined);
      } else {
        bitmap->SetPixelFormat(pf24bit);
      }
    }
    TRect dest = Bounds(F(24), F(28), F(72), F(76));
    Sync(false);
    TMetafileRecord& r = Add(TMetafileRecordKind::Bitmap, dest);
    r.Rect = dest;
    int32_t sx = F(32), sy = F(36), sw = F(40), sh = F(44);
    // Source y counts from the bottom of the DIB.
    r.Source = {sx, bitmap->Height() - sy - sh, sx + sw, bitmap->Height() - sy};
    r.Image = std::move(bitmap);
  }

  const uint8_t* data_;
  size_t size_;
  size_t rec_ = 0;
  size_t rec_size_ = 0;
  std::vector<TMetafileRecord> records_;
  std::unordered_map<uint32_t, Object> objects_;
  TPenData pen_;
  TBrushData brush_;
  TFontData font_;
  int32_t bk_mode_ = OPAQUE;
  // The emitted values are what a player would have selected after the records produced so far.
  // The members without that prefix follow the file and may be ahead of them until the next Sync.
  TPenData emitted_pen_;
  TBrushData emitted_brush_;
  TFontData emitted_font_;
  int32_t emitted_bk_mode_ = OPAQUE;
  bool pen_known_ = false;
  bool brush_known_ = false;
  bool font_known_ = false;
  int32_t depth_ = 0;
};

}  // namespace

void TMetafile::SaveToStream(TStream& stream) {
  Writer w;
  // The header must be the first record, because the patches at the end use fixed offsets from the
  // start of the buffer.
  size_t header = w.Begin(EMR_HEADER);
  TRect bounds;
  for (const TMetafileRecord& r : records_) bounds = UnionRect(bounds, r.Bounds);
  w.Bounds(bounds);
  w.Rect({0, 0, MMWidth(), MMHeight()});
  w.U32(kSignature);
  w.U32(0x10000);
  w.U32(0);  // total size, patched below
  w.U32(0);  // record count, patched below
  // Must cover the highest handle the encoder uses, which is 6 for the second font, plus slot 0.
  // Another object kind with two handles would make it 9.
  w.U16(7);  // handles: the table slot 0 and two per object kind
  w.U16(0);
  w.U32(0);
  w.U32(0);
  w.U32(0);
  w.I32(1920);  // reference device: 1920 x 1080 pixels at 96 per inch
  w.I32(1080);
  // The same screen in millimetres: 1920 / 96 * 25.4 = 508, and 1080 / 96 * 25.4 = 285.75, rounded
  // to 286. The micrometre fields below keep the exact 285750.
  w.I32(508);
  w.I32(286);
  w.U32(0);
  w.U32(0);
  w.U32(0);
  w.I32(508000);
  w.I32(285750);
  w.End(header);
  EmfEncoder(w).Encode(records_);
  size_t eof = w.Begin(EMR_EOF);
  w.U32(0);
  w.U32(16);
  // The end record repeats its own size in its last field: 8 bytes of type and size and three
  // fields of 4 make 20.
  w.U32(20);
  w.End(eof);
  // Only now are the totals known. Both patches must follow the last End, or the end record would
  // not be counted.
  w.Patch(48, static_cast<uint32_t>(w.out.size()));
  w.Patch(52, w.records);
  stream.WriteBuffer(w.out.data(), static_cast<int64_t>(w.out.size()));
}

void TMetafile::LoadFromStream(TStream& stream) {
  const int64_t available = stream.Size() - stream.Position();
  // 88 bytes is the shortest EMF header and covers the fields read here. The checks on type,
  // signature and total size come before the larger buffer is allocated, and the total may not
  // exceed what the stream still holds.
  if (available < 88) InvalidMetafile();
  std::vector<uint8_t> bytes(88);
  stream.ReadBuffer(bytes.data(), 88);
  auto u32 = [&](size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
  };
  if (u32(0) != EMR_HEADER || u32(40) != kSignature) InvalidMetafile();
  uint32_t total = u32(48);
  if (total < 88 || total > available) InvalidMetafile();
  bytes.resize(total);
  // Reads just the bytes the header claims, which leaves the stream directly behind the metafile
  // for whatever follows it.
  stream.ReadBuffer(bytes.data() + 88, total - 88);
  auto frame_right = static_cast<int32_t>(u32(32)) - static_cast<int32_t>(u32(24));
  auto frame_bottom = static_cast<int32_t>(u32(36)) - static_cast<int32_t>(u32(28));
  // Decodes into a local vector first. If the data is rejected, the exception leaves this metafile
  // with its old records and size.
  std::vector<TMetafileRecord> records = EmfDecoder(bytes.data(), bytes.size()).Decode();
  records_ = std::move(records);
  // The frame is in hundredths of a millimetre, 2540 to the inch, and the size is in pixels at 96
  // per inch. A frame 2646 wide gives 100.006, rounded to 100. An inverted frame gives 0.
  width_ = std::max(0, static_cast<int32_t>(std::lround(frame_right * 96.0 / 2540)));
  height_ = std::max(0, static_cast<int32_t>(std::lround(frame_bottom * 96.0 / 2540)));
  Changed();
}

}  // namespace platform
