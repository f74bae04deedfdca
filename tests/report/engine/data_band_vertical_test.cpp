// Rows over vertical bands: their cells on the pages to the right,
// counted and kept with their rows when those move to the next page or
// column, within the paper and their page column, growing with their
// text.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "report/model/memo_view.h"
#include "tests/report/engine/data_band_report.h"

namespace report::engine_test {
namespace {

class DataBandVerticalTest : public DataBandTest {};

// Rows with vertical cells in both of two page columns under a column
// header: the page to the right shows the header atop each column, as
// high as on the row's page, once, over its column's cells and footer (it
// had it atop the first alone, the second's cells below a blank).
TEST_F(DataBandVerticalTest, APageToTheRightHasTheColumnHeaderAtopEachColumn) {
  for (const int rows : {14, 9}) {
    SCOPED_TRACE(rows);
    Start();
    page_->SetColumns(2);
    AddMemo(AddBand<TqvxPageHeader>(u"PH", 0, 15), u"PHText", u"ph");
    AddMemo(AddBand<TqvxColumnHeader>(u"CH", 20, 20), u"CHText", u"ch");
    auto* master = AddRowsMaster(u"M", 50, 35);
    master->SetWidth(100);
    AddVerticalCells(master, u"v[Rows.\"N\"]:[Line#]", 4);
    AddMemo(AddBand<TqvxColumnFooter>(u"CF", 300, 20), u"CFText", u"[COUNT(M)]");
    rows_->SetRangeEndCount(rows);
    Prepare();
    const char* const headers[] = {" CH:ch@0,15 CH:ch@188.98,15 | CH:ch@0,15 CH:ch@188.98,15",
                                   " CH:ch@0,15 | CH:ch@0,15"};
    EXPECT_EQ(NamedBandsByPage(pages_, u"CH", BandTextAtPlace), headers[rows == 14 ? 0 : 1]) << Places();
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
  }
}

// Rows whose vertical cells run onto a page to the right are counted by
// the footers of the page they belong to (and of the pages to its right,
// which show their cells).
TEST_F(DataBandVerticalTest, RowsWithCellsOnAPageToTheRightAreCountedOnTheirPage) {
  auto* master = AddRowsMaster(u"M", 40, 35);
  master->SetWidth(100);
  AddVerticalCells(master, u"[Line#]", 8);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"[COUNT(M)]");
  rows_->SetRangeEndCount(12);
  Prepare();
  // Ten rows of 35 above the footer of 20, each over two pages.
  ASSERT_EQ(pages_->Count(), 4);
  EXPECT_EQ(TextsByPage(u"PF"), (std::vector<std::vector<std::string>>{{"10"}, {"10"}, {"2"}, {"2"}}));
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// A column or page footer printed again on the pages to the right that
// rows' cells run onto shows its page's totals there: the rows of a
// subreport printed on it count once, on its page (they counted once per
// page to the right: page 1's footer said 4 where 2 printed, the summary
// 8 of 4; with the page footer, 4 of 2).
TEST_F(DataBandVerticalTest, RowsOfASubreportOnAFooterRepeatedOnThePagesToTheRightCountOnce) {
  for (const bool column_footer : {true, false}) {
    SCOPED_TRACE(column_footer ? "column footer" : "page footer");
    NewReport();
    auto* master = AddRowsMaster(u"M", 40, 35);
    master->SetWidth(100);
    AddVerticalCells(master, u"[Line#]", 8);
    auto* inner = new TqvxReportPage(report_.get());
    inner->SetName(u"Page2");
    auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 10, 15, 100);
    inner_band->SetRowCount(2);
    AddMemo(inner_band, u"InnerText", u"Sub [Line#]", 0, 0, 15);
    TqvxBand* footer = column_footer ? static_cast<TqvxBand*>(AddBand<TqvxColumnFooter>(u"CF", 300, 20))
                                     : static_cast<TqvxBand*>(AddBand<TqvxPageFooter>(u"PF", 330, 20));
    footer->SetStretched(true);
    AddMemo(footer, u"FText", u"[COUNT(M)]");
    AddSubreportTo(footer, u"Sub1", 0, 20, 100, 0, inner)->SetPrintOnParent(true);
    if (column_footer) AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"[COUNT(Inner)]");
    AddMemo(AddBand<TqvxReportSummary>(u"S", 320, 20), u"SText", u"[COUNT(Inner)]");
    rows_->SetRangeEndCount(12);
    Prepare();
    ASSERT_EQ(pages_->Count(), 4);
    if (column_footer) {
      EXPECT_EQ(TextsByPage(u"CF"), (std::vector<std::vector<std::string>>{{"8"}, {"8"}, {"4"}, {"4"}}));
      EXPECT_EQ(TextsByPage(u"PF"), (std::vector<std::vector<std::string>>{{"2"}, {"2"}, {"2"}, {"2"}}));
    } else {
      EXPECT_EQ(TextsByPage(u"PF"), (std::vector<std::vector<std::string>>{{"9"}, {"9"}, {"3"}, {"3"}}));
    }
    // Above the summary: page 1's footer rows, and page 3's column footer's
    // (its page footer prints below it).
    EXPECT_EQ(TextsByPage(u"S"), (std::vector<std::vector<std::string>>{{}, {}, {column_footer ? "4" : "2"}, {}}));
  }
}

