// Statements generated for a universal query's changes, met with tables a
// program may have: rows without a key that differ only in a text or
// binary column, columns whose type has no equality.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dataaccess/components/uni.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/two_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

class UpdateSqlGenerationTest : public unitest::TwoSessionsTest {};

// Rows of a table without a key that differ only in a text or binary
// column: an edit, a re-read and a delete each reach the one row, with
// and without parameter types; json and xml beside them are no condition
// (they have no equality).
TEST_F(UpdateSqlGenerationTest, KeylessRowsToldApartByTextColumns) {
  struct Case {
    const char* type;   // the type of c
    const char* first;  // c of the first row (ordered by c, nulls first)
    const char* shown;  // that row as the server shows it
  };
  const Case cases[] = {
      {"text", "'a'", "a:"},         {"text", "null", "-:"},     {"text", "''", ":"},
      {"varchar", "'a'", "a:"},      {"varchar(300)", "'a'", "a:"}, {"char(300)", "'a'", "a:"},
      {"bytea", "'a'", "a:"},
  };
  // Parameter types sent; json, xml and point read as strings. Each lock
  // mode, and the re-read through the dataset's own statement, in turn.
  int n = 0;
  for (const char* option : {"UseParamTypes", "UnknownAsString", ""}) {
    for (const Case& tc : cases) {
      const auto lock_mode = static_cast<uni::TLockMode>(n % 3);
      const bool full_refresh = (n++ / 3) % 2 == 1;
      SCOPED_TRACE(std::string(tc.type) + " " + tc.first + ", " + option + ", lock mode " +
                   std::to_string(static_cast<int>(lock_mode)) + (full_refresh ? ", full refresh" : ""));
      q_.Close();
      q_.SetLockMode(lock_mode);
      q_.Options()->full_refresh = full_refresh;
      c_.ExecSQL(u"drop table if exists w");
      c_.ExecSQL(U(std::string("create table w (c ") + tc.type + ", j json, x xml, p point, v int)"));
      c_.ExecSQL(U(std::string("insert into w values (") + tc.first +
                   ", '{}', '<a/>', '(1,2)', 1), ('b', '{}', '<a/>', '(1,2)', 1)"));
      const String rows =
          u"select coalesce(rtrim(encode(c::bytea, 'escape')), '-') || ':' || v from w order by c nulls first";
      q_.SpecificOptions()->Clear();
      if (option[0] != 0) q_.SpecificOptions()->Add(u"PostgreSQL." + U(option) + u"=True");
      q_.SQL()->SetText(u"select c, j, x, p, v from w order by c nulls first");
      q_.Open();
      EXPECT_EQ(ErrorOf([&] {
                  q_.Edit();
                  q_.FieldByName(u"v")->SetAsInteger(2);
                  q_.Post();
                }),
                "");
      EXPECT_EQ(Server(rows), std::string(tc.shown) + "2|b:1");
      // The column itself changed: the row is found by its value before.
      EXPECT_EQ(ErrorOf([&] {
                  q_.Edit();
                  q_.FieldByName(u"c")->SetAsString(u"c");
                  q_.Post();
                }),
                "");
      EXPECT_EQ(Server(rows), "b:1|c:2");
      // Every other column finds the row: another session's change of the
      // json column is read again.
      other_.ExecSQL(u"update w set j = '[1]'");
      EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "");
      EXPECT_EQ(q_.FieldByName(u"j")->AsString(), u"[1]");
      EXPECT_EQ(ErrorOf([&] { q_.Delete(); }), "");
      EXPECT_EQ(Server(rows), "b:1");
      q_.Close();
    }
  }
  q_.Close();
}

}  // namespace
