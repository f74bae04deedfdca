/*
 * Gives blob, memo and graphic fields their content by way of streams that the dataset creates.
 * Each access opens its own stream, in read or write mode, and releases it on return. Bytes are
 * the base form: text and Variants are converted to and from them, as 8-bit text in the base class
 * and as 16-bit characters in TWideMemoField. A missing stream means no content when reading and a
 * read-only field when writing. Null and empty are kept apart throughout, which is why writers
 * finish with MarkEmptyValue.
 */
#include "platform/classes/safe_file.h"
#include "platform/db/blob_field.h"

#include <cstring>

#include "platform/classes/class_describer.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/stream.h"
#include "platform/core/codepage.h"
#include "platform/db/dataset.h"

namespace platform {

PLATFORM_CLASS_INFO(TBlobField) {
  c.Property<&TBlobField::BlobType, &TBlobField::SetBlobType>("BlobType").Default(ftBlob);
  c.Property<&TBlobField::Size, &TBlobField::SetSize>("Size").Default(0);
}
PLATFORM_CLASS_INFO(TMemoField) {
  c.Property<&TMemoField::BlobType, &TMemoField::SetBlobType>("BlobType").Default(ftMemo);
  c.Property<&TMemoField::transliterate_, &TMemoField::SetTransliterate>("Transliterate").Default(1);
}
PLATFORM_CLASS_INFO(TWideMemoField) {
  c.Property<&TWideMemoField::BlobType, &TWideMemoField::SetBlobType>("BlobType").Default(ftWideMemo);
}
PLATFORM_CLASS_INFO(TGraphicField) {
  c.Property<&TGraphicField::BlobType, &TGraphicField::SetBlobType>("BlobType").Default(ftGraphic);
}

namespace {

// May return null, and each caller decides what that means. The const_cast is there because
// reading methods are const while CreateBlobStream takes a non-const field.
std::unique_ptr<TStream> OpenBlob(const TBlobField* field, TBlobStreamMode mode) {
  if (field->DataSet() == nullptr) DatabaseErrorFmt(dbmsg::SDataSetMissing, {field->DisplayName()});
  return field->DataSet()->CreateBlobStream(const_cast<TBlobField*>(field), mode);
}

std::unique_ptr<TStream> OpenBlobForWriting(TBlobField* field) {
  std::unique_ptr<TStream> stream = OpenBlob(field, bmWrite);
  if (!stream) DatabaseErrorFmt(dbmsg::SFieldReadOnly, {field->DisplayName()});
  return stream;
}

// An empty value written is a value, not a cleared one: setting the size
// tells the dataset so.
void MarkEmptyValue(TStream& stream) {
  if (stream.Size() == 0) stream.SetSize(0);
}

}  // namespace

TBlobField::TBlobField(TComponent* owner) : TField(owner) { SetDataType(ftBlob); }

TMemoField::TMemoField(TComponent* owner) : TBlobField(owner) { SetDataType(ftMemo); }

TWideMemoField::TWideMemoField(TComponent* owner) : TBlobField(owner) { SetDataType(ftWideMemo); }

TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner) { SetDataType(ftGraphic); }

void TBlobField::CheckTypeSize(int32_t value) const {
  // Zero is allowed, unlike in the binary fields, and is the default Size.
  if (value < 0) DatabaseError(dbmsg::SInvalidFieldSize);
}

void TBlobField::SetFieldType(TFieldType value) {
  // Other types are ignored without an error. The range test depends on the blob types standing
  // together in the enumeration.
  if ((value >= ftBlob && value <= ftTypedBinary) || value == ftOraBlob || value == ftOraClob) SetDataType(value);
}

int64_t TBlobField::BlobSize() const {
  std::unique_ptr<TStream> stream = OpenBlob(this, bmRead);
  return stream ? stream->Size() : 0;
}

// Content answers for a value written since; an empty one is null only
// when the dataset says so (a cleared value, not an empty one).
bool TBlobField::GetIsNull() const {
  // The stream is opened only for a modified field; otherwise the base class answers alone.
  if (modified_ && BlobSize() > 0) return false;
  return TField::GetIsNull();
}

void TBlobField::Clear() {
  // The stream is opened for writing and released with nothing written and no SetSize call, which
  // is what separates clearing from storing an empty value. Without a stream the base class does
  // the clearing.
  std::unique_ptr<TStream> stream = OpenBlob(this, bmWrite);
  if (!stream) TField::Clear();
}

