// TCRLoader, the base of bulk loaders: it learns the target table's columns
// from an empty query on the table, checks the (column, row) coordinates of
// every value the caller pushes, and counts rows; a driver does the
// transfer. TCRLoaderColumn describes one target column.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dataaccess/common/cr_props.h"
#include "dataaccess/common/data_types.h"
#include "platform/core/variant.h"

namespace dataaccess {

using platform::String;
using platform::Variant;

class TCRConnection;
class TCRRecordSet;
class TCRTransaction;
class TFieldDesc;

class TCRLoaderColumn {
 public:
  TCRLoaderColumn() = default;
  TCRLoaderColumn(const TCRLoaderColumn&) = delete;
  TCRLoaderColumn& operator=(const TCRLoaderColumn&) = delete;
  virtual ~TCRLoaderColumn();

  [[nodiscard]] const String& Name() const { return name_; }
  void SetName(const String& value) { name_ = value; }
  [[nodiscard]] TDataTypeCode DataType() const { return data_type_; }
  void SetDataType(TDataTypeCode value) { data_type_ = value; }
  [[nodiscard]] int32_t Size() const { return size_; }
  void SetSize(int32_t value) { size_ = value; }
  [[nodiscard]] int32_t Precision() const { return precision_; }
  void SetPrecision(int32_t value) { precision_ = value; }
  [[nodiscard]] int32_t Scale() const { return scale_; }
  void SetScale(int32_t value) { scale_ = value; }

 private:
  String name_;
  TDataTypeCode data_type_ = dcUnknown;
  int32_t size_ = 0;
  int32_t precision_ = 0;
  int32_t scale_ = 0;
};

// Owns its columns.
class TCRLoaderColumns {
 public:
  TCRLoaderColumns() = default;
  TCRLoaderColumns(const TCRLoaderColumns&) = delete;
  TCRLoaderColumns& operator=(const TCRLoaderColumns&) = delete;

  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  [[nodiscard]] TCRLoaderColumn* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  [[nodiscard]] TCRLoaderColumn* operator[](int index) const { return Items(index); }
  TCRLoaderColumn* Add(std::unique_ptr<TCRLoaderColumn> column);
  void Clear() { items_.clear(); }
  // Names compared after ASCII upper-casing; -1 / nullptr when absent.
  [[nodiscard]] int GetColumnIndexByName(const String& name) const;
  [[nodiscard]] TCRLoaderColumn* FindColumnByName(const String& name) const;
  // Raises "Invalid column name".
  [[nodiscard]] TCRLoaderColumn* GetColumnByName(const String& name) const;

 private:
  std::vector<std::unique_ptr<TCRLoaderColumn>> items_;
};

class TCRLoader {
 public:
  TCRLoader() = default;
  TCRLoader(const TCRLoader&) = delete;
  TCRLoader& operator=(const TCRLoader&) = delete;
  virtual ~TCRLoader();

  virtual void SetConnection(TCRConnection* value) { connection_ = value; }
  virtual void SetTransaction(TCRTransaction* value) { transaction_ = value; }
  // Name and type; precision and scale for the numeric codes, size for the
  // others.
  virtual void FillColumn(TCRLoaderColumn* column, const TFieldDesc* field_desc);
  // The base accepts no identifier.
  virtual bool SetProp(TCRPropId prop, const Variant& value);
  virtual bool GetProp(TCRPropId prop, Variant& value);
  // Checks the table name, then starts counting over.
  virtual void Prepare();
  virtual void Reset();
  // A driver loads and flushes here.
  virtual void DoLoad() {}
  virtual void Finish() {}
  // The coordinate check a driver runs before it stores a value: col from
  // 0, row from 1, the row being filled or the next one ("Invalid column
  // number", "Invalid row number").
  virtual void PutColumnData(int col, int row, const Variant& value);

  // "TableName must be defined".
  void CheckTableName() const;
  // The columns of "SELECT * FROM <table> WHERE 1=0" (read-only fields
  // skipped unless SkipReadOnlyFieldDescs is cleared).
  void CreateColumns();
  // Forgets the current row unless it was loaded already.
  void DiscardRow();

  [[nodiscard]] TCRConnection* Connection() const { return connection_; }
  [[nodiscard]] TCRTransaction* Transaction() const { return transaction_; }
  [[nodiscard]] const String& TableName() const { return table_name_; }
  void SetTableName(const String& value) { table_name_ = value; }
  [[nodiscard]] TCRLoaderColumns& Columns() { return columns_; }
  [[nodiscard]] int32_t LastRow() const { return last_row_; }
  [[nodiscard]] int32_t LoadedRows() const { return loaded_rows_; }
  [[nodiscard]] bool SkipReadOnlyFieldDescs() const { return skip_read_only_field_descs_; }
  void SetSkipReadOnlyFieldDescs(bool value) { skip_read_only_field_descs_ = value; }

 protected:
  // A new record set of the driver (internal error on the base).
  [[nodiscard]] virtual std::unique_ptr<TCRRecordSet> CreateRecordSet();
  [[nodiscard]] virtual std::unique_ptr<TCRLoaderColumn> CreateColumn();

  TCRConnection* connection_ = nullptr;
  TCRTransaction* transaction_ = nullptr;
  String table_name_;
  TCRLoaderColumns columns_;
  // The row being filled, from 0; -1 before the first value.
  int32_t last_row_ = -1;
  // Rows the driver has handed to the server.
  int32_t loaded_rows_ = 0;
  bool skip_read_only_field_descs_ = true;
};

}  // namespace dataaccess
