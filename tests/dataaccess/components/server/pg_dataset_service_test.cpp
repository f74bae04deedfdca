// The PostgreSQL dataset service against the test cluster: keys from a
// sequence, values the server computes coming back through RETURNING, the
// row lock, the record-count query and the large objects of deleted rows.
#include "dataaccess/components/pg_dataset_service.h"

#include <gtest/gtest.h>

#include "dataaccess/components/uni.h"
#include "dataaccess/postgresql/pg_objects.h"
#include "dataaccess/common/cr_command.h"
#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/cr_record_set.h"
#include "platform/core/codepage.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/two_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

using platform::Variant;

void Configure(TUniConnection& c, const kvdtest::PgServer& pg) { unitest::ConfigureUni(c, pg); }

int64_t Count(TUniConnection& c, const String& sql) {
  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(sql);
  q.Open();
  return q.Fields()->Fields(0)->AsLargeInt();
}

class PgServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = kvdtest::FindPgServer();
    if (!server) GTEST_SKIP() << "no PostgreSQL test cluster";
    Configure(c_, *server);
    c_.Connect();
    unitest::UseOwnSchema(c_);
    c_.ExecSQL(u"create sequence \"svc's seq\" start 100");
    c_.ExecSQL(
        u"create table svc_t (id int primary key, name varchar(20), n int default 7, twice int generated always as (n * 2) "
        u"stored)");
  }

  // A query over the table with the key taken from the sequence.
  void Bind(ZOdeDidov& q, const char16_t* mode) {
    q.SetConnection(&c_);
    q.SQL()->SetText(u"select id, name, n, twice from svc_t order by id");
    q.SetKeyFields(u"id");
    q.SpecificOptions()->Add(u"PostgreSQL.KeySequence=\"svc's seq\"");
    q.SpecificOptions()->Add(String(u"PostgreSQL.SequenceMode=") + mode);
    q.Open();
    q.FieldByName(u"twice")->SetReadOnly(true);
  }

  TUniConnection c_{nullptr};
};

TEST_F(PgServiceTest, KeysFromTheSequenceAndReturnedValues) {
  ZOdeDidov q(nullptr);
  Bind(q, u"smPost");
  q.SetDMLRefresh(true);
  auto* service = dynamic_cast<uni::TCustomPgDataSetService*>(q.Service());
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(service->UseReturningKey());
  // The sequence name is a literal with its quote doubled.
  EXPECT_EQ(service->NextValueSQL(true), u"SELECT NEXTVAL('\"svc''s seq\"')");

  q.Append();
  q.FieldByName(u"name")->SetAsString(u"first");
  EXPECT_TRUE(q.FieldByName(u"id")->IsNull());
  EXPECT_EQ(q.GetUpdateStatement(uni::stInsert),
            u"INSERT INTO svc_t\r\n  (id, name)\r\nVALUES\r\n  (NEXTVAL('\"svc''s seq\"'), :name)\r\n"
            u"RETURNING\r\n  id, name, n, twice");
  q.Post();
  // The key and the server's defaults came back into the record.
  EXPECT_EQ(q.FieldByName(u"id")->AsInteger(), 100);
  EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 7);
  EXPECT_EQ(q.FieldByName(u"twice")->AsInteger(), 14);

  q.Edit();
  q.FieldByName(u"n")->SetAsInteger(20);
  q.Post();
  EXPECT_EQ(q.FieldByName(u"twice")->AsInteger(), 40);
  EXPECT_EQ(Count(c_, u"select twice from svc_t where id = 100"), 40);

  // smInsert shows the key as soon as the insert starts.
  ZOdeDidov q2(nullptr);
  Bind(q2, u"smInsert");
  q2.Append();
  EXPECT_EQ(q2.FieldByName(u"id")->AsInteger(), 101);
  q2.FieldByName(u"name")->SetAsString(u"second");
  q2.Post();
  EXPECT_EQ(Count(c_, u"select count(*) from svc_t where id = 101 and name = 'second'"), 1);

  EXPECT_EQ(q2.GetUpdateStatement(uni::stLock),
            u"SELECT * FROM svc_t\r\nWHERE\r\n  id = :Old_id\r\nFOR UPDATE NOWAIT");
}

// With an insert statement of the dataset's own the INSERT cannot take the
// key from the sequence: it is fetched just before, and sent as a value.
TEST_F(PgServiceTest, KeyFetchedBeforeAnInsertOfTheDataSetsOwn) {
  ZOdeDidov q(nullptr);
  q.SQLInsert()->SetText(u"insert into svc_t (id, name) values (:id, :name)");
  Bind(q, u"smPost");
  auto* service = dynamic_cast<uni::TCustomPgDataSetService*>(q.Service());
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(service->IsSequenceOnPost());
  EXPECT_FALSE(service->UseReturningKey());
  q.Append();
  q.FieldByName(u"name")->SetAsString(u"own");
  EXPECT_TRUE(q.FieldByName(u"id")->IsNull());
  q.Post();
  EXPECT_EQ(q.FieldByName(u"id")->AsInteger(), 100);
  EXPECT_EQ(Count(c_, u"select count(*) from svc_t where id = 100 and name = 'own'"), 1);
}

