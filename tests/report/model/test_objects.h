// Test helper: the smallest page, band and text-like view a report tree
// needs, so the object model can be tried before the real pages, bands and
// text objects sit on it. The class names are the ones the model looks for
// (a page is a "TqvxPage", a band a "TqvxBand").
#pragma once

#include "platform/classes/class_registry.h"
#include "platform/core/variant.h"
#include "report/model/register.h"
#include "report/model/report.h"
#include "report/model/memo_view.h"
#include "report/model/view.h"

namespace report::model_test {

class TqvxPage : public TqvxReportComponent {
  PLATFORM_CLASS(TqvxPage, TqvxReportComponent)

 public:
  explicit TqvxPage(platform::TComponent* owner) : TqvxReportComponent(owner) {}
  void Draw(platform::TCanvas*, Extended, Extended, Extended, Extended) override {}
};

class TqvxBand : public TqvxReportComponent {
  PLATFORM_CLASS(TqvxBand, TqvxReportComponent)

 public:
  explicit TqvxBand(platform::TComponent* owner) : TqvxReportComponent(owner) {}
  void Draw(platform::TCanvas*, Extended, Extended, Extended, Extended) override {}
};

class TqvxDialogPage : public TqvxReportComponent {
  PLATFORM_CLASS(TqvxDialogPage, TqvxReportComponent)

 public:
  explicit TqvxDialogPage(platform::TComponent* owner) : TqvxReportComponent(owner) {}
  void Draw(platform::TCanvas*, Extended, Extended, Extended, Extended) override {}
};

// The text object of layouts.
using report::TqvxMemoView;

// A report whose expressions are looked up in a table.
class TqvxTestReport : public TqvxReport {
  PLATFORM_CLASS(TqvxTestReport, TqvxReport)

 public:
  explicit TqvxTestReport(platform::TComponent* owner) : TqvxReport(owner) {}
  platform::Variant Calc(const platform::String& expression) override {
    if (expression == u"Name") return platform::Variant(platform::String(u"Acme"));
    if (expression == u"1+2") return platform::Variant(3);
    return TqvxReport::Calc(expression);
  }
  TqvxView* self = nullptr;
  void SetSelfValue(TqvxView* view) override { self = view; }
};

// Registers the model and the helper classes (once).
void RegisterTestObjects();

}  // namespace report::model_test
