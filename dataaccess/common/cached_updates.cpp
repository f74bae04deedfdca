// TMemData: cached updates. Each changed record has one entry in the cache
// list, in the order records first changed; an updated record keeps its
// version from before the first change in a rollback item (an item outside
// the list) until the change is committed or undone. ApplyUpdates hands the
// entries to OnApplyRecord; callbacks may change the cache meanwhile, so
// the walk's positions are kept where RemoveCacheItem can correct them.
#include "dataaccess/common/mem_data.h"

#include <cstdint>
#include <cstring>
#include <exception>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/blob.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "MemData";

}  // namespace

// The positions of an ApplyUpdates walk in progress (nested walks chain).
struct TMemData::TApplyWalk {
  TCacheItem* entry = nullptr;  // the entry whose callback runs
  // Set by RemoveCacheItem when the callback drops its own entry. The entry is freed by then, so
  // ApplyUpdates must go on from next.
  bool entry_removed = false;
  TCacheItem* next = nullptr;  // the entry after it
  // The earliest entry of a run that answered urSuspended and still waits for its result; the next
  // entry that answers otherwise decides for the whole run.
  TCacheItem* first_suspended = nullptr;
  TApplyWalk* outer = nullptr;
};

// ---- The cache list ----------------------------------------------------------------

void TMemData::AddCacheItem(TItemHeader* item) {
  auto* entry = new TCacheItem{item, nullptr, last_cache_item_};
  if (last_cache_item_ != nullptr)
    last_cache_item_->Next = entry;
  else
    cache_ = entry;
  last_cache_item_ = entry;
  cache_index_[item] = entry;
}

TCacheItem* TMemData::FindCacheItem(const TItemHeader* item) const {
  const auto found = cache_index_.find(item);
  return found != cache_index_.end() ? found->second : nullptr;
}

// Frees the entry alone: the item, its Status and its rollback record stay for the caller to
// settle. Callers read entry->Item and entry->Next before the call.
void TMemData::RemoveCacheItem(TCacheItem* entry) {
  TCacheItem* next = entry->Next;
  TCacheItem* previous = entry->Prev;
  if (previous != nullptr)
    previous->Next = next;
  else
    cache_ = next;
  if (next != nullptr)
    next->Prev = previous;
  else
    last_cache_item_ = previous;
  for (TApplyWalk* walk = apply_walk_; walk != nullptr; walk = walk->outer) {
    // This test must come before walk->entry is cleared below. If A is suspended and B is running,
    // removing A makes B the start of the run. If the start itself is running, after a retry, the
    // entries behind it are visited again anyway, so the run is dropped.
    if (walk->first_suspended == entry) walk->first_suspended = entry == walk->entry ? nullptr : next;
    if (walk->entry == entry) {
      walk->entry = nullptr;
      walk->entry_removed = true;
    }
    if (walk->next == entry) walk->next = next;
  }
  const auto indexed = cache_index_.find(entry->Item);
  if (indexed != cache_index_.end() && indexed->second == entry) cache_index_.erase(indexed);
  delete entry;
}

// Detaches the rollback records without giving their memory back one by one, and leaves each
// item's Status as it was. The loop ends because RemoveCacheItem moves cache_ on to the next
// entry.
void TMemData::FreeCachedItems(bool release_values) {
  while (cache_ != nullptr) {
    TItemHeader* item = cache_->Item;
    if (item->Rollback != nullptr) {
      if (release_values) FreeComplexFields(ItemRec(item->Rollback), true);
      item->Rollback = nullptr;  // its block goes with the others
    }
    RemoveCacheItem(cache_);
  }
}

// ---- Items --------------------------------------------------------------------------

