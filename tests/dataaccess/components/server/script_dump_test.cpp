// The script executor and the table dump against the test cluster: scripts
// with function bodies, errors and batches; a table of every type dumped and
// restored, compared row by row with what it held.
#include "dataaccess/components/uni_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/classes/memory_stream.h"
#include "platform/core/codepage.h"
#include "platform/core/sysstr.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/platform/classes/scratch_dir.h"
#include "tests/support/pgtest.h"

namespace {

using platform::String;
using uni::TUniConnection;
using uni::TUniDump;
using uni::TUniScript;
using uni::ZOdeDidov;

// Each test that works in the default schema goes through this call, so the shared connection
// settings are applied in one place.
void Configure(TUniConnection& c, const kvdtest::PgServer& pg) { unitest::ConfigureUni(c, pg); }

// Every row of `sql` as its text form, in order.
std::vector<String> Rows(TUniConnection& c, const String& sql) {
  // The query is a separate object on the caller's connection, so the rows come from the server
  // and not from any state of the script or dump under test.
  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(sql);
  q.Open();
  std::vector<String> rows;
  // An empty result set gives an empty vector, which the batch test relies on to show that nothing
  // was stored.
  for (q.First(); !q.Eof(); q.Next()) {
    String row;
    for (int i = 0; i < q.FieldCount(); ++i) {
      // The separator goes between columns, so a one-column row is its bare value: `select id`
      // gives "4", while (8, null) gives "8 | <null>".
      if (i > 0) row += u" | ";
      platform::TField* f = q.Fields()->Fields(i);
      // Null gets a marker of its own so that it can't be mistaken for an empty string in a
      // comparison.
      row += f->IsNull() ? String(u"<null>") : f->AsString();
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(UniScriptTest, RunsFunctionBodiesAndFollowsErrorActions) {
  // The macro brings `pg` into scope; the test declares it nowhere else.
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  TUniScript script(nullptr);
  script.SetConnection(&c);
  // The semicolons inside the $$ body and inside 'from f; inside' must not end a statement. One
  // statement fails, and a good one follows it, so row 4 shows whether the run went on.
  script.SQL()->SetText(
      u"drop table if exists script_t;\r\n"
      u"create table script_t (id int, note text);\r\n"
      u"create or replace function script_f(n int) returns int as $$\r\n"
      u"begin\r\n"
      u"  insert into script_t values (n, 'from f; inside');\r\n"
      u"  return n;\r\n"
      u"end $$ language plpgsql;\r\n"
      u"select script_f(1);\r\n"
      u"insert into script_t values (2, 'two');\r\n"
      u"insert into no_such_table values (3);\r\n"
      u"insert into script_t values (4, 'four');\r\n");
  std::vector<String> failed;
  // The handler captures this variable by reference, so changing it between runs changes the
  // answer without installing a new handler.
  uni::TErrorAction action = uni::eaContinue;
  script.OnError = [&](platform::TObject*, const platform::Exception& e, const String& sql, uni::TErrorAction& a) {
    // The handler receives the statement without its closing semicolon and line break, as the
    // comparison with failed[0] shows.
    failed.push_back(sql);
    EXPECT_NE(e.Message().find(u"no_such_table"), String::npos);
    a = action;
  };
  script.Execute();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], u"insert into no_such_table values (3)");
  // Row 1 was inserted by script_f, so its presence proves that the function was created whole and
  // then called.
  EXPECT_EQ(Rows(c, u"select id, note from script_t order by id"),
            (std::vector<String>{u"1 | from f; inside", u"2 | two", u"4 | four"}));

  // Abort stops after the failing statement; the next run starts at the beginning.
  action = uni::eaAbort;
  // The script drops and recreates the table first, so each run that starts at the top ends with
  // exactly the rows inserted before the failure, 1 and 2; row 4 comes after it.
  script.Execute();
  EXPECT_EQ(Rows(c, u"select id from script_t order by id"), (std::vector<String>{u"1", u"2"}));
  script.Execute();
  // One failure came from the run that continued and one from each of the two aborted runs. A
  // second run that resumed after the failing statement would have added no failure.
  EXPECT_EQ(failed.size(), 3u);
  EXPECT_EQ(Rows(c, u"select id from script_t order by id"), (std::vector<String>{u"1", u"2"}));

  // Fail raises the error to the caller.
  action = uni::eaFail;
  EXPECT_THROW(script.Execute(), uni::EUniError);
  // An offset of 0 would point at the first statement, and the failing one comes later.
  EXPECT_GT(script.ErrorOffset(), 0);
  const String text = script.SQL()->Text();
  // The offset counts characters in the whole script text, line breaks included, so it is checked
  // against Text() itself. The 22 characters are enough to tell this insert from the others, which
  // name script_t.
  EXPECT_EQ(text.substr(static_cast<size_t>(script.ErrorOffset()), 22), u"insert into no_such_ta");

  // Recorded statements run with their Omit flags.
  script.OnError = nullptr;
  script.SQL()->SetText(u"delete from script_t; insert into script_t values (5, 'a'); insert into script_t values (6, 'b');");
  // Items counts from zero, so index 1 is the insert of 5. The delete at index 0 still runs and
  // clears rows 1 and 2, which leaves 6 alone.
  script.Statements()->Items(1)->SetOmit(true);
  script.Execute();
  EXPECT_EQ(Rows(c, u"select id from script_t order by id"), (std::vector<String>{u"6"}));
}

// A statement holding only a comment is sent; the server's empty answer is
// an error the handler sees, and the run and the connection go on.
TEST(UniScriptTest, AStatementOfOnlyACommentEndsAndTheRunGoesOn) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  TUniScript script(nullptr);
  script.SetConnection(&c);
  script.SQL()->SetText(
      u"drop table if exists script_comment;\r\ncreate table script_comment (id int);\r\n/* alone */;\r\n"
      u"insert into script_comment values (1);\r\n-- the end\r\n");
  std::vector<String> failed;
  script.OnError = [&](platform::TObject*, const platform::Exception& e, const String&, uni::TErrorAction& a) {
    failed.push_back(e.Message());
    a = uni::eaContinue;
  };
  script.Execute();
  EXPECT_EQ(failed, (std::vector<String>{u"No SQL statement provided", u"No SQL statement provided"}));
  EXPECT_EQ(Rows(c, u"select id from script_comment"), std::vector<String>{u"1"});
  // Besides cleaning up, this shows that the connection still takes statements after the two
  // errors.
  c.ExecSQL(u"drop table script_comment");
}

TEST(UniScriptTest, BatchesWithOptimization) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  c.ExecSQL(u"drop table if exists script_b");
  c.ExecSQL(u"create table script_b (id int)");
  TUniScript script(nullptr);
  script.SetConnection(&c);
  // With optimization on, statements are collected and sent together, so an error is reported for
  // the batch and not for the single statement that caused it.
  script.SetUseOptimization(true);
  // A batch of statements goes out as one simple query.
  static_cast<uni::TUniSQL*>(script.Command())->SpecificOptions()->Add(u"PostgreSQL.UnpreparedExecute=True");
  // The division by zero comes last, after two valid inserts, so a surviving row would mean that
  // the statements had been sent separately.
  script.SQL()->SetText(u"insert into script_b values (1);\r\ninsert into script_b values (2);\r\nselect 1/0;");
  std::vector<String> sent;
  script.OnError = [&](platform::TObject*, const platform::Exception&, const String& sql, uni::TErrorAction& a) {
    sent.push_back(sql);
    a = uni::eaContinue;
  };
  script.Execute();
  // The three statements went out as one text, so the failure took them all back.
  ASSERT_EQ(sent.size(), 1u);
  // Inside the batch the statements keep their semicolons and line breaks; the last one loses its
  // terminator, as a single statement does.
  EXPECT_EQ(sent[0], u"insert into script_b values (1);\r\ninsert into script_b values (2);\r\nselect 1/0");
  EXPECT_TRUE(Rows(c, u"select id from script_b").empty());

