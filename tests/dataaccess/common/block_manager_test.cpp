/*
 * Checks three allocators through their public calls: a manager that carves blocks into fixed-size
 * record items, a heap of reference-counted string buffers, and a source that hands out large
 * zeroed memory slabs. Items go from a manager-wide free list to the caller and back, and a block
 * leaves when its last used item does. Serial numbers tell a live item from an earlier one at the
 * same address. The record size is set before the first allocation. The threaded tests join their
 * workers before shared results are read.
 */
#include "dataaccess/common/block_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/common/slab_source.h"
#include "dataaccess/common/string_heap.h"
#include "platform/core/sysexcept.h"

using namespace dataaccess;

namespace {

// Walks the manager's single free list, so the count spans all blocks, not one.
int FreeCount(const TBlockManager& m) {
  int n = 0;
  for (TItemHeader* i = m.FirstFree(); i != nullptr; i = i->Next) ++n;
  return n;
}

int BlockCount(const TBlockManager& m) {
  int n = 0;
  for (TBlockHeader* b = m.FirstBlock(); b != nullptr; b = b->Next) ++n;
  return n;
}

}  // namespace

TEST(BlockManager, ItemsComeTenToABlockLastFirst) {
  TBlockManager m;
  m.SetRecordSize(13);
  TItemHeader* first = m.AllocItem();
  EXPECT_EQ(BlockCount(m), 1);
  // The first allocation creates a block of ten items and takes one of them, which leaves nine on
  // the free list.
  EXPECT_EQ(FreeCount(m), 9);
  EXPECT_EQ(first, m.ItemOfBlock(first->Block, 9));  // the block's last item was pushed last
  EXPECT_EQ(first->Flag, kItemUsed);
  EXPECT_EQ(first->Status, isUnmodified);
  EXPECT_EQ(first->UpdateResult, urNone);
  EXPECT_EQ(first->FilterResult, ifsNotChecked);
  EXPECT_EQ(first->Block->UsedItems, 1);
  // Records are aligned for their UTF-16 values whatever the odd record size.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(TBlockManager::GetRecordPtr(first)) % alignof(TItemHeader), 0u);
  // An odd record size such as 13 has to be padded in the stride, or the second item's header
  // would start misaligned.
  EXPECT_EQ(m.ItemStride() % alignof(TItemHeader), 0u);
}

TEST(BlockManager, LastFreedItemGivesTheBlockBack) {
  TBlockManager m;
  m.SetRecordSize(5);
  std::vector<TItemHeader*> items;
  for (int i = 0; i < 12; ++i) items.push_back(m.AllocItem());
  EXPECT_EQ(BlockCount(m), 2);
  // The block pointer is taken while items[0] is still allocated, since the header holding it goes
  // away with the block. Afterwards it is only compared, not followed.
  TBlockHeader* block = items[0]->Block;
  // Items 0 to 9 fill the first block and 10 and 11 sit in the second, so the tenth free empties
  // the first block. The nine items freed before it must leave the free list too, or the list
  // would point into released memory.
  for (int i = 0; i < 10; ++i) m.FreeItem(items[static_cast<size_t>(i)]);
  EXPECT_EQ(BlockCount(m), 1);
  EXPECT_NE(m.FirstBlock(), block);
  EXPECT_EQ(FreeCount(m), 8);  // only the other block's free items remain
  for (TItemHeader* i = m.FirstFree(); i != nullptr; i = i->Next) EXPECT_NE(i->Block, block);
  m.FreeItem(items[10]);
  m.FreeItem(items[11]);
  EXPECT_EQ(BlockCount(m), 0);
  EXPECT_EQ(m.FirstFree(), nullptr);
}

TEST(BlockManager, GuardBytesCatchDoubleFree) {
  TBlockManager m;
  m.SetRecordSize(1);
  TItemHeader* a = m.AllocItem();
  // The second item keeps the block in use after the first is freed. Without it the block would be
  // given back, and the repeated free would touch released memory instead of meeting the guard
  // bytes.
  TItemHeader* b = m.AllocItem();
  m.FreeItem(a);
  EXPECT_THROW(m.FreeItem(a), platform::EAssertionFailed);
  m.FreeItem(b);
}

