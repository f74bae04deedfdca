// The driver connection, command and record set against the test cluster:
// statements with parameters through both protocols, fetching in blocks,
// all at once and unidirectionally, several result sets, REFCURSOR, large
// objects, transactions, literals that no value can break out of, and the
// failures a user meets (a backend ended mid-fetch, time-outs, cancel,
// values that do not convert, a result that no longer fits its fields).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

#include "dataaccess/common/blob.h"
#include "dataaccess/common/cr_transaction.h"
#include "dataaccess/postgresql/pg_data_types.h"
#include "dataaccess/postgresql/pg_geometric.h"
#include "dataaccess/postgresql/pg_objects.h"
#include "dataaccess/postgresql/pg_sql_loader.h"
#include "dataaccess/postgresql/pg_time_stamp.h"
#include "platform/core/codepage.h"
#include "platform/core/datetime.h"
#include "platform/core/numconv.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"

namespace {

using namespace pgdrivertest;
using namespace dataaccess;
using pg::EPgError;

// The server error a call raises (its SQLSTATE and whether it is fatal).
template <typename F>
std::pair<std::string, bool> ServerError(F f) {
  try {
    f();
  } catch (const EPgError& e) {
    return {platform::StringToUtf8(e.ErrorCode()) + " " + platform::StringToUtf8(e.Message()), e.IsFatalError()};
  }
  return {"no error", false};
}

int Count(pg::TPgSQLConnection& c, const String& sql) { return Query(c, sql)[0][0].AsInteger(); }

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

TEST(PgDriver, StatementsWithoutRowsAndRowsAffected) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"CREATE TEMP TABLE t (id int PRIMARY KEY, name text)");
  pg::TPgSQLCommand cmd;
  cmd.SetConnection(c.get());
  cmd.SetSQL(u"INSERT INTO t SELECT g, :name || g FROM generate_series(1, :n) g");
  ASSERT_EQ(cmd.GetParamCount(), 2);
  cmd.FindParam(u"name")->SetValue(Variant(String(u"n")));
  cmd.FindParam(u"n")->SetValue(Variant(5));
  cmd.Execute();
  EXPECT_EQ(cmd.RowsAffected(), 5);
  EXPECT_FALSE(cmd.GetPrepared());
  // A duplicate key is a key violation; the connection goes on.
  auto [error, fatal] = ServerError([&] { cmd.Execute(); });
  EXPECT_EQ(error.substr(0, 5), "23505");
  EXPECT_FALSE(fatal);
  EXPECT_EQ(Count(*c, u"SELECT count(*) FROM t"), 5);
  // An INSERT opened as a query executes and then says it has no rows.
  EXPECT_THROW(Query(*c, u"INSERT INTO t VALUES (6, 'six')"), platform::Exception);
  EXPECT_EQ(Count(*c, u"SELECT count(*) FROM t"), 6);
}

TEST(PgDriver, TransactionsIsolationLevelsAndSavepoints) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"CREATE TEMP TABLE t (id int)");
  TCRTransaction* t = c->GetInternalTransaction();
  t->SetProp(prop::IsolationLevel, static_cast<int>(ilSnapshot));
  t->StartTransaction();
  EXPECT_TRUE(c->GetInTransaction());
  EXPECT_EQ(Text(Query(*c, u"SHOW transaction_isolation")[0][0]), "serializable");
  c->ExecCommand(u"INSERT INTO t VALUES (1)");
  t->Savepoint(u"s1");
  c->ExecCommand(u"INSERT INTO t VALUES (2)");
  t->RollbackToSavepoint(u"s1");
  t->Commit();
  EXPECT_FALSE(c->GetInTransaction());
  EXPECT_EQ(Count(*c, u"SELECT sum(id) FROM t"), 1);
  t->SetProp(prop::IsolationLevel, static_cast<int>(ilIsolated));
  EXPECT_THROW(t->StartTransaction(), platform::Exception);
  EXPECT_FALSE(c->GetInTransaction());
}

