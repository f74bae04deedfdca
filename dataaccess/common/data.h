// TData, the abstract record store: a list of field descriptors, the fixed
// record layout computed from them (values in list order, one null byte per
// descriptor, an odd record size, UTF-16 values at even offsets), the typed
// operations that read and write one field of a record buffer in its
// exchange form or as a Variant, the values that live outside the record
// (heap strings, variant holders, blobs), blob access by field, and the
// store's lifecycle (prepare, open, close). TMemData holds the records;
// drivers describe their columns and fill record buffers in this layout.
//
// Destruction: ~TData closes with TData's own operations; a descendant that
// overrides Close, FreeData or ClearFields calls Close() in its destructor.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <typeinfo>
#include <vector>

#include "dataaccess/common/data_types.h"
#include "dataaccess/common/field_desc.h"
#include "dataaccess/common/string_heap.h"
#include "platform/core/ustring.h"

namespace platform {
class Variant;
}

namespace dataaccess {

using platform::AnsiString;
using platform::String;
using platform::Variant;

class TBlob;
class TDBObject;
class TObjectType;
class TSharedObject;
struct TItemHeader;
struct TBlockHeader;

// The record store's bookmark, kept in every dataset record buffer. Block
// and Serial identify the item so that a bookmark on a deleted item is
// recognised without touching freed memory.
struct TRecBookmark {
  int32_t RefreshIteration = 0;
  int32_t Order = -1;
  TItemHeader* Item = nullptr;
  TBlockHeader* Block = nullptr;
  uint64_t Serial = 0;
};

using TOnModifyRecord = std::function<void()>;
using TOnApplyRecord = std::function<void(TUpdateRecKind kind, TUpdateRecAction& action, bool last_item)>;
using TOnFieldsChanged = std::function<void()>;
using TOnGetCachedFields = std::function<void()>;
using TOnGetCachedBuffer = std::function<void(void* buffer, void* source)>;
using TFilterFunc = std::function<bool(void* rec_buf)>;

class TData {
 public:
  TData();
  TData(const TData&) = delete;
  TData& operator=(const TData&) = delete;
  virtual ~TData();

  // ---- Lifecycle --------------------------------------------------------------
  // Open does nothing on an active store; a failing open leaves it closed
  // with no records and no filter. Close cleans up even when InternalClose
  // fails.
  virtual void Open();
  virtual void Close();
  virtual void Prepare();
  virtual void UnPrepare();
  [[nodiscard]] virtual bool IsFullReopen() { return true; }
  virtual void Reopen();
  [[nodiscard]] bool Active() const { return active_; }
  [[nodiscard]] bool Prepared() const { return prepared_; }

  // ---- Field descriptors and layout ---------------------------------------------
  [[nodiscard]] TFieldDescs& Fields() { return fields_; }
  [[nodiscard]] const TFieldDescs& Fields() const { return fields_; }
  [[nodiscard]] int FieldCount() const { return fields_.Count(); }
  [[nodiscard]] TFieldDesc* FindField(const String& name) const { return fields_.FindField(name); }
  [[nodiscard]] TFieldDesc* FieldByName(const String& name) const { return fields_.FieldByName(name); }

  [[nodiscard]] virtual TFieldDescClass GetFieldDescType();
  // Builds the descriptor list (when AutoInitFields), makes names unique and
  // computes the layout.
  virtual void InitFields();
  virtual void ExplicitInitFields() { InitFields(); }
  virtual void ClearFields();
  // Appends child descriptors for a composite field (recursively).
  void AddObjectFieldDescs(TObjectType* object_type, TFieldDesc* parent_desc);
  [[nodiscard]] virtual String GetArrayFieldName(TObjectType* object_type, int index);
  [[nodiscard]] virtual int GetNullByteCount() { return FieldCount(); }
  // Whether string values are read with LF turned into CR LF.
  [[nodiscard]] virtual bool NeedConvertEOL() { return false; }
  [[nodiscard]] virtual bool IsBlobFieldType(TDataTypeCode data_type) const;
  [[nodiscard]] virtual bool IsComplexFieldType(TDataTypeCode data_type) const;
  [[nodiscard]] bool HasFields(std::initializer_list<TDataTypeCode> data_types) const;
  [[nodiscard]] bool HasBlobFields() const;
  void CheckHasComplexFields();

