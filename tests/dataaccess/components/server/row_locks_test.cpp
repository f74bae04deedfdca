// Row locks, rows read again and the transactions locks run in, against the
// test cluster: each re-read and lock reaches the record's own row whatever
// the key columns and the dataset's parameters are named, and no ending of
// a lock loses what was posted.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/components/uni.h"
#include "platform/core/sysexcept.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/two_sessions.h"
#include "tests/dataaccess/components/server/uni_components.h"
#include "tests/support/pgtest.h"

namespace {

class RowLocksTest : public unitest::TwoSessionsTest {};

// A row read again or locked through the dataset's own statement
// (FullRefresh, a read-only dataset, a lock that also reads the row, a
// FOR lock with FullRefresh) is found by the
// record's key: key columns whose names differ only in letter case, a
// quoted mixed-case key, a dataset parameter named like the key's old value.
TEST_F(RowLocksTest, RowsReadThroughTheOwnStatementAreTheRecordsOwn) {
  struct Table {
    const char* name;
    const char* create;
    const char* select;  // the record read again is the second; v is the last column
    std::vector<std::pair<const char16_t*, int>> params;
  };
  const Table tables[] = {
      {"keys Id and id", "create table w (\"Id\" int, id int, v text, primary key (\"Id\", id))",
       "select \"Id\", id, v from w order by \"Id\", id", {}},
      {"quoted key Id", "create table w (\"Id\" int primary key, id int, v text)",
       "select \"Id\", id, v from w order by \"Id\"", {}},
      {"parameter Old_id", "create table w (id int primary key, n int, v text)",
       "select id, n, v from w where id > :Old_id order by id", {{u"Old_id", 0}}},
      {"parameters Old_id and old_ID_1 around the key's",
       "create table w (id int primary key, n int, v text)",
       "select id, n, v from w where id > :Old_id order by id limit :old_ID_1", {{u"Old_id", 0}, {u"old_ID_1", 9}}},
  };
  enum Mode { kFullRefresh, kReadOnly, kLockAndRead, kForLockAndRead, kOptimisticForLock };
  const std::pair<Mode, const char*> modes[] = {
      {kFullRefresh, "full refresh"},
      {kReadOnly, "read-only"},
      {kLockAndRead, "lock reading the row"},
      {kForLockAndRead, "FOR lock reading the row"},
      {kOptimisticForLock, "optimistic FOR lock"},
  };
  for (const auto& [mode, mode_name] : modes) {
    for (const Table& t : tables) {
      SCOPED_TRACE(std::string(t.name) + ", " + mode_name);
      q_.Close();
      c_.ExecSQL(u"drop table if exists w");
      c_.ExecSQL(U(t.create));
      c_.ExecSQL(u"insert into w values (1, 2, 'a'), (2, 1, 'b'), (3, 3, 'c')");
      q_.SQL()->SetText(U(t.select));
      for (const auto& [name, value] : t.params) q_.ParamByName(name)->SetAsInteger(value);
      const bool reads_on_edit = mode == kLockAndRead || mode == kForLockAndRead;
      q_.Options()->full_refresh = mode != kReadOnly && mode != kLockAndRead;
      q_.SetReadOnly(mode == kReadOnly);
      q_.SetLockMode(reads_on_edit ? uni::lmPessimistic : mode == kOptimisticForLock ? uni::lmOptimistic : uni::lmNone);
      q_.SetRefreshOptions(reads_on_edit ? uni::TRefreshOptions{uni::roBeforeEdit} : uni::TRefreshOptions{});
      q_.SQLLock()->Clear();
      if (mode == kForLockAndRead || mode == kOptimisticForLock) q_.SQLLock()->SetText(u"FOR UPDATE NOWAIT");
      q_.Open();
      other_.ExecSQL(u"update w set v = v || '!'");
      q_.First();
      q_.Next();
      const int last = q_.FieldCount() - 1;
      EXPECT_EQ(ErrorOf([&] {
                  if (!reads_on_edit) {
                    q_.RefreshRecord();
                  } else {
                    q_.Edit();
                  }
                }),
                "");
      EXPECT_EQ(Utf8(q_.Fields()->Fields(last)->AsString()), "b!");
      EXPECT_EQ(q_.Fields()->Fields(0)->AsInteger(), 2);
      if (mode != kReadOnly) {
        EXPECT_EQ(ErrorOf([&] {
                    if (q_.State() != platform::dsEdit) q_.Edit();
                    q_.Fields()->Fields(last)->SetAsString(u"X");
                    q_.Post();
                  }),
                  "");
        EXPECT_EQ(Server(u"select string_agg(v, '|' order by v collate \"C\") from w"), "X|a!|c!");
      }
      EXPECT_FALSE(c_.InTransaction());
    }
  }
  q_.Close();
  q_.SQLLock()->Clear();
  q_.SetReadOnly(false);
  q_.Options()->full_refresh = false;
}

// However a lock ends - post, cancel, close, unlock, a statement the
// server refuses, a lock it refuses - what another dataset posted in the
// meantime stays, a transaction of the user's goes on with its own work
// and a lock's own transaction ends.
TEST_F(RowLocksTest, LockEndingsKeepWhatOthersDid) {
  c_.ExecSQL(u"create table l (id int primary key, v text check (v <> 'bad'))");
  c_.ExecSQL(u"create table l_child (id int references l (id))");
  c_.ExecSQL(u"create function l_skip() returns trigger language plpgsql as $$ begin "
             u"if old.v = 'keep' then return null; end if; if tg_op = 'DELETE' then return old; end if; "
             u"return new; end $$");
  c_.ExecSQL(u"create trigger l_skip before delete or update on l for each row execute function l_skip()");
  struct Case {
    const char* name;
    uni::TLockMode mode;
    std::function<void()> act;  // on the record of row 1, after another dataset's edit began
    std::string error;          // what it raises
    std::string row1;           // row 1 afterwards, "" when deleted
    bool cached = false;
  };
  const auto set = [&](const char16_t* v) { q_.FieldByName(u"v")->SetAsString(v); };
  const std::vector<Case> cases = {
      {"post", uni::lmPessimistic, [&] { q_.Edit(); set(u"mine"); q_.Post(); }, "", "mine"},
      {"cancel", uni::lmPessimistic, [&] { q_.Edit(); set(u"mine"); q_.Cancel(); }, "", "a"},
      {"close", uni::lmPessimistic, [&] { q_.Edit(); set(u"mine"); q_.Close(); }, "", "a"},
      {"post refused, then cancel", uni::lmPessimistic,
       [&] {
         q_.Edit();
         set(u"bad");
         const std::string e = ErrorOf([&] { q_.Post(); });
         q_.Cancel();
         if (!e.empty()) throw platform::Exception(U(e));
       },
       "violates check constraint", "a"},
      {"post refused, then posted", uni::lmPessimistic,
       [&] {
         q_.Edit();
         set(u"bad");
         EXPECT_NE(ErrorOf([&] { q_.Post(); }), "");
         set(u"mine");
         q_.Post();
       },
       "", "mine"},
      {"delete", uni::lmPessimistic, [&] { q_.Delete(); }, "", ""},
      {"delete a foreign key refuses", uni::lmPessimistic,
       [&] {
         c_.ExecSQL(u"insert into l_child values (1)");
         q_.Delete();
       },
       "violates foreign key", "a"},
      {"delete a trigger skips", uni::lmPessimistic,
       [&] {
         q_.Last();
         q_.Delete();
       },
       "Update failed. Found 0 records", "a"},
      {"post a trigger skips, then cancel", uni::lmPessimistic,
       [&] {
         q_.Last();
         q_.Edit();
         set(u"mine");
         const std::string e = ErrorOf([&] { q_.Post(); });
         q_.Cancel();
         if (!e.empty()) throw platform::Exception(U(e));
       },
       "Update failed. Found 0 records", "a"},
      {"cached, post and apply", uni::lmPessimistic,
       [&] {
         q_.Edit();
         set(u"mine");
         q_.Post();
         q_.ApplyUpdates();
       },
       "", "mine", true},
      {"cached, post and cancel updates", uni::lmPessimistic,
       [&] {
         q_.Edit();
         set(u"mine");
         q_.Post();
         q_.CancelUpdates();
       },
       "", "a", true},
      {"edit of a row deleted since", uni::lmPessimistic,
       [&] {
         other_.ExecSQL(u"delete from l where id = 1");
         q_.Edit();
       },
       "Refresh failed. Found 0 records", ""},
      {"cached, apply of a delete a trigger skips, then cancel updates", uni::lmPessimistic,
       [&] {
         q_.Last();
         q_.Delete();
         const std::string e = ErrorOf([&] { q_.ApplyUpdates(); });
         q_.CancelUpdates();
         if (!e.empty()) throw platform::Exception(U(e));
       },
       "Update failed. Found 0 records", "a", true},
      {"lock, then unlock", uni::lmNone, [&] { q_.Lock(); q_.UnLock(); }, "", "a"},
      {"lock, then close", uni::lmNone, [&] { q_.Lock(); q_.Close(); }, "", "a"},
      {"lock, then post", uni::lmNone, [&] { q_.Lock(); q_.Edit(); set(u"mine"); q_.Post(); }, "", "mine"},
      {"pessimistic lock, then post", uni::lmPessimistic, [&] { q_.Lock(); q_.Edit(); set(u"mine"); q_.Post(); }, "",
       "mine"},
      {"pessimistic lock, then cancel and unlock", uni::lmPessimistic,
       [&] { q_.Lock(); q_.Edit(); set(u"mine"); q_.Cancel(); q_.UnLock(); }, "", "a"},
      {"optimistic lock, then post", uni::lmOptimistic, [&] { q_.Lock(); q_.Edit(); set(u"mine"); q_.Post(); }, "",
       "mine"},
      {"cached, lock, then post and apply", uni::lmPessimistic,
       [&] {
         q_.Lock();
         q_.Edit();
         set(u"mine");
         q_.Post();
         q_.ApplyUpdates();
       },
       "", "mine", true},
      {"lock refused", uni::lmNone,
       [&] {
         other_.StartTransaction();
         other_.ExecSQL(u"select 1 from l where id = 1 for update");
         const std::string e = ErrorOf([&] { q_.Lock(); });
         other_.Rollback();
         if (!e.empty()) throw platform::Exception(U(e));
       },
       "could not obtain lock", "a"},
      {"optimistic post", uni::lmOptimistic, [&] { q_.Edit(); set(u"mine"); q_.Post(); }, "", "mine"},
      {"optimistic post of a row changed since", uni::lmOptimistic,
       [&] {
         q_.Edit();
         set(u"mine");
         other_.ExecSQL(u"update l set v = 'other' where id = 1");
         const std::string e = ErrorOf([&] { q_.Post(); });
         q_.Cancel();
         if (!e.empty()) throw platform::Exception(U(e));
       },
       "Record was changed by another user", "other"},
      {"optimistic delete a foreign key refuses", uni::lmOptimistic,
       [&] {
         c_.ExecSQL(u"insert into l_child values (1)");
         q_.Delete();
       },
       "violates foreign key", "a"},
  };
  for (const bool user_transaction : {false, true}) {
    for (const Case& tc : cases) {
      SCOPED_TRACE(std::string(tc.name) + (user_transaction ? ", in a transaction of the user's" : ""));
      q_.Close();
      q2_.Close();
      c_.ExecSQL(u"truncate l, l_child");
      c_.ExecSQL(u"insert into l values (1, 'a'), (2, 'b'), (3, 'keep')");
      q_.SetCachedUpdates(tc.cached);
      q_.SQL()->SetText(u"select id, v from l order by id");
      q_.SetLockMode(tc.mode);
      q_.Open();
      q2_.SQL()->SetText(u"select id, v from l where id = 2");
      q2_.Open();
      if (user_transaction) {
        c_.StartTransaction();
        c_.ExecSQL(u"insert into l values (9, 'user')");
      }
      q2_.Edit();
      q2_.FieldByName(u"v")->SetAsString(u"posted");
      q2_.Post();
      const std::string error = ErrorOf(tc.act);
      if (tc.error.empty()) {
        EXPECT_EQ(error, "");
      } else {
        EXPECT_NE(error.find(tc.error), std::string::npos) << error;
      }
      EXPECT_EQ(c_.InTransaction(), user_transaction);
      if (user_transaction) {
        EXPECT_EQ(ErrorOf([&] { c_.ExecSQL(u"insert into l values (10, 'user')"); }), "");
        EXPECT_EQ(ErrorOf([&] { c_.Commit(); }), "");
      }
      c_.Disconnect();
      unitest::ConnectToOwnSchema(c_, server_);
      const std::string rows = std::string(tc.row1.empty() ? "" : "1" + tc.row1 + "|") + "2posted|3keep" +
                               (user_transaction ? "|9user|10user" : "");
      EXPECT_EQ(Server(u"select id || v from l order by id"), rows);
    }
  }
}

// A record inserted under cached updates and not yet applied has no row
// on the server: reading it again leaves it as it is, and it is applied.
TEST_F(RowLocksTest, PendingInsertIsNotReadAgain) {
  c_.ExecSQL(u"create table p (id int primary key, v text)");
  c_.ExecSQL(u"insert into p values (1, 'a')");
  for (const bool strict : {true, false}) {
    SCOPED_TRACE(strict ? "strict" : "not strict");
    q_.Close();
    q_.SQL()->SetText(u"select id, v from p order by id");
    q_.SetCachedUpdates(true);
    q_.Options()->strict_update = strict;
    q_.Open();
    q_.Append();
    q_.FieldByName(u"id")->SetAsInteger(5);
    q_.FieldByName(u"v")->SetAsString(u"new");
    q_.Post();
    EXPECT_EQ(ErrorOf([&] { q_.RefreshRecord(); }), "");
    EXPECT_EQ(q_.RecordCount(), 2);
    EXPECT_EQ(Utf8(q_.FieldByName(u"v")->AsString()), "new");
    q_.ApplyUpdates();
    EXPECT_EQ(Server(u"select string_agg(id || v, '|' order by id) from p"), "1a|5new");
    c_.ExecSQL(u"delete from p where id = 5");
  }
  q_.Options()->strict_update = true;
}

// A quick refresh of a statement with a parameter reads only the rows the
// parameter selects, and a pending delete of a row changed on the server
// stays pending and is applied.
TEST_F(RowLocksTest, QuickRefreshOfAParameterisedStatementKeepsAPendingDelete) {
  c_.ExecSQL(u"create table r (id int primary key, v text)");
  c_.ExecSQL(u"insert into r values (1, 'a'), (2, 'b'), (3, 'c')");
  q_.SQL()->SetText(u"select id, v from r where id >= :lo order by id");
  q_.ParamByName(u"lo")->SetAsInteger(2);
  q_.SetCachedUpdates(true);
  q_.Open();
  q_.First();
  q_.Delete();
  other_.ExecSQL(u"update r set v = upper(v)");
  other_.ExecSQL(u"insert into r values (0, 'z'), (4, 'd')");
  EXPECT_EQ(ErrorOf([&] { q_.RefreshQuick(true); }), "");
  std::string records;
  for (q_.First(); !q_.Eof(); q_.Next()) records += Utf8(q_.FieldByName(u"v")->AsString());
  EXPECT_EQ(records, "Cd");
  q_.ApplyUpdates();
  EXPECT_EQ(Server(u"select string_agg(id || v, '|' order by id) from r"), "0z|1A|3C|4d");
}

// Under cached updates an optimistic lock checks each change as it is
// applied: a row another user changed since it was read is refused, not
// overwritten or deleted; the changes applied before it stay.
TEST_F(RowLocksTest, CachedOptimisticChangeOfARowChangedSinceIsRefused) {
  c_.ExecSQL(u"create table w (id int primary key, v text)");
  for (const bool del : {false, true}) {
    SCOPED_TRACE(del ? "delete" : "edit");
    q_.Close();
    c_.ExecSQL(u"truncate w");
    c_.ExecSQL(u"insert into w values (1, 'a'), (2, 'b'), (3, 'c')");
    q_.SQL()->SetText(u"select id, v from w order by id");
    q_.SetCachedUpdates(true);
    q_.SetLockMode(uni::lmOptimistic);
    q_.Open();
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"x");
    q_.Post();
    q_.Next();
    if (del) {
      q_.Delete();
    } else {
      q_.Edit();
      q_.FieldByName(u"v")->SetAsString(u"x");
      q_.Post();
    }
    other_.ExecSQL(u"update w set v = 'other' where id = 2");
    EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "Record was changed by another user");
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_TRUE(q_.UpdatesPending());
    EXPECT_EQ(Server(u"select string_agg(id || v, '|' order by id) from w"), "1x|2other|3c");
  }
  q_.Close();
  q_.SetCachedUpdates(false);
}