// Values written into the statement text are literals: none of them
// changes the statement, whatever it holds.
TEST(PgDriver, ValuesInTheTextCannotChangeTheStatement) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"CREATE TEMP TABLE t (v text, b bytea)");
  const String texts[] = {
      u"O'Brien", u"'); DROP TABLE t; --", u"back\\slash \\' \\\\", u"E'\\x41'", u"$$dollar$$", u"tab\tline\r\nend",
      u"кирилица", u":p ::int",
  };
  for (bool simple : {true, false}) {
    for (const String& text : texts) {
      SCOPED_TRACE(platform::StringToUtf8(text));
      pg::TPgSQLCommand cmd;
      cmd.SetConnection(c.get());
      cmd.SetProp(prop::UnpreparedExecute, simple);
      cmd.SetSQL(u"INSERT INTO t VALUES (:v, :b)");
      cmd.FindParam(u"v")->SetDataType(dcWideString);
      cmd.FindParam(u"v")->SetValue(Variant(text));
      cmd.FindParam(u"b")->SetDataType(dcBlob);
      cmd.FindParam(u"b")->SetValue(Variant(platform::AnsiString("\x00\\'\xff", 4)));
      cmd.Execute();
      std::vector<Row> rows = Query(*c, u"SELECT v, encode(b, 'hex') FROM t");
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0].AsString(), text);
      EXPECT_EQ(Text(rows[0][1]), "005c27ff");
      c->ExecCommand(u"DELETE FROM t");
    }
  }
  // A NUL inside text and a byte the ANSI code page (the client encoding
  // without UseUnicode) leaves undefined are the server's clear errors, and
  // nothing is inserted.
  for (bool simple : {true, false}) {
    auto c2 = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::UseUnicode, false); });
    c2->ExecCommand(u"CREATE TEMP TABLE u (v text)");
    for (const platform::AnsiString& bytes : {platform::AnsiString("a\0b", 3), platform::AnsiString("a\x98")}) {
      pg::TPgSQLCommand cmd;
      cmd.SetConnection(c2.get());
      cmd.SetProp(prop::UnpreparedExecute, simple);
      cmd.SetSQL(u"INSERT INTO u VALUES (:v)");
      cmd.FindParam(u"v")->SetDataType(dcString);
      cmd.FindParam(u"v")->SetValue(Variant(bytes));
      auto [error, fatal] = ServerError([&] { cmd.Execute(); });
      EXPECT_TRUE(error.rfind("22021", 0) == 0 || error.rfind("22P05", 0) == 0 || error.rfind("22P02", 0) == 0)
          << error;
      EXPECT_FALSE(fatal);
    }
    EXPECT_EQ(Count(*c2, u"SELECT count(*) FROM u"), 0);
  }
}

// A text whose $n markers the caller wrote gets its values through the
// placeholders the caller records; a placeholder without a parameter takes
// the input parameter of its own index.
TEST(PgDriver, PlaceHoldersRecordedByTheCallerCarryTheValues) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  for (bool simple : {true, false}) {
    for (bool with_refs : {false, true}) {
      SCOPED_TRACE(std::string(simple ? "simple" : "extended") + (with_refs ? ", with parameters" : ""));
      pg::TPgSQLRecordSet rs;
      rs.SetConnection(c.get());
      rs.SetProp(prop::UnpreparedExecute, simple);
      const String sql = u"SELECT $1::int * 10 + $2::int AS n, $3::text AS s";
      rs.SetSQL(sql);
      auto* cmd = static_cast<pg::TPgSQLCommand*>(rs.GetCommand());
      ASSERT_EQ(cmd->GetParamCount(), 0);
      const Variant values[] = {Variant(4), Variant(2), Variant(String(u"O'Brien"))};
      const TDataTypeCode types[] = {dcInt32, dcInt32, dcWideString};
      cmd->ClearPlaceHolders();
      for (int i = 0; i < 3; ++i) {
        TParamDesc* p = cmd->AddParam();
        p->SetName(platform::Utf8ToString("p" + std::to_string(i + 1)));
        p->SetDataType(types[i]);
        p->SetValue(values[i]);
        const size_t at = sql.find(platform::Utf8ToString("$" + std::to_string(i + 1)));
        cmd->AddPlaceHolder(at, at + 2, with_refs ? p : nullptr);
      }
      rs.Open();
      std::vector<Row> rows;
      ReadAll(rs, rows);
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0].AsInteger(), 42);
      EXPECT_EQ(rows[0][1].AsString(), u"O'Brien");
      rs.Close();
    }
  }
}

// Parameters the caller puts in place of those read from the text (as the
// component layer does when it writes its own list) are the ones sent;
// when too few remain, the statement is refused with a clear error.
TEST(PgDriver, ParametersReplacedAfterTheTextAreTheOnesSent) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  for (bool simple : {true, false}) {
    SCOPED_TRACE(simple ? "simple" : "extended");
    pg::TPgSQLRecordSet rs;
    rs.SetConnection(c.get());
    rs.SetProp(prop::UnpreparedExecute, simple);
    rs.SetSQL(u"SELECT :a::int + 1 AS n");
    TCRCommand* cmd = rs.GetCommand();
    cmd->FindParam(u"a")->SetDataType(dcInt32);
    cmd->FindParam(u"a")->SetValue(Variant(1));
    rs.Prepare();
    cmd->Params().Delete(0);
    TParamDesc* p = cmd->AddParam();
    p->SetName(u"a");
    p->SetDataType(dcInt32);
    p->SetValue(Variant(41));
    rs.Open();
    std::vector<Row> rows;
    ReadAll(rs, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].AsInteger(), 42);
    rs.Close();
    cmd->Params().Delete(0);
    String message;
    try {
      rs.Open();
    } catch (const platform::Exception& e) {
      message = e.Message();
    }
    EXPECT_EQ(platform::StringToUtf8(message), "Invalid parameters specified");
    EXPECT_EQ(Count(*c, u"SELECT 7"), 7);
  }
}

