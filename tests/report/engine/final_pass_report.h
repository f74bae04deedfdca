// A double pass whose final pass runs again: 60 rows "M" whose text, 12 px
// wide, is one word, or, when it grows, one short word until the page
// count is known and three after (so the final pass takes more pages than
// the first and runs again). The fixture of the tests of what a report's
// script holds from one final pass to the next.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

#include "platform/classes/string_list.h"
#include "platform/core/sysexcept.h"
#include "platform/core/ustring.h"
#include "report/engine/engine.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/preview_base.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/variables.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

// A report's script in one language.
struct ScriptCase {
  const char16_t* language;
  const char16_t* text;
};

class FinalPassReportTest : public ReportTest {
 protected:
  // The report in `language`: each row runs MBefore of `script`, each
  // page's header PageStart (with page_header_), the report's start and
  // stop Start and Stop.
  void Build(const char16_t* language, const char16_t* script, bool grows) {
    NewRowsReport(&row_value_);
    rows_->SetRangeEndCount(60);
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 30, 20);
    rows->SetDataSet(rows_.get());
    rows->SetStretched(true);
    rows->SetOnBeforePrint(u"MBefore");
    const bool pascal = platform::String(language) == u"PascalScript";
    const char16_t* text = !grows ? u"x"
                           : pascal ? u"[IIF(<TotalPages#> > 0, 'xx xx xx', 'x')]"
                                    : u"[IIF(<TotalPages#> > 0, \"xx xx xx\", \"x\")]";
    AddTextTo(rows, u"MText", text, 0, 0, 12, 20)->SetStretchMode(smActualHeight);
    if (page_header_) Band<TqvxPageHeader>(u"PH", 0, 10)->SetOnBeforePrint(u"PageStart");
    report_->SetOnStartReport(u"Start");
    report_->SetOnStopReport(u"Stop");
    report_->SetScriptLanguage(language);
    report_->ScriptText()->SetText(script);
    report_->EngineOptions()->SetDoublePass(true);
    final_passes_ = 0;
    report_->OnProgress = [this](TqvxReport* sender, TqvxProgressType type, int page) {
      if (type == ptRunning && page == 1 && sender->Engine()->FinalPass()) ++final_passes_;
    };
  }
  // Prepares the report built; an error raised is kept in errors_.
  void PrepareBuilt() {
    try {
      prepared_ = report_->PrepareReport();
      errors_ = Utf8(report_->Errors()->Text());
    } catch (const platform::Exception& e) {
      prepared_ = false;
      errors_ = "raised " + Utf8(e.Message());
    }
  }
  // Build, then prepare without errors.
  void Run(const char16_t* language, const char16_t* script, bool grows = true) {
    Build(language, script, grows);
    PrepareBuilt();
    EXPECT_TRUE(prepared_);
    EXPECT_EQ(errors_, "");
  }
  // Runs the script of each case (a final pass run again), then `check`,
  // the case's language in the trace.
  void RunEach(std::span<const ScriptCase> cases, const std::function<void()>& check) {
    for (const ScriptCase& c : cases) {
      SCOPED_TRACE(Utf8(c.language));
      Run(c.language, c.text);
      if (!prepared_) continue;
      EXPECT_GT(final_passes_, 1);
      check();
    }
  }
  std::string Var(const char16_t* name) const {
    return Utf8(platform::VarToStr(report_->Variables()->Get(name)));
  }

  std::function<void(const platform::String&, platform::Variant&)> row_value_ =
      [](const platform::String&, platform::Variant&) {};
  bool page_header_ = false;
  int final_passes_ = 0;
  bool prepared_ = false;
  std::string errors_;
};

}  // namespace
}  // namespace report::engine_test