// A cached delete is checked as it is applied wherever the record stood:
// the only row, every row, the last one, a row edited before, or a batch.
TEST_F(RowLocksTest, CachedOptimisticDeleteOfARowChangedSinceIsRefused) {
  c_.ExecSQL(u"create table w (id int primary key, v text)");
  struct Case {
    const char* name;
    const char16_t* rows;
    std::vector<int> deleted;  // record numbers, from 1, in the order deleted
    bool edited_first;
    int batch;
    const char* kept;   // on the server after the refusal
    const char* again;  // after the row is put back and the cache applied again
  };
  const Case cases[] = {
      {"only row", u"(2, 'b')", {1}, false, 1, "2other", ""},
      {"every row", u"(1, 'a'), (2, 'b')", {1, 1}, false, 1, "2other", ""},
      {"last row", u"(1, 'a'), (2, 'b')", {2}, false, 1, "1a|2other", "1a"},
      {"edited, then deleted", u"(1, 'a'), (2, 'b')", {2}, true, 1, "1a|2other", "1a"},
      {"every row in a batch", u"(1, 'a'), (2, 'b')", {1, 1}, false, 5, "2other", ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    q_.Close();
    c_.ExecSQL(u"truncate w");
    c_.ExecSQL(String(u"insert into w values ") + tc.rows);
    q_.SQL()->SetText(u"select id, v from w order by id");
    q_.SetCachedUpdates(true);
    q_.SetLockMode(uni::lmOptimistic);
    q_.Options()->update_batch_size = tc.batch;
    q_.Open();
    for (const int n : tc.deleted) {
      q_.SetRecNo(n);
      if (tc.edited_first) {
        q_.Edit();
        q_.FieldByName(u"v")->SetAsString(u"x");
        q_.Post();
      }
      q_.Delete();
    }
    other_.ExecSQL(u"update w set v = 'other' where id = 2");
    EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "Record was changed by another user");
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_TRUE(q_.UpdatesPending());
    EXPECT_EQ(Server(u"select string_agg(id || v, '|' order by id) from w"), tc.kept);
    // Put back as it was read, the row goes with the next apply.
    other_.ExecSQL(u"update w set v = 'b' where id = 2");
    EXPECT_EQ(ErrorOf([&] { q_.ApplyUpdates(); }), "");
    EXPECT_EQ(Server(u"select string_agg(id || v, '|' order by id) from w"), tc.again);
  }
  q_.Close();
  q_.Options()->update_batch_size = 1;
  q_.SetCachedUpdates(false);
}

