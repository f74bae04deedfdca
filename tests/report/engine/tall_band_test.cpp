// Bands taller than the room they find (rows far taller than the page,
// rows with vertical cells, rows under headers that leave little room):
// every object prints once, on the paper and above the footers of its
// page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "report/model/preview_base.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class TallBandTest : public EngineTest {
 protected:
  // A 100 x 100 mm page without margins over `count` rows.
  void Start(int count) {
    page_->SetLeftMargin(0);
    page_->SetRightMargin(0);
    page_->SetTopMargin(0);
    page_->SetBottomMargin(0);
    rows_->SetRangeEndCount(count);
  }

  // The text VCell ("v<N>:<line>", `cell_width` wide) of each row of
  // `rows`, printed in each of the `count` cells of the vertical band V
  // (at 100, 4 wider than the text, `height` high).
  void AddVerticalCells(TqvxBand* rows, int count, Extended height, Extended cell_width = 56) {
    AddMemo(rows, u"VCell", u"v[Rows.\"N\"]:[Line#]", 100, 0, 12)->SetWidth(cell_width);
    auto* vertical = AddBand<TqvxMasterData>(u"V", 0, 300);
    vertical->SetVertical(true);
    vertical->SetBounds(100, 5, cell_width + 4, height);
    vertical->SetRowCount(count);
  }

  // Objects of each prepared page that reach below the top of its page
  // footer (the paper's bottom without one), as "page band object
  // top+height".
  std::vector<std::string> ObjectsBelowTheFooters() const {
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      Extended limit = page->PaperHeight() * qv01cm;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        if (dynamic_cast<TqvxPageFooter*>(page->ObjectAt(i)) != nullptr) limit = page->ObjectAt(i)->Top();
      }
      for (int i = 0; i < page->ObjectCount(); ++i) {
        auto* band = dynamic_cast<TqvxBand*>(page->ObjectAt(i));
        if (band == nullptr || dynamic_cast<TqvxPageFooter*>(band) != nullptr) continue;
        for (int j = 0; j < band->ObjectCount(); ++j) {
          TqvxComponent* o = band->ObjectAt(j);
          const Extended bottom = band->Top() + o->Top() + o->Height();
          if (bottom > limit + 0.01)
            out.push_back(std::to_string(p + 1) + " " + platform::StringToUtf8(band->Name()) + " " +
                          platform::StringToUtf8(o->Name()) + " " + std::to_string(band->Top() + o->Top()) + "+" +
                          std::to_string(o->Height()));
        }
      }
    }
    return out;
  }

  // Per page, the texts of the objects of that name printed on it.
  std::vector<std::string> TextsByPage(const String& name) const {
    std::vector<std::string> out(static_cast<size_t>(pages_->Count()));
    ForEachText(pages_, [&](int p, TqvxComponent*, TqvxCustomMemoView* memo) {
      if (memo->Name() != name) return;
      std::string& texts = out[static_cast<size_t>(p)];
      texts += (texts.empty() ? "" : " ");
      texts += ShownText(memo);
    });
    return out;
  }
};

// A row taller than any page splits; an object of it that the part
// boundary cuts, below a stretch of the row holding nothing else, goes on
// whole at the top of the next page: it printed across the page's bottom
// (or the footer's top), where the part began.
TEST_F(TallBandTest, AnObjectAcrossAPartBoundaryBelowAGapGoesOnToTheNextPage) {
  const struct {
    const char* what;
    Extended footer;  // 0: none
    Extended tail;    // the object's top in the row
  } cases[] = {
      {"no page footer, the object across the paper's bottom", 0, 750},
      {"a page footer, the object across its top", 20, 710},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    Start(2);
    TqvxMasterData* rows = AddRowsMaster(u"M", 10, 1000);
    AddMemo(rows, u"Tail", u"tail [Rows.\"N\"]", 0, c.tail, 12);
    if (c.footer > 0) AddBand<TqvxPageFooter>(u"PF", 1100, c.footer);
    Prepare();
    EXPECT_EQ(ObjectsBelowTheFooters(), std::vector<std::string>{});
    // No page holds only a part of the gap above the tail.
    EXPECT_EQ(TextsByPage(u"Tail"), (std::vector<std::string>{"", "tail 1", "", "tail 2"}));
  }
}

