/*
 * Converts text columns to and from their native record value, zero-terminated ANSI bytes or
 * UTF-16 units. Writes end in one routine per class that cuts the text to Size, zero-terminates it
 * and hands the buffer to SetData. In the ANSI class, numbers, dates and Booleans are read and
 * written by way of that text. A null field reads as empty text, except through AsVariant, which
 * returns Null.
 */
#include "platform/db/string_field.h"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/core/codepage.h"
#include "platform/core/datetime.h"
#include "platform/core/numconv.h"
#include "platform/core/surrogate.h"
#include "platform/core/sysstr.h"

namespace platform {

PLATFORM_CLASS_INFO(TStringField) {
  c.Property<&TStringField::fixed_char_, &TStringField::SetFixedChar>("FixedChar").Default(0);
  // The default must equal the Size set in the constructor, since a definition without this
  // property leaves that Size in place.
  c.Property<&TStringField::Size, &TStringField::SetSize>("Size").Default(20);
  c.Property<&TStringField::transliterate_, &TStringField::SetTransliterate>("Transliterate").Default(1);
}

PLATFORM_CLASS_INFO(TWideStringField) {
  c.Property<&TWideStringField::Size, &TWideStringField::SetSize>("Size").Default(20);
}

PLATFORM_CLASS_INFO(TGuidField) {}

// ---- TStringField ----------------------------------------------------------------

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  TField::SetSize(20);
}

void TStringField::CheckTypeSize(int32_t value) const {
  if (value < 0) DatabaseError(dbmsg::SInvalidFieldSize);
}

// Flag and type change together, but only for the two plain string types; a GUID field keeps
// ftGuid.
void TStringField::SetFixedChar(bool value) {
  fixed_char_ = value;
  if (DataType() == ftString || DataType() == ftFixedChar) SetDataType(value ? ftFixedChar : ftString);
}

void TStringField::SetFieldType(TFieldType value) {
  if (value == ftString || value == ftFixedChar) SetFixedChar(value == ftFixedChar);
}

namespace {

// A field's text: read in place when its dataset can, else copied into a
// stack buffer when it fits (a row loop reads most fields without the heap),
// else into a heap one.
class TStringFieldValue {
 public:
  // Without a read in place, the buffer is zeroed and one byte longer than DataSize, so the text
  // always ends. Size 254 gives DataSize 255 and needs 256 bytes, which still fit small_; Size 255
  // goes to the heap.
  explicit TStringFieldValue(const TStringField& field) {
    if (field.GetDataText(text_, null_)) return;
    null_ = false;
    const auto size = static_cast<size_t>(field.DataSize());
    char* buffer = small_.data();
    if (size + 1 > small_.size()) {
      large_.resize(size + 1);
      buffer = large_.data();
    }
    std::memset(buffer, 0, size + 1);
    if (field.GetData(buffer)) text_ = std::string_view(buffer, strnlen(buffer, size));
    else null_ = true;
  }
  // The text may point into the object itself.
  TStringFieldValue(const TStringFieldValue&) = delete;
  TStringFieldValue& operator=(const TStringFieldValue&) = delete;
  [[nodiscard]] bool IsNull() const { return null_; }
  [[nodiscard]] std::string_view Text() const { return text_; }

 private:
  std::array<char, 256> small_;
  std::vector<char> large_;
  std::string_view text_;
  bool null_ = false;
};

}  // namespace

bool TStringField::GetValue(AnsiString& value) const {
  const TStringFieldValue read(*this);
  if (read.IsNull()) return false;
  value.assign(read.Text());
  return true;
}

AnsiString TStringField::AsAnsiString() const {
  AnsiString value;
  if (!GetValue(value)) value.clear();
  return value;
}

// The buffer holds Size + 1 zeroed bytes and at most Size are copied, so the last zero stays. With
// Size 3, "abcd" is stored as "abc".
void TStringField::SetAsAnsiString(const AnsiString& value) {
  std::vector<char> buffer(static_cast<size_t>(DataSize()), '\0');
  const size_t n = std::min(value.size(), static_cast<size_t>(Size()));
  std::memcpy(buffer.data(), value.data(), n);
  SetData(buffer.data());
}