void TMemData::Renumber(TItemHeader* item, bool was_visible) {
  // The stored filter verdict is dropped so that OmitRecord judges the item anew. The caller must
  // have taken was_visible before it changed the item's status or values, or the change cannot be
  // seen here.
  item->FilterResult = ifsNotChecked;
  rec_no_cache_.clear();
  const bool visible = !OmitRecord(item);
  if (visible == was_visible) return;
  if (visible) {
    ++record_count_;
    ReorderItems(item, roInsert);
  } else {
    // The number is saved before it is zeroed, because NumberLeft needs the place that fell
    // vacant: when the second of three visible records goes, the count becomes 2 and NumberLeft
    // gets 2.
    const int32_t order = item->Order;
    item->Order = 0;
    --record_count_;
    NumberLeft(item, order);
  }
}

// Releases the rollback record and the field values while the item still exists, then unlinks and
// frees it. Record count and numbering are left to the caller, and callers take the cache entry
// off the list first, since it points at this item.
void TMemData::DiscardItem(TItemHeader* item) {
  FreeRollback(item);
  if (has_complex_fields_) FreeComplexFields(ItemRec(item), true);
  UnlinkItem(item);
  block_man_.FreeItem(item);
  rec_no_cache_.clear();
}

// The pointer is cleared at the end, so a second call does nothing. CommitUpdates depends on that:
// it calls this and then, for deleted records, DiscardItem, which calls it again.
void TMemData::FreeRollback(TItemHeader* item) {
  TItemHeader* rollback = item->Rollback;
  if (rollback == nullptr) return;
  if (has_complex_fields_) FreeComplexFields(ItemRec(rollback), true);
  block_man_.FreeItem(rollback);
  item->Rollback = nullptr;
}

// Blob objects stay those the record refers to: a blob that differs from
// the rollback record's takes its content back.
bool TMemData::RollbackItem(TItemHeader* item) {
  TItemHeader* rollback = item->Rollback;
  DA_ASSERT(kUnit, rollback != nullptr);
  void* rec = ItemRec(item);
  void* old = ItemRec(rollback);
  if (has_complex_fields_) {
    for (const auto& fd : fields_) {
      if (fd->HasParent() || fd->FieldDescKind() == fdkCalculated || !IsBlobFieldType(fd->DataType())) continue;
      auto* blob = static_cast<TBlob*>(SlotOf(rec, fd.get()));
      auto* old_blob = static_cast<TBlob*>(SlotOf(old, fd.get()));
      if (blob == old_blob || blob == nullptr || old_blob == nullptr) continue;
      // The record's blob object survives with the old content. The added reference is for the
      // rollback slot, because FreeComplexFields below gives up the one held by the record; the
      // replaced blob loses the reference its slot had.
      blob->SetData(old_blob->GetData());
      blob->AddRef();
      SetSlot(old, fd.get(), blob->GCHandle());
      old_blob->Release();
    }
  }
  // Compared while both versions still exist; after the copy below they would be equal. Without
  // sort columns the result is 0 and the record stays in place.
  const int direction = HasSortColumns() ? CompareRecs(old, rec) : 0;
  if (has_complex_fields_) FreeComplexFields(rec, true);
  block_man_.CopyRecord(rollback, item);  // the values change owner
  // Freed without FreeComplexFields, since the item now holds the references that the rollback
  // record had.
  block_man_.FreeItem(rollback);
  item->Rollback = nullptr;
  item->FilterResult = ifsNotChecked;
  rec_no_cache_.clear();
  if (direction == 0) return false;
  TItemHeader* prev = item->Prev;
  TItemHeader* next = item->Next;
  Reposition(item, direction);
  // A changed key need not mean a changed place. With keys 10, 20, 30, where 20 was edited to 25
  // and is now undone, the neighbours stay the same and the result is false, which spares the
  // caller a full renumbering.
  return item->Prev != prev || item->Next != next;
}

