// Type descriptions, class descriptions and published-property access.
#include "platform/classes/typinfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/classes/class_describer.h"
#include "platform/core/variant.h"

namespace platform {

namespace {

// Folds only a to z, by subtracting 32 ('a' 97 becomes 'A' 65), and returns other code units
// unchanged. The hashes, comparisons and sort below use this one folding, so equal names also hash
// equal; a change here affects them together.
constexpr char16_t FoldChar(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Compares a narrow name from a type description with wide text. The cast to unsigned char keeps a
// byte above 127 from being sign-extended before it is compared.
bool SameAsciiText(std::string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(static_cast<unsigned char>(a[i])) != FoldChar(b[i])) return false;
  }
  return true;
}

// Cheap and consistent with NameFoldEqual: the length and three folded
// characters. Names of one class that share them only cost a longer probe.
uint32_t PropNameHash(std::u16string_view s) {
  // The middle character is s[n / 2], so for a one-character name all three picks are the same
  // character. The final shift mixes high bits into the low ones, because the tables use only the
  // low bits as a slot index.
  const size_t n = s.size();
  if (n == 0) return 0;
  uint32_t h = static_cast<uint32_t>(n) * 0x9E3779B1u;
  h ^= FoldChar(s[0]) * 0x85EBCA77u;
  h ^= FoldChar(s[n / 2]) * 0xC2B2AE3Du;
  h ^= FoldChar(s[n - 1]) * 0x27D4EB2Fu;
  return h ^ (h >> 15);
}

// The position is the ordinal: False is 0 and True is 1.
constexpr const char* kBooleanNames[] = {"False", "True"};

// These small builders are constexpr so that the descriptions below can be constinit. They then
// exist before dynamic initialization runs, and static initializers in other units can use them.
constexpr TTypeInfo Ordinal(TTypeKind kind, const char* name, TOrdType ord, int64_t min, int64_t max) {
  TTypeInfo t;
  t.Kind = kind;
  t.Name = name;
  t.OrdType = ord;
  t.MinValue = min;
  t.MaxValue = max;
  return t;
}

constexpr TTypeInfo Float(const char* name, TFloatType type) {
  TTypeInfo t;
  t.Kind = tkFloat;
  t.Name = name;
  t.FloatType = type;
  return t;
}

constexpr TTypeInfo Named(TTypeKind kind, const char* name) {
  TTypeInfo t;
  t.Kind = kind;
  t.Name = name;
  return t;
}

// Being noreturn lets callers use this as a guard, and lets a switch in a value-returning function
// end in it without a return.
[[noreturn]] void InvalidPropertyType(PPropInfo prop) {
  throw EPropertyConvertError(S("Invalid property type: ") + TypeName(prop->PropType));
}

[[noreturn]] void InvalidPropertyElement(std::u16string_view element) {
  throw EPropertyConvertError(S("Invalid property element: ") + String(element));
}

[[noreturn]] void RangeError() { throw ERangeError("Range check error"); }

// These kinds share one accessor contract, an int64_t buffer, so tkInt64 belongs here. tkClass
// does not: its accessors exchange a TObject*, and GetOrdProp and SetOrdProp treat it separately.
bool IsOrdinalKind(TTypeKind k) {
  return k == tkInteger || k == tkChar || k == tkWChar || k == tkEnumeration || k == tkSet || k == tkInt64;
}

bool IsStringKind(TTypeKind k) { return k == tkString || k == tkLString || k == tkWString || k == tkUString; }

// Maps a kind to the buffer type its accessors use. AddProperty compares the result with what the
// caller declares; -1 marks kinds with no such buffer, such as tkRecord, tkArray and tkInterface.
int ValueClassOfKind(TTypeKind k) {
  using namespace rtti_detail;
  if (IsOrdinalKind(k)) return kOrdinal;
  if (k == tkFloat) return kFloat;
  if (IsStringKind(k)) return kString;
  if (k == tkClass) return kClass;
  if (k == tkMethod) return kMethod;
  if (k == tkVariant) return kVariant;
  return -1;
}

// The bits a set type allows.
uint32_t SetMask(PTypeInfo set_type) {
  PTypeInfo e = set_type->CompType;
  uint32_t mask = 0;
  // Clamping to 0..31 keeps the shift inside the 32-bit mask, since shifting by 32 or more is
  // undefined. Elements 0 to 2 give the mask 7.
  for (int64_t i = std::max<int64_t>(e->MinValue, 0); i <= std::min<int64_t>(e->MaxValue, 31); ++i) {
    mask |= uint32_t{1} << i;
  }
  return mask;
}

// Has to run before each call through Setter, because a read-only property holds a null function
// pointer there.
void CheckWritable(PPropInfo prop) {
  if (prop->Setter == nullptr) throw EPropReadOnly("Property is read-only");
}

// A set is checked by its allowed bits and other ordinals by MinValue and MaxValue. With three
// elements the mask is 7, so 5 passes, while 8 has a bit outside the mask and raises ERangeError.
void CheckOrdinalRange(PTypeInfo type, int64_t value) {
  if (type->Kind == tkSet) {
    // The bounds are tested before the cast to 32 bits. Otherwise 4294967297 would be cut down to
    // 1 and accepted.
    if (value < 0 || value > UINT32_MAX || (static_cast<uint32_t>(value) & ~SetMask(type)) != 0) RangeError();
  } else if (value < type->MinValue || value > type->MaxValue) {
    RangeError();
  }
}

}  // namespace

