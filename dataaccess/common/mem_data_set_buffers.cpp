// TMemDataSet: record buffers over the record store's layout, the buffer a
// field access uses in each state, field data, bookmarks and record numbers.
#include <cstring>
#include <utility>
#include <vector>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/blob.h"
#include "dataaccess/common/field_desc.h"
#include "dataaccess/common/mem_data.h"
#include "dataaccess/common/mem_data_set.h"
#include "dataaccess/common/shared_object.h"
#include "platform/core/scope_exit.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"

namespace dataaccess {

using namespace platform;

namespace {
constexpr const char* kUnit = "MemDS";
constexpr const char16_t* SFieldNotBlob = u"Field is not BLOB";

// Record info: RecordNumber (int32), UpdateStatus, BookmarkFlag, HoldsReferences.
constexpr int kUpdateStatusOfs = 4;
// All offsets are relative to rec_info_ofs_, and the three values after the number take one byte
// each. With rec_info_ofs_ at 100, the number fills bytes 100 to 103, the status is byte 104, the
// bookmark flag byte 105 and the reference flag byte 106.
constexpr int kBookmarkFlagOfs = 5;
constexpr int kHoldsReferencesOfs = 6;
}  // namespace

// ---- Buffers -----------------------------------------------------------------------------

TRecordBuffer TMemDataSet::AllocRecordBuffer() {
  // The trailing parentheses zero the buffer, so HoldsReferences starts out false and a first
  // FreeRecBufComplexFields has nothing to release. The size is the rec_buf_size_ of this moment;
  // a buffer must not outlive a change of the layout, because the accessors use the current
  // offsets.
  auto* buffer = new uint8_t[static_cast<size_t>(rec_buf_size_)]();
  return buffer;
}

void TMemDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  if (buffer == nullptr) return;
  // The objects the record refers to have to go before the memory does, since the buffer holds the
  // only path to them from here. The caller's pointer is then set to null, which makes a second
  // call harmless.
  FreeRecBufComplexFields(buffer, true);
  delete[] buffer;
  buffer = nullptr;
}

int TMemDataSet::GetRecordSize() const { return data_ != nullptr ? static_cast<uint16_t>(data_->RecordSize()) : 0; }

bool& TMemDataSet::HoldsReferences(TRecordBuffer buffer) const {
  // Returns a reference into the buffer itself, so callers both test and set the flag through it.
  // It is valid only while the buffer lives and is not null.
  return *reinterpret_cast<bool*>(buffer + rec_info_ofs_ + kHoldsReferencesOfs);
}

int32_t TMemDataSet::RecordNumberOf(TRecordBuffer buffer) const {
  int32_t n;
  // The info follows a record of arbitrary length, so the number may sit at an unaligned address;
  // memcpy avoids reading it through a misaligned pointer.
  std::memcpy(&n, buffer + rec_info_ofs_, sizeof n);
  return n;
}

void TMemDataSet::SetRecordNumberOf(TRecordBuffer buffer, int32_t value) {
  std::memcpy(buffer + rec_info_ofs_, &value, sizeof value);
}

TUpdateStatus TMemDataSet::UpdateStatusOf(TRecordBuffer buffer) const {
  return static_cast<TUpdateStatus>(buffer[rec_info_ofs_ + kUpdateStatusOfs]);
}

void TMemDataSet::SetUpdateStatusOf(TRecordBuffer buffer, TUpdateStatus value) {
  buffer[rec_info_ofs_ + kUpdateStatusOfs] = value;
}

void TMemDataSet::FreeRecBufComplexFields(TRecordBuffer rec_buf, bool with_blobs) {
  // The size is tested before the flag because without a layout the flag's offset means nothing. A
  // buffer whose flag is false is left alone, which keeps the same references from being released
  // twice.
  if (rec_buf == nullptr || rec_buf_size_ == 0 || !HoldsReferences(rec_buf)) return;
  if (data_ != nullptr) data_->FreeComplexFields(rec_buf, with_blobs);
  // Cleared even when no store is attached, so a later call does not try to release these
  // references through another store.
  HoldsReferences(rec_buf) = false;
}

void TMemDataSet::FreeBuffersComplexFields() { FreeRecBufComplexFields(TempBuffer(), true); }

