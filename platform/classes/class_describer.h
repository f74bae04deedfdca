// Writing a class description: include this header in the .cpp of a class
// that declares PLATFORM_CLASS and describe the class once:
//
//   PLATFORM_CLASS_INFO(TMyComp) {
//     c.Property<&TMyComp::FCount, &TMyComp::SetCount>("Count").Default(0);
//     c.Property<&TMyComp::GetColor, &TMyComp::SetColor>("Color", &kTypeTColor).Default(clWindow);
//     c.Property<&TMyComp::GetItems>("Items");                  // read-only
//     c.Property<&TMyComp::FCaption, &TMyComp::FCaption>("Caption").Stored<&TMyComp::IsCaptionStored>();
//     c.Property<&TMyComp::FOnClick, &TMyComp::FOnClick>("OnClick");
//     c.Method<&TMyComp::ButtonClick>("ButtonClick");
//   }
//
// Properties are published in the order written, after the parent's. A
// getter is a data member or a member function returning the value (taking
// an int index when the property has one); a setter is a data member or a
// member function taking the value (after the index); a virtual setter is
// called virtually. The type description follows from the value's C++ type
// (int32_t Integer, bool Boolean, String string, double Double, enums and
// sets through PLATFORM_TYPEINFO, TObject descendants by pointer, TNotifyEvent)
// and is given explicitly for aliases such as TDateTime, TColor and
// TComponentName. The body runs once, on first use of the class.
//
// How objects are made by name follows from the constructors: T(TComponent*)
// for components, T(TCollection*) for collection items, T() otherwise.
#pragma once

#include <functional>
#include <limits>
#include <type_traits>

#include "platform/classes/typinfo.h"

namespace platform {

class TComponent;
class TCollection;
class TCollectionItem;

// Assembles a TClassInfo; used by ClassDescriber.
class ClassInfoBuilder {
 public:
  ClassInfoBuilder(PTypeInfo type, TClass parent, TClassFactory factory, TObject* (*new_instance)(void*));
  ~ClassInfoBuilder();
  ClassInfoBuilder(const ClassInfoBuilder&) = delete;
  ClassInfoBuilder& operator=(const ClassInfoBuilder&) = delete;

  // Adds a property; `value_class` is the accessor's value category, checked
  // against the kind of `type`. Returns its position among own properties.
  size_t AddProperty(const char* name, PTypeInfo type, int value_class, TPropGetter getter, TPropSetter setter);
  TPropInfo& Own(size_t i);
  void AddMethod(const char* name, TMethodCode code, const void* signature);
  // The finished description; it lives for the life of the process.
  [[nodiscard]] TClass Finish();

