// TqvxDrawText: the text layout of text objects. Lines are broken, measured
// and their heights computed once at 600 dots per inch from the font scaled
// to that resolution; drawing then places every character on the target
// canvas (screen, printer, recording) at positions derived from that
// layout, so a text breaks into the same lines and takes the same width
// everywhere. Sizes handed in and returned are screen units (96 dpi).
//
// Every instance is used between Lock and Unlock, which take the one
// process-wide layout lock, in this order: SetFont, SetOptions, SetGaps,
// SetDimensions, SetText, optionally SetParaBreaks, then the queries,
// DrawText and the split. Drawing and CalcWidth consume the style records'
// "default" marks, so each is preceded by its own SetText.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classes/typinfo.h"
#include "platform/core/types.h"
#include "platform/core/ustring.h"
#include "platform/graphics/geometry.h"
#include "report/model/html_tags_list.h"

namespace platform {
class TBitmap;
class TCanvas;
class TCriticalSection;
class TFont;
class TStrings;
}  // namespace platform

namespace report {

class TqvxWideStrings;

enum TqvxHAlign : uint8_t { haLeft, haRight, haCenter, haBlock };
PLATFORM_TYPEINFO(TqvxHAlign);
enum TqvxVAlign : uint8_t { vaTop, vaBottom, vaCenter };
PLATFORM_TYPEINFO(TqvxVAlign);

// Flags of a wrapped line.
inline constexpr int32_t kParagraphFirstLine = 1;
inline constexpr int32_t kParagraphLastLine = 2;

// A rotation in degrees as 0..359 (-90 is 270).
[[nodiscard]] int32_t qvxNormalizedRotation(int32_t rotation);

// Whether the lines of a text turned by `rotation` are laid out in the
// box's height (turned a quarter or more, and less than half, either way).
[[nodiscard]] bool qvxLinesAlongHeight(int32_t rotation);

// How many pixels a span of `width` with its edges rounded at `left` is
// wider than the narrowest it rounds to at any position (the floor of a
// fractional width; an odd whole width loses one where both edges fall on
// halves rounded apart). Lines laid out in the narrowest are the same
// wherever the text stands, and fit wherever it is drawn.
[[nodiscard]] int32_t qvxSpanExcess(platform::Extended left, platform::Extended width);

// How a wrapped line joins the next one in the text it was cut from.
enum class TqvxLineJoint : uint8_t {
  kLineBreak,  // the paragraph ends here
  kBlank,      // the wrap took the blank between two words
  kNone,       // the wrap cut a word
  kHyphen,     // the wrap cut a word and ended the line with a hyphen of its own
};

class TqvxDrawText {
 public:
  TqvxDrawText();
  ~TqvxDrawText();
  TqvxDrawText(const TqvxDrawText&) = delete;
  TqvxDrawText& operator=(const TqvxDrawText&) = delete;

  // Enter and leave qvxDrawTextLock (one lock for every instance).
  void Lock();
  void Unlock();

  // The measuring font: the name, style, charset and colour of `font`, at
  // its em scaled to 600 dpi (-Round(points x 600 / 72) pixels, the points
  // unrounded: -13 pixels at 96 dpi measure at 81, not at 10 points' 83).
  // Drawing uses the same em at the target's resolution.
  void SetFont(const platform::TFont& font);
  // A rotation is kept modulo 360 with its sign (-90 stays -90).
  void SetOptions(bool word_wrap, bool html_tags, bool rtl_reading, bool word_break, bool clipped, bool wysiwyg,
                  int32_t rotation);
  // original_rect: the text area in screen units (decides the wrap width
  // and how many lines fit); scaled_rect: the area on the target canvas.
  void SetDimensions(platform::Extended scale_x, platform::Extended scale_y, platform::Extended print_scale,
                     const platform::TRect& original_rect, const platform::TRect& scaled_rect);
  void SetGaps(platform::Extended paragraph_gap, platform::Extended char_spacing, platform::Extended line_spacing);
  // Lays out the lines of `text`.
  void SetText(const platform::TStrings& text);
  // first: the first line continues a paragraph of an earlier part; last:
  // the paragraph goes on in a later part.
  void SetParaBreaks(bool first_para_break, bool last_para_break);
  // `txt` without its tags (the records are appended as a side effect).
  [[nodiscard]] platform::String DeleteTags(const platform::String& txt);

  // Draws the wrapped lines into the scaled rectangle of the target canvas.
  void DrawText(platform::TCanvas* canvas, TqvxHAlign h_align, TqvxVAlign v_align);

  // Screen units.
  [[nodiscard]] platform::Extended CalcHeight() const;
  [[nodiscard]] platform::Extended CalcWidth();
  [[nodiscard]] platform::Extended LineHeight() const;
  [[nodiscard]] platform::Extended TextHeight() const;
  // The height left below the lines that fit the original rectangle; 0 when
  // none fits, 0.0001 when they fill it exactly. `least_lines` fit however
  // low the rectangle: the height left is below 0 when they do not.
  [[nodiscard]] platform::Extended UnusedSpace(int least_lines = 0) const;

