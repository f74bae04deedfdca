// The PostgreSQL script and dump processors.
#include "dataaccess/components/pg_script_processor.h"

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

PLATFORM_CLASS_INFO(TPgScriptProcessor) {}
PLATFORM_CLASS_INFO(TCustomPgDumpProcessor) {}

namespace {

std::unique_ptr<dataaccess::TSQLParser> NewPgParser(const String& text) { return std::make_unique<pg::TPgParser>(text); }

std::unique_ptr<dataaccess::TSQLParser> NewPgStreamParser(platform::TStream& stream, dataaccess::Encoding* encoding) {
  return std::make_unique<pg::TPgParser>(stream, encoding);
}

String TextLiteral(const String& value) {
  return platform::Utf8ToString(
      pg::TPgTextConverter::ValueToText(value, nullptr, dataaccess::dcString, true, true, false));
}

// A field read as the server's text, as an SQL literal.
String PgLiteral(platform::TField* field) { return field->IsNull() ? String(u"NULL") : TextLiteral(field->AsString()); }

String QuotedIdentifier(const String& name) {
  return u"\"" + platform::StringReplace(name, u"\"", u"\"\"", {platform::rfReplaceAll}) + u"\"";
}

}  // namespace

TCustomPgDumpProcessor::TTableColumns TCustomPgDumpProcessor::ColumnsOf(TCustomDADataSet& q) {
  TTableColumns columns;
  int32_t table_oid = 0;
  for (int i = 0; i < q.FieldCount() && table_oid == 0; ++i) {
    auto* fd = dynamic_cast<pg::TPgSQLFieldDesc*>(q.GetFieldDesc(q.Fields()->Fields(i)));
    if (fd != nullptr) table_oid = fd->TableOID();
  }
  if (table_oid == 0) return columns;
  auto* pc = dynamic_cast<pg::TPgSQLConnection*>(Connection()->IConnection());
  const int version = pc != nullptr ? pc->GetMajorServerVersion() : 0;
  const bool identity = version >= pg::kIdentityColumnsVersion;
  // A serial's or an identity's sequence, and whether it counts down
  // (pg_sequence, as identities, from 10 on).
  const String sequence = u"pg_catalog.pg_get_serial_sequence(attrelid::regclass::text, attname)";
  const String descending = identity ? u"coalesce((select seqincrement < 0 from pg_catalog.pg_sequence where seqrelid = " +
                                           sequence + u"::regclass), false)"
                                     : String(u"false");
  std::unique_ptr<TCustomDADataSet> catalog = CreateQuery();
  catalog->SQL()->SetText(
      u"select attnum, " + String(version >= pg::kGeneratedColumnsVersion ? u"attgenerated <> ''" : u"false") + u", " +
      String(identity ? u"attidentity <> ''" : u"false") + u", " + sequence + u" is not null, attname, " + descending +
      u" from pg_catalog.pg_attribute where attnum > 0 and not attisdropped and attrelid = " +
      platform::IntToStr(static_cast<int64_t>(static_cast<uint32_t>(table_oid))) + u" order by attnum");
  catalog->Open();
  platform::ScopeExit close{[&catalog] { catalog->Close(); }};
  platform::TFields* f = catalog->Fields();
  for (catalog->First(); !catalog->Eof(); catalog->Next()) {
    if (f->Fields(2)->AsBoolean()) columns.has_identity = true;
    if (f->Fields(3)->AsBoolean()) columns.sequenced.push_back({f->Fields(4)->AsString(), f->Fields(5)->AsBoolean()});
    if (!f->Fields(1)->AsBoolean()) continue;
    const int attnum = f->Fields(0)->AsInteger();
    for (int i = 0; i < q.FieldCount(); ++i) {
      auto* fd = dynamic_cast<pg::TPgSQLFieldDesc*>(q.GetFieldDesc(q.Fields()->Fields(i)));
      if (fd != nullptr && fd->TableOID() == table_oid && fd->TableCol() == attnum)
        columns.generated.insert(q.Fields()->Fields(i));
    }
  }
  return columns;
}

TSQLParserClass TPgScriptProcessor::GetParserClass() const { return NewPgParser; }

TSQLStreamParserClass TPgScriptProcessor::GetStreamParserClass() const { return NewPgStreamParser; }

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
  cur_schema_.clear();
  const bool quote_names = owner_->Options()->QuoteNames();
  dataaccess::TSQLInfo* info = GetSQLInfo();
  const int n = tables.Count();
  for (int k = 1; k <= n; ++k) {
    const String& name = tables.Strings(k - 1);
    String schema, table;
    const size_t dot = name.find(u'.');
    if (dot != String::npos && dot >= 1) {
      schema = info->NormalizeName(name.substr(0, dot), quote_names, false);
      table = name.substr(dot + 1);
    } else {
      auto* pc = dynamic_cast<pg::TPgSQLConnection*>(Connection()->IConnection());
      schema = QuoteName(pc != nullptr ? pc->GetCachedSchema() : String(u"public"));
      table = name;
    }
    table = from_list ? info->NormalizeName(table, quote_names, false) : QuoteName(table);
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
  q->IRecordSet()->SetProp(prop::FieldsAsText, true);
  q->SQL()->SetText(!query.empty() ? query : u"SELECT * FROM " + schema + u"." + table);
  q->Open();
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
  for (const TTableColumns::TSequenced& c : columns.sequenced) {
    const String column = QuotedIdentifier(c.column);
    const String last = String(c.descending ? u"min(" : u"max(") + column + u")";
    AddLine(u"SELECT pg_catalog.setval(pg_catalog.pg_get_serial_sequence(" + TextLiteral(table) + u", " +
            TextLiteral(c.column) + u"), " + last + u") FROM " + table + u" HAVING " + last + u" IS NOT NULL;");
  }
}

}  // namespace uni
