// The SQL dataset's updater: sends a record's change to the server, checks
// the rows it touched, fills parameters from the record, re-reads rows and
// refreshes changed rows (row locks: da_dataset_locks.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "dataaccess/common/mem_data.h"
#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_dataset_service.h"
#include "dataaccess/components/da_dataset_updater_internal.h"
#include "dataaccess/components/da_transaction.h"
#include "dataaccess/components/da_update_sql.h"
#include "platform/core/format.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/classes/string_list.h"
#include "platform/db/db_consts.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"

namespace uni {

using namespace platform;
using updater::kConnectionNotDefined;
using updater::IsServerObjectType;
using updater::KeyCondition;
using updater::kRecordChanged;
using updater::RecordValue;
using updater::RowReadableByKey;
using updater::SetStatement;
using updater::kSavepointNameLength;
using updater::Quietly;
using updater::ReleasingLockOnFailure;

namespace {
const char16_t kRefreshFailed[] = u"Refresh failed. Found %d records";
const char16_t kUpdateFailed[] = u"Update failed. Found %d records";
const char16_t kParamWithoutField[] = u"Not found field corresponding parameter %s";
const char16_t kUnknownParamType[] = u"Unknown data type of parameter %s";
const char16_t kEmptyObjectSQL[] =
    u"SQL property of InsertObject, ModifyObject, DeleteObject or RefreshObject cannot be empty";
// Two time stamps this close (in days, about a millisecond) are one value.
constexpr double kTimeStampTolerance = 1.1576048564E-8;

// Field types whose value is a server object the record refers to.

// A row sent by a dataset without cached updates inside a transaction: the
// transaction holds it until it ends (a cached one's is pending again when
// the transaction is lost).
void NotePosted(TCustomDADataSet* ds, int rows) {
  if (rows < 0 || ds->CachedUpdates()) return;
  TDATransaction* tr = ds->UsedUpdateTransaction();
  if (tr != nullptr && tr->Active()) tr->NotePosted();
}

bool ValuesEqual(const Variant& a, const Variant& b) {
  if (VarIsNull(a) || VarIsNull(b)) return VarIsNull(a) && VarIsNull(b);
  if (a.VarType() == varDate && b.VarType() == varDate) {
    return std::fabs(a.AsDouble() - b.AsDouble()) < kTimeStampTolerance;
  }
  return SameFieldValue(a, b);
}

// Whether a statement reads rows (its first word is SELECT or WITH).
bool ReturnsRows(const String& text) {
  const String head = UpperCase(TrimLeft(text));
  return head.rfind(u"SELECT", 0) == 0 || head.rfind(u"WITH", 0) == 0;
}

bool HasReturning(const String& text) {
  const String upper = UpperCase(text);
  for (size_t pos = upper.find(u"RETURNING"); pos != String::npos; pos = upper.find(u"RETURNING", pos + 1)) {
    const bool before = pos == 0 || upper[pos - 1] <= u' ' || upper[pos - 1] == u')';
    const size_t end = pos + 9;
    const bool after = end == upper.size() || upper[end] <= u' ';
    if (before && after) return true;
  }
  return false;
}

// The caption under which the monitor shows a statement of a kind.
const char16_t* KindCaption(TStatementType type) {
  switch (type) {
    case stQuery: return u"Query";
    case stInsert: return u"Insert";
    case stUpdate: return u"Update";
    case stDelete: return u"Delete";
    case stLock: return u"Lock";
    case stRefresh: return u"Refresh";
    case stRefreshQuick: return u"RefreshQuick";
    case stRefreshCheckDeleted: return u"RefreshCheckDeleted";
    case stBatchUpdate: return u"BatchUpdate";
    default: return u"Custom";
  }
}

// The caption of a statement of several kinds: their names in their order,
// joined by ",".
String KindsCaption(TStatementTypes types) {
  String caption;
  for (int t = stQuery; t <= stBatchUpdate; ++t) {
    const auto kind = static_cast<TStatementType>(t);
    if (!types.Contains(kind)) continue;
    if (!caption.empty()) caption += u",";
    caption += KindCaption(kind);
  }
  return caption;
}

bool IsChange(TStatementType type) { return type == stInsert || type == stUpdate || type == stDelete; }
}  // namespace

// Undoes a change unless it is kept: the change runs in a transaction of
// its own, or under a savepoint when a transaction is open already, so a
// change that fails (a row count StrictUpdate refuses included) leaves the
// server, the open transaction and what others did in it as they were.
// The transaction of its own is the driver's alone: to the user's events
// and to failover the change is still one statement.
class UndoableChange {
 public:
  UndoableChange(TDATransaction* tr, bool savepoints, String name) : name_(std::move(name)) {
    if (tr == nullptr) return;
    tr_ = tr;
    generation_ = tr->StartGeneration();
    if (!tr->Active()) {
      tr->PrepareTransaction(true);
      own_ = tr->ITransaction();
      own_->StartTransaction();
      tr->BeginOwnChange();
      own_change_ = true;
    } else if (savepoints) {
      tr->Savepoint(name_);
      savepoint_ = tr;
    }
  }
  UndoableChange(const UndoableChange&) = delete;
  UndoableChange& operator=(const UndoableChange&) = delete;
  ~UndoableChange() {
    if (own_change_) tr_->EndOwnChange();
    try {
      if (OwnHeld()) own_->Rollback();
      if (SavepointHeld()) {
        savepoint_->RollbackToSavepoint(name_);
        savepoint_->ReleaseSavepoint(name_);
      }
    } catch (...) {
      // The change's own failure is the one reported.
    }
  }
  // A handler may have ended the transaction (and begun another): what
  // it committed stays, and nothing of another transaction is touched.
  void Keep() {
    if (OwnHeld()) tr_->CommitOwnChange();
    if (SavepointHeld()) savepoint_->ReleaseSavepoint(name_);
    own_ = nullptr;
    savepoint_ = nullptr;
  }

 private:
  bool Unchanged() const { return tr_->StartGeneration() == generation_; }
  bool OwnHeld() const { return own_ != nullptr && own_->GetInTransaction() && Unchanged(); }
  bool SavepointHeld() const { return savepoint_ != nullptr && savepoint_->Active() && Unchanged(); }

