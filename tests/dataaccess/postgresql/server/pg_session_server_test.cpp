// What a session's settings and statements can do to the connection: the
// date, interval and float styles a role brings or the user sets do not
// change how values read; COPY run as a plain statement and a statement
// with more parameters than the extended query counts are refused with the
// connection ready; a large object open across a transaction ended by a
// statement is opened again.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dataaccess/postgresql/pg_interval.h"
#include "dataaccess/postgresql/pg_objects.h"
#include "dataaccess/postgresql/pg_sql_loader.h"
#include "platform/core/datetime.h"
#include "platform/core/format_settings.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"

namespace {

using namespace pgdrivertest;
using namespace dataaccess;

// The server error a call raises ("no error" when none).
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::Exception& e) {
    return platform::StringToUtf8(e.Message());
  }
  return "no error";
}

// A login role of this test, dropped at the end.
struct TempRole {
  pg::TPgSQLConnection& owner;
  String name;
  TempRole(pg::TPgSQLConnection& c, const String& role) : owner(c), name(role) {
    owner.ExecCommand(u"CREATE ROLE " + name + u" LOGIN");
  }
  ~TempRole() { owner.ExecCommand(u"DROP ROLE " + name); }
};

// A new large object holding "zero", read and written uncached through its
// connection; released at the end.
struct ZeroLargeObject {
  String oid;
  pg::TPgSQLLargeObject* lo;
  explicit ZeroLargeObject(pg::TPgSQLConnection& c)
      : oid(platform::Utf8ToString(Text(Query(c, u"SELECT lo_from_bytea(0, 'zero')::int8")[0][0]))),
        lo(new pg::TPgSQLLargeObject(&c)) {
    lo->SetOID(static_cast<int32_t>(std::stol(platform::StringToUtf8(oid))));
    lo->SetCached(false);
  }
  ~ZeroLargeObject() { lo->Release(); }
  ZeroLargeObject(const ZeroLargeObject&) = delete;
  ZeroLargeObject& operator=(const ZeroLargeObject&) = delete;
};

// Whatever styles the role's defaults set, dates, times, intervals and
// floats read the same in the text form.
TEST(PgSession, TheRolesDateAndIntervalStylesDoNotChangeValues) {
  KVD_REQUIRE_PG(server);
  auto admin = Connect(server);
  TempRole role(*admin, u"kvd_styles_" + platform::Utf8ToString(std::to_string(admin->GetProcessID())));
  struct Styles {
    const char16_t* interval_style;
    const char16_t* date_style;
    const char16_t* float_digits;
  };
  const Styles styles[] = {
      {u"postgres_verbose", u"SQL, DMY", u"0"},
      {u"sql_standard", u"German", u"-15"},
      {u"iso_8601", u"Postgres, MDY", u"1"},
  };
  for (const Styles& st : styles) {
    SCOPED_TRACE(platform::StringToUtf8(String(st.interval_style) + u" / " + st.date_style + u" / " + st.float_digits));
    admin->ExecCommand(u"ALTER ROLE " + role.name + u" SET IntervalStyle = '" + st.interval_style + u"'");
    admin->ExecCommand(u"ALTER ROLE " + role.name + u" SET DateStyle = '" + st.date_style + u"'");
    admin->ExecCommand(u"ALTER ROLE " + role.name + u" SET extra_float_digits = " + st.float_digits);
    auto c = Connect(server, [&](pg::TPgSQLConnection& conn) { conn.SetUsername(role.name); });
    std::vector<Row> rows;
    const std::string error = ErrorOf([&] {
      rows = Query(*c,
                   u"SELECT '-14 months 3 days -14706.5 seconds'::interval, '2024-02-29'::date, "
                   u"'2024-02-29 13:05:09'::timestamp, 0.1::float8 + 0.2, (1 / 3.0)::float8, "
                   u"2.2250738585072014e-308::float8, 0.1::float4",
                   [](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, true); });
    });
    ASSERT_EQ(error, "no error");
    ASSERT_EQ(rows.size(), 1u);
    pg::TPgInterval expected;
    expected.SetMonthsFull(-14);
    expected.SetDays(3);
    expected.SetSecondsFull(-14706.5);
    EXPECT_EQ(Text(rows[0][0]), platform::StringToUtf8(expected.AsString()));
    EXPECT_EQ(rows[0][1].AsDate(), platform::EncodeDate(2024, 2, 29));
    EXPECT_NEAR(rows[0][2].AsDate(), platform::EncodeDateTime(2024, 2, 29, 13, 5, 9, 0), 1e-9);
    // Every digit of the double the server holds.
    volatile double tenth = 0.1;
    EXPECT_EQ(rows[0][3].AsDouble(), tenth + 0.2);
    EXPECT_EQ(rows[0][4].AsDouble(), 1 / 3.0);
    EXPECT_EQ(rows[0][5].AsDouble(), 2.2250738585072014e-308);
    EXPECT_EQ(rows[0][6].AsDouble(), static_cast<double>(0.1f));
  }
}

