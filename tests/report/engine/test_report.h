// Test helper: a report whose expressions are the names of the current
// row's values ("<Qty>" reads the row's Qty), so engine tests run over an
// in-memory table without a script.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "platform/core/variant.h"
#include "report/engine/preview_pages.h"
#include "report/model/engine_base.h"
#include "report/model/report.h"

namespace report::engine_test {

class TqvxRowReport : public TqvxReport {
  PLATFORM_CLASS(TqvxRowReport, TqvxReport)

 public:
  explicit TqvxRowReport(platform::TComponent* owner) : TqvxReport(owner) {}
  using TqvxReport::Calc;
  // The value of `expression` in Row; Null when absent.
  platform::Variant Calc(const platform::String& expression) override {
    auto it = Row.find(expression);
    return it == Row.end() ? platform::Variant::Null() : it->second;
  }
  std::map<platform::String, platform::Variant> Row;
};

// Text, page and top of the entry at `index` under the outline's current
// item; page and top are -1 when the entry has none.
std::tuple<std::string, int, int> OutlineEntryAt(TqvxCustomOutline* outline, int index);

// `pages` saved as a prepared-report file and loaded into `into`'s store.
TqvxPreviewPages* SavedAndLoaded(TqvxPreviewPages* pages, TqvxReport* into);

// Registers the report model and the helper class (once).
void RegisterEngineTestObjects();

}  // namespace report::engine_test
