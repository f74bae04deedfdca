// Page content of the PDF export: every view of a page becomes content
// stream operators (text objects with their fonts, frames, lines with
// arrowheads, shapes). Coordinates: report pixels at 96 per inch from the
// top left become points from the bottom left.
#include <cmath>
#include <numbers>

#include "platform/classes/string_list.h"
#include "platform/classes/sync_objs.h"
#include "platform/classes/memory_stream.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/graphics/font.h"
#include "report/export/pdf/pdf_export.h"
#include "report/export/pdf/pdf_font.h"
#include "report/engine/preview_pages.h"
#include "report/model/draw_text.h"
#include "report/model/frame.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/shape_view.h"
#include "report/model/view.h"
#include "report/model/xml_document.h"
#include "report/model/wide_strings.h"

namespace report {

using platform::AnsiString;
using platform::Extended;
using platform::String;

namespace {

// Draws report views by appending PDF operators to out_stream_, one view per call of WriteObject.
// That method builds a TqvxPDFContentWriter, which formats the view's box once, records a link if
// there is one, and then writes the view as text, line, shape or, failing these, as a raster
// picture. Page height and margins must be set before, because the writer reads them when it is
// built. Fonts are looked up per page in page_fonts_, whose pointers refer to records kept in
// fonts_. Links do not go into the stream but into links_ and annots_.
int32_t Nearest(Extended v) { return static_cast<int32_t>(platform::Round(v)); }

// Appends to lines without clearing it. Empty lines in the middle are kept, so "a", a blank line
// and "b" give three entries, but a final line break adds no empty entry and empty text gives
// none.
void SplitLines(const String& text, std::vector<String>& lines) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(u"\r\n", start);
    if (end == String::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

}  // namespace

// Returns three operands without an operator, so the caller adds RG for strokes or rg for fills.
// The low byte is red: 0x0000FF gives 1, 0, 0. The last converted colour is remembered under its
// unresolved value, which saves formatting when neighbouring views share a colour.
AnsiString TqvxPDFExport::ColorOperandText(platform::TColor color) {
  if (color == 0) return "0 0 0";
  if (color == 0xFFFFFF) return "1 1 1";
  if (color == last_color_) return last_color_result_;
  const auto rgb = static_cast<uint32_t>(platform::ColorToRGB(color));
  const AnsiString text = FloatText((rgb & 0xFF) / 255.0L) + " " + FloatText(((rgb >> 8) & 0xFF) / 255.0L) + " " +
                          FloatText(((rgb >> 16) & 0xFF) / 255.0L);
  last_color_ = color;
  last_color_result_ = text;
  return text;
}

// Two-digit variant using integer arithmetic: 128 gives 128 * 100 / 256 = 50, written 0.50. The
// ends are handled apart, because 255 would otherwise come out as 0.99 and white would not be
// pure.
AnsiString TqvxPDFExport::ColorByteText(platform::TColor color) {
  const auto rgb = static_cast<uint32_t>(platform::ColorToRGB(color));
  AnsiString out;
  for (int i = 0; i < 3; ++i) {
    const uint32_t b = (rgb >> (8 * i)) & 0xFF;
    if (i > 0) out += " ";
    if (b == 0) {
      out += "0";
    } else if (b == 255) {
      out += "1";
    } else {
      char text[8];
      std::snprintf(text, sizeof text, "0.%02u", b * 100 / 256);
      out += text;
    }
  }
  return out;
}

// Long parts are six widths and short ones two, so patterns grow with the line. At width 1, qsDot
// gives 2 on and 6 off; qsDash gives the single number 6, which PDF repeats for the gap. Other
// styles write an empty array, which also cancels a pattern left by an earlier line.
AnsiString TqvxPDFExport::DashPatternText(int style, Extended width) {
  const AnsiString d = FloatText(width * 6) + " ";
  const AnsiString t = FloatText(width * 2) + " ";
  switch (style) {
    case qsDash: return "[" + d + "] 0 d";
    case qsDot: return "[" + t + d + "] 0 d";
    case qsDashDot: return "[" + d + d + t + d + "] 0 d";
    case qsDashDotDot: return "[" + d + d + t + d + t + d + "] 0 d";
    default: return "[] 0 d";
  }
}

// Expects corners already in page points. B fills the path as if it were closed and strokes the
// three sides drawn, with width 0 meaning the thinnest line the device has.
AnsiString TqvxPDFExport::PageColorFill(platform::TColor color, Extended l, Extended b, Extended r, Extended t) {
  const AnsiString k = ColorByteText(color);
  return "0.00 w\r\n" + k + " RG\r\n" + k + " rg\r\n" + FloatText(l) + " " + FloatText(b) + " m\r\n" + FloatText(r) +
         " " + FloatText(b) + " l\r\n" + FloatText(r) + " " + FloatText(t) + " l\r\n" + FloatText(l) + " " +
         FloatText(t) + " l\r\nB\r\n";
}

// Reuses the record of a matching font, so the document holds one per distinct font.
TqvxPDFFont& TqvxPDFExport::FindDocumentFont(const platform::TFont& font) {
  for (const auto& f : fonts_) {
    if (f->Matches(font)) return *f;
  }
  auto record = std::make_unique<TqvxPDFFont>(font);
  record->FillOutlineTextMetrix();
  // Named before it is added, so the number equals its index: the first font is /F0. The returned
  // reference survives growth of the list because the record itself lives on the heap.
  record->Name = "/F" + std::to_string(fonts_.size());
  fonts_.push_back(std::move(record));
  return *fonts_.back();
}

// Returns a position in the page's own list, adding the font on first use. That list only borrows
// the record, which must therefore outlive the page.
int TqvxPDFExport::FindPageFont(const platform::TFont& font) {
  for (size_t i = 0; i < page_fonts_.size(); ++i) {
    if (page_fonts_[i]->Matches(font)) return static_cast<int>(i);
  }
  page_fonts_.push_back(&FindDocumentFont(font));
  return static_cast<int>(page_fonts_.size()) - 1;
}

// The drawing of one view; the box texts are those every method shares.
struct TqvxPDFContentWriter {
  TqvxPDFExport& pdf;
  TqvxView& view;
  Extended page_top;  // FHeight - FMarginTop
  // Box edges and size in points, ready for output. WriteText shrinks four of them when there is a
  // shadow, and the methods it calls afterwards then draw the smaller box.
  AnsiString left, top, right, bottom, width_pt, height_pt;

