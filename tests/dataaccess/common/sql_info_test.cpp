/*
 * Checks how names and statements are read and written for an SQL dialect: quoting, case folding,
 * splitting dotted names, and finding the tables and columns of a SELECT. The name tests use a
 * plain TSQLInfo, or CaseInfo where the identifier case matters. The statement parsers need a
 * TSQLInfo that belongs to a command, so Tables and Columns take theirs from a FakeCommand and
 * flatten each result to text such as t2/b or t|a||, which lets whole lists be compared. Further
 * tests cover lookups in the table list, the cached quoted name of a field, and unusual input.
 */
#include "dataaccess/common/sql_info.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fake_driver.h"
#include "platform/core/sysexcept.h"
#include "platform/core/numconv.h"

using namespace dataaccess;
using dataaccess::test::FakeCommand;

namespace {

// Fixes the answer of IdentCase, so one table of cases can try several case modes on the same
// inherited code.
class CaseInfo : public TSQLInfo {
 public:
  explicit CaseInfo(TIdentCase c) : case_(c) {}
  TIdentCase IdentCase() const override { return case_; }

 private:
  TIdentCase case_;
};

TEST(SQLInfo, Quoting) {
  TSQLInfo info;
  struct Case {
    const char16_t* value;
    bool quoted;
    const char16_t* unquoted;
    const char16_t* quote;
  };
  // A value counts as quoted if it has at least two characters and both the first and the last are
  // quotes: a lone quote is a name, while two of them are an empty quoted name.
  const Case cases[] = {
      {u"\"", false, u"\"", u"\"\"\"\""},
      {u"\"\"", true, u"", u"\"\""},
      {u"\"a b\"", true, u"a b", u"\"a b\""},
      {u"ab", false, u"ab", u"\"ab\""},
      {u"\"ab", false, u"\"ab", u"\"\"\"ab\""},
      // An embedded quote is doubled: it must not end the name and start SQL.
      {u"a\"b", false, u"a\"b", u"\"a\"\"b\""},
      {u"x\" or 1=1 --", false, u"x\" or 1=1 --", u"\"x\"\" or 1=1 --\""},
      {u"\"a\"\"b\"", true, u"a\"b", u"\"a\"\"b\""},  // the doubled quote undone
      {u"\"a\" or \"b\"", true, u"a\" or \"b", u"\"\"\"a\"\" or \"\"b\"\"\""},
      {u"", false, u"", u"\"\""},
  };
  // IsQuoted looks at the ends only, but Quote also looks inside. "a" or "b" passes IsQuoted, yet
  // its inner quotes are not doubled, so Quote doubles all four and wraps the whole. "a""b" is
  // already well formed and comes back unchanged.
  for (const Case& c : cases) {
    EXPECT_EQ(info.IsQuoted(c.value), c.quoted) << platform::StringToUtf8(c.value);
    EXPECT_EQ(info.UnQuote(c.value), c.unquoted);
    EXPECT_EQ(info.Quote(c.value), c.quote);
  }
  // The three-argument form still tests the dialect's own quotes.
  EXPECT_EQ(info.Quote(u"x", u'[', u']'), u"[x]");
  EXPECT_EQ(info.Quote(u"\"x\"", u'[', u']'), u"\"x\"");
  // The closing bracket is the one to double, since a single one inside would end the name.
  EXPECT_EQ(info.Quote(u"a]b", u'[', u']'), u"[a]]b]");
  EXPECT_EQ(info.QuoteIfNeed(u"a b"), u"\"a b\"");
  EXPECT_EQ(info.QuoteIfNeed(u"ab"), u"ab");
}

TEST(SQLInfo, QuotesNeeded) {
  struct Case {
    TIdentCase ident_case;
    const char16_t* value;
    bool needed;
  };
  // A bare name starts with an ASCII letter and goes on with letters, digits, _ or $. Under
  // icLower and icUpper a letter of the other case needs quotes too, because folding would change
  // it: aB would turn into ab. An empty name needs none.
  const Case cases[] = {
      {icMixed, u"a_1$", false},   {icMixed, u"Ab", false},    {icMixed, u"1a", true},
      {icMixed, u"a b", true},     {icMixed, u"\u0436a", true}, {icMixed, u"_a", true},
      {icMixed, u"", false},       {icMixedCaseSensitive, u"Ab", false},
      {icLower, u"ab_9", false},   {icLower, u"aB", true},     {icLower, u"Ab", true},
      {icUpper, u"AB$", false},    {icUpper, u"Ab", true},
  };
  for (const Case& c : cases) {
    CaseInfo info(c.ident_case);
    EXPECT_EQ(info.QuotesNeeded(c.value), c.needed) << platform::StringToUtf8(c.value) << " " << c.ident_case;
  }
}

TEST(SQLInfo, NormalizeName) {
  struct Case {
    TIdentCase ident_case;
    const char16_t* value;
    bool quote;
    bool unquote;
    const char16_t* result;
  };
  // Parts are split at dots outside quotes and handled one by one. Bare parts are folded to the
  // identifier case. Quoted parts keep their letters and lose the quotes only if the bare name
  // would mean the same: under icLower "mytable" goes bare, "MyTable" does not. The quote flag
  // quotes each part that is not empty and leaves its case alone. The unquote flag drops quotes
  // even where they are needed, so "a.b".c becomes a.b.c and can no longer be split correctly.
  const Case cases[] = {
      {icLower, u"public.MyTable", false, false, u"public.mytable"},
      {icLower, u"public.MyTable", true, false, u"\"public\".\"MyTable\""},
      {icUpper, u"public.MyTable", false, false, u"PUBLIC.MYTABLE"},
      {icMixed, u"public.MyTable", false, false, u"public.MyTable"},
      {icLower, u"\"MyTable\"", false, false, u"\"MyTable\""},
      {icLower, u"\"mytable\"", false, false, u"mytable"},
      {icLower, u"\"My Table\"", false, true, u"My Table"},
      {icMixed, u"\"a.b\".c", false, false, u"\"a.b\".c"},
      {icMixed, u"\"a.b\".c", false, true, u"a.b.c"},
      {icMixed, u"s.\"x y\"", false, false, u"s.\"x y\""},
      {icMixed, u"a b", false, false, u"\"a b\""},
      {icMixed, u"", true, false, u""},
      {icLower, u"a..B.", true, false, u"\"a\"..\"B\"."},  // empty parts stay empty
      {icLower, u".\"X\"\"y\".Z", false, false, u".\"X\"\"y\".z"},
  };
  for (const Case& c : cases) {
    CaseInfo info(c.ident_case);
    EXPECT_EQ(info.NormalizeName(c.value, c.quote, c.unquote), c.result) << platform::StringToUtf8(c.value);
  }
}

// A name of many parts costs memory in proportion to its length: 10,000
// parts (110,000 characters) stay far below what copying every tail once
// per part took (over a gigabyte). Measured in a child process by its peak
// resident size.
TEST(SQLInfo, NormalizeNameOfManyPartsTakesLinearMemory) {
  String name;
  String expected;
  for (int i = 0; i < 10000; ++i) {
    // Printing 10000 + i and cutting the first digit keeps the leading zeros, so the parts run
    // from Part0000xy to Part9999xy, and each takes 11 characters with its dot.
    name += (i == 0 ? u"" : u".") + String(u"Part") + platform::IntToStr(10000 + i).substr(1) + u"xy";
    expected += (i == 0 ? u"" : u".") + String(u"part") + platform::IntToStr(10000 + i).substr(1) + u"xy";
  }
  // The child reports on stderr, and the parent matches that text, so a failure shows whether the
  // name was wrong or the memory too large. The flush comes before _Exit, which need not write out
  // buffered streams.
  EXPECT_EXIT(
      {
        CaseInfo info(icLower);
        auto peak_kib = [] {
          rusage usage{};
          ::getrusage(RUSAGE_SELF, &usage);
          // On Linux this is in KiB and does not go down, so the difference of two readings is
          // what the call added to the peak. Dividing by 1024 gives MiB, to be held against the
          // limit of 64.
          return usage.ru_maxrss;
        };
        const long before = peak_kib();
        const bool right = info.NormalizeName(name) == expected;
        const long grown_mib = (peak_kib() - before) / 1024;
        std::fprintf(stderr, "%s, %s\n", right ? "right" : "wrong", grown_mib < 64 ? "small" : "large");
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "right, small\n");
}

TEST(SQLInfo, SplitObjectName) {
  struct Case {
    const char16_t* name;
    const char16_t* table;
    const char16_t* schema;
    const char16_t* catalog;
  };
  // Parts are assigned from the right: table, schema, catalog. A fourth part is dropped, so
  // x.cat.sch.t loses its x. Quotes are kept, and a dot inside them does not split.
  const Case cases[] = {
      {u"t", u"t", u"", u""},
      {u"s.t", u"t", u"s", u""},
      {u"cat.sch.\"a.b\"", u"\"a.b\"", u"sch", u"cat"},
      {u"x.cat.sch.t", u"t", u"sch", u"cat"},
      {u"\"s.1\".t", u"t", u"\"s.1\"", u""},
  };
  TSQLInfo info;
  for (const Case& c : cases) {
    TExtTableInfo ext;
    // An old value shows that the split also clears DBLink, which none of these names fills.
    ext.DBLink = u"old";
    info.SplitObjectName(c.name, ext);
    EXPECT_EQ(ext.Table, c.table) << platform::StringToUtf8(c.name);
    EXPECT_EQ(ext.Schema, c.schema);
    EXPECT_EQ(ext.Catalog, c.catalog);
    EXPECT_EQ(ext.DBLink, u"");
  }
}

// Returns each table found in the statement as name/alias, with nothing after the slash if it has
// no alias.
std::vector<String> Tables(const String& sql) {
  FakeCommand command;
  TCRTablesInfo tables(command.GetTableInfoClass());
  // The parser must empty the list first: if it only appended, this entry would show up in the
  // result, even for statements without tables.
  tables.Add()->SetTableName(u"stale");
  command.SQLInfo()->ParseTablesInfo(sql, &tables);
  std::vector<String> out;
  for (int i = 0; i < tables.Count(); ++i) {
    out.push_back(tables[i]->TableName() + u"/" + tables[i]->TableAlias());
    EXPECT_EQ(tables[i]->Index(), i);
  }
  return out;
}

TEST(SQLInfo, ParseTablesInfo) {
  struct Case {
    const char16_t* sql;
    std::vector<String> tables;
  };
  // The outer FROM list alone counts. A subquery or function call is skipped together with its
  // alias, so "(SELECT * FROM x) d, t" gives just t. Join conditions are passed over until the
  // next join, comma or clause, and the word ON is not taken for an alias of t3. A statement other
  // than SELECT gives an empty list.
  const Case cases[] = {
      {u"SELECT a.x FROM public.t1 a, t2 AS b LEFT OUTER JOIN t3 ON t3.k = b.k WHERE a.x = 1",
       {u"public.t1/a", u"t2/b", u"t3/"}},
      {u"SELECT 1", {}},
      {u"UPDATE t SET a = 1", {}},
      {u"SELECT (SELECT 1 FROM x) FROM t", {u"t/"}},
      {u"SELECT * FROM (SELECT * FROM x) d, t", {u"t/"}},
      {u"SELECT * FROM f(1, 2) g, t ORDER BY 1", {u"t/"}},
      {u"SELECT * FROM \"My T\" m INNER JOIN u ON m.a = u.a GROUP BY 1", {u"\"My T\"/m", u"u/"}},
      {u"select * from t1 join t2 on t1.a = t2.a, t3 x where 1 = 1", {u"t1/", u"t2/", u"t3/x"}},
      {u"SELECT * FROM t /* c */ -- d\r\n WHERE a = 1", {u"t/"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tables(c.sql), c.tables) << platform::StringToUtf8(c.sql);
}

// Returns each column as table|name|expr|alias, where a field that does not apply stays empty.
std::vector<String> Columns(const String& sql) {
  FakeCommand command;
  TColumnsInfo columns;
  command.SQLInfo()->ParseColumnsInfo(sql, &columns);
  std::vector<String> out;
  for (int i = 0; i < columns.Count(); ++i) {
    const TColumnInfo* c = columns[i];
    // Parsing alone does not tie a column to an entry of a table list, so the index keeps its
    // "none" value.
    EXPECT_EQ(c->TableIndex, -1);
    out.push_back(c->Table + u"|" + c->Name + u"|" + c->Expr + u"|" + c->Alias);
  }
  return out;
}

TEST(SQLInfo, ParseColumnsInfo) {
  struct Case {
    const char16_t* sql;
    std::vector<String> columns;  // table|name|expr|alias
  };
  // A plain name fills table and name, split at the last dot: s.t.c gives s.t and c. Anything
  // else, NULL and literals included, goes to expr with its blanks removed, so a + b becomes a+b.
  // Names and strings lose their quotes here, unlike in the table list.
  const Case cases[] = {
      {u"SELECT t.a, b AS bb, count(*) n, \"X\".\"Y\" FROM t",
       {u"t|a||", u"|b||bb", u"||count)|n", u"X|Y||"}},
      {u"SELECT * FROM t", {u"|*||"}},
      {u"SELECT NULL FROM t", {u"||NULL|"}},
      {u"SELECT DISTINCT s.t.c x FROM t", {u"s.t|c||x"}},
      {u"SELECT a + b total, 'q' AS s, 1 FROM t", {u"||a+b|total", u"||q|s", u"||1|"}},
      {u"SELECT t.* FROM t", {u"t|*||"}},
      {u"UPDATE t SET a = 1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Columns(c.sql), c.columns) << platform::StringToUtf8(c.sql);
}

// Names holding double quotes and dots go out quoted and come back as they
// were, through UnQuote, NormalizeName and the FROM and select lists.
TEST(SQLInfo, QuotedNamesComeBackBothWays) {
  const struct {
    const char16_t* schema;
    const char16_t* table;
  } cases[] = {
      {u"my s", u"a\".b"},
      {u"a\"", u"b c"},
      {u"x\"\"y", u"\""},
      {u"p.q", u"t\" or 1=1 --"},
  };
  TSQLInfo info;
  for (const auto& c : cases) {
    const String schema = c.schema;
    const String table = c.table;
    SCOPED_TRACE(platform::StringToUtf8(schema + u" / " + table));
    EXPECT_EQ(info.UnQuote(info.Quote(table)), table);
    EXPECT_EQ(info.NormalizeName(info.Quote(table), false, true), table);
    const String dotted = info.Quote(schema) + u"." + info.Quote(table);
    // The result is for display or comparison: with the quotes gone, the dot in p.q looks like one
    // between parts.
    EXPECT_EQ(info.NormalizeName(dotted, false, true), schema + u"." + table);
    // Parts that are quoted already must not be quoted a second time.
    EXPECT_EQ(info.NormalizeName(dotted, true, false), dotted);
    TExtTableInfo parts;
    info.SplitObjectName(dotted, parts);
    EXPECT_EQ(parts.Schema, info.Quote(schema));
    EXPECT_EQ(parts.Table, info.Quote(table));
    EXPECT_EQ(Tables(u"SELECT * FROM " + dotted + u" x WHERE 1 = 1"), std::vector<String>{dotted + u"/x"});
    // The table's name is used again as the column, so the last part is the column and the two
    // before it form its qualifier, both without quotes.
    EXPECT_EQ(Columns(u"SELECT " + dotted + u"." + info.Quote(table) + u" FROM t"),
              std::vector<String>{schema + u"." + table + u"|" + table + u"||"});
  }
}

TEST(SQLInfo, ParsersNeedACommand) {
  TSQLInfo info;
  // The temporary command only supplies the item class; info itself still belongs to no command,
  // which is what makes both parsers assert.
  TCRTablesInfo tables(FakeCommand().GetTableInfoClass());
  TColumnsInfo columns;
  EXPECT_THROW(info.ParseTablesInfo(u"SELECT * FROM t", &tables), platform::EAssertionFailed);
  EXPECT_THROW(info.ParseColumnsInfo(u"SELECT * FROM t", &columns), platform::EAssertionFailed);
}

TEST(CRTablesInfo, LookupsByNameAndAlias) {
  TCRTablesInfo tables(FakeCommand().GetTableInfoClass());
  // The names are added out of alphabetical order, so a lookup that returned a sorted place
  // instead of the list index would fail: Alpha sorts first but has index 1.
  for (const char16_t* name : {u"zeta", u"Alpha", u"mid"}) tables.Add()->SetTableName(name);
  tables[1]->SetTableAlias(u"a");
  EXPECT_EQ(tables.IndexByName(u"ALPHA"), 1);
  EXPECT_EQ(tables.IndexByName(u"zeta"), 0);
  EXPECT_EQ(tables.IndexByName(u"none"), -1);
  EXPECT_EQ(tables.IndexByAlias(u"A"), 1);
  EXPECT_EQ(tables.FindByName(u"MID"), tables[2]);
  EXPECT_EQ(tables.IndexOf(tables[2]), 2);

  // A rename outside an update is seen at once.
  tables[0]->SetTableName(u"omega");
  EXPECT_EQ(tables.IndexByName(u"zeta"), -1);
  EXPECT_EQ(tables.IndexByName(u"omega"), 0);

  // The switch must apply to the very next lookup, although the ones before it ignored case.
  tables.SetCaseSensitive(true);
  EXPECT_EQ(tables.IndexByName(u"ALPHA"), -1);
  EXPECT_EQ(tables.IndexByName(u"Alpha"), 1);

  // Inside an update the search is linear, and new items are found.
  tables.BeginUpdate();
  tables.Add()->SetTableName(u"late");
  EXPECT_EQ(tables.IndexByName(u"late"), 3);
  EXPECT_EQ(tables.IndexByName(u"LATE"), -1);
  tables.EndUpdate();
  // The item added during the update must also be found by the lookup used after it.
  EXPECT_EQ(tables.IndexByName(u"late"), 3);

  // Four tables use the indexes 0 to 3, so 4 is the first one out of bounds.
  try {
    (void)tables.Items(4);
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (4)");
  }
  tables.Clear();
  EXPECT_EQ(tables.Count(), 0);
  EXPECT_EQ(tables.IndexByName(u"late"), -1);
}

// The quoted name is kept separately for each value of the flag. After the rename to x, the false
// mode still returns "a b", while the true mode, asked for the first time, sees x. The actual name
// must therefore be final before the first call in a mode.
TEST(CRFieldDesc, ActualNameQuotedIsComputedOncePerMode) {
  TSQLInfo info;
  TCRFieldDesc fd;
  fd.SetActualName(u"a b");
  EXPECT_EQ(fd.ActualNameQuoted(info, false), u"\"a b\"");
  fd.SetActualName(u"x");
  EXPECT_EQ(fd.ActualNameQuoted(info, false), u"\"a b\"");  // cached
  EXPECT_EQ(fd.ActualNameQuoted(info, true), u"\"x\"");
  // A new descriptor has nothing cached. With false, x stays bare because it needs no quotes; with
  // true it was quoted all the same.
  TCRFieldDesc plain;
  plain.SetActualName(u"x");
  EXPECT_EQ(plain.ActualNameQuoted(info, false), u"x");
  // A server's name is raw text: quotes in it, even around it, are doubled.
  TCRFieldDesc odd;
  odd.SetActualName(u"\"a\"");
  EXPECT_EQ(odd.ActualNameQuoted(info, true), u"\"\"\"a\"\"\"");
  TCRFieldDesc injected;
  injected.SetActualName(u"a\" from t; drop table t; --");
  EXPECT_EQ(injected.ActualNameQuoted(info, false), u"\"a\"\" from t; drop table t; --\"");
}

// Unbalanced, cut and unusual statements end the parsers without a crash,
// and names outside ASCII pass through as written.
TEST(SQLInfo, OddStatements) {
  const struct {
    const char16_t* sql;
    // A ) without its partner ends the list, an open ( hides what follows, and empty places
    // between commas add no table. The Cyrillic name and alias come back in quotes, because
    // letters outside ASCII need them.
    std::vector<String> tables;
  } tables[] = {
      {u"SELECT * FROM", {}},
      {u"SELECT * FROM t)", {u"t/"}},
      {u"SELECT * FROM (t", {}},
      {u"SELECT * FROM t,", {u"t/"}},
      {u"SELECT * FROM ,,t", {u"t/"}},
      {u"SELECT * FROM a.", {u"a./"}},
      {u"SELECT * FROM \u0436\u0443\u0440\u043d\u0430\u043b \u0436", {u"\"\u0436\u0443\u0440\u043d\u0430\u043b\"/\"\u0436\""}},
      {u"SELECT * FROM \"\U0001F600\" e", {u"\"\U0001F600\"/e"}},
      {u"SELECT * FROM t1 LEFT JOIN t2 ON (t1.a = t2.a) RIGHT JOIN t3 ON 1=1", {u"t1/", u"t2/", u"t3/"}},
  };
  for (const auto& c : tables) EXPECT_EQ(Tables(c.sql), c.tables) << platform::StringToUtf8(c.sql);
  const struct {
    const char16_t* sql;
    // An item that was begun counts even if nothing follows: SELECT alone gives one empty column,
    // and a trailing comma adds another. In "a) b, c" the unmatched ) ends the list, so b and c
    // are not seen.
    std::vector<String> columns;
  } columns[] = {
      {u"SELECT", {u"|||"}},
      {u"SELECT a,", {u"|a||", u"|||"}},
      {u"SELECT (a", {u"|||"}},
      {u"SELECT a) b, c FROM t", {u"||a|"}},
      {u"SELECT \"\u0416\"\"x\" \"\U0001F600\" FROM t", {u"|\u0416\"x||\U0001F600"}},
  };
  for (const auto& c : columns) EXPECT_EQ(Columns(c.sql), c.columns) << platform::StringToUtf8(c.sql);

  const struct {
    const char16_t* value;
    bool quote;
    bool unquote;
    // A quote that is never closed is an ordinary character: "a is a two-character name, so it is
    // wrapped and its quote doubled. Case folding covers letters outside ASCII too, and the folded
    // Cyrillic name is then quoted. With the quote flag the capital letter stays.
    const char16_t* result;
  } names[] = {
      {u"a..b", false, false, u"a..b"},
      {u".", false, false, u"."},
      {u"\"a", false, false, u"\"\"\"a\""},
      {u"\"a.b", false, true, u"\"a.b"},
      {u"\"\"\"\".x", false, true, u"\".x"},
      {u"\u0416.\U0001F600", true, false, u"\"\u0416\".\"\U0001F600\""},
      {u"\u0416\u0423\u0420", false, false, u"\"\u0436\u0443\u0440\""},
  };
  CaseInfo lower(icLower);
  for (const auto& c : names)
    EXPECT_EQ(lower.NormalizeName(c.value, c.quote, c.unquote), c.result) << platform::StringToUtf8(c.value);
}

}  // namespace
