// The universal SQL formatter and the PostgreSQL tables.
#include "dataaccess/components/uni_sql_formatter.h"

#include <cwctype>
#include <memory>

#include "dataaccess/common/sql_parser.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "platform/core/exception.h"
#include "platform/core/format.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"

namespace uni {

using dataaccess::lxBlank;
using dataaccess::lxComment;
using dataaccess::lxEnd;
using dataaccess::lxIdentifier;
using platform::Exception;

namespace {

// An identifier or a keyword of the lexer.
bool IsName(int code, const String& lexem) {
  if (code == lxIdentifier) return true;
  // Keywords have codes of their own, so a positive code counts as a name only if the text starts
  // with a letter or underscore; this keeps out punctuation such as `}`.
  return code > 0 && !lexem.empty() && (std::iswalpha(static_cast<wint_t>(lexem[0])) != 0 || lexem[0] == u'_');
}

// One open {if}: `condition` tells whether its current branch is output, `else_seen` rejects a
// second {else}.
struct Level {
  bool condition;
  bool else_seen;
};

}  // namespace

std::unique_ptr<dataaccess::TSQLParser> TUniSqlFormatter::NewParser(const String& text, bool omit_blank) const {
  auto p = parser_class_(text);
  // ExpandText needs blanks as tokens, both to copy them and to separate a name from its body.
  // ExpandFunction cuts arguments out of the source text and can skip them.
  p->SetOmitBlank(omit_blank);
  p->SetOmitComment(false);
  p->SetUppered(false);
  // Strings must keep their quotes, since lexemes are copied straight to the output and
  // ExpandLiteral checks for the quotes.
  p->SetQuotedString(true);
  return p;
}

void TUniSqlFormatter::FunctionNotFound(const String& name, const std::vector<String>&, String&) {
  throw Exception(platform::Format(u"Unknown function: %s", {name}));
}

const String* TUniSqlFormatter::Find(const TFormatterTable* table, const String& name) {
  // Null means "not in the table", which differs from an entry whose text is empty.
  if (table == nullptr) return nullptr;
  for (const auto& [n, v] : *table)
    if (platform::SameText(n, name)) return &v;
  return nullptr;
}

bool TUniSqlFormatter::IsMacroDefined(const String& name) const {
  if (user_names_ != nullptr)
    for (const String& n : *user_names_)
      if (platform::SameText(n, name)) return true;
  // Tests presence, not the value: POSTGRESQL has an empty value in kPgMacros, yet {if POSTGRESQL}
  // holds.
  return Find(predefined_macros_, name) != nullptr;
}

bool TUniSqlFormatter::CheckIfCondition(const String& body) const {
  const String cond = platform::Trim(platform::AnsiUpperCase(body));
  // An {if} without a name counts as true.
  return cond.empty() || IsMacroDefined(cond);
}

void TUniSqlFormatter::Expand(String& sql) {
  // An expansion keeps its state in this member, so one formatter can run only one Expand at a
  // time.
  expanding_.clear();
  auto parser = NewParser(sql, false);
  sql = ExpandText(*parser, String());
}

// Copies tokens until the end of the text or `stop`, replacing brace constructs on the way. It
// calls itself for the body of a construct, so inner ones are expanded first: in {fn CHAR({fn
// YEAR(d)})} the outer function receives CHAR(EXTRACT(YEAR FROM d)).
String TUniSqlFormatter::ExpandText(dataaccess::TSQLParser& parser, const String& stop) {
  String out;
  // Local to this call, so an {if} opened inside a body or a macro value must also end there.
  std::vector<Level> stack;
  auto enabled = [&stack] {
    // Output needs every enclosing level to be true; an inner {else} cannot switch on text inside
    // a disabled outer branch.
    for (const Level& l : stack)
      if (!l.condition) return false;
    return true;
  };
  String lexem;
  for (;;) {
    const int code = parser.GetNext(lexem);
    if (code == lxEnd || (!stop.empty() && lexem == stop)) break;
    if (lexem == u"{" && code != dataaccess::lxString && code != lxComment) {
      String name;
      const int name_code = parser.GetNext(name);
      if (!IsName(name_code, name)) throw Exception(u"Empty macro or function name");
      String next;
      const int next_code = parser.GetNext(next);
      String body;
      if (next_code == lxBlank) {
        // The body is read in a disabled branch too, because the parser has to move past the
        // closing brace.
        body = ExpandText(parser, u"}");
      } else if (next != u"}") {
        throw Exception(u"Unexpected character");
      }
      const String lower = platform::LowerCase(name);
      // The three conditionals are handled before enabled() is asked, so nested levels stay
      // balanced inside a disabled branch.
      if (lower == u"if") {
        stack.push_back({CheckIfCondition(body), false});
      } else if (lower == u"else") {
        if (stack.empty() || stack.back().else_seen) throw Exception(u"Unexpected {else}");
        stack.back().else_seen = true;
        stack.back().condition = !stack.back().condition;
      } else if (lower == u"endif") {
        if (stack.empty()) throw Exception(u"Unexpected {endif}");
        stack.pop_back();
      } else if (enabled()) {
        if (lower == u"fn")
          out += ExpandFunction(body);
        else if (lower == u"date")
          out += ExpandLiteral(body, u"__DATE_LITERAL", u"Invalid year-month-day string. The format is {date 'yyyy-mm-dd'}");
        else if (lower == u"time")
          out += ExpandLiteral(body, u"__TIME_LITERAL", u"Invalid hour-minute-second string. The format is {time 'hh:mm:ss'}");
        else if (lower == u"timestamp")
          out += ExpandLiteral(body, u"__DATE_TIME_LITERAL",
                               u"Invalid timestamp string. The format is {timestamp 'yyyy-mm-dd hh:mm:ss'}");
        else
          out += ExpandMacro(name, body);
      }
      continue;
    }
    if (!enabled()) continue;
    if (code == lxIdentifier && lexem.size() >= 2 && lexem.front() == u'"' && lexem.back() == u'"') {
      out += LeftQuote();
      // Only the outer quotes are exchanged; the name between them is copied as it stands.
      out += lexem.substr(1, lexem.size() - 2);
      out += RightQuote();
    } else if (code == lxComment && lexem.size() >= 2 && lexem.starts_with(u"--") &&
               lexem.find(u"*/") == String::npos && lexem.find(u"/*") == String::npos) {
      String text = lexem.substr(2);
      // The line break that ends the comment stays after it.
      String tail;
      while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) {
        tail.insert(tail.begin(), text.back());
        text.pop_back();
      }
      out += u"/*" + text + u"*/" + tail;
    } else {
      out += lexem;
    }
  }
  if (!stack.empty()) throw Exception(u"{if} statement not completed");
  return out;
}

