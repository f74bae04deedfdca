// Blocks kept together inside one another: a kept group inside a kept
// outer group, or inside rows kept together as a run. When the outer block
// is too tall to move, the block begun inside it that fits moves instead,
// and the totals count every row where it printed.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/classes/string_list.h"
#include "platform/core/sysstr.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;
using platform::Variant;

class KeptBlockTest : public ReportTest {
 protected:
  // A report of one 100 x 100 mm page without margins over `count` rows of
  // Rows: field N of row r is r + 1, field G r / 3 (groups of three), field
  // O r / 9.
  void Start(int count) {
    NewRowsReport(&row_value_);
    rows_->SetRangeEndCount(count);
  }

  // A group header breaking on `condition`, showing field N.
  TqvxGroupHeader* Group(const char16_t* name, Extended top, const String& condition, Extended height = 20) {
    return ShowingN(AddGroupTo(page_, name, top, height, condition));
  }
  // The same, kept together.
  TqvxGroupHeader* KeptGroup(const char16_t* name, Extended top, const String& condition, Extended height = 20) {
    TqvxGroupHeader* group = Group(name, top, condition, height);
    group->SetKeepTogether(true);
    return group;
  }
  // The rows M over Rows, showing field N.
  TqvxMasterData* Rows(Extended top, Extended height) { return AddRowsTo(page_, u"M", top, height, rows_.get()); }
  // `rows` 100 wide, with a text VCell ("v<line>") on a vertical band V of
  // two rows to their right.
  void AddVerticalCells(TqvxMasterData* rows) {
    rows->SetWidth(100);
    AddTextTo(rows, u"VCell", u"v[Line#]", 110, 0, 40, 20);
    AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 2);
  }

  // Every page as "Name:text@top" of its bands, pages separated by " | ".
  std::string Layout() const { return BandsByPage(pages_, BandTextAtTop); }

  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo() / 3);
    if (field == u"O") value = Variant(rows_->RecNo() / 9);
  };
};

// A kept group begins at the foot of page 1 inside a block too tall to
// move (rows kept together as a run, or an outer kept group): the group's
// header goes on to page 2 with its first row, and the page footers count
// the rows printed on their page. It stayed alone at the foot of page 1
// (and printed again above its row when reprinted).
TEST_F(KeptBlockTest, AKeptGroupInsideABlockTooTallToMoveMovesWithItsFirstRow) {
  const struct {
    const char* what;
    bool outer_group;
    bool rows_kept;
    bool reprinted;
  } cases[] = {
      {"rows kept together", false, true, false},
      {"rows kept together, group reprinted", false, true, true},
      {"inside a kept outer group", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(9);
    Band<TqvxReportTitle>(u"T", 0, 10);
    if (c.outer_group) KeptGroup(u"GO", 5, u"Rows.\"O\"");
    KeptGroup(u"GH", 10, u"Rows.\"G\"")->SetReprintOnNewPage(c.reprinted);
    Rows(40, c.outer_group ? 40 : 45)->SetKeepTogether(c.rows_kept);
    AddTextTo(Band<TqvxPageFooter>(u"PF", 100, 20), u"PFText", u"[COUNT(M)] [MAX(<Rows.\"N\">)]", 0, 0, 100, 20);
    Prepare();
    const std::string page_1 = c.outer_group
                                   ? "T@0 GO:1@10 GH:1@30 M:1@50 M:2@90 M:3@130 GH:4@170 M:4@190 M:5@230 M:6@270 "
                                     "PF:6 6@357.95"
                                   : "T@0 GH:1@10 M:1@30 M:2@75 M:3@120 GH:4@165 M:4@185 M:5@230 M:6@275 "
                                     "PF:6 6@357.95";
    const std::string page_2 = c.outer_group ? "GH:7@0 M:7@20 M:8@60 M:9@100 PF:3 9@357.95"
                                             : "GH:7@0 M:7@20 M:8@65 M:9@110 PF:3 9@357.95";
    EXPECT_EQ(Layout(), page_1 + " | " + page_2);
  }
}

// A kept outer group starting a new page is still kept there: its block
// held nothing yet at the break. When the group does not fit that page,
// its inner kept group does not move away from it, leaving the outer
// header alone on the page. So with a page footer printing a subreport's
// rows: the rows it shows at the break lie outside the outer group's
// block (taken for its rows, the inner group moved on alone).
TEST_F(KeptBlockTest, AKeptBlockNothingPrintedInYetStaysKeptOverABreak) {
  for (const bool footer_rows : {false, true}) {
    SCOPED_TRACE(footer_rows ? "a subreport on the page footer" : "a plain page footer");
    Start(14);
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(rows_->RecNo() / 7);
    };
    Band<TqvxReportTitle>(u"T", 0, 10);
    auto* outer = AddGroupTo(page_, u"GO", 5, 100, u"Rows.\"G\"");
    outer->SetKeepTogether(true);
    outer->SetStartNewPage(true);
    KeptGroup(u"GH", 110, u"Rows.\"G\"");
    Rows(140, 40);
    auto* footer = Band<TqvxPageFooter>(u"PF", 200, 20);
    if (footer_rows) {
      auto* inner = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
      AddLinesTo(inner, u"Inner", 0, 10, 2, u"s[Line#]");
      AddSubreportTo(footer, u"Sub1", 100, 0, 60, 10, inner)->SetPrintOnParent(true);
    }
    Prepare();
    const std::string pf = footer_rows ? "PF:s1@357.95" : "PF@357.95";
    EXPECT_EQ(Layout(), "T@0 GO@10 GH:1@110 M:1@130 M:2@170 M:3@210 M:4@250 M:5@290 " + pf + " | M:6@0 M:7@40 " + pf +
                            " | GO@0 GH:8@100 M:8@120 M:9@160 M:10@200 M:11@240 M:12@280 " + pf +
                            " | M:13@0 M:14@40 " + pf);
  }
}

