// Pages opening and ending: bands printed as a page opens that are set to
// start a new page, an endless page printed on the previous page's room,
// the column footer of a page a kept block left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class PageOpeningTest : public EngineTest {
 protected:
  // "Name@top" of every band, pages separated by " |".
  std::string Bands() {
    return BandsByPage(pages_, [](TqvxComponent* band) { return Utf8(band->Name()) + "@" + Number(band->Top()); });
  }

  // Bands reaching past their own page's paper or over another band of
  // it, as BandPlace gives them (an endless page has a paper of its own).
  std::vector<std::string> Collisions() {
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      const Extended paper = page->PaperHeight() * qv01cm;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* a = page->ObjectAt(i);
        if (a->Top() + a->Height() > paper + 0.01) out.push_back(BandPlace(p, a) + " past the paper");
        for (int j = i + 1; j < page->ObjectCount(); ++j) {
          TqvxComponent* b = page->ObjectAt(j);
          if (a->Top() < b->Top() + b->Height() - 0.001 && b->Top() < a->Top() + a->Height() - 0.001)
            out.push_back(BandPlace(p, a) + " under " + BandPlace(p, b));
        }
      }
    }
    return out;
  }

  // Five rows of 20 over a page footer of 20.
  void RowsOverAPageFooter(int rows = 5) {
    AddRowsMaster(u"M", 100, 20);
    AddBand<TqvxPageFooter>(u"PF", 330, 20);
    rows_->SetRangeEndCount(rows);
  }

  // A page PageB printed on the previous page's room: `rows` rows of 20.
  TqvxReportPage* PageOnThePreviousOne(int rows) {
    auto* page = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"PageB", 100, 100);
    page->SetPrintOnPreviousPage(true);
    AddBandTo<TqvxMasterData>(page, u"B", 10, 20, 370)->SetRowCount(rows);
    return page;
  }
};

// The overlay and the column header print as their page opens: set to
// start a new page (in code; neither publishes it), the overlay opened
// pages without end until the stack ran out and the column header left the
// first page empty but for its footer. On the previous page's room a column
// header still starts a page of its own.
TEST_F(PageOpeningTest, BandsPrintedAsThePageOpensStartNoPage) {
  struct Case {
    const char* name;
    bool overlay;
    bool on_previous;
    std::string bands;
  };
  const Case cases[] = {
      {"overlay", true, false, "OV@0 M@0 M@20 M@40 M@60 M@80 PF@357.95"},
      {"column header", false, false, "CH@0 M@20 M@40 M@60 M@80 M@100 PF@357.95"},
      {"column header on the previous page's room", false, true,
       "M@0 M@20 M@40 M@60 M@80 PF@357.95 | CH@0 B@20 B@40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewReport();
    RowsOverAPageFooter();
    TqvxReportPage* page = page_;
    if (c.on_previous) page = PageOnThePreviousOne(2);
    TqvxBand* band = c.overlay ? static_cast<TqvxBand*>(AddBandTo<TqvxOverlay>(page, u"OV", 0, 20, 370))
                               : AddBandTo<TqvxColumnHeader>(page, u"CH", 20, 20, 370);
    band->SetStartNewPage(true);
    Prepare();
    EXPECT_EQ(Bands(), c.bands);
  }
}

// Finding 1 of the third audit: an endless page printed on the previous
// page's room has room without end there: its rows ran over that page's
// footer and past its paper (below a page of 100 mm: rows at 340-460 over
// the footer at 357.95; below an endless page of 80 px: rows at 60-460).
// They belong on that page above its footer, the rest on pages of its own.
TEST_F(PageOpeningTest, DISABLED_Finding1_AnEndlessPageOnThePreviousPageKeepsInsideItsPaper) {
  for (const bool previous_endless : {false, true}) {
    SCOPED_TRACE(previous_endless ? "previous page endless" : "previous page of 100 mm");
    NewReport();
    page_->SetEndlessHeight(previous_endless);
    RowsOverAPageFooter(3);
    PageOnThePreviousOne(20)->SetEndlessHeight(true);
    Prepare();
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Bands();
  }
}

// A kept block moved to the next page leaves the column footer below the
// rows that stay, where the block began, as a block moved to the next
// page column does; also from the last of two page columns (it printed
// where the block ended: at 305 below rows ending at 250).
TEST_F(PageOpeningTest, TheColumnFooterFollowsTheRowsAKeptBlockLeft) {
  struct Case {
    int columns;
    std::string bands;
  };
  const Case cases[] = {
      {1,
       "GH@0 M@20 M@55 M@90 GH@125 M@145 M@180 M@215 CF@250 PF@357.95 | "
       "GH@0 M@20 M@55 M@90 CF@125 PF@357.95"},
      {2,
       "GH@0 M@20 M@55 M@90 GH@125 M@145 M@180 M@215 CF@250 GH@0 M@20 M@55 M@90 GH@125 M@145 M@180 M@215 CF@250 "
       "PF@357.95 | GH@0 M@20 M@55 M@90 CF@125 PF@357.95"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " page columns");
    NewReport();
    page_->SetColumns(c.columns);
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
    group->SetCondition(u"<Rows.\"G\">");
    group->SetKeepTogether(true);
    AddRowsMaster(u"M", 40, 35);
    AddBand<TqvxColumnFooter>(u"CF", 300, 20);
    AddBand<TqvxPageFooter>(u"PF", 330, 20);
    rows_->SetRangeEndCount(c.columns * 6 + 3);
    Prepare();
    EXPECT_EQ(Bands(), c.bands);
  }
}

}  // namespace
}  // namespace report::engine_test
