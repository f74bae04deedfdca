// The SQL dataset's service and updater. The service knows the dataset's
// key fields and updating table, generates the INSERT, UPDATE, DELETE,
// lock and refresh statements for a record (TDASQLGenerator), and runs the
// record-count query; the updater sends a record's change to the server
// through an update command, checks the rows it touched, locks and
// re-reads rows, and collects statements into batches.
#pragma once

#include <memory>
#include <vector>

#include "dataaccess/common/data_set_service.h"
#include "dataaccess/components/da_sql.h"
#include "dataaccess/components/sql_clauses.h"

namespace platform {
class TField;
}

namespace uni {

class TCustomDADataSet;
class TDADataSetService;

// Builds update statements. Every value travels as a parameter named after
// its field (":NAME", ":OLD_NAME" for the old value), so no value is ever
// part of the statement's text.
class TDASQLGenerator {
 public:
  explicit TDASQLGenerator(TDADataSetService* service) : service_(service) {}
  virtual ~TDASQLGenerator() = default;

  // The statement for the dataset's current record (modified fields only,
  // unless UpdateAllFields); `params` receives one parameter per reference.
  [[nodiscard]] virtual String GenerateSQL(TStatementType type, TDAParams* params, bool modified_only);
  [[nodiscard]] String QuoteName(const String& name) const;

 protected:
  void AddParam(TDAParams* params, platform::TField* field, bool old) const;
  [[nodiscard]] String KeyCondition(TDAParams* params) const;
  [[nodiscard]] String ParamName(platform::TField* field, bool old) const;

  TDADataSetService* service_;
};

class TDADataSetUpdater : public dataaccess::TDataSetUpdater {
 public:
  explicit TDADataSetUpdater(TDADataSetService* owner);
  ~TDADataSetUpdater() override;

  [[nodiscard]] TCustomDADataSet* DADataSet() const { return data_set_; }
  // Runs the statement of `type` for the current record; answers the rows
  // it touched. A row count other than 1 fails under StrictUpdate.
  virtual int PerformSQL(TStatementType type);
  // An insert or append began (the new record exists, OnNewRecord follows).
  virtual void InsertStarted() {}
  void PerformLock();
  void PerformRefreshRecord();
  // The command that runs update statements (made on first use).
  [[nodiscard]] TCustomDASQL* UpdateQuery();

 protected:
  bool SendInsert() override;
  bool SendDelete() override;
  bool SendUpdate() override;
  [[nodiscard]] bool BatchActive() override;
  [[nodiscard]] bool BatchFull() override;
  void SendBatch() override;

 protected:
  void CheckRowsAffected(TStatementType type, int rows);
  // Fills the parameters of `query` from the current record and runs it.
  int ExecuteWith(TCustomDASQL& query, TStatementType type);
  // Old_NAME takes the field's old value, NAME its new one.
  void FillParams(TDAParams* params, TStatementType type);
  // The row `query` read goes into the current record.
  void ReadRefreshedRow(TCustomDADataSet& query);

 private:
  void CopyReturnedValues(TCustomDASQL* sql);

  TCustomDADataSet* data_set_;
  std::unique_ptr<TCustomDASQL> update_query_;
  // Statements collected while batching, with their parameter values.
  String batch_sql_;
  std::unique_ptr<TDAParams> batch_params_;
  int batch_count_ = 0;
};

class TDADataSetService : public dataaccess::TDataSetService {
 public:
  explicit TDADataSetService(TCustomDADataSet* owner);
  ~TDADataSetService() override;

  void MakeUpdater() override;
  [[nodiscard]] TCustomDADataSet* DADataSet() const { return data_set_; }
  [[nodiscard]] TDADataSetUpdater* DAUpdater() const;
  [[nodiscard]] TDASQLGenerator* SQLGenerator() { return generator_.get(); }

  // Key fields: the user's KeyFields, else the driver's key columns of the
  // updating table (asked once per open).
  [[nodiscard]] std::vector<platform::TField*> KeyFields();
  // Data fields of the updating table (all data fields when unknown).
  [[nodiscard]] std::vector<platform::TField*> DataFields();
  // The updating table: the user's, else the first table of the FROM list.
  [[nodiscard]] String UpdatingTable();
  // The server's row count of the dataset's statement.
  [[nodiscard]] virtual int GetRecCount();
  void AfterDataPrepared() override;
  void ResetTableKeys();

 protected:
  void SetSQLGenerator(std::unique_ptr<TDASQLGenerator> value) { generator_ = std::move(value); }

 private:
  [[nodiscard]] String DetectKeyFields();

  TCustomDADataSet* data_set_;
  std::unique_ptr<TDASQLGenerator> generator_;
  String detected_key_fields_;
  bool key_fields_detected_ = false;
};

}  // namespace uni
