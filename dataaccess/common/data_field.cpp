// TData: one field of one record buffer in its exchange form, nulls, the
// comparison view of a value and the date-time exchange formats.
#include "dataaccess/common/data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/blob.h"
#include "dataaccess/common/clr_classes.h"
#include "dataaccess/common/mem_utils.h"
#include "dataaccess/common/shared_object.h"
#include "dataaccess/common/variant_slot_internal.h"
#include "platform/core/datetime.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/surrogate.h"
#include "platform/core/sysexcept.h"

namespace dataaccess {

namespace {

// Moves single field values between a record buffer and a caller's buffer. A top-level field has a
// null byte and a place in the record, while a child field lives in its parent's object and is
// reached by path. Reading runs from GetField through the null check to GetFieldData and
// TrimValue; writing runs from PutField through PutFieldData to the null byte. Ext types, blobs
// and variants sit outside the record behind a pointer slot. GetFieldBuf gives a converted view of
// a value, which its caller must free when native_buffer comes back false.
constexpr const char* kUnit = "MemData";

// memcpy makes the read valid at any address, where a direct char16_t access would need alignment.
// The index counts characters, not bytes.
template <typename Char>
Char LoadChar(const void* p, size_t i) {
  Char c;
  std::memcpy(&c, static_cast<const uint8_t*>(p) + i * sizeof(Char), sizeof(Char));
  return c;
}

template <typename Char>
void StoreChar(void* p, size_t i, Char c) {
  std::memcpy(static_cast<uint8_t*>(p) + i * sizeof(Char), &c, sizeof(Char));
}

// Zero-terminated length, at most `max` characters.
template <typename Char>
size_t BoundedLength(const void* p, size_t max) {
  if constexpr (sizeof(Char) == 1) {
    // SIZE_MAX stands for "no limit", so the text must then be terminated.
    if (max == SIZE_MAX) return std::strlen(static_cast<const char*>(p));
    const void* end = std::memchr(p, 0, max);
    // No terminator within the limit means the text fills it: "abcd" with a limit of 3 gives 3.
    return end == nullptr ? max : static_cast<size_t>(static_cast<const char*>(end) - static_cast<const char*>(p));
  } else {
    size_t n = 0;
    while (n < max && LoadChar<Char>(p, n) != 0) ++n;
    return n;
  }
}

// Copies at most `max` characters and a terminator; UTF-16 text is cut
// before a surrogate pair that would not fit whole.
template <typename Char>
void CopyText(const void* src, void* dest, size_t max) {
  // dest needs room for n + 1 characters, because the terminator follows the text and is not
  // counted in max.
  size_t n = BoundedLength<Char>(src, max);
  if constexpr (sizeof(Char) == 2) {
    // Only a text that fills the limit can be cut, so only then is the character after it
    // examined. With a limit of 4, three letters and a surrogate pair give n = 4, then 3, and the
    // whole pair is left out.
    if (n > 0 && n == max && platform::SplitsSurrogatePair(LoadChar<Char>(src, n - 1), LoadChar<Char>(src, n))) --n;
  }
  std::memcpy(dest, src, n * sizeof(Char));
  StoreChar<Char>(dest, n, Char(0));
}

// The characters of a text bound for a heap field: at most the field's
// Length (none given: all), cut before a surrogate pair that would not fit.
template <typename Char>
int HeapTextLength(const void* src, const TFieldDesc* fd) {
  if (fd->Length() == 0) return -1;
  size_t n = BoundedLength<Char>(src, fd->Length());
  if constexpr (sizeof(Char) == 2) {
    if (n > 0 && n == fd->Length() && platform::SplitsSurrogatePair(LoadChar<Char>(src, n - 1), LoadChar<Char>(src, n)))
      --n;
  }
  return static_cast<int>(n);
}

// Copies with each LF not preceded by CR turned into CR LF; the copy ends
// at `max` characters.
template <typename Char>
void CopyTextAddCR(const void* src, void* dest, size_t max) {
  size_t i = 0;
  size_t o = 0;
  Char prev = 0;
  Char left_out = 0;  // the first character that did not fit
  for (;; ++i) {
    const Char c = LoadChar<Char>(src, i);
    if (c == 0) break;
    // prev is the last source character, so an existing CR LF passes unchanged. An added CR counts
    // against max too: "a\nb" becomes a, CR, LF, b and needs a max of 4.
    if (c == Char('\n') && prev != Char('\r')) {
      if (o >= max) break;
      StoreChar<Char>(dest, o++, Char('\r'));
    }
    if (o >= max) {
      left_out = c;
      break;
    }
    StoreChar<Char>(dest, o++, c);
    prev = c;
  }
  if constexpr (sizeof(Char) == 2) {
    // left_out is still 0 when the whole text fitted, and 0 never completes a pair. Otherwise a
    // lead surrogate whose second half did not fit is taken back.
    if (o > 0 && platform::SplitsSurrogatePair(LoadChar<Char>(dest, o - 1), left_out)) --o;
  }
  StoreChar<Char>(dest, o, Char(0));
}

// Rounds to `scale` decimals as fixed notation with 18 digits shows it.
double RoundToScale(double value, int scale) {
  if (!std::isfinite(value)) return value;
  // Fixed separators keep the formatting and the parsing below in step whatever the user's locale
  // is. They are built once, on the first call.
  static const platform::TFormatSettings settings = [] {
    platform::TFormatSettings s;
    s.DecimalSeparator = u'.';
    s.ThousandSeparator = u',';
    return s;
  }();
  // Rounding goes through decimal text: 1.26 at scale 1 is written as "1.3" and read back as 1.3.
  // Scales above 18 count as 18, and a text that cannot be parsed leaves the value unchanged.
  const String text = platform::FloatToStrF(value, platform::ffFixed, 18, std::min(scale, 18), settings);
  double rounded = value;
  return platform::TryStrToFloat(text, rounded, settings) ? rounded : value;
}

// The slot is read in place, so the result still belongs to the record or its heap and must not be
// freed by the reader.
void* Slot(const void* rec_or_field_buf) { return Marshal::ReadIntPtr(rec_or_field_buf); }

}  // namespace

// ---- Nulls ---------------------------------------------------------------------

bool TData::GetNull(int field_no, void* rec_buf) {
  TFieldDesc* fd = FieldOf(field_no);
  if (fd->HasParent()) {
    TDBObject* value = ParentValue(rec_buf, fd);
    // A child of a missing parent object is null, as there is nothing to hold its value.
    return value == nullptr || value->GetAttrIsNull(ChildPath(fd));
  }
  // A clear byte is final, but a set one can be outdated for a blob, so the blob itself is asked.
  // That makes this query able to write to the record.
  if (NullByte(rec_buf, field_no) == 0) return false;
  return GetNullByBlob(field_no, rec_buf);
}

// Expects the null byte to be set already. A blob that has content overrules the byte, which is
// cleared so that later checks end early; other field types stay null.
bool TData::GetNullByBlob(int field_no, void* rec_buf) {
  TFieldDesc* fd = FieldOf(field_no);
  if (!IsBlobFieldType(fd->DataType())) return true;
  auto* blob = static_cast<TBlob*>(SlotOf(rec_buf, fd));
  if (blob == nullptr || blob->GetSize() == 0) return true;
  NullByte(rec_buf, field_no) = 0;
  return false;
}

void TData::SetNull(int field_no, void* rec_buf, bool value) {
  TFieldDesc* fd = FieldOf(field_no);
  if (fd->HasParent()) {
    // Clearing null on a child does nothing here; the child stops being null when PutField stores
    // a value in the parent.
    if (value) {
      if (TDBObject* parent = ParentValue(rec_buf, fd)) parent->SetAttributeValue(ChildPath(fd), nullptr);
    }
    return;
  }
  NullByte(rec_buf, field_no) = value ? 1 : 0;
  // The content must go along with the byte: GetNullByBlob would find a blob with data and turn
  // the field back to not null.
  if (value && IsBlobFieldType(fd->DataType())) {
    if (auto* blob = static_cast<TBlob*>(SlotOf(rec_buf, fd))) blob->Clear();
  }
}

// ---- Reading ----------------------------------------------------------------------

void TData::GetField(int field_no, void* rec_buf, void* dest, bool& is_blank) {
  TFieldDesc* fd = FieldOf(field_no);
  // A clear null byte answers for a top-level field.
  is_blank = (fd->HasParent() || NullByte(rec_buf, field_no) != 0) && GetNull(field_no, rec_buf);
  // Without a destination the call is only a null test.
  if (dest == nullptr) return;
  const TDataTypeCode t = fd->DataType();
  // A blank value leaves dest untouched, so callers must look at is_blank first. Blobs and
  // variants go on, because their slot is handed over even when the value is null.
  if (is_blank && !(IsBlobFieldType(t) || t == dcVariant)) return;
  if (fd->HasParent()) {
    TDBObject* parent = ParentValue(rec_buf, fd);
    if (parent == nullptr) return;
    void* value_buf = nullptr;
    bool blank = true;
    bool native = true;
    parent->GetAttributeValue(ChildPath(fd), value_buf, blank, native);
    if (value_buf != nullptr) GetFieldData(fd, value_buf, dest);
    // With native false the buffer was allocated for this call, and it is released here once its
    // value has been copied.
    if (!native) Marshal::FreeHGlobal(value_buf);
  } else {
    GetFieldData(fd, FieldPtr(rec_buf, fd), dest);
  }
  if (!is_blank) TrimValue(fd, dest);
}

// Gives a view straight into the record or its heap text, without copying. False means that no
// such view can be given; true with is_null set leaves text unset. The view holds only as long as
// the stored value stays in place and unchanged.
bool TData::GetFieldText(int field_no, void* rec_buf, size_t dest_size, std::string_view& text, bool& is_null) {
  TFieldDesc* fd = FieldOf(field_no);
  const TDataTypeCode t = fd->DataType();
  if ((t != dcString && t != dcExtString) || fd->HasParent()) return false;
  // A clear null byte answers for a top-level field.
  is_null = NullByte(rec_buf, field_no) != 0 && GetNull(field_no, rec_buf);
  if (is_null) return true;
  // Line-end conversion inserts characters, so the stored bytes are not the text to return.
  if (NeedConvertEOL()) return false;
  const char* p;
  size_t n;
  // The limits keep one byte of dest_size for a terminator: a field of Length 10 is refused at a
  // dest_size of 10 and accepted at 11.
  if (t == dcString) {
    // A fixed field's trim reads the buffer up to the field's length.
    if (fd->Length() >= dest_size) return false;
    p = reinterpret_cast<const char*>(FieldPtr(rec_buf, fd));
    // A text that fills the whole field may lack a terminator within Length; the bound stops the
    // scan there.
    n = BoundedLength<char>(p, fd->Length());
    // In a zeroed buffer, trimming drops the trailing blanks of the text.
    if (fd->Fixed() ? trim_fixed_char_ : trim_var_char_) {
      // Fixed-width text is padded: drop the blanks eight at a time first.
      static constexpr char kBlanks[] = "        ";
      while (n >= 8 && std::memcmp(p + n - 8, kBlanks, 8) == 0) n -= 8;
      while (n > 0 && p[n - 1] == ' ') --n;
    }
  } else {
    p = static_cast<const char*>(Slot(FieldPtr(rec_buf, fd)));
    DA_ASSERT(kUnit, p != nullptr);
    n = std::strlen(p);
    if (n >= dest_size) return false;
  }
  text = std::string_view(p, n);
  return true;
}

// Works on the caller's copy and leaves the record as stored. Only the inline string types are
// trimmed; the Ext types return at once.
void TData::TrimValue(TFieldDesc* fd, void* dest) const {
  const TDataTypeCode t = fd->DataType();
  if (t != dcString && t != dcWideString) return;
  const bool fixed = fd->Fixed();
  if (!(fixed ? trim_fixed_char_ : trim_var_char_)) return;
  // Within Length characters, up to the copy's terminator: what the
  // caller's buffer holds past it is not part of the value.
  if (t == dcString)
    TrimTrailingA(static_cast<char*>(dest), fixed ? static_cast<int>(BoundedLength<char>(dest, fd->Length())) : -1);
  else
    TrimTrailingW(dest, fixed ? static_cast<int>(BoundedLength<char16_t>(dest, fd->Length())) : -1);
}

// dest must be large enough for the exchange form, which can differ from the stored one: text
// gains a terminator, and an unsigned 32-bit value widens to 8 bytes. Null is not checked here;
// GetField does that first.
void TData::GetFieldData(TFieldDesc* fd, void* field_buf, void* dest) {
  const size_t length = fd->Length();
  switch (fd->DataType()) {
    case dcString:
      if (NeedConvertEOL())
        CopyTextAddCR<char>(field_buf, dest, length);
      else
        CopyText<char>(field_buf, dest, length);
      break;
    case dcExtString: {
      void* text = Slot(field_buf);
      DA_ASSERT(kUnit, text != nullptr);
      if (NeedConvertEOL())
        CopyTextAddCR<char>(text, dest, length);
      else
        CopyText<char>(text, dest, length > 0 ? length : SIZE_MAX);  // as a reader's buffer holds it
      break;
    }
    case dcWideString:
      if (NeedConvertEOL())
        CopyTextAddCR<char16_t>(field_buf, dest, length);
      else
        CopyText<char16_t>(field_buf, dest, length);
      break;
    case dcExtWideString: {
      void* text = Slot(field_buf);
      DA_ASSERT(kUnit, text != nullptr);
      if (NeedConvertEOL())
        CopyTextAddCR<char16_t>(text, dest, length);
      else
        CopyText<char16_t>(text, dest, length > 0 ? length : SIZE_MAX);
      break;
    }
    case dcDate:
      GetDateFromBuf(field_buf, fd, dest, dfDate);
      break;
    case dcTime:
      GetDateFromBuf(field_buf, fd, dest, dfTime);
      break;
    case dcDateTime:
      GetDateFromBuf(field_buf, fd, dest, dfMSecs);
      break;
    case dcVariant:
      GetVariantObject(static_cast<TSharedObject*>(Slot(field_buf)), dest);
      break;
    case dcExtVarBytes: {
      void* bytes = Slot(field_buf);
      DA_ASSERT(kUnit, bytes != nullptr);
      // Never more than the field holds, whatever the stored length says.
      uint16_t n = static_cast<uint16_t>(Marshal::ReadInt16(bytes));
      if (fd->Length() > 0) n = std::min<uint16_t>(n, static_cast<uint16_t>(fd->Length()));
      Marshal::WriteInt16(dest, static_cast<int16_t>(n));
      // The data starts after the two-byte length, in both source and destination.
      std::memcpy(static_cast<uint8_t*>(dest) + 2, static_cast<uint8_t*>(bytes) + 2, n);
      break;
    }
    case dcVarBytes: {
      // Never more than the field holds, whatever the stored length says.
      const uint16_t n = std::min<uint16_t>(static_cast<uint16_t>(Marshal::ReadInt16(field_buf)), fd->Length());
      Marshal::WriteInt16(dest, static_cast<int16_t>(n));
      std::memcpy(static_cast<uint8_t*>(dest) + 2, static_cast<uint8_t*>(field_buf) + 2, n);
      break;
    }
    case dcUInt32: {
      // Going through uint32_t stops sign extension: the bits FFFFFFFF become 4294967295, not -1.
      const uint64_t v = static_cast<uint32_t>(Marshal::ReadInt32(field_buf));
      std::memcpy(dest, &v, 8);
      break;
    }
    case dcFMTBCD:
      std::memcpy(dest, field_buf, 34);
      break;
    default:
      // The remaining types have the same form on both sides and are copied as Size raw bytes.
      std::memcpy(dest, field_buf, fd->Size());
      break;
  }
}

// ---- Writing --------------------------------------------------------------------------

void TData::PutField(int field_no, void* rec_buf, const void* source, bool is_database_value) {
  TFieldDesc* fd = FieldOf(field_no);
  // A null source is how a caller stores null; for a blob this also clears the content.
  if (source == nullptr) {
    SetNull(field_no, rec_buf, true);
    return;
  }
  const TDataTypeCode t = fd->DataType();
  // With empty strings disabled, a text whose first character is the terminator is stored as null,
  // for child fields as well.
  if (!enable_empty_strings_) {
    const bool empty = ((t == dcString || t == dcExtString) && *static_cast<const char*>(source) == 0) ||
                       ((t == dcWideString || t == dcExtWideString) && LoadChar<char16_t>(source, 0) == 0);
    if (empty) {
      SetNull(field_no, rec_buf, true);
      return;
    }
  }
  if (fd->HasParent()) {
    if (TDBObject* parent = ParentValue(rec_buf, fd)) parent->SetAttributeValue(ChildPath(fd), source);
    return;
  }
  PutFieldData(fd, FieldPtr(rec_buf, fd), source, is_database_value);
  // Cleared last, so an exception from PutFieldData, such as a refused timestamp, does not mark
  // the field as filled.
  NullByte(rec_buf, field_no) = 0;
}

void TData::PutFieldData(TFieldDesc* fd, void* field_buf, const void* source, bool is_database_value) {
  switch (fd->DataType()) {
    case dcString:
    case dcGuid:
      // Size counts the terminator, so a Size of 11 takes at most 10 characters.
      CopyText<char>(source, field_buf, fd->Size() > 0 ? fd->Size() - 1 : 0);
      break;
    case dcWideString:
      CopyText<char16_t>(source, field_buf, fd->Length());
      break;
    case dcFloat: {
      double v;
      std::memcpy(&v, source, 8);
      // Values that come from the database keep all their digits; only values entered by the
      // application are rounded to the field's scale.
      if (!is_database_value && fd->Scale() > 0) v = RoundToScale(v, fd->Scale());
      std::memcpy(field_buf, &v, 8);
      break;
    }
    case dcDate:
      PutDateToBuf(field_buf, fd, source, dfDate);
      break;
    case dcTime:
      PutDateToBuf(field_buf, fd, source, dfTime);
      break;
    case dcDateTime:
      PutDateToBuf(field_buf, fd, source, dfMSecs);
      break;
    case dcVariant: {
      auto* holder = static_cast<TSharedObject*>(Slot(field_buf));
      DA_ASSERT(kUnit, holder != nullptr);
      PutVariantObject(holder, source);
      break;
    }
    case dcExtString:
    case dcExtWideString:
    case dcExtVarBytes: {
      void* copy = nullptr;
      if (source != nullptr) {
        // At most Length characters, as a reader's buffer holds them.
        if (fd->DataType() == dcExtString) {
          copy = string_heap_->AllocStr(static_cast<const char*>(source), false, HeapTextLength<char>(source, fd));
        } else if (fd->DataType() == dcExtWideString) {
          copy = string_heap_->AllocWideStr(static_cast<const char16_t*>(source), false,
                                            HeapTextLength<char16_t>(source, fd));
        } else {
          // The block holds the two-byte length and the data, so 5 data bytes need a 7-byte
          // buffer.
          const size_t n = 2u + static_cast<uint16_t>(Marshal::ReadInt16(source));
          copy = string_heap_->NewBuf(static_cast<int>(n));
          std::memcpy(copy, source, n);
        }
      }
      // The old buffer goes only after the copy is complete. The source may be that very buffer,
      // and a failed allocation leaves the old value in place.
      string_heap_->DisposeBuf(Slot(field_buf));
      Marshal::WriteIntPtr(field_buf, copy);
      break;
    }
    case dcVarBytes: {
      // A stored length never exceeds the field's room.
      const uint16_t n = std::min<uint16_t>(static_cast<uint16_t>(Marshal::ReadInt16(source)), fd->Length());
      Marshal::WriteInt16(field_buf, static_cast<int16_t>(n));
      std::memcpy(static_cast<uint8_t*>(field_buf) + 2, static_cast<const uint8_t*>(source) + 2, n);
      break;
    }
    default:
      std::memcpy(field_buf, source, fd->Size());
      break;
  }
}

// ---- Dates ------------------------------------------------------------------------------

void TData::GetDateFromBuf(const void* buf, TFieldDesc*, void* date, TDateFormat format) {
  double value;
  std::memcpy(&value, buf, 8);
  if (format == dfDateTime) {
    std::memcpy(date, &value, 8);
    return;
  }
  const platform::TTimeStamp ts = platform::DateTimeToTimeStamp(value);
  switch (format) {
    case dfMSecs: {
      // Computed in double, because days times 86400000 is far beyond a 32-bit integer.
      const double ms = static_cast<double>(ts.Date) * platform::MSecsPerDay + ts.Time;
      std::memcpy(date, &ms, 8);
      break;
    }
    case dfTime: {
      // A time of day that is, or rounds up to, the day's end (24:00:00, a
      // whole day) stays in its day: its last millisecond, not midnight.
      const int32_t ms = value >= 0 && value <= 1 && ts.Date > platform::DateDelta ? platform::MSecsPerDay - 1 : ts.Time;
      std::memcpy(date, &ms, 4);
      break;
    }
    default:
      std::memcpy(date, &ts.Date, 4);
      break;
  }
}

// The inverse of GetDateFromBuf: each exchange format is turned back into the 8-byte day count.
// Nothing is written to buf when a timestamp is refused.
void TData::PutDateToBuf(void* buf, TFieldDesc*, const void* date, TDateFormat format) {
  double value;
  platform::TTimeStamp ts;
  switch (format) {
    case dfMSecs: {
      double ms;
      std::memcpy(&ms, date, 8);
      // Refused before any integer conversion when no time stamp's day holds it.
      constexpr double kMSecsLimit = 2147483648.0 * platform::MSecsPerDay;
      // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
      if (!(std::fabs(ms) < kMSecsLimit))
        throw platform::EConvertError(u"'" + platform::FloatToStr(ms) + u"' is not a valid timestamp");
      value = platform::TimeStampToDateTime(platform::MSecsToTimeStamp(static_cast<int64_t>(std::nearbyint(ms))));
      break;
    }
    case dfDateTime:
      std::memcpy(&value, date, 8);
      break;
    case dfTime:
      std::memcpy(&ts.Time, date, 4);
      // DateDelta is the day whose date-time value is 0, so only the fraction remains: 43200000 is
      // stored as 0.5.
      ts.Date = platform::DateDelta;
      value = platform::TimeStampToDateTime(ts);
      break;
    default:
      std::memcpy(&ts.Date, date, 4);
      ts.Time = 0;
      value = platform::TimeStampToDateTime(ts);
      break;
  }
  std::memcpy(buf, &value, 8);
}

// ---- Comparison view ----------------------------------------------------------------------

void* TData::GetFieldBuf(void* rec_buf, TFieldDesc* fd, TDataTypeCode& data_type, bool& is_blank,
                         bool& native_buffer) {
  native_buffer = true;
  data_type = fd->DataType();
  void* p;
  if (fd->HasParent()) {
    TDBObject* parent = ParentValue(rec_buf, fd);
    if (parent == nullptr) {
      is_blank = true;
      return nullptr;
    }
    p = nullptr;
    parent->GetAttributeValue(ChildPath(fd), p, is_blank, native_buffer);
  } else {
    is_blank = GetNull(fd->FieldNo(), rec_buf);
    p = FieldPtr(rec_buf, fd);
  }
  // Nothing is converted for a blank value, and data_type is then still the field's own code.
  if (is_blank || p == nullptr) return p;

  // Only allocates. The old buffer must stay readable until the conversion has taken its value
  // from it.
  auto replace = [&](size_t size) {
    void* fresh = Marshal::AllocHGlobal(size);
    return fresh;
  };
  // Called after the conversion: frees the previous buffer if it was a temporary one, then marks
  // the new one as the caller's to free.
  auto adopt = [&](void* fresh) {
    if (!native_buffer) Marshal::FreeHGlobal(p);
    native_buffer = false;
    p = fresh;
  };
  switch (data_type) {
    case dcDate:
    case dcTime:
    case dcDateTime: {
      void* fresh = replace(8);
      GetDateFromBuf(p, fd, fresh, dfDateTime);
      adopt(fresh);
      break;
    }
    case dcBytes: {
      void* fresh = replace(2u + fd->Length());
      // Puts the length in front, giving fixed bytes the same layout as the variable-length types.
      Marshal::WriteInt16(fresh, static_cast<int16_t>(fd->Length()));
      std::memcpy(static_cast<uint8_t*>(fresh) + 2, p, fd->Length());
      adopt(fresh);
      break;
    }
    case dcBCD: {
      void* fresh = replace(8);
      // The stored integer counts ten-thousandths: 123400 becomes 12.34.
      const double v = static_cast<double>(Marshal::ReadInt64(p)) / 10000.0;
      std::memcpy(fresh, &v, 8);
      adopt(fresh);
      break;
    }
    case dcBlob:
    case dcMemo:
    case dcWideMemo: {
      // A child's value stays as GetAttributeValue returned it, since it does not lie behind a
      // record slot.
      if (fd->HasParent()) break;
      auto* blob = static_cast<TBlob*>(Slot(p));
      // A missing blob compares as an empty text. The extra byte below takes the terminator along.
      const AnsiString text = blob != nullptr ? blob->AsAnsiString() : AnsiString();
      void* fresh = replace(text.size() + 1);
      std::memcpy(fresh, text.c_str(), text.size() + 1);
      adopt(fresh);
      data_type = dcString;
      break;
    }
    case dcExtString:
      if (fd->HasParent()) break;
      // Points at the heap text itself without copying, so native_buffer stays true. The code
      // changes to the inline type because the slot has already been followed.
      p = Slot(p);
      data_type = dcString;
      break;
    case dcExtWideString:
      if (fd->HasParent()) break;
      p = Slot(p);
      data_type = dcWideString;
      break;
    case dcExtVarBytes:
      if (fd->HasParent()) break;
      p = Slot(p);
      break;
    default:
      break;
  }
  return p;
}

}  // namespace dataaccess
