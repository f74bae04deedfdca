// TCustomDAConnection: connect and disconnect, the connect count, clients,
// transactions, failover and the driver's error handler.
#include "dataaccess/components/da_connection.h"

#include <algorithm>
#include <exception>

#include "dataaccess/common/cr_connection_pool.h"
#include "dataaccess/common/cr_io_handler.h"
#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/shared_object.h"
#include "dataaccess/components/connect_dialog.h"
#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_metadata.h"
#include "dataaccess/components/da_sql.h"
#include "dataaccess/components/da_transaction.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/string_list.h"
#include "platform/core/format.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/db/db_consts.h"
#include "platform/db/field.h"

namespace uni {

using namespace platform;
namespace prop = dataaccess::prop;

namespace {
const char16_t kCannotConnect[] = u"Cannot connect to database";
const char16_t kPoolingNotAllowed[] = u"Operation is not allowed when Pooling is True";
// A session lost inside a transaction took with it what was done there:
// by [rows posted][rows changed by the user's own statements].
const char16_t* const kLostInTransaction[2][2] = {
    {nullptr,
     u"The session was lost inside a transaction; changes of statements executed in it before did not reach "
     u"the server: %s"},
    {u"The session was lost inside a transaction; rows posted in it before did not reach the server: %s",
     u"The session was lost inside a transaction; rows posted in it before did not reach the server, nor did "
     u"changes of statements executed in it: %s"}};
// PushOperation reserves this many more entries when the stack is full, so the capacity goes from
// 0 to at least 50, then by at least 50 at a time.
constexpr size_t kOperationsStackGrowth = 50;
// How often the disconnect notification is sent while clients fail fatally.
constexpr int kDisconnectNotifyAttempts = 3;
}  // namespace

// Always throws, so the driver factories below that consist of this call alone need no return
// value.
void MustBeOverrided() { throw EAssertionFailed(u"Must be overrided (DBAccess)"); }

PLATFORM_ENUM_INFO(TSortTypeOption, "stCaseSensitive", "stCaseInsensitive", "stBinary")

PLATFORM_CLASS_INFO(TDAConnectionOptions) {
  c.Property<&TDAConnectionOptions::KeepDesignConnected, &TDAConnectionOptions::SetKeepDesignConnected>(
       "KeepDesignConnected")
      .Default(1);
  c.Property<&TDAConnectionOptions::DisconnectedMode, &TDAConnectionOptions::SetDisconnectedMode>(
       "DisconnectedMode")
      .Default(0);
  c.Property<&TDAConnectionOptions::LocalFailover, &TDAConnectionOptions::SetLocalFailover>("LocalFailover")
      .Default(0);
  c.Property<&TDAConnectionOptions::DefaultSortType, &TDAConnectionOptions::SetDefaultSortType>("DefaultSortType")
      .Default(stCaseSensitive);
  c.Property<&TDAConnectionOptions::EnableBCD, &TDAConnectionOptions::SetEnableBCD>("EnableBCD").Default(0);
  c.Property<&TDAConnectionOptions::EnableFMTBCD, &TDAConnectionOptions::SetEnableFMTBCD>("EnableFMTBCD")
      .Default(0);
}

PLATFORM_CLASS_INFO(TPoolingOptions) {
  c.Property<&TPoolingOptions::max_pool_size, &TPoolingOptions::max_pool_size>("MaxPoolSize").Default(100);
  c.Property<&TPoolingOptions::min_pool_size, &TPoolingOptions::min_pool_size>("MinPoolSize").Default(0);
  c.Property<&TPoolingOptions::connection_lifetime, &TPoolingOptions::connection_lifetime>("ConnectionLifetime")
      .Default(0);
  c.Property<&TPoolingOptions::validate, &TPoolingOptions::validate>("Validate").Default(0);
}

PLATFORM_CLASS_INFO(TCustomDAConnection) {
  c.Property<&TCustomDAConnection::Username, &TCustomDAConnection::SetUsername>("Username");
  c.Property<&TCustomDAConnection::Password, &TCustomDAConnection::SetPassword>("Password");
  c.Property<&TCustomDAConnection::Server, &TCustomDAConnection::SetServer>("Server");
  c.Property<&TCustomDAConnection::Pooling, &TCustomDAConnection::SetPooling>("Pooling").Default(0);
  c.Property<&TCustomDAConnection::PoolingOptions, &TCustomDAConnection::SetPoolingOptions>("PoolingOptions");
  c.Property<&TCustomDAConnection::ConnectDialog, &TCustomDAConnection::SetConnectDialog>("ConnectDialog");
  c.Property<&TCustomDAConnection::Debug, &TCustomDAConnection::SetDebug>("Debug").Default(0);
  c.Property<&TCustomDAConnection::IOHandler, &TCustomDAConnection::SetIOHandler>("IOHandler");
  c.Property<&TCustomDAConnection::Options, &TCustomDAConnection::SetOptions>("Options");
  c.Property<&TCustomDAConnection::LoginPrompt, &TCustomDAConnection::SetLoginPrompt>("LoginPrompt").Default(1);
  c.Property<&TCustomDAConnection::Connected, &TCustomDAConnection::SetConnected>("Connected")
      .Default(0)
      .Stored<&TCustomDAConnection::IsConnectedStored>();
}

// ---- Options ---------------------------------------------------------------------------

void TDAConnectionOptions::WriteProp(dataaccess::TCRPropId prop, const Variant& value) {
  // Without a driver connection the value stays in the options object alone; ConfigureCommonProps
  // passes it on once a driver connection is made or taken from the pool.
  if (owner_ != nullptr && owner_->IConnection() != nullptr) owner_->IConnection()->SetProp(prop, value);
}

// The connection is closed while the old mode still holds, because InternalDisconnect and
// IsConnectedStored read this option to decide what an open session means. An equal value returns
// early and leaves the session open.
void TDAConnectionOptions::SetDisconnectedMode(bool value) {
  if (value == disconnected_mode_) return;
  if (owner_ != nullptr) owner_->Disconnect();
  disconnected_mode_ = value;
  WriteProp(prop::DisconnectedMode, value);
}

void TDAConnectionOptions::SetDefaultSortType(TSortTypeOption value) {
  default_sort_type_ = value;
  WriteProp(prop::DefaultSortType, static_cast<int32_t>(value));
}

void TDAConnectionOptions::SetEnableBCD(bool value) {
  enable_bcd_ = value;
  WriteProp(prop::EnableBCD, value);
}

void TDAConnectionOptions::SetEnableFMTBCD(bool value) {
  enable_fmt_bcd_ = value;
  WriteProp(prop::EnableFMTBCD, value);
}

// Options that the driver also holds go through their setters, so a destination that already has a
// driver connection learns them at once. SetDisconnectedMode disconnects the destination's owner
// when the mode differs.
void TDAConnectionOptions::AssignTo(TPersistent* dest) {
  if (auto* d = dynamic_cast<TDAConnectionOptions*>(dest)) {
    d->keep_design_connected_ = keep_design_connected_;
    d->SetDisconnectedMode(disconnected_mode_);
    d->local_failover_ = local_failover_;
    d->SetEnableBCD(enable_bcd_);
    d->SetEnableFMTBCD(enable_fmt_bcd_);
    return;
  }
  TPersistent::AssignTo(dest);
}

void TPoolingOptions::AssignTo(TPersistent* dest) {
  if (auto* d = dynamic_cast<TPoolingOptions*>(dest)) {
    d->max_pool_size = max_pool_size;
    d->min_pool_size = min_pool_size;
    d->connection_lifetime = connection_lifetime;
    d->validate = validate;
    return;
  }
  TPersistent::AssignTo(dest);
}

// ---- Creation --------------------------------------------------------------------------

TCustomDAConnection::TCustomDAConnection(TComponent* owner) : TCustomConnection(owner) {
  // The connection carries a transaction of its own, so DefaultTransaction has an answer when none
  // is assigned. It is marked as shared, which makes ClearTransactionRefs free its driver
  // transaction whole instead of taking one connection out of it.
  auto* tr = new TDATransaction(nullptr);
  InsertComponent(tr);
  tr->SetSubComponent(true);
  internal_def_transaction_ = tr;
  tr->SetShareTransaction(true);
  tr->SetDefaultConnection(this);
  SetLoginPrompt(true);
  options_ = std::make_unique<TDAConnectionOptions>(this);
  pooling_options_ = std::make_unique<TPoolingOptions>(this);
}

TCustomDAConnection::~TCustomDAConnection() {
  // An exception must not leave a destructor, so an Exception raised by the disconnect is dropped
  // here and the rest of the teardown still runs.
  try {
    Disconnect();
  } catch (const Exception&) {
  }
  if (io_handler_ != nullptr) dataaccess::TCRIOHandlerUtils::UnRegisterClient(io_handler_, this);
  // The dialog was pointed here by this connection and does not watch it.
  if (connect_dialog_ != nullptr && connect_dialog_->Connection() == this) connect_dialog_->SetConnection(nullptr);
  // Statements and datasets can outlive the connection, so they are detached while its lists and
  // driver object still exist. Only then do the internal command and the transactions go.
  DetachClients();
  if (command_ != nullptr) {
    delete command_;
    command_ = nullptr;
  }
  if (internal_def_transaction_ != nullptr) {
    // The field is cleared before the transaction is removed and deleted, so that a call coming
    // back here meanwhile does not reach the dying object through DefaultTransaction.
    TDATransaction* tr = internal_def_transaction_;
    internal_def_transaction_ = nullptr;
    RemoveTransaction(tr);
    delete tr;
  }
  while (!transactions_.empty()) RemoveTransaction(transactions_.back());
  SQLMonitorClass().ObjectDestroyed(this);
  // Disconnect closes an unpooled driver connection but keeps the object, so it has to be freed
  // here. The transaction list is empty by now, which leaves ClearTransactionRefs nothing to do.
  FreeIConnection();
}

// The stored Connected value connects now. The flag stays set while it
// does: the read already counted this connect, a dialog that fails raises
// "Cannot connect to database", and the designer does not prompt.
void TCustomDAConnection::Loaded() {
  TCustomConnection::Loaded();
  // Runs on every way out, so a connect that throws does not leave the flag set for later calls of
  // SetConnected and NeedLoginPrompt.
  const platform::ScopeExit clear([this] { streamed_connected_ = false; });
  if (streamed_connected_) SetConnected(true);
}

// Renames the connection and lets its internal transaction follow. A connection renamed from
// "Main" to "Db" turns "trMain" into "trDb", but a transaction that was given another name keeps
// it. On the first naming the old name is empty, so the expected transaction name is empty too and
// an unnamed transaction gets its name.
void TCustomDAConnection::SetName(const String& new_name) {
  const String old_name = Name();
  TCustomConnection::SetName(new_name);
  TDATransaction* tr = internal_def_transaction_;
  if (tr == nullptr || Name() == old_name) return;
  // The internal transaction follows while it keeps the name it was given.
  if (tr->Name() != InternalTransactionName(old_name)) return;
  try {
    tr->SetName(InternalTransactionName(Name()));
  } catch (const EComponentError&) {
    // Taken by another component in the designer: it keeps its old name.
  }
}

String TCustomDAConnection::InternalTransactionName(const String& connection_name) {
  return connection_name.empty() ? String() : u"tr" + connection_name;
}

// ---- Settings --------------------------------------------------------------------------

void TCustomDAConnection::SetUsername(const String& value) {
  // Credentials reach the driver in DoConnect, so a change ends the session first and takes effect
  // with the next connect. Assigning the same value must not cost the session, hence the early
  // return; SetPassword and SetServer work the same way.
  if (value == username_) return;
  Disconnect();
  username_ = value;
}

void TCustomDAConnection::SetPassword(const String& value) {
  if (value == password_) return;
  Disconnect();
  password_ = value;
}

void TCustomDAConnection::SetServer(const String& value) {
  if (value == server_) return;
  Disconnect();
  server_ = value;
}

// Takes effect on a live driver connection without a disconnect. auto_commit_ remains the
// component's own setting, to which RestoreAutoCommit returns after SuppressAutoCommit.
void TCustomDAConnection::SetAutoCommit(bool value) {
  auto_commit_ = value;
  if (iconnection_ != nullptr) iconnection_->SetProp(prop::AutoCommit, value);
}

void TCustomDAConnection::SetConvertEOL(bool value) {
  convert_eol_ = value;
  if (iconnection_ != nullptr) iconnection_->SetProp(prop::ConvertEOL, value);
}

void TCustomDAConnection::SetDebug(bool value) {
  debug_ = value;
  if (command_ != nullptr) command_->SetDebug(value);
}

void TCustomDAConnection::SetPooling(bool value) {
  if (value == pooling_) return;
  // Both steps run before the mode changes. The driver object kept by Disconnect has to go as
  // well, because pooled and unpooled connections are obtained in different ways:
  // GetPooledIConnection for one, CreateIConnection for the other.
  Disconnect();
  FreeIConnection();
  pooling_ = value;
}

void TCustomDAConnection::SetConnectDialog(TCustomConnectDialog* value) {
  if (value == connect_dialog_) return;
  // The old dialog is unlinked only if it still points here, since SetConnectDialog or
  // SetConnected of another connection may have pointed it elsewhere in the meantime.
  if (connect_dialog_ != nullptr) {
    connect_dialog_->RemoveFreeNotification(this);
    if (connect_dialog_->Connection() == this) connect_dialog_->SetConnection(nullptr);
  }
  connect_dialog_ = value;
  if (value != nullptr) {
    // The free notification lets Notification clear connect_dialog_ when the dialog is destroyed
    // first.
    value->FreeNotification(this);
    value->SetConnection(this);
  }
}

// Copies settings and event handlers but not the open state. The setters for user name, password,
// server and pooling disconnect the destination when its value differs. The pooling options are
// assigned before Pooling itself is switched.
void TCustomDAConnection::AssignTo(TPersistent* dest) {
  if (auto* d = dynamic_cast<TCustomDAConnection*>(dest)) {
    d->SetUsername(username_);
    d->SetPassword(password_);
    d->SetServer(server_);
    d->SetLoginPrompt(LoginPrompt());
    d->pooling_options_->Assign(pooling_options_.get());
    d->SetPooling(pooling_);
    // Both connections now hold the same dialog, and if it was new to the destination it points
    // there. SetConnected sets the link again before each Execute, so the dialog works for the
    // connection that is asking.
    d->SetConnectDialog(connect_dialog_);
    d->OnError = OnError;
    d->SetConvertEOL(convert_eol_);
    d->options_->Assign(options_.get());
    d->SetAutoCommit(auto_commit_);
    d->BeforeConnect = BeforeConnect;
    d->AfterConnect = AfterConnect;
    d->BeforeDisconnect = BeforeDisconnect;
    d->AfterDisconnect = AfterDisconnect;
    d->OnLogin = OnLogin;
    return;
  }
  TCustomConnection::AssignTo(dest);
}

void TCustomDAConnection::SetIOHandler(dataaccess::TCRIOHandler* value) {
  if (value == io_handler_) return;
  if (io_handler_ != nullptr) {
    dataaccess::TCRIOHandlerUtils::UnRegisterClient(io_handler_, this);
    io_handler_->RemoveFreeNotification(this);
  }
  // The session ends while the driver connection still holds the old handler. The new one is
  // passed on below when a driver object exists, otherwise CreateIConnection does it.
  Disconnect();
  io_handler_ = value;
  if (value != nullptr) {
    dataaccess::TCRIOHandlerUtils::RegisterClient(value, this);
    value->FreeNotification(this);
  }
  if (iconnection_ != nullptr) iconnection_->SetIOHandler(value);
}

// A removed component is about to be destroyed, so the pointers to it are dropped without calling
// into it. The driver connection keeps its own pointer to the IO handler and has to be told as
// well.
void TCustomDAConnection::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component == default_transaction_) default_transaction_ = nullptr;
  if (operation == opRemove && component == connect_dialog_) connect_dialog_ = nullptr;
  if (operation == opRemove && component == io_handler_) {
    io_handler_ = nullptr;
    if (iconnection_ != nullptr) iconnection_->SetIOHandler(nullptr);
  }
  TCustomConnection::Notification(component, operation);
}

