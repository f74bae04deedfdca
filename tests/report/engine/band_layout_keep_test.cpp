// Band layout of blocks kept together: headers kept with the first row,
// footers with the last, groups and rows with their details, moving to
// the next page or page column as one (with the cells they run onto the
// pages to the right, their anchors and subreport rows) or staying put.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/numconv.h"
#include "tests/report/engine/band_layout_report.h"

namespace report::engine_test {
namespace {

class BandLayoutKeepTest : public BandLayoutTest {};

// A header kept with the first row travels with it when the row's
// subreport runs over the page's end, once: the subreport's rows ended the
// keeping of the header for the whole block, so the header was reprinted
// above itself and counted again in the room the block needs. Where the
// block fits no fresh column either (two page columns below a short
// title) it breaks, and the header is reprinted above the rows going on:
// it was not while the header was still kept. Below a taller title, the
// second column has no room for the block where a fresh page has: the
// block moves there once, as on a page of one column.
TEST_F(BandLayoutKeepTest, AHeaderKeptWithARowWhoseSubreportOverflowsMovesOnce) {
  const struct {
    int columns;
    Extended title;
  } cases[] = {{1, 200}, {2, 5}, {2, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, title " + Number(c.title));
    Start();
    page_->SetColumns(c.columns);
    Band<TqvxPageHeader>(u"PH", 0, 30);
    Band<TqvxReportTitle>(u"T", 10, c.title);
    auto* inner = new TqvxReportPage(report_.get());
    inner->SetName(u"Page2");
    auto* inner_band = Band<TqvxMasterData>(u"Inner", 0, 15, inner);
    inner_band->SetRowCount(c.columns == 1 ? 10 : 30);
    Text(inner_band, u"InnerText", u"Sub [Line#]", 0, 15);
    Band<TqvxHeader>(u"MH", 30, 20)->SetReprintOnNewPage(true);
    TqvxMasterData* rows = Rows(u"M", 60, 20, 1);
    rows->SetKeepHeader(true);
    AddSubreportTo(rows, u"Sub1", 100, 0, 60, 15, inner);
    Prepare();
    const std::string layout = Layout();
    std::string inner_rows;
    for (int i = 1; i <= (c.columns == 1 ? 10 : 21); ++i)
      inner_rows += " Inner:Sub " + std::to_string(i) + "@" + std::to_string(35 + 15 * i);
    if (c.columns == 1) {
      EXPECT_EQ(layout, "T@0 PH@200 | PH@0 MH@30 M:1@50" + inner_rows);
    } else if (c.title > 10) {
      std::string rest;
      for (int i = 22; i <= 30; ++i) rest += " Inner:Sub " + std::to_string(i) + "@" + std::to_string(50 + 15 * (i - 22));
      EXPECT_EQ(layout, "T@0 PH@50 | PH@0 MH@30 M:1@50" + inner_rows + " MH@30" + rest);
    } else {
      // Both columns of page 1 start with the header.
      const std::string first_page = layout.substr(0, layout.find(" | "));
      size_t headers = 0;
      for (size_t at = first_page.find("MH@35"); at != std::string::npos; at = first_page.find("MH@35", at + 1)) ++headers;
      EXPECT_EQ(headers, 2u) << layout;
    }
  }
}

// A footer kept with the last row, which split over pages, keeps nothing:
// the row's last part stays where it is, the row counted and its outline
// entry on the page where it starts, and the footer goes on alone. The places the
// block noted before the row lay on the first page (below the title): taken
// on the next, the block seemed to fit a fresh page and took the row's
// count and outline entry along, leaving the part behind.
TEST_F(BandLayoutKeepTest, AFooterKeptWithARowSplitOverPagesGoesOnAlone) {
  Band<TqvxPageHeader>(u"PH", 0, 30);
  Band<TqvxReportTitle>(u"T", 10, 50);
  TqvxMasterData* rows = Rows(u"M", 100, 580, 1);
  rows->SetAllowSplit(true);
  rows->SetKeepFooter(true);
  rows->SetOutlineText(u"'row'");
  Text(rows, u"Tail", u"tail", 560);
  Text(Band<TqvxFooter>(u"MF", 200, 60), u"Total", u"[COUNT(M)]");
  Text(Band<TqvxPageFooter>(u"PF", 300, 20), u"Count", u"[COUNT(M)]");
  Prepare();
  EXPECT_EQ(Layout(), "T@0 PH@50 M:1@80 PF:1@357.95 | PH@0 M:tail@30 PF:0@357.95 | PH@0 MF:1@30 PF:0@357.95");
  EXPECT_EQ(OutlineEntryAt(pages_->Outline(), 0), std::make_tuple("row", 0, 80));
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// KeepHeader keeps a data header with the first row, KeepFooter the last
// row with the footer, also when the first row is the last: no header ends
// a page without its row, no footer starts one without its row, every row
// prints once.
TEST_F(BandLayoutKeepTest, AKeptHeaderAndFooterStayWithTheirRows) {
  for (const bool reprinted : {false, true}) {
    SCOPED_TRACE(reprinted ? "header reprinted on new pages" : "header once");
    Start();
    Band<TqvxReportTitle>(u"T", 0, 305);
    Band<TqvxHeader>(u"H", 20, 15)->SetReprintOnNewPage(reprinted);
    auto* rows = Rows(u"M", 40, 25, 1);
    rows->SetKeepHeader(true);
    rows->SetKeepFooter(true);
    Band<TqvxFooter>(u"F", 70, 15);
    Band<TqvxPageFooter>(u"PF", 100, 20);
    Prepare();
    EXPECT_EQ(Layout(), "T@0 PF@357.95 | H@0 M:1@15 F@40 PF@357.95");
  }

  // Masters of 20 over 1-3 details of 25 between a kept header and footer
  // of 15, below titles of 0-120.
  auto details = std::make_unique<TqvxUserDataSet>(nullptr);
  details->SetUserName(u"Details");
  details->SetRangeEnd(reCount);
  for (int title = 0; title <= 120; title += 10) {
    for (const bool together : {false, true}) {
      for (int count = 1; count <= 3; ++count) {
        SCOPED_TRACE(std::to_string(title) + (together ? " together " : " ") + std::to_string(count));
        Start();
        report_->DataSets()->Add(details.get());
        details->SetRangeEndCount(count);
        if (title > 0) Band<TqvxReportTitle>(u"T", 0, title);
        Rows(u"M", 140, 20, 6);
        Band<TqvxHeader>(u"H", 170, 15);
        auto* detail = Band<TqvxDetailData>(u"D", 190, 25);
        detail->SetDataSet(details.get());
        detail->SetKeepHeader(true);
        detail->SetKeepFooter(true);
        detail->SetKeepTogether(together);
        Band<TqvxFooter>(u"F", 220, 15);
        Band<TqvxPageFooter>(u"PF", 300, 20);
        Prepare();
        int printed = 0;
        for (int p = 0; p < pages_->Count(); ++p) {
          TqvxReportPage* page = pages_->PageAt(p);
          for (int i = 0; i < page->ObjectCount(); ++i) {
            const String name = page->ObjectAt(i)->Name();
            const String next = i + 1 < page->ObjectCount() ? page->ObjectAt(i + 1)->Name() : String();
            const String before = i > 0 ? page->ObjectAt(i - 1)->Name() : String();
            if (name == u"D") ++printed;
            if (name == u"H") {
              EXPECT_EQ(next, u"D") << "page " << p + 1 << ": " << Layout();
            }
            if (name == u"F") {
              EXPECT_EQ(before, u"D") << "page " << p + 1 << ": " << Layout();
            }
          }
        }
        EXPECT_EQ(printed, 6 * count);
        EXPECT_EQ(Collisions(), std::vector<std::string>{});
      }
    }
  }
  report_.reset();
}

// The last row kept with the footer takes along the header of the kept
// group it begins: the header is not left alone at the foot of the page or
// column the row leaves.
TEST_F(BandLayoutKeepTest, ALastRowKeptWithTheFooterTakesItsKeptGroupsHeader) {
  const struct {
    int columns;
    const char* layout;
  } cases[] = {
      {1, "T@0 GH@10 M:1@30 M:2@70 M:3@110 GH@150 M:4@170 M:5@210 M:6@250 PF@357.95 | GH@0 M:7@20 F@60 PF@357.95"},
      {2, "T@0 GH@10 M:1@30 M:2@70 M:3@110 GH@150 M:4@170 M:5@210 M:6@250 GH@10 M:7@30 F@70 PF@357.95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    Start();
    page_->SetColumns(c.columns);
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(rows_->RecNo() / 3);
    };
    Band<TqvxReportTitle>(u"T", 0, 10);
    auto* group = Band<TqvxGroupHeader>(u"GH", 5, 20);
    group->SetCondition(u"Rows.\"G\"");
    group->SetKeepTogether(true);
    Rows(u"M", 30, 40, 7)->SetKeepFooter(true);
    Band<TqvxFooter>(u"F", 80, 15);
    Band<TqvxPageFooter>(u"PF", 100, 20);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
    EXPECT_EQ(Collisions(), std::vector<std::string>{});
  }
}

// A header kept with the first row that moves with it to the next page
// goes back to its place among the headers reprinted on later pages: above
// the group's header, as where it first printed.
TEST_F(BandLayoutKeepTest, AHeaderMovedWithItsKeptRowIsReprintedInItsOwnPlace) {
  Band<TqvxReportTitle>(u"T", 0, 300);
  Band<TqvxHeader>(u"H", 20, 15)->SetReprintOnNewPage(true);
  auto* group = Band<TqvxGroupHeader>(u"GH", 40, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetReprintOnNewPage(true);
  Rows(u"M", 70, 120, 3)->SetKeepHeader(true);
  Band<TqvxPageFooter>(u"PF", 200, 20);
  Prepare();
  EXPECT_EQ(Layout(), "T@0 PF@357.95 | H@0 GH@15 M:1@35 M:2@155 PF@357.95 | H@0 GH@15 M:3@35 PF@357.95");
}

// The last row over vertical bands, kept with the footer that does not fit
// below it, moves with it: it is counted on the page it moves to (its
// cells too), and the cells it runs onto the page to the right go to the
// right of that page, also when the row is kept together itself.
TEST_F(BandLayoutKeepTest, ALastRowOverVerticalBandsMovesWithItsKeptFooterAndItsCells) {
  for (const bool cells_to_the_right : {false, true}) {
    for (const bool row_kept : {false, true}) {
      SCOPED_TRACE(std::string(cells_to_the_right ? "cells to the right" : "cells on the page") +
                   (row_kept ? ", row kept together" : ""));
      Start();
      auto* master = Rows(u"M", 40, 40, 8);
      master->SetKeepFooter(true);
      master->SetKeepTogether(row_kept);
      Text(master, u"Cell", u"[Line#]")->SetBounds(110, 0, 40, 20);
      AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, cells_to_the_right ? 7 : 2);
      Band<TqvxFooter>(u"F", 90, 45);
      Text(Band<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"[COUNT(M)] [COUNT(M,2)]");
      Prepare();
      EXPECT_EQ(Collisions(), std::vector<std::string>{});
      if (!cells_to_the_right) {
        EXPECT_EQ(TextsOf(u"M"), Numbered(8));
      }
      std::vector<std::string> footers;
      std::vector<int> cells;
      for (int p = 0; p < pages_->Count(); ++p) {
        TqvxReportPage* page = pages_->PageAt(p);
        int on_page = 0;
        for (int i = 0; i < page->ObjectCount(); ++i) {
          TqvxComponent* band = page->ObjectAt(i);
          if (band->Name() == u"PF") footers.push_back(FirstText(band));
          if (band->Name() == u"M") on_page += band->ObjectCount();
        }
        cells.push_back(on_page);
      }
      // Rows 1-7 on the first page, row 8 and the footer on the next; the
      // pages to the right show the same totals.
      const std::vector<std::string> expected_footers =
          cells_to_the_right ? std::vector<std::string>{"7 7", "7 7", "1 8", "1 8"}
                             : std::vector<std::string>{"7 7", "1 8"};
      EXPECT_EQ(footers, expected_footers) << Layout();
      if (cells_to_the_right) {
        // Each row has its own text and 7 cells from its band's left at
        // 100: 4 on its page, 3 to the right.
        EXPECT_EQ(cells, (std::vector<int>{7 * 5, 7 * 3, 5, 3})) << Layout();
      }
    }
  }
}

// A last row kept with its footer moves with it, in a group kept together
// that stays where it is: the cells the rows above it run onto the pages
// to the right stay level with those rows, right of the page or column
// they print in (they moved with the last row, up past the page's top).
TEST_F(BandLayoutKeepTest, ALastRowMovingWithItsKeptFooterLeavesTheCellsOfTheRowsAboveIt) {
  const struct {
    int columns;
    std::string layout;
  } cases[] = {
      {1,
       "T@0 GH@10 M:1@30 M:2@70 M:3@110 M:4@150 M:5@190 M:6@230 PF@357.95 | M:5@30 M:5@70 M:5@110 M:5@150 "
       "M:5@190 M:5@230 PF@357.95 | M:7@0 GF@40 F@50 PF@357.95 | M:5@0 PF@357.95"},
      {2,
       "T@0 GH@10 M:1@30 M:2@70 M:3@110 M:4@150 M:5@190 M:6@230 M:7@10 GF@50 F@60 PF@357.95 | M:2@30 M:2@70 "
       "M:2@110 M:2@150 M:2@190 M:2@230 M:2@10 PF@357.95 | M:5@30 M:5@70 M:5@110 M:5@150 M:5@190 M:5@230 M:5@10 "
       "PF@357.95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    Start();
    page_->SetColumns(c.columns);
    Band<TqvxReportTitle>(u"T", 0, 10);
    auto* group = Band<TqvxGroupHeader>(u"GH", 15, 20);
    group->SetCondition(u"1");
    group->SetKeepTogether(true);
    auto* master = Rows(u"M", 40, 40, 7);
    master->SetKeepFooter(true);
    Text(master, u"Cell", u"[Line#]")->SetBounds(110, 0, 40, 20);
    AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 7);
    Band<TqvxGroupFooter>(u"GF", 85, 10);
    Band<TqvxFooter>(u"F", 90, 45);
    Band<TqvxPageFooter>(u"PF", 350, 20);
    Prepare();
    // The first cell of each row is beside it; the page (or pages) to the
    // right of each page shows the rest, level with their rows.
    EXPECT_EQ(Layout(), c.layout);
    EXPECT_EQ(Collisions(), std::vector<std::string>{});
  }
}

// KeepHeader with KeepTogether keeps the header, the first row and its
// details in one block: the header's block does not end after the row and
// leave the details behind, nor is a reprinted header printed twice (also
// when the details keep their own header with their first row).
TEST_F(BandLayoutKeepTest, AKeptHeaderStaysWithTheFirstRowAndItsDetailsKeptTogether) {
  auto details = std::make_unique<TqvxUserDataSet>(nullptr);
  details->SetUserName(u"Details");
  details->SetRangeEnd(reCount);
  const struct {
    bool dot_matrix;
    bool reprinted;
    bool detail_header;
  } cases[] = {{false, false, false}, {false, true, false}, {true, false, false},
               {true, true, false},   {false, true, true},  {true, true, true}};
  for (const auto& c : cases) {
    for (int title = 200; title <= 340; title += 20) {
      SCOPED_TRACE(std::to_string(title) + (c.reprinted ? " reprinted" : "") +
                   (c.detail_header ? " detail header" : "") + (c.dot_matrix ? " character page" : ""));
      Start(100, c.dot_matrix);
      report_->DataSets()->Add(details.get());
      details->SetRangeEndCount(3);
      Band<TqvxReportTitle>(u"T", 0, title);
      Band<TqvxHeader>(u"H", 20, 15)->SetReprintOnNewPage(c.reprinted);
      auto* rows = Rows(u"M", 40, 20, 2);
      rows->SetKeepHeader(true);
      rows->SetKeepTogether(true);
      if (c.detail_header) Band<TqvxHeader>(u"DH", 170, 15);
      auto* detail = Band<TqvxDetailData>(u"D", 190, 25);
      detail->SetDataSet(details.get());
      detail->SetKeepHeader(c.detail_header);
      Text(detail, u"DText", u"d");
      Band<TqvxPageFooter>(u"PF", 300, 20);
      Prepare();
      // Each page: "H" only right before "M", each "M" followed by its
      // details' header when they have one and its three "D" on the same
      // page.
      int rows_printed = 0;
      for (int p = 0; p < pages_->Count(); ++p) {
        TqvxReportPage* page = pages_->PageAt(p);
        std::vector<std::string> names;
        for (int i = 0; i < page->ObjectCount(); ++i) names.push_back(Utf8(page->ObjectAt(i)->Name()));
        names.push_back("");
        for (size_t i = 0; i + 1 < names.size(); ++i) {
          if (names[i] == "H") {
            EXPECT_EQ(names[i + 1], "M") << Layout();
          }
          if (names[i] != "M") continue;
          ++rows_printed;
          const size_t first_detail = i + (c.detail_header ? 2 : 1);
          if (c.detail_header) {
            EXPECT_EQ(names[i + 1], "DH") << Layout();
          }
          for (size_t d = first_detail; d < first_detail + 3; ++d)
            EXPECT_TRUE(d < names.size() && names[d] == "D") << Layout();
        }
      }
      EXPECT_EQ(rows_printed, 2);
      EXPECT_EQ(TextsOf(u"DText").size(), 6u);
      EXPECT_EQ(Collisions(), std::vector<std::string>{});
    }
  }
  report_.reset();
}

// An anchor a row's event adds points at the row where it prints: the row
// then moved to the next column or page (no room, or kept with its
// details), and the anchor stayed at the bottom of the page it left.
TEST_F(BandLayoutKeepTest, AnAnchorAddedBeforeARowPrintsFollowsTheRow) {
  for (const int columns : {1, 2}) {
    SCOPED_TRACE(std::to_string(columns) + " page columns");
    Start();
    page_->SetColumns(columns);
    TqvxMasterData* rows = Rows(u"M", 40, 20, 19);
    Band<TqvxPageFooter>(u"PF", 300, 20);
    report_->OnBeforePrint = [this, rows](TqvxReportComponent* sender) {
      if (sender == rows) pages_->AddAnchor(WithNumber(u"r", rows->LineN));
    };
    Prepare();
    // Row 18 does not fit below row 17 (at 320-340) and goes on at the top.
    TqvxXMLItem* anchor = pages_->FindAnchor(u"r18");
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(Utf8(anchor->PropValue(u"page")), columns == 1 ? "1" : "0");
    EXPECT_EQ(Utf8(anchor->PropValue(u"top")), "0");
    EXPECT_EQ(Utf8(pages_->FindAnchor(u"r17")->PropValue(u"top")), "320");
  }
}

// So does the anchor of a row over vertical bands, whose events run with
// its cells before it is placed: grown by them, the last row moves to the
// next page, and its anchor stayed on the first.
TEST_F(BandLayoutKeepTest, AnAnchorOfARowOverVerticalBandsFollowsTheRow) {
  auto* rows = Rows(u"M", 40, 20, 10);
  Text(rows, u"Cell", u"[Line#]")->SetBounds(110, 0, 40, 20);
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 2);
  report_->OnBeforePrint = [this, rows](TqvxReportComponent* sender) {
    if (sender != rows) return;
    rows->SetHeight(rows->LineN == 10 ? 100 : 35);
    pages_->AddAnchor(WithNumber(u"r", rows->LineN));
  };
  Prepare();
  // Nine rows of 35 fill the first page to 315.
  ASSERT_EQ(pages_->Count(), 2);
  for (const auto& [name, page, top] : {std::tuple{u"r9", "0", "280"}, std::tuple{u"r10", "1", "0"}}) {
    SCOPED_TRACE(Utf8(name));
    TqvxXMLItem* anchor = pages_->FindAnchor(name);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(Utf8(anchor->PropValue(u"page")), page);
    EXPECT_EQ(Utf8(anchor->PropValue(u"top")), top);
  }
}

// A band that starts a new page inside a block being kept starts it by
// itself: what the block holds stays on its page (a row kept with its
// group, its child or the band's other rows). The block went along to
// the new page, the band after it, and the old page was left empty.
TEST_F(BandLayoutKeepTest, ABandStartingANewPageLeavesTheKeptBlockWhereItIs) {
  enum Keep { kRowsTogether, kGroupTogether, kRowWithChild };
  struct Case {
    const char* name;
    Keep keep;
    std::string layout;
  };
  const std::vector<Case> cases{
      {"rows of a group kept together", kRowsTogether, "T@0 GH@20 M:1@40 | M:2@0 | M:3@0"},
      {"a group kept together", kGroupTogether, "T@0 GH@20 M:1@40 | M:2@0 | M:3@0"},
      {"a row kept with its child", kRowWithChild, "T@0 M:1@20 | C@0 M:2@15 | C@0 M:3@15 | C@0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    Band<TqvxReportTitle>(u"T", 0, 20);
    if (c.keep != kRowWithChild) {
      auto* group = Band<TqvxGroupHeader>(u"GH", 30, 20);
      group->SetCondition(u"1");
      group->SetKeepTogether(c.keep == kGroupTogether);
    }
    TqvxMasterData* rows = Rows(u"M", 60, 20, 3);
    if (c.keep == kRowWithChild) {
      auto* child = Band<TqvxChild>(u"C", 90, 15);
      child->SetStartNewPage(true);
      rows->SetChild(child);
      rows->SetKeepChild(true);
    } else {
      rows->SetStartNewPage(true);
      rows->SetKeepTogether(c.keep == kRowsTogether);
    }
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
  }
}

// Rows of groups kept together, each row with a subreport of 3 rows below
// it and to its right. A group moved to the next page column takes its
// subreport rows along; the row printed after it goes below them (it went
// back up to the last band at the column's left, over them).
TEST_F(BandLayoutKeepTest, ARowAfterAKeptBlockMovedToTheNextColumnPrintsBelowItsSubreportRows) {
  page_->SetColumns(2);
  auto* inner = new TqvxReportPage(report_.get());
  inner->SetName(u"Page2");
  auto* inner_band = Band<TqvxMasterData>(u"Inner", 0, 15, inner);
  inner_band->SetWidth(80);
  inner_band->SetRowCount(3);
  Text(inner_band, u"InnerText", u"Sub", 0, 15);
  auto* group = Band<TqvxGroupHeader>(u"GH", 0, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  AddSubreportTo(Rows(u"M", 40, 20, 12), u"Sub1", 100, 20, 80, 15, inner);
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant((rows_->RecNo() + 1) / 4);
  };
  Prepare();
  // Column 1's subreport bands are as wide as a page column and reach
  // into column 2: only column 2 is checked against itself.
  std::vector<std::string> in_column_2;
  for (const std::string& collision : Collisions())
    if (collision.find(" 0,") == std::string::npos && collision.find(" 100,") == std::string::npos)
      in_column_2.push_back(collision);
  EXPECT_EQ(in_column_2, std::vector<std::string>{}) << Layout();
  EXPECT_EQ(TextsOf(u"MText"), Numbered(12));
}

// Three page columns with a column footer, groups kept together. The
// group moving on from the middle column leaves that column's footer
// right below its own rows, not below the longer first column.
TEST_F(BandLayoutKeepTest, AMiddleColumnsFooterPrintsBelowItsOwnRowsWhenAKeptGroupMovesOn) {
  page_->SetColumns(3);
  auto* group = Band<TqvxGroupHeader>(u"GH", 0, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  Rows(u"M", 30, 20, 40);
  Band<TqvxColumnFooter>(u"CF", 300, 15);
  // Groups of 16, 4, 8, 5 and 7 rows: column 1 ends at 340, column 2 at
  // 280, the third group does not fit below the second.
  row_value_ = [this](const String& field, Variant& value) {
    const int n = rows_->RecNo() + 1;
    if (field == u"N") value = Variant(n);
    if (field == u"G") value = Variant((n > 16) + (n > 20) + (n > 28) + (n > 33));
  };
  Prepare();
  std::vector<std::string> footers;
  TqvxReportPage* page = pages_->PageAt(0);
  for (int i = 0; i < page->ObjectCount(); ++i)
    if (page->ObjectAt(i)->Name() == u"CF") footers.push_back(Number(page->ObjectAt(i)->Top()));
  EXPECT_EQ(footers, (std::vector<std::string>{"340", "280", "280"})) << Layout();
  EXPECT_EQ(TextsOf(u"MText"), Numbered(40));
}

}  // namespace
}  // namespace report::engine_test
