// A row of a band of columns whose event leaves a gap below it: the row of
// columns that then ends past the room moves on whole when it fits an
// empty column (its anchors and reprinted headers with it), stays where it
// is when it does not, and the column footer keeps to its own room.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class ColumnsGapTest : public EngineTest {
 protected:
  // The band M over Rows, `height` high, in `columns` band columns as wide
  // as it, its text Cell ("<N>").
  TqvxMasterData* AddColumnsMaster(Extended top, Extended height, int columns = 2, Extended width = 150) {
    auto* master = AddBandTo<TqvxMasterData>(page_, u"M", top, height, width);
    master->SetDataSet(rows_.get());
    InColumns(master, columns, width);
    AddTextTo(master, u"Cell", u"[Rows.\"N\"]", 0, 0, 40, 20);
    return master;
  }
  // The group header GH on field G, its text GroupText ("G<G>").
  TqvxGroupHeader* AddGroupShowingG(Extended top) {
    auto* group = AddGroupTo(page_, u"GH", top, 20, u"Rows.\"G\"", 370);
    AddMemo(group, u"GroupText", u"G[Rows.\"G\"]");
    return group;
  }
  // Row `row` (0-based) of `master` leaves a gap of `gap` below it.
  void GapBelow(TqvxBand* master, int row, Extended gap) {
    report_->OnAfterPrint = [this, master, row, gap](TqvxReportComponent* sender) {
      if (sender == master && rows_->RecNo() == row) report_->Engine()->SetCurY(report_->Engine()->CurY() + gap);
    };
  }
  // The page in `page_columns` columns as wide as `width`: a title 100
  // high, the group header GH (as GroupShowingG, as wide as a column)
  // reprinted on each new column, the band M of `columns` band columns
  // `band_width` wide below it, a column footer and a page footer.
  struct HeadedColumns {
    TqvxGroupHeader* group;
    TqvxMasterData* master;
  };
  HeadedColumns AddHeadedColumns(int page_columns, Extended width, int columns, Extended band_width) {
    InColumns(page_, page_columns, width);
    AddBand<TqvxReportTitle>(u"T", 0, 100);
    auto* group = AddGroupTo(page_, u"GH", 110, 20, u"Rows.\"G\"", width);
    AddMemo(group, u"GroupText", u"G[Rows.\"G\"]");
    group->SetReprintOnNewPage(true);
    auto* master = AddColumnsMaster(140, 20, columns, band_width);
    AddBand<TqvxColumnFooter>(u"CF", 320, 15);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    return {group, master};
  }
  // Every page as "Name:text@left,top" of its bands.
  std::string Places() const { return BandsByPage(pages_, BandTextAtPlace); }
  // Where the anchor `name` points, as "page,top".
  std::string AnchorPlace(const char16_t* name) const {
    TqvxXMLItem* anchor = pages_->FindAnchor(name);
    if (anchor == nullptr) return "none";
    return Utf8(anchor->PropValue(u"page")) + "," + Utf8(anchor->PropValue(u"top"));
  }
};

// The column footer goes below the rows, but no lower than its own room:
// a gap left past the paper ends there, with or without band columns.
TEST_F(ColumnsGapTest, AColumnFooterBelowAGapPastTheRoomPrintsInItsOwnRoom) {
  for (const int columns : {1, 2}) {
    SCOPED_TRACE(columns);
    NewReport();
    auto* master = AddColumnsMaster(30, 20, columns);
    AddBand<TqvxColumnFooter>(u"CF", 320, 15);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    GapBelow(master, 0, 400);
    rows_->SetRangeEndCount(columns);
    Prepare();
    const std::string places = Places();
    EXPECT_EQ(places.substr(0, places.find(" |")),
              columns == 1 ? "M:1@0,0 CF@0,342.95 PF@0,357.95" : "M:1@0,0 M:2@150,0 CF@0,342.95 PF@0,357.95");
  }
}

// A row of columns too tall for an empty column, gap and all, stays where
// it is: moved on, it would not fit there either.
TEST_F(ColumnsGapTest, ARowOfColumnsTooTallForAnEmptyColumnStaysWhereItIs) {
  auto* master = AddColumnsMaster(30, 20);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  GapBelow(master, 3, 340);
  rows_->SetRangeEndCount(5);
  Prepare();
  EXPECT_EQ(Places(), "M:1@0,0 M:2@150,0 M:3@0,20 M:4@150,20 PF@0,357.95 | M:5@0,0 PF@0,357.95");
}