// A provider's delta record goes out through the user's statement alone,
// whatever the dataset shows (every row deleted in its cache here) and
// whatever its lock mode: no lock, and a statement that names the old
// values leaves another user's change as it is, with no row affected and
// the record not reported as applied.
TEST_F(RowLocksTest, ProviderDeltaOfARowChangedSinceGoesOnlyAsTheUsersStatementSays) {
  c_.ExecSQL(u"create table w (id int primary key, v text)");
  c_.ExecSQL(u"insert into w values (1, 'a'), (2, 'b')");
  ZOdeDidov delta(nullptr);
  delta.SetConnection(&other_);
  delta.SQL()->SetText(u"select id, v from w where id = 2");
  delta.Open();
  for (const uni::TLockMode mode : {uni::lmOptimistic, uni::lmNone}) {
    SCOPED_TRACE(mode == uni::lmOptimistic ? "optimistic" : "no lock");
    q_.SQL()->SetText(u"select id, v from w order by id");
    q_.SetCachedUpdates(true);
    q_.SetLockMode(mode);
    q_.SQLDelete()->SetText(u"delete from w where id = :OLD_id and v = :OLD_v");
    q_.SQLUpdate()->SetText(u"update w set v = :v where id = :OLD_id and v = :OLD_v");
    q_.Open();
    while (!q_.IsEmpty()) q_.Delete();
    other_.ExecSQL(u"update w set v = 'other' where id = 2");
    delta.Edit();
    delta.FieldByName(u"v")->SetAsString(u"mine");
    EXPECT_EQ(ErrorOf([&] { (void)q_.ProviderUpdateRecord(platform::ukModify, &delta); }),
              "Update failed. Found 0 records");
    EXPECT_EQ(q_.RowsAffected(), 0);
    EXPECT_EQ(ErrorOf([&] { (void)q_.ProviderUpdateRecord(platform::ukDelete, &delta); }),
              "Update failed. Found 0 records");
    EXPECT_EQ(q_.RowsAffected(), 0);
    EXPECT_FALSE(c_.InTransaction());
    EXPECT_EQ(Server(u"select string_agg(id || v, '|' order by id) from w"), "1a|2other");
    delta.Cancel();
    q_.CancelUpdates();
    q_.Close();
    other_.ExecSQL(u"update w set v = 'b' where id = 2");
  }
  q_.SQLDelete()->Clear();
  q_.SQLUpdate()->Clear();
  q_.SetCachedUpdates(false);
}

