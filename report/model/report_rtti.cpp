// Report script bindings: constants, enumerations, the report classes with
// the members that reflection does not give, the global variables object
// and the report functions. Each class has its own handlers; a handler
// receives the member name in upper case (indexed properties with ".GET" or
// ".SET") and answers 0 for a name it does not know.
#include "report/model/report_rtti.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/list.h"
#include "platform/classes/stream.h"
#include "platform/classes/string_list.h"
#include "platform/classes/typinfo.h"
#include "platform/core/datetime.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/png_image.h"
#include "platform/ui/controls.h"
#include "platform/ui/forms.h"
#include "report/model/band.h"
#include "report/model/charset_conversion.h"
#include "report/model/dataset.h"
#include "report/model/dialog_control.h"
#include "report/model/display_format.h"
#include "report/model/engine_base.h"
#include "report/model/frame.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/picture_view.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/shape_view.h"
#include "report/model/styles.h"
#include "report/model/variables.h"
#include "report/model/wide_strings.h"
#include "report/model/cursors.h"
#include "script/bindings/binding_helpers.h"
#include "script/helpers.h"
#include "script/script.h"

namespace report {

// The class library's wide-string list under the name scripts know it by:
// Insert inserts (a text object's own line list overwrites).
class TWideStrings : public platform::TStringList {
  PLATFORM_CLASS(TWideStrings, platform::TStringList)

 public:
  TWideStrings() = default;
};

// Describes no properties of its own: a script gets Create from WideStringsCall and the other
// members through TStrings, the ancestor given at registration.
PLATFORM_CLASS_INFO(TWideStrings) {}

using namespace platform;
using script::TqsMethodHelper;
using namespace script::binding;

namespace {

// Also returned after a procedure has been carried out, so a 0 does not tell an unknown name from
// a finished call.
Variant Unknown() { return Variant(0); }

// --- TWideStrings

Variant WideStringsCall(TObject*, TClass, const String& name, TqsMethodHelper*) {
  // The instance argument is not used, because no object exists yet when a constructor is called.
  if (name == u"CREATE") return Obj(new TWideStrings());
  return Unknown();
}

// --- datasets

Variant DataSetCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  TqvxDataSet& self = Self<TqvxDataSet>(instance);
  // Functions return straight away with their value; the procedures further down form one else-if
  // chain that ends in the common return of 0.
  if (name == u"EOF") return Variant(self.Eof());
  if (name == u"FIELDSCOUNT") return Variant(self.FieldsCount());
  if (name == u"RECORDCOUNT") return Variant(self.RecordCount());
  if (name == u"ISBLOBFIELD") return Variant(self.IsBlobField(Str(caller, 0)));
  if (name == u"HASFIELD") return Variant(self.HasField(Str(caller, 0)));
  if (name == u"DISPLAYTEXT.GET") return Variant(self.DisplayText(Str(caller, 0)));
  if (name == u"DISPLAYWIDTH.GET") return Variant(self.DisplayWidth(Str(caller, 0)));
  // Goes out as the ordinal, which the script reads against the TqvxFieldType names registered in
  // the constructor below.
  if (name == u"FIELDTYPE.GET") return Variant(static_cast<int32_t>(self.FieldType(Str(caller, 0))));
  if (name == u"VALUE.GET") return self.Value(Str(caller, 0));
  if (name == u"OPEN") {
    self.Open();
  } else if (name == u"CLOSE") {
    self.Close();
  } else if (name == u"FIRST") {
    self.First();
  } else if (name == u"NEXT") {
    self.Next();
  } else if (name == u"PRIOR") {
    self.Prior();
  } else if (name == u"GETFIELDLIST") {
    // The script passes a list it already has, and the dataset fills that object in place.
    self.GetFieldList(RefArg<TStrings>(caller->ParamValue(0)));
  }
  return Unknown();
}

// RecNo is registered as a property, so it arrives here and not in DataSetCall; it has no writer.
Variant DataSetRead(TObject* instance, const String& name) {
  if (name == u"RECNO") return Variant(Self<TqvxDataSet>(instance).RecNo());
  return Unknown();
}

// --- components

// Clearing or loading a component frees what it holds: refused while its
// report runs, as freeing it is.
void CheckReplace(TqvxComponent& self, const char16_t* action) {
  // A component outside a report, or in one whose engine is absent or not running, passes without
  // a check.
  TqvxReport* report = self.Report();
  if (report != nullptr && report->Engine() != nullptr && report->Engine()->Running()) {
    report->CheckScriptFree(&self, action);
  }
}

// Serves the classes registered below TqvxComponent as well, reports and pages among them, so its
// members have to suit all of these.
Variant ComponentCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  TqvxComponent& self = Self<TqvxComponent>(instance);
  if (name == u"FINDOBJECT") return Obj(self.FindObject(Str(caller, 0)));
  if (name == u"CLEAR") {
    // Checked before the call, since afterwards the contained objects would already be gone.
    CheckReplace(self, u"clear");
    self.Clear();
  } else if (name == u"LOADFROMSTREAM") {
    CheckReplace(self, u"load");
    self.LoadFromStream(RefArg<TStream>(caller->ParamValue(0)));
  } else if (name == u"SAVETOSTREAM") {
    // The second argument is optional and counts as True when omitted, in line with the default in
    // the declaration registered below.
    const bool save_children = caller->Count() < 2 || caller->ParamValue(1).AsBoolean();
    self.SaveToStream(RefArg<TStream>(caller->ParamValue(0)), save_children, false, false);
  } else if (name == u"SETBOUNDS") {
    // Script numbers arrive as doubles, while the setters take Extended.
    auto arg = [caller](int i) { return static_cast<Extended>(caller->ParamValue(i).AsDouble()); };
    // Each side goes through its own setter, in the order of the declared parameters: left, top,
    // width, height.
    self.SetLeft(arg(0));
    self.SetTop(arg(1));
    self.SetWidth(arg(2));
    self.SetHeight(arg(3));
  }
  return Unknown();
}

