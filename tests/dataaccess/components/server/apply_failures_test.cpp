// Changes whose sending fails late: a lock transaction whose commit the
// server refuses or ends with the session, a row the server can never take
// without ending the session, a transaction lost after some datasets had
// applied in it, an insert whose session ends before its post, and a
// refresh over pending changes. The server's error reaches the caller and
// nothing the user typed is lost. Cases that crashed or hung run in child
// processes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "dataaccess/components/uni.h"
#include "dataaccess/postgresql/pg_connection_pool.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "tests/dataaccess/components/server/failing_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

constexpr const char* kTerminated = "terminating connection due to administrator command";
constexpr const char* kRefused = "refused at commit";
constexpr const char* kNotOnTheServer = "what was posted in it did not reach the server";

struct FreePools {
  ~FreePools() { pg::TPgConnectionPoolManager::Free(); }
};

// Runs `run` in a child process that must end by itself within a minute
// with an empty answer (else the answer is the failure).
void InChild(const std::string& name, const std::function<std::string()>& run) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(60);
        const std::string problem = [&] {
          try {
            return run();
          } catch (const platform::Exception& e) {
            return "raised: " + unitest::Utf8(e.Message());
          }
        }();
        if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
        std::_Exit(problem.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "")
      << name;
}

class ApplyFailuresTest : public unitest::FailingSessionsTest {
 protected:
  void OpenCached(ZOdeDidov& q, const String& where) {
    q.Close();
    q.SQL()->SetText(u"select k, v from " + Table() + where + u" order by k");
    q.SetKeyFields(u"k");
    q.SetCachedUpdates(true);
    q.Open();
  }

  void SetV(ZOdeDidov& q, const char* v) {
    q.Edit();
    q.FieldByName(u"v")->SetAsString(U(v));
    q.Post();
  }
};

// A pessimistic lock whose transaction the server refuses to commit (a
// deferred constraint trigger) or ends with the session at COMMIT: the
// server's error reaches the caller, the server keeps its row, the change
// stays in the record (posted again) or pending (applied again).
TEST_F(ApplyFailuresTest, ALockWhoseCommitFailsKeepsTheChange) {
  c_.ExecSQL(u"create table t (k int primary key, v text)");
  c_.ExecSQL(u"create function at_commit() returns trigger language plpgsql as $$ begin "
             u"if new.v = 'refuse' then raise exception 'refused at commit'; end if; "
             u"if new.v = 'end' then perform pg_terminate_backend(pg_backend_pid()); end if; "
             u"return null; end $$");
  c_.ExecSQL(u"create constraint trigger at_commit after update on t deferrable initially deferred "
             u"for each row execute function at_commit()");
  enum Send { kPost, kApply, kConnectionApply };
  const char* const send_names[] = {"Post", "cached ApplyUpdates", "cached Connection.ApplyUpdates"};
  for (const char* value : {"refuse", "end"}) {
    for (Send send : {kPost, kApply, kConnectionApply}) {
      for (bool failover : {false, true}) {
        const std::string name =
            std::string(value) + ", " + send_names[send] + (failover ? ", failover" : ", no failover");
        InChild(name, [&]() -> std::string {
          other_.ExecSQL(u"insert into t values (1, 'a')");
          c_.Options()->SetLocalFailover(failover);
          q_.SQL()->SetText(u"select k, v from " + Table() + u" order by k");
          q_.SetKeyFields(u"k");
          q_.SetLockMode(uni::lmPessimistic);
          q_.SetCachedUpdates(send != kPost);
          q_.Open();
          q_.Edit();
          q_.FieldByName(u"v")->SetAsString(U(value));
          std::string error;
          switch (send) {
            case kPost: error = ErrorOf([&] { q_.Post(); }); break;
            case kApply: q_.Post(); error = ErrorOf([&] { q_.ApplyUpdates(); }); break;
            case kConnectionApply: q_.Post(); error = ErrorOf([&] { c_.ApplyUpdates({&q_}); }); break;
          }
          if (!Contains(error, std::string(value) == "end" ? kTerminated : kRefused))
            return "the error: '" + error + "'";
          if (Server(u"select v from t") != "a") return "the server's row: " + Server(u"select v from t");
          if (!q_.Active()) return "the dataset closed";
          if (send == kPost ? q_.State() != platform::dsEdit : !q_.UpdatesPending()) return "the change is lost";
          if (unitest::Utf8(q_.FieldByName(u"v")->AsString()) != value) return "the record's value is lost";
          // The change goes out once it is acceptable.
          if (!c_.Connected()) c_.Connect();
          if (q_.State() != platform::dsEdit) q_.Edit();
          q_.FieldByName(u"v")->SetAsString(u"b");
          if (send != kPost) q_.Post();  // (into the cache)
          error = SendAgain(q_);
          if (!error.empty()) return "sent again: '" + error + "'";
          if (c_.InTransaction()) return "a transaction stays open";
          if (Server(u"select v from t") != "b") return "the server's row afterwards: " + Server(u"select v from t");
          return {};
        });
      }
    }
  }
}