void TMemDataSet::CopyRecBuf(TRecordBuffer source, TRecordBuffer dest) {
  // The destination's own complex values are released first, as the memcpy below overwrites the
  // references to them. Blobs are excluded in all three store calls here.
  if (HoldsReferences(dest)) data_->FreeComplexFields(dest, false);
  std::memcpy(dest, source, static_cast<size_t>(rec_buf_size_));
  // The memcpy also brought over the source's flag, so the destination's is set explicitly. Its
  // complex fields are then created anew and filled from the source; otherwise both buffers would
  // refer to the same objects.
  HoldsReferences(dest) = true;
  data_->CreateComplexFields(dest, false);
  data_->CopyComplexFields(source, dest, false);
}

TRecordBuffer TMemDataSet::GetOldRecBuf() {
  CheckData();
  // The store reads the old values of its own current record, so its cursor is first brought to
  // the dataset's active record. The result is the shared old_rec_buf_, which the next call or
  // InitRecord overwrites; callers must not keep it or free it.
  UpdateCursorPos();
  data_->GetOldRecord(old_rec_buf_);
  return old_rec_buf_;
}

// Chooses the buffer from the dataset's state alone, so callers switch the state temporarily to
// reach another version of the record, as StoredFieldValue does with dsOldValue. It returns false,
// with rec_buf null, when there is no record to work on or the state has no buffer.
bool TMemDataSet::GetActiveRecBuf(TRecordBuffer& rec_buf) const {
  switch (State()) {
    case dsBrowse:
      if (in_cache_processing_) {
        // While cached changes are applied, the record at hand is the one the store is working
        // through, not the row the dataset displays.
        rec_buf = new_cache_rec_buf_;
      } else {
        rec_buf = IsEmpty() ? nullptr : ActiveBuffer();
      }
      break;
    case dsBlockRead:
      rec_buf = IsEmpty() ? nullptr : ActiveBuffer();
      break;
    case dsEdit:
    case dsInsert:
      // There is no IsEmpty test here, unlike in browsing: the record being inserted or edited is
      // in the active buffer.
      rec_buf = ActiveBuffer();
      break;
    case dsCalcFields:
      rec_buf = CalcBuffer();
      break;
    case dsFilter:
      // Set from outside this method to the record the filter is judging; it is not one of the
      // dataset's own row buffers.
      rec_buf = filter_buffer_;
      break;
    case dsNewValue:
      rec_buf = in_cache_processing_ ? new_cache_rec_buf_ : ActiveBuffer();
      break;
    case dsOldValue:
      // A deferred post takes precedence over cache processing, and both have their old values in
      // a buffer already. Only the remaining case asks the store, which can move its cursor; that
      // is why the const has to be cast away.
      if (in_deferred_post_) {
        rec_buf = old_deferred_post_buf_;
      } else if (in_cache_processing_) {
        rec_buf = old_cache_rec_buf_;
      } else {
        rec_buf = const_cast<TMemDataSet*>(this)->GetOldRecBuf();
      }
      break;
    default:
      rec_buf = nullptr;
      break;
  }
  return rec_buf != nullptr;
}

// ---- Filling buffers ----------------------------------------------------------------------

TGetResult TMemDataSet::GetRecord(TRecordBuffer buffer, TGetMode get_mode, bool) {
  CheckData();
  // The buffer is being reused for another row, so what it still refers to is released before the
  // store overwrites it.
  FreeRecBufComplexFields(buffer, true);
  switch (get_mode) {
    case gmCurrent:
      data_->GetRecord(buffer);
      break;
    case gmNext:
      data_->GetNextRecord(buffer);
      break;
    case gmPrior:
      data_->GetPriorRecord(buffer);
      break;
  }
  // The store reports running off either end through Bof and Eof after the move. In both cases the
  // method returns before the record info and bookmark are written, so the buffer is meaningful
  // only after grOK.
  if (data_->Bof()) return grBOF;
  if (data_->Eof()) return grEOF;
  // The number and status go in before GetCalcFields, so that code run while calculating finds
  // them in the buffer already. The store's cursor is still on the record just read, which makes
  // its current number and status the right ones.
  SetRecordNumberOf(buffer, data_->RecordNo());
  SetUpdateStatusOf(buffer, static_cast<TUpdateStatus>(data_->GetUpdateStatus()));
  buffer[rec_info_ofs_ + kBookmarkFlagOfs] = bfCurrent;
  // With cached calculated fields the values are part of the store's record and came with it;
  // otherwise they are computed for each row fetched.
  if (!cache_calc_fields_) GetCalcFields(buffer);
  TRecBookmark bookmark;
  data_->GetBookmark(&bookmark);
  // The copy kept with the row lets InternalSetToRecord bring the store back to this record later.
  std::memcpy(buffer + bookmark_ofs_, &bookmark, sizeof bookmark);
  return grOK;
}

