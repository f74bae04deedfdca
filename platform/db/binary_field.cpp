/*
 * Reads and writes byte-string fields, with text, Variants and raw bytes all funnelled through
 * AsBytes and SetAsBytes. SetAsBytes checks the length and hands over to the virtual SetValue;
 * GetValue is the way back and reports null as false. The two concrete classes differ only in the
 * native buffer they exchange with GetData and SetData: zero-padded to a fixed size, or prefixed
 * with a 16-bit length.
 */
#include "platform/db/binary_field.h"

#include <cstring>

#include "platform/classes/class_describer.h"
#include "platform/core/codepage.h"

namespace platform {

PLATFORM_CLASS_INFO(TBinaryField) {}
PLATFORM_CLASS_INFO(TBytesField) { c.Property<&TBytesField::Size, &TBytesField::SetSize>("Size").Default(16); }
PLATFORM_CLASS_INFO(TVarBytesField) {
  c.Property<&TVarBytesField::Size, &TVarBytesField::SetSize>("Size").Default(16);
}

TBinaryField::TBinaryField(TComponent* owner) : TField(owner) {}

void TBinaryField::CheckTypeSize(int32_t value) const {
  // The upper limit, 65535, is also the largest length the 16-bit prefix of TVarBytesField can
  // state.
  if (value <= 0 || value > UINT16_MAX) DatabaseError(dbmsg::SInvalidFieldSize);
}

TBytes TBinaryField::AsBytes() const {
  TBytes value;
  return GetValue(value) ? value : TBytes();
}

void TBinaryField::SetAsBytes(const TBytes& value) {
  // The SetValue overrides copy value.size() bytes without checking, so this limit is what keeps
  // them inside their buffers.
  if (value.size() > static_cast<size_t>(Size())) DatabaseErrorFmt(dbmsg::SInvalidVarByteArray, {DisplayName()});
  SetValue(value);
}

AnsiString TBinaryField::AsAnsiString() const {
  const TBytes bytes = AsBytes();
  return AnsiString(bytes.begin(), bytes.end());
}

void TBinaryField::SetAsAnsiString(const AnsiString& value) { SetAsBytes(TBytes(value.begin(), value.end())); }

String TBinaryField::AsString() const { return AnsiToString(AsAnsiString()); }

void TBinaryField::SetAsString(const String& value) { SetAsAnsiString(StringToAnsi(value)); }

Variant TBinaryField::AsVariant() const {
  TBytes value;
  return GetValue(value) ? VarArrayFromBytes(value) : Variant::Null();
}

void TBinaryField::SetVarValue(const Variant& value) {
  if (VarIsArray(value)) {
    // An array of another element type is refused rather than converted.
    if (VarType(value) != (varArray | varByte)) DatabaseErrorFmt(dbmsg::SInvalidVarByteArray, {DisplayName()});
    SetAsBytes(VarArrayToBytes(value));
  } else {
    SetAsAnsiString(value.AsAnsiString());
  }
}

void TBinaryField::GetText(String& text, bool display_text) const { text = GetClassDesc(); }

// ---- TBytesField -----------------------------------------------------------------

TBytesField::TBytesField(TComponent* owner) : TBinaryField(owner) {
  SetDataType(ftBytes);
  TField::SetSize(16);
}

bool TBytesField::GetValue(TBytes& value) const {
  // The result is Size bytes long even for a value stored shorter; the padding is not stripped.
  value.assign(static_cast<size_t>(Size()), 0);
  return GetData(value.data());
}

void TBytesField::SetValue(const TBytes& value) {
  // Zero-filled first, which supplies the padding: with Size 4 the bytes 1 2 are stored as 1 2 0
  // 0.
  TBytes buffer(static_cast<size_t>(Size()), 0);
  if (!value.empty()) std::memcpy(buffer.data(), value.data(), value.size());
  SetData(buffer.data());
}

// ---- TVarBytesField --------------------------------------------------------------

TVarBytesField::TVarBytesField(TComponent* owner) : TBinaryField(owner) {
  SetDataType(ftVarBytes);
  TField::SetSize(16);
}

bool TVarBytesField::GetValue(TBytes& value) const {
  TBytes buffer(static_cast<size_t>(DataSize()), 0);
  if (!GetData(buffer.data())) return false;
  uint16_t length;
  std::memcpy(&length, buffer.data(), sizeof length);
  // The prefix comes from the record, so it is capped at Size to keep the copy inside the buffer:
  // a length of 40 with Size 16 reads 16 bytes.
  length = std::min<uint16_t>(length, static_cast<uint16_t>(Size()));
  value.assign(buffer.begin() + 2, buffer.begin() + 2 + length);
  return true;
}

void TVarBytesField::SetValue(const TBytes& value) {
  // With Size 16, three bytes make an 18-byte buffer: the length 3, the bytes, then 13 zeros.
  TBytes buffer(static_cast<size_t>(DataSize()), 0);
  const auto length = static_cast<uint16_t>(value.size());
  std::memcpy(buffer.data(), &length, sizeof length);
  if (!value.empty()) std::memcpy(buffer.data() + 2, value.data(), value.size());
  SetData(buffer.data());
}

}  // namespace platform
