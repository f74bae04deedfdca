// The interpreter's scanner: blank and comment skipping, words, numbers,
// string literals, embedded-expression texts and line:column positions.
#include "script/parser.h"

#include <algorithm>

#include "platform/core/sysstr.h"

namespace script {

namespace {

// Makes the form under which keyword_index_ stores words; adding and looking up must both use it.
String UpperKey(const String& s) {
  for (char16_t c : s) {
    if (c >= 0x80) return platform::AnsiUpperCase(s);
  }
  String r = s;
  for (char16_t& c : r) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return r;
}

bool IsDecimal(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHex(char16_t c) {
  return IsDecimal(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}
// Expects a digit that IsHex accepted. Lower case is tested first because its codes are the higher
// ones: b gives 11.
int HexValue(char16_t c) {
  if (IsDecimal(c)) return c - u'0';
  if (c >= u'a') return c - u'a' + 10;
  return c - u'A' + 10;
}

// A character code read digit by digit; past any character it stays there.
char32_t AddDigit(char32_t code, char32_t base, int digit) {
  constexpr char32_t kBeyond = 0x110000;
  // A code below the limit times 16 still fits in 32 bits, so stopping here keeps a long run of
  // digits from wrapping round to a valid character.
  return code >= kBeyond ? kBeyond : code * base + static_cast<char32_t>(digit);
}

// Splits at the first comma: "(*,*)" gives "(*" and "*)". Without a comma the closing part is
// empty.
void SplitPair(const String& v, String& open, String& close) {
  size_t comma = v.find(u',');
  if (comma == String::npos) {
    open = v;
    close.clear();
  } else {
    open = v.substr(0, comma);
    close = v.substr(comma + 1);
  }
}

}  // namespace

TqsParser::TqsParser() { Clear(); }

// Restores the default language settings but leaves the text and position alone. The block
// comments go through their setters so that their opening and closing parts are split too.
void TqsParser::Clear() {
  keywords_.clear();
  keyword_index_.clear();
  spec_str_char_ = false;
  comment_line1_ = u"//";
  comment_line2_.clear();
  SetCommentBlock1(u"{,}");
  SetCommentBlock2(u"(*,*)");
  hex_sequence_ = u"$";
  ConstructCharset(u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_");
  skip_char_.clear();
  skip_eol_ = true;
  string_quotes_ = u"'";
  skip_space_ = true;
  case_sensitive_ = false;
}

void TqsParser::SetCommentBlock1(const String& v) {
  comment_block1_ = v;
  SplitPair(v, comment_block11_, comment_block12_);
}

void TqsParser::SetCommentBlock2(const String& v) {
  comment_block2_ = v;
  SplitPair(v, comment_block21_, comment_block22_);
}

void TqsParser::ConstructCharset(const String& chars) {
  identifier_charset_.reset();
  // The set replaces the former one and is indexed by the low byte of each character.
  for (char16_t c : chars) identifier_charset_.set(c & 0xFF);
}

// Keeps the word in both forms, so that case sensitivity may be set after the keywords are added,
// as SelectLanguage does.
void TqsParser::AddKeyword(const String& word) {
  keywords_.push_back(word);
  keyword_index_.insert(UpperKey(word));
}

void TqsParser::SetText(const String& text) {
  text_ = text;
  // The added zero lets the readers look one character past the end; size_ does not count it.
  text_ += u'\0';
  position_ = last_position_ = 1;
  size_ = static_cast<int>(text.size());
  if (use_y_) {
    // Holds 0 and then the position of each line feed, so a column is the position minus the entry
    // of its line.
    y_list_.assign(1, 0);
    for (int p = 1; p <= size_; ++p) {
      if (Ch(p) == 10) y_list_.push_back(p);
    }
  }
}

bool TqsParser::At(int position, const String& marker) const {
  // An empty marker never matches, which is how an unset comment style stays off.
  if (marker.empty() || position < 1) return false;
  if (static_cast<size_t>(position - 1) + marker.size() > static_cast<size_t>(size_)) return false;
  return text_.compare(position - 1, marker.size(), marker) == 0;
}

bool TqsParser::IsIdentChar(char16_t c) const {
  // The comparison comes first, so that characters beyond the set's range are never looked up in
  // it.
  return c >= 127 || identifier_charset_.test(c);
}

// Passes blanks, the skip character and comments in turn until none of them follows.
void TqsParser::SkipSpaces() {
  for (;;) {
    while (position_ <= size_) {
      char16_t c = Ch(position_);
      // With line ends significant, only CR stops the skipping; a lone line feed is still a blank.
      if (c > 32 || (c == 13 && !skip_eol_)) break;
      ++position_;
    }
    // Lets a statement continue on the next line: the character and any line ends behind it are
    // passed even where line ends count.
    if (position_ <= size_ && !skip_char_.empty() && Ch(position_) == skip_char_[0]) {
      ++position_;
      GetEOL();
      continue;
    }
    if (position_ < size_) {
      if (At(position_, comment_line1_) || At(position_, comment_line2_)) {
        // Where line ends count, a comment behind other text stops at CR, so that the line still
        // ends for the grammar. One that starts right at the beginning of a line runs to the line
        // feed and yields no extra line end.
        bool stop_cr = position_ > 1 && Ch(position_ - 1) != 10 && !skip_eol_;
        while (position_ <= size_) {
          char16_t c = Ch(position_);
          if (c == 10 || (stop_cr && c == 13)) break;
          ++position_;
        }
        continue;
      }
      const String* close = nullptr;
      if (At(position_, comment_block11_)) {
        close = &comment_block12_;
      } else if (At(position_, comment_block21_)) {
        close = &comment_block22_;
      }
      if (close != nullptr) {
        position_ += static_cast<int>(close->size());
        while (position_ <= size_ && !At(position_, *close)) ++position_;
        // An unclosed comment runs to the end of the text, and the bound keeps the position at
        // most one past it.
        position_ = std::min(position_ + static_cast<int>(close->size()), size_ + 1);
        continue;
      }
    }
    break;
  }
  last_position_ = position_;
}

// Takes a whole run of line ends as one, so empty lines do not count separately.
bool TqsParser::GetEOL() {
  SkipSpaces();
  char16_t c = Ch(position_);
  if (position_ <= size_ && (c == 13 || c == 10)) {
    while (position_ <= size_ && (Ch(position_) == 13 || Ch(position_) == 10)) ++position_;
    return true;
  }
  return false;
}

String TqsParser::GetWord() {
  if (skip_space_) SkipSpaces();
  const int start = position_;
  char16_t c = Ch(position_);
  // A word may contain digits but not begin with one, although the character set includes them.
  if (position_ > size_ || !((IsIdentChar(c) && !IsDecimal(c)) || c >= 127)) return String();
  while (position_ <= size_ && IsIdentChar(Ch(position_))) ++position_;
  return text_.substr(start - 1, position_ - start);
}

// A keyword gives an empty result, yet the position is already behind it; the caller has to go
// back, as Match does.
String TqsParser::GetIdent() {
  String w = GetWord();
  if (!w.empty() && IsKeyWord(w)) return String();
  return w;
}

bool TqsParser::IsKeyWord(const String& s) const {
  if (case_sensitive_) return std::find(keywords_.begin(), keywords_.end(), s) != keywords_.end();
  return keyword_index_.count(UpperKey(s)) != 0;
}

// Reads one ASCII punctuation character, quotes and underscore included, and skips no blanks
// first.
String TqsParser::GetChar() {
  char16_t c = Ch(position_);
  if (position_ <= size_ && ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
                             (c >= 123 && c <= 126))) {
    ++position_;
    return String(1, c);
  }
  return String();
}

bool TqsParser::ReadDigits(bool hex) {
  const int start = position_;
  while (position_ <= size_ && (hex ? IsHex(Ch(position_)) : IsDecimal(Ch(position_)))) ++position_;
  return position_ > start;
}

bool TqsParser::ReadInteger() {
  const int start = position_;
  bool ok;
  if (At(position_, hex_sequence_)) {
    position_ += static_cast<int>(hex_sequence_.size());
    ok = ReadDigits(true);
  } else {
    ok = ReadDigits(false);
  }
  if (!ok) position_ = start;
  return ok;
}

bool TqsParser::ReadReal() {
  const int start = position_;
  if (!ReadInteger()) return false;
  if (Ch(position_) == u'.' && position_ <= size_) {
    ++position_;
    // A point without digits fails the whole real number, and GetNumber then reads just the
    // integer. In "1..5" this gives 1 and leaves the two points for the grammar.
    if (!ReadDigits(false)) {
      position_ = start;
      return false;
    }
  }
  char16_t e = Ch(position_);
  if (position_ <= size_ && (e == u'E' || e == u'e')) {
    const int before = position_;
    ++position_;
    if (Ch(position_) == u'+' || Ch(position_) == u'-') ++position_;
    // An e without digits is not an exponent, so the number ends before it.
    if (!ReadDigits(false)) position_ = before;
  }
  return true;
}

String TqsParser::GetNumber() {
  if (skip_space_) SkipSpaces();
  const int start = position_;
  if (!ReadReal() && !ReadInteger()) return String();
  String r = text_.substr(start - 1, position_ - start);
  // Brings hex numbers to one form for the IL: with the prefix 0x, "0x1F" becomes "$1F".
  if (hex_sequence_ != u"$" && !hex_sequence_.empty()) {
    size_t p = 0;
    while ((p = r.find(hex_sequence_, p)) != String::npos) {
      r.replace(p, hex_sequence_.size(), u"$");
      ++p;
    }
  }
  return r;
}

// Reads one quoted section. On failure both the position and value are unchanged, since the part
// is appended only once its closing quote is found.
bool TqsParser::ReadQuotedPart(String& value) {
  if (string_quotes_.empty() || position_ > size_ || Ch(position_) != string_quotes_[0]) return false;
  const char16_t quote = string_quotes_[0];
  const int start = position_;
  String part;
  for (;;) {
    ++position_;
    if (position_ > size_) break;
    char16_t c = Ch(position_);
    // Control characters other than tab end the section unclosed, so a literal cannot span lines.
    if ((c <= 8) || (c >= 10 && c <= 31)) break;
    if (spec_str_char_ && c == u'\\') {
      if (position_ + 1 > size_) break;
      ++position_;
      char16_t d = Ch(position_);
      char16_t lower = (d >= u'A' && d <= u'Z') ? static_cast<char16_t>(d + 32) : d;
      if (lower == u'n') {
        part += char16_t{10};
      } else if (lower == u'r') {
        part += char16_t{13};
      } else if (lower == u'x') {
        char32_t code = 0;
        bool any = false;
        // Takes as many hex digits as follow, not a fixed number: \x41 directly followed by B is
        // read as the single code 41B.
        while (position_ + 1 <= size_ && IsHex(Ch(position_ + 1))) {
          ++position_;
          code = AddDigit(code, 16, HexValue(Ch(position_)));
          any = true;
        }
        if (any) platform::AppendCodePoint(part, code);
      } else {
        part += d;
      }
      continue;
    }
    if (c == quote) {
      // Without backslash escapes, a doubled quote stands for one: 'it''s' gives it's.
      if (spec_str_char_ || Ch(position_ + 1) != quote || position_ + 1 > size_) break;
      part += quote;
      ++position_;
      continue;
    }
    part += c;
  }
  if (position_ <= size_ && Ch(position_) == quote) {
    ++position_;
    value += part;
    return true;
  }
  position_ = start;
  return false;
}

// Reads a character code such as #13, or #$41 for A when the hex prefix is $.
bool TqsParser::ReadCodePart(String& value) {
  if (position_ > size_ || Ch(position_) != u'#') return false;
  const int start = position_;
  ++position_;
  const int digits = position_;
  if (!ReadInteger()) {
    position_ = start;
    return false;
  }
  String t = text_.substr(digits - 1, position_ - digits);
  char32_t code = 0;
  if (!hex_sequence_.empty() && t.compare(0, hex_sequence_.size(), hex_sequence_) == 0) {
    for (size_t i = hex_sequence_.size(); i < t.size(); ++i) code = AddDigit(code, 16, HexValue(t[i]));
  } else {
    for (char16_t c : t) code = AddDigit(code, 10, c - u'0');
  }
  platform::AppendCodePoint(value, code);
  return true;
}

String TqsParser::GetString() {
  if (skip_space_) SkipSpaces();
  String value;
  bool any = false;
  while (ReadQuotedPart(value) || ReadCodePart(value)) any = true;
  if (!any) return String();
  // Adjacent parts are joined, so 'A'#13'B' is one value. Inner quotes are not doubled again, so a
  // reader strips just the first and last character. An empty literal gives two quotes, which
  // differs from the empty result for no literal.
  return u"'" + value + u"'";
}

String TqsParser::GetFRString() {
  const int start = position_;
  // Starts inside an open bracket and stops at the one closing it, which stays unread. Both
  // bracket kinds share the depth, and those within quotes are ignored: "a[1]>" gives a[1].
  int depth = 1;
  bool in_double = false, in_single = false;
  while (position_ <= size_) {
    char16_t c = Ch(position_);
    if (c == u'"' && !in_single) {
      in_double = !in_double;
    } else if (c == u'\'' && !in_double) {
      in_single = !in_single;
    } else if (!in_double && !in_single) {
      if (c == u'<' || c == u'[') {
        ++depth;
      } else if (c == u'>' || c == u']') {
        if (--depth == 0) break;
      }
    }
    ++position_;
  }
  return text_.substr(start - 1, position_ - start);
}

String TqsParser::PositionText(int p) const {
  // Entries below p; entry 0 always counts.
  auto it = std::lower_bound(y_list_.begin(), y_list_.end(), p);
  int line = static_cast<int>(it - y_list_.begin());
  if (line < 1) line = 1;
  int column = p - y_list_[line - 1];
  return platform::S(std::to_string(line) + ":" + std::to_string(column));
}

String TqsParser::GetXYPosition() const { return PositionText(position_); }

int TqsParser::GetPlainPosition(TPoint point) const {
  int index = point.Y - 1;
  if (index < 0 || index >= static_cast<int>(y_list_.size())) return -1;
  return point.X + y_list_[index];
}

}  // namespace script
