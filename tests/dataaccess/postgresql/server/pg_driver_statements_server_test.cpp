// Driver statements against the test cluster: statements with parameters
// through both protocols, transactions and savepoints, literals that no value
// can break out of, REFCURSOR results, large objects, server function calls
// and the bulk loader.
#include <gtest/gtest.h>

#include "dataaccess/common/blob.h"
#include "dataaccess/common/cr_transaction.h"
#include "dataaccess/postgresql/pg_data_types.h"
#include "dataaccess/postgresql/pg_objects.h"
#include "dataaccess/postgresql/pg_sql_loader.h"
#include "platform/core/datetime.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"

namespace {

using namespace pgdrivertest;
using namespace dataaccess;

// One INSERT ... SELECT adds several rows, so the affected count differs from one. The second
// Execute repeats it with the same values and therefore collides on the ids 1 to 5.
TEST(PgDriver, StatementsWithoutRowsAndRowsAffected) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"CREATE TEMP TABLE t (id int PRIMARY KEY, name text)");
  pg::TPgSQLCommand cmd;
  cmd.SetConnection(c.get());
  // The name :n is also the start of :name, so the count of two below shows that whole names are
  // matched. The rows become (1, n1) to (5, n5).
  cmd.SetSQL(u"INSERT INTO t SELECT g, :name || g FROM generate_series(1, :n) g");
  ASSERT_EQ(cmd.GetParamCount(), 2);
  cmd.FindParam(u"name")->SetValue(Variant(String(u"n")));
  cmd.FindParam(u"n")->SetValue(Variant(5));
  cmd.Execute();
  EXPECT_EQ(cmd.RowsAffected(), 5);
  EXPECT_FALSE(cmd.GetPrepared());
  // A duplicate key is a key violation; the connection goes on.
  auto [error, fatal] = ServerError([&] { cmd.Execute(); });
  // The error text starts with the five-character SQLSTATE, and 23505 is unique_violation.
  // Comparing the code keeps the check independent of the language of the server's messages.
  EXPECT_EQ(error.substr(0, 5), "23505");
  EXPECT_FALSE(fatal);
  // Outside an explicit transaction each statement is its own, so the failed INSERT leaves no
  // partial rows and the first five remain.
  EXPECT_EQ(Count(*c, u"SELECT count(*) FROM t"), 5);
  // An INSERT opened as a query executes and then says it has no rows.
  EXPECT_THROW(Query(*c, u"INSERT INTO t VALUES (6, 'six')"), platform::Exception);
  // The exception comes after execution: the sixth row is stored although the caller got an error,
  // so repeating such a call would hit the primary key.
  EXPECT_EQ(Count(*c, u"SELECT count(*) FROM t"), 6);
}