// Takes the text after `fn`, splits it into a name and arguments, and fills the table's format
// with them. Nested braces are already expanded by ExpandText.
String TUniSqlFormatter::ExpandFunction(const String& text) {
  auto parser = NewParser(text, true);
  String name;
  const int code = parser->GetNext(name);
  if (!IsName(code, name)) throw Exception(u"Empty function name");
  String lexem;
  std::vector<String> args;
  const int next = parser->GetNext(lexem);
  if (next != lxEnd && lexem == u"(") {
    // Arguments end at the commas and the closing parenthesis outside
    // nested parentheses, strings and comments; each keeps its blanks.
    size_t start = static_cast<size_t>(parser->CurrPos());
    // For SUBSTRING(a, f(b,c), 2) the comma inside f is at depth 1 and is passed over, giving "a",
    // " f(b,c)" and " 2".
    int depth = 0;
    bool closed = false;
    while (!closed) {
      const int code = parser->GetNext(lexem);
      if (code == lxEnd) break;
      if (code == dataaccess::lxString || code == lxComment) continue;
      // The argument ends where this token starts: its blanks stay.
      const auto end = static_cast<size_t>(parser->CurrPos()) - lexem.size();
      if (lexem == u"(") {
        ++depth;
      } else if (lexem == u")" && depth > 0) {
        --depth;
      } else if (lexem == u")" || (lexem == u"," && depth == 0)) {
        args.push_back(text.substr(start, end - start));
        start = static_cast<size_t>(parser->CurrPos());
        closed = lexem == u")";
      }
    }
    if (!closed || platform::TrimRight(text).empty() || platform::TrimRight(text).back() != u')')
      throw Exception(u"Invalid bracket count in function call");
  } else if (next != lxEnd) {
    throw Exception(u"Unexpected character");
  }
  const String* format = Find(functions_, name);
  if (format == nullptr) {
    String result;
    // The base version throws; an override that returns supplies the replacement through `result`.
    FunctionNotFound(name, args, result);
    return result;
  }
  // A name without parentheses has no arguments and returns the format as is. Empty parentheses
  // count as one empty argument, so USER() goes through Format and still gives USER().
  switch (args.size()) {
    case 0: return *format;
    case 1: return platform::Format(*format, {args[0]});
    case 2: return platform::Format(*format, {args[0], args[1]});
    case 3: return platform::Format(*format, {args[0], args[1], args[2]});
    default: throw Exception(platform::Format(u"Wrong argument count for function: %s", {name}));
  }
}

