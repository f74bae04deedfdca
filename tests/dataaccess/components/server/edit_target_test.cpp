// Every edit of a universal query reaches exactly the row it came from, as
// a program meets it with tables shaped unlike the others' tests: a column
// named like a generated parameter, keys the catalog offers that do not
// identify a row, a schema that needs quotes; nulls of every large kind;
// row locks that end without losing what another component posted; quick
// refreshes that keep pending changes; rows read again without user edits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dataaccess/components/uni.h"
#include "platform/core/sysexcept.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/two_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

class EditTargetTest : public unitest::TwoSessionsTest {
 protected:
  void Reconnect(TUniConnection& c) {
    c.Disconnect();
    unitest::ConnectToOwnSchema(c, server_);
  }
};

// A column named like the key's old-value parameter, keys the catalog lists
// that do not identify a row, and a schema whose name needs quotes: each
// edit, delete and re-read reaches only its own row.
TEST_F(EditTargetTest, EditsReachTheRowTheyCameFrom) {
  struct Case {
    const char* name;
    std::vector<std::string> setup;
    std::string select;  // the third column is v
    std::string rows;    // the table's rows, "|" between them
    bool keyed;          // a row changed on the server is still found
  };
  const std::vector<Case> cases = {
      {"column named old_<key>",
       {"create table w (id int primary key, old_id int, v text)", "insert into w values (1, 2, 'a'), (2, 1, 'b')"},
       "select id, old_id, v from w order by old_id desc",
       "select id || ':' || old_id || ':' || v from w order by old_id desc", true},
      {"quoted column named Old_<key>",
       {"create table w (\"Id\" int primary key, \"Old_Id\" int, v text)",
        "insert into w values (1, 2, 'a'), (2, 1, 'b')"},
       "select \"Id\", \"Old_Id\", v from w order by 2 desc",
       "select \"Id\" || ':' || \"Old_Id\" || ':' || v from w order by \"Old_Id\" desc", true},
      {"partial unique index",
       {"create table w (id int, old_id int, v text, active bool)", "create unique index on w (id) where active",
        "insert into w values (1, 2, 'a', true), (1, 1, 'b', false)"},
       "select id, old_id, v, active from w order by old_id desc",
       "select id || ':' || old_id || ':' || v from w order by old_id desc", false},
      {"expression index named before the primary key",
       {"create table w (id int, old_id int, v text)", "create unique index a_lower on w (id, lower(v))",
        "alter table w add constraint z_pk primary key (id, old_id)",
        "insert into w values (1, 2, 'a'), (1, 1, 'b')"},
       "select id, old_id, v from w order by old_id desc",
       "select id || ':' || old_id || ':' || v from w order by old_id desc", true},
      {"unique index over a nullable column",
       {"create table w (id int, old_id int, v text, n int)", "create unique index on w (id, old_id)",
        "insert into w values (1, null, 'a', 2), (1, null, 'b', 1)"},
       "select id, old_id, v, n from w order by n desc",
       "select id || ':' || coalesce(old_id, 0) || ':' || v from w order by n desc", false},
      {"key column named with a semicolon",
       {"create table w (\"a;b\" int primary key, old_id int, v text, a int, b int)",
        "insert into w values (1, 2, 'a', null, null), (2, 1, 'b', null, null)"},
       "select \"a;b\", old_id, v, a, b from w order by old_id desc",
       "select \"a;b\" || ':' || old_id || ':' || v from w order by old_id desc", true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    q_.Close();
    c_.ExecSQL(u"drop table if exists w");
    for (const std::string& sql : tc.setup) c_.ExecSQL(U(sql));
    const std::string before = Server(U(tc.rows));
    const std::string second = before.substr(before.find('|') + 1);
    q_.SQL()->SetText(U(tc.select));
    q_.Open();
    q_.Edit();
    q_.Fields()->Fields(2)->SetAsString(u"X");
    q_.Post();
    EXPECT_EQ(Server(U(tc.rows)), before.substr(0, before.find('|') - 1) + "X|" + second);
    // A re-read brings the first row back, not the second.
    if (tc.keyed) other_.ExecSQL(u"update w set v = v || '!'");
    q_.RefreshRecord();
    EXPECT_EQ(q_.Fields()->Fields(2)->AsString(), tc.keyed ? u"X!" : u"X");
    EXPECT_EQ(q_.RecordCount(), 2);
    q_.Delete();
    EXPECT_EQ(Server(U(tc.rows)), second + (tc.keyed ? "!" : ""));
  }
}

// Rows whose compared values differ below what a field shows (microseconds,
// trailing blanks a trimming option hides): the edit, re-read and delete
// of the first row reach that row, not the one the shown value names.
TEST_F(EditTargetTest, RowsFoundByTheValuesTheyHold) {
  struct Case {
    const char* name;
    const char* create;  // columns k, o, v; rows are ordered by o
    const char* k1;
    const char* k2;
    bool trim_var_char;
  };
  const Case cases[] = {
      {"time key", "create table w (k time primary key, o int, v text)", "'10:00:00.000001'", "'10:00:00'", false},
      {"timestamp key", "create table w (k timestamp primary key, o int, v text)", "'2020-01-01 10:00:00.123456'",
       "'2020-01-01 10:00:00.123457'", false},
      {"timestamptz key", "create table w (k timestamptz primary key, o int, v text)",
       "'2020-01-01 10:00:00.5004+03'", "'2020-01-01 10:00:00.5+03'", false},
      {"no key, timestamp", "create table w (k timestamp, o text, v text)", "'2020-01-01 10:00:00.123456'",
       "'2020-01-01 10:00:00.123'", false},
      {"varchar key, trimmed", "create table w (k varchar(10) primary key, o int, v text)", "'a '", "'a'", true},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    q_.Close();
    c_.ExecSQL(u"drop table if exists w");
    c_.ExecSQL(U(tc.create));
    c_.ExecSQL(U(std::string("insert into w values (") + tc.k1 + ", 1, 'a'), (" + tc.k2 + ", 2, 'b')"));
    q_.Options()->SetTrimVarChar(tc.trim_var_char);
    q_.SQL()->SetText(u"select k, o, v from w order by o");
    q_.Open();
    EXPECT_EQ(ErrorOf([&] {
                q_.Edit();
                q_.FieldByName(u"v")->SetAsString(u"X");
                q_.Post();
              }),
              "");
    EXPECT_EQ(Server(u"select v from w order by o"), "X|b");
    // A row without a key is found by all its values: there the other
    // session changes only the other row.
    const bool keyless = std::string(tc.name).starts_with("no key");
    other_.ExecSQL(keyless ? u"update w set v = v || '!' where o = '2'" : u"update w set v = v || '!'");
    EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "");
    EXPECT_EQ(q_.FieldByName(u"v")->AsString(), keyless ? u"X" : u"X!");
    EXPECT_EQ(ErrorOf([&] { q_.Delete(); }), "");
    EXPECT_EQ(Server(u"select v from w order by o"), "b!");
  }
  q_.Close();
  q_.Options()->SetTrimVarChar(false);
}

