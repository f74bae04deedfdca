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
// From level 7 on, from a stream of its own, failures also come at random
// points: just before a post, delete, cancel, close, apply or cancel of the
// cache (often inside a lock's transaction held between steps) the COMMIT
// the operation meets is refused, fails as a serialization failure or ends
// the session, or the second session ends the editing one. The error must
// be that failure; a record posted stays in edit or insert, pending changes
// stay pending, and both go out once when sent again; an error that names
// changes lost lets the user start over from the server's rows; a change
// lost without such words makes the rows differ.
// From level 8 on, from a stream of its own, the transaction of several
// datasets also ends with a commit the deferred constraint refuses or
// finds not serializable, with the user's rollback, or with a rollback to
// a savepoint set before the applies and a commit: the rows applied in it
// are pending again, a row posted in it is not on the server (a failed
// commit says so), and both datasets' rows go out once in the next
// transaction.
// From level 9 on, from a stream of its own, a failure at a random point
// may also be the answer to a change's own COMMIT lost (the error says the
// server may have done it; the change stays, and once the user has taken
// it back on the server it goes out once; a delete whose dataset closed
// with its session is done), the session ended with the connects after it
// refused (the user's own connect too: the change stays), and, at a
// pessimistic edit, its lock refused because the second session holds the
// row, or its session ended (the record is not in edit, nothing pending is
// lost, a transaction open goes on, and the edit begins once retried).
// From level 10 on, from a stream of its own, the user opens a transaction
// between steps and in it sets savepoints, goes back to them or releases
// them, by the connection's calls or by a statement's text (run through a
// query or a command component), between the datasets' posts and applies
// (an apply may leave its rows in the cache), then commits or rolls back.
// The twin is copied at each savepoint and restored where the transaction
// went back (the second session's changes since replayed); cached changes
// applied since the savepoint (after a text, every one applied in the
// transaction) are pending again and reach the twin once, as they reach the
// server; the datasets read the rows again. Failures at random points wait
// for the transaction's end.
// It never draws time with zone (the record holds it without its zone, so a
// key-less row with one cannot be found), a delete by the second session
// during an edit, a session lost inside a transaction or an edit but as
// above (never in a run with large objects), nor a server stopped for
// longer.
// Seeds and steps: KVD_EDIT_SEEDS (first seed and count, "1:4", run at the
// highest level), and KVD_EDIT_STEPS (steps per seed); tools/check-edits
// runs a longer budget.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/dataaccess/components/server/edit_differential_fixture.h"

