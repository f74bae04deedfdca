// TData: field values as Variants, and the record store's variant equality.
#include "dataaccess/common/data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/blob.h"
#include "dataaccess/common/clr_classes.h"
#include "dataaccess/common/mem_utils.h"
#include "dataaccess/common/shared_object.h"
#include "dataaccess/common/variant_slot_internal.h"
#include "platform/core/numconv.h"
#include "platform/core/surrogate.h"
#include "platform/core/sysexcept.h"
#include "platform/core/variant.h"

namespace dataaccess {

using platform::Variant;
using platform::TVarType;

namespace {

constexpr const char* kUnit = "MemData";
constexpr TVarType kByteArray = platform::varArray | platform::varByte;

// Being noreturn lets the type chains below end in this call without giving their result a value.
// The suffix names the type code: reading a dcArray field ends in "Cannot convert type 17".
[[noreturn]] void CannotConvert(const String& suffix = String()) {
  throw platform::EConvertError(u"Cannot convert type" + suffix);
}

bool IsIntegerKind(TVarType t) {
  switch (t) {
    case platform::varSmallint:
    case platform::varInteger:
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

bool IsFloatKind(TVarType t) {
  return t == platform::varSingle || t == platform::varDouble || t == platform::varCurrency;
}

bool IsStringKind(TVarType t) {
  return t == platform::varString || t == platform::varUString || t == platform::varOleStr;
}

// Text with the trailing characters up to code 32 removed.
template <typename S>
S TrimControl(S s) {
  while (!s.empty() && static_cast<uint32_t>(s.back()) <= 32) s.pop_back();
  return s;
}

// Counts characters, not bytes, up to a zero or max, so a buffer filled to the end needs no
// terminator. Each character is copied out because p may not be aligned for Char. AB followed by a
// zero gives 2 with a max of 10.
template <typename Char>
size_t BoundedLength(const void* p, size_t max) {
  size_t n = 0;
  Char c;
  while (n < max) {
    std::memcpy(&c, static_cast<const uint8_t*>(p) + n * sizeof(Char), sizeof(Char));
    if (c == 0) break;
    ++n;
  }
  return n;
}

// Accepts exactly a byte array. The span owns nothing, so it may be used just as long as the
// variant lives unchanged.
std::span<const uint8_t> ByteArray(const Variant& v) {
  DA_ASSERT_MSG(kUnit, v.VarType() == kByteArray, u"Invalid VType");
  return platform::VarArrayBytes(v);
}

// Integers return at once, having no decimals to round; varUInt64 goes first because AsInt64 can't
// hold its upper half. Floats and text are rounded to the field's Scale unless the value comes
// from the database: with Scale 2, 3.14159 becomes the text 3.14 and then the double nearest to
// it. A Scale of 0 means no rounding, so 2.5 stays 2.5.
double RoundedDouble(const Variant& v, TFieldDesc* fd, bool is_database_value) {
  const TVarType t = v.VarType();
  double d;
  if (t == platform::varUInt64) return v.AsDouble();  // past the signed range too
  if (IsIntegerKind(t)) return static_cast<double>(v.AsInt64());
  if (IsFloatKind(t))
    d = v.AsDouble();
  else if (IsStringKind(t))
    d = static_cast<double>(platform::StrToFloat(v.AsString()));
  else
    CannotConvert();
  // NaN and the infinities have no decimals to round.
  if (is_database_value || fd->Scale() == 0 || !std::isfinite(d)) return d;
  // The same rounding as a value put through PutFieldData.
  const String text = platform::FloatToStrF(d, platform::ffFixed, 18, std::min<int>(fd->Scale(), 18));
  return static_cast<double>(platform::StrToFloat(text));
}

}  // namespace

// Null is settled first by the field's null flag. Otherwise the method finds the address of the
// value, in the record or through a composite parent, and decodes it there by type code. A child
// field also ends as Null when its parent has no object or yields no address.
void TData::GetFieldAsVariant(int field_no, void* rec_buf, Variant& value) {
  TFieldDesc* fd = FieldOf(field_no);
  if (GetNull(field_no, rec_buf)) {
    value = Variant::Null();
    return;
  }
  // Clears the caller's variant before decoding, so a conversion that throws leaves it empty and
  // not with an earlier field's value.
  value = Variant();
  // The value's place: in the record, or in a child's composite value.
  void* p = nullptr;
  bool native = true;
  if (fd->HasParent()) {
    bool blank = true;
    if (TDBObject* parent = ParentValue(rec_buf, fd)) parent->GetAttributeValue(ChildPath(fd), p, blank, native);
    if (p == nullptr) {
      value = Variant::Null();
      return;
    }
  } else {
    p = FieldPtr(rec_buf, fd);
  }
  // When native is false, p is a block that this method must free, and the guard does so on a
  // throw too. It is created after the null check, once p and native have their final values.
  struct FreeChild {
    void* p;
    bool native;
    ~FreeChild() {
      if (!native) Marshal::FreeHGlobal(p);
    }
  } free_child{p, native};

  // Fixed and variable columns have separate trim switches. Of the types below, dcString and
  // dcWideString heed them; memos and the dcExt texts come back as stored.
  const bool trim = fd->Fixed() ? trim_fixed_char_ : trim_var_char_;
  // For types kept outside the record, p is the address of a pointer. The lambda reads it when a
  // case asks, since for in-record types those bytes are the value itself.
  const auto slot = [p] { return Marshal::ReadIntPtr(p); };
  switch (fd->DataType()) {
    case dcString: {
      AnsiString s(static_cast<const char*>(p), BoundedLength<char>(p, fd->Length()));
      value = Variant(trim ? TrimControl(std::move(s)) : s);
      break;
    }
    case dcInt8:
      // This type may take one or two bytes in the record. The one-byte form is cast to signed
      // char, so a stored 0xFF reads as -1, not 255.
      if (fd->Size() == 2)
        value = Variant(static_cast<short>(Marshal::ReadInt16(p)));
      else
        value = Variant(static_cast<signed char>(Marshal::ReadByte(p)));
      break;
    case dcInt16:
      value = Variant(static_cast<short>(Marshal::ReadInt16(p)));
      break;
    case dcInt32:
      value = Variant(static_cast<int>(Marshal::ReadInt32(p)));
      break;
    case dcUInt16:
      value = Variant(static_cast<unsigned short>(Marshal::ReadInt16(p)));
      break;
    case dcUInt32:
      value = Variant(static_cast<unsigned>(Marshal::ReadInt32(p)));
      break;
    case dcFloat:
    case dcCurrency:
      value = Variant(BitConverter::ToDouble(p, 0));
      break;
    case dcDate:
    case dcTime:
    case dcDateTime:
      value = Variant::FromDate(BitConverter::ToDouble(p, 0));
      break;
    case dcBoolean:
      value = Variant(Marshal::ReadInt16(p) != 0);
      break;
    case dcInt64:
      value = Variant(static_cast<long long>(Marshal::ReadInt64(p)));
      break;
    case dcMemo:
      value = Variant(static_cast<TBlob*>(slot())->AsAnsiString());
      break;
    case dcWideMemo:
      value = Variant(static_cast<TBlob*>(slot())->AsWideString());
      break;
    case dcVariant:
      GetVariantObject(static_cast<TSharedObject*>(slot()), &value);
      break;
    case dcExtString:
      value = Variant(AnsiString(static_cast<const char*>(slot())));
      break;
    case dcBytes:
      value = platform::VarArrayFromBytes(std::span<const uint8_t>(static_cast<const uint8_t*>(p), fd->Length()));
      break;
    case dcVarBytes:
    case dcExtVarBytes: {
      const void* bytes = fd->DataType() == dcVarBytes ? p : slot();
      // Both forms start with a 16-bit byte count, held in the record for dcVarBytes and in a
      // separate buffer for dcExtVarBytes. ReadInt16 gives a signed number, so a count of 40000
      // arrives as -25536 and the cast restores it.
      const uint16_t n = static_cast<uint16_t>(Marshal::ReadInt16(bytes));
      value = platform::VarArrayFromBytes(std::span<const uint8_t>(static_cast<const uint8_t*>(bytes) + 2, n));
      break;
    }
    case dcWideString: {
      String s(BoundedLength<char16_t>(p, fd->Length()), u'\0');
      std::memcpy(s.data(), p, s.size() * 2);
      value = Variant(trim ? TrimControl(std::move(s)) : s);
      break;
    }
    case dcExtWideString: {
      const void* text = slot();
      String s(BoundedLength<char16_t>(text, SIZE_MAX), u'\0');
      std::memcpy(s.data(), text, s.size() * 2);
      value = Variant(s);
      break;
    }
    case dcBCD:
      value = Variant(platform::Currency{Marshal::ReadInt64(p)});
      break;
    case dcFMTBCD: {
      platform::TBcd bcd;
      std::memcpy(&bcd, p, sizeof bcd);
      value = platform::VarFMTBcdCreate(bcd);
      break;
    }
    case dcGuid:
      value = Variant(AnsiString(static_cast<const char*>(p), BoundedLength<char>(p, fd->Size())));
      break;
    case dcSQLTimeStamp: {
      platform::TSQLTimeStamp ts;
      std::memcpy(&ts, p, sizeof ts);
      value = platform::VarSQLTimeStampCreate(ts);
      break;
    }
    default:
      CannotConvert(u" " + platform::IntToStr(static_cast<int>(fd->DataType())));
  }
}

// Stores a value by the field's type code; Null and Empty both turn into a null field. How strict
// a case is depends on the type: dcInt32 takes integers, floats and text, while dcInt64 takes
// exactly varInt64 and refuses even a varInteger.
void TData::PutFieldAsVariant(int field_no, void* rec_buf, const Variant& value, bool is_database_value) {
  TFieldDesc* fd = FieldOf(field_no);
  if (platform::VarIsNull(value) || platform::VarIsEmpty(value)) {
    SetNull(field_no, rec_buf, true);
    return;
  }
  DA_ASSERT(kUnit, !fd->HasParent());
  uint8_t* p = FieldPtr(rec_buf, fd);
  const TVarType t = value.VarType();
  // Every conversion happens before anything is stored, so that a failure
  // leaves the old value and null flag.
  switch (fd->DataType()) {
    case dcString:
    case dcGuid: {
      const AnsiString s = value.AsAnsiString();
      // The last byte of the field is kept for the terminator: a Size of 11 holds 10 bytes of
      // text, and longer text is cut without an error.
      const size_t n = std::min<size_t>(s.size(), fd->Size() > 0 ? fd->Size() - 1 : 0);
      std::memcpy(p, s.data(), n);
      p[n] = 0;
      break;
    }
    case dcInt8: {
      if (!IsIntegerKind(t)) CannotConvert();
      DA_ASSERT(kUnit, fd->Size() == 1 || fd->Size() == 2);
      const Variant v = platform::VarAsType(value, fd->Size() == 1 ? platform::varShortInt : platform::varSmallint);
      if (fd->Size() == 1)
        Marshal::WriteByte(p, static_cast<uint8_t>(v.AsInteger()));
      else
        Marshal::WriteInt16(p, static_cast<int16_t>(v.AsInteger()));
      break;
    }
    case dcInt16:
    case dcUInt16: {
      if (!IsIntegerKind(t)) CannotConvert();
      const bool is_signed = fd->DataType() == dcInt16;
      const Variant v = platform::VarAsType(value, is_signed ? platform::varSmallint : platform::varWord);
      Marshal::WriteInt16(p, static_cast<int16_t>(v.AsInteger()));
      break;
    }
    case dcInt32: {
      int32_t n;
      if (IsIntegerKind(t) || IsFloatKind(t))
        n = value.AsInteger();
      else if (IsStringKind(t))
        n = platform::StrToInt(value.AsString());
      else
        CannotConvert();
      Marshal::WriteInt32(p, n);
      break;
    }
    case dcFloat:
    case dcCurrency: {
      const double d = RoundedDouble(value, fd, is_database_value);
      std::memcpy(p, &d, 8);
      break;
    }
    case dcDate:
    case dcTime:
    case dcDateTime: {
      const double d = value.AsDouble();
      PutDateToBuf(p, fd, &d, dfDateTime);
      break;
    }
    case dcBoolean:
      if (t != platform::varBoolean) CannotConvert();
      Marshal::WriteInt16(p, value.AsBoolean() ? 1 : 0);
      break;
    case dcInt64:
      if (t != platform::varInt64) CannotConvert();
      Marshal::WriteInt64(p, value.AsInt64());
      break;
    case dcUInt32:
      if (t != platform::varLongWord) CannotConvert();
      Marshal::WriteInt32(p, static_cast<int32_t>(static_cast<uint32_t>(value.AsInt64())));
      break;
    case dcBlob:
    case dcMemo: {
      const AnsiString s = value.AsAnsiString();
      BlobOf(field_no, rec_buf)->SetAsAnsiString(s);
      break;
    }
    case dcWideMemo: {
      const String s = value.AsString();
      BlobOf(field_no, rec_buf)->SetAsWideString(s);
      break;
    }
    case dcVariant: {
      auto* holder = static_cast<TSharedObject*>(SlotOf(rec_buf, fd));
      DA_ASSERT(kUnit, holder != nullptr);
      PutVariantObject(holder, &value);
      break;
    }
    case dcExtString:
    case dcExtWideString: {
      // At most Length characters (none given: all), as a reader's buffer holds them.
      const size_t limit = fd->Length() > 0 ? fd->Length() : SIZE_MAX;
      void* copy;
      if (fd->DataType() == dcExtString) {
        const AnsiString s = value.AsAnsiString();
        copy = string_heap_->AllocStr(s.c_str(), false, static_cast<int>(std::min(s.size(), limit)));
      } else {
        const String s = value.AsString();
        size_t n = std::min(s.size(), limit);
        // A cut must not leave half of a surrogate pair. With a limit of 5 and a pair at indexes 4
        // and 5, n drops to 4 and the pair is left out whole.
        if (n > 0 && n < s.size() && platform::SplitsSurrogatePair(s[n - 1], s[n])) --n;
        copy = string_heap_->AllocWideStr(s.c_str(), false, static_cast<int>(n));
      }
      // The old buffer goes after the new copy exists, so a failed conversion or allocation leaves
      // it in place. SetSlot must follow, or the record would keep a pointer to a disposed buffer.
      string_heap_->DisposeBuf(SlotOf(rec_buf, fd));
      SetSlot(rec_buf, fd, copy);
      break;
    }
    case dcBytes: {
      const std::span<const uint8_t> bytes = ByteArray(value);
      // dcBytes stores no count and reads back Length bytes, so a shorter array could not be told
      // apart later and is refused like a longer one.
      DA_ASSERT_MSG(kUnit, bytes.size() == fd->Length(), u"Invalid data size");
      CopyBuffer(bytes.data(), p, bytes.size());
      break;
    }
    case dcVarBytes: {
      const std::span<const uint8_t> bytes = ByteArray(value);
      DA_ASSERT_MSG(kUnit, bytes.size() <= fd->Length(), u"Invalid data size");
      Marshal::WriteInt16(p, static_cast<int16_t>(bytes.size()));
      CopyBuffer(bytes.data(), p + 2, bytes.size());
      break;
    }
    case dcExtVarBytes: {
      const std::span<const uint8_t> bytes = ByteArray(value);
      // The limit comes from the 16-bit count, which can state at most 65535 bytes; the buffer is
      // two bytes larger to hold that count.
      DA_ASSERT_MSG(kUnit, bytes.size() <= 0xFFFF, u"Invalid data size");
      void* copy = string_heap_->NewBuf(static_cast<int>(bytes.size()) + 2);
      Marshal::WriteInt16(copy, static_cast<int16_t>(bytes.size()));
      CopyBuffer(bytes.data(), static_cast<uint8_t*>(copy) + 2, bytes.size());  // an empty array has no data
      string_heap_->DisposeBuf(SlotOf(rec_buf, fd));
      SetSlot(rec_buf, fd, copy);
      break;
    }
    case dcWideString: {
      const String s = value.AsString();
      // Size is in bytes and one character is kept for the zero: a Size of 22 gives 11 characters,
      // 10 of them text.
      size_t n = std::min<size_t>(s.size(), fd->Size() / 2 > 0 ? fd->Size() / 2 - 1 : 0);
      if (n > 0 && n < s.size() && platform::SplitsSurrogatePair(s[n - 1], s[n])) --n;
      std::memcpy(p, s.data(), n * 2);
      std::memset(p + n * 2, 0, 2);
      break;
    }
    case dcBCD:
      Marshal::WriteInt64(p, value.AsCurrency().raw);
      break;
    case dcFMTBCD: {
      const platform::TBcd bcd = platform::VarToBcd(value);
      std::memcpy(p, &bcd, sizeof bcd);
      break;
    }
    case dcSQLTimeStamp: {
      const platform::TSQLTimeStamp ts = platform::VarToSQLTimeStamp(value);
      std::memcpy(p, &ts, sizeof ts);
      break;
    }
    default:
      CannotConvert();
  }
  // Cleared last, and reached by each case that did not throw; until then a field that was null
  // still counts as null.
  NullByte(rec_buf, field_no) = 0;
}

// The order of tests matters. Two strings, at least one of them wide, are compared as text first;
// then Null equals Null alone, and an empty string equals an empty string alone. These are settled
// before the variants' own comparison, so an empty string and the number 0 are unequal without a
// conversion being tried.
bool VariantsEqual(const Variant& a, const Variant& b) {
  const TVarType ta = a.VarType();
  const TVarType tb = b.VarType();
  const auto wide = [](TVarType t) { return t == platform::varUString || t == platform::varOleStr; };
  if ((wide(ta) && (wide(tb) || tb == platform::varString)) || (wide(tb) && ta == platform::varString))
    return a.AsString() == b.AsString();
  const bool null_a = platform::VarIsNull(a);
  const bool null_b = platform::VarIsNull(b);
  if (null_a || null_b) return null_a && null_b;
  const auto empty_string = [](const Variant& v) { return platform::VarIsStr(v) && v.AsString().empty(); };
  if (empty_string(a)) return empty_string(b);
  if (empty_string(b)) return false;
  // A byte array against another type is unequal, and two byte arrays match by size and then byte
  // by byte; the size test comes first because std::equal is given the end of x alone.
  if (ta != kByteArray && tb != kByteArray) return a == b;
  if (ta != kByteArray || tb != kByteArray) return false;
  const std::span<const uint8_t> x = platform::VarArrayBytes(a);
  const std::span<const uint8_t> y = platform::VarArrayBytes(b);
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
}

}  // namespace dataaccess
