// The text layout: wrapping with hyphenation at 600 dpi, measuring,
// splitting at the bottom of the text area, and drawing on any canvas at
// positions derived from the layout.
#include "report/model/draw_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <span>

#include "platform/classes/class_describer.h"
#include "platform/classes/strings.h"
#include "platform/classes/sync_objs.h"
#include "platform/core/format.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/core/ustring.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"

namespace report {

using namespace platform;

// Breaks paragraphs into lines on a private canvas at 600 dpi and maps that layout to a target
// canvas, so line breaks do not depend on the output device. Font, options, dimensions and gaps
// have to be set before SetText, which reads them while it fills the parallel line vectors and the
// tag records in tags_. The height, width and fitting methods then read this state,
// GetOutBoundsText cuts it at the bottom of the area, and DrawText places the lines that are left.
// CalcWidth and the drawing mark tag records as applied while they walk them, so the state of the
// records matters to whichever pass comes next.
PLATFORM_ENUM_INFO(TqvxHAlign, "haLeft", "haRight", "haCenter", "haBlock")
PLATFORM_ENUM_INFO(TqvxVAlign, "vaTop", "vaBottom", "vaCenter")

namespace {

constexpr Extended kLayoutScale = 600.0L / 96.0L;  // 600-dpi units per screen unit
constexpr char16_t kBlank = u' ';
constexpr char16_t kNoBreakSpace = u'\u00A0';
// Larger font sizes (points) are laid out at this size: a letter of 58 cm
// is beyond any report, and the 32-bit device units stay far from overflow.
constexpr int32_t kMaxFontPoints = 1638;
// About 536 million, a quarter of the int32 range, so that two such coordinates can be added
// without overflow.
constexpr int64_t kDeviceRange = std::numeric_limits<int32_t>::max() / 4;

// Half to even, as Round, under the default rounding mode; rint does not
// save and restore the floating-point environment as nearbyint does, which
// made rounding the larger part of laying out a short text. Saturates, NaN
// as 0.
int32_t RoundInt(Extended value) {
  constexpr Extended kLimit = std::numeric_limits<int32_t>::max();
  // The comparison is negated so that NaN, which compares false with everything, enters this
  // branch too instead of reaching the cast. Below the limit ties go to the even neighbour: 2.5
  // gives 2 and 3.5 gives 4.
  if (!(std::fabs(value) < kLimit)) return std::isnan(value) ? 0 : static_cast<int32_t>(value < 0 ? -kLimit : kLimit);
  return static_cast<int32_t>(std::rint(value));
}

// v + d held to the device's range.
int32_t Moved(int32_t v, int32_t d) {
  return static_cast<int32_t>(std::clamp(int64_t{v} + d, -kDeviceRange, kDeviceRange));
}

// 0..359.
class CanvasLock {
 public:
  // Holds the canvas lock for a scope, so early returns and exceptions release it as well. The
  // canvas has to outlive the scope.
  explicit CanvasLock(TCanvas* canvas) : canvas_(canvas) { canvas_->Lock(); }
  ~CanvasLock() { canvas_->Unlock(); }
  CanvasLock(const CanvasLock&) = delete;
  CanvasLock& operator=(const CanvasLock&) = delete;