Variant ComponentRead(TObject* instance, const String& name) {
  TqvxComponent& self = Self<TqvxComponent>(instance);
  // Objects, AllObjects, Parent and Page hand out the component's own objects by pointer, not
  // copies made for the script.
  if (name == u"OBJECTS") return Obj(self.Objects());
  if (name == u"ALLOBJECTS") return Obj(self.AllObjects());
  if (name == u"PARENT") return Obj(self.Parent());
  if (name == u"PAGE") return Obj(self.Page());
  if (name == u"ABSLEFT") return Variant(static_cast<double>(self.AbsLeft()));
  if (name == u"ABSTOP") return Variant(static_cast<double>(self.AbsTop()));
  return Unknown();
}

void ComponentWrite(TObject* instance, const String& name, const Variant& value) {
  // Parent is the only property registered as writable for this class, so other names are ignored.
  if (name == u"PARENT") Self<TqvxComponent>(instance).SetParent(Arg<TqvxComponent>(value));
}

Variant DialogControlCall(TObject* instance, TClass, const String& name, TqsMethodHelper*) {
  if (name == u"SETFOCUS") {
    // A control that is not a window control fails the cast, and one that cannot take the focus
    // now is skipped; in both cases the script simply goes on.
    auto* control = dynamic_cast<TWinControl*>(Self<TqvxDialogControl>(instance).Control());
    if (control != nullptr && control->CanFocus()) control->SetFocus();
  }
  return Unknown();
}

// TqvxView registers a property but no method. ClassMembers is given the method handler ahead of
// the reader and writer, so this one fills the place.
Variant ViewCall(TObject*, TClass, const String&, TqsMethodHelper*) { return Unknown(); }

Variant ViewRead(TObject* instance, const String& name) {
  if (name == u"TAGSTR") return Variant(Self<TqvxView>(instance).TagStr());
  return Unknown();
}

void ViewWrite(TObject* instance, const String& name, const Variant& value) {
  // VarToStr lets a script assign a number or another simple value as well as a string.
  if (name == u"TAGSTR") Self<TqvxView>(instance).SetTagStr(VarToStr(value));
}

Variant StretcheableCall(TObject* instance, TClass, const String& name, TqsMethodHelper*) {
  // The height is an Extended and is converted to double for the Variant, as the other measures in
  // these handlers are.
  if (name == u"CALCHEIGHT") return Variant(static_cast<double>(Self<TqvxStretcheable>(instance).CalcHeight()));
  return Unknown();
}

Variant MemoCall(TObject* instance, TClass, const String& name, TqsMethodHelper*) {
  if (name == u"CALCWIDTH") return Variant(static_cast<double>(Self<TqvxCustomMemoView>(instance).CalcWidth()));
  return Unknown();
}

Variant MemoRead(TObject* instance, const String& name) {
  TqvxCustomMemoView& self = Self<TqvxCustomMemoView>(instance);
  if (name == u"TEXT") return Variant(self.Text());
  if (name == u"ANSITEXT") return Variant(self.AnsiText());
  // This is the memo's own list, so changes a script makes to it change the text object directly.
  if (name == u"LINES") return Obj(self.Lines());
  // Returned as the Variant the memo holds, not as text. MemoWrite has no branch for it, so it can
  // only be read.
  if (name == u"VALUE") return self.Value();
  return Unknown();
}

