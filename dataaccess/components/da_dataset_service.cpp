// The SQL dataset's service: key fields, the updating table, generated
// update statements, and the updater that sends them.
#include "dataaccess/components/da_dataset_service.h"

#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/data.h"
#include "dataaccess/common/sql_info.h"
#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_transaction.h"
#include "dataaccess/components/da_update_sql.h"
#include "platform/core/format.h"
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
const char16_t kRefreshFailed[] = u"Refresh failed. Found %d records";
const char16_t kUpdateFailed[] = u"Update failed. Found %d records";

bool IsBlobType(TFieldType type) {
  return type == ftBlob || type == ftMemo || type == ftWideMemo || type == ftGraphic || type == ftFmtMemo ||
         type == ftOraBlob || type == ftOraClob;
}

bool SameValue(const Variant& a, const Variant& b) {
  if (VarIsNull(a) || VarIsNull(b)) return VarIsNull(a) && VarIsNull(b);
  try {
    return a == b;
  } catch (const Exception&) {
    return a.AsString() == b.AsString();
  }
}

// The value a statement of `type` sends for a field.
Variant NewValueOf(TField* field) { return field->Value(); }

Variant OldValueOf(TField* field, TStatementType type) {
  // A refresh reads the row as it is now (after an insert or update, by
  // its new key).
  if (type == stRefresh) return field->Value();
  if (type == stDelete || type == stLock) {
    return field->DataSet()->State() == dsEdit ? field->OldValue() : field->Value();
  }
  return field->OldValue();
}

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

String TDASQLGenerator::ParamName(TField* field, bool old) const {
  return (old ? String(u"Old_") : String()) + field->FieldName();
}

void TDASQLGenerator::AddParam(TDAParams* params, TField* field, bool old) const {
  if (params == nullptr) return;
  const String name = ParamName(field, old);
  TDAParam* p = params->FindParam(name);
  if (p == nullptr) p = params->CreateParam(ftUnknown, name, ptInput);
  (void)p;
}

String TDASQLGenerator::GenerateSQL(TStatementType type, TDAParams* params, bool modified_only) {
  TCustomDADataSet* ds = service_->DADataSet();
  const String table = service_->UpdatingTable();
  if (table.empty()) DatabaseError(kTableNameMissing);
  const String table_sql = ds->SQLInfo()->NormalizeName(table, ds->Options()->QuoteNames());
  if (params != nullptr) params->Clear();
  std::vector<TField*> data = service_->DataFields();
  std::vector<TField*> keys = service_->KeyFields();

  auto conditions = [&](TStatementType kind) {
    std::vector<TField*> cond_fields = keys;
    if (cond_fields.empty()) {
      for (TField* f : data) {
        if (!IsBlobType(f->DataType())) cond_fields.push_back(f);
      }
    }
    if (cond_fields.empty()) DatabaseError(kKeyFieldsNotFound);
    String text;
    for (TField* f : cond_fields) {
      if (!text.empty()) text += u" AND ";
      text += QuoteName(f->FieldName());
      const bool old = kind == stUpdate;
      const Variant value = old ? OldValueOf(f, kind) : OldValueOf(f, kind);
      if (VarIsNull(value)) {
        text += u" IS NULL";
      } else {
        text += u" = :" + ParamName(f, true);
        AddParam(params, f, true);
      }
    }
    return text;
  };

  switch (type) {
    case stInsert: {
      String fields, values;
      for (TField* f : data) {
        if (modified_only && VarIsNull(NewValueOf(f))) continue;
        if (!fields.empty()) {
          fields += u", ";
          values += u", ";
        }
        fields += QuoteName(f->FieldName());
        values += u":" + ParamName(f, false);
        AddParam(params, f, false);
      }
      if (fields.empty()) {
        return u"INSERT INTO " + table_sql + kCRLF + u"DEFAULT VALUES";
      }
      return u"INSERT INTO " + table_sql + kCRLF + u"  (" + fields + u")" + kCRLF + u"VALUES" + kCRLF + u"  (" +
             values + u")";
    }
    case stUpdate: {
      String sets;
      for (TField* f : data) {
        if (modified_only && SameValue(f->OldValue(), NewValueOf(f))) continue;
        if (!sets.empty()) sets += u", ";
        sets += QuoteName(f->FieldName()) + u" = :" + ParamName(f, false);
        AddParam(params, f, false);
      }
      if (sets.empty()) {
        if (params != nullptr) params->Clear();
        return {};
      }
      return u"UPDATE " + table_sql + kCRLF + u"SET" + kCRLF + u"  " + sets + kCRLF + u"WHERE" + kCRLF + u"  " +
             conditions(stUpdate);
    }
    case stDelete:
      return u"DELETE FROM " + table_sql + kCRLF + u"WHERE" + kCRLF + u"  " + conditions(stDelete);
    case stLock:
      return u"SELECT NULL FROM " + table_sql + kCRLF + u"WHERE" + kCRLF + u"  " + conditions(stLock) + kCRLF +
             u"FOR UPDATE NOWAIT";
    case stRefresh: {
      String list;
      std::vector<TField*> select = data.empty() ? keys : data;
      for (size_t i = 0; i < select.size(); ++i) {
        if (i > 0) list += u", ";
        list += QuoteName(select[i]->FieldName());
      }
      return u"SELECT " + list + u" FROM " + table_sql + kCRLF + u"WHERE" + kCRLF + u"  " + conditions(stRefresh);
    }
    default:
      DatabaseError(kBadStatementType);
  }
}

