// TMemDataSet: the class library's dataset over the record store. It binds
// a TData (usually a TMemData or a driver record set) and a dataset service
// to platform::TDataSet: field definitions from the store's descriptors,
// record buffers in the store's record layout with record info and the
// store's bookmark, field data through the store's typed access,
// navigation, editing, Locate/Lookup, the store's local sort and filter,
// the cached-update interface and blob streams. Every data-access dataset
// derives from it.
//
// Record buffer: the record (RecordSize bytes), the calculated area (the
// store's calculated descriptors; none when calculated fields are cached),
// the record info (RecordNumber int32, UpdateStatus, BookmarkFlag,
// HoldsReferences) and the store's TRecBookmark.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "dataaccess/common/data.h"
#include "dataaccess/common/data_set_service.h"
#include "platform/classes/stream.h"
#include "platform/db/dataset.h"

namespace platform {
class TBlobField;
}

namespace dataaccess {

class TMemData;
class TBlob;

enum TLocateExOption : uint8_t { lxCaseInsensitive, lxPartialKey, lxNearest, lxNext, lxUp, lxPartialCompare };
using TLocateExOptions = platform::Set<TLocateExOption>;

// The record store's item types for the class library's update record types.
[[nodiscard]] TItemTypes ItemTypesOf(platform::TUpdateRecordTypes types);

using platform::TBookmark;
using platform::TField;
using platform::TRecordBuffer;

class TMemDataSet : public platform::TDataSet {
  PLATFORM_CLASS(TMemDataSet, platform::TDataSet)

 public:
  explicit TMemDataSet(platform::TComponent* owner);
  ~TMemDataSet() override;

  // ---- Record store and service
  [[nodiscard]] TData* Data() const { return data_.get(); }
  [[nodiscard]] TDataSetService* DataSetService() const { return data_set_service_.get(); }
  // Creates the service when there is none or when it is not of the kind
  // GetDataSetServiceClass names.
  void CheckDataSetService();

  // ---- Preparing
  virtual void Prepare();
  virtual void UnPrepare();
  // "DataSet is not prepared".
  void CheckPrepared();
  [[nodiscard]] bool Prepared() const { return data_ != nullptr && data_->Prepared(); }
  void SetPrepared(bool value);

  // ---- Descriptors
  // The store's descriptor of a field (nil when none).
  [[nodiscard]] virtual TFieldDesc* GetFieldDesc(const TField* field) const;
  [[nodiscard]] TFieldDesc* GetFieldDesc(const String& field_name) const;
  // Exception "Field %s not found" when the field has no descriptor.
  [[nodiscard]] int GetFieldDescNo(const TField* field) const;

  // ---- Options
  [[nodiscard]] bool CachedUpdates() const { return cached_updates_; }
  void SetCachedUpdates(bool value);
  [[nodiscard]] bool LocalUpdate() const { return local_update_; }
  void SetLocalUpdate(bool value);
  [[nodiscard]] platform::TUpdateRecordTypes UpdateRecordTypes() const;
  void SetUpdateRecordTypes(platform::TUpdateRecordTypes value);
  [[nodiscard]] bool UpdatesPending() const { return data_ != nullptr && data_->UpdatesPending(); }
  [[nodiscard]] bool SparseArrays() const { return sparse_arrays_; }
  void SetSparseArrays(bool value);
  [[nodiscard]] bool LocalConstraints() const { return local_constraints_; }
  void SetLocalConstraints(bool value) { local_constraints_ = value; }
  [[nodiscard]] bool NumberRange() const { return number_range_; }
  void SetNumberRange(bool value) { number_range_ = value; }
  [[nodiscard]] bool CacheCalcFields() const { return cache_calc_fields_; }
  void SetCacheCalcFields(bool value) { cache_calc_fields_ = value; }
  [[nodiscard]] const String& IndexFieldNames() const { return index_field_names_; }
  void SetIndexFieldNames(const String& value);

  // ---- Events of the updater
  [[nodiscard]] const platform::TUpdateRecordEvent& OnUpdateRecord() const { return on_update_record_; }
  void SetOnUpdateRecord(const platform::TUpdateRecordEvent& value) { on_update_record_ = value; }
  [[nodiscard]] const platform::TUpdateErrorEvent& OnUpdateError() const { return on_update_error_; }
  void SetOnUpdateError(const platform::TUpdateErrorEvent& value) { on_update_error_ = value; }

