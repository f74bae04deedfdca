// The cells of a row moved to another page, and what they read of that
// page and of their own row: vertical cells, tags and highlights, and
// subreports printed on the row; on 100 x 100 mm pages without margins.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "report/model/memo_view.h"
#include "tests/report/engine/moved_group_rows.h"

namespace report::engine_test {
namespace {

class MovedRowCellsTest : public MovedGroupRowsTest {};

// A vertical cell is a copy of the vertical band's object, and a
// highlight's Assign leaves Active: its highlight never showed.
TEST_F(MovedRowCellsTest, AVerticalCellShowsItsHighlight) {
  AddRowsMaster(u"M", 100, 60);
  rows_->SetRangeEndCount(2);
  AddVerticalBandTo(page_, u"V", 100, 300, 40, 60, 2);
  AddTextTo(page_->FindObject(u"M"), u"VCell", u"[Line#]", 100, 0, 40, 20)->Highlight()->SetCondition(u"<Line#> = 2");
  Prepare();
  EXPECT_EQ(Shown("VCell", Lit), "off on off on ");
}

// The cells of rows moved on with their kept group read the page they
// moved to and their own row, in their text, tag and highlight.
TEST_F(MovedRowCellsTest, TheVerticalCellsOfAMovedRowReadThePageItMovedTo) {
  BuildKeptGroups(u"[Rows.\"N\"]");
  AddVerticalBandTo(page_, u"V", 100, 300, 40, 60, 2);
  TqvxMemoView* cell =
      AddTextTo(page_->FindObject(u"M"), u"VCell", u"[Page#]:[IIF(<Page#> > 0, <Rows.\"N\">, 0)]", 100, 0, 40, 20);
  cell->SetTagStr(u"t[Page#]");
  cell->Highlight()->SetCondition(u"<Page#> > 1");
  Prepare();
  EXPECT_EQ(Shown("VCell", Text), "1:1 1:1 1:2 1:2 1:3 1:3 | 2:4 2:4 2:5 2:5 2:6 2:6 ");
  EXPECT_EQ(Shown("VCell", Tag), "t1 t1 t1 t1 t1 t1 | t2 t2 t2 t2 t2 t2 ");
  EXPECT_EQ(Shown("VCell", Lit), "off off off off off off | on on on on on on ");
}

// A tag whose values change length on the new page, with characters
// outside the code page and quotes after them; a highlight going off there.
TEST_F(MovedRowCellsTest, AMovedRowsTagAndHighlightAreCalculatedAgainInPlace) {
  TqvxMemoView* cell = CellOf(BuildKeptGroups(u"[Rows.\"N\"]"));
  cell->SetTagStr(u"[IIF(<Page#> > 1, 'long', '')]|\u00e9\U0001F600'\"[Page#]");
  cell->Highlight()->SetCondition(u"<Page#> = 1");
  Prepare();
  const std::string tail = "|\u00e9\U0001F600'\"";
  EXPECT_EQ(Shown("Cell", Tag), tail + "1 " + tail + "1 " + tail + "1 | long" + tail + "2 long" + tail + "2 long" +
                                    tail + "2 ");
  EXPECT_EQ(Shown("Cell", Lit), "on on on | off off off ");
}

// Texts of moved rows in a double pass, and names read twice in mixed case.
TEST_F(MovedRowCellsTest, AMovedRowReadsItsRowInADoublePassAndInMixedCase) {
  const struct {
    const char* what;
    const char16_t* cell;
    bool double_pass;
    const char* cells;
  } cases[] = {
      {"double pass", u"[Page#]/[TotalPages]:[IIF(<Page#> > 0, <Rows.\"N\">, 0)]", true,
       "1/2:1 1/2:2 1/2:3 | 2/2:4 2/2:5 2/2:6 "},
      {"mixed case", u"[IIF(<Page#> > 0, <Rows.\"N\"> * 10 + <ROWS.\"N\">, 0)]", false, "11 22 33 | 44 55 66 "},
      {"line", u"[Page#]:[Line#]", false, "1:1 1:2 1:3 | 2:4 2:5 2:6 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    report_->EngineOptions()->SetDoublePass(c.double_pass);
    BuildKeptGroups(c.cell);
    Prepare();
    EXPECT_EQ(Shown("Cell", Text), c.cells);
  }
}

// A name an expression reads only on a later page (a branch not taken
// where the row was calculated) reads the row it was calculated on, not
// the row read last ("2:6 2:6 2:6").
TEST_F(MovedRowCellsTest, ANameReadOnlyWhereTheRowMovedToIsItsRows) {
  BuildKeptGroups(u"[Page#]:[IIF(<Page#> > 1, <Rows.\"N\">, 0)]");
  Prepare();
  EXPECT_EQ(Shown("Cell", Text), "1:0 1:0 1:0 | 2:4 2:5 2:6 ");
}

// A subreport printed on a row runs as the row is calculated: a row moved
// on, kept or alone, shows the page it moved to in the subreport's texts
// (they showed the page it left).
TEST_F(MovedRowCellsTest, ASubreportPrintedOnAMovedRowShowsThePageItMovedTo) {
  const struct {
    const char* what;
    bool kept;
    int rows;
    const char* texts;
  } cases[] = {
      {"kept group", true, 6, "s1:1 s1:2 s1:3 | s2:4 s2:5 s2:6 "},
      {"row alone", false, 7, "s1:1 s1:2 s1:3 s1:4 s1:5 s1:6 | s2:7 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    TqvxMasterData* master = nullptr;
    if (c.kept) {
      master = BuildKeptGroups(u"[Rows.\"N\"]");
    } else {
      master = AddRowsMaster(u"M", 100, 60);
    }
    rows_->SetRangeEndCount(c.rows);
    TqvxReportPage* inner = AddInnerPage(20, 1, 20);
    FindMemo(inner->FindObject(u"Inner"), u"InnerText")->SetText(u"s[Page#]:[IIF(<Page#> > 0, <Rows.\"N\">, 0)]");
    AddSubreportTo(master, u"Sub", 150, 20, 100, 20, inner)->SetPrintOnParent(true);
    Prepare();
    // (The subreport's rows are copied onto the row without their names.)
    EXPECT_EQ(Shown([](const TqvxCustomMemoView* memo) { return Text(memo).starts_with("s"); }, Text), c.texts);
  }
}

}  // namespace
}  // namespace report::engine_test