// Rows read back after an insert and an update, by a re-read or by the
// statement's RETURNING: the key the server gave and the text a trigger
// wrote reach the record, cached or not, and the insert is sent once.
TEST_F(EditTargetTest, RowsReadBackAfterAChange) {
  c_.ExecSQL(u"create table w (id serial primary key, v text, t text)");
  c_.ExecSQL(u"create function w_t() returns trigger language plpgsql as $$ begin "
             u"new.t := 'trig:' || new.v; return new; end $$");
  c_.ExecSQL(u"create trigger w_t before insert or update on w for each row execute function w_t()");
  for (int run = 0; run < 4; ++run) {
    const bool cached = run % 2 == 1;
    const bool dml = run >= 2;
    SCOPED_TRACE(std::string(dml ? "DMLRefresh" : "refresh options") + (cached ? ", cached" : ""));
    q_.Close();
    c_.ExecSQL(u"truncate w restart identity");
    c_.ExecSQL(u"insert into w (v) values ('a'), ('b')");
    q_.SQL()->SetText(u"select id, v, t from w order by id");
    q_.SetCachedUpdates(cached);
    q_.SetDMLRefresh(dml);
    q_.SetRefreshOptions(dml ? uni::TRefreshOptions{} : uni::TRefreshOptions{uni::roAfterInsert, uni::roAfterUpdate});
    q_.Open();
    EXPECT_EQ(ErrorOf([&] {
                q_.Append();
                q_.FieldByName(u"v")->SetAsString(u"n");
                q_.Post();
                if (cached) q_.ApplyUpdates();
              }),
              "");
    if (q_.State() != platform::dsBrowse) q_.Post();  // a second try sends nothing twice
    EXPECT_EQ(Server(u"select id || v || t from w order by id"), "1atrig:a|2btrig:b|3ntrig:n");
    EXPECT_EQ(q_.FieldByName(u"id")->AsInteger(), 3);
    EXPECT_EQ(q_.FieldByName(u"t")->AsString(), u"trig:n");
    EXPECT_EQ(ErrorOf([&] {
                q_.First();
                q_.Edit();
                q_.FieldByName(u"id")->SetAsInteger(7);
                q_.FieldByName(u"v")->SetAsString(u"X");
                q_.Post();
                if (cached) q_.ApplyUpdates();
              }),
              "");
    EXPECT_EQ(Server(u"select id || v || t from w order by id"), "2btrig:b|3ntrig:n|7Xtrig:X");
    EXPECT_EQ(q_.FieldByName(u"t")->AsString(), u"trig:X");
  }
  q_.Close();
  q_.SetCachedUpdates(false);
  q_.SetDMLRefresh(false);
  q_.SetRefreshOptions(uni::TRefreshOptions{});
}

// A lock text starting with FOR follows the generated re-read of the row,
// whose key markers are the record's own even when a column or a dataset
// parameter is named like the key's old value: the lock, the value read
// before an edit, the post and the delete reach the record's row.
TEST_F(EditTargetTest, ForLockReadsTheRecordsOwnRow) {
  struct Case {
    const char* name;
    const char* create;
    const char* select;  // id, the other column, v; the first row has id 1
    const char16_t* param;
    const char* rows;
  };
  const Case cases[] = {
      {"column old_id", "create table w (id int primary key, old_id int, v text)",
       "select id, old_id, v from w order by id", nullptr,
       "select id || ':' || old_id || ':' || v from w order by id"},
      {"column Old_Id", "create table w (\"Id\" int primary key, \"Old_Id\" int, v text)",
       "select \"Id\", \"Old_Id\", v from w order by 1", nullptr,
       "select \"Id\" || ':' || \"Old_Id\" || ':' || v from w order by 1"},
      {"parameter old_id", "create table w (id int primary key, n int, v text)",
       "select id, n, v from w where id >= :old_id order by id", u"old_id",
       "select id || ':' || n || ':' || v from w order by id"},
      {"parameter OLD_ID", "create table w (id int primary key, n int, v text)",
       "select id, n, v from w where id >= :OLD_ID order by id", u"OLD_ID",
       "select id || ':' || n || ':' || v from w order by id"},
  };
  for (const bool full : {false, true})
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string(tc.name) + (full ? ", full refresh" : ""));
    q_.Close();
    q_.Options()->full_refresh = full;
    c_.ExecSQL(u"drop table if exists w");
    c_.ExecSQL(U(tc.create));
    c_.ExecSQL(u"insert into w values (1, 2, 'a'), (2, 1, 'b')");
    q_.SQL()->SetText(U(tc.select));
    if (tc.param != nullptr) q_.ParamByName(tc.param)->SetAsInteger(0);
    q_.SQLLock()->SetText(u"FOR UPDATE NOWAIT");
    q_.SetLockMode(uni::lmPessimistic);
    q_.SetRefreshOptions(uni::TRefreshOptions{});
    q_.Open();
    EXPECT_EQ(ErrorOf([&] {
                q_.Edit();
                q_.Fields()->Fields(2)->SetAsString(u"X");
                q_.Post();
              }),
              "");
    EXPECT_EQ(Server(U(tc.rows)), "1:2:X|2:1:b");
    q_.SetRefreshOptions(uni::TRefreshOptions{uni::roBeforeEdit});
    other_.ExecSQL(u"update w set v = v || '!'");
    q_.First();
    EXPECT_EQ(ErrorOf([&] {
                q_.Edit();
                EXPECT_EQ(q_.Fields()->Fields(0)->AsInteger(), 1);
                EXPECT_EQ(Utf8(q_.Fields()->Fields(2)->AsString()), "X!");
                q_.Fields()->Fields(2)->SetAsString(u"Y");
                q_.Post();
              }),
              "");
    EXPECT_EQ(Server(U(tc.rows)), "1:2:Y|2:1:b!");
    q_.SetRefreshOptions(uni::TRefreshOptions{});
    q_.Cancel();
    q_.First();
    EXPECT_EQ(ErrorOf([&] { q_.Delete(); }), "");
    EXPECT_EQ(Server(U(tc.rows)), "2:1:b!");
    EXPECT_FALSE(c_.InTransaction());
  }
  q_.SQLLock()->Clear();
  q_.Options()->full_refresh = false;
}

// Without a key the row is found by its values; an optimistic lock whose
// text starts with FOR finds it by the values read, not by those the post
// brings: a null value set, a value cleared.
TEST_F(EditTargetTest, OptimisticForLockFindsAKeylessRowByItsValuesRead) {
  struct Case {
    int id;
    double v;  // the value posted, 0 for null
    const char* rows;
  };
  const Case cases[] = {
      {1, 2.5, "1:2.5:a|2:1.5:b"},
      {2, 0, "1:2.5:a|2:-:b"},
  };
  c_.ExecSQL(u"create table n (id int, v numeric(38,12), t text)");
  c_.ExecSQL(u"insert into n values (1, null, 'a'), (2, 1.5, 'b')");
  q_.SQL()->SetText(u"select id, v, t from n order by id");
  q_.SQLLock()->SetText(u"FOR UPDATE");
  q_.SetLockMode(uni::lmOptimistic);
  for (bool full : {false, true}) {
    c_.ExecSQL(u"update n set v = case id when 2 then 1.5 end");
    q_.Close();
    q_.Options()->full_refresh = full;
    q_.Open();
    for (const Case& tc : cases) {
      SCOPED_TRACE(std::to_string(tc.id) + (full ? ", full refresh" : ""));
      q_.Locate(u"id", tc.id, {});
      EXPECT_EQ(ErrorOf([&] {
                  q_.Edit();
                  if (tc.v != 0) {
                    q_.FieldByName(u"v")->SetAsFloat(tc.v);
                  } else {
                    q_.FieldByName(u"v")->Clear();
                  }
                  q_.Post();
                }),
                "");
      if (q_.State() == platform::dsEdit) q_.Cancel();
      EXPECT_EQ(Server(u"select id || ':' || coalesce(trim(trailing '.' from trim(trailing '0' from v::text)), '-') "
                       u"|| ':' || t from n order by id"),
                tc.rows);
    }
  }
  q_.SQLLock()->Clear();
}

