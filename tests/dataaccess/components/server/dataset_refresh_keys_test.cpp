// Keys as a person types them, quick refreshes over rows other sessions
// changed with key columns named like generated names, clause edits of
// quoted mixed-case names, the record count of a re-read statement and rows
// read again through the dataset's own text, against the test cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dataaccess/components/da_sql_monitor.h"
#include "dataaccess/components/uni.h"
#include "platform/core/sysexcept.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/two_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

std::vector<String>* g_captions = nullptr;

void RecordCaption(platform::TObject*, const String&, const String& caption, const platform::TParams*) {
  g_captions->push_back(caption);
}

class DataSetRefreshKeysTest : public unitest::TwoSessionsTest {
 protected:
  // The dataset's records as "key:value", sorted, "|" between them.
  std::string Records(const String& key, const String& value = u"v") {
    std::vector<std::string> rows;
    for (q_.First(); !q_.Eof(); q_.Next())
      rows.push_back(Utf8(q_.FieldByName(key)->AsString() + u":" + q_.FieldByName(value)->AsString()));
    std::sort(rows.begin(), rows.end());
    std::string out;
    for (const std::string& r : rows) out += (out.empty() ? "" : "|") + r;
    return out;
  }
};

// KeyFields as a person types them: blanks, another letter case, a final
// separator, a comma, two fields. Each re-read, lock and change reaches its
// own row of a table the catalog gives no key for; a quoted name is refused
// before anything is written.
TEST_F(DataSetRefreshKeysTest, KeyFieldsAsTyped) {
  struct Case {
    const char* keys;
    std::string error;  // expected at the first change; "" when it works
  };
  const std::vector<Case> cases = {
      {" id ", ""}, {"ID", ""}, {"id;", ""}, {" Id ; n ", ""}, {"id,n", ""}, {"id;v", ""},
      {"\"id\"", "q1: Key field '\"id\"' not found"},
  };
  for (const uni::TLockMode lock : {uni::lmOptimistic, uni::lmPessimistic}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.keys) + (lock == uni::lmPessimistic ? ", pessimistic" : ", optimistic"));
      c_.ExecSQL(u"drop table if exists w");
      c_.ExecSQL(u"create table w (id int, v text, n int, m int)");
      c_.ExecSQL(u"insert into w values (1, 'a', 2, 2), (2, 'b', 1, 1), (3, 'c', 0, 0)");
      const String rows = u"select id || ':' || v || ':' || m from w order by id";
      q_.Close();
      q_.SQL()->SetText(u"select id, v, n, m from w order by id");
      q_.SetKeyFields(U(k.keys));
      q_.SetLockMode(lock);
      q_.SetRefreshOptions({uni::roBeforeEdit});
      q_.Open();
      if (!k.error.empty()) {
        EXPECT_EQ(ErrorOf([&] {
                    q_.Edit();
                    q_.FieldByName(u"v")->SetAsString(u"X");
                    q_.Post();
                  }),
                  k.error);
        if (q_.State() != platform::dsBrowse) q_.Cancel();
        EXPECT_EQ(Server(rows), "1:a:2|2:b:1|3:c:0");
        continue;
      }
      other_.ExecSQL(u"update w set m = m + 10 where id = 1");
      q_.RefreshRecord();
      EXPECT_EQ(q_.FieldByName(u"m")->AsInteger(), 12);
      // The edit re-reads the row first and then finds it by what it read.
      other_.ExecSQL(u"update w set m = m + 10 where id = 1");
      EXPECT_EQ(ErrorOf([&] {
                  q_.Edit();
                  q_.FieldByName(u"v")->SetAsString(u"X");
                  q_.Post();
                }),
                "");
      EXPECT_EQ(Server(rows), "1:X:22|2:b:1|3:c:0");
      other_.ExecSQL(u"delete from w where id = 3");
      other_.ExecSQL(u"insert into w values (4, 'd', 0)");
      other_.ExecSQL(u"update w set m = 5 where id = 2");
      EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(true); }), "");
      EXPECT_EQ(Records(u"id"), "1:X|2:b|4:d");
      ASSERT_TRUE(q_.Locate(u"id", 4, {}));
      EXPECT_EQ(ErrorOf([&] { q_.Delete(); }), "");
      ASSERT_TRUE(q_.Locate(u"id", 2, {}));
      EXPECT_EQ(q_.FieldByName(u"m")->AsInteger(), 5);
      EXPECT_EQ(ErrorOf([&] {
                  q_.Edit();
                  q_.FieldByName(u"v")->SetAsString(u"Y");
                  q_.Post();
                }),
                "");
      EXPECT_EQ(Server(rows), "1:X:22|2:Y:5");
    }
  }
}