// LocalFailover on, and a row the server can never take without losing the
// session: the connection's apply runs again a bounded number of times,
// then raises the server's error with every row pending.
TEST_F(ApplyFailuresTest, AConnectionApplyThatAlwaysLosesItsSessionEnds) {
  c_.ExecSQL(u"create table t (k int primary key, v text)");
  c_.ExecSQL(u"create function die() returns trigger language plpgsql as $$ begin "
             u"if new.k = 2 then perform pg_terminate_backend(pg_backend_pid()); end if; return new; end $$");
  c_.ExecSQL(u"create trigger die before insert on t for each row execute function die()");
  for (const char* mode : {"own session", "DisconnectedMode", "pooled"}) {
    InChild(mode, [&]() -> std::string {
      FreePools free_pools;
      const std::string m = mode;
      c_.Disconnect();
      c_.Options()->SetLocalFailover(true);
      c_.Options()->SetDisconnectedMode(m == "DisconnectedMode");
      c_.SetPooling(m == "pooled");
      c_.Connect();
      OpenCached(q_, u"");
      for (int key = 1; key <= 3; ++key) {
        q_.Append();
        q_.FieldByName(u"k")->SetAsInteger(key);
        q_.FieldByName(u"v")->SetAsString(u"v");
        q_.Post();
      }
      const std::string error = ErrorOf([&] { c_.ApplyUpdates(); });
      if (!Contains(error, kTerminated)) return "the error: '" + error + "'";
      if (!q_.Active() || !q_.UpdatesPending() || q_.RecordCount() != 3) return "the rows are not pending";
      if (Server(u"select count(*) from t") != "0") return "rows reached the server";
      q_.Close();
      c_.SetPooling(false);
      return {};
    });
  }
}

// Pessimistic locks with cached updates: the connection's apply commits
// what it applied in the lock's transaction, so a Disconnect loses nothing.
TEST_F(ApplyFailuresTest, AConnectionApplyCommitsTheLocksTransaction) {
  c_.ExecSQL(u"create table t (k int primary key, v text)");
  c_.ExecSQL(u"insert into t values (1, 'a'), (2, 'b')");
  q_.SetLockMode(uni::lmPessimistic);
  OpenCached(q_, u"");
  SetV(q_, "x");
  ASSERT_EQ(ErrorOf([&] { c_.ApplyUpdates({&q_}); }), "");
  EXPECT_FALSE(q_.UpdatesPending());
  EXPECT_FALSE(c_.InTransaction());
  EXPECT_EQ(Server(u"select string_agg(v, ',' order by k) from t"), "x,b");
  c_.Disconnect();
  EXPECT_EQ(Server(u"select string_agg(v, ',' order by k) from t"), "x,b");
}