  TDATransaction* tr_ = nullptr;
  dataaccess::TCRTransaction* own_ = nullptr;
  TDATransaction* savepoint_ = nullptr;
  bool own_change_ = false;  // tr_ was begun for this change alone
  uint64_t generation_ = 0;
  String name_;
};

TDADataSetUpdater::TDADataSetUpdater(TDADataSetService* owner)
    : TDataSetUpdater(owner), data_set_(owner->DADataSet()) {}

TDADataSetUpdater::~TDADataSetUpdater() = default;

// ---- Statements ------------------------------------------------------------------------

TDATransaction* TDADataSetUpdater::UpdateTransactionFor(TStatementType type) const {
  if (fixed_transaction_ != nullptr) return fixed_transaction_;
  if (type == stRefresh || type == stCustom) {
    TDATransaction* update = data_set_->UpdateTransaction();
    if (update != nullptr && update->Active()) return data_set_->UsedUpdateTransaction();
    return data_set_->UsedTransaction();
  }
  return data_set_->UsedUpdateTransaction();
}

TCustomDASQL* TDADataSetUpdater::UpdateQuery(TStatementType type) {
  TCustomDAConnection* c = data_set_->UsedConnection();
  if (c == nullptr) DatabaseError(kConnectionNotDefined);
  std::unique_ptr<TCustomDASQL>& sql = update_components_[type];
  if (sql == nullptr) sql.reset(c->CreateSQL());
  if (sql->Connection() != c) sql->SetConnection(c);
  sql->SetTransaction(UpdateTransactionFor(type));
  SetUpUpdateQuery(*sql);
  return sql.get();
}

TCustomDADataSet* TDADataSetUpdater::RowQuery(TStatementType type) {
  TCustomDAConnection* c = data_set_->UsedConnection();
  if (c == nullptr) DatabaseError(kConnectionNotDefined);
  std::unique_ptr<TCustomDADataSet>& query = row_queries_[type];
  if (query == nullptr) {
    query.reset(c->CreateDataSet());
    query->SetFetchAll(true);
    query->SetLockDebug(true);  // shown under the statement's kind instead
  }
  query->Close();
  if (query->Connection() != c) query->SetConnection(c);
  query->SetTransaction(UpdateTransactionFor(type));
  query->Options()->SetTrimFixedChar(data_set_->Options()->trim_fixed_char);
  query->Options()->SetTrimVarChar(data_set_->Options()->trim_var_char);
  // Exact numerics come back exact, as the dataset's records hold them: a
  // row read again through a double would lose the digits past its precision.
  query->Options()->SetEnableBCD(data_set_->Options()->EnableBCD());
  query->Options()->SetEnableFMTBCD(data_set_->Options()->EnableFMTBCD());
  SetUpUpdateQuery(*query);
  return query.get();
}

namespace {
// Whether `lines` hold `text` (as the lines would hold it once set).
bool HoldsText(TStrings* lines, const String& text) {
  TStringList probe;
  probe.SetText(text);
  return probe.Text() == lines->Text();
}
}  // namespace

// A statement with "$n" markers is not scanned for names: its parameters
// are the generated ones, in marker order.
void TDADataSetUpdater::SetComponentText(TCustomDASQL& sql, const String& text, const TGeneratedParams* generated) {
  const bool positional = generated != nullptr && generated->positional;
  if (sql.ParamCheck() == positional) sql.SetParamCheck(!positional);
  if (!HoldsText(sql.SQL(), text)) {
    // A new text's parameters are its own: a parameter of the text before
    // would keep its name where a new one differs from it in case only.
    sql.Params()->Clear();
    sql.SetSQLText(text, false, false);
  }
  if (positional) {
    sql.Params()->Assign(const_cast<TDAParams*>(&generated->params));
    sql.CheckICommand();
    SetPlaceHolders(sql.ICommand(), generated->info);
  }
  TCustomDAConnection* c = data_set_->UsedConnection();
  if (data_set_->Options()->prepare_update_sql && c != nullptr && !c->Options()->DisconnectedMode() && !BatchActive())
    sql.SetPrepared(generated == nullptr);
}

std::unique_ptr<TGeneratedParams> TDADataSetUpdater::NewGeneratedParams() const {
  return std::make_unique<TGeneratedParams>(data_set_->Service()->SQLGenerator()->ParamInfoClass());
}

// A lost connection must not keep the dataset from closing.
void TDADataSetUpdater::UnPrepareUpdateComponents() {
  for (auto& sql : update_components_) {
    if (sql != nullptr) Quietly([&] { sql->UnPrepare(); });
  }
  for (auto& query : row_queries_) {
    if (query != nullptr) Quietly([&] { query->UnPrepare(); });
  }
}

String TDADataSetUpdater::UpdateStatementText(TStatementType type) {
  TStrings* list = data_set_->UpdateSQL(type);
  if (list == nullptr) return {};
  const String text = Trim(list->Text());
  if (type == stRefresh && UpperCase(text).rfind(u"WHERE", 0) == 0) {
    return AddWhereToSQL(data_set_->FinalSQL(), Trim(text.substr(5)), data_set_->ClauseParserClass(), false);
  }
  if (type == stLock && UpperCase(text).rfind(u"FOR", 0) == 0) {
    String refresh = UpdateStatementText(stRefresh);
    // Named markers: the user's text is filled by names.
    if (refresh.empty()) refresh = data_set_->Service()->SQLGenerator()->GenerateLockingRefresh(nullptr);
    return refresh + u"\r" + text;
  }
  return list->Text();
}

bool TDADataSetUpdater::LockAlsoRefreshes() {
  // A lock or refresh statement of the update object's is the user's own:
  // the lock need not return the row, nor read it the way the refresh does.
  if (TCustomDAUpdateSQL* update_object = data_set_->UpdateObject()) {
    for (const TStatementType type : {stLock, stRefresh}) {
      if (update_object->UpdateObject(type) != nullptr) return false;
      if (TStrings* list = update_object->SQL(type); list != nullptr && !Trim(list->Text()).empty()) return false;
    }
  }
  TStrings* lock = data_set_->UpdateSQL(stLock);
  const String lock_text = lock != nullptr ? Trim(lock->Text()) : String();
  if (!lock_text.empty() && UpperCase(lock_text).rfind(u"FOR", 0) != 0) return false;
  if (!data_set_->RefreshOptions().Contains(roBeforeEdit)) return true;
  TStrings* refresh = data_set_->UpdateSQL(stRefresh);
  return (refresh == nullptr || Trim(refresh->Text()).empty()) && !data_set_->Options()->full_refresh;
}

String TDADataSetUpdater::StatementText(TStatementType type, TGeneratedParams& params, bool& generated) {
  generated = false;
  if (TCustomDAUpdateSQL* update_object = data_set_->UpdateObject()) {
    if (TStrings* list = update_object->SQL(type); list != nullptr && !Trim(list->Text()).empty()) return list->Text();
  }
  TDASQLGenerator* generator = data_set_->Service()->SQLGenerator();
  if (type == stLock && Trim(UpdateStatementText(stRefresh)).empty()) {
    TStrings* list = data_set_->UpdateSQL(stLock);
    String lock = list != nullptr ? Trim(list->Text()) : String();
    if (UpperCase(lock).rfind(u"FOR", 0) == 0) {
      // The generated refresh is filled from its own parameter information,
      // never by the names of fields or of the dataset's parameters.
      if (data_set_->Macros()->Count() > 0) data_set_->Command()->MacrosForText()->Expand(lock);
      generated = true;
      params.positional = generator->PositionalMarkers(stRefresh);
      params.aliased_columns = !generator->RefreshReadsOwnSQL();
      return generator->GenerateLockingRefresh(&params.params, &params.info) + u"\r" + lock;
    }
  }
  String text = UpdateStatementText(type);
  if (!Trim(text).empty()) {
    if (data_set_->Macros()->Count() > 0) data_set_->Command()->MacrosForText()->Expand(text);
    return text;
  }
  generated = true;
  const bool modified_only = !data_set_->Options()->update_all_fields;
  params.positional = generator->PositionalMarkers(type);
  params.aliased_columns = type == stRefresh && !generator->RefreshReadsOwnSQL();
  return generator->GenerateSQL(type, &params.params, modified_only, &params.info);
}

// With StrictUpdate a change runs undoably (a lock's change savepoint
// undoes it already); a change of several rows the user allowed does not.
std::unique_ptr<UndoableChange> TDADataSetUpdater::BeginChange(TStatementType type, TDATransaction* tr) {
  if (!IsChange(type) || !data_set_->Options()->strict_update || change_in_savepoint_) return nullptr;
  String name = u"CHANGE_" + data_set_->Name();
  if (name.size() > kSavepointNameLength) name.resize(kSavepointNameLength);
  return std::make_unique<UndoableChange>(tr, SavepointsSupported(), std::move(name));
}

void TDADataSetUpdater::CheckRowsAffected(TStatementType type, int rows) {
  if (!data_set_->Options()->strict_update || rows == 1) return;
  if (type == stRefresh || type == stLock) DatabaseError(Format(kRefreshFailed, {rows}));
  DatabaseError(Format(kUpdateFailed, {rows}));
}

int TDADataSetUpdater::PerformSQL(TStatementTypes types) {
  const TStatementType type = StatementKind(types);
  data_set_->BeginConnection(true);
  ScopeExit end([this] { data_set_->EndConnection(); });
  TCustomDAUpdateSQL* update_object = data_set_->UpdateObject();
  TComponent* object = update_object != nullptr ? update_object->UpdateObject(type) : nullptr;
  if (object != nullptr) {
    // The update object's component runs the statement as it stands.
    auto* own = dynamic_cast<TCustomDASQL*>(object);
    auto* query = dynamic_cast<TCustomDADataSet*>(object);
    TStrings* lines = own != nullptr ? own->SQL() : query != nullptr ? query->SQL() : nullptr;
    if (lines != nullptr && Trim(lines->Text()).empty()) DatabaseError(kEmptyObjectSQL);
    if (own != nullptr) return ExecuteWith(*own, type);
    if (query != nullptr) return ExecuteQueryObject(*query, type);
  }
  const std::unique_ptr<TGeneratedParams> params = NewGeneratedParams();
  bool generated = false;
  const String text = StatementText(type, *params, generated);
  if (Trim(text).empty()) return -1;
  const TGeneratedParams* filled = generated ? params.get() : nullptr;
  if (type == stRefresh || (type == stLock && ReturnsRows(text))) return PerformRowStatement(types, text, filled);
  // A change that returns what it wrote (RETURNING) stores it when asked.
  if (IsChange(type) && WantsReturnedValues() && HasReturning(text)) return PerformRowStatement(types, text, filled);
  TCustomDASQL* sql = UpdateQuery(type);
  sql->SetAutoCommit(IsChange(type) && data_set_->AutoCommit());
  SetComponentText(*sql, text, filled);
  return ExecuteWith(*sql, type, filled);
}

TField* TDADataSetUpdater::FieldForParam(const String& param_name, bool& old) const {
  String name = param_name;
  old = name.size() > 4 && SameText(name.substr(0, 4), u"OLD_");
  if (old) {
    // A field whose name is the whole parameter name takes its new value.
    if (TField* whole = data_set_->FindField(name)) {
      old = false;
      return whole;
    }
    name = name.substr(4);
  }
  if (!name.empty() && name[0] >= u'0' && name[0] <= u'9') {
    bool digits = true;
    int number = 0;
    for (char16_t ch : name) {
      digits = digits && ch >= u'0' && ch <= u'9' && number < 100000;
      if (digits) number = number * 10 + (ch - u'0');
    }
    if (digits) {
      for (int i = 0; i < data_set_->Fields()->Count(); ++i) {
        if (data_set_->Fields()->Fields(i)->FieldNo() == number) return data_set_->Fields()->Fields(i);
      }
    }
  }
  return data_set_->FindField(name);
}

void TDADataSetUpdater::FillParam(TDAParam* p, TField* field, bool old, TStatementType type) {
  if (KeepParamTypes() && (p->ParamType() == ptOutput || p->ParamType() == ptResult)) {
    // The statement fills it: it only takes the field's type.
    p->SetDataType(field->DataType());
    p->SetValue(Variant::Null());
    return;
  }
  const bool use_old = old && data_set_->State() != dsInsert;
  if (!use_old && IsServerObjectType(field->DataType()) && p->IsObjectDataType(field->DataType())) {
    // A server large object goes as the record's own object: the
    // statement writes the content into it and sends its id (made on
    // first write); a null value without object stays null.
    p->SetDataType(field->DataType());
    TDASQLGenerator* generator = data_set_->Service()->SQLGenerator();
    p->SetParamObject(generator->ValueIsNull(field, false, type) ? nullptr : data_set_->GetBlob(field));
  } else if (use_old || (type == stUpdate && FieldValueLosesStoredValue(field->DataType()) &&
                         !data_set_->Service()->SQLGenerator()->ValueChanged(field))) {
    // A value the edit left as it was goes back as the record holds it
    // (an UPDATE of all fields), not as the field shows it.
    p->AssignFieldValue(field, StatementStoredOldValue(field, type));
  } else {
    p->AssignFieldValue(field, field->Value());
  }
}

void TDADataSetUpdater::FillParams(TDAParams* params, TStatementType type, const TGeneratedParams* generated,
                                   bool reads_row) {
  const bool keep = KeepParamTypes();
  // A detail linked by its own parameters re-reads its row with them, also
  // where a field has a parameter's name.
  const bool reads_own_params = (type == stRefresh || reads_row) && data_set_->MasterSource() != nullptr &&
                                data_set_->MasterFields().empty() && data_set_->DetailFields().empty() &&
                                data_set_->Params()->Count() > 0;
  // With named markers (a re-read through the dataset's own statement) the
  // dataset's parameters keep their values and the others are the generated
  // ones, in the order they were written: no generated name matches one of
  // the dataset's in any letter case.
  int next_generated = 0;
  for (int i = 0; i < params->Count(); ++i) {
    TDAParam* p = params->Items(i);
    bool old = false;
    TField* field = nullptr;
    int index = -1;
    if (generated != nullptr && generated->positional) {
      index = i;
    } else if (generated != nullptr && data_set_->FindParam(p->Name()) == nullptr) {
      index = next_generated++;
    } else if (generated == nullptr && !(reads_own_params && data_set_->FindParam(p->Name()) != nullptr)) {
      field = FieldForParam(data_set_->SQLInfo()->UnQuote(p->Name()), old);
    }
    if (index >= 0 && index < generated->info.Count()) {
      field = generated->info.Items(index)->Field();
      old = generated->info.Items(index)->Old();
    }
    if (field != nullptr) {
      FillParam(p, field, old, type);
    } else if (TDAParam* own = data_set_->FindParam(p->Name());
               own != nullptr && (type == stRefresh || reads_row || generated != nullptr)) {
      // A refresh of the dataset's own SQL keeps its parameter values.
      p->Assign(own);
    } else if (!data_set_->HasBeforeUpdateExecute()) {
      DatabaseError(Format(kParamWithoutField, {p->Name()}));
    }
    if (!keep || p->ParamType() == ptUnknown) p->SetParamType(ptInput);
  }
}

bool TDADataSetUpdater::IsReturnedParam(const TDAParam* param) {
  if (!KeepParamTypes()) return true;
  const TParamType type = param->ParamType();
  return type == ptOutput || type == ptInputOutput || type == ptResult;
}

void TDADataSetUpdater::StoreReturnedParams(TDAParams* params) {
  const TDataSetState state = data_set_->State();
  // While cached changes are applied the values go into the record being
  // applied, as a re-read's do.
  const bool applying = data_set_->InCacheProcessing();
  if (state != dsEdit && state != dsInsert && !applying) return;
  for (int i = 0; i < params->Count(); ++i) {
    TDAParam* p = params->Items(i);
    if (!IsReturnedParam(p)) continue;
    bool old = false;
    TField* field = FieldForParam(data_set_->SQLInfo()->UnQuote(p->Name()), old);
    if (field == nullptr || old) continue;
    const Variant value = p->Value();
    if (!applying && !VarIsNull(value) && ValuesEqual(field->Value(), value)) continue;
    const bool ro = field->ReadOnly();
    field->SetReadOnly(false);
    ScopeExit back([field, ro] { field->SetReadOnly(ro); });
    if (applying) {
      field->SetNewValue(value);
    } else if (VarIsNull(value)) {
      field->Clear();
    } else {
      field->SetValue(value);
    }
  }
}

// The user's handler fills what no field filled; a parameter it left
// without a type is refused before the statement runs.
void TDADataSetUpdater::BeforeUpdateExecute(TStatementTypes types, TDAParams* params) {
  if (!data_set_->HasBeforeUpdateExecute()) return;
  data_set_->BeforeUpdateExecute(data_set_, types, params);
  for (int i = 0; i < params->Count(); ++i) {
    if (params->Items(i)->DataType() == ftUnknown) DatabaseError(Format(kUnknownParamType, {params->Items(i)->Name()}));
  }
}

int TDADataSetUpdater::ExecuteWith(TCustomDASQL& query, TStatementType type, const TGeneratedParams* generated) {
  TCustomDASQL* sql = &query;
  FillParams(sql->Params(), type, generated);
  BeforeUpdateExecute({type}, sql->Params());
  // The statement is shown under its kind, not as the update command's own.
  const bool lock_debug = sql->LockDebug();
  sql->SetLockDebug(true);
  ScopeExit back([sql, lock_debug] { sql->SetLockDebug(lock_debug); });
  uint32_t msg_id = 0;
  const bool report = data_set_->Report();
  const String text = sql->SQL()->Text();
  // The change's transaction needs the component's connection (an update
  // object's may be another one, connected only while in use).
  sql->TakeConnection();
  ScopeExit give_back([sql] { sql->EndConnection(); });
  const std::unique_ptr<UndoableChange> change = BeginChange(type, sql->UsedTransaction());
  if (report) data_set_->Monitor().SQLExecute(data_set_, text, sql->Params(), KindCaption(type), msg_id, true);
  sql->Execute();
  if (report) data_set_->Monitor().SQLExecute(data_set_, text, sql->Params(), KindCaption(type), msg_id, false);
  const int rows = sql->RowsAffected();
  data_set_->rows_affected_ = rows;
  if (type == stInsert) data_set_->last_insert_id_ = sql->LastInsertId();
  if (IsChange(type)) CheckRowsAffected(type, rows);
  // An update object's command has no rows to read them from: values come
  // back in its output parameters.
  if (IsChange(type) && WantsReturnedValues()) StoreReturnedParams(sql->Params());
  if (data_set_->AfterUpdateExecute) data_set_->AfterUpdateExecute(data_set_, {type}, sql->Params());
  if (change != nullptr) change->Keep();
  return rows;
}

int TDADataSetUpdater::ExecuteQueryObject(TCustomDADataSet& query, TStatementType type) {
  query.Close();
  FillParams(query.Params(), type);
  BeforeUpdateExecute({type}, query.Params());
  ScopeExit close([&query] { query.Close(); });
  query.BeginConnection(true);
  ScopeExit give_back([&query] { query.EndConnection(); });
  const std::unique_ptr<UndoableChange> change = BeginChange(type, query.UsedTransaction());
  query.Execute();
  const bool read_rows = query.Active();  // the statement returned rows
  const int rows = read_rows ? query.RecordCount() : query.RowsAffected();
  data_set_->rows_affected_ = rows;
  if (IsChange(type) || read_rows) CheckRowsAffected(type, rows);
  if (read_rows && rows > 0 && (!IsChange(type) || WantsReturnedValues())) {
    StoreRefreshedRow(query, {type});
  } else if (!read_rows && IsChange(type) && WantsReturnedValues()) {
    StoreReturnedParams(query.Params());
  }
  if (data_set_->AfterUpdateExecute) data_set_->AfterUpdateExecute(data_set_, {type}, query.Params());
  if (change != nullptr) change->Keep();
  return rows;
}

int TDADataSetUpdater::PerformRowStatement(TStatementTypes types, const String& text,
                                           const TGeneratedParams* generated) {
  const TStatementType type = StatementKind(types);
  TCustomDADataSet* query = RowQuery(type);
  ScopeExit close([query] { query->Close(); });
  const bool positional = generated != nullptr && generated->positional;
  if (query->ParamCheck() == positional) query->SetParamCheck(!positional);
  if (!HoldsText(query->SQL(), text)) {
    query->Params()->Clear();  // as for an update command's new text
    query->SQL()->SetText(text);
  }
  if (positional) {
    query->Params()->Assign(const_cast<TDAParams*>(&generated->params));
    query->CheckIRecordSet();
    SetPlaceHolders(query->IRecordSet()->GetCommand(), generated->info);
  }
  TCustomDAConnection* c = data_set_->UsedConnection();
  query->Options()->SetAutoPrepare(data_set_->Options()->prepare_update_sql && !c->Options()->DisconnectedMode() &&
                                   !BatchActive() && generated == nullptr);
  FillParams(query->Params(), type, generated, types.Contains(stRefresh));
  BeforeUpdateExecute(types, query->Params());
  uint32_t msg_id = 0;
  const bool report = data_set_->Report();
  const std::unique_ptr<UndoableChange> change = BeginChange(type, query->UsedTransaction());
  if (report) data_set_->Monitor().SQLExecute(data_set_, text, query->Params(), KindsCaption(types), msg_id, true);
  query->Open();
  if (report) data_set_->Monitor().SQLExecute(data_set_, text, query->Params(), KindsCaption(types), msg_id, false);
  const int rows = query->RecordCount();
  data_set_->rows_affected_ = rows;
  if (type == stInsert) data_set_->last_insert_id_ = query->LastInsertId();
  CheckRowsAffected(type, rows);
  if (rows > 0) StoreRefreshedRow(*query, types, generated != nullptr && generated->aliased_columns);
  if (data_set_->AfterUpdateExecute) data_set_->AfterUpdateExecute(data_set_, types, query->Params());
  if (change != nullptr) change->Keep();
  return rows;
}

namespace {

// A column's value as a dataset's record holds it.
Variant ServerValue(TCustomDADataSet& query, TField* src) {
  return FieldValueLosesStoredValue(src->DataType()) ? query.StoredFieldValue(src, false) : src->Value();
}

// After the field took `value`, the record holds it exactly: the text as
// read, date-times to the microsecond (the row is found by them later).
void KeepStoredValue(TCustomDADataSet* ds, TField* dest, const Variant& value) {
  if (FieldValueLosesStoredValue(dest->DataType()) && !VarIsNull(value)) ds->PutStoredFieldValue(dest, value);
}

}  // namespace

// A column is the field of its name, else the updating table's field of
// that column; in a generated select list "_n" is the record-set field n (a
// table's own column may be named so too). Names match exactly first; a
// name in another letter case stands for a field only when the result has
// no column of the field's own name ("Id" is not the column "id").
void TDADataSetUpdater::StoreRefreshedRow(TCustomDADataSet& query, TStatementTypes types, bool aliased_columns) {
  const TStatementType type = StatementKind(types);
  TDADataSetService* service = data_set_->Service();
  // A result field's names: its own, and the column it reads (its own
  // name may carry a suffix that sets apart names alike but for case).
  auto names_of = [&](TField* src) {
    const dataaccess::TFieldDesc* desc = query.GetFieldDesc(src);
    std::vector<String> names{src->FieldName()};
    if (desc != nullptr && !desc->ActualName().empty() && desc->ActualName() != src->FieldName())
      names.push_back(desc->ActualName());
    return names;
  };
  std::vector<String> columns;
  for (int i = 0; i < query.Fields()->Count(); ++i) {
    for (const String& name : names_of(query.Fields()->Fields(i))) columns.push_back(name);
  }
  auto is_column = [&](const String& name) { return std::find(columns.begin(), columns.end(), name) != columns.end(); };
  auto named = [&](const String& column, bool exact) -> TField* {
    auto same = [&](const String& name) { return exact ? name == column : SameText(name, column) && !is_column(name); };
    for (int i = 0; i < data_set_->Fields()->Count(); ++i) {
      TField* f = data_set_->Fields()->Fields(i);
      // A lock compares only columns of the updating table.
      if (same(f->FieldName()) && (type != stLock || service->IsUpdatingTableField(f))) return f;
    }
    for (TField* f : service->DataFields()) {
      if (same(service->ActualFieldName(f))) return f;
    }
    return nullptr;
  };
  auto target_of = [&](TField* src) -> TField* {
    const int index = aliased_columns ? TDASQLGenerator::AliasIndex(src->FieldName()) : -1;
    if (index >= 0) {
      for (int i = 0; i < data_set_->Fields()->Count(); ++i) {
        TField* f = data_set_->Fields()->Fields(i);
        if (f->FieldNo() == index + 1) return f;
      }
      return nullptr;
    }
    const std::vector<String> names = names_of(src);
    for (const bool exact : {true, false}) {
      for (const String& name : names) {
        if (TField* f = named(name, exact)) return f;
      }
    }
    return nullptr;
  };
  query.First();
  if (type == stLock && !types.Contains(stRefresh)) {
    // Also with roBeforeEdit: the row read again before the edit is the
    // record's old values, and a change since is another user's.
    if (!check_on_lock_) return;
    const TDataSetState state = data_set_->State();
    // A record whose cached change was applied is compared as it is now.
    const bool use_old = state == dsEdit || state == dsInsert || state == dsSetKey || data_set_->InCacheProcessing();
    // A row whose posts a transaction took with it is the server's as it
    // was before them.
    const TCustomDADataSet::TRowValues* undone = data_set_->ActiveUndonePost();
    auto undone_value = [undone](TField* f) -> const Variant* {
      if (undone == nullptr) return nullptr;
      for (const auto& [field, value] : *undone)
        if (field == f) return &value;
      return nullptr;
    };
    // Each compared field with the record's value and the server's.
    std::vector<std::tuple<TField*, Variant, Variant>> compared;
    bool changed = false;
    for (int i = 0; i < query.Fields()->Count(); ++i) {
      TField* src = query.Fields()->Fields(i);
      TField* dest = target_of(src);
      // Text and bytes are compared by content; a server large object
      // would need reads of its own.
      if (dest == nullptr || IsServerObjectType(dest->DataType())) continue;
      // Date-times as the records hold them: a field's value is rounded
      // to the millisecond, which can double a difference below it.
      const bool stored = IsDateTimeType(dest->DataType());
      const Variant* server = undone_value(dest);
      Variant mine = server != nullptr ? *server
                     : stored          ? data_set_->StoredFieldValue(dest, use_old)
                     : use_old         ? dest->OldValue()
                                       : dest->Value();
      Variant theirs = stored ? query.StoredFieldValue(src, false) : src->Value();
      changed = changed || !ValuesEqual(mine, theirs);
      compared.emplace_back(dest, std::move(mine), std::move(theirs));
    }
    // A statement's text that went back to a savepoint may have undone the
    // row's posts: the server holding what it held before one of them is
    // no other user's change.
    if (data_set_->ActivePostDoubted()) {
      const bool undone = data_set_->SettleDoubtedPost([&](const TCustomDADataSet::TRowValues& kept) {
        return changed && std::all_of(compared.begin(), compared.end(), [&kept](const auto& c) {
                 const auto& [dest, mine, theirs] = c;
                 const auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == dest; });
                 return ValuesEqual(it != kept.end() ? it->second : mine, theirs);
               });
      });
      changed = changed && !undone;
    }
    // A cached change applied before a statement's text went back to a
    // savepoint is sent again: a row that holds it already kept it.
    if (changed && data_set_->ApplyingDoubtedChange()) {
      changed = !std::all_of(compared.begin(), compared.end(), [&](const auto& c) {
        const auto& [dest, mine, theirs] = c;
        return ValuesEqual(RecordValue(*data_set_, dest, false), theirs);
      });
    }
    if (changed) DatabaseError(kRecordChanged);
    return;
  }
  // While cached updates are applied the values go into the record being
  // applied, which the store takes back afterwards.
  const bool applying = data_set_->InCacheProcessing();
  if (!applying) data_set_->ForgetActiveUndonePost();
  const auto server_rows = ServerRowScope(false);
  auto store = [&](TField* dest, const Variant& value) {
    const bool ro = dest->ReadOnly();
    dest->SetReadOnly(false);
    ScopeExit back([&] { dest->SetReadOnly(ro); });
    if (applying) {
      dest->SetNewValue(value);
    } else {
      dest->SetValue(value);
    }
    KeepStoredValue(data_set_, dest, value);
  };
  if (applying) {
    for (int i = 0; i < query.Fields()->Count(); ++i) {
      TField* src = query.Fields()->Fields(i);
      if (TField* dest = target_of(src); dest != nullptr) store(dest, ServerValue(query, src));
    }
    return;
  }
  const bool editing = data_set_->State() == dsEdit || data_set_->State() == dsInsert;
  std::vector<std::pair<TField*, Variant>> values;
  for (int i = 0; i < query.Fields()->Count(); ++i) {
    TField* src = query.Fields()->Fields(i);
    if (TField* dest = target_of(src)) values.emplace_back(dest, ServerValue(query, src));
  }
  if (editing) {
    for (const auto& [dest, value] : values) store(dest, value);
    return;
  }
  StoreServerRow(values, false);
}

