// A record lock's own transaction whose COMMIT fails (a deferred
// constraint, a serialization failure, the session ended at the commit or
// while the lock sat idle), and a session lost inside a transaction that holds
// posted, applied and locked rows of several datasets. The error says what
// did not reach the server; what the datasets still hold goes out once, when
// sent again.
#include <gtest/gtest.h>

#include <string>

#include "dataaccess/components/uni.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/failing_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

constexpr const char* kLockNotCommitted = "The lock's transaction could not be committed";
constexpr const char* kTerminated = "terminating connection due to administrator command";
constexpr const char* kPostedRowsLost = "rows posted in it before did not reach the server";

class LockCommitFailuresTest : public unitest::FailingSessionsTest {
 protected:
  void SetUp() override {
    FailingSessionsTest::SetUp();
    if (IsSkipped()) return;
    CreateTable();
    // While the session has "kvd.fail" set, COMMIT of a change of t fails
    // the way it names.
    c_.ExecSQL(u"create function fail_at_commit() returns trigger language plpgsql as $$ begin "
               u"case current_setting('kvd.fail', true) "
               u"when 'refuse' then raise exception 'refused at commit'; "
               u"when 'serialize' then raise exception 'could not serialize at commit' using errcode = '40001'; "
               u"when 'end' then perform pg_terminate_backend(pg_backend_pid()); perform pg_sleep(5); "
               u"else null; end case; return null; end $$");
    c_.ExecSQL(u"create constraint trigger fail_at_commit after insert or update or delete on t "
               u"deferrable initially deferred for each row execute function fail_at_commit()");
  }

  // Makes the next COMMIT of a change of t fail as `how` says; "lost" ends
  // the session, idle in its transaction, before it (as the server's idle
  // timeout would).
  void FailCommits(const std::string& how) {
    if (how != "lost") {
      c_.ExecSQL(U("set kvd.fail = '" + how + "'"));
      return;
    }
    Kill(c_, true);
  }

  void AllowCommits() {
    Reconnect();
    c_.ExecSQL(u"reset kvd.fail");
  }};

struct Failure {
  const char* how;
  const char* error;  // a part of the server's error
};
const Failure kFailures[] = {{"refuse", "refused at commit"},
                             {"serialize", "could not serialize at commit"},
                             {"end", kTerminated},
                             {"lost", kTerminated}};

// A pessimistic edit whose lock started the transaction: the post's COMMIT
// fails. The error names the lock's transaction and the cause, the edit
// stays in the record (a cached one pending) and goes out once when sent
// again.
TEST_F(LockCommitFailuresTest, AnEditWhoseLocksCommitFailsIsKept) {
  for (const Failure& f : kFailures) {
    for (const bool cached : {false, true}) {
      SCOPED_TRACE(std::string(f.how) + (cached ? ", cached" : ""));
      AllowCommits();
      other_.ExecSQL(u"update t set v = 'a' where k = 1");
      Open(q_, cached, uni::lmPessimistic);
      q_.Edit();
      ASSERT_TRUE(c_.InTransaction());
      q_.FieldByName(u"v")->SetAsString(u"mine");
      FailCommits(f.how);
      const std::string error = ErrorOf([&] {
        q_.Post();
        if (cached) q_.ApplyUpdates();
      });
      EXPECT_TRUE(Contains(error, f.error)) << error;
      // (Lost before the commit, the change met the loss: nothing else was
      // in the lock's transaction.)
      EXPECT_EQ(Contains(error, kLockNotCommitted), std::string(f.how) != "lost") << error;
      EXPECT_FALSE(Contains(error, kPostedRowsLost)) << error;
      EXPECT_FALSE(c_.InTransaction());
      EXPECT_EQ(Rows(), "1a");
      if (cached) {
        EXPECT_TRUE(q_.UpdatesPending());
      } else {
        EXPECT_EQ(q_.State(), platform::dsEdit);
      }
      AllowCommits();
      const std::string again = ErrorOf([&] {
        if (cached) {
          q_.ApplyUpdates();
          q_.CommitUpdates();
        } else {
          q_.Post();
        }
      });
      EXPECT_EQ(again, "");
      EXPECT_EQ(Rows(), "1mine");
      EXPECT_FALSE(c_.InTransaction());
      q_.Close();
    }
  }
}

