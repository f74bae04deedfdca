// The driver connection, command and record set against the test cluster:
// connecting, fetching in blocks, all at once and unidirectionally, several
// result sets, the fields of a result (sizes, field objects, what the text and
// the catalog tell of them), char(n) trimmed at fetch, rows of every size
// decoded in place, and the messages of failed commands and record sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "dataaccess/common/cr_transaction.h"
#include "dataaccess/postgresql/pg_data_types.h"
#include "dataaccess/postgresql/pg_geometric.h"
#include "dataaccess/postgresql/pg_objects.h"
#include "dataaccess/postgresql/pg_time_stamp.h"
#include "platform/core/codepage.h"
#include "platform/core/datetime.h"
#include "platform/core/numconv.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"

namespace {

using namespace pgdrivertest;
using namespace dataaccess;
using pg::EPgError;

TEST(PgDriver, ConnectsAndFetchesRowsAllAtOnce) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  EXPECT_TRUE(c->GetConnected());
  EXPECT_TRUE(c->IntegerDateTimes());
  EXPECT_GE(c->GetMajorServerVersion(), 15);
  EXPECT_TRUE(c->VersionIsEqualOrHigher(8, 1));
  for (bool simple : {true, false}) {
    std::vector<Row> rows = Query(*c, u"SELECT g, 'r' || g AS name FROM generate_series(1, 60) g",
                                  [&](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, simple); });
    ASSERT_EQ(rows.size(), 60u);
    EXPECT_EQ(rows[0][0].AsInteger(), 1);
    EXPECT_EQ(Text(rows[59][1]), "r60");
  }
}

// A field takes the record store's size for its type: an int4 sized as a
// pointer overran the 4-byte buffers a dataset reads it into.
TEST(PgDriver, FieldsTakeTheRecordStoresSizes) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  pg::TPgSQLRecordSet rs;
  rs.SetConnection(c.get());
  rs.SetSQL(u"SELECT 1::int2 AS a, 2::int4 AS b, 3::int8 AS c, true AS d, 1.5::float8 AS e, 'x'::char(3) AS f");
  rs.Open();
  for (int i = 0; i < rs.Fields().Count(); ++i) {
    const TFieldDesc* f = rs.Fields().Items(i);
    EXPECT_EQ(f->Size(), DefaultFieldSize(f->DataType(), f->Length())) << i;
  }
  EXPECT_EQ(rs.Fields().Items(1)->Size(), 4u);
}

// A system column of type oid named "oid" in any case is an integer even
// with OIDAsInt off; any other oid column is a large object.
TEST(PgDriver, SystemColumnNamedOidIsAnInteger) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"CREATE TEMP TABLE with_rows (id int); INSERT INTO with_rows VALUES (1)");
  const struct {
    const char16_t* select;
    TDataTypeCode type;
  } cases[] = {
      {u"tableoid AS oid", dcInt32},       {u"tableoid AS \"OID\"", dcInt32}, {u"tableoid AS \"oId\"", dcInt32},
      {u"tableoid", pg::dcPgLargeObject},  {u"id::oid AS oid", pg::dcPgLargeObject},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(platform::StringToUtf8(k.select));
    pg::TPgSQLRecordSet rs;
    rs.SetConnection(c.get());
    rs.SetSQL(String(u"SELECT ") + k.select + u" FROM with_rows");
    rs.Open();
    EXPECT_EQ(rs.Fields().Items(0)->DataType(), k.type);
    rs.Close();
  }
}

TEST(PgDriver, ConnectFailureNamesTheDatabaseError) {
  KVD_REQUIRE_PG(server);
  auto [error, fatal] = ServerError([&] {
    Connect(server, [](pg::TPgSQLConnection& c) { c.SetProp(prop::Database, u"no_such_database"); });
  });
  EXPECT_EQ(error.rfind("3D000 Cannot connect to database\r", 0), 0u) << error;
  EXPECT_TRUE(fatal);
}

TEST(PgDriver, ClientEncodingAndSchemaAreSetOnConnect) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) {
    conn.SetProp(prop::UseUnicode, false);
    conn.SetProp(prop::Charset, u" win1251 ");
    conn.SetProp(prop::Schema, u"pg_catalog");
  });
  EXPECT_EQ(Text(Query(*c, u"SHOW client_encoding")[0][0]), "WIN1251");
  EXPECT_EQ(platform::StringToUtf8(c->GetCurrentSchema()), "pg_catalog");
  // Cyrillic travels in the ANSI code page (1251) both ways.
  std::vector<Row> rows = Query(*c, u"SELECT :p::text", [](pg::TPgSQLRecordSet& rs) {
    rs.GetCommand()->FindParam(u"p")->SetValue(Variant(String(u"Ѓорѓи")));
  });
  EXPECT_EQ(rows[0][0].AsString(), u"Ѓорѓи");
  c->SetProp(prop::Schema, u"");
  EXPECT_EQ(platform::StringToUtf8(c->GetCurrentSchema()), "public");
  Variant schema;
  c->GetProp(prop::Schema, schema);
  EXPECT_EQ(schema.AsString(), u"public");
}