// The cursor's name comes from the server's data: whatever it holds, it
// names the cursor and nothing else.
TEST(PgDriver, RefCursorOfAFunctionIsFetched) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"CREATE TEMP TABLE kept (id int)");
  c->ExecCommand(
      u"CREATE FUNCTION pg_temp.open_rows(n int, name text) RETURNS refcursor LANGUAGE plpgsql AS $$ "
      u"DECLARE r refcursor := name; BEGIN OPEN r FOR SELECT g FROM generate_series(1, n) g; RETURN r; END $$");
  const String names[] = {u"rows of n", u"we\"ird", u"x\"; DROP TABLE kept; --", u"a.b", u"\"quoted\""};
  for (bool simple : {true, false}) {
    for (const String& name : names) {
      SCOPED_TRACE(std::string(simple ? "simple " : "extended ") + platform::StringToUtf8(name));
      c->GetInternalTransaction()->StartTransaction();
      pg::TPgSQLRecordSet fn;
      fn.SetConnection(c.get());
      fn.SetSQL(u"SELECT pg_temp.open_rows(40, :name)");
      fn.SetProp(prop::UnpreparedExecute, simple);
      fn.GetCommand()->FindParam(u"name")->SetDataType(dcWideString);
      fn.GetCommand()->FindParam(u"name")->SetValue(Variant(name));
      fn.Open();
      void* rec = fn.AllocRecBuf();
      fn.SetToBegin();
      fn.GetNextRecord(rec);
      ASSERT_EQ(fn.Fields().Items(0)->DataType(), dcCursor);
      auto* cursor = static_cast<pg::TPgRefCursor*>(fn.GetFieldObject(1, rec));
      EXPECT_EQ(cursor->CursorName(), name);
      EXPECT_TRUE(cursor->CanFetch());
      pg::TPgSQLRecordSet rows_rs;
      rows_rs.SetConnection(c.get());
      rows_rs.GetCommand()->SetCursor(cursor);
      rows_rs.SetProp(prop::UnpreparedExecute, simple);
      std::vector<Row> rows;
      EXPECT_NO_THROW({
        rows_rs.Open();
        ReadAll(rows_rs, rows);
      });
      ASSERT_EQ(rows.size(), 40u);
      EXPECT_EQ(rows[39][0].AsInteger(), 40);
      rows_rs.Close();
      rows_rs.GetCommand()->SetCursor(nullptr);
      fn.FreeRecBuf(rec);
      fn.Close();
      c->GetInternalTransaction()->Commit();
      EXPECT_EQ(Count(*c, u"SELECT count(*) FROM kept"), 0);
    }
  }
}

TEST(PgDriver, LargeObjectsInATransaction) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  auto* lo = new pg::TPgSQLLargeObject(c.get());
  struct Release {
    TSharedObject* o;
    ~Release() { o->Release(); }
  } release{lo};
  const std::string long_text(200000, 'L');
  lo->Write(0, static_cast<uint32_t>(long_text.size()), long_text.data());
  // Outside a transaction nothing reaches the server.
  EXPECT_THROW(lo->WriteBlob(), platform::Exception);
  EXPECT_EQ(lo->OID(), 0);
  c->GetInternalTransaction()->StartTransaction();
  lo->WriteBlob();
  ASSERT_NE(lo->OID(), 0);
  const String oid = platform::Utf8ToString(std::to_string(lo->OID()));
  EXPECT_EQ(Count(*c, u"SELECT length(lo_get(" + oid + u"))"), 200000);
  // A shorter content replaces the longer one whole.
  lo->Clear();
  lo->Write(0, 5, "short");
  lo->WriteBlob();
  EXPECT_EQ(Text(Query(*c, u"SELECT convert_from(lo_get(" + oid + u"), 'UTF8')")[0][0]), "short");
  c->GetInternalTransaction()->Commit();
  // Read back through a record set: an oid column is a large object.
  c->GetInternalTransaction()->StartTransaction();
  pg::TPgSQLRecordSet rs;
  rs.SetConnection(c.get());
  rs.SetSQL(u"SELECT " + oid + u"::oid AS data");
  rs.Open();
  void* rec = rs.AllocRecBuf();
  rs.SetToBegin();
  rs.GetNextRecord(rec);
  ASSERT_EQ(rs.Fields().Items(0)->DataType(), pg::dcPgLargeObject);
  auto* read = static_cast<pg::TPgSQLLargeObject*>(rs.GetFieldObject(1, rec));
  EXPECT_EQ(read->OID(), lo->OID());
  read->ReadBlob();
  EXPECT_EQ(read->AsAnsiString(), "short");
  read->UnlinkObject();
  // With CacheBlobs the content comes with the rows.
  {
    pg::TPgSQLRecordSet cached;
    cached.SetConnection(c.get());
    cached.SetSQL(u"SELECT lo_from_bytea(0, 'cached content') AS data");
    cached.SetProp(prop::CacheBlobs, true);
    cached.Open();
    void* r = cached.AllocRecBuf();
    cached.SetToBegin();
    cached.GetNextRecord(r);
    auto* lo2 = static_cast<pg::TPgSQLLargeObject*>(cached.GetFieldObject(1, r));
    EXPECT_EQ(lo2->AsAnsiString(), "cached content");
    lo2->UnlinkObject();
    cached.FreeRecBuf(r);
    cached.Close();
  }
  EXPECT_EQ(read->OID(), 0);
  rs.FreeRecBuf(rec);
  rs.Close();
  c->GetInternalTransaction()->Commit();
  EXPECT_EQ(Count(*c, u"SELECT count(*) FROM pg_largeobject_metadata WHERE oid = " + oid), 0);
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

