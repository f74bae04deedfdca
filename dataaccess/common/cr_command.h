// TCRCommand, the abstract driver command: one SQL statement with its
// parameters, prepared and executed on a driver connection. It keeps the
// statement as the user wrote it and as the driver sends it, with every
// :name parameter reference turned into a "?" marker described by a
// TParamDesc. A driver supplies the lexer, preparation, execution and the
// cursor state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/param_desc.h"
#include "dataaccess/common/sql_info.h"

namespace platform {
class TObject;
}

namespace dataaccess {

class TCRConnection;
class TCRTransaction;
class TCRCursor;
class TSQLParser;

// The life of a statement's cursor, shared by commands and record sets.
enum TCursorState : uint8_t {
  csInactive,
  csOpen,
  csParsed,
  csPrepared,
  csBound,
  csExecuteFetchAll,
  csExecuting,
  csExecuted,
  csFetching,
  csFetchingAll,
  csFetched,
};

// ctCursor: a statement that returns rows.
enum TCommandType : uint8_t { ctUnknown, ctStatement, ctCursor };

using TBoolProc = std::function<void(bool success)>;
using TReadParamsProc = std::function<void()>;

class TCRCommand {
 public:
  TCRCommand();
  TCRCommand(const TCRCommand&) = delete;
  TCRCommand& operator=(const TCRCommand&) = delete;
  virtual ~TCRCommand();

  // Handles one ":" found by ParseSQL, the lexer just after it: a parameter
  // reference becomes "?" and a descriptor (or rename_prefix + name); any
  // other ":" is copied as it stands.
  virtual void ParseSQLParam(String& builder, TSQLParser& parser, TParamDescs* params, char16_t left_quote,
                             char16_t right_quote, const String& rename_prefix);
  // Base: the cursor state moves to csPrepared / csInactive.
  virtual void Prepare() { SetCursorState(csPrepared); }
  virtual void Unprepare() { SetCursorState(csInactive); }
  [[nodiscard]] virtual bool GetPrepared() = 0;
  // iters: the number of parameter rows (1 for one execution).
  virtual void Execute(int iters = 1) = 0;
  virtual void SetConnection(TCRConnection* value) { connection_ = value; }
  virtual void SetTransaction(TCRTransaction* value) { transaction_ = value; }
  [[nodiscard]] virtual TCursorState GetCursorState() = 0;
  virtual void SetCursorState(TCursorState value) = 0;
  // The class of the tables of the statement's FROM list.
  [[nodiscard]] virtual TCRTableInfoClass GetTableInfoClass() const;
  // A new lexer of the driver's SQL dialect over `text`; the base has none
  // (internal error).
  [[nodiscard]] virtual std::unique_ptr<TSQLParser> CreateParser(const String& text) const;
  virtual void SetSQL(const String& value);
  // The parameter scan: params (when given) is cleared and receives one
  // descriptor per marker. replace_all is for drivers that need it.
  virtual String ParseSQL(const String& sql, TParamDescs* params, bool replace_all, const String& rename_prefix);
  // Builds the call statement of a stored procedure.
  virtual void CreateProcCall(const String& name, bool need_describe, bool is_query) = 0;
  // A new descriptor appended to the parameter list.
  virtual TParamDesc* AddParam();
  [[nodiscard]] virtual TCRCursor* GetCursor() { return nullptr; }
  // Raises "Operation is not supported by the database".
  virtual void SetCursor(TCRCursor* value);
  virtual bool SetProp(TCRPropId prop, const Variant& value);
  virtual bool GetProp(TCRPropId prop, Variant& value);
  // A driver cancels a running statement here.
  virtual void BreakExec() {}

  [[nodiscard]] TCRConnection* GetConnection() const { return connection_; }
  [[nodiscard]] TCRTransaction* GetTransaction() const { return transaction_; }
  // Re-scans the user's text into the parameter list.
  void ParseSQL(bool replace_all);
  void ClearParams() { params_.Clear(); }
  void DeleteParam(int index) { params_.Delete(index); }
  [[nodiscard]] int GetParamCount() const { return params_.Count(); }
  [[nodiscard]] TParamDesc* GetParam(int index) const { return params_.Items(index); }
  [[nodiscard]] TParamDesc* FindParam(const String& name) const { return params_.FindParam(name); }
  [[nodiscard]] TParamDescs& Params() { return params_; }

  // The statement as sent, and as last given to SetSQL.
  [[nodiscard]] const String& SQL() const { return sql_; }
  [[nodiscard]] const String& UserSQL() const { return user_sql_; }
  // The dialect object, made on first use with CreateSQLInfo.
  [[nodiscard]] TSQLInfo* SQLInfo();

  // The owning data-access component; not owned.
  [[nodiscard]] platform::TObject* Component() const { return component_; }
  void SetComponent(platform::TObject* value) { component_ = value; }
  [[nodiscard]] bool AutoCommit() const { return auto_commit_; }
  [[nodiscard]] bool Executing() const { return executing_; }
  [[nodiscard]] bool ScanParams() const { return scan_params_; }
  [[nodiscard]] bool DisableParamScan() const { return disable_param_scan_; }
  [[nodiscard]] bool QuoteNames() const { return quote_names_; }
  [[nodiscard]] uint8_t CompressBlob() const { return compress_blob_; }
  void SetCompressBlob(uint8_t value) { compress_blob_ = value; }
  [[nodiscard]] bool EnableBCD() const { return enable_bcd_; }
  [[nodiscard]] bool EnableFMTBCD() const { return enable_fmt_bcd_; }

  TBoolProc AfterExecute;
  TReadParamsProc ReadParams;

 protected:
  // The descriptor class of the driver.
  [[nodiscard]] virtual std::unique_ptr<TParamDesc> CreateParamDesc() const;
  // The dialect object of the driver, told its command.
  [[nodiscard]] virtual std::unique_ptr<TSQLInfo> CreateSQLInfo();

  platform::TObject* component_ = nullptr;
  TCRConnection* connection_ = nullptr;
  TCRTransaction* transaction_ = nullptr;
  String sql_;
  String user_sql_;
  TParamDescs params_;
  bool auto_commit_ = false;
  // Set while Execute runs; read from other threads.
  std::atomic<bool> executing_{false};
  bool scan_params_ = true;
  bool disable_param_scan_ = false;
  bool quote_names_ = false;
  uint8_t compress_blob_ = 0;
  bool enable_bcd_ = false;
  bool enable_fmt_bcd_ = false;

 private:
  std::unique_ptr<TSQLInfo> sql_info_;
};

}  // namespace dataaccess
