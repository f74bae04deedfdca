// Rows posted (without cached updates) inside a transaction the user
// started, and then locked again: after a commit they are compared with
// what was committed; after the transaction went without them, with what
// the server held before, whatever the values, and posted again they write
// what the lost post changed too.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "dataaccess/components/uni.h"
#include "platform/core/scope_exit.h"
#include "platform/db/field.h"
#include "tests/dataaccess/components/server/failing_sessions.h"

namespace {

constexpr const char* kChanged = "Record was changed by another user";

class PostedRowsTest : public unitest::FailingSessionsTest {
 protected:
  void SetUp() override {
    FailingSessionsTest::SetUp();
    if (IsSkipped()) return;
    CreateTable();
  }

  void Edit(const char16_t* v) {
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(v);
  }

  // The record edited to `v` and posted again: nothing is refused, and
  // once the running transaction (if any) commits the server holds `held`.
  // The dataset is closed afterwards.
  void ExpectPostedAgain(const char16_t* v, const std::string& held) {
    EXPECT_EQ(ErrorOf([&] {
                Edit(v);
                q_.Post();
              }),
              "");
    if (c_.InTransaction()) c_.Commit();
    EXPECT_EQ(Rows(), held);
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    q_.Close();
  }

  // `q` posts `v` once more, another user having set the row to x just
  // before when `other`: that change is refused, else the server holds
  // `held`. The dataset is left browsing.
  void ExpectPostedUnlessChanged(uni::ZOdeDidov& q, const char16_t* v, const std::string& held, bool other) {
    if (other) other_.ExecSQL(u"update t set v = 'x'");
    const std::string error = ErrorOf([&] {
      q.Edit();
      q.FieldByName(u"v")->SetAsString(v);
      q.Post();
    });
    if (other) {
      EXPECT_TRUE(Contains(error, kChanged)) << error;
      EXPECT_EQ(Rows(), "1x");
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(Rows(), held);
    }
    if (q.State() != platform::dsBrowse) q.Cancel();
  }

  // `q_` posts b and `q2_`, reading the row again, c in a transaction that
  // is rolled back; then `q2_` posts d: what that post raised.
  std::string PostedByBothRolledBackThenPostedAgain() {
    c_.StartTransaction();
    Edit(u"b");
    q_.Post();
    q2_.RefreshRecord();
    q2_.Edit();
    q2_.FieldByName(u"v")->SetAsString(u"c");
    q2_.Post();
    c_.Rollback();
    return ErrorOf([&] {
      q2_.Edit();
      q2_.FieldByName(u"v")->SetAsString(u"d");
      q2_.Post();
    });
  }
};

// A commit keeps the post: the next transaction's end without posts of its
// own leaves the row compared with the committed values, and a row posted
// again in a later transaction that is rolled back is compared with them.
TEST_F(PostedRowsTest, ACommittedPostIsWhatTheNextLockComparesWith) {
  for (const bool post_again : {false, true}) {
    SCOPED_TRACE(post_again ? "posted again in the rolled back one" : "not posted in the rolled back one");
    Reconnect();
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, false, uni::lmOptimistic);
    c_.StartTransaction();
    Edit(u"b");
    q_.Post();
    c_.Commit();
    EXPECT_EQ(Rows(), "1b");
    c_.StartTransaction();
    if (post_again) {
      Edit(u"c");
      q_.Post();
    }
    c_.Rollback();
    EXPECT_EQ(Rows(), "1b");
    ExpectPostedAgain(u"d", "1d");
  }
}

// A row posted twice in one transaction that is rolled back: the server
// holds the values from before the first post.
TEST_F(PostedRowsTest, ARowPostedTwiceInARolledBackTransactionIsComparedWithTheFirstValues) {
  Reconnect();
  Open(q_, false, uni::lmOptimistic);
  c_.StartTransaction();
  Edit(u"b");
  q_.Post();
  Edit(u"c");
  q_.Post();
  c_.Rollback();
  EXPECT_EQ(Rows(), "1a");
  ExpectPostedAgain(u"d", "1d");
}

