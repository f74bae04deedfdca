/*
 * Keeps records as a doubly linked list of items held in the block manager, with a current item
 * and the Bof and Eof flags as the position. Whether a filter hides an item is worked out once and
 * kept in the item, so code that changes a record or a filter has to reset that mark before the
 * item is looked at again. Visible items carry record numbers, stored as Order plus a shared
 * offset, with removals optionally counted in a table of gaps. Inserts, updates and removals
 * therefore run in a fixed order: link or change the item, place it by the sort columns, test the
 * filter, adjust record_count_, then renumber.
 */
#include "dataaccess/common/mem_data.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/blob.h"
#include "dataaccess/common/local_filter.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "MemData";

// Each InitData takes the next value, so two generations of any stores
// never share a number.
std::atomic<int> refresh_counter{1};

// Takes 64 bits so that the difference of two 32-bit orders cannot overflow before its sign is
// read.
int Sign(int64_t v) { return (v > 0) - (v < 0); }

}  // namespace

TMemData::TMemData() { TMemData::InitData(); }

TMemData::~TMemData() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report it; the store is gone either way.
  }
  // Field descriptions go last, because FreeData walks fields_ to learn what the records hold.
  ClearFields();
}

// Resets the list without releasing what complex fields point to; FreeData does that first. The
// new refresh_iteration_ makes ItemAlive reject bookmarks taken earlier, whose item pointers lead
// into the freed blocks.
void TMemData::InitData() {
  TData::InitData();
  current_item_ = first_item_ = last_item_ = nullptr;
  rec_no_cache_.clear();
  gaps_.clear();
  block_man_.FreeAllBlock();
  refresh_iteration_ = refresh_counter.fetch_add(1);
}

// Visits the records one by one only if some field needs it: a complex type outside the string
// heap, or a heap type while SysGetMem() is true. With just integers and dcExtString fields and
// SysGetMem() false, walk stays false and the strings go with the heap in one step.
void TMemData::FreeData() {
  bool walk = false;
  for (const auto& fd : fields_) {
    const TDataTypeCode t = fd->DataType();
    const bool heap = t == dcExtString || t == dcExtVarBytes || t == dcExtWideString;
    if ((IsComplexFieldType(t) && !heap) || (heap && string_heap_->SysGetMem())) walk = true;
  }
  if (!string_heap_->SysGetMem()) string_heap_->Clear();
  if (walk) {
    for (TItemHeader* item = first_item_; item != nullptr; item = item->Next) FreeComplexFields(ItemRec(item), true);
  }
  // Cached items and complex fields are released while the blocks still exist, since both are
  // reached through them.
  FreeCachedItems(walk);
  string_heap_->Clear();
  block_man_.FreeAllBlock();
  first_item_ = last_item_ = current_item_ = nullptr;
  InitData();
}

// Filter marks are renewed before the sort, because SortItems ends in a full renumbering that
// reads them. Without sort columns the numbers from FilterUpdated stand.
void TMemData::Reopen() {
  TData::Reopen();
  rec_no_cache_.clear();
  if (!filter_text_.empty()) FilterUpdated();
  if (HasSortColumns()) SortItems();
}

// The base call has to come first: the block manager needs the record size, and parsing the index
// text looks its columns up among the fields, raising for a name it cannot find.
void TMemData::InitFields() {
  TData::InitFields();
  block_man_.SetRecordSize(record_size_);
  ParseIndexFieldNames();
}

// Sort columns point at field descriptions they do not own, so they are dropped before the base
// clears the fields.
void TMemData::ClearFields() {
  ClearSortColumns();
  TData::ClearFields();
}

// ---- Filter state ---------------------------------------------------------------

void TMemData::SetFilterText(const String& value) {
  if (value == filter_text_) return;
  // Parse runs before anything is stored: if it raises, both the old text and the old expression
  // stay in force. On an inactive store the text is only kept, and CreateFilterExpression parses
  // it later.
  if (active_) filter_expression_ = TFilterExpression::Parse(value, *this);
  TData::SetFilterText(value);
}