// A refresh through the dataset's own statement names its key parameter
// apart from a parameter of the dataset's of the same name in any letter
// case: the row read again is the record's own.
TEST_F(EditTargetTest, RefreshKeyParameterApartFromTheDataSets) {
  c_.ExecSQL(u"create table w (id int primary key, v text)");
  c_.ExecSQL(u"insert into w values (1, 'a'), (2, 'b')");
  for (const char16_t* name : {u"old_id", u"OLD_ID", u"Old_id"}) {
    for (bool read_only : {false, true}) {
      SCOPED_TRACE(Utf8(name) + (read_only ? ", read-only" : ", full refresh"));
      q_.Close();
      q_.SetReadOnly(read_only);
      q_.Options()->full_refresh = !read_only;
      q_.SQL()->SetText(u"select id, v from w where id >= :" + String(name) + u" order by id");
      q_.ParamByName(name)->SetAsInteger(0);
      q_.Open();
      q_.ParamByName(name)->SetAsInteger(1);  // the other row's key
      q_.Locate(u"id", 2, {});
      other_.ExecSQL(u"update w set v = v || '!'");
      q_.RefreshRecord();
      EXPECT_EQ(q_.FieldByName(u"id")->AsInteger(), 2);
      EXPECT_EQ(Utf8(q_.FieldByName(u"v")->AsString()), "b!");
      other_.ExecSQL(u"update w set v = left(v, 1)");
    }
  }
}

// A schema whose name needs quotes still has its table's primary key found:
// the row condition is the key alone.
TEST_F(EditTargetTest, MixedCaseSchemaFindsTheKey) {
  c_.ExecSQL(u"drop schema if exists \"MixedCase\" cascade");
  c_.ExecSQL(u"create schema \"MixedCase\"");
  c_.ExecSQL(u"set search_path to \"MixedCase\"");
  c_.ExecSQL(u"create table w (id int primary key, v text)");
  c_.ExecSQL(u"insert into w values (1, 'a'), (2, 'b')");
  q_.SQL()->SetText(u"select id, v from w order by id");
  q_.Open();
  EXPECT_EQ(Utf8(q_.GetUpdateStatement(uni::stDelete)), "DELETE FROM w\r\nWHERE\r\n  id = :Old_id");
  q_.Edit();
  q_.FieldByName(u"v")->SetAsString(u"X");
  q_.Post();
  EXPECT_EQ(Server(u"select id || v from \"MixedCase\".w order by id"), "1X|2b");
  q_.Close();
  c_.ExecSQL(u"drop schema \"MixedCase\" cascade");
}

// A column after a cast to a type of several words (or a qualified one) is
// still the table's column: its edit and its re-read reach it, as do those
// of a qualified column cast so (one without its table is read-only, as
// after a one-word cast).
TEST_F(EditTargetTest, ColumnsAfterAMultiWordCast) {
  c_.ExecSQL(u"create table w (id int primary key, x int, name text)");
  const struct {
    const char* select;
    const char16_t* cast;  // the cast column, edited when given
  } cases[] = {
      {"select id, x::double precision as d, name from w order by id", nullptr},
      {"select id, w.x::double precision as d, name from w order by id", u"d"},
      {"select id, w.x::double precision, name from w order by id", u"x"},
      {"select w.id, w.x::pg_catalog.int4 AS y, w.name from w order by id", u"y"},
      {"select id, w.x::character varying(10) c, name from w order by id", u"c"},
      {"select id, array[x]::numeric(5, 1)[] a, name from w order by id", nullptr},
      {"select id, (x || ' s')::interval day to second as i, name from w order by id", nullptr},
      {"select id, to_timestamp(x)::timestamp(3) without time zone, name from w order by id", nullptr},
      {"select id, to_timestamp(x)::timestamp with time zone as t, array[x::bit(8)]::bit varying(8)[] b, name "
       "from w order by id",
       nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.select);
    q_.Close();
    c_.ExecSQL(u"truncate w");
    c_.ExecSQL(u"insert into w values (1, 10, 'a'), (2, 20, 'b')");
    q_.SQL()->SetText(U(k.select));
    q_.Open();
    platform::TField* name = q_.FieldByName(u"name");
    q_.Edit();
    name->SetAsString(u"X");
    if (k.cast != nullptr) q_.FieldByName(k.cast)->SetAsInteger(30);
    q_.Post();
    EXPECT_EQ(Server(u"select id || name || x from w order by id"), k.cast != nullptr ? "1X30|2b20" : "1X10|2b20");
    other_.ExecSQL(u"update w set name = name || '!', x = x + 1");
    q_.RefreshRecord();
    EXPECT_EQ(Utf8(name->AsString()), "X!");
    if (k.cast != nullptr) {
      EXPECT_EQ(q_.FieldByName(k.cast)->AsInteger(), 31);
    }
    EXPECT_EQ(q_.Fields()->Fields(0)->AsInteger(), 1);
  }
}

// A quoted schema or table name holding a dot is one name: the table's
// primary key is found and the row condition is the key alone.
TEST_F(EditTargetTest, QuotedNamesWithADotFindTheKey) {
  c_.ExecSQL(u"drop schema if exists \"s.x\" cascade");
  c_.ExecSQL(u"create schema \"s.x\"");
  for (const char* table : {"\"w.x\"", "\"s.x\".w", "\"s.x\".\"w.x\""}) {
    SCOPED_TRACE(table);
    q_.Close();
    c_.ExecSQL(U(std::string("create table ") + table + " (id int primary key, v varchar(10))"));
    c_.ExecSQL(U(std::string("insert into ") + table + " values (1, 'a'), (2, 'b')"));
    q_.SQL()->SetText(U(std::string("select id, v from ") + table + " order by id"));
    q_.Open();
    const std::string text = Utf8(q_.GetUpdateStatement(uni::stDelete));
    EXPECT_EQ(text.substr(text.find("WHERE")), "WHERE\r\n  id = :Old_id");
    q_.Delete();
    EXPECT_EQ(Server(U(std::string("select id || v from ") + table)), "2b");
  }
  q_.Close();
  c_.ExecSQL(u"drop schema \"s.x\" cascade");
}

