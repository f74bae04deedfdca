// Cached inserts applied in a transaction whose statement's text then went
// back to a savepoint: the server may hold them or not. Before one goes out
// again it is settled with what it was applied with, so it is never
// inserted twice and a row stored as the server stores it is no other
// user's change.
#include <gtest/gtest.h>

#include <string>

#include "dataaccess/components/uni.h"
#include "platform/db/field.h"
#include "tests/dataaccess/components/server/failing_sessions.h"

namespace {

class HeldInsertsTest : public unitest::TextSessionsTest {
 protected:
  // Opens `q_` on `sql` with cached updates, starts a transaction and sets
  // the text's savepoint u unless it comes `after` the apply.
  void Begin(const String& sql, const char16_t* keys, bool after, uni::TLockMode mode = uni::lmNone) {
    Reconnect();
    q_.Close();
    q_.SQL()->SetText(sql);
    q_.SetKeyFields(keys);
    q_.SetCachedUpdates(true);
    q_.SetLockMode(mode);
    q_.Open();
    c_.StartTransaction();
    if (!after) RunText(u"savepoint u");
  }

  // Applies what `q_` holds, goes back to u (set `after` the apply when
  // asked) and commits: the server holds the insert when u was set after.
  void ApplyAndGoBack(bool after) {
    EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "");
    if (after) RunText(u"savepoint u");
    EXPECT_EQ(ErrorOf([&] { RunText(u"rollback to savepoint u"); }), "");
    EXPECT_EQ(ErrorOf([&] { c_.Commit(); }), "");
  }
};

// An insert whose row no key finds (a table without one, or a key the
// server gave and the record never read) cannot be told held or undone:
// it is refused, not sent a second time, and stays pending until the user
// cancels it.
TEST_F(HeldInsertsTest, AnInsertNoKeyFindsIsRefusedNotSentTwice) {
  other_.ExecSQL(u"create table nk (v text)");
  other_.ExecSQL(u"create table sk (k serial primary key, v text)");
  struct Case {
    const char16_t* table;
    const char16_t* keys;
  };
  const Case cases[] = {{u"nk", u""}, {u"sk", u"k"}};
  for (const Case& t : cases) {
    for (const bool after : {true, false}) {
      SCOPED_TRACE(Utf8(t.table) + (after ? ", held" : ", undone"));
      other_.ExecSQL(String(u"truncate ") + t.table);
      Begin(u"select * from " + unitest::OwnSchemaName() + u"." + t.table, t.keys, after);
      q_.Append();
      q_.FieldByName(u"v")->SetAsString(u"n");
      q_.Post();
      ApplyAndGoBack(after);
      const std::string error = ErrorOf([&] { q_.CommitUpdates(); });
      EXPECT_TRUE(Contains(error, "no key")) << error;
      EXPECT_TRUE(q_.UpdatesPending());
      EXPECT_EQ(Server(String(u"select v from ") + t.table), after ? "n" : "");
      // Cancelled, nothing more goes out.
      q_.CancelUpdates();
      EXPECT_EQ(ErrorOf([&] { q_.CommitUpdates(); }), "");
      EXPECT_EQ(Server(String(u"select count(*) from ") + t.table), after ? "1" : "0");
      q_.Close();
    }
  }
}

// A doubted insert edited again before it goes out: held, its row is
// updated from the values it was applied with (under the key it had then);
// undone, the record as it is now is inserted. Another user's change of the
// held row refuses the edit.
TEST_F(HeldInsertsTest, AnInsertEditedAgainAfterATextRollbackGoesOutOnce) {
  struct Case {
    bool after;  // u set after the apply: the insert holds
    int k;       // the key the record is given again
    const char16_t* v;
    uni::TLockMode mode;
    const char16_t* other;  // another user's statement before the updates go
    const char* rows;
    bool refused;
  };
  const Case cases[] = {
      {true, 4, u"n", uni::lmNone, nullptr, "1a|4n", false},
      {true, 2, u"m", uni::lmNone, nullptr, "1a|2m", false},
      {true, 4, u"m", uni::lmOptimistic, nullptr, "1a|4m", false},
      {false, 4, u"n", uni::lmNone, nullptr, "1a|4n", false},
      {false, 2, u"m", uni::lmOptimistic, nullptr, "1a|2m", false},
      {true, 4, u"n", uni::lmNone, u"update t set v = 'x' where k = 2", "1a|2x", true},
      {true, 4, u"n", uni::lmNone, u"delete from t where k = 2", "1a|4n", false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << "held " << t.after << ", k " << t.k << ", v " << Utf8(t.v) << ", mode "
                                      << static_cast<int>(t.mode) << ", another user's "
                                      << (t.other != nullptr ? Utf8(t.other) : "none"));
    other_.ExecSQL(u"delete from t where k <> 1");
    Begin(u"select k, v from " + Table() + u" order by k", u"k", t.after, t.mode);
    Append(q_, 2, "n");
    ApplyAndGoBack(t.after);
    if (t.other != nullptr) {
      EXPECT_EQ(ErrorOf([&] { other_.ExecSQL(t.other); }), "");
    }
    ASSERT_TRUE(q_.Locate(u"k", 2, {}));
    q_.Edit();
    q_.FieldByName(u"k")->SetAsInteger(t.k);
    q_.FieldByName(u"v")->SetAsString(t.v);
    q_.Post();
    ExpectCommittedUpdates(t.refused, t.rows);
    q_.Close();
  }
}

