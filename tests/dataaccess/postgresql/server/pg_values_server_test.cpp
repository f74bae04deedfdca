// The driver's value objects against the server: its texts read back and
// written again unchanged, and binary numerics in both directions.
#include <gtest/gtest.h>

#include <cmath>

#include "dataaccess/postgresql/pg_geometric.h"
#include "dataaccess/postgresql/pg_interval.h"
#include "dataaccess/postgresql/pg_numeric.h"
#include "dataaccess/postgresql/pg_sql_protocol.h"
#include "dataaccess/postgresql/pg_time_stamp.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/variant.h"
#include "tests/support/pgtest.h"

namespace {

using pg::TPgSQLProtocol30;
using pg::TPgSQLStatement;
using platform::String;
using platform::Variant;

// The caller owns the session, and none of the tests here disconnects it explicitly: it goes with
// the unique_ptr. A port that is not a number makes std::stoi throw before any connection is
// tried.
std::unique_ptr<TPgSQLProtocol30> Open(const kvdtest::PgServer& pg) {
  auto p = std::make_unique<TPgSQLProtocol30>();
  p->Connect(pg.host, std::stoi(pg.port), 15, pg.database, pg.trust_user, "");
  return p;
}

// The text of every value of a simple query's rows.
std::vector<std::string> Query(TPgSQLProtocol30& p, const std::string& sql) {
  // Rows are flattened into one list, column after column, so for a select of one row the index is
  // the column number.
  TPgSQLStatement stmt;
  std::vector<std::string> out;
  p.ExecuteStmt(stmt, sql, pg::stUnknown);
  while (!p.NoData(stmt)) {
    const int n = p.FetchStmt(stmt, 25, nullptr, [&](pg::TPgSQLNet& net, int size, void*, int, int) {
      // A negative size marks SQL NULL and has no bytes to read; in the result it looks the same
      // as the text "NULL".
      out.push_back(size < 0 ? "NULL" : net.ReadString(size));
    });
    // A fetch that returns nothing ends the loop even if NoData is still false, which would
    // otherwise repeat it forever.
    if (n == 0) break;
  }
  return out;
}

std::string Utf8(const String& s) { return platform::StringToUtf8(s); }
String Text(const std::string& s) { return platform::Utf8ToString(s); }

// Each server text, read by the value's reader and written by its writer,
// is read by the server as the same value (compared as the server prints it).
void ExpectRoundTrip(TPgSQLProtocol30& p, const std::string& type, const std::vector<std::string>& literals,
                     const std::function<String(const String&)>& read_and_write) {
  // Builds one row with a column for each literal, such as select '2024-02-29'::date,
  // 'infinity'::date. Literals go in unescaped, so they must not contain a single quote.
  std::string select = "select ";
  for (size_t i = 0; i < literals.size(); ++i) select += (i ? ", '" : "'") + literals[i] + "'::" + type;
  const std::vector<std::string> server = Query(p, select);
  // A failed assertion leaves only this helper; the calling test goes on with its next type.
  ASSERT_EQ(server.size(), literals.size());
  std::string again = "select ";
  for (size_t i = 0; i < server.size(); ++i) {
    // The reader is given the server's own spelling, not the literal from the list.
    const std::string ours = Utf8(read_and_write(Text(server[i])));
    again += (i ? ", '" : "'") + ours + "'::" + type;
  }
  // Comparing what the server prints, rather than our text, lets the writer spell a value
  // differently, for instance with extra zeros in the fraction.
  EXPECT_EQ(Query(p, again), server) << type;
}

TEST(PgValuesServer, DateAndTimeTextsRoundTrip) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg);
  // The settings decide how the server prints dates and zones, so they must come before the round
  // trips. With UTC, 12:30:05.5+02 reaches the reader as 10:30:05.5+00.
  Query(*p, "set datestyle = 'ISO, MDY'; set timezone = 'UTC'");
  platform::TFormatSettings server_settings;
  server_settings.TimeSeparator = u':';
  // In these patterns nn is minutes, as mm is the month; six z keep the microseconds.
  const String stamp_pattern = u"yyyy-mm-dd hh:nn:ss.zzzzzz";

  // Covers both ends of the server's range and the turn of the era: there is no year zero, so the
  // last BC value lies one microsecond before 0001-01-01.
  ExpectRoundTrip(*p, "timestamp",
                  {"2024-02-29 13:05:09.123456", "4714-11-24 00:00:00 BC", "0044-03-15 12:00:00 BC",
                   "0001-12-31 23:59:59.999999 BC", "294276-12-31 23:59:59", "infinity", "-infinity"},
                  [&](const String& text) {
                    int32_t days;
                    int64_t ticks;
                    pg::TPgTimeStamp::FromString(text, days, ticks, true, server_settings);
                    return pg::TCustomPgTimeStamp::ConvertToString(days, ticks, false, 0, stamp_pattern,
                                                                   server_settings);
                  });
  ExpectRoundTrip(*p, "timestamptz", {"2010-05-06 12:30:05.5+02", "0044-03-15 12:00:00+00 BC", "infinity"},
                  [&](const String& text) {
                    int32_t days, zone;
                    int64_t ticks;
                    pg::TCustomPgTimeStamp::FromString(text, days, ticks, zone, true, true, true, server_settings);
                    return pg::TCustomPgTimeStamp::ConvertToString(days, ticks, true, zone, stamp_pattern,
                                                                   server_settings);
                  });
  // The date type reaches much further than timestamp, so years of seven digits must pass too.
  ExpectRoundTrip(*p, "date", {"2024-02-29", "0001-01-01 BC", "5874897-12-31", "infinity", "-infinity"},
                  [&](const String& text) {
                    int32_t days;
                    pg::TPgDate::FromString(text, days, true, server_settings);
                    return pg::TPgDate::ConvertToString(days, u"yyyy-mm-dd", server_settings);
                  });
  // The day's end, also as what rounds to it, reads as the server keeps it.
  ExpectRoundTrip(*p, "timetz",
                  {"23:59:59.999999+05:30", "00:00:00-03:30:15", "12:00:00+00", "24:00:00+03",
                   "23:59:59.9999995-01"},
                  [&](const String& text) {
                    // 23:59:59.9999995-01 arrives as 24:00:00-01, because the server keeps six
                    // decimals. The ticks must then hold a whole day and not wrap to midnight.
                    int64_t ticks;
                    int32_t zone;
                    pg::TPgTime::FromString(text, ticks, zone, true, server_settings);
                    return pg::TPgTime::ConvertToString(ticks, true, zone, u"hh:nn:ss.zzzzzz", server_settings);
                  });
  ExpectRoundTrip(*p, "time", {"24:00:00", "23:59:59.9999995", "00:00:00", "13:05:09.5"}, [&](const String& text) {
    int64_t ticks;
    // The reader needs somewhere to put a zone even for a plain time; the writer is told to leave
    // it out.
    int32_t zone;
    pg::TPgTime::FromString(text, ticks, zone, true, server_settings);
    return pg::TPgTime::ConvertToString(ticks, false, zone, u"hh:nn:ss.zzzzzz", server_settings);
  });
}