// A page to the right holds the overlay printed under the page once: it
// printed again each time a row's cells went on there.
TEST_F(DataBandVerticalTest, APageToTheRightHoldsItsOverlayOnce) {
  auto* master = AddRowsMaster(u"M", 40, 35);
  master->SetWidth(100);
  AddVerticalCells(master, u"[Line#]", 8);
  AddBand<TqvxOverlay>(u"O", 0, 300);
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(TextsByPage(u"O"), (std::vector<std::vector<std::string>>{{""}, {""}})) << Places();
}

// The pages to the right of a page follow it for the page footer's first
// and last page options (they counted as neither: a footer held back on
// its page printed on the page to its right).
TEST_F(DataBandVerticalTest, PagesToTheRightFollowTheirPageForTheFooterOnFirstAndLastPage) {
  using Texts = std::vector<std::vector<std::string>>;
  const struct {
    const char* why;
    bool on_first;
    bool on_last;
    Texts expected;
  } cases[] = {
      {"on every page", true, true, {{"10"}, {"10"}, {"2"}, {"2"}}},
      {"not on the first page", false, true, {{}, {}, {"12"}, {"12"}}},
      {"not on the last page", true, false, {{"10"}, {"10"}, {}, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Start();
    auto* master = AddRowsMaster(u"M", 40, 35);
    master->SetWidth(100);
    AddVerticalCells(master, u"[Line#]", 8);
    auto* footer = AddBand<TqvxPageFooter>(u"PF", 350, 20);
    footer->SetPrintOnFirstPage(c.on_first);
    footer->SetPrintOnLastPage(c.on_last);
    AddMemo(footer, u"PFText", u"[COUNT(M)]");
    rows_->SetRangeEndCount(12);
    Prepare();
    ASSERT_EQ(pages_->Count(), 4);
    EXPECT_EQ(TextsByPage(u"PF"), c.expected);
  }
}

// A kept group of rows with vertical cells that moves to the next page is
// counted there, not also on the page it left.
TEST_F(DataBandVerticalTest, AKeptGroupOfRowsWithVerticalCellsCountsOnThePageItMovesTo) {
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 10, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  auto* master = AddRowsMaster(u"M", 40, 60);
  master->SetWidth(100);
  AddVerticalCells(master, u"[Line#]", 2);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"[COUNT(M)]");
  rows_->SetRangeEndCount(9);
  Prepare();
  // A group of three rows (20 + 180) to a page: the next one, two rows
  // in, moves on.
  EXPECT_EQ(TextsByPage(u"PF"), (std::vector<std::vector<std::string>>{{"3"}, {"3"}, {"3"}})) << Layout();
}

// Rows kept with their details whose cells run onto the page to the
// right stay on their own page: going on to the page to the right is no
// break that moves the block.
TEST_F(DataBandVerticalTest, KeptRowsWithCellsOnAPageToTheRightStayOnTheirPage) {
  auto* master = AddRowsMaster(u"M", 40, 40);
  master->SetWidth(100);
  master->SetKeepTogether(true);
  AddVerticalCells(master, u"v[Line#]", 8);
  auto* detail = AddBand<TqvxDetailData>(u"D", 90, 20);
  detail->SetDataSet(details_.get());
  AddMemo(detail, u"DetailText", u"d[Rows.\"N\"]");
  rows_->SetRangeEndCount(8);
  Prepare();
  // Six rows with their details to a page, each page with one to its right.
  EXPECT_EQ(TextsByPage(u"M"), (std::vector<std::vector<std::string>>{
                                   {"1", "2", "3", "4", "5", "6"}, {"v5", "v5", "v5", "v5", "v5", "v5"}, {"7", "8"}, {"v5", "v5"}}))
      << Places();
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// A kept group of rows whose cells run onto the page to the right takes
// those cells along when it moves to the next page: they went on the
// page to the right of the page it left, before the cells of the rows
// printed first there.
TEST_F(DataBandVerticalTest, AKeptGroupMovingToTheNextPageTakesItsCellsOnThePageToTheRight) {
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 10, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  auto* master = AddRowsMaster(u"M", 40, 60);
  master->SetWidth(100);
  AddMemo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 110, 0)->SetWidth(40);
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 8);
  rows_->SetRangeEndCount(9);
  Prepare();
  // A group of three rows (20 + 180) to a page: the next one, two rows
  // in, moves on; each page has one to its right.
  using Pages = std::vector<std::vector<std::string>>;
  EXPECT_EQ(TextsByPage(u"GH").size(), 6U);
  std::map<std::string, std::string> cells;
  const Pages rows{{"1", "2", "3"}, {"1", "2", "3"}, {"4", "5", "6"}, {"4", "5", "6"}, {"7", "8", "9"}, {"7", "8", "9"}};
  EXPECT_EQ(CellRowsByPage(&cells), rows) << Places();
  for (const auto& [row, order] : cells) EXPECT_EQ(order, "12345678") << "row " << row;
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// Rows kept together as a run move whole to page 2, a kept outer group
// begun at the run's foot with them, holding a row; when the outer group
// then moves on to page 3, that row's cells go along to the page to its
// right (placed when the run moved, they stayed right of page 2).
TEST_F(DataBandVerticalTest, AKeptGroupCarriedAlongByAMovedBlockTakesItsCellsWhenItMovesOn) {
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo());
    if (field == u"O") value = Variant(rows_->RecNo() / 2);
  };
  AddBand<TqvxReportTitle>(u"T", 0, 70);
  for (const auto& [name, condition, top] : {std::tuple{u"GO", u"Rows.\"O\"", 80}, {u"GH", u"Rows.\"G\"", 110}}) {
    auto* group = AddBand<TqvxGroupHeader>(name, top, 20);
    group->SetCondition(condition);
    group->SetKeepTogether(true);
  }
  auto* master = AddRowsMaster(u"M", 140, 60);
  master->SetWidth(100);
  master->SetKeepTogether(true);
  AddMemo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 110, 0)->SetWidth(40);
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 8);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  rows_->SetRangeEndCount(4);
  Prepare();
  std::map<std::string, std::string> cells;
  EXPECT_EQ(CellRowsByPage(&cells),
            (std::vector<std::vector<std::string>>{{}, {"1", "2"}, {"1", "2"}, {"3", "4"}, {"3", "4"}}))
      << Places();
  for (const auto& [row, order] : cells) EXPECT_EQ(order, "12345678") << "row " << row;
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// The same for the last row kept with its footer: the row printed before
// it was known to be the last.
TEST_F(DataBandVerticalTest, ALastRowMovingWithItsFooterTakesItsCellsOnThePageToTheRight) {
  auto* master = AddRowsMaster(u"M", 40, 60);
  master->SetWidth(100);
  master->SetKeepFooter(true);
  AddMemo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 110, 0)->SetWidth(40);
  AddMemo(AddBand<TqvxFooter>(u"MF", 200, 30), u"Total", u"[COUNT(M)]");
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 8);
  rows_->SetRangeEndCount(6);
  Prepare();
  // Six rows of 60 fill the page; the footer takes the last one along.
  std::map<std::string, std::string> cells;
  EXPECT_EQ(CellRowsByPage(&cells), (std::vector<std::vector<std::string>>{
                                        {"1", "2", "3", "4", "5"}, {"1", "2", "3", "4", "5"}, {"6"}, {"6"}}))
      << Places();
  for (const auto& [row, order] : cells) EXPECT_EQ(order, "12345678") << "row " << row;
}

