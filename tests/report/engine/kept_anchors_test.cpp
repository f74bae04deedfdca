// Anchors of a block kept together that moves on at a break, and of the
// footers and headers printed at that break, checked on 100 x 100 mm
// pages without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class KeptAnchorsTest : public EngineTest {
 protected:
  // Every anchor as "text@page,top", in the order they were added.
  std::string Anchors() const {
    std::string out;
    for (int i = 0; TqvxXMLItem* anchor = pages_->AnchorAt(i); ++i) {
      out += (i > 0 ? " " : "");
      out += Utf8(anchor->PropValue(u"text")) + "@" + Utf8(anchor->PropValue(u"page")) + "," +
             Utf8(anchor->PropValue(u"top"));
    }
    return out;
  }
};

// A kept group moves on at a break, its rows' and header's anchors with
// it; the anchors the column footer, page footer and page header printed
// at that break add stay where those print. They went along with the
// block (page 1's footers' onto page 2, the next page's header one page
// further), also when the block restarted at the break and moved on
// again later.
TEST_F(KeptAnchorsTest, AnchorsOfTheBandsPrintedAtABreakStayWhenAKeptBlockMoves) {
  struct Case {
    const char* what;
    int page_columns;
    Extended title;        // a title's height (0: none)
    int first_group_rows;  // the rows of group 0
    int group_rows;        // the rows of each other group
    Extended row_height;
    std::string anchors;
  };
  const std::vector<Case> cases{
      {"to the next page", 1, 0, 3, 3, 60,
       "ph@0,0 g0@0,20 m1@0,40 m2@0,100 m3@0,160 g1@1,20 m4@1,40 m5@1,100 cf@0,220 pf@0,358 ph@1,0 m6@1,160 "
       "g2@2,20 m7@2,40 m8@2,100 cf@1,220 pf@1,358 ph@2,0 m9@2,160 cf@2,220 pf@2,358"},
      {"to the next page column", 2, 0, 3, 3, 60,
       "ph@0,0 g0@0,20 m1@0,40 m2@0,100 m3@0,160 g1@0,20 m4@0,40 m5@0,100 cf@0,220 m6@0,160 g2@1,20 m7@1,40 "
       "m8@1,100 cf@0,220 pf@0,358 ph@1,0 m9@1,160 cf@1,220 pf@1,358"},
      // The second group's header finds no room at the foot of column 1:
      // its block begins again in column 2 below the title, and moves on
      // to page 2 when its rows do not fit there.
      {"begun again in the next page column, then moved to the next page", 2, 250, 3, 5, 25,
       "g0@0,250 m1@0,270 m2@0,295 m3@0,320 g1@1,0 cf@0,345 m4@1,20 m5@1,45 m6@1,70 m7@1,95 cf@0,250 pf@0,358 "
       "m8@1,120 cf@1,145 pf@1,358"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    page_->SetColumns(c.page_columns);
    TqvxBand* header = nullptr;
    if (c.title > 0) {
      AddBand<TqvxReportTitle>(u"T", 0, c.title);
    } else {
      header = AddBand<TqvxPageHeader>(u"PH", 0, 20);
    }
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 260, 20);
    group->SetCondition(u"Rows.\"G\"");
    group->SetKeepTogether(true);
    AddMemo(group, u"GroupText", u"G[Rows.\"G\"]");
    auto* rows = AddRowsMaster(u"M", 290, c.row_height);
    auto* column_footer = AddBand<TqvxColumnFooter>(u"CF", 330, 10);
    auto* page_footer = AddBand<TqvxPageFooter>(u"PF", 350, 20);
    const auto group_of = [first = c.first_group_rows, each = c.group_rows](int row) {
      return row < first ? 0 : 1 + (row - first) / each;
    };
    row_value_ = [this, group_of](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(group_of(rows_->RecNo()));
    };
    report_->OnBeforePrint = [=, this](TqvxReportComponent* sender) {
      if (sender == header) pages_->AddAnchor(u"ph");
      if (sender == column_footer) pages_->AddAnchor(u"cf");
      if (sender == page_footer) pages_->AddAnchor(u"pf");
      if (sender == group) pages_->AddAnchor(u"g" + platform::IntToStr(group_of(rows_->RecNo())));
      if (sender == rows) pages_->AddAnchor(u"m" + platform::IntToStr(rows_->RecNo() + 1));
    };
    rows_->SetRangeEndCount(c.title > 0 ? 8 : 9);
    Prepare();
    EXPECT_EQ(Anchors(), c.anchors);
  }
}

