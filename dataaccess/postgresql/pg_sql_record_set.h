// TPgSQLRecordSet, where rows from the server enter the record store: it
// describes the result columns of its TPgSQLCommand as field descriptors,
// fetches rows block by block or all at once, writes each value straight
// from the message stream into the block's records through the text or
// binary converter, and creates the value objects of the driver's complex
// fields (large objects, cursors, dates, times, intervals, geometric
// values).
//
// A value that cannot be converted does not leave the stream mid-row: the
// rest of the statement's rows are read and dropped, and the conversion
// error is raised with the connection ready for the next statement.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dataaccess/common/cr_record_set.h"
#include "dataaccess/common/sql_info.h"
#include "dataaccess/postgresql/pg_converters.h"
#include "dataaccess/postgresql/pg_sql_protocol.h"

namespace pg {

using platform::String;
using platform::Variant;

class TPgSQLCommand;
class TPgSQLConnection;
class TPgCursor;

class TPgSQLFieldDesc : public dataaccess::TCRFieldDesc {
 public:
  [[nodiscard]] bool IsTextMode() const { return is_text_mode_; }
  void SetIsTextMode(bool value) { is_text_mode_ = value; }
  [[nodiscard]] int32_t TableOID() const { return table_oid_; }
  void SetTableOID(int32_t value) { table_oid_ = value; }
  [[nodiscard]] int16_t TableCol() const { return table_col_; }
  void SetTableCol(int16_t value) { table_col_ = value; }
  // The column type's modifier as the server describes it (the declared
  // precision and scale), -1 when none was declared.
  [[nodiscard]] int32_t TypeModifier() const { return type_modifier_; }
  void SetTypeModifier(int32_t value) { type_modifier_ = value; }
  // The column's server type (0 when not known).
  [[nodiscard]] int32_t TypeOID() const { return type_oid_; }
  void SetTypeOID(int32_t value) { type_oid_ = value; }

 private:
  bool is_text_mode_ = false;
  int32_t table_oid_ = 0;
  int32_t type_oid_ = 0;
  int16_t table_col_ = 0;
  int32_t type_modifier_ = -1;
};

// Asked first when a complex field's object is made, with the field's data
// type; answers a new object (its one reference passes to the record set)
// or nullptr. Only a large object is taken in place of the record set's own;
// any other object answered is released.
using TCreateFieldObjectFunc = std::function<dataaccess::TSharedObject*(dataaccess::TDataTypeCode data_type)>;

class TPgSQLRecordSet : public dataaccess::TCRRecordSet {
 public:
  TPgSQLRecordSet();
  ~TPgSQLRecordSet() override;

  TCreateFieldObjectFunc OnCreateFieldObject;

  [[nodiscard]] TPgSQLCommand* Command();
  void SetConnection(dataaccess::TCRConnection* value) override;
  [[nodiscard]] dataaccess::TFieldDescClass GetFieldDescType() override;
  // Also forgets the result columns of the last description.
  void ClearFields() override;
  [[nodiscard]] bool IsFullReopen() override;
  [[nodiscard]] bool IsBlobFieldType(dataaccess::TDataTypeCode data_type) const override;
  [[nodiscard]] bool IsComplexFieldType(dataaccess::TDataTypeCode data_type) const override;
  void CreateComplexField(void* rec_buf, int field_index, bool with_blob) override;
  void FreeComplexFields(void* rec_buf, bool with_blob) override;
  void CopyComplexFields(void* source, void* dest, bool with_blob) override;
  // The driver's value objects as Variants: dates and times as date-times,
  // intervals and geometric values as their text, cursors as their name.
  void GetFieldAsVariant(int field_no, void* rec_buf, Variant& value) override;
  // The object a complex field holds (nullptr for a null slot).
  [[nodiscard]] dataaccess::TSharedObject* GetFieldObject(int field_no, void* rec_buf);
  // Fields of dates, times, time stamps, intervals and geometric values
  // compare with a value given as their object (the field buffer's slot),
  // as 8-bit or UTF-16 text, or (dates and times) as a date-time.
  [[nodiscard]] int CompareFieldValue(const void* value_ptr, dataaccess::TDataTypeCode value_type,
                                      dataaccess::TFieldDesc* field_desc, void* rec_buf,
                                      dataaccess::TCompareOptions options) override;
  void SetToEnd() override;
  bool Fetch(bool fetch_back = false) override;
  void FetchAll() override;
  void ExecCommand() override;
  void ExecFetch(bool disable_init_fields) override;
  [[nodiscard]] bool NeedInitFieldsOnOpen() override;
  bool SetProp(dataaccess::TCRPropId prop, const Variant& value) override;
  bool GetProp(dataaccess::TCRPropId prop, Variant& value) override;