// The row is written the way a local edit is, but as no edit of the
// user's: no events, default values or statements, and a read-only
// dataset takes it too.
void TDADataSetUpdater::StoreServerRow(const std::vector<std::pair<TField*, Variant>>& values, bool append) {
  const auto server_rows = ServerRowScope(true);
  ScopeExit cancel([this] {
    if (data_set_->State() == dsEdit || data_set_->State() == dsInsert) Quietly([this] { data_set_->Cancel(); });
  });
  if (append) {
    data_set_->Append();
  } else {
    data_set_->Edit();
  }
  for (const auto& [dest, value] : values) {
    const bool ro = dest->ReadOnly();
    dest->SetReadOnly(false);
    ScopeExit back([dest, ro] { dest->SetReadOnly(ro); });
    if (VarIsNull(value)) {
      dest->Clear();
    } else {
      dest->SetValue(value);
      KeepStoredValue(data_set_, dest, value);
    }
  }
  data_set_->Post();
}

ScopeExit<std::function<void()>> TDADataSetUpdater::ServerRowScope(bool local_update) {
  TCustomDADataSet* ds = data_set_;
  const bool storing = ds->storing_server_row_;
  const bool local = ds->LocalUpdate();
  struct Handlers {
    TField* field;
    TFieldNotifyEvent validate;
    TFieldNotifyEvent change;
  };
  std::vector<Handlers> saved;
  for (int i = 0; i < ds->Fields()->Count(); ++i) {
    TField* f = ds->Fields()->Fields(i);
    saved.push_back({f, f->OnValidate(), f->OnChange()});
    f->SetOnValidate({});
    f->SetOnChange({});
  }
  ds->storing_server_row_ = true;
  if (local_update) ds->SetLocalUpdate(true);
  return ScopeExit<std::function<void()>>([ds, storing, local, saved = std::move(saved)] {
    for (const Handlers& h : saved) {
      h.field->SetOnValidate(h.validate);
      h.field->SetOnChange(h.change);
    }
    ds->storing_server_row_ = storing;
    ds->SetLocalUpdate(local);
  });
}

