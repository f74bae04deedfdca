/*
 * Describes composite types from the catalog and holds their values. The row type queries the
 * metadata for its ids and attributes and lays them out as a record; the row makes one buffer of
 * that layout on first use, with values or pointers first and a null byte per attribute after
 * them. Values are reached by name, a dotted name leading down into nested rows, and Variants are
 * converted to and from the stored form. The text form is built through the text converter and
 * parsed back through SetAttrValue. A row needs its type before it is filled, and that type's
 * layout must not change while a buffer exists.
 */
#include "dataaccess/postgresql/pg_row.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dataaccess/common/assert_internal.h"
#include "dataaccess/common/blob.h"
#include "dataaccess/common/mem_utils.h"
#include "dataaccess/postgresql/pg_converters.h"
#include "dataaccess/postgresql/pg_data_types.h"
#include "dataaccess/postgresql/pg_geometric.h"
#include "dataaccess/postgresql/pg_interval.h"
#include "dataaccess/postgresql/pg_objects.h"
#include "dataaccess/postgresql/pg_sql_command.h"
#include "dataaccess/postgresql/pg_sql_connection.h"
#include "dataaccess/postgresql/pg_sql_metadata.h"
#include "dataaccess/postgresql/pg_sql_types.h"
#include "dataaccess/postgresql/pg_time_stamp.h"
#include "platform/classes/string_list.h"
#include "platform/core/codepage.h"
#include "platform/core/exception.h"
#include "platform/core/sysexcept.h"

