// Property editors over a subject whose published properties carry the
// types the editors are registered for: text forms, value lists, cycling,
// and writing to every selected object that can take the value.
#include "report/preview/property_editor.h"

#include <gtest/gtest.h>

#include "platform/classes/class_describer.h"
#include "platform/classes/string_list.h"
#include "platform/core/datetime.h"
#include "platform/core/format_settings.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "report/preview/preview_form.h"
#include "tests/report/preview/test_pages.h"

namespace report::preview_test {

// Drives property editors from lookup to result: a published property is found by name, the
// factory picks its editor, text is written or a list is cycled, and the outcome is read back. The
// editor gives the text form, while the subject's public fields show what was really stored. Both
// tests register the preview objects before they ask for an editor.
class TEditorSubject : public platform::TPersistent {
  PLATFORM_CLASS(TEditorSubject, platform::TPersistent)

 public:
  TEditorSubject() = default;
  int32_t modal = 0;
  uint16_t shortcut = 0;
  int16_t cursor = 0;
  platform::TDateTime date = 0;
  platform::TColor color = 0;
  int32_t Modal() const { return modal; }
  void SetModal(int32_t v) { modal = v; }
  uint16_t ShortCut() const { return shortcut; }
  void SetShortCut(uint16_t v) { shortcut = v; }
  int16_t Cursor() const { return cursor; }
  void SetCursor(int16_t v) { cursor = v; }
  platform::TDateTime Date() const { return date; }
  void SetDate(platform::TDateTime v) { date = v; }
  platform::TColor Color() const { return color; }
  void SetColor(platform::TColor v) { color = v; }
};

// The type info beside each name, not the C++ integer type of the accessors, marks what a value
// means. The tests look properties up by these exact names.
PLATFORM_CLASS_INFO(TEditorSubject) {
  c.Property<&TEditorSubject::Modal, &TEditorSubject::SetModal>("ModalResult", &kTypeTModalResult);
  c.Property<&TEditorSubject::ShortCut, &TEditorSubject::SetShortCut>("ShortCut", &kTypeTShortCut);
  c.Property<&TEditorSubject::Cursor, &TEditorSubject::SetCursor>("Cursor", &kTypeTCursor);
  c.Property<&TEditorSubject::Date, &TEditorSubject::SetDate>("Date", &platform::kTypeTDate);
  c.Property<&TEditorSubject::Color, &TEditorSubject::SetColor>("Color", &platform::kTypeTColor);
}

// A colour that cannot be written.
class TFixedSubject : public platform::TPersistent {
  PLATFORM_CLASS(TFixedSubject, platform::TPersistent)

