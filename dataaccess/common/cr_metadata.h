// TCRMetaData, the driver's metadata builder: it answers a metadata request
// (tables, columns, procedures, indexes, constraints ...) with an in-memory
// store of fixed columns per kind. The base fixes the kind names, the
// restriction names of each kind and every layout, and builds the list of
// kinds and the list of restrictions itself; a driver fills the other
// layouts from its catalog through its own record set. TDataHelper is the
// record buffer the builders append rows with.
#pragma once

#include <memory>

#include "dataaccess/common/data.h"
#include "platform/core/ustring.h"

namespace platform {
class TStrings;
}

namespace dataaccess {

using platform::String;
using platform::TStrings;

class TCRConnection;
class TCRRecordSet;
class TCRTransaction;
class TMemData;

// One record buffer over a store, for appending or reading rows.
class TDataHelper {
 public:
  explicit TDataHelper(TData* data) : data_(data) {}
  TDataHelper(const TDataHelper&) = delete;
  TDataHelper& operator=(const TDataHelper&) = delete;
  ~TDataHelper();

  // Frees any previous buffer and allocates one of the store's records.
  void AllocBuffer();
  void FreeBuffer();
  // Every field null, fresh complex values when the store has complex
  // fields (those of a record that was not appended are released).
  void InitRecord();
  // The store keeps the buffer's complex values.
  void AppendRecord();
  // Reads the next record; false at the end of the data.
  bool NextRecord();
  // field_no counts from 1.
  void SetFieldValue(int field_no, const Variant& value);
  [[nodiscard]] void* RecBuf() const { return rec_buf_; }

 private:
  TData* data_;
  void* rec_buf_ = nullptr;
  bool owns_values_ = false;
};

class TCRMetaData {
 public:
  TCRMetaData();
  TCRMetaData(const TCRMetaData&) = delete;
  TCRMetaData& operator=(const TCRMetaData&) = delete;
  virtual ~TCRMetaData();

  // The kind is trimmed and lower-cased; an empty kind lists the kinds.
  // Raises "Unsupported metadata kind". The store stays valid until the
  // next request. Restrictions are name=value lines (nullptr: none).
  virtual TData* GetMetaData(TCRConnection* connection, TCRTransaction* transaction, const String& metadata_kind,
                             TStrings* restrictions);
  void GetMetaDataKindsList(TStrings* list);
  void GetRestrictionsList(TStrings* list, const String& metadata_kind);

  // The store handed back to callers.
  [[nodiscard]] TMemData* MemData() const { return mem_data_.get(); }
  // The driver record set, made on first use (FetchAll on, FlatBuffers off).
  [[nodiscard]] TCRRecordSet* RecordSet();
  [[nodiscard]] const String& Operator() const { return operator_; }
  void SetOperator(const String& value) { operator_ = value; }

 protected:
  [[nodiscard]] virtual std::unique_ptr<TCRRecordSet> CreateRecordSet() = 0;
  virtual TData* InternalGetMetaData(const String& metadata_kind, TStrings* restrictions);
  virtual void CreateMetaDataKindsFields();
  virtual void InternalGetMetaDataKindsList(TStrings* list);
  virtual TData* GetMetaDataKinds();
  virtual void CreateRestrictionsFields();
  // `metadata_kind` lower-cased; no names for an unknown kind.
  virtual void InternalGetRestrictionsList(TStrings* list, const String& metadata_kind);
  // The kind comes from the METAINFO_NAME restriction, or else from
  // METADATA_NAME, the name the Restrictions kind itself lists.
  virtual TData* GetRestrictions(TStrings* restrictions);
  virtual void CreateTablesFields();
  virtual TData* GetTables(TStrings* restrictions) = 0;
  virtual void CreateColumnsFields();
  virtual TData* GetColumns(TStrings* restrictions) = 0;
  virtual void CreateProceduresFields();
  virtual TData* GetProcedures(TStrings* restrictions) = 0;
  virtual void CreateProcedureParametersFields();
  virtual TData* GetProcedureParameters(TStrings* restrictions) = 0;
  virtual void CreateIndexesFields();
  virtual TData* GetIndexes(TStrings* restrictions) = 0;
  virtual void CreateIndexColumnsFields();
  virtual TData* GetIndexColumns(TStrings* restrictions) = 0;
  virtual void CreateConstraintsFields();
  virtual TData* GetConstraints(TStrings* restrictions) = 0;
  // "Unsupported metadata kind" on the base.
  virtual TData* GetDatabases(TStrings* restrictions);
  virtual void CreateDatabasesFields();
  virtual TData* GetDataTypes(TStrings* restrictions);
  virtual TData* GetUsers(TStrings* restrictions);
  virtual TData* GetRoles(TStrings* restrictions);
  virtual TData* GetUserDefinedTypes(TStrings* restrictions);
  virtual TData* GetPackages(TStrings* restrictions);

  // Closes the store and empties its field list before a layout is built.
  void BeginLayout();
  // Lays out the fields added since BeginLayout.
  void EndLayout();
  // A field of the store: length is set for a positive `length` (layouts
  // pass -1 for non-string fields).
  void AddField(const String& name, TDataTypeCode data_type, int length);
  // Turns a restriction into a condition: column op 'value' (the value
  // normalised as a name and unquoted, quotes doubled), or column IS NULL
  // for an empty value with add_null; joined by " AND ".
  void AddWhere(String& where_text, const String& column_name, bool add_null, const String& value);

  [[nodiscard]] TDataHelper& MemDataHelper() { return *mem_data_helper_; }
  [[nodiscard]] TDataHelper& RecordSetHelper();

 private:
  std::unique_ptr<TMemData> mem_data_;
  std::unique_ptr<TDataHelper> mem_data_helper_;
  std::unique_ptr<TCRRecordSet> record_set_;
  std::unique_ptr<TDataHelper> record_set_helper_;
  String operator_ = u"=";
};

}  // namespace dataaccess