// KeyFields naming a column of another table of the SELECT is refused
// before anything is written: the updating table's row would be found by
// the joined row's value (the row of the other key written, no error).
TEST_F(DataSetRefreshKeysTest, KeyFieldOfAJoinedTable) {
  c_.ExecSQL(u"create table d (id int primary key, name text, v text)");
  c_.ExecSQL(u"create table m (id int primary key, name text)");
  c_.ExecSQL(u"insert into d values (1, 'x', 'a'), (2, 'y', 'b')");
  c_.ExecSQL(u"insert into m values (1, 'y'), (2, 'x')");
  const std::string refused = "q1: Key field 'name' is not a column of the updating table";
  for (const bool full_refresh : {false, true}) {
    SCOPED_TRACE(full_refresh ? "full refresh" : "generated refresh");
    q_.Close();
    q_.Options()->full_refresh = full_refresh;
    q_.SQL()->SetText(u"select d.id, d.v, m.name from d join m on m.id = d.id order by d.id");
    q_.SetUpdatingTable(u"d");
    q_.SetKeyFields(u"name");
    q_.Open();
    EXPECT_EQ(ErrorOf([&] {
                q_.Edit();
                q_.FieldByName(u"v")->SetAsString(u"Z");
                q_.Post();
              }),
              refused);
    q_.Cancel();
    EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), refused);
    EXPECT_EQ(ErrorOf([&] { q_.Delete(); }), refused);
    EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(true); }), refused);
    EXPECT_EQ(q_.RecordCount(), 2);
    EXPECT_EQ(Server(u"select id || ':' || v from d order by id"), "1:a|2:b");
    // Named by its own table's column, the key finds the row.
    q_.SetKeyFields(u"id");
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"Z");
    q_.Post();
    EXPECT_EQ(Server(u"select id || ':' || v from d order by id"), "1:Z|2:b");
    c_.ExecSQL(u"update d set v = 'a' where id = 1");
  }
  q_.Options()->full_refresh = false;
}

// A key column named like a generated alias or old-value parameter, like a
// keyword, or another column in another letter case: a quick refresh over
// rows another session changed, deleted and inserted stores each row in its
// own record, and the records edited, locked and deleted afterwards reach
// their own rows, with cached updates on and off.
TEST_F(DataSetRefreshKeysTest, QuickRefreshWithKeysNamedLikeGeneratedNames) {
  struct Case {
    const char* key;    // the key column, quoted
    const char* other;  // another int column, quoted
    bool select_other;  // the dataset reads the other column too
  };
  const std::vector<Case> cases = {
      {"\"_1\"", "\"_0\"", true},          {"\"Old_Id\"", "\"Id\"", true},  {"old_id", "id", true},
      {"id", "\"Old_id\"", true},          {"\"order\"", "\"select\"", true}, {"\"a b\"", "a", true},
      {"\"Код\"", "\"код\"", false},       {"\"Id\"", "id", false},          {"id", "\"ID\"", false},
      {"\"Old_id\"", "old_id", false},        {"\"Id\"", "id", true},
  };
  for (const bool cached : {false, true}) {
    for (const Case& k : cases) {
      const String key = U(k.key);
      const String other = U(k.other);
      const String key_name = key[0] == u'"' ? key.substr(1, key.size() - 2) : key;
      SCOPED_TRACE(std::string(k.key) + " / " + k.other + (cached ? ", cached" : ""));
      c_.ExecSQL(u"drop table if exists w");
      c_.ExecSQL(u"create table w (" + other + u" int, " + key + u" int primary key, v text)");
      c_.ExecSQL(u"insert into w values (3, 1, 'a'), (2, 2, 'b'), (1, 3, 'c')");
      const String rows = u"select " + key + u" || ':' || " + other + u" || ':' || v from w order by " + key;
      q_.Close();
      q_.SQL()->SetText(u"select " + key + (k.select_other ? u", " + other : String()) + u", v from w order by " + key);
      q_.SetLockMode(uni::lmOptimistic);
      q_.SetCachedUpdates(cached);
      q_.Open();
      other_.ExecSQL(u"update w set v = 'A' where " + key + u" = 1");
      other_.ExecSQL(u"update w set " + other + u" = 13 where " + key + u" = 3");
      other_.ExecSQL(u"delete from w where " + key + u" = 2");
      other_.ExecSQL(u"insert into w values (0, 4, 'd')");
      EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(true); }), "");
      EXPECT_EQ(Records(key_name), "1:A|3:c|4:d");
      ASSERT_TRUE(q_.Locate(key_name, 4, {}));
      EXPECT_EQ(ErrorOf([&] {
                  q_.Edit();
                  q_.FieldByName(u"v")->SetAsString(u"D");
                  q_.Post();
                }),
                "");
      ASSERT_TRUE(q_.Locate(key_name, 3, {}));
      other_.ExecSQL(u"update w set v = 'C' where " + key + u" = 3");
      q_.RefreshRecord();
      EXPECT_EQ(Utf8(q_.FieldByName(u"v")->AsString()), "C");
      EXPECT_EQ(ErrorOf([&] { q_.Lock(); }), "");
      q_.UnLock();
      ASSERT_TRUE(q_.Locate(key_name, 1, {}));
      EXPECT_EQ(ErrorOf([&] { q_.Delete(); }), "");
      // Pending changes stay through another quick refresh.
      EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(true); }), "");
      EXPECT_EQ(Records(key_name), "3:C|4:D");
      if (cached) {
        EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "");
      }
      EXPECT_EQ(Server(rows), "3:13:C|4:0:D");
    }
  }
}

