// TObject and the object handles.
#include "platform/classes/object.h"

#include "platform/classes/class_describer.h"
#include "platform/core/handles.h"

namespace platform {

// Runs after the destructors of all derived classes, so the handle is dropped as the last step of
// destruction.
TObject::~TObject() { DropHandle(this); }

TClass TObject::StaticClass() {
  // Built once, on the first call; later calls return the same description, even with several
  // threads.
  static const TClass info = ClassDescriber<TObject>().Finish();
  return info;
}

const TTypeInfo* TObject::StaticTypeInfo() {
  // Holds the address of StaticClass, not its result, so it can be a compile-time constant.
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
  // Must come before delete: a virtual call made from ~TObject would reach only TObject's own
  // empty version.
  BeforeDestruction();
  delete this;
}

int32_t HandleOfObject(TObject* object) { return HandleOf(object, THandleKind::Object); }

TObject* ObjectFromHandle(int32_t handle) {
  if (handle == 0) return nullptr;
  return static_cast<TObject*>(ObjectOfHandle(handle, THandleKind::Object));
}

}  // namespace platform