TEST(PgDriver, TransactionsIsolationLevelsAndSavepoints) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"CREATE TEMP TABLE t (id int)");
  TCRTransaction* t = c->GetInternalTransaction();
  // The level is set before StartTransaction, since a transaction takes its isolation level when
  // it begins. The SHOW below tells that ilSnapshot is run as the server's serializable.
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
  // Only the insert after s1 is undone, so the sum is 1. An ignored savepoint would give 3, and a
  // rollback of the whole transaction would give a null sum.
  EXPECT_EQ(Count(*c, u"SELECT sum(id) FROM t"), 1);
  // ilIsolated is a level the driver refuses. The refusal must also leave the connection outside a
  // transaction, or later statements would run in one nobody ends.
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
  // Each text aims at a different way out of a literal: a quote, a statement end with a comment,
  // backslashes, the E'' prefix, dollar quoting, control characters, letters outside ASCII, and
  // text that looks like a parameter with a cast.
  const String texts[] = {
      u"O'Brien", u"'); DROP TABLE t; --", u"back\\slash \\' \\\\", u"E'\\x41'", u"$$dollar$$", u"tab\tline\r\nend",
      u"кирилица", u":p ::int",
  };
  for (bool simple : {true, false}) {
    for (const String& text : texts) {
      SCOPED_TRACE(platform::StringToUtf8(text));
      pg::TPgSQLCommand cmd;
      cmd.SetConnection(c.get());
      // True sends the values inside the statement text, false binds them apart from it. The same
      // expectations hold for both passes.
      cmd.SetProp(prop::UnpreparedExecute, simple);
      cmd.SetSQL(u"INSERT INTO t VALUES (:v, :b)");
      cmd.FindParam(u"v")->SetDataType(dcWideString);
      cmd.FindParam(u"v")->SetValue(Variant(text));
      cmd.FindParam(u"b")->SetDataType(dcBlob);
      // The length is given because the value starts with a NUL, where a C string would end. The
      // four bytes are 00, 5c, 27 and ff, hence the hex text 005c27ff expected below.
      cmd.FindParam(u"b")->SetValue(Variant(platform::AnsiString("\x00\\'\xff", 4)));
      cmd.Execute();
      // The bytes are turned into hex by the server, so this check does not depend on how the
      // driver decodes a bytea column.
      std::vector<Row> rows = Query(*c, u"SELECT v, encode(b, 'hex') FROM t");
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0].AsString(), text);
      EXPECT_EQ(Text(rows[0][1]), "005c27ff");
      // Emptying the table keeps the one-row assertion valid for the next text. It also fails if
      // one of the texts managed to drop the table.
      c->ExecCommand(u"DELETE FROM t");
    }
  }
  // A NUL inside text and a byte the ANSI code page (the client encoding
  // without UseUnicode) leaves undefined are the server's clear errors, and
  // nothing is inserted.
  for (bool simple : {true, false}) {
    // Each pass opens its own session, so the temporary table u can be created again under the
    // same name. UseUnicode is set through the callback handed to Connect.
    auto c2 = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::UseUnicode, false); });
    c2->ExecCommand(u"CREATE TEMP TABLE u (v text)");
    // The first value needs its explicit length of 3 to keep the NUL in the middle. The second has
    // no NUL inside, so its length follows from the terminator.
    for (const platform::AnsiString& bytes : {platform::AnsiString("a\0b", 3), platform::AnsiString("a\x98")}) {
      pg::TPgSQLCommand cmd;
      cmd.SetConnection(c2.get());
      cmd.SetProp(prop::UnpreparedExecute, simple);
      cmd.SetSQL(u"INSERT INTO u VALUES (:v)");
      cmd.FindParam(u"v")->SetDataType(dcString);
      cmd.FindParam(u"v")->SetValue(Variant(bytes));
      auto [error, fatal] = ServerError([&] { cmd.Execute(); });
      // A search anchored at position 0 is a prefix test on the SQLSTATE. The codes are
      // character_not_in_repertoire, untranslatable_character and invalid_text_representation; any
      // of them is accepted because the two values and two protocols need not fail at the same
      // step.
      EXPECT_TRUE(error.rfind("22021", 0) == 0 || error.rfind("22P05", 0) == 0 || error.rfind("22P02", 0) == 0)
          << error;
      EXPECT_FALSE(fatal);
    }
    // Besides proving that no row was stored, this query shows that the session still works after
    // the errors.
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
      // Markers of the form $n are not read as parameters, so the command starts with none and the
      // loop below has to supply both the parameters and their places.
      ASSERT_EQ(cmd->GetParamCount(), 0);
      // The values give 4 * 10 + 2 = 42. With the first two swapped the result would be 24, so the
      // sum also checks the order.
      const Variant values[] = {Variant(4), Variant(2), Variant(String(u"O'Brien"))};
      const TDataTypeCode types[] = {dcInt32, dcInt32, dcWideString};
      cmd->ClearPlaceHolders();
      for (int i = 0; i < 3; ++i) {
        TParamDesc* p = cmd->AddParam();
        p->SetName(platform::Utf8ToString("p" + std::to_string(i + 1)));
        p->SetDataType(types[i]);
        p->SetValue(values[i]);
        // The place is a half-open range of zero-based offsets into the text: $1 starts at 7 and
        // is recorded as 7 to 9. The fixed width of 2 fits one-digit markers; $10 would need 3.
        const size_t at = sql.find(platform::Utf8ToString("$" + std::to_string(i + 1)));
        // With nullptr the placeholder names no parameter, and the one at the same index i is
        // used. Both variants must give the same row.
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
    // Preparing first matters: the list is replaced afterwards, so the test also covers parameters
    // that change between Prepare and Open.
    rs.Prepare();
    cmd->Params().Delete(0);
    TParamDesc* p = cmd->AddParam();
    p->SetName(u"a");
    p->SetDataType(dcInt32);
    // The new parameter gives 41 + 1 = 42. If the one read from the text were still sent, its
    // value 1 would give 2.
    p->SetValue(Variant(41));
    rs.Open();
    std::vector<Row> rows;
    ReadAll(rs, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].AsInteger(), 42);
    rs.Close();
    // The list is now empty while the text still has one placeholder, so the next Open has no
    // value to send for it.
    cmd->Params().Delete(0);
    String message;
    // The message is caught by hand because its text is compared. If Open does not throw, the
    // message stays empty and the comparison fails as well.
    try {
      rs.Open();
    } catch (const platform::Exception& e) {
      message = e.Message();
    }
    EXPECT_EQ(platform::StringToUtf8(message), "Invalid parameters specified");
    // The refusal must not disturb the session: an ordinary query still gets its answer.
    EXPECT_EQ(Count(*c, u"SELECT 7"), 7);
  }
}

