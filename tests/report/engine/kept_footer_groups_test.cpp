// Group headers reprinted on new pages above the last row kept with the
// data footer: above the block moving on, once, and only while their
// groups go on there. The data header reprinted above the band's block
// kept together moved on whole.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/engine/data_band_report.h"

namespace report::engine_test {
namespace {

class KeptFooterGroupsTest : public DataBandTest {
 protected:
  // A group header GA..GC at 10, 20 high, showing its group's value.
  TqvxGroupHeader* Group(const char16_t* name, const String& condition) {
    auto* group = Showing(NarrowBand<TqvxGroupHeader>(name, 10, 20), u"[" + condition + u"]");
    group->SetCondition(condition);
    return group;
  }
  // The rows band M, kept with its footer F (`footer` high) below the
  // group footer GF counting the group's rows; rows `heights` high.
  TqvxMasterData* RowsWithKeptFooter(Extended footer, std::vector<Extended> heights, int columns = 1) {
    auto* master = AddColumnsMaster(30, 20, columns, columns > 1 ? 90 : 150);
    master->SetKeepFooter(true);
    Showing(NarrowBand<TqvxGroupFooter>(u"GF", 60, 15), u"[COUNT(M)]");
    NarrowBand<TqvxFooter>(u"F", 80, footer);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    rows_->SetRangeEndCount(static_cast<int>(heights.size()));
    RowHeights(master, std::move(heights));
    return master;
  }
  // The prepared pages from the second one on.
  std::string LaterPages() const {
    const std::string places = Places();
    const size_t at = places.find("| ");
    return at == std::string::npos ? places : places.substr(at);
  }
};

// Rows 1 and 2 in group b0, row 3 alone in group b1, all in group a0; GB
// kept together. Row 3 ends the page with its group's header and footer,
// F has no room there: the block from GB moves on, and group a0 goes on
// over the page: its header is reprinted above the block, once (it was
// not reprinted at all). Also with GA kept together (its block breaks),
// and in the next page column.
TEST_F(KeptFooterGroupsTest, AnOuterGroupHeaderIsReprintedAboveAKeptInnerGroupMovedOnWithTheFooter) {
  for (const bool outer_kept : {false, true}) {
    for (const int page_columns : {1, 2}) {
      SCOPED_TRACE(std::string(outer_kept ? "outer kept, " : "") + std::to_string(page_columns) + " page columns");
      Start();
      page_->SetColumns(page_columns);
      row_value_ = [this](const String& field, Variant& value) {
        if (field == u"N") value = Variant(rows_->RecNo() + 1);
        if (field == u"A") value = Variant(0);
        if (field == u"B") value = Variant(rows_->RecNo() < 2 ? 0 : 1);
      };
      auto* outer = Group(u"GA", u"Rows.\"A\"");
      outer->SetReprintOnNewPage(true);
      outer->SetKeepTogether(outer_kept);
      Group(u"GB", u"Rows.\"B\"")->SetKeepTogether(true);
      RowsWithKeptFooter(30, {150, 90, 20});
      Prepare();
      const std::string x = page_columns == 1 ? "0" : "188.98";
      const std::string moved = "GA:0@" + x + ",0 GB:1@" + x + ",20 M:3@" + x + ",40 GF:1@" + x + ",60 F@" + x + ",75";
      EXPECT_NE(Places().find("GF:2@0,280 " + std::string(page_columns == 1 ? "PF@0,357.95 | " : "") + moved),
                std::string::npos)
          << Places();
    }
  }
}

// Row 2 begins groups a1, b1 and c1, each kept together: GA (200 high
// there) has no room below row 1, GC none below GA and GB. GA's block (at
// the top of its page or page column) breaks, GB's moves on; the row has
// no room below GB and GC: GB's block breaks, GC's moves on with the row.
// GC, the row and F do not fit a page: F goes on alone, and GC stays with
// its row (F took the row along and left GC alone).
TEST_F(KeptFooterGroupsTest, AKeptGroupMovedOnInsideABrokenOneKeepsItsHeaderWithTheRowWhenTheFooterGoesOn) {
  for (const int page_columns : {1, 2}) {
    SCOPED_TRACE(std::to_string(page_columns) + " page columns");
    Start();
    page_->SetColumns(page_columns);
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"A" || field == u"B" || field == u"C") value = Variant(rows_->RecNo());
    };
    auto* outer = Group(u"GA", u"Rows.\"A\"");
    for (const char16_t* name : {u"GB", u"GC"}) {
      auto* group = Group(name, String(u"Rows.\"") + name[1] + u"\"");
      group->SetHeight(100);
      group->SetKeepTogether(true);
    }
    outer->SetKeepTogether(true);
    auto* master = AddColumnsMaster(30, 200, 1, 150);
    master->SetKeepFooter(true);
    NarrowBand<TqvxFooter>(u"F", 80, 100);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    rows_->SetRangeEndCount(2);
    RowHeights(master, {20, 200});
    report_->OnBeforePrint = [this, outer, heights = report_->OnBeforePrint](TqvxReportComponent* sender) {
      heights(sender);
      if (sender == outer) outer->SetHeight(rows_->RecNo() == 0 ? 20 : 200);
    };
    Prepare();
    const std::string page_1 = "GA:0@0,0 GB:0@0,20 GC:0@0,120 M:1@0,220 ";
    EXPECT_EQ(Places(), page_columns == 1 ? page_1 + "PF@0,357.95 | GA:1@0,0 PF@0,357.95 | GB:1@0,0 PF@0,357.95 | "
                                                     "GC:1@0,0 M:2@0,100 PF@0,357.95 | F@0,0 PF@0,357.95"
                                          : page_1 + "GA:1@188.98,0 PF@0,357.95 | GB:1@0,0 GC:1@188.98,0 "
                                                     "M:2@188.98,100 PF@0,357.95 | F@0,0 PF@0,357.95");
  }
}

