// The SQL dataset's service and updater. The service knows the dataset's
// key fields and updating table, generates the INSERT, UPDATE, DELETE,
// lock and refresh statements for a record (TDASQLGenerator), and runs the
// record-count query; the updater sends a record's change to the server
// through an update command, checks the rows it touched, locks and
// re-reads rows, and collects statements into batches.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "dataaccess/common/data_set_service.h"
#include "dataaccess/common/sql_info.h"
#include "dataaccess/components/da_params.h"
#include "dataaccess/components/da_sql.h"
#include "dataaccess/components/sql_clauses.h"
#include "platform/core/scope_exit.h"

namespace platform {
class TField;
}

namespace dataaccess {
class TCRCommand;
class TCRFieldDesc;
class TCRTableInfo;
}

namespace uni {

class TCustomDADataSet;
class TDADataSetService;
class TDATransaction;
class UndoableChange;

// Builds update statements. Every value travels as a parameter, so no
// value is ever part of the statement's text. While a parameter collection
// is filled, each marker gets a parameter and an information item (the
// field and whether its old value is meant) of the same index: the
// statement is filled by position, never by looking names up.
// The value a statement of `type` compares a field with: its value before
// the edit (a refresh reads the row by its present values).
[[nodiscard]] Variant StatementOldValue(platform::TField* field, TStatementType type);
// The same value as the record holds it (the row's text untrimmed, its
// date-times to the microsecond), which is what the server compares.
[[nodiscard]] Variant StatementStoredOldValue(platform::TField* field, TStatementType type);
// Kinds whose field value is not the one the record holds: text trimmed,
// date-times rounded to the millisecond.
[[nodiscard]] bool FieldValueLosesStoredValue(platform::TFieldType type);
// Date, time and date-time kinds (a lock compares them as the record holds
// them).
[[nodiscard]] bool IsDateTimeType(platform::TFieldType type);

// Whether two values of a field are the same; byte arrays (bytea, blobs)
// compare by their bytes, and values that cannot be compared differ.
[[nodiscard]] bool SameFieldValue(const Variant& a, const Variant& b);

// The field types that generated statements leave out of row conditions
// and RETURNING lists (large values and server objects).
[[nodiscard]] bool IsBlobType(platform::TFieldType type);

class TDASQLGenerator {
 public:
  explicit TDASQLGenerator(TDADataSetService* service) : service_(service) {}
  virtual ~TDASQLGenerator() = default;

  // The statement for the dataset's current record (modified fields only,
  // unless UpdateAllFields); `params` and `info` receive one parameter and
  // one item per marker. Without `params` the markers are ":NAME" and
  // ":Old_NAME" (a text to show).
  [[nodiscard]] String GenerateSQL(TStatementType type, TDAParams* params, bool modified_only,
                                   TDAParamsInfo* info = nullptr);
  // The refresh statement a lock text ("FOR ...") follows: it finds the
  // row by the values a lock compares (those before the edit), which its
  // parameters are filled with.
  [[nodiscard]] String GenerateLockingRefresh(TDAParams* params, TDAParamsInfo* info = nullptr);
  // The class of the information items (a provider's adds what it needs).
  [[nodiscard]] virtual platform::TCollectionItemClass ParamInfoClass() const { return TDAParamInfo::StaticClass(); }
  // Whether the markers of a statement of `type` being filled are
  // positional; named markers are filled by the generated names.
  [[nodiscard]] virtual bool PositionalMarkers(TStatementType /*type*/) const { return false; }
  [[nodiscard]] String QuoteName(const String& name) const;
  // "SELECT " and the list.
  [[nodiscard]] static String GenerateSelectValues(const String& values_list) { return u"SELECT " + values_list; }
  // "SELECT * FROM table", CR, optional "ORDER BY fields", CR.
  [[nodiscard]] String GenerateTableSQL(const String& table_name, const String& order_fields) const;
  // A column alias "_n" of the record-set field n (0-based) and back (-1
  // for a text of another form).
  [[nodiscard]] static String ColumnAlias(int index);
  [[nodiscard]] static int AliasIndex(const String& text);