// Rows kept together as a run move whole to page 2, a kept outer group
// begun at the run's foot with them; its first row then does not fit
// page 2: the outer group's header goes on to page 3 with its inner
// group's header and the row, and the page footers count the rows where
// they printed. Moved along, the group was no longer kept and its header
// stayed alone at the foot of page 2. With shorter rows the group takes a
// row of page 2 along to page 3, and that row leaves page 2's count.
TEST_F(KeptBlockTest, AKeptGroupBegunInsideAMovedBlockStaysKeptWhereItLands) {
  const struct {
    Extended row;
    const char* layout;
  } cases[] = {
      {100,
       "T@0 PF:0@357.95 | GO:1@0 GH:1@20 M:1@40 GH:2@140 M:2@160 PF:2@357.95 | "
       "GO:3@0 GH:3@20 M:3@40 GH:4@140 M:4@160 PF:2@357.95"},
      {60,
       "T@0 PF:0@357.95 | GO:1@0 GH:1@20 M:1@40 GH:2@100 M:2@120 PF:2@357.95 | "
       "GO:3@0 GH:3@20 M:3@40 GH:4@100 M:4@120 PF:2@357.95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    Start(4);
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(rows_->RecNo());
      if (field == u"O") value = Variant(rows_->RecNo() / 2);
    };
    Band<TqvxReportTitle>(u"T", 0, 60);
    KeptGroup(u"GO", 65, u"Rows.\"O\"");
    KeptGroup(u"GH", 90, u"Rows.\"G\"");
    Rows(120, c.row)->SetKeepTogether(true);
    AddTextTo(Band<TqvxPageFooter>(u"PF", 230, 20), u"PFText", u"[COUNT(M)]", 0, 0, 100, 20);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
  }
}