// A delete under a lock (optimistic or pessimistic) whose COMMIT fails: the
// record stays in the dataset (or the dataset closed with its session), the
// row on the server, and a second delete removes both.
TEST_F(LockCommitFailuresTest, ADeleteWhoseLocksCommitFailsKeepsTheRecord) {
  for (const Failure& f : kFailures) {
    for (const uni::TLockMode mode : {uni::lmOptimistic, uni::lmPessimistic}) {
      SCOPED_TRACE(std::string(f.how) + (mode == uni::lmOptimistic ? ", optimistic" : ", pessimistic"));
      AllowCommits();
      other_.ExecSQL(u"delete from t where k <> 1");
      other_.ExecSQL(u"insert into t values (2, 'b')");
      Open(q_, false, mode);
      ASSERT_TRUE(q_.Locate(u"k", 2, {}));
      FailCommits(f.how);
      const std::string error = ErrorOf([&] { q_.Delete(); });
      EXPECT_TRUE(Contains(error, f.error)) << error;
      EXPECT_EQ(Rows(), "1a|2b");
      AllowCommits();
      // (A dataset without changes may close with its session.)
      if (!q_.Active()) {
        EXPECT_TRUE(Contains(error, kTerminated)) << error;
        q_.Open();
        ASSERT_TRUE(q_.Locate(u"k", 2, {}));
      }
      EXPECT_EQ(q_.RecordCount(), 2);
      EXPECT_EQ(q_.FieldByName(u"k")->AsInteger(), 2);
      EXPECT_EQ(ErrorOf([&] { q_.Delete(); }), "");
      EXPECT_EQ(Rows(), "1a");
      EXPECT_EQ(q_.RecordCount(), 1);
      q_.Close();
    }
  }
}

// Another dataset posts a row while a pessimistic edit holds the lock's
// transaction; the edit is cancelled, posted or closed and the COMMIT that
// ends the lock fails. The error names the lock's transaction (or the
// session lost in it) and says the posted row did not reach the server; a
// post stays in the record, and the close is done.
TEST_F(LockCommitFailuresTest, ARowPostedInALocksTransactionIsReportedLost) {
  for (const Failure& f : kFailures) {
    for (const char* end : {"cancel", "post", "close"}) {
      SCOPED_TRACE(std::string(f.how) + ", " + end);
      AllowCommits();
      other_.ExecSQL(u"delete from t where k <> 1");
      other_.ExecSQL(u"update t set v = 'a'");
      Open(q_, false, uni::lmPessimistic);
      Open(q2_, false, uni::lmNone);
      q_.Edit();
      q_.FieldByName(u"v")->SetAsString(u"mine");
      Append(q2_, 2, "b");
      FailCommits(f.how);
      const std::string error = ErrorOf([&] {
        if (std::string(end) == "cancel") q_.Cancel();
        if (std::string(end) == "post") q_.Post();
        if (std::string(end) == "close") q_.Close();
      });
      EXPECT_TRUE(Contains(error, f.error)) << error;
      EXPECT_TRUE(Contains(error, kLockNotCommitted) || Contains(error, kPostedRowsLost)) << error;
      if (std::string(end) == "close") {
        EXPECT_FALSE(q_.Active());
      } else {
        EXPECT_EQ(q_.State(), std::string(end) == "post" ? platform::dsEdit : platform::dsBrowse);
      }
      EXPECT_FALSE(c_.InTransaction());
      EXPECT_EQ(Rows(), "1a");
      if (q_.Active() && q_.State() == platform::dsEdit) {
        AllowCommits();
        EXPECT_EQ(ErrorOf([&] { q_.Post(); }), "");
        EXPECT_EQ(Rows(), "1mine");
      }
      q_.Close();
      q2_.Close();
    }
  }
}