// A style the user sets in the session: intervals of every kind of sign
// read in the text form as the binary form reads them.
TEST(PgSession, EveryIntervalStyleTheUserSetsReadsTheSameValues) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  const char* intervals[] = {
      "-1 year -2 mons +3 days -04:05:06.5",
      "1 year 2 mons 3 days 04:05:06.5",
      "-1 year -2 mons",
      "-3 days -04:05:06",
      "-3 days +04:05:06",
      "3 days -04:05:06",
      "1 day -6.5 seconds",
      "-1 day",
      "-00:00:00.5",
      "-0.000001 seconds",
      "100 hours 1 microsecond",
      "1 year -1 second",
      "-7 mons +1 second",
      "1 sec",
      "0",
  };
  std::string select = "SELECT ";
  for (const char* i : intervals) select += std::string(select.size() > 7 ? ", " : "") + "'" + i + "'::interval";
  const String sql = platform::Utf8ToString(select);
  const std::vector<Row> binary =
      Query(*c, sql, [](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, false); });
  ASSERT_EQ(binary.size(), 1u);
  for (const char* style : {"postgres", "postgres_verbose", "sql_standard", "iso_8601"}) {
    SCOPED_TRACE(style);
    c->ExecCommand(platform::Utf8ToString(std::string("SET IntervalStyle = '") + style + "'"));
    std::vector<Row> text;
    const std::string error = ErrorOf([&] {
      text = Query(*c, sql, [](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, true); });
    });
    ASSERT_EQ(error, "no error");
    ASSERT_EQ(text.size(), 1u);
    for (size_t k = 0; k < std::size(intervals); ++k)
      EXPECT_EQ(Text(text[0][k]), Text(binary[0][k])) << intervals[k];
  }
}

// More parameters than the extended query can count are refused before
// anything is sent: the session, its transaction and its temporary table
// stay. Also when only the statement's text names them.
TEST(PgSession, MoreParametersThanTheExtendedQueryCountsAreRefusedAndTheSessionStays) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  constexpr int kCount = 70000;
  std::string sql = "SELECT count(*) FROM (VALUES ";
  for (int i = 1; i <= kCount; ++i) sql += (i > 1 ? ", ($" : "($") + std::to_string(i) + "::int)";
  sql += ") v";
  c->ExecCommand(u"BEGIN");
  c->ExecCommand(u"CREATE TEMP TABLE kept (n int)");
  c->ExecCommand(u"INSERT INTO kept VALUES (1)");
  struct Case {
    int params;  // the command's own parameters
    const char* error;
  };
  const Case cases[] = {
      {kCount, "number of parameters must be between 0 and 65535"},
      {0, "Invalid parameters specified"},
  };
  for (const Case& cc : cases) {
    SCOPED_TRACE(cc.params);
    pg::TPgSQLCommand cmd;
    cmd.SetConnection(c.get());
    cmd.SetProp(prop::ScanParams, false);
    cmd.SetProp(prop::UnpreparedExecute, false);
    cmd.SetSQL(platform::Utf8ToString(sql));
    for (int i = 0; i < cc.params; ++i) {
      TParamDesc* p = cmd.AddParam();
      p->SetDataType(dcInt32);
      p->SetValue(Variant(i));
    }
    EXPECT_EQ(ErrorOf([&] { cmd.Execute(); }), cc.error);
    ASSERT_TRUE(c->GetConnected());
    EXPECT_EQ(Query(*c, u"SELECT count(*) FROM kept")[0][0].AsInteger(), 1);
  }
  c->ExecCommand(u"COMMIT");
}

