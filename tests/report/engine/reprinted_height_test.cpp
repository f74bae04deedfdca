// Headers reprinted after a break at a height their events give them with
// the row to come: the row placed below them keeps to the page's room.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class ReprintedHeightTest : public EngineTest {
 protected:
  // The group headers GA and GB on field G, 18 high, reprinted on new
  // pages; from the second row on, GB's events make it 40 high.
  void AddGrowingHeaders() {
    std::vector<TqvxGroupHeader*> groups;
    for (const auto* name : {u"GA", u"GB"}) {
      auto* group = AddBand<TqvxGroupHeader>(name, 60 + static_cast<Extended>(groups.size()), 18);
      group->SetCondition(u"Rows.\"G\"");
      group->SetReprintOnNewPage(true);
      groups.push_back(group);
    }
    report_->OnBeforePrint = [this, groups](TqvxReportComponent* sender) {
      if (sender == groups.back() && rows_->RecNo() > 0) groups.back()->SetHeight(40);
    };
  }
};

// The inner header prints at its designed height with the first row and
// is made taller only when reprinted above the second: the second row,
// moved to the next page for want of room, finds less room there than
// reckoned and splits below the headers instead of running under the
// page footer (and, without one, past the paper).
TEST_F(ReprintedHeightTest, ARowMovedBelowAHeaderTallerThanItFirstPrintedSplitsThere) {
  for (const bool footer : {true, false}) {
    SCOPED_TRACE(footer);
    NewReport();
    AddGrowingHeaders();
    const Extended row = footer ? 300 : 320;
    AddRowsMaster(u"M", 110, row);
    if (footer) AddBand<TqvxPageFooter>(u"PF", 330, 20);
    rows_->SetRangeEndCount(2);
    Prepare();
    EXPECT_EQ(BandCollisions(pages_, 100 * qv01cm), std::vector<std::string>{});
    ASSERT_GE(pages_->Count(), 2);
    // The second row's first part lies below the reprinted headers.
    std::vector<std::string> second;
    for (const std::string& line : Describe(pages_->PageAt(1)))
      if (line[0] != ' ') second.push_back(line.substr(0, line.find('@')));
    EXPECT_EQ(second, (footer ? std::vector<std::string>{"GA", "GB", "M", "PF"}
                              : std::vector<std::string>{"GA", "GB", "M"}));
  }
}

// The same with cells of a vertical band to the right of each row: the
// row that splits below the grown header lays its cells out first, and
// every cell of both rows prints.
TEST_F(ReprintedHeightTest, ARowSplitBelowAGrownHeaderKeepsItsVerticalCells) {
  AddGrowingHeaders();
  auto* master = AddRowsMaster(u"M", 110, 300);
  AddMemo(master, u"VCell", u"v[Line#]", 100, 0, 12)->SetWidth(100);
  AddVerticalBandTo(page_, u"V", 100, 105, 120, 30, 3);
  AddBand<TqvxPageFooter>(u"PF", 330, 20);
  rows_->SetRangeEndCount(2);
  Prepare();
  std::vector<std::string> cells;
  for (int p = 0; p < pages_->Count(); ++p)
    for (const std::string& line : Describe(pages_->PageAt(p)))
      if (line.find("VCell@") != std::string::npos) cells.push_back(line.substr(line.rfind(' ') + 1));
  std::sort(cells.begin(), cells.end());
  EXPECT_EQ(cells, (std::vector<std::string>{"v1", "v1", "v2", "v2", "v3", "v3"}));
}

}  // namespace
}  // namespace report::engine_test