// A blank filter text parses to nullptr and so does not count as an active filter.
bool TMemData::IsFilterActive() const { return TData::IsFilterActive() || filter_expression_ != nullptr; }

void TMemData::CreateFilterExpression() {
  // The old tree goes first, so a text that fails to parse leaves no expression here, unlike in
  // SetFilterText.
  filter_expression_.reset();
  filter_expression_ = TFilterExpression::Parse(filter_text_, *this);
}

void TMemData::FreeFilterExpression() { filter_expression_.reset(); }

// The three filters are joined by AND and a missing one passes. The expression comes last and is
// skipped once a callback has refused the record; its conversion errors reach the caller.
bool TMemData::RecordPassesFilter(void* rec_buf) {
  return (!filter_func_ || filter_func_(rec_buf)) && (!filter_md_func_ || filter_md_func_(rec_buf)) &&
         (filter_expression_ == nullptr || filter_expression_->Eval(*this, rec_buf));
}

// Answers from the mark in the item when there is one, otherwise tests and stores it. The update
// status is judged before the filters, so a status outside filter_item_types_ hides the item
// without running them. A null item counts as hidden. If a filter raises, the mark stays
// ifsNotChecked and the next call tests again.
bool TMemData::OmitRecord(TItemHeader* item) {
  if (item == nullptr) return true;
  if (item->FilterResult != ifsNotChecked) return item->FilterResult == ifsOmitted;
  bool omit = false;
  if (cached_updates_ && (filter_item_types_ & ItemTypeBit(item->Status)) == 0) {
    omit = true;
  } else if (IsFilterActive()) {
    if (calc_record_size_ > 0) {
      // The filter may read calculated fields: evaluate a full buffer.
      const size_t size = static_cast<size_t>(record_size_ + calc_record_size_);
      void* buf = std::malloc(size);
      if (buf == nullptr) throw platform::EOutOfMemory(u"Out of memory");
      // Frees the buffer on leaving the block, including when the callback or the filter raises.
      struct Free {
        void* p;
        ~Free() { std::free(p); }
      } free_buf{buf};
      std::memcpy(buf, ItemRec(item), static_cast<size_t>(record_size_));
      std::memset(static_cast<uint8_t*>(buf) + record_size_, 0, static_cast<size_t>(calc_record_size_));
      if (on_get_cached_buffer_) on_get_cached_buffer_(buf, nullptr);
      omit = !RecordPassesFilter(buf);
    } else {
      omit = !RecordPassesFilter(ItemRec(item));
    }
  }
  item->FilterResult = omit ? ifsOmitted : ifsNotOmitted;
  return omit;
}

void TMemData::ClearItemsOmittedStatus() {
  for (TItemHeader* item = first_item_; item != nullptr; item = item->Next) item->FilterResult = ifsNotChecked;
}

// The full renumbering tests every item again through OmitRecord. When nothing stays visible the
// position becomes Eof; otherwise current_item_ is kept even if it is now hidden, and GetRecord
// steps on from it.
void TMemData::FilterUpdated() {
  ClearItemsOmittedStatus();
  ReorderItems(nullptr, roFull);
  if (record_count_ == 0) {
    current_item_ = nullptr;
    eof_ = true;
  }
}

void TMemData::SetFilterItemTypes(TItemTypes value) {
  if (value == filter_item_types_) return;
  TData::SetFilterItemTypes(value);
  FilterUpdated();
}

// ---- Navigation ---------------------------------------------------------------------

void TMemData::SetToBegin() {
  current_item_ = nullptr;
  bof_ = true;
  // Eof depends on the list being empty, not on visibility: if all items are hidden, it is the
  // next GetNextRecord that finds this out and sets Eof.
  eof_ = first_item_ == nullptr;
}

