// The fixture of the editing differential test (edit_differential_test.cpp
// says what it draws): the random table and its twin, the editing and the
// second session, the steps' checks; the failures it draws from level 5 on
// are defined in edit_differential_failures_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dataaccess/components/uni.h"
#include "dataaccess/postgresql/cr_vio_tcp.h"
#include "dataaccess/postgresql/pg_connection_pool.h"
#include "dataaccess/common/cr_props.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_record_set.h"
#include "platform/core/datetime.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/edit_differential_failures.h"
#include "tests/dataaccess/components/server/edit_differential_model.h"
#include "tests/dataaccess/components/server/failing_sessions.h"
#include "tests/dataaccess/components/server/two_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace editdiff {

class EditDifferentialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = kvdtest::FindPgServer();
    if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
    unitest::ConnectWithOwnSchema(c_, *server);
    own_schema_ = Utf8(unitest::OwnSchemaName());
    unitest::ConnectToOwnSchema(other_, *server);
  }

  void TearDown() override {
    // (A pooled session closed by its loss goes back before the pools go.)
    c_.SetIOHandler(nullptr);
    c_.SetPooling(false);
    pg::TPgConnectionPoolManager::Free();
  }

  // The rows as committed, or as the editing session sees them while a
  // lock transaction is open (what it holds is checked once it ends).
  std::string Rows(const std::string& table) {
    ZOdeDidov r(nullptr);
    r.SetConnection(c_.InTransaction() ? &c_ : &other_);
    // (A long row by its digest; a large object by its content.)
    std::string row;
    for (const Column& col : table_.columns)
      row += (row.empty() ? "" : ", ") +
             (col.kind == kLargeObject ? "encode(lo_get(x." + col.name + "), 'escape')" : "x." + col.name);
    r.SQL()->SetText(U("select coalesce(string_agg(case when length(y.t) > 300 then md5(y.t) else y.t end, '|' "
                       "order by x." + table_.columns[0].name + "), '') from " + table + " x, lateral (select row(" +
                       row + ")::text t) y"));
    r.Open();
    return Utf8(r.Fields()->Fields(0)->AsString());
  }

  // The rows for a failure's report (or why they cannot be read).
  std::string ServerRows() {
    std::string rows;
    const std::string error = unitest::ErrorOf([&] { rows = Rows(FullName()); });
    return error.empty() ? rows : "(not read: " + error + ")";
  }

  std::string FullName() const { return table_.schema + "." + table_.name; }
  std::string TwinName() const { return table_.schema + ".twin"; }

  void CreateTables() {
    c_.ExecSQL(U("drop schema if exists " + QuotedSchemaOf(own_schema_) + " cascade"));
    c_.ExecSQL(U("create schema " + QuotedSchemaOf(own_schema_)));
    for (const char* name : {"et", "\"Mixed T\"", "twin"}) c_.ExecSQL(U("drop table if exists " + own_schema_ + "." + name));
    std::string columns;
    for (const Column& col : table_.columns) {
      if (!columns.empty()) columns += ", ";
      columns += col.name + " " + TypeOf(col.kind);
    }
    c_.ExecSQL(U("create table " + FullName() + " (" + columns + ")"));
    c_.ExecSQL(U("create table " + TwinName() + " (" + columns + ")"));
    const std::string k = table_.columns[0].name;
    const std::string other = table_.columns[1].name;
    if (table_.key == "primary") c_.ExecSQL(U("alter table " + FullName() + " add primary key (" + k + ")"));
    if (table_.key == "unique") c_.ExecSQL(U("create unique index on " + FullName() + " (" + k + ")"));
    // Indexes that do not identify a row: a key must not be taken from them.
    if (table_.key == "partial")
      c_.ExecSQL(U("create unique index on " + FullName() + " ((" + k + " % 2)) where " + k + " < -100000"));
    if (table_.key == "partial") c_.ExecSQL(U("create unique index on " + FullName() + " (" + other + ") where false"));
    // (A long value is indexed by its digest; a date or time stamp, whose
    // text depends on the session's settings, by itself.)
    const Kind other_kind = table_.columns[1].kind;
    const bool timed = other_kind == kDate || other_kind == kTimestamp || other_kind == kTimestampTz ||
                       other_kind == kTime || other_kind == kTimestampUs || other_kind == kTimestampTzUs;
    const std::string indexed = wide_table_ && !timed ? "md5(" + other + "::text)" : other;
    if (table_.key == "expression")
      c_.ExecSQL(U("create unique index a_expr on " + FullName() + " ((" + indexed + "), (" + k + " * 0 + " + k + "))"));
  }

  std::string Where(int key) const { return " where " + table_.columns[0].name + " = " + std::to_string(key); }

  // Level 1 adds what the first runs lacked (cached updates with two
  // datasets, a post of the other dataset while an edit is held, close
  // during an edit, cancelled inserts, cancelled caches), drawn from a
  // second generator; level 2 adds, from a third, refresh options, lock
  // texts, full refresh, and the wide kinds and values of the generator;
  // level 3 adds, from a fourth, a third dataset, a pooled connection,
  // UpdateAllFields, values only the server writes (microseconds, zones,
  // the day's end, infinities, far dates, NaN) and the second session's
  // changes between a fetch and a post; level 4 adds, from a fifth, large
  // objects, LocalFailover and the editing session ended between steps;
  // level 5 failures late in a change, level 6 more ways for them, level 7
  // failures at random points, level 8 more ends of a transaction of
  // several datasets, level 9 lost COMMIT answers and refused connects and
  // locks, level 10 savepoints in a transaction of the user's. A lower
  // level replays a seed's old run.
  void RunSeed(uint32_t seed, int steps, int level, std::string& log);
  // Runs the budget's seeds of the levels `from` to `to`, then says what
  // they met.
  void RunLevels(int from, int to);
  static std::string FirstDifference(const std::string& message);
  void StartOver();

  // What reached the server reaches the twin; the other datasets read it
  // again (a cached one once nothing of its own is pending). Answers what
  // is wrong.
  std::string ToTwin(ZOdeDidov* const* qs, int count, std::string& log) {
    for (int d = 0; d < count; ++d) {
      if (sides_[d].changes.empty()) continue;
      for (const std::string& st : sides_[d].changes) ToTwinOnce(st);
      sides_[d].changes.clear();
      for (int o = 0; o < count; ++o) {
        ZOdeDidov& od = *qs[o];
        if (o == d || !od.Active()) continue;
        if (od.CachedUpdates()) {
          sides_[o].stale = true;
        } else if (od.State() == platform::dsBrowse) {
          std::string e = unitest::ErrorOf([&] { od.Refresh(); });
          // (A refresh the loss failed closed the dataset.)
          if (!e.empty() && MetLoss(e, log)) {
            // (A loss that names rows posted in the transaction: the user
            // starts over.)
            const bool named = risks_ != nullptr && NamesLoss(e) && posted_in_transaction_;
            e = unitest::ErrorOf([&] {
              if (!c_.Connected()) c_.Connect();
              if (named) {
                if (std::string problem = AfterLoss(qs, count); !problem.empty()) failure_ = problem;
                GiveUp(log);
                return;
              }
              od.Active() ? od.Refresh() : od.Open();
            });
            if (named && e.empty()) return "";
          }
          if (!e.empty()) return "q" + std::to_string(o + 1) + " reading again: " + e;
          sides_[o].behind.clear();
        }
      }
    }
    return "";
  }

  // The second session changes a column of row `key` (which dataset
  // `which` is about to change, `in_edit`: holds in edit) to a value only
  // the server writes, when no lock holds the row; the twin takes the
  // change, cached datasets read the rows again once nothing is pending,
  // and the others keep their old row (`behind`). Answers it for the log.
  std::string ChangeBehind(Generator& z, ZOdeDidov* const* qs, int count, int which, int key, bool in_edit) {
    for (int d = 0; d < count; ++d)
      if (sides_[d].pending_keys.count(key) > 0) return "";
    const size_t c = 1 + static_cast<size_t>(z.Pick(static_cast<int>(table_.columns.size()) - 1));
    const Column& col = table_.columns[c];
    if (col.kind == kLargeObject) return "";  // (no lock compares a large object)
    const std::string value = z.ServerValue(col.kind);
    const std::string where = Where(key);
    // From level 4 on the second session may delete the row instead.
    const bool remove = !in_edit && deletes_ != nullptr && deletes_->Chance(25);
    std::string before, after;
    const std::string error = unitest::ErrorOf([&] {
      other_.StartTransaction();
      try {
        before = OtherText("select " + col.name + "::text from " + FullName() + where + " for update nowait");
        if (before.empty()) {
          // (A row another dataset inserted in a transaction still open.)
          other_.Rollback();
          return;
        }
        if (remove) {
          other_.ExecSQL(U("delete from " + FullName() + where));
        } else {
          other_.ExecSQL(U("update " + FullName() + " set " + col.name + " = " + value + where));
          after = OtherText("select " + col.name + "::text from " + FullName() + where);
        }
        other_.Commit();
      } catch (...) {
        other_.Rollback();
        throw;
      }
    });
    if (!error.empty() && error.find("could not obtain lock") == std::string::npos) failure_ = "second session: " + error;
    if (!error.empty()) return ", the second session finds it locked";
    if (before.empty()) return "";
    // (No lock outlives its session.)
    if (in_edit && qs[which]->LockMode() == uni::lmPessimistic && !locks_lost_ && killed_ == 0)
      failure_ = "the second session changed the row a pessimistic edit holds";
    const std::string twin = remove ? "delete from " + TwinName() + where
                                    : "update " + TwinName() + " set " + col.name + " = " + value + where;
    other_.ExecSQL(U(twin));
    // (Committed: a savepoint gone back to leaves it.)
    if (sp_open_) second_log_.push_back(twin);
    for (int d = 0; d < count; ++d) {
      if (qs[d]->CachedUpdates()) {
        sides_[d].stale = true;
      } else if (qs[d]->Active()) {
        sides_[d].behind[key] = {c, in_edit && d == which, before, after, remove};
      }
    }
    if (remove) return ", the second session deletes it";
    return std::string(", the second session sets ") + col.name + " from " + before + " to " + after +
           (in_edit ? " during the edit" : "");
  }

  // Starts the edit of row `key`; a row the second session changed since
  // the dataset read it is refused by a pessimistic lock unless the lock
  // reads it again (roBeforeEdit), and read again by roBeforeEdit. Answers
  // whether the edit began.
  bool EditBehind(ZOdeDidov& q, int which, int key, std::string& done) {
    Side& side = sides_[which];
    const auto found = side.behind.find(key);
    if (found == side.behind.end()) {
      if (doubts_ != nullptr && q.LockMode() == uni::lmPessimistic) {
        Risk(Op::kLock, which, [&] { q.Edit(); }, done);
      } else {
        q.Edit();
      }
      return true;
    }
    const Behind b = found->second;
    const bool read_again = q.RefreshOptions().Contains(uni::roBeforeEdit);
    const std::string error = unitest::ErrorOf([&] { q.Edit(); });
    if (q.State() == platform::dsEdit && !error.empty()) q.Cancel();
    done += Outcome(q, error,
                    ((q.LockMode() == uni::lmPessimistic || read_again) && b.deleted) ||
                        (q.LockMode() == uni::lmPessimistic && Differs(b.before, b.after) && !read_again),
                    b.deleted);
    if (!error.empty()) {
      ReadAgain(q, which);
      return false;
    }
    if (read_again && !b.deleted) side.behind.erase(key);
    return true;
  }

  // Posts the edit of a row the second session changed since the dataset
  // read it: a lock refuses it; without a lock a key finds the row and a
  // row without key is not found. The dataset reads its rows again.
  // Answers the outcome for the log.
  std::string PostBehind(ZOdeDidov& q, int which, int key, const std::string& sets) {
    const Behind b = sides_[which].behind[key];
    const std::string error = unitest::ErrorOf([&] { q.Post(); });
    if (q.State() == platform::dsEdit) q.Cancel();
    // (A post of a deleted row that changes no value sends nothing: it may
    // pass; the rows compared after the step show nothing came back.)
    std::string outcome =
        Outcome(q, error, !b.deleted && q.LockMode() != uni::lmNone && Differs(b.before, b.after), b.deleted);
    if (error.empty() && failure_.empty() && !b.deleted) {
      const Column& col = table_.columns[b.column];
      if (!sets.empty()) {
        const std::string statement = "update " + TwinName() + " set " + sets + Where(key);
        other_.ExecSQL(U(statement));
        // (Sent in a transaction open now, it goes if that is lost.)
        if (!q.CachedUpdates() && c_.InTransaction()) SentInTransaction(statement);
        if (sp_open_) ++sides_[which].posts;
      }
      const std::string select = "select " + col.name + "::text from ";
      const std::string twin = OtherText(select + TwinName() + Where(key));
      const std::string now = SessionText(select + FullName() + Where(key));
      if (now != twin) {
        // A value set to what the record held is not sent: the change
        // stays. Without a lock, UpdateAllFields writes the record's copy
        // back over it (or leaves it out where the record holds it less
        // exactly).
        const bool rewritten = sets.find(col.name + " = ") != std::string::npos;
        const bool kept = twin == b.before && now == b.after;
        const bool written_back = q.Options()->update_all_fields && !rewritten && now == b.before;
        if (!kept && !written_back)
          failure_ = col.name + " became " + now + ", not " + twin + " (before " + b.before + ", changed to " +
                     b.after + ")";
        sides_[which].changes.push_back("update " + TwinName() + " set " + col.name + " = " + Literal(now) +
                                        Where(key));
        outcome += " (" + col.name + " " + now + ")";
      }
    }
    ReadAgain(q, which);
    return outcome;
  }

  std::string DeleteBehind(ZOdeDidov& q, int which, int key) {
    const Behind b = sides_[which].behind[key];
    const std::string error = unitest::ErrorOf([&] { q.Delete(); });
    // (A deleted row deleted again: refused, or nothing to do.)
    const std::string outcome =
        Outcome(q, error, !b.deleted && q.LockMode() != uni::lmNone && Differs(b.before, b.after), b.deleted);
    if (error.empty()) Record(which, q, key, "delete from " + TwinName() + Where(key));
    ReadAgain(q, which);
    return outcome;
  }

  void ReadAgain(ZOdeDidov& q, int which) {
    // (A dataset the session's loss closed opens at its next step.)
    if (loss_met_ && !q.Active()) return;
    q.Refresh();
    sides_[which].behind.clear();
  }

  // Whether two texts of a column are values the record tells apart: not
  // two zeros, nor two values past the same end of a date-time's range,
  // nor two times of one day a millisecond apart as the record holds them
  // (a lock takes those for one value).
  static bool Differs(const std::string& a, const std::string& b) {
    if (a == b) return false;
    const auto zero = [](const std::string& t) { return t == "0" || t == "-0"; };
    if (zero(a) && zero(b)) return false;
    if (SameMillisecond(a, b)) return false;
    const auto beyond = [](const std::string& t) {
      if (t == "infinity") return 1;
      if (t == "-infinity" || t.ends_with(" BC")) return -1;
      const size_t dash = t.find('-', 1);
      if (t.size() < 10 || dash == std::string::npos || t.find_first_not_of("0123456789") != dash) return 0;
      const long year = std::stol(t.substr(0, dash));
      return year > 9999 ? 1 : year < 100 ? -1 : 0;
    };
    return beyond(a) == 0 || beyond(a) != beyond(b);
  }

  // Whether `a` and `b` are one date (or none) with times of day (with one
  // zone, or none) at most a millisecond apart once rounded to it.
  static bool SameMillisecond(const std::string& a, const std::string& b) {
    // The time's start (after the date and a space, or the text's start),
    // its length, and its milliseconds; npos where the text holds none.
    struct Time {
      size_t at = std::string::npos;
      size_t length = 0;
      long long millis = 0;
    };
    const auto time_of = [](const std::string& t) {
      Time time;
      const size_t at = t.size() > 10 && t[10] == ' ' ? 11 : 0;
      const auto digits = [&](size_t from, size_t n) {
        for (size_t i = from; i < from + n; ++i)
          if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
        return true;
      };
      if (t.size() < at + 8 || !digits(at, 2) || t[at + 2] != ':' || !digits(at + 3, 2) || t[at + 5] != ':' || !digits(at + 6, 2))
        return time;
      size_t end = at + 8;
      long long micros = 0;
      if (end < t.size() && t[end] == '.') {
        long long scale = 100000;
        for (++end; end < t.size() && t[end] >= '0' && t[end] <= '9'; ++end, scale /= 10) micros += (t[end] - '0') * scale;
      }
      micros += ((std::stoll(t.substr(at, 2)) * 60 + std::stoll(t.substr(at + 3, 2))) * 60 +
                 std::stoll(t.substr(at + 6, 2))) * 1000000;
      time = {at, end - at, (micros + 500) / 1000};
      return time;
    };
    const Time ta = time_of(a);
    const Time tb = time_of(b);
    if (ta.at == std::string::npos || ta.at != tb.at || a.compare(0, ta.at, b, 0, tb.at) != 0 ||
        a.substr(ta.at + ta.length) != b.substr(tb.at + tb.length))
      return false;
    return std::llabs(ta.millis - tb.millis) <= 1;
  }

  // Whether a dataset holds a record in edit or insert.
  static bool Editing(ZOdeDidov* const* qs, int count) {
    for (int d = 0; d < count; ++d)
      if (qs[d]->State() == platform::dsEdit || qs[d]->State() == platform::dsInsert) return true;
    return false;
  }

  // The editing session's server process (0 while not connected).
  int32_t SessionPid() {
    auto* connection = c_.Connected() ? dynamic_cast<pg::TPgSQLConnection*>(c_.IConnection()) : nullptr;
    return connection != nullptr ? connection->GetProcessID() : 0;
  }

  // The local ports of the editing session's connection (through the
  // answer cutter: of each connection it holds open); none while its driver
  // has lost the session.
  std::vector<int> SessionPorts() {
    auto* connection = c_.Connected() ? dynamic_cast<pg::TPgSQLConnection*>(c_.IConnection()) : nullptr;
    if (connection == nullptr || !connection->GetConnected()) return {};
    if (c_.IOHandler() == &cutter_) return cutter_.OpenPorts();
    dataaccess::TCRVio* vio = nullptr;
    if (!unitest::ErrorOf([&] { vio = connection->GetProtocol().Net().Vio(); }).empty()) return {};
    auto* tcp = dynamic_cast<pg::TCRVioTcp*>(vio);
    const int port = tcp != nullptr ? unitest::LocalPort(tcp->GetSocket()) : 0;
    return port != 0 ? std::vector<int>{port} : std::vector<int>{};
  }

  // The second session ends the editing one and waits until it is gone;
  // answers its process. Only a process that still serves the editing
  // session's own socket is ended: a number kept past its session may
  // belong to another test's by now. Finding none is a failure of the run.
  int32_t EndEditingSession() {
    const int32_t pid = SessionPid();
    std::string ports;
    for (const int port : SessionPorts()) ports += (ports.empty() ? "" : ", ") + std::to_string(port);
    const std::string ended =
        ports.empty() ? "" : OtherText("select pg_terminate_backend(pid, 10000)::text from pg_stat_activity where pid = " +
                                       std::to_string(pid) + " and client_port in (" + ports + ")");
    if (ended != "true" && failure_.empty())
      failure_ = "the editing session's process " + std::to_string(pid) + " was not its own to end";
    return pid;
  }

  // ---- Failures late in a change (level 5)

  // A deferred constraint on the table refuses every change at COMMIT
  // while the editing session has "kvd.refuse" on.
  void RefuseCommitsWhenAsked();

  // Draws one failure late in a change, checks the outcome, and sends what
  // was kept once allowed. Answers what is wrong.
  std::string FailLate(Generator& u, ZOdeDidov* const* qs, int count, int& next_key, Generator* wide,
                       std::string& log);

  // A pessimistic edit whose lock transaction the server refuses to commit:
  // the error reaches the caller, the change stays (in the record, or
  // pending), and goes out once the constraint allows it.
  std::string RefusedLockCommit(Generator& u, ZOdeDidov* const* qs, int count, int& next_key, Generator* wide,
                                std::string& log);

  // While a pessimistic edit holds its lock (in the transaction the lock
  // started) another dataset posts a row; the edit is cancelled and the
  // server refuses the transaction's commit: the error reaches the caller
  // and the row is not on the server.
  std::string PostedInALocksTransaction(Generator& u, ZOdeDidov* const* qs, int which, int other, int key,
                                        int& next_key, Generator* wide, std::string& log);

  // The session lost inside a transaction of the user's after one of two
  // cached datasets applied (or a statement of the user's failed there,
  // so that the commit fails; from level 8 on also the commit refused or
  // not serializable, or the user rolled back, to a savepoint set before
  // the applies or whole): both keep their rows pending, and the next
  // transaction sends both. (A dataset without pending changes edits a
  // row first; no pessimistic lock, whose transaction the user's would
  // meet.)
  std::string LostTransactionOfSeveral(Generator& u, ZOdeDidov* const* qs, int count, int& next_key,
                                       Generator* wide, std::string& log);

  // The session lost between Append and Post: the post meets the loss and
  // the dataset keeps the record to post again.
  std::string LostBeforePost(Generator& u, ZOdeDidov* const* qs, int count, int& next_key, Generator* wide,
                             std::string& log);

  // A Refresh over pending cached changes is refused and drops nothing.
  std::string RefreshOverPending(Generator& u, ZOdeDidov* const* qs, int count, std::string& log);

  // ---- Failures at random points (level 7)

  // Runs `run`, an operation of the step on dataset `which`; from level 7
  // on a failure may be drawn just before it. It must be the error raised;
  // what the operation leaves to the user (`op`) must still be there, and
  // goes out once sent again. An error that names changes lost makes the
  // user start over from the server's rows (GivenUp).
  void Risk(Op op, int which, const std::function<void()>& run, std::string& done);

  // Runs `run` after failure `f` was set up, and checks the outcome.
  void Meet(Failure f, Op op, int which, const std::function<void()>& run, std::string& done);

  // The answer to the next COMMIT lost (level 9): when `run` meets one, the
  // error says the server may have done the change, which it did, and the
  // change stays. The user takes it back on the server and sends it again
  // (a delete whose dataset closed with its session is done).
  void AnswerLost(Op op, int which, int key, const std::function<void()>& run, std::string& done);

  [[noreturn]] void Fail(const std::string& problem);

  // Turns the commit failures off again (once more at the next step when
  // set inside a transaction, whose rollback may bring the setting back).
  void Disarm();

  // After an error that names changes lost: the user drops what the
  // datasets hold (checked before) and reads the server's rows again; the
  // twin takes the server's rows.
  void GiveUp(std::string& done);

  // Whether `error` is the editing session's end the second session caused
  // (told once); notes it in `log`.
  bool MetLoss(const std::string& error, std::string& log) {
    if (killed_ == 0 || error.find("terminating connection due to administrator command") == std::string::npos)
      return false;
    killed_ = 0;
    loss_met_ = true;
    log += ", the session lost (" + error + ")";
    return true;
  }

  // After a lost session: a dataset that closed had nothing pending (the
  // user's cached changes stay). A pooled session's loss, or one whose
  // statement LocalFailover does not run again, disconnects the component
  // (a pooled session goes back to its pool, which drops it): the user
  // connects again. Answers what is wrong.
  std::string AfterLoss(ZOdeDidov* const* qs, int count) {
    if (!loss_met_) return "";
    loss_met_ = false;
    if (!c_.Connected()) {
      if (!c_.Pooling() && !c_.Options()->LocalFailover()) return "the connection did not connect again";
      c_.Connect();
    }
    for (int d = 0; d < count; ++d) {
      if (qs[d]->Active()) continue;
      if (sides_[d].held.first || sides_[d].pending.size() > sides_[d].held.second)
        return "q" + std::to_string(d + 1) + " closed with changes pending";
      Closed(d);
    }
    return "";
  }

  // Checks how a change of a row changed behind the dataset ended: refused
  // as a change by another user, or (a row without key) as not found; a
  // lock that must refuse it did (a deleted row: "Found 0 records" is a
  // refusal in every lock mode). The dataset reads its rows again.
  std::string Outcome(ZOdeDidov& q, const std::string& error, bool must_refuse, bool deleted = false) {
    std::string lost;
    if (MetLoss(error, lost)) return lost;
    const bool conflict = error.find("Record was changed by another user") != std::string::npos ||
                          ((!keyed_ || deleted) && error.find("Found 0 records") != std::string::npos);
    if (!error.empty() && (!conflict || (keyed_ && q.LockMode() == uni::lmNone && !deleted)))
      failure_ = "refused: " + error;
    if (error.empty() && must_refuse) failure_ = "a lock let the change of a row changed since through";
    return error.empty() ? ", done" : ", refused (" + error + ")";
  }

  // The first column of the first row of `sql` as the second session
  // reads it ("" for no row).
  std::string OtherText(const std::string& sql) { return TextOf(other_, sql); }

  // The same as the editing session reads it (within its open transaction,
  // in the second session's styles and zone, the user's set back after).
  std::string SessionText(const std::string& sql) {
    if (!c_.InTransaction()) return TextOf(other_, sql);
    static const char* const kSettings[] = {"DateStyle", "IntervalStyle", "TimeZone"};
    std::string back = "select ";
    for (const char* name : kSettings) {
      const std::string value = TextOf(c_, std::string("select current_setting('") + name + "')");
      back += std::string(back.size() > 7 ? ", " : "") + "set_config('" + name + "', " + Literal(value) + ", false)";
      c_.ExecSQL(U(std::string("reset ") + name));
    }
    platform::ScopeExit restore([&] { c_.ExecSQL(U(back)); });
    return TextOf(c_, sql);
  }

  static std::string TextOf(TUniConnection& c, const std::string& sql) {
    ZOdeDidov r(nullptr);
    r.SetConnection(&c);
    r.SQL()->SetText(U(sql));
    r.Open();
    if (r.IsEmpty()) return "";
    return r.Fields()->Fields(0)->IsNull() ? "NULL" : Utf8(r.Fields()->Fields(0)->AsString());
  }

  static std::string Literal(const std::string& text) {
    if (text == "NULL") return text;
    std::string quoted = "'";
    for (char ch : text) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
    return quoted + "'";
  }

  bool SameRows(uint32_t seed, int step, const std::string& log) {
    const std::string server = Rows(FullName());
    const std::string expected = Rows(TwinName());
    if (server == expected) return true;
    ADD_FAILURE() << "seed " << seed << " step " << step << ": rows differ"
                  << (c_.InTransaction() ? " (in the open transaction)" : "") << "\n  server " << server
                  << "\n  twin   " << expected << "\n" << log;
    return false;
  }

  // Sets about half of the non-key columns of the current record to random
  // values; answers the SET list for the twin.
  std::string SetValues(Generator& g, ZOdeDidov& q, Generator* wide) {
    std::string sets;
    for (size_t c = 1; c < table_.columns.size(); ++c) {
      if (!g.Chance(50)) continue;
      const std::string v = g.Value(table_.columns[c].kind, wide);
      SetField(q.Fields()->Fields(static_cast<int>(c)), table_.columns[c].kind, v);
      sets += (sets.empty() ? "" : ", ") + table_.columns[c].name + " = " + v;
    }
    return sets;
  }

  // Refresh options, a lock text and full refresh drawn for `q`; long
  // numerics read exactly. Answers them for the log.
  std::string WideOptions(Generator& y, ZOdeDidov& q) {
    uni::TRefreshOptions refresh;
    std::string log = ", refresh";
    static const std::pair<uni::TRefreshOption, const char*> kRefresh[] = {
        {uni::roAfterInsert, " after insert"},
        {uni::roAfterUpdate, " after update"},
        {uni::roBeforeEdit, " before edit"}};
    for (const auto& [option, name] : kRefresh) {
      if (!y.Chance(40)) continue;
      refresh += uni::TRefreshOptions{option};
      log += name;
    }
    q.SetRefreshOptions(refresh);
    // (A lock statement of the user's names the key by its field number.)
    const std::string locks[] = {
        "", "FOR UPDATE", "FOR UPDATE NOWAIT",
        "SELECT * FROM " + FullName() + " WHERE " + table_.columns[0].name + " = :1 FOR UPDATE"};
    const std::string& lock = locks[y.Pick(4)];
    q.SQLLock()->SetText(U(lock));
    if (!lock.empty()) log += ", lock text " + lock;
    q.Options()->full_refresh = y.Chance(50);
    if (q.Options()->full_refresh) log += ", full refresh";
    for (const Column& col : table_.columns)
      if (col.kind == kBigNumeric) q.Options()->SetEnableFMTBCD(true);
    return log;
  }

  // A change dataset `which` made of the row `key`: sent now, or pending
  // in its cache (a post that changed no value too).
  void Record(int which, ZOdeDidov& q, int key, const std::string& statement) {
    Side& side = sides_[which];
    if (q.CachedUpdates()) side.pending_keys.insert(key);
    if (statement.empty()) return;
    (q.CachedUpdates() ? side.pending : side.changes).push_back(statement);
    if (!q.CachedUpdates() && sp_open_) ++side.posts;
    if (!q.CachedUpdates() && c_.InTransaction()) SentInTransaction(statement);
  }

  // A change the model sent inside the transaction open now: a row it
  // inserts goes with the transaction if that is lost.
  void SentInTransaction(const std::string& statement) {
    posted_in_transaction_ = true;
    static const std::string kInsert = "insert into ", kValues = " values (";
    if (statement.compare(0, kInsert.size(), kInsert) == 0)
      inserted_in_transaction_.insert(std::stoi(statement.substr(statement.find(kValues) + kValues.size())));
  }

  // Closes `q`: its cached changes go as the user asked, also when the end
  // of its lock raises.
  void CloseDataset(ZOdeDidov& q, int which) {
    platform::ScopeExit closed([&] {
      if (!q.Active()) Closed(which);
    });
    q.Close();
  }

  // Cancels the cache of `q`, likewise.
  void CancelCache(ZOdeDidov& q, int which) {
    platform::ScopeExit cancelled([&] {
      if (q.Active() && q.UpdatesPending()) return;
      sides_[which].pending.clear();
      sides_[which].pending_keys.clear();
      // (Rows applied in the user's transaction stay on the server; the
      // cancel shows them as read before.)
      if (!sides_[which].applied.empty()) sides_[which].stale = true;
      sides_[which].applied.clear();
    });
    q.CancelUpdates();
  }

  // A closed dataset, or one whose cache was cancelled, drops what was
  // pending and reads the rows again.
  void Closed(int which) {
    Side& side = sides_[which];
    side.pending.clear();
    side.pending_keys.clear();
    side.stale = false;
    side.behind.clear();
    side.held = {};
    side.applied.clear();
  }

  // A row the second session changed since a dataset read it: the column,
  // whether the dataset held the row in edit then, and the column's text
  // before and after; or a row it deleted.
  struct Behind {
    size_t column = 0;
    bool in_edit = false;
    std::string before, after;
    bool deleted = false;  // the row is gone
  };

  // The user's change of the editing session between steps: a date,
  // interval or zone setting, or a composite type the second session alters
  // and the editing one reads at once (its rows compared with the server's
  // text; " differs" in the answer when they do not match). Answers it for
  // the log.
  std::string DrawSession(Generator& v) {
    static const char* const kSettings[] = {
        "DateStyle TO German", "DateStyle TO 'SQL, DMY'", "DateStyle TO 'SQL, MDY'", "DateStyle TO 'Postgres, MDY'",
        "DateStyle TO 'Postgres, DMY'", "DateStyle TO 'ISO, DMY'", "IntervalStyle TO postgres_verbose",
        "IntervalStyle TO sql_standard", "IntervalStyle TO iso_8601", "TimeZone TO 'Asia/Kathmandu'",
        "TimeZone TO 'America/St_Johns'", "TimeZone TO 'Pacific/Chatham'", "TimeZone TO 'UTC'"};
    const int pick = v.Pick(static_cast<int>(std::size(kSettings)) + 4);
    if (pick < static_cast<int>(std::size(kSettings))) {
      const std::string set = std::string("set ") + kSettings[pick];
      c_.ExecSQL(U(set));
      return "the user runs " + set;
    }
    if (pick == static_cast<int>(std::size(kSettings))) {
      for (const char16_t* setting : {u"DateStyle", u"IntervalStyle", u"TimeZone"})
        c_.ExecSQL(String(u"reset ") + setting);
      return "the user resets the session's styles";
    }
    // (Inside a transaction the server may keep using the type as the
    // transaction first met it.)
    if (c_.InTransaction()) return "the probe waits: a transaction is open";
    return ProbeAlteredType(v);
  }

  // The second session alters the probe type (an attribute widened or
  // narrowed, one added or dropped); the editing session reads a row of it
  // in the text or binary form with composites on.
  std::string ProbeAlteredType(Generator& v) {
    const std::string type = own_schema_ + ".edit_probe";
    std::string done;
    if (probe_attributes_.empty()) {
      other_.ExecSQL(U("drop type if exists " + type + " cascade"));
      other_.ExecSQL(U("create type " + type + " as (a1 int4, a2 text)"));
      probe_attributes_ = {{"a1", "int4"}, {"a2", "text"}};
      probe_next_ = 3;
      done = "probe type created";
    } else {
      const int op = v.Pick(3);
      if (op == 0 || (op == 2 && probe_attributes_.size() == 1)) {
        auto& [name, kind] = probe_attributes_[static_cast<size_t>(v.Pick(static_cast<int>(probe_attributes_.size())))];
        kind = kind == "int4" ? "int8" : kind == "int8" ? "int4" : "int8";
        other_.ExecSQL(U("alter type " + type + " alter attribute " + name + " type " + kind));
        done = "alter attribute " + name + " type " + kind;
      } else if (op == 1) {
        const std::string name = "a" + std::to_string(probe_next_++);
        const std::string kind = v.Chance(50) ? "int4" : "text";
        probe_attributes_.push_back({name, kind});
        other_.ExecSQL(U("alter type " + type + " add attribute " + name + " " + kind));
        done = "add attribute " + name + " " + kind;
      } else {
        const size_t at = static_cast<size_t>(v.Pick(static_cast<int>(probe_attributes_.size())));
        done = "drop attribute " + probe_attributes_[at].first;
        other_.ExecSQL(U("alter type " + type + " drop attribute " + probe_attributes_[at].first));
        probe_attributes_.erase(probe_attributes_.begin() + static_cast<long>(at));
      }
    }
    std::string values;
    for (size_t i = 0; i < probe_attributes_.size(); ++i) {
      const std::string& kind = probe_attributes_[i].second;
      values += (i > 0 ? ", " : "") + (kind == "int8"   ? std::to_string(5000000000LL + v.Pick(1000))
                                       : kind == "int4" ? std::to_string(v.Pick(1000) - 500)
                                                        : std::string("'x, \"") + std::to_string(v.Pick(10)) + "'");
    }
    const std::string row = "row(" + values + ")::" + type;
    ZOdeDidov expected(nullptr);
    expected.SetConnection(&other_);
    expected.SQL()->SetText(U("select (" + row + ")::text"));
    expected.Open();
    const std::string want = Utf8(expected.Fields()->Fields(0)->AsString());
    auto* pc = dynamic_cast<pg::TPgSQLConnection*>(c_.IConnection());
    if (pc == nullptr) return "probe: " + done + ", no driver connection";
    const bool simple = v.Chance(50);
    pc->SetProp(dataaccess::prop::EnableComposites, true);
    struct Off {
      pg::TPgSQLConnection* pc;
      ~Off() { pc->SetProp(dataaccess::prop::EnableComposites, false); }
    } off{pc};
    pg::TPgSQLRecordSet rs;
    rs.SetConnection(pc);
    rs.SetSQL(U("select " + row + " as r"));
    rs.SetProp(dataaccess::prop::UnpreparedExecute, simple);
    rs.Open();
    void* rec = rs.AllocRecBuf();
    rs.SetToBegin();
    rs.GetNextRecord(rec);
    platform::Variant got;
    rs.GetFieldAsVariant(1, rec, got);
    rs.FreeRecBuf(rec);
    rs.Close();
    // (Compared as the server reads the row's text: a quote may be escaped
    // either way.)
    const std::string seen = Utf8(got.AsString());
    std::string literal;
    for (char ch : seen) literal += ch == '\'' ? std::string("''") : std::string(1, ch);
    expected.Close();
    expected.SQL()->SetText(U("select ('" + literal + "'::" + type + ")::text"));
    expected.Open();
    const std::string read_back = Utf8(expected.Fields()->Fields(0)->AsString());
    done = "probe: " + done + (simple ? ", read as text " : ", read binary ") + seen;
    if (read_back != want) done += " differs from the server's " + want;
    return done;
  }

  // What one dataset did that the twin has not received yet.
  struct Side {
    std::vector<std::string> pending;  // in the cache
    std::set<int> pending_keys;
    std::vector<std::string> changes;  // on the server, not yet on the twin
    bool stale = false;                // another dataset changed rows since its last read
    std::map<int, Behind> behind;      // rows of its records the second session changed since
    std::pair<bool, size_t> held;      // before the step: changes pending, and the model's count
    // In the user's transaction of level 10: the cached changes applied
    // and not committed, and the posts (rows posted, or taken out of the
    // cache by CommitUpdates).
    std::vector<std::string> applied;
    int posts = 0;
  };

  // ---- Savepoints in a transaction of the user's (level 10)

  // Applies `q`'s cache, in the user's transaction or after it. On a
  // table without key an insert a text may have undone is refused (sent
  // again, it might be there twice), and so is a change whose row the
  // transaction took back (not found by the values read): the user reverts
  // the refused record (the server holds it or not, as the twin does) and
  // applies the rest.
  void ApplyReverting(ZOdeDidov& q, int which, std::string& done) {
    for (int reverted = 0;; ++reverted) {
      try {
        q.ApplyUpdates();
        return;
      } catch (const platform::Exception& e) {
        const std::string message = Utf8(e.Message());
        const bool refused = message.find("has no key to find it by") != std::string::npos ||
                             (went_back_ && (message.find("Update failed") != std::string::npos ||
                                             message.find("Found 0 records") != std::string::npos));
        if (keyed_ || reverted > 50 || !refused) throw;
        const int key = RevertRefused(q);
        if (key < 0) throw;
        Side& side = sides_[which];
        std::erase_if(side.pending, [key](const std::string& st) { return KeyOf(st) == key; });
        side.pending_keys.erase(key);
        // (It shows the row as read, which the server may no longer hold.)
        side.stale = true;
        done += ", its change of " + std::to_string(key) + " refused without key and reverted (" + message + ")";
      }
    }
  }

  // Reverts the record a refused apply left failed (found by its update
  // result: the current record may be another, as a deleted one is hidden);
  // answers its key, or -1 when no record failed.
  static int RevertRefused(ZOdeDidov& q) {
    const platform::TUpdateRecordTypes shown = q.UpdateRecordTypes();
    const platform::ScopeExit restore([&] { q.SetUpdateRecordTypes(shown); });
    q.SetUpdateRecordTypes({platform::rtModified, platform::rtInserted, platform::rtDeleted, platform::rtUnmodified});
    for (q.First(); !q.Eof(); q.Next()) {
      if (q.GetRecUpdateResult() != dataaccess::urFail) continue;
      const int key = q.Fields()->Fields(0)->AsInteger();
      q.RevertRecord();
      return key;
    }
    return -1;
  }

  // Whether dataset `which` holds cached changes applied in the user's
  // open transaction, as the model knows.
  bool HoldsApplied(int which) const { return sp_open_ && !sides_[which].applied.empty(); }
  // Reads all rows of `q` again (`read` tells whether it did). A cached
  // dataset holding changes applied in a transaction still running refuses
  // and keeps its rows (they go out again should the transaction go back):
  // it must when HoldsApplied. Answers what is wrong; any other error
  // passes on.
  std::string ReadAll(ZOdeDidov& q, int which, bool& read) {
    const int rows = q.RecordCount();
    read = false;
    try {
      q.Refresh();
    } catch (const platform::Exception& e) {
      if (!q.CachedUpdates() || Utf8(e.Message()).find("applied in the running transaction") == std::string::npos)
        throw;
      return q.RecordCount() != rows ? "the refused refresh dropped rows" : "";
    }
    read = true;
    return q.CachedUpdates() && HoldsApplied(which) ? "the refresh dropped the changes applied in the transaction" : "";
  }

  // A savepoint (or the transaction's start, without a name): the twin's
  // copy there, the second session's changes made before it, and each
  // dataset's applied changes and posts before it.
  struct Mark {
    std::string name;
    std::string snapshot;
    size_t second = 0;
    size_t applied[3] = {};
    int posts[3] = {};
  };

  // Between steps, outside an edit: starts the user's transaction, or in
  // it sets a savepoint, goes back to one or releases one (by the
  // connection's calls or a statement's text), commits or rolls back; the
  // twin follows the server. Answers what is wrong.
  std::string DrawSavepoint(Generator& p, ZOdeDidov* const* qs, int count, std::string& log);
  // The transaction went back to mark `at` (0: rolled back whole), by a
  // statement's text when `text`: the twin is restored, changes the caches
  // applied since are pending again (after a text, every one applied in
  // the transaction), and the datasets read the rows again.
  std::string GoBack(size_t at, bool text, ZOdeDidov* const* qs, int count, std::string& log);
  // After the transaction ended: the caches commit what they applied or
  // hold pending again.
  std::string EndSavepoints(ZOdeDidov* const* qs, int count, std::string& log);
  Mark MarkNow(const std::string& name);
  // The marks from `from` on are gone, and their copies of the twin.
  void DropMarks(size_t from);
  void RunSavepointText(Generator& p, const std::string& text);
  // Dataset `which` applied its pending changes (and committed them from
  // its cache, `committed`).
  void Applied(int which, bool committed);
  // Runs a statement on the twin (one marked as sent again only when its
  // row is not there).
  void ToTwinOnce(const std::string& statement);
  static int KeyOf(const std::string& statement);

  Generator* savepoints_ = nullptr;
  bool sp_open_ = false;  // the transaction those draws began
  bool went_back_ = false;  // it went back to a savepoint or its start
  std::vector<Mark> marks_;
  std::vector<std::string> second_log_;  // the second session's twin statements in it
  Generator* risks_held_ = nullptr;
  Generator* doubts_held_ = nullptr;
  int snapshots_ = 0;
  // Drawn: transactions begun, savepoints set, gone back to by call and by
  // text, released, commits, rollbacks.
  int savepoint_draws_[7] = {};

  Side sides_[3];
  ZOdeDidov* const* qs_ = nullptr;  // the run's datasets
  int count_ = 0;
  // Draws, from level 7 on, failures at random points.
  Generator* risks_ = nullptr;
  // Draws, from level 9 on, lost COMMIT answers, refused connects and
  // refused locks; the editing session's transport, which loses them.
  Generator* doubts_ = nullptr;
  unitest::AnswerCutter cutter_;
  int risks_drawn_[kFailures] = {};  // by Failure
  int answers_lost_ = 0;             // of those drawn, met by a COMMIT
  int risks_met_ = 0;        // raised by the operation they came before
  int given_up_ = 0;         // errors that named changes lost
  bool refuse_unsure_ = false;
  // Whether a transaction open now holds changes the model sent, and the
  // keys of the rows it inserted.
  bool posted_in_transaction_ = false;
  std::set<int> inserted_in_transaction_;
  bool locks_lost_ = false;  // with the session, during this step
  bool killed_in_transaction_ = false;
  Generator* deletes_ = nullptr;  // draws the second session's deletes
  // Draws whether a transaction of several datasets is broken by a failed
  // statement instead of lost with the session.
  Generator* breaks_ = nullptr;
  int broken_transactions_ = 0;
  // Draws, from level 8 on, how that transaction ends (also a commit
  // refused or not serializable, a rollback, one to a savepoint); those
  // drawn, in that order.
  Generator* ends_ = nullptr;
  int transaction_ends_[4] = {};
  // Draws, from level 6 on, how a lock's commit fails, and whether a
  // dataset posts in a transaction that is lost.
  Generator* commit_failures_ = nullptr;
  int lock_commit_losses_ = 0;  // lock commits that met the session's end
  int posted_and_lost_ = 0;     // rows posted in a transaction lost or broken
  int sessions_ended_ = 0;  // by the second session, in every run
  int object_runs_ = 0;     // runs with large objects
  // Failures late in a change drawn: refused lock commits, transactions
  // lost while several datasets applied, sessions lost before a post,
  // refreshes over pending changes.
  int late_failures_[4] = {};
  int posted_in_lock_ = 0;  // of the refused lock commits: another dataset posted in the lock's transaction
  int32_t killed_ = 0;  // the editing session's process, ended by the second one, until a step meets it
  bool loss_met_ = false;
  bool keyed_ = false;
  std::string failure_;  // what a step found wrong besides a failure it raised
  std::string own_schema_;
  TUniConnection c_{nullptr};
  TUniConnection other_{nullptr};
  Table table_;
  bool wide_table_ = false;
  int steps_run_ = 0;
  std::vector<std::pair<std::string, std::string>> probe_attributes_;  // of the probe type: name, type
  int probe_next_ = 0;
};

}  // namespace editdiff