// COPY is the bulk loader's; run as a statement (FROM STDIN or TO STDOUT,
// through either protocol) it is refused and the next statement runs.
TEST(PgSession, CopyAsAStatementIsRefusedAndTheConnectionStaysReady) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"CREATE TEMP TABLE copied (n int)");
  c->ExecCommand(u"INSERT INTO copied VALUES (1), (2)");
  struct Case {
    const char16_t* sql;
    const char* error;  // the start of the message
  };
  const Case cases[] = {
      {u"COPY copied FROM STDIN", "COPY from stdin failed"},
      {u"COPY copied TO STDOUT", "COPY TO STDOUT is not supported"},
      {u"COPY (SELECT g FROM generate_series(1, 100000) g) TO STDOUT", "COPY TO STDOUT is not supported"},
  };
  for (const Case& cc : cases) {
    SCOPED_TRACE(platform::StringToUtf8(cc.sql));
    for (bool simple : {true, false}) {
      SCOPED_TRACE(simple ? "simple" : "extended");
      pg::TPgSQLCommand cmd;
      cmd.SetConnection(c.get());
      cmd.SetProp(prop::UnpreparedExecute, simple);
      cmd.SetSQL(cc.sql);
      const std::string error = ErrorOf([&] { cmd.Execute(); });
      EXPECT_EQ(error.rfind(cc.error, 0), 0u) << error;
      EXPECT_TRUE(c->GetConnected());
      EXPECT_EQ(Query(*c, u"SELECT count(*) FROM copied")[0][0].AsInteger(), 2);
    }
    const std::string error = ErrorOf([&] { c->ExecCommand(cc.sql); });
    EXPECT_EQ(error.rfind(cc.error, 0), 0u) << error;
    EXPECT_EQ(Query(*c, u"SELECT count(*) FROM copied")[0][0].AsInteger(), 2);
  }
  // The loader's own COPY still runs.
  pg::TPgSQLLoader loader;
  loader.SetConnection(c.get());
  loader.SetTableName(u"copied");
  loader.CreateColumns();
  loader.Prepare();
  loader.PutColumnData(0, 1, Variant(3));
  loader.DoLoad();
  loader.Finish();
  EXPECT_EQ(Query(*c, u"SELECT count(*) FROM copied")[0][0].AsInteger(), 3);
}

