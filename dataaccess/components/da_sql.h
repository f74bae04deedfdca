// TCustomDASQL: the SQL command component. It keeps the SQL lines, the
// parameters and the macros, owns a driver command made through its
// connection, hands it the final SQL (macros expanded; the driver scans the
// :name parameters), writes parameter values before execution and reads
// output values back, inside the connection's connect count, transaction
// counting and failover retry. A dataset uses one internally for its SQL
// text and parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dataaccess/common/cr_command.h"
#include "dataaccess/common/data_set_service.h"
#include "dataaccess/components/da_connection.h"
#include "dataaccess/components/da_params.h"
#include "dataaccess/components/macros.h"
#include "platform/classes/string_list.h"
#include "platform/db/data_source.h"

namespace uni {

using TBeforeExecuteEvent = std::function<void(platform::TObject* sender)>;
using TAfterExecuteEvent = std::function<void(platform::TObject* sender, bool result)>;

class TCustomDASQL : public platform::TComponent, public TMacrosOwner, public IDAMonitoredObject {
  PLATFORM_CLASS(TCustomDASQL, platform::TComponent)

 public:
  explicit TCustomDASQL(platform::TComponent* owner);
  ~TCustomDASQL() override;

  [[nodiscard]] TCustomDAConnection* Connection() const { return connection_; }
  void SetConnection(TCustomDAConnection* value);
  [[nodiscard]] TDATransaction* Transaction() const { return transaction_; }
  void SetTransaction(TDATransaction* value);
  [[nodiscard]] platform::TStrings* SQL() const { return sql_.get(); }
  // Assigns the lines only when the text differs.
  void SetSQL(platform::TStrings* value);
  void SetSQLText(const String& text, bool lock_macros, bool lock_scan_params);
  [[nodiscard]] TDAParams* Params() const { return params_.get(); }
  void SetParams(TDAParams* value);
  // Replaces the (still empty) parameter collection by one of a subclass.
  void SetParamsObject(std::unique_ptr<TDAParams> value);
  [[nodiscard]] int ParamCount() const { return params_->Count(); }
  [[nodiscard]] bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool value);
  [[nodiscard]] TMacros* Macros() const { return macros_.get(); }
  [[nodiscard]] int MacroCount() const { return macros_->Count(); }
  [[nodiscard]] bool Debug() const { return debug_; }
  void SetDebug(bool value) { debug_ = value; }
  [[nodiscard]] bool AutoCommit() const { return auto_commit_; }
  void SetAutoCommit(bool value);
  // Execution shows the wait state (the wait hooks; the cursor hook for a
  // non-blocking execution).
  [[nodiscard]] bool ChangeCursor() const { return change_cursor_; }
  void SetChangeCursor(bool value) { change_cursor_ = value; }
  // The statement runs without blocking the caller (see WaitExecuting).
  [[nodiscard]] bool NonBlocking() const { return non_blocking_; }
  void SetNonBlocking(bool value) { non_blocking_ = value; }
  [[nodiscard]] bool Prepared() const;
  void SetPrepared(bool value);
  [[nodiscard]] int32_t RowsAffected() const;
  [[nodiscard]] virtual String FinalSQL() const;
  [[nodiscard]] int64_t LastInsertId() const { return last_insert_id_; }
  [[nodiscard]] bool LockDebug() const { return lock_debug_; }
  void SetLockDebug(bool value) { lock_debug_ = value; }

