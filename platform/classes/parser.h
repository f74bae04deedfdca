// TParser: the tokenizer of the class library's text form of stored
// definitions (`object Name: TClass` ... `end`). It turns UTF-16 text into
// symbols (identifiers, dotted ones included), strings (quoted runs and
// #nnn character codes written without blanks between them), integers
// (decimal, $hex), floats (with '.') and single characters; the component
// reader (reader.h) builds values from them. Errors are EParserError with
// the line number of the token at fault.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/types.h"
#include "platform/core/ustring.h"

namespace platform {

class TStream;

// Token codes; any other token is the character itself ('=', '(', ...).
inline constexpr char16_t toEOF = 0;
inline constexpr char16_t toSymbol = 1;
inline constexpr char16_t toString = 2;
inline constexpr char16_t toInteger = 3;
inline constexpr char16_t toFloat = 4;
inline constexpr char16_t toWString = 5;  // a string holding characters above #255

class TParser {
 public:
  // The parser stands on the first token.
  explicit TParser(String text);
  // The rest of `stream` as text: UTF-8 (a byte-order mark is skipped), or
  // the ANSI code page when the bytes are not well-formed UTF-8. The stream
  // is left at its end.
  explicit TParser(TStream& stream);
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;

  [[nodiscard]] char16_t Token() const { return token_; }
  // Moves to the next token and returns its code.
  char16_t NextToken();
  // 1-based line of the current token.
  [[nodiscard]] int SourceLine() const { return token_line_; }

  // The current token's source text (symbols, numbers, characters), or the
  // value of a string token.
  [[nodiscard]] String TokenString() const;
  // The source text of the current token (a string token's quotes included).
  [[nodiscard]] std::u16string_view TokenText() const { return {text_.data() + token_start_, token_end_ - token_start_}; }
  // The value of the current string token.
  [[nodiscard]] const String& TokenWideString() const { return string_value_; }
  // The value of the current integer token.
  [[nodiscard]] int64_t TokenInt() const { return int_value_; }
  // The current number's text without the kind letter of a float.
  [[nodiscard]] std::u16string_view TokenNumber() const {
    return TokenText().substr(0, TokenText().size() - (float_kind_ != 0 ? 1 : 0));
  }
  // The letter after a float: 'c' a currency, 'd' a date; 0 for none.
  [[nodiscard]] char16_t FloatKind() const { return float_kind_; }
  // The value of the current float or integer token, rounded once to the
  // type asked for.
  [[nodiscard]] Extended TokenFloat() const;
  [[nodiscard]] double TokenDouble() const;
  [[nodiscard]] float TokenSingle() const;
  // True when the current token is a symbol equal to `s` ignoring ASCII case.
  [[nodiscard]] bool TokenSymbolIs(std::u16string_view s) const;
  // The current symbol, dots included ("Font.Style"); raises "Identifier
  // expected" for any other token.
  [[nodiscard]] String TokenComponentIdent() const;

  // A readable name of the current token for messages: "end of text",
  // "string", or the token's text in quotes.
  [[nodiscard]] String TokenDescription() const;

  // A place in the text to come back to: the start of the current token.
  struct Mark {
    size_t pos;
    int line;
  };
  [[nodiscard]] Mark SavePosition() const { return {token_start_, token_line_}; }
  // Goes back to `mark`; its token becomes the current one again.
  void RestorePosition(const Mark& mark);

  // Raise EParserError unless the current token is `t` ("Identifier
  // expected", "String expected", "Number expected", "'x' expected").
  void CheckToken(char16_t t) const;
  // Raises "'s' expected" unless the current token is the symbol `s`.
  void CheckTokenSymbol(std::u16string_view s) const;
  // Raises EParserError "Line <n>: <message>" for the current token.
  [[noreturn]] void Error(const String& message) const;
  [[noreturn]] void Error(const char* message) const;

  // The current token must be '{': reads the hexadecimal digit pairs that
  // follow it (blanks and line breaks between them are ignored) into
  // `bytes` and stops on the closing '}', which becomes the current token.
  // Raises "Invalid binary value" for an odd digit count or another character.
  void HexToBinary(std::vector<uint8_t>& bytes);

 private:
  void SkipBlanks();
  void ScanString();
  void ScanNumber();
  [[noreturn]] void ErrorAt(int line, const String& message) const;
  template <typename F>
  [[nodiscard]] F ParseFloat() const;

  String text_;  // ends with a NUL guard
  size_t pos_ = 0;
  int line_ = 1;
  char16_t token_ = toEOF;
  size_t token_start_ = 0;
  size_t token_end_ = 0;
  int token_line_ = 1;
  String string_value_;
  int64_t int_value_ = 0;
  char16_t float_kind_ = 0;
};

}  // namespace platform
