// A kept block moved on to the next page or page column: begun at a row in
// a later band column it starts its row of columns there, output goes on
// below it as far as it moved, and below reprinted headers grown there it
// ends where the column ends.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/report/engine/band_columns_rows.h"

namespace report::engine_test {
namespace {

class BandColumnsMoveTest : public BandColumnsRowsTest {
 protected:
  // `page_columns` page columns. The band M over Rows in 3 band columns 60
  // wide, each row kept with its detail D (one row) whose height by row
  // (from 1) is `detail_height`.
  void Build(int page_columns, std::function<Extended(int row)> detail_height) {
    page_->SetColumns(page_columns);
    AddColumnsMaster(20, 60, 3)->SetKeepTogether(true);
    auto* detail = AddDetails(20, 60);
    AddFooters();
    report_->OnBeforePrint = [this, detail, detail_height](TqvxReportComponent* sender) {
      if (sender == detail) detail->SetHeight(detail_height(rows_->RecNo() + 1));
    };
  }
  // `places` from the first band that `from` starts up to the page footer
  // after it; empty when no band starts so.
  static std::string Landing(const std::string& places, const std::string& from) {
    const size_t at = places.find(from);
    if (at == std::string::npos) return {};
    const std::string landing = places.substr(at);
    return landing.substr(0, landing.find(" PF"));
  }
  // Every page as "Name:text@left,top-bottom" of its bands.
  std::string PlacesDown() const {
    return BandsByPage(
        pages_, [](TqvxComponent* band) { return BandTextAtPlace(band) + "-" + Number(band->Top() + band->Height()); });
  }
};

// Rows 1-3 fill a row of columns; row 5 (band column 2) or 6 (band column
// 3) of the next one does not fit with its 300 high detail and moves on
// whole, to the next page or page column. It lands in the first band
// column there, its detail below it and the next rows beside it (the row
// landed in its own band column, its detail in the first, and the next
// rows below the row in the columns right of the detail).
TEST_F(BandColumnsMoveTest, ARowMovedOnFromALaterBandColumnStartsItsRowOfColumns) {
  struct Case {
    int page_columns;
    int moving;
    std::string landing;  // from the moving row on
  };
  const std::vector<Case> cases{
      {1, 5, "M:5@0,0 D:d5@0,20 M:6@60,0 D:d6@60,20 M:7@120,0 D:d7@120,20 CF@0,320 PF@0,357.95 | "
             "M:8@0,0 D:d8@0,20 M:9@60,0 D:d9@60,20 M:10@120,0 D:d10@120,20 CF@0,40 PF@0,357.95"},
      {1, 6, "M:6@0,0 D:d6@0,20 M:7@60,0 D:d7@60,20 M:8@120,0 D:d8@120,20 CF@0,320 PF@0,357.95 | "
             "M:9@0,0 D:d9@0,20 M:10@60,0 D:d10@60,20 CF@0,40 PF@0,357.95"},
      {2, 5, "M:5@188.98,0 D:d5@188.98,20 M:6@248.98,0 D:d6@248.98,20 M:7@308.98,0 D:d7@308.98,20 "
             "CF@188.98,320 PF@0,357.95 | "
             "M:8@0,0 D:d8@0,20 M:9@60,0 D:d9@60,20 M:10@120,0 D:d10@120,20 CF@0,40 PF@0,357.95"},
      {2, 6, "M:6@188.98,0 D:d6@188.98,20 M:7@248.98,0 D:d7@248.98,20 M:8@308.98,0 D:d8@308.98,20 "
             "CF@188.98,320 PF@0,357.95 | "
             "M:9@0,0 D:d9@0,20 M:10@60,0 D:d10@60,20 CF@0,40 PF@0,357.95"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page_columns) + " page columns, row " + std::to_string(c.moving));
    NewReport();
    Build(c.page_columns, [moving = c.moving](int row) { return row == moving ? 300 : 20; });
    rows_->SetRangeEndCount(10);
    Prepare();
    const std::string places = Places();
    const std::string moving = "M:" + std::to_string(c.moving) + "@";
    ASSERT_NE(places.find(moving), std::string::npos) << places;
    EXPECT_EQ(places.substr(places.find(moving)), c.landing) << places;
  }
}

// Two page columns on a page 40 mm (151.18) high. Row 2, 40 high, kept
// with its child of 21, fits column 1 alone, not with its child: both move
// to column 2, reckoned below the group header reprinted there as high as
// it printed (17). Its events make it 70 there, and the row, which cannot
// split, reaches 10.82 past the page footer's top (136.18). Its objects
// end at 127: the blank below them is cut where the column ends, as on a
// new page, and the child, without objects, splits there (the row ran on
// over the footer, and output went on below it).
TEST_F(BandColumnsMoveTest, ARowMovedBelowAHeaderGrownInTheNextColumnEndsWhereTheColumnEnds) {
  report_ = NewTestReport(pages_);
  page_ = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page1", 100, 40);
  rows_ = AddRowsDataSet(report_.get(), &row_value_);
  rows_->SetRangeEndCount(2);
  page_->SetColumns(2);
  AddBandTo<TqvxPageHeader>(page_, u"PH", 30, 37, 377);
  auto* footer = AddBandTo<TqvxPageFooter>(page_, u"PF", 400, 15, 377);
  AddTextTo(footer, u"PFCount", u"[COUNT(M)]", 0, 0, 60, 15);
  auto* header = AddGroupTo(page_, u"GH", 80, 17, u"1");
  header->SetReprintOnNewPage(true);
  AddTextTo(header, u"GHText", u"g", 0, 0, 60, 17);
  auto* rows = AddRowsTo(page_, u"M", 120, 48, rows_.get());
  rows->SetChild(AddBandTo<TqvxChild>(page_, u"C", 200, 21));
  rows->SetKeepChild(true);
  int prints = 0;
  report_->OnBeforePrint = [this, header, rows, &prints](TqvxReportComponent* sender) {
    if (sender == header && prints++ > 0) header->SetHeight(70);
    if (sender == rows) rows->SetHeight(rows_->RecNo() == 0 ? 20 : 40);
  };
  Prepare();
  EXPECT_EQ(PlacesDown(),
            "PH@0,0-37 GH:g@0,37-54 M:1@0,54-74 C@0,74-95 GH:g@188.98,37-107 M:2@188.98,107-136.18 "
            "C@188.98,136.18-136.18 PF:2@0,136.18-151.18");
  // Nothing printed is lost.
  TqvxReportPage* page = pages_->PageAt(0);
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TqvxComponent* band = page->ObjectAt(i);
    if (band->Name() != u"M" || FirstText(band) != "2") continue;
    for (int k = 0; k < band->ObjectCount(); ++k)
      EXPECT_LE(band->ObjectAt(k)->Top() + band->ObjectAt(k)->Height(), band->Height());
  }
}

