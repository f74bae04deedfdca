// Faults found by reports built as a designer builds them: page numbers of
// pages to the right, an empty page before a kept group, a row moved below
// reprinted headers a script made taller, and its cells to the right (and
// the overlay of a page opened for them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class DesignerFaultsTest : public EngineTest {
 protected:
  // A kept inner group GB of rows M (the text Cell and a vertical cell
  // VCell each `cell_height` high in 20), their cells on the page to the
  // right, below an outer group GA reprinted `grown` high once it first
  // printed. The second group's block (its header and 13 rows) moves on at
  // its 14th row: it fits a fresh page below GA as that printed first, and
  // reaches `grown` - 72 past the room below it as it prints there.
  void MovedKeptGroupWithCells(Extended grown, Extended cell_height) {
    auto* outer = AddBand<TqvxGroupHeader>(u"GA", 60, 18);
    outer->SetCondition(u"Rows.\"G\"");
    outer->SetReprintOnNewPage(true);
    auto* inner = AddBand<TqvxGroupHeader>(u"GB", 61, 24);
    inner->SetCondition(u"Rows.\"H\"");
    inner->SetKeepTogether(true);
    auto* master = AddRowsMaster(u"M", 110, 20);
    master->FindObject(u"Cell")->SetHeight(cell_height);
    AddMemo(master, u"VCell", u"v[Rows.\"N\"]", 100, 0, cell_height)->SetWidth(100);
    AddVerticalBandTo(page_, u"V", 100, 105, 120, 30, 3);
    AddBand<TqvxPageFooter>(u"PF", 330, 20);
    report_->OnBeforePrint = [outer, grown, shown = 0](TqvxReportComponent* sender) mutable {
      if (sender == outer && shown++ > 0) outer->SetHeight(grown);
    };
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(0);
      if (field == u"H") value = Variant(rows_->RecNo() < 1 ? 0 : 1);
    };
    rows_->SetRangeEndCount(16);
    Prepare();
  }
};

// A kept group starting a new page whose first row (not split by its own
// leave) is taller than any page: the group begins on the page it opened,
// and no page is left empty.
TEST_F(DesignerFaultsTest, AKeptGroupStartingAPageWithARowTallerThanAPageLeavesNoEmptyPage) {
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 60, 18);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  group->SetStartNewPage(true);
  AddMemo(group, u"GHText", u"g[Rows.\"G\"]", 0, 0, 15);
  auto* master = AddRowsMaster(u"M", 110, 20, u"[Rows.\"T\"]");
  master->SetStretched(true);
  auto* cell = static_cast<TqvxMemoView*>(master->FindObject(u"Cell"));
  cell->SetStretchMode(smActualHeight);
  cell->SetWordWrap(true);
  AddBand<TqvxPageFooter>(u"PF", 330, 20);
  row_value_ = [this](const String& field, Variant& value) {
    const int row = rows_->RecNo();
    if (field == u"G") value = Variant(row / 3);
    if (field != u"T") return;
    // The first row of the second group fills about two pages.
    String text = WithNumber(u"r", row + 1);
    for (int w = 1; row == 3 && w <= 200; ++w) text += u" r4." + platform::IntToStr(w);
    value = Variant(text);
  };
  rows_->SetRangeEndCount(5);
  Prepare();
  std::vector<std::string> pages;
  for (int p = 0; p < pages_->Count(); ++p) {
    std::string bands;
    for (const std::string& line : Describe(pages_->PageAt(p)))
      if (line[0] != ' ') bands += line.substr(0, line.find('@')) + " ";
    pages.push_back(bands);
  }
  ASSERT_GE(pages.size(), 3u);
  EXPECT_EQ(pages[0], "GH M M M PF ");
  EXPECT_EQ(pages[1], "GH M PF ") << "the second group begins on the page it opened";
}

// Groups starting pages numbered anew, each row's vertical cells running
// onto a page to the right: every page of a group, to the right too,
// reports the group's page count as its logical total (double pass).
TEST_F(DesignerFaultsTest, PagesToTheRightReportTheirGroupsPageCount) {
  report_->EngineOptions()->SetDoublePass(true);
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 60, 18);
  group->SetCondition(u"Rows.\"G\"");
  group->SetStartNewPage(true);
  group->SetResetPageNumbers(true);
  auto* master = AddRowsMaster(u"M", 110, 20);
  AddMemo(master, u"VCell", u"v[Line#]", 100, 0, 12)->SetWidth(100);
  AddVerticalBandTo(page_, u"V", 100, 105, 120, 30, 3);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 330, 20), u"PageNo", u"[Page]/[TotalPages] [Page#]");
  rows_->SetRangeEndCount(6);
  Prepare();
  std::vector<std::string> numbers;
  for (int p = 0; p < pages_->Count(); ++p) numbers.push_back(ShownText(FindMemo(pages_->PageAt(p), u"PageNo")));
  EXPECT_EQ(numbers, (std::vector<std::string>{"1/2 1", "2/2 2", "1/2 3", "2/2 4"}));
}