// Type descriptions of the built-in types.
constinit const TTypeInfo kTypeInteger = Ordinal(tkInteger, "Integer", TOrdType::otSLong, INT32_MIN, INT32_MAX);
constinit const TTypeInfo kTypeCardinal = Ordinal(tkInteger, "Cardinal", TOrdType::otULong, 0, UINT32_MAX);
constinit const TTypeInfo kTypeShortint = Ordinal(tkInteger, "ShortInt", TOrdType::otSByte, INT8_MIN, INT8_MAX);
constinit const TTypeInfo kTypeByte = Ordinal(tkInteger, "Byte", TOrdType::otUByte, 0, UINT8_MAX);
constinit const TTypeInfo kTypeSmallint = Ordinal(tkInteger, "SmallInt", TOrdType::otSWord, INT16_MIN, INT16_MAX);
constinit const TTypeInfo kTypeWord = Ordinal(tkInteger, "Word", TOrdType::otUWord, 0, UINT16_MAX);
// The 64-bit width comes from Kind and the bounds, as TOrdType has no 64-bit value. GetPropValue
// consults OrdType only for tkInteger.
constinit const TTypeInfo kTypeInt64 = Ordinal(tkInt64, "Int64", TOrdType::otSLong, INT64_MIN, INT64_MAX);
// The bounds follow the pointer size of the build, so range checks are narrower on a 32-bit target
// although the kind stays tkInt64.
constinit const TTypeInfo kTypeNativeInt = Ordinal(tkInt64, "NativeInt", TOrdType::otSLong, INTPTR_MIN, INTPTR_MAX);
constinit const TTypeInfo kTypeBoolean = TTypeInfo::Enumeration("Boolean", kBooleanNames, 2);
constinit const TTypeInfo kTypeAnsiChar = Ordinal(tkChar, "AnsiChar", TOrdType::otUByte, 0, UINT8_MAX);
constinit const TTypeInfo kTypeChar = Ordinal(tkWChar, "Char", TOrdType::otUWord, 0, UINT16_MAX);
constinit const TTypeInfo kTypeString = Named(tkUString, "string");
constinit const TTypeInfo kTypeWideString = Named(tkWString, "WideString");
constinit const TTypeInfo kTypeSingle = Float("Single", TFloatType::ftSingle);
constinit const TTypeInfo kTypeDouble = Float("Double", TFloatType::ftDouble);
constinit const TTypeInfo kTypeExtended = Float("Extended", TFloatType::ftExtended);
constinit const TTypeInfo kTypeCurrency = Float("Currency", TFloatType::ftCurr);
// The three date types have the same kind and FloatType as Double. IsDateType tells them apart by
// the address of these objects, so a copied description would be handled as a plain floating-point
// type.
constinit const TTypeInfo kTypeTDateTime = Float("TDateTime", TFloatType::ftDouble);
constinit const TTypeInfo kTypeTDate = Float("TDate", TFloatType::ftDouble);
constinit const TTypeInfo kTypeTTime = Float("TTime", TFloatType::ftDouble);
constinit const TTypeInfo kTypeVariant = Named(tkVariant, "Variant");
constinit const TTypeInfo kTypeTComponentName = Named(tkUString, "TComponentName");
constinit const TTypeInfo kTypeTCaption = Named(tkUString, "TCaption");
constinit const TTypeInfo kTypeTNotifyEvent = TTypeInfo::MethodType("TNotifyEvent", TNotifyEvent::Signature());

PTypeInfo PlatformTypeInfo(const TNotifyEvent*) { return &kTypeTNotifyEvent; }

