// The SQL script executor.
#include "dataaccess/components/da_script.h"

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/clr_classes.h"
#include "dataaccess/common/cr_error.h"
#include "dataaccess/components/da_dataset.h"
#include "platform/classes/class_describer.h"
#include "platform/core/scope_exit.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/db/db_consts.h"

namespace uni {

using dataaccess::lxBlank;
using dataaccess::lxComment;
using dataaccess::lxEnd;
using dataaccess::lxString;
using dataaccess::TSQLParser;
using platform::Exception;
using platform::TComponent;
using platform::TNotifyEvent;
using platform::TObject;
using platform::TPersistent;

namespace {

// Splits an SQL script into statements and runs them one after another through a dataset or an
// internal command. TDAScript::Execute prepares the connection and calls the processor's
// ExecuteNext until it returns false; that either takes the next item of a list collected earlier
// or has ParseStep read tokens up to a delimiter. Both ways end in RunStatement, which records,
// batches or executes the statement. The processor keeps the parser and the current delimiter,
// while positions, the batch buffer and the break flag live in the script. cs_break_ guards the
// parser against a break from another thread.
constexpr const char* kUnit = "DAScript";
constexpr size_t kMaxBatchLength = 0xFFFF;

using platform::ScopeExit;

// Enters the critical section for the life of a scope, so it is left on an exception as well.
// Copying is barred because a copy would leave it twice.
struct CSLock {
  explicit CSLock(platform::TCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~CSLock() { cs_.Leave(); }
  CSLock(const CSLock&) = delete;
  CSLock& operator=(const CSLock&) = delete;
  platform::TCriticalSection& cs_;
};

}  // namespace

PLATFORM_CLASS_INFO(TDAScriptProcessor) {}
PLATFORM_CLASS_INFO(TDAStatement) {}
PLATFORM_CLASS_INFO(TDAStatements) {}

PLATFORM_CLASS_INFO(TDAScript) {
  c.Property<&TDAScript::SQL, &TDAScript::SetSQL>("SQL");
  c.Property<&TDAScript::Debug, &TDAScript::SetDebug>("Debug").Default(0);
  c.Property<&TDAScript::Delimiter, &TDAScript::SetDelimiter>("Delimiter").Stored<&TDAScript::IsDelimiterStored>();
  c.Property<&TDAScript::NoPreconnect, &TDAScript::SetNoPreconnect>("NoPreconnect").Default(0);
}

// ---- processor --------------------------------------------------------------------------

TDAScriptProcessor::TDAScriptProcessor(TDAScript* owner) : owner_(owner), curr_delimiter_(owner->Delimiter()) {}

TDAScriptProcessor::~TDAScriptProcessor() = default;

// The base processor has no lexer. SetProcessor catches the assertion this raises and leaves the
// macros' lexer alone.
TSQLParserClass TDAScriptProcessor::GetParserClass() const {
  platform::AssertFailed(kUnit, __LINE__, u"Should be overriden");
}

TSQLStreamParserClass TDAScriptProcessor::GetStreamParserClass() const {
  platform::AssertFailed(kUnit, __LINE__, u"Should be overriden");
}

void TDAScriptProcessor::SetProp(int prop, const Variant&) {
  platform::AssertFailed(kUnit, __LINE__, platform::IntToStr(prop));
}

bool TDAScriptProcessor::GetProp(int prop, Variant&) {
  platform::AssertFailed(kUnit, __LINE__, platform::IntToStr(prop));
}

std::unique_ptr<TSQLParser> TDAScriptProcessor::CreateParser(const String& text) const {
  return GetParserClass()(text);
}

std::unique_ptr<TSQLParser> TDAScriptProcessor::CreateParser(platform::TStream& stream) const {
  TSQLStreamParserClass make = GetStreamParserClass();
  // The byte order mark decides the encoding. A recognised mark is read past, so it never reaches
  // the parser as text; without one, or with fewer than two bytes, the stream is rewound and the
  // default encoding is used.
  stream.SetPosition(0);
  uint8_t mark[2] = {0, 0};
  const int64_t got = stream.Read(mark, 2);
  if (got == 2 && mark[0] == 0xFF && mark[1] == 0xFE) return make(stream, dataaccess::Encoding::Unicode());
  if (got == 2 && mark[0] == 0xEF && mark[1] == 0xBB) {
    uint8_t third = 0;
    stream.Read(&third, 1);
    return make(stream, dataaccess::Encoding::UTF8());
  }
  stream.SetPosition(0);
  return make(stream, dataaccess::Encoding::Default());
}

// With the parser gone, the next ParseStep creates a new one and starts at the beginning of the
// script.
void TDAScriptProcessor::Reset() { parser_.reset(); }

void TDAScriptProcessor::CreateStatement(int statement_type, bool omit, int64_t start_pos, int64_t end_pos,
                                         int64_t start_line, int64_t end_line, int64_t start_offset,
                                         int64_t end_offset) {
  owner_->statements_->Add(statement_type, omit, start_pos, end_pos, start_line, end_line, start_offset, end_offset);
}

void TDAScriptProcessor::CheckLexem(int code, int& statement_type, bool&) {
  if (code == lxComment && statement_type == stPlain) {
    statement_type = stComment;
  } else if (statement_type == stComment && code != lxComment && code != lxBlank) {
    statement_type = stPlain;
  }
}

// Tells whether the statement still fits into the batch. With 65000 characters buffered, one of
// 600 makes 65600, which is over the limit, so RunStatement flushes first and starts a new batch
// with it.
bool TDAScriptProcessor::CanOptimize(const String& sql, int) const {
  return sql.size() + owner_->buffer_.size() < kMaxBatchLength;
}

// The lexer may deliver a two-character delimiter as two tokens. For "//" the first slash is then
// in prev_st_ and the second in st_; a delimiter that arrives as one token matches on the first
// line.
bool TDAScriptProcessor::IsDelimiter() const {
  if (st_ == curr_delimiter_) return true;
  return curr_delimiter_.size() == 2 && prev_st_.size() == 1 && prev_st_[0] == curr_delimiter_[0] &&
         st_.size() == 1 && st_[0] == curr_delimiter_[1];
}

bool TDAScriptProcessor::ExecuteNext() {
  // Held for the whole statement, so BreakExec in another thread cannot drop the parser while it
  // is being read.
  CSLock lock(owner_->cs_break_);
  TDAStatements* list = owner_->statements_.get();
  // A list built by Statements() is replayed instead of parsing again. While the list is being
  // filled, or when the source is a stream, the text has to be parsed.
  if (!statements_populating_ && list != nullptr && owner_->Stream() == nullptr) {
    // -1 means that no replay is under way. It is set again at the end of the list, so a further
    // call begins with the first statement.
    if (current_statement_idx_ == -1) current_statement_idx_ = 0;
    if (current_statement_idx_ >= list->Count()) {
      current_statement_idx_ = -1;
      return false;
    }
    TDAStatement* st = list->Items(current_statement_idx_);
    // Moves on even if the statement raises, so the next call does not run the failed one again.
    ScopeExit next{[this] { ++current_statement_idx_; }};
    // A copy, because the event handlers may change it and the recorded flag should stay.
    bool omit = st->Omit();
    bool break_exec = false;
    RunStatement(st->SQL(), st->StatementType(), omit, break_exec, st->params_.get());
    return !break_exec;
  }
  return ParseStep();
}

bool TDAScriptProcessor::ParseStep() {
  TDAScript& s = *owner_;
  if (parser_ == nullptr) {
    // The parser survives from call to call, so a step goes on where the last one stopped; it is
    // created only at the start of a run.
    parser_ = s.Stream() != nullptr ? CreateParser(*s.Stream()) : CreateParser(platform::TrimRight(s.SQL()->Text()));
    // Blanks are needed as tokens: the statement text is put together again from the tokens, and
    // the delimiter and slash rules look at them.
    parser_->SetOmitBlank(false);
    parser_->SetUppered(false);
    parser_->SetQuotedString(true);
    parser_->SetAdvancedStringParsing(true);
  }
  int statement_type = stPlain;
  bool omit = false;
  delimiter_state_ = dsNone;
  String new_delimiter;
  prev_st_.clear();
  s.error_offset_ = 0;
  s.start_pos_ = parser_->CurrPos();
  s.start_line_ = parser_->CurrLine();
  s.start_offset_ = parser_->CurrCol();
  Init();

  TCustomDADataSet* ds = s.DataSet();
  const bool saved_debug = ds != nullptr && ds->Debug();
  if (ds != nullptr) ds->SetDebug(s.Debug());
  // The dataset's own debug setting comes back on all ways out, including an exception from the
  // statement.
  ScopeExit restore{[ds, saved_debug] {
    if (ds != nullptr) ds->SetDebug(saved_debug);
  }};

  bool result = false;
  String text;
  int code = lxBlank;
  st_.clear();
  for (;;) {
    if (code != lxBlank && code != lxComment) prev_st_ = st_;
    code = parser_->GetNext(st_);

    // Follows a command that changes the delimiter: after its keyword (dsDelimiter, which this
    // class never sets itself) comes a blank, then the value is gathered token by token until
    // dsSet.
    if (delimiter_state_ == dsBlank && code != lxBlank) {
      delimiter_state_ = dsValue;
    }
    if (delimiter_state_ == dsValue) {
      if (IsDelimiter()) {
        delimiter_state_ = dsSet;
        // No value before the current delimiter means that this delimiter itself was named again:
        // with ";" in force, a command that names ";" keeps it.
        if (new_delimiter.empty()) {
          new_delimiter = curr_delimiter_;
        } else if (curr_delimiter_.size() > 1 && new_delimiter.back() == curr_delimiter_[0]) {
          new_delimiter.pop_back();
        }
      } else if (code == lxBlank || code == lxEnd) {
        if (DelimiterEndsAtBlank()) delimiter_state_ = dsSet;
      } else {
        new_delimiter += st_;
      }
    } else if (delimiter_state_ == dsDelimiter && code == lxBlank) {
      delimiter_state_ = dsBlank;
    }

    bool ended = false;
    if (delimiter_state_ == dsSet || code == lxEnd || IsStatementEnd(code)) {
      // Quoted text cannot end a statement, even if it looks like the delimiter.
      ended = true;
    } else if (code == lxString) {
      // Once the script has changed its delimiter, that one alone counts: the usual delimiter and
      // the lone slash become plain text.
      ended = false;
    } else if (curr_delimiter_ != s.Delimiter()) {
      // Inside a block statement the usual delimiter separates inner statements, so it does not
      // end the block.
      ended = IsDelimiter();
    } else if (st_ == s.Delimiter() && !IsBlockStatement(statement_type)) {
      // A slash ends a statement only if it stands first and alone on its line, which takes a look
      // at the next token. In "/ 2" the blank holds no line break, so the token is given back and
      // the slash counts as division.
      ended = true;
    } else if (st_ == u"/" && parser_->CurrCol() == 1) {
      String next;
      const int next_code = parser_->GetNext(next);
      if (next_code == lxEnd ||
          (next_code == lxBlank && next.find_first_of(u"\r\n") != String::npos)) {
        ended = true;
      } else {
        parser_->Back();
      }
    }

    if (!ended) {
      CheckLexem(code, statement_type, omit);
      // Blanks before the first token are left out of the text, and the start position moves past
      // them instead. Later blanks are kept, so the text matches the script.
      if (code == lxString || code != lxBlank || !text.empty()) {
        text += st_;
        // The end is inclusive: it names the last character taken, hence the -1. GetStatementText
        // relies on that.
        s.end_pos_ = parser_->CurrPos() - 1;
        s.end_line_ = parser_->CurrLine();
        s.end_offset_ = parser_->CurrCol() - 1;
      } else {
        s.stmt_offset_ += static_cast<int64_t>(st_.size());
        s.start_line_ = parser_->CurrLine();
        s.start_pos_ = parser_->CurrPos();
        s.start_offset_ = parser_->CurrCol();
      }
      continue;
    }

    // When a two-character delimiter came as two tokens, its first half is already in the text.
    // For "//", "SELECT 1/" is cut from 9 to 8 characters, and the end position goes back by one
    // too.
    if (code != lxEnd && curr_delimiter_.size() > 1 && !text.empty() && text.back() == curr_delimiter_[0]) {
      text.resize(text.size() - curr_delimiter_.size() + 1);
      s.end_pos_ -= static_cast<int64_t>(curr_delimiter_.size()) - 1;
      s.end_offset_ -= static_cast<int64_t>(curr_delimiter_.size()) - 1;
    }
    // An empty statement, as between the delimiters in ";;", is skipped and the scan goes on; at
    // the end of the script it finishes the run.
    if (platform::Trim(text).empty() && !IsStatementEnd(code)) {
      if (code == lxEnd) break;
      continue;
    }
    // A command that sets the delimiter is meant for this parser and not for the server, so it is
    // passed on as omitted.
    omit = omit || delimiter_state_ == dsSet;
    if (delimiter_state_ == dsSet) curr_delimiter_ = new_delimiter;
    bool break_exec = false;
    RunStatement(text, statement_type, omit, break_exec, nullptr);
    if (!omit && break_exec) break;
    // An event handler may have called BreakExec in this thread, which drops the parser.
    if (parser_ != nullptr) {
      s.stmt_offset_ = parser_->CurrPos();
      s.start_pos_ = parser_->CurrPos();
      s.start_line_ = parser_->CurrLine();
      s.start_offset_ = parser_->CurrCol();
    }
    result = true;
    break;
  }
  // Without a result the run is over. The parser goes, and a later call starts at the top.
  if (!result) parser_.reset();
  return result;
}

void TDAScriptProcessor::RunStatement(const String& sql_in, int statement_type, bool& omit, bool& break_exec,
                                      TDAParams* params) {
  break_exec = false;
  TDAScript& s = *owner_;
  // While Statements() collects, the statement is only recorded: no event runs and nothing is
  // sent.
  if (statements_populating_) {
    CreateStatement(statement_type, omit, s.start_pos_, s.end_pos_, s.start_line_, s.end_line_, s.start_offset_,
                    s.end_offset_);
    return;
  }
  if (sql_in.empty()) return;
  // Macros and the BeforeExecute handler change this copy, so the recorded text keeps its macros
  // for the next run.
  String sql = sql_in;
  s.Macros()->Expand(sql);
  if (s.BeforeExecute) s.BeforeExecute(this, sql, omit);
  DoBeforeStatementExecute(sql, statement_type, omit);
  // Checked after both hooks, because either of them can set the flag or clear it.
  if (omit) return;
  platform::TryFinally(
      [&] {
        if (s.UseOptimization() && s.allow_optimization_) {
          if (!CanOptimize(sql, statement_type)) s.FlushBuffer(break_exec);
          // The delimiter goes in just before the next statement, so a batch does not end with
          // one.
          if (!s.buffer_.empty()) s.buffer_ += s.Delimiter() + u"\r\n";
          s.buffer_ += sql;
        } else {
          s.ExecuteSQL(sql, break_exec, params);
        }
      },
      [&] { DoAfterStatementExecute(sql, statement_type); });
  // Reached when nothing was raised, which includes an error that OnError allowed the run to pass
  // over.
  if (s.AfterExecute) s.AfterExecute(this, sql);
}

// ---- statements -------------------------------------------------------------------------

TDAStatement::TDAStatement(platform::TCollection* collection) : TCollectionItem(collection) {}

TDAStatement::~TDAStatement() = default;

TDAScript* TDAStatement::Script() const { return static_cast<TDAStatements*>(Collection())->Script(); }

// The item stores positions and no text. They fit the script's present lines because SQLChanged
// drops the list on any change.
String TDAStatement::SQL() const { return Script()->GetStatementText(start_line_, end_line_, start_offset_, end_offset_); }

TDAParams* TDAStatement::Params() {
  // Parsed at the first request. Until then params_ stays null, and running the statement assigns
  // no values.
  if (params_ == nullptr) {
    params_ = std::make_unique<TDAParams>();
    params_->ParseSQL(SQL(), true);
  }
  return params_.get();
}

void TDAStatement::Execute() {
  TDAScript* s = Script();
  s->CheckProcessor();
  bool omit = omit_;
  bool break_exec = false;
  s->Processor()->RunStatement(SQL(), statement_type_, omit, break_exec, params_.get());
}

TDAStatements::TDAStatements(TDAScript* script) : TCollection(TDAStatement::StaticClass()), script_(script) {}

TDAStatement* TDAStatements::Add(int statement_type, bool omit, int64_t start_pos, int64_t end_pos,
                                 int64_t start_line, int64_t end_line, int64_t start_offset, int64_t end_offset) {
  auto* st = static_cast<TDAStatement*>(TCollection::Add());
  st->statement_type_ = statement_type;
  st->omit_ = omit;
  st->start_pos_ = static_cast<int32_t>(start_pos);
  st->end_pos_ = static_cast<int32_t>(end_pos);
  st->start_line_ = static_cast<int32_t>(start_line);
  st->end_line_ = static_cast<int32_t>(end_line);
  st->start_offset_ = static_cast<int32_t>(start_offset);
  st->end_offset_ = static_cast<int32_t>(end_offset);
  return st;
}

TDAStatement* TDAStatements::Items(int index) const {
  return static_cast<TDAStatement*>(TCollection::Items(index));
}

// ---- script -----------------------------------------------------------------------------

TDAScript::TDAScript(TComponent* owner)
    : TComponent(owner), sql_(std::make_unique<platform::TStringList>()), macros_(std::make_unique<TMacros>(this)) {
  // Any change of the text must reach SQLChanged, or the statement positions and the macros would
  // describe the old text.
  sql_->OnChange = TNotifyEvent::Bind<&TDAScript::SQLChanged>(this);
}

TDAScript::~TDAScript() {
  // Destroying the list must not call back into a script that is already being taken apart.
  sql_->OnChange = nullptr;
  // Statements and processor refer back to this script, so they go first, while its other members
  // still exist.
  statements_.reset();
  processor_.reset();
  command_.reset();
}

TCustomDASQL* TDAScript::Command() const {
  if (command_ == nullptr) {
    // Created at first use and not in the constructor, where a virtual call would not reach a
    // descendant's CreateSQLCommand.
    command_ = const_cast<TDAScript*>(this)->CreateSQLCommand();
    command_->SetAutoCommit(auto_commit_);
  }
  return command_.get();
}

std::unique_ptr<TCustomDASQL> TDAScript::CreateSQLCommand() { return std::make_unique<TCustomDASQL>(nullptr); }

TDAParams* TDAScript::Params() const { return data_set_ != nullptr ? data_set_->Params() : Command()->Params(); }

void TDAScript::SetAutoCommit(bool value) {
  auto_commit_ = value;
  Command()->SetAutoCommit(value);
}

void AssignScriptLines(platform::TStrings& lines, platform::TStrings* value) {
  // Equal text raises no change event, so a running script and its statement list are left alone.
  if (lines.Text() == value->Text()) return;
  // The update bracket turns the replacement of all lines into one change event instead of a
  // series of them.
  lines.BeginUpdate();
  platform::TryFinally([&] { lines.Assign(value); }, [&lines] { lines.EndUpdate(); });
}

void TDAScript::SetSQL(platform::TStrings* value) { AssignScriptLines(*sql_, value); }

void TDAScript::SetDataSet(TCustomDADataSet* value) {
  if (value == data_set_) return;
  if (data_set_ != nullptr) data_set_->RemoveFreeNotification(this);
  data_set_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TDAScript::Notification(TComponent* component, platform::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == platform::opRemove && component == data_set_) data_set_ = nullptr;
}

void TDAScript::SQLChanged(TObject*) {
  macros_->Scan(sql_->Text());
  // The parser reads the old text, so a run in progress is stopped before the list goes.
  BreakExec();
  statements_.reset();
}

TCustomDAConnection* TDAScript::UsedConnection() const {
  return data_set_ != nullptr ? data_set_->UsedConnection() : Command()->UsedConnection();
}

TDATransaction* TDAScript::UsedTransaction() const {
  return data_set_ != nullptr ? data_set_->UsedTransaction() : Command()->UsedTransaction();
}

bool TDAScript::ProcessorFits(const TDAScriptProcessor* processor) const { return processor != nullptr; }

std::unique_ptr<TDAScriptProcessor> TDAScript::CreateProcessor() {
  return std::make_unique<TDAScriptProcessor>(this);
}

void TDAScript::SetProcessor(std::unique_ptr<TDAScriptProcessor> value) {
  if (value.get() == processor_.get()) return;
  processor_ = std::move(value);
  if (processor_ != nullptr) {
    // A processor without a lexer of its own leaves the macros' lexer as it was.
    try {
      // The macros have to be scanned with the same lexer as the statements, or they could be
      // found in places the parser takes for strings or comments.
      macros_->SetParserClass(processor_->GetParserClass());
    } catch (const platform::EAssertionFailed&) {
    }
  }
}

void TDAScript::CheckProcessor() {
  if (!ProcessorFits(processor_.get())) SetProcessor(CreateProcessor());
}

TDAStatements* TDAScript::Statements() {
  if (statements_ == nullptr) {
    CheckProcessor();
    // The list must exist before Execute runs, because CreateStatement adds to it.
    statements_ = std::make_unique<TDAStatements>(this);
    // Turns the coming Execute into a pure parse that needs no connection; the guard below clears
    // the flag on failure too.
    processor_->statements_populating_ = true;
    ScopeExit done{[this] { processor_->statements_populating_ = false; }};
    try {
      Execute();
    } catch (...) {
      // A half-filled list would pass for a complete one at the next call.
      statements_.reset();
      throw;
    }
  }
  return statements_.get();
}

void TDAScript::Execute() {
  break_execution_ = false;
  CheckProcessor();
  // Error offsets count from the start of this run.
  stmt_offset_ = 0;
  const bool collecting = processor_->statements_populating_;
  TCustomDAConnection* connection = nullptr;
  bool connected = false;
  bool controls_disabled = false;
  // Declared first and so run last, after the connection was given back. It ends batching and
  // drops the parser, so a run that stopped midway does not continue in the next one.
  ScopeExit reset{[&] {
    allow_optimization_ = false;
    CSLock lock(cs_break_);
    if (processor_ != nullptr) processor_->parser_.reset();
  }};
  // Giving controls and the connection back runs events, which may raise.
  auto give_back = [&] {
    // Nested so that the disconnect happens even if enabling the controls raises. The two flags
    // limit it to what was really done before a failure.
    platform::TryFinally([&] { if (controls_disabled) data_set_->EnableControls(); },
                         [&] { if (connected) connection->InternalDisconnect(); });
  };
  platform::TryFinally(
      [&] {
        if (!collecting) {
          connection = UsedConnection();
          if (connection == nullptr) platform::DatabaseError(u"Connection is not defined");
          if (!no_preconnect_) {
            connection->InternalConnect();
            connected = true;
          }
          if (data_set_ != nullptr) {
            data_set_->DisableControls();
            controls_disabled = true;
          }
        }
        // Batching is allowed only here, because the end of this method flushes the buffer; a
        // statement run singly goes out at once.
        allow_optimization_ = true;
        // The last run may have ended under a delimiter that the script had set itself, or partway
        // through the list.
        processor_->curr_delimiter_ = delimiter_;
        processor_->current_statement_idx_ = -1;
        while (processor_->ExecuteNext() && !break_execution_) {
        }
        // The last batch has no following statement to push it out.
        if (!break_execution_) {
          bool break_exec = false;
          FlushBuffer(break_exec);
        }
      },
      give_back);
}

// Runs one statement and goes on from where the last call stopped. Unlike Execute it does not set
// the position back or take the connection into use.
bool TDAScript::ExecuteNext() {
  CheckProcessor();
  return processor_->ExecuteNext();
}

void TDAScript::OpenStream(platform::TStream* stream) {
  // One stream at a time; the script keeps a bare pointer, so the stream must live until it is
  // closed.
  DA_ASSERT(kUnit, stream_ == nullptr);
  stream_ = stream;
}

void TDAScript::ExecuteStream(platform::TStream* stream) {
  OpenStream(stream);
  ScopeExit close{[this] { CloseStream(); }};
  Execute();
}

void TDAScript::ExecuteFile(const String& file_name) {
  // Others may read the file during the run but not write to it, since the parser reads it piece
  // by piece.
  platform::TFileStream stream(file_name, platform::fmOpenRead | platform::fmShareDenyWrite);
  ExecuteStream(&stream);
}

void TDAScript::BreakExec() {
  // Set before waiting for the lock, which ExecuteNext holds during a statement: the loop in
  // Execute then stops as soon as that statement returns.
  break_execution_ = true;
  CSLock lock(cs_break_);
  if (processor_ != nullptr) processor_->Reset();
  stmt_offset_ = 0;
  start_pos_ = 0;
  start_line_ = 0;
  end_pos_ = 0;
  end_line_ = 0;
}

void TDAScript::ExecuteSQL(const String& sql, bool& break_exec, TDAParams* params) {
  break_exec = false;
  TDAParams* target = nullptr;
  if (data_set_ != nullptr) {
    data_set_->SQL()->SetText(sql);
    target = data_set_->Params();
  } else {
    Command()->SQL()->SetText(sql);
    target = Command()->Params();
  }
  DA_ASSERT(kUnit, target != nullptr);
  // The values are assigned after the SQL text, so they go into the parameters of the new
  // statement.
  if (params != nullptr) target->AssignValues(params);
  try {
    if (data_set_ != nullptr) {
      data_set_->Execute();
    } else {
      Command()->Execute();
    }
  } catch (const platform::EAbort&) {
    throw;
  } catch (const Exception& e) {
    // Done before the handler is called, so that it can already read the offset of this error.
    CalculateErrorOffset();
    TErrorAction action = eaException;
    if (OnError) OnError(this, e, platform::Trim(sql), action);
    // A lost session ends the run whatever the handler chose (but to stop
    // quietly): the statements after it rely on what went with it (its
    // transaction, its settings), and each would meet the loss again.
    const auto* da_error = dynamic_cast<const dataaccess::EDAError*>(&e);
    if (da_error != nullptr && da_error->IsFatalError() && action != eaAbort) action = eaFail;
    // eaException, the choice when there is no handler, reports the error and lets the run go on,
    // as eaContinue does silently. eaFail raises the error to the caller, and eaAbort ends the run
    // without raising.
    switch (action) {
      case eaAbort:
        break_exec = true;
        break_execution_ = true;
        break;
      case eaFail:
        throw;
      case eaException:
        platform::HandleException(e);
        break;
      case eaContinue:
        break;
    }
  }
}

void TDAScript::FlushBuffer(bool& break_exec) {
  break_exec = false;
  if (buffer_.empty()) return;
  // The buffer is emptied before the batch runs, so a batch that fails is not sent again by the
  // next flush.
  const String batch = std::move(buffer_);
  buffer_.clear();
  ExecuteSQL(batch, break_exec, nullptr);
}

String TDAScript::GetStatementText(int64_t start_line, int64_t end_line, int64_t start_offset,
                                   int64_t end_offset) const {
  String result;
  for (int64_t i = start_line; i <= end_line && i < sql_->Count(); ++i) {
    String line = sql_->Strings(static_cast<int>(i));
    // The tail is cut before the head, because both offsets count from the start of the full line.
    // For the second statement of "A; B;" (offsets 3 to 3) the line becomes "A; B" and then "B".
    if (i == end_line && end_offset + 1 < static_cast<int64_t>(line.size()))
      line.resize(static_cast<size_t>(end_offset + 1));
    if (i == start_line) line = start_offset < static_cast<int64_t>(line.size()) ? line.substr(start_offset) : String();
    if (i > start_line) result += u"\r\n";
    result += line;
  }
  return result;
}

void TDAScript::AssignTo(TPersistent* dest) {
  if (auto* d = dynamic_cast<TDAScript*>(dest)) {
    d->SetConnection(Connection());
    d->SQL()->SetText(sql_->Text());
    d->SetDebug(Debug());
    // Comes after the SQL text, whose change event scans the text for macros; the values copied
    // here then stand.
    d->Macros()->Assign(macros_.get());
    d->SetDelimiter(delimiter_);
    return;
  }
  TComponent::AssignTo(dest);
}

void TDAScript::DefineProperties(platform::TFiler* filer) {
  TComponent::DefineProperties(filer);
  // Macro values are not a published property, so they are stored as an extra entry, written only
  // when there are macros.
  filer->DefineProperty(
      u"MacroData", [this](platform::TReader* r) { r->ReadCollection(macros_.get()); },
      [this](platform::TWriter* w) { w->WriteCollection(macros_.get()); }, macros_->Count() > 0);
}

}  // namespace uni
