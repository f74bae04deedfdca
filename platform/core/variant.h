// The class library's Variant: one 16-byte value that holds nothing (Empty),
// Null, any scalar of the class library, a UTF-16 or ANSI string, an
// interface, a packed decimal or an SQL time stamp, an array of Variants or
// of scalars, or a reference to storage elsewhere. Operators, comparisons
// and conversions follow the class library's promotion rules and raise its
// EVariant* errors. Scalars live inside the value; strings, decimals, time
// stamps and arrays in shared reference-counted blocks. Arrays have value
// semantics through copy-on-write. Text conversions use FormatSettings().
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "platform/core/sysexcept.h"
#include "platform/core/types.h"
#include "platform/core/ustring.h"

namespace platform {

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;
inline constexpr TVarType varString = 0x0100;  // AnsiString
inline constexpr TVarType varAny = 0x0101;
inline constexpr TVarType varUString = 0x0102;  // String
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;
inline constexpr TVarType varByRef = 0x4000;

// The two custom kinds, numbered as the class library numbers the custom
// variant types registered first at start-up.
[[nodiscard]] constexpr TVarType VarFMTBcd() { return 0x010F; }
[[nodiscard]] constexpr TVarType VarSQLTimeStamp() { return 0x0110; }

inline constexpr int32_t DISP_E_PARAMNOTFOUND = static_cast<int32_t>(0x80020004u);

enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

PLATFORM_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError);    // "Invalid variant operation"
PLATFORM_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);     // "Could not convert variant of type (%s) into type (%s)"
PLATFORM_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError);     // "Overflow while converting variant of type (%s) into type (%s)", "Variant overflow"
PLATFORM_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError);     // "Variant or safe array index out of bounds"
PLATFORM_DECLARE_EXCEPTION(EVariantArrayCreateError, EVariantError);  // "Error creating variant or safe array"
PLATFORM_DECLARE_EXCEPTION(EVariantArrayLockedError, EVariantError);  // "Variant or safe array is locked"
PLATFORM_DECLARE_EXCEPTION(EVariantNotAnArrayError, EVariantError);   // "Variant is not an array"

// The reference-counted interface that varDispatch and varUnknown values
// hold (automation objects of the script's bridge). A Variant holds one
// reference: AddRef on copy, Release on clear.
class IUnknownObj {
 public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;

 protected:
  ~IUnknownObj() = default;
};

namespace detail {
struct VarBlock;
struct VariantAccess;
union VarPayload {
  bool b;
  int8_t i8;
  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  float f32;
  double f64;
  VarBlock* block;
  IUnknownObj* intf;
  void* ref;
};
}  // namespace detail

class Variant {
 public:
  Variant() noexcept : type_(varEmpty) { p_.u64 = 0; }
  Variant(bool value) noexcept : type_(varBoolean) { p_.u64 = 0; p_.b = value; }
  Variant(signed char value) noexcept : type_(varShortInt) { p_.u64 = 0; p_.i8 = value; }
  Variant(unsigned char value) noexcept : type_(varByte) { p_.u64 = 0; p_.u8 = value; }
  Variant(short value) noexcept : type_(varSmallint) { p_.u64 = 0; p_.i16 = value; }
  Variant(unsigned short value) noexcept : type_(varWord) { p_.u64 = 0; p_.u16 = value; }
  Variant(int value) noexcept : type_(varInteger) { p_.u64 = 0; p_.i32 = value; }
  Variant(unsigned value) noexcept : type_(varLongWord) { p_.u64 = 0; p_.u32 = value; }
  Variant(long value) noexcept : type_(varInt64) { p_.i64 = value; }
  Variant(long long value) noexcept : type_(varInt64) { p_.i64 = value; }
  Variant(unsigned long value) noexcept : type_(varUInt64) { p_.u64 = value; }
  Variant(unsigned long long value) noexcept : type_(varUInt64) { p_.u64 = value; }
  Variant(float value) noexcept : type_(varSingle) { p_.u64 = 0; p_.f32 = value; }
  Variant(double value) noexcept : type_(varDouble) { p_.f64 = value; }
  Variant(long double value) noexcept : type_(varDouble) { p_.f64 = static_cast<double>(value); }
  Variant(Currency value) noexcept : type_(varCurrency) { p_.i64 = value.raw; }
  Variant(const String& value);  // varUString
  Variant(String&& value);
  Variant(const char16_t* value);  // nullptr gives ""
  Variant(const AnsiString& value);  // varString: bytes in the ANSI code page
  // Characters and other pointers would silently become integers or Booleans.
  Variant(char) = delete;
  Variant(char16_t) = delete;
  Variant(const void*) = delete;
  Variant(std::nullptr_t) = delete;

