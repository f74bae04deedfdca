// TCustomDADataSet: the SQL dataset, a dataset over the record store whose
// rows come from one SQL statement. It keeps its SQL, parameters and macros
// in an internal TCustomDASQL, takes a driver record set from its
// connection, and adds connection and transaction use around every
// exchange with the server, preparation, execution, fetch control,
// master/detail, generated update statements, refresh and row locks.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dataaccess/common/mem_data_set.h"
#include "dataaccess/components/da_sql.h"
#include "platform/db/data_link.h"

namespace dataaccess {
class TWin32Timer;
}

namespace uni {

class TDADataSetService;
class TDADataSetUpdater;
class TDASQLGenerator;
class TCustomDAUpdateSQL;

// The names of a ";"-separated field list, trimmed; empty entries dropped.
[[nodiscard]] std::vector<String> SplitFieldNames(const String& text);

enum TRefreshOption : uint8_t { roAfterInsert, roAfterUpdate, roBeforeEdit };
PLATFORM_TYPEINFO(TRefreshOption);
using TRefreshOptions = platform::Set<TRefreshOption>;
PLATFORM_TYPEINFO(TRefreshOptions);
enum TLockMode : uint8_t { lmNone, lmPessimistic, lmOptimistic };
PLATFORM_TYPEINFO(TLockMode);
enum TCompressBlobMode : uint8_t { cbNone, cbClient, cbServer, cbClientServer };
PLATFORM_TYPEINFO(TCompressBlobMode);

using TBeforeFetchEvent = std::function<void(platform::TDataSet* data_set, bool& cancel)>;
using TAfterFetchEvent = std::function<void(platform::TDataSet* data_set)>;
using TUpdateExecuteEvent =
    std::function<void(platform::TDataSet* sender, TStatementTypes statement_types, TDAParams* params)>;

class TDADataSetOptions : public platform::TPersistent {
  PLATFORM_CLASS(TDADataSetOptions, platform::TPersistent)

 public:
  explicit TDADataSetOptions(TCustomDADataSet* owner) : owner_(owner) {}

  bool set_fields_read_only = true;
  bool required_fields = true;
  bool strict_update = true;
  bool query_rec_count = false;
  bool return_params = false;
  bool trim_fixed_char = true;
  bool trim_var_char = false;
  bool remove_on_refresh = true;
  bool full_refresh = false;
  int32_t update_batch_size = 1;
  bool update_all_fields = false;
  bool prepare_update_sql = false;

  // Trailing blanks of fixed / variable-length strings are cut when read
  // (reaches a record set that exists already).
  [[nodiscard]] bool TrimFixedChar() const { return trim_fixed_char; }
  void SetTrimFixedChar(bool value);
  [[nodiscard]] bool TrimVarChar() const { return trim_var_char; }
  void SetTrimVarChar(bool value);
  [[nodiscard]] bool AutoPrepare() const { return auto_prepare_; }
  void SetAutoPrepare(bool value);
  [[nodiscard]] bool LongStrings() const { return long_strings_; }
  void SetLongStrings(bool value);
  [[nodiscard]] bool FlatBuffers() const { return flat_buffers_; }
  void SetFlatBuffers(bool value);
  [[nodiscard]] bool QuoteNames() const { return quote_names_; }
  void SetQuoteNames(bool value);
  [[nodiscard]] int32_t DetailDelay() const { return detail_delay_; }
  void SetDetailDelay(int32_t value);
  [[nodiscard]] bool LocalMasterDetail() const { return local_master_detail_; }
  void SetLocalMasterDetail(bool value);
  [[nodiscard]] bool NumberRange() const { return number_range_; }
  void SetNumberRange(bool value);
  [[nodiscard]] bool RequiredFields() const { return required_fields; }
  void SetRequiredFields(bool value);
  [[nodiscard]] bool FieldsOrigin() const { return fields_origin_; }
  void SetFieldsOrigin(bool value);
  [[nodiscard]] bool DefaultValues() const { return default_values_; }
  void SetDefaultValues(bool value);
  [[nodiscard]] bool ExtendedFieldsInfo() const { return extended_fields_info_; }
  void SetExtendedFieldsInfo(bool value);
  [[nodiscard]] bool EnableBCD() const { return enable_bcd_; }
  void SetEnableBCD(bool value);
  [[nodiscard]] bool EnableFMTBCD() const { return enable_fmt_bcd_; }
  void SetEnableFMTBCD(bool value);
  [[nodiscard]] TCompressBlobMode CompressBlobMode() const { return compress_blob_mode_; }
  void SetCompressBlobMode(TCompressBlobMode value);
  [[nodiscard]] bool CacheCalcFields() const;
  void SetCacheCalcFields(bool value);

