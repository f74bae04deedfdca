// Data-driven layout: group footers over rows left out, drill-down groups
// folded and named per master row, subreports printed on their parent
// band (their rows, outline entries and nested subreports), checked on
// 100 x 100 mm pages without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/numconv.h"
#include "tests/report/engine/data_band_report.h"

namespace report::engine_test {
namespace {

// With PrintIfDetailEmpty off a row without details is left out; a group
// whose last rows are left out ends on its last printed row: its footer
// is calculated there, not on a left-out row of the next group (or the
// last row).
TEST_F(DataBandTest, AFooterSeesTheLastRowPrintedInItsGroup) {
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
  group->SetCondition(u"Rows.\"G\"");
  AddMemo(group, u"GroupText", u"G[Rows.\"G\"]");
  auto* master = AddRowsMaster(u"M", 30, 20);
  master->SetPrintIfDetailEmpty(false);
  auto* detail = AddBand<TqvxDetailData>(u"D", 60, 20);
  detail->SetDataSet(details_.get());
  AddMemo(detail, u"DetailText", u"d");
  AddMemo(AddBand<TqvxGroupFooter>(u"GF", 90, 20), u"GroupEnd",
          u"end of G[Rows.\"G\"] last [Rows.\"N\"] count [COUNT(M)]");
  // Rows 1-3 are G0, 4-6 G1; rows 3, 4 and 6 have no details.
  rows_->SetRangeEndCount(6);
  detail_count = [](int row) { return row == 2 || row == 3 || row == 5 ? 0 : 1; };
  Prepare();
  EXPECT_EQ(Layout(),
            "GH:G0@0 M:1@20 D:d@40 M:2@60 D:d@80 GF:end of G0 last 2 count 2@100"
            " GH:G1@120 M:5@140 D:d@160 GF:end of G1 last 5 count 1@180");
}

// A folded drill-down group prints its header (and its footer when asked
// to) but neither its rows nor their details; unfolded, it prints all.
TEST_F(DataBandTest, AFoldedDrillDownGroupHidesItsRowsAndTheirDetails) {
  struct Case {
    const char* what;
    std::vector<const char16_t*> unfolded;
    std::string layout;
  };
  const std::vector<Case> cases = {
      {"both folded", {}, "GH:G0@0 GF:end@20 GH:G1@40 GF:end@60"},
      {"the second unfolded",
       {u"GH.2"},
       "GH:G0@0 GF:end@20 GH:G1@40 M:3@60 D:d@80 M:4@100 D:d@120 GF:end@140"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
    group->SetCondition(u"Rows.\"H\"");
    group->SetDrillDown(true);
    group->SetShowFooterIfDrillDown(true);
    AddMemo(group, u"GroupText", u"G[Rows.\"H\"]");
    AddRowsMaster(u"M", 30, 20);
    auto* detail = AddBand<TqvxDetailData>(u"D", 60, 20);
    detail->SetDataSet(details_.get());
    AddMemo(detail, u"DetailText", u"d");
    AddMemo(AddBand<TqvxGroupFooter>(u"GF", 90, 20), u"GroupEnd", u"end");
    rows_->SetRangeEndCount(4);
    for (const char16_t* name : c.unfolded) report_->DrillState()->Add(name);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
  }
}

// A drill-down group inside each master row's subreport is named after
// that row: unfolding the second row's group leaves the first row's folded.
TEST_F(DataBandTest, DrillDownGroupsInASubreportAreNamedAfterTheirMasterRow) {
  auto* inner = new TqvxReportPage(report_.get());
  inner->SetName(u"Page2");
  auto* inner_group = new TqvxGroupHeader(inner);
  inner_group->SetName(u"IG");
  inner_group->SetBounds(0, 0, 100, 15);
  inner_group->SetCondition(u"'all'");
  inner_group->SetDrillDown(true);
  AddMemo(inner_group, u"InnerGroupText", u"IG", 0, 0, 15);
  auto* inner_band = new TqvxMasterData(inner);
  inner_band->SetName(u"Inner");
  inner_band->SetBounds(0, 20, 100, 15);
  inner_band->SetRowCount(2);
  AddMemo(inner_band, u"InnerText", u"Sub [Line#]", 0, 0, 15);

  auto* master = AddBand<TqvxMasterData>(u"M", 0, 15);
  master->SetRowCount(2);
  AddMemo(master, u"Cell", u"Row [Line#]", 0, 0, 15);
  AddSubreportTo(master, u"Sub1", 150, 0, 100, 15, inner);
  report_->DrillState()->Add(u"M.2.IG.1");
  Prepare();
  EXPECT_EQ(Layout(), "M:Row 1@0 IG:IG@0 M:Row 2@15 IG:IG@15 Inner:Sub 1@30 Inner:Sub 2@45");
}

// A run that raised (an error in a script) leaves nothing of its own
// behind: run again, the report lays out as a fresh one. A group header
// starting pages was still taken for the band starting the page under way,
// and was not reprinted on the next page; a master row's drill-down groups
// were named after the row the error came in as well, and stayed folded.
TEST_F(DataBandTest, ARunAfterOneThatRaisedLaysOutAsAFreshOne) {
  struct Case {
    const char* why;
    std::function<void()> build;
    const char16_t* raising;  // the band whose before-print raises
    int print;                // at its print of that number
  };
  const Case cases[] = {
      {"a group starting pages",
       [this] {
         auto* group = AddBand<TqvxGroupHeader>(u"G", 0, 20);
         group->SetCondition(u"<Rows.\"N\"> > 25");
         group->SetStartNewPage(true);
         group->SetReprintOnNewPage(true);
         AddRowsMaster(u"M", 30, 20);
         rows_->SetRangeEndCount(30);
         AddBand<TqvxPageFooter>(u"PF", 300, 20);
       },
       u"PF", 2},
      {"drill-down groups of a master row's subreport",
       [this] {
         auto* inner = new TqvxReportPage(report_.get());
         inner->SetName(u"Page2");
         auto* inner_group = AddBandTo<TqvxGroupHeader>(inner, u"IG", 0, 15, 100);
         inner_group->SetCondition(u"'all'");
         inner_group->SetDrillDown(true);
         AddMemo(inner_group, u"InnerGroupText", u"IG", 0, 0, 15);
         auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 20, 15, 100);
         inner_band->SetRowCount(2);
         AddMemo(inner_band, u"InnerText", u"Sub [Line#]", 0, 0, 15);
         auto* master = AddBand<TqvxMasterData>(u"M", 0, 15);
         master->SetRowCount(2);
         AddMemo(master, u"Cell", u"Row [Line#]", 0, 0, 15);
         AddSubreportTo(master, u"Sub1", 150, 0, 100, 15, inner);
         report_->DrillState()->Add(u"M.2.IG.1");
       },
       u"Inner", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Start();
    c.build();
    Prepare();
    const std::string fresh = Layout();
    int prints = 0;
    report_->OnBeforePrint = [&](TqvxReportComponent* sender) {
      if (sender->Name() == c.raising && ++prints == c.print) throw platform::EInvalidOperation(u"script error");
    };
    EXPECT_ANY_THROW(report_->PrepareReport());
    ASSERT_EQ(prints, c.print);
    Prepare();
    EXPECT_EQ(Layout(), fresh);
  }
}

// The rows of a subreport printed on its parent band have their outline
// entries under the band's own entry, at the page and top where they
// print, also after the band moved to the next page.
TEST_F(DataBandTest, OutlineEntriesOfASubreportPrintedOnItsParentGoUnderItsRow) {
  TqvxReportPage* inner = AddInnerPage(15, 2, 15);
  static_cast<TqvxBand*>(inner->FindObject(u"Inner"))->SetOutlineText(u"'s'");
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
  master->SetRowCount(6);
  master->SetStretched(true);
  master->SetOutlineText(u"'m'");
  AddMemo(master, u"Cell", u"Row [Line#]");
  auto* subreport = AddSubreportTo(master, u"Sub1", 150, 0, 100, 10, inner);
  subreport->SetPrintOnParent(true);
  AddMemo(AddBand<TqvxReportTitle>(u"T", 0, 200), u"TitleText", u"Title");
  Prepare();
  // Rows of 30 below a title of 200: five on the first page, one on the
  // second.
  ASSERT_EQ(pages_->Count(), 2);
  EXPECT_EQ(OutlineTree(pages_->Outline()),
            " m@0,200 { s@0,200 s@0,215 } m@0,230 { s@0,230 s@0,245 } m@0,260 { s@0,260 s@0,275 }"
            " m@0,290 { s@0,290 s@0,305 } m@0,320 { s@0,320 s@0,335 } m@1,0 { s@1,0 s@1,15 }");

  // So do those of a page footer's subreport, on every page.
  Start();
  inner = AddInnerPage(15, 2, 15);
  static_cast<TqvxBand*>(inner->FindObject(u"Inner"))->SetOutlineText(u"'s'");
  auto* footer = AddBand<TqvxPageFooter>(u"PF", 300, 20);
  footer->SetStretched(true);
  subreport = AddSubreportTo(footer, u"Sub1", 150, 0, 100, 10, inner);
  subreport->SetPrintOnParent(true);
  AddRowsMaster(u"M", 40, 200);
  rows_->SetRangeEndCount(2);
  Prepare();
  ASSERT_EQ(pages_->Count(), 2);
  EXPECT_EQ(OutlineTree(pages_->Outline()), " s@0,348 s@0,363 s@1,348 s@1,363");
}

// A row split over pages takes the rows printed on it along: their
// entries point at the part each row printed in (they all pointed at the
// first part's page, below its bottom), also under a row whose first part
// holds only its own text, and under a row over vertical bands (whose
// cells came between the row's objects and those rows: the entries
// pointed at the cells' parts).
TEST_F(DataBandTest, OutlineEntriesOfRowsPrintedOnASplitRowPointWhereTheyPrint) {
  const struct {
    const char* what;
    Extended title;
    int rows;
    bool cells;
    std::string tree;
  } cases[] = {
      // The third row keeps its distance to the page's bottom.
      {"two on the first page", 300, 4, false, " m@0,300 { s@0,320 s@0,350 s@1,2 s@1,32 }"},
      {"none on the first page", 350, 4, false, " m@0,350 { s@1,0 s@1,30 s@1,60 s@1,90 }"},
      // The row goes to the top of the next page first.
      {"a row with vertical cells", 300, 14, true,
       " m@1,0 { s@1,20 s@1,50 s@1,80 s@1,110 s@1,140 s@1,170 s@1,200 s@1,230 s@1,260 s@1,290 s@1,320 s@1,350 "
       "s@2,2 s@2,32 }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    TqvxReportPage* inner = AddInnerPage(30, c.rows, 15);
    static_cast<TqvxBand*>(inner->FindObject(u"Inner"))->SetOutlineText(u"'s'");
    auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
    master->SetRowCount(1);
    master->SetStretched(true);
    master->SetAllowSplit(true);
    master->SetOutlineText(u"'m'");
    AddMemo(master, u"Cell", u"Row [Line#]");
    auto* subreport = AddSubreportTo(master, u"Sub1", 0, 20, 100, 10, inner);
    subreport->SetPrintOnParent(true);
    if (c.cells) {
      AddMemo(master, u"VCell", u"Col [Line#]", 110, 0)->SetWidth(40);
      AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 2);
    }
    AddBand<TqvxReportTitle>(u"T", 0, c.title);
    Prepare();
    ASSERT_EQ(pages_->Count(), c.cells ? 3 : 2) << Places();
    EXPECT_EQ(OutlineTree(pages_->Outline()), c.tree) << ::testing::PrintToString(AllPages());
  }
}

// A subreport inside a subreport printed on its parent prints its rows
// once, inside the outer band, and opens no page of its own.
TEST_F(DataBandTest, ASubreportInsideOnePrintedOnItsParentPrintsOnce) {
  for (bool double_pass : {false, true}) {
    SCOPED_TRACE(double_pass ? "double pass" : "single pass");
    Start();
    report_->EngineOptions()->SetDoublePass(double_pass);
    auto* innermost = new TqvxReportPage(report_.get());
    innermost->SetName(u"Page3");
    auto* innermost_band = new TqvxMasterData(innermost);
    innermost_band->SetName(u"Deep");
    innermost_band->SetBounds(0, 0, 100, 10);
    innermost_band->SetRowCount(2);
    AddMemo(innermost_band, u"DeepText", u"deep [Line#]", 0, 0, 10);
    TqvxReportPage* inner = AddInnerPage(15, 1, 15);
    AddSubreportTo(static_cast<TqvxComponent*>(inner->FindObject(u"Inner")), u"Sub2", 100, 0, 100, 10, innermost);

    auto* master = AddBand<TqvxMasterData>(u"M", 0, 20);
    master->SetRowCount(2);
    master->SetStretched(true);
    AddMemo(master, u"Cell", u"Row [Line#]");
    auto* subreport = AddSubreportTo(master, u"Sub1", 150, 0, 100, 10, inner);
    subreport->SetPrintOnParent(true);
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 300, 20), u"PageText", u"page [Page#]");
    Prepare();
    EXPECT_EQ(pages_->Count(), 1);
    EXPECT_EQ(Places(), "M:Row 1@0,0 M:Row 2@0,20 PF:page 1@0,357.95");
  }
}

// A page footer's subreport printed on it leaves the line number of the
// row whose break printed the footer as it was: the row's outline entry
// names its own line (it named the footer's last subreport row).
TEST_F(DataBandTest, AFooterSubreportAtABreakLeavesTheRowItsLineNumber) {
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
  master->SetRowCount(20);
  master->SetOutlineText(u"Line#");
  AddMemo(master, u"Cell", u"Row [Line#]");
  auto* footer = AddBand<TqvxPageFooter>(u"PF", 300, 20);
  footer->SetStretched(true);
  AddMemo(footer, u"PageText", u"page [Page#]");
  auto* subreport = AddSubreportTo(footer, u"Sub1", 150, 20, 100, 10, AddInnerPage(15, 3, 15));
  subreport->SetPrintOnParent(true);
  Prepare();
  // Fifteen rows above the footer of 65.
  std::string expected;
  for (int row = 1; row <= 20; ++row) {
    expected += " ";
    expected += std::to_string(row) + "@" + (row <= 15 ? "0," : "1,") + std::to_string((row - 1) % 15 * 20);
  }
  EXPECT_EQ(RootOutlineEntries(pages_), expected);
}

// Rows a subreport prints on a band that does not stretch lie inside it:
// the band grows to hold them, and the next row, the page footer and the
// paper's bottom stay clear of them (they ran below the band's designed
// height, over the next row and under the footer).
TEST_F(DataBandTest, ABandThatDoesNotStretchHoldsTheRowsPrintedOnIt) {
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
  master->SetRowCount(3);
  AddMemo(master, u"Cell", u"Row [Line#]");
  auto* subreport = AddSubreportTo(master, u"Sub1", 150, 0, 100, 10, AddInnerPage(15, 3, 15));
  subreport->SetPrintOnParent(true);
  AddMemo(AddBand<TqvxReportTitle>(u"T", 0, 280), u"TitleText", u"Title");
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 300, 20), u"PageText", u"page [Page#]");
  Prepare();
  EXPECT_EQ(Layout(), "T:Title@0 M:Row 1@280 PF:page 1@357,953 | M:Row 2@0 M:Row 3@45 PF:page 2@357,953");
  EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
}

