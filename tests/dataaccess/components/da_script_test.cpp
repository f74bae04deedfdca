// How the script executor splits a text into statements with the
// PostgreSQL lexer: the recorded statements, their types and positions.
#include "dataaccess/components/da_script.h"

#include <gtest/gtest.h>

#include <vector>

#include "dataaccess/components/uni_script.h"
#include "platform/core/sysstr.h"
#include "platform/core/ustring.h"

namespace {

using platform::String;

// One row of the split table. The statements and types lists run in parallel, so both need one
// entry for each expected statement.
struct SplitCase {
  const char16_t* text;
  std::vector<String> statements;
  std::vector<int> types;
};

TEST(ScriptSplitTest, StatementsOfATable) {
  // A semicolon inside quotes or a $body$ block does not split, and blank text after the last
  // semicolon adds no statement. A slash alone on its line ends a statement, while "/2" at the
  // start of a line is still a division. A comment before a statement stays part of it with type
  // 0; one left over at the end becomes its own statement of type 2.
  const SplitCase cases[] = {
      {u"SELECT 1; SELECT 2;\r\n\r\n   \r\n", {u"SELECT 1", u"SELECT 2"}, {0, 0}},
      {u"\r\n\r\nselect 'a;b' ;\r\nselect \"x;y\" from t", {u"select 'a;b' ", u"select \"x;y\" from t"}, {0, 0}},
      {u"create function f() returns int as $body$\r\nbegin\r\n  return 1; -- one;\r\nend $body$ language plpgsql;\r\n"
       u"select f()",
       {u"create function f() returns int as $body$\r\nbegin\r\n  return 1; -- one;\r\nend $body$ language plpgsql",
        u"select f()"},
       {0, 0}},
      {u"select 1\r\n/\r\nselect 4 / 2\r\n/", {u"select 1\r\n", u"select 4 / 2\r\n"}, {0, 0}},
      {u"select 8\r\n/2;", {u"select 8\r\n/2"}, {0}},
      {u"select 1;\r\n-- the end", {u"select 1", u"-- the end"}, {0, 2}},
      {u"/* lead */ select 1;", {u"/* lead */ select 1"}, {0}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.text));
    uni::TUniConnection conn(nullptr);
    conn.SetProviderName(u"PostgreSQL");
    uni::TUniScript script(nullptr);
    script.SetConnection(&conn);
    script.SQL()->SetText(c.text);
    uni::TDAStatements* list = script.Statements();
    // Stops the test on a wrong count, because the loop uses the same index into the expected
    // lists.
    ASSERT_EQ(list->Count(), static_cast<int>(c.statements.size()));
    for (int i = 0; i < list->Count(); ++i) {
      // The recorded positions cut the same text out of the lines.
      const String text = platform::TrimRight(list->Items(i)->SQL());
      // Both sides are trimmed on the right, so only leading and inner whitespace must match
      // exactly.
      EXPECT_EQ(platform::StringToUtf8(text), platform::StringToUtf8(platform::TrimRight(c.statements[i])))
          << "statement " << i;
      EXPECT_EQ(list->Items(i)->StatementType(), c.types[i]) << "statement " << i;
    }
  }
}

TEST(ScriptSplitTest, PositionsAndParameters) {
  uni::TUniConnection conn(nullptr);
  conn.SetProviderName(u"PostgreSQL");
  uni::TUniScript script(nullptr);
  script.SetConnection(&conn);
  script.SQL()->SetText(u"insert into t values (:a, :b);\r\n  update t\r\n  set a = :a;");
  uni::TDAStatements* list = script.Statements();
  ASSERT_EQ(list->Count(), 2);
  // Owned by the list, so it is read only before the text changes below.
  uni::TDAStatement* second = list->Items(1);
  // Lines and offsets count from 0: two spaces put "update" at offset 2.
  EXPECT_EQ(second->StartLine(), 1);
  EXPECT_EQ(second->StartOffset(), 2);
  EXPECT_EQ(second->EndLine(), 2);
  // The end is inclusive: in "  set a = :a;" the last "a" is at 11 and the semicolon at 12 is left
  // out.
  EXPECT_EQ(second->EndOffset(), 11);
  EXPECT_EQ(second->SQL(), u"update t\r\n  set a = :a");
  ASSERT_EQ(list->Items(0)->Params()->Count(), 2);
  EXPECT_EQ(list->Items(0)->Params()->Items(1)->Name(), u"b");
  // A text change drops the list.
  script.SQL()->SetText(u"select 1");
  EXPECT_EQ(script.Statements()->Count(), 1);
}

TEST(ScriptSplitTest, BaseProcessorHasNoLexer) {
  uni::TDAScript script(nullptr);
  script.SQL()->SetText(u"select 1");
  try {
    (void)script.Statements();
    FAIL() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_NE(e.Message().find(u"Should be overriden"), String::npos);
  }
  // Running needs a connection first.
  try {
    // The same script now reports the missing connection instead of the lexer error, so that check
    // comes first.
    script.Execute();
    FAIL() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Connection is not defined");
  }
}

}  // namespace
