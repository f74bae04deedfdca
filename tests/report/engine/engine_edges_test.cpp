// Engine runs at the edges of the layout: an endless page run once per
// record, subreports printing their own page, page outline entries over
// breaks, kept blocks and rows of columns moved over them and cells on
// pages to the right, folded drill-down groups with a footer after each
// row, page columns without a position; on 100 x 100 mm pages without
// margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class EngineEdgesTest : public EngineTest {
 protected:
  // Every page as "Name:text@top" of its bands, pages separated by " | ".
  std::string Layout() const { return BandsByPage(pages_, BandTextAtTop); }

  // Paper height of every prepared page, from the page and from the
  // store's size, and the lowest band bottom on it: "height/size/bottom".
  static std::vector<std::string> Heights(TqvxPreviewPages* pages) {
    std::vector<std::string> out;
    for (int p = 0; p < pages->Count(); ++p) {
      TqvxReportPage* page = pages->PageAt(p);
      Extended bottom = 0;
      for (int i = 0; i < page->ObjectCount(); ++i)
        bottom = std::max(bottom, page->ObjectAt(i)->Top() + page->ObjectAt(i)->Height());
      out.push_back(Number(page->PaperHeight() * qv01cm) + "/" + std::to_string(pages->PageSizeAt(p).Y) + "/" +
                    Number(bottom));
    }
    return out;
  }
};

// An endless page run once per record of its dataset is as tall as what
// printed in each run (its summary too), also in a file: every page took
// the size of the last run, and the first page's rows and footer beyond
// it were cut off.
TEST_F(EngineEdgesTest, AnEndlessPageRunPerRecordKeepsTheHeightOfEachRun) {
  page_->SetEndlessHeight(true);
  auto outer = AddCountedDataSet(report_.get(), u"Outer", 3);
  page_->SetDataSet(outer.get());
  AddRowsMaster(u"M", 0, 20);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 300, 20), u"PFT", u"end");
  // The summary grows each run's page once more after it was sized.
  AddMemo(AddBand<TqvxReportSummary>(u"Sum", 250, 30), u"SumText", u"sum");
  // 30 rows in the first run, 2 in the second, 5 in the third.
  rows_->SetRangeEnd(reLast);
  std::function<void(platform::TObject*, bool&)> eof = [&](platform::TObject*, bool& at_end) {
    at_end = rows_->RecNo() >= std::vector<int>{30, 2, 5}[static_cast<size_t>(outer->RecNo())];
  };
  rows_->OnCheckEOF = TqvxCheckEOFEvent::Of(&eof);
  Prepare();
  const std::vector<std::string> expected = {"650/650/650", "90/90/90", "150/150/150"};
  EXPECT_EQ(Heights(pages_), expected);
  TqvxReport other(nullptr);
  EXPECT_EQ(Heights(SavedAndLoaded(pages_, &other)), expected);
}

// An endless page on which nothing prints (no rows, printed as the report
// prints when empty) and that has no margins keeps its designed paper, also in a
// file: it was 0 high, no preview or printer could show it, and the file
// saved with it could not be opened again ("Invalid file format"). With
// margins it is as tall as they are; a summary printed after it was sized
// sizes it anew.
TEST_F(EngineEdgesTest, AnEndlessPageThatPrintsNothingKeepsAPaperOfSomeHeight) {
  struct Case {
    const char* name;
    Extended margin;
    bool summary;
    std::string heights;
  };
  for (const Case& c : {Case{"nothing", 0, false, "377.95/378/0"}, Case{"margins", 10, false, "75.59/76/0"},
                        Case{"summary", 0, true, "30/30/30"}}) {
    SCOPED_TRACE(c.name);
    NewReport();
    page_->SetEndlessHeight(true);
    page_->SetTopMargin(c.margin);
    page_->SetBottomMargin(c.margin);
    AddRowsMaster(u"M", 0, 20);
    rows_->SetRangeEndCount(0);
    if (c.summary) AddMemo(AddBand<TqvxReportSummary>(u"Sum", 250, 30), u"SumText", u"sum");
    Prepare();
    EXPECT_EQ(Heights(pages_), std::vector<std::string>{c.heights});
    TqvxReport other(nullptr);
    EXPECT_EQ(Heights(SavedAndLoaded(pages_, &other)), std::vector<std::string>{c.heights});
  }
}

