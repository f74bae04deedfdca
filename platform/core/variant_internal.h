// Internals shared by the Variant's units: the reference-counted blocks
// behind strings, custom kinds and arrays, raw access to a Variant's fields,
// the kinds that drive promotion, and the error raisers.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "platform/core/variant.h"

namespace platform::detail {

struct VarBlock {
  std::atomic<int32_t> refs{1};
  virtual ~VarBlock() = default;
};

struct UStrBlock final : VarBlock {
  explicit UStrBlock(String s) : value(std::move(s)) {}
  String value;
};

struct AStrBlock final : VarBlock {
  explicit AStrBlock(AnsiString s) : value(std::move(s)) {}
  AnsiString value;
};

struct BcdBlock final : VarBlock {
  explicit BcdBlock(const TBcd& b) : value(b) {}
  TBcd value;
};

struct SQLTimeStampBlock final : VarBlock {
  explicit SQLTimeStampBlock(const TSQLTimeStamp& t) : value(t) {}
  TSQLTimeStamp value;
};

struct ArrayBound {
  int32_t low;
  int32_t count;
};

inline constexpr int kMaxArrayDims = 64;

// Elements of varVariant, varOleStr, varDispatch and varUnknown arrays are
// Variants (`vars`); the other element types are packed in `raw`.
struct ArrayBlock final : VarBlock {
  TVarType element_type = varVariant;
  int dims = 0;
  size_t element_size = 0;  // 0 for Variant elements
  uint32_t locks = 0;       // VarArrayLock nesting
  bool leaked = false;      // an element's address was handed out: copies are deep
  ArrayBound inline_bounds[4] = {};
  std::unique_ptr<ArrayBound[]> more_bounds;
  std::vector<Variant> vars;
  std::vector<uint8_t> raw;

  ArrayBound* Bounds() { return dims <= 4 ? inline_bounds : more_bounds.get(); }
  const ArrayBound* Bounds() const { return dims <= 4 ? inline_bounds : more_bounds.get(); }
  [[nodiscard]] size_t Count() const;
  [[nodiscard]] bool HoldsVariants() const { return element_size == 0; }
  [[nodiscard]] void* Data() { return HoldsVariants() ? static_cast<void*>(vars.data()) : raw.data(); }
  [[nodiscard]] std::unique_ptr<ArrayBlock> Clone() const;
};

struct VariantAccess {
  static TVarType& Type(Variant& v) { return v.type_; }
  static TVarType Type(const Variant& v) { return v.type_; }
  static VarPayload& P(Variant& v) { return v.p_; }
  static const VarPayload& P(const Variant& v) { return v.p_; }
  static Variant Make(TVarType type, uint64_t bits) { return Variant(type, bits); }
  // Takes over a block with one reference.
  static Variant Adopt(TVarType type, VarBlock* block) {
    Variant v;
    v.type_ = type;
    v.p_.block = block;
    return v;
  }
};

inline const String& UStr(const Variant& v) {
  return static_cast<const UStrBlock*>(VariantAccess::P(v).block)->value;
}
inline const AnsiString& AStr(const Variant& v) {
  return static_cast<const AStrBlock*>(VariantAccess::P(v).block)->value;
}
inline const TBcd& Bcd(const Variant& v) { return static_cast<const BcdBlock*>(VariantAccess::P(v).block)->value; }
inline const TSQLTimeStamp& SQLStamp(const Variant& v) {
  return static_cast<const SQLTimeStampBlock*>(VariantAccess::P(v).block)->value;
}

// Returns `v`, or what it refers to (for references to scalars and strings,
// a copy made in `tmp`).
const Variant& Deref(const Variant& v, Variant& tmp);
inline const Variant& DerefFast(const Variant& v, Variant& tmp) {
  return (VariantAccess::Type(v) & varByRef) ? Deref(v, tmp) : v;
}

// The classes of type codes that promotion works with.
enum class Kind : uint8_t {
  kEmpty,
  kNull,
  kInt,    // Smallint, Integer, ShortInt, Byte, Word
  kInt64,  // LongWord, Int64, UInt64
  kFloat,  // Single, Double
  kCurr,
  kDate,
  kStr,  // OleStr, String, UString
  kBool,
  kBcd,
  kStamp,
  kOther,  // Dispatch, Unknown, Error, arrays: no arithmetic
};
Kind KindOf(TVarType type);

[[noreturn]] void RaiseCastError(TVarType from, TVarType to);
[[noreturn]] void RaiseOverflowError(TVarType from, TVarType to);
[[noreturn]] void RaiseVariantInvalidOp();
[[noreturn]] void RaiseBadIndex();

// Converters for dereferenced values; `target` names the type in errors.
int64_t ToInt64(const Variant& v, TVarType target);
uint64_t ToUInt64(const Variant& v, TVarType target);
double ToDouble(const Variant& v, TVarType target);
Currency ToCurrency(const Variant& v, TVarType target);
bool ToBool(const Variant& v, TVarType target);
TDateTime ToDate(const Variant& v, TVarType target);
String ToUString(const Variant& v, TVarType target);
AnsiString ToAnsi(const Variant& v, TVarType target);
TBcd ToBcd(const Variant& v, TVarType target);
TSQLTimeStamp ToStamp(const Variant& v, TVarType target);

// Stores `value` into packed storage of the given element type.
void StoreRaw(TVarType type, void* where, const Variant& value);
// Reads packed storage of the given element type.
Variant LoadRaw(TVarType type, const void* where);
// Bytes of one packed element; 0 for types held as Variants.
size_t RawSize(TVarType type);

}  // namespace platform::detail