namespace pg {

using namespace dataaccess;

namespace {

constexpr const char* kUnit = "PgObjectsUni";
// Value of a null byte that marks its attribute as NULL; 0 marks a present value.
constexpr uint8_t kNull = 255;

[[noreturn]] void InvalidRow() { throw platform::EConvertError(u"Invalid ROW string"); }
[[noreturn]] void CannotConvert() { throw platform::EConvertError(u"Cannot convert type"); }

// The whole text must be the number: "12a", an empty text and a leading space or plus sign are
// rejected. The range is that of T, so 40000 fails for int16_t and passes for int32_t.
template <typename T>
T ParseInteger(const std::string& bytes, const String& text) {
  T v = 0;
  const auto r = std::from_chars(bytes.data(), bytes.data() + bytes.size(), v);
  if (r.ec != std::errc() || r.ptr != bytes.data() + bytes.size())
    throw platform::EConvertError(u"'" + text + u"' is not a valid integer value");
  return v;
}

// Slots are raw bytes inside the row buffer, so the pointer is copied out with memcpy instead of
// through a cast. The slots of dcExtString and dcExtWideString hold malloc'd text, not an object;
// for them the return type is just a carrier that the callers cast or free.
TSharedObject* ReadSlot(const void* place) {
  void* p = nullptr;
  std::memcpy(&p, place, sizeof(p));
  return static_cast<TSharedObject*>(p);
}

void WriteSlot(void* place, const void* p) { std::memcpy(place, &p, sizeof(p)); }

// Makes the empty object that fills a slot for as long as the buffer lives. The codes here must
// match IsComplexAttribute: a code accepted there and not handled here would leave a null slot,
// which the copying and reading code does not expect.
TSharedObject* NewAttributeObject(const TAttribute& a) {
  switch (a.DataType()) {
    case dcBlob:
    case dcMemo:
    case dcWideMemo: {
      auto* blob = new TCompressedBlob(a.DataType() == dcWideMemo);
      blob->EnableRollback();
      return blob;
    }
    case dcObject: return new TPgRow(static_cast<TPgRowType*>(a.ObjectType()));
    case dcCursor: return new TPgRefCursor();
    // Made without a connection, so calls that need the server throw until SetConnection is
    // called.
    case dcPgLargeObject: return new TPgSQLLargeObject(nullptr);
    case dcPgDate: return new TPgDate();
    case dcPgTime: return new TPgTime();
    case dcPgTimeStamp: return new TPgTimeStamp();
    case dcPgInterval: return new TPgInterval();
    case dcPgPoint: return new TPgPoint();
    case dcPgLSeg: return new TPgLSeg();
    case dcPgBox: return new TPgBox();
    case dcPgPath: return new TPgPath();
    case dcPgPolygon: return new TPgPolygon();
    case dcPgCircle: return new TPgCircle();
    default: return nullptr;
  }
}

String Text(const Variant& v) { return v.AsString(); }

// Types whose binary form is their text: json, unknown and the character types.
constexpr int32_t kJsonOid = 114, kUnknownOid = 705;
constexpr std::array<int32_t, 7> kTextLikeTypes{oid::Text, oid::VarChar, oid::BpChar, oid::Name,
                                                oid::Char, kJsonOid,     kUnknownOid};

bool HeldAsString(TDataTypeCode t) {
  return t == dcString || t == dcExtString || t == dcWideString || t == dcExtWideString || t == dcMemo ||
         t == dcWideMemo || t == dcGuid;
}

bool RowFieldNeedsQuotes(const String& s) {
  // An empty field without quotes reads back as NULL, so an empty string has to be written as "".
  if (s.empty()) return true;
  for (char16_t ch : s)
    if (ch == u' ' || ch == u'"' || ch == u'(' || ch == u')' || ch == u',' || ch == u'\\') return true;
  return false;
}

}  // namespace

// Tells the attributes whose slot holds an object pointer from those stored by value or as
// malloc'd text. The two ranges rely on the order of the codes in TDataTypeCode, so a code
// inserted between their ends becomes complex as well.
bool IsComplexAttribute(TDataTypeCode t) {
  return t == dcBlob || t == dcMemo || t == dcObject || t == dcWideMemo || t == dcCursor ||
         (t >= dcPgLargeObject && t <= dcPgInterval) || (t >= dcPgPoint && t <= dcPgCircle);
}

// ---- row type

bool TPgRowType::Describe(TPgSQLConnection* connection, const String& type_name) {
  TPgSQLInfo info;
  String schema;
  String name = type_name;
  // The name is split at its first dot; without one the type is looked for in the connection's
  // current schema.
  const size_t dot = type_name.find(u'.');
  if (dot != String::npos) {
    schema = info.NormalizeName(type_name.substr(0, dot), false, true);
    name = type_name.substr(dot + 1);
  } else {
    schema = connection->GetCurrentSchema();
  }
  name = info.NormalizeName(name, false, true);
  // The metadata query normalises each restriction again (an unquoted name
  // folds to lower case): in quotes the names are taken as they stand.
  return DescribeByRestrictions(connection, u"DATATYPE_SCHEMA=" + info.Quote(schema) + u"\r\nDATATYPE_NAME=" +
                                                info.Quote(name) + u"\r\nDATATYPE_TYPE=c");
}

bool TPgRowType::Describe(TPgSQLConnection* connection, int32_t type_oid) {
  return DescribeByRestrictions(
      connection, u"DATATYPE_OID=" + platform::Utf8ToString(std::to_string(type_oid)) + u"\r\nDATATYPE_TYPE=c");
}

// Takes the first record the query returns. With no record it returns false and leaves the present
// description as it was; otherwise the ids, the name and the attributes are replaced.
bool TPgRowType::DescribeByRestrictions(TPgSQLConnection* connection, const String& restrictions) {
  int32_t type_oid = 0;
  int32_t table_oid = 0;
  String name;
  {
    TPgSQLMetaData meta;
    platform::TStringList list;
    list.SetText(restrictions);
    TData* data = meta.GetMetaData(connection, connection->GetInternalTransaction(), u"DataTypes", &list);
    void* rec = data->AllocRecBuf();
    // Declared after meta, so the record buffer is given back before meta is destroyed, also on
    // the early return and on an exception.
    struct Free {
      TData* d;
      void* rec;
      ~Free() { d->FreeRecBuf(rec); }
    } free_rec{data, rec};
    data->SetToBegin();
    // The end shows after a fetch has run past the last record, so Eof is asked after
    // GetNextRecord and before the record is used.
    data->GetNextRecord(rec);
    if (data->Eof()) return false;
    Variant v;
    data->GetFieldAsVariant(data->FieldByName(u"DATATYPE_OID")->FieldNo(), rec, v);
    type_oid = v.AsInteger();
    data->GetFieldAsVariant(data->FieldByName(u"TABLE_OID")->FieldNo(), rec, v);
    table_oid = v.AsInteger();
    Variant schema;
    Variant type;
    data->GetFieldAsVariant(data->FieldByName(u"DATATYPE_SCHEMA")->FieldNo(), rec, schema);
    data->GetFieldAsVariant(data->FieldByName(u"DATATYPE_NAME")->FieldNo(), rec, type);
    TPgSQLInfo info;
    // The catalog holds the exact names: quoted where SQL needs it, so that
    // a schema with capitals keeps them.
    name = info.QuoteIfNeed(schema.AsString()) + u"." + info.QuoteIfNeed(type.AsString());
  }
  // Stored once the metadata objects of the block are gone. table_oid_ must be set before
  // ReadAttributes, which queries the columns by it.
  type_oid_ = type_oid;
  table_oid_ = table_oid;
  SetName(name);
  ReadAttributes(connection);
  return true;
}

namespace {

struct TCatalogAttribute {
  String Name;
  int32_t TypeOID;
  int32_t TypeModifier;
};

// The attributes the catalog lists for a composite's relation, in order.
std::vector<TCatalogAttribute> CatalogAttributes(TPgSQLConnection* connection, int32_t table_oid) {
  TPgSQLMetaData meta;
  platform::TStringList list;
  list.Add(u"TABLE_OID=" + platform::Utf8ToString(std::to_string(table_oid)));
  TData* data = meta.GetMetaData(connection, connection->GetInternalTransaction(), u"Columns", &list);
  void* rec = data->AllocRecBuf();
  struct Free {
    TData* d;
    void* rec;
    ~Free() { d->FreeRecBuf(rec); }
  } free_rec{data, rec};
  // Field numbers are looked up once, ahead of the loop, since they hold for each record of the
  // result.
  const int name_no = data->FieldByName(u"COLUMN_NAME")->FieldNo();
  const int type_no = data->FieldByName(u"DATA_TYPE")->FieldNo();
  const int mod_no = data->FieldByName(u"TYPE_MODIFIER")->FieldNo();
  std::vector<TCatalogAttribute> attributes;
  data->SetToBegin();
  for (;;) {
    data->GetNextRecord(rec);
    if (data->Eof()) break;
    Variant n, t, m;
    data->GetFieldAsVariant(name_no, rec, n);
    data->GetFieldAsVariant(type_no, rec, t);
    data->GetFieldAsVariant(mod_no, rec, m);
    attributes.push_back({n.AsString(), t.AsInteger(), m.AsInteger()});
  }
  return attributes;
}

}  // namespace

// Compares the stored attributes with the catalog's by position, so an added, dropped, renamed or
// retyped column makes the description stale. A varchar(20) widened to varchar(30) keeps its type
// id and differs in the modifier alone, which is why that is compared too.
bool TPgRowType::IsCurrent(TPgSQLConnection* connection, TPgSQLTypes& types) {
  const std::vector<TCatalogAttribute> attributes = CatalogAttributes(connection, table_oid_);
  if (static_cast<int>(attributes.size()) != AttributeCount()) return false;
  for (int i = 0; i < AttributeCount(); ++i) {
    const auto* a = static_cast<const TPgAttribute*>(Attributes(i));
    const TCatalogAttribute& c = attributes[static_cast<size_t>(i)];
    if (a->Name() != c.Name || a->TypeOID() != c.TypeOID || a->TypeModifier() != c.TypeModifier) return false;
    // A nested row described anew makes this description stale too.
    if (a->DataType() == dcObject && types.GetRowType(c.TypeOID) != a->ObjectType()) return false;
  }
  return true;
}

void TPgRowType::ReadAttributes(TPgSQLConnection* connection) {
  // AddAttribute numbers and places each attribute by the present count and size, so both must
  // start from zero; otherwise a second reading would go on behind the old layout.
  ClearAttributes();
  SetSize(0);
  needs_text_form_ = false;
  for (const TCatalogAttribute& a : CatalogAttributes(connection, table_oid_))
    AddAttribute(connection, a.Name, a.TypeOID, a.TypeModifier);
  if (AttributeCount() > 0) {
    SetDataType(dcObject);
    // One null byte per attribute follows the values. Two attributes with a Size() of 16 give 18,
    // with the null bytes at 16 and 17.
    buffer_size_ = AttributeCount() + Size();
  }
}

void TPgRowType::AddAttribute(TPgSQLConnection* connection, const String& name, int32_t type_oid,
                              int32_t type_modifier) {
  auto a = std::make_unique<TPgAttribute>();
  a->SetName(name);
  a->SetTypeOID(type_oid);
  a->SetTypeModifier(type_modifier);
  // Numbered from 1, as NullByte expects, and taken before the attribute is added to the count.
  a->SetAttributeNo(static_cast<uint16_t>(AttributeCount() + 1));
  TPgDetectOptions options;
  options.LongStrings = true;
  options.FlatBuffers = false;
  options.OIDAsInt = true;
  const TPgFieldType t = connection->GetTypes().DetectDataType(type_oid, type_modifier, options);
  a->SetDataType(t.DataType);
  a->SetSubDataType(t.SubDataType);
  a->SetLength(static_cast<uint16_t>(t.Length));
  a->SetScale(static_cast<uint16_t>(t.Scale));
  a->SetSize(static_cast<uint32_t>(t.Size));
  a->SetDataSize(static_cast<uint32_t>(t.Size));
  a->SetFixed(t.Fixed);
  a->SetObjectType(t.ObjectType);
  // Each attribute aligned as a record's field (a wide string read in place
  // after a 39-byte GUID would not be).
  const uint32_t offset = (static_cast<uint32_t>(Size()) + 7) & ~7u;
  // Rounds up to the next multiple of 8: after 39 bytes, (39 + 7) & ~7 gives 40, and a size of 40
  // stays 40.
  a->SetOffset(offset);
  // The size ends right behind this field; the gap for alignment is added when the next attribute
  // is placed.
  SetSize(static_cast<int>(offset) + t.Size);
  const bool text_like = std::find(kTextLikeTypes.begin(), kTextLikeTypes.end(), type_oid) != kTextLikeTypes.end();
  const auto* nested = dynamic_cast<const TPgRowType*>(t.ObjectType);
  // A type held as a string whose binary form is not its text cannot be taken from a binary row,
  // so the whole row has to travel as text. A nested row with such an attribute passes the need on
  // to the outer one.
  if ((HeldAsString(t.DataType) && !text_like) || (nested != nullptr && nested->NeedsTextForm()))
    needs_text_form_ = true;
  TObjectType::AddAttribute(std::move(a));
}

// ---- row

TPgRow::TPgRow(TPgRowType* row_type) { SetObjectType(row_type); }

TPgRow::~TPgRow() { FreeBuffer(); }

// The buffer is freed while the old type is still set, because FreeBuffer walks that type's
// attributes to find what the slots own. Setting the same type again keeps the values.
void TPgRow::SetRowType(TPgRowType* value) {
  if (value == RowType()) return;
  FreeBuffer();
  SetObjectType(value);
}

void TPgRow::CheckRowType() const {
  if (ObjectType() == nullptr) throw platform::Exception(u"Row type not set");
}

// Makes the buffer on first use, with each attribute NULL. Complex slots get their objects at
// once, so other methods can rely on them. A nested row gets its object here but no buffer of its
// own until it is used.
uint8_t* TPgRow::Buffer() {
  if (buffer_ != nullptr) return buffer_;
  CheckRowType();
  TPgRowType* type = RowType();
  const size_t size = static_cast<size_t>(type->Size());
  // Zeroed memory gives the text slots null pointers, which can be freed or replaced without a
  // check. The extra byte keeps the request above zero even for a type without attributes.
  buffer_ = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(type->BufferSize()) + 1));
  std::memset(buffer_ + size, kNull, static_cast<size_t>(type->AttributeCount()));
  for (int i = 0; i < type->AttributeCount(); ++i) {
    TAttribute* a = type->Attributes(i);
    if (IsComplexAttribute(a->DataType())) WriteSlot(buffer_ + a->Offset(), NewAttributeObject(*a));
  }
  return buffer_;
}