// The group headers listed on for the block go only above it moving on.
// Row 2 (290 high) fills page 1 with its group's footer, its block with F
// (40) too tall for a page: it breaks, and F goes on alone, below the data
// header but not below the header of the group that ended on page 1.
// Rows 1 and 2 in group 0, row 3 (folded) alone in group 1: F has no room
// below GH1, and the block from row 2 moves on with GH1 in it: above it
// goes group 0's header, read on row 2 (not group 1's, above a row of
// group 0).
TEST_F(KeptFooterGroupsTest, AGroupHeaderListedOnForTheBlockIsReprintedOnlyAboveItMovingOn) {
  for (const bool header : {false, true}) {
    SCOPED_TRACE(header ? "with a reprinted data header" : "");
    Start();
    if (header) Showing(NarrowBand<TqvxHeader>(u"MH", 5, 10), u"h")->SetReprintOnNewPage(true);
    Group(u"GH", u"Rows.\"G\"")->SetReprintOnNewPage(true);
    RowsWithKeptFooter(40, {20, 290});
    Prepare();
    EXPECT_EQ(LaterPages(), std::string("| ") + (header ? "MH:h@0,0 F@0,10" : "F@0,0") + " PF@0,357.95");
  }
  {
    SCOPED_TRACE("the last row folded");
    Start();
    auto* group = Group(u"GH", u"Rows.\"G\"");
    group->SetReprintOnNewPage(true);
    group->SetDrillDown(true);
    report_->DrillState()->Add(u"GH.1");
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(rows_->RecNo() < 2 ? 0 : 1);
    };
    RowsWithKeptFooter(15, {280, 20, 20});
    Prepare();
    EXPECT_EQ(LaterPages(), "| GH:0@0,0 M:2@0,20 GF:2@0,40 GH:1@0,55 F@0,75 PF@0,357.95");
  }
}

