// The universal components: a connection that reaches its database system
// through the provider named by `ProviderName`, and the query `ZOdeDidov`
// whose driver objects and option lines come from that provider. Every
// data-access error of connect, disconnect, open and execute reaches the
// caller as an `EUniError` holding the driver's error.
#pragma once

#include <memory>

#include "dataaccess/common/cr_error.h"
#include "dataaccess/components/da_connection.h"
#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_metadata.h"
#include "dataaccess/components/da_sql.h"
#include "dataaccess/components/da_transaction.h"
#include "dataaccess/components/da_update_sql.h"
#include "dataaccess/components/uni_params.h"
#include "dataaccess/components/uni_provider.h"
#include "dataaccess/components/uni_sql_formatter.h"
#include "platform/classes/collection.h"
#include "platform/classes/string_list.h"

namespace uni {

class EUniError : public EDAError {
 public:
  explicit EUniError(std::shared_ptr<const EDAError> inner);
  const char* ClassName() const override { return "EUniError"; }
  std::unique_ptr<platform::Exception> Clone() const override;
  [[noreturn]] void Rethrow() const override;

  [[nodiscard]] const EDAError* InnerError() const { return inner_.get(); }
  [[nodiscard]] bool IsFatalError() const override { return inner_ != nullptr && inner_->IsFatalError(); }
  [[nodiscard]] bool IsKeyViolation() const override { return inner_ != nullptr && inner_->IsKeyViolation(); }

 private:
  std::shared_ptr<const EDAError> inner_;
};

// Runs `body`; an EDAError escaping it is raised again as EUniError.
template <class F>
void WithUniErrors(F&& body) {
  try {
    body();
  } catch (const EUniError&) {
    throw;
  } catch (const EDAError& e) {
    throw EUniError(std::shared_ptr<const EDAError>(static_cast<EDAError*>(e.Clone().release())));
  }
}

class TUniConnection;
class TUniTransaction;

// A connection macro: a name, its value and the condition under which it
// is active. Writing a different text marks the connection's macros changed.
class TUniMacro : public platform::TCollectionItem {
  PLATFORM_CLASS(TUniMacro, platform::TCollectionItem)

 public:
  explicit TUniMacro(platform::TCollection* collection) : TCollectionItem(collection) {}
  [[nodiscard]] const String& Name() const { return name_; }
  void SetName(const String& value) { SetText(name_, value); }
  [[nodiscard]] const String& Value() const { return value_; }
  void SetValue(const String& value) { SetText(value_, value); }
  [[nodiscard]] const String& Condition() const { return condition_; }
  void SetCondition(const String& value) { SetText(condition_, value); }
  // Name, value and condition of another macro, through the setters.
  void Assign(platform::TPersistent* source) override;

 private:
  void SetText(String& field, const String& value);
  String name_, value_, condition_;
};

// The connection's macros as the user defined them; a change outside
// BeginUpdate/EndUpdate marks the owner's active macros for rebuilding.
class TUniMacros : public platform::TOwnedCollection {
  PLATFORM_CLASS(TUniMacros, platform::TOwnedCollection)

 public:
  explicit TUniMacros(TUniConnection* owner);
  TUniMacro& Add(const String& name, const String& value, const String& condition = String());
  // The first macro of that name (case ignored), else none.
  [[nodiscard]] TUniMacro* FindMacro(const String& name) const;
  // FindMacro, else a new empty macro of that name.
  TUniMacro& MacroByName(const String& name);
  [[nodiscard]] TUniMacro* Items(int index) const { return static_cast<TUniMacro*>(TCollection::Items(index)); }

 protected:
  void Update(platform::TCollectionItem* item) override;

 private:
  TUniConnection* connection_;
};

// The connection's options, with ConvertEOL read from and written through
// the owning connection.
class TUniConnectionOptions : public TDAConnectionOptions {
  PLATFORM_CLASS(TUniConnectionOptions, TDAConnectionOptions)

 public:
  explicit TUniConnectionOptions(TCustomDAConnection* owner) : TDAConnectionOptions(owner) {}
  [[nodiscard]] bool ConvertEOL() const { return Owner()->ConvertEOL(); }
  void SetConvertEOL(bool value) { Owner()->SetConvertEOL(value); }
};

class TUniConnection : public TCustomDAConnection {
  PLATFORM_CLASS(TUniConnection, TCustomDAConnection)

