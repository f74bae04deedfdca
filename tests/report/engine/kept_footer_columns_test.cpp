// The last row of a band of columns kept with its footer, moving to the
// next page from a later band column after a hidden row.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/engine/data_band_report.h"

namespace report::engine_test {
namespace {

class KeptFooterColumnsTest : public DataBandTest {
 protected:
  // Rows 1 and 2 in group 0, row 3 alone in group 1, folded; row 1 is 300
  // high, row 2 beside it in the second column. Below the rows there is
  // room for the group footer and the next header, not for the footer
  // kept with row 2: row 2 moves on with them.
  void Build(bool double_pass, bool stretched) {
    Start();
    report_->EngineOptions()->SetDoublePass(double_pass);
    auto* group = NarrowBand<TqvxGroupHeader>(u"GH", 10, 20);
    group->SetCondition(u"Rows.\"G\"");
    group->SetDrillDown(true);
    report_->DrillState()->Add(u"GH.1");
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(rows_->RecNo() < 2 ? 0 : 1);
    };
    auto* master = AddColumnsMaster(30, 20, 2, 150);
    NarrowBand<TqvxGroupFooter>(u"GF", 60, 15);
    master->SetKeepFooter(true);
    NarrowBand<TqvxFooter>(u"F", 80, 15);
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"[COUNT(M)] [COUNT(M,2)]")->SetWidth(300);
    if (stretched) {
      master->SetStretched(true);
      auto* cell = static_cast<TqvxMemoView*>(master->FindObject(u"Cell"));
      report_->OnBeforePrint = [this, cell](TqvxReportComponent* sender) {
        if (sender == cell) cell->SetHeight(rows_->RecNo() == 0 ? 300 : 20);
      };
    } else {
      RowHeights(master, {300, 20, 20});
    }
    rows_->SetRangeEndCount(3);
    Prepare();
  }
};

// The folded row 3 begins a row of columns that counts nothing: taking
// row 2 back leaves page 1 row 1 alone. (Page 1 counted rows 1 to 3 and
// page 2 ran to 4: row 2 counted twice.)
TEST_F(KeptFooterColumnsTest, TheLastRowMovedAfterAFoldedRowCountsOnceOnThePageItMovesTo) {
  for (const bool double_pass : {false, true}) {
    for (const bool stretched : {false, true}) {
      SCOPED_TRACE(std::string(double_pass ? "double pass" : "one pass") + (stretched ? ", stretched" : ""));
      Build(double_pass, stretched);
      EXPECT_EQ(TextsByPage(u"PF"), (std::vector<std::vector<std::string>>{{"1 1"}, {"1 2"}})) << Places();
    }
  }
}

// Row 2 moves on alone: it starts its row of columns in the first band
// column, the footers right below it. (It kept its band column, x 150, and
// the footers their distance from row 1, which stayed: GF at 300.)
TEST_F(KeptFooterColumnsTest, TheLastRowMovedFromALaterColumnStartsAtTheFirstColumnsTop) {
  Build(false, false);
  const std::string places = Places();
  EXPECT_NE(places.find("| M:2@0,0 GF@0,20 GH@0,35 F@0,55"), std::string::npos) << places;
}

// Row 2 of 2, with its detail, ends its row of columns in band column 2 of
// 3, below row 1 (300 high) nothing but the footer waiting: it lands at the
// top of the first band column of the next page or page column, its detail
// and the footer below it (the footer printed 280 lower, at row 1's end).
TEST_F(KeptFooterColumnsTest, TheLastRowOfAnUnfinishedRowOfColumnsMovesOnWithTheFooterRightBelowIt) {
  for (const int page_columns : {1, 2}) {
    SCOPED_TRACE(std::to_string(page_columns) + " page columns");
    Start();
    page_->SetColumns(page_columns);
    auto* master = AddColumnsMaster(30, 20, 3, 60);
    master->SetKeepFooter(true);
    NarrowBand<TqvxFooter>(u"F", 55, 50);
    AddDetails(110, 20);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    RowHeights(master, {300, 20});
    rows_->SetRangeEndCount(2);
    Prepare();
    const std::string places = Places();
    const std::string x = page_columns == 1 ? "0" : "188.98";
    const std::string landing = "M:2@" + x + ",0 D:d1@" + x + ",20 F@" + x + ",40 PF@0,357.95";
    ASSERT_NE(places.find("M:2@"), std::string::npos) << places;
    EXPECT_EQ(places.substr(places.find("M:2@")), landing) << places;
  }
}

// In the second page column, row 4 (no room for it in the first) and row
// 5 (300 high) stay in band columns 1 and 2; row 6, the last, ends the row
// of columns in band column 3 and moves on with the footer kept with it,
// to the next page (2 page columns) or page column (3). The row of columns
// left behind ends at row 5's bottom: the column footer goes there (it
// went below row 4, over row 5).
TEST_F(KeptFooterColumnsTest, TheColumnFooterLeftBehindGoesBelowTheLowestRowThatStays) {
  for (const int page_columns : {2, 3}) {
    SCOPED_TRACE(std::to_string(page_columns) + " page columns");
    Start();
    page_->SetColumns(page_columns);
    auto* master = AddColumnsMaster(30, 20, 3, 40);
    master->SetKeepFooter(true);
    NarrowBand<TqvxFooter>(u"F", 55, 50);
    AddBand<TqvxColumnFooter>(u"CF", 300, 15);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    RowHeights(master, {300, 20, 20, 60, 300, 250});
    rows_->SetRangeEndCount(6);
    Prepare();
    const std::string places = Places();
    const std::string left_behind = page_columns == 2
                                        ? "M:5@228.98,0 CF@188.98,300 PF@0,357.95 | M:6@0,0 F@0,250 CF@0,300"
                                        : "M:5@165.98,0 CF@125.98,300 M:6@251.97,0 F@251.97,250 CF@251.97,300";
    EXPECT_NE(places.find(left_behind), std::string::npos) << places;
  }
}

