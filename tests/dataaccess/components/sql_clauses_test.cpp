// Clause editing of SELECT texts: each routine over a table of texts,
// nesting, macros, comments, final semicolons and a clause keyword that
// touches the clause before it.
#include "dataaccess/components/sql_clauses.h"

#include <gtest/gtest.h>

#include "dataaccess/common/sql_parser.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "platform/core/sysexcept.h"

namespace uni {
namespace {

// Runs the routines that add, replace, remove and read the WHERE, ORDER BY and FROM clauses of a
// SELECT text and compares their results with exact strings, so blanks and line breaks count as
// much as the words. Most tests walk a table of rows, others call the routines directly, and a
// parser class goes into each clause call to decide how the text is split into lexemes. Several
// tests repeat their calls with the base parser and the PostgreSQL one and expect the same text
// from both. The routines work from text to text, so the tests share no state and can run in any
// order.
struct AddCase {
  const char16_t* sql;
  // Goes to the routine as its last argument. The result must be sound for both values: a line
  // comment at the end of the old condition gives the same text with true and with false.
  bool omit_comment;
  const char16_t* expected;
  const char* why;
};

// AddWhereToSQL keeps an old condition and narrows it: the old text goes into parentheses and the
// new condition follows after AND. Without a WHERE it starts one on a new line, behind the last
// clause that may stand before it.
TEST(SqlClauses, AddWhere) {
  // The added text brings its own trailing blank, and the rest of the statement keeps the blank it
  // had. So "WHERE b = 2 ORDER BY c" becomes "WHERE (b = 2) AND a = 1  ORDER BY c" with two blanks
  // before ORDER. After a comment at the end of the old condition a \r comes before the closing
  // parenthesis, as a line comment would otherwise run over it.
  const AddCase cases[] = {
      {u"SELECT * FROM t", true, u"SELECT * FROM t\rWHERE a = 1 ", "no WHERE: appended on a new line"},
      {u"SELECT * FROM t  \r\n", true, u"SELECT * FROM t\rWHERE a = 1 ", "appended to the trimmed text"},
      {u"SELECT * FROM t;", true, u"SELECT * FROM t\rWHERE a = 1 ;", "before a final semicolon"},
      {u"SELECT * FROM t WHERE b = 2;", true, u"SELECT * FROM t WHERE (b = 2) AND a = 1 ;",
       "existing WHERE and semicolon"},
      {u"SELECT * FROM t WHERE b = 2", true, u"SELECT * FROM t WHERE (b = 2) AND a = 1 ", "existing WHERE at end"},
      {u"SELECT * FROM t WHERE b = 2 ORDER BY c", true, u"SELECT * FROM t WHERE (b = 2) AND a = 1  ORDER BY c",
       "existing WHERE before ORDER BY"},
      {u"SELECT * FROM t ORDER BY c", true, u"SELECT * FROM t\rWHERE a = 1  ORDER BY c", "no WHERE before ORDER"},
      {u"SELECT (SELECT x FROM u WHERE y = 1) FROM t", true,
       u"SELECT (SELECT x FROM u WHERE y = 1) FROM t\rWHERE a = 1 ", "WHERE of a sub-select is not the clause"},
      {u"SELECT * FROM t &where", true, u"SELECT * FROM t &where\rWHERE a = 1 ", "a macro named where"},
      {u"SELECT * FROM t WHERE b = 2 -- note", false, u"SELECT * FROM t WHERE (b = 2 -- note\r) AND a = 1 ",
       "a line comment does not swallow the parenthesis"},
      {u"SELECT * FROM t WHERE b = 2 -- note", true, u"SELECT * FROM t WHERE (b = 2 -- note\r) AND a = 1 ",
       "nor a skipped one"},
      {u"SELECT * FROM t WHERE b = 2 /* note */", true, u"SELECT * FROM t WHERE (b = 2 /* note */\r) AND a = 1 ",
       "a skipped block comment"},
      {u"SELECT * FROM t WHERE b = 'x ORDER BY y'", true,
       u"SELECT * FROM t WHERE (b = 'x ORDER BY y') AND a = 1 ", "keywords inside strings"},
      {u"UPDATE t SET b = 1", true, u"UPDATE t SET b = 1", "no SELECT: unchanged"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's reason
  // names the one that failed.
  for (const AddCase& c : cases)
    EXPECT_EQ(AddWhereToSQL(c.sql, u"a = 1", CreateBaseSQLParser, c.omit_comment), c.expected) << c.why;
  // A condition of blanks counts as no condition, so the statement comes back without a dangling
  // WHERE.
  EXPECT_EQ(AddWhereToSQL(u"SELECT * FROM t", u"  ", CreateBaseSQLParser, true), u"SELECT * FROM t");
}

// A row for the routines that set a clause, used for WHERE and ORDER BY alike because both take a
// text and a new value.
struct SetCase {
  const char16_t* sql;
  // The clause text without its keyword. An empty value asks for the clause to be removed, keyword
  // included.
  const char16_t* value;
  const char16_t* expected;
  const char* why;
};

// SetWhereInSQL drops the old condition instead of joining it, so it needs no parentheses. Unlike
// AddWhereToSQL it leaves no extra blank behind the new text.
TEST(SqlClauses, SetWhere) {
  // Exactly one blank must remain where a clause was taken out: "t WHERE b = 2 ORDER BY c" becomes
  // "t ORDER BY c". Where the next keyword touched the clause, as in "(b = 2)ORDER BY c", a blank
  // is put in so that the words don't run together. A new clause follows on the same line in a
  // one-line text, but in the row with a line break it starts on a line of its own, indented by
  // two blanks.
  const SetCase cases[] = {
      {u"SELECT * FROM t WHERE b = 2 ORDER BY c", u"a = 1", u"SELECT * FROM t WHERE a = 1 ORDER BY c", "replaced"},
      {u"SELECT * FROM t WHERE b = 2 ORDER BY c", u"", u"SELECT * FROM t ORDER BY c", "removed with its blank"},
      {u"SELECT * FROM t WHERE b = 2", u"", u"SELECT * FROM t", "removed at the end"},
      {u"SELECT * FROM t ORDER BY c", u"a = 1", u"SELECT * FROM t WHERE a = 1 ORDER BY c", "added before ORDER"},
      {u"SELECT * FROM t", u"a = 1", u"SELECT * FROM t WHERE a = 1", "added at the end"},
      {u"SELECT *\r\nFROM t", u"a = 1", u"SELECT *\r\nFROM t\r  WHERE a = 1", "added on a new line"},
      {u"SELECT * FROM t", u"", u"SELECT * FROM t", "nothing to remove"},
      {u"SELECT * FROM t WHERE /* c */ b = 2 GROUP BY d", u"a = 1", u"SELECT * FROM t WHERE a = 1 GROUP BY d",
       "comment inside the old condition"},
      {u"SELECT * FROM t WHERE (b = 2)ORDER BY c", u"", u"SELECT * FROM t ORDER BY c",
       "a keyword touching the clause keeps the rest"},
      {u"SELECT * FROM t WHERE (b = 2)ORDER BY c", u"a = 1", u"SELECT * FROM t WHERE a = 1 ORDER BY c",
       "a keyword touching the clause keeps the rest"},
  };
  for (const SetCase& c : cases) EXPECT_EQ(SetWhereInSQL(c.sql, c.value, CreateBaseSQLParser), c.expected) << c.why;
}

// The order list may come with semicolons between its items, which become commas in the SQL. The
// list is read as lexemes for this, so a semicolon in a quoted name or a string is left alone:
// "a;b";c gives "a;b",c with just the second one changed.
TEST(SqlClauses, SetOrderBy) {
  // An ORDER BY inside a sub-select belongs to that sub-select, so the row with IN (SELECT ...)
  // gets a second ORDER BY at the end instead of a replaced one.
  const SetCase cases[] = {
      {u"SELECT * FROM t ORDER BY a", u"b;c", u"SELECT * FROM t ORDER BY b,c", "replaced, ; becomes ,"},
      {u"SELECT * FROM t ORDER BY a", u"", u"SELECT * FROM t", "removed with its blank"},
      {u"SELECT * FROM t", u"b", u"SELECT * FROM t ORDER BY b", "added"},
      {u"SELECT * FROM t WHERE x IN (SELECT y FROM u ORDER BY y)", u"b",
       u"SELECT * FROM t WHERE x IN (SELECT y FROM u ORDER BY y) ORDER BY b", "inner ORDER BY untouched"},
      {u"SELECT * FROM (t)ORDER BY a", u"", u"SELECT * FROM (t)", "no blank before ORDER"},
      {u"SELECT * FROM t", u"\"a;b\";c", u"SELECT * FROM t ORDER BY \"a;b\",c", "a quoted ; stays"},
      {u"SELECT * FROM t", u"coalesce(a, ';') desc", u"SELECT * FROM t ORDER BY coalesce(a, ';') desc",
       "a ; in a string stays"},
  };
  for (const SetCase& c : cases) EXPECT_EQ(SetOrderByInSQL(c.sql, c.value, CreateBaseSQLParser), c.expected) << c.why;
}

// The readers return a clause without its keyword and without the blanks around it. A missing
// clause gives an empty string, not an error.
TEST(SqlClauses, ReadClauses) {
  const String sql = u"SELECT a, b FROM t1, t2 WHERE x = 1 ORDER BY a, b";
  EXPECT_EQ(GetFromText(sql, CreateBaseSQLParser, true), u"t1, t2");
  EXPECT_EQ(GetWhereText(sql, CreateBaseSQLParser, true), u"x = 1");
  EXPECT_EQ(GetOrderByText(sql, CreateBaseSQLParser), u"a, b");

  // The inner FROM and WHERE lie within parentheses. The outer FROM text must run on over them to
  // the alias s, and the outer condition must be the one after it.
  const String nested = u"SELECT * FROM (SELECT a FROM u WHERE b = 1) s WHERE c = 2";
  EXPECT_EQ(GetFromText(nested, CreateBaseSQLParser, true), u"(SELECT a FROM u WHERE b = 1) s");
  EXPECT_EQ(GetWhereText(nested, CreateBaseSQLParser, true), u"c = 2");

  EXPECT_EQ(GetWhereText(u"SELECT * FROM t ORDER BY a", CreateBaseSQLParser, true), u"");
  EXPECT_EQ(GetOrderByText(u"SELECT * FROM t", CreateBaseSQLParser), u"");
  // UNION ends the ORDER BY before it, so nothing of the second SELECT gets into the list.
  EXPECT_EQ(GetOrderByText(u"SELECT a FROM t ORDER BY a UNION SELECT b FROM u", CreateBaseSQLParser), u"a");
  // A DELETE has a FROM keyword too, but without a SELECT there is no clause to read.
  EXPECT_EQ(GetFromText(u"DELETE FROM t", CreateBaseSQLParser, true), u"");
  // Comments after a clause are no part of it, read as lexemes or not.
  for (const bool omit : {false, true}) {
    // Two comments in a row follow the condition, so the reader has to step back over more than
    // one of them to find where the clause ends.
    const String commented = u"SELECT * FROM t -- all\r\nWHERE a = 1 /* one */ -- x\r\nORDER BY a";
    EXPECT_EQ(GetFromText(commented, CreateBaseSQLParser, omit), u"t");
    EXPECT_EQ(GetWhereText(commented, CreateBaseSQLParser, omit), u"a = 1");
    // Position decides here: a comment in front of the condition belongs to the clause text, one
    // behind it does not.
    EXPECT_EQ(GetWhereText(u"SELECT * FROM t WHERE /* c */ a = 1 -- x", CreateBaseSQLParser, omit), u"/* c */ a = 1");
  }
  EXPECT_EQ(GetOrderByText(u"SELECT * FROM t ORDER BY a, b -- by name", CreateBaseSQLParser), u"a, b");
  // The comment between two items stays because list text follows it, while the one after the last
  // item is cut off.
  EXPECT_EQ(GetOrderByText(u"SELECT * FROM t ORDER BY a /* x */, b /* y */", pg::NewPgParser), u"a /* x */, b");
}

// A statement's final ";" ends the clause before it, as the end of the text
// does: a new clause goes before it and a reader leaves it out.
TEST(SqlClauses, FinalSemicolonEndsTheLastClause) {
  // Blanks and line ends around the semicolon are not the clause's to change: "t ;\r\n" becomes "t
  // WHERE a = 1 ;\r\n". The semicolon in ';' is part of a string and must not be taken for the end
  // of the statement.
  const SetCase where_cases[] = {
      {u"SELECT * FROM t;", u"a = 1", u"SELECT * FROM t WHERE a = 1;", "added before the semicolon"},
      {u"SELECT * FROM t ;\r\n", u"a = 1", u"SELECT * FROM t WHERE a = 1 ;\r\n", "blanks around it stay"},
      {u"SELECT * FROM t WHERE b = 2;", u"a = 1", u"SELECT * FROM t WHERE a = 1;", "replaced"},
      {u"SELECT * FROM t WHERE b = 2;", u"", u"SELECT * FROM t;", "removed"},
      {u"SELECT * FROM t WHERE b = ';';", u"", u"SELECT * FROM t;", "a quoted ; is text"},
  };
  for (const SetCase& c : where_cases)
    EXPECT_EQ(SetWhereInSQL(c.sql, c.value, CreateBaseSQLParser), c.expected) << c.why;
  const SetCase order_cases[] = {
      {u"SELECT * FROM t;", u"b", u"SELECT * FROM t ORDER BY b;", "added before the semicolon"},
      {u"SELECT * FROM t ORDER BY a;", u"b", u"SELECT * FROM t ORDER BY b;", "replaced"},
      {u"SELECT * FROM t ORDER BY a ;", u"", u"SELECT * FROM t ;", "removed"},
  };
  for (const SetCase& c : order_cases)
    EXPECT_EQ(SetOrderByInSQL(c.sql, c.value, CreateBaseSQLParser), c.expected) << c.why;
  EXPECT_EQ(GetFromText(u"SELECT * FROM t;", CreateBaseSQLParser, true), u"t");
  EXPECT_EQ(GetWhereText(u"SELECT * FROM t WHERE a = 1 ;", CreateBaseSQLParser, true), u"a = 1");
  EXPECT_EQ(GetOrderByText(u"SELECT * FROM t ORDER BY a, b;", CreateBaseSQLParser), u"a, b");
  // The semicolon here is the argument of a function, so the clause runs on to the closing
  // parenthesis.
  EXPECT_EQ(GetFromText(u"SELECT * FROM f(';')", CreateBaseSQLParser, true), u"f(';')");
  // A comment after the semicolon stays after it.
  const AddCase add_cases[] = {
      {u"SELECT * FROM t; -- all", false, u"SELECT * FROM t\rWHERE a = 1 ; -- all", "no WHERE"},
      {u"SELECT * FROM t WHERE b = 2 ; -- all", false, u"SELECT * FROM t WHERE (b = 2 ) AND a = 1 ; -- all",
       "with WHERE"},
      {u"SELECT * FROM t WHERE b = 2 -- two\r\n;", false,
       u"SELECT * FROM t WHERE (b = 2 -- two\r\n\r) AND a = 1 ;", "a line comment before it"},
  };
  // With an existing WHERE, the old text is taken up to the semicolon, blanks included, which
  // gives "(b = 2 )" in the second row. In the third row the text already ends in \r\n, and a \r
  // is still added before the parenthesis.
  for (const AddCase& c : add_cases)
    EXPECT_EQ(AddWhereToSQL(c.sql, u"a = 1", CreateBaseSQLParser, c.omit_comment), c.expected) << c.why;
}

// The clauses edited are those of the statement's own SELECT, not of the
// first SELECT of a WITH list in front of it.
TEST(SqlClauses, QueryWithCommonTableExpressions) {
  // The inner SELECT has a WHERE and an ORDER BY and the outer one has neither, so a routine that
  // picked the wrong SELECT would change or return something visible.
  const String sql = u"WITH q AS (SELECT a FROM t WHERE a > 0 ORDER BY a) SELECT * FROM q";
  // The prefix that has to come through each edit unchanged. It must stay equal to the start of
  // sql, up to and including the blank before the outer SELECT.
  const String cte = u"WITH q AS (SELECT a FROM t WHERE a > 0 ORDER BY a) ";
  for (TSQLParserClass parser : {CreateBaseSQLParser, pg::NewPgParser}) {
    EXPECT_EQ(AddWhereToSQL(sql, u"a = 1", parser, false), cte + u"SELECT * FROM q\rWHERE a = 1 ");
    EXPECT_EQ(SetWhereInSQL(sql, u"a = 1", parser), cte + u"SELECT * FROM q WHERE a = 1");
    EXPECT_EQ(SetWhereInSQL(cte + u"SELECT * FROM q WHERE a = 2", u"", parser), cte + u"SELECT * FROM q");
    EXPECT_EQ(SetOrderByInSQL(sql, u"b", parser), cte + u"SELECT * FROM q ORDER BY b");
    EXPECT_EQ(GetFromText(sql, parser, false), u"q");
    // Empty although the WITH list holds "a > 0", since the statement's own SELECT has no
    // condition.
    EXPECT_EQ(GetWhereText(sql, parser, false), u"");
    EXPECT_EQ(GetOrderByText(sql, parser), u"");
  }
}

// The PostgreSQL dialect's clause order: LIMIT, OFFSET and FOR follow ORDER
// BY, EXCEPT ends a clause, dollar-quoted strings are text.
TEST(SqlClauses, PostgreSQLClauseOrder) {
  // Adding has to find the first clause that must follow ORDER BY, and replacing has to stop
  // there: "ORDER BY b OFFSET 2" loses just the b. The words between the dollar quotes must not
  // pass for an existing clause.
  const SetCase order_cases[] = {
      {u"SELECT * FROM t LIMIT 5", u"a", u"SELECT * FROM t ORDER BY a LIMIT 5", "new ORDER BY before LIMIT"},
      {u"SELECT * FROM t ORDER BY b OFFSET 2", u"a", u"SELECT * FROM t ORDER BY a OFFSET 2", "replaced"},
      {u"SELECT * FROM t ORDER BY b FOR UPDATE", u"", u"SELECT * FROM t FOR UPDATE", "removed before FOR"},
      {u"SELECT $$ order by x $$ FROM t", u"a", u"SELECT $$ order by x $$ FROM t ORDER BY a", "dollar quotes"},
  };
  for (const SetCase& c : order_cases) EXPECT_EQ(SetOrderByInSQL(c.sql, c.value, pg::NewPgParser), c.expected) << c.why;
  // LIMIT and FOR end a WHERE as well, even with no ORDER BY in between.
  const SetCase where_cases[] = {
      {u"SELECT * FROM t LIMIT 5", u"a = 1", u"SELECT * FROM t WHERE a = 1 LIMIT 5", "new WHERE before LIMIT"},
      {u"SELECT * FROM t WHERE b = 2 FOR UPDATE", u"", u"SELECT * FROM t FOR UPDATE", "removed before FOR"},
  };
  for (const SetCase& c : where_cases) EXPECT_EQ(SetWhereInSQL(c.sql, c.value, pg::NewPgParser), c.expected) << c.why;
  EXPECT_EQ(AddWhereToSQL(u"SELECT * FROM t OFFSET 1", u"a = 1", pg::NewPgParser, false),
            u"SELECT * FROM t\rWHERE a = 1  OFFSET 1");
  // The quoted "where" comes before the real one, so taking it as the keyword would put the
  // parenthesis inside the string. The condition joins the first SELECT and leaves the one after
  // EXCEPT as it was.
  EXPECT_EQ(AddWhereToSQL(u"SELECT $$ where $$ FROM t WHERE b = 2 EXCEPT SELECT 1", u"a = 1", pg::NewPgParser, false),
            u"SELECT $$ where $$ FROM t WHERE (b = 2) AND a = 1  EXCEPT SELECT 1");
  EXPECT_EQ(GetOrderByText(u"SELECT * FROM t ORDER BY a, b LIMIT 3", pg::NewPgParser), u"a, b");
  EXPECT_EQ(GetWhereText(u"SELECT * FROM t WHERE a = 1 FOR UPDATE", pg::NewPgParser, true), u"a = 1");
}

// INTERSECT ends a clause as UNION does; a quoted "intersect" is a name.
TEST(SqlClauses, IntersectEndsAClause) {
  // Both SELECTs read a column a, but the edits below may touch just the first one, up to
  // INTERSECT.
  const String sql = u"SELECT a FROM t WHERE a > 1 INTERSECT SELECT a FROM u";
  for (TSQLParserClass parser : {CreateBaseSQLParser, pg::NewPgParser}) {
    EXPECT_EQ(SetWhereInSQL(sql, u"", parser), u"SELECT a FROM t INTERSECT SELECT a FROM u");
    EXPECT_EQ(SetWhereInSQL(sql, u"a = 1", parser), u"SELECT a FROM t WHERE a = 1 INTERSECT SELECT a FROM u");
    EXPECT_EQ(AddWhereToSQL(sql, u"a = 1", parser, false),
              u"SELECT a FROM t WHERE (a > 1) AND a = 1  INTERSECT SELECT a FROM u");
    EXPECT_EQ(GetWhereText(sql, parser, false), u"a > 1");
    // Keywords are matched without regard to case.
    EXPECT_EQ(GetFromText(u"SELECT a FROM t intersect SELECT a FROM u", parser, false), u"t");
    EXPECT_EQ(GetFromText(u"SELECT a FROM \"intersect\" WHERE a = 1", parser, false), u"\"intersect\"");
  }
}

// A SELECT standing in parentheses at the start ("(SELECT ...) UNION
// (SELECT ...)") keeps its WHERE inside its parentheses; ORDER BY goes to the
// whole text.
TEST(SqlClauses, SelectInParentheses) {
  // The first SELECT closes before UNION, so its closing parenthesis ends its clauses in the way
  // the end of a text does elsewhere.
  const String sql = u"(SELECT a FROM t) UNION (SELECT b FROM u)";
  for (TSQLParserClass parser : {CreateBaseSQLParser, pg::NewPgParser}) {
    EXPECT_EQ(AddWhereToSQL(sql, u"a = 1", parser, false), u"(SELECT a FROM t\rWHERE a = 1 ) UNION (SELECT b FROM u)");
    EXPECT_EQ(AddWhereToSQL(u"(SELECT a FROM t WHERE a > 0) UNION (SELECT b FROM u)", u"a = 1", parser, false),
              u"(SELECT a FROM t WHERE (a > 0) AND a = 1 ) UNION (SELECT b FROM u)");
    EXPECT_EQ(SetWhereInSQL(sql, u"a = 1", parser), u"(SELECT a FROM t WHERE a = 1) UNION (SELECT b FROM u)");
    // Removing the condition must give back the text without a WHERE exactly, with no blank left
    // before the parenthesis.
    EXPECT_EQ(SetWhereInSQL(u"(SELECT a FROM t WHERE a > 0) UNION (SELECT b FROM u)", u"", parser), sql);
    EXPECT_EQ(GetFromText(sql, parser, false), u"t");
    EXPECT_EQ(GetWhereText(u"(SELECT a FROM t WHERE a > 0) UNION (SELECT b FROM u)", parser, false), u"a > 0");
    // An ORDER BY inside the first parentheses would sort one operand of the UNION, so it is
    // appended behind the second operand.
    EXPECT_EQ(SetOrderByInSQL(sql, u"1", parser), sql + u" ORDER BY 1");
  }
}

// A condition with OR outside parentheses joins an existing WHERE in
// parentheses of its own, so it cannot widen the old condition.
TEST(SqlClauses, AddedConditionWithOr) {
  // AND binds tighter than OR. Joined without parentheses, "(b = 2) AND a = 1 OR a = 3" would let
  // in rows with a = 3 whatever their b. A new WHERE has nothing to join, so its condition needs
  // none.
  const AddCase cases[] = {
      {u"SELECT * FROM t WHERE b = 2", false, u"SELECT * FROM t WHERE (b = 2) AND (a = 1 OR a = 3) ", "joined"},
      {u"SELECT * FROM t WHERE b = 2 ORDER BY c", false,
       u"SELECT * FROM t WHERE (b = 2) AND (a = 1 OR a = 3)  ORDER BY c", "before ORDER BY"},
      {u"SELECT * FROM t WHERE b = 2;", false, u"SELECT * FROM t WHERE (b = 2) AND (a = 1 OR a = 3) ;",
       "before the semicolon"},
      {u"SELECT * FROM t", false, u"SELECT * FROM t\rWHERE a = 1 OR a = 3 ", "a new WHERE takes it as it is"},
  };
  for (const AddCase& c : cases)
    EXPECT_EQ(AddWhereToSQL(c.sql, u"a = 1 OR a = 3", CreateBaseSQLParser, c.omit_comment), c.expected) << c.why;
  // The OR here is already in parentheses and the other "or" is part of a string, so neither calls
  // for another pair and the condition is joined as it came.
  EXPECT_EQ(AddWhereToSQL(u"SELECT * FROM t WHERE b = 2", u"(a = 1 OR a = 3) AND c = 'x or y'", pg::NewPgParser, false),
            u"SELECT * FROM t WHERE (b = 2) AND (a = 1 OR a = 3) AND c = 'x or y' ");
}

// A condition or order list that ends in a line comment ends its line, so
// the clauses after it still count.
TEST(SqlClauses, TextEndingInALineComment) {
  // The \r ends the comment, and without it ORDER BY c would become part of "-- one". The two
  // blanks after it are the one added with the condition and the one the statement had.
  EXPECT_EQ(AddWhereToSQL(u"SELECT * FROM t ORDER BY c", u"a = 1 -- one", pg::NewPgParser, false),
            u"SELECT * FROM t\rWHERE a = 1 -- one\r  ORDER BY c");
  // Here the \r has to stand inside the added parentheses, before the closing one, which the
  // comment would otherwise swallow.
  EXPECT_EQ(AddWhereToSQL(u"SELECT * FROM t WHERE b = 2 LIMIT 3", u"a = 1 OR a = 3 -- x", pg::NewPgParser, false),
            u"SELECT * FROM t WHERE (b = 2) AND (a = 1 OR a = 3 -- x\r)  LIMIT 3");
  EXPECT_EQ(SetWhereInSQL(u"SELECT * FROM t WHERE b = 2 LIMIT 3", u"a = 1 -- one", pg::NewPgParser),
            u"SELECT * FROM t WHERE a = 1 -- one\r LIMIT 3");
  EXPECT_EQ(SetOrderByInSQL(u"SELECT * FROM t LIMIT 3", u"a -- by a", pg::NewPgParser),
            u"SELECT * FROM t ORDER BY a -- by a\r LIMIT 3");
  // A block comment ends by itself, so no line break is added after it.
  EXPECT_EQ(AddWhereToSQL(u"SELECT * FROM t", u"a = 1 /* one */", pg::NewPgParser, false),
            u"SELECT * FROM t\rWHERE a = 1 /* one */ ");
}

// Text touching the clause keyword ("WHERE'x'", "FROM\"t\"") starts the
// clause: the parenthesis goes before it, not into the string.
TEST(SqlClauses, ClauseTextTouchingItsKeyword) {
  for (TSQLParserClass parser : {CreateBaseSQLParser, pg::NewPgParser}) {
    EXPECT_EQ(AddWhereToSQL(u"SELECT * FROM t WHERE'x' = v", u"a = 1", parser, false),
              u"SELECT * FROM t WHERE('x' = v) AND a = 1 ");
    // One blank character after the keyword stays outside the parenthesis. With \r\n that is the
    // \r, so the parenthesis lands between the two; both are white space to SQL.
    EXPECT_EQ(AddWhereToSQL(u"SELECT * FROM t WHERE\r\n  b = 2", u"a = 1", parser, false),
              u"SELECT * FROM t WHERE\r(\n  b = 2) AND a = 1 ");
    EXPECT_EQ(GetFromText(u"SELECT * FROM\"t\"WHERE(a = 1)", parser, false), u"\"t\"");
    EXPECT_EQ(GetWhereText(u"SELECT * FROM\"t\"WHERE(a = 1)", parser, false), u"(a = 1)");
    // The new text is set off by a blank even though the old one touched WHERE, and the untouched
    // "ORDER BY(c)" keeps its form.
    EXPECT_EQ(SetWhereInSQL(u"SELECT * FROM t WHERE(a = 1) ORDER BY(c)", u"b = 2", parser),
              u"SELECT * FROM t WHERE b = 2 ORDER BY(c)");
    EXPECT_EQ(SetOrderByInSQL(u"SELECT * FROM t WHERE(a = 1) ORDER BY(c)", u"d", parser),
              u"SELECT * FROM t WHERE(a = 1) ORDER BY d");
  }
}

TEST(SqlClauses, UpdateKindToStatementType) {
  EXPECT_EQ(UpdateKindToStatementType(platform::ukModify), stUpdate);
  EXPECT_EQ(UpdateKindToStatementType(platform::ukInsert), stInsert);
  EXPECT_EQ(UpdateKindToStatementType(platform::ukDelete), stDelete);
  // A value outside the three kinds above must raise an assertion failure instead of yielding some
  // statement type. The cast to void marks the result as dropped on purpose.
  EXPECT_THROW((void)UpdateKindToStatementType(static_cast<platform::TUpdateKind>(7)), platform::EAssertionFailed);
}

}  // namespace
}  // namespace uni