String TStringField::AsString() const {
  const TStringFieldValue read(*this);
  return read.IsNull() ? String() : AnsiToString(read.Text());
}

// A character the 8-bit text cannot hold is refused, not stored as '?'.
void TStringField::SetAsString(const String& value) {
  // The conversion runs before SetData, so refused text leaves the stored value unchanged.
  SetAsAnsiString(StringToCodePageExact(value, CP_ACP, u"Field \"" + FieldName() + u"\""));
}

bool TStringField::AsBoolean() const {
  const AnsiString s = AsAnsiString();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

// The cut lets a narrow field hold a Boolean: with Size 1 only the first letter is stored, and
// AsBoolean needs no more.
void TStringField::SetAsBoolean(bool value) {
  SetAsString(String(value ? dbmsg::STextTrue : dbmsg::STextFalse).substr(0, static_cast<size_t>(Size())));
}

// These getters do not test for null themselves; a null field passes "" to the converter.
TDateTime TStringField::AsDateTime() const { return StrToDateTime(AsString()); }
void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateTimeToStr(value)); }
double TStringField::AsFloat() const { return static_cast<double>(StrToFloat(AsString())); }
void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }
int32_t TStringField::AsInteger() const { return StrToInt(AsString()); }
void TStringField::SetAsInteger(int32_t value) { SetAsString(IntToStr(value)); }
int64_t TStringField::AsLargeInt() const { return StrToInt64(AsString()); }
void TStringField::SetAsLargeInt(int64_t value) { SetAsString(IntToStr(value)); }

Variant TStringField::AsVariant() const {
  AnsiString value;
  if (!GetValue(value)) return Variant::Null();
  return Variant(AnsiToString(value));
}

void TStringField::SetVarValue(const Variant& value) { SetAsString(value.AsString()); }

// ---- TWideStringField ------------------------------------------------------------

TWideStringField::TWideStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftWideString);
  TField::SetSize(20);
}

void TWideStringField::CheckTypeSize(int32_t value) const {
  if (value < 0) DatabaseError(dbmsg::SInvalidFieldSize);
}

void TWideStringField::SetFieldType(TFieldType value) {
  if (value == ftWideString || value == ftFixedWideChar) SetDataType(value);
}

// The buffer is zeroed and has one unit more than the native Size + 1. The scan stops after Size +
// 1 units at the latest, even if no zero was met.
bool TWideStringField::GetValue(String& value) const {
  std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 2, u'\0');
  if (!GetData(buffer.data())) return false;
  size_t n = 0;
  while (n < static_cast<size_t>(Size()) + 1 && buffer[n] != u'\0') ++n;
  value.assign(buffer.data(), n);
  return true;
}

String TWideStringField::AsString() const {
  String value;
  return GetValue(value) ? value : String();
}

void TWideStringField::SetAsString(const String& value) {
  std::vector<char16_t> buffer(static_cast<size_t>(Size()) + 1, u'\0');
  size_t n = std::min(value.size(), static_cast<size_t>(Size()));
  // A cut must not leave half a surrogate pair. With Size 3, two letters and an emoji make four
  // units; cutting after the third would split the emoji, so n drops to 2. Testing n against the
  // length also keeps value[n] in range.
  if (n > 0 && n < value.size() && SplitsSurrogatePair(value[n - 1], value[n])) --n;
  std::memcpy(buffer.data(), value.data(), n * sizeof(char16_t));
  SetData(buffer.data());
}

Variant TWideStringField::AsVariant() const {
  String value;
  if (!GetValue(value)) return Variant::Null();
  return Variant(std::move(value));
}

void TWideStringField::SetVarValue(const Variant& value) { SetAsString(value.AsString()); }

// ---- TGuidField ------------------------------------------------------------------

TGuidField::TGuidField(TComponent* owner) : TStringField(owner) {
  // The TStringField constructor has already set Size 20. Virtual calls made there do not reach
  // TGuidField, so its rule of exactly 38 is not yet in force.
  SetDataType(ftGuid);
  TField::SetSize(38);
}

void TGuidField::CheckTypeSize(int32_t value) const {
  if (value != 38) DatabaseError(dbmsg::SInvalidFieldSize);
}

TGUID TGuidField::AsGuid() const { return StringToGUID(AsString()); }

}  // namespace platform