 public:
  explicit TUniConnection(platform::TComponent* owner);
  ~TUniConnection() override;

  [[nodiscard]] const String& ProviderName() const { return provider_name_; }
  // Raises on an open connection; a name without a registered provider is
  // accepted here and fails at the next connect.
  void SetProviderName(const String& value);
  [[nodiscard]] const String& Database() const { return database_; }
  void SetDatabase(const String& value);
  [[nodiscard]] int32_t Port() const { return port_; }
  void SetPort(int32_t value);
  [[nodiscard]] platform::TStrings* SpecificOptions() const { return specific_options_.get(); }
  void SetSpecificOptions(platform::TStrings* value) { specific_options_->Assign(value); }
  [[nodiscard]] TUniConnectionOptions* Options() const {
    return static_cast<TUniConnectionOptions*>(TCustomDAConnection::Options());
  }

  [[nodiscard]] String ServerVersion() const;
  [[nodiscard]] String ServerVersionFull() const;
  [[nodiscard]] String ClientVersion() const;

  [[nodiscard]] TUniProvider* Provider() const { return provider_; }
  // Raises the provider error when no provider is bound.
  void CheckProvider() const;
  [[nodiscard]] TUniProvider& RequireProvider() const;
  // Runs the provider's SQL formatter over `sql`; nothing without a provider.
  void ExpandUniSQL(String& sql);
  // A parameter of the statements ExecSQL runs; none before the first.
  [[nodiscard]] TUniParam* ParamByName(const String& name) {
    return static_cast<TUniParam*>(TCustomDAConnection::ParamByName(name));
  }
  [[nodiscard]] TUniMacros* Macros() const { return macros_.get(); }
  void SetMacros(TUniMacros* value) { macros_->Assign(value); }
  // The macro of that name, added empty when there is none.
  TUniMacro& MacroByName(const String& name) { return macros_->MacroByName(name); }
  // The active value of a macro; Unassigned without a provider or when not active.
  [[nodiscard]] Variant ActiveMacroValueByName(const String& name);
  // Raised by one at every change of the macros or the provider; commands
  // compare it with the version their driver text was made at.
  [[nodiscard]] int32_t MacrosVersion() const { return macros_version_; }

  // Starts the default transaction with this isolation level and access
  // mode, which are set first when it is not active; without arguments:
  // read committed, read and write.
  void StartTransaction(dataaccess::TCRIsolationLevel isolation_level, bool read_only);
  void StartTransaction() override { StartTransaction(dataaccess::ilReadCommitted, false); }

  [[nodiscard]] bool IsIRecordSetOfClass(const TCRRecordSet* rs) const override;
  [[nodiscard]] bool IsICommandOfClass(const TCRCommand* command) const override;
  [[nodiscard]] const TDASQLMonitorClass& SQLMonitorClass() const override;
  // None: a login prompt shows only a connect dialog given to the
  // connection, never one made for it.
  [[nodiscard]] platform::TClass ConnectDialogClass() const override { return nullptr; }
  // The provider's answer whether each dataset needs a transaction of its
  // own; False while no provider is bound.
  [[nodiscard]] bool IsMultipleTransactionsSupported() const override;
  // With several transactions and the default one not active: the
  // connection's internal transaction; otherwise the base's answer.
  [[nodiscard]] TDATransaction* UsedTransaction() override;
  // The universal components.
  [[nodiscard]] TDATransaction* CreateTransaction() override;
  [[nodiscard]] TCustomDASQL* CreateSQL() override;
  [[nodiscard]] TCustomDADataSet* CreateDataSet() override;
  // A TUniMetaData bound to this connection.
  [[nodiscard]] TDAMetaData* CreateMetaData() override;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  // The driver's error reaches the base handler, the monitor and OnError
  // as an EUniError holding it.
  void DoError(platform::Exception& e, bool& fail, bool& reconnect, bool& reexecute, int reconnect_attempt,
               TConnLostCause& conn_lost_cause) override;
  std::unique_ptr<TCRConnection> CreateIConnectionObject() override;
  std::unique_ptr<TCRCommand> CreateICommandObject() override;
  std::unique_ptr<TCRRecordSet> CreateIRecordSetObject() override;
  std::unique_ptr<dataaccess::TCRMetaData> CreateIMetaDataObject() override;
  void ConfigureIConnection(TCRConnection& connection) override;
  [[nodiscard]] std::unique_ptr<TCRConnection> GetPooledIConnection() override;
  void AssignConnectParams(TCustomDAConnection* source) override;