  // ---- Cached updates
  virtual void ApplyUpdates();
  // The kinds are TUpdateRecKind bits.
  virtual void ApplyUpdates(TUpdateRecKinds update_rec_kinds);
  void CommitUpdates();
  void CancelUpdates();
  void RestoreUpdates();
  void RevertRecord();
  [[nodiscard]] platform::TUpdateStatus UpdateStatus() const override;
  [[nodiscard]] platform::TUpdateAction UpdateResult();
  [[nodiscard]] TUpdateRecAction GetRecUpdateResult();

  // ---- Search
  bool Locate(const String& key_fields, const Variant& key_values, platform::TLocateOptions options) override;
  bool Locate(const std::vector<TField*>& key_fields, const Variant& key_values, platform::TLocateOptions options);
  bool LocateEx(const String& key_fields, const Variant& key_values, TLocateExOptions options);
  bool LocateEx(const std::vector<TField*>& key_fields, const Variant& key_values, TLocateExOptions options);
  [[nodiscard]] Variant Lookup(const String& key_fields, const Variant& key_values,
                               const String& result_fields) override;
  bool FindRecord(bool restart, bool go_forward) override;

  // ---- Filters (applied through the record store)
  void SetFiltered(bool value) override;
  void SetFilterText(const String& value) override;
  void SetFilterOptions(platform::TFilterOptions value) override;
  void SetOnFilterRecord(const platform::TFilterRecordEvent& value) override;

  // ---- Editing
  void Cancel() override;
  // Writes the record being edited or inserted through the updater while
  // the dataset stays in its state (not in cached-update mode).
  void DeferredPost();

  // ---- Field data
  [[nodiscard]] bool GetActiveRecBuf(TRecordBuffer& rec_buf) const;
  using TDataSet::GetFieldData;
  bool GetFieldData(TField* field, void* buffer) override;
  bool GetFieldData(int field_no, void* buffer) override;
  bool GetFieldData(TField* field, void* buffer, bool native_format) override;
  // Browsing a data field of 8-bit text.
  bool GetFieldText(TField* field, std::string_view& text, bool& is_null) override;
  using TDataSet::SetFieldData;
  void SetFieldData(TField* field, const void* buffer) override;
  void SetFieldData(TField* field, const void* buffer, bool native_format) override;
  void DataConvert(TField* field, const void* source, void* dest, bool to_native) override;
  [[nodiscard]] Variant GetStateFieldValue(platform::TDataSetState state, TField* field) override;
  // A data field's value as the record store holds it, the record's old
  // values when `old`: varying text not trimmed, date-times as read.
  // Null for a field without a column of its own.
  [[nodiscard]] Variant StoredFieldValue(TField* field, bool old);
  // Writes such a value into the record being edited (the one being applied
  // while cached changes are applied), without events.
  void PutStoredFieldValue(TField* field, const Variant& value);
  // The blob of the active record's field; nil without an active buffer.
  // "Field is not BLOB" for other types.
  [[nodiscard]] TBlob* GetBlob(const String& field_name);
  [[nodiscard]] TBlob* GetBlob(TField* field);
  [[nodiscard]] std::unique_ptr<platform::TStream> CreateBlobStream(TField* field,
                                                                    platform::TBlobStreamMode mode) override;

  // ---- Bookmarks and numbers
  [[nodiscard]] bool BookmarkValid(const TBookmark& bookmark) override;
  [[nodiscard]] int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  [[nodiscard]] bool IsSequenced() const override { return true; }
  void SetRecNo(int value) override;
  void SetBlockReadSize(int value) override;

  // ---- Rowset XML
  void SaveToXML(platform::TStream& stream);
  // Creates or overwrites the file.
  void SaveToXML(const String& file_name);

  void AssignTo(platform::TPersistent* dest) override;

  // Published to the other data-access units.
  platform::TDataSetState EnterTempState(platform::TDataSetState state) { return SetTempState(state); }
  void LeaveTempState(platform::TDataSetState state) { RestoreState(state); }
  void SetModifiedFlag(bool value) { SetModified(value); }
  [[nodiscard]] bool InDeferredPost() const { return in_deferred_post_; }
  // Cached changes are being applied (the buffers are the cached ones).
  [[nodiscard]] bool InCacheProcessing() const { return in_cache_processing_; }