// In a transaction of the user's, q1 applies, then the transaction ends
// without its rows: rolled back, its commit refused by a
// deferred constraint, its session ended at COMMIT, or the session lost
// when q2 applies. The rows q1 sent are pending again, so the next
// transaction sends them with q2's.
TEST_F(ApplyFailuresTest, RowsOfATransactionRolledBackArePendingAgain) {
  c_.ExecSQL(u"create table t (k int primary key, v text)");
  c_.ExecSQL(u"create table flag (f text)");
  c_.ExecSQL(u"create function at_commit() returns trigger language plpgsql as $$ begin "
             u"if exists (select 1 from flag where f = 'refuse') then raise exception 'refused at commit'; end if; "
             u"if exists (select 1 from flag where f = 'end') then perform pg_terminate_backend(pg_backend_pid()); "
             u"end if; return null; end $$ set search_path from current");
  c_.ExecSQL(u"create constraint trigger at_commit after update on t deferrable initially deferred "
             u"for each row execute function at_commit()");
  struct Case {
    const char* name;
    const char* flag;
    bool failover;
    std::function<void()> end;
    const char* error;  // part of the error the end gives, or nullptr
  };
  const auto lose_at_q2 = [&] {
    Kill(c_);
    q2_.ApplyUpdates();
  };
  const Case cases[] = {
      {"Rollback", "", false, [&] { c_.Rollback(); }, nullptr},
      {"commit refused", "refuse", false, [&] { c_.Commit(); }, nullptr},
      {"session ended at commit", "end", false, [&] { c_.Commit(); }, nullptr},
      {"session ended at commit, failover", "end", true, [&] { c_.Commit(); }, nullptr},
      {"session lost at q2's apply", "", false, lose_at_q2, kTerminated},
      {"session lost at q2's apply, failover", "", true, lose_at_q2, kTerminated},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    other_.ExecSQL(u"delete from t");
    other_.ExecSQL(u"insert into t values (1, 'a'), (2, 'b')");
    other_.ExecSQL(u"insert into flag values ('" + U(k.flag) + u"')");
    if (!c_.Connected()) c_.Connect();
    c_.Options()->SetLocalFailover(k.failover);
    OpenCached(q_, u" where k = 1");
    OpenCached(q2_, u" where k = 2");
    SetV(q_, "x");
    SetV(q2_, "y");
    c_.StartTransaction();
    ASSERT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "");
    const std::string ended = ErrorOf(k.end);
    other_.ExecSQL(u"delete from flag");
    SCOPED_TRACE(ended);
    if (k.error != nullptr) {
      EXPECT_TRUE(Contains(ended, k.error));
    }
    EXPECT_EQ(Server(u"select string_agg(v, ',' order by k) from t"), "a,b");
    EXPECT_TRUE(q_.UpdatesPending());
    EXPECT_TRUE(q2_.UpdatesPending());
    if (!c_.Connected()) c_.Connect();
    if (c_.InTransaction()) c_.Rollback();
    c_.StartTransaction();
    EXPECT_EQ(ErrorOf([&] {
                q_.ApplyUpdates();
                q2_.ApplyUpdates();
                c_.Commit();
                q_.CommitUpdates();
                q2_.CommitUpdates();
              }),
              "");
    EXPECT_EQ(Server(u"select string_agg(v, ',' order by k) from t"), "x,y");
  }
}

// A row typed in, its session ended before the post: with LocalFailover on
// or off the dataset keeps the row in insert state, and the next post
// sends it.
TEST_F(ApplyFailuresTest, AnInsertWhoseSessionEndedBeforeItsPostIsKept) {
  c_.ExecSQL(u"create table t (k int primary key, v text)");
  for (bool failover : {false, true}) {
    SCOPED_TRACE(failover ? "failover" : "no failover");
    other_.ExecSQL(u"delete from t");
    if (!c_.Connected()) c_.Connect();
    c_.Options()->SetLocalFailover(failover);
    q_.Close();
    q_.SQL()->SetText(u"select k, v from " + Table() + u" order by k");
    q_.Open();
    q_.Append();
    q_.FieldByName(u"k")->SetAsInteger(2);
    q_.FieldByName(u"v")->SetAsString(u"N");
    Kill(c_);
    const std::string error = ErrorOf([&] { q_.Post(); });
    if (!error.empty()) {
      EXPECT_TRUE(Contains(error, kTerminated)) << error;
    }
    ASSERT_TRUE(q_.Active());
    if (!error.empty()) {
      ASSERT_EQ(q_.State(), platform::dsInsert);
      EXPECT_EQ(unitest::Utf8(q_.FieldByName(u"v")->AsString()), "N");
      if (!c_.Connected()) c_.Connect();
      EXPECT_EQ(ErrorOf([&] { q_.Post(); }), "");
    }
    EXPECT_EQ(Server(u"select k || v from t"), "2N");
  }
}

