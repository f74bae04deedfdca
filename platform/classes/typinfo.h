// Run-time type information: type descriptions (TTypeInfo), published
// property descriptions (TPropInfo), the class descriptions that hold them
// (TClassInfo), and access to published properties by name. The component
// reader and writer, the report serializer, the script bindings, property
// editors and provider options all read objects through this unit.
// Descriptions are made once per class by class_describer.h and live for
// the life of the process.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/classes/event.h"
#include "platform/classes/object.h"
#include "platform/classes/set.h"
#include "platform/core/sysexcept.h"
#include "platform/core/types.h"
#include "platform/core/ustring.h"

namespace platform {

class Variant;

PLATFORM_DECLARE_EXCEPTION(EPropertyConvertError, Exception);

enum TTypeKind : uint8_t {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
  tkDynArray,
  tkUString,
};
using TTypeKinds = Set<TTypeKind>;
inline constexpr TTypeKinds tkAny = TTypeKinds::FromInt((uint32_t{1} << (tkUString + 1)) - 1);
inline constexpr TTypeKinds tkMethods{tkMethod};
inline constexpr TTypeKinds tkProperties = tkAny - tkMethods - TTypeKinds{tkUnknown};

enum class TOrdType : uint8_t { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };
enum class TFloatType : uint8_t { ftSingle, ftDouble, ftExtended, ftComp, ftCurr };

struct TTypeInfo;
using PTypeInfo = const TTypeInfo*;

// A type description. Which fields mean something depends on Kind.
struct TTypeInfo {
  TTypeKind Kind = tkUnknown;
  const char* Name = "";
  TOrdType OrdType = TOrdType::otSLong;  // tkInteger, tkChar, tkWChar, tkEnumeration, tkSet
  TFloatType FloatType = TFloatType::ftDouble;
  int64_t MinValue = 0;  // ordinal kinds and tkInt64; for tkSet the mask bounds
  int64_t MaxValue = 0;
  const char* const* EnumNames = nullptr;  // tkEnumeration: MaxValue - MinValue + 1 names
  PTypeInfo CompType = nullptr;            // tkSet: the element enumeration
  TClass (*ClassOf)() = nullptr;           // tkClass: the class (its StaticClass)
  const void* Signature = nullptr;         // tkMethod: identity of the call signature

  // tkClass: the class; nullptr for other kinds.
  [[nodiscard]] TClass ClassType() const { return ClassOf ? ClassOf() : nullptr; }

