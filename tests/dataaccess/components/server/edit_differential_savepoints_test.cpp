// Savepoints the editing differential test draws from level 10 on: inside
// a transaction of the user's, between the steps' posts and cached applies,
// savepoints set, gone back to or released, by the connection's calls or by
// a statement's text run through a query or a command component; the
// transaction then commits or is rolled back. The twin is copied at each
// savepoint: going back restores the copy and replays the second session's
// changes made since (committed, they stay on the server).
#include <algorithm>
#include <string>
#include <vector>

#include "tests/dataaccess/components/server/edit_differential_fixture.h"

namespace editdiff {

namespace {

// A statement the twin takes only when its row is not there yet: a cached
// insert sent again after the transaction went back (the server holds it
// already when the savepoint came after its first apply).
const std::string kUnlessThere = "-- unless there\n";

// Spellings of the statements' texts: %s is the savepoint's name.
constexpr const char* kSetTexts[] = {"SAVEPOINT %s", "savepoint %s", "/* mark */ SAVEPOINT %s"};
constexpr const char* kBackTexts[] = {"ROLLBACK TO SAVEPOINT %s", "rollback to %s", "-- back\nROLLBACK TO %s"};
constexpr const char* kReleaseTexts[] = {"RELEASE SAVEPOINT %s", "release %s"};

std::string Spelled(const char* form, const std::string& name) {
  std::string text = form;
  text.replace(text.find("%s"), 2, name);
  return text;
}

}  // namespace

int EditDifferentialTest::KeyOf(const std::string& statement) {
  static const std::string kValues = " values (";
  const size_t values = statement.find(kValues);
  if (values != std::string::npos) return std::stoi(statement.substr(values + kValues.size()));
  return std::stoi(statement.substr(statement.rfind(" = ") + 3));
}

void EditDifferentialTest::ToTwinOnce(const std::string& statement) {
  if (statement.compare(0, kUnlessThere.size(), kUnlessThere) != 0) {
    other_.ExecSQL(U(statement));
    return;
  }
  const std::string insert = statement.substr(kUnlessThere.size());
  const std::string there =
      OtherText("select count(*)::text from " + TwinName() + Where(KeyOf(insert)));
  if (there == "0") other_.ExecSQL(U(insert));
}

void EditDifferentialTest::Applied(int which, bool committed) {
  Side& side = sides_[which];
  if (!sp_open_) return;
  if (committed) {
    // (Taken out of the cache: posted in the transaction.)
    side.applied.clear();
    ++side.posts;
    return;
  }
  side.applied.insert(side.applied.end(), side.pending.begin(), side.pending.end());
}

EditDifferentialTest::Mark EditDifferentialTest::MarkNow(const std::string& name) {
  Mark m;
  m.name = name;
  m.snapshot = own_schema_ + ".twin_at_" + std::to_string(++snapshots_);
  other_.ExecSQL(U("create table " + m.snapshot + " as select * from " + TwinName()));
  m.second = second_log_.size();
  for (int d = 0; d < 3; ++d) {
    m.applied[d] = sides_[d].applied.size();
    m.posts[d] = sides_[d].posts;
  }
  return m;
}

void EditDifferentialTest::DropMarks(size_t from) {
  // (Their copies go too: thousands would outgrow the server's lock table
  // when the schema is dropped.)
  for (size_t i = from; i < marks_.size(); ++i)
    unitest::ErrorOf([&] { other_.ExecSQL(U("drop table if exists " + marks_[i].snapshot)); });
  if (from < marks_.size()) marks_.resize(from);
}

void EditDifferentialTest::RunSavepointText(Generator& p, const std::string& text) {
  if (p.Chance(50)) {
    ZOdeDidov query(nullptr);
    query.SetConnection(&c_);
    query.SQL()->SetText(U(text));
    query.Execute();
  } else {
    uni::TUniSQL command(nullptr);
    command.SetConnection(&c_);
    command.SQL()->SetText(U(text));
    command.Execute();
  }
}

std::string EditDifferentialTest::GoBack(size_t at, bool text, ZOdeDidov* const* qs, int count, std::string& log) {
  const Mark& m = marks_[at];
  went_back_ = true;
  other_.ExecSQL(U("delete from " + TwinName()));
  other_.ExecSQL(U("insert into " + TwinName() + " select * from " + m.snapshot));
  for (size_t i = m.second; i < second_log_.size(); ++i) other_.ExecSQL(U(second_log_[i]));
  for (int d = 0; d < count; ++d) {
    ZOdeDidov& q = *qs[d];
    Side& side = sides_[d];
    // Cached changes applied since the savepoint (after a text, every one
    // applied in the transaction) are pending again.
    const size_t from = text ? 0 : std::min(m.applied[d], side.applied.size());
    std::vector<std::string> again;
    for (size_t i = from; i < side.applied.size(); ++i) {
      const std::string& st = side.applied[i];
      again.push_back(st.rfind("insert into ", 0) == 0 ? kUnlessThere + st : st);
      side.pending_keys.insert(KeyOf(st));
    }
    side.applied.resize(from);
    if (!again.empty()) {
      if (!q.Active() || !q.UpdatesPending())
        return "q" + std::to_string(d + 1) + " lost the changes it applied after the savepoint";
      side.pending.insert(side.pending.begin(), again.begin(), again.end());
      log += ", q" + std::to_string(d + 1) + " has " + std::to_string(again.size()) + " pending again";
    }
  }
  // (The datasets show rows the server no longer holds: the user reads
  // them again; a cached dataset once nothing is pending nor applied.)
  for (int d = 0; d < count; ++d) {
    ZOdeDidov& q = *qs[d];
    Side& side = sides_[d];
    side.posts = std::min(side.posts, m.posts[d]);
    if (!q.Active()) continue;
    bool read = false;
    if (!q.CachedUpdates() || !q.UpdatesPending()) {
      if (std::string problem = ReadAll(q, d, read); !problem.empty()) return problem;
    }
    side.stale = !read;
    side.behind.clear();
  }
  return "";
}

std::string EditDifferentialTest::DrawSavepoint(Generator& p, ZOdeDidov* const* qs, int count, std::string& log) {
  if (!sp_open_) {
    if (c_.InTransaction() || !p.Chance(20)) return "";
    c_.StartTransaction();
    sp_open_ = true;
    went_back_ = false;
    second_log_.clear();
    for (Side& side : sides_) {
      side.applied.clear();
      side.posts = 0;
    }
    marks_.assign(1, MarkNow(""));
    // (Failures at random points are left to the levels before.)
    risks_held_ = risks_;
    doubts_held_ = doubts_;
    risks_ = nullptr;
    doubts_ = nullptr;
    log += "  the user starts a transaction\n";
    ++savepoint_draws_[0];
    return "";
  }
  if (!c_.InTransaction()) return "the user's transaction ended unasked";
  const int kind = p.Pick(12);
  const bool text = p.Chance(50);
  const std::string by = text ? " by text" : "";
  // The latest savepoint of a name, as the server finds it.
  const auto latest = [&](const std::string& name) {
    for (size_t i = marks_.size(); i-- > 1;)
      if (marks_[i].name == name) return i;
    return size_t{0};
  };
  std::string problem;
  if (kind < 4 || (kind < 9 && marks_.size() == 1)) {
    const std::string name = "s" + std::to_string(1 + p.Pick(3));
    log += "  savepoint " + name + by + "\n";
    if (text) {
      RunSavepointText(p, Spelled(kSetTexts[p.Pick(3)], name));
    } else {
      c_.Savepoint(U(name));
    }
    marks_.push_back(MarkNow(name));
    ++savepoint_draws_[1];
  } else if (kind < 8) {
    const size_t at = latest(marks_[1 + p.Pick(static_cast<int>(marks_.size()) - 1)].name);
    const std::string& name = marks_[at].name;
    log += "  rollback to savepoint " + name + by;
    if (text) {
      RunSavepointText(p, Spelled(kBackTexts[p.Pick(3)], name));
    } else {
      c_.RollbackToSavepoint(U(name));
    }
    ++savepoint_draws_[text ? 3 : 2];
    problem = GoBack(at, text, qs, count, log);
    DropMarks(at + 1);
    log += "\n";
  } else if (kind < 9) {
    const size_t at = latest(marks_[1 + p.Pick(static_cast<int>(marks_.size()) - 1)].name);
    log += "  release savepoint " + marks_[at].name + by + "\n";
    if (text) {
      RunSavepointText(p, Spelled(kReleaseTexts[p.Pick(2)], marks_[at].name));
    } else {
      c_.ReleaseSavepoint(U(marks_[at].name));
    }
    DropMarks(at);
    ++savepoint_draws_[4];
  } else if (kind < 10) {
    log += "  the user commits";
    c_.Commit();
    problem = EndSavepoints(qs, count, log);
    ++savepoint_draws_[5];
  } else if (kind < 11) {
    log += "  the user rolls back";
    c_.Rollback();
    problem = GoBack(0, false, qs, count, log);
    if (problem.empty()) problem = EndSavepoints(qs, count, log);
    ++savepoint_draws_[6];
  }
  return problem;
}

std::string EditDifferentialTest::EndSavepoints(ZOdeDidov* const* qs, int count, std::string& log) {
  sp_open_ = false;
  DropMarks(0);
  risks_ = risks_held_;
  doubts_ = doubts_held_;
  if (c_.InTransaction()) return "the transaction is still open";
  // What the caches applied in it, or hold pending again, is committed.
  for (int d = 0; d < count; ++d) {
    ZOdeDidov& q = *qs[d];
    Side& side = sides_[d];
    side.applied.clear();
    if (!q.Active() || !q.CachedUpdates() || !q.UpdatesPending()) continue;
    const std::string error = unitest::ErrorOf([&] {
      // (An insert without key a text may have undone is reverted first.)
      if (!keyed_) ApplyReverting(q, d, log);
      q.CommitUpdates();
    });
    if (!error.empty()) {
      // (Refused as another user's change, or as a row not found: one
      // without key by the values read, or one the rollback took away, as
      // it was inserted in the transaction. Nothing is lost.)
      const bool refused = error.find("Record was changed by another user") != std::string::npos ||
                           error.find("Found 0 records") != std::string::npos;
      if (!refused)
        return "q" + std::to_string(d + 1) + " committing its updates: " + error;
      if (!q.UpdatesPending()) return "q" + std::to_string(d + 1) + " refused and dropped its updates";
      log += ", q" + std::to_string(d + 1) + " refused (" + error + "), cancelled";
      CancelCache(q, d);
      q.Refresh();
      side.stale = false;
      side.behind.clear();
      continue;
    }
    for (const std::string& st : side.pending) side.changes.push_back(st);
    side.pending.clear();
    side.pending_keys.clear();
  }
  log += "\n";
  return "";
}

}  // namespace editdiff
