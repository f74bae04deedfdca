// Pages of groups numbered anew whose rows have vertical cells: a kept
// group with a row taller than any page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class GroupPageNumbersTest : public EngineTest {
 protected:
  // Per page, the page footer's text PageNo.
  std::vector<std::string> PageNumbers() {
    std::vector<std::string> numbers;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxCustomMemoView* memo = FindMemo(pages_->PageAt(p), u"PageNo");
      numbers.push_back(memo != nullptr ? ShownText(memo) : "");
    }
    return numbers;
  }
  // Per page, the rows' texts Cell printed on it.
  std::vector<std::string> CellsByPage() {
    std::vector<std::string> out(static_cast<size_t>(pages_->Count()));
    ForEachText(pages_, [&](int p, TqvxComponent*, TqvxCustomMemoView* memo) {
      if (memo->Name() != u"Cell") return;
      std::string& texts = out[static_cast<size_t>(p)];
      texts += (texts.empty() ? "" : " ");
      texts += ShownText(memo);
    });
    return out;
  }
};

// Two kept groups of three rows, each starting a page numbered anew, the
// last row 600 px tall (more than any page) with vertical cells: the
// second group's header and first rows stay on the page it starts, the
// tall row splitting below them, as a row without cells does. The kept
// block moved on with the tall row and left the page the group started
// empty, numbered as the group's first.
TEST_F(GroupPageNumbersTest, AKeptGroupWithATallRowWithCellsLeavesNoEmptyPage) {
  for (const bool cells : {false, true}) {
    SCOPED_TRACE(cells);
    NewReport();
    report_->EngineOptions()->SetDoublePass(true);
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 10, 20);
    group->SetCondition(u"Rows.\"G\"");
    group->SetKeepTogether(true);
    group->SetStartNewPage(true);
    group->SetResetPageNumbers(true);
    TqvxMasterData* rows = AddRowsMaster(u"M", 40, 30);
    TqvxMemoView* tail = AddMemo(rows, u"Tail", u"t[Rows.\"N\"]", 0, 18, 12);
    if (cells) {
      AddMemo(rows, u"VCell", u"v[Rows.\"N\"]:[Line#]", 100, 0, 12)->SetWidth(40);
      auto* vertical = AddBand<TqvxMasterData>(u"V", 100, 30);
      vertical->SetVertical(true);
      vertical->SetBounds(100, 100, 44, 30);
      vertical->SetRowCount(3);
    }
    auto* footer = AddBand<TqvxPageFooter>(u"PF", 330, 20);
    AddMemo(footer, u"PageNo", u"[Page]/[TotalPages]");
    rows_->SetRangeEndCount(6);
    report_->OnBeforePrint = [this, rows, tail](TqvxReportComponent* sender) {
      if (sender != rows) return;
      rows->SetHeight(rows_->RecNo() == 5 ? 600 : 30);
      tail->SetTop(rows->Height() - 12);
    };
    Prepare();
    EXPECT_EQ(CellsByPage(), (std::vector<std::string>{"1 2 3", "4 5 6", ""}));
    EXPECT_EQ(PageNumbers(), (std::vector<std::string>{"1/1", "1/2", "2/2"}));
  }
}

}  // namespace
}  // namespace report::engine_test
