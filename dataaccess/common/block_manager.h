// Record items for the in-memory record list: TBlockManager hands out items
// (an item header followed by one record) from blocks of several items and
// recycles freed items through a free list; a block is given back as soon
// as its last item is freed. Items carry a guard byte (0xDD free, 0xEE in
// use) and a serial number unique within its manager, so that a
// bookmark can tell whether its item still exists (ItemAlive) without
// reading memory that has been given back. A manager that has taken more
// than a megabyte of blocks cuts further blocks from slabs, large mappings backed
// by huge pages where the system offers them, so that a big result costs
// few page faults; slabs are prepared ahead on a thread of their own
// (slab_source.h); a slab is unmapped when its last block is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "dataaccess/common/data_types.h"

namespace dataaccess {

struct TBlockSlab;

struct TBlockHeader {
  uint16_t ItemCount = 0;
  uint16_t UsedItems = 0;
  TBlockHeader* Prev = nullptr;
  TBlockHeader* Next = nullptr;
  uint8_t Test = 0;
  TBlockSlab* Slab = nullptr;  // nullptr: the block is a heap allocation of its own
};

struct TItemHeader {
  TBlockHeader* Block;
  // Record-list links while in use, free-list links while free.
  TItemHeader* Prev;
  TItemHeader* Next;
  // The record as it was before its first change (cached updates), or nullptr.
  TItemHeader* Rollback;
  uint64_t Serial;
  int32_t Order;  // record number minus the list's offset; 0 while omitted
  TItemStatus Status;
  TUpdateRecAction UpdateResult;
  uint8_t Flag;
  TItemFilterState FilterResult;
};

inline constexpr uint8_t kItemFree = 0xDD;
inline constexpr uint8_t kItemUsed = 0xEE;

class TBlockManager {
 public:
  TBlockManager();
  TBlockManager(const TBlockManager&) = delete;
  TBlockManager& operator=(const TBlockManager&) = delete;
  ~TBlockManager();

  // Bytes of one record; set by the record list after each description.
  [[nodiscard]] int RecordSize() const { return record_size_; }
  void SetRecordSize(int value);
  [[nodiscard]] uint16_t DefaultItemCount() const { return default_item_count_; }
  void SetDefaultItemCount(uint16_t value) { default_item_count_ = value == 0 ? 1 : value; }

  // A block of item_count items, all counted as in use (guard 0xEE, a fresh
  // serial, the item state of AllocItem), linked at the head of the block
  // list. A driver that fills a block itself links its items into the record
  // list and gives unused ones back with FreeItem.
  TBlockHeader* AllocBlock(uint16_t item_count);
  // Takes a live block back for a fill of its own, as AllocBlock hands one
  // out: its free items leave the free list and every item counts as in use
  // with a fresh serial, so bookmarks of the old records read as gone. The
  // caller has released the old records' values and unlinked them.
  void ReuseBlock(TBlockHeader* block);
  void FreeBlock(TBlockHeader* block);
  // Frees every block and empties the free list.
  void FreeAllBlock();
  // A block of DefaultItemCount free items pushed on the free list in
  // address order (the block's last item becomes the head).
  void AddFreeBlock();

  // The head of the free list, adding a block when it is empty. Prev and
  // Next are the caller's to set.
  TItemHeader* AllocItem();
  // Pushes the item on the free list, or gives its block back when it was
  // the block's last item in use.
  void FreeItem(TItemHeader* item);
  void InitItem(TItemHeader* item);
  // Whether `item` of `block` is in use and still the item with `serial`.
  // Reads the item only when the block is live.
  [[nodiscard]] bool ItemAlive(const TBlockHeader* block, const TItemHeader* item, uint64_t serial) const;

  void PutRecord(TItemHeader* item, const void* rec) const;
  void GetRecord(const TItemHeader* item, void* rec) const;
  [[nodiscard]] static uint8_t* GetRecordPtr(TItemHeader* item) {
    return reinterpret_cast<uint8_t*>(item) + sizeof(TItemHeader);
  }
  [[nodiscard]] static const uint8_t* GetRecordPtr(const TItemHeader* item) {
    return reinterpret_cast<const uint8_t*>(item) + sizeof(TItemHeader);
  }
  void CopyRecord(const TItemHeader* item_src, TItemHeader* item_dest) const;

  // Item k (from 0) of a block.
  [[nodiscard]] TItemHeader* ItemOfBlock(TBlockHeader* block, int k) const;
  // Bytes from one item to the next: the header plus the record rounded up
  // so that every record starts suitably aligned for its fields.
  [[nodiscard]] size_t ItemStride() const { return stride_; }

  [[nodiscard]] TItemHeader* FirstFree() const { return first_free_; }
  [[nodiscard]] TBlockHeader* FirstBlock() const { return first_block_; }

 private:
  TBlockHeader* NewBlock(uint16_t item_count);
  // Memory for a block of `size` bytes: from a slab once the manager holds
  // enough blocks, else from the heap. Sets the block's Slab.
  void* BlockMemory(size_t size, TBlockSlab*& slab);
  void ReleaseBlockMemory(TBlockHeader* block);
  void PushFree(TItemHeader* item);
  void UnlinkFree(TItemHeader* item);

  TItemHeader* first_free_ = nullptr;
  TBlockHeader* first_block_ = nullptr;
  int record_size_ = 0;
  size_t stride_ = sizeof(TItemHeader);
  uint16_t default_item_count_ = 10;
  uint64_t next_serial_ = 1;
  size_t block_bytes_ = 0;  // bytes of blocks taken since the manager was last emptied
  TBlockSlab* current_slab_ = nullptr;
  std::unordered_set<const TBlockHeader*> live_blocks_;
};

}  // namespace dataaccess
