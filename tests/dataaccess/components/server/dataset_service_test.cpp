// Keys of a universal query as the service finds them against the test
// cluster: keys whose values a field holds less exactly than the server,
// and tables the catalog must be asked about.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "dataaccess/components/pg_dataset_service.h"
#include "dataaccess/components/uni.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/two_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"
#include "tests/support/scoped_time_zone.h"

namespace {

class DataSetServiceTest : public unitest::TwoSessionsTest {};

// Two rows whose keys differ below what a field shows or holds. Where the
// record holds the key exactly, every step reaches the first row; where it
// cannot (a time zone dropped, a time stamp far from today finer than a
// date-time keeps, a numeric past its field's digits), each step that
// needs the row is refused and nothing is written.
TEST_F(DataSetServiceTest, KeysFinerThanTheirField) {
  struct Case {
    const char* type;
    const char* k1;
    const char* k2;
    const char* option;  // "bcd", "fmtbcd" or ""
    bool exact;
    bool shared;  // the record holds both keys alike
  };
  const Case cases[] = {
      {"time", "'10:00:00.000001'", "'10:00:00'", "", true, false},
      {"timestamp", "'2020-01-01 10:00:00.123456'", "'2020-01-01 10:00:00.2'", "", true, false},
      {"timestamp", "'2020-01-01 10:00:00.123456'", "'2020-01-01 10:00:00.123457'", "", true, false},
      {"timestamptz", "'2020-01-01 10:00:00.123456+03'", "'2020-01-01 10:00:00.123457+03'", "", true, false},
      {"timestamp(3)", "'1066-01-01 10:00:00.123'", "'1066-01-01 10:00:00.124'", "", true, false},
      {"numeric(20,2)", "12345678901234.56", "12345678901234.57", "", true, false},
      {"real", "1.1", "1.1000001", "", true, false},
      {"numeric(33,3)", "123456789012345678901234567890.123", "123456789012345678901234567890.124", "fmtbcd", true,
       false},
      {"timetz", "'10:00:00+03'", "'10:00:00'", "", false, true},
      {"timestamp", "'1066-01-01 10:00:00.123456'", "'1066-01-01 10:00:00.123457'", "", false, true},
      {"timestamp", "'2100-01-01 10:00:00.000001'", "'2100-01-01 10:00:00.000002'", "", false, true},
      {"numeric(40,34)", "0.1000000000000000055511151231257827", "0.1", "", false, true},
      {"numeric(33,3)", "123456789012345678901234567890.123", "123456789012345678901234567890.124", "", false, true},
      {"numeric(12,6)", "1.123456", "1.1235", "bcd", false, false},
      {"numeric", "0.1234567890123456789012345678901234567890123456789012345678901234567",
       "0.123456789012345678901234567890123456789012345678901234567890123", "fmtbcd", false, true},
  };
  const std::string refused =
      "Field 'k' cannot identify its row: the record holds its value less exactly than the server";
  for (const Case& tc : cases) {
    for (bool simple : {false, true}) {
      SCOPED_TRACE(std::string(tc.type) + " " + tc.k1 + " " + tc.option + (simple ? ", simple" : ""));
      q_.Close();
      q_.SpecificOptions()->Clear();
      if (simple) q_.SpecificOptions()->Add(u"PostgreSQL.UnpreparedExecute=True");
      q_.Options()->SetEnableBCD(std::string(tc.option) == "bcd");
      q_.Options()->SetEnableFMTBCD(std::string(tc.option) == "fmtbcd");
      c_.ExecSQL(u"drop table if exists w");
      c_.ExecSQL(U(std::string("create table w (k ") + tc.type + " primary key, o int, v text)"));
      c_.ExecSQL(U(std::string("insert into w values (") + tc.k1 + ", 1, 'a'), (" + tc.k2 + ", 2, 'b')"));
      q_.SQL()->SetText(u"select k, o, v from w order by o");
      q_.Open();
      const std::string error = tc.exact ? "" : refused;
      EXPECT_EQ(ErrorOf([&] {
                  q_.Edit();
                  q_.FieldByName(u"v")->SetAsString(u"X");
                  q_.Post();
                }),
                error);
      if (q_.State() != platform::dsBrowse) q_.Cancel();
      EXPECT_EQ(Server(u"select v from w order by o"), tc.exact ? "X|b" : "a|b");
      other_.ExecSQL(u"update w set v = v || '!'");
      EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), error);
      EXPECT_EQ(Utf8(q_.FieldByName(u"v")->AsString()), tc.exact ? "X!" : "a");
      // A key two records share names no one row: both are left as read.
      other_.ExecSQL(u"update w set v = v || '?'");
      EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(true); }), "");
      std::string records;
      for (q_.First(); !q_.Eof(); q_.Next())
        records += Utf8(q_.FieldByName(u"o")->AsString() + q_.FieldByName(u"v")->AsString()) + ";";
      EXPECT_EQ(records, tc.shared ? "1a;2b;" : tc.exact ? "1X!?;2b!?;" : "1a!?;2b!?;");
      q_.First();
      EXPECT_EQ(ErrorOf([&] { q_.Delete(); }), error);
      EXPECT_EQ(Server(u"select o || v from w order by o"), tc.exact ? "2b!?" : "1a!?|2b!?");
    }
  }
  q_.Close();
  q_.Options()->SetEnableBCD(false);
  q_.Options()->SetEnableFMTBCD(false);
}