// A group header reprinted on new pages goes on above its last row kept
// with the footer and moved on: the group goes on there (as a reprinted
// data header does). Its footer and the data footer below the row, with
// the row alone in the first band column or 150 below row 2.
TEST_F(KeptFooterColumnsTest, AGroupHeaderReprintedOnNewPagesIsReprintedAboveTheLastRowMovedOn) {
  struct Case {
    int columns;
    std::vector<Extended> heights;
  };
  for (const auto& [columns, heights] : {Case{3, {320, 20, 20}}, Case{1, {150, 150, 20}}}) {
    for (const bool group_footer : {false, true}) {
      SCOPED_TRACE(std::to_string(columns) + " band columns" + (group_footer ? ", group footer" : ""));
      Start();
      auto* group = Showing(NarrowBand<TqvxGroupHeader>(u"GH", 10, 20), u"g[Rows.\"G\"]");
      group->SetCondition(u"Rows.\"G\"");
      group->SetReprintOnNewPage(true);
      auto* master = AddColumnsMaster(30, 20, columns, 60);
      master->SetKeepFooter(true);
      if (group_footer) NarrowBand<TqvxGroupFooter>(u"GF", 60, 15);
      NarrowBand<TqvxFooter>(u"F", 80, 30);
      AddBand<TqvxPageFooter>(u"PF", 350, 20);
      RowHeights(master, heights);
      rows_->SetRangeEndCount(3);
      Prepare();
      const std::string places = Places();
      const std::string landing =
          std::string("| GH:g0@0,0 M:3@0,20 ") + (group_footer ? "GF@0,40 F@0,55" : "F@0,40") + " PF@0,357.95";
      ASSERT_NE(places.find("| "), std::string::npos) << places;
      EXPECT_EQ(places.substr(places.find("| ")), landing) << places;
    }
  }
}

// Row 2 alone in group 1 is the last printed, row 3 below it hidden in
// group 2, folded: row 2 (with its group's footer), the header of group 2
// and the footer move on. The header listed for reprinting is read on
// row 2: g1 is reprinted above it, not g2, which row 2 is not in. (It
// showed g2 above row 2.)
TEST_F(KeptFooterColumnsTest, NoHeaderOfALaterGroupIsReprintedAboveTheLastRowMovedOn) {
  for (const bool group_footer : {false, true}) {
    SCOPED_TRACE(group_footer ? "group footer" : "no group footer");
    Start();
    auto* group = Showing(NarrowBand<TqvxGroupHeader>(u"GH", 10, 20), u"g[Rows.\"G\"]");
    group->SetCondition(u"Rows.\"G\"");
    group->SetReprintOnNewPage(true);
    group->SetDrillDown(true);
    report_->DrillState()->Add(u"GH.1");
    report_->DrillState()->Add(u"GH.2");
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(rows_->RecNo());
    };
    auto* master = AddColumnsMaster(30, 20, 1, 60);
    master->SetKeepFooter(true);
    if (group_footer) NarrowBand<TqvxGroupFooter>(u"GF", 60, 15);
    NarrowBand<TqvxFooter>(u"F", 80, 30);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    RowHeights(master, {group_footer ? 235.0 : 250.0, 20, 20});
    rows_->SetRangeEndCount(3);
    Prepare();
    const std::string places = Places();
    const std::string landing =
        std::string("| GH:g1@0,0 M:2@0,20 ") + (group_footer ? "GF@0,40 GH:g2@0,55 F@0,75" : "GH:g2@0,40 F@0,60") +
        " PF@0,357.95";
    ASSERT_NE(places.find("| "), std::string::npos) << places;
    EXPECT_EQ(places.substr(places.find("| ")), landing) << places;
  }
}

// Group 1 (rows 2 to 4, kept together) fits below group 0, its footer
// does not: the group moves on whole (to the next page, or page column),
// row 4 in band column 3. Its footer fits there, the data footer kept
// with row 4 does not: row 4 moves on again, alone in the first band
// column, the footers right below it. (Row 4's end stayed where the group
// left it: from page 1, among more objects, the group footer taken for
// part of the row went left with it, off the paper; from page column 1,
// the footers stayed 55 lower.)
TEST_F(KeptFooterColumnsTest, ARowMovedOnWithItsGroupMovesOnAgainWithTheFootersBelowIt) {
  for (const int page_columns : {1, 2}) {
    SCOPED_TRACE(std::to_string(page_columns) + " page columns");
    Start();
    page_->SetColumns(page_columns);
    AddKeptGroup(10);
    FirstRowAGroupOfItsOwn();
    auto* master = AddColumnsMaster(30, 20, 3, 60);
    master->SetKeepFooter(true);
    NarrowBand<TqvxGroupFooter>(u"GF", 60, 15);
    NarrowBand<TqvxFooter>(u"F", 80, 50);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    RowHeights(master, {20, 280, 20, 20});
    rows_->SetRangeEndCount(4);
    Prepare();
    const std::string places = Places();
    ASSERT_NE(places.rfind("| "), std::string::npos) << places;
    EXPECT_EQ(places.substr(places.rfind("| ")), "| M:4@0,0 GF@0,20 F@0,35 PF@0,357.95") << places;
  }
}

}  // namespace
}  // namespace report::engine_test