// A row lock's savepoint is "LOCK_" and the dataset's name, the one before
// the first lock of a series of cached changes "LOCK_CU_" and the name,
// each cut to 30 characters.
TEST_F(RowLocksTest, LockSavepointsAreNamedAfterTheDataSet) {
  c_.ExecSQL(u"create table s (id int primary key, v text)");
  c_.ExecSQL(u"insert into s values (1, 'a')");
  const std::string long_name = "Orders" + std::string(34, 'x');  // 40 characters
  struct Case {
    std::string name;
    bool cached;
    std::string savepoint;
  };
  const Case cases[] = {
      {"Orders", false, "LOCK_Orders"},
      {"Orders", true, "LOCK_CU_Orders"},
      {long_name, false, "LOCK_" + long_name.substr(0, 25)},
      {long_name, true, "LOCK_CU_" + long_name.substr(0, 22)},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.savepoint);
    q_.Close();
    q_.SetName(U(tc.name));
    q_.SQL()->SetText(u"select id, v from s");
    q_.SetCachedUpdates(tc.cached);
    q_.SetLockMode(uni::lmPessimistic);
    q_.Open();
    c_.StartTransaction();
    q_.Edit();
    EXPECT_EQ(ErrorOf([&] { c_.ExecSQL(U("rollback to savepoint " + tc.savepoint)); }), "");
    if (tc.savepoint.size() == 30) {
      EXPECT_NE(ErrorOf([&] { c_.ExecSQL(U("rollback to savepoint " + tc.savepoint + "x")); }), "");
    }
    q_.Cancel();
    c_.Rollback();
  }
  q_.Close();
  q_.SetCachedUpdates(false);
  q_.SetName(u"q1");
}