  [[nodiscard]] int RecordSize() const { return record_size_; }
  [[nodiscard]] int CalcRecordSize() const { return calc_record_size_; }
  [[nodiscard]] int DataSize() const { return data_size_; }
  // Changes whenever the record layout is computed anew (never 0).
  [[nodiscard]] uint64_t LayoutVersion() const { return layout_version_; }
  [[nodiscard]] int CalcDataSize() const { return calc_data_size_; }
  [[nodiscard]] TStringHeap& StringHeap() { return *string_heap_; }

  // ---- Record buffers and typed access (FieldNo 1-based) ---------------------------
  // RecordSize bytes, not initialised; FreeRecBuf frees one.
  [[nodiscard]] void* AllocRecBuf();
  void FreeRecBuf(void* rec_buf);
  // Zero-fills, then sets every field null.
  void InitRecord(void* rec_buf);

  // Copies the value into dest in its exchange form (dest nullptr: only the
  // null test). A null field copies nothing, except blob and variant slots.
  virtual void GetField(int field_no, void* rec_buf, void* dest, bool& is_blank);
  // What GetField of a top-level 8-bit text field would write into a zeroed
  // buffer of `dest_size` bytes, read in place: true with `is_null` or the
  // text up to its terminator; false when GetField must do it (other
  // types, line ends to convert, a text the buffer would not hold).
  bool GetFieldText(int field_no, void* rec_buf, size_t dest_size, std::string_view& text, bool& is_null);
  virtual void GetFieldData(TFieldDesc* field_desc, void* field_buf, void* dest);
  // A nullptr source (and, unless EnableEmptyStrings, an empty string) sets
  // the field null.
  void PutField(int field_no, void* rec_buf, const void* source, bool is_database_value = false);
  virtual void PutFieldData(TFieldDesc* field_desc, void* field_buf, const void* source,
                            bool is_database_value = false);
  [[nodiscard]] virtual bool GetNull(int field_no, void* rec_buf);
  virtual void SetNull(int field_no, void* rec_buf, bool value);
  // For a null blob field: whether it is really null (a blob holding data
  // clears the null byte and answers false).
  [[nodiscard]] bool GetNullByBlob(int field_no, void* rec_buf);
  // Whether a field is null in the record before an edit that shares its
  // blob (edited in place): the blob's rollback copy answers for it.
  [[nodiscard]] bool GetRollbackNull(int field_no, void* rec_buf);
  // A pointer to the value ready for comparison. With native_buffer false
  // the caller frees it with Marshal::FreeHGlobal.
  [[nodiscard]] void* GetFieldBuf(void* rec_buf, TFieldDesc* field_desc, TDataTypeCode& data_type, bool& is_blank,
                                  bool& native_buffer);
  virtual void GetFieldAsVariant(int field_no, void* rec_buf, Variant& value);
  virtual void PutFieldAsVariant(int field_no, void* rec_buf, const Variant& value, bool is_database_value = false);
  // `buf` is the value's place in the record.
  virtual void GetDateFromBuf(const void* buf, TFieldDesc* field_desc, void* date, TDateFormat format);
  virtual void PutDateToBuf(void* buf, TFieldDesc* field_desc, const void* date, TDateFormat format);

  // The shared object of a blob field (Exception "Field is not BLOB" for
  // other fields; an empty slot is an internal error).
  [[nodiscard]] TSharedObject* GetObject(int field_no, void* rec_buf);
  // Writes the object into the slot; no reference is added.
  void SetObject(int field_no, void* rec_buf, TSharedObject* obj);
  [[nodiscard]] TSharedObject* InternalGetObject(int field_no, void* rec_buf);

  // ---- Values outside the record ------------------------------------------------------
  virtual void CreateComplexFields(void* rec_buf, bool with_blob);
  virtual void CreateComplexField(void* rec_buf, int field_index, bool with_blob);
  virtual void FreeComplexFields(void* rec_buf, bool with_blob);
  // Copies variants and heap values into dest's own (with_blob must be false).
  virtual void CopyComplexFields(void* source, void* dest, bool with_blob);
  virtual void AddRefComplexFields(void* rec_buf);

