// The universal parameters' blob and cursor objects against the test
// cluster: blob values reach the server through the provider's blob class,
// a refcursor parameter comes back as a cursor that a query opens.
#include "dataaccess/components/uni_params.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "dataaccess/postgresql/pg_objects.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "tests/dataaccess/components/server/uni_components.h"

namespace unitest {
namespace {

using platform::String;
using platform::TBytes;
using uni::TUniBlob;
using uni::TUniConnection;
using uni::TUniCursor;
using uni::TUniParam;
using uni::TUniSQL;
using uni::ZOdeDidov;

TEST(UniParamsTest, BlobValuesTravelThroughTheProviderBlobClass) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  c.ExecSQL(u"drop table if exists uni_blob_t");
  c.ExecSQL(u"create table uni_blob_t (id int, b bytea, m text, w text)");

  TUniSQL sql(nullptr);
  sql.SQL()->SetText(u"insert into uni_blob_t values (:id, :b, :m, :w)");
  const TBytes bytes{0, 1, 0xFF, '\\', '\'', 0};
  String memo;
  for (int i = 0; i < 5000; ++i) memo += u"line 'x' \\ ";
  sql.ParamByName(u"id")->SetAsInteger(1);
  sql.ParamByName(u"b")->SetAsBlob(bytes);
  sql.ParamByName(u"m")->SetAsMemo(memo);
  TUniParam* w = sql.ParamByName(u"w");
  w->SetDataType(platform::ftWideMemo);
  w->SetAsWideString(u"\u0436\u0451\u043b\u0442\u044b\u0439");
  auto* blob = dynamic_cast<TUniBlob*>(sql.ParamByName(u"b")->ParamObject());
  ASSERT_NE(blob, nullptr);
  ASSERT_NE(dynamic_cast<TUniBlob*>(w->ParamObject()), nullptr);
  // Without a connection the driver's object cannot be chosen.
  try {
    (void)sql.ParamByName(u"b")->GetParamObject();
    FAIL() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Connection is not defined");
  }

  sql.SetConnection(&c);
  sql.Execute();
  // The driver received a blob of the provider's class sharing the data.
  ASSERT_NE(blob->NativeBlob(), nullptr);
  EXPECT_EQ(typeid(*blob->NativeBlob()), typeid(dataaccess::TCompressedBlob));
  EXPECT_EQ(blob->NativeBlob()->GetData(), blob->GetData());
  dataaccess::TBlob* native = blob->NativeBlob();
  // A second execution with a new value reuses the native blob and sends the new value.
  sql.ParamByName(u"id")->SetAsInteger(2);
  sql.ParamByName(u"b")->SetAsBlob(TBytes{7});
  sql.Execute();
  EXPECT_EQ(blob->NativeBlob(), native);

  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select id, b, m, w from uni_blob_t where id >= :id order by id");
  q.ParamByName(u"id")->SetAsInteger(1);
  q.Open();
  EXPECT_EQ(q.FieldByName(u"b")->AsBytes(), bytes);
  EXPECT_EQ(q.FieldByName(u"m")->AsString(), memo);
  EXPECT_EQ(q.FieldByName(u"w")->AsString(), u"\u0436\u0451\u043b\u0442\u044b\u0439");
  q.Next();
  EXPECT_EQ(q.FieldByName(u"b")->AsBytes(), TBytes{7});
  q.Close();

  // A query's own blob parameter goes the same way.
  q.SQL()->SetText(u"select count(*) as n from uni_blob_t where m = :m");
  q.ParamByName(u"m")->SetAsMemo(memo);
  q.Open();
  EXPECT_EQ(q.FieldByName(u"n")->AsInteger(), 2);
  q.Close();

  // ftOraBlob is a server large object: the value is written into a new
  // object whose identifier the row stores.
  c.ExecSQL(u"alter table uni_blob_t add lo oid");
  sql.SQL()->SetText(u"insert into uni_blob_t (id, lo) values (3, :lo)");
  TUniParam* lo = sql.ParamByName(u"lo");
  lo->SetDataType(platform::ftOraBlob);
  lo->AsBlobRef()->SetAsBytes(bytes);
  c.StartTransaction();
  sql.Execute();
  c.Commit();
  EXPECT_EQ(typeid(*static_cast<TUniBlob*>(lo->ParamObject())->NativeBlob()), typeid(pg::TPgSQLLargeObject));
  q.SQL()->SetText(u"select lo_get(lo) as data from uni_blob_t where id = 3");
  q.Open();
  EXPECT_EQ(q.FieldByName(u"data")->AsBytes(), bytes);
  q.Close();