TEST(PgDriver, ServerFunctionCallsFillOutputParameters) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  const String schema = u"kvd_fn_" + platform::Utf8ToString(std::to_string(c->GetProcessID()));
  c->ExecCommand(u"CREATE SCHEMA " + schema);
  struct Drop {
    pg::TPgSQLConnection& c;
    String schema;
    ~Drop() { c.ExecCommand(u"DROP SCHEMA " + schema + u" CASCADE"); }
  } drop{*c, schema};
  c->ExecCommand(u"CREATE FUNCTION " + schema + u".f_add(a int, b int) RETURNS int LANGUAGE sql AS 'SELECT a + b'");
  c->ExecCommand(u"CREATE FUNCTION " + schema +
                 u".f_out(a int, OUT b int, OUT c text) LANGUAGE sql AS $$SELECT a * 2, 'n' || a$$");
  c->ExecCommand(u"CREATE FUNCTION " + schema + u".f_add(a text, b text) RETURNS text LANGUAGE sql AS 'SELECT a || b'");
  c->ExecCommand(u"CREATE FUNCTION " + schema + u".\"it's\"() RETURNS int LANGUAGE sql AS 'SELECT 42'");
  for (bool simple : {false, true}) {
    SCOPED_TRACE(simple ? "simple" : "extended");
    pg::TPgSQLCommand cmd;
    cmd.SetConnection(c.get());
    cmd.SetProp(prop::UnpreparedExecute, simple);
    cmd.CreateProcCall(schema + u".f_add", true, false);
    EXPECT_EQ(cmd.UserSQL(), u"SELECT \"" + schema + u"\".\"f_add\"(:a, :b)");
    ASSERT_EQ(cmd.GetParamCount(), 3);
    EXPECT_EQ(cmd.GetParam(0)->GetParamType(), pdResult);
    cmd.FindParam(u"a")->SetValue(Variant(2));
    cmd.FindParam(u"b")->SetValue(Variant(3));
    cmd.Execute();
    EXPECT_EQ(cmd.FindParam(u"result")->GetValue().AsInteger(), 5);
    // The second overload, in the catalog's order.
    pg::TPgSQLCommand text_add;
    text_add.SetConnection(c.get());
    text_add.SetProp(prop::UnpreparedExecute, simple);
    text_add.CreateProcCall(schema + u".f_add:2", true, false);
    text_add.FindParam(u"a")->SetValue(Variant(String(u"ab")));
    text_add.FindParam(u"b")->SetValue(Variant(String(u"'c")));
    text_add.Execute();
    EXPECT_EQ(text_add.FindParam(u"result")->GetValue().AsString(), u"ab'c");
    pg::TPgSQLCommand out;
    out.SetConnection(c.get());
    out.SetProp(prop::UnpreparedExecute, simple);
    out.CreateProcCall(schema + u".f_out", true, false);
    EXPECT_EQ(out.UserSQL(), u"SELECT * FROM \"" + schema + u"\".\"f_out\"(:a)");
    out.FindParam(u"a")->SetValue(Variant(21));
    out.Execute();
    EXPECT_EQ(out.FindParam(u"b")->GetValue().AsInteger(), 42);
    EXPECT_EQ(out.FindParam(u"c")->GetValue().AsString(), u"n21");
    // A name that needs quotes is quoted, not pasted.
    pg::TPgSQLCommand odd;
    odd.SetConnection(c.get());
    odd.SetProp(prop::UnpreparedExecute, simple);
    odd.CreateProcCall(schema + u".\"it's\"", true, false);
    odd.Execute();
    EXPECT_EQ(odd.FindParam(u"result")->GetValue().AsInteger(), 42);
    pg::TPgSQLCommand missing;
    missing.SetConnection(c.get());
    EXPECT_THROW(missing.CreateProcCall(schema + u".no_such", true, false), platform::Exception);
    EXPECT_EQ(Count(*c, u"SELECT 13"), 13);
  }
}