// A last row kept with its footer ends its row of columns past the room
// (an event left a gap below it): the row of columns moves on whole, and
// the row's cells, held until then, go along to the pages to the right of
// its new page.
TEST_F(DataBandVerticalTest, ALastRowKeptWithItsFooterMovingOnInItsRowOfColumnsTakesItsHeldCells) {
  auto* master = AddRowsMaster(u"M", 40, 60);
  master->SetWidth(160);
  master->SetColumns(2);
  master->SetColumnWidth(180);
  master->SetKeepFooter(true);
  AddMemo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 110, 0)->SetWidth(40);
  AddMemo(AddBand<TqvxFooter>(u"MF", 200, 30), u"Total", u"[COUNT(M)]");
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 4);
  report_->OnAfterPrint = [this, master](TqvxReportComponent* sender) {
    if (sender == master && rows_->RecNo() == 2) report_->Engine()->SetCurY(report_->Engine()->CurY() + 280);
  };
  rows_->SetRangeEndCount(3);
  Prepare();
  std::map<std::string, std::string> cells;
  EXPECT_EQ(CellRowsByPage(&cells), (std::vector<std::vector<std::string>>{{"1", "2"}, {"1", "2"}, {"3"}, {"3"}}))
      << Places();
  for (const auto& [row, order] : cells) EXPECT_EQ(order, "1234") << "row " << row;
}