  virtual void Prepare();
  virtual void UnPrepare();
  // Makes the text a call of the server's stored procedure `name`: with
  // `need_description` the server describes its parameters, otherwise the
  // current parameters are used. `is_query`: the call returns rows.
  virtual void CreateProcCall(const String& name, bool need_description = true, bool is_query = false);
  // The stored procedure whose call the SQL holds; empty otherwise.
  [[nodiscard]] const String& StoredProcName() const { return stored_proc_name_; }
  void SetStoredProcName(const String& value);
  [[nodiscard]] bool StoredProcIsQuery() const { return stored_proc_is_query_; }
  void SetStoredProcIsQuery(bool value) { stored_proc_is_query_ = value; }
  // Before a single execution of a procedure call whose text depends on the
  // parameters given: rebuilds the call and, when its text changed, sets
  // it (preparing again when the component was prepared).
  void CheckProcCall(int iters);
  // Whether the driver's call text depends on the parameters given (base: no).
  [[nodiscard]] virtual bool NeedRecreateProcCall() const { return false; }
  // The last result parameter (typed ftInteger when it had no type), or none.
  [[nodiscard]] TDAParam* FindResultParam() const;
  void Execute() { Execute(1); }
  virtual void Execute(int iters);
  [[nodiscard]] bool Executing() const;
  // Runs the main loop's posted calls and timers while a statement started
  // on another thread executes, for at most `timeout_s` seconds (0: no
  // limit). True when the execution is over. Main thread only.
  bool WaitExecuting(int timeout_s);
  [[nodiscard]] TDAParam* FindParam(const String& name) const { return params_->FindParam(name); }
  [[nodiscard]] TDAParam* ParamByName(const String& name) const { return params_->ParamByName(name); }
  [[nodiscard]] TMacro* FindMacro(const String& name) const { return macros_->FindMacro(name); }
  [[nodiscard]] TMacro* MacroByName(const String& name) const { return macros_->MacroByName(name); }

  // ---- Used by the connection, the dataset and the transaction
  [[nodiscard]] TCRCommand* ICommand() const { return icommand_; }
  // A stand-alone component owns its command; a dataset's component uses
  // the record set's (not owned).
  virtual void SetICommand(TCRCommand* value);
  // Frees an own driver command (a new one is made on next use).
  void ReleaseICommand();
  [[nodiscard]] TCustomDADataSet* DataSet() const { return data_set_; }
  void SetDataSet(TCustomDADataSet* value) { data_set_ = value; }
  [[nodiscard]] virtual TCustomDAConnection* UsedConnection() const;
  [[nodiscard]] virtual TDATransaction* UsedTransaction() const;
  virtual void BeginConnection(bool no_connect_check);
  virtual void EndConnection();
  // BeginConnection(true); when it fails once the connection is held (in a
  // later step, of a subclass too), the hold is given back.
  void TakeConnection();
  void CheckConnection() { BeginConnection(false); }
  virtual void Disconnect();
  void ConnectChange(platform::TObject* sender, bool connecting);
  // Values (with_values) or only descriptions of the parameters to the
  // driver command. With ParamCheck each driver position takes the
  // parameter of its name (one parameter may feed several positions);
  // without, position i takes parameter i.
  virtual void WriteParams(bool with_values);
  virtual void ReadParams();
  // Whether a ptUnknown parameter may carry a value back (base: yes).
  [[nodiscard]] virtual bool IsInOutParamSupported() const { return true; }
  // Whether the connection's line-end conversion also applies to ftBlob
  // parameters (base: no, their bytes are sent and read as they are).
  [[nodiscard]] virtual bool NeedConvertEOLForBlob() const { return false; }
  // Rebuilds the parameters from the driver command's descriptions, one per
  // name (without regard to case).
  virtual void CreateParams();
  // Rebuilds `params` from `descs`: one parameter per name (without regard
  // to case) with its type, direction and size.
  void AssignParams(TDAParams* params, const dataaccess::TParamDescs& descs) const;
  // `sql` in the driver's dialect with its parameter references replaced;
  // `params` (when given) is rebuilt from them, otherwise each reference
  // becomes `rename_prefix` and the name where the driver renames. The
  // component's own command and parameters stay as they are.
  virtual String ParseSQL(const String& sql, TDAParams* params, const String& rename_prefix);
  // After a preparation that described the parameters: parameter i is
  // described by driver position i (added or freed to match the count).
  void DescribeParamsByPosition();
  void AssembleSQL();
  // The parameters of `sql` without a driver command (no connection yet).
  virtual void ScanParamsLocally(const String& sql) { params_->ParseSQL(sql, true); }
  // The lexer that finds macro references: the dataset's clause lexer, or
  // the generic one; a provider's dialect decides on its own strings.
  [[nodiscard]] virtual TSQLParserClass MacroParserClass() const;
  // The macros with their lexer set for a scan or an expansion.
  [[nodiscard]] TMacros* MacrosForText() const;
  // False while the used connection cannot make driver objects; the text
  // is then scanned locally.
  [[nodiscard]] virtual bool CanCreateICommand() const { return true; }
  [[nodiscard]] virtual const dataaccess::TDataTypesMap& DataTypesMap() const;
  void MacroChanged(TMacro* macro) override;
  // A macro value changed: the SQL counts as changed, without a new macro
  // scan.
  void MacroSQLChanged();
  void CheckICommand();
  void DoAfterExecute(bool result);
  // Tells the transaction when the statement's text set, released or went
  // back to a savepoint (also for the dataset that owns this component).
  void NoteSavepointCommands();
  // The stored-procedure name and returns-rows flag as streamed properties
  // (also for the dataset that owns this component).
  void DefineStoredProcProperties(platform::TFiler* filer);