// A record set over the call of a function whose output is a REFCURSOR (its
// value or an output argument) reads the cursor's rows, not the row naming it.
TEST(PgDriver, RefCursorOutputOfACallIsOpenedAsRows) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"CREATE FUNCTION pg_temp.cur_value(n int) RETURNS refcursor LANGUAGE plpgsql AS $$ "
                 u"DECLARE r refcursor; BEGIN OPEN r FOR SELECT g, 'row ' || g AS t FROM generate_series(1, n) g; "
                 u"RETURN r; END $$");
  c->ExecCommand(u"CREATE FUNCTION pg_temp.cur_out(n int, OUT c refcursor) LANGUAGE plpgsql AS $$ "
                 u"BEGIN OPEN c FOR SELECT g, 'row ' || g AS t FROM generate_series(1, n) g; END $$");
  for (const char16_t* function : {u"cur_value", u"cur_out"}) {
    for (bool simple : {false, true}) {
      SCOPED_TRACE(platform::StringToUtf8(function) + (simple ? " simple" : " extended"));
      c->GetInternalTransaction()->StartTransaction();
      pg::TPgSQLRecordSet rs;
      rs.SetConnection(c.get());
      rs.SetProp(prop::UnpreparedExecute, simple);
      String temp_schema = Query(*c, u"SELECT nspname::text FROM pg_namespace WHERE oid = pg_my_temp_schema()")[0][0]
                               .AsString();
      rs.Command()->CreateProcCall(temp_schema + u"." + function, true, false);
      rs.Command()->FindParam(u"n")->SetValue(Variant(3));
      rs.Open();
      std::vector<Row> rows;
      ReadAll(rs, rows);
      ASSERT_EQ(rs.FieldCount(), 2);
      ASSERT_EQ(rows.size(), 3u);
      EXPECT_EQ(rows[2][0].AsInteger(), 3);
      EXPECT_EQ(Text(rows[2][1]), "row 3");
      rs.Close();
      c->GetInternalTransaction()->Commit();
    }
  }
}

TEST(PgDriver, BulkLoaderInTextAndBinaryForm) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"CREATE TEMP TABLE load (id int, name text, amount numeric(12,2), day date, note varchar(20))");
  for (bool text : {true, false}) {
    SCOPED_TRACE(text ? "text" : "binary");
    c->ExecCommand(u"DELETE FROM load");
    pg::TPgSQLLoader loader;
    loader.SetConnection(c.get());
    loader.SetTableName(u"load");
    loader.SetProp(prop::TextMode, text);
    loader.SetProp(prop::BufferSize, 100);
    loader.CreateColumns();
    ASSERT_EQ(loader.Columns().Count(), 5);
    loader.Prepare();
    for (int row = 1; row <= 500; ++row) {
      loader.PutColumnData(0, row, Variant(row));
      loader.PutColumnData(1, row, Variant(String(row % 7 == 0 ? u"tab\there \\ 'q' кир" : u"plain")));
      loader.PutColumnData(2, row, Variant(row / 4.0));
      loader.PutColumnData(3, row, Variant::FromDate(platform::EncodeDate(2024, 1, 1) + row));
      loader.PutColumnData(4, row, row % 5 == 0 ? Variant::Null() : Variant(String(u"n")));
    }
    loader.DoLoad();
    loader.Finish();
    EXPECT_EQ(loader.LoadedRows(), 500);
    EXPECT_EQ(Count(*c, u"SELECT count(*) FROM load"), 500);
    EXPECT_EQ(Count(*c, u"SELECT count(*) FROM load WHERE note IS NULL"), 100);
    EXPECT_EQ(Text(Query(*c, u"SELECT name FROM load WHERE id = 7")[0][0]), "tab\there \\ 'q' кир");
    EXPECT_EQ(Text(Query(*c, u"SELECT amount::text FROM load WHERE id = 6")[0][0]), "1.50");
    EXPECT_EQ(Text(Query(*c, u"SELECT day::text FROM load WHERE id = 31")[0][0]), "2024-02-01");
  }
}

// A composite column added by hand names its row type; the binary form
// describes the type by that name before the copy starts.
TEST(PgDriver, BulkLoaderWritesACompositeColumnByItsRowTypeName) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"DROP TABLE IF EXISTS load_pt");
  c->ExecCommand(u"DROP TYPE IF EXISTS load_pair");
  c->ExecCommand(u"CREATE TYPE load_pair AS (a int, b text)");
  c->ExecCommand(u"CREATE TABLE load_pt (id int, p load_pair)");
  pg::TPgSQLLoader loader;
  loader.SetConnection(c.get());
  loader.SetTableName(u"load_pt");
  loader.SetProp(prop::TextMode, false);
  auto id = std::make_unique<pg::TPgSQLLoaderColumn>();
  id->SetName(u"id");
  id->SetDataType(dataaccess::dcInt32);
  loader.Columns().Add(std::move(id));
  auto pair = std::make_unique<pg::TPgSQLLoaderColumn>();
  pair->SetName(u"p");
  pair->SetDataType(dataaccess::dcObject);
  pair->SetRowTypeName(u"load_pair");
  loader.Columns().Add(std::move(pair));
  loader.Prepare();
  for (int row = 1; row <= 3; ++row) {
    loader.PutColumnData(0, row, Variant(row));
    const String text = u"(" + platform::Utf8ToString(std::to_string(row)) + u",x y)";
    loader.PutColumnData(1, row, row == 2 ? Variant::Null() : Variant(text));
  }
  loader.DoLoad();
  loader.Finish();
  EXPECT_EQ(Text(Query(*c, u"SELECT string_agg(coalesce(p::text, 'null'), ';' ORDER BY id) FROM load_pt")[0][0]),
            "(1,\"x y\");null;(3,\"x y\")");
  c->ExecCommand(u"DROP TABLE load_pt");
  c->ExecCommand(u"DROP TYPE load_pair");
}

