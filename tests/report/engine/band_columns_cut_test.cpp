// A kept row of a band of columns cut from its page column: the column
// footer goes below the rows that stay in every band column, and the row
// moved on keeps the room it took where it lands.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/report/engine/band_columns_rows.h"

namespace report::engine_test {
namespace {

class BandColumnsCutTest : public BandColumnsRowsTest {
 protected:
  // Two page columns. The band M over Rows in 3 band columns 60 wide, each
  // row kept with its detail D (one row); their heights by row (from 1).
  void Build(std::function<Extended(int row)> master_height, std::function<Extended(int row)> detail_height) {
    page_->SetColumns(2);
    master_ = AddColumnsMaster(20, 60, 3);
    master_->SetKeepTogether(true);
    auto* detail = AddDetails(20, 60);
    AddFooters();
    report_->OnBeforePrint = [this, detail, master_height, detail_height](TqvxReportComponent* sender) {
      const int row = rows_->RecNo() + 1;
      if (sender == master_) master_->SetHeight(master_height(row));
      if (sender == detail) detail->SetHeight(detail_height(row));
    };
  }

  TqvxMasterData* master_ = nullptr;
};

// Row 1, 300 high, fills the first page column; rows 4-6 open the second
// and rows 7-9 follow them, row 8 reaching down to 260 in the second band
// column. Row 9, in the third, ends past the room with its detail (a tall
// one, or a gap an event leaves below it) and moves on whole to the next
// page: the footer of the page column goes below row 8's detail, not over
// it (below row 7's only) nor at the foot of the room.
TEST_F(BandColumnsCutTest, TheFooterGoesBelowTheRowsStayingInALaterBandColumn) {
  struct Case {
    const char* name;
    Extended detail;
    Extended gap;
  };
  for (const Case& c : {Case{"tall detail", 290, 0}, Case{"gap below the detail", 20, 270}}) {
    SCOPED_TRACE(c.name);
    NewReport();
    Build([](int row) { return row == 1 ? 300 : row == 8 ? 200 : 20; },
          [detail = c.detail](int row) { return row == 9 ? detail : 20; });
    GapAfter(page_->FindObject(u"D"), 8, c.gap);
    rows_->SetRangeEndCount(9);
    Prepare();
    const std::string places = Places();
    EXPECT_EQ(places.substr(0, places.find(" |")),
              "M:1@0,0 D:d1@0,300 M:2@60,0 D:d2@60,20 M:3@120,0 D:d3@120,20 CF@0,320 "
              "M:4@188.98,0 D:d4@188.98,20 M:5@248.98,0 D:d5@248.98,20 M:6@308.98,0 D:d6@308.98,20 "
              "M:7@188.98,40 D:d7@188.98,60 M:8@248.98,40 D:d8@248.98,240 CF@188.98,260 PF@0,357.95")
        << places;
  }
}

// A kept group whose last row so far ends past the room with a gap an
// event leaves below it moves on whole, to the next page as to the next
// column, and takes the gap along: its next row prints below it. (On a
// new page the row went right below the moved rows.)
TEST_F(BandColumnsCutTest, AGapBelowAMovedBlockGoesAlongToTheNextPageAsToTheNextColumn) {
  struct Case {
    int page_columns;
    int band_columns;
    Extended title;
    Extended gap;
    std::string landing;  // the page or column the group lands in
  };
  const std::vector<Case> cases{
      {1, 1, 0, 260, "GH:G1@0,0 M:4@0,20 M:5@0,40 M:6@0,320 CF@0,340 PF@0,357.95"},
      {1, 2, 200, 150, "GH:G1@0,0 M:4@0,20 M:5@80,20 M:6@0,190 CF@0,210 PF@0,357.95"},
      {2, 1, 0, 260, "GH:G1@188.98,0 M:4@188.98,20 M:5@188.98,40 M:6@188.98,320 CF@188.98,340 PF@0,357.95"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page_columns) + " page columns, " + std::to_string(c.band_columns) +
                 " band columns");
    NewReport();
    page_->SetColumns(c.page_columns);
    if (c.title > 0) AddBand<TqvxReportTitle>(u"T", 0, c.title);
    AddKeptGroup();
    auto* master = AddColumnsMaster(40, 80, c.band_columns);
    AddFooters();
    GapAfter(master, 4, c.gap);
    rows_->SetRangeEndCount(6);
    Prepare();
    const std::string places = Places();
    const size_t landing = c.page_columns == 1 ? places.find("| ") + 2 : places.find("GH:G1");
    EXPECT_EQ(places.substr(landing), c.landing) << places;
  }
}

}  // namespace
}  // namespace report::engine_test
