// Kept groups on a page of two columns: a kept group's header prints in
// the column of its first row whenever the two fit an empty column
// together, whichever of the blocks around it moved or broke before.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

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

class KeptColumnsTest : public ReportTest {
 protected:
  // A report of one 100 x 100 mm page without margins in two columns over
  // the rows of `groups`: field N of row r is r + 1, field O the outer
  // group and field G the inner group it belongs to.
  struct Row {
    int outer;
    int inner;
  };
  void Start(std::vector<Row> groups) {
    groups_ = std::move(groups);
    NewRowsReport(&row_value_);
    page_->SetColumns(2);
    rows_->SetRangeEndCount(static_cast<int>(groups_.size()));
  }

  // A kept group header breaking on `condition`, showing field N.
  TqvxGroupHeader* Group(const char16_t* name, Extended top, Extended height, const String& condition) {
    TqvxGroupHeader* group = ShowingN(AddGroupTo(page_, name, top, height, condition));
    group->SetKeepTogether(true);
    return group;
  }
  // The rows M over Rows, showing field N.
  TqvxMasterData* Rows(Extended top, Extended height) { return AddRowsTo(page_, u"M", top, height, rows_.get()); }

  // Every page as "Name:text@left,top" of its bands, pages separated by
  // " | ".
  std::string Layout() const { return BandsByPage(pages_, BandTextAtPlace); }

  std::vector<Row> groups_;
  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    const Row& row = groups_.at(static_cast<size_t>(rows_->RecNo()));
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"O") value = Variant(row.outer);
    if (field == u"G") value = Variant(row.inner);
  };
};

// An outer kept group whose header moved to the next column (its inner
// header did not fit below it) keeps that header with the inner group's
// first row: when the inner group's block later fits the next column but
// not with the outer header, it breaks where it is. Moved alone, it left
// the outer header alone at the top of column 2.
TEST_F(KeptColumnsTest, AnInnerKeptGroupDoesNotLeaveAnOuterHeaderMovedBefore) {
  Start({{0, 0}, {0, 0}, {1, 1}, {1, 1}, {1, 1}});
  Band<TqvxReportTitle>(u"T", 0, 20);
  Group(u"GO", 30, 60, u"Rows.\"O\"");
  Group(u"GH", 100, 20, u"Rows.\"G\"");
  Rows(130, 100);
  Prepare();
  EXPECT_EQ(Layout(),
            "T@0,0 GO:1@0,20 GH:1@0,80 M:1@0,100 M:2@0,200 GO:3@188.98,20 GH:3@188.98,80 M:3@188.98,100 "
            "M:4@188.98,200 | M:5@0,0");
}