  // Whether a field's value counts as null: with `old` the value a
  // statement of `type` compares it with, else the value it writes.
  [[nodiscard]] virtual bool ValueIsNull(platform::TField* field, bool old, TStatementType type);
  // Whether a statement that writes modified fields only writes `field`.
  [[nodiscard]] virtual bool ValueChanged(platform::TField* field);
  // Whether a row without a key may be found by `field`'s value (its type
  // has an equality that tells two values apart, and is no large value).
  [[nodiscard]] virtual bool ComparesInRowCondition(platform::TField* field);
  // Whether an UPDATE of all fields writes `field`, which the edit left as
  // it was: not when the record holds its value less exactly than the
  // server, since writing it back would change it.
  [[nodiscard]] virtual bool WritesUnchanged(platform::TField* /*field*/) { return true; }
  // The operator a row condition of `type` compares `field` by (" = ").
  [[nodiscard]] virtual String ConditionOperator(platform::TField* field, TStatementType type);
  // The refresh reads the row through the dataset's own statement.
  [[nodiscard]] bool RefreshReadsOwnSQL() const;

 protected:
  // The column name of a field, quoted as the options say.
  [[nodiscard]] String FieldSQLName(platform::TField* field) const;
  // The parameter name of a field ("Old_" in front for the old value),
  // numbered apart from the dataset's own parameters.
  [[nodiscard]] String ParamName(platform::TField* field, bool old) const;
  // Writes the marker of a field's parameter into `sb` (one of the pieces
  // below) and, while a collection is filled, adds the parameter and its
  // information item.
  virtual void AppendParam(String& sb, platform::TField* field, bool old, TStatementType type);
  // The named marker of a parameter name, quoted when needed.
  [[nodiscard]] String NamedMarker(platform::TField* field, bool old) const;
  [[nodiscard]] TDAParams* FilledParams() const { return params_; }
  [[nodiscard]] TDAParamsInfo* FilledInfo() const { return info_; }
  // The parameter and information item of a marker just written.
  TDAParamInfo* AddParamItems(const String& name, platform::TField* field, bool old);
  // The key fields a statement finds a row by; a KeyFields field of
  // another table of the SELECT is refused.
  [[nodiscard]] std::vector<platform::TField*> TableKeyFields() const;
  // The row condition of a statement of `type` into cond_sb_.
  void BuildConditions(TStatementType type);
  virtual void BuildInsert(const String& table_sql, bool modified_only);
  virtual void BuildUpdate(const String& table_sql, bool modified_only);
  virtual void BuildLock(const String& table_sql);
  [[nodiscard]] String Joined() const;

  TDADataSetService* service_;
  // The pieces of the statement being built, joined in this order.
  String header_, fld_sb_, middle_, fld_param_sb_, cond_sb_, footer_;

 private:
  void BuildStatement(TStatementType type, bool modified_only);
  bool compare_as_lock_ = false;  // row conditions test the lock's values for null
  TDAParams* params_ = nullptr;
  TDAParamsInfo* info_ = nullptr;
};

// Who started the transaction a row lock runs in.
enum TLockTrStarted : uint8_t {
  ltsNone,                     // the transaction was active already
  ltsOnLock,                   // started for a row lock
  ltsOnLockCachedUpdates,      // started for a lock while cached changes pile up
  ltsBeforeLockCachedUpdates,  // a cached-updates savepoint in an active transaction
};

// The parameters a generated statement was built with: parameter i and
// information item i belong to the statement's i-th marker.
struct TGeneratedParams {
  explicit TGeneratedParams(platform::TCollectionItemClass info_class) : info(info_class) {}
  TDAParams params;
  TDAParamsInfo info;
  bool positional = false;  // "$n" markers, else named ones
  // The select list names its columns "_n" after their fields' positions.
  bool aliased_columns = false;
};

class TDADataSetUpdater : public dataaccess::TDataSetUpdater {
 public:
  explicit TDADataSetUpdater(TDADataSetService* owner);
  ~TDADataSetUpdater() override;