TEST(BlockManager, DriverBlocksAndItemIdentity) {
  TBlockManager m;
  m.SetRecordSize(7);
  // A block requested directly arrives with all its items already counted as used, unlike one made
  // by AllocItem, which hands out a single item.
  TBlockHeader* block = m.AllocBlock(3);
  EXPECT_EQ(block->UsedItems, 3);
  TItemHeader* i0 = m.ItemOfBlock(block, 0);
  TItemHeader* i2 = m.ItemOfBlock(block, 2);
  EXPECT_EQ(i0->Flag, kItemUsed);
  EXPECT_TRUE(m.ItemAlive(block, i2, i2->Serial));
  // An unused slot goes back through FreeItem.
  const uint64_t serial = i2->Serial;
  // The other two items are still used, so the block stays and the freed item becomes the head of
  // the free list. The next AllocItem therefore returns the same address.
  m.FreeItem(i2);
  EXPECT_FALSE(m.ItemAlive(block, i2, serial));
  EXPECT_EQ(m.FirstFree(), i2);
  // Reused memory is a different item.
  TItemHeader* again = m.AllocItem();
  EXPECT_EQ(again, i2);
  // The address and block match again, so only the serial, renewed on reuse, shows that the old
  // reference is stale.
  EXPECT_FALSE(m.ItemAlive(block, again, serial));
  EXPECT_TRUE(m.ItemAlive(block, again, again->Serial));

  const char rec[7] = {1, 2, 3, 4, 5, 6, 7};
  char out[7] = {};
  m.PutRecord(i0, rec);
  m.CopyRecord(i0, again);
  m.GetRecord(again, out);
  EXPECT_EQ(std::memcmp(rec, out, 7), 0);

  // A freed block is not read at all.
  const uint64_t s0 = i0->Serial;
  // The serial is copied out first because the item header disappears with its block.
  m.FreeBlock(block);
  EXPECT_FALSE(m.ItemAlive(block, i0, s0));
}

