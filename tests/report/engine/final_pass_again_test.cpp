// A double pass whose final pass runs again (its pages came out other than
// those it read): what a script does in the final pass happens once.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/classes/string_list.h"
#include "platform/core/ustring.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

class FinalPassAgainTest : public ReportTest {
 protected:
  // 60 rows "M" whose text, 12 px wide, is one short word until the page
  // count is known and three after, so the final pass takes more pages
  // than the first and runs again. The script counts the rows the final
  // pass prints; the summary shows the count.
  void Build() {
    NewRowsReport(&row_value_);
    rows_->SetRangeEndCount(60);
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 30, 20);
    rows->SetDataSet(rows_.get());
    rows->SetStretched(true);
    rows->SetOnBeforePrint(u"MBefore");
    AddTextTo(rows, u"MText", u"[IIF(<TotalPages#> > 0, 'xx xx xx', 'x')]", 0, 0, 12, 20)
        ->SetStretchMode(smActualHeight);
    AddTextTo(Band<TqvxReportSummary>(u"S", 300, 20), u"SText", u"[n]", 0, 0, 60, 20);
    report_->EngineOptions()->SetDoublePass(true);
    report_->ScriptText()->SetText(
        u"var n: Integer;\r\n"
        u"procedure MBefore(Sender: TObject);\r\n"
        u"begin\r\n"
        u"  if Engine.FinalPass then n := n + 1;\r\n"
        u"end;\r\n"
        u"begin n := 0; end.");
  }

  std::vector<std::string> Texts(const char16_t* name) const {
    std::vector<std::string> out;
    ForEachText(pages_, [&](int, TqvxComponent*, TqvxCustomMemoView* memo) {
      if (memo->Name() == name) out.push_back(ShownText(memo));
    });
    return out;
  }

  std::function<void(const platform::String&, platform::Variant&)> row_value_;
};

// The final pass runs twice (it read 4 pages and made 16): the second
// starts from what the script held before the first, so the summary shows
// 60 for 60 rows (the count went on from the first: 120).
TEST_F(FinalPassAgainTest, AScriptCountingInTheFinalPassCountsEachRowOnce) {
  Build();
  Prepare();
  ASSERT_EQ(pages_->Count(), 16);
  EXPECT_EQ(Texts(u"SText"), std::vector<std::string>{"60"});
}

}  // namespace
}  // namespace report::engine_test
