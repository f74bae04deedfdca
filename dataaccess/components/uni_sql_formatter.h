// The universal SQL formatter: rewrites the brace constructs of a final SQL
// text ({if}/{else}/{endif}, {fn NAME(args)}, {date}, {time}, {timestamp},
// macros) into the provider's dialect, turns double-quoted identifiers into
// the provider's quotes and line comments into block comments.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "dataaccess/components/sql_clauses.h"
#include "platform/core/ustring.h"

namespace uni {

using platform::String;

// Name and replacement text pairs, searched by name ignoring case.
using TFormatterTable = std::vector<std::pair<String, String>>;

class TUniSqlFormatter {
 public:
  TUniSqlFormatter() = default;
  virtual ~TUniSqlFormatter() = default;

  [[nodiscard]] virtual char16_t LeftQuote() const { return u'"'; }
  [[nodiscard]] virtual char16_t RightQuote() const { return u'"'; }
  // Called for a function missing from the table; raises "Unknown function: %s".
  virtual void FunctionNotFound(const String& name, const std::vector<String>& args, String& result);

  // The connection's active macros (upper-case names and values); not owned.
  void SetUserMacros(const std::vector<String>* names, const std::vector<String>* values) {
    user_names_ = names;
    user_values_ = values;
  }
  [[nodiscard]] bool CheckIfCondition(const String& body) const;
  // Rewrites `sql` in place; leaves it unchanged when the expansion fails.
  void Expand(String& sql);

 protected:
  const TFormatterTable* functions_ = nullptr;
  const TFormatterTable* predefined_macros_ = nullptr;
  // The provider's lexer: text inside its strings and comments is never expanded.
  TSQLParserClass parser_class_ = CreateBaseSQLParser;

 private:
  [[nodiscard]] std::unique_ptr<dataaccess::TSQLParser> NewParser(const String& text, bool omit_blank) const;
  String ExpandText(dataaccess::TSQLParser& parser, const String& stop);
  String ExpandFunction(const String& text);
  String ExpandLiteral(const String& text, const char16_t* entry, const char16_t* message);
  String ExpandMacro(const String& name, const String& body);
  [[nodiscard]] bool IsMacroDefined(const String& name) const;
  [[nodiscard]] static const String* Find(const TFormatterTable* table, const String& name);

  const std::vector<String>* user_names_ = nullptr;
  const std::vector<String>* user_values_ = nullptr;
  std::vector<String> expanding_;  // macros being expanded, outermost first
};

// The PostgreSQL function and macro tables.
class TPgSqlFormatter : public TUniSqlFormatter {
 public:
  TPgSqlFormatter();
};

}  // namespace uni
