// Cached changes applied in a transaction whose text then went back to a
// savepoint the dataset does not know: each is pending again, in doubt,
// and settled with the server's row before it goes out once more.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dataaccess/components/uni.h"
#include "platform/db/field.h"
#include "tests/dataaccess/components/server/failing_sessions.h"

namespace {

constexpr const char* kChanged = "Record was changed by another user";

class DoubtedChangesTest : public unitest::TextSessionsTest {
 protected:
  // Applies `change` in a transaction that a text takes back to a
  // savepoint set before the apply (the change is undone) or after it (it
  // holds), then commits the transaction.
  void ApplyInDoubt(bool savepoint_after_apply, const std::function<void()>& change) {
    c_.StartTransaction();
    if (!savepoint_after_apply) RunText(u"savepoint u");
    change();
    EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "");
    if (savepoint_after_apply) RunText(u"savepoint u");
    EXPECT_EQ(ErrorOf([&] { RunText(u"rollback to savepoint u"); }), "");
    EXPECT_EQ(ErrorOf([&] { c_.Commit(); }), "");
  }
};

// Key columns named in quotes, with capitals: the row of a doubted change
// is read by the names its statements use.
TEST_F(DoubtedChangesTest, ADoubtedChangeUnderQuotedMixedCaseNamesIsSettled) {
  c_.ExecSQL(u"create table tq (\"Key1\" int primary key, \"Val\" text)");
  enum Kind { kInsert, kDelete, kKey };
  struct Case {
    Kind kind;
    bool savepoint_after_apply;
    const char* rows;  // tq afterwards
  };
  const Case cases[] = {
      {kInsert, false, "1a|2n"}, {kInsert, true, "1a|2n"}, {kDelete, false, ""},
      {kDelete, true, ""},       {kKey, false, "3a"},      {kKey, true, "3a"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << t.kind << ", savepoint after the apply "
                                      << t.savepoint_after_apply);
    other_.ExecSQL(u"delete from tq");
    other_.ExecSQL(u"insert into tq values (1, 'a')");
    q_.Close();
    q_.SQL()->SetText(u"select \"Key1\", \"Val\" from " + unitest::OwnSchemaName() + u".tq order by 1");
    q_.SetKeyFields(u"Key1");
    q_.SetCachedUpdates(true);
    q_.Open();
    ApplyInDoubt(t.savepoint_after_apply, [&] {
      switch (t.kind) {
        case kInsert:
          q_.Append();
          q_.FieldByName(u"Key1")->SetAsInteger(2);
          q_.FieldByName(u"Val")->SetAsString(u"n");
          q_.Post();
          break;
        case kDelete: q_.Delete(); break;
        case kKey:
          q_.Edit();
          q_.FieldByName(u"Key1")->SetAsInteger(3);
          q_.Post();
          break;
      }
    });
    EXPECT_EQ(ErrorOf([&] { q_.CommitUpdates(); }), "");
    EXPECT_FALSE(q_.UpdatesPending());
    EXPECT_EQ(Server(u"select \"Key1\" || \"Val\" from tq order by 1"), t.rows);
    q_.Close();
  }
}

// A doubted change the user cancelled, reverted or closed leaves no doubt
// behind: the row's next change is compared as any other, and another
// user's change met on the way is refused (though it wrote the same value).
TEST_F(DoubtedChangesTest, ADroppedDoubtedChangeLeavesNoDoubtBehind) {
  enum Drop { kCancel, kRevert, kReopen };
  for (const Drop drop : {kCancel, kRevert, kReopen}) {
    SCOPED_TRACE(::testing::Message() << "dropped by " << drop);
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, true, uni::lmOptimistic);
    ApplyInDoubt(false, [&] {
      q_.Edit();
      q_.FieldByName(u"v")->SetAsString(u"b");
      q_.Post();
    });
    switch (drop) {
      case kCancel: q_.CancelUpdates(); break;
      case kRevert: q_.RevertRecord(); break;
      case kReopen: Open(q_, true, uni::lmOptimistic); break;
    }
    EXPECT_FALSE(q_.UpdatesPending());
    EXPECT_EQ(Utf8(q_.FieldByName(u"v")->AsString()), "a");
    other_.ExecSQL(u"update t set v = 'x'");
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"x");
    q_.Post();
    const std::string error = SendAgain(q_);
    EXPECT_TRUE(Contains(error, kChanged)) << error;
    EXPECT_TRUE(q_.UpdatesPending());
    q_.Close();
  }
}

// A delete the server may hold already, whose key another user has since
// given a row of their own: that row stays, the delete is refused and left
// pending. The row as the delete read it is still deleted (also when the
// record was edited before it).
TEST_F(DoubtedChangesTest, ADoubtedDeleteLeavesARowAnotherUserInsertedAtItsKey) {
  struct Case {
    uni::TLockMode mode;
    bool savepoint_after_apply;
    bool edited;               // the record, before its delete
    const char16_t* inserted;  // by another user, after the transaction
    const char* rows;          // t afterwards
    bool refused;
  };
  const Case cases[] = {
      {uni::lmNone, true, false, u"insert into t values (1, 'z')", "1z", true},
      {uni::lmOptimistic, true, false, u"insert into t values (1, 'z')", "1z", true},
      {uni::lmNone, true, false, u"insert into t values (1, 'a')", "", false},
      {uni::lmNone, false, true, nullptr, "", false},
      {uni::lmOptimistic, false, true, nullptr, "", false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(t.mode) << ", savepoint after the apply "
                                      << t.savepoint_after_apply << ", edited " << t.edited << ", "
                                      << (t.inserted != nullptr ? Utf8(t.inserted) : "no insert"));
    other_.ExecSQL(u"delete from t");
    other_.ExecSQL(u"insert into t values (1, 'a')");
    Open(q_, true, t.mode);
    ApplyInDoubt(t.savepoint_after_apply, [&] {
      if (t.edited) {
        q_.Edit();
        q_.FieldByName(u"v")->SetAsString(u"e");
        q_.Post();
      }
      q_.Delete();
    });
    if (t.inserted != nullptr) other_.ExecSQL(t.inserted);
    ExpectCommittedUpdates(t.refused, t.rows);
    q_.Close();
  }
}

}  // namespace