 private:
  friend class TUniMacros;
  void SpecificOptionsChanging(platform::TObject* sender);
  void SpecificOptionsChanged(platform::TObject* sender);
  // The option lines to `connection` through the provider.
  void ApplySpecificOptions(TCRConnection& connection);
  void CheckSQLFormatter();
  void UpdateActiveMacros();
  [[nodiscard]] bool CheckMacroCondition(int depth, const String& cond);
  String provider_name_;
  TUniProvider* provider_ = nullptr;
  String database_;
  int32_t port_ = 0;
  std::unique_ptr<platform::TStringList> specific_options_;
  bool options_modified_ = true;
  std::unique_ptr<TUniSqlFormatter> sql_formatter_;
  [[nodiscard]] bool HasMacros() const { return macros_->Count() > 0; }
  std::unique_ptr<TUniMacros> macros_;
  std::vector<String> macro_names_, macro_values_;  // the active connection macros
  bool macros_changed_ = true;
  int32_t macros_version_ = 0;
  // Read committed; used by datasets when the provider needs a transaction
  // per dataset and the default transaction is not active.
  std::unique_ptr<TUniTransaction> internal_transaction_;
};

// The transaction a universal component fixes at its first connection use
// and keeps while it is prepared or open, so that it gains and releases the
// same one. Cleared when that transaction is destroyed.
class TFixedUsedTransaction {
 public:
  explicit TFixedUsedTransaction(platform::TComponent* holder) : holder_(holder) {}
  [[nodiscard]] TDATransaction* Get() const { return fixed_; }
  // Fixes `current` unless one is fixed already.
  void Fix(TDATransaction* current);
  void Release() { fixed_ = nullptr; }
  // A connection use begins (fixing `current`) or ends. Uses nest (an open
  // runs the driver's open inside its own use): only the end of the
  // outermost one lets go, and only when the holder is `idle`.
  void BeginUse(TDATransaction* current);
  void EndUse(bool idle);
  // To be called from the holder's Notification.
  void Notification(platform::TComponent* component, platform::TOperation operation);

 private:
  platform::TComponent* holder_;
  TDATransaction* fixed_ = nullptr;
  int uses_ = 0;
};

class TCustomUniDataSet : public TCustomDADataSet {
  PLATFORM_CLASS(TCustomUniDataSet, TCustomDADataSet)

 public:
  // The option lines to the driver objects and the dataset service, when
  // they changed since last applied.
  void ApplySpecificOptions();
  explicit TCustomUniDataSet(platform::TComponent* owner);
  ~TCustomUniDataSet() override;

  [[nodiscard]] platform::TStrings* SpecificOptions() const { return specific_options_.get(); }
  void SetSpecificOptions(platform::TStrings* value);
  void Prepare() override;
  void UnPrepare() override;
  // The SQL becomes a call of the server function `name`, with the
  // parameters the server describes (an output REFCURSOR is opened and its
  // rows are the dataset's).
  void CreateProcCall(const String& name);
  // Cancels the statement running on the server and stops the fetch;
  // callable from another thread.
  void BreakExec();
  // Opens a closed dataset, or moves an open one to the next cursor its
  // statement returned (False, and no change, when there is none).
  bool OpenNext();
  // The base's text run through the connection's SQL formatter.
  [[nodiscard]] String FinalSQL() override;
  [[nodiscard]] TUniParams* Params() const { return static_cast<TUniParams*>(TCustomDADataSet::Params()); }
  [[nodiscard]] TUniParam* FindParam(const String& name) const { return Params()->FindParam(name); }
  [[nodiscard]] TUniParam* ParamByName(const String& name) const { return Params()->ParamByName(name); }
  // The cursor the dataset opens in place of its SQL (a reference is kept;
  // a TUniCursor hands its native cursor to the driver); nullptr returns
  // to the SQL. Takes effect at the next open. Without one set: the cursor
  // the driver command reads, if any.
  [[nodiscard]] TCRCursor* Cursor() const;
  void SetCursor(TCRCursor* value);
  // The provider's dialect when one is bound.
  [[nodiscard]] TSQLParserClass ClauseParserClass() const override;
  // Run through the connection's SQL formatter.
  [[nodiscard]] String ClauseText(const String& text) override;
  // With several transactions on the connection, a change away from the
  // transaction fixed by the open dataset disconnects it first.
  void SetTransaction(TDATransaction* value) override;
  // The fixed transaction while the dataset is prepared or open.
  [[nodiscard]] TDATransaction* UsedTransaction() const override;
  // What the record set does (the option lines decide it at open); False
  // without a record set.
  [[nodiscard]] bool GetFetchAll() const override;
  void BeginConnection(bool no_connect_check) override;
  void EndConnection() override;

