// Test helper: a small in-memory dataset over a vector of rows, written
// against the dataset framework the way a real descendant is. Each record
// buffer holds the data fields (a "has value" byte and the native value
// each), the calculated area, the row's id and the bookmark flag; blob
// values sit beside the buffer. Bookmarks are row ids. It counts its
// GetRecord calls so that tests can see when the ring fetches.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/stream.h"
#include "platform/core/sysstr.h"
#include "platform/db/blob_field.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"

namespace platform::testing {

// The cursor cur_ is separate from the ring's active record: GetRecord moves it while buffers are
// being filled, and -1 and RowCount() stand for the places before the first and after the last
// row. Edits stay in the active buffer until InternalPost copies them into rows_.
class TTestDataSet : public TDataSet {
 public:
  explicit TTestDataSet(TComponent* owner = nullptr) : TDataSet(owner) {}
  ~TTestDataSet() override {
    // Closing has to happen here, because the overrides and members it uses, such as InternalClose
    // and blobs_, are gone once the base destructor runs.
    Destroying();
    Close();
  }

  // Grows on each GetRecord call, whatever its result, and is not reset on open or close, so
  // compare it before and after a step.
  int get_record_calls = 0;
  bool read_only = false;

  [[nodiscard]] int RowCount() const { return static_cast<int>(rows_.size()); }
  // The rows' ids in storage order.
  [[nodiscard]] std::vector<int> RowIds() const {
    // Filtering is ignored here, so rows the filter hides are listed too.
    std::vector<int> ids;
    for (const Row& row : rows_) ids.push_back(row.id);
    return ids;
  }
  // The buffer ring as the test sees it.
  [[nodiscard]] int RingCount() const { return BufferRecordCount(); }
  [[nodiscard]] int RingActive() const { return ActiveRecord(); }
  [[nodiscard]] int RingSize() const { return BufferCount(); }
  // Row ids of the records in the ring, in ring order.
  [[nodiscard]] std::vector<int> RingIds() const {
    std::vector<int> ids;
    for (int i = 0; i < BufferRecordCount(); ++i) ids.push_back(IdOf(Buffers(i)));
    return ids;
  }
  void SetRingSize(int n) { SetBufferCount(n); }
  // Resync from the active record, as the framework's callers do.
  void ResyncWith(TResyncMode mode) {
    // Filling the ring can leave cur_ on another row, so it is first put back on the active
    // record.
    UpdateCursorPos();
    Resync(mode);
  }

  void SetFiltered(bool value) override {
    // The old value must be read before the base call overwrites it. Setting the same value again
    // then keeps the position.
    const bool changed = value != Filtered();
    TDataSet::SetFiltered(value);
    if (Active() && changed) First();
  }

  bool Locate(const String& key_fields, const Variant& key_values, TLocateOptions options) override {
    CheckBrowseMode();
    // The search comes before any scroll event, so a miss leaves the position alone and fires
    // neither event.
    const int index = Find(key_fields, key_values, options);
    if (index < 0) return false;
    DoBeforeScroll();
    cur_ = index;
    Resync({rmExact, rmCenter});
    DoAfterScroll();
    return true;
  }

  // Reads through a scratch buffer, so neither cur_ nor the ring moves; a miss gives null.
  Variant Lookup(const String& key_fields, const Variant& key_values, const String& result_fields) override {
    const int index = Find(key_fields, key_values, {});
    if (index < 0) return Variant::Null();
    return ValueOfRow(index, result_fields);
  }

  bool BookmarkValid(const TBookmark& bookmark) override {
    // The size is checked first so that the id read stays within the bookmark. The filter is not
    // consulted: a hidden row's bookmark is still valid, a deleted row's is not.
    return bookmark.size() == sizeof(int32_t) && IndexOfId(IdOfBookmark(bookmark.data())) >= 0;
  }

