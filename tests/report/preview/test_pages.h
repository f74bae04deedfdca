// Test helper: a report with one page holding a band of two text objects,
// and an engine stand-in that prepares a given number of pages from it
// through the prepared-page store, reporting progress as a run does.
#pragma once

#include <functional>
#include <memory>

#include "report/model/engine_base.h"
#include "report/model/report.h"

namespace report::preview_test {

// Page N (1-based) shows "Row N" and "Needle" on even pages, and has the
// outline item "Row N" at 40 pixels. The run stops at the report's
// Terminated.
class TFakeEngine : public TqvxCustomEngine {
  PLATFORM_CLASS(TFakeEngine, TqvxCustomEngine)

 public:
  explicit TFakeEngine(TqvxReport* report) : TqvxCustomEngine(report) {}
  bool Run() override;

  static int& PageCount();
};

// Registers the model, the engine layer, the preview window and the
// stand-in engine (once); reports made afterwards get the stand-in.
void RegisterPreviewTestObjects();
// The engine layer's own engine, to install for a report that runs it.
[[nodiscard]] TqvxEngineFactory& RealEngineClass();

// A report with Page1 > MasterData1 > Memo1 ("Row N" at 10,0) and Memo2
// (the word "Needle" on even pages, at 300,40).
std::unique_ptr<TqvxReport> MakeReport();

// Fills the store directly, as a finished run leaves it.
void FillPages(TqvxReport* report, int count);

}  // namespace report::preview_test