  // A statement that would bring the batch to 65535 characters flushes it first.
  sent.clear();
  // The statement has 8 + 65520 + 15 = 65543 characters, over the limit by itself, so it can't
  // share a batch with the insert before it. The division by zero makes it fail and so reach the
  // handler.
  const String long_sql = u"select '" + String(65520, u'x') + u"' where 1/0 = 1";
  script.SQL()->SetText(u"insert into script_b values (3);\r\n" + long_sql + u";");
  script.Execute();
  ASSERT_EQ(sent.size(), 1u);
  // The insert of 3 is not part of the failed text. It had gone out before, so unlike rows 1 and 2
  // in the first batch it stays in the table.
  EXPECT_EQ(sent[0], long_sql);
  EXPECT_EQ(Rows(c, u"select id from script_b"), (std::vector<String>{u"3"}));
}

TEST(UniScriptTest, StreamsByTheirByteOrderMarkKeepCyrillic) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);  // UseUnicode stays at its default
  c.ExecSQL(u"drop table if exists script_c");
  c.ExecSQL(u"create table script_c (enc text, note text)");
  // Every letter here must exist in the ANSI code page too, because the ansi variant has to come
  // back unchanged.
  const String note = u"Шифра на дијагноза: Ѓ Ѕ Ј Љ Њ Ќ Џ ѓ ѕ ј љ њ ќ џ";
  // The %s is replaced by the name of the encoding, which lets each stored row be traced to the
  // stream it came from.
  const String script_text = u"insert into script_c values ('%s', '" + note + u"');\r\n";
  struct Enc {
    const char16_t* name;
    // In UTF-16 every ASCII character brings a zero byte, so this must be handled by its size and
    // not as a zero-terminated string.
    std::string bytes;
  };
  const String utf16 = platform::StringReplace(script_text, u"%s", u"utf16", {platform::rfReplaceAll});
  // FF FE marks little-endian UTF-16, so the loop writes the low byte of each unit first: Ш,
  // U+0428, becomes 28 04.
  std::string utf16_bytes = "\xFF\xFE";
  for (char16_t ch : utf16) {
    utf16_bytes += static_cast<char>(ch & 0xFF);
    utf16_bytes += static_cast<char>(ch >> 8);
  }
  // The first two entries announce their encoding with a mark. The ansi entry has none, and it
  // must be read as ANSI for that very reason.
  const Enc encodings[] = {
      {u"utf16", utf16_bytes},
      {u"utf8", "\xEF\xBB\xBF" + platform::StringToUtf8(platform::StringReplace(script_text, u"%s", u"utf8",
                                                                                 {platform::rfReplaceAll}))},
      {u"ansi", platform::StringToAnsi(platform::StringReplace(script_text, u"%s", u"ansi", {platform::rfReplaceAll}))},
  };
  TUniScript script(nullptr);
  script.SetConnection(&c);
  // No error is expected here, so the handler records a test failure with the server's message and
  // stops that script.
  script.OnError = [](platform::TObject*, const platform::Exception& e, const String&, uni::TErrorAction& a) {
    ADD_FAILURE() << platform::StringToUtf8(e.Message());
    a = uni::eaAbort;
  };
  for (const Enc& e : encodings) {
    // A new stream for each encoding keeps the bytes apart. It is not rewound after the write, so
    // ExecuteStream has to read it from its beginning.
    platform::TMemoryStream stream;
    stream.WriteBuffer(e.bytes.data(), static_cast<int64_t>(e.bytes.size()));
    script.ExecuteStream(&stream);
  }
  EXPECT_EQ(Rows(c, u"select enc, note from script_c order by enc"),
            (std::vector<String>{u"ansi | " + note, u"utf16 | " + note, u"utf8 | " + note}));
  // The same text as a parameter value finds the rows.
  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  // length() counts characters on the server while note.size() counts UTF-16 units. The two agree
  // because each character of the note takes one unit; text decoded with the wrong code page would
  // change the length or match no row.
  q.SQL()->SetText(u"select count(*)::int4 as n, max(length(:note)) as len from script_c where note = :note");
  q.ParamByName(u"note")->SetAsString(note);
  q.Open();
  EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 3);
  EXPECT_EQ(q.FieldByName(u"len")->AsInteger(), static_cast<int>(note.size()));
}