// A row taller than any page whose vertical cells lie on its own page
// splits as other rows do (from the top of a page, as a row that does not
// split), its cells printed once in its first part, the row counted in
// the footer of the page where that part is: it printed whole, past the
// paper and over the footer.
TEST_F(TallBandTest, ARowWithVerticalCellsTallerThanThePageSplits) {
  Start(2);
  TqvxMasterData* rows = AddRowsMaster(u"M", 10, 500);
  AddMemo(rows, u"Tail", u"tail [Rows.\"N\"]", 0, 488, 12);
  AddVerticalCells(rows, 3, 510, 40);
  auto* footer = AddBand<TqvxPageFooter>(u"PF", 600, 20);
  AddMemo(footer, u"PageCount", u"[COUNT(M)]", 0, 0, 15);
  Prepare();
  EXPECT_EQ(ObjectsBelowTheFooters(), std::vector<std::string>{});
  EXPECT_EQ(TextsByPage(u"Tail"), (std::vector<std::string>{"", "tail 1", "", "tail 2"}));
  EXPECT_EQ(TextsByPage(u"VCell"), (std::vector<std::string>{"v1:1 v1:2 v1:3", "", "v2:1 v2:2 v2:3", ""}));
  EXPECT_EQ(TextsByPage(u"PageCount"), (std::vector<std::string>{"1", "0", "1", "0"}));
}