void TMemData::SetToEnd() {
  current_item_ = nullptr;
  eof_ = true;
  bof_ = first_item_ == nullptr;
}

// A current record that has become hidden is skipped forwards. If no visible one follows, the
// position ends at Eof and rec_buf is left as it was.
void TMemData::GetRecord(void* rec_buf) {
  if (GetBof() || GetEof() || current_item_ == nullptr) return;
  if (OmitRecord(current_item_)) {
    GetNextRecord(rec_buf);
    return;
  }
  if (rec_buf != nullptr) block_man_.GetRecord(current_item_, rec_buf);
}

// Bof is checked before Eof: both are set only on an empty list, where a
// step forward from the start ends at Eof with Bof cleared.
void TMemData::GetNextRecord(void* rec_buf) {
  TItemHeader* item;
  if (GetBof()) {
    bof_ = false;
    item = first_item_;
  } else if (GetEof()) {
    return;
  } else if (current_item_ != nullptr && IsLastNumbered(current_item_)) {
    item = nullptr;  // what follows is hidden: not walked
  } else {
    item = current_item_ != nullptr ? current_item_->Next : first_item_;
  }
  while (item != nullptr && OmitRecord(item)) item = item->Next;
  // Running off the end clears the current item along with setting Eof, and GetPriorRecord then
  // starts again from last_item_.
  current_item_ = item;
  if (item == nullptr) {
    eof_ = true;
    return;
  }
  bof_ = eof_ = false;
  // A null buffer moves the position without copying.
  if (rec_buf != nullptr) block_man_.GetRecord(item, rec_buf);
}

// Mirror of GetNextRecord, with Eof tested first: on an empty list a step back from the end
// finishes at Bof with Eof cleared.
void TMemData::GetPriorRecord(void* rec_buf) {
  TItemHeader* item;
  if (GetEof()) {
    eof_ = false;
    item = last_item_;
  } else if (GetBof()) {
    return;
  } else if (current_item_ != nullptr && IsFirstNumbered(current_item_)) {
    item = nullptr;  // what precedes is hidden: not walked
  } else {
    item = current_item_ != nullptr ? current_item_->Prev : last_item_;
  }
  while (item != nullptr && OmitRecord(item)) item = item->Prev;
  current_item_ = item;
  if (item == nullptr) {
    bof_ = true;
    return;
  }
  bof_ = eof_ = false;
  if (rec_buf != nullptr) block_man_.GetRecord(item, rec_buf);
}

int TMemData::GetRecordNo() { return current_item_ != nullptr ? static_cast<int>(NumberOf(current_item_)) : 0; }

void TMemData::SetRecordNo(int value) {
  if (first_item_ == nullptr || value <= 0) return;
  // The cache holds the visible items in order, so number N sits at index N - 1. A number past its
  // end leaves the position alone.
  if (!rec_no_cache_.empty()) {
    if (static_cast<size_t>(value) <= rec_no_cache_.size()) {
      current_item_ = rec_no_cache_[static_cast<size_t>(value) - 1];
      bof_ = eof_ = false;
    }
    return;
  }
  // Start points: the first item, the last visible item and the current
  // item. Only visible items carry numbers (a visible item may well have
  // Order 0 while the offset is positive), so hidden ones are passed over.
  TItemHeader* last_numbered = last_item_;
  while (last_numbered != nullptr && OmitRecord(last_numbered)) last_numbered = last_numbered->Prev;
  if (last_numbered == nullptr) return;
  TItemHeader* current = current_item_ != nullptr && !OmitRecord(current_item_) ? current_item_ : nullptr;
  auto number = [this](const TItemHeader* item) { return NumberOf(item); };
  const int64_t d_last = std::llabs(number(last_numbered) - value);
  // Without a visible current item the distance is the largest possible, so that start point
  // cannot win.
  const int64_t d_current = current != nullptr ? std::llabs(number(current) - value) : INT64_MAX;
  TItemHeader* start;
  bool forward;
  // The value itself serves as the distance from the first item. With 100 records and number 40
  // current, a request for 35 compares 35, 65 and 5, and walks back from the current item.
  if (value < d_last && value < d_current) {
    start = first_item_;
    forward = true;
  } else {
    start = d_current <= d_last ? current : last_numbered;
    forward = value > number(start);
  }
  TItemHeader* found = nullptr;
  if (forward) {
    for (TItemHeader* item = start; item != nullptr;) {
      if (!OmitRecord(item)) {
        const int64_t n = number(item);
        if (n == value) {
          found = item;
          break;
        }
        if (n > value) break;
      }
      // More records are asked for only when the list runs out, as the wanted number may lie
      // beyond those fetched so far.
      if (item->Next == nullptr && !Fetch(false)) break;
      item = item->Next;
    }
  } else {
    for (TItemHeader* item = start; item != nullptr; item = item->Prev) {
      if (OmitRecord(item)) continue;
      const int64_t n = number(item);
      if (n == value) {
        found = item;
        break;
      }
      if (n < value) break;
    }
  }
  // A number that was not found leaves the position unchanged.
  if (found != nullptr) {
    current_item_ = found;
    bof_ = eof_ = false;
  }
}