// A kept group whose rows' cells, laid out from the first page column,
// would run past the paper from the second stays in the first: its
// rows go on in the second, their cells laid out from there.
TEST_F(DataBandVerticalTest, AKeptGroupWhoseCellsWouldPassThePaperInTheNextColumnStaysInItsColumn) {
  page_->SetColumns(2);
  auto* group = NarrowBand<TqvxGroupHeader>(u"GH", 10, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  auto* master = NarrowBand<TqvxMasterData>(u"M", 40, 60);
  master->SetDataSet(rows_.get());
  AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(60);
  AddMemo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 100, 0)->SetWidth(42);
  AddVerticalBandTo(page_, u"V", 100, 105, 46, 70, 5);
  rows_->SetRangeEndCount(6);
  Prepare();
  std::vector<std::string> past;
  for (const std::string& c : Collisions())
    if (c.find(" under ") == std::string::npos) past.push_back(c);
  EXPECT_EQ(past, std::vector<std::string>{}) << Places();
  std::map<std::string, std::string> cells;
  CellRowsByPage(&cells);
  EXPECT_EQ(cells.size(), 6U) << Places();
  for (const auto& [row, order] : cells) EXPECT_EQ(order, "12345") << "row " << row;
}

// Vertical cells of rows in the second page column stop at the paper's
// right edge and go on on the page to the right, also for a row that its
// event makes too tall for the first column (its cells were laid out
// there before it moved).
TEST_F(DataBandVerticalTest, VerticalCellsInTheSecondPageColumnStayOnThePaper) {
  for (const int tall_row : {-1, 6}) {
    SCOPED_TRACE(tall_row < 0 ? "rows as designed" : "a row grown by its event");
    Start();
    page_->SetColumns(2);
    auto* master = AddRowsMaster(u"M", 40, 40);
    master->SetWidth(180);
    AddVerticalCells(master, u"[Line#]", 4);
    rows_->SetRangeEndCount(12);
    report_->OnBeforePrint = [this, master, tall_row](TqvxReportComponent* sender) {
      if (sender == master) master->SetHeight(rows_->RecNo() == tall_row ? 200 : 40);
    };
    Prepare();
    // (The cells of the first column reach into the second, as designed.)
    std::vector<std::string> past;
    for (const std::string& c : Collisions())
      if (c.find(" under ") == std::string::npos) past.push_back(c);
    EXPECT_EQ(past, std::vector<std::string>{}) << Places();
    // Every row shows its four cells.
    int cells = 0;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        for (int j = 0; j < page->ObjectAt(i)->ObjectCount(); ++j)
          cells += page->ObjectAt(i)->ObjectAt(j)->Name() == u"VCell";
      }
    }
    EXPECT_EQ(cells, 12 * 4);
  }
}

