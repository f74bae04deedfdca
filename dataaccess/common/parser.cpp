/*
 * Splits text into lexemes in a single forward scan driven by two lookup tables and a set of
 * overridable character tests. GetNext, GetNextCode and both ToLexem forms all go through
 * ScanLexem, which skips or returns blanks and comments, then picks a branch by the first
 * character and leaves the result as a position and length in window_. For a stream, HasChar pulls
 * in further blocks on demand and ShiftWindow drops text already passed, so pos_, curr_beg_line_
 * and lexem_pos_ are relative to the window while old_pos_, old_old_pos_ and prev_beg_line_ are
 * absolute; offset_ converts between the two.
 */
#include "dataaccess/common/parser.h"

#include <algorithm>
#include <cstdio>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/clr_classes.h"
#include "platform/core/codepage.h"
#include "platform/core/exception.h"
#include "platform/core/format_settings.h"
#include "platform/classes/stream.h"
#include "platform/core/sysstr.h"

namespace dataaccess {

namespace {

constexpr size_t kStreamBlock = 65536;  // bytes read at a time

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Bytes at the end of `bytes` that begin a UTF-8 sequence not yet complete.
size_t IncompleteUtf8Tail(const std::string& bytes) {
  const size_t n = bytes.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte: look further back
    size_t need = 1;
    if ((b & 0xE0) == 0xC0)
      need = 2;
    else if ((b & 0xF0) == 0xE0)
      need = 3;
    else if ((b & 0xF8) == 0xF0)
      need = 4;
    return need > back ? back : 0;
  }
  return 0;
}

// Bytes at the end of UTF-16 `bytes` that do not yet make a whole character:
// an odd byte, and a high surrogate whose low half is still to come.
size_t IncompleteUtf16Tail(const std::string& bytes, bool big_endian) {
  const size_t odd = bytes.size() % 2;
  const size_t end = bytes.size() - odd;
  if (end < 2) return odd;
  // The high byte of the last whole unit comes first in big-endian and second in little-endian
  // order. D8 to DB there marks a high surrogate, so five bytes whose second unit is D83D give 1 +
  // 2 = 3 to hold back.
  const auto hi = static_cast<unsigned char>(bytes[end - (big_endian ? 2 : 1)]);
  return (hi & 0xFC) == 0xD8 ? odd + 2 : odd;
}

}  // namespace

// ---- TLexemList -------------------------------------------------------------

TLexemList::TLexemList(std::initializer_list<std::pair<const char16_t*, int>> entries) {
  for (const auto& [text, code] : entries) Add(text, code);
  Sort();
}

void TLexemList::Add(const String& text, int code) {
  // Codes must stay positive: 0 is lxEnd and the other lx* codes are negative, and callers use
  // code > 0 to recognise a table entry.
  DA_ASSERT("CRParser", code >= 1);
  items_.emplace_back(text, code);
}

void TLexemList::Sort() {
  // Stable, so entries with equal text keep the order they were added in and Find returns the
  // earliest.
  std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

int TLexemList::Find(std::u16string_view text) const {
  // Negative when the entry sorts before the text. Only the text is folded, so an entry with
  // lower-case ASCII letters can never match. For "an" against "AND" the common part is equal and
  // the longer entry gives 1, which sends the search left.
  auto compare = [&text](const String& entry) {
    const size_t n = std::min(entry.size(), text.size());
    for (size_t i = 0; i < n; ++i) {
      const int d = static_cast<int>(entry[i]) - static_cast<int>(Upper(text[i]));
      if (d != 0) return d;
    }
    return (entry.size() > text.size()) - (entry.size() < text.size());
  };
  int lo = 0;
  int hi = Count() - 1;
  int found = -1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = compare(items_[static_cast<size_t>(mid)].first);
    if (c < 0) {
      lo = mid + 1;
    } else {
      if (c == 0) found = mid;  // keep looking left for the first equal entry
      hi = mid - 1;
    }
  }
  return found;
}