// A subreport that prints its own page (or a page around it) ends the run
// with an error naming that page: it nested without end and the program
// ended. Subreports nested in a chain of other pages still print.
TEST_F(EngineEdgesTest, ASubreportPrintingItsOwnPageEndsTheRunWithAnError) {
  AddRowsMaster(u"M", 0, 20);
  rows_->SetRangeEndCount(1);
  auto* master = static_cast<TqvxBand*>(page_->ObjectAt(0));
  TqvxReportPage* inner = AddInnerPage(20, 1, 20);
  AddSubreportTo(master, u"S1", 150, 0, 100, 20, inner);
  auto* third = new TqvxReportPage(report_.get());
  third->SetName(u"Page3");
  auto* third_band = AddBandTo<TqvxMasterData>(third, u"Third", 10, 20, 100);
  third_band->SetRowCount(1);
  AddMemo(third_band, u"ThirdText", u"third");
  AddSubreportTo(static_cast<TqvxBand*>(inner->ObjectAt(0)), u"S2", 120, 0, 50, 20, third);
  Prepare();
  EXPECT_EQ(Layout(), "M:1@0 Inner:Sub 1@0 Third:third@0");

  for (TqvxReportPage* printed : {third, inner}) {
    SCOPED_TRACE(Utf8(printed->Name()));
    auto* loop = AddSubreportTo(third_band, u"S3", 160, 0, 50, 20, printed);
    String error;
    try {
      report_->PrepareReport();
    } catch (const platform::Exception& e) {
      error = e.Message();
    }
    EXPECT_NE(error.find(u"is printed by a subreport inside itself"), String::npos) << Utf8(error);
    delete loop;
  }
}

// A page's outline entry holds the entries of the rows that follow on
// that page: after a row whose details went over a break, the next rows
// came at the outline's root, beside the pages' entries.
TEST_F(EngineEdgesTest, RowsAfterABreakNestUnderThePagesOutlineEntry) {
  page_->SetOutlineText(u"'P'");
  auto* master = AddRowsMaster(u"M", 0, 20);
  master->SetOutlineText(u"Rows.\"N\"");
  auto* detail = AddBandTo<TqvxDetailData>(page_, u"D", 30, 60, 370);
  detail->SetRowCount(3);
  detail->SetOutlineText(u"'d'");
  rows_->SetRangeEndCount(4);
  Prepare();
  EXPECT_EQ(OutlineTree(pages_->Outline()),
            " P@0,0 { 1@0,0 { d@0,20 d@0,80 d@0,140 } 2@0,200 { d@0,220 d@0,280 } }"
            " P@1,0 { d@1,0 3@1,60 { d@1,80 d@1,140 d@1,200 } 4@1,260 { d@1,280 } }"
            " P@2,0 { d@2,0 d@2,60 }");
}

// A folded drill-down group prints no footer after each of its hidden
// rows (it printed one for every row it hid); unfolded, every row has its
// footer.
TEST_F(EngineEdgesTest, AFoldedGroupPrintsNoFooterAfterItsHiddenRows) {
  for (bool unfolded : {false, true}) {
    SCOPED_TRACE(unfolded ? "unfolded" : "folded");
    NewReport();
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
    group->SetCondition(u"Rows.\"G\"");
    group->SetDrillDown(true);
    group->SetExpandDrillDown(unfolded);
    AddMemo(group, u"GT", u"G[Rows.\"G\"]");
    AddRowsMaster(u"M", 40, 20)->SetFooterAfterEach(true);
    AddMemo(AddBand<TqvxFooter>(u"F", 70, 10), u"FT", u"f[Rows.\"N\"]");
    rows_->SetRangeEndCount(4);
    Prepare();
    EXPECT_EQ(Layout(), unfolded ? "GH:G0@0 M:1@20 F:f1@40 M:2@50 F:f2@70 M:3@80 F:f3@100 GH:G1@110 M:4@130 F:f4@150"
                                 : "GH:G0@0 GH:G1@20");
  }
}