// The update command runs with the dataset's driver settings, not the
// defaults of its own option lines, every time it is set up.
TEST_F(PgServiceTest, UpdateCommandTakesTheDataSetsDriverSettings) {
  c_.ExecSQL(u"insert into svc_t (id, name) values (1, 'a')");
  ZOdeDidov q(nullptr);
  q.SetConnection(&c_);
  q.SQL()->SetText(u"select id, name from svc_t");
  q.SpecificOptions()->Add(u"PostgreSQL.CommandTimeout=7");
  q.SpecificOptions()->Add(u"PostgreSQL.UnpreparedExecute=True");
  q.SpecificOptions()->Add(u"PostgreSQL.UseParamTypes=True");
  q.SpecificOptions()->Add(u"PostgreSQL.OIDAsInt=True");
  q.Open();
  q.Edit();
  q.FieldByName(u"name")->SetAsString(u"b");
  q.Post();
  EXPECT_EQ(Count(c_, u"select count(*) from svc_t where name = 'b'"), 1);

  auto* updater = q.Service()->DAUpdater();
  ASSERT_NE(updater, nullptr);
  struct Case {
    dataaccess::TCRPropId id;
    Variant expected;
  };
  const Case cases[] = {{dataaccess::prop::CommandTimeout, Variant(int32_t{7})},
                        {dataaccess::prop::UnpreparedExecute, Variant(false)},
                        {dataaccess::prop::UseParamTypes, Variant(true)},
                        {dataaccess::prop::OIDAsInt, Variant(true)}};
  // Set up again: the settings are copied each time, and a later change of
  // the dataset's record set reaches the command too.
  q.IRecordSet()->SetProp(dataaccess::prop::UnpreparedExecute, false);
  uni::TCustomDASQL* sql = updater->UpdateQuery(uni::stUpdate);
  ASSERT_NE(sql->ICommand(), nullptr);
  for (const Case& c : cases) {
    Variant v;
    ASSERT_TRUE(sql->ICommand()->GetProp(c.id, v)) << c.id;
    EXPECT_TRUE(v == c.expected) << c.id;
  }
}

TEST_F(PgServiceTest, RecordCountQuery) {
  c_.ExecSQL(u"insert into svc_t (id, name) values (1, 'a'), (2, 'b'), (3, 'c')");
  ZOdeDidov q(nullptr);
  q.SetConnection(&c_);
  q.SQL()->SetText(
      u"select * from svc_t where id in (select id from svc_t where name <> :skip for share) order by id for update");
  q.ParamByName(u"skip")->SetAsString(u"b");
  q.Open();
  auto* service = dynamic_cast<uni::TCustomPgDataSetService*>(q.Service());
  ASSERT_NE(service, nullptr);
  // The ORDER BY goes, and the text is cut at the outer FOR only.
  EXPECT_EQ(platform::Trim(service->RecCountSQL()),
            u"SELECT count(*) FROM (\rselect * from svc_t where id in (select id from svc_t where name <> :skip for "
            u"share)\r) t");
  EXPECT_EQ(service->GetRecCount(), 2);

  // The semicolon that ends the statement stays outside the count query.
  c_.StartTransaction();
  ZOdeDidov ended(nullptr);
  ended.SetConnection(&c_);
  ended.SQL()->SetText(u"select * from svc_t where name <> 'x';\n");
  ended.SpecificOptions()->Add(u"FetchAll=False");
  ended.Options()->query_rec_count = true;
  ended.Open();
  EXPECT_EQ(ended.RecordCount(), 3);
  ended.Close();

  // A statement whose parameter type only the values sent in its text
  // settle is counted the way it runs.
  ZOdeDidov unprepared(nullptr);
  unprepared.SetConnection(&c_);
  unprepared.SQL()->SetText(u"select * from svc_t where :low is null or id >= :low");
  unprepared.SpecificOptions()->Add(u"PostgreSQL.UnpreparedExecute=True");
  unprepared.SpecificOptions()->Add(u"FetchAll=False");
  unprepared.Options()->query_rec_count = true;
  unprepared.ParamByName(u"low")->SetAsInteger(2);
  unprepared.Open();
  EXPECT_EQ(unprepared.RecordCount(), 2);
  unprepared.Close();
  c_.Rollback();
}

