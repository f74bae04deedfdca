// A data band kept together and with its footer, its group headers and
// data header reprinted on new pages.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/report/engine/data_band_report.h"

namespace report::engine_test {
namespace {

class KeptFooterBandProbe : public DataBandTest {
 protected:
  // Title T (10), data header MH (10), groups GA on A (0) and GB on B (row
  // 3 alone in b1), both reprinted on new pages (GB unless not
  // `inner_reprinted_`); M kept together and with its footer F (30); GB a
  // drill-down with only its first group expanded when `folded` (none when
  // `all_folded`), its headers `group_height` high, its footer FB (5,
  // shown folded too) when `inner_footer_`; with `vertical_cells` cells of
  // a vertical band, M is not kept together.
  void Build(bool folded, std::vector<Extended> heights, int page_columns = 1, bool outlined = false,
             bool all_folded = false, Extended group_height = 20, int vertical_cells = 0) {
    Start();
    page_->SetColumns(page_columns);
    if (outlined) page_->SetOutlineText(u"'p'");
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"A") value = Variant(0);
      if (field == u"B") value = Variant(rows_->RecNo() < 2 ? 0 : 1);
    };
    NarrowBand<TqvxReportTitle>(u"T", 0, 10);
    Showing(NarrowBand<TqvxHeader>(u"MH", 5, 10), u"h")->SetReprintOnNewPage(true);
    for (const auto& [name, field] : {std::pair{u"GA", u"A"}, std::pair{u"GB", u"B"}}) {
      auto* group = Showing(NarrowBand<TqvxGroupHeader>(name, 10, name[1] == u'B' ? group_height : 20),
                            String(u"[Rows.\"") + field + u"\"]");
      group->SetCondition(String(u"Rows.\"") + field + u"\"");
      group->SetReprintOnNewPage(name[1] == u'A' || inner_reprinted_);
      if (folded && name[1] == u'B') {
        group->SetDrillDown(true);
        group->SetShowFooterIfDrillDown(inner_footer_);
        if (!all_folded) report_->DrillState()->Add(u"GB.1");
      }
    }
    auto* master = AddColumnsMaster(30, 20, 1, 150);
    master->SetKeepFooter(true);
    master->SetKeepTogether(vertical_cells == 0);
    if (outlined) master->SetOutlineText(u"'m' + IntToStr(<Line>)");
    if (inner_footer_) NarrowBand<TqvxGroupFooter>(u"FB", 60, 5);
    if (vertical_cells > 0) AddVerticalCells(master, u"v", vertical_cells);
    NarrowBand<TqvxFooter>(u"F", 80, 30);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    rows_->SetRangeEndCount(static_cast<int>(heights.size()));
    RowHeights(master, std::move(heights));
    Prepare();
  }
  bool inner_reprinted_ = true;
  bool inner_footer_ = false;
  std::string LastPage() const {
    const std::string places = Places();
    const size_t at = places.rfind("| ");
    return at == std::string::npos ? places : places.substr(at);
  }
};

// Row 3 folded: row 2 is the last printed, kept with F; the block from it
// moves on to page 2, where row 2's group b0 goes on. Its header GB:0 is
// reprinted above it, as GA:0 is, read on row 2 (the data stands on row 3).
TEST_F(KeptFooterBandProbe, TheLastRowBeforeFoldedRowsHasItsInnerGroupsHeaderAbove) {
  Build(true, {150, 110, 20});
  EXPECT_NE(LastPage().find("GA:0@0,10 GB:0@0,30 M:2@0,50"), std::string::npos) << Places();
}

// Every row folded: the footer's block goes on from the first row, with
// GB:1's header, to page 2; GB:0's group, ended with nothing there, has no
// header reprinted above it.
TEST_F(KeptFooterBandProbe, EveryRowFoldedTheBlockMovedOnHasNoHeaderOfTheGroupEnded) {
  Build(true, {20, 20, 20}, 1, false, true, 150);
  EXPECT_EQ(LastPage(), "| MH:h@0,0 GA:0@0,10 GB:1@0,30 F@0,180 PF@0,357.95") << Places();
}

// Every row folded in b0, GB not reprinted: GB:0 goes to page 2, below
// it the block kept with F holds no row. F moves on alone to page 3 with
// no header of GA above it (its group has nothing there), as where F is
// not kept with the row.
TEST_F(KeptFooterBandProbe, EveryRowFoldedInOneGroupTheFooterMovedOnHasNoGroupHeaderAbove) {
  inner_reprinted_ = false;
  Build(true, {20, 20}, 1, false, true, 320);
  EXPECT_EQ(LastPage(), "| MH:h@0,0 F@0,10 PF@0,357.95") << Places();
}

