// TPgSQLCommand runs one SQL statement on a TPgSQLConnection: the :name
// references become the server's $n markers; the statement goes out
// through the extended query (prepared once, values bound in binary form)
// or, with UnpreparedExecute, protocol 2.0 or a WITH HOLD cursor, as a
// simple query with the values written into the text as literals. It can
// also work on a server cursor a function returned (a REFCURSOR). With it
// come the dialect classes: TPgParser (the lexer), TPgSQLInfo and
// TPgSQLParamDesc.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "dataaccess/common/cr_command.h"
#include "dataaccess/common/sql_parser.h"
#include "dataaccess/postgresql/pg_objects.h"
#include "dataaccess/postgresql/pg_sql_protocol.h"

namespace pg {

using dataaccess::TCursorState;
using dataaccess::TParamDesc;
using platform::Variant;

class TPgSQLConnection;
class TPgSQLRecordSet;

// The PostgreSQL dialect of the SQL lexer: nested "/* */" comments,
// dollar-quoted and E'...' escape strings, the keywords EXCEPT and ONLY beside the SQL ones, and the clause
// order WHERE, GROUP, HAVING, UNION, EXCEPT, ORDER, LIMIT, OFFSET, FOR.
class TPgParser : public dataaccess::TSQLParser {
 public:
  explicit TPgParser(const String& text);
  TPgParser(platform::TStream& stream, dataaccess::Encoding* encoding = nullptr);

 protected:
  void InitParser() override;
};

// Keyword codes of the dialect beyond the SQL list.
inline constexpr int kPgExcept = 1000;
inline constexpr int kPgOnly = 129;
inline constexpr int kPgWindow = 1001;

// A TPgParser over `text` (the dialect's parser class).
[[nodiscard]] std::unique_ptr<dataaccess::TSQLParser> NewPgParser(const String& text);

class TPgSQLInfo : public dataaccess::TSQLInfo {
 public:
  using TSQLInfo::TSQLInfo;
  [[nodiscard]] dataaccess::TIdentCase IdentCase() const override { return dataaccess::icLower; }
  // The server folds only the letters A to Z of an unquoted name.
  [[nodiscard]] String FoldCase(const String& name) const override;
  // The server's reserved key words and those that may name a function or
  // type but not a column (user, order, select, left, ...).
  [[nodiscard]] bool IsReservedWord(const String& name) const override;
  // Skips a "::type" cast after a select-list column (a qualified name, the
  // names of several words such as double precision or timestamp(3) with
  // time zone, the type's arguments and array brackets), so that the lexeme
  // after it is read as the alias: SELECT t.a::int AS x keeps column a of
  // table t.
  void SkipColumnSuffix(dataaccess::TSQLParser& parser, int& code, String& lexem) override;
};

class TPgSQLParamDesc : public TParamDesc {
 public:
  [[nodiscard]] TPgCursor* AsCursor() const { return dynamic_cast<TPgCursor*>(GetObject()); }
  void SetAsCursor(TPgCursor* value) { SetObject(value); }
};

// A $n marker in the statement text: 0-based positions of the marker and of
// the character after it, and its parameter (or nullptr).
struct TParamPlaceHolder {
  size_t Position = 0;
  size_t EndPosition = 0;
  TParamDesc* ParamRef = nullptr;
};

// A server function's signature from the catalog.
struct TProcParamsInfo {
  int32_t RetTypeOID = 0;
  bool IsReturnSet = false;
  std::vector<int32_t> TypeOIDs;
  std::vector<String> Modes;
  std::vector<String> Names;  // as the catalog has them (quoted where needed)
};

class TPgSQLCommand : public dataaccess::TCRCommand {
 public:
  TPgSQLCommand();
  ~TPgSQLCommand() override;

  void Prepare() override;
  void Unprepare() override;
  [[nodiscard]] bool GetPrepared() override { return GetCursorState() >= dataaccess::csPrepared; }
  void Execute(int iters = 1) override;
  void SetConnection(dataaccess::TCRConnection* value) override;
  [[nodiscard]] TCursorState GetCursorState() override { return cursor_ref_->State(); }
  void SetCursorState(TCursorState value) override { cursor_ref_->SetState(value); }
  [[nodiscard]] std::unique_ptr<dataaccess::TSQLParser> CreateParser(const String& text) const override;
  void ParseSQLParam(String& builder, dataaccess::TSQLParser& parser, dataaccess::TParamDescs* params,
                     char16_t left_quote, char16_t right_quote, const String& rename_prefix) override;
  String ParseSQL(const String& sql, dataaccess::TParamDescs* params, bool replace_all,
                  const String& rename_prefix) override;
  // The call of server function `name` ("name:n" picks overload n) as a
  // SELECT with a marker per input argument; with need_describe the
  // parameters are first made from the function's signature.
  void CreateProcCall(const String& name, bool need_describe, bool is_query) override;
  void SetSQL(const String& value) override;
  // One parameter per argument of the function (and "result" for the value
  // of a function without output arguments). Raises "Stored procedure
  // "schema"."name" not found".
  void InitProcParams(const String& name, int overload);
  // The signature of overload `overload` (from 1, in the catalog's order)
  // of function `name` of schema `schema` (both as the catalog has them).
  [[nodiscard]] TProcParamsInfo GetProcParamsInfo(const String& schema, const String& name, int overload);
  // The row of a function call goes into the output parameters.
  [[nodiscard]] bool OutParamsFromRow() const;
  [[nodiscard]] bool ReturnsRows() const;
  [[nodiscard]] dataaccess::TCRCursor* GetCursor() override { return cursor_ref_; }
  // A REFCURSOR to work on (one reference held); nullptr returns to the
  // command's own cursor.
  void SetCursor(dataaccess::TCRCursor* value) override;
  // The REFCURSOR of the first output parameter of cursor type (nullptr
  // when none); the second such parameter's is remembered as the next.
  [[nodiscard]] TPgCursor* GetFirstCursor();
  // The remembered cursor; the next output cursor after it that can fetch
  // is remembered in its place.
  [[nodiscard]] TPgCursor* GetNextCursor();
  bool SetProp(dataaccess::TCRPropId prop, const Variant& value) override;
  bool GetProp(dataaccess::TCRPropId prop, Variant& value) override;
  // Sends a cancel request; callable from another thread.
  void BreakExec() override;