  // An enumeration type with the given value names, ordinals from 0.
  [[nodiscard]] static constexpr TTypeInfo Enumeration(const char* name, const char* const* names, size_t count) {
    TTypeInfo t;
    t.Kind = tkEnumeration;
    t.Name = name;
    t.OrdType = count <= 256 ? TOrdType::otUByte : TOrdType::otUWord;
    t.MinValue = 0;
    t.MaxValue = static_cast<int64_t>(count) - 1;
    t.EnumNames = names;
    return t;
  }
  // A set type over an enumeration of at most 32 values.
  [[nodiscard]] static constexpr TTypeInfo SetOf(const char* name, PTypeInfo element) {
    TTypeInfo t;
    t.Kind = tkSet;
    t.Name = name;
    t.OrdType = TOrdType::otULong;
    t.CompType = element;
    return t;
  }
  // The type of references to a class. The class is reached through its
  // StaticClass so that descriptions may refer to each other.
  [[nodiscard]] static constexpr TTypeInfo ClassRef(const char* name, TClass (*class_of)()) {
    TTypeInfo t;
    t.Kind = tkClass;
    t.Name = name;
    t.ClassOf = class_of;
    return t;
  }
  // A method (event) type whose call signature is Event<Signature>.
  [[nodiscard]] static constexpr TTypeInfo MethodType(const char* name, const void* signature) {
    TTypeInfo t;
    t.Kind = tkMethod;
    t.Name = name;
    t.Signature = signature;
    return t;
  }
};

// The descriptions of the built-in and common named types. Named types of
// other units (TColor, TAlign, ...) are described next to their declaration.
extern const TTypeInfo kTypeInteger;      // tkInteger, 32-bit signed
extern const TTypeInfo kTypeCardinal;     // tkInteger, 32-bit unsigned
extern const TTypeInfo kTypeShortint;     // tkInteger, 8-bit signed
extern const TTypeInfo kTypeByte;         // tkInteger, 8-bit unsigned
extern const TTypeInfo kTypeSmallint;     // tkInteger, 16-bit signed
extern const TTypeInfo kTypeWord;         // tkInteger, 16-bit unsigned
extern const TTypeInfo kTypeInt64;        // tkInt64
extern const TTypeInfo kTypeNativeInt;    // tkInt64, pointer-sized
extern const TTypeInfo kTypeBoolean;      // tkEnumeration False, True
extern const TTypeInfo kTypeAnsiChar;     // tkChar
extern const TTypeInfo kTypeChar;         // tkWChar
extern const TTypeInfo kTypeString;       // tkUString "string"
extern const TTypeInfo kTypeWideString;   // tkWString
extern const TTypeInfo kTypeSingle;       // tkFloat
extern const TTypeInfo kTypeDouble;       // tkFloat
extern const TTypeInfo kTypeExtended;     // tkFloat
extern const TTypeInfo kTypeCurrency;     // tkFloat, ftCurr
extern const TTypeInfo kTypeTDateTime;    // tkFloat "TDateTime"
extern const TTypeInfo kTypeTDate;        // tkFloat "TDate"
extern const TTypeInfo kTypeTTime;        // tkFloat "TTime"
extern const TTypeInfo kTypeVariant;      // tkVariant
extern const TTypeInfo kTypeTComponentName;  // tkUString "TComponentName"
extern const TTypeInfo kTypeTCaption;     // tkUString "TCaption"
extern const TTypeInfo kTypeTNotifyEvent; // tkMethod, Event<void(TObject*)>

// Value used for Default when a property declares none ("nodefault").
inline constexpr int32_t kNoDefault = INT32_MIN;
// Value used for Index when a property has no index specifier.
inline constexpr int32_t kNoIndex = INT32_MIN;

struct TPropInfo;
using PPropInfo = const TPropInfo*;

// Accessors of a property, made by class_describer.h. `value` points to the
// kind's value type: int64_t for ordinal kinds and tkInt64, long double for
// tkFloat, String for string kinds, TObject* for tkClass, TMethod for
// tkMethod, Variant for tkVariant.
using TPropGetter = void (*)(const TObject* instance, PPropInfo prop, void* value);
using TPropSetter = void (*)(TObject* instance, PPropInfo prop, const void* value);
using TStoredProc = bool (*)(const TObject* instance);

// A published property.
struct TPropInfo {
  PTypeInfo PropType = nullptr;
  String Name;
  TPropGetter Getter = nullptr;
  TPropSetter Setter = nullptr;  // nullptr: read-only
  int32_t Index = kNoIndex;
  int32_t Default = kNoDefault;  // ordinal kinds only
  int32_t NameIndex = 0;         // position in the class's property list
  bool StoredConst = true;       // used when StoredProc is nullptr
  TStoredProc StoredProc = nullptr;
};

// A published method: a thunk of Event<Signature> bound to the class.
struct TPublishedMethod {
  String Name;
  TMethodCode Code = nullptr;
  const void* Signature = nullptr;
};

// How objects of a class can be made by name.
enum class TClassFactory : uint8_t {
  None,        // abstract, or no usable constructor
  Default,     // T()
  Owner,       // T(TComponent* owner)
  Collection,  // T(TCollection* collection)
};

// Case-insensitive (ASCII) hashing and comparison of names.
struct NameFoldHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view s) const;
};
struct NameFoldEqual {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const;
};

// The description of a class.
class TClassInfo {
 public:
  TClassInfo(const TClassInfo&) = delete;
  TClassInfo& operator=(const TClassInfo&) = delete;

  [[nodiscard]] const String& Name() const { return name_; }
  [[nodiscard]] TClass Parent() const { return parent_; }
  [[nodiscard]] bool InheritsFrom(TClass c) const;
  // The tkClass type description of this class.
  [[nodiscard]] PTypeInfo TypeInfo() const { return type_info_; }
  // Published properties in declaration order, base class first.
  [[nodiscard]] const std::vector<PPropInfo>& Properties() const { return props_; }
  // Case-insensitive; nullptr when the class publishes no such property.
  [[nodiscard]] PPropInfo FindProperty(std::u16string_view name) const;
  // Case-insensitive search through this class and its ancestors.
  [[nodiscard]] const TPublishedMethod* FindMethod(std::u16string_view name) const;
  [[nodiscard]] const TPublishedMethod* FindMethod(TMethodCode code) const;

  [[nodiscard]] TClassFactory Factory() const { return factory_; }
  // A new object; `arg` is the owner or collection the factory kind calls
  // for (cast to void*). Prefer the typed wrappers: CreateObject (below),
  // CreateComponent (component.h), TCollection::Add.
  [[nodiscard]] TObject* NewInstance(void* arg) const;