String TUniSqlFormatter::ExpandLiteral(const String& text, const char16_t* entry, const char16_t* message) {
  const String t = platform::Trim(text);
  // Only the surrounding quotes are checked, not the date or time between them. They stay in the
  // result: '2024-01-31' becomes DATE '2024-01-31'.
  if (t.size() <= 1 || t.front() != u'\'' || t.back() != u'\'') throw Exception(message);
  const String* format = Find(functions_, entry);
  // Each provider's function table must hold the three literal entries.
  if (format == nullptr) platform::AssertFailed("UniProvider", __LINE__);
  return platform::Format(*format, {t});
}

String TUniSqlFormatter::ExpandMacro(const String& name, const String& body) {
  const String key = platform::Trim(platform::AnsiUpperCase(name));
  const String tail = body.empty() ? String() : u" " + body;
  String result;
  bool found = false;
  // User macros are searched first and so override predefined ones of the same name. Names and
  // values are parallel lists, matched by index.
  if (user_names_ != nullptr) {
    for (size_t i = 0; i < user_names_->size(); ++i) {
      if (platform::SameText((*user_names_)[i], key)) {
        result = (*user_values_)[i] + tail;
        found = true;
        break;
      }
    }
  }
  if (!found) {
    if (const String* v = Find(predefined_macros_, key)) result = *v + tail;
  }
  // An unknown macro vanishes together with its body. A defined macro with an empty value keeps
  // the body: {POSTGRESQL LIMIT 1} gives " LIMIT 1" here and nothing under a table without that
  // name.
  if (result.empty()) return result;
  // A macro whose value reaches itself again would expand without end.
  for (const String& open : expanding_)
    if (open == key) throw Exception(platform::Format(u"Cyclic macro definition: %s", {key}));
  expanding_.push_back(key);
  // Removes the name on return and on an exception alike, so the same macro can be used again
  // later in the text.
  struct Pop {
    std::vector<String>& v;
    ~Pop() { v.pop_back(); }
  } pop{expanding_};
  auto parser = NewParser(result, false);
  return ExpandText(*parser, String());
}

// ---- PostgreSQL

namespace {

// Placeholders with an index pick arguments by position from zero, for dialects with another
// order: LOCATE(a,b) becomes STRPOS(b, a), and DATEADD(day,3,d) becomes (d + INTERVAL' 3 day').
const TFormatterTable kPgFunctions = {
    {u"USER", u"USER()"},
    {u"CHAR_LENGTH", u"CHAR_LENGTH(%s)"},
    {u"LOCATE", u"STRPOS(%1:s, %0:s)"},
    {u"SUBSTRING", u"SUBSTRING(%s, %s, %s)"},
    {u"CONCAT", u"%s || %s"},
    {u"CHAR", u"CHR(%s)"},
    {u"TRIM", u"TRIM(%s)"},
    {u"TRUNCATE", u"TRUNC(%s, %s)"},
    {u"CEILING", u"CEILING(%s)"},
    {u"CURRENT_DATE", u"CURRENT_DATE"},
    {u"YEAR", u"EXTRACT(YEAR FROM %s)"},
    {u"MONTH", u"EXTRACT(MONTH FROM %s)"},
    {u"DAY", u"EXTRACT(DAY FROM %s)"},
    {u"DATEADD", u"(%2:s + INTERVAL' %1:s %0:s')"},
    {u"DATEDIFF", u"EXTRACT(%s FROM (%2:s - %1:s))"},
    {u"__DATE_TIME_LITERAL", u"TIMESTAMP %s"},
    {u"__DATE_LITERAL", u"DATE %s"},
    {u"__TIME_LITERAL", u"TIME %s"},
    {u"TODATE", u"CAST(%s AS TIMESTAMP)"},
    {u"TONUMBER", u"CAST(%s AS NUMERIC)"},
    {u"TOCHAR", u"CAST(%s AS VARCHAR)"},
};

// Values are expanded again after substitution, but VARCHAR cannot loop because its value has no
// braces.
const TFormatterTable kPgMacros = {
    {u"PROVIDER", u"PostgreSQL"}, {u"POSTGRESQL", u""},         {u"DATETIME", u"TIMESTAMP"},
    {u"DOUBLE", u"DOUBLE PRECISION"}, {u"VARCHAR", u"VARCHAR"},
};

}  // namespace

// Points at constant tables that outlive the formatter. The quote characters stay at the base
// class defaults.
TPgSqlFormatter::TPgSqlFormatter() {
  functions_ = &kPgFunctions;
  predefined_macros_ = &kPgMacros;
  parser_class_ = pg::NewPgParser;
}

}  // namespace uni
