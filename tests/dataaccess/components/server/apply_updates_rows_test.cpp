// A change whose row count StrictUpdate refuses (it matched two rows) is
// reported and leaves the server as it was, whatever the lock mode, cached
// or not, inside a transaction of the user's or another dataset's lock; a
// user's statement may touch several rows when StrictUpdate is off.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/components/uni.h"
#include "platform/core/sysexcept.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/two_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

class ApplyUpdatesRowsTest : public unitest::TwoSessionsTest {};

// Tables where the first record's generated condition matches two rows.
// The refused change (or the lock before it) raises, nothing reaches the
// server, an open transaction and another dataset's post survive, and the
// record keeps the change: sent again without StrictUpdate it writes both.
TEST_F(ApplyUpdatesRowsTest, ARefusedRowCountLeavesTheServerAsItWas) {
  struct Shape {
    const char* name;
    std::vector<const char*> create;
    const char* insert;
    const char* key_fields;
    const char* select;  // v is a column; the first record is one of two matched rows
    const char* rows;
    const char* updated;  // rows after the update is sent without StrictUpdate
    const char* deleted;
  };
  const Shape shapes[] = {
      {"no key, two equal rows", {"create table w (n int, v text)"},
       "insert into w values (1, 'a'), (1, 'a'), (2, 'b')", "", "select n, v from w order by n",
       "select n || v from w order by n, v", "1X|1X|2b", "2b"},
      {"unique index over a nullable column, null keys",
       {"create table w (a int, b int, v text)", "create unique index on w (a, b)"},
       "insert into w values (1, null, 'a'), (1, null, 'a'), (2, 2, 'b')", "", "select a, b, v from w order by a",
       "select a || coalesce(b::text, '-') || v from w order by a, v", "1-X|1-X|22b", "22b"},
      {"key fields that are not unique", {"create table w (id int primary key, g int, v text)"},
       "insert into w values (1, 7, 'a'), (2, 7, 'a'), (3, 8, 'b')", "g", "select id, g, v from w order by id",
       "select id || v from w order by id", "1X|2X|3b", "3b"},
  };
  enum Context { kAutocommit, kUserTransaction, kAnotherLock };
  const char* const context_names[] = {"autocommit", "user transaction", "another dataset's lock"};
  c_.ExecSQL(u"create table o (id int primary key, v text)");
  for (const Shape& shape : shapes) {
    q_.Close();
    c_.ExecSQL(u"drop table if exists w");
    for (const char* sql : shape.create) c_.ExecSQL(U(sql));
    for (const uni::TLockMode lock : {uni::lmNone, uni::lmOptimistic, uni::lmPessimistic}) {
      // The other shapes differ in the statement, not in how it runs.
      if (&shape != &shapes[0] && lock != uni::lmNone) continue;
      for (const bool cached : {false, true}) {
        for (const Context context : {kAutocommit, kUserTransaction, kAnotherLock}) {
          for (const bool remove : {false, true}) {
            SCOPED_TRACE(std::string(shape.name) + ", lock mode " + std::to_string(lock) + (cached ? ", cached" : "") +
                         ", " + context_names[context] + (remove ? ", delete" : ", update"));
            q_.Close();
            q2_.Close();
            c_.ExecSQL(u"delete from w");
            c_.ExecSQL(U(shape.insert));
            const std::string before = Server(U(shape.rows));
            c_.ExecSQL(u"delete from o");
            c_.ExecSQL(u"insert into o values (1, 'o')");
            q_.SQL()->SetText(U(shape.select));
            q_.SetKeyFields(U(shape.key_fields));
            q_.SetLockMode(lock);
            q_.SetCachedUpdates(cached);
            q_.Options()->strict_update = true;
            q_.Open();
            q2_.SQL()->SetText(u"select id, v from o");
            q2_.SetLockMode(context == kAnotherLock ? uni::lmPessimistic : uni::lmNone);
            q2_.Open();
            if (context == kUserTransaction) c_.StartTransaction();
            q2_.Edit();
            q2_.FieldByName(u"v")->SetAsString(u"posted");
            if (context != kAnotherLock) q2_.Post();
            const auto change = [&] {
              if (remove) {
                q_.Delete();
              } else if (q_.State() != platform::dsEdit) {
                q_.Edit();
                q_.FieldByName(u"v")->SetAsString(u"X");
                q_.Post();
              } else {
                q_.Post();
              }
              if (cached) q_.ApplyUpdates();
            };
            const std::string error = ErrorOf(change);
            EXPECT_NE(error.find("failed. Found 2 records"), std::string::npos) << error;
            EXPECT_EQ(context != kAutocommit, c_.InTransaction());
            if (context == kUserTransaction) c_.Commit();
            if (context == kAnotherLock) q2_.Post();
            EXPECT_FALSE(c_.InTransaction());
            EXPECT_EQ(Server(U(shape.rows)), before);
            EXPECT_EQ(Server(u"select v from o"), "posted");
            // A change the lock refused never reached the record; any other
            // is still the record's to send.
            const bool kept = lock != uni::lmPessimistic;
            if (kept && !remove) {
              EXPECT_EQ(q_.FieldByName(u"v")->AsString(), u"X");
            }
            EXPECT_EQ(q_.RecordCount(), kept && cached && remove ? 2 : 3);
            q_.Options()->strict_update = false;
            EXPECT_EQ(ErrorOf([&] {
                        if (kept && cached) {
                          q_.ApplyUpdates();
                        } else {
                          change();
                        }
                      }),
                      "");
            EXPECT_EQ(q_.RowsAffected(), 2);
            EXPECT_EQ(Server(U(shape.rows)), remove ? shape.deleted : shape.updated);
            EXPECT_FALSE(c_.InTransaction());
          }
        }
      }
    }
  }
  q_.Close();
  q_.SetKeyFields(u"");
  q_.Options()->strict_update = true;
}

