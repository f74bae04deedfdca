// Text outside the ANSI code page through the components on a connection
// without UseUnicode: a dataset's fields, a query's parameters and a
// script's statements refuse it with an error naming the character, and
// nothing of it is written.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dataaccess/components/uni.h"
#include "dataaccess/components/uni_script.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

using platform::String;
using uni::TUniConnection;
using uni::ZOdeDidov;

// Tries to send characters that code page 1251 lacks through two field edits, two parameter
// assignments and a script, and compares each error with the exact text built by Refusal. Rows()
// takes a snapshot of the table before the attempts and again after them, which shows whether
// anything was written. The cases share one dataset, one insert query and one script, so the loop
// cancels an edit left open before it goes on.
class CodePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = kvdtest::FindPgServer();
    if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
    unitest::ConnectWithOwnSchema(c_, *server);
    c_.ExecSQL(u"create table cp_t (id int primary key, name varchar(20), note text)");
    // These Cyrillic letters are all in code page 1251, so this row is accepted and shows that
    // text beyond ASCII still passes.
    c_.ExecSQL(u"insert into cp_t values (1, 'Ѓорѓи', 'стар')");
  }

  // The rows as "id|name|note" lines.
  String Rows() {
    ZOdeDidov q(nullptr);
    q.SetConnection(&c_);
    q.SQL()->SetText(u"select id, name, note from cp_t order by id");
    q.Open();
    String rows;
    // Open leaves the dataset on its first row, so the loop needs no First.
    for (; !q.Eof(); q.Next())
      rows += q.FieldByName(u"id")->AsString() + u"|" + q.FieldByName(u"name")->AsString() + u"|" +
              q.FieldByName(u"note")->AsString() + u"\n";
    return rows;
  }

  TUniConnection c_{nullptr};
};

// Builds the expected message. Positions count characters from 1, so in "GROẞ" the refused one is
// at 4.
std::string Refusal(const std::string& subject, const char* ch, const char* code, int position) {
  return subject + " holds the character \"" + ch + "\" (" + code + ") at position " + std::to_string(position) +
         ", which code page 1251 cannot carry";
}

TEST_F(CodePageTest, DatasetQueryAndScriptRefuseTheCharacterAndWriteNothing) {
  const String before = Rows();
  ZOdeDidov q(nullptr);
  q.SetConnection(&c_);
  q.SQL()->SetText(u"select id, name, note from cp_t order by id");
  q.SetKeyFields(u"id");
  q.Open();
  ZOdeDidov insert(nullptr);
  insert.SetConnection(&c_);
  insert.SQL()->SetText(u"insert into cp_t values (:id, :name, :note)");
  uni::TUniScript script(nullptr);
  script.SetConnection(&c_);
  script.OnError = [](platform::TObject*, const platform::Exception&, const String&, uni::TErrorAction& action) {
    // The case expects an exception from Execute, so the handler asks for failure instead of going
    // on to the next statement.
    action = uni::eaFail;
  };
  const struct {
    const char* what;
    std::function<void()> action;
    std::string message;
  } cases[] = {
      {"edited varchar field",
       [&] {
         // There is no Post here, so the refusal has to come from the assignment itself.
         q.Edit();
         q.FieldByName(u"name")->SetAsString(u"ѓ\U0001F600");
       },
       Refusal("Field \"name\"", "\U0001F600", "U+1F600", 2)},
      {"appended text field",
       [&] {
         q.Append();
         q.FieldByName(u"id")->SetAsInteger(2);
         q.FieldByName(u"note")->SetAsString(u"\u4E2D");
         q.Post();
       },
       Refusal("Field \"note\"", "\u4E2D", "U+4E2D", 1)},
      {"query parameter",
       [&] {
         insert.ParamByName(u"id")->SetAsInteger(3);
         insert.ParamByName(u"name")->SetAsString(u"a");
         insert.ParamByName(u"note")->SetAsString(u"GROẞ");
         insert.Execute();
       },
       Refusal("Parameter \"note\"", "\u1E9E", "U+1E9E", 4)},
      {"memo parameter", [&] { insert.ParamByName(u"note")->SetAsMemo(u"x\U0001F600"); },
       Refusal("Parameter \"note\"", "\U0001F600", "U+1F600", 2)},
      {"script statement",
       [&] {
         // The position counts from the start of the refused statement, not of the script: in the
         // second insert, the 24 characters up to the parenthesis are followed by (5, 'a, which
         // puts the character at 31.
         script.SQL()->SetText(u"insert into cp_t values (4, 'ok', 'ok');\r\n"
                               u"insert into cp_t values (5, 'a\U0001F600', 'b');\r\n");
         script.Execute();
       },
       Refusal("The statement", "\U0001F600", "U+1F600", 31)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Stays in place when an action raises nothing, so a missing refusal fails the comparison
    // below.
    std::string error = "no error";
    try {
      c.action();
    } catch (const platform::Exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.message);
    // A refused edit or append leaves the dataset in that state, and the next case needs it back
    // in browse.
    if (q.State() != platform::dsBrowse) q.Cancel();
  }
  // Only the script's statement before the refused one ran.
  EXPECT_EQ(Rows(), before + u"4|ok|ok\n");
}

}  // namespace