// A refresh over pending cached changes (an edit, an insert, a delete)
// would drop them: it is refused with an error that names them, and they
// stay pending.
TEST_F(ApplyFailuresTest, RefreshRefusesToDropPendingChanges) {
  c_.ExecSQL(u"create table t (k int primary key, v text)");
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"edit", [&] { SetV(q_, "x"); }},
      {"insert",
       [&] {
         q_.Append();
         q_.FieldByName(u"k")->SetAsInteger(3);
         q_.FieldByName(u"v")->SetAsString(u"c");
         q_.Post();
       }},
      {"delete", [&] { q_.Delete(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    other_.ExecSQL(u"delete from t");
    other_.ExecSQL(u"insert into t values (1, 'a'), (2, 'b')");
    OpenCached(q_, u"");
    k.change();
    EXPECT_TRUE(Contains(ErrorOf([&] { q_.Refresh(); }), "pending"));
    EXPECT_TRUE(q_.UpdatesPending());
    q_.ApplyUpdates();
    q_.CommitUpdates();
    EXPECT_NE(Server(u"select string_agg(k || v, ',' order by k) from t"), "1a,2b");
    // Without pending changes a refresh reads the server's rows.
    other_.ExecSQL(u"update t set v = v || '!'");
    EXPECT_EQ(ErrorOf([&] { q_.Refresh(); }), "");
    EXPECT_EQ(unitest::Utf8(q_.FieldByName(u"v")->AsString()).back(), '!');
  }
}

}  // namespace

namespace {

// A table whose deferred constraint trigger refuses the commit (flag
// "refuse") or ends the session at COMMIT (flag "end") of any change.
void MakeCommitTrap(TUniConnection& c) {
  c.ExecSQL(u"create table t (k int primary key, v text)");
  c.ExecSQL(u"create table flag (f text)");
  c.ExecSQL(u"create function at_commit() returns trigger language plpgsql as $$ begin "
            u"if exists (select 1 from flag where f = 'refuse') then raise exception 'refused at commit'; end if; "
            u"if exists (select 1 from flag where f = 'end') then perform pg_terminate_backend(pg_backend_pid()); "
            u"end if; return null; end $$ set search_path from current");
  c.ExecSQL(u"create constraint trigger at_commit after insert or update or delete on t deferrable initially "
            u"deferred for each row execute function at_commit()");
}

}  // namespace

