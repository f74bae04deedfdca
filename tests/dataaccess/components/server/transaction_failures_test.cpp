// The user's transaction when the server refuses it: a serialization
// failure or deadlock at a statement or at COMMIT, a statement that broke
// the transaction, a session ended while the program sat idle in it, and
// AutoCommit off. Nothing is reported done that is not on the server, and
// cached changes the server lost are pending again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "dataaccess/components/uni.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/failing_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

constexpr const char* kNotOnTheServer = "what was posted in it did not reach the server";
constexpr const char* kStatementFailed = "a statement in it had failed";
constexpr const char* kTerminated = "terminating connection due to administrator command";
constexpr const char* kNotSerialized = "could not serialize access";

class TransactionFailuresTest : public unitest::FailingSessionsTest {
 protected:
  void SetUp() override {
    FailingSessionsTest::SetUp();
    if (IsSkipped()) return;
    CreateTable();
  }
};

// A statement of the user's fails inside the transaction (a key
// violation, a serialization failure, a deadlock): the server answers the
// COMMIT that follows with a rollback and no error. The commit fails and
// says the posted rows are not on the server; rows a cached dataset applied
// in it are pending again and go out with the next apply.
TEST_F(TransactionFailuresTest, ACommitAfterAFailedStatementFails) {
  c_.ExecSQL(u"create function deadlock() returns void language plpgsql as $$ begin "
             u"raise exception 'deadlock detected' using errcode = '40P01'; end $$");
  struct Case {
    const char* name;
    dataaccess::TCRIsolationLevel level;
    const char16_t* statement;
    const char* error;
  };
  const Case cases[] = {
      {"key violation", dataaccess::ilReadCommitted, u"insert into t values (1, 'dup')", "duplicate key"},
      {"serialization failure", dataaccess::ilRepeatableRead, u"update t set v = 'mine' where k = 1", kNotSerialized},
      {"deadlock", dataaccess::ilReadCommitted, u"select deadlock()", "deadlock detected"},
  };
  for (const Case& k : cases) {
    for (bool cached : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (cached ? ", cached" : ", posted"));
      other_.ExecSQL(u"delete from t where k <> 1");
      other_.ExecSQL(u"update t set v = 'a'");
      Open(q_, cached);
      c_.StartTransaction(k.level, false);
      Append(q_, 2, "b");
      if (cached) q_.ApplyUpdates();
      other_.ExecSQL(u"update t set v = 'other' where k = 1");
      EXPECT_TRUE(Contains(ErrorOf([&] { c_.ExecSQL(k.statement); }), k.error));
      // The driver has no retaining commit: the transaction stays as it is.
      EXPECT_EQ(ErrorOf([&] { c_.CommitRetaining(); }), "Operation is not supported by the database");
      EXPECT_TRUE(c_.InTransaction());
      const std::string error = ErrorOf([&] { c_.Commit(); });
      EXPECT_TRUE(Contains(error, kNotOnTheServer)) << error;
      EXPECT_TRUE(Contains(error, kStatementFailed)) << error;
      EXPECT_FALSE(c_.InTransaction());
      EXPECT_EQ(Rows(), "1other");
      if (!cached) continue;
      EXPECT_TRUE(q_.UpdatesPending());
      q_.ApplyUpdates();
      q_.CommitUpdates();
      EXPECT_EQ(Rows(), "1other|2b");
    }
  }
}