// A kept outer group moves to page 2 with its inner kept group's header
// and first row. The inner group then does not fit the rest of page 2
// with its footer, which it would at the top of page 3: it stays where it
// began, the footer going on alone, rather than leave the outer group's
// header alone at the top of page 2.
TEST_F(KeptBlockTest, AnInnerKeptGroupMovedWithItsOuterOneLeavesNoHeaderAlone) {
  Start(9);
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G" || field == u"O") value = Variant(rows_->RecNo() < 3 ? 0 : 1);
  };
  Band<TqvxReportTitle>(u"T", 0, 20);
  KeptGroup(u"GO", 25, u"Rows.\"O\"");
  KeptGroup(u"GH", 50, u"Rows.\"G\"");
  Rows(80, 50);
  Band<TqvxGroupFooter>(u"GF", 140, 30);
  Band<TqvxPageFooter>(u"PF", 200, 20);
  Prepare();
  EXPECT_EQ(Layout(),
            "T@0 GO:1@20 GH:1@40 M:1@60 M:2@110 M:3@160 GF@210 PF@357.95 | "
            "GO:4@0 GH:4@20 M:4@40 M:5@90 M:6@140 M:7@190 M:8@240 M:9@290 PF@357.95 | GF@0 PF@357.95");
}

// Two kept groups begin at the foot of page 1 and do not fit page 2
// with their first row (and its child) either, while the inner one does
// below its own header. Before the row printed the inner header goes on
// with it, the outer one being apart from it anyway (both headers stayed
// alone at the foot of page 1); once the row printed there, only its
// child goes on.
TEST_F(KeptBlockTest, AnInnerKeptGroupGoesOnWithItsFirstRowWhereTheOuterHeaderCannot) {
  const struct {
    const char* what;
    Extended row;
    Extended child;
    const char* layout;
  } cases[] = {
      {"the row waiting", 300, 0, "T@0 GO:1@100 PF@357.95 | GH:1@0 M:1@40 PF@357.95"},
      {"the row's child waiting", 170, 120, "T@0 GO:1@100 GH:1@140 M:1@180 PF@357.95 | C@0 PF@357.95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(1);
    Band<TqvxReportTitle>(u"T", 0, 100);
    KeptGroup(u"GO", 105, u"Rows.\"O\"", 40);
    KeptGroup(u"GH", 150, u"Rows.\"G\"", 40);
    TqvxMasterData* rows = Rows(200, c.row);
    if (c.child > 0) rows->SetChild(Band<TqvxChild>(u"C", 510, c.child));
    Band<TqvxPageFooter>(u"PF", 640, 20);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
  }
}

// A kept outer group moves whole to page 2 from the foot of page 1; its
// inner kept group, begun on page 2 below a group header that is not
// kept, then does not fit the rest of page 2 with its rows and would fit
// page 3: it stays, and its last row goes on alone, rather than leave the
// outer header with no row on page 2. The rows of a subreport printed on
// the page footer (as the footer printed, and as it was measured) are no
// rows of the outer group: counted so, the inner group moved on alone.
TEST_F(KeptBlockTest, RowsPrintedOnThePageFooterAreNoRowsOfAKeptBlock) {
  for (const bool footer_rows : {false, true}) {
    SCOPED_TRACE(footer_rows ? "a subreport's row on the page footer" : "a page footer of the same height");
    Start(3);
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G" || field == u"O") value = Variant(0);
    };
    Band<TqvxReportTitle>(u"T", 0, 310);
    KeptGroup(u"GO", 315, u"Rows.\"O\"");
    Group(u"GM", 340, u"Rows.\"O\"");
    KeptGroup(u"GH", 365, u"Rows.\"G\"");
    Rows(390, 100);
    auto* footer = Band<TqvxPageFooter>(u"PF", 500, 35);
    if (footer_rows) {
      auto* footer_page = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
      AddLinesTo(footer_page, u"FR", 0, 15, 1, u"f[Line#]");
      AddSubreportTo(footer, u"FooterSub", 0, 20, 90, 0, footer_page)->SetPrintOnParent(true);
    }
    Prepare();
    const std::string pf = footer_rows ? "PF:f1@342.95" : "PF@342.95";
    EXPECT_EQ(Layout(), "T@0 " + pf + " | GO:1@0 GM:1@20 GH:1@40 M:1@60 M:2@160 " + pf + " | M:3@0 " + pf);
  }
}

