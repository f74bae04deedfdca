// The tag parser, styled measuring, Cyrillic hyphenation, spreading of
// spare units and rotated fonts.
#include "report/model/html_tags_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/canvas.h"
#include "report/model/charset_conversion.h"

namespace report {

using namespace platform;

// Turns tagged text into one style record per visible character and keeps the records in step with
// the characters while lines are cut and measured. SetDefaults starts a text; ExpandHTMLTags then
// takes it line by line, and the current style and position carry over from one line to the next,
// so a tag opened on one line still holds on later ones. SplitLine cuts only the last line, so
// wrapping has to go along with expanding. MeasureChars reads the finished records. The
// hyphenation, spreading and font functions at the end use none of this state.
void TqvxHTMLTag::Assign(const TqvxHTMLTag& tag) {
  Position = tag.Position;
  Size = tag.Size;
  AddY = tag.AddY;
  Style = tag.Style;
  Color = tag.Color;
  Default = tag.Default;
  Small = tag.Small;
}

TqvxHTMLTag& TqvxHTMLTags::Add(const TqvxHTMLTag& tag) { return items_.emplace_back(tag); }

TqvxHTMLTagsList::TqvxHTMLTagsList() = default;

void TqvxHTMLTagsList::SetDefaults(TColor def_color, int32_t def_size, TFontStyles def_style) {
  def_color_ = def_color;
  def_size_ = def_size;
  def_style_ = def_style;
  color_ = def_color;
  size_ = def_size;
  style_ = def_style;
  add_y_ = 0;
  dont_wrap_ = false;
  position_ = 1;
  Clear();
}

void TqvxHTMLTagsList::NewLine() {
  if (!lines_.empty()) lines_.emplace_back();
}

// Answers the last record of the last line or, when that line is still empty, of the line before
// it. Two empty lines in a row give null, and AddTag then has no neighbour to compare the new
// record with.
const TqvxHTMLTag* TqvxHTMLTagsList::PreviousTag() const {
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    if (it->Count() > 0) return &it->items_.back();
    // Only the line just before the new record's line counts.
    if (it != lines_.rbegin()) return nullptr;
  }
  return nullptr;
}

TqvxHTMLTag& TqvxHTMLTagsList::AddTag() {
  TqvxHTMLTag tag;
  tag.Position = position_;
  tag.Size = size_;
  tag.AddY = add_y_;
  tag.Style = style_;
  tag.Color = color_;
  tag.DontWRAP = dont_wrap_;
  tag.Small = size_ != def_size_;
  if (!allow_tags_) {
    tag.Default = true;
  } else if (const TqvxHTMLTag* prev = PreviousTag()) {
    tag.Default = prev->Style == tag.Style && prev->Color == tag.Color && prev->Size == tag.Size &&
                  prev->AddY == tag.AddY && prev->DontWRAP == tag.DontWRAP;
  } else {
    // With no neighbour a record counts as default only when the whole list is still empty and the
    // style equals the defaults. After a gap of empty lines it is marked as a change even in the
    // default style, so it states its style itself.
    bool first_of_text = true;
    for (const TqvxHTMLTags& line : lines_) first_of_text = first_of_text && line.Count() == 0;
    tag.Default = first_of_text && tag.Style == def_style_ && tag.Color == def_color_ && tag.Size == def_size_;
  }
  if (lines_.empty()) lines_.emplace_back();
  // The reference holds only until the next record is added, since the vector may move its
  // elements.
  return lines_.back().items_.emplace_back(tag);
}

namespace {

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The colour of a font-colour tag's value, false when it names none.
bool ColorOfValue(const String& value, TColor& color) {
  if (value.size() >= 4 && value.front() == u'"' && value[1] == u'#' && value.back() == u'"') {
    // Takes the digits between the leading quote and hash and the closing quote, with "$" marking
    // them as hexadecimal. The next step swaps red and blue, because TColor keeps red in the low
    // byte: "#FF8000" is read as 0xFF8000 and becomes 0x0080FF.
    int rgb = StrToInt(u"$" + value.substr(2, value.size() - 3));
    color = static_cast<TColor>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
    return true;
  }
  if (value.empty()) return false;
  int32_t c = 0;
  if (!IdentToColor(u"cl" + value, c)) return false;
  color = c;
  return true;
}

}  // namespace