// A serialization failure at a dataset's change (REPEATABLE READ) goes
// back to the change's savepoint: the change stays in the record or
// pending, the transaction goes on and commits what it holds. One at the
// COMMIT (SERIALIZABLE, write skew) says what was lost, and rows applied in
// it are pending again.
TEST_F(TransactionFailuresTest, SerializationFailuresKeepTheChanges) {
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "posted");
    other_.ExecSQL(u"delete from t where k <> 1");
    other_.ExecSQL(u"update t set v = 'a'");
    c_.StartTransaction(dataaccess::ilRepeatableRead, false);
    Open(q_, cached);
    Append(q_, 2, "b");
    if (cached) q_.ApplyUpdates();
    other_.ExecSQL(u"update t set v = 'other' where k = 1");
    q_.First();
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"mine");
    const std::string error = ErrorOf([&] {
      q_.Post();
      if (cached) q_.ApplyUpdates();
    });
    EXPECT_TRUE(Contains(error, kNotSerialized)) << error;
    EXPECT_EQ(q_.State(), cached ? platform::dsBrowse : platform::dsEdit);
    EXPECT_EQ(q_.UpdatesPending(), cached);
    ASSERT_TRUE(c_.InTransaction());
    c_.Commit();
    EXPECT_EQ(Rows(), "1other|2b");
    if (cached) {
      q_.ApplyUpdates();
    } else {
      q_.Post();
    }
    EXPECT_EQ(Rows(), "1mine|2b");
  }
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached, at commit" : "posted, at commit");
    other_.ExecSQL(u"delete from t where k <> 1");
    other_.ExecSQL(u"update t set v = 'a'");
    c_.StartTransaction(dataaccess::ilSnapshot, false);
    Open(q_, cached);
    Append(q_, 2, "b");
    if (cached) q_.ApplyUpdates();
    other_.StartTransaction(dataaccess::ilSnapshot, false);
    other_.ExecSQL(u"select count(*) from t");
    other_.ExecSQL(u"insert into t values (3, 'c')");
    other_.Commit();
    const std::string error = ErrorOf([&] { c_.Commit(); });
    EXPECT_TRUE(Contains(error, kNotOnTheServer)) << error;
    EXPECT_TRUE(Contains(error, kNotSerialized)) << error;
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Rows(), "1a|3c");
    if (!cached) continue;
    EXPECT_TRUE(q_.UpdatesPending());
    q_.ApplyUpdates();
    EXPECT_EQ(Rows(), "1a|2b|3c");
  }
}

// A transaction a pessimistic lock started, in which another dataset posted
// a row and a statement of the user's then failed: the locked record's post
// meets the broken transaction and stays in the record; ending the lock
// cannot commit the transaction and says so.
TEST_F(TransactionFailuresTest, ALocksTransactionAFailedStatementBrokeFailsAtItsEnd) {
  Open(q_, false, uni::lmPessimistic);
  Open(q2_, false);
  q_.Edit();
  q_.FieldByName(u"v")->SetAsString(u"mine");
  ASSERT_TRUE(c_.InTransaction());
  Append(q2_, 2, "b");
  EXPECT_TRUE(Contains(ErrorOf([&] { c_.ExecSQL(u"insert into t values (1, 'dup')"); }), "duplicate key"));
  EXPECT_TRUE(Contains(ErrorOf([&] { q_.Post(); }), "current transaction is aborted"));
  EXPECT_EQ(q_.State(), platform::dsEdit);
  const std::string error = ErrorOf([&] { q_.Cancel(); });
  EXPECT_TRUE(Contains(error, "The lock's transaction could not be committed")) << error;
  EXPECT_TRUE(Contains(error, kStatementFailed)) << error;
  EXPECT_FALSE(c_.InTransaction());
  EXPECT_EQ(q_.State(), platform::dsBrowse);
  EXPECT_EQ(Rows(), "1a");
}

