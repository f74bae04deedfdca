// TCustomDASQL: SQL text, parameters and macros, the driver command, and
// execution inside the connection's counting, transactions and failover.
#include "dataaccess/components/da_sql.h"

#include <algorithm>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/shared_object.h"
#include "dataaccess/common/sql_info.h"
#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_transaction.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/main_loop.h"
#include "platform/classes/system_services.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/core/codepage.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/db/db_consts.h"

namespace uni {

using namespace platform;
namespace prop = dataaccess::prop;
using dataaccess::TParamDesc;
using dataaccess::TParamDirection;

namespace {
const char16_t kConnectionNotDefined[] = u"Connection is not defined";
const char16_t kStoredProcNameNotDefined[] = u"StoredProcName must be defined";
const char16_t kTransactionNotAssigned[] = u"Transaction not assigned";
// The cursor shown while a statement runs without blocking.
constexpr int kSQLArrowCursor = -30;

TParamDirection DirectionOf(TParamType type) {
  switch (type) {
    case ptInput: return dataaccess::pdInput;
    case ptOutput: return dataaccess::pdOutput;
    case ptInputOutput: return dataaccess::pdInputOutput;
    case ptResult: return dataaccess::pdResult;
    default: return dataaccess::pdUnknown;
  }
}

// The inverse of DirectionOf, so a known kind survives the trip to the driver and back; a value
// outside the four cases becomes unknown in both directions.
TParamType ParamTypeOf(TParamDirection direction) {
  switch (direction) {
    case dataaccess::pdInput: return ptInput;
    case dataaccess::pdOutput: return ptOutput;
    case dataaccess::pdInputOutput: return ptInputOutput;
    case dataaccess::pdResult: return ptResult;
    default: return ptUnknown;
  }
}
}  // namespace

PLATFORM_CLASS_INFO(TCustomDASQL) {
  c.Property<&TCustomDASQL::Connection, &TCustomDASQL::SetConnection>("Connection");
  c.Property<&TCustomDASQL::Transaction, &TCustomDASQL::SetTransaction>("Transaction");
  c.Property<&TCustomDASQL::ParamCheck, &TCustomDASQL::SetParamCheck>("ParamCheck").Default(1);
  c.Property<&TCustomDASQL::SQL, &TCustomDASQL::SetSQL>("SQL");
  c.Property<&TCustomDASQL::Debug, &TCustomDASQL::SetDebug>("Debug").Default(0);
  c.Property<&TCustomDASQL::AutoCommit, &TCustomDASQL::SetAutoCommit>("AutoCommit").Default(0);
}

// An owner that is a dataset makes this the dataset's inner command: data_set_ is then set, and
// the SQL, command and connection methods below hand much of their work to it. The macros belong
// to the dataset in that case, otherwise to this object.
TCustomDASQL::TCustomDASQL(TComponent* owner) : TComponent(owner) {
  sql_ = std::make_unique<TStringList>();
  sql_->OnChange = TNotifyEvent::Bind<&TCustomDASQL::SQLLinesChanged>(this);
  SetParamsObject(std::make_unique<TDAParams>(this));
  data_set_ = dynamic_cast<TCustomDADataSet*>(owner);
  macros_ = std::make_unique<TMacros>(data_set_ != nullptr ? static_cast<TPersistent*>(data_set_) : this);
}

// Unprepares first, while the connection can still be reached, and swallows errors because an
// exception leaving a destructor would end the program. The change handlers are cleared before the
// members go, since they hold a pointer to this object.
TCustomDASQL::~TCustomDASQL() {
  try {
    UnPrepare();
  } catch (...) {
  }
  if (TCustomDAConnection* c = UsedConnection()) c->UnRegisterClient(this);
  sql_->OnChange = nullptr;
  params_->OnItemsChanged = nullptr;
  if (data_set_ == nullptr) Monitor().ObjectDestroyed(this);
  own_icommand_.reset();
}

const TDASQLMonitorClass& TCustomDASQL::Monitor() const {
  TCustomDAConnection* c = UsedConnection();
  return c != nullptr ? c->SQLMonitorClass() : TCustomDASQLMonitor::MonitorClass();
}

// lock_debug_ wins over both other conditions: while it is set nothing is reported, even with a
// monitor present or debug_ on.
bool TCustomDASQL::Report() const {
  if (lock_debug_) return false;
  return Monitor().HasMonitor() || debug_;
}

TObject* TCustomDASQL::MonitorParent() const { return UsedConnection(); }

// ---- Properties ------------------------------------------------------------------------

void TCustomDASQL::SetConnection(TCustomDAConnection* value) {
  // Both tests matter for a dataset's command. With connection_ null and the dataset on connection
  // A, setting null still goes on, because UsedConnection() returns A; without a dataset, setting
  // null over null stops here.
  if (value == connection_ && value == UsedConnection()) return;
  // Must run before connection_ changes: unpreparing gives the connection use back through
  // UsedConnection(), which has to be the old connection still.
  Disconnect();
  ReleaseICommand();
  if (TCustomDAConnection* used = UsedConnection()) used->UnRegisterClient(this);
  if (connection_ != nullptr) connection_->RemoveFreeNotification(this);
  connection_ = value;
  registered_ = false;
  if (value != nullptr) {
    value->FreeNotification(this);
    value->RegisterClient(this, [this](TObject* sender, bool connecting) { ConnectChange(sender, connecting); });
    registered_ = true;
  }
}

// A dataset's command belongs to the dataset and is left alone. For an own command the plain
// pointer is cleared before the object it points to is destroyed.
void TCustomDASQL::ReleaseICommand() {
  if (data_set_ != nullptr) return;
  icommand_ = nullptr;
  own_icommand_.reset();
}

void TCustomDASQL::SetTransaction(TDATransaction* value) {
  if (value == transaction_) return;
  if (transaction_ != nullptr) transaction_->RemoveFreeNotification(this);
  transaction_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

// Drops the plain pointers to a transaction or connection that is being removed, so that later
// calls do not reach a destroyed object. SetConnection and SetTransaction ask for this notice with
// FreeNotification.
void TCustomDASQL::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove) {
    if (component == transaction_) transaction_ = nullptr;
    if (component == connection_) {
      connection_ = nullptr;
      registered_ = false;
    }
  }
  TComponent::Notification(component, operation);
}