TEST(PgDriver, ResultsInBlocksInsideAndOutsideATransaction) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  for (bool simple : {true, false}) {
    for (bool in_transaction : {false, true}) {
      SCOPED_TRACE(std::string(simple ? "simple" : "extended") + (in_transaction ? ", in a transaction" : ""));
      if (in_transaction) c->GetInternalTransaction()->StartTransaction();
      pg::TPgSQLRecordSet rs;
      rs.SetConnection(c.get());
      rs.SetSQL(u"SELECT g FROM generate_series(1, 60) g");
      rs.SetProp(prop::UnpreparedExecute, simple);
      rs.SetProp(prop::FetchAll, false);
      rs.Open();
      // The first block is read by Open; the others as the walk goes on.
      EXPECT_EQ(rs.RowsFetched(), 25);
      std::vector<Row> rows;
      ReadAll(rs, rows);
      ASSERT_EQ(rows.size(), 60u);
      EXPECT_EQ(rows[59][0].AsInteger(), 60);
      EXPECT_EQ(rs.RowsFetched(), 60);
      rs.Close();
      // The connection is free for the next statement.
      EXPECT_EQ(Count(*c, u"SELECT 7"), 7);
      if (in_transaction) c->GetInternalTransaction()->Commit();
    }
  }
}

// A fetch cancelled before its first block leaves the rows the server sent
// for it unread; closing reads past them, in both protocols. A cursor WITH
// HOLD reads in blocks outside a transaction, on the main connection.
TEST(PgDriver, CancelledFirstBlockAndCursorWithHold) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  for (bool simple : {true, false}) {
    SCOPED_TRACE(simple ? "simple" : "extended");
    c->GetInternalTransaction()->StartTransaction();
    {
      pg::TPgSQLRecordSet rs;
      rs.SetConnection(c.get());
      rs.SetSQL(u"SELECT g FROM generate_series(1, 60) g");
      rs.SetProp(prop::UnpreparedExecute, simple);
      rs.SetProp(prop::FetchAll, false);
      rs.SetProp(prop::FetchRows, 10);
      rs.Open();
      EXPECT_EQ(rs.RowsFetched(), 10);
      rs.Close();
      // The count of rows read is this execution's.
      rs.OnBeforeFetch = [](bool& cancel) { cancel = true; };
      rs.Open();
      Variant fetched;
      rs.GetProp(prop::RecordCount, fetched);
      EXPECT_EQ(fetched.AsInteger(), 0);
      rs.Close();
    }
    EXPECT_EQ(Count(*c, u"SELECT 7"), 7);
    c->GetInternalTransaction()->Commit();

    pg::TPgSQLRecordSet rs;
    rs.SetConnection(c.get());
    rs.SetSQL(u"SELECT g FROM generate_series(1, 60) g");
    rs.SetProp(prop::UnpreparedExecute, simple);
    rs.SetProp(prop::FetchAll, false);
    rs.SetProp(prop::FetchRows, 25);
    rs.SetProp(prop::CursorWithHold, true);
    rs.Open();
    EXPECT_EQ(rs.RowsFetched(), 25);
    EXPECT_FALSE(c->GetInTransaction());
    std::vector<Row> rows;
    ReadAll(rs, rows);
    ASSERT_EQ(rows.size(), 60u);
    EXPECT_EQ(rows[59][0].AsInteger(), 60);
    // The last block closed the cursor.
    EXPECT_EQ(Count(*c, u"SELECT count(*) FROM pg_cursors WHERE is_holdable"), 0);
    rs.Close();
  }
}

