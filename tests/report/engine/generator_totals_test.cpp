// Faults the layout generator's totals draw found: logical page numbers
// of groups numbered anew whose rows' cells run onto pages to the right,
// the last row kept with the rows' footer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class GeneratorTotalsTest : public EngineTest {};

// Two groups starting pages numbered anew, an inner group level with a
// footer, each row starting a page and its vertical cells running onto a
// page to the right, the last row kept with the rows' footer: every page
// of a group, to the right too, reports the group's page count, and the
// second group's pages count from 1, as without the kept footer (the page
// footer is left off the first page). Kept, the page to the right of the
// first group's last row was numbered as the second group's first: its
// cells were held until the second group's break had reset the numbers.
TEST_F(GeneratorTotalsTest, KeptFooterWithCellsToTheRightNumbersTheGroupsPagesAnew) {
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept);
    NewReport();
    report_->EngineOptions()->SetDoublePass(true);
    AddBand<TqvxReportTitle>(u"T", 5, 14);
    AddBand<TqvxPageHeader>(u"PH", 1, 36)->SetPrintOnFirstPage(false);
    auto* outer = AddBand<TqvxGroupHeader>(u"GM", 60, 30);
    outer->SetCondition(u"Rows.\"G\"");
    outer->SetStartNewPage(true);
    outer->SetResetPageNumbers(true);
    outer->SetReprintOnNewPage(true);
    auto* inner = AddBand<TqvxGroupHeader>(u"GH", 70, 25);
    inner->SetCondition(u"Rows.\"G\"");
    AddBand<TqvxGroupFooter>(u"GF", 170, 15);
    auto* master = AddRowsMaster(u"M", 110, 17);
    master->SetKeepFooter(kept);
    master->SetStartNewPage(true);
    AddMemo(master, u"VCell", u"v[Line#]", 100, 0, 12)->SetWidth(48);
    auto* vertical = AddBand<TqvxMasterData>(u"V", 105, 30);
    vertical->SetVertical(true);
    vertical->SetBounds(100, 105, 52, 27);
    vertical->SetRowCount(9);
    AddBand<TqvxFooter>(u"MF", 250, 15);
    auto* footer = AddBand<TqvxPageFooter>(u"PF", 330, 35);
    footer->SetPrintOnFirstPage(false);
    AddMemo(footer, u"PageNo", u"[Page]/[TotalPages] [Page#]");
    rows_->SetRangeEndCount(5);
    Prepare();
    std::vector<std::string> numbers;
    for (int p = 0; p < pages_->Count(); ++p)
      if (TqvxCustomMemoView* memo = FindMemo(pages_->PageAt(p), u"PageNo")) numbers.push_back(ShownText(memo));
    EXPECT_EQ(numbers,
              (std::vector<std::string>{"3/6 3", "4/6 4", "5/6 5", "6/6 6", "1/4 7", "2/4 8", "3/4 9", "4/4 10"}));
  }
}

}  // namespace
}  // namespace report::engine_test