 private:
  TCanvas* canvas_;
};

// Adds `units` (signed) to the n elements at `a`: evenly when fewer than
// n, else the same share to each and the rest evenly.
void SpreadOverAll(int32_t* a, int n, int32_t units) {
  // Spreading -10 over 4 elements gives each -2, and the remaining 2 units go out as -1 by
  // qvxSpreadUnits. The sum of the elements changes by exactly `units`.
  if (n <= 0 || units == 0) return;
  const int32_t sign = units < 0 ? -1 : 1;
  const int32_t magnitude = std::abs(units);
  if (magnitude < n) {
    qvxSpreadUnits(a, 0, n - 1, sign, magnitude);
    return;
  }
  for (int i = 0; i < n; ++i) a[i] += magnitude / n * sign;
  qvxSpreadUnits(a, 0, n - 1, sign, magnitude % n);
}

}  // namespace

// One lock for the whole process, made on first use. Lock and Unlock of each TqvxDrawText go
// through it, so two instances exclude each other as well.
TCriticalSection& qvxDrawTextLock() {
  static TCriticalSection lock;
  return lock;
}

// The single shared instance keeps its font, options and lines between calls. Threads that use it
// have to hold the lock from the first setter to the last read, not just around single calls.
TqvxDrawText& qvxSharedDrawText() {
  static TqvxDrawText shared;
  return shared;
}

// Compares class names up the ancestor chain, so a class derived from a printer canvas counts as
// one too. A null canvas is no printer.
bool qvxIsPrinterCanvas(const TCanvas* canvas) {
  if (canvas == nullptr) return false;
  for (TClass c = canvas->ClassType(); c != nullptr; c = c->Parent()) {
    if (c->Name() == u"TPrinterCanvas" || c->Name() == u"TqvxPrinterCanvas") return true;
  }
  return false;
}

// The remainder keeps the sign of its operand in C++, hence the second step: -90 stays -90, then
// becomes 270, while 450 becomes 90.
int32_t qvxNormalizedRotation(int32_t rotation) { return ((rotation % 360) + 360) % 360; }

// For these angles a line runs along the height of the rectangle, and SetText wraps to that side
// instead of the width.
bool qvxLinesAlongHeight(int32_t rotation) {
  const int32_t normalized = qvxNormalizedRotation(rotation);
  return (normalized >= 90 && normalized <= 179) || (normalized >= 270 && normalized <= 359);
}

// Tells how many pixels the rounded span at this position exceeds the narrowest one the same width
// can round to. Ties to even make an odd whole width lose one: width 3 at 1.5 covers 2 to 4, which
// is 2 pixels, while at 0.5 it covers 0 to 4, an excess of 2.
int32_t qvxSpanExcess(Extended left, Extended width) {
  const int32_t here = RoundInt(left + width) - RoundInt(left);
  const Extended whole = std::floor(width);
  int32_t narrowest = RoundInt(whole);
  if (whole == width && narrowest % 2 != 0) --narrowest;
  return std::max(0, here - narrowest);
}

// canvas_ points into the bitmap owned by bmp_, so bmp_ has to be initialised first and live as
// long. One pixel is enough, as the canvas serves for measuring.
TqvxDrawText::TqvxDrawText() : bmp_(std::make_unique<TBitmap>(1, 1)), canvas_(bmp_->Canvas()) {
  widths_.reserve(32768);
}

TqvxDrawText::~TqvxDrawText() = default;

void TqvxDrawText::Lock() { qvxDrawTextLock().Enter(); }
void TqvxDrawText::Unlock() { qvxDrawTextLock().Leave(); }

void TqvxDrawText::SetFont(const TFont& font) {
  // The whole-point size is kept beside the exact one because DeviceFontHeight uses it to
  // recognise text in the font's own size.
  font_size_ = std::clamp(font.Size(), -kMaxFontPoints, kMaxFontPoints);
  // The em the font was given, unrounded: a font of -13 pixels at 96 dpi is
  // 9.75 points, while its Size says 10. Measuring at the whole points would
  // make the layout 2.5 % wider than the text drawn at the font's height.
  font_points_ = std::clamp<Extended>(font.EmPoints(), -kMaxFontPoints, kMaxFontPoints);
  CanvasLock lock(canvas_);
  TFont* target = canvas_->Font();
  if (target->Name() != font.Name()) target->SetName(font.Name());
  // A negative height asks for the em height rather than the cell height. At 600 dpi 9.75 points
  // are 81.25 units, so the height is -81.
  const int32_t height = -RoundInt(font_points_ * 600.0L / 72.0L);
  if (target->Height() != height) target->SetHeight(height);
  if (target->Style() != font.Style()) target->SetStyle(font.Style());
  if (target->Charset() != font.Charset()) target->SetCharset(font.Charset());
  if (target->Color() != font.Color()) target->SetColor(font.Color());
}

void TqvxDrawText::SetOptions(bool word_wrap, bool html_tags, bool rtl_reading, bool word_break, bool clipped,
                              bool wysiwyg, int32_t rotation) {
  word_wrap_ = word_wrap;
  tags_.SetAllowTags(html_tags);
  rtl_reading_ = rtl_reading;
  word_break_ = word_break;
  wysiwyg_ = wysiwyg;
  options_ = (rtl_reading ? ETO_RTLREADING : 0) | (clipped ? ETO_CLIPPED : 0);
  // The remainder may still be negative here; the users of rotation_ normalise it.
  rotation_ = rotation % 360;
}

// original_rect_ is in unscaled screen units and rules wrapping and fitting. scaled_rect_ is in
// device units and rules placement and clipping, so the two have to describe the same area.
void TqvxDrawText::SetDimensions(Extended scale_x, Extended scale_y, Extended print_scale, const TRect& original_rect,
                                 const TRect& scaled_rect) {
  scale_x_ = scale_x;
  scale_y_ = scale_y;
  print_scale_ = print_scale;
  original_rect_ = original_rect;
  scaled_rect_ = scaled_rect;
}

void TqvxDrawText::SetGaps(Extended paragraph_gap, Extended char_spacing, Extended line_spacing) {
  paragraph_gap_ = paragraph_gap;
  char_spacing_ = char_spacing;
  line_spacing_ = line_spacing;
}

// The four vectors share one index and have to grow together. A negative width means not measured,
// which makes CalcWidth measure the line itself.
void TqvxDrawText::AddLine(const String& line, int32_t width, TqvxLineJoint joint) {
  lines_.push_back(line);
  flags_.push_back(0);
  line_widths_.push_back(width);
  joints_.push_back(joint);
}

void TqvxDrawText::SetText(const TStrings& text) {
  CanvasLock lock(canvas_);
  plain_text_.clear();
  lines_.clear();
  flags_.clear();
  line_widths_.clear();
  joints_.clear();
  if (text.Count() == 0) return;
  TFont* font = canvas_->Font();
  // Tags change the style of the measuring font while the paragraphs are wrapped, so the original
  // style is kept here and put back after the last one.
  const TFontStyles def_style = font->Style();
  tags_.SetDefaults(font->Color(), font_size_, def_style);
  const Extended w = qvxLinesAlongHeight(rotation_) ? original_rect_.Height() : original_rect_.Width();
  const int32_t width = RoundInt(w * kLayoutScale);
  const int32_t first_width = RoundInt((w - paragraph_gap_) * kLayoutScale);
  const int32_t spacing = RoundInt(char_spacing_ * kLayoutScale);
  for (int i = 0; i < text.Count(); ++i) {
    String s = text.Strings(i);
    // An empty paragraph becomes one blank, so it still yields a line with a tag record and keeps
    // its height.
    if (s.empty()) s.push_back(kBlank);
    // The source is stored with its tags still in it, because the positions in the tag records
    // point into this text and GetOutBoundsText cuts it there.
    plain_text_ += s;
    plain_text_.push_back(u'\r');
    plain_text_.push_back(u'\n');
    const size_t first = lines_.size();
    WrapLine(std::move(s), first_width, width, spacing);
    if (lines_.size() > first) {
      flags_[first] = kParagraphFirstLine;
      // Added to the flags rather than assigned, since in a paragraph of one line the first line
      // is also the last.
      flags_.back() |= kParagraphLastLine;
    }
  }
  font->SetStyle(def_style);
}

// start and pos are 1-based, and pos is the first character that no longer fits. The result is
// empty when the word offers no usable point.
String TqvxDrawText::HyphenatedPrefix(const String& s, int start, int pos) const {
  // The word runs from start to the first delimiter at or after pos; the
  // points before pos depend on no more of it than the look-ahead, so a
  // long word is not hyphenated whole at every cut.
  int end = pos;
  const int n = static_cast<int>(s.size());
  const int reach = pos + kqvxHyphenLookahead;
  while (end <= n && end < reach &&
         std::u16string_view(u" .,-;").find(s[static_cast<size_t>(end - 1)]) == std::u16string_view::npos) {
    ++end;
  }
  const String word = s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(std::max(0, end - start)));
  int chosen = 0;
  for (int k : qvxHyphenPositions(AnsiUpperCase(word))) {
    // A point has to leave at least one fitting character unused, whose place the hyphen takes:
    // with start 5 and pos 11 six letters fit, so the break comes after the fifth at the latest.
    if (k < pos - start) chosen = k;
  }
  return word.substr(0, static_cast<size_t>(chosen));
}

