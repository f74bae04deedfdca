// Rows of a subreport printed on a row that a cut where the page ends
// carries on to the next page count where they print.
#include <gtest/gtest.h>

#include <string>

#include "platform/classes/string_list.h"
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

class CarriedSubreportRowsTest : public GrownHeaderRowsTest {
 protected:
  // On a page 100 wide and 40 mm (151.18) high without margins, below a
  // title of 20 and a page header of 37: group header GH (17, reprinted,
  // its events making it 55 from its second print on) over one row M of
  // a text of 10 and three rows Inner of 15 of a subreport printed on it
  // (55 in all), kept with child C of 21; a page footer of 15 counting the
  // rows of M and of Inner.
  // `cells`: the row has a vertical cell VCell (110, 40 wide) of a
  // vertical band V of one row at 100. `kept_footer`: the subreport prints
  // its `inner_rows` rows below the row, which keeps its footer F of 10.
  // `inner_footer`: the subreport has a footer IF of 12 below its rows.
  void Build(bool cells = false, bool kept_footer = false, int inner_rows = 3, bool inner_footer = false) {
    Start(1);
    auto* rows = RowKeptWithChild(10, 10, u"[COUNT(M)] [COUNT(Inner)]");
    if (kept_footer) {
      AddBandTo<TqvxFooter>(page_, u"F", 300, 10, 377);
      rows->SetKeepFooter(true);
    }
    if (cells) {
      AddTextTo(rows, u"VCell", u"v[Line#]", 110, 0, 40, 10);
      AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 1);
    }
    auto* inner = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 10, 15, 150);
    inner_band->SetRowCount(inner_rows);
    AddTextTo(inner_band, u"InnerText", u"s[Line#]", 0, 0, 60, 15);
    if (inner_footer) AddBandTo<TqvxFooter>(inner, u"IF", 50, 12, 150);
    AddSubreportTo(rows, u"SubM", 0, 10, 150, 0, inner)->SetPrintOnParent(!kept_footer);
    Prepare();
  }

  // Per page, the rows of Inner printed on it.
  std::string InnerByPage() const {
    std::string out;
    for (int p = 0; p < pages_->Count(); ++p) {
      int count = 0;
      ForEachText(pages_, [&](int page, TqvxComponent*, TqvxCustomMemoView* memo) {
        const std::string text = ShownText(memo);
        if (page == p && !text.empty() && text[0] == 's') ++count;
      });
      out += (p > 0 ? " | " : "") + std::to_string(count);
    }
    return out;
  }
};

// The row fits page 1 alone, not with its child: both move to page 2,
// reckoned below the header reprinted there as high as it printed (17).
// Its events make it 55 there, and the row, which cannot split, is cut
// where the page ends (136.18): its third subreport row (132-147) goes on
// whole at the top of page 3, above the child. That row prints on page 3
// and counts there, not with the row on page 2 (which then said "1 3",
// and page 3 "0 0").
TEST_F(CarriedSubreportRowsTest, ASubreportRowCarriedOnCountsWhereItPrints) {
  Build();
  EXPECT_EQ(BandsByPage(pages_, BandTextAtPlace),
            "T@0,0 PH@0,20 GH:g1@0,57 PF:0 0@0,136.18 | PH@0,0 GH:g1@0,37 M:1@0,92 PF:1 2@0,136.18 | "
            "PH@0,0 GH:g1@0,37 M:s3@0,92 C@0,107 PF:0 1@0,136.18");
  EXPECT_EQ(InnerByPage(), "0 | 2 | 1");
}

// The same row with a vertical cell beside its text: the row's cells are
// laid out after its subreport's rows were counted, behind its own
// objects, and the row's page stores them apart. The row carried on still
// counts on page 3 (page 2 said "1 3" there too).
TEST_F(CarriedSubreportRowsTest, ASubreportRowCarriedOnFromARowWithCellsCountsWhereItPrints) {
  Build(true);
  EXPECT_EQ(InnerByPage(), "0 | 2 | 1");
  EXPECT_EQ(BandsByPage(pages_, BandTextAtPlace),
            "T@0,0 PH@0,20 GH:g1@0,57 PF:0 0@0,136.18 | PH@0,0 GH:g1@0,37 M:1@0,92 PF:1 2@0,136.18 | "
            "PH@0,0 GH:g1@0,37 M:s3@0,92 C@0,107 PF:0 1@0,136.18");
}

// The subreport's rows printed below the row, which keeps its footer: the
// rows counted after the row are marked for the footer to take along, and
// those the cut carries on whole still count where they print (they
// stayed on the row's page, which said "1 3" over 2 rows printed); so
// too with a vertical cell on the row, with the subreport's own footer
// below its rows, and with rows enough to be cut again on the next page.
TEST_F(CarriedSubreportRowsTest, SubreportRowsCarriedOnBelowARowKeepingItsFooterCountWhereTheyPrint) {
  const struct {
    int inner_rows;
    bool cells;
    bool inner_footer;
    const char* inner_by_page;
    const char* page_footers;
  } cases[] = {
      {3, false, false, "0 | 2 | 1 | 0", "0 0 | 1 2 | 0 1 | 0 0 "},
      {4, false, false, "0 | 2 | 2 | 0", "0 0 | 1 2 | 0 2 | 0 0 "},
      {3, true, false, "0 | 2 | 1 | 0", "0 0 | 1 2 | 0 1 | 0 0 "},
      {3, false, true, "0 | 2 | 1 | 0", "0 0 | 1 2 | 0 1 | 0 0 "},
      {7, false, false, "0 | 2 | 2 | 2 | 1 | 0", "0 0 | 1 2 | 0 2 | 0 2 | 0 1 | 0 0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inner_rows << (c.cells ? " cells" : "") << (c.inner_footer ? " IF" : ""));
    Build(c.cells, true, c.inner_rows, c.inner_footer);
    EXPECT_EQ(InnerByPage(), c.inner_by_page);
    EXPECT_EQ(NamedTextsByPage(pages_, u"PFCount"), c.page_footers) << BandsByPage(pages_, BandTextAtPlace);
  }
}

}  // namespace
}  // namespace report::engine_test