// A kept group below a tall title that the second column has no room for
// but a fresh page has goes to that page with its first row, passing over
// the column, whether or not the column had room for the row alone (its
// header stayed alone in column 1, the row in column 2 or on page 2).
TEST_F(KeptColumnsTest, AKeptGroupTheNextColumnHasNoRoomForGoesToAFreshPage) {
  const struct {
    const char* what;
    Extended row;
    bool reprinted;
    const char* layout;
  } cases[] = {
      {"the column has room for the row", 120, false,
       "T@0,0 | GH:1@0,0 M:1@0,20 M:2@0,140 M:3@188.98,0"},
      {"the column has no room for the row", 130, false,
       "T@0,0 | GH:1@0,0 M:1@0,20 M:2@0,150 M:3@188.98,0"},
      {"the group reprinted", 120, true,
       "T@0,0 | GH:1@0,0 M:1@0,20 M:2@0,140 GH:3@188.98,0 M:3@188.98,20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start({{0, 0}, {0, 0}, {0, 0}});
    Band<TqvxReportTitle>(u"T", 0, 250);
    Group(u"GH", 260, 20, u"Rows.\"G\"")->SetReprintOnNewPage(c.reprinted);
    Rows(290, c.row);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
  }
}

// Nested kept groups whose headers and first row fit no empty column
// together: the inner group, holding no row yet, moves alone to the next
// column with its first row and only the outer header stays behind (both
// headers stayed behind). The rows of a subreport printed on the row, laid
// out before it is placed, are no row of the block yet.
TEST_F(KeptColumnsTest, AnInnerKeptGroupWithoutRowsLeavesAnOuterHeaderThatCannotStayWithTheRow) {
  for (const bool subreport : {false, true}) {
    SCOPED_TRACE(subreport ? "a subreport printed on the rows" : "plain rows");
    Start({{0, 0}, {0, 0}});
    Band<TqvxReportTitle>(u"T", 0, 10);
    Group(u"GO", 20, 220, u"Rows.\"O\"");
    Group(u"GH", 250, 20, u"Rows.\"G\"");
    TqvxMasterData* rows = Rows(280, 150);
    if (subreport) {
      TqvxReportPage* inner = AddLinesPage(report_.get(), u"Inner", 0, 15, 2, u"Sub [Line#]");
      AddSubreportTo(rows, u"Sub1", 100, 0, 60, 15, inner)->SetPrintOnParent(true);
    }
    Prepare();
    EXPECT_EQ(Layout(), "T@0,0 GO:1@0,10 GH:1@188.98,10 M:1@188.98,30 M:2@188.98,180");
  }
}

// A row kept with its child, which does not fit below its kept group's
// header with it, stays below the header: its block holds the row, and the
// child goes on alone.
TEST_F(KeptColumnsTest, ARowKeptWithItsChildStaysBelowItsKeptGroupHeader) {
  Start({{0, 0}, {0, 0}});
  Band<TqvxReportTitle>(u"T", 0, 10);
  Group(u"GH", 20, 20, u"Rows.\"G\"");
  TqvxMasterData* rows = Rows(50, 300);
  rows->SetKeepChild(true);
  rows->SetChild(Band<TqvxChild>(u"C", 360, 60));
  Prepare();
  EXPECT_EQ(Layout(), "T@0,0 GH:1@0,10 M:1@0,30 C@188.98,10 | M:2@0,0 C@0,300");
}

// The rows of a subreport printed on the page footer are no rows of the
// page's blocks: an inner kept group begun below an outer header that a
// break (printing the footer) put at the top of a page holds the first
// rows, and does not move on alone from that header when the outer block
// does not fit an empty column (counted, they made the outer block seem
// to hold rows and left its header alone at the foot of column 1).
TEST_F(KeptColumnsTest, PageFooterRowsAreNoRowsOfAKeptGroup) {
  for (const bool footer_rows : {false, true}) {
    SCOPED_TRACE(footer_rows ? "a subreport on the page footer" : "a plain page footer");
    Start({{0, 0}, {1, 1}, {1, 1}, {1, 1}, {1, 1}});
    Group(u"GO", 0, 100, u"Rows.\"O\"")->SetStartNewPage(true);
    Group(u"GH", 110, 20, u"Rows.\"G\"");
    Rows(140, 60);
    auto* footer = Band<TqvxPageFooter>(u"PF", 300, footer_rows ? 20 : 50);
    AddTextTo(footer, u"PFText", u"pf", 0, 0, 60, 15);
    if (footer_rows) {
      TqvxReportPage* inner = AddLinesPage(report_.get(), u"Inner", 0, 15, 2, u"f[Line#]");
      footer->SetStretched(true);
      AddSubreportTo(footer, u"Sub1", 100, 20, 60, 15, inner)->SetPrintOnParent(true);
    }
    Prepare();
    EXPECT_EQ(Layout(),
              "GO:1@0,0 GH:1@0,100 M:1@0,120 PF:pf@0,327.95 | GO:2@0,0 GH:2@0,100 M:2@0,120 M:3@0,180 "
              "M:4@0,240 M:5@188.98,0 PF:pf@0,327.95");
  }
}

// A kept group whose header moved to the next column (no room below the
// rows before it) keeps it with its only row when that row is kept with
// the footer: header, row and footer fit no empty column, so the block
// breaks where the column ends and only the footer goes on. The footer's
// block began at the row, moved without the header and left it alone.
TEST_F(KeptColumnsTest, AKeptGroupHeaderThatMovedStaysWithTheRowKeptWithTheFooter) {
  Start({{0, 0}, {1, 1}});
  Group(u"GH", 0, 20, u"Rows.\"G\"");
  TqvxMasterData* rows = Rows(30, 340);
  rows->SetKeepFooter(true);
  Band<TqvxFooter>(u"MF", 380, 30);
  Prepare();
  EXPECT_EQ(Layout(), "GH:1@0,0 M:1@0,20 GH:2@188.98,0 M:2@188.98,20 | MF@0,0");
}

// Below a data header kept with the first row, a kept group's block that
// moved with it to a new page (its own header waiting there) stays kept:
// when its inner group and first row then do not fit below it, it moves
// on with them to the next column, leaving only the data header, whose
// block fits no empty column. Ended by the move, it was left alone at the
// foot of column 1.
TEST_F(KeptColumnsTest, AKeptGroupMovedWithAKeptDataHeaderStaysKept) {
  Start({{0, 0}});
  Band<TqvxReportTitle>(u"T", 0, 250);
  Group(u"GO", 280, 60, u"Rows.\"O\"");
  Group(u"GH", 350, 60, u"Rows.\"G\"");
  TqvxMasterData* rows = Rows(420, 250);
  rows->SetKeepHeader(true);
  rows->SetKeepTogether(true);
  Band<TqvxHeader>(u"MH", 260, 20);
  Prepare();
  EXPECT_EQ(Layout(), "T@0,0 | MH@0,0 GO:1@188.98,0 GH:1@188.98,60 M:1@188.98,120");
}

// A row of a band of columns too tall for an empty column splits where it
// stands, below its kept group's header: moved to the next column first,
// it left the header alone at the foot of column 1. One that a fresh page
// has room for (not the column below the title) still goes there whole.
TEST_F(KeptColumnsTest, ARowOfColumnsTooTallForAnyColumnSplitsBelowItsKeptHeader) {
  const struct {
    const char* what;
    Extended title;
    Extended row;
    const char* layout;
  } cases[] = {
      {"too tall for any column", 0, 450, "GH:1@0,0 M:1@0,20 M:end@188.98,0"},
      {"fits a fresh page", 250, 300, "T@0,0 | GH:1@0,0 M:1@0,20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start({{0, 0}});
    if (c.title > 0) Band<TqvxReportTitle>(u"T", 0, c.title);
    Group(u"GH", 260, 20, u"Rows.\"G\"");
    TqvxMasterData* rows = Rows(290, c.row);
    InColumns(rows, 2, 90)->SetAllowSplit(true);
    AddTextTo(rows, u"Tail", u"end", 0, c.row - 20, 60, 20);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
  }
}

// A row of band columns that a gap below its last row makes too tall for
// the room below its kept groups' headers, which went to page 2 with the
// first row (their blocks held no row yet): the outer group's block stays
// kept there, fits no empty column with the gap, and breaks where the
// column ends, its headers above the row. The row moved on alone and left
// the inner header behind.
TEST_F(KeptColumnsTest, ARowOfColumnsMovingOnLeavesNoKeptHeaderItBegins) {
  Start({{0, 0}, {0, 0}, {0, 0}});
  Band<TqvxReportTitle>(u"T", 0, 200);
  Group(u"GO", 210, 60, u"Rows.\"O\"");
  Group(u"GH", 280, 20, u"Rows.\"G\"");
  TqvxMasterData* rows = InColumns(Rows(310, 100), 3, 60);
  report_->OnAfterPrint = [this, rows](TqvxReportComponent* sender) {
    if (sender == rows && rows_->RecNo() == 2) report_->Engine()->SetCurY(report_->Engine()->CurY() + 250);
  };
  Prepare();
  EXPECT_EQ(Layout(), "T@0,0 | GO:1@0,0 GH:1@0,60 M:1@0,80 M:2@60,80 M:3@120,80");
}

}  // namespace
}  // namespace report::engine_test