  // ---- Blobs by field -------------------------------------------------------------------
  // true_unicode false: an 8-bit caller; UTF-16 content is converted and
  // positions and sizes count 8-bit characters.
  int ReadBlob(int field_no, void* rec_buf, uint32_t position, uint32_t count, void* dest, bool from_rollback = false,
               bool true_unicode = false);
  void WriteBlob(int field_no, void* rec_buf, uint32_t position, uint32_t count, const void* source,
                 bool true_unicode = false);
  void TruncateBlob(int field_no, void* rec_buf, uint32_t size, bool true_unicode = false);
  [[nodiscard]] uint32_t GetBlobSize(int field_no, void* rec_buf, bool from_rollback = false,
                                     bool true_unicode = false);
  void SetBlobSize(int field_no, void* rec_buf, uint32_t new_size, bool from_rollback = false,
                   bool true_unicode = false);

  // ---- Records (supplied by TMemData) -----------------------------------------------------
  virtual void GetRecord(void* rec_buf);
  virtual void GetNextRecord(void* rec_buf);
  virtual void GetPriorRecord(void* rec_buf);
  virtual void PutRecord(void* rec_buf);
  virtual void AppendRecord(void* rec_buf);
  virtual void InsertRecord(void* rec_buf);
  virtual void UpdateRecord(void* rec_buf);
  virtual void DeleteRecord();
  // Editing protocol of the dataset layer.
  void EditRecord(void* rec_buf);
  void PostRecord(void* rec_buf);
  virtual void CancelRecord(void* rec_buf);
  void AppendBlankRecord();

  virtual void SetToBegin();
  virtual void SetToEnd();
  [[nodiscard]] bool Bof() { return GetBof(); }
  [[nodiscard]] bool Eof() { return GetEof(); }
  [[nodiscard]] int RecordCount() { return GetRecordCount(); }
  [[nodiscard]] virtual int GetRecordCount() { return -1; }
  [[nodiscard]] int RecordNo() { return GetRecordNo(); }
  [[nodiscard]] virtual int GetRecordNo() { return -1; }
  virtual void SetRecordNo(int value) {}

  // ---- Bookmarks ----------------------------------------------------------------------------
  virtual void GetBookmark(TRecBookmark* bookmark);
  virtual void SetToBookmark(const TRecBookmark* bookmark);
  [[nodiscard]] virtual bool BookmarkValid(const TRecBookmark* bookmark);
  [[nodiscard]] virtual int CompareBookmarks(const TRecBookmark* bookmark1, const TRecBookmark* bookmark2);

  // ---- Cached updates (recording is supplied by the record list) --------------------------------
  [[nodiscard]] bool CachedUpdates() const { return cached_updates_; }
  virtual void SetCachedUpdates(bool value);
  [[nodiscard]] bool LocalUpdate() const { return local_update_; }
  void SetLocalUpdate(bool value) { local_update_ = value; }
  [[nodiscard]] bool UpdatesPending() { return GetUpdatesPending(); }
  [[nodiscard]] virtual TItemStatus GetUpdateStatus() { return isUnmodified; }
  [[nodiscard]] virtual TUpdateRecAction GetUpdateResult() { return urNone; }
  [[nodiscard]] virtual bool HasUpdatedOrDeletedRecords() { return false; }
  virtual void SetCacheRecBuf(void* new_buf, void* old_buf) {}
  virtual void ApplyUpdates(TUpdateRecKinds update_rec_kinds) {}
  virtual void CommitUpdates() {}
  virtual void CancelUpdates() {}
  virtual void RestoreUpdates() {}
  virtual void RevertRecord() {}
  virtual void ApplyRecord(TUpdateRecKind kind, TUpdateRecAction& action, bool last_item);
  virtual void GetOldRecord(void* rec_buf) {}