// Reprinted group headers that a script makes taller than designed: a row
// moved to a new page for want of room is placed below them there, and must
// still end above the page footer (split, as a row too tall for the page).
TEST_F(DesignerFaultsTest, ARowMovedBelowHeadersAScriptMadeTallerStaysAboveTheFooter) {
  for (const int levels : {1, 2}) {
    SCOPED_TRACE(levels);
    NewReport();
    std::vector<TqvxGroupHeader*> groups;
    for (int l = 0; l < levels; ++l) {
      auto* group = AddBand<TqvxGroupHeader>(l == 0 ? u"GA" : u"GB", 60 + l, 18);
      group->SetCondition(l == 0 ? u"Rows.\"G\"" : u"Rows.\"H\"");
      group->SetReprintOnNewPage(true);
      groups.push_back(group);
    }
    AddRowsMaster(u"M", 110, 300);
    AddBand<TqvxPageFooter>(u"PF", 330, 20);
    report_->OnBeforePrint = [groups](TqvxReportComponent* sender) {
      if (sender == groups.back()) groups.back()->SetHeight(40);
    };
    rows_->SetRangeEndCount(2);
    Prepare();
    EXPECT_EQ(BandCollisions(pages_, 100 * qv01cm), std::vector<std::string>{});
    // Below both headers as they print no page has room for the row: it
    // splits below them where they first print.
    bool row_on_first = false;
    for (const std::string& line : Describe(pages_->PageAt(0))) row_on_first = row_on_first || line.rfind("M@", 0) == 0;
    EXPECT_TRUE(row_on_first);
  }
}

// A kept group moved to the next page below a reprinted header its script
// made taller there: its last row, pushed past the room, ends where the room
// does, and so do its vertical cells on the page to the right (over the page
// footer there before).
TEST_F(DesignerFaultsTest, CellsOfAKeptRowPushedPastTheRoomEndWhereItsPageEnds) {
  MovedKeptGroupWithCells(80, 12);
  ASSERT_GE(pages_->Count(), 4);
  EXPECT_EQ(BandCollisions(pages_, 100 * qv01cm), std::vector<std::string>{});
}

// The moved group reaching further past the room below the taller header:
// its rows past the room go on to the next page, and their cells on the page
// to the right with them, level with them there (left behind, they lay over
// the footer and off the paper). Its cells and rows fill their boxes or not.
TEST_F(DesignerFaultsTest, CellsOfKeptRowsCarriedPastTheRoomGoOnWithThem) {
  for (const auto& [grown, cell_height] : {std::pair{80.0, 20.0}, {90.0, 12.0}, {100.0, 12.0}, {100.0, 20.0},
                                           {120.0, 12.0}, {120.0, 20.0}}) {
    SCOPED_TRACE(std::to_string(grown) + " " + std::to_string(cell_height));
    NewReport();
    MovedKeptGroupWithCells(grown, cell_height);
    EXPECT_EQ(BandCollisions(pages_, 100 * qv01cm), std::vector<std::string>{});
    // Every page's rows as "N@top", and the cells on the page to its right
    // as "vN@top" (one vertical row on each).
    ASSERT_EQ(pages_->Count() % 2, 0);
    for (int p = 0; p + 1 < pages_->Count(); p += 2) {
      std::string rows;
      std::string cells;
      for (int i = 0; i < pages_->PageAt(p)->ObjectCount(); ++i) {
        TqvxComponent* band = pages_->PageAt(p)->ObjectAt(i);
        if (band->Name() == u"M") rows += " " + FirstText(band) + "@" + Number(band->Top());
      }
      for (int i = 0; i < pages_->PageAt(p + 1)->ObjectCount(); ++i) {
        TqvxComponent* band = pages_->PageAt(p + 1)->ObjectAt(i);
        if (band->Name() == u"M") cells += " " + FirstText(band).substr(1) + "@" + Number(band->Top());
      }
      EXPECT_EQ(cells, rows) << "page " << p + 1;
    }
  }
}

// Where the rows at a cut only end there (their texts fit above it) and
// nothing of them goes on, their cells end there too: at the first cut, at
// the cut again of a part carried on, and at a third. (The cells were cut
// only when rows went on: left whole, they lay over the footer to the
// right.)
TEST_F(DesignerFaultsTest, CellsOfKeptRowsEndingAtACutEndThereToo) {
  const struct {
    Extended grown;
    Extended cell_height;
  } cases[] = {{74, 20}, {78, 16}, {216, 12}, {259, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.grown) + " " + std::to_string(c.cell_height));
    NewReport();
    MovedKeptGroupWithCells(c.grown, c.cell_height);
    EXPECT_EQ(BandCollisions(pages_, 100 * qv01cm), std::vector<std::string>{});
    // The rows M of every page as "top+height", and those on the page to
    // its right.
    ASSERT_EQ(pages_->Count() % 2, 0);
    for (int p = 0; p + 1 < pages_->Count(); p += 2) {
      const auto places = [this](int page) {
        std::string out;
        for (int i = 0; i < pages_->PageAt(page)->ObjectCount(); ++i) {
          TqvxComponent* band = pages_->PageAt(page)->ObjectAt(i);
          if (band->Name() == u"M") out += " " + Number(band->Top()) + "+" + Number(band->Height());
        }
        return out;
      };
      EXPECT_EQ(places(p + 1), places(p)) << "page " << p + 1;
    }
  }
}

// A page to the right opened for the moved group's cells keeps the overlay
// it opened with whole: only the cells end where the room does.
TEST_F(DesignerFaultsTest, AnOverlayOnAPageToTheRightOpenedForAMovedBlocksCellsKeepsItsHeight) {
  auto* overlay = AddBand<TqvxOverlay>(u"O", 0, 370);
  AddMemo(overlay, u"OText", u"o", 0, 0, 12);
  MovedKeptGroupWithCells(80, 12);
  ASSERT_GE(pages_->Count(), 4);
  for (int p = 0; p < pages_->Count(); ++p) {
    SCOPED_TRACE(p);
    TqvxComponent* on_page = pages_->PageAt(p)->FindObject(u"O");
    ASSERT_NE(on_page, nullptr);
    EXPECT_DOUBLE_EQ(on_page->Height(), 370);
  }
}

}  // namespace
}  // namespace report::engine_test