Variant TDADataSetUpdater::SelectDbValue(const String& operation_name, const String& sql) {
  const std::vector<Variant> values = SelectDbValues(operation_name, sql);
  return values.empty() ? Variant() : values.front();
}

std::vector<Variant> TDADataSetUpdater::SelectDbValues(const String& operation_name, const String& sql) {
  data_set_->BeginConnection(true);
  ScopeExit end([this] { data_set_->EndConnection(); });
  TCustomDADataSet* query = RowQuery(stCustom);
  ScopeExit close([query] { query->Close(); });
  if (!HoldsText(query->SQL(), sql)) query->SQL()->SetText(sql);
  uint32_t msg_id = 0;
  const bool report = data_set_->Report();
  if (report) data_set_->Monitor().SQLExecute(data_set_, sql, query->Params(), operation_name, msg_id, true);
  query->Open();
  std::vector<Variant> values;
  if (query->Fields()->Count() > 0)
    for (query->First(); !query->Eof(); query->Next()) values.push_back(query->Fields()->Fields(0)->Value());
  query->Close();
  if (report) data_set_->Monitor().SQLExecute(data_set_, sql, query->Params(), operation_name, msg_id, false);
  return values;
}

bool TDADataSetUpdater::ApplyFromDelta(TUpdateKind kind, TDataSet* delta) {
  const TStatementType type = kind == ukModify ? stUpdate : kind == ukInsert ? stInsert : stDelete;
  // Only a statement of the user's applies (an update object's component or
  // text, else the dataset's own list); nothing is generated for a delta.
  TCustomDAUpdateSQL* update_object = data_set_->UpdateObject();
  TComponent* object = update_object != nullptr ? update_object->UpdateObject(type) : nullptr;
  auto* own = dynamic_cast<TCustomDASQL*>(object);
  auto* query = dynamic_cast<TCustomDADataSet*>(object);
  String text;
  if (own == nullptr && query == nullptr) {
    if (update_object != nullptr) text = update_object->SQL(type)->Text();
    if (Trim(text).empty()) text = UpdateStatementText(type);
    if (Trim(text).empty()) return false;
  } else if (Trim((own != nullptr ? own->SQL() : query->SQL())->Text()).empty()) {
    return false;
  }
  data_set_->BeginConnection(true);
  ScopeExit end([this] { data_set_->EndConnection(); });
  TCustomDASQL* sql = nullptr;
  if (query == nullptr) {
    sql = own != nullptr ? own : UpdateQuery(type);
    if (own == nullptr) {
      sql->SetAutoCommit(data_set_->AutoCommit());
      SetComponentText(*sql, text, nullptr);
    }
  }
  TDAParams* params = sql != nullptr ? sql->Params() : query->Params();
  for (int i = 0; i < params->Count(); ++i) {
    TDAParam* p = params->Items(i);
    String name = p->Name();
    const bool old = name.size() > 4 && SameText(name.substr(0, 4), u"OLD_");
    if (old) name = name.substr(4);
    TField* field = delta->FindField(name);
    if (field == nullptr) continue;
    Variant value = old ? field->OldValue() : field->NewValue();
    if (!old && VarIsEmpty(value)) value = field->OldValue();  // not changed
    p->AssignFieldValue(field, value);
  }
  // The count is checked as for any change: a row another session deleted
  // or a condition that matched nothing is not applied.
  if (sql != nullptr) {
    sql->TakeConnection();
    ScopeExit give_back([sql] { sql->EndConnection(); });
    const std::unique_ptr<UndoableChange> change = BeginChange(type, sql->UsedTransaction());
    sql->Execute();
    const int rows = sql->RowsAffected();
    data_set_->rows_affected_ = rows;
    CheckRowsAffected(type, rows);
    if (change != nullptr) change->Keep();
  } else {
    ScopeExit close([query] { query->Close(); });
    query->BeginConnection(true);
    ScopeExit give_back([query] { query->EndConnection(); });
    const std::unique_ptr<UndoableChange> change = BeginChange(type, query->UsedTransaction());
    query->Execute();
    const int rows = query->Active() ? query->RecordCount() : query->RowsAffected();
    data_set_->rows_affected_ = rows;
    CheckRowsAffected(type, rows);
    if (change != nullptr) change->Keep();
  }
  return true;
}

