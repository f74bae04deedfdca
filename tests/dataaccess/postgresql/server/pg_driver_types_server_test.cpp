// Every server type the type map names, read through the driver record set
// in the text form (simple query) and the binary form (extended query),
// checked against what psql reads, and sent back as a parameter through
// both protocols.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dataaccess/common/blob.h"
#include "dataaccess/postgresql/pg_data_types.h"
#include "dataaccess/postgresql/pg_interval.h"
#include "dataaccess/postgresql/pg_objects.h"
#include "dataaccess/postgresql/pg_sql_loader.h"
#include "dataaccess/postgresql/pg_time_stamp.h"
#include "platform/core/numconv.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"
#include "tests/support/scoped_time_zone.h"

namespace {

using namespace pgdrivertest;
using namespace dataaccess;

// How a value is compared with psql's reading of it.
enum class Kind {
  Integer,   // psql's text is the decimal value
  Float,     // psql's text read as a double (NaN and infinities included)
  Float4,    // psql's text read as a float
  Text,      // psql's text, byte for byte
  Boolean,   // psql's "t" / "f"
  Bytes,     // psql's hex text of the bytes
  Moment,    // psql's extract(epoch ...) of the value in the session's zone, as a date-time
  Clock,     // psql's extract(epoch ...) of a time of day
  Span,      // psql's extract(epoch ...) of an interval
  Money,     // psql's numeric value of the money
  Cursor,    // the cursor name
};

struct TypeCase {
  const char* sql;  // the value as SQL, with its type
  Kind kind;
  bool round_trip = true;
};

const TypeCase kCases[] = {
    {"NULL::int4", Kind::Integer},
    {"(-32768)::int2", Kind::Integer},
    {"32767::int2", Kind::Integer},
    {"(-2147483648)::int4", Kind::Integer},
    {"(-9223372036854775808)::int8", Kind::Integer},
    {"9223372036854775807::int8", Kind::Integer},
    {"2147483647::oid", Kind::Integer},
    {"1.5::float4", Kind::Float4},
    {"3.4028235e38::float4", Kind::Float4},
    {"'NaN'::float4", Kind::Float4},
    {"2.2250738585072014e-308::float8", Kind::Float},
    {"1.7976931348623157e308::float8", Kind::Float},
    {"'-Infinity'::float8", Kind::Float},
    {"'NaN'::float8", Kind::Float},
    {"0.1::float8", Kind::Float},
    {"'-0'::float8", Kind::Float},
    {"12345678901234.5678::numeric", Kind::Float},
    {"(-0.000001)::numeric(10,6)", Kind::Float},
    {"'NaN'::numeric", Kind::Float},
    {"'Infinity'::numeric", Kind::Float},
    {"true::bool", Kind::Boolean},
    {"false::bool", Kind::Boolean},
    {"'plain ascii'::text", Kind::Text},
    {"'кирилица и ünïcödé 𝄞'::text", Kind::Text},
    {"'quote '' backslash \\ tab\t'::varchar(40)", Kind::Text},
    {"''::varchar", Kind::Text},
    {"'abc'::char(5)", Kind::Text},
    {"'x'::\"char\"", Kind::Text},
    {"'\\200'::\"char\"", Kind::Text},  // a byte above 127 the server writes in octal
    {"'\\377'::\"char\"", Kind::Text},
    {"'pg_class'::name", Kind::Text},
    {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", Kind::Text},
    {"'{\"a\": [1, 2]}'::json", Kind::Text},
    {"'<a>b</a>'::xml", Kind::Text},
    {"'\\x00ff5c27'::bytea", Kind::Bytes},
    {"''::bytea", Kind::Bytes},
    {"'2024-02-29'::date", Kind::Moment},
    {"'0100-01-01'::date", Kind::Moment},
    {"'9999-12-31'::date", Kind::Moment},
    {"'00:00:00'::time", Kind::Clock},
    {"'23:59:59.999'::time", Kind::Clock},
    {"'12:30:05.5+05:30'::timetz", Kind::Clock},
    {"'2024-03-31 02:30:00'::timestamp", Kind::Moment},
    {"'1900-01-01 00:00:00.001'::timestamp", Kind::Moment},
    {"'2024-03-31 01:30:00+00'::timestamptz", Kind::Moment},
    {"'2024-10-27 00:59:59+00'::timestamptz", Kind::Moment},
    {"'2024-07-01 12:00:00-07'::timestamptz", Kind::Moment},
    {"'-1234.56'::money", Kind::Money},
    {"21474836.48::money", Kind::Money},
    {"999999999999.99::money", Kind::Money},
    {"'1 year 2 mons 3 days 04:05:06.5'::interval", Kind::Span},
    {"'-178000000 years'::interval", Kind::Span},
    {"'(1.5,-2)'::point", Kind::Text},
    {"'[(0,0),(1,1)]'::lseg", Kind::Text},
    {"'(1,1),(0,0)'::box", Kind::Text},
    {"'[(0,0),(1,1),(2,0)]'::path", Kind::Text},
    {"'((0,0),(1,1),(2,0))'::polygon", Kind::Text},
    {"'<(1,2),3>'::circle", Kind::Text},
    {"'my_cursor'::refcursor", Kind::Cursor, false},
};

std::string SqlOf(const TypeCase& c) { return c.sql; }

// psql's reading, in the form Kind asks for.
std::string PsqlReading(const kvdtest::PgServer& server, const TypeCase& c) {
  const std::string v = SqlOf(c);
  switch (c.kind) {
    case Kind::Span: return Psql(server, "SELECT extract(epoch FROM " + v + ")");
    case Kind::Clock:
    case Kind::Moment: {
      std::string type = v.substr(v.rfind("::") + 2);
      std::string local = type == "timestamptz" ? "(" + v + ") AT TIME ZONE 'Europe/Skopje'"
                          : type == "timetz"    ? "(" + v + ")::time"
                                                : v;
      return Psql(server, "SELECT extract(epoch FROM " + local + ")");
    }
    case Kind::Money: return Psql(server, "SELECT (" + v + ")::numeric");
    default: return Psql(server, "SELECT " + v);
  }
}

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789abcdef";
  std::string out = "\\x";
  for (unsigned char b : bytes) {
    out += d[b >> 4];
    out += d[b & 15];
  }
  return out;
}

// The value of field 1 of the first row, as psql's reading would show it.
std::string Reading(pg::TPgSQLRecordSet& rs, void* rec, Kind kind) {
  Variant v;
  if (rs.GetNull(1, rec)) return "";
  switch (kind) {
    case Kind::Bytes: {
      auto* blob = static_cast<TBlob*>(rs.GetFieldObject(1, rec));
      return Hex(blob->AsAnsiString());
    }
    case Kind::Span: {
      auto* i = static_cast<pg::TPgInterval*>(rs.GetFieldObject(1, rec));
      const double seconds = (i->MonthsFull() / 12) * 365.25 * 86400.0 + (i->MonthsFull() % 12) * 30.0 * 86400.0 +
                             i->Days() * 86400.0 + i->SecondsFull();
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.3f", seconds);
      return buf;
    }
    case Kind::Cursor: return platform::StringToUtf8(static_cast<pg::TPgRefCursor*>(rs.GetFieldObject(1, rec))->CursorName());
    default: break;
  }
  rs.GetFieldAsVariant(1, rec, v);
  switch (kind) {
    case Kind::Integer: return std::to_string(v.AsInt64());
    case Kind::Boolean: return v.AsBoolean() ? "t" : "f";
    case Kind::Text: return platform::StringToUtf8(v.AsString());
    case Kind::Float:
    case Kind::Money: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", v.AsDouble());
      return buf;
    }
    case Kind::Float4: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(static_cast<float>(v.AsDouble())));
      return buf;
    }
    case Kind::Clock: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.3f", v.AsDouble() * 86400.0);
      return buf;
    }
    case Kind::Moment: {
      // Seconds from 1970-01-01 as the server counts them (local wall time).
      const double seconds = (v.AsDouble() - 25569.0) * 86400.0;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.3f", seconds);
      return buf;
    }
    default: return "?";
  }
}