// A row with vertical cells in a band's second column prints in that
// column, and the cells of each row stop at its column's right edge and
// go on on the page to the right: it printed over the first column's row,
// as if in the first column.
TEST_F(DataBandVerticalTest, ARowWithVerticalCellsInABandsSecondColumnStaysInIt) {
  Start();
  auto* master = NarrowBand<TqvxMasterData>(u"M", 40, 40);
  master->SetDataSet(rows_.get());
  master->SetColumns(2);
  master->SetColumnWidth(180);
  AddMemo(master, u"VCell", u"[Line#]", 100, 0)->SetWidth(40);
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 4);
  rows_->SetRangeEndCount(4);
  Prepare();
  EXPECT_EQ(Places(), "M:1@0,0 M:1@180,0 M:1@0,40 M:1@180,40 | M:2@0,0 M:2@180,0 M:2@0,40 M:2@180,40");
  std::vector<std::string> past;
  for (const std::string& c : Collisions())
    if (c.find(" under ") == std::string::npos) past.push_back(c);
  EXPECT_EQ(past, std::vector<std::string>{});
}

// The cells of the details under rows of a band of columns (three, 120
// wide; cells 40 wide from 20) stop at the row's band column's right edge
// and go on on the page to the right: two here, the third there. (They
// ran on to the page column's edge, over the next band columns' details
// and their cells.)
TEST_F(DataBandVerticalTest, TheCellsOfDetailsUnderARowOfABandOfColumnsStayInItsBandColumn) {
  AddColumnsMaster(30, 20, 3, 120);
  AddMemo(AddDetails(80, 20), u"VCell", u"v[Rows.\"N\"]:[Line#]", 20, 0)->SetWidth(40);
  AddVerticalBandTo(page_, u"V", 20, 0, 40, 300, 3);
  rows_->SetRangeEndCount(3);
  Prepare();
  std::vector<std::string> past;
  std::map<std::string, std::string> cells;
  ForEachText(pages_, [&](int p, TqvxComponent* band, TqvxCustomMemoView* memo) {
    if (memo->Name() != u"VCell") return;
    const std::string text = ShownText(memo);
    cells[std::to_string(p + 1) + ":" + text.substr(1, text.find(':') - 1)] += text.substr(text.find(':') + 1);
    const Extended right = (std::floor(band->Left() / 120 + 0.001) + 1) * 120;
    if (band->Left() + memo->Left() + memo->Width() > right + 0.001)
      past.push_back(std::to_string(p + 1) + " " + text + " to " + Number(band->Left() + memo->Left() + memo->Width()));
  });
  EXPECT_EQ(past, std::vector<std::string>{}) << Places();
  EXPECT_EQ(cells, (std::map<std::string, std::string>{
                       {"1:1", "12"}, {"1:2", "12"}, {"1:3", "12"}, {"2:1", "3"}, {"2:2", "3"}, {"2:3", "3"}}));
}