void TMemDataSet::InternalInitRecord(TRecordBuffer buffer) {
  FreeRecBufComplexFields(buffer, true);
  const TDataSetState state = State();
  // The ordinary path serves a store without complex fields, a buffer other than the active one,
  // and states other than insert and edit. Only clearing the active record during an insert or
  // edit needs the careful handling below.
  if (!data_->HasComplexFields() || buffer != ActiveBuffer() || (state != dsInsert && state != dsEdit)) {
    data_->InitRecord(buffer);
    if (data_->HasComplexFields()) data_->CreateComplexFields(buffer, true);
    return;
  }
  // Clearing the record being inserted or edited: the values the buffer owns
  // go. An edit's blobs are the record's; they are emptied in place, so that
  // a cancel still restores them.
  const bool edit = state == dsEdit;
  std::vector<std::pair<int, TSharedObject*>> blobs;
  if (edit) {
    for (const auto& d : data_->Fields()) {
      // Children of another field, calculated fields and columns that are not blobs are passed
      // over. Empty object slots are skipped as well, so the list holds only blobs that exist.
      if (d->HasParent() || d->FieldDescKind() == fdkCalculated || !data_->IsBlobFieldType(d->DataType())) continue;
      if (TSharedObject* blob = data_->InternalGetObject(d->FieldNo(), buffer)) blobs.emplace_back(d->FieldNo(), blob);
    }
  }
  data_->FreeComplexFields(buffer, !edit);
  data_->InitRecord(buffer);
  data_->CreateComplexFields(buffer, !edit);
  for (const auto& [field_no, blob] : blobs) {
    data_->SetObject(field_no, buffer, blob);
    data_->TruncateBlob(field_no, buffer, 0, true);
  }
}

void TMemDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  // (An appended record too: a close before its post frees what it owns.)
  if (State() != dsEdit) in_inserting_ = true;
  // No record number has been assigned yet, so GetRecNo reports 0 for the new record.
  SetRecordNumberOf(buffer, 0);
  SetUpdateStatusOf(buffer, usInserted);
  // Resets the old values too, so that those of the record visited before do not remain in the
  // shared buffer beside the new one.
  if (old_rec_buf_ != nullptr) data_->InitRecord(old_rec_buf_);
}

void TMemDataSet::ClearCalcFields(TRecordBuffer buffer) {
  if (data_ == nullptr) return;
  for (const auto& d : data_->Fields()) {
    // Everything that is not a plain data descriptor is set to null before recalculation, so a
    // value the calculation does not assign stays null instead of keeping that of the buffer's
    // previous row.
    if (d->FieldDescKind() != fdkData) data_->SetNull(d->FieldNo(), buffer, true);
  }
}

// ---- Field data ---------------------------------------------------------------------------

bool TMemDataSet::ReadField(TFieldDesc* field_desc, TRecordBuffer rec_buf, void* buffer) {
  bool blank = true;
  if (field_desc->DataType() == dcInt8 && field_desc->Size() == 1 && buffer != nullptr) [[unlikely]] {
    // The field's native value is 16-bit.
    int8_t value = 0;
    data_->GetField(field_desc->FieldNo(), rec_buf, &value, blank);
    // The assignment extends the sign: a stored byte 0xFB is -5 and reaches the field as the
    // 16-bit -5, not 251.
    const int16_t wide = value;
    if (!blank) std::memcpy(buffer, &wide, sizeof wide);
    return !blank;
  }
  data_->GetField(field_desc->FieldNo(), rec_buf, buffer, blank);
  return !blank;
}

void TMemDataSet::WriteField(TFieldDesc* field_desc, TRecordBuffer rec_buf, const void* buffer) {
  // A null buffer means writing null, so there is nothing to narrow and it passes to the store
  // unchanged.
  if (field_desc->DataType() == dcInt8 && field_desc->Size() == 1 && buffer != nullptr) {
    int16_t wide;
    std::memcpy(&wide, buffer, sizeof wide);
    const int8_t value = static_cast<int8_t>(wide);  // held to its range by SetFieldData
    data_->PutField(field_desc->FieldNo(), rec_buf, &value);
    return;
  }
  data_->PutField(field_desc->FieldNo(), rec_buf, buffer);
}