void TqvxDrawText::WrapLine(String s, int32_t first_width, int32_t width, int32_t spacing) {
  tags_.NewLine();
  tags_.ExpandHTMLTags(s);
  tags_.SetPosition(tags_.Position() + 2);  // the CR LF after the line in the plain text
  const int n = static_cast<int>(s.size());
  const int line_index = tags_.Count() - 1;
  if (n <= 1 || !word_wrap_) {
    AddLine(s);
    // This path measures nothing, yet the style of the first record still goes to the measuring
    // font, on which the next paragraph is measured.
    if (line_index >= 0 && tags_.ItemAt(line_index).Count() > 0 && !tags_.ItemAt(line_index).ItemAt(0).Default) {
      canvas_->Font()->SetStyle(tags_.ItemAt(line_index).ItemAt(0).Style);
    }
    return;
  }
  // Filled with running totals for the whole paragraph, so the width of any stretch is a
  // difference of two entries and nothing is measured again after a wrap.
  const int32_t total = tags_.MeasureChars(widths_, s, use_default_charset_, true, spacing, line_index, canvas_);
  if (total < first_width) {
    // Without tags every character is in the default style, so the width
    // measured here is the one CalcWidth needs.
    AddLine(s, tags_.AllowTags() ? -1 : RoundInt(static_cast<Extended>(total) - static_cast<Extended>(n) * spacing));
    return;
  }
  auto cumulative = [&](int i) { return widths_[static_cast<size_t>(i - 1)]; };  // width of s[1..i]
  auto substr = [&](int from, int to) {  // s[from..to], 1-based
    return to < from ? String() : s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
  };
  auto pair_at = [&](int i) {  // s[i..i+1] is one character
    return i < n && platform::IsHighSurrogate(s[static_cast<size_t>(i - 1)]) &&
           platform::IsLowSurrogate(s[static_cast<size_t>(i)]);
  };
  // A cut word goes on at its next letter: the line split off takes the
  // style of the record before it but keeps its own place in the text
  // (else a word cut a letter a line would all point at its first letter).
  auto cut_word = [&](int count) {
    const int lines = tags_.Count();
    const int32_t own = lines > 0 && count < tags_.ItemAt(lines - 1).Count()
                            ? tags_.ItemAt(lines - 1).ItemAt(count).Position
                            : 0;
    tags_.SplitLine(count, false);
    if (tags_.Count() > lines) tags_.ItemAt(tags_.Count() - 1).ItemAt(0).Position = own;
  };
  // Positions are 1-based. line_start is the first character of the current line, last_break the
  // latest blank that allows a wrap, and base the running total before line_start. A last_break
  // not beyond line_start means that no usable blank was found yet.
  int line_start = 1;
  int last_break = 1;
  int32_t base = 0;
  int32_t limit = first_width;
  int pos = 1;
  while (pos <= n) {
    if (s[static_cast<size_t>(pos - 1)] == kBlank) {
      bool no_wrap = false;
      if (tags_.AllowTags() && tags_.Count() > 0) {
        // Splitting makes the current line the last one in tags_, so its records are indexed from
        // line_start and not from the start of the paragraph.
        const TqvxHTMLTags& records = tags_.ItemAt(tags_.Count() - 1);
        const int k = pos - line_start;
        no_wrap = k < records.Count() && records.ItemAt(k).DontWRAP;
      }
      if (!no_wrap) last_break = pos;
    }
    // The blank is noted before this test, so one that overflows is itself the break. With ten
    // units per character and a limit of 60, "abcdef gh" overflows at the blank in position 7 and
    // gives "abcdef", and the next line starts at 8.
    if (cumulative(pos) - base <= limit) {
      ++pos;
      continue;
    }
    if (last_break <= line_start) {
      // No blank in this line: cut the word, never inside a surrogate pair.
      if (pos > line_start && pair_at(pos - 1)) --pos;
      // Not even one character fits. It is put on a line of its own all the same, because without
      // progress here the loop would never end.
      if (pos == line_start) {
        const int length = pair_at(pos) ? 2 : 1;
        AddLine(substr(pos, pos + length - 1), -1, TqvxLineJoint::kNone);
        cut_word(length);
        last_break = pos + length - 1;
      } else {
        const String prefix = word_break_ ? HyphenatedPrefix(s, line_start, pos) : String();
        if (!prefix.empty()) {
          AddLine(prefix + u"-", -1, TqvxLineJoint::kHyphen);
          tags_.SplitLine(static_cast<int>(prefix.size()), true);
          // Here last_break is the last character used up, not a blank: a prefix of 4 from
          // position 1 sets it to 4, and the next line starts at 5.
          last_break = line_start + static_cast<int>(prefix.size()) - 1;
        } else {
          AddLine(substr(line_start, pos - 1), -1, TqvxLineJoint::kNone);
          cut_word(pos - line_start);
          last_break = pos - 1;
        }
      }
    } else {
      // Tries to fill the line with the beginning of the word after the blank before giving up
      // that space.
      const String prefix = word_break_ ? HyphenatedPrefix(s, last_break + 1, pos) : String();
      if (!prefix.empty()) {
        AddLine(substr(line_start, last_break) + prefix + u"-", -1, TqvxLineJoint::kHyphen);
        // Counts source characters, without the added hyphen: line_start 1, last_break 6 and a
        // prefix of 3 give 9, and the next line starts at 10.
        const int count = last_break - line_start + static_cast<int>(prefix.size()) + 1;
        tags_.SplitLine(count, true);
        last_break = line_start + count - 1;
      } else {
        // The blank is left out of the line but counted in the split, so the records stay in step
        // with the source; the joint remembers that a blank stood here.
        AddLine(substr(line_start, last_break - 1), -1, TqvxLineJoint::kBlank);
        tags_.SplitLine(last_break - line_start + 1, false);
      }
    }
    // Scanning resumes right after the last character used up, which may lie before pos, so the
    // start of a word moved down is tested again against the new line.
    base = cumulative(last_break);
    pos = last_break + 1;
    line_start = last_break + 1;
    limit = width;
  }
  if (line_start <= n) {
    AddLine(substr(line_start, n));
  } else {
    joints_.back() = TqvxLineJoint::kLineBreak;  // the wrap fell on the paragraph's last blank
  }
}