// A big store: blocks beyond the first megabyte share slabs. Every record
// keeps its bytes while neighbours come and go, a block freed in the middle
// of a slab is no longer alive, and emptying the manager leaves nothing.
TEST(BlockManager, ManyBlocksKeepTheirRecordsApart) {
  TBlockManager m;
  constexpr int kRecordSize = 997;
  constexpr int kItems = 25;
  constexpr int kBlocks = 1200;  // about 30 MB
  m.SetRecordSize(kRecordSize);
  // Each record is filled with one byte value, (tag + k) modulo 256, so adjacent records differ.
  // Block 1000, item 24 gives 1024 & 0xFF = 0.
  auto fill = [&](TBlockHeader* block, int tag) {
    for (int k = 0; k < kItems; ++k)
      std::memset(TBlockManager::GetRecordPtr(m.ItemOfBlock(block, k)), (tag + k) & 0xFF, kRecordSize);
  };
  auto intact = [&](TBlockHeader* block, int tag) {
    for (int k = 0; k < kItems; ++k) {
      const uint8_t* rec = TBlockManager::GetRecordPtr(m.ItemOfBlock(block, k));
      // Every byte is compared, so an overwrite at either end of a record by a header or a
      // neighbour shows up.
      for (int b = 0; b < kRecordSize; ++b)
        if (rec[b] != ((tag + k) & 0xFF)) return false;
      if (reinterpret_cast<uintptr_t>(rec) % alignof(TItemHeader) != 0) return false;
    }
    return true;
  };
  std::vector<TBlockHeader*> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    blocks.push_back(m.AllocBlock(kItems));
    fill(blocks.back(), i);
  }
  // Every other block goes, then new ones take the room.
  TItemHeader* gone = m.ItemOfBlock(blocks[601], 3);
  const uint64_t gone_serial = gone->Serial;
  // Frees the 600 odd-numbered blocks, 601 among them, and leaves a hole beside every survivor.
  for (int i = 1; i < kBlocks; i += 2) m.FreeBlock(blocks[static_cast<size_t>(i)]);
  // This has to run before the refill, which replaces the pointer in blocks[601].
  EXPECT_FALSE(m.ItemAlive(blocks[601], gone, gone_serial));
  for (int i = 1; i < kBlocks; i += 2) {
    blocks[static_cast<size_t>(i)] = m.AllocBlock(kItems);
    // The new block gets the tag of the one it replaces, so a single loop can check all 1200
    // blocks by index.
    fill(blocks[static_cast<size_t>(i)], i);
  }
  for (int i = 0; i < kBlocks; ++i) ASSERT_TRUE(intact(blocks[static_cast<size_t>(i)], i)) << i;
  // Block 900 is even and so was not freed; 24 is the last index of its 25 items.
  TItemHeader* kept = m.ItemOfBlock(blocks[900], 24);
  EXPECT_TRUE(m.ItemAlive(blocks[900], kept, kept->Serial));
  EXPECT_EQ(BlockCount(m), kBlocks);
  // Items given back one by one free their block with the last one.
  for (int k = 0; k < kItems; ++k) m.FreeItem(m.ItemOfBlock(blocks[1000], k));
  EXPECT_EQ(BlockCount(m), kBlocks - 1);
  m.FreeAllBlock();
  EXPECT_EQ(BlockCount(m), 0);
  EXPECT_EQ(m.FirstFree(), nullptr);
  // The emptied manager starts over.
  TItemHeader* again = m.AllocItem();
  // The record size survives FreeAllBlock, so a full-size record can be written without setting it
  // again.
  std::memset(TBlockManager::GetRecordPtr(again), 7, kRecordSize);
  m.FreeItem(again);
}

TEST(StringHeap, SizeClassesAndLargeBuffers) {
  TStringHeap heap;
  EXPECT_TRUE(heap.Empty());
  EXPECT_EQ(heap.NewBuf(0), nullptr);
  const struct {
    int size;
    int32_t capacity;
  } cases[] = {{1, 8}, {8, 8}, {9, 16}, {2000, 2000}};
  // Small sizes round up to a multiple of 8, so 9 gives 16, while 2000 is already a multiple and
  // stays as it is.
  for (const auto& c : cases) {
    void* buf = heap.NewBuf(c.size);
    EXPECT_EQ(TStringHeap::BufSize(buf), c.capacity) << c.size;
    // The stored count is 100 plus the number of references: 101 means one owner and 100 marks a
    // free buffer.
    EXPECT_EQ(TStringHeap::BufRefCount(buf), 101);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buf) % 2, 0u);
  }
  EXPECT_FALSE(heap.Empty());
  EXPECT_FALSE(heap.SysGetMem());
  // One byte more than 2000 leaves the size classes and takes system memory, which SysGetMem then
  // reports until Clear.
  void* large = heap.NewBuf(2001);
  EXPECT_TRUE(heap.SysGetMem());
  std::memset(large, 'x', 2001);
  heap.DisposeBuf(large);  // freed at once (the sanitizer checks)
  heap.Clear();
  EXPECT_TRUE(heap.Empty());
  EXPECT_FALSE(heap.SysGetMem());
}