// So does one whose cells run onto the page to its right, tall of itself
// or grown by the rows of a subreport printed on it: each part prints on
// its own page, its cells on the page to that page's right, the row
// counted where its first part prints (it printed whole, past the paper).
TEST_F(TallBandTest, ARowWithVerticalCellsOnThePageToItsRightTallerThanThePageSplits) {
  const struct {
    const char* what;
    bool on_parent;
    std::vector<std::string> tails;  // by page
    std::vector<std::string> cells;
    std::vector<std::string> counts;
  } cases[] = {
      {"a tall row",
       false,
       {"", "", "tail 1", "", "", "tail 2"},
       {"v1:1 v1:2 v1:3 v1:4", "v1:5 v1:6 v1:7 v1:8", "", "v2:1 v2:2 v2:3 v2:4", "v2:5 v2:6 v2:7 v2:8", ""},
       {"1", "1", "0", "1", "1", "0"}},
      {"a row grown by its subreport's rows",
       true,
       {"tail 1", "", "", "tail 2", "", ""},
       {"v1:1 v1:2 v1:3 v1:4", "v1:5 v1:6 v1:7 v1:8", "", "v2:1 v2:2 v2:3 v2:4", "v2:5 v2:6 v2:7 v2:8", ""},
       {"1", "1", "0", "1", "1", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    Start(2);
    TqvxMasterData* rows = AddRowsMaster(u"M", 10, c.on_parent ? 32 : 500);
    AddMemo(rows, u"Tail", u"tail [Rows.\"N\"]", 0, c.on_parent ? 18 : 488, 12);
    AddVerticalCells(rows, 8, 510);
    std::string subreport_rows;
    if (c.on_parent) {
      // 30 rows of 15 below the row's text and tail.
      AddSubreportTo(rows, u"Sub1", 0, 30, 100, 2, AddInnerPage(15, 30, 15))->SetPrintOnParent(true);
      for (int r = 1; r <= 30; ++r) subreport_rows += (r > 1 ? " Sub " : "Sub ") + std::to_string(r);
    }
    auto* footer = AddBand<TqvxPageFooter>(u"PF", 600, 20);
    AddMemo(footer, u"PageCount", u"[COUNT(M)]", 0, 0, 15);
    Prepare();
    EXPECT_EQ(ObjectsBelowTheFooters(), std::vector<std::string>{});
    EXPECT_EQ(TextsByPage(u"Tail"), c.tails);
    EXPECT_EQ(TextsByPage(u"VCell"), c.cells);
    EXPECT_EQ(TextsByPage(u"PageCount"), c.counts);
    if (c.on_parent) {
      // The subreport's rows print as copies without a name.
      std::string printed;
      for (const std::string& texts : TextsByPage(u""))
        printed += (printed.empty() || texts.empty() ? "" : " ") + texts;
      EXPECT_EQ(printed, subreport_rows + " " + subreport_rows);
    }
  }
}

// A stretched row taller than a page, with vertical cells, below a title
// that leaves room in both page columns for its cells but not for a line
// of its text: the row begins on the next page with its cells, counts
// there, and its outline entry points there. Its cells printed alone at
// the title's foot (and on the page to its right), the row counted and
// outlined there, its text on the next page.
TEST_F(TallBandTest, ARowWhoseTextShowsNoLineBelowTheTitleBeginsWithItsCellsOnTheNextPage) {
  const struct {
    const char* what;
    int cells;
    std::vector<std::string> first_lines;  // by page
    std::vector<std::string> cells_by_page;
    std::vector<std::string> counts;
    std::string outline;
  } cases[] = {
      {"its cells on its own page", 2, {"", "r1"}, {"", "v1:1 v1:2"}, {"0", "1"}, " 1@1,0"},
      {"its cells running onto the page to its right",
       6,
       {"", "r1", ""},
       {"", "v1:1 v1:2", "v1:3 v1:4 v1:5 v1:6"},
       {"0", "1", "1"},
       " 1@1,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    Start(1);
    // 12.95 px left below the title in both page columns, above the footer.
    page_->SetColumns(2);
    AddBand<TqvxReportTitle>(u"T", 0, 345);
    String text = u"r[Rows.\"N\"]";
    for (int line = 1; line <= 30; ++line) text += u"\r\nr[Rows.\"N\"]." + platform::IntToStr(line);
    TqvxMasterData* rows = AddRowsMaster(u"M", 400, 15, text);
    rows->SetStretched(true);
    rows->SetOutlineText(u"Rows.\"N\"");
    static_cast<TqvxMemoView*>(rows->FindObject(u"Cell"))->SetStretchMode(smActualHeight);
    AddVerticalCells(rows, c.cells, 12, 38);
    auto* footer = AddBand<TqvxPageFooter>(u"PF", 600, 20);
    AddMemo(footer, u"PageCount", u"[COUNT(M)]", 0, 0, 15);
    Prepare();
    EXPECT_EQ(ObjectsBelowTheFooters(), std::vector<std::string>{});
    std::vector<std::string> first_lines = TextsByPage(u"Cell");
    int lines_shown = 0;
    for (std::string& lines : first_lines) {
      lines_shown += static_cast<int>(std::count(lines.begin(), lines.end(), 'r'));
      lines = lines.substr(0, lines.find_first_of("\r\n"));
    }
    EXPECT_EQ(first_lines, c.first_lines);
    EXPECT_EQ(lines_shown, 31);
    EXPECT_EQ(TextsByPage(u"VCell"), c.cells_by_page);
    EXPECT_EQ(TextsByPage(u"PageCount"), c.counts);
    EXPECT_EQ(RootOutlineEntries(pages_), c.outline);
  }
}

// Headers printed on every page that together leave no room for a row
// (a page header, a column header, a group header reprinted below them)
// end the run with an error naming the band that passes the room: the
// group header printed past the page footer's top on every page after
// the first, and a row below it.
TEST_F(TallBandTest, HeadersOnEveryPageThatLeaveNoRoomEndTheRun) {
  Start(12);
  AddBand<TqvxPageHeader>(u"PH", 0, 200)->SetPrintOnFirstPage(false);
  AddBand<TqvxColumnHeader>(u"CH", 210, 50);
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 270, 120);
  group->SetCondition(u"<Rows.\"N\"> div 100");
  group->SetReprintOnNewPage(true);
  AddMemo(group, u"GroupText", u"group", 0, 0, 120);
  AddRowsMaster(u"M", 400, 20);
  AddBand<TqvxPageFooter>(u"PF", 500, 20);
  report_->EngineOptions()->SetNewSilentMode(simSilent);
  EXPECT_FALSE(report_->PrepareReport());
  EXPECT_EQ(platform::StringToUtf8(report_->Errors()->Text()),
            "Band GH printed again on every page does not fit on a page\r\n");
}

// On an endless page, the pages to the right that rows' vertical cells run
// onto are as tall as the rows they hold: each ended at its last row's
// top, that row's cells below its bottom.
TEST_F(TallBandTest, PagesToTheRightOfAnEndlessPageHoldTheirLastRow) {
  Start(5);
  page_->SetEndlessHeight(true);
  TqvxMasterData* rows = AddRowsMaster(u"M", 10, 30);
  AddVerticalCells(rows, 8, 40);
  AddBand<TqvxReportSummary>(u"S", 100, 40);
  Prepare();
  ASSERT_GT(pages_->Count(), 1);
  EXPECT_EQ(ObjectsBelowTheFooters(), std::vector<std::string>{});
}

// So is the page footer of each page to the right of an endless page
// placed where the row's page has it, also below an overlay printed on
// top (the pages to the right had it at the overlay's bottom, over the
// rows).
TEST_F(TallBandTest, PagesToTheRightOfAnEndlessPageHaveTheirFooterBelowTheRows) {
  Start(5);
  page_->SetEndlessHeight(true);
  TqvxMasterData* rows = AddRowsMaster(u"M", 10, 30);
  AddVerticalCells(rows, 8, 40);
  AddBand<TqvxOverlay>(u"OV", 0, 40)->SetPrintOnTop(true);
  AddBand<TqvxPageFooter>(u"PF", 100, 20);
  Prepare();
  ASSERT_GT(pages_->Count(), 1);
  EXPECT_EQ(ObjectsBelowTheFooters(), std::vector<std::string>{});
}

// Each page to the right of an endless page ends where that page does,
// with the page footer it shares with it at its bottom, also when more
// printed on the row's page after the last row with cells (a summary) and
// when that page is not the last: they took the height of their last row,
// with the footer below their end (and a page ended by a break took the
// size of the page to its right instead of its own). Cells held for a row
// that keeps its footer, whose next group starts a new page, run onto
// their pages as the row's page ends: the row's page took the last page's
// size.
TEST_F(TallBandTest, PagesToTheRightOfAnEndlessPageEndWithItsFooter) {
  const struct {
    const char* what;
    bool new_page;     // each row on a page of its own
    bool group_break;  // the same by a group per row, the rows keeping their footer
  } cases[] = {
      {"one page", false, false},
      {"a page per row", true, false},
      {"a page per group, the row's cells held", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    Start(c.new_page || c.group_break ? 2 : 5);
    page_->SetEndlessHeight(true);
    if (c.group_break) {
      auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 5);
      group->SetCondition(u"Rows.\"N\"");
      group->SetStartNewPage(true);
    }
    TqvxMasterData* rows = AddRowsMaster(u"M", 10, 30);
    rows->SetStartNewPage(c.new_page);
    rows->SetKeepFooter(c.group_break);
    AddVerticalCells(rows, 8, 40);
    AddBand<TqvxReportSummary>(u"S", 100, 40);
    AddBand<TqvxPageFooter>(u"PF", 200, 20);
    Prepare();
    // Per page: its height, and where its page footer ends.
    std::vector<std::string> ends;
    std::vector<std::string> wanted;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      const Extended height = page->PaperHeight() * qv01cm;
      std::string end = "none";
      for (int i = 0; i < page->ObjectCount(); ++i)
        if (page->ObjectAt(i)->Name() == u"PF")
          end = std::to_string(std::lround(static_cast<double>(page->ObjectAt(i)->Top() + 20)));
      ends.push_back(end);
      wanted.push_back(std::to_string(std::lround(static_cast<double>(height))));
    }
    ASSERT_EQ(pages_->Count(), c.new_page || c.group_break ? 4 : 2);
    EXPECT_EQ(ends, wanted);
    EXPECT_EQ(ObjectsBelowTheFooters(), std::vector<std::string>{});
  }
}

// A split row whose first line has no room below a tall title, in either
// page column, goes on on the next page, where there is room: taken for a
// row no part has room for, it went out in the second column past the
// paper.
TEST_F(TallBandTest, ARowWithNoRoomBelowTheTitleInAnyColumnGoesOnTheNextPage) {
  Start(1);
  page_->SetColumns(2);
  AddBand<TqvxReportTitle>(u"T", 0, 370);
  TqvxMasterData* rows = AddRowsMaster(u"M", 400, 20, u"a\r\nb\r\nc");
  rows->SetAllowSplit(true);
  rows->SetStretched(true);
  static_cast<TqvxMemoView*>(rows->FindObject(u"Cell"))->SetStretchMode(smActualHeight);
  Prepare();
  EXPECT_EQ(ObjectsBelowTheFooters(), std::vector<std::string>{});
  EXPECT_EQ(TextsByPage(u"Cell"), (std::vector<std::string>{"", "a\r\nb\r\nc"}));
}

// A row with vertical cells taller than any page below the header, with
// no room for any of its objects in either page column below the title,
// goes on on the next page, its cells on the pages to that page's right:
// the pages to the right of the first page were opened while its cells
// were laid out there and stayed empty, without their header and footer.
TEST_F(TallBandTest, ARowWithVerticalCellsThatMovesOnLeavesNoEmptyPagesToTheRight) {
  Start(1);
  page_->SetColumns(2);
  AddBand<TqvxPageHeader>(u"PH", 0, 200);
  AddBand<TqvxReportTitle>(u"T", 5, 170);
  TqvxMasterData* rows = AddRowsMaster(u"M", 10, 250);
  AddVerticalCells(rows, 8, 260);
  Prepare();
  std::vector<int> without_header;
  for (int p = 0; p < pages_->Count(); ++p) {
    TqvxReportPage* page = pages_->PageAt(p);
    bool has = false;
    for (int i = 0; i < page->ObjectCount(); ++i) has = has || page->ObjectAt(i)->Name() == u"PH";
    if (!has) without_header.push_back(p + 1);
  }
  EXPECT_EQ(without_header, std::vector<int>{});
  EXPECT_EQ(TextsByPage(u"VCell"),
            (std::vector<std::string>{"", "v1:1", "v1:2 v1:3 v1:4", "v1:5 v1:6 v1:7", "v1:8"}));
  EXPECT_EQ(ObjectsBelowTheFooters(), std::vector<std::string>{});
}

// A text of a split row that does not grow and fits the part's room goes
// whole into that part, as the row would print it unsplit, also when its
// text wraps to more lines than its height shows: laid out in the part's
// room it printed its first line taller than itself, and the rest in the
// next part with a negative height.
TEST_F(TallBandTest, AFixedTextThatFitsAPartOfASplitRowGoesWhole) {
  Start(1);
  AddBand<TqvxReportTitle>(u"T", 0, page_->PaperHeight() * qv01cm - 24);
  TqvxMasterData* rows = AddRowsMaster(u"M", 10, 20, u"a\r\nb\r\nc\r\nd\r\ne");
  rows->SetAllowSplit(true);
  rows->SetStretched(true);
  static_cast<TqvxMemoView*>(rows->FindObject(u"Cell"))->SetStretchMode(smActualHeight);
  AddMemo(rows, u"Fixed", u"wrapped into lines", 120, 0, 12)->SetWidth(30);
  Prepare();
  EXPECT_EQ(TextsByPage(u"Fixed"), (std::vector<std::string>{"wrapped into lines", ""}));
  for (int p = 0; p < pages_->Count(); ++p) {
    TqvxReportPage* page = pages_->PageAt(p);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      for (int j = 0; j < page->ObjectAt(i)->ObjectCount(); ++j) {
        auto* o = dynamic_cast<TqvxReportComponent*>(page->ObjectAt(i)->ObjectAt(j));
        if (o != nullptr && o->Name() == u"Fixed") {
          EXPECT_EQ(o->Height(), 12) << "page " << p + 1;
        }
      }
    }
  }
}

