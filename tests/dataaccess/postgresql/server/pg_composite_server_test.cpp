// Composite row types and values against the test cluster: described from
// the catalog, read in the text and binary forms into row fields with their
// attribute fields, sent back as parameters, and the composite text form.
#include <gtest/gtest.h>

#include "dataaccess/postgresql/pg_row.h"
#include "dataaccess/postgresql/pg_sql_types.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"

namespace {

using namespace pgdrivertest;
using namespace dataaccess;

TEST(PgComposite, RowsReadInBothFormsAndSentBack) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnableComposites, true); });
  const String suffix = platform::Utf8ToString(std::to_string(c->GetProcessID()));
  const String pt = u"kvd_pt_" + suffix;
  const String outer = u"kvd_outer_" + suffix;
  c->ExecCommand(u"CREATE TYPE " + pt + u" AS (a int, b text, c timestamp, d numeric)");
  c->ExecCommand(u"CREATE TYPE " + outer + u" AS (p " + pt + u", name varchar(40))");
  struct Drop {
    pg::TPgSQLConnection& c;
    String sql;
    ~Drop() { c.ExecCommand(sql); }
  } drop{*c, u"DROP TYPE " + outer + u"; DROP TYPE " + pt};
  const String sql = u"SELECT ROW(ROW(7, 'x, \"y\" \\ z', '2024-05-06 07:08:09', 1.5)::" + pt + u", 'кирилица')::" +
                     outer + u" AS r, ROW(NULL, '', NULL, NULL)::" + pt + u" AS q";
  std::string seen[2];
  for (bool simple : {true, false}) {
    SCOPED_TRACE(simple ? "text form" : "binary form");
    pg::TPgSQLRecordSet rs;
    rs.SetConnection(c.get());
    rs.SetSQL(sql);
    rs.SetProp(prop::UnpreparedExecute, simple);
    rs.Open();
    ASSERT_EQ(rs.Fields().Items(0)->DataType(), dcObject);
    void* rec = rs.AllocRecBuf();
    rs.SetToBegin();
    rs.GetNextRecord(rec);
    Variant v;
    rs.GetFieldAsVariant(rs.FieldByName(u"r.p.a")->FieldNo(), rec, v);
    EXPECT_EQ(v.AsInteger(), 7);
    rs.GetFieldAsVariant(rs.FieldByName(u"r.p.b")->FieldNo(), rec, v);
    EXPECT_EQ(v.AsString(), u"x, \"y\" \\ z");
    rs.GetFieldAsVariant(rs.FieldByName(u"r.name")->FieldNo(), rec, v);
    EXPECT_EQ(v.AsString(), u"кирилица");
    rs.GetFieldAsVariant(rs.FieldByName(u"q.a")->FieldNo(), rec, v);
    EXPECT_EQ(v.VarType(), platform::varNull);
    rs.GetFieldAsVariant(rs.FieldByName(u"q.b")->FieldNo(), rec, v);
    EXPECT_EQ(v.AsString(), u"");
    rs.GetFieldAsVariant(1, rec, v);
    seen[simple ? 0 : 1] = Text(v);
    // The row goes back as a parameter and is the server's value again.
    auto* row = static_cast<pg::TPgRow*>(rs.GetFieldObject(1, rec));
    for (bool simple_param : {true, false}) {
      std::vector<Row> rows = Query(*c, u"SELECT (:p)::" + outer + u"::text = (" + sql.substr(7, sql.find(u" AS r") - 7) +
                                            u")::text",
                                    [&](pg::TPgSQLRecordSet& q) {
                                      q.SetProp(prop::UnpreparedExecute, simple_param);
                                      TParamDesc* p = q.GetCommand()->FindParam(u"p");
                                      p->SetDataType(dcObject);
                                      p->SetObject(row);
                                    });
      EXPECT_TRUE(rows[0][0].AsBoolean()) << (simple_param ? "in the text" : "bound");
    }
    rs.FreeRecBuf(rec);
    rs.Close();
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0].substr(0, 5), "(\"(7,");
}

