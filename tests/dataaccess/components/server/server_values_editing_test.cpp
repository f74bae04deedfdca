// Values the record holds less exactly than the server, or only as the
// server's own markers (time stamps to the microsecond, the day's end,
// zones, long numerics, infinities, far dates, NaN), against the test
// cluster: an edit of another column changes none of them, a lock sees
// another session's change to one, and a row found by one can be edited
// and deleted.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "dataaccess/components/uni.h"
#include "platform/db/field.h"
#include "tests/dataaccess/components/server/two_sessions.h"

namespace {

class ServerValuesEditingTest : public unitest::TwoSessionsTest {
 protected:
  void Reopen(const String& sql, uni::TLockMode mode, bool cached = false, bool all_fields = false) {
    q_.Close();
    q_.SQL()->SetText(sql);
    q_.SetLockMode(mode);
    q_.SetCachedUpdates(cached);
    q_.Options()->update_all_fields = all_fields;
    q_.Open();
  }

  // Runs `f` as an edit, a post or an apply; an edit it leaves open is
  // cancelled. Answers the error.
  std::string Change(const std::function<void()>& f) {
    const std::string e = ErrorOf(f);
    if (q_.State() == platform::dsEdit) q_.Cancel();
    return e;
  }
};

struct Typed {
  const char* type;
  const char* literal;
};

const uni::TLockMode kModes[] = {uni::lmNone, uni::lmOptimistic, uni::lmPessimistic};

// With UpdateAllFields an edit of v writes nothing into a column nobody
// touched whose value the record holds less exactly than the server: the
// server's value stays, under every lock mode, cached or not.
TEST_F(ServerValuesEditingTest, UpdateAllFieldsChangesNoValueNobodyTouched) {
  const Typed values[] = {
      {"timestamp", "2024-01-01 12:00:00.123456"}, {"timestamptz", "2024-01-01 12:00:00.123456+00"},
      {"time", "23:59:59.999999"},                 {"time", "24:00:00"},
      {"timetz", "12:00:00+05:30"},                {"numeric(20,10)", "1234567890.0123456789"},
      {"numeric(30,0)", "123456789012345678901234567890"}, {"numeric", "0.1000000000000000001"},
      {"date", "infinity"},                        {"date", "-infinity"},
      {"timestamp", "infinity"},                   {"timestamptz", "-infinity"},
      {"date", "0001-01-01 BC"},                   {"date", "5874897-12-31"},
      {"float8", "NaN"},                           {"varchar(5)", "ab   "},
  };
  for (const bool cached : {false, true}) {
    for (const uni::TLockMode mode : kModes) {
      for (const Typed& t : values) {
        SCOPED_TRACE(std::string(t.type) + " " + t.literal + ", lock mode " + std::to_string(mode) +
                     (cached ? ", cached" : ""));
        q_.Close();
        c_.ExecSQL(u"drop table if exists u");
        c_.ExecSQL(U(std::string("create table u (k int primary key, v text, x ") + t.type + ")"));
        c_.ExecSQL(U(std::string("insert into u values (1, 'a', '") + t.literal + "')"));
        const std::string before = Server(u"select x::text from u");
        q_.Options()->trim_var_char = true;
        Reopen(u"select k, v, x from u", mode, cached, true);
        EXPECT_EQ(Change([&] {
                    q_.Edit();
                    q_.FieldByName(u"v")->SetAsString(u"b");
                    q_.Post();
                    if (cached) q_.ApplyUpdates();
                  }),
                  "");
        EXPECT_EQ(Server(u"select v || ' ' || x::text from u"), "b " + before);
        q_.Options()->trim_var_char = false;
      }
    }
  }
}

// A lock compares floating values as the server does: NaN equals NaN and
// differs from every number. Another session's change to or from NaN is
// refused as a change by another user (with UpdateAllFields too), an
// unchanged NaN is not; and the user's own change to or from NaN is sent.
TEST_F(ServerValuesEditingTest, NaNComparesAsTheServerComparesIt) {
  struct Case {
    const char* type;
    const char* read;   // the value the dataset reads
    const char* theirs; // the other session's value since, "" for none
    bool mine_nan;      // the user sets x to NaN (else to 1 when it reads NaN)
  };
  const Case cases[] = {
      {"float8", "1", "NaN", false},    {"float8", "NaN", "1", false}, {"float8", "NaN", "NaN", false},
      {"float8", "Infinity", "NaN", false}, {"numeric", "1", "NaN", false}, {"float8", "1", "", true},
      {"float8", "NaN", "", false},     {"numeric", "1", "", true},
  };
  for (const bool all_fields : {false, true}) {
    for (const uni::TLockMode mode : kModes) {
      for (const Case& tc : cases) {
        const bool theirs = *tc.theirs != 0;
        if (theirs && mode == uni::lmNone) continue;  // nothing compares
        SCOPED_TRACE(std::string(tc.type) + " " + tc.read + " -> " + tc.theirs + ", lock mode " +
                     std::to_string(mode) + (all_fields ? ", all fields" : ""));
        q_.Close();
        c_.ExecSQL(u"drop table if exists n");
        c_.ExecSQL(U(std::string("create table n (k int primary key, x ") + tc.type + ", v text)"));
        c_.ExecSQL(U(std::string("insert into n values (1, '") + tc.read + "', 'a')"));
        Reopen(u"select k, x, v from n", mode, false, all_fields);
        if (theirs) other_.ExecSQL(U(std::string("update n set x = '") + tc.theirs + "'"));
        const bool changed = theirs && std::string(tc.read) != tc.theirs;
        const std::string e = Change([&] {
          q_.Edit();
          q_.FieldByName(u"v")->SetAsString(u"b");
          if (!theirs) q_.FieldByName(u"x")->SetAsFloat(tc.mine_nan ? std::nan("") : 1.0);
          q_.Post();
        });
        if (changed) {
          EXPECT_NE(e.find("Record was changed by another user"), std::string::npos) << e;
          EXPECT_EQ(Server(u"select x || ' ' || v from n"), std::string(tc.theirs) + " a");
        } else {
          EXPECT_EQ(e, "");
          const std::string x = theirs ? tc.theirs : tc.mine_nan ? "NaN" : "1";
          EXPECT_EQ(Server(u"select x || ' ' || v from n"), x + " b");
        }
      }
    }
  }
}

// An optimistic lock that read the row again before the edit still
// compares it when the post or delete is sent: another session's change
// since is refused, not overwritten or deleted.
TEST_F(ServerValuesEditingTest, AnOptimisticLockReadingBeforeTheEditSeesALaterChange) {
  struct Case {
    const char* name;
    std::function<void()> change;  // the user's change; the other session's comes after the edit began
  };
  const Case cases[] = {
      {"post", [&] {
         q_.Edit();
         other_.ExecSQL(u"update o set v = 'theirs'");
         q_.FieldByName(u"v")->SetAsString(u"mine");
         q_.Post();
       }},
      {"delete", [&] {
         other_.ExecSQL(u"update o set v = 'theirs'");
         q_.Delete();
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    q_.Close();
    c_.ExecSQL(u"drop table if exists o");
    c_.ExecSQL(u"create table o (k int primary key, v text)");
    c_.ExecSQL(u"insert into o values (1, 'a')");
    q_.SetRefreshOptions({uni::roBeforeEdit});
    Reopen(u"select k, v from o", uni::lmOptimistic);
    const std::string e = Change(tc.change);
    EXPECT_NE(e.find("Record was changed by another user"), std::string::npos) << e;
    EXPECT_EQ(Server(u"select k || v from o"), "1theirs");
  }
  q_.SetRefreshOptions({});
}

// A row found by a value only the server's markers or the record's own
// range hold (infinities, the day's end, far dates), as its key or, in a
// table without one, among its values, is edited and then deleted under
// every lock mode, cached or not; the row beside it stays.
TEST_F(ServerValuesEditingTest, RowsFoundByServerOnlyValuesCanBeEditedAndDeleted) {
  const Typed values[] = {
      {"date", "infinity"},           {"date", "-infinity"},      {"time", "24:00:00"},
      {"timestamp", "infinity"},      {"timestamp", "-infinity"}, {"timestamptz", "infinity"},
      {"timestamptz", "-infinity"},   {"date", "0001-01-01 BC"},  {"date", "5874897-12-31"},
      {"time", "23:59:59.999999"},    {"timestamp", "2024-05-06 07:08:09.123456"},
  };
  for (const bool keyed : {true, false}) {
    for (const bool cached : {false, true}) {
      for (const uni::TLockMode mode : kModes) {
        for (const Typed& t : values) {
          SCOPED_TRACE(std::string(t.type) + " " + t.literal + (keyed ? ", key" : ", no key") + ", lock mode " +
                       std::to_string(mode) + (cached ? ", cached" : ""));
          q_.Close();
          c_.ExecSQL(u"drop table if exists w");
          c_.ExecSQL(U(std::string("create table w (x ") + t.type + (keyed ? " primary key" : "") + ", v text)"));
          c_.ExecSQL(U(std::string("insert into w values ('") + t.literal + "', 'a'), ('2020-01-01 12:00'::timestamp::" + t.type +
                       ", 'z')"));
          Reopen(u"select x, v from w order by v", mode, cached);
          q_.First();
          EXPECT_EQ(Change([&] {
                      q_.Edit();
                      q_.FieldByName(u"v")->SetAsString(u"b");
                      q_.Post();
                      if (cached) q_.ApplyUpdates();
                    }),
                    "");
          EXPECT_EQ(Server(u"select string_agg(v, '|' order by v) from w"), "b|z");
          EXPECT_EQ(Server(u"select x::text from w where v = 'b'"), Server(U(std::string("select '") + t.literal +
                                                                         "'::" + t.type + "::text")));
          q_.First();
          EXPECT_EQ(Change([&] {
                      q_.Delete();
                      if (cached) q_.ApplyUpdates();
                    }),
                    "");
          EXPECT_EQ(Server(u"select string_agg(v, '|' order by v) from w"), "z");
          EXPECT_FALSE(c_.InTransaction());
        }
      }
    }
  }
}

// A column of a domain (a type of the server's the driver does not know)
// takes the value the user set, written in the server's form and not in
// the client's number or date format: x (the domain) is set to y's value.
TEST_F(ServerValuesEditingTest, ADomainColumnTakesTheValueSet) {
  const Typed bases[] = {{"numeric(12,5)", "2.25"},       {"float8", "-1.5"},           {"int", "7"},
                         {"bigint", "9007199254740993"}, {"boolean", "true"},          {"date", "2024-02-29"},
                         {"timestamp", "2024-02-29 13:14:15.5"}, {"time", "13:14:15"}, {"money", "12.34"}};
  for (const Typed& t : bases) {
    SCOPED_TRACE(t.type);
    q_.Close();
    c_.ExecSQL(u"drop table if exists u");
    c_.ExecSQL(u"drop domain if exists dom");
    c_.ExecSQL(U(std::string("create domain dom as ") + t.type));
    c_.ExecSQL(U(std::string("create table u (k int primary key, x dom, y ") + t.type + ")"));
    c_.ExecSQL(U(std::string("insert into u values (1, null, '") + t.literal + "')"));
    Reopen(u"select k, x, y from u", uni::lmNone);
    EXPECT_EQ(Change([&] {
                q_.Edit();
                q_.FieldByName(u"x")->SetValue(q_.FieldByName(u"y")->Value());
                q_.Post();
              }),
              "");
    EXPECT_EQ(Server(u"select (x::text = y::text)::text from u"), "true") << Server(u"select x::text from u");
  }
}

// With UpdateAllFields an edit of v leaves out the columns the server
// refuses a value for: generated ones, an identity always, and one the
// user may not update (a role granted UPDATE on v alone).
TEST_F(ServerValuesEditingTest, UpdateAllFieldsLeavesOutColumnsTheServerRefuses) {
  const String role = u"r_" + unitest::OwnSchemaName();
  c_.ExecSQL(u"drop role if exists " + role);
  c_.ExecSQL(u"create role " + role);
  c_.ExecSQL(u"grant usage on schema " + unitest::OwnSchemaName() + u" to " + role);
  for (const uni::TLockMode mode : kModes) {
    SCOPED_TRACE(std::to_string(mode));
    q_.Close();
    c_.ExecSQL(u"drop table if exists u");
    c_.ExecSQL(u"create table u (k int primary key, v text, g int generated always as (k * 2) stored, "
               u"i int generated always as identity, p int)");
    c_.ExecSQL(u"insert into u (k, v, p) values (1, 'a', 5)");
    c_.ExecSQL(u"grant select on u to " + role);
    c_.ExecSQL(u"grant update (v) on u to " + role);
    c_.ExecSQL(u"set role " + role);
    Reopen(u"select k, v, g, i, p from u", mode, false, true);
    EXPECT_EQ(Change([&] {
                q_.Edit();
                q_.FieldByName(u"v")->SetAsString(u"b");
                q_.Post();
              }),
              "");
    c_.ExecSQL(u"reset role");
    EXPECT_EQ(Server(u"select concat_ws(' ', v, g, i, p) from u"), "b 2 1 5");
  }
  q_.Close();
  c_.ExecSQL(u"drop table u");
  c_.ExecSQL(u"drop owned by " + role);
  c_.ExecSQL(u"drop role " + role);
}

}  // namespace