// A statement of the user's that touches two rows: with StrictUpdate it is
// refused and undone, in whichever transaction its component runs (another
// connection's included); without it both rows are written.
TEST_F(ApplyUpdatesRowsTest, AUserStatementTouchingTwoRows) {
  c_.ExecSQL(u"create table w (id int primary key, g int, v text)");
  uni::TUniUpdateSQL update(nullptr);
  uni::TUniSQL command(nullptr);
  uni::TUniSQL other_command(nullptr);
  ZOdeDidov query(nullptr);
  const String text = u"update w set v = :v where g = :Old_g";
  struct Case {
    const char* name;
    std::function<void()> use;
  };
  const Case cases[] = {
      {"dataset's own text", [&] { q_.SQLUpdate()->SetText(text); }},
      {"dataset's own text returning the rows",
       [&] {
         q_.SQLUpdate()->SetText(text + u" returning v");
         q_.SetDMLRefresh(true);
       }},
      {"update object's text",
       [&] {
         update.ModifySQL()->SetText(text);
         q_.SetUpdateObject(&update);
       }},
      {"update object's command",
       [&] {
         command.SetConnection(&c_);
         command.SQL()->SetText(text);
         update.SetUpdateObject(uni::stUpdate, &command);
         q_.SetUpdateObject(&update);
       }},
      {"update object's command on another connection",
       [&] {
         other_command.SetConnection(&other_);
         other_command.SQL()->SetText(text);
         update.SetUpdateObject(uni::stUpdate, &other_command);
         q_.SetUpdateObject(&update);
       }},
      {"update object's query",
       [&] {
         query.SetConnection(&c_);
         query.SQL()->SetText(text);
         update.SetUpdateObject(uni::stUpdate, &query);
         q_.SetUpdateObject(&update);
       }},
  };
  for (const Case& tc : cases) {
    for (const bool strict : {true, false}) {
      SCOPED_TRACE(std::string(tc.name) + (strict ? ", strict" : ""));
      q_.Close();
      q_.SetUpdateObject(nullptr);
      q_.SQLUpdate()->Clear();
      q_.SetDMLRefresh(false);
      update.ModifySQL()->Clear();
      update.SetUpdateObject(uni::stUpdate, nullptr);
      c_.ExecSQL(u"delete from w");
      c_.ExecSQL(u"insert into w values (1, 7, 'a'), (2, 7, 'a'), (3, 8, 'b')");
      tc.use();
      q_.SQL()->SetText(u"select id, g, v from w order by id");
      q_.Options()->strict_update = strict;
      q_.Open();
      q_.Edit();
      q_.FieldByName(u"v")->SetAsString(u"X");
      EXPECT_EQ(ErrorOf([&] { q_.Post(); }), strict ? "Update failed. Found 2 records" : "");
      // (A row read again after a change counts its own row.)
      if (strict || !q_.DMLRefresh()) {
        EXPECT_EQ(q_.RowsAffected(), 2);
      }
      EXPECT_EQ(Server(u"select id || v from w order by id"), strict ? "1a|2a|3b" : "1X|2X|3b");
      EXPECT_FALSE(c_.InTransaction());
      EXPECT_FALSE(other_.InTransaction());
      if (q_.State() == platform::dsEdit) q_.Cancel();
    }
  }
  q_.Close();
  q_.SetUpdateObject(nullptr);
  q_.Options()->strict_update = true;
}