  [[nodiscard]] TCustomDADataSet* DADataSet() const { return data_set_; }
  // Runs the statement of `types` for the current record and answers the
  // rows it touched, -1 when there was no statement to send (an update
  // that changed no field). A change that touches other than one row, or a
  // refresh or lock that reads other than one, fails under StrictUpdate.
  // The set stands for one statement (StatementKind): {stLock, stRefresh}
  // locks the row and stores what it reads into the record.
  virtual int PerformSQL(TStatementTypes types);
  int PerformSQL(TStatementType type) { return PerformSQL(TStatementTypes{type}); }
  // An insert or append began (the new record exists, OnNewRecord follows).
  virtual void PrepareInsert() {}
  // The command that runs update statements of `type`: one per kind, made
  // on first use and kept (with its prepared state) until the updater goes.
  [[nodiscard]] TCustomDASQL* UpdateQuery(TStatementType type = stCustom);
  // The query that reads the rows of a statement of `type` (refresh, lock,
  // a change that returns its row; stCustom: any query of the updater's):
  // one per kind, kept like the commands, set up for the dataset each time.
  [[nodiscard]] TCustomDADataSet* RowQuery(TStatementType type);
  // Closing the dataset's cursor unprepares the update commands.
  void UnPrepareUpdateComponents();
  // The text of the dataset's own list of `type` with the short forms
  // expanded: a refresh "WHERE cond" is the final SQL with cond added, a
  // lock "FOR ..." is the refresh text, "\r" and the lock text.
  [[nodiscard]] String UpdateStatementText(TStatementType type);
  // Whether the lock statement also reads the row (no refresh before edit
  // is needed then).
  [[nodiscard]] bool LockAlsoRefreshes();
  // Runs `sql` and answers the first value of its first row.
  Variant SelectDbValue(const String& operation_name, const String& sql);
  // Runs `sql` and answers the first value of every row.
  std::vector<Variant> SelectDbValues(const String& operation_name, const String& sql);

  // Runs the user statement of a delta record's kind with the delta's
  // values (OLD_NAME: the old value; NAME: the new value, else the old);
  // false when there is no such statement. Under StrictUpdate a statement
  // that changes other than one row raises "Update failed. Found %d
  // records" and is undone.
  bool ApplyFromDelta(platform::TUpdateKind kind, platform::TDataSet* delta);

  // ---- Lock transaction and row locks
  // "LOCK_" (or "LOCK_CU_" for the savepoint of a series of cached changes)
  // and the dataset's name, at most 30 characters.
  [[nodiscard]] String LockSavepointName(bool cached_updates) const;
  void BeginLockTransaction(const String& name, bool cached_updates);
  // Rolls the lock back; raises only when a transaction the lock started
  // fails to commit.
  void EndLockTransaction(const String& name, bool cached_updates);
  void ForgetLockTransaction();
  // A transaction the lock started that another component ended is no
  // longer the lock's: one running now is someone else's.
  void ForgetEndedLockTransaction();
  // Whether the transaction the row lock was taken in has ended since (the
  // user's commit or rollback), or went back to a savepoint set before the
  // lock: the row is no longer locked.
  [[nodiscard]] bool RowLockEnded();
  // The row lock is taken in `tr` now.
  void NoteRowLock(TDATransaction* tr);
  [[nodiscard]] TDATransaction* FixedTransaction() const { return fixed_transaction_; }
  [[nodiscard]] TLockTrStarted LockTrStarted() const { return lock_tr_started_; }
  [[nodiscard]] virtual bool SavepointsSupported() { return true; }
  bool LockRecord();
  // Ends the row lock (a transaction started for it is committed).
  bool UnLockRecord();
  // After a failed statement under the lock: back to its savepoint, then
  // the lock ends.
  void AbortLock();
  // AbortLock, and under cached updates the cached lock's end; raises
  // only when a transaction the lock started fails to commit.
  void EndFailedLock(bool cached);
  // The dataset closes: a lock still held ends (cached locks roll back
  // with the cache).
  void ReleaseLocks();
  // Hooks of the dataset's edit, delete and cancel steps.
  void PrepareEdit();
  void PrepareDelete();
  void CancelEditing();

  // ---- Re-reading rows
  // Re-reads the current row; the dataset's RowsAffected holds the count.
  bool RefreshCurrentRecord();
  // The re-read after an insert or update (the values stay in the buffer
  // being posted).
  bool RefreshAfterUpdate();
  // Merges the rows the dataset's statement reads now into the dataset by
  // key (changed rows stored, new rows appended, no statement sent for
  // them); with `check_deleted` first drops the rows whose key the server
  // no longer lists. Fails with "Unique keyfields required" without keys.
  bool RefreshChangedRecords(bool check_deleted);

 protected:
  bool SendInsert() override;
  bool SendDelete() override;
  bool SendUpdate() override;
  bool CacheChangedHook() override;
  bool CacheAppliedHook() override;
  bool CacheCanceledHook() override;
  [[nodiscard]] bool BatchActive() override;
  [[nodiscard]] bool BatchFull() override;
  void SendBatch() override;