// A row's cells lie where its vertical band is designed, right of the
// row's own text, and stop at its page column's right edge: they printed
// from the row's left over its text, and on over the next column's rows.
TEST_F(DataBandVerticalTest, VerticalCellsLieWhereTheirBandIsDesignedWithinTheirPageColumn) {
  page_->SetColumns(2);
  auto* master = AddRowsMaster(u"M", 40, 180);
  master->SetWidth(188);
  static_cast<TqvxMemoView*>(master->ObjectAt(0))->SetWidth(60);
  AddMemo(master, u"VCell", u"v[Line#]", 100, 0)->SetWidth(40);
  AddVerticalBandTo(page_, u"V", 100, 0, 40, 300, 3);
  rows_->SetRangeEndCount(4);
  Prepare();
  // Each row as "left,top:" and its texts at their left in it.
  std::string printed;
  for (int p = 0; p < pages_->Count(); ++p) {
    TqvxReportPage* page = pages_->PageAt(p);
    printed += p > 0 ? " |" : "";
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      printed += " ";
      printed += Number(band->Left()) + "," + Number(band->Top()) + ":";
      for (int k = 0; k < band->ObjectCount(); ++k) {
        String text = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(k))->Text();
        while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
        printed += " ";
        printed += Utf8(text) + "@" + Number(band->ObjectAt(k)->Left());
      }
    }
  }
  EXPECT_EQ(printed,
            " 0,0: 1@0 v1@100 v2@140 0,180: 2@0 v1@100 v2@140 188.98,0: 3@0 v1@100 v2@140 188.98,180: 4@0 v1@100 v2@140"
            " | 0,0: v3@0 0,180: v3@0 188.98,0: v3@0 188.98,180: v3@0");
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// Rows over vertical bands that grow with their text, or hold a subreport
// printed on them: each row shows its own cells and subreport rows, once
// (the cells of the first row were freed under the next row's shift tree;
// the subreport's rows never printed and each row kept the cells of the
// rows before it).
TEST_F(DataBandVerticalTest, RowsOverVerticalBandsGrowAndHoldSubreportsPrintedOnThem) {
  for (bool on_parent : {false, true}) {
    SCOPED_TRACE(on_parent ? "a subreport printed on the row" : "rows growing with their text");
    Start();
    auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
    master->SetRowCount(3);
    master->SetStretched(true);
    auto* label = AddMemo(master, u"Label", on_parent ? String(u"Row [Line#]") : String(u"Row [Line#]\r\nmore"));
    label->SetStretchMode(smActualHeight);
    AddVerticalCells(master, u"Col [Line#]", 2);
    if (on_parent) {
      auto* subreport = AddSubreportTo(master, u"Sub1", 250, 0, 100, 10, AddInnerPage(15, 2, 15));
      subreport->SetPrintOnParent(true);
    }
    Prepare();
    ASSERT_EQ(pages_->Count(), 1);
    TqvxReportPage* page = pages_->PageAt(0);
    std::vector<std::string> rows;
    for (int i = 0; i < page->ObjectCount(); ++i) {
      std::string row;
      for (int j = 0; j < page->ObjectAt(i)->ObjectCount(); ++j) {
        auto* memo = dynamic_cast<TqvxCustomMemoView*>(page->ObjectAt(i)->ObjectAt(j));
        if (memo == nullptr) continue;
        String text = memo->Text();
        const size_t end = text.find_first_of(u"\r\n");
        row += (row.empty() ? "" : ", ") + Utf8(end == String::npos ? text : text.substr(0, end));
      }
      rows.push_back(row);
    }
    const std::vector<std::string> expected =
        on_parent ? std::vector<std::string>{"Row 1, Col 1, Col 2, Sub 1, Sub 2", "Row 2, Col 1, Col 2, Sub 1, Sub 2",
                                             "Row 3, Col 1, Col 2, Sub 1, Sub 2"}
                  : std::vector<std::string>{"Row 1, Col 1, Col 2", "Row 2, Col 1, Col 2", "Row 3, Col 1, Col 2"};
    EXPECT_EQ(rows, expected);
  }
}

