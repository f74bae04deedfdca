// The universal connection and query.
#include "dataaccess/components/uni.h"

#include <algorithm>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/cr_record_set.h"
#include "dataaccess/common/sql_parser.h"
#include "dataaccess/components/da_dataset_service.h"
#include "dataaccess/components/postgresql_uni_provider.h"
#include "dataaccess/components/uni_sql_monitor.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysstr.h"
#include "platform/db/db_consts.h"

namespace uni {

using platform::Exception;
using platform::TComponent;
using platform::TNotifyEvent;
using platform::TObject;
namespace prop = dataaccess::prop;

PLATFORM_CLASS_INFO(TUniConnection) {
  c.Property<&TUniConnection::ProviderName, &TUniConnection::SetProviderName>("ProviderName");
  c.Property<&TUniConnection::Port, &TUniConnection::SetPort>("Port").Default(0);
  c.Property<&TUniConnection::Database, &TUniConnection::SetDatabase>("Database");
  c.Property<&TUniConnection::SpecificOptions, &TUniConnection::SetSpecificOptions>("SpecificOptions");
  // HasMacros decides whether the collection is stored.
  c.Property<&TUniConnection::Macros, &TUniConnection::SetMacros>("Macros").Stored<&TUniConnection::HasMacros>();
}

PLATFORM_CLASS_INFO(TUniMacro) {
  c.Property<&TUniMacro::Name, &TUniMacro::SetName>("Name");
  c.Property<&TUniMacro::Value, &TUniMacro::SetValue>("Value");
  c.Property<&TUniMacro::Condition, &TUniMacro::SetCondition>("Condition");
}

PLATFORM_CLASS_INFO(TUniMacros) {}

PLATFORM_CLASS_INFO(TUniConnectionOptions) {
  c.Property<&TUniConnectionOptions::ConvertEOL, &TUniConnectionOptions::SetConvertEOL>("ConvertEOL").Default(0);
}

PLATFORM_CLASS_INFO(TCustomUniDataSet) {
  c.Property<&TCustomUniDataSet::SpecificOptions, &TCustomUniDataSet::SetSpecificOptions>("SpecificOptions");
}

PLATFORM_CLASS_INFO(ZOdeDidov) {}

PLATFORM_CLASS_INFO(TUniSQL) {
  c.Property<&TUniSQL::SpecificOptions, &TUniSQL::SetSpecificOptions>("SpecificOptions");
  // Published again: the universal command commits by default.
  c.Property<&TUniSQL::AutoCommit, &TUniSQL::SetAutoCommit>("AutoCommit").Default(1);
}

PLATFORM_CLASS_INFO(TUniTransaction) {}

PLATFORM_CLASS_INFO(TUniMetaData) {
  c.Property<&TUniMetaData::IndexFieldNames, &TUniMetaData::SetIndexFieldNames>("IndexFieldNames");
  c.Property<&TUniMetaData::Transaction,
             static_cast<void (TUniMetaData::*)(TUniTransaction*)>(&TUniMetaData::SetTransaction)>("Transaction");
}

PLATFORM_CLASS_INFO(TUniUpdateSQL) {}

void RegisterUniClasses() {
  // TUniConnection stands for the whole list: once it is registered, a further call does nothing.
  if (platform::GetClass(u"TUniConnection") == nullptr)
    platform::RegisterClasses(
        {TUniConnection::StaticClass(), ZOdeDidov::StaticClass(), TUniSQL::StaticClass(),
         TUniTransaction::StaticClass(), TUniMetaData::StaticClass(), TUniUpdateSQL::StaticClass(),
         TPostgreSQLUniProvider::StaticClass()});
}

// ---- EUniError

EUniError::EUniError(std::shared_ptr<const EDAError> inner)
    : EDAError(inner->ErrorCode(), inner->Message()), inner_(std::move(inner)) {
  // Reads inner_, not the argument, which has been moved from by now. The base was built before
  // that move, so it could still use the argument. The error passed in must not be null.
  SetComponent(inner_->Component());
}

// The copy shares the wrapped driver error instead of cloning it.
std::unique_ptr<Exception> EUniError::Clone() const { return std::make_unique<EUniError>(*this); }

// Throws by the class's own type, so that a handler for EUniError still matches after the error
// was kept and raised again.
void EUniError::Rethrow() const { throw EUniError(*this); }

// ---- connection

TUniConnection::TUniConnection(TComponent* owner)
    : TCustomDAConnection(owner),
      specific_options_(std::make_unique<platform::TStringList>()),
      macros_(std::make_unique<TUniMacros>(this)) {
  // The first handler runs before a change of the lines and closes the connection; the second runs
  // after it and marks the lines as not yet handed to the driver.
  specific_options_->OnChanging = TNotifyEvent::Bind<&TUniConnection::SpecificOptionsChanging>(this);
  specific_options_->OnChange = TNotifyEvent::Bind<&TUniConnection::SpecificOptionsChanged>(this);
  SetOptionsObject(std::make_unique<TUniConnectionOptions>(this));
  // Made without an owner, so this pointer alone frees it. UsedTransaction hands it out while the
  // default transaction is not active.
  internal_transaction_ = std::make_unique<TUniTransaction>(nullptr);
  internal_transaction_->SetDefaultConnection(this);
  internal_transaction_->SetIsolationLevel(dataaccess::ilReadCommitted);
}

// Changing the option lines of an open connection closes it first.
void TUniConnection::SpecificOptionsChanging(TObject*) {
  if (Connected()) Disconnect();
}

// DoConnect looks at this mark to decide whether a kept driver connection needs the lines again.
void TUniConnection::SpecificOptionsChanged(TObject*) { options_modified_ = true; }

TUniConnection::~TUniConnection() {
  // As the base's: an error of the closing (an event handler's, a driver's)
  // cannot leave a destructor.
  try {
    Disconnect();
  } catch (const Exception&) {
  }
  // The internal transaction names this connection as its default, so it goes while the connection
  // is still whole.
  internal_transaction_.reset();
  // The handlers point at this object; they are taken off before its members are destroyed.
  specific_options_->OnChanging = nullptr;
  specific_options_->OnChange = nullptr;
}

// Looks up the provider for the trimmed name and drops what the old one made. The name is compared
// without regard to case, so a change of spelling alone keeps the provider and the driver
// connection. An open connection is refused before the comparison, even for the name it already
// has.
void TUniConnection::SetProviderName(const String& value) {
  if (Connected()) platform::DatabaseError(u"This operation is not allowed on active connection");
  const String name = platform::Trim(value);
  if (!platform::SameText(name, provider_name_)) {
    // An empty name leaves no provider; the error comes later, from CheckProvider, when one is
    // needed.
    provider_ = name.empty() ? nullptr : UniProviders().GetProvider(name);
    // CheckSQLFormatter creates a formatter only where there is none, so the old provider's must
    // go for the new one's to be made.
    sql_formatter_.reset();
    // Datasets and commands compare this number with the one they last saw, and so expand their
    // texts again under the new provider.
    ++macros_version_;
    FreeIConnection();
    options_modified_ = true;
  }
  provider_name_ = name;
  // Conditions are judged by the provider's formatter, so the active macros have to be worked out
  // again.
  macros_changed_ = true;
}

void TUniConnection::SetDatabase(const String& value) {
  const String v = platform::Trim(value);
  if (v == database_) return;
  // An open connection stays open only if its driver can change databases; the SetProp below then
  // reaches the live connection.
  if (Connected() && !IConnection()->CanChangeDatabase()) Disconnect();
  database_ = v;
  if (IConnection() != nullptr) IConnection()->SetProp(prop::Database, v);
}

// A port cannot change on an open connection, so this disconnects first. A kept driver connection
// must be told the new value here, since ConfigureIConnection runs for new ones.
void TUniConnection::SetPort(int32_t value) {
  if (value == port_) return;
  Disconnect();
  port_ = value;
  if (IConnection() != nullptr) IConnection()->SetProp(prop::Port, value);
}

String TUniConnection::ServerVersion() const {
  // The driver connection can be absent while disconnected, so the three version methods test the
  // state before they use it.
  if (!Connected()) throw Exception(u"Connection is not connected");
  return IConnection()->GetServerVersion();
}
String TUniConnection::ServerVersionFull() const {
  if (!Connected()) throw Exception(u"Connection is not connected");
  return IConnection()->GetServerVersionFull();
}
String TUniConnection::ClientVersion() const {
  if (!Connected()) throw Exception(u"Connection is not connected");
  return IConnection()->GetClientVersion();
}

// Reports the name as it was set, so an empty and an unknown name both end here. RequireProvider
// counts on this to raise, as it dereferences the provider right after.
void TUniConnection::CheckProvider() const {
  if (provider_ == nullptr) RaiseProviderError(provider_name_);
}

TUniProvider& TUniConnection::RequireProvider() const {
  CheckProvider();
  return *provider_;
}

// ---- macros

void TUniMacro::SetText(String& field, const String& value) {
  // The three setters share this; an equal value returns early and so causes no new expansion of
  // the SQL texts.
  if (field == value) return;
  field = value;
  Changed(false);
}

// Copies through the setters, so a field that differs counts as a change. A source of another
// class is left to the base.
void TUniMacro::Assign(platform::TPersistent* source) {
  auto* other = dynamic_cast<TUniMacro*>(source);
  if (other == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  SetName(other->name_);
  SetValue(other->value_);
  SetCondition(other->condition_);
}

TUniMacros::TUniMacros(TUniConnection* owner) : TOwnedCollection(owner, TUniMacro::StaticClass()), connection_(owner) {}

TUniMacro& TUniMacros::Add(const String& name, const String& value, const String& condition) {
  // The setters below each report a change; the update bracket holds them together, and the scope
  // guard closes it also when a setter throws. A name already present is not refused: several
  // definitions of one name under different conditions are what UpdateActiveMacros chooses from.
  BeginUpdate();
  const platform::ScopeExit end([this]() noexcept { EndUpdate(); });
  auto* m = static_cast<TUniMacro*>(TCollection::Add());
  m->SetName(name);
  m->SetValue(value);
  m->SetCondition(condition);
  return *m;
}

// Returns the first definition by position, whether its condition holds or not;
// ActiveMacroValueByName gives the value in force.
TUniMacro* TUniMacros::FindMacro(const String& name) const {
  for (int i = 0; i < Count(); ++i)
    if (platform::AnsiSameText(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

// Never answers with null: an unknown name is added with an empty value, so looking up a misspelt
// name changes the collection.
TUniMacro& TUniMacros::MacroByName(const String& name) {
  TUniMacro* m = FindMacro(name);
  return m != nullptr ? *m : Add(name, String());
}

// Two marks for two readers: the flag makes the connection rebuild its active lists, the version
// makes datasets and commands compare their expanded text.
void TUniMacros::Update(platform::TCollectionItem*) {
  if (connection_ == nullptr) return;
  connection_->macros_changed_ = true;
  ++connection_->macros_version_;
}

// Needs a provider, which the callers have tested. The formatter gets the addresses of the two
// member lists once, so UpdateActiveMacros must refill those same lists rather than replace them.
void TUniConnection::CheckSQLFormatter() {
  if (sql_formatter_ == nullptr) {
    sql_formatter_ = provider_->CreateSqlFormatter();
    sql_formatter_->SetUserMacros(&macro_names_, &macro_values_);
  }
}

// A condition holds if the formatter accepts it, or if it names a macro that is itself
// unconditional or whose own condition holds. The text must come trimmed and in upper case,
// because it is compared exactly with the upper-cased names.
bool TUniConnection::CheckMacroCondition(int depth, const String& cond) {
  // A chain without repetition is no deeper than the number of macros. With A depending on B and B
  // on A, neither known to the formatter, the calls go B at depth 1, A at depth 2, B at depth 3,
  // and 2 < 3 raises.
  if (macros_->Count() < depth) throw Exception(u"Cyclic macros conditions");
  if (sql_formatter_->CheckIfCondition(cond)) return true;
  for (int i = 0; i < macros_->Count(); ++i) {
    const TUniMacro& m = *macros_->Items(i);
    if (platform::AnsiUpperCase(m.Name()) != cond) continue;
    const String own = platform::Trim(platform::AnsiUpperCase(m.Condition()));
    // A failing definition does not end the search: another one of the same name may still hold.
    if (own.empty() || CheckMacroCondition(depth + 1, own)) return true;
  }
  return false;
}

// The first unconditional definition of a name is its default; one later
// definition whose condition holds replaces a preceding default once.
void TUniConnection::UpdateActiveMacros() {
  // Example with three definitions of X: "a" without condition, then "b" and "c" with conditions
  // that hold. "a" is entered and noted as a default, "b" replaces it and removes the note, and
  // "c" finds no note, so X is "b".
  macro_names_.clear();
  macro_values_.clear();
  std::vector<String> defaults;
  for (int i = 0; i < macros_->Count(); ++i) {
    const TUniMacro& m = *macros_->Items(i);
    const String cond = platform::Trim(platform::AnsiUpperCase(m.Condition()));
    // A condition that does not hold drops the definition altogether, so a name with no other
    // definition is not active.
    if (!cond.empty() && !CheckMacroCondition(1, cond)) continue;
    const String name = platform::AnsiUpperCase(m.Name());
    auto at = std::find(macro_names_.begin(), macro_names_.end(), name);
    if (at == macro_names_.end()) {
      macro_names_.push_back(name);
      macro_values_.push_back(m.Value());
    } else if (!cond.empty()) {
      auto d = std::find(defaults.begin(), defaults.end(), name);
      if (d != defaults.end()) {
        // Names and values are parallel lists, so the position of the name is that of its value.
        macro_values_[static_cast<size_t>(at - macro_names_.begin())] = m.Value();
        defaults.erase(d);
      }
    }
    if (cond.empty()) defaults.push_back(name);
  }
  // Cleared last: if a cyclic condition raised above, the flag is still set and the next use tries
  // again.
  macros_changed_ = false;
}

// Expands the text in place; without a provider it stays as it is.
void TUniConnection::ExpandUniSQL(String& sql) {
  if (provider_ == nullptr) return;
  // The formatter must exist before the lists are rebuilt, because CheckMacroCondition asks it
  // about the conditions.
  CheckSQLFormatter();
  if (macros_changed_) UpdateActiveMacros();
  sql_formatter_->Expand(sql);
}

// Searches the active lists, not the collection, so the value is the one an expansion would use
// now. An empty Variant means no provider or no active macro of that name.
Variant TUniConnection::ActiveMacroValueByName(const String& name) {
  if (provider_ == nullptr) return {};
  CheckSQLFormatter();
  if (macros_changed_) UpdateActiveMacros();
  for (size_t i = 0; i < macro_names_.size(); ++i)
    if (platform::SameText(macro_names_[i], name)) return macro_values_[i];
  return {};
}

void TUniConnection::StartTransaction(dataaccess::TCRIsolationLevel isolation_level, bool read_only) {
  TDATransaction* tr = DefaultTransaction();
  // An active transaction keeps its level and mode, and the arguments are passed over. Otherwise
  // they are set on the default transaction and stay there after this one ends.
  if (!tr->Active()) {
    tr->SetIsolationLevel(isolation_level);
    tr->SetReadOnly(read_only);
  }
  TCustomDAConnection::StartTransaction();
}

bool TUniConnection::IsIRecordSetOfClass(const TCRRecordSet* rs) const {
  return provider_ != nullptr && provider_->IsRecordSetOfClass(rs);
}
bool TUniConnection::IsICommandOfClass(const TCRCommand* command) const {
  return provider_ != nullptr && provider_->IsCommandOfClass(command);
}
const TDASQLMonitorClass& TUniConnection::SQLMonitorClass() const { return TUniSQLMonitor::MonitorClass(); }

// Without a provider there is one transaction: this query also runs while
// components are torn down, where raising the provider error would not do.
bool TUniConnection::IsMultipleTransactionsSupported() const {
  return provider_ != nullptr && provider_->IsDataSetNeedTransaction();
}

TDATransaction* TUniConnection::UsedTransaction() {
  // Where datasets need a transaction of their own, work outside a started default transaction
  // runs in the internal one. The answer therefore changes when the default starts or ends, which
  // is why datasets, commands and metadata fix the one they began with.
  if (IsMultipleTransactionsSupported() && !DefaultTransaction()->Active()) return internal_transaction_.get();
  return TCustomDAConnection::UsedTransaction();
}

// ---- fixed used transaction

void TFixedUsedTransaction::Fix(TDATransaction* current) {
  // The first transaction stays; a later call does not replace it. The free notification lets the
  // holder's Notification clear the pointer when the transaction is destroyed.
  if (fixed_ != nullptr || current == nullptr) return;
  fixed_ = current;
  current->FreeNotification(holder_);
}

// Uses may nest, and each needs its EndUse; an already fixed transaction stays as it is.
void TFixedUsedTransaction::BeginUse(TDATransaction* current) {
  ++uses_;
  Fix(current);
}

// Lets go only when the last use ends and the holder is idle. After two BeginUse calls the first
// EndUse leaves a count of 1 and keeps the transaction, the second reaches 0 and releases it if
// idle. A holder that is still prepared or open keeps it with a count of 0.
void TFixedUsedTransaction::EndUse(bool idle) {
  if (uses_ > 0) --uses_;
  if (uses_ == 0 && idle) Release();
}

void TFixedUsedTransaction::Notification(TComponent* component, platform::TOperation operation) {
  // The transaction is going away, so the pointer is dropped whatever the count; uses_ stays, so
  // that the EndUse calls still to come match.
  if (operation == platform::opRemove && component != nullptr && component == fixed_) fixed_ = nullptr;
}

// Made with no owner component, as are the objects of CreateSQL, CreateMetaData and CreateDataSet,
// so the caller has to see to freeing it.
TDATransaction* TUniConnection::CreateTransaction() {
  auto* tr = new TUniTransaction(nullptr);
  tr->SetDefaultConnection(this);
  return tr;
}

TCustomDASQL* TUniConnection::CreateSQL() {
  auto* sql = new TUniSQL(nullptr);
  sql->SetConnection(this);
  return sql;
}

TDAMetaData* TUniConnection::CreateMetaData() {
  auto* md = new TUniMetaData(nullptr);
  md->SetConnection(this);
  return md;
}

TCustomDADataSet* TUniConnection::CreateDataSet() {
  auto* ds = new ZOdeDidov(nullptr);
  ds->SetConnection(this);
  return ds;
}

std::unique_ptr<TCRConnection> TUniConnection::CreateIConnectionObject() { return RequireProvider().CreateConnection(); }
std::unique_ptr<TCRCommand> TUniConnection::CreateICommandObject() { return RequireProvider().CreateCommand(); }
std::unique_ptr<TCRRecordSet> TUniConnection::CreateIRecordSetObject() { return RequireProvider().CreateRecordSet(); }
std::unique_ptr<dataaccess::TCRMetaData> TUniConnection::CreateIMetaDataObject() {
  return RequireProvider().CreateMetaData();
}

// Every new driver connection, also one made because the provider does not
// pool, receives the option lines.
void TUniConnection::ConfigureIConnection(TCRConnection& connection) {
  TUniProvider& p = RequireProvider();
  // Database and port are sent only to drivers whose provider supports them; the option lines
  // follow.
  if (p.IsDatabaseSupported()) connection.SetProp(prop::Database, database_);
  if (p.IsPortSupported()) connection.SetProp(prop::Port, port_);
  ApplySpecificOptions(connection);
}

void TUniConnection::ApplySpecificOptions(TCRConnection& connection) {
  RequireProvider().SetObjectProps(connection, *specific_options_);
  // Cleared after the lines were taken, so a line that raises leaves them to be applied again.
  options_modified_ = false;
}

// Returns null when the provider does not pool or has no parameter object. Otherwise it gathers
// the settings into that object, and these must be complete before the pool is asked, since they
// decide which connection fits.
std::unique_ptr<TCRConnection> TUniConnection::GetPooledIConnection() {
  TUniProvider& p = RequireProvider();
  if (!p.IsPoolingSupported()) return nullptr;
  std::unique_ptr<dataaccess::TCRConnectionParameters> params = p.CreateConnectionParameters();
  if (params == nullptr) return nullptr;
  params->MinPoolSize = PoolingOptions()->min_pool_size;
  params->MaxPoolSize = PoolingOptions()->max_pool_size;
  params->ConnectionLifeTime = static_cast<uint32_t>(PoolingOptions()->connection_lifetime);
  params->Validate = PoolingOptions()->validate;
  params->Username = Username();
  params->Password = Password();
  params->Server = GetServer();
  // The handler is part of the pool's key and carries the pool's new
  // connections.
  params->IOHandler = IOHandler();
  if (p.IsDatabaseSupported()) params->SetProp(prop::Database, database_);
  if (p.IsPortSupported()) params->SetProp(prop::Port, port_);
  p.SetObjectProps(*params, *specific_options_);
  std::unique_ptr<TCRConnection> pooled(p.GetPooledConnection(*params, &TUniSQLMonitor::PoolMessageProc));
  if (pooled != nullptr) {
    // The provider's forced values; the option lines were the pool's key.
    p.SetObjectProps(*pooled, *specific_options_);
  }
  return pooled;
}

void TUniConnection::DoConnect() {
  // Taken before anything else, so a missing provider is reported before any attempt to connect.
  TUniProvider& p = RequireProvider();
  WithUniErrors([this] {
    // Lines changed while disconnected reach the kept driver connection; a
    // new one receives them as it is made.
    if (!Pooling() && IConnection() != nullptr && options_modified_) ApplySpecificOptions(*IConnection());
    TCustomDAConnection::DoConnect();
  });
  if (p.IsDatabaseSupported() && database_.empty()) {
    Variant v;
    // With no database set, the name the driver reports is kept. It is stored directly, because
    // SetDatabase would send it back to the driver.
    if (IConnection()->GetProp(prop::Database, v)) database_ = v.AsString();
  }
}

// Shows handlers a driver error wrapped as EUniError while the caller keeps the original. Errors
// of other kinds, and those already wrapped, pass unchanged. The flags go through by reference, so
// the base's decision on failing, reconnecting or executing again reaches the caller either way.
void TUniConnection::DoError(Exception& e, bool& fail, bool& reconnect, bool& reexecute, int reconnect_attempt,
                             TConnLostCause& conn_lost_cause) {
  auto* da_error = dynamic_cast<EDAError*>(&e);
  if (da_error == nullptr || dynamic_cast<EUniError*>(&e) != nullptr) {
    TCustomDAConnection::DoError(e, fail, reconnect, reexecute, reconnect_attempt, conn_lost_cause);
    return;
  }
  // A copy of the driver's error: a handler may keep the wrapper.
  EUniError wrapper(std::shared_ptr<const EDAError>(static_cast<EDAError*>(da_error->Clone().release())));
  TCustomDAConnection::DoError(wrapper, fail, reconnect, reexecute, reconnect_attempt, conn_lost_cause);
  // (What the base added to the message reaches the error raised.)
  if (wrapper.Message() != e.Message()) e.SetMessage(wrapper.Message());
}

void TUniConnection::DoDisconnect() {
  WithUniErrors([this] { TCustomDAConnection::DoDisconnect(); });
}

// Copies through the setters, so their rules apply: SetProviderName raises if this connection is
// still open after the base's part. The option lines are copied one by one and pass the change
// handlers, which marks them for the next connect.
void TUniConnection::AssignConnectParams(TCustomDAConnection* source) {
  TCustomDAConnection::AssignConnectParams(source);
  if (auto* s = dynamic_cast<TUniConnection*>(source)) {
    SetProviderName(s->ProviderName());
    SetDatabase(s->Database());
    SetPort(s->Port());
    specific_options_->Clear();
    for (int i = 0; i < s->specific_options_->Count(); ++i) specific_options_->Add(s->specific_options_->Strings(i));
  }
}

// ---- dataset

// The internal SQL component is a TUniSQL: its parameters, data-types map
// and parameter answers come from the provider.
TCustomUniDataSet::TCustomUniDataSet(TComponent* owner)
    : TCustomDADataSet(owner, std::make_unique<TUniSQL>(nullptr)),
      specific_options_(std::make_unique<platform::TStringList>()) {
  // Changing the lines requires an inactive dataset, and the check runs before the change; the
  // change itself is noted for ApplySpecificOptions.
  specific_options_->OnChanging = TNotifyEvent::Bind<&TCustomUniDataSet::SpecificOptionsChanging>(this);
  specific_options_->OnChange = TNotifyEvent::Bind<&TCustomUniDataSet::SpecificOptionsChanged>(this);
}

void TCustomUniDataSet::SpecificOptionsChanging(TObject*) { CheckInactive(); }

TCustomUniDataSet::~TCustomUniDataSet() {
  specific_options_->OnChanging = nullptr;
  specific_options_->OnChange = nullptr;
  // Gives back the reference that SetCursor took.
  TSharedObject::Free(cursor_);
}

// The dataset's own cursor comes first, then that of the driver command. The pointer is lent: no
// reference is added for the caller.
TCRCursor* TCustomUniDataSet::Cursor() const {
  if (cursor_ != nullptr) return cursor_;
  TCRRecordSet* rs = IRecordSet();
  return rs != nullptr && rs->GetCommand() != nullptr ? rs->GetCommand()->GetCursor() : nullptr;
}

void TCustomUniDataSet::SetCursor(TCRCursor* value) {
  if (value == cursor_) return;
  // The new cursor is referenced before the old one is let go, in case the old one held the last
  // reference to it.
  if (value != nullptr) value->AddRef();
  TSharedObject::Free(cursor_);
  cursor_ = value;
  BindCursor();
}

// The driver command's own choice of cursor (an output REFCURSOR it opened)
// is left alone unless the dataset has or had a cursor of its own.
void TCustomUniDataSet::BindCursor() {
  TCRRecordSet* rs = IRecordSet();
  if (rs == nullptr || rs->GetCommand() == nullptr) return;
  // Taking away the dataset's cursor passes here once with cursor_bound_ still set, so null
  // reaches the command; the flag is then cleared, and later calls leave the driver's cursor
  // alone.
  if (cursor_ == nullptr && !cursor_bound_) return;
  TCRCursor* native = cursor_;
  // A driver command cannot use the universal wrapper, so it gets the cursor inside it.
  if (auto* uni = dynamic_cast<TUniCursor*>(cursor_)) native = uni->NativeCursor();
  rs->GetCommand()->SetCursor(native);
  cursor_bound_ = cursor_ != nullptr;
}

void TCustomUniDataSet::SetSpecificOptions(platform::TStrings* value) { specific_options_->Assign(value); }

void TCustomUniDataSet::SetTransaction(TDATransaction* value) {
  TDATransaction* fixed = fixed_used_transaction_.Get();
  TCustomDAConnection* c = UsedConnection();
  // The open or prepared statement belongs to the fixed transaction, so the dataset disconnects
  // before it takes another one.
  if (fixed != nullptr && value != fixed && c != nullptr && c->IsMultipleTransactionsSupported()) Disconnect(true);
  TCustomDADataSet::SetTransaction(value);
}

// A fixed transaction goes before the current choice, so a statement ends in the transaction it
// began in, even if the connection's answer has changed meanwhile.
TDATransaction* TCustomUniDataSet::UsedTransaction() const {
  if (TDATransaction* fixed = fixed_used_transaction_.Get()) return fixed;
  return TCustomDADataSet::UsedTransaction();
}

// False also when there is no record set yet or it does not know the property.
bool TCustomUniDataSet::GetFetchAll() const {
  TCRRecordSet* rs = IRecordSet();
  Variant value;
  return rs != nullptr && rs->GetProp(prop::FetchAll, value) && value.AsBoolean();
}

// The base goes first; the options are then in place before the transaction is fixed. Each call
// needs its EndConnection, or the count of uses stays up and the transaction stays fixed.
void TCustomUniDataSet::BeginConnection(bool no_connect_check) {
  TCustomDADataSet::BeginConnection(no_connect_check);
  ApplySpecificOptions();
  fixed_used_transaction_.BeginUse(UsedTransaction());
}

void TCustomUniDataSet::EndConnection() {
  TCustomDADataSet::EndConnection();
  // A prepared statement or an active record set still needs its transaction, so neither counts as
  // idle.
  fixed_used_transaction_.EndUse(!Prepared() && (IRecordSet() == nullptr || !IRecordSet()->Active()));
}

void TCustomUniDataSet::Notification(TComponent* component, platform::TOperation operation) {
  fixed_used_transaction_.Notification(component, operation);
  TCustomDADataSet::Notification(component, operation);
}

// The mild form: null for no connection, one of another class, or one without a provider, so
// callers can fall back to the base. RequireProviderOf raises in the same cases.
TUniProvider* BoundProviderOf(TCustomDAConnection* connection) {
  auto* c = dynamic_cast<TUniConnection*>(connection);
  return c != nullptr ? c->Provider() : nullptr;
}

TUniProvider& RequireProviderOf(TCustomDAConnection* connection) {
  auto* c = dynamic_cast<TUniConnection*>(connection);
  if (c == nullptr) platform::DatabaseError(u"Connection is not defined");
  return c->RequireProvider();
}

TUniProvider& TCustomUniDataSet::UsedProvider() const { return RequireProviderOf(UsedConnection()); }

void TCustomUniDataSet::AssignTo(platform::TPersistent* dest) {
  TCustomDADataSet::AssignTo(dest);
  if (auto* d = dynamic_cast<TCustomUniDataSet*>(dest)) d->specific_options_->Assign(specific_options_.get());
}

void TCustomUniDataSet::AttachData(std::unique_ptr<dataaccess::TData> data) {
  TCustomDADataSet::AttachData(std::move(data));
  if (IRecordSet() == nullptr) return;
  // A newly attached record set has not seen the option lines, even if the previous one had, so
  // they are marked again.
  options_modified_ = true;
  ApplySpecificOptions();
  BindCursor();
}

void TCustomUniDataSet::ApplySpecificOptions() {
  TCRRecordSet* rs = IRecordSet();
  // Without a record set the mark stays set, and a later call applies the lines.
  if (!options_modified_ || rs == nullptr) return;
  TUniProvider& p = UsedProvider();
  p.SetObjectProps(*rs->GetCommand(), *specific_options_);
  p.SetObjectProps(*rs, *specific_options_);
  // The service takes option lines too, so it has to exist before its pointer is used.
  CheckDataSetService();
  p.SetObjectProps(*DataSetService(), *specific_options_);
  // Cleared only after command, record set and service have each taken the lines; an error in
  // between leaves them to be applied again.
  options_modified_ = false;
}

TUniProvider* TCustomUniDataSet::BoundProvider() const { return BoundProviderOf(UsedConnection()); }

dataaccess::TDataSetServiceClass TCustomUniDataSet::GetDataSetServiceClass() const {
  // The provider is looked up when the service is made, not when this function is returned. The
  // cast holds because the function is meant for datasets of this class.
  return [](dataaccess::TMemDataSet* owner) -> std::unique_ptr<dataaccess::TDataSetService> {
    auto* ds = static_cast<TCustomUniDataSet*>(owner);
    if (TUniProvider* p = ds->BoundProvider()) return p->CreateDataSetService(ds);
    return std::make_unique<TDADataSetService>(ds);
  };
}

const dataaccess::TDataTypesMap& TCustomUniDataSet::GetDataTypesMapClass() const {
  if (TUniProvider* p = BoundProvider()) return p->GetDataTypesMap();
  return TCustomDADataSet::GetDataTypesMapClass();
}

bool TCustomUniDataSet::IsDataSetServiceOfClass(const dataaccess::TDataSetService* service) const {
  if (TUniProvider* p = BoundProvider()) return p->IsDataSetServiceOfClass(service);
  return TCustomDADataSet::IsDataSetServiceOfClass(service);
}

TSQLParserClass TCustomUniDataSet::ClauseParserClass() const {
  if (TUniProvider* p = BoundProvider()) return p->GetParserClass();
  return TCustomDADataSet::ClauseParserClass();
}

// Expands a copy; with a connection of another class the text comes back unchanged.
String TCustomUniDataSet::ClauseText(const String& text) {
  String expanded = text;
  if (auto* c = dynamic_cast<TUniConnection*>(UsedConnection())) c->ExpandUniSQL(expanded);
  return expanded;
}

// A text the formatter refuses never reached the driver: the next use
// hands it over again (and so raises again) instead of running the old one.
String TCustomUniDataSet::FinalSQL() {
  String sql = TCustomDADataSet::FinalSQL();
  if (auto* c = dynamic_cast<TUniConnection*>(UsedConnection())) {
    bool expanded = false;
    const platform::ScopeExit stale([this, &expanded] {
      // -1 is below any version from 0 up, so the next CheckUniMacros does not return at its
      // version test.
      if (!expanded) macros_version_ = -1;
    });
    c->ExpandUniSQL(sql);
    expanded = true;
  }
  return sql;
}

// Brings the driver command up to date after a change of macros or provider. If the version is 5
// and the dataset saw 4, it notes 5 and expands the text; a failure there sets -1, so the next use
// tries again.
void TCustomUniDataSet::CheckUniMacros() {
  auto* c = dynamic_cast<TUniConnection*>(UsedConnection());
  if (c == nullptr || c->MacrosVersion() <= macros_version_) return;
  macros_version_ = c->MacrosVersion();
  TCRCommand* command = Command()->ICommand();
  // A change that leaves this text as it was costs no new preparation.
  if (command == nullptr || command->UserSQL() == FinalSQL()) return;
  const bool was_prepared = Prepared();
  // Calls the base's UnPrepare and Prepare by name: this class's Prepare would start with
  // CheckUniMacros again.
  if (was_prepared) TCustomDADataSet::UnPrepare();
  Command()->AssembleSQL();
  if (was_prepared) TCustomDADataSet::Prepare();
}

void TCustomUniDataSet::Prepare() {
  WithUniErrors([this] {
    // The macro check may replace the text and prepare it again, so it comes first. Options and
    // cursor must be on the command before the base prepares it.
    CheckUniMacros();
    ApplySpecificOptions();
    BindCursor();
    TCustomDADataSet::Prepare();
  });
}
void TCustomUniDataSet::CreateProcCall(const String& name) {
  WithUniErrors([this, &name] { Command()->CreateProcCall(name); });
}

// Stops both the running command and the fetching of rows; with no record set there is nothing to
// stop.
void TCustomUniDataSet::BreakExec() {
  TCRRecordSet* rs = IRecordSet();
  if (rs == nullptr) return;
  if (rs->GetCommand() != nullptr) rs->GetCommand()->BreakExec();
  rs->BreakFetch();
}

bool TCustomUniDataSet::OpenNext() {
  CheckDataSetService();
  // The cast needs each provider's dataset service to derive from TDADataSetService, as the
  // fallback one is.
  return static_cast<TDADataSetService*>(DataSetService())->OpenNext();
}

void TCustomUniDataSet::UnPrepare() {
  WithUniErrors([this] { TCustomDADataSet::UnPrepare(); });
}
void TCustomUniDataSet::OpenCursor(bool info_query) {
  WithUniErrors([this, info_query] {
    CheckUniMacros();
    ApplySpecificOptions();
    BindCursor();
    TCustomDADataSet::OpenCursor(info_query);
  });
}
void TCustomUniDataSet::CloseCursor() {
  WithUniErrors([this] { TCustomDADataSet::CloseCursor(); });
  // Released after the close, which still needs the transaction; a prepared dataset keeps it for
  // its next opening.
  if (!Prepared()) fixed_used_transaction_.Release();
}
void TCustomUniDataSet::InternalExecute() {
  WithUniErrors([this] {
    CheckUniMacros();
    TCustomDADataSet::InternalExecute();
  });
}

ZOdeDidov::~ZOdeDidov() {
  // Closes while the overrides of TCustomUniDataSet can still be called; an error of the closing
  // must not leave the destructor.
  try {
    Close();
  } catch (const Exception&) {
  }
}

// ---- SQL command

TUniSQL::TUniSQL(TComponent* owner)
    : TCustomDASQL(owner), specific_options_(std::make_unique<platform::TStringList>()) {
  SetParamsObject(std::make_unique<TUniParams>(this));
  // Matches the default of 1 in the class description above, so the two must change together.
  SetAutoCommit(true);
  // No handler runs before a change, unlike in the dataset: the lines may change at any time and
  // reach the command with the next ApplySpecificOptions.
  specific_options_->OnChange = TNotifyEvent::Bind<&TUniSQL::SpecificOptionsChanged>(this);
}

TUniSQL::~TUniSQL() { specific_options_->OnChange = nullptr; }

String TUniSQL::FinalSQL() const {
  String sql = TCustomDASQL::FinalSQL();
  if (DataSet() != nullptr) return sql;  // the dataset's, expanded there
  if (auto* c = dynamic_cast<TUniConnection*>(UsedConnection())) {
    bool expanded = false;  // as the dataset's
    const platform::ScopeExit stale([this, &expanded] {
      if (!expanded) macros_version_ = -1;
    });
    c->ExpandUniSQL(sql);
    expanded = true;
  }
  return sql;
}

// The command's counterpart of the dataset's method. A dataset's internal command notes the
// version and stops there, because its dataset assembles and prepares the text.
void TUniSQL::CheckUniMacros() {
  auto* c = dynamic_cast<TUniConnection*>(UsedConnection());
  if (c == nullptr || c->MacrosVersion() <= macros_version_) return;
  macros_version_ = c->MacrosVersion();
  // A dataset's component follows its dataset.
  if (DataSet() != nullptr || ICommand() == nullptr || ICommand()->UserSQL() == FinalSQL()) return;
  const bool was_prepared = Prepared();
  if (was_prepared) TCustomDASQL::UnPrepare();
  AssembleSQL();
  if (was_prepared) TCustomDASQL::Prepare();
}

void TUniSQL::Prepare() {
  WithUniErrors([this] {
    CheckUniMacros();
    TCustomDASQL::Prepare();
  });
}

void TUniSQL::BreakExec() {
  if (TCRCommand* command = ICommand()) command->BreakExec();
}

void TUniSQL::Execute(int iters) {
  // Only the macro check is wrapped here; InternalExecute has a wrapping of its own.
  WithUniErrors([this] { CheckUniMacros(); });
  TCustomDASQL::Execute(iters);
}
void TUniSQL::UnPrepare() {
  WithUniErrors([this] { TCustomDASQL::UnPrepare(); });
}
void TUniSQL::InternalExecute(int iters) {
  WithUniErrors([this, iters] { TCustomDASQL::InternalExecute(iters); });
}

void TUniSQL::BeginConnection(bool no_connect_check) {
  TCustomDASQL::BeginConnection(no_connect_check);
  ApplySpecificOptions();
  // A dataset's internal command fixes nothing, since the dataset fixes the transaction for both.
  // EndConnection makes the same test, so that the uses stay balanced.
  if (DataSet() == nullptr) fixed_used_transaction_.BeginUse(UsedTransaction());
}

// Copies the text from colon to colon and replaces the names behind them. With params, "a = :X and
// b = :x" becomes "a = ? and b = ?" and one parameter X. Without params, a name becomes the prefix
// and the name, and the colon is dropped: ":id" with the prefix ":p_" gives ":p_id". With neither,
// the markers are copied as they stand.
String TUniSQL::ParseSQL(const String& sql, TDAParams* params, const String& rename_prefix) {
  auto parser = CreateBaseSQLParser(sql);
  // Blanks must come as lexemes of their own, so that a colon followed by a space does not take
  // the next word as its name.
  parser->SetOmitBlank(false);
  parser->SetOmitComment(true);
  // Quoted strings are read whole, so a colon inside a literal starts no parameter.
  parser->SetQuotedString(true);
  parser->SetUppered(false);
  parser->ToBegin();
  if (params != nullptr) {
    params->BeginUpdate();
    params->Clear();
    params->EndUpdate();
  }
  String out;
  out.reserve(sql.size() + sql.size() / 2);
  std::vector<String> seen;  // names added, compared without regard to case
  size_t start = 0;
  while (parser->ToLexem(String(u":"))) {
    // CurrPos is just past the colon. In "x=:a" it is 3, so the colon is at 2 and "x=" is copied.
    const auto colon = static_cast<size_t>(parser->CurrPos() - 1);
    out.append(sql, start, colon - start);
    String lexem;
    int code = parser->GetNext(lexem);
    // An "@" behind the colon belongs to the name, but not when it is the content of a quoted
    // string.
    const bool at = code != dataaccess::lxString && lexem == u"@";
    if (at) code = parser->GetNext(lexem);
    // A word the parser takes for a keyword is still a valid parameter name here.
    const bool keyword = code > 0 && parser->KeywordLexems() != nullptr && parser->KeywordLexems()->Find(lexem) >= 0;
    const bool is_name = code == dataaccess::lxIdentifier || code == dataaccess::lxNumber || keyword;
    // Puts back exactly what was read. If the parser gives the colons of "a::int" one by one, the
    // second is no name, both are copied, and "int" follows as plain text.
    if ((params == nullptr && rename_prefix.empty()) || !is_name) {
      out += u':';
      if (at) out += u'@';
      out += lexem;
    } else {
      String name = at ? u"@" + lexem : lexem;
      // Outer double quotes are not part of the name; the length test keeps a lone quote from
      // being cut.
      if (name.size() > 1 && name.front() == u'"' && name.back() == u'"') name = name.substr(1, name.size() - 2);
      if (params != nullptr) {
        const bool known = std::any_of(seen.begin(), seen.end(),
                                       [&](const String& seen_name) { return platform::SameText(seen_name, name); });
        // A repeated name adds no second parameter, yet each place still gets its own "?" below.
        if (!known) {
          params->CreateParam(platform::ftUnknown, name, platform::ptUnknown);
          seen.push_back(name);
        }
        out += u'?';
      } else {
        out += rename_prefix + name;
      }
    }
    start = static_cast<size_t>(parser->CurrPos());
  }
  // The text behind the last marker, or the whole text when there was none.
  if (start < sql.size()) out.append(sql, start, String::npos);
  return out;
}

void TUniSQL::ScanParamsLocally(const String& sql) {
  TDAParams* params = Params();
  params->BeginUpdate();
  // Only the parameters matter, so the returned text is dropped. The outer update bracket covers
  // the clearing and the adding, and is closed also when the parser raises.
  platform::TryFinally([&] { (void)ParseSQL(sql, params, String()); }, [params] { params->EndUpdate(); });
}

bool TUniSQL::CanCreateICommand() const {
  auto* c = dynamic_cast<TUniConnection*>(UsedConnection());
  // A universal connection without a provider could not make a command and would raise, so the
  // creation has to wait until one is set.
  return c == nullptr || c->Provider() != nullptr;
}

void TUniSQL::SetICommand(TCRCommand* value) {
  TCustomDASQL::SetICommand(value);
  TUniProvider* p = BoundProviderOf(UsedConnection());
  if (value == nullptr || DataSet() != nullptr || p == nullptr) return;
  // A new driver command gets the lines at once, and the cleared mark keeps ApplySpecificOptions
  // from sending them again.
  p->SetObjectProps(*value, *specific_options_);
  options_modified_ = false;
}

TSQLParserClass TUniSQL::MacroParserClass() const {
  if (DataSet() == nullptr) {
    if (TUniProvider* p = BoundProviderOf(UsedConnection())) return p->GetParserClass();
  }
  return TCustomDASQL::MacroParserClass();
}

bool TUniSQL::IsInOutParamSupported() const {
  TUniProvider* p = BoundProviderOf(UsedConnection());
  // Without a provider, in-out parameters are taken as supported; NeedRecreateProcCall answers
  // false in that case.
  return p == nullptr || p->IsInOutParamSupported();
}

void TUniSQL::EndConnection() {
  TCustomDASQL::EndConnection();
  if (DataSet() == nullptr) fixed_used_transaction_.EndUse(!Prepared());
}

// The command's own fixed transaction comes first, then that of the dataset it serves, and last
// the base's choice.
TDATransaction* TUniSQL::UsedTransaction() const {
  if (TDATransaction* fixed = fixed_used_transaction_.Get()) return fixed;
  if (DataSet() != nullptr && UsedConnection() != nullptr) return DataSet()->UsedTransaction();
  return TCustomDASQL::UsedTransaction();
}

void TUniSQL::Notification(TComponent* component, platform::TOperation operation) {
  fixed_used_transaction_.Notification(component, operation);
  TCustomDASQL::Notification(component, operation);
}

void TUniSQL::ApplySpecificOptions() {
  auto* c = dynamic_cast<TUniConnection*>(UsedConnection());
  // A dataset's command takes the dataset's lines.
  if (DataSet() != nullptr) return;
  if (options_modified_ && c != nullptr && ICommand() != nullptr) {
    c->RequireProvider().SetObjectProps(*ICommand(), *specific_options_);
    options_modified_ = false;
  }
}

const dataaccess::TDataTypesMap& TUniSQL::DataTypesMap() const {
  if (TUniProvider* p = BoundProviderOf(UsedConnection())) return p->GetDataTypesMap();
  return TCustomDASQL::DataTypesMap();
}

bool TUniSQL::NeedRecreateProcCall() const {
  TUniProvider* p = BoundProviderOf(UsedConnection());
  return p != nullptr && p->NeedRecreateProcCall();
}

void TUniSQL::AssignTo(platform::TPersistent* dest) {
  TCustomDASQL::AssignTo(dest);
  if (auto* d = dynamic_cast<TUniSQL*>(dest)) d->specific_options_->Assign(specific_options_.get());
}

// ---- metadata

void TUniMetaData::SetTransaction(TDATransaction* value) {
  // As in the dataset, data opened in the fixed transaction is closed before another one is taken.
  TDATransaction* fixed = fixed_used_transaction_.Get();
  if (fixed != nullptr && value != fixed && Connection() != nullptr && Connection()->IsMultipleTransactionsSupported())
    Close();
  TDAMetaData::SetTransaction(value);
}

TDATransaction* TUniMetaData::UsedTransaction() const {
  if (TDATransaction* fixed = fixed_used_transaction_.Get()) return fixed;
  return TDAMetaData::UsedTransaction();
}

void TUniMetaData::BeginConnection() {
  TDAMetaData::BeginConnection();
  // Fixed without counting uses: CloseCursor or a failed open releases it.
  fixed_used_transaction_.Fix(UsedTransaction());
}

// A failed open lets go of the transaction it fixed.
void TUniMetaData::OpenCursor(bool info_query) {
  bool opened = false;
  platform::ScopeExit release([this, &opened] {
    if (!opened) fixed_used_transaction_.Release();
  });
  TDAMetaData::OpenCursor(info_query);
  // Reached only if the base's open did not raise; until then the guard releases the transaction
  // on leaving.
  opened = true;
}

void TUniMetaData::CloseCursor() {
  TDAMetaData::CloseCursor();
  // Comes after the base's close, so the closing still runs with the fixed transaction.
  fixed_used_transaction_.Release();
}

void TUniMetaData::Notification(TComponent* component, platform::TOperation operation) {
  fixed_used_transaction_.Notification(component, operation);
  TDAMetaData::Notification(component, operation);
}

// ---- transaction

void TUniTransaction::Commit() {
  // The transaction must be active; this and the four methods below check that before the base
  // acts.
  CheckActive();
  TDATransaction::Commit();
}
void TUniTransaction::Rollback() {
  CheckActive();
  TDATransaction::Rollback();
}
void TUniTransaction::Savepoint(const String& name) {
  CheckActive();
  TDATransaction::Savepoint(name);
}
void TUniTransaction::ReleaseSavepoint(const String& name) {
  CheckActive();
  TDATransaction::ReleaseSavepoint(name);
}
void TUniTransaction::RollbackToSavepoint(const String& name) {
  CheckActive();
  TDATransaction::RollbackToSavepoint(name);
}

std::unique_ptr<TCRTransaction> TUniTransaction::CreateITransactionObject() {
  // Tested here so that a transaction without a connection gets a clear error before the base
  // starts to create the driver object.
  if (DefaultConnection() == nullptr) platform::DatabaseError(u"Connection is not defined");
  return TDATransaction::CreateITransactionObject();
}

}  // namespace uni