// Statements that end the transaction (or go back to a savepoint) and start
// another, in one text, between two writes through one open large object:
// the second write opens the object again instead of using the descriptor
// the server closed, and the new transaction stays usable.
TEST(PgSession, ALargeObjectOutlivesATransactionEndedInsideOneText) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  struct Case {
    const char16_t* before;   // run before the first write
    const char16_t* between;  // run between the writes
  };
  const Case cases[] = {
      {nullptr, u"COMMIT; BEGIN"},
      {nullptr, u"END; START TRANSACTION"},
      {nullptr, u"COMMIT AND CHAIN"},
      {nullptr, u"ROLLBACK; BEGIN"},
      {nullptr, u"ROLLBACK AND CHAIN"},
      {u"SAVEPOINT s", u"ROLLBACK TO SAVEPOINT s"},
      {u"SAVEPOINT s", u"ROLLBACK TO SAVEPOINT s; RELEASE s; SAVEPOINT t"},
  };
  for (const Case& cc : cases) {
    SCOPED_TRACE(platform::StringToUtf8(cc.between));
    const ZeroLargeObject zero(*c);
    const String& oid = zero.oid;
    pg::TPgSQLLargeObject* lo = zero.lo;
    c->GetInternalTransaction()->StartTransaction();
    if (cc.before != nullptr) c->ExecCommand(cc.before);
    lo->Write(0, 3, "abc");
    c->ExecCommand(cc.between);
    EXPECT_EQ(ErrorOf([&] { lo->Write(0, 3, "xyz"); }), "no error");
    EXPECT_EQ(ErrorOf([&] { lo->CloseObject(); }), "no error");
    EXPECT_EQ(ErrorOf([&] { c->GetInternalTransaction()->Commit(); }), "no error");
    EXPECT_EQ(Text(Query(*c, u"SELECT convert_from(lo_get(" + oid + u"), 'UTF8')")[0][0]), "xyzo");
  }
}

// A statement that fails aborts the transaction: a large object open in it
// is closed without a word (lo_close could only fail too, hiding the first
// error), and the transaction that follows opens it again.
TEST(PgSession, ALargeObjectOfAFailedTransactionClosesQuietly) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  const ZeroLargeObject zero(*c);
  const String& oid = zero.oid;
  pg::TPgSQLLargeObject* lo = zero.lo;
  c->GetInternalTransaction()->StartTransaction();
  lo->Write(0, 3, "abc");
  EXPECT_EQ(ErrorOf([&] { c->ExecCommand(u"SELECT 1 / 0"); }), "division by zero");
  EXPECT_EQ(ErrorOf([&] { lo->CloseObject(); }), "no error");
  c->GetInternalTransaction()->Rollback();
  c->GetInternalTransaction()->StartTransaction();
  EXPECT_EQ(ErrorOf([&] { lo->Write(0, 3, "xyz"); }), "no error");
  EXPECT_EQ(ErrorOf([&] { lo->CloseObject(); }), "no error");
  c->GetInternalTransaction()->Commit();
  EXPECT_EQ(Text(Query(*c, u"SELECT convert_from(lo_get(" + oid + u"), 'UTF8')")[0][0]), "xyzo");
}

}  // namespace

// A text parameter of a number or a boolean reaches the server as the
// literal it is, in both protocols: the server's words (NaN, Infinity, yes)
// are taken and a decimal comma is refused, whatever the platform's decimal
// separator.
TEST(PgSession, TextParametersReachTheServerAsTheLiteralsTheyAre) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  platform::TFormatSettings& settings = platform::FormatSettings();
  const char16_t separator = settings.DecimalSeparator;
  settings.DecimalSeparator = u',';
  struct Restore {
    platform::TFormatSettings& s;
    char16_t separator;
    ~Restore() { s.DecimalSeparator = separator; }
  } restore{settings, separator};
  struct Case {
    const char16_t* type;
    const char16_t* text;
    const char* expected;  // the server's text of the value, or the start of its error
  };
  const Case cases[] = {
      {u"numeric", u"NaN", "NaN"},
      {u"numeric", u"Infinity", "Infinity"},
      {u"numeric", u"-Infinity", "-Infinity"},
      {u"numeric", u"12.5", "12.5"},
      {u"float8", u"1.5", "1.5"},
      {u"float8", u"NaN", "NaN"},
      {u"float8", u"-Infinity", "-Infinity"},
      {u"float8", u"1,5", "invalid input syntax for type double precision"},
      {u"float4", u"2.5", "2.5"},
      {u"money", u"12.34", "12.34"},
      {u"bool", u"yes", "true"},
      {u"int4", u"42", "42"},
      {u"int8", u"1,5", "invalid input syntax for type bigint"},
  };
  for (bool simple : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(platform::StringToUtf8(String(k.type) + u" " + k.text + (simple ? u" simple" : u" extended")));
      // money reads back through numeric: its own text carries the locale's symbol.
      const String cast = String(k.type) == u"money" ? u"::numeric::text" : u"::text";
      std::vector<Row> rows;
      const std::string error = ErrorOf([&] {
        rows = Query(*c, u"SELECT CAST(:x AS " + String(k.type) + u")" + cast, [&](pg::TPgSQLRecordSet& rs) {
          rs.SetProp(prop::UnpreparedExecute, simple);
          rs.GetCommand()->FindParam(u"x")->SetDataType(dcString);
          rs.GetCommand()->FindParam(u"x")->SetValue(Variant(String(k.text)));
        });
      });
      const std::string got = error == "no error" && rows.size() == 1 ? Text(rows[0][0]) : error;
      EXPECT_EQ(got.substr(0, std::string(k.expected).size()), k.expected) << got;
    }
  }
  EXPECT_EQ(Query(*c, u"SELECT 1")[0][0].AsInteger(), 1);
}

