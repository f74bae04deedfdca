// TCustomDAConnection: the connection component every provider-specific
// connection builds on. It holds the settings, owns the driver connection
// while connected, keeps its client components (SQL components, datasets,
// metadata components) and the transactions it takes part in, counts the
// implicit users of the connection (disconnected mode), and runs the
// failover stack and the error handler the driver connection calls.
// A subclass names the driver classes (CreateIConnectionObject and kin).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dataaccess/common/cr_command.h"
#include "dataaccess/common/cr_connection.h"
#include "dataaccess/common/cr_error.h"
#include "dataaccess/common/cr_metadata.h"
#include "dataaccess/common/cr_record_set.h"
#include "dataaccess/components/da_sql_monitor.h"
#include "platform/classes/persistent.h"
#include "platform/classes/sync_objs.h"
#include "platform/db/custom_connection.h"

namespace platform {
class TStrings;
}

namespace dataaccess {
class TCRIOHandler;
}

namespace uni {

using dataaccess::EDAError;
using dataaccess::EFailOver;
using dataaccess::TConnLostCause;
using dataaccess::TCRCommand;
using dataaccess::TCRConnection;
using dataaccess::TCRRecordSet;
using platform::String;
using platform::Variant;

class TCustomDAConnection;
class TCustomDADataSet;
class TCustomDASQL;
class TDATransaction;
class TDAParams;
class TDAParam;
class TCustomConnectDialog;
class TDAMetaData;

enum TRetryMode : uint8_t { rmRaise, rmReconnect, rmReconnectExecute };
enum TSortTypeOption : uint8_t { stCaseSensitive, stCaseInsensitive, stBinary };
PLATFORM_TYPEINFO(TSortTypeOption);

using TDAConnectionErrorEvent = std::function<void(platform::TObject* sender, EDAError& e, bool& fail)>;
using TConnectionLostEvent = std::function<void(platform::TObject* sender, platform::TComponent* component,
                                                TConnLostCause cause, TRetryMode& retry_mode)>;

class TDAConnectionOptions : public platform::TPersistent {
  PLATFORM_CLASS(TDAConnectionOptions, platform::TPersistent)

 public:
  explicit TDAConnectionOptions(TCustomDAConnection* owner) : owner_(owner) {}

  [[nodiscard]] bool KeepDesignConnected() const { return keep_design_connected_; }
  void SetKeepDesignConnected(bool value) { keep_design_connected_ = value; }
  [[nodiscard]] bool DisconnectedMode() const { return disconnected_mode_; }
  // A change disconnects the owner first.
  void SetDisconnectedMode(bool value);
  [[nodiscard]] bool LocalFailover() const { return local_failover_; }
  void SetLocalFailover(bool value) { local_failover_ = value; }
  [[nodiscard]] TSortTypeOption DefaultSortType() const { return default_sort_type_; }
  void SetDefaultSortType(TSortTypeOption value);
  [[nodiscard]] bool EnableBCD() const { return enable_bcd_; }
  void SetEnableBCD(bool value);
  [[nodiscard]] bool EnableFMTBCD() const { return enable_fmt_bcd_; }
  void SetEnableFMTBCD(bool value);
  [[nodiscard]] TCustomDAConnection* Owner() const { return owner_; }

 protected:
  // DefaultSortType is not copied.
  void AssignTo(platform::TPersistent* dest) override;

 private:
  void WriteProp(dataaccess::TCRPropId prop, const Variant& value);

  TCustomDAConnection* owner_;
  bool keep_design_connected_ = true;
  bool disconnected_mode_ = false;
  bool local_failover_ = false;
  TSortTypeOption default_sort_type_ = stCaseSensitive;
  bool enable_bcd_ = false;
  bool enable_fmt_bcd_ = false;
};

class TPoolingOptions : public platform::TPersistent {
  PLATFORM_CLASS(TPoolingOptions, platform::TPersistent)

 public:
  explicit TPoolingOptions(TCustomDAConnection* owner) : owner_(owner) {}
  int32_t max_pool_size = 100;
  int32_t min_pool_size = 0;
  int32_t connection_lifetime = 0;
  bool validate = false;

 protected:
  void AssignTo(platform::TPersistent* dest) override;