void TCustomDASQL::SetSQL(TStrings* value) {
  // Equal text is no change: a prepared statement, its parameters and a stored procedure name all
  // stay, since SQLChanged does not run.
  if (value == nullptr || value->Text() == sql_->Text()) return;
  // The update bracket makes the whole assignment one change, so SQLChanged does not run on
  // half-assigned lines.
  sql_->BeginUpdate();
  sql_->Assign(value);
  sql_->EndUpdate();
}

// Sets the text with the macro scan, the parameter scan or both held off. The flags need to last
// just for SetText, as the change handler runs inside it; Restore puts the former values back even
// when that throws, so nested calls keep the outer locks.
void TCustomDASQL::SetSQLText(const String& text, bool lock_macros, bool lock_scan_params) {
  const bool old_macros = lock_macros_;
  const bool old_scan = lock_scan_params_;
  lock_macros_ = lock_macros;
  lock_scan_params_ = lock_scan_params;
  struct Restore {
    TCustomDASQL* s;
    bool m, p;
    ~Restore() {
      s->lock_macros_ = m;
      s->lock_scan_params_ = p;
    }
  } restore{this, old_macros, old_scan};
  sql_->SetText(text);
}

void TCustomDASQL::SetParams(TDAParams* value) { params_->AssignValues(value); }

// Turning the check on assembles the text again, which builds the parameters at once. Turning it
// off at run time leaves the present parameters as they are; at design time the scan goes on
// regardless.
void TCustomDASQL::SetParamCheck(bool value) {
  param_check_ = value;
  const bool scan = value || ComponentState().Contains(csDesigning);
  if (icommand_ != nullptr) icommand_->SetProp(prop::ScanParams, scan);
  if (scan) AssembleSQL();
}

void TCustomDASQL::SetAutoCommit(bool value) {
  auto_commit_ = value;
  if (icommand_ != nullptr) icommand_->SetProp(prop::AutoCommit, value);
}

bool TCustomDASQL::Prepared() const { return icommand_ != nullptr && icommand_->GetPrepared(); }

void TCustomDASQL::SetPrepared(bool value) {
  if (value) {
    Prepare();
  } else {
    UnPrepare();
  }
}

int32_t TCustomDASQL::RowsAffected() const {
  if (icommand_ == nullptr) return 0;
  Variant v;
  icommand_->GetProp(prop::RowsAffected, v);
  return v.AsInteger();
}

bool TCustomDASQL::Executing() const {
  if (icommand_ == nullptr) return false;
  Variant v;
  return icommand_->GetProp(prop::Executing, v) && v.AsBoolean();
}

// Waits for a running statement while serving the main loop in 10 ms slices. The timeout is in
// seconds, and zero or less waits without limit: 2 gives up once 2000 ms have passed. The result
// is False if the statement still runs.
bool TCustomDASQL::WaitExecuting(int timeout_s) {
  constexpr int kSliceMs = 10;
  const uint64_t start = platform::GetTickCount64();
  while (Executing()) {
    const uint64_t waited = platform::GetTickCount64() - start;
    if (timeout_s > 0 && waited >= static_cast<uint64_t>(timeout_s) * 1000u) break;
    platform::MainLoop().WaitAndProcess(kSliceMs);
  }
  return !Executing();
}

// ---- SQL text --------------------------------------------------------------------------

void TCustomDASQL::SQLLinesChanged(TObject*) { SQLChanged(); }

// The reaction to each text change, in a fixed order: unprepare what belonged to the old text,
// collect the macros, then assemble, since the assembled text is the one with macros expanded. The
// procedure name is cleared last, so a caller that wants one must set it after the text.
void TCustomDASQL::SQLChanged() {
  if (data_set_ != nullptr) {
    data_set_->SQLTextChanged(lock_assemble_sql_);
  } else {
    UnPrepare();
  }
  if (!lock_macros_) MacrosForText()->Scan(sql_->Text());
  if (!lock_assemble_sql_) AssembleSQL();
  SetStoredProcName(u"");
}

void TCustomDASQL::SetStoredProcName(const String& value) {
  stored_proc_name_ = value;
  if (icommand_ != nullptr) icommand_->SetProp(prop::IsStoredProc, !value.empty());
}

void TCustomDASQL::MacroChanged(TMacro* macro) {
  if (data_set_ != nullptr) {
    data_set_->MacroChanged(macro);
    return;
  }
  MacroSQLChanged();
}

// The lines are the same and just their expansion differs, so the macro scan is held off. The rest
// of SQLChanged runs: the statement is unprepared and the parameters are built from the newly
// expanded text.
void TCustomDASQL::MacroSQLChanged() {
  const bool saved = lock_macros_;
  lock_macros_ = true;
  const platform::ScopeExit reset([this, saved]() noexcept { lock_macros_ = saved; });
  SQLChanged();
}

