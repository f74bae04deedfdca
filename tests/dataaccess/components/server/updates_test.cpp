// Generated update statements against the test cluster: INSERT, UPDATE,
// DELETE, lock and refresh for a table with a composite key, applied
// directly and from the cache, a row the server no longer has, and values
// with quotes and backslashes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dataaccess/components/da_update_sql.h"
#include "platform/core/sysexcept.h"
#include "tests/dataaccess/components/server/pg_components.h"

namespace pgcomp {
namespace {

using platform::EDatabaseError;
using platform::Exception;

class UpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pg = kvdtest::FindPgServer();
    if (!pg) GTEST_SKIP() << "no PostgreSQL test cluster";
    server = *pg;
    Configure(conn, server);
    conn.Connect();
    UseOwnSchema(conn);
    conn.ExecSQL(u"drop table if exists comp_line");
    conn.ExecSQL(u"create table comp_line (doc int, line int, qty int, note text, primary key (doc, line))");
    conn.ExecSQL(u"insert into comp_line values (1, 1, 10, 'a'), (1, 2, 20, 'b'), (2, 1, 30, 'c')");
    q.SetConnection(&conn);
    q.SQL()->SetText(u"select doc, line, qty, note from comp_line order by doc, line");
    q.SetKeyFields(u"doc;line");
  }

  std::string Rows() {
    TPgTestQuery r(nullptr);
    r.SetConnection(&conn);
    r.SQL()->SetText(u"select doc || '/' || line || '=' || qty || ':' || coalesce(note, '-') as t "
                     u"from comp_line order by doc, line");
    r.Open();
    std::string out;
    for (r.First(); !r.Eof(); r.Next()) out += Utf8(r.FieldByName(u"t")->AsString()) + " ";
    return out;
  }

  kvdtest::PgServer server;
  std::function<void(platform::TDataSet*, platform::EDatabaseError*, platform::TUpdateKind, platform::TUpdateAction&)>
      skip_ = [](platform::TDataSet*, platform::EDatabaseError*, platform::TUpdateKind,
                 platform::TUpdateAction& action) { action = platform::uaSkip; };
  TPgTestConnection conn{nullptr};
  TPgTestQuery q{nullptr};
};

TEST_F(UpdatesTest, GeneratedStatementsForACompositeKey) {
  q.Open();
  q.Edit();
  q.FieldByName(u"qty")->SetAsInteger(11);
  EXPECT_EQ(Utf8(q.GetUpdateStatement(uni::stUpdate)),
            "UPDATE comp_line\r\nSET\r\n  qty = :qty\r\nWHERE\r\n  doc = :Old_doc AND line = :Old_line");
  // A value with quotes and backslashes changes no statement.
  q.FieldByName(u"note")->SetAsString(u"it's \\'; drop table comp_line; --");
  EXPECT_EQ(Utf8(q.GetUpdateStatement(uni::stUpdate)),
            "UPDATE comp_line\r\nSET\r\n  qty = :qty, note = :note\r\nWHERE\r\n  doc = :Old_doc AND line = :Old_line");
  EXPECT_EQ(Utf8(q.GetUpdateStatement(uni::stDelete)), "DELETE FROM comp_line\r\nWHERE\r\n  doc = :Old_doc AND line = :Old_line");
  EXPECT_EQ(Utf8(q.GetUpdateStatement(uni::stInsert)),
            "INSERT INTO comp_line\r\n  (doc, line, qty, note)\r\nVALUES\r\n  (:doc, :line, :qty, :note)");
  EXPECT_EQ(Utf8(q.GetUpdateStatement(uni::stRefresh)),
            "SELECT doc AS _0, line AS _1, qty AS _2, note AS _3 FROM comp_line\r\nWHERE\r\n  doc = :Old_doc AND line = :Old_line");
  EXPECT_EQ(Utf8(q.GetUpdateStatement(uni::stLock)),
            "SELECT NULL FROM comp_line\r\nWHERE\r\n  doc = :Old_doc AND line = :Old_line\r\nFOR UPDATE NOWAIT");
  q.Post();
  EXPECT_EQ(Rows(), "1/1=11:it's \\'; drop table comp_line; -- 1/2=20:b 2/1=30:c ");

  // Insert and delete, each sent at once.
  q.Append();
  q.FieldByName(u"doc")->SetAsInteger(2);
  q.FieldByName(u"line")->SetAsInteger(2);
  q.FieldByName(u"qty")->SetAsInteger(40);
  q.Post();
  q.First();
  q.Next();
  q.Delete();
  EXPECT_EQ(Rows(), "1/1=11:it's \\'; drop table comp_line; -- 2/1=30:c 2/2=40:- ");

  // An update whose key changes finds the row by its old key.
  q.First();
  q.Edit();
  q.FieldByName(u"line")->SetAsInteger(9);
  q.Post();
  EXPECT_EQ(Rows(), "1/9=11:it's \\'; drop table comp_line; -- 2/1=30:c 2/2=40:- ");
}

