/*
 * Checks how an EPgError is classified by its SQLSTATE and severity, and that a clone carries
 * every field. The severity itself is read either from a single word or from the front of an
 * old-style message text.
 */
#include "dataaccess/postgresql/pg_error.h"

#include <gtest/gtest.h>

namespace {

using pg::EPgError;

TEST(PgError, SqlStateDecidesKeyViolationAndIntegerCode) {
  struct Case {
    std::u16string state;
    int32_t integer;
    bool key_violation;
  } cases[] = {{u"23505", 23505, true}, {u"42P01", 0, false}, {u"", 0, false}};
  for (const auto& c : cases) {
    EPgError e(pg::sError, c.state, u"m", u"", u"", u"", u"", u"", 0, 0);
    EXPECT_EQ(e.ErrorCode(), c.state);
    // The cast is needed because ErrorCode of EPgError returns the state text and hides the
    // integer one of the base class. A state with a letter in it, such as 42P01, gives 0.
    EXPECT_EQ(static_cast<const dataaccess::EDAError&>(e).ErrorCode(), c.integer);
    EXPECT_EQ(e.IsKeyViolation(), c.key_violation);
    EXPECT_FALSE(e.IsFatalError());
  }
}

TEST(PgError, FatalAndPanicAreFatal) {
  for (auto s : {pg::sFatal, pg::sPanic}) EXPECT_TRUE(EPgError(s, u"x").IsFatalError());
  for (auto s : {pg::sError, pg::sWarning, pg::sNotice, pg::sLog}) EXPECT_FALSE(EPgError(s, u"x").IsFatalError());
}

TEST(PgError, CloneKeepsEveryField) {
  // Each field gets a different value, so two fields swapped in the copy would show.
  EPgError e(pg::sFatal, u"28P01", u"auth", u"detail", u"hint", u"ctx", u"auth.c", u"auth_failed", 7, 42);
  std::unique_ptr<platform::Exception> copy = e.Clone();
  auto* pe = dynamic_cast<EPgError*>(copy.get());
  ASSERT_NE(pe, nullptr);
  EXPECT_STREQ(pe->ClassName(), "EPgError");
  EXPECT_EQ(pe->Message(), u"auth");
  EXPECT_EQ(pe->DetailMsg(), u"detail");
  EXPECT_EQ(pe->Hint(), u"hint");
  EXPECT_EQ(pe->CallStack(), u"ctx");
  EXPECT_EQ(pe->FileName(), u"auth.c");
  EXPECT_EQ(pe->ProcedureName(), u"auth_failed");
  EXPECT_EQ(pe->Position(), 7);
  EXPECT_EQ(pe->LineNumber(), 42);
  // A clone rethrown as its base class would slip past handlers for EPgError.
  EXPECT_THROW(pe->Rethrow(), EPgError);
}

TEST(PgError, SeverityWords) {
  // Only the exact upper-case words count. Anything else, such as "fatal" or a translated word,
  // falls back to sError.
  struct Case {
    std::u16string word;
    pg::TPgSeverity severity;
  } cases[] = {{u"ERROR", pg::sError}, {u"FATAL", pg::sFatal},  {u"PANIC", pg::sPanic}, {u"WARNING", pg::sWarning},
               {u"NOTICE", pg::sNotice}, {u"DEBUG", pg::sDebug}, {u"INFO", pg::sInfo},   {u"LOG", pg::sLog},
               {u"fatal", pg::sError}, {u"FEHLER", pg::sError}};
  for (const auto& c : cases) EXPECT_EQ(pg::StrToSeverity(c.word), c.severity);
}

TEST(PgError, OldStyleTextSplitsAtTheFirstColon) {
  struct Case {
    std::u16string text, message;
    pg::TPgSeverity severity;
  } cases[] = {
      {u"FATAL:  unsupported frontend protocol\n", u"unsupported frontend protocol", pg::sFatal},
      {u"NOTICE: a: b", u"a: b", pg::sNotice},
      {u"  no severity here \n", u"no severity here", pg::sError},
  };
  for (const auto& c : cases) {
    std::u16string text = c.text;
    // Starts with a severity that no case expects, so the text without one proves that sError is
    // really assigned.
    pg::TPgSeverity s = pg::sLog;
    // Changes the text in place: the severity and the surrounding white space go, while a later
    // colon stays, as in "a: b".
    pg::SplitSeverity(text, s);
    EXPECT_EQ(text, c.message);
    EXPECT_EQ(s, c.severity);
  }
}

}  // namespace