// Row 4's detail leaves a gap reaching past the room: its row of columns
// ends past it once row 6, in the third band column, is out, and row 6's
// block, still open, moves on alone. Ending the row of columns, it keeps
// its band column there, the next row starting a row of columns below it
// (put in the first band column, it had the next rows beside it below
// itself, not level with it).
TEST_F(BandColumnsMoveTest, ARowEndingARowOfColumnsPastTheRoomKeepsItsBandColumn) {
  struct Case {
    int page_columns;
    std::string landing;  // from row 6 on
  };
  const std::vector<Case> cases{
      {1, "M:6@120,0 D:d6@120,20 M:7@0,40 D:d7@0,60 M:8@60,40 D:d8@60,60 M:9@120,40 D:d9@120,60 CF@0,80"},
      {2, "M:6@308.98,0 D:d6@308.98,20 M:7@188.98,40 D:d7@188.98,60 M:8@248.98,40 D:d8@248.98,60 "
          "M:9@308.98,40 D:d9@308.98,60 CF@188.98,80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page_columns) + " page columns");
    NewReport();
    Build(c.page_columns, [](int) { return 20; });
    GapAfter(page_->FindObject(u"D"), 3, 270);
    rows_->SetRangeEndCount(9);
    Prepare();
    const std::string places = Places();
    EXPECT_EQ(Landing(places, "M:6@"), c.landing) << places;
  }
}

// Rows kept with their two details of 100 under a column footer; row 2's
// events leave 30 above it, and its second detail does not fit: the row
// moves on with its first detail, to the next page or page column, and
// the gap left above it stays behind in both (moving to the next column,
// it went below the row, between the row and its detail).
TEST_F(BandColumnsMoveTest, AGapLeftAboveAMovedBlockStaysBehindOnTheNextPageAsInTheNextColumn) {
  struct Case {
    int page_columns;
    std::string landing;  // from row 2 on
  };
  const std::vector<Case> cases{
      {1, "M:2@0,0-20 D:d2@0,20-120 D:d2@0,120-220 CF@0,220-235"},
      {2, "M:2@188.98,0-20 D:d2@188.98,20-120 D:d2@188.98,120-220 CF@188.98,220-235"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page_columns) + " page columns");
    NewReport();
    page_->SetColumns(c.page_columns);
    auto* master = AddRowsMaster(u"M", 20, 20);
    master->SetKeepTogether(true);
    AddDetails(100, 180);
    details_->SetRangeEndCount(2);
    AddFooters();
    report_->OnBeforePrint = [this, master](TqvxReportComponent* sender) {
      if (sender == master && rows_->RecNo() == 1) report_->Engine()->SetCurY(report_->Engine()->CurY() + 30);
    };
    rows_->SetRangeEndCount(2);
    Prepare();
    const std::string places = PlacesDown();
    EXPECT_EQ(Landing(places, "M:2@"), c.landing) << places;
  }
}

}  // namespace
}  // namespace report::engine_test