// A long text split over page columns is cut into lines where each part
// prints: a part's lines are as wide as the text is in its column (its
// width in pixels follows its place on the page), so every part shows all
// of its text. Each part was laid out where the part before it printed,
// in a line a pixel wider or narrower than its own, and lost its last
// lines on paper.
TEST_F(TallBandTest, EachPartOfALongTextIsLaidOutWhereItPrints) {
  Start(1);
  page_->SetColumns(2);
  String text = u"r12";
  for (int w = 1; w <= 300; ++w) text += u" r12." + platform::IntToStr(w);
  TqvxMasterData* rows = AddRowsMaster(u"M", 10, 15, text);
  rows->SetAllowSplit(true);
  rows->SetStretched(true);
  auto* cell = static_cast<TqvxMemoView*>(rows->FindObject(u"Cell"));
  cell->SetStretchMode(smActualHeight);
  cell->SetWordWrap(true);
  // 47 pixels wide in the first column, 46 in the second.
  cell->SetWidth(46.51);
  Prepare();
  std::string letters;
  int parts = 0;
  ForEachText(pages_, [&](int p, TqvxComponent* band, TqvxCustomMemoView* memo) {
    if (memo->Name() != u"Cell") return;
    ++parts;
    for (char c : platform::StringToUtf8(memo->Text()))
      if (c != ' ' && c != '\r' && c != '\n') letters += c;
    // Laid out again where it printed, the part holds all its text.
    memo->InitPart();
    memo->DrawPart();
    EXPECT_EQ(platform::StringToUtf8(memo->PartMemo()), "")
        << "page " << p + 1 << " at " << static_cast<double>(band->Left());
  });
  EXPECT_GT(parts, 4);
  std::string all;
  for (char c : platform::StringToUtf8(text))
    if (c != ' ') all += c;
  EXPECT_EQ(letters, all);
}

