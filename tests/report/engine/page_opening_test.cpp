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

// An endless page printed on the previous page's room has that page's
// room there, above its footer; the rows that do not fit go on to an
// endless page of its own (they ran over the footer and past the paper:
// below a page of 100 mm at 60-460, over the footer at 357.95). Ended
// there, it leaves that page its size and its paper to a page printed
// after it (which took the endless page's own paper of 200 mm and ran
// past the paper of 100 mm); a summary moving on from there is a page as
// tall as itself. A previous page on which nothing printed is that page
// all the same: it keeps its paper.
TEST_F(PageOpeningTest, AnEndlessPageOnThePreviousPageKeepsInsideItsPaper) {
  struct Case {
    const char* name;
    bool previous_endless;
    int rows;
    int next_rows;  // of a page printed after it on its room
    Extended summary;
    std::string bands;
    std::string heights;
    bool previous_empty = false;  // its rows and footer left out
  };
  const Case cases[] = {
      {"previous page of 100 mm", false, 20, 0, 0,
       "M@0 M@20 M@40 PF@357.95 B@60 B@80 B@100 B@120 B@140 B@160 B@180 B@200 B@220 B@240 B@260 B@280 B@300 "
       "B@320 | B@0 B@20 B@40 B@60 B@80 B@100",
       "377.95 120"},
      {"previous page endless", true, 20, 0, 0,
       "M@0 M@20 M@40 PF@60 | B@0 B@20 B@40 B@60 B@80 B@100 B@120 B@140 B@160 B@180 B@200 B@220 B@240 B@260 "
       "B@280 B@300 B@320 B@340 B@360 B@380",
       "80 400"},
      {"ended on the previous page, a page after it", false, 3, 20, 0,
       "M@0 M@20 M@40 PF@357.95 B@60 B@80 B@100 C@120 C@140 C@160 C@180 C@200 C@220 C@240 C@260 C@280 C@300 "
       "C@320 | C@0 C@20 C@40 C@60 C@80 C@100 C@120 C@140 C@160",
       "377.95 377.95"},
      {"a summary moving on", false, 14, 0, 40,
       "M@0 M@20 M@40 PF@357.95 B@60 B@80 B@100 B@120 B@140 B@160 B@180 B@200 B@220 B@240 B@260 B@280 B@300 "
       "B@320 | S@0",
       "377.95 40"},
      {"previous page with nothing on it", false, 20, 0, 0,
       "B@0 B@20 B@40 B@60 B@80 B@100 B@120 B@140 B@160 B@180 B@200 B@220 B@240 B@260 B@280 B@300 B@320 B@340 | "
       "B@0 B@20",
       "377.95 40", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewReport();
    page_->SetEndlessHeight(c.previous_endless);
    RowsOverAPageFooter(3);
    if (c.previous_empty) {
      report_->FindObject(u"M")->SetVisible(false);
      platform::ClassCast<TqvxPageFooter>(report_->FindObject(u"PF"))->SetPrintOnLastPage(false);
    }
    TqvxReportPage* endless = PageOnThePreviousOne(c.rows);
    endless->SetEndlessHeight(true);
    endless->SetPaperHeight(200);
    if (c.summary > 0) AddBandTo<TqvxReportSummary>(endless, u"S", 200, c.summary, 370);
    if (c.next_rows > 0) {
      auto* next = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"PageC", 100, 100);
      next->SetPrintOnPreviousPage(true);
      AddBandTo<TqvxMasterData>(next, u"C", 10, 20, 370)->SetRowCount(c.next_rows);
    }
    Prepare();
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Bands();
    EXPECT_EQ(Bands(), c.bands);
    std::string heights;
    for (int p = 0; p < pages_->Count(); ++p) {
      heights += (p > 0 ? " " : "");
      heights += Number(pages_->PageAt(p)->PaperHeight() * qv01cm);
    }
    EXPECT_EQ(heights, c.heights);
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