// Mixes in every folded character, so names that NameFoldEqual treats as equal get the same hash,
// which the method index relies on.
size_t NameFoldHash::operator()(std::u16string_view s) const {
  uint64_t h = 14695981039346656037ull;
  for (char16_t c : s) {
    h ^= FoldChar(c);
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

bool NameFoldEqual::operator()(std::u16string_view a, std::u16string_view b) const {
  if (a.size() != b.size()) return false;
  // Names are mostly asked for as declared.
  if (std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  }
  return true;
}

// ---- class descriptions

bool TClassInfo::InheritsFrom(TClass c) const {
  // The walk starts at the class itself, so a class inherits from itself. A null argument gives
  // false, because the loop ends before comparing with null.
  for (TClass p = this; p != nullptr; p = p->parent_) {
    if (p == c) return true;
  }
  return false;
}

// One table is enough, without a walk through the parents, because Finish puts inherited
// properties into it too. Where a class republishes a property, the table holds the class's own
// description.
PPropInfo TClassInfo::FindProperty(std::u16string_view name) const {
  // A class without properties has no slots; the mask below would otherwise wrap around and index
  // an empty vector.
  if (prop_slots_.empty()) return nullptr;
  const uint32_t hash = PropNameHash(name);
  const size_t mask = prop_slots_.size() - 1;
  // Probes linearly, wrapping at the end. The loop needs no other bound because Finish leaves at
  // least half of the slots empty, so an unknown name always reaches an empty one.
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const PropSlot& slot = prop_slots_[i];
    if (slot.prop == nullptr) return nullptr;
    // The stored hash is compared first, so the names are compared only for likely matches.
    if (slot.hash == hash && NameFoldEqual()(slot.prop->Name, name)) return slot.prop;
  }
}

// Unlike properties, methods are indexed per class, so the lookup climbs the parents. The nearest
// class wins, which lets a descendant's method hide an inherited one of the same name.
const TPublishedMethod* TClassInfo::FindMethod(std::u16string_view name) const {
  for (TClass p = this; p != nullptr; p = p->parent_) {
    auto it = p->method_index_.find(name);
    if (it != p->method_index_.end()) return it->second;
  }
  return nullptr;
}

const TPublishedMethod* TClassInfo::FindMethod(TMethodCode code) const {
  // Without this test a null code would match a published method whose Code is null.
  if (code == nullptr) return nullptr;
  for (TClass p = this; p != nullptr; p = p->parent_) {
    for (const TPublishedMethod& m : p->methods_) {
      if (m.Code == code) return &m;
    }
  }
  return nullptr;
}

// The argument is passed on unchecked as a void pointer, so the caller must first look at
// Factory() and supply an owner or a collection to match.
TObject* TClassInfo::NewInstance(void* arg) const {
  if (new_instance_ == nullptr || factory_ == TClassFactory::None) {
    throw EInvalidOperation(S("Cannot create an object of class ") + name_);
  }
  return new_instance_(arg);
}

TObject* CreateObject(TClass c) {
  // The other factory kinds take an owner or collection through the argument, and this function
  // has only nullptr to give, so they are refused here before NewInstance is reached. The class
  // itself must not be null.
  if (c->Factory() != TClassFactory::Default) {
    throw EInvalidOperation(S("Cannot create an object of class ") + c->Name());
  }
  return c->NewInstance(nullptr);
}

// The builder owns the unfinished description until Finish hands it over. The class name is taken
// from the type description, so the two agree.
ClassInfoBuilder::ClassInfoBuilder(PTypeInfo type, TClass parent, TClassFactory factory,
                                   TObject* (*new_instance)(void*))
    : info_(new TClassInfo) {
  info_->type_info_ = type;
  info_->name_ = Utf8ToString(type->Name);
  info_->parent_ = parent;
  info_->factory_ = factory;
  info_->new_instance_ = new_instance;
}

// Frees a description that was never finished. After Finish the pointer is null and the delete
// does nothing.
ClassInfoBuilder::~ClassInfoBuilder() { delete info_; }

// Returns an index instead of a reference because adding another property may reallocate the
// vector. For the same reason a reference from Own is good only until the next AddProperty.
size_t ClassInfoBuilder::AddProperty(const char* name, PTypeInfo type, int value_class, TPropGetter getter,
                                     TPropSetter setter) {
  PLATFORM_ASSERT(type != nullptr);
  // Accessors work through untyped pointers, so a mismatch between the kind and the value type
  // would make them read or write the wrong type of buffer.
  PLATFORM_ASSERT(ValueClassOfKind(type->Kind) == value_class);
  // Set values travel as a 32-bit mask, so the highest element ordinal is 31.
  PLATFORM_ASSERT(type->Kind != tkSet || (type->CompType != nullptr && type->CompType->MaxValue < 32));
  String n = Utf8ToString(name);
  // A class may declare a name only once, ignoring case. Republishing an inherited name is a
  // separate matter that Finish resolves.
  for (const TPropInfo& p : info_->own_props_) PLATFORM_ASSERT(!NameFoldEqual()(p.Name, n));
  TPropInfo& p = info_->own_props_.emplace_back();
  p.PropType = type;
  p.Name = std::move(n);
  p.Getter = getter;
  p.Setter = setter;
  return info_->own_props_.size() - 1;
}

TPropInfo& ClassInfoBuilder::Own(size_t i) { return info_->own_props_[i]; }

void ClassInfoBuilder::AddMethod(const char* name, TMethodCode code, const void* signature) {
  info_->methods_.push_back(TPublishedMethod{Utf8ToString(name), code, signature});
}

// Merges the inherited properties with the class's own and builds the lookup tables. Call it once
// and last: it stores pointers into own_props_ and methods_, so neither vector may grow
// afterwards, and the builder no longer has a description to add to.
TClass ClassInfoBuilder::Finish() {
  TClassInfo* info = info_;
  // Ownership leaves the builder here, so its destructor will not delete the description that is
  // returned.
  info_ = nullptr;
  // Copies the parent's list of pointers, so the parent has to be finished first and must stay
  // alive. Replacing an entry below changes only this class's copy.
  if (info->parent_ != nullptr) info->props_ = info->parent_->props_;
  for (TPropInfo& own : info->own_props_) {
    // A property published again (to change its default or stored test)
    // keeps its place in the list.
    PPropInfo inherited = info->parent_ ? info->parent_->FindProperty(own.Name) : nullptr;
    // If the parent lists Name at 0 and Tag at 1, and this class publishes Tag and Color, then Tag
    // takes over position 1 and Color is appended at 2. NameIndex therefore stays the position in
    // props_.
    if (inherited != nullptr) {
      own.NameIndex = inherited->NameIndex;
      info->props_[static_cast<size_t>(own.NameIndex)] = &own;
    } else {
      own.NameIndex = static_cast<int32_t>(info->props_.size());
      info->props_.push_back(&own);
    }
  }
  if (!info->props_.empty()) {
    // The size doubles from 4 until it is at least twice the count: 2 properties get 4 slots, 3
    // get 8 and 5 get 16. A power of two lets the mask replace a division, and the spare slots end
    // every probe.
    size_t size = 4;
    while (size < info->props_.size() * 2) size *= 2;
    info->prop_slots_.resize(size);
    for (PPropInfo p : info->props_) {
      const uint32_t hash = PropNameHash(p->Name);
      // Uses the same start and step as FindProperty. The two must change together, or stored
      // properties can no longer be found.
      size_t i = hash & (size - 1);
      while (info->prop_slots_[i].prop != nullptr) i = (i + 1) & (size - 1);
      info->prop_slots_[i] = {hash, p};
    }
  }
  // The keys are views into the Name strings held in methods_, so those entries must not move or
  // be renamed. If two names differ only in case, emplace keeps the first.
  for (const TPublishedMethod& m : info->methods_) info->method_index_.emplace(m.Name, &m);
  return info;
}

int64_t rtti_detail::CurrencyRawOf(Extended value) {
  // Scales to ten-thousandths and rounds to an integer: 1.2345 gives 12345. A value with more
  // decimals is rounded, so 0.12346 becomes 1234.6 and then 1235.
  const int64_t raw = static_cast<int64_t>(std::llrintl(value * 10000));
  // A Currency passes as raw / 10000, one rounding that the multiplication
  // above may not undo for the largest values; the neighbour whose
  // quotient is the value is the Currency it came from.
  for (const int64_t step : {-1, 1}) {
    // Skips the step that would overflow at either end of the int64_t range.
    if ((step < 0 && raw == INT64_MIN) || (step > 0 && raw == INT64_MAX)) continue;
    // Moves to a neighbour only if that neighbour's quotient is exactly the value and the current
    // one's is not. A value that is no exact quotient, such as 0.12346, keeps the rounded result.
    if (static_cast<Extended>(raw) / 10000 != value && static_cast<Extended>(raw + step) / 10000 == value)
      return raw + step;
  }
  return raw;
}

// ---- property lists

const std::vector<PPropInfo>& GetPropInfos(TClass c) { return c->Properties(); }

std::vector<PPropInfo> GetPropList(TClass c, TTypeKinds kinds, bool sorted) {
  std::vector<PPropInfo> list;
  for (PPropInfo p : c->Properties()) {
    if (kinds.Contains(p->PropType->Kind)) list.push_back(p);
  }
  if (sorted) {
    // Compares folded characters by code, so lower case counts as upper case. An underscore (95)
    // sorts after the letters (65 to 90), which puts AB before A_B.
    std::stable_sort(list.begin(), list.end(), [](PPropInfo a, PPropInfo b) {
      return std::lexicographical_compare(a->Name.begin(), a->Name.end(), b->Name.begin(), b->Name.end(),
                                          [](char16_t x, char16_t y) { return FoldChar(x) < FoldChar(y); });
    });
  }
  return list;
}

// A null class, an unknown name and a property of an unwanted kind all give nullptr, so a caller
// cannot tell these cases apart from the result.
PPropInfo GetPropInfo(TClass c, std::u16string_view name, TTypeKinds kinds) {
  if (c == nullptr) return nullptr;
  PPropInfo p = c->FindProperty(name);
  return (p != nullptr && kinds.Contains(p->PropType->Kind)) ? p : nullptr;
}

PPropInfo GetPropInfo(const TObject* instance, std::u16string_view name, TTypeKinds kinds) {
  return instance ? GetPropInfo(instance->ClassType(), name, kinds) : nullptr;
}

// A null instance also ends in the "does not exist" error, because GetPropInfo returns nullptr for
// it. The overloads that take a property name rely on this and use the result without a test.
PPropInfo FindPropInfo(const TObject* instance, std::u16string_view name) {
  PPropInfo p = GetPropInfo(instance, name);
  if (p == nullptr) throw EPropertyError(S("Property ") + String(name) + S(" does not exist"));
  return p;
}

bool IsPublishedProp(TClass c, std::u16string_view name) { return GetPropInfo(c, name) != nullptr; }

bool IsPublishedProp(const TObject* instance, std::u16string_view name) {
  return GetPropInfo(instance, name) != nullptr;
}

bool IsWritableProp(PPropInfo prop) { return prop->Setter != nullptr; }

// A StoredProc takes precedence; StoredConst counts only when there is none.
bool IsStoredProp(const TObject* instance, PPropInfo prop) {
  return prop->StoredProc ? prop->StoredProc(instance) : prop->StoredConst;
}

bool IsStoredProp(const TObject* instance, std::u16string_view name) {
  return IsStoredProp(instance, FindPropInfo(instance, name));
}

bool PropIsType(TClass c, std::u16string_view name, TTypeKind kind) {
  PPropInfo p = GetPropInfo(c, name);
  if (p == nullptr) throw EPropertyError(S("Property ") + String(name) + S(" does not exist"));
  return p->PropType->Kind == kind;
}

bool PropIsType(const TObject* instance, std::u16string_view name, TTypeKind kind) {
  return FindPropInfo(instance, name)->PropType->Kind == kind;
}

TTypeKind PropType(const TObject* instance, std::u16string_view name) {
  return FindPropInfo(instance, name)->PropType->Kind;
}

String TypeName(PTypeInfo type) { return Utf8ToString(type->Name); }

// ---- ordinal properties

int64_t GetOrdProp(const TObject* instance, PPropInfo prop) {
  TTypeKind k = prop->PropType->Kind;
  // An object property needs a TObject* buffer of its own, since its getter writes a pointer and
  // not an int64_t. The object is then turned into its handle.
  if (k == tkClass) {
    TObject* object = nullptr;
    prop->Getter(instance, prop, &object);
    return HandleOfObject(object);
  }
  if (!IsOrdinalKind(k)) InvalidPropertyType(prop);
  int64_t value = 0;
  prop->Getter(instance, prop, &value);
  return value;
}

int64_t GetOrdProp(const TObject* instance, std::u16string_view name) {
  return GetOrdProp(instance, FindPropInfo(instance, name));
}

void SetOrdProp(TObject* instance, PPropInfo prop, int64_t value) {
  TTypeKind k = prop->PropType->Kind;
  if (k == tkClass) {
    // The range is tested before narrowing, as 4294967297 would otherwise become handle 1 and
    // could refer to an unrelated object.
    if (value < INT32_MIN || value > INT32_MAX) throw EInvalidPointer("Invalid pointer operation");
    TObject* object = ObjectFromHandle(static_cast<int32_t>(value));
    // Handle 0 means no object and clears the property, while any other handle that resolves to
    // nothing is an error. SetObjectProp then checks that the property is writable and that the
    // class fits.
    if (value != 0 && object == nullptr) throw EInvalidPointer("Invalid pointer operation");
    SetObjectProp(instance, prop, object);
    return;
  }
  if (!IsOrdinalKind(k)) InvalidPropertyType(prop);
  CheckWritable(prop);
  CheckOrdinalRange(prop->PropType, value);
  prop->Setter(instance, prop, &value);
}

void SetOrdProp(TObject* instance, std::u16string_view name, int64_t value) {
  SetOrdProp(instance, FindPropInfo(instance, name), value);
}

// Stricter than GetOrdProp, which it calls: an object property is rejected here instead of being
// read as a handle. SetInt64Prop makes the same distinction.
int64_t GetInt64Prop(const TObject* instance, PPropInfo prop) {
  if (!IsOrdinalKind(prop->PropType->Kind)) InvalidPropertyType(prop);
  return GetOrdProp(instance, prop);
}

int64_t GetInt64Prop(const TObject* instance, std::u16string_view name) {
  return GetInt64Prop(instance, FindPropInfo(instance, name));
}

void SetInt64Prop(TObject* instance, PPropInfo prop, int64_t value) {
  if (!IsOrdinalKind(prop->PropType->Kind)) InvalidPropertyType(prop);
  SetOrdProp(instance, prop, value);
}

void SetInt64Prop(TObject* instance, std::u16string_view name, int64_t value) {
  SetInt64Prop(instance, FindPropInfo(instance, name), value);
}

// ---- enumerations and sets

String GetEnumName(PTypeInfo type, int64_t value) {
  // Integer kinds have no names, so the number itself is returned as decimal text.
  if (type->Kind == tkInteger || type->Kind == tkInt64) return Utf8ToString(std::to_string(value));
  if (type->Kind != tkEnumeration || value < type->MinValue || value > type->MaxValue) return String();
  // EnumNames starts at MinValue, so the ordinal has to be shifted before it is used as an index.
  return Utf8ToString(type->EnumNames[value - type->MinValue]);
}

// Searches the names in ordinal order and returns the first match. A type that is not an
// enumeration gives -1, just like an unknown name, and callers test for a negative result.
int64_t GetEnumValue(PTypeInfo type, std::u16string_view name) {
  if (type->Kind != tkEnumeration) return -1;
  for (int64_t v = type->MinValue; v <= type->MaxValue; ++v) {
    if (SameAsciiText(type->EnumNames[v - type->MinValue], name)) return v;
  }
  return -1;
}

String GetEnumProp(const TObject* instance, PPropInfo prop) {
  if (prop->PropType->Kind != tkEnumeration) InvalidPropertyType(prop);
  return GetEnumName(prop->PropType, GetOrdProp(instance, prop));
}

String GetEnumProp(const TObject* instance, std::u16string_view name) {
  return GetEnumProp(instance, FindPropInfo(instance, name));
}

void SetEnumProp(TObject* instance, PPropInfo prop, std::u16string_view value) {
  if (prop->PropType->Kind != tkEnumeration) InvalidPropertyType(prop);
  int64_t v = GetEnumValue(prop->PropType, value);
  if (v < 0) InvalidPropertyElement(value);
  SetOrdProp(instance, prop, v);
}

void SetEnumProp(TObject* instance, std::u16string_view name, std::u16string_view value) {
  SetEnumProp(instance, FindPropInfo(instance, name), value);
}

// Lists the set bits from the lowest up, so the value 5 over the elements A, B, C gives "A,C".
// Bits outside the element type's range are left out, and an empty set gives "" or "[]".
String SetToString(PTypeInfo set_type, int64_t value, bool brackets) {
  PTypeInfo e = set_type->CompType;
  String out;
  for (int64_t i = std::max<int64_t>(e->MinValue, 0); i <= std::min<int64_t>(e->MaxValue, 31); ++i) {
    if ((value >> i) & 1) {
      if (!out.empty()) out += u',';
      out += GetEnumName(e, i);
    }
  }
  return brackets ? u'[' + out + u']' : out;
}

// Reverses SetToString. For " [A, C] " over A, B, C it trims the ends, drops the brackets and
// combines bits 0 and 2 into 5. Each bracket is optional on its own, and a repeated name changes
// nothing.
int64_t StringToSet(PTypeInfo set_type, std::u16string_view value) {
  auto trim = [](std::u16string_view s) {
    while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() <= u' ') s.remove_suffix(1);
    return s;
  };
  std::u16string_view text = trim(value);
  if (!text.empty() && text.front() == u'[') text.remove_prefix(1);
  if (!text.empty() && text.back() == u']') text.remove_suffix(1);
  int64_t result = 0;
  // Blank text and "[]" mean the empty set. Without this test the loop would look up an empty
  // element name and raise an error.
  if (trim(text).empty()) return 0;
  while (true) {
    size_t comma = text.find(u',');
    std::u16string_view element = trim(text.substr(0, comma));
    int64_t v = GetEnumValue(set_type->CompType, element);
    // Raises for an unknown name and for an ordinal that does not fit a 32-bit set. After a
    // trailing comma, as in "A,", the empty rest is looked up as an element too and fails here.
    if (v < 0 || v > 31) InvalidPropertyElement(element);
    result |= int64_t{1} << v;
    if (comma == std::u16string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return result;
}

String GetSetProp(const TObject* instance, PPropInfo prop, bool brackets) {
  if (prop->PropType->Kind != tkSet) InvalidPropertyType(prop);
  return SetToString(prop->PropType, GetOrdProp(instance, prop), brackets);
}

String GetSetProp(const TObject* instance, std::u16string_view name, bool brackets) {
  return GetSetProp(instance, FindPropInfo(instance, name), brackets);
}

void SetSetProp(TObject* instance, PPropInfo prop, std::u16string_view value) {
  if (prop->PropType->Kind != tkSet) InvalidPropertyType(prop);
  // The text is parsed completely before the property is touched, so a bad element leaves the old
  // value in place.
  SetOrdProp(instance, prop, StringToSet(prop->PropType, value));
}

void SetSetProp(TObject* instance, std::u16string_view name, std::u16string_view value) {
  SetSetProp(instance, FindPropInfo(instance, name), value);
}

// ---- strings and floats

String GetStrProp(const TObject* instance, PPropInfo prop) {
  // All string kinds exchange a String with their accessors, so one buffer type serves the four of
  // them.
  if (!IsStringKind(prop->PropType->Kind)) InvalidPropertyType(prop);
  String value;
  prop->Getter(instance, prop, &value);
  return value;
}

String GetStrProp(const TObject* instance, std::u16string_view name) {
  return GetStrProp(instance, FindPropInfo(instance, name));
}

void SetStrProp(TObject* instance, PPropInfo prop, const String& value) {
  if (!IsStringKind(prop->PropType->Kind)) InvalidPropertyType(prop);
  CheckWritable(prop);
  prop->Setter(instance, prop, &value);
}

void SetStrProp(TObject* instance, std::u16string_view name, const String& value) {
  SetStrProp(instance, FindPropInfo(instance, name), value);
}

Extended GetFloatProp(const TObject* instance, PPropInfo prop) {
  if (prop->PropType->Kind != tkFloat) InvalidPropertyType(prop);
  // The buffer is Extended for every float type, Single and Currency included; the accessors
  // expect that type whatever FloatType says.
  Extended value = 0;
  prop->Getter(instance, prop, &value);
  return value;
}

Extended GetFloatProp(const TObject* instance, std::u16string_view name) {
  return GetFloatProp(instance, FindPropInfo(instance, name));
}

void SetFloatProp(TObject* instance, PPropInfo prop, Extended value) {
  if (prop->PropType->Kind != tkFloat) InvalidPropertyType(prop);
  CheckWritable(prop);
  prop->Setter(instance, prop, &value);
}

void SetFloatProp(TObject* instance, std::u16string_view name, Extended value) {
  SetFloatProp(instance, FindPropInfo(instance, name), value);
}

// ---- objects and methods

TClass GetObjectPropClass(PPropInfo prop) {
  if (prop->PropType->Kind != tkClass) InvalidPropertyType(prop);
  return prop->PropType->ClassType();
}

TObject* GetObjectProp(const TObject* instance, PPropInfo prop, TClass min_class) {
  if (prop->PropType->Kind != tkClass) InvalidPropertyType(prop);
  TObject* object = nullptr;
  prop->Getter(instance, prop, &object);
  // An object of another class is reported as nullptr, the same result as an empty property.
  if (object != nullptr && min_class != nullptr && !object->InheritsFrom(min_class)) return nullptr;
  return object;
}

TObject* GetObjectProp(const TObject* instance, std::u16string_view name, TClass min_class) {
  return GetObjectProp(instance, FindPropInfo(instance, name), min_class);
}

void SetObjectProp(TObject* instance, PPropInfo prop, TObject* value) {
  if (prop->PropType->Kind != tkClass) InvalidPropertyType(prop);
  CheckWritable(prop);
  // nullptr passes and clears the property. The class test matters because the setter receives
  // only an untyped pointer to the object reference.
  if (value != nullptr && !value->InheritsFrom(prop->PropType->ClassType())) {
    throw EInvalidCast("Invalid class typecast");
  }
  prop->Setter(instance, prop, &value);
}

void SetObjectProp(TObject* instance, std::u16string_view name, TObject* value) {
  SetObjectProp(instance, FindPropInfo(instance, name), value);
}

TMethod GetMethodProp(const TObject* instance, PPropInfo prop) {
  if (prop->PropType->Kind != tkMethod) InvalidPropertyType(prop);
  TMethod value;
  prop->Getter(instance, prop, &value);
  return value;
}

TMethod GetMethodProp(const TObject* instance, std::u16string_view name) {
  return GetMethodProp(instance, FindPropInfo(instance, name));
}

void SetMethodProp(TObject* instance, PPropInfo prop, const TMethod& value) {
  if (prop->PropType->Kind != tkMethod) InvalidPropertyType(prop);
  CheckWritable(prop);
  prop->Setter(instance, prop, &value);
}

void SetMethodProp(TObject* instance, std::u16string_view name, const TMethod& value) {
  SetMethodProp(instance, FindPropInfo(instance, name), value);
}

// Signatures are compared by address, as identities. A method without a signature never fits, even
// if the event type has none either.
bool MethodFitsProp(const TPublishedMethod& method, PPropInfo prop) {
  return prop->PropType->Kind == tkMethod && method.Signature != nullptr &&
         method.Signature == prop->PropType->Signature;
}

// ---- Variants

Variant GetVariantProp(const TObject* instance, PPropInfo prop) {
  if (prop->PropType->Kind != tkVariant) InvalidPropertyType(prop);
  Variant value;
  prop->Getter(instance, prop, &value);
  return value;
}

Variant GetVariantProp(const TObject* instance, std::u16string_view name) {
  return GetVariantProp(instance, FindPropInfo(instance, name));
}

void SetVariantProp(TObject* instance, PPropInfo prop, const Variant& value) {
  if (prop->PropType->Kind != tkVariant) InvalidPropertyType(prop);
  CheckWritable(prop);
  prop->Setter(instance, prop, &value);
}

void SetVariantProp(TObject* instance, std::u16string_view name, const Variant& value) {
  SetVariantProp(instance, FindPropInfo(instance, name), value);
}

namespace {

// Compares addresses because Double has the same Kind and FloatType as these three types.
bool IsDateType(PTypeInfo type) { return type == &kTypeTDateTime || type == &kTypeTDate || type == &kTypeTTime; }

}  // namespace

Variant GetPropValue(const TObject* instance, PPropInfo prop, bool prefer_strings) {
  PTypeInfo type = prop->PropType;
  switch (type->Kind) {
    case tkInteger: {
      int64_t v = GetOrdProp(instance, prop);
      // A Cardinal above 2147483647 would turn negative as a 32-bit signed Integer, so it is
      // returned unsigned.
      if (type->OrdType == TOrdType::otULong) return Variant(static_cast<uint32_t>(v));
      return Variant(static_cast<int32_t>(v));
    }
    case tkChar:
    case tkWChar:
    case tkClass:
      return Variant(static_cast<int32_t>(GetOrdProp(instance, prop)));
    case tkEnumeration:
      // Tested before prefer_strings, so a Boolean stays a Boolean even when the caller prefers
      // text.
      if (type == &kTypeBoolean) return Variant(GetOrdProp(instance, prop) != 0);
      if (prefer_strings) return Variant(GetEnumProp(instance, prop));
      return Variant(static_cast<int32_t>(GetOrdProp(instance, prop)));
    case tkSet:
      if (prefer_strings) return Variant(GetSetProp(instance, prop));
      // Unsigned, so that a set containing element 31 does not become a negative number.
      return Variant(static_cast<uint32_t>(GetOrdProp(instance, prop)));
    case tkInt64:
      return Variant(GetInt64Prop(instance, prop));
    case tkFloat: {
      Extended v = GetFloatProp(instance, prop);
      if (IsDateType(type)) return Variant::FromDate(static_cast<TDateTime>(v));
      // The accessor delivers a floating-point value; this recovers the exact count of
      // ten-thousandths, so that the Variant holds a true Currency.
      if (type->FloatType == TFloatType::ftCurr) return Variant(Currency::FromRaw(rtti_detail::CurrencyRawOf(v)));
      return Variant(static_cast<double>(v));
    }
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
      return Variant(GetStrProp(instance, prop));
    case tkVariant:
      return GetVariantProp(instance, prop);
    case tkMethod:
      // Only the name of the event type is returned, not the assigned handler, so SetPropValue
      // cannot restore an event from this result.
      return Variant(TypeName(type));
    default:
      InvalidPropertyType(prop);
  }
}

Variant GetPropValue(const TObject* instance, std::u16string_view name, bool prefer_strings) {
  return GetPropValue(instance, FindPropInfo(instance, name), prefer_strings);
}

// Converts the Variant to the property's kind and passes it to the typed setters, which do the
// range, class and read-only checks.
void SetPropValue(TObject* instance, PPropInfo prop, const Variant& value) {
  PTypeInfo type = prop->PropType;
  switch (type->Kind) {
    case tkInteger:
    case tkInt64:
      SetOrdProp(instance, prop, value.AsInt64());
      return;
    case tkChar:
    case tkWChar:
      if (VarIsStr(value)) {
        String text = value.AsString();
        // Takes only the first code unit, and empty text gives character 0. For an AnsiChar
        // property a code above 255 then raises ERangeError in SetOrdProp.
        SetOrdProp(instance, prop, text.empty() ? 0 : text[0]);
      } else {
        SetOrdProp(instance, prop, value.AsInt64());
      }
      return;
    case tkEnumeration:
      // Text is looked up only as a value name, so the string "2" is not read as ordinal 2 and
      // raises an error unless a value has that name.
      if (VarIsStr(value)) {
        SetEnumProp(instance, prop, value.AsString());
      } else if (VarIsType(value, varBoolean)) {
        SetOrdProp(instance, prop, value.AsBoolean() ? 1 : 0);
      } else {
        SetOrdProp(instance, prop, value.AsInt64());
      }
      return;
    case tkSet:
      if (VarIsStr(value)) {
        SetSetProp(instance, prop, value.AsString());
      } else {
        SetOrdProp(instance, prop, value.AsInt64());
      }
      return;
    case tkClass:
      // The Variant holds an object handle; SetOrdProp resolves it and rejects one that refers to
      // no object.
      SetOrdProp(instance, prop, value.AsInteger());
      return;
    case tkFloat:
      if (IsDateType(type)) {
        SetFloatProp(instance, prop, value.AsDate());
      } else if (type->FloatType == TFloatType::ftCurr) {
        // Passes the Currency as its raw count divided by 10000, so 12345 becomes 1.2345. This is
        // the quotient that CurrencyRawOf is written to turn back into the same raw count.
        SetFloatProp(instance, prop, static_cast<Extended>(value.AsCurrency().raw) / 10000);
      } else {
        SetFloatProp(instance, prop, value.AsDouble());
      }
      return;
    case tkString:
    case tkLString:
    case tkWString:
    case tkUString:
      SetStrProp(instance, prop, VarToStr(value));
      return;
    case tkVariant:
      SetVariantProp(instance, prop, value);
      return;
    // Events end up here together with the kinds that have no accessors.
    default:
      InvalidPropertyType(prop);
  }
}

void SetPropValue(TObject* instance, std::u16string_view name, const Variant& value) {
  SetPropValue(instance, FindPropInfo(instance, name), value);
}

}  // namespace platform
