// Registration and handlers of the forms module.
#include "script/bindings/forms_rtti.h"

#include <iostream>
#include <mutex>

#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/std_ctrls.h"
#include "script/bindings/binding_helpers.h"
#include "script/bindings/sys_functions.h"
#include "script/events.h"

namespace script {

namespace {

using namespace binding;
using platform::TApplication;
using platform::TControl;
using platform::TCustomComboBox;
using platform::TCustomForm;
using platform::TCustomListBox;
using platform::TWinControl;

// Gives scripts the visual controls, forms and application object, with the constants and
// enumerations their properties use. The constructor registers names in dependency order:
// constants, types and enumerations, then classes from ancestor to descendant, then the
// Application object. Each class with handlers gets free functions for calls, property reads and,
// where needed, property writes. At run time these receive the instance and an upper-case member
// name, cast the instance to the toolkit class and forward to it. The one piece of state shared
// between scripts is the message handler, installed by the first construction.
struct IntConst {
  const char16_t* name;
  int value;
};

// Values a form's ModalResult can hold and ShowModal can return. The script sees plain integers,
// so a result of 1 compares equal to mrOk.
constexpr IntConst kModalResults[] = {
    {u"mrNone", 0}, {u"mrOk", 1},  {u"mrCancel", 2}, {u"mrAbort", 3},    {u"mrRetry", 4},     {u"mrIgnore", 5},
    {u"mrYes", 6},  {u"mrNo", 7},  {u"mrAll", 8},    {u"mrNoToAll", 9}, {u"mrYesToAll", 10},
};

// Apart from crDefault, cursor numbers are negative. The names crSize and crSizeAll both stand for
// -22, so a number cannot always be turned back into one name, and -5 has no name here.
constexpr IntConst kCursors[] = {
    {u"crDefault", 0},    {u"crNone", -1},      {u"crArrow", -2},     {u"crCross", -3},     {u"crIBeam", -4},
    {u"crSize", -22},     {u"crSizeNESW", -6},  {u"crSizeNS", -7},    {u"crSizeNWSE", -8},  {u"crSizeWE", -9},
    {u"crUpArrow", -10},  {u"crHourGlass", -11}, {u"crDrag", -12},    {u"crNoDrop", -13},   {u"crHSplit", -14},
    {u"crVSplit", -15},   {u"crMultiDrag", -16}, {u"crSQLWait", -17}, {u"crNo", -18},       {u"crAppStart", -19},
    {u"crHelp", -20},     {u"crHandPoint", -21}, {u"crSizeAll", -22},
};

// Registered as integers rather than as an enumeration. The type names TFormBorderStyle and
// TBorderStyle are registered as integer types too, so these constants fit both.
constexpr IntConst kBorderStyles[] = {
    {u"bsNone", 0}, {u"bsSingle", 1}, {u"bsSizeable", 2}, {u"bsDialog", 3}, {u"bsToolWindow", 4}, {u"bsSizeToolWin", 5},
};

// Windows virtual key codes, for comparing with the key in OnKeyDown and OnKeyUp. Runs are
// consecutive: VK_NUMPAD0 plus 7 is 103, VK_NUMPAD7, and 111 plus 5 is 116, VK_F5. Letters and
// main-row digits have no names here; their codes equal the character codes of the capital letter
// or digit, such as 65 for A.
constexpr IntConst kVirtualKeys[] = {
    {u"VK_RBUTTON", 2},   {u"VK_CANCEL", 3},    {u"VK_MBUTTON", 4},   {u"VK_BACK", 8},       {u"VK_TAB", 9},
    {u"VK_RETURN", 13},   {u"VK_SHIFT", 16},    {u"VK_CONTROL", 17},  {u"VK_MENU", 18},      {u"VK_PAUSE", 19},
    {u"VK_CAPITAL", 20},  {u"VK_ESCAPE", 27},   {u"VK_SPACE", 32},    {u"VK_PRIOR", 33},     {u"VK_NEXT", 34},
    {u"VK_END", 35},      {u"VK_HOME", 36},     {u"VK_LEFT", 37},     {u"VK_UP", 38},        {u"VK_RIGHT", 39},
    {u"VK_DOWN", 40},     {u"VK_INSERT", 45},   {u"VK_DELETE", 46},   {u"VK_HELP", 47},      {u"VK_LWIN", 91},
    {u"VK_RWIN", 92},     {u"VK_APPS", 93},     {u"VK_NUMPAD0", 96},  {u"VK_NUMPAD1", 97},   {u"VK_NUMPAD2", 98},
    {u"VK_NUMPAD3", 99},  {u"VK_NUMPAD4", 100}, {u"VK_NUMPAD5", 101}, {u"VK_NUMPAD6", 102},  {u"VK_NUMPAD7", 103},
    {u"VK_NUMPAD8", 104}, {u"VK_NUMPAD9", 105}, {u"VK_MULTIPLY", 106}, {u"VK_ADD", 107},     {u"VK_SEPARATOR", 108},
    {u"VK_SUBTRACT", 109}, {u"VK_DECIMAL", 110}, {u"VK_DIVIDE", 111}, {u"VK_F1", 112},       {u"VK_F2", 113},
    {u"VK_F3", 114},      {u"VK_F4", 115},      {u"VK_F5", 116},      {u"VK_F6", 117},       {u"VK_F7", 118},
    {u"VK_F8", 119},      {u"VK_F9", 120},      {u"VK_F10", 121},     {u"VK_F11", 122},      {u"VK_F12", 123},
    {u"VK_NUMLOCK", 144}, {u"VK_SCROLL", 145},
};

// The set flag chooses between AddEnumSet, for types whose values combine, such as TShiftState,
// and AddEnum, for types holding one value at a time, such as TAlign. The values are a single
// comma-separated string that the script object takes apart.
struct EnumDef {
  const char16_t* name;
  bool set;
  const char16_t* values;
};

// Names must stay in the order of the toolkit's own enumerations, because values cross between
// script and toolkit as numbers. Swapping two names would compile and quietly change what a script
// sets.
constexpr EnumDef kEnums[] = {
    {u"TShiftState", true, u"ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble"},
    {u"TAlign", false, u"alNone, alTop, alBottom, alLeft, alRight, alClient"},
    {u"TMouseButton", false, u"mbLeft, mbRight, mbMiddle"},
    {u"TAnchors", true, u"akLeft, akTop, akRight, akBottom"},
    {u"TBevelCut", false, u"bvNone, bvLowered, bvRaised, bvSpace"},
    {u"TTextLayout", false, u"tlTop, tlCenter, tlBottom"},
    {u"TEditCharCase", false, u"ecNormal, ecUpperCase, ecLowerCase"},
    {u"TScrollStyle", false, u"ssNone, ssHorizontal, ssVertical, ssBoth"},
    {u"TComboBoxStyle", false, u"csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable"},
    {u"TCheckBoxState", false, u"cbUnchecked, cbChecked, cbGrayed"},
    {u"TListBoxStyle", false, u"lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable"},
    {u"TWindowState", false, u"wsNormal, wsMinimized, wsMaximized"},
    {u"TFormStyle", false, u"fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop"},
    {u"TBorderIcons", true, u"biSystemMenu, biMinimize, biMaximize, biHelp"},
    {u"TPosition", false, u"poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter"},
    {u"TCloseAction", false, u"caNone, caHide, caFree, caMinimize"},
};

// The message box while the toolkit runs; standard error otherwise, as
// the built-in routine does without a user interface.
void ShowScriptMessage(const String& text) {
  if (platform::Application().Initialized())
    platform::ShowMessage(text);
  else
    std::cerr << platform::StringToUtf8(text) << '\n';
}

// --- Handlers

Variant ControlCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  // The cast comes before the name is looked at, so a bad instance fails the same way for each
  // member.
  TControl& self = Self<TControl>(instance);
  // Names arrive in upper case whatever the script or the declaration wrote: Hide is declared in
  // mixed case and matched as HIDE. A branch written in mixed case would never match, and the call
  // would fall through to the final return without an error.
  if (name == u"HIDE") {
    self.Hide();
  } else if (name == u"SHOW") {
    self.Show();
  } else if (name == u"SETBOUNDS") {
    // Arguments are numbered from zero in the order of the declared signature: left, top, width,
    // height. Changing the signature in the constructor means changing these indexes too.
    self.SetBounds(Int(caller, 0), Int(caller, 1), Int(caller, 2), Int(caller, 3));
  }
  // Procedures have no result, but the handler type demands a Variant; 0 also answers a name that
  // matches no branch.
  return Variant(0);
}

Variant ControlRead(TObject* instance, const String& name) {
  if (name == u"PARENT") return Obj(Self<TControl>(instance).Parent());
  return Variant(0);
}

void ControlWrite(TObject* instance, const String& name, const Variant& value) {
  // The new parent must be a TWinControl, not just a control. A TLabel, for instance, descends
  // from TControl directly and so does not qualify.
  if (name == u"PARENT") Self<TControl>(instance).SetParent(Arg<TWinControl>(value));
}

// Knows SetFocus alone. Hide, Show and SetBounds are declared on the TControl entry and handled by
// ControlCall, so they need no branch here.
Variant WinControlCall(TObject* instance, TClass, const String& name, TqsMethodHelper*) {
  if (name == u"SETFOCUS") Self<TWinControl>(instance).SetFocus();
  return Variant(0);
}

// Fills the call slot for a class that has properties but no methods, since ClassMembers takes the
// call handler ahead of the read and write handlers.
Variant NoCall(TObject*, TClass, const String&, TqsMethodHelper*) { return Variant(0); }

Variant ComboRead(TObject* instance, const String& name) {
  TCustomComboBox& self = Self<TCustomComboBox>(instance);
  if (name == u"DROPPEDDOWN") return Variant(self.DroppedDown());
  if (name == u"ITEMINDEX") return Variant(self.ItemIndex());
  return Variant(0);
}

// At most one of the two tests can match, so their order does not matter. Both properties are
// declared writable in the constructor; making another one writable takes that flag and a branch
// here.
void ComboWrite(TObject* instance, const String& name, const Variant& value) {
  TCustomComboBox& self = Self<TCustomComboBox>(instance);
  if (name == u"DROPPEDDOWN") self.SetDroppedDown(value.AsBoolean());
  if (name == u"ITEMINDEX") self.SetItemIndex(value.AsInteger());
}

// Indexed properties come through the call handler, not the read and write handlers, under the
// property name with .GET or .SET appended. The index is argument 0 and, for a write, the new
// value is argument 1: Selected[2] := True arrives as SELECTED.SET with 2 and True.
Variant ListBoxCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  TCustomListBox& self = Self<TCustomListBox>(instance);
  if (name == u"SELECTED.GET") return Variant(self.Selected(Int(caller, 0)));
  if (name == u"SELECTED.SET") self.SetSelected(Int(caller, 0), caller->ParamValue(1).AsBoolean());
  return Variant(0);
}