// Expects the item's cache entry to be gone already. With renumber false the counts and numbers
// are left stale, so that CancelUpdates can undo many records and number them once.
void TMemData::RevertItem(TItemHeader* item, bool renumber) {
  const bool was_visible = !OmitRecord(item);
  bool moved = false;
  switch (item->Status) {
    case isUnmodified:
      break;
    case isUpdated:
      moved = RollbackItem(item);
      item->Status = isUnmodified;
      break;
    case isAppended: {
      // Neighbour and number are read before DiscardItem frees the item. The return at the end of
      // this case keeps the common code below from touching it.
      TItemHeader* neighbour = item->Next != nullptr ? item->Next : item->Prev;
      const int32_t order = item->Order;
      DiscardItem(item);
      if (renumber && was_visible) {
        --record_count_;
        NumberLeft(neighbour, order);
      }
      DoOnCacheChanged();
      return;
    }
    case isDeleted:
      item->Status = isUnmodified;
      break;
  }
  item->UpdateResult = urNone;
  item->FilterResult = ifsNotChecked;
  if (renumber) {
    // A move shifts the numbers of the records in between, so all are numbered again; otherwise
    // only a change of visibility can matter.
    if (moved)
      ReorderItems(nullptr, roFull);
    else
      Renumber(item, was_visible);
  }
  DoOnCacheChanged();
}

// ---- Recording changes --------------------------------------------------------------

void TMemData::CacheAppend(TItemHeader* item) {
  AddCacheItem(item);
  item->Status = isAppended;
  item->UpdateResult = urNone;
}

// Does for one applied insert or update what CommitUpdates does for all of them. Pending, failed
// and deleted records pass through unchanged.
void TMemData::SettleApplied(TItemHeader* item) {
  if (item->UpdateResult != urApplied || (item->Status != isAppended && item->Status != isUpdated)) return;
  if (TCacheItem* entry = FindCacheItem(item)) RemoveCacheItem(entry);
  FreeRollback(item);
  item->Status = isUnmodified;
  item->UpdateResult = urNone;
}

// An applied change settles first: the next change is sent against the row
// as the server has it (an applied insert is deleted on the server, not
// dropped; an applied key change is found by the new key).
void TMemData::CacheUpdate(TItemHeader* item) {
  SettleApplied(item);
  // A record that is already appended or updated has its entry; a second one would hand the same
  // change to ApplyRecord twice.
  if (item->Status == isUnmodified) AddCacheItem(item);
  // A pending insert remains an insert however often it is edited, and needs no old version, as
  // the server has no row to compare with.
  const bool appended_pending = item->Status == isAppended && item->UpdateResult != urApplied;
  if (!appended_pending) {
    item->Status = isUpdated;
    // The first old version is kept: after edits from 1 to 2 to 3 the rollback record still holds
    // 1. The copy is taken from the item, so this must run before the new values are stored there.
    if (item->Rollback == nullptr) {
      TItemHeader* rollback = block_man_.AllocItem();
      rollback->Prev = rollback->Next = nullptr;
      block_man_.CopyRecord(item, rollback);
      // Both records now refer to the same objects, and each needs a reference of its own because
      // FreeComplexFields is later called for each separately.
      if (has_complex_fields_) AddRefComplexFields(ItemRec(rollback));
      item->Rollback = rollback;
    }
  }
  SeparateRollbackBlobs(item);
  item->UpdateResult = urNone;
}

// A blob edited in place holds its content from before the edit as its
// rollback copy: the rollback record gets a blob of its own over that copy,
// and the record's blob keeps only the edited content.
void TMemData::SeparateRollbackBlobs(TItemHeader* item) {
  if (item->Rollback != nullptr && has_complex_fields_) {
    void* rec = ItemRec(item);
    void* old = ItemRec(item->Rollback);
    for (const auto& fd : fields_) {
      if (fd->HasParent() || fd->FieldDescKind() == fdkCalculated || !IsBlobFieldType(fd->DataType())) continue;
      auto* blob = static_cast<TBlob*>(SlotOf(rec, fd.get()));
      // Blobs that the two versions no longer share were separated by an earlier change, and their
      // old content must not be overwritten.
      if (blob == nullptr || blob != SlotOf(old, fd.get()) || !blob->CanRollback()) continue;
      auto* copy = new TBlob(blob->IsUnicode());
      copy->SetData(blob->Rollback());
      blob->Commit();
      // Gives up the rollback slot's reference to the shared blob; the slot then takes over the
      // new copy, and the record keeps its own reference.
      blob->Release();
      SetSlot(old, fd.get(), copy->GCHandle());
    }
  }
}

