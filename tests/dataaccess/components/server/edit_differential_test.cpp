// Differential test of editing: a random table (names that collide with
// generated parameter names, mixed-case and quoted names, columns of many
// kinds with nulls, a key that is primary, unique, partial, an expression
// or none, maybe in a schema that needs quotes) is edited through one, two
// or three universal queries on one connection (pooled or not) by a random
// sequence of steps; each step that reaches the server is applied also as
// plain SQL to a twin table, and the two tables' rows are compared after
// every step. A second session changes rows between a fetch and a post:
// a lock must refuse the post (or have read the row again), a row a
// pessimistic edit holds must stay locked, and nothing of the other
// session's change may be lost where no lock mode allows it.
// From level 4 on it draws large objects (in a transaction of the user's,
// as they need one), the second session's deletes of a row a dataset shows
// (a post that sends it is refused), and a session lost between steps (its
// error reaches the step that meets it, or LocalFailover runs that step
// again; a pooled one, or one whose statement failover does not run again,
// disconnects and the user connects again).
// From level 4 on, from a stream of its own (old seeds draw the same
// steps), the user also changes the editing session's DateStyle,
// IntervalStyle or TimeZone between steps, datasets may run unprepared
// (values in the text form), and a composite type is altered by the second
// session and read back on the editing one, its rows compared with the
// server's text.
// From level 5 on it draws failures late in a change: a deferred
// constraint refusing a lock's commit (the change stays in the record or
// pending, and goes out once allowed; or a row another dataset posted in
// the lock's transaction, the lock cancelled: the error is raised), a session lost inside a user
// transaction after one of several datasets applied, or (drawn from a
// stream of its own) a statement of the user's failing there, so that the
// commit fails (every dataset's rows are pending again and go out in the
// next transaction), a session lost
// between Append and Post (the record stays to be posted again), and a
// Refresh over pending changes (refused, nothing dropped).
// From level 6 on, from a stream of its own, a lock's commit also fails as
// a serialization failure or with the session ending at the commit or
// before the post (the change stays and goes out once), and a dataset
// without cached updates posts a row in the transaction that is lost or
// broken (the error says the row did not reach the server; it is not
// there).
// It never draws time with zone (the record holds it without its zone, so a
// key-less row with one cannot be found), a delete by the second session
// during an edit, a session lost inside a transaction or an edit but as
// above (never in a run with large objects), nor a server stopped for
// longer.
// Seeds and steps: KVD_EDIT_SEEDS (first seed and count, "1:4", run at the
// highest level), and KVD_EDIT_STEPS (steps per seed); tools/check-edits
// runs a longer budget.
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
#include "dataaccess/postgresql/pg_connection_pool.h"
#include "dataaccess/common/cr_props.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_record_set.h"
#include "platform/core/datetime.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/edit_differential_model.h"
#include "tests/dataaccess/components/server/two_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

using namespace editdiff;

struct Budget {
  uint32_t first_seed = 1;
  uint32_t seeds = 4;
  int steps = 40;
  // Seeds that once found a fault, run besides the default budget: a
  // pending delete back after a quick refresh (15), a lock compared by
  // values not applied yet (16, 57), an apply undone by a lock's savepoint
  // (106); replayed as first run, without the extended steps.
  std::vector<uint32_t> regressions = {15, 16, 57, 106};
  // Seeds (and steps) that found a fault with the extended steps: a cached
  // lock's cancel rolling back the other dataset's post (20), an apply
  // after another lock ended the transaction (71), a row lock's own
  // transaction never ended under cached updates (229).
  std::vector<std::pair<uint32_t, int>> extended_regressions = {{20, 50}, {71, 50}, {229, 100}};
  // Seeds (and steps) that found a fault with refresh options, lock texts
  // and the wide kinds and values, besides seeds 1 (a long numeric read
  // again through a double) and 3 (a far time stamp sent back off by
  // microseconds) of the default budget: another such time stamp (4), a
  // refresh before an edit reverting a pending change (6), an optimistic
  // lock text finding a key-less row by the values posted (8), an
  // optimistic lock taking a text edited from null for changed (90).
  std::vector<std::pair<uint32_t, int>> wide_regressions = {{4, 100}, {6, 80}, {8, 40}, {90, 84}};
  // Seeds run at level 3 (three datasets, pooling, UpdateAllFields, values
  // only the server writes, the second session's changes), and their steps.
  uint32_t server_seeds = 4;
  int server_steps = 30;
  // Seeds (and steps) that found a fault at level 3: a pessimistic edit's
  // row let go when another dataset's lock, which had started the lock
  // transaction, ended (8).
  std::vector<std::pair<uint32_t, int>> server_regressions = {{8, 30}};
  // Seeds run at level 4 (large objects, the second session's deletes,
  // lost sessions, LocalFailover), and their steps; seeds 5, 7 and 8 draw
  // large objects.
  uint32_t lost_seeds = 8;
  // Seeds run at level 5 (failures late in a change), and their steps.
  uint32_t failing_seeds = 4;
  int failing_steps = 25;
  int lost_steps = 25;
  // Seeds (and steps) that found a fault at level 4: a refresh that lost
  // its session after a delete left its dataset open over a store without
  // fields (18).
  std::vector<std::pair<uint32_t, int>> lost_regressions = {{18, 40}};
  // Seeds (and steps) that found a fault at level 5: a commit of a
  // transaction a failed statement broke passing for done (42).
  std::vector<std::pair<uint32_t, int>> failing_regressions = {{42, 15}};
  // Seeds run at level 6 (a lock's commit failing in several ways, rows
  // posted in a lost transaction), and their steps.
  uint32_t lock_end_seeds = 6;
  int lock_end_steps = 25;
};