// ---- Record numbers ---------------------------------------------------------------------

// Visible items are numbered 1 .. RecordCount in list order, so the last
// and the first of them are known without walking the hidden items beside
// them (records deleted under cached updates stay in the list, hidden).
bool TMemData::IsLastNumbered(TItemHeader* item) {
  // The list's final item answers false: nothing follows it that would need skipping, and an
  // ordinary step ends at once.
  return item->Next != nullptr && !OmitRecord(item) && NumberOf(item) == record_count_;
}

bool TMemData::IsFirstNumbered(TItemHeader* item) {
  return item->Prev != nullptr && !OmitRecord(item) && NumberOf(item) == 1;
}

// In gap mode the offset stays as it was, so Order + offset is the number
// an item had when the gaps began: the key the gaps are counted by.
int64_t TMemData::NumberOf(const TItemHeader* item) const {
  // gaps_ is a binary indexed tree over the keys, and the loop sums the removals below this key by
  // dropping the lowest set bit each time. With offset 0, after numbers 300 and 500 have left 1000
  // records, key 501 starts at slot 500, finds one removal there and one in slot 384, and yields
  // 499.
  const int64_t key = static_cast<int64_t>(item->Order) + record_no_offset_;
  int64_t n = key;
  if (!gaps_.empty()) {
    for (int64_t i = std::min<int64_t>(key - 1, static_cast<int64_t>(gaps_.size()) - 1); i > 0; i -= i & -i)
      n -= gaps_[static_cast<size_t>(i)];
  }
  return n;
}

// Writes the effective numbers back into Order and ends gap mode. The table is cleared only after
// the loop, because NumberOf reads it for every visible item.
void TMemData::SettleNumbers() {
  if (gaps_.empty()) return;
  for (TItemHeader* p = first_item_; p != nullptr; p = p->Next)
    if (!OmitRecord(p)) p->Order = static_cast<int32_t>(NumberOf(p) - record_no_offset_);
  gaps_.clear();
}