std::string Normalised(const std::string& psql, Kind kind) {
  if (kind == Kind::Float || kind == Kind::Money) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", std::strtod(psql.c_str(), nullptr));
    return buf;
  }
  if (kind == Kind::Float4) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(std::strtof(psql.c_str(), nullptr)));
    return buf;
  }
  if (kind == Kind::Moment || kind == Kind::Clock || kind == Kind::Span) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", std::strtod(psql.c_str(), nullptr));
    return buf;
  }
  return psql;
}

// The driver reads the local zone once per process, at its first use; a
// suite set-up would come too late whenever another test of this binary
// used the driver first. The zone is set before any test runs.
class SkopjeTimeZone : public ::testing::Environment {
 public:
  void SetUp() override { zone_ = std::make_unique<kvdtest::ScopedTimeZone>("Europe/Skopje"); }
  void TearDown() override { zone_.reset(); }

 private:
  std::unique_ptr<kvdtest::ScopedTimeZone> zone_;
};
[[maybe_unused]] ::testing::Environment* const skopje_time_zone =
    ::testing::AddGlobalTestEnvironment(new SkopjeTimeZone);

class PgDriverTypes : public ::testing::Test {};

TEST_F(PgDriverTypes, EveryTypeReadsAsPsqlReadsItInTextAndBinaryAndRoundTrips) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(u"SET TimeZone = 'Europe/Skopje'");
  for (const TypeCase& tc : kCases) {
    SCOPED_TRACE(tc.sql);
    const std::string want = Normalised(PsqlReading(server, tc), tc.kind);
    for (bool text_form : {true, false}) {
      SCOPED_TRACE(text_form ? "text form" : "binary form");
      pg::TPgSQLRecordSet rs;
      rs.SetConnection(c.get());
      rs.SetSQL(platform::Utf8ToString("SELECT " + SqlOf(tc)));
      rs.SetProp(prop::UnpreparedExecute, text_form);
      rs.SetProp(prop::OIDAsInt, true);
      rs.Open();
      void* rec = rs.AllocRecBuf();
      rs.SetToBegin();
      rs.GetNextRecord(rec);
      ASSERT_FALSE(rs.Eof());
      EXPECT_EQ(Reading(rs, rec, tc.kind), want);
      if (tc.round_trip) {
        // The value read goes back as a parameter of its field's type and
        // must equal the literal, through both protocols.
        TFieldDesc* fd = rs.Fields().Items(0);
        Variant value;
        if (!rs.GetNull(1, rec)) {
          if (tc.kind == Kind::Bytes)
            value = static_cast<TBlob*>(rs.GetFieldObject(1, rec))->AsAnsiString();
          else
            rs.GetFieldAsVariant(1, rec, value);
        } else {
          value = Variant::Null();
        }
        // A numeric read into a double is compared as a double.
        std::string type = SqlOf(tc).substr(SqlOf(tc).rfind("::") + 2);
        std::string literal = SqlOf(tc);
        if (tc.kind == Kind::Float && type != "float8") {
          literal = "(" + literal + ")::float8";
          type = "float8";
        }
        // A time of day is read without its zone.
        if (type == "timetz") {
          literal = "(" + literal + ")::time";
          type = "time";
        }
        for (bool simple : {true, false}) {
          SCOPED_TRACE(simple ? "parameter in the text" : "parameter bound");
          std::vector<Row> rows = Query(
              *c, platform::Utf8ToString("SELECT (:p)::" + type + "::text IS NOT DISTINCT FROM (" + literal + ")::text"),
              [&](pg::TPgSQLRecordSet& q) {
                q.SetProp(prop::UnpreparedExecute, simple);
                TParamDesc* p = q.GetCommand()->FindParam(u"p");
                ASSERT_NE(p, nullptr);
                p->SetDataType(fd->DataType());
                p->SetSubDataType(fd->SubDataType());
                p->SetValue(value);
              });
          ASSERT_EQ(rows.size(), 1u);
          EXPECT_TRUE(rows[0][0].AsBoolean()) << Text(value);
        }
      }
      rs.FreeRecBuf(rec);
      rs.Close();
    }
  }
}