// A row with vertical cells that fits no page goes to the top of the next
// page and splits there with its cells: the header of its kept group goes
// along with it (it stayed alone at the foot of page 1), that of a group
// not kept stays.
TEST_F(KeptBlockTest, AKeptGroupGoesOnWithARowOfVerticalCellsSplitOnTheNextPage) {
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept" : "not kept");
    Start(1);
    Band<TqvxReportTitle>(u"T", 0, 300);
    Group(u"GH", 305, u"Rows.\"G\"")->SetKeepTogether(kept);
    AddVerticalCells(Rows(330, 400));
    Band<TqvxPageFooter>(u"PF", 740, 20);
    Prepare();
    EXPECT_EQ(Layout(), kept ? "T@0 PF@357.95 | GH:1@0 M:1@20 PF@357.95"
                             : "T@0 GH:1@300 PF@357.95 | M:1@0 PF@357.95");
  }
}

// On two page columns below a tall title, a kept outer group moves whole
// into column 2 with its inner kept group waiting; there the inner
// group's first row does not fit, while all of them fit a fresh page: the
// outer group moves on to page 2 with them. It was no longer kept after
// its first move and its header stayed alone in column 2.
TEST_F(KeptBlockTest, AKeptGroupMovedIntoAColumnBelowATallTitleMovesOnToAFreshPage) {
  Start(1);
  page_->SetColumns(2);
  Band<TqvxReportTitle>(u"T", 0, 250);
  Band<TqvxHeader>(u"MH", 255, 50);
  KeptGroup(u"GO", 310, u"Rows.\"O\"", 40);
  KeptGroup(u"GH", 355, u"Rows.\"G\"", 40);
  Rows(400, 60);
  Band<TqvxPageFooter>(u"PF", 470, 20);
  Prepare();
  const std::string layout = BandsByPage(pages_, [](TqvxComponent* band) {
    return Utf8(band->Name()) + "@" + Number(band->Left()) + "," + Number(band->Top());
  });
  EXPECT_EQ(layout, "T@0,0 MH@0,250 PF@0,357.95 | GO@0,0 GH@0,40 M@0,80 PF@0,357.95");
}

// On two page columns below a title, a kept outer group moves from
// column 2 of page 1 whole to page 2 with its rows, whose cells run onto
// the pages to the right, and its inner kept group. There a row of the
// inner group does not fit column 1: the inner group moves on to column 2
// with it, its cells fitting the paper from there. Those of the rows the
// outer group printed in column 2 of page 1, measured from the paper's
// left, kept it from moving, its header and rows staying in column 1.
TEST_F(KeptBlockTest, AKeptGroupMovedFromTheSecondColumnMeasuresItsCellsWhereTheyLanded) {
  Start(6);
  row_value_ = [this](const String& field, Variant& value) {
    const int row = rows_->RecNo();
    if (field == u"N") value = Variant(row + 1);
    if (field == u"G") value = Variant(std::min(row, 2));
    if (field == u"O") value = Variant(std::min(row, 1));
  };
  page_->SetColumns(2);
  Band<TqvxReportTitle>(u"T", 0, 130);
  KeptGroup(u"GO", 135, u"Rows.\"O\"");
  KeptGroup(u"GH", 160, u"Rows.\"G\"");
  AddVerticalCells(Rows(185, 80));
  Band<TqvxPageFooter>(u"PF", 270, 20);
  Prepare();
  EXPECT_EQ(BandsByPage(pages_, BandTextAtPlace),
            "T@0,0 GO:1@0,130 GH:1@0,150 M:1@0,170 PF@0,357.95 | M:v2@0,170 PF@0,357.95 | "
            "GO:2@0,0 GH:2@0,20 M:2@0,40 GH:3@188.98,0 M:3@188.98,20 M:4@188.98,100 M:5@188.98,180 "
            "M:6@188.98,260 PF@0,357.95 | "
            "M:v2@0,40 M:v2@188.98,20 M:v2@188.98,100 M:v2@188.98,180 M:v2@188.98,260 PF@0,357.95");
}