// The cursor's name comes from the server's data: whatever it holds, it
// names the cursor and nothing else.
TEST(PgDriver, RefCursorOfAFunctionIsFetched) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  // This table is the target of the DROP hidden in one of the cursor names below. Counting its
  // rows at the end of each pass fails if it is gone.
  c->ExecCommand(u"CREATE TEMP TABLE kept (id int)");
  c->ExecCommand(
      u"CREATE FUNCTION pg_temp.open_rows(n int, name text) RETURNS refcursor LANGUAGE plpgsql AS $$ "
      u"DECLARE r refcursor := name; BEGIN OPEN r FOR SELECT g FROM generate_series(1, n) g; RETURN r; END $$");
  // The names hold spaces, a quote inside, a second statement, a dot that could be taken for a
  // schema separator, and quotes that belong to the name itself.
  const String names[] = {u"rows of n", u"we\"ird", u"x\"; DROP TABLE kept; --", u"a.b", u"\"quoted\""};
  for (bool simple : {true, false}) {
    for (const String& name : names) {
      SCOPED_TRACE(std::string(simple ? "simple " : "extended ") + platform::StringToUtf8(name));
      // A cursor opened without HOLD lives until its transaction ends, so the call that opens it
      // and the fetch from it must share one transaction.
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
      // GetFieldObject counts fields from 1, while Fields().Items counts from 0, so both lines
      // here mean the same column. The cursor object is reached through the record buffer, which
      // has to stay allocated while the cursor is in use.
      auto* cursor = static_cast<pg::TPgRefCursor*>(fn.GetFieldObject(1, rec));
      // The name is held as the server sent it, without added quotes; quoting belongs to the
      // statement that fetches.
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
      // The second record set is closed and detached from the cursor before the record buffer
      // holding that cursor is freed. The other order would leave the command with a pointer into
      // a released record.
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
  // The object is reference counted. The guard drops the test's reference on each way out,
  // including the early return of a failed ASSERT, and runs before the connection declared above
  // it is destroyed.
  struct Release {
    TSharedObject* o;
    ~Release() { o->Release(); }
  } release{lo};
  const std::string long_text(200000, 'L');
  // Write fills the object's local content; WriteBlob is the step that sends it. This is why the
  // OID is still 0 after the failed attempt below.
  lo->Write(0, static_cast<uint32_t>(long_text.size()), long_text.data());
  // Outside a transaction nothing reaches the server.
  EXPECT_THROW(lo->WriteBlob(), platform::Exception);
  EXPECT_EQ(lo->OID(), 0);
  c->GetInternalTransaction()->StartTransaction();
  // The first successful write creates the server object and stores its OID in the local one.
  lo->WriteBlob();
  ASSERT_NE(lo->OID(), 0);
  const String oid = platform::Utf8ToString(std::to_string(lo->OID()));
  // The server measures the object itself, so the check does not rely on the driver's own reading.
  // The length of a bytea is counted in bytes.
  EXPECT_EQ(Count(*c, u"SELECT length(lo_get(" + oid + u"))"), 200000);
  // A shorter content replaces the longer one whole.
  lo->Clear();
  lo->Write(0, 5, "short");
  lo->WriteBlob();
  // The object is read under the OID taken before the second write, so the replacement must have
  // kept that OID. A leftover tail of the first content would show up after the word.
  EXPECT_EQ(Text(Query(*c, u"SELECT convert_from(lo_get(" + oid + u"), 'UTF8')")[0][0]), "short");
  // Large objects are transactional: the commit makes this one permanent, so it has to be unlinked
  // later or it would stay in the database.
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
  // Without CacheBlobs the row brings the OID, and the content is fetched by this call. It needs
  // the open transaction, as large object descriptors do not outlive one.
  read->ReadBlob();
  EXPECT_EQ(read->AsAnsiString(), "short");
  read->UnlinkObject();
  // With CacheBlobs the content comes with the rows.
  {
    pg::TPgSQLRecordSet cached;
    cached.SetConnection(c.get());
    // An OID of 0 lets the server choose a free one. The function returns an oid, so the column is
    // read as a large object like the one above.
    cached.SetSQL(u"SELECT lo_from_bytea(0, 'cached content') AS data");
    cached.SetProp(prop::CacheBlobs, true);
    cached.Open();
    void* r = cached.AllocRecBuf();
    cached.SetToBegin();
    cached.GetNextRecord(r);
    auto* lo2 = static_cast<pg::TPgSQLLargeObject*>(cached.GetFieldObject(1, r));
    // There is no ReadBlob before this check, so the content can only have come with the row.
    EXPECT_EQ(lo2->AsAnsiString(), "cached content");
    // Unlinking before the commit keeps this object from remaining in the database after the test.
    lo2->UnlinkObject();
    cached.FreeRecBuf(r);
    cached.Close();
  }
  // Unlinking resets the local object's OID to 0, the same state as an object not yet written.
  EXPECT_EQ(read->OID(), 0);
  rs.FreeRecBuf(rec);
  rs.Close();
  c->GetInternalTransaction()->Commit();
  EXPECT_EQ(Count(*c, u"SELECT count(*) FROM pg_largeobject_metadata WHERE oid = " + oid), 0);
}

TEST(PgDriver, ServerFunctionCallsFillOutputParameters) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  // The server process id makes the schema name differ between sessions open at the same time, so
  // parallel runs do not collide.
  const String schema = u"kvd_fn_" + platform::Utf8ToString(std::to_string(c->GetProcessID()));
  c->ExecCommand(u"CREATE SCHEMA " + schema);
  // The guard is created right after the schema and declared after the connection, so it runs
  // while the connection is still open. CASCADE removes the functions along with the schema.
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
    // The call is described from the server's catalog: this one line produces both the statement
    // text and the parameter list. The list has three entries, the result first, while the text
    // has places for the two inputs.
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
    // The suffix :2 picks the overload. The quote in the second value also checks that text
    // arguments of a call arrive unchanged.
    text_add.CreateProcCall(schema + u".f_add:2", true, false);
    text_add.FindParam(u"a")->SetValue(Variant(String(u"ab")));
    text_add.FindParam(u"b")->SetValue(Variant(String(u"'c")));
    text_add.Execute();
    EXPECT_EQ(text_add.FindParam(u"result")->GetValue().AsString(), u"ab'c");
    pg::TPgSQLCommand out;
    out.SetConnection(c.get());
    out.SetProp(prop::UnpreparedExecute, simple);
    out.CreateProcCall(schema + u".f_out", true, false);
    // A function with OUT arguments is selected from, so each output becomes a column and fills
    // the parameter of that name. For 21 these are b = 42 and c = n21.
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
    // An unknown function is reported while the call is being built, before there is anything to
    // execute, and the connection stays usable.
    EXPECT_THROW(missing.CreateProcCall(schema + u".no_such", true, false), platform::Exception);
    EXPECT_EQ(Count(*c, u"SELECT 13"), 13);
  }
}