// "char" bytes above 127, which the server writes as four characters, read
// whole in both forms, with and without Unicode.
TEST_F(PgDriverTypes, CharAboveAsciiReadsAsTheServerWritesIt) {
  KVD_REQUIRE_PG(server);
  for (bool unicode : {true, false}) {
    auto c = Connect(server, [&](pg::TPgSQLConnection& conn) { conn.SetProp(prop::UseUnicode, unicode); });
    for (bool text_form : {true, false}) {
      SCOPED_TRACE(std::string(unicode ? "Unicode, " : "no Unicode, ") + (text_form ? "text form" : "binary form"));
      const std::vector<Row> rows =
          Query(*c, u"SELECT '\\377'::\"char\", '\\200'::\"char\", 'x'::\"char\", ''::\"char\"",
                [&](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, text_form); });
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(Text(rows[0][0]), "\\377");
      EXPECT_EQ(Text(rows[0][1]), "\\200");
      EXPECT_EQ(Text(rows[0][2]), "x");
      EXPECT_EQ(Text(rows[0][3]), "");
    }
  }
}

}  // namespace

namespace {

// With the value objects on, what a date-time double cannot hold (the
// infinities, years before Christ and after 9999, a time zone of a time)
// stays intact: the text and binary forms read the same objects, and an
// object sent back as a parameter is the server's value again.
TEST_F(PgDriverTypes, ValueObjectsKeepWhatDoublesCannotHold) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) {
    conn.SetProp(prop::EnablePgTimeStamps, true);
    conn.SetProp(prop::EnableGeometrics, true);
  });
  c->ExecCommand(u"SET TimeZone = 'Europe/Skopje'");
  const char* cases[] = {
      "'infinity'::timestamp",
      "'-infinity'::timestamptz",
      "'infinity'::date",
      "'-infinity'::date",
      "'4713-01-01 BC'::date",
      "'0001-12-31 23:59:59.999999 BC'::timestamp",
      "'294276-12-31 23:59:59.999999'::timestamp",
      "'2024-03-31 03:30:00+02'::timestamptz",
      "'12:00:00.000001+05:30'::timetz",
      "'-1 days -00:00:00.000001'::interval",
      "'(1e300,-1e-300)'::point",
      "'[(0,0),(1,1)]'::lseg",
      "'(2,2),(0,0)'::box",
      "'[(0,0),(1,1),(2,0)]'::path",
      "'((0,0),(1,1),(2,0))'::path",
      "'((0,0),(1,1),(2,0))'::polygon",
      "'<(1,2),3.5>'::circle",
  };
  for (const char* sql : cases) {
    SCOPED_TRACE(sql);
    std::string type = std::string(sql).substr(std::string(sql).rfind("::") + 2);
    std::string seen[2];
    for (int form = 0; form < 2; ++form) {
      pg::TPgSQLRecordSet rs;
      rs.SetConnection(c.get());
      rs.SetSQL(platform::Utf8ToString(std::string("SELECT ") + sql));
      rs.SetProp(prop::UnpreparedExecute, form == 0);
      rs.Open();
      void* rec = rs.AllocRecBuf();
      rs.SetToBegin();
      rs.GetNextRecord(rec);
      TFieldDesc* fd = rs.Fields().Items(0);
      EXPECT_GE(fd->DataType(), pg::dcPgDate);
      TSharedObject* obj = rs.GetFieldObject(1, rec);
      ASSERT_NE(obj, nullptr);
      Variant v;
      rs.GetFieldAsVariant(1, rec, v);
      seen[form] = Text(v);
      for (bool simple : {true, false}) {
        SCOPED_TRACE(simple ? "parameter in the text" : "parameter bound");
        std::vector<Row> rows = Query(
            *c, platform::Utf8ToString("SELECT (:p)::" + type + "::text IS NOT DISTINCT FROM (" + sql + ")::text"),
            [&](pg::TPgSQLRecordSet& q) {
              q.SetProp(prop::UnpreparedExecute, simple);
              TParamDesc* p = q.GetCommand()->FindParam(u"p");
              p->SetDataType(fd->DataType());
              p->SetSubDataType(fd->SubDataType());
              p->SetObject(obj);
            });
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(rows[0][0].AsBoolean());
      }
      rs.FreeRecBuf(rec);
      rs.Close();
    }
    EXPECT_EQ(seen[0], seen[1]);
  }
}

}  // namespace

