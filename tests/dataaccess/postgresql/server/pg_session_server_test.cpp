// What a session's settings and statements can do to the connection: the
// date and interval styles a role brings do not change how values read,
// and COPY run as a plain statement is refused with the connection ready.
#include <gtest/gtest.h>

#include <functional>

#include "dataaccess/postgresql/pg_interval.h"
#include "dataaccess/postgresql/pg_sql_loader.h"
#include "platform/core/datetime.h"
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

// Whatever styles the role's defaults set, dates, times and intervals read
// the same in the text form.
TEST(PgSession, TheRolesDateAndIntervalStylesDoNotChangeValues) {
  KVD_REQUIRE_PG(server);
  auto admin = Connect(server);
  TempRole role(*admin, u"kvd_styles_" + platform::Utf8ToString(std::to_string(admin->GetProcessID())));
  struct Styles {
    const char16_t* interval_style;
    const char16_t* date_style;
  };
  const Styles styles[] = {
      {u"postgres_verbose", u"SQL, DMY"},
      {u"sql_standard", u"German"},
      {u"iso_8601", u"Postgres, MDY"},
  };
  for (const Styles& st : styles) {
    SCOPED_TRACE(platform::StringToUtf8(String(st.interval_style) + u" / " + st.date_style));
    admin->ExecCommand(u"ALTER ROLE " + role.name + u" SET IntervalStyle = '" + st.interval_style + u"'");
    admin->ExecCommand(u"ALTER ROLE " + role.name + u" SET DateStyle = '" + st.date_style + u"'");
    auto c = Connect(server, [&](pg::TPgSQLConnection& conn) { conn.SetUsername(role.name); });
    std::vector<Row> rows;
    const std::string error = ErrorOf([&] {
      rows = Query(*c,
                   u"SELECT '-14 months 3 days -14706.5 seconds'::interval, '2024-02-29'::date, "
                   u"'2024-02-29 13:05:09'::timestamp",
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
  }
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

}  // namespace