// ---- Driver objects --------------------------------------------------------------------

std::unique_ptr<TCRConnection> TCustomDAConnection::CreateIConnectionObject() { MustBeOverrided(); }
std::unique_ptr<TCRCommand> TCustomDAConnection::CreateICommandObject() { MustBeOverrided(); }
std::unique_ptr<TCRRecordSet> TCustomDAConnection::CreateIRecordSetObject() { MustBeOverrided(); }
std::unique_ptr<dataaccess::TCRMetaData> TCustomDAConnection::CreateIMetaDataObject() { MustBeOverrided(); }

bool TCustomDAConnection::IsIRecordSetOfClass(const TCRRecordSet* rs) const { return rs != nullptr; }
bool TCustomDAConnection::IsICommandOfClass(const TCRCommand* command) const { return command != nullptr; }

// Does nothing when a driver connection exists, so its commands and record sets stay bound across
// a reconnect. The new object is configured completely before SetIConnection installs it; if a
// step throws, iconnection_ is still null and the half-configured object is freed by its
// unique_ptr.
void TCustomDAConnection::CreateIConnection() {
  if (iconnection_ != nullptr) return;
  std::unique_ptr<TCRConnection> connection = CreateIConnectionObject();
  connection->SetIOHandler(io_handler_);
  ConfigureCommonProps(*connection);
  ConfigureIConnection(*connection);
  SetIConnection(std::move(connection));
}