// One table holding every kind of value the dump must carry.
constexpr const char16_t* kDumpTable =
    u"create table dump_all ("
    u"id int4 primary key, i2 int2, i8 int8, num numeric(40,10), f8 float8, f4 float4, b bool,"
    u"t text, vc varchar(30), ch char(5), by bytea, d date, tm time, tmtz timetz, ts timestamp,"
    u"tstz timestamptz, iv interval, ia int4[], ta text[], js json, u uuid, p point, ip inet)";

// Row 1 holds limits and awkward text, row 2 special values such as NaN, infinity, a BC date and
// empty arrays, and row 3 nulls beside its key. The text in `t` contains what a script scanner
// might act on (a semicolon, comment marks, {fn}, :param, &macro, $$), and it must pass through
// the restore as plain data.
constexpr const char16_t* kDumpRows =
    u"insert into dump_all values "
    u"(1, -32768, 9223372036854775807, 123456789012345678901234567890.0123456789, 1e308, -0.1, true,"
    u" E'quote '' back\\\\slash\\nnew line\\ttab ; -- not a comment {fn CHAR(65)} :param &macro $$ /* x */',"
    u" 'Скопје', 'ab   ', '\\x00275cff0a'::bytea, '2024-02-29', '23:59:59.999999', '10:00:00+05:30',"
    u" '1999-12-31 23:59:59.5', '2024-06-01 12:00:00+02', '1 year 2 mons -3 days 04:05:06',"
    u" '{1,NULL,-3}', '{\"a,b\",\"c\\\"d\",NULL,\"\"}', '{\"k\": [1, \"x\\ny\"]}',"
    u" 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '(1.5,-2)', '192.168.0.1/24'),"
    u"(2, null, -9223372036854775808, -0.0000000001, 'NaN', 'Infinity', false, '', null, null, ''::bytea,"
    u" '0001-01-01 BC', '00:00', null, 'infinity', '1970-01-01 00:00:00+00', null, '{}', '{}', 'null', null,"
    u" null, null),"
    u"(3, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null,"
    u" null, null, null, null, null)";

