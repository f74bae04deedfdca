// A last row kept with its footer whose subreport prints in band columns:
// when the block moves on, the row leaves the totals of the page it left.
#include <gtest/gtest.h>

#include <string>

#include "report/model/band.h"
#include "report/model/page.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class FooterSubreportColumnsTotalsTest : public EngineTest {};

// Three rows of M kept with the footer F, whose subreport prints Inner in
// two columns (15 high) below it. The rows of columns run past page 1
// (below a title of 200; or M's rows 100 high, in a kept group): the last
// row of M goes on with F to page 2. The page footer counts M's rows
// where they print. (Page 1 said 5: taken back, the row's totals went
// over those the row of columns had set below it.)
TEST_F(FooterSubreportColumnsTotalsTest, TheLastRowMovedOnWithTheFooterLeavesThePagesCount) {
  struct Case {
    bool grouped;
    Extended title;
    Extended row;
    int inner_rows;
  };
  for (const Case& c : {Case{false, 200, 20, 20}, Case{true, 10, 100, 12}}) {
    SCOPED_TRACE(c.grouped);
    NewReport();
    AddBand<TqvxReportTitle>(u"T", 0, c.title);
    if (c.grouped) {
      auto* group = AddGroupTo(page_, u"GH", 10, 20, u"Rows.\"G\"", 160);
      AddMemo(group, u"GroupText", u"G[Rows.\"G\"]");
      group->SetKeepTogether(true);
    }
    AddRowsMaster(u"M", 40, c.row)->SetKeepFooter(true);
    auto* footer = AddBand<TqvxFooter>(u"F", 200, 20);
    AddMemo(footer, u"FText", u"f");
    auto* inner = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 10, 15, 80);
    inner_band->SetRowCount(c.inner_rows);
    InColumns(inner_band, 2, 80);
    AddTextTo(inner_band, u"InnerText", u"s[Line#]", 0, 0, 40, 15);
    AddSubreportTo(footer, u"Sub", 0, 20, 160, 0, inner)->SetPrintOnParent(false);
    AddTextTo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"Count", u"[COUNT(M)] [SUM(<Rows.\"N\">, M)]", 0, 0, 100,
              20);
    rows_->SetRangeEndCount(3);
    Prepare();
    const std::string places = BandsByPage(pages_, BandTextAtPlace);
    EXPECT_EQ(places.substr(places.find('|'), 10), "| M:3@0,0 ") << places;
    EXPECT_EQ(NamedTextsByPage(pages_, u"Count"), "2 3 | 1 3 ") << places;
  }
}

}  // namespace
}  // namespace report::engine_test