// Used for new and for pooled driver connections alike. A pooled one may still carry the settings
// of another component, so all the common properties are written, not just those that differ from
// a default.
void TCustomDAConnection::ConfigureCommonProps(TCRConnection& connection) {
  connection.SetProp(prop::AutoCommit, auto_commit_);
  connection.SetProp(prop::ConvertEOL, convert_eol_);
  connection.SetProp(prop::DisconnectedMode, options_->DisconnectedMode());
  connection.SetProp(prop::EnableBCD, options_->EnableBCD());
  connection.SetProp(prop::EnableFMTBCD, options_->EnableFMTBCD());
  connection.SetProp(prop::DefaultSortType, static_cast<int32_t>(options_->DefaultSortType()));
}

std::unique_ptr<TCRCommand> TCustomDAConnection::CreateICommand() { return CreateICommandObject(); }

std::unique_ptr<TCRRecordSet> TCustomDAConnection::CreateIRecordSet() {
  std::unique_ptr<TCRRecordSet> rs = CreateIRecordSetObject();
  // The driver connection may still be null here; SetIConnection later hands the new one to the
  // record sets of the datasets attached to this connection.
  rs->SetConnection(iconnection_.get());
  return rs;
}

// Takes ownership of the driver connection. With a value it hooks up the callbacks and rebinds
// existing commands and record sets; with null it releases those first and destroys the connection
// last, so none of them is left with a dangling pointer. Callers free an old driver connection
// before they install a new one, because the assignment would destroy it ahead of the rebinding.
void TCustomDAConnection::SetIConnection(std::unique_ptr<TCRConnection> value) {
  if (value != nullptr) {
    iconnection_ = std::move(value);
    TCRConnection* ic = iconnection_.get();
    // The flags and the cause are passed on by reference, so what DoError decides is what the
    // driver acts on when the callback returns.
    ic->OnError = [this](Exception& e, bool& fail, bool& reconnect, bool& reexecute, int attempt,
                         TConnLostCause& cause) { DoError(e, fail, reconnect, reexecute, attempt, cause); };
    // Called from the driver's error handling, like DoError's disconnect.
    ic->OnReconnectError = [this] {
      // The former value is put back instead of false, because the flag may already have been set
      // by an outer call that still depends on it.
      const bool saved = in_process_error_;
      in_process_error_ = true;
      const platform::ScopeExit restore([this, saved] { in_process_error_ = saved; });
      Disconnect();
    };
    ic->OnReconnectSuccess = [this] { DoAfterReconnect(); };
    ic->SetComponent(this);
    for (TCustomDASQL* sql : sqls_) {
      if (sql->ICommand() != nullptr) sql->ICommand()->SetConnection(ic);
    }
    for (int i = 0; i < DataSetCount(); ++i) {
      auto* ds = dynamic_cast<TCustomDADataSet*>(DataSets(i));
      if (ds != nullptr && ds->IRecordSet() != nullptr) ds->IRecordSet()->SetConnection(ic);
    }
    return;
  }
  // Driver objects bound to the old driver connection go with it; new
  // ones are made on next use. A record set that holds rows stays (also
  // one whose dataset is still opening: disconnected mode lets the
  // connection go once the rows are read).
  for (TCustomDASQL* sql : sqls_) sql->ReleaseICommand();
  if (command_ != nullptr) command_->ReleaseICommand();
  for (int i = 0; i < DataSetCount(); ++i) {
    auto* ds = dynamic_cast<TCustomDADataSet*>(DataSets(i));
    if (ds == nullptr || ds->Active()) continue;
    if (ds->IRecordSet() != nullptr && ds->IRecordSet()->Active()) continue;
    ds->FreeIRecordSet();
  }
  iconnection_.reset();
}

void TCustomDAConnection::FreeIConnection() {
  if (iconnection_ == nullptr) return;
  ClearTransactionRefs();
  if (iconnection_->Pool() != nullptr) {
    // A pooled connection goes back to its pool (which closes an invalid one).
    TCRConnection* pooled = iconnection_.release();
    // iconnection_ is already empty after release(), so this call just frees the commands and
    // record sets bound to it. That has to happen before the pool gets the connection back and can
    // hand it to another component.
    SetIConnection(nullptr);
    pooled->ReturnToPool();
    return;
  }
  SetIConnection(nullptr);
}

// Parts the transactions from the driver connection before it goes away. A shared transaction
// loses its driver transaction altogether; any other one may span several connections and merely
// has this one removed.
void TCustomDAConnection::ClearTransactionRefs() {
  for (TDATransaction* tr : transactions_) {
    if (tr->ITransaction() == nullptr) continue;
    if (tr->ShareTransaction()) {
      tr->FreeITransaction();
    } else if (iconnection_ != nullptr) {
      tr->ITransaction()->RemoveConnection(iconnection_.get());
    }
  }
}

// Switches automatic commit off in the driver alone; auto_commit_ and thus AutoCommit() keep their
// value. RestoreAutoCommit must follow, or the driver and the component go on disagreeing.
void TCustomDAConnection::SuppressAutoCommit() {
  if (iconnection_ != nullptr) iconnection_->SetProp(prop::AutoCommit, false);
}

void TCustomDAConnection::RestoreAutoCommit() {
  if (iconnection_ != nullptr) iconnection_->SetProp(prop::AutoCommit, auto_commit_);
}

const TDASQLMonitorClass& TCustomDAConnection::SQLMonitorClass() const { return TCustomDASQLMonitor::MonitorClass(); }

bool TCustomDAConnection::ShouldReport(bool debug) const { return SQLMonitorClass().HasMonitor() || debug; }

TDAMonitorObjectType TCustomDAConnection::MonitorObjectType() const { return motConnection; }

void TCustomDAConnection::RemoveFromPool() {
  // Marks the driver connection invalid without closing it. The session goes on working here, and
  // when it is returned the pool closes it instead of keeping it for reuse.
  if (iconnection_ != nullptr) iconnection_->SetIsValid(false);
}

void TCustomDAConnection::MonitorMessage(const String& msg) { SQLMonitorClass().CustomMessage(this, msg); }

// ---- Connect and disconnect ------------------------------------------------------------

// The driver closes its side at once after a fatal error; the component
// counts as connected until it disconnects (or reconnects) itself.
bool TCustomDAConnection::GetConnected() const {
  return iconnection_ != nullptr && (iconnection_->GetConnected() || connected_);
}

TClass TCustomDAConnection::ConnectDialogClass() const { return TCustomConnectDialog::StaticClass(); }

// In disconnected mode the session comes and goes with the work, so its state at the moment of
// saving says nothing worth storing.
bool TCustomDAConnection::IsConnectedStored() const { return GetConnected() && !options_->DisconnectedMode(); }

bool TCustomDAConnection::NeedLoginPrompt() const {
  const bool designing = ComponentState().Contains(csDesigning);
  const bool reading = ComponentState().Contains(csReading);
  // In the designer a connection with neither user name nor password prompts even with LoginPrompt
  // off, but not while the form is read or while Loaded connects the stored value. At run time
  // LoginPrompt decides alone. lock_login_prompt_ overrides all of this.
  return !lock_login_prompt_ &&
         (LoginPrompt() || (designing && username_.empty() && password_.empty())) &&
         !(designing && (reading || streamed_connected_));
}

