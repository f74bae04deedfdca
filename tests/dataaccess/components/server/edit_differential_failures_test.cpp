// The failures the editing differential test draws from level 5 on: late
// in a change (a lock's commit refused, a transaction of several datasets
// lost or broken, a session lost before a post, a refresh over pending
// changes) and, from level 7 on, at random points of its steps.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/dataaccess/components/server/edit_differential_fixture.h"

namespace editdiff {

void EditDifferentialTest::RefuseCommitsWhenAsked() {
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

std::string EditDifferentialTest::FailLate(Generator& u, ZOdeDidov* const* qs, int count, int& next_key, Generator* wide,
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

std::string EditDifferentialTest::RefusedLockCommit(Generator& u, ZOdeDidov* const* qs, int count, int& next_key, Generator* wide,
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
    EndEditingSession();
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

std::string EditDifferentialTest::PostedInALocksTransaction(Generator& u, ZOdeDidov* const* qs, int which, int other, int key,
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

std::string EditDifferentialTest::LostTransactionOfSeveral(Generator& u, ZOdeDidov* const* qs, int count, int& next_key,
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
  // How the transaction ends: from level 8 on, from a stream of its own,
  // also a commit the deferred constraint refuses or finds not
  // serializable, the user's rollback, and a rollback to a savepoint set
  // before the applies.
  enum End { kLost, kBroken, kRefused, kNotSerializable, kRolledBack, kToSavepoint };
  static const char* const kEndNames[] = {"the session ends",     "a statement fails",
                                          "the commit is refused", "the commit is not serializable",
                                          "the user rolls back",  "the user rolls back to a savepoint"};
  End end = breaks_ != nullptr && breaks_->Chance(50) ? kBroken : kLost;
  if (ends_ != nullptr) end = static_cast<End>(ends_->Pick(6));
  const bool broken = end == kBroken;
  log += "  in a transaction q" + std::to_string(applying[0] + 1) + " applies, " + kEndNames[end] + ", q" +
         std::to_string(second + 1) + " applies";
  c_.StartTransaction();
  if (end == kToSavepoint) c_.Savepoint(u"before_applies");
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
  if (end >= kRefused) {
    ++transaction_ends_[end - kRefused];
    if (end == kRefused || end == kNotSerializable) {
      // (Set in the transaction: its end takes the setting back. A row
      // changed in it meets the constraint even when nothing was sent.)
      c_.ExecSQL(U(std::string("set kvd.refuse = '") + (end == kRefused ? "on" : "serialize") + "'"));
      const std::string& k = table_.columns[0].name;
      c_.ExecSQL(U("update " + FullName() + " set " + k + " = " + k));
    }
    error = unitest::ErrorOf([&] { qs[second]->ApplyUpdates(); });
    if (!error.empty()) return "the second apply: '" + error + "'";
    if (end == kRefused || end == kNotSerializable) {
      error = unitest::ErrorOf([&] { c_.Commit(); });
      if (error.empty()) {
        // (An empty table and nothing sent: the commit had nothing to
        // refuse, and what was applied is done.)
        if (poster >= 0) return "the commit of a posted row passed for refused";
        for (int d : applying) {
          qs[d]->CommitUpdates();
          Side& side = sides_[d];
          for (const std::string& st : side.pending) side.changes.push_back(st);
          side.pending.clear();
          side.pending_keys.clear();
        }
        log += ", nothing to refuse\n";
        return "";
      }
      const char* said = end == kRefused ? "refused at commit" : "could not serialize at commit";
      if (error.find(said) == std::string::npos || error.find("did not reach the server") == std::string::npos)
        return "the refused commit: '" + error + "'";
    } else if (end == kRolledBack) {
      c_.Rollback();
    } else {
      c_.RollbackToSavepoint(u"before_applies");
      error = unitest::ErrorOf([&] { c_.Commit(); });
      if (!error.empty()) return "the commit after the rollback to the savepoint: '" + error + "'";
    }
    if (c_.InTransaction()) return "the transaction is still open";
  } else if (broken) {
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
    killed_ = EndEditingSession();
    ++sessions_ended_;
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

std::string EditDifferentialTest::LostBeforePost(Generator& u, ZOdeDidov* const* qs, int count, int& next_key, Generator* wide,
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
  killed_ = EndEditingSession();
  ++sessions_ended_;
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

std::string EditDifferentialTest::RefreshOverPending(Generator& u, ZOdeDidov* const* qs, int count, std::string& log) {
  ZOdeDidov& q = *qs[u.Pick(count)];
  if (!q.Active() || !q.CachedUpdates() || !q.UpdatesPending()) return "";
  const int rows = q.RecordCount();
  log += "  " + Utf8(q.Name()) + " refresh over pending changes\n";
  const std::string error = unitest::ErrorOf([&] { q.Refresh(); });
  if (error.find("pending cached changes") == std::string::npos) return "the refresh: '" + error + "'";
  if (!q.UpdatesPending() || q.RecordCount() != rows) return "the refresh dropped pending changes";
  return "";
}

void EditDifferentialTest::Risk(Op op, int which, const std::function<void()>& run, std::string& done) {
  // (A pessimistic edit's lock is drawn more often: it is met less.)
  if (doubts_ != nullptr && killed_ == 0 && doubts_->Chance(op == Op::kLock ? 40 : c_.InTransaction() ? 30 : 15)) {
    Failure f = Failure::kConnectRefused;
    if (op == Op::kLock) {
      static const Failure kAtLock[] = {Failure::kLockRefused, Failure::kEnded, Failure::kConnectRefused};
      f = kAtLock[doubts_->Pick(3)];
    } else if (!c_.InTransaction() && doubts_->Chance(60)) {
      f = Failure::kAnswerLost;
    }
    Meet(f, op, which, run, done);
    return;
  }
  if (risks_ == nullptr || killed_ != 0 || !risks_->Chance(c_.InTransaction() ? 40 : 10)) {
    run();
    return;
  }
  Meet(static_cast<Failure>(1 + risks_->Pick(4)), op, which, run, done);
}

void EditDifferentialTest::Meet(Failure f, Op op, int which, const std::function<void()>& run, std::string& done) {
  ZOdeDidov& q = *qs_[which];
  ++risks_drawn_[static_cast<int>(f)];
  const bool in_transaction = c_.InTransaction();
  done += std::string(" [") + NameOf(f) + (in_transaction ? " in a transaction" : "") + "]";
  const int key = q.Active() && !q.IsEmpty() && !q.Fields()->Fields(0)->IsNull() ? q.Fields()->Fields(0)->AsInteger() : 0;
  if (f == Failure::kAnswerLost) {
    AnswerLost(op, which, key, run, done);
    return;
  }
  const bool ends = EndsSession(f) || f == Failure::kConnectRefused;
  if (ends) {
    killed_ = SessionPid();
    killed_in_transaction_ = in_transaction;
  }
  // (Refused until the user's own connect has failed too, or just once.)
  const bool every_connect = f == Failure::kConnectRefused && doubts_->Chance(35);
  if (f == Failure::kEnded || f == Failure::kConnectRefused) {
    ++sessions_ended_;
    EndEditingSession();
    if (f == Failure::kConnectRefused)
      cutter_.RefuseConnects(every_connect ? unitest::AnswerCutter::kEveryConnect : 1);
  } else if (f == Failure::kLockRefused) {
    // (A pending record is not locked again: its lock came with its first
    // edit, and went with the session if that was lost since.)
    if (q.UpdateStatus() != platform::usUnmodified) {
      done += " (pending)";
      run();
      return;
    }
    // The second session holds the row (unless a lock of the editing one
    // does, or it is not on the server yet); the lock waits briefly.
    other_.StartTransaction();
    std::string held;
    const std::string e = unitest::ErrorOf(
        [&] { held = OtherText("select count(*) from (select 1 from " + FullName() + Where(key) + " for update nowait) r"); });
    if (!e.empty() || held != "1") {
      other_.Rollback();
      done += " (not held)";
      run();
      return;
    }
    c_.ExecSQL(u"set lock_timeout = '100ms'");
  } else {
    c_.ExecSQL(U(std::string("set kvd.refuse = '") + SettingOf(f) + "'"));
  }
  const std::string error = unitest::ErrorOf(run);
  if (f == Failure::kLockRefused) {
    other_.Rollback();
    if (const std::string e = unitest::ErrorOf([&] { c_.ExecSQL(u"reset lock_timeout"); }); !e.empty())
      Fail("the session after the refused lock: " + e);
    if (error.empty()) Fail("a lock the second session held let the edit through");
  }
  if (error.empty()) {
    // (No COMMIT met it, or failover ran the operation again; an ended
    // session is met by a later step.)
    cutter_.RefuseConnects(0);
    if (f == Failure::kEndAtCommit) {
      if (SessionPid() != killed_) ++sessions_ended_;
      else Disarm();
      killed_ = 0;
    } else if (f != Failure::kEnded && f != Failure::kConnectRefused) {
      Disarm();
    }
    return;
  }
  ++risks_met_;
  if (f == Failure::kEndAtCommit) ++sessions_ended_;
  const bool drawn = ends                         ? MetLoss(error, done)
                     : f == Failure::kLockRefused ? error.find("lock") != std::string::npos
                                                  : IsFailureDrawn(f, error);
  if (!drawn) Fail("the failure drawn (" + std::string(NameOf(f)) + ") did not raise: '" + error + "'");
  done += " (" + error + ")";
  if (ends) {
    locks_lost_ = true;
    if (every_connect) {
      // The user connects while the network is still down: refused, and
      // nothing the user typed goes with it.
      const std::string refused = unitest::ErrorOf([&] {
        if (!c_.Connected()) c_.Connect();
      });
      if (refused.find("the network is down") == std::string::npos)
        Fail("the connect while the network is down: '" + refused + "'");
      done += ", connect refused";
    }
    cutter_.RefuseConnects(0);
    // (Lost inside a transaction, the component disconnects.)
    if (!c_.Connected()) c_.Connect();
    if (std::string problem = AfterLoss(qs_, count_); !problem.empty()) Fail(problem);
  } else if (f == Failure::kLockRefused) {
    // (The dataset's lock ends with it, and with the last lock the lock's
    // transaction; what was sent in it is compared after the step.)
    if (c_.InTransaction() && !in_transaction) Fail("the refused lock left a transaction open");
  } else {
    Disarm();
  }
  // What the operation leaves to the user is still there.
  const bool in_record = q.Active() && (q.State() == platform::dsEdit || q.State() == platform::dsInsert);
  if (op == Op::kPost && !in_record) Fail("the record posted is no longer being edited");
  if ((op == Op::kApply || op == Op::kLock) && sides_[which].held.first && !(q.Active() && q.UpdatesPending()))
    Fail("the changes pending are no longer pending");
  // (A row inserted in the transaction the loss ended went with it, as
  // the error says; a dataset that reads the rows again finds it gone.)
  const bool lost_row = ends && NamesLoss(error) && inserted_in_transaction_.count(key) > 0;
  const auto read_again = [&](const char* gone) {
    q.Open();
    sides_[which].behind.clear();
    const bool found = q.Locate(U(table_.columns[0].field), key, {});
    if (found && lost_row) Fail("a row inserted in the transaction lost is on the server");
    if (!found && !lost_row) Fail(gone);
  };
  if (op == Op::kLock) {
    // (A dataset with nothing pending may close with its session.)
    if (!q.Active()) {
      if (!ends) Fail("the refused lock closed the dataset");
      read_again("the row to lock is gone from the server");
    }
    if (q.State() != platform::dsBrowse) Fail("the failed lock left the record in edit");
    if (!lost_row && !q.Locate(U(table_.columns[0].field), key, {})) Fail("the row to lock is gone from the dataset");
  }
  // (A dataset with nothing pending may close with its session.)
  if (op == Op::kDelete && !q.Active() && ends) read_again("the row deleted is gone from the server");
  if (op == Op::kDelete && !lost_row &&
      (!q.Active() || q.IsEmpty() || q.Fields()->Fields(0)->IsNull() || q.Fields()->Fields(0)->AsInteger() != key))
    Fail("the record deleted is gone from the dataset");
  // (A lock's commit names what was posted in it lost, its own change
  // too, which the record still holds.)
  if (NamesLoss(error) && posted_in_transaction_) {
    GiveUp(done);
    throw GivenUp{};
  }
  if (op == Op::kDrop) return;
  done += ", sent again";
  run();
}

void EditDifferentialTest::AnswerLost(Op op, int which, int key, const std::function<void()>& run, std::string& done) {
  ZOdeDidov& q = *qs_[which];
  const int32_t pid = SessionPid();
  const int cuts = cutter_.Cuts();
  cutter_.ArmAtCommit();
  const std::string error = unitest::ErrorOf(run);
  cutter_.Disarm();
  if (cutter_.Cuts() == cuts) {
    // (No COMMIT met.)
    if (!error.empty()) Fail("raised: " + error);
    return;
  }
  if (error.empty()) Fail("a change whose COMMIT's answer was lost passed for done");
  ++risks_met_;
  ++answers_lost_;
  done += " (" + error + ")";
  if (error.find("the server may have") == std::string::npos || NamesLoss(error))
    Fail("the lost answer said: '" + error + "'");
  // (The server is done with the COMMIT once it has read the closed
  // connection.)
  const std::string gone = "select count(*) from pg_stat_activity where pid = " + std::to_string(pid);
  for (int i = 0; i < 3000 && OtherText(gone) != "0"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  loss_met_ = true;
  if (!c_.Connected()) c_.Connect();
  if (std::string problem = AfterLoss(qs_, count_); !problem.empty()) Fail(problem);
  const bool in_record = q.Active() && (q.State() == platform::dsEdit || q.State() == platform::dsInsert);
  if (op == Op::kPost && !in_record) Fail("the record posted is no longer being edited");
  if (op == Op::kApply && sides_[which].held.first && !(q.Active() && q.UpdatesPending()))
    Fail("the changes applied are no longer pending");
  if (op == Op::kDelete && !q.Active()) {
    // The dataset closed with its session, nothing pending: the server
    // did the delete, and the dataset reads the rows as they are.
    q.Open();
    sides_[which].behind.clear();
    if (q.Locate(U(table_.columns[0].field), key, {})) Fail("the row whose delete was committed is still there");
    done += ", done on the server";
    return;
  }
  if (op == Op::kDelete &&
      (q.IsEmpty() || q.Fields()->Fields(0)->IsNull() || q.Fields()->Fields(0)->AsInteger() != key))
    Fail("the record deleted is gone from the dataset");
  if (op == Op::kDrop || op == Op::kLock) return;
  // The user finds the change on the server, takes it back there and sends
  // it again: it goes out once.
  if (std::string problem = ToTwin(qs_, count_, done); !problem.empty()) Fail(problem);
  other_.ExecSQL(U("delete from " + FullName()));
  other_.ExecSQL(U("insert into " + FullName() + " select * from " + TwinName()));
  done += ", taken back and sent again";
  run();
}

void EditDifferentialTest::Fail(const std::string& problem) {
  if (failure_.empty()) failure_ = problem;
  throw GivenUp{};
}

void EditDifferentialTest::Disarm() {
  const std::string error = unitest::ErrorOf([&] { c_.ExecSQL(u"set kvd.refuse = off"); });
  if (!error.empty()) Fail("the session after the failure: " + error);
  refuse_unsure_ = c_.InTransaction();
}

void EditDifferentialTest::GiveUp(std::string& done) {
  ++given_up_;
  done += ", the user starts over";
  posted_in_transaction_ = false;
  inserted_in_transaction_.clear();
  for (int d = 0; d < count_; ++d) {
    ZOdeDidov& q = *qs_[d];
    if (q.State() == platform::dsEdit || q.State() == platform::dsInsert) q.Cancel();
    if (q.Active() && q.CachedUpdates() && q.UpdatesPending()) q.CancelUpdates();
    Closed(d);
    sides_[d].changes.clear();
  }
  if (c_.InTransaction()) done += " (a transaction still open)";
  other_.ExecSQL(U("delete from " + TwinName()));
  other_.ExecSQL(U("insert into " + TwinName() + " select * from " + FullName()));
  for (int d = 0; d < count_; ++d) qs_[d]->Active() ? qs_[d]->Refresh() : qs_[d]->Open();
}

}  // namespace editdiff
