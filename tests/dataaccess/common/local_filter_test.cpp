/*
 * Exercises the record filter from its lexer and pattern matcher up to whole expressions applied
 * to an in-memory store. Most tests open a store, fill it, set a filter text and compare the IDs
 * still visible. On an open store, setting the text parses it and reports syntax errors and
 * unknown fields, while FilterUpdated evaluates it against the records, so conversion errors
 * appear only there. Several cases depend on the process-wide format settings, which a scope
 * object replaces and restores.
 */
#include "dataaccess/common/local_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "dataaccess/common/bool_parser.h"
#include "platform/core/datetime.h"
#include "platform/core/format_settings.h"
#include "platform/core/sysexcept.h"
#include "platform/core/variant.h"
#include "test_store.h"

using namespace dataaccess;
using dataaccess::test::AppendValues;
using dataaccess::test::Column;
using dataaccess::test::TestStore;
using platform::String;
using platform::Variant;

namespace {

// Holds a comma as decimal separator and day.month.year dates for as long as it lives. It must
// exist before texts such as "PRICE > 1,5" are parsed, and its destructor restores the old
// settings even when an assertion leaves the test early.
class SettingsScope {
 public:
  SettingsScope() : saved_(platform::FormatSettings()) {
    platform::TFormatSettings& f = platform::FormatSettings();
    f.DecimalSeparator = u',';
    f.DateSeparator = u'.';
    f.ShortDateFormat = u"dd.MM.yyyy";
  }
  ~SettingsScope() { platform::FormatSettings() = saved_; }

 private:
  platform::TFormatSettings saved_;
};

Variant Date(int y, int m, int d) { return Variant::FromDate(platform::EncodeDate(y, m, d)); }

// Five people; field 8 is named like a keyword, field 7 holds a blank.
class People : public TestStore {
 public:
  // Field numbers follow this order from 1: Column(*this, 1) reads ID, and the tests write FLAG as
  // field 6. Inserting a column in between shifts them.
  People()
      : TestStore({{u"ID", dcInt32},
                   {u"NAME", dcString, 20},
                   {u"PRICE", dcFloat},
                   {u"BORN", dcDate},
                   {u"NOTE", dcWideString, 20},
                   {u"FLAG", dcBoolean},
                   {u"FULL NAME", dcString, 20},
                   {u"NULL", dcInt32}}) {}

  // The tests open the store before calling this. Record 4 has no name, price or flag, for the
  // null rules; "anka" differs from "Ana" in its first letter's case; and 1 and 12 share a digit,
  // so ID LIKE '1%' finds both.
  void Fill() {
    const Variant null = Variant::Null();
    AppendValues(*this, {1, String(u"Ana"), 1.5, Date(1990, 2, 1), String(u"x'y"), true, String(u"Ana P"), 7});
    AppendValues(*this, {2, String(u"Boris"), 2.0, Date(2001, 6, 15), null, false, String(u"Boris I"), null});
    AppendValues(*this, {3, String(u"anka"), 10.0, null, String(u"zz"), true, null, 3});
    AppendValues(*this, {4, null, null, Date(2000, 12, 31), String(u"Ana"), null, String(u"X"), null});
    AppendValues(*this, {12, String(u"Ema"), 0.25, Date(2000, 1, 1), String(u"e"), false, String(u"Ema K"), 12});
  }

  // IDs of the records the filter text lets through.
  std::vector<String> Ids(const String& text) {
    // Parses the text, and throws on a bad one before the list is rebuilt.
    SetFilterText(text);
    // Applies the new expression to the records already in the store; Column then sees only those
    // that pass.
    FilterUpdated();
    return Column(*this, 1);
  }
};

std::vector<String> L(std::initializer_list<const char16_t*> items) {
  std::vector<String> out;
  for (const char16_t* s : items) out.emplace_back(s);
  return out;
}

}  // namespace