// Renumbering walks from the removed place to the nearer end; a long walk
// is left out and the place counted as a gap instead, and from then on
// every record that leaves is.
void TMemData::NumberLeft(TItemHeader* item, int32_t order) {
  // Callers lower record_count_ beforehand and pass the Order the record held. With 1000 records
  // before the removal, number 950 leaves 999 + 1 - 950 = 50 records behind it and is renumbered
  // at once; number 500 is 500 from either end and starts the gaps.
  constexpr int64_t kShortWalk = 64;
  rec_no_cache_.clear();
  const int64_t key = static_cast<int64_t>(order) + record_no_offset_;
  if (gaps_.empty()) {
    if (std::min(key, record_count_ + 1 - key) <= kShortWalk) {
      ReorderItems(item, roDelete);
      return;
    }
    // Two extra slots: one for index 0, which the tree does not use, and one because the record
    // that left is already off the count. With 999 remaining, keys 1 to 1000 fit.
    gaps_.assign(static_cast<size_t>(record_count_) + 2, 0);
  }
  DA_ASSERT(kUnit, key > 0 && static_cast<size_t>(key) < gaps_.size());
  // Adding the lowest set bit visits the slots whose ranges contain this key; 500 marks 500, 504,
  // 512 and so on up to the table's end.
  for (size_t i = static_cast<size_t>(key); i < gaps_.size(); i += i & (~i + 1)) ++gaps_[i];
}

// roFull numbers and counts all visible items afresh. The other modes renumber from `item` towards
// one end and rely on record_count_ already including the insert or removal, since it bounds the
// walk.
void TMemData::ReorderItems(TItemHeader* item, TReorderOption mode) {
  rec_no_cache_.clear();
  if (mode == roFull) {
    gaps_.clear();
    record_no_offset_ = 0;
    int n = 0;
    for (TItemHeader* p = first_item_; p != nullptr; p = p->Next) p->Order = OmitRecord(p) ? 0 : ++n;
    record_count_ = n;
    return;
  }
  // The partial walks below compute from neighbours' Order values, which are exact only once the
  // gaps have been worked in.
  SettleNumbers();
  if (item == nullptr) return;
  if (item->Prev == nullptr && item->Next == nullptr) {
    item->Order = OmitRecord(item) ? 0 : 1;
    record_no_offset_ = 0;
    return;
  }
  // The side to renumber is judged from a visible neighbour: a hidden one
  // (a deleted record under cached updates) holds no number.
  TItemHeader* neighbour = item->Next != nullptr ? item->Next : item->Prev;
  if (OmitRecord(neighbour) && item->Prev != nullptr && !OmitRecord(item->Prev)) neighbour = item->Prev;
  const int reference = neighbour->Order;
  // Hidden items keep Order 0, so each walk ends once the last (or first)
  // visible number is given: the hidden ones beyond are not visited.
  if (reference > (record_count_ + record_no_offset_) / 2) {
    TItemHeader* before = item->Prev;
    while (before != nullptr && OmitRecord(before)) before = before->Prev;
    int n;
    if (before != nullptr) {
      n = before->Order + 1;
    } else {
      n = 1;
      record_no_offset_ = 0;
    }
    for (TItemHeader* p = item; p != nullptr && n + record_no_offset_ <= record_count_; p = p->Next)
      p->Order = OmitRecord(p) ? 0 : n++;
  } else {
    TItemHeader* after = item->Next;
    while (after != nullptr && OmitRecord(after)) after = after->Next;
    int n;
    if (after != nullptr) {
      n = after->Order - 1;
      // Lower half: shifting the offset renumbers everything behind the item without touching it,
      // and the walk corrects those in front. Inserting before number 2 of 10 makes the offset 1;
      // the new item gets Order 1, number 2, the one before it Order 0, number 1, and the old
      // Order 2 now reads as 3.
      record_no_offset_ += mode == roInsert ? 1 : -1;
    } else {
      n = record_count_;
      record_no_offset_ = 0;
    }
    for (TItemHeader* p = item; p != nullptr && n + record_no_offset_ >= 1; p = p->Prev)
      p->Order = OmitRecord(p) ? 0 : n--;
  }
}