TEST(UniDumpTest, EveryTypeRestoresToTheSameRows) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  c.ExecSQL(u"drop table if exists dump_all");
  c.ExecSQL(kDumpTable);
  c.ExecSQL(kDumpRows);
  // Casting the whole row to text lets the server format every column, so a difference in any type
  // shows up without depending on how the client converts it.
  const String rows_sql = u"select t::text from dump_all t order by id";
  const std::vector<String> before = Rows(c, rows_sql);
  // Without this check, two empty results would compare equal and the test would pass with nothing
  // dumped.
  ASSERT_EQ(before.size(), 3u);

  TUniDump dump(nullptr);
  dump.SetConnection(&c);
  dump.SetTableNames(u"dump_all");
  dump.Backup();
  const String text = dump.SQL()->Text();
  // With a start position of 0, rfind can match only at index 0, so this tests that the text
  // begins with the header.
  EXPECT_EQ(text.rfind(u"-- Table dump", 0), 0u);
  EXPECT_NE(text.find(u"\r\nSET search_path = public, pg_catalog;\r\n\r\nDELETE FROM dump_all;\r\n"), String::npos);
  // Values are written as quoted literals, numbers included, while null is the bare keyword. That
  // is what keeps an empty string and a null apart.
  EXPECT_NE(text.find(u"INSERT INTO dump_all VALUES ('3', NULL, NULL"), String::npos);

  // The rows change, then the dump puts them back.
  c.ExecSQL(u"update dump_all set t = 'changed', by = null");
  // The extra row can go away only through the dump's DELETE. Inserts alone would leave 99 in
  // place and collide with keys 1 to 3.
  c.ExecSQL(u"insert into dump_all (id) values (99)");
  dump.Restore();
  EXPECT_EQ(Rows(c, rows_sql), before);

  // The same through a stream: ANSI lines ending in CR LF.
  platform::TMemoryStream stream;
  dump.BackupToStream(&stream);
  // The buffer is copied with its explicit size, since the stream's memory is raw bytes and not a
  // terminated string.
  const std::string bytes(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
  EXPECT_NE(bytes.find("DELETE FROM dump_all;\r\n"), std::string::npos);
  EXPECT_NE(bytes.find(platform::StringToAnsi(u"'Скопје'")), std::string::npos);
  c.ExecSQL(u"delete from dump_all");
  // The stream is passed on as the backup left it, without a rewind, so the restore must start
  // reading at its beginning.
  dump.RestoreFromStream(&stream);
  EXPECT_EQ(Rows(c, rows_sql), before);
}