TEST(BoolParser, KeywordsSymbolsAndDoubledQuotes) {
  // Keywords come back in upper case whatever their spelling, while identifiers keep theirs. A
  // quoted string loses its outer quotes but keeps the doubled one inside, and "<>-1" splits into
  // three lexemes, the sign apart from the digits.
  TBoolParser p(u"a >= 'it''s' and (b<>-1) Like [c] IS not NULL OR TRUE false");
  std::vector<std::pair<int, String>> seen;
  String lexem;
  for (int code = p.GetNext(lexem); code != lxEnd; code = p.GetNext(lexem)) seen.emplace_back(code, lexem);
  const std::vector<std::pair<int, String>> expected = {
      {lxIdentifier, u"a"}, {lcMoreEqual, u">="}, {lxString, u"it''s"}, {lcAnd, u"AND"},   {lcOpenParen, u"("},
      {lxIdentifier, u"b"}, {lcNoEqual, u"<>"},   {lcMinus, u"-"},      {lxNumber, u"1"},   {lcCloseParen, u")"},
      {lcLike, u"LIKE"},    {lcOpenBracket, u"["}, {lxIdentifier, u"c"}, {lcCloseBracket, u"]"}, {lcIs, u"IS"},
      {lcNot, u"NOT"},      {lcNull, u"NULL"},    {lcOr, u"OR"},        {lcTrue, u"TRUE"},  {lcFalse, u"FALSE"}};
  EXPECT_EQ(seen, expected);
}