// Reads the field from the buffer that fits the current state, returning false for null or when
// there is no record. A FieldNo of 1 or more means a column of the store; anything else is a
// calculated field, found through its own descriptor.
bool TMemDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer rec_buf;
  if (State() == dsBrowse && !in_cache_processing_) {
    // The walk through a result: no state switch to decide.
    if (IsEmpty()) return false;
    rec_buf = ActiveBuffer();
  } else if (!GetActiveRecBuf(rec_buf)) {
    return false;
  }
  if (field->FieldNo() >= 1) {
    // A blob edited in place is shared with the record before the edit,
    // whose null byte its new content must not override.
    if (State() == dsOldValue && field->IsBlob() && data_->GetRollbackNull(field->FieldNo(), rec_buf)) return false;
    // When no column needs widening, the descriptor lookup of ReadField is skipped, since this
    // runs for each field of each row read.
    if (!narrow_int8_) {
      bool blank = true;
      data_->GetField(field->FieldNo(), rec_buf, buffer, blank);
      return !blank;
    }
    // Field numbers start at 1 while the descriptor list starts at 0.
    return ReadField(data_->Fields().Items(field->FieldNo() - 1), rec_buf, buffer);
  }
  switch (State()) {
    case dsFilter:
      // The candidate is the store's record, which has no calculated area.
      if (!cache_calc_fields_) return false;
      break;
    case dsBrowse:
    case dsEdit:
    case dsInsert:
    case dsCalcFields:
    case dsBlockRead:
      break;
    default:
      // Calculated fields have no old or new version, so under dsOldValue and dsNewValue they read
      // as null.
      return false;
  }
  return ReadCalcField(field, rec_buf, buffer);
}

// A calculated field whose native value differs from the store's form of its
// type (a byte, a 32-bit unsigned, a single or extended float) is converted
// on the way; the others are read and written as they are.
bool TMemDataSet::ReadCalcField(TField* field, TRecordBuffer rec_buf, void* buffer) {
  TFieldDesc* desc = CalcFieldDesc(field);
  bool blank = true;
  alignas(8) uint8_t value[8] = {};
  const TFieldType type = field->DataType();
  const bool convert = buffer != nullptr && (type == ftByte || type == ftLongWord || type == ftSingle || type == ftExtended);
  // When converting, the store writes its wider form into the local 8 bytes, because the caller's
  // buffer may have room only for the field's own size: one byte for ftByte, where the store gives
  // two.
  data_->GetField(desc->FieldNo(), rec_buf, convert ? value : buffer, blank);
  if (!convert || blank) return !blank;
  switch (type) {
    case ftByte: {
      int16_t v;
      std::memcpy(&v, value, sizeof v);
      const auto b = static_cast<uint8_t>(v);
      std::memcpy(buffer, &b, sizeof b);
      break;
    }
    case ftLongWord: {
      uint64_t v;
      std::memcpy(&v, value, sizeof v);
      const auto w = static_cast<uint32_t>(v);
      std::memcpy(buffer, &w, sizeof w);
      break;
    }
    default: {
      double v;
      std::memcpy(&v, value, sizeof v);
      if (type == ftSingle) {
        const auto f = static_cast<float>(v);
        std::memcpy(buffer, &f, sizeof f);
      } else {
        const Extended e = v;
        std::memcpy(buffer, &e, sizeof e);
      }
      break;
    }
  }
  return true;
}

