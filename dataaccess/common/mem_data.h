// TMemData, the in-memory record list every query result lives in: a
// doubly linked list of record items (TBlockManager) with a current
// position, record numbers kept as Order + RecordNoOffset and repaired from
// the nearer end, bookmarks, and the places where local sorting, local
// filtering and cached updates act on the list. Driver record sets derive
// from it and append fetched rows (AppendRecord, or whole blocks linked
// directly) and answer Fetch.
//
// Sorting, filter expressions and cached updates hook in through the
// protected virtual operations below; the base has no sort columns, no
// filter expression and records no changes, and every hook then does
// nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "dataaccess/common/block_manager.h"
#include "dataaccess/common/data.h"

namespace dataaccess {

enum TReorderOption { roInsert = 0, roDelete = 1, roFull = 2 };

class TMemData : public TData {
 public:
  TMemData();
  ~TMemData() override;

  void Reopen() override;
  void InitFields() override;
  void ClearFields() override;

  // ---- Navigation ----------------------------------------------------------------
  // Nothing at Bof, at Eof or without a current item; an omitted current
  // item moves on to the next record.
  void GetRecord(void* rec_buf) override;
  // rec_buf may be nullptr to move without copying.
  void GetNextRecord(void* rec_buf) override;
  void GetPriorRecord(void* rec_buf) override;
  void SetToBegin() override;
  void SetToEnd() override;
  [[nodiscard]] int GetRecordCount() override { return record_count_; }
  [[nodiscard]] int GetRecordNo() override;
  // Out of range leaves the position unchanged (after asking the driver
  // for more rows when the walk runs off the end).
  void SetRecordNo(int value) override;

  // ---- Editing ---------------------------------------------------------------------
  void PutRecord(void* rec_buf) override;
  void AppendRecord(void* rec_buf) override;
  void InsertRecord(void* rec_buf) override;
  void UpdateRecord(void* rec_buf) override;
  void DeleteRecord() override;

  // ---- Bookmarks ---------------------------------------------------------------------
  void GetBookmark(TRecBookmark* bookmark) override;
  void SetToBookmark(const TRecBookmark* bookmark) override;
  [[nodiscard]] bool BookmarkValid(const TRecBookmark* bookmark) override;
  [[nodiscard]] int CompareBookmarks(const TRecBookmark* bookmark1, const TRecBookmark* bookmark2) override;

  [[nodiscard]] TItemStatus GetUpdateStatus() override;
  [[nodiscard]] TUpdateRecAction GetUpdateResult() override;

  // ---- Filter state of items --------------------------------------------------------
  void SetFilterItemTypes(TItemTypes value) override;
  // Forgets every item's filter result, renumbers, and sets Eof when no
  // record is visible.
  void FilterUpdated() override;
  // Whether the item is hidden (computed once, kept in the item).
  [[nodiscard]] bool OmitRecord(TItemHeader* item);
  void ClearItemsOmittedStatus();

  // ---- Driver support ------------------------------------------------------------------
  // Reads the next block of rows; answers whether rows came. The base has none.
  virtual bool Fetch(bool fetch_back = false) { return false; }
  // Lets OnGetCachedBuffer compute the cached values of fresh items (first
  // and last nullptr: the whole list); only without a calculated area.
  void UpdateCachedBuffer(TItemHeader* first_item, TItemHeader* last_item);
  // Numbers freshly linked items (while a filter is active).
  void InitItemsOrder(TItemHeader* item, bool counted, bool backward);
  // Fills the record-number cache with the visible items in list order.
  void PrepareRecNoCache();
  // Renumbers from `item` (roInsert, roDelete) or the whole list (roFull).
  void ReorderItems(TItemHeader* item, TReorderOption mode);

  // ---- Local sorting ---------------------------------------------------------------------
  [[nodiscard]] const String& IndexFieldNames() const { return index_field_names_; }
  virtual void SetIndexFieldNames(const String& value);
  // Sorts the whole list by the sort columns; nothing without them.
  virtual void SortItems() {}

  [[nodiscard]] TBlockManager& BlockMan() { return block_man_; }
  [[nodiscard]] TItemHeader* FirstItem() const { return first_item_; }
  [[nodiscard]] TItemHeader* LastItem() const { return last_item_; }
  [[nodiscard]] TItemHeader* CurrentItem() const { return current_item_; }
  [[nodiscard]] int RefreshIteration() const { return refresh_iteration_; }

 protected:
  void InitData() override;
  void FreeData() override;
  [[nodiscard]] bool GetEof() override { return current_item_ == nullptr && eof_; }
  [[nodiscard]] bool GetBof() override { return current_item_ == nullptr && bof_; }

  // Links a new item before the current one (after the last at Eof, before
  // the first at Bof) and makes it current.
  void AddRecord(void* rec_buf);
  // Unlinks and frees the current item.
  void RemoveRecord();
  // Unlinks an item; its successor (or predecessor) becomes current.
  void UnlinkItem(TItemHeader* item);
  [[nodiscard]] bool ItemAlive(const TRecBookmark* bookmark) const;

  // Local sorting hooks.
  [[nodiscard]] virtual bool HasSortColumns() const { return false; }
  virtual void ParseIndexFieldNames() {}
  virtual void ClearSortColumns() {}
  // Compares two records on the sort columns: negative, 0 or positive.
  [[nodiscard]] virtual int CompareRecs(void* rec_buf1, void* rec_buf2) { return 0; }
  // Moves the item to its place; `direction` is the comparison of its
  // record with the reference (the previous version or neighbour).
  virtual void Reposition(TItemHeader* item, int direction) {}

  // Local filter hook: whether the record passes the filter callbacks and
  // the filter expression (the base checks the callbacks).
  [[nodiscard]] virtual bool RecordPassesFilter(void* rec_buf);

  // Cached-update hooks, called only while CachedUpdates is on and
  // LocalUpdate off: record an insertion, record a change before the new
  // record is stored, delete as a pending change; FreeCachedItems releases
  // rollback items and entries when the list is freed.
  virtual void CacheAppend(TItemHeader* item) {}
  virtual void CacheUpdate(TItemHeader* item) {}
  virtual void CacheDelete() {}
  virtual void FreeCachedItems(bool release_values) {}

  [[nodiscard]] void* ItemRec(TItemHeader* item) const { return TBlockManager::GetRecordPtr(item); }

  int refresh_iteration_ = 0;
  String index_field_names_;
  std::vector<TItemHeader*> rec_no_cache_;
  TItemHeader* first_item_ = nullptr;
  TItemHeader* last_item_ = nullptr;
  TItemHeader* current_item_ = nullptr;
  TBlockManager block_man_;

 private:
  void CommitBlobs(void* rec_buf);
};

}  // namespace dataaccess