TEST_F(UpdatesTest, CachedUpdatesWithAFailingRow) {
  q.SetCachedUpdates(true);
  q.Open();
  q.Edit();
  q.FieldByName(u"qty")->SetAsInteger(12);  // 1/1
  q.Post();
  q.Next();
  q.Edit();
  q.FieldByName(u"qty")->SetAsInteger(22);  // 1/2: gone on the server
  q.Post();
  q.Next();
  q.Edit();
  q.FieldByName(u"note")->SetAsString(u"x\\y 'z'");  // 2/1
  q.Post();
  EXPECT_EQ(Rows(), "1/1=10:a 1/2=20:b 2/1=30:c ");
  conn.ExecSQL(u"delete from comp_line where doc = 1 and line = 2");

  try {
    q.ApplyUpdates();
    FAIL() << "no error for a row the server does not have";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(Utf8(e.Message()), "Update failed. Found 0 records");
  }
  EXPECT_TRUE(q.UpdatesPending());
  // The failing row and the rows after it are kept in the cache.
  q.Locate(u"doc;line", platform::VarArrayOf({Variant(2), Variant(1)}), {});
  EXPECT_EQ(Utf8(q.FieldByName(u"note")->AsString()), "x\\y 'z'");

  // Skipping the failing row applies the others.
  q.SetOnUpdateError(platform::TUpdateErrorEvent::Of(&skip_));
  q.ApplyUpdates();
  q.CommitUpdates();
  EXPECT_EQ(Rows(), "1/1=12:a 2/1=30:x\\y 'z' ");
}

TEST_F(UpdatesTest, UpdateComponentStatementsAndObjects) {
  uni::TCustomDAUpdateSQL upd(nullptr);
  upd.ModifySQL()->SetText(u"update comp_line set qty = :qty * 10 where doc = :Old_doc and line = :Old_line");
  std::unique_ptr<uni::TCustomDASQL> del(conn.CreateSQL());
  del->SQL()->SetText(u"update comp_line set note = 'deleted' where doc = :Old_doc and line = :Old_line");
  upd.SetUpdateObject(uni::stDelete, del.get());
  try {
    upd.SetUpdateObject(uni::stInsert, &upd);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(Utf8(e.Message()), "Only TCustomDADataSet and TCustomDASQL objects are allowed in update properties");
  }
  q.SetUpdateObject(&upd);
  EXPECT_EQ(upd.DataSet(), &q);
  q.Open();
  q.Edit();
  q.FieldByName(u"qty")->SetAsInteger(3);
  q.Post();
  q.Next();
  q.Delete();
  EXPECT_EQ(Rows(), "1/1=30:a 1/2=20:deleted 2/1=30:c ");
}

// An update component given the dataset directly (one of several serving it
// from OnUpdateRecord) runs its own statement; the dataset keeps its update
// object.
TEST_F(UpdatesTest, UpdateComponentGivenTheDataSetRunsItsOwnStatement) {
  uni::TCustomDAUpdateSQL own(nullptr);
  own.ModifySQL()->SetText(u"update comp_line set note = 'own' where doc = :doc and line = :line");
  uni::TCustomDAUpdateSQL other(nullptr);
  other.ModifySQL()->SetText(u"update comp_line set note = 'other' where doc = :doc and line = :line");
  q.Open();
  for (uni::TCustomDAUpdateSQL* dataset_object : {static_cast<uni::TCustomDAUpdateSQL*>(nullptr), &other}) {
    q.SetUpdateObject(dataset_object);
    own.SetDataSet(&q);
    own.Apply(platform::ukModify);
    EXPECT_EQ(Rows(), "1/1=10:own 1/2=20:b 2/1=30:c ");
    EXPECT_EQ(q.UpdateObject(), dataset_object);
    EXPECT_EQ(own.DataSet(), &q);
    if (dataset_object != nullptr) {
      EXPECT_EQ(dataset_object->DataSet(), &q);
    }
    conn.ExecSQL(u"update comp_line set note = 'a' where doc = 1 and line = 1");
  }
}