// Relies on the type having the same layout as when the buffer was made. Objects are released
// through TSharedObject::Free and the text blocks with std::free, as they come from malloc or
// strdup; values stored in place go with the buffer.
void TPgRow::FreeBuffer() {
  if (buffer_ == nullptr) return;
  TPgRowType* type = RowType();
  for (int i = 0; type != nullptr && i < type->AttributeCount(); ++i) {
    TAttribute* a = type->Attributes(i);
    if (IsComplexAttribute(a->DataType())) {
      TSharedObject::Free(ReadSlot(buffer_ + a->Offset()));
    } else if (a->DataType() == dcExtString || a->DataType() == dcExtWideString) {
      std::free(ReadSlot(buffer_ + a->Offset()));
    }
  }
  std::free(buffer_);
  buffer_ = nullptr;
}

// Attribute 2 of a row with a Size() of 16 has its byte at 16 + 2 - 1 = 17. The call makes the
// buffer when there is none, so code that must not allocate tests buffer_ first.
uint8_t& TPgRow::NullByte(const TAttribute& attribute) {
  return Buffer()[static_cast<size_t>(RowType()->Size()) + attribute.AttributeNo() - 1];
}

TSharedObject* TPgRow::AttrObject(const TAttribute& attribute) { return ReadSlot(Buffer() + attribute.Offset()); }