// Two changed fields and a key: "$1", "$2" in the SET list and "$3" in the
// condition, each parameter's recorded place covering its own marker in
// the joined statement (a column named "$1" too).
TEST_F(DataSetServiceTest, GeneratedMarkersAndTheirPlaces) {
  c_.ExecSQL(u"create table m (id int primary key, \"$1\" text, b int)");
  c_.ExecSQL(u"insert into m values (1, 'x', 2)");
  q_.SQL()->SetText(u"select id, \"$1\", b from m");
  q_.Open();
  q_.Edit();
  q_.FieldByName(u"$1")->SetAsString(u"y");
  q_.FieldByName(u"b")->SetAsInteger(3);
  auto* generator = static_cast<uni::TCustomPgSQLGenerator*>(q_.Service()->SQLGenerator());
  uni::TDAParams params;
  uni::TDAParamsInfo info(uni::TPgParamInfo::StaticClass());
  const String text = generator->GenerateSQL(uni::stUpdate, &params, true, &info);
  EXPECT_EQ(Utf8(text), "UPDATE m\r\nSET\r\n  \"$1\" = $1, b = $2\r\nWHERE\r\n  id = $3");
  ASSERT_EQ(info.Count(), 3);
  for (int i = 0; i < info.Count(); ++i) {
    const auto* item = static_cast<const uni::TPgParamInfo*>(info.Items(i));
    const int at = generator->GetParamOffset(*item) + item->Position() - 1;
    EXPECT_EQ(Utf8(text.substr(at, item->EndPosition() - item->Position())), "$" + std::to_string(i + 1));
  }
  q_.Cancel();
}