// ---- failures

TEST(PgDriver, AValueThatDoesNotConvertLeavesTheConnectionReady) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->SetProp(prop::EnableBCD, true);
  for (bool simple : {true, false}) {
    EXPECT_THROW(Query(*c, u"SELECT CASE WHEN g = 30 THEN 'NaN' ELSE g END::numeric FROM generate_series(1, 100) g",
                       [&](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, simple); }),
                 platform::Exception);
    EXPECT_EQ(Count(*c, u"SELECT 9"), 9);
    // A NaN does not fit a BCD field: the reader fails on the client, and
    // reading by blocks, the rest of the failing block is still on its way.
    for (bool by_blocks : {false, true}) {
      SCOPED_TRACE(std::string(simple ? "simple" : "extended") + (by_blocks ? ", by blocks" : ""));
      if (by_blocks) c->GetInternalTransaction()->StartTransaction();
      EXPECT_THROW(Query(*c, u"SELECT CASE WHEN g = 30 THEN 'NaN'::numeric ELSE g END FROM generate_series(1, 100) g",
                         [&](pg::TPgSQLRecordSet& rs) {
                           rs.SetProp(prop::UnpreparedExecute, simple);
                           rs.SetProp(prop::FetchAll, !by_blocks);
                           rs.SetProp(prop::FetchRows, 50);
                         }),
                   platform::Exception);
      int nine = 0;
      EXPECT_NO_THROW(nine = Count(*c, u"SELECT 9"));
      EXPECT_EQ(nine, 9);
      if (by_blocks) c->GetInternalTransaction()->Commit();
    }
  }
}

TEST(PgDriver, BackendTerminatedMidFetchIsAClearFatalError) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  auto killer = Connect(server);
  c->GetInternalTransaction()->StartTransaction();
  pg::TPgSQLRecordSet rs;
  rs.SetConnection(c.get());
  rs.SetSQL(u"SELECT g FROM generate_series(1, 1000) g");
  rs.SetProp(prop::FetchAll, false);
  rs.Open();
  EXPECT_EQ(rs.RowsFetched(), 25);
  killer->ExecCommand(u"SELECT pg_terminate_backend(" + platform::Utf8ToString(std::to_string(c->GetProcessID())) +
                      u")");
  std::vector<Row> rows;
  auto [error, fatal] = ServerError([&] { ReadAll(rs, rows); });
  EXPECT_EQ(error.substr(0, 5), "57P01") << error;
  EXPECT_TRUE(fatal);
  EXPECT_EQ(rows.size(), 25u);  // the first block, then the error: nothing silently missing
  EXPECT_FALSE(c->GetConnected());
  rs.Close();
  // The closed connection refuses work until it is connected again.
  auto [again, again_fatal] = ServerError([&] { Query(*c, u"SELECT 1"); });
  EXPECT_NE(again, "no error");
  c->Connect(String());
  EXPECT_EQ(Count(*c, u"SELECT 10"), 10);
  // A backend that ends itself while sending its rows, fetched all at once.
  auto [self, self_fatal] = ServerError([&] {
    Query(*c, u"SELECT g, CASE WHEN g = 20000 THEN pg_terminate_backend(pg_backend_pid()) END "
              u"FROM generate_series(1, 40000) g");
  });
  EXPECT_EQ(self.substr(0, 5), "57P01") << self;
  EXPECT_FALSE(c->GetConnected());
}

TEST(PgDriver, StatementTimeOutAndCancelLeaveTheConnectionReusable) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"SET statement_timeout = 200");
  auto [timeout, timeout_fatal] = ServerError([&] { Query(*c, u"SELECT pg_sleep(5)"); });
  EXPECT_EQ(timeout.substr(0, 5), "57014") << timeout;
  EXPECT_FALSE(timeout_fatal);
  EXPECT_TRUE(c->GetConnected());
  EXPECT_EQ(Count(*c, u"SELECT 11"), 11);
  c->ExecCommand(u"SET statement_timeout = 0");
  for (bool simple : {true, false}) {
    pg::TPgSQLRecordSet rs;
    rs.SetConnection(c.get());
    rs.SetSQL(u"SELECT 1 FROM pg_sleep(30)");
    rs.SetProp(prop::UnpreparedExecute, simple);
    std::thread canceller([&] {
      // Cancel until the statement is seen running.
      for (int i = 0; i < 100 && Count(*Connect(server), u"SELECT count(*) FROM pg_stat_activity WHERE query = "
                                                             u"'SELECT 1 FROM pg_sleep(30)' AND state = 'active'") == 0;
           ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      rs.GetCommand()->BreakExec();
    });
    auto [cancel, cancel_fatal] = ServerError([&] { rs.Open(); });
    canceller.join();
    EXPECT_EQ(cancel.substr(0, 5), "57014") << cancel;
    EXPECT_FALSE(cancel_fatal);
    EXPECT_EQ(Count(*c, u"SELECT 12"), 12);
  }
}