// Finds the row that holds an attribute and the attribute's name in it. For "address.city", with
// address a nested row, it goes on in that row with "city". If the part before the dot is not a
// row, the whole name is looked up in this one.
TPgRow* TPgRow::Resolve(const String& name, String& rest) {
  CheckRowType();
  const size_t dot = name.find(u'.');
  if (dot == String::npos) {
    rest = name;
    return this;
  }
  TAttribute* a = RowType()->AttributeByName(name.substr(0, dot));
  if (a->DataType() != dcObject) {
    rest = name;
    return this;
  }
  return static_cast<TPgRow*>(AttrObject(*a))->Resolve(name.substr(dot + 1), rest);
}

// Gives the address of the attribute's place in the buffer, not a copy, so it lasts until the
// buffer is freed. For text blocks and objects that is the address of the slot holding the
// pointer. The address is also given when is_blank is true.
void TPgRow::GetAttributeValue(const String& name, void*& value_buf, bool& is_blank, bool& native_buffer) {
  native_buffer = true;
  value_buf = nullptr;
  is_blank = true;
  // A row without a buffer reads as NULL and is not given one just for being read; the same holds
  // for the nested row below.
  if (buffer_ == nullptr) return;
  String rest;
  TPgRow* row = Resolve(name, rest);
  if (row->buffer_ == nullptr) return;
  TAttribute* a = row->RowType()->AttributeByName(rest);
  is_blank = row->NullByte(*a) == kNull;
  value_buf = row->buffer_ + a->Offset();
}

bool TPgRow::GetAttrIsNull(const String& name) {
  void* p;
  bool blank;
  bool native;
  GetAttributeValue(name, p, blank, native);
  return blank;
}

void TPgRow::SetAttrIsNull(const String& name, bool value) {
  String rest;
  TPgRow* row = Resolve(name, rest);
  // Changes the flag alone. The stored content stays, and clearing the flag on an attribute not
  // yet filled shows its zeroed storage.
  row->NullByte(*row->RowType()->AttributeByName(rest)) = value ? kNull : 0;
}