// The text as the driver gets it. Trailing characters below code 33 are cut, so "select 1" plus CR
// LF becomes "select 1". This comes before macro expansion, so blanks at the end of a macro's
// value remain.
String TCustomDASQL::FinalSQL() const {
  if (data_set_ != nullptr) return data_set_->FinalSQL();
  String text = sql_->Text();
  while (!text.empty() && text.back() < 33) text.pop_back();
  if (macros_->Count() > 0) MacrosForText()->Expand(text);
  return text;
}

TSQLParserClass TCustomDASQL::MacroParserClass() const {
  return data_set_ != nullptr ? data_set_->ClauseParserClass() : CreateBaseSQLParser;
}

// The parser class is set at each use, so that Scan and Expand split the text by the dataset's
// current dialect, or by the base parser without a dataset.
TMacros* TCustomDASQL::MacrosForText() const {
  macros_->SetParserClass(MacroParserClass());
  return macros_.get();
}

// Makes sure a driver command exists that fits the connection. Without a connection it returns
// quietly and icommand_ may stay null, so callers have to test for that or raise the error
// themselves.
void TCustomDASQL::CheckICommand() {
  if (data_set_ != nullptr) {
    data_set_->CheckIRecordSet();
    return;
  }
  TCustomDAConnection* c = UsedConnection();
  if (c == nullptr) return;
  // A command of the right class is kept with its state; one of another class, left from a
  // different kind of connection, is replaced.
  if (own_icommand_ != nullptr && c->IsICommandOfClass(own_icommand_.get())) return;
  std::unique_ptr<TCRCommand> command = c->CreateICommand();
  // The assignment destroys the former command while icommand_ still points to it, so SetICommand
  // has to follow directly.
  own_icommand_ = std::move(command);
  SetICommand(own_icommand_.get());
}

// Takes a command without owning it and passes on the whole state of this component, since a new
// command knows none of it. The scan and procedure flags go in before the text, so that the text
// is taken under them. Null just clears the pointer.
void TCustomDASQL::SetICommand(TCRCommand* value) {
  icommand_ = value;
  if (value == nullptr) return;
  if (data_set_ == nullptr) {
    value->SetConnection(connection_ != nullptr ? connection_->IConnection() : nullptr);
    value->SetTransaction(transaction_ != nullptr ? transaction_->ITransaction() : nullptr);
  }
  value->SetProp(prop::AutoCommit, auto_commit_);
  value->AfterExecute = [this](bool result) { DoAfterExecute(result); };
  value->ReadParams = [this] { ReadParams(); };
  if (data_set_ != nullptr) {
    // The component named to the driver is the one the application sees: the dataset, else a
    // connection that owns this object, else this object.
    value->SetComponent(data_set_);
  } else if (auto* owner = dynamic_cast<TCustomDAConnection*>(Owner())) {
    value->SetComponent(owner);
  } else {
    value->SetComponent(this);
  }
  value->SetProp(prop::ScanParams, param_check_);
  value->SetProp(prop::IsStoredProc, !stored_proc_name_.empty());
  value->SetSQL(FinalSQL());
}

// Brings the driver command and the parameter list in line with the text. It works without a
// connection too: the parameters are then found by a local scan.
void TCustomDASQL::AssembleSQL() {
  TCRCommand* before = icommand_;
  if (CanCreateICommand()) CheckICommand();
  // A command that CheckICommand has just replaced already got the text in SetICommand; one that
  // stayed the same still holds the old text and gets the new one here.
  if (icommand_ != nullptr && icommand_ == before) {
    if (lock_scan_params_) {
      icommand_->SetProp(prop::DisableParamScan, true);
      struct On {
        TCRCommand* c;
        ~On() { c->SetProp(prop::DisableParamScan, false); }
      } on{icommand_};
      icommand_->SetSQL(FinalSQL());
    } else {
      icommand_->SetSQL(FinalSQL());
    }
  }
  if ((param_check_ || ComponentState().Contains(csDesigning)) && !lock_scan_params_) {
    // Rebuilding clears the list, so the old parameters are copied first and matched by name
    // afterwards. Changing ":a, :b" to ":b, :c" keeps what was set for b, starts c fresh and drops
    // a.
    TDAParams saved;
    saved.Assign(params_.get());
    if (icommand_ != nullptr) {
      CreateParams();
    } else {
      ScanParamsLocally(FinalSQL());
    }
    for (int i = 0; i < params_->Count(); ++i) {
      TDAParam* p = params_->Items(i);
      if (TDAParam* old = saved.FindParam(p->Name())) p->Assign(old);
    }
  }
}

const dataaccess::TDataTypesMap& TCustomDASQL::DataTypesMap() const {
  static const dataaccess::TDataTypesMap map;
  return map;
}

// param_refs_ holds plain pointers into the collection, so it is emptied when the collection is
// replaced and whenever its items change. The old collection's handler is removed first; on the
// constructor's call there is no old one.
void TCustomDASQL::SetParamsObject(std::unique_ptr<TDAParams> value) {
  if (params_ != nullptr) params_->OnItemsChanged = nullptr;
  params_ = std::move(value);
  param_refs_.clear();
  params_->OnItemsChanged = [this] {
    if (!lock_param_refs_reset_) param_refs_.clear();
  };
}

// Builds the parameters from the command's descriptions and, beside them, the reference list by
// position. Needs a command.
void TCustomDASQL::CreateParams() {
  lock_param_refs_reset_ = true;
  params_->BeginUpdate();
  auto end = platform::ScopeExit([this] {
    // EndUpdate may report the change, and with the lock already off that would empty the
    // references just built; hence the lock is released after it.
    params_->EndUpdate();
    lock_param_refs_reset_ = false;
  });
  AssignParams(params_.get(), icommand_->Params());
  param_refs_.clear();
  for (int i = 0; i < icommand_->GetParamCount(); ++i)
    param_refs_.push_back(params_->FindParam(icommand_->GetParam(i)->GetName()));
}