namespace {

// A parameter set null goes as NULL also while it still holds a text or
// byte object, in the text and the bound form.
TEST_F(PgDriverTypes, ANullParameterHoldingAnObjectGoesAsNull) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  struct Case {
    TDataTypeCode type;
    const char* cast;
  };
  for (const Case& tc : {Case{dcBlob, "bytea"}, Case{dcMemo, "text"}, Case{dcWideMemo, "text"}}) {
    for (bool simple : {true, false}) {
      SCOPED_TRACE(std::string(tc.cast) + (simple ? ", parameter in the text" : ", parameter bound"));
      auto* blob = new TBlob(tc.type == dcWideMemo);
      blob->SetAsAnsiString("value");
      std::vector<Row> rows = Query(
          *c, platform::Utf8ToString(std::string("SELECT ((:p)::") + tc.cast + " IS NULL)::text"),
          [&](pg::TPgSQLRecordSet& q) {
            q.SetProp(prop::UnpreparedExecute, simple);
            TParamDesc* p = q.GetCommand()->FindParam(u"p");
            p->SetDataType(tc.type);
            p->SetObject(blob);
            p->SetNull(true);
          });
      blob->Release();
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(Text(rows[0][0]), "true");
    }
  }
}

// Numerics read into doubles in the binary form equal the server's own
// text read as a double (correctly rounded), over many magnitudes.
TEST_F(PgDriverTypes, BinaryNumericsReadAsTheirTextDoes) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  const String sql =
      u"SELECT (((g::int8 * 7919) % 1000000007) * 10::numeric ^ (g % 45 - 30))::numeric(70, 35), "
      u"(g::numeric * 123456789.987654321) / 1000 FROM generate_series(1, 4000) g";
  std::vector<Row> text = Query(*c, sql, [](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, true); });
  std::vector<Row> binary = Query(*c, sql);
  ASSERT_EQ(text.size(), binary.size());
  for (size_t i = 0; i < text.size(); ++i)
    for (size_t k = 0; k < 2; ++k) ASSERT_EQ(text[i][k].AsDouble(), binary[i][k].AsDouble()) << i << " " << k;

  // Far after the point, and below the double range.
  struct Tiny {
    const char* numeric;
    double value;
  };
  const Tiny tiny[] = {{"1.23e-31", 1.23e-31}, {"1e-301", 1e-301},     {"1.5e-28", 1.5e-28},
                       {"-7.5e-300", -7.5e-300}, {"4.9e-324", 4.9e-324}, {"1e-400", 0.0}};
  for (const Tiny& t : tiny) {
    SCOPED_TRACE(t.numeric);
    const String one = platform::Utf8ToString(std::string("SELECT '") + t.numeric + "'::numeric");
    const double as_text =
        Query(*c, one, [](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, true); })[0][0].AsDouble();
    EXPECT_EQ(as_text, t.value);
    EXPECT_EQ(Query(*c, one)[0][0].AsDouble(), t.value);
  }
}

}  // namespace

