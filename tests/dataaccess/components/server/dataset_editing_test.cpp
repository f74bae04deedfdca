// Editing through a universal query against the test cluster, as a program
// changing data meets it: row locks seen from a second session, column
// names of aliased, computed and joined columns, keys from the catalog,
// statement errors, refresh of all rows and of one row, and local
// master/detail.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataaccess/components/da_dataset_service.h"
#include "dataaccess/components/da_sql_monitor.h"
#include "dataaccess/components/da_update_sql.h"
#include "dataaccess/components/uni.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

using platform::String;
using platform::Variant;
using uni::TUniConnection;
using uni::ZOdeDidov;

std::string Utf8(const String& s) { return platform::StringToUtf8(s); }

// The message of what `f` raises, empty when it raises nothing.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::Exception& e) {
    return Utf8(e.Message());
  }
  return {};
}

class DataSetEditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = kvdtest::FindPgServer();
    if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
    unitest::ConnectWithOwnSchema(c_, *server);
    schema_ = unitest::OwnSchemaName();
    c_.ExecSQL(u"create table ed_t (id int primary key, name varchar(20), ts timestamp(6))");
    c_.ExecSQL(u"insert into ed_t values (1, 'a', '2024-01-02 03:04:05.123456'), "
               u"(2, 'b', '2024-01-02 03:04:05.654321'), (3, 'c', null)");
    c_.ExecSQL(u"create table ed_d (id int primary key, v varchar(20))");
    c_.ExecSQL(u"insert into ed_d values (1, 'x'), (2, 'y'), (3, 'z')");
    unitest::ConnectToOwnSchema(other_, *server);
    q_.SetName(u"q1");
    q_.SetConnection(&c_);
  }

  // A value of the table as the second session reads it.
  String ServerValue(const String& sql) {
    ZOdeDidov r(nullptr);
    r.SetConnection(&other_);
    r.SQL()->SetText(sql);
    r.Open();
    return r.Fields()->Fields(0)->AsString();
  }

  // Whether the second session can lock row `id` of ed_t at once.
  bool RowFree(int id) {
    return ErrorOf([&] {
             other_.ExecSQL(u"select 1 from ed_t where id = " + platform::Utf8ToString(std::to_string(id)) +
                            u" for update nowait");
           }).empty();
  }

  String schema_;
  TUniConnection c_{nullptr};
  TUniConnection other_{nullptr};
  ZOdeDidov q_{nullptr};
};

TEST_F(DataSetEditingTest, PessimisticLockHoldsTheRowAndPostReachesTheServer) {
  q_.SQL()->SetText(u"select id, name from ed_t order by id");
  q_.SetLockMode(uni::lmPessimistic);
  q_.Open();
  q_.Edit();
  EXPECT_FALSE(RowFree(1));  // locked while editing
  q_.FieldByName(u"name")->SetAsString(u"A");
  q_.Post();
  EXPECT_TRUE(RowFree(1));
  EXPECT_FALSE(c_.InTransaction());
  c_.Disconnect();
  EXPECT_EQ(ServerValue(u"select name from ed_t where id = 1"), u"A");  // committed, not lost

  c_.Connect();
  c_.ExecSQL(u"set search_path to " + schema_ + u", public");
  q_.Open();
  q_.Next();
  q_.Edit();
  EXPECT_FALSE(RowFree(2));
  q_.Cancel();  // unlocks
  EXPECT_TRUE(RowFree(2));
  q_.Delete();
  EXPECT_EQ(ServerValue(u"select count(*) from ed_t where id = 2"), u"0");

  // Inside the program's own transaction the lock is a savepoint: Cancel
  // returns to it and the transaction goes on.
  c_.StartTransaction();
  q_.First();
  q_.Edit();
  EXPECT_FALSE(RowFree(1));
  q_.Cancel();
  EXPECT_TRUE(c_.InTransaction());
  c_.Rollback();
  EXPECT_TRUE(RowFree(1));

  // A lock statement of the short form "FOR ..." follows the refresh text.
  q_.SQLLock()->SetText(u"FOR UPDATE NOWAIT");
  q_.Edit();
  EXPECT_FALSE(RowFree(1));
  q_.Cancel();
  EXPECT_TRUE(RowFree(1));
}

TEST_F(DataSetEditingTest, OptimisticLockRefusesARowChangedByAnotherUser) {
  q_.SQL()->SetText(u"select id, name, ts from ed_t order by id");
  q_.SetLockMode(uni::lmOptimistic);
  q_.Open();
  other_.ExecSQL(u"update ed_t set name = 'other' where id = 1");
  q_.Edit();
  q_.FieldByName(u"name")->SetAsString(u"mine");
  EXPECT_EQ(ErrorOf([&] { q_.Post(); }), "Record was changed by another user");
  EXPECT_EQ(ServerValue(u"select name from ed_t where id = 1"), u"other");
  EXPECT_TRUE(RowFree(1));
  q_.Cancel();

  // An unchanged row (its time stamp with microseconds included) posts.
  q_.Next();
  q_.Edit();
  q_.FieldByName(u"name")->SetAsString(u"B");
  q_.Post();
  EXPECT_EQ(ServerValue(u"select name from ed_t where id = 2"), u"B");
  EXPECT_FALSE(c_.InTransaction());
}

// Text and bytea columns count in the lock's comparison: another user's
// change in one refuses the edit or delete; an unchanged row (nulls too)
// is no change.
TEST_F(DataSetEditingTest, LockComparesTextAndByteaColumns) {
  struct Case {
    const char* name;
    uni::TLockMode mode;
    const char16_t* other;  // what the other session does to row 1
    bool delete_it;
    const char* error;  // expected error, empty: the change goes through
    const char* rows;   // the server afterwards
  };
  const Case cases[] = {
      {"optimistic edit, text", uni::lmOptimistic, u"update lk set t = 'o' where id = 1", false,
       "Record was changed by another user", "1o01|2b"},
      {"optimistic delete, text", uni::lmOptimistic, u"update lk set t = 'o' where id = 1", true,
       "Record was changed by another user", "1o01|2b"},
      {"pessimistic edit, text", uni::lmPessimistic, u"update lk set t = 'o' where id = 1", false,
       "Record was changed by another user", "1o01|2b"},
      {"pessimistic delete, text", uni::lmPessimistic, u"update lk set t = 'o' where id = 1", true,
       "Record was changed by another user", "1o01|2b"},
      {"optimistic edit, bytea", uni::lmOptimistic, u"update lk set b = '\\x02' where id = 1", false,
       "Record was changed by another user", "1a02|2b"},
      {"pessimistic delete, bytea", uni::lmPessimistic, u"update lk set b = '\\x02' where id = 1", true,
       "Record was changed by another user", "1a02|2b"},
      {"optimistic edit, unchanged", uni::lmOptimistic, u"select 1", false, "", "1X01|2b"},
      {"pessimistic edit, unchanged", uni::lmPessimistic, u"select 1", false, "", "1X01|2b"},
      {"optimistic delete of nulls, unchanged", uni::lmOptimistic, u"update lk set t = null, b = null where id = 1",
       true, "", "2b"},
      {"optimistic edit of nulls, unchanged", uni::lmOptimistic, u"update lk set t = null, b = null where id = 1",
       false, "", "1X|2b"},
      {"pessimistic edit of nulls, unchanged", uni::lmPessimistic, u"update lk set t = null, b = null where id = 1",
       false, "", "1X|2b"},
  };
  c_.ExecSQL(u"create table lk (id int primary key, t text, b bytea)");
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    q_.Close();
    c_.ExecSQL(u"delete from lk");
    c_.ExecSQL(u"insert into lk values (1, 'a', '\\x01'), (2, 'b', null)");
    q_.SQL()->SetText(u"select id, t, b from lk order by id");
    q_.SetLockMode(tc.mode);
    const bool nulls = std::string(tc.name).find("nulls") != std::string::npos;
    if (nulls) other_.ExecSQL(tc.other);
    q_.Open();
    if (!nulls) other_.ExecSQL(tc.other);
    EXPECT_EQ(ErrorOf([&] {
                if (tc.delete_it) {
                  q_.Delete();
                } else {
                  q_.Edit();
                  q_.FieldByName(u"t")->SetAsString(u"X");
                  q_.Post();
                }
              }),
              tc.error);
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    EXPECT_EQ(Utf8(ServerValue(u"select string_agg(id || coalesce(t, '') || coalesce(encode(b, 'hex'), ''), '|' "
                               u"order by id) from lk")),
              tc.rows);
    EXPECT_FALSE(c_.InTransaction());
  }
  q_.Close();
  q_.SetLockMode(uni::lmNone);
}