 protected:
  friend class TBlobStream;
  friend class TDataSetService;

  // ---- Operations this class introduces
  virtual void CreateData();
  // Takes the store and wires its events to the updater and to this dataset.
  virtual void AttachData(std::unique_ptr<TData> data);
  [[nodiscard]] virtual TDataSetServiceClass GetDataSetServiceClass() const;
  [[nodiscard]] virtual bool IsDataSetServiceOfClass(const TDataSetService* service) const;
  virtual void SetDataSetService(std::unique_ptr<TDataSetService> service);
  virtual void ReopenRecordStore();
  // The type map (stateless: the object stands for its class).
  [[nodiscard]] virtual const TDataTypesMap& GetDataTypesMapClass() const;
  virtual void BuildFieldDefs();
  [[nodiscard]] virtual String GetChildFieldName(platform::TFieldDef* parent_def, int index);
  [[nodiscard]] virtual int GetFieldDefSize(platform::TFieldType field_type, TFieldDesc* field_desc);
  [[nodiscard]] virtual platform::TFieldType GetFieldTypeOf(TDataTypeCode data_type) const;
  [[nodiscard]] virtual platform::TFieldType GetFieldTypeOfDesc(TFieldDesc* field_desc) const;
  virtual void ApplyDeferredChange();
  // CommitUpdates is about to forget the rows applied.
  virtual void ForgettingAppliedUpdates() {}
  // CancelUpdates dropped every cached change.
  virtual void UpdatesCancelled() {}
  // RevertRecord is about to drop the cached change of the store's
  // current record.
  virtual void RevertingRecord() {}
  virtual void AssignFieldDefaults();
  // A key value in the raw form CompareFieldValue takes; `buffer` is nil
  // for an empty or Null value (freed with Marshal::FreeHGlobal).
  virtual void KeyValueToBuffer(const Variant& value, void*& buffer, bool convert_strings, TFieldDesc* field_desc,
                                TDataTypeCode& data_type);
  // The search over an array of fields (nil entries skipped): moves the
  // store's cursor to the record found, or, in lookup mode, only fills the
  // temporary buffer with it; the dataset's buffers are not resynced.
  bool LocateByFields(const std::vector<TField*>& fields, const Variant& key_values, bool lookup_mode,
                      TLocateExOptions options);