namespace {

// Fields as text (what the table dump reads) hold every value whole, in
// both forms: a numeric's text has a sign and a point besides its digits,
// and the zeros a negative scale implies or the leading "0." of a scale
// above the precision.
TEST_F(PgDriverTypes, FieldsAsTextHoldWholeValues) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  const std::vector<std::string> values = {
      "(-12345678.12)::numeric(10,2)", "(-12345)::numeric(5)", "0.5::numeric(1,1)", "(-0.5)::numeric(1,1)",
      "(-0.12)::numeric(2,2)", "(-99900)::numeric(3,-2)", "0.00012::numeric(2,5)", "(-0.00012)::numeric(2,5)",
      "(-9)::numeric(1,0)", "(-9e1000)::numeric(1,-1000)", "(-9e-1000)::numeric(1,1000)",
      "(-99999.99999)::numeric(10,5)", "(-2147483648)::int4", "'abc'::varchar(3)"};
  String sql = u"SELECT ";
  for (size_t i = 0; i < values.size(); ++i) sql += (i > 0 ? u", " : u"") + platform::Utf8ToString(values[i]);
  std::vector<std::string> expected;
  for (const std::string& v : values) expected.push_back(Psql(server, "SELECT " + v));
  for (bool text_form : {true, false}) {
    SCOPED_TRACE(text_form ? "text form" : "binary form");
    std::vector<Row> rows = Query(*c, sql, [&](pg::TPgSQLRecordSet& rs) {
      rs.SetProp(prop::UnpreparedExecute, text_form);
      rs.SetProp(prop::FieldsAsText, true);
      rs.SetProp(prop::LongStrings, true);
    });
    ASSERT_EQ(rows.size(), 1u);
    std::vector<std::string> texts;
    for (const Variant& v : rows[0]) texts.push_back(Text(v));
    EXPECT_EQ(texts, expected);
  }
}

