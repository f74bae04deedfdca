// TqsParser, the character-level scanner of the interpreter. It holds one
// source text and a 1-based position and reads what it is asked for:
// blanks and comments, line ends, words, punctuation, numbers, string
// literals and embedded-expression texts. Every lexical setting is a
// property, so the grammar interpreter configures one scanner per language.
// No operation raises on malformed input: a reader that cannot read its
// token returns an empty text.
#pragma once

#include <bitset>
#include <unordered_set>
#include <vector>

#include "platform/core/ustring.h"

namespace script {

using platform::String;

using TqsIdentifierCharset = std::bitset<256>;

struct TPoint {
  int X = 0;
  int Y = 0;
};

class TqsParser {
 public:
  TqsParser();

  // Empties the keyword list and restores the default settings; keeps the
  // text and the position.
  void Clear();

  void SkipSpaces();
  bool GetEOL();
  String GetWord();
  // A word that is not a keyword; empty for a keyword (the position stays
  // after it).
  String GetIdent();
  [[nodiscard]] bool IsKeyWord(const String& s) const;
  // One ASCII punctuation character, without skipping blanks.
  String GetChar();
  // The number as written, a hexadecimal prefix replaced by "$".
  String GetNumber();
  // The literal's value between two single quotes, inner quotes not doubled.
  String GetString();
  // The text up to the character that closes an embedded expression whose
  // opening '<' has been read.
  String GetFRString();
  // "line:column" of the current position.
  [[nodiscard]] String GetXYPosition() const;
  [[nodiscard]] String PositionText(int position) const;
  // Position of column X on line Y; -1 when the line does not exist.
  [[nodiscard]] int GetPlainPosition(TPoint point) const;

  void ConstructCharset(const String& chars);
  void AddKeyword(const String& word);

  [[nodiscard]] bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool v) { case_sensitive_ = v; }
  [[nodiscard]] const String& CommentBlock1() const { return comment_block1_; }
  void SetCommentBlock1(const String& v);
  [[nodiscard]] const String& CommentBlock2() const { return comment_block2_; }
  void SetCommentBlock2(const String& v);
  [[nodiscard]] const String& CommentLine1() const { return comment_line1_; }
  void SetCommentLine1(const String& v) { comment_line1_ = v; }
  [[nodiscard]] const String& CommentLine2() const { return comment_line2_; }
  void SetCommentLine2(const String& v) { comment_line2_ = v; }
  [[nodiscard]] const String& HexSequence() const { return hex_sequence_; }
  void SetHexSequence(const String& v) { hex_sequence_ = v; }
  [[nodiscard]] TqsIdentifierCharset& IdentifierCharset() { return identifier_charset_; }
  [[nodiscard]] const String& SkiPChar() const { return skip_char_; }
  void SetSkiPChar(const String& v) { skip_char_ = v; }
  [[nodiscard]] bool SkipEOL() const { return skip_eol_; }
  void SetSkipEOL(bool v) { skip_eol_ = v; }
  [[nodiscard]] bool SkipSpace() const { return skip_space_; }
  void SetSkipSpace(bool v) { skip_space_ = v; }
  [[nodiscard]] const String& StringQuotes() const { return string_quotes_; }
  void SetStringQuotes(const String& v) { string_quotes_ = v; }
  [[nodiscard]] bool SpecStrChar() const { return spec_str_char_; }
  void SetSpecStrChar(bool v) { spec_str_char_ = v; }
  [[nodiscard]] bool UseY() const { return use_y_; }
  void SetUseY(bool v) { use_y_ = v; }

  [[nodiscard]] int Position() const { return position_; }
  void SetPosition(int position) { position_ = last_position_ = position; }
  [[nodiscard]] int LastPosition() const { return last_position_; }
  [[nodiscard]] int Size() const { return size_; }
  // The source text without its terminator.
  [[nodiscard]] String Text() const { return text_.substr(0, size_); }
  [[nodiscard]] std::u16string_view TextView() const { return {text_.data(), static_cast<size_t>(size_)}; }
  void SetText(const String& text);

 private:
  [[nodiscard]] char16_t Ch(int position) const { return text_[position - 1]; }
  [[nodiscard]] bool At(int position, const String& marker) const;
  [[nodiscard]] bool IsIdentChar(char16_t c) const;
  bool ReadDigits(bool hex);
  bool ReadInteger();
  bool ReadReal();
  bool ReadQuotedPart(String& value);
  bool ReadCodePart(String& value);

  bool case_sensitive_ = false;
  String comment_block1_, comment_block11_, comment_block12_;
  String comment_block2_, comment_block21_, comment_block22_;
  String comment_line1_, comment_line2_;
  String hex_sequence_;
  TqsIdentifierCharset identifier_charset_;
  std::vector<String> keywords_;
  std::unordered_set<String> keyword_index_;  // upper case
  int last_position_ = 1;
  int position_ = 1;
  int size_ = 0;
  String skip_char_;
  bool skip_eol_ = true;
  bool skip_space_ = true;
  String string_quotes_;
  String text_ = String(1, u'\0');
  bool use_y_ = true;
  std::vector<int> y_list_{0};
  bool spec_str_char_ = false;
};

}  // namespace script