namespace editdiff {

void EditDifferentialTest::RunSeed(uint32_t seed, int steps, int level, std::string& log) {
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
  Generator r(seed ^ 0x6a09e667u);
  Generator e(seed ^ 0xbb67ae85u);
  Generator n(seed ^ 0x3c6ef372u);
  Generator p(seed ^ 0x510e527fu);
  ends_ = level >= 8 ? &e : nullptr;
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
  // (From level 9 on the editing session's transport may lose answers;
  // it carries one connection, not a pool's.)
  cutter_.Disarm();
  cutter_.RefuseConnects(0);
  c_.SetIOHandler(level >= 9 && !pooled ? &cutter_ : nullptr);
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
  // (Never with large objects: the user's transaction holds them.)
  risks_ = level >= 7 && !objects ? &r : nullptr;
  doubts_ = level >= 9 && !objects && !pooled ? &n : nullptr;
  refuse_unsure_ = false;
  savepoints_ = level >= 10 && !objects ? &p : nullptr;
  sp_open_ = false;
  DropMarks(0);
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
  qs_ = qs;
  count_ = count;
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
    Risk(Op::kPost, m.oi, [&] { o.Post(); }, done);
    Record(m.oi, o, m.okey, osets.empty() ? "" : "update " + TwinName() + " set " + osets + Where(m.okey));
  };
  bool same = true;
  for (int step = 0; step < steps; ++step) {
    // (A setting made inside a transaction that was rolled back since
    // may be back.)
    if (!c_.InTransaction()) {
      posted_in_transaction_ = false;
      inserted_in_transaction_.clear();
    }
    locks_lost_ = false;
    if (refuse_unsure_ && killed_ == 0 && !c_.InTransaction() && c_.Connected()) {
      c_.ExecSQL(u"set kvd.refuse = off");
      refuse_unsure_ = false;
    }
    // The editing session ended by the second one between steps, outside
    // a transaction and an edit: the step that meets it gets its error
    // (the driver connects again), or LocalFailover runs it again.
    if (lost != nullptr && killed_ == 0 && !c_.InTransaction() && !Editing(qs, count) && w.Chance(8)) {
      killed_ = EndEditingSession();
      ++sessions_ended_;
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
      // (Before the step's own changes, as on the server.)
      if (problem.empty()) problem = ToTwin(qs, count, log);
      if (!problem.empty()) {
        ADD_FAILURE() << "seed " << seed << " step " << step << ": " << problem << "\n"
                      << log << "  server " << ServerRows();
        return;
      }
    }
    if (savepoints_ != nullptr && killed_ == 0 && !Editing(qs, count)) {
      std::string problem;
      if (const std::string e = unitest::ErrorOf([&] { problem = DrawSavepoint(p, qs, count, log); }); !e.empty())
        problem = "raised: " + e;
      if (problem.empty()) problem = ToTwin(qs, count, log);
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
    // Reads every row again, as a refresh the dataset cannot do by key.
    const auto read_all = [&] {
      done += " (all)";
      bool read = false;
      if (std::string problem = ReadAll(q, which, read); !problem.empty()) failure_ = problem;
      if (read) {
        side.behind.clear();
      } else {
        done += " refused";
      }
    };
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
      // it has nothing pending nor applied in the open transaction.
      if (side.stale && !q.UpdatesPending()) {
        bool read = false;
        if (std::string problem = ReadAll(q, which, read); !problem.empty()) failure_ = problem;
        if (read) {
          side.stale = false;
          side.behind.clear();
        }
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
            Risk(Op::kDrop, which, [&] { q.Cancel(); }, done);
          } else if (extended && x.Chance(10)) {
            done += ", closed";
            Risk(Op::kDrop, which, [&] { CloseDataset(q, which); }, done);
          } else if (side.behind.count(key) > 0) {
            done += PostBehind(q, which, key, sets);
          } else {
            Risk(Op::kPost, which, [&] { q.Post(); }, done);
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
          Risk(Op::kDrop, which, [&] { q.Cancel(); }, done);
        } else {
          Risk(Op::kPost, which, [&] { q.Post(); }, done);
          Record(which, q, k, "insert into " + TwinName() + " values (" + values + ")");
        }
      } else if (op == 4 && editable) {
        done = "delete " + std::to_string(key);
        if (concurrent != 0) done += ChangeBehind(z, qs, count, which, key, false);
        if (side.behind.count(key) > 0) {
          done += DeleteBehind(q, which, key);
        } else {
          Risk(Op::kDelete, which, [&] { q.Delete(); }, done);
          Record(which, q, key, "delete from " + TwinName() + Where(key));
        }
      } else if (op == 5 && editable && q.UpdateStatus() == platform::usUnmodified) {
        // (A pending change gives way to the server's row; a pending
        // insert has none. A row without key changed behind the dataset
        // is not found by its values.)
        done = "refresh record " + std::to_string(key);
        if (side.behind.count(key) > 0 && (!keyed_ || side.behind[key].deleted)) {
          read_all();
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
          side.behind.clear();
        } else {
          read_all();
        }
      } else if (op == 7) {
        done = "apply updates";
        if (q.CachedUpdates()) {
          Risk(Op::kApply, which, [&] { sp_open_ ? ApplyReverting(q, which, done) : q.ApplyUpdates(); }, done);
          // (Without it a later CancelUpdates brings applied rows back; in
          // the transaction of level 10 the rows may stay applied only.)
          const bool commit = extended && !(sp_open_ && p.Chance(50));
          if (commit) q.CommitUpdates();
          if (!commit) done += " (not committed)";
          Applied(which, commit);
          if (c_.InTransaction())
            for (const std::string& st : side.pending) SentInTransaction(st);
          for (const std::string& st : side.pending) side.changes.push_back(st);
          side.pending.clear();
          side.pending_keys.clear();
        }
      } else if (op == 8 && (extended || !q.CachedUpdates())) {
        done = "close and open";
        Risk(Op::kDrop, which, [&] { CloseDataset(q, which); }, done);
        q.Open();
      } else if (op == 9 && extended && q.CachedUpdates() && x.Chance(50)) {
        done = "cancel updates";
        Risk(Op::kDrop, which, [&] { CancelCache(q, which); }, done);
      } else {
        done = "refresh";
        if (!q.CachedUpdates()) {
          q.Refresh();
          side.behind.clear();
        }
      }
    } catch (const GivenUp&) {
      // (Checked where the failure was met.)
    } catch (const platform::Exception& e) {
      const std::string message = Utf8(e.Message());
      for (int d = 0; d < count; ++d)
        if (qs[d]->State() == platform::dsEdit || qs[d]->State() == platform::dsInsert) qs[d]->Cancel();
      if (!failure_.empty() || !MetLoss(message, done)) {
        ADD_FAILURE() << "seed " << seed << " step " << step << " (q" << which + 1 << " " << done
                      << "): " << message << "\n" << log << "  server " << ServerRows();
        return;
      }
      // (A session ended at a random point and met by a later step.)
      if (risks_ != nullptr && NamesLoss(message) && posted_in_transaction_) {
        if (!c_.Connected()) c_.Connect();
        if (failure_.empty()) failure_ = AfterLoss(qs, count);
        if (const std::string e2 = unitest::ErrorOf([&] { GiveUp(done); }); !e2.empty() && failure_.empty())
          failure_ = "starting over: " + e2;
      }
    }
    // (Likewise a loss a refused change's outcome met, which the step took
    // without raising.)
    if (risks_ != nullptr && loss_met_ && posted_in_transaction_ && NamesLoss(done)) {
      if (!c_.Connected()) c_.Connect();
      if (failure_.empty()) failure_ = AfterLoss(qs, count);
      if (const std::string e2 = unitest::ErrorOf([&] { GiveUp(done); }); !e2.empty() && failure_.empty())
        failure_ = "starting over: " + e2;
    }
    if (killed_ != 0 && SessionPid() != killed_) {
      // (Run again after a failover, or the error met above.)
      killed_ = 0;
      done += ", on a new session";
    }
    // (Lost inside a transaction, the component disconnects.)
    if (loss_met_ && killed_in_transaction_ && !c_.Connected()) c_.Connect();
    if (failure_.empty()) failure_ = AfterLoss(qs, count);
    if (!failure_.empty()) {
      ADD_FAILURE() << "seed " << seed << " step " << step << " (q" << which + 1 << " " << done
                    << "): " << failure_ << "\n" << log << "  server " << ServerRows();
      return;
    }
    if (const std::string e = ToTwin(qs, count, log); !e.empty()) {
      ADD_FAILURE() << "seed " << seed << " step " << step << ": " << e << "\n" << log;
      return;
    }
    log += "  q" + std::to_string(which + 1) + " " + done + (c_.InTransaction() ? " (transaction open)" : "") + "\n";
    ++steps_run_;
    // (A transaction whose session was ended is compared once a step
    // meets the loss.)
    if (killed_ != 0 && c_.InTransaction()) continue;
    if (const std::string e = unitest::ErrorOf([&] { same = SameRows(seed, step, log); }); !e.empty()) {
      ADD_FAILURE() << "seed " << seed << " step " << step << ": reading the rows: " << e << "\n" << log;
      return;
    }
    if (!same) return;
  }
  // Closing ends every lock transaction; the committed rows still match.
  if (objects) c_.Commit();
  if (sp_open_) {
    log += "  the user commits";
    std::string problem = unitest::ErrorOf([&] { c_.Commit(); });
    if (problem.empty()) problem = EndSavepoints(qs, count, log);
    if (problem.empty()) problem = ToTwin(qs, count, log);
    if (!problem.empty()) {
      ADD_FAILURE() << "seed " << seed << " at the end: " << problem << "\n" << log;
      return;
    }
  }
  if (killed_ != 0) {
    // (A loss no step met is met here, before the next run.)
    if (const std::string e = unitest::ErrorOf([&] { c_.ExecSQL(u"select 1"); }); !e.empty() && !MetLoss(e, log)) {
      ADD_FAILURE() << "seed " << seed << ": after the last step: " << e << "\n" << log;
    } else if (risks_ != nullptr && NamesLoss(e)) {
      // (Lost inside a transaction, the component disconnects.)
      if (killed_in_transaction_ && !c_.Connected()) c_.Connect();
      std::string problem = AfterLoss(qs, count);
      if (problem.empty()) problem = unitest::ErrorOf([&] { GiveUp(log); });
      if (!problem.empty()) ADD_FAILURE() << "seed " << seed << ": after the last step: " << problem << "\n" << log;
    }
    killed_ = 0;
    loss_met_ = false;
  }
  for (ZOdeDidov* q : qs) q->Close();
  log += "  close all\n";
  EXPECT_FALSE(c_.InTransaction()) << log;
  SameRows(seed, steps, log);
}

}  // namespace editdiff