TEST_F(DataSetEditingTest, AliasedComputedAndJoinedColumns) {
  struct Case {
    const char16_t* sql;
    const char16_t* field;
    std::string error;          // of the edit or the post
    const char16_t* on_server;  // name of row 1 afterwards
  };
  const Case cases[] = {
      // The UPDATE names the column, not its alias.
      {u"select id, name as nm from ed_t order by id", u"nm", "", u"new"},
      {u"select \"id\", \"name\" as \"Nm\" from \"ed_t\" order by 1", u"Nm", "", u"new"},
      {u"select x.id, x.name from ed_t x order by 1", u"name", "", u"new"},
      // A computed or joined column is no column of ed_t: editing it fails
      // at once instead of being dropped at Post.
      {u"select id, name, upper(name) as u from ed_t order by id", u"u", "Field 'u' cannot be modified", u"a"},
      {u"select ed_t.id, ed_t.name, ed_d.v from ed_t join ed_d on ed_d.id = ed_t.id order by ed_t.id", u"v",
       "Field 'v' cannot be modified", u"a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.sql));
    c_.ExecSQL(u"update ed_t set name = 'a' where id = 1");
    q_.Close();
    q_.SQL()->SetText(c.sql);
    q_.Open();
    EXPECT_EQ(ErrorOf([&] {
                q_.Edit();
                q_.FieldByName(c.field)->SetAsString(u"new");
                q_.Post();
              }),
              c.error);
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    EXPECT_EQ(ServerValue(u"select name from ed_t where id = 1"), c.on_server);
  }

  // The row refresh of a query with a computed column reads the row again.
  q_.Close();
  q_.SQL()->SetText(u"select id, name as nm, upper(name) as u from ed_t order by id");
  q_.Open();
  other_.ExecSQL(u"update ed_t set name = 'fresh' where id = 1");
  q_.RefreshRecord();
  EXPECT_EQ(q_.FieldByName(u"nm")->AsString(), u"fresh");
}

TEST_F(DataSetEditingTest, StatementErrorsAreRaisedAndNothingIsWritten) {
  struct Case {
    const char16_t* update_sql;
    const char16_t* updating_table;
    std::string error;
  };
  const Case cases[] = {
      {u"update ed_t set name = :nosuch where id = :Old_id", u"", "Not found field corresponding parameter nosuch"},
      {u"", u"nosuch", "Wrong UpdatingTable value - table nosuch is unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    q_.Close();
    q_.SQL()->SetText(u"select id, name from ed_t order by id");
    q_.SQLUpdate()->SetText(c.update_sql);
    q_.SetUpdatingTable(c.updating_table);
    q_.Open();
    q_.Edit();
    q_.FieldByName(u"name")->SetAsString(u"new");
    EXPECT_EQ(ErrorOf([&] { q_.Post(); }), c.error);
    q_.Cancel();
    EXPECT_EQ(ServerValue(u"select name from ed_t where id = 1"), u"a");
  }
}

TEST_F(DataSetEditingTest, KeyFromTheCatalogWithoutKeyFields) {
  // Without KeyFields the primary key identifies the row; comparing every
  // column would miss the row by its timestamp(6) value.
  q_.SQL()->SetText(u"select id, name, ts from ed_t order by id");
  q_.Open();
  q_.Edit();
  q_.FieldByName(u"name")->SetAsString(u"A");
  q_.Post();
  EXPECT_EQ(q_.RowsAffected(), 1);
  EXPECT_EQ(ServerValue(u"select name from ed_t where id = 1"), u"A");
  EXPECT_TRUE(q_.FindKey({3}));
  EXPECT_EQ(q_.FieldByName(u"name")->AsString(), u"c");
  EXPECT_NE(q_.GetUpdateStatement(uni::stDelete).find(u"id = :Old_id"), String::npos);
  other_.ExecSQL(u"update ed_t set name = 'C' where id = 3");
  q_.RefreshQuick(false);
  EXPECT_EQ(q_.FieldByName(u"name")->AsString(), u"C");

  // A query that lacks a column of the unique index has no key: part of it
  // would match other rows, so every column identifies the row.
  c_.ExecSQL(u"create table ed_pk2 (a int, b int, v varchar(10), primary key (a, b))");
  c_.ExecSQL(u"insert into ed_pk2 values (1, 1, 'x'), (2, 1, 'y')");
  q_.Close();
  q_.SQL()->SetText(u"select b, v from ed_pk2 order by a");
  q_.Open();
  EXPECT_NE(q_.GetUpdateStatement(uni::stDelete).find(u"b = :Old_b AND v = :Old_v"), String::npos)
      << Utf8(q_.GetUpdateStatement(uni::stDelete));
  q_.Delete();
  EXPECT_EQ(ServerValue(u"select string_agg(v, ',') from ed_pk2"), u"y");
}

TEST_F(DataSetEditingTest, FilterSQLThatFailsKeepsThePreviousCondition) {
  q_.SQL()->SetText(u"select id, name from ed_t order by id");
  q_.SetFilterSQL(u"id > 1");
  q_.Open();
  EXPECT_EQ(q_.RecordCount(), 2);
  EXPECT_NE(ErrorOf([&] { q_.SetFilterSQL(u"no_such_column = 1"); }), "");
  EXPECT_EQ(q_.FilterSQL(), u"id > 1");
  q_.Open();
  EXPECT_EQ(q_.RecordCount(), 2);
}

TEST_F(DataSetEditingTest, RefreshAndRowRefresh) {
  q_.SQL()->SetText(u"select id, name from ed_t order by id");
  q_.Open();

  // Refresh comes back to the row of the same key.
  q_.Last();
  other_.ExecSQL(u"insert into ed_t (id, name) values (0, 'first')");
  q_.Refresh();
  EXPECT_EQ(q_.FieldByName(u"id")->AsInteger(), 3);

  // RefreshRecord while inserting only cancels the insert.
  q_.Append();
  EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "");
  EXPECT_EQ(q_.State(), platform::dsBrowse);

  // A row gone on the server: an error under StrictUpdate; without it the
  // row leaves the dataset (RemoveOnRefresh) or stays.
  other_.ExecSQL(u"delete from ed_t where id = 2");
  ASSERT_TRUE(q_.Locate(u"id", 2, {}));
  EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "Refresh failed. Found 0 records");
  q_.Options()->strict_update = false;
  q_.Options()->remove_on_refresh = false;
  q_.RefreshRecord();
  EXPECT_EQ(q_.RowsAffected(), 0);
  EXPECT_EQ(q_.RecordCount(), 4);
  q_.Options()->remove_on_refresh = true;
  q_.RefreshRecord();
  EXPECT_EQ(q_.RecordCount(), 3);
  EXPECT_FALSE(q_.Locate(u"id", 2, {}));

  // RowsAffected of an update that touches two rows (StrictUpdate off).
  q_.SQLUpdate()->SetText(u"update ed_t set name = :name where id in (1, 3)");
  ASSERT_TRUE(q_.Locate(u"id", 1, {}));
  q_.Edit();
  q_.FieldByName(u"name")->SetAsString(u"both");
  q_.Post();
  EXPECT_EQ(q_.RowsAffected(), 2);

  // A refresh statement of the short form "WHERE ...".
  q_.SQLRefresh()->SetText(u"WHERE id = :id");
  ASSERT_TRUE(q_.Locate(u"id", 3, {}));
  q_.RefreshRecord();
  EXPECT_EQ(q_.FieldByName(u"name")->AsString(), u"both");
  EXPECT_EQ(q_.RowsAffected(), 1);
}

