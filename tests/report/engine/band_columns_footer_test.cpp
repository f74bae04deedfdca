// The column footer below the rows of a band of columns: right below the
// rows that stay in its page or column, after a kept block took a row of
// columns along, and after a row of columns went on over a break.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/engine/band_columns_rows.h"

namespace report::engine_test {
namespace {

class BandColumnsFooterTest : public BandColumnsRowsTest {};

// A kept group whose row of columns ends past the room (an event leaves a
// gap below its second row) moves on whole, in one page column or two;
// the column footer it leaves follows the rows that stay. (It printed at
// the foot of the room, below the rows of columns the group took along.)
TEST_F(BandColumnsFooterTest, AKeptBlockTakingARowOfColumnsAlongLeavesNoGapAboveTheFooter) {
  struct Case {
    int page_columns;
    Extended title;
    Extended gap;
    std::string first_page;
  };
  const std::vector<Case> cases{
      {1, 200, 150, "T@0,0 GH:G0@0,200 M:1@0,220 M:2@80,220 M:3@0,240 CF@0,260 PF@0,357.95"},
      {2, 0, 260,
       "GH:G0@0,0 M:1@0,20 M:2@80,20 M:3@0,40 CF@0,60 GH:G1@188.98,0 M:4@188.98,20 M:5@268.98,20 M:6@188.98,300 "
       "CF@188.98,320 PF@0,357.95"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_columns);
    NewReport();
    page_->SetColumns(c.page_columns);
    if (c.title > 0) AddBand<TqvxReportTitle>(u"T", 0, c.title);
    AddKeptGroup();
    auto* master = AddColumnsMaster(40, 80, 2);
    AddFooters();
    // Row 5, in the second column: the gap takes its row of columns past
    // the room, not past an empty column's.
    GapAfter(master, 4, c.gap);
    rows_->SetRangeEndCount(c.page_columns == 1 ? 6 : 9);
    Prepare();
    const std::string places = Places();
    EXPECT_EQ(places.substr(0, places.find(" |")), c.first_page) << places;
  }
}

// A row of columns going on over a break: the next column footer goes
// below what printed on the new page, not at the bottom the row of
// columns had on the page before. (Row 1 ended at 300 on page 1, and page
// 2's footer printed there, below a gap, when row 2's detail moved on.)
TEST_F(BandColumnsFooterTest, ARowOfColumnsCarriedOverABreakEndsItsFooterOnTheNewPage) {
  auto* master = AddColumnsMaster(20, 80, 2);
  master->SetAllowSplit(true);
  // One detail row of 280 below each row.
  AddDetails(280, 80);
  AddBand<TqvxColumnFooter>(u"CF", 350, 15);
  // Row 2 is taller than a page, its tail at its bottom: it splits over
  // the next one.
  auto* tail = AddTextTo(master, u"Tail", u"t[Rows.\"N\"]", 40, 0, 40, 20);
  report_->OnBeforePrint = [this, master, tail](TqvxReportComponent* sender) {
    if (sender != master) return;
    master->SetHeight(rows_->RecNo() == 1 ? 500 : 20);
    tail->SetTop(master->Height() - 20);
  };
  rows_->SetRangeEndCount(2);
  Prepare();
  EXPECT_EQ(Places(),
            "M:1@0,0 D:d1@0,20 M:2@80,0 CF@0,300 | M:t2@0,0 CF@0,137.05 | D:d2@0,0 CF@0,280");
}

}  // namespace
}  // namespace report::engine_test