// The rows kept together too, below a title: their block breaks where the
// footer's moves on, and above it print what prints without it, the
// reprinted headers of the groups its rows are in (the data header too),
// each once. Rows 1 and 2 in group b0, rows 3 and 4 (in 2 band columns)
// in b1, all in a0; GB (and GA) kept together or not; in the next page
// column, in a double pass; row 3 folded by drill-down, the footer kept
// with row 2.
TEST_F(KeptFooterGroupsTest, ABandKeptTogetherHasItsGroupsHeadersReprintedAboveTheFootersBlockMovedOn) {
  struct Case {
    bool header;
    int kept_groups;  // the inner one, both
    int page_columns;
    int band_columns;
    bool double_pass;
    bool folded = false;  // row 3 folded by drill-down
  };
  for (const Case c : {Case{false, 0, 1, 1, false}, Case{true, 0, 1, 1, false}, Case{true, 1, 1, 1, false},
                       Case{true, 2, 1, 1, true}, Case{true, 0, 2, 1, false}, Case{false, 2, 2, 1, true},
                       Case{true, 0, 1, 2, false}, Case{true, 1, 2, 2, false}, Case{true, 0, 1, 1, false, true},
                       Case{false, 1, 2, 1, true, true}}) {
    SCOPED_TRACE(std::string(c.header ? "data header, " : "") + std::to_string(c.kept_groups) + " kept groups, " +
                 std::to_string(c.page_columns) + " page columns, " + std::to_string(c.band_columns) +
                 " band columns" + (c.double_pass ? ", double pass" : "") + (c.folded ? ", folded" : ""));
    const auto prepare = [&](bool band_kept) {
      Start();
      page_->SetColumns(c.page_columns);
      report_->EngineOptions()->SetDoublePass(c.double_pass);
      row_value_ = [this](const String& field, Variant& value) {
        if (field == u"N") value = Variant(rows_->RecNo() + 1);
        if (field == u"A") value = Variant(0);
        if (field == u"B") value = Variant(rows_->RecNo() < 2 ? 0 : 1);
      };
      NarrowBand<TqvxReportTitle>(u"T", 0, 10);
      if (c.header) Showing(NarrowBand<TqvxHeader>(u"MH", 5, 10), u"h")->SetReprintOnNewPage(true);
      auto* outer = Group(u"GA", u"Rows.\"A\"");
      outer->SetReprintOnNewPage(true);
      outer->SetKeepTogether(c.kept_groups == 2);
      auto* inner = Group(u"GB", u"Rows.\"B\"");
      inner->SetReprintOnNewPage(true);
      inner->SetKeepTogether(c.kept_groups > 0);
      if (c.folded) {
        inner->SetDrillDown(true);
        report_->DrillState()->Add(u"GB.1");
      }
      const std::vector<Extended> rows = c.folded              ? std::vector<Extended>{150, 110, 20}
                                         : c.band_columns == 1 ? std::vector<Extended>{150, 75, 20}
                                                               : std::vector<Extended>{150, 150, 95, 20};
      RowsWithKeptFooter(30, rows, c.band_columns)->SetKeepTogether(band_kept);
      Prepare();
      return LaterPages();
    };
    const std::string reference = prepare(false);
    const std::string last = c.band_columns == 1 ? "M:3" : "M:4";
    // (The next page column begins below the title.)
    std::string above;
    Extended top = c.page_columns == 1 ? 0 : 10;
    for (const char* band : {"MH:h", "GA:0", "GB:1"}) {
      if (band[1] == 'H' && !c.header) continue;
      above += std::string(band) + "@<x>," + std::to_string(static_cast<int>(top)) + " ";
      top += band[1] == 'H' ? 10 : 20;
    }
    if (!c.folded) {
      EXPECT_NE(reference.find(InNextColumn(above + last, c.page_columns)), std::string::npos) << reference;
    }
    EXPECT_EQ(prepare(true), reference);
  }
}

// Its block moved on whole, the data header it printed below is
// reprinted above it; the group headers move with it.
TEST_F(KeptFooterGroupsTest, ABandKeptTogetherMovedOnWholeHasItsDataHeaderReprintedAbove) {
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"A") value = Variant(0);
    if (field == u"B") value = Variant(rows_->RecNo() < 2 ? 0 : 1);
  };
  NarrowBand<TqvxReportTitle>(u"T", 0, 10);
  Showing(NarrowBand<TqvxHeader>(u"MH", 5, 10), u"h")->SetReprintOnNewPage(true);
  Group(u"GA", u"Rows.\"A\"")->SetReprintOnNewPage(true);
  Group(u"GB", u"Rows.\"B\"")->SetReprintOnNewPage(true);
  RowsWithKeptFooter(30, {130, 75, 20})->SetKeepTogether(true);
  Prepare();
  EXPECT_EQ(Places(), "T@0,0 MH:h@0,10 PF@0,357.95 | MH:h@0,0 GA:0@0,10 GB:0@0,30 M:1@0,50 M:2@0,180 GF:2@0,255 "
                      "GB:1@0,270 M:3@0,290 GF:1@0,310 F@0,325 PF@0,357.95");
}

