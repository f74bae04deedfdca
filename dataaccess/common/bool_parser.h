// TBoolParser, the lexer of local filter texts and of the IndexFieldNames
// sort text: the base lexer with the comparison symbols and the boolean
// keywords of the filter language. Keywords match in any letter case; two
// single quotes in a row inside a string belong to the string.
#pragma once

#include "dataaccess/common/parser.h"

namespace dataaccess {

// Symbol codes 1-12 and keyword codes 13-20 of the filter lexer.
inline constexpr int lcEqual = 1;
inline constexpr int lcMore = 2;
inline constexpr int lcLess = 3;
inline constexpr int lcMoreEqual = 4;
inline constexpr int lcLessEqual = 5;
inline constexpr int lcNoEqual = 6;
inline constexpr int lcOpenParen = 7;
inline constexpr int lcCloseParen = 8;
inline constexpr int lcMinus = 9;
inline constexpr int lcPlus = 10;
inline constexpr int lcOpenBracket = 11;
inline constexpr int lcCloseBracket = 12;
inline constexpr int lcAnd = 13;
inline constexpr int lcFalse = 14;
inline constexpr int lcIs = 15;
inline constexpr int lcLike = 16;
inline constexpr int lcNot = 17;
inline constexpr int lcNull = 18;
inline constexpr int lcOr = 19;
inline constexpr int lcTrue = 20;

[[nodiscard]] const TLexemList& BoolSymbolLexems();
[[nodiscard]] const TLexemList& BoolKeywordLexems();

class TBoolParser : public TParser {
 public:
  explicit TBoolParser(const String& text);

 protected:
  void InitParser() override;
  void ScanToChar(char16_t ch) override;
};

}  // namespace dataaccess