// Numbers a run of items from `item` to one end of the list. Forwards it continues from the
// nearest visible predecessor and raises record_count_ unless `counted` says they are already in
// it. Backwards it starts from the Order `item` already has, counts down and leaves the total
// alone.
void TMemData::InitItemsOrder(TItemHeader* item, bool counted, bool backward) {
  if (item == nullptr) return;
  if (!backward) {
    TItemHeader* before = item->Prev;
    while (before != nullptr && OmitRecord(before)) before = before->Prev;
    int n = before != nullptr ? before->Order : 0;
    for (TItemHeader* p = item; p != nullptr; p = p->Next) {
      if (OmitRecord(p)) continue;
      p->Order = ++n;
      if (!counted) ++record_count_;
    }
  } else {
    int n = item->Order;
    for (TItemHeader* p = item; p != nullptr; p = p->Prev) {
      if (OmitRecord(p)) continue;
      p->Order = n--;
    }
  }
}

// Built on demand and kept until a change to the list or its numbering clears it; SetRecordNo then
// indexes it instead of walking.
void TMemData::PrepareRecNoCache() {
  if (!rec_no_cache_.empty()) return;
  rec_no_cache_.reserve(static_cast<size_t>(record_count_));
  for (TItemHeader* item = first_item_; item != nullptr; item = item->Next)
    if (!OmitRecord(item)) rec_no_cache_.push_back(item);
}

// Null bounds stand for the ends of the list. last_item must not lie before first_item, or the
// walk runs to the end of the list.
void TMemData::UpdateCachedBuffer(TItemHeader* first_item, TItemHeader* last_item) {
  if (!on_get_cached_buffer_ || calc_data_size_ != 0) return;
  TItemHeader* item = first_item != nullptr ? first_item : first_item_;
  TItemHeader* stop = last_item != nullptr ? last_item : last_item_;
  for (; item != nullptr; item = item->Next) {
    on_get_cached_buffer_(ItemRec(item), nullptr);
    if (item == stop) break;
  }
}

// ---- Editing -------------------------------------------------------------------------------

void TMemData::PutRecord(void* rec_buf) {
  DA_ASSERT(kUnit, current_item_ != nullptr);
  rec_no_cache_.clear();
  // New content may change the filter's answer, so the mark is dropped. Renumbering is left to the
  // caller, which knows whether the record was visible before.
  current_item_->FilterResult = ifsNotChecked;
  block_man_.PutRecord(current_item_, rec_buf);
}

// SetToEnd clears the current item, which makes AddRecord link at the tail; sort columns may then
// move the record to its place.
void TMemData::AppendRecord(void* rec_buf) {
  SetToEnd();
  InsertRecord(rec_buf);
}

void TMemData::InsertRecord(void* rec_buf) {
  // Without cached updates DoOnAppend runs before the list is touched, so an exception from it
  // leaves the list as it was. A local change under cached updates skips both DoOnAppend and
  // CacheAppend and is stored as isUnmodified.
  const bool cache = cached_updates_ && !local_update_;
  if (!cached_updates_) DoOnAppend();
  // The status is set before the filter first sees the item.
  AddRecord(rec_buf, cache ? isAppended : isUnmodified);
  if (cache) CacheAppend(current_item_);
}

void TMemData::CommitBlobs(void* rec_buf) {
  for (const auto& fd : fields_) {
    if (fd->HasParent() || fd->FieldDescKind() == fdkCalculated || !IsBlobFieldType(fd->DataType())) continue;
    if (auto* blob = static_cast<TBlob*>(SlotOf(rec_buf, fd.get()))) blob->Commit();
  }
}

