// Band output and the data loop: children of hidden rows, band events,
// stretched bands, new pages, texts suppressing repeated values on rows
// moved to a new page, headers reprinted atop page columns, totals of a
// row whose child moves on and inner groups starting pages.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/report/engine/data_band_report.h"

namespace report::engine_test {
namespace {

// A suite of its own: the data band tests' fixture under another name.
class BandOutputTest : public DataBandTest {};

// A row its script hides prints its child only with PrintChildIfInvisible.
TEST_F(BandOutputTest, ChildOfAHiddenRowPrintsOnlyWhenAsked) {
  for (const bool print_child : {false, true}) {
    SCOPED_TRACE(print_child);
    Start();
    auto* master = AddRowsMaster(u"M", 0, 20);
    auto* child = AddBand<TqvxChild>(u"C", 40, 20);
    AddMemo(child, u"ChildText", u"c[Rows.\"N\"]");
    master->SetChild(child);
    master->SetPrintChildIfInvisible(print_child);
    master->SetOnBeforePrint(u"MBefore");
    report_->ScriptText()->SetText(
        u"procedure MBefore(Sender: TObject);\r\nbegin\r\n  M.Visible := <Line> <> 2;\r\nend;\r\nbegin end.");
    rows_->SetRangeEndCount(3);
    Prepare();
    EXPECT_EQ(Layout(), print_child ? "M:1@0 C:c1@20 C:c2@40 M:3@60 C:c3@80" : "M:1@0 C:c1@20 M:3@40 C:c3@60");
  }
}

// OnAfterCalcHeight runs once per row; OnMasterDetail sets the details up
// for every row, also under a master printed without details.
TEST_F(BandOutputTest, BandEventsRunOncePerRow) {
  for (const bool print_if_empty : {false, true}) {
    SCOPED_TRACE(print_if_empty);
    Start();
    auto* master = AddRowsMaster(u"M", 0, 20);
    master->SetPrintIfDetailEmpty(print_if_empty);
    master->SetOnAfterCalcHeight(u"MCalc");
    auto* detail = AddDetails(30, 20);
    detail->SetOnMasterDetail(u"DMaster");
    AddMemo(AddBand<TqvxReportSummary>(u"S", 70, 20), u"SText", u"[calc] [md]");
    report_->ScriptText()->SetText(
        u"var calc, md: Integer;\r\n"
        u"procedure MCalc(Sender: TObject);\r\nbegin\r\n  calc := calc + 1;\r\nend;\r\n"
        u"procedure DMaster(Sender: TObject);\r\nbegin\r\n  md := md + 1;\r\nend;\r\n"
        u"begin calc := 0; md := 0; end.");
    rows_->SetRangeEndCount(3);
    Prepare();
    EXPECT_EQ(Layout(), "M:1@0 D:d1@20 M:2@40 D:d1@60 M:3@80 D:d1@100 S:3 3@120");
  }
}

// A text shorter than designed keeps its height; a stretched band shrinks
// to its lowest object.
TEST_F(BandOutputTest, StretchedBandShrinksToAShortText) {
  auto* master = AddRowsMaster(u"M", 0, 80);
  master->SetStretched(true);
  auto* short_text = AddMemo(master, u"Short", u"x", 0, 0, 40);
  short_text->SetStretchMode(smActualHeight);
  AddMemo(AddBand<TqvxReportSummary>(u"S", 100, 20), u"SText", u"[Short.Height]");
  rows_->SetRangeEndCount(2);
  Prepare();
  EXPECT_EQ(Layout(), "M:1@0 M:2@40 S:40@80");
}

// StartNewPage on a detail band: a page before every detail row but the
// first of each master row's run.
TEST_F(BandOutputTest, DetailStartingPagesBreaksWithinEachRun) {
  AddRowsMaster(u"M", 0, 20);
  auto* detail = AddDetails(30, 20);
  detail->SetStartNewPage(true);
  detail_count = [](int) { return 2; };
  rows_->SetRangeEndCount(2);
  Prepare();
  EXPECT_EQ(Layout(), "M:1@0 D:d1@20 | D:d2@0 M:2@20 D:d1@40 | D:d2@0");
}

// A data header reprinted on each page column and page, with its child:
// the child follows it at every reprint.
TEST_F(BandOutputTest, HeaderReprintedAtopColumnsWithItsChild) {
  page_->SetColumns(2);
  page_->ColumnPositions()->Clear();
  page_->ColumnPositions()->Add(u"0");
  page_->ColumnPositions()->Add(u"50");
  auto* header = NarrowBand<TqvxHeader>(u"H", 0, 20);
  header->SetReprintOnNewPage(true);
  AddMemo(header, u"HText", u"h")->SetWidth(40);
  auto* child = NarrowBand<TqvxChild>(u"HC", 30, 20);
  AddMemo(child, u"HCText", u"hc")->SetWidth(40);
  header->SetChild(child);
  auto* master = NarrowBand<TqvxMasterData>(u"M", 60, 60);
  master->SetDataSet(rows_.get());
  AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(40);
  rows_->SetRangeEndCount(12);
  Prepare();
  EXPECT_EQ(Places(),
            "H:h@0,0 HC:hc@0,20 M:1@0,40 M:2@0,100 M:3@0,160 M:4@0,220 M:5@0,280 "
            "H:h@188.98,0 HC:hc@188.98,20 M:6@188.98,40 M:7@188.98,100 M:8@188.98,160 M:9@188.98,220 "
            "M:10@188.98,280 | H:h@0,0 HC:hc@0,20 M:11@0,40 M:12@0,100");
}

// A row whose child goes to the next page counts on the page it printed
// on: it is added to the totals before its child.
TEST_F(BandOutputTest, RowCountsOnItsPageWhenItsChildMovesOn) {
  auto* master = AddRowsMaster(u"M", 20, 100);
  auto* child = AddBand<TqvxChild>(u"C", 130, 80);
  AddMemo(child, u"ChildText", u"c[Rows.\"N\"]");
  master->SetChild(child);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 300, 20), u"PFText", u"n[COUNT(M)]");
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(Layout(), "M:1@0 C:c1@100 M:2@180 PF:n2@357,953 | C:c2@0 M:3@80 C:c3@180 PF:n1@357,953");
}

// An inner group header starting new pages, its outer group changing: it
// is the first of its run then and starts no page.
TEST_F(BandOutputTest, InnerGroupStartsNoPageWhereItsOuterGroupChanges) {
  auto* outer = AddBand<TqvxGroupHeader>(u"GO", 0, 20);
  outer->SetCondition(u"Rows.\"G\"");
  AddMemo(outer, u"GOText", u"g[Rows.\"G\"]");
  auto* inner = AddBand<TqvxGroupHeader>(u"GI", 30, 20);
  inner->SetCondition(u"Rows.\"H\"");
  inner->SetStartNewPage(true);
  AddMemo(inner, u"GIText", u"h[Rows.\"H\"]");
  AddRowsMaster(u"M", 60, 20);
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo() / 4);
    if (field == u"H") value = Variant(rows_->RecNo() / 2);
  };
  rows_->SetRangeEndCount(8);
  Prepare();
  EXPECT_EQ(Layout(),
            "GO:g0@0 GI:h0@20 M:1@40 M:2@60 | GI:h1@0 M:3@20 M:4@40 GO:g1@60 GI:h2@80 M:5@100 M:6@120 | "
            "GI:h3@0 M:7@20 M:8@40");
}

}  // namespace
}  // namespace report::engine_test