// A statement naming its table without schema finds the key of the table
// the server reads: a temporary one (also in front of a table of the same
// name), one of a later schema of the search path. Rows equal in every
// column but the text key are then written one by one.
TEST_F(DataSetServiceTest, KeysOfTheTableTheServerFinds) {
  const std::string later = Utf8(unitest::OwnSchemaName()) + "_b";
  struct Case {
    const char* name;
    std::vector<std::string> setup;
    std::string table;
  };
  const std::vector<Case> cases = {
      {"temporary table", {"create temp table tk (code text primary key, c text, n int)"}, "tk"},
      {"temporary table in front of another",
       {"create table sh (code text, c text, n int primary key)",
        "create temp table sh (code text primary key, c text, n int)"},
       "sh"},
      {"later schema",
       {"drop schema if exists " + later + " cascade", "create schema " + later,
        "create table " + later + ".lk (code text primary key, c text, n int)",
        "set search_path to " + Utf8(unitest::OwnSchemaName()) + ", " + later + ", public"},
       "lk"},
      {"name in capitals", {"create table uw (code text primary key, c text, n int)"}, "UW"},
      {"quoted key names",
       {"create table \"Qk\" (\"a\"\"b\" text, \"ключ;1\" text, n int, primary key (\"a\"\"b\", \"ключ;1\"))"},
       "\"Qk\""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    q_.Close();
    for (const std::string& sql : tc.setup) c_.ExecSQL(U(sql));
    const String table = U(tc.table);
    c_.ExecSQL(u"insert into " + table + u" values ('a', 'x', 1), ('b', 'x', 1)");
    q_.SQL()->SetText(u"select * from " + table + u" order by 1");
    q_.Open();
    q_.Edit();
    q_.FieldByName(u"n")->SetAsInteger(2);
    EXPECT_EQ(ErrorOf([&] { q_.Post(); }), "");
    ZOdeDidov r(nullptr);
    r.SetConnection(&c_);
    r.SQL()->SetText(u"select string_agg(n::text, '|' order by n) from " + table);
    r.Open();
    EXPECT_EQ(Utf8(r.Fields()->Fields(0)->AsString()), "1|2");
  }
  q_.Close();
  c_.ExecSQL(u"drop schema " + U(later) + u" cascade");
}

// A refused row condition under each lock mode, cached or not, leaves no
// transaction open and the other records editable.
TEST_F(DataSetServiceTest, RefusedRowLeavesTheOthersEditable) {
  c_.ExecSQL(u"create table w (k timestamp primary key, o int, v text)");
  c_.ExecSQL(u"insert into w values ('1066-01-01 10:00:00.123456', 1, 'a'), ('1066-01-01 10:00:00.123457', 2, 'b'), "
             u"('2020-01-01', 3, 'c')");
  const std::string refused =
      "Field 'k' cannot identify its row: the record holds its value less exactly than the server";
  for (const uni::TLockMode mode : {uni::lmNone, uni::lmPessimistic, uni::lmOptimistic}) {
    for (bool cached : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (cached ? ", cached" : ""));
      q_.Close();
      q_.SetLockMode(mode);
      q_.SetCachedUpdates(cached);
      q_.SQL()->SetText(u"select k, o, v from w order by o");
      q_.Open();
      auto set_v = [&](const char16_t* v) {
        return ErrorOf([&] {
          q_.Edit();
          q_.FieldByName(u"v")->SetAsString(v);
          q_.Post();
          if (cached) q_.ApplyUpdates();
        });
      };
      EXPECT_EQ(set_v(u"X"), refused);
      if (q_.State() != platform::dsBrowse) q_.Cancel();
      if (cached) q_.CancelUpdates();
      EXPECT_FALSE(c_.InTransaction());
      q_.Last();
      EXPECT_EQ(set_v(u"Y"), "");
      EXPECT_FALSE(c_.InTransaction());
      EXPECT_EQ(Server(u"select v from w order by o"), "a|b|Y");
      c_.ExecSQL(u"update w set v = 'c' where o = 3");
    }
  }
  q_.Close();
  q_.SetCachedUpdates(false);
  q_.SetLockMode(uni::lmNone);
}

// In the hour the clock is set back two moments read as one local time:
// neither row is written in place of the other. The process's zone is set
// before any time stamp is read, and is the old one again after the test.
TEST_F(DataSetServiceTest, MomentsTheClockPassedTwice) {
  const kvdtest::ScopedTimeZone berlin("Europe/Berlin");
  const time_t now = time(nullptr);
  tm today{};
  gmtime_r(&now, &today);
  // The clock goes back at 01:00 UTC on the last Sunday of October.
  const std::string day = "date_trunc('week', timestamp '" + std::to_string(1900 + today.tm_year) +
                          "-11-01') - interval '1 day'";
  c_.ExecSQL(u"create table w (k timestamptz primary key, o int, v text)");
  c_.ExecSQL(U("insert into w select (" + day + " + t) at time zone 'UTC', o, v from (values (interval '30 minutes', "
               "1, 'a'), (interval '90 minutes', 2, 'b'), (interval '12 hours', 3, 'c')) x(t, o, v)"));
  q_.SQL()->SetText(u"select k, o, v from w order by o");
  q_.Open();
  const String first = q_.FieldByName(u"k")->AsString();
  q_.Next();
  EXPECT_EQ(q_.FieldByName(u"k")->AsString(), first);
  const std::string refused =
      "Field 'k' cannot identify its row: the record holds its value less exactly than the server";
  for (q_.First(); !q_.Eof(); q_.Next()) {
    const int o = q_.FieldByName(u"o")->AsInteger();
    SCOPED_TRACE(o);
    EXPECT_EQ(ErrorOf([&] {
                q_.Edit();
                q_.FieldByName(u"v")->SetAsString(u"X");
                q_.Post();
              }),
              o < 3 ? refused : "");
    if (q_.State() != platform::dsBrowse) q_.Cancel();
  }
  EXPECT_EQ(Server(u"select v from w order by o"), "a|b|X");
}

}  // namespace