Variant ListBoxRead(TObject* instance, const String& name) {
  TCustomListBox& self = Self<TCustomListBox>(instance);
  if (name == u"ITEMINDEX") return Variant(self.ItemIndex());
  if (name == u"SELCOUNT") return Variant(self.SelCount());
  return Variant(0);
}

// SelCount has no branch because it is declared read-only; it follows from which items are
// selected.
void ListBoxWrite(TObject* instance, const String& name, const Variant& value) {
  if (name == u"ITEMINDEX") Self<TCustomListBox>(instance).SetItemIndex(value.AsInteger());
}

// Hide and Show are declared again for forms, so that they are called through TCustomForm instead
// of TControl.
Variant FormCall(TObject* instance, TClass, const String& name, TqsMethodHelper*) {
  TCustomForm& self = Self<TCustomForm>(instance);
  if (name == u"CLOSE") {
    self.Close();
  } else if (name == u"HIDE") {
    self.Hide();
  } else if (name == u"SHOW") {
    self.Show();
  } else if (name == u"SHOWMODAL") {
    // The only form method with a result. The integer goes back unchanged, ready to compare with
    // the mr constants.
    return Variant(self.ShowModal());
  }
  return Variant(0);
}

Variant FormRead(TObject* instance, const String& name) {
  TCustomForm& self = Self<TCustomForm>(instance);
  if (name == u"CANVAS") return Obj(self.Canvas());
  if (name == u"MODALRESULT") return Variant(self.ModalResult());
  return Variant(0);
}

