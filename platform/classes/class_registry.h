// The registry of classes that can be found by name: the component reader
// and the serializers create objects from class names through it. Each
// library registers its classes from its one Register function; nothing
// registers itself. Names compare without case. Thread-safe.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/classes/object.h"

namespace platform {

// Registers the class and its unregistered ancestors up to TPersistent.
// Registering a class again does nothing; another class of the same name
// raises EFilerError "A class named %s already exists".
void RegisterClass(TClass c);
void RegisterClasses(std::initializer_list<TClass> classes);
// Removes the class (not its ancestors); does nothing when not registered.
void UnRegisterClass(TClass c);
void UnRegisterClasses(std::initializer_list<TClass> classes);
// The registered class of that name, or nullptr.
[[nodiscard]] TClass GetClass(std::u16string_view name);
// The registered class of that name; raises EClassNotFound "Class %s not found".
[[nodiscard]] TClass FindClass(std::u16string_view name);

}  // namespace platform