// The record count of a dataset that fetches on demand follows every
// re-read of its statement: a refresh (counted, then reported as such), a
// master's move (link names in mixed case) and a new FilterSQL.
TEST_F(DataSetRefreshKeysTest, RecordCountFollowsTheStatementReadAgain) {
  // Rows fetched on demand come through a connection of their own, which
  // does not share the session's search path.
  const String schema = unitest::OwnSchemaName() + u".";
  c_.ExecSQL(u"create table mm (\"Id\" int primary key)");
  c_.ExecSQL(u"create table md (id int primary key, \"MasterId\" int)");
  c_.ExecSQL(u"insert into mm values (1), (2)");
  c_.ExecSQL(u"insert into md select g, 1 + g % 2 from generate_series(1, 9) g");
  q_.SQL()->SetText(u"select id, \"MasterId\" from " + schema + u"md order by id");
  q_.SetFetchAll(false);
  q_.SetFetchRows(2);
  q_.Options()->query_rec_count = true;
  q_.Open();
  EXPECT_EQ(q_.RecordCount(), 9);
  other_.ExecSQL(u"insert into md select g, 1 from generate_series(10, 12) g");
  std::vector<String> captions;
  g_captions = &captions;
  uni::SetDASQLMonitorDebugProc(&RecordCaption);
  q_.SetDebug(true);
  q_.Refresh();
  q_.SetDebug(false);
  uni::SetDASQLMonitorDebugProc(nullptr);
  EXPECT_EQ(q_.RecordCount(), 12);
  ASSERT_GE(captions.size(), 2u);
  EXPECT_EQ(std::vector<String>(captions.end() - 2, captions.end()),
            (std::vector<String>{u"Get RecordCount", u"Refresh"}));
  q_.SetFilterSQL(u"\"MasterId\" = 2");
  EXPECT_EQ(q_.RecordCount(), 5);
  q_.SetFilterSQL(u"");

  ZOdeDidov master(nullptr);
  master.SetConnection(&c_);
  master.SQL()->SetText(u"select \"Id\" from " + schema + u"mm order by 1");
  master.Open();
  platform::TDataSource source(nullptr);
  source.SetDataSet(&master);
  q_.Close();
  q_.SetMasterSource(&source);
  q_.SetMasterFields(u"Id");
  q_.SetDetailFields(u"MasterId");
  q_.Open();
  EXPECT_EQ(q_.RecordCount(), 7);
  master.Next();
  EXPECT_EQ(q_.RecordCount(), 5);
  q_.Close();
  q_.SetMasterSource(nullptr);
}

