// TDataSet: the class library's abstract dataset. It owns the state
// machine (inactive, browse, edit, insert and the temporary states), a ring
// of record buffers that a descendant fills one record at a time through
// GetRecord, navigation over that ring, bookmarks, the editing protocol
// with its events, calculated and lookup fields, filters, the field list
// and field definitions, and the notifications to the data sources linked
// to it. Descendants supply the record source by overriding the protected
// virtual operations (AllocRecordBuffer, GetRecord, InternalOpen, ...).
//
// A descendant must Close in its own destructor when it can be deleted
// without Free: the base destructor can no longer reach its overrides.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/classes/component.h"
#include "platform/db/db_consts.h"

namespace platform {

class TDataLink;
class TDataSet;
class TDataSource;
class TField;
class TFieldDef;
class TFieldDefs;
class TFields;
class TStream;
class TStrings;

// A record buffer: memory the descendant allocates and lays out.
using TRecordBuffer = uint8_t*;
// A copy of a record's bookmark data (BookmarkSize bytes); empty = none.
using TBookmark = std::vector<uint8_t>;

using TDataSetNotifyEvent = Event<void(TDataSet* dataset)>;
PLATFORM_TYPEINFO(TDataSetNotifyEvent);
using TDataSetErrorEvent = Event<void(TDataSet* dataset, EDatabaseError* e, TDataAction& action)>;
PLATFORM_TYPEINFO(TDataSetErrorEvent);
using TFilterRecordEvent = Event<void(TDataSet* dataset, bool& accept)>;
PLATFORM_TYPEINFO(TFilterRecordEvent);
using TUpdateRecordEvent = Event<void(TDataSet* dataset, TUpdateKind kind, TUpdateAction& action)>;
PLATFORM_TYPEINFO(TUpdateRecordEvent);
using TUpdateErrorEvent = Event<void(TDataSet* dataset, EDatabaseError* e, TUpdateKind kind, TUpdateAction& action)>;
PLATFORM_TYPEINFO(TUpdateErrorEvent);

class TDataSet : public TComponent {
  PLATFORM_CLASS(TDataSet, TComponent)

 public:
  explicit TDataSet(TComponent* owner);
  // Unlinks the data sources and frees the fields. The dataset must have
  // been closed already (Free does it; see the file comment).
  ~TDataSet() override;
  // Marks the dataset as being destroyed and closes it (no events).
  void BeforeDestruction() override;

  // --- Opening and state
  [[nodiscard]] bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  // Opens (BeforeOpen, cursor, AfterOpen, AfterScroll when not empty) or
  // closes (BeforeClose, cursor, AfterClose). While a stored definition is
  // read the value is kept until Loaded.
  virtual void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  [[nodiscard]] TDataSetState State() const { return state_; }
  // Raises "Cannot perform this operation on a closed dataset".
  void CheckActive() const;
  // Raises "Cannot perform this operation on an open dataset" (closes
  // instead while designing or updating).
  virtual void CheckInactive();
  [[nodiscard]] bool Bof() const { return bof_; }
  [[nodiscard]] bool Eof() const { return eof_; }
  [[nodiscard]] bool IsEmpty() const { return active_record_ >= record_count_; }
  [[nodiscard]] bool Modified() const { return modified_; }
  [[nodiscard]] bool CanModify() const { return GetCanModify(); }
  [[nodiscard]] bool DefaultFields() const { return default_fields_; }

  // --- Navigation
  void First();
  void Last();
  void Next();
  void Prior();
  // Moves up to `distance` records (negative: back); answers the distance
  // moved. Sets Eof/Bof when the end is reached.
  int MoveBy(int distance);
  // CheckBrowseMode, BeforeRefresh, InternalRefresh, Resync, AfterRefresh.
  void Refresh();
  // Refills the buffers around the cursor's record. rmExact: that record
  // must still exist ("Record not found"); rmCenter: put it in the middle.
  virtual void Resync(TResyncMode mode);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  // Moves to the next (or first) record that passes the filter; none here.
  virtual bool FindRecord(bool restart, bool go_forward);
  [[nodiscard]] int RecNo() const { return GetRecNo(); }
  virtual void SetRecNo(int value) {}
  [[nodiscard]] int RecordCount() const { return GetRecordCount(); }
  [[nodiscard]] virtual bool IsSequenced() const { return false; }