 private:
  friend class ClassInfoBuilder;
  TClassInfo() = default;

  String name_;
  TClass parent_ = nullptr;
  PTypeInfo type_info_ = nullptr;
  TClassFactory factory_ = TClassFactory::None;
  TObject* (*new_instance_)(void* arg) = nullptr;
  std::vector<TPropInfo> own_props_;
  std::vector<PPropInfo> props_;
  // Open addressing over props_ (a power of two, at most half full): the
  // readers look properties up by name for every value they set.
  struct PropSlot {
    uint32_t hash = 0;
    PPropInfo prop = nullptr;
  };
  std::vector<PropSlot> prop_slots_;
  std::vector<TPublishedMethod> methods_;
  std::unordered_map<std::u16string_view, const TPublishedMethod*, NameFoldHash, NameFoldEqual> method_index_;
};

// A new object of a class made with its default constructor. Raises
// EInvalidOperation when the class has no default-constructor factory.
[[nodiscard]] TObject* CreateObject(TClass c);

// Property lists and lookup.
[[nodiscard]] const std::vector<PPropInfo>& GetPropInfos(TClass c);
// The published properties of the given kinds, in declaration order or
// sorted by name.
[[nodiscard]] std::vector<PPropInfo> GetPropList(TClass c, TTypeKinds kinds = tkAny, bool sorted = false);
[[nodiscard]] PPropInfo GetPropInfo(TClass c, std::u16string_view name, TTypeKinds kinds = tkAny);
[[nodiscard]] PPropInfo GetPropInfo(const TObject* instance, std::u16string_view name, TTypeKinds kinds = tkAny);
// Like GetPropInfo, but raises EPropertyError "Property %s does not exist".
[[nodiscard]] PPropInfo FindPropInfo(const TObject* instance, std::u16string_view name);
[[nodiscard]] bool IsPublishedProp(TClass c, std::u16string_view name);
[[nodiscard]] bool IsPublishedProp(const TObject* instance, std::u16string_view name);
[[nodiscard]] bool IsWritableProp(PPropInfo prop);
[[nodiscard]] bool IsStoredProp(const TObject* instance, PPropInfo prop);
[[nodiscard]] bool IsStoredProp(const TObject* instance, std::u16string_view name);
[[nodiscard]] bool PropIsType(const TObject* instance, std::u16string_view name, TTypeKind kind);
[[nodiscard]] bool PropIsType(TClass c, std::u16string_view name, TTypeKind kind);
[[nodiscard]] TTypeKind PropType(const TObject* instance, std::u16string_view name);
[[nodiscard]] String TypeName(PTypeInfo type);

// Ordinal kinds (tkInteger, tkChar, tkWChar, tkEnumeration, tkSet, tkInt64).
// tkClass reads and writes the object's handle. Values outside the type's
// range raise ERangeError.
[[nodiscard]] int64_t GetOrdProp(const TObject* instance, PPropInfo prop);
[[nodiscard]] int64_t GetOrdProp(const TObject* instance, std::u16string_view name);
void SetOrdProp(TObject* instance, PPropInfo prop, int64_t value);
void SetOrdProp(TObject* instance, std::u16string_view name, int64_t value);
[[nodiscard]] int64_t GetInt64Prop(const TObject* instance, PPropInfo prop);
[[nodiscard]] int64_t GetInt64Prop(const TObject* instance, std::u16string_view name);
void SetInt64Prop(TObject* instance, PPropInfo prop, int64_t value);
void SetInt64Prop(TObject* instance, std::u16string_view name, int64_t value);

// Enumerations by value name; an unknown name raises EPropertyConvertError
// "Invalid property element: %s".
[[nodiscard]] String GetEnumProp(const TObject* instance, PPropInfo prop);
[[nodiscard]] String GetEnumProp(const TObject* instance, std::u16string_view name);
void SetEnumProp(TObject* instance, PPropInfo prop, std::u16string_view value);
void SetEnumProp(TObject* instance, std::u16string_view name, std::u16string_view value);

// Sets as text: "a,b", or "[a,b]" with brackets. Writing accepts either,
// with blanks around the names.
[[nodiscard]] String GetSetProp(const TObject* instance, PPropInfo prop, bool brackets = false);
[[nodiscard]] String GetSetProp(const TObject* instance, std::u16string_view name, bool brackets = false);
void SetSetProp(TObject* instance, PPropInfo prop, std::u16string_view value);
void SetSetProp(TObject* instance, std::u16string_view name, std::u16string_view value);