// A unidirectional read fills the block of the previous records again: the
// store never holds more than one block, heap strings and value objects
// are recycled, and values and record numbers run on unbroken.
TEST(PgDriver, UniDirectionalReadReusesItsBlock) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnableGeometrics, true); });
  constexpr int kRows = 5000;
  constexpr int kFetchRows = 100;
  for (bool simple : {true, false}) {
    SCOPED_TRACE(simple ? "simple" : "extended");
    pg::TPgSQLRecordSet rs;
    rs.SetConnection(c.get());
    rs.SetSQL(u"SELECT g, ('v' || g)::varchar(40) AS s, point(g, -g) AS p, repeat('m', g % 7) AS m "
              u"FROM generate_series(1, 5000) g");
    rs.SetProp(prop::UnpreparedExecute, simple);
    rs.SetProp(prop::UniDirectional, true);
    rs.SetProp(prop::FetchRows, kFetchRows);
    rs.SetProp(prop::FlatBuffers, false);  // the varchar lives in the string heap
    rs.Open();
    const TFieldDesc* s_field = rs.FieldByName(u"s");
    ASSERT_EQ(s_field->DataType(), dcExtWideString);  // a Unicode connection
    void* rec = rs.AllocRecBuf();
    struct Free {
      TData& rs;
      void* rec;
      ~Free() { rs.FreeRecBuf(rec); }
    } free_rec{rs, rec};
    std::set<const void*> strings;
    std::set<const void*> blocks;
    int n = 0;
    for (;;) {
      rs.GetNextRecord(rec);
      if (rs.Eof()) break;
      ++n;
      Variant v;
      rs.GetFieldAsVariant(1, rec, v);
      ASSERT_EQ(v.AsInteger(), n);
      rs.GetFieldAsVariant(2, rec, v);
      ASSERT_EQ(Text(v), "v" + std::to_string(n));
      rs.GetFieldAsVariant(3, rec, v);
      pg::TPgPoint expected;
      expected.SetAsString(platform::Utf8ToString("(" + std::to_string(n) + "," + std::to_string(-n) + ")"));
      ASSERT_EQ(v.AsString(), expected.AsString());
      rs.GetFieldAsVariant(4, rec, v);
      ASSERT_EQ(Text(v), std::string(static_cast<size_t>(n % 7), 'm'));
      ASSERT_EQ(rs.RecordNo(), n);
      ASSERT_EQ(rs.RecordCount(), (n + kFetchRows - 1) / kFetchRows * kFetchRows);
      int held = 0;
      for (TBlockHeader* b = rs.BlockMan().FirstBlock(); b != nullptr; b = b->Next) ++held;
      ASSERT_EQ(held, 1) << "row " << n;
      blocks.insert(rs.BlockMan().FirstBlock());
      const void* s_buf = nullptr;
      std::memcpy(&s_buf, static_cast<const uint8_t*>(rec) + s_field->Offset(), sizeof s_buf);
      strings.insert(s_buf);
    }
    EXPECT_EQ(n, kRows);
    // The rows end with a full block: the fetch that found no more left the
    // last records, and the copy of the last one, intact.
    Variant last;
    rs.GetFieldAsVariant(2, rec, last);
    EXPECT_EQ(Text(last), "v5000");
    rs.GetFieldAsVariant(3, rec, last);
    pg::TPgPoint last_point;
    last_point.SetAsString(u"(5000,-5000)");
    EXPECT_EQ(last.AsString(), last_point.AsString());
    EXPECT_EQ(blocks.size(), 1u);
    EXPECT_LE(strings.size(), static_cast<size_t>(2 * kFetchRows));
    rs.Close();
    EXPECT_EQ(Count(*c, u"SELECT 7"), 7);
  }
}