// Links the new item before the current one; with no current item it goes to the front at Bof and
// to the tail otherwise. It becomes the current item even when the filter hides it.
void TMemData::AddRecord(void* rec_buf, TItemStatus status) {
  TItemHeader* item = block_man_.AllocItem();
  item->Status = status;
  TItemHeader* previous = current_item_;
  TItemHeader* before;  // the item the new one goes in front of
  if (current_item_ != nullptr)
    before = current_item_;
  else if (bof_ && !eof_)
    before = first_item_;
  else
    before = nullptr;
  item->Next = before;
  item->Prev = before != nullptr ? before->Prev : last_item_;
  if (item->Prev != nullptr)
    item->Prev->Next = item;
  else
    first_item_ = item;
  if (before != nullptr)
    before->Prev = item;
  else
    last_item_ = item;
  block_man_.PutRecord(item, rec_buf);
  if (has_complex_fields_) CommitBlobs(ItemRec(item));
  current_item_ = item;
  bof_ = eof_ = false;
  if (HasSortColumns()) {
    // One comparison with an adjacent record tells which way to move. With keys 10, 20, 30 and 20
    // current, a new 25 is linked before 20, compares greater, passes 20 and stops at 30.
    TItemHeader* reference = previous != nullptr ? previous : (item->Prev != nullptr ? item->Prev : item->Next);
    if (reference != nullptr) Reposition(item, CompareRecs(ItemRec(item), ItemRec(reference)));
  }
  // Only a visible record counts and moves the numbers of the others; one
  // the filter hides stays unnumbered.
  rec_no_cache_.clear();
  if (OmitRecord(item)) {
    item->Order = 0;
    return;
  }
  // The count is raised first because ReorderItems uses it as the highest number to give.
  ++record_count_;
  ReorderItems(item, roInsert);
}

void TMemData::UpdateRecord(void* rec_buf) {
  DA_ASSERT(kUnit, current_item_ != nullptr);
  if (!cached_updates_)
    DoOnUpdate();
  else if (!local_update_)
    CacheUpdate(current_item_);
  else
    SeparateRollbackBlobs(current_item_);  // a local change leaves the first version alone
  // Direction and visibility are taken before PutRecord, which overwrites the old key and drops
  // the filter mark.
  const int direction = HasSortColumns() ? CompareRecs(rec_buf, ItemRec(current_item_)) : 0;
  const bool was_visible = !OmitRecord(current_item_);
  PutRecord(rec_buf);
  if (HasSortColumns()) {
    if (direction != 0) Reposition(current_item_, direction);
    // A move can shift the numbers of everything between the old and new places, so a sorted list
    // is renumbered in full.
    ReorderItems(nullptr, roFull);
    return;
  }
  // A record the filter now hides (or shows again) leaves (or rejoins) the
  // numbering like a deleted (or inserted) one.
  const bool visible = !OmitRecord(current_item_);
  if (visible == was_visible) return;
  if (visible) {
    ++record_count_;
    ReorderItems(current_item_, roInsert);
  } else {
    // The old Order is saved for NumberLeft before it is zeroed, as hidden items must hold 0.
    const int32_t order = current_item_->Order;
    current_item_->Order = 0;
    --record_count_;
    NumberLeft(current_item_, order);
  }
}

void TMemData::DeleteRecord() {
  DA_ASSERT(kUnit, current_item_ != nullptr);
  // Deleting the last record held asks for more first, so that the position can pass to a
  // following record instead of falling back to the previous one.
  if (current_item_ == last_item_) Fetch(false);
  if (!cached_updates_) {
    DoOnDelete();
    RemoveRecord();
  } else if (local_update_) {
    RemoveRecord();
  } else {
    CacheDelete();
  }
}

// Only detaches the item: freeing it, clearing rec_no_cache_ and renumbering are up to the caller.
// The position passes to the next item, or to the previous one at the tail, and an emptied list
// sets both Bof and Eof.
void TMemData::UnlinkItem(TItemHeader* item) {
  if (item->Prev != nullptr)
    item->Prev->Next = item->Next;
  else
    first_item_ = item->Next;
  if (item->Next != nullptr)
    item->Next->Prev = item->Prev;
  else
    last_item_ = item->Prev;
  if (current_item_ == item) current_item_ = item->Next != nullptr ? item->Next : item->Prev;
  if (first_item_ == nullptr) bof_ = eof_ = true;
}