// A cleared text, bytea, varchar or large object reaches the server as
// NULL, not as an empty value; also through a statement whose values are
// written into its text.
TEST_F(EditTargetTest, ClearedValuesReachTheServerAsNull) {
  c_.ExecSQL(u"create table n (id int primary key, t text, b bytea, v varchar(10), l oid)");
  c_.ExecSQL(u"insert into n values (1, 'text', '\\x01', 'var', null)");
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "direct");
    c_.ExecSQL(u"update n set t = 'text', b = '\\x01', v = 'var'");
    q_.Close();
    q_.SetCachedUpdates(cached);
    q_.SQL()->SetText(u"select id, t, b, v, l from n");
    q_.Open();
    q_.Edit();
    for (const char16_t* name : {u"t", u"b", u"v", u"l"}) q_.FieldByName(name)->Clear();
    q_.Post();
    if (cached) q_.ApplyUpdates();
    EXPECT_EQ(Server(u"select (t is null)::text || (b is null)::text || (v is null)::text || (l is null)::text "
                     u"from n"),
              "truetruetruetrue");
  }
  // Values written into the statement's text (a cursor kept over commits
  // reads through the simple protocol).
  ZOdeDidov s(nullptr);
  s.SetConnection(&c_);
  s.SpecificOptions()->Add(u"PostgreSQL.CursorWithHold=True");
  s.SetFetchAll(false);
  s.SQL()->SetText(u"select (:t::text is null)::text || (:b::bytea is null)::text");
  s.ParamByName(u"t")->SetAsMemo(u"");
  s.ParamByName(u"b")->SetAsBlob(platform::TBytes{});
  s.ParamByName(u"t")->Clear();
  s.ParamByName(u"b")->Clear();
  s.Open();
  EXPECT_EQ(Utf8(s.Fields()->Fields(0)->AsString()), "truetrue");
}

// An empty text, bytea or varchar value reaches the server as '' and a
// cleared one as NULL, inserted or edited, from every value before, through
// generated and user statements (prepared or not), in both protocols, with
// and without Unicode text.
TEST_F(EditTargetTest, EmptyAndNullValuesReachTheServerApart) {
  struct Change {
    const char* before;  // SQL literal; nullptr: the row is inserted
    const char* after;   // "" empty, nullptr NULL, else a value
  };
  const std::vector<Change> changes = {{nullptr, ""}, {nullptr, nullptr}, {nullptr, "x"}, {"'x'", ""},
                                       {"'x'", nullptr}, {"NULL", ""},      {"''", nullptr},  {"''", "x"},
                                       {"NULL", "x"}};
  auto literal = [](const char* v) { return v == nullptr ? std::string("NULL") : "'" + std::string(v) + "'"; };
  for (bool unicode : {false, true}) {
    TUniConnection c(nullptr);
    unitest::ConfigureUni(c, server_);
    if (unicode) c.SpecificOptions()->Add(u"PostgreSQL.UseUnicode=True");
    c.Connect();
    c.ExecSQL(u"set search_path to " + unitest::OwnSchemaName() + u", public");
    for (bool simple : {false, true}) {
      for (bool user_sql : {false, true}) {
        SCOPED_TRACE(std::string(unicode ? "unicode" : "8-bit") + (simple ? ", simple" : ", extended") +
                     (user_sql ? ", prepared user statements" : ", generated statements"));
        c.ExecSQL(u"drop table if exists e");
        c.ExecSQL(u"create table e (id int primary key, t text, b bytea, v varchar(10))");
        std::string expected;
        for (size_t i = 0; i < changes.size(); ++i) {
          const Change& ch = changes[i];
          const std::string id = std::to_string(i + 1);
          if (ch.before != nullptr)
            c.ExecSQL(U("insert into e values (" + id + ", " + ch.before + ", " + ch.before + "::bytea, " +
                        ch.before + ")"));
          const std::string after = literal(ch.after);
          const std::string bytes = ch.after == nullptr ? "NULL" : ch.after[0] == 0 ? "E'\\\\x'" : "E'\\\\x78'";
          expected += (expected.empty() ? "" : "|") + id + ":" + after + bytes + after;
        }
        ZOdeDidov q(nullptr);
        q.SetConnection(&c);
        if (simple) q.SpecificOptions()->Add(u"PostgreSQL.UnpreparedExecute=True");
        q.SQL()->SetText(u"select id, t, b, v from e order by id");
        if (user_sql) {
          q.Options()->prepare_update_sql = true;
          q.SQLInsert()->SetText(u"insert into e values (:id, :t, :b, :v)");
          q.SQLUpdate()->SetText(u"update e set t = :t, b = :b, v = :v where id = :old_id");
        }
        q.Open();
        for (size_t i = 0; i < changes.size(); ++i) {
          const Change& ch = changes[i];
          if (ch.before == nullptr) {
            q.Append();
            q.FieldByName(u"id")->SetAsInteger(static_cast<int>(i + 1));
          } else {
            ASSERT_TRUE(q.Locate(u"id", platform::Variant(static_cast<int>(i + 1)), {}));
            q.Edit();
          }
          for (const char16_t* name : {u"t", u"b", u"v"}) {
            platform::TField* f = q.FieldByName(name);
            if (ch.after == nullptr) {
              f->Clear();
            } else if (f->DataType() == platform::ftBlob || f->DataType() == platform::ftBytes ||
                       f->DataType() == platform::ftVarBytes) {
              f->SetAsBytes(platform::TBytes(ch.after, ch.after + std::char_traits<char>::length(ch.after)));
            } else {
              f->SetAsString(U(ch.after));
            }
          }
          q.Post();
        }
        EXPECT_EQ(Server(u"select id || ':' || quote_nullable(t) || quote_nullable(b) || quote_nullable(v) "
                         u"from e order by id"),
                  expected);
      }
    }
  }
}

// A large object set to an empty value is an object without content; a
// cleared one is NULL; inserted or edited.
TEST_F(EditTargetTest, EmptyLargeObjectIsAnObject) {
  struct Case {
    const char* before;  // SQL value; nullptr: the row is inserted
    const char* after;   // nullptr: cleared
    const char* stored;  // the object's length, or NULL
  };
  const std::vector<Case> cases = {{nullptr, "", "0"},           {nullptr, nullptr, "NULL"},
                                   {"'x'", "", "0"},             {"'x'", nullptr, "NULL"},
                                   {"NULL", "", "0"},            {"''", nullptr, "NULL"},
                                   {"''", "x", "1"},             {"NULL", "x", "1"}};
  c_.ExecSQL(u"create table lo_e (id int primary key, l oid)");
  c_.StartTransaction();  // large objects live in transactions
  std::string expected;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string id = std::to_string(i + 1);
    if (cases[i].before != nullptr) {
      const std::string before = cases[i].before;
      c_.ExecSQL(U("insert into lo_e values (" + id + ", " +
                   (before == "NULL" ? before : "lo_from_bytea(0, " + before + ")") + ")"));
    }
    expected += (expected.empty() ? "" : "|") + id + ":" + cases[i].stored;
  }
  q_.SQL()->SetText(u"select id, l from lo_e order by id");
  q_.Open();
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].before == nullptr) {
      q_.Append();
      q_.FieldByName(u"id")->SetAsInteger(static_cast<int>(i + 1));
    } else {
      ASSERT_TRUE(q_.Locate(u"id", platform::Variant(static_cast<int>(i + 1)), {}));
      q_.Edit();
    }
    if (cases[i].after == nullptr) {
      q_.FieldByName(u"l")->Clear();
    } else {
      q_.FieldByName(u"l")->SetAsString(U(cases[i].after));
    }
    q_.Post();
  }
  ZOdeDidov r(nullptr);
  r.SetConnection(&c_);
  r.SQL()->SetText(u"select string_agg(id || ':' || coalesce(length(lo_get(l))::text, 'NULL'), '|' order by id) "
                   u"from lo_e");
  r.Open();
  EXPECT_EQ(Utf8(r.Fields()->Fields(0)->AsString()), expected);
  c_.Commit();
}

