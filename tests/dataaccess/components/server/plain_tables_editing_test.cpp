// Tables as the program's own database has them (integer, serial, text,
// time stamp, date and numeric keys, views, tables of another schema):
// every editing step reaches its own row under each lock mode, cached or
// not, and none of the row checks refuses them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dataaccess/components/uni.h"
#include "platform/core/sysexcept.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/two_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

// Drives one dataset through edit, lock, refresh and delete on many table shapes, then a master
// and detail pair through one joint insert. Steps run on the session `c_`, and results are read
// back with `Server`, so a statement that hits the wrong row shows up in the data even when no
// error is raised. The first test rebuilds its tables for each combination of case, lock mode and
// caching, because its steps change and delete rows. The second builds its own datasets for each
// combination of master caching and local detail.
class PlainTablesEditingTest : public unitest::TwoSessionsTest {};

// Each case makes table `w` (or what `setup` names) with the rows o = 1
// and o = 2; the dataset reads `select_sql` ordered by o and edits v.
TEST_F(PlainTablesEditingTest, EveryStepReachesItsOwnRow) {
  struct Case {
    // Not just a label: a name containing "keyless" switches off the steps that change rows from
    // the second session.
    const char* name;
    // Split at each ';' with no regard for quotes, so no literal in it may hold one. `{S}` stands
    // for the second schema.
    const char* setup;  // ';'-separated statements
    // Must have no `order by` of its own, since one over o and v is appended, and must return both
    // columns.
    const char* select_sql;
    // Empty leaves the dataset to work out by itself how to find the row.
    const char* key_fields;
    const char* updating_table;
    const char* option;  // "bcd", "fmtbcd" or ""
    const char* table;   // what the second session reads
  };
  // Derived from the test's own schema name, so the two differ only by the suffix.
  const String other_schema = unitest::OwnSchemaName() + u"_x";
  const std::string os = Utf8(other_schema);
  // Key values are picked to be easily confused or damaged: 'x' and 'X' differ in case only,
  // 9999999999 does not fit 32 bits, 02:30 on 2024-03-31 is skipped by Central European clocks,
  // and the far keyless rows differ in o and v alone. In each case the row with o = 1 holds 'a'
  // and the other 'b', which the checks below rely on.
  const Case cases[] = {
      {"integer", "create table w (k int primary key, o int, v text);insert into w values (10, 1, 'a'), (20, 2, 'b')",
       "select k, o, v from w", "", "", "", "w"},
      {"serial by name", "create table w (k serial primary key, o int, v text);insert into w (o, v) values (1, 'a'), (2, 'b')",
       "select k, o, v from w", "k", "", "", "w"},
      {"text", "create table w (k text primary key, o int, v text);insert into w values ('x', 1, 'a'), ('X', 2, 'b')",
       "select k, o, v from w", "", "", "", "w"},
      {"timestamp(0)",
       "create table w (k timestamp(0) primary key, o int, v text);"
       "insert into w values ('2024-03-31 02:30:00', 1, 'a'), ('2024-03-31 02:30:01', 2, 'b')",
       "select k, o, v from w", "", "", "", "w"},
      {"timestamp(0) far",
       "create table w (k timestamp(0) primary key, o int, v text);"
       "insert into w values ('2999-12-31 23:59:59', 1, 'a'), ('1800-01-01 00:00:00', 2, 'b')",
       "select k, o, v from w", "", "", "", "w"},
      {"date", "create table w (k date primary key, o int, v text);insert into w values ('2999-12-31', 1, 'a'), ('1800-01-01', 2, 'b')",
       "select k, o, v from w", "", "", "", "w"},
      {"numeric(10,0)", "create table w (k numeric(10,0) primary key, o int, v text);insert into w values (9999999999, 1, 'a'), (9999999998, 2, 'b')",
       "select k, o, v from w", "", "", "", "w"},
      {"numeric(10,0) bcd", "create table w (k numeric(10,0) primary key, o int, v text);insert into w values (9999999999, 1, 'a'), (-1, 2, 'b')",
       "select k, o, v from w", "", "", "bcd", "w"},
      {"numeric(10,0) fmtbcd", "create table w (k numeric(10,0) primary key, o int, v text);insert into w values (9999999999, 1, 'a'), (0, 2, 'b')",
       "select k, o, v from w", "", "", "fmtbcd", "w"},
      {"numeric(12,2) keyless", "create table w (k numeric(12,2), o int, v text);insert into w values (1234567890.12, 1, 'a'), (1234567890.13, 2, 'b')",
       "select k, o, v from w", "", "", "", "w"},
      {"timestamp keyless, far",
       "create table w (k date, d timestamp(0), o int, v text);"
       "insert into w values ('2999-12-31', '9999-12-31 23:59:59', 1, 'a'), ('2999-12-31', '9999-12-31 23:59:59', 2, 'b')",
       "select k, d, o, v from w", "", "", "", "w"},
      {"view", "create table t (k int primary key, o int, v text);insert into t values (10, 1, 'a'), (20, 2, 'b');"
       "create view w as select k, o, v from t",
       "select k, o, v from w", "k", "", "", "w"},
      {"view keyless", "create table t (k int primary key, o int, v text);insert into t values (10, 1, 'a'), (20, 2, 'b');"
       "create view w as select k, o, v from t",
       "select k, o, v from w", "", "", "", "w"},
      {"another schema", "create table {S}.w (k int primary key, o int, v text);insert into {S}.w values (10, 1, 'a'), (20, 2, 'b')",
       "select k, o, v from {S}.w", "", "", "", "{S}.w"},
      {"another schema by name", "create table {S}.w (k int primary key, o int, v text);insert into {S}.w values (10, 1, 'a'), (20, 2, 'b')",
       "select k, o, v from {S}.w", "k", "", "", "{S}.w"},
      {"another schema, alias", "create table {S}.w (k int primary key, o int, v text);insert into {S}.w values (10, 1, 'a'), (20, 2, 'b')",
       "select x.k, x.o, x.v from {S}.w x", "k", "", "", "{S}.w"},
      {"joined, own key named",
       "create table w (k int primary key, o int, v text);insert into w values (10, 1, 'a'), (20, 2, 'b');"
       "create table m (k int primary key, name text);insert into m values (10, 'm1'), (20, 'm2')",
       "select w.k, w.o, w.v, m.name from w join m on m.k = w.k", "k", "w", "", "w"},
      {"timestamptz and time",
       "create table w (k timestamptz, t time, o int, v text, primary key (k, t));"
       "insert into w values ('2024-10-27 02:30:00+02', '23:59:59.999', 1, 'a'), ('2024-10-27 02:30:00+02', '00:00', 2, 'b')",
       "select k, t, o, v from w", "", "", "", "w"},
      {"mixed case, catalog key",
       "create table \"W\" (\"Id\" int primary key, o int, v text);insert into \"W\" values (10, 1, 'a'), (20, 2, 'b')",
       "select \"Id\", o, v from \"W\"", "", "", "", "\"W\""},
      {"quoted schema",
       "drop schema if exists \"{S} Схема\" cascade;create schema \"{S} Схема\";"
       "create table \"{S} Схема\".\"Т\" (\"Ключ\" int primary key, o int, v text);"
       "insert into \"{S} Схема\".\"Т\" values (10, 1, 'a'), (20, 2, 'b')",
       "select \"Ключ\", o, v from \"{S} Схема\".\"Т\"", "", "", "", "\"{S} Схема\".\"Т\""},
      {"joined, first table updated",
       "create table w (k int primary key, o int, v text);insert into w values (10, 1, 'a'), (20, 2, 'b');"
       "create table m (k int primary key, name text);insert into m values (10, 'm1'), (20, 'm2')",
       "select w.k, w.o, w.v, m.name from w left join m on m.k = w.k", "k", "", "", "w"},
      {"mixed case",
       "create table \"W\" (\"Id\" int primary key, o int, v text);insert into \"W\" values (10, 1, 'a'), (20, 2, 'b')",
       "select \"Id\", o, v from \"W\"", "Id", "", "", "\"W\""},
  };
  for (const Case& tc : cases) {
    auto subst = [&](std::string s) {
      // Searches from the start after each replacement, so it ends only because the schema name
      // does not itself contain `{S}`. With a schema s_x, `{S}.w` becomes `s_x.w`.
      for (size_t p; (p = s.find("{S}")) != std::string::npos;) s.replace(p, 3, os);
      return U(s);
    };
    for (uni::TLockMode lock : {uni::lmNone, uni::lmOptimistic, uni::lmPessimistic}) {
      for (bool cached : {false, true}) {
        SCOPED_TRACE(std::string(tc.name) + " lock " + std::to_string(static_cast<int>(lock)) +
                     (cached ? " cached" : ""));
        // The dataset is still open from the previous round, on tables that are about to be
        // replaced.
        q_.Close();
        // Covers the suffixed schema only; the quoted schema case drops its own in its setup.
        c_.ExecSQL(u"drop schema if exists " + other_schema + u" cascade");
        c_.ExecSQL(u"create schema " + other_schema);
        // Has to precede the setup: unqualified names such as `w` must land in the test's own
        // schema, and the setups create them without dropping any.
        unitest::UseOwnSchema(c_);
        std::string setup = tc.setup;
        for (size_t start = 0; start <= setup.size();) {
          size_t end = setup.find(';', start);
          // The last statement has no ';' after it. Left at npos, `end + 1` would wrap to 0 and
          // the loop would start over without end.
          if (end == std::string::npos) end = setup.size();
          c_.ExecSQL(subst(setup.substr(start, end - start)));
          start = end + 1;
        }
        // Both options are assigned in each round, so a "bcd" or "fmtbcd" case does not leak into
        // the one after it.
        q_.Options()->SetEnableBCD(std::string(tc.option) == "bcd");
        q_.Options()->SetEnableFMTBCD(std::string(tc.option) == "fmtbcd");
        q_.SQL()->SetText(subst(std::string(tc.select_sql) + " order by o, v"));
        // Assigned even when empty, which clears the key named by an earlier case; the updating
        // table below is treated likewise.
        q_.SetKeyFields(U(tc.key_fields));
        q_.SetUpdatingTable(U(tc.updating_table));
        q_.SetLockMode(lock);
        q_.SetCachedUpdates(cached);
        // Rows read again through the dataset's own statement, or by key.
        q_.Options()->full_refresh = cached;
        // Opens on the row with o = 1, the one that the edit, the lock and the first refresh work
        // on.
        q_.Open();
        const String table = subst(tc.table);
        // Without cached updates `Post` and `Delete` have already written to the server, so there
        // is nothing left to apply.
        auto apply = [&] {
          if (!cached) return;
          q_.ApplyUpdates();
          q_.CommitUpdates();
        };
        EXPECT_EQ(ErrorOf([&] {
                    q_.Edit();
                    q_.FieldByName(u"v")->SetAsString(u"X");
                    q_.Post();
                    apply();
                  }),
                  "");
        // A refused post leaves the dataset in edit; cancelling lets the remaining steps run and
        // report their own results.
        if (q_.State() != platform::dsBrowse) q_.Cancel();
        // An update that matched both rows would give "X|X", and one that matched none "a|b".
        EXPECT_EQ(Server(u"select v from " + table + u" order by o, v"), "X|b");
        // A row of a table without key is found by its every column: steps
        // after another session's change cannot find it.
        const bool keyless = std::string(tc.name).find("keyless") != std::string::npos;
        if (!cached) {
          EXPECT_EQ(ErrorOf([&] {
                      q_.Lock();
                      q_.UnLock();
                    }),
                    "");
        }
        // What remains on the server after the delete; the keyed branch replaces it, as the second
        // session alters both rows there.
        const char* left = "b";
        if (!keyless) {
          // Changes both rows, to X! and b!, but the next step reads only the current one again.
          other_.ExecSQL(u"update " + table + u" set v = v || '!'");
          EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "");
          EXPECT_EQ(Utf8(q_.FieldByName(u"v")->AsString()), "X!");
          other_.ExecSQL(u"update " + table + u" set v = v || '?'");
          // Has to bring in both rows: the second record has not been read since the dataset
          // opened, so it goes from b straight to b!?.
          EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(true); }), "");
          std::string records;
          for (q_.First(); !q_.Eof(); q_.Next()) records += Utf8(q_.FieldByName(u"v")->AsString()) + ";";
          EXPECT_EQ(records, "X!?;b!?;");
          left = "b!?";
        } else {
          // The server row now holds X, so a search by all columns must use the posted value and
          // not the 'a' read at opening.
          EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "");
        }
        // The keyed branch walked to the end of the dataset, and the delete is meant for the row
        // with o = 1.
        q_.First();
        EXPECT_EQ(ErrorOf([&] {
                    q_.Delete();
                    apply();
                  }),
                  "");
        EXPECT_EQ(Server(u"select v from " + table + u" order by o, v"), left);
      }
    }
  }
}