// The session is lost inside the user's transaction, in which one dataset
// posted a row, a cached one applied its rows and a pessimistic one holds
// the row it edits. The post that meets the loss says that the row posted
// before did not reach the server; the edit stays in the record and the
// applied rows are pending, and both go out once when sent again.
TEST_F(LockCommitFailuresTest, ASessionLostWithRowsOfSeveralDatasets) {
  ZOdeDidov q3(nullptr);
  q3.SetName(u"q3");
  q3.SetConnection(&c_);
  for (const bool failover : {false, true}) {
    SCOPED_TRACE(failover ? "failover" : "no failover");
    c_.Options()->SetLocalFailover(failover);
    AllowCommits();
    other_.ExecSQL(u"delete from t where k <> 1");
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, true, uni::lmNone);
    Open(q2_, false, uni::lmNone);
    Open(q3, false, uni::lmPessimistic);
    c_.StartTransaction();
    Append(q2_, 2, "b");
    Append(q_, 3, "c");
    q_.ApplyUpdates();
    q3.Edit();
    q3.FieldByName(u"v")->SetAsString(u"mine");
    FailCommits("lost");
    const std::string error = ErrorOf([&] { q3.Post(); });
    EXPECT_TRUE(Contains(error, kTerminated)) << error;
    EXPECT_TRUE(Contains(error, kPostedRowsLost)) << error;
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(q3.State(), platform::dsEdit);
    EXPECT_TRUE(q_.UpdatesPending());
    EXPECT_EQ(Rows(), "1a");
    AllowCommits();
    EXPECT_EQ(ErrorOf([&] {
                q3.Post();
                q_.ApplyUpdates();
                q_.CommitUpdates();
              }),
              "");
    EXPECT_EQ(Rows(), "1mine|3c");
    for (ZOdeDidov* q : {&q_, &q2_, &q3}) q->Close();
  }
}

// A cached dataset applies a row inside the transaction another dataset's
// pessimistic lock started and commits its cache: the row is now only in
// that transaction. When it fails, the error says what was posted in it did
// not reach the server, also when the session is lost.
TEST_F(LockCommitFailuresTest, ARowCommittedFromTheCacheInALocksTransactionIsReportedLost) {
  for (const Failure& f : kFailures) {
    SCOPED_TRACE(f.how);
    AllowCommits();
    other_.ExecSQL(u"delete from t where k <> 1");
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, true, uni::lmNone);
    Open(q2_, false, uni::lmPessimistic);
    q2_.Edit();
    Append(q_, 3, "c");
    q_.ApplyUpdates();
    q_.CommitUpdates();
    ASSERT_TRUE(c_.InTransaction());
    q2_.FieldByName(u"v")->SetAsString(u"mine");
    FailCommits(f.how);
    const std::string error = ErrorOf([&] { q2_.Post(); });
    EXPECT_TRUE(Contains(error, f.error)) << error;
    EXPECT_TRUE(Contains(error, kLockNotCommitted) || Contains(error, kPostedRowsLost)) << error;
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Rows(), "1a");
    q_.Close();
    q2_.Close();
  }
}

// A cached pessimistic delete holds its row in the lock's transaction and
// another dataset posts a row there; the session is lost, and that dataset
// deletes a row: the row it posted, or one committed before. The delete
// says the posted row did not reach the server; neither delete is done,
// the deleting dataset shows what the server holds, and the pending delete
// goes out once when sent again.
TEST_F(LockCommitFailuresTest, ADeleteMeetingALossInALocksTransaction) {
  for (const bool failover : {false, true}) {
    for (const int deleted : {1, 3}) {
      SCOPED_TRACE(std::string(failover ? "failover" : "no failover") + ", deleting " + std::to_string(deleted));
      c_.Options()->SetLocalFailover(failover);
      AllowCommits();
      other_.ExecSQL(u"delete from t where k <> 1");
      other_.ExecSQL(u"update t set v = 'a'");
      other_.ExecSQL(u"insert into t values (2, 'b')");
      Open(q_, true, uni::lmPessimistic);
      Open(q2_, false, uni::lmOptimistic);
      ASSERT_TRUE(q_.Locate(u"k", 2, {}));
      q_.Delete();
      ASSERT_TRUE(c_.InTransaction());
      Append(q2_, 3, "c");
      ASSERT_TRUE(q2_.Locate(u"k", deleted, {}));
      FailCommits("lost");
      const std::string error = ErrorOf([&] { q2_.Delete(); });
      EXPECT_TRUE(Contains(error, kTerminated)) << error;
      EXPECT_TRUE(Contains(error, kPostedRowsLost)) << error;
      EXPECT_FALSE(c_.InTransaction());
      EXPECT_EQ(Rows(), "1a|2b");
      AllowCommits();
      // (A dataset without changes may close with its session.)
      if (!q2_.Active()) q2_.Open();
      EXPECT_EQ(q2_.RecordCount(), 2);
      EXPECT_EQ(q2_.Locate(u"k", 3, {}), false);
      EXPECT_TRUE(q_.UpdatesPending());
      EXPECT_EQ(SendAgain(q_), "");
      EXPECT_EQ(Rows(), "1a");
      q_.Close();
      q2_.Close();
    }
  }
  c_.Options()->SetLocalFailover(false);
}

