// Display formats of numbers, dates and Booleans, under the default
// regional settings (decimal ",", thousands ".", dd.MM.yyyy).
#include "report/model/display_format.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/core/datetime.h"
#include "platform/core/format_settings.h"
#include "platform/graphics/font.h"

namespace report {
namespace {

using namespace platform;

// Checks the text that qvxFormatData makes of a value under each kind of format. A table row
// carries a Spec of plain literals, filled by Make, and Build turns it into a fresh TqvxFormat, so
// no setting passes from one row to the next. An empty separator leaves the regional one in force.
// Where a value does not suit the kind, or the format string is broken, its plain text is expected
// and not an exception.
struct Spec {
  TqvxFormatKind kind;
  const char16_t* format_str;
  const char16_t* decimal = u"";
  const char16_t* thousand = u"";
};

// The Spec keeps the pointers and copies no text, so the arguments must outlive it, as string
// literals do.
Spec Make(TqvxFormatKind kind, const char16_t* format_str, const char16_t* decimal = u"",
          const char16_t* thousand = u"") {
  return Spec{kind, format_str, decimal, thousand};
}

std::unique_ptr<TqvxFormat> Build(const Spec& spec) {
  auto f = std::make_unique<TqvxFormat>();
  f->SetKind(spec.kind);
  f->SetFormatStr(spec.format_str);
  f->SetDecimalSeparator(spec.decimal);
  f->SetThousandSeparator(spec.thousand);
  return f;
}

TEST(DisplayFormat, NumbersDatesAndBooleans) {
  // The settings are shared by the whole process, so they are reset here in case another test has
  // changed them.
  FormatSettings() = DefaultFormatSettings();
  // Day, month, minute and second have one digit each, so padding shows: dd gives 05 where d gives
  // 5.
  const TDateTime when = EncodeDateTime(2026, 3, 5, 14, 7, 9, 0);
  struct Case {
    const char* why;
    Spec format;
    Variant value;
    const char16_t* expected;
  };
  // Halves round away from zero: -0.125 with two decimals gives -0,13, and 7,25 with one gives
  // 7,3.
  const Case cases[] = {
      {"text kind: the value's text", Make(fkText, u"#,##0.00"), Variant(1234.5), u"1234,5"},
      {"null is empty", Make(fkNumeric, u"%2.2f"), Variant::Null(), u""},
      {"pattern with #", Make(fkNumeric, u"#,##0.00"), Variant(1234.5), u"1.234,50"},
      {"pattern, negative", Make(fkNumeric, u"#,##0.00"), Variant(-0.125), u"-0,13"},
      {"Format with a float", Make(fkNumeric, u"%2.2f"), Variant(3.14159), u"3,14"},
      {"Format %d takes the integer", Make(fkNumeric, u"%d"), Variant(42.0), u"42"},
      {"own separators", Make(fkNumeric, u"#,##0.00", u".", u","), Variant(1234567.891), u"1,234,567.89"},
      {"own decimal only", Make(fkNumeric, u"%2.3f", u"."), Variant(2.5), u"2.500"},
      {"a string number converts", Make(fkNumeric, u"#0.0"), Variant(String(u"7,25")), u"7,3"},
      {"not a number: plain text", Make(fkNumeric, u"#0.0"), Variant(String(u"abc")), u"abc"},
      {"broken Format: plain text", Make(fkNumeric, u"%q"), Variant(5), u"5"},
      {"date", Make(fkDateTime, u"dd.mm.yyyy"), Variant::FromDate(when), u"05.03.2026"},
      {"date and time, Macedonian month", Make(fkDateTime, u"d mmm yy hh:nn"), Variant::FromDate(when), u"5 \u043C\u0430\u0440. 26 14:07"},
      {"empty date format is c", Make(fkDateTime, u""), Variant::FromDate(when), u"05.03.2026 14:07:09"},
      {"not a date: plain text", Make(fkDateTime, u"yyyy"), Variant(String(u"soon")), u"soon"},
      {"a fifth year digit: plain text", Make(fkDateTime, u"dd.mm.yyyy hh:nn"), Variant(String(u"31.12.20241")),
       u"31.12.20241"},
      {"boolean true", Make(fkBoolean, u"No,Yes"), Variant(true), u"Yes"},
      {"boolean false", Make(fkBoolean, u"No,Yes"), Variant(false), u"No"},
      {"boolean from 0", Make(fkBoolean, u"No,Yes"), Variant(0), u"No"},
      {"one boolean text is true's", Make(fkBoolean, u"Yes"), Variant(true), u"Yes"},
      {"one boolean text: false prints nothing", Make(fkBoolean, u"Yes"), Variant(false), u""},
  };
  for (const Case& c : cases) {
    // The format Build returns is a temporary that lives to the end of the full expression, which
    // covers the call and the comparison.
    EXPECT_EQ(qvxFormatData(c.value, *Build(c.format)), c.expected) << c.why;
  }
  // "Convert": the text re-read in the font's code page (1251 bytes as 1252).
  EXPECT_EQ(qvxFormatData(Variant(String(u"\u0416")), *Build(Make(fkText, u"")), ANSI_CHARSET), u"\u00C6");
}

TEST(DisplayFormat, AssignCopiesAllFour) {
  // Both separators differ from the regional comma and dot, so a copy that fell back to those
  // would be noticed.
  auto source = Build(Make(fkNumeric, u"#0", u".", u" "));
  TqvxFormat target;
  target.Assign(source.get());
  EXPECT_EQ(target.Kind(), fkNumeric);
  EXPECT_EQ(target.FormatStr(), u"#0");
  EXPECT_EQ(target.DecimalSeparator(), u".");
  EXPECT_EQ(target.ThousandSeparator(), u" ");
}

}  // namespace
}  // namespace report