TEST_F(PgServiceTest, DeletedRowsTakeTheirLargeObjects) {
  c_.ExecSQL(u"drop table if exists svc_lo");
  c_.ExecSQL(u"create table svc_lo (id int primary key, doc oid)");
  c_.ExecSQL(u"insert into svc_lo values (1, lo_from_bytea(0, 'one')), (2, lo_from_bytea(0, 'two')), (3, 0)");
  const int64_t first = Count(c_, u"select doc::int8 from svc_lo where id = 1");
  const int64_t second = Count(c_, u"select doc::int8 from svc_lo where id = 2");
  const String exists = u"select count(*) from pg_largeobject_metadata where oid = ";
  c_.StartTransaction();  // large objects live in transactions
  ZOdeDidov q(nullptr);
  q.SetConnection(&c_);
  q.SQL()->SetText(u"select id, doc from svc_lo order by id");
  q.Open();
  q.Options()->strict_update = false;
  q.Delete();  // row 1
  EXPECT_EQ(Count(c_, exists + platform::IntToStr(first)), 0);
  // A row someone else deleted first: the DELETE touches nothing, so the
  // large object is left alone.
  c_.ExecSQL(u"delete from svc_lo where id = 2");
  q.Delete();  // row 2
  EXPECT_EQ(Count(c_, exists + platform::IntToStr(second)), 1);
  q.Delete();  // row 3, object id 0
  EXPECT_EQ(Count(c_, u"select count(*) from svc_lo"), 0);
  c_.Commit();
  c_.ExecSQL(u"select lo_unlink(" + platform::IntToStr(second) + u")");

  // With AutoDeleteBlob off the object outlives its row.
  c_.ExecSQL(u"insert into svc_lo values (4, lo_from_bytea(0, 'four'))");
  const int64_t fourth = Count(c_, u"select doc::int8 from svc_lo where id = 4");
  c_.StartTransaction();
  ZOdeDidov keep(nullptr);
  keep.SetConnection(&c_);
  keep.SQL()->SetText(u"select id, doc from svc_lo");
  keep.SpecificOptions()->Add(u"AutoDeleteBlob=False");
  keep.Open();
  keep.Delete();
  EXPECT_EQ(Count(c_, u"select count(*) from svc_lo"), 0);
  EXPECT_EQ(Count(c_, exists + platform::IntToStr(fourth)), 1);
  c_.Commit();
  c_.ExecSQL(u"select lo_unlink(" + platform::IntToStr(fourth) + u")");
}

// INSERT texts: columns under their table's names, the key from the
// sequence, the RETURNING list without large objects, and a row without
// any column.
TEST_F(PgServiceTest, GeneratedInsertStatements) {
  c_.ExecSQL(u"create table svc_k (id int primary key)");
  c_.ExecSQL(u"create table svc_doc (id int primary key, name varchar(20), doc oid)");
  struct Case {
    const char16_t* sql;
    const char16_t* sequence;  // KeySequence, empty for none
    bool dml_refresh;
    const char16_t* name;      // a value for the field "title", or nullptr
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"select id from svc_k", u"s", false, nullptr,
       u"INSERT INTO svc_k\r\n  (id)\r\nVALUES\r\n  (NEXTVAL('s'))\r\nRETURNING\r\n  id"},
      {u"select id from svc_k", u"", false, nullptr, u"INSERT INTO svc_k DEFAULT VALUES"},
      {u"select id, name, doc from svc_doc", u"", true, nullptr,
       u"INSERT INTO svc_doc DEFAULT VALUES\r\nRETURNING\r\n  id, name"},
      {u"select id, name as title from svc_t", u"", true, u"x",
       u"INSERT INTO svc_t\r\n  (name)\r\nVALUES\r\n  (:title)\r\nRETURNING\r\n  id, name AS title"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.sql));
    ZOdeDidov q(nullptr);
    q.SetConnection(&c_);
    q.SQL()->SetText(c.sql);
    q.SetKeyFields(u"id");
    if (c.sequence[0] != 0) q.SpecificOptions()->Add(String(u"KeySequence=") + c.sequence);
    q.SetDMLRefresh(c.dml_refresh);
    q.Open();
    q.Append();
    if (c.name != nullptr) q.FieldByName(u"title")->SetAsString(c.name);
    EXPECT_EQ(q.GetUpdateStatement(uni::stInsert), c.expected);
    q.Cancel();
  }

  // An aliased column is written under its table's name and comes back
  // under the field's.
  ZOdeDidov q(nullptr);
  q.SetConnection(&c_);
  q.SQL()->SetText(u"select id, name as title, n from svc_t");
  q.SetDMLRefresh(true);
  q.Open();
  q.Append();
  q.FieldByName(u"id")->SetAsInteger(5);
  q.FieldByName(u"title")->SetAsString(u"five");
  q.Post();
  EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 7);
  EXPECT_EQ(Count(c_, u"select count(*) from svc_t where id = 5 and name = 'five'"), 1);
}

// A function returning several cursors: each OpenNext moves the dataset to
// the next one; past the last it answers false and stays where it is.
TEST_F(PgServiceTest, OpenNextWalksTheReturnedCursors) {
  c_.ExecSQL(
      u"create function svc_three(out a refcursor, out b refcursor, out c refcursor) as $$ begin "
      u"a := 'svc_a'; open a for select 1 as v union all select 2; "
      u"b := 'svc_b'; open b for select 'w' as w, 3 as x; "
      u"c := 'svc_c'; open c for select 'y' as y; end $$ language plpgsql");
  c_.StartTransaction();  // cursors live until their transaction ends
  ZOdeDidov q(nullptr);
  q.SetConnection(&c_);
  q.CreateProcCall(u"svc_three");
  EXPECT_TRUE(q.Service()->OpenNext());  // not active yet: opened on the first
  EXPECT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.Fields()->Fields(0)->FieldName(), u"v");
  ASSERT_TRUE(q.Service()->OpenNext());
  EXPECT_EQ(q.FieldByName(u"w")->AsString() + platform::IntToStr(q.FieldByName(u"x")->AsInteger()), u"w3");
  ASSERT_TRUE(q.Service()->OpenNext());
  EXPECT_EQ(q.FieldByName(u"y")->AsString(), u"y");
  EXPECT_FALSE(q.Service()->OpenNext());
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.FieldByName(u"y")->AsString(), u"y");
  q.Close();
  c_.Commit();
}