const TLexemList& BaseSymbolLexems() {
  static const TLexemList table = [] {
    TLexemList t;
    int code = 1;
    // The range has 64 characters, of which 10 digits and 26 letters are left out, giving 28 codes
    // in character order: "!" is 1, "(" is 8, ":" is 16 and "`" is 28.
    for (char16_t c = 33; c <= 96; ++c) {
      const bool alnum = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z');
      if (!alnum) t.Add(String(1, c), code++);
    }
    t.Sort();
    return t;
  }();
  return table;
}

const TLexemList& BaseKeywordLexems() {
  static const TLexemList table{{u"AND", 29}, {u"NOT", 30}, {u"OR", 31}};
  return table;
}

// ---- TParser --------------------------------------------------------------------

TParser::TParser(const String& text) : window_(text) { TParser::InitParser(); }

TParser::TParser(platform::TStream& stream, Encoding* encoding)
    : stream_(&stream), encoding_(encoding != nullptr ? encoding : Encoding::Default()) {
  TParser::InitParser();
}

TParser::~TParser() = default;

// Resets every option as well as the tables, so settings made before a call are lost.
void TParser::InitParser() {
  symbol_lexems_ = &BaseSymbolLexems();
  keyword_lexems_ = &BaseKeywordLexems();
  comment_begin_ = u"/*";
  comment_end_ = u"*/";
  dec_separator_ = platform::FormatSettings().DecimalSeparator;
  omit_blank_ = true;
  omit_comment_ = false;
  uppered_ = true;
  quoted_string_ = false;
  advanced_string_parsing_ = false;
  dollar_quoting_ = false;
  escape_strings_ = false;
  nested_comments_ = false;
  ToBegin();
}

void TParser::SetText(const String& text) {
  // Without a stream, HasChar stops at the end of the window and ShiftWindow does nothing.
  stream_ = nullptr;
  window_ = text;
  ToBegin();
}

void TParser::ToBegin() {
  // Positions count from 1, lines from 0.
  pos_ = old_pos_ = old_old_pos_ = curr_beg_line_ = prev_beg_line_ = 1;
  curr_line_ = prev_line_ = 0;
  offset_ = 0;
  lexem_pos_ = -1;
  lexem_length_ = 0;
}

bool TParser::IsBlank(char16_t ch) const { return ch == 9 || ch == 10 || ch == 13 || ch == 32; }

// The gap at 95 leaves "_" to start identifiers. "{", "|", "}" and "~" count as symbols although
// the base table has no entry for them, so they come back as lxSymbol.
bool TParser::IsSymbol(char16_t ch) const {
  return (ch >= 33 && ch <= 47) || (ch >= 58 && ch <= 64) || (ch >= 91 && ch <= 94) || ch == 96 ||
         (ch >= 123 && ch <= 126);
}

// Every UTF-16 unit from 128 up counts as a letter, surrogate halves included, so non-ASCII names
// scan as identifiers.
bool TParser::IsAlpha(char16_t ch) const { return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || ch >= 128; }

bool TParser::IsNumber(char16_t ch) const { return ch >= u'0' && ch <= u'9'; }

bool TParser::IsStringQuote(char16_t ch) const { return ch == u'"' || ch == u'\''; }

bool TParser::IsIdentQuote(char16_t) const { return false; }

bool TParser::IsInlineComment(int64_t pos) { return HasChar(pos + 2) && Ch(pos) == u'/' && Ch(pos + 1) == u'/'; }

void TParser::SkipLineEnd() {
  // CR LF is one line end. Ch loads the next block if needed, so a pair split between two blocks
  // is still counted once.
  if (Ch(pos_) == u'\r' && Ch(pos_ + 1) == u'\n') ++pos_;
  ++pos_;
  ++curr_line_;
  curr_beg_line_ = pos_;
}

