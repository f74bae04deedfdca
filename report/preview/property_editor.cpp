// Design-time property editors.
#include "report/preview/property_editor.h"

#include <algorithm>
#include <array>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/filer.h"
#include "platform/classes/persistent.h"
#include "platform/classes/string_list.h"
#include "platform/core/datetime.h"
#include "platform/core/format.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/font_names.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "report/model/component.h"
#include "report/model/registries.h"

namespace report {

using namespace platform;

// Lets design-time code show component properties as text and set them from text, with an editor
// class for each sort of value. qvxCreatePropertyEditor picks the class from the registry that
// RegisterPropertyEditors fills, or else from the property's kind, and attaches the component and
// property. The base class reads from the first attached component and writes to all whose
// property has a setter, so derived editors mainly translate between stored value and text.
// GetValues builds the value list, which the base Edit steps through.
const TTypeInfo kTypeTModalResult = [] {
  // A copy of the integer type info that differs only in its name. As a separate object it can be
  // registered with an editor of its own, which plain integers do not get.
  TTypeInfo t = kTypeInteger;
  t.Name = "TModalResult";
  return t;
}();
const TTypeInfo kTypeTShortCut = [] {
  TTypeInfo t = kTypeWord;
  t.Name = "TShortCut";
  return t;
}();
const TTypeInfo kTypeTCursor = [] {
  TTypeInfo t = kTypeSmallint;
  t.Name = "TCursor";
  return t;
}();

PLATFORM_CLASS_INFO(TqvxPropertyEditor) {}
PLATFORM_CLASS_INFO(TqvxIntegerProperty) {}
PLATFORM_CLASS_INFO(TqvxStringProperty) {}
PLATFORM_CLASS_INFO(TqvxClassProperty) {}
PLATFORM_CLASS_INFO(TqvxNameProperty) {}
PLATFORM_CLASS_INFO(TqvxColorProperty) {}
PLATFORM_CLASS_INFO(TqvxFontProperty) {}
PLATFORM_CLASS_INFO(TqvxFontNameProperty) {}
PLATFORM_CLASS_INFO(TqvxFontCharsetProperty) {}
PLATFORM_CLASS_INFO(TqvxModalResultProperty) {}
PLATFORM_CLASS_INFO(TqvxShortCutProperty) {}
PLATFORM_CLASS_INFO(TqvxCursorProperty) {}
PLATFORM_CLASS_INFO(TqvxDateTimeProperty) {}
PLATFORM_CLASS_INFO(TqvxDateProperty) {}
PLATFORM_CLASS_INFO(TqvxTimeProperty) {}

namespace {

// 8421504 is 0x808080, a middle grey.
constexpr TColor kGreyPen = 8421504;

// The position of a name is its value, from mrNone = 0 to mrYesToAll = 10. GetValue and SetValue
// index by it, so the order must not change.
constexpr std::array<const char16_t*, 11> kModalResults = {
    u"mrNone", u"mrOk", u"mrCancel", u"mrAbort", u"mrRetry", u"mrIgnore",
    u"mrYes",  u"mrNo", u"mrAll",    u"mrNoToAll", u"mrYesToAll"};

// The class library's cursor names by value.
constexpr TIdentMapEntry kCursors[] = {
    {0, "crDefault"},   {-1, "crNone"},      {-2, "crArrow"},     {-3, "crCross"},      {-4, "crIBeam"},
    {-5, "crSizeNESW"}, {-6, "crSizeNS"},    {-7, "crSizeNWSE"},  {-8, "crSizeWE"},     {-9, "crUpArrow"},
    {-11, "crHourGlass"}, {-12, "crDrag"},   {-13, "crNoDrop"},   {-14, "crHSplit"},    {-15, "crVSplit"},
    {-16, "crMultiDrag"}, {-17, "crSQLWait"}, {-18, "crNo"},      {-19, "crAppStart"},  {-20, "crHelp"},
    {-21, "crHandPoint"}, {-22, "crSizeAll"},
};

// Key names of the shortcut texts.
String KeyName(uint16_t key) {
  // Windows key codes of letters and digits equal their capital characters. Lower case must stay
  // out, since those codes mean other keys: 'p' is 0x70, which is F1.
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return String(1, static_cast<char16_t>(key));
  if (key >= VK_F1 && key < VK_F1 + 12) return u"F" + IntToStr(key - VK_F1 + 1);
  switch (key) {
    case VK_BACK: return u"BkSp";
    case VK_TAB: return u"Tab";
    case VK_RETURN: return u"Enter";
    case VK_ESCAPE: return u"Esc";
    case VK_SPACE: return u"Space";
    case VK_PRIOR: return u"PgUp";
    case VK_NEXT: return u"PgDn";
    case VK_END: return u"End";
    case VK_HOME: return u"Home";
    case VK_LEFT: return u"Left";
    case VK_UP: return u"Up";
    case VK_RIGHT: return u"Right";
    case VK_DOWN: return u"Down";
    case VK_INSERT: return u"Ins";
    case VK_DELETE: return u"Del";
    default: return String();
  }
}

// The shortcuts a value list offers, in the order of the list.
std::vector<uint16_t> ShortCuts() {
  // Gives 108 entries: 26 with Ctrl, 26 with Ctrl and Alt, 48 function keys, 6 for Ins and Del,
  // and 2 for BkSp.
  std::vector<uint16_t> list;
  for (char16_t c = u'A'; c <= u'Z'; ++c) list.push_back(scCtrl | c);
  for (char16_t c = u'A'; c <= u'Z'; ++c) list.push_back(scCtrl | scAlt | c);
  for (uint16_t modifiers : {uint16_t{0}, scCtrl, scShift, uint16_t(scShift | scCtrl)}) {
    for (uint16_t f = 0; f < 12; ++f) list.push_back(modifiers | (VK_F1 + f));
  }
  for (uint16_t key : {VK_INSERT, VK_DELETE}) {
    list.push_back(key);
    list.push_back(scShift | key);
    list.push_back(scCtrl | key);
  }
  list.push_back(scAlt | VK_BACK);
  list.push_back(scShift | scAlt | VK_BACK);
  return list;
}

const String& NoneText() {
  static const String text = u"(None)";
  return text;
}

}  // namespace

// The low 12 bits hold the key and the modifier flags lie above them. A key without a name gives
// an empty text even when modifiers are set, so no bare "Ctrl+" appears.
String ShortCutToText(uint16_t shortcut) {
  const String key = KeyName(shortcut & 0x0FFF);
  if (key.empty()) return String();
  String text;
  if (shortcut & scShift) text += u"Shift+";
  if (shortcut & scCtrl) text += u"Ctrl+";
  if (shortcut & scAlt) text += u"Alt+";
  return text + key;
}

// Strips modifier prefixes in whatever order and case they come, then searches the key codes for
// one whose KeyName matches the rest. For "ctrl+shift+f5" five characters go, then six, and "f5"
// matches key 0x74. Unknown text gives 0, which also means no shortcut.
uint16_t TextToShortCut(const String& text) {
  String rest = text;
  uint16_t modifiers = 0;
  for (;;) {
    const String upper = UpperCase(rest);
    if (upper.starts_with(u"SHIFT+")) {
      modifiers |= scShift;
      rest = rest.substr(6);
    } else if (upper.starts_with(u"CTRL+")) {
      modifiers |= scCtrl;
      rest = rest.substr(5);
    } else if (upper.starts_with(u"ALT+")) {
      modifiers |= scAlt;
      rest = rest.substr(4);
    } else {
      break;
    }
  }
  for (uint16_t key = 1; key < 0x100; ++key) {
    const String name = KeyName(key);
    if (!name.empty() && CompareText(name, rest) == 0) return modifiers | key;
  }
  return 0;
}

// TqvxPropertyEditor

TqvxPropertyEditor::TqvxPropertyEditor() : values_(std::make_unique<TStringList>()) {}
// Defined here, where TStringList is a complete type, as deleting through the unique_ptr requires.
TqvxPropertyEditor::~TqvxPropertyEditor() = default;

// The two lists run in parallel: entry i of one belongs to entry i of the other. The first pair
// added is the one that values are read from.
void TqvxPropertyEditor::Add(TPersistent* component, PPropInfo prop) {
  comp_list_.push_back(component);
  prop_list_.push_back(prop);
}

TPersistent* TqvxPropertyEditor::Component() const { return comp_list_.empty() ? nullptr : comp_list_.front(); }
TqvxComponent* TqvxPropertyEditor::qvComponent() const { return dynamic_cast<TqvxComponent*>(Component()); }
PPropInfo TqvxPropertyEditor::PropInfo() const { return prop_list_.empty() ? nullptr : prop_list_.front(); }

// Without a dialog of its own, an editor moves on to the next value in its list and wraps at the
// end: from index 10 of 11 it goes to 0. A current value not in the list also leads to the first
// entry.
bool TqvxPropertyEditor::Edit() {
  GetValues();
  if (values_->Count() == 0) return false;
  const int index = values_->IndexOf(GetValue());
  SetValue(values_->Strings(index < 0 || index == values_->Count() - 1 ? 0 : index + 1));
  return true;
}

TqvxPropertyAttributes TqvxPropertyEditor::GetAttributes() { return {paMultiSelect}; }
String TqvxPropertyEditor::GetName() { return PropInfo() != nullptr ? PropInfo()->Name : String(); }
int32_t TqvxPropertyEditor::GetExtraLBSize() { return item_height_ + 2; }
String TqvxPropertyEditor::GetValue() { return u"(Unknown)"; }
void TqvxPropertyEditor::SetValue(const String&) {}

// Overrides must call this before adding items. It drops the old list, which would otherwise grow
// with each call, and sets the sorting that the new items will follow.
void TqvxPropertyEditor::GetValues() {
  values_->Clear();
  values_->SetSorted(GetAttributes().Contains(paSortList));
}

// The text is indented by the row height plus 4, which leaves a square at the left for a picture.
// The pen is left grey for derived editors, such as the colour editor, that outline that square
// after this call.
void TqvxPropertyEditor::OnDrawLBItem(TCanvas* canvas, int index, const TRect& rect) {
  canvas->FillRect(rect);
  canvas->TextOut(rect.Left + item_height_ + 4, rect.Top + 1, values_->Strings(index));
  canvas->Pen()->SetColor(kGreyPen);
}

void TqvxPropertyEditor::OnDrawItem(TCanvas* canvas, const TRect& rect) {
  canvas->TextOut(rect.Left + item_height_ - 2, rect.Top, GetValue());
  canvas->Pen()->SetColor(kGreyPen);
}

int64_t TqvxPropertyEditor::ReadOrdProp() const { return GetOrdProp(Component(), PropInfo()); }
Extended TqvxPropertyEditor::ReadFloatProp() const { return GetFloatProp(Component(), PropInfo()); }
String TqvxPropertyEditor::ReadStrProp() const { return GetStrProp(Component(), PropInfo()); }

// Each component is written through its own property info, since the selected components may be of
// different classes. A property without a setter is skipped, so read-only ones do not stop the
// others.
void TqvxPropertyEditor::WriteOrdProp(int64_t value) {
  for (size_t i = 0; i < comp_list_.size(); ++i) {
    if (prop_list_[i]->Setter != nullptr) SetOrdProp(comp_list_[i], prop_list_[i], value);
  }
}

void TqvxPropertyEditor::WriteFloatProp(Extended value) {
  for (size_t i = 0; i < comp_list_.size(); ++i) {
    if (prop_list_[i]->Setter != nullptr) SetFloatProp(comp_list_[i], prop_list_[i], value);
  }
}

void TqvxPropertyEditor::WriteStrProp(const String& value) {
  for (size_t i = 0; i < comp_list_.size(); ++i) {
    if (prop_list_[i]->Setter != nullptr) SetStrProp(comp_list_[i], prop_list_[i], value);
  }
}

void TqvxPropertyEditor::AddValueItem(const String& text) { values_->Add(text); }

// Integers, strings, objects

String TqvxIntegerProperty::GetValue() { return IntToStr(ReadOrdProp()); }
// The 64-bit conversion serves tkInt64 properties too. It runs before any write, so text that is
// not a number raises its error with the components unchanged.
void TqvxIntegerProperty::SetValue(const String& value) { WriteOrdProp(StrToInt64(value)); }

String TqvxStringProperty::GetValue() { return ReadStrProp(); }
void TqvxStringProperty::SetValue(const String& value) { WriteStrProp(value); }

TqvxPropertyAttributes TqvxClassProperty::GetAttributes() { return {paMultiSelect, paSubProperties, paReadOnly}; }
String TqvxClassProperty::GetValue() { return u"(" + Utf8ToString(PropInfo()->PropType->Name) + u")"; }

// Colours

TqvxPropertyAttributes TqvxColorProperty::GetAttributes() { return {paValueList, paMultiSelect, paOwnerDraw}; }
String TqvxColorProperty::GetValue() { return ColorToString(static_cast<TColor>(ReadOrdProp())); }
void TqvxColorProperty::SetValue(const String& value) { WriteOrdProp(StringToColor(value)); }

void TqvxColorProperty::GetValues() {
  TqvxPropertyEditor::GetValues();
  for (const TIdentMapEntry& entry : ColorIdents()) AddValueItem(Utf8ToString(entry.Name));
}

// Replaces the stepping of the base class with the colour dialog. It starts from the first
// component's colour, and the accepted colour goes to every writable one.
bool TqvxColorProperty::Edit() {
  TColorDialog dialog(&Application());
  dialog.SetColor(static_cast<TColor>(ReadOrdProp()));
  if (!dialog.Execute()) return false;
  WriteOrdProp(dialog.Color());
  return true;
}

// The base call comes first because its FillRect would wipe out the swatch. In a row 16 high the
// swatch runs from 2 to 14 both ways, a square left of the text.
void TqvxColorProperty::OnDrawLBItem(TCanvas* canvas, int index, const TRect& rect) {
  TqvxPropertyEditor::OnDrawLBItem(canvas, index, rect);
  canvas->Brush()->SetColor(StringToColor(Values()->Strings(index)));
  canvas->Rectangle(rect.Left + 2, rect.Top + 2, rect.Left + (rect.Bottom - rect.Top) - 2, rect.Bottom - 2);
}

void TqvxColorProperty::OnDrawItem(TCanvas* canvas, const TRect& rect) {
  TqvxPropertyEditor::OnDrawItem(canvas, rect);
  canvas->Brush()->SetColor(static_cast<TColor>(ReadOrdProp()));
  // For a height of 16 this spans 0 to 11 across and 1 to 12 down, an 11-pixel square.
  canvas->Rectangle(rect.Left, rect.Top + 1, rect.Left + (rect.Bottom - rect.Top) - 5, rect.Bottom - 4);
}

// Fonts

TqvxPropertyAttributes TqvxFontProperty::GetAttributes() {
  return {paDialog, paMultiSelect, paSubProperties, paReadOnly};
}

// The dialog's result is copied into the existing font object, so its owner keeps the same TFont.
// A property that holds no font returns false without opening the dialog.
bool TqvxFontProperty::Edit() {
  auto* font = dynamic_cast<TFont*>(GetObjectProp(Component(), PropInfo()));
  if (font == nullptr) return false;
  TFontDialog dialog(&Application());
  dialog.SetFont(font);
  if (!dialog.Execute()) return false;
  font->Assign(dialog.Font());
  return true;
}

TqvxPropertyAttributes TqvxFontNameProperty::GetAttributes() { return {paValueList, paSortList, paMultiSelect}; }

void TqvxFontNameProperty::GetValues() {
  TqvxPropertyEditor::GetValues();
  for (const String& name : ScreenFontNames()) AddValueItem(name);
}

TqvxPropertyAttributes TqvxFontCharsetProperty::GetAttributes() {
  return {paValueList, paSortList, paMultiSelect};
}

String TqvxFontCharsetProperty::GetValue() {
  const auto charset = static_cast<int32_t>(ReadOrdProp());
  String ident;
  return CharsetToIdent(charset, ident) ? ident : IntToStr(charset);
}

void TqvxFontCharsetProperty::GetValues() {
  TqvxPropertyEditor::GetValues();
  for (const TIdentMapEntry& entry : CharsetIdents()) AddValueItem(Utf8ToString(entry.Name));
}

void TqvxFontCharsetProperty::SetValue(const String& value) {
  int32_t charset = 0;
  // Names are tried first, then plain numbers, matching GetValue, which shows a charset without a
  // name as its number.
  WriteOrdProp(IdentToCharset(value, charset) ? charset : StrToInt(value));
}

// Modal results, shortcuts, cursors

TqvxPropertyAttributes TqvxModalResultProperty::GetAttributes() { return {paValueList, paMultiSelect}; }

// Values outside the table, such as 11 or -1, are shown as numbers.
String TqvxModalResultProperty::GetValue() {
  const int64_t value = ReadOrdProp();
  return value >= 0 && value < static_cast<int64_t>(kModalResults.size()) ? String(kModalResults[value])
                                                                           : IntToStr(value);
}

void TqvxModalResultProperty::GetValues() {
  TqvxPropertyEditor::GetValues();
  for (const char16_t* name : kModalResults) AddValueItem(name);
}

// Empty text means mrNone. Names match without regard to case, and other text must be a number:
// "7" is stored as 7 and then shown as mrNo.
void TqvxModalResultProperty::SetValue(const String& value) {
  if (value.empty()) {
    WriteOrdProp(0);
    return;
  }
  for (size_t i = 0; i < kModalResults.size(); ++i) {
    if (CompareText(value, kModalResults[i]) == 0) {
      WriteOrdProp(static_cast<int64_t>(i));
      return;
    }
  }
  WriteOrdProp(StrToInt(value));
}

TqvxPropertyAttributes TqvxShortCutProperty::GetAttributes() { return {paValueList, paMultiSelect}; }

String TqvxShortCutProperty::GetValue() {
  const auto value = static_cast<uint16_t>(ReadOrdProp());
  return value == 0 ? NoneText() : ShortCutToText(value);
}

void TqvxShortCutProperty::GetValues() {
  TqvxPropertyEditor::GetValues();
  AddValueItem(NoneText());
  for (uint16_t shortcut : ShortCuts()) AddValueItem(ShortCutToText(shortcut));
}

void TqvxShortCutProperty::SetValue(const String& value) {
  // Empty text and "(None)" both clear the shortcut. Text that TextToShortCut cannot read gives 0
  // as well, without an error.
  WriteOrdProp(value.empty() || CompareText(value, NoneText()) == 0 ? 0 : TextToShortCut(value));
}

TqvxPropertyAttributes TqvxCursorProperty::GetAttributes() { return {paValueList, paSortList, paMultiSelect}; }

// A value with no table entry is shown as its number: -10 reads "-10", and SetValue turns that
// text back into -10.
String TqvxCursorProperty::GetValue() {
  const int64_t value = ReadOrdProp();
  for (const TIdentMapEntry& entry : kCursors) {
    if (entry.Value == value) return Utf8ToString(entry.Name);
  }
  return IntToStr(value);
}

void TqvxCursorProperty::GetValues() {
  TqvxPropertyEditor::GetValues();
  for (const TIdentMapEntry& entry : kCursors) AddValueItem(Utf8ToString(entry.Name));
}

void TqvxCursorProperty::SetValue(const String& value) {
  for (const TIdentMapEntry& entry : kCursors) {
    if (CompareText(value, Utf8ToString(entry.Name)) == 0) {
      WriteOrdProp(entry.Value);
      return;
    }
  }
  WriteOrdProp(StrToInt(value));
}

// Dates and times

String TqvxDateTimeProperty::GetValue() {
  const Extended value = ReadFloatProp();
  // Zero stands for no date and shows as empty text, the counterpart of SetValue, which stores 0
  // for empty text.
  return value == 0 ? String() : DateTimeToStr(static_cast<TDateTime>(value));
}

void TqvxDateTimeProperty::SetValue(const String& value) {
  const String text = Trim(value);
  if (text.empty()) {
    WriteFloatProp(0);
    return;
  }
  const size_t blank = text.find(u' ');
  if (blank == String::npos) {
    WriteFloatProp(StrToDate(text));
    return;
  }
  // The whole part of the value is the day and the fraction the time, so the halves are added: day
  // 45000 at noon is 45000.5. Splitting at the first blank keeps "1:30 PM" together.
  WriteFloatProp(StrToDate(text.substr(0, blank)) + StrToTime(text.substr(blank + 1)));
}

String TqvxDateProperty::GetValue() {
  const Extended value = ReadFloatProp();
  return value == 0 ? String() : DateToStr(static_cast<TDateTime>(value));
}

void TqvxDateProperty::SetValue(const String& value) {
  WriteFloatProp(Trim(value).empty() ? 0 : StrToDate(value));
}

// Midnight is the value 0, so it shows as empty text too.
String TqvxTimeProperty::GetValue() {
  const Extended value = ReadFloatProp();
  return value == 0 ? String() : TimeToStr(static_cast<TDateTime>(value));
}

void TqvxTimeProperty::SetValue(const String& value) {
  WriteFloatProp(Trim(value).empty() ? 0 : StrToTime(value));
}

// A registered editor goes before the choice by kind. The result belongs to the caller and is null
// for kinds with no editor, such as enumerations, so it must be tested. More components can be
// attached with Add.
std::unique_ptr<TqvxPropertyEditor> qvxCreatePropertyEditor(TPersistent* component, PPropInfo prop) {
  TqvxPropertyEditorCollection& registry = qvxPropertyEditorRegistry();
  const int index = registry.GetPropertyEditor(prop->PropType, component, prop->Name);
  TClass editor_class = nullptr;
  if (index >= 0) {
    editor_class = registry.ItemAt(index)->EditorClass;
  } else {
    switch (prop->PropType->Kind) {
      case tkInteger:
      case tkInt64: editor_class = TqvxIntegerProperty::StaticClass(); break;
      case tkString:
      case tkLString:
      case tkWString:
      case tkUString: editor_class = TqvxStringProperty::StaticClass(); break;
      case tkClass: editor_class = TqvxClassProperty::StaticClass(); break;
      default: return nullptr;
    }
  }
  std::unique_ptr<TqvxPropertyEditor> editor(dynamic_cast<TqvxPropertyEditor*>(CreateObject(editor_class)));
  // Attached before the editor is handed out, because the read methods need a first component and
  // property.
  if (editor != nullptr) editor->Add(component, prop);
  return editor;
}

void RegisterPropertyEditors() {
  static const bool done = [] {
    RegisterClasses({TqvxIntegerProperty::StaticClass(), TqvxStringProperty::StaticClass(),
                     TqvxClassProperty::StaticClass(), TqvxNameProperty::StaticClass(),
                     TqvxColorProperty::StaticClass(), TqvxFontProperty::StaticClass(),
                     TqvxFontNameProperty::StaticClass(), TqvxFontCharsetProperty::StaticClass(),
                     TqvxModalResultProperty::StaticClass(), TqvxShortCutProperty::StaticClass(),
                     TqvxCursorProperty::StaticClass(), TqvxDateTimeProperty::StaticClass(),
                     TqvxDateProperty::StaticClass(), TqvxTimeProperty::StaticClass()});
    TqvxPropertyEditorCollection& registry = qvxPropertyEditorRegistry();
    // The type infos are passed by address. A cursor property has to be described with
    // kTypeTCursor; described with kTypeSmallint it would not be tied to the cursor editor. The
    // font name and charset entries also name TFont as the owning class.
    registry.Register(&kTypeTComponentName, nullptr, u"Name", TqvxNameProperty::StaticClass());
    registry.Register(&kTypeTColor, nullptr, u"", TqvxColorProperty::StaticClass());
    registry.Register(TFont::StaticClass()->TypeInfo(), nullptr, u"", TqvxFontProperty::StaticClass());
    registry.Register(&kTypeTFontName, TFont::StaticClass(), u"Name", TqvxFontNameProperty::StaticClass());
    registry.Register(&kTypeTFontCharset, TFont::StaticClass(), u"Charset", TqvxFontCharsetProperty::StaticClass());
    registry.Register(&kTypeTModalResult, nullptr, u"", TqvxModalResultProperty::StaticClass());
    registry.Register(&kTypeTShortCut, nullptr, u"", TqvxShortCutProperty::StaticClass());
    registry.Register(&kTypeTCursor, nullptr, u"", TqvxCursorProperty::StaticClass());
    registry.Register(&kTypeTDateTime, nullptr, u"", TqvxDateTimeProperty::StaticClass());
    registry.Register(&kTypeTDate, nullptr, u"", TqvxDateProperty::StaticClass());
    registry.Register(&kTypeTTime, nullptr, u"", TqvxTimeProperty::StaticClass());
    return true;
  }();
  (void)done;
}

}  // namespace report
