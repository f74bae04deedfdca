// Differential test of editing: a random table (names that collide with
// generated parameter names, mixed-case and quoted names, columns of many
// kinds with nulls, a key that is primary, unique, partial, an expression
// or none, maybe in a schema that needs quotes) is edited through one or two
// universal queries by a random sequence of steps; each step that reaches
// the server is applied also as plain SQL to a twin table, and the two
// tables' rows are compared after every step.
// Seeds and steps: KVD_EDIT_SEEDS (first seed and count, "1:4"), and
// KVD_EDIT_STEPS (steps per seed); tools/check-edits runs a longer budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dataaccess/components/uni.h"
#include "platform/core/datetime.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

using platform::String;
using uni::TUniConnection;
using uni::ZOdeDidov;

std::string Utf8(const String& s) { return platform::StringToUtf8(s); }
String U(const std::string& s) { return platform::Utf8ToString(s); }

enum Kind { kInt, kText, kVarchar, kBytea, kNumeric, kBool, kDate, kFloat, kTimestamp, kTimestampTz, kBigNumeric };

struct Column {
  std::string name;  // as written in SQL (quoted when it needs quotes)
  std::string field;  // the dataset's field name
  Kind kind;
};

struct Table {
  std::string schema;  // as written in SQL
  std::string name;
  std::string key;  // "primary", "unique", "partial", "expression", "none"
  std::vector<Column> columns;  // columns[0] is k, distinct and never null
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // `wide`, when given, turns some columns into the kinds the first runs
  // lacked (time stamps, long numerics, more text and bytes); without it a
  // seed makes its old table.
  Table MakeTable(const std::string& own_schema, Generator* wide = nullptr) {
    Table t;
    t.schema = Chance(30) ? "\"Edit Schema\"" : own_schema;
    t.name = Chance(50) ? "\"Mixed T\"" : "et";
    static const char* const kKeys[] = {"primary", "unique", "partial", "expression", "none"};
    t.key = kKeys[Pick(5)];
    const bool quoted_key = Chance(40);
    t.columns.push_back({quoted_key ? "\"Id\"" : "k", quoted_key ? "Id" : "k", kInt});
    const std::string key_field = t.columns[0].field;
    // Names that collide with generated parameter names of the key.
    std::vector<std::pair<std::string, std::string>> names = {
        {"old_" + Lower(key_field), "old_" + Lower(key_field)},
        {"\"Old_" + key_field + "\"", "Old_" + key_field},
        {"\"V Text\"", "V Text"},
        {"p_1_" + Lower(key_field), "p_1_" + Lower(key_field)},
        {"\"Mixed\"", "Mixed"},
        {"c1", "c1"}, {"c2", "c2"}, {"c3", "c3"}};
    std::shuffle(names.begin(), names.end(), rng_);
    const int count = 2 + Pick(5);
    for (int i = 0; i < count; ++i)
      t.columns.push_back({names[static_cast<size_t>(i)].first, names[static_cast<size_t>(i)].second,
                           static_cast<Kind>(Pick(8))});
    if (wide != nullptr) {
      static const Kind kWide[] = {kText, kBytea, kVarchar, kTimestamp, kTimestampTz, kBigNumeric};
      for (size_t c = 1; c < t.columns.size(); ++c)
        if (wide->Chance(45)) t.columns[c].kind = kWide[wide->Pick(6)];
    }
    return t;
  }

