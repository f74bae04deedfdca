// Row locks of several datasets on one connection, against the test
// cluster: they share the lock transaction, and however one of them ends,
// the rows the others locked stay locked until the last lock ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataaccess/components/uni.h"
#include "platform/db/field.h"
#include "tests/dataaccess/components/server/two_sessions.h"

namespace {

class SharedLocksTest : public unitest::TwoSessionsTest {
 protected:
  // Whether the other session finds row `k` locked.
  bool Locked(int k) {
    const std::string e =
        ErrorOf([&] { other_.ExecSQL(U("select 1 from t where k = " + std::to_string(k) + " for update nowait")); });
    return e.find("could not obtain lock") != std::string::npos;
  }
};

// Datasets 2 and 3 hold a row lock (a pessimistic edit, or Lock under
// another mode) when the first ends its own in one of the ways a lock
// ends: their rows stay locked, the other session's change waits, and
// their posts reach the server over nothing. The last lock out commits.
TEST_F(SharedLocksTest, ALockEndingKeepsTheLocksOfTheOtherDataSets) {
  c_.ExecSQL(u"create table t (k int primary key, v text)");
  ZOdeDidov q3(nullptr);
  q3.SetName(u"q3");
  q3.SetConnection(&c_);
  ZOdeDidov* qs[] = {&q_, &q2_, &q3};
  const auto set = [](ZOdeDidov& q, const char16_t* v) { q.FieldByName(u"v")->SetAsString(v); };
  struct Ending {
    const char* name;
    std::function<void(ZOdeDidov&)> end;
    const char* row1;  // row 1 once every lock ended
  };
  const Ending endings[] = {
      {"post", [&](ZOdeDidov& q) { set(q, u"mine"); q.Post(); }, "mine"},
      {"cancel", [&](ZOdeDidov& q) { set(q, u"mine"); q.Cancel(); }, "a"},
      {"close", [&](ZOdeDidov& q) { set(q, u"mine"); q.Close(); }, "a"},
      {"delete", [&](ZOdeDidov& q) { q.Cancel(); q.Delete(); }, ""},
      {"post refused", [&](ZOdeDidov& q) {
         set(q, u"bad");
         EXPECT_NE(ErrorOf([&] { q.Post(); }), "");
         q.Cancel();
       }, "a"},
  };
  // How datasets 2 and 3 hold their locks.
  struct Hold {
    const char* name;
    uni::TLockMode mode;
    bool lock_call;
  };
  const Hold holds[] = {{"pessimistic edit", uni::lmPessimistic, false},
                        {"Lock, then an edit", uni::lmNone, true},
                        {"optimistic Lock, then an edit", uni::lmOptimistic, true}};
  for (const int count : {2, 3}) {
    for (const Hold& hold : holds) {
      for (const Ending& ending : endings) {
        SCOPED_TRACE(std::to_string(count) + " datasets, " + hold.name + ", the first ends by " + ending.name);
        for (ZOdeDidov* q : qs) q->Close();
        c_.ExecSQL(u"drop table t");
        c_.ExecSQL(u"create table t (k int primary key, v text check (v <> 'bad'))");
        c_.ExecSQL(u"insert into t values (1, 'a'), (2, 'b'), (3, 'c')");
        for (int i = 0; i < count; ++i) {
          ZOdeDidov& q = *qs[i];
          q.SQL()->SetText(U("select k, v from t where k = " + std::to_string(i + 1)));
          q.SetLockMode(i == 0 ? uni::lmPessimistic : hold.mode);
          q.Open();
          if (i > 0 && hold.lock_call) q.Lock();
          q.Edit();
        }
        ending.end(q_);
        for (int i = 1; i < count; ++i) EXPECT_TRUE(Locked(i + 1)) << "row " << i + 1;
        set(q2_, u"mine2");
        EXPECT_EQ(ErrorOf([&] { q2_.Post(); }), "");
        if (count == 3) {
          EXPECT_TRUE(Locked(3));
          EXPECT_TRUE(c_.InTransaction());
          q3.Cancel();
          // (A lock Lock took outlasts a cancelled edit.)
          if (hold.lock_call) q3.UnLock();
        }
        EXPECT_FALSE(c_.InTransaction());
        EXPECT_EQ(Server(u"select string_agg(k || v, '|' order by k) from t"),
                  std::string(*ending.row1 != 0 ? "1" : "") + ending.row1 + (*ending.row1 != 0 ? "|" : "") +
                      "2mine2|3c");
      }
    }
  }
  q3.Close();
}

// The same with the first dataset's locks under cached updates, held
// while its change is pending: applying, cancelling or closing it ends
// them, and the second dataset's row lock still holds.
TEST_F(SharedLocksTest, ACachedLockEndingKeepsTheLockOfAnotherDataSet) {
  struct Ending {
    const char* name;
    std::function<void()> end;
    const char* row1;
  };
  const Ending endings[] = {
      {"apply", [&] { q_.ApplyUpdates(); }, "mine"},
      {"cancel updates", [&] { q_.CancelUpdates(); }, "a"},
      {"close", [&] { q_.Close(); }, "a"},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    q_.Close();
    q2_.Close();
    c_.ExecSQL(u"drop table if exists t");
    c_.ExecSQL(u"create table t (k int primary key, v text)");
    c_.ExecSQL(u"insert into t values (1, 'a'), (2, 'b')");
    q_.SQL()->SetText(u"select k, v from t where k = 1");
    q_.SetLockMode(uni::lmPessimistic);
    q_.SetCachedUpdates(true);
    q_.Open();
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"mine");
    q_.Post();
    q2_.SQL()->SetText(u"select k, v from t where k = 2");
    q2_.SetLockMode(uni::lmPessimistic);
    q2_.Open();
    q2_.Edit();
    ending.end();
    EXPECT_TRUE(Locked(2));
    q2_.FieldByName(u"v")->SetAsString(u"mine2");
    EXPECT_EQ(ErrorOf([&] { q2_.Post(); }), "");
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Server(u"select string_agg(k || v, '|' order by k) from t"), std::string("1") + ending.row1 + "|2mine2");
  }
  q_.Close();
  q_.SetCachedUpdates(false);
}