// Columns whose names need quotes: the statements quote the column and
// its parameter names.
TEST_F(PgServiceTest, ColumnNamesThatNeedQuotes) {
  c_.ExecSQL(u"create table svc_q (\"Key Id\" int primary key, \"Full Name\" varchar(20), \"mixedCase\" int)");
  c_.ExecSQL(u"insert into svc_q values (1, 'a', 1)");
  ZOdeDidov q(nullptr);
  q.SetConnection(&c_);
  q.SQL()->SetText(u"select * from svc_q");
  q.Open();
  q.Edit();
  q.FieldByName(u"Full Name")->SetAsString(u"b");
  q.FieldByName(u"mixedCase")->SetAsInteger(2);
  q.Post();
  EXPECT_EQ(Count(c_, u"select count(*) from svc_q where \"Full Name\" = 'b' and \"mixedCase\" = 2"), 1);
  q.Append();
  q.FieldByName(u"Key Id")->SetAsInteger(2);
  q.FieldByName(u"Full Name")->SetAsString(u"c");
  q.Post();
  EXPECT_EQ(q.GetUpdateStatement(uni::stDelete), u"DELETE FROM svc_q\r\nWHERE\r\n  \"Key Id\" = :\"Old_Key Id\"");
  q.Delete();
  EXPECT_EQ(Count(c_, u"select count(*) from svc_q"), 1);
  q.RefreshRecord();
  EXPECT_EQ(q.FieldByName(u"Full Name")->AsString(), u"b");
}

// Without a transaction of the caller's (the objects are not read then),
// a deleted row's object goes too, and the row leaves the dataset.
TEST_F(PgServiceTest, DeletedRowTakesItsObjectOutsideATransaction) {
  c_.ExecSQL(u"create table svc_lo_auto (id int primary key, doc oid)");
  c_.ExecSQL(u"insert into svc_lo_auto values (1, lo_from_bytea(0, 'one'))");
  const int64_t first = Count(c_, u"select doc::int8 from svc_lo_auto where id = 1");
  ZOdeDidov q(nullptr);
  q.SetConnection(&c_);
  q.SQL()->SetText(u"select id, doc from svc_lo_auto");
  q.SpecificOptions()->Add(u"CacheBlobs=False");
  q.Open();
  q.Delete();
  EXPECT_EQ(q.RecordCount(), 0);
  EXPECT_EQ(Count(c_, u"select count(*) from svc_lo_auto"), 0);
  EXPECT_EQ(Count(c_, u"select count(*) from pg_largeobject_metadata where oid = " + platform::IntToStr(first)), 0);
}