  Variant(const Variant& other) : type_(other.type_), p_(other.p_) {
    if (!IsPlain(type_)) CopyCounted();
  }
  Variant(Variant&& other) noexcept : type_(other.type_), p_(other.p_) {
    other.type_ = varEmpty;
    other.p_.u64 = 0;
  }
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant() {
    if (!IsPlain(type_)) ReleaseCounted();
  }

  [[nodiscard]] static Variant Null() noexcept { return Variant(varNull, 0); }
  [[nodiscard]] static Variant Unassigned() noexcept { return Variant(); }
  [[nodiscard]] static Variant FromDate(TDateTime value) noexcept;
  [[nodiscard]] static Variant FromOleStr(String value);
  // varError with the given code (an HRESULT).
  [[nodiscard]] static Variant FromError(int32_t code) noexcept;
  // Takes a reference of its own (AddRef); nullptr gives a nil interface.
  [[nodiscard]] static Variant FromDispatch(IUnknownObj* object);
  [[nodiscard]] static Variant FromUnknown(IUnknownObj* object);

  // varByRef | type: reads go through the pointer, VarRefAssign writes
  // through it. The target must outlive every use. Storage per type: the
  // C++ type of the constructors above; varBoolean is an int16_t (-1 true,
  // 0 false); varOleStr and varUString a String; varString an AnsiString;
  // varVariant a Variant. Copying the Variant copies the reference.
  [[nodiscard]] static Variant ByRef(Variant* target);
  [[nodiscard]] static Variant ByRef(int32_t* target);
  [[nodiscard]] static Variant ByRef(int64_t* target);
  [[nodiscard]] static Variant ByRef(double* target);
  [[nodiscard]] static Variant ByRef(Currency* target);
  [[nodiscard]] static Variant ByRef(String* target);
  // Raises EVariantInvalidOpError for a null target or a type that cannot be referenced.
  [[nodiscard]] static Variant ByRef(TVarType type, void* target);

  // The type code, with the varArray and varByRef flags.
  [[nodiscard]] TVarType VarType() const noexcept { return type_; }

  // Conversions by the class library's rules; failures raise
  // EVariantTypeCastError, values outside the target type
  // EVariantOverflowError. Null converts to nothing but text through
  // VarToStr; Empty converts to 0, False, "" and the zero date.
  [[nodiscard]] int32_t AsInteger() const { return type_ == varInteger ? p_.i32 : ToInteger(); }
  [[nodiscard]] int64_t AsInt64() const;
  [[nodiscard]] double AsDouble() const { return type_ == varDouble ? p_.f64 : ToDouble(); }
  [[nodiscard]] Currency AsCurrency() const;
  [[nodiscard]] bool AsBoolean() const { return type_ == varBoolean ? p_.b : ToBoolean(); }
  [[nodiscard]] TDateTime AsDate() const;
  [[nodiscard]] String AsString() const;
  [[nodiscard]] AnsiString AsAnsiString() const;
  // The interface of varDispatch and varUnknown (no reference taken), nullptr for Empty.
  [[nodiscard]] IUnknownObj* AsInterface() const;

 private:
  friend struct detail::VariantAccess;

  Variant(TVarType type, uint64_t bits) noexcept : type_(type) { p_.u64 = bits; }

  // Types whose payload owns nothing: scalars and references.
  static constexpr uint32_t kPlainMask = 0x003F0CFFu;  // 0..7, 10, 11, 16..21
  static constexpr bool IsPlain(TVarType t) {
    return (t & varByRef) != 0 || (t < 32 && ((kPlainMask >> t) & 1u) != 0);
  }
  void CopyCounted();
  void ReleaseCounted() noexcept;
  [[nodiscard]] int32_t ToInteger() const;
  [[nodiscard]] double ToDouble() const;
  [[nodiscard]] bool ToBoolean() const;

  TVarType type_;
  uint16_t reserved_[3] = {};
  detail::VarPayload p_;
};

static_assert(sizeof(Variant) == 16);

// varError with DISP_E_PARAMNOTFOUND: an optional argument left out.
[[nodiscard]] Variant EmptyParam();

// ---- Type tests ----------------------------------------------------------------
// All look through a reference to a Variant.