// The refresh statements made from the dataset's own SQL read it with the
// server's clause order, so dollar quotes and a final LIMIT stay intact.
TEST_F(DataSetEditingTest, RefreshOfAStatementWithLimit) {
  struct Case {
    const char* what;
    std::function<void()> refresh;
  } cases[] = {
      {"full refresh", [&] { q_.Options()->full_refresh = true; q_.RefreshRecord(); }},
      {"short form", [&] { q_.SQLRefresh()->SetText(u"WHERE id = :id"); q_.RefreshRecord(); }},
      {"quick refresh", [&] { q_.RefreshQuick(true); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    q_.Close();
    q_.Options()->full_refresh = false;
    q_.SQLRefresh()->Clear();
    q_.SQL()->SetText(u"select id, name from ed_t where name <> $q$ where $q$ order by id limit 5");
    q_.Open();
    ASSERT_TRUE(q_.Locate(u"id", 2, {}));
    const String name = u"v" + platform::IntToStr(++n);
    other_.ExecSQL(u"update ed_t set name = '" + name + u"' where id = 2");
    EXPECT_EQ(ErrorOf(c.refresh), "");
    ASSERT_TRUE(q_.Locate(u"id", 2, {}));
    EXPECT_EQ(q_.FieldByName(u"name")->AsString(), name);
  }
}

TEST_F(DataSetEditingTest, LocalMasterDetailFiltersTheDetail) {
  c_.ExecSQL(u"create table ed_line (id int primary key, head int, v varchar(10))");
  c_.ExecSQL(u"insert into ed_line values (1, 1, 'a'), (2, 1, 'b'), (3, 2, 'c'), (4, 3, 'd')");
  ZOdeDidov master(nullptr);
  master.SetConnection(&c_);
  master.SQL()->SetText(u"select id from ed_t order by id");
  master.Open();
  platform::TDataSource source(nullptr);
  source.SetDataSet(&master);
  q_.SQL()->SetText(u"select id, head, v from ed_line order by id");
  q_.Options()->SetLocalMasterDetail(true);
  q_.SetMasterSource(&source);
  q_.SetMasterFields(u"id");
  q_.SetDetailFields(u"head");
  q_.Open();
  EXPECT_EQ(q_.RecordCount(), 2);
  master.Next();
  EXPECT_EQ(q_.RecordCount(), 1);
  EXPECT_EQ(q_.FieldByName(u"v")->AsString(), u"c");
  q_.Close();
  q_.SetMasterSource(nullptr);
}

// With ConvertEOL a memo reads with CR LF line ends; the conversion is no
// change of the record.
TEST_F(DataSetEditingTest, MemoReadWithConvertEOL) {
  c_.ExecSQL(u"create table ed_m (id int primary key, m text)");
  c_.ExecSQL(u"insert into ed_m values (1, E'a\\nb\\nc')");
  c_.SetConvertEOL(true);
  q_.SQL()->SetText(u"select id, m from ed_m");
  q_.SetCachedUpdates(true);
  q_.Open();
  platform::TField* m = q_.FieldByName(u"m");
  EXPECT_EQ(m->DataType(), platform::ftMemo);
  EXPECT_EQ(Utf8(m->AsString()), "a\r\nb\r\nc");
  EXPECT_EQ(Utf8(m->AsString()), "a\r\nb\r\nc");  // converted once
  EXPECT_FALSE(q_.Modified());
  EXPECT_FALSE(q_.UpdatesPending());
  EXPECT_EQ(q_.State(), platform::dsBrowse);
}

// RequiredFields reaches the field definitions of an open dataset at once.
TEST_F(DataSetEditingTest, RequiredFieldsOfAnOpenDataSet) {
  q_.SQL()->SetText(u"select id, name from ed_t");
  q_.Open();
  EXPECT_TRUE(q_.FieldDefs()->Find(u"id")->Required());  // the primary key is not null
  q_.Options()->SetRequiredFields(false);
  EXPECT_FALSE(q_.FieldDefs()->Find(u"id")->Required());
  q_.Options()->SetRequiredFields(true);
  EXPECT_TRUE(q_.FieldDefs()->Find(u"id")->Required());
  EXPECT_EQ(q_.RecordCount(), 3);
}

// Output parameters of an update object's command keep their direction and,
// under ReturnParams, their values go into the record.
TEST_F(DataSetEditingTest, OutputParametersOfAnUpdateCommandAreStoredBack) {
  c_.ExecSQL(u"create table ed_o (id serial primary key, name varchar(20), up varchar(20))");
  c_.ExecSQL(u"select setval('ed_o_id_seq', 40)");
  uni::TUniSQL insert(nullptr);
  insert.SetConnection(&c_);
  insert.SQL()->SetText(u"insert into ed_o (name, up) select n, upper(n) from (select cast(:name as varchar(20)) as n) s "
                        u"returning id, up");
  insert.Params()->CreateParam(platform::ftInteger, u"id", platform::ptOutput);
  insert.Params()->CreateParam(platform::ftString, u"up", platform::ptOutput);
  uni::TCustomDAUpdateSQL update(nullptr);
  update.SetUpdateObject(uni::stInsert, &insert);
  q_.SQL()->SetText(u"select id, name, up from ed_o");
  q_.SetUpdateObject(&update);
  q_.Options()->return_params = true;
  q_.Open();
  q_.Append();
  q_.FieldByName(u"name")->SetAsString(u"abc");
  q_.Post();
  EXPECT_EQ(q_.FieldByName(u"id")->AsInteger(), 41);
  EXPECT_EQ(q_.FieldByName(u"up")->AsString(), u"ABC");
  EXPECT_EQ(insert.ParamByName(u"id")->ParamType(), platform::ptOutput);
  EXPECT_EQ(ServerValue(u"select up from ed_o where id = 41"), u"ABC");
  q_.Close();
  q_.SetUpdateObject(nullptr);
}

// A column named oid that the table declares is an ordinary column, not the
// row's identity: it is written and the key comes from the catalog. The
// field a key sequence fills is not required once the dataset is open.
TEST_F(DataSetEditingTest, IdentityAndKeyGeneratorFields) {
  c_.ExecSQL(u"create table ed_oid (oid int primary key, name varchar(10))");
  c_.ExecSQL(u"insert into ed_oid values (5, 'a')");
  q_.SQL()->SetText(u"select oid, name from ed_oid");
  q_.Open();
  EXPECT_EQ(q_.Service()->IdentityField(), nullptr);
  q_.Edit();
  q_.FieldByName(u"oid")->SetAsInteger(6);
  q_.FieldByName(u"name")->SetAsString(u"b");
  q_.Post();
  EXPECT_EQ(ServerValue(u"select oid || name from ed_oid"), u"6b");
  q_.Close();

  c_.ExecSQL(u"create sequence ed_key_seq start 50");
  ZOdeDidov q(nullptr);
  q.SetConnection(&c_);
  q.SQL()->SetText(u"select id, name from ed_t");
  q.SetKeyFields(u"id");
  q.SpecificOptions()->Add(u"PostgreSQL.KeySequence=ed_key_seq");
  q.SpecificOptions()->Add(u"PostgreSQL.SequenceMode=smInsert");
  q.Open();
  EXPECT_FALSE(q.FieldByName(u"id")->Required());
  q.Append();
  EXPECT_EQ(q.FieldByName(u"id")->AsInteger(), 50);
  q.Post();
  EXPECT_EQ(ServerValue(u"select count(*) from ed_t where id = 50"), u"1");
}

// A serial column is marked as a value the server makes; other columns are not.
TEST_F(DataSetEditingTest, AutoIncrementColumnsAreMarkedAfterOpen) {
  c_.ExecSQL(u"create table ed_serial (id serial primary key, n int default 7, name varchar(10))");
  q_.SQL()->SetText(u"select id, n, name from ed_serial");
  q_.Open();
  EXPECT_EQ(q_.FieldByName(u"id")->AutoGenerateValue(), platform::arAutoInc);
  EXPECT_EQ(q_.FieldByName(u"n")->AutoGenerateValue(), platform::arNone);
  EXPECT_EQ(q_.FieldByName(u"name")->AutoGenerateValue(), platform::arNone);
}

// An update object's dataset component runs its own statement; a component
// without statement text is refused before anything is sent.
TEST_F(DataSetEditingTest, UpdateObjectComponentsRunTheirStatements) {
  ZOdeDidov modify(nullptr);
  modify.SetConnection(&c_);
  modify.SQL()->SetText(u"update ed_t set name = upper(:name) where id = :Old_id");
  uni::TUniSQL insert(nullptr);
  insert.SetConnection(&c_);
  uni::TCustomDAUpdateSQL update(nullptr);
  update.SetUpdateObject(uni::stUpdate, &modify);
  update.SetUpdateObject(uni::stInsert, &insert);
  q_.SQL()->SetText(u"select id, name from ed_t order by id");
  q_.SetUpdateObject(&update);
  q_.Open();
  q_.Edit();
  q_.FieldByName(u"name")->SetAsString(u"q");
  q_.Post();
  EXPECT_EQ(ServerValue(u"select name from ed_t where id = 1"), u"Q");
  EXPECT_EQ(q_.RowsAffected(), 1);
  q_.Append();
  q_.FieldByName(u"id")->SetAsInteger(7);
  EXPECT_EQ(ErrorOf([&] { q_.Post(); }),
            "SQL property of InsertObject, ModifyObject, DeleteObject or RefreshObject cannot be empty");
  q_.Cancel();
  EXPECT_EQ(ServerValue(u"select count(*) from ed_t"), u"3");
  q_.Close();
  q_.SetUpdateObject(nullptr);
}

// A dataset of computed columns alone has nothing to write: it cannot be
// edited, while one with a column of its table can.
TEST_F(DataSetEditingTest, DataSetOfComputedColumnsCannotBeModified) {
  q_.SQL()->SetText(u"select upper(name) as u from ed_t");
  q_.Open();
  EXPECT_FALSE(q_.CanModify());
  EXPECT_NE(ErrorOf([&] { q_.Edit(); }), "");
  q_.Close();
  q_.SQL()->SetText(u"select id, upper(name) as u from ed_t");
  q_.Open();
  EXPECT_TRUE(q_.CanModify());
  q_.Close();
  q_.SetReadOnly(true);
  q_.Open();
  EXPECT_FALSE(q_.CanModify());
}

// With FullRefresh a row is read again through the dataset's own statement,
// so a joined column follows the server too.
TEST_F(DataSetEditingTest, FullRefreshReadsJoinedColumnsAgain) {
  q_.SQL()->SetText(u"select t.id, t.name, d.v from ed_t t join ed_d d on d.id = t.id order by t.id");
  q_.Options()->full_refresh = true;
  q_.Open();
  q_.Next();
  other_.ExecSQL(u"update ed_d set v = 'Y' where id = 2");
  other_.ExecSQL(u"update ed_t set name = 'B' where id = 2");
  q_.RefreshRecord();
  EXPECT_EQ(q_.FieldByName(u"v")->AsString(), u"Y");
  EXPECT_EQ(q_.FieldByName(u"name")->AsString(), u"B");
  EXPECT_EQ(q_.FieldByName(u"id")->AsInteger(), 2);
  EXPECT_EQ(q_.RecordCount(), 3);
  EXPECT_EQ(q_.RowsAffected(), 1);
}

// A memo edited in place reaches the server, and an edit of another column
// of a table with a bytea column posts (the bytea compares by its bytes)
// and leaves the unchanged memo out of the UPDATE.
TEST_F(DataSetEditingTest, BlobChangesReachTheServer) {
  c_.ExecSQL(u"create table ed_b (id int primary key, m text, b bytea, n int)");
  c_.ExecSQL(u"insert into ed_b values (1, 'old', '\\x0102', 1)");
  q_.SQL()->SetText(u"select id, m, b, n from ed_b");
  for (bool cached : {false, true}) {
    q_.Close();
    q_.SetCachedUpdates(cached);
    q_.Open();
    q_.Edit();
    q_.FieldByName(u"m")->SetAsString(cached ? u"cached" : u"new");
    q_.Post();
    if (cached) q_.ApplyUpdates();
    EXPECT_EQ(ServerValue(u"select m from ed_b"), cached ? u"cached" : u"new");
    q_.Edit();
    q_.FieldByName(u"n")->SetAsInteger(cached ? 3 : 2);
    if (!cached) {
      EXPECT_EQ(Utf8(q_.GetUpdateStatement(uni::stUpdate)).find("m ="), std::string::npos);
    }
    q_.Post();
    if (cached) q_.ApplyUpdates();
    EXPECT_EQ(ServerValue(u"select n || m from ed_b"), cached ? u"3cached" : u"2new");
  }
  // The quick refresh compares byte arrays too.
  other_.ExecSQL(u"update ed_b set b = '\\x0103', n = 4");
  q_.RefreshQuick(true);
  EXPECT_EQ(q_.FieldByName(u"n")->AsInteger(), 4);
  EXPECT_EQ(q_.FieldByName(u"b")->AsString().size(), 2u);
}

// A master move re-reads the detail between its refresh and scroll events.
TEST_F(DataSetEditingTest, DetailRequeryFiresRefreshAndScrollEvents) {
  struct Recorder {
    std::string* seen;
    const char* name;
    void operator()(platform::TDataSet*) const { *seen += std::string(name) + " "; }
  };
  std::string seen;
  Recorder before_refresh{&seen, "BeforeRefresh"}, after_refresh{&seen, "AfterRefresh"};
  Recorder before_scroll{&seen, "BeforeScroll"}, after_scroll{&seen, "AfterScroll"};
  ZOdeDidov master(nullptr);
  master.SetConnection(&c_);
  master.SQL()->SetText(u"select id from ed_t order by id");
  master.Open();
  platform::TDataSource source(nullptr);
  source.SetDataSet(&master);
  q_.SQL()->SetText(u"select id, v from ed_d where id = :id");
  q_.SetMasterSource(&source);
  q_.Open();
  q_.SetBeforeRefresh(platform::TDataSetNotifyEvent::Of(&before_refresh));
  q_.SetAfterRefresh(platform::TDataSetNotifyEvent::Of(&after_refresh));
  q_.SetBeforeScroll(platform::TDataSetNotifyEvent::Of(&before_scroll));
  q_.SetAfterScroll(platform::TDataSetNotifyEvent::Of(&after_scroll));
  master.Next();
  EXPECT_EQ(seen, "BeforeRefresh BeforeScroll AfterRefresh AfterScroll ");
  EXPECT_EQ(q_.FieldByName(u"v")->AsString(), u"y");
  EXPECT_EQ(q_.RecordCount(), 1);
  q_.Close();
  q_.SetMasterSource(nullptr);
}

// A detail parameter named after a master column: a large value is the
// master's own value object (null stays null), and an unassigned parameter stands for a null master value, so a
// master opening on a null value does not read the detail again.
TEST_F(DataSetEditingTest, DetailParametersTakeTheMastersObjectsAndNulls) {
  c_.ExecSQL(u"create table md_m (id int primary key, code bytea, v int)");
  c_.ExecSQL(u"insert into md_m values (1, '\\x01', null), (2, null, null), (3, '\\x02', 5), (4, null, null)");
  c_.ExecSQL(u"create table md_d (id int primary key, code bytea, v int)");
  c_.ExecSQL(u"insert into md_d values (10, '\\x01', 5), (20, '\\x02', null), (30, null, null)");
  ZOdeDidov master(nullptr);
  master.SetConnection(&c_);
  master.SQL()->SetText(u"select id, code, v from md_m order by id");
  platform::TDataSource source(nullptr);
  source.SetDataSet(&master);
  auto ids = [](ZOdeDidov& q) {
    std::string out;
    for (q.First(); !q.Eof(); q.Next()) out += std::to_string(q.FieldByName(u"id")->AsInteger()) + " ";
    return out;
  };

  master.Open();
  q_.SQL()->SetText(u"select id from md_d where code is not distinct from :code order by id");
  q_.SetMasterSource(&source);
  q_.Open();
  struct Case {
    int master_id;
    const char* ids;
  };
  for (const Case& c : {Case{2, "30 "}, Case{3, "20 "}, Case{4, "30 "}, Case{1, "10 "}}) {
    master.Locate(u"id", c.master_id, {});
    EXPECT_EQ(ids(q_), c.ids) << c.master_id;
    if (!master.FieldByName(u"code")->IsNull()) {
      EXPECT_EQ(q_.Params()->Items(0)->ParamObject(), master.GetFieldObject(u"code")) << c.master_id;
    }
  }
  q_.Close();
  q_.SetMasterSource(nullptr);
  master.Close();

  int rereads = 0;
  std::function<void(platform::TDataSet*)> count = [&rereads](platform::TDataSet*) { ++rereads; };
  ZOdeDidov detail(nullptr);
  detail.SetConnection(&c_);
  detail.SQL()->SetText(u"select id from md_d where v is not distinct from :v order by id");
  detail.SetMasterSource(&source);
  detail.Open();  // the master is closed: the parameter stays unassigned
  detail.SetBeforeRefresh(platform::TDataSetNotifyEvent::Of(&count));
  EXPECT_EQ(ids(detail), "20 30 ");
  master.Open();  // on a null value
  EXPECT_EQ(rereads, 0);
  master.Next();
  EXPECT_EQ(rereads, 0);
  master.Next();  // 5
  EXPECT_EQ(rereads, 1);
  EXPECT_EQ(ids(detail), "10 ");
  detail.Close();
  detail.SetMasterSource(nullptr);
}

}  // namespace

namespace {

TEST_F(DataSetEditingTest, DefaultValuesOfNewRecords) {
  c_.ExecSQL(u"create sequence ed_seq start 41");
  c_.ExecSQL(u"create table ed_def (id int primary key default nextval('ed_seq'), n int default (0), "
             u"s varchar(10) default 'it''s', b boolean default true, k int)");
  q_.SQL()->SetText(u"select id, n, s, b, k from ed_def");
  q_.Options()->SetDefaultValues(true);
  q_.Open();
  q_.Append();
  struct Case {
    const char16_t* field;
    const char16_t* value;
  };
  const Case cases[] = {
      {u"id", u"41"},    // a function call is read from the server
      {u"n", u"0"},      // a number in parentheses
      {u"s", u"it's"},   // a string, cast to its column type by the server
      {u"b", u"True"},   // an identifier true
  };
  for (const Case& c : cases) EXPECT_EQ(q_.FieldByName(c.field)->AsString(), c.value) << Utf8(c.field);
  EXPECT_TRUE(q_.FieldByName(u"k")->IsNull());
  q_.Post();
  EXPECT_EQ(ServerValue(u"select id || '/' || n || '/' || s || '/' || b from ed_def"), u"41/0/it's/true");

  // The literal forms without a server.
  struct Literal {
    const char16_t* expression;
    bool recognised;
    const char16_t* value;
  };
  const Literal literals[] = {
      {u"(0)", true, u"0"},           {u"((7))", true, u"7"},          {u"'a''b'", true, u"a'b"},
      {u"FALSE", true, u"FALSE"},     {u"", true, u""},                {u"nextval('s')", false, u""},
      {u"(0", false, u""},            {u"'x'::text", false, u""},      {u"now()", false, u""},
  };
  for (const Literal& l : literals) {
    String value;
    EXPECT_EQ(uni::TCustomDADataSet::ParseDefaultExpression(q_.FieldByName(u"n"), l.expression, value), l.recognised)
        << Utf8(l.expression);
    if (l.recognised) {
      EXPECT_EQ(value, l.value) << Utf8(l.expression);
    }
  }
}

}  // namespace

namespace {

// With PrepareUpdateSQL a statement of the user's is prepared once and kept
// by its update command between records; closing the dataset unprepares it.
TEST_F(DataSetEditingTest, UserUpdateStatementStaysPreparedBetweenRecords) {
  auto prepared = [&] {
    ZOdeDidov r(nullptr);
    r.SetConnection(&c_);
    r.SQL()->SetText(u"select count(*) from pg_prepared_statements where statement like 'update ed_t set name%'");
    r.Open();
    return r.Fields()->Fields(0)->AsInteger();
  };
  q_.SQL()->SetText(u"select id, name from ed_t order by id");
  q_.SQLUpdate()->SetText(u"update ed_t set name = :name where id = :Old_id");
  q_.Options()->prepare_update_sql = true;
  q_.Open();
  for (const char16_t* name : {u"p1", u"p2"}) {
    q_.Edit();
    q_.FieldByName(u"name")->SetAsString(name);
    q_.Post();
    q_.Next();
  }
  EXPECT_EQ(prepared(), 1);
  EXPECT_EQ(ServerValue(u"select string_agg(name, ',' order by id) from ed_t"), u"p1,p2,c");
  q_.Close();
  EXPECT_EQ(prepared(), 0);
}

TEST_F(DataSetEditingTest, ReturnedValuesUpdateObjectsMacrosAndFilterSwitch) {
  // Values an INSERT returns go into the record under ReturnParams.
  q_.SQL()->SetText(u"select id, name from ed_t order by id");
  q_.SQLInsert()->SetText(u"insert into ed_t (id, name) values (:id, :name) returning id, upper(name) as name");
  q_.Options()->return_params = true;
  q_.Open();
  q_.Append();
  q_.FieldByName(u"id")->SetAsInteger(9);
  q_.FieldByName(u"name")->SetAsString(u"new");
  q_.Post();
  EXPECT_EQ(q_.FieldByName(u"name")->AsString(), u"NEW");
  EXPECT_EQ(ServerValue(u"select name from ed_t where id = 9"), u"new");

  // A macro written only in an update statement is a macro of the dataset.
  q_.SQLDelete()->SetText(u"delete from &tab where id = :Old_id");
  EXPECT_NE(q_.FindMacro(u"tab"), nullptr);

  // An update object whose statement component is this dataset is refused.
  uni::TCustomDAUpdateSQL update(nullptr);
  update.SetUpdateObject(uni::stUpdate, &q_);
  EXPECT_EQ(ErrorOf([&] { q_.SetUpdateObject(&update); }),
            "Circular references are not allowed between TCustomDADataset and TCustomDAUpdateSQL objects");
  EXPECT_EQ(q_.UpdateObject(), nullptr);
  update.SetUpdateObject(uni::stUpdate, nullptr);

  // Switching the filter on keeps the current row when it passes.
  ASSERT_TRUE(q_.Locate(u"id", 3, {}));
  q_.SetFilterText(u"id > 1");
  q_.SetFiltered(true);
  EXPECT_EQ(q_.FieldByName(u"id")->AsInteger(), 3);
  q_.SetFiltered(false);
  EXPECT_EQ(q_.FieldByName(u"id")->AsInteger(), 3);

  // Assign copies the statements, options and keys to another dataset.
  q_.SetKeyFields(u"id");
  q_.SetLockMode(uni::lmOptimistic);
  ZOdeDidov copy(nullptr);
  copy.Assign(&q_);
  EXPECT_EQ(copy.Connection(), &c_);
  EXPECT_EQ(copy.SQL()->Text(), q_.SQL()->Text());
  EXPECT_EQ(copy.SQLInsert()->Text(), q_.SQLInsert()->Text());
  EXPECT_EQ(copy.KeyFields(), u"id");
  EXPECT_EQ(copy.LockMode(), uni::lmOptimistic);
  EXPECT_TRUE(copy.Options()->return_params);
  EXPECT_NE(copy.FindMacro(u"tab"), nullptr);

  // SaveSQL keeps the text that RestoreSQL brings back.
  const String text = q_.SQL()->Text();
  q_.SaveSQL();
  EXPECT_TRUE(q_.SQLSaved());
  q_.AddWhere(u"id = 1");
  q_.RestoreSQL();
  EXPECT_EQ(q_.SQL()->Text(), text);
}

}  // namespace

namespace {

TEST_F(DataSetEditingTest, FieldAccessByDescriptorAndQueriesWithoutTable) {
  q_.SQL()->SetText(u"select id, name from ed_t order by id");
  q_.Open();
  ASSERT_NE(q_.GetFieldDesc(2), nullptr);
  EXPECT_EQ(q_.GetFieldDesc(2)->Name(), u"name");
  EXPECT_EQ(q_.GetFieldDesc(0), nullptr);
  EXPECT_EQ(q_.GetFieldDesc(3), nullptr);
  EXPECT_EQ(q_.GetField(q_.GetFieldDesc(2)), q_.FieldByName(u"name"));
  EXPECT_EQ(q_.GetDataType(u"id"), q_.GetFieldDesc(1)->DataType());
  EXPECT_EQ(q_.GetFieldPrecision(u"name"), 0);
  EXPECT_EQ(ErrorOf([&] { (void)q_.GetFieldObject(u"name"); }), "Field is not BLOB");
  EXPECT_EQ(ErrorOf([&] { (void)q_.GetDataType(u"nosuch"); }), "Field nosuch not found");

  // A SELECT of no table: a row refresh reads nothing and raises nothing,
  // and a quick refresh has no rows of a table to merge.
  q_.Close();
  q_.SQL()->SetText(u"select 1 as id, 'a' as name");
  q_.SetKeyFields(u"id");
  q_.Open();
  EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "");
  EXPECT_EQ(q_.RowsAffected(), -1);
  EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(true); }), "");
  EXPECT_EQ(q_.RecordCount(), 1);
}

}  // namespace