// A subreport shorter than its band ends inside it: the report goes on
// below the band, not over it.
TEST_F(DataBandTest, TheReportGoesOnBelowABandTallerThanItsSubreport) {
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 40);
  master->SetRowCount(2);
  AddMemo(master, u"Cell", u"Row [Line#]");
  AddSubreportTo(master, u"Sub1", 150, 0, 100, 10, AddInnerPage(15, 1, 15));
  Prepare();
  EXPECT_EQ(Layout(), "M:Row 1@0 Inner:Sub 1@0 M:Row 2@40 Inner:Sub 1@40");
}

// A row split over pages has its subreport below its last part, whatever
// the subreport's place in the row: its rows started where the whole row
// would, over the reprinted page header or the last part's objects.
TEST_F(DataBandTest, TheSubreportOfARowSplitOverPagesStartsBelowItsLastPart) {
  for (const Extended subreport_top : {0.0, 480.0}) {
    SCOPED_TRACE(subreport_top);
    Start();
    AddMemo(AddBand<TqvxPageHeader>(u"PH", 0, 40), u"HeaderText", u"header");
    auto* master = AddBand<TqvxMasterData>(u"M", 40, 500);
    master->SetRowCount(1);
    AddMemo(master, u"Cell", u"Row [Line#]");
    master->SetAllowSplit(true);
    AddMemo(master, u"Tail", u"tail", 0, 488, 12);
    AddSubreportTo(master, u"Sub1", 150, subreport_top, 100, 10, AddInnerPage(15, 2, 15));
    Prepare();
    EXPECT_EQ(Layout(), "PH:header@0 M:Row 1@40 | PH:header@0 M:tail@40 Inner:Sub 1@202,047 Inner:Sub 2@217,047");
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
  }
}