// A stretched row is measured where it stands before its column is known
// and printed in another (page column, band column): its text's lines do
// not depend on where it prints, so every row shows all its lines there.
// A box's edges round to whole pixels, so a cell 40.51 px wide was 41 px
// where it was measured and 40 px where it printed, wrapped into more
// lines than its height held and lost its last ones on paper.
TEST_F(TallBandTest, AStretchedRowHoldsItsLinesWhereverItPrints) {
  struct Case {
    int page_columns;
    int band_columns;
  };
  for (const Case c : {Case{2, 0}, Case{1, 3}}) {
    SCOPED_TRACE(std::to_string(c.page_columns) + " page and " + std::to_string(c.band_columns) + " band columns");
    NewReport();
    Start(24);
    page_->SetColumns(c.page_columns);
    TqvxMasterData* rows = AddRowsMaster(
        u"M", 10, 15, u"r[Rows.\"N\"] r[Rows.\"N\"].1 r[Rows.\"N\"].22 r[Rows.\"N\"].3 r[Rows.\"N\"].44 r[Rows.\"N\"].5 r7");
    if (c.band_columns > 0) {
      rows->SetColumns(c.band_columns);
      rows->SetColumnWidth(60.47);
    }
    rows->SetStretched(true);
    auto* cell = static_cast<TqvxMemoView*>(rows->FindObject(u"Cell"));
    cell->SetStretchMode(smActualHeight);
    cell->SetWordWrap(true);
    // 41 pixels wide at the band's left, 40 in the second page column.
    cell->SetWidth(40.51);
    Prepare();
    int shown = 0;
    ForEachText(pages_, [&](int p, TqvxComponent* band, TqvxCustomMemoView* memo) {
      if (memo->Name() != u"Cell") return;
      ++shown;
      // Laid out again where it printed, the row holds all its text.
      const String text = memo->Text();
      memo->InitPart();
      memo->DrawPart();
      EXPECT_EQ(platform::StringToUtf8(memo->PartMemo()), "")
          << "page " << p + 1 << " at " << static_cast<double>(band->Left()) << ": " << platform::StringToUtf8(text);
    });
    EXPECT_EQ(shown, 24);
  }
}