void TBlobField::FreeBuffers() {
  // Nothing is released unless the field was modified, and resetting the flag makes a second call
  // do nothing.
  if (!modified_) return;
  if (DataSet() != nullptr) DataSet()->CloseBlob(this);
  modified_ = false;
}

TBytes TBlobField::AsBytes() const {
  std::unique_ptr<TStream> stream = OpenBlob(this, bmRead);
  TBytes result;
  if (!stream) return result;
  // The buffer is sized from the stream first, and then exactly that many bytes are read from the
  // start.
  result.resize(static_cast<size_t>(stream->Size()));
  stream->SetPosition(0);
  if (!result.empty()) stream->ReadBuffer(result.data(), static_cast<int64_t>(result.size()));
  return result;
}

void TBlobField::SetAsBytes(const TBytes& value) {
  std::unique_ptr<TStream> stream = OpenBlobForWriting(this);
  if (!value.empty()) stream->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
  MarkEmptyValue(*stream);
}

AnsiString TBlobField::AsAnsiString() const {
  const TBytes bytes = AsBytes();
  return AnsiString(bytes.begin(), bytes.end());
}

void TBlobField::SetAsAnsiString(const AnsiString& value) { SetAsBytes(TBytes(value.begin(), value.end())); }

String TBlobField::AsString() const { return AnsiToString(AsAnsiString()); }

// A character the 8-bit content cannot hold is refused, not stored as '?'.
void TBlobField::SetAsString(const String& value) {
  SetAsAnsiString(StringToCodePageExact(value, CP_ACP, u"Field \"" + FieldName() + u"\""));
}

Variant TBlobField::AsVariant() const {
  const TBytes bytes = AsBytes();
  // IsNull is asked only when there are no bytes, so an empty but non-null blob gives an empty
  // byte array instead of Null.
  return bytes.empty() && IsNull() ? Variant::Null() : VarArrayFromBytes(bytes);
}

void TBlobField::SetVarValue(const Variant& value) {
  if (VarIsArray(value)) {
    SetAsBytes(VarArrayToBytes(value));
  } else {
    // SetAsString is virtual, so TWideMemoField stores the same text as 16-bit characters instead
    // of converting it to the code page.
    SetAsString(value.AsString());
  }
}

void TBlobField::GetText(String& text, bool display_text) const { text = GetClassDesc(); }

void TBlobField::LoadFromStream(TStream& stream) {
  std::unique_ptr<TStream> blob = OpenBlobForWriting(this);
  blob->CopyFrom(stream, 0);
  MarkEmptyValue(*blob);
}

void TBlobField::SaveToStream(TStream& stream) const {
  std::unique_ptr<TStream> blob = OpenBlob(this, bmRead);
  // A null or empty blob leaves the target stream untouched.
  if (blob && blob->Size() > 0) stream.CopyFrom(*blob, 0);
}

void TBlobField::LoadFromFile(const String& file_name) {
  TFileStream stream(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TBlobField::SaveToFile(const String& file_name) const {
  TSafeFile file(file_name);
  SaveToStream(file.Stream());
  // Reached only when the whole content was written; an exception in SaveToStream skips the
  // commit.
  file.Commit();
}

Variant TMemoField::AsVariant() const {
  // Null is tested first because AsString gives an empty string for a null memo as well; an empty
  // memo that is not null stays an empty string.
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

String TWideMemoField::AsString() const {
  const TBytes bytes = AsBytes();
  // Two bytes make one character and an odd last byte is dropped: 7 bytes give 3 characters.
  String text(bytes.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

void TWideMemoField::SetAsString(const String& value) {
  // The characters are copied as they lie in memory, with no code page involved, so no character
  // is refused here.
  TBytes bytes(value.size() * 2);
  if (!bytes.empty()) std::memcpy(bytes.data(), value.data(), bytes.size());
  SetAsBytes(bytes);
}

// The direction is reversed from the base class, where AsString is built on AsAnsiString. The two
// overrides belong together: with only this one, each would call the other without end.
AnsiString TWideMemoField::AsAnsiString() const { return StringToAnsi(AsString()); }

void TWideMemoField::SetAsAnsiString(const AnsiString& value) { SetAsString(AnsiToString(value)); }

Variant TWideMemoField::AsVariant() const {
  if (IsNull()) return Variant::Null();
  return Variant(AsString());
}

}  // namespace platform