void TMemData::RemoveRecord() {
  DA_ASSERT(kUnit, current_item_ != nullptr);
  if (cached_updates_) {
    // The status is read before the revert can change it. For an appended record the revert is the
    // whole removal, so nothing below may run for it.
    const bool appended = current_item_->Status == isAppended;
    RevertRecord();
    if (appended) return;
  }
  TItemHeader* item = current_item_;
  if (has_complex_fields_) FreeComplexFields(ItemRec(item), true);
  // Visibility and Order are read while the item still exists; after FreeItem only these copies
  // may be used.
  const bool counted = !OmitRecord(item);
  const int32_t order = item->Order;
  UnlinkItem(item);
  block_man_.FreeItem(item);
  rec_no_cache_.clear();
  if (!counted) return;  // a hidden record held no number
  --record_count_;
  // current_item_ is by now the neighbour that UnlinkItem chose, from which a short renumbering
  // walk starts. It is null when the list has become empty.
  NumberLeft(current_item_, order);
}

// ---- Bookmarks --------------------------------------------------------------------------------

bool TMemData::ItemAlive(const TRecBookmark* bookmark) const {
  // The generation is compared first, so a block pointer from before a refresh is not handed to
  // the block manager.
  return bookmark->RefreshIteration == refresh_iteration_ && bookmark->Item != nullptr &&
         block_man_.ItemAlive(bookmark->Block, bookmark->Item, bookmark->Serial);
}

// Order takes the record number, not the item's raw Order. Without a current item it is -1 with a
// null Item, the pair that BookmarkValid refuses.
void TMemData::GetBookmark(TRecBookmark* bookmark) {
  bookmark->RefreshIteration = refresh_iteration_;
  bookmark->Item = current_item_;
  bookmark->Block = current_item_ != nullptr ? current_item_->Block : nullptr;
  bookmark->Serial = current_item_ != nullptr ? current_item_->Serial : 0;
  bookmark->Order = current_item_ != nullptr ? GetRecordNo() : -1;
}

// A living item is jumped to directly; otherwise the base class positions from the bookmark.
void TMemData::SetToBookmark(const TRecBookmark* bookmark) {
  if (ItemAlive(bookmark)) {
    current_item_ = bookmark->Item;
    bof_ = eof_ = false;
    return;
  }
  TData::SetToBookmark(bookmark);
}

bool TMemData::BookmarkValid(const TRecBookmark* bookmark) {
  if (bookmark == nullptr || (bookmark->Order == -1 && bookmark->Item == nullptr)) return false;
  // Visibility is tested only for an item that still exists. A bookmark whose item is gone still
  // passes, and SetToBookmark then hands it to the base class.
  if (IsFilterActive() && ItemAlive(bookmark)) return !OmitRecord(bookmark->Item);
  return true;
}

// A null bookmark sorts after any other. For living items raw Order values suffice, since the
// offset is common to both and gaps lower numbers without changing their sequence. If either item
// is gone or the generations differ, the numbers saved in the bookmarks decide.
int TMemData::CompareBookmarks(const TRecBookmark* bookmark1, const TRecBookmark* bookmark2) {
  if (bookmark1 == nullptr && bookmark2 == nullptr) return 0;
  if (bookmark1 == nullptr) return 1;
  if (bookmark2 == nullptr) return -1;
  if (bookmark1->RefreshIteration == bookmark2->RefreshIteration) {
    if (bookmark1->Item == bookmark2->Item && bookmark1->Serial == bookmark2->Serial) return 0;
    // Current numbers only of items that still exist.
    if (ItemAlive(bookmark1) && ItemAlive(bookmark2))
      return Sign(static_cast<int64_t>(bookmark1->Item->Order) - bookmark2->Item->Order);
  }
  return Sign(static_cast<int64_t>(bookmark1->Order) - bookmark2->Order);
}

TItemStatus TMemData::GetUpdateStatus() {
  return current_item_ != nullptr ? current_item_->Status : isUnmodified;
}

TUpdateRecAction TMemData::GetUpdateResult() {
  return current_item_ != nullptr ? current_item_->UpdateResult : urNone;
}

}  // namespace dataaccess