TEST(UniDumpTest, SchemasQueriesAndOptions) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  c.ExecSQL(u"drop schema if exists dump_x cascade");
  c.ExecSQL(u"create schema dump_x");
  c.ExecSQL(u"drop table if exists dump_a, dump_b");
  c.ExecSQL(u"create table dump_a (id int, \"Name\" text)");
  c.ExecSQL(u"create table dump_b (id int)");
  c.ExecSQL(u"create table dump_x.dump_c (id int)");
  c.ExecSQL(u"insert into dump_a values (1, 'x'), (2, 'y')");
  c.ExecSQL(u"insert into dump_x.dump_c values (7)");

  TUniDump dump(nullptr);
  dump.SetConnection(&c);
  // Without the header and the DELETE statements the output is fixed, so the test can compare the
  // whole text and not just search it for parts.
  dump.Options()->SetGenerateHeader(false);
  dump.Options()->SetAddDrop(false);
  // The spaces after the semicolons are deliberate: the list reads back without them at the end of
  // the test.
  dump.SetTableNames(u"public.dump_a; public.dump_b; dump_x.dump_c");
  std::vector<int> percents;
  dump.OnBackupProgress = [&](platform::TObject*, const String&, int, int, int percent) {
    percents.push_back(percent);
  };
  dump.Backup();
  // search_path is written when the schema changes, so dump_a and dump_b share one SET and dump_c
  // gets its own. The empty dump_b adds nothing but a blank line.
  EXPECT_EQ(dump.SQL()->Text(),
            u"\r\nSET search_path = public, pg_catalog;\r\n"
            u"\r\nINSERT INTO dump_a VALUES ('1', 'x');\r\nINSERT INTO dump_a VALUES ('2', 'y');\r\n"
            u"\r\n"
            u"\r\nSET search_path = dump_x, pg_catalog;\r\n"
            u"\r\nINSERT INTO dump_c VALUES ('7');\r\n");
  // Progress counts rows within each table: the first of two rows in dump_a is 50, the second 100,
  // and the single row of dump_c is 100. The empty dump_b reports nothing.
  EXPECT_EQ(percents, (std::vector<int>{50, 100, 100}));

  // The complete form adds the column list. "Name" must be quoted there, because PostgreSQL folds
  // unquoted names to lower case.
  dump.Options()->SetCompleteInsert(true);
  dump.BackupQuery(u"select * from dump_a where id = 2");
  EXPECT_EQ(dump.SQL()->Text(),
            u"\r\nSET search_path = public, pg_catalog;\r\n"
            u"\r\nINSERT INTO dump_a(id, \"Name\") VALUES ('2', 'y');\r\n");
  // Dumping a query takes its table from the query text and must leave the configured table list
  // as it was.
  EXPECT_EQ(dump.TableNames(), u"public.dump_a;public.dump_b;dump_x.dump_c");

  struct Bad {
    const char16_t* query;
    const char16_t* message;
  };
  // The join is refused because an INSERT needs a single target table; the blank query counts as
  // no statement even though its length isn't zero.
  const Bad bad[] = {
      {u"select * from dump_a a join dump_b b on a.id = b.id", u"Query must contain one table"},
      {u"   ", u"No SQL statement provided"},
  };
  for (const Bad& b : bad) {
    try {
      dump.BackupQuery(b.query);
      ADD_FAILURE() << "no error";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), b.message);
    }
  }
  TUniDump unbound(nullptr);
  try {
    unbound.Backup();
    ADD_FAILURE() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Connection is not defined");
  }
}

// A generated column goes back as DEFAULT and identity values come back as
// they were.
TEST(UniDumpTest, GeneratedAndIdentityColumnsRestore) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  unitest::ConnectWithOwnSchema(c, pg);
  const String schema = unitest::OwnSchemaName();
  // PostgreSQL accepts nothing but DEFAULT for a generated column, so a dump that wrote the stored
  // value of `d` could not be restored.
  c.ExecSQL(u"create table g (k int, d int generated always as (k * 2) stored)");
  // A `generated always` identity rejects explicit keys unless the INSERT says OVERRIDING SYSTEM
  // VALUE.
  c.ExecSQL(u"create table idn (k int generated always as identity, v text)");
  c.ExecSQL(u"insert into g (k) values (1), (2)");
  c.ExecSQL(u"insert into idn (v) values ('a'), ('b'), ('c')");
  // Removing the first row leaves keys 2 and 3. Keys generated anew during the restore would not
  // match these, so a dump that lost them is noticed.
  c.ExecSQL(u"delete from idn where k = 1");
  const String g_rows = u"select k, d from g order by k";
  const String idn_rows = u"select k, v from idn order by k";
  const std::vector<String> g_before = Rows(c, g_rows);
  const std::vector<String> idn_before = Rows(c, idn_rows);

  TUniDump dump(nullptr);
  dump.SetConnection(&c);
  dump.SetTableNames(schema + u".g; " + schema + u".idn");
  dump.Backup();
  const String text = dump.SQL()->Text();
  EXPECT_NE(text.find(u"INSERT INTO g VALUES ('1', DEFAULT);"), String::npos) << platform::StringToUtf8(text);
  EXPECT_NE(text.find(u"INSERT INTO idn OVERRIDING SYSTEM VALUE VALUES ('2', 'b');"), String::npos);

  // Both tables now differ from the dump, one in its keys and one by being empty, so the later
  // comparison can't succeed unless the restore did its work.
  c.ExecSQL(u"update g set k = k + 10");
  c.ExecSQL(u"delete from idn");
  dump.Restore();
  EXPECT_EQ(Rows(c, g_rows), g_before);
  EXPECT_EQ(Rows(c, idn_rows), idn_before);
}