// So does a row of columns its event makes too tall for an empty page,
// below a kept group's header: it splits from there on rather than move
// on first, which left the header alone at the foot of the page.
TEST_F(ColumnsGapTest, ARowOfColumnsTooTallForAnEmptyPageSplitsBelowItsKeptHeader) {
  AddBand<TqvxReportTitle>(u"T", 0, 200);
  AddGroupTo(page_, u"GH", 210, 20, u"Rows.\"G\"", 370)->SetKeepTogether(true);
  auto* master = AddColumnsMaster(240, 20);
  master->SetAllowSplit(true);
  auto* tail = AddTextTo(master, u"Tail", u"z[Rows.\"N\"]", 0, 8, 40, 12);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  report_->OnBeforePrint = [this, master, tail](TqvxReportComponent* sender) {
    if (sender != master || rows_->RecNo() != 0) return;
    master->SetHeight(400);
    tail->SetTop(388);
  };
  rows_->SetRangeEndCount(1);
  Prepare();
  EXPECT_EQ(Places(), "T@0,0 GH@0,200 M:1@0,220 PF@0,357.95 | M:z1@0,0 PF@0,357.95");
}

// The first row of a row of columns moved to the next page column at its
// start, its anchor with it; then the row of columns ends past the room
// and moves on to the next page: the anchor follows it there too.
TEST_F(ColumnsGapTest, ARowOfColumnsMovedOnTakesTheAnchorsOfARowThatBrokeBefore) {
  InColumns(page_, 2, 50);
  AddBand<TqvxReportTitle>(u"T", 0, 50);
  auto* master = AddColumnsMaster(60, 100, 2, 90);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  report_->OnBeforePrint = [this, master](TqvxReportComponent* sender) {
    if (sender == master) pages_->AddAnchor(u"a" + platform::IntToStr(rows_->RecNo() + 1));
  };
  AddBandTo<TqvxHeader>(page_, u"MH", 55, 20, 180)->SetReprintOnNewPage(true);
  // Rows 5 and 6 start page column 2 at 70; row 5 leaves a gap of 230.
  GapBelow(master, 4, 230);
  rows_->SetRangeEndCount(6);
  Prepare();
  const std::string places = Places();
  ASSERT_NE(places.find("| MH@0,0 M:5@0,20 M:6@90,20 PF"), std::string::npos) << places;
  EXPECT_EQ(AnchorPlace(u"a5") + " " + AnchorPlace(u"a6"), "1,20 1,20");
}

// The first row of a row of columns moved to the next page column at its
// start, its anchor with it; its child then goes on in the page column
// after, and the row of columns begun there moves on to the next page
// from below the title. The row stays where it printed, its anchor too
// (it went along, onto the next page).
TEST_F(ColumnsGapTest, ARowOfColumnsMovedOnLeavesTheAnchorOfARowCarriedOverBeforeIt) {
  InColumns(page_, 3, 33);
  AddBand<TqvxReportTitle>(u"T", 0, 50);
  auto* master = AddColumnsMaster(60, 120, 2, 60);
  auto* child = AddBandTo<TqvxChild>(page_, u"C", 200, 250, 120);
  child->SetVisible(false);
  master->SetChild(child);
  report_->OnBeforePrint = [this, master, child](TqvxReportComponent* sender) {
    if (sender == master) {
      pages_->AddAnchor(u"a" + platform::IntToStr(rows_->RecNo() + 1));
      child->SetVisible(rows_->RecNo() == 4);
    }
  };
  // Row 5 starts page column 2 at 50; its child goes on to page column 3
  // and leaves a gap that ends the row of columns past the room.
  report_->OnAfterPrint = [this, child](TqvxReportComponent* sender) {
    if (sender == child && child->Visible()) report_->Engine()->SetCurY(report_->Engine()->CurY() + 100);
  };
  rows_->SetRangeEndCount(5);
  Prepare();
  const std::string places = Places();
  ASSERT_NE(places.find("M:5@125.98,50 | C@0,0"), std::string::npos) << places;
  EXPECT_EQ(AnchorPlace(u"a5"), "0,50") << places;
}