// The values kept for a row whose post was rolled back are compared as the
// server holds them, whatever they are; another user's change since is
// still found. Posted again, the record writes every field that differs
// from the server's, not only those of its last edit (n and b here).
TEST_F(PostedRowsTest, KeptValuesOfEveryKindCompareAsTheServerHoldsThem) {
  c_.ExecSQL(u"create table w (k int primary key, v text, b bytea, n numeric(12,3), d timestamp)");
  struct Case {
    const char* name;
    const char16_t* before;  // SQL for v, b, n, d
  };
  const Case cases[] = {
      {"NULLs", u"null, null, null, null"},
      {"quotes and backslashes", u"'it''s \\ \"q\"', '\\x00ff27'::bytea, 1.5, '2026-12-15 23:00:00.123456'"},
      {"in the code page, not in ASCII", u"chr(1046) || chr(1103), '\\x'::bytea, -0.001, '1999-01-01'"},
      {"long", u"repeat('x', 200000), decode(repeat('ab', 100000), 'hex'), 123456789.123, '2000-02-29 12:00'"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const bool other : {false, true}) {
      SCOPED_TRACE(other ? "another user's change" : "no other change");
      Reconnect();
      other_.ExecSQL(u"delete from w");
      other_.ExecSQL(u"insert into w values (1, " + platform::String(k.before) + u")");
      q_.Close();
      q_.SQL()->SetText(u"select k, v, b, n, d from " + unitest::OwnSchemaName() + u".w");
      q_.SetKeyFields(u"k");
      q_.SetCachedUpdates(false);
      q_.SetLockMode(uni::lmOptimistic);
      q_.Open();
      c_.StartTransaction();
      q_.Edit();
      q_.FieldByName(u"v")->SetAsString(u"p");
      q_.FieldByName(u"b")->SetAsString(u"q");
      q_.FieldByName(u"n")->SetAsFloat(7);
      q_.Post();
      c_.Rollback();
      if (other) other_.ExecSQL(u"update w set n = 8");
      const std::string error = ErrorOf([&] {
        q_.Edit();
        q_.FieldByName(u"v")->SetAsString(u"r");
        q_.Post();
      });
      if (other) {
        EXPECT_TRUE(Contains(error, kChanged)) << error;
        EXPECT_EQ(Server(u"select n from w"), "8");
      } else {
        EXPECT_EQ(error, "");
        EXPECT_EQ(Server(u"select v || n || (b = 'q'::bytea) from w"), "r7.000true");
      }
      if (q_.State() != platform::dsBrowse) q_.Cancel();
      q_.Close();
    }
  }
}

// A post rolled back to a savepoint of the transaction: the server holds
// the values from before it, those of a post before the savepoint if any.
TEST_F(PostedRowsTest, APostRolledBackToASavepointIsComparedAsTheServerHoldsIt) {
  for (const bool posted_before : {false, true}) {
    SCOPED_TRACE(posted_before ? "posted before the savepoint too" : "posted after the savepoint only");
    Reconnect();
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, false, uni::lmOptimistic);
    c_.StartTransaction();
    if (posted_before) {
      Edit(u"b");
      q_.Post();
    }
    c_.Savepoint(u"s");
    Edit(u"c");
    q_.Post();
    c_.RollbackToSavepoint(u"s");
    ExpectPostedAgain(u"d", "1d");
  }
}

// A row posted again and again in one transaction keeps one set of values
// for the transaction's start and one for each savepoint that can still be
// gone back to (of the lock's own, only the latest), and a rollback to
// either still leaves the row compared as the server holds it.
TEST_F(PostedRowsTest, PostsOfARowKeepOneCopyOfItPerSavepoint) {
  for (const uni::TLockMode mode : {uni::lmOptimistic, uni::lmPessimistic}) {
    for (const bool to_savepoint : {false, true}) {
      SCOPED_TRACE(std::string(mode == uni::lmOptimistic ? "optimistic" : "pessimistic") +
                   (to_savepoint ? ", back to the savepoint" : ", rolled back"));
      Reconnect();
      other_.ExecSQL(u"update t set v = 'a'");
      Open(q_, false, mode);
      c_.StartTransaction();
      for (int i = 0; i < 40; ++i) {
        if (i == 20) c_.Savepoint(u"s");
        Edit((u"b" + platform::IntToStr(i)).c_str());
        q_.Post();
        EXPECT_LE(q_.PostedRowCopies(), i < 20 ? 2U : 3U) << i;
      }
      if (to_savepoint) {
        c_.RollbackToSavepoint(u"s");
      } else {
        c_.Rollback();
      }
      ExpectPostedAgain(u"z", "1z");
    }
  }
}

// Posts under a lock in a long transaction of the user's (one dataset, or
// two taking turns) leave the server no savepoint to keep: the session's
// subtransactions, and its memory, stay as they were after the first posts,
// and a savepoint of the user's set between them is still there to go back to.
TEST_F(PostedRowsTest, PostsInALongTransactionLeaveNoSavepointsOnTheServer) {
  // What `c_`'s own session holds: its open subtransactions, its memory.
  const auto held = [&](const char* what) {
    uni::ZOdeDidov r(nullptr);
    r.SetConnection(&c_);
    r.SQL()->SetText(std::string(what) == "savepoints"
                         ? u"select count(*) from pg_backend_memory_contexts where name = 'CurTransactionContext'"
                         : u"select sum(total_bytes) from pg_backend_memory_contexts");
    r.Open();
    return r.Fields()->Fields(0)->AsLargeInt();
  };
  other_.ExecSQL(u"insert into t values (2, 'a')");
  for (const uni::TLockMode mode : {uni::lmOptimistic, uni::lmPessimistic}) {
    for (const bool two : {false, true}) {
      SCOPED_TRACE(std::string(mode == uni::lmOptimistic ? "optimistic" : "pessimistic") + (two ? ", two datasets" : ""));
      Reconnect();
      other_.ExecSQL(u"update t set v = 'a'");
      Open(q_, false, mode);
      Open(q2_, false, mode);
      q2_.Last();
      c_.StartTransaction();
      const auto post = [&](int i) {
        uni::ZOdeDidov& q = two && i % 2 == 1 ? q2_ : q_;
        q.Edit();
        q.FieldByName(u"v")->SetAsString(u"b" + platform::IntToStr(i));
        q.Post();
      };
      for (int i = 0; i < 20; ++i) post(i);
      const int64_t savepoints = held("savepoints");
      const int64_t memory = held("memory");
      for (int i = 20; i < 520; ++i) {
        if (i == 250) c_.Savepoint(u"u");
        post(i);
      }
      EXPECT_EQ(held("savepoints"), savepoints + 1);  // the user's
      EXPECT_LT(held("memory") - memory, 1 << 20);
      c_.RollbackToSavepoint(u"u");
      c_.Commit();
      EXPECT_EQ(Rows(), two ? "1b248|2b249" : "1b249|2a");
      q_.Close();
      q2_.Close();
    }
  }
}