 private:
  TClassInfo* info_;
};

namespace rtti_detail {

// Value categories of accessors; match the canonical value types in typinfo.h.
enum ValueClass : int { kOrdinal, kFloat, kString, kClass, kMethod, kVariant };

template <typename V>
struct IsEvent : std::false_type {};
template <typename Sig>
struct IsEvent<Event<Sig>> : std::true_type {};
template <typename V>
struct IsSet : std::false_type {};
template <typename E>
struct IsSet<Set<E>> : std::true_type {};

template <typename V>
PTypeInfo DefaultTypeInfo() {
  if constexpr (std::is_same_v<V, bool>) {
    return &kTypeBoolean;
  } else if constexpr (std::is_same_v<V, char>) {
    return &kTypeAnsiChar;
  } else if constexpr (std::is_same_v<V, char16_t>) {
    return &kTypeChar;
  } else if constexpr (std::is_integral_v<V>) {
    if constexpr (sizeof(V) == 1) return std::is_signed_v<V> ? &kTypeShortint : &kTypeByte;
    else if constexpr (sizeof(V) == 2) return std::is_signed_v<V> ? &kTypeSmallint : &kTypeWord;
    else if constexpr (sizeof(V) == 4) return std::is_signed_v<V> ? &kTypeInteger : &kTypeCardinal;
    else return &kTypeInt64;
  } else if constexpr (std::is_enum_v<V> || IsSet<V>::value || IsEvent<V>::value) {
    return PlatformTypeInfo(static_cast<const V*>(nullptr));
  } else if constexpr (std::is_same_v<V, float>) {
    return &kTypeSingle;
  } else if constexpr (std::is_same_v<V, double>) {
    return &kTypeDouble;
  } else if constexpr (std::is_same_v<V, long double>) {
    return &kTypeExtended;
  } else if constexpr (std::is_same_v<V, Currency>) {
    return &kTypeCurrency;
  } else if constexpr (std::is_same_v<V, String>) {
    return &kTypeString;
  } else if constexpr (std::is_same_v<V, Variant>) {
    return &kTypeVariant;
  } else if constexpr (std::is_pointer_v<V>) {
    return std::remove_pointer_t<V>::StaticTypeInfo();
  } else {
    return nullptr;  // TMethod: give the event type explicitly
  }
}

template <typename V>
constexpr int ValueClassOf() {
  if constexpr (std::is_same_v<V, bool> || std::is_integral_v<V> || std::is_enum_v<V> || IsSet<V>::value) {
    return kOrdinal;
  } else if constexpr (std::is_floating_point_v<V> || std::is_same_v<V, Currency>) {
    return kFloat;
  } else if constexpr (std::is_same_v<V, String>) {
    return kString;
  } else if constexpr (std::is_same_v<V, Variant>) {
    return kVariant;
  } else if constexpr (std::is_pointer_v<V>) {
    static_assert(std::is_base_of_v<TObject, std::remove_pointer_t<V>>, "object properties hold TObject descendants");
    return kClass;
  } else if constexpr (IsEvent<V>::value || std::is_same_v<V, TMethod>) {
    return kMethod;
  } else {
    static_assert(sizeof(V) == 0, "unsupported published property type");
    return -1;
  }
}

// The value times 10,000, rounded half to even.
int64_t CurrencyRawOf(Extended value);

// Conversions between an accessor's value and its kind's canonical value.
template <typename V>
void ToCanonical(const V& v, void* out) {
  if constexpr (std::is_same_v<V, bool>) {
    *static_cast<int64_t*>(out) = v ? 1 : 0;
  } else if constexpr (std::is_enum_v<V>) {
    *static_cast<int64_t*>(out) = static_cast<int64_t>(v);
  } else if constexpr (IsSet<V>::value) {
    *static_cast<int64_t*>(out) = static_cast<int64_t>(v.ToInt());
  } else if constexpr (std::is_integral_v<V>) {
    *static_cast<int64_t*>(out) = static_cast<int64_t>(v);
  } else if constexpr (std::is_same_v<V, Currency>) {
    *static_cast<Extended*>(out) = static_cast<Extended>(v.raw) / 10000;
  } else if constexpr (std::is_floating_point_v<V>) {
    *static_cast<Extended*>(out) = v;
  } else if constexpr (std::is_same_v<V, String> || std::is_same_v<V, Variant>) {
    *static_cast<V*>(out) = v;
  } else if constexpr (std::is_pointer_v<V>) {
    *static_cast<TObject**>(out) = v;
  } else if constexpr (IsEvent<V>::value) {
    *static_cast<TMethod*>(out) = v.Method();
  } else {
    *static_cast<TMethod*>(out) = v;
  }
}

// The canonical value has been checked against the type's range (ordinals)
// and the property's class (objects) by the caller.
template <typename V>
V FromCanonical(const void* in) {
  if constexpr (std::is_same_v<V, bool>) {
    return *static_cast<const int64_t*>(in) != 0;
  } else if constexpr (std::is_enum_v<V>) {
    return static_cast<V>(static_cast<std::underlying_type_t<V>>(*static_cast<const int64_t*>(in)));
  } else if constexpr (IsSet<V>::value) {
    return V::FromInt(static_cast<uint32_t>(*static_cast<const int64_t*>(in)));
  } else if constexpr (std::is_integral_v<V>) {
    return static_cast<V>(*static_cast<const int64_t*>(in));
  } else if constexpr (std::is_same_v<V, Currency>) {
    return Currency::FromRaw(CurrencyRawOf(*static_cast<const Extended*>(in)));
  } else if constexpr (std::is_floating_point_v<V>) {
    return static_cast<V>(*static_cast<const Extended*>(in));
  } else if constexpr (std::is_same_v<V, String> || std::is_same_v<V, Variant>) {
    return *static_cast<const V*>(in);
  } else if constexpr (std::is_pointer_v<V>) {
    return static_cast<V>(*static_cast<TObject* const*>(in));
  } else if constexpr (IsEvent<V>::value) {
    return V::FromMethod(*static_cast<const TMethod*>(in));
  } else {
    return *static_cast<const TMethod*>(in);
  }
}

// True when every value of an ordinal type description fits the accessor's
// C++ type (sets are checked against their element count elsewhere).
template <typename V>
bool RangeFits(PTypeInfo type) {
  if constexpr (std::is_integral_v<V> || std::is_enum_v<V>) {
    using U = typename std::conditional_t<std::is_enum_v<V>, std::underlying_type<V>, std::type_identity<V>>::type;
    if (type->Kind == tkSet) return true;
    return type->MinValue >= static_cast<int64_t>(std::numeric_limits<U>::min()) &&
           static_cast<uint64_t>(type->MaxValue) <= static_cast<uint64_t>(std::numeric_limits<U>::max());
  } else {
    return true;
  }
}

// The value type a getter yields for class T.
template <typename T, auto G>
struct GetterOf {
  using F = decltype(G);
  static constexpr bool kIndexed = !std::is_member_object_pointer_v<F> && !std::is_invocable_v<F, T&> &&
                                   std::is_invocable_v<F, T&, int>;
  static constexpr bool kValid = std::is_member_object_pointer_v<F> || std::is_invocable_v<F, T&> || kIndexed;
  static_assert(kValid, "a getter is a data member or a member function taking nothing or an int index");
  using Raw = std::conditional_t<kIndexed, std::invoke_result<F, T&, int>, std::invoke_result<F, T&>>;
  using Value = std::remove_cvref_t<typename Raw::type>;
};

template <typename T, auto G>
void GetThunk(const TObject* instance, PPropInfo prop, void* out) {
  using Getter = GetterOf<T, G>;
  // Published getters may be non-const member functions, as in the class library.
  T& self = const_cast<T&>(static_cast<const T&>(*instance));
  if constexpr (Getter::kIndexed) {
    ToCanonical<typename Getter::Value>(std::invoke(G, self, prop->Index), out);
  } else {
    ToCanonical<typename Getter::Value>(std::invoke(G, self), out);
  }
}

template <typename T, typename V, auto S>
void SetThunk(TObject* instance, PPropInfo prop, const void* in) {
  using F = decltype(S);
  T& self = static_cast<T&>(*instance);
  if constexpr (std::is_member_object_pointer_v<F>) {
    std::invoke(S, self) = FromCanonical<V>(in);
  } else if constexpr (std::is_invocable_v<F, T&, V>) {
    std::invoke(S, self, FromCanonical<V>(in));
  } else {
    static_assert(std::is_invocable_v<F, T&, int, V>,
                  "a setter is a data member or a member function taking the getter's value (after an int index)");
    std::invoke(S, self, prop->Index, FromCanonical<V>(in));
  }
}

template <typename T, auto P>
bool StoredThunk(const TObject* instance) {
  return std::invoke(P, const_cast<T&>(static_cast<const T&>(*instance)));
}

template <typename M>
struct MethodTraits;
template <typename C, typename R, typename... A>
struct MethodTraits<R (C::*)(A...)> {
  using EventType = Event<R(A...)>;
};
template <typename C, typename R, typename... A>
struct MethodTraits<R (C::*)(A...) const> {
  using EventType = Event<R(A...)>;
};

template <typename T>
constexpr TClassFactory FactoryOf() {
  if constexpr (std::is_abstract_v<T>) {
    return TClassFactory::None;
  } else if constexpr (std::is_base_of_v<TComponent, T> && std::is_constructible_v<T, TComponent*>) {
    return TClassFactory::Owner;
  } else if constexpr (std::is_base_of_v<TCollectionItem, T> && std::is_constructible_v<T, TCollection*>) {
    return TClassFactory::Collection;
  } else if constexpr (std::is_default_constructible_v<T>) {
    return TClassFactory::Default;
  } else {
    return TClassFactory::None;
  }
}

template <typename T>
TObject* NewObject(void* arg) {
  constexpr TClassFactory kind = FactoryOf<T>();
  if constexpr (kind == TClassFactory::Owner) {
    return new T(static_cast<TComponent*>(arg));
  } else if constexpr (kind == TClassFactory::Collection) {
    return new T(static_cast<TCollection*>(arg));
  } else if constexpr (kind == TClassFactory::Default) {
    return new T();
  } else {
    return nullptr;
  }
}

}  // namespace rtti_detail

// Options of one property being described.
template <typename T>
class PropertyOptions {
 public:
  PropertyOptions(ClassInfoBuilder& builder, size_t index) : builder_(builder), index_(index) {}
  // The ordinal default (the writer leaves out a value equal to it).
  PropertyOptions& Default(int32_t value) {
    builder_.Own(index_).Default = value;
    return *this;
  }
  PropertyOptions& NoDefault() { return Default(kNoDefault); }
  // The property's index specifier, passed to indexed accessors.
  PropertyOptions& Index(int32_t value) {
    builder_.Own(index_).Index = value;
    return *this;
  }
  PropertyOptions& Stored(bool value) {
    builder_.Own(index_).StoredConst = value;
    builder_.Own(index_).StoredProc = nullptr;
    return *this;
  }
  // A member function answering whether the value is stored.
  template <auto P>
  PropertyOptions& Stored() {
    static_assert(std::is_invocable_r_v<bool, decltype(P), T&>, "a stored test is a member function returning bool");
    builder_.Own(index_).StoredProc = &rtti_detail::StoredThunk<T, P>;
    return *this;
  }