// Opens or closes the connection and keeps connect_count_ in step. Asking for the state it already
// has changes nothing, so a second SetConnected(true) does not raise the count.
void TCustomDAConnection::SetConnected(bool value) {
  if (value == GetConnected()) return;
  if (value) {
    // With the flag set this is the connect from Loaded, and the count was raised when the
    // property was read. Starting at 0, reading makes it 1, Loaded adds nothing here,
    // PerformConnect makes it 2, and the saved value puts it back to 1.
    if (!streamed_connected_) ++connect_count_;
    // No connect is made while the form is being read, since properties stored after this one have
    // not arrived yet. The value is remembered for Loaded in the designer or with
    // KeepDesignConnected; otherwise a stored True is ignored at run time.
    if (ComponentState().Contains(csReading)) {
      // The count raised here belongs to the connect in Loaded.
      if (options_->KeepDesignConnected() || ComponentState().Contains(csDesigning)) {
        streamed_connected_ = true;
      } else if (!streamed_connected_) {
        // Takes back the increment made above, which happened only if the flag was clear.
        --connect_count_;
      }
      return;
    }
    // The login prompt: the given dialog, else one of ConnectDialogClass
    // made for this connect. Without a visible dialog installed (below the
    // user interface) it connects with the stored credentials.
    if (NeedLoginPrompt() && ConnectDialogHook != nullptr) {
      // Owns a dialog created just for this connect and destroys it on return or on an exception.
      // The dialog set by SetConnectDialog is never put in here, as it belongs to someone else.
      std::unique_ptr<TComponent> made;
      TCustomConnectDialog* dialog = connect_dialog_;
      if (dialog == nullptr) {
        if (TClass dialog_class = ConnectDialogClass()) {
          made.reset(CreateComponent(dialog_class, nullptr));
          dialog = dynamic_cast<TCustomConnectDialog*>(made.get());
        }
      }
      if (dialog != nullptr) {
        dialog->SetConnection(this);
        // The connect made through the dialog may change connect_count_ itself, so the value is
        // saved and put back afterwards. From 0 the count is 1 at this point; a successful dialog
        // leaves 1, a cancelled or throwing one 0.
        int saved = connect_count_;
        bool ok = false;
        {
          // Also when the dialog raises: a failed connect counts nothing.
          const platform::ScopeExit restore([&] {
            if (!ok) --saved;
            connect_count_ = saved;
          });
          // A dialog answering True is not enough: the connection must really be open, or the
          // attempt counts as failed.
          ok = dialog->Execute() && GetConnected();
        }
        if (!ok) {
          if (streamed_connected_ || ComponentState().Contains(csDesigning)) DatabaseError(kCannotConnect);
          Abort();
        }
        return;
      }
    }
    // PerformConnect raises the count a second time, so the saved value is restored in both
    // outcomes: from 0, success gives 1 and a failed connect 0. If the AfterConnect handler throws
    // while the connection stands, the count stays 1.
    int saved = connect_count_;
    try {
      PerformConnect(false);
    } catch (...) {
      if (!GetConnected()) --saved;
      connect_count_ = saved;
      throw;
    }
    connect_count_ = saved;
    return;
  }
  // A disconnect under way is not started again from inside it (a
  // transaction it closes lets go of the connection in disconnected mode).
  if (disconnecting_) return;
  disconnecting_ = true;
  const platform::ScopeExit done([this] { disconnecting_ = false; });
  // An explicit disconnect ends the claims of all users at once, however many InternalConnect
  // calls are outstanding. The next connect may prompt again.
  connect_count_ = 0;
  should_show_prompt_ = true;
  // The connection closes whatever the before-disconnect handler or a
  // client raised; the first such error passes on afterwards.
  std::exception_ptr failure;
  try {
    if (BeforeDisconnect) BeforeDisconnect(this);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    // A client failing fatally (its connection is gone) is sent the
    // notification again; one that keeps failing does not keep the
    // disconnect from ending.
    bool told = false;
    for (int attempt = 0; attempt < kDisconnectNotifyAttempts && !told; ++attempt) {
      try {
        SendConnectEvent(false);
        told = true;
      } catch (const EDAError& e) {
        // An error that is not fatal leaves the loop for the outer handler, which keeps it and
        // rethrows it at the end. Fatal ones are dropped, even after the third attempt, as the
        // session they complain about is being closed anyway.
        if (!e.IsFatalError()) throw;
      }
    }
    if (!told) TellClientsQuietly();
  } catch (...) {
    if (!failure) failure = std::current_exception();
    TellClientsQuietly();
  }
  if (ComponentState().Contains(csReading)) {
    // While reading there is at most a remembered connect and no session, so forgetting the
    // request is all there is to do.
    streamed_connected_ = false;
  } else {
    DoDisconnect();
    if (AfterDisconnect) AfterDisconnect(this);
  }
  if (failure) std::rethrow_exception(failure);
}

// The clients a failed notification did not reach are told one by one,
// their errors swallowed, so that no dataset stays open and no statement
// prepared over the closed connection. Telling a client twice is harmless.
void TCustomDAConnection::TellClientsQuietly() {
  // Works on a copy, because a client may unregister itself or others when told. The IsClient test
  // then skips pointers that have left the list and may no longer be valid.
  std::vector<TObject*> clients;
  for (int i = 0; i < ClientCount(); ++i) clients.push_back(Clients(i));
  for (TObject* client : clients) {
    if (!IsClient(client)) continue;
    try {
      if (auto* sql = dynamic_cast<TCustomDASQL*>(client)) {
        sql->ConnectChange(this, false);
      } else if (auto* ds = dynamic_cast<TCustomDADataSet*>(client)) {
        ds->ConnectChange(this, false);
      } else if (auto* other = dynamic_cast<TDataSet*>(client)) {
        other->DataEvent(deConnectChange, 0);
      }
    } catch (...) {
    }
  }
}

// Connects without a prompt. BeforeConnect is not called again on a retry. Clients are told after
// the driver has connected, and AfterConnect comes last, so its handler finds them already
// informed. An exception from DoConnect leaves the count unchanged and reaches neither clients nor
// handler.
void TCustomDAConnection::PerformConnect(bool retry) {
  if (ComponentState().Contains(csReading)) {
    streamed_connected_ = true;
    return;
  }
  if (GetConnected()) return;
  if (!retry && BeforeConnect) BeforeConnect(this);
  DoConnect();
  ++connect_count_;
  SendConnectEvent(true);
  if (AfterConnect) AfterConnect(this);
}

// Gets an open driver connection, from the pool if there is one to be had, else by connecting the
// component's own. The monitor is called before and after with the same msg_id variable; when the
// connect throws, the second call does not happen.
void TCustomDAConnection::DoConnect() {
  const TDASQLMonitorClass& monitor = SQLMonitorClass();
  uint32_t msg_id = 0;
  const bool report = ShouldReport(debug_);
  if (report) monitor.DBConnect(this, msg_id, true);
  if (pooling_) {
    // Not pooled, or one that left its pool when its session was lost.
    if (iconnection_ != nullptr) FreeIConnection();
    // A pooled connection is taken as already open: it gets the common properties but neither
    // credentials nor a Connect call. A null answer falls through to an ordinary connect.
    if (std::unique_ptr<TCRConnection> pooled = GetPooledIConnection()) {
      ConfigureCommonProps(*pooled);
      SetIConnection(std::move(pooled));
      internal_def_transaction_->CheckITransaction();
      connected_ = true;
      if (report) monitor.DBConnect(this, msg_id, false);
      return;
    }
  }
  CreateIConnection();
  // Tells DetectConnLostCause that an error raised from here on hit a connect. The guards below
  // undo this and the wait notification on an exception too.
  PushOperation(dataaccess::clConnect, true);
  const platform::ScopeExit pop([this] { PopOperation(); });
  dataaccess::NotifyWaitStart();
  const platform::ScopeExit wait_stop([] { dataaccess::NotifyWaitStop(); });
  internal_def_transaction_->CheckITransaction();
  iconnection_->SetUsername(username_);
  iconnection_->SetPassword(password_);
  iconnection_->SetServer(GetServer());
  iconnection_->Connect(String());
  // Set only once the driver has connected. From then on GetConnected stays true even if the
  // driver closes its side after a fatal error, until DoDisconnect clears the flag.
  connected_ = true;
  if (report) monitor.DBConnect(this, msg_id, false);
}

void TCustomDAConnection::DisconnectTransaction() {
  // Loops over a copy, since closing a transaction can call back into this connection and change
  // the list.
  for (TDATransaction* tr : std::vector<TDATransaction*>(transactions_)) tr->CloseTransaction(true);
  ClearTransactionRefs();
}