void TqvxHTMLTagsList::ExpandHTMLTags(String& s) {
  if (s.empty()) return;
  // The upper-case copy the tag words are searched in; rebuilt after a tag
  // is removed.
  String upper;
  bool upper_valid = false;
  // Compares with the first place the word occurs in the whole text, not just at this index. Tags
  // already handled have been erased by then, so they do not get in the way of later ones of the
  // same kind.
  auto word_at = [&](std::u16string_view word, size_t at) {
    if (!upper_valid) {
      upper = UpperCase(s);
      upper_valid = true;
    }
    return upper.find(word) == at;
  };
  auto at = [&](size_t k) { return k < s.size() ? UpperAscii(s[k]) : u'\0'; };

  size_t i = 0;
  while (i < s.size()) {
    size_t tag_length = 0;
    if (allow_tags_ && s[i] == u'<') {
      const size_t n = s.size();
      if (i + 2 < n && s[i + 2] == u'>') {
        switch (at(i + 1)) {
          case u'B': style_.Include(fsBold); tag_length = 3; break;
          case u'I': style_.Include(fsItalic); tag_length = 3; break;
          case u'U': style_.Include(fsUnderline); tag_length = 3; break;
          default: break;
        }
      } else if (i + 4 < n && s[i + 4] == u'>') {
        if (word_at(u"SUB>", i + 1)) {
          // Worked out from the default size, not the current one, so nested tags do not shrink
          // the text further: 10 points give 10 / 1.5, rounded to 7. The size differing from the
          // default is what makes AddTag set Small.
          size_ = static_cast<int32_t>(Round(def_size_ / 1.5L));
          add_y_ = 1;
          tag_length = 5;
        } else if (word_at(u"SUP>", i + 1)) {
          size_ = static_cast<int32_t>(Round(def_size_ / 1.5L));
          add_y_ = 0;
          tag_length = 5;
        }
      } else if (i + 7 < n && at(i + 1) == u'N') {
        if (word_at(u"NOWRAP>", i + 1)) {
          dont_wrap_ = true;
          tag_length = 8;
        }
      } else if (at(i + 1) == u'S') {
        if (word_at(u"STRIKE>", i + 1)) {
          style_.Include(fsStrikeOut);
          tag_length = 8;
        }
      } else if (at(i + 1) == u'/') {
        if (i + 3 < n && s[i + 3] == u'>') {
          switch (at(i + 2)) {
            case u'B': style_.Exclude(fsBold); tag_length = 4; break;
            case u'I': style_.Exclude(fsItalic); tag_length = 4; break;
            case u'U': style_.Exclude(fsUnderline); tag_length = 4; break;
            default: break;
          }
        } else if (word_at(u"/STRIKE>", i + 1)) {
          style_.Exclude(fsStrikeOut);
          tag_length = 9;
        } else if (word_at(u"/NOWRAP>", i + 1)) {
          dont_wrap_ = false;
          tag_length = 9;
        } else if (word_at(u"/FONT>", i + 1)) {
          // Goes back to the default colour, not to that of an enclosing font tag: colours do not
          // nest.
          color_ = def_color_;
          tag_length = 7;
        } else if (word_at(u"/SUB>", i + 1) || word_at(u"/SUP>", i + 1)) {
          size_ = def_size_;
          add_y_ = 0;
          tag_length = 6;
        }
      } else if (word_at(u"FONT COLOR", i + 1)) {
        size_t close = s.find(u'>', i);
        // The ten letters of FONT COLOR end at i + 10, so the search starts right after them. The
        // sign must come before the closing bracket, or it would belong to later text. A tag
        // without a usable colour keeps length 0 and stays in the text as ordinary characters.
        size_t eq = s.find(u'=', i + 11);
        if (close != String::npos && eq != String::npos && eq < close) {
          size_t v = eq + 1;
          while (v < close && s[v] == u' ') ++v;
          TColor color = 0;
          if (ColorOfValue(s.substr(v, close - v), color)) {
            color_ = color;
            tag_length = close - i + 1;
          }
        }
      }
    }
    if (tag_length > 0) {
      s.erase(i, tag_length);
      // Position counts the removed characters too, while i stays, as the next character has moved
      // into its place. In "<b>A</b>B" the records of A and B get positions 4 and 9.
      position_ += static_cast<int32_t>(tag_length);
      upper_valid = false;
      continue;
    }
    AddTag();
    ++position_;
    ++i;
  }
  // Only a line emptied by its tags gets here; one that came in empty has returned at the top
  // without a record. The blank keeps text and records equally long.
  if (s.empty()) {
    AddTag();
    s = u" ";
  }
}

