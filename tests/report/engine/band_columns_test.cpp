// A data band's own columns without a ColumnWidth: they share the band's
// page column, checked on 100 x 100 mm pages without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class BandColumnsTest : public EngineTest {
 protected:
  // Every page as "Name:text@left,top/width" of its bands.
  std::string Places() const {
    return BandsByPage(pages_,
                       [](TqvxComponent* band) { return BandTextAtPlace(band) + "/" + Number(band->Width()); });
  }
};

// Columns without a width share the band's width (its page column's, or
// the paper's) less their gaps, so the rows stand side by side and the
// last column ends at the right edge; a width of 0 or less is not written
// back. A set width keeps its meaning. (All columns printed at the left,
// over each other.)
TEST_F(BandColumnsTest, ColumnsWithoutAWidthShareTheBandsWidth) {
  struct Case {
    const char* what;
    int page_columns;
    Extended column_width;
    std::string places;
  };
  const std::vector<Case> cases{
      {"no width, one page column", 1, 0,
       "M:1@0,0/119.32 M:2@129.32,0/119.32 M:3@258.64,0/119.32 M:4@0,20/119.32 M:5@129.32,20/119.32"},
      {"a width below 0", 1, -5,
       "M:1@0,0/119.32 M:2@129.32,0/119.32 M:3@258.64,0/119.32 M:4@0,20/119.32 M:5@129.32,20/119.32"},
      {"no width, two page columns", 2, 0,
       "M:1@0,0/56.33 M:2@66.33,0/56.33 M:3@132.65,0/56.33 M:4@0,20/56.33 M:5@66.33,20/56.33"},
      {"a set width", 1, 100, "M:1@0,0/100 M:2@110,0/100 M:3@220,0/100 M:4@0,20/100 M:5@110,20/100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    page_->SetColumns(c.page_columns);
    auto* master = AddRowsMaster(u"M", 40, 20);
    master->SetColumns(3);
    master->SetColumnGap(10);
    master->SetColumnWidth(c.column_width);
    master->ObjectAt(0)->SetWidth(40);
    rows_->SetRangeEndCount(5);
    Prepare();
    EXPECT_EQ(Places(), c.places);
    EXPECT_EQ(BandCollisions(pages_, page_->PaperHeight() * qv01cm), std::vector<std::string>{}) << Places();
    EXPECT_EQ(master->ColumnWidth(), c.column_width);
  }
}

// A row's vertical cells stop at the right edge of its band column: with
// no width set, that is the column's share of the band. (Every cell went
// to a page to the right, the column being 0 wide.)
TEST_F(BandColumnsTest, VerticalCellsStayInAColumnWithoutAWidth) {
  auto* master = AddRowsMaster(u"M", 40, 40);
  master->SetColumns(2);
  master->ObjectAt(0)->SetWidth(40);
  AddMemo(master, u"VCell", u"v[Line#]", 100, 0)->SetWidth(40);
  auto* vertical = AddBand<TqvxMasterData>(u"V", 0, 0);
  vertical->SetVertical(true);
  vertical->SetBounds(100, 0, 40, 300);
  vertical->SetRowCount(2);
  rows_->SetRangeEndCount(2);
  Prepare();
  std::vector<std::string> cells;
  ForEachText(pages_, [&](int p, TqvxComponent* band, TqvxCustomMemoView* memo) {
    if (memo->Name() == u"VCell")
      cells.push_back(std::to_string(p + 1) + " " + ShownText(memo) + "@" + Number(band->Left() + memo->Left()));
  });
  EXPECT_EQ(cells, (std::vector<std::string>{"1 v1@100", "1 v2@140", "1 v1@288.98", "1 v2@328.98"})) << Places();
}

}  // namespace
}  // namespace report::engine_test
