// Time stamps with zone across daylight-saving changes: instants sampled
// around every change of several zones in years with different daylight
// rules, read in the text and the binary form and written through both
// protocols, under several session zones, with the client in
// Europe/Skopje; each compared with the server's own AT TIME ZONE.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "dataaccess/postgresql/pg_data_types.h"
#include "dataaccess/postgresql/pg_time_stamp.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"
#include "tests/support/scoped_time_zone.h"

namespace {

using namespace pgdrivertest;
using namespace dataaccess;

constexpr const char* kClientZone = "Europe/Skopje";
const char* const kSessionZones[] = {"Europe/Skopje", "UTC", "America/New_York", "Asia/Tokyo", "Australia/Lord_Howe"};

// The sampled instants, numbered: from three hours before to three hours
// after every change of the client zone and of two session zones (one
// with a half-hour change) in each year, every half hour and a second
// either side of each hour; and noon on 1 July and 15 October UTC of
// each year, where a year's own rules decide the offset.
constexpr const char* kSamples = R"SQL(
CREATE TEMP TABLE samples AS
WITH years(y) AS (VALUES (1980), (1983), (1995), (1996), (2007), (2024), (2030)),
hours AS (
  SELECT z, t, t AT TIME ZONE z - t AT TIME ZONE 'UTC' AS off
  FROM years, (VALUES ('Europe/Skopje'), ('America/New_York'), ('Australia/Lord_Howe')) zones(z),
       generate_series(make_timestamptz(y, 1, 1, 0, 0, 0, 'UTC'), make_timestamptz(y + 1, 1, 1, 0, 0, 0, 'UTC'),
                       interval '1 hour') t),
changes AS (
  SELECT t FROM (SELECT z, t, off, lag(off) OVER (PARTITION BY z ORDER BY t) AS prev FROM hours) h
  WHERE off <> prev),
instants AS (
  SELECT c.t + s * interval '30 minutes' AS t FROM changes c, generate_series(-6, 6) s
  UNION SELECT c.t + s * interval '1 hour' + d * interval '1 second'
        FROM changes c, generate_series(-3, 3) s, (VALUES (-1), (1)) e(d)
  UNION SELECT make_timestamptz(y, m, d, 12, 0, 0, 'UTC') FROM years, (VALUES (7, 1), (10, 15)) md(m, d))
SELECT row_number() OVER (ORDER BY t) AS i, t FROM instants
)SQL";

// Seconds since 1970 of a date-time read as UTC, to the millisecond.
double WallSeconds(double date_time) { return std::round((date_time - 25569.0) * 86400.0 * 1000.0) / 1000.0; }

std::string Instant(double epoch) {
  const time_t t = static_cast<time_t>(std::floor(epoch));
  tm u{};
  gmtime_r(&t, &u);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d UTC", u.tm_year + 1900, u.tm_mon + 1, u.tm_mday,
                u.tm_hour, u.tm_min, u.tm_sec);
  return buf;
}

class PgTimeZoneScan : public ::testing::Test {
 protected:

  // Differences are gathered and shown together, the first few in full.
  void Expect(const std::string& what, double got, double want) {
    if (std::fabs(got - want) < 0.0005) return;
    if (++failures_ <= 12) {
      char buf[64];
      std::snprintf(buf, sizeof buf, ": %+.3f s off", got - want);
      shown_ += "  " + what + buf + "\n";
    }
  }
  void TearDown() override {
    EXPECT_EQ(failures_, 0) << "of " << checked_ << " values, first ones:\n" << shown_;
  }

  const kvdtest::ScopedTimeZone zone_{kClientZone};  // the process's zone again after the test
  int failures_ = 0;
  int checked_ = 0;
  std::string shown_;
};

