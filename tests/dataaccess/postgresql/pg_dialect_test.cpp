// The PostgreSQL dialect without a server: the lexer's extra keywords and
// clause order, and the select-list columns read past a cast.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/common/sql_info.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "platform/core/ustring.h"

namespace {

using dataaccess::lxBlank;
using dataaccess::lxEnd;
using platform::String;

// The codes of the lexemes of `text`, blanks left out.
std::vector<int> Codes(const String& text) {
  std::unique_ptr<dataaccess::TSQLParser> parser = pg::NewPgParser(text);
  std::vector<int> codes;
  String lexem;
  for (int code = parser->GetNext(lexem); code != lxEnd; code = parser->GetNext(lexem))
    if (code != lxBlank) codes.push_back(code);
  return codes;
}

TEST(PgDialect, KeywordsAndClauseOrder) {
  EXPECT_EQ(Codes(u"except Only select"), (std::vector<int>{pg::kPgExcept, pg::kPgOnly, 138}));
  std::unique_ptr<dataaccess::TSQLParser> parser = pg::NewPgParser(u"");
  // WHERE, GROUP, HAVING, UNION, (118), EXCEPT, ORDER, LIMIT, OFFSET, FOR.
  const int order[] = {144, 114, 115, 142, 118, pg::kPgExcept, 131, 123, 127, 111};
  for (size_t i = 0; i + 1 < std::size(order); ++i)
    EXPECT_EQ(parser->CompareClauseLexems(order[i], order[i + 1]), -1) << order[i] << " before " << order[i + 1];
  EXPECT_FALSE(parser->IsClauseLexem(112));  // FROM
}

// E'...' strings (a backslash escapes the next character) and nested
// comments are one lexeme each: what looks like a clause or a parameter
// inside them is not.
TEST(PgDialect, EscapeStringsAndNestedComments) {
  const int kString = dataaccess::lxString, kComment = dataaccess::lxComment, kId = dataaccess::lxIdentifier;
  const struct {
    const char16_t* text;
    std::vector<int> codes;
  } cases[] = {
      {u"E'it\\'s where' x", {kString, kId}},
      {u"e'\\\\' where", {kString, 144}},
      {u"E'a''b\\' c' x", {kString, kId}},
      {u"E'\\\nfrom' x", {kString, kId}},
      {u"E 'a' x", {kId, kString, kId}},
      {u"somee'a' x", {kId, kString, kId}},
      {u"/* a /* b */ where */ x", {kComment, kId}},
      {u"/* a /* b */ where", {kComment}},
      {u"/*/ where */ x", {kComment, kId}},
      {u"/* a /*/ b */ where */ x", {kComment, kId}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(platform::StringToUtf8(k.text));
    EXPECT_EQ(Codes(k.text), k.codes);
  }
  pg::TPgSQLCommand command;
  EXPECT_EQ(command.ParseSQL(u"select E'\\':x', :y", &command.Params(), false, u""), u"select E'\\':x', $1");
  EXPECT_EQ(command.GetParamCount(), 1);
}

TEST(PgDialect, ColumnsAfterACast) {
  pg::TPgSQLCommand command;
  struct Column {
    const char* name;
    const char* table;
    const char* alias;
  };
  struct Case {
    const char16_t* sql;
    std::vector<Column> columns;
  };
  const Case cases[] = {
      {u"SELECT t.a::int AS x, b FROM t", {{"a", "t", "x"}, {"b", "", ""}}},
      {u"SELECT a::varchar(10) y, b::int[] FROM t", {{"a", "", "y"}, {"b", "", ""}}},
      {u"SELECT s.t.a :: numeric(10, 2) AS \"Amount\" FROM s.t", {{"a", "s.t", "Amount"}}},
      {u"SELECT a::text::int z FROM t", {{"a", "", "z"}}},
      {u"SELECT a::double precision, b::double precision AS y FROM t", {{"a", "", ""}, {"b", "", "y"}}},
      {u"SELECT t.a::timestamp with time zone z, b::timestamp(3) without time zone FROM t",
       {{"a", "t", "z"}, {"b", "", ""}}},
      {u"SELECT a::time(0) with time zone, b::character varying(10) w FROM t", {{"a", "", ""}, {"b", "", "w"}}},
      {u"SELECT t.a::pg_catalog.int4 AS x, b::\"pg_catalog\".\"numeric\"(5,1)[] FROM t",
       {{"a", "t", "x"}, {"b", "", ""}}},
      {u"SELECT a::interval day to second(2) i, b::national character varying(3), c::bit varying FROM t",
       {{"a", "", "i"}, {"b", "", ""}, {"c", "", ""}}},
      {u"SELECT a::timestamp with time zone with_zone FROM t", {{"a", "", "with_zone"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(platform::StringToUtf8(k.sql));
    dataaccess::TColumnsInfo info;
    command.SQLInfo()->ParseColumnsInfo(k.sql, &info);
    ASSERT_EQ(info.Count(), static_cast<int>(k.columns.size()));
    for (int i = 0; i < info.Count(); ++i) {
      EXPECT_EQ(platform::StringToUtf8(info[i]->Name), k.columns[static_cast<size_t>(i)].name);
      EXPECT_EQ(platform::StringToUtf8(info[i]->Table), k.columns[static_cast<size_t>(i)].table);
      EXPECT_EQ(platform::StringToUtf8(info[i]->Alias), k.columns[static_cast<size_t>(i)].alias);
      EXPECT_TRUE(info[i]->Expr.empty()) << platform::StringToUtf8(info[i]->Expr);
    }
  }
}

// Names read as the server reads them: quoted ones keep every letter and
// their doubled quotes become one; unquoted ones fold only A to Z.
TEST(PgDialect, NamesAsTheServerReadsThem) {
  const pg::TPgSQLInfo info;
  const struct {
    const char16_t* written;
    const char16_t* name;
  } cases[] = {
      {u"Abc", u"abc"},
      {u"\"Abc\"", u"Abc"},
      {u"\"a \"\"b\"\"\"", u"a \"b\""},
      {u"\"\"\"\"", u"\""},
      {u"\u00c9v\u0416", u"\u00c9v\u0416"},
      {u"S.\"T.u\"", u"s.T.u"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(info.NormalizeName(c.written, false, true), String(c.name)) << platform::StringToUtf8(c.written);
}

// Names the server would read as SQL keep their quotes on the way out;
// other lower-case names go without.
TEST(PgDialect, ReservedWordsAreQuoted) {
  const pg::TPgSQLInfo info;
  const struct {
    const char16_t* name;
    bool needed;
  } cases[] = {
      {u"user", true},     {u"order", true},   {u"select", true},  {u"all", true},    {u"with", true},
      {u"left", true},     {u"current_date", true}, {u"users", false}, {u"orders", false}, {u"name", false},
      {u"time", false},    {u"a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(info.QuotesNeeded(c.name), c.needed) << platform::StringToUtf8(c.name);
    EXPECT_EQ(info.NormalizeName(c.name), c.needed ? info.Quote(c.name) : String(c.name));
  }
  EXPECT_EQ(info.NormalizeName(u"public.\"order\""), u"public.\"order\"");
  dataaccess::TCRFieldDesc fd;
  fd.SetActualName(u"user");
  EXPECT_EQ(fd.ActualNameQuoted(info, false), u"\"user\"");
}

}  // namespace
