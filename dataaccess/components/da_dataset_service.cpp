// The SQL dataset's service: key fields, the updating table, generated
// update statements, and the updater that sends them.
#include "dataaccess/components/da_dataset_service.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/data.h"
#include "dataaccess/common/sql_info.h"
#include "dataaccess/common/xml_text_writer.h"
#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_metadata.h"
#include "dataaccess/components/da_params.h"
#include "dataaccess/components/da_transaction.h"
#include "dataaccess/components/da_update_sql.h"
#include "platform/core/format.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/db/db_consts.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"

namespace uni {

using namespace platform;
namespace prop = dataaccess::prop;

namespace {
const char16_t kCRLF[] = u"\r\n";
const char16_t kKeyFieldsNotFound[] = u"Key fields not found";
const char16_t kBadStatementType[] = u"Bad statement type";
const char16_t kTableNameMissing[] = u"TableInfo name must be provided";
const char16_t kKeyFieldNotFound[] = u"%s: Key field '%s' not found";
const char16_t kKeyFieldOfAnotherTable[] = u"%s: Key field '%s' is not a column of the updating table";
const char16_t kWrongUpdatingTable[] = u"Wrong UpdatingTable value - table %s is unknown";
const char16_t kOpenNextNotSupported[] = u"Operation is not supported by the database";

}  // namespace

bool IsBlobType(TFieldType type) {
  return type == ftBlob || type == ftMemo || type == ftWideMemo || type == ftGraphic || type == ftFmtMemo ||
         type == ftOraBlob || type == ftOraClob;
}

namespace {
bool IsNaN(const Variant& v) {
  const TVarType type = v.VarType();
  return (type == varDouble || type == varSingle) && std::isnan(v.AsDouble());
}
}  // namespace

bool SameFieldValue(const Variant& a, const Variant& b) {
  if (VarIsNull(a) || VarIsNull(b)) return VarIsNull(a) && VarIsNull(b);
  // As the server compares them: NaN equals NaN and differs from numbers.
  if (IsNaN(a) || IsNaN(b)) return IsNaN(a) && IsNaN(b);
  try {
    if (VarIsArray(a) || VarIsArray(b)) {
      if (!VarIsArray(a) || !VarIsArray(b)) return false;
      const std::span<const uint8_t> x = VarArrayBytes(a);
      const std::span<const uint8_t> y = VarArrayBytes(b);
      return std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
    return a == b;
  } catch (const Exception&) {
    try {
      return a.AsString() == b.AsString();
    } catch (const Exception&) {
      return false;
    }
  }
}

namespace {

// The value a statement of `type` sends for a field.
Variant NewValueOf(TField* field) { return field->Value(); }

}  // namespace

namespace {

// Whether a statement finds its row by the record's values before the edit.
bool FindsRowByOldValues(TField* field, TStatementType type) {
  // A refresh reads the row as it is now (after an insert or update, by
  // its new key).
  if (type == stRefresh) return false;
  if (type == stDelete || type == stLock) {
    // While cached changes are applied the row is found by its values
    // before the change (a lock just before an update).
    auto* ds = dynamic_cast<TCustomDADataSet*>(field->DataSet());
    const bool applying = ds != nullptr && ds->InCacheProcessing();
    return field->DataSet()->State() == dsEdit || applying;
  }
  return true;
}

// A row whose posts a lost or rolled back transaction took with it is on
// the server as the values kept from before them (its key may have changed
// in them); a re-read right after the record's own change finds it by the
// record's values.
const Variant* HeldBeforeUndonePost(TField* field, TStatementType type) {
  auto* ds = dynamic_cast<TCustomDADataSet*>(field->DataSet());
  if (ds == nullptr) return nullptr;
  const TDataSetState state = ds->State();
  if (state == dsInsert || (type == stRefresh && state != dsBrowse)) return nullptr;
  const TCustomDADataSet::TRowValues* undone = ds->ActiveUndonePost();
  if (undone == nullptr) return nullptr;
  for (const auto& [f, value] : *undone)
    if (f == field) return &value;
  return nullptr;
}

}  // namespace

bool IsDateTimeType(TFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

bool FieldValueLosesStoredValue(TFieldType type) {
  switch (type) {
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftFixedWideChar:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: return true;
    default: return false;
  }
}

Variant StatementOldValue(TField* field, TStatementType type) {
  if (const Variant* held = HeldBeforeUndonePost(field, type)) return *held;
  return FindsRowByOldValues(field, type) ? field->OldValue() : field->Value();
}

Variant StatementStoredOldValue(TField* field, TStatementType type) {
  if (const Variant* held = HeldBeforeUndonePost(field, type)) return *held;
  auto* ds = dynamic_cast<dataaccess::TMemDataSet*>(field->DataSet());
  if (ds == nullptr || !FieldValueLosesStoredValue(field->DataType())) return StatementOldValue(field, type);
  return ds->StoredFieldValue(field, FindsRowByOldValues(field, type));
}

namespace {

std::vector<String> SplitNames(const String& text) {
  std::vector<String> names;
  String current;
  for (char16_t ch : text + u";") {
    if (ch == u';' || ch == u',') {
      current = Trim(current);
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current += ch;
    }
  }
  return names;
}
}  // namespace

// ---- Generator -------------------------------------------------------------------------

String TDASQLGenerator::QuoteName(const String& name) const {
  TCustomDADataSet* ds = service_->DADataSet();
  dataaccess::TSQLInfo* info = ds->SQLInfo();
  return ds->Options()->QuoteNames() ? info->Quote(name) : info->QuoteIfNeed(name);
}

String TDASQLGenerator::FieldSQLName(TField* field) const { return QuoteName(service_->ActualFieldName(field)); }

String TDASQLGenerator::ColumnAlias(int index) { return u"_" + IntToStr(index); }

int TDASQLGenerator::AliasIndex(const String& text) {
  if (text.size() < 2 || text[0] != u'_') return -1;
  int value = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9' || value > 100000) return -1;
    value = value * 10 + (text[i] - u'0');
  }
  return value;
}

String TDASQLGenerator::GenerateTableSQL(const String& table_name, const String& order_fields) const {
  TCustomDADataSet* ds = service_->DADataSet();
  ds->CheckIRecordSet();
  String text = u"SELECT * FROM " + ds->SQLInfo()->NormalizeName(table_name, ds->Options()->QuoteNames()) + u"\r";
  if (!Trim(order_fields).empty()) text += u"ORDER BY " + Trim(order_fields);
  return text + u"\r";
}

// A parameter of the dataset's own statement of the same name in any letter
// case would share the marker (a refresh through that statement): a number
// sets the generated one apart.
String TDASQLGenerator::ParamName(TField* field, bool old) const {
  const String base = (old ? String(u"Old_") : String()) + field->FieldName();
  const TDAParams* own = service_->DADataSet()->Params();
  String name = base;
  for (int n = 1; own->FindParam(name) != nullptr; ++n) name = base + u"_" + IntToStr(n);
  return name;
}

// Quoted like a column name: a field name with blanks or capitals would
// otherwise end the parameter early or be folded.
String TDASQLGenerator::NamedMarker(TField* field, bool old) const {
  const String name = ParamName(field, old);
  TCustomDADataSet* ds = service_->DADataSet();
  dataaccess::TSQLInfo* info = ds->SQLInfo();
  return u":" + (ds->Options()->QuoteNames() || info->QuotesNeeded(field->FieldName()) ? info->Quote(name) : name);
}

TDAParamInfo* TDASQLGenerator::AddParamItems(const String& name, TField* field, bool old) {
  if (params_ == nullptr) return nullptr;
  params_->CreateParam(ftUnknown, name, ptInput);
  if (info_ == nullptr) return nullptr;
  auto* item = static_cast<TDAParamInfo*>(info_->Add());
  item->SetField(field);
  item->SetOld(old);
  item->SetParamIndex(-1);
  return item;
}

void TDASQLGenerator::AppendParam(String& sb, TField* field, bool old, TStatementType) {
  sb += NamedMarker(field, old);
  AddParamItems(ParamName(field, old), field, old);
}

bool TDASQLGenerator::RefreshReadsOwnSQL() const {
  TCustomDADataSet* ds = service_->DADataSet();
  return ds->Options()->full_refresh || ds->ReadOnly();
}

bool TDASQLGenerator::ValueIsNull(TField* field, bool old, TStatementType type) {
  return VarIsNull(old ? StatementOldValue(field, type) : NewValueOf(field));
}

bool TDASQLGenerator::ValueChanged(TField* field) {
  // A row whose posts a transaction took with it: the server holds the
  // values kept from before them, and what differs from those is written
  // again, not only what this edit changed.
  TCustomDADataSet* ds = service_->DADataSet();
  if (ds->State() == dsEdit) {
    if (const TCustomDADataSet::TRowValues* undone = ds->ActiveUndonePost()) {
      for (const auto& [f, server] : *undone) {
        if (f != field) continue;
        return !SameFieldValue(server, IsDateTimeType(f->DataType()) ? ds->StoredFieldValue(f, false) : NewValueOf(f));
      }
    }
  }
  return !SameFieldValue(field->OldValue(), NewValueOf(field));
}

bool TDASQLGenerator::ComparesInRowCondition(TField* field) { return !IsBlobType(field->DataType()); }

String TDASQLGenerator::ConditionOperator(TField*, TStatementType) { return u" = "; }

String TDASQLGenerator::Joined() const { return header_ + fld_sb_ + middle_ + fld_param_sb_ + cond_sb_ + footer_; }

// KeyFields naming a column of another table of the SELECT (or an
// expression) would find the updating table's rows by another row's value.
std::vector<TField*> TDASQLGenerator::TableKeyFields() const {
  std::vector<TField*> keys = service_->KeyFields();
  TCustomDADataSet* ds = service_->DADataSet();
  for (TField* f : keys) {
    if (!ds->KeyFields().empty() && !service_->IsUpdatingTableField(f))
      DatabaseError(Format(kKeyFieldOfAnotherTable, {ds->Name(), f->FieldName()}));
  }
  return keys;
}

void TDASQLGenerator::BuildConditions(TStatementType type) {
  std::vector<TField*> cond_fields = TableKeyFields();
  TCustomDADataSet* ds = service_->DADataSet();
  // A unique key lets rows with a null in it repeat: such a row is told
  // apart by its other columns too.
  const bool null_in_key = std::any_of(cond_fields.begin(), cond_fields.end(),
                                       [&](TField* f) { return ValueIsNull(f, true, type); });
  if (cond_fields.empty() || null_in_key) {
    for (TField* f : service_->DataFields()) {
      if (ComparesInRowCondition(f) && std::find(cond_fields.begin(), cond_fields.end(), f) == cond_fields.end())
        cond_fields.push_back(f);
    }
  }
  if (cond_fields.empty()) DatabaseError(kKeyFieldsNotFound);
  // A refresh through the dataset's own statement names the updating
  // table's alias, since the FROM list may join columns of the same name.
  String prefix;
  if (type == stRefresh && RefreshReadsOwnSQL()) {
    if (dataaccess::TCRTableInfo* info = service_->UpdatingTableInfo()) {
      const String table = info->TableAlias().empty() ? info->TableName() : info->TableAlias();
      prefix = ds->SQLInfo()->NormalizeName(table, ds->Options()->QuoteNames()) + u".";
    }
  }
  for (TField* f : cond_fields) {
    if (!cond_sb_.empty()) cond_sb_ += u" AND ";
    cond_sb_ += prefix + FieldSQLName(f);
    if (ValueIsNull(f, true, compare_as_lock_ ? stLock : type)) {
      cond_sb_ += u" IS NULL";
    } else {
      cond_sb_ += ConditionOperator(f, compare_as_lock_ ? stLock : type);
      AppendParam(cond_sb_, f, true, type);
    }
  }
}

void TDASQLGenerator::BuildInsert(const String& table_sql, bool modified_only) {
  for (TField* f : service_->DataFields()) {
    if (modified_only && ValueIsNull(f, false, stInsert)) continue;
    if (!fld_sb_.empty()) {
      fld_sb_ += u", ";
      fld_param_sb_ += u", ";
    }
    fld_sb_ += FieldSQLName(f);
    AppendParam(fld_param_sb_, f, false, stInsert);
  }
  if (fld_sb_.empty()) {
    header_ = u"INSERT INTO " + table_sql + kCRLF + u"DEFAULT VALUES";
    return;
  }
  header_ = u"INSERT INTO " + table_sql + kCRLF + u"  (";
  middle_ = String(u")") + kCRLF + u"VALUES" + kCRLF + u"  (";
  footer_ = u")";
}

void TDASQLGenerator::BuildUpdate(const String& table_sql, bool modified_only) {
  for (TField* f : service_->DataFields()) {
    if (!ValueChanged(f) && (modified_only || !WritesUnchanged(f))) continue;
    if (!fld_sb_.empty()) fld_sb_ += u", ";
    fld_sb_ += FieldSQLName(f) + u" = ";
    AppendParam(fld_sb_, f, false, stUpdate);
  }
  if (fld_sb_.empty()) {
    if (params_ != nullptr) params_->Clear();
    if (info_ != nullptr) info_->Clear();
    return;
  }
  header_ = u"UPDATE " + table_sql + kCRLF + u"SET" + kCRLF + u"  ";
  middle_ = String(kCRLF) + u"WHERE" + kCRLF + u"  ";
  BuildConditions(stUpdate);
}

void TDASQLGenerator::BuildLock(const String& table_sql) {
  header_ = u"SELECT NULL FROM " + table_sql + kCRLF + u"WHERE" + kCRLF + u"  ";
  BuildConditions(stLock);
  footer_ = String(kCRLF) + u"FOR UPDATE NOWAIT";
}

String TDASQLGenerator::GenerateSQL(TStatementType type, TDAParams* params, bool modified_only,
                                    TDAParamsInfo* info) {
  params_ = params;
  info_ = info;
  ScopeExit reset([this] {
    params_ = nullptr;
    info_ = nullptr;
  });
  if (params != nullptr) params->Clear();
  if (info != nullptr) info->Clear();
  for (String* piece : {&header_, &fld_sb_, &middle_, &fld_param_sb_, &cond_sb_, &footer_}) piece->clear();
  BuildStatement(type, modified_only);
  return Joined();
}

String TDASQLGenerator::GenerateLockingRefresh(TDAParams* params, TDAParamsInfo* info) {
  compare_as_lock_ = true;
  ScopeExit reset([this] { compare_as_lock_ = false; });
  return GenerateSQL(stRefresh, params, false, info);
}

void TDASQLGenerator::BuildStatement(TStatementType type, bool modified_only) {
  TCustomDADataSet* ds = service_->DADataSet();
  const String table = service_->UpdatingTable();
  // Without an updating table a row cannot be read or locked by itself; a
  // change still fails loudly.
  if (table.empty() && type != stInsert && type != stUpdate && type != stDelete) return;
  if (table.empty()) DatabaseError(kTableNameMissing);
  const String table_sql = ds->SQLInfo()->NormalizeName(table, ds->Options()->QuoteNames());

  switch (type) {
    case stInsert: BuildInsert(table_sql, modified_only); return;
    case stUpdate: BuildUpdate(table_sql, modified_only); return;
    case stDelete:
      header_ = u"DELETE FROM " + table_sql + kCRLF + u"WHERE" + kCRLF + u"  ";
      BuildConditions(stDelete);
      return;
    case stLock: BuildLock(table_sql); return;
    case stRefresh: {
      if (RefreshReadsOwnSQL()) {
        // The dataset's own statement narrowed to the row, so joined and
        // computed columns are read again too; its columns come back by
        // name.
        BuildConditions(stRefresh);
        header_ = AddWhereToSQL(ds->BaseSQL(), cond_sb_, ds->ClauseParserClass(), false);
        cond_sb_.clear();
        return;
      }
      // Columns come back as _n, the record-set position of their field.
      String list;
      const std::vector<TField*> data = service_->DataFields();
      const std::vector<TField*> select = data.empty() ? service_->KeyFields() : data;
      for (size_t i = 0; i < select.size(); ++i) {
        if (i > 0) list += u", ";
        list += FieldSQLName(select[i]) + u" AS " + ColumnAlias(select[i]->FieldNo() - 1);
      }
      String from = table_sql;
      dataaccess::TCRTableInfo* info = service_->UpdatingTableInfo();
      if (info != nullptr && !info->TableAlias().empty())
        from += u" " + ds->SQLInfo()->NormalizeName(info->TableAlias(), ds->Options()->QuoteNames());
      header_ = u"SELECT " + list + u" FROM " + from + kCRLF + u"WHERE" + kCRLF + u"  ";
      BuildConditions(stRefresh);
      return;
    }
    case stRefreshQuick:
      // The rows of the dataset's own statement, merged by key.
      header_ = ds->FinalSQL();
      return;
    case stRefreshCheckDeleted: {
      // The keys of every row the dataset's statement still reads, in key
      // order. Columns carry their table's alias or name, since the FROM
      // list may join other tables with columns of the same name.
      const String final_sql = ds->FinalSQL();
      dataaccess::TCRTableInfo* info = service_->UpdatingTableInfo();
      String prefix;
      if (info != nullptr) {
        const String table = info->TableAlias().empty() ? info->TableName() : info->TableAlias();
        prefix = ds->SQLInfo()->NormalizeName(table, ds->Options()->QuoteNames()) + u".";
      }
      String list, order;
      for (TField* k : TableKeyFields()) {
        if (!order.empty()) {
          list += u", ";
          order += u", ";
        }
        const String column = prefix + FieldSQLName(k);
        list += column;
        order += column;
        if (!SameText(service_->ActualFieldName(k), k->FieldName())) list += u" AS " + QuoteName(k->FieldName());
      }
      header_ = u"SELECT " + list + u" FROM " + Trim(GetFromText(final_sql, ds->ClauseParserClass(), false));
      const String where = Trim(GetWhereText(final_sql, ds->ClauseParserClass(), false));
      if (!where.empty()) header_ += u" WHERE " + where;
      header_ += u" ORDER BY " + order;
      return;
    }
    default:
      DatabaseError(kBadStatementType);
  }
}

// ---- Service ---------------------------------------------------------------------------

TDADataSetService::TDADataSetService(TCustomDADataSet* owner)
    : TDataSetService(owner), data_set_(owner), generator_(std::make_unique<TDASQLGenerator>(this)) {}

TDADataSetService::~TDADataSetService() = default;

platform::TClass TDADataSetService::FieldClassOf(platform::TFieldType field_type) const {
  if (field_type == platform::ftCursor) return TDACursorField::StaticClass();
  return TDataSetService::FieldClassOf(field_type);
}

void TDADataSetService::MakeUpdater() { ReplaceUpdater(std::make_unique<TDADataSetUpdater>(this)); }

TDADataSetUpdater* TDADataSetService::DAUpdater() const { return static_cast<TDADataSetUpdater*>(Updater()); }

void TDADataSetService::AfterDataPrepared() {
  key_fields_detected_ = false;
  identity_detected_ = false;
  // A field is read into a buffer of its type's native width: a descriptor
  // that claims more (the PostgreSQL driver describes 32-bit integers with
  // a pointer's width) would overrun it.
  dataaccess::TData* data = data_set_->Data();
  if (data == nullptr) return;
  for (int i = 0; i < data->FieldCount(); ++i) {
    dataaccess::TFieldDesc* desc = data->Fields().Items(i);
    const dataaccess::TDataTypeCode type = desc->DataType();
    if (type != dataaccess::dcInt8 && type != dataaccess::dcInt16 && type != dataaccess::dcUInt16 &&
        type != dataaccess::dcInt32 && type != dataaccess::dcUInt32 && type != dataaccess::dcBoolean) {
      continue;
    }
    const uint32_t native = dataaccess::DefaultFieldSize(type, desc->Length());
    if (desc->Size() > native) desc->SetSize(native);
  }
  SetFieldDescFlags();
}

// Columns of other tables of the SELECT and computed columns are read-only
// (or, with the option off, writable and not required), so an edit of them
// fails at once instead of being dropped when posted.
void TDADataSetService::SetFieldDescFlags() {
  dataaccess::TCRRecordSet* rs = data_set_->IRecordSet();
  if (rs == nullptr || rs->TablesInfo()->Count() == 0) return;
  dataaccess::TCRTableInfo* table = nullptr;
  try {
    table = UpdatingTableInfo();
  } catch (const EDatabaseError&) {
    return;  // reported when a statement is built
  }
  const bool read_only = data_set_->Options()->set_fields_read_only;
  for (int i = 0; i < rs->FieldCount(); ++i) {
    auto* desc = dynamic_cast<dataaccess::TCRFieldDesc*>(rs->Fields().Items(i));
    if (desc == nullptr || desc->HasParent() || desc->FieldDescKind() != dataaccess::fdkData) continue;
    const bool outside = desc->TableInfo() != nullptr ? desc->TableInfo() != table : IsComputedColumn(desc);
    if (read_only) {
      if (outside) desc->SetReadOnly(true);
    } else {
      desc->SetReadOnly(false);
      if (outside) desc->SetRequired(false);
    }
  }
}

void TDADataSetService::ApplyFieldsReadOnly() {
  if (data_set_->ReadOnly() || !data_set_->Options()->set_fields_read_only) return;
  for (int i = 0; i < data_set_->Fields()->Count(); ++i) {
    TField* f = data_set_->Fields()->Fields(i);
    if (f->FieldKind() == fkData) f->SetReadOnly(!IsUpdatingTableField(f));
  }
}

void TDADataSetService::WriteColumnAttributes(TField* field, dataaccess::TFieldDesc* field_desc,
                                              dataaccess::XmlTextWriter& writer, const String& column_alias) {
  dataaccess::TDataSetService::WriteColumnAttributes(field, field_desc, writer, column_alias);
  const auto* desc = dynamic_cast<const dataaccess::TCRFieldDesc*>(field_desc);
  if (desc != nullptr && desc->TableInfo() != nullptr && !desc->TableInfo()->TableName().empty())
    writer.WriteAttributeString(u"rs:basetable", desc->TableInfo()->TableName());
}

void TDADataSetService::AfterDataSetOpened() {
  // The key a data provider is given, kept for the dataset closed again. A
  // key the catalog must tell is found when asked: the rows may still be
  // arriving on the connection now.
  String own_names;
  if (dataaccess::TCRRecordSet* rs = data_set_->IRecordSet();
      rs != nullptr && rs->TablesInfo()->Count() > 0 &&
      (!data_set_->KeyFields().empty() || GetKeyFieldNames(own_names))) {
    data_set_->old_key_fields_ = data_set_->EffectiveKeyFields();
  }
  for (int i = 0; i < data_set_->Fields()->Count(); ++i) {
    TField* f = data_set_->Fields()->Fields(i);
    if (f->FieldKind() != fkData) continue;
    auto* desc = dynamic_cast<dataaccess::TCRFieldDesc*>(data_set_->GetFieldDesc(f));
    if (desc == nullptr) continue;
    if (data_set_->Options()->FieldsOrigin()) {
      if (desc->TableInfo() != nullptr) {
        f->SetOrigin(data_set_->SQLInfo()->NormalizeName(desc->TableInfo()->TableName(), false, true) + u"." +
                     desc->ActualName());
      } else {
        f->SetOrigin(desc->ActualName());
      }
    }
    if (desc->IsAutoIncrement()) f->SetAutoGenerateValue(arAutoInc);
  }
  if (data_set_->Options()->DefaultValues()) FillDefaultExpressions();
  if (data_set_->DefaultFields()) {
    for (TField* f : GetHiddenFields()) {
      f->SetVisible(false);
      f->SetReadOnly(true);
    }
  }
  if (TField* generated = DetectKeyGeneratorField()) generated->SetRequired(false);
}

void TDADataSetService::FillDefaultExpressions() {
  for (int i = 0; i < data_set_->Fields()->Count(); ++i) {
    TField* f = data_set_->Fields()->Fields(i);
    if (f->FieldKind() != fkData) continue;
    if (auto* desc = dynamic_cast<dataaccess::TCRFieldDesc*>(data_set_->GetFieldDesc(f)))
      f->SetDefaultExpression(desc->DefaultExpr());
  }
}

void TDADataSetService::ResetTableKeys() {
  key_fields_detected_ = false;
  identity_detected_ = false;
}

bool TDADataSetService::CanModify() const {
  const TCustomDADataSet* ds = data_set_;
  if (ds->ReadOnly()) return false;
  if (!ds->UniDirectional() &&
      (ds->LocalUpdate() || (ds->CachedUpdates() && ds->OnUpdateRecord()) || ds->UpdateObject() != nullptr))
    return true;
  for (int i = 0; i < ds->Fields()->Count(); ++i) {
    if (!ds->Fields()->Fields(i)->ReadOnly()) return true;
  }
  return false;
}

bool TDADataSetService::OpenNext() { throw Exception(kOpenNextNotSupported); }

TField* TDADataSetService::IdentityField() {
  if (!identity_detected_) {
    identity_field_ = DetectIdentityField();
    identity_detected_ = true;
  }
  return identity_field_;
}

String TDADataSetService::ActualFieldName(TField* field) const {
  dataaccess::TFieldDesc* desc = data_set_->GetFieldDesc(field);
  return desc != nullptr && !desc->ActualName().empty() ? desc->ActualName() : field->FieldName();
}

dataaccess::TCRTableInfo* TDADataSetService::UpdatingTableInfo() {
  dataaccess::TCRRecordSet* rs = data_set_->IRecordSet();
  if (rs == nullptr || rs->GetCommand() == nullptr) return nullptr;
  dataaccess::TCRTablesInfo* tables = rs->TablesInfo();
  if (tables->Count() == 0) {
    try {
      rs->GetCommand()->SQLInfo()->ParseTablesInfo(data_set_->FinalSQL(), tables);
    } catch (const Exception&) {
      return nullptr;
    }
  }
  if (tables->Count() == 0) return nullptr;
  if (data_set_->UpdatingTable().empty()) return tables->Items(0);
  const String name = data_set_->SQLInfo()->NormalizeName(data_set_->UpdatingTable());
  int index = tables->IndexByName(name);
  if (index < 0) index = tables->IndexByAlias(name);
  if (index < 0) DatabaseError(Format(kWrongUpdatingTable, {name}));
  return tables->Items(index);
}

String TDADataSetService::UpdatingTable() {
  dataaccess::TCRTableInfo* info = UpdatingTableInfo();
  if (info != nullptr) return info->TableName();
  // A SELECT without a table list (a function, say) writes the named table.
  return data_set_->UpdatingTable();
}

bool TDADataSetService::IsUpdatingTableField(TField* field) {
  if (field->FieldKind() != fkData) return false;
  auto* desc = dynamic_cast<dataaccess::TCRFieldDesc*>(data_set_->GetFieldDesc(field));
  if (desc == nullptr) return true;
  dataaccess::TCRRecordSet* rs = data_set_->IRecordSet();
  if (rs == nullptr || rs->TablesInfo()->Count() == 0) return true;
  if (desc->TableInfo() == nullptr) return !IsComputedColumn(desc);
  return desc->TableInfo() == UpdatingTableInfo();
}

void TDADataSetService::SplitTableName(const String& table_name, String& schema, String& table) {
  dataaccess::TSQLInfo* info = data_set_->SQLInfo();
  dataaccess::TExtTableInfo parts;
  info->SplitObjectName(table_name, parts);
  table = info->NormalizeName(parts.Table, false, true);
  schema = info->NormalizeName(parts.Schema.empty() ? GetCurrentSchema() : parts.Schema, false, true);
}

std::vector<String> TDADataSetService::GetDBKeyList(const String& table_name) {
  TCustomDAConnection* c = data_set_->UsedConnection();
  if (c == nullptr || table_name.empty()) return {};
  data_set_->BeginConnection(true);
  ScopeExit end([this] { data_set_->EndConnection(); });
  String schema, table;
  SplitTableName(table_name, schema, table);
  TDAMetaData meta(nullptr);
  meta.SetConnection(c);
  meta.SetTransaction(data_set_->UsedTransaction());
  meta.SetMetaDataKind(u"indexcolumns");
  meta.Restrictions()->SetText(u"table_schema=" + schema + u"\r\ntable_name=" + table + u"\r\nunique=1");
  meta.Open();
  std::vector<String> result;
  String index_name, index_schema;
  for (meta.First(); !meta.Eof(); meta.Next()) {
    const String name = meta.FieldByName(u"INDEX_NAME")->AsString();
    const String owner = meta.FieldByName(u"INDEX_SCHEMA")->AsString();
    if (!result.empty() && (name != index_name || owner != index_schema)) break;
    index_name = name;
    index_schema = owner;
    result.push_back(meta.FieldByName(u"COLUMN_NAME")->AsString());
  }
  return result;
}

std::vector<String> TDADataSetService::DetectKeyFields() {
  if (!data_set_->KeyFields().empty()) return SplitNames(data_set_->KeyFields());
  // Names found here stay whole: a column name may hold ';'.
  std::vector<String> result;
  for (int i = 0; i < data_set_->Fields()->Count(); ++i) {
    TField* f = data_set_->Fields()->Fields(i);
    dataaccess::TFieldDesc* desc = data_set_->GetFieldDesc(f);
    if (desc != nullptr && desc->IsKey()) result.push_back(f->FieldName());
  }
  if (!result.empty()) return result;
  if (TField* identity = IdentityField()) return {identity->FieldName()};
  if (UpdatingTableInfo() == nullptr) return result;
  // The first unique index of the updating table; a column the dataset does
  // not read leaves the key absent (a partial key would match other rows).
  for (const String& column : GetDBKeyList(UpdatingTable())) {
    // The catalog's name is exact: "A" and "a" are two columns.
    TField* found = nullptr;
    for (int i = 0; i < data_set_->Fields()->Count() && found == nullptr; ++i) {
      TField* f = data_set_->Fields()->Fields(i);
      if (f->FieldKind() == fkData && IsUpdatingTableField(f) && ActualFieldName(f) == column) found = f;
    }
    if (found == nullptr) return {};
    result.push_back(found->FieldName());
  }
  return result;
}

// Columns "Id" and "ID" are fields "Id" and "ID_1": a key name finds a
// field of its exact name, then a column of its exact name, and only then a
// field in another letter case.
TField* TDADataSetService::FindKeyField(const String& name) const {
  TFields* fields = data_set_->Fields();
  for (int i = 0; i < fields->Count(); ++i) {
    if (fields->Fields(i)->FieldName() == name) return fields->Fields(i);
  }
  for (int i = 0; i < fields->Count(); ++i) {
    TField* f = fields->Fields(i);
    if (f->FieldKind() == fkData && ActualFieldName(f) == name) return f;
  }
  return data_set_->FindField(name);
}

String TDADataSetService::FirstKeyName() const {
  const std::vector<String> names = SplitNames(data_set_->KeyFields());
  return names.empty() ? String() : names.front();
}

std::vector<TField*> TDADataSetService::KeyFields() {
  if (!key_fields_detected_) {
    detected_key_fields_ = DetectKeyFields();
    key_fields_detected_ = true;
  }
  std::vector<TField*> fields;
  for (const String& name : detected_key_fields_) {
    TField* field = FindKeyField(name);
    if (field == nullptr) DatabaseError(Format(kKeyFieldNotFound, {data_set_->Name(), name}));
    fields.push_back(field);
  }
  return fields;
}

std::vector<TField*> TDADataSetService::DataFields() {
  std::vector<TField*> fields;
  for (int i = 0; i < data_set_->Fields()->Count(); ++i) {
    TField* f = data_set_->Fields()->Fields(i);
    if (f->FieldKind() != fkData || f->ReadOnly() || f == IdentityField()) continue;
    // A column of another table of the SELECT, or a computed one, is not
    // written.
    if (!IsUpdatingTableField(f)) continue;
    fields.push_back(f);
  }
  return fields;
}

int TDADataSetService::GetRecCount() {
  TCustomDAConnection* c = data_set_->UsedConnection();
  if (c == nullptr) return 0;
  TCustomDADataSet* counter = c->CreateDataSet();
  std::unique_ptr<TCustomDADataSet> guard(counter);
  counter->SQL()->SetText(u"SELECT count(*) FROM (" + data_set_->FinalSQL() + u") t");
  counter->Params()->AssignValues(data_set_->Params());
  counter->SetFetchAll(true);
  counter->Open();
  return counter->Fields()->Fields(0)->AsInteger();
}

}  // namespace uni