// Every change (edit, insert, delete) in every lock mode, posted or cached
// and applied by the dataset or the connection, auto-committed or in a
// transaction of the user's, with LocalFailover on or off, whose commit the
// server refuses or ends with the session: the caller gets the server's
// error, the server keeps its rows, the dataset keeps the change (a delete
// posted at once keeps its record, unless the lost session closed the
// dataset), and it goes out once allowed.
TEST_F(ApplyFailuresTest, EveryChangeWhoseCommitFailsIsKept) {
  MakeCommitTrap(c_);
  enum Op { kEdit, kInsert, kDelete };
  enum Send { kPost, kApply, kConnectionApply };
  const char* const op_names[] = {"edit", "insert", "delete"};
  const char* const send_names[] = {"Post", "ApplyUpdates", "Connection.ApplyUpdates"};
  const char* const mode_names[] = {"lmNone", "lmPessimistic", "lmOptimistic"};
  auto rows = [&] { return Server(u"select string_agg(k || v, ',' order by k) from t"); };
  for (const char* flag : {"refuse", "end"})
    for (Op op : {kEdit, kInsert, kDelete})
      for (uni::TLockMode mode : {uni::lmNone, uni::lmOptimistic, uni::lmPessimistic})
        for (Send send : {kPost, kApply, kConnectionApply})
          for (bool user_tr : {false, true})
            for (bool failover : {false, true}) {
              // A post in the user's transaction is done when the post is.
              if (user_tr && send == kPost) continue;
              SCOPED_TRACE(std::string(flag) + ", " + op_names[op] + ", " + mode_names[mode] + ", " +
                           send_names[send] + (user_tr ? ", user's transaction" : "") +
                           (failover ? ", failover" : ""));
              q_.Close();
              if (!c_.Connected()) c_.Connect();
              c_.Options()->SetLocalFailover(failover);
              other_.ExecSQL(u"delete from flag");
              other_.ExecSQL(u"delete from t");
              other_.ExecSQL(u"insert into t values (1, 'a')");
              other_.ExecSQL(u"insert into flag values ('" + U(flag) + u"')");
              q_.SQL()->SetText(u"select k, v from " + Table() + u" order by k");
              q_.SetKeyFields(u"k");
              q_.SetLockMode(mode);
              q_.SetCachedUpdates(send != kPost);
              q_.Open();
              auto change = [&] {
                switch (op) {
                  case kEdit:
                    q_.Edit();
                    q_.FieldByName(u"v")->SetAsString(u"x");
                    break;
                  case kInsert:
                    q_.Append();
                    q_.FieldByName(u"k")->SetAsInteger(2);
                    q_.FieldByName(u"v")->SetAsString(u"x");
                    break;
                  case kDelete: q_.Delete(); break;
                }
              };
              auto send_it = [&] {
                // A pessimistic lock's transaction is the user's to end.
                if (user_tr && !c_.InTransaction()) c_.StartTransaction();
                switch (send) {
                  case kPost:
                    if (op != kDelete) q_.Post();
                    break;
                  case kApply: q_.ApplyUpdates(); break;
                  case kConnectionApply: c_.ApplyUpdates({&q_}); break;
                }
                // The connection's apply commits the transaction itself.
                if (user_tr && c_.InTransaction()) c_.Commit();
              };
              std::string error;
              if (send == kPost) {
                error = ErrorOf([&] {
                  change();
                  send_it();
                });
              } else {
                change();
                if (op != kDelete) q_.Post();
                error = ErrorOf(send_it);
              }
              EXPECT_TRUE(Contains(error, std::string(flag) == "end" ? kTerminated : kRefused)) << error;
              EXPECT_EQ(rows(), "1a");
              other_.ExecSQL(u"delete from flag");
              if (!c_.Connected()) c_.Connect();
              if (c_.InTransaction()) c_.Rollback();
              if (send == kPost) {
                if (op == kDelete) {
                  if (!q_.Active()) {
                    EXPECT_EQ(std::string(flag), "end");
                    q_.Open();
                  }
                  ASSERT_EQ(q_.RecordCount(), 1);
                  EXPECT_EQ(ErrorOf([&] { q_.Delete(); }), "");
                } else {
                  ASSERT_TRUE(q_.Active());
                  ASSERT_EQ(q_.State(), op == kEdit ? platform::dsEdit : platform::dsInsert);
                  EXPECT_EQ(unitest::Utf8(q_.FieldByName(u"v")->AsString()), "x");
                  EXPECT_EQ(ErrorOf([&] { q_.Post(); }), "");
                }
              } else {
                ASSERT_TRUE(q_.Active());
                ASSERT_TRUE(q_.UpdatesPending());
                EXPECT_EQ(ErrorOf([&] {
                            send_it();
                            q_.CommitUpdates();
                          }),
                          "");
              }
              EXPECT_FALSE(c_.InTransaction());
              const char* const expected[] = {"1x", "1a,2x", ""};
              EXPECT_EQ(rows(), expected[op]);
            }
}

// q1 holds a pessimistic lock in a transaction the lock started; q2 posts
// a row meanwhile (it goes into that transaction); q1's lock ends (Cancel,
// a post, Close) and the transaction's commit is refused or ends the
// session: the lock ends all the same, and the error reaches the caller;
// it does not pass for done.
TEST_F(ApplyFailuresTest, AChangeInALocksTransactionWhoseCommitFailsIsNotSilent) {
  MakeCommitTrap(c_);
  const char* const ends[] = {"Cancel", "Post", "Close"};
  for (const char* flag : {"refuse", "end"})
    for (int end = 0; end < 3; ++end) {
      const std::string name = std::string(flag) + ", " + ends[end];
      InChild(name, [&]() -> std::string {
        other_.ExecSQL(u"insert into t values (1, 'a')");
        q_.SQL()->SetText(u"select k, v from " + Table() + u" where k = 1");
        q_.SetKeyFields(u"k");
        q_.SetLockMode(uni::lmPessimistic);
        q_.Open();
        q2_.SQL()->SetText(u"select k, v from " + Table() + u" where k > 1");
        q2_.SetKeyFields(u"k");
        q2_.Open();
        q_.Edit();
        q_.FieldByName(u"v")->SetAsString(u"x");
        q2_.Append();
        q2_.FieldByName(u"k")->SetAsInteger(2);
        q2_.FieldByName(u"v")->SetAsString(u"y");
        q2_.Post();
        other_.ExecSQL(u"insert into flag values ('" + U(flag) + u"')");
        const std::string error = ErrorOf([&] {
          switch (end) {
            case 0: q_.Cancel(); break;
            case 1: q_.Post(); break;
            case 2: q_.Close(); break;
          }
        });
        // The lock ends as asked, whatever its commit did.
        if (end == 0 && q_.State() != platform::dsBrowse) return "the edit is not cancelled";
        if (end == 2 && q_.Active()) return "the dataset is open";
        const std::string sent = Server(u"select string_agg(k || v, ',' order by k) from t");
        if (Contains(sent, "2y")) return {};
        if (!Contains(error, std::string(flag) == "end" ? kTerminated : kRefused) ||
            !Contains(error, kNotOnTheServer))
          return "q2's row is lost (" + sent + ") and the error: '" + error + "'";
        return {};
      });
    }
}