TEST(LocalFilter, MatchPattern) {
  struct Case {
    const char16_t* text;
    const char16_t* pattern;
    bool match;
  };
  // Both * and % stand for a run of any length, _ for one character. For "abcbc" against "a%bc"
  // the wildcard first takes nothing and "bc" fits, but text is left over; it then has to grow to
  // "bc" so that the final "bc" meets the end.
  const Case cases[] = {
      {u"Ana", u"Ana", true},        {u"Ana", u"ana", false},      // code unit for code unit
      {u"Ana", u"A*", true},         {u"Ana", u"A%", true},        {u"A", u"A%", true},  // none counts
      {u"Ana", u"%n%", true},        {u"Ana", u"*b*", false},      {u"Ana", u"_na", true},
      {u"Ana", u"__", false},        {u"Ana", u"____", false},     // exactly one character each
      {u"", u"", true},              {u"x", u"", false},           {u"", u"%", true},
      {u"", u"_", false},            {u"abcbc", u"a%bc", true},    // backtracking past a first "bc"
      {u"abcbd", u"a%bc", false},    {u"a.b", u"a_b", true},       {u"ab", u"a%%b", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchPattern(c.text, c.pattern), c.match) << platform::StringToUtf8(c.text) << " ~ " << platform::StringToUtf8(c.pattern);
  // Many wildcards against a long text that almost matches: linear, not exponential.
  EXPECT_FALSE(MatchPattern(String(5000, u'a'), u"%a%a%a%a%a%a%a%a%b"));
}

TEST(LocalFilter, ExpressionsSelectRecords) {
  // Needed for the cases with "1,5" and with dates such as '01.01.2000'.
  SettingsScope settings;
  People s;
  s.Open();
  s.Fill();
  struct Case {
    const char16_t* text;
    std::vector<String> ids;
    const char* why;
  };
  // Expected IDs are in store order. Null decides several cases: record 4 has no price, so PRICE >
  // 1 is False for it and NOT PRICE > 1 lets it through beside record 12 with 0.25. NAME NOT LIKE
  // 'A%' likewise keeps record 4, and also record 3, whose "anka" starts with a small letter.
  const Case cases[] = {
      {u"ID = 2", L({u"2"}), "integer equality"},
      {u"ID > 2", L({u"3", u"4", u"12"}), ""},
      {u"ID >= 3", L({u"3", u"4", u"12"}), ""},
      {u"ID < 2", L({u"1"}), ""},
      {u"ID <= 2", L({u"1", u"2"}), ""},
      {u"ID <> 2", L({u"1", u"3", u"4", u"12"}), ""},
      {u"PRICE > 1,5", L({u"2", u"3"}), "the locale's decimal separator"},
      {u"PRICE < -1", L({}), "a signed number"},
      {u"PRICE > -1 AND PRICE < +2", L({u"1", u"12"}), ""},
      {u"BORN < '01.01.2000'", L({u"1"}), "a date text against a date field"},
      {u"BORN >= '31.12.2000'", L({u"2", u"4"}), ""},
      {u"FLAG = TRUE", L({u"1", u"3"}), "Boolean constants on the right"},
      {u"NOTE = 'zz'", L({u"3"}), "a UTF-16 field"},
      {u"NOTE = 'x''y'", L({u"1"}), "a doubled quote is one quote"},
      {u"NOTE LIKE '%''%'", L({u"1"}), ""},
      {u"NAME = 'Ana'", L({u"1"}), "text is compared by code unit"},
      {u"NAME = 'A*'", L({u"1"}), "= with a string on the left side of the data uses the pattern rule"},
      {u"NAME LIKE 'A%'", L({u"1"}), ""},
      {u"NAME LIKE '%a'", L({u"1", u"3", u"12"}), ""},
      {u"NAME LIKE '_na'", L({u"1"}), ""},
      {u"NAME NOT LIKE 'A%'", L({u"2", u"3", u"4", u"12"}), "a null name is not like anything"},
      {u"'2' = ID", L({u"2"}), "a string on the left: pattern rule on the number's text"},
      {u"ID = '2'", L({u"2"}), "a number on the left: variant equality"},
      {u"ID <> '2'", L({u"1", u"3", u"4", u"12"}), "<> with a string on either side: pattern rule"},
      {u"ID LIKE '1%'", L({u"1", u"12"}), "LIKE with only the right side a string"},
      {u"NAME IS NULL", L({u"4"}), ""},
      {u"NAME IS NOT NULL", L({u"1", u"2", u"3", u"12"}), ""},
      {u"[FULL NAME] LIKE 'E%'", L({u"12"}), "a bracketed name keeps its blank"},
      {u"[NULL] = 3", L({u"3"}), "a field named like a keyword"},
      {u"[null] IS NULL", L({u"2", u"4"}), "names in any case"},
      {u"ID = 1 OR ID = 2 AND NAME = 'Ana'", L({u"1"}), "AND binds tighter than OR"},
      {u"(ID = 1 OR ID = 2) AND NAME = 'Boris'", L({u"2"}), ""},
      {u"ID = 1 or id = 3 or ID = 12", L({u"1", u"3", u"12"}), "keywords in any case"},
      {u"NOT ID > 2", L({u"1", u"2"}), ""},
      {u"NOT PRICE > 1", L({u"4", u"12"}), "an ordering against Null is False, so NOT makes it True"},
      {u"NOT (ID = 1 OR ID = 2)", L({u"3", u"4", u"12"}), ""},
      {u"NOT NOT ID = 1", L({u"1"}), ""},
      {u"TRUE", L({u"1", u"2", u"3", u"4", u"12"}), ""},
      {u"FALSE OR ID = 4", L({u"4"}), ""},
      {u"   ", L({u"1", u"2", u"3", u"4", u"12"}), "a blank text filters nothing"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Ids(c.text), c.ids) << platform::StringToUtf8(c.text) << ": " << c.why;
  // The last case was a blank text, so the count is that of all records.
  EXPECT_EQ(s.RecordCount(), 5);
}

TEST(LocalFilter, CaseInsensitiveAndNoPartialCompareOptions) {
  People s;
  s.Open();
  s.Fill();
  EXPECT_EQ(s.Ids(u"NAME = 'ana'"), L({}));
  s.SetFilterCaseInsensitive(true);
  // Changing an option takes effect on the existing text; the text need not be set again.
  s.FilterUpdated();
  EXPECT_EQ(Column(s, 1), L({u"1"}));
  // Ignoring case, 'AN%' fits both "Ana" and "anka".
  EXPECT_EQ(s.Ids(u"NAME LIKE 'AN%'"), L({u"1", u"3"}));
  s.SetFilterCaseInsensitive(false);
  // NAME = 'A*' matches as a pattern only while partial comparison is allowed.
  EXPECT_EQ(s.Ids(u"NAME = 'A*'"), L({u"1"}));
  s.SetFilterNoPartialCompare(true);
  s.FilterUpdated();
  // With partial comparison off, the asterisk is an ordinary character, and no name is literally
  // "A*".
  EXPECT_EQ(Column(s, 1), L({}));
  EXPECT_EQ(s.Ids(u"NAME = 'Ana'"), L({u"1"}));
  // Record 4 with its null name counts as different from 'Ana'.
  EXPECT_EQ(s.Ids(u"NAME <> 'Ana'"), L({u"2", u"3", u"4", u"12"}));
}

TEST(LocalFilter, EmptyStringIsNullUnderThePatternRule) {
  TestStore s({{u"ID", dcInt32}, {u"NAME", dcString, 10}});
  // Set before opening. Records 1 and 3 then hold an empty string and a Null that the second half
  // of the test can tell apart.
  s.SetEnableEmptyStrings(true);
  s.Open();
  AppendValues(s, {1, String(u"")});
  AppendValues(s, {2, String(u"x")});
  AppendValues(s, {3, Variant::Null()});
  s.SetFilterText(u"NAME IS NULL");
  s.FilterUpdated();
  // Under the pattern rule IS NULL accepts the empty string as well; with partial comparison off,
  // below, only the real Null remains.
  EXPECT_EQ(Column(s, 1), L({u"1", u"3"}));
  s.SetFilterNoPartialCompare(true);
  s.FilterUpdated();
  EXPECT_EQ(Column(s, 1), L({u"3"}));
}

TEST(LocalFilter, ParseErrors) {
  // Opened but not filled: parsing needs the fields, not the records.
  People s;
  s.Open();
  struct Case {
    const char16_t* text;
    const char16_t* message;
  };
  // Faulty syntax gives one general message, an unknown field a message with its name. The last
  // case has two blanks between the words, which the bracketed name keeps, so it does not match
  // FULL NAME.
  const Case cases[] = {
      {u"ID =", u"Illegal filter expression"},
      {u"ID = 1 ID", u"Illegal filter expression"},        // trailing text
      {u"(ID = 1", u"Illegal filter expression"},          // unbalanced
      {u"ID = 1)", u"Illegal filter expression"},
      {u"ID IS 1", u"Illegal filter expression"},          // IS takes only [NOT] NULL
      {u"ID IS NOT 1", u"Illegal filter expression"},
      {u"ID NOT = 1", u"Illegal filter expression"},       // NOT after an operand needs LIKE
      {u"ID == 1", u"Illegal filter expression"},
      {u"ID = - X", u"Illegal filter expression"},         // a sign needs a number
      {u"AND", u"Illegal filter expression"},
      {u"ID", u"Illegal filter expression"},
      {u"ID = 1 AND", u"Illegal filter expression"},
      {u"NULL = ID", u"Illegal filter expression"},        // a keyword does not start a comparison
      {u"A.B = 1", u"Field A.B not found"},
      {u"NOPE = 1", u"Field NOPE not found"},
      {u"[FULL  NAME] = 1", u"Field FULL  NAME not found"},
  };
  for (const Case& c : cases) {
    try {
      auto expr = TFilterExpression::Parse(c.text, s);
      // Reached only if the text was accepted; the failure is recorded and the loop goes on to the
      // next case.
      ADD_FAILURE() << platform::StringToUtf8(c.text) << " parsed";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << platform::StringToUtf8(c.text);
    }
  }
}

// Deep nesting used to overflow the stack of the parser; long chains of AND
// and OR that of the evaluator.
TEST(LocalFilter, DeepNestingIsRefusedAndLongChainsWork) {
  People s;
  s.Open();
  s.Fill();
  // Joins n copies of a part, so the nesting depth can be read off the number.
  const auto repeat = [](const char16_t* part, int n) {
    String text;
    for (int i = 0; i < n; ++i) text += part;
    return text;
  };
  const String refused = u"Illegal filter expression: nested deeper than 256 levels";
  struct Case {
    String text;
    String message;  // empty: accepted
  };
  // A depth of exactly 256 is still accepted, for parentheses and for NOT alike; the others go far
  // beyond it.
  const Case cases[] = {
      {repeat(u"(", 50000) + u"ID = 1" + repeat(u")", 50000), refused},
      {repeat(u"NOT ", 200000) + u"ID = 1", refused},
      {repeat(u"(NOT ", 30000) + u"ID = 1" + repeat(u")", 30000), refused},
      {repeat(u"(", 256) + u"ID = 1" + repeat(u")", 256), u""},
      {repeat(u"NOT ", 256) + u"ID = 1", u""},
  };
  for (const Case& c : cases) {
    try {
      (void)TFilterExpression::Parse(c.text, s);
      // An accepted text must have an empty expected message, so one that should have been refused
      // fails here, and a wrongly refused one fails in the handler.
      EXPECT_EQ(c.message, u"") << c.text.size();
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), c.message) << c.text.size();
    }
  }
  // 100,000 comparisons joined by OR, and by AND, select as one would.
  String any = u"ID = 12";
  String all = u"ID > 0";
  // Chains do not count as nesting, so 100,000 links stay clear of the limit of 256.
  for (int i = 0; i < 100000; ++i) {
    any += u" OR ID = 3";
    all += u" AND ID < 3";
  }
  s.SetFilterText(any);
  s.FilterUpdated();
  // ID 3 comes first although the text names 12 first: the order is that of the records, not of
  // the comparisons.
  EXPECT_EQ(Column(s, 1), L({u"3", u"12"}));
  s.SetFilterText(all);
  s.FilterUpdated();
  EXPECT_EQ(Column(s, 1), L({u"1", u"2"}));
}

