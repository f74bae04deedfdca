/*
 * Hands out reference-counted buffers, carving small ones from linked blocks and taking large ones
 * from malloc. A small request tries the free list of its class first, then the unused tail of the
 * newest block, then a new block. Disposal drops one reference; the last one returns a small
 * buffer to its list or frees a large one. NewBuf, Share, DisposeBuf and Clear take the optional
 * lock and leave the work to the Locked variants, which expect it to be held already.
 */
#include "dataaccess/common/string_heap.h"

#include <cstdlib>
#include <cstring>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/mem_utils.h"
#include "platform/core/sysexcept.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "MemData";
constexpr int kHeader = 6;      // size field + reference field before the data
constexpr int kLargeHeader = 8;  // a large buffer keeps its data 8-aligned
constexpr uint16_t kRefFree = 100;
constexpr uint16_t kRefOne = 101;
constexpr uint16_t kRefMax = 0xFFFF;

// Buffers in a block follow one another at distances such as 8 * cls + 6, so the size field is not
// always 4-aligned; memcpy avoids a misaligned access.
void SetSize(uint8_t* buf, int32_t size) { std::memcpy(buf - 6, &size, 4); }
void SetRef(uint8_t* buf, uint16_t ref) { std::memcpy(buf - 2, &ref, 2); }

void* LoadLink(const uint8_t* buf) {
  void* p;
  std::memcpy(&p, buf, sizeof p);
  return p;
}

void StoreLink(uint8_t* buf, void* p) { std::memcpy(buf, &p, sizeof p); }

// Rounds up to units of 8 bytes: sizes 1 to 8 give class 1, 9 gives 2, 2000 gives 250, and 2001
// gives 251, the first class served by malloc.
int ClassOf(int size) { return (size + 7) / 8; }

// Takes the heap's lock while it exists.
class Guard {
 public:
  explicit Guard(std::mutex* m) : m_(m) {
    if (m_ != nullptr) m_->lock();
  }
  ~Guard() {
    if (m_ != nullptr) m_->unlock();
  }

 private:
  std::mutex* m_;
};

}  // namespace

TStringHeap::TStringHeap() = default;

TStringHeap::~TStringHeap() { Clear(); }

int32_t TStringHeap::BufSize(const void* buf) {
  int32_t size;
  std::memcpy(&size, static_cast<const uint8_t*>(buf) - 6, 4);
  return size;
}

uint16_t TStringHeap::BufRefCount(const void* buf) {
  uint16_t ref;
  std::memcpy(&ref, static_cast<const uint8_t*>(buf) - 2, 2);
  return ref;
}

void TStringHeap::NewBlock() {
  auto* block = static_cast<uint8_t*>(std::malloc(kBlockSize));
  if (block == nullptr) throw platform::EOutOfMemory(u"Out of memory");
  StoreLink(block, root_);
  root_ = block;
  free_ = kBlockData;
}

// The link to the next free buffer overwrites the start of the data, so a free buffer needs no
// extra memory; even the smallest class has 8 bytes for it.
void TStringHeap::PushSmall(int cls, uint8_t* buf) {
  StoreLink(buf, small_tab_[cls]);
  small_tab_[cls] = buf;
}

void* TStringHeap::NewBuf(int size) {
  if (size <= 0) return nullptr;
  Guard guard(lock_.get());
  return NewBufLocked(size);
}

void* TStringHeap::NewBufLocked(int size) {
  empty_ = false;
  const int cls = ClassOf(size);
  uint8_t* buf;
  if (cls <= kSmallSizes) {
    if (small_tab_[cls] != nullptr) {
      buf = static_cast<uint8_t*>(small_tab_[cls]);
      small_tab_[cls] = LoadLink(buf);
      DA_ASSERT(kUnit, BufRefCount(buf) == kRefFree);
    } else {
      const int need = 8 * cls + kHeader;
      if (root_ == nullptr || free_ < need) {
        // The rest of the current block becomes a free buffer of its class.
        if (root_ != nullptr) {
          // Since free_ is below need, it is at most 2005 here and the capacity at most 1992,
          // which keeps the class inside the table. With 100 bytes left, (100 - 6) / 8 * 8 gives
          // 88, class 11.
          const int capacity = (free_ - kHeader) / 8 * 8;
          if (capacity >= 8) {
            uint8_t* rest = root_ + kBlockSize - free_ + kHeader;
            SetSize(rest, capacity);
            SetRef(rest, kRefFree);
            PushSmall(ClassOf(capacity), rest);
          }
        }
        NewBlock();
      }
      // free_ counts back from the end of the block, so the unused part starts at kBlockSize -
      // free_.
      buf = root_ + kBlockSize - free_ + kHeader;
      int32_t capacity = 8 * cls;
      free_ -= need;
      // 14 bytes are a header plus the smallest data unit. If 12 remain after a 40-byte buffer, it
      // grows to 48 and will later be recycled in class 6 instead of 5.
      if (free_ < 14) {
        // Too little left for another buffer: this one takes it when it can.
        const int extra = free_ / 8 * 8;
        if (capacity + extra <= kMaxSmall) capacity += extra;
        free_ = 0;  // the next request starts a new block
      }
      SetSize(buf, capacity);
    }
  } else {
    auto* p = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + kLargeHeader));
    if (p == nullptr) throw platform::EOutOfMemory(u"Out of memory");
    // Size and reference fields fill bytes 2 to 7 of this header, so they lie at the same offsets
    // before the data as in a small buffer.
    buf = p + kLargeHeader;
    SetSize(buf, size);
    sys_get_mem_ = true;
  }
  SetRef(buf, kRefOne);
  return buf;
}