// The transaction of a locked edit (the lock's own or the user's) is
// committed or rolled back elsewhere while the edit is open: posting or
// cancelling the edit still works, leaves no transaction, and a later
// locked edit reaches the server.
TEST_F(RowLocksTest, LockedEditWhoseTransactionEndedElsewhere) {
  c_.ExecSQL(u"create table e (id int primary key, v text)");
  for (int mode = 0; mode < 8; ++mode) {
    const bool user = mode & 1;
    const bool commit = mode & 2;
    const bool post = mode & 4;
    SCOPED_TRACE(std::string(user ? "user's transaction" : "lock's transaction") +
                 (commit ? " committed" : " rolled back") + (post ? ", post" : ", cancel"));
    q_.Close();
    c_.ExecSQL(u"truncate e");
    c_.ExecSQL(u"insert into e values (1, 'a'), (2, 'b')");
    q_.SQL()->SetText(u"select id, v from e order by id");
    q_.SetLockMode(uni::lmPessimistic);
    q_.Open();
    if (user) c_.StartTransaction();
    q_.Edit();
    q_.FieldByName(u"v")->SetAsString(u"mine");
    if (commit) {
      c_.Commit();
    } else {
      c_.Rollback();
    }
    EXPECT_EQ(ErrorOf([&] {
                if (post) {
                  q_.Post();
                } else {
                  q_.Cancel();
                }
              }),
              "");
    EXPECT_FALSE(c_.InTransaction());
    q_.Last();
    EXPECT_EQ(ErrorOf([&] {
                q_.Edit();
                q_.FieldByName(u"v")->SetAsString(u"later");
                q_.Post();
              }),
              "");
    EXPECT_FALSE(c_.InTransaction());
    c_.Disconnect();
    unitest::ConnectToOwnSchema(c_, server_);
    EXPECT_EQ(Server(u"select string_agg(id || v, '|' order by id) from e"), post ? "1mine|2later" : "1a|2later");
  }
}