// Read: the driver's local date-time of each instant (and, as a value
// object, its local days and ticks) is the server's reading of the
// instant at the client's zone.
TEST_F(PgTimeZoneScan, InstantsReadAsTheServerPutsThemInTheClientsZone) {
  KVD_REQUIRE_PG(server);
  for (bool objects : {false, true}) {
    auto c = Connect(server, [&](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnablePgTimeStamps, objects); });
    c->ExecCommand(platform::Utf8ToString(kSamples));
    for (const char* session : kSessionZones) {
      c->ExecCommand(platform::Utf8ToString(std::string("SET TimeZone = '") + session + "'"));
      for (bool text_form : {true, false}) {
        const std::vector<Row> rows = Query(
            *c,
            platform::Utf8ToString(std::string("SELECT t, extract(epoch FROM t), extract(epoch FROM t AT TIME ZONE '") +
                                   kClientZone + "') FROM samples ORDER BY i"),
            [&](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, text_form); });
        ASSERT_GT(rows.size(), 500u);
        for (const Row& row : rows) {
          ++checked_;
          Expect(Instant(row[1].AsDouble()) + (text_form ? " text" : " binary") + (objects ? " object" : "") +
                     ", session " + session,
                 WallSeconds(row[0].AsDouble()), row[2].AsDouble());
        }
      }
    }
  }
}

// Write: the client's wall time of each instant, sent as a parameter, is
// the instant the server shows as that wall time at the client's zone, the
// earlier of two (the last hour before a change back), and in the gap of a
// change forward the instant the server makes of the wall time.
TEST_F(PgTimeZoneScan, LocalTimesWrittenAreTheInstantsTheServerMakesOfThem) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  c->ExecCommand(platform::Utf8ToString(kSamples));
  const std::vector<Row> walls = Query(
      *c, platform::Utf8ToString(std::string("SELECT extract(epoch FROM t AT TIME ZONE '") + kClientZone +
                                 "') FROM samples ORDER BY i"));
  ASSERT_GT(walls.size(), 500u);
  std::string values;
  for (size_t k = 0; k < walls.size(); ++k) {
    if (k != 0) values += ", ";
    const std::string n = std::to_string(k);
    values += "(" + n + ", :p" + n + "::timestamptz, " + platform::StringToUtf8(walls[k][0].AsString()) + "::float8)";
  }
  const std::string zone = std::string("'") + kClientZone + "'";
  const std::string sql =
      "SELECT extract(epoch FROM v), extract(epoch FROM coalesce((SELECT min(u) FROM (VALUES (s - interval '1 hour'), "
      "(s)) c(u) WHERE u AT TIME ZONE " + zone + " = l), s)), w "
      "FROM (SELECT i, v, w, l, l AT TIME ZONE " + zone + " AS s FROM (SELECT i, v, w, "
      "to_timestamp(w) AT TIME ZONE 'UTC' AS l FROM (VALUES " + values + ") x(i, v, w)) y) z ORDER BY i";
  for (const char* session : {"UTC", "America/New_York"}) {
    c->ExecCommand(platform::Utf8ToString(std::string("SET TimeZone = '") + session + "'"));
    for (bool simple : {true, false}) {
      const std::vector<Row> rows = Query(*c, platform::Utf8ToString(sql), [&](pg::TPgSQLRecordSet& rs) {
        rs.SetProp(prop::UnpreparedExecute, simple);
        for (size_t k = 0; k < walls.size(); ++k) {
          TParamDesc* p = rs.GetCommand()->FindParam(platform::Utf8ToString("p" + std::to_string(k)));
          ASSERT_NE(p, nullptr);
          p->SetDataType(dcDateTime);
          p->SetSubDataType(pg::dcPgTimeStampTZ);
          p->SetValue(Variant::FromDate(25569.0 + walls[k][0].AsDouble() / 86400.0));
        }
      });
      ASSERT_EQ(rows.size(), walls.size());
      for (const Row& row : rows) {
        ++checked_;
        Expect("wall " + Instant(row[2].AsDouble()).substr(0, 19) + (simple ? " in the text" : " bound") +
                   ", session " + session,
               row[0].AsDouble(), row[1].AsDouble());
      }
    }
  }
}

}  // namespace