// For a piece of a text whose paragraph began before it or goes on after it: without the first
// flag DrawText gives no indent, and without the last flag it stretches a justified line like the
// others.
void TqvxDrawText::SetParaBreaks(bool first_para_break, bool last_para_break) {
  if (lines_.empty()) return;
  if (first_para_break) flags_.front() &= ~kParagraphFirstLine;
  if (last_para_break) flags_.back() &= ~kParagraphLastLine;
}

String TqvxDrawText::DeleteTags(const String& txt) {
  String s = txt;
  tags_.ExpandHTMLTags(s);
  return s;
}

Extended TqvxDrawText::TextHeight() const { return -canvas_->Font()->Height() / kLayoutScale; }

Extended TqvxDrawText::LineHeight() const { return LinePitch(); }

Extended TqvxDrawText::CalcHeight() const {
  if (lines_.empty()) return 0;
  Extended height = LinePitch() * static_cast<Extended>(lines_.size());
  // A negative spacing pulls each line over the one before it. The last line has none after it, so
  // one spacing is given back: at -2 the height grows by 2.
  if (line_spacing_ < 0) height -= line_spacing_;
  return height;
}

Extended TqvxDrawText::CalcWidth() {
  if (lines_.empty()) return 0;
  CanvasLock lock(canvas_);
  TFont* font = canvas_->Font();
  const TFontStyles style = font->Style();
  int64_t widest = 0;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const String line = qvxTextInCharset(lines_[i], font->Charset(), use_default_charset_);
    int64_t w = 0;
    const bool runs = tags_.AllowTags() && i < static_cast<size_t>(tags_.Count()) &&
                      tags_.ItemAt(static_cast<int>(i)).Count() > 0;
    // A stored width is taken as it is, which saves measuring a line that SetText already measured
    // whole.
    if (!runs && line_widths_[i] >= 0) {
      w = line_widths_[i];
    } else if (!runs) {
      w = canvas_->TextWidth(line);
    } else {
      TqvxHTMLTags& records = tags_.ItemAt(static_cast<int>(i));
      size_t run_start = 0;
      // Goes one step past the last character so that the final run is measured too.
      for (size_t k = 0; k <= line.size(); ++k) {
        TqvxHTMLTag* tag = k < line.size() && k < static_cast<size_t>(records.Count())
                               ? &records.ItemAt(static_cast<int>(k))
                               : nullptr;
        const bool boundary = k == line.size() || (tag != nullptr && !tag->Default);
        if (!boundary) continue;
        // The finished run is measured before the style changes, since it belongs to the style set
        // at its beginning.
        if (k > run_start) w += canvas_->TextWidth(std::u16string_view(line).substr(run_start, k - run_start));
        if (tag != nullptr) {
          font->SetStyle(tag->Style);
          tag->Default = true;
        }
        run_start = k;
      }
    }
    w += RoundInt(static_cast<Extended>(line.size()) * char_spacing_ * kLayoutScale);
    if ((flags_[i] & kParagraphFirstLine) != 0) w += RoundInt(paragraph_gap_ * kLayoutScale);
    widest = std::max(widest, w);
  }
  font->SetStyle(style);
  return widest / kLayoutScale;
}