// One row, its group header and footer fill page 1 below the title and
// the data header (kept with its first row or not), F has no room there.
// The band's block (kept together) moves on from the group header, the
// data header printed above it is reprinted above it, once (it was left
// alone on page 1). Also with the group kept together, and its block
// with the row and F too tall for page 2 below the headers.
TEST_F(KeptFooterGroupsTest, TheDataHeaderIsReprintedAboveTheBandsBlockMovedOnWithTheFooter) {
  const struct {
    bool header_kept;
    bool group_kept;
    bool break_band;  // a taller row: the band's block breaks
    const char* later;
  } cases[] = {
      {false, false, false, "| MH:h@0,0 GA:0@0,10 M:1@0,30 GF:1@0,310 F@0,325 PF@0,357.95"},
      {true, false, false, "| MH:h@0,0 GA:0@0,10 M:1@0,30 GF:1@0,310 F@0,325 PF@0,357.95"},
      {true, true, false, "| MH:h@0,0 GA:0@0,10 M:1@0,30 GF:1@0,310 F@0,325 PF@0,357.95"},
      {true, false, true, "| MH:h@0,0 F@0,10 PF@0,357.95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.header_kept ? "header kept" : "header") + (c.group_kept ? ", group kept" : "") +
                 (c.break_band ? ", band's block breaks" : ""));
    Start();
    NarrowBand<TqvxReportTitle>(u"T", 0, 10);
    auto* header = Showing(NarrowBand<TqvxHeader>(u"MH", 5, 10), u"h");
    header->SetReprintOnNewPage(true);
    auto* group = Group(u"GA", u"Rows.\"A\"");
    group->SetReprintOnNewPage(true);
    group->SetKeepTogether(c.group_kept);
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"A") value = Variant(0);
    };
    auto* master = RowsWithKeptFooter(30, {c.break_band ? Extended{300} : Extended{280}});
    master->SetKeepTogether(true);
    master->SetKeepHeader(c.header_kept);
    Prepare();
    EXPECT_EQ(LaterPages(), c.later) << Places();
  }
}

// Row 2 has no room on page 1: the band's block moves on whole, below the
// data header reprinted there. Group b1 starts a new page: the header is
// reprinted above it too (taken for the band that broke the page, the
// last one prepared, it was not).
TEST_F(KeptFooterGroupsTest, TheDataHeaderIsReprintedAboveAGroupStartingANewPageAfterTheBandsBlockMoved) {
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"B") value = Variant(rows_->RecNo() < 2 ? 0 : 1);
  };
  NarrowBand<TqvxReportTitle>(u"T", 0, 30);
  Showing(NarrowBand<TqvxHeader>(u"MH", 5, 10), u"h")->SetReprintOnNewPage(true);
  auto* group = Group(u"GB", u"Rows.\"B\"");
  group->SetReprintOnNewPage(true);
  group->SetStartNewPage(true);
  auto* master = AddColumnsMaster(30, 20, 1, 150);
  master->SetKeepTogether(true);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  rows_->SetRangeEndCount(3);
  RowHeights(master, {150, 150, 20});
  Prepare();
  EXPECT_EQ(Places(), "T@0,0 MH:h@0,30 PF@0,357.95 | MH:h@0,0 GB:0@0,10 M:1@0,30 M:2@0,180 PF@0,357.95 | "
                      "MH:h@0,0 GB:1@0,10 M:3@0,30 PF@0,357.95");
}

// The same with the rows band itself starting a new page at row 3 (its
// event asks for it at row 2), all rows in group b0: the header is
// reprinted above row 3 too.
TEST_F(KeptFooterGroupsTest, TheDataHeaderIsReprintedAboveARowStartingANewPageAfterTheBandsBlockMoved) {
  NarrowBand<TqvxReportTitle>(u"T", 0, 30);
  Showing(NarrowBand<TqvxHeader>(u"MH", 5, 10), u"h")->SetReprintOnNewPage(true);
  Group(u"GB", u"Rows.\"B\"")->SetReprintOnNewPage(true);
  auto* master = AddColumnsMaster(30, 20, 1, 150);
  master->SetKeepTogether(true);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  rows_->SetRangeEndCount(3);
  RowHeights(master, {150, 150, 20});
  report_->OnBeforePrint = [this, master, heights = report_->OnBeforePrint](TqvxReportComponent* sender) {
    heights(sender);
    if (sender == master) master->SetStartNewPage(rows_->RecNo() == 1);
  };
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"B") value = Variant(0);
  };
  Prepare();
  EXPECT_EQ(Places(), "T@0,0 MH:h@0,30 PF@0,357.95 | MH:h@0,0 GB:0@0,10 M:1@0,30 M:2@0,180 PF@0,357.95 | "
                      "MH:h@0,0 GB:0@0,10 M:3@0,30 PF@0,357.95");
}

}  // namespace
}  // namespace report::engine_test