// A vertical cell grows with its text, and a stretched row with it: the
// next row starts below the cell.
TEST_F(DataBandVerticalTest, AVerticalCellGrowsWithItsTextAndItsRowWithIt) {
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
  master->SetRowCount(3);
  master->SetStretched(true);
  AddMemo(master, u"Label", u"Row [Line#]");
  AddVerticalCells(master, u"Col [Line#]\r\nsecond\r\nthird", 2)->SetStretchMode(smActualHeight);
  Prepare();
  ASSERT_EQ(pages_->Count(), 1);
  TqvxReportPage* page = pages_->PageAt(0);
  Extended next_top = 0;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TqvxComponent* row = page->ObjectAt(i);
    SCOPED_TRACE(Layout());
    EXPECT_GE(row->Top(), next_top);
    for (int j = 0; j < row->ObjectCount(); ++j) {
      TqvxComponent* object = row->ObjectAt(j);
      if (object->Name() != u"VCell") continue;
      EXPECT_GT(object->Height(), 20);
      EXPECT_LE(object->Top() + object->Height(), row->Height());
    }
    next_top = row->Top() + row->Height();
  }
}

// Every row over vertical bands moves a text lying below a growing one
// down with it, as the first row does, also where the row's event moved
// that text up over the growing one's designed place (the later rows
// took their shift tree from where the last row's event left it, and
// printed the text over the grown one).
TEST_F(DataBandVerticalTest, EveryRowOverVerticalBandsMovesATextBelowAGrowingOneDown) {
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 30);
  master->SetRowCount(3);
  master->SetStretched(true);
  auto* label = AddMemo(master, u"Label", u"Row [Line#]\r\nsecond\r\nthird", 0, 0, 15);
  label->SetStretchMode(smActualHeight);
  auto* tail = AddMemo(master, u"Tail", u"tail [Line#]", 0, 15, 12);
  AddMemo(master, u"VCell", u"Col [Line#]", 110, 0)->SetWidth(40);
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 2);
  report_->OnBeforePrint = [master, tail](TqvxReportComponent* sender) {
    if (sender == master) tail->SetTop(8);
  };
  Prepare();
  ASSERT_EQ(pages_->Count(), 1);
  TqvxReportPage* page = pages_->PageAt(0);
  std::vector<std::string> tails;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    TqvxComponent* row = page->ObjectAt(i);
    Extended label_bottom = 0;
    for (int j = 0; j < row->ObjectCount(); ++j) {
      if (row->ObjectAt(j)->Name() == u"Label") label_bottom = row->ObjectAt(j)->Top() + row->ObjectAt(j)->Height();
    }
    for (int j = 0; j < row->ObjectCount(); ++j) {
      TqvxComponent* object = row->ObjectAt(j);
      // How far the tail lies above the label's bottom: 7 when it moved
      // down with the label.
      if (object->Name() == u"Tail")
        tails.push_back(Utf8(static_cast<TqvxCustomMemoView*>(object)->Text()).substr(0, 6) + " " +
                        std::to_string(static_cast<int>(std::lround(label_bottom - object->Top()))));
    }
  }
  EXPECT_EQ(tails, (std::vector<std::string>{"tail 1 7", "tail 2 7", "tail 3 7"})) << Layout();
}

