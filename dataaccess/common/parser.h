// TParser, the table-driven lexer every data-access layer uses to walk SQL
// and filter text, over a string or a byte stream. Each GetNext scans one
// lexeme from the current position and returns its code: a symbol or
// keyword code from the parser's lexeme tables (1 and up) or one of the lx*
// codes. Callers read positions (CurrPos, PrevPos) to cut the source text
// between lexemes. A stream source is decoded block by block and keeps only
// the text from the start of the last scan on, so memory stays bounded;
// positions stay absolute (0-based, in UTF-16 units).
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/ustring.h"

namespace platform {
class TStream;
}

namespace dataaccess {

using platform::String;
class Encoding;

inline constexpr int lxEnd = 0;
inline constexpr int lxSymbol = -102;
inline constexpr int lxIdentifier = -103;
inline constexpr int lxNumber = -105;
inline constexpr int lxString = -106;
inline constexpr int lxBlank = -107;
inline constexpr int lxComment = -108;

// A sorted table of lexeme texts (keywords in upper case) with their codes
// (1 and up). Built once, then shared read-only by every parser.
class TLexemList {
 public:
  TLexemList() = default;
  TLexemList(std::initializer_list<std::pair<const char16_t*, int>> entries);

  void Add(const String& text, int code);
  // Ordinal (case-sensitive) order; Find needs it.
  void Sort();
  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  [[nodiscard]] const String& Strings(int index) const { return items_[static_cast<size_t>(index)].first; }
  [[nodiscard]] int Codes(int index) const { return items_[static_cast<size_t>(index)].second; }
  // Binary search of the text with its a-z folded to upper case: the index
  // of the first equal entry, or -1.
  [[nodiscard]] int Find(std::u16string_view text) const;

 private:
  std::vector<std::pair<String, int>> items_;
};

// The shared tables of a plain TParser: the 28 symbol characters (codes
// 1-28) and AND, NOT, OR (29-31).
[[nodiscard]] const TLexemList& BaseSymbolLexems();
[[nodiscard]] const TLexemList& BaseKeywordLexems();

class TParser {
 public:
  explicit TParser(const String& text);
  // Reads the stream from its current position, decoded with `encoding`
  // (nullptr: the ANSI code page). The stream must outlive the parser.
  TParser(platform::TStream& stream, Encoding* encoding = nullptr);
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;
  virtual ~TParser();

  // Replaces a string source and starts again.
  void SetText(const String& text);
  void ToBegin();

  // The next lexeme and its code; Lexem is the table text of a symbol or
  // keyword (keywords upper-cased when Uppered), else the scanned text
  // (a string without its quotes unless QuotedString). Raises Exception
  // "Parser: The unknown symbol '<c>'  $<hex>" for a character that starts
  // no lexeme; the position is then on that character.
  int GetNext(String& lexem);
  int GetNextCode();
  // GetNext until `code` or lxEnd; returns the last code.
  int ToLexem(int code);
  // Scans until a symbol, identifier or number equal to `lexem` (case
  // ignored for ASCII letters); keywords are not looked up meanwhile.
  bool ToLexem(const String& lexem);
  // The next GetNext scans the last lexeme again (line numbers stay).
  void Back();

  [[nodiscard]] int64_t CurrPos() const { return pos_ + offset_ - 1; }
  [[nodiscard]] int64_t PrevPos() const { return old_pos_ - 1; }
  [[nodiscard]] int64_t PrevPrevPos() const { return old_old_pos_ - 1; }
  [[nodiscard]] int64_t CurrLine() const { return curr_line_; }
  [[nodiscard]] int64_t PrevLine() const { return prev_line_; }
  [[nodiscard]] int64_t CurrCol() const { return pos_ - curr_beg_line_; }
  [[nodiscard]] int64_t PrevCol() const { return old_pos_ - prev_beg_line_; }

  [[nodiscard]] bool OmitBlank() const { return omit_blank_; }
  void SetOmitBlank(bool value) { omit_blank_ = value; }
  [[nodiscard]] bool OmitComment() const { return omit_comment_; }
  void SetOmitComment(bool value) { omit_comment_ = value; }
  [[nodiscard]] bool Uppered() const { return uppered_; }
  void SetUppered(bool value) { uppered_ = value; }
  [[nodiscard]] bool QuotedString() const { return quoted_string_; }
  void SetQuotedString(bool value) { quoted_string_ = value; }
  [[nodiscard]] bool AdvancedStringParsing() const { return advanced_string_parsing_; }
  void SetAdvancedStringParsing(bool value) { advanced_string_parsing_ = value; }
  [[nodiscard]] bool DollarQuoting() const { return dollar_quoting_; }
  void SetDollarQuoting(bool value) { dollar_quoting_ = value; }
  // E'...' is a string in which a backslash escapes the next character.
  [[nodiscard]] bool EscapeStrings() const { return escape_strings_; }
  void SetEscapeStrings(bool value) { escape_strings_ = value; }
  // A comment opened inside a comment must be closed before it (and "/*/"
  // does not close the comment it opens).
  [[nodiscard]] bool NestedComments() const { return nested_comments_; }
  void SetNestedComments(bool value) { nested_comments_ = value; }
  [[nodiscard]] const String& CommentBegin() const { return comment_begin_; }
  void SetCommentBegin(const String& value) { comment_begin_ = value; }
  [[nodiscard]] const String& CommentEnd() const { return comment_end_; }
  void SetCommentEnd(const String& value) { comment_end_ = value; }
  [[nodiscard]] char16_t DecSeparator() const { return dec_separator_; }
  void SetDecSeparator(char16_t value) { dec_separator_ = value; }

