// A subreport printed on its parent's row whose band runs vertical bands:
// its cells lie where the subreport places its rows, beside or below the
// row's own text, never over it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class OnParentCellsTest : public EngineTest {};

TEST_F(OnParentCellsTest, CellsOfASubreportOnTheRowLieWhereTheSubreportPlacesThem) {
  const struct {
    const char* why;
    Extended left;
    Extended top;
  } cases[] = {
      {"right of the row's text", 110, 0},
      {"below the row's text", 30, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    NewReport();
    auto* master = AddBand<TqvxMasterData>(u"M", 0, 20);
    master->SetRowCount(2);
    master->SetStretched(true);
    AddMemo(master, u"Label", u"Row [Line#]", 0, 0)->SetWidth(100);
    // The subreport's band: a text at its left, and cells across the
    // vertical band of its page (at 50, 40 wide).
    auto* inner = new TqvxReportPage(report_.get());
    inner->SetName(u"Page2");
    auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 10, 20, 250);
    inner_band->SetRowCount(1);
    AddMemo(inner_band, u"InnerText", u"Sub", 0, 0)->SetWidth(40);
    AddMemo(inner_band, u"VCell", u"c[Line#]", 55, 0)->SetWidth(30);
    AddVerticalBandTo(inner, u"V", 50, 0, 40, 300, 8);
    AddSubreportTo(master, u"Sub1", c.left, c.top, 200, 20, inner)->SetPrintOnParent(true);
    Prepare();
    ASSERT_EQ(pages_->Count(), 1);
    // Every text of each row at its place in the row.
    std::vector<std::string> rows;
    TqvxReportPage* page = pages_->PageAt(0);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      std::string row;
      TqvxComponent* band = page->ObjectAt(i);
      for (int j = 0; j < band->ObjectCount(); ++j) {
        auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(j));
        if (memo == nullptr) continue;
        row += (row.empty() ? "" : " ");
        row += ShownText(memo) + "@" + Number(memo->Left()) + "," + Number(memo->Top());
      }
      rows.push_back(row);
    }
    // The cells past the paper's right edge go on there: nothing lies to
    // the right of a row printed on its parent (they went back to the
    // subreport's left, over the texts printed there).
    const std::string top = "," + Number(c.top);
    std::string cells = " Sub@" + Number(c.left) + top;
    for (int k = 0; k < 8; ++k) cells += " c" + std::to_string(k + 1) + "@" + Number(c.left + 55 + 40 * k) + top;
    EXPECT_EQ(rows, (std::vector<std::string>{"Row 1@0,0" + cells, "Row 2@0,0" + cells}));
  }
}

}  // namespace
}  // namespace report::engine_test
