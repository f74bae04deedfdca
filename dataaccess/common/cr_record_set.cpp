/*
 * Executes a command and keeps the rows it returns as a linked list of records held in blocks.
 * Opening runs the command, sets up the fields if needed and reads one block, or all of them when
 * fetch_all_ is set; GetNextRecord and GetPriorRecord read further when they run off the list. A
 * block taken with AllocFetchBlock has to end in ProcessFetchedBlock or DiscardFetchBlock, because
 * refill_block_ and replaces_records_ carry the state of that fetch between them. In a
 * unidirectional set new rows replace the old, so KeepCopy retains the complex values a reader's
 * buffer refers to.
 */
#include "dataaccess/common/cr_record_set.h"

#include <algorithm>
#include <cstring>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/cr_connection.h"
#include "dataaccess/common/sql_info.h"
#include "platform/db/db_consts.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "CRAccess";
// Buffers a reader may copy records into; more (a reader using new temporary
// buffers each time) start the count afresh.
constexpr size_t kMaxKeptCopies = 1024;
// AllocFetchBlock casts the row count to uint16_t, where 65536 would wrap to 0.
constexpr int32_t kMaxFetchRows = 65535;

std::unique_ptr<TFieldDesc> MakeCRFieldDesc() { return std::make_unique<TCRFieldDesc>(); }

}  // namespace

TCRRecordSet::TCRRecordSet() = default;

TCRRecordSet::~TCRRecordSet() {
  tables_info_.reset();
  command_.reset();
}

TCRCommand* TCRRecordSet::GetCommand() {
  if (!command_) CreateCommand();
  return command_.get();
}

void TCRRecordSet::SetCommand(std::unique_ptr<TCRCommand> value) { command_ = std::move(value); }

// Built on first use from the class the command names, then kept; UnPrepare only empties it.
TCRTablesInfo* TCRRecordSet::TablesInfo() {
  if (!tables_info_) {
    TCRCommand* command = GetCommand();
    DA_ASSERT(kUnit, command != nullptr);
    tables_info_ = std::make_unique<TCRTablesInfo>(command->GetTableInfoClass());
  }
  return tables_info_.get();
}

TFieldDescClass TCRRecordSet::GetFieldDescType() { return &MakeCRFieldDesc; }

// Looks at command_ directly, so that asking does not create a command; without a command or
// connection the answer is false.
bool TCRRecordSet::NeedConvertEOL() {
  TCRConnection* connection = command_ ? command_->GetConnection() : nullptr;
  return connection != nullptr && connection->ConvertEOL();
}

// ---- Lifecycle ----------------------------------------------------------------------

void TCRRecordSet::InternalPrepare() { GetCommand()->Prepare(); }

void TCRRecordSet::InternalUnPrepare() { GetCommand()->Unprepare(); }

// Only a cursor has fields to describe here. If InitFields fails, the command is unprepared and
// prepared_ stays false, so a later Prepare starts over instead of returning at once.
void TCRRecordSet::Prepare() {
  if (prepared_) return;
  TMemData::Prepare();
  if (command_type_ != ctCursor) return;
  try {
    InitFields();
    prepared_ = true;
  } catch (...) {
    prepared_ = false;
    InternalUnPrepare();
    throw;
  }
}

void TCRRecordSet::UnPrepare() {
  // The destructor of this local empties the tables info after the base has unprepared, even when
  // the base throws.
  struct ClearTables {
    TCRRecordSet* rs;
    ~ClearTables() {
      if (rs->tables_info_) rs->tables_info_->Clear();
    }
  } clear_tables{this};
  TMemData::UnPrepare();
}

void TCRRecordSet::InternalOpen(bool disable_init_fields) {
  try {
    TMemData::InternalOpen(disable_init_fields);
    eof_ = false;
    ExecFetch(disable_init_fields);
  } catch (...) {
    // A set the caller had prepared stays prepared after a failed open; one prepared just for this
    // open is undone.
    if (!prepared_) InternalUnPrepare();
    // Left at csExecuted, the cursor would make CanDisconnect answer false although nothing is
    // open.
    if (GetCommand()->GetCursorState() == csExecuted) GetCommand()->SetCursorState(csInactive);
    throw;
  }
}

void TCRRecordSet::ExecFetch(bool disable_init_fields) {
  ExecCommand();
  // The fields must be laid out before the first fetch stores rows by them, and some can be
  // described only after execution, hence the place between the two steps.
  if (!disable_init_fields && (!prepared_ || FieldCount() == 0 || NeedInitFieldsOnOpen())) InitFields();
  if (fetch_all_)
    FetchAll();
  else
    Fetch(false);
}

