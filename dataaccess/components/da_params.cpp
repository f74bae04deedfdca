// TDAParam: blob values through a shared TBlob, everything else through the
// class library's parameter.
#include "dataaccess/components/da_params.h"

#include <algorithm>

#include "dataaccess/common/cr_record_set.h"
#include "platform/classes/class_describer.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/stream_persist.h"
#include "platform/classes/string_list.h"
#include "platform/core/codepage.h"
#include "platform/core/sysexcept.h"
#include "platform/db/db_consts.h"
#include "platform/core/datetime.h"
#include "platform/db/field.h"
#include "platform/db/string_field.h"

namespace uni {

using namespace platform;

namespace {
// Holds the values of SQL parameters in one of two places. For blob types the content lives in a
// reference-counted TBlob in param_object_, and the base parameter's value is left as a marker
// that tells null from empty; for other types the base parameter holds the value itself.
// SetDataType switches between the two, so the setters that imply a type call it first and store
// the value afterwards. The collection classes add typed access and change notices, and
// TDACursorField reads a cursor object out of the record data.
const char16_t kDataTypeNotSupported[] = u"Data type is not supported";

// The types whose value a stream can fill.
bool IsStreamBlobType(TFieldType type) {
  return type == ftBlob || type == ftMemo || type == ftWideMemo || type == ftOraBlob || type == ftOraClob;
}
}  // namespace

PLATFORM_CLASS_INFO(TDAParam) {
  c.Property<&TDAParam::GetSize, &TDAParam::SetSize>("Size").Default(0);
}

PLATFORM_CLASS_INFO(TDAParams) {}

TDAParam::TDAParam(TCollection* collection) : TParam(collection) { SetBound(true); }

TDAParam::~TDAParam() { FreeObject(); }

bool TDAParam::IsObjectDataType(TFieldType data_type) const { return IsBlobDataType(data_type); }

bool TDAParam::IsBlobDataType(TFieldType data_type) const {
  return data_type == ftBlob || data_type == ftMemo || data_type == ftWideMemo;
}

// The assertion catches an object that is not a blob, which a descendant with further object types
// may hold; the cast alone would make it look like no object.
TBlob* TDAParam::Blob() const {
  auto* blob = dynamic_cast<TBlob*>(param_object_);
  PLATFORM_ASSERT(param_object_ == nullptr || blob != nullptr);
  return blob;
}

void TDAParam::SetDataType(TFieldType value) {
  // Setting the same type again keeps the value and the object, so the setters can call this
  // without a check.
  if (value == GetDataType()) return;
  // Must run while GetDataType still gives the old type, since that decides whether there is an
  // object to free.
  if (IsObjectDataType()) FreeObject();
  if (IsObjectDataType(value)) {
    SetDataTypeOnly(value);
  } else {
    TParam::SetDataType(value);
  }
  sub_data_type_ = 0;
  if (IsObjectDataType(value)) {
    // A fresh object holds no value yet, whatever the value before.
    TParam::Clear();
    CreateObject();
  }
}

void TDAParam::CreateObject() {
  // The flag makes the blob a Unicode one for ftWideMemo; SetAsVariant and SetAsMemoRef ask for it
  // later through IsUnicode.
  if (IsBlobDataType(GetDataType())) TakeObject(new TBlob(GetDataType() == ftWideMemo));
}

void TDAParam::TakeObject(TSharedObject* value) {
  PLATFORM_ASSERT(param_object_ == nullptr);
  param_object_ = value;
}

void TDAParam::FreeObject() {
  TSharedObject::Free(param_object_);
  param_object_ = nullptr;
}

void TDAParam::SetParamObject(TSharedObject* value) {
  // The new reference is taken before the old one is freed, so passing the object already held
  // does not destroy it.
  if (value != nullptr) value->AddRef();
  FreeObject();
  param_object_ = value;
  TParam::SetAsVariant(Variant(String(u"Object")));
}

// For a blob type the base value is a null marker and not the content. IsNull looks at it when the
// blob has size 0.
void TDAParam::SetObjectNull(bool value) { TParam::SetAsVariant(value ? Variant::Null() : Variant(String())); }

Variant TDAParam::AsVariant() const {
  if (IsBlob() && Blob() != nullptr) {
    // Binary content leaves as a byte string, with no conversion to text; the memo types leave as
    // wide text.
    if (GetDataType() == ftBlob) {
      const TBytes bytes = Blob()->AsBytes();
      return Variant(AnsiString(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    return Variant(Blob()->AsWideString());
  }
  return TParam::AsVariant();
}

void TDAParam::SetAsVariant(const Variant& value) {
  if (IsBlob() && Blob() != nullptr) {
    if (VarIsNull(value) || VarIsEmpty(value)) {
      Blob()->Clear();
      SetObjectNull(true);
      return;
    }
    // The form of the value picks the way in: an array gives its bytes, an 8-bit string is
    // converted for a Unicode blob but copied byte for byte into any other, and the rest is stored
    // as text.
    if (VarIsArray(value)) {
      Blob()->SetAsBytes(VarArrayToBytes(value));
    } else if (value.VarType() == varString && Blob()->IsUnicode()) {
      Blob()->SetAsAnsiString(value.AsAnsiString());
    } else if (value.VarType() == varString) {
      // Bytes as they are: of a binary value, or of 8-bit text.
      const AnsiString bytes = value.AsAnsiString();
      Blob()->SetAsBytes(TBytes(bytes.begin(), bytes.end()));
    } else {
      SetBlobText(value.AsString());
    }
    // Marks the value as assigned even if it is empty: "" in a ftMemo leaves size 0 but IsNull
    // gives false, while the Null branch above makes it true.
    SetObjectNull(false);
    return;
  }
  TParam::SetAsVariant(value);
}

AnsiString TDAParam::AsAnsiString() const {
  // IsNull is also true when a blob type holds no object, so the Blob() call below cannot meet a
  // null pointer.
  if (IsNull()) return {};
  if (IsBlob()) return Blob()->AsAnsiString();
  if (GetDataType() == ftDate || GetDataType() == ftDateTime) return StringToAnsi(DateToStr(AsDateTime()));
  return TParam::AsAnsiString();
}

void TDAParam::SetAsAnsiString(const AnsiString& value) {
  if (IsBlob()) {
    Blob()->SetAsAnsiString(value);
    SetObjectNull(false);
  } else if (GetDataType() == ftWideString || GetDataType() == ftFixedWideChar) {
    SetAsWideString(AnsiToString(value));
  } else {
    TParam::SetAsAnsiString(value);
  }
}

String TDAParam::AsString() const { return AsWideString(); }

// Text is wide text: the parameter becomes ftWideString (a fixed one
// ftFixedWideChar), a blob takes it as its text.
void TDAParam::SetAsString(const String& value) { SetAsWideString(value); }

String TDAParam::AsWideString() const {
  if (IsNull()) return {};
  if (IsBlob()) return Blob()->AsWideString();
  return TParam::AsString();  // TParam's wide getter reads AsString, which is this
}

void TDAParam::SetAsWideString(const String& value) {
  if (IsBlob()) {
    SetBlobText(value);
    SetObjectNull(false);
  } else {
    TParam::SetAsWideString(value);
  }
}

void TDAParam::SetBlobText(const String& value) {
  try {
    Blob()->SetAsWideString(value);
  } catch (const platform::ECodePageError& e) {
    // The conversion error knows nothing of parameters, so it is raised again with the name added
    // to tell the user which value failed.
    throw e.WithSubject(u"Parameter \"" + Name() + u"\"");
  }
}

TBytes TDAParam::AsBytes() const {
  if (IsNull()) return {};
  if (IsBlob()) return Blob()->AsBytes();
  return TParam::AsBytes();
}

void TDAParam::SetAsBytes(const TBytes& value) {
  if (IsBlob()) {
    Blob()->SetAsBytes(value);
    SetObjectNull(false);
  } else {
    TParam::SetAsBytes(value);
  }
}

void TDAParam::SetAsBlob(const TBytes& value) {
  SetDataType(ftBlob);
  SetAsBytes(value);
}

void TDAParam::SetBlobData(const void* buffer, int size) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // A negative size counts as 0: with -5 the blob gets no bytes, and the parameter is empty but
  // not null.
  SetAsBlob(TBytes(bytes, bytes + std::max(size, 0)));
}

void TDAParam::SetBlobData(const char* buffer) {
  SetDataType(ftBlob);
  SetAsAnsiString(buffer);
}

void TDAParam::SetAsMemo(const String& value) {
  SetDataType(ftMemo);
  PLATFORM_ASSERT(Blob() != nullptr);
  SetBlobText(value);
  SetObjectNull(false);
}

void TDAParam::SetText(const String& value) {
  if (IsBlob()) {
    SetAsWideString(value);
  } else {
    TParam::SetText(value);
  }
}

// A blob's content answers; an empty one is a value only when one was
// assigned (an empty text or byte string), not when none was or it was
// cleared.
bool TDAParam::IsNull() const {
  if (IsBlob()) return Blob() == nullptr || (Blob()->GetSize() == 0 && TParam::IsNull());
  return TParam::IsNull();
}

void TDAParam::Clear() {
  // The object stays and just its content goes, so a pointer obtained earlier from AsBlobRef
  // remains valid.
  if (IsBlob() && Blob() != nullptr) Blob()->Clear();
  TParam::Clear();
}

TBlob* TDAParam::AsBlobRef() {
  if (GetDataType() == ftUnknown) SetDataType(ftBlob);
  return IsBlob() ? Blob() : nullptr;
}

void TDAParam::SetAsBlobRef(TBlob* value) {
  FreeObject();
  // SetDataType would create a blob of its own, only for SetParamObject to replace it at once;
  // setting the bare type avoids that.
  SetDataTypeOnly(ftBlob);
  SetParamObject(value);
}

TBlob* TDAParam::AsMemoRef() {
  if (GetDataType() == ftUnknown) SetDataType(ftMemo);
  return IsBlob() ? Blob() : nullptr;
}

void TDAParam::SetAsMemoRef(TBlob* value) {
  FreeObject();
  // The type follows the blob's character width, so a Unicode blob is not announced as 8-bit text;
  // without a blob it is ftMemo.
  SetDataTypeOnly(value != nullptr && value->IsUnicode() ? ftWideMemo : ftMemo);
  SetParamObject(value);
}

void TDAParam::AssignFieldValue(TField* field, const Variant& value) {
  TFieldType type = field->DataType();
  auto* string_field = dynamic_cast<TStringField*>(field);
  const bool fixed = string_field != nullptr && string_field->FixedChar();
  // A fixed-length field keeps its padding rules by way of the fixed types. A memo field with a
  // size above 255 is treated as a long string: size 4000 gives ftString, while size 0 stays
  // ftMemo.
  if (type == ftString && fixed) {
    type = ftFixedChar;
  } else if (type == ftWideString && fixed) {
    type = ftFixedWideChar;
  } else if (type == ftMemo && field->Size() > 255) {
    type = ftString;
  } else if (type == ftWideMemo && field->Size() > 255) {
    type = ftWideString;
  }
  SetDataType(type);
  if (VarIsNull(value)) {
    Clear();
  } else {
    SetAsVariant(value);
  }
}

void TDAParam::LoadFromStream(TStream& stream, TBlobType blob_type) {
  if (!IsStreamBlobType(blob_type)) throw Exception(kDataTypeNotSupported);
  SetDataType(blob_type);
  // The whole stream is loaded, wherever the caller left its position.
  stream.SetPosition(0);
  if (Blob() == nullptr) throw EAssertionFailed(kDataTypeNotSupported);
  Blob()->LoadFromStream(stream);
  SetObjectNull(false);
}

void TDAParam::Assign(TPersistent* source) {
  // The order of the casts matters: a TDAParam is a TParam too, and the second branch would copy
  // its content instead of sharing its object.
  if (auto* p = dynamic_cast<TDAParam*>(source)) {
    if (p == this) return;
    SetDataType(p->GetDataType());
    if (p->IsObjectDataType()) {
      SetParamObject(p->param_object_);
      // SetParamObject has just written "Object" as the base value, so a null source needs its
      // null marker put back.
      if (p->TParam::IsNull()) TParam::Clear();
    } else if (p->TParam::IsNull()) {
      TParam::Clear();
    } else {
      TParam::SetAsVariant(p->TParam::AsVariant());
    }
    SetName(p->Name());
    // A direction already set on this parameter wins; the source's one fills in just an unknown
    // direction.
    if (ParamType() == ptUnknown) SetParamType(p->ParamType());
    size_ = p->size_;
    // There are two sizes: size_, which the overridden accessors use, and the base parameter's
    // own, reached only by a qualified call.
    TParam::SetSize(p->TParam::GetSize());
    national_ = p->national_;
    // Copied after the value, so that the source's flag stands whatever the setters above did to
    // it.
    SetBound(p->Bound());
    return;
  }
  if (auto* p = dynamic_cast<TParam*>(source)) {
    SetDataType(p->DataType());
    if (p->IsNull()) {
      Clear();
    } else {
      SetAsVariant(p->AsVariant());
    }
    SetName(p->Name());
    if (ParamType() == ptUnknown) SetParamType(p->ParamType());
    return;
  }
  // Fields and string lists are left to the base class, even if such an object can also write
  // itself to a stream.
  if (dynamic_cast<TField*>(source) == nullptr && dynamic_cast<TStrings*>(source) == nullptr) {
    if (auto* persist = dynamic_cast<IStreamPersist*>(source)) {
      if (!IsStreamBlobType(GetDataType())) throw Exception(kDataTypeNotSupported);
      TMemoryStream stream;
      persist->SaveToStream(stream);
      LoadFromStream(stream, GetDataType());
      return;
    }
  }
  TParam::Assign(source);
}

void TDAParam::AssignTo(TPersistent* dest) {
  if (auto* field = dynamic_cast<TField*>(dest)) {
    field->SetValue(AsVariant());
    return;
  }
  TParam::AssignTo(dest);
}

// ---- TDAParams -----------------------------------------------------------------------

TDAParams::TDAParams(TPersistent* owner) : TParams(owner, TDAParam::StaticClass()) {}

// item_class must be TDAParam or a descendant of it, because the typed accessors below cast
// without a check.
TDAParams::TDAParams(TPersistent* owner, platform::TCollectionItemClass item_class) : TParams(owner, item_class) {}

void TDAParams::Update(platform::TCollectionItem* item) {
  // The handler runs before the base class passes the change on, so the owner has dropped its
  // stale positions by then.
  if (OnItemsChanged) OnItemsChanged();
  TParams::Update(item);
}

void TDAParams::DisconnectObjects() {
  for (int i = 0; i < Count(); ++i)
    if (TSharedObject* object = Items(i)->ParamObject()) object->Disconnect();
}

TDAParam* TDAParams::Items(int index) const { return static_cast<TDAParam*>(TParams::Items(index)); }

TDAParam* TDAParams::ParamByName(const String& name) const {
  return static_cast<TDAParam*>(TParams::ParamByName(name));
}

TDAParam* TDAParams::FindParam(const String& name) const { return static_cast<TDAParam*>(TParams::FindParam(name)); }

TDAParam* TDAParams::CreateParam(TFieldType field_type, const String& name, TParamType param_type) {
  // Add creates an item of the collection's own item class, so a derived collection gets its
  // derived parameter here.
  auto* param = static_cast<TDAParam*>(Add());
  param->SetName(name);
  param->SetParamType(param_type);
  param->SetDataType(field_type);
  return param;
}

// ---- TDAParamsInfo -------------------------------------------------------

PLATFORM_CLASS_INFO(TDAParamInfo) {}

void TDAParamInfo::Assign(TPersistent* source) {
  if (auto* info = dynamic_cast<TDAParamInfo*>(source)) {
    // The field pointer is copied as it is; both items then refer to the same field and neither
    // owns it.
    field_ = info->field_;
    old_ = info->old_;
    param_index_ = info->param_index_;
    return;
  }
  TCollectionItem::Assign(source);
}

PLATFORM_CLASS_INFO(TDAParamsInfo) {}

TDAParamsInfo::TDAParamsInfo(platform::TCollectionItemClass item_class) : TCollection(item_class) {}

// ---- TDACursorField ------------------------------------------------------

PLATFORM_CLASS_INFO(TDACursorField) {}

TDACursorField::TDACursorField(platform::TComponent* owner) : TField(owner) { SetDataType(platform::ftCursor); }

dataaccess::TCRCursor* TDACursorField::AsCursor() const {
  // GetData fills in a pointer, which is why DataSize is the size of one. It must have been stored
  // as a TSharedObject pointer for the cast from void to hold; an object of another kind gives
  // nullptr.
  void* object = nullptr;
  if (!GetData(&object)) return nullptr;
  return dynamic_cast<dataaccess::TCRCursor*>(static_cast<TSharedObject*>(object));
}

}  // namespace uni
