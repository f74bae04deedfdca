// Savepoints a statement's text sets, releases or goes back to, inside a
// transaction whose datasets lock and post rows.
#include <gtest/gtest.h>

#include <string>

#include "dataaccess/components/uni.h"
#include "platform/db/field.h"
#include "tests/dataaccess/components/server/failing_sessions.h"

namespace {

constexpr const char* kChanged = "Record was changed by another user";

class TextSavepointsTest : public unitest::TextSessionsTest {
 protected:
  void SetUp() override {
    TextSessionsTest::SetUp();
    if (IsSkipped()) return;
    // A row lock left held is met at once, not waited for.
    other_.ExecSQL(u"set lock_timeout = '5s'");
  }

  void Edit(const char16_t* v) {
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(v);
  }
  // `q_` posts d, another user having set the row to x just before when
  // `other`: that change is refused, else the server holds d once the
  // transaction commits.
  void ExpectPostedUnlessChangedInTransaction(bool other) {
    if (other) {
      EXPECT_EQ(ErrorOf([&] { other_.ExecSQL(u"update t set v = 'x'"); }), "");
    }
    const std::string error = ErrorOf([&] {
      Edit(u"d");
      q_.Post();
    });
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    EXPECT_EQ(ErrorOf([&] { c_.Commit(); }), "");
    if (other) {
      EXPECT_TRUE(Contains(error, kChanged)) << error;
      EXPECT_EQ(Rows(), "1x");
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(Rows(), "1d");
    }
  }

  // v of the row as the editing session reads it.
  platform::String HeldInTransaction() {
    uni::ZOdeDidov r(nullptr);
    r.SetConnection(&c_);
    r.SQL()->SetText(u"select v from " + Table());
    r.Open();
    return r.Fields()->Fields(0)->AsString();
  }

};

// A savepoint a query component's text set (however the text spells it)
// is not released by the post after it: going back to it keeps the
// transaction, and the row as it was there is committed.
TEST_F(TextSavepointsTest, ASavepointSetThroughAQueryComponentOutlivesThePostAfterIt) {
  const char16_t* const texts[][2] = {
      {u"savepoint u", u"rollback to savepoint u"},
      {u"/* mine */ SAVEPOINT \"u\"", u"-- back\nROLLBACK TO \"u\""},
      {u"SaVePoInT U", u"Rollback To Savepoint u"},
  };
  for (const auto& [set, back] : texts) {
    SCOPED_TRACE(Utf8(set));
    Reconnect();
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, false, uni::lmPessimistic);
    c_.StartTransaction();
    Edit(u"b");
    q_.Post();
    Edit(u"c");
    RunText(set);
    EXPECT_EQ(ErrorOf([&] { q_.Post(); }), "");
    EXPECT_EQ(ErrorOf([&] { RunText(back); }), "");
    EXPECT_EQ(ErrorOf([&] { c_.Commit(); }), "");
    EXPECT_EQ(Rows(), "1b");
    q_.Close();
  }
}

// A text that went back to a savepoint set before a pessimistic lock took
// the lock with it: the post locks the row again and compares it, so
// another user's change made meanwhile is refused, not overwritten.
TEST_F(TextSavepointsTest, ARowLockATextRollbackReleasedIsTakenAgainAndCompared) {
  for (const bool other : {false, true}) {
    SCOPED_TRACE(other ? "changed by another user" : "unchanged");
    Reconnect();
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, false, uni::lmPessimistic);
    c_.StartTransaction();
    c_.ExecSQL(u"savepoint u");
    Edit(u"b");
    c_.ExecSQL(u"rollback to savepoint u");
    if (other) {
      EXPECT_EQ(ErrorOf([&] { other_.ExecSQL(u"update t set v = 'x'"); }), "");
    }
    const std::string error = ErrorOf([&] { q_.Post(); });
    EXPECT_EQ(ErrorOf([&] { c_.Commit(); }), "");
    if (other) {
      EXPECT_TRUE(Contains(error, kChanged)) << error;
      EXPECT_EQ(Rows(), "1x");
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(Rows(), "1b");
    }
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    q_.Close();
  }
}