  TqvxPDFContentWriter(TqvxPDFExport& export_filter, TqvxView& v) : pdf(export_filter), view(v) {
    page_top = pdf.height_ - pdf.margin_top_;
    left = N(PageX(view.AbsLeft()));
    top = N(PageY(view.AbsTop()));
    right = N(PageX(view.AbsLeft() + view.Width()));
    bottom = N(PageY(view.AbsTop() + view.Height()));
    width_pt = N(view.Width() * 0.75L);
    height_pt = N(view.Height() * 0.75L);
  }

  static AnsiString N(Extended v) { return TqvxPDFExport::FloatText(v); }
  [[nodiscard]] Extended PageX(Extended x) const { return x * 0.75L + pdf.margin_left_; }
  // Scales 96 pixels to 72 points and flips the axis: with page_top at 800, y = 96 lands at 728.
  // Larger report values lie lower on the page.
  [[nodiscard]] Extended PageY(Extended y) const { return page_top - y * 0.75L; }
  void Line(const AnsiString& text) {
    pdf.out_stream_ += text;
    pdf.out_stream_ += "\r\n";
  }
  // Either part may be empty, which leaves out the separating space; painting operators such as S
  // take no operands.
  void WriteOperator(const AnsiString& operands, const AnsiString& op) {
    if (operands.empty()) {
      Line(op);
    } else if (op.empty()) {
      Line(operands);
    } else {
      Line(operands + " " + op);
    }
  }
  [[nodiscard]] AnsiString PointText(Extended x, Extended y) const { return N(PageX(x)) + " " + N(PageY(y)); }
  void PathMoveTo(Extended x, Extended y) { WriteOperator(PointText(x, y), "m"); }
  void PathLineTo(Extended x, Extended y) { WriteOperator(PointText(x, y), "l"); }
  // The first two points are controls and the third is the end; the curve starts wherever the path
  // currently is.
  void PathCurveTo(Extended x1, Extended y1, Extended x2, Extended y2, Extended x3, Extended y3) {
    WriteOperator(PointText(x1, y1) + " " + PointText(x2, y2) + " " + PointText(x3, y3), "c");
  }

  // Strokes the sides that are switched on. One colour serves them all, but style and width belong
  // to the side, so each is a path of its own with its own S.
  void WriteFrame() {
    TqvxFrame& frame = *view.Frame();
    if (frame.Typ().ToInt() == 0 || frame.Color() == platform::clNone) return;
    Line(pdf.ColorOperandText(frame.Color()) + " RG");
    struct Side {
      TqvxFrameType type;
      TqvxFrameLine* line;
      const AnsiString* x1;
      const AnsiString* y1;
      const AnsiString* x2;
      const AnsiString* y2;
    };
    // Points at the texts of the writer instead of copying them, so a box reduced for its shadow
    // gets its frame at the reduced edges.
    const Side sides[] = {{ftTop, frame.TopLine(), &left, &top, &right, &top},
                          {ftRight, frame.RightLine(), &right, &top, &right, &bottom},
                          {ftBottom, frame.BottomLine(), &left, &bottom, &right, &bottom},
                          {ftLeft, frame.LeftLine(), &left, &top, &left, &bottom}};
    for (const Side& s : sides) {
      if (!frame.Typ().Contains(s.type)) continue;
      Line(TqvxPDFExport::DashPatternText(s.line->Style(), s.line->Width()));
      Line(N(s.line->Width() * 0.75L) + " w");
      Line(*s.x1 + " " + *s.y1 + " m");
      Line(*s.x2 + " " + *s.y2 + " l");
      Line("S");
    }
  }