TEST(LocalFilter, BadTextKeepsTheOldFilterAndFailsOpen) {
  People s;
  s.Open();
  s.Fill();
  s.SetFilterText(u"ID < 3");
  s.FilterUpdated();
  // Throws while the old text and its expression stay in force, which the evaluation that follows
  // confirms with records 1 and 2.
  EXPECT_THROW(s.SetFilterText(u"ID <"), platform::Exception);
  EXPECT_EQ(s.FilterText(), u"ID < 3");
  s.FilterUpdated();
  EXPECT_EQ(Column(s, 1), L({u"1", u"2"}));
  s.Close();

  // A closed store takes any text; Open parses it and fails.
  People t;
  // No exception here, although the field does not exist: without an open store the text is only
  // kept.
  t.SetFilterText(u"NOPE = 1");
  EXPECT_THROW(t.Open(), platform::Exception);
  // The failed Open must leave the store closed, so that a corrected text can be set and Open
  // tried again.
  EXPECT_FALSE(t.Active());
  EXPECT_FALSE(t.IsFilterActive());
  t.SetFilterText(u"ID = 1");
  t.Open();
  EXPECT_TRUE(t.IsFilterActive());
  t.Close();
  // The text is still there, but a filter counts as active only while the store is open.
  EXPECT_FALSE(t.IsFilterActive());
}