// The first row of a row of columns splits from page column 1 into page
// column 2, where a gap below it ends the row of columns past the room:
// that moves on to the next page with the row's rest. The row's outline
// entry stays where it printed first; the next row's goes along.
TEST_F(ColumnsGapTest, ARowOfColumnsMovedOnLeavesTheEntryOfARowSplitBeforeIt) {
  InColumns(page_, 2, 90);
  AddBand<TqvxReportTitle>(u"T", 0, 200);
  auto* master = AddColumnsMaster(210, 20, 2, 45);
  master->SetAllowSplit(true);
  master->SetOutlineText(u"Rows.\"N\"");
  auto* tail = AddTextTo(master, u"Tail", u"z[Rows.\"N\"]", 0, 8, 40, 12);
  report_->OnBeforePrint = [this, master, tail](TqvxReportComponent* sender) {
    if (sender != master) return;
    master->SetHeight(rows_->RecNo() == 0 ? 200 : 20);
    tail->SetTop(rows_->RecNo() == 0 ? 188 : 8);
  };
  GapBelow(master, 0, 200);
  rows_->SetRangeEndCount(2);
  Prepare();
  const std::string places = Places();
  ASSERT_NE(places.find("| M:z1@0,0 M:2@45,0"), std::string::npos) << places;
  EXPECT_EQ(RootOutlineEntries(pages_), " 1@0,200 2@1,0") << places;
}

// A row of columns right below the group header reprinted at the top of
// the page's last column ends past the room there and moves on to the
// next page, where it fits: it takes the header along, and the column,
// left with nothing of the group, gets no footer either.
TEST_F(ColumnsGapTest, ARowOfColumnsMovedOnFromBelowTheHeadersOfTheLastColumnTakesThemAlong) {
  auto* master = AddHeadedColumns(2, 185, 2, 90).master;
  // Rows 1 and 2 fill the first column; row 3 starts the second below the
  // reprinted header, its gap ending its row of columns past the room.
  report_->OnAfterPrint = [this, master](TqvxReportComponent* sender) {
    if (sender != master) return;
    const int row = rows_->RecNo();
    if (row == 1 || row == 2) report_->Engine()->SetCurY(report_->Engine()->CurY() + (row == 1 ? 200 : 250));
  };
  rows_->SetRangeEndCount(4);
  Prepare();
  EXPECT_EQ(Places(),
            "T@0,0 GH:G0@0,100 M:1@0,120 M:2@90,120 CF@0,340 PF@0,357.95 | "
            "GH:G0@0,0 M:3@0,20 GH:G1@0,290 M:4@0,310 CF@0,330 PF@0,357.95");
}

// A kept group's row of columns ends its inner group past the room: it
// stays, the outer header is reprinted atop the page's next column, and the
// next inner group starts a new page from there. It takes that header
// along, the column left with nothing of the group.
TEST_F(ColumnsGapTest, AGroupStartingANewPageBelowTheHeadersOfALaterColumnTakesThemAlong) {
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo() / 8);
    if (field == u"H") value = Variant(rows_->RecNo() / 4);
  };
  InColumns(page_, 2, 185);
  AddBand<TqvxReportTitle>(u"T", 0, 10);
  AddBand<TqvxPageHeader>(u"PH", 20, 100);
  auto* outer = AddGroupTo(page_, u"GO", 110, 12, u"Rows.\"G\"", 185);
  outer->SetKeepTogether(true);
  outer->SetReprintOnNewPage(true);
  auto* inner = AddGroupTo(page_, u"GH", 125, 25, u"Rows.\"H\"", 185);
  AddMemo(inner, u"GroupText", u"G[Rows.\"H\"]");
  inner->SetStartNewPage(true);
  auto* master = AddColumnsMaster(160, 18, 3, 60);
  AddBand<TqvxPageFooter>(u"PF", 350, 20)->SetPrintOnFirstPage(false);
  // Row 4 ends its group past the room; it would fit the next column, but
  // its block fits no column, so it stays.
  GapBelow(master, 3, 200);
  rows_->SetRangeEndCount(6);
  Prepare();
  EXPECT_EQ(Places(),
            "T@0,0 PH@0,10 GO@0,110 GH:G0@0,122 M:1@0,147 M:2@60,147 M:3@120,147 M:4@0,165 | "
            "PH@0,0 GO@0,100 GH:G1@0,112 M:5@0,137 M:6@60,137 PF@0,357.95");
}

// A group ends with a row of columns that moves on: the group's header
// reprinted above it shows that group, not the next.
TEST_F(ColumnsGapTest, AHeaderReprintedAboveARowOfColumnsMovedOnAtItsGroupsEndShowsItsGroup) {
  AddGroupShowingG(10)->SetReprintOnNewPage(true);
  auto* master = AddColumnsMaster(40, 20);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  GapBelow(master, 2, 310);
  rows_->SetRangeEndCount(4);
  Prepare();
  const std::string places = Places();
  EXPECT_EQ(places.substr(places.find("| "), 20), "| GH:G0@0,0 M:3@0,20") << places;
}

