// The table dump.
#include "dataaccess/components/da_dump.h"

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/cr_record_set.h"
#include "dataaccess/common/sql_info.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/safe_file.h"
#include "platform/core/scope_exit.h"
#include "platform/classes/file_stream.h"
#include "platform/core/codepage.h"
#include "platform/core/datetime.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/db/db_consts.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"

namespace uni {

using platform::Exception;
using platform::TComponent;
using platform::TField;
using platform::TPersistent;

namespace {

// Backs up table rows as SQL script text and replays such a script as one unit. A backup connects,
// obtains a processor and lets it write a header, then for each table an optional DELETE and one
// INSERT per row. The output goes to the owner's stream while one is set, otherwise to its SQL
// lines. The processor reads its tables, options and target back from the owning dump, so it must
// not outlive it. A restore feeds the lines or a stream to a script object inside a transaction or
// savepoint, and keeps the result only if no statement failed.
constexpr const char* kUnit = "DADump";
constexpr const char16_t* kRestoreSavepoint = u"dump_restore";

using platform::ScopeExit;

// Copies the current format settings and fixes the separators, so numbers in a dump do not depend
// on regional settings: one and a half is written 1.5 even where the user sees 1,5.
platform::TFormatSettings DotSettings() {
  platform::TFormatSettings s = platform::FormatSettings();
  s.DecimalSeparator = u'.';
  s.DateSeparator = u'-';
  s.TimeSeparator = u':';
  return s;
}

// Doubles each inner quote so that the value cannot end its own literal: O'Brien becomes
// 'O''Brien'.
String Quoted(const String& value) { return u"'" + platform::StringReplace(value, u"'", u"''", {platform::rfReplaceAll}) + u"'"; }

}  // namespace

// The defaults given here repeat the initializers of the option fields (true, true, false, false);
// change both together.
PLATFORM_CLASS_INFO(TDADumpOptions) {
  c.Property<&TDADumpOptions::GenerateHeader, &TDADumpOptions::SetGenerateHeader>("GenerateHeader").Default(1);
  c.Property<&TDADumpOptions::AddDrop, &TDADumpOptions::SetAddDrop>("AddDrop").Default(1);
  c.Property<&TDADumpOptions::QuoteNames, &TDADumpOptions::SetQuoteNames>("QuoteNames").Default(0);
  c.Property<&TDADumpOptions::CompleteInsert, &TDADumpOptions::SetCompleteInsert>("CompleteInsert").Default(0);
}

PLATFORM_CLASS_INFO(TDADumpProcessor) {}

PLATFORM_CLASS_INFO(TDADump) {
  c.Property<&TDADump::TableNames, &TDADump::SetTableNames>("TableNames");
  c.Property<&TDADump::SQL, &TDADump::SetSQL>("SQL");
  c.Property<&TDADump::Debug, &TDADump::SetDebug>("Debug").Default(0);
  c.Property<&TDADump::Connection, &TDADump::SetConnection>("Connection");
  c.Property<&TDADump::Options, &TDADump::SetOptions>("Options");
}

// Copies the four switches but not owner_, so the target options stay tied to their own dump. Any
// other target type is left to the base class.
void TDADumpOptions::AssignTo(TPersistent* dest) {
  if (auto* d = dynamic_cast<TDADumpOptions*>(dest)) {
    d->generate_header_ = generate_header_;
    d->add_drop_ = add_drop_;
    d->quote_names_ = quote_names_;
    d->complete_insert_ = complete_insert_;
    return;
  }
  TPersistent::AssignTo(dest);
}

// ---- processor --------------------------------------------------------------------------

TDADumpProcessor::TDADumpProcessor(TDADump* owner) : owner_(owner) {}

TDADumpProcessor::~TDADumpProcessor() = default;

void TDADumpProcessor::SetProp(int prop, const Variant&) {
  platform::AssertFailed(kUnit, __LINE__, platform::IntToStr(prop));
}

// The base processor knows no properties, so any number ends in a failed assertion. There is no
// return statement, which relies on AssertFailed not returning.
bool TDADumpProcessor::GetProp(int prop, Variant&) {
  platform::AssertFailed(kUnit, __LINE__, platform::IntToStr(prop));
}

TCustomDAConnection* TDADumpProcessor::Connection() const { return owner_->Connection(); }

// The query is checked before the lines are touched, so a refused one leaves the previous dump in
// SQL. The lines are cleared even when the output goes to a stream. EndUpdate runs on failure too,
// pairing the BeginUpdate.
void TDADumpProcessor::Backup(const String& query_in) {
  const String query = platform::Trim(query_in);
  CheckQuery(query);
  platform::TStrings* sql = owner_->SQL();
  sql->BeginUpdate();
  platform::TryFinally(
      [&] {
        sql->Clear();
        WriteHeader();
        BeforeBackupData();
        BackupData(query);
        AfterBackupData();
      },
      [sql] { sql->EndUpdate(); });
}

void TDADumpProcessor::CheckQuery(const String& query) {
  // A query dump names a single table in its INSERTs, so a list of two or more tables is refused;
  // an empty list or one name passes.
  if (!query.empty() && owner_->Tables()->Count() > 1)
    throw Exception(u"To execute BackupQuery TableNames must have not more than one table");
}

void TDADumpProcessor::VerifyConnection(TCustomDADataSet& q) {
  TCustomDAConnection* c = q.UsedConnection();
  // A query without a connection yet counts as 0 uses. If the count goes from 1 to 2 across
  // CheckConnection, the extra use is ended; if it stays at 1, nothing is given back.
  const int uses = c != nullptr ? c->ConnectCount() : 0;
  q.CheckConnection();
  if (q.UsedConnection()->ConnectCount() > uses) q.EndConnection();
}

std::unique_ptr<TCustomDADataSet> TDADumpProcessor::CreateQuery() {
  std::unique_ptr<TCustomDADataSet> q(Connection()->CreateDataSet());
  VerifyConnection(*q);
  // The record set must exist before a property can be set on it, so this call comes first.
  q->CheckIRecordSet();
  q->IRecordSet()->SetProp(dataaccess::prop::ExtendedFieldsInfo, false);
  return q;
}

void TDADumpProcessor::EnsureQuery() {
  // The query is created once and kept in the processor for later backups. It serves name quoting,
  // while rows are read through separate queries from CreateDataQuery.
  if (query_ == nullptr) query_ = CreateQuery();
}

dataaccess::TSQLInfo* TDADumpProcessor::GetSQLInfo() {
  // EnsureQuery must have run before. BackupData does that itself, but BeforeBackupData runs
  // earlier, so an override that quotes names there has to call EnsureQuery first.
  DA_ASSERT(kUnit, query_ != nullptr);
  return query_->IRecordSet()->GetCommand()->SQLInfo();
}

String TDADumpProcessor::QuoteName(const String& value) {
  dataaccess::TSQLInfo* info = GetSQLInfo();
  // With QuoteNames off, a name is still quoted when the SQL rules say it cannot stand bare.
  if (owner_->Options()->QuoteNames() || info->QuotesNeeded(value)) return info->Quote(value);
  return value;
}

void TDADumpProcessor::AddLine(const String& line) {
  if (platform::TStream* s = owner_->Stream()) {
    // A character the ANSI code page cannot hold would come back as "?".
    const AnsiString bytes = platform::StringToAnsi(line + u"\r\n");
    // Converting the bytes back and comparing finds lost characters before the line is written.
    // Lines written earlier remain in the stream when this raises.
    if (platform::AnsiToString(bytes) != line + u"\r\n")
      throw Exception(u"The dump holds a character that the ANSI code page cannot represent");
    s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  } else {
    owner_->SQL()->Add(line);
  }
}

void TDADumpProcessor::AddLines(const String& text) {
  // Splitting the text first gives each line its own entry in SQL, or its own line break and code
  // page check in a stream.
  platform::TStringList lines;
  lines.SetText(text);
  for (int i = 0; i < lines.Count(); ++i) AddLine(lines.Strings(i));
}

void TDADumpProcessor::WriteHeader() {
  if (owner_->Options()->GenerateHeader()) AddLines(owner_->GetHeader());
}

void TDADumpProcessor::DoBackupProgress(const String& object_name, int object_num, int object_count, int percent) {
  if (owner_->OnBackupProgress) owner_->OnBackupProgress(owner_, object_name, object_num, object_count, percent);
}

bool TDADumpProcessor::TablesToDump(platform::TStringList& tables) {
  const bool from_list = owner_->Tables()->Count() > 0;
  if (from_list) {
    tables.Assign(owner_->Tables());
  } else {
    Connection()->GetTableNames(&tables);
  }
  return from_list;
}

void TDADumpProcessor::BackupData(const String& query) {
  EnsureQuery();
  if (!query.empty()) {
    BackupDataTable(String(), query, 1, 1);
    return;
  }
  platform::TStringList tables;
  const bool from_list = TablesToDump(tables);
  const int n = tables.Count();
  for (int k = 1; k <= n; ++k) {
    const String& name = tables.Strings(k - 1);
    // Names from the user's list may already be quoted or not, so they are normalized; names
    // reported by the connection go through QuoteName instead.
    const String table =
        from_list ? GetSQLInfo()->NormalizeName(name, owner_->Options()->QuoteNames(), false) : QuoteName(name);
    // The count goes before the number here, while DoBackupProgress takes the number first. For
    // the second of three tables this passes 3, 2.
    BackupDataTable(table, String(), n, k);
  }
}

void TDADumpProcessor::WriteRows(TCustomDADataSet& q, const String& name, int object_count, int object_num,
                                 const std::function<String(TField*)>& value_of, bool override_identity) {
  AddLine(String());
  // Written before the empty check, so a table without rows still gets its DELETE, and restoring
  // the dump empties it. Such a table reports no progress.
  if (owner_->Options()->AddDrop()) AddLine(u"DELETE FROM " + name + u";");
  if (q.IsEmpty()) return;
  String prefix = u"INSERT INTO " + name;
  if (owner_->Options()->CompleteInsert()) {
    prefix += u"(";
    for (int i = 0; i < q.FieldCount(); ++i) {
      if (i > 0) prefix += u", ";
      prefix += QuoteName(q.Fields()->Fields(i)->FieldName());
    }
    prefix += u")";
  }
  // The clause has to stand between the column list and VALUES, so the prefix is built in this
  // order. With CompleteInsert a finished line looks like INSERT INTO t(a, b) VALUES (1, 'x');
  if (override_identity) prefix += u" OVERRIDING SYSTEM VALUE";
  prefix += u" VALUES (";
  const int count = q.RecordCount();
  int row = 0;
  for (q.First(); !q.Eof(); q.Next()) {
    ++row;
    String line = prefix;
    for (int i = 0; i < q.FieldCount(); ++i) {
      if (i > 0) line += u", ";
      line += value_of(q.Fields()->Fields(i));
    }
    line += u");";
    AddLine(line);
    // With 3 rows the percentages are 33, 66 and 100. The 100LL makes the product 64-bit, as an
    // int would overflow beyond about 21 million rows. A count of zero or less reports 100 rather
    // than dividing by it.
    DoBackupProgress(name, object_num, object_count, count > 0 ? static_cast<int>(row * 100LL / count) : 100);
  }
}

void TDADumpProcessor::BackupDataTable(const String& table_name, const String& query, int object_count,
                                       int object_num) {
  std::unique_ptr<TCustomDADataSet> q = CreateDataQuery();
  q->SQL()->SetText(!query.empty() ? query : u"SELECT * FROM " + table_name);
  q->Open();
  // Declared after q, so it closes the query before q is destroyed, also when writing a row
  // raises.
  ScopeExit close{[&q] { q->Close(); }};
  String name = table_name;
  if (!query.empty()) {
    dataaccess::TCRTablesInfo* info = q->IRecordSet()->TablesInfo();
    // The INSERTs need one target table, so a join, or a query whose table is not known, is
    // refused. This check needs the open query.
    if (info == nullptr || info->Count() != 1) throw Exception(u"Query must contain one table");
    name = GetSQLInfo()->NormalizeName(info->Items(0)->TableName(), owner_->Options()->QuoteNames(), false);
  }
  WriteRows(*q, name, object_count, object_num, [this](TField* f) { return GetFieldValueForDump(f); });
}

String TDADumpProcessor::GetFieldValueForDump(TField* field) {
  using namespace platform;
  // NULL is tested first, for all types, so the conversions below see only real values.
  if (field->IsNull()) return u"NULL";
  static const TFormatSettings dot = DotSettings();
  switch (field->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint: return IntToStr(field->AsLargeInt());
    case ftBoolean: return field->AsBoolean() ? u"-1" : u"0";
    case ftFloat: return FloatToStr(field->AsFloat(), dot);
    case ftBCD: return CurrToStr(field->AsCurrency(), dot);
    case ftDate: return u"'" + FormatDateTime(u"yyyy-mm-dd", field->AsDateTime(), dot) + u"'";
    case ftTime: return u"'" + FormatDateTime(u"hh:nn:ss", field->AsDateTime(), dot) + u"'";
    // The format ends at whole seconds, so fractions of a second are not written to the dump.
    case ftDateTime: return u"'" + FormatDateTime(u"yyyy-mm-dd hh:nn:ss", field->AsDateTime(), dot) + u"'";
    case ftFMTBcd: {
      String text = field->AsString();
      // The text is treated as using the current decimal separator, which is read on each call,
      // unlike the settings kept in dot. With a comma, 12,50 becomes 12.50.
      const char16_t sep = FormatSettings().DecimalSeparator;
      if (sep != u'.') {
        const size_t at = text.find(sep);
        if (at != String::npos) text[at] = u'.';
      }
      return text;
    }
    default: return Quoted(field->AsString());
  }
}

// ---- dump -------------------------------------------------------------------------------

TDADump::TDADump(TComponent* owner)
    : TComponent(owner),
      sql_(std::make_unique<platform::TStringList>()),
      options_(std::make_unique<TDADumpOptions>(this)),
      tables_(std::make_unique<platform::TStringList>()) {}

TDADump::~TDADump() {
  // The processor holds a plain pointer to this dump and goes first; clearing the connection then
  // withdraws the free notification.
  processor_.reset();
  SetConnection(nullptr);
}

void TDADump::SetConnection(TCustomDAConnection* value) {
  if (value == connection_) return;
  // Exactly one connection at a time notifies this dump: the old one is dropped before the new one
  // is registered. Setting the same connection again returns early and does not register twice.
  if (connection_ != nullptr) connection_->RemoveFreeNotification(this);
  connection_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TDADump::Notification(TComponent* component, platform::TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == platform::opRemove && component == connection_) {
    // The processor goes while connection_ is still set, because it reaches the connection through
    // this dump.
    processor_.reset();
    connection_ = nullptr;
  }
}

void TDADump::SetSQL(platform::TStrings* value) { AssignScriptLines(*sql_, value); }

String TDADump::TableNames() const {
  String text;
  for (int i = 0; i < tables_->Count(); ++i) {
    if (i > 0) text += u";";
    text += tables_->Strings(i);
  }
  return text;
}

// Names separated by ";" or ","; blanks around them are dropped.
void TDADump::SetTableNames(const String& value) {
  tables_->Clear();
  String name;
  // Adds the name collected so far unless it is blank. " a ; b,,c" gives a, b and c, and
  // TableNames then returns "a;b;c".
  auto flush = [&] {
    const String t = platform::Trim(name);
    if (!t.empty()) tables_->Add(t);
    name.clear();
  };
  for (char16_t ch : value) {
    if (ch == u';' || ch == u',') {
      flush();
    } else {
      name += ch;
    }
  }
  // The last name has no separator after it, so it is added here.
  flush();
}

std::unique_ptr<TDADumpProcessor> TDADump::CreateProcessor() { return std::make_unique<TDADumpProcessor>(this); }

std::unique_ptr<TDAScript> TDADump::CreateScript() { return std::make_unique<TDAScript>(nullptr); }

void TDADump::Connect() {
  if (connection_ == nullptr) throw Exception(u"Connection is not defined");
  connection_->InternalConnect();
}

// A subclass has to supply the header text; WriteHeader calls this whenever GenerateHeader is on,
// which is the default.
String TDADump::GetHeader() { platform::AbstractError(); }

void TDADump::InternalBackup(const String& query) {
  // Stands outside the guarded part, so a failed connect is not followed by a disconnect.
  Connect();
  platform::TryFinally(
      [&] {
        // The processor is reused between backups while ProcessorFits accepts it; a subclass can
        // refuse one that no longer suits. The old one is destroyed before its replacement is
        // created.
        if (!ProcessorFits(processor_.get())) {
          processor_.reset();
          processor_ = CreateProcessor();
        }
        processor_->Backup(query);
      },
      [this] { connection_->InternalDisconnect(); });
}

void TDADump::BackupToStream(platform::TStream* stream, const String& query) {
  // A set stream is what sends AddLine away from the SQL lines. It is reset on every exit, so a
  // later Backup writes to SQL again. The caller keeps ownership of the stream.
  stream_ = stream;
  ScopeExit reset{[this] { stream_ = nullptr; }};
  InternalBackup(query);
}

void TDADump::BackupToFile(const String& file_name, const String& query) {
  platform::TSafeFile file(file_name);
  BackupToStream(&file.Stream(), query);
  // Reached only when the whole backup succeeded; an exception skips it.
  file.Commit();
}

void TDADump::BackupQuery(const String& query) {
  // BackupData takes an empty query as a request to dump tables, so a blank one is refused here.
  if (platform::Trim(query).empty()) platform::DatabaseError(u"No SQL statement provided");
  platform::TStringList saved;
  saved.Assign(tables_.get());
  // The list is emptied so that CheckQuery accepts the query however many tables were set, and is
  // put back afterwards, also on failure. BackupToStream and BackupToFile do not do this, so a
  // query given there fails with two or more tables listed.
  tables_->Clear();
  ScopeExit restore{[this, &saved] { tables_->Assign(&saved); }};
  InternalBackup(query);
}

void TDADump::RunRestore(platform::TStream* stream) {
  std::unique_ptr<TDAScript> script = CreateScript();
  script->SetConnection(connection_);
  script->SetDebug(debug_);
  script->SQL()->Assign(sql_.get());
  // After a failed statement the restore's transaction takes no other: it
  // either raises or, when OnError answers eaAbort, ends quietly; both undo it.
  bool failed = false;
  script->OnError = [this, &failed](platform::TObject* sender, const Exception& e, const String& sql,
                                    TErrorAction& action) {
    failed = true;
    action = eaFail;
    if (OnError) OnError(sender, e, sql, action);
    // A handler can choose only between a quiet end and an exception; any answer other than
    // eaAbort becomes eaFail.
    if (action != eaAbort) action = eaFail;
  };
  int64_t total = 0;
  if (stream != nullptr) {
    script->OpenStream(stream);
    total = stream->Size();
  } else {
    total = static_cast<int64_t>(script->SQL()->Text().size());
  }
  ScopeExit close{[&script] { script->CloseStream(); }};
  if (connection_ == nullptr) platform::DatabaseError(u"Connection is not defined");
  connection_->InternalConnect();
  platform::TryFinally(
      [&] {
        // All or nothing: a table is not left emptied by a DELETE whose
        // INSERTs failed. Inside the user's transaction a savepoint does it.
        const bool nested = connection_->InTransaction();
        // The savepoint or transaction starts before the inner guarded part, so if starting it
        // fails, nothing is rolled back.
        if (nested) {
          connection_->Savepoint(kRestoreSavepoint);
        } else {
          connection_->StartTransaction();
        }
        bool done = false;
        platform::TryFinally(
            [&] {
              while (script->ExecuteNext()) {
                // A total of 0 would divide by zero, so an empty script reports nothing. An end
                // position of 50 in a total of 200 reports 25.
                if (OnRestoreProgress && total > 0)
                  OnRestoreProgress(this, static_cast<int>(script->EndPos() * 100 / total));
              }
              // Reached also when an abort ended the loop without an exception, so the failed flag
              // decides; an exception leaves done false.
              done = !failed;
            },
            [&] {
              if (nested) {
                if (done) {
                  connection_->ReleaseSavepoint(kRestoreSavepoint);
                } else {
                  // Rolling back to a savepoint undoes the work but keeps the savepoint, so it is
                  // released as well. The user's transaction stays open either way.
                  connection_->RollbackToSavepoint(kRestoreSavepoint);
                  connection_->ReleaseSavepoint(kRestoreSavepoint);
                }
              } else if (done) {
                connection_->Commit();
              } else {
                connection_->Rollback();
              }
            });
      },
      [this] { connection_->InternalDisconnect(); });
}

void TDADump::Restore() { RunRestore(nullptr); }

void TDADump::RestoreFromStream(platform::TStream* stream) { RunRestore(stream); }

void TDADump::RestoreFromFile(const String& file_name) {
  // Other programs may read the file during the restore but not write to it.
  platform::TFileStream stream(file_name, platform::fmOpenRead | platform::fmShareDenyWrite);
  RestoreFromStream(&stream);
}

void TDADump::AssignTo(TPersistent* dest) {
  if (auto* d = dynamic_cast<TDADump*>(dest)) {
    d->tables_->Assign(tables_.get());
    // Goes through the setter so that the target registers its own free notification. Event
    // handlers and the processor are not copied.
    d->SetConnection(connection_);
    d->sql_->SetText(sql_->Text());
    d->debug_ = debug_;
    d->options_->Assign(options_.get());
    return;
  }
  TComponent::AssignTo(dest);
}

}  // namespace uni
