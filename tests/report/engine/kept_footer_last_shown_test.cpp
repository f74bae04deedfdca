// A footer kept with the last row (KeepFooter) keeps the last row that
// printed: rows read after it that print nothing (hidden by the band's
// script, or left out without details) are no row to move on with it.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/string_list.h"
#include "platform/core/ustring.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;

enum class Hiding { kScript, kLeftOut };

class KeptFooterLastShownTest : public FooterRowsTest {
 protected:
  // Rows "M" of `lines` lines, the last `hidden` of them hidden as
  // `hiding` says, under a footer "MF" of 60 px kept with the last row
  // and a page footer "F" that counts the rows of its page (`counts`).
  void Build(const std::vector<int>& lines, int hidden, Hiding hiding, const String& counts) {
    const int shown = static_cast<int>(lines.size()) - hidden;
    NewFooterRowsReport(static_cast<int>(lines.size()));
    auto* rows = AddLineRows();
    rows->SetKeepFooter(true);
    AddTextTo(AddBandTo<TqvxFooter>(page_, u"MF", 200, 60, 180), u"MFText", u"end", 0, 0, 60, 20);
    AddTextTo(AddCountingFooter(false), u"FSums", counts, 84, 0, 90, 20);
    if (hiding == Hiding::kScript) {
      rows->SetOnBeforePrint(u"MBefore");
      const String visible = u"  M.Visible := <Line> <= " + platform::IntToStr(shown) + u";\r\n";
      report_->ScriptText()->SetText(u"procedure MBefore(Sender: TObject);\r\nbegin\r\n" + visible +
                                     u"end;\r\nbegin end.");
    } else {
      details_ = std::make_unique<TqvxUserDataSet>(nullptr);
      details_->SetUserName(u"Details");
      details_->OnCheckEOF = TqvxCheckEOFEvent::Of(&details_eof_);
      report_->DataSets()->Add(details_.get());
      rows->SetPrintIfDetailEmpty(false);
      AddBandTo<TqvxDetailData>(page_, u"D", 250, 10, 180)->SetDataSet(details_.get());
      details_eof_ = [this, shown](platform::TObject*, bool& eof) {
        eof = details_->RecNo() >= (rows_->RecNo() < shown ? 1 : 0);
      };
    }
    ShowLines(lines);
  }

  // The pages' bands: the rows "M" by number, the footer "MF", and the
  // page footer's sums ("M1 MF 1 5 | ...").
  std::string Pages() const {
    return BandsByPage(pages_, [](TqvxComponent* band) {
      const std::string text = FirstText(band);
      if (band->Name() == u"M") return 'M' + text.substr(0, text.find('\r'));
      if (band->Name() == u"F") return ShownText(dynamic_cast<TqvxCustomMemoView*>(band->FindObject(u"FSums")));
      return Utf8(band->Name());
    });
  }

  std::unique_ptr<TqvxUserDataSet> details_;
  std::function<void(platform::TObject*, bool&)> details_eof_;
};

// Five rows shown on page 1, two more read and hidden; the kept footer has
// no room below row 5. It moves on with row 5, which counts on page 2 with
// its own value (the footer moved on alone and row 5 counted on page 1,
// or, taken back, it was counted again on the hidden row's data, or not at
// all, the band being hidden), as when the rows are left out (the rows
// shown have a detail "D" each; row 4's goes on to page 2).
TEST_F(KeptFooterLastShownTest, TheFooterMovesOnWithTheLastRowShown) {
  const std::vector<int> lines = {12, 3, 3, 3, 1, 1, 1};
  const String counts = u"[COUNT(M)] [SUM(<Rows.\"N\">, M)]";
  const struct {
    Hiding hiding;
    const char* name;
    const char* pages;
  } cases[] = {
      {Hiding::kScript, "hidden by the script", "M1 M2 M3 M4 4 10 | M5 MF 1 5"},
      {Hiding::kLeftOut, "left out", "M1 D M2 D M3 D M4 4 10 | D M5 D MF 1 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build(lines, 2, c.hiding, counts);
    ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
    EXPECT_EQ(Pages(), c.pages) << Layout();
    EXPECT_EQ(BandCollisions(pages_, page_->PaperHeight() * qv01cm), std::vector<std::string>{}) << Layout();
  }
}

// Totals that count the hidden rows too (COUNT(M, 1)) have the last row
// read as their last row: the block that moves with the footer leaves them
// no row counted twice (row 5 stayed in page 1's totals and came back on
// page 2's: 5 + 3 rows of 7).
TEST_F(KeptFooterLastShownTest, TotalsCountingHiddenRowsCountEachRowOnce) {
  Build({12, 3, 3, 3, 1, 1, 1}, 2, Hiding::kScript, u"[COUNT(M, 1)] [SUM(<Rows.\"N\">, M, 1)]");
  ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
  int rows = 0;
  int sum = 0;
  ForEachText(pages_, [&](int, TqvxComponent*, TqvxCustomMemoView* memo) {
    if (memo->Name() != u"FSums") return;
    const std::string text = ShownText(memo);
    rows += std::stoi(text);
    sum += std::stoi(text.substr(text.find(' ') + 1));
  });
  EXPECT_EQ(std::to_string(rows) + " " + std::to_string(sum), "7 28") << Pages();
}

}  // namespace
}  // namespace report::engine_test
