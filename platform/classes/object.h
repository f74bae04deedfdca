// TObject, the root of the class library's object model. Every class that
// takes part in run-time type information names its class description with
// PLATFORM_CLASS in its declaration and describes its published properties
// with PLATFORM_CLASS_INFO (class_describer.h) in its .cpp. An object costs
// one pointer (the vtable); the description is shared by the class.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "platform/classes/event.h"
#include "platform/core/ustring.h"

namespace platform {

class TClassInfo;
using TClass = const TClassInfo*;
struct TTypeInfo;
template <typename T>
class ClassDescriber;

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  // Drops the object's handle (see HandleOfObject).
  virtual ~TObject();

  [[nodiscard]] static TClass StaticClass();
  // The type of references to the class (for properties holding objects).
  [[nodiscard]] static const TTypeInfo* StaticTypeInfo();
  // The description of the object's class: the nearest class in its
  // ancestry that declares PLATFORM_CLASS.
  [[nodiscard]] virtual TClass ClassType() const { return StaticClass(); }
  [[nodiscard]] const String& ClassName() const;
  [[nodiscard]] TClass ClassParent() const;
  [[nodiscard]] bool InheritsFrom(TClass c) const;
  // Case-insensitive comparison with the class name.
  [[nodiscard]] bool ClassNameIs(std::u16string_view name) const;

  // Address of a published method of the object's class, nullptr when none.
  [[nodiscard]] TMethodCode MethodAddress(std::u16string_view name) const;
  // Name of the published method with this code address, empty when none.
  [[nodiscard]] String MethodName(TMethodCode code) const;

  // Called by Free before the destructor runs.
  virtual void BeforeDestruction() {}
  // BeforeDestruction, then delete. The object must have been made with new.
  void Free();
};

// Frees the object (when not nil) and sets the pointer to nil.
template <typename T>
void FreeAndNil(T*& object) {
  T* p = object;
  object = nullptr;
  if (p != nullptr) p->Free();
}

// Objects travel through Variants and the script as 32-bit handles from one
// process-wide table: 0 is nil; a handle is valid until its object dies.
[[nodiscard]] int32_t HandleOfObject(TObject* object);
// The object of a handle; nullptr for 0 and for handles that are not valid.
[[nodiscard]] TObject* ObjectFromHandle(int32_t handle);

// The object as a T, or nullptr: what dynamic_cast answers, read from the
// class description's ancestry (a few pointer steps, where a failing
// dynamic_cast walks the whole C++ type tree). T must declare
// PLATFORM_CLASS itself, so that its description is its own.
template <class T>
[[nodiscard]] T* ClassCast(TObject* object) {
  static_assert(std::is_same_v<decltype(&T::ClassType), TClass (T::*)() const>,
                "ClassCast needs a class that declares PLATFORM_CLASS");
  return object != nullptr && object->InheritsFrom(T::StaticClass()) ? static_cast<T*>(object) : nullptr;
}

}  // namespace platform

// Declares the class description of a class; put it first in the class body:
//   class TMyComp : public TComponent { PLATFORM_CLASS(TMyComp, TComponent) ... };
// It ends in a private section. `inherited` names the parent class.
#define PLATFORM_CLASS(Class, Parent)                                        \
 public:                                                                     \
  using inherited = Parent;                                                  \
  [[nodiscard]] static ::platform::TClass StaticClass();                     \
  [[nodiscard]] static const ::platform::TTypeInfo* StaticTypeInfo();       \
  [[nodiscard]] ::platform::TClass ClassType() const override {              \
    return StaticClass();                                                    \
  }                                                                          \
                                                                             \
 private:                                                                    \
  static void DescribeClass(::platform::ClassDescriber<Class>& c);           \
                                                                             \
 private:
