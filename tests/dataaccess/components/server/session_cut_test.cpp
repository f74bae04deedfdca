// A connection cut under the client (the server sends nothing) inside a
// transaction: with the posted or applied rows, under a row lock, and after
// a COMMIT went out but before its answer came, when the server may well
// have committed.
#include <gtest/gtest.h>

#include <dirent.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

constexpr const char* kNotCommitted = "The transaction could not be committed; what was posted in it did not reach";
constexpr const char* kBrokenPipe = "Broken pipe";
constexpr const char* kMayHaveCommitted = "the server may have committed it";

class SessionCutTest : public unitest::FailingSessionsTest {
 protected:
  void SetUp() override {
    FailingSessionsTest::SetUp();
    if (IsSkipped()) return;
    CreateTable();
  }

  // Shuts the client's socket of c_ down, as a cut network would: the
  // server sends nothing.
  void Cut() {
    const int32_t pid = unitest::Pid(c_);
    const int port = std::stoi(Server(u"select client_port from pg_stat_activity where pid = " + platform::IntToStr(pid)));
    DIR* d = opendir("/proc/self/fd");
    ASSERT_NE(d, nullptr);
    int found = 0;
    while (dirent* e = readdir(d)) {
      const int fd = std::atoi(e->d_name);
      sockaddr_in a{};
      socklen_t len = sizeof a;
      if (fd <= 2 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) continue;
      if (ntohs(a.sin_port) != port) continue;
      shutdown(fd, SHUT_RDWR);
      ++found;
    }
    closedir(d);
    ASSERT_EQ(found, 1);
  }
};

TEST_F(SessionCutTest, CutInsideATransactionWithAppliedRows) {
  Open(q_, true);
  c_.StartTransaction();
  Append(q_, 2, "b");
  q_.ApplyUpdates();
  Cut();
  const std::string error = ErrorOf([&] { c_.Commit(); });
  EXPECT_TRUE(Contains(error, kNotCommitted)) << error;
  EXPECT_FALSE(c_.InTransaction());
  EXPECT_TRUE(q_.UpdatesPending());
  EXPECT_EQ(Rows(), "1a");
  Reconnect();
  EXPECT_EQ(SendAgain(q_), "");
  EXPECT_EQ(Rows(), "1a|2b");
}

TEST_F(SessionCutTest, CutInsideATransactionNextApply) {
  Open(q_, true);
  c_.StartTransaction();
  Append(q_, 2, "b");
  q_.ApplyUpdates();
  Append(q_, 3, "c");
  Cut();
  const std::string error = ErrorOf([&] { q_.ApplyUpdates(); });
  EXPECT_TRUE(Contains(error, kBrokenPipe)) << error;
  EXPECT_FALSE(c_.InTransaction());
  EXPECT_TRUE(q_.UpdatesPending());
  EXPECT_EQ(Rows(), "1a");
  Reconnect();
  EXPECT_EQ(SendAgain(q_), "");
  EXPECT_EQ(Rows(), "1a|2b|3c");
}

TEST_F(SessionCutTest, CutUnderAPessimisticEdit) {
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "");
    Reconnect();
    other_.ExecSQL(u"update t set v = 'a' where k = 1");
    Open(q_, cached, uni::lmPessimistic);
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"mine");
    Cut();
    const std::string error = ErrorOf([&] {
      q_.Post();
      if (cached) q_.ApplyUpdates();
    });
    EXPECT_TRUE(Contains(error, kBrokenPipe)) << error;
    if (cached) EXPECT_TRUE(q_.UpdatesPending());
    else EXPECT_EQ(q_.State(), platform::dsEdit);
    EXPECT_EQ(Rows(), "1a");
    Reconnect();
    EXPECT_EQ(SendAgain(q_), "");
    EXPECT_EQ(Rows(), "1mine");
    q_.Close();
  }
}

TEST_F(SessionCutTest, CutAfterPostsInATransaction) {
  Open(q_, false);
  c_.StartTransaction();
  Append(q_, 2, "b");
  Cut();
  const std::string error = ErrorOf([&] { Append(q_, 3, "c"); });
  EXPECT_TRUE(Contains(error, "did not reach")) << error;
  EXPECT_EQ(q_.State(), platform::dsInsert);
  EXPECT_EQ(Rows(), "1a");
}

// The COMMIT goes out whole and the connection fails before its answer:
// the server committed. The error says the outcome is not known rather than
// that nothing reached the server; what was applied is pending (the user
// checks before sending it again: an insert is refused as a duplicate, not
// written twice).
TEST_F(SessionCutTest, ACommitWhoseAnswerIsLostMayHaveBeenDone) {
  unitest::AnswerCutter cutter;
  c_.SetIOHandler(&cutter);
  const platform::ScopeExit detach([&] { c_.SetIOHandler(nullptr); });
  for (const bool failover : {false, true}) {
    SCOPED_TRACE(failover ? "failover" : "no failover");
    c_.Options()->SetLocalFailover(failover);
    Reconnect();
    other_.ExecSQL(u"delete from t where k <> 1");
    Open(q_, true);
    Open(q2_, false);
    c_.StartTransaction();
    Append(q_, 2, "b");
    q_.ApplyUpdates();
    Append(q2_, 3, "c");
    const String pid = platform::IntToStr(unitest::Pid(c_));
    cutter.Arm();
    const std::string error = ErrorOf([&] { c_.Commit(); });
    // The server ends the session after the COMMIT, when it reads the
    // closed connection.
    for (int i = 0; i < 3000 && Server(u"select count(*) from pg_stat_activity where pid = " + pid) != "0"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Contains(error, kMayHaveCommitted)) << error;
    EXPECT_TRUE(Contains(error, "Connection closed by the server")) << error;
    EXPECT_FALSE(Contains(error, "did not reach")) << error;
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Rows(), "1a|2b|3c");
    EXPECT_TRUE(q_.UpdatesPending());
    Reconnect();
    EXPECT_TRUE(Contains(ErrorOf([&] { q_.ApplyUpdates(); }), "duplicate key"));
    EXPECT_EQ(Rows(), "1a|2b|3c");
    q_.Close();
    q2_.Close();
  }
}

