// TBoolParser: the filter lexer's tables and its string scan.
#include "dataaccess/common/bool_parser.h"

namespace dataaccess {

const TLexemList& BoolSymbolLexems() {
  static const TLexemList table{{u"=", lcEqual},      {u">", lcMore},         {u"<", lcLess},
                                {u">=", lcMoreEqual}, {u"<=", lcLessEqual},   {u"<>", lcNoEqual},
                                {u"(", lcOpenParen},  {u")", lcCloseParen},   {u"-", lcMinus},
                                {u"+", lcPlus},       {u"[", lcOpenBracket},  {u"]", lcCloseBracket}};
  return table;
}

const TLexemList& BoolKeywordLexems() {
  static const TLexemList table{{u"AND", lcAnd}, {u"FALSE", lcFalse}, {u"IS", lcIs},  {u"LIKE", lcLike},
                                {u"NOT", lcNot}, {u"NULL", lcNull},   {u"OR", lcOr}, {u"TRUE", lcTrue}};
  return table;
}

// Virtual calls made while the base constructor runs do not reach this class, so the filter tables
// are installed here, once the base part is complete.
TBoolParser::TBoolParser(const String& text) : TParser(text) { TBoolParser::InitParser(); }

void TBoolParser::InitParser() {
  TParser::InitParser();
  symbol_lexems_ = &BoolSymbolLexems();
  keyword_lexems_ = &BoolKeywordLexems();
}

void TBoolParser::ScanToChar(char16_t ch) {
  for (;;) {
    TParser::ScanToChar(ch);
    // 'it''s': a doubled single quote does not end the string.
    if (ch != u'\'' || !HasChar(pos_ + 1) || Ch(pos_) != u'\'' || Ch(pos_ + 1) != u'\'') return;
    // Both quotes are stepped over and the scan goes on. In 'it''s' the scan halts at the quote
    // after t, sees another behind it, resumes at s and ends at the last quote.
    pos_ += 2;
  }
}

}  // namespace dataaccess