  void CheckRowsAffected(TStatementType type, int rows);
  // Fills the parameters of `query` from the current record and runs it;
  // a generated statement's come with it.
  int ExecuteWith(TCustomDASQL& query, TStatementType type, const TGeneratedParams* generated = nullptr);
  // Runs an update object's dataset component: rows it returns are stored
  // (a refresh, a lock's check, a change's returned row).
  int ExecuteQueryObject(TCustomDADataSet& query, TStatementType type);
  // A user statement's parameters: OLD_NAME takes the field's old value,
  // NAME its new one, a number the field of that number. A parameter
  // without field fails with "Not found field corresponding parameter %s"
  // unless BeforeUpdateExecute is set. A generated statement's take the
  // field of their information item, by position (or, for named markers,
  // by the generated name); no field is looked up by name.
  // `reads_row`: the statement also re-reads the row, so the dataset's own
  // parameters fill the markers no field fills.
  void FillParams(TDAParams* params, TStatementType type, const TGeneratedParams* generated = nullptr,
                  bool reads_row = false);
  void FillParam(TDAParam* param, platform::TField* field, bool old, TStatementType type);
  // Tells the driver command where the "$n" markers of a generated
  // statement stand; nothing in the base.
  virtual void SetPlaceHolders(dataaccess::TCRCommand* /*command*/, const TDAParamsInfo& /*info*/) {}
  // The field a parameter name stands for; `old` tells the old value is meant.
  [[nodiscard]] platform::TField* FieldForParam(const String& param_name, bool& old) const;
  // The first row `query` read goes into the current record (a lock that
  // does not also refresh compares it with the record instead). With
  // `aliased_columns` a column "_n" is the record-set field n; otherwise
  // columns are taken by their names only.
  void StoreRefreshedRow(TCustomDADataSet& query, TStatementTypes types, bool aliased_columns = false);
  // Writes a row the server sent into the current record (or a new one
  // appended): no edit of the user's.
  void StoreServerRow(const std::vector<std::pair<platform::TField*, Variant>>& values, bool append);
  // While rows read from the server are written: no dataset events, the
  // fields' OnValidate/OnChange detached, and with `local_update` no
  // cached change either; all back when the answer goes.
  [[nodiscard]] platform::ScopeExit<std::function<void()>> ServerRowScope(bool local_update);
  // Ends the lock after a change: commits a transaction begun for it.
  void FinishLock(bool success);
  [[nodiscard]] bool IsPendingRecord();
  // Runs a statement that reads rows (a refresh, a lock that returns the
  // row, a change that returns what it wrote) and stores or checks its row.
  int PerformRowStatement(TStatementTypes types, const String& text, const TGeneratedParams* generated);
  // A generated statement's parameters.
  [[nodiscard]] std::unique_ptr<TGeneratedParams> NewGeneratedParams() const;
  // Whether the parameters of update statements keep the direction they
  // have (else every one becomes an input and a candidate for storing back).
  [[nodiscard]] virtual bool KeepParamTypes() { return false; }
  // Called each time an update command or row query is set up for a
  // statement, after the base's option copying.
  virtual void SetUpUpdateQuery(TCustomDASQL& /*sql*/) {}
  virtual void SetUpUpdateQuery(TCustomDADataSet& /*query*/) {}
  [[nodiscard]] bool IsReturnedParam(const TDAParam* param);
  // Runs the dataset's BeforeUpdateExecute, when assigned, on `params`.
  void BeforeUpdateExecute(TStatementTypes types, TDAParams* params);
  // Values of returned parameters go into the record being posted (a value
  // equal to the field's leaves it untouched).
  void StoreReturnedParams(TDAParams* params);
  // Whether values a change returns go into the record (ReturnParams or
  // DMLRefresh).
  [[nodiscard]] bool WantsReturnedValues() const;
  // Whether the row is read again after an insert or update of `type`.
  [[nodiscard]] virtual bool RefreshAfterChangeDue(TStatementType type);
  // The type of each column of the table `table_sql` names, by column name,
  // as a cast names it (read through `query`); empty when not known.
  [[nodiscard]] virtual std::unordered_map<String, String> ColumnTypes(TCustomDADataSet& /*query*/,
                                                                       const String& /*table_sql*/) {
    return {};
  }

