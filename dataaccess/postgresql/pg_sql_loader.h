// TPgSQLLoader loads rows into a table with COPY ... FROM STDIN, in COPY's
// text or binary format; the base keeps the table, columns and the row
// bookkeeping.
#pragma once

#include <memory>
#include <vector>

#include "dataaccess/common/cr_loader.h"

namespace dataaccess {
class TObjectType;
}

namespace pg {

using platform::String;
using platform::Variant;

class TPgSQLCommand;
class TPgSQLConnection;
class TPgSQLNet;

class TPgSQLLoaderColumn : public dataaccess::TCRLoaderColumn {
 public:
  [[nodiscard]] dataaccess::TDataTypeCode SubDataType() const { return sub_data_type_; }
  void SetSubDataType(dataaccess::TDataTypeCode value) { sub_data_type_ = value; }
  [[nodiscard]] dataaccess::TObjectType* RowType() const { return row_type_; }
  void SetRowType(dataaccess::TObjectType* value) { row_type_ = value; }
  // The composite type a column of code dcObject without RowType is
  // written as in the binary form ("schema.type", or a type of the
  // connection's schema).
  [[nodiscard]] const String& RowTypeName() const { return row_type_name_; }
  void SetRowTypeName(const String& value) { row_type_name_ = value; }

 private:
  String row_type_name_;
  dataaccess::TDataTypeCode sub_data_type_ = 0;
  dataaccess::TObjectType* row_type_ = nullptr;  // cached by the type map
};

class TPgSQLLoader : public dataaccess::TCRLoader {
 public:
  TPgSQLLoader();
  ~TPgSQLLoader() override;

  void SetConnection(dataaccess::TCRConnection* value) override;
  void FillColumn(dataaccess::TCRLoaderColumn* column, const dataaccess::TFieldDesc* field_desc) override;
  bool SetProp(dataaccess::TCRPropId prop, const Variant& value) override;
  bool GetProp(dataaccess::TCRPropId prop, Variant& value) override;
  // Starts the COPY; the server then waits for rows.
  void Prepare() override;
  void Reset() override;
  void DoLoad() override;
  // Ends the COPY (a row not yet written by DoLoad is not sent).
  void Finish() override;
  void PutColumnData(int col, int row, const Variant& value) override;

 protected:
  [[nodiscard]] std::unique_ptr<dataaccess::TCRRecordSet> CreateRecordSet() override;
  [[nodiscard]] std::unique_ptr<dataaccess::TCRLoaderColumn> CreateColumn() override;

 private:
  void WriteRow();
  void WriteRowData();
  // Fails the copy in progress after an error of the caller's data.
  void AbortCopy();
  TPgSQLNet& BeginDataBlock();
  void EndDataBlock();

  TPgSQLConnection* connection_pg_ = nullptr;
  std::unique_ptr<TPgSQLCommand> command_;
  std::vector<Variant> row_values_;
  bool prepared_ = false;
  bool block_opened_ = false;
  bool row_started_ = false;
  int buffer_size_ = 8192;
  bool text_mode_ = false;
  bool is_text_mode_ = false;
};

}  // namespace pg
