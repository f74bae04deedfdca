// TDataSetService: the dataset's rows as an XML rowset (the rowset schema
// with s:, dt:, rs: and z: prefixes): a schema of the columns, then one
// z:row element per record with one attribute per non-null column.
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "dataaccess/common/blob.h"
#include "dataaccess/common/clr_classes.h"
#include "dataaccess/common/data_set_service.h"
#include "dataaccess/common/field_desc.h"
#include "dataaccess/common/mem_data_set.h"
#include "dataaccess/common/xml_text_writer.h"
#include "platform/core/datetime.h"
#include "platform/core/fmtbcd.h"
#include "platform/core/numconv.h"
#include "platform/db/blob_field.h"
#include "platform/db/field.h"
#include "platform/db/fields.h"
#include "platform/db/string_field.h"

namespace dataaccess {

using namespace platform;

namespace {
constexpr const char16_t* SDataTypeNotSupported = u"Data type is not supported";
// Every float below it in magnitude converts to Currency.
constexpr double kCurrencyLimit = 922337203685477.0;

// Numbers in the rowset always use ".", whatever the regional settings say.
const TFormatSettings& PointSettings() {
  // A function-local static is built once, on the first call, and shared from then on. It starts
  // as a copy of the default settings, so replacing the two separators leaves the defaults
  // themselves as they were.
  static const TFormatSettings settings = [] {
    TFormatSettings s = DefaultFormatSettings();
    s.DecimalSeparator = u'.';
    s.ThousandSeparator = u',';
    return s;
  }();
  return settings;
}

// Letters, "_" and digits (not first); "xmlns" would declare a namespace,
// an empty name is no attribute.
bool IsValidColumnName(const String& name) {
  // The test is narrower than XML's own rule for names: accented letters, dots and hyphens fail
  // too. ID_2 passes, while 2ID and Unit Price do not; SaveToXML then writes such a column under
  // an alias.
  if (name.empty() || name == u"xmlns") return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    const bool digit = c >= u'0' && c <= u'9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

String Two(int v) { return v < 10 ? u"0" + IntToStr(v) : IntToStr(v); }

String HexOf(const uint8_t* p, size_t n) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  String out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// Restores the dataset's state on every exit of SaveToXML.
class KeepPosition {
 public:
  // Active is read before Open, since the destructor must know whether the dataset was closed when
  // the save began. A constructor that throws gets no destructor call, which is why the catch
  // block has to undo DisableControls itself.
  explicit KeepPosition(TMemDataSet* ds) : ds_(ds), active_(ds->Active()) {
    ds_->DisableControls();
    try {
      ds_->Open();
      bookmark_ = ds_->GetBookmark();
    } catch (...) {
      ds_->EnableControls();
      throw;
    }
  }
  ~KeepPosition() {
    try {
      // A dataset that was closed is closed again and needs no position. One that was open goes
      // back to its bookmark, provided the bookmark is still valid.
      ds_->SetActive(active_);
      if (active_ && !bookmark_.empty() && ds_->BookmarkValid(bookmark_)) ds_->GotoBookmark(bookmark_);
    } catch (...) {
      // An exception leaving a destructor would end the program. Handling it here also lets
      // EnableControls below run in either case, which keeps it paired with the constructor's
      // DisableControls.
      HandleCurrentException();
    }
    ds_->EnableControls();
  }
  KeepPosition(const KeepPosition&) = delete;
  KeepPosition& operator=(const KeepPosition&) = delete;

 private:
  TMemDataSet* ds_;
  bool active_;
  TBookmark bookmark_;
};
}  // namespace

// Adds attributes to the s:AttributeType element that SaveToXML has just opened, so it must run
// before that element gets a child. With an alias, name carries the alias used in the rows and
// rs:name keeps the real column name.
void TDataSetService::WriteColumnAttributes(TField* field, TFieldDesc* field_desc, XmlTextWriter& writer,
                                            const String& column_alias) {
  if (!column_alias.empty()) {
    writer.WriteAttributeString(u"name", column_alias);
    writer.WriteAttributeString(u"rs:name", field_desc->Name());
  } else {
    writer.WriteAttributeString(u"name", field_desc->Name());
  }
  writer.WriteAttributeString(u"rs:number", IntToStr(static_cast<int>(field_desc->FieldNo())));
  // A read-only column gets neither rs:nullable nor rs:writeunknown; a required but writable one
  // gets rs:writeunknown without rs:nullable.
  if (!field->Required() && !field->ReadOnly()) writer.WriteAttributeString(u"rs:nullable", u"true");
  if (!field->ReadOnly()) writer.WriteAttributeString(u"rs:writeunknown", u"true");
  if (!field_desc->ActualName().empty()) writer.WriteAttributeString(u"rs:basecolumn", field_desc->ActualName());
  if (field_desc->IsKey()) writer.WriteAttributeString(u"rs:keycolumn", u"true");
  if (field->AutoGenerateValue() == arAutoInc || field->DataType() == ftAutoInc)
    writer.WriteAttributeString(u"rs:autoincrement", u"true");
}

// The descriptor's type code picks the type attributes; the field object supplies just the blob,
// required and read-only flags. The attributes land on the s:datatype element, which the caller
// opens and closes.
void TDataSetService::WriteDataTypeAttributes(TField* field, TFieldDesc* field_desc, XmlTextWriter& writer,
                                              const String&) {
  const TDataTypeCode t = field_desc->DataType();
  const String size = IntToStr(static_cast<int64_t>(field_desc->Size()));
  const String length = IntToStr(static_cast<int>(field_desc->Length()));
  const String scale = IntToStr(static_cast<int>(field_desc->Scale()));
  auto attr = [&writer](const char16_t* name, const String& value) { writer.WriteAttributeString(name, value); };
  auto long_attr = [&] {
    if (field->IsBlob() && !field_desc->Fixed()) attr(u"rs:long", u"true");
  };
  switch (t) {
    case dcUnknown:
    case dcVariant:
      attr(u"dt:type", u"string");
      break;
    case dcInt8:
      attr(u"dt:type", u"i1");
      attr(u"dt:maxLength", size);
      attr(u"rs:precision", length);
      break;
    case dcInt16:
      attr(u"dt:type", u"i2");
      attr(u"dt:maxLength", size);
      attr(u"rs:precision", u"5");
      break;
    case dcInt32:
      attr(u"dt:type", u"int");
      attr(u"dt:maxLength", size);
      attr(u"rs:precision", u"10");
      break;
    case dcFloat:
      // Length, written below as the precision, decides the type: 15 gives float with the
      // descriptor's Size, while 7 gives r4 with a fixed maxLength of 4, the bytes of a
      // single-precision number.
      if (field_desc->Length() > 7) {
        attr(u"dt:type", u"float");
        attr(u"dt:maxLength", size);
      } else {
        attr(u"dt:type", u"r4");
        attr(u"dt:maxLength", u"4");
      }
      attr(u"rs:precision", length);
      break;
    case dcDate:
    case dcTime:
      attr(u"dt:type", t == dcDate ? u"date" : u"time");
      attr(u"dt:maxLength", size);
      attr(u"rs:scale", scale);
      attr(u"rs:precision", length);
      break;
    case dcDateTime:
      attr(u"dt:type", u"datetime");
      attr(u"rs:dbtype", u"variantdate");
      attr(u"dt:maxLength", size);
      attr(u"rs:scale", scale);
      attr(u"rs:precision", length);
      break;
    case dcUInt16:
    case dcUInt32:
      attr(u"dt:type", t == dcUInt16 ? u"ui2" : u"ui4");
      attr(u"dt:maxLength", size);
      attr(u"rs:precision", length);
      break;
    case dcBoolean:
      attr(u"dt:type", u"boolean");
      attr(u"dt:maxLength", size);
      break;
    case dcInt64:
      attr(u"dt:type", u"i8");
      attr(u"dt:maxLength", size);
      attr(u"rs:precision", u"19");
      break;
    case dcCurrency:
    case dcBCD:
      attr(u"dt:type", u"number");
      attr(u"rs:dbtype", u"currency");
      attr(u"dt:maxLength", size);
      attr(u"rs:precision", length);
      break;
    case dcFMTBCD:
      attr(u"dt:type", u"number");
      attr(u"rs:dbtype", u"numeric");
      attr(u"dt:maxLength", size);
      attr(u"rs:scale", scale);
      attr(u"rs:precision", length);
      break;
    case dcBlob:
      attr(u"dt:type", u"bin.hex");
      attr(u"dt:maxLength", u"2147483647");
      long_attr();
      break;
    case dcBytes:
    case dcVarBytes:
    case dcExtVarBytes:
      attr(u"dt:type", u"bin.hex");
      attr(u"dt:maxLength", length);
      long_attr();
      break;
    case dcGuid:
      attr(u"dt:type", u"uuid");
      attr(u"dt:maxLength", u"16");
      break;
    case dcObject:
    case dcReference:
    case dcArray:
    case dcTable:
      DatabaseError(SDataTypeNotSupported);
    default:
      // Codes above 30 are dcSQLTimeStamp, dcCursor and the driver-specific ones from 100 up, and
      // they are refused. What remains for this branch is the narrow and wide strings and the two
      // memos.
      if (t > dcWideMemo) DatabaseError(SDataTypeNotSupported);
      attr(u"dt:type", u"string");
      attr(u"dt:maxLength", t == dcMemo || t == dcWideMemo ? String(u"2147483647") : length);
      if (t != dcWideString && t != dcExtWideString && t != dcWideMemo) attr(u"rs:dbtype", u"str");
      long_attr();
      break;
  }
  if (t != dcUnknown && t != dcVariant) {
    if (field_desc->Fixed()) attr(u"rs:fixedlength", u"true");
    if (field->Required() && !field->ReadOnly()) attr(u"rs:maybenull", u"false");
  }
}

// Turns the current record's value into attribute text. SaveToXML skips null fields first, so
// there is no null case here. The branch follows the descriptor's type code, as
// WriteDataTypeAttributes does, so a change to one type usually concerns both methods.
void TDataSetService::FieldValueToXml(TField* field, TFieldDesc* field_desc, String& text) {
  switch (field_desc->DataType()) {
    case dcInt8:
    case dcInt16:
    case dcInt32:
    case dcUInt16:
    case dcInt64:
    case dcUInt32:
      text = field->AsString();
      break;
    case dcFloat:
      text = FloatToStr(field->AsFloat(), PointSettings());
      break;
    case dcCurrency:
    case dcBCD:
      // A money column holds a float, which may lie past Currency's range.
      if (field_desc->DataType() == dcCurrency && !(std::fabs(field->AsFloat()) < kCurrencyLimit)) {
        // The negated comparison also sends NaN here, because comparing with NaN gives false. An
        // amount of 1e15 lies past the limit and is written as a float, while 12.5 goes through
        // Currency below. A dcBCD column takes the Currency path whatever its value.
        text = FloatToStr(field->AsFloat(), PointSettings());
      } else {
        text = CurrToStr(field->AsCurrency(), PointSettings());
      }
      break;
    case dcFMTBCD:
      text = BcdToStr(field->AsBCD(), PointSettings());
      break;
    case dcDate:
    case dcDateTime:
    case dcTime: {
      int y, mo, d, h, mi, s, ms;
      DecodeDateTime(field->AsDateTime(), y, mo, d, h, mi, s, ms);
      const String time = Two(h) + u":" + Two(mi) + u":" + Two(s);
      if (field_desc->DataType() == dcTime) {
        text = time;
      } else {
        // The year is padded to four digits, so year 987 becomes 0987 and a full value reads
        // 0987-03-05T07:08:09. Whole seconds are the finest unit written.
        String year = IntToStr(y);
        while (year.size() < 4) year.insert(0, 1, u'0');
        text = year + u"-" + Two(mo) + u"-" + Two(d) + u"T" + time;
      }
      break;
    }
    case dcBoolean:
      text = field->AsBoolean() ? u"True" : u"False";
      break;
    case dcBlob:
    case dcBytes:
    case dcVarBytes:
    case dcExtVarBytes: {
      const TBytes bytes = field->AsBytes();
      text = HexOf(bytes.data(), bytes.size());
      break;
    }
    default:
      if (dynamic_cast<TWideStringField*>(field) != nullptr || dynamic_cast<TWideMemoField*>(field) != nullptr) {
        text = field->AsWideString();
      } else {
        text = field->AsString();
      }
      break;
  }
}

// Writes the schema first and the rows after it, from one shared column list, so that a row uses
// the attribute names the schema declared. The start and end calls nest: adding or dropping one
// shifts what the later end calls close.
void TDataSetService::SaveToXML(TStream& destination) {
  TMemDataSet* ds = data_set_;
  // Declared first, hence destroyed last: the writers below are gone before the dataset gets its
  // state back, on a normal return and on an exception alike.
  KeepPosition keep(ds);
  StreamWriter stream_writer(&destination, Encoding::UTF8());
  XmlTextWriter writer(&stream_writer);
  writer.QuoteChar = u'\'';
  writer.Formatting = fmtIndented;
  writer.Indentation = 2;
  writer.IndentChar = u' ';

  writer.WriteStartElement(u"xml");
  writer.WriteAttributeString(u"xmlns:s", u"uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882");
  writer.WriteAttributeString(u"xmlns:dt", u"uuid:C2F41010-65B3-11d1-A29F-00AA00C14882");
  writer.WriteAttributeString(u"xmlns:rs", u"urn:schemas-microsoft-com:rowset");
  writer.WriteAttributeString(u"xmlns:z", u"#RowsetSchema");
  writer.WriteStartElement(u"s:Schema");
  writer.WriteAttributeString(u"id", u"RowsetSchema");
  writer.WriteStartElement(u"s:ElementType");
  writer.WriteAttributeString(u"name", u"row");
  writer.WriteAttributeString(u"content", u"eltOnly");
  writer.WriteAttributeString(u"rs:updatable", u"true");

  struct Column {
    TField* field;
    TFieldDesc* desc;
    String name;
  };
  std::vector<Column> columns;
  for (int i = 0; i < ds->FieldCount(); ++i) {
    TField* field = ds->Fields()->Fields(i);
    if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) continue;
    if (TFieldDesc* desc = ds->GetFieldDesc(field)) columns.push_back({field, desc, desc->Name()});
  }
  // A name is written as it is once (an element of a composite column may
  // repeat another column's name); an alias never repeats such a name, nor
  // another alias.
  std::set<String> taken;
  // Real names are reserved in a pass of their own, before an alias is chosen. With columns Unit
  // Price, c1 and c1, the first c1 stays, Unit Price becomes c2 because c1 is taken, and the
  // second c1 becomes c3. The validity test comes first, so an invalid name does not enter the
  // set.
  std::vector<bool> as_is(columns.size());
  for (size_t i = 0; i < columns.size(); ++i)
    as_is[i] = IsValidColumnName(columns[i].name) && taken.insert(columns[i].name).second;
  int aliases = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    Column& c = columns[i];
    TField* field = c.field;
    TFieldDesc* desc = c.desc;
    String alias;
    if (!as_is[i]) {
      // The counter never goes back, so an alias can't repeat an earlier one and needn't be added
      // to taken; the loop just steps over real names that look like aliases.
      do {
        alias = u"c" + IntToStr(++aliases);
      } while (taken.count(alias) != 0);
      // The rows are written from c.name, so it must hold the same alias that
      // WriteColumnAttributes puts in the schema.
      c.name = alias;
    }
    writer.WriteStartElement(u"s:AttributeType");
    WriteColumnAttributes(field, desc, writer, alias);
    writer.WriteStartElement(u"s:datatype");
    WriteDataTypeAttributes(field, desc, writer, alias);
    writer.WriteEndElement();
    writer.WriteFullEndElement();
  }
  writer.WriteStartElement(u"s:extends");
  writer.WriteAttributeString(u"type", u"rs:rowbase");
  writer.WriteEndElement();
  writer.WriteFullEndElement();
  writer.WriteFullEndElement();

  writer.WriteStartElement(u"rs:data");
  ds->First();
  while (!ds->Eof()) {
    writer.WriteStartElement(u"z:row");
    bool any = false;
    for (const Column& c : columns) {
      // A null value is told by the missing attribute, which keeps it apart from an empty string:
      // that one is written as an attribute with empty text.
      if (c.field->IsNull()) continue;
      String text;
      FieldValueToXml(c.field, c.desc, text);
      writer.WriteAttributeString(c.name, text);
      any = true;
    }
    // A record whose columns are all null still gives a z:row, so no record is lost from the
    // output; having no attributes, it is closed through WriteFullEndElement.
    if (any) {
      writer.WriteEndElement();
    } else {
      writer.WriteFullEndElement();
    }
    ds->Next();
  }
  writer.WriteFullEndElement();
  writer.WriteFullEndElement();
  writer.Close();
}

}  // namespace dataaccess
