// The PostgreSQL script and dump processors.
#include "dataaccess/components/pg_script_processor.h"

#include <algorithm>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/cr_record_set.h"
#include "dataaccess/common/sql_info.h"
#include "dataaccess/postgresql/pg_converters.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_record_set.h"
#include "platform/classes/class_describer.h"
#include "platform/core/codepage.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysstr.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"

namespace uni {

namespace prop = dataaccess::prop;
using platform::Exception;

// Plugs the PostgreSQL lexer into script running and writes table dumps as SQL text. A dump runs
// from BackupData, which splits table names and switches the search path, to BackupTable, which
// opens one table's rows, asks the catalog through ColumnsOf how its columns are filled, has
// WriteRows print them and then appends setval lines. The catalog findings travel between these
// steps in a TTableColumns, which marks generated columns by field pointer and so is valid only
// while the dumped data set keeps its fields.
PLATFORM_CLASS_INFO(TPgScriptProcessor) {}
PLATFORM_CLASS_INFO(TCustomPgDumpProcessor) {}

namespace {

std::unique_ptr<dataaccess::TSQLParser> NewPgParser(const String& text) { return std::make_unique<pg::TPgParser>(text); }

std::unique_ptr<dataaccess::TSQLParser> NewPgStreamParser(platform::TStream& stream, dataaccess::Encoding* encoding) {
  return std::make_unique<pg::TPgParser>(stream, encoding);
}

// Row values and the names inside setval calls both go through the driver's text converter, so one
// escaping rule covers them. The converter returns UTF-8, which is decoded back to String for the
// dump line.
String TextLiteral(const String& value) {
  return platform::Utf8ToString(
      pg::TPgTextConverter::ValueToText(value, nullptr, dataaccess::dcString, true, true, false));
}

// A field read as the server's text, as an SQL literal.
String PgLiteral(platform::TField* field) { return field->IsNull() ? String(u"NULL") : TextLiteral(field->AsString()); }

// Whether the sequence `sequence` names counts down (pg_sequence, as
// identities, from server 10 on).
String DescendingOf(const String& sequence, bool identity) {
  // The pg_sequence catalog is named only when the flag is set, because a server without it would
  // reject the whole statement. For a column with no sequence the subselect yields NULL, which
  // coalesce turns into false.
  return identity ? u"coalesce((select seqincrement < 0 from pg_catalog.pg_sequence where seqrelid = " + sequence +
                        u"), false)"
                  : String(u"false");
}

// Inner quotes are doubled before wrapping, so a"b becomes "a""b". Quoting even plain names keeps
// mixed case and reserved words intact.
String QuotedIdentifier(const String& name) {
  return u"\"" + platform::StringReplace(name, u"\"", u"\"\"", {platform::rfReplaceAll}) + u"\"";
}

}  // namespace

TCustomPgDumpProcessor::TTableColumns TCustomPgDumpProcessor::ColumnsOf(TCustomDADataSet& q) {
  TTableColumns columns;
  int32_t table_oid = 0;
  // The first field that comes from a real table decides which table is examined. Computed fields
  // report no table and are passed over; if no field has one, the result stays empty and neither
  // DEFAULT nor setval is written.
  for (int i = 0; i < q.FieldCount() && table_oid == 0; ++i) {
    auto* fd = dynamic_cast<pg::TPgSQLFieldDesc*>(q.GetFieldDesc(q.Fields()->Fields(i)));
    if (fd != nullptr) table_oid = fd->TableOID();
  }
  if (table_oid == 0) return columns;
  auto* pc = dynamic_cast<pg::TPgSQLConnection*>(Connection()->IConnection());
  // With another kind of connection the version counts as 0, which selects the SQL without the
  // newer catalog columns.
  const int version = pc != nullptr ? pc->GetMajorServerVersion() : 0;
  const bool identity = version >= pg::kIdentityColumnsVersion;
  // A serial's or an identity's sequence, and whether it counts down.
  const String sequence = u"pg_catalog.pg_get_serial_sequence(attrelid::regclass::text, attname)";
  const String descending = DescendingOf(sequence + u"::regclass", identity);
  // Object identifiers are unsigned 32-bit numbers, but the field descriptor holds them signed.
  // Going through uint32_t first keeps large ones right: -1294967296 is written as 3000000000.
  const String oid_text = platform::IntToStr(static_cast<int64_t>(static_cast<uint32_t>(table_oid)));
  std::unique_ptr<TCustomDADataSet> catalog = CreateQuery();
  catalog->SQL()->SetText(
      u"select attnum, " + String(version >= pg::kGeneratedColumnsVersion ? u"attgenerated <> ''" : u"false") + u", " +
      String(identity ? u"attidentity <> ''" : u"false") + u", " + sequence + u" is not null, attname, " + descending +
      u" from pg_catalog.pg_attribute where attnum > 0 and not attisdropped and attrelid = " + oid_text +
      u" order by attnum");
  catalog->Open();
  platform::ScopeExit close{[&catalog] { catalog->Close(); }};
  platform::TFields* f = catalog->Fields();
  for (catalog->First(); !catalog->Eof(); catalog->Next()) {
    if (f->Fields(2)->AsBoolean()) columns.has_identity = true;
    // The entry starts with an empty shared name, meaning owned by this column alone.
    // AddSharedSequences may fill the name in later.
    if (f->Fields(3)->AsBoolean()) columns.sequenced.push_back({f->Fields(4)->AsString(), f->Fields(5)->AsBoolean(), String()});
    if (!f->Fields(1)->AsBoolean()) continue;
    const int attnum = f->Fields(0)->AsInteger();
    // A query may select the same column more than once or mix in another table, so each field is
    // tested on both table and column number, and every match is marked.
    for (int i = 0; i < q.FieldCount(); ++i) {
      auto* fd = dynamic_cast<pg::TPgSQLFieldDesc*>(q.GetFieldDesc(q.Fields()->Fields(i)));
      if (fd != nullptr && fd->TableOID() == table_oid && fd->TableCol() == attnum)
        columns.generated.insert(q.Fields()->Fields(i));
    }
  }
  // This must follow the loop, since it looks up the owned entries collected there.
  AddSharedSequences(oid_text, identity, columns);
  return columns;
}

// The sequences the table's column defaults read, and the owned ones that
// another column's default reads too: a restore of one table must not set
// such a sequence back below the keys of another.
void TCustomPgDumpProcessor::AddSharedSequences(const String& table_oid, bool identity, TTableColumns& columns) {
  // The sequences read by the defaults of the columns `where` names (the
  // default depends on them).
  const auto read_by_defaults = [](const String& where) {
    return u"(select d.refobjid from pg_catalog.pg_depend d join pg_catalog.pg_attrdef ad on d.objid = ad.oid "
           u"where d.classid = 'pg_catalog.pg_attrdef'::pg_catalog.regclass and "
           u"d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass and " +
           where + u")";
  };
  const String this_column = u"ad.adrelid = a.attrelid and ad.adnum = a.attnum";
  std::unique_ptr<TCustomDADataSet> catalog = CreateQuery();
  // A sequence is a candidate if the column owns it or its default reads it. The outer WHERE then
  // drops those owned by the column and read by no other, which keep their plain entry. IS
  // DISTINCT FROM also works when the column owns nothing and the owned value is NULL. The schema
  // prefix is left out when sequence and table share a schema, because the dump's search path
  // already covers it.
  catalog->SQL()->SetText(
      u"select a.attname, coalesce(s.oid = a.owned, false), case when s.relnamespace = t.relnamespace then '' else "
      u"pg_catalog.quote_ident(n.nspname) || '.' end || pg_catalog.quote_ident(s.relname), " +
      DescendingOf(u"s.oid", identity) +
      u" from (select attrelid, attnum, attname, "
      u"pg_catalog.pg_get_serial_sequence(attrelid::regclass::text, attname)::regclass as owned "
      u"from pg_catalog.pg_attribute where attnum > 0 and not attisdropped and attrelid = " +
      table_oid + u") a join pg_catalog.pg_class s on s.relkind = 'S' and (s.oid = a.owned or s.oid in " +
      read_by_defaults(this_column) +
      u") join pg_catalog.pg_namespace n on n.oid = s.relnamespace join pg_catalog.pg_class t on t.oid = a.attrelid "
      u"where s.oid is distinct from a.owned or s.oid in " +
      read_by_defaults(u"not (" + this_column + u")") + u" order by a.attnum");
  catalog->Open();
  platform::ScopeExit close{[&catalog] { catalog->Close(); }};
  platform::TFields* f = catalog->Fields();
  for (catalog->First(); !catalog->Eof(); catalog->Next()) {
    const String column = f->Fields(0)->AsString();
    const String name = f->Fields(2)->AsString();
    // Only an entry still without a shared name can be the column's own. A column whose default
    // reads two foreign sequences thus gets two separate entries.
    auto own = std::find_if(columns.sequenced.begin(), columns.sequenced.end(),
                            [&](const TTableColumns::TSequenced& c) { return c.column == column && c.shared.empty(); });
    if (f->Fields(1)->AsBoolean() && own != columns.sequenced.end())
      own->shared = name;
    else
      columns.sequenced.push_back({column, f->Fields(3)->AsBoolean(), name});
  }
}

TSQLParserClass TPgScriptProcessor::GetParserClass() const { return NewPgParser; }

TSQLStreamParserClass TPgScriptProcessor::GetStreamParserClass() const { return NewPgStreamParser; }

// A non-empty query replaces the table list with the single table it reads, as BackupData takes
// its names from there. A join is refused, because rows from two tables cannot be restored into
// one.
void TCustomPgDumpProcessor::CheckQuery(const String& query) {
  if (query.empty()) {
    TDADumpProcessor::CheckQuery(query);
    return;
  }
  owner_->Tables()->Clear();
  EnsureQuery();
  dataaccess::TCRCommand* command = query_->IRecordSet()->GetCommand();
  dataaccess::TCRTablesInfo tables(command->GetTableInfoClass());
  command->SQLInfo()->ParseTablesInfo(query, &tables);
  if (tables.Count() != 1) throw Exception(u"Query must contain one table");
  owner_->Tables()->Add(tables.Items(0)->TableName());
}

std::unique_ptr<TCustomDADataSet> TCustomPgDumpProcessor::CreateQuery() {
  std::unique_ptr<TCustomDADataSet> q(Connection()->CreateDataSet());
  q->SetReadOnly(true);
  // The connection is verified before the record set is requested, and the record set must exist
  // before properties are put on it.
  VerifyConnection(*q);
  q->CheckIRecordSet();
  q->IRecordSet()->SetProp(prop::ExtendedFieldsInfo, false);
  q->IRecordSet()->SetProp(prop::OIDAsInt, true);
  return q;
}

void TCustomPgDumpProcessor::BackupData(const String& query) {
  EnsureQuery();
  platform::TStringList tables;
  const bool from_list = TablesToDump(tables);
  // Forgetting the last schema makes a second run write its own SET line instead of relying on the
  // previous dump.
  cur_schema_.clear();
  const bool quote_names = owner_->Options()->QuoteNames();
  dataaccess::TSQLInfo* info = GetSQLInfo();
  const int n = tables.Count();
  for (int k = 1; k <= n; ++k) {
    const String& name = tables.Strings(k - 1);
    String schema, table;
    const size_t dot = name.find(u'.');
    // The split is at the first dot, and a leading dot does not count as a schema. So sales.orders
    // gives sales and orders, while orders alone gets the connection's cached schema, or public
    // for another connection type.
    if (dot != String::npos && dot >= 1) {
      schema = info->NormalizeName(name.substr(0, dot), quote_names, false);
      table = name.substr(dot + 1);
    } else {
      auto* pc = dynamic_cast<pg::TPgSQLConnection*>(Connection()->IConnection());
      schema = QuoteName(pc != nullptr ? pc->GetCachedSchema() : String(u"public"));
      table = name;
    }
    table = from_list ? info->NormalizeName(table, quote_names, false) : QuoteName(table);
    // Only a change from the previous table writes a line: a.x, a.y, b.z gives two SET lines, but
    // a.x, b.z, a.y gives three.
    if (schema != cur_schema_) {
      cur_schema_ = schema;
      AddLine(String());
      AddLine(u"SET search_path = " + schema + u", pg_catalog;");
    }
    BackupTable(schema, table, n, k, query);
  }
}

void TCustomPgDumpProcessor::BackupTable(const String& schema, const String& table, int object_count,
                                         int object_num, const String& query) {
  std::unique_ptr<TCustomDADataSet> q = CreateQuery();
  // Must be set before Open, so that values arrive in the server's text form that PgLiteral
  // quotes.
  q->IRecordSet()->SetProp(prop::FieldsAsText, true);
  q->SQL()->SetText(!query.empty() ? query : u"SELECT * FROM " + schema + u"." + table);
  q->Open();
  // Declared after the data set, so it closes the set before the pointer frees it, also when
  // writing a row throws.
  struct Close {
    TCustomDADataSet* q;
    ~Close() { q->Close(); }
  } close{q.get()};
  // A generated column takes its DEFAULT; identity values are kept as they were.
  const TTableColumns columns = ColumnsOf(*q);
  WriteRows(
      *q, table, object_count, object_num,
      [&columns](platform::TField* f) { return columns.generated.count(f) != 0 ? String(u"DEFAULT") : PgLiteral(f); },
      columns.has_identity);
  // Played back into a fresh table, the next generated key follows the
  // restored ones: each owned sequence is set past the keys the table holds.
  if (q->IsEmpty()) return;
  // A shared one only moves on, past the keys of this table and its own
  // value (other tables' keys).
  for (const TTableColumns::TSequenced& c : columns.sequenced) {
    const String column = QuotedIdentifier(c.column);
    // The key furthest along the counting direction is the last one: for -1, -2, -3 on a
    // descending sequence that is min, -3.
    const String last = String(c.descending ? u"min(" : u"max(") + column + u")";
    if (c.shared.empty()) {
      // The column is passed as a plain text literal, since pg_get_serial_sequence does not parse
      // it as an identifier, whereas the table name is parsed and keeps its quotes. With 42 as the
      // highest key, the next value is 43. HAVING yields no row when there is no key, so setval is
      // not called.
      AddLine(u"SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence(" + TextLiteral(table) + u", " +
              TextLiteral(c.column) + u"), " + last + u") FROM " + table + u" HAVING " + last + u" IS NOT NULL;");
    } else {
      // The comparison is evaluated when the dump is played back, against the sequence as it
      // stands then. With restored keys up to 42 and a last value of 100 it stays at 100;
      // descending, -3 against -10 stays at -10.
      AddLine(u"SELECT pg_catalog.setval(" + TextLiteral(c.shared) + u", " +
              (c.descending ? u"least(" : u"greatest(") + last + u", (SELECT last_value FROM " + c.shared +
              u"))) FROM " + table + u" HAVING " + last + u" IS NOT NULL;");
    }
  }
}

}  // namespace uni