  // A literal of `kind`, or NULL. `wide`, when given, draws the values the
  // first runs lacked: empty text and bytes, text past 8 and 64 KB, time
  // stamps far from today with fractions of a second, numerics of many
  // digits.
  std::string Value(Kind kind, Generator* wide = nullptr) {
    if (wide != nullptr) {
      if (kind >= kTimestamp || wide->Chance(25)) return wide->WideValue(kind);
    }
    if (Chance(20)) return "NULL";
    switch (kind) {
      case kInt: return std::to_string(Pick(2000) - 1000);
      case kText:
      case kVarchar: {
        static const char* const kPieces[] = {"a", "B", "'", "\\", "\"", "$1", ":old_k", "ѓ", " ", "%", "x;y"};
        std::string s;
        const int n = 1 + Pick(kind == kVarchar ? 3 : 6);
        for (int i = 0; i < n; ++i) s += kPieces[Pick(11)];
        std::string quoted = "'";
        for (char ch : s) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
        return quoted + "'";
      }
      case kBytea: {
        std::string hex = "'\\x";
        const int n = 1 + Pick(6);
        static const char kDigits[] = "0123456789abcdef";
        for (int i = 0; i < n; ++i) {
          const int b = 0x20 + Pick(0x5f);
          hex += kDigits[b >> 4];
          hex += kDigits[b & 15];
        }
        return hex + "'";
      }
      case kNumeric: return std::to_string(Pick(100000) - 50000) + "." + std::to_string(10 + Pick(90));
      case kBool: return Chance(50) ? "true" : "false";
      case kDate: return "'20" + std::to_string(10 + Pick(20)) + "-0" + std::to_string(1 + Pick(9)) + "-1" +
                         std::to_string(Pick(10)) + "'";
      case kFloat: return std::to_string(Pick(1000)) + ".5";
      default: break;  // the wide kinds are drawn above
    }
    return "NULL";
  }

  std::string WideValue(Kind kind) {
    if (Chance(15)) return "NULL";
    switch (kind) {
      case kText: {
        static const int kSizes[] = {0, 0, 1, 8191, 8193, 65535, 65537, 70000};
        const int n = kSizes[Pick(8)];
        std::string s(static_cast<size_t>(n), 'a');
        for (int i = 0; i < n; i += 97) s[static_cast<size_t>(i)] = static_cast<char>('b' + Pick(20));
        return "'" + s + "'";
      }
      case kVarchar: return Chance(50) ? "''" : "' '";
      case kBytea: {
        if (Chance(60)) return "'\\x'";
        std::string hex = "'\\x";
        const int n = 8190 + Pick(60000);
        static const char kDigits[] = "0123456789abcdef";
        for (int i = 0; i < n; ++i) {
          hex += kDigits[Pick(16)];
          hex += kDigits[Pick(16)];
        }
        return hex + "'";
      }
      case kTimestamp:
      case kTimestampTz: {
        static const int kYears[] = {1066, 1850, 1899, 1900, 1969, 2024, 2100, 2150};
        static const char* const kFractions[] = {"", ".5", ".123", ".001", ".999", ".25"};
        char text[64];
        std::snprintf(text, sizeof text, "'%04d-%02d-%02d %02d:%02d:%02d%s'", kYears[Pick(8)], 1 + Pick(12),
                      1 + Pick(28), Pick(24), Pick(60), Pick(60), kFractions[Pick(6)]);
        return text;
      }
      case kBigNumeric: {
        std::string digits = Chance(30) ? "-" : "";
        const int whole = 1 + Pick(26);
        digits += std::to_string(1 + Pick(9));
        for (int i = 1; i < whole; ++i) digits += std::to_string(Pick(10));
        digits += ".";
        for (int i = 0; i < 12; ++i) digits += std::to_string(Pick(10));
        return digits;
      }
      default: return Value(kind);
    }
  }

  std::mt19937& Rng() { return rng_; }

 private:
  static std::string Lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  }
  std::mt19937 rng_;
};

const char* TypeOf(Kind kind) {
  switch (kind) {
    case kInt: return "int";
    case kText: return "text";
    case kVarchar: return "varchar(20)";
    case kBytea: return "bytea";
    case kNumeric: return "numeric(10,2)";
    case kBool: return "bool";
    case kDate: return "date";
    case kFloat: return "float8";
    case kTimestamp: return "timestamp(3)";
    case kTimestampTz: return "timestamptz(3)";
    case kBigNumeric: return "numeric(38,12)";
  }
  return "int";
}