TEST(LocalFilter, NoDateTextRaisesTheConversionError) {
  People s;
  s.Open();
  s.Fill();
  // Parses without error, since a string compared with a date field is valid syntax; only
  // evaluating it against records needs the conversion, so FilterUpdated is the call that throws.
  s.SetFilterText(u"BORN = 'tomorrow'");
  EXPECT_THROW(s.FilterUpdated(), platform::EVariantTypeCastError);
  // A good text brings the list back.
  s.SetFilterText(u"BORN = '01.01.2000'");
  s.FilterUpdated();
  EXPECT_EQ(Column(s, 1), L({u"12"}));
  EXPECT_EQ(s.RecordCount(), 1);
}

TEST(LocalFilter, HiddenRecordsTakeNoNumbers) {
  People s;
  s.Open();
  s.Fill();
  s.SetFilterText(u"FLAG = FALSE OR FLAG IS NULL");
  s.FilterUpdated();
  // Records 2 and 12 have FLAG False and record 4 has Null, so these three are numbered 1 to 3 in
  // the order 2, 4, 12.
  EXPECT_EQ(s.RecordCount(), 3);
  s.SetRecordNo(3);
  EXPECT_EQ(dataaccess::test::CurrentValue(s, 1).AsInteger(), 12);
  EXPECT_EQ(s.RecordNo(), 3);
  // A record added that the filter hides changes no number.
  AppendValues(s, {20, String(u"Zed"), 1.0, Variant::Null(), Variant::Null(), true});
  EXPECT_EQ(s.RecordCount(), 3);
  // An edit that makes a record pass gives it a number.
  s.SetToEnd();
  // Stepping back from the end passes over the hidden record 20 and lands on 12, the last visible
  // one.
  s.GetPriorRecord(nullptr);
  EXPECT_EQ(s.RecordNo(), 3);  // ID 12, the hidden ID 20 after it
  dataaccess::test::Rec r(s, false);
  s.SetRecordNo(1);  // ID 2
  s.GetRecord(r);
  const int16_t flag = 1;  // Booleans travel as 16 bits
  // Turns FLAG of ID 2 from False to True, so the record no longer passes. After UpdateRecord the
  // list closes up: 4 becomes number 1 and 12 number 2.
  s.PutField(6, r, &flag);
  s.UpdateRecord(r);
  EXPECT_EQ(Column(s, 1), L({u"4", u"12"}));
  EXPECT_EQ(s.RecordCount(), 2);
  s.SetRecordNo(2);
  EXPECT_EQ(dataaccess::test::CurrentValue(s, 1).AsInteger(), 12);
}