  // Order follows storage, not id: with rows stored as 1, 4, 2, bookmark 4 comes before bookmark
  // 2. An id that is not found has index -1 and sorts first.
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    const int ia = IndexOfId(IdOfBookmark(a.data()));
    const int ib = IndexOfId(IdOfBookmark(b.data()));
    return ia < ib ? -1 : ia > ib ? 1 : 0;
  }

  [[nodiscard]] bool IsSequenced() const override { return !Filtered(); }

  void SetRecNo(int value) override {
    CheckBrowseMode();
    DoBeforeScroll();
    int seen = 0;
    for (int i = 0; i < RowCount(); ++i) {
      // Record numbers count accepted rows from 1: if rows 0, 2 and 3 pass the filter, number 2
      // sets cur_ to 2. A number out of range leaves cur_ as it was.
      if (Accept(i) && ++seen == value) cur_ = i;
    }
    Resync({});
    DoAfterScroll();
  }

  // False means null. The buffer may be null when the caller only asks whether there is a value.
  bool GetFieldData(TField* field, void* buffer) override {
    const uint8_t* record = RecordOfState();
    if (record == nullptr) return false;
    // Fields without a positive number have no slot among the data fields; they live in the
    // calculated area right after it, and read as null in the old, new and current value states.
    if (field->FieldNo() <= 0) {
      const TDataSetState s = State();
      if (s == dsOldValue || s == dsNewValue || s == dsCurValue) return false;
      return GetCalcFieldData(record + data_size_, field, buffer);
    }
    // Blobs must be handled before the slot lookup, since they have no slot in the record. An
    // empty blob counts as null.
    if (field->IsBlob()) return !BlobsOf(record)[BlobIndex(field)].empty();
    const uint8_t* slot = record + offsets_[static_cast<size_t>(field->FieldNo())];
    if (slot[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<size_t>(field->DataSize()));
    return true;
  }
  using TDataSet::GetFieldData;

  void SetFieldData(TField* field, const void* buffer) override {
    const TDataSetState s = State();
    if (!IsWriteMode(s)) DatabaseError(dbmsg::SNotEditing, this);
    uint8_t* record = const_cast<uint8_t*>(RecordOfState());
    if (field->FieldNo() > 0) {
      // While calculated fields are being computed, data fields may be read but not written.
      if (s == dsCalcFields) DatabaseError(dbmsg::SNotEditing, this);
      if (field->ReadOnly() && s != dsSetKey && s != dsFilter) {
        DatabaseErrorFmt(dbmsg::SFieldReadOnly, {field->DisplayName()});
      }
      // Validation runs before the slot is touched, so an exception from it leaves the old value
      // in place.
      field->Validate(buffer);
      uint8_t* slot = record + offsets_[static_cast<size_t>(field->FieldNo())];
      // A null buffer only clears the "has value" byte; the old bytes remain but are no longer
      // read.
      slot[0] = buffer != nullptr ? 1 : 0;
      if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<size_t>(field->DataSize()));
    } else {
      SetCalcFieldData(record + data_size_, field, buffer);
    }
    if (s != dsCalcFields && s != dsFilter && s != dsNewValue) DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }
  using TDataSet::SetFieldData;

  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override {
    const uint8_t* record = RecordOfState();
    if (record == nullptr) return nullptr;
    if (mode != bmRead && !IsEditMode(State())) DatabaseError(dbmsg::SNotEditing, this);
    // The stream works directly on the buffer's string, not on a copy, so it must be destroyed
    // before that buffer is freed or refilled.
    return std::make_unique<BlobStream>(this, static_cast<TBlobField*>(field),
                                        BlobsOf(record)[BlobIndex(field)], mode);
  }

