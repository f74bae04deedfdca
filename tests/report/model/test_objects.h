// Test helper: the page, band and text object classes the tests build
// trees of, and a report whose expressions come from a small table.
#pragma once

#include "platform/classes/class_registry.h"
#include "platform/core/variant.h"
#include "report/model/register.h"
#include "report/model/report.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/view.h"

namespace report::model_test {

using report::TqvxBand;
using report::TqvxDialogPage;
using report::TqvxPage;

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