  TBeforeExecuteEvent BeforeExecute;
  TAfterExecuteEvent AfterExecute;

  [[nodiscard]] TDAMonitorObjectType MonitorObjectType() const override { return motSQL; }
  [[nodiscard]] platform::TObject* MonitorParent() const override;
  [[nodiscard]] int32_t MonitorRowsAffected() const override { return RowsAffected(); }
  [[nodiscard]] bool MonitorDebug() const override { return debug_; }

 protected:
  void AssignTo(platform::TPersistent* dest) override;
  void DefineProperties(platform::TFiler* filer) override;
  void Loaded() override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  virtual void InternalExecute(int iters);
  void SQLChanged();
  [[nodiscard]] bool Report() const;
  [[nodiscard]] const TDASQLMonitorClass& Monitor() const;

 private:
  void SQLLinesChanged(platform::TObject* sender);
  // Sets the text without assembling it for the driver again.
  void SetLockedSQLText(const String& text);
  // Whether driver positions are matched to parameters by name: with
  // ParamCheck, when every parameter is named by a marker.
  [[nodiscard]] bool BindsParamsByName();
  // The parameter feeding each driver position (built by CreateParams or
  // the first WriteParams; emptied by any change of the collection).
  [[nodiscard]] const std::vector<TDAParam*>& ParamRefs();

  TCustomDAConnection* connection_ = nullptr;
  TDATransaction* transaction_ = nullptr;
  std::unique_ptr<platform::TStringList> sql_;
  std::unique_ptr<TDAParams> params_;
  bool param_check_ = true;
  std::unique_ptr<TMacros> macros_;
  bool debug_ = false;
  bool change_cursor_ = true;
  bool non_blocking_ = false;
  bool auto_commit_ = false;
  TCRCommand* icommand_ = nullptr;
  std::unique_ptr<TCRCommand> own_icommand_;
  TCustomDADataSet* data_set_ = nullptr;
  bool lock_debug_ = false;
  bool lock_assemble_sql_ = false;
  bool lock_macros_ = false;
  bool lock_scan_params_ = false;
  std::vector<TDAParam*> param_refs_;
  bool lock_param_refs_reset_ = false;
  bool registered_ = false;
  bool after_execute_called_ = false;
  int64_t last_insert_id_ = 0;
  String stored_proc_name_;
  bool stored_proc_is_query_ = false;
};

// The data source of the data-access components: assigned to another data
// source it hands over its dataset and switches.
class TCRDataSource : public platform::TDataSource {
  PLATFORM_CLASS(TCRDataSource, platform::TDataSource)

 public:
  explicit TCRDataSource(platform::TComponent* owner);

  // Created in the designer; cleared once loaded.
  [[nodiscard]] bool DesignCreate() const { return design_create_; }

 protected:
  // Into a TDataSource: DataSet, AutoEdit and Enabled.
  void AssignTo(platform::TPersistent* dest) override;
  void Loaded() override;

 private:
  bool design_create_ = false;
};

// Parameter values to and from driver descriptions. A ptUnknown parameter
// counts as an input one only where the driver knows no in/out parameters
// (`in_out_supported` false).
// `blob_eol`: the line-end conversion applies to an ftBlob value too.
void AssignParamDesc(const dataaccess::TDataTypesMap& map, TCRConnection* connection, TDAParam* param,
                     dataaccess::TParamDesc* desc, bool with_value, bool in_out_supported = true,
                     bool blob_eol = false);

}  // namespace uni