void TCustomDASQL::AssignParams(TDAParams* params, const dataaccess::TParamDescs& descs) const {
  params->BeginUpdate();
  const platform::ScopeExit end([params]() noexcept { params->EndUpdate(); });
  params->Clear();
  for (int i = 0; i < descs.Count(); ++i) {
    TParamDesc* desc = descs.Items(i);
    // A name used at several positions becomes one parameter. In "a = :x or b = :x", where the
    // driver describes x twice, the list gets a single x, and ParamRefs points both positions to
    // it.
    if (params->FindParam(desc->GetName()) != nullptr) continue;
    auto* p = static_cast<TDAParam*>(params->Add());
    p->SetName(desc->GetName());
    // An unknown driver type is not written, so the parameter keeps the type it was created with.
    if (desc->GetDataType() != dataaccess::dcUnknown) p->SetDataType(DataTypesMap().GetFieldType(desc->GetDataType()));
    p->SetParamType(ParamTypeOf(desc->GetParamType()));
    p->SetSize(desc->GetSize());
  }
}

// A command of the same class does the scan: the component's own keeps its
// descriptions (which its parameters are bound to) and its parsed text.
String TCustomDASQL::ParseSQL(const String& sql, TDAParams* params, const String& rename_prefix) {
  // With no connection this does nothing, and the error is raised two lines below. A null params
  // asks for the parsed text alone; otherwise the list is cleared and filled from the scan, losing
  // its former values.
  CheckICommand();
  TCustomDAConnection* c = UsedConnection();
  if (c == nullptr) DatabaseError(kConnectionNotDefined);
  const std::unique_ptr<TCRCommand> scanner = c->CreateICommand();
  if (params == nullptr) return scanner->ParseSQL(sql, nullptr, false, rename_prefix);
  const String parsed = scanner->ParseSQL(sql, &scanner->Params(), false, rename_prefix);
  AssignParams(params, scanner->Params());
  return parsed;
}

// Parameter i takes what the driver learnt of position i at preparation;
// the values given stay.
void TCustomDASQL::DescribeParamsByPosition() {
  const int count = icommand_->GetParamCount();
  params_->BeginUpdate();
  const platform::ScopeExit end([this]() noexcept { params_->EndUpdate(); });
  for (int i = 0; i < count; ++i) {
    TParamDesc* desc = icommand_->GetParam(i);
    // The collection ends with exactly the driver's count: with three positions and two parameters
    // one is added, with one position and two parameters the last is deleted.
    TDAParam* p = i < params_->Count() ? params_->Items(i) : static_cast<TDAParam*>(params_->Add());
    p->SetName(desc->GetName());
    if (desc->GetDataType() != dataaccess::dcUnknown) p->SetDataType(DataTypesMap().GetFieldType(desc->GetDataType()));
    p->SetParamType(ParamTypeOf(desc->GetParamType()));
    p->SetSize(desc->GetSize());
  }
  while (params_->Count() > count) params_->Delete(params_->Count() - 1);
}

// ---- Parameters to and from the driver -------------------------------------------------

namespace {
// The value types whose line ends the connection's ConvertEOL converts.
bool ConvertsLineEnds(TFieldType type, bool blob_eol) {
  return type == ftMemo || type == ftOraClob || type == ftWideMemo || (type == ftBlob && blob_eol);
}

// The conversion is no edit of the value: a blob shared with a field keeps
// its rollback copy as it is.
void ConvertLineEnds(TBlob* blob, bool add) {
  const bool rollback = blob->RollbackEnabled();
  blob->DisableRollback();
  const platform::ScopeExit restore([blob, rollback]() noexcept {
    // Rollback is switched on again just where it was on before, so a blob that had none does not
    // gain it.
    if (rollback) blob->EnableRollback();
  });
  if (add) {
    blob->AddCR();
  } else {
    blob->RemoveCR();
  }
}
}  // namespace