// A record set over the call of a function whose output is a REFCURSOR (its
// value or an output argument) reads the cursor's rows, not the row naming it.
TEST(PgDriver, RefCursorOutputOfACallIsOpenedAsRows) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  // The cursor variable is left without a name, so the server generates one. The driver has to
  // take it from the returned row.
  c->ExecCommand(u"CREATE FUNCTION pg_temp.cur_value(n int) RETURNS refcursor LANGUAGE plpgsql AS $$ "
                 u"DECLARE r refcursor; BEGIN OPEN r FOR SELECT g, 'row ' || g AS t FROM generate_series(1, n) g; "
                 u"RETURN r; END $$");
  c->ExecCommand(u"CREATE FUNCTION pg_temp.cur_out(n int, OUT c refcursor) LANGUAGE plpgsql AS $$ "
                 u"BEGIN OPEN c FOR SELECT g, 'row ' || g AS t FROM generate_series(1, n) g; END $$");
  for (const char16_t* function : {u"cur_value", u"cur_out"}) {
    for (bool simple : {false, true}) {
      SCOPED_TRACE(platform::StringToUtf8(function) + (simple ? " simple" : " extended"));
      // The call and the fetch of the cursor's rows both happen inside Open and ReadAll, and the
      // cursor would vanish between them without a surrounding transaction.
      c->GetInternalTransaction()->StartTransaction();
      pg::TPgSQLRecordSet rs;
      rs.SetConnection(c.get());
      rs.SetProp(prop::UnpreparedExecute, simple);
      // pg_temp is an alias; the session's real schema has a numbered name, and that is the one
      // found in pg_namespace. It exists by now because the functions above were created in it.
      String temp_schema = Query(*c, u"SELECT nspname::text FROM pg_namespace WHERE oid = pg_my_temp_schema()")[0][0]
                               .AsString();
      rs.Command()->CreateProcCall(temp_schema + u"." + function, true, false);
      rs.Command()->FindParam(u"n")->SetValue(Variant(3));
      rs.Open();
      std::vector<Row> rows;
      ReadAll(rs, rows);
      // Two fields, g and t, show that the cursor's rows are being read. The row that names the
      // cursor would have a single field.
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
    // The columns are taken from the table's definition, so their order is that of the CREATE
    // TABLE above, and the indexes passed to PutColumnData follow it.
    loader.CreateColumns();
    ASSERT_EQ(loader.Columns().Count(), 5);
    loader.Prepare();
    // Rows are numbered from 1 and columns from 0.
    for (int row = 1; row <= 500; ++row) {
      loader.PutColumnData(0, row, Variant(row));
      // Tab and backslash are the delimiter and the escape character of the COPY text form, so
      // every seventh row checks the escaping. Row 7 is read back below.
      loader.PutColumnData(1, row, Variant(String(row % 7 == 0 ? u"tab\there \\ 'q' кир" : u"plain")));
      // Quarters are exact both in a double and in two decimals, so no rounding is involved: row 6
      // gives 1.5, stored as 1.50.
      loader.PutColumnData(2, row, Variant(row / 4.0));
      // The row number is added as days: row 31 is 1 January plus 31 days, which is 2024-02-01.
      loader.PutColumnData(3, row, Variant::FromDate(platform::EncodeDate(2024, 1, 1) + row));
      // Every fifth of the 500 rows has a null note, which makes the 100 counted below.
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
  // The table and type are ordinary ones that outlast the session, so leftovers of an interrupted
  // run are removed first. The table goes before the type because its column depends on it.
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
  // The loader takes ownership of the column. The order of the Add calls sets the indexes used
  // below: 0 for id and 1 for p.
  loader.Columns().Add(std::move(id));
  auto pair = std::make_unique<pg::TPgSQLLoaderColumn>();
  pair->SetName(u"p");
  pair->SetDataType(dataaccess::dcObject);
  pair->SetRowTypeName(u"load_pair");
  loader.Columns().Add(std::move(pair));
  loader.Prepare();
  for (int row = 1; row <= 3; ++row) {
    loader.PutColumnData(0, row, Variant(row));
    // The value is given as the text of a row, for example (1,x y). The server prints it back as
    // (1,"x y"), adding quotes because of the space.
    const String text = u"(" + platform::Utf8ToString(std::to_string(row)) + u",x y)";
    // Row 2 sends a null in place of the whole composite value, which the coalesce in the final
    // query shows as the word null.
    loader.PutColumnData(1, row, row == 2 ? Variant::Null() : Variant(text));
  }
  loader.DoLoad();
  loader.Finish();
  EXPECT_EQ(Text(Query(*c, u"SELECT string_agg(coalesce(p::text, 'null'), ';' ORDER BY id) FROM load_pt")[0][0]),
            "(1,\"x y\");null;(3,\"x y\")");
  c->ExecCommand(u"DROP TABLE load_pt");
  c->ExecCommand(u"DROP TYPE load_pair");
}

}  // namespace