  [[nodiscard]] const TLexemList* SymbolLexems() const { return symbol_lexems_; }
  [[nodiscard]] const TLexemList* KeywordLexems() const { return keyword_lexems_; }

 protected:
  // Installs tables, comment markers, decimal separator and option
  // defaults, then ToBegin. A derived constructor calls its own again.
  virtual void InitParser();
  [[nodiscard]] virtual bool IsBlank(char16_t ch) const;
  [[nodiscard]] virtual bool IsSymbol(char16_t ch) const;
  [[nodiscard]] virtual bool IsAlpha(char16_t ch) const;
  [[nodiscard]] virtual bool IsNumber(char16_t ch) const;
  [[nodiscard]] virtual bool IsStringQuote(char16_t ch) const;
  // Advances Pos to the next `ch` (or the end), counting line ends.
  virtual void ScanToCharCountingLines(char16_t ch);
  // The same; counts lines only with AdvancedStringParsing or a stream.
  virtual void ScanToChar(char16_t ch);
  [[nodiscard]] virtual bool IsIdentQuote(char16_t ch) const;
  // "//" at pos with at least one more character behind it.
  [[nodiscard]] virtual bool IsInlineComment(int64_t pos);

  // Whether window position `pos` (1-based) holds a character; a stream
  // source reads on as needed.
  [[nodiscard]] bool HasChar(int64_t pos);
  // The character there (0 past the end).
  [[nodiscard]] char16_t Ch(int64_t pos) { return HasChar(pos) ? window_[static_cast<size_t>(pos - 1)] : 0; }
  [[nodiscard]] bool IsStream() const { return stream_ != nullptr; }

  const TLexemList* symbol_lexems_ = nullptr;
  const TLexemList* keyword_lexems_ = nullptr;

  // Window positions are 1-based; offset_ is how far the window has moved.
  int64_t pos_ = 1;
  int64_t offset_ = 0;
  int64_t old_pos_ = 1;
  int64_t old_old_pos_ = 1;
  int64_t curr_line_ = 0;
  int64_t prev_line_ = 0;
  int64_t curr_beg_line_ = 1;
  int64_t prev_beg_line_ = 1;

 private:
  int ScanLexem();
  // A line end at pos_ (CR, LF or CR LF): counts it and moves past it.
  void SkipLineEnd();
  [[nodiscard]] bool At(int64_t pos, const String& text);
  void ScanDollarString();
  // From the opening quote of an E'...' string past its closing quote.
  void ScanEscapeString();
  // The lexem of a string scanned from `start` to the position: the whole
  // text with its quotes when strings are kept quoted, else its content.
  void SetStringLexem(int64_t start, int64_t content, int64_t content_end);
  void ScanSymbol(int& code);
  [[nodiscard]] bool MatchesDesired(int code);
  [[nodiscard]] std::u16string_view LexemView() const {
    return std::u16string_view(window_).substr(static_cast<size_t>(lexem_pos_ - 1), static_cast<size_t>(lexem_length_));
  }
  void LookUpKeyword(int& code);
  bool LoadBlock();
  void ShiftWindow();

  String window_;
  platform::TStream* stream_ = nullptr;
  Encoding* encoding_ = nullptr;
  std::string carry_;  // bytes of an incomplete character from the last block
  bool stream_end_ = false;

  int64_t lexem_pos_ = -1;
  int64_t lexem_length_ = 0;
  int symbol_index_ = -1;
  String desired_lexem_;

  bool omit_blank_ = true;
  bool omit_comment_ = false;
  bool uppered_ = true;
  bool quoted_string_ = false;
  bool advanced_string_parsing_ = false;
  bool dollar_quoting_ = false;
  bool escape_strings_ = false;
  bool nested_comments_ = false;
  String comment_begin_;
  String comment_end_;
  char16_t dec_separator_ = u'.';
};

}  // namespace dataaccess