void TCustomDAConnection::DoDisconnect() {
  // Clears connected_ on every way out, an exception included, but not before the GetConnected
  // test below. When the driver has already closed itself, this flag is what still lets the rest
  // of the disconnect run.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{connected_};
  DisconnectTransaction();
  if (!GetConnected()) return;
  const TDASQLMonitorClass& monitor = SQLMonitorClass();
  uint32_t msg_id = 0;
  const bool report = ShouldReport(debug_);
  if (report) monitor.DBDisconnect(this, msg_id, true);
  try {
    // Inside the driver's error handling the failing command still runs on
    // the pooled connection and this component's commands: it only closes
    // here and leaves its pool, which gets its place back at once; the
    // component frees it on the next connect.
    if (iconnection_->Pool() != nullptr && !in_process_error_) {
      FreeIConnection();
    } else {
      if (iconnection_->Pool() != nullptr) iconnection_->Pool()->Release(iconnection_.get());
      // After a fatal error the driver may have closed its side already, so it is asked first.
      if (iconnection_->GetConnected()) iconnection_->Disconnect();
    }
  } catch (const EDAError& e) {
    // While the component is being destroyed, a fatal error just says that the session is gone,
    // which is the aim here. All other errors pass on.
    if (!(ComponentState().Contains(csDestroying) && e.IsFatalError())) throw;
  }
  if (report) monitor.DBDisconnect(this, msg_id, false);
}

void TCustomDAConnection::InternalConnect() {
  // Claims the connection for one user of it and connects if necessary. What Connect does to
  // connect_count_ is overwritten by this local count when Restore runs: from 0 it ends at 1, or
  // at 0 when the connect fails. Since Restore holds a reference, the decrement in the handler
  // below takes effect.
  int count = ++connect_count_;
  const bool saved_prompt = LoginPrompt();
  // The prompt shows only while should_show_prompt_ is set. Restore clears that once connected, so
  // the implicit reconnects of disconnected mode use the stored credentials without asking again.
  SetLoginPrompt(saved_prompt && should_show_prompt_);
  struct Restore {
    TCustomDAConnection* c;
    int& count;
    bool prompt;
    ~Restore() {
      c->connect_count_ = count;
      c->SetLoginPrompt(prompt);
      c->should_show_prompt_ = !c->GetConnected();
    }
  } restore{this, count, saved_prompt};
  try {
    Connect();
  } catch (const EFailOver&) {
  } catch (...) {
    if (!GetConnected()) --count;
    throw;
  }
}

void TCustomDAConnection::InternalDisconnect() {
  // Gives back one claim. In disconnected mode the session closes with the last one: with two
  // claims the first call leaves 1 and the session open, the second reaches 0 and disconnects,
  // unless a transaction is still running.
  if (connect_count_ > 0) --connect_count_;
  if (connect_count_ == 0 && options_->DisconnectedMode() && !InTransaction()) Disconnect();
  // Must follow the disconnect, which sets the flag. Left set, the next implicit connect would
  // prompt.
  should_show_prompt_ = false;
}

void TCustomDAConnection::DoAfterReconnect() {
  if (AfterConnect) AfterConnect(this);
}

void TCustomDAConnection::AssignConnectParams(TCustomDAConnection* source) {
  // Writes the fields directly, because the setters would disconnect; AssignConnect has done that
  // already.
  username_ = source->username_;
  password_ = source->password_;
  server_ = source->server_;
}

// Makes this connection use the session of another. It disconnects first, so the old session is
// gone even when pooling then refuses the call. A null source detaches the driver connection; a
// source that has none leaves this one without one too.
void TCustomDAConnection::AssignConnect(TCustomDAConnection* source) {
  Disconnect();
  if (pooling_ || (source != nullptr && source->pooling_)) throw Exception(kPoolingNotAllowed);
  if (source == nullptr) {
    if (iconnection_ != nullptr) iconnection_->AssignConnect(nullptr);
    return;
  }
  AssignConnectParams(source);
  if (iconnection_ == nullptr && source->iconnection_ != nullptr) CreateIConnection();
  if (iconnection_ != nullptr && source->iconnection_ == nullptr) {
    FreeIConnection();
    return;
  }
  if (iconnection_ != nullptr && source->iconnection_ != nullptr) {
    iconnection_->AssignConnect(source->iconnection_.get());
    // The session taken over may be in the middle of a transaction, which the default transaction
    // then has to join.
    if (iconnection_->GetInternalTransaction()->GetInTransaction()) DefaultTransaction()->PrepareTransaction(false);
  }
}

// ---- Clients ---------------------------------------------------------------------------

void TCustomDAConnection::RegisterClient(TObject* client, TConnectChangeEvent event) {
  register_client_lock_.Enter();
  // Leaves the critical section on an exception as well. The base class's client list and sqls_
  // change under the same lock, so they stay in step.
  struct Leave {
    TCriticalSection& cs;
    ~Leave() { cs.Leave(); }
  } leave{register_client_lock_};
  TCustomConnection::RegisterClient(client, std::move(event));
  if (auto* sql = dynamic_cast<TCustomDASQL*>(client)) {
    // sqls_ lists the statements among the clients without duplicates; SetIConnection and DoError
    // go through it.
    if (std::find(sqls_.begin(), sqls_.end(), sql) == sqls_.end()) sqls_.push_back(sql);
  }
}

void TCustomDAConnection::UnRegisterClient(TObject* client) {
  register_client_lock_.Enter();
  struct Leave {
    TCriticalSection& cs;
    ~Leave() { cs.Leave(); }
  } leave{register_client_lock_};
  TCustomConnection::UnRegisterClient(client);
  if (auto* sql = dynamic_cast<TCustomDASQL*>(client)) {
    auto it = std::find(sqls_.begin(), sqls_.end(), sql);
    if (it != sqls_.end()) sqls_.erase(it);
  }
}

// Lets go of every client. The statements come first, then whatever the base class still lists.
void TCustomDAConnection::DetachClients() {
  while (!sqls_.empty()) {
    TCustomDASQL* sql = sqls_.front();
    const size_t before = sqls_.size();
    sql->SetConnection(nullptr);
    // Guarantees progress: if SetConnection(nullptr) did not take the statement off the list, it
    // is unregistered here, as the loop would otherwise never end.
    if (sqls_.size() == before) UnRegisterClient(sql);
  }
  while (ClientCount() > 0) {
    TObject* client = Clients(0);
    if (auto* ds = dynamic_cast<TCustomDADataSet*>(client)) ds->SetConnection(nullptr);
    // Detaching a dataset may have unregistered it already; other kinds of client are just taken
    // off the list.
    if (IsClient(client)) UnRegisterClient(client);
  }
}

// ---- Transactions ----------------------------------------------------------------------

TDATransaction* TCustomDAConnection::DefaultTransaction() const {
  return default_transaction_ != nullptr ? default_transaction_ : internal_def_transaction_;
}

void TCustomDAConnection::SetDefaultTransaction(TDATransaction* value) {
  // The internal transaction is represented by null, so assigning it simply returns to the
  // fallback in DefaultTransaction. A replaced transaction leaves the connection's list, not just
  // the default place.
  if (value == internal_def_transaction_) value = nullptr;
  if (value == default_transaction_) return;
  if (default_transaction_ != nullptr) {
    default_transaction_->RemoveFreeNotification(this);
    RemoveTransaction(default_transaction_);
  }
  if (value != nullptr) {
    AddTransaction(value);
    value->FreeNotification(this);
  }
  default_transaction_ = value;
}

// The list holds a transaction once however often it is added, but DoAddConnection is called each
// time.
void TCustomDAConnection::AddTransaction(TDATransaction* transaction) {
  if (std::find(transactions_.begin(), transactions_.end(), transaction) == transactions_.end()) {
    transactions_.push_back(transaction);
  }
  transaction->DoAddConnection(this);
}

void TCustomDAConnection::RemoveTransaction(TDATransaction* transaction) {
  transaction->DoRemoveConnection(this);
  auto it = std::find(transactions_.begin(), transactions_.end(), transaction);
  if (it != transactions_.end()) transactions_.erase(it);
  if (default_transaction_ == transaction) default_transaction_ = nullptr;
}

bool TCustomDAConnection::DetectInTransaction(bool internal) {
  for (TDATransaction* tr : transactions_) {
    // The caller's flag is passed on for the connection's own transaction only; all others are
    // asked with false.
    if (tr->GetInTransaction(internal && tr == internal_def_transaction_)) return true;
  }
  return false;
}

