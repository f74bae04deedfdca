// Memory for the record store's slabs: zero-filled mappings of one size,
// aligned to a huge page. The kernel zeroes a fresh page when it is first
// touched, which for a big result is a good part of the fetch; so a
// background thread keeps slabs mapped and touched ahead of need, and the
// thread that fills the store takes them ready. At most kSpares slabs wait
// spare; they are unmapped when the source goes. Where no thread can be
// started, slabs are mapped on the taking thread as they are needed.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace dataaccess {

class TSlabSource {
 public:
  // slab_size and align are multiples of the page size; align is a power
  // of two.
  TSlabSource(size_t slab_size, size_t align);
  TSlabSource(const TSlabSource&) = delete;
  TSlabSource& operator=(const TSlabSource&) = delete;
  // Stops the thread and unmaps the spare slab.
  ~TSlabSource();

  static constexpr int kSpares = 2;

  // A zero-filled slab, a spare when one is ready (the thread then maps
  // another), or nullptr when the system refuses the mapping. Any thread.
  uint8_t* Take();
  // Unmaps a slab that Take gave (munmap of SlabSize bytes does the same).
  void Give(uint8_t* base) const;

  [[nodiscard]] size_t SlabSize() const { return slab_size_; }
  // Whether the thread that prepares slabs ahead is running (false before
  // the first Take and where no thread could be started).
  [[nodiscard]] bool Ahead();

 private:
  uint8_t* Map() const;
  void Touch(uint8_t* base) const;
  void Run();

  const size_t slab_size_;
  const size_t align_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::array<uint8_t*, kSpares> spares_{};
  int spare_count_ = 0;
  bool wanted_ = false;  // set by the first Take: from then on spares are kept
  bool stopping_ = false;
  bool tried_thread_ = false;
  std::thread thread_;
};

}  // namespace dataaccess
