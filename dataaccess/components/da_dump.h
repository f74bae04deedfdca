// TDADump writes the rows of tables, or of one query, as a script of SQL
// statements (a header, a DELETE per table, one INSERT per row) into its SQL
// lines, a stream or a file, and plays such a script back through the
// script executor. A TDADumpProcessor does the writing for a database.
#pragma once

#include <functional>
#include <memory>

#include "dataaccess/components/da_dataset.h"
#include "dataaccess/components/da_script.h"
#include "platform/classes/string_list.h"

namespace dataaccess {
class TSQLInfo;
}

namespace platform {
class TField;
class TStream;
}  // namespace platform

namespace uni {

class TDADump;

class TDADumpOptions : public platform::TPersistent {
  PLATFORM_CLASS(TDADumpOptions, platform::TPersistent)

 public:
  explicit TDADumpOptions(TDADump* owner) : owner_(owner) {}
  [[nodiscard]] bool GenerateHeader() const { return generate_header_; }
  void SetGenerateHeader(bool value) { generate_header_ = value; }
  [[nodiscard]] bool AddDrop() const { return add_drop_; }
  void SetAddDrop(bool value) { add_drop_ = value; }
  [[nodiscard]] bool QuoteNames() const { return quote_names_; }
  void SetQuoteNames(bool value) { quote_names_ = value; }
  [[nodiscard]] bool CompleteInsert() const { return complete_insert_; }
  void SetCompleteInsert(bool value) { complete_insert_ = value; }

 protected:
  void AssignTo(platform::TPersistent* dest) override;

 private:
  TDADump* owner_;
  bool generate_header_ = true;
  bool add_drop_ = true;
  bool quote_names_ = false;
  bool complete_insert_ = false;
};

using TDABackupProgressEvent =
    std::function<void(platform::TObject* sender, const String& object_name, int object_num, int object_count,
                       int percent)>;
using TDARestoreProgressEvent = std::function<void(platform::TObject* sender, int percent)>;

class TDADumpProcessor : public platform::TObject {
  PLATFORM_CLASS(TDADumpProcessor, platform::TObject)

 public:
  explicit TDADumpProcessor(TDADump* owner);
  ~TDADumpProcessor() override;

  virtual void Backup(const String& query);
  virtual void SetProp(int prop, const Variant& value);
  virtual bool GetProp(int prop, Variant& value);

 protected:
  virtual void CheckQuery(const String& query);
  [[nodiscard]] virtual std::unique_ptr<TCustomDADataSet> CreateQuery();
  [[nodiscard]] virtual std::unique_ptr<TCustomDADataSet> CreateDataQuery() { return CreateQuery(); }
  virtual void BeforeBackupData() {}
  virtual void AfterBackupData() {}
  virtual void BackupData(const String& query);
  virtual void BackupDataTable(const String& table_name, const String& query, int object_count, int object_num);
  // The literal of one field value.
  [[nodiscard]] virtual String GetFieldValueForDump(platform::TField* field);
  [[nodiscard]] virtual dataaccess::TSQLInfo* GetSQLInfo();
  [[nodiscard]] virtual String QuoteName(const String& value);

  void AddLine(const String& line);
  void AddLines(const String& text);
  void WriteHeader();
  void EnsureQuery();
  // The dump's table list, or every table of the connection when it is
  // empty; True for the dump's own list.
  bool TablesToDump(platform::TStringList& tables);
  void DoBackupProgress(const String& object_name, int object_num, int object_count, int percent);
  // The INSERT lines of an open query, naming `name`; `override_identity`
  // adds OVERRIDING SYSTEM VALUE.
  void WriteRows(TCustomDADataSet& q, const String& name, int object_count, int object_num,
                 const std::function<String(platform::TField*)>& value_of, bool override_identity = false);
  [[nodiscard]] TCustomDAConnection* Connection() const;
  // Makes sure the query's connection is connected; a connect made here is
  // given back at once (a backup holds its own use of the connection).
  static void VerifyConnection(TCustomDADataSet& q);

  TDADump* owner_;
  std::unique_ptr<TCustomDADataSet> query_;
};

class TDADump : public platform::TComponent {
  PLATFORM_CLASS(TDADump, platform::TComponent)

 public:
  explicit TDADump(platform::TComponent* owner);
  ~TDADump() override;

  [[nodiscard]] TCustomDAConnection* Connection() const { return connection_; }
  void SetConnection(TCustomDAConnection* value);
  [[nodiscard]] platform::TStrings* SQL() const { return sql_.get(); }
  void SetSQL(platform::TStrings* value);
  [[nodiscard]] platform::TStrings* Tables() const { return tables_.get(); }
  [[nodiscard]] String TableNames() const;
  void SetTableNames(const String& value);
  [[nodiscard]] TDADumpOptions* Options() const { return options_.get(); }
  void SetOptions(TDADumpOptions* value) { options_->Assign(value); }
  [[nodiscard]] bool Debug() const { return debug_; }
  void SetDebug(bool value) { debug_ = value; }
  [[nodiscard]] platform::TStream* Stream() const { return stream_; }

  void Backup() { InternalBackup(String()); }
  void BackupToStream(platform::TStream* stream, const String& query = String());
  void BackupToFile(const String& file_name, const String& query = String());
  // Dumps the rows of one query over one table into the SQL lines.
  void BackupQuery(const String& query);
  void Restore();
  void RestoreFromStream(platform::TStream* stream);
  void RestoreFromFile(const String& file_name);

  TDABackupProgressEvent OnBackupProgress;
  TDARestoreProgressEvent OnRestoreProgress;
  TOnErrorEvent OnError;

 protected:
  friend class TDADumpProcessor;
  [[nodiscard]] virtual bool ProcessorFits(const TDADumpProcessor* processor) const { return processor != nullptr; }
  [[nodiscard]] virtual std::unique_ptr<TDADumpProcessor> CreateProcessor();
  [[nodiscard]] virtual std::unique_ptr<TDAScript> CreateScript();
  virtual void Connect();
  [[nodiscard]] virtual String GetHeader();
  void AssignTo(platform::TPersistent* dest) override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  void InternalBackup(const String& query);
  void RunRestore(platform::TStream* stream);

  std::unique_ptr<TDADumpProcessor> processor_;
  TCustomDAConnection* connection_ = nullptr;
  std::unique_ptr<platform::TStringList> sql_;
  platform::TStream* stream_ = nullptr;
  std::unique_ptr<TDADumpOptions> options_;
  bool debug_ = false;
  std::unique_ptr<platform::TStringList> tables_;
};

}  // namespace uni
