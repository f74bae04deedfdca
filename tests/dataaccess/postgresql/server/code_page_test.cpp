// Text outside the ANSI code page on a connection without UseUnicode (the
// client encoding is then the code page's): the driver refuses it before
// anything is sent, naming the character, and the server's refusal of a
// value it cannot convert reaches the caller as an error. With UseUnicode the
// same text arrives intact.
#include <gtest/gtest.h>

#include "dataaccess/postgresql/pg_error.h"
#include "dataaccess/postgresql/pg_sql_loader.h"
#include "platform/core/codepage.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"

namespace {

using namespace pgdrivertest;
using namespace dataaccess;

// Characters code page 1251 has no byte for, with their code points.
const struct {
  // A string and not a single char16_t, because U+1F600 takes two UTF-16 units.
  const char16_t* ch;
  const char* code;
} kForeign[] = {{u"\U0001F600", "U+1F600"}, {u"\u4E2D", "U+4E2D"}, {u"\u1E9E", "U+1E9E"}};

// The tests expect code page 1251 behind this connection: Refusal names it, and the first test
// stops unless the server reports WIN1251.
std::unique_ptr<pg::TPgSQLConnection> ConnectAnsi(const kvdtest::PgServer& server) {
  return Connect(server, [](pg::TPgSQLConnection& c) { c.SetProp(prop::UseUnicode, false); });
}

// The message of the error `f` raises, or "no error".
template <typename F>
std::string ErrorOf(F f) {
  // Only the driver's own exception type is turned into text; anything else escapes and fails the
  // test. A missing refusal shows up as "no error" in the comparison.
  try {
    f();
  } catch (const platform::Exception& e) {
    return e.what();
  }
  return "no error";
}

// Positions count from 1 and in characters, not UTF-8 bytes: in "ab" plus the character it stands
// at 3, and a Cyrillic letter before it counts as one.
std::string Refusal(const std::string& subject, const char16_t* ch, const char* code, int position) {
  return subject + " holds the character \"" + platform::StringToUtf8(ch) + "\" (" + code + ") at position " +
         std::to_string(position) + ", which code page 1251 cannot carry";
}

// Also serves as proof that the connection still runs statements after a refusal.
int Count(pg::TPgSQLConnection& c, const String& sql) { return Query(c, sql)[0][0].AsInteger(); }

TEST(PgCodePage, TextTheCodePageCannotCarryIsRefusedBeforeAnythingIsSent) {
  KVD_REQUIRE_PG(server);
  auto c = ConnectAnsi(server);
  ASSERT_EQ(Text(Query(*c, u"SHOW client_encoding")[0][0]), "WIN1251");
  c->ExecCommand(u"CREATE TYPE pg_temp.cp_pair AS (n int, t text)");
  // One column for each way a value is carried: varchar, text, array and composite. Type and table
  // are temporary, so they go with the session and need no cleanup.
  c->ExecCommand(u"CREATE TEMP TABLE cp (v varchar(20), m text, a text[], p pg_temp.cp_pair)");
  // Unprepared, a parameter's value travels inside the statement text; prepared, it is bound. The
  // message has to name the parameter in both forms, not the statement.
  for (bool simple : {true, false}) {
    for (const auto& f : kForeign) {
      const String ch = f.ch;
      SCOPED_TRACE(std::string(simple ? "simple " : "extended ") + f.code);
      const struct {
        String sql;
        TDataTypeCode type;  // of the parameter :x, when the statement has one
        String value;
        std::string message;
      } cases[] = {
          {u"INSERT INTO cp (m) VALUES ('Ѓ" + ch + u"')", dcUnknown, u"", Refusal("The statement", f.ch, f.code, 30)},
          // Parameters before the character: the position counts in the text as written.
          {u"INSERT INTO cp (v, m) VALUES (:x, '" + ch + u"')", dcString, u"a", Refusal("The statement", f.ch, f.code, 36)},
          {u"INSERT INTO cp (v) VALUES (:x)", dcString, u"ab" + ch, Refusal("Parameter \"x\"", f.ch, f.code, 3)},
          {u"INSERT INTO cp (m) VALUES (:x)", dcMemo, ch + u"z", Refusal("Parameter \"x\"", f.ch, f.code, 1)},
          {u"INSERT INTO cp (a) VALUES (:x)", dcString, u"{Ѓ,\"" + ch + u"\"}", Refusal("Parameter \"x\"", f.ch, f.code, 5)},
          {u"INSERT INTO cp (p) VALUES (:x)", dcString, u"(1,\"" + ch + u"\")", Refusal("Parameter \"x\"", f.ch, f.code, 5)},
      };
      for (const auto& k : cases) {
        SCOPED_TRACE(platform::StringToUtf8(k.sql));
        pg::TPgSQLCommand cmd;
        cmd.SetConnection(c.get());
        cmd.SetProp(prop::UnpreparedExecute, simple);
        cmd.SetSQL(k.sql);
        // dcUnknown marks the case whose statement has no :x to look up.
        if (k.type != dcUnknown) {
          cmd.FindParam(u"x")->SetDataType(k.type);
          cmd.FindParam(u"x")->SetValue(Variant(k.value));
        }
        EXPECT_EQ(ErrorOf([&] { cmd.Execute(); }), k.message);
      }
    }
  }
  // Nothing reached the table, and the connection goes on.
  EXPECT_EQ(Count(*c, u"SELECT count(*) FROM cp"), 0);
}

TEST(PgCodePage, WithUnicodeTheSameTextArrivesIntact) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  // An ordinary table, because psql reads it back from a session of its own and would not see a
  // temporary one. The drop clears what an interrupted run may have left.
  c->ExecCommand(u"DROP TABLE IF EXISTS kvd_code_page_intact");
  c->ExecCommand(u"CREATE TABLE kvd_code_page_intact (n int, v varchar(20), m text)");
  String expected;
  int n = 0;
  for (bool simple : {true, false}) {
    for (const auto& f : kForeign) {
      pg::TPgSQLCommand cmd;
      cmd.SetConnection(c.get());
      cmd.SetProp(prop::UnpreparedExecute, simple);
      // The character goes in twice, in the literal and in a parameter, so both routes are covered
      // by one row.
      cmd.SetSQL(u"INSERT INTO kvd_code_page_intact VALUES (:n, :v, 'Ѓ" + String(f.ch) + u"')");
      cmd.FindParam(u"n")->SetValue(Variant(++n));
      cmd.FindParam(u"v")->SetValue(Variant(String(f.ch) + u"ѓ"));
      cmd.Execute();
      // Builds the line psql prints for this row, with the columns parted by a bar, such as 1|v|m.
      expected += platform::Utf8ToString(std::to_string(n)) + u"|" + f.ch + u"ѓ|Ѓ" + f.ch + u"\n";
    }
  }
  // Removes the newline after the last of the six rows, which the psql result does not have.
  expected.pop_back();
  EXPECT_EQ(Psql(server, "SELECT * FROM kvd_code_page_intact ORDER BY n"), platform::StringToUtf8(expected));
  c->ExecCommand(u"DROP TABLE kvd_code_page_intact");
}

