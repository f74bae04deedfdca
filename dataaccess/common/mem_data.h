// TMemData, the in-memory record list every query result lives in: a
// doubly linked list of record items (TBlockManager) with a current
// position, record numbers kept as Order + RecordNoOffset and repaired from
// the nearer end, bookmarks, and the places where local sorting, local
// filtering and cached updates act on the list. Driver record sets derive
// from it and append fetched rows (AppendRecord, or whole blocks linked
// directly) and answer Fetch.
//
// Local sorting (local_sort.cpp, field_compare.cpp), the local filter
// expression (local_filter.cpp) and cached updates (cached_updates.cpp)
// act on the list through the protected operations below.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "dataaccess/common/block_manager.h"
#include "dataaccess/common/data.h"
#include "dataaccess/common/local_sort.h"

namespace dataaccess {

class TFilterExpression;

enum TReorderOption { roInsert = 0, roDelete = 1, roFull = 2 };

// One record with a pending change, in the order records first changed.
struct TCacheItem {
  TItemHeader* Item = nullptr;
  TCacheItem* Next = nullptr;
  TCacheItem* Prev = nullptr;
};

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
  // Unlinks and frees the current item (no change is recorded).
  void RemoveRecord();

  // ---- Bookmarks ---------------------------------------------------------------------
  void GetBookmark(TRecBookmark* bookmark) override;
  void SetToBookmark(const TRecBookmark* bookmark) override;
  [[nodiscard]] bool BookmarkValid(const TRecBookmark* bookmark) override;
  [[nodiscard]] int CompareBookmarks(const TRecBookmark* bookmark1, const TRecBookmark* bookmark2) override;

  // ---- Cached updates ----------------------------------------------------------------
  [[nodiscard]] TItemStatus GetUpdateStatus() override;
  [[nodiscard]] TUpdateRecAction GetUpdateResult() override;
  [[nodiscard]] bool HasUpdatedOrDeletedRecords() override;
  // The buffers ApplyUpdates fills for OnApplyRecord (lent, not owned).
  void SetCacheRecBuf(void* new_buf, void* old_buf) override;
  // Hands each pending change of the requested kinds (TUpdateRecKind bits)
  // to OnApplyRecord in the order the records first changed and records
  // the answer. An exception from the callback ends the walk after the
  // failing record's result is recorded; that record is then current when
  // it still exists.
  void ApplyUpdates(TUpdateRecKinds update_rec_kinds) override;
  // Applies what is pending, then makes applied changes final.
  void CommitUpdates() override;
  void CancelUpdates() override;
  // Counts applied changes as pending again.
  void RestoreUpdates() override;
  // Undoes the pending change of the current record.
  void RevertRecord() override;
  // The current record as it was before its first change.
  void GetOldRecord(void* rec_buf) override;
  [[nodiscard]] TCacheItem* Cache() const { return cache_; }

  // ---- Filter --------------------------------------------------------------------------
  // On an active store the text is parsed first; a bad text raises and
  // leaves the old text and expression. The caller runs FilterUpdated.
  void SetFilterText(const String& value) override;
  [[nodiscard]] bool IsFilterActive() const override;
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
  // A visible item whose Order was `order` no longer counts (it is hidden
  // now, or unlinked); record_count_ already leaves it out. `item` is the
  // item itself while linked, else the one now in its place.
  void NumberLeft(TItemHeader* item, int32_t order);
  // Folds pending gaps into the numbers (before items are numbered anew).
  void SettleNumbers();
  // The record number of a visible item.
  [[nodiscard]] int64_t NumberOf(const TItemHeader* item) const;
  // Whether the item is the last (first) visible one while hidden items
  // follow (precede) it.
  [[nodiscard]] bool IsLastNumbered(TItemHeader* item);
  [[nodiscard]] bool IsFirstNumbered(TItemHeader* item);

  // ---- Local sorting and comparison -------------------------------------------------------
  [[nodiscard]] const String& IndexFieldNames() const { return index_field_names_; }
  // Stores the text; an active store parses it and sorts, a prepared one
  // parses it. Raises Exception "Invalid IndexFieldNames format!" or
  // "Field <name> not found" with the columns before the bad one kept and
  // the order not applied.
  virtual void SetIndexFieldNames(const String& value);
  [[nodiscard]] const TSortColumns& IndexFields() const { return index_fields_; }
  // Sorts the whole list by the sort columns (stable: equal keys keep their
  // order) and renumbers; nothing without them. A comparison error leaves
  // the list as it was.
  virtual void SortItems();
  // A new column's defaults before its modifiers are read.
  virtual void SetSortDefaults(TSortColumn* sort_column);