// A session lost while a pessimistic lock holds a row (an edit not yet
// posted, or cached changes not yet applied; then maybe a further edit that
// meets the loss): the caller gets the server's error, and the change stays
// to be posted or applied again on the new session.
TEST_F(ApplyFailuresTest, AChangeUnderALockLostWithItsSessionIsKept) {
  c_.ExecSQL(u"create table t (k int primary key, v text)");
  for (bool cached : {false, true})
    for (bool failover : {false, true})
      for (bool edit_after : {false, true}) {
        if (edit_after && !cached) continue;
        SCOPED_TRACE(std::string(cached ? "cached" : "posted") + (failover ? ", failover" : "") +
                     (edit_after ? ", an edit after the loss" : ""));
        q_.Close();
        if (!c_.Connected()) c_.Connect();
        if (c_.InTransaction()) c_.Rollback();
        c_.Options()->SetLocalFailover(failover);
        other_.ExecSQL(u"delete from t");
        other_.ExecSQL(u"insert into t values (1, 'a'), (2, 'b')");
        q_.SQL()->SetText(u"select k, v from " + Table() + u" order by k");
        q_.SetKeyFields(u"k");
        q_.SetLockMode(uni::lmPessimistic);
        q_.SetCachedUpdates(cached);
        q_.Open();
        q_.Edit();
        q_.FieldByName(u"v")->SetAsString(u"x");
        if (cached) q_.Post();
        Kill(c_);
        std::string error;
        if (edit_after && cached) {
          q_.Next();
          error = ErrorOf([&] { q_.Edit(); });
          if (q_.State() == platform::dsEdit) q_.Cancel();
          if (!error.empty()) {
            EXPECT_TRUE(Contains(error, kTerminated)) << error;
          }
          if (!c_.Connected()) c_.Connect();
        }
        if (error.empty()) {
          error = ErrorOf([&] {
            if (cached) {
              q_.ApplyUpdates();
            } else {
              q_.Post();
            }
          });
          EXPECT_TRUE(Contains(error, kTerminated)) << error;
        }
        EXPECT_EQ(Server(u"select string_agg(k || v, ',' order by k) from t"), "1a,2b");
        ASSERT_TRUE(q_.Active());
        if (cached) {
          EXPECT_TRUE(q_.UpdatesPending());
        } else {
          ASSERT_EQ(q_.State(), platform::dsEdit);
        }
        if (!c_.Connected()) c_.Connect();
        EXPECT_EQ(SendAgain(q_), "");
        EXPECT_FALSE(c_.InTransaction());
        EXPECT_EQ(Server(u"select string_agg(k || v, ',' order by k) from t"), "1x,2b");
      }
}

// A pessimistic lock the server refuses after a wait (lock_timeout: the
// second session holds the row) after an earlier change: cached, the
// earlier change stays pending and goes out; posted in a transaction of the
// user's, that transaction goes on and its commit keeps the earlier change.
TEST_F(ApplyFailuresTest, ALockThatTimesOutKeepsTheEarlierChange) {
  c_.ExecSQL(u"create table t (k int primary key, v text)");
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "posted in the user's transaction");
    q_.Close();
    if (c_.InTransaction()) c_.Rollback();
    other_.ExecSQL(u"delete from t");
    other_.ExecSQL(u"insert into t values (1, 'a'), (2, 'b')");
    c_.ExecSQL(u"set lock_timeout = '200ms'");
    q_.SQL()->SetText(u"select k, v from " + Table() + u" order by k");
    q_.SetKeyFields(u"k");
    q_.SetLockMode(uni::lmPessimistic);
    q_.SetCachedUpdates(cached);
    q_.Open();
    if (!cached) c_.StartTransaction();
    SetV(q_, "x");
    other_.StartTransaction();
    other_.ExecSQL(u"select * from t where k = 2 for update");
    q_.Next();
    EXPECT_TRUE(Contains(ErrorOf([&] { q_.Edit(); }), "lock"));
    other_.Rollback();
    EXPECT_EQ(ErrorOf([&] {
                if (cached) {
                  q_.ApplyUpdates();
                  q_.CommitUpdates();
                } else {
                  c_.Commit();
                }
              }),
              "");
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Server(u"select string_agg(k || v, ',' order by k) from t"), "1x,2b");
  }
}