// An inner group ends with a row of columns that its event leaves ending
// past the room, inside a kept outer group too tall to move on: the row
// stays and the next page's rows are of the next groups. The ended
// group's header is reprinted there only above its footer; with none (or
// one hidden for its single row, or in the design) it stood alone at the
// page's top.
TEST_F(ColumnsGapTest, AGroupEndedByARowOfColumnsThatStaysIsNotReprintedAlone) {
  const struct {
    const char* what;
    int footer;  // 0: none, 1: shown, 2: hidden for a single row, 3: hidden
    int page_columns;
    bool double_pass;
    const char* after;  // what follows row 3
  } cases[] = {
      {"no footer", 0, 1, false, "PF@0,357.95 | PH@0,0 GO@0,20 GH:G4@0,30"},
      {"a footer hidden for its single row", 2, 1, false, "PF@0,357.95 | PH@0,0 GO@0,20 GH:G4@0,30"},
      {"a footer hidden in the design", 3, 1, false, "PF@0,357.95 | PH@0,0 GO@0,20 GH:G4@0,30"},
      {"a footer that prints", 1, 1, false, "PF@0,357.95 | PH@0,0 GH:G3@0,20 GF@0,40 GO@0,60 GH:G4@0,70"},
      {"in a double pass", 0, 1, true, "PF@0,357.95 | PH@0,0 GO@0,20 GH:G4@0,30"},
      {"two page columns", 0, 2, false, "GO@188.98,40 GH:G4@188.98,50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    report_->EngineOptions()->SetDoublePass(c.double_pass);
    InColumns(page_, c.page_columns, 370.0L / c.page_columns);
    const Extended width = 370.0L / c.page_columns;
    AddBand<TqvxReportTitle>(u"T", 0, 20);
    AddBand<TqvxPageHeader>(u"PH", 0, 20);
    AddGroupTo(page_, u"GO", 5, 10, u"Rows.\"G\"", width)->SetKeepTogether(true);
    // A group of its own for each row.
    auto* group = AddGroupTo(page_, u"GH", 10, 20, u"Rows.\"N\"", width);
    AddMemo(group, u"GroupText", u"G[Rows.\"N\"]");
    group->SetReprintOnNewPage(true);
    if (c.footer > 0) {
      auto* footer = AddBandTo<TqvxGroupFooter>(page_, u"GF", 90, 20, width);
      footer->SetHideIfSingleDataRecord(c.footer == 2);
      footer->SetVisible(c.footer != 3);
    }
    auto* master = AddColumnsMaster(40, 20, 2, width / 2);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    // Row 3, the outer group's last, leaves a gap that ends its row of
    // columns past the room; it fits an empty page, the outer group not.
    GapBelow(master, 2, 250);
    rows_->SetRangeEndCount(8);
    Prepare();
    const std::string places = Places();
    const size_t row = places.find(' ', places.find("M:3@"));
    ASSERT_NE(row, std::string::npos) << places;
    EXPECT_EQ(places.substr(row + 1, std::string_view(c.after).size()), c.after) << places;
  }
}

// The same with groups of two rows in two band columns: the group's last
// row fills the row of columns, which ends there before the next row shows
// whether its group ended. The break waits for that: the ended group's
// header is reprinted only above its footer, a group going on has it above
// its next rows, and the page footer at the break reads the row before it.
TEST_F(ColumnsGapTest, AGroupEndedByAFullRowOfColumnsThatStaysIsNotReprintedAlone) {
  const struct {
    const char* what;
    int footer;  // 0: none, 1: shown, 2: hidden in the design
    int inner_rows;  // rows of an inner group (of an outer one: 4 or as many)
    int rows;
    int row_count;  // the band's RowCount (0: all rows)
    int gap_row;  // the row (0-based) leaving the gap
    const char* after;  // what follows that row
  } cases[] = {
      {"no footer", 0, 2, 8, 0, 3, "PF:p4@0,357.95 | PH@0,0 GO@0,20 GH:G2@0,30 M:5@0,50"},
      {"a footer that prints", 1, 2, 8, 0, 3, "PF:p4@0,357.95 | PH@0,0 GH:G1@0,20 GF@0,40 GO@0,60 GH:G2@0,70"},
      {"a footer hidden in the design", 2, 2, 8, 0, 3, "PF:p4@0,357.95 | PH@0,0 GO@0,20 GH:G2@0,30 M:5@0,50"},
      {"at the end of the rows", 1, 2, 4, 0, 3, "PF:p4@0,357.95 | PH@0,0 GH:G1@0,20 GF@0,40 PF:p4@0,357.95"},
      // Stopped by its count, the dataset stands on the row after the last.
      {"at the band's row count", 1, 2, 8, 4, 3, "PF:p4@0,357.95 | PH@0,0 GH:G1@0,20 GF@0,40"},
      {"the group goes on", 0, 8, 8, 0, 3, "PF:p4@0,357.95 | PH@0,0 GH:G0@0,20 M:5@0,40 M:6@185,40 M:7@0,60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    row_value_ = [this, inner_rows = c.inner_rows](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(rows_->RecNo() / std::max(inner_rows, 4));
      if (field == u"H") value = Variant(rows_->RecNo() / inner_rows);
    };
    AddBand<TqvxReportTitle>(u"T", 0, 20);
    AddBand<TqvxPageHeader>(u"PH", 0, 20);
    AddGroupTo(page_, u"GO", 5, 10, u"Rows.\"G\"", 370)->SetKeepTogether(true);
    auto* group = AddGroupTo(page_, u"GH", 10, 20, u"Rows.\"H\"", 370);
    AddMemo(group, u"GroupText", u"G[Rows.\"H\"]");
    group->SetReprintOnNewPage(true);
    if (c.footer > 0) AddBandTo<TqvxGroupFooter>(page_, u"GF", 90, 20, 370)->SetVisible(c.footer == 1);
    auto* master = AddColumnsMaster(40, 20, 2, 185);
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"p[Rows.\"N\"]");
    // The row in the second column leaves a gap that ends its row of
    // columns past the room; the outer group fits no empty page.
    GapBelow(master, c.gap_row, 270);
    rows_->SetRangeEndCount(c.rows);
    master->SetRowCount(c.row_count);
    Prepare();
    const std::string places = Places();
    const size_t row = places.find(' ', places.find("M:" + std::to_string(c.gap_row + 1) + "@"));
    ASSERT_NE(row, std::string::npos) << places;
    EXPECT_EQ(places.substr(row + 1, std::string_view(c.after).size()), c.after) << places;
  }
}