[[nodiscard]] inline TVarType VarType(const Variant& v) { return v.VarType(); }
[[nodiscard]] bool VarIsNull(const Variant& v);
[[nodiscard]] bool VarIsEmpty(const Variant& v);
// Empty, or a nil interface.
[[nodiscard]] bool VarIsClear(const Variant& v);
[[nodiscard]] bool VarIsNullOrEmpty(const Variant& v);
// Integers and Boolean.
[[nodiscard]] bool VarIsOrdinal(const Variant& v);
// Single, Double, Currency and FMT BCD.
[[nodiscard]] bool VarIsFloat(const Variant& v);
[[nodiscard]] bool VarIsNumeric(const Variant& v);
// OleStr, String and UString.
[[nodiscard]] bool VarIsStr(const Variant& v);
[[nodiscard]] bool VarIsType(const Variant& v, TVarType type);
[[nodiscard]] bool VarIsType(const Variant& v, std::initializer_list<TVarType> types);
[[nodiscard]] bool VarIsError(const Variant& v);
[[nodiscard]] bool VarIsError(const Variant& v, int32_t& code);
[[nodiscard]] bool VarIsByRef(const Variant& v);
// "Integer", "UnicodeString", "FMTBcdVariantType", "Array Variant", "ByRef Double", "$0400".
[[nodiscard]] String VarTypeAsText(TVarType type);
void VarClear(Variant& v);

// ---- Conversions -----------------------------------------------------------------

// Null gives "" (VarToStrDef: the default); everything else converts to
// text or raises: numbers as FloatToStr / IntToStr / CurrToStr show them,
// dates by DateTimeToStr, Booleans "True" / "False".
[[nodiscard]] String VarToStr(const Variant& v);
[[nodiscard]] String VarToWideStr(const Variant& v);
[[nodiscard]] String VarToStrDef(const Variant& v, const String& default_value);
[[nodiscard]] TDateTime VarToDateTime(const Variant& v);
// A copy converted to `type` (a plain type code or a custom one); varEmpty
// and varNull give Empty and Null. Raises EVariantTypeCastError or
// EVariantOverflowError.
[[nodiscard]] Variant VarAsType(const Variant& v, TVarType type);
void VarCast(Variant& dest, const Variant& source, TVarType type);

// ---- Custom kinds ------------------------------------------------------------------

[[nodiscard]] Variant VarFMTBcdCreate(const TBcd& value);
[[nodiscard]] bool VarIsFMTBcd(const Variant& v);
// Any numeric or text value as a BCD (text through StrToBcd).
[[nodiscard]] TBcd VarToBcd(const Variant& v);

[[nodiscard]] Variant VarSQLTimeStampCreate(const TSQLTimeStamp& value);
[[nodiscard]] bool VarIsSQLTimeStamp(const Variant& v);
// Dates, numbers and text (StrToSQLTimeStamp) as a time stamp.
[[nodiscard]] TSQLTimeStamp VarToSQLTimeStamp(const Variant& v);

// ---- References --------------------------------------------------------------------

// The value a reference points at (a copy of anything else).
[[nodiscard]] Variant VarDeref(const Variant& v);
// Stores `value`, converted to the referenced type, where `ref` points.
// Raises EVariantInvalidOpError when `ref` is not a reference.
void VarRefAssign(const Variant& ref, const Variant& value);

// ---- Arrays ------------------------------------------------------------------------
// Dimensions are counted from 1; indices are given in dimension order.
// Copies are independent (copy-on-write). A pointer obtained from
// VarArrayElementPtr, VarArrayElementRef or VarArrayLock points into this
// Variant's own array: it stays valid until the array is redimensioned,
// cleared or destroyed, and copies taken meanwhile are deep.