// String kinds.
[[nodiscard]] String GetStrProp(const TObject* instance, PPropInfo prop);
[[nodiscard]] String GetStrProp(const TObject* instance, std::u16string_view name);
void SetStrProp(TObject* instance, PPropInfo prop, const String& value);
void SetStrProp(TObject* instance, std::u16string_view name, const String& value);

// tkFloat; Currency properties convert through four decimals.
[[nodiscard]] Extended GetFloatProp(const TObject* instance, PPropInfo prop);
[[nodiscard]] Extended GetFloatProp(const TObject* instance, std::u16string_view name);
void SetFloatProp(TObject* instance, PPropInfo prop, Extended value);
void SetFloatProp(TObject* instance, std::u16string_view name, Extended value);

// tkClass. Reading with min_class gives nullptr when the object is not of
// that class. Writing an object that is not of the property's class raises
// EInvalidCast.
[[nodiscard]] TObject* GetObjectProp(const TObject* instance, PPropInfo prop, TClass min_class = nullptr);
[[nodiscard]] TObject* GetObjectProp(const TObject* instance, std::u16string_view name, TClass min_class = nullptr);
void SetObjectProp(TObject* instance, PPropInfo prop, TObject* value);
void SetObjectProp(TObject* instance, std::u16string_view name, TObject* value);
[[nodiscard]] TClass GetObjectPropClass(PPropInfo prop);

// tkMethod (events).
[[nodiscard]] TMethod GetMethodProp(const TObject* instance, PPropInfo prop);
[[nodiscard]] TMethod GetMethodProp(const TObject* instance, std::u16string_view name);
void SetMethodProp(TObject* instance, PPropInfo prop, const TMethod& value);
void SetMethodProp(TObject* instance, std::u16string_view name, const TMethod& value);
// True when the published method can be assigned to the event property
// (same call signature).
[[nodiscard]] bool MethodFitsProp(const TPublishedMethod& method, PPropInfo prop);

// tkVariant.
[[nodiscard]] Variant GetVariantProp(const TObject* instance, PPropInfo prop);
[[nodiscard]] Variant GetVariantProp(const TObject* instance, std::u16string_view name);
void SetVariantProp(TObject* instance, PPropInfo prop, const Variant& value);
void SetVariantProp(TObject* instance, std::u16string_view name, const Variant& value);

// Any kind as a Variant: integers as Integer (Cardinal as LongWord, Int64
// as Int64), characters as their code, Boolean as Boolean, other
// enumerations and sets as their text when prefer_strings (else the
// ordinal), TDateTime, TDate and TTime as Date, Currency as Currency, other
// floats as Double, strings as strings, objects as their handle, events as
// their type's name.
[[nodiscard]] Variant GetPropValue(const TObject* instance, PPropInfo prop, bool prefer_strings = true);
[[nodiscard]] Variant GetPropValue(const TObject* instance, std::u16string_view name, bool prefer_strings = true);
// Sets any kind from a Variant by the Variant conversion rules: text names
// enumeration values and set elements; a Boolean sets an enumeration to 0
// or 1; a text sets a character to its first character; an integer sets an
// object property to the object of that handle. Events cannot be set this
// way (EPropertyConvertError).
void SetPropValue(TObject* instance, PPropInfo prop, const Variant& value);
void SetPropValue(TObject* instance, std::u16string_view name, const Variant& value);

// Enumeration names. GetEnumName gives "" for an ordinal out of range;
// GetEnumValue compares without case and gives -1 for an unknown name.
[[nodiscard]] String GetEnumName(PTypeInfo type, int64_t value);
[[nodiscard]] int64_t GetEnumValue(PTypeInfo type, std::u16string_view name);
// Set texts over a set type's element enumeration.
[[nodiscard]] String SetToString(PTypeInfo set_type, int64_t value, bool brackets = false);
[[nodiscard]] int64_t StringToSet(PTypeInfo set_type, std::u16string_view value);

// The platform's type description for a named enumeration, set or event
// type T: PlatformTypeInfo(static_cast<const T*>(nullptr)), found by
// argument-dependent lookup. Declare it next to the type with
// PLATFORM_TYPEINFO(T) and define it with the macros of class_describer.h.
PTypeInfo PlatformTypeInfo(const TNotifyEvent*);

}  // namespace platform

// Declares the type description of a named enumeration, set or event type.
#define PLATFORM_TYPEINFO(Type) ::platform::PTypeInfo PlatformTypeInfo(const Type*)