void TParser::ScanToCharCountingLines(char16_t ch) {
  while (HasChar(pos_)) {
    const char16_t c = Ch(pos_);
    if (c == ch) return;
    if (c == u'\r' || c == u'\n')
      SkipLineEnd();
    else
      ++pos_;
  }
}

void TParser::ScanToChar(char16_t ch) {
  if (advanced_string_parsing_ || IsStream()) {
    ScanToCharCountingLines(ch);
    return;
  }
  while (HasChar(pos_) && Ch(pos_) != ch) ++pos_;
}

bool TParser::At(int64_t pos, const String& text) {
  // An empty marker never matches, so clearing the comment opener turns block comments off. Asking
  // for the last character first makes a stream load the whole candidate.
  if (text.empty() || !HasChar(pos + static_cast<int64_t>(text.size()) - 1)) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (Ch(pos + static_cast<int64_t>(i)) != text[i]) return false;
  return true;
}

// ---- Stream source ----------------------------------------------------------------

bool TParser::HasChar(int64_t pos) {
  if (pos < 1) return false;
  while (pos > static_cast<int64_t>(window_.size())) {
    if (!LoadBlock()) return false;
  }
  return true;
}

bool TParser::LoadBlock() {
  // Loops until the window has grown, because a short read may hold nothing but part of one
  // character. Those bytes wait in carry_ and are put in front of the next read.
  while (stream_ != nullptr && !stream_end_) {
    std::string bytes;
    bytes.swap(carry_);
    const size_t have = bytes.size();
    bytes.resize(have + kStreamBlock);
    const int64_t n = stream_->Read(bytes.data() + have, static_cast<int64_t>(kStreamBlock));
    bytes.resize(have + static_cast<size_t>(std::max<int64_t>(n, 0)));
    if (n <= 0) stream_end_ = true;
    // Keep a character split at the block's end for the next block.
    size_t keep = 0;
    // At the end of the stream nothing more can complete a character, so leftover bytes are
    // decoded as they are.
    if (!stream_end_) {
      const int code_page = encoding_->CodePage();
      if (code_page == platform::CP_UTF16LE || code_page == platform::CP_UTF16BE)
        keep = IncompleteUtf16Tail(bytes, code_page == platform::CP_UTF16BE);
      else if (encoding_->CodePage() == platform::CP_UTF8)
        keep = IncompleteUtf8Tail(bytes);
    }
    carry_.assign(bytes.end() - static_cast<std::ptrdiff_t>(keep), bytes.end());
    bytes.resize(bytes.size() - keep);
    const size_t before = window_.size();
    if (!bytes.empty()) window_ += encoding_->GetWideString(TBytes(bytes.begin(), bytes.end()));
    if (window_.size() > before) return true;
  }
  return false;
}

void TParser::ShiftWindow() {
  if (!IsStream()) return;
  // Keep the text from the start of this scan on (Back needs it).
  const int64_t keep_from = old_pos_ - offset_;
  // Shifts by whole blocks, so the remaining text is moved rarely and not for each lexeme. With
  // keep_from at 70000 the shift is 65536 and that position becomes 4464; up to 65536 nothing is
  // dropped.
  const int64_t shift = (keep_from - 1) / static_cast<int64_t>(kStreamBlock) * static_cast<int64_t>(kStreamBlock);
  if (shift <= 0) return;
  window_.erase(0, static_cast<size_t>(shift));
  // Window-relative values drop by the amount offset_ gains, which leaves absolute positions and
  // columns unchanged.
  pos_ -= shift;
  curr_beg_line_ -= shift;
  if (lexem_pos_ > 0) lexem_pos_ -= shift;
  offset_ += shift;
}

// ---- Scanning ------------------------------------------------------------------------