void MemoWrite(TObject* instance, const String& name, const Variant& value) {
  TqvxCustomMemoView& self = Self<TqvxCustomMemoView>(instance);
  if (name == u"TEXT") {
    // Bytes are read in the code page of the font's character set.
    const TFontCharset charset = self.Font()->Charset();
    // Only a byte string needs decoding; wide text is taken as it is. With a Cyrillic font
    // (RUSSIAN_CHARSET) the byte 0xC0 becomes U+0410, where another character set would give
    // another letter. DEFAULT_CHARSET names no particular code page, so such text goes the general
    // way.
    if (charset != DEFAULT_CHARSET && value.VarType() == varString) {
      self.SetText(qvxAnsiToWideByCharset(value.AsAnsiString(), charset));
    } else {
      self.SetText(VarToStr(value));
    }
  } else if (name == u"ANSITEXT") {
    // The bytes are passed on without being decoded here, unlike those assigned to Text.
    self.SetAnsiText(value.AsAnsiString());
  } else if (name == u"LINES") {
    // Copies the lines into the memo's list; the list on the right-hand side stays separate from
    // it.
    self.Lines()->Assign(Arg<TStrings>(value));
  }
}

Variant PictureCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  // Loads into the picture the view already has, so no new picture object is created here.
  if (name == u"LOADFROMFILE") Self<TqvxPictureView>(instance).Picture()->LoadFromFile(Str(caller, 0));
  return Unknown();
}

// Fills the method handler's place for TqvxBand, which registers only the property Overflow.
Variant BandCall(TObject*, TClass, const String&, TqsMethodHelper*) { return Unknown(); }

Variant BandRead(TObject* instance, const String& name) {
  if (name == u"OVERFLOW") return Variant(Self<TqvxBand>(instance).Overflow());
  return Unknown();
}

Variant DialogPageCall(TObject* instance, TClass, const String& name, TqsMethodHelper*) {
  // Does not return until the dialog is closed; its modal result goes to the script as an integer.
  if (name == u"SHOWMODAL") return Variant(static_cast<int32_t>(Self<TqvxDialogPage>(instance).ShowModal()));
  return Unknown();
}

Variant DialogPageRead(TObject* instance, const String& name) {
  if (name == u"MODALRESULT") return Variant(static_cast<int32_t>(Self<TqvxDialogPage>(instance).ModalResult()));
  return Unknown();
}

void DialogPageWrite(TObject* instance, const String& name, const Variant& value) {
  // The integer is converted without a range check, so values beyond the standard button results
  // pass through too.
  if (name == u"MODALRESULT") Self<TqvxDialogPage>(instance).SetModalResult(static_cast<TModalResult>(value.AsInteger()));
}

// --- options, variables, styles

Variant OptionsCall(TObject*, TClass, const String&, TqsMethodHelper*) { return Unknown(); }

Variant EngineOptionsRead(TObject* instance, const String& name) {
  if (name == u"DESTROYFORMS") return Variant(Self<TqvxEngineOptions>(instance).DestroyForms());
  return Unknown();
}

void EngineOptionsWrite(TObject* instance, const String& name, const Variant& value) {
  if (name == u"DESTROYFORMS") Self<TqvxEngineOptions>(instance).SetDestroyForms(value.AsBoolean());
}

Variant VariablesCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  // Has to come before Self is bound, because a constructor call has no instance to refer to.
  // ArrayCall and StylesCall keep the same order.
  if (name == u"CREATE") return Obj(new TqvxVariables());
  TqvxVariables& self = Self<TqvxVariables>(instance);
  if (name == u"VARIABLES.GET") return self.Get(Str(caller, 0));
  // For a write the index is parameter 0 and the new value parameter 1: setting 'Total' to 5
  // arrives as VARIABLES.SET with 'Total' and 5.
  if (name == u"VARIABLES.SET") self.Set(Str(caller, 0), caller->ParamValue(1));
  return Unknown();
}

Variant ArrayCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  if (name == u"CREATE") return Obj(new TqvxArray());
  TqvxArray& self = Self<TqvxArray>(instance);
  // The index is handed over as a Variant, not turned into a string as VariablesCall does, so a
  // number stays a number.
  if (name == u"VARIABLES.GET") return self.Get(caller->ParamValue(0));
  if (name == u"VARIABLES.SET") self.Set(caller->ParamValue(0), caller->ParamValue(1));
  return Unknown();
}