bool TCustomDAConnection::InTransaction() { return DetectInTransaction(false); }

TDATransaction* TCustomDAConnection::UsedTransaction() {
  // A server without multiple transactions runs all statements of a session in the one that is
  // open, so an active transaction takes precedence over the default one.
  if (!IsMultipleTransactionsSupported()) {
    for (TDATransaction* tr : transactions_) {
      if (tr->Active()) return tr;
    }
  }
  return DefaultTransaction();
}

void TCustomDAConnection::StartTransaction() { DefaultTransaction()->StartTransaction(); }
void TCustomDAConnection::Commit() { DefaultTransaction()->Commit(); }
void TCustomDAConnection::Rollback() { DefaultTransaction()->Rollback(); }
void TCustomDAConnection::CommitRetaining() { DefaultTransaction()->CommitRetaining(); }
void TCustomDAConnection::RollbackRetaining() { DefaultTransaction()->RollbackRetaining(); }
void TCustomDAConnection::Savepoint(const String& name) { DefaultTransaction()->Savepoint(name); }
void TCustomDAConnection::RollbackToSavepoint(const String& name) { DefaultTransaction()->RollbackToSavepoint(name); }
void TCustomDAConnection::ReleaseSavepoint(const String& name) { DefaultTransaction()->ReleaseSavepoint(name); }

// ---- Factories -------------------------------------------------------------------------

TDATransaction* TCustomDAConnection::CreateTransaction() {
  // Created without an owner, so the caller has to delete it. The same holds for CreateSQL,
  // CreateDataSet and CreateMetaData.
  auto* tr = new TDATransaction(nullptr);
  tr->SetDefaultConnection(this);
  return tr;
}

TCustomDASQL* TCustomDAConnection::CreateSQL() {
  auto* sql = new TCustomDASQL(nullptr);
  sql->SetConnection(this);
  return sql;
}

TCustomDADataSet* TCustomDAConnection::CreateDataSet() {
  auto* ds = new TCustomDADataSet(nullptr);
  ds->SetConnection(this);
  return ds;
}

// ---- Commands --------------------------------------------------------------------------

TCustomDASQL* TCustomDAConnection::GetCommand() {
  // Made on first use and kept until the destructor deletes it. ExecSQL, ExecProc and their
  // variants share it, so ParamByName sees the parameters of the latest call and the next call
  // replaces them.
  if (command_ == nullptr) {
    command_ = CreateSQL();
    command_->SetDebug(debug_);
  }
  return command_;
}

void TCustomDAConnection::ExecuteCommand(TCustomDASQL* sql) {
  sql->Execute();
  // Changes made in a transaction that is still open are noted, so that DoError can say they were
  // lost if the session breaks before the commit.
  TDATransaction* tr = sql->UsedTransaction();
  if (sql->RowsAffected() > 0 && tr != nullptr && tr->Active()) tr->NoteStatementChanges();
}

TDAParam* TCustomDAConnection::ParamByName(const String& name) {
  // Null as long as no statement or procedure has been run through this connection.
  return command_ == nullptr ? nullptr : command_->ParamByName(name);
}

namespace {
const char16_t kInvalidParamsArray[] = u"Invalid Params array. Valid format: <Name1>,<Value1>[,<Name2>,<Value2>[...]]";

// The result parameter, typed as a string when it has no type yet.
TDAParam* ResultParam(TCustomDASQL* sql) {
  TDAParam* result = sql->FindResultParam();
  if (result != nullptr && result->DataType() == ftUnknown) result->SetDataType(ftString);
  return result;
}
}  // namespace

Variant TCustomDAConnection::ExecSQL(const String& text) { return ExecSQL(text, {}); }

Variant TCustomDAConnection::ExecSQL(const String& text, const std::vector<Variant>& params) {
  TCustomDASQL* sql = GetCommand();
  // Cleared first, so that no value of an earlier call of the same text
  // is sent again.
  sql->SQL()->Clear();
  sql->SetSQLText(text, false, false);
  // Values go to parameters by position and the shorter side ends the loop: of three values for
  // two parameters, the third is ignored.
  for (size_t i = 0; i < params.size() && static_cast<int>(i) < sql->ParamCount(); ++i) {
    TDAParam* p = sql->Params()->Items(static_cast<int>(i));
    if (p->ParamType() == ptUnknown) p->SetParamType(ptInput);
    p->SetAsVariant(params[i]);
  }
  TDAParam* result = ResultParam(sql);
  ExecuteCommand(sql);
  // Without a result parameter the answer is Null here, whereas ExecSQLEx, ExecProc and ExecProcEx
  // return a default-constructed Variant.
  return result != nullptr ? result->AsVariant() : Variant::Null();
}

namespace {
// Names and values pair up; no names with no values or with one Null value
// set nothing (answers True then).
bool CheckPairs(const std::vector<String>& names, const std::vector<Variant>& params) {
  // No names with no values, or with a single Null, passes as nothing to set. One name without a
  // value, or one value other than Null without a name, throws before the command is touched.
  const bool nothing = names.empty() && (params.empty() || (params.size() == 1 && VarIsNull(params[0])));
  if (!nothing && names.size() != params.size()) throw Exception(kInvalidParamsArray);
  return nothing;
}
}  // namespace

Variant TCustomDAConnection::ExecSQLEx(const String& text, const std::vector<String>& names,
                                       const std::vector<Variant>& params) {
  const bool nothing = CheckPairs(names, params);
  TCustomDASQL* sql = GetCommand();
  sql->SetSQLText(text, false, false);
  if (!nothing)
    for (size_t i = 0; i < names.size(); ++i) sql->ParamByName(names[i])->SetAsVariant(params[i]);
  TDAParam* result = ResultParam(sql);
  ExecuteCommand(sql);
  return result != nullptr ? result->AsVariant() : Variant();
}

Variant TCustomDAConnection::ExecProc(const String& name, const std::vector<Variant>& params) {
  TCustomDASQL* sql = GetCommand();
  sql->SQL()->Clear();
  sql->CreateProcCall(name);
  TDAParam* result = sql->FindResultParam();
  size_t next = 0;
  int i = 0;
  // Hands out the values in order, passing over the result parameter; any other parameter takes
  // one, whatever its direction. The index is kept for the loop below. With a result, a, b and c
  // and two values, a and b are set and the loop stops at c.
  for (; i < sql->ParamCount(); ++i) {
    TDAParam* p = sql->Params()->Items(i);
    if (p == result) continue;
    if (next >= params.size()) break;
    p->SetAsVariant(params[next++]);
  }
  // Goes on at the first parameter that got no value and marks the remaining inputs as not bound,
  // so no value of theirs is taken for a given one.
  for (; i < sql->ParamCount(); ++i) {
    TDAParam* p = sql->Params()->Items(i);
    if (p->ParamType() == ptInput) p->SetBound(false);
  }
  ExecuteCommand(sql);
  return result != nullptr ? result->AsVariant() : Variant();
}

Variant TCustomDAConnection::ExecProcEx(const String& name, const std::vector<String>& names,
                                        const std::vector<Variant>& params) {
  const bool nothing = CheckPairs(names, params);
  TCustomDASQL* sql = GetCommand();
  sql->SQL()->Clear();
  sql->CreateProcCall(name);
  // All inputs start as not bound, and the named values are assigned afterwards; the other way
  // round, this loop would undo them.
  for (int i = 0; i < sql->ParamCount(); ++i) {
    TDAParam* p = sql->Params()->Items(i);
    if (p->ParamType() == ptInput) p->SetBound(false);
  }
  if (!nothing)
    for (size_t i = 0; i < names.size(); ++i) sql->ParamByName(names[i])->SetAsVariant(params[i]);
  ExecuteCommand(sql);
  TDAParam* result = sql->FindResultParam();
  return result != nullptr ? result->AsVariant() : Variant();
}

TDAMetaData* TCustomDAConnection::CreateMetaData() {
  auto* md = new TDAMetaData(nullptr);
  md->SetConnection(this);
  return md;
}

namespace {
// Prefixes `name` with the non-empty text of `field` and ".".
void Qualify(String& name, TDataSet& data_set, const String& field) {
  // A field that is missing or empty leaves the name as it is, so no stray "." appears.
  TField* f = data_set.FindField(field);
  if (f == nullptr) return;
  const String prefix = f->AsString();
  if (!prefix.empty()) name = prefix + u"." + name;
}
}  // namespace

