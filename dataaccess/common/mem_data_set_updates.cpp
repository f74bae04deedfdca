// TMemDataSet: the cached-update interface over the record store's cache,
// and TBlobStream, the blob stream over a blob field of the active record.
#include <cstring>
#include <limits>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/field_desc.h"
#include "dataaccess/common/mem_data.h"
#include "dataaccess/common/mem_data_set.h"
#include "platform/classes/class_describer.h"
#include "platform/core/sysexcept.h"
#include "platform/db/blob_field.h"

namespace dataaccess {

using namespace platform;

namespace {
// Tags the assertions raised below, in CreateBlobStream and the TBlobStream constructor.
constexpr const char* kUnit = "MemDS";
constexpr const char16_t* SNotCachedUpdate = u"Not in cached update mode";
}  // namespace

// The new- and old-value buffers lent to the record store while it works
// through its cache; freed on every exit.
class TMemDataSet::CacheBuffers {
 public:
  explicit CacheBuffers(TMemDataSet* self) : self_(self) {
    self_->new_cache_rec_buf_ = self_->AllocRecordBuffer();
    self_->old_cache_rec_buf_ = self_->AllocRecordBuffer();
    self_->in_cache_processing_ = true;
    self_->data_->SetCacheRecBuf(self_->new_cache_rec_buf_, self_->old_cache_rec_buf_);
  }
  // The store's pointers are cleared before the buffers are freed, so it is not left pointing at
  // released memory.
  ~CacheBuffers() {
    self_->in_cache_processing_ = false;
    self_->data_->SetCacheRecBuf(nullptr, nullptr);
    delete[] self_->new_cache_rec_buf_;
    delete[] self_->old_cache_rec_buf_;
    self_->new_cache_rec_buf_ = nullptr;
    self_->old_cache_rec_buf_ = nullptr;
  }
  CacheBuffers(const CacheBuffers&) = delete;
  CacheBuffers& operator=(const CacheBuffers&) = delete;