// ---- Service ---------------------------------------------------------------------------

TDADataSetService::TDADataSetService(TCustomDADataSet* owner)
    : TDataSetService(owner), data_set_(owner), generator_(std::make_unique<TDASQLGenerator>(this)) {}

TDADataSetService::~TDADataSetService() = default;

void TDADataSetService::MakeUpdater() { ReplaceUpdater(std::make_unique<TDADataSetUpdater>(this)); }

TDADataSetUpdater* TDADataSetService::DAUpdater() const { return static_cast<TDADataSetUpdater*>(Updater()); }

void TDADataSetService::AfterDataPrepared() {
  key_fields_detected_ = false;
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
}

void TDADataSetService::ResetTableKeys() { key_fields_detected_ = false; }

String TDADataSetService::UpdatingTable() {
  if (!data_set_->UpdatingTable().empty()) return data_set_->UpdatingTable();
  dataaccess::TCRRecordSet* rs = data_set_->IRecordSet();
  if (rs == nullptr || rs->GetCommand() == nullptr) return {};
  dataaccess::TCRTablesInfo* tables = rs->TablesInfo();
  if (tables->Count() == 0) {
    try {
      rs->GetCommand()->SQLInfo()->ParseTablesInfo(data_set_->FinalSQL(), tables);
    } catch (const Exception&) {
      return {};
    }
  }
  return tables->Count() > 0 ? tables->Items(0)->TableName() : String();
}

String TDADataSetService::DetectKeyFields() {
  if (!data_set_->KeyFields().empty()) return data_set_->KeyFields();
  String result;
  for (int i = 0; i < data_set_->Fields()->Count(); ++i) {
    TField* f = data_set_->Fields()->Fields(i);
    dataaccess::TFieldDesc* desc = data_set_->GetFieldDesc(f);
    if (desc != nullptr && desc->IsKey()) result += (result.empty() ? u"" : u";") + f->FieldName();
  }
  return result;
}

std::vector<TField*> TDADataSetService::KeyFields() {
  if (!key_fields_detected_) {
    detected_key_fields_ = DetectKeyFields();
    key_fields_detected_ = true;
  }
  std::vector<TField*> fields;
  for (const String& name : SplitNames(detected_key_fields_)) {
    TField* field = data_set_->FindField(name);
    if (field == nullptr) DatabaseError(Format(kKeyFieldNotFound, {data_set_->Name(), name}));
    fields.push_back(field);
  }
  return fields;
}

