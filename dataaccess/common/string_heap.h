// The string heap of a record store: reference-counted buffers for the
// heap-stored string types (dcExtString, dcExtVarBytes, dcExtWideString),
// carved from 16 KB blocks in 250 size classes of 8 bytes (up to 2000
// bytes) and recycled through one free list per class, so that a result's
// short strings cost one allocation per block and are released together by
// Clear. Larger buffers are allocated one by one and freed by DisposeBuf.
// Every buffer is preceded by a 32-bit size and a 16-bit reference field
// (101 for one reference, 100 when free); data addresses are even.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace dataaccess {

class TStringHeap {
 public:
  TStringHeap();
  TStringHeap(const TStringHeap&) = delete;
  TStringHeap& operator=(const TStringHeap&) = delete;
  ~TStringHeap();

  static constexpr int kBlockSize = 16384;
  static constexpr int kBlockData = kBlockSize - static_cast<int>(sizeof(void*));
  static constexpr int kSmallSizes = 250;
  static constexpr int kMaxSmall = 8 * kSmallSizes;

  // A buffer of at least `size` data bytes with one reference; nullptr for size <= 0.
  [[nodiscard]] void* NewBuf(int size);
  // A buffer holding `len` characters of `str` and a zero byte; nullptr for
  // a null str. len -1 means the zero-terminated length; `trim` drops
  // trailing blanks (code 32 only).
  [[nodiscard]] void* AllocStr(const char* str, bool trim = false, int len = -1);
  // The same in UTF-16 characters (2 * len + 2 bytes, zero-terminated).
  [[nodiscard]] void* AllocWideStr(const char16_t* str, bool trim = false, int len = -1);
  // One more reference; nullptr is ignored. A free buffer, or one whose
  // reference field is full, is an internal error.
  void AddRef(void* buf);
  // The buffer to store for one more reference to `buf`: `buf` itself with
  // one more reference, or, once its reference field is full, a new buffer
  // with a copy of its data and one reference. nullptr gives nullptr.
  [[nodiscard]] void* Share(void* buf);
  // One reference less; the last one recycles or frees the buffer. nullptr
  // is ignored; a buffer already free is an internal error.
  void DisposeBuf(void* buf);
  // Frees every block and empties every class list. Large buffers are not
  // tracked: the owner disposes of them before clearing.
  void Clear();

  // Nothing allocated since the last Clear.
  [[nodiscard]] bool Empty() const { return empty_; }
  // At least one large buffer allocated since the last Clear.
  [[nodiscard]] bool SysGetMem() const { return sys_get_mem_; }
  [[nodiscard]] bool ThreadSafety() const { return thread_safety_; }
  void SetThreadSafety(bool value);

  // The capacity and the reference field of a buffer.
  [[nodiscard]] static int32_t BufSize(const void* buf);
  [[nodiscard]] static uint16_t BufRefCount(const void* buf);

 private:
  void* NewBufLocked(int size);
  void DisposeBufLocked(void* buf);
  void ClearLocked();
  void NewBlock();
  void PushSmall(int cls, uint8_t* buf);

  void* small_tab_[kSmallSizes + 1] = {};  // index 1..250
  int free_ = 0;
  uint8_t* root_ = nullptr;
  bool empty_ = true;
  bool sys_get_mem_ = false;
  bool thread_safety_ = false;
  std::unique_ptr<std::mutex> lock_;
};

}  // namespace dataaccess