int TqvxDrawText::LinesThatFit(int least_lines) const {
  const Extended pitch = LinePitch();
  const int count = static_cast<int>(lines_.size());
  // A line that takes no height (negative spacing as large as the font)
  // never fills the area.
  if (pitch <= 0) return count;
  const Extended fit =
      std::max<Extended>(std::trunc((original_rect_.Bottom - original_rect_.Top + 1) / pitch), least_lines);
  // The limit is applied while the value is still floating point, so a huge quotient from a tiny
  // pitch does not overflow the cast.
  return fit >= count ? count : static_cast<int>(std::max<Extended>(fit, 0));
}

// Zero means that no line fits at all, so an area filled exactly reports 0.0001 instead. Height
// 100 leaves 4 at pitch 16 and 0.0001 at pitch 25. When least_lines forces more lines than fit,
// the result is negative.
Extended TqvxDrawText::UnusedSpace(int least_lines) const {
  const Extended pitch = LinePitch();
  const Extended height = original_rect_.Bottom - original_rect_.Top + 1;
  if (pitch <= 0) return 0.0001L;
  const Extended k = std::max<Extended>(std::trunc(height / pitch), least_lines);
  if (k <= 0) return 0;
  const Extended rest = height - pitch * k;
  return rest == 0 ? 0.0001L : rest;
}

String TqvxDrawText::WrappedText() const {
  String text;
  for (const String& line : lines_) {
    text += line;
    text += u"\r\n";
  }
  return text;
}

// Returns the source text from the first line that does not fit and shortens this layout to the
// lines before it, so a second call works on what the first one left. para_break reports that the
// cut fell inside a paragraph.
String TqvxDrawText::GetOutBoundsText(bool& para_break, int least_lines) {
  para_break = false;
  if (lines_.empty()) return {};
  const int fit = LinesThatFit(least_lines);
  // Everything fits: there is no rest (and no record line past the last).
  if (fit >= tags_.Count() || tags_.ItemAt(fit).Count() == 0) return {};
  lines_.resize(static_cast<size_t>(fit));
  flags_.resize(static_cast<size_t>(fit));
  line_widths_.resize(static_cast<size_t>(fit));
  joints_.resize(static_cast<size_t>(fit));
  if (fit > 0 && flags_.back() < kParagraphLastLine) para_break = true;

  const TqvxHTMLTag& split = tags_.ItemAt(fit).ItemAt(0);
  // Positions are 1-based. The clamp admits one place past the end, which gives an empty rest
  // instead of an out-of-range substr.
  const size_t at = static_cast<size_t>(std::clamp<int32_t>(split.Position, 1, static_cast<int32_t>(plain_text_.size()) + 1) - 1);
  String rest = plain_text_.substr(at);
  plain_text_.resize(at);
  if (para_break && !rest.empty() && rest.front() == kBlank) rest.erase(0, 1);

  const String wrapped = WrappedText();
  // The hyphen of a wrapped word stands in lines_ but not in the source, so the kept plain text
  // gets it here. The size test asks for more than a lone CR LF.
  if (wrapped.size() > 2 && word_break_ && !lines_.empty() && !lines_.back().empty() && lines_.back().back() == u'-') {
    plain_text_ += u"-";
  }
  if (tags_.AllowTags()) {
    // The rest starts without the tags opened before the cut, so they are written again from its
    // first record. Each goes to the very front, which leaves the font colour outermost and bold
    // innermost.
    if (split.Style.Contains(fsBold)) rest.insert(0, u"<b>");
    if (split.Style.Contains(fsItalic)) rest.insert(0, u"<i>");
    if (split.Style.Contains(fsUnderline)) rest.insert(0, u"<u>");
    const int32_t rgb = ColorToRGB(split.Color);
    // A TColor holds red in its low byte while the tag wants it first: 0x0000FF for red becomes
    // FF0000.
    const int32_t rrggbb = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    rest.insert(0, u"<font color=\"#" + IntToHex(rrggbb, 6) + u"\">");
  }
  return rest;
}