// What OnUpdateError answers for a refused cached change: the server keeps
// its rows unless a retry (the handler allowing two rows) sends it, and the
// record stays pending unless applied or sent.
TEST_F(ApplyUpdatesRowsTest, AnswersToARefusedCachedChange) {
  c_.ExecSQL(u"create table w (id int primary key, g int, v text)");
  struct Case {
    platform::TUpdateAction answer;
    std::string error;
    std::string rows;
    bool pending;
  };
  const Case cases[] = {
      {platform::uaFail, "Update failed. Found 2 records", "1a|2a|3b", true},
      {platform::uaAbort, "Operation aborted", "1a|2a|3b", true},
      {platform::uaSkip, "", "1a|2a|3B", true},
      {platform::uaApplied, "", "1a|2a|3B", false},
      {platform::uaRetry, "", "1X|2X|3B", false},
  };
  q_.SQL()->SetText(u"select id, g, v from w order by id");
  q_.SetKeyFields(u"g");
  q_.SetCachedUpdates(true);
  for (const Case& tc : cases) {
    SCOPED_TRACE(static_cast<int>(tc.answer));
    q_.Close();
    c_.ExecSQL(u"delete from w");
    c_.ExecSQL(u"insert into w values (1, 7, 'a'), (2, 7, 'a'), (3, 8, 'b')");
    q_.Options()->strict_update = true;
    q_.Open();
    for (const auto& [id, v] : {std::pair{1, u"X"}, std::pair{3, u"B"}}) {
      q_.Locate(u"id", id, {});
      q_.Edit();
      q_.FieldByName(u"v")->SetAsString(v);
      q_.Post();
    }
    std::function<void(platform::TDataSet*, platform::EDatabaseError*, platform::TUpdateKind, platform::TUpdateAction&)>
        answer = [&](platform::TDataSet*, platform::EDatabaseError*, platform::TUpdateKind,
                     platform::TUpdateAction& action) {
          action = tc.answer;
          if (action == platform::uaRetry) q_.Options()->strict_update = false;
        };
    q_.SetOnUpdateError(platform::TUpdateErrorEvent::Of(&answer));
    EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), tc.error);
    q_.SetOnUpdateError({});
    EXPECT_EQ(Server(u"select id || v from w order by id"), tc.rows);
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(q_.UpdatesPending(), tc.pending);
  }
  q_.Close();
  q_.SetCachedUpdates(false);
  q_.SetKeyFields(u"");
  q_.Options()->strict_update = true;
}

// A lock compares date-times as the record holds them: another session's
// change below a millisecond is no change, one of two milliseconds is.
TEST_F(ApplyUpdatesRowsTest, LockComparesTimeStampsWithinAMillisecond) {
  c_.ExecSQL(u"create table t (id int primary key, ts timestamp, v text)");
  struct Case {
    const char* changed_to;
    std::string error;
  };
  const Case cases[] = {
      {"2020-01-01 10:00:00.0005", ""},
      {"2020-01-01 10:00:00.002", "Record was changed by another user"},
  };
  for (const Case& tc : cases) {
    for (const uni::TLockMode lock : {uni::lmOptimistic, uni::lmPessimistic}) {
      SCOPED_TRACE(std::string(tc.changed_to) + ", lock mode " + std::to_string(lock));
      q_.Close();
      c_.ExecSQL(u"delete from t");
      c_.ExecSQL(u"insert into t values (1, '2020-01-01 10:00:00', 'a')");
      q_.SQL()->SetText(u"select id, ts, v from t");
      q_.SetLockMode(lock);
      q_.Open();
      other_.ExecSQL(U(std::string("update t set ts = '") + tc.changed_to + "'"));
      EXPECT_EQ(ErrorOf([&] {
                  q_.Edit();
                  q_.FieldByName(u"v")->SetAsString(u"X");
                  q_.Post();
                }),
                tc.error);
      EXPECT_EQ(Server(u"select v from t"), tc.error.empty() ? "X" : "a");
      if (q_.State() != platform::dsBrowse) q_.Cancel();
    }
  }
  q_.Close();
  q_.SetLockMode(uni::lmNone);
}