Variant StylesCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  // The report given by the script is passed to the constructor, matching the declared parameter
  // AReport.
  if (name == u"CREATE") return Obj(new TqvxStyles(Arg<TqvxReport>(caller->ParamValue(0))));
  TqvxStyles& self = Self<TqvxStyles>(instance);
  // Items is declared writable; a write changes nothing.
  if (name == u"ITEMS.GET") return Obj(self.ItemAt(Int(caller, 0)));
  if (name == u"ADD") return Obj(self.Add());
  // The result of the lookup is wrapped as it comes, so a script should expect a nil object for a
  // style that does not exist.
  if (name == u"FIND") return Obj(self.Find(Str(caller, 0)));
  if (name == u"APPLY") {
    self.Apply();
  } else if (name == u"GETLIST") {
    self.GetList(RefArg<TStrings>(caller->ParamValue(0)));
  } else if (name == u"LOADFROMFILE") {
    self.LoadFromFile(Str(caller, 0));
  } else if (name == u"LOADFROMSTREAM") {
    self.LoadFromStream(RefArg<TStream>(caller->ParamValue(0)));
  } else if (name == u"SAVETOFILE") {
    self.SaveToFile(Str(caller, 0));
  } else if (name == u"SAVETOSTREAM") {
    self.SaveToStream(RefArg<TStream>(caller->ParamValue(0)));
  }
  return Unknown();
}

// --- report, engine, outline

Variant ReportCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  TqvxReport& self = Self<TqvxReport>(instance);
  // The expression is evaluated with the report's own script as its context.
  if (name == u"CALC") return self.Calc(Str(caller, 0), self.Script(), true);
  if (name == u"GETDATASET") return Obj(self.GetDataset(Str(caller, 0)));
  if (name == u"LOADFROMFILE") {
    // Loading a file replaces the report's objects just as LoadFromStream does, so it passes the
    // same check while the report runs.
    CheckReplace(self, u"load");
    return Variant(self.LoadFromFile(Str(caller, 0), false));
  }
  if (name == u"SAVETOFILE") {
    self.SaveToFile(Str(caller, 0));
  } else if (name == u"SHOWREPORT") {
    self.ShowReport(true);
  }
  return Unknown();
}

Variant ReportRead(TObject* instance, const String& name) {
  TqvxReport& self = Self<TqvxReport>(instance);
  if (name == u"TERMINATED") return Variant(self.Terminated());
  // Variables and Styles can only be read as properties, but what comes back is the live object,
  // whose content a script can change.
  if (name == u"VARIABLES") return Obj(self.Variables());
  if (name == u"STYLES") return Obj(self.Styles());
  return Unknown();
}

void ReportWrite(TObject* instance, const String& name, const Variant& value) {
  // Terminated is the only report property registered as writable.
  if (name == u"TERMINATED") Self<TqvxReport>(instance).SetTerminated(value.AsBoolean());
}

Variant EngineCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  TqvxCustomEngine& self = Self<TqvxCustomEngine>(instance);
  if (name == u"FREESPACE") return Variant(static_cast<double>(self.FreeSpace()));
  if (name == u"GETANCHORPAGE") {
    // Anchors are handled through hooks that work on the preview pages. With no hook installed the
    // page number is 0, and ADDANCHOR below does nothing, so a script that uses anchors still
    // runs.
    if (!qvxAnchorHooks().GetAnchorPage) return Unknown();
    return Variant(qvxAnchorHooks().GetAnchorPage(self.PreviewPages(), Str(caller, 0)));
  }
  if (name == u"ADDANCHOR") {
    if (qvxAnchorHooks().AddAnchor) qvxAnchorHooks().AddAnchor(self.PreviewPages(), Str(caller, 0));
  } else if (name == u"NEWPAGE") {
    self.NewPage();
  } else if (name == u"NEWCOLUMN") {
    self.NewColumn();
  } else if (name == u"SHOWBAND") {
    self.ShowBand(Arg<TqvxBand>(caller->ParamValue(0)));
  } else if (name == u"STOPREPORT") {
    self.StopReport();
  }
  return Unknown();
}

Variant OutlineCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  TqvxCustomOutline& self = Self<TqvxCustomOutline>(instance);
  if (name == u"ADDITEM") {
    TqvxCustomEngine* engine = self.Engine();
    // A script gives only the text; the position is the engine's current vertical one, rounded to
    // a whole number. At CurY 112.4 the item gets 112, and without an engine it gets 0.
    const int top = engine != nullptr ? static_cast<int>(Round(engine->CurY())) : 0;
    self.AddItem(Str(caller, 0), top);
  } else if (name == u"LEVELROOT") {
    self.LevelRoot();
  } else if (name == u"LEVELUP") {
    self.LevelUp();
  }
  return Unknown();
}