  // ---- Filter ------------------------------------------------------------------------------------
  [[nodiscard]] const String& FilterText() const { return filter_text_; }
  virtual void SetFilterText(const String& value);
  [[nodiscard]] const TFilterFunc& FilterFunc() const { return filter_func_; }
  void SetFilterFunc(TFilterFunc value) { filter_func_ = std::move(value); }
  [[nodiscard]] const TFilterFunc& FilterMDFunc() const { return filter_md_func_; }
  void SetFilterMDFunc(TFilterFunc value) { filter_md_func_ = std::move(value); }
  [[nodiscard]] bool FilterCaseInsensitive() const { return filter_case_insensitive_; }
  void SetFilterCaseInsensitive(bool value) { filter_case_insensitive_ = value; }
  [[nodiscard]] bool FilterNoPartialCompare() const { return filter_no_partial_compare_; }
  void SetFilterNoPartialCompare(bool value) { filter_no_partial_compare_ = value; }
  [[nodiscard]] TItemTypes FilterItemTypes() const { return filter_item_types_; }
  virtual void SetFilterItemTypes(TItemTypes value) { filter_item_types_ = value; }
  // Whether a record callback or a parsed filter expression is in force.
  [[nodiscard]] virtual bool IsFilterActive() const;
  virtual void FilterUpdated() {}

  // ---- Options ---------------------------------------------------------------------------------
  [[nodiscard]] bool AutoInitFields() const { return auto_init_fields_; }
  void SetAutoInitFields(bool value) { auto_init_fields_ = value; }
  [[nodiscard]] bool TrimFixedChar() const { return trim_fixed_char_; }
  void SetTrimFixedChar(bool value) { trim_fixed_char_ = value; }
  [[nodiscard]] bool TrimVarChar() const { return trim_var_char_; }
  void SetTrimVarChar(bool value) { trim_var_char_ = value; }
  [[nodiscard]] bool EnableEmptyStrings() const { return enable_empty_strings_; }
  void SetEnableEmptyStrings(bool value) { enable_empty_strings_ = value; }
  [[nodiscard]] bool SparseArrays() const { return sparse_arrays_; }
  void SetSparseArrays(bool value) { sparse_arrays_ = value; }
  [[nodiscard]] bool HasComplexFields() const { return has_complex_fields_; }

  // ---- Events ------------------------------------------------------------------------------------
  void SetOnAppend(TOnModifyRecord handler) { on_append_ = std::move(handler); }
  void SetOnDelete(TOnModifyRecord handler) { on_delete_ = std::move(handler); }
  void SetOnUpdate(TOnModifyRecord handler) { on_update_ = std::move(handler); }
  void SetOnApplyRecord(TOnApplyRecord handler) { on_apply_record_ = std::move(handler); }
  void SetOnCacheChanged(TOnModifyRecord handler) { on_cache_changed_ = std::move(handler); }
  void SetOnCacheApplied(TOnModifyRecord handler) { on_cache_applied_ = std::move(handler); }
  void SetOnCacheCanceled(TOnModifyRecord handler) { on_cache_canceled_ = std::move(handler); }
  void SetOnFieldsChanged(TOnFieldsChanged handler) { on_fields_changed_ = std::move(handler); }
  void SetOnGetCachedFields(TOnGetCachedFields handler) { on_get_cached_fields_ = std::move(handler); }
  void SetOnGetCachedBuffer(TOnGetCachedBuffer handler) { on_get_cached_buffer_ = std::move(handler); }

 protected:
  // A driver prepares, executes and fetches, and closes here.
  virtual void InternalPrepare() {}
  virtual void InternalUnPrepare() {}
  virtual void InternalOpen(bool disable_init_fields) {}
  virtual void InternalClose() {}
  virtual void InitData();
  virtual void FreeData();
  // A driver appends its descriptors here.
  virtual void InternalInitFields() {}
  [[nodiscard]] virtual bool GetEof() { return eof_; }
  [[nodiscard]] virtual bool GetBof() { return bof_; }
  virtual void DoOnAppend();
  virtual void DoOnDelete();
  virtual void DoOnUpdate();
  virtual void DoOnCacheChanged();
  virtual void DoOnCacheApplied();
  virtual void DoOnCacheCanceled();
  [[nodiscard]] virtual bool GetUpdatesPending() { return false; }
  // The filter expression is built at Open and freed at Close.
  virtual void CreateFilterExpression() {}
  virtual void FreeFilterExpression() {}