// A dataset's change that the server picks as a deadlock's victim goes
// back to the change's savepoint: the change stays in the record, the
// transaction goes on with what it held, and the change goes out once the
// other session is done.
TEST_F(TransactionFailuresTest, ADeadlockAtAChangeKeepsIt) {
  other_.ExecSQL(u"insert into t values (2, 'b')");
  uni::TUniConnection watch(nullptr);
  unitest::ConfigureUni(watch, server_);
  watch.Connect();
  Open(q_, false);
  c_.StartTransaction();
  q_.Edit();
  q_.FieldByName(u"v")->SetAsString(u"mine");
  q_.Post();
  // The other session waits long before it looks for a deadlock: this one
  // finds it and is the victim.
  other_.ExecSQL(u"set deadlock_timeout = '60s'");
  other_.StartTransaction();
  other_.ExecSQL(u"update t set v = 'other' where k = 2");
  const int32_t other_pid = unitest::Pid(other_);
  std::atomic<bool> other_done{false};
  std::string other_error;
  std::thread blocked([&] {
    other_error = ErrorOf([&] { other_.ExecSQL(u"update t set v = 'other' where k = 1"); });
    other_done = true;
  });
  const platform::ScopeExit join([&] {
    if (blocked.joinable()) {
      if (c_.InTransaction()) c_.Rollback();
      blocked.join();
    }
  });
  ZOdeDidov waits(nullptr);
  waits.SetConnection(&watch);
  waits.SQL()->SetText(u"select count(*) from pg_stat_activity where wait_event_type = 'Lock' and pid = " +
                       platform::IntToStr(other_pid));
  const auto waiting = [&] {
    waits.Close();
    waits.Open();
    return waits.Fields()->Fields(0)->AsInteger() > 0;
  };
  for (int i = 0; i < 600 && !waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  q_.Next();
  q_.Edit();
  q_.FieldByName(u"v")->SetAsString(u"mine");
  const std::string error = ErrorOf([&] { q_.Post(); });
  EXPECT_TRUE(Contains(error, "deadlock detected")) << error;
  EXPECT_EQ(q_.State(), platform::dsEdit);
  ASSERT_TRUE(c_.InTransaction());
  EXPECT_EQ(ErrorOf([&] { c_.Commit(); }), "");
  blocked.join();
  EXPECT_TRUE(other_done);
  EXPECT_EQ(other_error, "");
  other_.Commit();
  EXPECT_EQ(Rows(), "1other|2other");
  q_.Post();
  EXPECT_EQ(Rows(), "1other|2mine");
}

// The driver has no CommitRetaining or RollbackRetaining: either says so
// and leaves the transaction and what was applied in it as they were.
TEST_F(TransactionFailuresTest, RetainingEndsAreRefusedAndChangeNothing) {
  Open(q_, true);
  c_.StartTransaction();
  Append(q_, 2, "b");
  q_.ApplyUpdates();
  for (const auto& end : {std::function<void()>([&] { c_.CommitRetaining(); }),
                          std::function<void()>([&] { c_.RollbackRetaining(); })}) {
    EXPECT_EQ(ErrorOf(end), "Operation is not supported by the database");
    EXPECT_TRUE(c_.InTransaction());
    EXPECT_FALSE(q_.UpdatesPending());
    EXPECT_EQ(Rows(), "1a");
  }
  c_.Commit();
  EXPECT_EQ(Rows(), "1a|2b");
}

// A rollback to a savepoint undoes on the server what was applied since:
// those rows of every dataset are pending again (rows applied before it
// stay applied), as a rollback to a savepoint set since a released one
// also pends those; they go out once with the next apply.
TEST_F(TransactionFailuresTest, RowsAppliedAfterASavepointRolledBackToArePendingAgain) {
  Open(q_, true);
  Open(q2_, true);
  c_.StartTransaction();
  Append(q_, 2, "b");
  q_.ApplyUpdates();
  c_.Savepoint(u"S1");
  Append(q_, 3, "c");
  q_.ApplyUpdates();
  c_.Savepoint(u"s2");
  Append(q2_, 4, "d");
  q2_.ApplyUpdates();
  c_.RollbackToSavepoint(u"s2");
  EXPECT_FALSE(q_.UpdatesPending());
  EXPECT_TRUE(q2_.UpdatesPending());
  q2_.ApplyUpdates();
  c_.Savepoint(u"s3");
  c_.ReleaseSavepoint(u"s3");
  // (The server folds the names to lower case.)
  c_.RollbackToSavepoint(u"s1");
  EXPECT_TRUE(q_.UpdatesPending());
  EXPECT_TRUE(q2_.UpdatesPending());
  c_.Commit();
  EXPECT_EQ(Rows(), "1a|2b");
  for (ZOdeDidov* q : {&q_, &q2_}) {
    q->ApplyUpdates();
    q->CommitUpdates();
  }
  EXPECT_EQ(Rows(), "1a|2b|3c|4d");
}

// A refresh would drop the cached changes applied in the running
// transaction, which its rollback (to a savepoint) makes pending again: it
// is refused, naming them, until the cache or the transaction commits.
TEST_F(TransactionFailuresTest, ARefreshKeepsTheChangesAppliedInTheRunningTransaction) {
  for (const bool commit_cache : {false, true}) {
    SCOPED_TRACE(commit_cache ? "the cache commits" : "the transaction commits");
    other_.ExecSQL(u"delete from t where k > 1");
    Open(q_, true);
    c_.StartTransaction();
    c_.Savepoint(u"s");
    Append(q_, 2, "b");
    q_.ApplyUpdates();
    const std::string refused = ErrorOf([&] { q_.Refresh(); });
    EXPECT_TRUE(Contains(refused, "applied in the running transaction (1 inserted)")) << refused;
    c_.RollbackToSavepoint(u"s");
    EXPECT_TRUE(q_.UpdatesPending());
    q_.ApplyUpdates();
    if (commit_cache) q_.CommitUpdates();
    EXPECT_EQ(ErrorOf([&] { q_.Refresh(); }).empty(), commit_cache);
    c_.Commit();
    EXPECT_EQ(ErrorOf([&] { q_.Refresh(); }), "");
    EXPECT_EQ(q_.RecordCount(), 2);
    EXPECT_EQ(Rows(), "1a|2b");
  }
}

// A quick refresh (checking for deleted rows or not) keeps the cached
// changes applied in the running transaction, a delete among them whose
// row the server no longer lists: the rollback makes them pending again
// and they go out once more.
TEST_F(TransactionFailuresTest, AQuickRefreshKeepsTheChangesAppliedInTheRunningTransaction) {
  for (const bool check_deleted : {true, false}) {
    SCOPED_TRACE(check_deleted ? "deleted rows checked" : "deleted rows not checked");
    other_.ExecSQL(u"delete from t");
    other_.ExecSQL(u"insert into t values (1, 'a'), (2, 'b'), (3, 'c')");
    Open(q_, true);
    q_.First();
    q_.Delete();
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"x");
    q_.Post();
    Append(q_, 4, "d");
    c_.StartTransaction();
    q_.ApplyUpdates();
    EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(check_deleted); }), "");
    c_.Rollback();
    EXPECT_TRUE(q_.UpdatesPending());
    EXPECT_EQ(Rows(), "1a|2b|3c");
    EXPECT_EQ(ErrorOf([&] { q_.CommitUpdates(); }), "");
    EXPECT_EQ(Rows(), "2x|3c|4d");
    q_.Close();
  }
}