// ---- Sending changes -------------------------------------------------------------------

namespace {

// What the server holds for a cached change sent once already, which a
// statement's text going back to a savepoint may have undone: the change,
// the row as it was before it (sent again as any change is), or an edit
// to be sent again (its lock compares the row with both).
enum class DoubtedChange { kHeld, kUndone, kSend };

// Reads the row of the record's key (before the change or after it) into
// `query`; false when the server has none.
bool ReadRowByKey(TCustomDADataSet& ds, TCustomDADataSet& query, bool old) {
  TDADataSetService* service = ds.Service();
  const std::vector<TField*> keys = service->KeyFields();
  const String table = ds.SQLInfo()->NormalizeName(service->UpdatingTable(), ds.Options()->QuoteNames());
  SetStatement(query, u"SELECT * FROM " + table + u" WHERE " + KeyCondition(ds, keys), [&] {
    for (size_t i = 0; i < keys.size(); ++i)
      query.ParamByName(u"K_" + IntToStr(static_cast<int>(i)))->AssignFieldValue(keys[i], RecordValue(ds, keys[i], old));
  });
  query.Open();
  return query.RecordCount() > 0;
}

// Whether the row `query` read holds each value the change writes.
bool HoldsChange(TCustomDADataSet& ds, TCustomDADataSet& query) {
  TDADataSetService* service = ds.Service();
  for (int i = 0; i < ds.Fields()->Count(); ++i) {
    TField* f = ds.Fields()->Fields(i);
    if (f->FieldKind() != fkData || IsServerObjectType(f->DataType()) || !service->IsUpdatingTableField(f)) continue;
    TField* column = query.FindField(service->ActualFieldName(f));
    if (column == nullptr) continue;
    const bool stored = IsDateTimeType(f->DataType());
    if (!ValuesEqual(stored ? ds.StoredFieldValue(f, false) : f->Value(),
                     stored ? query.StoredFieldValue(column, false) : column->Value()))
      return false;
  }
  return true;
}

// A doubted cached change is settled against the server's row: a delete
// whose row is gone, or an insert or key change whose new key finds a row
// holding it, holds already; an insert or key change meeting another row
// there is another user's change. A delete or key change whose row is
// under its old key was undone; a delete finding another row there (the
// key another user's since) is refused.
DoubtedChange SettleDoubtedChange(TCustomDADataSet& ds, TCustomDADataSet& query, TStatementType type) {
  // A row no key reads is sent again as before.
  if ((type != stInsert && !RowReadableByKey(ds, true)) || (type != stDelete && !RowReadableByKey(ds, false)))
    return DoubtedChange::kSend;
  const bool param_check = query.ParamCheck();
  ScopeExit close([&query, param_check] {
    query.Close();
    query.SetParamCheck(param_check);
  });
  if (type == stDelete) {
    if (!ReadRowByKey(ds, query, true)) return DoubtedChange::kHeld;
    // (A deleted record holds the values it read.)
    if (!HoldsChange(ds, query)) DatabaseError(kRecordChanged);
    return DoubtedChange::kUndone;
  }
  if (type == stUpdate) {
    const std::vector<TField*> keys = ds.Service()->KeyFields();
    const bool moved = std::any_of(keys.begin(), keys.end(), [&ds](TField* k) {
      return !SameFieldValue(RecordValue(ds, k, true), RecordValue(ds, k, false));
    });
    if (!moved) return DoubtedChange::kSend;
    if (ReadRowByKey(ds, query, true)) return DoubtedChange::kUndone;
  }
  if (!ReadRowByKey(ds, query, false)) {
    // A key change whose row is under neither key: nothing to send it to.
    if (type == stUpdate) DatabaseError(kRecordChanged);
    return DoubtedChange::kUndone;
  }
  if (!HoldsChange(ds, query)) DatabaseError(kRecordChanged);
  return DoubtedChange::kHeld;
}

}  // namespace

