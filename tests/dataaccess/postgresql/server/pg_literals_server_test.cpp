// Parameter values through both protocols: written into the statement text
// (the simple protocol) they keep their sign and every digit, and texts of
// times and intervals that only the server's own forms reach are taken.
#include <gtest/gtest.h>

#include <cstdint>

#include "dataaccess/postgresql/pg_data_types.h"
#include "platform/core/fmtbcd.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"

namespace {

using namespace pgdrivertest;
using namespace dataaccess;

struct ParamCase {
  const char16_t* sql;  // one parameter :a
  TDataTypeCode type;
  Variant value;
  std::string want;  // the server's text of the result
};

// `sql` run with :a set, in the text and bound; the result as text.
void ExpectEachCase(pg::TPgSQLConnection& c, const std::vector<ParamCase>& cases) {
  for (const ParamCase& pc : cases) {
    SCOPED_TRACE(platform::StringToUtf8(pc.sql) + " with " + Text(pc.value));
    for (bool simple : {true, false}) {
      SCOPED_TRACE(simple ? "in the text" : "bound");
      std::vector<Row> rows = Query(c, String(u"SELECT (") + pc.sql + u")::text", [&](pg::TPgSQLRecordSet& rs) {
        rs.SetProp(prop::UnpreparedExecute, simple);
        TParamDesc* p = rs.GetCommand()->FindParam(u"a");
        ASSERT_NE(p, nullptr);
        p->SetDataType(pc.type);
        p->SetValue(pc.value);
      });
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(Text(rows[0][0]), pc.want);
    }
  }
}

Variant Bcd(const char16_t* text) { return platform::VarFMTBcdCreate(platform::StrToBcd(text)); }

// After an operator a "-" would start a comment ("10--3" is 10), and a cast
// binds tighter than the sign: a negative number stands in parentheses.
TEST(PgLiterals, NegativeNumbersKeepTheirSign) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  ExpectEachCase(*c, {
                         {u"10-:a", dcInt16, Variant(static_cast<int16_t>(-3)), "13"},
                         {u"10-:a", dcInt32, Variant(-3), "13"},
                         {u"10-:a", dcInt64, Variant(static_cast<long long>(-3)), "13"},
                         {u"10-:a::float8", dcFloat, Variant(-3.5), "13.5"},
                         {u"(10-:a::numeric)::float8", dcBCD, Variant(platform::Currency::FromRaw(-35000)), "13.5"},
                         {u"(10-:a::numeric)::float8", dcFMTBCD, Bcd(u"-3.5"), "13.5"},
                         {u"10*-:a::int4", dcInt32, Variant(-3), "30"},
                         {u":a::int8", dcInt64, Variant(static_cast<long long>(INT64_MIN)), "-9223372036854775808"},
                         {u":a::int2", dcInt16, Variant(static_cast<int16_t>(INT16_MIN)), "-32768"},
                     });
}

// Integers and BCD values go into the text digit for digit, not through a
// double.
TEST(PgLiterals, WholeNumbersAndBcdValuesAreWrittenExactly) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  ExpectEachCase(*c, {
                         {u":a::numeric", dcFMTBCD, Bcd(u"12345678901234567890.123456789"),
                          "12345678901234567890.123456789"},
                         {u":a::numeric", dcFMTBCD, Variant(static_cast<long long>(9007199254740993)),
                          "9007199254740993"},
                         {u":a::numeric", dcFMTBCD, Variant(platform::Currency::FromRaw(922337203685477580)),
                          "92233720368547.758"},
                         {u":a::int8", dcInt64, Variant(static_cast<long long>(9007199254740993)),
                          "9007199254740993"},
                     });
}

// A time of the day's end and an interval of more than 2^31 hours, given
// as their text.
TEST(PgLiterals, DayEndTimesAndLongIntervalsAsText) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnablePgTimeStamps, true); });
  ExpectEachCase(*c, {
                         {u":a::time", pg::dcPgTime, Variant(String(u"24:00:00")), "24:00:00"},
                         {u":a::time", dcTime, Variant(String(u"24:00:00")), "24:00:00"},
                         {u":a::interval", pg::dcPgInterval, Variant(String(u"2562047788:00:54")),
                          "2562047788:00:54"},
                         {u":a::interval", pg::dcPgInterval, Variant(String(u"-2562047788:00:54")),
                          "-2562047788:00:54"},
                     });
}

}  // namespace
