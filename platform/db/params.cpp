/*
 * Holds the values passed to a database statement as a collection of named, typed Variants. Typed
 * setters go through SetTypedValue into SetAsVariant, which stores the value, marks the parameter
 * bound and infers a type only when none is known; changing the type later converts the value
 * already held. Getters convert the same Variant on the way out. The collection finds items by
 * name, exchanges several values through ";" lists and rewrites SQL so that each :name becomes a
 * "?".
 */
#include "platform/db/params.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/component.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/stream.h"
#include "platform/classes/strings.h"
#include "platform/core/codepage.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/sysstr.h"
#include "platform/db/field.h"
#include "platform/db/string_field.h"

namespace platform {

PLATFORM_CLASS_INFO(TParam) {
  c.Property<&TParam::DataType, &TParam::SetDataType>("DataType").Default(ftUnknown);
  c.Property<&TParam::precision_, &TParam::SetPrecision>("Precision").Default(0);
  c.Property<&TParam::numeric_scale_, &TParam::SetNumericScale>("NumericScale").Default(0);
  c.Property<&TParam::name_, &TParam::SetName>("Name");
  c.Property<&TParam::param_type_, &TParam::SetParamType>("ParamType").Default(ptUnknown);
  c.Property<&TParam::Size, &TParam::SetSize>("Size").Default(0);
  c.Property<&TParam::Value, &TParam::SetStoredValue>("Value").Stored<&TParam::IsValueStored>();
}

PLATFORM_CLASS_INFO(TParams) {}

namespace {

// Picks a type for a parameter that has none, from the kind of its value. Null, Unassigned and
// arrays of anything but bytes end as ftUnknown, which leaves the type open for the next value.
TFieldType FieldTypeOfVariant(const Variant& value) {
  const TVarType type = VarType(value) & ~varByRef;
  switch (type) {
    case varSmallint:
    case varShortInt:
    case varByte:
      return ftSmallint;
    case varWord:
      return ftWord;
    case varInteger:
      return ftInteger;
    case varLongWord:
      return ftLongWord;
    case varInt64:
    case varUInt64:
      return ftLargeint;
    case varCurrency:
      return ftBCD;
    case varSingle:
    case varDouble:
      return ftFloat;
    case varDate:
      return ftDateTime;
    case varBoolean:
      return ftBoolean;
    case varString:
      return ftString;
    case varOleStr:
    case varUString:
      return ftWideString;
    case varArray | varByte:
      return ftBlob;
    default:
      if (type == VarFMTBcd()) return ftFMTBcd;
      if (type == VarSQLTimeStamp()) return ftTimeStamp;
      return ftUnknown;
  }
}

bool IsMemoType(TFieldType type) { return type == ftMemo || type == ftFmtMemo || type == ftOraClob; }

}  // namespace

// ---- TParam ----------------------------------------------------------------------

TParam::TParam(TCollection* collection) : TCollectionItem(collection) {}

TParam::TParam(TParams* params, TParamType param_type) : TCollectionItem(params), param_type_(param_type) {}

TParams* TParam::Params() const { return dynamic_cast<TParams*>(Collection()); }

String TParam::GetDisplayName() const { return name_.empty() ? TCollectionItem::GetDisplayName() : name_; }

void TParam::SetDataType(TFieldType value) {
  data_type_ = value;
  ConvertToDataType(true);
}

// Recasts the held value to the Variant kind that belongs to data_type_, so the type must be set
// first. If the target is an integer, the text "12" becomes 12, while "abc" does not convert:
// SetDataType then clears it, and SetStoredValue keeps the text as it was read.
void TParam::ConvertToDataType(bool clear_when_not_converted) {
  if (IsNull()) return;
  const TVarType target = FieldTypeVarType(data_type_);
  // Both kinds are masked with varTypeMask, so flags such as by-reference or array do not count as
  // a difference.
  if (target == varEmpty || target == varVariant || (VarType(data_) & varTypeMask) == (target & varTypeMask)) return;
  try {
    data_ = VarAsType(data_, target);
  } catch (const EVariantError&) {
    if (clear_when_not_converted) Clear();
  } catch (const EConvertError&) {
    if (clear_when_not_converted) Clear();
  }
}

void TParam::SetStoredValue(const Variant& value) {
  SetAsVariant(value);
  ConvertToDataType(false);
}

bool TParam::IsNull() const { return VarIsNull(data_) || VarIsClear(data_); }

// Leaves bound_ alone, unlike assigning Unassigned through SetAsVariant, which resets it.
void TParam::Clear() { data_ = Variant(); }

// A type that is already known is kept and the value is not converted to it, so an ftInteger
// parameter can hold text until SetDataType runs. Null counts as a value here and binds the
// parameter; Unassigned does not.
void TParam::SetAsVariant(const Variant& value) {
  bound_ = !VarIsEmpty(value);
  if (data_type_ == ftUnknown) data_type_ = FieldTypeOfVariant(value);
  data_ = VarDeref(value);
}

// Writes the type directly, not through SetDataType, so the old value is not converted just before
// it is replaced. Setting it first also keeps SetAsVariant from inferring another.
void TParam::SetTypedValue(TFieldType type, const Variant& value) {
  data_type_ = type;
  SetAsVariant(value);
}

String TParam::AsString() const {
  if (IsNull()) return String();
  if (GetDataType() == ftBoolean) return data_.AsBoolean() ? dbmsg::STextTrue : dbmsg::STextFalse;
  if (VarIsArray(data_)) {
    const TBytes bytes = AsBytes();
    return AnsiToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  return VarToStr(data_);
}

// ftFixedChar survives; any other type turns into ftString, even ftInteger. SetText stores text
// without this change.
void TParam::SetAsString(const String& value) {
  SetTypedValue(data_type_ == ftFixedChar ? ftFixedChar : ftString, Variant(value));
}

AnsiString TParam::AsAnsiString() const { return StringToAnsi(AsString()); }

void TParam::SetAsAnsiString(const AnsiString& value) {
  SetTypedValue(data_type_ == ftFixedChar ? ftFixedChar : ftString, Variant(value));
}

String TParam::AsWideString() const { return AsString(); }

void TParam::SetAsWideString(const String& value) {
  SetTypedValue(data_type_ == ftFixedWideChar ? ftFixedWideChar : ftWideString, Variant(value));
}

// A value that is not an array gives the bytes of its text, not its memory image: the integer 12
// yields the characters 1 and 2.
TBytes TParam::AsBytes() const {
  if (IsNull()) return TBytes();
  if (VarIsArray(data_)) return VarArrayToBytes(data_);
  const AnsiString text = data_.AsAnsiString();
  return TBytes(text.begin(), text.end());
}

void TParam::SetAsBytes(const TBytes& value) { SetTypedValue(ftVarBytes, VarArrayFromBytes(value)); }

int32_t TParam::AsInteger() const { return IsNull() ? 0 : data_.AsInteger(); }
void TParam::SetAsInteger(int32_t value) { SetTypedValue(ftInteger, Variant(value)); }
// The narrow setters cast to the width of their type, so callers must stay in its range:
// SetAsWord(70000) stores 70000 - 65536 = 4464.
void TParam::SetAsSmallInt(int32_t value) { SetTypedValue(ftSmallint, Variant(static_cast<int16_t>(value))); }
void TParam::SetAsWord(int32_t value) { SetTypedValue(ftWord, Variant(static_cast<uint16_t>(value))); }
void TParam::SetAsShortInt(int32_t value) { SetTypedValue(ftShortint, Variant(static_cast<signed char>(value))); }
void TParam::SetAsByte(int32_t value) { SetTypedValue(ftByte, Variant(static_cast<unsigned char>(value))); }
int64_t TParam::AsLargeInt() const { return IsNull() ? 0 : data_.AsInt64(); }
void TParam::SetAsLargeInt(int64_t value) { SetTypedValue(ftLargeint, Variant(value)); }
double TParam::AsFloat() const { return IsNull() ? 0.0 : data_.AsDouble(); }
void TParam::SetAsFloat(double value) { SetTypedValue(ftFloat, Variant(value)); }
Currency TParam::AsCurrency() const { return IsNull() ? Currency{} : data_.AsCurrency(); }
void TParam::SetAsCurrency(Currency value) { SetTypedValue(ftCurrency, Variant(value)); }
Currency TParam::AsBCD() const { return AsCurrency(); }
void TParam::SetAsBCD(Currency value) { SetTypedValue(ftBCD, Variant(value)); }
TBcd TParam::AsFMTBCD() const { return IsNull() ? TBcd{} : VarToBcd(data_); }
void TParam::SetAsFMTBCD(const TBcd& value) { SetTypedValue(ftFMTBcd, VarFMTBcdCreate(value)); }
bool TParam::AsBoolean() const { return !IsNull() && data_.AsBoolean(); }
void TParam::SetAsBoolean(bool value) { SetTypedValue(ftBoolean, Variant(value)); }
TDateTime TParam::AsDateTime() const { return IsNull() ? 0 : VarToDateTime(data_); }
void TParam::SetAsDateTime(TDateTime value) { SetTypedValue(ftDateTime, Variant::FromDate(value)); }
void TParam::SetAsDate(TDateTime value) { SetTypedValue(ftDate, Variant::FromDate(value)); }
void TParam::SetAsTime(TDateTime value) { SetTypedValue(ftTime, Variant::FromDate(value)); }
TSQLTimeStamp TParam::AsSQLTimeStamp() const { return IsNull() ? TSQLTimeStamp{} : VarToSQLTimeStamp(data_); }

void TParam::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  SetTypedValue(ftTimeStamp, VarSQLTimeStampCreate(value));
}

void TParam::SetAsMemo(const String& value) { SetTypedValue(ftMemo, Variant(value)); }
void TParam::SetAsBlob(const TBytes& value) { SetTypedValue(ftBlob, VarArrayFromBytes(value)); }
void TParam::SetText(const String& value) { SetAsVariant(Variant(value)); }

void TParam::Assign(TPersistent* source) {
  if (auto* param = dynamic_cast<TParam*>(source)) {
    data_type_ = param->DataType();
    if (param->IsNull()) {
      Clear();
    } else {
      SetAsVariant(param->AsVariant());
    }
    // Must follow the value: SetAsVariant sets bound_ by its own rule and would overwrite an
    // earlier copy, and Clear does not touch it.
    bound_ = param->Bound();
    name_ = param->Name();
    if (param_type_ == ptUnknown) param_type_ = param->ParamType();
    SetSize(param->Size());
    precision_ = param->Precision();
    numeric_scale_ = param->NumericScale();
    return;
  }
  if (auto* field = dynamic_cast<TField*>(source)) {
    AssignField(field);
    return;
  }
  if (auto* strings = dynamic_cast<TStrings*>(source)) {
    SetAsMemo(strings->Text());
    return;
  }
  TCollectionItem::Assign(source);
}

void TParam::AssignTo(TPersistent* dest) {
  if (auto* field = dynamic_cast<TField*>(dest)) {
    field->SetAsVariant(AsVariant());
    return;
  }
  TCollectionItem::AssignTo(dest);
}

void TParam::AssignField(TField* field) {
  if (field == nullptr) return;
  AssignFieldValue(field, field->AsVariant());
  name_ = field->FieldName();
}

// Settles the type before the value, so that SetAsVariant keeps it and does not infer one. A memo
// counts as long above Size 255: at 256 it becomes ftString, at 255 it stays ftMemo.
void TParam::AssignFieldValue(TField* field, const Variant& value) {
  if (field == nullptr) return;
  TFieldType type = field->DataType();
  if (auto* string_field = dynamic_cast<TStringField*>(field); string_field != nullptr && string_field->FixedChar()) {
    type = ftFixedChar;
  } else if (type == ftWideString && field->DataType() == ftFixedWideChar) {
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

void TParam::LoadFromStream(TStream& stream, TBlobType blob_type) {
  stream.SetPosition(0);
  TBytes bytes(static_cast<size_t>(stream.Size()));
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  data_type_ = blob_type;
  if (IsMemoType(blob_type)) {
    SetAsVariant(Variant(AnsiToString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))));
  } else if (blob_type == ftWideMemo) {
    // Joins byte pairs low byte first, whatever the machine's own order: 0x41 0x04 becomes 0x0441.
    // The division drops an odd last byte, so five bytes give two characters.
    String text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    SetAsVariant(Variant(std::move(text)));
  } else {
    SetAsVariant(VarArrayFromBytes(bytes));
  }
}

void TParam::LoadFromFile(const String& file_name, TBlobType blob_type) {
  TFileStream stream(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream, blob_type);
}

// Variant kinds must match, so a 32-bit 1 and a 64-bit 1 differ. Names are compared with regard to
// case, unlike in FindParam, and size, precision and scale are not looked at.
bool TParam::IsEqual(const TParam* other) const {
  if (other == nullptr) return false;
  const Variant a = AsVariant();
  const Variant b = other->AsVariant();
  if (VarType(a) != VarType(b)) return false;
  bool same_value = true;
  if (VarType(a) == (varArray | varByte)) {
    same_value = VarArrayToBytes(a) == VarArrayToBytes(b);
  } else if (VarIsArray(a)) {
    // Arrays of other element kinds are not compared by element and count as different.
    same_value = false;
  } else if (!VarIsClear(a)) {
    same_value = VarSameValue(a, b);
  }
  return same_value && name_ == other->Name() && DataType() == other->DataType() && IsNull() == other->IsNull() &&
         bound_ == other->Bound() && param_type_ == other->ParamType();
}

// ---- TParams ---------------------------------------------------------------------

TParams::TParams(TPersistent* owner) : TCollection(TParam::StaticClass()), owner_(owner) {}

// `item_class` must descend from TParam, because Items and CreateParam cast the items without a
// check.
TParams::TParams(TPersistent* owner, TCollectionItemClass item_class) : TCollection(item_class), owner_(owner) {}

TParam* TParams::Items(int index) const { return static_cast<TParam*>(TCollection::Items(index)); }

TParam* TParams::CreateParam(TFieldType data_type, const String& name, TParamType param_type) {
  auto* param = static_cast<TParam*>(Add());
  param->SetName(name);
  param->SetDataType(data_type);
  param->SetParamType(param_type);
  return param;
}

void TParams::AddParam(TParam* param) { param->SetCollection(this); }

void TParams::RemoveParam(TParam* param) {
  if (param->Collection() == this) param->SetCollection(nullptr);
}

// Position decides, not the closer match: with "ID" stored before "id", a search for "id" returns
// "ID".
TParam* TParams::FindParam(const String& name) const {
  for (int i = 0; i < Count(); ++i) {
    TParam* param = Items(i);
    if (param->Name() == name || AnsiSameText(param->Name(), name)) return param;
  }
  return nullptr;
}

TParam* TParams::ParamByName(const String& name) const {
  TParam* param = FindParam(name);
  if (param == nullptr) DatabaseErrorFmt(dbmsg::SParameterNotFound, {name}, dynamic_cast<TComponent*>(owner_));
  return param;
}

// Appends to `list` without clearing it. `pos` counts from 1, and ExtractFieldName moves it past
// each name, which ends the loop.
void TParams::GetParamList(std::vector<TParam*>& list, const String& names) const {
  int pos = 1;
  while (pos <= static_cast<int>(names.size())) list.push_back(ParamByName(ExtractFieldName(names, pos)));
}

bool TParams::IsEqual(const TParams* other) const {
  if (other == nullptr || Count() != other->Count()) return false;
  for (int i = 0; i < Count(); ++i) {
    if (!Items(i)->IsEqual(other->Items(i))) return false;
  }
  return true;
}

// Works through TParam::Assign, so type, sizes and binding come along with the value. Source names
// with no match here are skipped.
void TParams::AssignValues(const TParams* source) {
  for (int i = 0; i < source->Count(); ++i) {
    TParam* param = FindParam(source->Items(i)->Name());
    if (param != nullptr) param->Assign(source->Items(i));
  }
}

// The ";" decides the shape of the result. Three names give an array with bounds 0 to 2, in list
// order.
Variant TParams::ParamValues(const String& names) const {
  if (names.find(u';') == String::npos) return ParamByName(names)->Value();
  std::vector<TParam*> list;
  GetParamList(list, names);
  Variant result = VarArrayCreate({0, static_cast<int>(list.size()) - 1}, varVariant);
  for (size_t i = 0; i < list.size(); ++i) VarArrayPut(result, list[i]->Value(), {static_cast<int>(i)});
  return result;
}

void TParams::SetParamValues(const String& names, const Variant& value) {
  if (names.find(u';') == String::npos) {
    ParamByName(names)->SetValue(value);
    return;
  }
  std::vector<TParam*> list;
  // Resolving the whole list first means an unknown name raises before a single value has changed.
  GetParamList(list, names);
  // `value` must be an array indexed from 0 with an element for each name: for "a;b", element 0
  // goes to a and element 1 to b.
  for (size_t i = 0; i < list.size(); ++i) list[i]->SetValue(VarArrayGet(value, {static_cast<int>(i)}));
}

namespace {

bool IsNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'$' || c > 127;
}

}  // namespace