// The quick refresh reads the keys still listed through the FROM list and
// WHERE condition of the query: a line comment ending either does not
// swallow what follows, so a row that left the condition leaves the dataset.
TEST_F(UpdatesTest, QuickRefreshOfACommentedQuery) {
  for (const char16_t* sql :
       {u"select doc, line, qty, note from comp_line -- every row\r\nwhere qty < 100",
        u"select doc, line, qty, note from comp_line where qty < 100 -- not the big ones\r\norder by doc, line"}) {
    conn.ExecSQL(u"update comp_line set qty = 10 * line + 10 * (doc - 1)");
    q.Close();
    q.SQL()->SetText(sql);
    q.Open();
    ASSERT_EQ(q.RecordCount(), 3);
    conn.ExecSQL(u"update comp_line set qty = 500 where doc = 1 and line = 2");
    q.RefreshQuick(true);
    std::string rows;
    for (q.First(); !q.Eof(); q.Next())
      rows += std::to_string(q.FieldByName(u"doc")->AsInteger()) + "/" +
              std::to_string(q.FieldByName(u"line")->AsInteger()) + " ";
    EXPECT_EQ(rows, "1/1 2/1 ") << Utf8(sql) << "\n" << Utf8(q.GetUpdateStatement(uni::stRefreshCheckDeleted));
  }
}

TEST_F(UpdatesTest, InsertedAndUpdatedRowsReadBack) {
  conn.ExecSQL(u"alter table comp_line alter column note set default 'server default'");
  conn.ExecSQL(u"create or replace function comp_touch() returns trigger as $$ begin "
               u"new.qty := new.qty + 1000; return new; end $$ language plpgsql");
  conn.ExecSQL(u"create trigger comp_touch before update on comp_line for each row execute function comp_touch()");
  q.SetRefreshOptions({uni::roAfterInsert, uni::roAfterUpdate});
  q.Open();
  q.Append();
  q.FieldByName(u"doc")->SetAsInteger(3);
  q.FieldByName(u"line")->SetAsInteger(1);
  q.Post();
  EXPECT_EQ(Utf8(q.FieldByName(u"note")->AsString()), "server default");
  q.Edit();
  q.FieldByName(u"qty")->SetAsInteger(5);
  q.Post();
  EXPECT_EQ(q.FieldByName(u"qty")->AsInteger(), 1005);
  EXPECT_EQ(Rows(), "1/1=10:a 1/2=20:b 2/1=30:c 3/1=1005:server default ");
}

TEST_F(UpdatesTest, RefreshAndLockARow) {
  q.Open();
  conn.ExecSQL(u"update comp_line set qty = 99, note = 'server' where doc = 1 and line = 1");
  EXPECT_EQ(q.FieldByName(u"qty")->AsInteger(), 10);
  q.RefreshRecord();
  EXPECT_EQ(q.FieldByName(u"qty")->AsInteger(), 99);
  EXPECT_EQ(Utf8(q.FieldByName(u"note")->AsString()), "server");
  EXPECT_FALSE(q.UpdatesPending());

  // A row another session has locked cannot be locked.
  TPgTestConnection other(nullptr);
  Configure(other, server);
  other.SetSchema(conn.Schema());
  other.Connect();
  other.StartTransaction();
  other.ExecSQL(u"select 1 from comp_line where doc = 1 and line = 1 for update");
  conn.StartTransaction();
  EXPECT_THROW(q.Lock(), Exception);
  conn.Rollback();
  other.Rollback();
  conn.StartTransaction();
  q.Lock();
  conn.Commit();

  // A key field that names no field is an error, not a partial key.
  q.SetName(u"qLines");
  q.SetKeyFields(u"doc;nope");
  try {
    (void)q.GetUpdateStatement(uni::stDelete);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(Utf8(e.Message()), "qLines: Key field 'nope' not found");
  }
  q.SetKeyFields(u"doc;line");

  // A row deleted on the server cannot be refreshed.
  conn.ExecSQL(u"delete from comp_line where doc = 1 and line = 1");
  try {
    q.RefreshRecord();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(Utf8(e.Message()), "Refresh failed. Found 0 records");
  }
}

}  // namespace
}  // namespace pgcomp