// q1 holds a pessimistic lock in a transaction the lock started; q2 posts
// a row meanwhile; then a further lock or a delete of q1 fails, which ends
// the lock, and the transaction's commit is refused or ends the session:
// the caller hears of both failures, q2's row is not lost silently.
TEST_F(ApplyFailuresTest, AFailedLockWhoseTransactionsCommitFailsIsNotSilent) {
  MakeCommitTrap(c_);
  c_.ExecSQL(u"create table child (k int references t (k))");
  struct Case {
    const char* name;
    const char* first_error;  // the failure that ends the lock
    std::function<void(ZOdeDidov&)> fail;
  };
  const Case cases[] = {
      {"a lock of a row gone from the server", "Found 0 records",
       [](ZOdeDidov& q) {
         q.Next();
         q.Edit();
       }},
      {"a delete the server refuses", "foreign key", [](ZOdeDidov& q) { q.Delete(); }},
  };
  for (const char* flag : {"refuse", "end"})
    for (const Case& test : cases) {
      InChild(std::string(flag) + ", " + test.name, [&]() -> std::string {
        other_.ExecSQL(u"insert into t values (1, 'a'), (3, 'c')");
        other_.ExecSQL(u"insert into child values (1)");
        q_.SQL()->SetText(u"select k, v from " + Table() + u" where k <> 2 order by k");
        q_.SetKeyFields(u"k");
        q_.SetLockMode(uni::lmPessimistic);
        q_.Open();
        other_.ExecSQL(u"delete from t where k = 3");
        q2_.SQL()->SetText(u"select k, v from " + Table() + u" where k = 2");
        q2_.SetKeyFields(u"k");
        q2_.Open();
        q_.Lock();
        q2_.Append();
        q2_.FieldByName(u"k")->SetAsInteger(2);
        q2_.FieldByName(u"v")->SetAsString(u"y");
        q2_.Post();
        other_.ExecSQL(u"insert into flag values ('" + U(flag) + u"')");
        const std::string error = ErrorOf([&] { test.fail(q_); });
        if (!Contains(error, test.first_error)) return "the first failure is not told: '" + error + "'";
        const std::string sent = Server(u"select string_agg(k || v, ',' order by k) from t");
        if (Contains(sent, "2y")) return {};
        if (!Contains(error, std::string(flag) == "end" ? kTerminated : kRefused) ||
            !Contains(error, kNotOnTheServer))
          return "q2's row is lost (" + sent + ") and the error: '" + error + "'";
        return {};
      });
    }
}

// A row posted in the user's transaction shows as saved; when the commit is
// refused or ends the session, its error says the posted rows are not on
// the server.
TEST_F(ApplyFailuresTest, AFailedCommitSaysThePostedRowsDidNotReachTheServer) {
  MakeCommitTrap(c_);
  for (const char* flag : {"refuse", "end"}) {
    InChild(flag, [&]() -> std::string {
      q_.SQL()->SetText(u"select k, v from " + Table());
      q_.SetKeyFields(u"k");
      q_.Open();
      c_.StartTransaction();
      q_.Append();
      q_.FieldByName(u"k")->SetAsInteger(1);
      q_.FieldByName(u"v")->SetAsString(u"y");
      q_.Post();
      other_.ExecSQL(u"insert into flag values ('" + U(flag) + u"')");
      const std::string error = ErrorOf([&] { c_.Commit(); });
      if (!Contains(error, std::string(flag) == "end" ? kTerminated : kRefused) || !Contains(error, kNotOnTheServer))
        return "the error: '" + error + "'";
      return {};
    });
  }
}