// Negative, as an em height. On screen 10 points at scale 1.5 give -20; on a 600 dpi printer 12
// points at print scale 1 give -100, and scale_y_ plays no part.
int32_t TqvxDrawText::DeviceFontHeight(int32_t size, int32_t dpi, bool printer) const {
  // The text's own size is the font's em, as measured; other sizes come
  // from tags in whole points.
  const Extended points = size == font_size_ ? font_points_ : std::clamp(size, -kMaxFontPoints, kMaxFontPoints);
  if (printer) return -RoundInt(points * dpi * print_scale_ / 72.0L);
  return -RoundInt(points * scale_y_ * 96.0L / 72.0L);
}

void TqvxDrawText::DrawText(TCanvas* canvas, TqvxHAlign h_align, TqvxVAlign v_align) {
  if (lines_.empty() || tags_.Count() == 0) return;
  CanvasLock lock(canvas_);
  const bool printer = qvxIsPrinterCanvas(canvas);
  const int32_t dpi_y = canvas->PixelsPerInchY();
  int32_t dpi_x = canvas->PixelsPerInchX();
  // DrawLine divides by this resolution, so a canvas that reports none counts as 96 dpi.
  if (dpi_x == 0) dpi_x = 96;
  TFont* target = canvas->Font();
  const TFontData saved_font = target->Data();
  const int32_t saved_ppi = target->PixelsPerInch();
  const TFontStyles layout_style = canvas_->Font()->Style();
  // Heights below are device pixels: the font counts in the device's
  // resolution, so a printer does not convert its point size again.
  if (dpi_y > 0) target->SetPixelsPerInch(dpi_y);
  TFontData data = canvas_->Font()->Data();
  data.Height = DeviceFontHeight(font_size_, dpi_y, printer);
  data.Orientation = 0;
  target->SetData(data);
  // The first record is applied ahead of the geometry, because the line step below is taken from
  // the height of the target font. Marking it applied keeps DrawLine from starting a run for it
  // again.
  if (tags_.ItemAt(0).Count() > 0 && !tags_.ItemAt(0).ItemAt(0).Default) {
    TqvxHTMLTag& first = tags_.ItemAt(0).ItemAt(0);
    target->SetStyle(first.Style);
    target->SetColor(first.Color);
    target->SetHeight(DeviceFontHeight(first.Size, dpi_y, printer));
    first.Default = true;
  }
  const int32_t rotation = qvxNormalizedRotation(rotation_);
  // Orientation counts in tenths of a degree, counter-clockwise.
  if (rotation != 0) target->SetOrientation(rotation * 10);

  const int n = static_cast<int>(lines_.size());
  const Extended d = -target->Height();
  const Extended f = -canvas_->Font()->Height();
  int32_t block = 0;
  if (printer && dpi_y > 0 && print_scale_ > 0) {
    // Layout units per printer pixel: 2 at 300 dpi with print scale 1.
    const Extended k = 600.0L / dpi_y / print_scale_;
    block = RoundInt((line_spacing_ * scale_y_ * k * n + f * n) / k);
  } else {
    block = RoundInt((line_spacing_ * kLayoutScale * n + f * n) / kLayoutScale * scale_y_);
  }
  const int32_t line_gap = RoundInt(line_spacing_ * scale_y_);
  // The block height is rounded once from the layout, the single lines each on their own. Ten
  // lines of 10 points at scale 1 should take 830 / 6.25, rounded to 133 pixels, but ten times 13
  // gives 130, so 3 pixels are left to share out.
  const int32_t error =
      wysiwyg_ ? RoundInt(static_cast<Extended>(block) - static_cast<Extended>(n) * (static_cast<int32_t>(d) + line_gap))
               : 0;

  const Extended radians = rotation * std::numbers::pi_v<Extended> / 180.0L;
  const Extended cos_r = std::cos(radians);
  const Extended sin_r = std::sin(radians);
  const Extended c = std::fabs(cos_r);
  const Extended s = std::fabs(sin_r);
  const TRect& r = scaled_rect_;
  // The box width holds the line and the block's thickness at a slant: width = c * length + s *
  // block, solved for length. Width 200 and block 20 at 30 degrees give 219.
  const auto slanted_length = [&] { return c == 0 ? 0 : RoundInt((r.Right - r.Left - s * block) / c); };
  int32_t x = r.Left;
  int32_t y = r.Top;
  int32_t length = r.Right - r.Left;
  int32_t free = r.Bottom - r.Top;
  // At right angles the vertical alignment moves the block across its lines. The slanted cases
  // below replace these factors by 1 or -1 and 0, which moves it straight down or up the page.
  Extended valign_cos = cos_r;
  Extended valign_sin = sin_r;
  if (rotation == 0) {
  } else if (rotation < 90) {
    length = slanted_length();
    y = r.Top + RoundInt(s * length);
    free = block + r.Bottom - y - RoundInt(c * block);
    valign_cos = 1;
    valign_sin = 0;
  } else if (rotation == 90) {
    y = r.Bottom;
    length = r.Bottom - r.Top;
    free = r.Right - r.Left;
  } else if (rotation < 180) {
    length = slanted_length();
    x = r.Left + RoundInt(c * length);
    y = r.Bottom;
    free = block + r.Bottom - r.Top - RoundInt(c * block + s * length);
    valign_cos = -1;
    valign_sin = 0;
  } else if (rotation == 180) {
    x = r.Right;
    y = r.Bottom;
  } else if (rotation < 270) {
    length = slanted_length();
    x = r.Right;
    y = r.Bottom - RoundInt(s * length);
    free = block + y - r.Top - RoundInt(c * block);
    valign_cos = -1;
    valign_sin = 0;
  } else if (rotation == 270) {
    x = r.Right;
    length = r.Bottom - r.Top;
    free = r.Right - r.Left;
  } else {
    length = slanted_length();
    x = r.Left + RoundInt(s * block);
    free = block + r.Bottom - r.Top - RoundInt(s * length + c * block);
    valign_cos = 1;
    valign_sin = 0;
  }
  Extended shift = 0;
  if (v_align == vaBottom) shift = free - block;
  if (v_align == vaCenter) shift = (free - block) / 2.0L;
  y += RoundInt(shift * valign_cos);
  x += RoundInt(shift * valign_sin);

  std::vector<int32_t> steps(static_cast<size_t>(std::max(0, n - 1)), line_gap + static_cast<int32_t>(d));
  // The rounding difference goes into the n - 1 steps between lines, so the last line lands where
  // the layout puts it and no single gap takes it all.
  if (n > 1 && error != 0) SpreadOverAll(steps.data(), n - 1, error);

  canvas->SetBkMode(TRANSPARENT);
  for (int i = 0; i < n; ++i) {
    const int32_t flags = flags_[static_cast<size_t>(i)];
    const bool first_line = (flags & kParagraphFirstLine) != 0;
    const int32_t indent =
        first_line && (h_align == haLeft || h_align == haBlock) ? RoundInt(paragraph_gap_ * scale_x_) : 0;
    TqvxHAlign align = h_align;
    // The last line of a justified paragraph is not stretched but set to the side where reading
    // starts.
    if ((flags & kParagraphLastLine) != 0 && h_align == haBlock) align = rtl_reading_ ? haRight : haLeft;
    DrawLine(canvas, lines_[static_cast<size_t>(i)], i, align, length - indent, x + indent, y, dpi_x, printer);
    if (i < n - 1) {
      // Lines past the device's range are not drawn.
      const int64_t next_y = int64_t{y} + RoundInt(steps[static_cast<size_t>(i)] * cos_r);
      const int64_t next_x = int64_t{x} + RoundInt(steps[static_cast<size_t>(i)] * sin_r);
      if (std::max(std::abs(next_x), std::abs(next_y)) > kDeviceRange) break;
      y = static_cast<int32_t>(next_y);
      x = static_cast<int32_t>(next_x);
    }
  }
  target->SetData(saved_font);
  target->SetPixelsPerInch(saved_ppi);
  canvas_->Font()->SetStyle(layout_style);
}