// With UseUnicode a sized text field holds as many characters as the server
// allows, also when each takes two UTF-16 units.
TEST_F(PgDriverTypes, SizedTextHoldsCharactersBeyondTheBasicPlane) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  const std::u16string two = u"\U0001F600\U0001F601";
  std::u16string forty;
  for (int i = 0; i < 20; ++i) forty += two;
  const String sql = u"SELECT '" + two + u"'::varchar(2), '" + two + u"'::char(2), '\U0001F600'::char(2), '" + forty +
                     u"'::varchar(40)";
  for (bool text_form : {true, false}) {
    for (bool trim : {true, false}) {
      SCOPED_TRACE(std::string(text_form ? "text form" : "binary form") + (trim ? ", trimmed" : ""));
      std::vector<Row> rows = Query(*c, sql, [&](pg::TPgSQLRecordSet& rs) {
        rs.SetProp(prop::UnpreparedExecute, text_form);
        rs.SetTrimFixedChar(trim);
      });
      ASSERT_EQ(rows.size(), 1u);
      ASSERT_EQ(rows[0].size(), 4u);
      EXPECT_EQ(rows[0][0].AsString(), two);
      EXPECT_EQ(rows[0][1].AsString(), two);
      EXPECT_EQ(rows[0][2].AsString(), trim ? u"\U0001F600" : u"\U0001F600 ");
      EXPECT_EQ(rows[0][3].AsString(), forty);
    }
  }
}

// Without UseUnicode a sized text field holds the client encoding's bytes:
// n characters of several bytes each arrive whole, in the record and out of it.
TEST_F(PgDriverTypes, SizedTextHoldsMultiByteCharactersOfTheCharset) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) {
    conn.SetProp(prop::UseUnicode, false);
    conn.SetProp(prop::Charset, u"UTF8");
  });
  const String sql =
      u"SELECT repeat(chr(1078), 6)::varchar(6), repeat(chr(8364), 2)::char(2), repeat(chr(128512), 2)::varchar(2), "
      u"(chr(1078) || 'a')::char(3), repeat(chr(1078), 40)::varchar(40)";
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "\xD0\xB6";
  for (bool text_form : {true, false}) {
    for (bool flat : {true, false}) {
      SCOPED_TRACE(std::string(text_form ? "text form" : "binary form") + (flat ? ", flat buffers" : ""));
      std::vector<Row> rows = Query(*c, sql, [&](pg::TPgSQLRecordSet& rs) {
        rs.SetProp(prop::UnpreparedExecute, text_form);
        rs.SetProp(prop::FlatBuffers, flat);
        rs.SetTrimFixedChar(true);
      });
      ASSERT_EQ(rows.size(), 1u);
      ASSERT_EQ(rows[0].size(), 5u);
      EXPECT_EQ(rows[0][0].AsAnsiString(), "\xD0\xB6\xD0\xB6\xD0\xB6\xD0\xB6\xD0\xB6\xD0\xB6");
      EXPECT_EQ(rows[0][1].AsAnsiString(), "\xE2\x82\xAC\xE2\x82\xAC");
      EXPECT_EQ(rows[0][2].AsAnsiString(), "\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
      EXPECT_EQ(rows[0][3].AsAnsiString(), "\xD0\xB6" "a");
      EXPECT_EQ(rows[0][4].AsAnsiString(), forty);
    }
  }
}