void TMemDataSet::WriteCalcField(TField* field, TRecordBuffer rec_buf, const void* buffer) {
  TFieldDesc* desc = CalcFieldDesc(field);
  alignas(8) uint8_t value[8] = {};
  // A null buffer is mapped to ftUnknown so that it falls into the default branch and reaches the
  // store as null, rather than being dereferenced by one of the conversions.
  switch (buffer != nullptr ? field->DataType() : ftUnknown) {
    case ftByte: {
      const int16_t v = *static_cast<const uint8_t*>(buffer);
      std::memcpy(value, &v, sizeof v);
      break;
    }
    case ftLongWord: {
      uint32_t w;
      std::memcpy(&w, buffer, sizeof w);
      // Only the low four bytes are written; value was zeroed, so the upper half stays zero and
      // ReadCalcField gets the same number back from its 64-bit read. This relies on little-endian
      // order.
      std::memcpy(value, &w, sizeof w);
      break;
    }
    case ftSingle: {
      float f;
      std::memcpy(&f, buffer, sizeof f);
      const double v = f;
      std::memcpy(value, &v, sizeof v);
      break;
    }
    case ftExtended: {
      Extended e;
      std::memcpy(&e, buffer, sizeof e);
      const auto v = static_cast<double>(e);
      std::memcpy(value, &v, sizeof v);
      break;
    }
    default:
      data_->PutField(desc->FieldNo(), rec_buf, buffer);
      return;
  }
  data_->PutField(desc->FieldNo(), rec_buf, value);
}

bool TMemDataSet::GetFieldText(TField* field, std::string_view& text, bool& is_null) {
  // False here means that this shortcut does not apply, not that the field is null; null is
  // reported through is_null.
  if (State() != dsBrowse || in_cache_processing_ || IsEmpty() || field->FieldNo() < 1) return false;
  return data_->GetFieldText(field->FieldNo(), ActiveBuffer(), static_cast<size_t>(field->DataSize()), text,
                             is_null);
}

// Takes the column's number directly, so it reaches data columns only and field_no must be at
// least 1. Narrow integers are always checked for here, without consulting narrow_int8_.
bool TMemDataSet::GetFieldData(int field_no, void* buffer) {
  TRecordBuffer rec_buf;
  if (!GetActiveRecBuf(rec_buf)) return false;
  return ReadField(data_->Fields().Items(field_no - 1), rec_buf, buffer);
}

bool TMemDataSet::GetFieldData(TField* field, void* buffer, bool native_format) {
  const TFieldType type = field->DataType();
  // No conversion is needed for native data, for a mere null test, or for wide strings, which are
  // handed over in one form either way.
  if (native_format || buffer == nullptr || type == ftWideString) return GetFieldData(field, buffer);
  if ((type == ftDate || type == ftTime || type == ftDateTime) && field->DataSize() <= 8) {
    // A date's native value is at most 8 bytes.
    alignas(8) uint8_t native[8] = {};
    // The value is read in native form into a local buffer first and converted from there. A null
    // returns early and leaves the caller's buffer untouched.
    if (!GetFieldData(field, native)) return false;
    DataConvert(field, native, buffer, false);
    return true;
  }
  return TDataSet::GetFieldData(field, buffer, native_format);
}

namespace {

// A column kept narrower than its field's value (a one-byte integer behind a
// 16-bit field, an unsigned 32-bit one behind a 64-bit field) refuses what it
// cannot hold, whatever the field's own range, instead of storing it cut.
void CheckNarrowedValue(const TField& field, const TFieldDesc& desc, const void* buffer) {
  if (buffer == nullptr) return;
  int64_t value = 0;
  int64_t low = 0;
  int64_t high = 0;
  if (desc.DataType() == dcInt8 && desc.Size() == 1) {
    int16_t wide;
    std::memcpy(&wide, buffer, sizeof wide);
    value = wide;
    low = INT8_MIN;
    high = INT8_MAX;
  } else if (desc.DataType() == dcUInt32 && field.DataType() == ftLargeint) {
    std::memcpy(&value, buffer, sizeof value);
    // low keeps its initial 0, which is what refuses negative values for the unsigned column.
    high = UINT32_MAX;
  } else {
    return;
  }
  if (value < low || value > high) {
    DatabaseErrorFmt(dbmsg::SFieldRangeError, {static_cast<Extended>(value), field.DisplayName(),
                                               static_cast<Extended>(low), static_cast<Extended>(high)});
  }
}

}  // namespace