// A text whose width is fitted to it (AutoWidth) keeps the lines it was
// measured in where it prints: its frame lines and gaps, rounded to whole
// pixels, left the fitted box a pixel short of its widest line, and the
// text wrapped into a line its height did not hold.
TEST_F(TallBandTest, AFittedTextKeepsTheLinesItWasMeasuredIn) {
  for (const Extended left : {0.0L, 1.37L, 2.6L}) {
    SCOPED_TRACE(static_cast<double>(left));
    NewReport();
    Start(3);
    TqvxMasterData* rows = AddRowsMaster(u"M", 10, 15, u"ab[Rows.\"N\"] cdx efg");
    auto* cell = static_cast<TqvxMemoView*>(rows->FindObject(u"Cell"));
    cell->SetLeft(left);
    cell->SetWordWrap(true);
    cell->SetAutoWidth(true);
    cell->SetStretchMode(smActualHeight);
    cell->SetGapX(1.5);
    cell->Frame()->SetWidth(3);
    cell->Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    Prepare();
    for (int i = 0; i < pages_->PageAt(0)->ObjectCount(); ++i) {
      auto* memo = FindMemo(pages_->PageAt(0)->ObjectAt(i), u"Cell");
      if (memo == nullptr) continue;
      const String text = memo->Text();
      memo->InitPart();
      memo->DrawPart();
      EXPECT_EQ(platform::StringToUtf8(memo->PartMemo()), "") << platform::StringToUtf8(text);
    }
  }
}