TEST(PgValuesServer, IntervalAndGeometricTextsRoundTrip) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg);
  Query(*p, "set intervalstyle = 'postgres'");
  // Fields carry their own signs, and hours are not folded into days. The server counts the time
  // part in 64-bit microseconds, whose maximum is 2562047788:00:54.775807.
  ExpectRoundTrip(*p, "interval",
                  {"1 year 2 mons 3 days 04:05:06.789", "-1 days +01:00:00", "-00:01:30", "00:00:00",
                   "-1 years -2 mons +3 days -04:05:06.5", "1000000:00:00", "00:00:00.000001",
                   // hours beyond 32 bits, to the server's limit
                   "2562047788:00:54", "-2562047788:00:54", "1 day 2147483648:00:00"},
                  [](const String& text) {
                    pg::TPgInterval v;
                    v.SetAsString(text);
                    return v.AsString();
                  });
  // The returned callback keeps only the pointer, so the object must outlive the round trip. It is
  // also reused for each literal, so SetAsString has to replace the earlier value completely.
  const auto via = [](pg::TPgGeometric* value) {
    return [value](const String& text) {
      value->SetAsString(text);
      return value->AsString();
    };
  };
  pg::TPgPoint point;
  pg::TPgLSeg lseg;
  pg::TPgBox box;
  pg::TPgPath path;
  pg::TPgPolygon polygon;
  pg::TPgCircle circle;
  ExpectRoundTrip(*p, "point", {"(1.5,-2)", "(1e+20,0.25)"}, via(&point));
  ExpectRoundTrip(*p, "lseg", {"[(1,2),(3,4)]"}, via(&lseg));
  ExpectRoundTrip(*p, "box", {"(1,1),(0,0)"}, via(&box));
  // Square brackets are an open path, parentheses a closed one. Going from three open points to
  // two closed ones would show a point or a flag left over in the shared object.
  ExpectRoundTrip(*p, "path", {"[(0,0),(1,1),(2,0)]", "((0,0),(1,1))"}, via(&path));
  ExpectRoundTrip(*p, "polygon", {"((0,0),(1,1),(2,0))"}, via(&polygon));
  ExpectRoundTrip(*p, "circle", {"<(1,2),3>"}, via(&circle));
}