// A DateStyle or TimeZone the user sets in the session: dates and time
// stamps read in the text form (a statement run unprepared, a held cursor
// read in blocks) as the binary form reads them, and date literals the user
// writes still read in the field order the user chose.
TEST(PgSession, EveryDateStyleAndTimeZoneTheUserSetsReadsTheSameValues) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  const String sql =
      u"SELECT '2024-02-09'::date, '2024-02-09 13:05:09.25'::timestamp, '2024-02-09 13:05:09.5+00'::timestamptz, "
      u"'0044-03-15 BC'::date, '1900-01-01 00:00:00+00'::timestamptz, '13:05:09.5+05:45'::timetz, "
      u"'03/04/2024'::date, g FROM generate_series(1, 3) g";
  const auto read = [&](int form) {
    return Query(*c, sql, [form](pg::TPgSQLRecordSet& rs) {
      rs.SetProp(prop::UnpreparedExecute, form == 1);
      if (form == 2) {
        rs.SetProp(prop::FetchAll, false);
        rs.SetProp(prop::FetchRows, 2);
        rs.SetProp(prop::CursorWithHold, true);
      }
    });
  };
  struct Case {
    const char16_t* setting;
    bool day_first;  // how '03/04/2024' reads
  };
  const Case cases[] = {
      {u"DateStyle = German", true},
      {u"DateStyle = 'SQL, DMY'", true},
      {u"DateStyle = 'SQL, MDY'", false},
      {u"DateStyle = 'Postgres, MDY'", false},
      {u"DateStyle = 'Postgres, DMY'", true},
      {u"TimeZone = 'Asia/Kathmandu'", false},
      {u"TimeZone = 'America/St_Johns'", false},
      {u"TimeZone = 'Europe/Amsterdam'", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(platform::StringToUtf8(k.setting));
    c->ExecCommand(u"RESET ALL");
    c->ExecCommand(u"SET " + String(k.setting));
    const std::vector<Row> binary = read(0);
    ASSERT_EQ(binary.size(), 3u);
    EXPECT_EQ(binary[0][0].AsDate(), platform::EncodeDate(2024, 2, 9));
    EXPECT_EQ(binary[0][6].AsDate(), k.day_first ? platform::EncodeDate(2024, 4, 3) : platform::EncodeDate(2024, 3, 4));
    for (int form : {1, 2}) {
      SCOPED_TRACE(form == 1 ? "unprepared" : "held cursor");
      std::vector<Row> text;
      ASSERT_EQ(ErrorOf([&] { text = read(form); }), "no error");
      ASSERT_EQ(text.size(), 3u);
      for (size_t f = 0; f < binary[0].size(); ++f) EXPECT_EQ(Text(text[2][f]), Text(binary[2][f])) << f;
    }
  }
  c->ExecCommand(u"RESET ALL");
}