TEST(StringHeap, BuffersAreRecycledByReference) {
  TStringHeap heap;
  void* a = heap.NewBuf(20);
  // Releasing a small buffer only returns it to its class, so its count can still be read
  // afterwards. Sizes 20 and 24 both round to 24, which is 3 * 8, so the next request gets the
  // same buffer.
  heap.DisposeBuf(a);
  EXPECT_EQ(TStringHeap::BufRefCount(a), 100);
  void* b = heap.NewBuf(24);  // same class (3)
  EXPECT_EQ(b, a);
  EXPECT_EQ(TStringHeap::BufRefCount(b), 101);

  // The count goes 101, 102, 101, 100 over this call and the two releases below.
  heap.AddRef(b);
  heap.DisposeBuf(b);
  EXPECT_EQ(TStringHeap::BufRefCount(b), 101);  // survives one release
  heap.DisposeBuf(b);
  EXPECT_EQ(TStringHeap::BufRefCount(b), 100);
  EXPECT_THROW(heap.DisposeBuf(b), platform::EAssertionFailed);  // no silent double free
  EXPECT_THROW(heap.AddRef(b), platform::EAssertionFailed);
  heap.AddRef(nullptr);
  heap.DisposeBuf(nullptr);
}

TEST(StringHeap, AFullReferenceFieldSharesByCopy) {
  TStringHeap heap;
  // Size 5 uses a size class and 3000 uses system memory, so both kinds of buffer meet the
  // reference limit.
  for (const int size : {5, 3000}) {
    auto* buf = static_cast<char*>(heap.AllocStr(std::string(static_cast<size_t>(size), 'z').c_str()));
    while (TStringHeap::BufRefCount(buf) < 0xFFFF) ASSERT_EQ(heap.Share(buf), buf);
    EXPECT_THROW(heap.AddRef(buf), platform::EAssertionFailed) << size;  // no wrap to a free count
    // With the count at its 16-bit maximum, Share can't add a reference and returns a separate
    // copy with its own count, leaving the full buffer unchanged.
    auto* copy = static_cast<char*>(heap.Share(buf));
    ASSERT_NE(copy, buf);
    EXPECT_EQ(TStringHeap::BufRefCount(copy), 101);
    EXPECT_EQ(std::string(copy), std::string(static_cast<size_t>(size), 'z'));
    EXPECT_EQ(TStringHeap::BufRefCount(buf), 0xFFFF);
    heap.DisposeBuf(copy);
    // There are 65535 - 100 = 65435 references to drop: one from AllocStr and 65434 from the Share
    // loop.
    for (int refs = 0xFFFF - 100; refs > 0; --refs) heap.DisposeBuf(buf);  // the last one frees it
  }
  EXPECT_EQ(heap.Share(nullptr), nullptr);
}

TEST(StringHeap, FillsManyBlocksAndKeepsEveryBufferIntact) {
  TStringHeap heap;
  heap.SetThreadSafety(true);
  std::vector<std::pair<char*, int>> bufs;
  for (int i = 0; i < 3000; ++i) {
    // Since 37 and 700 have no common factor, the sizes run through every value from 1 to 700 in
    // scattered order; i = 18 gives 667 and i = 19 gives 4.
    const int size = 1 + (i * 37) % 700;
    auto* p = static_cast<char*>(heap.NewBuf(size));
    ASSERT_GE(TStringHeap::BufSize(p), size);
    std::memset(p, static_cast<char>(i), static_cast<size_t>(size));
    bufs.emplace_back(p, size);
  }
  // Checking starts only after the last allocation, so a later buffer that overlaps an earlier one
  // is caught.
  for (size_t i = 0; i < bufs.size(); ++i) {
    const auto [p, size] = bufs[i];
    for (int k = 0; k < size; ++k) ASSERT_EQ(p[k], static_cast<char>(i)) << i;
  }
  heap.SetThreadSafety(false);
}

TEST(StringHeap, AllocStrTrimsAndTerminates) {
  TStringHeap heap;
  EXPECT_EQ(heap.AllocStr(nullptr), nullptr);
  EXPECT_STREQ(static_cast<char*>(heap.AllocStr("abc  ", true)), "abc");
  // The last argument limits the length, and the terminator is added after the two characters
  // kept.
  EXPECT_STREQ(static_cast<char*>(heap.AllocStr("abcdef", false, 2)), "ab");
  auto* w = static_cast<char16_t*>(heap.AllocWideStr(u"xy \t ", true));
  // Trimming works from the end and stops at the tab, so the space before it stays.
  EXPECT_EQ(std::u16string(w), u"xy \t");  // only code 32 is trimmed
  EXPECT_EQ(TStringHeap::BufSize(w), 16);  // 2 * 4 + 2 rounded up to the class
}