// Sends each value as a binary numeric parameter; the server answers with
// its text of the value and the value again as a binary numeric.
TEST(PgValuesServer, NumericsInTheBinaryFormat) {
  KVD_REQUIRE_PG(pg);
  auto p = Open(pg);
  struct Case {
    Variant value;
    std::string text;
  };
  // Edge cases: numeric has no negative zero, so -0 comes back as 0, while 0.000 keeps its three
  // decimals. INT64_MIN has no positive counterpart in 64 bits, and Currency holds four decimals,
  // so raw -123456 is -12.3456.
  const Case cases[] = {
      {Variant(1.5), "1.5"},  // the fraction survives the display scale
      {Variant(0.1), "0.1"},
      {Variant(-2.5e-5), "-0.000025"},
      {Variant(1e20), "100000000000000000000"},
      {Variant(std::nan("")), "NaN"},
      {Variant(static_cast<double>(INFINITY)), "Infinity"},
      {Variant(-static_cast<double>(INFINITY)), "-Infinity"},
      {Variant(String(u"-0.00012")), "-0.00012"},
      {Variant(String(u"0.000")), "0.000"},
      {Variant(String(u"-0")), "0"},
      {Variant(String(u"1.5e2")), "150"},
      {Variant(static_cast<long long>(INT64_MIN)), "-9223372036854775808"},
      {Variant(platform::Currency::FromRaw(-123456)), "-12.3456"},
      {platform::VarFMTBcdCreate(platform::StrToBcd(u"123456789012345678901234567890,123")),
       "123456789012345678901234567890.123"},
  };
  TPgSQLStatement stmt;
  p->PrepareStmt(stmt, "select $1::text, $1", pg::stUnknown, {1700});
  ASSERT_EQ(stmt.Fields.size(), 2u);
  // Format code 1 is binary. It is set after PrepareStmt, once the descriptors exist, and before
  // the bind that sends it; field 0 stays text so that ReadString can read it.
  stmt.Params[0].FormatCode = 1;
  stmt.Fields[1].FormatCode = 1;
  for (const auto& c : cases) {
    p->BindStmt(stmt, [&](pg::TPgSQLNet& net, int, const pg::TPgSQLItemDesc&) {
      // The length goes before the value but depends on how many digits are written, so the block
      // has to enclose WriteNumeric.
      net.EnterSizeBlock();
      pg::WriteNumeric(c.value, net);
      net.LeaveSizeBlock(false);
    });
    p->ExecutePreparedStmt(stmt);
    std::string text;
    pg::TPgNumericValue back;
    p->FetchStmt(stmt, 1, nullptr, [&](pg::TPgSQLNet& net, int size, void*, int, int field) {
      if (field == 0) text = net.ReadString(size);
      else back = pg::ReadNumeric(net);
    });
    EXPECT_EQ(text, c.text);
    // NaN is never equal to itself, so its text alone is checked. Other doubles, infinities
    // included, must come back exactly.
    if (c.value.VarType() == platform::varDouble && !std::isnan(c.value.AsDouble())) {
      EXPECT_EQ(pg::NumericToDouble(back), c.value.AsDouble()) << c.text;
    }
    // Closes this execution before the next bind; the prepared statement itself serves all cases
    // and is dropped after the loop.
    p->CloseStmt(stmt);
  }
  p->UnPrepareStmt(stmt);

  // The server's own binary numerics into Currency and TBcd.
  TPgSQLStatement read;
  p->PrepareStmt(read, "select '-12345678901234.56789'::numeric, '0.00012300'::numeric, 'NaN'::numeric", pg::stUnknown,
                 {});
  // Each column is read with ReadNumeric, which needs the binary form.
  for (auto& field : read.Fields) field.FormatCode = 1;
  p->BindStmt(read, nullptr);
  p->ExecutePreparedStmt(read);
  std::vector<pg::TPgNumericValue> values;
  p->FetchStmt(read, 1, nullptr,
               [&](pg::TPgSQLNet& net, int, void*, int, int) { values.push_back(pg::ReadNumeric(net)); });
  ASSERT_EQ(values.size(), 3u);
  // Currency keeps four decimals and the fifth is cut off: .56789 becomes .5678, where rounding
  // would end in 5679.
  EXPECT_EQ(pg::NumericToCurrency(values[0]).raw, -123456789012345678);
  platform::TFormatSettings dot;
  dot.DecimalSeparator = u'.';
  // The trailing zeros of 0.00012300 are not kept in the text.
  EXPECT_EQ(platform::BcdToStr(pg::NumericToBcd(values[1]), dot), u"0.000123");
  EXPECT_TRUE(std::isnan(pg::NumericToDouble(values[2])));
  // NaN has a counterpart in double but none in TBcd, so this conversion must throw rather than
  // return a number.
  EXPECT_THROW((void)pg::NumericToBcd(values[2]), platform::EBcdException);
}

}  // namespace
