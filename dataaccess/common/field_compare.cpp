// TMemData: comparing a value with a field of a record, and two records on
// one field, for sorting and for the dataset's searches. Text comparisons
// follow the user locale's string-sort order unless an ordinal comparison
// is asked for.
#include "dataaccess/common/mem_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/blob.h"
#include "dataaccess/common/clr_classes.h"
#include "dataaccess/common/mem_utils.h"
#include "dataaccess/common/shared_object.h"
#include "dataaccess/common/variant_object.h"
#include "platform/core/codepage.h"
#include "platform/core/datetime.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/core/variant.h"

namespace dataaccess {

using platform::TVarType;

namespace {

// Unit name that is handed to the assertion macro in CompareFieldValue.
constexpr const char* kUnit = "MemData";
// Array flag and element type in one code, so an equality test on VarType() matches byte arrays
// and no arrays of other elements.
constexpr TVarType kByteArray = platform::varArray | platform::varByte;

template <typename T>
int Sign3(T a, T b) {
  // Comparing instead of subtracting avoids overflow at the ends of the range: INT32_MIN against 1
  // gives 0 - 1 = -1. With a NaN both tests are false and the result is 0.
  return (a > b) - (a < b);
}

int Sign(int c) { return (c > 0) - (c < 0); }

template <typename T>
T Load(const void* p) {
  // Copying the bytes means p need not be aligned for T, which a dereferenced cast would require.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[noreturn]] void CannotConvert() { throw platform::EConvertError(u"Cannot convert type"); }

template <typename S>
S TrimControl(S s) {
  // Cuts trailing spaces and control characters, codes 0 to 32. The unsigned cast keeps 8-bit
  // characters above 127, which a signed char holds as negative numbers that would also pass as <=
  // 32.
  while (!s.empty() && static_cast<uint32_t>(static_cast<std::make_unsigned_t<typename S::value_type>>(s.back())) <= 32)
    s.pop_back();
  return s;
}

// Reads up to the first zero or max characters, whichever comes first, so a field filled to its
// full length needs no terminator. Callers pass SIZE_MAX for heap strings, which must then be
// terminated.
AnsiString AnsiAt(const void* p, size_t max) {
  if (p == nullptr) return AnsiString();
  const auto* s = static_cast<const char*>(p);
  return AnsiString(s, strnlen(s, max));
}

// Here max counts 16-bit units, not bytes: a max of 10 reads at most 20 bytes.
String WideAt(const void* p, size_t max) {
  if (p == nullptr) return String();
  size_t n = 0;
  while (n < max && Load<char16_t>(static_cast<const uint8_t*>(p) + 2 * n) != 0) ++n;
  String s(n, u'\0');
  std::memcpy(s.data(), p, 2 * n);
  return s;
}

// Binary comparison of a value's bytes with a field's bytes.
int CompareBytes(const uint8_t* value, size_t lv, TCompareOptions options, const uint8_t* field, size_t lf) {
  // Looks for the value at each offset of the field: 2 bytes in a field of 5 are tried at offsets
  // 0 to 3. The answer is only 0 for found or 1 for not found, so it cannot be used for ordering.
  // This option wins when coPartialKey is set as well.
  if ((options & coPartialCompare) != 0) {
    if (lv > lf) return 1;
    for (size_t i = 0; i + lv <= lf; ++i)
      if (std::memcmp(field + i, value, lv) == 0) return 0;
    return 1;
  }
  // Only the first lv bytes of the field count, so a value of 1,2 equals a field of 1,2,3.
  if ((options & coPartialKey) != 0) {
    if (lv > lf) return 1;
    return Sign(std::memcmp(value, field, lv));
  }
  const int c = std::memcmp(value, field, std::min(lv, lf));
  // When the common part is equal the shorter side sorts first: 1,2 against 1,2,0 gives -1.
  return c != 0 ? Sign(c) : Sign3(lv, lf);
}

// Kinds that CompareVariants may mix and still compare by value. Dates are not among them, so a
// date beside a number falls through to its later rules.
bool IsNumericKind(TVarType t) {
  switch (t) {
    case platform::varSmallint:
    case platform::varInteger:
    case platform::varSingle:
    case platform::varDouble:
    case platform::varCurrency:
    case platform::varShortInt:
    case platform::varByte:
    case platform::varWord:
    case platform::varLongWord:
    case platform::varInt64:
    case platform::varUInt64:
      return true;
    default:
      return false;
  }
}

const Variant& HeldVariant(const void* holder) {
  // Gives the reference returned for a null holder something that outlives the call.
  static const Variant null_value = Variant::Null();
  if (holder == nullptr) return null_value;
  return static_cast<const TVariantObject*>(TSharedObject::FromGCHandle(const_cast<void*>(holder)))->Value();
}

// The field's value where it lies: in the record, or for a child field in
// its parent's composite value (freed afterwards when lent).
struct FieldPlace {
  void* p = nullptr;
  bool owned = false;
  bool child = false;
  FieldPlace() = default;
  // A copy would free the same buffer a second time in its destructor.
  FieldPlace(const FieldPlace&) = delete;
  FieldPlace& operator=(const FieldPlace&) = delete;
  ~FieldPlace() {
    if (owned) Marshal::FreeHGlobal(p);
  }
  // Heap strings, byte buffers, blobs and variant holders of a top-level
  // field are referenced from a slot; a child's value lies in place.
  [[nodiscard]] void* Referenced() const { return child ? p : Marshal::ReadIntPtr(p); }
};

}  // namespace

// ---- Text primitives ----------------------------------------------------------------

int TMemData::CompareAnsiBuf(const char* s1, const char* s2, TCompareOptions options) {
  // The ordinal test comes first and so overrides coCaseInsensitive. No lengths are passed, so
  // both texts must be zero-terminated. Sign is needed because strcmp promises only the sign of
  // its result, not its size.
  if ((options & coOrdinalCompare) != 0) return Sign(std::strcmp(s1, s2));
  return (options & coCaseInsensitive) != 0 ? LocaleComparePCharTextA(s1, s2) : LocaleComparePCharA(s1, s2);
}

int TMemData::CompareAnsiStr(const AnsiString& s1, const AnsiString& s2, TCompareOptions options) {
  if ((options & coOrdinalCompare) != 0) return Sign(s1.compare(s2));
  return (options & coCaseInsensitive) != 0 ? LocaleCompareTextA(s1.data(), s1.size(), s2.data(), s2.size())
                                            : LocaleCompareStrA(s1.data(), s1.size(), s2.data(), s2.size());
}

int TMemData::CompareWideStr(const String& s1, const String& s2, TCompareOptions options) {
  if ((options & coOrdinalCompare) != 0) return Sign(s1.compare(s2));
  return (options & coCaseInsensitive) != 0 ? LocaleCompareTextW(s1, s2) : LocaleCompareStrW(s1, s2);
}

int TMemData::CompareWideStrPrefix(const String& s1, const String& s2, TCompareOptions options) {
  // substr stops at the end of s2, so a field shorter than the key is compared whole.
  return CompareWideStr(s1, s2.substr(0, s1.size()), options);
}

int TMemData::CompareAnsiStrEx(const AnsiString& s1, const AnsiString& s2, TCompareOptions options) {
  // Searches for s1, the value, inside s2, the field, and yields only 0 or 1. The search goes code
  // by code, so the locale matters only through the upper-casing and coOrdinalCompare changes
  // nothing.
  if ((options & coPartialCompare) != 0) {
    if ((options & coCaseInsensitive) != 0)
      return platform::AnsiUpperCase(s2).find(platform::AnsiUpperCase(s1)) != AnsiString::npos ? 0 : 1;
    return s2.find(s1) != AnsiString::npos ? 0 : 1;
  }
  if ((options & coPartialKey) != 0) {
    // An empty key is compared with the whole field: it matches only an empty one.
    const size_t n = s1.empty() ? s2.size() : s1.size();
    // Key "Smi" gives n = 3: field "Smith" is cut to "Smi" and matches, while field "Sm" is too
    // short and returns 1.
    if (s2.size() < n) return 1;
    return CompareAnsiStr(s1, s2.substr(0, n), options);
  }
  return CompareAnsiStr(s1, s2, options);
}

int TMemData::CompareWideStrEx(const String& s1, const String& s2, TCompareOptions options) {
  if ((options & coPartialCompare) != 0) {
    if ((options & coCaseInsensitive) != 0)
      return platform::AnsiUpperCase(s2).find(platform::AnsiUpperCase(s1)) != String::npos ? 0 : 1;
    return s2.find(s1) != String::npos ? 0 : 1;
  }
  // An empty key is compared with an empty prefix here, unlike in the 8-bit version.
  if ((options & coPartialKey) != 0) {
    if (s2.size() < s1.size()) return 1;
    return CompareWideStrPrefix(s1, s2, options);
  }
  return CompareWideStr(s1, s2, options);
}

// ---- Fields as text -------------------------------------------------------------------

namespace {

// Numbers, dates, variants, BCD and GUID values as text; `case_insensitive`
// is set for the types that always compare ignoring case. False: the type
// has no text form.
bool ScalarText(const TFieldDesc* fd, const FieldPlace& place, String& out, bool& case_insensitive) {
  const void* p = place.p;
  switch (fd->DataType()) {
    case dcInt8:
      // An 8-bit field may take two bytes in the record; Size() tells which width to read.
      out = platform::IntToStr(fd->Size() == 2 ? Load<int16_t>(p) : Load<int8_t>(p));
      return true;
    case dcInt16:
      out = platform::IntToStr(Load<int16_t>(p));
      return true;
    case dcInt32:
      out = platform::IntToStr(Load<int32_t>(p));
      return true;
    case dcUInt16:
      out = platform::IntToStr(Load<uint16_t>(p));
      return true;
    case dcUInt32:
      out = platform::UIntToStr(Load<uint32_t>(p));
      return true;
    case dcInt64:
      out = platform::IntToStr(Load<int64_t>(p));
      return true;
    case dcFloat:
    case dcCurrency:
      out = platform::FloatToStr(Load<double>(p));
      return true;
    case dcDate:
      out = platform::DateToStr(Load<double>(p));
      return true;
    case dcTime:
      out = platform::TimeToStr(Load<double>(p));
      return true;
    case dcDateTime:
      out = platform::DateTimeToStr(Load<double>(p));
      return true;
    case dcVariant:
      out = platform::VarToStr(HeldVariant(place.Referenced()));
      return true;
    case dcBCD:
      // The record holds the amount as an integer scaled by 10000, so 12.5 is stored as 125000 and
      // is wrapped as Currency without any arithmetic.
      out = platform::CurrToStr(platform::Currency{Load<int64_t>(p)});
      case_insensitive = true;
      return true;
    case dcFMTBCD:
      out = platform::BcdToStr(Load<platform::TBcd>(p));
      case_insensitive = true;
      return true;
    case dcGuid:
      out = platform::AnsiToString(AnsiAt(p, fd->Size()));
      // Lets a GUID typed in lower case match one stored in upper case.
      case_insensitive = true;
      return true;
    default:
      // Boolean, byte and timestamp fields end here, and both callers then raise EConvertError.
      return false;
  }
}

// The result may be null; callers then leave the text empty, so a field without a blob compares as
// an empty string.
TBlob* BlobAt(const FieldPlace& place) {
  return static_cast<TBlob*>(TSharedObject::FromGCHandle(place.Referenced()));
}

}  // namespace

// Puts the value on the left and the field on the right: a positive result means that the value
// sorts after the field. It first finds where the field's data lies, then lets value_type choose
// the comparison. Text values turn the field into text of their own width, while the other types
// read the field as the same type, so the caller must pass a value that fits it. A null top-level
// field is not detected here; CompareFields tests for it beforehand.
int TMemData::CompareFieldValue(const void* value_ptr, TDataTypeCode value_type, TFieldDesc* field_desc,
                                void* rec_buf, TCompareOptions options) {
  FieldPlace place;
  place.child = field_desc->HasParent();
  if (place.child) {
    if (TDBObject* parent = ParentValue(rec_buf, field_desc)) {
      bool blank = true;
      bool native = true;
      parent->GetAttributeValue(ChildPath(field_desc), place.p, blank, native);
      // A result that is not native is a separate buffer, which place frees on every way out,
      // including exceptions.
      place.owned = !native;
    }
    if (place.p == nullptr) return 1;  // a composite without a value: the value sorts after it
  } else {
    place.p = FieldPtr(rec_buf, field_desc);
  }
  const void* p = place.p;
  const TDataTypeCode field_type = field_desc->DataType();
  const bool trim = field_desc->Fixed() ? trim_fixed_char_ : trim_var_char_;
  // The value is trimmed only where the field text is too, so that "ab  " still finds a stored
  // "ab". Heap strings and blobs are left untrimmed on both sides.
  const bool trims_value = trim && (field_type == dcString || field_type == dcWideString);
  const bool partial = (options & (coPartialKey | coPartialCompare)) != 0;

  switch (value_type) {
    case dcString:
    case dcGuid: {
      const auto* value = static_cast<const char*>(value_ptr);
      // Compares in place without copying. Trimming needs a copy to cut, and partial matching
      // needs CompareAnsiStrEx, so both take the longer way below.
      if (field_type == dcString && !partial && !trim) return CompareAnsiBuf(value, static_cast<const char*>(p), options);
      if (field_type == dcExtString && !partial) {
        const auto* text = static_cast<const char*>(place.Referenced());
        // An empty slot stands for an empty string, as the comparison needs a real pointer.
        return CompareAnsiBuf(value, text != nullptr ? text : "", options);
      }
      AnsiString text;
      bool case_insensitive = false;
      switch (field_type) {
        case dcString:
          text = AnsiAt(p, field_desc->Length());
          if (trim) text = TrimControl(std::move(text));
          break;
        case dcExtString:
          text = AnsiAt(place.Referenced(), SIZE_MAX);
          break;
        case dcWideString:
          // The value's type decides the width: a wide field is narrowed for an 8-bit value, and
          // an 8-bit field is widened for a wide one in the next case.
          text = platform::StringToAnsi(WideAt(p, field_desc->Length()));
          if (trim) text = TrimControl(std::move(text));
          break;
        case dcExtWideString:
          text = platform::StringToAnsi(WideAt(place.Referenced(), SIZE_MAX));
          break;
        case dcBlob:
        case dcMemo:
        case dcWideMemo:
          if (TBlob* blob = BlobAt(place)) text = blob->AsAnsiString();
          break;
        default: {
          String scalar;
          if (!ScalarText(field_desc, place, scalar, case_insensitive)) CannotConvert();
          text = platform::StringToAnsi(scalar);
        }
      }
      // These fields are never of a string type, so trims_value is false for them and the value
      // can go in as it is.
      if (case_insensitive) return CompareAnsiStrEx(value, text, options | coCaseInsensitive);
      AnsiString v(value);
      if (trims_value) v = TrimControl(std::move(v));
      return CompareAnsiStrEx(v, text, options);
    }
    case dcWideString: {
      String v = WideAt(value_ptr, SIZE_MAX);
      String text;
      bool case_insensitive = false;
      switch (field_type) {
        case dcString:
          text = platform::AnsiToString(AnsiAt(p, field_desc->Length()));
          if (trim) text = TrimControl(std::move(text));
          break;
        case dcExtString:
          text = platform::AnsiToString(AnsiAt(place.Referenced(), SIZE_MAX));
          break;
        case dcWideString:
          text = WideAt(p, field_desc->Length());
          if (trim) text = TrimControl(std::move(text));
          break;
        case dcExtWideString:
          text = WideAt(place.Referenced(), SIZE_MAX);
          break;
        case dcBlob:
        case dcMemo:
        case dcWideMemo:
          if (TBlob* blob = BlobAt(place)) text = blob->AsWideString();
          break;
        default:
          // FMTBCD and GUID fields convert as in the 8-bit comparison.
          if (!ScalarText(field_desc, place, text, case_insensitive)) CannotConvert();
      }
      if (case_insensitive) return CompareWideStrEx(v, text, options | coCaseInsensitive);
      if (trims_value) v = TrimControl(std::move(v));
      return CompareWideStrEx(v, text, options);
    }
    case dcInt8:
      return Sign3(Load<int8_t>(value_ptr), Load<int8_t>(p));
    case dcInt16:
      return Sign3(Load<int16_t>(value_ptr), Load<int16_t>(p));
    case dcInt32:
      return Sign3(Load<int32_t>(value_ptr), Load<int32_t>(p));
    case dcInt64:
      return Sign3(Load<int64_t>(value_ptr), Load<int64_t>(p));
    case dcUInt16:
      return Sign3(Load<uint16_t>(value_ptr), Load<uint16_t>(p));
    case dcUInt32:
      return Sign3(Load<uint32_t>(value_ptr), Load<uint32_t>(p));
    case dcFloat:
    case dcCurrency:
      return Sign3(Load<double>(value_ptr), Load<double>(p));
    case dcDate:
    case dcTime:
    case dcDateTime: {
      double field_value;
      GetDateFromBuf(p, field_desc, &field_value, dfDateTime);
      // Raw date numbers run backwards within a day before 30 December 1899: -1.75 is 18:00 and
      // -1.25 is 06:00 of the same day, yet -1.75 is the smaller. Both sides therefore go through
      // DateTimeOrder first.
      return Sign3(DateTimeOrder(Load<double>(value_ptr)), DateTimeOrder(field_value));
    }
    case dcBoolean: {
      // The value is read as one byte and the field as two. Reducing each to 0 or 1 makes all
      // nonzero patterns equal, and false sorts before true.
      const bool value = Load<uint8_t>(value_ptr) != 0;
      const bool field_value = Load<int16_t>(p) != 0;
      return Sign3(static_cast<int>(value), static_cast<int>(field_value));
    }
    case dcVariant:
      // value_ptr points at a slot that contains the holder's handle, hence the extra load.
      return CompareVariants(Load<void*>(value_ptr), place.Referenced(), options);
    case dcBytes: {
      const auto* value = static_cast<const uint8_t*>(value_ptr);
      // The value starts with a 16-bit length and its bytes follow at offset 2. The field has no
      // such prefix, and its size comes from the descriptor.
      return CompareBytes(value + 2, Load<uint16_t>(value), options, static_cast<const uint8_t*>(p),
                          field_desc->Length());
    }
    case dcVarBytes:
    case dcExtVarBytes: {
      // Both: a 16-bit length and the bytes; a heap field without a buffer holds none.
      static const uint8_t kNoBytes[2] = {0, 0};
      const auto* value = static_cast<const uint8_t*>(value_ptr);
      const auto* field = static_cast<const uint8_t*>(field_type == dcExtVarBytes ? place.Referenced() : p);
      if (field == nullptr) field = kNoBytes;
      return CompareBytes(value + 2, Load<uint16_t>(value), options, field + 2, Load<uint16_t>(field));
    }
    case dcBCD: {
      // Brings the double to the field's scale: 12.5 becomes 125000. Rounding is needed because
      // many decimal fractions have no exact double, and cutting off the rest could end one unit
      // too low.
      const auto scaled = static_cast<int64_t>(std::nearbyint(Load<double>(value_ptr) * 10000.0));
      return Sign3(scaled, Load<int64_t>(p));
    }
    case dcFMTBCD:
      return Sign(platform::BcdCompare(Load<platform::TBcd>(value_ptr), Load<platform::TBcd>(p)));
    case dcSQLTimeStamp: {
      const auto a = Load<platform::TSQLTimeStamp>(value_ptr);
      const auto b = Load<platform::TSQLTimeStamp>(p);
      // The first part that differs decides, so the order must run from the year down to the
      // fractions.
      if (a.Year != b.Year) return Sign3(a.Year, b.Year);
      if (a.Month != b.Month) return Sign3(a.Month, b.Month);
      if (a.Day != b.Day) return Sign3(a.Day, b.Day);
      if (a.Hour != b.Hour) return Sign3(a.Hour, b.Hour);
      if (a.Minute != b.Minute) return Sign3(a.Minute, b.Minute);
      if (a.Second != b.Second) return Sign3(a.Second, b.Second);
      return Sign3(a.Fractions, b.Fractions);
    }
    default:
      DA_ASSERT_MSG(kUnit, false, u"Unknown ValueType = " + platform::IntToStr(static_cast<int>(value_type)));
      return 0;
  }
}

int TMemData::CompareVariants(const void* value_holder, const void* field_holder, TCompareOptions options) {
  const Variant& value = HeldVariant(value_holder);
  const Variant& field = HeldVariant(field_holder);
  const TVarType vt = value.VarType();
  const TVarType ft = field.VarType();
  if (vt == kByteArray || ft == kByteArray) {
    // Nulls are settled before the type codes are compared. At most one side can be null, since
    // the other is a byte array, and the null one sorts first.
    if (platform::VarIsNull(field)) return 1;
    if (platform::VarIsNull(value)) return -1;
    if (vt != ft) return vt > ft ? 1 : -1;
    const auto a = platform::VarArrayBytes(value);
    const auto b = platform::VarArrayBytes(field);
    // Length decides before content, so a single byte 9 sorts before the pair 1,2. CompareBytes
    // then sees equal sizes only, and its partial modes can match nothing shorter than the whole
    // array.
    if (a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
    return CompareBytes(a.data(), a.size(), options, b.data(), b.size());
  }
  // An integer 2 and a double 2.0 meet here and are equal, although their type codes differ. The
  // options have no effect on this path.
  if (vt == ft || (IsNumericKind(vt) && IsNumericKind(ft))) {
    if (value == field) return 0;
    return value < field ? -1 : 1;
  }
  if (platform::VarIsStr(value) || platform::VarIsStr(field))
    return CompareAnsiStrEx(platform::StringToAnsi(platform::VarToStr(value)),
                            platform::StringToAnsi(platform::VarToStr(field)), options);
  // Equal type codes have returned above, so this is never 0. Ordering by code gives opposite
  // signs when the two sides are swapped, which sorting relies on.
  return vt > ft ? 1 : -1;
}

int TMemData::CompareFields(void* rec_buf1, void* rec_buf2, TSortColumn* sort_column) {
  // Zero, kept for the other sort types, means locale order with case respected.
  TCompareOptions options = 0;
  if (sort_column->SortType == stCaseInsensitive) options = coCaseInsensitive;
  if (sort_column->SortType == stBinary) options = coOrdinalCompare;
  return CompareFields(rec_buf1, rec_buf2, sort_column->FieldDesc, options);
}

// Fetches the field from the first record as a plain value and compares it with the field in the
// second, so the sign is that of record 1 against record 2. GetFieldBuf also reports the value's
// type, which selects the branch in CompareFieldValue.
int TMemData::CompareFields(void* rec_buf1, void* rec_buf2, TFieldDesc* field_desc, TCompareOptions options) {
  TDataTypeCode value_type = dcUnknown;
  bool blank1 = true;
  bool native = true;
  void* value = GetFieldBuf(rec_buf1, field_desc, value_type, blank1, native);
  // Frees a buffer that GetFieldBuf allocated, also when CompareFieldValue throws a conversion
  // error.
  struct Free {
    void* p;
    bool native;
    ~Free() {
      if (!native) Marshal::FreeHGlobal(p);
    }
  } free_value{value, native};
  blank1 = blank1 || value == nullptr;
  const bool blank2 = GetNull(field_desc->FieldNo(), rec_buf2);
  // Two nulls are equal, and a null sorts before any value. This has to come before
  // CompareFieldValue, which would read through a null value pointer.
  if (blank1 || blank2) return blank1 == blank2 ? 0 : (blank1 ? -1 : 1);
  return CompareFieldValue(value, value_type, field_desc, rec_buf2, options);
}

}  // namespace dataaccess