// A pessimistic lock started the transaction; whatever ends the edit (or,
// with cached updates, the pending changes), the transaction ends too and a
// second dataset's post survives.
TEST_F(EditTargetTest, LockEndingsKeepAnotherDataSetsPost) {
  c_.ExecSQL(u"create table l (id int primary key, v text)");
  c_.ExecSQL(u"create table l_child (id int references l (id))");
  c_.ExecSQL(u"create function l_skip() returns trigger language plpgsql as $$ begin "
             u"if old.v = 'keep' then return null; end if; return old; end $$");
  c_.ExecSQL(u"create trigger l_skip before delete on l for each row execute function l_skip()");
  struct Case {
    const char* name;
    bool cached;
    std::function<void()> end_edit;
    std::string error;  // what ending the edit raises
    int row = 1;        // the row edited
  };
  const auto post_then = [&](const std::function<void()>& end) {
    return [&, end] {
      q_.FieldByName(u"v")->SetAsString(u"dropped");
      q_.Post();
      end();
    };
  };
  const std::vector<Case> cases = {
      {"cancel", false, [&] { q_.Cancel(); }, ""},
      {"close", false, [&] { q_.Close(); }, ""},
      {"delete a trigger skips", false, [&] { q_.Cancel(); q_.First(); q_.Delete(); },
       "Update failed. Found 0 records"},
      {"delete a foreign key refuses", false, [&] { q_.Cancel(); q_.Last(); q_.Delete(); }, "violates foreign key"},
      {"cached, cancel", true, [&] { q_.Cancel(); }, ""},
      {"cached, close", true, [&] { q_.Close(); }, ""},
      {"cached, an apply a foreign key refuses", true, post_then([&] { q_.Delete(); q_.ApplyUpdates(); }),
       "violates foreign key", 3},
      {"cached, cancel updates", true, post_then([&] { q_.CancelUpdates(); }), ""},
      {"cached, close with a pending change", true, post_then([&] { q_.Close(); }), ""},
      {"cached, cancel of an insert", true, [&] {
         q_.Cancel();
         q_.Append();
         q_.FieldByName(u"id")->SetAsInteger(9);
         q_.Cancel();
         q_.Edit();
         q_.Cancel();
       }, ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    q_.Close();
    q2_.Close();
    q_.SetCachedUpdates(tc.cached);
    c_.ExecSQL(u"delete from l_child");
    c_.ExecSQL(u"alter table l disable trigger l_skip");
    c_.ExecSQL(u"delete from l");
    c_.ExecSQL(u"alter table l enable trigger l_skip");
    c_.ExecSQL(u"insert into l values (1, 'keep'), (2, 'b'), (3, 'c')");
    c_.ExecSQL(u"insert into l_child values (3)");
    q_.SQL()->SetText(u"select id, v from l order by id");
    q_.SetLockMode(uni::lmPessimistic);
    q_.Open();
    q2_.SQL()->SetText(u"select id, v from l where id = 2");
    q2_.Open();
    q_.Locate(u"id", tc.row, {});
    q_.Edit();
    q2_.Edit();
    q2_.FieldByName(u"v")->SetAsString(u"posted");
    q2_.Post();
    const std::string error = ErrorOf(tc.end_edit);
    if (tc.error.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(tc.error), std::string::npos) << error;
    }
    if (q_.Active() && q_.UpdatesPending()) q_.CancelUpdates();
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Server(u"select v from l where id = 2"), "posted");
    // A later edit works and is not lost when the session ends.
    if (!q_.Active()) q_.Open();
    q_.Locate(u"id", 2, {});
    q_.RefreshRecord();  // q2 changed the row since q read it
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"later");
    q_.Post();
    if (tc.cached) q_.ApplyUpdates();
    Reconnect(c_);
    EXPECT_EQ(Server(u"select id || v from l order by id"), "1keep|2later|3c");
  }
}

// A cached edit's row lock that also reads the row ends, however the edit
// ends, without taking another dataset's post with it.
TEST_F(EditTargetTest, CachedLockAndReadKeepAnotherDataSetsPost) {
  c_.ExecSQL(u"create table l (id int primary key, v text)");
  struct Case {
    const char* name;
    std::function<void()> end;
    std::string rows;
  };
  const std::vector<Case> cases = {
      {"cancel", [&] { q_.Cancel(); }, "1a!|2posted|3c"},
      {"close", [&] { q_.Close(); }, "1a!|2posted|3c"},
      {"post and apply",
       [&] {
         q_.Post();
         q_.ApplyUpdates();
       },
       "1x|2posted|3c"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    q_.Close();
    q2_.Close();
    c_.ExecSQL(u"delete from l");
    c_.ExecSQL(u"insert into l values (1, 'a'), (2, 'b'), (3, 'c')");
    q_.SQL()->SetText(u"select id, v from l order by id");
    q_.SetLockMode(uni::lmPessimistic);
    q_.SetCachedUpdates(true);
    q_.SetRefreshOptions(uni::TRefreshOptions{uni::roBeforeEdit});
    q_.Open();
    q2_.SQL()->SetText(u"select id, v from l where id = 2");
    q2_.Open();
    other_.ExecSQL(u"update l set v = 'a!' where id = 1");
    q_.Edit();
    EXPECT_EQ(Utf8(q_.FieldByName(u"v")->AsString()), "a!");
    q_.FieldByName(u"v")->SetAsString(u"x");
    q2_.Edit();
    q2_.FieldByName(u"v")->SetAsString(u"posted");
    q2_.Post();
    EXPECT_EQ(ErrorOf(tc.end), "");
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Server(u"select id || v from l order by id"), tc.rows);
    q_.Close();
    Reconnect(c_);
    EXPECT_EQ(Server(u"select id || v from l order by id"), tc.rows);
  }
  q_.SetCachedUpdates(false);
  q_.SetRefreshOptions(uni::TRefreshOptions{});
}

// Another component's lock ended the transaction that cached changes were
// locked in; the row lock of a later cached edit starts one of its own,
// which ends with the pending changes however they end.
TEST_F(EditTargetTest, CachedLockAfterAnotherLockCommitted) {
  c_.ExecSQL(u"create table l (id int primary key, v text)");
  struct Case {
    const char* name;
    std::function<void()> end;
    std::string rows;
  };
  const std::vector<Case> cases = {
      {"apply", [&] { q_.ApplyUpdates(); }, "1a|2x|3x"},
      {"cancel updates", [&] { q_.CancelUpdates(); }, "1a|2b|3c"},
      {"close", [&] { q_.Close(); }, "1a|2b|3c"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    q_.Close();
    q2_.Close();
    c_.ExecSQL(u"delete from l");
    c_.ExecSQL(u"insert into l values (1, 'a'), (2, 'b'), (3, 'c')");
    q2_.SQL()->SetText(u"select id, v from l where id = 1");
    q2_.SetLockMode(uni::lmPessimistic);
    q2_.Open();
    q_.SQL()->SetText(u"select id, v from l order by id");
    q_.SetLockMode(uni::lmPessimistic);
    q_.SetCachedUpdates(true);
    q_.Open();
    q2_.Edit();
    for (int id : {2, 3}) {
      q_.Locate(u"id", id, {});
      q_.Edit();
      q_.FieldByName(u"v")->SetAsString(u"x");
      q_.Post();
      if (id == 2) q2_.Cancel();
    }
    tc.end();
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Server(u"select id || v from l order by id"), tc.rows);
  }
}