// Two datasets each in a pessimistic edit at once, posted in turn: the
// first edit's lock savepoint has the other's set after it and stays until
// its next lock, so the server's savepoints still do not pile up.
TEST_F(PostedRowsTest, OverlappingPessimisticEditsLeaveNoSavepointsOnTheServer) {
  const auto savepoints = [&] {
    uni::ZOdeDidov r(nullptr);
    r.SetConnection(&c_);
    r.SQL()->SetText(u"select count(*) from pg_backend_memory_contexts where name = 'CurTransactionContext'");
    r.Open();
    return r.Fields()->Fields(0)->AsLargeInt();
  };
  other_.ExecSQL(u"insert into t values (2, 'a')");
  Reconnect();
  Open(q_, false, uni::lmPessimistic);
  Open(q2_, false, uni::lmPessimistic);
  q2_.Last();
  c_.StartTransaction();
  int64_t first = 0;
  for (int i = 0; i < 200; ++i) {
    if (i == 10) first = savepoints();
    q_.Edit();
    q2_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"b" + platform::IntToStr(i));
    q2_.FieldByName(u"v")->SetAsString(u"c" + platform::IntToStr(i));
    q_.Post();
    q2_.Post();
  }
  EXPECT_EQ(savepoints(), first);
  c_.Commit();
}

// A savepoint the user set by a statement's text, after a pessimistic edit
// locked the row or after its post was refused: the post that follows does
// not release it, going back to it leaves the transaction usable (the row
// as it was there), and the edits after it post and commit.
TEST_F(PostedRowsTest, ASavepointSetByTextOutlivesThePostsAfterIt) {
  c_.ExecSQL(u"alter table t add constraint no_x check (v <> 'x')");
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "after a refused post" : "after the lock");
    Reconnect();
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, false, uni::lmPessimistic);
    c_.StartTransaction();
    Edit(u"b");
    q_.Post();
    Edit(refused ? u"x" : u"c");
    if (refused) {
      EXPECT_NE(ErrorOf([&] { q_.Post(); }), "");
      q_.FieldByName(u"v")->SetAsString(u"c");
    }
    c_.ExecSQL(u"savepoint u");
    EXPECT_EQ(ErrorOf([&] { q_.Post(); }), "");
    EXPECT_EQ(ErrorOf([&] { c_.ExecSQL(u"rollback to savepoint u"); }), "");
    q_.RefreshRecord();
    EXPECT_EQ(q_.FieldByName(u"v")->AsString(), u"b");
    Edit(u"x");
    EXPECT_NE(ErrorOf([&] { q_.Post(); }), "");
    q_.FieldByName(u"v")->SetAsString(u"d");
    EXPECT_EQ(ErrorOf([&] { q_.Post(); }), "");
    EXPECT_EQ(ErrorOf([&] { c_.Commit(); }), "");
    EXPECT_EQ(Rows(), "1d");
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    q_.Close();
  }
}

// A handler that ended the user's transaction and began another before a
// change the row count then refuses: the new transaction is not gone back
// in (it holds no savepoint of the lock) and goes on usable.
TEST_F(PostedRowsTest, AChangeRefusedAfterAHandlerBeganATransactionLeavesItUsable) {
  for (const uni::TLockMode mode : {uni::lmOptimistic, uni::lmPessimistic}) {
    SCOPED_TRACE(mode == uni::lmOptimistic ? "optimistic" : "pessimistic");
    Reconnect();
    other_.ExecSQL(u"delete from t");
    other_.ExecSQL(u"insert into t values (1, 'a')");
    Open(q_, false, mode);
    c_.StartTransaction();
    Edit(u"b");
    q_.BeforeUpdateExecute = [&](platform::TDataSet*, uni::TStatementTypes types, uni::TDAParams*) {
      if (!types.Contains(uni::stUpdate)) return;
      c_.Commit();
      other_.ExecSQL(u"delete from t");
      c_.StartTransaction();
      c_.ExecSQL(u"insert into t values (2, 'h')");
    };
    const platform::ScopeExit no_handler([&] { q_.BeforeUpdateExecute = nullptr; });
    EXPECT_NE(ErrorOf([&] { q_.Post(); }), "");
    EXPECT_EQ(ErrorOf([&] { c_.ExecSQL(u"insert into t values (3, 'n')"); }), "");
    EXPECT_EQ(ErrorOf([&] { c_.Commit(); }), "");
    EXPECT_EQ(Rows(), "2h|3n");
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    q_.Close();
  }
}