// Slabs are prepared ahead on the source's own thread and taken by any
// thread: each comes zero-filled, writable and distinct from the others, and
// the source unmaps its spare when it goes.
TEST(SlabSource, SlabsTakenAcrossThreadsAreZeroAndDistinct) {
  constexpr size_t kSize = size_t{1} << 20;
  constexpr int kThreads = 3;
  constexpr int kSlabs = 8;
  TSlabSource source(kSize, size_t{64} << 10);
  EXPECT_FALSE(source.Ahead());
  // Each thread appends only to its own inner vector, and the outer one is sized beforehand, so no
  // lock is needed.
  std::vector<std::vector<uint8_t*>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSlabs; ++i) {
        uint8_t* slab = source.Take();
        // A failed take ends this thread early; the size check after the join then reports the
        // shortfall.
        if (slab == nullptr) return;
        taken[static_cast<size_t>(t)].push_back(slab);
        bool zero = true;
        // Samples the first and last byte of each 512-byte step instead of reading the whole
        // megabyte.
        for (size_t at = 0; at < kSize; at += 512) zero = zero && slab[at] == 0 && slab[at + 511] == 0;
        EXPECT_TRUE(zero);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(slab) % (size_t{64} << 10), 0u);
        // The marks run from 1 to 24, for example 2 * 8 + 7 + 1 = 24 for the last slab of the last
        // thread. They are distinct and nonzero, so a slab handed out twice fails the zero check
        // or loses its mark.
        std::memset(slab, t * kSlabs + i + 1, kSize);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(source.Ahead());
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(taken[static_cast<size_t>(t)].size(), static_cast<size_t>(kSlabs));
    for (int i = 0; i < kSlabs; ++i) {
      uint8_t* slab = taken[static_cast<size_t>(t)][static_cast<size_t>(i)];
      EXPECT_EQ(slab[0], t * kSlabs + i + 1);
      EXPECT_EQ(slab[kSize - 1], t * kSlabs + i + 1);
      source.Give(slab);
    }
  }
}

// Two big stores filled side by side draw their slabs from the one shared
// source and keep every record.
TEST(BlockManager, BigStoresFillAcrossThreads) {
  // Each call builds its own manager, so the two threads share nothing here but the slab source
  // beneath.
  auto fill_and_check = [] {
    TBlockManager m;
    constexpr int kRecordSize = 512;
    constexpr int kItems = 50;
    constexpr int kBlocks = 600;  // about 15 MB
    m.SetRecordSize(kRecordSize);
    std::vector<TBlockHeader*> blocks;
    for (int i = 0; i < kBlocks; ++i) {
      blocks.push_back(m.AllocBlock(kItems));
      for (int k = 0; k < kItems; ++k)
        std::memset(TBlockManager::GetRecordPtr(m.ItemOfBlock(blocks.back(), k)), (i + k) & 0xFF, kRecordSize);
    }
    // Mismatches are counted and reported once, so a damaged store doesn't produce up to 30000
    // failures.
    int bad = 0;
    for (int i = 0; i < kBlocks; ++i)
      for (int k = 0; k < kItems; ++k) {
        const uint8_t* rec = TBlockManager::GetRecordPtr(m.ItemOfBlock(blocks[static_cast<size_t>(i)], k));
        if (rec[0] != ((i + k) & 0xFF) || rec[kRecordSize - 1] != ((i + k) & 0xFF)) ++bad;
      }
    EXPECT_EQ(bad, 0);
  };
  std::thread other(fill_and_check);
  fill_and_check();
  // A std::thread still joinable when destroyed terminates the program, so the join is required as
  // well as the wait.
  other.join();
}