// Each turn of the loop handles the run that starts at sql[i] and leaves i just past it. With
// `do_create`, "a = :x or b = :x" gives "a = ? or b = ?" and two items named x, so items and marks
// share one order. New items get only a name; their type stays ftUnknown.
String TParams::ParseSQL(const String& sql, bool do_create) {
  if (do_create) Clear();
  String result;
  result.reserve(sql.size());
  const size_t n = sql.size();
  size_t i = 0;
  // Copies from i up to `end` and moves i there. `end` must lie beyond i, or the loop would not
  // advance.
  auto copy_until = [&](size_t end) {
    result.append(sql, i, end - i);
    i = end;
  };
  while (i < n) {
    const char16_t c = sql[i];
    if (c == u'\'' || c == u'"') {
      // A quoted text or name; a doubled quote inside is two quoted runs.
      size_t end = sql.find(c, i + 1);
      copy_until(end == String::npos ? n : end + 1);
    } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
      size_t end = sql.find(u'\n', i);
      copy_until(end == String::npos ? n : end);
    } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
      size_t end = sql.find(u"*/", i + 2);
      copy_until(end == String::npos ? n : end + 2);
    } else if (c == u':' && i + 1 < n && sql[i + 1] == u':') {
      // Both colons go out together; taken singly, the second would start a parameter and "x::int"
      // would become "x:?".
      copy_until(i + 2);
    } else if (c == u':') {
      String name;
      size_t end = i + 1;
      if (end < n && sql[end] == u'"') {
        const size_t close = sql.find(u'"', end + 1);
        if (close != String::npos) {
          name = sql.substr(end + 1, close - end - 1);
          end = close + 1;
        }
      } else {
        while (end < n && IsNameChar(sql[end])) ++end;
        name = sql.substr(i + 1, end - i - 1);
      }
      // A colon with no name, as in ":=" or before an unclosed quote, is plain text. Only the
      // colon is copied, so what follows is examined on its own.
      if (name.empty()) {
        copy_until(i + 1);
        continue;
      }
      if (do_create) static_cast<TParam*>(Add())->SetName(name);
      result += u'?';
      i = end;
    } else {
      // Starts one past i, so a lone "-" or "/" that opened no comment is copied and the scan
      // moves on.
      size_t end = i + 1;
      while (end < n && sql[end] != u'\'' && sql[end] != u'"' && sql[end] != u'-' && sql[end] != u'/' &&
             sql[end] != u':') {
        ++end;
      }
      copy_until(end);
    }
  }
  return result;
}

}  // namespace platform