// The driver's own failures reach the caller with their messages, and the
// command or record set is ready for the next statement afterwards.
TEST(PgDriver, CommandAndRecordSetFailuresCarryTheirMessages) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"CREATE TEMP TABLE target (id int)");
  auto record_set = [&](const String& sql, bool simple, bool fetch_all) {
    auto rs = std::make_unique<pg::TPgSQLRecordSet>();
    rs->SetConnection(c.get());
    rs->SetSQL(sql);
    rs->SetProp(prop::UnpreparedExecute, simple);
    rs->SetProp(prop::FetchAll, fetch_all);
    return rs;
  };
  const struct {
    const char* name;
    std::function<void()> run;
    const char16_t* message;
  } cases[] = {
      {"no connection",
       [] {
         pg::TPgSQLCommand cmd;
         cmd.SetSQL(u"SELECT 1");
         cmd.Prepare();
       },
       u"Connection is not defined"},
      {"blank text",
       [&] {
         pg::TPgSQLCommand cmd;
         cmd.SetConnection(c.get());
         cmd.SetSQL(u" \r\n\t ");
         cmd.Prepare();
       },
       u"No SQL statement provided"},
      {"only a comment, extended",
       [&] {
         pg::TPgSQLCommand cmd;
         cmd.SetConnection(c.get());
         cmd.SetSQL(u"/* nothing */\r\n-- at all\r\n");
         cmd.Execute();
       },
       u"No SQL statement provided"},
      {"only a comment, simple",
       [&] {
         pg::TPgSQLCommand cmd;
         cmd.SetConnection(c.get());
         cmd.SetProp(prop::UnpreparedExecute, true);
         cmd.SetSQL(u"/* nothing */");
         cmd.Execute();
       },
       u"No SQL statement provided"},
      {"REFCURSOR outside a transaction",
       [&] {
         auto* cursor = new pg::TPgRefCursor();
         cursor->Assign(c.get(), u"some cursor");
         pg::TPgSQLCommand cmd;
         cmd.SetConnection(c.get());
         cmd.SetCursor(cursor);
         cursor->Release();
         cmd.Prepare();
       },
       u"Active transaction is required for operations with REFCURSOR"},
      {"markers the parameters do not cover",
       [&] {
         pg::TPgSQLCommand cmd;
         cmd.SetConnection(c.get());
         cmd.SetSQL(u"SELECT $1::int");
         cmd.Execute();
       },
       u"Invalid parameters specified"},
      {"INSERT opened, simple", [&] { record_set(u"INSERT INTO target VALUES (1)", true, true)->Open(); },
       u"SQL statement doesn't return rows"},
      {"INSERT opened, extended", [&] { record_set(u"INSERT INTO target VALUES (1)", false, true)->Open(); },
       u"SQL statement doesn't return rows"},
      {"cursor fetch after the transaction ended",
       [&] {
         auto rs = record_set(u"SELECT g FROM generate_series(1, 60) g", false, false);
         c->GetInternalTransaction()->StartTransaction();
         rs->Prepare();
         c->GetInternalTransaction()->Commit();
         rs->Open();
       },
       u"Active transaction is required for using FetchAll = False mode"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    String message;
    try {
      k.run();
    } catch (const platform::Exception& e) {
      message = e.Message();
    }
    EXPECT_EQ(platform::StringToUtf8(message), platform::StringToUtf8(k.message));
    EXPECT_FALSE(c->GetInTransaction());
    EXPECT_EQ(Count(*c, u"SELECT 7"), 7);
  }
  // An INSERT opened as a query has run once each time before the error.
  EXPECT_EQ(Count(*c, u"SELECT count(*) FROM target"), 2);
}

// A leading comment does not hide a SELECT (and is not sent); an
// unprepared command is unprepared again after it ran, and after a
// failure too.
TEST(PgDriver, CommentBeforeSelectAndUnpreparedExecution) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  for (bool simple : {true, false}) {
    SCOPED_TRACE(simple ? "simple" : "extended");
    c->GetInternalTransaction()->StartTransaction();
    std::vector<Row> rows = Query(*c, u"/* comment :x */ SELECT g FROM generate_series(1, 30) g",
                                  [&](pg::TPgSQLRecordSet& rs) {
                                    rs.SetProp(prop::UnpreparedExecute, simple);
                                    rs.SetProp(prop::FetchAll, false);
                                    auto* cmd = static_cast<pg::TPgSQLCommand*>(rs.GetCommand());
                                    EXPECT_EQ(cmd->GetParsedStmtType(), pg::stSelect);
                                    EXPECT_EQ(cmd->GetParamCount(), 0);
                                  });
    c->GetInternalTransaction()->Commit();
    EXPECT_EQ(rows.size(), 30u);
    pg::TPgSQLCommand cmd;
    cmd.SetConnection(c.get());
    cmd.SetProp(prop::UnpreparedExecute, simple);
    cmd.SetSQL(u"SELECT 1");
    cmd.Execute();
    EXPECT_EQ(cmd.GetCursorState(), csInactive);
    cmd.SetSQL(u"SELECT 1/0");
    EXPECT_THROW(cmd.Execute(), EPgError);
    EXPECT_EQ(cmd.GetCursorState(), csInactive);
    EXPECT_EQ(Count(*c, u"SELECT 7"), 7);
  }
}

// A record set described once (prepared) and opened again after its table
// changed: the simple query brings other columns than described; they are
// refused with a clear error, neither written past the record nor into the
// fields of other columns.
TEST(PgDriver, OtherColumnsThanDescribedAreRefused) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  const struct {
    const char16_t* change;
    size_t columns_after;
  } cases[] = {
      {u"ALTER TABLE t ADD COLUMN d text DEFAULT 'dddddddddddddddddddddddddddddddddddddddddddd'", 4},
      {u"ALTER TABLE t DROP COLUMN b", 2},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(platform::StringToUtf8(k.change));
    c->ExecCommand(u"DROP TABLE IF EXISTS t; CREATE TEMP TABLE t (a int, b text, c int); "
                   u"INSERT INTO t SELECT g, 'b' || g, -g FROM generate_series(1, 30) g");
    pg::TPgSQLRecordSet rs;
    rs.SetConnection(c.get());
    rs.SetSQL(u"SELECT * FROM t");
    rs.SetProp(prop::UnpreparedExecute, true);
    rs.Prepare();
    rs.Open();
    std::vector<Row> rows;
    ReadAll(rs, rows);
    EXPECT_EQ(rows.size(), 30u);
    rs.Close();
    c->ExecCommand(k.change);
    String message;
    try {
      rs.Open();
    } catch (const platform::Exception& e) {
      message = e.Message();
    }
    EXPECT_EQ(platform::StringToUtf8(message), "The statement's result columns differ from the described fields");
    EXPECT_EQ(Count(*c, u"SELECT 7"), 7);
    rs.Close();
    rs.UnPrepare();
    rows.clear();
    rs.Open();
    ReadAll(rs, rows);
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows[0].size(), k.columns_after);
    rs.Close();
  }
}