void TCustomDAConnection::GetTableNames(TStrings* list, bool all_tables, bool) {
  std::unique_ptr<TDAMetaData> md(CreateMetaData());
  md->SetMetaDataKind(u"tables");
  if (!all_tables) md->Restrictions()->Add(u"SCOPE=LOCAL");
  md->Open();
  // Cleared only after the query has opened, so an error there leaves the caller's list untouched.
  list->Clear();
  for (md->First(); !md->Eof(); md->Next()) {
    String name = md->FieldByName(u"TABLE_NAME")->AsString();
    if (all_tables) {
      // Each call puts its text in front, so the schema has to come before the catalog: "orders"
      // becomes "public.orders", then "shop.public.orders".
      Qualify(name, *md, u"TABLE_SCHEMA");
      Qualify(name, *md, u"TABLE_CATALOG");
    }
    list->Add(name);
  }
}

void TCustomDAConnection::GetDatabaseNames(TStrings* list) {
  std::unique_ptr<TDAMetaData> md(CreateMetaData());
  md->SetMetaDataKind(u"Databases");
  md->Open();
  list->Clear();
  for (md->First(); !md->Eof(); md->Next()) list->Add(md->FieldByName(u"DATABASE_NAME")->AsString());
}

void TCustomDAConnection::GetStoredProcNames(TStrings* list, bool all_procs) {
  std::unique_ptr<TDAMetaData> md(CreateMetaData());
  md->SetMetaDataKind(u"procedures");
  if (!all_procs) md->Restrictions()->Add(u"SCOPE=LOCAL");
  md->Open();
  list->Clear();
  // Looked up once for all rows; null when the metadata has no such field. The package is prefixed
  // before schema and catalog, since it stands nearest to the procedure name.
  TField* package = md->FindField(u"PROCEDURE_PACKAGE");
  for (md->First(); !md->Eof(); md->Next()) {
    String name = md->FieldByName(u"PROCEDURE_NAME")->AsString();
    if (package != nullptr && !package->AsString().empty()) name = package->AsString() + u"." + name;
    if (all_procs) {
      Qualify(name, *md, u"PROCEDURE_SCHEMA");
      Qualify(name, *md, u"PROCEDURE_CATALOG");
    }
    list->Add(name);
  }
}

void TCustomDAConnection::ApplyUpdates() {
  std::vector<TCustomDADataSet*> all;
  for (int i = 0; i < DataSetCount(); ++i)
    if (auto* ds = dynamic_cast<TCustomDADataSet*>(DataSets(i))) all.push_back(ds);
  ApplyUpdates(all);
}

namespace {
const char16_t kApplySavepoint[] = u"CONNECTION_APPLY";
// Runs again after a failover at most this often; the next loss of the
// session raises the server's error (a row the server can never take
// without ending the session would otherwise be sent for ever).
constexpr int kMaxApplyReexecutions = 2;
}  // namespace

// Every active dataset in cached-updates mode applies inside its update
// transaction; transactions started here end with the apply (when the
// connection commits automatically), others are kept open with the
// retaining forms. A transaction row locks still hold ends with the last
// of them, not here: the apply has a savepoint of its own in it. An error
// rolls every active one back the same way (that one to the savepoint) and
// leaves every cached row pending; after a failover every row is sent
// again, a bounded number of times.
void TCustomDAConnection::ApplyUpdates(const std::vector<TCustomDADataSet*>& data_sets) {
  std::vector<TDATransaction*> transactions;
  std::vector<TCustomDADataSet*> applied;
  // Checks and collects before anything is changed, so a foreign dataset or a missing transaction
  // throws with nothing started. Closed datasets and those without cached updates are skipped.
  // Datasets sharing a transaction enter it once, so it is started and committed once.
  for (TCustomDADataSet* ds : data_sets) {
    if (ds->Connection() != this)
      platform::DatabaseError(platform::Format(u"Cannot update, %s is not owned by %s", {ds->Name(), Name()}));
    if (!ds->Active() || !ds->CachedUpdates()) continue;
    TDATransaction* tr = ds->UsedUpdateTransaction();
    if (tr == nullptr) throw Exception(u"Transaction not assigned");
    if (std::find(transactions.begin(), transactions.end(), tr) == transactions.end()) transactions.push_back(tr);
    applied.push_back(ds);
  }
  const bool multiple = IsMultipleTransactionsSupported();
  std::vector<bool> started_here(transactions.size(), false);
  // A dataset without changes closes when the session is lost (one with
  // changes stays open): only open ones have rows to restore.
  auto restore_updates = [&applied] {
    for (TCustomDADataSet* ds : applied)
      if (ds->Active()) ds->RestoreUpdates();
  };
  // Whether a failover is allowed is judged before any transaction is started here, by those that
  // are already running.
  PushOperation(dataaccess::clConnectionApply, IsFailOverAllowed());
  const platform::ScopeExit pop([this] { PopOperation(); });
  std::vector<bool> held(transactions.size(), false);
  for (int pass = 0;; ++pass) {
    const bool first_pass = pass == 0;
    // Passes 0 and 1 may end in a failover and be repeated. Pass 2 replaces the entry with one
    // that forbids it, so DetectConnLostCause answers clUnknown, and DoError does not ask for
    // another execution. That makes three passes at most.
    if (pass == kMaxApplyReexecutions) {
      // The last pass: a lost session is no longer a failover.
      PopOperation();
      PushOperation(dataaccess::clConnectionApply, false);
    }
    try {
      try {
        for (size_t i = 0; i < transactions.size(); ++i) {
          held[i] = transactions[i]->HeldByLocks();
          if (held[i]) transactions[i]->Savepoint(kApplySavepoint);
          if (transactions[i]->Active()) continue;
          transactions[i]->StartTransaction();
          // Recorded in the first pass only. After a failover a transaction the caller had opened
          // may have to be started again, and it must not be taken for one that began here.
          if (first_pass) started_here[i] = true;
        }
        for (TCustomDADataSet* ds : applied) {
          // Automatic commit is off while the dataset applies, so its rows do not commit one by
          // one and the whole apply can still be rolled back. The dataset gets its setting back on
          // an exception as well.
          const bool saved = ds->AutoCommit();
          ds->SetAutoCommit(false);
          const platform::ScopeExit restore([ds, saved] { ds->SetAutoCommit(saved); });
          ds->ApplyUpdates();
        }
        // With automatic commit off the transactions stay open, and the caller decides whether to
        // commit.
        if (AutoCommit()) {
          for (size_t i = 0; i < transactions.size(); ++i) {
            // A transaction row locks started ends with the last of them;
            // one the applied changes released is committed here.
            if (held[i] && transactions[i]->HeldByLocks()) continue;
            // Where the server has no multiple transactions a plain Commit is used even for a
            // transaction that was open before the apply; the retaining form serves the others not
            // started here. The rollback below chooses in the same way.
            if (!multiple || started_here[i])
              transactions[i]->Commit();
            else
              transactions[i]->CommitRetaining();
          }
        }
      } catch (const EFailOver&) {
        // Has to bypass the general handler below: the session is already replaced, so there is
        // nothing to roll back, and the outer handler sends the rows again.
        throw;
      } catch (...) {
        for (size_t i = 0; i < transactions.size(); ++i) {
          if (!transactions[i]->Active()) continue;
          if (held[i])
            transactions[i]->RollbackToSavepoint(kApplySavepoint);
          else if (!multiple || started_here[i])
            transactions[i]->Rollback();
          else
            transactions[i]->RollbackRetaining();
        }
        // The rows applied before the failure were rolled back with it:
        // they are pending again, not lost.
        restore_updates();
        throw;
      }
      break;
    } catch (const EFailOver&) {
      // The lost session took the rows applied so far with it: they are
      // sent again.
      restore_updates();
      RestoreTransactionsAfterFailOver();
    }
  }
  // Reached only when all datasets have been applied without an error. Until then their cached
  // changes are kept, which is what makes restoring and resending them possible.
  for (TCustomDADataSet* ds : applied) ds->CommitUpdates();
}

// ---- Failover --------------------------------------------------------------------------

void TCustomDAConnection::PushOperation(TConnLostCause operation, bool allow_fail_over) {
  // The stack is kept only with LocalFailover on. Each push needs a matching pop, for which the
  // callers here use a scope guard.
  if (!options_->LocalFailover()) return;
  if (operations_stack_.size() == operations_stack_.capacity()) {
    operations_stack_.reserve(operations_stack_.capacity() + kOperationsStackGrowth);
  }
  operations_stack_.push_back({operation, allow_fail_over});
}