 private:
  // The statement text of `type` (update object, the dataset's lists,
  // else generated into `params`).
  [[nodiscard]] String StatementText(TStatementType type, TGeneratedParams& params, bool& generated);
  void SetLockSavepoint() { BeginLockTransaction(LockSavepointName(false), false); }
  void RollbackToLockSavepoint() { EndLockTransaction(LockSavepointName(false), false); }
  void BeginCachedLock();
  void ResetCachedLock();
  void EndCachedLock();
  void EndCachedLockPending();
  [[nodiscard]] bool CachedPessimistic() const;
  // Runs `send` inside the optimistic lock when one is due.
  bool SendChange(TStatementType type);
  // A cached change sent once already, which a statement's text going
  // back to a savepoint may have undone, that the server holds already
  // (counted applied, not sent again); one another user's row refuses.
  [[nodiscard]] bool DoubtedChangeHeld(TStatementType type);
  // Settles such an insert or edit with the values it went out with
  // (`applied`): held (true; what the record changed since goes out as an
  // update of its row), undone (false: sent again), or nullopt when the
  // record's own values settle it (an edit that kept its key and is not
  // held goes out as it is). Another user's row, or an insert whose row no
  // key finds, is refused.
  [[nodiscard]] std::optional<bool> SettleByAppliedValues(
      TStatementType type, const std::vector<std::pair<platform::TField*, Variant>>& applied);
  // The cached change being applied went out (or holds) with the record's
  // values: kept for it, should a statement's text undo it.
  void NoteAppliedValues();
  [[nodiscard]] TDATransaction* UpdateTransactionFor(TStatementType type) const;
  // What undoes a change of `type` run in `tr` unless it is kept; none
  // when nothing needs undoing.
  [[nodiscard]] std::unique_ptr<UndoableChange> BeginChange(TStatementType type, TDATransaction* tr);
  // Opens the row query of a quick-refresh kind on its generated text with
  // the dataset's parameter values.
  TCustomDADataSet* OpenQuickQuery(TStatementType type);
  void DropDeletedRows(const std::vector<platform::TField*>& keys);
  void MergeChangedRows(const std::vector<platform::TField*>& keys);
  // The key of the dataset's active record as its server row has it (the
  // old values while a change of it is pending).
  [[nodiscard]] String ServerKeyText(const std::vector<platform::TField*>& keys);

  // Sets the text of a kept component only when it changed, so a text that
  // stays the same keeps its prepared statement; with PrepareUpdateSQL a
  // text of the user's (not generated) is prepared.
  void SetComponentText(TCustomDASQL& sql, const String& text, const TGeneratedParams* generated);

  static constexpr size_t kStatementKinds = stBatchUpdate + 1;
  TCustomDADataSet* data_set_;
  std::array<std::unique_ptr<TCustomDASQL>, kStatementKinds> update_components_;
  std::array<std::unique_ptr<TCustomDADataSet>, kStatementKinds> row_queries_;
  TDATransaction* fixed_transaction_ = nullptr;
  TLockTrStarted lock_tr_started_ = ltsNone;
  uint64_t lock_tr_generation_ = 0;  // of the transaction a lock started
  uint64_t row_lock_generation_ = 0;  // of the transaction the last row lock is in
  uint64_t row_lock_mark_ = 0;  // the transaction's savepoint mark at the lock
  size_t row_lock_rollbacks_ = 0;  // and its count of rollbacks to a savepoint
  bool refresh_in_update_ = false;
  bool check_on_lock_ = true;
  // A change runs under the lock's change savepoint, which undoes it.
  bool change_in_savepoint_ = false;
};

class TDADataSetService : public dataaccess::TDataSetService {
 public:
  explicit TDADataSetService(TCustomDADataSet* owner);
  ~TDADataSetService() override;

  void MakeUpdater() override;
  // TDACursorField for ftCursor, else the base's.
  [[nodiscard]] platform::TClass FieldClassOf(platform::TFieldType field_type) const override;
  [[nodiscard]] TCustomDADataSet* DADataSet() const { return data_set_; }
  [[nodiscard]] TDADataSetUpdater* DAUpdater() const;
  [[nodiscard]] TDASQLGenerator* SQLGenerator() { return generator_.get(); }