// Writes to the buffer of the current state, null when buffer is null. The order matters: state,
// read-only, Validate and range checks can each raise, and all come before the write, so a refused
// value leaves the record as it was.
void TMemDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState state = State();
  if (!IsWriteMode(state)) DatabaseError(dbmsg::SNotEditing, this);
  TRecordBuffer rec_buf;
  if (!GetActiveRecBuf(rec_buf)) DatabaseError(dbmsg::SNotEditing, this);
  if (field->FieldNo() >= 1) {
    // While fields are being calculated only calculated fields may be assigned; the store's own
    // columns are off limits.
    if (state == dsCalcFields) DatabaseError(dbmsg::SNotEditing, this);
    if (field->ReadOnly() && state != dsSetKey && state != dsFilter) {
      DatabaseErrorFmt(dbmsg::SFieldReadOnly, {field->DisplayName()});
    }
    field->Validate(buffer);
    TFieldDesc* desc = data_->Fields().Items(field->FieldNo() - 1);
    CheckNarrowedValue(*field, *desc, buffer);
    // An internally calculated field is validated like a data field, but its value is not stored
    // here.
    if (field->FieldKind() != fkInternalCalc) WriteField(desc, rec_buf, buffer);
  } else {
    WriteCalcField(field, rec_buf, buffer);
  }
  // The change is announced only for real edits. Calculating, filtering and writing new values
  // during an update are internal work, and no field-change event is sent for them.
  if (state != dsCalcFields && state != dsFilter && state != dsNewValue) {
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }
}

void TMemDataSet::SetFieldData(TField* field, const void* buffer, bool native_format) {
  // Wide strings have a single form, so the flag is ignored and the base class's conversion is
  // bypassed, matching GetFieldData.
  if (field->DataType() == ftWideString) {
    SetFieldData(field, buffer);
    return;
  }
  TDataSet::SetFieldData(field, buffer, native_format);
}

void TMemDataSet::DataConvert(TField* field, const void* source, void* dest, bool to_native) {
  if (field->DataType() == ftBCD) {
    // The field's value is the same 8 bytes in both forms, so it is copied regardless of the
    // direction asked for.
    std::memcpy(dest, source, 8);
    return;
  }
  TDataSet::DataConvert(field, source, dest, to_native);
}

Variant TMemDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  // A record being inserted has no old values, so Null is returned without switching state, which
  // would otherwise ask the store for an old record.
  if ((State() == dsInsert && state == dsOldValue) || state == dsInsert) return Variant::Null();
  return TDataSet::GetStateFieldValue(state, field);
}

Variant TMemDataSet::StoredFieldValue(TField* field, bool old) {
  if (old && State() == dsInsert) return Variant::Null();
  if (field->FieldKind() != fkData || field->FieldNo() < 1 || data_ == nullptr) return Variant::Null();
  // The temporary state makes GetActiveRecBuf pick the old-value buffer. The guard below restores
  // the saved state on each way out, including the early return and an exception.
  const TDataSetState saved = old ? SetTempState(dsOldValue) : State();
  const ScopeExit restore([this, old, saved]() noexcept {
    if (old) RestoreState(saved);
  });
  TRecordBuffer rec_buf;
  if (!GetActiveRecBuf(rec_buf)) return Variant::Null();
  const bool trim_var = data_->TrimVarChar();
  // Trimming is a setting of the whole store, so it is turned off only for this read. This guard
  // is the later one and therefore runs first, before the state is restored.
  data_->SetTrimVarChar(false);
  const ScopeExit trim([this, trim_var]() noexcept { data_->SetTrimVarChar(trim_var); });
  Variant value;
  data_->GetFieldAsVariant(field->FieldNo(), rec_buf, value);
  return value;
}

// Goes straight to the store, so Validate, the read-only check and the field-change event of
// SetFieldData do not take place. Calculated fields and fields without a column are silently
// ignored.
void TMemDataSet::PutStoredFieldValue(TField* field, const Variant& value) {
  if (field->FieldKind() != fkData || field->FieldNo() < 1 || data_ == nullptr) return;
  const bool applying = State() == dsBrowse && in_cache_processing_;
  const TDataSetState saved = applying ? SetTempState(dsNewValue) : State();
  const ScopeExit restore([this, applying, saved]() noexcept {
    if (applying) RestoreState(saved);
  });
  TRecordBuffer rec_buf;
  if (!GetActiveRecBuf(rec_buf)) return;
  data_->PutFieldAsVariant(field->FieldNo(), rec_buf, value);
}

TBlob* TMemDataSet::GetBlob(const String& field_name) {
  CheckData();
  TFieldDesc* desc = data_->FindField(field_name);
  if (desc == nullptr) return nullptr;
  TRecordBuffer rec_buf;
  if (!GetActiveRecBuf(rec_buf)) return nullptr;
  // The type is checked after the buffer, so a non-blob field raises only when there is an active
  // record; without one the result is null. An unknown field name also gives null, not an
  // exception.
  if (!data_->IsBlobFieldType(desc->DataType())) DatabaseError(SFieldNotBlob);
  return static_cast<TBlob*>(data_->GetObject(desc->FieldNo(), rec_buf));
}

