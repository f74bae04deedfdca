// The PostgreSQL policies of a universal dataset: key values from a server
// sequence (fetched when the insert starts, before the row is posted, or
// inside the INSERT through NEXTVAL and RETURNING), RETURNING lists that
// bring server-computed values back under DMLRefresh, the row lock
// SELECT * ... FOR UPDATE NOWAIT, the server large objects of deleted rows,
// and the record count through a wrapping count query.
#pragma once

#include "dataaccess/components/da_dataset_service.h"

namespace pg {
class TPgSQLLargeObject;
}

namespace uni {

class TCustomPgDataSetService;

enum TPgSequenceMode { smInsert, smPost };

// Server large objects are the class library's ftOraBlob fields.
class TCustomPgDataTypesMap : public dataaccess::TDataTypesMap {
 public:
  [[nodiscard]] platform::TFieldType GetFieldType(dataaccess::TDataTypeCode data_type) const override;
  [[nodiscard]] dataaccess::TDataTypeCode GetDataType(platform::TFieldType field_type) const override;
};

// Where a generated parameter's "$n" marker stands: in which piece of the
// statement, from its 1-based first character to the character after it.
class TPgParamInfo : public TDAParamInfo {
  PLATFORM_CLASS(TPgParamInfo, TDAParamInfo)

 public:
  explicit TPgParamInfo(platform::TCollection* collection) : TDAParamInfo(collection) {}
  [[nodiscard]] const String* SB() const { return sb_; }
  [[nodiscard]] int Position() const { return position_; }
  [[nodiscard]] int EndPosition() const { return end_position_; }
  void SetMarker(const String* sb, int position, int end_position) {
    sb_ = sb;
    position_ = position;
    end_position_ = end_position;
  }
  void Assign(platform::TPersistent* source) override;

 private:
  const String* sb_ = nullptr;
  int position_ = 0;
  int end_position_ = 0;
};

// Generated statements number their parameters "$1", "$2", ... in the
// order they are collected; the driver command learns where each marker
// stands. A refresh through the dataset's own statement (or one with the
// dataset's parameters) keeps named markers.
class TCustomPgSQLGenerator : public TDASQLGenerator {
 public:
  // The key fields an insert leaves to the server (null in the record)
  // when the row is read again after the insert: the INSERT returns them,
  // so that the re-read finds the row.
  [[nodiscard]] std::vector<platform::TField*> ServerMadeKeys();
  explicit TCustomPgSQLGenerator(TCustomPgDataSetService* service);
  [[nodiscard]] platform::TCollectionItemClass ParamInfoClass() const override { return TPgParamInfo::StaticClass(); }
  [[nodiscard]] bool PositionalMarkers(TStatementType type) const override;
  // The number of characters in front of the piece that holds the marker
  // of `info`, an item of the statement built last.
  [[nodiscard]] int GetParamOffset(const TPgParamInfo& info) const;
  // The key an INSERT takes from the sequence is never null; a large
  // object is null only while no server object is attached.
  [[nodiscard]] bool ValueIsNull(platform::TField* field, bool old, TStatementType type) override;
  // A large object whose object id changed (a new object was made for it)
  // is written, whatever its content.
  [[nodiscard]] bool ValueChanged(platform::TField* field) override;
  // By the column's server type: text, character and binary columns
  // compare (whatever field kind holds them); json, xml and geometric
  // values do not (no equality, or one of areas), nor large objects.
  [[nodiscard]] bool ComparesInRowCondition(platform::TField* field) override;
  // Not a value the record holds less exactly than the server, nor one at
  // the bound of a date-time's range or a numeric without declared scale,
  // nor a column the server computes or the user may not update.
  [[nodiscard]] bool WritesUnchanged(platform::TField* field) override;
  // A date-time at the bound of the record's range: the range beyond it.
  [[nodiscard]] String ConditionOperator(platform::TField* field, TStatementType type) override;

 protected:
  void AppendParam(String& sb, platform::TField* field, bool old, TStatementType type) override;
  void BuildInsert(const String& table_sql, bool modified_only) override;
  void BuildUpdate(const String& table_sql, bool modified_only) override;
  void BuildLock(const String& table_sql) override;