// Lock on a dataset whose Eof flag is set sends nothing; a post there
// still takes its optimistic lock of the current row.
TEST_F(EditTargetTest, LockAtEofSendsNothing) {
  c_.ExecSQL(u"create table k (id int primary key, v text)");
  c_.ExecSQL(u"insert into k values (1, 'a'), (2, 'b')");
  q_.SQL()->SetText(u"select id, v from k order by id");
  q_.SetLockMode(uni::lmOptimistic);
  q_.Open();
  other_.StartTransaction();
  other_.ExecSQL(u"select 1 from k where id = 2 for update");
  q_.Last();
  q_.Next();
  ASSERT_TRUE(q_.Eof());
  c_.StartTransaction();
  EXPECT_EQ(ErrorOf([&] { q_.Lock(); }), "");
  c_.Rollback();
  q_.Edit();
  q_.FieldByName(u"v")->SetAsString(u"x");
  EXPECT_NE(ErrorOf([&] { q_.Post(); }), "");
  q_.Cancel();
  other_.Rollback();
}

// With cached updates a quick refresh brings the server's changes of other
// rows and keeps the pending insert and update, which are then applied.
TEST_F(EditTargetTest, QuickRefreshKeepsPendingCachedChanges) {
  c_.ExecSQL(u"create table r (id int primary key, v text)");
  c_.ExecSQL(u"insert into r values (1, 'a'), (2, 'b')");
  q_.SQL()->SetText(u"select id, v from r order by id");
  q_.SetCachedUpdates(true);
  q_.Open();
  q_.Edit();
  q_.FieldByName(u"v")->SetAsString(u"mine");
  q_.Post();
  q_.Append();
  q_.FieldByName(u"id")->SetAsInteger(5);
  q_.FieldByName(u"v")->SetAsString(u"new");
  q_.Post();
  other_.ExecSQL(u"update r set v = upper(v)");
  q_.RefreshQuick(true);
  EXPECT_EQ(q_.RecordCount(), 3);
  q_.ApplyUpdates();
  EXPECT_EQ(Server(u"select id || v from r order by id"), "1mine|2B|5new");
}

// With cached updates a second edit of a record whose change is pending
// keeps that change: the refresh before an edit leaves a pending record
// alone, under every lock mode.
TEST_F(EditTargetTest, RefreshBeforeEditKeepsPendingChanges) {
  for (uni::TLockMode mode : {uni::lmNone, uni::lmPessimistic, uni::lmOptimistic}) {
    for (bool full : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + (full ? ", full refresh" : ""));
      q_.Close();
      c_.ExecSQL(u"drop table if exists pe");
      c_.ExecSQL(u"create table pe (id int primary key, a text, b text)");
      c_.ExecSQL(u"insert into pe values (1, 'a', 'b')");
      q_.SQL()->SetText(u"select id, a, b from pe");
      q_.SetCachedUpdates(true);
      q_.SetLockMode(mode);
      q_.SetRefreshOptions({uni::roBeforeEdit});
      q_.Options()->full_refresh = full;
      q_.Open();
      q_.Edit();
      q_.FieldByName(u"a")->SetAsString(u"A");
      q_.Post();
      q_.Edit();
      q_.FieldByName(u"b")->SetAsString(u"B");
      q_.Post();
      EXPECT_EQ(Utf8(q_.FieldByName(u"a")->AsString()), "A");
      q_.ApplyUpdates();
      q_.CommitUpdates();
      EXPECT_EQ(Server(u"select a || b from pe"), "AB");
    }
  }
  q_.Close();
  q_.SetCachedUpdates(false);
}

// A quick refresh stores each server row into the record of its own key,
// also for keys whose display text is the same for two values, and a
// pending key change is found by the key its row has on the server.
TEST_F(EditTargetTest, QuickRefreshStoresEachRowInItsOwnRecord) {
  struct Case {
    const char* type;
    const char* k1;
    const char* k2;
    const char* records;  // o and v of each record afterwards
  };
  // Keys that differ below what a field shows (microseconds) are told apart
  // by the values the store holds.
  const Case cases[] = {
      {"int", "1", "2", "1a?;2b?;"},
      {"timestamptz", "'2020-01-01 10:00:00.5+03'", "'2020-01-01 10:00:00.6+03'", "1a?;2b?;"},
      {"timestamp", "'2020-01-01 10:00:00.123'", "'2020-01-01 10:00:00.124'", "1a?;2b?;"},
      {"timestamp", "'2020-01-01 10:00:00.123456'", "'2020-01-01 10:00:00.123457'", "1a?;2b?;"},
      {"numeric", "123456789012345678901234567890.123", "123456789012345678901234567890.124", "1a?;2b?;"},
      {"time", "'10:00:00.000001'", "'10:00:00'", "1a?;2b?;"},
      {"bytea", "'\\x00'", "'\\x0000'", "1a?;2b?;"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string(tc.type) + " " + tc.k1);
    q_.Close();
    c_.ExecSQL(u"drop table if exists k");
    c_.ExecSQL(U(std::string("create table k (id ") + tc.type + " primary key, o int, v text)"));
    c_.ExecSQL(U(std::string("insert into k values (") + tc.k1 + ", 1, 'a'), (" + tc.k2 + ", 2, 'b')"));
    q_.SQL()->SetText(u"select id, o, v from k order by o");
    // A double cannot tell these numerics apart; a BCD value can.
    q_.Options()->SetEnableFMTBCD(std::string(tc.type) == "numeric");
    q_.Open();
    other_.ExecSQL(u"update k set v = v || '?'");
    EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(true); }), "");
    std::string values;
    for (q_.First(); !q_.Eof(); q_.Next()) values += Utf8(q_.FieldByName(u"o")->AsString() + q_.FieldByName(u"v")->AsString()) + ";";
    EXPECT_EQ(values, tc.records);
  }
  q_.Close();
  q_.Options()->SetEnableFMTBCD(false);
  // Pending changes, with and without the check for deleted rows: the
  // server's row is found by the key it has there, not added again.
  struct Pending {
    const char* name;
    std::function<void()> change;
    const char* rows;     // the server after applying
    const char* records;  // the dataset after applying, in its order
  };
  const std::vector<Pending> pending = {
      {"key change",
       [&] {
         q_.Edit();
         q_.FieldByName(u"id")->SetAsInteger(5);
         q_.Post();
       },
       "2b|5a", "5a|2b"},
      {"delete", [&] { q_.Delete(); }, "2b", "2b"},
  };
  for (const Pending& tc : pending) {
    for (bool check_deleted : {false, true}) {
      SCOPED_TRACE(std::string(tc.name) + (check_deleted ? ", check deleted" : ""));
      q_.Close();
      c_.ExecSQL(u"drop table if exists k");
      c_.ExecSQL(u"create table k (id int primary key, v text)");
      c_.ExecSQL(u"insert into k values (1, 'a'), (2, 'b')");
      q_.SQL()->SetText(u"select id, v from k order by id");
      q_.SetCachedUpdates(true);
      q_.Open();
      tc.change();
      const int before = q_.RecordCount();
      EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(check_deleted); }), "");
      EXPECT_EQ(q_.RecordCount(), before);
      EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "");
      EXPECT_EQ(Server(u"select id || v from k order by id"), tc.rows);
      std::string mine;
      for (q_.First(); !q_.Eof(); q_.Next())
        mine += (mine.empty() ? "" : "|") + Utf8(q_.FieldByName(u"id")->AsString() + q_.FieldByName(u"v")->AsString());
      EXPECT_EQ(mine, tc.records);
      q_.Close();
      q_.SetCachedUpdates(false);
    }
  }
}

