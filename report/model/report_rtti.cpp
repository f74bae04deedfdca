// Report script bindings.
#include "report/model/report_rtti.h"

#include "platform/core/sysexcept.h"
#include "platform/core/sysstr.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/db_dataset.h"
#include "report/model/engine_base.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/picture_view.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/shape_view.h"
#include "report/model/variables.h"
#include "script/helpers.h"
#include "script/script.h"

namespace report {

using namespace platform;
using script::TqsClassVariable;
using script::TqsMethodHelper;

namespace {

// Script calls on a nil object are run-time errors, never a crash.
template <typename T>
T* Instance(TObject* instance) {
  auto* object = dynamic_cast<T*>(instance);
  if (object == nullptr) throw EAccessViolation(u"Access violation");
  return object;
}

Variant Param(TqsMethodHelper* caller, int i) {
  return i < caller->Count() ? caller->Params(i)->GetValue() : Variant();
}

Variant ReportCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  TqvxReport* report = Instance<TqvxReport>(instance);
  if (SameText(name, u"Calc")) return report->Calc(VarToStr(Param(caller, 0)), report->Script(), true);
  if (SameText(name, u"PrepareScript")) return Variant(report->PrepareScript());
  return Variant();
}

Variant ComponentCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  TqvxComponent* component = Instance<TqvxComponent>(instance);
  if (SameText(name, u"FindObject")) {
    return script::qsObjectToVariant(component->FindObject(VarToStr(Param(caller, 0))));
  }
  if (SameText(name, u"Clear")) component->Clear();
  if (SameText(name, u"CreateUniqueName")) component->CreateUniqueName();
  return Variant();
}

Variant VariablesCall(TObject* instance, TClass, const String& name, TqsMethodHelper* caller) {
  TqvxVariables* variables = Instance<TqvxVariables>(instance);
  const String key = VarToStr(Param(caller, 0));
  if (SameText(name, u"Variables")) {
    if (caller->IsReadOnly() || caller->Count() < 2) return variables->Get(key);
  }
  if (SameText(name, u"AddVariable")) {
    variables->AddVariable(key, VarToStr(Param(caller, 1)), Param(caller, 2));
  } else if (SameText(name, u"DeleteCategory")) {
    variables->DeleteCategory(key);
  } else if (SameText(name, u"DeleteVariable")) {
    variables->DeleteVariable(key);
  } else if (SameText(name, u"IndexOf")) {
    return Variant(variables->IndexOf(key));
  }
  return Variant();
}

Variant VariablesIndex(TObject* instance, TClass, const String&, Variant& params) {
  TqvxVariables* variables = Instance<TqvxVariables>(instance);
  const String key = VarToStr(VarArrayGet(params, {0}));
  if (VarArrayHighBound(params, 1) >= 1) {
    variables->Set(key, VarArrayGet(params, {1}));
    return Variant();
  }
  return variables->Get(key);
}

}  // namespace