TEST(PgDriver, SeveralResultSetsLeaveTheLastInTheStore) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  std::vector<Row> rows = Query(*c, u"SELECT 1 AS a; SELECT 'x' AS b, g AS c FROM generate_series(1, 30) g",
                                [](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, true); });
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(Text(rows[0][0]), "x");
  EXPECT_EQ(rows[29][1].AsInteger(), 30);
  EXPECT_EQ(Count(*c, u"SELECT 8"), 8);
}

// The field-object hook is asked for each complex field of a row: a large
// object it answers is the field's, anything else it answers is released.
TEST(PgDriver, FieldObjectHookIsAskedFirst) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnablePgTimeStamps, true); });
  std::vector<TDataTypeCode> asked;
  std::vector<TSharedObject*> answered;
  pg::TPgSQLRecordSet rs;
  rs.SetConnection(c.get());
  rs.SetSQL(u"SELECT 42::oid AS lo, date '2024-02-29' AS d, 1 AS i");
  rs.OnCreateFieldObject = [&](TDataTypeCode t) -> TSharedObject* {
    asked.push_back(t);
    TSharedObject* o = t == pg::dcPgLargeObject ? static_cast<TSharedObject*>(new pg::TPgSQLLargeObject(c.get()))
                                               : new pg::TPgDate();
    o->AddRef();  // kept here to see what the record set does with it
    answered.push_back(o);
    return o;
  };
  rs.Open();
  void* rec = rs.AllocRecBuf();
  rs.SetToBegin();
  rs.GetNextRecord(rec);
  // Asked for the complex fields only, each time their objects are made.
  EXPECT_NE(std::find(asked.begin(), asked.end(), pg::dcPgLargeObject), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), pg::dcPgDate), asked.end());
  EXPECT_EQ(std::count(asked.begin(), asked.end(), pg::dcPgLargeObject),
            std::count(asked.begin(), asked.end(), pg::dcPgDate));
  TSharedObject* lo = rs.GetFieldObject(1, rec);
  EXPECT_NE(std::find(answered.begin(), answered.end(), lo), answered.end());
  EXPECT_EQ(static_cast<pg::TPgSQLLargeObject*>(lo)->OID(), 42);
  EXPECT_EQ(std::find(answered.begin(), answered.end(), rs.GetFieldObject(2, rec)), answered.end());
  rs.FreeRecBuf(rec);
  rs.Close();
  for (TSharedObject* o : answered) {
    EXPECT_EQ(o->RefCount(), 1);
    o->Release();
  }
}

TEST(PgDriver, NoticesReachTheConnectionDecoded) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  std::vector<String> notices;
  c->OnNotice = [&](pg::TPgErrors& errors) {
    for (int i = 0; i < errors.Count(); ++i) notices.push_back(errors.Items(i).Message());
  };
  c->ExecCommand(u"DO $$ BEGIN RAISE NOTICE 'кирилица'; END $$");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], u"кирилица");
}

// A string wider in bytes than the field's characters (a multi-byte client
// encoding into an 8-bit field) is cut at the field, not written past it.
TEST(PgDriver, StringLongerInBytesThanItsFieldIsCut) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::UseUnicode, false); });
  for (bool simple : {true, false}) {
    std::vector<Row> rows = Query(*c, u"SELECT repeat(chr(1078), 5)::varchar(5) AS a, 'tail'::varchar(4) AS b",
                                  [&](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, simple); });
    EXPECT_EQ(rows[0][0].AsAnsiString().size(), 5u);
    EXPECT_EQ(Text(rows[0][1]), "tail");
  }
}

