// Group headers reprinted on new pages above the last row kept with the
// data footer: above the block moving on, once, and only while their
// groups go on there.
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
  void RowsWithKeptFooter(Extended footer, std::vector<Extended> heights) {
    auto* master = AddColumnsMaster(30, 20, 1, 150);
    master->SetKeepFooter(true);
    Showing(NarrowBand<TqvxGroupFooter>(u"GF", 60, 15), u"[COUNT(M)]");
    NarrowBand<TqvxFooter>(u"F", 80, footer);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    rows_->SetRangeEndCount(static_cast<int>(heights.size()));
    RowHeights(master, std::move(heights));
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

// The group headers listed on for the block go only above it moving on.
// Row 2 (290 high) fills page 1 with its group's footer, its block with F
// (40) too tall for a page: it breaks, and F goes on alone, below the data
// header but not below the header of the group that ended on page 1.
// Rows 1 and 2 in group 0, row 3 (folded) alone in group 1: F has no room
// below GH1, and the block from row 2 moves on with GH1 in it: group 1's
// header is not reprinted above it too, above a row of group 0.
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
    EXPECT_EQ(LaterPages(), "| M:2@0,0 GF:2@0,20 GH:1@0,35 F@0,55 PF@0,357.95");
  }
}

}  // namespace
}  // namespace report::engine_test