// The server is stopped while rows are being fetched: a clear fatal error,
// the rows fetched before it stay, the connection is closed, and connecting
// again fails cleanly while the server is down.
TEST(PgDriver, ServerStoppedMidFetch) {
  KVD_REQUIRE_PG(shared);  // the tools the test cluster needs are there
  static_cast<void>(shared);
  char dir[] = "/tmp/kvd-stop-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string env = std::string(dir) + "/pg.env";
  const std::string cluster = KVD_PGCLUSTER;
  ASSERT_EQ(std::system((cluster + " start " + env + " >/dev/null 2>&1").c_str()), 0);
  struct Stop {
    std::string cmd, dir;
    ~Stop() {
      [[maybe_unused]] int rc = std::system(cmd.c_str());
      rc = std::system(("rm -rf " + dir).c_str());
    }
  } stop{cluster + " stop " + env + " >/dev/null 2>&1", dir};
  const char* old_env = std::getenv("KVD_PGTEST_ENV");
  const std::string saved = old_env != nullptr ? old_env : "";
  setenv("KVD_PGTEST_ENV", env.c_str(), 1);
  auto own = kvdtest::FindPgServer();
  if (!saved.empty()) setenv("KVD_PGTEST_ENV", saved.c_str(), 1);
  ASSERT_TRUE(own.has_value());
  auto c = Connect(*own);
  c->GetInternalTransaction()->StartTransaction();
  pg::TPgSQLRecordSet rs;
  rs.SetConnection(c.get());
  rs.SetSQL(u"SELECT g FROM generate_series(1, 1000) g");
  rs.SetProp(prop::FetchAll, false);
  rs.Open();
  EXPECT_EQ(rs.RowsFetched(), 25);
  ASSERT_EQ(std::system((cluster + " stop " + env + " >/dev/null 2>&1").c_str()), 0);
  std::vector<Row> rows;
  auto [error, fatal] = ServerError([&] { ReadAll(rs, rows); });
  EXPECT_TRUE(fatal) << error;
  EXPECT_EQ(rows.size(), 25u);
  EXPECT_FALSE(c->GetConnected());
  rs.Close();
  EXPECT_THROW(c->Connect(String()), EPgError);
  EXPECT_FALSE(c->GetConnected());
}

// A client time-out ends the exchange: the connection is closed and no
// later statement reads what the timed-out one left behind.
TEST(PgDriver, ClientTimeOutClosesTheConnectionAndNoStaleRowsFollow) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  for (bool simple : {true, false}) {
    auto [error, fatal] = ServerError([&] {
      Query(*c, u"SELECT 1 AS stale FROM pg_sleep(2)", [&](pg::TPgSQLRecordSet& rs) {
        rs.SetProp(prop::UnpreparedExecute, simple);
        rs.SetProp(prop::CommandTimeout, 1);
      });
    });
    EXPECT_TRUE(fatal) << error;
    EXPECT_FALSE(c->GetConnected());
    EXPECT_NE(ServerError([&] { Query(*c, u"SELECT 2 AS fresh"); }).first, "no error");
    c->Connect(String());
    std::vector<Row> rows = Query(*c, u"SELECT 2 AS fresh");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].AsInteger(), 2);
  }
}

}  // namespace

namespace {

// The fetch connection (cursors outside the user's transaction) is lost
// while a record set still uses it: the next cursor connects again and
// runs in a transaction of its own.
TEST(PgDriver, ALostFetchConnectionIsConnectedAgainForTheNextCursor) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  auto by_cursor = [&](pg::TPgSQLRecordSet& rs) {
    rs.SetConnection(c.get());
    rs.SetSQL(u"SELECT g FROM generate_series(1, 60) g");
    rs.SetProp(prop::FetchAll, false);
  };
  pg::TPgSQLRecordSet first;
  by_cursor(first);
  first.Open();
  const int32_t pid = c->AcquireFetchConnection()->GetProcessID();
  c->ReleaseFetchConnection();
  c->ExecCommand(u"SELECT pg_terminate_backend(" + platform::Utf8ToString(std::to_string(pid)) + u")");
  {
    pg::TPgSQLRecordSet lost;
    by_cursor(lost);
    EXPECT_TRUE(ServerError([&] { lost.Open(); }).second);
  }
  // Twice: the second user shares the new transaction.
  pg::TPgSQLRecordSet next[2];
  for (pg::TPgSQLRecordSet& rs : next) {
    by_cursor(rs);
    rs.Open();
    std::vector<Row> rows;
    ReadAll(rs, rows);
    EXPECT_EQ(rows.size(), 60u);
  }
  for (pg::TPgSQLRecordSet& rs : next) rs.Close();
  EXPECT_NO_THROW(first.Close());
  EXPECT_EQ(Count(*c, u"SELECT 9"), 9);
}