TEST(PgComposite, TheCompositeTextForm) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnableComposites, true); });
  const String name = u"kvd_ab_" + platform::Utf8ToString(std::to_string(c->GetProcessID()));
  c->ExecCommand(u"CREATE TYPE " + name + u" AS (a int, b text)");
  struct Drop {
    pg::TPgSQLConnection& c;
    String sql;
    ~Drop() { c.ExecCommand(sql); }
  } drop{*c, u"DROP TYPE " + name};
  auto* type = new pg::TPgRowType();
  struct Release {
    TSharedObject* o;
    ~Release() { o->Release(); }
  } release{type};
  ASSERT_TRUE(type->Describe(c.get(), u"public." + name));
  EXPECT_FALSE(pg::TPgRowType().Describe(c.get(), u"public.no_such_type"));
  ASSERT_EQ(type->AttributeCount(), 2);
  pg::TPgRow row(type);
  struct Case {
    const char16_t* text;
    const char16_t* a;  // nullptr: null
    const char16_t* b;
  };
  const Case cases[] = {
      {u"(1,\"x, y\")", u"1", u"x, y"},
      {u"(,)", nullptr, nullptr},
      {u"(1,\"\")", u"1", u""},
      {u"(1)", u"1", nullptr},
      {u"(1,\"a\\\"b\"\"c\")", u"1", u"a\"b\"c"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(platform::StringToUtf8(k.text));
    row.SetAsString(k.text);
    EXPECT_EQ(row.GetAttrIsNull(u"a"), k.a == nullptr);
    if (k.a != nullptr) {
      EXPECT_EQ(row.AttrValue(u"a").AsString(), k.a);
    }
    EXPECT_EQ(row.GetAttrIsNull(u"b"), k.b == nullptr);
    if (k.b != nullptr) {
      EXPECT_EQ(row.AttrValue(u"b").AsString(), k.b);
    }
  }
  for (const char16_t* bad : {u"(1,2,3)", u"1,2", u"(1,\"x", u""}) EXPECT_THROW(row.SetAsString(bad), platform::Exception);
  row.SetAttrValue(u"a", Variant(1));
  row.SetAttrValue(u"b", Variant(String(u"x\"y\\z")));
  EXPECT_EQ(row.AsString(), u"(1,\"x\\\"y\\\\z\")");
  // The server reads the text as it was meant.
  std::vector<Row> rows = Query(*c, u"SELECT (:t::" + name + u").b", [&](pg::TPgSQLRecordSet& q) {
    q.GetCommand()->FindParam(u"t")->SetValue(Variant(row.AsString()));
  });
  EXPECT_EQ(rows[0][0].AsString(), u"x\"y\\z");
  pg::TPgRow copy(type);
  copy.Assign(row);
  row.FreeBuffer();
  EXPECT_EQ(copy.AttrValue(u"b").AsString(), u"x\"y\\z");
}

// An interval attribute of a composite read in the text form, in whatever
// IntervalStyle the user set, is the value the binary form reads.
TEST(PgComposite, IntervalAttributesReadAlikeInEveryStyle) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnableComposites, true); });
  c->ExecCommand(u"CREATE TEMP TABLE spans (i interval)");
  const String sql = u"SELECT ROW('-1 year -2 mons +3 days -04:05:06.5'::interval)::spans AS a, "
                     u"ROW('-3 days -04:05:06'::interval)::spans AS b, ROW('-0.5 seconds'::interval)::spans AS c";
  const auto read = [&](bool text_form) {
    pg::TPgSQLRecordSet rs;
    rs.SetConnection(c.get());
    rs.SetSQL(sql);
    rs.SetProp(prop::UnpreparedExecute, text_form);
    rs.Open();
    void* rec = rs.AllocRecBuf();
    rs.SetToBegin();
    rs.GetNextRecord(rec);
    std::vector<std::string> out;
    for (const char16_t* name : {u"a", u"b", u"c"}) {
      auto* row = static_cast<pg::TPgRow*>(rs.GetFieldObject(rs.FieldByName(name)->FieldNo(), rec));
      out.push_back(Text(row->AttrValue(u"i")));
    }
    rs.FreeRecBuf(rec);
    return out;
  };
  const std::vector<std::string> binary = read(false);
  for (const char16_t* style : {u"postgres", u"postgres_verbose", u"sql_standard", u"iso_8601"}) {
    SCOPED_TRACE(platform::StringToUtf8(style));
    c->ExecCommand(String(u"SET IntervalStyle = '") + style + u"'");
    EXPECT_EQ(read(true), binary);
  }
}