// Copies a value already in the stored form of the attribute's type: zero-ended text for the
// string types, the exact C type for numbers. A null pointer means NULL and leaves the old content
// in place.
void TPgRow::SetAttributeValue(const String& name, const void* value_buf) {
  String rest;
  TPgRow* row = Resolve(name, rest);
  uint8_t* buffer = row->Buffer();
  TAttribute* a = row->RowType()->AttributeByName(rest);
  uint8_t* place = buffer + a->Offset();
  if (value_buf == nullptr) {
    row->NullByte(*a) = kNull;
    return;
  }
  switch (a->DataType()) {
    case dcExtString: {
      std::free(ReadSlot(place));
      // Text longer than Length is cut: with a Length of 10, twelve characters store ten, in a
      // block of 11 bytes.
      const size_t n = std::min<size_t>(std::strlen(static_cast<const char*>(value_buf)), a->Length());
      auto* block = static_cast<char*>(std::malloc(n + 1));
      std::memcpy(block, value_buf, n);
      block[n] = 0;
      WriteSlot(place, block);
      break;
    }
    case dcExtWideString: {
      std::free(ReadSlot(place));
      const auto* src = static_cast<const char16_t*>(value_buf);
      size_t n = 0;
      while (n < a->Length() && src[n] != 0) ++n;
      // Counted in 16-bit units of two bytes, with one more for the terminator.
      auto* block = static_cast<char16_t*>(std::malloc((n + 1) * 2));
      std::memcpy(block, src, n * 2);
      block[n] = 0;
      WriteSlot(place, block);
      break;
    }
    case dcString:
    case dcGuid: {
      const size_t n = std::min<size_t>(std::strlen(static_cast<const char*>(value_buf)), a->Length());
      std::memcpy(place, value_buf, n);
      place[n] = 0;
      break;
    }
    case dcWideString: {
      const auto* src = static_cast<const char16_t*>(value_buf);
      size_t n = 0;
      while (n < a->Length() && src[n] != 0) ++n;
      std::memcpy(place, src, n * 2);
      // The terminator is two bytes wide and is written bytewise, since place is an untyped
      // address.
      std::memset(place + n * 2, 0, 2);
      break;
    }
    // Size is the attribute's own, so value_buf must point to at least that many bytes: 4 for an
    // int32_t, 8 for a double.
    default: std::memcpy(place, value_buf, a->Size());
  }
  row->NullByte(*a) = 0;
}

// Returns the value as a Variant, or Null for a NULL attribute. GetAttributeValue goes first
// because it does not allocate; the name is resolved again just to learn the attribute's type.
Variant TPgRow::AttrValue(const String& name) {
  void* p = nullptr;
  bool blank = true;
  bool native = true;
  GetAttributeValue(name, p, blank, native);
  if (blank || p == nullptr) return Variant::Null();
  String rest;
  TPgRow* row = Resolve(name, rest);
  TAttribute* a = row->RowType()->AttributeByName(rest);
  // The argument serves for its type alone; memcpy reads the value without asking for alignment.
  auto load = [p](auto v) {
    std::memcpy(&v, p, sizeof(v));
    return v;
  };
  switch (a->DataType()) {
    case dcString:
    case dcGuid: return Variant(AnsiString(static_cast<const char*>(p)));
    case dcInt16: return Variant(load(int16_t{}));
    case dcInt32: return Variant(load(int32_t{}));
    case dcFloat: return Variant(load(double{}));
    case dcDate:
    case dcTime:
    case dcDateTime: return Variant::FromDate(load(double{}));
    case dcBoolean: return Variant(load(uint16_t{}) != 0);
    case dcInt64: return Variant(static_cast<long long>(load(int64_t{})));
    case dcCurrency: return Variant(load(double{}));
    case dcBCD: {
      platform::Currency c;
      // The integer is the raw value of a Currency and is taken over without scaling; SetAttrValue
      // stores it the same way.
      c.raw = load(int64_t{});
      return Variant(c);
    }
    case dcExtString: {
      const auto* s = static_cast<const char*>(static_cast<const void*>(ReadSlot(p)));
      return Variant(AnsiString(s != nullptr ? s : ""));
    }
    case dcWideString: return Variant(String(static_cast<const char16_t*>(p)));
    case dcExtWideString: {
      const auto* s = static_cast<const char16_t*>(static_cast<const void*>(ReadSlot(p)));
      return Variant(String(s != nullptr ? s : u""));
    }
    default: break;
  }
  // What is left are slots with an object, told apart by their class and given as text, except
  // that a cursor gives its name.
  TSharedObject* obj = ReadSlot(p);
  if (auto* blob = dynamic_cast<TBlob*>(obj)) return blob->IsUnicode() ? Variant(blob->AsWideString()) : Variant(blob->AsAnsiString());
  if (auto* r = dynamic_cast<TPgRow*>(obj)) return Variant(r->AsString());
  if (auto* c = dynamic_cast<TPgRefCursor*>(obj)) return Variant(c->CursorName());
  if (auto* ts = dynamic_cast<TCustomPgTimeStamp*>(obj)) return Variant(ts->AsString());
  if (auto* g = dynamic_cast<TPgGeometric*>(obj)) return Variant(g->AsString());
  if (auto* i = dynamic_cast<TPgInterval*>(obj)) return Variant(i->AsString());
  CannotConvert();
}