// A new master row with its new detail rows, both cached, is posted and
// applied together; moving over the master afterwards shows each its own.
TEST_F(PlainTablesEditingTest, CachedMasterWithNewDetailRows) {
  for (bool master_cached : {false, true}) {
    for (bool local : {false, true}) {
      SCOPED_TRACE(std::string(master_cached ? "master cached" : "master not cached") + (local ? ", local" : ""));
      unitest::UseOwnSchema(c_);
      c_.ExecSQL(u"create table m (id int primary key, n text)");
      // There is no foreign key on head, so the server would accept a detail with a wrong head;
      // the id:head check further down catches that.
      c_.ExecSQL(u"create table d (id int primary key, head int, w text)");
      c_.ExecSQL(u"insert into m values (1, 'one')");
      c_.ExecSQL(u"insert into d values (10, 1, 'a')");
      ZOdeDidov master(nullptr);
      ZOdeDidov detail(nullptr);
      platform::TDataSource source(nullptr);
      source.SetDataSet(&master);
      master.SetConnection(&c_);
      detail.SetConnection(&c_);
      master.SQL()->SetText(u"select id, n from m order by id");
      master.SetCachedUpdates(master_cached);
      master.Open();
      detail.SQL()->SetText(u"select id, head, w from d order by id");
      detail.Options()->SetLocalMasterDetail(local);
      // Ties head to the master's id. The test never assigns head itself, so the 2 expected in the
      // new details can only come from this link.
      detail.SetMasterFields(u"id");
      detail.SetDetailFields(u"head");
      detail.SetMasterSource(&source);
      detail.SetCachedUpdates(true);
      detail.Open();
      EXPECT_EQ(ErrorOf([&] {
                  master.Append();
                  // Set before the details are appended, since they take their head from the
                  // master record while it is still being inserted.
                  master.FieldByName(u"id")->SetAsInteger(2);
                  master.FieldByName(u"n")->SetAsString(u"two");
                  for (int id : {20, 21}) {
                    detail.Append();
                    detail.FieldByName(u"id")->SetAsInteger(id);
                    detail.FieldByName(u"w")->SetAsString(u"x");
                    // Goes to the cache only, so the details can be posted before their master row
                    // exists on the server.
                    detail.Post();
                  }
                  master.Post();
                  if (master_cached) {
                    // Both datasets hold pending rows here, and they are applied in one call with
                    // the master listed first.
                    c_.ApplyUpdates({&master, &detail});
                  } else {
                    // The uncached master was written by its own `Post`, which leaves only the
                    // details to apply.
                    detail.ApplyUpdates();
                    detail.CommitUpdates();
                  }
                  // Moves to master 1 and back to the new master 2, so the detail has to switch
                  // its rows twice before they are checked.
                  master.First();
                  master.Next();
                }),
                "");
      // 10:1 is the old detail, untouched; 20 and 21 carry the new master's id.
      EXPECT_EQ(Server(u"select id || ':' || head from d order by id"), "10:1|20:2|21:2");
      std::string rows;
      for (detail.First(); !detail.Eof(); detail.Next()) rows += Utf8(detail.FieldByName(u"id")->AsString()) + ";";
      // Detail 10 belongs to master 1 and must not appear while the master stands on 2.
      EXPECT_EQ(rows, "20;21;");
      detail.Close();
      // Unlinks the detail before the master closes, so that closing no longer reaches it through
      // `source`.
      detail.SetMasterSource(nullptr);
      master.Close();
    }
  }
}

}  // namespace