// The same where the full row of columns ends the rows and no footer
// prints below it: nothing follows it, and no page opens for nothing but
// the page's header and footer. (The row breaks at once inside the block.)
TEST_F(ColumnsGapTest, AFullRowOfColumnsEndingTheRowsInAKeptBlockLeavesNoEmptyPage) {
  for (const bool hidden_footer : {false, true}) {
    SCOPED_TRACE(hidden_footer);
    NewReport();
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(0);
      if (field == u"H") value = Variant(rows_->RecNo() / 2);
    };
    AddBand<TqvxReportTitle>(u"T", 0, 20);
    AddBand<TqvxPageHeader>(u"PH", 0, 20);
    AddGroupTo(page_, u"GO", 5, 10, u"Rows.\"G\"", 370)->SetKeepTogether(true);
    auto* group = AddGroupTo(page_, u"GH", 10, 20, u"Rows.\"H\"", 370);
    AddMemo(group, u"GroupText", u"G[Rows.\"H\"]");
    group->SetReprintOnNewPage(true);
    if (hidden_footer) AddBandTo<TqvxGroupFooter>(page_, u"GF", 90, 20, 370)->SetVisible(false);
    auto* master = AddColumnsMaster(40, 20, 2, 185);
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"p[Rows.\"N\"]");
    GapBelow(master, 3, 270);
    rows_->SetRangeEndCount(4);
    Prepare();
    EXPECT_EQ(Places(),
              "T@0,0 PH@0,20 GO@0,40 GH:G0@0,50 M:1@0,70 M:2@185,70 GH:G1@0,90 M:3@0,110 M:4@185,110 PF:p4@0,357.95");
  }
}

// A group whose last row is hidden ends its row of columns all the same:
// the next group's first row starts a row of its own, in the first column.
TEST_F(ColumnsGapTest, AGroupEndingInAHiddenRowEndsItsRowOfColumns) {
  AddGroupShowingG(10);
  auto* master = AddColumnsMaster(40, 20);
  report_->OnBeforePrint = [this, master](TqvxReportComponent* sender) {
    if (sender == master) master->SetVisible(rows_->RecNo() != 2);
  };
  rows_->SetRangeEndCount(5);
  Prepare();
  EXPECT_EQ(Places(), "GH:G0@0,0 M:1@0,20 M:2@150,20 GH:G1@0,40 M:4@0,60 M:5@150,60");
}