// A large-object column is written through the row's own object: an edit
// of its content goes into that object, an edit of other columns leaves it
// alone, and a row without object keeps NULL until content is written,
// which makes the object the row then refers to.
TEST_F(PgServiceTest, LargeObjectColumnsWriteIntoTheRowsObject) {
  c_.ExecSQL(u"create table svc_lob (id int primary key, name text, doc oid)");
  c_.ExecSQL(u"insert into svc_lob values (1, 'a', lo_from_bytea(0, 'one')), (2, 'b', null)");
  const int64_t first = Count(c_, u"select doc::int8 from svc_lob where id = 1");
  c_.StartTransaction();  // large objects live in transactions
  // Objects made by this transaction or a savepoint of it (objects others
  // make before they commit are not seen).
  const String made =
      u"select count(*) from pg_largeobject_metadata where pg_xact_status(xmin::text::xid8) = 'in progress'";
  const String content = u"select coalesce(convert_from(lo_get(doc), 'UTF8'), '<null>') from svc_lob where id = ";
  auto text = [&](int id) {
    ZOdeDidov r(nullptr);
    r.SetConnection(&c_);
    r.SQL()->SetText(content + platform::IntToStr(id));
    r.Open();
    return r.Fields()->Fields(0)->AsString();
  };
  String current = u"one";
  for (const bool all_fields : {false, true}) {
    SCOPED_TRACE(all_fields ? "all fields" : "modified fields");
    ZOdeDidov q(nullptr);
    q.SetConnection(&c_);
    q.SQL()->SetText(u"select id, name, doc from svc_lob order by id");
    q.Options()->update_all_fields = all_fields;
    q.Open();
    auto* service = dynamic_cast<uni::TCustomPgDataSetService*>(q.Service());
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(q.FieldByName(u"doc")->DataType(), platform::ftOraBlob);

    // Another column changes: the object stays as it is.
    ASSERT_TRUE(q.Locate(u"id", Variant(int32_t{1}), {}));
    q.Edit();
    q.FieldByName(u"name")->SetAsString(all_fields ? u"a2" : u"a1");
    if (!all_fields) {
      EXPECT_EQ(q.GetUpdateStatement(uni::stUpdate),
                u"UPDATE svc_lob\r\nSET\r\n  name = :name\r\nWHERE\r\n  id = :Old_id");
    }
    q.Post();
    EXPECT_EQ(Count(c_, u"select doc::int8 from svc_lob where id = 1"), first);
    EXPECT_EQ(text(1), current);
    EXPECT_EQ(Count(c_, made), 0);

    // The content changes: it is written into the same object.
    q.Edit();
    current = all_fields ? u"uno" : u"eins";
    q.FieldByName(u"doc")->SetAsString(current);
    q.Post();
    EXPECT_EQ(Count(c_, u"select doc::int8 from svc_lob where id = 1"), first);
    EXPECT_EQ(text(1), current);
    EXPECT_EQ(Count(c_, made), 0);

    // A row without object stays NULL while only other columns change.
    ASSERT_TRUE(q.Locate(u"id", Variant(int32_t{2}), {}));
    EXPECT_TRUE(q.FieldByName(u"doc")->IsNull());
    q.Edit();
    q.FieldByName(u"name")->SetAsString(all_fields ? u"b2" : u"b1");
    q.Post();
    EXPECT_EQ(text(2), u"<null>");
    EXPECT_EQ(Count(c_, made), 0);
  }

  // Content for a row without object makes one, and the row refers to it.
  ZOdeDidov q(nullptr);
  q.SetConnection(&c_);
  q.SQL()->SetText(u"select id, name, doc from svc_lob order by id");
  q.Open();
  ASSERT_TRUE(q.Locate(u"id", Variant(int32_t{2}), {}));
  q.Edit();
  q.FieldByName(u"doc")->SetAsString(u"two");
  q.Post();
  EXPECT_EQ(text(2), u"two");
  EXPECT_EQ(Count(c_, made), 1);
  auto* lo = dynamic_cast<pg::TPgSQLLargeObject*>(q.GetBlob(q.FieldByName(u"doc")));
  ASSERT_NE(lo, nullptr);
  EXPECT_EQ(lo->OID(), Count(c_, u"select doc::int8 from svc_lob where id = 2"));
  EXPECT_FALSE(pg::TPgObjectsUtils::GetLargeObjectOIDChanged(lo));

  // An insert without content writes NULL; with content a new object.
  q.Append();
  q.FieldByName(u"id")->SetAsInteger(3);
  q.Post();
  EXPECT_EQ(text(3), u"<null>");
  q.Append();
  q.FieldByName(u"id")->SetAsInteger(4);
  q.FieldByName(u"doc")->SetAsString(u"four");
  q.Post();
  EXPECT_EQ(text(4), u"four");
  EXPECT_EQ(Count(c_, made), 2);

  // The row knows its object: deleting it unlinks the right one.
  ASSERT_TRUE(q.Locate(u"id", Variant(int32_t{2}), {}));
  q.Delete();
  EXPECT_EQ(Count(c_, made), 1);

  // Another object id given to the row's object is written although the
  // content did not change.
  const int64_t other = Count(c_, u"select lo_from_bytea(0, 'x')::int8");
  ASSERT_TRUE(q.Locate(u"id", Variant(int32_t{1}), {}));
  q.Edit();
  lo = dynamic_cast<pg::TPgSQLLargeObject*>(q.GetBlob(q.FieldByName(u"doc")));
  ASSERT_NE(lo, nullptr);
  lo->SetOID(static_cast<int32_t>(other));
  EXPECT_TRUE(pg::TPgObjectsUtils::GetLargeObjectOIDChanged(lo));
  q.Post();
  EXPECT_EQ(Count(c_, u"select doc::int8 from svc_lob where id = 1"), other);
  EXPECT_FALSE(pg::TPgObjectsUtils::GetLargeObjectOIDChanged(lo));

  // The same when the INSERT and UPDATE return the row they wrote.
  q.SetDMLRefresh(true);
  q.Append();
  q.FieldByName(u"id")->SetAsInteger(5);
  q.FieldByName(u"doc")->SetAsString(u"five");
  q.Post();
  EXPECT_EQ(text(5), u"five");
  q.Edit();
  q.FieldByName(u"doc")->SetAsString(u"fuenf");
  q.Post();
  EXPECT_EQ(text(5), u"fuenf");
  EXPECT_EQ(Count(c_, made), 3);
  q.SetDMLRefresh(false);

  // Cached changes take the same way when applied.
  q.Close();
  q.SetCachedUpdates(true);
  q.Open();
  ASSERT_TRUE(q.Locate(u"id", Variant(int32_t{3}), {}));
  q.Edit();
  q.FieldByName(u"doc")->SetAsString(u"three");
  q.Post();
  ASSERT_TRUE(q.Locate(u"id", Variant(int32_t{4}), {}));
  q.Edit();
  q.FieldByName(u"name")->SetAsString(u"d");
  q.Post();
  const int64_t fourth = Count(c_, u"select doc::int8 from svc_lob where id = 4");
  const int64_t made_before = Count(c_, made);
  q.ApplyUpdates();
  q.CommitUpdates();
  EXPECT_EQ(text(3), u"three");
  EXPECT_EQ(text(4), u"four");
  EXPECT_EQ(Count(c_, u"select doc::int8 from svc_lob where id = 4"), fourth);
  EXPECT_EQ(Count(c_, made), made_before + 1);
  c_.Rollback();
}