Budget ReadBudget() {
  Budget b;
  if (const char* s = std::getenv("KVD_EDIT_SEEDS")) {
    const std::string text = s;
    const size_t colon = text.find(':');
    b.first_seed = static_cast<uint32_t>(std::stoul(text.substr(0, colon)));
    if (colon != std::string::npos) b.seeds = static_cast<uint32_t>(std::stoul(text.substr(colon + 1)));
    b.regressions.clear();
    b.extended_regressions.clear();
    b.wide_regressions.clear();
    b.server_seeds = 0;  // the seeds given run at level 4
    b.server_regressions.clear();
    b.lost_seeds = 0;
    b.failing_seeds = 0;
    b.lock_end_seeds = 0;
    b.lost_regressions.clear();
    b.failing_regressions.clear();
  }
  if (const char* s = std::getenv("KVD_EDIT_STEPS")) b.steps = std::stoi(s);
  return b;
}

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
    c_.ExecSQL(u"drop schema if exists \"Edit Schema\" cascade");
    c_.ExecSQL(u"create schema \"Edit Schema\"");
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
  // level 5 failures late in a change, and level 6 more ways for them. A
  // lower level replays a seed's old run.
  void RunSeed(uint32_t seed, int steps, int level, std::string& log) {
    steps_run_ = 0;
    failure_.clear();
    killed_ = 0;
    loss_met_ = false;
    const bool extended = level >= 1;
    Generator g(seed);
    Generator x(seed ^ 0x5bd1e995u);
    Generator y(seed ^ 0x2545f491u);
    Generator z(seed ^ 0x9e3779b9u);
    Generator* wide = level >= 2 ? &y : nullptr;
    Generator w(seed ^ 0x85ebca6bu);
    Generator* server = level >= 3 ? &z : nullptr;
    Generator* lost = level >= 4 ? &w : nullptr;
    Generator u(seed ^ 0xc2b2ae35u);
    Generator* failing = level >= 5 ? &u : nullptr;
    Generator v(seed ^ 0x27d4eb2fu);
    Generator* settings = level >= 4 ? &v : nullptr;
    Generator b(seed ^ 0x165667b1u);
    Generator t(seed ^ 0xd3a2646cu);
    commit_failures_ = level >= 6 ? &t : nullptr;
    probe_attributes_.clear();
    deletes_ = lost;
    breaks_ = failing != nullptr ? &b : nullptr;
    g.SetSpecialFloats(server != nullptr);
    table_ = g.MakeTable(own_schema_, wide, server, lost);
    wide_table_ = wide != nullptr;
    const bool pooled = server != nullptr && z.Chance(40);
    const bool failover = lost != nullptr && w.Chance(50);
    c_.Options()->SetLocalFailover(failover);
    if (c_.Pooling() != pooled || !c_.Connected()) {
      c_.Disconnect();
      c_.SetPooling(pooled);
      c_.Connect();
      c_.ExecSQL(U("set search_path to " + own_schema_ + ", public"));
    }
    // (What the user set in the session of an earlier run ends with it.)
    for (const char16_t* setting : {u"DateStyle", u"IntervalStyle", u"TimeZone"})
      c_.ExecSQL(String(u"reset ") + setting);
    CreateTables();
    if (failing != nullptr) RefuseCommitsWhenAsked();
    int next_key = 1;
    for (int i = 0; i < 6; ++i) {
      std::string values = std::to_string(next_key++);
      for (size_t c = 1; c < table_.columns.size(); ++c) {
        const Kind kind = table_.columns[c].kind;
        values += ", " + (server != nullptr && z.Chance(50) ? z.ServerValue(kind) : g.Value(kind, wide));
      }
      c_.ExecSQL(U("insert into " + FullName() + " values (" + values + ")"));
      c_.ExecSQL(U("insert into " + TwinName() + " values (" + values + ")"));
    }
    std::string select = "select ";
    for (size_t c = 0; c < table_.columns.size(); ++c) select += (c > 0 ? ", " : "") + table_.columns[c].name;
    select += " from " + FullName() + " order by " + table_.columns[0].name;
    ZOdeDidov q1(nullptr), q2(nullptr), q3(nullptr);
    ZOdeDidov* qs[] = {&q1, &q2, &q3};
    const bool two = g.Chance(50);
    const int count = two ? (server != nullptr && z.Chance(50) ? 3 : 2) : 1;
    keyed_ = table_.key == "primary" || table_.key == "unique";
    log += "table " + FullName() + " key " + table_.key + (count > 1 ? ", " + std::to_string(count) + " datasets" : "") +
           (pooled ? ", pooled" : "") +
           (failover ? ", failover" : "") + ":";
    for (const Column& col : table_.columns) log += std::string(" ") + col.name + " " + TypeOf(col.kind);
    log += "\n";
    // Large objects are read and written in a transaction, the user's.
    const bool objects = std::any_of(table_.columns.begin(), table_.columns.end(),
                                     [](const Column& col) { return col.kind == kLargeObject; });
    if (objects) {
      ++object_runs_;
      c_.StartTransaction();
      log += "in a transaction of the user's\n";
    }
    for (int d = 0; d < count; ++d) {
      ZOdeDidov* q = qs[d];
      q->SetName(U("q" + std::to_string(d + 1)));
      q->SetConnection(&c_);
      q->SQL()->SetText(U(select));
      // (Datasets with cached updates keep off each other's pending rows.)
      q->SetCachedUpdates(two ? extended && x.Chance(40) : g.Chance(40));
      q->SetLockMode(static_cast<uni::TLockMode>(g.Pick(3)));
      std::string wide_options;
      if (wide != nullptr) wide_options = WideOptions(y, *q);
      if (server != nullptr && z.Chance(40)) {
        q->Options()->update_all_fields = true;
        wide_options += ", all fields";
      }
      if (settings != nullptr && v.Chance(30)) {
        q->SpecificOptions()->Add(u"PostgreSQL.UnpreparedExecute=True");
        wide_options += ", unprepared";
      }
      q->Open();
      log += "q" + std::to_string(d + 1) + (q->CachedUpdates() ? " cached" : "") + " lock mode " +
             std::to_string(static_cast<int>(q->LockMode())) + wide_options + "\n";
    }
    for (Side& side : sides_) side = {};
    const auto pending_elsewhere = [&](int d, int key) {
      for (int o = 0; o < count; ++o)
        if (o != d && sides_[o].pending_keys.count(key) > 0) return true;
      return false;
    };
    // Another dataset's edit of another row, begun and then posted.
    struct Meanwhile {
      int oi = -1;
      int okey = 0;
    };
    const auto BeginMeanwhile = [&](int which, int key) -> Meanwhile {
      const int oi = count == 3 ? (which == 2 ? z.Pick(2) : (z.Chance(50) ? 1 - which : 2)) : 1 - which;
      ZOdeDidov& o = *qs[oi];
      Side& o_side = sides_[oi];
      if (!o.Active()) {
        o.Open();
        o_side.behind.clear();
      }
      if (o.RecordCount() > 0) o.SetRecNo(1 + g.Pick(o.RecordCount()));
      const int okey = o.RecordCount() > 0 && !o.Fields()->Fields(0)->IsNull() ? o.Fields()->Fields(0)->AsInteger() : 0;
      if (o.RecordCount() == 0 || okey == key || pending_elsewhere(oi, okey) ||
          (o_side.stale && !o_side.pending_keys.count(okey)) || o_side.behind.count(okey) > 0)
        return {};
      o.Edit();
      return {oi, okey};
    };
    const auto EndMeanwhile = [&](const Meanwhile& m, std::string& done) {
      if (m.oi < 0) return;
      ZOdeDidov& o = *qs[m.oi];
      done += ", q" + std::to_string(m.oi + 1) + " posts " + std::to_string(m.okey) + " meanwhile";
      const std::string osets = SetValues(x, o, wide);
      o.Post();
      Record(m.oi, o, m.okey, osets.empty() ? "" : "update " + TwinName() + " set " + osets + Where(m.okey));
    };
    bool same = true;
    for (int step = 0; step < steps; ++step) {
      // The editing session ended by the second one between steps, outside
      // a transaction and an edit: the step that meets it gets its error
      // (the driver connects again), or LocalFailover runs it again.
      if (lost != nullptr && killed_ == 0 && !c_.InTransaction() && !Editing(qs, count) && w.Chance(8)) {
        killed_ = SessionPid();
        ++sessions_ended_;
        other_.ExecSQL(U("select pg_terminate_backend(" + std::to_string(killed_) + ", 10000)"));
        log += "  the second session ends the editing one\n";
      }
      if (settings != nullptr && killed_ == 0 && !Editing(qs, count) && v.Chance(12)) {
        std::string drawn;
        if (const std::string e = unitest::ErrorOf([&] { drawn = DrawSession(v); }); !e.empty()) {
          ADD_FAILURE() << "seed " << seed << " step " << step << " (" << drawn << "): " << e << "\n" << log;
          return;
        }
        log += "  " + drawn + "\n";
        if (drawn.find(" differs") != std::string::npos) {
          ADD_FAILURE() << "seed " << seed << " step " << step << ": " << drawn << "\n" << log;
          return;
        }
      }
      if (failing != nullptr && !objects && killed_ == 0 && !Editing(qs, count) && u.Chance(15)) {
        std::string problem;
        if (const std::string e = unitest::ErrorOf([&] { problem = FailLate(u, qs, count, next_key, wide, log); });
            !e.empty())
          problem = "raised: " + e;
        if (!problem.empty()) {
          ADD_FAILURE() << "seed " << seed << " step " << step << ": " << problem << "\n"
                        << log << "  server " << ServerRows();
          return;
        }
      }
      int which = two ? g.Pick(2) : 0;
      if (count == 3 && z.Chance(34)) which = 2;
      ZOdeDidov& q = *qs[which];
      Side& side = sides_[which];
      const int op = g.Pick(10);
      std::string done;
      // What each dataset holds pending before the step (the model's list
      // may also hold changes that undid each other, an insert deleted).
      for (int d = 0; d < count; ++d)
        sides_[d].held = {qs[d]->Active() && qs[d]->UpdatesPending(), sides_[d].pending.size()};
      // A second session's change of the row being edited: drawn before
      // the edit or between the edit and the post.
      int concurrent = server != nullptr && !q.CachedUpdates() && z.Chance(30) ? 1 + z.Pick(2) : 0;
      try {
        // (A dataset a lost session closed reads the rows anew.)
        if (!q.Active()) {
          q.Open();
          side.behind.clear();
        }
        // A cached dataset reads again what the other one changed, once
        // it has nothing pending.
        if (side.stale && !q.UpdatesPending()) {
          q.Refresh();
          side.stale = false;
          side.behind.clear();
        }
        const int rows = q.RecordCount();
        if (rows > 0) q.SetRecNo(1 + g.Pick(rows));
        const int key = rows > 0 && !q.Fields()->Fields(0)->IsNull() ? q.Fields()->Fields(0)->AsInteger() : 0;
        // Rows pending in another dataset are its own; a stale row is
        // not edited by a cached dataset.
        const bool editable =
            rows > 0 && !pending_elsewhere(which, key) && !(side.stale && !side.pending_keys.count(key));
        if (op <= 2 && editable) {
          done = "edit " + std::to_string(key);
          if (concurrent == 1) done += ChangeBehind(z, qs, count, which, key, false);
          // Another dataset may post while this edit (and its lock) is
          // held; from level 3 on its own edit may have begun first (its
          // lock, not this one's, then started the lock transaction).
          Meanwhile early;
          if (server != nullptr && two && z.Chance(30)) {
            early = BeginMeanwhile(which, key);
            if (early.oi >= 0 && concurrent == 0 && !q.CachedUpdates()) concurrent = 2;
          }
          const bool edited = EditBehind(q, which, key, done);
          if (early.oi >= 0) EndMeanwhile(early, done);
          if (edited) {
            const std::string sets = SetValues(g, q, wide);
            const bool cancel = g.Chance(15);
            if (early.oi < 0 && two && extended && x.Chance(25)) EndMeanwhile(BeginMeanwhile(which, key), done);
            // (After another dataset's lock ended: the edit's lock holds.)
            if (concurrent == 2) done += ChangeBehind(z, qs, count, which, key, true);
            if (cancel) {
              done += " cancelled";
              q.Cancel();
            } else if (extended && x.Chance(10)) {
              done += ", closed";
              q.Close();
              Closed(which);
            } else if (side.behind.count(key) > 0) {
              done += PostBehind(q, which, key, sets);
            } else {
              q.Post();
              Record(which, q, key, sets.empty() ? "" : "update " + TwinName() + " set " + sets + Where(key));
            }
          }
        } else if (op == 3) {
          const int k = next_key++;
          done = "insert " + std::to_string(k);
          q.Append();
          std::string values = std::to_string(k);
          q.Fields()->Fields(0)->SetAsInteger(k);
          for (size_t c = 1; c < table_.columns.size(); ++c) {
            const std::string v = g.Value(table_.columns[c].kind, wide);
            SetField(q.Fields()->Fields(static_cast<int>(c)), table_.columns[c].kind, v);
            values += ", " + v;
          }
          if (extended && x.Chance(15)) {
            done += " cancelled";
            q.Cancel();
          } else {
            q.Post();
            Record(which, q, k, "insert into " + TwinName() + " values (" + values + ")");
          }
        } else if (op == 4 && editable) {
          done = "delete " + std::to_string(key);
          if (concurrent != 0) done += ChangeBehind(z, qs, count, which, key, false);
          if (side.behind.count(key) > 0) {
            done += DeleteBehind(q, which, key);
          } else {
            q.Delete();
            Record(which, q, key, "delete from " + TwinName() + Where(key));
          }
        } else if (op == 5 && editable && q.UpdateStatus() == platform::usUnmodified) {
          // (A pending change gives way to the server's row; a pending
          // insert has none. A row without key changed behind the dataset
          // is not found by its values.)
          done = "refresh record " + std::to_string(key);
          if (side.behind.count(key) > 0 && (!keyed_ || side.behind[key].deleted)) {
            done += " (all)";
            q.Refresh();
            side.behind.clear();
          } else {
            q.RefreshRecord();
            side.behind.erase(key);
          }
        } else if (op == 6 && keyed_ && !side.stale) {
          done = "refresh quick";
          const bool check_deleted = g.Chance(50);
          // (Only a check finds the rows the second session deleted.)
          if (check_deleted || std::none_of(side.behind.begin(), side.behind.end(),
                                            [](const auto& b) { return b.second.deleted; })) {
            q.RefreshQuick(check_deleted);
          } else {
            done += " (all)";
            q.Refresh();
          }
          side.behind.clear();
        } else if (op == 7) {
          done = "apply updates";
          if (q.CachedUpdates()) {
            q.ApplyUpdates();
            // (Without it a later CancelUpdates brings applied rows back.)
            if (extended) q.CommitUpdates();
            for (const std::string& st : side.pending) side.changes.push_back(st);
            side.pending.clear();
            side.pending_keys.clear();
          }
        } else if (op == 8 && (extended || !q.CachedUpdates())) {
          done = "close and open";
          q.Close();
          Closed(which);
          q.Open();
        } else if (op == 9 && extended && q.CachedUpdates() && x.Chance(50)) {
          done = "cancel updates";
          q.CancelUpdates();
          side.pending.clear();
          side.pending_keys.clear();
        } else {
          done = "refresh";
          if (!q.CachedUpdates()) {
            q.Refresh();
            side.behind.clear();
          }
        }
      } catch (const platform::Exception& e) {
        for (int d = 0; d < count; ++d)
          if (qs[d]->State() == platform::dsEdit || qs[d]->State() == platform::dsInsert) qs[d]->Cancel();
        if (!failure_.empty() || !MetLoss(Utf8(e.Message()), done)) {
          ADD_FAILURE() << "seed " << seed << " step " << step << " (q" << which + 1 << " " << done
                        << "): " << Utf8(e.Message()) << "\n" << log << "  server " << ServerRows();
          return;
        }
      }
      if (killed_ != 0 && SessionPid() != killed_) {
        // (Run again after a failover, or the error met above.)
        killed_ = 0;
        done += ", on a new session";
      }
      if (failure_.empty()) failure_ = AfterLoss(qs, count);
      if (!failure_.empty()) {
        ADD_FAILURE() << "seed " << seed << " step " << step << " (q" << which + 1 << " " << done
                      << "): " << failure_ << "\n" << log << "  server " << ServerRows();
        return;
      }
      // What reached the server reaches the twin; the other datasets read
      // it again (a cached one once nothing of its own is pending).
      for (int d = 0; d < count; ++d) {
        if (sides_[d].changes.empty()) continue;
        for (const std::string& st : sides_[d].changes) other_.ExecSQL(U(st));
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
              e = unitest::ErrorOf([&] {
                if (!c_.Connected()) c_.Connect();
                od.Active() ? od.Refresh() : od.Open();
              });
            }
            if (!e.empty()) {
              ADD_FAILURE() << "seed " << seed << " step " << step << ": q" << o + 1 << " reading again: " << e
                            << "\n" << log;
              return;
            }
            sides_[o].behind.clear();
          }
        }
      }
      log += "  q" + std::to_string(which + 1) + " " + done + (c_.InTransaction() ? " (transaction open)" : "") + "\n";
      ++steps_run_;
      if (const std::string e = unitest::ErrorOf([&] { same = SameRows(seed, step, log); }); !e.empty()) {
        ADD_FAILURE() << "seed " << seed << " step " << step << ": reading the rows: " << e << "\n" << log;
        return;
      }
      if (!same) return;
    }
    // Closing ends every lock transaction; the committed rows still match.
    if (objects) c_.Commit();
    if (killed_ != 0) {
      // (A loss no step met is met here, before the next run.)
      if (const std::string e = unitest::ErrorOf([&] { c_.ExecSQL(u"select 1"); }); !e.empty() && !MetLoss(e, log))
        ADD_FAILURE() << "seed " << seed << ": after the last step: " << e << "\n" << log;
      killed_ = 0;
      loss_met_ = false;
    }
    for (ZOdeDidov* q : qs) q->Close();
    log += "  close all\n";
    EXPECT_FALSE(c_.InTransaction()) << log;
    SameRows(seed, steps, log);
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
    if (in_edit && qs[which]->LockMode() == uni::lmPessimistic)
      failure_ = "the second session changed the row a pessimistic edit holds";
    other_.ExecSQL(U(remove ? "delete from " + TwinName() + where
                            : "update " + TwinName() + " set " + col.name + " = " + value + where));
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
      q.Edit();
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
      if (!sets.empty()) other_.ExecSQL(U("update " + TwinName() + " set " + sets + Where(key)));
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
  // two zeros, nor two values past the same end of a date-time's range.
  static bool Differs(const std::string& a, const std::string& b) {
    if (a == b) return false;
    const auto zero = [](const std::string& t) { return t == "0" || t == "-0"; };
    if (zero(a) && zero(b)) return false;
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

  // Whether `error` is the editing session's end the second session caused
  // (told once); notes it in `log`.
  // ---- Failures late in a change (level 5)

  // A deferred constraint on the table refuses every change at COMMIT
  // while the editing session has "kvd.refuse" on.
  void RefuseCommitsWhenAsked() {
    c_.ExecSQL(U("create or replace function " + own_schema_ +
                 ".refuse_at_commit() returns trigger language plpgsql as $$ begin "
                 "case current_setting('kvd.refuse', true) "
                 "when 'on' then raise exception 'refused at commit'; "
                 "when 'serialize' then raise exception 'could not serialize at commit' using errcode = '40001'; "
                 "when 'end' then perform pg_terminate_backend(pg_backend_pid()); perform pg_sleep(5); "
                 "else null; end case; return null; end $$"));
    c_.ExecSQL(U("create constraint trigger refuse_at_commit after insert or update or delete on " + FullName() +
                 " deferrable initially deferred for each row execute function " + own_schema_ +
                 ".refuse_at_commit()"));
  }

  // Draws one failure late in a change, checks the outcome, and sends what
  // was kept once allowed. Answers what is wrong.
  std::string FailLate(Generator& u, ZOdeDidov* const* qs, int count, int& next_key, Generator* wide,
                       std::string& log) {
    for (int d = 0; d < count; ++d)
      sides_[d].held = {qs[d]->Active() && qs[d]->UpdatesPending(), sides_[d].pending.size()};
    const size_t before = log.size();
    const int kind = u.Pick(4);
    // (A refresh aside, each begins outside a transaction: not inside the
    // one a cached pessimistic lock holds open.)
    if (kind < 3 && c_.InTransaction()) return "";
    std::string problem;
    switch (kind) {
      case 0: problem = RefusedLockCommit(u, qs, count, next_key, wide, log); break;
      case 1: problem = LostTransactionOfSeveral(u, qs, count, next_key, wide, log); break;
      case 2: problem = LostBeforePost(u, qs, count, next_key, wide, log); break;
      default: problem = RefreshOverPending(u, qs, count, log); break;
    }
    if (log.size() > before) ++late_failures_[kind];  // (drawn, not skipped)
    return problem;
  }

  // A pessimistic edit whose lock transaction the server refuses to commit:
  // the error reaches the caller, the change stays (in the record, or
  // pending), and goes out once the constraint allows it.
  std::string RefusedLockCommit(Generator& u, ZOdeDidov* const* qs, int count, int& next_key, Generator* wide,
                                std::string& log) {
    // (Nothing pending and nothing changed behind any dataset: the lock's
    // transaction is the edit's own, and the lock finds its row.)
    for (int d = 0; d < count; ++d)
      if (!qs[d]->Active() || qs[d]->UpdatesPending() || !sides_[d].behind.empty() || sides_[d].stale) return "";
    int which = u.Pick(count);
    // (From level 6 on a pessimistic dataset is picked where there is one.)
    for (int d = 0; d < count && commit_failures_ != nullptr; ++d)
      if (qs[d]->LockMode() == uni::lmPessimistic) which = d;
    ZOdeDidov& q = *qs[which];
    if (!keyed_ || q.LockMode() != uni::lmPessimistic || q.RecordCount() == 0) return "";
    q.SetRecNo(1 + u.Pick(q.RecordCount()));
    const int key = q.Fields()->Fields(0)->AsInteger();
    const bool cached = q.CachedUpdates();
    q.Edit();
    const std::string sets = SetValues(u, q, wide != nullptr ? &u : nullptr);
    if (sets.empty()) {
      q.Cancel();
      return "";
    }
    if (!cached) {
      for (int o = 0; o < count; ++o)
        if (o != which && !qs[o]->CachedUpdates() && u.Chance(50))
          return PostedInALocksTransaction(u, qs, which, o, key, next_key, wide, log);
    }
    // From level 6 on the commit also fails as a serialization failure, or
    // the session ends at the commit or before the post, while the lock
    // sits idle.
    static const char* const kHows[] = {"on", "serialize", "end", "lost"};
    static const char* const kSaid[] = {"refused at commit", "could not serialize at commit", "", ""};
    const int how = commit_failures_ != nullptr ? commit_failures_->Pick(4) : 0;
    const bool lost = how >= 2;
    log += "  q" + std::to_string(which + 1) + " edit " + std::to_string(key) + (cached ? ", apply" : "") +
           (how == 3 ? ", the session ends before the post" : std::string(", commit fails: ") + kHows[how]);
    if (lost) {
      killed_ = SessionPid();
      ++sessions_ended_;
      ++lock_commit_losses_;
    }
    if (how == 3) {
      other_.ExecSQL(U("select pg_terminate_backend(" + std::to_string(killed_) + ", 10000)"));
    } else {
      c_.ExecSQL(U(std::string("set kvd.refuse = '") + kHows[how] + "'"));
    }
    std::string error = unitest::ErrorOf([&] {
      q.Post();
      if (cached) q.ApplyUpdates();
    });
    if (error.empty()) {
      // (Values equal to the record's: nothing was sent. Had a refused
      // commit passed for done, the rows would differ. A session lost
      // before the post is met by a later step.)
      if (how != 3) c_.ExecSQL(u"set kvd.refuse = off");
      if (how == 2) killed_ = 0;
      log += ", nothing sent\n";
      sides_[which].changes.push_back("update " + TwinName() + " set " + sets + Where(key));
      if (cached) q.CommitUpdates();
      return "";
    }
    if (lost) {
      if (!MetLoss(error, log)) return "the lost commit: '" + error + "'";
      // (Nothing else was posted in the lock's transaction.)
      if (error.find("rows posted in it before") != std::string::npos) return "the loss: '" + error + "'";
      if (!c_.Connected()) c_.Connect();
      if (std::string problem = AfterLoss(qs, count); !problem.empty()) return problem;
    } else {
      c_.ExecSQL(u"set kvd.refuse = off");
      if (error.find(kSaid[how]) == std::string::npos) return "the refused commit: '" + error + "'";
    }
    if (!q.Active()) return "the dataset closed";
    if (cached ? !q.UpdatesPending() : q.State() != platform::dsEdit) return "the change is lost";
    error = unitest::ErrorOf([&] {
      if (cached) {
        q.ApplyUpdates();
        q.CommitUpdates();
      } else {
        q.Post();
      }
    });
    if (!error.empty()) return "sent again: " + error;
    log += ", sent again\n";
    sides_[which].changes.push_back("update " + TwinName() + " set " + sets + Where(key));
    return "";
  }

  // While a pessimistic edit holds its lock (in the transaction the lock
  // started) another dataset posts a row; the edit is cancelled and the
  // server refuses the transaction's commit: the error reaches the caller
  // and the row is not on the server.
  std::string PostedInALocksTransaction(Generator& u, ZOdeDidov* const* qs, int which, int other, int key,
                                        int& next_key, Generator* wide, std::string& log) {
    ZOdeDidov& q = *qs[which];
    ZOdeDidov& o = *qs[other];
    const int k = next_key++;
    o.Append();
    std::string values = std::to_string(k);
    o.Fields()->Fields(0)->SetAsInteger(k);
    for (size_t c = 1; c < table_.columns.size(); ++c) {
      const std::string v = u.Value(table_.columns[c].kind, wide != nullptr ? &u : nullptr);
      SetField(o.Fields()->Fields(static_cast<int>(c)), table_.columns[c].kind, v);
      values += ", " + v;
    }
    log += "  q" + std::to_string(which + 1) + " edit " + std::to_string(key) + ", q" + std::to_string(other + 1) +
           " appends " + std::to_string(k) + ", q" + std::to_string(which + 1) + " cancel refused at commit";
    ++posted_in_lock_;
    std::string error = unitest::ErrorOf([&] { o.Post(); });
    if (!error.empty()) return "the post in the lock's transaction: " + error;
    c_.ExecSQL(u"set kvd.refuse = on");
    error = unitest::ErrorOf([&] { q.Cancel(); });
    c_.ExecSQL(u"set kvd.refuse = off");
    log += "\n";
    if (q.State() != platform::dsBrowse) return "the edit is not cancelled";
    if (error.empty()) {
      // (The row counts as sent: had the commit failed silently, the rows
      // differ.)
      Record(other, o, k, "insert into " + TwinName() + " values (" + values + ")");
      return "";
    }
    if (error.find("refused at commit") == std::string::npos) return "the refused commit: '" + error + "'";
    // The row the dataset shows is not on the server.
    o.Refresh();
    sides_[other].stale = false;
    return "";
  }

  // The session lost inside a transaction of the user's after one of two
  // cached datasets applied (or a statement of the user's failed there,
  // so that the commit fails): both keep their rows pending, and the next
  // transaction sends both. (A dataset without pending changes edits a
  // row first; no pessimistic lock, whose transaction the user's would
  // meet.)
  std::string LostTransactionOfSeveral(Generator& u, ZOdeDidov* const* qs, int count, int& next_key,
                                       Generator* wide, std::string& log) {
    std::vector<int> applying;
    for (int d = 0; d < count; ++d) {
      ZOdeDidov& q = *qs[d];
      if (q.Active() && q.CachedUpdates() && q.LockMode() != uni::lmPessimistic && !sides_[d].stale &&
          (q.UpdatesPending() || q.RecordCount() > 0))
        applying.push_back(d);
    }
    // (From level 6 on one cached dataset will do: it applies twice.)
    if (applying.empty() || (applying.size() < 2 && commit_failures_ == nullptr)) return "";
    applying.resize(std::min<size_t>(applying.size(), 2));
    const int second = applying.back();
    for (int d : applying) {
      ZOdeDidov& q = *qs[d];
      if (q.UpdatesPending()) continue;
      q.SetRecNo(1 + u.Pick(q.RecordCount()));
      const int key = q.Fields()->Fields(0)->IsNull() ? 0 : q.Fields()->Fields(0)->AsInteger();
      for (int o = 0; o < count; ++o)
        if (o != d && sides_[o].pending_keys.count(key) > 0) return "";
      q.Edit();
      const std::string sets = SetValues(u, q, wide != nullptr ? &u : nullptr);
      q.Post();
      Record(d, q, key, sets.empty() ? "" : "update " + TwinName() + " set " + sets + Where(key));
      log += "  q" + std::to_string(d + 1) + " edit " + std::to_string(key) + "\n";
      if (!q.UpdatesPending()) return "";
    }
    for (int d = 0; d < count; ++d)
      sides_[d].held = {qs[d]->Active() && qs[d]->UpdatesPending(), sides_[d].pending.size()};
    const bool broken = breaks_ != nullptr && breaks_->Chance(50);
    log += "  in a transaction q" + std::to_string(applying[0] + 1) + " applies, " +
           (broken ? "a statement fails" : "the session ends") + ", q" + std::to_string(second + 1) + " applies";
    c_.StartTransaction();
    std::string error = unitest::ErrorOf([&] { qs[applying[0]]->ApplyUpdates(); });
    if (!error.empty()) return "the first apply: " + error;
    // From level 6 on a dataset without cached updates posts a row there
    // too: the error says it did not reach the server, and it is not there.
    int poster = -1;
    for (int d = 0; d < count && commit_failures_ != nullptr; ++d)
      if (qs[d]->Active() && !qs[d]->CachedUpdates() && commit_failures_->Chance(70)) poster = d;
    if (poster >= 0) {
      ZOdeDidov& o = *qs[poster];
      const int k = next_key++;
      o.Append();
      o.Fields()->Fields(0)->SetAsInteger(k);
      for (size_t c = 1; c < table_.columns.size(); ++c)
        SetField(o.Fields()->Fields(static_cast<int>(c)), table_.columns[c].kind,
                 u.Value(table_.columns[c].kind, wide != nullptr ? &u : nullptr));
      error = unitest::ErrorOf([&] { o.Post(); });
      if (!error.empty()) return "the post in the transaction: " + error;
      log += ", q" + std::to_string(poster + 1) + " posts " + std::to_string(k);
      ++posted_and_lost_;
    }
    if (broken) {
      // The server answers the COMMIT of the broken transaction with a
      // rollback: the commit must fail.
      ++broken_transactions_;
      error = unitest::ErrorOf([&] { c_.ExecSQL(u"select 1/0"); });
      if (error.find("division by zero") == std::string::npos) return "the failing statement: '" + error + "'";
      // (A pending edit that changed no value sends nothing.)
      error = unitest::ErrorOf([&] { qs[second]->ApplyUpdates(); });
      if (!error.empty() && error.find("current transaction is aborted") == std::string::npos)
        return "the second apply: '" + error + "'";
      error = unitest::ErrorOf([&] { c_.Commit(); });
      if (error.find("a statement in it had failed") == std::string::npos) return "the commit: '" + error + "'";
      log += ", the commit fails";
    } else {
      killed_ = SessionPid();
      ++sessions_ended_;
      other_.ExecSQL(U("select pg_terminate_backend(" + std::to_string(killed_) + ", 10000)"));
      // (A pending edit that changed no value sends nothing: the commit
      // meets the loss then.)
      error = unitest::ErrorOf([&] {
        qs[second]->ApplyUpdates();
        c_.Commit();
      });
      if (!MetLoss(error, log)) return "the second apply: '" + error + "'";
      if (poster >= 0 && error.find("did not reach the server") == std::string::npos)
        return "the loss does not say the posted row is gone: '" + error + "'";
    }
    for (int d : applying)
      if (!qs[d]->Active() || !qs[d]->UpdatesPending()) return "q" + std::to_string(d + 1) + " lost its rows";
    // (Lost inside a transaction, the component disconnects.)
    if (!c_.Connected()) c_.Connect();
    if (std::string problem = AfterLoss(qs, count); !problem.empty()) return problem;
    if (poster >= 0) {
      // (The row the dataset shows is not on the server.)
      error = unitest::ErrorOf([&] { qs[poster]->Active() ? qs[poster]->Refresh() : qs[poster]->Open(); });
      if (!error.empty()) return "reading again: " + error;
      sides_[poster].behind.clear();
    }
    error = unitest::ErrorOf([&] {
      c_.StartTransaction();
      for (int d : applying) qs[d]->ApplyUpdates();
      c_.Commit();
      for (int d : applying) qs[d]->CommitUpdates();
    });
    if (!error.empty()) return "applied again: " + error;
    log += ", both applied again\n";
    for (int d : applying) {
      Side& side = sides_[d];
      for (const std::string& st : side.pending) side.changes.push_back(st);
      side.pending.clear();
      side.pending_keys.clear();
    }
    return "";
  }

  // The session lost between Append and Post: the post meets the loss and
  // the dataset keeps the record to post again.
  std::string LostBeforePost(Generator& u, ZOdeDidov* const* qs, int count, int& next_key, Generator* wide,
                             std::string& log) {
    const int which = u.Pick(count);
    ZOdeDidov& q = *qs[which];
    if (!q.Active() || q.CachedUpdates()) return "";
    const int k = next_key++;
    q.Append();
    std::string values = std::to_string(k);
    q.Fields()->Fields(0)->SetAsInteger(k);
    for (size_t c = 1; c < table_.columns.size(); ++c) {
      const std::string v = u.Value(table_.columns[c].kind, wide != nullptr ? &u : nullptr);
      SetField(q.Fields()->Fields(static_cast<int>(c)), table_.columns[c].kind, v);
      values += ", " + v;
    }
    log += "  q" + std::to_string(which + 1) + " appends " + std::to_string(k) + ", the session ends, post";
    killed_ = SessionPid();
    ++sessions_ended_;
    other_.ExecSQL(U("select pg_terminate_backend(" + std::to_string(killed_) + ", 10000)"));
    std::string error = unitest::ErrorOf([&] { q.Post(); });
    if (!error.empty()) {
      if (!MetLoss(error, log)) return "the post: '" + error + "'";
      if (!q.Active() || q.State() != platform::dsInsert) return "the appended record is lost";
      if (std::string problem = AfterLoss(qs, count); !problem.empty()) return problem;
      error = unitest::ErrorOf([&] { q.Post(); });
      if (!error.empty()) return "posted again: " + error;
      log += ", posted again";
    } else {
      killed_ = 0;  // (run again after a failover)
    }
    log += "\n";
    Record(which, q, k, "insert into " + TwinName() + " values (" + values + ")");
    return "";
  }

  // A Refresh over pending cached changes is refused and drops nothing.
  std::string RefreshOverPending(Generator& u, ZOdeDidov* const* qs, int count, std::string& log) {
    ZOdeDidov& q = *qs[u.Pick(count)];
    if (!q.Active() || !q.CachedUpdates() || !q.UpdatesPending()) return "";
    const int rows = q.RecordCount();
    log += "  " + Utf8(q.Name()) + " refresh over pending changes\n";
    const std::string error = unitest::ErrorOf([&] { q.Refresh(); });
    if (error.find("pending cached changes") == std::string::npos) return "the refresh: '" + error + "'";
    if (!q.UpdatesPending() || q.RecordCount() != rows) return "the refresh dropped pending changes";
    return "";
  }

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

  // The same as the editing session reads it (within its open transaction).
  std::string SessionText(const std::string& sql) { return TextOf(c_.InTransaction() ? c_ : other_, sql); }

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
  };

  Side sides_[3];
  Generator* deletes_ = nullptr;  // draws the second session's deletes
  // Draws whether a transaction of several datasets is broken by a failed
  // statement instead of lost with the session.
  Generator* breaks_ = nullptr;
  int broken_transactions_ = 0;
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