void TCRRecordSet::ExecCommand() {
  GetCommand()->Execute(1);
  // A break request left from an earlier execution must not cancel the first fetch of this one.
  wait_for_fetch_break_ = false;
}

void TCRRecordSet::Disconnect() {
  InternalUnPrepare();
  prepared_ = false;
}

// True only when no rows are waiting to be read: the cursor never ran or has been read to its end.
bool TCRRecordSet::CanDisconnect() {
  TCRCommand* command = GetCommand();
  DA_ASSERT(kUnit, command != nullptr);
  const TCursorState state = command->GetCursorState();
  return state == csInactive || state == csFetched;
}

// ---- Fetching -----------------------------------------------------------------------------

// A break request cancels one fetch: the rows read so far stay and a later
// read goes on from there.
void TCRRecordSet::DoBeforeFetch(bool& cancel) {
  cancel = wait_for_fetch_break_;
  wait_for_fetch_break_ = false;
  // The handler receives the decision by reference and can overturn it either way.
  if (OnBeforeFetch) OnBeforeFetch(cancel);
  if (cancel && GetCommand()->GetCursorState() == csFetchingAll) GetCommand()->SetCursorState(csFetching);
}

void TCRRecordSet::DoAfterFetch() {
  if (OnAfterFetch) OnAfterFetch();
}

void TCRRecordSet::FetchAll() {
  while (Fetch(false)) {
  }
}

// Picks the block for the next fetch. When new rows replace old ones and the first record's block
// has the wanted size, that block is written over in place; if FetchRows went from 25 to 100 in
// between, a new block is allocated and the old records are freed once the rows have arrived.
TBlockHeader* TCRRecordSet::AllocFetchBlock() {
  const auto rows = static_cast<uint16_t>(fetch_rows_);
  replaces_records_ = uni_directional_ && first_item_ != nullptr;
  refill_block_ = nullptr;
  if (replaces_records_ && first_item_->Block->ItemCount == rows) {
    refill_block_ = first_item_->Block;
    return refill_block_;
  }
  return block_man_.AllocBlock(rows);
}

// Has to run before row k is written into a refilled block, since overwriting the record would
// lose its references to complex values. Items not in use hold none and are skipped.
void TCRRecordSet::ReleaseRefilledRecord(TBlockHeader* block, int k) {
  if (block != refill_block_) return;
  TItemHeader* item = block_man_.ItemOfBlock(block, k);
  if (item->Flag == kItemUsed) FreeComplexFields(TBlockManager::GetRecordPtr(item), true);
}

// Empties the list of the records being replaced; the first `written` items of the refilled block
// already hold new rows.
void TCRRecordSet::DropReplacedRecords(int written) {
  SettleNumbers();
  TItemHeader* const overwritten_end =
      refill_block_ != nullptr ? block_man_.ItemOfBlock(refill_block_, written) : nullptr;
  int numbered = 0;
  for (TItemHeader* item = first_item_; item != nullptr;) {
    // Read before FreeItem, which links the item into the free list.
    TItemHeader* next = item->Next;
    numbered = std::max(numbered, item->Order);
    const bool in_refill = item->Block == refill_block_ && refill_block_ != nullptr;
    // Records of the refilled block below `written` gave their values up
    // when they were written again.
    if (!in_refill || item >= overwritten_end) FreeComplexFields(TBlockManager::GetRecordPtr(item), true);
    if (!in_refill) block_man_.FreeItem(item);
    item = next;
  }
  first_item_ = last_item_ = current_item_ = nullptr;
  rec_no_cache_.clear();
  // Orders restart at 1 with the next rows, so the offset takes over the highest one dropped: with
  // blocks of 25 it is 25 after the first replacement and 50 after the second.
  record_no_offset_ += numbered;
  if (refill_block_ != nullptr) block_man_.ReuseBlock(refill_block_);
  replaces_records_ = false;
}