TEST(PgDriver, ValueObjectFieldsSortLocally) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) {
    conn.SetProp(prop::EnablePgTimeStamps, true);
    conn.SetProp(prop::EnableGeometrics, true);
  });
  pg::TPgSQLRecordSet rs;
  rs.SetConnection(c.get());
  rs.SetSQL(u"SELECT t, p FROM (VALUES (timestamp 'infinity', point '(3,1)'), (timestamp '2001-01-01', point "
            u"'(1,1)'), (timestamp '0044-03-15 BC', point '(2,1)'), (timestamp '-infinity', point '(0,1)')) v(t, p)");
  rs.Open();
  rs.SetProp(prop::IndexFieldNames, u"t");
  std::vector<Row> rows;
  ReadAll(rs, rows);
  ASSERT_EQ(rows.size(), 4u);
  const std::vector<String> order = {u"(0,1)", u"(2,1)", u"(1,1)", u"(3,1)"};
  for (size_t i = 0; i < 4; ++i) {
    pg::TPgPoint expected;
    expected.SetAsString(order[i]);
    EXPECT_EQ(rows[i][1].AsString(), expected.AsString()) << i;
  }
  // Geometric values sort by their text.
  rs.SetProp(prop::IndexFieldNames, u"p");
  rows.clear();
  ReadAll(rs, rows);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[0][1].AsString() < rows[1][1].AsString() && rows[1][1].AsString() < rows[2][1].AsString() &&
              rows[2][1].AsString() < rows[3][1].AsString());
  rs.Close();
}

TEST(PgDriver, ExtendedFieldInformationFromTheTextAndTheCatalog) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"CREATE TEMP TABLE t1 (id serial PRIMARY KEY, name text NOT NULL DEFAULT 'x', code int)");
  c->ExecCommand(u"CREATE TEMP TABLE t2 (id int, val text)");
  c->ExecCommand(u"INSERT INTO t1 (code) VALUES (5); INSERT INTO t2 VALUES (1, 'v')");
  for (bool catalog : {false, true}) {
    for (bool simple : {false, true}) {
      SCOPED_TRACE(std::string(catalog ? "with the catalog" : "from the text") + (simple ? ", simple" : ""));
      pg::TPgSQLRecordSet rs;
      rs.SetConnection(c.get());
      rs.SetSQL(u"SELECT a.id AS key, a.name, count(*) OVER () AS n, b.* FROM t1 a JOIN t2 b ON a.id = b.id");
      rs.SetProp(prop::ExtendedFieldsInfo, catalog);
      rs.SetProp(prop::DefaultValues, catalog);
      rs.SetProp(prop::UnpreparedExecute, simple);
      rs.Open();
      auto field = [&](const char16_t* name) { return static_cast<pg::TPgSQLFieldDesc*>(rs.FieldByName(name)); };
      auto table = [](pg::TPgSQLFieldDesc* f) {
        return f->TableInfo() != nullptr ? platform::StringToUtf8(f->TableInfo()->TableName()) : std::string("-");
      };
      EXPECT_EQ(platform::StringToUtf8(field(u"key")->ActualName()), "id");
      EXPECT_EQ(table(field(u"key")), "t1");
      EXPECT_EQ(table(field(u"n")), "-");
      EXPECT_EQ(table(field(u"val")), "t2");
      if (catalog) {
        EXPECT_TRUE(field(u"key")->IsAutoIncrement());
        EXPECT_FALSE(field(u"key")->Required());
        EXPECT_EQ(platform::StringToUtf8(field(u"name")->DefaultExpr()), "'x'::text");
        EXPECT_TRUE(field(u"name")->Required());
      }
      std::vector<Row> rows;
      ReadAll(rs, rows);
      EXPECT_EQ(rows.size(), 1u);
      rs.Close();
    }
  }
}

}  // namespace