 protected:
  // Also copies the option lines to another universal dataset.
  void AssignTo(platform::TPersistent* dest) override;
  void AttachData(std::unique_ptr<dataaccess::TData> data) override;
  [[nodiscard]] dataaccess::TDataSetServiceClass GetDataSetServiceClass() const override;
  [[nodiscard]] bool IsDataSetServiceOfClass(const dataaccess::TDataSetService* service) const override;
  [[nodiscard]] const dataaccess::TDataTypesMap& GetDataTypesMapClass() const override;
  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  void InternalExecute() override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  // Hands the final SQL to the driver again after a change of the
  // connection's macros (a prepared statement is prepared again).
  void CheckUniMacros();
  int32_t macros_version_ = 0;
  TFixedUsedTransaction fixed_used_transaction_{this};
  [[nodiscard]] TUniProvider& UsedProvider() const;
  // The provider when the used connection has one bound.
  [[nodiscard]] TUniProvider* BoundProvider() const;
  void SpecificOptionsChanging(platform::TObject* sender);
  void SpecificOptionsChanged(platform::TObject* sender) { options_modified_ = true; }
  // The cursor (or the statement's own one) to the driver command.
  void BindCursor();
  std::unique_ptr<platform::TStringList> specific_options_;
  bool options_modified_ = true;
  TCRCursor* cursor_ = nullptr;
  bool cursor_bound_ = false;  // the driver command reads cursor_
};

// The query component the application's windows hold.
class ZOdeDidov : public TCustomUniDataSet {
  PLATFORM_CLASS(ZOdeDidov, TCustomUniDataSet)

 public:
  explicit ZOdeDidov(platform::TComponent* owner) : TCustomUniDataSet(owner) {}
  // Closed while still universal; an error of the closing cannot leave
  // the destructor.
  ~ZOdeDidov() override;
};

// The SQL command: its final SQL runs through the connection's SQL
// formatter, its option lines reach the driver command, and driver errors
// come back as EUniError.
class TUniSQL : public TCustomDASQL {
  PLATFORM_CLASS(TUniSQL, TCustomDASQL)

 public:
  explicit TUniSQL(platform::TComponent* owner);
  ~TUniSQL() override;

  [[nodiscard]] platform::TStrings* SpecificOptions() const { return specific_options_.get(); }
  void SetSpecificOptions(platform::TStrings* value) { specific_options_->Assign(value); }
  [[nodiscard]] String FinalSQL() const override;
  void Prepare() override;
  void UnPrepare() override;
  void Execute(int iters) override;
  using TCustomDASQL::Execute;
  // Cancels the statement running on the server; callable from another
  // thread.
  void BreakExec();
  // The option lines to the driver command, when they changed since last
  // applied.
  void ApplySpecificOptions();
  // The universal parameter scan: `sql` with each parameter reference
  // replaced by "?" (with `params`, which receives one parameter per name,
  // case ignored) or by `rename_prefix` and the name. Colons inside
  // comments, strings and quoted names, and "::" casts, are no references.
  String ParseSQL(const String& sql, TDAParams* params, const String& rename_prefix) override;
  void ScanParamsLocally(const String& sql) override;
  // False on a universal connection without a provider: its text is
  // scanned locally until one is bound.
  [[nodiscard]] bool CanCreateICommand() const override;
  // A new driver command of a stand-alone component receives the option
  // lines at once.
  void SetICommand(TCRCommand* value) override;
  [[nodiscard]] bool IsInOutParamSupported() const override;
  [[nodiscard]] TSQLParserClass MacroParserClass() const override;
  void BeginConnection(bool no_connect_check) override;
  void EndConnection() override;
  // The fixed transaction while the command is prepared or executing; a
  // dataset's command answers its dataset's.
  [[nodiscard]] TDATransaction* UsedTransaction() const override;
  [[nodiscard]] const dataaccess::TDataTypesMap& DataTypesMap() const override;
  [[nodiscard]] bool NeedRecreateProcCall() const override;
  [[nodiscard]] TUniParams* Params() const { return static_cast<TUniParams*>(TCustomDASQL::Params()); }
  [[nodiscard]] TUniParam* FindParam(const String& name) const { return Params()->FindParam(name); }
  [[nodiscard]] TUniParam* ParamByName(const String& name) const { return Params()->ParamByName(name); }