void TMemData::CacheDelete() {
  TItemHeader* item = current_item_;
  DA_ASSERT(kUnit, item != nullptr);
  SettleApplied(item);
  const bool was_visible = !OmitRecord(item);
  switch (item->Status) {
    case isUnmodified: {
      // Must be asked before Renumber takes the record out of the count.
      const bool was_last = was_visible && NumberOf(item) == record_count_;
      AddCacheItem(item);
      item->Status = isDeleted;
      item->UpdateResult = urNone;
      Renumber(item, was_visible);
      // The last record gone, the one before it becomes current, as
      // without cached updates, rather than the hidden records after it
      // being walked to the end.
      if (was_last && item->Prev != nullptr && !OmitRecord(item->Prev)) current_item_ = item->Prev;
      break;
    }
    case isUpdated: {
      TItemHeader* old_prev = item->Prev;
      TItemHeader* old_next = item->Next;
      // The delete is sent with the values from before the edit, so these come back first. The
      // existing entry stays in the list and merely changes from an update to a delete.
      const bool moved = RollbackItem(item);
      item->Status = isDeleted;
      item->UpdateResult = urNone;
      if (moved) {
        item->FilterResult = ifsNotChecked;
        ReorderItems(nullptr, roFull);
      } else {
        Renumber(item, was_visible);
      }
      // The position stays at the place the record had: on the record
      // itself when it stayed there, else on the one that followed it (the
      // one before it when it was the last).
      TItemHeader* place = item;
      if (moved) place = old_next != nullptr ? old_next : old_prev;
      current_item_ = place != nullptr ? place : first_item_;
      break;
    }
    case isAppended: {
      // The server never saw this record, so its entry goes with it and nothing is left to apply.
      if (TCacheItem* entry = FindCacheItem(item)) RemoveCacheItem(entry);
      TItemHeader* neighbour = item->Next != nullptr ? item->Next : item->Prev;
      const int32_t order = item->Order;
      DiscardItem(item);
      if (was_visible) {
        --record_count_;
        NumberLeft(neighbour, order);
      }
      break;
    }
    case isDeleted:
      break;
  }
}

// ---- Undoing ------------------------------------------------------------------------

void TMemData::RevertRecord() {
  if (current_item_ == nullptr) return;
  TCacheItem* entry = FindCacheItem(current_item_);
  if (entry == nullptr) return;
  TItemHeader* item = entry->Item;
  // The entry goes first because RevertItem frees an appended item, and the entry would then point
  // at released memory.
  RemoveCacheItem(entry);
  RevertItem(item, true);
}

void TMemData::CancelUpdates() {
  if (cache_ == nullptr) return;
  DoOnCacheCanceled();
  while (cache_ != nullptr) {
    TItemHeader* item = cache_->Item;
    RemoveCacheItem(cache_);
    RevertItem(item, false);
  }
  // One pass numbers all records, which the loop left stale by passing false for renumber.
  ReorderItems(nullptr, roFull);
}

void TMemData::RestoreUpdates() {
  if (!cached_updates_) return;
  // Makes applied entries pending again, so the next ApplyUpdates offers them once more. This
  // works until CommitUpdates has removed them.
  for (TCacheItem* entry = cache_; entry != nullptr; entry = entry->Next) entry->Item->UpdateResult = urNone;
}

// ---- Questions ----------------------------------------------------------------------

bool TMemData::GetUpdatesPending() {
  for (TCacheItem* entry = cache_; entry != nullptr; entry = entry->Next)
    if (entry->Item->UpdateResult != urApplied) return true;
  return false;
}

bool TMemData::HasUpdatedOrDeletedRecords() {
  for (TCacheItem* entry = cache_; entry != nullptr; entry = entry->Next) {
    const TItemHeader* item = entry->Item;
    if ((item->Status == isUpdated || item->Status == isDeleted) && item->UpdateResult != urApplied) return true;
  }
  return false;
}