// Savepoints nested, released, named twice and gone back to twice: each
// rollback to one leaves the row as the server holds it there, and the next
// post's lock finds it so.
TEST_F(PostedRowsTest, SavepointsNestedReleasedOrNamedTwiceLeaveTheRowAsTheServerHoldsIt) {
  struct Case {
    const char* name;
    const char* steps;  // p<v>: edit v and post; s<n>: savepoint; r<n>: roll back to; x<n>: release
    const char* held;   // the row on the server after the steps
  };
  const Case cases[] = {
      {"nested, back to the outer", "pb s1 pc s2 pd r1", "1b"},
      {"nested, back to the inner then the outer", "s1 pb s2 pc r2 pd r1", "1a"},
      {"inner released, back to the outer", "s1 s2 pb x2 pc r1", "1a"},
      {"outer released, a new one gone back to", "s1 pb x1 s2 pc r2", "1b"},
      {"a name set twice, back to the later", "s1 pb s1 pc r1", "1b"},
      {"a name set twice, the later released, back to the earlier", "s1 pb s1 pc r1 x1 r1", "1a"},
      {"back to one twice", "s1 pb r1 pc r1", "1a"},
      {"back to one, then posted before a new one", "s1 pb r1 pc s2 pd r2", "1c"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reconnect();
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, false, uni::lmOptimistic);
    c_.StartTransaction();
    for (const char* s = k.steps; *s != 0; s += s[2] == 0 ? 2 : 3) {
      const platform::String arg(1, static_cast<char16_t>(s[1]));
      switch (s[0]) {
        case 'p': Edit(arg.c_str()); q_.Post(); break;
        case 's': c_.Savepoint(u"s" + arg); break;
        case 'r': c_.RollbackToSavepoint(u"s" + arg); break;
        case 'x': c_.ReleaseSavepoint(u"s" + arg); break;
      }
    }
    Open(q2_, false);
    EXPECT_EQ("1" + unitest::Utf8(q2_.FieldByName(u"v")->AsString()), k.held);
    q2_.Close();
    ExpectPostedAgain(u"z", "1z");
  }
}

// A COMMIT whose answer is lost after a post in the user's transaction:
// the server did it. Whatever the record keeps (a record in edit stays
// open with the session's loss), another user's change made since is not
// overwritten by the record's next post.
TEST_F(PostedRowsTest, APostWhoseCommitAnswerIsLostOverwritesNoLaterChange) {
  unitest::AnswerCutter cutter;
  c_.SetIOHandler(&cutter);
  const platform::ScopeExit detach([&] { c_.SetIOHandler(nullptr); });
  for (const bool failover : {false, true}) {
    for (const bool in_edit : {false, true}) {
      SCOPED_TRACE(std::string(failover ? "failover" : "no failover") + (in_edit ? ", in edit" : ""));
      c_.Options()->SetLocalFailover(failover);
      Reconnect();
      other_.ExecSQL(u"update t set v = 'a'");
      Open(q_, false, uni::lmOptimistic);
      c_.StartTransaction();
      Edit(u"b");
      q_.Post();
      if (in_edit) Edit(u"c");
      const platform::String pid = platform::IntToStr(unitest::Pid(c_));
      cutter.ArmAtCommit();
      EXPECT_NE(ErrorOf([&] { c_.Commit(); }), "");
      for (int i = 0; i < 3000 && Server(u"select count(*) from pg_stat_activity where pid = " + pid) != "0"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(Rows(), "1b");
      EXPECT_EQ(q_.Active(), in_edit);
      other_.ExecSQL(u"update t set v = 'x'");
      Reconnect();
      if (q_.Active()) {
        const std::string error = ErrorOf([&] {
          if (!in_edit) Edit(u"c");
          q_.Post();
        });
        EXPECT_TRUE(Contains(error, kChanged)) << error;
      }
      EXPECT_EQ(Rows(), "1x");
      if (q_.Active() && q_.State() != platform::dsBrowse) q_.Cancel();
      q_.Close();
    }
  }
}

// Two datasets posting in one transaction that goes back to a savepoint:
// each row is compared as the server holds it there.
TEST_F(PostedRowsTest, TwoDatasetsGoneBackToASavepointCompareTheirRowsAsTheServerHoldsThem) {
  Reconnect();
  other_.ExecSQL(u"insert into t values (2, 'p')");
  Open(q_, false, uni::lmOptimistic);
  Open(q2_, false, uni::lmOptimistic);
  q2_.Last();
  c_.StartTransaction();
  Edit(u"b");
  q_.Post();
  c_.Savepoint(u"s");
  Edit(u"c");
  q_.Post();
  q2_.Edit();
  q2_.FieldByName(u"v")->SetAsString(u"q");
  q2_.Post();
  c_.RollbackToSavepoint(u"s");
  EXPECT_EQ(ErrorOf([&] {
              Edit(u"d");
              q_.Post();
              q2_.Edit();
              q2_.FieldByName(u"v")->SetAsString(u"r");
              q2_.Post();
            }),
            "");
  c_.Commit();
  EXPECT_EQ(Rows(), "1d|2r");
}

// Cached changes applied after savepoints, some released, and gone back
// to: those applied since are pending again and apply once more.
TEST_F(PostedRowsTest, CachedChangesAppliedSinceASavepointGoneBackToApplyAgain) {
  struct Case {
    const char* name;
    bool release_inner;
    const char* back_to;
  };
  const Case cases[] = {
      {"back to the outer", false, "s1"},
      {"inner released, back to the outer", true, "s1"},
      {"back to the inner", false, "s2"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reconnect();
    other_.ExecSQL(u"delete from t where k <> 1");
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, true, uni::lmOptimistic);
    c_.StartTransaction();
    c_.Savepoint(u"s1");
    Edit(u"b");
    q_.Post();
    q_.ApplyUpdates();
    c_.Savepoint(u"s2");
    Append(q_, 2, "p");
    q_.ApplyUpdates();
    if (k.release_inner) c_.ReleaseSavepoint(u"s2");
    c_.RollbackToSavepoint(platform::String(U(k.back_to)));
    EXPECT_TRUE(q_.UpdatesPending());
    EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "");
    c_.Commit();
    q_.CommitUpdates();
    EXPECT_EQ(Rows(), "1b|2p");
    q_.Close();
  }
}