  // A query's parameter goes the same way.
  ZOdeDidov insert(nullptr);
  insert.SetConnection(&c);
  insert.SQL()->SetText(u"insert into uni_blob_t (id, lo) values (4, :lo)");
  TUniParam* query_lo = insert.ParamByName(u"lo");
  query_lo->SetDataType(platform::ftOraBlob);
  query_lo->AsBlobRef()->SetAsBytes(bytes);
  c.StartTransaction();
  insert.Execute();
  c.Commit();
  q.SQL()->SetText(u"select lo_get(lo) as data from uni_blob_t where id = 4");
  q.Open();
  EXPECT_EQ(q.FieldByName(u"data")->AsBytes(), bytes);
  q.Close();
  c.ExecSQL(u"select lo_unlink(lo) from uni_blob_t where lo is not null");
  c.ExecSQL(u"drop table uni_blob_t");
}

TEST(UniParamsTest, RefCursorParameterOpensIntoADataSet) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  c.ExecSQL(
      u"create or replace function uni_cur_f(n int) returns refcursor as $$ declare r refcursor := 'uni_cur'; "
      u"begin open r for select g as v, 'row ' || g as t from generate_series(1, n) g; return r; end $$ "
      u"language plpgsql");
  c.StartTransaction();  // a refcursor lives until its transaction ends

  TUniSQL sql(nullptr);
  sql.SetConnection(&c);
  sql.SQL()->SetText(u"select uni_cur_f(:n)");
  sql.ParamByName(u"n")->SetAsInteger(3);
  TUniParam* out = static_cast<TUniParam*>(sql.Params()->CreateParam(platform::ftCursor, u"c", platform::ptOutput));
  auto* cursor = dynamic_cast<TUniCursor*>(out->AsCursor());
  ASSERT_NE(cursor, nullptr);
  EXPECT_FALSE(cursor->CanFetch());
  sql.Execute();
  ASSERT_NE(dynamic_cast<pg::TPgRefCursor*>(cursor->NativeCursor()), nullptr);
  EXPECT_EQ(static_cast<pg::TPgRefCursor*>(cursor->NativeCursor())->CursorName(), u"uni_cur");
  EXPECT_TRUE(cursor->CanFetch());

  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SetCursor(out->AsCursor());
  q.Open();
  std::vector<String> rows;
  for (q.First(); !q.Eof(); q.Next())
    rows.push_back(q.FieldByName(u"v")->AsString() + u"|" + q.FieldByName(u"t")->AsString());
  EXPECT_EQ(rows, (std::vector<String>{u"1|row 1", u"2|row 2", u"3|row 3"}));
  q.Close();
  c.Commit();

  // Without the cursor the query runs its own SQL again.
  q.SetCursor(nullptr);
  q.SQL()->SetText(u"select 5 as v");
  q.Open();
  EXPECT_EQ(q.FieldByName(u"v")->AsInteger(), 5);
}

// A cursor output parameter is null exactly when the server answered no
// cursor.
TEST(UniParamsTest, RefCursorOutputParameterIsNullWithoutACursor) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  UseOwnSchema(c);
  c.ExecSQL(
      u"create function maybe_cur(open_it boolean) returns refcursor as $$ declare r refcursor; begin "
      u"if open_it then open r for select 1; end if; return r; end $$ language plpgsql");
  c.StartTransaction();
  for (const bool open_it : {false, true}) {
    SCOPED_TRACE(open_it);
    TUniSQL sql(nullptr);
    sql.SetConnection(&c);
    sql.SQL()->SetText(u"select maybe_cur(:o)");
    sql.ParamByName(u"o")->SetAsBoolean(open_it);
    TUniParam* out = static_cast<TUniParam*>(sql.Params()->CreateParam(platform::ftCursor, u"c", platform::ptOutput));
    sql.Execute();
    EXPECT_EQ(out->IsNull(), !open_it);
  }
  c.Commit();
}