 protected:
  void AssignTo(platform::TPersistent* dest) override;

 private:
  void WriteRecordSetProp(dataaccess::TCRPropId prop, const Variant& value);
  // The same to the command, when it has one.
  void WriteCommandProp(dataaccess::TCRPropId prop, const Variant& value);

  TCustomDADataSet* owner_;
  bool auto_prepare_ = false;
  bool long_strings_ = true;
  bool flat_buffers_ = false;
  bool quote_names_ = false;
  int32_t detail_delay_ = 0;
  bool local_master_detail_ = false;
  bool number_range_ = false;
  bool fields_origin_ = false;
  bool default_values_ = false;
  bool extended_fields_info_ = false;
  bool enable_bcd_ = false;
  bool enable_fmt_bcd_ = false;
  TCompressBlobMode compress_blob_mode_ = cbNone;
};

// The link to the master data source.
class TDADetailDataLink : public platform::TDetailDataLink {
  PLATFORM_CLASS(TDADetailDataLink, platform::TDetailDataLink)

 public:
  explicit TDADetailDataLink(TCustomDADataSet* data_set) : data_set_(data_set) {}
  [[nodiscard]] platform::TDataSet* GetDetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(platform::TField* field) override;
  void CheckBrowseMode() override;

 private:
  TCustomDADataSet* data_set_;
};

class TCustomDADataSet : public dataaccess::TMemDataSet, public TMacrosOwner, public IDAMonitoredObject {
  PLATFORM_CLASS(TCustomDADataSet, dataaccess::TMemDataSet)

 public:
  explicit TCustomDADataSet(platform::TComponent* owner) : TCustomDADataSet(owner, nullptr) {}
  ~TCustomDADataSet() override;

  // Raises, once the record is cancelled, what ending its lock raised.
  void Cancel() override;

  // ---- Connection and SQL
  [[nodiscard]] TCustomDAConnection* Connection() const { return connection_; }
  void SetConnection(TCustomDAConnection* value);
  [[nodiscard]] TDATransaction* Transaction() const { return transaction_; }
  virtual void SetTransaction(TDATransaction* value);
  [[nodiscard]] TDATransaction* UpdateTransaction() const { return update_transaction_; }
  void SetUpdateTransaction(TDATransaction* value);
  [[nodiscard]] platform::TStrings* SQL() const { return command_->SQL(); }
  void SetSQL(platform::TStrings* value) { command_->SetSQL(value); }
  [[nodiscard]] TDAParams* Params() const { return command_->Params(); }
  void SetParams(TDAParams* value) { command_->SetParams(value); }
  [[nodiscard]] int ParamCount() const { return Params()->Count(); }
  [[nodiscard]] bool ParamCheck() const { return command_->ParamCheck(); }
  void SetParamCheck(bool value) { command_->SetParamCheck(value); }
  [[nodiscard]] TMacros* Macros() const { return command_->Macros(); }
  [[nodiscard]] TDAParam* FindParam(const String& name) const { return Params()->FindParam(name); }
  [[nodiscard]] TDAParam* ParamByName(const String& name) const { return Params()->ParamByName(name); }
  [[nodiscard]] TMacro* FindMacro(const String& name) const { return Macros()->FindMacro(name); }
  [[nodiscard]] TMacro* MacroByName(const String& name) const { return Macros()->MacroByName(name); }
  // The SQL as sent: macros expanded, filter and master/detail conditions added.
  [[nodiscard]] virtual String FinalSQL();
  [[nodiscard]] TCustomDASQL* Command() const { return command_.get(); }
  [[nodiscard]] TDADataSetOptions* Options() const { return options_.get(); }
  void SetOptions(TDADataSetOptions* value) { options_->Assign(value); }
  [[nodiscard]] bool Debug() const { return debug_; }
  void SetDebug(bool value);

  // ---- Fetch control
  [[nodiscard]] int32_t FetchRows() const { return fetch_rows_; }
  void SetFetchRows(int32_t value);
  [[nodiscard]] virtual bool GetFetchAll() const { return fetch_all_; }
  virtual void SetFetchAll(bool value);
  [[nodiscard]] bool UniDirectional() const { return uni_directional_; }
  void SetUniDirectional(bool value);
  [[nodiscard]] bool AutoCommit() const { return auto_commit_; }
  void SetAutoCommit(bool value);
  [[nodiscard]] bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value);
  [[nodiscard]] int32_t RowsAffected() const { return rows_affected_; }
  [[nodiscard]] int64_t LastInsertId() const { return last_insert_id_; }
  [[nodiscard]] bool Disconnected() const { return disconnected_; }
  void SetDisconnected(bool value) { disconnected_ = value; }

