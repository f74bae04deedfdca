// TDAScript runs a text of several SQL statements separated by a delimiter,
// from its SQL lines, a stream or a file. A TDAScriptProcessor splits the
// text lazily, one statement per step, with the lexer of the database's
// dialect, and the script sends each statement through its SQL command (or
// a dataset). `Statements` splits the whole text once into TDAStatement
// items with their positions; later runs use that list until the text
// changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "dataaccess/common/sql_parser.h"
#include "dataaccess/components/da_sql.h"
#include "dataaccess/components/macros.h"
#include "platform/classes/collection.h"
#include "platform/classes/string_list.h"
#include "platform/classes/sync_objs.h"

namespace platform {
class TStream;
}

namespace dataaccess {
class Encoding;
}

namespace uni {

class TDAScript;
class TDAStatements;

enum TErrorAction { eaAbort, eaFail, eaException, eaContinue };

using TBeforeStatementExecuteEvent = std::function<void(platform::TObject* sender, String& sql, bool& omit)>;
using TAfterStatementExecuteEvent = std::function<void(platform::TObject* sender, const String& sql)>;
using TOnErrorEvent =
    std::function<void(platform::TObject* sender, const platform::Exception& e, const String& sql, TErrorAction& action)>;

// Statement types the base knows.
inline constexpr int stPlain = 0;
inline constexpr int stComment = 2;
inline constexpr int stBlock = 0x8000;  // the delimiter does not end it

enum TDelimiterState { dsNone, dsDelimiter, dsBlank, dsValue, dsSet };

using TSQLStreamParserClass = std::unique_ptr<dataaccess::TSQLParser> (*)(platform::TStream& stream,
                                                                          dataaccess::Encoding* encoding);

class TDAScriptProcessor : public platform::TObject {
  PLATFORM_CLASS(TDAScriptProcessor, platform::TObject)

 public:
  explicit TDAScriptProcessor(TDAScript* owner);
  ~TDAScriptProcessor() override;

  // The dialect's lexer; the base has none ("Should be overriden").
  [[nodiscard]] virtual TSQLParserClass GetParserClass() const;
  [[nodiscard]] virtual TSQLStreamParserClass GetStreamParserClass() const;
  // One step: runs the next statement; False when the script is exhausted
  // or broken off (the next step starts at the beginning).
  virtual bool ExecuteNext();
  virtual void RunStatement(const String& sql, int statement_type, bool& omit, bool& break_exec,
                            TDAParams* params);
  virtual void Reset();
  virtual void SetProp(int prop, const Variant& value);
  virtual bool GetProp(int prop, Variant& value);

  // A lexer over the text, or over the stream (from its start; a UTF-16 or
  // UTF-8 byte-order mark chooses the encoding, else the ANSI code page).
  [[nodiscard]] std::unique_ptr<dataaccess::TSQLParser> CreateParser(const String& text) const;
  [[nodiscard]] std::unique_ptr<dataaccess::TSQLParser> CreateParser(platform::TStream& stream) const;

 protected:
  friend class TDAScript;
  virtual void CreateStatement(int statement_type, bool omit, int64_t start_pos, int64_t end_pos, int64_t start_line,
                               int64_t end_line, int64_t start_offset, int64_t end_offset);
  virtual void Init() {}
  virtual void CheckLexem(int code, int& statement_type, bool& omit);
  [[nodiscard]] virtual bool IsStatementEnd(int code) const { return false; }
  [[nodiscard]] virtual bool IsBlockStatement(int statement_type) const { return statement_type == stBlock; }
  [[nodiscard]] virtual bool CanOptimize(const String& sql, int statement_type) const;
  [[nodiscard]] virtual bool DelimiterEndsAtBlank() const { return false; }
  virtual void DoBeforeStatementExecute(String& sql, int statement_type, bool& omit) {}
  virtual void DoAfterStatementExecute(String& sql, int statement_type) {}
  [[nodiscard]] bool IsDelimiter() const;