// A table's own columns named like the aliases of a generated re-read
// ("_0", "_1") keep their values in their own fields however the row is
// read back, and the next edit reaches the record's own row.
TEST_F(EditTargetTest, ColumnsNamedLikeReReadAliases) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::function<void()> read_back;  // leaves v of row 1 as "a!"
    bool changed_by_other;            // another session appends "!" first
  };
  auto edit = [&] {
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"a!");
    q_.Post();
  };
  const std::vector<Case> cases = {
      {"refresh record", [] {}, [&] { q_.RefreshRecord(); }, true},
      {"full refresh", [&] { q_.Options()->full_refresh = true; }, [&] { q_.RefreshRecord(); }, true},
      {"read-only dataset", [&] { q_.SetReadOnly(true); }, [&] { q_.RefreshRecord(); }, true},
      {"quick refresh", [] {}, [&] { q_.RefreshQuick(true); }, true},
      {"refresh before edit",
       [&] { q_.SetRefreshOptions(uni::TRefreshOptions{uni::roBeforeEdit}); },
       [&] {
         q_.Edit();
         q_.Cancel();
       },
       true},
      {"DMLRefresh post", [&] { q_.SetDMLRefresh(true); }, edit, false},
      {"pessimistic edit", [&] { q_.SetLockMode(uni::lmPessimistic); }, edit, false},
      {"optimistic post", [&] { q_.SetLockMode(uni::lmOptimistic); }, edit, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    q_.Close();
    c_.ExecSQL(u"drop table if exists u");
    c_.ExecSQL(u"create table u (id int primary key, \"_0\" int, \"_1\" text, v text)");
    c_.ExecSQL(u"insert into u values (1, 2, 'x', 'a'), (2, 1, 'y', 'b')");
    q_.SQL()->SetText(u"select id, \"_0\", \"_1\", v from u order by id");
    tc.setup();
    q_.Open();
    if (tc.changed_by_other) other_.ExecSQL(u"update u set v = v || '!' where id = 1");
    EXPECT_EQ(ErrorOf(tc.read_back), "");
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    q_.First();
    EXPECT_EQ(Utf8(q_.FieldByName(u"id")->AsString() + u":" + q_.FieldByName(u"_0")->AsString() +
                   q_.FieldByName(u"_1")->AsString() + q_.FieldByName(u"v")->AsString()),
              "1:2xa!");
    q_.SetReadOnly(false);
    EXPECT_EQ(ErrorOf([&] {
                q_.Edit();
                q_.FieldByName(u"v")->SetAsString(u"Z");
                q_.Post();
              }),
              "");
    EXPECT_EQ(Server(u"select id || ':' || \"_0\" || \"_1\" || v from u order by id"), "1:2xZ|2:1yb");
    q_.Close();
    q_.Options()->full_refresh = false;
    q_.SetDMLRefresh(false);
    q_.SetLockMode(uni::lmNone);
    q_.SetRefreshOptions(uni::TRefreshOptions{});
  }
}

// Rows a quick refresh brings, new or changed, take their places in the
// order of the dataset's index fields.
TEST_F(EditTargetTest, QuickRefreshKeepsTheIndexOrder) {
  c_.ExecSQL(u"create table o (id int primary key, v text)");
  c_.ExecSQL(u"insert into o values (1, 'b'), (2, 'd'), (4, 'c')");
  q_.SQL()->SetText(u"select id, v from o");
  q_.SetIndexFieldNames(u"v");
  q_.Open();
  other_.ExecSQL(u"update o set v = 'z' where id = 1");
  other_.ExecSQL(u"update o set v = 'e' where id = 4");
  other_.ExecSQL(u"insert into o values (3, 'a')");
  q_.RefreshQuick(false);
  std::string order;
  for (q_.First(); !q_.Eof(); q_.Next()) order += Utf8(q_.FieldByName(u"v")->AsString());
  EXPECT_EQ(order, "adez");
}

// Re-reading rows is no edit of the user's: no edit, insert, post, cancel
// or scroll events, no field validation or change handlers, no new-record
// handler for rows the server adds, and a read-only dataset takes them.
TEST_F(EditTargetTest, RowsReadAgainAreNoUserEdits) {
  c_.ExecSQL(u"create table e (id int primary key, v text default 'dflt')");
  c_.ExecSQL(u"insert into e values (1, 'a'), (2, 'b')");
  std::string events;
  auto refuse = [&events](platform::TDataSet*) {
    events += "edit ";
    throw platform::EDatabaseError(u"refused");
  };
  auto post = [&events](platform::TDataSet*) { events += "post "; };
  auto fresh = [&events](platform::TDataSet*) { events += "new "; };
  auto cancel = [&events](platform::TDataSet*) { events += "cancel "; };
  auto scroll = [&events](platform::TDataSet*) { events += "scroll "; };
  auto validate = [&events](platform::TField*) {
    events += "validate ";
    throw platform::EDatabaseError(u"refused");
  };
  auto change = [&events](platform::TField*) { events += "change "; };
  q_.SetBeforeEdit(platform::TDataSetNotifyEvent::Of(&refuse));
  q_.SetBeforePost(platform::TDataSetNotifyEvent::Of(&post));
  q_.SetOnNewRecord(platform::TDataSetNotifyEvent::Of(&fresh));
  q_.SetBeforeCancel(platform::TDataSetNotifyEvent::Of(&cancel));
  q_.SetBeforeScroll(platform::TDataSetNotifyEvent::Of(&scroll));
  q_.SetAfterScroll(platform::TDataSetNotifyEvent::Of(&scroll));
  q_.Options()->SetDefaultValues(true);
  q_.SQL()->SetText(u"select id, v from e order by id");
  for (bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "editable");
    q_.Close();
    q_.SetReadOnly(read_only);
    c_.ExecSQL(u"delete from e where id > 2");
    q_.Open();
    for (const char16_t* name : {u"id", u"v"}) {
      q_.FieldByName(name)->SetOnValidate(platform::TFieldNotifyEvent::Of(&validate));
      q_.FieldByName(name)->SetOnChange(platform::TFieldNotifyEvent::Of(&change));
    }
    events.clear();
    other_.ExecSQL(u"update e set v = v || '!'");
    other_.ExecSQL(u"insert into e values (3, 'c')");
    EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "");
    EXPECT_EQ(Utf8(q_.FieldByName(u"v")->AsString()).back(), '!');
    EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(false); }), "");
    EXPECT_EQ(q_.RecordCount(), 3);
    EXPECT_EQ(events, "");
    q_.Last();
    EXPECT_EQ(q_.FieldByName(u"v")->AsString(), u"c");
    // The handlers are back for the user's own edits.
    events.clear();
    if (!read_only) {
      q_.SetBeforeEdit({});
      q_.Edit();
      EXPECT_EQ(ErrorOf([&] { q_.FieldByName(u"id")->SetAsInteger(7); }), "refused");
      q_.FieldByName(u"v")->SetAsString(u"x");
      q_.Cancel();
      q_.SetBeforeEdit(platform::TDataSetNotifyEvent::Of(&refuse));
      EXPECT_EQ(events, "validate change cancel ");
    }
  }
}