// A row type by name: the connection's schema or a schema given, each
// found again in the cache (the same object), an unknown name gives none.
TEST(PgComposite, RowTypeByNameIsCached) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnableComposites, true); });
  const String name = u"kvd_rt_" + platform::Utf8ToString(std::to_string(c->GetProcessID()));
  c->ExecCommand(u"CREATE TYPE " + name + u" AS (a int, b text)");
  struct Drop {
    pg::TPgSQLConnection& c;
    String sql;
    ~Drop() { c.ExecCommand(sql); }
  } drop{*c, u"DROP TYPE " + name};
  pg::TPgRowType* type = c->GetTypes().GetRowType(name);
  ASSERT_NE(type, nullptr);
  EXPECT_NE(type->TypeOID(), 0);
  EXPECT_EQ(type->AttributeCount(), 2);
  const String schema = c->GetCachedSchema();
  for (const String& written : {name, schema + u"." + name, u"\"" + schema + u"\"." + name})
    EXPECT_EQ(c->GetTypes().GetRowType(written), type) << platform::StringToUtf8(written);
  EXPECT_EQ(c->GetTypes().GetRowType(type->TypeOID()), type);
  EXPECT_EQ(c->GetTypes().GetRowType(name + u"_none"), nullptr);
}

// A composite type altered after the driver described it (an attribute's
// type widened, one dropped, two added; a table's row type given a
// column): the next statement reads its rows by the new layout, in both
// forms. A statement prepared before and run again refuses rows of the
// new layout instead of reading them by the old one, and the session goes on.
TEST(PgComposite, ATypeAlteredBetweenStatementsReadsByItsNewLayout) {
  KVD_REQUIRE_PG(server);
  for (bool simple : {true, false}) {
    SCOPED_TRACE(simple ? "text form" : "binary form");
    auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnableComposites, true); });
    const String suffix = platform::Utf8ToString(std::to_string(c->GetProcessID()));
    const String t = u"kvd_alt_" + suffix;
    const String table = u"kvd_alt_table_" + suffix;
    c->ExecCommand(u"CREATE TYPE " + t + u" AS (a int, b int, c int)");
    c->ExecCommand(u"CREATE TABLE " + table + u" (x int, y text)");
    struct Drop {
      pg::TPgSQLConnection& c;
      String sql;
      ~Drop() { c.ExecCommand(sql); }
    } drop{*c, u"DROP TABLE " + table + u"; DROP TYPE " + t};
    // The row's text and its first attribute, read as a field of its own.
    const auto read = [&](const String& sql) {
      pg::TPgSQLRecordSet rs;
      rs.SetConnection(c.get());
      rs.SetSQL(sql);
      rs.SetProp(prop::UnpreparedExecute, simple);
      rs.Open();
      void* rec = rs.AllocRecBuf();
      rs.SetToBegin();
      rs.GetNextRecord(rec);
      Variant whole, first;
      rs.GetFieldAsVariant(1, rec, whole);
      rs.GetFieldAsVariant(2, rec, first);
      rs.FreeRecBuf(rec);
      rs.Close();
      return Text(whole) + " " + Text(first);
    };
    const auto of_t = [&](const String& values) { return u"SELECT ROW(" + values + u")::" + t + u" AS r"; };
    EXPECT_EQ(read(of_t(u"1, 2, 3")), "(1,2,3) 1");
    c->ExecCommand(u"ALTER TYPE " + t + u" ALTER ATTRIBUTE a TYPE int8");
    EXPECT_EQ(read(of_t(u"5000000000, 2, 3")), "(5000000000,2,3) 5000000000");
    c->ExecCommand(u"ALTER TYPE " + t + u" DROP ATTRIBUTE c");
    EXPECT_EQ(read(of_t(u"7, 9")), "(7,9) 7");
    c->ExecCommand(u"ALTER TYPE " + t + u" ADD ATTRIBUTE d text, ADD ATTRIBUTE e int");
    EXPECT_EQ(read(of_t(u"7, 9, 'x y', 4")), "(7,9,\"x y\",4) 7");
    c->ExecCommand(u"INSERT INTO " + table + u" VALUES (1, 'one')");
    EXPECT_EQ(read(u"SELECT r FROM " + table + u" r"), "(1,one) 1");
    c->ExecCommand(u"ALTER TABLE " + table + u" ALTER COLUMN x TYPE int8, ADD COLUMN z int");
    c->ExecCommand(u"UPDATE " + table + u" SET x = 6000000000, z = 3");
    EXPECT_EQ(read(u"SELECT r FROM " + table + u" r"), "(6000000000,one,3) 6000000000");

    // Prepared, run, the type altered, run again: refused or read right.
    pg::TPgSQLRecordSet rs;
    rs.SetConnection(c.get());
    rs.SetSQL(u"SELECT r FROM " + table + u" r");
    rs.SetProp(prop::UnpreparedExecute, simple);
    rs.Prepare();
    rs.Open();
    rs.Close();
    c->ExecCommand(u"ALTER TABLE " + table + u" ADD COLUMN w int");
    std::string seen;
    const std::string error = [&] {
      try {
        rs.Open();
        std::vector<Row> rows;
        ReadAll(rs, rows);
        seen = rows.size() == 1 ? Text(rows[0][0]) : "rows: " + std::to_string(rows.size());
        rs.Close();
      } catch (const platform::Exception& e) {
        return platform::StringToUtf8(e.Message());
      }
      return std::string();
    }();
    if (error.empty())
      EXPECT_EQ(seen, "(6000000000,one,3,)");
    else
      EXPECT_NE(error.find("changed"), std::string::npos) << error;
    rs.Close();
    rs.UnPrepare();
    EXPECT_TRUE(c->GetConnected());
    EXPECT_EQ(read(u"SELECT r FROM " + table + u" r"), "(6000000000,one,3,) 6000000000");
  }
}