  // Text comparisons, -1, 0 or 1; s1 is the value, s2 the field's text.
  [[nodiscard]] virtual int CompareAnsiBuf(const char* s1, const char* s2, TCompareOptions options);
  [[nodiscard]] virtual int CompareAnsiStr(const AnsiString& s1, const AnsiString& s2, TCompareOptions options);
  // s1 against the first Length(s1) characters of s2.
  [[nodiscard]] virtual int CompareWideStrPrefix(const String& s1, const String& s2, TCompareOptions options);
  [[nodiscard]] virtual int CompareWideStr(const String& s1, const String& s2, TCompareOptions options);
  // With coPartialCompare: 0 when s1 occurs in s2, else 1. With
  // coPartialKey: s1 against the start of s2.
  [[nodiscard]] virtual int CompareAnsiStrEx(const AnsiString& s1, const AnsiString& s2, TCompareOptions options);
  [[nodiscard]] virtual int CompareWideStrEx(const String& s1, const String& s2, TCompareOptions options);
  // Compares the value at value_ptr, of type value_type in the form
  // GetFieldBuf gives (a dcVariant value is a slot holding its holder),
  // with field `field_desc` of rec_buf: negative, 0 or positive as the
  // value is less than, equal to or greater than the field. A text value
  // against a field without a text form raises EConvertError "Cannot
  // convert type".
  [[nodiscard]] virtual int CompareFieldValue(const void* value_ptr, TDataTypeCode value_type,
                                              TFieldDesc* field_desc, void* rec_buf, TCompareOptions options);
  // Two records on one column or one field; nulls sort first.
  [[nodiscard]] virtual int CompareFields(void* rec_buf1, void* rec_buf2, TSortColumn* sort_column);
  [[nodiscard]] virtual int CompareFields(void* rec_buf1, void* rec_buf2, TFieldDesc* field_desc,
                                          TCompareOptions options);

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

  // Links a new item of the given status before the current one (after the
  // last at Eof, before the first at Bof) and makes it current.
  void AddRecord(void* rec_buf, TItemStatus status = isUnmodified);
  // Unlinks an item; its successor (or predecessor) becomes current.
  void UnlinkItem(TItemHeader* item);
  [[nodiscard]] bool ItemAlive(const TRecBookmark* bookmark) const;

  // Local sorting.
  [[nodiscard]] virtual bool HasSortColumns() const { return index_fields_.Count() > 0; }
  virtual void ParseIndexFieldNames();
  virtual void ClearSortColumns() { index_fields_.Clear(); }
  // Compares two records on the sort columns: negative, 0 or positive.
  [[nodiscard]] virtual int CompareRecs(void* rec_buf1, void* rec_buf2);
  // Moves the item to its place; `direction` is the comparison of its
  // record with the reference (the previous version or neighbour).
  virtual void Reposition(TItemHeader* item, int direction);

  // A dcVariant value against a field's variant (both given by their holders).
  [[nodiscard]] int CompareVariants(const void* value_holder, const void* field_holder, TCompareOptions options);

  // Local filter: whether the record passes the filter callbacks and the
  // filter expression.
  [[nodiscard]] virtual bool RecordPassesFilter(void* rec_buf);
  void CreateFilterExpression() override;
  void FreeFilterExpression() override;

  // Cached updates, called only while CachedUpdates is on and LocalUpdate
  // off: record an insertion, record a change before the new record is
  // stored, delete as a pending change; FreeCachedItems releases rollback
  // items and entries when the list is freed.
  virtual void CacheAppend(TItemHeader* item);
  virtual void CacheUpdate(TItemHeader* item);
  virtual void CacheDelete();
  virtual void FreeCachedItems(bool release_values);
  [[nodiscard]] bool GetUpdatesPending() override;
  // Returns an updated record to the version before its first change and
  // moves it to its place; answers whether it moved (numbers are then stale).
  bool RollbackItem(TItemHeader* item);
  // Undoes the item's pending change; with `renumber` the record numbers
  // are repaired at once.
  void RevertItem(TItemHeader* item, bool renumber);

  [[nodiscard]] void* ItemRec(TItemHeader* item) const { return TBlockManager::GetRecordPtr(item); }

  int refresh_iteration_ = 0;
  String index_field_names_;
  TSortColumns index_fields_;
  std::unique_ptr<TFilterExpression> filter_expression_;
  TCacheItem* cache_ = nullptr;
  TCacheItem* last_cache_item_ = nullptr;
  std::vector<TItemHeader*> rec_no_cache_;
  // Numbers with gaps: once a record leaves the middle of a long list the
  // Orders of the others stay as they are and each record that leaves is
  // counted here (a Fenwick tree over its number at that time), so a number
  // is Order + offset less the gaps before it and no walk renumbers the
  // rest. Empty: no gaps pending.
  std::vector<int32_t> gaps_;
  TItemHeader* first_item_ = nullptr;
  TItemHeader* last_item_ = nullptr;
  TItemHeader* current_item_ = nullptr;
  TBlockManager block_man_;

 private:
  struct TApplyWalk;

  void CommitBlobs(void* rec_buf);
  // Numbers after the item's visibility may have changed (its filter
  // result is forgotten first).
  void Renumber(TItemHeader* item, bool was_visible);
  // Unlinks and frees an item with its complex values.
  void DiscardItem(TItemHeader* item);
  void AddCacheItem(TItemHeader* item);
  // Unlinks the entry (ApplyUpdates walks in progress follow) and frees it.
  void RemoveCacheItem(TCacheItem* entry);
  [[nodiscard]] TCacheItem* FindCacheItem(const TItemHeader* item) const;
  // Releases the rollback item's values and frees it.
  void FreeRollback(TItemHeader* item);
  // Gives the rollback record its own blob where the record's blob was
  // edited in place, so that the version before the first change keeps
  // its content.
  void SeparateRollbackBlobs(TItemHeader* item);
  // A change of `item` that was applied already is the server's row now:
  // the item counts as unmodified before it changes again.
  void SettleApplied(TItemHeader* item);

  TApplyWalk* apply_walk_ = nullptr;
  // The cache entry of each item that has one.
  std::unordered_map<const TItemHeader*, TCacheItem*> cache_index_;
};

}  // namespace dataaccess