int TParser::ScanLexem() {
  old_old_pos_ = old_pos_;
  // Taken before blanks and comments are skipped, so PrevPos is where the previous scan stopped
  // and not where the new lexeme starts.
  old_pos_ = pos_ + offset_;
  prev_line_ = curr_line_;
  prev_beg_line_ = curr_beg_line_ + offset_;
  lexem_pos_ = -1;
  lexem_length_ = 0;
  symbol_index_ = -1;

  // Blanks and comments.
  for (;;) {
    // Shifting happens only here, before the next lexeme is located; the scanning below may extend
    // the window but does not move it, so local positions stay valid.
    ShiftWindow();
    if (!HasChar(pos_)) return lxEnd;
    const int64_t blank_start = pos_;
    while (HasChar(pos_) && IsBlank(Ch(pos_))) {
      const char16_t c = Ch(pos_);
      if (c == u'\r' || c == u'\n')
        SkipLineEnd();
      else
        ++pos_;
    }
    if (pos_ > blank_start) {
      lexem_pos_ = blank_start;
      lexem_length_ = pos_ - blank_start;
      if (!omit_blank_) return lxBlank;
    }
    if (!HasChar(pos_)) return lxEnd;
    lexem_pos_ = -1;
    lexem_length_ = 0;
    const int64_t comment_start = pos_;
    bool comment = false;
    if (IsInlineComment(pos_)) {
      while (HasChar(pos_) && Ch(pos_) != u'\r' && Ch(pos_) != u'\n') ++pos_;
      comment = true;
    }
    if (At(pos_, comment_begin_)) {
      const int64_t begin = pos_;
      // "/*/" is a whole comment, except where comments nest (as the server
      // reads them: the search for the end starts after the opener).
      pos_ = begin + (nested_comments_ ? static_cast<int64_t>(comment_begin_.size()) : 1);
      int depth = 1;
      for (;;) {
        if (!HasChar(pos_)) break;
        if (At(pos_, comment_end_)) {
          pos_ += static_cast<int64_t>(comment_end_.size());
          if (--depth == 0) break;
          continue;
        }
        if (nested_comments_ && At(pos_, comment_begin_)) {
          pos_ += static_cast<int64_t>(comment_begin_.size());
          ++depth;
          continue;
        }
        const char16_t c = Ch(pos_);
        if (c == u'\r' || c == u'\n')
          SkipLineEnd();
        else
          ++pos_;
      }
      comment = true;
    }
    if (!comment) break;
    lexem_pos_ = comment_start;
    lexem_length_ = pos_ - comment_start;
    if (!omit_comment_) return lxComment;
  }

  const char16_t c = Ch(pos_);
  lexem_pos_ = pos_;
  if (IsSymbol(c)) {
    // Reached only for characters IsSymbol accepts, so an override of IsIdentQuote must name
    // characters that pass that test too. A character that is both kinds of quote is taken as a
    // string quote.
    if (IsStringQuote(c) || IsIdentQuote(c)) {
      const bool ident = !IsStringQuote(c);
      ++pos_;
      const int64_t content = pos_;
      ScanToChar(c);
      // "a"".b": a doubled quote inside a quoted identifier is part of it.
      while (ident && HasChar(pos_ + 1) && Ch(pos_ + 1) == c) {
        pos_ += 2;
        ScanToChar(c);
      }
      const int64_t content_end = pos_;
      if (HasChar(pos_)) ++pos_;  // the closing quote
      // A quoted identifier keeps its quotes whatever QuotedString says. Doubled quotes are joined
      // for identifiers only: 'it''s' comes back as two strings, it and s.
      if (ident || quoted_string_) {
        lexem_length_ = pos_ - lexem_pos_;
      } else {
        lexem_pos_ = content;
        lexem_length_ = content_end - content;
      }
      return ident ? lxIdentifier : lxString;
    }
    // A digit after "$" leaves it a symbol, so $1 scans as "$" followed by the number 1.
    if (dollar_quoting_ && c == u'$' && HasChar(pos_ + 1) && !IsNumber(Ch(pos_ + 1))) {
      ScanDollarString();
      return lxString;
    }
    int code = lxSymbol;
    ScanSymbol(code);
    return code;
  }
  if (IsAlpha(c) || c == u'_') {
    // Tested before the identifier scan, which would otherwise take the E as a name of its own.
    if (escape_strings_ && (c == u'E' || c == u'e') && Ch(pos_ + 1) == u'\'') {
      ++pos_;
      ScanEscapeString();
      return lxString;
    }
    while (HasChar(pos_) && (IsAlpha(Ch(pos_)) || IsNumber(Ch(pos_)) || Ch(pos_) == u'_')) ++pos_;
    lexem_length_ = pos_ - lexem_pos_;
    return lxIdentifier;
  }
  if (IsNumber(c)) {
    while (HasChar(pos_) && IsNumber(Ch(pos_))) ++pos_;
    // The separator belongs to the number only when a digit follows: with ".", "1.5" is one
    // lexeme, but "1." is the number 1 and then a symbol. Exponents are not read, so "1e5" gives 1
    // and the identifier e5.
    if (HasChar(pos_ + 1) && Ch(pos_) == dec_separator_ && IsNumber(Ch(pos_ + 1))) {
      ++pos_;
      while (HasChar(pos_) && IsNumber(Ch(pos_))) ++pos_;
    }
    lexem_length_ = pos_ - lexem_pos_;
    return lxNumber;
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
  // With the base character tests this is reached by 127 and by control characters other than tab,
  // LF and CR. pos_ has not moved, so scanning again raises the same error.
  throw platform::Exception(u"Parser: The unknown symbol '" + String(1, c) + u"'  $" + platform::Utf8ToString(hex));
}

void TParser::ScanDollarString() {
  const int64_t start = pos_;
  int64_t p = pos_ + 1;
  while (HasChar(p) && Ch(p) != u'$') ++p;
  // start is a 1-based position, so used as a 0-based index it already points behind the opening
  // "$". For "$ab$" start is 1 and p is 4, which gives the two characters "ab".
  const String tag = window_.substr(static_cast<size_t>(start), static_cast<size_t>(p - start - 1));
  if (HasChar(p)) ++p;
  const int64_t body = p;
  int64_t body_end = -1;
  // Candidate tags lie between consecutive "$" characters.
  pos_ = p;
  ScanToChar(u'$');
  while (HasChar(pos_)) {
    // The "$" that ended a failed candidate opens the next one. In "$ab$x$1$ab$" the candidate "1"
    // between 6 and 8 fails, then "ab" between 8 and 11 matches, so the body is "x$1". An empty
    // tag closes at the next "$$".
    const int64_t open = pos_;
    ++pos_;
    ScanToChar(u'$');
    if (!HasChar(pos_)) break;
    const size_t len = static_cast<size_t>(pos_ - open - 1);
    if (len == tag.size() && window_.compare(static_cast<size_t>(open), len, tag) == 0) {
      body_end = open;
      ++pos_;
      break;
    }
  }
  if (body_end < 0) body_end = pos_;  // unclosed: runs to the end
  SetStringLexem(start, body, body_end);
}

void TParser::ScanEscapeString() {
  // Still the position of the E, so a string kept with its quotes includes that prefix.
  const int64_t start = lexem_pos_;
  ++pos_;
  const int64_t content = pos_;
  int64_t content_end = -1;
  while (HasChar(pos_)) {
    const char16_t c = Ch(pos_);
    // Steps onto the escaped character, which the code at the loop's end then passes unexamined,
    // so \' does not close the string. Escapes are not decoded: E'a\'b' yields a\'b.
    if (c == u'\\') {
      ++pos_;
      if (!HasChar(pos_)) break;
    } else if (c == u'\'') {
      if (Ch(pos_ + 1) != u'\'') {
        content_end = pos_++;
        break;
      }
      ++pos_;  // a doubled quote
    }
    if (Ch(pos_) == u'\r' || Ch(pos_) == u'\n')
      SkipLineEnd();
    else
      ++pos_;
  }
  if (content_end < 0) content_end = pos_;  // unclosed: runs to the end
  SetStringLexem(start, content, content_end);
}

void TParser::SetStringLexem(int64_t start, int64_t content, int64_t content_end) {
  if (quoted_string_) {
    lexem_pos_ = start;
    lexem_length_ = pos_ - start;
  } else {
    lexem_pos_ = content;
    lexem_length_ = content_end - content;
  }
}

void TParser::ScanSymbol(int& code) {
  int64_t len = 1;
  int64_t found_len = 0;
  // Extends the match one character at a time and stops at the first prefix the table lacks. A
  // table with a two-character symbol such as "<=" must therefore also contain "<", or the longer
  // one is never found.
  for (;;) {
    const int index = symbol_lexems_->Find(
        std::u16string_view(window_).substr(static_cast<size_t>(lexem_pos_ - 1), static_cast<size_t>(len)));
    if (index < 0) break;
    symbol_index_ = index;
    found_len = len;
    if (!HasChar(lexem_pos_ + len)) break;
    ++len;
  }
  if (found_len > 0) {
    code = symbol_lexems_->Codes(symbol_index_);
    lexem_length_ = found_len;
  } else {
    code = lxSymbol;
    lexem_length_ = 1;
  }
  pos_ = lexem_pos_ + lexem_length_;
}

void TParser::LookUpKeyword(int& code) {
  // Strings, numbers and comments are never keywords. A quoted identifier is looked up with its
  // quotes, so it does not match a bare word.
  if (code != lxIdentifier) return;
  const int index = keyword_lexems_->Find(LexemView());
  if (index >= 0) code = keyword_lexems_->Codes(index);
}

int TParser::GetNext(String& lexem) {
  int code = ScanLexem();
  if (code > 0) {
    lexem = symbol_lexems_->Strings(symbol_index_);
    return code;
  }
  // At the end lexem_pos_ may still describe skipped blanks or a comment, hence the explicit test
  // for lxEnd.
  lexem = code == lxEnd || lexem_pos_ < 1 ? String() : String(LexemView());
  LookUpKeyword(code);
  // Only keywords have a positive code here, so other identifiers keep their case.
  if (code > 0 && uppered_) lexem = platform::AnsiUpperCase(lexem);
  return code;
}

int TParser::GetNextCode() {
  int code = ScanLexem();
  LookUpKeyword(code);
  return code;
}

int TParser::ToLexem(int code) {
  int c;
  do {
    c = GetNextCode();
  } while (c != code && c != lxEnd);
  return c;
}

bool TParser::MatchesDesired(int code) {
  // Symbols are compared by table text, identifiers and numbers by folded text. Strings, blanks
  // and comments never match, so a word inside a literal is passed over.
  if (code > 0) return symbol_lexems_->Strings(symbol_index_) == desired_lexem_;
  if (code == lxSymbol) return desired_lexem_.size() == 1 && Ch(lexem_pos_) == desired_lexem_[0];
  if (code != lxIdentifier && code != lxNumber) return false;
  const std::u16string_view text = LexemView();
  if (text.size() != desired_lexem_.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (Upper(text[i]) != desired_lexem_[i]) return false;
  return true;
}

bool TParser::ToLexem(const String& lexem) {
  // Empties desired_lexem_ on every way out, including an exception from ScanLexem.
  struct Clear {
    String& s;
    ~Clear() { s.clear(); }
  } clear{desired_lexem_};
  desired_lexem_ = platform::AnsiUpperCase(lexem);
  for (;;) {
    const int code = ScanLexem();
    if (code == lxEnd) return false;
    if (MatchesDesired(code)) return true;
  }
}

// old_pos_ is absolute and has to be made window-relative; ShiftWindow keeps the text from there
// on. It goes back one scan only, so a second call in a row changes nothing.
void TParser::Back() { pos_ = old_pos_ - offset_; }

}  // namespace dataaccess