// Fills one driver description from one parameter. Prepare passes with_value False and needs the
// type, direction and size; Execute passes True and sends the value as well.
void AssignParamDesc(const dataaccess::TDataTypesMap& map, TCRConnection* connection, TDAParam* param,
                     TParamDesc* desc, bool with_value, bool in_out_supported, bool blob_eol) {
  desc->SetName(param->Name());
  desc->SetDataType(param->DataType() == ftUnknown ? dataaccess::dcUnknown : map.GetDataType(param->DataType()));
  desc->SetSubDataType(param->SubDataType());
  desc->SetNational(param->National());
  desc->SetParamType(DirectionOf(param->ParamType()));
  desc->SetIsBound(param->Bound());
  int32_t size = param->Size();
  const TFieldType type = param->DataType();
  // A size of zero on a text or byte type is worked out here; a size set by the application stays.
  // An input takes the length of its value: "abc" gives 3, an array of 5 bytes gives 5. An unknown
  // direction counts as input when the driver has no in/out parameters.
  if (size == 0 && (type == ftString || type == ftBytes || type == ftVarBytes || type == ftFixedChar ||
                    type == ftWideString || type == ftFixedWideChar)) {
    if (param->ParamType() == ptInput || (param->ParamType() == ptUnknown && !in_out_supported)) {
      const Variant v = param->AsVariant();
      if (VarIsArray(v)) {
        size = static_cast<int32_t>(VarArrayBytes(v).size());
      } else if (!VarIsNull(v) && !VarIsEmpty(v)) {
        size = static_cast<int32_t>(param->AsAnsiString().size());
      }
    }
    // Reached by output parameters, which have no value to measure, and by null or empty inputs.
    // The connection may name a size for them; otherwise zero stays.
    if (size == 0 && connection != nullptr) {
      Variant v;
      if (connection->GetProp(dataaccess::prop::EmptyStringParamSize, v)) size = v.AsInteger();
    }
  }
  desc->SetSize(size);
  if (!with_value) return;
  if (param->IsObjectDataType()) {
    auto* blob = dynamic_cast<TBlob*>(param->ParamObject());
    // The blob is emptied before the call, so that what an earlier execution left in it does not
    // mix with the new result.
    if (blob != nullptr && (param->ParamType() == ptOutput || param->ParamType() == ptResult)) {
      blob->FreeBlob();
      blob->Clear();
    } else if (blob != nullptr && connection != nullptr && connection->ConvertEOL() &&
               ConvertsLineEnds(type, blob_eol)) {
      ConvertLineEnds(blob, false);
    }
    // A null text or byte value goes as NULL, not as its empty object; a
    // server object's reference (its id) is the value itself, and so is
    // any other object a parameter holds.
    const bool server_object = type == ftOraBlob || type == ftOraClob;
    const bool null = param->IsNull();
    dataaccess::TSharedObject* object = null && blob != nullptr && !server_object ? nullptr : param->GetParamObject();
    desc->SetObject(object);
    // True when no object goes along. A null ftMemo held in a blob is sent as NULL without an
    // object; a null ftOraClob sends its object and is not marked null.
    desc->SetNull(null && object == nullptr);
    return;
  }
  desc->SetConvertEOL(connection != nullptr && connection->ConvertEOL());
  // Output and result parameters get no value here; theirs comes back through ReadParams.
  if (param->ParamType() == ptUnknown || param->ParamType() == ptInput || param->ParamType() == ptInputOutput) {
    Variant v = param->AsVariant();
    // A date goes without its time of day: 45000.75 is sent as 45000. Null and empty values are
    // passed over, as they have no number to cut.
    if (type == ftDate && !VarIsEmpty(v) && !VarIsNull(v)) v = Variant::FromDate(static_cast<double>(
                                                                 static_cast<int64_t>(v.AsDouble())));
    // A Unicode string given for a byte type is turned into ANSI text, so that the driver gets
    // single-byte data and not UTF-16 units.
    if ((desc->GetDataType() == dataaccess::dcBytes || desc->GetDataType() == dataaccess::dcVarBytes) &&
        v.VarType() == varUString) {
      v = Variant(StringToAnsi(v.AsString()));
    }
    desc->SetValue(Variant());
    desc->SetValue(v);
  }
}

// A parameter that no marker names (an output parameter added by hand for
// a statement's result) keeps the binding by position.
bool TCustomDASQL::BindsParamsByName() {
  // Binding by name needs parameters that came from a scan of the current text. With the check
  // off, the scan locked or no described parameter, positions decide.
  if (!param_check_ || lock_scan_params_ || icommand_ == nullptr || icommand_->GetParamCount() == 0) return false;
  // Each parameter must be named by some marker. With the marker :a and the parameters a and a
  // hand-added r, r is not found, and all of them are bound by position.
  const std::vector<TDAParam*>& refs = ParamRefs();
  for (int i = 0; i < params_->Count(); ++i)
    if (std::find(refs.begin(), refs.end(), params_->Items(i)) == refs.end()) return false;
  return true;
}

// Built on first need and kept until the collection changes. Entry i belongs to the command's
// position i and is null when no parameter has that name, so users of the list test each entry.
// Needs a command.
const std::vector<TDAParam*>& TCustomDASQL::ParamRefs() {
  if (param_refs_.empty()) {
    for (int i = 0; i < icommand_->GetParamCount(); ++i)
      param_refs_.push_back(params_->FindParam(icommand_->GetParam(i)->GetName()));
  }
  return param_refs_;
}

// Copies the parameters to the command's descriptions. By name, one parameter can feed several
// positions.
void TCustomDASQL::WriteParams(bool with_values) {
  if (icommand_ == nullptr) return;
  TCRConnection* connection = UsedConnection() != nullptr ? UsedConnection()->IConnection() : nullptr;
  if (BindsParamsByName()) {
    // A copy: a parameter touched while written may change the collection.
    const std::vector<TDAParam*> refs = ParamRefs();
    for (int i = 0; i < icommand_->GetParamCount() && i < static_cast<int>(refs.size()); ++i) {
      if (refs[i] == nullptr) continue;
      AssignParamDesc(DataTypesMap(), connection, refs[i], icommand_->GetParam(i), with_values,
                      IsInOutParamSupported(), NeedConvertEOLForBlob());
    }
    return;
  }
  dataaccess::TParamDescs& descs = icommand_->Params();
  for (int i = 0; i < params_->Count(); ++i) {
    // By position, the descriptions are made to match the collection: missing ones are added here,
    // and surplus ones are deleted from the end after the loop.
    TParamDesc* desc = i < descs.Count() ? descs.Items(i) : icommand_->AddParam();
    AssignParamDesc(DataTypesMap(), connection, params_->Items(i), desc, with_values, IsInOutParamSupported(),
                    NeedConvertEOLForBlob());
  }
  while (descs.Count() > params_->Count()) descs.Delete(descs.Count() - 1);
}