// A doubted cached change that holds already is counted applied unsent.
bool TDADataSetUpdater::DoubtedChangeHeld(TStatementType type) {
  if (!data_set_->ApplyingDoubtedChange()) return false;
  data_set_->BeginConnection(true);
  ScopeExit end([this] { data_set_->EndConnection(); });
  // Settled by what it went out with (the record may have changed since),
  // else by the record.
  std::optional<bool> held;
  if (const TCustomDADataSet::TRowValues* applied = data_set_->DoubtedChangeValues())
    held = SettleByAppliedValues(type, *applied);
  if (!held) {
    const DoubtedChange settled = SettleDoubtedChange(*data_set_, *RowQuery(stCustom), type);
    if (settled == DoubtedChange::kSend) return false;
    held = settled == DoubtedChange::kHeld;
  }
  data_set_->ForgetDoubtedChange();
  if (*held) NoteAppliedValues();
  return *held;
}

bool TDADataSetUpdater::SendInsert() {
  if (DoubtedChangeHeld(stInsert)) return true;
  const int rows = PerformSQL(stInsert);
  NotePosted(data_set_, rows);
  if (rows < 0 && data_set_->Options()->strict_update) DatabaseError(Format(kUpdateFailed, {0}));
  // Also while cached changes are applied: the record being applied takes
  // the row.
  const bool sending = data_set_->State() == dsInsert || data_set_->InCacheProcessing();
  if (rows >= 0 && sending && RefreshAfterChangeDue(stInsert)) RefreshAfterUpdate();
  if (rows >= 0) NoteAppliedValues();
  return true;
}

bool TDADataSetUpdater::WantsReturnedValues() const {
  return data_set_->Options()->return_params || data_set_->DMLRefresh();
}

bool TDADataSetUpdater::RefreshAfterChangeDue(TStatementType type) {
  const TRefreshOption after = type == stInsert ? roAfterInsert : roAfterUpdate;
  return data_set_->DMLRefresh() || data_set_->RefreshOptions().Contains(after);
}

bool TDADataSetUpdater::SendUpdate() { return SendChange(stUpdate); }

bool TDADataSetUpdater::SendDelete() { return SendChange(stDelete); }