namespace {

// The catalog key is read while rows are still pending on the connection.
TEST_F(DataSetEditingTest, CatalogKeyWhileRowsArePending) {
  c_.ExecSQL(u"insert into ed_t (id, name) select g, 'n' || g from generate_series(10, 200) g");
  q_.SetFetchAll(false);
  q_.SetFetchRows(5);
  q_.SQL()->SetText(u"select id, name from ed_t order by id");
  q_.Open();
  q_.Next();
  q_.Edit();
  q_.FieldByName(u"name")->SetAsString(u"B");
  q_.Post();
  EXPECT_EQ(ServerValue(u"select name from ed_t where id = 2"), u"B");
  int rows = 0;
  for (q_.First(); !q_.Eof(); q_.Next()) ++rows;
  EXPECT_EQ(rows, 194);
}

}  // namespace

namespace {

// Under cached updates a pessimistic lock holds the row until the cache is
// applied (the change is committed) or cancelled (the lock is released).
TEST_F(DataSetEditingTest, PessimisticLockUnderCachedUpdates) {
  q_.SQL()->SetText(u"select id, name from ed_t order by id");
  q_.SetLockMode(uni::lmPessimistic);
  q_.SetCachedUpdates(true);
  q_.Open();
  q_.Edit();
  q_.FieldByName(u"name")->SetAsString(u"A");
  q_.Post();
  EXPECT_FALSE(RowFree(1));
  q_.ApplyUpdates();
  q_.CommitUpdates();
  EXPECT_TRUE(RowFree(1));
  EXPECT_FALSE(c_.InTransaction());
  EXPECT_EQ(ServerValue(u"select name from ed_t where id = 1"), u"A");

  q_.Next();
  q_.Edit();
  q_.FieldByName(u"name")->SetAsString(u"B");
  q_.Post();
  EXPECT_FALSE(RowFree(2));
  q_.CancelUpdates();
  EXPECT_TRUE(RowFree(2));
  EXPECT_FALSE(c_.InTransaction());
  EXPECT_EQ(ServerValue(u"select name from ed_t where id = 2"), u"b");
}

}  // namespace

