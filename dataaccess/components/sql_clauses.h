// Clause editing of SELECT texts without a full SQL parser: add to, replace
// or remove the WHERE condition and the ORDER BY list, and read the FROM,
// WHERE and ORDER BY clauses. Each routine walks the text with a lexer of the
// caller's dialect and cuts and inserts by lexer positions, so everything
// outside the touched clause (comments, line breaks, layout) stays as written.
// Clause keywords count only outside parentheses and not after the macro
// character; the dialect's clause-order table says which keywords end a
// clause.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/classes/set.h"
#include "platform/core/ustring.h"
#include "platform/db/db_consts.h"

namespace dataaccess {
class TSQLParser;
}

namespace uni {

using dataaccess::TSQLParser;
using platform::String;

// Makes a lexer of one dialect over a text (the dialect's "parser class").
using TSQLParserClass = std::unique_ptr<TSQLParser> (*)(const String& text);

// The base dialect's lexer.
[[nodiscard]] std::unique_ptr<TSQLParser> CreateBaseSQLParser(const String& text);

// The unit-wide macro character ("&"): a macro reference is this character
// followed by the macro's name.
extern char16_t MacroChar;

// Kinds of update statements.
enum TStatementType : uint8_t {
  stQuery,
  stInsert,
  stUpdate,
  stDelete,
  stLock,
  stRefresh,
  stCustom,
  stRefreshQuick,
  stRefreshCheckDeleted,
  stBatchUpdate
};
using TStatementTypes = platform::Set<TStatementType>;

// The kind of the one statement a set of kinds stands for: its only member;
// {stLock, stRefresh} is a lock that returns the row (stLock); any other
// set stCustom.
[[nodiscard]] TStatementType StatementKind(TStatementTypes types);

// Every routine answers the SQL unchanged (the readers: empty text) when the
// text holds no SELECT.
[[nodiscard]] String AddWhereToSQL(const String& sql, const String& condition, TSQLParserClass parser_class,
                                   bool omit_comment);
// An empty condition removes the WHERE clause.
[[nodiscard]] String SetWhereInSQL(const String& sql, const String& condition, TSQLParserClass parser_class);
[[nodiscard]] String GetFromText(const String& sql, TSQLParserClass parser_class, bool omit_comment);
[[nodiscard]] String GetWhereText(const String& sql, TSQLParserClass parser_class, bool omit_comment);
// ";" in fields becomes ","; empty fields remove the ORDER BY clause.
[[nodiscard]] String SetOrderByInSQL(const String& sql, const String& fields, TSQLParserClass parser_class);
[[nodiscard]] String GetOrderByText(const String& sql, TSQLParserClass parser_class);

// ukModify -> stUpdate, ukInsert -> stInsert, ukDelete -> stDelete; any other
// value is an assertion failure.
[[nodiscard]] TStatementType UpdateKindToStatementType(platform::TUpdateKind kind);

// Called with a cursor code when installed; nothing installs it by default.
using TCursorHook = void (*)(int cursor);
extern TCursorHook CursorHook;

}  // namespace uni