// A text turned to run along its height (a quarter turn or more, either
// way) is laid out in lines as long as its box is high: they do not depend
// on where it prints. A box's edges round to whole pixels, so a cell 74.5 px
// high was 75 px at a top of x.125 and 74 px a pixel-floor above, and broke
// into other lines (and left other words over for the next part) there.
TEST_F(TallBandTest, ATurnedTextHasTheSameLinesWhereverItPrints) {
  for (const int rotation : {90, 270, 120, 300}) {
    SCOPED_TRACE(rotation);
    NewReport();
    Start(3);
    // Rows at tops of half a pixel.
    AddBand<TqvxReportTitle>(u"T", 0, 3.5);
    String words;
    for (int i = 0; i < 3; ++i) words += u"r[Rows.\"N\"] r[Rows.\"N\"].1 r[Rows.\"N\"].22 r[Rows.\"N\"].3 ";
    TqvxMasterData* rows = AddRowsMaster(u"M", 10, 100, words);
    auto* cell = static_cast<TqvxMemoView*>(rows->FindObject(u"Cell"));
    cell->SetWordWrap(true);
    cell->SetRotation(rotation);
    cell->SetBounds(0, 0.625, 200, 74.5);
    Prepare();
    int shown = 0;
    ForEachText(pages_, [&](int p, TqvxComponent* band, TqvxCustomMemoView* memo) {
      if (memo->Name() != u"Cell") return;
      ++shown;
      // The lines the box shows and the words left over, with the band at `top`.
      const String text = memo->Text();
      const auto laid_out = [&](Extended top) {
        const Extended printed = band->Top();
        band->SetTop(top);
        memo->SetText(text);
        memo->InitPart();
        memo->DrawPart();
        const std::string lines = platform::StringToUtf8(memo->Text()) + "|" + platform::StringToUtf8(memo->PartMemo());
        band->SetTop(printed);
        memo->SetText(text);
        return lines;
      };
      const Extended top = band->Top();
      EXPECT_EQ(laid_out(top), laid_out(std::floor(top))) << "page " << p + 1 << " at " << static_cast<double>(top);
    });
    EXPECT_EQ(shown, 3);
  }
}