// With composites on, a type of the catalog that is not a composite (an
// enum) is asked once: later lookups answer unknown from the list of
// unknown types, without SQL (the connection is closed by then).
TEST(PgComposite, ATypeThatIsNoCompositeIsAskedOnce) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnableComposites, true); });
  const String name = u"kvd_enum_" + platform::Utf8ToString(std::to_string(c->GetProcessID()));
  c->ExecCommand(u"CREATE TYPE " + name + u" AS ENUM ('a', 'b')");
  const int32_t type_oid = Query(*c, u"SELECT '" + name + u"'::regtype::oid::int")[0][0].AsInteger();
  c->ExecCommand(u"DROP TYPE " + name);
  ASSERT_GE(type_oid, 10000);
  EXPECT_EQ(c->GetTypes().GetInternalType(type_oid), dcUnknown);
  c->Disconnect();
  EXPECT_EQ(c->GetTypes().GetInternalType(type_oid), dcUnknown);
}

// With fields as text (the table dump) a composite column is its text, in
// both forms, also with composites on.
TEST(PgComposite, FieldsAsTextReadACompositeAsItsText) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnableComposites, true); });
  const String name = u"kvd_txt_" + platform::Utf8ToString(std::to_string(c->GetProcessID()));
  c->ExecCommand(u"CREATE TYPE " + name + u" AS (a int, b text)");
  struct Drop {
    pg::TPgSQLConnection& c;
    String sql;
    ~Drop() { c.ExecCommand(sql); }
  } drop{*c, u"DROP TYPE " + name};
  for (bool text_form : {true, false}) {
    SCOPED_TRACE(text_form ? "text form" : "binary form");
    pg::TPgSQLRecordSet rs;
    rs.SetConnection(c.get());
    rs.SetSQL(u"SELECT ROW(1, 'x y')::" + name + u" AS r");
    rs.SetProp(prop::UnpreparedExecute, text_form);
    rs.SetProp(prop::FieldsAsText, true);
    rs.Open();
    EXPECT_EQ(rs.FieldCount(), 1);
    std::vector<Row> rows;
    ReadAll(rs, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Text(rows[0][0]), "(1,\"x y\")");
    rs.Close();
  }
}

// A type in a schema whose name keeps its capitals is found again in the
// cache by the name written with quotes.
TEST(PgComposite, RowTypeOfAMixedCaseSchemaIsCached) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnableComposites, true); });
  const String schema = u"Kvd_Mixed_" + platform::Utf8ToString(std::to_string(c->GetProcessID()));
  c->ExecCommand(u"CREATE SCHEMA \"" + schema + u"\"; CREATE TYPE \"" + schema + u"\".rt AS (a int)");
  struct Drop {
    pg::TPgSQLConnection& c;
    String sql;
    ~Drop() { c.ExecCommand(sql); }
  } drop{*c, u"DROP SCHEMA \"" + schema + u"\" CASCADE"};
  const String written = u"\"" + schema + u"\".rt";
  pg::TPgRowType* type = c->GetTypes().GetRowType(written);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(c->GetTypes().GetRowType(written), type);
  EXPECT_EQ(c->GetTypes().GetRowType(type->TypeOID()), type);
  c->SetProp(prop::Schema, u"\"" + schema + u"\"");
  EXPECT_EQ(c->GetTypes().GetRowType(u"rt"), type);
}