  void WriteObjectLink();
  // A link to the 0-based prepared page at `top_px` pixels from its top.
  void WriteLinkAnnotation(int page, Extended top_px);
  void WritePicture();
  void WriteText(TqvxCustomMemoView& memo);
  void WriteLineView(TqvxCustomLineView& line);
  void WriteArrow(TqvxCustomLineView& line, Extended x1, Extended y1, Extended x3, Extended y3);
  void WriteShape(TqvxShapeView& shape);
  void WriteRoundRect(TqvxShapeView& shape);
};

// Paints from back to front: clip, shadow, background, frame, ruled lines, then text. The shared
// layout object breaks and measures the lines in pixels, and this method places them in points.
// The layout keeps its settings between calls, so it stays locked from its setup to the last
// measurement.
void TqvxPDFContentWriter::WriteText(TqvxCustomMemoView& memo) {
  TqvxFrame& frame = *memo.Frame();
  const Extended fw = frame.Width();
  const Extended swd = frame.ShadowWidth();
  // Size of the box without the shadow band; the text lines further down are aligned within it as
  // well.
  const Extended sw = memo.Width() - swd;
  const Extended sh = memo.Height() - swd;
  const Extended abs_left = memo.AbsLeft();
  const Extended abs_top = memo.AbsTop();
  // Saves the graphics state; the Q at the end drops the clip, rotation, font and colours, so they
  // do not leak into the next view.
  Line("q");
  // The clip is the box widened by the frame width on each side, since a stroke is centred on the
  // edge. A box 100 pixels wide with a frame of 2 clips at 104 pixels, or 78 points. W marks the
  // path as clip and n ends it without painting.
  Line(N(PageX(abs_left - fw)) + " " + N(PageY(abs_top + memo.Height() + fw)) + " " +
       N((2 * fw + memo.Width()) * 0.75L) + " " + N((2 * fw + memo.Height()) * 0.75L) + " re");
  Line("W");
  Line("n");
  if (frame.DropShadow()) {
    // From here on the texts describe the box without its shadow: 100 pixels with a shadow of 4
    // leave 96, or 72 points.
    width_pt = N(sw * 0.75L);
    height_pt = N(sh * 0.75L);
    right = N(PageX(abs_left + sw));
    bottom = N(PageY(abs_top + sh));
    const AnsiString k = pdf.ColorOperandText(frame.ShadowColor());
    Line(k + " rg");
    Line(k + " RG");
    // Rectangles are given by their lower left corner. This right-hand strip ends swd below the
    // top edge, and the lower strip starts swd from the left, which gives the offset look.
    Line(N(PageX(abs_left + sw)) + " " + N(PageY(abs_top + sh + swd)) + " " + N(swd * 0.75L) + " " +
         N(sh * 0.75L) + " re");
    Line("B");
    Line(N(PageX(abs_left + swd)) + " " + N(PageY(abs_top + sh + swd)) + " " + N(sw * 0.75L) + " " +
         N(swd * 0.75L) + " re");
    Line("B");
  }
  TqvxDrawText& layout = qvxSharedDrawText();
  // The layout lock first, the PDF lock second; left in reverse order.
  TqvxDrawTextLocker layout_lock(layout);
  platform::TCriticalSection& pdf_lock = qvxPDFLock();
  pdf_lock.Enter();
  // Releases the lock on leaving the method, even by an exception. Being declared after
  // layout_lock, it is destroyed first.
  struct Leave {
    platform::TCriticalSection& lock;
    ~Leave() { lock.Leave(); }
  } leave{pdf_lock};

  // An active highlight is written into the memo itself, so font and colour must be read after
  // this point; reading them earlier would use the normal look.
  if (memo.Highlight() != nullptr && memo.Highlight()->Active()) {
    memo.Font()->Assign(memo.Highlight()->Font());
    memo.SetColor(memo.Highlight()->Color());
  }
  platform::TFont& font = *memo.Font();
  layout.SetFont(font);
  layout.SetOptions(memo.WordWrap(), memo.AllowHTMLTags(), memo.RTLReading(), memo.WordBreak(), memo.Clipped(),
                    memo.Wysiwyg(), memo.Rotation());
  layout.SetGaps(memo.ParagraphGap(), memo.CharSpacing(), memo.LineSpacing());
  // The far edges are rounded from their sums, not from a rounded width, so two boxes sharing an
  // edge get the same pixel for it. Left 10.4 and width 20.4 give 10 and 31.
  int32_t l = Nearest(abs_left);
  int32_t t = Nearest(abs_top);
  int32_t r = Nearest(abs_left + memo.Width());
  int32_t b = Nearest(abs_top + memo.Height());
  // Keeps text off the frame by about half its width: with a width of 3, left and top move in by 1
  // pixel, right and bottom by 2.
  if (frame.Typ().Contains(ftLeft)) l += Nearest((fw - 1) / 2);
  if (frame.Typ().Contains(ftRight)) r -= Nearest(fw / 2);
  if (frame.Typ().Contains(ftTop)) t += Nearest((fw - 1) / 2);
  if (frame.Typ().Contains(ftBottom)) b -= Nearest(fw / 2);
  const int32_t gx = Nearest(memo.GapX());
  const int32_t gy = Nearest(memo.GapY());
  // Lines cut as the preview cuts them: in the narrowest the box takes.
  r -= qvxSpanExcess(abs_left, memo.Width());
  if (qvxLinesAlongHeight(memo.Rotation())) b -= qvxSpanExcess(abs_top, memo.Height());
  // With l = 10, r = 110 and a gap of 2 the text area runs from 12 to 109.
  platform::TRect rect{l + gx, t + gy, r - gx + 1, b - gy + 1};
  // A width fitted to the text holds its lines, as in the preview.
  if (memo.AutoWidth()) rect.Right = rect.Left + 10000;
  // Scale 1, so the layout measures in report pixels; conversion to points happens at output.
  layout.SetDimensions(1, 1, 1, rect, rect);
  layout.SetText(*memo.Memo());
  const Extended lh = layout.LineHeight();

  // Filled before the frame is drawn, because the fill would otherwise cover the inner half of its
  // lines. clNone leaves the box transparent.
  if (memo.Color() != platform::clNone) {
    Line(pdf.ColorOperandText(memo.Color()) + " rg");
    Line(left + " " + bottom + " " + width_pt + " " + height_pt + " re");
    Line("f");
  }
  WriteFrame();
  // The test on lh avoids a division by zero. A height of 100 with lines of 15 gives 6 rules, the
  // first at 1 + 1 + 15 = 17 pixels below the top when GapY is 1. They are written before the
  // rotation, so they stay level when the text turns.
  if (memo.Underlines() && lh > 0) {
    const auto count = static_cast<int64_t>(std::trunc(memo.Height() / lh));
    for (int64_t i = 0; i < count; ++i) {
      const Extended y = PageY(abs_top + memo.GapY() + 1 + (i + 1) * lh);
      Line(pdf.ColorOperandText(frame.Color()) + " RG");
      Line(N(fw * 0.75L) + " w");
      Line(left + " " + N(y) + " m");
      Line(right + " " + N(y) + " l");
      Line("S");
    }
  }
  // A negative rotation turns the other way round, as the preview draws it.
  const int32_t rotation = qvxNormalizedRotation(memo.Rotation());
  // Moves the origin to the centre of the box and turns the axes. Positions written after this are
  // offsets from the centre and must not go through PageX or PageY; at 90 degrees the matrix is 0
  // 1 -1 0.
  if (rotation > 0) {
    const Extended a = rotation * std::numbers::pi_v<Extended> / 180;
    Line(N(std::cos(a)) + " " + N(std::sin(a)) + " " + N(-std::sin(a)) + " " + N(std::cos(a)) + " " +
         N(PageX(abs_left + memo.Width() / 2)) + " " + N(PageY(abs_top + memo.Height() / 2)) + " cm");
  }
  std::vector<String> lines;
  SplitLines(layout.WrappedText(), lines);
  const auto n = static_cast<int>(lines.size());
  // Without lines no font is looked up, so a blank memo adds none to the page.
  if (n > 0) {
    const int k = pdf.FindPageFont(font);
    TqvxPDFFont& record = *pdf.page_fonts_[static_cast<size_t>(k)];
    // The em the layout measured with (not the whole points of Size).
    const Extended size = font.EmPoints();
    // Font, fill colour and character spacing are set once here, outside the text objects; they
    // stay in force over the BT and ET of the following lines.
    Line(record.Name + " " + N(size) + " Tf");
    Line(pdf.ColorOperandText(font.Color() == platform::clNone ? 0 : font.Color()) + " rg");
    Extended cs = memo.CharSpacing() * 0.75L;
    if (cs != 0) Line(N(cs) + " Tc");
    // Distances of underline and strikeout from the baseline, as shares of the em: at 10 points,
    // 1.2 below and 2.8 above.
    const Extended uo = size * 0.12L;
    const Extended so = size * 0.28L;
    // The lines are measured singly from here, so the paragraph gap is taken out of the layout and
    // added by hand to the first line. Line height was read earlier, from the complete text.
    layout.SetGaps(0, memo.CharSpacing(), memo.LineSpacing());
    const TqvxHAlign ha = memo.HAlign();
    const TqvxVAlign va = memo.VAlign();
    platform::TStringList one;
    std::u16string glyphs;
    for (int i = 0; i < n; ++i) {
      const String& text = lines[static_cast<size_t>(i)];
      // Nothing is written for an empty line, but i still advances, so the lines below keep their
      // place.
      if (text.empty()) continue;
      const Extended fg = i == 0 ? memo.ParagraphGap() : 0;
      // The spacing operator is already written, so cs now serves as an x offset: right-aligned
      // lines move right by one character gap, 1.5 points for a spacing of 2 pixels, and the
      // others not at all.
      if (ha != haRight) cs = 0;
      one.Clear();
      one.Add(text);
      layout.SetText(one);
      const Extended w = layout.CalcWidth();
      Extended x;
      Extended y;
      if (rotation > 0) {
        // Near the vertical, text runs along the height of the box, so the two sides change roles:
        // at 90 degrees the line length is sh and the lines stack across sw.
        const bool swap = (rotation >= 45 && rotation <= 135) || (rotation >= 225 && rotation <= 315);
        const Extended aa = swap ? sh : sw;
        const Extended bb = swap ? sw : sh;
        const Extended p = aa / 2;
        // Start of the line measured from the centre. With 200 pixels along the text and a line of
        // 60, left alignment gives -100, centre -30 and right 40.
        const Extended left_rot = ha == haCenter ? -w / 2 : ha == haRight ? p - w : -p;
        const Extended q = bb / 2;
        // Lower edge of line i, counted downwards from the centre. Three centred lines of 20
        // pixels end at -10, 10 and 30; with bottom alignment the last one ends exactly at q.
        const Extended top_rot = va == vaCenter   ? (i + 1) * lh - n * lh / 2
                                 : va == vaBottom ? q - (n - i - 1) * lh
                                                  : (i + 1) * lh - q;
        x = left_rot * 0.75L + cs;
        // The sign turns because PDF counts upwards, and the baseline is lifted by 0.4 em above
        // the lower edge of the line.
        y = -top_rot * 0.75L + size * 0.4L;
      } else {
        // Left limit of the text: one and a half gaps plus a hundredth of the em, and the
        // paragraph gap on the first line. p2 is the width left for alignment.
        const Extended p1 = abs_left + memo.GapX() + size * 0.01L + memo.GapX() / 2 + fg;
        const Extended p2 = sw - 2 * memo.GapX() - fg;
        const Extended line_left = ha == haCenter ? p1 + (p2 - w) / 2 : ha == haRight ? p1 + p2 - w : p1;
        const Extended q1 = abs_top + memo.GapY() - size * 0.1L;
        const Extended q2 = sh - 2 * memo.GapY();
        // Places the bottom of line i, with the whole block of n lines aligned first. Three lines
        // of 20 pixels centred in 100 end at 40, 60 and 80 below q1.
        const Extended line_top = va == vaCenter   ? q1 + (q2 - n * lh) / 2 + (i + 1) * lh
                                  : va == vaBottom ? q1 + q2 - (n - i - 1) * lh
                                                   : q1 + (i + 1) * lh;
        x = PageX(line_left) + cs;
        y = PageY(line_top);
      }
      // Turns characters into codes of this font record, so the string below makes sense only with
      // the font selected by Tf above.
      record.RemapString(text, memo.RTLReading(), glyphs);
      AnsiString hex;
      hex.reserve(glyphs.size() * 4);
      char digits[8];
      for (char16_t g : glyphs) {
        // Four digits per code, so 0x41 becomes 0041. Hexadecimal strings need no escaping of
        // brackets or backslashes.
        std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(g));
        hex += digits;
      }
      // BT resets the text position, so Td takes this line's own coordinates instead of a step
      // from the previous line.
      Line("BT");
      Line(N(x) + " " + N(y) + " Td");
      Line("<" + hex + "> Tj");
      Line("ET");
      // Drawn after ET because path operators are not allowed inside a text object. The rule is
      // 0.08 em thick and as long as the measured line; under a rotation it turns with the text.
      const auto rule = [&](Extended offset) {
        WriteOperator(pdf.ColorOperandText(font.Color()), "RG");
        WriteOperator(N(size * 0.08L), "w");
        WriteOperator(N(x) + " " + N(y + offset), "m");
        WriteOperator(N(w * 0.75L + x) + " " + N(y + offset), "l");
        WriteOperator("", "S");
      };
      if (font.Style().Contains(platform::fsUnderline)) rule(-uo);
      if (font.Style().Contains(platform::fsStrikeOut)) rule(so);
    }
  }
  Line("Q");
}

// Dash, colour and width are written afresh, since no graphics state is saved here and an earlier
// view may have left other values.
void TqvxPDFContentWriter::WriteLineView(TqvxCustomLineView& line) {
  TqvxFrame& frame = *line.Frame();
  Line(TqvxPDFExport::DashPatternText(frame.Style(), frame.Width()));
  Line(pdf.ColorOperandText(frame.Color()) + " RG");
  Line(N(frame.Width() * 0.75L) + " w");
  // The far end as the line is drawn on screen and paper.
  const Extended l = line.AbsLeft();
  const Extended t = line.AbsTop();
  const TqvxLineCourse course = line.Course();
  // A vertical course ignores the width and a horizontal one the height, so a small leftover size
  // does not tilt the line.
  const Extended r = course == TqvxLineCourse::Vertical ? l : l + line.Width();
  const Extended b = course == TqvxLineCourse::Horizontal ? t : t + line.Height();
  PathMoveTo(l, t);
  PathLineTo(r, b);
  Line("S");
  // The tip is the second point passed, so the start arrow gets the ends in reverse. Points are
  // converted here because WriteArrow works in page coordinates.
  if (line.ArrowStart()) WriteArrow(line, PageX(r), PageY(b), PageX(l), PageY(t));
  if (line.ArrowEnd()) WriteArrow(line, PageX(l), PageY(t), PageX(r), PageY(b));
}

// The line comes from (x1, y1) and the tip is at (x3, y3), both in points. The method finds the
// point on the line that lies one arrow length before the tip, then sets two corners sideways from
// it.
void TqvxPDFContentWriter::WriteArrow(TqvxCustomLineView& line, Extended x1, Extended y1, Extended x3,
                                      Extended y3) {
  const Extended aw = line.ArrowWidth() * 0.75L;
  const Extended al = line.ArrowLength() * 0.75L;
  Extended xb;
  Extended yb;
  double k = 0;
  const auto between = [](Extended v, Extended a, Extended b) { return v >= std::min(a, b) && v <= std::max(a, b); };
  // Intersects the line y = kx + m with a circle of radius al around the tip, which gives two
  // roots, and takes the one between the ends. From (0, 0) to (30, 40) with length 10 the roots
  // are x = 36 and 24; 36 lies beyond the tip, so the base is (24, 32).
  if (x3 != x1) {
    k = static_cast<double>((y3 - y1) / (x3 - x1));
    const double m = static_cast<double>((x3 * y1 - x1 * y3) / (x3 - x1));
    const double aq = k * k + 1;
    const double bq = ((m - static_cast<double>(y3)) * k - static_cast<double>(x3)) * 2;
    const double cq = static_cast<double>(x3 * x3 + y3 * y3 - al * al) + m * m - 2 * static_cast<double>(y3) * m;
    const double d = bq * bq - 4 * aq * cq;
    xb = (std::sqrt(d) - bq) / (2 * aq);
    if (!between(xb, x1, x3)) xb = (-bq - std::sqrt(d)) / (2 * aq);
    yb = k * xb + m;
  } else {
    // A vertical line has no slope to divide by, so the base is simply one length below the tip,
    // or above it when the line comes from there.
    xb = x3;
    yb = y3 - al;
    if (!between(yb, y1, y3)) yb = y3 + al;
  }
  Extended c1x, c1y, c2x, c2y;
  if (x3 != x1 && y3 != y1) {
    const Extended angle = std::atan(static_cast<Extended>(k));
    // Steps at right angles to the line, by aw to either side, so the head is twice aw wide. A
    // level line with aw = 3 gets its corners 3 points above and below the base.
    c1x = xb + aw * std::sin(angle);
    c1y = yb - aw * std::cos(angle);
    c2x = xb - aw * std::sin(angle);
    c2y = yb + aw * std::cos(angle);
  } else if (x3 != x1) {
    c1x = c2x = xb;
    c1y = yb - aw;
    c2y = yb + aw;
  } else {
    c1x = xb - aw;
    c2x = xb + aw;
    c1y = c2y = yb;
  }
  Line(TqvxPDFExport::DashPatternText(line.Frame()->Style(), line.Frame()->Width()));
  Line(N(c1x) + " " + N(c1y) + " m");
  Line(N(x3) + " " + N(y3) + " l");
  Line(N(c2x) + " " + N(c2y) + " l");
  // b closes the path, fills and strokes it, with round joins from 1 j; S leaves the head as an
  // open V.
  if (line.ArrowSolid()) {
    Line("1 j");
    Line(pdf.ColorOperandText(line.Frame()->Color()) + " rg");
    Line("b");
  } else {
    Line("S");
  }
}

void TqvxPDFContentWriter::WriteShape(TqvxShapeView& shape) {
  TqvxFrame& frame = *shape.Frame();
  const Extended l = shape.AbsLeft();
  const Extended t = shape.AbsTop();
  const Extended w = shape.Width();
  const Extended h = shape.Height();
  // State shared by the closed shapes. It is a lambda because the diagonals need no fill colour
  // and the rounded rectangle writes its own.
  const auto head = [&] {
    Line(TqvxPDFExport::DashPatternText(frame.Style(), frame.Width()));
    Line(pdf.ColorOperandText(frame.Color()) + " RG");
    Line(N(frame.Width() * 0.75L) + " w");
    Line(pdf.ColorOperandText(shape.Color()) + " rg");
  };
  // Without a colour the outline is stroked alone, so the fill colour written by head has no
  // effect.
  const AnsiString close = shape.Color() == platform::clNone ? "S" : "B";
  switch (shape.Shape()) {
    case skRectangle:
      head();
      // The operands of re may be split over two lines, because PDF treats a line break as a
      // space.
      Line(left + " " + bottom + " ");
      Line(width_pt + " " + height_pt + " re");
      Line(close);
      break;
    case skRoundRectangle: WriteRoundRect(shape); break;
    case skEllipse: {
      head();
      const Extended rx = w / 2;
      const Extended ry = h / 2;
      // The Bezier circle constant 0.5522847498 added to and taken from 1, because points are
      // measured from the left and top edges, not the centre. With rx = 100 the controls lie at
      // about 155.2 and 44.8. Four quarter curves run from the right end through bottom, left and
      // top back to the start.
      constexpr Extended kc = 1.5522847498L;
      constexpr Extended ks = 0.4477152502L;
      Line(PointText(l + 2 * rx, t + ry) + " m");
      Line(PointText(l + 2 * rx, t + kc * ry) + " " + PointText(l + kc * rx, t + 2 * ry) + " " +
           PointText(l + rx, t + 2 * ry) + " c");
      Line(PointText(l + ks * rx, t + 2 * ry) + " " + PointText(l, t + kc * ry) + " " + PointText(l, t + ry) + " c");
      Line(PointText(l, t + ks * ry) + " " + PointText(l + ks * rx, t) + " " + PointText(l + rx, t) + " c");
      Line(PointText(l + kc * rx, t) + " " + PointText(l + 2 * rx, t + ks * ry) + " " + PointText(l + 2 * rx, t + ry) +
           " c");
      Line(close);
      break;
    }
    case skTriangle:
      head();
      // The last segment returns to the apex; S does not close a path, so the third side would
      // otherwise be missing.
      Line(PointText(l + w / 2, t) + " m " + PointText(l + w, t + h) + " l " + PointText(l, t + h) + " l " +
           PointText(l + w / 2, t) + " l");
      Line(close);
      break;
    case skDiamond:
      head();
      Line(PointText(l + w / 2, t) + " m " + PointText(l + w, t + h / 2) + " l " + PointText(l + w / 2, t + h) +
           " l " + PointText(l, t + h / 2) + " l " + PointText(l + w / 2, t) + " l");
      Line(close);
      break;
    // Open lines across the box, so they are stroked whatever the shape's colour: the first rises
    // from bottom left to top right, the second falls from top left.
    case skDiagonal1:
    case skDiagonal2:
      Line(TqvxPDFExport::DashPatternText(frame.Style(), frame.Width()));
      Line(pdf.ColorOperandText(frame.Color()) + " RG");
      Line(N(frame.Width() * 0.75L) + " w");
      if (shape.Shape() == skDiagonal1) {
        Line(left + " " + bottom + " m");
        Line(right + " " + top + " l");
      } else {
        Line(left + " " + top + " m");
        Line(right + " " + bottom + " l");
      }
      Line("S");
      break;
  }
}

void TqvxPDFContentWriter::WriteRoundRect(TqvxShapeView& shape) {
  TqvxFrame& frame = *shape.Frame();
  // Corner radius in pixels: a curve of 1 gives 3.74, of 2 gives 7.48, and 0 stands for the same
  // 7.48.
  const Extended r = shape.Curve() == 0 ? 7.48L : shape.Curve() * 3.74L;
  // Control points lie half a radius from the corner. A circular arc would need about 0.448, so
  // the corners come out slightly flatter.
  const Extended h = r / 2;
  const Extended l = shape.AbsLeft();
  const Extended t = shape.AbsTop();
  const Extended rt = l + shape.Width();
  const Extended bm = t + shape.Height();
  WriteOperator(TqvxPDFExport::DashPatternText(frame.Style(), frame.Width()), "");
  WriteOperator(pdf.ColorOperandText(frame.Color()), "RG");
  WriteOperator(N(frame.Width() * 0.75L), "w");
  WriteOperator(pdf.ColorOperandText(shape.Color()), "rg");
  // Runs along the bottom to the right, up, back along the top and down. The last curve ends at
  // the starting point, so stroking leaves no gap. Coordinates are pixels, converted by the path
  // methods.
  PathMoveTo(l + r, bm);
  PathLineTo(rt - r, bm);
  PathCurveTo(rt - h, bm, rt, bm - h, rt, bm - r);
  PathLineTo(rt, t + r);
  PathCurveTo(rt, t + h, rt - h, t, rt - r, t);
  PathLineTo(l + r, t);
  PathCurveTo(l + h, t, l, t + h, l, t + r);
  PathLineTo(l, bm - r);
  PathCurveTo(l, bm - h, l + h, bm, l + r, bm);
  WriteOperator("", shape.Color() == platform::clNone ? "S" : "B");
}

void TqvxPDFContentWriter::WriteObjectLink() {
  String url = view.URL();
  if (url.empty()) return;
  if (url[0] == u'#') {
    // An anchor of the prepared report: its page at its position.
    url.erase(0, 1);
    auto* prepared = dynamic_cast<TqvxPreviewPages*>(pdf.PreviewPages());
    // An unknown anchor, or preview pages of another type, gives no link and no error; the view is
    // still drawn.
    if (TqvxXMLItem* anchor = prepared != nullptr ? prepared->FindAnchor(url) : nullptr) {
      WriteLinkAnnotation(platform::StrToInt(anchor->PropValue(u"page")),
                          platform::StrToFloat(anchor->PropValue(u"top")));
    }
  }
  // The number after @ counts from 1 and the annotation from 0, so @3 leads to page index 2. The
  // length test keeps a lone @ from being parsed as a number.
  if (url.size() >= 2 && url[0] == u'@') WriteLinkAnnotation(platform::StrToInt(url.substr(1)) - 1, 0);
}

// Reserves the object number at once, so the page can refer to the annotation before it is
// written; links_ keeps target and rectangle for that. Number 12 adds "12 0 R" to annots_.
void TqvxPDFContentWriter::WriteLinkAnnotation(int page, Extended top_px) {
  const int32_t number = pdf.AllocObjectNumber();
  pdf.links_.push_back({number, page, left + " " + bottom + " " + right + " " + top, top_px});
  pdf.annots_ += std::to_string(number) + " 0 R \r\n";
}

// Fallback for views without a vector form here: draws the view into a bitmap, embeds it as an
// inline JPEG and puts the frame on top as lines.
void TqvxPDFContentWriter::WritePicture() {
  TqvxFrame& frame = *view.Frame();
  const Extended fw = frame.Width();
  // Plain brushes are drawn at three times the resolution, 288 per inch, for memos and for
  // print-optimized output. Other brushes stay at 1.
  const int s = ((pdf.PrintOptimized || dynamic_cast<TqvxCustomMemoView*>(&view) != nullptr) &&
                 (view.BrushStyle() == platform::bsSolid || view.BrushStyle() == platform::bsClear))
                    ? 3
                    : 1;
  const Extended l = view.AbsLeft();
  const Extended t = view.AbsTop();
  const Extended w = view.Width();
  const Extended h = view.Height();
  platform::TBitmap bitmap;
  bitmap.SetPixelFormat(platform::pf24bit);
  // One more report pixel than the size, so edges drawn on the far border still fit: 100 pixels at
  // scale 3 give 303.
  bitmap.SetSize(Nearest(s * w) + s, Nearest(s * h) + s);
  // JPEG has no transparency, so parts the view leaves unpainted must show as paper white.
  bitmap.Canvas()->Brush()->SetColor(platform::clWhite);
  bitmap.Canvas()->FillRect(platform::TRect{0, 0, bitmap.Width(), bitmap.Height()});
  {
    // The raster holds no frame: it is drawn as vector lines afterwards.
    if (fw > 0) frame.SetWidth(0);
    // Gives the frame its width back when the block ends, even if drawing throws; WriteFrame below
    // needs it.
    struct Restore {
      TqvxFrame& frame;
      Extended width;
      ~Restore() {
        if (width > 0) frame.SetWidth(width);
      }
    } restore{frame, fw};
    // The negative offset moves the view's top left corner to the origin of the bitmap.
    view.Draw(bitmap.Canvas(), s, s, -Nearest(l * s), -Nearest(t * s));
  }
  platform::TJPEGImage jpeg;
  jpeg.SetCompressionQuality(90);
  jpeg.Assign(&bitmap);
  platform::TMemoryStream data;
  jpeg.SaveToStream(data);
  const AnsiString wt = w == 0 ? AnsiString("1") : N(w * 0.75L);
  const AnsiString ht = h == 0 ? AnsiString("1") : N(h * 0.75L);
  Line("q");
  // An image fills the unit square, so this matrix stretches it to the box, with the origin at its
  // lower left corner.
  Line(wt + " 0 0 " + ht + " " + N(PageX(l)) + " " + N(PageY(t + h)) + " cm");
  Line("BI");
  Line("/W " + std::to_string(bitmap.Width()));
  Line("/H " + std::to_string(bitmap.Height()));
  Line("/CS /RGB");
  Line("/BPC 8");
  Line("/I true");
  Line("/F [/DCT]");
  Line("ID");
  // The JPEG bytes go in raw behind ID. The old length is taken before the stream grows, and the
  // data pointer after it, since resizing may move the buffer.
  const size_t at = pdf.out_stream_.size();
  pdf.out_stream_.resize(at + static_cast<size_t>(data.Size()));
  data.Seek(0, platform::soBeginning);
  data.ReadBuffer(pdf.out_stream_.data() + at, data.Size());
  Line("");
  Line("EI");
  Line("Q");
  // Comes after Q, because the matrix of the image would otherwise scale the lines too.
  WriteFrame();
}

void TqvxPDFExport::WriteObject(TqvxView& view) {
  TqvxPDFContentWriter writer(*this, view);
  // Runs first, while the box texts still cover the whole view; WriteText may cut the shadow off
  // them, which would shrink the clickable area.
  writer.WriteObjectLink();
  if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(&view)) {
    // WriteText uses a single font for the memo, so tagged text is left to the picture below. That
    // takes permission from the memo, the export option and an actual "<" in the text; a memo
    // without one stays real text.
    const bool tags = memo->AllowHTMLTags() && HTMLTags && memo->Memo()->Text().find(u'<') != String::npos;
    if ((memo->BrushStyle() == platform::bsSolid || memo->BrushStyle() == platform::bsClear) && !tags) {
      writer.WriteText(*memo);
      return;
    }
  }
  if (auto* line = dynamic_cast<TqvxCustomLineView*>(&view)) {
    writer.WriteLineView(*line);
    return;
  }
  if (auto* shape = dynamic_cast<TqvxShapeView*>(&view)) {
    writer.WriteShape(*shape);
    return;
  }
  // Reached by memos with tags or patterned brushes and by the remaining view types. Views without
  // area are skipped, and the page background is drawn only when Background is set.
  if (view.Width() > 0 && view.Height() > 0 && (Background || view.Name() != u"_pagebackground")) {
    writer.WritePicture();
  }
}

}  // namespace report