// In a band of columns, a split row's last part goes on in the band's
// first column: its subreport is there too (it printed in the column the
// row started in, beside the part, and from the top of the page).
TEST_F(DataBandTest, TheSubreportOfASplitRowOfABandOfColumnsIsInItsLastPartsColumn) {
  auto* master = AddBand<TqvxMasterData>(u"M", 0, 500);
  master->SetRowCount(2);
  master->SetColumns(2);
  master->SetColumnWidth(180);
  master->SetAllowSplit(true);
  AddMemo(master, u"Cell", u"Row [Line#]");
  AddMemo(master, u"Tail", u"tail [Line#]", 0, 488, 12);
  AddSubreportTo(master, u"Sub1", 0, 0, 100, 10, AddInnerPage(15, 1, 15));
  Prepare();
  EXPECT_EQ(Places(), "M:Row 1@0,0 | M:tail 1@0,0 Inner:Sub 1@0,122.05 M:Row 2@180,0 | M:tail 2@0,0 Inner:Sub 1@0,122.05");
  EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
}

// A row of the second column of a band of columns that moves whole to
// the next page goes on in the band's first column there: its subreport's
// rows follow it in that column (they went into the column the row left,
// over the next row's).
TEST_F(DataBandTest, TheSubreportOfARowMovedFromTheSecondColumnFollowsItIntoTheFirst) {
  AddBand<TqvxReportTitle>(u"T", 0, 300);
  auto* master = NarrowBand<TqvxMasterData>(u"M", 310, 40);
  master->SetDataSet(rows_.get());
  master->SetColumns(2);
  master->SetColumnWidth(120);
  master->SetWidth(120);
  master->SetStretched(true);
  auto* cell = AddMemo(master, u"Cell", u"[Rows.\"N\"]");
  cell->SetWidth(110);
  cell->SetStretchMode(smActualHeight);
  // Row 2 is five lines high: it does not fit beside row 1.
  row_value_ = [this](const String& field, Variant& value) {
    const int n = rows_->RecNo() + 1;
    if (field == u"N") value = Variant(n == 2 ? platform::IntToStr(n) + u"\r\na\r\nb\r\nc\r\nd" : platform::IntToStr(n));
  };
  TqvxReportPage* inner = AddInnerPage(15, 1, 15);
  static_cast<TqvxComponent*>(inner->FindObject(u"Inner"))->SetWidth(100);
  AddSubreportTo(master, u"Sub1", 0, 40, 100, 10, inner);
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(Places(),
            "T@0,0 M:1@0,300 Inner:Sub 1@0,340 | M:2\r\na\r\nb\r\nc\r\nd@0,0 Inner:Sub 1@0,97 M:3@120,0 "
            "Inner:Sub 1@120,40");
}