void TCustomDAConnection::PopOperation() {
  // The empty test covers a push that did nothing because the option was still off.
  if (!options_->LocalFailover() || operations_stack_.empty()) return;
  operations_stack_.pop_back();
}

bool TCustomDAConnection::IsFailOverAllowed() {
  // A single running driver transaction that cannot be restored on a new session rules out a
  // failover for the whole connection.
  for (TDATransaction* tr : transactions_) {
    TCRTransaction* itr = tr->ITransaction();
    if (itr != nullptr && itr->GetInTransaction() && !itr->CanRestoreAfterFailover()) return false;
  }
  return true;
}

// Finds what the connection was doing when the session was lost. The answer is clUnknown when a
// failover is not possible, and DoError then raises the error unless its handler decides
// otherwise.
TConnLostCause TCustomDAConnection::DetectConnLostCause(TObject* component) {
  TConnLostCause result = dataaccess::clUnknown;
  bool allow = true;
  // Walks from the innermost operation outwards and keeps the one with the greatest enum value,
  // together with its permission. Of two equal ones the inner decides, as the comparison is
  // strict. The order of the TConnLostCause values therefore matters.
  for (auto it = operations_stack_.rbegin(); it != operations_stack_.rend(); ++it) {
    if (it->operation > result) {
      result = it->operation;
      allow = it->allow_fail_over;
    }
    if (result == dataaccess::clExecute || result == dataaccess::clOpen) {
      auto* ds = dynamic_cast<TCustomDADataSet*>(component);
      if ((ds != nullptr && !ds->IsQuery()) || dynamic_cast<TCustomDASQL*>(component) != nullptr) ++connect_count_;
    }
    if (result == dataaccess::clConnect) {
      // While a prompt is still due this is not a silent reconnect, so the failure goes to whoever
      // asked for the connection.
      if (should_show_prompt_) result = dataaccess::clUnknown;
      break;
    }
  }
  if (!allow) result = dataaccess::clUnknown;
  // These operations would be repeated on a new session, which is no use if the transaction around
  // them cannot be restored. clConnectionApply is not listed, because ApplyUpdates sends its rows
  // again itself.
  if ((result == dataaccess::clExecute || result == dataaccess::clOpen || result == dataaccess::clServiceQuery ||
       result == dataaccess::clTransStart) &&
      !IsFailOverAllowed()) {
    result = dataaccess::clUnknown;
  }
  return result;
}

// Decides what follows a driver error and answers through the reference parameters. It finds the
// cause, checks whether a reconnect would lose anything, lets OnConnectionLost choose and OnError
// see what is not repeated; after a fatal error it then invalidates the session, closes the
// transactions and disconnects if no reconnect follows. An exception that is not an EDAError skips
// the fatal steps and OnError.
void TCustomDAConnection::DoError(Exception& e, bool& fail, bool& reconnect, bool& reexecute, int reconnect_attempt,
                                  TConnLostCause& conn_lost_cause) {
  conn_lost_cause = dataaccess::clUnknown;
  auto* da_error = dynamic_cast<EDAError*>(&e);
  if (da_error != nullptr) SQLMonitorClass().DBError(*da_error);
  const bool fatal = da_error != nullptr && da_error->IsFatalError();
  if (fatal) {
    conn_lost_cause = DetectConnLostCause(da_error->Component());
    // A COMMIT whose answer was lost may have been done: what led to it
    // is not run again.
    if (OutcomeUnknown(e) &&
        std::any_of(transactions_.begin(), transactions_.end(), [](TDATransaction* tr) { return tr->Committing(); }))
      conn_lost_cause = dataaccess::clUnknown;
    // A reconnect needs a session that was open, a repeated attempt under LocalFailover, or a
    // failed connect in disconnected mode. In addition the running transactions must be
    // restorable, except for clConnectionApply, whose rows are sent again.
    reconnect = (GetConnected() || (reconnect_attempt > 0 && options_->LocalFailover()) ||
                 (conn_lost_cause == dataaccess::clConnect && options_->DisconnectedMode())) &&
                (IsFailOverAllowed() || conn_lost_cause == dataaccess::clConnectionApply);
    if (reconnect) {
      for (int i = 0; i < DataSetCount() && reconnect; ++i) {
        auto* ds = dynamic_cast<TCustomDADataSet*>(DataSets(i));
        if (ds == nullptr) continue;
        // A prepared dataset, or an open one with rows still to fetch, depends on the lost session
        // and could not go on over a new one. The dataset being refreshed is exempt, as its rows
        // are read anew anyway.
        if (ds->Prepared()) {
          reconnect = false;
        } else if (ds->Active() && !ds->GetFetchAll() && !ds->Fetched() &&
                   !(conn_lost_cause == dataaccess::clRefresh && ds == da_error->Component())) {
          reconnect = false;
        }
      }
    }
    if (reconnect) {
      for (TCustomDASQL* sql : sqls_) {
        // A statement that is prepared but idle would lose its preparation, so it prevents the
        // reconnect; the one executing right now does not.
        if (sql->Prepared() && !sql->Executing()) {
          reconnect = false;
          break;
        }
      }
    }
  }
  if (reconnect && options_->LocalFailover()) {
    // A statement is not repeated unless OnConnectionLost asks for it. Without a handler, clOpen
    // gives reconnect and reexecute true and fail false; clExecute gives both false and fail true.
    TRetryMode retry_mode = (conn_lost_cause == dataaccess::clUnknown || conn_lost_cause == dataaccess::clExecute)
                                ? rmRaise
                                : rmReconnectExecute;
    if (OnConnectionLost) {
      OnConnectionLost(this, dynamic_cast<TComponent*>(da_error != nullptr ? da_error->Component() : nullptr),
                       conn_lost_cause, retry_mode);
    }
    reconnect = retry_mode != rmRaise;
    // An unknown cause is never executed again, whatever the handler chose. For a lost connect any
    // mode but rmRaise means another try, since connecting is itself the operation.
    reexecute = (retry_mode == rmReconnectExecute && conn_lost_cause != dataaccess::clUnknown) ||
                (conn_lost_cause == dataaccess::clConnect && retry_mode != rmRaise);
    fail = !reexecute;
  }
  // Not called for an error that will be retried. The handler receives fail by reference and can
  // change it.
  if (!reexecute && OnError && da_error != nullptr) OnError(this, *da_error, fail);
  if (fatal && iconnection_ != nullptr) {
    iconnection_->SetIsValid(false);
    if (iconnection_->Pool() != nullptr) iconnection_->Pool()->Invalidate();
  }
  if (fatal && reconnect_attempt == 0) {
    // Both questions are asked before the transactions are closed below, while they still know
    // what they held. The two answers index the message table: posted rows alone pick [1][0], and
    // with neither the entry is null and the message stays as it was.
    const bool posted = std::any_of(transactions_.begin(), transactions_.end(),
                                    [](TDATransaction* tr) { return tr->HoldsPostedRows(); });
    const bool changed = std::any_of(transactions_.begin(), transactions_.end(),
                                     [](TDATransaction* tr) { return tr->HoldsStatementChanges(); });
    if (const char16_t* lost = kLostInTransaction[posted][changed]; lost != nullptr)
      e.SetMessage(Format(lost, {e.Message()}));
    CloseTransactionsForFailOver();
  }
  // Without a reconnect the component closes its side now, on the first report of the loss only.
  // The flag keeps an error raised by this disconnect from starting another one, and makes
  // DoDisconnect keep a pooled connection that the failing command still uses. Errors are
  // swallowed so that the original one reaches the caller.
  if (!in_process_error_ && !reconnect && fatal && reconnect_attempt == 0) {
    in_process_error_ = true;
    try {
      Disconnect();
    } catch (...) {
    }
    in_process_error_ = false;
  }
}

void TCustomDAConnection::CloseTransactionsForFailOver() {
  // A copy again, because closing a transaction can take it off the list.
  for (TDATransaction* tr : std::vector<TDATransaction*>(transactions_)) tr->CloseForFailOver();
}

void TCustomDAConnection::RestoreTransactionsAfterFailOver() {
  for (TDATransaction* tr : transactions_) tr->RestoreAfterFailOver();
}

}  // namespace uni
