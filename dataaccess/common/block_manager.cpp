/*
 * Carves record items out of larger memory blocks and recycles them. NewBlock gets its memory
 * through BlockMemory, from the heap at first and later from a slab shared by several blocks, and
 * enters the block in the block list and in live_blocks_. AllocItem takes items from one free list
 * that runs across the blocks; FreeItem puts them back, or releases the block along with its last
 * used item. Items handed out take the next serial, which ItemAlive compares so that a reused
 * address is not mistaken for the old item.
 */
#include "dataaccess/common/block_manager.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/slab_source.h"
#include "platform/core/sysexcept.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "MemData";
constexpr size_t kAlign = alignof(TItemHeader);
// Rounded up so that the first item header behind the block header is aligned; ItemOfBlock and
// ItemAlive both count from this offset.
constexpr size_t kBlockHeaderSize = (sizeof(TBlockHeader) + kAlign - 1) / kAlign * kAlign;

size_t RoundUp(size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

// Blocks come from slabs once a manager has taken this many bytes of blocks;
// smaller stores keep to the heap.
constexpr size_t kSlabThreshold = size_t{1} << 20;
constexpr size_t kSlabSize = size_t{4} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

// Blocks are cut from Base upwards and Used only grows, so the space of a freed block is not
// handed out again; LiveBlocks tells when the whole slab can go.
struct TBlockSlab {
  uint8_t* Base = nullptr;
  size_t Used = 0;
  int LiveBlocks = 0;
};

namespace {

// The process's slabs, prepared ahead of need by a thread of their own.
TSlabSource& Slabs() {
  static TSlabSource source(kSlabSize, kHugePage);
  return source;
}

// A slab of kSlabSize bytes aligned to a huge page, or nullptr when the
// system refuses the mapping.
TBlockSlab* MapSlab() {
  uint8_t* base = Slabs().Take();
  if (base == nullptr) return nullptr;
  auto* slab = new TBlockSlab;
  slab->Base = base;
  return slab;
}

// Unmapped here rather than through the source, which a store destroyed at
// exit may outlive.
void UnmapSlab(TBlockSlab* slab) {
  munmap(slab->Base, kSlabSize);
  delete slab;
}

// Leaves Block, Prev and Next alone. An item still on the free list must be unlinked first, since
// its new flag no longer shows that it is there.
void MarkUsed(TItemHeader* item, uint64_t serial) {
  item->Flag = kItemUsed;
  item->Serial = serial;
  item->Rollback = nullptr;
  item->Status = isUnmodified;
  item->UpdateResult = urNone;
  item->Order = 0;
  item->FilterResult = ifsNotChecked;
}

}  // namespace

TBlockManager::TBlockManager() = default;

TBlockManager::~TBlockManager() { FreeAllBlock(); }

// With an alignment of 8, a record of 13 bytes takes 16 behind its item header. The stride applies
// to existing blocks too, so changing it while blocks are live would make ItemOfBlock compute
// wrong addresses for their items.
void TBlockManager::SetRecordSize(int value) {
  record_size_ = value;
  stride_ = sizeof(TItemHeader) + RoundUp(static_cast<size_t>(value > 0 ? value : 0));
}

TItemHeader* TBlockManager::ItemOfBlock(TBlockHeader* block, int k) const {
  return reinterpret_cast<TItemHeader*>(reinterpret_cast<uint8_t*>(block) + kBlockHeaderSize +
                                        static_cast<size_t>(k) * stride_);
}

void* TBlockManager::BlockMemory(size_t size, TBlockSlab*& slab) {
  slab = nullptr;
  // The quarter limit sends blocks over 1 MB to the heap, so less than that is left unused at the
  // end of a slab when the next one is started. block_bytes_ does not yet include the block being
  // requested.
  if (block_bytes_ >= kSlabThreshold && size <= kSlabSize / 4) {
    // A full slab is unmapped when its last block is freed.
    if (current_slab_ == nullptr || kSlabSize - current_slab_->Used < size) current_slab_ = MapSlab();
    if (current_slab_ != nullptr) {
      slab = current_slab_;
      void* p = slab->Base + slab->Used;
      // Rounding keeps the start of the next block aligned.
      slab->Used += RoundUp(size);
      ++slab->LiveBlocks;
      return p;
    }
  }
  // Also reached when no slab could be mapped; slab is then still nullptr, which tells
  // ReleaseBlockMemory to use free.
  return std::malloc(size);
}

void TBlockManager::ReleaseBlockMemory(TBlockHeader* block) {
  TBlockSlab* slab = block->Slab;
  if (slab == nullptr) {
    std::free(block);
    return;
  }
  if (--slab->LiveBlocks > 0) return;
  // Otherwise BlockMemory would go on cutting blocks from a slab that is unmapped and deleted.
  if (slab == current_slab_) current_slab_ = nullptr;
  UnmapSlab(slab);
}

TBlockHeader* TBlockManager::NewBlock(uint16_t item_count) {
  const size_t size = kBlockHeaderSize + item_count * stride_;
  TBlockSlab* slab = nullptr;
  void* p = BlockMemory(size, slab);
  if (p == nullptr) throw platform::EOutOfMemory(u"Out of memory");
  // FreeBlock does not subtract this, so a manager past the slab threshold stays there until
  // FreeAllBlock.
  block_bytes_ += size;
  // Only the block header is initialised; the caller must set up every item header, and the record
  // bytes stay undefined.
  auto* block = new (p) TBlockHeader;
  block->Slab = slab;
  block->ItemCount = item_count;
  block->Next = first_block_;
  if (first_block_ != nullptr) first_block_->Prev = block;
  first_block_ = block;
  live_blocks_.insert(block);
  return block;
}

TBlockHeader* TBlockManager::AllocBlock(uint16_t item_count) {
  DA_ASSERT(kUnit, item_count > 0);
  TBlockHeader* block = NewBlock(item_count);
  block->UsedItems = item_count;
  for (int k = 0; k < item_count; ++k) {
    TItemHeader* item = ItemOfBlock(block, k);
    item->Block = block;
    item->Prev = item->Next = nullptr;
    MarkUsed(item, next_serial_++);
  }
  return block;
}

void TBlockManager::ReuseBlock(TBlockHeader* block) {
  DA_ASSERT(kUnit, block != nullptr && live_blocks_.contains(block));
  for (int k = 0; k < block->ItemCount; ++k) {
    TItemHeader* item = ItemOfBlock(block, k);
    // Must come before the links are cleared and the flag is changed, or the free list would be
    // cut at this item.
    if (item->Flag == kItemFree) UnlinkFree(item);
    item->Block = block;
    item->Prev = item->Next = nullptr;
    MarkUsed(item, next_serial_++);
  }
  block->UsedItems = block->ItemCount;
}

// Does not touch the free list: free items of the block must have been unlinked already, as
// FreeItem does, or the list would point into released memory.
void TBlockManager::FreeBlock(TBlockHeader* block) {
  if (block->Prev != nullptr)
    block->Prev->Next = block->Next;
  else
    first_block_ = block->Next;
  if (block->Next != nullptr) block->Next->Prev = block->Prev;
  live_blocks_.erase(block);
  ReleaseBlockMemory(block);
}

void TBlockManager::FreeAllBlock() {
  while (first_block_ != nullptr) {
    TBlockHeader* next = first_block_->Next;
    ReleaseBlockMemory(first_block_);
    first_block_ = next;
  }
  // Starts again on the heap. next_serial_ is not reset, so serials from before stay unique.
  block_bytes_ = 0;
  live_blocks_.clear();
  first_free_ = nullptr;
}

void TBlockManager::PushFree(TItemHeader* item) {
  item->Prev = nullptr;
  item->Next = first_free_;
  if (first_free_ != nullptr) first_free_->Prev = item;
  first_free_ = item;
}

void TBlockManager::UnlinkFree(TItemHeader* item) {
  if (item->Prev != nullptr)
    item->Prev->Next = item->Next;
  else
    first_free_ = item->Next;
  if (item->Next != nullptr) item->Next->Prev = item->Prev;
  item->Prev = item->Next = nullptr;
}

void TBlockManager::AddFreeBlock() {
  TBlockHeader* block = NewBlock(default_item_count_);
  block->UsedItems = 0;
  for (int k = 0; k < default_item_count_; ++k) {
    TItemHeader* item = ItemOfBlock(block, k);
    item->Block = block;
    item->Flag = kItemFree;
    // Serials in use start at 1, so 0 matches no item handed out.
    item->Serial = 0;
    PushFree(item);
  }
}

TItemHeader* TBlockManager::AllocItem() {
  if (first_free_ == nullptr) AddFreeBlock();
  TItemHeader* item = first_free_;
  DA_ASSERT(kUnit, item->Flag == kItemFree);
  UnlinkFree(item);
  MarkUsed(item, next_serial_++);
  ++item->Block->UsedItems;
  return item;
}

// In a block of 3 with two items used, the first call pushes its item and lowers UsedItems to 1.
// The second finds 1, takes the other two items off the free list and frees the block, so the item
// pointer is invalid afterwards.
void TBlockManager::FreeItem(TItemHeader* item) {
  DA_ASSERT(kUnit, item->Flag == kItemUsed);
  item->Flag = kItemFree;
  TBlockHeader* block = item->Block;
  if (block->UsedItems > 1) {
    PushFree(item);
    --block->UsedItems;
    return;
  }
  for (int k = 0; k < block->ItemCount; ++k) {
    TItemHeader* other = ItemOfBlock(block, k);
    // This item was never pushed on the free list, so it must not be unlinked.
    if (other == item) continue;
    DA_ASSERT(kUnit, other->Flag == kItemFree);
    UnlinkFree(other);
  }
  FreeBlock(block);
}

void TBlockManager::InitItem(TItemHeader* item) {
  item->Rollback = nullptr;
  item->Status = isUnmodified;
  item->UpdateResult = urNone;
}

bool TBlockManager::ItemAlive(const TBlockHeader* block, const TItemHeader* item, uint64_t serial) const {
  // The set is searched by address alone, so a released block is never read.
  if (block == nullptr || item == nullptr || !live_blocks_.contains(block)) return false;
  const auto* first = reinterpret_cast<const uint8_t*>(block) + kBlockHeaderSize;
  const auto* p = reinterpret_cast<const uint8_t*>(item);
  // Accepts only exact item starts: with a stride of 100, offset 200 is item 2, while 250 is
  // refused.
  if (p < first || p >= first + block->ItemCount * stride_ || (p - first) % stride_ != 0) return false;
  // A new block may lie at the address of a released one; the serial then tells the items apart.
  return item->Flag == kItemUsed && item->Serial == serial && item->Block == block;
}

// Copies the plain record bytes without the alignment padding; whatever pointers in the record
// refer to is not duplicated.
void TBlockManager::PutRecord(TItemHeader* item, const void* rec) const {
  std::memcpy(GetRecordPtr(item), rec, static_cast<size_t>(record_size_));
}

void TBlockManager::GetRecord(const TItemHeader* item, void* rec) const {
  std::memcpy(rec, GetRecordPtr(item), static_cast<size_t>(record_size_));
}

// The item headers stay as they are, so the destination keeps its own links, serial and status.
void TBlockManager::CopyRecord(const TItemHeader* item_src, TItemHeader* item_dest) const {
  std::memcpy(GetRecordPtr(item_dest), GetRecordPtr(item_src), static_cast<size_t>(record_size_));
}

}  // namespace dataaccess