// A detail linked by its own parameter ":id" re-reads its row with the
// parameter's value, not with its own field id; a refresh text of the
// user's, cleared, leaves the generated one none of its parameters.
TEST_F(ApplyUpdatesRowsTest, RowReadsTakeTheirOwnParameters) {
  c_.ExecSQL(u"create table m (id int primary key)");
  c_.ExecSQL(u"create table d (id int primary key, m_id int, v text)");
  c_.ExecSQL(u"insert into m values (1), (2)");
  c_.ExecSQL(u"insert into d values (5, 1, 'a'), (6, 2, 'b'), (2, 1, 'c')");
  ZOdeDidov master(nullptr);
  master.SetConnection(&c_);
  master.SQL()->SetText(u"select id from m order by id");
  master.Open();
  platform::TDataSource source(nullptr);
  source.SetDataSet(&master);
  q_.SQL()->SetText(u"select id, m_id, v from d where m_id = :id order by id");
  q_.SetMasterSource(&source);
  q_.SQLRefresh()->SetText(u"WHERE id = :old_id");
  q_.Open();
  ASSERT_EQ(q_.RecordCount(), 2);
  other_.ExecSQL(u"update d set v = v || '!'");
  for (q_.First(); !q_.Eof(); q_.Next()) {
    EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "");
    EXPECT_EQ(Utf8(q_.FieldByName(u"v")->AsString()).back(), '!');
  }
  q_.Close();
  q_.SetMasterSource(nullptr);
  q_.SQLRefresh()->Clear();
  q_.SQL()->SetText(u"select id, m_id, v from d order by id");
  q_.Options()->full_refresh = true;
  q_.Open();
  other_.ExecSQL(u"update d set v = v || '?'");
  EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "");
  EXPECT_EQ(q_.FieldByName(u"v")->AsString(), u"c!?");
  q_.Close();
  q_.Options()->full_refresh = false;
}

// Output parameters of an update object's command go into the record
// also when a cached insert is applied (a record left without the key the
// server gave would find no row later).
TEST_F(ApplyUpdatesRowsTest, OutputParametersReachTheRecordWhenApplied) {
  c_.ExecSQL(u"create table ed_o (id serial primary key, name varchar(20), up varchar(20))");
  uni::TUniSQL insert(nullptr);
  insert.SetConnection(&c_);
  insert.SQL()->SetText(
      u"insert into ed_o (name, up) select n, upper(n) from (select cast(:name as varchar(20)) as n) s "
      u"returning id, up");
  insert.Params()->CreateParam(platform::ftInteger, u"id", platform::ptOutput);
  insert.Params()->CreateParam(platform::ftString, u"up", platform::ptOutput);
  uni::TCustomDAUpdateSQL update(nullptr);
  update.SetUpdateObject(uni::stInsert, &insert);
  q_.SQL()->SetText(u"select id, name, up from ed_o order by id");
  q_.SetUpdateObject(&update);
  q_.Options()->return_params = true;
  int id = 0;
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "posted");
    q_.Close();
    q_.SetCachedUpdates(cached);
    q_.Open();
    q_.Append();
    q_.FieldByName(u"name")->SetAsString(u"abc");
    q_.Post();
    if (cached) q_.ApplyUpdates();
    EXPECT_EQ(q_.FieldByName(u"id")->AsInteger(), ++id);
    EXPECT_EQ(q_.FieldByName(u"up")->AsString(), u"ABC");
  }
  q_.Close();
  q_.SetCachedUpdates(false);
  q_.SetUpdateObject(nullptr);
  q_.Options()->return_params = false;
}

// With BeforeUpdateExecute assigned, a parameter of a user's statement that
// neither a field nor the handler filled is refused before the statement
// runs, also for statements that return rows.
TEST_F(ApplyUpdatesRowsTest, AParameterNoOneFilledIsRefused) {
  c_.ExecSQL(u"create table w (id int primary key, v text)");
  c_.ExecSQL(u"insert into w values (1, 'a')");
  q_.SQL()->SetText(u"select id, v from w");
  q_.BeforeUpdateExecute = [](platform::TDataSet*, uni::TStatementTypes, uni::TDAParams*) {};
  struct Case {
    const char* name;
    std::function<void()> set;
    std::function<void()> run;
  };
  const auto insert = [&] {
    q_.Append();
    q_.FieldByName(u"id")->SetAsInteger(2);
    q_.Post();
  };
  const Case cases[] = {
      {"refresh text", [&] { q_.SQLRefresh()->SetText(u"select id, v from w where id = :nosuch"); },
       [&] { q_.RefreshRecord(); }},
      {"refresh condition", [&] { q_.SQLRefresh()->SetText(u"WHERE id = :nosuch"); }, [&] { q_.RefreshRecord(); }},
      {"insert returning its row",
       [&] {
         q_.SQLInsert()->SetText(u"insert into w values (:id, :nosuch) returning id, v");
         q_.SetDMLRefresh(true);
       },
       insert},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    q_.Close();
    tc.set();
    q_.Open();
    EXPECT_EQ(ErrorOf(tc.run), "Unknown data type of parameter nosuch");
    EXPECT_EQ(Server(u"select id || v from w"), "1a");
    if (q_.State() != platform::dsBrowse) q_.Cancel();
    q_.SQLRefresh()->Clear();
    q_.SQLInsert()->Clear();
    q_.SetDMLRefresh(false);
  }
  q_.Close();
  q_.BeforeUpdateExecute = nullptr;
}

}  // namespace