 private:
  [[nodiscard]] String ReturningList(const std::vector<platform::TField*>& key_fields) const;
  [[nodiscard]] bool HoldsExactly(platform::TField* field, const Variant& stored, const Variant& value,
                                  bool strict) const;
  void CheckRowValue(platform::TField* field, TStatementType type) const;
  // The record's server large object of a large-object field, else nullptr.
  [[nodiscard]] pg::TPgSQLLargeObject* LargeObjectOf(platform::TField* field) const;
  // Whether the server takes no value of the user's for `field`'s column
  // in an UPDATE (generated, identity always, no update privilege).
  [[nodiscard]] bool Unwritable(platform::TField* field);
  TCustomPgDataSetService* pg_service_;
  // The table whose unwritable columns (numbers) were read last.
  int32_t unwritable_table_ = 0;
  std::vector<int> unwritable_columns_;
  // The field whose value the INSERT being built takes from the sequence;
  // set at the start of every INSERT build.
  platform::TField* key_generator_field_ = nullptr;
};

class TCustomPgDataSetUpdater : public TDADataSetUpdater {
 public:
  explicit TCustomPgDataSetUpdater(TCustomPgDataSetService* owner);
  using TDADataSetUpdater::PerformSQL;
  int PerformSQL(TStatementTypes types) override;
  void PrepareInsert() override;
  // The next sequence value into the key-generator field.
  void FetchSequenceValue();

 protected:
  bool SendInsert() override;
  [[nodiscard]] bool RefreshAfterChangeDue(TStatementType type) override;
  // Parameters keep their direction; only output ones come back.
  [[nodiscard]] bool KeepParamTypes() override { return true; }
  // The driver settings of the dataset's record set go to the update query.
  void SetUpUpdateQuery(TCustomDASQL& sql) override;
  void SetUpUpdateQuery(TCustomDADataSet& query) override;
  void SetPlaceHolders(dataaccess::TCRCommand* command, const TDAParamsInfo& info) override;
  // From the catalog, as format_type names them (typmod included).
  [[nodiscard]] std::unordered_map<String, String> ColumnTypes(TCustomDADataSet& query,
                                                               const String& table_sql) override;

 private:
  // Whether the generated statement returns the row it wrote (RETURNING).
  [[nodiscard]] bool UsesReturning(TStatementType type) const;
  TCustomPgDataSetService* pg_service_;
};

class TCustomPgDataSetService : public TDADataSetService {
 public:
  explicit TCustomPgDataSetService(TCustomDADataSet* owner);

  void MakeUpdater() override;
  bool SetProp(int prop, const Variant& value) override;
  bool GetProp(int prop, Variant& value) override;
  [[nodiscard]] int GetRecCount() override;
  // The count query of the dataset's final SQL.
  [[nodiscard]] String RecCountSQL();

  [[nodiscard]] bool AutoDeleteBlob() const { return auto_delete_blob_; }
  [[nodiscard]] const String& KeySequence() const { return key_sequence_; }
  [[nodiscard]] TPgSequenceMode SequenceMode() const { return sequence_mode_; }
  // The first field of KeyFields when a sequence is named, else none.
  [[nodiscard]] platform::TField* KeyGeneratorField() const;
  [[nodiscard]] bool IsSequenceOnInsert() const { return KeyGeneratorField() != nullptr && sequence_mode_ == smInsert; }
  [[nodiscard]] bool IsSequenceOnPost() const { return KeyGeneratorField() != nullptr && sequence_mode_ == smPost; }
  // The INSERT takes the key from the sequence and returns it.
  [[nodiscard]] bool UseReturningKey() const;
  [[nodiscard]] String NextValueSQL(bool with_select) const;
  // The server names the table of every column it read from one; an
  // expression has none.
  [[nodiscard]] bool IsComputedColumn(const dataaccess::TCRFieldDesc* desc) const override;
  // The connection's cached schema between double quotes.
  [[nodiscard]] String GetCurrentSchema() override;
  // A data provider is given only what the dataset's KeyFields names.
  [[nodiscard]] bool GetKeyFieldNames(String& names) override;
  // The columns of the table's primary key, else of its first unique
  // index over plain columns (partial and expression indexes do not
  // identify a row), preferring one whose columns are all NOT NULL. A
  // table named without schema is the one the search path finds.
  [[nodiscard]] std::vector<String> GetDBKeyList(const String& table_name) override;
  [[nodiscard]] platform::TField* DetectKeyGeneratorField() const override { return KeyGeneratorField(); }
  // The next cursor the statement's function returned (its output
  // cursors in order); an inactive dataset is opened.
  bool OpenNext() override;

 protected:
  // The row's OID system column of the updating table (only a system
  // column: a column of that name the table declares is an ordinary one).
  [[nodiscard]] platform::TField* DetectIdentityField() override;

 private:
  bool auto_delete_blob_ = true;
  String key_sequence_;
  TPgSequenceMode sequence_mode_ = smPost;
};

}  // namespace uni
