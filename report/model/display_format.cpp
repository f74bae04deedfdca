// Display formats.
#include "report/model/display_format.h"

#include "platform/classes/class_describer.h"
#include "platform/core/codepage.h"
#include "platform/core/datetime.h"
#include "platform/core/format.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "report/model/charset_conversion.h"

namespace report {

using namespace platform;

// Turns a Variant into display text according to a TqvxFormat and publishes the format's
// properties by name. qvxFormatData settles Null and fkText first, then sends the other kinds to
// FormatNumber, FormatDateTime or the two boolean texts. An exception on that way ends in
// PlainText, so a bad pattern still prints the value.
PLATFORM_ENUM_INFO(TqvxFormatKind, "fkText", "fkNumeric", "fkDateTime", "fkBoolean")

PLATFORM_CLASS_INFO(TqvxFormat) {
  c.Property<&TqvxFormat::DecimalSeparator, &TqvxFormat::SetDecimalSeparator>("DecimalSeparator");
  c.Property<&TqvxFormat::ThousandSeparator, &TqvxFormat::SetThousandSeparator>("ThousandSeparator");
  c.Property<&TqvxFormat::FormatStr, &TqvxFormat::SetFormatStr>("FormatStr");
  // The declared default has to match the initial value of kind_ in the class; change both
  // together.
  c.Property<&TqvxFormat::Kind, &TqvxFormat::SetKind>("Kind").Default(fkText);
}

void TqvxFormat::Assign(TPersistent* source) {
  if (auto* format = platform::ClassCast<TqvxFormat>(source)) {
    decimal_separator_ = format->decimal_separator_;
    thousand_separator_ = format->thousand_separator_;
    format_str_ = format->format_str_;
    kind_ = format->kind_;
    return;
  }
  inherited::Assign(source);
}

namespace {

// A negative charset means no conversion. Otherwise the text goes through its ANSI bytes, which
// are then read again in the given charset.
String PlainText(const Variant& value, int charset) {
  if (charset < 0) return VarToWideStr(value);
  return qvxAnsiToWideByCharset(StringToAnsi(VarToWideStr(value)), static_cast<unsigned char>(charset), 0);
}

// The pattern picks the argument type: "#,##0.00" goes to FormatFloat, "%2.2f" to Format with a
// float, "%d" to Format with an integer.
String FormatNumber(const Variant& value, const TqvxFormat& format) {
  const String& pattern = format.FormatStr();
  String text;
  if (pattern.find(u'#') != String::npos) {
    text = FormatFloat(pattern, static_cast<Extended>(value.AsDouble()));
  } else if (pattern.find(u'd') == String::npos && pattern.find(u'u') == String::npos) {
    text = Format(pattern, {static_cast<Extended>(value.AsDouble())});
  } else {
    text = Format(pattern, {value.AsInteger()});
  }
  const TFormatSettings& settings = FormatSettings();
  size_t decimal_at = String::npos;
  const String& decimal = format.DecimalSeparator();
  // The decimal position is noted before the thousand separators change, since the two may swap:
  // in "1,234.56" it is index 5, the comma becomes a point, and index 5 then becomes a comma,
  // giving "1.234,56". Separators that are not exactly one character long leave the text as it is.
  if (decimal.size() == 1 && decimal[0] != settings.DecimalSeparator) {
    decimal_at = text.rfind(settings.DecimalSeparator);
  }
  const String& thousand = format.ThousandSeparator();
  if (thousand.size() == 1 && thousand[0] != settings.ThousandSeparator && settings.ThousandSeparator != 0) {
    for (char16_t& c : text) {
      if (c == settings.ThousandSeparator) c = thousand[0];
    }
  }
  if (decimal_at != String::npos) text[decimal_at] = decimal[0];
  return text;
}

}  // namespace

String qvxFormatData(const Variant& value, const TqvxFormat& format, int charset) {
  if (VarIsNull(value)) return String();
  if (format.Kind() == fkText) return PlainText(value, charset);
  try {
    switch (format.Kind()) {
      case fkNumeric:
        return FormatNumber(value, format);
      case fkDateTime:
        return FormatDateTime(format.FormatStr(), value.AsDate());
      case fkBoolean: {
        // "False,True"; a single text is True's, False prints nothing.
        const String& texts = format.FormatStr();
        const size_t comma = texts.find(u',');
        // With "No,Yes" the comma is at 2, so True takes the text from 3 on and False the first
        // two characters.
        if (value == Variant(true)) return texts.substr(comma == String::npos ? 0 : comma + 1, 255);
        return comma == String::npos ? String() : texts.substr(0, comma);
      }
      case fkText:
        break;
    }
  } catch (const Exception&) {
    // A value that does not convert or a broken format string: the plain text.
  }
  return PlainText(value, charset);
}

}  // namespace report