 private:
  ClassInfoBuilder& builder_;
  size_t index_;
};

template <typename T>
class ClassDescriber {
 public:
  ClassDescriber() : builder_(T::StaticTypeInfo(), Parent(), rtti_detail::FactoryOf<T>(), &rtti_detail::NewObject<T>) {}

  // A published property; see the top of this file.
  template <auto G, auto S = nullptr>
  PropertyOptions<T> Property(const char* name, PTypeInfo type = nullptr) {
    using V = typename rtti_detail::GetterOf<T, G>::Value;
    constexpr int value_class = rtti_detail::ValueClassOf<V>();
    if (type == nullptr) type = rtti_detail::DefaultTypeInfo<V>();
    PLATFORM_ASSERT(type == nullptr || rtti_detail::RangeFits<V>(type));
    TPropSetter setter = nullptr;
    if constexpr (!std::is_same_v<decltype(S), std::nullptr_t>) setter = &rtti_detail::SetThunk<T, V, S>;
    size_t i = builder_.AddProperty(name, type, value_class, &rtti_detail::GetThunk<T, G>, setter);
    return PropertyOptions<T>(builder_, i);
  }

  // A published method, found by name for event properties of the same
  // call signature (the reader binds "OnClick = Button1Click" this way).
  template <auto M>
  void Method(const char* name) {
    using E = typename rtti_detail::MethodTraits<decltype(M)>::EventType;
    builder_.AddMethod(name, reinterpret_cast<TMethodCode>(&E::template MemberThunk<M, T>), E::Signature());
  }