TBlob* TMemDataSet::GetBlob(TField* field) {
  // Unlike the overload by name, which insists on an attached store, this one answers null for a
  // null field or a closed dataset.
  if (field == nullptr || !Active()) return nullptr;
  TFieldDesc* desc = GetFieldDesc(field);
  if (desc == nullptr) return nullptr;
  TRecordBuffer rec_buf;
  if (!GetActiveRecBuf(rec_buf)) return nullptr;
  if (!data_->IsBlobFieldType(desc->DataType())) DatabaseError(SFieldNotBlob);
  return static_cast<TBlob*>(data_->GetObject(desc->FieldNo(), rec_buf));
}

// ---- Bookmarks and record numbers -----------------------------------------------------------

void TMemDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) const {
  // Copies a fixed number of bytes, so the caller has to provide at least sizeof(TRecBookmark).
  std::memcpy(data, buffer + bookmark_ofs_, sizeof(TRecBookmark));
}

void TMemDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  std::memcpy(buffer + bookmark_ofs_, data, sizeof(TRecBookmark));
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
  return static_cast<TBookmarkFlag>(buffer[rec_info_ofs_ + kBookmarkFlagOfs]);
}

void TMemDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  buffer[rec_info_ofs_ + kBookmarkFlagOfs] = value;
}

void TMemDataSet::InternalGotoBookmark(const void* bookmark) {
  TRecBookmark value;
  // The bytes may come from a record buffer at any offset, so they are copied into an aligned
  // local before the store sees them.
  std::memcpy(&value, bookmark, sizeof value);
  data_->SetToBookmark(&value);
}

void TMemDataSet::InternalSetToRecord(TRecordBuffer buffer) { InternalGotoBookmark(buffer + bookmark_ofs_); }

bool TMemDataSet::BookmarkValid(const TBookmark& bookmark) {
  // The length is checked before the copy, so a bookmark of another size is rejected instead of
  // being read past its end.
  if (data_ == nullptr || bookmark.size() != sizeof(TRecBookmark)) return false;
  TRecBookmark value;
  std::memcpy(&value, bookmark.data(), sizeof value);
  return data_->BookmarkValid(&value);
}

int TMemDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty bookmark sorts before any other, and two empty ones are equal. This is settled
  // without the store, so it works on a closed dataset too.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
  // Without a store, or with bookmarks of the wrong size, 0 is returned; here that means no
  // comparison was possible, not that both denote the same record.
  if (data_ == nullptr || a.size() != sizeof(TRecBookmark) || b.size() != sizeof(TRecBookmark)) return 0;
  TRecBookmark x;
  TRecBookmark y;
  std::memcpy(&x, a.data(), sizeof x);
  std::memcpy(&y, b.data(), sizeof y);
  return data_->CompareBookmarks(&x, &y);
}

int TMemDataSet::GetRecNo() const {
  TRecordBuffer rec_buf;
  if (!GetActiveRecBuf(rec_buf)) return 0;
  return RecordNumberOf(rec_buf);
}

void TMemDataSet::SetRecNo(int value) {
  // A pending edit is settled first, because the move and Resync replace the buffers it lives in.
  // DoBeforeScroll comes before the store moves, so a handler that raises leaves the position
  // unchanged.
  CheckBrowseMode();
  DoBeforeScroll();
  data_->SetRecordNo(value);
  // The store's cursor has moved on its own, so the dataset's buffers are refilled around it
  // before the after-scroll handlers look at the record.
  Resync({});
  DoAfterScroll();
}

int TMemDataSet::GetRecordCount() const { return data_ != nullptr && data_->Active() ? data_->RecordCount() : 0; }

void TMemDataSet::SetBlockReadSize(int value) {
  if (value == BlockReadSize()) return;
  // Block reading goes on from the store's cursor, which may not be on the active record, so the
  // two are aligned first. For 0 and -1 this step is skipped.
  if (value > 0 || value < -1) UpdateCursorPos();
  TDataSet::SetBlockReadSize(value);
}

}  // namespace dataaccess