TEST(LocalFilter, CalculatedFieldsAreComputedForTheFilter) {
  TestStore s({{u"ID", dcInt32}, {u"TWICE", dcInt32, 0, false, 0, fdkCalculated}});
  // Computes TWICE from ID in the record buffer it is given. It captures the store by reference,
  // so the store must outlive the callback.
  s.SetOnGetCachedBuffer([&s](void* buf, void*) {
    bool blank;
    int32_t id;
    s.GetField(1, buf, &id, blank);
    const int32_t twice = id * 2;
    s.PutField(2, buf, &twice);
  });
  // Set while the store is closed, so Open parses it. The records added later are filtered as they
  // come, with no FilterUpdated: TWICE is 2, 4, 6 and 8, and only 6 and 8 exceed 5.
  s.SetFilterText(u"TWICE > 5");
  s.Open();
  for (int id = 1; id <= 4; ++id) AppendValues(s, {id});
  EXPECT_EQ(Column(s, 1), L({u"3", u"4"}));
  EXPECT_EQ(s.RecordCount(), 2);
}

namespace {

// Date-times before 30 Dec 1899 with a time of day, and 64-bit integers
// beyond a double's 53 bits.
class Moments : public TestStore {
 public:
  Moments() : TestStore({{u"ID", dcInt32}, {u"STAMP", dcDateTime}, {u"I64", dcInt64}}) {}