// The detail condition names both sides as the SQL needs them, with
// QuoteNames on and off: mixed case, blanks, Cyrillic, a keyword.
TEST_F(DataSetRefreshKeysTest, MasterDetailLinkNames) {
  struct Case {
    const char* master;  // the master's key column, unquoted
    const char* detail;  // the detail's link column, unquoted
  };
  const std::vector<Case> cases = {
      {"Id", "MasterId"}, {"id", "master_id"}, {"Key No", "Master No"}, {"Ключ", "Мастер"}, {"order", "select"},
  };
  for (const bool quote_names : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.master) + " / " + k.detail + (quote_names ? ", QuoteNames" : ""));
      const String master_col = U(k.master);
      const String detail_col = U(k.detail);
      c_.ExecSQL(u"drop table if exists mm, md");
      c_.ExecSQL(u"create table mm (\"" + master_col + u"\" int primary key)");
      c_.ExecSQL(u"create table md (id int primary key, \"" + detail_col + u"\" int)");
      c_.ExecSQL(u"insert into mm values (1), (2)");
      c_.ExecSQL(u"insert into md values (1, 1), (2, 2), (3, 2)");
      ZOdeDidov master(nullptr);
      master.SetConnection(&c_);
      master.SQL()->SetText(u"select * from mm order by 1");
      master.Open();
      platform::TDataSource source(nullptr);
      source.SetDataSet(&master);
      q_.Close();
      q_.Options()->SetQuoteNames(quote_names);
      q_.SQL()->SetText(u"select * from md order by id");
      q_.SetMasterSource(&source);
      q_.SetMasterFields(master_col);
      q_.SetDetailFields(detail_col);
      EXPECT_EQ(ErrorOf([&] { q_.Open(); }), "") << Utf8(q_.FinalSQL());
      EXPECT_EQ(q_.RecordCount(), 1);
      master.Next();
      EXPECT_EQ(q_.RecordCount(), 2);
      // A new detail record takes the master's value and stays in the set.
      q_.Append();
      q_.FieldByName(u"id")->SetAsInteger(4);
      q_.Post();
      EXPECT_EQ(q_.RecordCount(), 3);
      // A quick refresh reads the same master's rows.
      other_.ExecSQL(u"insert into md values (5, 2), (6, 1)");
      other_.ExecSQL(u"delete from md where id = 3");
      EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(true); }), "");
      EXPECT_EQ(Records(u"id", detail_col), "2:2|4:2|5:2");
      q_.Close();
      q_.SetMasterSource(nullptr);
      EXPECT_EQ(Server(u"select \"" + detail_col + u"\" from md where id = 4"), "2");
    }
  }
  q_.Options()->SetQuoteNames(false);
}