// Gives up a fetched block whose first `written` rows are filled. A fresh block is simply freed
// and the older records stay; a refilled block with nothing written stays in use with its records.
// With 10 of 25 rows rewritten, the loop releases the values of items 0 to 9 and
// DropReplacedRecords those of 10 to 24, so none is released twice.
void TCRRecordSet::DiscardFetchBlock(TBlockHeader* block, int written) {
  for (int k = 0; k < written; ++k)
    FreeComplexFields(TBlockManager::GetRecordPtr(block_man_.ItemOfBlock(block, k)), true);
  if (block == refill_block_) {
    if (written > 0) {
      // The records read before are partly overwritten: none of them stays.
      DropReplacedRecords(written);
      block_man_.FreeBlock(block);
    }
  } else {
    block_man_.FreeBlock(block);
  }
  refill_block_ = nullptr;
  replaces_records_ = false;
}

// The block came from AllocBlock (or is taken back with ReuseBlock when it
// replaces the records of a unidirectional set), so every item already
// carries its block and counts as used; items after `count` are given back
// one by one, which keeps their block pointer and links them into the free
// list, and leaves the block's UsedItems at `count`. A backward fetch links
// the new records in front of the first one.
void TCRRecordSet::ProcessFetchedBlock(TBlockHeader* block, int count, bool fetch_back) {
  DA_ASSERT(kUnit, block != nullptr && count >= 0 && count <= block->ItemCount);
  DA_ASSERT(kUnit, refill_block_ == nullptr || block == refill_block_);
  // A fetch that brought no rows leaves the old records in place, so the current record of a
  // unidirectional set remains valid.
  if (count == 0 && replaces_records_) {
    DiscardFetchBlock(block, 0);
    return;
  }
  // Done before linking, so that the new rows start an empty list.
  if (replaces_records_) DropReplacedRecords(count);
  SettleNumbers();
  refill_block_ = nullptr;
  TItemHeader* first_new = nullptr;
  for (int k = 0; k < count; ++k) {
    TItemHeader* item = block_man_.ItemOfBlock(block, k);
    item->Block = block;
    item->Flag = kItemUsed;
    item->Rollback = nullptr;
    item->Status = isUnmodified;
    item->UpdateResult = urNone;
    item->FilterResult = ifsNotChecked;
    if (!fetch_back) {
      item->Prev = last_item_;
      item->Next = nullptr;
      if (last_item_ != nullptr) {
        last_item_->Next = item;
        item->Order = last_item_->Order + 1;
      } else {
        first_item_ = item;
        item->Order = 1;
      }
      last_item_ = item;
    } else {
      // Each row goes in front of the one before it, so item 0 must be the row nearest the old
      // first record. Orders count down: in front of Order 1 come 0, -1 and so on.
      item->Next = first_item_;
      item->Prev = nullptr;
      if (first_item_ != nullptr) {
        first_item_->Prev = item;
        item->Order = first_item_->Order - 1;
      } else {
        last_item_ = item;
        item->Order = 1;
      }
      first_item_ = item;
    }
    UpdateCachedBuffer(item, item);
    if (first_new == nullptr) first_new = item;
  }
  if (first_item_ != nullptr) first_item_->Prev = nullptr;
  if (last_item_ != nullptr) last_item_->Next = nullptr;
  rec_no_cache_.clear();
  // With a filter on and rows arriving in parts, InitItemsOrder numbers the new items; otherwise
  // forward rows all count at once.
  if (IsFilterActive() && !fetch_all_)
    InitItemsOrder(first_new, false, fetch_back);
  else if (!fetch_back)
    record_count_ += count;
  const int item_count = block->ItemCount;
  for (int k = count; k < item_count; ++k) block_man_.FreeItem(block_man_.ItemOfBlock(block, k));
}

// ---- Navigation -----------------------------------------------------------------------------

void TCRRecordSet::GetNextRecord(void* rec_buf) {
  // At the end nothing happens and rec_buf is left as it was, so callers have to check GetEof.
  if (GetEof()) return;
  auto end = [this] {
    current_item_ = nullptr;
    eof_ = true;
    bof_ = false;
  };
  TItemHeader* candidate = current_item_ != nullptr ? current_item_->Next : first_item_;
  // Only hidden items follow the last visible one: go straight to fetching.
  if (!uni_directional_ && current_item_ != nullptr && IsLastNumbered(current_item_)) candidate = nullptr;
  if (first_item_ == nullptr) {
    if (!Fetch(false)) return end();
    candidate = first_item_;
  }
  for (;;) {
    if (candidate == nullptr) {
      // Remembered because a fetch appends behind it: after 25 rows, last->Next is row 26. In a
      // unidirectional set that record may be gone after the fetch, so the pointer is not followed
      // and reading resumes at first_item_.
      TItemHeader* last = last_item_;
      if (!Fetch(false)) return end();
      if (uni_directional_ || CanFetchBack()) {
        if (first_item_ != nullptr) first_item_->Prev = nullptr;
        if (last_item_ != nullptr) last_item_->Next = nullptr;
      }
      candidate = last != nullptr && !uni_directional_ ? last->Next : first_item_;
      // A fetch can succeed without adding a record; try again until one comes or Fetch returns
      // false.
      if (candidate == nullptr) continue;
    }
    if (!OmitRecord(candidate)) break;
    candidate = candidate->Next;
  }
  current_item_ = candidate;
  bof_ = eof_ = false;
  if (rec_buf != nullptr) {
    block_man_.GetRecord(candidate, rec_buf);
    KeepCopy(candidate, rec_buf);
  }
}