// A growing word-wrapped text beside a small fixed text at the row's top
// of which no line fits, on a page shorter than the growing text: the row
// splits into a part a page and ends, the small text printed whole in its
// first part, as the row prints unsplit. The small text went on to every
// next part, empty, without end.
// A text at a split row's top whose lines hardly fit: a box narrower than
// a letter (a letter a line), growing or not, or one whose line is taller
// than the page (no line fits anywhere): fixed, it prints whole in its
// box; growing, a line (a letter) a part, each cut at the part's bottom.
struct NarrowText {
  TqvxStretchMode mode;
  bool tall_line;
  int parts;  // of the text in each row (a box as high as the row spans its parts)
};

std::string NarrowTextName(const ::testing::TestParamInfo<NarrowText>& info) {
  static constexpr const char* kModes[] = {"Fixed", "Growing", "RowHigh"};
  return std::string(kModes[info.param.mode]) + (info.param.tall_line ? "TallLine" : "NarrowBox");
}

class NarrowTextTest : public TallBandTest, public ::testing::WithParamInterface<NarrowText> {};

TEST_P(NarrowTextTest, SplitsAndEnds) {
  const NarrowText& param = GetParam();
  Start(2);
  page_->SetPaperHeight(27);
  String words;
  for (int i = 0; i < 40; ++i) words += u"word" + platform::IntToStr(i) + u" ";
  TqvxMasterData* rows = AddRowsMaster(u"M", 10, 15, words);
  rows->SetStretched(true);
  auto* cell = static_cast<TqvxMemoView*>(rows->FindObject(u"Cell"));
  cell->SetWordWrap(true);
  cell->SetStretchMode(smActualHeight);
  cell->SetHeight(15);
  const String marked = param.tall_line ? String(u"mark") : String(u"m1 m2 m3");
  TqvxMemoView* mark = AddMemo(rows, u"Mark", marked, 120, 0, 10);
  mark->SetWidth(param.tall_line ? 100 : 10);
  mark->SetWordWrap(true);
  mark->SetStretchMode(param.mode);
  if (param.tall_line) mark->Font()->SetSize(90);
  // A run past this many pages does not end.
  constexpr int kPageLimit = 50;
  report_->OnProgress = [this](TqvxReport*, report::TqvxProgressType type, int count) {
    if (type == report::ptRunning && count > kPageLimit) report_->SetTerminated(true);
  };
  Prepare();
  ASSERT_LE(pages_->Count(), kPageLimit);
  // Each row's text prints once, whole or in parts, from the row's first
  // page (a row's cell takes four pages).
  std::map<int, std::string> marks;
  std::map<int, int> parts;
  int first_page = -1;
  ForEachText(pages_, [&](int p, TqvxComponent*, TqvxCustomMemoView* memo) {
    if (memo->Name() != u"Mark") return;
    if (first_page < 0) first_page = p;
    ++parts[p < first_page + 4 ? 0 : 1];
    for (char c : ShownText(memo)) {
      if (c != ' ' && c != '\r' && c != '\n') marks[p < first_page + 4 ? 0 : 1] += c;
    }
  });
  const std::string expected = param.tall_line ? "mark" : "m1m2m3";
  EXPECT_EQ(first_page, 0);
  EXPECT_EQ(marks, (std::map<int, std::string>{{0, expected}, {1, expected}}));
  EXPECT_EQ(parts, (std::map<int, int>{{0, param.parts}, {1, param.parts}}));
}

INSTANTIATE_TEST_SUITE_P(StretchModes, NarrowTextTest,
                         ::testing::Values(NarrowText{smDontStretch, false, 1}, NarrowText{smActualHeight, false, 2},
                                           NarrowText{smMaxHeight, false, 4}, NarrowText{smDontStretch, true, 1},
                                           NarrowText{smActualHeight, true, 4}, NarrowText{smMaxHeight, true, 4}),
                         NarrowTextName);



}  // namespace
}  // namespace report::engine_test