TEST(PgCodePage, BulkLoaderRefusesTheRowAndKeepsNoneOfTheCopy) {
  KVD_REQUIRE_PG(server);
  auto c = ConnectAnsi(server);
  c->ExecCommand(u"CREATE TEMP TABLE load_cp (id int, note text)");
  for (bool text : {true, false}) {
    SCOPED_TRACE(text ? "text" : "binary");
    pg::TPgSQLLoader loader;
    loader.SetConnection(c.get());
    loader.SetTableName(u"load_cp");
    loader.SetProp(prop::TextMode, text);
    // Row 1 has therefore left the client when row 2 is refused, and the count of 0 below shows
    // that the copy was given up, not merely unsent.
    loader.SetProp(prop::BufferSize, 1);  // every row is sent as it is written
    loader.CreateColumns();
    loader.Prepare();
    // Covers both the filling and DoLoad, so the refusal is caught whichever of them raises it.
    // Columns count from 0 here and rows from 1.
    const std::string error = ErrorOf([&] {
      for (int row = 1; row <= 3; ++row) {
        loader.PutColumnData(0, row, Variant(row));
        loader.PutColumnData(1, row, Variant(String(row == 2 ? u"Ѓ\U0001F600" : u"ѓ")));
      }
      loader.DoLoad();
    });
    EXPECT_EQ(error, Refusal("Column \"note\" of row 2", u"\U0001F600", "U+1F600", 2));
    // Called outside ErrorOf: finishing after a refusal must not raise, and it has to leave the
    // connection free for the count.
    loader.Finish();
    EXPECT_EQ(Count(*c, u"SELECT count(*) FROM load_cp"), 0);
  }
  // A row the server refuses fails the copy at its end, and the connection goes on.
  c->ExecCommand(u"ALTER TABLE load_cp ADD CHECK (id < 3)");
  pg::TPgSQLLoader loader;
  loader.SetConnection(c.get());
  loader.SetTableName(u"load_cp");
  loader.CreateColumns();
  loader.Prepare();
  // Only id is filled. Rows 1 and 2 satisfy the check and row 3 breaks it, yet COPY keeps all rows
  // or none.
  for (int row = 1; row <= 3; ++row) loader.PutColumnData(0, row, Variant(row));
  loader.DoLoad();
  // The server reports on the copy only when it ends, so DoLoad above has to pass and the error is
  // expected here.
  const std::string error = ErrorOf([&] { loader.Finish(); });
  EXPECT_NE(error.find("check constraint"), std::string::npos) << error;
  EXPECT_EQ(Count(*c, u"SELECT count(*) FROM load_cp"), 0);
}