// A connection given another's server connection (AssignConnect) works on
// it and leaves it open when it disconnects; a closed connection, also one
// closed by a fatal error, answers no server version.
TEST(PgDriver, SharedServerConnectionAndVersionWhileClosed) {
  KVD_REQUIRE_PG(server);
  auto source = Connect(server);
  {
    pg::TPgSQLConnection shared;
    shared.AssignConnect(source.get());
    EXPECT_TRUE(shared.GetConnected());
    EXPECT_EQ(shared.GetProcessID(), source->GetProcessID());
    EXPECT_EQ(Count(shared, u"SELECT 3"), 3);
    shared.Disconnect();
    EXPECT_FALSE(shared.VersionIsEqualOrHigher(8, 1));
  }
  EXPECT_EQ(Count(*source, u"SELECT 4"), 4);
  EXPECT_TRUE(source->VersionIsEqualOrHigher(8, 1));
  EXPECT_FALSE(source->VersionIsEqualOrHigher(source->GetMajorServerVersion() + 1, 0));

  auto victim = Connect(server);
  source->ExecCommand(u"SELECT pg_terminate_backend(" +
                      platform::Utf8ToString(std::to_string(victim->GetProcessID())) + u")");
  EXPECT_TRUE(ServerError([&] { victim->ExecCommand(u"SELECT 1"); }).second);
  EXPECT_FALSE(victim->GetConnected());
  EXPECT_EQ(victim->GetMajorServerVersion(), 0);
  EXPECT_FALSE(victim->VersionIsEqualOrHigher(8, 1));
  source->Disconnect();
  EXPECT_FALSE(source->VersionIsEqualOrHigher(8, 1));
}

}  // namespace

namespace {

// The client encoding is set only when the server reports another one
// (compared in upper case), also when the settings change while connected.
// The cluster's databases are UTF8; without Charset the driver takes the
// ANSI code page's encoding (1251), in which it reads and writes text.
TEST(PgDriver, ClientEncodingIsSetOnlyWhenItDiffers) {
  KVD_REQUIRE_PG(server);
  struct Case {
    bool use_unicode;
    const char16_t* charset;
    std::function<void(pg::TPgSQLConnection&)> then;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {true, u"", nullptr, {}},
      {false, u"utf8", nullptr, {}},
      {false, u"win1251", [](pg::TPgSQLConnection& c) { c.SetProp(prop::Charset, u" WIN1251 "); },
       {"SET client_encoding='win1251'"}},
      {false, u"", nullptr, {"SET client_encoding='WIN1251'"}},
      {false, u"win1251", [](pg::TPgSQLConnection& c) { c.SetProp(prop::UseUnicode, true); },
       {"SET client_encoding='win1251'", "SET client_encoding='UTF8'"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(platform::StringToUtf8(k.charset) + (k.use_unicode ? " Unicode" : ""));
    auto c = Connect(server, [&](pg::TPgSQLConnection& conn) {
      conn.SetProp(prop::UseUnicode, k.use_unicode);
      conn.SetProp(prop::Charset, String(k.charset));
    });
    if (k.then) k.then(*c);
    const int pid = c->GetProcessID();
    c->Disconnect();
    std::istringstream log(BackendLog(server, pid));
    std::vector<std::string> sent;
    for (std::string line; std::getline(log, line);) {
      const size_t at = line.find("statement: ");
      if (at != std::string::npos && line.find("client_encoding") != std::string::npos)
        sent.push_back(line.substr(at + 11));
    }
    EXPECT_EQ(sent, k.sent);
  }
  // A quote in the setting cannot end the literal and add a statement.
  auto [error, fatal] = ServerError([&] {
    Connect(server, [](pg::TPgSQLConnection& conn) {
      conn.SetProp(prop::UseUnicode, false);
      conn.SetProp(prop::Charset, u"win1251'; SELECT 'x");
    });
  });
  EXPECT_EQ(error.substr(0, 5), "22023") << error;
  EXPECT_FALSE(fatal);
}

}  // namespace

namespace {

// A transaction ends with its session: after the connection is closed and
// opened again, cursors outside a transaction work as before.
TEST(PgDriver, ATransactionEndsWithItsSession) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->GetInternalTransaction()->StartTransaction();
  c->Disconnect();
  EXPECT_FALSE(c->GetInTransaction());
  c->Connect(String());
  EXPECT_FALSE(c->GetInTransaction());
  for (bool simple : {true, false}) {
    SCOPED_TRACE(simple ? "simple" : "extended");
    std::vector<Row> rows = Query(*c, u"SELECT g FROM generate_series(1, 60) g", [&](pg::TPgSQLRecordSet& rs) {
      rs.SetProp(prop::FetchAll, false);
      rs.SetProp(prop::UnpreparedExecute, simple);
    });
    EXPECT_EQ(rows.size(), 60u);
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