// A row posted by one dataset and then by another that read it after the
// first post, in a transaction rolled back (or gone back to a savepoint
// set before either post, or between them): the server holds the values
// from before the first post (or the second), which the second dataset
// never read; another user's change since is still refused.
TEST_F(PostedRowsTest, ARowPostedByTwoDatasetsInARolledBackTransactionIsComparedAsTheServerHoldsIt) {
  struct Case {
    const char* name;
    const char* savepoint;  // "": rolled back; "before", "between": gone back to one set there
    bool other;             // another user changes the row afterwards
    const char* held;       // the row after the rollback
  };
  const Case cases[] = {
      {"rolled back", "", false, "1a"},
      {"rolled back, another user's change", "", true, "1a"},
      {"back to a savepoint before both", "before", false, "1a"},
      {"back to a savepoint between them", "between", false, "1b"},
      {"back to a savepoint between them, another user's change", "between", true, "1b"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reconnect();
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, false, uni::lmOptimistic);
    c_.StartTransaction();
    if (std::string(k.savepoint) == "before") c_.Savepoint(u"s");
    Edit(u"b");
    q_.Post();
    if (std::string(k.savepoint) == "between") c_.Savepoint(u"s");
    Open(q2_, false, uni::lmOptimistic);
    q2_.Edit();
    q2_.FieldByName(u"v")->SetAsString(u"c");
    q2_.Post();
    if (std::string(k.savepoint).empty()) {
      c_.Rollback();
    } else {
      c_.RollbackToSavepoint(u"s");
      c_.Commit();
    }
    EXPECT_EQ(Rows(), k.held);
    ExpectPostedUnlessChanged(q2_, u"d", "1d", k.other);
    q2_.Close();
    q_.Close();
  }
}