  [[nodiscard]] bool CanDisconnect() override;
  // Works out each field's table, its column behind an alias, its default,
  // the auto-increment and not-null flags: from the statement text and,
  // when ExtendedFieldsInfo, FieldsOrigin or DefaultValues is on, from the
  // catalog.
  void DescribeExtFieldsInfo();

  [[nodiscard]] bool CursorWithHold() const { return cursor_with_hold_; }
  [[nodiscard]] int32_t RowsFetched() const { return rows_fetched_; }

 protected:
  void CreateCommand() override;
  void SetCommand(std::unique_ptr<dataaccess::TCRCommand> value) override;
  void InternalPrepare() override;
  void InternalUnPrepare() override;
  void InternalOpen(bool disable_init_fields) override;
  void InternalClose() override;
  void InternalInitFields() override;

 private:
  [[nodiscard]] TPgSQLConnection* UsedConnection();
  // Switches the command to the REFCURSOR of its first output parameter of
  // cursor type, running the call first; nothing when there is none.
  void OpenOutCursor();
  friend class TPgSQLCommand;
  // Reads one block; true when rows came.
  bool InternalFetch();
  // Loads the content of the large objects of the records from `first` on.
  void ReadLargeObjects(dataaccess::TItemHeader* first);
  void FetchFieldValue(TPgSQLNet& source, int size, void* fetch_block, int row_no, int field_no);

  // Reading rows. The columns' readers are chosen once per result
  // (PrepareFetchColumns); a row gathered whole in the receive buffer is
  // decoded in place (ReadFetchedRow), values of other kinds go through the
  // converters from the stream (ReadFieldValue).
  class TFetchReader;
  struct TFetchColumn {
    TPgValueKind Kind = vkGeneric;
    bool Trim = false;
    uint32_t Offset = 0;  // the value's place in the record
    uint32_t NullAt = 0;  // the field's null byte
    int MaxLen = 0;
  };
  void PrepareFetchColumns();
  // Item `row_no` of the block, initialised; its record.
  uint8_t* StartFetchRow(void* fetch_block, int row_no);
  bool ReadFetchedRow(TPgSQLNet& source, int field_count, void* fetch_block, int row_no);
  void ReadFieldValue(TPgSQLNet& source, int size, int field_no);

  std::vector<dataaccess::TFieldDesc*> top_fields_;
  std::vector<uint8_t> top_complex_;  // per result column: its value lives outside the record
  // The stored fields of the driver's value objects (FreeComplexFields),
  // and the layout and descriptors they were found among.
  std::vector<dataaccess::TFieldDesc*> object_fields_;
  uint64_t object_fields_layout_ = 0;
  uint64_t object_fields_generation_ = 0;
  bool describe_execute_ = false;
  // The command was switched to the REFCURSOR of an output parameter.
  bool reads_out_cursor_ = false;
  bool need_ext_fields_info_ = false;
  bool more_results_ = false;
  int32_t rows_fetched_ = 0;
  bool cache_blobs_ = false;
  bool deferred_blob_read_ = false;
  bool cursor_as_string_ = false;
  bool unknown_as_string_ = false;
  bool cursor_with_hold_ = false;
  // Rows of the block being read whose records were initialised.
  int rows_initialised_ = 0;
  // While a block is read: the record being filled and the connection read from.
  void* fetch_rec_ = nullptr;
  TPgSQLConnection* fetch_connection_ = nullptr;
  // The first value that could not be converted in the block being read.
  std::unique_ptr<platform::Exception> conversion_error_;
  // The readers of the result columns, a record as InitRecord leaves it,
  // and what they were chosen for.
  std::vector<TFetchColumn> fetch_columns_;
  std::vector<uint8_t> fetch_template_;
  uint64_t fetch_layout_ = 0;
  uint64_t fetch_fields_generation_ = 0;
  TPgSQLConnection* fetch_columns_connection_ = nullptr;
  bool fetch_columns_trim_ = false;
};

}  // namespace pg