// Rows of columns that start a new page each: a row's row of columns
// starts at its top on its own page, not where the last page ended (past
// its rows, or past the room below a gap), and its group's footer follows
// it there.
TEST_F(ColumnsGapTest, ARowOfColumnsStartingANewPageStartsItsRowAtItsTop) {
  for (const Extended gap : {200.0L, 340.0L}) {
    SCOPED_TRACE(static_cast<double>(gap));
    NewReport();
    AddGroupShowingG(10);
    AddBand<TqvxGroupFooter>(u"GF", 90, 20);
    auto* master = AddColumnsMaster(40, 20);
    master->SetStartNewPage(true);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    // Row 2 starts page 2, with a gap below it.
    GapBelow(master, 1, gap);
    rows_->SetRangeEndCount(3);
    Prepare();
    const std::string places = Places();
    EXPECT_EQ(places.substr(places.rfind("| ")), "| M:3@0,0 GF@0,20 PF@0,357.95") << places;
  }
}

// A row of columns whose cells alone opened the page to the right of its
// page moves on with them: that page goes too (it held nothing but the
// page footer repeating its page's total, and the page numbers counted
// it), also under a page header and an overlay. A page to the right that
// rows staying behind have cells on stays.
TEST_F(ColumnsGapTest, APageToTheRightLeftEmptyByARowOfColumnsMovedOnGoesWithIt) {
  const struct {
    const char* what;
    int rows;
    bool header_and_overlay;
    const char* places;
  } cases[] = {
      {"the only row of columns", 2, false,
       "T@0,0 PF:0 1/3@0,357.95 | M:1@0,0 M:2@150,0 PF:2 2/3@0,357.95 | M:v1:2@0,0 M:v2:2@150,0 PF:2 3/3@0,357.95"},
      {"under a page header and an overlay", 2, true,
       "O@0,0 T@0,0 PH@0,200 PF:0 1/3@0,357.95 | O@0,0 PH@0,0 M:1@0,10 M:2@150,10 PF:2 2/3@0,357.95 | "
       "O@0,0 PH@0,0 M:v1:2@0,10 M:v2:2@150,10 PF:2 3/3@0,357.95"},
      {"below a row of columns that stays", 4, false,
       "T@0,0 M:1@0,200 M:2@150,200 PF:2 1/4@0,357.95 | M:v1:2@0,200 M:v2:2@150,200 PF:2 2/4@0,357.95 | "
       "M:3@0,0 M:4@150,0 PF:2 3/4@0,357.95 | M:v3:2@0,0 M:v4:2@150,0 PF:2 4/4@0,357.95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    AddBand<TqvxReportTitle>(u"T", 0, 200);
    auto* master = AddColumnsMaster(210, 20);
    // Each row's first cell beside its text, the other two on the page to
    // the right.
    AddMemo(master, u"VCell", u"v[Rows.\"N\"]:[Line#]", 100, 0, 12)->SetWidth(40);
    AddVerticalBandTo(page_, u"V", 100, 5, 44, 20, 3);
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PageCount", u"[COUNT(M)] [Page]/[TotalPages]");
    if (c.header_and_overlay) {
      AddBand<TqvxPageHeader>(u"PH", 0, 10);
      AddBand<TqvxOverlay>(u"O", 0, 300);
    }
    report_->EngineOptions()->SetDoublePass(true);
    // The last row of columns ends past the room.
    GapBelow(master, c.rows - 1, 150);
    rows_->SetRangeEndCount(c.rows);
    Prepare();
    EXPECT_EQ(Places(), c.places);
  }
}

// A row of columns starting a new page starts at the page's top left, in
// the first column of its first page column: it kept the column it would
// have had on the last page, alone on the new one in the second.
TEST_F(ColumnsGapTest, ARowOfColumnsStartingANewPageStartsInTheFirstColumn) {
  for (const int page_columns : {1, 2}) {
    SCOPED_TRACE(page_columns);
    NewReport();
    InColumns(page_, page_columns, 180);
    auto* master = AddColumnsMaster(30, 20);
    master->SetColumnWidth(90);
    master->SetStartNewPage(true);
    rows_->SetRangeEndCount(4);
    Prepare();
    EXPECT_EQ(Places(), "M:1@0,0 | M:2@0,0 | M:3@0,0 | M:4@0,0");
  }
}

// A kept group moved to the next page as its first row began a row of
// columns: that row of columns, ending past the room, stays at the top
// of its page with the group's header. (Moved on, it left its first row
// behind and took the others above the paper's top.)
TEST_F(ColumnsGapTest, ARowOfColumnsThatAKeptGroupCarriedOverStaysWithItsHeader) {
  AddBand<TqvxReportTitle>(u"T", 0, 300);
  AddGroupShowingG(305)->SetKeepTogether(true);
  auto* master = AddColumnsMaster(330, 20);
  master->SetKeepChild(true);
  master->SetChild(AddBandTo<TqvxChild>(page_, u"C", 355, 20, 300));
  AddBand<TqvxPageFooter>(u"PF", 390, 20);
  // Row 1's child does not fit below the title: the group's block moves
  // on with the row. Row 2 beside row 1 on page 2 leaves a gap that ends
  // the row of columns past the room, fitting an empty page.
  GapBelow(master, 1, 320);
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(Places(),
            "T@0,0 PF@0,357.95 | GH:G0@0,0 M:1@0,20 C@0,40 M:2@150,20 PF@0,357.95 | M:3@0,0 C@0,20 PF@0,357.95");
}

// A band with nothing to split, taller than a page, below a gap past the
// room goes out at the next page's top, not past the room.
TEST_F(ColumnsGapTest, AnEmptyBandTallerThanAPageBelowAGapPastTheRoomGoesOnToTheNextPage) {
  auto* master = AddColumnsMaster(30, 20, 1);
  master->SetChild(AddBandTo<TqvxChild>(page_, u"C", 60, 400, 300));
  AddBand<TqvxPageFooter>(u"PF", 500, 20);
  GapBelow(master, 0, 350);
  rows_->SetRangeEndCount(2);
  Prepare();
  EXPECT_EQ(Places(), "M:1@0,0 PF@0,357.95 | C@0,0 M:2@0,0 C@0,20 PF@0,357.95");
}

// A row of columns ending past the room that fits a fresh page but not the
// next page column (lower on the first page, below the title) moves to the
// fresh page.
TEST_F(ColumnsGapTest, ARowOfColumnsFittingAFreshPageButNotTheNextColumnMovesToTheFreshPage) {
  InColumns(page_, 2, 180);
  AddBand<TqvxPageHeader>(u"PH", 0, 20);
  AddBand<TqvxReportTitle>(u"T", 30, 50);
  auto* master = AddColumnsMaster(90, 20, 3, 60);
  AddBand<TqvxColumnFooter>(u"CF", 300, 15);
  // The row of rows 1 to 3 is 340 high: from 70 (below the title) it ends
  // past the paper.
  GapBelow(master, 1, 320);
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(Places(), "T@0,0 PH@0,50 CF@0,70 | PH@0,0 M:1@0,20 M:2@60,20 M:3@120,20 CF@0,360");
}

// A row of columns begun low on the page ends past the room and moves on
// whole, below the group header reprinted there, grown by its event: it
// ends past the room again and stays. The data ends with it: the footer
// goes on to the next page alone, and the pages' outline entries stay at
// their pages' tops (the row ended, moved again from where it began it
// would take the page's entry along).
TEST_F(ColumnsGapTest, ARowOfColumnsMovedOnPastTheRoomIsNotMovedAgainAsTheDataEnds) {
  page_->SetOutlineText(u"'P'");
  AddBand<TqvxReportTitle>(u"T", 0, 150);
  auto* header = AddGroupTo(page_, u"GH", 160, 20, u"1", 370);
  header->SetReprintOnNewPage(true);
  auto* master = AddColumnsMaster(190, 20);
  AddBand<TqvxFooter>(u"F", 220, 15);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  int header_prints = 0;
  report_->OnBeforePrint = [header, &header_prints](TqvxReportComponent* sender) {
    if (sender == header && header_prints++ > 0) header->SetHeight(60);
  };
  // The row of rows 1 and 2 is 320 high: it fits below the header as
  // designed (20), not below the header grown to 60.
  GapBelow(master, 1, 300);
  rows_->SetRangeEndCount(2);
  Prepare();
  EXPECT_EQ(Places(), "T@0,0 GH@0,150 PF@0,357.95 | GH@0,0 M:1@0,60 M:2@150,60 PF@0,357.95 | F@0,0 PF@0,357.95");
  EXPECT_EQ(RootOutlineEntries(pages_), " P@0,0 P@1,0 P@2,0");
}

// Three page columns: the row of columns below the header reprinted atop
// the middle column ends past the room; the last column has no more room
// than the middle one, so it skips straight to the next page. It takes the
// header along: the middle column, left with nothing of the group, gets no
// footer either.
TEST_F(ColumnsGapTest, ARowOfColumnsSkippingTheLastColumnTakesTheHeadersOfAMiddleColumnAlong) {
  auto* master = AddHeadedColumns(3, 123, 2, 60).master;
  report_->OnAfterPrint = [this, master](TqvxReportComponent* sender) {
    if (sender != master) return;
    const int row = rows_->RecNo();
    if (row == 1 || row == 2) report_->Engine()->SetCurY(report_->Engine()->CurY() + (row == 1 ? 200 : 250));
  };
  rows_->SetRangeEndCount(4);
  Prepare();
  EXPECT_EQ(Places(),
            "T@0,0 GH:G0@0,100 M:1@0,120 M:2@60,120 CF@0,340 PF@0,357.95 | "
            "GH:G0@0,0 M:3@0,20 GH:G1@0,290 M:4@0,310 CF@0,330 PF@0,357.95");
}

// Three page columns: an event leaves a gap below the header reprinted
// atop the middle column; the row of columns below it ends past the room
// and moves on to the last column, where it fits. The middle column is
// passed over (neither the header nor a footer stays there), and the
// header is reprinted above the row in the last column.
TEST_F(ColumnsGapTest, ARowOfColumnsMovedToTheNextColumnTakesTheHeadersOfItsColumnAlong) {
  const HeadedColumns headed = AddHeadedColumns(3, 123, 2, 60);
  TqvxGroupHeader* group = headed.group;
  TqvxMasterData* master = headed.master;
  report_->OnAfterPrint = [this, master, group](TqvxReportComponent* sender) {
    if (sender == group && report_->Engine()->CurColumn() == 2)
      report_->Engine()->SetCurY(report_->Engine()->CurY() + 30);
    if (sender == master && (rows_->RecNo() == 1 || rows_->RecNo() == 2))
      report_->Engine()->SetCurY(report_->Engine()->CurY() + 200);
  };
  rows_->SetRangeEndCount(4);
  Prepare();
  const std::string places = Places();
  EXPECT_EQ(places.find("@125.98,"), std::string::npos) << places;
  EXPECT_NE(places.find("GH:G0@251.97,100 M:3@251.97,120"), std::string::npos) << places;
}

// Two page columns: an event leaves a gap below the header reprinted atop
// the last column, and the next row no longer fits there: it starts the
// next page, taking the header along; the column gets no footer.
TEST_F(ColumnsGapTest, ARowNotFittingBelowTheHeadersOfTheLastColumnTakesThemAlong) {
  const HeadedColumns headed = AddHeadedColumns(2, 185, 1, 90);
  TqvxGroupHeader* group = headed.group;
  TqvxMasterData* master = headed.master;
  report_->OnAfterPrint = [this, master, group](TqvxReportComponent* sender) {
    if (sender == master && rows_->RecNo() == 0) report_->Engine()->SetCurY(report_->Engine()->CurY() + 180);
    if (sender == group && report_->Engine()->CurColumn() == 2)
      report_->Engine()->SetCurY(report_->Engine()->CurY() + 215);
  };
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(Places(),
            "T@0,0 GH:G0@0,100 M:1@0,120 M:2@0,320 CF@0,340 PF@0,357.95 | "
            "GH:G0@0,0 M:3@0,20 CF@0,40 PF@0,357.95");
}

// Three page columns: a row kept with its child moves on to the middle
// column, where an event leaves a gap below the header reprinted there;
// the child no longer fits, and the block moves on to the last column. The
// middle column is passed over, the header reprinted above the block.
TEST_F(ColumnsGapTest, AKeptBlockMovedToTheNextColumnTakesTheHeadersOfItsColumnAlong) {
  const HeadedColumns headed = AddHeadedColumns(3, 123, 1, 90);
  TqvxGroupHeader* group = headed.group;
  TqvxMasterData* master = headed.master;
  master->SetKeepChild(true);
  auto* child = AddBandTo<TqvxChild>(page_, u"C", 165, 20, 90);
  master->SetChild(child);
  report_->OnAfterPrint = [this, child, group](TqvxReportComponent* sender) {
    if (sender == child && rows_->RecNo() == 0) report_->Engine()->SetCurY(report_->Engine()->CurY() + 170);
    if (sender == group && report_->Engine()->CurColumn() == 2)
      report_->Engine()->SetCurY(report_->Engine()->CurY() + 190);
  };
  rows_->SetRangeEndCount(2);
  Prepare();
  const std::string places = Places();
  EXPECT_EQ(places.find("@125.98,"), std::string::npos) << places;
  EXPECT_NE(places.find("GH:G0@251.97,100 M:2@251.97,120 C@251.97,140"), std::string::npos) << places;
}

}  // namespace
}  // namespace report::engine_test