// Stores a Variant in the attribute's own form, in this order: null or empty makes the attribute
// NULL; objects parse their own text; text for a non-text attribute is read in the server's
// notation, as SetAsString needs; other values go through the Variant's conversions.
void TPgRow::SetAttrValue(const String& name, const Variant& value) {
  String rest;
  TPgRow* row = Resolve(name, rest);
  TAttribute* a = row->RowType()->AttributeByName(rest);
  if (value.VarType() == platform::varNull || value.VarType() == platform::varEmpty) {
    row->SetAttrIsNull(rest, true);
    return;
  }
  const TDataTypeCode t = a->DataType();
  if (IsComplexAttribute(t)) {
    TSharedObject* obj = row->AttrObject(*a);
    if (auto* blob = dynamic_cast<TBlob*>(obj)) {
      if (blob->IsUnicode())
        blob->SetAsWideString(value.AsString());
      else
        blob->SetAsAnsiString(value.AsAnsiString());
    } else if (auto* r = dynamic_cast<TPgRow*>(obj)) {
      r->SetAsString(Text(value));
    } else if (auto* ts = dynamic_cast<TCustomPgTimeStamp*>(obj)) {
      ts->SetAsString(Text(value));
    } else if (auto* g = dynamic_cast<TPgGeometric*>(obj)) {
      g->SetAsString(Text(value));
    } else if (auto* i = dynamic_cast<TPgInterval*>(obj)) {
      // Also a field of the composite text form, in the session's style.
      i->SetAsServerText(Text(value));
    } else {
      CannotConvert();
    }
    // Cleared after the object has taken the text, so a parse error leaves the null flag as it
    // was.
    row->NullByte(*a) = 0;
    return;
  }
  const bool text = value.VarType() == platform::varUString || value.VarType() == platform::varString ||
                    value.VarType() == platform::varOleStr;
  if (text && t != dcString && t != dcExtString && t != dcGuid && t != dcWideString && t != dcExtWideString) {
    // A field of the composite text form, in the server's notation.
    const String s = value.AsString();
    const std::string bytes = platform::StringToUtf8(s);
    switch (t) {
      case dcInt16:
      case dcInt32:
      case dcInt64: {
        // Out of the attribute's range is an error, never a wrapped value.
        // An oid held as an integer keeps its 32 bits.
        const bool wide = t == dcInt64 || a->SubDataType() == dcPgOid;
        // The text is read in the width the attribute allows, so 40000 for a dcInt16 throws. An
        // oid may exceed the signed range: 3000000000 is read as 64 bits and stored as
        // -1294967296, the same 32 bits.
        const int64_t v = wide           ? ParseInteger<int64_t>(bytes, s)
                          : t == dcInt32 ? ParseInteger<int32_t>(bytes, s)
                                         : ParseInteger<int16_t>(bytes, s);
        if (t == dcInt64) {
          row->SetAttributeValue(rest, &v);
        } else if (t == dcInt32) {
          const auto v32 = static_cast<int32_t>(v);
          row->SetAttributeValue(rest, &v32);
        } else {
          const auto v16 = static_cast<int16_t>(v);
          row->SetAttributeValue(rest, &v16);
        }
        return;
      }
      case dcFloat: {
        // strtod also reads NaN, Infinity and -Infinity, the words the server writes for the
        // special values.
        const double v = std::strtod(bytes.c_str(), nullptr);
        row->SetAttributeValue(rest, &v);
        return;
      }
      case dcCurrency: {
        int64_t acc = 0;
        bool neg = false;
        // Gathers the digits and skips currency sign and separators, taking the last two digits as
        // the fraction: "-$1,234.56" gives 123456, negated and divided by 100, so -1234.56.
        for (char ch : bytes) {
          if (ch == '-') neg = true;
          if (ch >= '0' && ch <= '9') acc = acc * 10 + (ch - '0');
        }
        const double v = static_cast<double>(neg ? -acc : acc) / 100.0;
        row->SetAttributeValue(rest, &v);
        return;
      }
      case dcBoolean: {
        // The server writes t or f; text other than "t" is stored as false.
        const uint16_t v = s == u"t" ? 1 : 0;
        row->SetAttributeValue(rest, &v);
        return;
      }
      case dcDate: {
        int32_t days = 0;
        TPgDate::FromString(s, days, true);
        const double v = TPgDate::ToDateTime(days);
        row->SetAttributeValue(rest, &v);
        return;
      }
      case dcTime: {
        int64_t ticks = 0;
        int32_t offset = 0;
        // The offset is a required output of the parse and is dropped here, since the stored
        // double holds just the time of day.
        TPgTime::FromString(s, ticks, offset, true);
        const double v = TPgTime::ToDateTime(ticks);
        row->SetAttributeValue(rest, &v);
        return;
      }
      case dcDateTime: {
        int32_t days = 0;
        int64_t ticks = 0;
        TPgTimeStamp::FromString(s, days, ticks, true);
        const double v = TPgTimeStamp::ToDateTime(days, ticks);
        row->SetAttributeValue(rest, &v);
        return;
      }
      // Types without a text form of their own here, such as dcBCD, go on to the switch below and
      // use the Variant's conversion.
      default: break;
    }
  }
  switch (t) {
    case dcString:
    case dcExtString:
    case dcGuid: {
      // Kept in a local so that the characters live until SetAttributeValue has copied them.
      const AnsiString s = value.AsAnsiString();
      row->SetAttributeValue(rest, s.c_str());
      return;
    }
    case dcWideString:
    case dcExtWideString: {
      const String s = value.AsString();
      row->SetAttributeValue(rest, s.c_str());
      return;
    }
    case dcInt16: {
      const auto v = static_cast<int16_t>(value.AsInteger());
      row->SetAttributeValue(rest, &v);
      return;
    }
    case dcInt32: {
      const int32_t v = value.AsInteger();
      row->SetAttributeValue(rest, &v);
      return;
    }
    case dcFloat:
    case dcCurrency: {
      const double v = value.AsDouble();
      row->SetAttributeValue(rest, &v);
      return;
    }
    case dcDate:
    case dcTime:
    case dcDateTime: {
      const double v = value.AsDate();
      row->SetAttributeValue(rest, &v);
      return;
    }
    case dcBoolean: {
      const uint16_t v = value.AsBoolean() ? 1 : 0;
      row->SetAttributeValue(rest, &v);
      return;
    }
    case dcInt64: {
      const int64_t v = value.AsInt64();
      row->SetAttributeValue(rest, &v);
      return;
    }
    case dcBCD: {
      const int64_t v = value.AsCurrency().raw;
      row->SetAttributeValue(rest, &v);
      return;
    }
    default: CannotConvert();
  }
}