// Attributes the driver holds as strings read as their text in both forms
// (as psql's (row).attr gives them), nested too, and the row goes back as
// the same value; attributes of other types keep the binary form's values.
TEST(PgComposite, AttributesHeldAsStringsReadAsTheirText) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnableComposites, true); });
  const String suffix = platform::Utf8ToString(std::to_string(c->GetProcessID()));
  const String inner = u"kvd_str_" + suffix;
  const String outer = u"kvd_strs_" + suffix;
  struct Attribute {
    const char* name;
    const char* type;
    const char* literal;
  };
  const Attribute attributes[] = {
      {"u", "uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"},
      {"j", "jsonb", "'{\"k\": [1, \"x y\"]}'"},
      {"i", "inet", "'192.168.0.1/24'"},
      {"a", "int[]", "'{1,NULL,3}'"},
      {"b", "bit(4)", "B'1010'"},
      {"p", "point", "'(1.5,-2)'"},  // geometrics off: held as its text
      {"v", "varchar(10)", "'x, \"y\"'"},
      {"n", "int", "-7"},
  };
  std::string definition, values;
  for (const Attribute& a : attributes) {
    definition += std::string(definition.empty() ? "" : ", ") + a.name + " " + a.type;
    values += std::string(values.empty() ? "" : ", ") + a.literal + "::" + a.type;
  }
  c->ExecCommand(u"CREATE TYPE " + inner + u" AS (" + platform::Utf8ToString(definition) + u")");
  c->ExecCommand(u"CREATE TYPE " + outer + u" AS (r " + inner + u", m int)");
  struct Drop {
    pg::TPgSQLConnection& c;
    String sql;
    ~Drop() { c.ExecCommand(sql); }
  } drop{*c, u"DROP TYPE " + outer + u"; DROP TYPE " + inner};
  const String row = u"ROW(ROW(" + platform::Utf8ToString(values) + u")::" + inner + u", 5)::" + outer;
  for (bool simple : {true, false}) {
    SCOPED_TRACE(simple ? "text form" : "binary form");
    pg::TPgSQLRecordSet rs;
    rs.SetConnection(c.get());
    rs.SetSQL(u"SELECT " + row + u" AS o");
    rs.SetProp(prop::UnpreparedExecute, simple);
    rs.Open();
    void* rec = rs.AllocRecBuf();
    rs.SetToBegin();
    rs.GetNextRecord(rec);
    for (const Attribute& a : attributes) {
      SCOPED_TRACE(a.type);
      Variant v;
      rs.GetFieldAsVariant(rs.FieldByName(u"o.r." + platform::Utf8ToString(a.name))->FieldNo(), rec, v);
      EXPECT_EQ(Text(v), Psql(server, std::string("SELECT (") + a.literal + "::" + a.type + ")::text"));
    }
    Variant m;
    rs.GetFieldAsVariant(rs.FieldByName(u"o.m")->FieldNo(), rec, m);
    EXPECT_EQ(m.AsInteger(), 5);
    auto* value = static_cast<pg::TPgRow*>(rs.GetFieldObject(1, rec));
    for (bool simple_param : {true, false}) {
      std::vector<Row> rows = Query(*c, u"SELECT (:p)::" + outer + u"::text = (" + row + u")::text",
                                    [&](pg::TPgSQLRecordSet& q) {
                                      q.SetProp(prop::UnpreparedExecute, simple_param);
                                      TParamDesc* p = q.GetCommand()->FindParam(u"p");
                                      p->SetDataType(dcObject);
                                      p->SetObject(value);
                                    });
      EXPECT_TRUE(rows[0][0].AsBoolean()) << (simple_param ? "in the text" : "bound");
    }
    rs.FreeRecBuf(rec);
    rs.Close();
  }
}

}  // namespace

