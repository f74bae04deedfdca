/*
 * Supplies the SQL vocabulary the base lexer works with and the rank of each clause. Both
 * constructors run InitParser, which points the lexer at the shared symbol and keyword tables and
 * fills the clause order. The clause lookups then compare positions in that order, since the
 * numeric codes do not tell where a clause stands in a statement.
 */
#include "dataaccess/common/sql_parser.h"

#include <algorithm>

#include "dataaccess/common/assert_internal.h"

namespace dataaccess {

const TLexemList& SQLSymbolLexems() {
  static const TLexemList table{{u"*", 1}, {u"=", 2}, {u":", 3}, {u",", 4}, {u".", 5}, {u"/", 6}, {u";", 7}};
  return table;
}

const TLexemList& SQLKeywordLexems() {
  static const TLexemList table{
      {u"ALL", 100},      {u"AND", 101},       {u"AS", 102},        {u"BEGIN", 103},    {u"BY", 104},
      {u"COMMIT", 105},   {u"DELETE", 106},    {u"END", 108},       {u"EXECUTE", 109},  {u"FETCH", 110},
      {u"FOR", 111},      {u"FROM", 112},      {u"FULL", 113},      {u"GROUP", 114},    {u"HAVING", 115},
      {u"INNER", 116},    {u"INSERT", 117},    {u"INTO", 119},      {u"IS", 120},       {u"JOIN", 121},
      {u"LEFT", 122},     {u"LIMIT", 123},     {u"LOCK", 124},      {u"MINUS", 125},    {u"NOT", 126},
      {u"OFFSET", 127},   {u"ON", 128},        {u"OR", 130},        {u"ORDER", 131},    {u"OUTER", 132},
      {u"RELEASE", 133},  {u"RETURNING", 134}, {u"RIGHT", 135},     {u"ROLLBACK", 136}, {u"SAVEPOINT", 137},
      {u"SELECT", 138},   {u"SET", 139},       {u"TO", 140},        {u"TRANSACTION", 141}, {u"UNION", 142},
      {u"UPDATE", 143},   {u"WHERE", 144}};
  return table;
}

// Virtual calls during construction stop at the class being built, so the base constructor cannot
// reach this override. For the same reason a derived dialect has to run its own InitParser.
TSQLParser::TSQLParser(const String& text) : TParser(text) { TSQLParser::InitParser(); }

TSQLParser::TSQLParser(platform::TStream& stream, Encoding* encoding) : TParser(stream, encoding) {
  TSQLParser::InitParser();
}

void TSQLParser::InitParser() {
  TParser::InitParser();
  symbol_lexems_ = &SQLSymbolLexems();
  keyword_lexems_ = &SQLKeywordLexems();
  // The order of the entries counts, not their values: WHERE (144) has index 0 and ORDER (131)
  // index 6, so CompareClauseLexems(144, 131) gives -1 although 144 is the larger code.
  clauses_ = {144, 114, 115, 142, 118, 125, 131};
}

bool TSQLParser::IsAlpha(char16_t ch) const { return TParser::IsAlpha(ch) || ch == u'#' || ch == u'$'; }

bool TSQLParser::IsInlineComment(int64_t pos) { return HasChar(pos + 2) && Ch(pos) == u'-' && Ch(pos + 1) == u'-'; }

int TSQLParser::PosClauseLexem(int code) const {
  DA_ASSERT("CRParser", !clauses_.empty());
  const auto it = std::find(clauses_.begin(), clauses_.end(), code);
  return it == clauses_.end() ? -1 : static_cast<int>(it - clauses_.begin());
}

int TSQLParser::CompareClauseLexems(int code1, int code2) const {
  const int p1 = PosClauseLexem(code1);
  const int p2 = PosClauseLexem(code2);
  if (p1 < 0 || p2 < 0) return -2;
  return (p1 > p2) - (p1 < p2);
}

}  // namespace dataaccess