// A kept outer group moves whole to page 2 with its inner kept group's
// header, a third group's header waiting. There the first row does not
// fit below them, nor with them on a fresh page, while it does with the
// inner group: the outer group breaks, its header alone on page 2 (as it
// would be anyway), and the inner group goes on to page 3 with the row.
// Neither was kept after the first move (the inner one could not go on
// alone), so the row went on alone, the inner header staying on page 2.
TEST_F(KeptBlockTest, AMovedBlockHoldingAKeptHeaderStaysKeptWithIt) {
  Start(1);
  Band<TqvxReportTitle>(u"T", 0, 270);
  KeptGroup(u"GO", 275, u"Rows.\"O\"", 40);
  KeptGroup(u"GH", 320, u"Rows.\"G\"", 40);
  Group(u"GI", 365, u"Rows.\"G\"", 40);
  Rows(410, 250);
  Band<TqvxPageFooter>(u"PF", 700, 20);
  Prepare();
  EXPECT_EQ(Layout(), "T@0 PF@357.95 | GO:1@0 PF@357.95 | GH:1@0 GI:1@40 M:1@80 PF@357.95");
}

// A page footer prints the rows of its subreport on it (and is measured
// with them as each page opens). A kept outer group moves whole to page
// 2, its inner kept group waiting; there the group's first row prints and
// its kept child fits no page with the headers: the child goes on alone,
// the headers staying with the row. The footer's rows at the break
// counted as rows the inner group held before the row, which then moved
// on alone with its child, leaving the inner header alone on page 2.
TEST_F(KeptBlockTest, AFootersSubreportRowsHoldNoKeptBlockApart) {
  Start(1);
  Band<TqvxReportTitle>(u"T", 0, 280);
  KeptGroup(u"GO", 285, u"Rows.\"O\"", 40);
  KeptGroup(u"GH", 330, u"Rows.\"G\"", 40);
  TqvxMasterData* rows = Rows(375, 170);
  rows->SetChild(Band<TqvxChild>(u"C", 550, 120));
  rows->SetKeepChild(true);
  TqvxReportPage* footer_rows_page = AddLinesPage(report_.get(), u"FR", 10, 10, 2, u"f[Line#]");
  auto* footer = Band<TqvxPageFooter>(u"PF", 700, 10);
  footer->SetStretched(true);
  AddSubreportTo(footer, u"Sub", 100, 10, 60, 0, footer_rows_page)->SetPrintOnParent(true);
  Prepare();
  EXPECT_EQ(Layout(), "T@0 PF:f1@347.95 | GO:1@0 GH:1@40 M:1@80 PF:f1@347.95 | C@0 PF:f1@347.95");
}

// A kept group's header at the foot of a page above a row too tall for any
// page, where no line of the row's first part fits: the header goes on
// with the row, which splits from the next column or page on. It stayed
// alone at the foot, the row's first part left out there. The same in
// page columns and with a row of band columns.
TEST_F(KeptBlockTest, AKeptHeaderGoesOnWithARowWhoseFirstPartHoldsNothing) {
  const struct {
    const char* what;
    int page_columns;
    int band_columns;
    const char* layout;
  } cases[] = {
      {"one column", 1, 1, "T@0 MH@10 PF@357.95 | GH:1@0 M:1@20 PF@357.95 | M:z1@0 PF@357.95"},
      {"page columns", 2, 1, "T@0 MH@10 GH:1@10 M:1@30 PF@357.95 | M:z1@0 PF@357.95"},
      {"band columns", 1, 2, "T@0 MH@10 PF@357.95 | GH:1@0 M:1@20 PF@357.95 | M:z1@0 PF@357.95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(1);
    if (c.page_columns > 1) InColumns(page_, c.page_columns, 90);
    Band<TqvxReportTitle>(u"T", 0, 10);
    KeptGroup(u"GH", 15, u"Rows.\"G\"");
    TqvxMasterData* rows = Rows(40, 500);
    rows->SetAllowSplit(true);
    if (c.band_columns > 1) {
      rows->SetWidth(80);
      InColumns(rows, c.band_columns, 80);
    }
    AddTextTo(rows, u"MTail", u"z[Rows.\"N\"]", 0, 480, 60, 20);
    Band<TqvxPageFooter>(u"PF", 560, 20);
    // The group's header ends 5 above the page footer.
    Band<TqvxHeader>(u"MH", 12, 323);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
  }
}

}  // namespace
}  // namespace report::engine_test