// A rollback to a savepoint set before a pessimistic edit locked its row
// releases the row on the server: the post locks it again and compares it,
// so a change another session made meanwhile is not overwritten. One to a
// savepoint set after the lock keeps the row locked.
TEST_F(TransactionFailuresTest, ARollbackToASavepointBeforeALockEndsTheLock) {
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "savepoint before the lock" : "savepoint after the lock");
    other_.ExecSQL(u"update t set v = 'a'");
    q_.Close();
    Open(q_, false, uni::lmPessimistic);
    c_.StartTransaction();
    if (before) c_.Savepoint(u"s");
    q_.Edit();
    if (!before) c_.Savepoint(u"s");
    q_.FieldByName(u"v")->SetAsString(u"mine");
    c_.RollbackToSavepoint(u"s");
    other_.ExecSQL(u"set lock_timeout = '50ms'");
    const std::string other = ErrorOf([&] { other_.ExecSQL(u"update t set v = 'other' where k = 1"); });
    other_.ExecSQL(u"reset lock_timeout");
    const std::string post = ErrorOf([&] { q_.Post(); });
    if (c_.InTransaction()) c_.Commit();
    if (before) {
      EXPECT_EQ(other, "");
      EXPECT_TRUE(Contains(post, "Record was changed by another user")) << post;
      EXPECT_EQ(Rows(), "1other");
      q_.Cancel();
    } else {
      EXPECT_TRUE(Contains(other, "lock timeout")) << other;
      EXPECT_EQ(post, "");
      EXPECT_EQ(Rows(), "1mine");
    }
  }
  q_.SetLockMode(uni::lmNone);
}