// Uncached large objects are written straight to the server: a row
// without object gets the one its first write made.
TEST_F(PgServiceTest, UncachedLargeObjectGetsItsNewObject) {
  c_.ExecSQL(u"create table svc_unc (id int primary key, doc oid)");
  c_.ExecSQL(u"insert into svc_unc values (1, lo_from_bytea(0, 'one')), (2, null)");
  const int64_t first = Count(c_, u"select doc::int8 from svc_unc where id = 1");
  c_.StartTransaction();  // large objects live in transactions
  ZOdeDidov q(nullptr);
  q.SetConnection(&c_);
  q.SQL()->SetText(u"select id, doc from svc_unc order by id");
  q.SpecificOptions()->Add(u"CacheBlobs=False");
  q.Open();
  for (const int id : {1, 2}) {
    ASSERT_TRUE(q.Locate(u"id", Variant(int32_t{id}), {}));
    q.Edit();
    q.FieldByName(u"doc")->SetAsString(u"new");
    q.Post();
  }
  EXPECT_EQ(Count(c_, u"select doc::int8 from svc_unc where id = 1"), first);
  EXPECT_EQ(Count(c_, u"select count(*) from svc_unc where convert_from(lo_get(doc), 'UTF8') = 'new'"), 2);
  c_.Rollback();
}

// Unprepared, the values go in the statement's text: an object's content
// is still written first, and the row refers to that object (not to 0).
TEST_F(PgServiceTest, UnpreparedStatementsWriteTheirLargeObjects) {
  c_.ExecSQL(u"create table svc_unp (id int primary key, doc oid)");
  c_.ExecSQL(u"insert into svc_unp values (1, lo_from_bytea(0, 'one'))");
  c_.StartTransaction();  // large objects live in transactions
  ZOdeDidov q(nullptr);
  q.SetConnection(&c_);
  q.SQL()->SetText(u"select id, doc from svc_unp order by id");
  q.SpecificOptions()->Add(u"PostgreSQL.UnpreparedExecute=True");
  q.Open();
  ASSERT_TRUE(q.Locate(u"id", Variant(int32_t{1}), {}));
  q.Edit();
  q.FieldByName(u"doc")->SetAsString(u"uno");
  q.Post();
  q.Append();
  q.FieldByName(u"id")->SetAsInteger(2);
  q.FieldByName(u"doc")->SetAsString(u"two");
  q.Post();
  ZOdeDidov r(nullptr);
  r.SetConnection(&c_);
  r.SQL()->SetText(
      u"select string_agg(id || ':' || coalesce((select convert_from(lo_get(m.oid), 'UTF8') from "
      u"pg_largeobject_metadata m where m.oid = doc), '<none>'), ' ' order by id) from svc_unp");
  r.Open();
  EXPECT_EQ(r.Fields()->Fields(0)->AsString(), u"1:uno 2:two");
  c_.Rollback();
}

// Large objects written in the user's transactions under each lock mode,
// cached and not, three rows in turn, by one dataset in two transactions:
// every object holds what was last written and each transaction commits;
// no error is lost on the way.
TEST_F(PgServiceTest, LargeObjectsWrittenUnderLocksKeepTheTransaction) {
  c_.ExecSQL(u"create table svc_lock_lo (k int primary key, l oid, v text)");
  c_.ExecSQL(u"create table svc_lock_log (n int)");
  struct Case {
    uni::TLockMode lock;
    bool cached;
  };
  const Case cases[] = {
      {uni::lmNone, false}, {uni::lmOptimistic, false}, {uni::lmPessimistic, false},
      {uni::lmNone, true},  {uni::lmOptimistic, true},  {uni::lmPessimistic, true},
  };
  const String contents = u"select string_agg(k || ':' || coalesce(convert_from(lo_get(l), 'UTF8'), '-') || v, ' ' "
                          u"order by k) from svc_lock_lo";
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "lock " << static_cast<int>(t.lock) << (t.cached ? ", cached" : ""));
    c_.ExecSQL(u"delete from svc_lock_lo");
    c_.ExecSQL(u"delete from svc_lock_log");
    c_.ExecSQL(u"insert into svc_lock_lo values (1, lo_from_bytea(0, 'one'), 'a'), (2, null, 'b'), "
               u"(3, lo_from_bytea(0, 'three'), 'c')");
    ZOdeDidov q(nullptr);
    q.SetConnection(&c_);
    q.SQL()->SetText(u"select k, l, v from svc_lock_lo order by k");
    q.SetLockMode(t.lock);
    q.SetCachedUpdates(t.cached);
    int round = 0;
    for (const char16_t* text : {u"ONE!", u"TWO!"}) {
      ++round;
      SCOPED_TRACE(platform::StringToUtf8(text));
      c_.StartTransaction();
      if (!q.Active()) q.Open();
      try {
        for (q.First(); !q.Eof(); q.Next()) {
          q.Edit();
          q.FieldByName(u"l")->SetAsString(text);
          q.FieldByName(u"v")->SetAsString(platform::IntToStr(round));
          q.Post();
        }
        if (t.cached) {
          q.ApplyUpdates();
          q.CommitUpdates();
        }
        c_.ExecSQL(u"insert into svc_lock_log values (1)");  // the transaction is still usable
        c_.Commit();
      } catch (const platform::Exception& e) {
        ADD_FAILURE() << platform::StringToUtf8(e.Message());
        if (c_.InTransaction()) c_.Rollback();
      }
      ZOdeDidov r(nullptr);
      r.SetConnection(&c_);
      r.SQL()->SetText(contents);
      r.Open();
      const std::string s = platform::StringToUtf8(text);
      const std::string v = std::to_string(round);
      EXPECT_EQ(platform::StringToUtf8(r.Fields()->Fields(0)->AsString()),
                "1:" + s + v + " 2:" + s + v + " 3:" + s + v);
      EXPECT_EQ(Count(c_, u"select count(*) from svc_lock_log"), round);
    }
  }
}