// An optimistic lock is taken just before the change (it fails when the
// row differs from the one read); a lock of either mode ends afterwards.
bool TDADataSetUpdater::SendChange(TStatementType type) {
  data_set_->BeginConnection(true);
  ScopeExit end([this] { data_set_->EndConnection(); });
  if (DoubtedChangeHeld(type)) return true;
  const bool cached = data_set_->CachedUpdates();
  // A cached change is checked too as it is applied: its row is compared
  // with the values the record read.
  const bool optimistic = data_set_->LockMode() == lmOptimistic &&
                          (!cached || data_set_->InCacheProcessing() ||
                           data_set_->GetRecUpdateResult() == dataaccess::urApplied ||
                           data_set_->UpdateStatus() == usUnmodified);
  const bool pessimistic = data_set_->LockMode() == lmPessimistic;
  // A pessimistic lock whose transaction the user ended meanwhile holds the
  // row no more: it is locked again and compared, as an optimistic one.
  const bool relock = pessimistic && !cached && RowLockEnded();
  // A row posted inside the user's transaction: what the server held for
  // it before is kept, should the transaction end without the post.
  TDATransaction* running = cached ? nullptr : data_set_->UsedUpdateTransaction();
  if (running != nullptr && !running->Active()) running = nullptr;
  TCustomDADataSet::TRowValues before;
  uint64_t serial = 0;
  if (running != nullptr) {
    serial = data_set_->ActiveRowSerial();
    if (const TCustomDADataSet::TRowValues* undone = data_set_->ActiveUndonePost()) {
      before = *undone;
    } else {
      for (int i = 0; i < data_set_->Fields()->Count(); ++i) {
        TField* f = data_set_->Fields()->Fields(i);
        if (f->FieldKind() != fkData || IsServerObjectType(f->DataType())) continue;
        before.emplace_back(f, RecordValue(*data_set_, f, true));
      }
    }
  }
  // The transaction the change's savepoint is in, and which one of it: a
  // commit that fails (the lock's end) has ended it already.
  TDATransaction* change_savepoint = nullptr;
  uint64_t change_generation = 0;
  auto unlock = [&] {
    if (optimistic || relock) {
      EndFailedLock(cached);
    } else if (pessimistic) {
      // The failed change goes; an edit keeps its lock for another try,
      // a delete (the record stays as it was) ends it. A cached change
      // stays pending, its lock with it.
      TDATransaction* tr = change_savepoint;
      if (tr != nullptr && tr->Active() && tr->StartGeneration() == change_generation)
        Quietly([&] { tr->RollbackToLockSavepoint(LockSavepointName(false)); });
      if (type == stDelete && !cached) UnLockRecord();
    }
  };
  auto send = [&] {
    if (optimistic || relock) {
      if (cached) BeginCachedLock();
      LockRecord();
    }
    // Under a lock the change has a savepoint of its own: its failure leaves
    // the lock and the transaction usable.
    if (((optimistic && !cached) || pessimistic) && fixed_transaction_ != nullptr && fixed_transaction_->Active() &&
        SavepointsSupported()) {
      fixed_transaction_->LockSavepoint(LockSavepointName(false));
      change_savepoint = fixed_transaction_;
      change_generation = fixed_transaction_->StartGeneration();
    }
    change_in_savepoint_ = change_savepoint != nullptr;
    ScopeExit savepoint_ends([this] { change_in_savepoint_ = false; });
    const int rows = PerformSQL(type);
    change_in_savepoint_ = false;
    NotePosted(data_set_, rows);
    const bool sending = data_set_->State() == dsEdit || data_set_->InCacheProcessing();
    if (type == stUpdate && rows >= 0 && sending && RefreshAfterChangeDue(stUpdate)) {
      RefreshAfterUpdate();
    }
    FinishLock(rows >= 0);
    if (rows < 0) return;
    // The change stays: its savepoint is no longer needed.
    if (!cached && change_savepoint != nullptr && change_savepoint->Active() &&
        change_savepoint->StartGeneration() == change_generation)
      change_savepoint->ReleaseLockSavepoints(LockSavepointName(false));
    if (running != nullptr && running->Active()) {
      // A delete, or a key changed: another row may take the key.
      bool moved = type == stDelete;
      for (TField* k : moved ? std::vector<TField*>() : data_set_->Service()->KeyFields()) {
        const auto kept = std::find_if(before.begin(), before.end(), [k](const auto& v) { return v.first == k; });
        const Variant now = RecordValue(*data_set_, k, false);
        moved = moved || kept == before.end() || !SameFieldValue(kept->second, now);
      }
      TCustomDADataSet::TRowValues after;
      for (int i = 0; type != stDelete && i < data_set_->Fields()->Count(); ++i) {
        TField* f = data_set_->Fields()->Fields(i);
        if (f->FieldKind() == fkData && !IsServerObjectType(f->DataType()))
          after.emplace_back(f, RecordValue(*data_set_, f, false));
      }
      data_set_->NotePostedRow(running, serial, std::move(before), moved, std::move(after));
    }
    data_set_->SentChangeOfUndoneRow();
    data_set_->ForgetActiveUndonePost();
    data_set_->ForgetDoubtedChange();
    NoteAppliedValues();
  };
  ReleasingLockOnFailure(send, unlock);
  return true;
}

// ---- Re-reading rows -------------------------------------------------------------------

bool TDADataSetUpdater::RefreshCurrentRecord() {
  // A pending insert has no row on the server to read (nor to find gone).
  if (!refresh_in_update_ && IsPendingRecord() && data_set_->UpdateStatus() == usInserted) {
    data_set_->rows_affected_ = -1;
    return false;
  }
  // A cached change of the row not yet applied gives way to the server's
  // values; an applied one is what the server holds, found by its new key.
  if (!refresh_in_update_ && data_set_->State() == dsBrowse && IsPendingRecord() &&
      data_set_->UpdateStatus() == usModified) {
    data_set_->RevertRecord();
  }
  const int rows = PerformSQL(stRefresh);
  if (rows < 0) data_set_->rows_affected_ = -1;  // nothing to read the row from
  return rows >= 0;
}

bool TDADataSetUpdater::RefreshAfterUpdate() {
  refresh_in_update_ = true;
  ScopeExit back([this] { refresh_in_update_ = false; });
  return RefreshCurrentRecord();
}

// ---- Refreshing changed rows ------------------------------------------------------------

TCustomDADataSet* TDADataSetUpdater::OpenQuickQuery(TStatementType type) {
  const String text = data_set_->Service()->SQLGenerator()->GenerateSQL(type, nullptr, false);
  TCustomDADataSet* query = RowQuery(type);
  if (!HoldsText(query->SQL(), text)) query->SQL()->SetText(text);
  // The text keeps the dataset's own parameters (master values, FilterSQL).
  for (int i = 0; i < query->Params()->Count(); ++i) {
    TDAParam* p = query->Params()->Items(i);
    if (TDAParam* own = data_set_->FindParam(p->Name())) p->Assign(own);
  }
  uint32_t msg_id = 0;
  const bool report = data_set_->Report();
  if (report) data_set_->Monitor().SQLExecute(data_set_, text, query->Params(), KindCaption(type), msg_id, true);
  query->Open();
  if (report) data_set_->Monitor().SQLExecute(data_set_, text, query->Params(), KindCaption(type), msg_id, false);
  return query;
}

namespace {
// Key values as their types and exact texts (bytes in hex, floating values
// and dates by their bits, others by their own text, exact for integers,
// strings, currency and BCD values), so two values the store tells apart
// never share a text.
String KeyText(const std::vector<TField*>& fields, bool old = false) {
  String text;
  for (TField* f : fields) {
    // Times finer than a field shows and varying text as stored.
    auto* store = dynamic_cast<dataaccess::TMemDataSet*>(f->DataSet());
    const Variant v = store != nullptr && FieldValueLosesStoredValue(f->DataType()) ? store->StoredFieldValue(f, old)
                      : old                                                        ? f->OldValue()
                                                                                   : f->Value();
    String value;
    if (VarIsNull(v) || VarIsEmpty(v)) {
      value = u"null";
    } else if (VarIsArray(v)) {
      value = u"bytes:";
      for (const uint8_t b : VarArrayBytes(v)) value += IntToHex(static_cast<int>(b), 2);
    } else if (const TVarType type = v.VarType(); type == varSingle || type == varDouble || type == varDate) {
      const double d = v.AsDouble();
      int64_t bits = 0;
      std::memcpy(&bits, &d, sizeof bits);
      value = IntToStr(static_cast<int>(type)) + u":" + IntToHex(bits, 16);
    } else {
      value = IntToStr(static_cast<int>(type)) + u":" + v.AsString();
    }
    text += IntToStr(static_cast<int>(value.size())) + u";" + value;
  }
  return text;
}

// The field of `data_set` that `field` (of a dataset with the same
// statement) stands for: the one at its place when the names match exactly
// (two columns may differ only in letter case), else the one of its name.
TField* Counterpart(TDataSet& data_set, TField* field) {
  const int index = field->Index();
  if (index >= 0 && index < data_set.FieldCount()) {
    TField* same_place = data_set.Fields()->Fields(index);
    if (same_place->FieldName() == field->FieldName()) return same_place;
  }
  return data_set.FindField(field->FieldName());
}

std::vector<TField*> SameNamed(TDataSet& data_set, const std::vector<TField*>& fields) {
  std::vector<TField*> result;
  for (TField* f : fields) {
    TField* found = Counterpart(data_set, f);
    if (found == nullptr) found = data_set.FieldByName(f->FieldName());
    result.push_back(found);
  }
  return result;
}
}  // namespace

