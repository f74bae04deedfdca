// TObject and the object handles.
#include "platform/classes/object.h"

#include <mutex>
#include <unordered_map>

#include "platform/classes/class_describer.h"

namespace platform {

namespace {

// The process-wide handle table: 0 is nil, 1 is reserved, handles are
// handed out from 2 and dropped when their object dies.
class HandleTable {
 public:
  int32_t HandleOf(void* object) {
    if (object == nullptr) return 0;
    std::lock_guard lock(mutex_);
    auto [it, added] = by_object_.try_emplace(object, 0);
    if (added) {
      it->second = next_++;
      by_handle_[it->second] = object;
    }
    return it->second;
  }
  void* ObjectOfHandle(int32_t handle) {
    std::lock_guard lock(mutex_);
    auto it = by_handle_.find(handle);
    return it == by_handle_.end() ? nullptr : it->second;
  }
  void DropHandle(void* object) {
    std::lock_guard lock(mutex_);
    auto it = by_object_.find(object);
    if (it == by_object_.end()) return;
    by_handle_.erase(it->second);
    by_object_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<void*, int32_t> by_object_;
  std::unordered_map<int32_t, void*> by_handle_;
  int32_t next_ = 2;
};

HandleTable& Handles() {
  static HandleTable* table = new HandleTable;  // outlives every object
  return *table;
}

}  // namespace

TObject::~TObject() { Handles().DropHandle(this); }

TClass TObject::StaticClass() {
  static const TClass info = ClassDescriber<TObject>().Finish();
  return info;
}

const TTypeInfo* TObject::StaticTypeInfo() {
  static constexpr TTypeInfo kInfo = TTypeInfo::ClassRef("TObject", &TObject::StaticClass);
  return &kInfo;
}

const String& TObject::ClassName() const { return ClassType()->Name(); }

TClass TObject::ClassParent() const { return ClassType()->Parent(); }

bool TObject::InheritsFrom(TClass c) const { return ClassType()->InheritsFrom(c); }

bool TObject::ClassNameIs(std::u16string_view name) const { return NameFoldEqual()(ClassType()->Name(), name); }

TMethodCode TObject::MethodAddress(std::u16string_view name) const {
  const TPublishedMethod* m = ClassType()->FindMethod(name);
  return m ? m->Code : nullptr;
}

String TObject::MethodName(TMethodCode code) const {
  const TPublishedMethod* m = ClassType()->FindMethod(code);
  return m ? m->Name : String();
}

void TObject::Free() {
  BeforeDestruction();
  delete this;
}

int32_t HandleOfObject(TObject* object) { return Handles().HandleOf(object); }

TObject* ObjectFromHandle(int32_t handle) {
  if (handle == 0) return nullptr;
  return static_cast<TObject*>(Handles().ObjectOfHandle(handle));
}

}  // namespace platform