// Brings output values back into the parameters. It is called after a successful execution and can
// also be called by the driver command, so OutParamsReady tells whether there is something to
// fetch.
void TCustomDASQL::ReadParams() {
  if (icommand_ == nullptr) return;
  Variant ready;
  if (icommand_->GetProp(prop::OutParamsReady, ready) && !ready.AsBoolean()) return;
  const bool by_name = BindsParamsByName();
  // Taken before the values change the collection.
  std::vector<TDAParam*> refs;
  if (by_name) refs = ParamRefs();
  // By position the shorter of the two lists sets the limit, so neither is read past its end.
  const int count = by_name ? static_cast<int>(refs.size()) : std::min(params_->Count(), icommand_->GetParamCount());
  for (int i = 0; i < count; ++i) {
    TDAParam* p = by_name ? refs[i] : params_->Items(i);
    if (p == nullptr) continue;
    // Inputs keep the application's value. An unknown direction is read back just where the driver
    // supports in/out parameters, the same rule that AssignParamDesc uses for sizes.
    if (p->ParamType() == ptInput || (p->ParamType() == ptUnknown && !IsInOutParamSupported())) continue;
    TParamDesc* desc = icommand_->GetParam(i);
    // A blob the driver filled in place; a value it read as text (a
    // procedure's text result) is stored like any other.
    if (p->IsObjectDataType() && desc->HoldsObject()) {
      // A cursor or other object: its base value tells whether the server
      // answered one; an empty blob tells an empty value from NULL by it.
      p->SetObjectNull(desc->GetNull());
    } else if (desc->GetNull()) {
      p->Clear();
    } else {
      p->SetAsVariant(desc->GetValue());
    }
    // Text gets CR LF line ends back, whichever way it came; the bytes of
    // a binary value stay as the server sent them.
    auto* blob = p->IsBlob() ? dynamic_cast<TBlob*>(p->ParamObject()) : nullptr;
    if (blob != nullptr && UsedConnection() != nullptr && UsedConnection()->ConvertEOL() &&
        ConvertsLineEnds(p->DataType(), NeedConvertEOLForBlob()))
      ConvertLineEnds(blob, true);
  }
  // Marks the values as taken, so that a second call for the same execution does not overwrite
  // what the application has since changed.
  icommand_->SetProp(prop::OutParamsReady, false);
}

// ---- Connection use --------------------------------------------------------------------

TCustomDAConnection* TCustomDASQL::UsedConnection() const {
  // The component's own connection goes before the dataset's. Null is a normal answer, and callers
  // check for it.
  if (connection_ != nullptr) return connection_;
  return data_set_ != nullptr ? data_set_->UsedConnection() : nullptr;
}

// Where the connection supports several transactions, the own one comes first, then the dataset's,
// then the connection's default. Otherwise transaction_ is ignored and the connection's default is
// used.
TDATransaction* TCustomDASQL::UsedTransaction() const {
  TCustomDAConnection* c = UsedConnection();
  if (c == nullptr) return nullptr;
  if (c->IsMultipleTransactionsSupported()) {
    if (transaction_ != nullptr) return transaction_;
    if (data_set_ != nullptr && data_set_->UsedTransaction() != nullptr) return data_set_->UsedTransaction();
  }
  return c->UsedTransaction();
}

// Connects, begins the transaction and gives both handles to the command. With no_connect_check
// the connection and transaction uses are counted and EndConnection must return them; without it
// they are just opened if closed.
void TCustomDASQL::BeginConnection(bool no_connect_check) {
  TCustomDAConnection* c = UsedConnection();
  if (c == nullptr) DatabaseError(kConnectionNotDefined);
  if (no_connect_check) {
    c->InternalConnect();
  } else if (!c->Connected()) {
    c->Connect();
  }
  TDATransaction* tr = UsedTransaction();
  if (tr == nullptr) DatabaseError(kTransactionNotAssigned);
  CheckICommand();
  if (c->IsMultipleTransactionsSupported()) {
    if (no_connect_check) {
      tr->GainTransaction();
    } else if (!tr->Active()) {
      tr->StartTransaction();
    }
  }
  // A connection given through SetConnection was registered there, and a dataset's command is not
  // registered by itself; this covers the remaining case, once per connection.
  if (connection_ == nullptr && data_set_ == nullptr && !c->IsClient(this)) {
    c->RegisterClient(this, [this](TObject* sender, bool connecting) { ConnectChange(sender, connecting); });
  }
  // Done last, when the connection is open and the transaction begun. CheckITransaction runs
  // before ITransaction is read, so that the handle is there to pass on.
  if (icommand_ != nullptr) {
    icommand_->SetConnection(c->IConnection());
    tr->CheckITransaction();
    icommand_->SetTransaction(tr->ITransaction());
  }
}

// Returns what BeginConnection(true) took, in reverse order: the transaction use first, while the
// connection is still held, then the connection use.
void TCustomDASQL::EndConnection() {
  TCustomDAConnection* c = UsedConnection();
  if (c == nullptr) return;
  if (c->IsMultipleTransactionsSupported()) {
    if (TDATransaction* tr = UsedTransaction()) tr->ReleaseTransaction();
  }
  c->InternalDisconnect();
}

void TCustomDASQL::Disconnect() {
  if (data_set_ != nullptr) {
    data_set_->Disconnect(true);
    return;
  }
  UnPrepare();
  params_->DisconnectObjects();
}

void TCustomDASQL::ConnectChange(TObject*, bool connecting) {
  if (!connecting) Disconnect();
}

// ---- Prepare and execute ---------------------------------------------------------------

void TCustomDASQL::TakeConnection() {
  TCustomDAConnection* c = UsedConnection();
  const int held = c != nullptr ? c->ConnectCount() : 0;
  try {
    BeginConnection(true);
  } catch (...) {
    if (c != nullptr && c->ConnectCount() > held) {
      // An error while giving back is dropped, so that the caller sees the first one.
      try {
        EndConnection();
      } catch (...) {
      }
    }
    throw;
  }
}

