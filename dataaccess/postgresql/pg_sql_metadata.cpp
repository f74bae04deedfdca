/*
 * Questions about a database's structure are answered from the PostgreSQL system catalogs.
 * InternalGetMetaData picks the query for a kind; the query methods turn the caller's restrictions
 * into conditions, insert them into a fixed SELECT and hand the text to Open, which runs it on the
 * record set from RecordSet(). Procedure parameters take another path: the command looks them up
 * and the rows are built by hand in MemData. Both ways return a pointer to the object's own data,
 * not a copy, so a later request of the same sort replaces an earlier result.
 */
#include "dataaccess/postgresql/pg_sql_metadata.h"

#include <algorithm>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/mem_data.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_record_set.h"
#include "platform/classes/string_list.h"
#include "platform/core/exception.h"
#include "platform/core/sysstr.h"

namespace pg {

using namespace dataaccess;
using platform::TStrings;

namespace {

constexpr const char* kUnit = "PgClassesUni";

// Control characters count as blanks too, since everything up to the space is cut. Two spaces, "a
// b" and a tab give b = 2 and e = 5, hence "a b"; a string of blanks gives an empty one.
String Trimmed(const String& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

// Folds A to Z and leaves other letters alone, which is enough for the ASCII keywords it is
// compared with.
String Lower(String s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

// A missing list and a blank value both give an empty string, which the callers that test it take
// as "not restricted".
String Value(TStrings* restrictions, const char16_t* name) {
  return restrictions != nullptr ? Trimmed(restrictions->Values(name)) : String();
}

// " AND " after a non-empty condition list, "WHERE " in front of one.
String AndAfter(const String& where) { return where.empty() ? where : where + u" AND "; }
// Both helpers leave an empty list empty, so the SELECT stays valid without restrictions. AndAfter
// suits queries that have a fixed condition of their own after the marker; WhereBefore suits those
// that have none.
String WhereBefore(const String& where) { return where.empty() ? where : u"WHERE " + where; }

// Replaces the first marker and does not scan the inserted text, so a restriction value that
// itself contains %1 stays as the caller wrote it. Each template must therefore hold its marker
// once.
String Replace(String sql, const String& marker, const String& value) {
  const size_t at = sql.find(marker);
  if (at != String::npos) sql.replace(at, marker.size(), value);
  return sql;
}

}  // namespace

std::unique_ptr<TCRRecordSet> TPgSQLMetaData::CreateRecordSet() {
  auto rs = std::make_unique<TPgSQLRecordSet>();
  // Set at creation, so it is in force before the first catalog query, many of which return oid
  // columns such as TABLE_OID.
  rs->SetProp(prop::OIDAsInt, true);
  return rs;
}

// The comparison is exact, so kind has to arrive in lower case, unlike the spelling in the kinds
// list. Databases, data types and users are not matched here and go through the base.
TData* TPgSQLMetaData::InternalGetMetaData(const String& kind, TStrings* restrictions) {
  if (kind == u"sequences") return GetSequences(restrictions);
  if (kind == u"schemas") return GetSchemas(restrictions);
  return TCRMetaData::InternalGetMetaData(kind, restrictions);
}

void TPgSQLMetaData::InternalGetMetaDataKindsList(TStrings* list) {
  TCRMetaData::InternalGetMetaDataKindsList(list);
  for (const char16_t* kind : {u"Databases", u"DataTypes", u"Users", u"Sequences", u"Schemas"}) list->Add(kind);
  // Sorting mixes the added kinds with those of the base. A list that is not a TStringList keeps
  // them at the end.
  if (auto* sorted = dynamic_cast<platform::TStringList*>(list)) sorted->Sort();
}

// For these two kinds the names replace whatever the list held. They must match the names
// GetDataTypes and GetSequences read, or a caller would be offered a restriction that has no
// effect.
void TPgSQLMetaData::InternalGetRestrictionsList(TStrings* list, const String& kind) {
  if (kind == u"datatypes") {
    list->Clear();
    for (const char16_t* name : {u"DATATYPE_SCHEMA", u"DATATYPE_NAME", u"DATATYPE_OID", u"DATATYPE_TYPE"})
      list->Add(name);
  } else if (kind == u"sequences") {
    list->Clear();
    for (const char16_t* name : {u"SEQUENCE_SCHEMA", u"SEQUENCE_NAME", u"SEQUENCE_OID"}) list->Add(name);
  } else {
    TCRMetaData::InternalGetRestrictionsList(list, kind);
  }
}

TData* TPgSQLMetaData::Open(const String& sql) {
  TCRRecordSet* rs = RecordSet();
  // The record set may still be open from the previous request, so it is closed before its SQL
  // changes.
  rs->Close();
  rs->SetSQL(sql);
  rs->Open();
  return rs;
}

// SCOPE=LOCAL, in either case, overrides a schema restriction and selects the connection's cached
// schema. That name is returned in double quotes, the SQL form of an identifier whose case counts:
// Sales becomes "Sales". Tables, procedures and sequences honour SCOPE; the other queries read
// their schema restriction directly.
String TPgSQLMetaData::ScopeSchema(TStrings* restrictions, const String& schema_name) {
  if (Lower(Value(restrictions, u"SCOPE")) == u"local") {
    auto* connection = static_cast<TPgSQLConnection*>(RecordSet()->GetCommand()->GetConnection());
    return u"\"" + connection->GetCachedSchema() + u"\"";
  }
  return Value(restrictions, schema_name.c_str());
}

TData* TPgSQLMetaData::GetTables(TStrings* restrictions) {
  String where;
  AddWhere(where, u"n.nspname", false, ScopeSchema(restrictions, u"TABLE_SCHEMA"));
  AddWhere(where, u"c.relname", false, Value(restrictions, u"TABLE_NAME"));
  AddWhere(where, u"c.oid", false, Value(restrictions, u"TABLE_OID"));
  String type = Value(restrictions, u"TABLE_TYPE");
  // The words table and view become catalog codes, so View ends as c.relkind IN ('v'). Another
  // value is passed on unchanged, which lets a caller ask for a relkind by its letter; TABLE_TYPE
  // is then null, because the CASE has no branch for it.
  if (Lower(type) == u"table") type = u"r";
  if (Lower(type) == u"view") type = u"v";
  // Every restriction value reaches the text as a quoted literal.
  const String kinds = type.empty() ? String(u"'r', 'v'") : platform::QuotedStr(type);
  return Open(u"SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, c.relname AS TABLE_NAME, "
              u"c.oid AS TABLE_OID, CASE   WHEN c.relkind = 'r' THEN 'TABLE'   WHEN c.relkind = 'v' THEN 'VIEW' "
              u"END::varchar(5) AS TABLE_TYPE FROM pg_class c   INNER JOIN pg_namespace n ON n.oid = c.relnamespace "
              u"WHERE " +
              AndAfter(where) + u"c.relkind IN (" + kinds + u") ORDER BY n.nspname, c.relname");
}

TData* TPgSQLMetaData::GetColumns(TStrings* restrictions) {
  String where;
  AddWhere(where, u"n.nspname", false, Value(restrictions, u"TABLE_SCHEMA"));
  AddWhere(where, u"c.relname", false, Value(restrictions, u"TABLE_NAME"));
  AddWhere(where, u"c.oid", false, Value(restrictions, u"TABLE_OID"));
  AddWhere(where, u"a.attname", false, Value(restrictions, u"COLUMN_NAME"));
  // Positive attnum leaves out system columns, and attisdropped leaves out dropped ones, which
  // keep their row in pg_attribute. The LEFT JOIN keeps columns without a default, with a null
  // DEFAULT_VALUE. Precision and scale are constant zeros here; the raw TYPE_MODIFIER is what
  // carries such details.
  return Open(Replace(
      u"SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, c.relname AS TABLE_NAME, c.oid AS "
      u"TABLE_OID, a.attname AS COLUMN_NAME, a.attnum AS POSITION, a.atttypid AS DATA_TYPE, a.attlen AS "
      u"DATA_LENGTH, 0 AS DATA_PRECISION, 0 AS DATA_SCALE, a.atttypmod AS TYPE_MODIFIER, (not "
      u"a.attnotnull)::integer AS NULLABLE, pg_get_expr(ad.adbin, ad.adrelid) AS DEFAULT_VALUE FROM pg_class c   "
      u"INNER JOIN pg_namespace n ON n.oid = c.relnamespace   INNER JOIN pg_attribute a ON a.attrelid = c.oid   LEFT "
      u"JOIN pg_attrdef ad ON a.attrelid = ad.adrelid and a.attnum = ad.adnum WHERE %1 a.attnum > 0 AND not "
      u"a.attisdropped ORDER BY n.nspname, c.relname, a.attnum",
      u"%1", AndAfter(where)));
}

TData* TPgSQLMetaData::GetProcedures(TStrings* restrictions) {
  String where;
  AddWhere(where, u"n.nspname", false, ScopeSchema(restrictions, u"PROCEDURE_SCHEMA"));
  AddWhere(where, u"p.proname", false, Value(restrictions, u"PROCEDURE_NAME"));
  // pg_proc has a row per signature, so an overloaded function appears several times under the
  // same name. PROCEDURE_TYPE is a constant, not read from the catalog.
  return Open(Replace(u"SELECT current_database() AS PROCEDURE_CATALOG, n.nspname AS PROCEDURE_SCHEMA, p.proname AS "
                      u"PROCEDURE_NAME, 'FUNCTION' AS PROCEDURE_TYPE FROM pg_proc p   INNER JOIN pg_namespace n ON "
                      u"n.oid = p.pronamespace %1 ORDER BY n.nspname, p.proname",
                      u"%1", WhereBefore(where)));
}

// The order here is a contract with GetProcedureParameters, which fills the fields by number
// starting at 1. A field inserted in the middle shifts the numbers used there.
void TPgSQLMetaData::CreateProcedureParametersFields() {
  BeginLayout();
  AddField(u"PROCEDURE_CATALOG", dcString, 100);
  AddField(u"PROCEDURE_SCHEMA", dcString, 100);
  AddField(u"PROCEDURE_NAME", dcString, 100);
  AddField(u"PARAMETER_NAME", dcString, 100);
  AddField(u"POSITION", dcInt32, -1);
  AddField(u"DIRECTION", dcString, 10);
  AddField(u"DATA_TYPE", dcInt32, -1);
  AddField(u"DATA_LENGTH", dcInt32, -1);
  AddField(u"DATA_PRECISION", dcInt32, -1);
  AddField(u"DATA_SCALE", dcInt32, -1);
  EndLayout();
}

TData* TPgSQLMetaData::GetProcedureParameters(TStrings* restrictions) {
  auto* command = static_cast<TPgSQLCommand*>(RecordSet()->GetCommand());
  auto* connection = static_cast<TPgSQLConnection*>(command->GetConnection());
  String schema = Value(restrictions, u"PROCEDURE_SCHEMA");
  // Without a schema restriction the cached schema is used. The resulting schema and name serve
  // both for the lookup and as the values shown in fields 2 and 3.
  schema = schema.empty() ? connection->GetCachedSchema() : command->SQLInfo()->NormalizeName(schema, false, true);
  const String name = command->SQLInfo()->NormalizeName(Value(restrictions, u"PROCEDURE_NAME"), false, true);
  // The other queries can run without restrictions, but this one describes a single procedure and
  // cannot start without its name.
  if (name.empty()) throw platform::Exception(u"PROCEDURE_NAME restriction must be set");
  int overload = 1;
  try {
    // The overload number counts from 1. Empty or non-numeric text makes stoi throw and gives 1,
    // as does a number too large for int; 0 and negative numbers are raised to 1, and "2" stays 2.
    overload = std::max(1, std::stoi(platform::StringToUtf8(Value(restrictions, u"PROCEDURE_OVERLOAD"))));
  } catch (const std::exception&) {
    overload = 1;
  }
  // Looked up before the layout is rebuilt, so a failed lookup leaves MemData as it was.
  const TProcParamsInfo info = command->GetProcParamsInfo(schema, name, overload);
  CreateProcedureParametersFields();
  MemData()->Open();
  TDataHelper& helper = MemDataHelper();
  helper.AllocBuffer();
  // A variadic parameter (mode v) is an input; a column of RETURNS TABLE
  // (mode t) is an output.
  bool all_in = true;
  for (const String& m : info.Modes)
    if (m != u"i" && m != u"v") all_in = false;
  // One record buffer serves all rows: InitRecord readies it and AppendRecord adds it to MemData.
  // Fields 8 to 10, the length, precision and scale, are not set here.
  auto row = [&](const Variant& param_name, int position, const String& direction, int32_t type) {
    helper.InitRecord();
    helper.SetFieldValue(1, connection->Database());
    helper.SetFieldValue(2, schema);
    helper.SetFieldValue(3, name);
    helper.SetFieldValue(4, param_name);
    helper.SetFieldValue(5, position);
    helper.SetFieldValue(6, direction);
    helper.SetFieldValue(7, type);
    helper.AppendRecord();
  };
  // A procedure without output parameters gets a row for its return value, unnamed and at position
  // 0. Two inputs give positions 0 OUT, 1 IN and 2 IN; if the second is an output instead, the
  // rows are 1 IN and 2 OUT, with no row 0.
  if (all_in) row(Variant::Null(), 0, u"OUT", info.RetTypeOID);
  for (size_t j = 0; j < info.TypeOIDs.size(); ++j) {
    String n = j < info.Names.size() ? info.Names[j] : String();
    // Takes off the quotes around a quoted name. The length test keeps a lone quote character from
    // being treated as a pair.
    if (n.size() >= 2 && n.front() == u'"' && n.back() == u'"') n = n.substr(1, n.size() - 2);
    // Names and Modes may be shorter than TypeOIDs, which decides the number of rows. A missing
    // mode counts as input, a missing name becomes null, and an unknown mode is shown as its own
    // letter.
    const char16_t mode = j < info.Modes.size() && !info.Modes[j].empty() ? info.Modes[j][0] : u'i';
    const String direction = mode == u'b'                 ? u"IN/OUT"
                             : mode == u'o' || mode == u't' ? u"OUT"
                             : mode == u'i' || mode == u'v' ? u"IN"
                                                            : String(1, mode);
    row(n.empty() ? Variant::Null() : Variant(n), static_cast<int>(j) + 1, direction, info.TypeOIDs[j]);
  }
  // Rewinds after the appends, so that the caller reads from the first row.
  MemData()->SetToBegin();
  return MemData();
}

TData* TPgSQLMetaData::GetIndexes(TStrings* restrictions) {
  String where;
  AddWhere(where, u"n.nspname", false, Value(restrictions, u"TABLE_SCHEMA"));
  AddWhere(where, u"t.relname", false, Value(restrictions, u"TABLE_NAME"));
  AddWhere(where, u"i.indrelid", false, Value(restrictions, u"TABLE_OID"));
  AddWhere(where, u"c.relname", false, Value(restrictions, u"INDEX_NAME"));
  AddWhere(where, u"i.indexrelid", false, Value(restrictions, u"INDEX_OID"));
  // pg_class is joined twice, as c for the index and as t for its table. The table's namespace
  // also serves as INDEX_SCHEMA, because PostgreSQL keeps an index in the schema of its table.
  return Open(Replace(u"SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, t.relname AS "
                      u"TABLE_NAME, t.oid AS TABLE_OID, current_database() AS INDEX_CATALOG, n.nspname AS "
                      u"INDEX_SCHEMA, c.relname AS INDEX_NAME, c.oid AS INDEX_OID, i.indisunique::integer AS UNIQUE "
                      u"FROM pg_index i   INNER JOIN pg_class c ON c.oid = i.indexrelid   INNER JOIN pg_class t ON "
                      u"t.oid = i.indrelid   INNER JOIN pg_namespace n ON n.oid = t.relnamespace %1 ORDER BY "
                      u"n.nspname, t.relname, c.relname",
                      u"%1", WhereBefore(where)));
}

TData* TPgSQLMetaData::GetIndexColumns(TStrings* restrictions) {
  String where;
  AddWhere(where, u"n.nspname", false, Value(restrictions, u"TABLE_SCHEMA"));
  AddWhere(where, u"t.relname", false, Value(restrictions, u"TABLE_NAME"));
  AddWhere(where, u"i.indrelid", false, Value(restrictions, u"TABLE_OID"));
  AddWhere(where, u"c.relname", false, Value(restrictions, u"INDEX_NAME"));
  AddWhere(where, u"i.indexrelid", false, Value(restrictions, u"INDEX_OID"));
  const String unique = Value(restrictions, u"UNIQUE");
  // Values other than 0 and 1 add no condition. UNIQUE=0 alone gives "not i.indisunique"; after a
  // table name it is joined to that condition with AND.
  if (unique == u"0" || unique == u"1") where = AndAfter(where) + (unique == u"0" ? u"not i.indisunique" : u"i.indisunique");
  DA_ASSERT(kUnit, RecordSet() != nullptr && RecordSet()->GetCommand()->GetConnection() != nullptr);
  auto* connection = static_cast<TPgSQLConnection*>(RecordSet()->GetCommand()->GetConnection());
  // From 8.3 the catalog stores options per key. generate_series yields one row per key position,
  // 0 and 1 for a two-column index, and that number picks the entry from both indkey and
  // indoption. The lowest option bit means descending, so 3 gives 1 and 2 gives 0. Older servers
  // have no such options, and DESCENDING is a constant 0. An expression key is stored as column 0,
  // matches no attribute and yields no row.
  const String sql =
      connection->VersionIsEqualOrHigher(8, 3)
          ? String(u"SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, t.relname AS TABLE_NAME, "
                   u"t.oid AS TABLE_OID, current_database() AS INDEX_CATALOG, n.nspname AS INDEX_SCHEMA, c.relname AS "
                   u"INDEX_NAME, c.oid AS INDEX_OID, a.attname AS COLUMN_NAME, a.attnum AS COLUMN_POSITION,"
                   u"indoption[index] & 1 AS DESCENDING FROM   (SELECT generate_series(0, indnatts - 1), indrelid, "
                   u"indexrelid, indkey,   indoption, indisunique FROM pg_index i)   i(index, indrelid, indexrelid, "
                   u"indkey, indoption, indisunique)  INNER JOIN pg_class c ON c.oid = indexrelid   INNER JOIN "
                   u"pg_class t ON t.oid = indrelid   INNER JOIN pg_namespace n ON n.oid = t.relnamespace   INNER "
                   u"JOIN pg_attribute a ON a.attrelid = indrelid and a.attnum = indkey[index] %1 ORDER BY "
                   u"n.nspname, t.relname, c.relname, a.attnum")
          : String(u"SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, t.relname AS TABLE_NAME, "
                   u"t.oid AS TABLE_OID, current_database() AS INDEX_CATALOG, n.nspname AS INDEX_SCHEMA, c.relname AS "
                   u"INDEX_NAME, c.oid AS INDEX_OID, a.attname AS COLUMN_NAME, a.attnum AS COLUMN_POSITION, 0 AS "
                   u"DESCENDING FROM pg_index i   INNER JOIN pg_class c ON c.oid = i.indexrelid   INNER JOIN "
                   u"pg_class t ON t.oid = i.indrelid   INNER JOIN pg_namespace n ON n.oid = t.relnamespace   INNER "
                   u"JOIN pg_attribute a ON a.attrelid = i.indrelid and a.attnum = any (i.indkey) %1 ORDER BY "
                   u"n.nspname, t.relname, c.relname, a.attnum");
  // The same conditions fit both texts because the subquery is also named i and passes on
  // indrelid, indexrelid and indisunique. A new condition on another pg_index column would need
  // that column added to the subquery.
  return Open(Replace(sql, u"%1", WhereBefore(where)));
}

TData* TPgSQLMetaData::GetConstraints(TStrings* restrictions) {
  String where;
  AddWhere(where, u"n.nspname", false, Value(restrictions, u"TABLE_SCHEMA"));
  AddWhere(where, u"c.relname", false, Value(restrictions, u"TABLE_NAME"));
  AddWhere(where, u"con.conrelid", false, Value(restrictions, u"TABLE_OID"));
  AddWhere(where, u"con.conname", false, Value(restrictions, u"CONSTRAINT_NAME"));
  // The words are matched after lowering, so "Primary Key" becomes p, and a contype letter can be
  // given directly.
  String type = Lower(Value(restrictions, u"CONSTRAINT_TYPE"));
  if (type == u"check") type = u"c";
  if (type == u"foreign key") type = u"f";
  if (type == u"primary key") type = u"p";
  if (type == u"unique") type = u"u";
  if (!type.empty()) AddWhere(where, u"con.contype", false, type);
  // The inner join on conrelid drops constraints that belong to no table, such as those of
  // domains. The cast to varchar(11) fits the longest labels, FOREIGN KEY and PRIMARY KEY; a
  // longer one would be cut short.
  return Open(Replace(u"SELECT current_database() AS TABLE_CATALOG, n.nspname AS TABLE_SCHEMA, c.relname AS "
                      u"TABLE_NAME, c.oid AS TABLE_OID, con.conname AS CONSTRAINT_NAME, CASE con.contype   WHEN 'c' "
                      u"THEN 'CHECK'   WHEN 'f' THEN 'FOREIGN KEY'   WHEN 'p' THEN 'PRIMARY KEY'   WHEN 'u' THEN "
                      u"'UNIQUE' END::varchar(11) AS CONSTRAINT_TYPE FROM pg_constraint con   INNER JOIN pg_class c "
                      u"ON c.oid = con.conrelid   INNER JOIN pg_namespace n ON n.oid = c.relnamespace %1 ORDER BY "
                      u"n.nspname, c.relname, con.conname ",
                      u"%1", WhereBefore(where)));
}

// pg_database is shared by the whole server, so the list is not limited to the connected database.
// Restrictions are ignored.
TData* TPgSQLMetaData::GetDatabases(TStrings*) {
  return Open(u"SELECT datname AS DATABASE_NAME, pg_encoding_to_char(encoding) AS DATABASE_CHARSET FROM "
              u"pg_database ORDER BY datname");
}

TData* TPgSQLMetaData::GetDataTypes(TStrings* restrictions) {
  String where;
  AddWhere(where, u"n.nspname", false, Value(restrictions, u"DATATYPE_SCHEMA"));
  AddWhere(where, u"t.typname", false, Value(restrictions, u"DATATYPE_NAME"));
  AddWhere(where, u"t.oid", false, Value(restrictions, u"DATATYPE_OID"));
  // As with constraints, a word becomes its one-letter code and other text is used as given, in
  // lower case. A range type can be requested as r, but its DATATYPE_TYPE is null, since the CASE
  // does not name it.
  String type = Lower(Value(restrictions, u"DATATYPE_TYPE"));
  if (type == u"base") type = u"b";
  if (type == u"composite") type = u"c";
  if (type == u"domain") type = u"d";
  if (type == u"enum") type = u"e";
  if (type == u"pseudo") type = u"p";
  if (!type.empty()) AddWhere(where, u"t.typtype", false, type);
  return Open(Replace(u"SELECT current_database() AS DATATYPE_CATALOG, n.nspname AS DATATYPE_SCHEMA, t.typname AS "
                      u"DATATYPE_NAME, t.oid AS DATATYPE_OID, t.typlen AS DATATYPE_LENGTH, CASE   WHEN t.typtype = "
                      u"'b' THEN 'base'   WHEN t.typtype = 'c' THEN 'composite'   WHEN t.typtype = 'd' THEN 'domain' "
                      u"  WHEN t.typtype = 'e' THEN 'enum'   WHEN t.typtype = 'p' THEN 'pseudo' END::varchar(9) AS "
                      u"DATATYPE_TYPE, t.typrelid AS TABLE_OID FROM pg_type t   INNER JOIN pg_namespace n ON n.oid = "
                      u"t.typnamespace %1 ORDER BY n.nspname, t.typname",
                      u"%1", WhereBefore(where)));
}

TData* TPgSQLMetaData::GetUsers(TStrings*) { return Open(u"SELECT usename AS USER_NAME FROM pg_user ORDER BY usename"); }

// Sequences are rows of pg_class with relkind S, which is why the name and oid conditions use the
// alias c. That fixed test follows the marker, hence AndAfter.
TData* TPgSQLMetaData::GetSequences(TStrings* restrictions) {
  String where;
  AddWhere(where, u"n.nspname", false, ScopeSchema(restrictions, u"SEQUENCE_SCHEMA"));
  AddWhere(where, u"c.relname", false, Value(restrictions, u"SEQUENCE_NAME"));
  AddWhere(where, u"c.oid", false, Value(restrictions, u"SEQUENCE_OID"));
  return Open(Replace(u"SELECT current_database() AS TABLE_CATALOG, n.nspname AS SEQUENCE_SCHEMA, c.relname AS "
                      u"SEQUENCE_NAME, c.oid AS SEQUENCE_OID FROM pg_class c   INNER JOIN pg_namespace n ON n.oid = "
                      u"c.relnamespace WHERE %1 c.relkind IN ('S') ORDER BY n.nspname, c.relname",
                      u"%1", AndAfter(where)));
}

// No filter is applied, so system schemas such as pg_catalog are listed too, and restrictions have
// no effect.
TData* TPgSQLMetaData::GetSchemas(TStrings*) {
  return Open(u"SELECT current_database() AS SCHEMA_CATALOG, n.nspname AS SCHEMA_NAME, n.oid AS SCHEMA_OID FROM "
              u"pg_namespace n ORDER BY n.nspname");
}

}  // namespace pg
