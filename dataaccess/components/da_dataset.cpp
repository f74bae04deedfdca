// TCustomDADataSet: connection use, preparation, open, execute and fetch,
// close, the final SQL and provider support (editing, refresh, locks and
// keys are in da_dataset_editing.cpp; the options object and master/detail
// in da_dataset_master_detail.cpp; the rows posted and applied in a transaction
// in da_dataset_posted.cpp).
#include "dataaccess/components/da_dataset.h"

#include <algorithm>
#include <exception>
#include <unordered_set>

#include "dataaccess/common/bool_parser.h"
#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/mem_data.h"
#include "dataaccess/common/sql_info.h"
#include "dataaccess/common/sql_parser.h"
#include "dataaccess/common/win32_timer.h"
#include "dataaccess/components/da_dataset_service.h"
#include "dataaccess/components/da_transaction.h"
#include "dataaccess/components/da_update_sql.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/db/data_source.h"
#include "platform/db/db_consts.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/db/numeric_field.h"

namespace uni {

using namespace platform;
namespace prop = dataaccess::prop;
using dataaccess::TCursorState;

namespace {
// The dialect keyword ONLY ("FROM ONLY t" reads t alone), known to the
// PostgreSQL lexer.
constexpr int kOnlyKeyword = 129;
// The bounds in this text are those SetFetchRows tests, below 1 and above 10000, so the two change
// together.
const char16_t kFetchRowsRange[] = u"FetchRows must be 1..10000";
const char16_t kCircularUpdateObject[] =
    u"Circular references are not allowed between TCustomDADataset and TCustomDAUpdateSQL objects";
}  // namespace

// Each part is trimmed and dropped if nothing remains, while order and duplicates are kept: "ID;
// ;Order No ;" gives "ID" and "Order No". An empty text gives an empty vector.
std::vector<String> SplitFieldNames(const String& text) {
  std::vector<String> names;
  String current;
  for (char16_t ch : text) {
    if (ch == u';') {
      current = Trim(current);
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current += ch;
    }
  }
  // The last name has no semicolon after it, so the loop leaves it in current and it is added
  // here.
  current = Trim(current);
  if (!current.empty()) names.push_back(current);
  return names;
}

PLATFORM_ENUM_INFO(TRefreshOption, "roAfterInsert", "roAfterUpdate", "roBeforeEdit")
PLATFORM_SET_INFO(TRefreshOptions, TRefreshOption)
PLATFORM_ENUM_INFO(TLockMode, "lmNone", "lmPessimistic", "lmOptimistic")
PLATFORM_ENUM_INFO(TCompressBlobMode, "cbNone", "cbClient", "cbServer", "cbClientServer")

PLATFORM_CLASS_INFO(TCustomDADataSet) {
  c.Property<&TCustomDADataSet::Connection, &TCustomDADataSet::SetConnection>("Connection");
  c.Property<&TCustomDADataSet::Transaction, &TCustomDADataSet::SetTransaction>("Transaction");
  c.Property<&TCustomDADataSet::SQL, &TCustomDADataSet::SetSQL>("SQL");
  c.Property<&TCustomDADataSet::FetchRows, &TCustomDADataSet::SetFetchRows>("FetchRows").Default(25);
  c.Property<&TCustomDADataSet::Debug, &TCustomDADataSet::SetDebug>("Debug").Default(0);
  c.Property<&TCustomDADataSet::ParamCheck, &TCustomDADataSet::SetParamCheck>("ParamCheck").Default(1);
  c.Property<&TCustomDADataSet::ReadOnly, &TCustomDADataSet::SetReadOnly>("ReadOnly").Default(0);
  c.Property<&TCustomDADataSet::UniDirectional, &TCustomDADataSet::SetUniDirectional>("UniDirectional").Default(0);
  c.Property<&TCustomDADataSet::AutoCommit, &TCustomDADataSet::SetAutoCommit>("AutoCommit").Default(1);
  c.Property<&TCustomDADataSet::KeyFields, &TCustomDADataSet::SetKeyFields>("KeyFields");
  c.Property<&TCustomDADataSet::UpdatingTable, &TCustomDADataSet::SetUpdatingTable>("UpdatingTable");
  c.Property<&TCustomDADataSet::FilterSQL, &TCustomDADataSet::SetFilterSQL>("FilterSQL");
  c.Property<&TCustomDADataSet::MasterSource, &TCustomDADataSet::SetMasterSource>("MasterSource");
  c.Property<&TCustomDADataSet::MasterFields, &TCustomDADataSet::SetMasterFields>("MasterFields");
  c.Property<&TCustomDADataSet::DetailFields, &TCustomDADataSet::SetDetailFields>("DetailFields");
  c.Property<&TCustomDADataSet::RefreshOptions, &TCustomDADataSet::SetRefreshOptions>("RefreshOptions");
  c.Property<&TCustomDADataSet::LockMode, &TCustomDADataSet::SetLockMode>("LockMode").Default(lmNone);
  c.Property<&TCustomDADataSet::DMLRefresh, &TCustomDADataSet::SetDMLRefresh>("DMLRefresh").Default(0);
  c.Property<&TCustomDADataSet::Options, &TCustomDADataSet::SetOptions>("Options");
}

// ---- Creation --------------------------------------------------------------------------

TCustomDADataSet::TCustomDADataSet(TComponent* owner, std::unique_ptr<TCustomDASQL> internal_sql)
    : TMemDataSet(owner) {
  // The data link is handed this before construction has finished.
  data_link_ = std::make_unique<TDADetailDataLink>(this);
  for (TStatementType type : {stInsert, stUpdate, stDelete, stLock, stRefresh}) {
    auto list = std::make_unique<TStringList>();
    // The lists get the address of update_sql_changed_proc_, which is filled in a few lines below;
    // the member must therefore stay where it is for as long as the lists live.
    list->OnChange = TNotifyEvent::Of(&update_sql_changed_proc_);
    update_sql_[type] = std::move(list);
  }
  detail_timer_proc_ = [this](TObject*) { RequeryDetail(); };
  update_sql_changed_proc_ = [this](TObject*) { UpdateSQLChanged(); };
  // The dataset owns its command in both cases: a derived class may pass in its own kind, and null
  // gives a plain TCustomDASQL.
  command_ = internal_sql != nullptr ? std::move(internal_sql) : std::make_unique<TCustomDASQL>(nullptr);
  command_->SetDataSet(this);
  options_ = std::make_unique<TDADataSetOptions>(this);
}

// Errors of Close and UnPrepare are swallowed because an exception leaving a destructor ends the
// program. Both run while the connection, the record set and the command still exist, since ending
// a connection use goes through command_.
TCustomDADataSet::~TCustomDADataSet() {
  try {
    Close();
  } catch (...) {
  }
  try {
    UnPrepare();
  } catch (...) {
  }
  if (connection_ != nullptr) connection_->UnRegisterClient(this);
  // FreeIRecordSet calls command_ to detach the driver command, so it has to come before the
  // command is destroyed.
  FreeIRecordSet();
  command_.reset();
  detail_refresh_timer_.reset();
  if (connection_ != nullptr) connection_->SQLMonitorClass().ObjectDestroyed(this);
  // Breaks the link from the other side too: an update object that still names this dataset gets
  // its DataSet set to null, so it keeps no pointer to a destroyed object.
  SetUpdateObject(nullptr);
}

// With no connection it falls back to the general monitor class, so callers use the result without
// testing the connection.
const TDASQLMonitorClass& TCustomDADataSet::Monitor() const {
  return connection_ != nullptr ? connection_->SQLMonitorClass() : TCustomDASQLMonitor::MonitorClass();
}

// Execute raises lock_debug_ around the inner execution, so one statement is not reported a second
// time by the steps nested in it.
bool TCustomDADataSet::Report() const { return !lock_debug_ && (Monitor().HasMonitor() || debug_); }

// ---- Connection and transaction --------------------------------------------------------

void TCustomDADataSet::SetConnection(TCustomDAConnection* value) {
  if (value == connection_) return;
  // Close and UnPrepare come while connection_ still names the old connection, because the uses
  // they give back were counted there.
  if (Active() || Prepared()) {
    Close();
    UnPrepare();
  }
  if (connection_ != nullptr) {
    connection_->UnRegisterClient(this);
    connection_->RemoveFreeNotification(this);
  }
  // The record set was made by the old connection's driver; CheckIRecordSet or CreateData makes
  // one for the new connection when it is needed.
  FreeIRecordSet();
  connection_ = value;
  if (value != nullptr) {
    value->FreeNotification(this);
    value->RegisterClient(this, [this](TObject* sender, bool connecting) { ConnectChange(sender, connecting); });
  }
}

// The transaction is not owned: the free notification lets Notification clear the pointer when the
// component goes. An open dataset is not closed here; UsedTransaction picks up the new value at
// its next call.
void TCustomDADataSet::SetTransaction(TDATransaction* value) {
  if (value == transaction_) return;
  if (transaction_ != nullptr) transaction_->RemoveFreeNotification(this);
  transaction_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TCustomDADataSet::SetUpdateTransaction(TDATransaction* value) {
  if (value == update_transaction_) return;
  if (update_transaction_ != nullptr) update_transaction_->RemoveFreeNotification(this);
  update_transaction_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

// The tests are separate, not an else chain, because one transaction component may serve as both
// transaction_ and update_transaction_, and then both pointers must be cleared.
void TCustomDADataSet::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove) {
    if (component == connection_) {
      // The close happens while connection_ is still set, and its failure is ignored because the
      // connection goes away regardless. The record set is released before the pointer is cleared.
      try {
        Close();
      } catch (...) {
      }
      FreeIRecordSet();
      connection_ = nullptr;
    }
    if (component == transaction_) transaction_ = nullptr;
    if (component == update_transaction_) update_transaction_ = nullptr;
    if (component == update_object_) update_object_ = nullptr;
  }
  TMemDataSet::Notification(component, operation);
}

// The dataset's own transaction counts just when the connection supports several at once;
// otherwise the connection's transaction is used, even if Transaction is set. Null means there is
// no connection.
TDATransaction* TCustomDADataSet::UsedTransaction() const {
  TCustomDAConnection* c = UsedConnection();
  if (c == nullptr) return nullptr;
  if (c->IsMultipleTransactionsSupported() && transaction_ != nullptr) return transaction_;
  return c->UsedTransaction();
}

// Updates run in their own transaction if one is set and the connection supports several; in the
// other cases they share the one used for reading.
TDATransaction* TCustomDADataSet::UsedUpdateTransaction() const {
  TCustomDAConnection* c = UsedConnection();
  if (c != nullptr && c->IsMultipleTransactionsSupported() && update_transaction_ != nullptr) {
    return update_transaction_;
  }
  return UsedTransaction();
}

// The internal SQL component connects, checks the record set (its driver
// command is the record set's) and starts the transaction. A step that
// fails after the counted connect gives back what was counted so far, so a
// connection in disconnected mode closes again.
void TCustomDADataSet::BeginConnection(bool no_connect_check) {
  TCustomDAConnection* c = UsedConnection();
  TDATransaction* tr = UsedTransaction();
  // The counts on entry show afterwards what this call itself added. If ConnectCount was 2 and is
  // 3 when CheckDataSetService throws, give_back disconnects once and it is 2 again; a step that
  // failed without counting leaves nothing to return.
  const int connects = c != nullptr ? c->ConnectCount() : 0;
  const int gains = tr != nullptr ? tr->TrStartCount() : 0;
  bool begun = false;
  const ScopeExit give_back([&]() noexcept {
    // Nothing is undone after success, nor for a call with no_connect_check false.
    if (begun || !no_connect_check || c == nullptr) return;
    try {
      if (tr != nullptr && c->IsMultipleTransactionsSupported() && tr->TrStartCount() > gains) {
        tr->ReleaseTransaction();
      }
      if (c->ConnectCount() > connects) c->InternalDisconnect();
    } catch (const Exception&) {
      // The failure of the step is the one reported.
    }
  });
  command_->BeginConnection(no_connect_check);
  CheckDataSetService();
  begun = true;
}

void TCustomDADataSet::EndConnection() { command_->EndConnection(); }

// Abort closes and unprepares; otherwise the rows already fetched stay
// readable without the connection.
void TCustomDADataSet::Disconnect(bool abort) {
  if (abort) {
    Close();
    UnPrepare();
    // Marks the field definitions as out of date, so they are not taken as valid after the close.
    FieldDefs()->SetUpdated(false);
  } else if (IRecordSet() != nullptr) {
    // The open's use of the connection ended with the connection.
    open_connection_held_ = false;
    try {
      IRecordSet()->Disconnect();
    } catch (const Exception&) {
      // The connection is gone already: the cursor has nothing to release.
    }
  }
  // Runs for both kinds of disconnect, since parameter values may hold objects tied to the session
  // as well.
  Params()->DisconnectObjects();
}

// A loss of the connection ends in Disconnect, whose argument says whether rows are thrown away.
// They stay if the dataset is in disconnected state, if the connection works in disconnected mode,
// or if user changes must outlive an error.
void TCustomDADataSet::ConnectChange(TObject* sender, bool connecting) {
  if (!connecting) {
    TCustomDAConnection* c = UsedConnection();
    // Cached changes not yet committed, and a record being inserted or
    // edited, are the user's data: a lost session leaves them (and the
    // rows read) in place, to be applied or posted after a reconnect.
    const bool editing = State() == platform::dsInsert || State() == platform::dsEdit;
    // All of these must hold: the disconnect follows an error, the dataset is open with a record
    // set, and there is either a record in insert or edit state or a non-empty change cache. An
    // ordinary disconnect does not meet the first condition, so pending edits alone do not keep
    // the dataset open then.
    const bool keep_changes = c != nullptr && c->DisconnectingAfterError() && Active() && IRecordSet() != nullptr &&
                              (editing || (CachedUpdates() && IRecordSet()->Cache() != nullptr));
    Disconnect(!(disconnected_ || keep_changes || (c != nullptr && c->Options()->DisconnectedMode())));
    return;
  }
  // When the sender is not a connection component, the existing record set is pointed at the
  // current driver connection, so that it does not go on using an earlier one.
  if (dynamic_cast<TCustomDAConnection*>(sender) == nullptr && IRecordSet() != nullptr) {
    PLATFORM_ASSERT(UsedConnection() != nullptr);
    IRecordSet()->SetConnection(UsedConnection()->IConnection());
  }
}

// ---- Record set ------------------------------------------------------------------------

TCRRecordSet* TCustomDADataSet::IRecordSet() const { return dynamic_cast<TCRRecordSet*>(data_.get()); }

// Without a connection a null record set is attached, which also leaves the command without a
// driver command. The driver connection is created on demand, because the connection needs it
// before record sets are made.
void TCustomDADataSet::CreateData() {
  TCustomDAConnection* c = UsedConnection();
  if (c == nullptr) {
    AttachData(nullptr);
    return;
  }
  if (c->IConnection() == nullptr) c->CreateIConnection();
  AttachData(c->CreateIRecordSet());
}

// Copies the component's stored settings into a new record set. Setters reach an existing record
// set through WriteRecordSetProp, so a value set earlier, or kept while the record set was
// replaced, arrives just through here. A new setting of this kind needs both its setter and a line
// in this method.
void TCustomDADataSet::AttachData(std::unique_ptr<dataaccess::TData> data) {
  TMemDataSet::AttachData(std::move(data));
  TCRRecordSet* rs = IRecordSet();
  if (rs == nullptr) {
    command_->SetICommand(nullptr);
    return;
  }
  rs->SetComponent(this);
  rs->SetProp(prop::FetchRows, fetch_rows_);
  rs->SetProp(prop::UniDirectional, uni_directional_);
  rs->SetProp(prop::FetchAll, fetch_all_);
  rs->SetProp(prop::DataSetReadOnly, read_only_);
  rs->SetProp(prop::LongStrings, options_->LongStrings());
  rs->SetProp(prop::FlatBuffers, options_->FlatBuffers());
  rs->SetProp(prop::CompressBlobMode, static_cast<int32_t>(options_->CompressBlobMode()));
  rs->SetProp(prop::DefaultValues, options_->DefaultValues());
  rs->SetProp(prop::FieldsOrigin, options_->FieldsOrigin());
  rs->SetProp(prop::ExtendedFieldsInfo, options_->ExtendedFieldsInfo());
  rs->SetTrimFixedChar(options_->trim_fixed_char);
  rs->SetTrimVarChar(options_->trim_var_char);
  // One driver callback serves both paths: InternalExecute sets in_execute_ for the time of its
  // call, and whatever comes outside it is treated as an open. Savepoint commands are noted first,
  // before DoAfterExecute may commit the transaction.
  rs->AfterExecFetch = [this](bool result) {
    command_->NoteSavepointCommands();
    if (in_execute_) {
      DoAfterExecute(result);
    } else {
      DoAfterExecFetch(result);
    }
  };
  rs->OnBeforeFetch = [this](bool& cancel) { DoBeforeFetch(cancel); };
  rs->OnAfterFetch = [this] { DoAfterFetch(); };
  rs->SetOnFieldsChanged([this] { fields_described_ = true; });
  // The component's command and the record set share one driver command. This is why cursor state,
  // parameters and affected rows can be read through command_ after an open.
  command_->SetICommand(rs->GetCommand());
  rs->GetCommand()->SetProp(prop::QuoteNames, options_->QuoteNames());
  rs->GetCommand()->SetProp(prop::EnableBCD, options_->EnableBCD());
  rs->GetCommand()->SetProp(prop::EnableFMTBCD, options_->EnableFMTBCD());
  // The local detail filter sits on the record set, so a new one needs it installed again.
  if (options_->LocalMasterDetail()) InstallLocalDetailFilter();
}

// The command is detached first, because the driver command it points to belongs to the record set
// that the next line destroys.
void TCustomDADataSet::FreeIRecordSet() {
  command_->SetICommand(nullptr);
  data_.reset();
}

// A record set of another driver's class is replaced, which matters after a change of connection.
// With no connection the old one is freed and CreateData attaches null.
void TCustomDADataSet::CheckIRecordSet() {
  TCustomDAConnection* c = UsedConnection();
  if (c != nullptr && IRecordSet() != nullptr && c->IsIRecordSetOfClass(IRecordSet())) return;
  FreeIRecordSet();
  CreateData();
}

// Without a driver command the answer is one static object shared by all datasets, built without a
// command. The caller gets a pointer it does not own, and it is not null in that fallback.
dataaccess::TSQLInfo* TCustomDADataSet::SQLInfo() {
  if (command_->ICommand() != nullptr) return command_->ICommand()->SQLInfo();
  static dataaccess::TSQLInfo info(nullptr);
  return &info;
}

const dataaccess::TDataTypesMap& TCustomDADataSet::GetDataTypesMapClass() const { return command_->DataTypesMap(); }

// The cast without a check rests on the owner being a TCustomDADataSet, which holds as long as the
// factory is used for the dataset that returned it.
dataaccess::TDataSetServiceClass TCustomDADataSet::GetDataSetServiceClass() const {
  return [](dataaccess::TMemDataSet* owner) -> std::unique_ptr<dataaccess::TDataSetService> {
    return std::make_unique<TDADataSetService>(static_cast<TCustomDADataSet*>(owner));
  };
}

bool TCustomDADataSet::IsDataSetServiceOfClass(const dataaccess::TDataSetService* service) const {
  return dynamic_cast<const TDADataSetService*>(service) != nullptr;
}

// May be null while no service exists: DoAfterOpen and CloseCursor test for that, while
// GetUpdateStatement and ProviderExecuteStatement call CheckDataSetService first.
TDADataSetService* TCustomDADataSet::Service() const {
  return static_cast<TDADataSetService*>(DataSetService());
}

// Without a record set the value is dropped here; the setter has stored it in its field, from
// which AttachData supplies it later.
void TCustomDADataSet::WriteRecordSetProp(dataaccess::TCRPropId prop, const Variant& value) {
  if (IRecordSet() != nullptr) IRecordSet()->SetProp(prop, value);
}

// ---- SQL -------------------------------------------------------------------------------

void TCustomDADataSet::SQLTextChanged(bool lock_assemble) {
  // A new text makes the remembered base text void. ReplaceSQLKeepingBase and MacroChanged, whose
  // edits must keep the base, take a copy beforehand and put it back afterwards.
  base_sql_.clear();
  if (Active()) Close();
  UnPrepare();
  FieldDefs()->SetUpdated(false);
  // With lock_assemble the driver command and the record set are left as they are. Otherwise the
  // cursor state is reset and the command type becomes unknown, so that what was learnt from the
  // old statement is not applied to the new one.
  if (!lock_assemble && IRecordSet() != nullptr) {
    if (IRecordSet()->GetCommand() != nullptr) IRecordSet()->GetCommand()->SetCursorState(dataaccess::csInactive);
    IRecordSet()->SetCommandType(dataaccess::ctUnknown);
  }
  // Table name and key fields were derived from the old statement; left in place, they could
  // direct updates at the wrong table or row.
  old_table_name_.clear();
  old_key_fields_.clear();
  if (Service() != nullptr) Service()->ResetTableKeys();
}

void TCustomDADataSet::MacroChanged(TMacro* macro) {
  if (scanning_update_sql_) return;  // the SELECT did not change
  // An open dataset stays open when its SQL does not refer to the macro.
  if (Active() && macro != nullptr &&
      platform::Pos(platform::AnsiUpperCase(String(1, MacroChar) + macro->Name()),
                    platform::AnsiUpperCase(SQL()->Text())) == 0)
    return;
  // The statement changed (not the text the clause edits started from):
  // fields, table and procedure call are those of the old one no more.
  const String base_sql = base_sql_;
  command_->MacroSQLChanged();
  base_sql_ = base_sql;
}

// Builds the text in a fixed order: trailing blanks and control characters go, macros are
// expanded, then FilterSQL and the master/detail condition are added to WHERE. Macros come first
// so that the clause parser sees real SQL in their place. The SQL property itself is not changed.
String TCustomDADataSet::FinalSQL() {
  String text = command_->SQL()->Text();
  while (!text.empty() && text.back() < 33) text.pop_back();
  if (Macros()->Count() > 0) command_->MacrosForText()->Expand(text);
  if (!filter_sql_.empty()) text = AddWhereToSQL(text, filter_sql_, ClauseParserClass(), false);
  // With local master/detail the rows are filtered on the client, so the server statement gets no
  // condition.
  if (HasFieldLink() && !options_->LocalMasterDetail()) {
    String condition;
    for (const auto& [master_name, detail_name] : FieldLinkNames()) {
      if (!condition.empty()) condition += u" AND ";
      // A mixed-case name keeps its case: quoted as the SQL needs it.
      dataaccess::TSQLInfo* info = SQLInfo();
      auto name = [&](const String& n) {
        return options_->QuoteNames() ? info->NormalizeName(n, true) : info->QuoteIfNeed(n);
      };
      // The detail name is the column and the master name is the parameter. Links id to order_id
      // and yr to order_yr give "order_id = :id AND order_yr = :yr", and ApplyMasterValues is what
      // fills such parameters.
      condition += name(detail_name) + u" = :" + name(master_name);
    }
    if (!condition.empty()) text = AddWhereToSQL(text, condition, ClauseParserClass(), false);
  }
  return text;
}

void TCustomDADataSet::RescanSQL() { command_->AssembleSQL(); }

// A condition the server refuses leaves the previous one in place.
void TCustomDADataSet::SetFilterSQL(const String& value) {
  if (value == filter_sql_) return;
  const String old = filter_sql_;
  filter_sql_ = Trim(value);
  const bool was_active = Active();
  // While the component is being read from a stream, the dataset is neither closed nor unprepared
  // here.
  if (!ComponentState().Contains(csReading)) {
    Close();
    UnPrepare();
  }
  RescanSQL();
  // A dataset that was closed stays closed, so a faulty condition is not noticed until the next
  // open, and nothing is rolled back for it.
  if (!was_active) return;
  bool opened = false;
  // Runs when Open or the refiltering below throws: the old condition and its assembled SQL come
  // back, but the dataset is not opened again.
  ScopeExit restore([&] {
    if (opened) return;
    filter_sql_ = old;
    RescanSQL();
  });
  Open();
  // The client-side Filter works on the rows just read, so it is evaluated anew and the cursor is
  // moved to the first row that passes.
  if (Filtered() && !Filter().empty()) {
    if (data_ != nullptr) data_->FilterUpdated();
    Resync({});
    First();
  }
  opened = true;
}

// A clause edit remembers the text from before the first edit; an edit
// that changes nothing leaves the text (and an open dataset) alone.
void TCustomDADataSet::ReplaceSQLKeepingBase(const String& new_sql) {
  if (new_sql == Trim(SQL()->Text())) return;
  // After SQL "SELECT * FROM t", AddWhere and then SetOrderBy, the second edit finds base_sql_
  // filled and keeps it, so RestoreSQL removes both clauses at once. The copy must be taken before
  // SetText, because the text change clears base_sql_.
  const String base = base_sql_.empty() ? SQL()->Text() : base_sql_;
  SQL()->SetText(new_sql);
  base_sql_ = base;
}

void TCustomDADataSet::AddWhere(const String& condition) {
  ReplaceSQLKeepingBase(AddWhereToSQL(Trim(SQL()->Text()), ClauseText(condition), ClauseParserClass(), false));
}

void TCustomDADataSet::DeleteWhere() {
  ReplaceSQLKeepingBase(SetWhereInSQL(Trim(SQL()->Text()), String(), ClauseParserClass()));
}

void TCustomDADataSet::SetOrderBy(const String& fields) {
  ReplaceSQLKeepingBase(SetOrderByInSQL(Trim(SQL()->Text()), ClauseText(fields), ClauseParserClass()));
}

// Reads the text as written, with macros not expanded; BaseSQL is the one that expands them.
String TCustomDADataSet::GetOrderBy() { return GetOrderByText(SQL()->Text(), ClauseParserClass()); }

// The text before the clause edits, as it runs: its macros expanded.
String TCustomDADataSet::BaseSQL() const {
  String text = base_sql_.empty() ? SQL()->Text() : base_sql_;
  if (Macros()->Count() > 0) command_->MacrosForText()->Expand(text);
  return text;
}

// Makes the present text the one RestoreSQL returns to, so clause edits made before this call
// become permanent.
void TCustomDADataSet::SaveSQL() { base_sql_ = SQL()->Text(); }

void TCustomDADataSet::RestoreSQL() {
  if (base_sql_.empty()) return;
  // Needs a copy, since setting the text clears base_sql_ while it would still be in use as the
  // argument.
  const String text = base_sql_;
  SQL()->SetText(text);
  base_sql_.clear();
}

// ---- Properties ------------------------------------------------------------------------

void TCustomDADataSet::SetDebug(bool value) {
  debug_ = value;
  command_->SetDebug(value);
}

// An unchanged value passes even on an open dataset. For a new one the inactive check comes before
// the range check, so on an open dataset 0 raises the state error, not the range error.
void TCustomDADataSet::SetFetchRows(int32_t value) {
  if (value == fetch_rows_) return;
  CheckInactive();
  if (value < 1 || value > 10000) DatabaseError(kFetchRowsRange);
  fetch_rows_ = value;
  WriteRecordSetProp(prop::FetchRows, value);
}

// Fetching all rows and a unidirectional cursor exclude each other: turning this on turns
// UniDirectional off, and SetUniDirectional(true) turns this off. On an open dataset the remaining
// rows are read at once, and Resync then brings the view in line with them.
void TCustomDADataSet::SetFetchAll(bool value) {
  fetch_all_ = value;
  TCRRecordSet* rs = IRecordSet();
  if (rs != nullptr) {
    rs->SetProp(prop::LockFetchAll, false);
    rs->SetProp(prop::FetchAll, value);
  }
  if (!value) return;
  if (uni_directional_) {
    uni_directional_ = false;
    WriteRecordSetProp(prop::UniDirectional, false);
    if (rs != nullptr) rs->SetProp(prop::FetchAll, true);
  }
  if (Active() && rs != nullptr) {
    rs->FetchAll();
    Resync(TResyncMode());
  }
}

void TCustomDADataSet::SetUniDirectional(bool value) {
  if (value == uni_directional_) return;
  CheckInactive();
  uni_directional_ = value;
  WriteRecordSetProp(prop::UniDirectional, value);
  // SetFetchAll(false) returns before it touches uni_directional_, so the two setters do not undo
  // each other.
  if (value) SetFetchAll(false);
}

void TCustomDADataSet::SetAutoCommit(bool value) {
  auto_commit_ = value;
  command_->SetAutoCommit(value);
}

void TCustomDADataSet::SetReadOnly(bool value) {
  read_only_ = value;
  WriteRecordSetProp(prop::DataSetReadOnly, value);
}

// While storing_server_row_ is set, the dataset itself writes values into a record, so even a
// read-only dataset must accept them. Otherwise ReadOnly, the base class and, on an open dataset
// with a service, the service all have to agree.
bool TCustomDADataSet::GetCanModify() const {
  if (storing_server_row_) return true;
  return !read_only_ && TMemDataSet::GetCanModify() && (!Active() || Service() == nullptr || Service()->CanModify());
}

// A record written by the dataset itself is not an edit by the user. This override and the ones
// after it down to DoBeforeScroll therefore skip the base handling while storing_server_row_ is
// set, as DoAfterScroll does further on.
void TCustomDADataSet::DoBeforeEdit() {
  if (!storing_server_row_) TMemDataSet::DoBeforeEdit();
}
void TCustomDADataSet::DoAfterEdit() {
  if (!storing_server_row_) TMemDataSet::DoAfterEdit();
}
void TCustomDADataSet::DoBeforeInsert() {
  if (!storing_server_row_) TMemDataSet::DoBeforeInsert();
}
void TCustomDADataSet::DoAfterInsert() {
  if (!storing_server_row_) TMemDataSet::DoAfterInsert();
}
void TCustomDADataSet::DoBeforePost() {
  if (!storing_server_row_) TMemDataSet::DoBeforePost();
}
void TCustomDADataSet::DoAfterPost() {
  if (!storing_server_row_) TMemDataSet::DoAfterPost();
}
void TCustomDADataSet::DoBeforeCancel() {
  if (!storing_server_row_) TMemDataSet::DoBeforeCancel();
}
void TCustomDADataSet::DoAfterCancel() {
  if (!storing_server_row_) TMemDataSet::DoAfterCancel();
}
void TCustomDADataSet::DoBeforeScroll() {
  if (!storing_server_row_) TMemDataSet::DoBeforeScroll();
}

void TCustomDADataSet::SetKeyFields(const String& value) {
  if (value == key_fields_) return;
  key_fields_ = value;
  // The cached result of EffectiveKeyFields and the service's keys came from the old value and
  // would otherwise stay in use.
  old_key_fields_.clear();
  if (Service() != nullptr) Service()->ResetTableKeys();
}

void TCustomDADataSet::SetUpdatingTable(const String& value) {
  if (value == updating_table_) return;
  updating_table_ = value;
  if (Service() == nullptr) return;
  Service()->ResetTableKeys();
  // Which fields may be edited depends on the table being updated, so an open dataset has their
  // read-only state worked out again. A closed one needs no such step.
  if (Active()) Service()->ApplyFieldsReadOnly();
}

// Null for a type without a list and for a value past the end of the array, so callers must test
// the result.
TStrings* TCustomDADataSet::UpdateSQL(TStatementType type) const {
  return static_cast<size_t>(type) < update_sql_.size() ? update_sql_[type].get() : nullptr;
}

TStatementTypes TCustomDADataSet::GetUpdateSQLStatementTypes() const {
  return {stInsert, stUpdate, stDelete, stLock, stRefresh};
}

// A macro used only in an update statement exists in Macros too.
void TCustomDADataSet::UpdateSQLChanged() {
  String text = SQL()->Text();
  for (const auto& list : update_sql_) {
    if (list != nullptr) text += list->Text();
  }
  // Scanning can report macros as changed. The flag makes MacroChanged return at once, so an open
  // dataset is not closed by an edit of an update statement; the guard lowers it even if the scan
  // throws.
  scanning_update_sql_ = true;
  ScopeExit back([this] { scanning_update_sql_ = false; });
  command_->MacrosForText()->Scan(text);
}

void TCustomDADataSet::SetUpdateObject(TCustomDAUpdateSQL* value) {
  // An update object that already uses this dataset to carry out one of its statements is refused,
  // since each would then refer to the other. The test comes before any change, so a refusal
  // leaves the old link in place.
  if (value != nullptr) {
    for (TStatementType type : {stInsert, stUpdate, stDelete, stRefresh}) {
      if (value->UpdateObject(type) == this) throw Exception(kCircularUpdateObject);
    }
  }
  if (value == update_object_) return;
  TCustomDAUpdateSQL* old = update_object_;
  // Cleared before the old object is told, so a call back into SetUpdateObject(nullptr) finds
  // nothing to do and returns.
  update_object_ = nullptr;
  if (old != nullptr) {
    old->RemoveFreeNotification(this);
    if (old->DataSet() == this) old->SetDataSet(nullptr);
  }
  update_object_ = value;
  if (value != nullptr) {
    value->FreeNotification(this);
    // An update object serves one dataset at a time. Its previous dataset lets go first, which
    // also clears the object's DataSet, and after that it is claimed here.
    if (value->DataSet() != nullptr && value->DataSet() != this) value->DataSet()->SetUpdateObject(nullptr);
    value->SetDataSet(this);
  }
}

// ---- State queries ---------------------------------------------------------------------

namespace {
// A missing driver command counts as an inactive cursor, which saves the state queries a null
// test.
TCursorState CursorStateOf(const TCustomDADataSet* ds) {
  TCRCommand* command = ds->Command()->ICommand();
  return command != nullptr ? command->GetCursorState() : dataaccess::csInactive;
}
}  // namespace

bool TCustomDADataSet::Executing() const {
  TCRCommand* command = command_->ICommand();
  if (command == nullptr) return false;
  Variant v;
  return command->GetProp(prop::Executing, v) && v.AsBoolean();
}

bool TCustomDADataSet::Fetching() const {
  const TCursorState state = CursorStateOf(this);
  return state == dataaccess::csFetching || state == dataaccess::csFetchingAll;
}

bool TCustomDADataSet::FetchingAll() const { return CursorStateOf(this) == dataaccess::csFetchingAll; }

// An inactive cursor on an open dataset also means that nothing more will be fetched; on a closed
// dataset the same state does not count as fetched.
bool TCustomDADataSet::Fetched() const {
  if (command_->ICommand() == nullptr) return false;
  const TCursorState state = CursorStateOf(this);
  return state == dataaccess::csFetched || (Active() && state == dataaccess::csInactive);
}

// The answer can change once a statement has run, which is why Execute asks both before and after
// the execution.
bool TCustomDADataSet::IsQuery() const {
  TCRRecordSet* rs = IRecordSet();
  return rs != nullptr && rs->RowsReturn();
}

// While rows are still coming, the total counted at open is corrected by local changes. With 100
// counted, 25 fetched and a base count of 24 after one local delete, the result is 100 - 25 + 24 =
// 99. A total of 0 or a finished fetch leaves the base count as the answer.
int TCustomDADataSet::GetRecordCount() const {
  TCRRecordSet* rs = IRecordSet();
  if (Active() && !Fetched() && options_->query_rec_count && record_count_ != 0 && rs != nullptr) {
    Variant fetched;
    rs->GetProp(prop::RecordCount, fetched);
    return record_count_ - fetched.AsInteger() + TMemDataSet::GetRecordCount();
  }
  return TMemDataSet::GetRecordCount();
}

// ---- Prepare ---------------------------------------------------------------------------

void TCustomDADataSet::Prepare() {
  if (Prepared() || Active()) return;
  // On success this use of the connection is kept for as long as the dataset stays prepared, and
  // UnPrepare returns it. The other ways out of this method return it themselves.
  BeginConnection(true);
  try {
    if (data_link_->DataSource() != nullptr && data_link_->DataSet() != nullptr && data_link_->DataSet()->Active() &&
        !options_->LocalMasterDetail()) {
      // Master values go into the parameters before WriteParams hands them to the driver, so the
      // statement is prepared with the current ones.
      ApplyMasterValues(Params());
    }
    uint32_t msg_id = 0;
    const bool report = Report();
    if (report) Monitor().SQLPrepare(this, FinalSQL(), Params(), msg_id, true);
    command_->WriteParams(false);
    TMemDataSet::Prepare();
    Variant describe;
    // The parameter list is built from the driver's description, which is available once the
    // statement has been prepared.
    if (command_->ICommand()->GetProp(prop::DescribeParams, describe) && describe.AsBoolean()) {
      command_->CreateParams();
    }
    if (report) Monitor().SQLPrepare(this, FinalSQL(), Params(), msg_id, false);
  } catch (...) {
    EndConnection();
    throw;
  }
  // If the base call came back without preparing, UnPrepare would see nothing to return, so the
  // use ends here.
  if (!Prepared()) EndConnection();
}

void TCustomDADataSet::UnPrepare() {
  // Read at the start, because the base call changes the state on which both the report and the
  // return of the connection use depend.
  const bool was_prepared = Prepared();
  uint32_t msg_id = 0;
  const bool report = was_prepared && Report();
  if (report) Monitor().SQLUnprepare(this, FinalSQL(), Params(), msg_id, true);
  struct End {
    TCustomDADataSet* ds;
    bool was_prepared;
    // As a destructor it also runs when the base UnPrepare throws. Its own errors are swallowed,
    // since a second exception during unwinding would end the program.
    ~End() {
      if (!was_prepared) return;
      try {
        ds->EndConnection();
      } catch (...) {
      }
    }
  } end{this, was_prepared};
  TMemDataSet::UnPrepare();
  if (report) Monitor().SQLUnprepare(this, FinalSQL(), Params(), msg_id, false);
}

// ---- Open ------------------------------------------------------------------------------

void TCustomDADataSet::SetActive(bool value) {
  // An open asked for while Loaded runs is passed over without an error if there is a connection
  // whose options do not keep the design-time connection, except in the designer.
  if (value && streamed_open_) {
    TCustomDAConnection* c = UsedConnection();
    if (!(ComponentState().Contains(csDesigning) || c == nullptr || c->Options()->KeepDesignConnected())) return;
  }
  TMemDataSet::SetActive(value);
}

void TCustomDADataSet::Loaded() {
  // Set just for the length of the base call and cleared even if that throws; otherwise later
  // calls of SetActive would be taken for streamed ones.
  streamed_open_ = true;
  struct Clear {
    TCustomDADataSet* ds;
    ~Clear() { ds->streamed_open_ = false; }
  } clear{this};
  TMemDataSet::Loaded();
}

namespace {
// For the retry after a failover the connection raises its connect count
// once for a component that does not return rows, taking the failed attempt
// to have given back its use. An attempt here takes and gives back uses of
// its own, so the count returns to where the attempt began.
void ReturnFailOverUses(TCustomDAConnection* c, int uses_at_start) {
  // With 2 uses at the start and 4 now, two are returned. A count at or below the start is left
  // alone.
  for (int n = c->ConnectCount(); n > uses_at_start; --n) c->InternalDisconnect();
}
}  // namespace

// The open takes a connection use recorded in open_connection_held_. It is given back once: here
// if all rows have come or the open fails, in DoAfterFetch after the last rows, or in CloseCursor.
// Whoever returns it clears the flag first; Disconnect just clears it, because the use ended with
// the connection.
void TCustomDADataSet::OpenCursor(bool info_query) {
  TCustomDAConnection* c = UsedConnection();
  if (c != nullptr) c->PushOperation(dataaccess::clOpen, c->IsFailOverAllowed());
  struct Pop {
    TCustomDAConnection* c;
    ~Pop() {
      if (c != nullptr) c->PopOperation();
    }
  } pop{c};
  // Keys remembered from an earlier open may not fit the new result, so EffectiveKeyFields has to
  // find them again.
  old_key_fields_.clear();
  BeginConnection(true);
  open_connection_held_ = true;
  try {
    // Left by break after success or by an exception; EFailOver alone leads to another round,
    // which repeats the whole attempt including BeforeOpenCursor and the row count.
    for (;;) {
      const int uses_at_start = c != nullptr ? c->ConnectCount() : 0;
      const bool held_at_start = open_connection_held_;
      try {
        BeforeOpenCursor(info_query);
        if (data_link_->DataSet() != nullptr && data_link_->DataSet()->Active() && !options_->LocalMasterDetail()) {
          ApplyMasterValues(Params());
        }
        record_count_ = 0;
        // The extra counting query is pointless if all rows are fetched anyway. It runs after the
        // master values are applied, so it counts rows for the current master record.
        if (options_->query_rec_count && !GetFetchAll()) {
          CheckDataSetService();
          record_count_ = Service()->GetRecCount();
        }
        command_->WriteParams(true);
        command_->CheckProcCall(1);
        TMemDataSet::OpenCursor(info_query);
        break;
      } catch (const EFailOver&) {
        if (c == nullptr) throw;
        // The start count includes the open's own use. If that use was dropped during the attempt,
        // the target is one lower: starting at 3 with the use held, the count goes back to 3 if it
        // is still held and to 2 if it is not.
        ReturnFailOverUses(c, uses_at_start - (held_at_start && !open_connection_held_ ? 1 : 0));
        c->RestoreTransactionsAfterFailOver();
      }
    }
  } catch (...) {
    // Tested again, because a disconnect during the attempt may already have ended this use;
    // returning it twice would take one from another user of the connection.
    if (open_connection_held_) {
      open_connection_held_ = false;
      EndConnection();
    }
    throw;
  }
  Variant valid;
  if (command_->ICommand() != nullptr && command_->ICommand()->GetProp(prop::RowsAffectedValid, valid) &&
      valid.AsBoolean()) {
    Variant rows;
    command_->ICommand()->GetProp(prop::RowsAffected, rows);
    rows_affected_ = rows.AsInteger();
  } else {
    // -1 means the driver gave no valid count, as distinct from 0 affected rows.
    rows_affected_ = -1;
  }
  // All rows came with the open: the connection use ends now.
  if (open_connection_held_ && IRecordSet() != nullptr && IRecordSet()->CanDisconnect()) {
    open_connection_held_ = false;
    EndConnection();
  }
  AfterOpenCursor(info_query);
}

void TCustomDADataSet::InternalOpen() {
  if (options_->AutoPrepare()) Prepare();
  uint32_t msg_id = 0;
  const bool report = Report();
  if (report) Monitor().SQLExecute(this, FinalSQL(), Params(), u"", msg_id, true);
  // This use covers just the base InternalOpen and ends on both ways out. The one that lasts while
  // rows are fetched is held separately by OpenCursor.
  BeginConnection(true);
  try {
    TMemDataSet::InternalOpen();
  } catch (...) {
    EndConnection();
    throw;
  }
  EndConnection();
  if (report) Monitor().SQLExecute(this, FinalSQL(), Params(), u"", msg_id, false);
  // In local mode the master values select among rows already read, so they are applied after the
  // open and the filter is then evaluated. In server mode OpenCursor has put them into the
  // statement's parameters.
  if (data_link_->DataSet() != nullptr && data_link_->DataSet()->Active() && options_->LocalMasterDetail()) {
    ApplyMasterValues(Params());
    if (data_ != nullptr) data_->FilterUpdated();
  }
}

// The service and the table name are settled before the base call, so that what follows the open
// there already finds them. old_table_name_ lets ProviderTableName answer after the dataset has
// been closed.
void TCustomDADataSet::DoAfterOpen() {
  if (Service() != nullptr) {
    Service()->AfterDataSetOpened();
    old_table_name_ = updating_table_.empty() ? Service()->UpdatingTable() : updating_table_;
  } else {
    old_table_name_.clear();
  }
  TMemDataSet::DoAfterOpen();
}

void TCustomDADataSet::DoBeforeFetch(bool& cancel) {
  if (BeforeFetch) BeforeFetch(this, cancel);
  // Remembered for DoAfterScroll, which has to bring the view back in line after a fetch that was
  // refused.
  fetch_canceled_ = cancel;
}

void TCustomDADataSet::DoAfterFetch() {
  // With FetchAll the event waits until the cursor reports everything fetched; without it the
  // event follows each fetch.
  if (AfterFetch && (!GetFetchAll() || CursorStateOf(this) == dataaccess::csFetched)) AfterFetch(this);
  if (open_connection_held_ && IRecordSet() != nullptr && IRecordSet()->CanDisconnect()) {
    open_connection_held_ = false;
    EndConnection();
  }
}

// Output parameters are read just after success. AfterExecute is held back when Execute opens a
// statement it has already run, because that execution was announced by DoAfterExecute.
void TCustomDADataSet::DoAfterExecFetch(bool result) {
  if (result) command_->ReadParams();
  if (AfterExecute && !opening_executed_) AfterExecute(this, result);
}

void TCustomDADataSet::DoAfterScroll() {
  if (fetch_canceled_) {
    // Cleared before Resync, so that a scroll raised from there does not resynchronise again.
    fetch_canceled_ = false;
    Resync(TResyncMode());
  }
  if (!storing_server_row_) TMemDataSet::DoAfterScroll();
}

// ---- Close -----------------------------------------------------------------------------

void TCustomDADataSet::CloseCursor() {
  // The flag is moved into a local at once, so nothing that runs during the close can return the
  // same use. The guard gives it back at the very end, after the cursor has been closed over the
  // connection.
  const bool owed = open_connection_held_;
  open_connection_held_ = false;
  // A delayed detail refresh must not fire on a dataset that is being closed.
  if (detail_refresh_timer_ != nullptr) detail_refresh_timer_->SetEnabled(false);
  struct End {
    TCustomDADataSet* ds;
    bool owed;
    ~End() {
      if (!owed) return;
      try {
        ds->EndConnection();
      } catch (...) {
      }
    }
  } end{this, owed};
  // A lock of an edit that the close drops ends with it; the dataset
  // closes also when the end of the lock's transaction fails, and that
  // failure is raised afterwards.
  std::exception_ptr lock_end_failed;
  try {
    if (Service() != nullptr && Service()->DAUpdater() != nullptr) Service()->DAUpdater()->ReleaseLocks();
  } catch (...) {
    lock_end_failed = std::current_exception();
  }
  // Comes before the base close, while the record set still has its cursor; the lists about posted
  // rows are emptied afterwards.
  HandOverPostedRows();
  TMemDataSet::CloseCursor();
  ForgetPostedRows();
  undone_posts_.clear();
  committed_doubts_.clear();
  doubted_changes_.clear();
  FieldDefs()->SetUpdated(false);
  if (Service() != nullptr && Service()->DAUpdater() != nullptr) Service()->DAUpdater()->UnPrepareUpdateComponents();
  // Raised last, so that a failed lock release does not prevent the close or the clean-up. The
  // guard above still returns the connection use as the exception leaves.
  if (lock_end_failed) std::rethrow_exception(lock_end_failed);
}

// A fatal error (the server ended the session) is swallowed, so that a
// dataset whose connection died can always be closed.
void TCustomDADataSet::InternalClose() {
  // The local links are dropped whether the base close succeeds, throws, or has its fatal error
  // swallowed.
  const ScopeExit clean_up([this] { local_md_links_.clear(); });
  try {
    TMemDataSet::InternalClose();
  } catch (const EDAError& e) {
    if (!e.IsFatalError()) throw;
  }
}

// ---- Execute ---------------------------------------------------------------------------

void TCustomDADataSet::Execute() {
  // Runs the statement, or opens it if it returns rows. One connection use spans all attempts, so
  // the connection stays counted between them, and each attempt takes its own on top.
  TCustomDAConnection* c = UsedConnection();
  if (c != nullptr) c->PushOperation(dataaccess::clExecute, true);
  struct Pop {
    TCustomDAConnection* c;
    ~Pop() {
      if (c != nullptr) c->PopOperation();
    }
  } pop{c};
  // A call made while the driver is still executing does nothing; the operation pushed above is
  // still popped.
  if (Executing()) return;
  BeginConnection(true);
  struct End {
    TCustomDADataSet* ds;
    ~End() {
      try {
        ds->EndConnection();
      } catch (...) {
      }
    }
  } end{this};
  if (Active()) Close();
  for (;;) {
    const int uses_at_start = c != nullptr ? c->ConnectCount() : 0;
    try {
      // Inside the loop, so the event is raised again for each attempt after a failover.
      if (BeforeExecute) BeforeExecute(this);
      if (options_->AutoPrepare()) Prepare();
      // If it is already known that rows come back, the whole work is left to Open, with its own
      // reports and its own failover handling.
      if (IsQuery()) {
        Open();
        return;
      }
      if (data_link_->DataSet() != nullptr && data_link_->DataSet()->Active()) ApplyMasterValues(Params());
      command_->WriteParams(true);
      command_->CheckProcCall(1);
      uint32_t msg_id = 0;
      const bool report = Report();
      if (report) Monitor().SQLExecute(this, FinalSQL(), Params(), u"", msg_id, true);
      {
        // The old value is restored rather than false, because this may run inside another
        // execution that has raised the flag. The report decision above is taken before the flag
        // is set.
        const bool old_lock = lock_debug_;
        lock_debug_ = true;
        struct Restore {
          TCustomDADataSet* ds;
          bool old;
          ~Restore() { ds->lock_debug_ = old; }
        } restore{this, old_lock};
        BeginConnection(true);
        // The driver's after-execute callback returns this use; a failure
        // before the driver ran the statement returns it here.
        after_execute_ran_ = false;
        bool executed = false;
        const platform::ScopeExit end_failed([this, &executed] {
          if (executed || after_execute_ran_) return;
          try {
            EndConnection();
          } catch (const platform::Exception&) {
            // The execution's own failure is the one reported.
          }
        });
        InternalExecute();
        executed = true;
      }
      if (IsQuery()) {
        // The statement turned out to return rows: the execution's use of
        // the connection ends here, the open holds its own.
        const platform::ScopeExit end_execute([this] {
          opening_executed_ = false;
          try {
            EndConnection();
          } catch (const platform::Exception&) {
            // Ending a use never hides the open's own outcome.
          }
        });
        // AfterExecute has told of this execution already.
        opening_executed_ = true;
        Open();
      }
      if (report) Monitor().SQLExecute(this, FinalSQL(), Params(), u"", msg_id, false);
      return;
    } catch (const EFailOver& e) {
      // A loss met by another kind of operation is passed on to the caller, since repeating this
      // execution would not be the right answer to it.
      if (c == nullptr || e.ConnLostCause() != dataaccess::clExecute) throw;
      ReturnFailOverUses(c, uses_at_start);
      c->RestoreTransactionsAfterFailOver();
    }
  }
}

void TCustomDADataSet::InternalExecute() {
  // The record set must exist and belong to the current driver before in_execute_ is raised; that
  // flag steers the driver's callback to DoAfterExecute and is lowered even if the command throws.
  CheckIRecordSet();
  in_execute_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{in_execute_};
  IRecordSet()->ExecCommand();
}

void TCustomDADataSet::DoAfterExecute(bool result) {
  // Set before anything here can throw: from now on this method answers for the inner connection
  // use, and Execute's guard must not return it again.
  after_execute_ran_ = true;
  const bool query = IsQuery();
  if (result) {
    command_->ReadParams();
    Variant rows;
    if (command_->ICommand() != nullptr && command_->ICommand()->GetProp(prop::RowsAffected, rows)) {
      rows_affected_ = rows.AsInteger();
    }
    TCustomDAConnection* c = UsedConnection();
    Variant id;
    // The insert id is read for a successful statement without rows; otherwise last_insert_id_
    // keeps its earlier value.
    if (!query && c != nullptr && c->IConnection() != nullptr && c->IConnection()->GetProp(prop::LastInsertId, id)) {
      last_insert_id_ = id.AsInt64();
    }
  }
  TCustomDAConnection* c = UsedConnection();
  if (!query && c != nullptr && c->IsMultipleTransactionsSupported()) {
    // Commits automatically if both the connection and this dataset have AutoCommit on.
    UsedTransaction()->AutoCommitTransaction(c->AutoCommit() && auto_commit_);
  }
  // A successful statement that returns rows keeps its use, because Execute is about to open it
  // and returns the use afterwards. The user's event comes last, when commit and count are
  // settled.
  if (!result || !query) EndConnection();
  if (AfterExecute) AfterExecute(this, result);
}

// Applies cached changes and repeats the pass after a failover. Rows sent inside a transaction
// that was already active are recorded by serial, because they hold just as long as that
// transaction does.
void TCustomDADataSet::ApplyUpdates(dataaccess::TUpdateRecKinds kinds) {
  TCustomDAConnection* c = UsedConnection();
  if (c == nullptr) DatabaseError(u"Connection is not defined");
  // With auto commit on and a single shared transaction, failover is not allowed for the
  // operation, even if the connection allows it in general.
  c->PushOperation(dataaccess::clApply,
                   c->IsFailOverAllowed() && (!auto_commit_ || c->IsMultipleTransactionsSupported()));
  struct Pop {
    TCustomDAConnection* c;
    ~Pop() { c->PopOperation(); }
  } pop{c};
  for (;;) {
    const int uses_at_start = c->ConnectCount();
    TDATransaction* tr = UsedUpdateTransaction();
    const bool in_transaction = tr != nullptr && tr->Active();
    // Separates rows applied earlier from those of this pass. If rows 1 and 2 were applied before
    // and row 3 now, a loss makes row 3 pending again here and leaves 1 and 2 as they are.
    std::unordered_set<const dataaccess::TItemHeader*> applied_before;
    // What this pass sends is kept only for rows it applied in `tr`.
    applying_values_.clear();
    const ScopeExit sent_values([this] { applying_values_.clear(); });
    if (in_transaction && IRecordSet() != nullptr) {
      for (const dataaccess::TCacheItem* e = IRecordSet()->Cache(); e != nullptr; e = e->Next)
        if (e->Item->UpdateResult == dataaccess::urApplied) applied_before.insert(e->Item);
    }
    // A transaction lost with its session took the rows this pass applied
    // in it: they are pending again.
    auto pend_lost_rows = [&] {
      if (!in_transaction || !Active() || IRecordSet() == nullptr) return;
      for (const dataaccess::TCacheItem* e = IRecordSet()->Cache(); e != nullptr; e = e->Next)
        if (e->Item->UpdateResult == dataaccess::urApplied && !applied_before.contains(e->Item))
          e->Item->UpdateResult = dataaccess::urNone;
    };
    try {
      TMemDataSet::ApplyUpdates(kinds);
      if (in_transaction && IRecordSet() != nullptr) {
        // Kept until the transaction ends: should its session be lost,
        // these rows went with it.
        if (applied_transaction_ != tr || applied_generation_ != tr->StartGeneration()) {
          applied_in_transaction_.clear();
          applied_transaction_ = tr;
          applied_generation_ = tr->StartGeneration();
        }
        for (const dataaccess::TCacheItem* e = IRecordSet()->Cache(); e != nullptr; e = e->Next) {
          if (e->Item->UpdateResult != dataaccess::urApplied || applied_before.contains(e->Item)) continue;
          TAppliedRow& row = applied_in_transaction_[e->Item->Serial];
          // Together with the serial, the mark records where in the transaction's savepoints the
          // row was applied.
          row.mark = tr->SavepointMark();
          const auto sent = applying_values_.find(e->Item->Serial);
          row.values = sent != applying_values_.end() ? std::move(sent->second) : TRowValues();
        }
      }
      return;
    } catch (const EFailOver& e) {
      // Done before the cause is looked at, so the rows are pending both for the next round and
      // for a caller who receives the exception.
      pend_lost_rows();
      if (e.ConnLostCause() != dataaccess::clApply) throw;
      ReturnFailOverUses(c, uses_at_start);
      c->RestoreTransactionsAfterFailOver();
    } catch (...) {
      // After other errors the rows stay applied if the transaction still lives, since what was
      // sent in it is then still there.
      if (in_transaction && !tr->Active()) pend_lost_rows();
      throw;
    }
  }
}

bool TCustomDADataSet::ProviderInTransaction() const {
  TDATransaction* tr = UsedUpdateTransaction();
  return tr != nullptr && tr->Active();
}

// Starts a transaction under the same condition on which ProviderEndTransaction ends one,
// AutoCommit on both sides. If either is off, the transaction is left to the user in both methods,
// so the tests must stay alike.
void TCustomDADataSet::ProviderStartTransaction() {
  TCustomDAConnection* c = UsedConnection();
  if (c != nullptr && auto_commit_ && c->AutoCommit()) UsedUpdateTransaction()->StartTransaction();
}

void TCustomDADataSet::ProviderEndTransaction(bool commit) {
  TCustomDAConnection* c = UsedConnection();
  if (c == nullptr || !auto_commit_ || !c->AutoCommit()) return;
  if (commit) {
    UsedUpdateTransaction()->Commit();
  } else {
    UsedUpdateTransaction()->Rollback();
  }
}

namespace {
// Every "?" becomes ":" and its running number from 1 (quotes are not
// looked at).
// Each "?" marker becomes :1, :2 ...; a "?" in a string, a quoted name or
// a comment is text.
String NumberPlaceholders(const String& sql, dataaccess::TSQLParser& parser) {
  parser.SetOmitBlank(false);
  parser.SetOmitComment(true);
  parser.SetQuotedString(true);
  parser.ToBegin();
  String result;
  size_t start = 0;
  int n = 0;
  while (parser.ToLexem(String(u"?"))) {
    // CurrPos is just past the marker, so one less is the index of the "?". In "a=? AND b=?" the
    // markers are at 2 and 10; the pieces "a=" and " AND b=" are copied between them, giving "a=:1
    // AND b=:2".
    const auto mark = static_cast<size_t>(parser.CurrPos() - 1);
    result.append(sql, start, mark - start);
    result += u":" + IntToStr(++n);
    start = mark + 1;
  }
  if (start < sql.size()) result.append(sql, start, String::npos);
  return result;
}

// Values are matched by position, and the names 1, 2 and so on repeat the numbers
// NumberPlaceholders wrote. Surplus values are ignored, and a parameter without a value keeps what
// it has.
void ProviderParams(TDAParams* target, const std::vector<Variant>& values) {
  for (int i = 0; i < target->Count(); ++i) {
    TDAParam* p = target->Items(i);
    if (static_cast<size_t>(i) < values.size()) p->SetAsVariant(values[static_cast<size_t>(i)]);
    p->SetName(IntToStr(i + 1));
    if (p->ParamType() == ptUnknown) p->SetParamType(ptInput);
  }
}
}  // namespace

// With result_set a new dataset runs the statement and passes to the caller, who then owns it and
// its rows. Without it the service's update query is reused in the update transaction and just the
// row count comes back.
int TCustomDADataSet::ProviderExecuteStatement(const String& sql, const std::vector<Variant>& params,
                                               std::unique_ptr<TCustomDADataSet>* result_set) {
  const String text = NumberPlaceholders(sql, *ClauseParserClass()(sql));
  if (result_set != nullptr) {
    std::unique_ptr<TCustomDADataSet> ds(UsedConnection()->CreateDataSet());
    ds->SetDebug(debug_);
    ds->SQL()->SetText(text);
    ProviderParams(ds->Params(), params);
    ds->Execute();
    // Read before the move, after which ds is empty.
    const int rows = ds->RowsAffected();
    *result_set = std::move(ds);
    return rows;
  }
  CheckDataSetService();
  TCustomDASQL* q = Service()->DAUpdater()->UpdateQuery();
  // The query is shared with the dataset's own updates, so debug, transaction and text are set on
  // each call instead of relying on what the last user left.
  q->SetDebug(debug_);
  q->SetLockDebug(false);
  q->SetTransaction(UsedUpdateTransaction());
  q->SQL()->SetText(text);
  ProviderParams(q->Params(), params);
  q->Execute();
  return q->RowsAffected();
}

void TCustomDADataSet::ProviderSetParams(TDAParams* params) {
  if (params != nullptr && params->Count() > 0) Params()->AssignValues(params);
}

void TCustomDADataSet::ProviderSetCommandText(const String& text) {
  if (!text.empty()) SQL()->SetText(text);
}

// For "name DESC, 2" with id as the second field definition, Fields becomes "name;id" and
// DescFields "name". A descending field thus stands in both lists, and names that are not fields
// of the dataset are left out.
TCustomDADataSet::TProviderOrder TCustomDADataSet::ProviderDefaultOrder() {
  TProviderOrder order;
  const String text = GetOrderBy();
  if (text.empty()) return order;
  auto join = [](String& list, const String& name) { list = list.empty() ? name : list + u";" + name; };
  dataaccess::TBoolParser parser(text);
  // SQL writes decimals with a point, whatever the regional settings say.
  parser.SetDecSeparator(u'.');
  String lexem, previous;
  for (int code = parser.GetNext(lexem); code != dataaccess::lxEnd; code = parser.GetNext(lexem)) {
    if (code == dataaccess::lxIdentifier || code == dataaccess::lxString) {
      if (AnsiUpperCase(lexem) == u"DESC") {
        join(order.DescFields, previous);
      } else if (FindField(lexem) != nullptr) {
        join(order.Fields, lexem);
        previous = lexem;
      }
    } else if (code == dataaccess::lxNumber) {
      int n = 0;
      // A number is a column position counted from 1, so it is lowered by one for the definitions;
      // 0 and positions past the end are ignored.
      if (TryStrToInt(lexem, n) && n >= 1 && n <= FieldDefs()->Count()) {
        previous = FieldDefs()->Items(n - 1)->Name();
        join(order.Fields, previous);
      }
    }
  }
  return order;
}

// The sources are asked in order: fields flagged pfInKey, the remembered result, KeyFields, the
// service, and finally the keys found by opening. The flags are read anew on each call and not
// stored, so a change to them takes effect at once.
String TCustomDADataSet::EffectiveKeyFields() {
  String keys;
  for (int i = 0; i < Fields()->Count(); ++i) {
    TField* f = Fields()->Fields(i);
    if (f->ProviderFlags().Contains(pfInKey)) keys = keys.empty() ? f->FieldName() : keys + u";" + f->FieldName();
  }
  if (!keys.empty()) return keys;
  if (!old_key_fields_.empty()) return old_key_fields_;
  if (!key_fields_.empty()) {
    keys = key_fields_;
  } else {
    CheckDataSetService();
    if (!Service()->GetKeyFieldNames(keys)) keys = FoundKeyFieldNames();
  }
  // Kept until the SQL or KeyFields changes or the dataset is opened again, which spares repeated
  // searches. An empty result is not taken as remembered, so the next call looks again.
  old_key_fields_ = keys;
  return keys;
}

// A closed dataset is opened a moment to learn its fields, and closed again
// whatever happens.
String TCustomDADataSet::FoundKeyFieldNames() {
  const bool look = !Active() && UsedConnection() != nullptr;
  if (look) Open();
  // Set up after Open, so an open that fails has nothing to close, and a dataset that was already
  // open is left open.
  ScopeExit restore([this, look] {
    if (!look) return;
    try {
      Close();
    } catch (const Exception&) {
      // The key was learnt; a failed close leaves nothing to undo.
    }
  });
  String keys;
  // Without a connection a closed dataset could not be opened, and the key stays unknown as an
  // empty string.
  if (!Active()) return keys;
  for (TField* f : Service()->KeyFields()) keys = keys.empty() ? f->FieldName() : keys + u";" + f->FieldName();
  return keys;
}

// An open dataset asks the service first, a closed one uses the name remembered from its last
// open. After that comes UpdatingTable, and last the FROM clause is read.
String TCustomDADataSet::ProviderTableName() {
  if (Active() && Service() != nullptr) {
    const String table = Service()->UpdatingTable();
    if (!table.empty()) return table;
  }
  if (!Active() && !old_table_name_.empty()) return old_table_name_;
  if (!updating_table_.empty()) return SQLInfo()->NormalizeName(updating_table_, false, false);
  // The first name of the FROM list, after the dialect's ONLY: its parts,
  // quoted or not, joined by dots.
  const String from = GetFromText(SQL()->Text(), ClauseParserClass(), true);
  std::unique_ptr<dataaccess::TSQLParser> parser = ClauseParserClass()(from);
  parser->SetOmitBlank(true);
  parser->SetOmitComment(true);
  parser->SetQuotedString(true);
  String lexem, first;
  int code = parser->GetNext(lexem);
  if (code == kOnlyKeyword) code = parser->GetNext(lexem);
  // Positive codes are accepted as well as identifiers, so a name part that is also a dialect
  // keyword still counts. "ONLY public.orders o, x" gives "public.orders": ONLY is skipped, and
  // the alias, not being a dot, ends the loop.
  while (code == dataaccess::lxIdentifier || code > 0) {
    first += lexem;
    if (parser->GetNext(lexem) != dataaccess::lxSymbol || lexem != u".") break;
    first += lexem;
    code = parser->GetNext(lexem);
  }
  return first.empty() ? first : SQLInfo()->NormalizeName(first, false, false);
}

// A statement the user has written takes precedence over a generated one; an empty list counts as
// not written.
String TCustomDADataSet::GetUpdateStatement(TStatementType type) {
  CheckDataSetService();
  if (TStrings* user = UpdateSQL(type); user != nullptr && !user->Text().empty()) return user->Text();
  return Service()->SQLGenerator()->GenerateSQL(type, nullptr, !options_->update_all_fields);
}

void TCustomDADataSet::DefineProperties(TFiler* filer) {
  TMemDataSet::DefineProperties(filer);
  // Parameters and macros are stored as extra stream data beside the declared properties. The last
  // argument asks for them to be written when there is at least one.
  filer->DefineProperty(
      u"ParamData", [this](TReader* r) { r->ReadCollection(Params()); },
      [this](TWriter* w) { w->WriteCollection(Params()); }, Params()->Count() > 0);
  filer->DefineProperty(
      u"MacroData", [this](TReader* r) { r->ReadCollection(Macros()); },
      [this](TWriter* w) { w->WriteCollection(Macros()); }, Macros()->Count() > 0);
  command_->DefineStoredProcProperties(filer);
}

}  // namespace uni