namespace {

// The text a string field holds in the record itself (what was stored at
// fetch time, before any trimming on reading).
std::u16string StoredText(const pg::TPgSQLRecordSet& rs, const TFieldDesc* fd, const void* rec) {
  const auto* place = static_cast<const uint8_t*>(rec) + fd->Offset();
  if (fd->DataType() == dcString) return platform::AnsiToString(reinterpret_cast<const char*>(place));
  std::u16string text;
  for (char16_t c; std::memcpy(&c, place + 2 * text.size(), 2), c != 0;) text += c;
  return text;
}

// char(n) values lose their blanks at fetch time when TrimFixedChar is on,
// in text and binary form, 8-bit and UTF-16; varchar values keep theirs.
TEST(PgDriver, FixedCharsAreTrimmedAtFetchWhenAsked) {
  KVD_REQUIRE_PG(server);
  for (bool unicode : {false, true}) {
    std::vector<std::u16string> values = {u"", u"a", u"a b", u"abcdefghij", u"abcdefghijklmnopqrstuvwxyz0123",
                                          u" lead"};
    if (unicode) values.push_back(u"x\u0436 \u0436");
    String list;
    for (size_t i = 0; i < values.size(); ++i)
      list += (i > 0 ? u", (" : u"(") + platform::IntToStr(static_cast<int>(i)) + u", '" + values[i] + u"')";
    const String sql = u"SELECT v::char(30) AS f, (v || '  ')::varchar(32) AS v FROM (VALUES " + list +
                       u") t(n, v) ORDER BY n";
    auto c = Connect(server, [&](pg::TPgSQLConnection& conn) { conn.SetProp(prop::UseUnicode, unicode); });
    for (bool simple : {true, false}) {
      for (bool trim : {true, false}) {
        SCOPED_TRACE(std::string(unicode ? "unicode " : "ansi ") + (simple ? "text " : "binary ") +
                     (trim ? "trimmed" : "padded"));
        pg::TPgSQLRecordSet rs;
        rs.SetConnection(c.get());
        rs.SetSQL(sql);
        rs.SetProp(prop::UnpreparedExecute, simple);
        rs.SetTrimFixedChar(trim);
        rs.Open();
        ASSERT_EQ(rs.Fields().Items(0)->DataType(), unicode ? dcWideString : dcString);
        void* rec = rs.AllocRecBuf();
        struct Free {
          TData& rs;
          void* rec;
          ~Free() { rs.FreeRecBuf(rec); }
        } free_rec{rs, rec};
        size_t n = 0;
        for (rs.SetToBegin();; ++n) {
          rs.GetNextRecord(rec);
          if (rs.Eof()) break;
          ASSERT_LT(n, values.size());
          const std::u16string padded = values[n] + std::u16string(30 - values[n].size(), u' ');
          EXPECT_EQ(StoredText(rs, rs.Fields().Items(0), rec), trim ? values[n] : padded) << n;
          EXPECT_EQ(StoredText(rs, rs.Fields().Items(1), rec), values[n] + u"  ") << n;
        }
        EXPECT_EQ(n, values.size());
      }
    }
  }
}

// Rows come whole or in pieces from the socket, lie across the end of the
// receive buffer, or exceed it: every value arrives as sent.
TEST(PgDriver, RowsOfEverySizeArriveWhole) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  const String sql =
      u"SELECT g, md5(g::text)::varchar(32) AS h, repeat('r', CASE WHEN g % 500 = 0 THEN 300000 + g ELSE g % 97 END) "
      u"AS t, g % 3 = 0 AS b, date '2024-01-01' + g AS d FROM generate_series(1, 3000) g";
  for (bool simple : {true, false}) {
    SCOPED_TRACE(simple ? "text" : "binary");
    std::vector<Row> rows = Query(*c, sql, [&](pg::TPgSQLRecordSet& rs) {
      rs.SetProp(prop::UnpreparedExecute, simple);
      rs.SetProp(prop::FetchRows, 700);
    });
    ASSERT_EQ(rows.size(), 3000u);
    for (int g = 1; g <= 3000; ++g) {
      const Row& r = rows[static_cast<size_t>(g - 1)];
      ASSERT_EQ(r[0].AsInteger(), g);
      ASSERT_EQ(Text(r[1]).size(), 32u) << g;
      ASSERT_EQ(Text(r[2]).size(), static_cast<size_t>(g % 500 == 0 ? 300000 + g : g % 97)) << g;
      ASSERT_EQ(r[3].AsBoolean(), g % 3 == 0) << g;
      ASSERT_EQ(r[4].AsDate(), platform::EncodeDate(2024, 1, 1) + g) << g;
    }
  }
}


