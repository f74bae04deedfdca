/*
 * Gives date, time and timestamp fields their typed, text and variant access on top of TField's
 * raw GetData and SetData. In both families the getters go through GetValue, whose false result
 * means null, and the setters convert their argument to the field's own value type before storing
 * it. The date-time family works in TDateTime, the timestamp family in TSQLTimeStamp, and each
 * converts to the other's type on request. The field's data type, set in the constructors, picks
 * the parser and default format in the date-time family.
 */
#include "platform/db/date_time_field.h"

#include "platform/classes/class_describer.h"
#include "platform/core/datetime.h"
#include "platform/core/format_settings.h"

namespace platform {

PLATFORM_CLASS_INFO(TDateTimeField) {
  c.Property<&TDateTimeField::display_format_, &TDateTimeField::SetDisplayFormat>("DisplayFormat");
}
PLATFORM_CLASS_INFO(TDateField) {}
PLATFORM_CLASS_INFO(TTimeField) {}
PLATFORM_CLASS_INFO(TSQLTimeStampField) {
  c.Property<&TSQLTimeStampField::display_format_, &TSQLTimeStampField::SetDisplayFormat>("DisplayFormat");
}

// ---- TDateTimeField --------------------------------------------------------------

TDateTimeField::TDateTimeField(TComponent* owner) : TField(owner) { SetDataType(ftDateTime); }

// The base constructor has already set ftDateTime; this call replaces it, so SetAsString and
// GetText take their date branches.
TDateField::TDateField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftDate); }

TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner) { SetDataType(ftTime); }

// The false asks for the program format, so the dataset's native day number or milliseconds arrive
// as a TDateTime.
bool TDateTimeField::GetValue(TDateTime& value) const { return GetData(&value, false); }

// Null reads as 0, which is also a valid TDateTime; AsVariant keeps the two apart.
TDateTime TDateTimeField::AsDateTime() const {
  TDateTime v = 0;
  return GetValue(v) ? v : 0;
}

void TDateTimeField::SetAsDateTime(TDateTime value) { SetData(&value, false); }

TSQLTimeStamp TDateTimeField::AsSQLTimeStamp() const {
  TDateTime v = 0;
  return GetValue(v) ? DateTimeToSQLTimeStamp(v) : TSQLTimeStamp{};
}

void TDateTimeField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) {
  SetAsDateTime(SQLTimeStampToDateTime(value));
}

String TDateTimeField::AsString() const {
  String text;
  GetText(text, false);
  return text;
}

// Empty text stores null. Otherwise parsing finishes before the write, so a conversion that raises
// leaves the field's value as it was.
void TDateTimeField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  switch (DataType()) {
    case ftDate:
      SetAsDateTime(StrToDate(value));
      break;
    case ftTime:
      SetAsDateTime(StrToTime(value));
      break;
    default:
      SetAsDateTime(StrToDateTime(value));
      break;
  }
}

Variant TDateTimeField::AsVariant() const {
  TDateTime v = 0;
  return GetValue(v) ? Variant::FromDate(v) : Variant::Null();
}

void TDateTimeField::SetVarValue(const Variant& value) { SetAsDateTime(VarToDateTime(value)); }

void TDateTimeField::GetText(String& text, bool display_text) const {
  TDateTime v = 0;
  if (!GetValue(v)) {
    text.clear();
    return;
  }
  String format;
  // DisplayFormat counts only for display: with "yyyy" set on a date field, display text is just
  // the year, while AsString still gives the full ShortDateFormat text.
  if (display_text && !display_format_.empty()) {
    format = display_format_;
  } else if (DataType() == ftDate) {
    format = FormatSettings().ShortDateFormat;
  } else if (DataType() == ftTime) {
    format = FormatSettings().LongTimeFormat;
  }
  text = FormatDateTime(format, v);
}

// ---- TSQLTimeStampField ----------------------------------------------------------

TSQLTimeStampField::TSQLTimeStampField(TComponent* owner) : TField(owner) { SetDataType(ftTimeStamp); }

// Any other type is ignored without an error and the current one stays.
void TSQLTimeStampField::SetFieldType(TFieldType value) {
  if (value == ftTimeStamp || value == ftOraTimeStamp) SetDataType(value);
}

// No format flag here: the value is read straight into a TSQLTimeStamp.
bool TSQLTimeStampField::GetValue(TSQLTimeStamp& value) const { return GetData(&value); }

TSQLTimeStamp TSQLTimeStampField::AsSQLTimeStamp() const {
  TSQLTimeStamp v;
  return GetValue(v) ? v : TSQLTimeStamp{};
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& value) { SetData(&value); }

TDateTime TSQLTimeStampField::AsDateTime() const {
  TSQLTimeStamp v;
  return GetValue(v) ? SQLTimeStampToDateTime(v) : 0;
}

void TSQLTimeStampField::SetAsDateTime(TDateTime value) { SetAsSQLTimeStamp(DateTimeToSQLTimeStamp(value)); }

String TSQLTimeStampField::AsString() const {
  String text;
  GetText(text, false);
  return text;
}

void TSQLTimeStampField::SetAsString(const String& value) {
  if (value.empty()) {
    Clear();
  } else {
    SetAsSQLTimeStamp(StrToSQLTimeStamp(value));
  }
}

Variant TSQLTimeStampField::AsVariant() const {
  TSQLTimeStamp v;
  return GetValue(v) ? VarSQLTimeStampCreate(v) : Variant::Null();
}

void TSQLTimeStampField::SetVarValue(const Variant& value) { SetAsSQLTimeStamp(VarToSQLTimeStamp(value)); }

void TSQLTimeStampField::GetText(String& text, bool display_text) const {
  TSQLTimeStamp v;
  if (!GetValue(v)) {
    text.clear();
    return;
  }
  // AsString passes display_text as false, so its text never depends on DisplayFormat.
  text = SQLTimeStampToStr(display_text ? display_format_ : String(), v);
}

}  // namespace platform
