// TqvxPDFFont: one font of a PDF export (a face name and style set). Lines
// are shaped by the platform's font service into glyph indices of the face's
// font file; the record keeps every glyph used, its advance at an em of
// 1000 and the text it stands for (the ToUnicode map).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ustring.h"
#include "platform/graphics/font_engine.h"

namespace platform {
class TFont;
}

namespace report {

class TqvxPDFFont {
 public:
  explicit TqvxPDFFont(const platform::TFont& font);
  ~TqvxPDFFont();
  TqvxPDFFont(const TqvxPDFFont&) = delete;
  TqvxPDFFont& operator=(const TqvxPDFFont&) = delete;

  void FillOutlineTextMetrix();
  // The font program into FontData: cut down to the used glyphs when
  // `subset`, else the whole font (glyph indices kept either way).
  void GetFontFile(bool subset);
  // Glyph indices of one line in visual order, one per code unit.
  void RemapString(const platform::String& text, bool rtl, std::u16string& result);
  // The font's PDF name, e.g. Arial,Bold (escaped as a PDF name).
  [[nodiscard]] platform::AnsiString GetFontName() const;
  // Six upper-case letters naming the glyph subset, from the used glyphs.
  [[nodiscard]] platform::AnsiString SubsetTag() const;
  // Whether `font` has this record's face name (case-sensitive) and styles.
  [[nodiscard]] bool Matches(const platform::TFont& font) const;

  std::vector<int32_t> Widths;
  std::vector<uint16_t> UsedAlphabet;
  // What each used glyph stands for (usually one code unit; a surrogate
  // pair or a ligature's characters stand whole).
  std::vector<std::u16string> UsedAlphabetUnicode;
  platform::TOutlineMetrics TextMetric;
  bool HasMetric = false;
  platform::AnsiString Name;
  std::unique_ptr<platform::TFont> SourceFont;
  int32_t Reference = 0;
  bool Saved = false;
  std::string FontData;

 private:
  const platform::TFontFace& face_;
  // For the legacy display faces: the character each Latin sign shows.
  const char16_t* display_map_ = nullptr;
};

// Every character above 0x7F as "#" and two upper-case hexadecimal digits
// of its byte in the ANSI code page.
[[nodiscard]] platform::AnsiString qvxEscapeNameBytes(const platform::String& text);

}  // namespace report