// A change sent outside a transaction runs in a transaction of its own,
// which it commits: when that COMMIT goes out whole and its answer is lost,
// the server did the change. The error says the outcome is not known, not
// that the change did not reach the server; the change stays in the record
// or pending for the user to check, and failover does not send it again.
// (The table has no key: a change sent twice would show twice.)
TEST_F(SessionCutTest, AChangesOwnCommitWhoseAnswerIsLostMayHaveBeenDone) {
  constexpr const char* kMayHaveDoneIt = "the server may have done it";
  c_.ExecSQL(u"create table u (k int, v text)");
  unitest::AnswerCutter cutter;
  c_.SetIOHandler(&cutter);
  const platform::ScopeExit detach([&] { c_.SetIOHandler(nullptr); });
  enum Send { kPost, kApply, kConnectionApply };
  const char* const send_names[] = {"Post", "ApplyUpdates", "Connection.ApplyUpdates"};
  for (const Send send : {kPost, kApply, kConnectionApply}) {
    for (const bool failover : {false, true}) {
      SCOPED_TRACE(std::string(send_names[send]) + (failover ? ", failover" : ""));
      c_.Options()->SetLocalFailover(failover);
      Reconnect();
      other_.ExecSQL(u"delete from u");
      q_.Close();
      q_.SQL()->SetText(u"select k, v from " + unitest::OwnSchemaName() + u".u order by k");
      q_.SetKeyFields(u"k");
      q_.SetCachedUpdates(send != kPost);
      q_.Open();
      q_.Append();
      q_.FieldByName(u"k")->SetAsInteger(2);
      q_.FieldByName(u"v")->SetAsString(u"b");
      if (send != kPost) q_.Post();
      const String pid = platform::IntToStr(unitest::Pid(c_));
      cutter.ArmAtCommit();
      const std::string error = ErrorOf([&] {
        switch (send) {
          case kPost: q_.Post(); break;
          case kApply: q_.ApplyUpdates(); break;
          case kConnectionApply: c_.ApplyUpdates({&q_}); break;
        }
      });
      // (The server is done once it has read the closed connection.)
      for (int i = 0; i < 3000 && Server(u"select count(*) from pg_stat_activity where pid = " + pid) != "0"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const std::string mark = send == kConnectionApply ? kMayHaveCommitted : kMayHaveDoneIt;
      EXPECT_TRUE(Contains(error, mark.c_str())) << error;
      EXPECT_FALSE(Contains(error, "did not reach")) << error;
      EXPECT_FALSE(c_.InTransaction());
      EXPECT_EQ(Server(u"select k || v from u order by k"), "2b");
      if (send == kPost) {
        EXPECT_EQ(q_.State(), platform::dsInsert);
      } else {
        EXPECT_TRUE(q_.UpdatesPending());
      }
      q_.Close();
    }
  }
}

// A session lost while a change runs in its own transaction: nothing was
// posted before in that transaction, and the error does not say so; the
// record stays to be posted again.
TEST_F(SessionCutTest, ASessionLostInAChangesOwnTransactionNamesNothingElse) {
  c_.ExecSQL(u"create function end_session() returns trigger language plpgsql as $$ begin "
             u"if new.v = 'end' then perform pg_terminate_backend(pg_backend_pid()); perform pg_sleep(5); end if; "
             u"return new; end $$");
  c_.ExecSQL(u"create trigger end_session before insert or update on t for each row execute function end_session()");
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "posted");
    Reconnect();
    Open(q_, cached);
    q_.Append();
    q_.FieldByName(u"k")->SetAsInteger(2);
    q_.FieldByName(u"v")->SetAsString(u"end");
    const std::string error = ErrorOf([&] {
      q_.Post();
      if (cached) q_.ApplyUpdates();
    });
    EXPECT_TRUE(Contains(error, "terminating connection due to administrator command")) << error;
    EXPECT_FALSE(Contains(error, "did not reach")) << error;
    EXPECT_EQ(Rows(), "1a");
    Reconnect();
    if (cached) {
      ASSERT_TRUE(q_.UpdatesPending());
      q_.Edit();
    } else {
      ASSERT_EQ(q_.State(), platform::dsInsert);
    }
    q_.FieldByName(u"v")->SetAsString(u"b");
    if (cached) q_.Post();  // (into the cache)
    EXPECT_EQ(SendAgain(q_), "");
    EXPECT_EQ(Rows(), "1a|2b");
    other_.ExecSQL(u"delete from t where k <> 1");
    q_.Close();
  }
}

