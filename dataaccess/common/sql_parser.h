// TSQLParser, the SQL dialect of the lexer: the SQL symbol and keyword
// tables, "--" comments, single-quoted strings, double-quoted identifiers,
// "#" and "$" inside identifiers, and the clause-order table (WHERE, GROUP,
// HAVING, UNION, ..., ORDER) that clause editing walks. Dialects derive from
// it and replace the tables and the clause order in their InitParser.
#pragma once

#include <vector>

#include "dataaccess/common/parser.h"

namespace dataaccess {

// SQL symbols "*" 1, "=" 2, ":" 3, "," 4, "." 5, "/" 6, ";" 7.
[[nodiscard]] const TLexemList& SQLSymbolLexems();
// The 42 SQL keywords, codes 100-144 (107, 118 and 129 are left free).
[[nodiscard]] const TLexemList& SQLKeywordLexems();

using TClausesArr = std::vector<int>;

class TSQLParser : public TParser {
 public:
  explicit TSQLParser(const String& text);
  TSQLParser(platform::TStream& stream, Encoding* encoding = nullptr);

  [[nodiscard]] virtual bool IsMacroAllowed(int code) const { return code != lxString; }
  [[nodiscard]] virtual bool IsNumericMacroNameAllowed() const { return false; }
  // ALL, or code 107.
  [[nodiscard]] virtual bool IsSelectModifier(int code) const { return code == 100 || code == 107; }
  [[nodiscard]] virtual bool IsFunctionOrConst(const String& uppered_name) const { return uppered_name == u"NULL"; }
  [[nodiscard]] virtual bool IsQuasiColumn(const String& uppered_name) const { return false; }

  // Index of the code in the clause order, -1 when it is no clause.
  [[nodiscard]] int PosClauseLexem(int code) const;
  [[nodiscard]] bool IsClauseLexem(int code) const { return PosClauseLexem(code) != -1; }
  // -2 when either code is no clause, else -1, 0, 1 as the first clause
  // stands before, at or after the second.
  [[nodiscard]] int CompareClauseLexems(int code1, int code2) const;

 protected:
  void InitParser() override;
  [[nodiscard]] bool IsAlpha(char16_t ch) const override;
  [[nodiscard]] bool IsStringQuote(char16_t ch) const override { return ch == u'\''; }
  [[nodiscard]] bool IsIdentQuote(char16_t ch) const override { return ch == u'"'; }
  // "--" at pos with at least one more character behind it.
  [[nodiscard]] bool IsInlineComment(int64_t pos) override;

  TClausesArr clauses_;
};

}  // namespace dataaccess
