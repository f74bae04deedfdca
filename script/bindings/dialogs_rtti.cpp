// Registration and handlers of the dialogs module.
#include "script/bindings/dialogs_rtti.h"

#include "platform/classes/class_registry.h"
#include "platform/ui/dialogs.h"
#include "script/bindings/binding_helpers.h"

namespace script {

namespace {

using namespace binding;
using platform::TCommonDialog;

// Lets scripts show the standard dialogs and call three global dialog functions. The constructor
// fills a script's symbol tables: first the enumerations and sets from the table below, then the
// dialog classes, then the global functions. When a script later calls one of these members, the
// interpreter enters DialogCall or GlobalCall with the member's name in upper case; the handler
// picks the branch by that name, unpacks the arguments by position and wraps the result in a
// Variant. The handlers keep no state between calls.
struct EnumDef {
  const char16_t* name;
  bool set;
  const char16_t* values;
};

// Registered exactly as written, blanks and all.
constexpr EnumDef kEnums[] = {
    {u"TOpenOptions", true,
     u"ofReadOnly, ofOverwritePrompt, ofHideReadOnly,ofNoChangeDir, ofShowHelp, ofNoValidate, "
     u"ofAllowMultiSelect,ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt,ofShareAware, "
     u"ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton,ofNoLongNames, ofOldStyleDialog, "
     u"ofNoDereferenceLinks, ofEnableIncludeNotify,ofEnableSizing"},
    {u"TFileEditStyle", false, u"fsEdit, fsComboBox"},
    {u"TColorDialogOptions", true, u"cdFullOpen, cdPreventFullOpen, cdShowHelp,cdSolidColor, cdAnyColor"},
    {u"TFontDialogOptions", true,
     u"fdAnsiOnly, fdTrueTypeOnly, fdEffects,fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel, fdNoOEMFonts,"
     u"fdNoSimulations, fdNoSizeSel, fdNoStyleSel,  fdNoVectorFonts,fdShowHelp, fdWysiwyg, fdLimitSize, "
     u"fdScalableOnly, fdApplyButton"},
    {u"TFontDialogDevice", false, u"fdScreen, fdPrinter, fdBoth"},
    {u"TPrintRange", false, u"prAllPages, prSelection, prPageNums"},
    {u"TPrintDialogOptions", true, u"poPrintToFile, poPageNums, poSelection,poWarning, poHelp, poDisablePrintToFile"},
    {u"TMsgDlgType", false, u"mtWarning, mtError, mtInformation, mtConfirmation, mtCustom"},
    {u"TMsgDlgButtons", true,
     u"mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp"},
};

// Execute is bound once, on TCommonDialog, and runs on the instance passed in, so the derived
// dialog classes are registered without handlers of their own.
Variant DialogCall(TObject* instance, TClass, const String& name, TqsMethodHelper*) {
  if (name == u"EXECUTE") return Variant(Self<TCommonDialog>(instance).Execute());
  return Variant(0);
}

Variant GlobalCall(TObject*, TClass, const String& name, TqsMethodHelper* caller) {
  if (name == u"MESSAGEDLG") {
    const auto type = static_cast<platform::TMsgDlgType>(Int(caller, 1));
    // The script's number is cast to the enumeration unchecked, so the upper limit is tested here,
    // before the message box sees it. mtCustom is the last name registered for the type; anything
    // above it raises ERangeError.
    if (type > platform::mtCustom) throw platform::ERangeError("Range check error");
    return Variant(platform::MessageDlg(Str(caller, 0), type,
                                        platform::TMsgDlgButtons::FromInt(SetArg(caller->ParamValue(2))),
                                        Int(caller, 3)));
  }
  if (name == u"INPUTBOX") return Variant(platform::InputBox(Str(caller, 0), Str(caller, 1), Str(caller, 2)));
  if (name == u"INPUTQUERY") {
    // InputQuery edits a local copy, since the argument lives in the interpreter as a Variant.
    String value = Str(caller, 2);
    const bool ok = platform::InputQuery(Str(caller, 0), Str(caller, 1), value);
    // Hands the text back to the script's var parameter, number 2 counting from zero. This happens
    // whether or not the query succeeded; the Boolean result tells the script which it was.
    caller->SetParamValue(2, Variant(value));
    return Variant(ok);
  }
  return Variant(0);
}

}  // namespace

// Order matters: TCommonDialog names TComponent as its ancestor, so the core classes module must
// have run on this script before, and TCommonDialog must itself be added before the dialogs that
// descend from it.
TqsDialogsRTTI::TqsDialogsRTTI(TqsScript* s) : TqsRTTIModule(s) {
  TqsScript& sc = *s;
  for (const EnumDef& e : kEnums) {
    if (e.set)
      sc.AddEnumSet(e.name, e.values);
    else
      sc.AddEnum(e.name, e.values);
  }
  ClassMembers(sc.AddClass(TCommonDialog::StaticClass(), u"TComponent"), DialogCall)
      .Method(u"function Execute: Boolean");
  for (TClass c : {platform::TOpenDialog::StaticClass(), platform::TSaveDialog::StaticClass(),
                   platform::TColorDialog::StaticClass(), platform::TFontDialog::StaticClass()})
    (void)sc.AddClass(c, u"TCommonDialog");
  // The print and printer-setup dialogs belong to the printing layer; they
  // join once that layer has registered them.
  for (const char16_t* name : {u"TPrintDialog", u"TPrinterSetupDialog"})
    if (TClass c = platform::GetClass(name); c != nullptr) (void)sc.AddClass(c, u"TCommonDialog");

  // One handler serves the three functions and tells them apart by name, so a function added here
  // also needs a branch in GlobalCall, or it just returns 0.
  const TqsCallMethodNewEvent call = &GlobalCall;
  sc.AddMethod(u"function MessageDlg(Msg: string; DlgType: TMsgDlgType; Buttons: TMsgDlgButtons; HelpCtx: Longint): Integer",
               call, u"ctOther");
  sc.AddMethod(u"function InputBox(ACaption, APrompt, ADefault: string): string", call, u"ctOther");
  sc.AddMethod(u"function InputQuery(ACaption, APrompt: string; var Value: string): Boolean", call, u"ctOther");
}

}  // namespace script