  // ---- Operations
  void Prepare() override;
  void UnPrepare() override;
  using TMemDataSet::ApplyUpdates;
  // Inside the connection's failover scope (run again after a reconnect).
  void ApplyUpdates(dataaccess::TUpdateRecKinds kinds) override;
  // `tr` is lost with its session: the rows this dataset applied in it
  // are pending again.
  void PendRowsOfLostTransaction(TDATransaction* tr);
  // `tr` went back to a savepoint of `mark`: the rows this dataset applied
  // in it since are pending again, those posted since the server's as they
  // were at the savepoint.
  void PendRowsAppliedSince(TDATransaction* tr, uint64_t mark);
  // Whether the record of `serial` holds a cached change applied in the
  // update transaction, still running: its rollback makes it pending again.
  [[nodiscard]] bool AppliedInRunningTransaction(uint64_t serial);
  // Whether any record holds such a change.
  [[nodiscard]] bool HoldsAppliedInRunningTransaction();
  // A statement's text in `tr` went back to a savepoint this dataset does
  // not know: each row posted in it so far may hold what it held before
  // any of its posts there, and each cached change applied in it may be
  // undone (it is pending again, to be sent once more). With `since`, only
  // the rows posted or applied at savepoint mark `since` or later.
  void DoubtRowsPosted(TDATransaction* tr, uint64_t since = 0);
  // `tr` committed: the rows posted or applied in it are the server's.
  void ForgetRowsOfCommittedTransaction(TDATransaction* tr);
  // The values of each data field the server held for a row, as a lock
  // compares them.
  using TRowValues = std::vector<std::pair<platform::TField*, Variant>>;
  // The row of `serial` was posted (without cached updates) inside `tr`,
  // running: what the server held for it before `tr` is kept, should `tr`
  // end without its changes (a post again in it keeps the first values).
  // `moved`: the post deleted the row or changed its key; `after`: what it
  // wrote (empty for a delete).
  void NotePostedRow(TDATransaction* tr, uint64_t serial, TRowValues before, bool moved, TRowValues after);
  // How many sets of values are kept for the rows posted in the running
  // transaction (what it costs in memory).
  [[nodiscard]] size_t PostedRowCopies() const;
  // What the server holds for the active row, whose posts a lost or
  // rolled back transaction took with it; nullptr when the record's own
  // values are the server's.
  [[nodiscard]] const TRowValues* ActiveUndonePost();
  // The active record holds the server's values again.
  void ForgetActiveUndonePost();
  // Whether a statement's text may have undone the active row's posts (in
  // its transaction, or in one that committed since).
  [[nodiscard]] bool ActivePostDoubted();
  // For such a row, read from the server: whether it holds what it held
  // before one of those posts (`held` tells, the latest first); those from
  // that one on are undone then. Either way the row is no longer in doubt.
  [[nodiscard]] bool SettleDoubtedPost(const std::function<bool(const TRowValues&)>& held);
  // Whether the cached change being applied was applied before a
  // statement's text went back to a savepoint: the server may hold it
  // already.
  [[nodiscard]] bool ApplyingDoubtedChange();
  void ForgetDoubtedChange();
  // The values (each updating-table field's, dates as stored) the doubted
  // change being applied went out with before; nullptr when not known.
  [[nodiscard]] const TRowValues* DoubtedChangeValues();
  // The active record, an insert a statement's text may have undone, is
  // being deleted: the server may hold its row, so a delete goes out for it
  // (settled as any doubted change) instead of the record being dropped.
  void DeletingDoubtedInsert();
  // The cached change being applied went out (or holds) with `values`:
  // kept while its transaction runs, should a text undo it.
  void NoteAppliedValues(TRowValues values);
  // The item serial of the active record (0 when none).
  [[nodiscard]] uint64_t ActiveRowSerial();
  virtual void Execute();
  void ExecSQL() { Execute(); }
  [[nodiscard]] bool Executing() const;
  [[nodiscard]] bool Fetching() const;
  [[nodiscard]] bool FetchingAll() const;
  [[nodiscard]] virtual bool Fetched() const;
  [[nodiscard]] virtual bool IsQuery() const;
  void SetActive(bool value) override;
  void SetFiltered(bool value) override;
  // Copies the SQL, update statements, parameters, macros, links and
  // options to another SQL dataset (the record-store settings first).
  void AssignTo(platform::TPersistent* dest) override;