TqvxReportRTTI::TqvxReportRTTI(script::TqsScript* s) : TqsRTTIModule(s) {
  script::TqsScript& sc = *s;
  sc.AddConst(u"qv01cm", u"Extended", Variant(3.77953));
  sc.AddConst(u"qv1cm", u"Extended", Variant(37.7953));
  sc.AddConst(u"qv01in", u"Extended", Variant(9.6));
  sc.AddConst(u"qv1in", u"Extended", Variant(96));
  sc.AddConst(u"qv1CharX", u"Extended", Variant(9.6));
  sc.AddConst(u"qv1CharY", u"Extended", Variant(17));
  sc.AddConst(u"clTransparent", u"Integer", Variant(536870911));
  sc.AddConst(u"crHand", u"Integer", Variant(150));
  sc.AddConst(u"crZoom", u"Integer", Variant(151));
  sc.AddConst(u"crFormat", u"Integer", Variant(152));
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
  sc.AddEnum(u"TqvxZoomMode", u"zmDefault, zmWholePage, zmPageWidth, zmManyPages");
  sc.AddEnum(u"TqvxPrintPages", u"ppAll, ppOdd, ppEven");
  sc.AddEnum(u"TqvxRangeBegin", u"rbFirst, rbCurrent");
  sc.AddEnum(u"TqvxRangeEnd", u"reLast, reCurrent, reCount");
  sc.AddEnum(u"TqvxFieldType", u"fftNumeric, fftString, fftBoolean");

  // Classes, each after its ancestor.
  const struct {
    TClass (*cls)();
    const char16_t* ancestor;
  } classes[] = {
      {&TqvxComponent::StaticClass, u"TComponent"},
      {&TqvxReportComponent::StaticClass, u"TqvxComponent"},
      {&TqvxDialogComponent::StaticClass, u"TqvxReportComponent"},
      {&TqvxDataSet::StaticClass, u"TqvxDialogComponent"},
      {&TqvxUserDataSet::StaticClass, u"TqvxDataSet"},
      {&TqvxView::StaticClass, u"TqvxReportComponent"},
      {&TqvxStretcheable::StaticClass, u"TqvxView"},
      {&TqvxCustomMemoView::StaticClass, u"TqvxStretcheable"},
      {&TqvxMemoView::StaticClass, u"TqvxCustomMemoView"},
      {&TqvxSysMemoView::StaticClass, u"TqvxCustomMemoView"},
      {&TqvxCustomLineView::StaticClass, u"TqvxStretcheable"},
      {&TqvxLineView::StaticClass, u"TqvxCustomLineView"},
      {&TqvxShapeView::StaticClass, u"TqvxView"},
      {&TqvxPictureView::StaticClass, u"TqvxView"},
      {&TqvxSubreport::StaticClass, u"TqvxView"},
      {&TqvxPage::StaticClass, u"TqvxComponent"},
      {&TqvxReportPage::StaticClass, u"TqvxPage"},
      {&TqvxDialogPage::StaticClass, u"TqvxPage"},
      {&TqvxDataPage::StaticClass, u"TqvxPage"},
      {&TqvxBand::StaticClass, u"TqvxReportComponent"},
      {&TqvxReportTitle::StaticClass, u"TqvxBand"},
      {&TqvxReportSummary::StaticClass, u"TqvxBand"},
      {&TqvxPageHeader::StaticClass, u"TqvxBand"},
      {&TqvxPageFooter::StaticClass, u"TqvxBand"},
      {&TqvxHeader::StaticClass, u"TqvxBand"},
      {&TqvxFooter::StaticClass, u"TqvxBand"},
      {&TqvxDataBand::StaticClass, u"TqvxBand"},
      {&TqvxMasterData::StaticClass, u"TqvxDataBand"},
      {&TqvxDetailData::StaticClass, u"TqvxDataBand"},
      {&TqvxSubdetailData::StaticClass, u"TqvxDataBand"},
      {&TqvxDataBand4::StaticClass, u"TqvxDataBand"},
      {&TqvxDataBand5::StaticClass, u"TqvxDataBand"},
      {&TqvxDataBand6::StaticClass, u"TqvxDataBand"},
      {&TqvxGroupHeader::StaticClass, u"TqvxBand"},
      {&TqvxGroupFooter::StaticClass, u"TqvxBand"},
      {&TqvxChild::StaticClass, u"TqvxBand"},
      {&TqvxColumnHeader::StaticClass, u"TqvxBand"},
      {&TqvxColumnFooter::StaticClass, u"TqvxBand"},
      {&TqvxOverlay::StaticClass, u"TqvxBand"},
      {&TqvxNullBand::StaticClass, u"TqvxBand"},
      {&TqvxReport::StaticClass, u"TqvxComponent"},
      {&TqvxCustomEngine::StaticClass, u"TPersistent"},
      {&TqvxCustomOutline::StaticClass, u"TPersistent"},
      {&TqvxVariables::StaticClass, u"TCollection"},
      {&TqvxPreviewOptions::StaticClass, u"TPersistent"},
      {&TqvxPrintOptions::StaticClass, u"TPersistent"},
      {&TqvxReportOptions::StaticClass, u"TPersistent"},
      {&TqvxEngineOptions::StaticClass, u"TPersistent"},
      {&TqvxReportDataSets::StaticClass, u"TCollection"},
  };
  for (const auto& c : classes) (void)sc.AddClass(c.cls(), c.ancestor);

  if (TqsClassVariable* cv = sc.FindClass(u"TqvxComponent")) {
    cv->AddMethod(u"function FindObject(AName: String): TqvxComponent", ComponentCall);
    cv->AddMethod(u"procedure Clear", ComponentCall);
    cv->AddMethod(u"procedure CreateUniqueName", ComponentCall);
  }
  if (TqsClassVariable* cv = sc.FindClass(u"TqvxReport")) {
    cv->AddMethod(u"function Calc(const Expr: String): Variant", ReportCall);
    cv->AddMethod(u"function PrepareScript: Boolean", ReportCall);
  }
  if (TqsClassVariable* cv = sc.FindClass(u"TqvxVariables")) {
    cv->AddDefaultProperty(u"Variables", u"String", u"Variant", VariablesIndex);
    cv->AddMethod(u"procedure AddVariable(ACategory, AName: String; AValue: Variant)", VariablesCall);
    cv->AddMethod(u"procedure DeleteCategory(Name: String)", VariablesCall);
    cv->AddMethod(u"procedure DeleteVariable(Name: String)", VariablesCall);
    cv->AddMethod(u"function IndexOf(Name: String): Integer", VariablesCall);
  }
  sc.AddObject(u"qvxGlobalVariables", &qvxGlobalVariables());
}

}  // namespace report
