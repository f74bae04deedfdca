// Page and column footers as they print at the end of a page: grown by a
// subreport printed on them, and asking for a new page; on 100 x 100 mm
// pages without margins.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class PrintingFooterTest : public EngineTest {
 protected:
  // A column footer, or else a page footer, "F" 20 high at `top`.
  TqvxBand* AddFooter(bool column_footer, Extended top) {
    if (column_footer) return AddBand<TqvxColumnFooter>(u"F", top, 20);
    return AddBand<TqvxPageFooter>(u"F", top, 20);
  }
};

// A page or column footer that does not stretch, with a subreport printed
// on it, grows with the subreport's rows as it prints (60 for three rows of
// 20): the room above it is reckoned with that height, not its designed 20.
TEST_F(PrintingFooterTest, AFooterGrowingWithASubreportPrintedOnItKeepsItsRoom) {
  for (const bool column_footer : {false, true}) {
    SCOPED_TRACE(column_footer ? "column footer" : "page footer");
    NewReport();
    TqvxBand* footer = AddFooter(column_footer, 300);
    AddMemo(footer, u"FText", u"f");
    AddSubreportTo(footer, u"Sub", 150, 0, 100, 20, AddInnerPage(20, 3, 20))->SetPrintOnParent(true);
    AddRowsMaster(u"M", 30, 50);
    rows_->SetRangeEndCount(10);
    Prepare();
    EXPECT_EQ(BandCollisions(pages_, 377.953), std::vector<std::string>{});
    EXPECT_EQ(BandTexts(pages_, u"M"), "1 2 3 4 5 6 | 7 8 9 10");
  }
}

// A new page asked for (a script's Engine.NewPage) while a page or column
// footer prints at the end of a page: that page is ending anyway, and the
// footer is not printed again over the next page's first row.
TEST_F(PrintingFooterTest, ANewPageAskedForByAFooterEndingThePageLeavesTheNextPageAsItWas) {
  for (const bool column_footer : {false, true}) {
    SCOPED_TRACE(column_footer ? "column footer" : "page footer");
    NewReport();
    TqvxBand* footer = AddFooter(column_footer, column_footer ? 280 : 300);
    AddMemo(footer, u"FText", u"[Page#]");
    AddRowsMaster(u"M", 30, 100);
    rows_->SetRangeEndCount(5);
    bool asked = false;
    report_->OnBeforePrint = [this, footer, &asked](TqvxReportComponent* sender) {
      if (sender == footer && !std::exchange(asked, true)) report_->Engine()->NewPage();
    };
    Prepare();
    EXPECT_EQ(BandCollisions(pages_, 377.953), std::vector<std::string>{});
    EXPECT_EQ(BandTexts(pages_, u"M"), "1 2 3 | 4 5");
  }
}

}  // namespace
}  // namespace report::engine_test