  [[nodiscard]] TClass Finish() { return builder_.Finish(); }

 private:
  static TClass Parent() {
    if constexpr (std::is_same_v<T, TObject>) {
      return nullptr;
    } else {
      return T::inherited::StaticClass();
    }
  }

  ClassInfoBuilder builder_;
};

}  // namespace platform

// Defines Class::StaticClass and opens the body that describes the class
// (the describer is `c`). See the top of this file.
#define PLATFORM_CLASS_INFO(Class)                                                   \
  const ::platform::TTypeInfo* Class::StaticTypeInfo() {                            \
    static constexpr ::platform::TTypeInfo kInfo =                                   \
        ::platform::TTypeInfo::ClassRef(#Class, &Class::StaticClass);                \
    return &kInfo;                                                                   \
  }                                                                                  \
  ::platform::TClass Class::StaticClass() {                                          \
    static const ::platform::TClass info = [] {                                      \
      ::platform::ClassDescriber<Class> describer;                                   \
      Class::DescribeClass(describer);                                               \
      return describer.Finish();                                                     \
    }();                                                                             \
    return info;                                                                     \
  }                                                                                  \
  void Class::DescribeClass([[maybe_unused]] ::platform::ClassDescriber<Class>& c)

// Defines the type description of an enumeration declared with
// PLATFORM_TYPEINFO; the names are its values' names in ordinal order:
//   PLATFORM_ENUM_INFO(TAlign, "alNone", "alTop", "alBottom")
#define PLATFORM_ENUM_INFO(Enum, ...)                                                      \
  ::platform::PTypeInfo PlatformTypeInfo(const Enum*) {                                   \
    static constexpr const char* kNames[] = {__VA_ARGS__};                                \
    static constexpr ::platform::TTypeInfo kInfo =                                        \
        ::platform::TTypeInfo::Enumeration(#Enum, kNames, sizeof(kNames) / sizeof(kNames[0])); \
    return &kInfo;                                                                        \
  }

// Defines the type description of a set type Set<Element> declared with
// PLATFORM_TYPEINFO: PLATFORM_SET_INFO(TComponentState, TComponentStateItem)
#define PLATFORM_SET_INFO(SetType, Element)                                                   \
  ::platform::PTypeInfo PlatformTypeInfo(const SetType*) {                                   \
    static const ::platform::TTypeInfo kInfo =                                               \
        ::platform::TTypeInfo::SetOf(#SetType, PlatformTypeInfo(static_cast<const Element*>(nullptr))); \
    return &kInfo;                                                                           \
  }

// Defines the type description of an event type Event<Signature> declared
// with PLATFORM_TYPEINFO: PLATFORM_EVENT_INFO(TMouseEvent)
#define PLATFORM_EVENT_INFO(EventType)                                                           \
  ::platform::PTypeInfo PlatformTypeInfo(const EventType*) {                                    \
    static constexpr ::platform::TTypeInfo kInfo =                                              \
        ::platform::TTypeInfo::MethodType(#EventType, EventType::Signature());                  \
    return &kInfo;                                                                              \
  }