// A row gathered whole in the receive buffer is decoded in place; one larger
// than the buffer goes value by value through the converters. Both give the
// same values for every kind of column, NULL, empty and padded included.
TEST(PgDriver, RowsDecodedInPlaceMatchRowsReadValueByValue) {
  KVD_REQUIRE_PG(server);
  const String sql =
      u"SELECT v.*, v.c::char(8) AS cf, v.w::varchar(3) AS wc, repeat('p', CASE WHEN k = 1 THEN 300000 ELSE 3 END) AS pad FROM (VALUES "
      u"(1, 1::int2, 2::int4, 3::int8, 1.5::float4, 2.25::float8, date '1899-12-29', "
      u"timestamp '1899-12-29 23:59:59.999999', true, 'abc'::varchar(10), 'ab'::char(8), 'x\u0436 \u0436 '::varchar(10), "
      u"12.5::numeric(8,2)), "
      u"(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
      u"(3, (-32768)::int2, (-2147483648)::int4, (-9223372036854775808)::int8, -0.1::float4, 1e300::float8, "
      u"date '2024-02-29', timestamp '2024-02-29 12:00:00.5', false, ''::varchar(10), ''::char(8), "
      u"''::varchar(10), -0.01::numeric(8,2)), "
      u"(4, 0::int2, 0::int4, 0::int8, 0::float4, 0::float8, date '1899-12-30', timestamp '1899-12-30 00:00:00', "
      u"true, 'a  '::varchar(10), 'abcdefgh'::char(8), '\u0436'::varchar(10), 0::numeric(8,2))"
      u") v(n, i2, i4, i8, f4, f8, d, ts, b, s, c, w, num) CROSS JOIN (VALUES (0), (1)) kk(k) ORDER BY n, k";
  for (bool unicode : {false, true}) {
    auto c = Connect(server, [&](pg::TPgSQLConnection& conn) { conn.SetProp(prop::UseUnicode, unicode); });
    for (bool simple : {true, false}) {
      for (bool trim : {true, false}) {
        SCOPED_TRACE(std::string(unicode ? "unicode " : "ansi ") + (simple ? "text " : "binary ") +
                     (trim ? "trimmed" : "padded"));
        std::vector<Row> rows = Query(*c, sql, [&](pg::TPgSQLRecordSet& rs) {
          rs.SetProp(prop::UnpreparedExecute, simple);
          rs.SetTrimFixedChar(trim);
        });
        ASSERT_EQ(rows.size(), 8u);
        for (size_t r = 0; r < rows.size(); r += 2) {
          ASSERT_EQ(rows[r].size(), 16u);
          ASSERT_EQ(Text(rows[r + 1][15]).size(), 300000u);
          for (size_t f = 0; f < 15; ++f) {
            EXPECT_EQ(Text(rows[r][f]), Text(rows[r + 1][f])) << "row " << r / 2 + 1 << " field " << f;
            if (rows[r][f].VarType() == platform::varDouble || rows[r][f].VarType() == platform::varDate) {
              EXPECT_EQ(rows[r][f].AsDouble(), rows[r + 1][f].AsDouble()) << "row " << r / 2 + 1 << " field " << f;
            }
          }
        }
        for (size_t f = 1; f < 15; ++f) EXPECT_EQ(Text(rows[2][f]), "NULL") << f;
        EXPECT_EQ(Text(rows[0][13]), trim ? "ab" : "ab      ");
        EXPECT_EQ(Text(rows[0][14]), "x\xD0\xB6 ");  // cut to its length
        EXPECT_EQ(Text(rows[0][11]), "x\xD0\xB6 \xD0\xB6 ");
        EXPECT_EQ(Text(rows[4][13]), trim ? "" : "        ");
        EXPECT_EQ(Text(rows[6][13]), "abcdefgh");
        EXPECT_EQ(Text(rows[4][9]), "");
      }
    }
  }
}

// Notices between the rows of a result reach the connection, each once and in
// order, and an error after some rows fails the open and leaves the
// connection ready, however many rows were already buffered.
TEST(PgDriver, NoticesAndErrorsBetweenTheRowsOfAResult) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  std::vector<String> notices;
  c->OnNotice = [&](pg::TPgErrors& errors) {
    for (int i = 0; i < errors.Count(); ++i) notices.push_back(errors.Items(i).Message());
  };
  c->ExecCommand(
      u"CREATE FUNCTION pg_temp.noisy(n int) RETURNS int AS $$ BEGIN IF n % 100 = 0 THEN RAISE NOTICE 'row %', n; "
      u"END IF; RETURN n; END $$ LANGUAGE plpgsql");
  for (bool simple : {true, false}) {
    SCOPED_TRACE(simple ? "text" : "binary");
    notices.clear();
    std::vector<Row> rows = Query(*c, u"SELECT g, pg_temp.noisy(g) AS n FROM generate_series(1, 1000) g",
                                  [&](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, simple); });
    ASSERT_EQ(rows.size(), 1000u);
    for (int g = 1; g <= 1000; ++g) ASSERT_EQ(rows[static_cast<size_t>(g - 1)][1].AsInteger(), g);
    ASSERT_EQ(notices.size(), 10u);
    for (size_t i = 0; i < notices.size(); ++i)
      EXPECT_EQ(notices[i], u"row " + platform::IntToStr(static_cast<int>(i + 1) * 100));
    const auto failure = ServerError([&] {
      Query(*c, u"SELECT g, 1 / (g - 900) AS q FROM generate_series(1, 1000) g",
            [&](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, simple); });
    });
    EXPECT_EQ(failure.first, "22012 division by zero");
    EXPECT_FALSE(failure.second);
    EXPECT_EQ(Count(*c, u"SELECT 7"), 7);
  }
}

}  // namespace