 public:
  TFixedSubject() = default;
  platform::TColor Color() const { return platform::clNavy; }
};

// Only a getter is passed, so an editor has no setter to write through.
PLATFORM_CLASS_INFO(TFixedSubject) { c.Property<&TFixedSubject::Color>("Color", &platform::kTypeTColor); }

namespace {

// The caller owns the editor, which works on the subject by address. A temporary editor is
// therefore enough for a write: the value stays in the subject after the editor is gone.
std::unique_ptr<TqvxPropertyEditor> EditorFor(TEditorSubject& subject, const char16_t* name) {
  platform::PPropInfo prop = platform::GetPropInfo(&subject, name);
  return qvxCreatePropertyEditor(&subject, prop);
}

TEST(PropertyEditors, TextFormsOfTheTypedProperties) {
  RegisterPreviewTestObjects();
  // The format settings are shared, so they are reset here; otherwise the date case 05.03.2026
  // would depend on what ran earlier.
  platform::FormatSettings() = platform::DefaultFormatSettings();
  struct Case {
    const char16_t* property;
    const char16_t* text;
    const char16_t* shown;
  };
  // Names are accepted in any letter case and come back in their listed spelling, as MRCANCEL does
  // as mrCancel. Numbers without a name, such as 12 or -40, stay numbers. Empty text reads back as
  // mrNone for a modal result but stays empty for a date.
  const Case cases[] = {
      {u"ModalResult", u"MRCANCEL", u"mrCancel"},
      {u"ModalResult", u"12", u"12"},
      {u"ModalResult", u"", u"mrNone"},
      {u"ShortCut", u"ctrl+alt+q", u"Ctrl+Alt+Q"},
      {u"ShortCut", u"Shift+Alt+BkSp", u"Shift+Alt+BkSp"},
      {u"ShortCut", u"(none)", u"(None)"},
      {u"Cursor", u"crHandPoint", u"crHandPoint"},
      {u"Cursor", u"-40", u"-40"},
      {u"Date", u"", u""},
      {u"Date", u"05.03.2026", u"05.03.2026"},
      {u"Color", u"clRed", u"clRed"},
      {u"Color", u"$00123456", u"$00123456"},
  };
  for (const Case& c : cases) {
    // A new subject for each case keeps a value written by one case from satisfying the next.
    TEditorSubject subject;
    auto editor = EditorFor(subject, c.property);
    ASSERT_NE(editor, nullptr);
    editor->SetValue(c.text);
    EXPECT_EQ(editor->GetValue(), c.shown) << platform::StringToUtf8(c.property) << " "
                                           << platform::StringToUtf8(c.text);
  }
  TEditorSubject subject;
  EditorFor(subject, u"ModalResult")->SetValue(u"mrCancel");
  EXPECT_EQ(subject.modal, 2);
  EditorFor(subject, u"ShortCut")->SetValue(u"(NONE)");
  EXPECT_EQ(subject.shortcut, 0);
  EditorFor(subject, u"Date")->SetValue(u"");
  EXPECT_EQ(subject.date, 0);
}

TEST(PropertyEditors, ValueListsCycleAndWriteEverySelectedObject) {
  RegisterPreviewTestObjects();
  TEditorSubject first;
  TEditorSubject second;
  TFixedSubject fixed;
  // Black is the list's first entry, so one cycling step must land on index 1.
  first.color = platform::clBlack;
  auto colors = EditorFor(first, u"Color");
  // The factory already attached the first subject; these calls widen the selection to three
  // objects.
  colors->Add(&fixed, platform::GetPropInfo(&fixed, u"Color"));
  colors->Add(&second, platform::GetPropInfo(&second, u"Color"));
  colors->GetValues();
  EXPECT_EQ(colors->Values()->Strings(0), u"clBlack");
  EXPECT_EQ(colors->GetValue(), u"clBlack");
  // Cycling picks the next colour of the list for every object that can take it.
  colors->TqvxPropertyEditor::Edit();
  // The call above names the base class, so the base cycling runs even where the colour editor has
  // its own Edit. The list holds text, hence the conversion before comparing with the stored
  // colour.
  EXPECT_EQ(first.color, platform::StringToColor(colors->Values()->Strings(1)));
  EXPECT_EQ(second.color, first.color);
  EXPECT_EQ(fixed.Color(), platform::clNavy);

  auto shortcuts = EditorFor(first, u"ShortCut");
  shortcuts->GetValues();
  // Asserted, not just expected, because index 108 below is the last of 109 entries and must
  // exist.
  ASSERT_EQ(shortcuts->Values()->Count(), 109);
  EXPECT_EQ(shortcuts->Values()->Strings(0), u"(None)");
  EXPECT_EQ(shortcuts->Values()->Strings(1), u"Ctrl+A");
  EXPECT_EQ(shortcuts->Values()->Strings(89), u"Shift+Ctrl+F1");
  EXPECT_EQ(shortcuts->Values()->Strings(108), u"Shift+Alt+BkSp");

  // The base editor has no values: Edit changes nothing.
  TqvxPropertyEditor base;
  // Built directly instead of by the factory, so no type-specific behaviour applies, even with a
  // colour property attached.
  base.Add(&first, platform::GetPropInfo(&first, u"Color"));
  EXPECT_FALSE(base.Edit());
  EXPECT_EQ(base.GetValue(), u"(Unknown)");
  EXPECT_TRUE(base.GetAttributes().Contains(paMultiSelect));

  // The editors of a font's name and charset are chosen by class and name.
  platform::TFont font;
  auto charset = qvxCreatePropertyEditor(&font, platform::GetPropInfo(&font, u"Charset"));
  EXPECT_EQ(charset->ClassName(), u"TqvxFontCharsetProperty");
  EXPECT_EQ(charset->GetValue(), u"DEFAULT_CHARSET");
  auto name = qvxCreatePropertyEditor(&font, platform::GetPropInfo(&font, u"Name"));
  EXPECT_EQ(name->ClassName(), u"TqvxFontNameProperty");
  // The list has to be filled before it is searched. Only the font's presence is checked, since
  // its position depends on the other fonts listed.
  name->GetValues();
  EXPECT_GE(name->Values()->IndexOf(u"Liberation Sans"), 0);
}

}  // namespace
}  // namespace report::preview_test
