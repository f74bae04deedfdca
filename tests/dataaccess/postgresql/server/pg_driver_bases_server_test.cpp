// The driver bases as the PostgreSQL driver uses them, against the test
// cluster: block sizes of the record set, metadata of names outside the
// 8-bit code page, and the bulk loader's columns of awkward tables.
#include <gtest/gtest.h>

#include "dataaccess/common/cr_record_set.h"
#include "dataaccess/postgresql/pg_sql_loader.h"
#include "dataaccess/postgresql/pg_sql_metadata.h"
#include "platform/classes/string_list.h"
#include "platform/core/exception.h"
#include "platform/core/numconv.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"

namespace {

using namespace pgdrivertest;
using namespace dataaccess;

// Any block size a block can hold reads every row; others (a block of no
// rows, or more than 65535) are refused before anything is read.
TEST(PgDriverBases, BlockSizes) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  // The 70000 rows exceed even the largest block: 65535 leaves 4465 over, so a reader that stopped
  // after one block would be caught.
  for (int rows : {1, 2, 25, 65535}) {
    SCOPED_TRACE(rows);
    const auto result = Query(*c, u"SELECT g FROM generate_series(1, 70000) g",
                              [&](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::FetchRows, rows); });
    ASSERT_EQ(result.size(), 70000u);
    EXPECT_EQ(result.back()[0].AsInteger(), 70000);
  }
  // This record set has no connection, so the exception must come from setting the property.
  pg::TPgSQLRecordSet rs;
  for (int rows : {0, -1, 65536, 70000}) EXPECT_THROW(rs.SetProp(prop::FetchRows, rows), platform::Exception) << rows;
}

class PgDriverBasesMeta : public MetaDataTest {};

TEST_F(PgDriverBasesMeta, NamesOutsideTheCodePage) {
  KVD_REQUIRE_PG(server);
  c_ = Connect(server);
  const String schema = u"kvd_mb_" + platform::IntToStr(c_->GetProcessID());
  // The first table's emoji takes two UTF-16 units, and its second column is named a"b, the quote
  // doubled inside quotes. The second table's name holds both a quote and a dot: a"b.c.
  c_->ExecCommand(u"CREATE SCHEMA " + schema + u"; CREATE TABLE " + schema +
                  u".\"Пациенты😀\" (\"Имя\" text DEFAULT 'šđ😀', \"a\"\"b\" int); CREATE TABLE " + schema +
                  u".\"a\"\"b.c\" (x int)");
  struct Drop {
    pg::TPgSQLConnection& c;
    String schema;
    ~Drop() { c.ExecCommand(u"DROP SCHEMA " + schema + u" CASCADE"); }
  } drop{*c_, schema};
  const String in_schema = u"TABLE_SCHEMA=" + schema;
  EXPECT_EQ(Column(u"Tables", u"TABLE_NAME", {in_schema}),
            (std::vector<std::string>{"a\"b.c", "Пациенты😀"}));
  // A table restriction is accepted bare, as here, or quoted as in the next two calls, where an
  // inner quote is doubled.
  EXPECT_EQ(Column(u"Columns", u"COLUMN_NAME", {in_schema, u"TABLE_NAME=Пациенты😀"}),
            (std::vector<std::string>{"Имя", "a\"b"}));
  EXPECT_EQ(Column(u"Columns", u"DEFAULT_VALUE", {in_schema, u"TABLE_NAME=\"Пациенты😀\"", u"COLUMN_NAME=Имя"}),
            (std::vector<std::string>{"'šđ😀'::text"}));
  EXPECT_EQ(Column(u"Columns", u"COLUMN_NAME", {in_schema, u"TABLE_NAME=\"a\"\"b.c\""}),
            (std::vector<std::string>{"x"}));
  // No such table exists in the schema, so the list is empty; an apostrophe put unescaped into a
  // query literal would give a syntax error instead.
  EXPECT_EQ(Column(u"Columns", u"COLUMN_NAME", {in_schema, u"TABLE_NAME=O'Brien"}), (std::vector<std::string>{}));
  EXPECT_EQ(Column(u"Restrictions", u"RESTRICTION_NAME", {u"METADATA_NAME=Columns"}).size(), 4u);
}

TEST(PgDriverBases, LoaderColumnsOfAwkwardTables) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server);
  // A temporary table ends with the session and needs no cleanup. Its name has a space and
  // capitals, hence the quotes, which SetTableName is given as well.
  c->ExecCommand(u"CREATE TEMP TABLE \"Load Me\" (\"Имя\" text, id int, id2 bigint, n numeric(30,4))");
  pg::TPgSQLLoader loader;
  loader.SetConnection(c.get());
  loader.SetTableName(u"\"Load Me\"");
  loader.CreateColumns();
  ASSERT_EQ(loader.Columns().Count(), 4);
  EXPECT_EQ(loader.Columns().GetColumnIndexByName(u"id"), 1);
  EXPECT_EQ(loader.Columns().GetColumnIndexByName(u"Имя"), 0);
  EXPECT_EQ(loader.Columns()[3]->Precision(), 30);
  EXPECT_EQ(loader.Columns()[3]->Scale(), 4);
  loader.Prepare();
  // Rows count from 1 and columns from 0. The text column gets an empty string, then null, then an
  // emoji with a Cyrillic letter, so empty and null must stay apart.
  for (int row = 1; row <= 3; ++row) {
    loader.PutColumnData(0, row, row == 2 ? Variant::Null() : Variant(String(row == 1 ? u"" : u"😀ж")));
    loader.PutColumnData(1, row, Variant(row));
    loader.PutColumnData(2, row, Variant(row == 3 ? INT64_MIN : INT64_MAX));
    loader.PutColumnData(3, row, Variant::Null());
  }
  loader.DoLoad();
  loader.Finish();
  // coalesce makes the null of row 2 readable as NULL, distinct from the empty string of row 1.
  // ORDER BY id is needed because a table has no row order of its own.
  const auto rows = Query(*c, u"SELECT coalesce(\"Имя\", 'NULL'), id2::text FROM \"Load Me\" ORDER BY id");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Text(rows[0][0]), "");
  EXPECT_EQ(Text(rows[1][0]), "NULL");
  EXPECT_EQ(Text(rows[2][0]), "😀ж");
  EXPECT_EQ(Text(rows[2][1]), "-9223372036854775808");
}

}  // namespace