void TCRRecordSet::GetRecord(void* rec_buf) {
  TMemData::GetRecord(rec_buf);
  // The next fetch may drop this record while the reader still uses rec_buf.
  if (current_item_ != nullptr && !GetEof() && !GetBof()) KeepCopy(current_item_, rec_buf);
}

// A unidirectional set can only walk forward, fetching as it goes: a number below the current one
// raises an error, the current one stays put, and zero or less is ignored.
void TCRRecordSet::SetRecordNo(int value) {
  if (!uni_directional_) {
    TMemData::SetRecordNo(value);
    return;
  }
  if (value <= 0) return;
  if (current_item_ != nullptr && value < GetRecordNo())
    platform::DatabaseError(platform::dbmsg::SDataSetUnidirectional);
  if (current_item_ == nullptr && GetEof()) return;
  while (current_item_ == nullptr || GetRecordNo() < value) {
    TItemHeader* const before = current_item_;
    GetNextRecord(nullptr);
    if (GetEof()) {
      // Past the last row: stay on the last one read, as a walk would.
      current_item_ = before != nullptr ? before : current_item_;
      eof_ = current_item_ == nullptr;
      return;
    }
  }
}

void TCRRecordSet::SetToBookmark(const TRecBookmark* bookmark) {
  // The bookmarked record may have been replaced since; the position then stays unchanged.
  if (uni_directional_ && !ItemAlive(bookmark)) return;
  TMemData::SetToBookmark(bookmark);
}

void TCRRecordSet::FreeData() {
  ReleaseKeptCopies();
  TMemData::FreeData();
}

// Keeps, for each reader buffer, a copy of the record with its own references to the complex
// values. A value counted once for the record is counted twice with the copy, so dropping the
// record leaves it alive for rec_buf. Reading into the same buffer again first releases the
// previous copy's references.
void TCRRecordSet::KeepCopy(const TItemHeader* item, void* rec_buf) {
  if (!uni_directional_ || rec_buf == nullptr || !HasComplexFields()) return;
  if (kept_copies_.size() >= kMaxKeptCopies && kept_copies_.find(rec_buf) == kept_copies_.end())
    ReleaseKeptCopies();
  std::unique_ptr<uint8_t[]>& copy = kept_copies_[rec_buf];
  if (copy)
    FreeComplexFields(copy.get(), true);
  else
    copy = std::make_unique<uint8_t[]>(static_cast<size_t>(record_size_));
  std::memcpy(copy.get(), TBlockManager::GetRecordPtr(item), static_cast<size_t>(record_size_));
  // The memcpy duplicated the references without counting them.
  AddRefComplexFields(copy.get());
}

void TCRRecordSet::ReleaseKeptCopies() {
  for (auto& [buf, copy] : kept_copies_) FreeComplexFields(copy.get(), true);
  kept_copies_.clear();
}

void TCRRecordSet::GetPriorRecord(void* rec_buf) {
  // There is no way back in a unidirectional set, so it reports the beginning with no current
  // record.
  if (uni_directional_) {
    bof_ = true;
    current_item_ = nullptr;
    return;
  }
  if (!CanFetchBack()) {
    TMemData::GetPriorRecord(rec_buf);
    return;
  }
  if (GetBof()) return;
  auto begin = [this] {
    current_item_ = nullptr;
    bof_ = true;
    eof_ = false;
  };
  TItemHeader* candidate = current_item_ != nullptr ? current_item_->Prev : last_item_;
  if (last_item_ == nullptr) {
    if (!Fetch(true)) return begin();
    candidate = last_item_;
  }
  for (;;) {
    if (candidate == nullptr) {
      // Backward rows are linked in front of this record, so its Prev is the nearest new one.
      TItemHeader* first = first_item_;
      if (!Fetch(true)) return begin();
      if (first_item_ != nullptr) first_item_->Prev = nullptr;
      if (last_item_ != nullptr) last_item_->Next = nullptr;
      candidate = first != nullptr ? first->Prev : last_item_;
      if (candidate == nullptr) continue;
    }
    if (!OmitRecord(candidate)) break;
    candidate = candidate->Prev;
  }
  current_item_ = candidate;
  bof_ = eof_ = false;
  // No KeepCopy is needed, as unidirectional sets returned above.
  if (rec_buf != nullptr) block_man_.GetRecord(candidate, rec_buf);
}