namespace {

using editdiff::EditDifferentialTest;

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
  // Seeds run at level 7 (failures at random points), and their steps.
  uint32_t risk_seeds = 6;
  int risk_steps = 30;
  // Seeds run at level 8 (more ends of a transaction of several datasets),
  // and their steps.
  uint32_t end_seeds = 6;
  int end_steps = 30;
  // Seeds run at level 9 (lost COMMIT answers, refused connects, refused
  // or lost locks), and their steps.
  uint32_t doubt_seeds = 6;
  int doubt_steps = 30;
  // Seeds (and steps) that found a fault at level 9: a failover whose
  // reconnects were all refused raising an aborted operation (30).
  std::vector<std::pair<uint32_t, int>> doubt_regressions = {{30, 20}};
  // Seeds run at level 10 (savepoints in a transaction of the user's), and
  // their steps.
  uint32_t savepoint_seeds = 6;
  int savepoint_steps = 40;
  // The level of the seeds KVD_EDIT_SEEDS gives (KVD_EDIT_LEVEL, else the
  // highest).
  int given_level = 10;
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
    b.risk_seeds = 0;
    b.end_seeds = 0;
    b.doubt_seeds = 0;
    b.savepoint_seeds = 0;
    b.lost_regressions.clear();
    b.failing_regressions.clear();
    b.doubt_regressions.clear();
  }
  if (const char* s = std::getenv("KVD_EDIT_STEPS")) b.steps = std::stoi(s);
  if (const char* s = std::getenv("KVD_EDIT_LEVEL")) b.given_level = std::stoi(s);
  return b;
}