// With DefaultValues a new record takes its table's column defaults; a
// joined read-only column's default is not its to take.
TEST_F(EditTargetTest, DefaultValuesSkipAJoinedReadOnlyColumn) {
  c_.ExecSQL(u"create table dm (id int primary key, v text default 'master')");
  c_.ExecSQL(u"create table dd (id int primary key, m int, w text default 'detail')");
  c_.ExecSQL(u"insert into dm values (1, 'a')");
  q_.SQL()->SetText(u"select d.id, d.m, d.w, m.v from dd d left join dm m on m.id = d.m");
  q_.Options()->SetDefaultValues(true);
  q_.Open();
  EXPECT_EQ(ErrorOf([&] { q_.Append(); }), "");
  EXPECT_EQ(q_.FieldByName(u"w")->AsString(), u"detail");
  EXPECT_TRUE(q_.FieldByName(u"v")->IsNull());
  q_.FieldByName(u"id")->SetAsInteger(1);
  q_.FieldByName(u"m")->SetAsInteger(1);
  q_.Post();
  EXPECT_EQ(Server(u"select id || ':' || m || ':' || w from dd"), "1:1:detail");
}

// A master/detail link by mixed-case names reaches the server quoted.
TEST_F(EditTargetTest, MixedCaseMasterDetailNames) {
  c_.ExecSQL(u"create table mm (\"Id\" int primary key)");
  c_.ExecSQL(u"create table md (id int primary key, \"MasterId\" int)");
  c_.ExecSQL(u"insert into mm values (1), (2)");
  c_.ExecSQL(u"insert into md values (1, 1), (2, 2), (3, 2)");
  ZOdeDidov master(nullptr);
  master.SetConnection(&c_);
  master.SQL()->SetText(u"select \"Id\" from mm order by 1");
  master.Open();
  platform::TDataSource source(nullptr);
  source.SetDataSet(&master);
  q_.SQL()->SetText(u"select id, \"MasterId\" from md order by id");
  q_.SetMasterSource(&source);
  q_.SetMasterFields(u"Id");
  q_.SetDetailFields(u"MasterId");
  EXPECT_EQ(ErrorOf([&] { q_.Open(); }), "");
  EXPECT_EQ(q_.RecordCount(), 1);
  master.Next();
  EXPECT_EQ(q_.RecordCount(), 2);
  q_.Close();
  q_.SetMasterSource(nullptr);
}

}  // namespace

namespace {

// Exact numerics read as such stay exact through every re-read of a row:
// the values read again are the values opened, and a row without key is
// still found by them.
TEST_F(EditTargetTest, RowsReadAgainKeepExactNumerics) {
  struct Case {
    const char* name;
    std::function<void(ZOdeDidov&)> reread;
  };
  const std::vector<Case> cases = {
      {"refresh record", [](ZOdeDidov& q) { q.RefreshRecord(); }},
      {"before an edit",
       [](ZOdeDidov& q) {
         q.SetRefreshOptions({uni::roBeforeEdit});
         q.Edit();
         q.Cancel();
       }},
      {"after an update",
       [](ZOdeDidov& q) {
         q.SetRefreshOptions({uni::roAfterUpdate});
         q.Edit();
         q.FieldByName(u"m")->SetAsInteger(q.FieldByName(u"m")->AsInteger() + 1);
         q.Post();
       }},
      {"quick refresh", [this](ZOdeDidov& q) {
         other_.ExecSQL(u"update bn set m = m + 1");
         q.RefreshQuick(false);
       }}};
  for (bool keyed : {true, false}) {
    c_.ExecSQL(u"drop table if exists bn");
    c_.ExecSQL(keyed ? u"create table bn (k int primary key, n numeric(38,12), m int)"
                     : u"create table bn (k int, n numeric(38,12), m int)");
    c_.ExecSQL(u"insert into bn values (1, 87924001165445827044206.209450641763, 1), "
               u"(2, -2458538984083771692.537235123304, 2), (3, 1.000000000001, 3)");
    for (const Case& tc : cases) {
      if (!keyed && std::string(tc.name) == "quick refresh") continue;  // it needs a key
      SCOPED_TRACE(std::string(tc.name) + (keyed ? ", primary key" : ", no key"));
      ZOdeDidov q(nullptr);
      q.SetConnection(&c_);
      q.SQL()->SetText(u"select k, n, m from bn order by k");
      q.Options()->SetEnableFMTBCD(true);
      q.Open();
      std::vector<String> opened;
      for (q.First(); !q.Eof(); q.Next()) opened.push_back(q.FieldByName(u"n")->AsString());
      size_t row = 0;
      for (q.First(); !q.Eof(); q.Next(), ++row) {
        EXPECT_EQ(ErrorOf([&] { tc.reread(q); }), "") << row;
        EXPECT_EQ(Utf8(q.FieldByName(u"n")->AsString()), Utf8(opened[row]));
        // A second read finds the row by the values the first one left.
        EXPECT_EQ(ErrorOf([&] { q.RefreshRecord(); }), "") << row;
      }
    }
  }
}

}  // namespace

namespace {

// Time stamps of whole milliseconds centuries away from today find their
// row without key: the values read are the values compared.
TEST_F(EditTargetTest, FarTimeStampsFindTheirRow) {
  c_.ExecSQL(u"create table tp (k int, t timestamp(3), z timestamptz(3))");
  const char* const values[] = {"1066-02-14 05:08:23.001", "1500-07-01 23:59:59.999", "1850-08-26 05:11:04.123",
                                "1899-12-29 12:00:00.5",   "2100-10-26 18:31:38.999", "2150-01-01 00:00:00.001", "2100-04-06 23:17:16.123"};
  int k = 0;
  for (const char* v : values) {
    ++k;
    c_.ExecSQL(U("insert into tp values (" + std::to_string(k) + ", '" + v + "', '" + v + "')"));
  }
  for (bool simple : {false, true}) {
    ZOdeDidov q(nullptr);
    q.SetConnection(&c_);
    if (simple) q.SpecificOptions()->Add(u"PostgreSQL.UnpreparedExecute=True");
    q.SQL()->SetText(u"select k, t, z from tp order by k");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      SCOPED_TRACE(std::string(values[q.RecNo() - 1]) + (simple ? ", simple" : ", extended"));
      EXPECT_EQ(ErrorOf([&] { q.RefreshRecord(); }), "");
      q.Edit();
      q.FieldByName(u"t")->SetAsDateTime(q.FieldByName(u"z")->AsDateTime());
      EXPECT_EQ(ErrorOf([&] { q.Post(); }), "");
    }
  }
  EXPECT_EQ(Server(u"select count(*) from tp where t = z::timestamp"), "7");
}

}  // namespace