void TMemData::GetOldRecord(void* rec_buf) {
  if (GetBof() || GetEof() || current_item_ == nullptr) return;
  // A hidden current record is not reported: the position itself moves on to the next record, and
  // that one's old version is returned.
  if (OmitRecord(current_item_)) {
    GetNextRecord(nullptr);
    if (current_item_ == nullptr) return;
  }
  const TItemHeader* source = current_item_->Rollback != nullptr ? current_item_->Rollback : current_item_;
  block_man_.GetRecord(source, rec_buf);
}

// The caller keeps ownership and either buffer may be null. A buffer must hold record_size_ bytes;
// ApplyUpdates fills both before each callback and reads the new one back after updates and
// inserts.
void TMemData::SetCacheRecBuf(void* new_buf, void* old_buf) {
  new_cache_rec_buf_ = new_buf;
  old_cache_rec_buf_ = old_buf;
}

// ---- Applying -----------------------------------------------------------------------

void TMemData::ApplyUpdates(TUpdateRecKinds update_rec_kinds) {
  if (!cached_updates_) return;
  TItemHeader* saved = current_item_;
  // The pointer alone cannot tell the saved record from a later one placed in the same memory, so
  // its block and serial number are kept for ItemAlive.
  const TBlockHeader* saved_block = saved != nullptr ? saved->Block : nullptr;
  const uint64_t saved_serial = saved != nullptr ? saved->Serial : 0;
  const bool saved_bof = bof_;
  const bool saved_eof = eof_;

  TApplyWalk walk;
  walk.outer = apply_walk_;
  apply_walk_ = &walk;
  // Takes the walk off the chain on return and on exceptions alike. Otherwise RemoveCacheItem
  // would later write into a stack object that is gone.
  struct Pop {
    TMemData* data;
    TApplyWalk* outer;
    ~Pop() { data->apply_walk_ = outer; }
  } pop{this, walk.outer};

  bool renumber = false;
  auto restore_position = [&]() {
    if (saved == nullptr) {
      current_item_ = nullptr;
      bof_ = saved_bof;
      eof_ = saved_eof;
    } else if (block_man_.ItemAlive(saved_block, saved, saved_serial)) {
      current_item_ = saved;
      bof_ = eof_ = false;
    } else {
      SetToBegin();  // a callback removed it
    }
  };
  // The record from the callback's buffer, moved when its key changed.
  auto write_back = [&](TItemHeader* item) {
    if (new_cache_rec_buf_ == nullptr) return;
    // Compared before PutRecord overwrites the item, while the old key can still be read.
    const int direction = HasSortColumns() ? CompareRecs(new_cache_rec_buf_, ItemRec(item)) : 0;
    const bool was_visible = !OmitRecord(item);
    block_man_.PutRecord(item, new_cache_rec_buf_);
    item->FilterResult = ifsNotChecked;
    rec_no_cache_.clear();
    if (direction != 0) Reposition(item, direction);
    // OmitRecord is the opposite of visible, so equal values mean a flip: visible before (true)
    // and omitted now (true).
    if (direction != 0 || OmitRecord(item) == was_visible) renumber = true;
  };
  auto fill = [&](void* new_rec, void* old_rec) {
    if (new_cache_rec_buf_ != nullptr) std::memcpy(new_cache_rec_buf_, new_rec, static_cast<size_t>(record_size_));
    if (old_cache_rec_buf_ != nullptr) std::memcpy(old_cache_rec_buf_, old_rec, static_cast<size_t>(record_size_));
  };

  TCacheItem* entry = cache_;
  while (entry != nullptr) {
    TItemHeader* item = entry->Item;
    if (item->UpdateResult == urApplied) {
      entry = entry->Next;
      continue;
    }
    walk.entry = entry;
    walk.entry_removed = false;
    walk.next = entry->Next;
    current_item_ = item;
    bof_ = eof_ = false;
    // Stands when the callback throws before it answers and when the record's kind was not asked
    // for; the entry then remains pending.
    TUpdateRecAction action = urFail;
    const bool last = entry->Next == nullptr;
    std::exception_ptr error;
    try {
      switch (item->Status) {
        case isUpdated:
          if ((update_rec_kinds & UpdateRecKindBit(ukUpdate)) != 0) {
            fill(ItemRec(item), ItemRec(item->Rollback));
            ApplyRecord(ukUpdate, action, last);
            // After a close or the removal of its entry the item may no longer exist, so the
            // buffer is not written back.
            if (active_ && !walk.entry_removed) write_back(item);
          }
          break;
        case isAppended:
          if ((update_rec_kinds & UpdateRecKindBit(ukInsert)) != 0) {
            fill(ItemRec(item), ItemRec(item));
            ApplyRecord(ukInsert, action, last);
            if (active_ && !walk.entry_removed) write_back(item);
          }
          break;
        case isDeleted:
          if ((update_rec_kinds & UpdateRecKindBit(ukDelete)) != 0) {
            fill(ItemRec(item), ItemRec(item));
            ApplyRecord(ukDelete, action, last);
          }
          break;
        default:
          DA_ASSERT(kUnit, false);
      }
    } catch (...) {
      // Held back until the results below are recorded, then thrown on, so the failed entry
      // carries its outcome.
      error = std::current_exception();
    }
    if (!active_) {
      // Closed by the callback: nothing left to record.
      if (error) std::rethrow_exception(error);
      return;
    }
    TCacheItem* position;
    if (walk.entry_removed) {
      position = walk.next;
    } else {
      if (action != urSuspended) {
        // With A and B suspended and C answering urApplied, all three become urApplied. With
        // urRetry the walk returns to A and offers the whole run again.
        for (TCacheItem* e = walk.first_suspended; e != nullptr && e != entry; e = e->Next)
          e->Item->UpdateResult = action;
      }
      item->UpdateResult = action;
      if (action == urSuspended) {
        if (walk.first_suspended == nullptr) walk.first_suspended = entry;
      } else if (action != urRetry) {
        walk.first_suspended = nullptr;
      }
      position = action == urRetry ? (walk.first_suspended != nullptr ? walk.first_suspended : entry) : walk.next;
    }
    if (error) {
      if (renumber) ReorderItems(nullptr, roFull);
      // The failed record is current while it exists, else the next one.
      if (!walk.entry_removed) {
        current_item_ = item;
      } else if (position != nullptr) {
        current_item_ = position->Item;
      } else {
        restore_position();
      }
      std::rethrow_exception(error);
    }
    entry = position;
  }
  // Numbering waits until the walk ends, since each write_back may move records.
  if (renumber) ReorderItems(nullptr, roFull);
  restore_position();
  DoOnCacheApplied();
}

void TMemData::CommitUpdates() {
  // If a callback throws here, nothing is committed. Entries that merely failed are skipped below
  // and stay in the cache for another attempt.
  if (GetUpdatesPending()) ApplyUpdates(kAllUpdateRecKinds);
  bool renumber = false;
  for (TCacheItem* entry = cache_; entry != nullptr;) {
    TCacheItem* next = entry->Next;
    TItemHeader* item = entry->Item;
    if (item->UpdateResult != urApplied) {
      entry = next;
      continue;
    }
    RemoveCacheItem(entry);
    // Taken before the status changes below, which can alter what OmitRecord answers.
    const bool was_visible = !OmitRecord(item);
    FreeRollback(item);
    if (item->Status == isDeleted) {
      DiscardItem(item);
      renumber = renumber || was_visible;
    } else {
      item->Status = isUnmodified;
      item->UpdateResult = urNone;
      item->FilterResult = ifsNotChecked;
      renumber = renumber || OmitRecord(item) == was_visible;
    }
    entry = next;
  }
  if (renumber) ReorderItems(nullptr, roFull);
}

}  // namespace dataaccess
