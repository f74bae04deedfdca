// The object-handle table: two hash maps under one mutex.
#include "platform/core/handles.h"

#include "platform/core/handles_internal.h"

#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

constexpr int32_t kFirstHandle = 2;  // 0 is nil, 1 a reserved marker

struct Entry {
  const void* object;
  THandleKind kind;
};

// How many objects with a handle fall into each of a fixed number of
// buckets by address: changed under the lock, read without it, so that the
// many objects destroyed without ever having had a handle (sub-objects,
// lists, fonts) are let go without taking the lock.
constexpr size_t kBucketBits = 15;

size_t BucketOf(const void* object) {
  const auto address = reinterpret_cast<uintptr_t>(object);
  return static_cast<size_t>(((address >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - kBucketBits));
}

struct HandleTable {
  std::mutex lock;
  std::unordered_map<const void*, int32_t> by_object;
  std::unordered_map<int32_t, Entry> by_handle;
  int32_t next = kFirstHandle;
  std::array<std::atomic<uint32_t>, size_t{1} << kBucketBits> holders{};

  void Count(const void* object, int delta) {
    std::atomic<uint32_t>& n = holders[BucketOf(object)];
    n.store(n.load(std::memory_order_relaxed) + static_cast<uint32_t>(delta), std::memory_order_release);
  }
};

// Never destroyed: objects may be dropped from static destructors.
HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

int32_t HandleOf(const void* object, THandleKind kind) {
  if (object == nullptr) return 0;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto found = t.by_object.find(object);
  if (found != t.by_object.end()) {
    if (kind == THandleKind::Object) t.by_handle[found->second].kind = kind;
    return found->second;
  }
  // After a wrap the counter skips handles that are still in use.
  int32_t handle;
  do {
    handle = t.next;
    t.next = (t.next == std::numeric_limits<int32_t>::max()) ? kFirstHandle : t.next + 1;
  } while (t.by_handle.count(handle) != 0);
  t.by_object.emplace(object, handle);
  t.by_handle.emplace(handle, Entry{object, kind});
  t.Count(object, 1);
  return handle;
}

void* ObjectOfHandle(int32_t handle, THandleKind kind) {
  if (handle < kFirstHandle) return nullptr;
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto found = t.by_handle.find(handle);
  if (found == t.by_handle.end() || found->second.kind != kind) return nullptr;
  return const_cast<void*>(found->second.object);
}

void DropHandle(const void* object) {
  if (object == nullptr) return;
  HandleTable& t = Table();
  // No object of this bucket has a handle: neither has this one.
  if (t.holders[BucketOf(object)].load(std::memory_order_acquire) == 0) return;
  std::lock_guard<std::mutex> guard(t.lock);
  auto found = t.by_object.find(object);
  if (found == t.by_object.end()) return;
  t.by_handle.erase(found->second);
  t.by_object.erase(found);
  t.Count(object, -1);
}

namespace detail {

void SetNextHandle(int32_t handle) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  t.next = handle < kFirstHandle ? kFirstHandle : handle;
}

}  // namespace detail

}  // namespace platform