  // The descriptor of a 1-based field number (internal error out of range).
  [[nodiscard]] TFieldDesc* FieldOf(int field_no) const {
    if (field_no < 1 || field_no > FieldCount()) [[unlikely]] FieldNoOutOfRange();
    return fields_.Items(field_no - 1);
  }
  [[noreturn]] static void FieldNoOutOfRange();
  // Value place of a top-level field, and the slot reference it holds.
  [[nodiscard]] static uint8_t* FieldPtr(void* rec_buf, const TFieldDesc* fd) {
    return static_cast<uint8_t*>(rec_buf) + fd->Offset();
  }
  [[nodiscard]] static void* SlotOf(const void* rec_buf, const TFieldDesc* fd);
  static void SetSlot(void* rec_buf, const TFieldDesc* fd, const void* p);
  [[nodiscard]] uint8_t& NullByte(void* rec_buf, int field_no) const {
    return static_cast<uint8_t*>(rec_buf)[data_size_ + field_no - 1];
  }

  int record_size_ = 0;
  int calc_record_size_ = 0;
  bool cached_updates_ = false;
  bool local_update_ = false;
  TOnModifyRecord on_append_, on_delete_, on_update_;
  TOnApplyRecord on_apply_record_;
  TOnModifyRecord on_cache_changed_, on_cache_applied_, on_cache_canceled_;
  bool auto_init_fields_ = true;
  bool trim_fixed_char_ = false;
  bool trim_var_char_ = false;
  TOnFieldsChanged on_fields_changed_;
  TFilterFunc filter_func_, filter_md_func_;
  String filter_text_;
  bool filter_case_insensitive_ = false;
  bool filter_no_partial_compare_ = false;
  TItemTypes filter_item_types_ = 0;
  bool enable_empty_strings_ = false;
  bool has_complex_fields_ = false;
  bool sparse_arrays_ = false;
  TOnGetCachedFields on_get_cached_fields_;
  TOnGetCachedBuffer on_get_cached_buffer_;
  int record_no_offset_ = 0;
  int record_count_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  int data_size_ = 0;
  int calc_data_size_ = 0;
  uint64_t layout_version_ = 1;
  TFieldDescs fields_;
  std::unique_ptr<TStringHeap> string_heap_;
  bool active_ = false;
  bool prepared_ = false;
  void* new_cache_rec_buf_ = nullptr;
  void* old_cache_rec_buf_ = nullptr;

  // The path of a child field from its top-level ancestor, and that ancestor.
  [[nodiscard]] String ChildPath(const TFieldDesc* fd) const;
  [[nodiscard]] static TFieldDesc* TopAncestor(TFieldDesc* fd);
  // The composite value held by a child field's top-level ancestor, or nullptr.
  [[nodiscard]] TDBObject* ParentValue(void* rec_buf, TFieldDesc* fd) const;

 private:
  void MakeUniqueNames();
  void ComputeLayout();
  // The blob of a blob field (GetObject).
  [[nodiscard]] TBlob* BlobOf(int field_no, void* rec_buf);
  // Applies the trim options to a string just copied out.
  void TrimValue(TFieldDesc* fd, void* dest) const;
  // Calls `f(fd, index)` for each top-level descriptor that is not calculated.
  template <typename F>
  void ForEachStored(F f) const;

  // The stored fields whose values FreeComplexFields releases (blobs,
  // variants, heap strings), in field order; found again when the layout,
  // the descriptors or the object's class changed.
  enum TReleaseKind : uint8_t { rkBlob, rkVariant, rkHeap };
  struct TReleasedField {
    TFieldDesc* Field;
    TReleaseKind Kind;
  };
  const std::vector<TReleasedField>& ReleasedFields();
  std::vector<TReleasedField> released_fields_;
  uint64_t released_layout_ = 0;
  uint64_t released_fields_generation_ = 0;
  const std::type_info* released_class_ = nullptr;
};

// Bytes a value of this type takes in a record for a field of `length`
// (characters for strings, bytes for byte strings): what drivers put in a
// descriptor's Size. Composite, blob and heap types take one reference slot.
[[nodiscard]] uint32_t DefaultFieldSize(TDataTypeCode data_type, uint16_t length);

}  // namespace dataaccess