// Rows posted before a text went back to a savepoint (set before them,
// between them or after them): the next change of the row is compared
// with what the server holds, which may be what it held before any of
// the posts; another user's change is still refused.
TEST_F(TextSavepointsTest, ARowPostedBeforeATextRollbackIsComparedAsTheServerHoldsIt) {
  struct Case {
    int savepoint_at;  // before the first post, between the posts, after them
    bool other;
    const char16_t* held;  // after the text's rollback
  };
  for (const Case k : {Case{0, false, u"a"}, Case{1, false, u"b"}, Case{2, false, u"c"}, Case{0, true, u"a"}}) {
    SCOPED_TRACE(testing::Message() << "savepoint at " << k.savepoint_at << (k.other ? ", other user" : ""));
    Reconnect();
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, false, uni::lmOptimistic);
    c_.StartTransaction();
    if (k.savepoint_at == 0) c_.ExecSQL(u"savepoint u");
    Edit(u"b");
    q_.Post();
    if (k.savepoint_at == 1) c_.ExecSQL(u"savepoint u");
    Edit(u"c");
    q_.Post();
    if (k.savepoint_at == 2) c_.ExecSQL(u"savepoint u");
    c_.ExecSQL(u"rollback to savepoint u");
    EXPECT_EQ(HeldInTransaction(), k.held);
    ExpectPostedUnlessChangedInTransaction(k.other);
    q_.Close();
  }
}

// A transaction that committed after a text went back to a savepoint set
// before a post (the row held a value or NULL there): the row is committed
// as it was before the post, and the next change of it is compared with
// that, so it goes out, while another user's change is still refused.
TEST_F(TextSavepointsTest, ARowATextRollbackUndidIsComparedAsCommittedWithoutThePost) {
  for (const auto& [before, held] : {std::pair{u"'a'", u"a"}, std::pair{u"null", u""}}) {
    for (const bool other : {false, true}) {
      SCOPED_TRACE(testing::Message() << Utf8(before) << (other ? ", other user" : ""));
      Reconnect();
      other_.ExecSQL(platform::String(u"update t set v = ") + before);
      Open(q_, false, uni::lmOptimistic);
      c_.StartTransaction();
      c_.ExecSQL(u"savepoint u");
      Edit(u"b");
      q_.Post();
      c_.ExecSQL(u"rollback to savepoint u");
      c_.Commit();
      EXPECT_EQ(HeldInTransaction(), held);
      c_.StartTransaction();
      ExpectPostedUnlessChangedInTransaction(other);
      q_.Close();
    }
  }
}

// Cached changes applied in a transaction before a text went back to a
// savepoint (set before the apply or after it) are sent again: the server
// ends up holding them, the same row found holding them already is no
// other user's change, and another user's change is still refused.
TEST_F(TextSavepointsTest, ChangesAppliedBeforeATextRollbackAreNotLost) {
  struct Case {
    uni::TLockMode mode;
    bool savepoint_after_apply;
    bool apply_again;  // in the transaction, before its commit
    bool other;        // another user sets x before the updates commit
  };
  const Case cases[] = {
      {uni::lmOptimistic, false, false, false}, {uni::lmOptimistic, true, false, false},
      {uni::lmOptimistic, false, true, false},  {uni::lmOptimistic, true, true, false},
      {uni::lmOptimistic, false, false, true},  {uni::lmOptimistic, true, false, true},
      {uni::lmNone, false, false, false},       {uni::lmNone, true, false, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(t.mode) << ", savepoint after the apply "
                                      << t.savepoint_after_apply << ", applied again " << t.apply_again
                                      << ", changed by another user " << t.other);
    Reconnect();
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, true, t.mode);
    c_.StartTransaction();
    if (!t.savepoint_after_apply) RunText(u"savepoint u");
    Edit(u"b");
    q_.Post();
    EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "");
    if (t.savepoint_after_apply) RunText(u"savepoint u");
    EXPECT_EQ(ErrorOf([&] { RunText(u"rollback to savepoint u"); }), "");
    if (t.apply_again) {
      EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "");
    }
    EXPECT_EQ(ErrorOf([&] { c_.Commit(); }), "");
    if (t.other) {
      EXPECT_EQ(ErrorOf([&] { other_.ExecSQL(u"update t set v = 'x'"); }), "");
    }
    const std::string error = ErrorOf([&] { q_.CommitUpdates(); });
    EXPECT_EQ(Utf8(q_.FieldByName(u"v")->AsString()), "b");
    if (t.other) {
      EXPECT_TRUE(Contains(error, kChanged)) << error;
      EXPECT_TRUE(q_.UpdatesPending());
      EXPECT_EQ(Rows(), "1x");
    } else {
      EXPECT_EQ(error, "");
      EXPECT_FALSE(q_.UpdatesPending());
      EXPECT_EQ(Rows(), "1b");
    }
    q_.Close();
  }
}