// Canvas is declared without the writable flag and has no branch: a script may draw on the form's
// canvas but not replace it.
void FormWrite(TObject* instance, const String& name, const Variant& value) {
  if (name == u"MODALRESULT") Self<TCustomForm>(instance).SetModalResult(value.AsInteger());
}

Variant ApplicationCall(TObject* instance, TClass, const String& name, TqsMethodHelper*) {
  TApplication& self = Self<TApplication>(instance);
  if (name == u"MINIMIZE") {
    self.Minimize();
  } else if (name == u"PROCESSMESSAGES") {
    self.ProcessMessages();
  } else if (name == u"RESTORE") {
    self.Restore();
  }
  return Variant(0);
}

// ExeName is the only property, and it is read-only, which is why TApplication is registered
// without a write handler.
Variant ApplicationRead(TObject* instance, const String& name) {
  if (name == u"EXENAME") return Variant(Self<TApplication>(instance).ExeName());
  return Variant(0);
}

}  // namespace

TqsFormsRTTI::TqsFormsRTTI(TqsScript* s) : TqsRTTIModule(s) {
  static std::once_flag message_handler;
  // This constructor runs for each script, while the handler is set through a static function and
  // shared by them all, so it is installed once per process. If other code replaces the handler
  // later, creating another script will not put this one back. The handler is a free function, so
  // it holds no reference to the script that happened to be first.
  std::call_once(message_handler, [] { TqsSysFunctions::SetShowMessageHandler(&ShowScriptMessage); });

  TqsScript& sc = *s;
  for (const IntConst& c : kModalResults) sc.AddConst(c.name, u"Integer", Variant(c.value));
  for (const IntConst& c : kCursors) sc.AddConst(c.name, u"Integer", Variant(c.value));
  for (const IntConst& c : kBorderStyles) sc.AddConst(c.name, u"Integer", Variant(c.value));
  for (const IntConst& c : kVirtualKeys) sc.AddConst(c.name, u"Integer", Variant(c.value));
  // A second registration of the cursors: names that exist are kept.
  for (const IntConst& c : kCursors) sc.AddConst(c.name, u"Integer", Variant(c.value));
  // Plain integer types, with no value list of their own; their values come from separately
  // registered constants such as the bs and ta names.
  for (const char16_t* t : {u"TFormBorderStyle", u"TBorderStyle", u"TAlignment", u"TLeftRight"}) sc.AddType(t, fvtInt);
  // The numbers follow the toolkit's alignment order, in which centre comes last, after right, and
  // not between the two sides.
  sc.AddConst(u"taLeftJustify", u"Integer", Variant(0));
  sc.AddConst(u"taRightJustify", u"Integer", Variant(1));
  sc.AddConst(u"taCenter", u"Integer", Variant(2));
  for (const EnumDef& e : kEnums) {
    if (e.set)
      sc.AddEnumSet(e.name, e.values);
    else
      sc.AddEnum(e.name, e.values);
  }

  // Ancestors are given by name, so each class has to follow the one it derives from; TComponent
  // comes from the core classes module. Parent is typed TWinControl although that class is added
  // only by the next statement, because TWinControl in turn needs TControl. Each event is paired
  // with the Create function of the adapter class that suits its signature, so OnMouseDown and
  // OnMouseMove use different ones.
  ClassMembers(sc.AddClass(TControl::StaticClass(), u"TComponent"), ControlCall, ControlRead, ControlWrite)
      .Property(u"Parent", u"TWinControl", true)
      .Method(u"procedure Hide")
      .Method(u"procedure Show")
      .Method(u"procedure SetBounds(ALeft, ATop, AWidth, AHeight: Integer)")
      .Event(u"OnCanResize", &TqsCanResizeEvent::Create)
      .Event(u"OnClick", &TqsNotifyEvent::Create)
      .Event(u"OnDblClick", &TqsNotifyEvent::Create)
      .Event(u"OnMouseDown", &TqsMouseEvent::Create)
      .Event(u"OnMouseMove", &TqsMouseMoveEvent::Create)
      .Event(u"OnMouseUp", &TqsMouseEvent::Create)
      .Event(u"OnResize", &TqsNotifyEvent::Create);
  ClassMembers(sc.AddClass(TWinControl::StaticClass(), u"TControl"), WinControlCall)
      .Method(u"procedure SetFocus")
      .Event(u"OnEnter", &TqsNotifyEvent::Create)
      .Event(u"OnExit", &TqsNotifyEvent::Create)
      .Event(u"OnKeyDown", &TqsKeyEvent::Create)
      .Event(u"OnKeyPress", &TqsKeyPressEvent::Create)
      .Event(u"OnKeyUp", &TqsKeyEvent::Create);
  (void)sc.AddClass(platform::TCustomControl::StaticClass(), u"TWinControl");
  (void)sc.AddClass(platform::TGraphicControl::StaticClass(), u"TControl");
  (void)sc.AddClass(platform::TGroupBox::StaticClass(), u"TWinControl");
  (void)sc.AddClass(platform::TLabel::StaticClass(), u"TControl");
  (void)sc.AddClass(platform::TEdit::StaticClass(), u"TWinControl");
  (void)sc.AddClass(platform::TMemo::StaticClass(), u"TWinControl");
  // Members go on TCustomComboBox, and TComboBox is then added with nothing of its own, as a
  // descendant. TCustomListBox and TCustomForm are arranged the same way.
  ClassMembers(sc.AddClass(TCustomComboBox::StaticClass(), u"TWinControl"), NoCall, ComboRead, ComboWrite)
      .Property(u"DroppedDown", u"Boolean", true)
      .Property(u"ItemIndex", u"Integer", true)
      .Event(u"OnChange", &TqsNotifyEvent::Create)
      .Event(u"OnDropDown", &TqsNotifyEvent::Create)
      .Event(u"OnCloseUp", &TqsNotifyEvent::Create);
  (void)sc.AddClass(platform::TComboBox::StaticClass(), u"TCustomComboBox");
  (void)sc.AddClass(platform::TButton::StaticClass(), u"TWinControl");
  (void)sc.AddClass(platform::TCheckBox::StaticClass(), u"TWinControl");
  (void)sc.AddClass(platform::TRadioButton::StaticClass(), u"TWinControl");
  // Selected is declared with Indexed, which is what routes it to ListBoxCall; ItemIndex and
  // SelCount go to ListBoxRead.
  ClassMembers(sc.AddClass(TCustomListBox::StaticClass(), u"TWinControl"), ListBoxCall, ListBoxRead, ListBoxWrite)
      .Property(u"ItemIndex", u"Integer", true)
      .Property(u"SelCount", u"Integer")
      .Indexed(u"Selected", u"Integer", u"Boolean", false);
  (void)sc.AddClass(platform::TListBox::StaticClass(), u"TCustomListBox");
  (void)sc.AddClass(platform::TControlScrollBar::StaticClass(), u"TPersistent");
  (void)sc.AddClass(platform::TScrollingWinControl::StaticClass(), u"TWinControl");
  (void)sc.AddClass(platform::TScrollBox::StaticClass(), u"TScrollingWinControl");
  ClassMembers(sc.AddClass(TCustomForm::StaticClass(), u"TScrollingWinControl"), FormCall, FormRead, FormWrite)
      .Method(u"procedure Close")
      .Method(u"procedure Hide")
      .Method(u"procedure Show")
      .Method(u"function ShowModal: Integer")
      .Event(u"OnActivate", &TqsNotifyEvent::Create)
      .Event(u"OnClose", &TqsCloseEvent::Create)
      .Event(u"OnCloseQuery", &TqsCloseQueryEvent::Create)
      .Event(u"OnCreate", &TqsNotifyEvent::Create)
      .Event(u"OnDestroy", &TqsNotifyEvent::Create)
      .Event(u"OnDeactivate", &TqsNotifyEvent::Create)
      .Event(u"OnHide", &TqsNotifyEvent::Create)
      .Event(u"OnPaint", &TqsNotifyEvent::Create)
      .Event(u"OnShow", &TqsNotifyEvent::Create)
      .Property(u"Canvas", u"TCanvas")
      .Property(u"ModalResult", u"Integer", true);
  (void)sc.AddClass(platform::TForm::StaticClass(), u"TCustomForm");
  (void)sc.AddClass(platform::TDataModule::StaticClass(), u"TComponent");
  ClassMembers(sc.AddClass(TApplication::StaticClass(), u"TComponent"), ApplicationCall, ApplicationRead)
      .Method(u"procedure Minimize")
      .Method(u"procedure ProcessMessages")
      .Method(u"procedure Restore")
      .Property(u"ExeName", u"String");

  // Scripts reach the toolkit's single application object under this name, by pointer and not as a
  // copy. It comes after the TApplication class entry, which supplies the members a script can use
  // on it.
  sc.AddLastingObject(u"Application", &platform::Application());
}

}  // namespace script