// A dataset that only read a row another dataset posted in the
// transaction (after its last post, or between its two posts): gone back
// to a savepoint set before the posts or between them (the record posted
// in the transaction), or the whole transaction rolled back, the server
// holds what it held before, which is no other user's change; a change
// another user makes since is refused, and so is one made before the
// transaction that the record, read earlier, never saw.
TEST_F(PostedRowsTest, ARowOnlyReadAfterAnotherDatasetsPostIsComparedAsTheServerHoldsIt) {
  struct Case {
    const char* name;
    char end;            // 'f': back to a savepoint before the posts, 'm': between them, 'r': rolled back
    char read;           // the record read: 'l' after the last post, 'b' between the two, 'f' first of all
    bool other;          // another user changes the row afterwards
    const char* held;    // the row afterwards, as others read it
    const char* posted;  // the row once the record is posted ("": refused)
  };
  const Case cases[] = {
      {"back to a savepoint before the posts", 'f', 'l', false, "1a", "1d"},
      {"back to a savepoint before the posts, another user's change", 'f', 'l', true, "1x", ""},
      {"back to a savepoint between the posts", 'm', 'l', false, "1a", "1d"},
      {"rolled back", 'r', 'l', false, "1a", "1d"},
      {"rolled back, another user's change", 'r', 'l', true, "1x", ""},
      {"read between the posts, rolled back", 'r', 'b', false, "1a", "1d"},
      {"read before another user's change and the posts, rolled back", 'r', 'f', false, "1y", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reconnect();
    other_.ExecSQL(u"update t set v = 'a'");
    if (k.read == 'f') {
      Open(q2_, false, uni::lmOptimistic);
      other_.ExecSQL(u"update t set v = 'y'");
    }
    Open(q_, false, uni::lmOptimistic);
    c_.StartTransaction();
    if (k.end == 'f') c_.Savepoint(u"s");
    Edit(u"b");
    q_.Post();
    if (k.end == 'm') c_.Savepoint(u"s");
    if (k.read == 'b') Open(q2_, false, uni::lmOptimistic);
    Edit(u"c");
    q_.Post();
    if (k.read == 'l') Open(q2_, false, uni::lmOptimistic);
    if (k.end == 'r') {
      c_.Rollback();
    } else {
      c_.RollbackToSavepoint(u"s");
    }
    if (k.other) other_.ExecSQL(u"update t set v = 'x'");
    EXPECT_EQ(Rows(), k.held);
    const std::string error = ErrorOf([&] {
      q2_.Edit();
      q2_.FieldByName(u"v")->SetAsString(u"d");
      q2_.Post();
    });
    if (c_.InTransaction()) c_.Commit();
    if (std::string(k.posted).empty()) {
      EXPECT_TRUE(Contains(error, kChanged)) << error;
      EXPECT_EQ(Rows(), k.held);
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(Rows(), k.posted);
    }
    if (q2_.State() != platform::dsBrowse) q2_.Cancel();
    q2_.Close();
    q_.Close();
  }
}

// A row whose key has a NULL part (a unique index over quoted mixed-case
// columns lets such rows repeat), posted in a transaction rolled back: the
// record is found again by what the server holds and posted once; another
// user's change since is refused (as a row not found: the other columns
// find such a row).
TEST_F(PostedRowsTest, ARowWithANullKeyPartIsComparedAsTheServerHoldsIt) {
  c_.ExecSQL(u"create table w (\"Id\" int, \"ID\" text, v text, unique (\"Id\", \"ID\"))");
  auto post = [this](const char16_t* v) {
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(v);
    q_.Post();
  };
  auto rows = [&] { return Server(u"select \"Id\" || coalesce(\"ID\", '-') || v from w order by \"Id\", v"); };
  for (const bool other : {false, true}) {
    SCOPED_TRACE(other ? "another user's change" : "no other change");
    Reconnect();
    other_.ExecSQL(u"delete from w");
    other_.ExecSQL(u"insert into w values (2, null, 'b'), (2, 'x', 'y')");
    q_.SQL()->SetText(u"select \"Id\", \"ID\", v from " + unitest::OwnSchemaName() +
                      u".w order by \"Id\", \"ID\" nulls first");
    q_.SetKeyFields(u"");  // the unique index over both
    q_.SetLockMode(uni::lmOptimistic);
    q_.Open();
    ASSERT_TRUE(q_.Fields()->Fields(1)->IsNull());
    c_.StartTransaction();
    post(u"c");
    c_.Rollback();
    if (other) other_.ExecSQL(u"update w set v = 'o' where \"ID\" is null");
    const std::string error = ErrorOf([&] { post(u"d"); });
    if (other) {
      EXPECT_TRUE(Contains(error, kChanged) || Contains(error, "Found 0 records")) << error;
    } else {
      EXPECT_EQ(error, "");
    }
    EXPECT_EQ(rows(), other ? "2-o|2xy" : "2-d|2xy");
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    q_.Close();
  }
  q_.SetKeyFields(u"");
}

// The key changed in a post that a rollback took back: the row is on the
// server under its old key, and the record's next post, delete, refresh or
// pessimistic lock finds it there.
TEST_F(PostedRowsTest, AKeyChangedInARolledBackPostFindsTheRowAgain) {
  struct Case {
    const char* name;
    uni::TLockMode mode;
    char step;         // p: edit v to c and post; d: delete; r: refresh
    const char* held;  // the rows on the server afterwards
    const char* read;  // the record's k and v afterwards ("" when gone)
  };
  const Case cases[] = {
      {"posted again", uni::lmOptimistic, 'p', "5c", "5c"},
      {"posted again under a pessimistic lock", uni::lmPessimistic, 'p', "5c", "5c"},
      {"deleted", uni::lmOptimistic, 'd', "", ""},
      {"deleted under a pessimistic lock", uni::lmPessimistic, 'd', "", ""},
      {"refreshed", uni::lmOptimistic, 'r', "1a", "1a"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reconnect();
    other_.ExecSQL(u"delete from t");
    other_.ExecSQL(u"insert into t values (1, 'a')");
    Open(q_, false, k.mode);
    c_.StartTransaction();
    q_.Edit();
    q_.FieldByName(u"k")->SetAsInteger(5);
    q_.Post();
    c_.Rollback();
    EXPECT_EQ(Rows(), "1a");
    EXPECT_EQ(ErrorOf([&] {
                switch (k.step) {
                  case 'p': Edit(u"c"); q_.Post(); break;
                  case 'd': q_.Delete(); break;
                  case 'r': q_.RefreshRecord(); break;
                }
              }),
              "");
    EXPECT_EQ(Rows(), k.held);
    const std::string read = q_.IsEmpty() ? std::string()
                                          : unitest::Utf8(q_.FieldByName(u"k")->AsString() +
                                                          q_.FieldByName(u"v")->AsString());
    EXPECT_EQ(read, k.read);
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    q_.Close();
  }
}

// The first dataset of the row reads a column named like one of the table's
// that is not the table's (computed, or another table's): the second takes
// none of it, and after the rollback compares the column as the server
// holds it.
TEST_F(PostedRowsTest, ARowPostedByTwoDatasetsTakesOnlyTheTablesColumnsFromTheOther) {
  c_.ExecSQL(u"alter table t add column w text default 'w0'");
  c_.ExecSQL(u"create table u (k int primary key, w text)");
  c_.ExecSQL(u"insert into u values (1, 'uu')");
  const platform::String u = unitest::OwnSchemaName() + u".u";
  struct Case {
    const char* name;
    platform::String sql;  // the first dataset's
  };
  const Case cases[] = {
      {"computed", u"select k, v, 'zz'::text as w from " + Table() + u" t"},
      {"another table's", u"select t.k, t.v, u.w from " + Table() + u" t join " + u + u" u on u.k = t.k"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reconnect();
    q_.Close();
    q_.SQL()->SetText(k.sql);
    q_.SetKeyFields(u"k");
    q_.SetUpdatingTable(u"t");
    q_.SetLockMode(uni::lmOptimistic);
    q_.Open();
    q2_.Close();
    q2_.SQL()->SetText(u"select k, v, w from " + Table());
    q2_.SetKeyFields(u"k");
    q2_.SetLockMode(uni::lmOptimistic);
    q2_.Open();
    EXPECT_EQ(PostedByBothRolledBackThenPostedAgain(), "");
    EXPECT_EQ(Server(u"select k || v || w from t"), "1dw0");
    other_.ExecSQL(u"update t set v = 'a'");
    if (q2_.State() != platform::dsBrowse) q2_.Cancel();
    q2_.Close();
    q_.Close();
  }
}

// Two datasets over one table named two ways (with its schema or without,
// quoted, in capitals) post a row in a transaction rolled back: the second
// takes what the first kept; over a table of that name in another schema
// it takes nothing.
TEST_F(PostedRowsTest, ARowPostedByTwoDatasetsOverOneTableNamedTwoWaysIsComparedAsTheServerHoldsIt) {
  // Not a suffix: the server cuts a long name to its own schema's.
  const platform::String elsewhere = u"x" + unitest::OwnSchemaName();
  c_.ExecSQL(u"create schema " + elsewhere);
  c_.ExecSQL(u"create table " + elsewhere + u".t (k int primary key, v text)");
  c_.ExecSQL(u"insert into " + elsewhere + u".t values (1, 'p')");
  const platform::ScopeExit drop([&] { other_.ExecSQL(u"drop schema " + elsewhere + u" cascade"); });
  struct Case {
    const char* name;
    platform::String first;  // the first dataset's table; the second's is t
  };
  const Case cases[] = {
      {"with its schema", Table()},
      {"quoted", u"\"t\""},
      {"in capitals", u"T"},
      {"another schema's", elsewhere + u".t"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reconnect();
    other_.ExecSQL(u"update t set v = 'a'");
    for (auto [q, table] : {std::pair{&q_, k.first}, std::pair{&q2_, platform::String(u"t")}}) {
      q->Close();
      q->SQL()->SetText(u"select k, v from " + table);
      q->SetKeyFields(u"k");
      q->SetLockMode(uni::lmOptimistic);
      q->Open();
    }
    EXPECT_EQ(PostedByBothRolledBackThenPostedAgain(), "");
    EXPECT_EQ(Rows(), "1d");
    if (q2_.State() != platform::dsBrowse) q2_.Cancel();
    q2_.Close();
    q_.Close();
  }
}

// A dataset that posted a row in a transaction rolled back goes before the
// rollback (closed, freed, or closed and opened again to post the row once
// more), before or after another dataset that read the row after that post
// posts it too: what the first kept is not lost, and the next post of the
// row compares it as the server holds it; another user's change since is
// still refused.
TEST_F(PostedRowsTest, ARowPostedByADatasetThatWentBeforeTheRollbackIsComparedAsTheServerHoldsIt) {
  struct Case {
    const char* name;
    char end;           // c: closed; f: freed; r: closed, opened again and posted again
    bool second_first;  // the second dataset posts before the first goes
    bool again_first;   // the first (opened again) posts after the rollback, not the second
  };
  const Case cases[] = {
      {"closed, then the second posts", 'c', false, false},
      {"freed, then the second posts", 'f', false, false},
      {"the second posts, then the first is closed", 'c', true, false},
      {"the second posts, then the first is freed", 'f', true, false},
      {"opened again, then the second posts", 'r', false, false},
      {"opened again, then the second posts; the first posts after", 'r', false, true},
  };
  auto post = [](uni::ZOdeDidov& q, const char16_t* v) {
    q.Edit();
    q.FieldByName(u"v")->SetAsString(v);
    q.Post();
  };
  for (const Case& k : cases) {
    for (const bool other : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (other ? ", another user's change" : ""));
      Reconnect();
      other_.ExecSQL(u"update t set v = 'a'");
      auto first = std::make_unique<uni::ZOdeDidov>(nullptr);
      first->SetConnection(&c_);
      Open(*first, false, uni::lmOptimistic);
      c_.StartTransaction();
      post(*first, u"b");
      auto second_posts = [&] {
        Open(q2_, false, uni::lmOptimistic);
        post(q2_, u"c");
      };
      if (k.second_first) second_posts();
      switch (k.end) {
        case 'c': first->Close(); break;
        case 'f': first.reset(); break;
        case 'r':
          first->Close();
          first->Open();
          post(*first, u"d");
          break;
      }
      if (!k.second_first) second_posts();
      c_.Rollback();
      EXPECT_EQ(Rows(), "1a");
      ExpectPostedUnlessChanged(k.again_first ? *first : q2_, u"e", "1e", other);
      q2_.Close();
    }
  }
}

// A dataset posts a row, then gives it another key after a savepoint that
// is gone back to, and stays open or is closed: the row keeps its key, and
// another dataset that reads it and posts it in the transaction, rolled
// back, compares it as the server holds it; another user's change since is
// still refused.
TEST_F(PostedRowsTest, ARowWhoseKeyChangeWasRolledBackToASavepointIsTakenByTheNextDataset) {
  for (const bool closed : {false, true}) {
    for (const bool other : {false, true}) {
      SCOPED_TRACE(std::string(closed ? "closed" : "open") + (other ? ", another user's change" : ""));
      Reconnect();
      other_.ExecSQL(u"update t set v = 'a'");
      Open(q_, false, uni::lmOptimistic);
      c_.StartTransaction();
      Edit(u"b");
      q_.Post();
      c_.Savepoint(u"s");
      q_.Edit();
      q_.FieldByName(u"k")->SetAsInteger(2);
      q_.Post();
      c_.RollbackToSavepoint(u"s");
      if (closed) q_.Close();
      Open(q2_, false, uni::lmOptimistic);
      EXPECT_EQ(q2_.FieldByName(u"k")->AsInteger(), 1);
      q2_.Edit();
      q2_.FieldByName(u"v")->SetAsString(u"c");
      q2_.Post();
      c_.Rollback();
      EXPECT_EQ(Rows(), "1a");
      ExpectPostedUnlessChanged(q2_, u"e", "1e", other);
      q2_.Close();
      q_.Close();
    }
  }
}

// Two columns whose names differ only in case: a row two datasets posted
// in a transaction that was rolled back is compared, column by column,
// with what the server held before (and written as the record shows it).
TEST_F(PostedRowsTest, ColumnsWhoseNamesDifferInCaseKeepTheirOwnValues) {
  Reconnect();
  c_.ExecSQL(u"create table u (k int primary key, a text, \"A\" text)");
  c_.ExecSQL(u"insert into u values (1, 'a1', 'A1')");
  for (ZOdeDidov* q : {&q_, &q2_}) {
    q->SQL()->SetText(u"select k, a, \"A\" from " + unitest::OwnSchemaName() + u".u");
    q->SetKeyFields(u"k");
    q->SetLockMode(uni::lmOptimistic);
    q->Open();
  }
  c_.StartTransaction();
  q2_.Edit();
  q2_.Fields()->Fields(1)->SetAsString(u"a2");
  q2_.Post();
  q_.RefreshRecord();
  q_.Edit();
  q_.Fields()->Fields(2)->SetAsString(u"A2");
  q_.Post();
  c_.Rollback();
  EXPECT_EQ(Server(u"select a || \"A\" from u"), "a1A1");
  EXPECT_EQ(ErrorOf([&] {
              q_.Edit();
              q_.Fields()->Fields(2)->SetAsString(u"A3");
              q_.Post();
            }),
            "");
  EXPECT_EQ(Server(u"select a || \"A\" from u"), "a2A3");
}

// Key columns named in mixed case, or two whose names differ only in case:
// a row posted by two datasets in a transaction rolled back is matched by
// its own key only, and posted again is compared as the server holds it.
TEST_F(PostedRowsTest, KeyColumnsNamedInMixedCaseMatchTheirOwnRowOnly) {
  struct Case {
    const char* name;
    const char* create;
    const char* rows;
    int first_row, second_row;  // the records the datasets post, from 1
    bool gone;                  // another user deletes the first's row before it posts again
    const char* held;           // the rows once the first posts again (refused when gone)
  };
  const Case cases[] = {
      {"quoted key Id, one row", "create table w (\"Id\" int primary key, v text)", "(1, 'a'), (2, 'b')",
       1, 1, false, "(1,e)|(2,b)"},
      {"keys k and K, one row",
       "create table w (k int, \"K\" int, v text, primary key (k, \"K\"))", "(1, 2, 'a'), (2, 1, 'b')",
       1, 1, false, "(1,2,e)|(2,1,b)"},
      {"keys k and K, rows of swapped values",
       "create table w (k int, \"K\" int, v text, primary key (k, \"K\"))", "(1, 2, 'a'), (2, 1, 'b')",
       1, 2, false, "(1,2,e)|(2,1,b)"},
      {"keys k and K, rows of swapped values, the first's deleted since",
       "create table w (k int, \"K\" int, v text, primary key (k, \"K\"))", "(1, 2, 'a'), (2, 1, 'b')",
       1, 2, true, "(2,1,b)"},
  };
  auto post = [](ZOdeDidov& q, const char16_t* v) {
    q.Edit();
    q.FieldByName(u"v")->SetAsString(v);
    q.Post();
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reconnect();
    c_.ExecSQL(u"drop table if exists w");
    c_.ExecSQL(U(k.create));
    c_.ExecSQL(U(std::string("insert into w values ") + k.rows));
    for (ZOdeDidov* q : {&q_, &q2_}) {
      q->Close();
      q->SQL()->SetText(u"select * from " + unitest::OwnSchemaName() + u".w order by 1");
      q->SetKeyFields(u"");
      q->SetLockMode(uni::lmOptimistic);
      q->Open();
    }
    q_.SetRecNo(k.first_row);
    q2_.SetRecNo(k.second_row);
    c_.StartTransaction();
    post(q2_, u"c");
    q_.RefreshRecord();
    post(q_, u"d");
    c_.Rollback();
    if (k.gone) other_.ExecSQL(u"delete from w where k = 1");
    EXPECT_EQ(ErrorOf([&] { post(q_, u"e"); }).empty(), !k.gone);
    EXPECT_EQ(Server(u"select string_agg(w::text, '|' order by w::text) from w"), k.held);
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    q_.Close();
    q2_.Close();
  }
}

}  // namespace
