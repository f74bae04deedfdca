/*
 * Runs the base parser and the SQL parser over short texts and compares the codes and texts they
 * return with tables of expected lexemes. Lex pulls lexemes from a parser until lxEnd, and LexSQL
 * and LexBase give it a fresh parser; tests that need options build the parser themselves and set
 * them before the first read. Later tests follow the state a parser keeps between calls:
 * positions, lines and columns, stepping back and searching forward.
 */
#include "dataaccess/common/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/common/sql_parser.h"
#include "platform/core/exception.h"

using namespace dataaccess;

namespace {

// The defaulted equality lets whole vectors be compared at once, so a missing, extra or reordered
// lexeme fails as well as a wrong one.
struct Lexeme {
  int code;
  String text;
  bool operator==(const Lexeme&) const = default;
};

// gtest uses this to print a mismatch readably, as in 138:SELECT.
std::ostream& operator<<(std::ostream& os, const Lexeme& l) {
  return os << l.code << ":" << platform::StringToUtf8(l.text);
}

// The lxEnd that stops the loop is not stored, so an empty text gives an empty vector. The parser
// comes by reference: options set by the caller apply, and it is left at its end.
std::vector<Lexeme> Lex(TParser& p) {
  std::vector<Lexeme> out;
  String text;
  for (int code; (code = p.GetNext(text)) != lxEnd;) out.push_back({code, text});
  return out;
}

// Without the fixed separator, 1.5 could fall apart into a number, a symbol and a number where the
// locale uses a comma.
std::vector<Lexeme> LexSQL(const String& text) {
  TSQLParser p(text);
  p.SetDecSeparator(u'.');  // the default follows the locale
  return Lex(p);
}

std::vector<Lexeme> LexBase(const String& text) {
  TParser p(text);
  return Lex(p);
}

}  // namespace

TEST(LexemTables, CodesAndOrder) {
  const TLexemList& base = BaseSymbolLexems();
  EXPECT_EQ(base.Count(), 28);
  // Find gives a place in the table and Codes turns it into the lexeme's code, so these checks do
  // not depend on the sort order.
  EXPECT_EQ(base.Codes(base.Find(u"!")), 1);
  EXPECT_EQ(base.Codes(base.Find(u"/")), 15);
  EXPECT_EQ(base.Codes(base.Find(u"`")), 28);
  EXPECT_EQ(base.Codes(base.Find(u"_")), 27);
  EXPECT_EQ(SQLKeywordLexems().Count(), 42);
  // The order must rise strictly, so a keyword entered twice fails here too.
  for (int i = 1; i < SQLKeywordLexems().Count(); ++i)
    EXPECT_LT(SQLKeywordLexems().Strings(i - 1), SQLKeywordLexems().Strings(i));
  // The text is folded to upper case, the table is not.
  EXPECT_EQ(SQLKeywordLexems().Codes(SQLKeywordLexems().Find(u"where")), 144);
  // One letter too few and one too many: sharing a prefix is not a match.
  EXPECT_EQ(SQLKeywordLexems().Find(u"WHER"), -1);
  EXPECT_EQ(SQLKeywordLexems().Find(u"WHEREX"), -1);
  // Duplicates: the first equal entry.
  TLexemList dup;
  // Sorting gives A, ON 5, ON 7. The lookup must return the first ON, and equal entries must keep
  // the order they were added in, or 7 would come back.
  dup.Add(u"ON", 5);
  dup.Add(u"ON", 7);
  dup.Add(u"A", 1);
  dup.Sort();
  EXPECT_EQ(dup.Codes(dup.Find(u"on")), 5);
}

TEST(SQLParser, LexemeTable) {
  const struct {
    const char16_t* text;
    std::vector<Lexeme> lexemes;
  } cases[] = {
      {u"SELECT a", {{138, u"SELECT"}, {lxIdentifier, u"a"}}},
      {u"select Foo", {{138, u"SELECT"}, {lxIdentifier, u"Foo"}}},  // keywords upper-cased, identifiers kept
      {u"a.b=:p;", {{lxIdentifier, u"a"}, {5, u"."}, {lxIdentifier, u"b"}, {2, u"="}, {3, u":"},
                    {lxIdentifier, u"p"}, {7, u";"}}},
      {u"'it''s'", {{lxString, u"it"}, {lxString, u"s"}}},  // two adjacent strings
      {u"\"Select\" x", {{lxIdentifier, u"\"Select\""}, {lxIdentifier, u"x"}}},  // quoted: never a keyword
      {u"\"a\"\".b\" x", {{lxIdentifier, u"\"a\"\".b\""}, {lxIdentifier, u"x"}}},  // a doubled quote inside
      {u"\"\"\"\"", {{lxIdentifier, u"\"\"\"\""}}},
      {u"a#b x$1 #c", {{lxIdentifier, u"a#b"}, {lxIdentifier, u"x$1"}, {lxSymbol, u"#"}, {lxIdentifier, u"c"}}},
      {u"1.5 1.x .5", {{lxNumber, u"1.5"}, {lxNumber, u"1"}, {5, u"."}, {lxIdentifier, u"x"}, {5, u"."},
                       {lxNumber, u"5"}}},
      {u"a--c\nb", {{lxIdentifier, u"a"}, {lxComment, u"--c"}, {lxIdentifier, u"b"}}},
      {u"a --", {{lxIdentifier, u"a"}, {lxSymbol, u"-"}, {lxSymbol, u"-"}}},  // no comment at the very end
      {u"/*/x", {{lxComment, u"/*/"}, {lxIdentifier, u"x"}}},                   // /*/ opens and closes
      {u"/* open", {{lxComment, u"/* open"}}},                                  // runs to the end
      {u"x'unclosed", {{lxIdentifier, u"x"}, {lxString, u"unclosed"}}},
      {u"_x1 <> ", {{lxIdentifier, u"_x1"}, {lxSymbol, u"<"}, {lxSymbol, u">"}}},
      {u"\u0436\u0430 1", {{lxIdentifier, u"\u0436\u0430"}, {lxNumber, u"1"}}},
  };
  for (const auto& c : cases) {
    platform::String t(c.text);
    EXPECT_EQ(LexSQL(t), c.lexemes) << platform::StringToUtf8(t);
  }
}