// A doubted delete refused because another user's row took its key is
// refused at each apply, as a refused edit is, and that row stays: until
// the row is gone (the delete then holds) or the user reverts the delete.
TEST_F(DoubtedChangesTest, ARefusedDoubtedDeleteStaysRefusedUntilReverted) {
  enum End { kRowGone, kReverted };
  for (const End end : {kRowGone, kReverted}) {
    SCOPED_TRACE(::testing::Message() << "ended by " << end);
    other_.ExecSQL(u"delete from t");
    other_.ExecSQL(u"insert into t values (1, 'a')");
    Open(q_, true, uni::lmNone);
    ApplyInDoubt(true, [&] { q_.Delete(); });
    other_.ExecSQL(u"insert into t values (1, 'z')");
    ExpectCommittedUpdates(true, "1z");
    ExpectCommittedUpdates(true, "1z");
    if (end == kRowGone) {
      other_.ExecSQL(u"delete from t");
      ExpectCommittedUpdates(false, "");
    } else {
      q_.SetUpdateRecordTypes({platform::rtDeleted});
      q_.First();
      q_.RevertRecord();
      q_.SetUpdateRecordTypes({platform::rtModified, platform::rtInserted, platform::rtUnmodified});
      EXPECT_FALSE(q_.UpdatesPending());
      EXPECT_EQ(ErrorOf([&] { q_.CommitUpdates(); }), "");
      EXPECT_EQ(Rows(), "1z");
    }
    q_.Close();
  }
}

// A doubted edit that keeps its key, of values the server stores in a form
// of its own (a real, jsonb): a row holding the edit holds it, one that
// lost it takes it again, and another user's change is refused.
TEST_F(DoubtedChangesTest, ADoubtedEditKeepingItsKeyComparesAsTheServerStores) {
  c_.ExecSQL(u"create table tr (k int primary key, r real, j jsonb, v text)");
  struct Case {
    uni::TLockMode mode;
    bool savepoint_after_apply;
    bool edited_again;         // v, after the apply
    const char16_t* other;     // another user's change, after the transaction
    const char* rows;          // tr afterwards
    bool refused;
  };
  const Case cases[] = {
      {uni::lmOptimistic, true, false, nullptr, "0.1 {\"a\": 2, \"b\": 1} a", false},
      {uni::lmOptimistic, false, false, nullptr, "0.1 {\"a\": 2, \"b\": 1} a", false},
      {uni::lmOptimistic, true, true, nullptr, "0.1 {\"a\": 2, \"b\": 1} e", false},
      {uni::lmOptimistic, false, true, nullptr, "0.1 {\"a\": 2, \"b\": 1} e", false},
      {uni::lmPessimistic, true, false, nullptr, "0.1 {\"a\": 2, \"b\": 1} a", false},
      {uni::lmNone, true, true, nullptr, "0.1 {\"a\": 2, \"b\": 1} e", false},
      {uni::lmOptimistic, true, false, u"update tr set r = 0.2", "0.2 {\"a\": 2, \"b\": 1} a", true},
      {uni::lmOptimistic, false, false, u"update tr set v = 'x'", "1.5 {\"c\": 3} x", true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(t.mode) << ", savepoint after the apply "
                                      << t.savepoint_after_apply << ", edited again " << t.edited_again << ", "
                                      << (t.other != nullptr ? Utf8(t.other) : "no other change"));
    other_.ExecSQL(u"delete from tr");
    other_.ExecSQL(u"insert into tr values (1, 1.5, '{\"c\": 3}', 'a')");
    q_.Close();
    q_.SQL()->SetText(u"select k, r, j, v from " + unitest::OwnSchemaName() + u".tr");
    q_.SetKeyFields(u"k");
    q_.SetCachedUpdates(true);
    q_.SetLockMode(t.mode);
    q_.Open();
    ApplyInDoubt(t.savepoint_after_apply, [&] {
      q_.Edit();
      q_.FieldByName(u"r")->SetAsFloat(0.1);
      q_.FieldByName(u"j")->SetAsString(u"{\"b\":1,\"a\":2}");
      q_.Post();
    });
    if (t.edited_again) {
      q_.Edit();
      q_.FieldByName(u"v")->SetAsString(u"e");
      q_.Post();
    }
    if (t.other != nullptr) other_.ExecSQL(t.other);
    const std::string error = ErrorOf([&] { q_.CommitUpdates(); });
    if (t.refused) {
      EXPECT_TRUE(Contains(error, kChanged)) << error;
    } else {
      EXPECT_EQ(error, "");
    }
    EXPECT_EQ(q_.UpdatesPending(), t.refused);
    EXPECT_EQ(Server(u"select r || ' ' || j || ' ' || v from tr"), t.rows);
    q_.Close();
  }
}
