// Text tags of text objects (<b>, <i>, <u>, <strike>, <sub>, <sup>,
// <nowrap>, <font color=...> and their closing forms): the parser removes
// them from a line and keeps one style record per remaining character, one
// list of records per wrapped line. The text layout (draw_text.h) wraps,
// measures and draws with the records; the RTF and PDF writers read them as
// styled runs. Also here: Cyrillic hyphenation points, the even spreading
// of spare pixels and rotated fonts.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/ustring.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"

namespace platform {
class TCanvas;
}

namespace report {

// The style of one character.
struct TqvxHTMLTag {
  int32_t Position = 0;  // 1-based, in the tagged text of the whole object (tags and line ends counted)
  int32_t Size = 0;      // points
  int32_t AddY = 0;      // 1: subscript (drawn lower by its own size)
  platform::TFontStyles Style;
  platform::TColor Color = 0;
  bool Default = false;  // same style as the record before; drawing sets it once applied
  bool Small = false;    // Size differs from the default: the measured width is divided by 1.5
  bool DontWRAP = false;

  // Everything but DontWRAP.
  void Assign(const TqvxHTMLTag& tag);
};

// The records of one line.
class TqvxHTMLTags {
 public:
  void Clear() {
    items_.clear();
    first_ = 0;
  }
  [[nodiscard]] int Count() const { return static_cast<int>(items_.size() - first_); }
  [[nodiscard]] TqvxHTMLTag& ItemAt(int index) { return items_.at(first_ + static_cast<size_t>(index)); }
  [[nodiscard]] const TqvxHTMLTag& ItemAt(int index) const { return items_.at(first_ + static_cast<size_t>(index)); }
  TqvxHTMLTag& Add(const TqvxHTMLTag& tag = {});

 private:
  friend class TqvxHTMLTagsList;
  // The records are items_[first_..]: a line split off another keeps the
  // records before it in place instead of copying the rest.
  std::vector<TqvxHTMLTag> items_;
  size_t first_ = 0;
};

class TqvxHTMLTagsList {
 public:
  TqvxHTMLTagsList();

  void Clear() { lines_.clear(); }
  [[nodiscard]] int Count() const { return static_cast<int>(lines_.size()); }
  [[nodiscard]] TqvxHTMLTags& ItemAt(int index) { return lines_.at(static_cast<size_t>(index)); }
  [[nodiscard]] const TqvxHTMLTags& ItemAt(int index) const { return lines_.at(static_cast<size_t>(index)); }

  // Off: no tag is recognised and every record is marked default.
  [[nodiscard]] bool AllowTags() const { return allow_tags_; }
  void SetAllowTags(bool value) { allow_tags_ = value; }
  // The position in the tagged text of the next character.
  [[nodiscard]] int32_t Position() const { return position_; }
  void SetPosition(int32_t value) { position_ = value; }

  // Sets the defaults and the current style to them, AddY 0, no-wrap off,
  // Position 1, and clears the lines.
  void SetDefaults(platform::TColor def_color, int32_t def_size, platform::TFontStyles def_style);
  // Removes the tags of one line from `s` and appends a record per
  // remaining character to the last line. A line of tags alone becomes one
  // blank. A malformed hexadecimal colour raises EConvertError.
  void ExpandHTMLTags(platform::String& s);
  // Appends an empty line, but only when there is one already.
  void NewLine();
  // Appends a record in the current style to the last line (making the
  // first line when there is none).
  TqvxHTMLTag& AddTag();
  // Moves the last line's records from index `value` on to a new line;
  // with `add_hyphen` the old line gets a copy of its last record for the
  // "-" that ends it; otherwise a default first record of the new line
  // takes the old line's last record (so after a break at a blank the next
  // part starts at the blank's position).
  void SplitLine(int value, bool add_hyphen);

  // Per-character widths of `text` on the canvas in the styles of line
  // `line_index` (the canvas font takes the records' styles), each plus
  // `spacing`, a small record's divided by 1.5. `widths` is resized to the
  // text; with `cumulative` it holds running sums. A font charset other
  // than DEFAULT_CHARSET (unless `use_default_charset`) measures the text
  // as its code page shows it. Answers the total.
  int32_t MeasureChars(std::vector<int32_t>& widths, const platform::String& text, bool use_default_charset,
                       bool cumulative, int32_t spacing, int line_index, platform::TCanvas* canvas) const;

 private:
  [[nodiscard]] const TqvxHTMLTag* PreviousTag() const;

  bool allow_tags_ = true;
  int32_t add_y_ = 0;
  platform::TColor color_ = platform::clBlack;
  platform::TColor def_color_ = platform::clBlack;
  int32_t def_size_ = 10;
  platform::TFontStyles def_style_;
  std::vector<TqvxHTMLTags> lines_;
  int32_t position_ = 1;
  int32_t size_ = 10;
  platform::TFontStyles style_;
  bool dont_wrap_ = false;
};

// The text a font of `charset` shows for `text` (characters its code page
// lacks become '?'); `text` itself for DEFAULT_CHARSET, with
// `use_default_charset`, and for pages the platform cannot convert.
[[nodiscard]] platform::String qvxTextInCharset(const platform::String& text, platform::TFontCharset charset,
                                                bool use_default_charset);

// How many characters qvxHasVowel examines from the start of a text.
inline constexpr int kqvxVowelScan = 255;
// Positions k after which the upper-cased Cyrillic word may be hyphenated,
// ascending; both parts keep a vowel. Whether k is one depends only on the
// word's first k + kqvxHyphenLookahead characters.
[[nodiscard]] std::vector<int> qvxHyphenPositions(const platform::String& word);
inline constexpr int kqvxHyphenLookahead = kqvxVowelScan;
// True for a text longer than one character holding a vowel (at most the
// first kqvxVowelScan characters are examined).
[[nodiscard]] bool qvxHasVowel(const platform::String& text);
// Adds `delta` to `units` elements of a[first..last], evenly and never
// twice to one element; `units` must not exceed last - first + 1.
void qvxSpreadUnits(int32_t* a, int first, int last, int32_t delta, int units);
// The font data of `font` turned by `angle` degrees (tenths of a degree in
// Orientation); the caller selects it into its canvas.
[[nodiscard]] platform::TFontData qvxCreateRotatedFont(const platform::TFont& font, int32_t angle);

}  // namespace report