  // ---- Master/detail
  [[nodiscard]] platform::TDataSource* MasterSource() const;
  void SetMasterSource(platform::TDataSource* value);
  [[nodiscard]] const String& MasterFields() const { return master_fields_; }
  void SetMasterFields(const String& value);
  [[nodiscard]] const String& DetailFields() const { return detail_fields_; }
  void SetDetailFields(const String& value);
  [[nodiscard]] bool HasFieldLink() const;
  // The master and detail field names paired in order (the longer list's
  // extra names have no partner).
  [[nodiscard]] std::vector<std::pair<String, String>> FieldLinkNames() const;
  // The master and detail fields of the link: by the parameters named
  // after master fields, else by the two field lists.
  void GetDetailLinkFields(std::vector<platform::TField*>& master_fields,
                           std::vector<platform::TField*>& detail_fields);
  void MasterRecordChanged();
  void RequeryDetail();
  bool ApplyMasterValues(TDAParams* params);
  // `param` shares `object` (a fresh object of its own for none); whether
  // that is another object than it held.
  static bool AttachParamObject(TDAParam* param, dataaccess::TSharedObject* object);

  // ---- Keys, refresh, locking, final SQL
  [[nodiscard]] const String& KeyFields() const { return key_fields_; }
  virtual void SetKeyFields(const String& value);
  [[nodiscard]] const String& UpdatingTable() const { return updating_table_; }
  virtual void SetUpdatingTable(const String& value);
  [[nodiscard]] const String& FilterSQL() const { return filter_sql_; }
  void SetFilterSQL(const String& value);
  [[nodiscard]] TRefreshOptions RefreshOptions() const { return refresh_options_; }
  void SetRefreshOptions(TRefreshOptions value) { refresh_options_ = value; }
  [[nodiscard]] TLockMode LockMode() const { return lock_mode_; }
  void SetLockMode(TLockMode value) { lock_mode_ = value; }
  [[nodiscard]] bool DMLRefresh() const { return dml_refresh_; }
  void SetDMLRefresh(bool value) { dml_refresh_ = value; }
  // Whether `expression` is a literal (in parentheses or not); its text,
  // unquoted, goes to `value`.
  [[nodiscard]] static bool ParseDefaultExpression(platform::TField* field, const String& expression, String& value);
  // Re-reads the current row with the refresh statement.
  void RefreshRecord();
  // Locks the current row with the lock statement (inside the savepoint
  // "LOCK_" + Name); UnLock rolls back to it.
  void Lock();
  void UnLock();
  // Re-reads the rows of the final SQL into the record store without
  // sending anything: changed rows are stored, new rows appended, and with
  // `check_deleted` rows the server no longer has are removed. The cursor
  // returns to the row of the same key.
  void RefreshQuick(bool check_deleted);
  // The key fields (else the non-blob data fields) and the current row's
  // values of them: the value for one field, a variant array for several.
  [[nodiscard]] Variant CaptureKeyValues(std::vector<platform::TField*>& fields);
  // Moves to the row whose key fields hold `values` (missing trailing values
  // are unassigned); FindNearest to the nearest row at or after them.
  bool FindKey(const std::vector<Variant>& values);
  bool FindNearest(const std::vector<Variant>& values);
  // Moves to the row whose key values are those of `other`'s current row.
  void GotoCurrent(TCustomDADataSet* other);
  // The user's update statement of a kind (nullptr for stQuery and others).
  [[nodiscard]] platform::TStrings* UpdateSQL(TStatementType type) const;
  [[nodiscard]] platform::TStrings* SQLInsert() const { return UpdateSQL(stInsert); }
  [[nodiscard]] platform::TStrings* SQLUpdate() const { return UpdateSQL(stUpdate); }
  [[nodiscard]] platform::TStrings* SQLDelete() const { return UpdateSQL(stDelete); }
  [[nodiscard]] platform::TStrings* SQLLock() const { return UpdateSQL(stLock); }
  [[nodiscard]] platform::TStrings* SQLRefresh() const { return UpdateSQL(stRefresh); }
  [[nodiscard]] TStatementTypes GetUpdateSQLStatementTypes() const;
  // The update component whose statements (or objects) replace the
  // dataset's own update SQL; not owned.
  [[nodiscard]] TCustomDAUpdateSQL* UpdateObject() const { return update_object_; }
  void SetUpdateObject(TCustomDAUpdateSQL* value);
  // The text of a generated or user statement for the current record.
  [[nodiscard]] String GetUpdateStatement(TStatementType type);

