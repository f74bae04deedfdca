// The class registry.
#include "platform/classes/class_registry.h"

#include <mutex>
#include <unordered_map>

#include "platform/classes/persistent.h"
#include "platform/classes/typinfo.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

// Maps class names to class objects behind one mutex, so that a class can be looked up by text.
// Registration walks from a class up through its ancestors, while removal touches a single entry.
// The lock is taken per class, so a list of classes is not registered or removed as one step.
// FindClass is GetClass plus an exception for an unknown name.
struct Registry {
  std::mutex mutex;
  std::unordered_map<std::u16string_view, TClass, NameFoldHash, NameFoldEqual> classes;  // keys view class names
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // outlives every user
  return *registry;
}

}  // namespace

void RegisterClass(TClass c) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // A class without a parent is not entered, and a null class ends the loop at once.
  for (; c != nullptr && c->Parent() != nullptr; c = c->Parent()) {
    auto it = r.classes.find(c->Name());
    if (it != r.classes.end()) {
      if (it->second != c) throw EFilerError(S("A class named ") + c->Name() + S(" already exists"));
      // The same class is already here, and its ancestors were entered along with it.
      break;
    }
    r.classes.emplace(c->Name(), c);
    if (c == TPersistent::StaticClass()) break;
  }
}

void RegisterClasses(std::initializer_list<TClass> classes) {
  for (TClass c : classes) RegisterClass(c);
}

void UnRegisterClass(TClass c) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(c->Name());
  // The name may belong to another class, whose entry must stay.
  if (it != r.classes.end() && it->second == c) r.classes.erase(it);
}

void UnRegisterClasses(std::initializer_list<TClass> classes) {
  for (TClass c : classes) UnRegisterClass(c);
}

TClass GetClass(std::u16string_view name) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second;
}

TClass FindClass(std::u16string_view name) {
  TClass c = GetClass(name);
  if (c == nullptr) throw EClassNotFound(S("Class ") + String(name) + S(" not found"));
  return c;
}

}  // namespace platform