// A quick refresh that cannot merge (no updating table, no key, a
// statement the server refuses) fires its events as far as it got, puts
// StrictUpdate, the filter and the controls back and changes no record.
TEST_F(RowLocksTest, QuickRefreshThatCannotMergeLeavesTheDataSetAsItWas) {
  struct Case {
    const char* name;
    const char* select;
    const char16_t* key_fields;
    std::string error;
    const char* events;
  };
  const Case cases[] = {
      {"no updating table", "select 1 as id, 'a'::text as v", u"id", "", "before "},
      {"no key", "select v from q", u"", "Unique keyfields required", "before "},
      {"statement refused", "select id, v from q order by id", u"", "does not exist", "before after "},
  };
  std::string events;
  auto before = [&](platform::TDataSet*) { events += "before "; };
  auto after = [&](platform::TDataSet*) { events += "after "; };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    q_.Close();
    c_.ExecSQL(u"drop table if exists q");
    c_.ExecSQL(u"create table q (id int primary key, v text)");
    c_.ExecSQL(u"insert into q values (1, 'a')");
    if (std::string(tc.name) == "no key") c_.ExecSQL(u"alter table q drop constraint q_pkey");
    q_.SQL()->SetText(U(tc.select));
    q_.SetKeyFields(tc.key_fields);
    q_.SetBeforeRefresh(platform::TDataSetNotifyEvent::Of(&before));
    q_.SetAfterRefresh(platform::TDataSetNotifyEvent::Of(&after));
    q_.Open();
    q_.SetFilterText(u"v = 'a'");
    q_.SetFiltered(true);
    q_.Options()->strict_update = true;
    if (std::string(tc.name) == "statement refused") c_.ExecSQL(u"alter table q rename to q_gone");
    other_.ExecSQL(u"update " + String(std::string(tc.name) == "statement refused" ? u"q_gone" : u"q") +
                   u" set v = 'changed'");
    events.clear();
    const std::string error = ErrorOf([&] { q_.RefreshQuick(true); });
    if (tc.error.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(tc.error), std::string::npos) << error;
    }
    EXPECT_EQ(events, tc.events);
    EXPECT_TRUE(q_.Filtered());
    EXPECT_TRUE(q_.Options()->strict_update);
    EXPECT_FALSE(q_.ControlsDisabled());
    EXPECT_EQ(q_.RecordCount(), 1);
    EXPECT_EQ(Utf8(q_.FieldByName(u"v")->AsString()), "a");
    EXPECT_FALSE(c_.InTransaction());
    q_.SetBeforeRefresh({});
    q_.SetAfterRefresh({});
    q_.SetFiltered(false);
  }
  q_.Close();
  q_.SetKeyFields(u"");
  c_.ExecSQL(u"drop table if exists q_gone");
}