namespace {

TEST_F(DataSetEditingTest, ParametersOfUserStatementsAndFieldOrigins) {
  struct Case {
    const char16_t* update_sql;
    bool with_handler;  // BeforeUpdateExecute assigned
    std::string error;
    const char16_t* on_server;
  };
  const Case cases[] = {
      // OLD_ in any letter case is the old value; a number names a field.
      {u"update ed_t set name = :NAME where id = :OLD_ID", false, "", u"p1"},
      {u"update ed_t set name = :2 where id = :old_id", false, "", u"p2"},
      // A handler is trusted to fill what no field fills, but not untyped.
      {u"update ed_t set name = :nosuch where id = :Old_id", true, "Unknown data type of parameter nosuch", u"p2"},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.update_sql));
    q_.Close();
    q_.SQL()->SetText(u"select id, name from ed_t order by id");
    q_.SQLUpdate()->SetText(c.update_sql);
    if (c.with_handler) {
      q_.BeforeUpdateExecute = [](platform::TDataSet*, uni::TStatementTypes, uni::TDAParams*) {};
    } else {
      q_.BeforeUpdateExecute = nullptr;
    }
    q_.Open();
    q_.Edit();
    q_.FieldByName(u"name")->SetAsString(u"p" + platform::Utf8ToString(std::to_string(++round)));
    EXPECT_EQ(ErrorOf([&] { q_.Post(); }), c.error);
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    EXPECT_EQ(ServerValue(u"select name from ed_t where id = 1"), c.on_server);
  }

  // FieldsOrigin: the table and the column behind an alias.
  q_.Close();
  q_.SQLUpdate()->Clear();
  q_.BeforeUpdateExecute = nullptr;
  q_.SQL()->SetText(u"select id, name as nm from ed_t");
  q_.Options()->SetFieldsOrigin(true);
  q_.Open();
  EXPECT_EQ(q_.FieldByName(u"nm")->Origin(), u"ed_t.name");
}

// A posted detail record whose link value no longer matches the master's
// leaves the detail set.
TEST_F(DataSetEditingTest, DetailRecordLeavingItsMaster) {
  c_.ExecSQL(u"create table ed_line (id int primary key, head int, v varchar(10))");
  c_.ExecSQL(u"insert into ed_line values (1, 1, 'a'), (2, 1, 'b'), (3, 2, 'c')");
  ZOdeDidov master(nullptr);
  master.SetConnection(&c_);
  master.SQL()->SetText(u"select id from ed_t order by id");
  master.Open();
  platform::TDataSource source(nullptr);
  source.SetDataSet(&master);
  q_.SQL()->SetText(u"select id, head, v from ed_line order by id");
  q_.SetMasterSource(&source);
  q_.SetMasterFields(u"id");
  q_.SetDetailFields(u"head");
  q_.Open();
  EXPECT_EQ(q_.RecordCount(), 2);
  q_.Edit();
  q_.FieldByName(u"head")->SetAsInteger(2);
  q_.Post();
  EXPECT_EQ(q_.RecordCount(), 1);
  EXPECT_EQ(ServerValue(u"select head from ed_line where id = 1"), u"2");

  // Under cached updates the record cannot leave: the change would stay
  // unsent in a set that no longer shows it.
  q_.Close();
  q_.SetCachedUpdates(true);
  q_.Open();
  q_.Edit();
  q_.FieldByName(u"head")->SetAsInteger(3);
  EXPECT_NE(ErrorOf([&] { q_.Post(); }).find("Can not use Master/Detail with CachedUpdates"), std::string::npos);
  q_.Close();
  q_.SetMasterSource(nullptr);
}

}  // namespace