std::vector<TField*> TDADataSetService::DataFields() {
  const String table = UpdatingTable();
  std::vector<TField*> fields;
  for (int i = 0; i < data_set_->Fields()->Count(); ++i) {
    TField* f = data_set_->Fields()->Fields(i);
    if (f->FieldKind() != fkData || f->ReadOnly()) continue;
    // A column of another table of the SELECT is not written.
    auto* desc = dynamic_cast<dataaccess::TCRFieldDesc*>(data_set_->GetFieldDesc(f));
    if (desc != nullptr && desc->TableInfo() != nullptr && !table.empty() &&
        !SameText(desc->TableInfo()->TableName(), table) && !SameText(desc->TableInfo()->TableAlias(), table)) {
      continue;
    }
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

// ---- Updater ---------------------------------------------------------------------------

TDADataSetUpdater::TDADataSetUpdater(TDADataSetService* owner)
    : TDataSetUpdater(owner), data_set_(owner->DADataSet()) {}

TDADataSetUpdater::~TDADataSetUpdater() = default;

TCustomDASQL* TDADataSetUpdater::UpdateQuery() {
  if (update_query_ == nullptr) {
    TCustomDAConnection* c = data_set_->UsedConnection();
    if (c == nullptr) DatabaseError(u"Connection is not defined");
    update_query_.reset(c->CreateSQL());
    update_query_->SetTransaction(data_set_->UsedUpdateTransaction());
  }
  if (update_query_->Connection() != data_set_->UsedConnection()) {
    update_query_->SetConnection(data_set_->UsedConnection());
  }
  return update_query_.get();
}

void TDADataSetUpdater::CheckRowsAffected(TStatementType type, int rows) {
  if (!data_set_->Options()->strict_update || rows == 1) return;
  if (type == stRefresh) DatabaseError(Format(kRefreshFailed, {rows}));
  DatabaseError(Format(kUpdateFailed, {rows}));
}

int TDADataSetUpdater::PerformSQL(TStatementType type) {
  TCustomDAUpdateSQL* update_object = data_set_->UpdateObject();
  TComponent* object = update_object != nullptr ? update_object->UpdateObject(type) : nullptr;
  if (auto* own = dynamic_cast<TCustomDASQL*>(object)) return ExecuteWith(*own, type);
  TCustomDASQL* sql = UpdateQuery();
  TDAParams params;
  String text;
  TStrings* user = data_set_->UpdateSQL(type);
  if (update_object != nullptr && !Trim(update_object->SQL(type)->Text()).empty()) user = update_object->SQL(type);
  if (user != nullptr && !Trim(user->Text()).empty()) {
    text = user->Text();
  } else {
    const bool modified_only = !data_set_->Options()->update_all_fields;
    text = data_set_->Service()->SQLGenerator()->GenerateSQL(type, &params, modified_only);
  }
  if (Trim(text).empty()) return 1;
  sql->SetSQLText(text, false, false);
  return ExecuteWith(*sql, type);
}

void TDADataSetUpdater::FillParams(TDAParams* params, TStatementType type) {
  for (int i = 0; i < params->Count(); ++i) {
    TDAParam* p = params->Items(i);
    String name = p->Name();
    bool old = false;
    if (name.size() > 4 && SameText(name.substr(0, 4), u"Old_")) {
      old = true;
      name = name.substr(4);
    }
    TField* field = data_set_->FindField(name);
    if (field == nullptr) continue;
    const Variant value = old ? OldValueOf(field, type) : NewValueOf(field);
    p->AssignFieldValue(field, value);
  }
}

int TDADataSetUpdater::ExecuteWith(TCustomDASQL& query, TStatementType type) {
  TCustomDASQL* sql = &query;
  FillParams(sql->Params(), type);
  if (data_set_->HasBeforeUpdateExecute()) data_set_->BeforeUpdateExecute(data_set_, 1u << type, sql->Params());
  sql->Execute();
  const int rows = sql->RowsAffected();
  if (data_set_->AfterUpdateExecute) data_set_->AfterUpdateExecute(data_set_, 1u << type, sql->Params());
  if (type == stUpdate || type == stDelete) CheckRowsAffected(type, rows);
  return rows;
}

bool TDADataSetUpdater::SendInsert() {
  PerformSQL(stInsert);
  if (data_set_->State() == dsInsert &&
      (data_set_->DMLRefresh() || data_set_->RefreshOptions().Contains(roAfterInsert))) {
    PerformRefreshRecord();
  }
  return true;
}

bool TDADataSetUpdater::SendUpdate() {
  PerformSQL(stUpdate);
  if (data_set_->State() == dsEdit &&
      (data_set_->DMLRefresh() || data_set_->RefreshOptions().Contains(roAfterUpdate))) {
    PerformRefreshRecord();
  }
  return true;
}

bool TDADataSetUpdater::SendDelete() {
  PerformSQL(stDelete);
  return true;
}

void TDADataSetUpdater::PerformLock() {
  TCustomDAConnection* c = data_set_->UsedConnection();
  if (c != nullptr && !c->InTransaction()) c->StartTransaction();
  PerformSQL(stLock);
}

void TDADataSetUpdater::ReadRefreshedRow(TCustomDADataSet& query) {
  if (query.RecordCount() != 1) {
    if (query.RecordCount() == 0 && data_set_->Options()->remove_on_refresh) {
      DatabaseError(Format(kRefreshFailed, {query.RecordCount()}));
    }
    CheckRowsAffected(stRefresh, query.RecordCount());
    return;
  }
  const bool editing = data_set_->State() == dsEdit || data_set_->State() == dsInsert;
  if (!editing) data_set_->Edit();
  for (int i = 0; i < query.Fields()->Count(); ++i) {
    TField* src = query.Fields()->Fields(i);
    TField* dest = data_set_->FindField(src->FieldName());
    if (dest == nullptr) continue;
    const bool ro = dest->ReadOnly();
    dest->SetReadOnly(false);
    dest->SetValue(src->Value());
    dest->SetReadOnly(ro);
  }
  if (!editing) {
    const bool local = data_set_->LocalUpdate();
    data_set_->SetLocalUpdate(true);
    struct Restore {
      TCustomDADataSet* ds;
      bool local;
      ~Restore() { ds->SetLocalUpdate(local); }
    } restore{data_set_, local};
    data_set_->Post();
  }
}

void TDADataSetUpdater::PerformRefreshRecord() {
  TCustomDAConnection* c = data_set_->UsedConnection();
  TDAParams params;
  String text;
  TStrings* user = data_set_->UpdateSQL(stRefresh);
  if (user != nullptr && !Trim(user->Text()).empty()) {
    text = user->Text();
  } else {
    text = data_set_->Service()->SQLGenerator()->GenerateSQL(stRefresh, &params, false);
  }
  std::unique_ptr<TCustomDADataSet> query(c->CreateDataSet());
  query->SQL()->SetText(text);
  query->SetFetchAll(true);
  for (int i = 0; i < query->ParamCount(); ++i) {
    TDAParam* p = query->Params()->Items(i);
    String name = p->Name();
    const bool old = name.size() > 4 && SameText(name.substr(0, 4), u"Old_");
    if (old) name = name.substr(4);
    if (TField* field = data_set_->FindField(name)) p->AssignFieldValue(field, OldValueOf(field, stRefresh));
  }
  query->Open();
  ReadRefreshedRow(*query);
}

// Statements are not gathered into batches: the PostgreSQL updater sends
// each one by itself (its server takes no list of statements with
// parameters in one prepared execution).
bool TDADataSetUpdater::BatchActive() { return false; }

bool TDADataSetUpdater::BatchFull() { return false; }

void TDADataSetUpdater::SendBatch() {}

void TDADataSetUpdater::CopyReturnedValues(TCustomDASQL*) {}

}  // namespace uni