 private:
  TMemDataSet* self_;
};

void TMemDataSet::CheckCachedUpdateMode() const {
  if (!cached_updates_) DatabaseError(SNotCachedUpdate);
}

void TMemDataSet::SetCachedUpdates(bool value) {
  // Setting the current value again returns before CheckInactive, so only a real change has to
  // pass that check.
  if (cached_updates_ == value) return;
  CheckInactive();
  cached_updates_ = value;
  if (data_ != nullptr) data_->SetCachedUpdates(value);
}

void TMemDataSet::SetLocalUpdate(bool value) {
  if (local_update_ == value) return;
  local_update_ = value;
  if (data_ != nullptr) data_->SetLocalUpdate(value);
}

TUpdateRecordTypes TMemDataSet::UpdateRecordTypes() const {
  CheckCachedUpdateMode();
  return update_record_types_;
}

void TMemDataSet::SetUpdateRecordTypes(TUpdateRecordTypes value) {
  CheckCachedUpdateMode();
  // An edit in progress is settled while the old filter still applies: after UpdateRecord, a
  // modified record is posted and an untouched one cancelled. If Post raises, the filter stays as
  // it was.
  if (Active()) {
    UpdateCursorPos();
    if (State() == dsEdit || State() == dsInsert) {
      UpdateRecord();
      if (Modified()) {
        Post();
      } else {
        Cancel();
      }
    } else if (State() == dsSetKey) {
      Post();
    }
  }
  update_record_types_ = value;
  if (data_ != nullptr) data_->SetFilterItemTypes(ItemTypesOf(value));
  // The store's filter has just changed, so the dataset's view of the rows is refreshed against
  // it.
  if (Active()) Resync({});
}

TUpdateStatus TMemDataSet::UpdateStatus() const {
  if (!cached_updates_ || IsEmpty()) return usUnmodified;
  // While calculated fields are being computed, the record in question sits in the calc buffer,
  // not the active one.
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer != nullptr ? UpdateStatusOf(buffer) : usUnmodified;
}

TUpdateRecAction TMemDataSet::GetRecUpdateResult() {
  CheckData();
  UpdateCursorPos();
  return data_->GetUpdateResult();
}

TUpdateAction TMemDataSet::UpdateResult() {
  const TUpdateRecAction result = GetRecUpdateResult();
  // urNone, no result recorded, reads as uaApplied. Other values are cast by number, so
  // TUpdateRecAction and TUpdateAction must keep matching values.
  return result == urNone ? uaApplied : static_cast<TUpdateAction>(result);
}

void TMemDataSet::ApplyUpdates() { ApplyUpdates(kAllUpdateRecKinds); }

void TMemDataSet::ApplyUpdates(TUpdateRecKinds update_rec_kinds) {
  CheckActive();
  FreeBuffersComplexFields();
  // An open edit is posted before the store is called, so that the record is in the cache when the
  // updates are applied. CancelUpdates and RestoreUpdates drop it instead.
  if (State() != dsBrowse) Post();
  CheckCachedUpdateMode();
  UpdateCursorPos();
  try {
    // The scope ends with the try block, so on success and on failure alike the buffers are gone
    // and in_cache_processing_ is false before Resync runs.
    CacheBuffers buffers(this);
    data_->ApplyUpdates(update_rec_kinds);
  } catch (...) {
    try {
      Resync({});
    } catch (...) {
      // the apply error is the one to report
    }
    // The inner handler has finished by now, so this rethrows the exception from applying, not one
    // from Resync.
    throw;
  }
  Resync({});
}

void TMemDataSet::CommitUpdates() {
  CheckActive();
  CheckCachedUpdateMode();
  // What is still pending goes out through the dataset's own apply, which
  // a subclass wraps (failover, rows a lost transaction took with it).
  if (data_->UpdatesPending()) ApplyUpdates(kAllUpdateRecKinds);
  ForgettingAppliedUpdates();
  FreeBuffersComplexFields();
  UpdateCursorPos();
  {
    // The inner block returns the buffers before Resync, as in ApplyUpdates.
    CacheBuffers buffers(this);
    data_->CommitUpdates();
  }
  Resync({});
}

void TMemDataSet::CancelUpdates() {
  CheckActive();
  FreeBuffersComplexFields();
  if (State() == dsEdit || State() == dsInsert) Cancel();
  CheckCachedUpdateMode();
  UpdateCursorPos();
  data_->CancelUpdates();
  // Called only once the store has cancelled; an exception from the store skips it.
  UpdatesCancelled();
  Resync({});
}

void TMemDataSet::RestoreUpdates() {
  CheckActive();
  FreeBuffersComplexFields();
  if (State() == dsEdit || State() == dsInsert) Cancel();
  CheckCachedUpdateMode();
  UpdateCursorPos();
  data_->RestoreUpdates();
  Resync({});
}

void TMemDataSet::RevertRecord() {
  CheckActive();
  FreeRecBufComplexFields(ActiveBuffer(), true);
  if (IsEditMode(State())) Cancel();
  CheckCachedUpdateMode();
  UpdateCursorPos();
  // Called before the store reverts, while the record still holds its cached change.
  RevertingRecord();
  data_->RevertRecord();
  Resync({});
}

std::unique_ptr<TStream> TMemDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  // The cast yields null for a null field as well as for one that is not a blob, so the assertion
  // covers both.
  auto* blob_field = dynamic_cast<TBlobField*>(field);
  DA_ASSERT(kUnit, blob_field != nullptr);
  return std::make_unique<TBlobStream>(blob_field, mode);
}

// ---- TBlobStream -------------------------------------------------------------------------

PLATFORM_CLASS_INFO(TBlobStream) {}

TBlobStream::TBlobStream(TBlobField* field, TBlobStreamMode mode)
    : field_(field), data_set_(dynamic_cast<TMemDataSet*>(field->DataSet())), mode_(mode) {
  DA_ASSERT(kUnit, data_set_ != nullptr);
  field_no_ = field->FieldNo();
  // Without an active record buffer the stream stays closed: Size, Read and Write return 0, and
  // Truncate and SetSize do nothing.
  if (!data_set_->GetActiveRecBuf(buffer_)) return;
  // The read-only and state checks guard the first change only; a field already marked modified
  // may be opened for writing without them.
  if ((mode == bmWrite || mode == bmReadWrite) && !field->Modified()) {
    if (field->ReadOnly()) DatabaseErrorFmt(dbmsg::SFieldReadOnly, {field->DisplayName()});
    const TDataSetState state = data_set_->State();
    if (state != dsEdit && state != dsInsert && state != dsNewValue) DatabaseError(dbmsg::SNotEditing);
  }
  opened_ = true;
  // Truncate also sets modified_, so a bmWrite stream reports a change on destruction even if
  // nothing is written to it.
  if (mode == bmWrite) Truncate();
}