  TDAScript* owner_;
  std::unique_ptr<dataaccess::TSQLParser> parser_;
  String curr_delimiter_;
  TDelimiterState delimiter_state_ = dsNone;
  String st_;
  String prev_st_;
  int current_statement_idx_ = -1;
  bool statements_populating_ = false;

 private:
  bool ParseStep();
};

class TDAStatement : public platform::TCollectionItem {
  PLATFORM_CLASS(TDAStatement, platform::TCollectionItem)

 public:
  explicit TDAStatement(platform::TCollection* collection);
  ~TDAStatement() override;

  [[nodiscard]] TDAScript* Script() const;
  // The statement's text cut from the script's lines.
  [[nodiscard]] String SQL() const;
  [[nodiscard]] bool Omit() const { return omit_; }
  void SetOmit(bool value) { omit_ = value; }
  [[nodiscard]] int StatementType() const { return statement_type_; }
  [[nodiscard]] int32_t StartPos() const { return start_pos_; }
  [[nodiscard]] int32_t EndPos() const { return end_pos_; }
  [[nodiscard]] int32_t StartLine() const { return start_line_; }
  [[nodiscard]] int32_t EndLine() const { return end_line_; }
  [[nodiscard]] int32_t StartOffset() const { return start_offset_; }
  [[nodiscard]] int32_t EndOffset() const { return end_offset_; }
  // Made on first use from the parameters of the statement's text.
  [[nodiscard]] TDAParams* Params();
  void Execute();

 private:
  friend class TDAStatements;
  friend class TDAScriptProcessor;
  bool omit_ = false;
  int statement_type_ = 0;
  int32_t start_pos_ = 0, end_pos_ = 0, start_line_ = 0, end_line_ = 0, start_offset_ = 0, end_offset_ = 0;
  std::unique_ptr<TDAParams> params_;
};

class TDAStatements : public platform::TCollection {
  PLATFORM_CLASS(TDAStatements, platform::TCollection)

 public:
  explicit TDAStatements(TDAScript* script);
  [[nodiscard]] TDAScript* Script() const { return script_; }
  TDAStatement* Add(int statement_type, bool omit, int64_t start_pos, int64_t end_pos, int64_t start_line,
                    int64_t end_line, int64_t start_offset, int64_t end_offset);
  [[nodiscard]] TDAStatement* Items(int index) const;

 private:
  TDAScript* script_;
};

class TDAScript : public platform::TComponent {
  PLATFORM_CLASS(TDAScript, platform::TComponent)

 public:
  explicit TDAScript(platform::TComponent* owner);
  ~TDAScript() override;

  [[nodiscard]] platform::TStrings* SQL() const { return sql_.get(); }
  // Assigns only when the text differs.
  void SetSQL(platform::TStrings* value);
  [[nodiscard]] bool Debug() const { return Command()->Debug(); }
  void SetDebug(bool value) { Command()->SetDebug(value); }
  [[nodiscard]] const String& Delimiter() const { return delimiter_; }
  void SetDelimiter(const String& value) { delimiter_ = value; }
  [[nodiscard]] bool IsDelimiterStored() const { return delimiter_ != u";"; }
  [[nodiscard]] TMacros* Macros() const { return macros_.get(); }
  [[nodiscard]] bool NoPreconnect() const { return no_preconnect_; }
  void SetNoPreconnect(bool value) { no_preconnect_ = value; }
  [[nodiscard]] TDAParams* Params() const;
  [[nodiscard]] bool UseOptimization() const { return use_optimization_; }
  void SetUseOptimization(bool value) { use_optimization_ = value; }
  [[nodiscard]] bool AutoCommit() const { return auto_commit_; }
  void SetAutoCommit(bool value);
  [[nodiscard]] TCustomDAConnection* Connection() const { return Command()->Connection(); }
  void SetConnection(TCustomDAConnection* value) { Command()->SetConnection(value); }
  [[nodiscard]] TDATransaction* Transaction() const { return Command()->Transaction(); }
  void SetTransaction(TDATransaction* value) { Command()->SetTransaction(value); }
  // Statements run through this dataset instead of the command when set.
  [[nodiscard]] TCustomDADataSet* DataSet() const { return data_set_; }
  void SetDataSet(TCustomDADataSet* value);
  [[nodiscard]] int64_t StartPos() const { return start_pos_; }
  [[nodiscard]] int64_t EndPos() const { return end_pos_; }
  [[nodiscard]] int64_t StartLine() const { return start_line_; }
  [[nodiscard]] int64_t EndLine() const { return end_line_; }
  [[nodiscard]] int64_t StartOffset() const { return start_offset_; }
  [[nodiscard]] int64_t EndOffset() const { return end_offset_; }
  [[nodiscard]] int64_t ErrorOffset() const { return error_offset_; }
  // The pre-split statement list (built on first use).
  [[nodiscard]] TDAStatements* Statements();