// Clause edits of a table and columns whose names need quotes (mixed case,
// a ";" and a keyword in them), and of texts ending in a line comment: the
// rows come in the order and with the condition given, and the rows read
// stay editable.
TEST_F(DataSetRefreshKeysTest, ClauseEditsOfQuotedNames) {
  c_.ExecSQL(u"create table \"Tab;le\" (\"Id\" int primary key, \"a;b\" text, \"Order\" int)");
  c_.ExecSQL(u"insert into \"Tab;le\" values (1, 'x;y', 3), (2, 'b', 1), (3, 'c', 2), (4, null, 2)");
  struct Case {
    const char* order;   // SetOrderBy
    const char* read;    // GetOrderBy afterwards
    const char* where;   // AddWhere; "" none
    const char* filter;  // FilterSQL; "" none
    std::vector<int> ids;
  };
  const std::vector<Case> cases = {
      {"\"a;b\" desc nulls last", "\"a;b\" desc nulls last", "", "", {1, 3, 2, 4}},
      {"\"Order\";\"Id\" desc", "\"Order\",\"Id\" desc", "", "", {2, 4, 3, 1}},
      {"coalesce(\"a;b\", ';') desc", "coalesce(\"a;b\", ';') desc", "\"a;b\" is distinct from 'b'", "",
       {1, 3, 4}},
      {"\"Order\", \"Id\"", "\"Order\", \"Id\"", "\"a;b\" <> 'x;y'", "\"Order\" = 2", {3}},
      {"\"Id\" desc -- newest first", "\"Id\" desc", "\"Order\" <> 3 -- not the first", "\"Id\" > 1 -- all but one",
       {4, 3, 2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.order);
    q_.Close();
    q_.SQL()->SetText(u"select \"Id\", \"a;b\", \"Order\" from \"Tab;le\"");
    q_.SetFilterSQL(U(k.filter));
    if (*k.where != 0) q_.AddWhere(U(k.where));
    q_.SetOrderBy(U(k.order));
    EXPECT_EQ(Utf8(q_.GetOrderBy()), k.read);
    std::vector<int> ids;
    EXPECT_EQ(ErrorOf([&] {
                q_.Open();
                for (q_.First(); !q_.Eof(); q_.Next()) ids.push_back(q_.FieldByName(u"Id")->AsInteger());
              }),
              "")
        << Utf8(q_.FinalSQL());
    EXPECT_EQ(ids, k.ids) << Utf8(q_.FinalSQL());
    q_.RestoreSQL();
  }
  q_.Close();
  q_.SetFilterSQL(u"");
  q_.Open();
  // Edits that change nothing leave the open dataset and its text alone.
  q_.DeleteWhere();
  q_.SetOrderBy(u"");
  EXPECT_TRUE(q_.Active());
  EXPECT_FALSE(q_.SQLSaved());
  q_.Last();
  q_.Edit();
  q_.FieldByName(u"a;b")->SetAsString(u"z");
  q_.Post();
  EXPECT_EQ(Server(u"select \"a;b\" from \"Tab;le\" where \"Id\" = " + q_.FieldByName(u"Id")->AsString()), "z");
}

// A row read again through the dataset's own statement (FullRefresh, a
// read-only dataset, roBeforeEdit) takes the statement as it runs: its
// macros expanded, its clause edits in place.
TEST_F(DataSetRefreshKeysTest, RowsReadAgainThroughTheOwnStatement) {
  c_.ExecSQL(u"create table w (id int primary key, v text)");
  c_.ExecSQL(u"insert into w values (1, 'a'), (2, 'b')");
  struct Case {
    const char* name;
    bool read_only;
    bool full_refresh;
    bool macro;
    bool add_where;
  };
  const std::vector<Case> cases = {
      {"full refresh, macro", false, true, true, false},
      {"read-only, macro", true, false, true, false},
      {"full refresh, macro and clause edit", false, true, true, true},
      {"read-only, clause edit", true, false, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c_.ExecSQL(u"update w set v = 'b' where id = 2");
    q_.Close();
    q_.SQL()->SetText(k.macro ? u"select id, v from &tab" : u"select id, v from w");
    if (k.macro) q_.MacroByName(u"tab")->SetValue(u"w");
    if (k.add_where) q_.AddWhere(u"id > 1");
    q_.SetReadOnly(k.read_only);
    q_.Options()->full_refresh = k.full_refresh;
    q_.Open();
    q_.Last();
    other_.ExecSQL(u"update w set v = v || '!' where id = 2");
    EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "");
    EXPECT_EQ(Utf8(q_.FieldByName(u"v")->AsString()), "b!");
    q_.RestoreSQL();
  }
  q_.Close();
  q_.SetReadOnly(false);
  q_.Options()->full_refresh = false;
}

// A row re-read after its cached key change was applied and before the
// change is committed is found by the key the server now holds, keeps that
// key and shows what another session wrote since.
TEST_F(DataSetRefreshKeysTest, ARefreshAfterApplyFindsTheAppliedKey) {
  struct Case {
    const char* columns;  // the key's columns
    const char* key;
    const char* rows;    // values of the key columns for the two rows
    const char* edited;  // the key column the edit changes
    const char* value;   // to this
  };
  const Case cases[] = {
      {"k int", "k", "(1), (5)", "k", "2"},
      {"k bigint", "k", "(1), (5)", "k", "2"},
      {"k text", "k", "('one'), ('five')", "k", "two"},
      {"k varchar(8)", "k", "('one'), ('five')", "k", "two"},
      {"k int, j text", "k, j", "(1, 'a'), (5, 'a')", "j", "b"},
  };
  for (const uni::TLockMode lock : {uni::lmNone, uni::lmOptimistic, uni::lmPessimistic}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.columns) + ", lock " + std::to_string(static_cast<int>(lock)));
      q_.Close();
      c_.ExecSQL(u"drop table if exists w");
      c_.ExecSQL(u"create table w (" + U(k.columns) + u", m int default 0, primary key (" + U(k.key) + u"))");
      c_.ExecSQL(u"insert into w (" + U(k.key) + u") values " + U(k.rows));
      q_.SQL()->SetText(u"select * from w order by " + U(k.key));
      q_.SetLockMode(lock);
      q_.SetCachedUpdates(true);
      q_.Open();
      q_.First();
      q_.Edit();
      q_.FieldByName(U(k.edited))->SetAsString(U(k.value));
      q_.Post();
      ASSERT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "");
      const String row = u" where " + U(k.edited) + u"::text = '" + U(k.value) + u"'";
      other_.ExecSQL(u"update w set m = 7" + row);
      EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "");
      EXPECT_EQ(Utf8(q_.FieldByName(U(k.edited))->AsString()), k.value);
      EXPECT_EQ(Utf8(q_.FieldByName(u"m")->AsString()), "7");
      q_.CommitUpdates();
      EXPECT_EQ(q_.RecordCount(), 2);
      EXPECT_EQ(Server(u"select m from w" + row), "7");
      q_.Close();
      q_.SetCachedUpdates(false);
    }
  }
}

}  // namespace