  // Records 1 and 2 share a day but stand in reverse order of time, so sorting by STAMP must swap
  // them. Their integers differ by one at 2^53, where a double cannot hold 9007199254740993 and
  // rounds it to its neighbour; compared as doubles, the two would be equal.
  void Fill() {
    auto at = [](int y, int m, int d, int h) {
      return Variant::FromDate(platform::ComposeDateTime(platform::EncodeDate(y, m, d), platform::EncodeTime(h, 0, 0, 0)));
    };
    const auto i64 = [](long long v) { return Variant(v); };
    AppendValues(*this, {1, at(1850, 6, 1, 23), i64(-9007199254740993LL)});
    AppendValues(*this, {2, at(1850, 6, 1, 1), i64(-9007199254740992LL)});
    AppendValues(*this, {3, at(1899, 12, 29, 0), i64(INT64_MIN)});
    AppendValues(*this, {4, at(1899, 12, 29, 6), i64(0)});
    AppendValues(*this, {5, at(1899, 12, 29, 18), i64(INT64_MAX)});
    AppendValues(*this, {6, at(1900, 1, 1, 12), i64(9007199254740993LL)});
  }

  std::vector<String> Ids(const String& text) {
    SetFilterText(text);
    FilterUpdated();
    return Column(*this, 1);
  }
};

}  // namespace

TEST(LocalFilter, DateTimesBefore1899SortAndFilterByTheirMoment) {
  SettingsScope settings;
  Moments s;
  s.Open();
  s.Fill();
  // Sorting by STAMP puts record 2 at 1:00 before record 1 at 23:00 of the same day, and keeps 3,
  // 4 and 5 in the order 0:00, 6:00, 18:00.
  s.SetIndexFieldNames(u"STAMP");
  EXPECT_EQ(Column(s, 1), L({u"2", u"1", u"3", u"4", u"5", u"6"}));
  s.SetIndexFieldNames(u"STAMP DESC");
  EXPECT_EQ(Column(s, 1), L({u"6", u"5", u"4", u"3", u"1", u"2"}));
  // Back to ID order, so the expected lists below can be written in ascending IDs.
  s.SetIndexFieldNames(u"ID");
  // A text without a time means midnight, so the range from noon on 1 June to '02.06.1850' holds
  // record 1 at 23:00 but not record 2 at 1:00.
  const struct {
    const char16_t* text;
    std::vector<String> ids;
  } cases[] = {
      {u"STAMP > '29.12.1899 12:00:00'", L({u"5", u"6"})},
      {u"STAMP < '29.12.1899 12:00:00'", L({u"1", u"2", u"3", u"4"})},
      {u"STAMP >= '29.12.1899 06:00:00' AND STAMP <= '29.12.1899 18:00:00'", L({u"4", u"5"})},
      {u"STAMP > '01.06.1850 12:00:00' AND STAMP < '02.06.1850'", L({u"1"})},
      {u"STAMP = '01.06.1850 01:00:00'", L({u"2"})},
  };
  for (const auto& c : cases) EXPECT_EQ(s.Ids(c.text), c.ids) << platform::StringToUtf8(c.text);
}

TEST(LocalFilter, SignedIntegerLiteralsStayIntegers) {
  // Only the last case needs it, for the comma in "-1,5".
  SettingsScope settings;
  Moments s;
  s.Open();
  s.Fill();
  // The sign has to be taken together with the digits: 9223372036854775808 alone does not fit a
  // signed 64-bit integer, but with the minus it is INT64_MIN, record 3. At the top,
  // 9223372036854775806 and INT64_MAX would round to the same double, so record 5 is found only by
  // an integer comparison.
  const struct {
    const char16_t* text;
    std::vector<String> ids;
  } cases[] = {
      {u"I64 = -9007199254740993", L({u"1"})},
      {u"I64 = -9007199254740992", L({u"2"})},
      {u"I64 = +9007199254740993", L({u"6"})},
      {u"I64 < -9223372036854775807", L({u"3"})},
      {u"I64 = -9223372036854775808", L({u"3"})},
      {u"I64 > -9007199254740993 AND I64 < 0", L({u"2"})},
      {u"I64 > 9223372036854775806", L({u"5"})},
      {u"I64 < -1,5", L({u"1", u"2", u"3"})},  // a fraction stays a double
  };
  for (const auto& c : cases) EXPECT_EQ(s.Ids(c.text), c.ids) << platform::StringToUtf8(c.text);
}