// A row of columns moved on whole takes the cells its rows ran onto the
// pages to the right along, to the pages to the right of its new page.
TEST_F(DataBandVerticalTest, ARowOfColumnsEndingPastTheRoomTakesItsCellsOnThePagesToTheRightAlong) {
  auto* master = NarrowBand<TqvxMasterData>(u"M", 30, 20);
  master->SetDataSet(rows_.get());
  master->SetColumns(2);
  master->SetColumnWidth(150);
  AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(40);
  AddMemo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 110, 0)->SetWidth(40);
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 6);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"[COUNT(M)]");
  // Row 4, in the second column at 20, leaves a gap of 330 below it.
  report_->OnAfterPrint = [this, master](TqvxReportComponent* sender) {
    if (sender == master && rows_->RecNo() == 3) report_->Engine()->SetCurY(report_->Engine()->CurY() + 330);
  };
  rows_->SetRangeEndCount(5);
  Prepare();
  // Each row's page with three to its right.
  using Pages = std::vector<std::vector<std::string>>;
  EXPECT_EQ(CellRowsByPage(), (Pages{{}, {"1", "2"}, {"1", "2"}, {"1", "2"}, {}, {"3", "4"}, {"3", "4"}, {"3", "4"},
                                     {}, {"5"}, {"5"}, {"5"}}));
  EXPECT_EQ(TextsByPage(u"PF"), (Pages{{"2"}, {"2"}, {"2"}, {"2"}, {"2"}, {"2"}, {"2"}, {"2"}, {"1"}, {"1"}, {"1"}, {"1"}}));
  EXPECT_NE(Places().find("| M:v3:1@0,0 M:v4:1@150,0 PF"), std::string::npos) << Places();
}

// A row kept with its footer holds its cells until its details end: a
// column break inside them places the cells held so far on the page to
// the right, which reprints the column header there. The next column
// still begins with its own (it was taken for the band ending the column
// and left out).
TEST_F(DataBandVerticalTest, AColumnBreakPlacingHeldCellsKeepsTheNextColumnsHeader) {
  page_->SetColumns(2);
  AddMemo(AddBand<TqvxColumnHeader>(u"CH", 0, 20), u"CHText", u"ch");
  auto* master = AddRowsMaster(u"M", 50, 35);
  master->SetWidth(100);
  master->SetKeepFooter(true);
  AddVerticalCells(master, u"v[Rows.\"N\"]:[Line#]", 2);
  auto* detail = AddBand<TqvxDetailData>(u"D", 90, 20);
  detail->SetDataSet(details_.get());
  AddMemo(detail, u"DetailText", u"d[Rows.\"N\"]");
  detail_count = [](int) { return 5; };
  rows_->SetRangeEndCount(10);
  Prepare();
  // Rows 3 and 8 break in their details: each column of pages 1 and 3
  // (this one after a page to the right) begins with the header; so does
  // each column of the pages to the right.
  const Extended column_width = page_->PaperWidth() * qv01cm / 2;
  std::vector<std::vector<int>> header_columns(static_cast<size_t>(pages_->Count()));
  for (int p = 0; p < pages_->Count(); ++p) {
    TqvxReportPage* page = pages_->PageAt(p);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      if (band->Name() != u"CH") continue;
      header_columns[static_cast<size_t>(p)].push_back(static_cast<int>(std::floor((band->Left() + 1) / column_width)));
      EXPECT_EQ(band->Top(), 0) << "page " << p + 1;
    }
  }
  EXPECT_EQ(header_columns, (std::vector<std::vector<int>>{{0, 1}, {0, 1}, {0, 1}, {0, 1}})) << Layout();
  for (const char* at : {"D:d3@345 CH:ch@0 D:d3@20", "D:d8@345 CH:ch@0 D:d8@20"})
    EXPECT_NE(Layout().find(at), std::string::npos) << at << "\n" << Layout();
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

}  // namespace
}  // namespace report::engine_test