// On success the connection use is kept, and UnPrepare returns it; a prepared statement therefore
// holds its connection. On failure it is returned here.
void TCustomDASQL::Prepare() {
  if (Prepared()) return;
  TakeConnection();
  uint32_t msg_id = 0;
  const bool report = Report();
  try {
    if (report) Monitor().SQLPrepare(this, FinalSQL(), params_.get(), msg_id, true);
    // Types and sizes go to the driver before it prepares; values are left for Execute.
    WriteParams(false);
    icommand_->Prepare();
  } catch (...) {
    EndConnection();
    throw;
  }
  Variant describe;
  if (icommand_->GetProp(prop::DescribeParams, describe) && describe.AsBoolean()) DescribeParamsByPosition();
  if (report) Monitor().SQLPrepare(this, FinalSQL(), params_.get(), msg_id, false);
}

void TCustomDASQL::CreateProcCall(const String& name, bool need_description, bool is_query) {
  if (name.empty()) DatabaseError(kStoredProcNameNotDefined);
  TakeConnection();
  {
    const platform::ScopeExit end([this]() noexcept {
      try {
        EndConnection();
      } catch (...) {
      }
    });
    // With a description the driver finds out the procedure's parameters and CreateParams then
    // replaces the collection. Without one the call is built from the parameters already set here,
    // so they are written first.
    if (need_description) {
      icommand_->CreateProcCall(name, true, is_query);
    } else {
      WriteParams(false);
      icommand_->CreateProcCall(name, false, is_query);
    }
    SetLockedSQLText(icommand_->UserSQL());
    if (need_description) CreateParams();
  }
  stored_proc_is_query_ = is_query;
  // Comes after the text, because SetLockedSQLText runs SQLChanged, which clears the name.
  SetStoredProcName(name);
}

// The call's text is the driver's: it is not assembled or scanned again.
void TCustomDASQL::SetLockedSQLText(const String& text) {
  const bool saved = lock_assemble_sql_;
  lock_assemble_sql_ = true;
  const platform::ScopeExit reset([this, saved]() noexcept { lock_assemble_sql_ = saved; });
  sql_->SetText(text);
}

// Rebuilds a procedure call whose text depends on its current parameters; Execute calls it after
// WriteParams(true) for that reason. It applies to a single iteration, and equal text leaves the
// prepared statement untouched.
void TCustomDASQL::CheckProcCall(int iters) {
  if (iters != 1 || stored_proc_name_.empty() || !NeedRecreateProcCall() || icommand_ == nullptr) return;
  const String old_sql = icommand_->UserSQL();
  icommand_->CreateProcCall(stored_proc_name_, false, stored_proc_is_query_);
  const String new_sql = icommand_->UserSQL();
  if (new_sql == old_sql) return;
  // The old call is unprepared before its text goes, and the new one is prepared again, through
  // the dataset where there is one because it keeps its own state.
  const bool was_prepared = Prepared();
  if (was_prepared) {
    if (data_set_ != nullptr) {
      data_set_->UnPrepare();
    } else {
      UnPrepare();
    }
  }
  // Setting the text clears the name; the call stays a procedure call.
  const String name = stored_proc_name_;
  SetLockedSQLText(new_sql);
  SetStoredProcName(name);
  if (was_prepared) {
    if (data_set_ != nullptr) {
      data_set_->Prepare();
    } else {
      Prepare();
    }
  }
}

// Searches from the end, so of several result parameters the last one is returned; null when there
// is none. It also changes the parameter: an unknown type becomes integer.
TDAParam* TCustomDASQL::FindResultParam() const {
  for (int i = params_->Count() - 1; i >= 0; --i) {
    TDAParam* p = params_->Items(i);
    if (p->ParamType() != ptResult) continue;
    if (p->DataType() == ftUnknown) p->SetDataType(ftInteger);
    return p;
  }
  return nullptr;
}

// Does nothing unless prepared, so repeated calls return the connection just once. End gives back
// the use taken by Prepare even if the driver's Unprepare throws.
void TCustomDASQL::UnPrepare() {
  if (!Prepared()) return;
  struct End {
    TCustomDASQL* s;
    ~End() {
      try {
        s->EndConnection();
      } catch (...) {
      }
    }
  } end{this};
  uint32_t msg_id = 0;
  const bool report = Report();
  if (report) Monitor().SQLUnprepare(this, FinalSQL(), params_.get(), msg_id, true);
  icommand_->Unprepare();
  if (report) Monitor().SQLUnprepare(this, FinalSQL(), params_.get(), msg_id, false);
}

// Returns without running anything while a statement is still executing. The connection use taken
// here is normally returned by DoAfterExecute, which the driver command calls when the statement
// ends.
void TCustomDASQL::Execute(int iters) {
  if (Executing()) return;
  TakeConnection();
  uint32_t msg_id = 0;
  const bool report = Report();
  try {
    if (report) Monitor().SQLExecute(this, FinalSQL(), params_.get(), u"", msg_id, true);
    // Runs before the parameters are written, so values set in the handler still go to the server.
    if (BeforeExecute) BeforeExecute(this);
    if (change_cursor_) {
      if (!non_blocking_) {
        dataaccess::NotifyWaitStart();
      } else if (CursorHook != nullptr) {
        CursorHook(kSQLArrowCursor);
      }
    }
    WriteParams(true);
    CheckProcCall(iters);
    InternalExecute(iters);
  } catch (...) {
    // The driver calls DoAfterExecute(false) on failure; a failure before
    // it reached the server returns the use here.
    if (icommand_ == nullptr || !after_execute_called_) EndConnection();
    // The flag counts for one execution. If it stayed set, a later failure before the server was
    // reached would look as if its connection use had been returned already.
    after_execute_called_ = false;
    throw;
  }
  after_execute_called_ = false;
  if (report) Monitor().SQLExecute(this, FinalSQL(), params_.get(), u"", msg_id, false);
}