 protected:
  TRecordBuffer AllocRecordBuffer() override {
    // The size depends on the layout worked out in InternalOpen, so that must run first. The
    // trailing parentheses zero the bytes, which makes each data field start as null.
    auto* buffer = new uint8_t[static_cast<size_t>(BufferSize())]();
    blobs_[buffer].resize(blob_count_);
    return buffer;
  }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    // Blob lists are keyed by buffer address; a stale entry would be picked up by a later buffer
    // allocated at the same place.
    blobs_.erase(buffer);
    delete[] buffer;
    buffer = nullptr;
  }

  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool do_check) override {
    ++get_record_calls;
    const int n = RowCount();
    switch (mode) {
      case gmCurrent:
        if (cur_ < 0 || cur_ >= n || !Accept(cur_)) return grError;
        break;
      case gmNext:
        do {
          ++cur_;
        } while (cur_ < n && !Accept(cur_));
        if (cur_ >= n) {
          // Pinning the cursor stops it from running on when the end is hit repeatedly: with 3
          // rows it goes from 3 to 4 and back to 3, so a following gmPrior starts at row 2.
          cur_ = n;
          return grEOF;
        }
        break;
      case gmPrior:
        do {
          --cur_;
        } while (cur_ >= 0 && !Accept(cur_));
        if (cur_ < 0) {
          cur_ = -1;
          return grBOF;
        }
        break;
    }
    // Fill sets the data, blobs and id but not the flag, and calculated fields come last because
    // computing them reads the filled record.
    Fill(buffer, cur_);
    SetBookmarkFlag(buffer, bfCurrent);
    GetCalcFields(buffer);
    return grOK;
  }

  void GetBookmarkData(TRecordBuffer buffer, void* data) const override {
    // The id sits right behind the calculated area, at an offset that need not be aligned, hence
    // the byte copy.
    std::memcpy(data, buffer + data_size_ + CalcFieldsSize(), sizeof(int32_t));
  }
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override {
    std::memcpy(buffer + data_size_ + CalcFieldsSize(), data, sizeof(int32_t));
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override {
    return static_cast<TBookmarkFlag>(buffer[data_size_ + CalcFieldsSize() + sizeof(int32_t)]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override {
    buffer[data_size_ + CalcFieldsSize() + sizeof(int32_t)] = value;
  }

  void InternalOpen() override {
    // Fields must exist and be bound before the layout loop, which needs their numbers and sizes.
    if (DefaultFields()) CreateFields();
    BindFields(true);
    // Field numbers start at 1, so the tables get one extra entry and index 0 stays unused.
    offsets_.assign(static_cast<size_t>(FieldDefs()->Count()) + 1, 0);
    blob_index_.assign(offsets_.size(), -1);
    data_size_ = 0;
    blob_count_ = 0;
    for (int i = 0; i < FieldCount(); ++i) {
      TField* field = Fields()->Fields(i);
      if (field->FieldNo() <= 0) continue;
      if (field->IsBlob()) {
        blob_index_[static_cast<size_t>(field->FieldNo())] = static_cast<int>(blob_count_++);
        continue;
      }
      offsets_[static_cast<size_t>(field->FieldNo())] = data_size_;
      // The extra byte is the "has value" flag: fields of 4 and 2 bytes get offsets 0 and 5 and a
      // data size of 8.
      data_size_ += 1 + field->DataSize();
    }
    SetBookmarkSize(sizeof(int32_t));
    cur_ = -1;
    open_ = true;
  }
  // The rows and the id counter survive closing. Stored rows keep the byte layout of the open that
  // wrote them, so a reopened dataset needs the same fields.
  void InternalClose() override {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  // The definitions are added by the test before Open, so there is nothing to derive here.
  void InternalInitFieldDefs() override {}
  void InternalHandleException() override { HandleCurrentException(); }
  [[nodiscard]] bool IsCursorOpen() const override { return open_; }
  [[nodiscard]] bool GetCanModify() const override { return !read_only; }
  [[nodiscard]] int GetRecordCount() const override {
    int n = 0;
    for (int i = 0; i < RowCount(); ++i) n += Accept(i) ? 1 : 0;
    return n;
  }
  [[nodiscard]] int GetRecNo() const override {
    // An empty dataset or a record not yet posted has no number and reports 0.
    if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return 0;
    const int index = IndexOfId(IdOf(ActiveBuffer()));
    int n = 0;
    for (int i = 0; i <= index; ++i) n += Accept(i) ? 1 : 0;
    return n;
  }

  // Before the first row, so that the next gmNext lands on row 0; InternalLast mirrors this for
  // gmPrior.
  void InternalFirst() override { cur_ = -1; }
  void InternalLast() override { cur_ = RowCount(); }
  void InternalSetToRecord(TRecordBuffer buffer) override {
    const int index = IndexOfId(IdOf(buffer));
    // An id that is no longer stored leaves the cursor alone, whereas going to a bookmark raises
    // an error.
    if (index >= 0) cur_ = index;
  }
  void InternalGotoBookmark(const void* bookmark) override {
    const int index = IndexOfId(IdOfBookmark(bookmark));
    if (index < 0) DatabaseError(dbmsg::SRecordNotFound, this);
    cur_ = index;
  }
  void InternalInitRecord(TRecordBuffer buffer) override {
    // Zeroed flags make all data fields null. The id and bookmark flag behind them are kept,
    // because InternalPost uses them to place an inserted row.
    std::memset(buffer, 0, static_cast<size_t>(data_size_));
    for (std::string& blob : blobs_[buffer]) blob.clear();
  }
  void ClearCalcFields(TRecordBuffer buffer) override {
    std::memset(buffer + data_size_, 0, static_cast<size_t>(CalcFieldsSize()));
  }
  void InternalEdit() override {
    // This copy serves reads in the dsOldValue state until EndEditing drops it.
    old_values_.assign(ActiveBuffer(), ActiveBuffer() + data_size_);
    old_blobs_ = blobs_[ActiveBuffer()];
    inserting_ = false;
  }
  void InternalInsert() override { inserting_ = true; }
  void InternalCancel() override { EndEditing(); }
  void InternalPost() override {
    // The base step runs before rows_ changes, so an exception from it leaves the stored rows as
    // they were.
    TDataSet::InternalPost();
    TRecordBuffer buffer = ActiveBuffer();
    if (State() == dsEdit) {
      Store(cur_, buffer);
    } else {
      int at = RowCount();
      // An inserted buffer carries the id of the row it goes in front of: with ids 1, 2, 3 and a
      // buffer holding 2, the new row 4 lands at index 1, giving 1, 4, 2, 3. If that id is not
      // found, the row goes to the end.
      if (GetBookmarkFlag(buffer) == bfInserted) {
        const int before = IndexOfId(IdOf(buffer));
        if (before >= 0) at = before;
      } else if (GetBookmarkFlag(buffer) == bfBOF) {
        at = 0;
      }
      // Ids only grow and are not reused, so a deleted row's bookmark cannot come to mean a newer
      // row.
      rows_.insert(rows_.begin() + at, Row{next_id_++, {}, {}});
      Store(at, buffer);
      cur_ = at;
    }
    EndEditing();
  }
  void InternalAddRecord(const void* buffer, bool append) override {}
  void InternalDelete() override {
    // The following row moves into this index, so cur_ then points at it, or equals RowCount() if
    // the last row was deleted.
    rows_.erase(rows_.begin() + cur_);
    EndEditing();
  }

 private:
  struct Row {
    int id;
    std::vector<uint8_t> data;
    std::vector<std::string> blobs;
  };

  // A stream over one blob value of a record buffer; a write marks the field
  // modified and reports the change when the stream goes.
  class BlobStream : public TStream {
   public:
    BlobStream(TTestDataSet* dataset, TBlobField* field, std::string& data, TBlobStreamMode mode)
        : dataset_(dataset), field_(field), data_(data) {
      // Opening for writing empties the value at once and counts as a change, even if nothing is
      // written afterwards.
      if (mode == bmWrite) {
        data_.clear();
        modified_ = true;
      }
    }
    ~BlobStream() override {
      if (!modified_) return;
      field_->SetModified(true);
      dataset_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
    }
    std::int64_t Read(void* buffer, std::int64_t count) override {
      // A read past the end is cut short: with 10 bytes, position 8 and a count of 5 it returns 2,
      // and from beyond the end it returns 0.
      const auto n = std::max<std::int64_t>(0, std::min<std::int64_t>(count, Size() - pos_));
      if (n > 0) std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
      pos_ += n;
      return n;
    }
    std::int64_t Write(const void* buffer, std::int64_t count) override {
      // Grows the value only when needed, so a short write in the middle keeps the tail; a gap
      // left by seeking past the end is filled with zeros.
      if (data_.size() < static_cast<size_t>(pos_ + count)) data_.resize(static_cast<size_t>(pos_ + count));
      std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
      pos_ += count;
      modified_ = true;
      return count;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
      pos_ = origin == soBeginning ? offset : origin == soCurrent ? pos_ + offset : Size() + offset;
      return pos_;
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

   private:
    TTestDataSet* dataset_;
    TBlobField* field_;
    std::string& data_;
    std::int64_t pos_ = 0;
    bool modified_ = false;
  };

  [[nodiscard]] int BufferSize() const {
    return data_size_ + CalcFieldsSize() + static_cast<int>(sizeof(int32_t)) + 1;
  }
  [[nodiscard]] int IdOf(const uint8_t* buffer) const {
    return IdOfBookmark(buffer + data_size_ + CalcFieldsSize());
  }
  [[nodiscard]] static int IdOfBookmark(const void* bookmark) {
    int32_t id;
    std::memcpy(&id, bookmark, sizeof id);
    return id;
  }
  [[nodiscard]] int IndexOfId(int id) const {
    for (int i = 0; i < RowCount(); ++i) {
      if (rows_[static_cast<size_t>(i)].id == id) return i;
    }
    return -1;
  }
  [[nodiscard]] int BlobIndex(const TField* field) const { return blob_index_[static_cast<size_t>(field->FieldNo())]; }
  // An unknown address gets an empty list, which BlobIndex would overrun, so pass only buffers
  // that were allocated or filled by this dataset.
  std::vector<std::string>& BlobsOf(const uint8_t* buffer) { return blobs_[const_cast<uint8_t*>(buffer)]; }

  void Fill(TRecordBuffer buffer, int index) {
    const Row& row = rows_[static_cast<size_t>(index)];
    // With blob fields alone there are no data bytes to copy.
    if (data_size_ > 0) std::memcpy(buffer, row.data.data(), static_cast<size_t>(data_size_));
    blobs_[buffer] = row.blobs;
    const int32_t id = row.id;
    SetBookmarkData(buffer, &id);
  }
  void Store(int index, TRecordBuffer buffer) {
    Row& row = rows_[static_cast<size_t>(index)];
    row.data.assign(buffer, buffer + data_size_);
    row.blobs = blobs_[buffer];
  }
  void EndEditing() {
    // The entry is keyed by the snapshot's address, so it has to go before the snapshot is
    // cleared.
    if (!old_values_.empty()) blobs_.erase(old_values_.data());
    old_values_.clear();
    old_blobs_.clear();
    inserting_ = false;
  }

  // The buffer field values are read from and written to in the current state.
  [[nodiscard]] const uint8_t* RecordOfState() {
    switch (State()) {
      case dsBrowse:
      case dsBlockRead:
        return IsEmpty() ? nullptr : ActiveBuffer();
      case dsEdit:
      case dsInsert:
      case dsNewValue:
      case dsCurValue:
        return ActiveBuffer();
      case dsCalcFields:
        return CalcBuffer();
      case dsFilter:
        return filter_buffer_;
      case dsOldValue:
        // A new record has no earlier values, so its fields read as null in this state.
        if (inserting_) return nullptr;
        if (!old_values_.empty()) {
          // Registering the saved blobs under the snapshot's address lets the normal field reads
          // treat it like any record buffer.
          blobs_[old_values_.data()] = old_blobs_;
          return old_values_.data();
        }
        return IsEmpty() ? nullptr : ActiveBuffer();
      default:
        return nullptr;
    }
  }

  // Whether row `index` passes OnFilterRecord while Filtered.
  [[nodiscard]] bool Accept(int index) const {
    if (!Filtered() || !OnFilterRecord()) return true;
    // The const counting methods call this, but running the handler needs a temporary state
    // change, which is undone before returning.
    auto* self = const_cast<TTestDataSet*>(this);
    std::vector<uint8_t> scratch(static_cast<size_t>(BufferSize()));
    self->Fill(scratch.data(), index);
    self->filter_buffer_ = scratch.data();
    bool accept = true;
    // In dsFilter, field reads go to the scratch buffer, so the handler sees the row being tested
    // and not the active record.
    const TDataSetState saved = self->SetTempState(dsFilter);
    try {
      OnFilterRecord()(self, accept);
    } catch (...) {
      // The state must be restored before the exception goes on, or the dataset would stay in
      // dsFilter with a buffer that is about to vanish.
      self->RestoreState(saved);
      self->blobs_.erase(scratch.data());
      throw;
    }
    self->RestoreState(saved);
    self->blobs_.erase(scratch.data());
    return accept;
  }

  // The first accepted row whose key fields hold the values.
  [[nodiscard]] int Find(const String& key_fields, const Variant& key_values, TLocateOptions options) {
    std::vector<TField*> keys;
    GetFieldList(keys, key_fields);
    for (int i = 0; i < RowCount(); ++i) {
      if (!Accept(i)) continue;
      bool match = true;
      for (size_t k = 0; k < keys.size() && match; ++k) {
        // A single key takes the value as it is; several keys expect an array with one value per
        // key, in the same order.
        const Variant wanted = keys.size() == 1 ? key_values : VarArrayGet(key_values, {static_cast<int>(k)});
        const Variant value = ValueOfRow(i, keys[k]->FieldName());
        if (VarIsNull(wanted) || VarIsNull(value)) {
          // Null matches only null.
          match = VarIsNull(wanted) && VarIsNull(value);
        } else if (VarIsStr(wanted)) {
          String a = VarToStr(value);
          String b = VarToStr(wanted);
          if (options.Contains(loCaseInsensitive)) {
            a = AnsiUpperCase(a);
            b = AnsiUpperCase(b);
          }
          // The wanted text decides on a text comparison, so "12" also finds the number 12. With a
          // partial key the value need only begin with it: "A" finds "A01".
          match = options.Contains(loPartialKey) ? a.compare(0, b.size(), b) == 0 : a == b;
        } else {
          match = VarSameValue(value, wanted);
        }
      }
      if (match) return i;
    }
    return -1;
  }

  [[nodiscard]] Variant ValueOfRow(int index, const String& field_names) {
    std::vector<uint8_t> scratch(static_cast<size_t>(BufferSize()));
    Fill(scratch.data(), index);
    filter_buffer_ = scratch.data();
    const TDataSetState saved = SetTempState(dsFilter);
    Variant result;
    try {
      // Reading goes through the ordinary field access, which dsFilter redirects to the scratch
      // copy.
      result = FieldValues(field_names);
    } catch (...) {
      RestoreState(saved);
      blobs_.erase(scratch.data());
      throw;
    }
    RestoreState(saved);
    blobs_.erase(scratch.data());
    return result;
  }

  std::vector<Row> rows_;
  int next_id_ = 1;
  // Index into rows_, not an id.
  int cur_ = -1;
  bool open_ = false;
  bool inserting_ = false;
  int data_size_ = 0;
  size_t blob_count_ = 0;
  std::vector<int> offsets_;
  std::vector<int> blob_index_;
  // The key is the buffer's address, scratch buffers and the old value snapshot included.
  std::map<uint8_t*, std::vector<std::string>> blobs_;
  std::vector<uint8_t> old_values_;
  std::vector<std::string> old_blobs_;
  // Meaningful only in the dsFilter state set by Accept and ValueOfRow; the vector it points into
  // is local to them.
  uint8_t* filter_buffer_ = nullptr;
};

}  // namespace platform::testing