// So with GB's footer FB printing below the folded rows (room for it on
// page 2, not for F): FB and F move on to page 3, GA's header above them
// (FB's group lies in GA's).
TEST_F(KeptFooterBandProbe, EveryRowFoldedInOneGroupTheFootersMovedOnHaveTheirOuterGroupsHeaderAbove) {
  inner_reprinted_ = false;
  inner_footer_ = true;
  Build(true, {20, 20}, 1, false, true, 320);
  EXPECT_EQ(LastPage(), "| MH:h@0,0 GA:0@0,10 FB@0,30 F@0,35 PF@0,357.95") << Places();
}

// Every row folded, GB's footer FB printing, M not kept together: F has
// no room on page 1, and the block kept with it goes on from the first
// row to page 2 with FB of b0, GB:1 and FB of b1. b0 ended with its
// footer there: GB:0 is reprinted above it, as GA:0 is (it was not).
TEST_F(KeptFooterBandProbe, EveryRowFoldedTheBlockMovedOnHasTheHeaderOfAGroupEndedWithItsFooterThere) {
  inner_footer_ = true;
  Build(true, {20, 20, 20}, 1, false, true, 140, 1);
  EXPECT_EQ(LastPage(), "| MH:h@0,0 GA:0@0,10 GB:0@0,30 FB@0,170 GB:1@0,175 FB@0,315 F@0,320 PF@0,357.95")
      << Places();
}

// Row 3, folded, begins b1 below row 2, leaving F no room. Row 2's cells
// went to page 2 as row 3 began: row 2 stays, the block kept with F is row
// 3's own, holding nothing of it, and F goes on alone to page 3 with no
// group header reprinted above it (there were GA:0 and GB:1).
TEST_F(KeptFooterBandProbe, AFoldedLastRowKeptAloneHasNoHeaderOfItsGroupsAboveTheFooter) {
  Build(true, {150, 110, 20}, 1, false, false, 20, 8);
  EXPECT_EQ(LastPage(), "| MH:h@0,0 F@0,10 PF@0,357.95") << Places();
}

// The band's block moves whole to page 2 at row 3's own break; there F
// has no room below row 3. Kept with it, F takes row 3 along to page 3,
// below the reprinted headers (F went alone: "| MH:h@0,0 F@0,10").
TEST_F(KeptFooterBandProbe, TheFooterKeepsTheLastRowMovedWithTheBandsBlockAtItsBreak) {
  Build(false, {150, 110, 20});
  EXPECT_EQ(LastPage().substr(0, 51), "| MH:h@0,0 GA:0@0,10 GB:1@0,30 M:3@0,50 F@0,70 PF@0") << Places();
}

// So it does into the next page column, and the row's outline entry goes
// along (it was noted under the first page's entry, which stays there).
TEST_F(KeptFooterBandProbe, TheRowMovedWithTheBandsBlockGoesOnWithTheFooterAndItsEntry) {
  struct Case {
    int columns;
    bool outlined;
    std::string tail;
    std::string outline;
  };
  const std::string next_column = "MH:h@188.98,0 GA:0@188.98,10 GB:1@188.98,30 M:3@188.98,50 F@188.98,70 PF@0,357.95";
  for (const Case& c : {Case{1, true, "| MH:h@0,0 GA:0@0,10 GB:1@0,30 M:3@0,50 F@0,70 PF@0,357.95",
                             " p@0,0 p@1,0 { m1@1,50 m2@1,200 } p@2,0 { m1@2,50 }"},
                        Case{2, false, next_column, ""},
                        Case{2, true, next_column, " p@0,0 p@1,0 { m1@1,50 m2@1,200 m1@1,50 }"}}) {
    SCOPED_TRACE(std::to_string(c.columns) + (c.outlined ? " outlined" : ""));
    Build(false, {150, 110, 20}, c.columns, c.outlined);
    const std::string places = Places();
    EXPECT_EQ(places.substr(places.size() - std::min(places.size(), c.tail.size())), c.tail) << places;
    if (c.outlined) {
      EXPECT_EQ(OutlineTree(pages_->Outline()), c.outline);
    }
  }
}

}  // namespace
}  // namespace report::engine_test