// Makes a deep copy, so that each row frees its own blocks and objects. Both rows must share the
// same type object, as one layout is used to walk both buffers. A source without a buffer empties
// this row, which then reads as NULL throughout.
void TPgRow::Assign(const TPgRow& source) {
  DA_ASSERT(kUnit, source.ObjectType() == ObjectType());
  if (source.buffer_ == nullptr) {
    FreeBuffer();
    return;
  }
  uint8_t* dest = Buffer();
  TPgRowType* type = RowType();
  // The null bytes lie together behind the values and are copied in one go; the loop then copies
  // contents, also those of NULL attributes.
  std::memcpy(dest + type->Size(), source.buffer_ + type->Size(), static_cast<size_t>(type->AttributeCount()));
  for (int i = 0; i < type->AttributeCount(); ++i) {
    TAttribute* a = type->Attributes(i);
    const uint8_t* from = source.buffer_ + a->Offset();
    uint8_t* to = dest + a->Offset();
    // Slots are read as pointers for complex attributes alone; for others these bytes are the
    // value itself.
    TSharedObject* src_obj = IsComplexAttribute(a->DataType()) ? ReadSlot(from) : nullptr;
    TSharedObject* dst_obj = IsComplexAttribute(a->DataType()) ? ReadSlot(to) : nullptr;
    switch (a->DataType()) {
      case dcObject: static_cast<TPgRow*>(dst_obj)->Assign(*static_cast<TPgRow*>(src_obj)); break;
      case dcExtString: {
        // The old block is freed before its slot is overwritten, or it would be lost. A null
        // source pointer stays null.
        std::free(ReadSlot(to));
        const auto* s = static_cast<const char*>(static_cast<const void*>(ReadSlot(from)));
        WriteSlot(to, s != nullptr ? strdup(s) : nullptr);
        break;
      }
      case dcExtWideString: {
        std::free(ReadSlot(to));
        const auto* s = static_cast<const char16_t*>(static_cast<const void*>(ReadSlot(from)));
        char16_t* copy = nullptr;
        if (s != nullptr) {
          size_t n = 0;
          while (s[n] != 0) ++n;
          copy = static_cast<char16_t*>(std::malloc((n + 1) * 2));
          std::memcpy(copy, s, (n + 1) * 2);
        }
        WriteSlot(to, copy);
        break;
      }
      case dcBlob:
      case dcMemo:
      case dcWideMemo:
      case dcPgLargeObject: static_cast<TBlob*>(dst_obj)->Assign(static_cast<TBlob*>(src_obj)); break;
      case dcCursor: static_cast<TPgRefCursor*>(dst_obj)->Assign(*static_cast<TPgRefCursor*>(src_obj)); break;
      case dcPgDate:
      case dcPgTime:
      case dcPgTimeStamp:
        static_cast<TCustomPgTimeStamp*>(dst_obj)->Assign(*static_cast<TCustomPgTimeStamp*>(src_obj));
        break;
      case dcPgInterval: static_cast<TPgInterval*>(dst_obj)->Assign(*static_cast<TPgInterval*>(src_obj)); break;
      default:
        if (a->DataType() >= dcPgPoint && a->DataType() <= dcPgCircle)
          static_cast<TPgGeometric*>(dst_obj)->Assign(*static_cast<TPgGeometric*>(src_obj));
        else
          std::memcpy(to, from, a->Size());
    }
  }
}