// Pairs of low and high bounds, one pair per dimension (1..64); a high bound
// of low - 1 gives an empty dimension. Element types: the numeric types,
// varDate, varBoolean, varError, varOleStr, varDispatch, varUnknown and
// varVariant. Anything else raises EVariantArrayCreateError.
[[nodiscard]] Variant VarArrayCreate(std::initializer_list<int> bounds, TVarType element_type);
[[nodiscard]] Variant VarArrayCreate(std::span<const int> bounds, TVarType element_type);
// A one-dimensional varVariant array from 0.
[[nodiscard]] Variant VarArrayOf(std::initializer_list<Variant> values);
[[nodiscard]] Variant VarArrayOf(std::span<const Variant> values);
[[nodiscard]] bool VarIsArray(const Variant& v);
// 0 for a value that is not an array.
[[nodiscard]] int VarArrayDimCount(const Variant& a);
// Raise EVariantNotAnArrayError, or EVariantBadIndexError for a bad dimension.
[[nodiscard]] int VarArrayLowBound(const Variant& a, int dim);
[[nodiscard]] int VarArrayHighBound(const Variant& a, int dim);
// Resizes the last dimension keeping the contents; new elements are Empty or zero.
void VarArrayRedim(Variant& a, int high_bound);
// Element access; wrong index counts and indices outside the bounds raise
// EVariantBadIndexError. Put converts the value to the element type.
[[nodiscard]] Variant VarArrayGet(const Variant& a, std::initializer_list<int> indices);
[[nodiscard]] Variant VarArrayGet(const Variant& a, std::span<const int> indices);
void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int> indices);
void VarArrayPut(Variant& a, const Variant& value, std::span<const int> indices);
// The element itself, for in-place change; varVariant arrays only (else
// EVariantInvalidOpError).
[[nodiscard]] Variant* VarArrayElementPtr(Variant& a, std::initializer_list<int> indices);
[[nodiscard]] Variant* VarArrayElementPtr(Variant& a, std::span<const int> indices);
// A reference to the element (varByRef | element type; varByRef | varVariant
// for arrays of Variants and strings), for passing it as a var argument.
[[nodiscard]] Variant VarArrayElementRef(Variant& a, std::initializer_list<int> indices);
[[nodiscard]] Variant VarArrayElementRef(Variant& a, std::span<const int> indices);
// The element storage (a Variant[] for arrays of Variants, strings and
// interfaces; packed scalars otherwise, the first dimension varying fastest).
// Redim raises EVariantArrayLockedError while locked.
[[nodiscard]] void* VarArrayLock(Variant& a);
void VarArrayUnlock(Variant& a);

// varArray | varByte from 0.
[[nodiscard]] Variant VarArrayFromBytes(std::span<const uint8_t> bytes);
// The bytes of a varArray | varByte value, else EVariantTypeCastError.
[[nodiscard]] std::vector<uint8_t> VarArrayToBytes(const Variant& a);
// The same without copying; valid while `a` is neither changed nor destroyed.
[[nodiscard]] std::span<const uint8_t> VarArrayBytes(const Variant& a);

// ---- Operators ---------------------------------------------------------------------
// Null in an operation gives Null; Empty counts as 0 or "". Integers grow to
// Int64 where the result needs it; strings with numbers convert to numbers
// (two strings concatenate); "/" divides as floating point (Currency stays
// Currency); Date plus or minus a number stays a Date. Invalid operand
// kinds raise EVariantInvalidOpError.

[[nodiscard]] Variant operator+(const Variant& a, const Variant& b);
[[nodiscard]] Variant operator-(const Variant& a, const Variant& b);
[[nodiscard]] Variant operator*(const Variant& a, const Variant& b);
[[nodiscard]] Variant operator/(const Variant& a, const Variant& b);
// div and mod: integer division truncating towards zero; EDivByZero "Division by zero".
[[nodiscard]] Variant IntDiv(const Variant& a, const Variant& b);
[[nodiscard]] Variant operator%(const Variant& a, const Variant& b);
// and, or, xor: logical on Booleans, bitwise on integers.
[[nodiscard]] Variant operator&(const Variant& a, const Variant& b);
[[nodiscard]] Variant operator|(const Variant& a, const Variant& b);
[[nodiscard]] Variant operator^(const Variant& a, const Variant& b);
// shl, shr (logical).
[[nodiscard]] Variant operator<<(const Variant& a, const Variant& b);
[[nodiscard]] Variant operator>>(const Variant& a, const Variant& b);
[[nodiscard]] Variant operator-(const Variant& a);
// not: logical on Booleans, bitwise on integers.
[[nodiscard]] Variant operator~(const Variant& a);

// Comparisons: Null equals Null and is less than everything else; a string
// against a number or a date converts to that; two strings compare by code
// unit.
[[nodiscard]] bool operator==(const Variant& a, const Variant& b);
[[nodiscard]] bool operator!=(const Variant& a, const Variant& b);
[[nodiscard]] bool operator<(const Variant& a, const Variant& b);
[[nodiscard]] bool operator<=(const Variant& a, const Variant& b);
[[nodiscard]] bool operator>(const Variant& a, const Variant& b);
[[nodiscard]] bool operator>=(const Variant& a, const Variant& b);
// Empty and Null equal only themselves (vrNotEqual against anything else).
[[nodiscard]] TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
[[nodiscard]] bool VarSameValue(const Variant& a, const Variant& b);

}  // namespace platform