 private:
  TCustomDAConnection* owner_;
};

struct TFailOverOperation {
  TConnLostCause operation;
  bool allow_fail_over;
};

class TCustomDAConnection : public platform::TCustomConnection, public IDAMonitoredObject {
  PLATFORM_CLASS(TCustomDAConnection, platform::TCustomConnection)

 public:
  explicit TCustomDAConnection(platform::TComponent* owner);
  ~TCustomDAConnection() override;

  // ---- Settings
  [[nodiscard]] const String& Username() const { return username_; }
  void SetUsername(const String& value);
  [[nodiscard]] const String& Password() const { return password_; }
  void SetPassword(const String& value);
  [[nodiscard]] const String& Server() const { return server_; }
  virtual void SetServer(const String& value);
  [[nodiscard]] bool AutoCommit() const { return auto_commit_; }
  void SetAutoCommit(bool value);
  [[nodiscard]] bool ConvertEOL() const { return convert_eol_; }
  void SetConvertEOL(bool value);
  [[nodiscard]] bool Debug() const { return debug_; }
  void SetDebug(bool value);
  [[nodiscard]] bool Pooling() const { return pooling_; }
  void SetPooling(bool value);
  [[nodiscard]] TDAConnectionOptions* Options() const { return options_.get(); }
  void SetOptions(TDAConnectionOptions* value) { options_->Assign(value); }
  [[nodiscard]] TPoolingOptions* PoolingOptions() const { return pooling_options_.get(); }
  void SetPoolingOptions(TPoolingOptions* value) { pooling_options_->Assign(value); }
  [[nodiscard]] TCustomConnectDialog* ConnectDialog() const { return connect_dialog_; }
  // The transport component the driver connection uses (not owned; gone
  // when it is freed). Changing it disconnects; the connection registers
  // with the new one, and a driver connection receives it.
  [[nodiscard]] dataaccess::TCRIOHandler* IOHandler() const { return io_handler_; }
  void SetIOHandler(dataaccess::TCRIOHandler* value);
  void SetConnectDialog(TCustomConnectDialog* value);

  // ---- Connecting
  void Connect() { SetConnected(true); }
  void Disconnect() { SetConnected(false); }
  void SetConnected(bool value) override;
  void PerformConnect(bool retry);
  // Shares the server connection of `source` (nullptr lets go of it).
  void AssignConnect(TCustomDAConnection* source);
  // Marks the driver connection not valid, so it is destroyed, not pooled.
  void RemoveFromPool();
  void MonitorMessage(const String& msg);
  [[nodiscard]] int ConnectCount() const { return connect_count_; }

  // Implicit use by datasets, SQL components and transactions.
  void InternalConnect();
  void InternalDisconnect();

  // ---- Transactions (the default transaction's)
  [[nodiscard]] virtual bool InTransaction();
  [[nodiscard]] int TransactionCount() const { return static_cast<int>(transactions_.size()); }
  [[nodiscard]] TDATransaction* Transactions(int index) const { return transactions_.at(static_cast<size_t>(index)); }
  virtual void StartTransaction();
  virtual void Commit();
  virtual void Rollback();
  virtual void CommitRetaining();
  virtual void RollbackRetaining();
  virtual void Savepoint(const String& name);
  virtual void RollbackToSavepoint(const String& name);
  virtual void ReleaseSavepoint(const String& name);
  [[nodiscard]] TDATransaction* DefaultTransaction() const;
  void SetDefaultTransaction(TDATransaction* value);
  // The chosen transaction only (nullptr when the internal one is used).
  [[nodiscard]] TDATransaction* FDefaultTransaction() const { return default_transaction_; }
  [[nodiscard]] TDATransaction* InternalDefTransaction() const { return internal_def_transaction_; }
  [[nodiscard]] virtual bool IsMultipleTransactionsSupported() const { return false; }
  [[nodiscard]] virtual TDATransaction* UsedTransaction();
  void AddTransaction(TDATransaction* transaction);
  void RemoveTransaction(TDATransaction* transaction);
  [[nodiscard]] bool DetectInTransaction(bool internal);