 protected:
  void InternalExecute(int iters) override;
  void AssignTo(platform::TPersistent* dest) override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void SpecificOptionsChanged(platform::TObject* sender) { options_modified_ = true; }
  TFixedUsedTransaction fixed_used_transaction_{this};
  // As the dataset's: the final SQL again after a macro change.
  void CheckUniMacros();
  std::unique_ptr<platform::TStringList> specific_options_;
  bool options_modified_ = true;
  mutable int32_t macros_version_ = 0;  // -1: the text never reached the driver
};

// A transaction of a universal connection: commit, rollback and the
// savepoint operations need it active.
class TUniTransaction : public TDATransaction {
  PLATFORM_CLASS(TUniTransaction, TDATransaction)

 public:
  explicit TUniTransaction(platform::TComponent* owner) : TDATransaction(owner) {}
  void Commit() override;
  void Rollback() override;
  void Savepoint(const String& name) override;
  void ReleaseSavepoint(const String& name) override;
  void RollbackToSavepoint(const String& name) override;
  [[nodiscard]] bool CanAutoCommitExplicitTransaction() const override { return false; }

 protected:
  [[nodiscard]] std::unique_ptr<TCRTransaction> CreateITransactionObject() override;
};

// Catalog rows of a universal connection (tables, columns, procedures and
// the other kinds its provider's metadata object builds).
class TUniMetaData : public TDAMetaData {
  PLATFORM_CLASS(TUniMetaData, TDAMetaData)

 public:
  explicit TUniMetaData(platform::TComponent* owner) : TDAMetaData(owner) {}
  [[nodiscard]] TUniConnection* Connection() const { return static_cast<TUniConnection*>(TDAMetaData::Connection()); }
  void SetConnection(TUniConnection* value) { TDAMetaData::SetConnection(value); }
  [[nodiscard]] TUniTransaction* Transaction() const {
    return static_cast<TUniTransaction*>(TDAMetaData::Transaction());
  }
  void SetTransaction(TUniTransaction* value) { SetTransaction(static_cast<TDATransaction*>(value)); }
  // With several transactions on the connection, a change away from the
  // transaction fixed by the open metadata closes it first.
  void SetTransaction(TDATransaction* value) override;
  // The fixed transaction while the metadata is open.
  [[nodiscard]] TDATransaction* UsedTransaction() const override;

 protected:
  void BeginConnection() override;
  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  TFixedUsedTransaction fixed_used_transaction_{this};
};

// User-written update statements of a universal dataset; its statements run
// in TUniSQL components and its refresh in a universal dataset, both made
// by the dataset's connection.
class TUniUpdateSQL : public TCustomDAUpdateSQL {
  PLATFORM_CLASS(TUniUpdateSQL, TCustomDAUpdateSQL)

 public:
  explicit TUniUpdateSQL(platform::TComponent* owner) : TCustomDAUpdateSQL(owner) {}
  [[nodiscard]] TCustomUniDataSet* UniDataSet() const { return dynamic_cast<TCustomUniDataSet*>(DataSet()); }

 protected:
  [[nodiscard]] platform::TClass GetDataSetClass() const override { return TCustomUniDataSet::StaticClass(); }
  [[nodiscard]] platform::TClass GetSQLClass() const override { return TUniSQL::StaticClass(); }
};

// The provider bound to `connection` when it is a universal connection,
// else none.
[[nodiscard]] TUniProvider* BoundProviderOf(TCustomDAConnection* connection);
// The provider `connection` requires; raises "Connection is not defined"
// when it is no universal connection.
[[nodiscard]] TUniProvider& RequireProviderOf(TCustomDAConnection* connection);

// Registers the universal component classes for stored definitions.
void RegisterUniClasses();

}  // namespace uni
