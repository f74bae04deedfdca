// The metadata object's catalog queries against the test cluster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "dataaccess/postgresql/pg_sql_metadata.h"
#include "platform/classes/string_list.h"
#include "tests/dataaccess/postgresql/server/pg_driver_util.h"

namespace {

using namespace pgdrivertest;

// Checks what the metadata object answers about schemas that each test builds for itself on a live
// server. A test opens the fixture's connection, creates a schema named after the backend's
// process id, and then compares single columns of the answers with literal lists. Column and Get
// both go through the fixture's Request, which reads `c_`, so the connection must be made before
// the first request. The connection's Schema property is state shared by later requests, so the
// checks that depend on it come last. Guard objects drop the schemas when the test body ends,
// while `c_` is still open.
class PgMetaData : public MetaDataTest {};

TEST_F(PgMetaData, CatalogQueriesOfEveryKind) {
  KVD_REQUIRE_PG(server);
  c_ = Connect(server);
  // The process id keeps the name apart from that of other live sessions, for example
  // kvd_meta_4711 for pid 4711. It is all lower case, so it can stand unquoted in SQL and in
  // restrictions without being changed by folding.
  const std::string s = "kvd_meta_" + std::to_string(c_->GetProcessID());
  const String schema = platform::Utf8ToString(s);
  // The expected lists below follow from this statement: the serial column brings a sequence,
  // PRIMARY KEY and UNIQUE bring one index each, and the four functions differ in how they return
  // values and take parameters.
  c_->ExecCommand(u"CREATE SCHEMA " + schema + u"; CREATE TABLE " + schema +
                  u".parent (id serial PRIMARY KEY, name text NOT NULL DEFAULT 'x', code int UNIQUE); CREATE VIEW " +
                  schema + u".v AS SELECT id FROM " + schema + u".parent; CREATE FUNCTION " + schema +
                  u".f(a int, OUT b text) LANGUAGE sql AS 'SELECT a::text'; CREATE FUNCTION " + schema +
                  u".g(a int) RETURNS int LANGUAGE sql AS 'SELECT a'; CREATE FUNCTION " + schema +
                  u".h(VARIADIC a int[]) RETURNS int LANGUAGE sql AS 'SELECT 1'; CREATE FUNCTION " + schema +
                  u".k(a int) RETURNS TABLE (x int, y text) LANGUAGE sql AS 'SELECT a, a::text'");
  // Declared after the creation, so it runs only if that succeeded, and also when a later check
  // throws. CASCADE is needed because the schema is not empty.
  struct Drop {
    pg::TPgSQLConnection& c;
    String schema;
    ~Drop() { c.ExecCommand(u"DROP SCHEMA " + schema + u" CASCADE"); }
  } drop{*c_, schema};
  const String in_schema = u"TABLE_SCHEMA=" + schema;

  // An empty kind asks for the list of the kinds themselves.
  std::vector<std::string> kinds = Column(u"", u"METADATA_NAME");
  EXPECT_EQ(kinds.size(), 14u);
  // The order is checked without regard to case. The cast to unsigned char is needed because
  // tolower is undefined for negative char values other than EOF.
  for (std::string& k : kinds)
    for (char& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(std::is_sorted(kinds.begin(), kinds.end()));

  EXPECT_EQ(Column(u"Tables", u"TABLE_NAME", {in_schema.c_str()}), (std::vector<std::string>{"parent", "v"}));
  EXPECT_EQ(Column(u"Tables", u"TABLE_TYPE", {in_schema.c_str(), u"TABLE_TYPE=View"}),
            std::vector<std::string>{"VIEW"});
  // The server gives the default back as its own expression text, so the 'x' of the CREATE TABLE
  // returns with a cast.
  EXPECT_EQ(Column(u"Columns", u"DEFAULT_VALUE", {in_schema.c_str(), u"TABLE_NAME=parent", u"COLUMN_NAME=name"}),
            std::vector<std::string>{"'x'::text"});
  EXPECT_EQ(Column(u"Constraints", u"CONSTRAINT_TYPE", {in_schema.c_str(), u"CONSTRAINT_TYPE=Primary Key"}),
            std::vector<std::string>{"PRIMARY KEY"});
  EXPECT_EQ(Column(u"IndexColumns", u"COLUMN_NAME", {in_schema.c_str(), u"UNIQUE=1"}),
            (std::vector<std::string>{"code", "id"}));
  // One index backs the primary key and one the unique column; the view adds none.
  EXPECT_EQ(Column(u"Indexes", u"INDEX_NAME", {in_schema.c_str()}).size(), 2u);
  const String proc_schema = u"PROCEDURE_SCHEMA=" + schema;
  EXPECT_EQ(Column(u"Procedures", u"PROCEDURE_NAME", {proc_schema.c_str()}),
            (std::vector<std::string>{"f", "g", "h", "k"}));
  // With an OUT parameter the result is that parameter's row, so there is no separate row for a
  // return value.
  EXPECT_EQ(Column(u"ProcedureParameters", u"DIRECTION", {proc_schema.c_str(), u"PROCEDURE_NAME=f"}),
            (std::vector<std::string>{"IN", "OUT"}));
  // Position 0 is the row of the return value and 1 is the argument `a`.
  EXPECT_EQ(Column(u"ProcedureParameters", u"POSITION", {proc_schema.c_str(), u"PROCEDURE_NAME=g"}),
            (std::vector<std::string>{"0", "1"}));
  // A variadic parameter is an input (the return value has its row); the
  // columns of RETURNS TABLE are outputs.
  EXPECT_EQ(Column(u"ProcedureParameters", u"DIRECTION", {proc_schema.c_str(), u"PROCEDURE_NAME=h"}),
            (std::vector<std::string>{"OUT", "IN"}));
  EXPECT_EQ(Column(u"ProcedureParameters", u"DIRECTION", {proc_schema.c_str(), u"PROCEDURE_NAME=k"}),
            (std::vector<std::string>{"IN", "OUT", "OUT"}));
  EXPECT_EQ(Column(u"ProcedureParameters", u"PARAMETER_NAME", {proc_schema.c_str(), u"PROCEDURE_NAME=k"}),
            (std::vector<std::string>{"a", "x", "y"}));
  const String seq_schema = u"SEQUENCE_SCHEMA=" + schema;
  EXPECT_EQ(Column(u"Sequences", u"SEQUENCE_NAME", {seq_schema.c_str()}), std::vector<std::string>{"parent_id_seq"});
  const std::vector<std::string> schemas = Column(u"Schemas", u"SCHEMA_NAME");
  // The cluster may hold other schemas, so only the presence of this one is checked.
  EXPECT_NE(std::find(schemas.begin(), schemas.end(), s), schemas.end());
  EXPECT_FALSE(Get(u"Databases").empty());
  EXPECT_FALSE(Get(u"Users").empty());
  EXPECT_EQ(Column(u"DataTypes", u"DATATYPE_TYPE", {u"DATATYPE_NAME=int4"}), std::vector<std::string>{"base"});
  // A value with a quote stays a value, whichever restriction carries it.
  struct Injection {
    // A whole name=value line, passed on as it stands.
    const char16_t* restriction;
    const char* why;
  };
  // Pasted between quotes unescaped, the first value would read 'x' OR 'a'='a', which is true for
  // every row. The second would close a list of types and add relkind S, under which parent_id_seq
  // would appear.
  const Injection injections[] = {
      {u"TABLE_NAME=x' OR 'a'='a", "name compared as one literal"},
      {u"TABLE_TYPE=x') OR c.relkind IN ('S", "type would list the sequences"},
      {u"TABLE_TYPE=%1", "a marker of the query text"},
  };
  // The schema restriction alone matches `parent` and `v`, so an empty answer is due to the second
  // restriction.
  for (const Injection& k : injections)
    EXPECT_TRUE(Get(u"Tables", {in_schema.c_str(), k.restriction}).empty()) << k.why;

  // SCOPE local takes the connection's schema, exactly as the server names
  // it (capitals kept), in place of the schema restriction.
  const String mixed = u"Kvd_Meta_" + platform::Utf8ToString(std::to_string(c_->GetProcessID()));
  c_->ExecCommand(u"CREATE SCHEMA \"" + mixed + u"\"; CREATE TABLE \"" + mixed + u"\".local_t (a int)");
  // Holds the bare name and adds the quotes itself; without them the capitals would fold and the
  // DROP would miss the schema.
  struct DropMixed {
    pg::TPgSQLConnection& c;
    String schema;
    ~DropMixed() { c.ExecCommand(u"DROP SCHEMA \"" + schema + u"\" CASCADE"); }
  } drop_mixed{*c_, mixed};
  c_->SetProp(dataaccess::prop::Schema, u"\"" + mixed + u"\"");
  for (const char16_t* scope : {u"SCOPE=LOCAL", u"SCOPE=Local"})
    EXPECT_EQ(Column(u"Tables", u"TABLE_NAME", {in_schema.c_str(), scope}), std::vector<std::string>{"local_t"});
  // With global scope the restriction counts again, although the connection's schema is still the
  // mixed-case one.
  EXPECT_EQ(Column(u"Tables", u"TABLE_NAME", {in_schema.c_str(), u"SCOPE=global"}),
            (std::vector<std::string>{"parent", "v"}));

  // The connection's schema is a name as SQL writes it: unquoted it folds
  // to lower case, quoted it is taken as written.
  std::string upper = s;
  // Gives Kvd_meta_4711 for kvd_meta_4711, which must fold back to the real name.
  upper[0] = 'K';
  for (const String& written : {platform::Utf8ToString(upper), u"\"" + schema + u"\""}) {
    c_->SetProp(dataaccess::prop::Schema, written);
    // The property named the mixed-case schema before this loop, so the first pass also shows that
    // the cached name follows a change.
    EXPECT_EQ(c_->GetCachedSchema(), schema) << platform::StringToUtf8(written);
    // No schema is given here, so `g` is looked up in the connection's schema.
    EXPECT_EQ(Column(u"ProcedureParameters", u"POSITION", {u"PROCEDURE_NAME=g"}),
              (std::vector<std::string>{"0", "1"}));
  }
}

// Names with capitals, blanks and quotes are found when the restriction
// writes them as SQL does (in double quotes); unquoted they fold to lower case.
TEST_F(PgMetaData, QuotedNamesInRestrictions) {
  KVD_REQUIRE_PG(server);
  c_ = Connect(server);
  // `schema` is the bare name as the catalog stores it and `q` the same name as SQL writes it;
  // expected values use the first, statements and restrictions the second.
  const String schema = u"Kvd Meta'Q " + platform::Utf8ToString(std::to_string(c_->GetProcessID()));
  const String q = u"\"" + schema + u"\"";
  c_->ExecCommand(u"CREATE SCHEMA " + q + u"; CREATE TABLE " + q +
                  u".\"Tab'le X\" (\"Col \"\"Q\"\"\" int PRIMARY KEY); CREATE SEQUENCE " + q +
                  u".\"Seq X\"; CREATE FUNCTION " + q +
                  u".\"Fn X\"(\"A b\" int) RETURNS int LANGUAGE sql AS 'SELECT 1'");
  // Receives `q`, already quoted, so the destructor adds no quotes.
  struct Drop {
    pg::TPgSQLConnection& c;
    String schema;
    ~Drop() { c.ExecCommand(u"DROP SCHEMA " + schema + u" CASCADE"); }
  } drop{*c_, q};
  const String ts = u"TABLE_SCHEMA=" + q;
  EXPECT_EQ(Column(u"Tables", u"TABLE_NAME", {ts.c_str()}), std::vector<std::string>{"Tab'le X"});
  EXPECT_EQ(Column(u"Tables", u"TABLE_NAME", {ts.c_str(), u"TABLE_NAME=\"Tab'le X\""}),
            std::vector<std::string>{"Tab'le X"});
  // A doubled quote inside a quoted name stands for one, so "Col ""Q""" finds the column Col "Q".
  EXPECT_EQ(Column(u"Columns", u"COLUMN_NAME", {ts.c_str(), u"TABLE_NAME=\"Tab'le X\"",
                                                u"COLUMN_NAME=\"Col \"\"Q\"\"\""}),
            std::vector<std::string>{"Col \"Q\""});
  EXPECT_EQ(Column(u"IndexColumns", u"COLUMN_NAME", {ts.c_str(), u"TABLE_NAME=\"Tab'le X\""}),
            std::vector<std::string>{"Col \"Q\""});
  EXPECT_EQ(Column(u"Constraints", u"CONSTRAINT_TYPE", {ts.c_str(), u"TABLE_NAME=\"Tab'le X\""}),
            std::vector<std::string>{"PRIMARY KEY"});
  const String ss = u"SEQUENCE_SCHEMA=" + q;
  EXPECT_EQ(Column(u"Sequences", u"SEQUENCE_NAME", {ss.c_str(), u"SEQUENCE_NAME=\"Seq X\""}),
            std::vector<std::string>{"Seq X"});
  const String ps = u"PROCEDURE_SCHEMA=" + q;
  EXPECT_EQ(Column(u"Procedures", u"PROCEDURE_NAME", {ps.c_str(), u"PROCEDURE_NAME=\"Fn X\""}),
            std::vector<std::string>{"Fn X"});
  // The return value's row comes first and has no name, which Text turns into "NULL".
  EXPECT_EQ(Column(u"ProcedureParameters", u"PARAMETER_NAME", {ps.c_str(), u"PROCEDURE_NAME=\"Fn X\""}),
            (std::vector<std::string>{"NULL", "A b"}));
  // One value for each of the two rows, with the schema as its bare name, without the quotes of
  // the restriction.
  EXPECT_EQ(Column(u"ProcedureParameters", u"PROCEDURE_SCHEMA", {ps.c_str(), u"PROCEDURE_NAME=\"Fn X\""}),
            (std::vector<std::string>{platform::StringToUtf8(schema), platform::StringToUtf8(schema)}));
  // Unquoted, the capitals fold and nothing is found.
  EXPECT_TRUE(Get(u"Tables", {ts.c_str(), u"TABLE_NAME=Tab'le X"}).empty());
  // Local scope with the quoted schema as the connection's.
  c_->SetProp(dataaccess::prop::Schema, q);
  EXPECT_EQ(Column(u"Tables", u"TABLE_NAME", {u"SCOPE=LOCAL"}), std::vector<std::string>{"Tab'le X"});
  EXPECT_EQ(Column(u"Sequences", u"SEQUENCE_NAME", {u"SCOPE=local"}), std::vector<std::string>{"Seq X"});
  EXPECT_EQ(Column(u"Procedures", u"PROCEDURE_NAME", {u"SCOPE=Local"}), std::vector<std::string>{"Fn X"});
  // Even without a SCOPE line, the connection's schema applies here.
  EXPECT_EQ(Column(u"ProcedureParameters", u"POSITION", {u"PROCEDURE_NAME=\"Fn X\""}),
            (std::vector<std::string>{"0", "1"}));
}

}  // namespace