// Repeats the statement for as long as the connection fails over during this very operation. A
// lost connection with another cause, or any other error, goes to the caller.
void TCustomDASQL::InternalExecute(int iters) {
  TCustomDAConnection* c = UsedConnection();
  c->PushOperation(dataaccess::clExecute, true);
  struct Pop {
    TCustomDAConnection* c;
    ~Pop() { c->PopOperation(); }
  } pop{c};
  for (;;) {
    try {
      icommand_->Execute(iters);
      return;
    } catch (const EFailOver& e) {
      if (e.ConnLostCause() != dataaccess::clExecute) throw;
      // The broken attempt may have set the flag; the next one starts with it clear, and the
      // transactions are restored before the statement runs again.
      after_execute_called_ = false;
      c->RestoreTransactionsAfterFailOver();
    }
  }
}

void TCustomDASQL::DoAfterExecute(bool result) {
  // Set before anything else, so that an error raised below does not make Execute return the
  // connection a second time.
  after_execute_called_ = true;
  // Must come before the transaction is committed or released: the savepoint command is noted just
  // on an active one.
  NoteSavepointCommands();
  if (data_set_ != nullptr) {
    data_set_->DoAfterExecute(result);
    return;
  }
  // Output values and the last insert id are read while the connection is still held, as
  // EndConnection may close it.
  if (result) {
    ReadParams();
    Variant id;
    TCustomDAConnection* c = UsedConnection();
    if (c != nullptr && c->IConnection() != nullptr && c->IConnection()->GetProp(prop::LastInsertId, id)) {
      last_insert_id_ = id.AsInt64();
    }
  }
  if (change_cursor_ && non_blocking_) dataaccess::NotifyWaitStop();
  TCustomDAConnection* c = UsedConnection();
  // Both the connection and this component must have AutoCommit on; either one alone leaves the
  // work uncommitted here.
  const bool need_commit = c != nullptr && c->AutoCommit() && auto_commit_;
  if (c != nullptr && c->IsMultipleTransactionsSupported()) UsedTransaction()->AutoCommitTransaction(need_commit);
  EndConnection();
  // The handler runs last, after the connection use has been returned and the parameters have been
  // read.
  if (AfterExecute) AfterExecute(this, result);
}

void TCustomDASQL::NoteSavepointCommands() {
  Variant ran;
  if (icommand_ == nullptr || !icommand_->GetProp(prop::RanSavepointCommand, ran) || !ran.AsBoolean()) return;
  Variant went_back;
  const bool rolled_back = icommand_->GetProp(prop::RanSavepointRollback, went_back) && went_back.AsBoolean();
  if (TDATransaction* tr = UsedTransaction(); tr != nullptr && tr->Active()) tr->NoteSavepointCommand(rolled_back);
}

// ---- Persistence -----------------------------------------------------------------------

void TCustomDASQL::AssignTo(TPersistent* dest) {
  if (auto* d = dynamic_cast<TCustomDASQL*>(dest)) {
    d->SetConnection(connection_);
    d->SetParamCheck(param_check_);
    d->sql_->SetText(sql_->Text());
    d->macros_->Assign(macros_.get());
    d->params_->Assign(params_.get());
    d->debug_ = debug_;
    d->SetAutoCommit(auto_commit_);
    d->SetStoredProcName(stored_proc_name_);
    d->stored_proc_is_query_ = stored_proc_is_query_;
    return;
  }
  TComponent::AssignTo(dest);
}

// Parameters and macros are stored as collections of their own, and just when there are some.
void TCustomDASQL::DefineProperties(TFiler* filer) {
  TComponent::DefineProperties(filer);
  filer->DefineProperty(
      u"ParamData", [this](TReader* r) { r->ReadCollection(params_.get()); },
      [this](TWriter* w) { w->WriteCollection(params_.get()); }, params_->Count() > 0);
  filer->DefineProperty(
      u"MacroData", [this](TReader* r) { r->ReadCollection(macros_.get()); },
      [this](TWriter* w) { w->WriteCollection(macros_.get()); }, macros_->Count() > 0);
  DefineStoredProcProperties(filer);
}

void TCustomDASQL::DefineStoredProcProperties(TFiler* filer) {
  filer->DefineProperty(
      u"CommandStoredProcName", [this](TReader* r) { SetStoredProcName(r->ReadString()); },
      [this](TWriter* w) { w->WriteString(stored_proc_name_); }, !stored_proc_name_.empty());
  filer->DefineProperty(
      u"StoredProcIsQuery", [this](TReader* r) { stored_proc_is_query_ = r->ReadBoolean(); },
      [this](TWriter* w) { w->WriteBoolean(stored_proc_is_query_); }, stored_proc_is_query_);
}

void TCustomDASQL::Loaded() { TComponent::Loaded(); }

// ---- TCRDataSource ----------------------------------------------------------------------

PLATFORM_CLASS_INFO(TCRDataSource) {}

// True for a data source newly made in the designer. One read from a stream has it cleared in
// Loaded, which tells the two apart.
TCRDataSource::TCRDataSource(TComponent* owner)
    : TDataSource(owner), design_create_(owner != nullptr && owner->ComponentState().Contains(csDesigning)) {}

void TCRDataSource::AssignTo(TPersistent* dest) {
  // Any TDataSource will do as the target, not just this class; other targets are left to the
  // base.
  if (auto* d = dynamic_cast<TDataSource*>(dest)) {
    d->SetDataSet(DataSet());
    d->SetAutoEdit(AutoEdit());
    d->SetEnabled(Enabled());
    return;
  }
  TDataSource::AssignTo(dest);
}

void TCRDataSource::Loaded() {
  TDataSource::Loaded();
  design_create_ = false;
}

}  // namespace uni
