// Rows of a subreport printed below a row of a band of columns, cut where
// the page ends and carried on whole to the next page, count where they
// print.
#include <gtest/gtest.h>

#include <string>

#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/grown_header_rows.h"
#include "tests/report/engine/report_builder.h"

namespace report::engine_test {
namespace {

// On a page 100 wide and 40 mm (151.18) high without margins, below a
// title of 20 and a page header of 37: group header GH (17, reprinted, its
// events making it 55 from its second print on) over `rows` rows of M (10
// high, in two columns 50 wide), each with three rows Inner of 15 of a
// subreport printed below it, kept with its child C of 10. The page
// footer PF and the column footer CF count and sum the rows of Inner.
class BandColumnsCarriedRowsTest : public GrownHeaderRowsTest {
 protected:
  void Build(int rows) {
    Start(rows);
    auto* master = RowKeptWithChild(10, 10, u"[COUNT(Inner)] [SUM(<Line#>, Inner)]", 10);
    InColumns(master, 2, 50);
    master->Child()->SetWidth(50);
    auto* inner = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 10, 15, 50);
    inner_band->SetRowCount(3);
    AddTextTo(inner_band, u"InnerText", u"s[Line#]", 0, 0, 40, 15);
    AddSubreportTo(master, u"SubM", 0, 10, 50, 0, inner)->SetPrintOnParent(false);
    AddTextTo(AddBandTo<TqvxColumnFooter>(page_, u"CF", 380, 15, 50), u"CFCount",
              u"[COUNT(Inner)] [SUM(<Line#>, Inner)]", 0, 0, 50, 15);
    Prepare();
  }

  // Per page, the rows of Inner printed on it and the sum of their
  // numbers, as the footers show them.
  std::string InnerByPage() const {
    std::string out;
    for (int p = 0; p < pages_->Count(); ++p) {
      int count = 0;
      int sum = 0;
      ForEachText(pages_, [&](int page, TqvxComponent*, TqvxCustomMemoView* memo) {
        const std::string text = ShownText(memo);
        if (page != p || text.size() < 2 || text[0] != 's') return;
        ++count;
        sum += std::stoi(text.substr(1));
      });
      out += std::to_string(count) + " " + std::to_string(sum) + " ";
      if (p + 1 < pages_->Count()) out += "| ";
    }
    return out;
  }
};

// The row fits page 1 alone, not with its child: both move to page 2,
// reckoned below the header as high as it printed there before. Grown to
// 55, it leaves room for one subreport row: the cut at the page's end
// carries the others on whole, and again on page 3. Each counts on the
// page it prints on; so do a second row's, on pages of their own. (Page 2
// said "2 3" with one row printed, page 3 "0 0": the rows carried on from
// the row of columns under way stayed counted on the page they left.)
TEST_F(BandColumnsCarriedRowsTest, SubreportRowsCarriedOnFromARowOfColumnsCountWhereTheyPrint) {
  for (int rows : {1, 2}) {
    SCOPED_TRACE(rows);
    Build(rows);
    const std::string printed = InnerByPage();
    EXPECT_EQ(printed.substr(0, 22), "0 0 | 1 1 | 1 2 | 1 3 ") << BandsByPage(pages_, BandTextAtPlace);
    EXPECT_EQ(NamedTextsByPage(pages_, u"PFCount"), printed);
    EXPECT_EQ(NamedTextsByPage(pages_, u"CFCount"), printed);
  }
}

}  // namespace
}  // namespace report::engine_test