struct Run {
  uint32_t seed;
  int steps;
  int level;
};

// Every run of the budget, regressions first.
std::vector<Run> RunsOf(const Budget& budget) {
  std::vector<Run> runs;
  for (uint32_t seed : budget.regressions) runs.push_back({seed, budget.steps, 0});
  for (const auto& [seed, steps] : budget.extended_regressions) runs.push_back({seed, steps, 1});
  for (const auto& [seed, steps] : budget.wide_regressions) runs.push_back({seed, steps, 2});
  for (const auto& [seed, steps] : budget.server_regressions) runs.push_back({seed, steps, 3});
  for (const auto& [seed, steps] : budget.lost_regressions) runs.push_back({seed, steps, 4});
  for (const auto& [seed, steps] : budget.failing_regressions) runs.push_back({seed, steps, 5});
  for (const auto& [seed, steps] : budget.doubt_regressions) runs.push_back({seed, steps, 9});
  // (A budget of the environment runs its seeds at the highest level.)
  const int level = budget.server_seeds > 0 ? 2 : budget.given_level;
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
  for (uint32_t seed = budget.first_seed; seed < budget.first_seed + budget.risk_seeds; ++seed)
    runs.push_back({seed, budget.risk_steps, 7});
  for (uint32_t seed = budget.first_seed; seed < budget.first_seed + budget.end_seeds; ++seed)
    runs.push_back({seed, budget.end_steps, 8});
  for (uint32_t seed = budget.first_seed; seed < budget.first_seed + budget.doubt_seeds; ++seed)
    runs.push_back({seed, budget.doubt_steps, 9});
  for (uint32_t seed = budget.first_seed; seed < budget.first_seed + budget.savepoint_seeds; ++seed)
    runs.push_back({seed, budget.savepoint_steps, 10});
  return runs;
}

}  // namespace

