/*
 * Hands out aligned, zero-filled slabs from mmap and prepares spares on a background thread. The
 * first Take tries to start that thread; a Take uses a spare if there is one and otherwise maps a
 * slab itself, and it wakes Run to refill. The spares and flags are shared under mutex_, while the
 * slow mapping and touching happen outside it. The destructor joins the thread before it unmaps
 * the spares, which then need no lock.
 */
#include "dataaccess/common/slab_source.h"

#include <sys/mman.h>
#include <pthread.h>
#include <unistd.h>

#include <system_error>

namespace dataaccess {

TSlabSource::TSlabSource(size_t slab_size, size_t align) : slab_size_(slab_size), align_(align) {}

TSlabSource::~TSlabSource() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (int i = 0; i < spare_count_; ++i) Give(spares_[static_cast<size_t>(i)]);
}

uint8_t* TSlabSource::Map() const {
  // Asking for align_ bytes extra guarantees an aligned slab inside. With align_ 0x200000 and raw
  // ending in 0x001000, base ends in 0x200000: 0x1ff000 bytes are cut off in front and 0x1000
  // behind.
  void* p = mmap(nullptr, slab_size_ + align_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* raw = static_cast<uint8_t*>(p);
  uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + align_ - 1) & ~(align_ - 1));
  if (base > raw) munmap(raw, static_cast<size_t>(base - raw));
  const size_t tail = static_cast<size_t>(raw + slab_size_ + align_ - (base + slab_size_));
  if (tail > 0) munmap(base + slab_size_, tail);
#ifdef MADV_HUGEPAGE
  madvise(base, slab_size_, MADV_HUGEPAGE);  // a hint: without huge pages the slab still works
#endif
  return base;
}

void TSlabSource::Touch(uint8_t* base) const {
#ifdef MADV_POPULATE_WRITE
  if (madvise(base, slab_size_, MADV_POPULATE_WRITE) == 0) return;
#endif
  // Older kernels: one write per page faults it in.
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Volatile keeps the compiler from dropping the writes.
  volatile uint8_t* p = base;
  for (size_t at = 0; at < slab_size_; at += page) p[at] = 0;
}

void TSlabSource::Give(uint8_t* base) const { munmap(base, slab_size_); }

uint8_t* TSlabSource::Take() {
  uint8_t* slab = nullptr;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!tried_thread_) {
      tried_thread_ = true;
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        // No thread: every slab is mapped by the taker.
      }
    }
    if (thread_.joinable()) {
      if (spare_count_ > 0) slab = spares_[static_cast<size_t>(--spare_count_)];
      wanted_ = true;
    }
  }
  wake_.notify_one();
  return slab != nullptr ? slab : Map();
}

bool TSlabSource::Ahead() {
  std::lock_guard<std::mutex> guard(mutex_);
  return thread_.joinable();
}

void TSlabSource::Run() {
  pthread_setname_np(pthread_self(), "kvd-slabs");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || (wanted_ && spare_count_ < kSpares); });
    if (stopping_) return;
    lock.unlock();
    uint8_t* slab = Map();
    if (slab != nullptr) Touch(slab);
    lock.lock();
    // The destructor may have set this while the lock was free. The new slab is not in spares_
    // yet, so it has to be unmapped here.
    if (stopping_) {
      if (slab != nullptr) Give(slab);
      return;
    }
    if (slab == nullptr) {
      wanted_ = false;  // refused: try again at the next Take
      continue;
    }
    // There is still room: only this thread adds spares, and Take only lowers the count.
    spares_[static_cast<size_t>(spare_count_++)] = slab;
  }
}

}  // namespace dataaccess