// So is a key change edited again: held, its row is found under the key
// it gave and moved on; undone, it goes out from the old key. Deleted
// instead, its row goes under either key.
TEST_F(HeldInsertsTest, AKeyChangeEditedAgainAfterATextRollbackGoesOutOnce) {
  for (const bool deleted : {false, true}) {
    for (const bool after : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (after ? "held" : "undone") << (deleted ? ", deleted" : ", edited"));
      other_.ExecSQL(u"delete from t where k <> 1");
      other_.ExecSQL(u"update t set k = 1, v = 'a'");
      Begin(u"select k, v from " + Table() + u" order by k", u"k", after);
      q_.Edit();
      q_.FieldByName(u"k")->SetAsInteger(3);
      q_.Post();
      ApplyAndGoBack(after);
      if (deleted) {
        q_.Delete();
      } else {
        q_.Edit();
        q_.FieldByName(u"k")->SetAsInteger(5);
        q_.FieldByName(u"v")->SetAsString(u"b");
        q_.Post();
      }
      EXPECT_EQ(ErrorOf([&] { q_.CommitUpdates(); }), "");
      EXPECT_FALSE(q_.UpdatesPending());
      EXPECT_EQ(Rows(), deleted ? "" : "5b");
      q_.Close();
    }
  }
}

// A doubted insert deleted before it goes out again (its key changed
// first, or not): held, its row is deleted on the server; undone, nothing
// is left to delete.
TEST_F(HeldInsertsTest, AnInsertDeletedAfterATextRollbackLeavesNoRow) {
  for (const bool after : {true, false}) {
    for (const int k : {2, 4}) {
      SCOPED_TRACE(::testing::Message() << (after ? "held" : "undone") << ", key " << k);
      other_.ExecSQL(u"delete from t where k <> 1");
      Begin(u"select k, v from " + Table() + u" order by k", u"k", after);
      Append(q_, 2, "n");
      ApplyAndGoBack(after);
      ASSERT_TRUE(q_.Locate(u"k", 2, {}));
      if (k != 2) {
        q_.Edit();
        q_.FieldByName(u"k")->SetAsInteger(k);
        q_.Post();
      }
      q_.Delete();
      EXPECT_EQ(ErrorOf([&] { q_.CommitUpdates(); }), "");
      EXPECT_FALSE(q_.UpdatesPending());
      EXPECT_EQ(Rows(), "1a");
      q_.Close();
    }
  }
}

// A held insert whose row the server stores otherwise than the record
// holds it (a default for a column it left out, a real rounded to single
// precision, jsonb normalised) holds all the same.
TEST_F(HeldInsertsTest, AnInsertTheServerStoredInItsOwnFormHolds) {
  other_.ExecSQL(u"create table c (k int primary key, v text, d text default 'dflt', r real, j jsonb)");
  struct Case {
    const char* what;
    void (*fill)(uni::ZOdeDidov&);
    const char* row;  // c afterwards
  };
  const Case cases[] = {
      {"a default", [](uni::ZOdeDidov& q) { q.FieldByName(u"v")->SetAsString(u"n"); }, "n|dflt||"},
      {"a real", [](uni::ZOdeDidov& q) { q.FieldByName(u"r")->SetAsFloat(0.1); }, "|dflt|0.1|"},
      {"jsonb",
       [](uni::ZOdeDidov& q) { q.FieldByName(u"j")->SetAsString(u"{\"b\":1,  \"a\" : [1,2]}"); },
       "|dflt||{\"a\": [1, 2], \"b\": 1}"},
  };
  for (const Case& t : cases) {
    for (const bool after : {true, false}) {
      SCOPED_TRACE(std::string(t.what) + (after ? ", held" : ", undone"));
      other_.ExecSQL(u"truncate c");
      Begin(u"select k, v, d, r, j from " + unitest::OwnSchemaName() + u".c", u"k", after);
      q_.Append();
      q_.FieldByName(u"k")->SetAsInteger(1);
      t.fill(q_);
      q_.Post();
      ApplyAndGoBack(after);
      EXPECT_EQ(ErrorOf([&] { q_.CommitUpdates(); }), "");
      EXPECT_FALSE(q_.UpdatesPending());
      EXPECT_EQ(Server(u"select concat_ws('|', coalesce(v, ''), coalesce(d, ''), coalesce(r::text, ''), "
                       u"coalesce(j::text, '')) from c"),
                t.row);
      q_.Close();
    }
  }
}

}  // namespace