// Writes the composite text form: NULL as nothing between the commas, an empty string as "". The
// values 1, NULL and a b give (1,,"a b"), and a row of three attributes without a buffer gives
// (,,).
String TPgRow::AsString() {
  if (ObjectType() == nullptr) return String();
  TPgRowType* type = RowType();
  String out = u"(";
  for (int i = 0; i < type->AttributeCount(); ++i) {
    if (i > 0) out += u',';
    TAttribute* a = type->Attributes(i);
    // The buffer is tested first, since NullByte would make one.
    if (buffer_ == nullptr || NullByte(*a) == kNull) continue;
    TSharedObject* obj = IsComplexAttribute(a->DataType()) ? AttrObject(*a) : nullptr;
    // The converter takes either an object or a Variant, so the Variant stays empty when there is
    // an object.
    const Variant v = obj != nullptr ? Variant() : AttrValue(a->Name());
    TDataTypeCode code = a->DataType();
    // AttrValue has already fetched the text from its block, so the converter can treat it like a
    // string stored in place.
    if (code == dcExtString) code = dcString;
    if (code == dcExtWideString) code = dcWideString;
    const String text = platform::Utf8ToString(TPgTextConverter::ValueToText(v, obj, code, true, false, false));
    if (!RowFieldNeedsQuotes(text)) {
      out += text;
      continue;
    }
    out += u'"';
    // Inside quotes a backslash goes before quotes and backslashes, which SetAsString undoes. A
    // nested row's text holds parentheses, so it is quoted, and its own quotes are escaped once
    // more per level.
    for (char16_t ch : text) {
      if (ch == u'\\' || ch == u'"') out += u'\\';
      out += ch;
    }
    out += u'"';
  }
  return out + u")";
}

// Parses the composite text form and stores each field as soon as it ends, so an exception leaves
// the fields before it already set. With exact, a field count other than the type's means the type
// changed; without it, missing fields become NULL and extra ones are an error.
void TPgRow::SetAsString(const String& value, bool exact) {
  if (value.empty() && ObjectType() == nullptr) return;
  CheckRowType();
  TPgRowType* type = RowType();
  if (type->AttributeCount() == 0) return;
  size_t i = 0;
  const size_t n = value.size();
  while (i < n && value[i] == u' ') ++i;
  if (i >= n || value[i] != u'(') InvalidRow();
  ++i;
  if (i >= n) InvalidRow();
  int attr = 0;
  bool closed = false;
  const auto changed = [type] {
    throw platform::EConvertError(u"The composite type " + type->Name() + u" changed since it was described");
  };
  while (!closed) {
    // A further field begins with no attribute left for it, as the third one of (1,2,3) for a type
    // of two.
    if (attr >= type->AttributeCount()) exact ? changed() : InvalidRow();
    String field;
    // Tells an empty field from an empty string: quotes set it even with nothing between them, so
    // in (,"") the first field is NULL and the second an empty string.
    bool any = false;
    bool quoted = false;
    for (;;) {
      if (i >= n) InvalidRow();
      const char16_t ch = value[i++];
      if (ch == u'"') {
        any = true;
        // Inside quotes a doubled quote stands for one: "a ""b""" gives a "b". A single one opens
        // or closes the quoted part, which may begin in the middle of a field.
        if (quoted && i < n && value[i] == u'"') {
          field += u'"';
          ++i;
        } else {
          if (quoted && i >= n) InvalidRow();
          quoted = !quoted;
        }
      } else if (ch == u'\\') {
        // The character after a backslash is taken as it stands, inside or outside quotes, so an
        // escaped comma does not end the field.
        if (i >= n) InvalidRow();
        field += value[i++];
        any = true;
      } else if (!quoted && (ch == u',' || ch == u')')) {
        // The field goes in as text and SetAttrValue converts it; for a nested row that leads back
        // into this method with one level of quoting removed.
        if (any)
          SetAttrValue(type->Attributes(attr)->Name(), Variant(field));
        else
          SetAttrIsNull(type->Attributes(attr)->Name(), true);
        ++attr;
        closed = ch == u')';
        break;
      } else {
        field += ch;
        any = true;
      }
    }
  }
  while (i < n && value[i] == u' ') ++i;
  // After the closing parenthesis nothing but spaces may follow.
  if (i < n) InvalidRow();
  if (exact && attr < type->AttributeCount()) changed();
  // Reached with attributes left when exact is off: (1) for a type of three sets the second and
  // third to NULL, so no values of an earlier row remain.
  for (; attr < type->AttributeCount(); ++attr) SetAttrIsNull(type->Attributes(attr)->Name(), true);
}

}  // namespace pg