  [[nodiscard]] TPgSQLConnection* Connection() const { return connection_pg_; }
  [[nodiscard]] TPgSQLConnection* UsedConnection() const { return used_connection_; }
  void SetRecordSet(TPgSQLRecordSet* value) { record_set_ = value; }
  [[nodiscard]] TPgCursor* CursorRef() const { return cursor_ref_; }
  [[nodiscard]] bool IsOwnCursor() const { return cursor_ref_ == cursor_; }
  [[nodiscard]] TParsedStmtType GetParsedStmtType() const { return IsOwnCursor() ? parsed_stmt_type_ : stCursor; }
  [[nodiscard]] bool UseSimpleProtocol() const;
  // 0 (text) or 1 (binary) for a column or parameter of that type.
  [[nodiscard]] int16_t GetFormatCode(int32_t type_oid, bool is_field) const;
  [[nodiscard]] bool FieldsAsText() const { return fields_as_text_; }
  [[nodiscard]] bool OIDAsInt() const { return oid_as_int_; }
  [[nodiscard]] int32_t RowsAffected() const { return rows_affected_; }
  [[nodiscard]] const std::vector<TParamPlaceHolder>& PlaceHolders() const { return place_holders_; }
  // For a text whose $n markers were written by the caller (an update
  // statement built by the component layer): where each marker stands. A
  // marker without a parameter takes the input parameter of its own index.
  void ClearPlaceHolders() { place_holders_.clear(); }
  void AddPlaceHolder(size_t position, size_t end_position, TParamDesc* param_ref) {
    place_holders_.push_back({position, end_position, param_ref});
  }
  // The statement text with the parameter values written in as literals.
  [[nodiscard]] AnsiString GetSQLWithValues() const;
  // Ends the cursor's use of the server (reading what is still pending).
  void CloseCursor();
  // Reads and drops the rows still pending for the cursor in use.
  void DrainCursor();

 protected:
  [[nodiscard]] std::unique_ptr<TParamDesc> CreateParamDesc() const override;
  [[nodiscard]] std::unique_ptr<dataaccess::TSQLInfo> CreateSQLInfo() override;

 private:
  friend class TPgSQLRecordSet;
  void InternalExecute();
  void ReadOutParams();
  void AddProcParam(const String& name, int32_t type_oid, char16_t mode);
  // The input and input-output parameters of a function call, in order.
  [[nodiscard]] std::vector<TParamDesc*> CallArguments() const;
  // The arguments a call sends, each with whether it goes by name: an
  // unbound input argument is left out, so that its default applies.
  [[nodiscard]] std::vector<std::pair<TParamDesc*, bool>> SentArguments() const;
  // The call's text from its head and the arguments it sends.
  void BuildProcCallText();
  // A prepared call whose arguments were bound or unbound since is prepared
  // again, so that it sends what is bound now.
  void FollowBoundArguments();
  void BindParamValue(TPgSQLNet& dest, int param_no, const TPgSQLItemDesc& item_desc);
  [[nodiscard]] AnsiString GetFinalSQL() const;
  // The statement text, encoded for the server.
  [[nodiscard]] AnsiString EncodeStatement() const;
  // The input parameters (unknown, input, input-output) in list order.
  [[nodiscard]] std::vector<TParamDesc*> InputParams() const;
  [[nodiscard]] bool OwnsParam(const TParamDesc* param) const;
  void CheckResultRowTypes(const AnsiString& text);
  [[nodiscard]] bool IsSingleStatement() const;
  void ReleaseUsedConnection();
  // Server error: through the connection's error path.
  [[noreturn]] void RaiseError(const EPgError& e);

  struct TReleaseCursor {
    void operator()(TPgRefCursor* cursor) const { cursor->Release(); }
  };

  TPgSQLConnection* connection_pg_ = nullptr;
  TPgSQLConnection* used_connection_ = nullptr;
  // The cursors of a function's REFCURSOR outputs, made with its parameters.
  std::vector<std::unique_ptr<TPgRefCursor, TReleaseCursor>> proc_cursors_;
  TPgSQLRecordSet* record_set_ = nullptr;
  int command_timeout_ = 0;
  bool oid_as_int_ = false;
  bool fields_as_text_ = false;
  bool use_param_types_ = false;
  bool force_simple_protocol_ = false;
  bool proc_call_ = false;  // the text is a function call: its argument types are sent
  String proc_call_head_;   // "SELECT [* FROM ]name("
  std::vector<std::pair<TParamDesc*, bool>> sent_arguments_;  // those of the call's text
  std::vector<TParamPlaceHolder> place_holders_;
  TPgCursor* cursor_;
  TPgCursor* cursor_ref_;
  TPgCursor* next_cursor_ref_ = nullptr;  // not held
  bool native_preparation_ = true;
  TParsedStmtType parsed_stmt_type_ = stUnknown;
  int64_t last_insert_oid_ = 0;
  int32_t rows_affected_ = 0;
  bool ran_savepoint_command_ = false;
  bool ran_savepoint_rollback_ = false;
  std::vector<TParamDesc*> in_param_refs_;
  int out_params_count_ = 0;
};

}  // namespace pg
