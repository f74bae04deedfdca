// Shared by the binding modules: checked access to the instance and to
// object arguments, argument conversions, and a small builder that
// registers a class's members with its handlers.
#pragma once

#include "platform/classes/collection.h"
#include "platform/classes/typinfo.h"
#include "platform/core/sysexcept.h"
#include "script/helpers.h"
#include "script/script.h"

namespace script::binding {

using MethodHandler = Variant (*)(TObject* instance, TClass class_type, const String& name,
                                  TqsMethodHelper* caller);
using ReadHandler = Variant (*)(TObject* instance, const String& name);
using WriteHandler = void (*)(TObject* instance, const String& name, const Variant& value);

// The instance as T; nil raises EAccessViolation, another class EInvalidCast.
template <typename T>
T& Self(TObject* instance) {
  if (instance == nullptr) throw platform::EAccessViolation("Access violation");
  auto* self = dynamic_cast<T*>(instance);
  if (self == nullptr) throw platform::EInvalidCast("Invalid class typecast");
  return *self;
}

// An object argument as T; nil stays nullptr, another class raises EInvalidCast.
template <typename T>
T* Arg(const Variant& value) {
  TObject* object = qsObjectOf(value);
  if (object == nullptr) return nullptr;
  auto* typed = dynamic_cast<T*>(object);
  if (typed == nullptr) throw platform::EInvalidCast("Invalid class typecast");
  return typed;
}

// An object argument that must not be nil.
template <typename T>
T& RefArg(const Variant& value) {
  T* typed = Arg<T>(value);
  if (typed == nullptr) throw platform::EAccessViolation("Access violation");
  return *typed;
}

// A set argument: an integer of bits, or a set constructor's array of
// the members' bit values.
inline uint32_t SetArg(const Variant& value) {
  if (!platform::VarIsArray(value)) return static_cast<uint32_t>(value.AsInteger());
  uint32_t bits = 0;
  for (int i = platform::VarArrayLowBound(value, 1); i <= platform::VarArrayHighBound(value, 1); ++i)
    bits |= static_cast<uint32_t>(platform::VarArrayGet(value, {i}).AsInteger());
  return bits;
}

inline Variant Obj(TObject* object) { return qsObjectToVariant(object); }
inline int Int(TqsMethodHelper* caller, int index) { return caller->ParamValue(index).AsInteger(); }
inline String Str(TqsMethodHelper* caller, int index) { return platform::VarToStr(caller->ParamValue(index)); }

// An object of class `c` made with the class's own parameterless
// constructor where it has one: a component without owner, a collection
// item outside any collection, a collection of plain items.
inline TObject* NewObject(TClass c) {
  switch (c->Factory()) {
    case platform::TClassFactory::Default:
    case platform::TClassFactory::Owner:
    case platform::TClassFactory::Collection:
      return c->NewInstance(nullptr);
    case platform::TClassFactory::None:
      if (c == platform::TCollection::StaticClass())
        return new platform::TCollection(platform::TCollectionItem::StaticClass());
      break;
  }
  return platform::CreateObject(c);  // raises EInvalidOperation
}

// Registers members on one class description.
class ClassMembers {
 public:
  ClassMembers(TqsClassVariable* cv, MethodHandler call, ReadHandler read = nullptr, WriteHandler write = nullptr)
      : cv_(cv), call_(call), read_(read), write_(write) {}

  ClassMembers& Constructor(const char16_t* syntax) {
    if (cv_ != nullptr) cv_->AddConstructor(syntax, Call());
    return *this;
  }
  ClassMembers& Method(const char16_t* syntax) {
    if (cv_ != nullptr) cv_->AddMethod(syntax, Call());
    return *this;
  }
  ClassMembers& Property(const char16_t* name, const char16_t* typ, bool writable = false) {
    if (cv_ == nullptr) return *this;
    TqsGetValueEvent get = [read = read_](TObject* instance, TClass, const String& prop) {
      return read(instance, prop);
    };
    TqsSetValueEvent set;
    if (writable) {
      set = [write = write_](TObject* instance, TClass, const String& prop, const Variant& value) {
        write(instance, prop, value);
      };
    }
    cv_->AddProperty(name, typ, std::move(get), std::move(set));
    return *this;
  }
  ClassMembers& Indexed(const char16_t* name, const char16_t* params, const char16_t* typ, bool read_only) {
    if (cv_ != nullptr) cv_->AddIndexProperty(name, params, typ, Call(), read_only);
    return *this;
  }
  ClassMembers& Event(const char16_t* name, TqsEventClass adapter) {
    if (cv_ != nullptr) cv_->AddEvent(name, adapter);
    return *this;
  }
  ClassMembers& Default(const char16_t* name, const char16_t* params, const char16_t* typ, bool read_only) {
    if (cv_ != nullptr) cv_->AddDefaultProperty(name, params, typ, Call(), read_only);
    return *this;
  }

 private:
  [[nodiscard]] TqsCallMethodNewEvent Call() const {
    return [call = call_](TObject* instance, TClass class_type, const String& name, TqsMethodHelper* caller) {
      return call(instance, class_type, name, caller);
    };
  }

  TqsClassVariable* cv_;
  MethodHandler call_;
  ReadHandler read_;
  WriteHandler write_;
};

}  // namespace script::binding