namespace {

TEST_F(DataSetEditingTest, ProviderAppliesADeltaRecordThroughTheUserStatement) {
  q_.SQL()->SetText(u"select id, name from ed_t order by id");
  ZOdeDidov delta(nullptr);
  delta.SetConnection(&c_);
  delta.SQL()->SetText(u"select id, name from ed_t where id = 2");
  delta.Open();
  delta.Edit();
  delta.FieldByName(u"name")->SetAsString(u"D");
  // Nothing is generated for a delta: without a statement nothing applies.
  EXPECT_FALSE(q_.ProviderUpdateRecord(platform::ukModify, &delta));
  q_.SQLUpdate()->SetText(u"update ed_t set name = :name where id = :OLD_id");
  EXPECT_TRUE(q_.ProviderUpdateRecord(platform::ukModify, &delta));
  EXPECT_EQ(q_.RowsAffected(), 1);
  EXPECT_EQ(ServerValue(u"select name from ed_t where id = 2"), u"D");
  delta.Cancel();

  // An update object's component applies it as it stands.
  uni::TUniSQL modify(nullptr);
  modify.SetConnection(&c_);
  modify.SQL()->SetText(u"update ed_t set name = lower(:name) || '!' where id = :OLD_id");
  uni::TCustomDAUpdateSQL update(nullptr);
  update.SetUpdateObject(uni::stUpdate, &modify);
  q_.SetUpdateObject(&update);
  delta.Edit();
  delta.FieldByName(u"name")->SetAsString(u"E");
  EXPECT_TRUE(q_.ProviderUpdateRecord(platform::ukModify, &delta));
  EXPECT_EQ(ServerValue(u"select name from ed_t where id = 2"), u"e!");
  delta.Cancel();
  q_.SetUpdateObject(nullptr);

  // OnUpdateRecord answering uaApplied takes the record over.
  std::function<void(platform::TDataSet*, platform::TUpdateKind, platform::TUpdateAction&)> applied =
      [](platform::TDataSet*, platform::TUpdateKind, platform::TUpdateAction& action) { action = platform::uaApplied; };
  q_.SetOnUpdateRecord(platform::TUpdateRecordEvent::Of(&applied));
  EXPECT_TRUE(q_.ProviderUpdateRecord(platform::ukDelete, &delta));
  EXPECT_EQ(ServerValue(u"select count(*) from ed_t"), u"3");
  EXPECT_TRUE(q_.ProviderIsSQLBased());
  EXPECT_EQ(q_.ProviderGetParams(), q_.Params());
}

// A delta record whose statement changes no row (its row deleted by another
// session, a condition that matches nothing) or several is not applied: it
// raises as a generated change does and is undone, the caller's
// transaction and what it holds stay; the statement's own text, an update
// object's command or query alike. Without StrictUpdate the count stands.
TEST_F(DataSetEditingTest, ProviderDeltaRecordThatChangesOtherThanOneRow) {
  enum class Via { kText, kCommand, kQuery };
  struct Case {
    const char16_t* sql;
    bool row_deleted;  // another session deletes the delta's row first
    const char* error;
  };
  const Case cases[] = {
      {u"update ed_t set name = :name where id = :OLD_id", true, "Update failed. Found 0 records"},
      {u"update ed_t set name = :name where id = :OLD_id and name = :name", false, "Update failed. Found 0 records"},
      {u"update ed_t set name = :name where id >= :OLD_id", false, "Update failed. Found 2 records"},
  };
  const String rows = u"select string_agg(id || name, '|' order by id) from ed_t";
  ZOdeDidov delta(nullptr);
  delta.SetConnection(&other_);
  delta.SQL()->SetText(u"select id, name from ed_t where id = 2");
  delta.Open();
  uni::TUniSQL command(nullptr);
  command.SetConnection(&c_);
  ZOdeDidov query(nullptr);
  query.SetConnection(&c_);
  uni::TCustomDAUpdateSQL update(nullptr);
  q_.SQL()->SetText(u"select id, name from ed_t order by id");
  for (const Via via : {Via::kText, Via::kCommand, Via::kQuery}) {
    for (const bool in_transaction : {false, true}) {
      for (const Case& k : cases) {
        SCOPED_TRACE(Utf8(k.sql) + " via " + std::to_string(static_cast<int>(via)) +
                     (in_transaction ? ", in a transaction" : ""));
        q_.SQLUpdate()->SetText(via == Via::kText ? k.sql : u"");
        command.SQL()->SetText(k.sql);
        query.SQL()->SetText(k.sql);
        update.SetUpdateObject(uni::stUpdate, via == Via::kCommand ? static_cast<platform::TComponent*>(&command)
                                              : via == Via::kQuery ? &query
                                                                   : nullptr);
        q_.SetUpdateObject(via == Via::kText ? nullptr : &update);
        if (k.row_deleted) other_.ExecSQL(u"delete from ed_t where id = 2");
        const std::string before = Utf8(ServerValue(rows));
        if (in_transaction) {
          c_.StartTransaction();
          c_.ExecSQL(u"update ed_t set name = 'held' where id = 1");
        }
        delta.Edit();
        delta.FieldByName(u"name")->SetAsString(u"D");
        EXPECT_EQ(ErrorOf([&] { (void)q_.ProviderUpdateRecord(platform::ukModify, &delta); }), k.error);
        delta.Cancel();
        EXPECT_EQ(c_.InTransaction(), in_transaction);
        if (in_transaction) {
          EXPECT_EQ(ErrorOf([&] { c_.Commit(); }), "");
          EXPECT_EQ(Utf8(ServerValue(u"select name from ed_t where id = 1")), "held");
          c_.ExecSQL(u"update ed_t set name = 'a' where id = 1");
        }
        EXPECT_EQ(Utf8(ServerValue(rows)), before);
        if (k.row_deleted) other_.ExecSQL(u"insert into ed_t values (2, 'b')");
      }
    }
  }
  // Without StrictUpdate the statement's count is the caller's to judge.
  q_.Options()->strict_update = false;
  q_.SetUpdateObject(nullptr);
  q_.SQLUpdate()->SetText(cases[1].sql);
  delta.Edit();
  delta.FieldByName(u"name")->SetAsString(u"D");
  EXPECT_TRUE(q_.ProviderUpdateRecord(platform::ukModify, &delta));
  EXPECT_EQ(q_.RowsAffected(), 0);
  delta.Cancel();
  q_.Options()->strict_update = true;
}

}  // namespace