// With AutoCommit off (the connection's or the dataset's) outside a
// transaction each post and apply is still committed at once: the server
// commits every statement of a session outside a transaction. Only a
// change under a pessimistic lock, whose transaction the lock started,
// waits for the user's commit when the dataset's AutoCommit is off.
TEST_F(TransactionFailuresTest, AutoCommitOff) {
  struct Case {
    const char* name;
    bool connection;
    bool dataset;
  };
  const Case cases[] = {{"connection", false, true}, {"dataset", true, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    other_.ExecSQL(u"delete from t where k <> 1");
    c_.SetAutoCommit(k.connection);
    q_.SetAutoCommit(k.dataset);
    Open(q_, false);
    Append(q_, 2, "b");
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Rows(), "1a|2b");
    Open(q_, true);
    Append(q_, 3, "c");
    q_.ApplyUpdates();
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Rows(), "1a|2b|3c");
    q_.CommitUpdates();
    Open(q_, false, uni::lmPessimistic);
    q_.Last();
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"locked");
    q_.Post();
    EXPECT_EQ(c_.InTransaction(), !k.dataset);
    EXPECT_EQ(Rows(), k.dataset ? "1a|2b|3locked" : "1a|2b|3c");
    if (c_.InTransaction()) c_.Commit();
    EXPECT_EQ(Rows(), "1a|2b|3locked");
    q_.SetLockMode(uni::lmNone);
  }
}

// The session ends while the program sits idle in the user's transaction.
// Whatever the user does next meets the loss: the error reaches the caller,
// a record being posted stays to be posted, rows a cached dataset applied
// in the lost transaction are pending again, and a commit says that what
// was posted in it is not on the server.
TEST_F(TransactionFailuresTest, ASessionLostIdleInTheTransaction) {
  const char* actions[] = {"post", "apply", "commit", "rollback"};
  for (const bool failover : {false, true}) {
    for (const std::string action : actions) {
      SCOPED_TRACE(action + (failover ? ", failover" : ""));
      c_.Options()->SetLocalFailover(failover);
      if (!c_.Connected()) c_.Connect();
      c_.ExecSQL(u"set search_path to " + unitest::OwnSchemaName() + u", public");
      other_.ExecSQL(u"delete from t where k <> 1");
      const bool cached = action != "post";
      Open(q_, cached);
      c_.StartTransaction();
      Append(q_, 2, "b");
      if (cached) q_.ApplyUpdates();
      Kill(c_);
      const std::string error = ErrorOf([&] {
        if (action == "post" || action == "apply") Append(q_, 3, "c");
        if (action == "apply") q_.ApplyUpdates();
        if (action == "commit") c_.Commit();
        if (action == "rollback") c_.Rollback();
      });
      EXPECT_TRUE(Contains(error, kTerminated)) << error;
      EXPECT_EQ(Contains(error, kNotOnTheServer), action == "commit") << error;
      // A post says that the row posted before went with the session.
      EXPECT_EQ(Contains(error, "rows posted in it before did not reach the server"), action == "post") << error;
      EXPECT_FALSE(c_.InTransaction());
      EXPECT_EQ(Rows(), "1a");
      // A commit after the loss does not pass for done either.
      EXPECT_NE(ErrorOf([&] { c_.Commit(); }), "");
      if (!c_.Connected()) c_.Connect();
      if (cached) {
        EXPECT_TRUE(q_.UpdatesPending());
        q_.ApplyUpdates();
        EXPECT_EQ(Rows(), action == "apply" ? "1a|2b|3c" : "1a|2b");
      } else {
        // The row posted before the loss was reported done and went with the
        // transaction; the one being posted is kept.
        EXPECT_EQ(q_.State(), platform::dsInsert);
        q_.Post();
        EXPECT_EQ(Rows(), "1a|3c");
      }
      q_.Close();
    }
  }
}