  // Key fields: the user's KeyFields, else the columns of the first unique
  // index of the updating table as the catalog lists it (asked once per
  // open; a column the dataset lacks leaves the key absent).
  [[nodiscard]] std::vector<platform::TField*> KeyFields();
  // The field a KeyFields name means; nullptr when none.
  [[nodiscard]] platform::TField* FindKeyField(const String& name) const;
  // The first name of the dataset's KeyFields, split as KeyFields splits
  // them (at ';' or ','); empty when none.
  [[nodiscard]] String FirstKeyName() const;
  // Data fields of the updating table: writable columns of that table
  // (computed and joined columns are not).
  [[nodiscard]] std::vector<platform::TField*> DataFields();
  // The updating table: the user's, else the first table of the FROM list.
  // A name that is neither a table nor an alias of the FROM list fails
  // with "Wrong UpdatingTable value - table %s is unknown".
  [[nodiscard]] String UpdatingTable();
  // The FROM-list entry of the updating table; none when the SELECT lists
  // no table.
  [[nodiscard]] dataaccess::TCRTableInfo* UpdatingTableInfo();
  // Whether `field` is a column of the updating table.
  [[nodiscard]] bool IsUpdatingTableField(platform::TField* field);
  // The name of a field's column in its table (the field name for a field
  // without descriptor).
  [[nodiscard]] String ActualFieldName(platform::TField* field) const;
  // The columns of the first unique index of `table_name`, in index order.
  [[nodiscard]] virtual std::vector<String> GetDBKeyList(const String& table_name);
  // The schema and table of a table name as the catalog names them
  // (unquoted; a quoted part keeps its dots); the schema is the current
  // one when the name has none.
  void SplitTableName(const String& table_name, String& schema, String& table);
  [[nodiscard]] virtual String GetCurrentSchema() { return {}; }
  // The key-field names the service itself gives a data provider; false
  // when it has none of its own (the dataset then names the key it finds).
  [[nodiscard]] virtual bool GetKeyFieldNames(String& /*names*/) { return false; }
  // Whether a column without table information is computed by the SELECT
  // (and not a column the SELECT's text did not let us place).
  [[nodiscard]] virtual bool IsComputedColumn(const dataaccess::TCRFieldDesc* desc) const {
    return desc->TableInfo() == nullptr;
  }
  // The column that identifies a row by itself (used as the key when there
  // are no key fields; never written); none in the base.
  [[nodiscard]] platform::TField* IdentityField();
  // The field a key generator fills; none in the base. After open it is no
  // longer required.
  [[nodiscard]] virtual platform::TField* DetectKeyGeneratorField() const { return nullptr; }
  // Fields that a dataset with its own (default) fields hides: they become
  // invisible and read-only after open. None in the base.
  [[nodiscard]] virtual std::vector<platform::TField*> GetHiddenFields() { return {}; }
  // Whether the dataset can be changed: not read-only or unidirectional,
  // and changes go somewhere (local updates, an OnUpdateRecord handler for
  // cached updates, an update object); or not read-only with some field
  // that generated statements may write.
  [[nodiscard]] virtual bool CanModify() const;
  // The server's row count of the dataset's statement.
  [[nodiscard]] virtual int GetRecCount();
  // Switches the dataset to the next cursor its statement returned; false
  // when there is none. Here: "Operation is not supported by the database".
  virtual bool OpenNext();
  void AfterDataPrepared() override;
  // The base's attributes, then "rs:basetable" for a column of a table of
  // the SELECT.
  void WriteColumnAttributes(platform::TField* field, dataaccess::TFieldDesc* field_desc,
                             dataaccess::XmlTextWriter& writer, const String& column_alias) override;
  // After open: origins, automatic values and default expressions.
  void AfterDataSetOpened();
  // Fields outside the updating table become read-only (SetFieldsReadOnly).
  void ApplyFieldsReadOnly();
  // The server's column defaults become the fields' DefaultExpression.
  void FillDefaultExpressions();
  void ResetTableKeys();

 protected:
  void SetSQLGenerator(std::unique_ptr<TDASQLGenerator> value) { generator_ = std::move(value); }
  [[nodiscard]] virtual platform::TField* DetectIdentityField() { return nullptr; }

 private:
  // The key's field names.
  [[nodiscard]] std::vector<String> DetectKeyFields();
  void SetFieldDescFlags();

  TCustomDADataSet* data_set_;
  std::unique_ptr<TDASQLGenerator> generator_;
  std::vector<String> detected_key_fields_;
  bool key_fields_detected_ = false;
  platform::TField* identity_field_ = nullptr;
  bool identity_detected_ = false;
};

}  // namespace uni