// The base parser reads the same characters differently from the SQL one: // starts a comment,
// double quotes make a string and # ends an identifier. At the very end of the text // falls back
// to two symbols, as -- does in SQL.
TEST(Parser, BaseTablesLexemes) {
  const struct {
    const char16_t* text;
    std::vector<Lexeme> lexemes;
  } cases[] = {
      {u"a AND not b", {{lxIdentifier, u"a"}, {29, u"AND"}, {30, u"NOT"}, {lxIdentifier, u"b"}}},
      {u"x //", {{lxIdentifier, u"x"}, {15, u"/"}, {15, u"/"}}},
      {u"x //c\ny", {{lxIdentifier, u"x"}, {lxComment, u"//c"}, {lxIdentifier, u"y"}}},
      {u"\"q\" 'r'", {{lxString, u"q"}, {lxString, u"r"}}},
      {u"a#", {{lxIdentifier, u"a"}, {3, u"#"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(LexBase(c.text), c.lexemes) << platform::StringToUtf8(c.text);
}

TEST(SQLParser, OptionsChangeTheLexemes) {
  TSQLParser p(u"x /* c */ 'q'");
  p.SetOmitBlank(false);
  p.SetOmitComment(true);
  p.SetQuotedString(true);
  p.SetUppered(false);
  // Dropping the comment does not join the blanks around it, so one lxBlank comes from each side.
  EXPECT_EQ(Lex(p), (std::vector<Lexeme>{{lxIdentifier, u"x"}, {lxBlank, u" "}, {lxBlank, u" "}, {lxString, u"'q'"}}));

  // SetText gives the same parser a new text but keeps its options: the keyword is still
  // recognised as 112, and its letters stay as written.
  p.SetText(u"from");
  EXPECT_EQ(Lex(p), (std::vector<Lexeme>{{112, u"from"}}));

  TSQLParser q(u"1,5");
  q.SetDecSeparator(u',');
  EXPECT_EQ(Lex(q), (std::vector<Lexeme>{{lxNumber, u"1,5"}}));

  TSQLParser r(u"## c");
  // The text holds no line end, so the comment runs to the end of it and, being omitted, leaves no
  // lexeme at all.
  r.SetCommentBegin(u"##");
  r.SetCommentEnd(u"\n");
  r.SetOmitComment(true);
  EXPECT_EQ(Lex(r), std::vector<Lexeme>{});
}

// A string opened by a tag ends at the same tag, so $x$ inside $t$ is plain text. SetQuotedString
// decides whether the tags stay in the returned text. The $1 case opens nothing and gives a symbol
// and a number.
TEST(SQLParser, DollarQuoting) {
  const struct {
    const char16_t* text;
    bool quoted;
    std::vector<Lexeme> lexemes;
  } cases[] = {
      {u"$1", false, {{lxSymbol, u"$"}, {lxNumber, u"1"}}},
      {u"$$a$$", false, {{lxString, u"a"}}},
      {u"$t$a$t$", false, {{lxString, u"a"}}},
      {u"$t$a$x$b$t$ z", false, {{lxString, u"a$x$b"}, {lxIdentifier, u"z"}}},
      {u"$T$a$t$", false, {{lxString, u"a$t$"}}},  // tags compare exactly: runs to the end
      {u"$t$a$t$", true, {{lxString, u"$t$a$t$"}}},
  };
  for (const auto& c : cases) {
    TSQLParser p(c.text);
    p.SetDollarQuoting(true);
    p.SetQuotedString(c.quoted);
    EXPECT_EQ(Lex(p), c.lexemes) << platform::StringToUtf8(c.text);
  }
  // Off by default: "$" is a plain symbol.
  EXPECT_EQ(LexSQL(u"$$"), (std::vector<Lexeme>{{lxSymbol, u"$"}, {lxSymbol, u"$"}}));
}

TEST(SQLParser, UnknownCharactersRaise) {
  for (const char16_t c : {char16_t(1), char16_t(11), char16_t(127)}) {
    // The letter and the blank put the character at position 2, where CurrPos must still stand
    // after the exception.
    TSQLParser p(String(u"a ") + c);
    String text;
    EXPECT_EQ(p.GetNext(text), lxIdentifier);
    try {
      p.GetNext(text);
      ADD_FAILURE();
    } catch (const platform::Exception& e) {
      char hex[8];
      // The message has four hex digits with leading zeros: 127 is shown as 007F.
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
      EXPECT_EQ(e.Message(), u"Parser: The unknown symbol '" + String(1, c) + u"'  $" + platform::Utf8ToString(hex));
      EXPECT_EQ(p.CurrPos(), 2);  // left on the character
    }
  }
  // Inside strings and comments they are text.
  EXPECT_EQ(LexSQL(String(u"'\x01'")), (std::vector<Lexeme>{{lxString, String(u"\x01")}}));
}

TEST(SQLParser, PositionsLinesAndColumns) {
  TSQLParser p(u"a   b");
  String text;
  p.GetNext(text);
  p.GetNext(text);
  // The scan for b began at 1, right after a, so the three blanks belong to it. It ended at 5, the
  // length of the text.
  EXPECT_EQ(p.PrevPos(), 1);
  EXPECT_EQ(p.CurrPos(), 5);
  EXPECT_EQ(p.PrevPrevPos(), 0);

  TSQLParser q(u"select\r\n  x,\n\ry /* a\nb */ z");
  EXPECT_EQ(q.GetNextCode(), 138);
  EXPECT_EQ(q.GetNextCode(), lxIdentifier);  // x
  EXPECT_EQ(q.CurrLine(), 1);
  EXPECT_EQ(q.CurrCol(), 3);
  EXPECT_EQ(q.PrevCol(), 6);  // the scan began right after "select" on line 0
  EXPECT_EQ(q.GetNextCode(), 4);
  EXPECT_EQ(q.GetNextCode(), lxIdentifier);  // y: LF and CR are two line ends
  EXPECT_EQ(q.CurrLine(), 3);
  EXPECT_EQ(q.CurrCol(), 1);
  EXPECT_EQ(q.GetNextCode(), lxComment);
  EXPECT_EQ(q.CurrLine(), 4);  // the line end inside the comment counts
  EXPECT_EQ(q.GetNextCode(), lxIdentifier);
  EXPECT_EQ(q.CurrCol(), 6);

  // Back scans the last lexeme again, blanks before it included.
  TSQLParser b(u"a  b c");
  b.GetNext(text);
  b.GetNext(text);
  b.Back();
  EXPECT_EQ(b.GetNext(text), lxIdentifier);
  EXPECT_EQ(text, u"b");
  EXPECT_EQ(b.PrevPos(), 1);
}

TEST(SQLParser, ToLexemSearches) {
  TSQLParser p(u"select a from t where x = :p and 'x' = y");
  // A search starts where the parser stands and stops just after the match, so these calls depend
  // on their order: WHERE, then the colon, then p as the next lexeme.
  EXPECT_EQ(p.ToLexem(144), 144);
  EXPECT_TRUE(p.ToLexem(u":"));
  String text;
  EXPECT_EQ(p.GetNext(text), lxIdentifier);
  EXPECT_EQ(text, u"p");
  EXPECT_TRUE(p.ToLexem(u"Y"));       // strings never match; identifiers ignore ASCII case
  EXPECT_FALSE(p.ToLexem(u"where"));  // the end
  // The failed search used up the text, and a new one does not start over, so the WHERE passed
  // earlier is not found.
  EXPECT_EQ(p.ToLexem(144), lxEnd);

  TSQLParser q(u"ab abc");
  EXPECT_TRUE(q.ToLexem(u"abc"));  // a shorter identifier is not a match
  // The scan that found abc began at 2, right after ab.
  EXPECT_EQ(q.PrevPos(), 2);
  TSQLParser k(u"x where");
  EXPECT_TRUE(k.ToLexem(u"WHERE"));  // a keyword is an identifier while searching
}

TEST(SQLParser, ClauseOrder) {
  TSQLParser p(u"");
  // The sign follows the order of clauses, not of codes: 144 comes before 131 although its number
  // is larger.
  EXPECT_EQ(p.CompareClauseLexems(144, 131), -1);
  EXPECT_EQ(p.CompareClauseLexems(131, 144), 1);
  EXPECT_EQ(p.CompareClauseLexems(144, 144), 0);
  // SELECT against WHERE gives -2, so code that tests for exactly -1 will not take it for an
  // earlier clause.
  EXPECT_EQ(p.CompareClauseLexems(138, 144), -2);
  EXPECT_TRUE(p.IsClauseLexem(118));
  EXPECT_EQ(p.PosClauseLexem(125), 5);
  EXPECT_TRUE(p.IsSelectModifier(107));
  EXPECT_FALSE(p.IsMacroAllowed(lxString));
  EXPECT_TRUE(p.IsFunctionOrConst(u"NULL"));
}