// Key columns "Id" and "ID" (fields "Id" and "ID_1"): each key name finds
// its own column, so every change, re-read and lock reaches its own row of
// rows that share one of the two values.
TEST_F(DataSetRefreshKeysTest, KeyColumnsDifferingOnlyInCase) {
  const String rows = u"select \"Id\" || ':' || \"ID\" || ':' || v from w order by 1";
  for (const uni::TLockMode lock : {uni::lmOptimistic, uni::lmPessimistic}) {
    for (const char16_t* keys : {u"Id;ID", u"ID;Id", u"ID_1;Id"}) {
      SCOPED_TRACE(Utf8(keys) + (lock == uni::lmPessimistic ? ", pessimistic" : ", optimistic"));
      c_.ExecSQL(u"drop table if exists w");
      c_.ExecSQL(u"create table w (\"Id\" int, \"ID\" int, v text)");
      c_.ExecSQL(u"insert into w values (1, 1, 'a'), (1, 2, 'b'), (2, 1, 'c')");
      q_.Close();
      q_.SQL()->SetText(u"select \"Id\", \"ID\", v from w order by 1, 2");
      q_.SetKeyFields(keys);
      q_.SetLockMode(lock);
      q_.Open();
      ASSERT_EQ(Utf8(q_.Fields()->Fields(1)->FieldName()), "ID_1");
      q_.Next();
      EXPECT_EQ(ErrorOf([&] {
                  q_.Edit();
                  q_.FieldByName(u"v")->SetAsString(u"X");
                  q_.Post();
                }),
                "");
      other_.ExecSQL(u"update w set v = v || 'Y' where \"Id\" = 1 and \"ID\" = 2");
      EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "");
      EXPECT_EQ(Utf8(q_.FieldByName(u"v")->AsString()), "XY");
      EXPECT_EQ(ErrorOf([&] {
                  q_.Lock();
                  q_.UnLock();
                }),
                "");
      q_.First();
      EXPECT_EQ(ErrorOf([&] { q_.Delete(); }), "");
      other_.ExecSQL(u"insert into w values (2, 2, 'd')");
      EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(true); }), "");
      EXPECT_EQ(q_.RecordCount(), 3);
      EXPECT_EQ(Server(rows), "1:2:XY|2:1:c|2:2:d");
    }
  }
  // A key sequence fills the first key's own column.
  c_.ExecSQL(u"create sequence w_seq start 50");
  q_.Close();
  q_.SetKeyFields(u"ID;Id");
  q_.SpecificOptions()->Add(u"PostgreSQL.KeySequence=w_seq");
  q_.SpecificOptions()->Add(u"PostgreSQL.SequenceMode=smInsert");
  q_.Open();
  q_.Append();
  EXPECT_EQ(q_.FieldByName(u"ID_1")->AsInteger(), 50);
  EXPECT_TRUE(q_.FieldByName(u"Id")->IsNull());
}

// A key sequence fills the first key's column however KeyFields is typed,
// a comma between the names too.
TEST_F(DataSetRefreshKeysTest, AKeySequenceFillsTheFirstKeyAsTyped) {
  c_.ExecSQL(u"drop table if exists w");
  c_.ExecSQL(u"create table w (id int not null, v text)");
  c_.ExecSQL(u"create sequence w_seq start 70");
  int next = 70;
  for (const char16_t* keys : {u" id ; v", u"id,v", u" ID , v"}) {
    SCOPED_TRACE(Utf8(keys));
    q_.Close();
    q_.SQL()->SetText(u"select id, v from w order by id");
    q_.SetKeyFields(keys);
    q_.SpecificOptions()->Clear();
    q_.SpecificOptions()->Add(u"PostgreSQL.KeySequence=w_seq");
    q_.SpecificOptions()->Add(u"PostgreSQL.SequenceMode=smInsert");
    q_.Open();
    EXPECT_EQ(ErrorOf([&] {
                q_.Append();
                q_.FieldByName(u"v")->SetAsString(u"a");
                q_.Post();
              }),
              "");
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    EXPECT_EQ(Server(u"select max(id) from w"), std::to_string(next++));
  }
}