// A dataset calling a function whose output argument is a REFCURSOR reads
// the cursor's rows, not the one row that names the cursor; the output
// parameter holds the cursor.
TEST(UniParamsTest, RefCursorOutputArgumentOfADataSetCallIsRead) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  c.ExecSQL(
      u"create or replace function uni_out_cur(n int, out c refcursor) as $$ begin c := 'uni_out'; "
      u"open c for select g as v, 'row ' || g as t from generate_series(1, n) g; end $$ language plpgsql");
  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.CreateProcCall(u"uni_out_cur");
  ASSERT_NE(q.FindParam(u"c"), nullptr);
  EXPECT_EQ(q.ParamByName(u"c")->DataType(), platform::ftCursor);
  for (int n : {3, 1}) {
    c.StartTransaction();  // a refcursor lives until its transaction ends
    q.ParamByName(u"n")->SetAsInteger(n);
    q.Open();
    std::vector<String> rows;
    for (q.First(); !q.Eof(); q.Next())
      rows.push_back(q.FieldByName(u"v")->AsString() + u"|" + q.FieldByName(u"t")->AsString());
    EXPECT_EQ(rows.size(), static_cast<size_t>(n));
    if (!rows.empty()) {
      EXPECT_EQ(rows.front(), u"1|row 1");
    }
    q.Close();
    c.Commit();
  }
  c.ExecSQL(u"drop function uni_out_cur(int)");
}

// A refcursor column of a result is a TDACursorField whose cursor another
// dataset opens; a null column has no cursor.
TEST(UniParamsTest, RefCursorColumnIsACursorFieldReadAsADataSet) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  c.ExecSQL(
      u"create or replace function uni_col_cur(n int) returns refcursor as $$ declare r refcursor := 'uni_col'; "
      u"begin open r for select g as v from generate_series(1, n) g; return r; end $$ language plpgsql");
  c.StartTransaction();  // a refcursor lives until its transaction ends

  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.SQL()->SetText(u"select 1 as k, uni_col_cur(3) as c union all select 2, null::refcursor order by k");
  q.Open();
  auto* field = dynamic_cast<uni::TDACursorField*>(q.FieldByName(u"c"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->DataType(), platform::ftCursor);
  dataaccess::TCRCursor* cursor = field->AsCursor();
  ASSERT_NE(cursor, nullptr);
  EXPECT_TRUE(cursor->CanFetch());

  ZOdeDidov rows(nullptr);
  rows.SetConnection(&c);
  rows.SetCursor(cursor);
  rows.Open();
  std::vector<int> values;
  for (rows.First(); !rows.Eof(); rows.Next()) values.push_back(rows.FieldByName(u"v")->AsInteger());
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
  rows.Close();

  q.Next();
  EXPECT_EQ(q.FieldByName(u"k")->AsInteger(), 2);
  EXPECT_EQ(field->AsCursor(), nullptr);
  q.Close();
  c.Commit();
  c.ExecSQL(u"drop function uni_col_cur(int)");
}

// A call that returns two cursors: OpenNext opens the dataset on the first,
// moves it to the second, and past the last answers false and stays.
TEST(UniParamsTest, OpenNextWalksTheCursorsACallReturned) {
  KVD_REQUIRE_PG(pg);
  TUniConnection c(nullptr);
  ConfigureUni(c, pg);
  c.Connect();
  UseOwnSchema(c);
  c.ExecSQL(
      u"create function uni_two_cur(out a refcursor, out b refcursor) as $$ begin "
      u"a := 'uni_a'; open a for select 1 as v union all select 2; "
      u"b := 'uni_b'; open b for select 'w' as w; end $$ language plpgsql");
  c.StartTransaction();  // the cursors live until their transaction ends
  ZOdeDidov q(nullptr);
  q.SetConnection(&c);
  q.CreateProcCall(u"uni_two_cur");
  EXPECT_TRUE(q.OpenNext());
  // No cursor was set: the dataset answers the one its command reads.
  auto* first = dynamic_cast<pg::TPgRefCursor*>(q.Cursor());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->CursorName(), u"uni_a");
  EXPECT_EQ(q.RecordCount(), 2);
  EXPECT_EQ(q.FieldByName(u"v")->AsInteger(), 1);
  ASSERT_TRUE(q.OpenNext());
  EXPECT_EQ(q.FieldByName(u"w")->AsString(), u"w");
  EXPECT_FALSE(q.OpenNext());
  EXPECT_TRUE(q.Active());
  EXPECT_EQ(q.FieldByName(u"w")->AsString(), u"w");
  q.Close();
  c.Commit();
}

}  // namespace
}  // namespace unitest