  // ---- Commands and catalog
  // Runs `text` through the internal SQL component; answers the value of
  // the first output parameter, if any.
  Variant ExecSQL(const String& text);
  // Sets the internal component's parameters by position first.
  Variant ExecSQL(const String& text, const std::vector<Variant>& params);
  // Sets the parameters named in `names` (one per value) first.
  Variant ExecSQLEx(const String& text, const std::vector<String>& names, const std::vector<Variant>& params);
  // Calls a stored procedure with values for its parameters in order (the
  // result parameter skipped); inputs left without a value are not sent.
  // Answers the result parameter's value, else Unassigned.
  Variant ExecProc(const String& name, const std::vector<Variant>& params);
  // The same with the parameters named in `names` (one per value).
  Variant ExecProcEx(const String& name, const std::vector<String>& names, const std::vector<Variant>& params);
  virtual void GetTableNames(platform::TStrings* list, bool all_tables = false, bool only_tables = false);
  virtual void GetDatabaseNames(platform::TStrings* list);
  virtual void GetStoredProcNames(platform::TStrings* list, bool all_procs = false);
  // Applies the cached updates of every dataset (or of `data_sets`) inside
  // one transaction, then commits the caches.
  void ApplyUpdates();
  void ApplyUpdates(const std::vector<TCustomDADataSet*>& data_sets);
  // A parameter of the internal SQL component (nullptr before any ExecSQL).
  [[nodiscard]] TDAParam* ParamByName(const String& name);

  // ---- Factories
  [[nodiscard]] virtual TDATransaction* CreateTransaction();
  [[nodiscard]] virtual TCustomDASQL* CreateSQL();
  [[nodiscard]] virtual TCustomDADataSet* CreateDataSet();
  [[nodiscard]] virtual TDAMetaData* CreateMetaData();

  // ---- Driver objects
  [[nodiscard]] TCRConnection* IConnection() const { return iconnection_.get(); }
  void CreateIConnection();
  // With Pooling: a connected driver connection from the pool, or none
  // (then the component connects one of its own).
  [[nodiscard]] virtual std::unique_ptr<TCRConnection> GetPooledIConnection() { return nullptr; }
  [[nodiscard]] std::unique_ptr<TCRCommand> CreateICommand();
  [[nodiscard]] std::unique_ptr<TCRRecordSet> CreateIRecordSet();
  [[nodiscard]] std::unique_ptr<dataaccess::TCRMetaData> CreateIMetaData() { return CreateIMetaDataObject(); }
  // True when `rs` is of the driver's record-set class.
  [[nodiscard]] virtual bool IsIRecordSetOfClass(const TCRRecordSet* rs) const;
  [[nodiscard]] virtual bool IsICommandOfClass(const TCRCommand* command) const;
  // The component's settings every driver connection receives.
  void ConfigureCommonProps(TCRConnection& connection);
  void SuppressAutoCommit();
  void RestoreAutoCommit();
  [[nodiscard]] virtual const TDASQLMonitorClass& SQLMonitorClass() const;
  // The class of the dialog made for a login prompt when no ConnectDialog
  // is given (a TCustomConnectDialog descendant); nullptr: none.
  [[nodiscard]] virtual platform::TClass ConnectDialogClass() const;
  [[nodiscard]] bool ShouldReport(bool debug) const;
  [[nodiscard]] bool StreamedConnected() const { return streamed_connected_; }
  [[nodiscard]] const std::vector<TCustomDASQL*>& SQLs() const { return sqls_; }
  // The internal SQL component (made by the Exec operations).
  [[nodiscard]] TCustomDASQL* Command() const { return command_; }
  void SetLockLoginPrompt(bool value) { lock_login_prompt_ = value; }

  // ---- Failover
  virtual void PushOperation(TConnLostCause operation, bool allow_fail_over);
  virtual void PopOperation();
  virtual void CloseTransactionsForFailOver();
  virtual void RestoreTransactionsAfterFailOver();
  [[nodiscard]] virtual bool IsFailOverAllowed();
  // True while the connection disconnects because its session was lost
  // (inside the driver's error handling).
  [[nodiscard]] bool DisconnectingAfterError() const { return in_process_error_; }
  [[nodiscard]] virtual TConnLostCause DetectConnLostCause(platform::TObject* component);
  // The driver connection's error handler.
  virtual void DoError(platform::Exception& e, bool& fail, bool& reconnect, bool& reexecute, int reconnect_attempt,
                       TConnLostCause& conn_lost_cause);