// --- report functions

Variant DateFunction(TObject*, TClass, const String& name, TqsMethodHelper* caller) {
  // The date is a TDateTime passed as a double. One handler serves the three functions and tells
  // them apart by name.
  const TDateTime date = caller->ParamValue(0).AsDouble();
  // Formats one part of the date and reads it back as a number: 5 March 2021 gives "5", "3" and
  // "2021", hence 5, 3 and 2021. The single letters add no leading zero, and "m" means the month
  // because no hour comes before it.
  if (name == u"DAYOF") return Variant(StrToInt(FormatDateTime(u"d", date)));
  if (name == u"MONTHOF") return Variant(StrToInt(FormatDateTime(u"m", date)));
  if (name == u"YEAROF") return Variant(StrToInt(FormatDateTime(u"yyyy", date)));
  return Unknown();
}

// IIF and the aggregates are answered by the report's own registrations.
Variant DeclaredOnly(TObject*, TClass, const String&, TqsMethodHelper*) { return Unknown(); }

}  // namespace

// Registers constants and enumerations, then classes, then functions. A class names its ancestor
// by string, and the report classes are added ancestors first; keep that order when adding one.
// Member types may name a class added further down, as the component's Page property does with
// TqvxPage.
TqvxReportRTTI::TqvxReportRTTI(script::TqsScript* s) : TqsRTTIModule(s) {
  script::TqsScript& sc = *s;
  // The constants share one scale: 96 / 2.54 is 37.7953, and the 01 forms are a tenth of the whole
  // ones, 3.77953 and 9.6. Change them together or not at all.
  sc.AddConst(u"qv01cm", u"Extended", Variant(3.77953));
  sc.AddConst(u"qv1cm", u"Extended", Variant(37.7953));
  sc.AddConst(u"qv01in", u"Extended", Variant(9.6));
  sc.AddConst(u"qv1in", u"Extended", Variant(96));
  sc.AddConst(u"qv1CharX", u"Extended", Variant(9.6));
  sc.AddConst(u"qv1CharY", u"Extended", Variant(17));
  sc.AddConst(u"clTransparent", u"Integer", Variant(536870911));
  // The cursor numbers come from the C++ constants, so a change there reaches scripts without an
  // edit here.
  sc.AddConst(u"crHand", u"Integer", Variant(static_cast<int32_t>(crHand)));
  sc.AddConst(u"crZoom", u"Integer", Variant(static_cast<int32_t>(crZoom)));
  sc.AddConst(u"crFormat", u"Integer", Variant(static_cast<int32_t>(crFormat)));
  // Enumeration values cross between script and C++ as ordinals, so the names in these lists have
  // to follow the order of the C++ declarations; a name inserted in the middle shifts the ones
  // after it.
  sc.AddEnum(u"TqvxStretchMode", u"smDontStretch, smActualHeight, smMaxHeight");
  sc.AddEnum(u"TqvxShiftMode", u"smDontShift, smAlways, smWhenOverlapped");
  sc.AddEnum(u"TqvxDuplexMode", u"dmNone, dmVertical, dmHorizontal, dmSimplex");
  sc.AddEnum(u"TqvxAlign", u"baNone, baLeft, baRight, baCenter, baWidth, baBottom");
  sc.AddEnum(u"TqvxFrameStyle", u"qsSolid, qsDash, qsDot, qsDashDot, qsDashDotDot, qsDouble");
  sc.AddEnumSet(u"TqvxFrameTypes", u"ftLeft, ftRight, ftTop, ftBottom");
  sc.AddEnum(u"TqvxHAlign", u"haLeft, haRight, haCenter, haBlock");
  sc.AddEnum(u"TqvxVAlign", u"vaTop, vaBottom, vaCenter");
  sc.AddEnumSet(u"TqvxRestrictions", u"rfDontModify, rfDontSize, rfDontMove, rfDontDelete");
  sc.AddEnum(u"TqvxShapeKind", u"skRectangle, skRoundRectangle, skEllipse, skTriangle, skDiamond, skDiagonal1, skDiagonal2");
  // The preview window's own order (pbOutline, no pbRefresh), so that a
  // script's set means the buttons it names.
  sc.AddEnumSet(u"TqvxPreviewButtons",
                u"pbPrint, pbLoad, pbSave, pbExport, pbZoom, pbFind, pbOutline, pbPageSetup, pbTools, pbEdit, "
                u"pbNavigator, pbExportQuick, pbNoClose, pbNoFullScreen, pbNoEmail");
  // Follows the declaration in report_options.h: zmPageWidth is value 2 in both.
  sc.AddEnum(u"TqvxZoomMode", u"zmDefault, zmWholePage, zmPageWidth, zmManyPages");
  sc.AddEnum(u"TqvxPrintPages", u"ppAll, ppOdd, ppEven");
  sc.AddEnumSet(u"TqvxDMPFontStyles",
                u"fsxBold, fsxItalic, fsxUnderline, fsxSuperScript, fsxSubScript, fsxCondensed, fsxWide, fsx12cpi, "
                u"fsx15cpi");
  sc.AddEnum(u"TqvxRangeBegin", u"rbFirst, rbCurrent");
  sc.AddEnum(u"TqvxRangeEnd", u"reLast, reCurrent, reCount");
  sc.AddEnum(u"TqvxFieldType", u"fftNumeric, fftString, fftBoolean");
  sc.AddEnum(u"TqvxFormatKind", u"fkText, fkNumeric, fkDateTime, fkBoolean");

  // Returns the new registration so that ClassMembers can attach members to it; classes with
  // nothing to attach discard it.
  auto add = [&sc](TClass c, const char16_t* ancestor) { return sc.AddClass(c, ancestor); };
  (void)add(TJPEGImage::StaticClass(), u"TGraphic");
  (void)add(TPngImage::StaticClass(), u"TGraphic");
  // The string-list members come from the class-library bindings.
  if (sc.FindClass(u"TPersistent") != nullptr) {
    // The test for TPersistent shows whether the class-library bindings are present. Without them
    // the two list classes are left out, as the ancestor they name comes from there.
    ClassMembers(add(TWideStrings::StaticClass(), u"TStrings"), WideStringsCall).Constructor(u"constructor Create");
    (void)add(TqvxWideStrings::StaticClass(), u"TStrings");
  }
  // The handlers are given as call, read and write. A name declared here needs a branch in the
  // matching handler, in upper case: FindObject arrives as FINDOBJECT. The last argument of
  // Property marks it as writable, which among these only Parent is.
  ClassMembers(add(TqvxComponent::StaticClass(), u"TComponent"), ComponentCall, ComponentRead, ComponentWrite)
      .Method(u"procedure Clear")
      .Method(u"function FindObject(s: String): TqvxComponent")
      .Method(u"procedure LoadFromStream(Stream: TStream)")
      .Method(u"procedure SaveToStream(Stream: TStream; SaveChildren: Boolean = True)")
      .Method(u"procedure SetBounds(ALeft, ATop, AWidth, AHeight: Extended)")
      .Property(u"Objects", u"TList")
      .Property(u"AllObjects", u"TList")
      .Property(u"Parent", u"TqvxComponent", true)
      .Property(u"Page", u"TqvxPage")
      .Property(u"AbsLeft", u"Extended")
      .Property(u"AbsTop", u"Extended");
  (void)add(TqvxReportComponent::StaticClass(), u"TqvxComponent");
  (void)add(TqvxDialogComponent::StaticClass(), u"TqvxReportComponent");
  // For Indexed the last argument means read-only, the reverse of Property's, so these four arrive
  // only with the ending .GET.
  ClassMembers(add(TqvxDataSet::StaticClass(), u"TqvxDialogComponent"), DataSetCall, DataSetRead)
      .Method(u"procedure Open")
      .Method(u"procedure Close")
      .Method(u"procedure First")
      .Method(u"procedure Next")
      .Method(u"procedure Prior")
      .Method(u"function Eof: Boolean")
      .Method(u"function FieldsCount: Integer")
      .Method(u"function HasField(const fName: String): Boolean")
      .Method(u"function IsBlobField(const fName: String): Boolean")
      .Method(u"function RecordCount: Integer")
      .Method(u"procedure GetFieldList(List: TStrings)")
      .Property(u"RecNo", u"Integer")
      .Indexed(u"DisplayText", u"String", u"String", true)
      .Indexed(u"DisplayWidth", u"String", u"Integer", true)
      .Indexed(u"FieldType", u"String", u"TqvxFieldType", true)
      .Indexed(u"Value", u"String", u"Variant", true);
  (void)add(TqvxUserDataSet::StaticClass(), u"TqvxDataSet");
  (void)add(TqvxCustomDBDataSet::StaticClass(), u"TqvxDataSet");
  // No reader or writer is passed, as the class adds just one method to what reflection gives.
  ClassMembers(add(TqvxDialogControl::StaticClass(), u"TqvxReportComponent"), DialogControlCall)
      .Method(u"procedure SetFocus");
  (void)add(TqvxFrameLine::StaticClass(), u"TPersistent");
  (void)add(TqvxFrame::StaticClass(), u"TPersistent");
  ClassMembers(add(TqvxView::StaticClass(), u"TqvxReportComponent"), ViewCall, ViewRead, ViewWrite)
      .Property(u"TagStr", u"String", true);
  (void)add(TqvxShapeView::StaticClass(), u"TqvxView");
  // Declared at this level so that memo and line views, which name it as their ancestor, share the
  // one handler.
  ClassMembers(add(TqvxStretcheable::StaticClass(), u"TqvxView"), StretcheableCall)
      .Method(u"function CalcHeight: Extended");
  (void)add(TqvxHighlight::StaticClass(), u"TPersistent");
  (void)add(TqvxFormat::StaticClass(), u"TPersistent");
  // Lines is declared with the script-side type TWideStrings, although the object returned is the
  // memo's own list. Value carries no writable mark, in line with MemoWrite.
  ClassMembers(add(TqvxCustomMemoView::StaticClass(), u"TqvxStretcheable"), MemoCall, MemoRead, MemoWrite)
      .Method(u"function CalcWidth: Extended")
      .Property(u"Text", u"String", true)
      .Property(u"AnsiText", u"String", true)
      .Property(u"Lines", u"TWideStrings", true)
      .Property(u"Value", u"Variant");
  (void)add(TqvxMemoView::StaticClass(), u"TqvxCustomMemoView");
  (void)add(TqvxSysMemoView::StaticClass(), u"TqvxCustomMemoView");
  (void)add(TqvxCustomLineView::StaticClass(), u"TqvxStretcheable");
  (void)add(TqvxLineView::StaticClass(), u"TqvxCustomLineView");
  ClassMembers(add(TqvxPictureView::StaticClass(), u"TqvxView"), PictureCall)
      .Method(u"procedure LoadFromFile(filename: String)");
  (void)add(TqvxSubreport::StaticClass(), u"TqvxView");
  ClassMembers(add(TqvxBand::StaticClass(), u"TqvxReportComponent"), BandCall, BandRead)
      .Property(u"Overflow", u"Boolean");
  (void)add(TqvxDataBand::StaticClass(), u"TqvxBand");
  (void)add(TqvxHeader::StaticClass(), u"TqvxBand");
  (void)add(TqvxFooter::StaticClass(), u"TqvxBand");
  // These bands differ only in class and add no script members of their own, so one ancestor,
  // TqvxDataBand, serves the whole list.
  for (TClass c : {TqvxMasterData::StaticClass(), TqvxDetailData::StaticClass(), TqvxSubdetailData::StaticClass(),
                   TqvxDataBand4::StaticClass(), TqvxDataBand5::StaticClass(), TqvxDataBand6::StaticClass()}) {
    (void)add(c, u"TqvxDataBand");
  }
  // Registered directly under TqvxBand, so they get Overflow but are not data bands to a script.
  for (TClass c : {TqvxPageHeader::StaticClass(), TqvxPageFooter::StaticClass(), TqvxColumnHeader::StaticClass(),
                   TqvxColumnFooter::StaticClass(), TqvxGroupHeader::StaticClass(), TqvxGroupFooter::StaticClass(),
                   TqvxReportTitle::StaticClass(), TqvxReportSummary::StaticClass(), TqvxChild::StaticClass(),
                   TqvxOverlay::StaticClass(), TqvxNullBand::StaticClass()}) {
    (void)add(c, u"TqvxBand");
  }
  (void)add(TqvxPage::StaticClass(), u"TqvxComponent");
  (void)add(TqvxReportPage::StaticClass(), u"TqvxPage");
  // ModalResult is writable so that a script can set the dialog's result itself; ShowModal returns
  // it when the dialog ends.
  ClassMembers(add(TqvxDialogPage::StaticClass(), u"TqvxPage"), DialogPageCall, DialogPageRead, DialogPageWrite)
      .Method(u"function ShowModal: Integer")
      .Property(u"ModalResult", u"Integer", true);
  (void)add(TqvxDataPage::StaticClass(), u"TqvxPage");
  // DestroyForms needs its own reader and writer because it is reached through accessor methods;
  // OptionsCall only fills the place of a method handler.
  ClassMembers(add(TqvxEngineOptions::StaticClass(), u"TPersistent"), OptionsCall, EngineOptionsRead,
               EngineOptionsWrite)
      .Property(u"DestroyForms", u"Boolean", true);
  (void)add(TqvxPrintOptions::StaticClass(), u"TPersistent");
  (void)add(TqvxPreviewOptions::StaticClass(), u"TPersistent");
  (void)add(TqvxReportOptions::StaticClass(), u"TPersistent");
  (void)add(TqvxVariable::StaticClass(), u"TCollectionItem");
  // Default makes Variables the property used when the object itself is indexed. The last
  // argument, false, leaves it writable, so .GET and .SET both reach VariablesCall.
  ClassMembers(add(TqvxVariables::StaticClass(), u"TCollection"), VariablesCall)
      .Constructor(u"constructor Create")
      .Default(u"Variables", u"String", u"Variant", false);
  (void)add(TqvxStyleItem::StaticClass(), u"TCollectionItem");
  // Items is indexed by position with an Integer; to look a style up by name a script calls Find.
  ClassMembers(add(TqvxStyles::StaticClass(), u"TCollection"), StylesCall)
      .Constructor(u"constructor Create(AReport: TqvxReport)")
      .Default(u"Items", u"Integer", u"TqvxStyleItem", false)
      .Method(u"function Add: TqvxStyleItem")
      .Method(u"function Find(const Name: String): TqvxStyleItem")
      .Method(u"procedure Apply")
      .Method(u"procedure GetList(List: TStrings)")
      .Method(u"procedure LoadFromFile(const FileName: String)")
      .Method(u"procedure LoadFromStream(Stream: TStream)")
      .Method(u"procedure SaveToFile(const FileName: String)")
      .Method(u"procedure SaveToStream(Stream: TStream)");
  // The index type is Variant here, where TqvxVariables takes a String, and ArrayCall passes it on
  // unconverted.
  ClassMembers(add(TqvxArray::StaticClass(), u"TCollection"), ArrayCall)
      .Constructor(u"constructor Create")
      .Default(u"Variables", u"Variant", u"Variant", false);
  // Passed by address, so a script works on the very object qvxGlobalVariables returns and its
  // changes remain after the script ends.
  sc.AddLastingObject(u"qvxGlobalVariables", &qvxGlobalVariables());
  // With TqvxComponent as ancestor the report also offers Clear and the stream methods; these go
  // through ComponentCall and its check for a running report.
  ClassMembers(add(TqvxReport::StaticClass(), u"TqvxComponent"), ReportCall, ReportRead, ReportWrite)
      .Method(u"function Calc(const Expr: String): Variant")
      .Method(u"function GetDataset(const Alias: String): TqvxDataset")
      .Method(u"function LoadFromFile(const FileName: String): Boolean")
      .Method(u"procedure SaveToFile(const FileName: String)")
      .Method(u"procedure ShowReport")
      .Property(u"Terminated", u"Boolean", true)
      .Property(u"Variables", u"TqvxVariables")
      .Property(u"Styles", u"TqvxStyles");
  // FreeSpace and GetAnchorPage return values; the other methods act on the engine, and their 0
  // result has no meaning.
  ClassMembers(add(TqvxCustomEngine::StaticClass(), u"TPersistent"), EngineCall)
      .Method(u"procedure AddAnchor(const Text: String)")
      .Method(u"procedure NewPage")
      .Method(u"procedure NewColumn")
      .Method(u"procedure ShowBand(Band: TqvxBand)")
      .Method(u"procedure StopReport")
      .Method(u"function FreeSpace: Extended")
      .Method(u"function GetAnchorPage(const Text: String): Integer");
  // AddItem declares only the text, because OutlineCall supplies the vertical position from the
  // engine.
  ClassMembers(add(TqvxCustomOutline::StaticClass(), u"TPersistent"), OutlineCall)
      .Method(u"procedure AddItem(const Text: String)")
      .Method(u"procedure LevelRoot")
      .Method(u"procedure LevelUp");

  // The last argument is the category the function is filed under; the name in the declaration is
  // what DateFunction compares, in upper case.
  sc.AddMethod(u"function DayOf(Date: TDateTime): Integer", DateFunction, u"ctDate");
  sc.AddMethod(u"function MonthOf(Date: TDateTime): Integer", DateFunction, u"ctDate");
  sc.AddMethod(u"function YearOf(Date: TDateTime): Integer", DateFunction, u"ctDate");
  // Declared here for its signature and category. If the call did reach DeclaredOnly it would give
  // 0 and not one of the two values.
  sc.AddMethod(u"function IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant", DeclaredOnly, u"ctOther");
  // Band and Flags are optional and default to 0, so SUM can be called with the expression alone.
  // COUNT takes no expression: its first argument is already the band.
  for (const char16_t* decl : {u"function SUM(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                               u"function AVG(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                               u"function MIN(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                               u"function MAX(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                               u"function COUNT(Band: Variant = 0; Flags: Integer = 0): Variant"}) {
    sc.AddMethod(decl, DeclaredOnly, u"ctAggregate");
  }
}

}  // namespace report