// Played back into fresh tables, a dump leaves every owned sequence (serial,
// bigserial, identity, one counting down) past the restored keys: the next
// generated key is a new one.
TEST(UniDumpTest, ARestoreIntoFreshTablesMovesTheirSequencesPastTheKeys) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  unitest::ConnectWithOwnSchema(c, pg);
  const String schema = unitest::OwnSchemaName();
  const std::vector<String> tables{
      u"create table s (k serial primary key, v text)",
      u"create table \"Big Keys\" (\"Key\" bigserial primary key, v text)",
      u"create table idn (k int generated by default as identity primary key, v text)",
      u"create table down (k int generated always as identity (increment by -1 start with -1) primary key, v text)",
  };
  // Dropping the tables also drops the sequences they own, so each call leaves every sequence at
  // its start. It runs once before the rows go in and again between backup and restore.
  const auto create = [&] {
    c.ExecSQL(u"drop table if exists s, \"Big Keys\", idn, down");
    for (const String& t : tables) c.ExecSQL(t);
  };
  create();
  for (const char16_t* t : {u"s", u"\"Big Keys\"", u"idn", u"down"})
    c.ExecSQL(u"insert into " + String(t) + u" (v) values ('a'), ('b'), ('c')");
  // An explicit key doesn't advance the sequence, which stays at 3. The next key after the restore
  // must therefore come from the stored keys and not from a copy of the sequence's position. The
  // value also exceeds the int4 range.
  c.ExecSQL(u"insert into \"Big Keys\" values (5000000000, 'far')");

  TUniDump dump(nullptr);
  dump.SetConnection(&c);
  dump.SetTableNames(schema + u".s; " + schema + u".\"Big Keys\"; " + schema + u".idn; " + schema + u".down");
  dump.Backup();
  create();
  dump.Restore();

  // A sequence left at its start would generate 1 again (-1 for `down`) and break the primary key.
  for (const char16_t* t : {u"s", u"\"Big Keys\"", u"idn", u"down"})
    EXPECT_NO_THROW(c.ExecSQL(u"insert into " + String(t) + u" (v) values ('new')")) << platform::StringToUtf8(t);
  EXPECT_EQ(Rows(c, u"select k from s where v = 'new'"), std::vector<String>{u"4"});
  EXPECT_EQ(Rows(c, u"select \"Key\" from \"Big Keys\" where v = 'new'"), std::vector<String>{u"5000000001"});
  EXPECT_EQ(Rows(c, u"select k from idn where v = 'new'"), std::vector<String>{u"4"});
  // This sequence counts down through -1, -2 and -3, so moving past the keys means going below the
  // smallest one.
  EXPECT_EQ(Rows(c, u"select k from down where v = 'new'"), std::vector<String>{u"-4"});
}

// A sequence that several tables' defaults read (one no column owns, one a
// serial owns) comes out of a restore past the keys of all of them, whatever
// order the tables come in; one counting down, below them.
TEST(UniDumpTest, ARestoreMovesASharedSequencePastTheKeysOfEveryTable) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  unitest::ConnectWithOwnSchema(c, pg);
  const String schema = unitest::OwnSchemaName();
  // The order matters: a default can name only an existing sequence, so the free sequences come
  // first and `own` comes before `other`, which reads own_k_seq.
  const std::vector<String> objects{
      u"create sequence \"Shared's Seq\"",
      u"create sequence down_seq increment by -1",
      u"create table a (k int primary key default nextval('\"Shared''s Seq\"'), v text)",
      u"create table b (k int primary key default nextval('\"Shared''s Seq\"'), v text)",
      u"create table own (k serial primary key, v text)",
      u"create table other (k int primary key default nextval('own_k_seq'), v text)",
      u"create table d1 (k int primary key default nextval('down_seq'), v text)",
      u"create table d2 (k int primary key default nextval('down_seq'), v text)",
  };
  const auto create = [&] {
    // The tables must go before the sequences, because their defaults depend on them and would
    // block the drop. own_k_seq goes away together with `own`.
    c.ExecSQL(u"drop table if exists a, b, own, other, d1, d2");
    c.ExecSQL(u"drop sequence if exists \"Shared's Seq\", down_seq");
    for (const String& o : objects) c.ExecSQL(o);
  };
  create();
  // The table dumped first holds the larger keys (the smaller, counting down).
  for (const char16_t* t : {u"b", u"a", u"a", u"own", u"other", u"other", u"d2", u"d1", u"d1"})
    c.ExecSQL(u"insert into " + String(t) + u" (v) values ('old')");

  TUniDump dump(nullptr);
  dump.SetConnection(&c);
  // The inserts gave b the key 1 and a the keys 2 and 3, yet a is dumped first. If b's part then
  // set the sequence by its own largest key, the next value would be 2 and collide with a. The
  // pairs other/own and d1/d2 repeat this for an owned sequence and for one counting down.
  dump.SetTableNames(schema + u".a; " + schema + u".b; " + schema + u".other; " + schema + u".own; " + schema +
                     u".d1; " + schema + u".d2");
  dump.Backup();
  create();
  dump.Restore();

  for (const char16_t* t : {u"a", u"b", u"own", u"other", u"d1", u"d2"})
    EXPECT_NO_THROW(c.ExecSQL(u"insert into " + String(t) + u" (v) values ('new')")) << platform::StringToUtf8(t);
  // The two new keys follow each other across the tables, which shows that both still draw from
  // one sequence.
  EXPECT_EQ(Rows(c, u"select k from a where v = 'new' union all select k from b where v = 'new'"),
            (std::vector<String>{u"4", u"5"}));
  EXPECT_EQ(Rows(c, u"select k from own where v = 'new' union all select k from other where v = 'new'"),
            (std::vector<String>{u"4", u"5"}));
  EXPECT_EQ(Rows(c, u"select k from d1 where v = 'new' union all select k from d2 where v = 'new'"),
            (std::vector<String>{u"-4", u"-5"}));

  // Restored over the tables as they are, nothing goes back.
  dump.Restore();
  // The restored rows reach no further than 3, but the sequence has already handed out 5. The next
  // key must be 6, since a restore moves a sequence forward and not back to the dumped keys.
  c.ExecSQL(u"insert into b (v) values ('newer')");
  EXPECT_EQ(Rows(c, u"select k from b where v = 'newer'"), std::vector<String>{u"6"});
}