  // --- Bookmarks
  [[nodiscard]] int BookmarkSize() const { return bookmark_size_; }
  // The active record's bookmark when it has one (browse, edit, insert of
  // an existing record), else empty.
  [[nodiscard]] TBookmark GetBookmark() const;
  [[nodiscard]] bool BookmarkAvailable() const;
  // Nothing for an empty bookmark.
  void GotoBookmark(const TBookmark& bookmark);
  void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }
  [[nodiscard]] TBookmark Bookmark() const { return GetBookmark(); }
  void SetBookmark(const TBookmark& value) { GotoBookmark(value); }
  [[nodiscard]] virtual bool BookmarkValid(const TBookmark& bookmark) { return false; }
  // Negative, 0, positive; 0 here.
  [[nodiscard]] virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) { return 0; }

  // --- Editing
  // Insert on an empty dataset; else BeforeEdit, InternalEdit, AfterEdit.
  void Edit();
  // A new record before the active one.
  void Insert();
  // A new record after the last one.
  void Append();
  // Writes the record (UpdateRecord, BeforePost, InternalPost, AfterPost).
  virtual void Post();
  // Drops the changes of an edit or insert.
  virtual void Cancel();
  // Deletes the active record; cancels an insert. "Cannot perform this
  // operation on an empty dataset" when there is no record.
  void Delete();
  // Append/Insert, SetFields, Post.
  void AppendRecord(std::initializer_list<Variant> values);
  void InsertRecord(std::initializer_list<Variant> values);
  // Assigns the values to the fields in order (edit mode required): Null
  // clears a field, Empty leaves it as it is.
  void SetFields(std::initializer_list<Variant> values);
  // Empties every field of the record being edited.
  void ClearFields();
  // Posts a modified edit, cancels an unmodified one, posts dsSetKey.
  void CheckBrowseMode();
  // Tells the links to write pending control values into the fields;
  // raises "Dataset not in edit or insert mode" outside edit modes.
  void UpdateRecord();
  [[nodiscard]] virtual TUpdateStatus UpdateStatus() const { return usUnmodified; }

  // --- Fields
  [[nodiscard]] TFields* Fields() const { return fields_.get(); }
  [[nodiscard]] TFieldDefs* FieldDefs() const { return field_defs_.get(); }
  [[nodiscard]] int FieldCount() const;
  // Raises "<Name>: Field '%s' not found".
  [[nodiscard]] TField* FieldByName(const String& name) const;
  // Without regard to case; nullptr when none.
  [[nodiscard]] TField* FindField(const String& name) const;
  [[nodiscard]] TField* FieldByNumber(int field_no) const;
  // One field's value, or a Variant array for a ";"-separated list.
  [[nodiscard]] Variant FieldValues(const String& field_names) const;
  void SetFieldValues(const String& field_names, const Variant& value);
  // The fields of a ";"-separated list, raising for unknown names.
  void GetFieldList(std::vector<TField*>& list, const String& field_names) const;
  void GetFieldNames(TStrings* list) const;
  // Fills FieldDefs, opening the cursor for information when closed.
  void InitFieldDefs();
  [[nodiscard]] bool AutoCalcFields() const { return auto_calc_fields_; }
  void SetAutoCalcFields(bool value) { auto_calc_fields_ = value; }
  [[nodiscard]] bool ObjectView() const { return object_view_; }
  void SetObjectView(bool value);
  [[nodiscard]] int CalcFieldsSize() const { return calc_fields_size_; }

  // --- Filters. The base setters store the value (after CheckBrowseMode
  // when active); descendants apply it.
  [[nodiscard]] bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value);
  [[nodiscard]] const String& Filter() const { return filter_text_; }
  virtual void SetFilterText(const String& value);
  [[nodiscard]] TFilterOptions FilterOptions() const { return filter_options_; }
  virtual void SetFilterOptions(TFilterOptions value);
  [[nodiscard]] const TFilterRecordEvent& OnFilterRecord() const { return on_filter_record_; }
  virtual void SetOnFilterRecord(const TFilterRecordEvent& value);

  // --- Search. The base finds nothing (False, Null).
  virtual bool Locate(const String& key_fields, const Variant& key_values, TLocateOptions options);
  [[nodiscard]] virtual Variant Lookup(const String& key_fields, const Variant& key_values,
                                       const String& result_fields);

  // --- Field values (descendants implement the record access)
  // A stream over a blob field's value; none here.
  [[nodiscard]] virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  virtual void CloseBlob(TField* field) {}
  // Copies the field's native value into `buffer` (nil: only tests for a
  // value); answers whether there is one.
  virtual bool GetFieldData(TField* field, void* buffer);
  // Non-native buffers go through DataConvert.
  virtual bool GetFieldData(TField* field, void* buffer, bool native_format);
  virtual bool GetFieldData(int field_no, void* buffer);
  // The text a string field's GetData would give, read in place: true with
  // `is_null` or `text` (valid until the record changes or moves); false
  // when the value must be read through GetFieldData. None here.
  virtual bool GetFieldText(TField* field, std::string_view& text, bool& is_null);
  // Writes the field's native value (nil: null).
  virtual void SetFieldData(TField* field, const void* buffer);
  virtual void SetFieldData(TField* field, const void* buffer, bool native_format);
  // Between native and program formats: the date types (native day number,
  // milliseconds, or millisecond double; program TDateTime). Other types
  // copy DataSize bytes.
  virtual void DataConvert(TField* field, const void* source, void* dest, bool to_native);
  // A field's value in another state (dsOldValue, dsNewValue, dsCurValue).
  [[nodiscard]] virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);

  // --- Links and notifications
  [[nodiscard]] TDataSource* DataSource() const { return GetDataSource(); }
  // Whether `data_source` is this dataset's source or one further up the chain.
  [[nodiscard]] bool IsLinkedTo(TDataSource* data_source) const;
  void DisableControls();
  void EnableControls();
  [[nodiscard]] bool ControlsDisabled() const { return disable_count_ != 0; }
  // Reacts to the event (field change: Modified, OnChange, calculated
  // fields) and passes it to the data sources unless controls are
  // disabled or the dataset reads blocks.
  virtual void DataEvent(TDataEvent event, intptr_t info);
  [[nodiscard]] int BlockReadSize() const { return block_read_size_; }
  // A positive size enters dsBlockRead, in which the links hear nothing;
  // leaving it tells them the dataset changed.
  virtual void SetBlockReadSize(int value);

  // --- Events
  [[nodiscard]] const TDataSetNotifyEvent& BeforeOpen() const { return before_open_; }
  void SetBeforeOpen(const TDataSetNotifyEvent& v) { before_open_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& AfterOpen() const { return after_open_; }
  void SetAfterOpen(const TDataSetNotifyEvent& v) { after_open_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& BeforeClose() const { return before_close_; }
  void SetBeforeClose(const TDataSetNotifyEvent& v) { before_close_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& AfterClose() const { return after_close_; }
  void SetAfterClose(const TDataSetNotifyEvent& v) { after_close_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& BeforeInsert() const { return before_insert_; }
  void SetBeforeInsert(const TDataSetNotifyEvent& v) { before_insert_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& AfterInsert() const { return after_insert_; }
  void SetAfterInsert(const TDataSetNotifyEvent& v) { after_insert_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& BeforeEdit() const { return before_edit_; }
  void SetBeforeEdit(const TDataSetNotifyEvent& v) { before_edit_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& AfterEdit() const { return after_edit_; }
  void SetAfterEdit(const TDataSetNotifyEvent& v) { after_edit_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& BeforePost() const { return before_post_; }
  void SetBeforePost(const TDataSetNotifyEvent& v) { before_post_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& AfterPost() const { return after_post_; }
  void SetAfterPost(const TDataSetNotifyEvent& v) { after_post_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& BeforeCancel() const { return before_cancel_; }
  void SetBeforeCancel(const TDataSetNotifyEvent& v) { before_cancel_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& AfterCancel() const { return after_cancel_; }
  void SetAfterCancel(const TDataSetNotifyEvent& v) { after_cancel_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& BeforeDelete() const { return before_delete_; }
  void SetBeforeDelete(const TDataSetNotifyEvent& v) { before_delete_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& AfterDelete() const { return after_delete_; }
  void SetAfterDelete(const TDataSetNotifyEvent& v) { after_delete_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& BeforeScroll() const { return before_scroll_; }
  void SetBeforeScroll(const TDataSetNotifyEvent& v) { before_scroll_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& AfterScroll() const { return after_scroll_; }
  void SetAfterScroll(const TDataSetNotifyEvent& v) { after_scroll_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& BeforeRefresh() const { return before_refresh_; }
  void SetBeforeRefresh(const TDataSetNotifyEvent& v) { before_refresh_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& AfterRefresh() const { return after_refresh_; }
  void SetAfterRefresh(const TDataSetNotifyEvent& v) { after_refresh_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& OnNewRecord() const { return on_new_record_; }
  void SetOnNewRecord(const TDataSetNotifyEvent& v) { on_new_record_ = v; }
  [[nodiscard]] const TDataSetNotifyEvent& OnCalcFields() const { return on_calc_fields_; }
  void SetOnCalcFields(const TDataSetNotifyEvent& v) { on_calc_fields_ = v; }
  [[nodiscard]] const TDataSetErrorEvent& OnPostError() const { return on_post_error_; }
  void SetOnPostError(const TDataSetErrorEvent& v) { on_post_error_ = v; }
  [[nodiscard]] const TDataSetErrorEvent& OnDeleteError() const { return on_delete_error_; }
  void SetOnDeleteError(const TDataSetErrorEvent& v) { on_delete_error_ = v; }
  [[nodiscard]] const TDataSetErrorEvent& OnEditError() const { return on_edit_error_; }
  void SetOnEditError(const TDataSetErrorEvent& v) { on_edit_error_ = v; }

  // Stored definitions: the fields the root owns are written inside the
  // dataset; an Active read from the definition takes effect in Loaded.
  void GetChildren(const TGetChildProc& proc, TComponent* root) override;
  void Loaded() override;
  void SetChildOrder(TComponent* child, int order) override;

 protected:
  using TDataOperation = void (TDataSet::*)();

  // --- The record source (descendants)
  [[nodiscard]] virtual TRecordBuffer AllocRecordBuffer() { return nullptr; }
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) { buffer = nullptr; }
  // Fills `buffer` with the current, next or prior record and moves the
  // cursor there; grBOF / grEOF when there is none in that direction.
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode get_mode, bool do_check) = 0;
  [[nodiscard]] virtual int GetRecordSize() const { return 0; }
  virtual void GetBookmarkData(TRecordBuffer buffer, void* data) const {}
  virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) {}
  [[nodiscard]] virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const { return bfCurrent; }
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {}
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalHandleException() = 0;
  [[nodiscard]] virtual bool IsCursorOpen() const = 0;
  virtual void InternalFirst() {}
  virtual void InternalLast() {}
  // Stores the record `buffer` holds: appended, or before the record the
  // buffer's bookmark names.
  virtual void InternalAddRecord(const void* buffer, bool append) {}
  virtual void InternalDelete() {}
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  // Checks the required fields ("Field '%s' must have a value").
  virtual void InternalPost();
  virtual void InternalRefresh() {}
  virtual void InternalGotoBookmark(const void* bookmark) {}
  virtual void InternalSetToRecord(TRecordBuffer buffer) {}
  virtual void InternalInitRecord(TRecordBuffer buffer) {}
  // A new record's buffer: InternalInitRecord, ClearCalcFields, bfInserted.
  virtual void InitRecord(TRecordBuffer buffer);
  [[nodiscard]] virtual bool GetCanModify() const { return true; }
  [[nodiscard]] virtual int GetRecNo() const { return -1; }
  [[nodiscard]] virtual int GetRecordCount() const { return -1; }
  [[nodiscard]] virtual TDataSource* GetDataSource() const { return nullptr; }
  // The field class made for a field type (DefaultFieldClass).
  [[nodiscard]] virtual TClass GetFieldClass(TFieldType type) const;
  // "Type mismatch for field '%s', expecting: %s actual: %s" and the size
  // check for byte and BCD fields.
  virtual void CheckFieldCompatibility(TField* field, TFieldDef* field_def);

  // --- Opening steps
  virtual void OpenCursor(bool info_query);
  virtual void CloseCursor();
  void OpenCursorComplete();
  void DoInternalOpen();
  virtual void CreateFields();
  void DestroyFields();
  // Binding: data fields take their FieldNo from FieldDefs ("Field '%s'
  // not found" otherwise); calculated and lookup fields get offsets in the
  // calculated area, each DataSize + 1 bytes (a leading "has value" byte).
  virtual void BindFields(bool binding);
  void SetDefaultFields(bool value) { default_fields_ = value; }
  virtual void FreeFieldBuffers();
  void SetBookmarkSize(int value) { bookmark_size_ = value; }

  // --- The buffer ring
  [[nodiscard]] TRecordBuffer ActiveBuffer() const {
    return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(active_record_)];
  }
  // The spare buffer after the ring.
  [[nodiscard]] TRecordBuffer TempBuffer() const;
  [[nodiscard]] TRecordBuffer CalcBuffer() const { return calc_buffer_; }
  [[nodiscard]] TRecordBuffer Buffers(int index) const { return buffers_[static_cast<size_t>(index)]; }
  [[nodiscard]] int BufferCount() const { return buffer_count_; }
  // The buffers that hold records (0..BufferCount).
  [[nodiscard]] int BufferRecordCount() const { return record_count_; }
  [[nodiscard]] int ActiveRecord() const { return active_record_; }
  [[nodiscard]] int CurrentRecord() const { return current_record_; }
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  void SetCurrentRecord(int index);
  // Puts the descendant's cursor on the active record.
  void UpdateCursorPos();
  void CursorPosChanged() { current_record_ = -1; }
  void ClearBuffers();
  void ActivateBuffers();
  void UpdateBufferCount();
  void SetBufferCount(int value);
  void SetBufListSize(int value);
  virtual void BlockReadNext() { MoveBy(1); }

  // --- State
  void SetState(TDataSetState value);
  // Enters a state without notifying anyone; answers the old state.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) { modified_ = value; }
  // Raises "Cannot modify a read-only dataset".
  void CheckCanModify();
  // "Field '%s' must have a value" for a required, writable, null data field.
  void CheckRequiredFields();
  // Runs the operation at the cursor; an EDatabaseError goes to the error
  // event, which may retry, abort silently or let it pass.
  void CheckOperation(TDataOperation operation, const TDataSetErrorEvent& error_event);

  // --- Calculated fields
  // Computes calculated and lookup fields of `buffer` in dsCalcFields.
  virtual void GetCalcFields(TRecordBuffer buffer);
  virtual void CalculateFields(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer buffer) {}
  void UpdateCalcFields();
  // The calculated area of a descendant's buffer holds at each field's
  // Offset a byte (1 = has a value) and the field's native value.
  bool GetCalcFieldData(const uint8_t* calc_area, const TField* field, void* buffer) const;
  void SetCalcFieldData(uint8_t* calc_area, const TField* field, const void* buffer) const;

  // --- Events
  virtual void DoAfterCancel();
  virtual void DoAfterClose();
  virtual void DoAfterDelete();
  virtual void DoAfterEdit();
  virtual void DoAfterInsert();
  virtual void DoAfterOpen();
  virtual void DoAfterPost();
  virtual void DoAfterRefresh();
  virtual void DoAfterScroll();
  virtual void DoBeforeCancel();
  virtual void DoBeforeClose();
  virtual void DoBeforeDelete();
  virtual void DoBeforeEdit();
  virtual void DoBeforeInsert();
  virtual void DoBeforeOpen();
  virtual void DoBeforePost();
  virtual void DoBeforeRefresh();
  virtual void DoBeforeScroll();
  virtual void DoOnCalcFields();
  virtual void DoOnNewRecord();

 private:
  friend class TDataLink;
  friend class TDataSource;
  friend class TField;
  friend class TFields;
  friend class TFieldDef;
  friend class TFieldDefs;

  void BeginInsertAppend();
  void EndInsertAppend();
  void MoveBuffer(int cur_index, int new_index);
  void AddDataSource(TDataSource* data_source);
  void RemoveDataSource(TDataSource* data_source);
  void ApplyFields(std::initializer_list<Variant> values);

  TDataSetState state_ = dsInactive;
  TDataSetState disable_state_ = dsInactive;
  TDataEvent enable_event_ = deDataSetChange;
  int disable_count_ = 0;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool streamed_active_ = false;
  bool internal_open_complete_ = false;
  bool default_fields_ = false;
  bool auto_calc_fields_ = true;
  bool object_view_ = false;
  bool internal_calc_fields_ = false;
  bool filtered_ = false;
  String filter_text_;
  TFilterOptions filter_options_;
  int bookmark_size_ = 0;
  int calc_fields_size_ = 0;
  int block_read_size_ = 0;
  // The ring: buffers_[0 .. buffer_count_-1] plus the spare at buffer_count_.
  std::vector<TRecordBuffer> buffers_;
  int buffer_count_ = 0;
  int record_count_ = 0;
  int active_record_ = 0;
  int current_record_ = -1;
  TRecordBuffer calc_buffer_ = nullptr;
  std::unique_ptr<TFields> fields_;
  std::unique_ptr<TFieldDefs> field_defs_;
  std::vector<TDataSource*> data_sources_;
  // The links of all data sources, for the ring's size and their windows.
  std::vector<TDataLink*> data_links_;

  TDataSetNotifyEvent before_open_, after_open_, before_close_, after_close_;
  TDataSetNotifyEvent before_insert_, after_insert_, before_edit_, after_edit_;
  TDataSetNotifyEvent before_post_, after_post_, before_cancel_, after_cancel_;
  TDataSetNotifyEvent before_delete_, after_delete_, before_scroll_, after_scroll_;
  TDataSetNotifyEvent before_refresh_, after_refresh_, on_new_record_, on_calc_fields_;
  TDataSetErrorEvent on_post_error_, on_delete_error_, on_edit_error_;
  TFilterRecordEvent on_filter_record_;
};

}  // namespace platform