void TqvxHTMLTagsList::SplitLine(int value, bool add_hyphen) {
  if (lines_.empty() || lines_.back().Count() <= value) return;
  // The new line takes the records and skips the ones that stay, which are
  // copied: cutting a long word into many lines stays linear.
  TqvxHTMLTags& old_line = lines_.back();
  TqvxHTMLTags next;
  next.items_ = std::move(old_line.items_);
  // The index counts from the old line's own start, which may itself be offset. Ten records split
  // at 4 leave the new line with first_ 4; splitting that line at 3 copies records 4 to 6 back and
  // gives the next line first_ 7.
  next.first_ = old_line.first_ + static_cast<size_t>(value);
  auto& old_items = old_line.items_;
  old_items.assign(next.items_.begin() + static_cast<std::ptrdiff_t>(old_line.first_),
                   next.items_.begin() + static_cast<std::ptrdiff_t>(next.first_));
  old_line.first_ = 0;
  if (add_hyphen) {
    if (!old_items.empty()) {
      TqvxHTMLTag hyphen;
      hyphen.Assign(old_items.back());
      old_items.push_back(hyphen);
    }
  } else if (next.ItemAt(0).Default && !old_items.empty()) {
    next.ItemAt(0).Assign(old_items.back());
  }
  lines_.push_back(std::move(next));
}

String qvxTextInCharset(const String& text, TFontCharset charset, bool use_default_charset) {
  if (charset == DEFAULT_CHARSET || use_default_charset) return text;
  int page = 0;
  try {
    page = qvxCodePageOfCharset(charset);
  } catch (const Exception&) {
    return text;
  }
  AnsiString bytes = qvxWideToAnsiByCharset(text, charset, page);
  if (bytes.empty()) return text;
  String shown = qvxAnsiToWideByCharset(bytes, charset, page);
  // A double-byte page or a failed conversion would move the records off
  // their characters: keep the text as it is then.
  return shown.size() == text.size() ? shown : text;
}

int32_t TqvxHTMLTagsList::MeasureChars(std::vector<int32_t>& widths, const String& text, bool use_default_charset,
                                       bool cumulative, int32_t spacing, int line_index, TCanvas* canvas) const {
  const TFontCharset charset = canvas->Font()->Charset();
  String converted;
  if (charset != DEFAULT_CHARSET && !use_default_charset) converted = qvxTextInCharset(text, charset, false);
  const String& shown = converted.empty() ? text : converted;
  const TqvxHTMLTags* records =
      line_index >= 0 && line_index < Count() && ItemAt(line_index).Count() > 0 ? &ItemAt(line_index) : nullptr;
  // A default first record leaves the font as the caller set it, so the caller must select the
  // right style beforehand. The font is not put back at the end: it keeps the last style applied
  // here.
  if (records != nullptr && !records->ItemAt(0).Default) canvas->Font()->SetStyle(records->ItemAt(0).Style);
  std::vector<int32_t> advances;
  advances.reserve(shown.size());
  canvas->GetCharAdvances(shown, advances);
  widths.resize(shown.size());
  // Saturated: a crafted font or spacing must not wrap the sum around.
  constexpr int64_t kLimit = std::numeric_limits<int32_t>::max() / 4;
  int64_t total = 0;
  for (size_t k = 0; k < shown.size(); ++k) {
    const TqvxHTMLTag* tag = records != nullptr && k < static_cast<size_t>(records->Count())
                                 ? &records->ItemAt(static_cast<int>(k))
                                 : nullptr;
    if (k > 0 && tag != nullptr && !tag->Default) {
      // A style change: the rest of the line in the new style.
      canvas->Font()->SetStyle(tag->Style);
      // Keeps the k widths already used and has the rest measured again behind them. Everything
      // from k on is replaced, so each later style change starts from widths in the style before
      // it.
      advances.resize(k);
      canvas->GetCharAdvances(std::u16string_view(shown).substr(k), advances);
    }
    int64_t width = int64_t{advances[k]} + spacing;
    // The spacing is divided along with the character: an advance of 8 with spacing 1 counts as 6.
    if (tag != nullptr && tag->Small) width = Round(static_cast<Extended>(width) / 1.5L);
    total = std::clamp(total + width, -kLimit, kLimit);
    widths[k] = static_cast<int32_t>(std::clamp(cumulative && k > 0 ? widths[k - 1] + width : width, -kLimit, kLimit));
  }
  return static_cast<int32_t>(total);
}