TEST(PgCodePage, ServerRefusalOfAValueItCannotConvertIsAnError) {
  KVD_REQUIRE_PG(server);
  // Two sessions are needed: this one can store the character, the ANSI one below fails to read
  // it. The table is therefore not temporary.
  auto unicode = Connect(server);
  unicode->ExecCommand(u"DROP TABLE IF EXISTS kvd_code_page_refused");
  unicode->ExecCommand(u"CREATE TABLE kvd_code_page_refused (n int, v text)");
  // Fifty rows that code page 1251 can carry come before the bad one. Read in blocks of 10, five
  // blocks arrive whole and the error comes with the sixth, in the middle of the reading.
  unicode->ExecCommand(u"INSERT INTO kvd_code_page_refused SELECT g, 'ѓ' FROM generate_series(1, 50) g");
  unicode->ExecCommand(u"INSERT INTO kvd_code_page_refused VALUES (51, 'a\U0001F600')");
  auto c = ConnectAnsi(server);
  for (bool simple : {true, false}) {
    for (bool fetch_all : {true, false}) {
      SCOPED_TRACE(std::string(simple ? "simple" : "extended") + (fetch_all ? " all" : " in blocks"));
      std::string error = "no error";
      try {
        Query(*c, u"SELECT n, v FROM kvd_code_page_refused ORDER BY n", [&](pg::TPgSQLRecordSet& rs) {
          rs.SetProp(prop::UnpreparedExecute, simple);
          rs.SetProp(prop::FetchAll, fetch_all);
          rs.SetProp(prop::FetchRows, 10);
        });
      } catch (const pg::EPgError& e) {
        error = platform::StringToUtf8(e.ErrorCode() + u" " + e.Message());
      }
      // rfind with position 0 tests for a prefix, leaving the rest of the server's wording open.
      // 22P05 is the SQLSTATE for an untranslatable character, and the four bytes are U+1F600 in
      // UTF-8.
      EXPECT_EQ(error.rfind("22P05 character with byte sequence 0xf0 0x9f 0x98 0x80", 0), 0u) << error;
      // A count sends no text from the table, so it succeeds on the same ANSI connection: 50 rows
      // plus the bad one.
      EXPECT_EQ(Count(*c, u"SELECT count(*) FROM kvd_code_page_refused"), 51);
    }
  }
  unicode->ExecCommand(u"DROP TABLE kvd_code_page_refused");
}

}  // namespace