// A type the user alters in an open transaction of the session: the
// statements of that transaction read its rows by the new layout in both
// forms (the text form too, whose rows come while the session is busy), and
// after the rollback by the old one again.
TEST(PgComposite, ATypeAlteredInTheUsersTransactionReadsByItsLayoutThere) {
  KVD_REQUIRE_PG(server);
  for (bool simple : {true, false}) {
    SCOPED_TRACE(simple ? "text form" : "binary form");
    auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnableComposites, true); });
    const String t = u"kvd_tx_" + platform::Utf8ToString(std::to_string(c->GetProcessID()));
    c->ExecCommand(u"CREATE TYPE " + t + u" AS (a int, b int)");
    struct Drop {
      pg::TPgSQLConnection& c;
      String sql;
      ~Drop() { c.ExecCommand(sql); }
    } drop{*c, u"DROP TYPE " + t};
    const auto read = [&](const String& values) {
      try {
        const std::vector<Row> rows = Query(*c, u"SELECT ROW(" + values + u")::" + t, [simple](pg::TPgSQLRecordSet& rs) {
          rs.SetProp(prop::UnpreparedExecute, simple);
        });
        return Text(rows.at(0).at(0));
      } catch (const platform::Exception& e) {
        return platform::StringToUtf8(e.Message());
      }
    };
    EXPECT_EQ(read(u"1, 2"), "(1,2)");
    c->ExecCommand(u"BEGIN");
    c->ExecCommand(u"ALTER TYPE " + t + u" ALTER ATTRIBUTE a TYPE int8, ADD ATTRIBUTE c text");
    EXPECT_EQ(read(u"5000000000, 2, 'x'"), "(5000000000,2,x)");
    c->ExecCommand(u"ROLLBACK");
    EXPECT_EQ(read(u"1, 2"), "(1,2)");
  }
}

// Run unprepared in the user's transaction, a statement checks before it
// runs the cached types of its own result only (its rows come while the
// session is busy): not every type the session has met. A text of two
// statements, which the server cannot describe unrun, checks them all.
TEST(PgComposite, AStatementInTheUsersTransactionChecksTheTypesOfItsResult) {
  KVD_REQUIRE_PG(server);
  auto c = Connect(server, [](pg::TPgSQLConnection& conn) { conn.SetProp(prop::EnableComposites, true); });
  const int pid = c->GetProcessID();
  const String suffix = platform::Utf8ToString(std::to_string(pid));
  const String read_type = u"kvd_read_" + suffix, other_type = u"kvd_other_" + suffix;
  c->ExecCommand(u"CREATE TYPE " + read_type + u" AS (a int, b int)");
  c->ExecCommand(u"CREATE TYPE " + other_type + u" AS (a int, b int)");
  struct Drop {
    pg::TPgSQLConnection& c;
    String sql;
    ~Drop() {
      if (c.GetConnected()) c.ExecCommand(sql);
    }
  } drop{*c, u"DROP TYPE " + read_type + u", " + other_type};
  // (A check asks the catalog for the columns of the type's relation.)
  const auto relid = [&](const String& type) {
    return "c.oid = '" +
           Text(Query(*c, u"SELECT typrelid::int FROM pg_type WHERE oid = '" + type + u"'::regtype").at(0).at(0)) + "'";
  };
  const std::string read_relid = relid(read_type), other_relid = relid(other_type);
  const auto read = [&](const String& sql) {
    return Text(Query(*c, sql, [](pg::TPgSQLRecordSet& rs) { rs.SetProp(prop::UnpreparedExecute, true); }).at(0).at(0));
  };
  EXPECT_EQ(read(u"SELECT ROW(1, 2)::" + read_type), "(1,2)");
  EXPECT_EQ(read(u"SELECT ROW(3, 4)::" + other_type), "(3,4)");

  c->ExecCommand(u"BEGIN");
  c->ExecCommand(u"SELECT 'kvd one statement'");
  EXPECT_EQ(read(u"SELECT ROW(5, 6)::" + read_type), "(5,6)");
  EXPECT_EQ(read(u"SELECT 7"), "7");
  c->ExecCommand(u"SELECT 'kvd two statements'");
  EXPECT_EQ(read(u"SELECT 8; SELECT ROW(9, 10)::" + read_type), "(9,10)");
  c->ExecCommand(u"COMMIT");
  c->ExecCommand(drop.sql);
  c->Disconnect();

  // The catalog checks of a type between two markers.
  const std::string log = BackendLog(server, pid);
  const auto checks = [&](const std::string& from, const std::string& to, const std::string& rel) {
    const size_t begin = log.find(from), end = log.find(to, begin);
    int n = 0;
    for (size_t at = log.find(rel, begin); at < end; at = log.find(rel, at + 1)) ++n;
    return n;
  };
  ASSERT_NE(log.find("kvd two statements"), std::string::npos) << log;
  EXPECT_GT(checks("kvd one statement", "kvd two statements", read_relid), 0) << log;
  EXPECT_EQ(checks("kvd one statement", "kvd two statements", other_relid), 0) << log;
  EXPECT_GT(checks("kvd two statements", "COMMIT", other_relid), 0) << log;
}