TEST_F(EditDifferentialTest, RandomEditsMatchPlainStatements) {
  const Budget budget = ReadBudget();
  int total = 0;
  struct Run {
    uint32_t seed;
    int steps;
    int level;
  };
  std::vector<Run> runs;
  for (uint32_t seed : budget.regressions) runs.push_back({seed, budget.steps, 0});
  for (const auto& [seed, steps] : budget.extended_regressions) runs.push_back({seed, steps, 1});
  for (const auto& [seed, steps] : budget.wide_regressions) runs.push_back({seed, steps, 2});
  for (const auto& [seed, steps] : budget.server_regressions) runs.push_back({seed, steps, 3});
  for (const auto& [seed, steps] : budget.lost_regressions) runs.push_back({seed, steps, 4});
  for (const auto& [seed, steps] : budget.failing_regressions) runs.push_back({seed, steps, 5});
  // (A budget of the environment runs its seeds at the highest level.)
  const int level = budget.server_seeds > 0 ? 2 : 6;
  for (uint32_t seed = budget.first_seed; seed < budget.first_seed + budget.seeds; ++seed)
    runs.push_back({seed, budget.steps, level});
  for (uint32_t seed = budget.first_seed; seed < budget.first_seed + budget.server_seeds; ++seed)
    runs.push_back({seed, budget.server_steps, 3});
  for (uint32_t seed = budget.first_seed; seed < budget.first_seed + budget.lost_seeds; ++seed)
    runs.push_back({seed, budget.lost_steps, 4});
  for (uint32_t seed = budget.first_seed; seed < budget.first_seed + budget.failing_seeds; ++seed)
    runs.push_back({seed, budget.failing_steps, 5});
  for (uint32_t seed = budget.first_seed; seed < budget.first_seed + budget.lock_end_seeds; ++seed)
    runs.push_back({seed, budget.lock_end_steps, 6});
  for (const auto& [seed, steps, level] : runs) {
    std::string log = "seed " + std::to_string(seed) + " level " + std::to_string(level) + "\n";
    // (A failure outside a step reports the run too.)
    if (const std::string e = unitest::ErrorOf([&] { RunSeed(seed, steps, level, log); }); !e.empty())
      ADD_FAILURE() << e << "\n" << log;
    if (HasFailure()) return;
    total += steps_run_;
  }
  std::printf("edit differential: seeds %u..%u and %zu more, %d steps, %d runs with large objects, %d sessions ended, "
              "no difference\n",
              budget.first_seed,
              budget.first_seed + budget.seeds - 1,
              budget.regressions.size() + budget.extended_regressions.size() + budget.wide_regressions.size() +
                  budget.server_seeds + budget.server_regressions.size() + budget.lost_seeds +
                  budget.lost_regressions.size() + budget.failing_seeds + budget.failing_regressions.size() +
                  budget.lock_end_seeds,
              total, object_runs_, sessions_ended_);
  std::printf("late failures: %d refused lock commits (%d after another dataset posted in the lock's transaction), %d "
              "transactions lost with several datasets applying (%d broken by a failed statement, not the session's "
              "end), %d sessions lost before a post, %d refreshes over pending changes\n",
              late_failures_[0], posted_in_lock_, late_failures_[1], broken_transactions_, late_failures_[2],
              late_failures_[3]);
  std::printf("lock commits that met the session's end: %d; rows posted in a transaction lost or broken: %d\n",
              lock_commit_losses_, posted_and_lost_);
}

}  // namespace