// The connection's ApplyUpdates of a cached dataset while other datasets'
// row locks hold the transaction a lock started: it neither commits nor
// rolls back that transaction (which would free the locks and, on a
// failure, drop what another dataset posted in it): the rows it applied
// are committed with the last lock, a failure goes back to its own start.
TEST_F(SharedLocksTest, ConnectionApplyLeavesTheLockTransactionToTheLocks) {
  ZOdeDidov q3(nullptr);
  q3.SetName(u"q3");
  q3.SetConnection(&c_);
  struct Case {
    const char* name;
    const char16_t* value;  // q3's cached change of row 3
    bool fails;
    const char* rows;
  };
  const Case cases[] = {{"applied", u"c3", false, "1mine|2mine2|3c3"}, {"refused", u"bad", true, "1mine|2mine2|3c"}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    for (ZOdeDidov* q : {&q_, &q2_, &q3}) q->Close();
    c_.ExecSQL(u"drop table if exists t");
    c_.ExecSQL(u"create table t (k int primary key, v text check (v <> 'bad'))");
    c_.ExecSQL(u"insert into t values (1, 'a'), (2, 'b'), (3, 'c')");
    q3.SQL()->SetText(u"select k, v from t where k = 3");
    q3.SetCachedUpdates(true);
    q3.Open();
    q3.Edit();
    q3.FieldByName(u"v")->SetAsString(tc.value);
    q3.Post();
    int k = 1;
    for (ZOdeDidov* q : {&q_, &q2_}) {
      q->SQL()->SetText(U("select k, v from t where k = " + std::to_string(k++)));
      q->SetLockMode(uni::lmPessimistic);
      q->Open();
      q->Edit();
    }
    q_.FieldByName(u"v")->SetAsString(u"mine");
    q_.Post();
    EXPECT_EQ(ErrorOf([&] { c_.ApplyUpdates({&q3}); }).empty(), !tc.fails);
    EXPECT_EQ(q3.UpdatesPending(), tc.fails);
    EXPECT_TRUE(Locked(2));
    EXPECT_TRUE(c_.InTransaction());
    q2_.FieldByName(u"v")->SetAsString(u"mine2");
    EXPECT_EQ(ErrorOf([&] { q2_.Post(); }), "");
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Server(u"select string_agg(k || v, '|' order by k) from t"), tc.rows);
  }
  q3.Close();
}

// The user's Commit or Rollback while two datasets hold pessimistic locks
// (in a transaction the first lock started, or one of the user's) is
// honoured and frees the rows; a post after it locks its row again and is
// refused when another session changed the row meanwhile, never writing
// over that change; a row nobody changed is posted and committed.
TEST_F(SharedLocksTest, APostAfterTheUserEndedTheLocksChecksItsRow) {
  for (const bool user_transaction : {false, true}) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(std::string(user_transaction ? "user's transaction, " : "") + (commit ? "commit" : "rollback"));
      q_.Close();
      q2_.Close();
      c_.ExecSQL(u"drop table if exists t");
      c_.ExecSQL(u"create table t (k int primary key, v text)");
      c_.ExecSQL(u"insert into t values (1, 'a'), (2, 'b')");
      if (user_transaction) c_.StartTransaction();
      int k = 1;
      for (ZOdeDidov* q : {&q_, &q2_}) {
        q->SQL()->SetText(U("select k, v from t where k = " + std::to_string(k++)));
        q->SetLockMode(uni::lmPessimistic);
        q->Open();
        q->Edit();
      }
      if (commit) {
        c_.Commit();
      } else {
        c_.Rollback();
      }
      EXPECT_FALSE(c_.InTransaction());
      EXPECT_FALSE(Locked(1));
      other_.ExecSQL(u"update t set v = 'theirs' where k = 1");
      q_.FieldByName(u"v")->SetAsString(u"mine");
      EXPECT_EQ(ErrorOf([&] { q_.Post(); }), "Record was changed by another user");
      q_.Cancel();
      q2_.FieldByName(u"v")->SetAsString(u"mine2");
      EXPECT_EQ(ErrorOf([&] { q2_.Post(); }), "");
      EXPECT_FALSE(c_.InTransaction());
      EXPECT_EQ(Server(u"select string_agg(k || v, '|' order by k) from t"), "1theirs|2mine2");
    }
  }
}

}  // namespace