  [[nodiscard]] dataaccess::TLocateExOptions FindKeyOptions() const { return find_key_options_; }

  // ---- Field access by descriptor
  using TMemDataSet::GetFieldDesc;
  // The field of the descriptor's number; none when no field has it.
  [[nodiscard]] platform::TField* GetField(const dataaccess::TFieldDesc* field_desc) const;
  // The record set's descriptor of field number `field_no` (1-based); none
  // out of range or without a record set.
  [[nodiscard]] dataaccess::TFieldDesc* GetFieldDesc(int field_no) const;
  // These raise "Field %s not found" for an unknown name or without a
  // record set.
  [[nodiscard]] dataaccess::TDataTypeCode GetDataType(const String& field_name) const;
  // The length (precision) and scale of a numeric field, 0 for others.
  [[nodiscard]] int GetFieldPrecision(const String& field_name) const;
  [[nodiscard]] int GetFieldScale(const String& field_name) const;
  // The object (blob, array...) of the active record's field; none without
  // an active record; "Field is not BLOB" for a plain value.
  [[nodiscard]] dataaccess::TSharedObject* GetFieldObject(const String& field_name);
  [[nodiscard]] dataaccess::TSharedObject* FieldObjectOf(dataaccess::TFieldDesc* field_desc);
  // With the connection's ConvertEOL a memo read through a stream has CR LF
  // line ends (the converted text counts as the value read, not a change).
  [[nodiscard]] std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField* field,
                                                                    platform::TBlobStreamMode mode) override;

  // ---- Provider support (the calls of a remote-data layer)
  [[nodiscard]] bool ProviderInTransaction() const;
  // Only with a connection and auto-commit on the dataset and the connection.
  void ProviderStartTransaction();
  void ProviderEndTransaction(bool commit);
  // Runs `sql` with each "?" numbered ":1", ":2", ... and the values by
  // position; answers the rows affected. With `result_set` the dataset
  // that ran the statement is handed out.
  int ProviderExecuteStatement(const String& sql, const std::vector<Variant>& params,
                               std::unique_ptr<TCustomDADataSet>* result_set);
  [[nodiscard]] static String ProviderQuoteChar() { return u"\""; }
  [[nodiscard]] TDAParams* ProviderGetParams() const { return Params(); }
  [[nodiscard]] static bool ProviderIsSQLBased() { return true; }
  [[nodiscard]] static bool ProviderIsSQLSupported() { return true; }
  // Re-opens an open dataset.
  void ProviderReset();
  // Applies one record of a delta: OnUpdateRecord when it answers
  // uaApplied, else the user statement of the kind (nothing generated);
  // false when there is none.
  bool ProviderUpdateRecord(platform::TUpdateKind kind, platform::TDataSet* delta);
  void ProviderSetParams(TDAParams* params);
  void ProviderSetCommandText(const String& text);
  struct TProviderOrder {
    String Fields, DescFields;
  };
  // The ORDER BY list as field names (numbers name field definitions).
  [[nodiscard]] TProviderOrder ProviderDefaultOrder();
  // The key fields a remote-data layer uses: fields flagged as key, else
  // the answer kept since the last open, else KeyFields, else the names the
  // service gives, else the key the service finds. The answer is kept.
  [[nodiscard]] String EffectiveKeyFields();
  // The names of the key the service finds (EffectiveKeyFields).
  [[nodiscard]] String FoundKeyFieldNames();
  [[nodiscard]] String ProviderTableName();

  // ---- Clause editing of the SQL
  void AddWhere(const String& condition);
  void DeleteWhere();
  void SetOrderBy(const String& fields);
  [[nodiscard]] String GetOrderBy();
  [[nodiscard]] String BaseSQL() const;
  // Remembers the SQL text as the base SQL (RestoreSQL brings it back).
  void SaveSQL();
  void RestoreSQL();
  [[nodiscard]] bool SQLSaved() const { return !base_sql_.empty(); }
  // The lexer of the clause routines: the generic SQL one here; a dataset
  // bound to a provider uses its dialect's.
  [[nodiscard]] virtual TSQLParserClass ClauseParserClass() const { return CreateBaseSQLParser; }
  // A condition or ordering text before it enters the SQL (unchanged here).
  [[nodiscard]] virtual String ClauseText(const String& text) { return text; }

  // ---- Internals reached by the service, updater and command
  [[nodiscard]] TCRRecordSet* IRecordSet() const;
  void CheckIRecordSet();
  void FreeIRecordSet();
  [[nodiscard]] virtual TCustomDAConnection* UsedConnection() const { return connection_; }
  [[nodiscard]] virtual TDATransaction* UsedTransaction() const;
  [[nodiscard]] virtual TDATransaction* UsedUpdateTransaction() const;
  virtual void BeginConnection(bool no_connect_check);
  virtual void EndConnection();
  void CheckConnection() { BeginConnection(false); }
  virtual void Disconnect(bool abort);
  void ConnectChange(platform::TObject* sender, bool connecting);
  void DoAfterExecute(bool result);
  void MacroChanged(TMacro* macro) override;
  // Called by the internal SQL component when its text changes.
  void SQLTextChanged(bool lock_assemble);
  [[nodiscard]] dataaccess::TSQLInfo* SQLInfo();
  [[nodiscard]] TDADataSetService* Service() const;
  [[nodiscard]] bool LockDebug() const { return lock_debug_; }
  void SetLockDebug(bool value) { lock_debug_ = value; }
  [[nodiscard]] bool Report() const;
  [[nodiscard]] const TDASQLMonitorClass& Monitor() const;

  TBeforeExecuteEvent BeforeExecute;
  TAfterExecuteEvent AfterExecute;
  TBeforeFetchEvent BeforeFetch;
  TAfterFetchEvent AfterFetch;
  TUpdateExecuteEvent BeforeUpdateExecute;
  TUpdateExecuteEvent AfterUpdateExecute;
  [[nodiscard]] bool HasBeforeUpdateExecute() const { return static_cast<bool>(BeforeUpdateExecute); }

  [[nodiscard]] TDAMonitorObjectType MonitorObjectType() const override { return motDataSet; }
  [[nodiscard]] platform::TObject* MonitorParent() const override { return connection_; }
  [[nodiscard]] int32_t MonitorRowsAffected() const override { return rows_affected_; }
  [[nodiscard]] bool MonitorDebug() const override { return debug_; }

 protected:
  // `internal_sql`: the internal SQL component a subclass supplies (its
  // universal kind); a plain one when none.
  TCustomDADataSet(platform::TComponent* owner, std::unique_ptr<TCustomDASQL> internal_sql);
  friend class TDADetailDataLink;
  friend class TDADataSetOptions;
  friend class TDADataSetService;
  friend class TDADataSetUpdater;

  void CreateData() override;
  // Rows applied in a transaction still running and then forgotten by the
  // cache are posted rows of that transaction: its loss names them.
  void ForgettingAppliedUpdates() override;
  // A cancelled change is no longer in doubt.
  void UpdatesCancelled() override;
  void RevertingRecord() override;
  void AttachData(std::unique_ptr<dataaccess::TData> data) override;
  // The internal SQL component's map.
  [[nodiscard]] const dataaccess::TDataTypesMap& GetDataTypesMapClass() const override;
  [[nodiscard]] dataaccess::TDataSetServiceClass GetDataSetServiceClass() const override;
  [[nodiscard]] bool IsDataSetServiceOfClass(const dataaccess::TDataSetService* service) const override;
  void ReopenRecordStore() override;
  void OpenCursor(bool info_query) override;
  void InternalOpen() override;
  void CloseCursor() override;
  void InternalClose() override;
  void InternalRefresh() override;
  void CheckNoPendingUpdates();
  void DoAfterOpen() override;
  void DoAfterScroll() override;
  void DoOnNewRecord() override;
  // A row the server sent (StoringServerRow) fires no edit, insert,
  // post, cancel or scroll events.
  void DoBeforeEdit() override;
  void DoAfterEdit() override;
  void DoBeforeInsert() override;
  void DoAfterInsert() override;
  void DoBeforePost() override;
  void DoAfterPost() override;
  void DoBeforeCancel() override;
  void DoAfterCancel() override;
  void DoBeforeScroll() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalCancel() override;
  [[nodiscard]] bool GetCanModify() const override;
  [[nodiscard]] int GetRecordCount() const override;
  [[nodiscard]] platform::TDataSource* GetDataSource() const override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  void Loaded() override;
  void DefineProperties(platform::TFiler* filer) override;
  void HandleDataEvent(platform::TDataEvent event, intptr_t info) override;
  // New records take their fields' default expressions.
  void AssignFieldDefaults() override;
  virtual void InternalExecute();
  virtual void BeforeOpenCursor(bool info_query) {}
  virtual void AfterOpenCursor(bool info_query) {}
  void DoBeforeFetch(bool& cancel);
  void DoAfterFetch();
  void DoAfterExecFetch(bool result);
  void ReopenForLink();
  void RescanSQL();
  void UpdateSQLChanged();

 private:
  void WriteRecordSetProp(dataaccess::TCRPropId prop, const Variant& value);
  // The updater when the edit goes to the server (none for a local update).
  [[nodiscard]] TDADataSetUpdater* EditUpdater();
  // No row is kept as posted in a running transaction.
  void ForgetPostedRows();
  // The dataset closes: what it kept for the rows it posted in the running
  // transaction goes to the transaction, for the datasets that post them
  // after it.
  void HandOverPostedRows();
  // The columns and values of the updating table's key in `values`, as
  // text ("" when the row has no key).
  [[nodiscard]] String PostedRowKey(const TRowValues& values);
  // The updating table's columns of `values`, by name.
  [[nodiscard]] std::vector<std::pair<String, Variant>> ColumnValues(const TRowValues& values);
  // Hands to `tr` what the posts of the row of `serial` wrote since `mark`
  // and what the server holds again (`held`), as they are undone.
  void KeepUndonePosts(TDATransaction* tr, uint64_t serial, uint64_t mark, const TRowValues& held);
  // The active record read a row whose posts (another dataset's) a
  // rollback undid: what the server holds for it, kept as the record's
  // undone post; nullptr when it read no such row.
  [[nodiscard]] const TRowValues* ReadUndonePost(uint64_t serial);

 public:
  // The active record's change went out: what was kept for its row (under
  // its key before the change and after) is the server's no longer.
  void SentChangeOfUndoneRow();

 private:
  // Another dataset of the connection posted the row `before` shows (of
  // `serial`) in `tr` earlier, and this one read it after: the values the
  // other kept (or one closed since, as the transaction keeps it) for the
  // savepoint marks after the last of `marked` (all when `first`) up to
  // `mark` are this row's too, taken into `marked`.
  // `key`: PostedRowKey(before).
  void TakeEarlierPosts(TDATransaction* tr, uint64_t serial, std::vector<std::pair<uint64_t, TRowValues>>& marked,
                        bool first, uint64_t mark, const String& key, const TRowValues& before);
  // While set, the record being written is a row read from the server
  // (a re-read, a merged or appended row): no user edit, so no events, no
  // default values, and a read-only dataset takes it.
  bool storing_server_row_ = false;
  // What ending the row lock raised while the record was being cancelled.
  std::exception_ptr unlock_failure_;
  // Local master/detail: whether a record's detail fields hold the master's
  // values (null matches null only).
  [[nodiscard]] bool LocalDetailFilter(void* rec_buf);
  struct TLocalMDLink;
  [[nodiscard]] bool HoldsLinkValues(void* rec_buf, const std::vector<TLocalMDLink>& links);
  // The detail field number and the master's current value of each link.
  [[nodiscard]] std::vector<TLocalMDLink> MasterLinkValues();
  // Whether every record of the store holds the master's current values.
  [[nodiscard]] bool RecordsHoldMasterValues();
  void InstallLocalDetailFilter();
  void CopyMasterFieldValue(const String& master_field, const String& detail_field);
  void ReplaceSQLKeepingBase(const String& new_sql);

  TCustomDAConnection* connection_ = nullptr;
  TDATransaction* transaction_ = nullptr;
  TDATransaction* update_transaction_ = nullptr;
  int32_t fetch_rows_ = 25;
  std::unique_ptr<TDADetailDataLink> data_link_;
  bool debug_ = false;
  bool read_only_ = false;
  bool uni_directional_ = false;
  bool auto_commit_ = true;
  TRefreshOptions refresh_options_;
  std::unique_ptr<TDADataSetOptions> options_;
  String base_sql_;
  std::unique_ptr<dataaccess::TWin32Timer> detail_refresh_timer_;
  TLockMode lock_mode_ = lmNone;
  String key_fields_;
  bool dml_refresh_ = false;
  dataaccess::TLocateExOptions find_key_options_;
  bool disconnected_ = false;
  String old_key_fields_;
  String old_table_name_;
  int32_t rows_affected_ = -1;
  std::unique_ptr<TCustomDASQL> command_;
  String filter_sql_;
  String updating_table_;
  String master_fields_, detail_fields_;
  bool lock_debug_ = false;
  std::array<std::unique_ptr<platform::TStringList>, 10> update_sql_;
  int32_t record_count_ = 0;
  int64_t last_insert_id_ = 0;
  bool fetch_all_ = false;
  bool fetch_canceled_ = false;
  bool streamed_open_ = false;
  bool open_connection_held_ = false;
  bool in_execute_ = false;
  bool after_execute_ran_ = false;
  // The open that reads the rows of a statement Execute ran already.
  bool opening_executed_ = false;
  // The record set described its fields (again).
  bool fields_described_ = false;
  TCustomDAUpdateSQL* update_object_ = nullptr;
  // Local master/detail: the detail field number and the master's value.
  struct TLocalMDLink {
    int FieldNo;
    Variant Value;
  };
  std::vector<TLocalMDLink> local_md_links_;
  // The content of each master blob a detail parameter shares, as last
  // taken (by parameter name; no entry: null): the master edits its blob
  // in place.
  std::map<String, std::optional<std::vector<uint8_t>>> master_blob_values_;
  // The rows were read with values the master was still editing: its post
  // reads them again (the server may have moved them, by a cascade).
  bool read_for_unposted_master_ = false;
  bool scanning_update_sql_ = false;
  // The rows (by item serial) applied in a transaction still running, each
  // with the transaction's savepoint mark when it was applied, and which one
  // it is: a lost session takes them with it.
  TDATransaction* applied_transaction_ = nullptr;
  uint64_t applied_generation_ = 0;
  struct TAppliedRow {
    uint64_t mark = 0;
    TRowValues values;  // what it went out with
  };
  std::unordered_map<uint64_t, TAppliedRow> applied_in_transaction_;
  // Each cached change applied in `tr` (as it runs now) that `pend` takes
  // (it may move from the row) is pending again; false, walking nothing,
  // when the applied rows are not `tr`'s as it runs now or the dataset is
  // closed.
  bool PendAppliedRows(TDATransaction* tr, const std::function<bool(uint64_t, TAppliedRow&)>& pend);
  // The values of the rows the apply running now sent, by item serial.
  std::unordered_map<uint64_t, TRowValues> applying_values_;
  // Applied rows made pending again by a statement's text that went back
  // to a savepoint, with the values they went out with: sent once more,
  // the server may hold them already.
  std::unordered_map<uint64_t, TRowValues> doubted_changes_;
  // The rows (by item serial) posted without cached updates in a
  // transaction still running, and which one it is, with the server's
  // values before it; those of a transaction that ended without its
  // changes.
  TDATransaction* posted_transaction_ = nullptr;
  uint64_t posted_generation_ = 0;
  // Each row's values by the savepoint mark of the post that changed them
  // first there, earliest first.
  std::unordered_map<uint64_t, std::vector<std::pair<uint64_t, TRowValues>>> posted_in_transaction_;
  // Those rows by their key before the first post (PostedRowKey), and
  // those a post deleted or gave another key, with the savepoint mark of
  // the first such post.
  std::unordered_map<String, uint64_t> posted_by_key_;
  // What the rows' posts wrote, by the savepoint mark of the last post
  // there, earliest first: a rollback hands them to the transaction, for
  // the datasets that read the row after one of them.
  struct TPostWritten {
    uint64_t mark = 0;
    String key;
    std::vector<std::pair<String, Variant>> columns;
  };
  std::unordered_map<uint64_t, std::vector<TPostWritten>> posted_after_;
  // The updating table's columns (with their names) and key fields as the
  // last of those posts found them.
  std::vector<std::pair<platform::TField*, String>> posted_columns_;
  std::vector<platform::TField*> posted_keys_;
  std::unordered_map<uint64_t, uint64_t> moved_in_transaction_;
  std::unordered_map<uint64_t, TRowValues> undone_posts_;
  // The rows of posted_in_transaction_ a statement's text may have undone.
  std::unordered_set<uint64_t> doubted_posts_;
  // Such rows whose transaction committed before their next lock: what
  // each held before its posts there, the latest last.
  std::unordered_map<uint64_t, std::vector<TRowValues>> committed_doubts_;
  std::function<void(platform::TObject*)> detail_timer_proc_;
  std::function<void(platform::TObject*)> update_sql_changed_proc_;
};

}  // namespace uni