  // Cuts the text at the bottom of the original rectangle: answers the
  // tagged text that does not fit (empty when everything fits) and leaves
  // the rest for GetInBoundsText; `para_break` tells whether the cut fell
  // inside a paragraph. The first `least_lines` lines stay in, cut by the
  // rectangle where they do not fit.
  [[nodiscard]] platform::String GetOutBoundsText(bool& para_break, int least_lines = 0);
  [[nodiscard]] platform::String GetInBoundsText() const { return plain_text_; }

  // All wrapped lines, separated by CR LF.
  [[nodiscard]] platform::String WrappedText() const;
  [[nodiscard]] int LineCount() const { return static_cast<int>(lines_.size()); }
  [[nodiscard]] const platform::String& Line(int index) const { return lines_.at(static_cast<size_t>(index)); }
  [[nodiscard]] int32_t LineFlags(int index) const { return flags_.at(static_cast<size_t>(index)); }
  [[nodiscard]] const std::vector<TqvxLineJoint>& LineJoints() const { return joints_; }
  [[nodiscard]] const TqvxHTMLTagsList& HTMLTags() const { return tags_; }

  [[nodiscard]] platform::TCanvas* Canvas() const { return canvas_; }
  [[nodiscard]] int32_t DefPPI() const { return 600; }
  [[nodiscard]] int32_t ScrPPI() const { return 96; }
  [[nodiscard]] int32_t Rotation() const { return rotation_; }
  [[nodiscard]] int32_t Options() const { return options_; }
  [[nodiscard]] bool UseDefaultCharset() const { return use_default_charset_; }
  void SetUseDefaultCharset(bool value) { use_default_charset_ = value; }

 private:
  void WrapLine(platform::String s, int32_t first_width, int32_t width, int32_t spacing);
  // `width`: the line's natural width at 600 dpi when already measured, else -1.
  void AddLine(const platform::String& line, int32_t width = -1,
               TqvxLineJoint joint = TqvxLineJoint::kLineBreak);
  [[nodiscard]] platform::String HyphenatedPrefix(const platform::String& s, int start, int pos) const;
  void DrawLine(platform::TCanvas* canvas, const platform::String& text, int line_index, TqvxHAlign align,
                int32_t length, int32_t x, int32_t y, int32_t dpi_x, bool printer);
  [[nodiscard]] int32_t DeviceFontHeight(int32_t size, int32_t dpi, bool printer) const;
  // h + LineSpacing, the height of one line in screen units.
  [[nodiscard]] platform::Extended LinePitch() const { return TextHeight() + line_spacing_; }
  // How many lines fit the original rectangle (all of them when a line
  // takes no height), `least_lines` at least.
  [[nodiscard]] int LinesThatFit(int least_lines) const;

  std::unique_ptr<platform::TBitmap> bmp_;
  platform::TCanvas* canvas_;
  std::vector<int32_t> widths_;
  int32_t font_size_ = 0;               // whole points, the tags' default size
  platform::Extended font_points_ = 0;  // the font's em in points, unrounded
  TqvxHTMLTagsList tags_;
  platform::Extended char_spacing_ = 0;
  platform::Extended line_spacing_ = 0;
  int32_t options_ = 0;
  platform::TRect original_rect_;
  platform::Extended paragraph_gap_ = 0;
  platform::String plain_text_;
  platform::Extended print_scale_ = 0;
  int32_t rotation_ = 0;
  bool rtl_reading_ = false;
  platform::TRect scaled_rect_;
  platform::Extended scale_x_ = 1;
  platform::Extended scale_y_ = 1;
  std::vector<platform::String> lines_;
  std::vector<int32_t> flags_;
  std::vector<int32_t> line_widths_;
  std::vector<TqvxLineJoint> joints_;
  bool word_break_ = false;
  bool word_wrap_ = false;
  bool wysiwyg_ = true;
  bool use_default_charset_ = false;
};

// Whether the canvas is a printer's (its class or an ancestor is named
// TPrinterCanvas or TqvxPrinterCanvas; the printer library stays out of this
// one): fonts there follow the printer's resolution and print scale.
[[nodiscard]] bool qvxIsPrinterCanvas(const platform::TCanvas* canvas);

// The layout lock and the process-wide layout object.
[[nodiscard]] platform::TCriticalSection& qvxDrawTextLock();
[[nodiscard]] TqvxDrawText& qvxSharedDrawText();

// Takes an object's lock for a scope.
class TqvxDrawTextLocker {
 public:
  explicit TqvxDrawTextLocker(TqvxDrawText& text) : text_(text) { text_.Lock(); }
  ~TqvxDrawTextLocker() { text_.Unlock(); }
  TqvxDrawTextLocker(const TqvxDrawTextLocker&) = delete;
  TqvxDrawTextLocker& operator=(const TqvxDrawTextLocker&) = delete;

 private:
  TqvxDrawText& text_;
};

}  // namespace report