// Cached inserts take their keys from the sequence when they are applied,
// whichever way the key is fetched, and the applied rows show the keys (and
// the values the server computed) the server gave them.
TEST_F(PgServiceTest, CachedInsertsKeepTheKeysTheServerGave) {
  struct Case {
    const char* name;
    const char16_t* mode;
    bool own_insert;   // an insert statement of the dataset's own
    bool dml_refresh;  // every written value comes back
  };
  const Case cases[] = {{"key returned by the INSERT", u"smPost", false, false},
                        {"key fetched before the INSERT", u"smPost", true, false},
                        {"key fetched when the insert starts", u"smInsert", false, false},
                        {"whole row returned", u"smPost", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c_.ExecSQL(u"delete from svc_t");
    ZOdeDidov q(nullptr);
    if (c.own_insert) q.SQLInsert()->SetText(u"insert into svc_t (id, name) values (:id, :name)");
    q.SetCachedUpdates(true);
    Bind(q, c.mode);
    q.SetDMLRefresh(c.dml_refresh);
    for (const char16_t* name : {u"c1", u"c2"}) {
      q.Append();
      q.FieldByName(u"name")->SetAsString(name);
      q.Post();
    }
    q.ApplyUpdates();
    q.CommitUpdates();
    const int64_t first = Count(c_, u"select min(id) from svc_t");
    const String second = platform::IntToStr(first + 1);
    EXPECT_EQ(Count(c_, u"select count(*) from svc_t where id = " + second + u" and name = 'c2'"), 1);
    q.First();
    EXPECT_EQ(q.FieldByName(u"id")->AsLargeInt(), first);
    EXPECT_EQ(q.FieldByName(u"twice")->IsNull(), !c.dml_refresh);
    q.Next();
    EXPECT_EQ(q.FieldByName(u"id")->AsLargeInt(), first + 1);
    // The row is found by its key again.
    q.First();
    q.Edit();
    q.FieldByName(u"name")->SetAsString(u"c0");
    q.Post();
    q.ApplyUpdates();
    q.CommitUpdates();
    EXPECT_EQ(Count(c_, u"select count(*) from svc_t where id = " + platform::IntToStr(first) + u" and name = 'c0'"),
              1);
  }
}

// A key the server generates, from a serial or an identity column: an
// appended row without it posts, cached or not, and shows the key the
// server gave when its values come back; the row is found by it again.
TEST_F(PgServiceTest, GeneratedKeysNeedNoValue) {
  const char16_t* const keys[] = {u"serial", u"int generated always as identity",
                                  u"bigint generated by default as identity"};
  for (const char16_t* key : keys) {
    for (const bool cached : {false, true}) {
      SCOPED_TRACE(platform::StringToUtf8(key) + (cached ? ", cached" : ""));
      c_.ExecSQL(u"drop table if exists svc_gen");
      c_.ExecSQL(String(u"create table svc_gen (k ") + key + u" primary key, v text)");
      ZOdeDidov q(nullptr);
      q.SetConnection(&c_);
      q.SQL()->SetText(u"select k, v from svc_gen order by k");
      q.SetDMLRefresh(true);
      q.SetCachedUpdates(cached);
      q.Open();
      for (const char16_t* v : {u"a", u"b"}) {
        q.Append();
        q.FieldByName(u"v")->SetAsString(v);
        ASSERT_EQ(unitest::ErrorOf([&] { q.Post(); }), "");
      }
      if (cached) {
        ASSERT_EQ(unitest::ErrorOf([&] { q.ApplyUpdates(); q.CommitUpdates(); }), "");
      }
      q.Last();
      EXPECT_EQ(q.FieldByName(u"k")->AsInteger(), 2);
      q.Edit();
      q.FieldByName(u"v")->SetAsString(u"c");
      q.Post();
      if (cached) q.ApplyUpdates();
      EXPECT_EQ(Count(c_, u"select count(*) from svc_gen where k = 2 and v = 'c'"), 1);
    }
  }
}

// Large objects are read while the rows are fetched, and the server keeps
// them only inside a transaction: outside one the open fails with the
// driver's message and the dataset stays closed. Without reading them at
// fetch the rows open anywhere.
TEST_F(PgServiceTest, LargeObjectsAreReadInsideATransaction) {
  c_.ExecSQL(u"create table svc_read (id int primary key, doc oid)");
  c_.ExecSQL(u"insert into svc_read values (1, lo_from_bytea(0, 'one')), (2, null)");
  ZOdeDidov q(nullptr);
  q.SetConnection(&c_);
  q.SQL()->SetText(u"select id, doc from svc_read order by id");
  try {
    q.Open();
    ADD_FAILURE() << "opened outside a transaction";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Active transaction is required for operations with large objects");
  }
  EXPECT_FALSE(q.Active());
  EXPECT_FALSE(c_.InTransaction());

  c_.StartTransaction();
  q.Open();
  EXPECT_EQ(q.FieldByName(u"doc")->AsString(), u"one");
  q.Close();
  c_.Commit();

  for (const char16_t* option : {u"CacheBlobs=False", u"DeferredBlobRead=True"}) {
    SCOPED_TRACE(platform::StringToUtf8(option));
    ZOdeDidov later(nullptr);
    later.SetConnection(&c_);
    later.SQL()->SetText(u"select id, doc from svc_read order by id");
    later.SpecificOptions()->Add(option);
    later.Open();
    EXPECT_EQ(later.RecordCount(), 2);
  }
}

// In disconnected mode the connection comes and goes around each statement:
// an insert still takes one key from the sequence, and the record holds the
// key the row was stored with.
TEST_F(PgServiceTest, DisconnectedInsertKeepsTheStoredKey) {
  const String schema = [&] {
    ZOdeDidov r(nullptr);
    r.SetConnection(&c_);
    r.SQL()->SetText(u"select current_schema()");
    r.Open();
    return r.Fields()->Fields(0)->AsString();
  }();
  c_.ExecSQL(u"create table svc_disc (id serial primary key, name text, n int default 3)");
  TUniConnection d(nullptr);
  Configure(d, *kvdtest::FindPgServer());
  d.Options()->SetDisconnectedMode(true);
  for (const bool dml_refresh : {false, true}) {
    SCOPED_TRACE(dml_refresh ? "DMLRefresh" : "key only");
    ZOdeDidov q(nullptr);
    q.SetConnection(&d);
    q.SQL()->SetText(u"select id, name, n from " + schema + u".svc_disc");
    q.SetKeyFields(u"id");
    q.SpecificOptions()->Add(u"KeySequence=" + schema + u".svc_disc_id_seq");
    q.SetDMLRefresh(dml_refresh);
    q.Open();
    EXPECT_FALSE(d.Connected());
    q.Append();
    q.FieldByName(u"name")->SetAsString(u"x");
    q.Post();
    EXPECT_FALSE(d.Connected());
    const int64_t stored = Count(c_, u"select max(id) from svc_disc");
    EXPECT_EQ(q.FieldByName(u"id")->AsLargeInt(), stored);
    EXPECT_EQ(Count(c_, u"select last_value from svc_disc_id_seq"), stored);  // one value taken
    q.Edit();
    q.FieldByName(u"n")->SetAsInteger(5);
    q.Post();
    EXPECT_EQ(Count(c_, u"select n from svc_disc where id = " + platform::IntToStr(stored)), 5);
  }
}

// Expressions of the SELECT are no columns of the row an INSERT or UPDATE
// writes: the RETURNING list leaves them out, and the change goes through.
TEST_F(PgServiceTest, ReturningListLeavesOutExpressions) {
  c_.ExecSQL(u"insert into svc_t (id, name) values (1, 'x')");
  c_.ExecSQL(u"create table svc_other (id int primary key, label varchar(20))");
  const char16_t* sqls[] = {u"select id, name, 1 as one from svc_t",
                            u"select t.id, t.name, t.id + 1 as next, o.label from svc_t t "
                            u"left join svc_other o on o.id = t.id"};
  int id = 10;
  for (const char16_t* sql : sqls) {
    SCOPED_TRACE(platform::StringToUtf8(sql));
    ZOdeDidov q(nullptr);
    q.SetConnection(&c_);
    q.SQL()->SetText(sql);
    q.SetDMLRefresh(true);
    q.Open();
    q.Edit();
    q.FieldByName(u"name")->SetAsString(u"y");
    EXPECT_EQ(q.GetUpdateStatement(uni::stUpdate),
              u"UPDATE svc_t\r\nSET\r\n  name = :name\r\nWHERE\r\n  id = :Old_id\r\nRETURNING\r\n  id, name");
    q.Post();
    q.Append();
    q.FieldByName(u"id")->SetAsInteger(++id);
    q.FieldByName(u"name")->SetAsString(u"z");
    q.Post();
    EXPECT_EQ(Count(c_, u"select count(*) from svc_t where id = " + platform::IntToStr(id) + u" and name = 'z'"), 1);
  }
  EXPECT_EQ(Count(c_, u"select count(*) from svc_t where id = 1 and name = 'y'"), 1);
}

}  // namespace