// A subreport nested in one printed on a row of the second page column:
// the outer subreport's next rows stay beside their row, on the paper
// (they moved right by the column's offset).
TEST_F(DataBandTest, ASubreportNestedInOnePrintedOnARowOfTheSecondColumnStaysOnThePaper) {
  page_->SetColumns(2);
  auto* innermost = new TqvxReportPage(report_.get());
  innermost->SetName(u"Page3");
  auto* innermost_band = new TqvxMasterData(innermost);
  innermost_band->SetName(u"Deep");
  innermost_band->SetBounds(0, 0, 20, 10);
  innermost_band->SetRowCount(1);
  AddMemo(innermost_band, u"DeepText", u"deep", 0, 0, 10)->SetWidth(20);
  TqvxReportPage* inner = AddInnerPage(15, 2, 15);
  static_cast<TqvxView*>(inner->FindObject(u"InnerText"))->SetWidth(20);
  AddSubreportTo(static_cast<TqvxComponent*>(inner->FindObject(u"Inner")), u"Sub2", 30, 0, 20, 10, innermost);
  auto* master = NarrowBand<TqvxMasterData>(u"M", 0, 30);
  master->SetRowCount(20);
  master->SetStretched(true);
  AddMemo(master, u"Cell", u"Row [Line#]")->SetWidth(50);
  auto* subreport = AddSubreportTo(master, u"Sub1", 60, 0, 50, 10, inner);
  subreport->SetPrintOnParent(true);
  Prepare();
  EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
}