namespace {

std::vector<std::string>* g_captions = nullptr;

void RecordCaption(platform::TObject*, const String& sql, const String& caption, const platform::TParams*) {
  const std::string text = Utf8(sql);
  g_captions->push_back(Utf8(caption) + ": " + text.substr(0, text.find_first_of(" \r")));
}

// With Debug on, the statements a change sends are shown under their kind;
// a lock that also reads the row for roBeforeEdit is one statement of both
// kinds.
TEST_F(DataSetEditingTest, UpdateStatementsReachTheMonitorUnderTheirKind) {
  std::vector<std::string> captions;
  g_captions = &captions;
  uni::SetDASQLMonitorDebugProc(&RecordCaption);
  struct Reset {
    ~Reset() { uni::SetDASQLMonitorDebugProc(nullptr); }
  } reset;
  struct Case {
    uni::TRefreshOptions options;
    const char16_t* name;
    std::vector<std::string> captions;
  };
  const Case cases[] = {
      {{}, u"A", {"Lock: SELECT", "Update: UPDATE", "Refresh: SELECT"}},
      {{uni::roBeforeEdit}, u"B", {"Lock,Refresh: SELECT", "Update: UPDATE", "Refresh: SELECT"}},
  };
  q_.SQL()->SetText(u"select id, name from ed_t order by id");
  q_.SetKeyFields(u"id");
  q_.SetLockMode(uni::lmPessimistic);
  q_.Open();
  for (const Case& c : cases) {
    q_.SetRefreshOptions(c.options);
    q_.SetDebug(true);
    captions.clear();
    q_.Edit();
    q_.FieldByName(u"name")->SetAsString(c.name);
    q_.Post();
    q_.RefreshRecord();
    q_.SetDebug(false);
    EXPECT_EQ(captions, c.captions);
  }
}

std::vector<std::string>* g_statements = nullptr;

void RecordStatement(platform::TObject*, const String& sql, const String& caption, const platform::TParams*) {
  g_statements->push_back(Utf8(caption) + ": " + Utf8(sql));
}

// RefreshQuick lists the keys still on the server through a statement of
// keys alone (columns named by their table, as the SELECT joins another
// table with an id), and merges the rows a filter hides too, so a changed
// hidden row is stored once and not appended as a second copy.
TEST_F(DataSetEditingTest, QuickRefreshOfAFilteredJoin) {
  std::vector<std::string> statements;
  g_statements = &statements;
  uni::SetDASQLMonitorDebugProc(&RecordStatement);
  struct Reset {
    ~Reset() { uni::SetDASQLMonitorDebugProc(nullptr); }
  } reset;
  q_.SQL()->SetText(u"select t.id, t.name, d.v from ed_t t join ed_d d on d.id = t.id where t.id < 10 order by t.id");
  q_.Open();
  q_.SetFilterText(u"id <> 2");
  q_.SetFiltered(true);
  q_.Last();
  c_.ExecSQL(u"update ed_t set name = 'B' where id = 2");
  c_.ExecSQL(u"delete from ed_t where id = 3");
  q_.SetDebug(true);
  q_.RefreshQuick(true);
  q_.SetDebug(false);
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(statements[0],
            "RefreshCheckDeleted: SELECT t.id FROM ed_t t join ed_d d on d.id = t.id WHERE t.id < 10 ORDER BY t.id");
  EXPECT_EQ(statements[1].substr(0, 20), "RefreshQuick: select");
  EXPECT_TRUE(q_.Filtered());
  EXPECT_EQ(q_.FieldByName(u"id")->AsInteger(), 1);  // the row it stood on is gone
  q_.SetFiltered(false);
  std::string rows;
  for (q_.First(); !q_.Eof(); q_.Next())
    rows += std::to_string(q_.FieldByName(u"id")->AsInteger()) + "=" + Utf8(q_.FieldByName(u"name")->AsString()) + " ";
  EXPECT_EQ(rows, "1=a 2=B ");
}

}  // namespace

namespace {

// roBeforeEdit: an edit starts from the row as the server has it now (also
// under a pessimistic lock).
TEST_F(DataSetEditingTest, RefreshBeforeEdit) {
  q_.SQL()->SetText(u"select id, name from ed_t order by id");
  q_.SetRefreshOptions(uni::TRefreshOptions{uni::roBeforeEdit});
  q_.Open();
  for (uni::TLockMode mode : {uni::lmNone, uni::lmPessimistic}) {
    q_.SetLockMode(mode);
    const String fresh = mode == uni::lmNone ? u"s1" : u"s2";
    other_.ExecSQL(u"update ed_t set name = '" + fresh + u"' where id = 1");
    q_.First();
    q_.Edit();
    EXPECT_EQ(q_.FieldByName(u"name")->AsString(), fresh);
    EXPECT_EQ(q_.State(), platform::dsEdit);
    q_.FieldByName(u"name")->SetAsString(fresh + u"!");
    q_.Post();
    EXPECT_EQ(ServerValue(u"select name from ed_t where id = 1"), fresh + u"!");
    EXPECT_TRUE(RowFree(1));
  }
  // A record inserted under cached updates is not on the server yet: an
  // edit of it reads nothing before.
  q_.Close();
  q_.SetLockMode(uni::lmNone);
  q_.SetCachedUpdates(true);
  q_.Open();
  q_.Append();
  q_.FieldByName(u"id")->SetAsInteger(8);
  q_.FieldByName(u"name")->SetAsString(u"n");
  q_.Post();
  q_.Edit();
  q_.FieldByName(u"name")->SetAsString(u"m");
  q_.Post();
  q_.ApplyUpdates();
  EXPECT_EQ(ServerValue(u"select name from ed_t where id = 8"), u"m");
}

}  // namespace

namespace {

// A trim option set after the first open reaches the record set.
TEST_F(DataSetEditingTest, TrimOptionsReachAnExistingRecordSet) {
  q_.SQL()->SetText(u"select 'ab  '::varchar(10) as v");
  q_.Open();
  EXPECT_EQ(q_.FieldByName(u"v")->AsString(), u"ab  ");
  q_.Close();
  q_.Options()->SetTrimVarChar(true);
  q_.Open();
  EXPECT_EQ(q_.FieldByName(u"v")->AsString(), u"ab");
}

}  // namespace