namespace {

constexpr std::u16string_view kVowels = u"АЕЁИОУЫЭЮЯ";
constexpr std::u16string_view kConsonants = u"БВГДЖЗЙКЛМНПРСТФХЦЧШЩЬЪ";
constexpr std::u16string_view kSigns = u"ЬЪ";

bool IsVowel(char16_t c) { return kVowels.find(c) != std::u16string_view::npos; }
bool IsConsonant(char16_t c) { return kConsonants.find(c) != std::u16string_view::npos; }
bool IsSign(char16_t c) { return kSigns.find(c) != std::u16string_view::npos; }

}  // namespace

bool qvxHasVowel(const String& text) {
  if (text.size() <= 1) return false;
  const size_t n = std::min<size_t>(text.size(), kqvxVowelScan);
  for (size_t i = 0; i < n; ++i) {
    if (IsVowel(text[i])) return true;
  }
  return false;
}

std::vector<int> qvxHyphenPositions(const String& word) {
  std::vector<int> result;
  const int n = static_cast<int>(word.size());
  if (n <= 3) return result;
  auto w = [&](int k) { return word[static_cast<size_t>(k - 1)]; };  // 1-based
  // next_vowel[i]: the first vowel at or after index i (n when none), so
  // that both parts' qvxHasVowel are answered without copying them.
  std::vector<int> next_vowel(static_cast<size_t>(n) + 1, n);
  for (int i = n - 1; i >= 0; --i) {
    next_vowel[static_cast<size_t>(i)] = IsVowel(word[static_cast<size_t>(i)]) ? i : next_vowel[static_cast<size_t>(i) + 1];
  }
  auto has_vowel = [&](int from, int length) {  // qvxHasVowel(word.substr(from, length))
    return length > 1 && next_vowel[static_cast<size_t>(from)] < from + std::min(length, kqvxVowelScan);
  };
  for (int k = 1; k <= n; ++k) {
    bool candidate = false;
    if (IsConsonant(w(k))) {
      candidate = !(k < n && IsVowel(w(k + 1))) && !(k < n && IsSign(w(k + 1)));
    } else if (IsVowel(w(k))) {
      // A vowel is not parted from a following Й, nor from a doubled consonant with a vowel behind
      // it; there the break falls between the two consonants. КАССА is refused after 2 and
      // accepted after 3, giving КАС-СА.
      candidate = !(k < n && w(k + 1) == u'Й') &&
                  !(k < n - 2 && IsConsonant(w(k + 1)) && w(k + 1) == w(k + 2) && IsVowel(w(k + 3)));
    }
    // The end of the word is dropped here too, since the part behind it has length 0. МОЛОКО keeps
    // 2 and 4.
    if (candidate && has_vowel(0, k) && has_vowel(k, n - k)) result.push_back(k);
  }
  return result;
}

// Halves the range and the units together until one unit is left, which goes to the last element
// of the range's first half. The right half takes the odd element and the odd unit, so neither
// half gets more units than it has elements. Two units over a[0..4] split into a[0..1] and a[2..4]
// and land on elements 0 and 2.
void qvxSpreadUnits(int32_t* a, int first, int last, int32_t delta, int units) {
  if (units <= 0) return;
  const int m = last - first + 1;
  const int e = std::max(1, m / 2);
  if (units == 1) {
    a[first + e - 1] += delta;
    return;
  }
  qvxSpreadUnits(a, first, first + e - 1, delta, units / 2);
  qvxSpreadUnits(a, first + e, last, delta, units - units / 2);
}

TFontData qvxCreateRotatedFont(const TFont& font, int32_t angle) {
  TFontData data = font.Data();
  data.Orientation = angle * 10;
  return data;
}

}  // namespace report