// A failure's message up to the run's log (which starts "seed N level"),
// each line cut short.
std::string editdiff::EditDifferentialTest::FirstDifference(const std::string& message) {
  std::string out;
  size_t at = 0;
  while (at < message.size()) {
    size_t end = message.find('\n', at);
    if (end == std::string::npos) end = message.size();
    const std::string line = message.substr(at, end - at);
    if (at > 0 && line.rfind("seed ", 0) == 0 && line.find(" level ") != std::string::npos) break;
    out += "  " + line.substr(0, 400) + (line.size() > 400 ? "..." : "") + "\n";
    at = end + 1;
  }
  return out;
}

// After a failing seed: whatever it left open ends, and the next seed
// starts on a new session.
void editdiff::EditDifferentialTest::StartOver() {
  unitest::ErrorOf([&] {
    if (c_.Connected() && c_.InTransaction()) c_.Rollback();
  });
  unitest::ErrorOf([&] {
    if (other_.InTransaction()) other_.Rollback();
  });
  unitest::ErrorOf([&] { c_.Disconnect(); });
  sp_open_ = false;
  DropMarks(0);
  killed_ = 0;
  loss_met_ = false;
}

void editdiff::EditDifferentialTest::RunLevels(int from, int to) {
  const Budget budget = ReadBudget();
  // KVD_EDIT_KEEP_GOING=1: every seed runs; each failing one is printed with
  // its first difference, and the test fails once at the end.
  const char* keep_going_env = std::getenv("KVD_EDIT_KEEP_GOING");
  const bool keep_going = keep_going_env != nullptr && std::string(keep_going_env) == "1";
  std::string failing;
  int total = 0;
  for (const auto& [seed, steps, level] : RunsOf(budget)) {
    if (level < from || level > to) continue;
    std::string log = "seed " + std::to_string(seed) + " level " + std::to_string(level) + "\n";
    testing::TestPartResultArray failures;
    {
      std::optional<testing::ScopedFakeTestPartResultReporter> held;
      if (keep_going) held.emplace(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      // (A failure outside a step reports the run too.)
      if (const std::string e = unitest::ErrorOf([&] { RunSeed(seed, steps, level, log); }); !e.empty())
        ADD_FAILURE() << e << "\n" << log;
    }
    if (failures.size() > 0) {
      failing += " " + std::to_string(seed);
      std::printf("failing seed %u level %d:\n%s\n", seed, level, FirstDifference(failures.GetTestPartResult(0).message()).c_str());
      std::fflush(stdout);
      StartOver();
      continue;
    }
    if (HasFailure()) return;
    total += steps_run_;
  }
  if (!failing.empty()) {
    ADD_FAILURE() << "failing seeds:" << failing;
    return;
  }
  std::printf("edit differential: seeds %u..%u and %zu more, %d steps, %d runs with large objects, %d sessions ended, "
              "no difference\n",
              budget.first_seed,
              budget.first_seed + budget.seeds - 1,
              budget.regressions.size() + budget.extended_regressions.size() + budget.wide_regressions.size() +
                  budget.server_seeds + budget.server_regressions.size() + budget.lost_seeds +
                  budget.lost_regressions.size() + budget.failing_seeds + budget.failing_regressions.size() +
                  budget.lock_end_seeds + budget.risk_seeds + budget.end_seeds + budget.doubt_seeds +
                  budget.doubt_regressions.size() + budget.savepoint_seeds,
              total, object_runs_, sessions_ended_);
  std::printf("late failures: %d refused lock commits (%d after another dataset posted in the lock's transaction), %d "
              "transactions lost with several datasets applying (%d broken by a failed statement, not the session's "
              "end), %d sessions lost before a post, %d refreshes over pending changes\n",
              late_failures_[0], posted_in_lock_, late_failures_[1], broken_transactions_, late_failures_[2],
              late_failures_[3]);
  std::printf("lock commits that met the session's end: %d; rows posted in a transaction lost or broken: %d\n",
              lock_commit_losses_, posted_and_lost_);
  std::printf("failures at random points: %d commits refused, %d not serializable, %d sessions ended at commit, %d "
              "sessions ended; %d raised by the operation, %d named changes lost\n",
              risks_drawn_[1], risks_drawn_[2], risks_drawn_[3], risks_drawn_[4], risks_met_, given_up_);
  std::printf("transactions of several datasets ended otherwise: %d commits refused, %d not serializable, %d rolled "
              "back, %d rolled back to a savepoint\n",
              transaction_ends_[0], transaction_ends_[1], transaction_ends_[2], transaction_ends_[3]);
  std::printf("from level 9: %d COMMIT answers lost (%d met a COMMIT), %d sessions ended with connects refused, %d "
              "locks refused\n",
              risks_drawn_[static_cast<int>(editdiff::Failure::kAnswerLost)], answers_lost_,
              risks_drawn_[static_cast<int>(editdiff::Failure::kConnectRefused)],
              risks_drawn_[static_cast<int>(editdiff::Failure::kLockRefused)]);
  std::printf("from level 10: %d transactions of the user's, %d savepoints set, %d gone back to by call and %d by "
              "text, %d released, %d commits, %d rollbacks\n",
              savepoint_draws_[0], savepoint_draws_[1], savepoint_draws_[2], savepoint_draws_[3], savepoint_draws_[4],
              savepoint_draws_[5], savepoint_draws_[6]);
}

namespace {

// The budget in two halves, each with a time limit of its own: edits with
// sessions lost and failures late in a change, then failures at commits,
// at random points and at locks.
constexpr int kFirstFailureLevel = 6;

TEST_F(EditDifferentialTest, RandomEditsMatchPlainStatements) { RunLevels(0, kFirstFailureLevel - 1); }

TEST_F(EditDifferentialTest, RandomFailuresMatchPlainStatements) { RunLevels(kFirstFailureLevel, 9); }

TEST_F(EditDifferentialTest, RandomSavepointsMatchPlainStatements) { RunLevels(10, 10); }

// The model's view of values a lock tells apart (seed 9041 at level 9
// took the day's end and its last microsecond for a change).
struct DiffersOf : EditDifferentialTest {
  using EditDifferentialTest::Differs;
};

TEST(EditDifferentialModel, TellsApartWhatTheLockTellsApart) {
  const struct {
    const char* a;
    const char* b;
    bool differs;
  } kCases[] = {
      {"23:59:59.999999", "24:00:00", false},
      {"12:00:00.001", "12:00:00", false},
      {"12:00:00.0016", "12:00:00", true},
      {"12:00:01", "12:00:00", true},
      {"2024-01-10 22:08:39.125", "2024-01-10 22:08:39.1254", false},
      {"2024-01-10 22:08:39.125", "2024-01-11 22:08:39.125", true},
      {"2024-01-10 22:08:39.125+05:30", "2024-01-10 22:08:39.125+00", true},
      {"0", "-0", false},
      {"infinity", "5874897-12-31", false},
      {"infinity", "-infinity", true},
      {"12", "13", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(DiffersOf::Differs(c.a, c.b), c.differs) << c.a << " / " << c.b;
}

// Seed 104 at level 10 (its first 24 steps): q2 applies two inserts after
// s2 without committing its cache, then (nothing pending) would read its
// rows again, which dropped them from the cache: the RollbackToSavepoint to
// s2 then had nothing to make pending again. The refresh is refused.
TEST_F(EditDifferentialTest, InsertsAppliedAfterASavepointGoneBackToGoOutAgain) {
  std::string log = "seed 104 level 10\n";
  RunSeed(104, 24, 10, log);
}

}  // namespace