// Puts the SQL literal `literal` of `kind` into `field` as a user would.
void SetField(platform::TField* field, Kind kind, const std::string& literal) {
  if (literal == "NULL") {
    field->Clear();
    return;
  }
  std::string inner = literal;
  if (inner.front() == '\'') {
    inner = inner.substr(1, inner.size() - 2);
    std::string unquoted;
    for (size_t i = 0; i < inner.size(); ++i) {
      unquoted += inner[i];
      if (inner[i] == '\'') ++i;
    }
    inner = unquoted;
  }
  switch (kind) {
    case kBytea: {
      platform::TBytes bytes;
      for (size_t i = 2; i + 1 < inner.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(inner.substr(i, 2), nullptr, 16)));
      field->SetAsBytes(bytes);
      return;
    }
    case kBool: field->SetAsBoolean(inner == "true"); return;
    case kDate:
      field->SetAsDateTime(platform::EncodeDate(static_cast<uint16_t>(std::stoi(inner.substr(0, 4))),
                                                static_cast<uint16_t>(std::stoi(inner.substr(5, 2))),
                                                static_cast<uint16_t>(std::stoi(inner.substr(8, 2)))));
      return;
    case kInt: field->SetAsInteger(std::stoi(inner)); return;
    case kNumeric:
    case kFloat: field->SetAsFloat(std::stod(inner)); return;
    case kTimestamp:
    case kTimestampTz: {
      const auto num = [&](size_t at, size_t n) { return std::stoi(inner.substr(at, n)); };
      const int ms = inner.size() > 19 ? static_cast<int>(std::lround(std::stod("0" + inner.substr(19)) * 1000)) : 0;
      field->SetAsDateTime(platform::EncodeDateTime(num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2),
                                                    num(17, 2), ms));
      return;
    }
    case kBigNumeric: field->SetAsString(U(inner)); return;
    default: field->SetAsString(U(inner)); return;
  }
}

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

  // The rows as committed, or as the editing session sees them while a
  // lock transaction is open (what it holds is checked once it ends).
  std::string Rows(const std::string& table) {
    ZOdeDidov r(nullptr);
    r.SetConnection(c_.InTransaction() ? &c_ : &other_);
    // (A long row by its digest.)
    r.SQL()->SetText(U("select coalesce(string_agg(case when length(x::text) > 300 then md5(x::text) else x::text "
                       "end, '|' order by x." + table_.columns[0].name + "), '') from " + table + " x"));
    r.Open();
    return Utf8(r.Fields()->Fields(0)->AsString());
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
    const bool timed = other_kind == kDate || other_kind == kTimestamp || other_kind == kTimestampTz;
    const std::string indexed = wide_table_ && !timed ? "md5(" + other + "::text)" : other;
    if (table_.key == "expression")
      c_.ExecSQL(U("create unique index a_expr on " + FullName() + " ((" + indexed + "), (" + k + " * 0 + " + k + "))"));
  }

  std::string Where(int key) const { return " where " + table_.columns[0].name + " = " + std::to_string(key); }

  // Level 1 adds what the first runs lacked (cached updates with two
  // datasets, a post of the other dataset while an edit is held, close
  // during an edit, cancelled inserts, cancelled caches), drawn from a
  // second generator; level 2 adds, from a third, refresh options, lock
  // texts, full refresh, and the wide kinds and values of the generator.
  // A lower level replays a seed's old run.
  void RunSeed(uint32_t seed, int steps, int level, std::string& log) {
    steps_run_ = 0;
    const bool extended = level >= 1;
    Generator g(seed);
    Generator x(seed ^ 0x5bd1e995u);
    Generator y(seed ^ 0x2545f491u);
    Generator* wide = level >= 2 ? &y : nullptr;
    table_ = g.MakeTable(own_schema_, wide);
    wide_table_ = wide != nullptr;
    CreateTables();
    int next_key = 1;
    for (int i = 0; i < 6; ++i) {
      std::string values = std::to_string(next_key++);
      for (size_t c = 1; c < table_.columns.size(); ++c) values += ", " + g.Value(table_.columns[c].kind, wide);
      c_.ExecSQL(U("insert into " + FullName() + " values (" + values + ")"));
      c_.ExecSQL(U("insert into " + TwinName() + " values (" + values + ")"));
    }
    std::string select = "select ";
    for (size_t c = 0; c < table_.columns.size(); ++c) select += (c > 0 ? ", " : "") + table_.columns[c].name;
    select += " from " + FullName() + " order by " + table_.columns[0].name;
    ZOdeDidov q1(nullptr), q2(nullptr);
    ZOdeDidov* qs[] = {&q1, &q2};
    const bool two = g.Chance(50);
    const bool keyed = table_.key == "primary" || table_.key == "unique";
    log += "table " + FullName() + " key " + table_.key + (two ? ", two datasets" : "") + ":";
    for (const Column& col : table_.columns) log += std::string(" ") + col.name + " " + TypeOf(col.kind);
    log += "\n";
    for (ZOdeDidov* q : qs) {
      q->SetName(q == &q1 ? u"q1" : u"q2");
      q->SetConnection(&c_);
      q->SQL()->SetText(U(select));
      // (Two datasets with cached updates keep off each other's pending rows.)
      q->SetCachedUpdates(two ? extended && x.Chance(40) : g.Chance(40));
      q->SetLockMode(static_cast<uni::TLockMode>(g.Pick(3)));
      std::string wide_options;
      if (wide != nullptr) wide_options = WideOptions(y, *q);
      q->Open();
      log += std::string(q == &q1 ? "q1" : "q2") + (q->CachedUpdates() ? " cached" : "") + " lock mode " +
             std::to_string(static_cast<int>(q->LockMode())) + wide_options + "\n";
    }
    sides_[0] = {};
    sides_[1] = {};
    for (int step = 0; step < steps; ++step) {
      const int which = two ? g.Pick(2) : 0;
      ZOdeDidov& q = *qs[which];
      Side& side = sides_[which];
      Side& other_side = sides_[1 - which];
      const int op = g.Pick(10);
      std::string done;
      try {
        if (!q.Active()) q.Open();
        // A cached dataset reads again what the other one changed, once
        // it has nothing pending.
        if (side.stale && !q.UpdatesPending()) {
          q.Refresh();
          side.stale = false;
        }
        const int count = q.RecordCount();
        if (count > 0) q.SetRecNo(1 + g.Pick(count));
        const int key = count > 0 && !q.Fields()->Fields(0)->IsNull() ? q.Fields()->Fields(0)->AsInteger() : 0;
        // Rows pending in the other dataset are its own; a stale row is
        // not edited by a cached dataset.
        const bool editable = count > 0 && !other_side.pending_keys.count(key) &&
                              !(side.stale && !side.pending_keys.count(key));
        if (op <= 2 && editable) {
          done = "edit " + std::to_string(key);
          q.Edit();
          const std::string sets = SetValues(g, q, wide);
          const bool cancel = g.Chance(15);
          if (two && extended && x.Chance(25)) {
            // The other dataset posts while this edit (and its lock) is held.
            ZOdeDidov& o = *qs[1 - which];
            if (!o.Active()) o.Open();
            if (o.RecordCount() > 0) o.SetRecNo(1 + g.Pick(o.RecordCount()));
            const int okey = o.RecordCount() > 0 && !o.Fields()->Fields(0)->IsNull() ? o.Fields()->Fields(0)->AsInteger()
                                                                                      : 0;
            if (o.RecordCount() > 0 && okey != key && !side.pending_keys.count(okey) &&
                !(other_side.stale && !other_side.pending_keys.count(okey))) {
              done += ", q" + std::to_string(2 - which) + " posts " + std::to_string(okey) + " meanwhile";
              o.Edit();
              const std::string osets = SetValues(x, o, wide);
              o.Post();
              Record(1 - which, o, okey, osets.empty() ? "" : "update " + TwinName() + " set " + osets + Where(okey));
            }
          }
          if (cancel) {
            done += " cancelled";
            q.Cancel();
          } else if (extended && x.Chance(10)) {
            done += ", closed";
            q.Close();
            Closed(which);
          } else {
            q.Post();
            Record(which, q, key, sets.empty() ? "" : "update " + TwinName() + " set " + sets + Where(key));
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
          q.Delete();
          Record(which, q, key, "delete from " + TwinName() + Where(key));
        } else if (op == 5 && editable && q.UpdateStatus() == platform::usUnmodified) {
          // (A pending change gives way to the server's row; a pending
          // insert has none.)
          done = "refresh record " + std::to_string(key);
          q.RefreshRecord();
        } else if (op == 6 && keyed && !side.stale) {
          done = "refresh quick";
          q.RefreshQuick(g.Chance(50));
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
          if (!q.CachedUpdates()) q.Refresh();
        }
      } catch (const platform::Exception& e) {
        if (q.State() == platform::dsEdit || q.State() == platform::dsInsert) q.Cancel();
        ADD_FAILURE() << "seed " << seed << " step " << step << " (q" << which + 1 << " " << done
                      << "): " << Utf8(e.Message()) << "\n" << log << "  server " << Rows(FullName());
        return;
      }
      // What reached the server reaches the twin; the other dataset reads
      // it again (a cached one once nothing of its own is pending).
      for (int d = 0; d < 2; ++d) {
        if (sides_[d].changes.empty()) continue;
        for (const std::string& st : sides_[d].changes) other_.ExecSQL(U(st));
        sides_[d].changes.clear();
        if (!two) continue;
        ZOdeDidov& o = *qs[1 - d];
        if (!o.Active()) continue;
        if (o.CachedUpdates()) {
          sides_[1 - d].stale = true;
        } else if (o.State() == platform::dsBrowse) {
          o.Refresh();
        }
      }
      log += "  q" + std::to_string(which + 1) + " " + done + (c_.InTransaction() ? " (transaction open)" : "") + "\n";
      ++steps_run_;
      if (!SameRows(seed, step, log)) return;
    }
    // Closing ends every lock transaction; the committed rows still match.
    q1.Close();
    q2.Close();
    log += "  close both\n";
    EXPECT_FALSE(c_.InTransaction()) << log;
    SameRows(seed, steps, log);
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
  }

  // What one dataset did that the twin has not received yet.
  struct Side {
    std::vector<std::string> pending;  // in the cache
    std::set<int> pending_keys;
    std::vector<std::string> changes;  // on the server, not yet on the twin
    bool stale = false;                // the other dataset changed rows since its last read
  };

  Side sides_[2];
  std::string own_schema_;
  TUniConnection c_{nullptr};
  TUniConnection other_{nullptr};
  Table table_;
  bool wide_table_ = false;
  int steps_run_ = 0;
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
  for (uint32_t seed = budget.first_seed; seed < budget.first_seed + budget.seeds; ++seed)
    runs.push_back({seed, budget.steps, 2});
  for (const auto& [seed, steps, level] : runs) {
    std::string log = "seed " + std::to_string(seed) + " level " + std::to_string(level) + "\n";
    RunSeed(seed, steps, level, log);
    if (HasFailure()) return;
    total += steps_run_;
  }
  std::printf("edit differential: seeds %u..%u and %zu more, %d steps, no difference\n", budget.first_seed,
              budget.first_seed + budget.seeds - 1,
              budget.regressions.size() + budget.extended_regressions.size() + budget.wide_regressions.size(), total);
}

}  // namespace