// Measures the line in layout and in device units, spreads the difference over the character
// widths, then draws it in runs of equal style. x and y are the start of the line, and length is
// the room along its direction.
void TqvxDrawText::DrawLine(TCanvas* canvas, const String& text, int line_index, TqvxHAlign align, int32_t length,
                            int32_t x, int32_t y, int32_t dpi_x, bool printer) {
  TFont* target = canvas->Font();
  const String shown = qvxTextInCharset(text, target->Charset(), use_default_charset_);
  if (shown.empty()) return;
  const int count = static_cast<int>(shown.size());

  // Layout width at 600 dpi, then the device widths (left in widths_).
  const TFontData before = target->Data();
  canvas_->Font()->SetStyle(before.Style);
  const int32_t layout_spacing = RoundInt(char_spacing_ * kLayoutScale);
  const int32_t layout_width =
      tags_.MeasureChars(widths_, text, use_default_charset_, false, layout_spacing, line_index, canvas_) -
      layout_spacing;
  const int32_t device_spacing = RoundInt(char_spacing_ * scale_x_);
  // This second call overwrites widths_, so it has to follow the layout measurement: the spreading
  // and the drawing need the device widths.
  const int32_t device_width =
      tags_.MeasureChars(widths_, text, use_default_charset_, false, device_spacing, line_index, canvas) -
      device_spacing;
  target->SetData(before);

  int32_t target_width = device_width;
  if (wysiwyg_) {
    // A layout width of 1250 becomes 625 pixels at 300 dpi and 200 on screen at scale 1. If the
    // device font measures 196 there, the characters share 4 more pixels.
    target_width = printer ? RoundInt(layout_width * print_scale_ / (600.0L / dpi_x))
                           : RoundInt(layout_width / kLayoutScale * scale_x_);
  }
  int32_t extra = target_width - device_width;

  const int32_t rotation = qvxNormalizedRotation(rotation_);
  const Extended radians = rotation * std::numbers::pi_v<Extended> / 180.0L;
  const Extended cos_r = std::cos(radians);
  const Extended sin_r = std::sin(radians);
  int blanks = 0;
  if (align == haBlock) {
    for (char16_t ch : shown) blanks += ch == kBlank || ch == kNoBreakSpace ? 1 : 0;
    if (blanks > 0) {
      // Justified text fills the room given instead of its layout width. A line without blanks has
      // nowhere to put the difference and falls back to the left.
      extra = std::abs(length) - device_width;
    } else {
      align = haLeft;
    }
  }
  switch (align) {
    case haRight: {
      const int32_t b = length - target_width + 1;
      x += RoundInt(b * cos_r) - 1;
      // y grows downwards while the angle turns counter-clockwise, so moving along the line
      // subtracts the sine part.
      y -= RoundInt(b * sin_r);
      if (rotation == 0 && (target->Style().Contains(fsBold) || target->Style().Contains(fsItalic))) x -= 1;
      break;
    }
    case haCenter:
      x += RoundInt((length - target_width) / 2.0L * cos_r);
      y -= RoundInt((length - target_width) / 2.0L * sin_r);
      break;
    default:
      break;
  }
  int32_t* widths = widths_.data();
  if (align == haBlock) {
    const int32_t sign = extra < 0 ? -1 : 1;
    const int32_t magnitude = std::abs(extra);
    int seen = 0;
    for (int k = 0; k < count; ++k) {
      if (shown[static_cast<size_t>(k)] != kBlank && shown[static_cast<size_t>(k)] != kNoBreakSpace) continue;
      // 10 extra pixels over 3 blanks give 4, 3 and 3. blanks is not zero here, since such a line
      // was turned to haLeft above.
      widths[k] += (magnitude / blanks + (seen < magnitude % blanks ? 1 : 0)) * sign;
      ++seen;
    }
  } else {
    SpreadOverAll(widths, count, extra);
  }

  // Runs: a new one at every record not yet applied.
  TqvxHTMLTags* records = line_index < tags_.Count() ? &tags_.ItemAt(line_index) : nullptr;
  const int dpi_y = canvas->PixelsPerInchY();
  int32_t offset = 0;
  int run_start = 0;
  auto draw_run = [&](int end) {
    if (end <= run_start) return;
    const std::u16string_view run = std::u16string_view(shown).substr(static_cast<size_t>(run_start),
                                                                      static_cast<size_t>(end - run_start));
    const std::span<const int32_t> dx(widths + run_start, static_cast<size_t>(end - run_start));
    // offset moves the run across the text direction, which is straight down at rotation 0 when
    // positive. Without wysiwyg_ the canvas spaces the characters itself.
    canvas->ExtTextOut(x + RoundInt(offset * sin_r), y + RoundInt(offset * cos_r), options_, &scaled_rect_, run,
                       wysiwyg_ ? dx : std::span<const int32_t>());
    int64_t advance = 0;
    for (int32_t w : dx) advance += w;
    // The pen moves on by the widths in dx even when they were not passed to the canvas, so the
    // next run starts where this one was reckoned to end.
    x = Moved(x, RoundInt(static_cast<Extended>(advance) * cos_r));
    y = Moved(y, -RoundInt(static_cast<Extended>(advance) * sin_r));
  };
  for (int k = 0; k < count; ++k) {
    if (records == nullptr || k >= records->Count() || records->ItemAt(k).Default) continue;
    // The pending run goes out before the font changes, as it belongs to the previous record.
    draw_run(k);
    TqvxHTMLTag& tag = records->ItemAt(k);
    tag.Default = true;
    target->SetHeight(DeviceFontHeight(tag.Size, printer ? dpi_x : dpi_y, printer));
    target->SetStyle(tag.Style);
    target->SetColor(tag.Color);
    offset = RoundInt(tag.AddY * tag.Size * scale_y_);
    run_start = k;
  }
  // The last run has no record after it to trigger its drawing; a line without tags is drawn whole
  // here.
  draw_run(count);
}

}  // namespace report