// On two page columns a kept outer group (rows 13-23) moves to page 2 at
// a break where its inner kept group G2 has not begun yet: G2 begins again
// below it there. In column 1 of page 2 the outer group no longer fits
// any column and breaks; G2 moves alone to column 2 with its first row.
// That row's anchor goes along on page 2: the first anchor after G2's
// mark is page 1's column footer's, and the page offset taken from it
// sent the row's anchor one page on, past the last page.
TEST_F(KeptAnchorsTest, AnAnchorOfABlockBegunAgainAfterAPageBreakStaysOnItsPageWhenTheBlockMovesOn) {
  page_->SetColumns(2);
  auto* outer = AddBand<TqvxGroupHeader>(u"GO", 10, 20);
  outer->SetCondition(u"Rows.\"O\"");
  outer->SetKeepTogether(true);
  AddMemo(outer, u"OuterText", u"O[Rows.\"O\"]");
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 40, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  AddMemo(group, u"GroupText", u"G[Rows.\"G\"]");
  auto* rows = AddRowsMaster(u"M", 70, 30);
  auto* column_footer = AddBand<TqvxColumnFooter>(u"CF", 330, 10);
  auto* page_footer = AddBand<TqvxPageFooter>(u"PF", 350, 20);
  // Rows 1-12 are O0 and G0, 13-20 O1 and G1, 21-23 O1 and G2.
  row_value_ = [this](const String& field, Variant& value) {
    const int row = rows_->RecNo();
    if (field == u"N") value = Variant(row + 1);
    if (field == u"O") value = Variant(row < 12 ? 0 : 1);
    if (field == u"G") value = Variant(row < 12 ? 0 : row < 20 ? 1 : 2);
  };
  report_->OnBeforePrint = [=, this](TqvxReportComponent* sender) {
    if (sender == column_footer) pages_->AddAnchor(u"cf");
    if (sender == page_footer) pages_->AddAnchor(u"pf");
    if (sender == rows) pages_->AddAnchor(u"m" + platform::IntToStr(rows_->RecNo() + 1));
  };
  rows_->SetRangeEndCount(23);
  Prepare();
  const std::string anchors = Anchors();
  ASSERT_NE(anchors.find("m20@1,250 cf@0,60 pf@0,358 "), std::string::npos) << anchors;
  EXPECT_EQ(anchors.substr(anchors.find("m21")), "m21@1,20 m22@1,50 cf@1,280 m23@1,80 cf@1,110 pf@1,358");
}

// A kept group moves to the next page by a fraction of a pixel: its
// header printed at 210.7 on page 1 prints at 10.4 below the page header
// there (-200.3). Its outline entry and anchor round from where it
// printed, 10; rounding the old top and the distance each (211 - 200)
// put them one pixel below it.
TEST_F(KeptAnchorsTest, EntriesAndAnchorsOfAKeptBlockMovedByAFractionLandWhereItsBandsPrint) {
  AddBand<TqvxPageHeader>(u"PH", 0, 10.4);
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 20, 20.3);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  group->SetOutlineText(u"Rows.\"G\"");
  auto* rows = AddRowsMaster(u"M", 50, 60);
  rows->SetOutlineText(u"Rows.\"N\"");
  report_->OnBeforePrint = [=, this](TqvxReportComponent* sender) {
    if (sender == group) pages_->AddAnchor(u"g" + platform::IntToStr(rows_->RecNo() / 3));
    if (sender == rows) pages_->AddAnchor(u"m" + platform::IntToStr(rows_->RecNo() + 1));
  };
  rows_->SetRangeEndCount(6);
  Prepare();
  ASSERT_EQ(pages_->Count(), 2);
  TqvxReportPage* second = pages_->PageAt(1);
  ASSERT_GE(second->ObjectCount(), 2);
  EXPECT_EQ(Utf8(second->ObjectAt(1)->Name()), "GH");
  EXPECT_NEAR(second->ObjectAt(1)->Top(), 10.4, 1e-9);
  EXPECT_EQ(OutlineTree(pages_->Outline()),
            " 0@0,10 { 1@0,31 2@0,91 3@0,151 } 1@1,10 { 4@1,31 5@1,91 6@1,151 }");
  EXPECT_EQ(Anchors(), "g0@0,10 m1@0,31 m2@0,91 m3@0,151 g1@1,10 m4@1,31 m5@1,91 m6@1,151");
}

// A row at 300.5 that does not fit moves to the next page, below its
// page header at 21: the anchor its script added where it was to print
// (301) goes where it printed, 21, not to 20 (300.5 - 280 rounded to
// even).
TEST_F(KeptAnchorsTest, TheAnchorOfABandMovedOnFromAHalfPixelLandsWhereItPrints) {
  AddBand<TqvxPageHeader>(u"PH", 0, 21);
  AddBand<TqvxReportTitle>(u"T", 30, 279.5);
  auto* rows = AddRowsMaster(u"M", 320, 100);
  report_->OnBeforePrint = [=, this](TqvxReportComponent* sender) {
    if (sender == rows) pages_->AddAnchor(u"m" + platform::IntToStr(rows_->RecNo() + 1));
  };
  rows_->SetRangeEndCount(1);
  Prepare();
  ASSERT_EQ(pages_->Count(), 2);
  TqvxReportPage* second = pages_->PageAt(1);
  ASSERT_GE(second->ObjectCount(), 2);
  EXPECT_EQ(Utf8(second->ObjectAt(1)->Name()), "M");
  EXPECT_NEAR(second->ObjectAt(1)->Top(), 21, 1e-9);
  EXPECT_EQ(Anchors(), "m1@1,21");
}

}  // namespace
}  // namespace report::engine_test