// Long strings keep their whole length with UseUnicode: a varchar(n) whose
// UTF-16 units may exceed what a field length can count is a memo.
TEST_F(PgDriverTypes, LongUnicodeStringsKeepTheirWholeValue) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  for (int n : {32767, 32768, 40000, 65535}) {
    SCOPED_TRACE(n);
    // Characters beyond the basic plane: two UTF-16 units each.
    const String sql =
        u"SELECT repeat(chr(128512), " + platform::IntToStr(n) + u")::varchar(" + platform::IntToStr(n) + u")";
    for (bool text_form : {true, false}) {
      std::vector<Row> rows = Query(*c, sql, [&](pg::TPgSQLRecordSet& rs) {
        rs.SetProp(prop::UnpreparedExecute, text_form);
        rs.SetProp(prop::LongStrings, true);
      });
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0].AsString().size(), 2 * static_cast<size_t>(n)) << (text_form ? "text form" : "binary form");
    }
  }
}

// Floats whose text is a word or "-0" reach the server as floats through
// the statement text of the simple protocol (also where an untyped literal
// would be read as an integer) and through the bulk loader's text form.
// (The extended protocol binds them as the type the server describes.)
TEST_F(PgDriverTypes, FloatWordsAndNegativeZeroAsParametersAndLoadedValues) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  struct Case {
    double value;
    const char* text;  // the server's float8 text
  };
  const Case cases[] = {
      {std::nan(""), "NaN"}, {HUGE_VAL, "Infinity"}, {-HUGE_VAL, "-Infinity"}, {-0.0, "-0"},
  };
  c->ExecCommand(u"CREATE TEMP TABLE loaded_floats (n int, f float8)");
  pg::TPgSQLLoader loader;
  loader.SetConnection(c.get());
  loader.SetTableName(u"loaded_floats");
  loader.SetProp(prop::TextMode, true);
  loader.CreateColumns();
  loader.Prepare();
  int row = 0;
  for (const Case& cc : cases) {
    ++row;
    loader.PutColumnData(0, row, Variant(row));
    loader.PutColumnData(1, row, Variant(cc.value));
  }
  loader.DoLoad();
  loader.Finish();
  row = 0;
  for (const Case& cc : cases) {
    SCOPED_TRACE(cc.text);
    ++row;
    std::vector<Row> rows;
    std::string error = "no error";
    try {
      rows = Query(*c, u"SELECT (:p * 2)::text, pg_typeof(:p)::text", [&](pg::TPgSQLRecordSet& rs) {
        rs.SetProp(prop::UnpreparedExecute, true);
        TParamDesc* p = rs.GetCommand()->FindParam(u"p");
        p->SetDataType(dcFloat);
        p->SetValue(Variant(cc.value));
      });
    } catch (const platform::Exception& e) {
      error = platform::StringToUtf8(e.Message());
    }
    ASSERT_EQ(error, "no error");
    EXPECT_EQ(Text(rows[0][0]), cc.text);
    EXPECT_EQ(Text(rows[0][1]), "double precision");
    const String n = platform::Utf8ToString(std::to_string(row));
    EXPECT_EQ(Text(Query(*c, u"SELECT f::text FROM loaded_floats WHERE n = " + n)[0][0]), cc.text);
  }
}

}  // namespace
