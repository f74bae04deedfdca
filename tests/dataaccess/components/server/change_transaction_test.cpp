// A change undone unless kept leaves alone what the user's handler did to
// the transaction around it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dataaccess/components/uni.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

using platform::String;
using uni::TUniConnection;
using uni::ZOdeDidov;

// Posts one row edit through a dataset on a live PostgreSQL server, first with a handler that ends
// the transaction around the change, then through an update object on another connection. The
// fixture gives each test a table t holding rows 1a and 2b, and a second connection to the same
// schema. Server() reads the table over that second connection, so it sees committed data only,
// and both tests expect 1X|2b from it. ErrorOf turns a platform exception into its text, so a
// failed Post shows its message.
std::string Utf8(const String& s) { return platform::StringToUtf8(s); }

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::Exception& e) {
    return Utf8(e.Message());
  }
  return {};
}

class ChangeTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = kvdtest::FindPgServer();
    // GTEST_SKIP returns from SetUp, so nothing below runs without a server, and gtest skips the
    // test body as well.
    if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
    unitest::ConnectWithOwnSchema(c_, *server);
    unitest::ConnectToOwnSchema(other_, *server);
    c_.ExecSQL(u"create table t (id int primary key, v text)");
    c_.ExecSQL(u"insert into t values (1, 'a'), (2, 'b')");
    q_.SetName(u"q1");
    q_.SetConnection(&c_);
    q_.SQL()->SetText(u"select id, v from t order by id");
  }

  // Joins the rows in id order with the id and value run together: (1, X) and (2, b) give 1X|2b.
  std::string Server() {
    ZOdeDidov r(nullptr);
    r.SetConnection(&other_);
    r.SQL()->SetText(u"select id || v from t order by id");
    r.Open();
    std::string out;
    for (r.First(); !r.Eof(); r.Next()) {
      if (!out.empty()) out += "|";
      out += Utf8(r.Fields()->Fields(0)->AsString());
    }
    return out;
  }

  // Members are destroyed in reverse order, so q_ goes before the connections it may still refer
  // to.
  TUniConnection c_{nullptr};
  TUniConnection other_{nullptr};
  ZOdeDidov q_{nullptr};
};

// AfterUpdateExecute ends the transaction the change runs in, and may begin
// another and write in it: the post succeeds, the change stays committed,
// and the handler's new transaction is left to the user.
TEST_F(ChangeTransactionTest, HandlerEndingTheTransaction) {
  struct Case {
    const char* name;
    bool user_transaction;
    bool begin_another;
  };
  const Case cases[] = {
      {"autocommit, commit", false, false},
      {"autocommit, commit and begin another", false, true},
      {"user transaction, commit", true, false},
      {"user transaction, commit and begin another", true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The previous case left X committed in row 1, so both rows go back to a and b first.
    c_.ExecSQL(u"update t set v = case id when 1 then 'a' else 'b' end");
    q_.Open();
    q_.AfterUpdateExecute = [&](platform::TDataSet*, uni::TStatementTypes, uni::TDAParams*) {
      c_.Commit();
      if (!k.begin_another) return;
      c_.StartTransaction();
      // This write stays uncommitted. If Post committed the handler's transaction, Server() would
      // show 2h instead of 2b.
      c_.ExecSQL(u"update t set v = 'h' where id = 2");
    };
    if (k.user_transaction) c_.StartTransaction();
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"X");
    EXPECT_EQ("", ErrorOf([&] { q_.Post(); }));
    q_.AfterUpdateExecute = nullptr;
    EXPECT_EQ(platform::dsBrowse, q_.State());
    EXPECT_EQ(k.begin_another, c_.InTransaction());
    // Must come before the dataset is closed and the next case starts, which needs a connection
    // with no transaction open.
    if (c_.InTransaction()) c_.Rollback();
    EXPECT_EQ("1X|2b", Server());
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    q_.Close();
  }
}

// An update object's component on a connection that connects only while in
// use (DisconnectedMode) writes the change, guarded as any other, and the
// connection is given back afterwards.
TEST_F(ChangeTransactionTest, UpdateObjectOnADisconnectedConnection) {
  auto server = kvdtest::FindPgServer();
  // The name carries its schema because second is set up by ConfigureUni, not by the own-schema
  // helper that other_ uses.
  const String table = unitest::OwnSchemaName() + u".t";
  const String update = u"update " + table + u" set v = :v where id = :old_id";
  for (const bool query_object : {false, true}) {
    SCOPED_TRACE(query_object ? "query" : "command");
    c_.ExecSQL(u"update t set v = 'a' where id = 1");
    TUniConnection second(nullptr);
    unitest::ConfigureUni(second, *server);
    second.Options()->SetDisconnectedMode(true);
    uni::TUniSQL command(nullptr);
    ZOdeDidov query(nullptr);
    uni::TUniUpdateSQL object(nullptr);
    if (query_object) {
      query.SetConnection(&second);
      query.SQL()->SetText(update);
      object.SetModifyObject(&query);
    } else {
      command.SetConnection(&second);
      command.SQL()->SetText(update);
      object.SetModifyObject(&command);
    }
    q_.SetUpdateObject(&object);
    q_.Open();
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"X");
    EXPECT_EQ("", ErrorOf([&] { q_.Post(); }));
    EXPECT_EQ("1X|2b", Server());
    EXPECT_FALSE(second.Connected());
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    q_.Close();
    // q_ outlives the loop's objects, so it must drop the update object before that object is
    // destroyed at the end of the pass.
    q_.SetUpdateObject(nullptr);
  }
}

}  // namespace