void TCRRecordSet::FilterUpdated() {
  const TCursorState state = GetCommand()->GetCursorState();
  // Rows still unread may pass the new filter, so the end mark is lifted below and GetNextRecord
  // goes on fetching.
  const bool more = state != csInactive && state != csFetched;
  TMemData::FilterUpdated();
  if (more) eof_ = false;
}

void TCRRecordSet::SetSortDefaults(TSortColumn* sort_column) {
  TMemData::SetSortDefaults(sort_column);
  // The connection's default sort type replaces the one the base chose; without a connection the
  // base's stands.
  if (TCRConnection* connection = GetCommand()->GetConnection())
    sort_column->SortType = static_cast<TSortType>(connection->DefaultSortType());
}

void TCRRecordSet::SortItems() {
  // Later fetches append at the end of the list, so rows read after sorting would stand out of
  // order.
  if (HasSortColumns()) FetchAll();
  TMemData::SortItems();
}

// ---- Options ------------------------------------------------------------------------------------

void TCRRecordSet::SetConnection(TCRConnection* value) { GetCommand()->SetConnection(value); }

void TCRRecordSet::SetTransaction(TCRTransaction* value) { GetCommand()->SetTransaction(value); }

void TCRRecordSet::SetSQL(const String& value) { GetCommand()->SetSQL(value); }

bool TCRRecordSet::SetProp(TCRPropId prop, const Variant& value) {
  switch (prop) {
    case prop::UniDirectional:
      uni_directional_ = value.AsBoolean();
      // Replacing records and keeping all of them exclude each other; switching UniDirectional off
      // again does not bring FetchAll back.
      if (uni_directional_) fetch_all_ = false;
      return true;
    case prop::FetchRows: {
      // A block holds at most 65535 records; a fetch of no rows would read nothing.
      const int32_t rows = value.AsInteger();
      if (rows < 1 || rows > kMaxFetchRows) throw platform::Exception(u"FetchRows must be 1..65535");
      fetch_rows_ = rows;
      return true;
    }
    case prop::FetchAll:
      // While locked, the new value is ignored without an error.
      if (!lock_fetch_all_) fetch_all_ = value.AsBoolean() && !uni_directional_;
      return true;
    case prop::LongStrings: long_strings_ = value.AsBoolean(); return true;
    case prop::EnableEmptyStrings: SetEnableEmptyStrings(value.AsBoolean()); return true;
    case prop::FlatBuffers: flat_buffers_ = value.AsBoolean(); return true;
    case prop::IndexFieldNames: SetIndexFieldNames(value.AsString()); return true;
    case prop::CompressBlobMode: GetCommand()->SetCompressBlob(static_cast<uint8_t>(value.AsInteger())); return true;
    // Accepted but not stored.
    case prop::DataSetReadOnly: return true;
    case prop::LockFetchAll: lock_fetch_all_ = value.AsBoolean(); return true;
    case prop::ExtendedFieldsInfo: extended_fields_info_ = value.AsBoolean(); return true;
    case prop::DefaultValues: default_values_ = value.AsBoolean(); return true;
    case prop::FieldsOrigin: fields_origin_ = value.AsBoolean(); return true;
    // Does not return, so no result is needed after the switch.
    default: RaiseUnknownProp(kUnit, __LINE__, prop);
  }
}

// Only these four can be read back; FetchRows, for one, can be set but raises the assertion
// failure here.
bool TCRRecordSet::GetProp(TCRPropId prop, Variant& value) {
  switch (prop) {
    case prop::FetchAll: value = fetch_all_; return true;
    case prop::ExtendedFieldsInfo: value = extended_fields_info_; return true;
    case prop::DefaultValues: value = default_values_; return true;
    case prop::FieldsOrigin: value = fields_origin_; return true;
    default: RaiseUnknownProp(kUnit, __LINE__, prop);
  }
}

}  // namespace dataaccess