// A row split on a page with room for less than one of the rows printed on
// it: each of them, pushed whole to the next part, takes the ones below it
// along (the second came out before the first).
TEST_F(DataBandTest, RowsPrintedOnASplitRowKeepTheirOrder) {
  page_->SetPaperHeight(25);
  AddMemo(AddBand<TqvxPageHeader>(u"PH", 0, 44), u"HeaderText", u"header", 0, 0, 44);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 300, 35), u"PageText", u"page", 0, 0, 35);
  auto* master = AddBand<TqvxMasterData>(u"M", 60, 17);
  master->SetRowCount(1);
  master->SetAllowSplit(true);
  AddMemo(master, u"Cell", u"Row [Line#]", 0, 0, 17);
  AddSubreportTo(master, u"Sub1", 0, 17, 90, 0, AddInnerPage(12, 3, 12))->SetPrintOnParent(true);
  Prepare();
  std::string rows;
  for (int p = 0; p < pages_->Count(); ++p) {
    for (const std::string& line : Describe(pages_->PageAt(p)))
      if (line.find("Sub ") != std::string::npos) rows += line.substr(line.find("Sub ")) + ";";
  }
  EXPECT_EQ(rows, "Sub 1;Sub 2;Sub 3;");
  EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
}

}  // namespace
}  // namespace report::engine_test
