// A script whose statements fail with the session alive: each error goes to
// the handler, which lets the run go on, in a transaction of the user's or
// without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/components/uni_script.h"
#include "tests/dataaccess/components/server/failing_sessions.h"

namespace {

class ScriptErrorsTest : public unitest::FailingSessionsTest {
 protected:
  void SetUp() override {
    FailingSessionsTest::SetUp();
    if (IsSkipped()) return;
    CreateTable();
  }
};

TEST_F(ScriptErrorsTest, AStatementErrorGoesToTheHandlerAndTheRunGoesOn) {
  struct Case {
    const char* name;
    const char16_t* statement;
    const char* error;
  };
  const Case cases[] = {
      {"syntax", u"insert inot t values (9, 'z')", "syntax error"},
      {"key violation", u"insert into t values (1, 'z')", "duplicate key"},
      {"statement timeout", u"select pg_sleep(30)", "statement timeout"},
      {"raised", u"do $$ begin raise exception 'mine'; end $$", "mine"},
      {"a letter the code page lacks", u"insert into t values (9, '\u4e2d')", "code page"},
  };
  for (const bool in_transaction : {false, true}) {
    SCOPED_TRACE(in_transaction ? "in a transaction" : "no transaction");
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      Reconnect();
      other_.ExecSQL(u"delete from t where k <> 1");
      if (in_transaction) c_.StartTransaction();
      uni::TUniScript script(nullptr);
      script.SetConnection(&c_);
      // In a transaction the statements after the failed one are refused
      // by the server too: a savepoint lets them go on.
      const platform::String before = in_transaction ? u"savepoint s;\n" : u"";
      const platform::String after = in_transaction ? u"rollback to savepoint s;\n" : u"";
      script.SQL()->SetText(u"set statement_timeout = 100;\n" + before + k.statement + u";\n" + after +
                            u"insert into " + Table() + u" values (2, 'b');\nreset statement_timeout;");
      std::vector<std::string> errors;
      script.OnError = [&](platform::TObject*, const platform::Exception& e, const platform::String&,
                           uni::TErrorAction& action) {
        errors.push_back(unitest::Utf8(e.Message()));
        action = uni::eaContinue;
      };
      EXPECT_EQ(unitest::ErrorOf([&] { script.Execute(); }), "");
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_TRUE(Contains(errors[0], k.error)) << errors[0];
      EXPECT_TRUE(c_.Connected());
      EXPECT_EQ(c_.InTransaction(), in_transaction);
      if (in_transaction) c_.Commit();
      EXPECT_EQ(Rows(), "1a|2b");
    }
  }
}

}  // namespace

namespace {

// A handler that stops the run at a lost session, inside the user's
// transaction: the run ends quietly as asked, nothing after the loss is
// sent, and the transaction's end afterwards is refused.
TEST_F(ScriptErrorsTest, AbortedAtALostSessionTheTransactionsEndTellsTheLoss) {
  Reconnect();
  c_.StartTransaction();
  c_.ExecSQL(u"insert into " + Table() + u" values (2, 'b')");
  uni::TUniScript script(nullptr);
  script.SetConnection(&c_);
  script.SQL()->SetText(u"insert into " + Table() + u" values (3, 'c');\ninsert into " + Table() + u" values (4, 'd');");
  int errors = 0;
  script.OnError = [&](platform::TObject*, const platform::Exception&, const platform::String&,
                       uni::TErrorAction& action) {
    ++errors;
    action = uni::eaAbort;
  };
  Kill(c_, true);
  EXPECT_EQ(unitest::ErrorOf([&] { script.Execute(); }), "");
  EXPECT_EQ(errors, 1);
  EXPECT_FALSE(c_.InTransaction());
  const std::string commit = unitest::ErrorOf([&] { c_.Commit(); });
  EXPECT_TRUE(Contains(commit, "inactive transaction")) << commit;
  EXPECT_EQ(Rows(), "1a");
}

}  // namespace
