// The Variant's lifetime (blocks, copies, interfaces), dereferencing, type
// tests, type names and the custom kinds' constructors.
#include "platform/core/variant.h"

#include <iterator>

#include "platform/core/numconv.h"
#include "platform/core/variant_internal.h"

namespace platform {

using detail::VariantAccess;

namespace detail {

namespace {

// These two types are counted by the object behind the pointer, not by a VarBlock, so copying and
// releasing must branch on them before touching p_.block.
bool HoldsInterface(TVarType t) { return t == varDispatch || t == varUnknown; }

}  // namespace

// The varArray and varByRef flags are not stripped, so a type that carries either ends up as
// kOther. Callers that want the kind of a referenced scalar remove varByRef first, as ValueType
// does.
Kind KindOf(TVarType type) {
  switch (type) {
    case varEmpty:
      return Kind::kEmpty;
    case varNull:
      return Kind::kNull;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
      return Kind::kInt;
    // LongWord belongs with the 64-bit kinds because its upper half, from 2147483648 on, does not
    // fit a signed 32-bit integer.
    case varLongWord:
    case varInt64:
    case varUInt64:
      return Kind::kInt64;
    case varSingle:
    case varDouble:
      return Kind::kFloat;
    case varCurrency:
      return Kind::kCurr;
    case varDate:
      return Kind::kDate;
    case varOleStr:
    case varString:
    case varUString:
      return Kind::kStr;
    case varBoolean:
      return Kind::kBool;
    default:
      if (type == VarFMTBcd()) return Kind::kBcd;
      if (type == VarSQLTimeStamp()) return Kind::kStamp;
      return Kind::kOther;
  }
}

void RaiseCastError(TVarType from, TVarType to) {
  throw EVariantTypeCastError(u"Could not convert variant of type (" + VarTypeAsText(from) + u") into type (" +
                              VarTypeAsText(to) + u")");
}

void RaiseOverflowError(TVarType from, TVarType to) {
  throw EVariantOverflowError(u"Overflow while converting variant of type (" + VarTypeAsText(from) +
                              u") into type (" + VarTypeAsText(to) + u")");
}

void RaiseVariantInvalidOp() { throw EVariantInvalidOpError("Invalid variant operation"); }

void RaiseBadIndex() { throw EVariantBadIndexError("Variant or safe array index out of bounds"); }

// The result refers to v itself, to a Variant reached through references, or to tmp, which
// receives the value loaded from a scalar or string reference. The caller must therefore keep both
// v and tmp alive while using it.
const Variant& Deref(const Variant& v, Variant& tmp) {
  const Variant* cur = &v;
  // A reference to a Variant may itself hold a reference.
  while (VariantAccess::Type(*cur) & varByRef) {
    TVarType t = VariantAccess::Type(*cur) & ~varByRef;
    void* ref = VariantAccess::P(*cur).ref;
    if (t == varVariant) {
      // Following the pointer without copying means the caller sees the referenced Variant itself,
      // and tmp stays untouched unless the chain ends in another kind of reference.
      cur = static_cast<const Variant*>(ref);
      continue;
    }
    switch (t) {
      case varOleStr:
        tmp = Variant::FromOleStr(*static_cast<const String*>(ref));
        break;
      case varUString:
        tmp = Variant(*static_cast<const String*>(ref));
        break;
      case varString:
        tmp = Variant(*static_cast<const AnsiString*>(ref));
        break;
      default:
        tmp = LoadRaw(t, ref);
        break;
    }
    return tmp;
  }
  return *cur;
}

}  // namespace detail

using namespace detail;

// ---- Construction and lifetime ---------------------------------------------------------

Variant::Variant(const String& value) : type_(varUString) { p_.block = new UStrBlock(value); }
Variant::Variant(String&& value) : type_(varUString) { p_.block = new UStrBlock(std::move(value)); }
Variant::Variant(const char16_t* value) : type_(varUString) { p_.block = new UStrBlock(String(value ? value : u"")); }
Variant::Variant(const AnsiString& value) : type_(varString) { p_.block = new AStrBlock(value); }

Variant Variant::FromDate(TDateTime value) noexcept {
  Variant v;
  v.type_ = varDate;
  v.p_.f64 = value;
  return v;
}

// Both string types keep their text in a UStrBlock, so changing the type code is enough and the
// block's count is unaffected.
Variant Variant::FromOleStr(String value) {
  Variant v(std::move(value));
  v.type_ = varOleStr;
  return v;
}

Variant Variant::FromError(int32_t code) noexcept {
  Variant v;
  v.type_ = varError;
  v.p_.i32 = code;
  return v;
}

Variant Variant::FromDispatch(IUnknownObj* object) {
  Variant v;
  // The reference is taken before the pointer is stored, and the destructor of the resulting
  // Variant gives it back. A null object is stored as varDispatch with a null pointer, which is
  // why copying and releasing test intf.
  if (object) object->AddRef();
  v.type_ = varDispatch;
  v.p_.intf = object;
  return v;
}

Variant Variant::FromUnknown(IUnknownObj* object) {
  // FromDispatch has already taken the one reference; only the type code differs.
  Variant v = FromDispatch(object);
  v.type_ = varUnknown;
  return v;
}

// Runs after the copy constructor has duplicated the type and payload bits, so p_ still points at
// the source's block or interface. This step gives the new value its own claim on it, or its own
// block. It must not be called for plain types, whose payload is not a counted pointer.
void Variant::CopyCounted() {
  if (HoldsInterface(type_)) {
    if (p_.intf) p_.intf->AddRef();
    return;
  }
  if (type_ & varArray) {
    auto* block = static_cast<ArrayBlock*>(p_.block);
    if (block->leaked || block->locks > 0) {
      // Someone holds an address inside: the copy gets its own elements.
      p_.block = block->Clone().release();
      return;
    }
  }
  // Relaxed order suffices for the increment because the source value already holds a reference,
  // which keeps the block alive meanwhile.
  p_.block->refs.fetch_add(1, std::memory_order_relaxed);
}

void Variant::ReleaseCounted() noexcept {
  if (HoldsInterface(type_)) {
    if (p_.intf) p_.intf->Release();
    return;
  }
  // fetch_sub returns the count before the decrement, so 1 means this was the last holder. The
  // acquire-release order makes the other holders' earlier use of the block visible before it is
  // deleted.
  if (p_.block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_.block;
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // Copying first keeps the source's contents alive while the old value is released. In a =
    // element, where the element lives in a's own array, releasing first could destroy the element
    // before it was read. If the copy throws, the target is unchanged.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    // The old payload must be released while type_ still describes it, since the type decides
    // between Release and the block count.
    if (!IsPlain(type_)) ReleaseCounted();
    type_ = other.type_;
    p_ = other.p_;
    // Ownership has moved without touching any count; marking the source Empty stops its
    // destructor from releasing the same payload again.
    other.type_ = varEmpty;
    other.p_.u64 = 0;
  }
  return *this;
}

Variant EmptyParam() { return Variant::FromError(DISP_E_PARAMNOTFOUND); }

// ---- Custom kinds --------------------------------------------------------------------------

Variant VarFMTBcdCreate(const TBcd& value) { return VariantAccess::Adopt(VarFMTBcd(), new BcdBlock(value)); }

bool VarIsFMTBcd(const Variant& v) { return VarIsType(v, VarFMTBcd()); }

Variant VarSQLTimeStampCreate(const TSQLTimeStamp& value) {
  return VariantAccess::Adopt(VarSQLTimeStamp(), new SQLTimeStampBlock(value));
}

bool VarIsSQLTimeStamp(const Variant& v) { return VarIsType(v, VarSQLTimeStamp()); }

// ---- Type tests ------------------------------------------------------------------------------

namespace {

// The type after following references to Variants (references to scalars keep their flag).
TVarType DerefType(const Variant& v) {
  // Only the exact code varByRef | varVariant is followed, so no value is loaded and no temporary
  // is needed. A reference to an Integer comes back as 4003 hex.
  const Variant* cur = &v;
  while (VariantAccess::Type(*cur) == (varByRef | varVariant))
    cur = static_cast<const Variant*>(VariantAccess::P(*cur).ref);
  return VariantAccess::Type(*cur);
}

// Dropping the reference flag lets the ordinal, float and string tests treat a reference to a
// scalar like the scalar: 4003 hex becomes 0003. The varArray flag stays, so an array of Integers
// does not pass as a number.
TVarType ValueType(const Variant& v) { return DerefType(v) & ~varByRef; }

}  // namespace

bool VarIsNull(const Variant& v) { return DerefType(v) == varNull; }
bool VarIsEmpty(const Variant& v) { return DerefType(v) == varEmpty; }

bool VarIsClear(const Variant& v) {
  Variant tmp;
  // The payload is needed here as well as the type, to tell a nil interface from a live one, so
  // DerefType is not enough.
  const Variant& d = DerefFast(v, tmp);
  TVarType t = VariantAccess::Type(d);
  return t == varEmpty || ((t == varDispatch || t == varUnknown) && VariantAccess::P(d).intf == nullptr);
}

bool VarIsNullOrEmpty(const Variant& v) {
  TVarType t = DerefType(v);
  return t == varNull || t == varEmpty;
}

bool VarIsOrdinal(const Variant& v) {
  TVarType t = ValueType(v);
  Kind k = KindOf(t);
  return k == Kind::kInt || k == Kind::kInt64 || k == Kind::kBool;
}

bool VarIsFloat(const Variant& v) {
  Kind k = KindOf(ValueType(v));
  // Dates have a kind of their own and are not counted as floats, although their payload is a
  // double.
  return k == Kind::kFloat || k == Kind::kCurr || k == Kind::kBcd;
}

bool VarIsNumeric(const Variant& v) { return VarIsOrdinal(v) || VarIsFloat(v); }

bool VarIsStr(const Variant& v) { return KindOf(ValueType(v)) == Kind::kStr; }

// The match is exact, flags included: a reference to an Integer does not match varInteger, while
// VarIsOrdinal accepts it.
bool VarIsType(const Variant& v, TVarType type) { return DerefType(v) == type; }

bool VarIsType(const Variant& v, std::initializer_list<TVarType> types) {
  TVarType t = DerefType(v);
  for (TVarType x : types)
    if (x == t) return true;
  return false;
}

bool VarIsError(const Variant& v) {
  int32_t code;
  return VarIsError(v, code);
}

bool VarIsError(const Variant& v, int32_t& code) {
  Variant tmp;
  const Variant& d = DerefFast(v, tmp);
  // code is written only when the result is true; otherwise the caller's variable keeps its old
  // contents.
  if (VariantAccess::Type(d) != varError) return false;
  code = VariantAccess::P(d).i32;
  return true;
}

// Tests the value's own flag without following it, so a reference to a Variant gives true whatever
// that Variant holds.
bool VarIsByRef(const Variant& v) { return (v.VarType() & varByRef) != 0; }

String VarTypeAsText(TVarType type) {
  static const char* const kNames[] = {"Empty",   "Null",     "Smallint", "Integer", "Single",   "Double",
                                       "Currency", "Date",    "OleStr",   "Dispatch", "Error",   "Boolean",
                                       "Variant", "Unknown",  "Decimal",  nullptr,    "ShortInt", "Byte",
                                       "Word",    "LongWord", "Int64",    "UInt64"};
  // The table is indexed by type code, so its order must follow the var constants. The assertion
  // catches a missing or extra entry, not a swapped one; the null entry marks code 15, which falls
  // through to the hexadecimal form.
  static_assert(std::size(kNames) == varUInt64 + 1);
  TVarType base = type & varTypeMask;
  String name;
  if (base <= varUInt64 && kNames[base] != nullptr)
    name = S(kNames[base]);
  else if (base == varString)
    name = u"String";
  else if (base == varAny)
    name = u"Any";
  else if (base == varUString)
    name = u"UnicodeString";
  else if (base == VarFMTBcd())
    name = u"FMTBcdVariantType";
  else if (base == VarSQLTimeStamp())
    name = u"SQLTimeStampVariantType";
  else
    name = u"$" + IntToHex(static_cast<int>(base), 4);
  // Array is prefixed before ByRef, so 600C hex reads "ByRef Array Variant".
  if (type & varArray) name = u"Array " + name;
  if (type & varByRef) name = u"ByRef " + name;
  return name;
}

// Move assignment from an empty value releases whatever v held.
void VarClear(Variant& v) { v = Variant(); }

IUnknownObj* Variant::AsInterface() const {
  Variant tmp;
  const Variant& d = DerefFast(*this, tmp);
  TVarType t = VariantAccess::Type(d);
  if (t == varDispatch || t == varUnknown) return VariantAccess::P(d).intf;
  if (t == varEmpty) return nullptr;
  // This call always throws, so no return follows it. Null ends here too, unlike Empty, which
  // gives a null pointer.
  RaiseCastError(t, varUnknown);
}

}  // namespace platform