// Cells running onto a page to the right leave a page's outline entry as
// it was: each row going on to that page added an entry for it, and the
// rows' entries left their page's entry for it.
TEST_F(EngineEdgesTest, CellsOnAPageToTheRightLeaveThePagesOutlineEntryAlone) {
  page_->SetOutlineText(u"'P'");
  auto* master = AddRowsMaster(u"M", 40, 20);
  master->SetOutlineText(u"Rows.\"N\"");
  AddMemo(master, u"VCell", u"v[Line#]", 100, 0)->SetWidth(50);
  auto* vertical = AddBand<TqvxMasterData>(u"V", 0, 0);
  vertical->SetVertical(true);
  vertical->SetBounds(100, 0, 60, 300);
  vertical->SetRowCount(8);
  rows_->SetRangeEndCount(3);
  Prepare();
  ASSERT_EQ(pages_->Count(), 2);
  EXPECT_EQ(OutlineTree(pages_->Outline()), " P@0,0 { 1@0,0 2@0,20 3@0,40 }");
}

// A kept block moved on to a page with its own outline entry nests under
// that entry, the rows after it inside its group and the details after
// it inside its row: the block's entries stayed under the page it left
// and what followed came under the new page's entry, outside them.
TEST_F(EngineEdgesTest, AKeptBlockMovedOnNestsUnderTheNextPagesOutlineEntry) {
  struct Case {
    const char* name;
    bool group;  // kept, each of three rows
    Extended row;
    int rows;
    int details;  // per row, 40 px each, kept with it
    const char* layout;
    const char* outline;
  };
  const Case cases[] = {
      {"the group's header alone moves", true, 50, 9, 0,
       "GH@0 M:1@20 M:2@70 M:3@120 GH@170 M:4@190 M:5@240 M:6@290 | GH@0 M:7@20 M:8@70 M:9@120",
       " P@0,0 { 0@0,0 { 1@0,20 2@0,70 3@0,120 } 1@0,170 { 4@0,190 5@0,240 6@0,290 } }"
       " P@1,0 { 2@1,0 { 7@1,20 8@1,70 9@1,120 } }"},
      {"the group moves with two rows", true, 60, 6, 0, "GH@0 M:1@20 M:2@80 M:3@140 | GH@0 M:4@20 M:5@80 M:6@140",
       " P@0,0 { 0@0,0 { 1@0,20 2@0,80 3@0,140 } } P@1,0 { 1@1,0 { 4@1,20 5@1,80 6@1,140 } }"},
      {"a row moves with two of its details", false, 20, 4, 3,
       "M:1@0 D@20 D@60 D@100 M:2@140 D@160 D@200 D@240 | M:3@0 D@20 D@60 D@100 M:4@140 D@160 D@200 D@240",
       " P@0,0 { 1@0,0 { d@0,20 d@0,60 d@0,100 } 2@0,140 { d@0,160 d@0,200 d@0,240 } }"
       " P@1,0 { 3@1,0 { d@1,20 d@1,60 d@1,100 } 4@1,140 { d@1,160 d@1,200 d@1,240 } }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewReport();
    page_->SetOutlineText(u"'P'");
    if (c.group) {
      auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
      group->SetCondition(u"Rows.\"G\"");
      group->SetKeepTogether(true);
      group->SetOutlineText(u"Rows.\"G\"");
    }
    auto* master = AddRowsMaster(u"M", 30, c.row);
    master->SetOutlineText(u"Rows.\"N\"");
    if (c.details > 0) {
      master->SetKeepTogether(true);
      auto* detail = AddBandTo<TqvxDetailData>(page_, u"D", 90, 40, 370);
      detail->SetRowCount(c.details);
      detail->SetOutlineText(u"'d'");
    }
    rows_->SetRangeEndCount(c.rows);
    Prepare();
    ASSERT_EQ(Layout(), c.layout);
    EXPECT_EQ(OutlineTree(pages_->Outline()), c.outline);
  }
}

// A row of band columns moved on whole to a page with its own outline
// entry nests under that entry: its rows' entries stayed under the entry
// of the page they left.
TEST_F(EngineEdgesTest, ARowOfColumnsMovedOnNestsUnderTheNextPagesOutlineEntry) {
  page_->SetOutlineText(u"'P'");
  auto* master = AddRowsMaster(u"M", 0, 100);
  master->SetOutlineText(u"Rows.\"N\"");
  master->SetColumns(3);
  master->SetColumnWidth(120);
  // Row 5 ends far below the others: its row of columns does not fit.
  report_->OnAfterPrint = [this, master](TqvxReportComponent* sender) {
    if (sender == master && rows_->RecNo() == 4) report_->Engine()->SetCurY(report_->Engine()->CurY() + 200);
  };
  rows_->SetRangeEndCount(6);
  Prepare();
  ASSERT_EQ(Layout(), "M:1@0 M:2@0 M:3@0 | M:4@0 M:5@0 M:6@0");
  EXPECT_EQ(OutlineTree(pages_->Outline()), " P@0,0 { 1@0,0 2@0,0 3@0,0 } P@1,0 { 4@1,0 5@1,0 6@1,0 }");
}

// A row of band columns that began below a kept block moved onto a page
// with its own outline entry, and then moves on whole itself, takes its
// rows' entries to the next page, under that page's entry. Where the
// moved block held no entry the run was inside, it took the entry of the
// page it left along, rows and all ("P@1,-220").
TEST_F(EngineEdgesTest, ARowOfColumnsMovedOnFromBelowAMovedBlockLeavesThePagesOutlineEntry) {
  const struct {
    const char* name;
    bool group_outlined;
    const char* outline;
  } cases[] = {
      {"the group without an entry", false,
       " P@0,0 { 1@0,20 2@0,20 } P@1,0 { 3@1,20 4@1,20 5@1,120 6@1,120 } P@2,0 { 7@2,0 8@2,0 }"},
      {"the group's entry moved with it", true,
       " P@0,0 { 0@0,0 { 1@0,20 2@0,20 } } P@1,0 { 1@1,0 { 3@1,20 4@1,20 5@1,120 6@1,120 } }"
       " P@2,0 { 7@2,0 8@2,0 }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewReport();
    page_->SetOutlineText(u"'P'");
    // Rows 1-2 in group 0, the others in group 1.
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(rows_->RecNo() < 2 ? 0 : 1);
    };
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
    group->SetCondition(u"Rows.\"G\"");
    group->SetKeepTogether(true);
    if (c.group_outlined) group->SetOutlineText(u"Rows.\"G\"");
    AddMemo(group, u"GT", u"[Rows.\"G\"]");
    auto* master = AddRowsMaster(u"M", 30, 100);
    master->SetOutlineText(u"Rows.\"N\"");
    master->SetColumns(2);
    master->SetColumnWidth(180);
    // Row 8 ends far below row 7 beside it: their row of columns does not
    // fit below the kept group moved before them.
    report_->OnAfterPrint = [this, master](TqvxReportComponent* sender) {
      if (sender == master && rows_->RecNo() == 7) report_->Engine()->SetCurY(report_->Engine()->CurY() + 200);
    };
    rows_->SetRangeEndCount(8);
    Prepare();
    ASSERT_EQ(Layout(), "GH:0@0 M:1@20 M:2@20 | GH:1@0 M:3@20 M:4@20 M:5@120 M:6@120 | M:7@0 M:8@0");
    EXPECT_EQ(OutlineTree(pages_->Outline()), c.outline);
  }
}

// A page column the page's column positions leave out (a layout file
// with fewer positions than columns) goes where the page spaces its
// columns: it went at the page's left, over the first column's rows.
TEST_F(EngineEdgesTest, APageColumnWithoutAPositionGoesBesideTheOthers) {
  page_->SetColumns(3);
  page_->ColumnPositions()->Delete(2);
  AddRowsMaster(u"M", 0, 100);
  rows_->SetRangeEndCount(9);
  Prepare();
  EXPECT_EQ(BandsByPage(pages_, [](TqvxComponent* band) { return FirstText(band) + "@" + Number(band->Left()); }),
            "1@0 2@0 3@0 4@125.98 5@125.98 6@125.98 7@251.97 8@251.97 9@251.97");
}

}  // namespace
}  // namespace report::engine_test