// A change's own COMMIT that the server refuses (a deferred constraint) is
// no lost session: the server's error, the transaction rolled back, the
// change kept to be mended and sent again. Neither that COMMIT nor one
// whose answer was lost leaves the connection counting a COMMIT on its
// way: a read whose answer is lost later is failed over.
TEST_F(SessionCutTest, AfterAChangesOwnCommitFailsTheNextLossIsFailedOver) {
  c_.ExecSQL(u"create table d (k int, v text, constraint d_k unique (k) deferrable initially deferred)");
  other_.ExecSQL(u"insert into d values (2, 'x')");
  unitest::AnswerCutter cutter;
  c_.SetIOHandler(&cutter);
  const platform::ScopeExit detach([&] { c_.SetIOHandler(nullptr); });
  c_.Options()->SetLocalFailover(true);
  const auto rows = [&] { return Server(u"select k || v from d order by k"); };
  for (const bool lost : {false, true}) {
    for (const bool cached : {false, true}) {
      SCOPED_TRACE(std::string(lost ? "lost" : "refused") + (cached ? ", cached" : ", posted"));
      Reconnect();
      other_.ExecSQL(u"delete from d where k <> 2");
      q_.Close();
      q_.SQL()->SetText(u"select k, v from " + unitest::OwnSchemaName() + u".d order by k");
      q_.SetKeyFields(u"k");
      q_.SetCachedUpdates(cached);
      q_.Open();
      q_.Append();
      q_.FieldByName(u"k")->SetAsInteger(lost ? 3 : 2);
      q_.FieldByName(u"v")->SetAsString(u"b");
      if (lost) cutter.ArmAtCommit();
      const std::string error = ErrorOf([&] {
        q_.Post();
        if (cached) q_.ApplyUpdates();
      });
      EXPECT_TRUE(Contains(error, lost ? "the server may have done it" : "duplicate key")) << error;
      EXPECT_FALSE(c_.InTransaction());
      if (cached) {
        EXPECT_TRUE(q_.UpdatesPending());
      } else {
        EXPECT_EQ(q_.State(), platform::dsInsert);
      }
      Open(q2_, false);
      cutter.Arm();
      EXPECT_EQ(ErrorOf([&] { q2_.Refresh(); }), "");
      EXPECT_EQ(q2_.RecordCount(), 1);
      q2_.Close();
      if (!lost) {
        EXPECT_EQ(rows(), "2x");
        q_.Edit();
        q_.FieldByName(u"k")->SetAsInteger(3);
        EXPECT_EQ(ErrorOf([&] {
                    q_.Post();
                    if (cached) q_.ApplyUpdates();
                  }),
                  "");
      }
      for (int i = 0; i < 3000 && rows() != "2x|3b"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(rows(), "2x|3b");
      q_.Close();
    }
  }
}

// A cached apply outside a transaction commits each row on its own. When
// the answer to one row's COMMIT is lost, the rows committed before it are
// done and are not sent again; the row in doubt and those after it stay
// pending. Once the user has undone what the row in doubt did, the next
// apply writes each pending row once.
TEST_F(SessionCutTest, ACachedApplyWhoseRowCommitIsLostSendsNoDoneRowAgain) {
  unitest::AnswerCutter cutter;
  c_.SetIOHandler(&cutter);
  const platform::ScopeExit detach([&] { c_.SetIOHandler(nullptr); });
  // The row statements in their order: delete 1, insert 2, insert 3.
  const char16_t* const undo[] = {u"insert into t values (1, 'a')", u"delete from t where k = 2",
                                  u"delete from t where k = 3"};
  const char* const done[] = {"", "2b", "2b|3c"};
  for (const bool failover : {false, true}) {
    for (int nth = 1; nth <= 3; ++nth) {
      SCOPED_TRACE("COMMIT " + std::to_string(nth) + (failover ? ", failover" : ""));
      c_.Options()->SetLocalFailover(failover);
      Reconnect();
      other_.ExecSQL(u"delete from t");
      other_.ExecSQL(u"insert into t values (1, 'a')");
      Open(q_, true);
      q_.Delete();
      Append(q_, 2, "b");
      Append(q_, 3, "c");
      cutter.ArmAtCommit(nth);
      const std::string error = ErrorOf([&] { q_.ApplyUpdates(); });
      EXPECT_TRUE(Contains(error, "the server may have done it")) << error;
      for (int i = 0; i < 3000 && Rows() != done[nth - 1]; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(Rows(), done[nth - 1]);
      EXPECT_TRUE(q_.UpdatesPending());
      other_.ExecSQL(undo[nth - 1]);
      Reconnect();
      EXPECT_EQ(SendAgain(q_), "");
      EXPECT_EQ(Rows(), "2b|3c");
      q_.Close();
    }
  }
}

// The session ends and the connects after it fail (the network is down
// for one attempt, or until the user's own connect has failed too): the
// change raises the session's end, not an aborted operation (as when
// failover gave up its reconnects), or failover sends it once on a new
// session; the change stays until it went out.
TEST_F(SessionCutTest, AChangeWhoseReconnectFailsIsKept) {
  unitest::AnswerCutter cutter;
  c_.SetIOHandler(&cutter);
  const platform::ScopeExit detach([&] {
    cutter.RefuseConnects(0);
    c_.SetIOHandler(nullptr);
  });
  constexpr const char* kTerminated = "terminating connection due to administrator command";
  constexpr int kEvery = unitest::AnswerCutter::kEveryConnect;
  struct Case {
    const char* name;
    uni::TLockMode mode;  // lmNone: an insert, else an edit of row 1
    bool cached;
    int refused;
    bool failover;
  };
  const Case cases[] = {
      {"optimistic edit posted, failover gives up", uni::lmOptimistic, false, kEvery, true},
      {"optimistic edit applied, failover gives up", uni::lmOptimistic, true, kEvery, true},
      {"optimistic edit posted, failover's second connect passes", uni::lmOptimistic, false, 1, true},
      {"insert applied, no failover", uni::lmNone, true, kEvery, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c_.Options()->SetLocalFailover(k.failover);
    Reconnect();
    other_.ExecSQL(u"delete from t where k <> 1");
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, k.cached, k.mode);
    if (k.mode == uni::lmNone) {
      q_.Append();
      q_.FieldByName(u"k")->SetAsInteger(2);
    } else {
      q_.Edit();
    }
    q_.FieldByName(u"v")->SetAsString(u"b");
    if (k.cached) q_.Post();
    const auto kept = [&] {
      return k.cached ? q_.UpdatesPending() : q_.State() == (k.mode == uni::lmNone ? platform::dsInsert : platform::dsEdit);
    };
    Kill(c_, true);
    cutter.RefuseConnects(k.refused);
    const std::string error = ErrorOf([&] { k.cached ? q_.ApplyUpdates() : q_.Post(); });
    if (k.refused == kEvery) {
      EXPECT_TRUE(Contains(error, kTerminated)) << error;
      ASSERT_TRUE(q_.Active());
      EXPECT_TRUE(kept());
      EXPECT_EQ(Rows(), "1a");
      EXPECT_TRUE(Contains(ErrorOf([&] { c_.Connect(); }), "the network is down"));
      EXPECT_TRUE(kept());
      cutter.RefuseConnects(0);
      Reconnect();
      EXPECT_EQ(SendAgain(q_), "");
    } else {
      EXPECT_EQ(error, "");
      if (k.cached) q_.CommitUpdates();
    }
    cutter.RefuseConnects(0);
    EXPECT_EQ(Rows(), k.mode == uni::lmNone ? "1a|2b" : "1b");
    q_.Close();
  }
}

// A failover that gives up (no transaction: the reconnects run and fail),
// or a session lost inside a transaction the user started: the error is
// raised, not an abort; afterwards no transaction, no connection, the
// record still in edit. Connected again, the record posted goes out on its
// own, also when a post of it went with the lost transaction.
TEST_F(SessionCutTest, ATransactionWhoseReconnectFailsLeavesNothingBehind) {
  unitest::AnswerCutter cutter;
  c_.SetIOHandler(&cutter);
  const platform::ScopeExit detach([&] {
    cutter.RefuseConnects(0);
    c_.SetIOHandler(nullptr);
  });
  for (const int step : {0, 1, 2}) {
    const bool in_transaction = step > 0;
    const bool posted_before = step > 1;
    SCOPED_TRACE(!in_transaction ? "no transaction" : posted_before ? "a record posted in it before" : "a transaction");
    c_.Options()->SetLocalFailover(true);
    Reconnect();
    other_.ExecSQL(u"delete from t where k <> 1");
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, false, uni::lmOptimistic);
    if (in_transaction) c_.StartTransaction();
    if (posted_before) {
      q_.Edit();
      q_.FieldByName(u"v")->SetAsString(u"b");
      q_.Post();
    }
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"c");
    Kill(c_, true);
    cutter.RefuseConnects(unitest::AnswerCutter::kEveryConnect);
    const std::string error = ErrorOf([&] { q_.Post(); });
    EXPECT_TRUE(Contains(error, "terminating connection due to administrator command")) << error;
    EXPECT_FALSE(Contains(error, "Operation aborted")) << error;
    EXPECT_EQ(Contains(error, "rows posted in it before did not reach"), posted_before) << error;
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_FALSE(c_.Connected());
    ASSERT_TRUE(q_.Active());
    EXPECT_EQ(q_.State(), platform::dsEdit);
    cutter.RefuseConnects(0);
    Reconnect();
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(SendAgain(q_), "");
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Rows(), "1c");
    q_.Close();
  }
}