TBlobStream::~TBlobStream() {
  // The field is marked first, so handlers of the change event already see it as modified. The
  // event is sent here once, not on each Write.
  if (opened_ && modified_) field_->SetModified(true);
  if (modified_) {
    try {
      data_set_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
    } catch (...) {
      // An exception leaving a destructor would end the program, so it is handled on the spot.
      HandleCurrentException();
    }
  }
}

bool TBlobStream::TrueUnicode() const { return dynamic_cast<TWideMemoField*>(field_) != nullptr; }

// In the dsOldValue state, sizes and reads are asked of the rollback copy of the blob instead of
// the current one.
bool TBlobStream::FromRollback() const { return data_set_->State() == dsOldValue; }

int64_t TBlobStream::Size() {
  if (!opened_) return 0;
  return data_set_->Data()->GetBlobSize(field_no_, buffer_, FromRollback(), TrueUnicode());
}

// The store addresses blobs with 32-bit positions: a stream position outside
// them reads, writes and cuts nothing rather than wrapping onto the content.
bool TBlobStream::PositionInRange() const { return position_ >= 0 && position_ <= UINT32_MAX; }

int64_t TBlobStream::Read(void* buffer, int64_t count) {
  if (!opened_ || count <= 0 || !PositionInRange()) return 0;
  // With a size of 10 and position 8, a request for 5 bytes is cut to 2. At or past the end the
  // result is 0.
  const int64_t remaining = Size() - position_;
  if (remaining <= 0) return remaining < 0 ? 0 : remaining;
  const int n = data_set_->Data()->ReadBlob(field_no_, buffer_, static_cast<uint32_t>(position_),
                                            static_cast<uint32_t>(std::min(count, remaining)), buffer, FromRollback(),
                                            TrueUnicode());
  // Advances by what the store reports as read, which may differ from what was asked.
  position_ += n;
  return n;
}

int64_t TBlobStream::Write(const void* buffer, int64_t count) {
  // A write is taken whole or not at all. At position 4294967290 a count of 5 still fits below
  // UINT32_MAX, while 6 returns 0 and leaves the blob and position unchanged.
  if (!opened_ || count <= 0 || !PositionInRange() || count > UINT32_MAX - position_) return 0;
  data_set_->Data()->WriteBlob(field_no_, buffer_, static_cast<uint32_t>(position_), static_cast<uint32_t>(count),
                               buffer, TrueUnicode());
  position_ += count;
  modified_ = true;
  return count;
}

int64_t TBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      // Any offset is accepted, even a negative one; the range is tested when the position is
      // used, not here.
      position_ = offset;
      break;
    case soCurrent:
      // Held at the ends of the range: such a position moves nothing.
      if (__builtin_add_overflow(position_, offset, &position_))
        position_ = offset < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
      break;
    case soEnd:
      // The offset is added to the size: -4 on a 10-byte blob gives position 6.
      if (__builtin_add_overflow(Size(), offset, &position_))
        position_ = offset < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
      break;
  }
  return position_;
}

void TBlobStream::Truncate() {
  if (!opened_ || !PositionInRange()) return;
  // Everything from the current position on is cut, so the position becomes the new size when it
  // lies inside the blob.
  data_set_->Data()->TruncateBlob(field_no_, buffer_, static_cast<uint32_t>(position_), TrueUnicode());
  modified_ = true;
}

void TBlobStream::SetSize(int64_t new_size) {
  if (!opened_) return;
  // Unlike Read and Write, which return 0 for positions out of range, an impossible size raises.
  // The position is not moved, so it may end up past the new end, where Read returns 0.
  if (new_size < 0 || new_size > UINT32_MAX) throw EArgumentOutOfRangeException(u"Argument out of range");
  data_set_->Data()->SetBlobSize(field_no_, buffer_, static_cast<uint32_t>(new_size), FromRollback(), TrueUnicode());
}

}  // namespace dataaccess