// A pending insert is not on the server: its own key stands for it.
String TDADataSetUpdater::ServerKeyText(const std::vector<TField*>& keys) {
  const bool old = IsPendingRecord() && data_set_->UpdateStatus() != usInserted;
  return KeyText(keys, old);
}

// Rows whose key the server no longer lists leave the record store; no
// statement is sent for them. A pending change stays (an inserted record
// is not on the server yet), and so does one applied in the running
// transaction (a delete's row is gone only until it rolls back).
void TDADataSetUpdater::DropDeletedRows(const std::vector<TField*>& keys) {
  TCustomDADataSet* query = OpenQuickQuery(stRefreshCheckDeleted);
  ScopeExit close([query] { query->Close(); });
  const std::vector<TField*> listed = SameNamed(*query, keys);
  std::unordered_set<String> present;
  for (query->First(); !query->Eof(); query->Next()) present.insert(KeyText(listed));
  auto* mem = dynamic_cast<dataaccess::TMemData*>(data_set_->Data());
  if (mem == nullptr) return;
  for (data_set_->First(); !data_set_->Eof();) {
    if (IsPendingRecord() || present.count(KeyText(keys)) > 0 ||
        data_set_->AppliedInRunningTransaction(data_set_->ActiveRowSerial())) {
      data_set_->Next();
      continue;
    }
    data_set_->UpdateCursorPos();
    mem->RemoveRecord();
    data_set_->Resync({});
  }
}

// Rows of the server's result are stored into the record of the same key,
// or appended when the dataset has none; no statement is sent for them. A
// record with a pending cached change keeps it, and so does one applied in
// the running transaction.
void TDADataSetUpdater::MergeChangedRows(const std::vector<TField*>& keys) {
  TCustomDADataSet* fresh = OpenQuickQuery(stRefreshQuick);
  ScopeExit close([fresh] { fresh->Close(); });
  data_set_->rows_affected_ = fresh->RecordCount();
  const std::vector<TField*> fresh_keys = SameNamed(*fresh, keys);
  std::vector<std::pair<TField*, TField*>> pairs;  // fresh column, dataset field
  for (int i = 0; i < fresh->FieldCount(); ++i) {
    TField* src = fresh->Fields()->Fields(i);
    if (TField* dest = Counterpart(*data_set_, src)) pairs.emplace_back(src, dest);
  }
  // One walk over the records finds every key. A key two records or two
  // server rows share (values the store holds alike, such as times finer
  // than it keeps) names no one row: those rows are left as they are.
  std::unordered_map<String, TBookmark> records;
  std::unordered_set<String> shared;
  for (data_set_->First(); !data_set_->Eof(); data_set_->Next()) {
    String key = ServerKeyText(keys);
    if (!records.emplace(key, data_set_->GetBookmark()).second) shared.insert(std::move(key));
  }
  std::unordered_set<String> seen;
  for (fresh->First(); !fresh->Eof(); fresh->Next()) {
    String key = KeyText(fresh_keys);
    if (!seen.insert(key).second) shared.insert(std::move(key));
  }
  for (fresh->First(); !fresh->Eof(); fresh->Next()) {
    const String key = KeyText(fresh_keys);
    if (shared.count(key) > 0) continue;
    const auto found = records.find(key);
    const bool append = found == records.end();
    if (!append) {
      data_set_->GotoBookmark(found->second);
      // One applied in the running transaction keeps what it went out with:
      // its rollback makes it pending again, to be sent as the user left it.
      if (IsPendingRecord() || data_set_->AppliedInRunningTransaction(data_set_->ActiveRowSerial())) continue;
      bool same = true;
      for (size_t i = 0; i < pairs.size() && same; ++i)
        same = SameFieldValue(ServerValue(*data_set_, pairs[i].second), ServerValue(*fresh, pairs[i].first));
      if (same) continue;
    }
    std::vector<std::pair<TField*, Variant>> values;
    for (const auto& [src, dest] : pairs) values.emplace_back(dest, ServerValue(*fresh, src));
    StoreServerRow(values, append);
    if (append) records.emplace(KeyText(keys), data_set_->GetBookmark());
  }
}

bool TDADataSetUpdater::RefreshChangedRecords(bool check_deleted) {
  data_set_->DoBeforeRefresh();
  data_set_->BeginConnection(true);
  ScopeExit end([this] { data_set_->EndConnection(); });
  const std::vector<TField*> keys = data_set_->Service()->KeyFields();
  if (keys.empty()) DatabaseError(u"Unique keyfields required");
  data_set_->CheckBrowseMode();
  // Without an updating table there are no rows of a table to merge.
  if (data_set_->Service()->UpdatingTableInfo() == nullptr) return true;
  // Rows a filter hides are merged too (else a changed hidden row would come
  // back as a second copy); the quick statements' row counts raise nothing.
  const bool strict = data_set_->Options()->strict_update;
  const bool filtered = data_set_->Filtered();
  const bool local = data_set_->LocalUpdate();
  data_set_->DisableControls();
  bool done = false;
  auto restore = [&] {
    data_set_->Options()->strict_update = strict;
    data_set_->SetLocalUpdate(local);
    Quietly([&] { data_set_->SetFiltered(filtered); });
    Quietly([&] { data_set_->EnableControls(); });
  };
  // After a failure the state comes back and the after-refresh event still
  // fires; the first failure is the one reported.
  ScopeExit failed([&] {
    if (done) return;
    restore();
    Quietly([&] { data_set_->DoAfterRefresh(); });
  });
  data_set_->SetFiltered(false);
  data_set_->Options()->strict_update = false;
  data_set_->SetLocalUpdate(true);
  // A record whose deletion is pending is still the server's row: it is
  // walked too (and kept), so the row does not come back as a new record.
  const bool cached = data_set_->CachedUpdates();
  const TUpdateRecordTypes shown = cached ? data_set_->UpdateRecordTypes() : TUpdateRecordTypes();
  if (cached) data_set_->SetUpdateRecordTypes({rtModified, rtInserted, rtDeleted, rtUnmodified});
  ScopeExit show_back([&] {
    if (cached) Quietly([&] { data_set_->SetUpdateRecordTypes(shown); });
  });
  std::vector<TField*> captured;
  const Variant position = data_set_->CaptureKeyValues(captured);
  {
    // Walking the records is no scrolling of the user's.
    const auto server_rows = ServerRowScope(true);
    if (check_deleted && !data_set_->IsEmpty()) DropDeletedRows(keys);
    MergeChangedRows(keys);
    // Changed rows take their places in the index order.
    if (auto* mem = dynamic_cast<dataaccess::TMemData*>(data_set_->Data());
        mem != nullptr && mem->IndexFields().Count() > 0) {
      mem->SortItems();
      data_set_->Resync({});
    }
    if (captured.empty() || !data_set_->Locate(captured, position, {})) data_set_->First();
  }
  done = true;
  restore();
  data_set_->DoAfterRefresh();
  return true;
}

// Statements are not gathered into batches: the PostgreSQL updater sends
// each one by itself (its server takes no list of statements with
// parameters in one prepared execution).
bool TDADataSetUpdater::BatchActive() { return false; }

bool TDADataSetUpdater::BatchFull() { return false; }

void TDADataSetUpdater::SendBatch() {}

namespace updater {

Variant RecordValue(TCustomDADataSet& ds, TField* f, bool old) {
  if (IsDateTimeType(f->DataType())) return ds.StoredFieldValue(f, old);
  return old ? f->OldValue() : f->Value();
}

bool RowReadableByKey(TCustomDADataSet& ds, bool old) {
  TDADataSetService* service = ds.Service();
  const std::vector<TField*> keys = service->KeyFields();
  if (keys.empty() || Trim(service->UpdatingTable()).empty()) return false;
  return std::none_of(keys.begin(), keys.end(), [&](TField* k) { return VarIsNull(RecordValue(ds, k, old)); });
}

String KeyCondition(TCustomDADataSet& ds, const std::vector<TField*>& keys) {
  TDADataSetService* service = ds.Service();
  String where;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) where += u" AND ";
    where += service->SQLGenerator()->QuoteName(service->ActualFieldName(keys[i])) + u" = :K_" +
             IntToStr(static_cast<int>(i));
  }
  return where;
}

}  // namespace updater

}  // namespace uni