// A restore whose statement fails is undone as a whole (the table keeps what
// it held, not emptied by the DELETE) and raises unless OnError aborts; in
// the user's transaction it undoes only its own part.
TEST(UniDumpTest, AFailedRestoreChangesNothing) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  unitest::ConnectWithOwnSchema(c, pg);
  c.ExecSQL(u"create table r (k int primary key, v text)");
  c.ExecSQL(u"insert into r values (1, 'a'), (2, 'b')");
  TUniDump dump(nullptr);
  dump.SetConnection(&c);
  dump.SetTableNames(unitest::OwnSchemaName() + u".r");
  dump.Backup();
  // The bad statement is added last, so the DELETE and the valid inserts have already run when it
  // fails and there is real work to undo.
  dump.SQL()->Add(u"INSERT INTO r VALUES ('not a number', 'x');");

  struct Case {
    bool user_transaction;
    bool with_handler;
    // In the cases without a handler this value is not used.
    uni::TErrorAction action;  // what the handler answers
    // Answering eaContinue still raises, since a restore can't go on past a failed statement;
    // eaAbort is the one answer that ends it quietly.
    bool raises;
  };
  const Case cases[] = {
      {false, false, uni::eaException, true},  {true, false, uni::eaException, true},
      {false, true, uni::eaContinue, true},    {false, true, uni::eaException, true},
      {false, true, uni::eaAbort, false},      {true, true, uni::eaAbort, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << "transaction " << t.user_transaction << ", handler " << t.with_handler
                                    << ", action " << static_cast<int>(t.action));
    // The dump holds 'a' and 'b', so any part of the restore that survived would replace 'changed'
    // and be seen.
    c.ExecSQL(u"update r set v = 'changed'");
    int seen = 0;
    // The handler from the previous case must not carry over into a case that expects none.
    dump.OnError = nullptr;
    if (t.with_handler)
      dump.OnError = [&](platform::TObject*, const platform::Exception&, const String&, uni::TErrorAction& a) {
        ++seen;
        a = t.action;
      };
    if (t.user_transaction) {
      c.StartTransaction();
      // This row belongs to the caller's transaction and isn't in the dump, so the restore's
      // DELETE would remove it if that were not undone.
      c.ExecSQL(u"insert into r values (3, 'mine')");
    }
    bool raised = false;
    try {
      dump.Restore();
    } catch (const platform::Exception& e) {
      raised = true;
      EXPECT_NE(e.Message().find(u"not a number"), String::npos) << platform::StringToUtf8(e.Message());
    }
    EXPECT_EQ(raised, t.raises);
    // One call per restore, even after eaContinue, shows that nothing further was tried after the
    // failure.
    EXPECT_EQ(seen, t.with_handler ? 1 : 0);
    if (t.user_transaction) {
      // After an error PostgreSQL turns a commit into a rollback unless the failed part was undone
      // separately. Row 3 surviving the commit shows that the restore undid its own part and left
      // the transaction usable.
      ASSERT_TRUE(c.InTransaction());
      c.Commit();
      EXPECT_EQ(Rows(c, u"select k, v from r order by k"),
                (std::vector<String>{u"1 | changed", u"2 | changed", u"3 | mine"}));
      // The next cases expect two rows, so the committed row is removed.
      c.ExecSQL(u"delete from r where k = 3");
    } else {
      EXPECT_EQ(Rows(c, u"select k, v from r order by k"), (std::vector<String>{u"1 | changed", u"2 | changed"}));
    }
  }
}