// Datasets over a table whose key is two quoted columns differing in case,
// one of them NULL in a row (an insert of such a row sent twice would be
// a second row): a failing COMMIT, or a session lost, after a savepoint,
// with a cached dataset's rows applied on both sides of it and a row
// posted without cached updates (with failover too). Nothing applied is
// lost or sent twice: the failure names what did not reach the server, the
// cached rows are pending and the edit stays in its record.
TEST_F(LockCommitFailuresTest, RowsOfSeveralDatasetsAroundASavepointOverQuotedAndNullKeys) {
  c_.ExecSQL(u"create table w (\"Id\" int, \"ID\" text, v text, unique (\"Id\", \"ID\"))");
  c_.ExecSQL(u"create constraint trigger fail_at_commit after insert or update or delete on w "
             u"deferrable initially deferred for each row execute function fail_at_commit()");
  ZOdeDidov q3(nullptr);
  q3.SetName(u"q3");
  q3.SetConnection(&c_);
  auto open = [&](ZOdeDidov& q, bool cached, uni::TLockMode mode) {
    q.Close();
    q.SQL()->SetText(u"select \"Id\", \"ID\", v from " + unitest::OwnSchemaName() + u".w order by \"Id\"");
    q.SetKeyFields(u"");  // the unique index over both
    q.SetCachedUpdates(cached);
    q.SetLockMode(mode);
    q.Open();
  };
  auto edit = [](ZOdeDidov& q, int id, const char16_t* v) {
    ASSERT_TRUE(q.Locate(u"Id", id, {}));
    q.Edit();
    q.FieldByName(u"v")->SetAsString(v);
    q.Post();
  };
  auto rows = [&] {
    return Server(u"select \"Id\" || coalesce(\"ID\", '-') || v from w order by \"Id\", v");
  };
  for (const Failure& f : kFailures) {
    for (const int way : {0, 1, 2}) {
      const bool lock = way != 1;
      c_.Options()->SetLocalFailover(way == 2);
      SCOPED_TRACE(std::string(f.how) + (lock ? ", the lock's transaction" : ", the user's transaction") +
                   (way == 2 ? ", failover" : ""));
      AllowCommits();
      other_.ExecSQL(u"delete from w");
      other_.ExecSQL(u"insert into w values (1, 'x', 'a'), (2, null, 'b'), (3, 'z', 'c')");
      open(q_, false, lock ? uni::lmPessimistic : uni::lmNone);
      open(q2_, true, uni::lmNone);
      open(q3, false, uni::lmNone);
      if (lock) {
        ASSERT_TRUE(q_.Locate(u"Id", 1, {}));
        q_.Edit();
      } else {
        c_.StartTransaction();
      }
      ASSERT_TRUE(c_.InTransaction());
      edit(q2_, 2, u"B");
      q2_.Append();
      q2_.FieldByName(u"Id")->SetAsInteger(4);
      q2_.FieldByName(u"v")->SetAsString(u"d");
      q2_.Post();
      q2_.ApplyUpdates();
      c_.Savepoint(u"s");
      edit(q3, 3, u"C");
      edit(q2_, 3, u"c2");
      q2_.ApplyUpdates();
      FailCommits(f.how);
      const std::string error = ErrorOf([&] {
        if (lock) {
          q_.FieldByName(u"v")->SetAsString(u"A");
          q_.Post();
        } else {
          c_.Commit();
        }
      });
      EXPECT_TRUE(Contains(error, f.error)) << error;
      EXPECT_TRUE(Contains(error, "did not reach the server")) << error;
      EXPECT_FALSE(c_.InTransaction());
      EXPECT_EQ(rows(), "1xa|2-b|3zc");
      EXPECT_TRUE(q2_.UpdatesPending());
      if (lock) EXPECT_EQ(q_.State(), platform::dsEdit);
      AllowCommits();
      EXPECT_EQ(ErrorOf([&] {
                  if (lock) q_.Post();
                  q2_.ApplyUpdates();
                  q2_.CommitUpdates();
                }),
                "");
      EXPECT_EQ(rows(), lock ? "1xA|2-B|3zc2|4-d" : "1xa|2-B|3zc2|4-d");
      EXPECT_FALSE(c_.InTransaction());
      for (ZOdeDidov* q : {&q_, &q2_, &q3}) q->Close();
    }
  }
  c_.Options()->SetLocalFailover(false);
}