// A row posted in a transaction that ended without it (its session lost,
// or rolled back) is compared, when it is locked again, with what the
// server held before: its post again goes out once; a change another user
// made meanwhile is still found. A row posted again in a transaction lost
// in turn is still compared so.
TEST_F(SessionCutTest, ARowPostedInATransactionThatEndedWithoutItIsComparedAsTheServerHoldsIt) {
  constexpr const char* kChanged = "Record was changed by another user";
  struct Case {
    const char* name;
    uni::TLockMode mode;
    bool lost;         // else rolled back
    bool other;        // another user changes the row after that
    bool lost_again;   // the post again is in a transaction lost in turn
  };
  const Case cases[] = {
      {"optimistic, lost", uni::lmOptimistic, true, false, false},
      {"optimistic, lost, another user's change", uni::lmOptimistic, true, true, false},
      {"optimistic, rolled back", uni::lmOptimistic, false, false, false},
      {"optimistic, rolled back, another user's change", uni::lmOptimistic, false, true, false},
      {"optimistic, lost twice", uni::lmOptimistic, true, false, true},
      {"pessimistic, lost", uni::lmPessimistic, true, false, false},
      {"pessimistic, rolled back, another user's change", uni::lmPessimistic, false, true, false},
  };
  const auto edit = [&](const char16_t* v) {
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(v);
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Reconnect();
    other_.ExecSQL(u"delete from t where k <> 1");
    other_.ExecSQL(u"update t set v = 'a'");
    Open(q_, false, k.mode);
    c_.StartTransaction();
    edit(u"b");
    q_.Post();
    // The transaction ends without the post; the record is to be posted
    // with `next` (a lost session meets it in edit: a dataset with no
    // record in edit closes with the session).
    const auto end_without_it = [&](const char16_t* next) {
      if (!k.lost) {
        c_.Rollback();
        return;
      }
      edit(next);
      Kill(c_, true);
      const std::string error = ErrorOf([&] { q_.Post(); });
      EXPECT_TRUE(Contains(error, "rows posted in it before did not reach")) << error;
      EXPECT_FALSE(c_.InTransaction());
      ASSERT_EQ(q_.State(), platform::dsEdit);
      Reconnect();
    };
    const char16_t* next = u"c";
    end_without_it(next);
    EXPECT_EQ(Rows(), "1a");
    if (k.lost_again) {
      c_.StartTransaction();
      EXPECT_EQ(ErrorOf([&] { q_.Post(); }), "");
      next = u"d";
      end_without_it(next);
      EXPECT_EQ(Rows(), "1a");
    }
    if (k.other) other_.ExecSQL(u"update t set v = 'x'");
    const std::string error = ErrorOf([&] {
      if (!k.lost) edit(next);
      q_.Post();
    });
    if (k.other) {
      EXPECT_TRUE(Contains(error, kChanged)) << error;
      EXPECT_EQ(Rows(), "1x");
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(Rows(), "1" + Utf8(next));
      // The record holds the server's values again: a later edit goes too.
      EXPECT_EQ(ErrorOf([&] {
                  edit(u"e");
                  q_.Post();
                }),
                "");
      EXPECT_EQ(Rows(), "1e");
    }
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    q_.Close();
  }
}

// The local port a second session checks before it ends a backend is read
// from a socket of either family (one over IPv6 read as none: the session's
// own backend was then refused its end). Needs no server.
TEST(LocalPortTest, OfASocketOfEitherFamily) {
  for (const int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) GTEST_SKIP() << "no socket of this family";
    const platform::ScopeExit close_fd([fd] { ::close(fd); });
    sockaddr_in a4{};
    sockaddr_in6 a6{};
    a4.sin_family = AF_INET;
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    const bool bound = family == AF_INET ? ::bind(fd, reinterpret_cast<sockaddr*>(&a4), sizeof a4) == 0
                                         : ::bind(fd, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0;
    if (!bound) GTEST_SKIP() << "no loopback address of this family";
    sockaddr_storage got{};
    socklen_t size = sizeof got;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&got), &size), 0);
    const int port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&got)->sin_port
                                             : reinterpret_cast<sockaddr_in6*>(&got)->sin6_port);
    EXPECT_NE(port, 0);
    EXPECT_EQ(unitest::LocalPort(fd), port);
  }
  EXPECT_EQ(unitest::LocalPort(-1), 0);
}

}  // namespace