// A dump to a file that fails keeps the file that was there and leaves
// nothing beside it.
// In disconnected mode a backup holds the connection from its first query to
// its last and gives it back afterwards; its rows restore.
TEST(UniDumpTest, ABackupInDisconnectedModeKeepsItsConnectionToTheEnd) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  // From here on the connection is opened when needed and given back afterwards, so Connected()
  // tells whether an operation still holds it.
  c.Options()->SetDisconnectedMode(true);
  c.ExecSQL(u"drop table if exists dump_dm");
  c.ExecSQL(u"create table dump_dm (id int, note text)");
  c.ExecSQL(u"insert into dump_dm values (7, 'seven'), (8, null)");
  TUniDump dump(nullptr);
  dump.SetConnection(&c);
  dump.SetTableNames(u"dump_dm");
  dump.Backup();
  EXPECT_FALSE(c.Connected());
  EXPECT_NE(dump.SQL()->Text().find(u"INSERT INTO dump_dm"), String::npos) << platform::StringToUtf8(dump.SQL()->Text());
  c.ExecSQL(u"delete from dump_dm");
  dump.Restore();
  EXPECT_FALSE(c.Connected());
  EXPECT_EQ(Rows(c, u"select id, note from dump_dm order by id"), (std::vector<String>{u"7 | seven", u"8 | <null>"}));
  c.ExecSQL(u"drop table dump_dm");
}

TEST(UniDumpTest, AFailedDumpToAFileKeepsTheOldFile) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  TUniDump dump(nullptr);
  dump.SetConnection(&c);
  platform::testing::ScratchDir dir;
  const std::filesystem::path target = std::filesystem::path(dir.path()) / "backup.sql";
  // The temporary stream closes at the end of this statement, so "old" is on disk before the dump
  // starts.
  std::ofstream(target) << "old";
  // The table doesn't exist, so the failure comes from the server while the target file is already
  // there.
  EXPECT_ANY_THROW(dump.BackupToFile(platform::Utf8ToString(target.string()), u"select * from no_such_table"));
  std::ifstream in(target);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "old");
  // A single directory entry means that backup.sql is still there and no partial file was left
  // next to it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace

namespace {

// In disconnected mode a script run and a backup end by giving the
// connection back; an error there (here the BeforeDisconnect event) reaches
// the caller instead of ending the program.
TEST(UniScriptTest, AnErrorGivingTheConnectionBackReachesTheCaller) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  Configure(c, pg);
  c.Options()->SetDisconnectedMode(true);
  int refusals = 0;
  // The event is built from the address of this lambda, so it has to be a named object that
  // outlives its use. It is declared after `c` and destroyed before it, which is why the event is
  // cleared before the test ends.
  auto refuse = [&refusals](platform::TObject*) {
    ++refusals;
    throw platform::Exception(u"disconnect refused");
  };
  c.BeforeDisconnect = platform::TNotifyEvent::Of(&refuse);
  auto expect_refused = [&](const char* what, const std::function<void()>& run) {
    SCOPED_TRACE(what);
    const int before = refusals;
    try {
      run();
      ADD_FAILURE() << "no error";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), u"disconnect refused");
    }
    // Exactly one more refusal means the event ran once for this operation and was not triggered
    // again while the error travelled to the caller.
    EXPECT_EQ(refusals, before + 1);
  };
  TUniScript script(nullptr);
  script.SetConnection(&c);
  script.SQL()->SetText(u"drop table if exists script_gone;\r\ncreate table script_gone (id int);\r\n"
                        u"insert into script_gone values (7);\r\n");
  expect_refused("script", [&] { script.Execute(); });
  // Clearing the event lets the following query give its connection back normally. The row it
  // finds shows that the script's statements had taken effect before the disconnect failed.
  c.BeforeDisconnect = nullptr;
  EXPECT_EQ(Rows(c, u"select id from script_gone"), std::vector<String>{u"7"});
  // Closing while nothing refuses puts the backup on a closed connection, so the next refusal
  // comes from the backup giving back what it opened itself.
  c.Disconnect();
  c.BeforeDisconnect = platform::TNotifyEvent::Of(&refuse);
  TUniDump dump(nullptr);
  dump.SetConnection(&c);
  dump.SetTableNames(u"script_gone");
  expect_refused("backup", [&] { dump.Backup(); });
  c.BeforeDisconnect = nullptr;
  c.ExecSQL(u"drop table script_gone");
}

}  // namespace