// Another component commits the transaction a Lock started and the user
// starts one of their own: ending the lock leaves the user's transaction
// alone, so the user's rollback undoes the user's work.
TEST_F(RowLocksTest, LockWhoseTransactionEndedLeavesTheNextOneAlone) {
  c_.ExecSQL(u"create table z (id int primary key, v text)");
  c_.ExecSQL(u"insert into z values (1, 'a')");
  struct Case {
    const char* name;
    uni::TLockMode mode;
    std::function<void()> end_lock;
  };
  const Case cases[] = {
      {"unlock", uni::lmNone, [&] { q_.UnLock(); }},
      {"locked post", uni::lmPessimistic,
       [&] {
         q_.Edit();
         q_.FieldByName(u"v")->SetAsString(u"mine");
         q_.Post();
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    q_.Close();
    q_.SQL()->SetText(u"select id, v from z");
    q_.SetLockMode(tc.mode);
    q_.Open();
    q_.Lock();
    c_.Commit();
    c_.StartTransaction();
    c_.ExecSQL(u"insert into z values (2, 'user')");
    EXPECT_EQ(ErrorOf(tc.end_lock), "");
    EXPECT_TRUE(c_.InTransaction());
    if (c_.InTransaction()) c_.Rollback();
    EXPECT_EQ(Server(u"select string_agg(id || v, '|' order by id) from z"), "1a");
  }
}

}  // namespace