void* TStringHeap::AllocStr(const char* str, bool trim, int len) {
  if (str == nullptr) return nullptr;
  if (len < 0) len = static_cast<int>(std::strlen(str));
  if (trim)
    while (len > 0 && str[len - 1] == ' ') --len;
  auto* buf = static_cast<char*>(NewBuf(len + 1));
  std::memcpy(buf, str, static_cast<size_t>(len));
  buf[len] = '\0';
  return buf;
}

void* TStringHeap::AllocWideStr(const char16_t* str, bool trim, int len) {
  if (str == nullptr) return nullptr;
  if (len < 0) len = static_cast<int>(WideStrLen(str));
  // Copies the two bytes out, so the trim loop does not depend on the alignment of str.
  auto at = [str](int i) {
    char16_t c;
    std::memcpy(&c, reinterpret_cast<const uint8_t*>(str) + 2 * i, 2);
    return c;
  };
  if (trim)
    while (len > 0 && at(len - 1) == u' ') --len;
  auto* buf = static_cast<uint8_t*>(NewBuf(2 * len + 2));
  std::memcpy(buf, str, 2 * static_cast<size_t>(len));
  buf[2 * len] = buf[2 * len + 1] = 0;
  return buf;
}

void TStringHeap::AddRef(void* buf) {
  if (buf == nullptr) return;
  Guard guard(lock_.get());
  const uint16_t ref = BufRefCount(buf);
  DA_ASSERT_MSG(kUnit, ref > kRefFree && ref < kRefMax, u"AddRefStr failed");
  SetRef(static_cast<uint8_t*>(buf), static_cast<uint16_t>(ref + 1));
}

void* TStringHeap::Share(void* buf) {
  if (buf == nullptr) return nullptr;
  Guard guard(lock_.get());
  const uint16_t ref = BufRefCount(buf);
  DA_ASSERT_MSG(kUnit, ref > kRefFree, u"AddRefStr failed");
  if (ref < kRefMax) {
    SetRef(static_cast<uint8_t*>(buf), static_cast<uint16_t>(ref + 1));
    return buf;
  }
  const int32_t size = BufSize(buf);
  // Calls the Locked variant because the mutex is not recursive and is already held. The copy
  // covers the whole recorded capacity, as the heap does not know how much of it is in use.
  void* copy = NewBufLocked(size);
  std::memcpy(copy, buf, static_cast<size_t>(size));
  return copy;
}

void TStringHeap::DisposeBuf(void* buf) {
  if (buf == nullptr) return;
  Guard guard(lock_.get());
  DisposeBufLocked(buf);
}

void TStringHeap::DisposeBufLocked(void* buf) {
  auto* b = static_cast<uint8_t*>(buf);
  const uint16_t ref = BufRefCount(b);
  DA_ASSERT_MSG(kUnit, ref > kRefFree, u"DisposeBuf failed");
  if (ref > kRefOne) {
    SetRef(b, static_cast<uint16_t>(ref - 1));
    return;
  }
  // The free mark makes a second disposal fail the check above for as long as the buffer waits in
  // its list, and NewBufLocked checks it before reuse.
  SetRef(b, kRefFree);
  const int32_t size = BufSize(b);
  DA_ASSERT_MSG(kUnit, size >= 1, u"SmallTab in DisposeBuf failed");
  const int cls = ClassOf(size);
  if (cls <= kSmallSizes)
    PushSmall(cls, b);
  else
    std::free(b - kLargeHeader);
}

void TStringHeap::Clear() {
  Guard guard(lock_.get());
  ClearLocked();
}

void TStringHeap::ClearLocked() {
  while (root_ != nullptr) {
    uint8_t* next = static_cast<uint8_t*>(LoadLink(root_));
    std::free(root_);
    root_ = next;
  }
  // The lists point into the blocks just freed, so they must be emptied together with them.
  for (auto& head : small_tab_) head = nullptr;
  free_ = kBlockData;
  empty_ = true;
  sys_get_mem_ = false;
}

// The mutex is created or destroyed without any locking, so no other thread may be using the heap
// during the switch.
void TStringHeap::SetThreadSafety(bool value) {
  if (value == thread_safety_) return;
  if (value) {
    DA_ASSERT(kUnit, lock_ == nullptr);
    lock_ = std::make_unique<std::mutex>();
  } else {
    lock_.reset();
  }
  thread_safety_ = value;
}

}  // namespace dataaccess
