// The object-handle table: two hash maps under one mutex.
#include "platform/core/handles.h"

#include "platform/core/handles_internal.h"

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

struct HandleTable {
  std::mutex lock;
  std::unordered_map<const void*, int32_t> by_object;
  std::unordered_map<int32_t, Entry> by_handle;
  int32_t next = kFirstHandle;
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
  std::lock_guard<std::mutex> guard(t.lock);
  auto found = t.by_object.find(object);
  if (found == t.by_object.end()) return;
  t.by_handle.erase(found->second);
  t.by_object.erase(found);
}

namespace detail {

void SetNextHandle(int32_t handle) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  t.next = handle < kFirstHandle ? kFirstHandle : handle;
}

}  // namespace detail

}  // namespace platform