// The connection's RollbackToSavepoint to a savepoint a text set (so one
// the transaction's list does not know): the changes applied after it are
// pending again, not taken as done, and go out once.
TEST_F(TextSavepointsTest, ChangesAppliedAfterATextSavepointTheCallGoesBackToAreNotLost) {
  for (const uni::TLockMode mode : {uni::lmNone, uni::lmOptimistic, uni::lmPessimistic}) {
    SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(mode));
    Reconnect();
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, true, mode);
    c_.StartTransaction();
    RunText(u"savepoint u");
    Edit(u"b");
    q_.Post();
    EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "");
    EXPECT_EQ(ErrorOf([&] { c_.RollbackToSavepoint(u"u"); }), "");
    EXPECT_EQ(HeldInTransaction(), u"a");
    EXPECT_EQ(ErrorOf([&] { c_.Commit(); }), "");
    EXPECT_TRUE(q_.UpdatesPending());
    ExpectCommittedUpdates(false, "1b");
    q_.Close();
  }
}

// The connection's RollbackToSavepoint to a name after a text: the server
// goes back to the latest savepoint of the name it holds, which may be one
// the text set (the change applied before it holds and does not go out
// twice) or, the text having released the latest the call set, an earlier
// one (the change applied after that is undone and goes out again).
TEST_F(TextSavepointsTest, ACallGoingBackToANameAfterATextSendsWhatWasUndoneOnce) {
  struct Case {
    const char16_t* between;  // a text between the applies (else the call sets s again)
    const char16_t* after;    // a text after them
  };
  const Case cases[] = {{u"savepoint s", nullptr}, {u"savepoint t", nullptr}, {nullptr, u"release s"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(Utf8(k.between != nullptr ? k.between : k.after));
    Reconnect();
    other_.ExecSQL(u"delete from t where k <> 1");
    Open(q_, true);
    c_.StartTransaction();
    c_.Savepoint(u"s");
    Append(q_, 2, "b");
    q_.ApplyUpdates();
    if (k.between != nullptr) {
      RunText(k.between);
    } else {
      c_.Savepoint(u"s");
    }
    Append(q_, 3, "c");
    q_.ApplyUpdates();
    if (k.after != nullptr) RunText(k.after);
    EXPECT_EQ(ErrorOf([&] { c_.RollbackToSavepoint(u"s"); }), "");
    EXPECT_TRUE(q_.UpdatesPending());
    EXPECT_EQ(ErrorOf([&] { c_.Commit(); }), "");
    ExpectCommittedUpdates(false, "1a|2b|3c");
    q_.Close();
  }
}

// Each kind of cached change applied in a transaction whose text then went
// back to a savepoint, set before the apply (the change is undone and goes
// out again) or after it (the change holds, and counts applied unsent).
// Another user's change of the row meets the change: it goes out over it
// where it would have anyway, or is refused, the change left pending (a
// delete too, which cannot tell that row from one of the other user's
// put under the key after the delete held).
TEST_F(TextSavepointsTest, AChangeATextRollbackMayHaveUndoneIsSettledWithTheServerRow) {
  enum Kind { kInsert, kDelete, kKey, kEdit };
  struct Case {
    Kind kind;
    bool savepoint_after_apply;
    const char16_t* other;  // another user's statement before the updates commit
    uni::TLockMode mode;
    const char* rows;  // t afterwards
    bool refused;
  };
  const char16_t* const kSetX = u"update t set v = 'x'";
  const Case cases[] = {
      {kInsert, false, nullptr, uni::lmNone, "1a|2n", false},
      {kInsert, true, nullptr, uni::lmNone, "1a|2n", false},
      {kInsert, false, nullptr, uni::lmOptimistic, "1a|2n", false},
      {kInsert, true, nullptr, uni::lmOptimistic, "1a|2n", false},
      {kInsert, false, kSetX, uni::lmOptimistic, "1x|2n", false},
      {kInsert, true, kSetX, uni::lmNone, "1x|2x", true},
      {kInsert, true, kSetX, uni::lmOptimistic, "1x|2x", true},
      {kDelete, false, nullptr, uni::lmNone, "", false},
      {kDelete, true, nullptr, uni::lmNone, "", false},
      {kDelete, false, nullptr, uni::lmOptimistic, "", false},
      {kDelete, true, nullptr, uni::lmOptimistic, "", false},
      // A row under the key that is not the one read may be another
      // user's new row, the delete having held: it is not deleted.
      {kDelete, false, kSetX, uni::lmNone, "1x", true},
      {kDelete, false, kSetX, uni::lmOptimistic, "1x", true},
      {kDelete, true, kSetX, uni::lmOptimistic, "", false},
      {kKey, false, nullptr, uni::lmNone, "3a", false},
      {kKey, true, nullptr, uni::lmNone, "3a", false},
      {kKey, false, nullptr, uni::lmOptimistic, "3a", false},
      {kKey, true, nullptr, uni::lmOptimistic, "3a", false},
      {kKey, false, kSetX, uni::lmOptimistic, "1x", true},
      {kKey, true, kSetX, uni::lmNone, "3x", true},
      {kKey, true, kSetX, uni::lmOptimistic, "3x", true},
      {kKey, true, u"delete from t", uni::lmNone, "", true},  // under neither key
      {kEdit, false, nullptr, uni::lmNone, "1b", false},
      {kEdit, true, nullptr, uni::lmNone, "1b", false},
      {kEdit, false, nullptr, uni::lmOptimistic, "1b", false},
      {kEdit, true, nullptr, uni::lmOptimistic, "1b", false},
      {kEdit, true, kSetX, uni::lmNone, "1b", false},
      {kEdit, false, kSetX, uni::lmOptimistic, "1x", true},
      {kEdit, true, kSetX, uni::lmOptimistic, "1x", true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << t.kind << ", savepoint after the apply " << t.savepoint_after_apply
                                      << ", another user's " << (t.other != nullptr ? Utf8(t.other) : "none")
                                      << ", mode " << static_cast<int>(t.mode));
    Reconnect();
    other_.ExecSQL(u"delete from t where k <> 1");
    other_.ExecSQL(u"insert into t values (1, 'a') on conflict (k) do update set v = 'a'");
    Open(q_, true, t.mode);
    c_.StartTransaction();
    if (!t.savepoint_after_apply) RunText(u"savepoint u");
    switch (t.kind) {
      case kInsert: Append(q_, 2, "n"); break;
      case kDelete: q_.Delete(); break;
      case kKey:
        q_.Edit();
        q_.FieldByName(u"k")->SetAsInteger(3);
        q_.Post();
        break;
      case kEdit:
        Edit(u"b");
        q_.Post();
        break;
    }
    EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "");
    if (t.savepoint_after_apply) RunText(u"savepoint u");
    EXPECT_EQ(ErrorOf([&] { RunText(u"rollback to savepoint u"); }), "");
    EXPECT_EQ(ErrorOf([&] { c_.Commit(); }), "");
    if (t.other != nullptr) {
      EXPECT_EQ(ErrorOf([&] { other_.ExecSQL(t.other); }), "");
    }
    ExpectCommittedUpdates(t.refused, t.rows);
    q_.Close();
  }
}

}  // namespace