  virtual void Execute();
  virtual bool ExecuteNext();
  void ExecuteStream(platform::TStream* stream);
  void ExecuteFile(const String& file_name);
  virtual void BreakExec();
  [[nodiscard]] TMacro* FindMacro(const String& name) const { return macros_->FindMacro(name); }
  [[nodiscard]] TMacro* MacroByName(const String& name) const { return macros_->MacroByName(name); }

  [[nodiscard]] TCustomDASQL* Command() const;
  [[nodiscard]] TDAScriptProcessor* Processor() const { return processor_.get(); }
  [[nodiscard]] platform::TStream* Stream() const { return stream_; }
  void OpenStream(platform::TStream* stream);
  void CloseStream() { stream_ = nullptr; }
  [[nodiscard]] virtual TCustomDAConnection* UsedConnection() const;
  [[nodiscard]] TDATransaction* UsedTransaction() const;
  // The text of lines start_line..end_line from column start_offset of the
  // first to column end_offset of the last (0-based, inclusive).
  [[nodiscard]] String GetStatementText(int64_t start_line, int64_t end_line, int64_t start_offset,
                                        int64_t end_offset) const;

  TBeforeStatementExecuteEvent BeforeExecute;
  TAfterStatementExecuteEvent AfterExecute;
  TOnErrorEvent OnError;

 protected:
  friend class TDAScriptProcessor;
  friend class TDAStatement;
  // A new processor when the current one does not fit (or there is none).
  [[nodiscard]] virtual bool ProcessorFits(const TDAScriptProcessor* processor) const;
  [[nodiscard]] virtual std::unique_ptr<TDAScriptProcessor> CreateProcessor();
  void SetProcessor(std::unique_ptr<TDAScriptProcessor> value);
  void CheckProcessor();
  [[nodiscard]] virtual std::unique_ptr<TCustomDASQL> CreateSQLCommand();
  virtual void CalculateErrorOffset() { error_offset_ = stmt_offset_; }
  void ExecuteSQL(const String& sql, bool& break_exec, TDAParams* params);
  void FlushBuffer(bool& break_exec);
  void AssignTo(platform::TPersistent* dest) override;
  void DefineProperties(platform::TFiler* filer) override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

  int64_t error_offset_ = 0;
  int64_t start_pos_ = 0, end_pos_ = 0, start_line_ = 0, end_line_ = 0, start_offset_ = 0, end_offset_ = 0;
  int64_t stmt_offset_ = 0;
  String buffer_;
  bool allow_optimization_ = false;
  bool break_execution_ = false;
  platform::TCriticalSection cs_break_;

 private:
  void SQLChanged(platform::TObject* sender);

  std::unique_ptr<TDAScriptProcessor> processor_;
  std::unique_ptr<platform::TStringList> sql_;
  platform::TStream* stream_ = nullptr;
  mutable std::unique_ptr<TCustomDASQL> command_;
  std::unique_ptr<TMacros> macros_;
  TCustomDADataSet* data_set_ = nullptr;
  String delimiter_ = u";";
  std::unique_ptr<TDAStatements> statements_;
  bool use_optimization_ = false;
  bool auto_commit_ = false;
  bool no_preconnect_ = false;
};

}  // namespace uni
