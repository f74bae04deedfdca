// Fonts: faces found through fontconfig (with the project's aliases for the
// face names of the stored layouts, fonts/kvd-fonts.conf), read with
// FreeType, shaped with HarfBuzz. Canvases measure and draw text through
// these faces; the PDF writer takes glyph runs, metrics at an em of 1000
// units and the font files from here.
//
// Measuring is device-independent: each UTF-16 unit advances by its glyph's
// design advance scaled to the pixels per em and rounded to a whole pixel
// (the second unit of a surrogate pair advances by 0), with no kerning, so
// a text takes the same width on every canvas at the same font height.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/ustring.h"

namespace platform {

struct TFontData;

// The text metrics of a font on a device, in pixels (the system's
// TEXTMETRIC): Height = Ascent + Descent, InternalLeading = Height minus
// the pixels per em.
struct TTextMetric {
  int32_t tmHeight = 0;
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmInternalLeading = 0;
  int32_t tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
  int32_t tmWeight = 0;
  int32_t tmOverhang = 0;
  char16_t tmFirstChar = 0;
  char16_t tmLastChar = 0;
  char16_t tmDefaultChar = 0;
  char16_t tmBreakChar = 0;
  bool tmItalic = false;
  bool tmUnderlined = false;
  bool tmStruckOut = false;
  uint8_t tmPitchAndFamily = 0;
  uint8_t tmCharSet = 0;
};

// Metrics of a face in units of an em of a chosen size (1000 for PDF).
struct TOutlineMetrics {
  TTextMetric TextMetric;  // at pixels per em = the em size
  int32_t Ascent = 0;      // typographic ascender (positive)
  int32_t Descent = 0;     // typographic descender (negative)
  int32_t LineGap = 0;
  int32_t CapHeight = 0;
  int32_t XHeight = 0;
  int32_t ItalicAngle = 0;  // tenths of a degree, counter-clockwise from vertical (negative leans right)
  int32_t FontBoxLeft = 0;  // bounding box of all glyphs, y up
  int32_t FontBoxBottom = 0;
  int32_t FontBoxRight = 0;
  int32_t FontBoxTop = 0;
  int32_t UnderlinePosition = 0;  // y up from the baseline (negative: below)
  int32_t UnderlineThickness = 0;
  int32_t StrikeoutPosition = 0;
  int32_t StrikeoutThickness = 0;
};

// One glyph of a shaped run: the glyph index in the face's font file and
// its advance in units of the em given to ShapeText; Cluster is the index
// of the first UTF-16 unit it stands for.
struct TShapedGlyph {
  uint16_t Glyph = 0;
  int32_t Advance = 0;
  int32_t Cluster = 0;
};

// One face of a font file. Faces are found with FindFontFace, shared, and
// live until the process ends; every member may be called from any thread.
class TFontFace {
 public:
  ~TFontFace();
  TFontFace(const TFontFace&) = delete;
  TFontFace& operator=(const TFontFace&) = delete;

  [[nodiscard]] const String& FamilyName() const;
  [[nodiscard]] const String& StyleName() const;
  // UTF-8 path of the font file and the face's index in it.
  [[nodiscard]] const std::string& FileName() const;
  [[nodiscard]] int32_t FaceIndex() const;
  [[nodiscard]] bool IsBold() const;
  [[nodiscard]] bool IsItalic() const;
  [[nodiscard]] int32_t UnitsPerEm() const;

  // The glyph of a character, 0 (the missing glyph) when the face has none.
  [[nodiscard]] uint16_t GlyphIndex(char32_t ch) const;
  // The glyph's design advance in font units.
  [[nodiscard]] int32_t GlyphAdvance(uint16_t glyph) const;
  // Appends one advance per UTF-16 unit of `text` at `ppem` pixels per em
  // (see the top of this file).
  void CharAdvances(std::u16string_view text, int32_t ppem, std::vector<int32_t>& out) const;
  // Device text metrics at `ppem` pixels per em.
  [[nodiscard]] TTextMetric TextMetrics(int32_t ppem) const;
  [[nodiscard]] TOutlineMetrics Metrics(int32_t em) const;
  // Pixels per em of a font height: -height for a negative (character)
  // height, the cell height scaled by the face's ascent + descent for a
  // positive one, 16 for 0; at least 1.
  [[nodiscard]] int32_t PixelsPerEm(int32_t height) const;
  // The whole font file. Raises EInvalidGraphic when it cannot be read.
  [[nodiscard]] std::vector<uint8_t> FileData() const;

  // Shapes one line in visual order: bidirectional runs (base direction
  // right-to-left when `rtl`), each split where the script changes, shaped
  // without kerning and optional ligatures (each glyph keeps its design
  // advance, as in measuring); advances in units of an em of `em`.
  [[nodiscard]] std::vector<TShapedGlyph> ShapeText(std::u16string_view text, bool rtl, int32_t em = 1000) const;

  struct Impl;
  [[nodiscard]] Impl& impl() const { return *impl_; }

 private:
  friend struct FontRegistry;
  explicit TFontFace(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Loads the project's font aliases into fontconfig's current configuration;
// the windowing layer calls it before the toolkit reads its fonts, so that
// widgets use the same faces. Later calls do nothing. Every function here
// calls it first.
void InitializeFonts();

// The face fontconfig chooses for a face name and style; an unknown name
// gives fontconfig's default face. Raises EInvalidGraphic when no font at
// all is installed.
[[nodiscard]] const TFontFace& FindFontFace(const String& name, bool bold, bool italic);
// The face of a font's name and style (bold, italic).
[[nodiscard]] const TFontFace& FontFaceOf(const TFontData& font);

}  // namespace platform