// The user's own statements that changed rows in a transaction the
// session was lost in are named as lost with it, beside the posted rows; a
// statement that changed nothing is not. The session is ended by the
// server's idle_in_transaction_session_timeout while the program sits idle.
TEST_F(TransactionFailuresTest, ChangesOfTheUsersStatementsInALostTransactionAreNamed) {
  constexpr const char* kIdleTimeout = "terminating connection due to idle-in-transaction timeout";
  constexpr const char* kPosted = "rows posted in it before did not reach the server";
  constexpr const char* kChanged = "changes of statements executed in it";
  struct Case {
    const char* name;
    const char16_t* statement;  // run in the transaction, or nullptr
    bool post;
    bool changed;  // the statement changed rows
  };
  const Case cases[] = {
      {"insert", u"insert into t values (5, 'e')", false, true},
      {"update and a posted row", u"update t set v = 'z' where k = 1", true, true},
      {"delete of no row", u"delete from t where k = 99", false, false},
      {"posted row only", nullptr, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (!c_.Connected()) c_.Connect();
    c_.ExecSQL(u"set search_path to " + unitest::OwnSchemaName() + u", public");
    other_.ExecSQL(u"delete from t where k <> 1");
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, false);
    c_.StartTransaction();
    c_.ExecSQL(u"set idle_in_transaction_session_timeout = '1s'");
    if (k.statement != nullptr) c_.ExecSQL(k.statement);
    if (k.post) Append(q_, 2, "b");
    const String pid = platform::IntToStr(unitest::Pid(c_));
    // The server's clock ends the session; the bound only keeps a session
    // that is never seen idle from holding the test for ever.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Server(u"select count(*) from pg_stat_activity where pid = " + pid) != "0" &&
           std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string error = ErrorOf([&] { c_.ExecSQL(u"insert into t values (6, 'f')"); });
    EXPECT_TRUE(Contains(error, kIdleTimeout)) << error;
    EXPECT_EQ(Contains(error, kPosted), k.post) << error;
    EXPECT_EQ(Contains(error, kChanged), k.changed) << error;
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Rows(), "1a");
    q_.Close();
  }
}

}  // namespace

// A statement's text in the running transaction changed a row whose cached
// edit was applied in it: a quick refresh leaves the record as the edit
// went out, so the rollback makes the user's edit pending, not the text's.
TEST_F(TransactionFailuresTest, ARecordsRefreshOverAChangeAppliedInTheRunningTransactionIsRefused) {
  for (const uni::TLockMode mode : {uni::lmNone, uni::lmPessimistic}) {
    SCOPED_TRACE(mode == uni::lmNone ? "no lock" : "pessimistic");
    other_.ExecSQL(u"delete from t");
    other_.ExecSQL(u"insert into t values (1, 'a'), (2, 'b')");
    Open(q_, true, mode);
    c_.StartTransaction();
    q_.Last();
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"x");
    q_.Post();
    q_.ApplyUpdates();
    c_.ExecSQL(u"update t set v = 'z' where k = 2");
    EXPECT_NE(ErrorOf([&] { q_.RefreshRecord(); }).find("applied in the running transaction"), std::string::npos);
    EXPECT_EQ(q_.FieldByName(u"v")->AsString(), u"x");
    // A record without such a change is read as before.
    other_.ExecSQL(u"update t set v = 'o' where k = 1");
    q_.First();
    EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "");
    EXPECT_EQ(q_.FieldByName(u"v")->AsString(), u"o");
    c_.Rollback();
    EXPECT_TRUE(q_.UpdatesPending());
    EXPECT_EQ(SendAgain(q_), "");
    EXPECT_EQ(Rows(), "1o|2x");
    q_.Close();
  }
}

TEST_F(TransactionFailuresTest, AQuickRefreshLeavesAnAppliedEditAsItWentOut) {
  for (const uni::TLockMode mode : {uni::lmNone, uni::lmPessimistic}) {
    for (const bool check_deleted : {true, false}) {
      SCOPED_TRACE(std::string(mode == uni::lmNone ? "no lock" : "pessimistic") +
                   (check_deleted ? ", deleted rows checked" : ", deleted rows not checked"));
      other_.ExecSQL(u"delete from t");
      other_.ExecSQL(u"insert into t values (1, 'a'), (2, 'b')");
      Open(q_, true, mode);
      c_.StartTransaction();
      q_.Last();
      q_.Edit();
      q_.FieldByName(u"v")->SetAsString(u"x");
      q_.Post();
      q_.ApplyUpdates();
      c_.ExecSQL(u"update t set v = 'z' where k = 2");
      other_.ExecSQL(u"update t set v = 'o' where k = 1");
      EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(check_deleted); }), "");
      q_.First();
      EXPECT_EQ(q_.FieldByName(u"v")->AsString(), u"o");
      c_.Rollback();
      EXPECT_TRUE(q_.UpdatesPending());
      EXPECT_EQ(SendAgain(q_), "");
      EXPECT_EQ(Rows(), "1o|2x");
      q_.Close();
    }
  }
}