  void RegisterClient(platform::TObject* client, platform::TConnectChangeEvent event = {}) override;
  void UnRegisterClient(platform::TObject* client) override;

  TDAConnectionErrorEvent OnError;
  TConnectionLostEvent OnConnectionLost;

  // IDAMonitoredObject
  [[nodiscard]] TDAMonitorObjectType MonitorObjectType() const override;
  [[nodiscard]] String MonitorUsername() const override { return username_; }
  [[nodiscard]] String MonitorServer() const override { return server_; }
  [[nodiscard]] bool MonitorDebug() const override { return debug_; }

  void Loaded() override;
  // The internal default transaction is named "tr" and this name while it
  // keeps the name it was given.
  void SetName(const String& new_name) override;
  [[nodiscard]] static String InternalTransactionName(const String& connection_name);

 protected:
  // A subclass's options object in place of the base's (from its
  // constructor).
  void SetOptionsObject(std::unique_ptr<TDAConnectionOptions> value) { options_ = std::move(value); }
  // The driver classes of the subclass; the base has none ("Must be
  // overrided").
  [[nodiscard]] virtual std::unique_ptr<TCRConnection> CreateIConnectionObject();
  [[nodiscard]] virtual std::unique_ptr<TCRCommand> CreateICommandObject();
  [[nodiscard]] virtual std::unique_ptr<TCRRecordSet> CreateIRecordSetObject();
  [[nodiscard]] virtual std::unique_ptr<dataaccess::TCRMetaData> CreateIMetaDataObject();
  // Writes the subclass's settings (database, port, options) to a new
  // driver connection.
  virtual void ConfigureIConnection(TCRConnection& connection) {}
  [[nodiscard]] virtual String GetServer() const { return server_; }
  virtual void AssignConnectParams(TCustomDAConnection* source);

  [[nodiscard]] bool GetConnected() const override;
  void DoConnect() override;
  void DoDisconnect() override;
  void AssignTo(platform::TPersistent* dest) override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  void SetIConnection(std::unique_ptr<TCRConnection> value);
  void FreeIConnection();
  void ClearTransactionRefs();
  void DisconnectTransaction();
  void DetachClients();
  [[nodiscard]] bool NeedLoginPrompt() const;
  // Connected is stored only when connected outside disconnected mode.
  [[nodiscard]] bool IsConnectedStored() const;
  void DoAfterReconnect();
  void TellClientsQuietly();

 private:
  friend class TDATransaction;
  // Sets the login fields without closing a connection that is open.
  friend class TCustomConnectDialog;
  [[nodiscard]] TCustomDASQL* GetCommand();
  // Executes the internal component; rows its statement changed inside a
  // transaction are noted there (lost with the session, they are named).
  void ExecuteCommand(TCustomDASQL* sql);

  std::vector<TDATransaction*> transactions_;
  String username_;
  bool auto_commit_ = true;
  bool in_process_error_ = false;
  TCustomConnectDialog* connect_dialog_ = nullptr;
  dataaccess::TCRIOHandler* io_handler_ = nullptr;
  bool debug_ = false;
  bool convert_eol_ = false;
  std::unique_ptr<TDAConnectionOptions> options_;
  std::unique_ptr<TPoolingOptions> pooling_options_;
  bool pooling_ = false;
  platform::TCriticalSection register_client_lock_;
  TDATransaction* default_transaction_ = nullptr;
  TDATransaction* internal_def_transaction_ = nullptr;
  int connect_count_ = 0;
  std::vector<TCustomDASQL*> sqls_;
  std::unique_ptr<TCRConnection> iconnection_;
  String server_;
  String password_;
  bool should_show_prompt_ = true;
  std::vector<TFailOverOperation> operations_stack_;
  TCustomDASQL* command_ = nullptr;
  bool lock_login_prompt_ = false;
  bool connected_ = false;
  bool disconnecting_ = false;
};

// "Must be overrided", the assertion of operations a subclass supplies.
[[noreturn]] void MustBeOverrided();

}  // namespace uni