  // ---- Dataset steps
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  [[nodiscard]] int GetRecordSize() const override;
  platform::TGetResult GetRecord(TRecordBuffer buffer, platform::TGetMode get_mode, bool do_check) override;
  void GetBookmarkData(TRecordBuffer buffer, void* data) const override;
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
  [[nodiscard]] platform::TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override;
  void SetBookmarkFlag(TRecordBuffer buffer, platform::TBookmarkFlag value) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalHandleException() override;
  [[nodiscard]] bool IsCursorOpen() const override;
  void OpenCursor(bool info_query) override;
  void CloseCursor() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalAddRecord(const void* buffer, bool append) override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalCancel() override;
  void InternalPost() override;
  void InternalRefresh() override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InitRecord(TRecordBuffer buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  [[nodiscard]] int GetRecNo() const override;
  [[nodiscard]] int GetRecordCount() const override;
  [[nodiscard]] platform::TClass GetFieldClass(platform::TFieldType type) const override;
  void DoAfterOpen() override;
  void DoOnNewRecord() override;
  void DataEvent(platform::TDataEvent event, intptr_t info) override;
  // Every data event passes here first; subclasses add to it.
  virtual void HandleDataEvent(platform::TDataEvent event, intptr_t info);

  // ---- Record buffers
  [[nodiscard]] TRecordBuffer GetOldRecBuf();
  void FreeRecBufComplexFields(TRecordBuffer rec_buf, bool with_blobs);
  void FreeBuffersComplexFields();
  void CopyRecBuf(TRecordBuffer source, TRecordBuffer dest);
  [[nodiscard]] int RecInfoOfs() const { return rec_info_ofs_; }
  [[nodiscard]] int RecBufSize() const { return rec_buf_size_; }
  // Record info of a buffer.
  [[nodiscard]] int32_t RecordNumberOf(TRecordBuffer buffer) const;
  void SetRecordNumberOf(TRecordBuffer buffer, int32_t value);
  [[nodiscard]] platform::TUpdateStatus UpdateStatusOf(TRecordBuffer buffer) const;
  void SetUpdateStatusOf(TRecordBuffer buffer, platform::TUpdateStatus value);

  // Handlers of the record store's events.
  void CreateCalcFieldDescs();
  void FillCachedCalcFields(void* buffer, void* source);

  // Checks that a store is attached (an internal error otherwise).
  void CheckData() const;

  std::unique_ptr<TData> data_;

 private:
  struct CalcFieldMapping {
    TField* field;
    TFieldDesc* field_desc;
  };

  [[nodiscard]] bool& HoldsReferences(TRecordBuffer buffer) const;
  [[nodiscard]] TFieldDesc* CalcFieldDesc(const TField* field) const;
  [[nodiscard]] bool ReadField(TFieldDesc* field_desc, TRecordBuffer rec_buf, void* buffer);
  void WriteField(TFieldDesc* field_desc, TRecordBuffer rec_buf, const void* buffer);
  [[nodiscard]] bool ReadCalcField(TField* field, TRecordBuffer rec_buf, void* buffer);
  void WriteCalcField(TField* field, TRecordBuffer rec_buf, const void* buffer);
  void DropDeferredPost();
  void CheckCachedUpdateMode() const;
  // Record filter and filter installation.
  bool RecordFilter(void* rec_buf);
  void InstallFilter();
  void RemoveFilter();
  void AfterFilterChange();
  [[nodiscard]] bool LocateRecord(const std::vector<TFieldDesc*>& fields, const Variant& key_values, bool lookup_mode,
                                  TLocateExOptions options);
  [[nodiscard]] std::vector<TFieldDesc*> KeyDescs(const String& key_fields) const;
  [[nodiscard]] std::vector<TFieldDesc*> KeyDescs(const std::vector<TField*>& key_fields) const;
  bool DoLocate(const std::vector<TFieldDesc*>& descs, const Variant& key_values, TLocateExOptions options,
                bool extended);
  // Holds the new- and old-value buffers while the store works through its cache.
  class CacheBuffers;

  std::unique_ptr<TDataSetService> data_set_service_;
  TRecordBuffer old_rec_buf_ = nullptr;
  TRecordBuffer filter_buffer_ = nullptr;
  bool cached_updates_ = false;
  bool local_update_ = false;
  platform::TUpdateRecordTypes update_record_types_;
  platform::TUpdateRecordEvent on_update_record_;
  platform::TUpdateErrorEvent on_update_error_;
  bool in_inserting_ = false;
  bool in_editing_ = false;
  String index_field_names_;
  std::vector<CalcFieldMapping> calc_fields_mapping_;
  int rec_info_ofs_ = 0;
  int bookmark_ofs_ = 0;
  int rec_buf_size_ = 0;
  bool in_cache_processing_ = false;
  bool in_deferred_post_ = false;
  TRecordBuffer new_cache_rec_buf_ = nullptr;
  TRecordBuffer old_cache_rec_buf_ = nullptr;
  TRecordBuffer old_deferred_post_buf_ = nullptr;
  bool local_constraints_ = true;
  bool number_range_ = false;
  bool cache_calc_fields_ = false;
  bool sparse_arrays_ = false;
  // A column holds 8-bit integers in one byte while its field reads 16 bits.
  bool narrow_int8_ = false;
};

// The class library's blob stream over a blob field of the active record:
// reads, writes and truncates the store's blob in place. Without an active
// record it stays closed and moves nothing.
class TBlobStream : public platform::TStream {
  PLATFORM_CLASS(TBlobStream, platform::TStream)

 public:
  // "Field '%s' cannot be modified" for writing a read-only field, "Dataset
  // not in edit or insert mode" for writing outside edit states.
  TBlobStream(platform::TBlobField* field, platform::TBlobStreamMode mode);
  // A modified stream marks the field modified and reports the change.
  ~TBlobStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t new_size) override;
  // Cuts the blob at the position.
  void Truncate();

 private:
  [[nodiscard]] bool TrueUnicode() const;
  [[nodiscard]] bool FromRollback() const;
  [[nodiscard]] bool PositionInRange() const;

  platform::TBlobField* field_;
  TMemDataSet* data_set_;
  TRecordBuffer buffer_ = nullptr;
  platform::TBlobStreamMode mode_;
  int field_no_ = 0;
  bool opened_ = false;
  bool modified_ = false;
  int64_t position_ = 0;
};

}  // namespace dataaccess