// Lost outside a transaction, or in one where nothing was posted (a cached
// dataset's applied rows are pending again), the error is the server's own.
TEST_F(LockCommitFailuresTest, ALossWithNothingPostedSaysNoMore) {
  for (const bool transaction : {false, true}) {
    SCOPED_TRACE(transaction ? "in a transaction" : "outside");
    AllowCommits();
    Open(q_, true, uni::lmNone);
    if (transaction) {
      c_.StartTransaction();
      Append(q_, 3, "c");
      q_.ApplyUpdates();
    }
    FailCommits("lost");
    const std::string error = ErrorOf([&] { c_.ExecSQL(u"select 1"); });
    EXPECT_TRUE(Contains(error, kTerminated)) << error;
    EXPECT_FALSE(Contains(error, kPostedRowsLost)) << error;
    EXPECT_EQ(q_.UpdatesPending(), transaction);
    q_.Close();
  }
}

}  // namespace


namespace {

// A cached series (an edit, a delete, an insert) applied one statement or
// a batch at a time under a lock whose transaction's COMMIT fails or whose
// session is lost: nothing reaches the server, all of it stays pending and
// goes out once when applied again.
TEST_F(LockCommitFailuresTest, ASeriesAppliedInBatchesWhoseLocksCommitFailsIsKept) {
  for (const char* how : {"refuse", "lost"}) {
    for (const int batch : {1, 3}) {
      for (const uni::TLockMode mode : {uni::lmOptimistic, uni::lmPessimistic}) {
        SCOPED_TRACE(std::string(how) + ", batches of " + std::to_string(batch) +
                     (mode == uni::lmPessimistic ? ", pessimistic" : ", optimistic"));
        AllowCommits();
        other_.ExecSQL(u"delete from t");
        other_.ExecSQL(u"insert into t values (1, 'a'), (2, 'b'), (3, 'c')");
        q_.Close();
        q_.Options()->update_batch_size = batch;
        Open(q_, true, mode);
        q_.Edit();
        q_.FieldByName(u"v")->SetAsString(u"mine");
        q_.Post();
        q_.Next();
        q_.Delete();
        Append(q_, 4, "d");
        FailCommits(how);
        const std::string error = ErrorOf([&] { q_.ApplyUpdates(); });
        EXPECT_TRUE(Contains(error, std::string(how) == "lost" ? kTerminated : "refused at commit")) << error;
        EXPECT_FALSE(c_.InTransaction());
        EXPECT_TRUE(q_.UpdatesPending());
        EXPECT_EQ(Rows(), "1a|2b|3c");
        AllowCommits();
        EXPECT_EQ(SendAgain(q_), "");
        EXPECT_EQ(Rows(), "1mine|3c|4d");
      }
    }
  }
  q_.Close();
  q_.Options()->update_batch_size = 1;
}

// A provider's delta record whose statement's COMMIT fails, or whose
// session is lost, is not answered as applied: outside a transaction the
// call raises, inside the user's the COMMIT says the change did not reach
// the server.
TEST_F(LockCommitFailuresTest, AProviderDeltaRecordWhoseCommitFailsIsNotApplied) {
  ZOdeDidov delta(nullptr);
  delta.SetConnection(&other_);
  delta.SQL()->SetText(u"select k, v from t");
  delta.Open();
  q_.SQL()->SetText(u"select k, v from " + Table());
  q_.SQLUpdate()->SetText(u"update " + Table() + u" set v = :v where k = :OLD_k");
  for (const Failure& f : kFailures) {
    for (const bool in_transaction : {false, true}) {
      SCOPED_TRACE(std::string(f.how) + (in_transaction ? ", in a transaction" : ""));
      AllowCommits();
      if (in_transaction) c_.StartTransaction();
      FailCommits(f.how);
      delta.Edit();
      delta.FieldByName(u"v")->SetAsString(u"mine");
      bool applied = false;
      std::string error = ErrorOf([&] { applied = q_.ProviderUpdateRecord(platform::ukModify, &delta); });
      delta.Cancel();
      if (applied) {
        EXPECT_TRUE(in_transaction);
        EXPECT_EQ(error, "");
        error = ErrorOf([&] { c_.Commit(); });
        EXPECT_TRUE(Contains(error, "did not reach the server")) << error;
      }
      EXPECT_TRUE(Contains(error, f.error)) << error;
      EXPECT_FALSE(c_.InTransaction());
      EXPECT_EQ(Rows(), "1a");
    }
  }
  q_.SQLUpdate()->Clear();
}

}  // namespace
