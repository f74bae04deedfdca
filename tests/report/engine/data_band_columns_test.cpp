// Data bands printed in band columns: column footers below their rows,
// rows as wide as their column with their details and subreports in it,
// kept groups measured to their tallest column moving to the next page
// or page column, and rows of columns split or moved past the room.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/core/numconv.h"
#include "tests/report/engine/data_band_report.h"

namespace report::engine_test {
namespace {

class DataBandColumnsTest : public DataBandTest {};

// A data band of three columns ends below its tallest row: the column
// footer under it prints below every row, with rows that grow with their
// text and with rows that each start a new page.
// A page or page column that a detail of a row in the second band column
// breaks has its column footer at the page column's left, as wide as
// designed. (It went at the band column's left, shifted right.)
TEST_F(DataBandColumnsTest, AColumnFooterBrokenInALaterBandColumnLiesAtItsPageColumnsLeft) {
  for (const int page_columns : {1, 2}) {
    SCOPED_TRACE(page_columns == 1 ? "the next page" : "the next column");
    Start();
    page_->SetColumns(page_columns);
    AddColumnsMaster(30, 30, 2, 90);
    AddDetails(70, 20);
    AddMemo(NarrowBand<TqvxColumnFooter>(u"CF", 300, 5), u"CFText", u"[COUNT(M)]");
    rows_->SetRangeEndCount(2);
    detail_count = [](int r) { return r == 0 ? 1 : 20; };
    Prepare();
    const std::string places = Places();
    EXPECT_NE(places.find("D:d17@90,350 CF:2@0,370"), std::string::npos) << places;
    EXPECT_NE(places.find(page_columns == 1 ? "| D:d18@0,0" : "CF:0@188.98,60"), std::string::npos) << places;
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
  }
}

TEST_F(DataBandColumnsTest, AColumnFooterPrintsBelowTheRowsOfABandOfColumns) {
  for (bool start_new_page : {false, true}) {
    SCOPED_TRACE(start_new_page ? "a new page for each row" : "rows growing with their text");
    Start();
    auto* master = NarrowBand<TqvxMasterData>(u"M", 40, 20);
    master->SetDataSet(rows_.get());
    master->SetColumns(3);
    master->SetColumnWidth(120);
    master->SetWidth(120);
    master->SetStretched(true);
    master->SetStartNewPage(start_new_page);
    auto* cell = AddMemo(master, u"Cell", u"[Rows.\"N\"]");
    cell->SetWidth(110);
    cell->SetStretchMode(smActualHeight);
    // Rows 2, 5, 8... are three lines high: the eighth row of columns
    // fits in its first column, not in its second.
    row_value_ = [this](const String& field, Variant& value) {
      const int n = rows_->RecNo() + 1;
      if (field == u"N") value = Variant(n % 3 == 2 ? platform::IntToStr(n) + u"\r\nx\r\ny" : platform::IntToStr(n));
    };
    AddMemo(NarrowBand<TqvxColumnFooter>(u"CF", 300, 20), u"CFText", u"[COUNT(M)]");
    rows_->SetRangeEndCount(start_new_page ? 7 : 30);
    Prepare();
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
  }
}

// A row of a band of columns has its subreport's rows (below it or
// printed on it) and its details in its own column, in either page
// column, and the next column starts level with it; a row whose
// subreport's rows run over a break goes on in the first column there,
// the next row beside it; a subreport inside the subreport's rows keeps
// them there too. (The rows went left, into the first column, or one below
// the other from the parent's row to the subreport's last row.)
TEST_F(DataBandColumnsTest, ARowOfABandOfColumnsHasItsSubreportAndDetailsInItsColumn) {
  enum Kind { kBelow, kOnParent, kDetails, kNested };
  struct Case {
    const char* name;
    Kind kind;
    int inner_rows;
    int rows;
    std::string places;  // a run of Places()
  };
  const std::vector<Case> cases{
      {"a subreport below the row", kBelow, 2, 14,
       "M:1@0,0 Inner:Sub 1@0,20 Inner:Sub 2@0,35 M:2@60,0 Inner:Sub 1@60,20 Inner:Sub 2@60,35 M:3@120,0 "
       "Inner:Sub 1@120,20 Inner:Sub 2@120,35 M:4@0,50"},
      {"a subreport printed on the row", kOnParent, 2, 14, "M:1@0,0 M:2@60,0 M:3@120,0 M:4@0,50 M:5@60,50"},
      {"subreport rows over a break", kBelow, 5, 14,
       "M:10@0,285 Inner:Sub 1@0,305 Inner:Sub 2@0,320 Inner:Sub 3@0,335 CF:10@0,350 Inner:Sub 4@188.98,0 "
       "Inner:Sub 5@188.98,15 M:11@248.98,0 Inner:Sub 1@248.98,20"},
      {"details in the second page column", kDetails, 0, 40, "M:29@248.98,0 D:d29@248.98,20 M:30@308.98,0"},
      {"a subreport inside the subreport's rows", kNested, 2, 3,
       "M:2@60,0 Inner:Sub 1@60,20 Nested:n 1@60,35 Inner:Sub 2@60,45 Nested:n 1@60,60 M:3@120,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    page_->SetColumns(2);
    auto* master = NarrowBand<TqvxMasterData>(u"M", 40, 20);
    master->SetDataSet(rows_.get());
    master->SetColumns(3);
    master->SetColumnWidth(60);
    master->SetWidth(60);
    AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(50);
    if (c.kind == kDetails) {
      auto* detail = NarrowBand<TqvxDetailData>(u"D", 100, 16);
      detail->SetDataSet(details_.get());
      AddMemo(detail, u"DetailText", u"d[Rows.\"N\"]")->SetWidth(50);
    } else {
      TqvxReportPage* inner = AddInnerPage(15, c.inner_rows, 15);
      static_cast<TqvxComponent*>(inner->FindObject(u"Inner"))->SetWidth(50);
      static_cast<TqvxComponent*>(inner->FindObject(u"InnerText"))->SetWidth(50);
      auto* subreport = AddSubreportTo(master, u"Sub1", 0, 20, 50, 10, inner);
      subreport->SetPrintOnParent(c.kind == kOnParent);
      if (c.kind == kNested) {
        auto* nested = new TqvxReportPage(report_.get());
        nested->SetName(u"Page3");
        auto* nested_band = new TqvxMasterData(nested);
        nested_band->SetName(u"Nested");
        nested_band->SetBounds(0, 10, 50, 10);
        nested_band->SetRowCount(1);
        AddMemo(nested_band, u"NestedText", u"n [Line#]", 0, 0, 10)->SetWidth(50);
        auto* inner_band = static_cast<TqvxBand*>(inner->FindObject(u"Inner"));
        AddSubreportTo(inner_band, u"Sub2", 0, 15, 50, 0, nested);
      }
    }
    AddMemo(NarrowBand<TqvxColumnFooter>(u"CF", 300, 20), u"ColumnText", u"[COUNT(M)]")->SetWidth(50);
    rows_->SetRangeEndCount(c.rows);
    Prepare();
    const std::string places = Places();
    EXPECT_NE(places.find(c.places), std::string::npos) << places;
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
  }
}

// A row of a band of columns is as wide as its own column, on a page of
// one column or two: it stays on the paper and off the rows beside it,
// and its details, as wide as its column, end before the paper's edge.
// (Both were as wide as the page column: in the second page column its
// last columns reached past the paper's right edge.)
TEST_F(DataBandColumnsTest, ARowOfABandOfColumnsIsAsWideAsItsColumn) {
  for (int page_columns : {1, 2}) {
    SCOPED_TRACE(std::to_string(page_columns) + " page columns");
    Start();
    page_->SetColumns(page_columns);
    auto* master = NarrowBand<TqvxMasterData>(u"M", 40, 20);
    master->SetDataSet(rows_.get());
    master->SetColumns(3);
    master->SetColumnWidth(60);
    AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(50);
    auto* detail = NarrowBand<TqvxDetailData>(u"D", 100, 16);
    detail->SetDataSet(details_.get());
    AddMemo(detail, u"DetailText", u"d[Rows.\"N\"]")->SetWidth(50);
    rows_->SetRangeEndCount(60);
    Prepare();
    const Extended paper = page_->PaperWidth() * qv01cm;
    std::vector<std::string> wrong;
    int rows = 0;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        const bool row = band->Name() == u"M";
        rows += row;
        if ((row && std::abs(band->Width() - 60) > 0.001) || band->Left() + band->Width() > paper + 0.001)
          wrong.push_back(std::to_string(p + 1) + " " + Utf8(band->Name()) + ":" + FirstText(band) + "@" +
                          Number(band->Left()) + " wide " + Number(band->Width()));
      }
    }
    EXPECT_EQ(rows, 60);
    EXPECT_EQ(wrong, std::vector<std::string>{}) << Places();
  }
}

// The child and the details under rows in two band columns 90 wide,
// each with a framed text as wide as its band: the bands and their frames
// stay in the row's band column, in either page column. (As wide as the
// page column, they ran over the next band column's rows, and past the
// page column.)
TEST_F(DataBandColumnsTest, BandsUnderARowOfABandOfColumnsStayInItsColumn) {
  const struct {
    int page_columns;
    const char* columns;  // bands C and D by page column and band column
  } cases[] = {{1, " 1,1:C10,D10 1,2:D10"}, {2, " 1,1:C9,D9 1,2:D9 2,1:C1,D1 2,2:D1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page_columns) + " page columns");
    Start();
    page_->SetColumns(c.page_columns);
    auto* master = AddColumnsMaster(30, 20, 2, 90);
    master->SetChild(NarrowBand<TqvxChild>(u"C", 60, 10));
    for (TqvxComponent* band : std::vector<TqvxComponent*>{master->Child(), AddDetails(80, 10)}) {
      TqvxMemoView* frame = AddMemo(band, (band->Name() + u"Frame").c_str(), u"", 0, 0, 10);
      frame->SetAlign(baWidth);
      frame->Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    }
    rows_->SetRangeEndCount(20);
    Prepare();
    const Extended page_column = page_->PaperWidth() * qv01cm / c.page_columns;
    std::map<std::string, std::map<std::string, int>> columns;
    std::vector<std::string> past;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        if (band->Name() != u"C" && band->Name() != u"D") continue;
        const int page_col = static_cast<int>(std::floor(band->Left() / page_column + 0.001));
        const int band_col = static_cast<int>(std::floor((band->Left() - page_col * page_column) / 90 + 0.001));
        ++columns[std::to_string(page_col + 1) + "," + std::to_string(band_col + 1)][Utf8(band->Name())];
        const Extended right = page_col * page_column + (band_col + 1) * 90;
        const TqvxComponent* frame = band->FindObject(band->Name() + u"Frame");
        if (band->Left() + band->Width() > right + 0.001 || band->Left() + frame->Left() + frame->Width() > right + 0.001)
          past.push_back(BandPlace(p, band) + " wide " + Number(band->Width()) + ", its frame " +
                         Number(frame->Width()));
      }
    }
    EXPECT_EQ(past, std::vector<std::string>{});
    std::string counts;
    for (const auto& [where, bands] : columns) {
      counts += " " + where + ":";
      for (const auto& [name, n] : bands) counts += (counts.back() == ':' ? "" : ",") + name + std::to_string(n);
    }
    EXPECT_EQ(counts, c.columns);
  }
}

// Subreports under rows in band columns 90 wide, right of their band's
// left: in the row's details (at 30, a subreport at 20 in its rows) and in
// the row past its column (at 100). Their rows are no wider than the room
// left to the band column's right edge, none past it. (Their rows took
// the room of the band they were in, or of the page column: they ran
// over the next band column.)
TEST_F(DataBandColumnsTest, SubreportRowsRightOfTheirBandStayInItsBandColumn) {
  const struct {
    const char* name;
    bool in_details;
    Extended left;
    std::string widths;  // by band, the first row's
  } cases[] = {{"in the details", true, 30, "Inner@30 w60 Nested@50 w40"},
               {"in the row past its column", false, 100, "Inner@100 w0 Nested@120 w0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    TqvxMasterData* master = AddColumnsMaster(30, 20, 2, 90);
    TqvxReportPage* inner = AddInnerPage(20, 1, 10);
    auto* nested = new TqvxReportPage(report_.get());
    nested->SetName(u"Page3");
    auto* nested_band = AddBandTo<TqvxMasterData>(nested, u"Nested", 10, 10, 100);
    nested_band->SetRowCount(1);
    AddSubreportTo(inner->FindObject(u"Inner"), u"Sub2", 20, 10, 50, 0, nested);
    AddSubreportTo(c.in_details ? static_cast<TqvxComponent*>(AddDetails(80, 20)) : master, u"Sub1", c.left, 10, 50, 0,
                   inner);
    rows_->SetRangeEndCount(2);
    Prepare();
    std::map<std::string, std::string> first;
    TqvxReportPage* page = pages_->PageAt(0);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      const TqvxComponent* band = page->ObjectAt(i);
      first.emplace(Utf8(band->Name()), '@' + Number(band->Left()) + " w" + Number(band->Width()));
    }
    EXPECT_EQ("Inner" + first["Inner"] + " Nested" + first["Nested"], c.widths);
  }
}

// A subreport at 10 holds a band of two columns without a width of their
// own, on a page of 210 mm: they share the room right of the subreport's
// Left, in the band column of a row of a band of columns (90 wide) or to
// the paper's edge. (They shared the subreport page's paper: the second
// column lay past the band column, past the paper.)
TEST_F(DataBandColumnsTest, ASubreportsColumnsWithoutAWidthShareTheRoomItPrintsIn) {
  const struct {
    const char* name;
    bool in_columns;
    std::string places;  // a run of Places()
  } cases[] = {{"under a row of band columns", true,
                "M:1@0,0 Inner:Sub 1@10,20 Inner:Sub 2@50,20 Inner:Sub 3@10,35 M:2@90,0 Inner:Sub 1@100,20 "
                "Inner:Sub 2@140,20 Inner:Sub 3@100,35"},
               {"on the page", false, "M:1@0,0 Inner:Sub 1@10,20 Inner:Sub 2@193.98,20 Inner:Sub 3@10,35 M:2@0,50"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    TqvxMasterData* master = c.in_columns ? AddColumnsMaster(30, 20, 2, 90) : AddRowsMaster(u"M", 30, 20);
    TqvxReportPage* inner = AddInnerPage(15, 3, 10);
    inner->SetPaperWidth(210);
    static_cast<TqvxMasterData*>(inner->FindObject(u"Inner"))->SetColumns(2);
    static_cast<TqvxComponent*>(inner->FindObject(u"InnerText"))->SetWidth(30);
    AddSubreportTo(master, u"Sub1", 10, 20, 50, 0, inner);
    rows_->SetRangeEndCount(2);
    Prepare();
    const std::string places = Places();
    EXPECT_NE(places.find(c.places), std::string::npos) << places;
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
  }
}

// A width its script sets (60 of 100 designed, in the first row's
// OnBeforePrint) stays for the rows under the next master row (it went
// back to 100 when the band's rows ended).
TEST_F(DataBandColumnsTest, AColumnWidthItsScriptSetsStays) {
  Start();
  TqvxMasterData* master = AddRowsMaster(u"M", 30, 20);
  TqvxReportPage* inner_page = AddInnerPage(15, 3, 10);
  auto* inner = static_cast<TqvxMasterData*>(inner_page->FindObject(u"Inner"));
  inner->SetColumns(2);
  inner->SetColumnWidth(100);
  static_cast<TqvxComponent*>(inner_page->FindObject(u"InnerText"))->SetWidth(30);
  AddSubreportTo(master, u"Sub1", 10, 20, 50, 0, inner_page);
  rows_->SetRangeEndCount(2);
  bool done = false;
  report_->OnBeforePrint = [inner, &done](TqvxReportComponent* sender) {
    if (sender == inner && !std::exchange(done, true)) inner->SetColumnWidth(60);
  };
  Prepare();
  const std::string places = Places();
  EXPECT_NE(places.find("M:2@0,50 Inner:Sub 1@10,70 Inner:Sub 2@70,70"), std::string::npos) << places;
}

// A subreport at 10 on two rows of Rows, in band columns 90 wide with
// `in_columns`: its band Inner of three rows in two columns (ColumnWidth
// `width`, 0: none of its own) on a page of 210 mm.
class SharedColumnWidthTest : public DataBandTest {
 protected:
  void Build(bool in_columns, Extended width) {
    Start();
    TqvxMasterData* master = in_columns ? AddColumnsMaster(30, 20, 2, 90) : AddRowsMaster(u"M", 30, 20);
    TqvxReportPage* inner_page = AddInnerPage(15, 3, 10);
    inner_page->SetPaperWidth(210);
    inner_ = static_cast<TqvxMasterData*>(inner_page->FindObject(u"Inner"));
    inner_->SetColumns(2);
    inner_->SetColumnWidth(width);
    static_cast<TqvxComponent*>(inner_page->FindObject(u"InnerText"))->SetWidth(30);
    AddSubreportTo(master, u"Sub1", 10, 20, 50, 0, inner_page);
    rows_->SetRangeEndCount(2);
  }
  TqvxMasterData* inner_ = nullptr;
};

// A text as wide as its band (Align baWidth) in columns sharing the room:
// the band and the text print, are measured and are stored as wide as the
// column, as with that width designed (40). (Without a width of its own
// they printed as wide as the subreport page's share, 396.85, and were
// stored 188.98 wide, over the next column and band column.)
TEST_F(SharedColumnWidthTest, ABandAndItsAlignedTextAreAsWideAsTheColumnTheyShare) {
  const struct {
    const char* name;
    bool in_columns;
    Extended width;
    std::vector<std::string> spans;
    std::string printing;  // the band's width/its text's, by row
  } cases[] = {
      {"under band columns, no width", true, 0,
       {"w1 10..50", "w2 50..90", "w3 10..50", "w1 100..140", "w2 140..180", "w3 100..140"},
       "40/40 40/40 40/40 40/40 40/40 40/40 "},
      {"under band columns, 40", true, 40,
       {"w1 10..50", "w2 50..90", "w3 10..50", "w1 100..140", "w2 140..180", "w3 100..140"},
       "40/40 40/40 40/40 40/40 40/40 40/40 "},
      {"on the page, no width", false, 0,
       {"w1 10..193.98", "w2 193.98..377.95", "w3 10..193.98", "w1 10..193.98", "w2 193.98..377.95",
        "w3 10..193.98"},
       "183.98/183.98 183.98/183.98 183.98/183.98 183.98/183.98 183.98/183.98 183.98/183.98 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.in_columns, c.width);
    TqvxMemoView* wide = AddMemo(inner_, u"Wide", u"w[Line#]", 0, 10, 5);
    wide->SetAlign(baWidth);
    std::string printing;
    report_->OnAfterPrint = [&](TqvxReportComponent* sender) {
      if (sender == inner_) printing += Number(inner_->Width()) + "/" + Number(wide->Width()) + " ";
    };
    Prepare();
    EXPECT_EQ(printing, c.printing);
    std::vector<std::string> spans;
    ForEachText(pages_, [&](int, TqvxComponent* band, TqvxCustomMemoView* memo) {
      if (memo->Name() != u"Wide") return;
      spans.push_back(ShownText(memo) + " " + Number(band->Left() + memo->Left()) + ".." +
                      Number(band->Left() + memo->Left() + memo->Width()));
    });
    EXPECT_EQ(spans, c.spans) << Places();
  }
}

// Its events read the ColumnWidth designed (none) and the band's Width as
// it prints (its column's); after the run it is none still. A width its
// script sets while it shares the room takes over and stays for the rows
// under the next master row. (Its events read the shared width, and one a
// script set went back to none when the rows ended.)
TEST_F(SharedColumnWidthTest, ItsEventsReadNoneAndAWidthItsScriptSetsStays) {
  for (const auto& [in_columns, width] : {std::pair{false, "183.98"}, std::pair{true, "40"}}) {
    SCOPED_TRACE(in_columns ? "under band columns" : "on the page");
    Build(in_columns, 0);
    std::vector<std::string> seen;
    report_->OnBeforePrint = [this, &seen](TqvxReportComponent* sender) {
      if (sender == inner_) seen.push_back(Number(inner_->ColumnWidth()) + "/" + Number(inner_->Width()));
    };
    Prepare();
    EXPECT_EQ(seen, std::vector<std::string>(6, "0/" + std::string(width))) << Places();
    EXPECT_EQ(inner_->ColumnWidth(), 0);
  }
  Build(false, 0);
  bool done = false;
  report_->OnBeforePrint = [this, &done](TqvxReportComponent* sender) {
    if (sender == inner_ && !std::exchange(done, true)) inner_->SetColumnWidth(60);
  };
  Prepare();
  const std::string places = Places();
  EXPECT_NE(places.find("M:2@0,50 Inner:Sub 1@10,70 Inner:Sub 2@70,70"), std::string::npos) << places;
  EXPECT_EQ(inner_->ColumnWidth(), 60);
}

// A text aligned right (baRight) with a plain one right of the column it
// shares (at 100, on the band as designed): after the run both are where
// they were designed, the aligned one at the band's right edge, and a second
// run prints it where the first did. (Aligned back from where it printed,
// it stopped at the plain text's left, 90.)
TEST_F(SharedColumnWidthTest, ObjectsAlignedInTheBandAreBackWhereDesignedAfterTheRun) {
  Build(true, 0);
  TqvxMemoView* plain = AddMemo(inner_, u"Plain", u"p", 100, 10, 5);
  plain->SetWidth(10);
  TqvxMemoView* right = AddMemo(inner_, u"Right", u"r[Line#]", 386.85, 10, 5);
  right->SetWidth(10);
  right->SetAlign(baRight);
  const auto spans = [this] {
    std::vector<std::string> spans;
    ForEachText(pages_, [&](int, TqvxComponent* band, TqvxCustomMemoView* memo) {
      if (memo->Name() == u"Right") spans.push_back(ShownText(memo) + " " + Number(band->Left() + memo->Left()));
    });
    return spans;
  };
  Prepare();
  const std::vector<std::string> first = spans();
  EXPECT_EQ(first.size(), 6u);
  EXPECT_EQ(Number(right->Left() + right->Width()), Number(inner_->Width()));
  EXPECT_EQ(Number(plain->Left()), "100");
  Prepare();
  EXPECT_EQ(spans(), first) << Places();
  EXPECT_EQ(Number(right->Left() + right->Width()), Number(inner_->Width()));
}

// The stored rows of that band show the text aligned right where it
// printed (30, at its column's right edge). (Aligned again from its stored
// place as the page was read back, it stopped at the plain text, at 90.)
TEST_F(SharedColumnWidthTest, StoredAlignedTextLiesWhereItPrinted) {
  Build(true, 0);
  AddMemo(inner_, u"Plain", u"p", 100, 10, 5)->SetWidth(10);
  TqvxMemoView* right = AddMemo(inner_, u"Right", u"r[Line#]", 386.85, 10, 5);
  right->SetWidth(10);
  right->SetAlign(baRight);
  std::vector<std::string> printed;
  report_->OnAfterPrint = [&](TqvxReportComponent* sender) {
    if (sender == inner_) printed.push_back(Number(right->Left()));
  };
  Prepare();
  std::vector<std::string> stored;
  ForEachText(pages_, [&](int, TqvxComponent*, TqvxCustomMemoView* memo) {
    if (memo->Name() == u"Right") stored.push_back(Number(memo->Left()));
  });
  EXPECT_EQ(printed.size(), 6u);
  EXPECT_EQ(stored, printed);
}

// Pages written whole (appended to another report's pages, or a page
// written back from its objects) show that text where it printed too, and
// so does their file read back. (Aligned again from where it was written,
// it stopped at the plain text, at 90.)
TEST_F(SharedColumnWidthTest, AlignedTextOnPagesWrittenWholeLiesWhereItPrinted) {
  for (const bool appended : {true, false}) {
    SCOPED_TRACE(appended ? "appended" : "written back");
    Build(true, 0);
    AddMemo(inner_, u"Plain", u"p", 100, 10, 5)->SetWidth(10);
    TqvxMemoView* right = AddMemo(inner_, u"Right", u"r[Line#]", 386.85, 10, 5);
    right->SetWidth(10);
    right->SetAlign(baRight);
    Prepare();
    auto other = std::make_unique<TqvxRowReport>(nullptr);
    auto* whole = dynamic_cast<TqvxPreviewPages*>(other->PreviewPages());
    if (appended) {
      whole->AddFrom(report_.get());
    } else {
      whole = pages_;
      for (int p = 0; p < whole->Count(); ++p) whole->ModifyPage(p, whole->PageAt(p));
    }
    auto read_back = std::make_unique<TqvxRowReport>(nullptr);
    for (TqvxPreviewPages* pages : {whole, SavedAndLoaded(whole, read_back.get())}) {
      std::vector<std::string> stored;
      ForEachText(pages, [&](int, TqvxComponent*, TqvxCustomMemoView* memo) {
        if (memo->Name() == u"Right") stored.push_back(Number(memo->Left()));
      });
      EXPECT_EQ(stored, std::vector<std::string>(6, "30"));
    }
  }
}

// Two subreports side by side on a row (at 10, 170 wide, and at 190), each
// over a band of two columns without a width of its own on a page of
// 210 mm: the first one's columns share the room up to the second, not
// over its rows. (They shared the room up to the paper's edge.)
TEST_F(SharedColumnWidthTest, ColumnsOfASubreportEndWhereTheOneBesideItBegins) {
  Start();
  TqvxMasterData* master = AddRowsMaster(u"M", 30, 20);
  for (const auto& [page_name, band_name, left] :
       {std::tuple{u"PageA", u"InnerA", 10.0}, std::tuple{u"PageB", u"InnerB", 190.0}}) {
    auto* inner = new TqvxReportPage(report_.get());
    inner->SetName(page_name);
    inner->SetPaperWidth(210);
    auto* band = AddBandTo<TqvxMasterData>(inner, band_name, 10, 15, 100);
    band->SetRowCount(3);
    band->SetColumns(2);
    AddMemo(band, (String(band_name) + u"Text").c_str(), String(band_name) + u" [Line#]", 0, 0, 10)->SetWidth(30);
    AddSubreportTo(master, (String(u"Sub") + band_name).c_str(), left, 20, 170, 0, inner);
  }
  rows_->SetRangeEndCount(1);
  Prepare();
  const std::string places = Places();
  EXPECT_NE(places.find("InnerA:InnerA 1@10,20 InnerA:InnerA 2@100,20"), std::string::npos) << places;
  EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
}

// The same on a page of two page columns, the first subreport at 10, 80
// wide, its long band going on in the second page column, where its band
// of columns begins: those columns share the room up to the second
// subreport there, at 288.98. (The limit stayed where the second one
// began in the first page column, left of the band: they shared the
// subreport page's width instead, the second column off the paper.) So
// also with the two subreports on a subreport's band at 20 (nested), and
// on a page of one page column, the long band going on on the next page:
// the columns end where the second subreport begins, wherever the band
// goes on.
TEST_F(SharedColumnWidthTest, ColumnsOfANestedSubreportGoneOnEndWhereTheOneBesideItBegins) {
  const struct {
    int page_columns;
    bool nested;
    const char* inner;
  } cases[] = {
      {2, false, "LongA:A20@198.98,40 InnerA:c1@198.98,60 InnerA:c2@243.98,60 InnerA:c3@198.98,75"},
      {1, false, "LongA:A20@10,40 InnerA:c1@10,60 InnerA:c2@55,60 InnerA:c3@10,75"},
      {1, true, "LongA:A20@30,60 InnerA:c1@30,80 InnerA:c2@75,80 InnerA:c3@30,95"},
      {2, true, "LongA:A20@218.98,60 InnerA:c1@218.98,80 InnerA:c2@263.98,80 InnerA:c3@218.98,95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page_columns) + " page columns" + (c.nested ? ", nested" : ""));
    Start();
    InColumns(page_, c.page_columns, 50);
    TqvxBand* holder = AddRowsMaster(u"M", 30, 20);
    if (c.nested) {
      auto* middle = new TqvxReportPage(report_.get());
      middle->SetName(u"PageMid");
      middle->SetPaperWidth(210);
      auto* middle_band = AddBandTo<TqvxMasterData>(middle, u"MidBand", 10, 20, 180);
      middle_band->SetRowCount(1);
      AddSubreportTo(holder, u"SubMid", 20, 20, 180, 0, middle);
      holder = middle_band;
    }
    for (const auto& [page_name, prefix, left] :
         {std::tuple{u"PageA", u"A", 10.0}, std::tuple{u"PageB", u"B", 100.0}}) {
      auto* inner = new TqvxReportPage(report_.get());
      inner->SetName(page_name);
      inner->SetPaperWidth(210);
      // 20 rows of 20: the 18th goes on in the next page column or page.
      auto* long_band = AddBandTo<TqvxMasterData>(inner, (String(u"Long") + prefix).c_str(), 10, 20, 80);
      long_band->SetRowCount(20);
      AddMemo(long_band, (String(u"Long") + prefix + u"Text").c_str(), String(prefix) + u"[Line#]", 0, 0, 10)
          ->SetWidth(30);
      if (String(prefix) == u"A") {
        auto* band = AddBandTo<TqvxMasterData>(inner, u"InnerA", 40, 15, 100);
        band->SetRowCount(3);
        band->SetColumns(2);
        AddMemo(band, u"InnerAText", u"c[Line#]", 0, 0, 10)->SetWidth(30);
      }
      AddSubreportTo(holder, (String(u"Sub") + prefix).c_str(), left, 20, 80, 0, inner);
    }
    rows_->SetRangeEndCount(1);
    Prepare();
    const std::string places = Places();
    EXPECT_NE(places.find(c.inner), std::string::npos) << places;
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
  }
}

// On an endless page a row of a band of columns that starts a new page
// ends the last page below the row of columns under way: its page footer
// and its height follow that row's tallest column (they followed its top,
// the footer over the row).
TEST_F(DataBandColumnsTest, AnEndlessPageEndsBelowTheRowOfColumnsUnderWay) {
  page_->SetEndlessHeight(true);
  auto* master = NarrowBand<TqvxMasterData>(u"M", 40, 40);
  master->SetDataSet(rows_.get());
  master->SetColumns(2);
  master->SetColumnWidth(90);
  master->SetWidth(90);
  master->SetStartNewPage(true);
  AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(80);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 300, 20), u"PageText", u"page [Page#]");
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(Layout(), "M:1@0 PF:page 1@40 | M:2@0 PF:page 2@40 | M:3@0 PF:page 3@40");
  ASSERT_EQ(pages_->Count(), 3);
  EXPECT_NEAR(static_cast<double>(pages_->PageAt(0)->PaperHeight() * qv01cm), 60, 0.5);
}

// A group kept together that its subreport's rows carry to the next page
// column lands at that column's left, and the subreport's rows go on at
// the subreport's place in it.
TEST_F(DataBandColumnsTest, AKeptGroupMovedToTheNextColumnBySubreportRowsLandsInIt) {
  page_->SetColumns(2);
  auto* inner = new TqvxReportPage(report_.get());
  inner->SetName(u"Page2");
  auto* inner_band = new TqvxMasterData(inner);
  inner_band->SetName(u"Inner");
  inner_band->SetBounds(0, 0, 60, 15);
  inner_band->SetRowCount(4);
  AddMemo(inner_band, u"InnerText", u"Sub [Line#]", 0, 0, 15)->SetWidth(60);
  // Each group: its header with the subreport's rows beside it, 60 high,
  // then its one row.
  auto* group = NarrowBand<TqvxGroupHeader>(u"GH", 0, 20);
  group->SetCondition(u"Rows.\"N\"");
  group->SetKeepTogether(true);
  AddMemo(group, u"GroupText", u"G[Rows.\"N\"]")->SetWidth(60);
  AddSubreportTo(group, u"Sub1", 110, 0, 60, 15, inner);
  auto* master = NarrowBand<TqvxMasterData>(u"M", 30, 20);
  master->SetDataSet(rows_.get());
  AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(60);
  rows_->SetRangeEndCount(5);
  Prepare();
  const std::string places = Places();
  const std::string fifth =
      "GH:G5@188.98,0 Inner:Sub 1@298.98,0 Inner:Sub 2@298.98,15 Inner:Sub 3@298.98,30 Inner:Sub 4@298.98,45"
      " M:5@188.98,60";
  EXPECT_EQ(places.substr(places.size() - std::min(places.size(), fifth.size())), fifth) << places;
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// A kept group of a band of columns moved to the next page or page column
// by the details of one of its rows: the rows after that row go on beside
// it, level with it when it began its row of columns (not at the top of
// the block, over it), else below the block (not over the row).
TEST_F(DataBandColumnsTest, RowsAfterAKeptGroupOfABandOfColumnsThatMovedGoOnBesideIt) {
  struct Case {
    const char* what;
    int row;  // 0-based, whose third detail has no room
    // Group 1 where it went, with "<x>" the page column's left and "<x2>"
    // its second band column's.
    std::string moved;
  };
  const std::vector<Case> cases = {
      {"the row in the second band column", 4,
       "GH:G1@<x>,0 M:4@<x>,20 M:5@<x2>,20 D:d1@<x2>,50 D:d2@<x>,70 D:d3@<x>,90 M:6@<x2>,70"},
      {"the row in the first band column", 3,
       "GH:G1@<x>,0 M:4@<x>,20 D:d1@<x>,50 D:d2@<x>,70 D:d3@<x>,90 M:5@<x2>,20 M:6@<x>,110"},
  };
  for (const Case& c : cases) {
    for (const int page_columns : {1, 2}) {
      SCOPED_TRACE(std::string(c.what) + (page_columns == 1 ? ", moved to the next page" : ", to the next column"));
      Start();
      page_->SetColumns(page_columns);
      AddKeptGroup(0);
      AddColumnsMaster(30, 30, 2, 90)->SetPrintIfDetailEmpty(true);
      AddDetails(70, 20);
      // Group 0's first row fills its band column down to 270; group 1
      // starts at 300 and the row's third detail has no room below 370.
      rows_->SetRangeEndCount(6);
      const int row = c.row;
      detail_count = [row](int r) { return r == 0 ? 11 : r == row ? 3 : 0; };
      Prepare();
      const std::string places = Places();
      EXPECT_NE(places.find(InNextColumn(c.moved, page_columns)), std::string::npos) << places;
      EXPECT_EQ(Collisions(), std::vector<std::string>{});
    }
  }
}

// A kept group of a band of columns that its row in the last column moves
// to the next page or page column: the rows after it start below the
// tallest column of the row it took along (they started below the first
// column's row, the next one over the taller row beside it).
TEST_F(DataBandColumnsTest, RowsAfterAKeptGroupMovedByItsLastColumnStartBelowItsTallestColumn) {
  for (const int page_columns : {1, 2}) {
    SCOPED_TRACE(page_columns == 1 ? "moved to the next page" : "to the next column");
    Start();
    page_->SetColumns(page_columns);
    // Group 0 is row 1, 250 high; group 1 (rows 2-5) starts at 270 and
    // its third row, 100 high in the last column, has no room below 290.
    FirstRowAGroupOfItsOwn();
    AddKeptGroup(0);
    RowHeights(AddColumnsMaster(30, 20, 3, 60), {250, 20, 60, 100, 20});
    rows_->SetRangeEndCount(5);
    Prepare();
    const std::string x = page_columns == 1 ? "0" : "188.98";
    const std::string x2 = page_columns == 1 ? "60" : "248.98";
    const std::string moved = "GH:G1@" + x + ",0 M:2@" + x + ",20 M:3@" + x2 + ",20 M:4@" + x + ",80 M:5@" + x2 + ",80";
    const std::string places = Places();
    EXPECT_NE(places.find(moved), std::string::npos) << places;
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
  }
}

// A kept group of a band of columns whose row in the last column has no
// room for its next detail moves on only when it fits there down to its
// tallest column, with that detail. Here it does not (measured to the row
// under way, it did): it breaks, and the detail goes on at the top of the
// next page or page column, its outline entry with it. (Moved, the
// detail printed past the paper and its entry stayed there when the row
// of columns was then moved on.)
TEST_F(DataBandColumnsTest, AKeptGroupOfABandOfColumnsMovesOnlyWhenItsTallestColumnFits) {
  for (const int page_columns : {1, 2}) {
    SCOPED_TRACE(page_columns == 1 ? "a page" : "page columns");
    Start();
    page_->SetColumns(page_columns);
    FirstRowAGroupOfItsOwn();
    AddKeptGroup(0);
    auto* master = AddColumnsMaster(30, 20, 2, 60);
    master->SetPrintIfDetailEmpty(true);
    AddDetails(60, 40)->SetOutlineText(u"'d'");
    // Group 1 starts at 30: row 2, 320 high, ends at 370 in the first
    // column; row 3 beside it has 8 details of 40, the last with no room
    // below 350. The block then reaches 340 down: no room for it either.
    RowHeights(master, {10, 320, 20});
    rows_->SetRangeEndCount(3);
    detail_count = [](int row) { return row == 2 ? 8 : 0; };
    Prepare();
    const std::string x = page_columns == 1 ? "0" : "188.98";
    const std::string places = Places();
    EXPECT_NE(places.find("M:2@0,50 M:3@60,50 D:d1@60,70"), std::string::npos) << places;
    EXPECT_NE(places.find("D:d7@60,310" + std::string(page_columns == 1 ? " | " : " ") + "D:d8@" + x + ",0"),
              std::string::npos)
        << places;
    const std::string d8_page = page_columns == 1 ? "1" : "0";
    EXPECT_EQ(RootOutlineEntries(pages_), " d@0,70 d@0,110 d@0,150 d@0,190 d@0,230 d@0,270 d@0,310 d@" + d8_page + ",0");
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
  }
}

// A row kept together that has no room in a later column of a band of
// columns moves to the next page column alone: it starts at that column's
// top, whatever the rows beside it took.
TEST_F(DataBandColumnsTest, AKeptRowMovedFromALaterColumnStartsAtTheNextColumnsTop) {
  page_->SetColumns(2);
  auto* master = AddColumnsMaster(30, 20, 3, 60);
  master->SetKeepTogether(true);
  // Row 5, 150 high in the second column, has no room below 250.
  RowHeights(master, {250, 20, 20, 20, 150});
  rows_->SetRangeEndCount(5);
  Prepare();
  const std::string places = Places();
  EXPECT_NE(places.find("M:4@0,250 M:5@188.98,0"), std::string::npos) << places;
  EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
}

// A kept group whose row in the second band column has no room for its
// next detail: with the taller first column the group and the detail do
// not fit a fresh page or column below its headers, so the group stays and
// the detail starts there. (Measured to the second column's bottom, the
// group moved, leaving its page bare, and the detail went below its first
// column: past the paper, or on a page of its own.)
TEST_F(DataBandColumnsTest, AKeptGroupIsMeasuredToTheTallestColumnOfItsRowOfColumns) {
  for (const int page_columns : {1, 2}) {
    SCOPED_TRACE(page_columns == 1 ? "the next page" : "the next column");
    Start();
    page_->SetColumns(page_columns);
    AddBand<TqvxReportTitle>(u"T", 0, 10);
    AddBand<TqvxPageHeader>(u"PH", 20, 20);
    AddBand<TqvxHeader>(u"MH", 50, 5);
    AddKeptGroup(60);
    auto* master = AddColumnsMaster(90, 30, 2, 90);
    AddDetails(130, 20);
    // The group starts at 35; row 1 (42 high) and its details reach 377,
    // row 2 (25 high) reaches 360 and its last detail has no room below.
    RowHeights(master, {42, 25});
    rows_->SetRangeEndCount(2);
    detail_count = [](int r) { return r == 0 ? 14 : 15; };
    Prepare();
    const std::string next = page_columns == 1 ? "| PH@0,0 D:d15@0,20" : "D:d15@188.98,30";
    const std::string places = Places();
    EXPECT_NE(places.find("GH:G0@0,35 M:1@0,55"), std::string::npos) << places;
    EXPECT_NE(places.find("M:2@90,55"), std::string::npos) << places;
    EXPECT_NE(places.find(next), std::string::npos) << places;
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
  }
}

// A row in the second column of a band of columns that has no room there
// goes on in the first column of the next page or page column: its details
// and its subreport's rows go below it in that column, and the next row
// beside it. (They went to the second column, over the next row's.)
TEST_F(DataBandColumnsTest, ARowMovedToTheFirstColumnHasItsDetailsThere) {
  struct Case {
    const char* what;
    bool subreport;
    int tall;  // the row, in the second column, that has no room
    // The moved row and what follows it, with "<x>" the page column's left
    // and "<x2>" its second band column's.
    std::string moved;
  };
  const std::vector<Case> cases{
      {"details", false, 4, "M:4@<x>,0 D:d4@<x>,92 D:d4@<x>,112 M:5@<x2>,0"},
      {"subreport rows", true, 16, "M:16@<x>,0 Inner:Sub 1@<x>,97 Inner:Sub 2@<x>,107 M:17@<x2>,0"},
  };
  for (const Case& c : cases) {
    for (const int page_columns : {1, 2}) {
      SCOPED_TRACE(std::string(c.what) + (page_columns == 1 ? ", moved to the next page" : ", to the next column"));
      Start();
      page_->SetColumns(page_columns);
      auto* master = AddColumnsMaster(40, 20, 2, 90);
      master->SetStretched(true);
      master->SetPrintIfDetailEmpty(true);
      auto* tall_text = AddMemo(master, u"Tall", u"[Rows.\"T\"]", 45);
      tall_text->SetWidth(40);
      tall_text->SetStretchMode(smActualHeight);
      const int tall = c.tall;
      row_value_ = [this, tall](const String& field, Variant& value) {
        const int n = rows_->RecNo() + 1;
        if (field == u"N") value = Variant(n);
        if (field == u"T") value = Variant(String(n == tall ? u"t\r\nx\r\ny\r\nz\r\nv\r\nw" : u""));
      };
      if (c.subreport) {
        // Rows of columns 45 high: the eighth, at 315, has no room for
        // row 16.
        TqvxReportPage* inner = AddInnerPage(10, 2, 10);
        static_cast<TqvxComponent*>(inner->FindObject(u"Inner"))->SetWidth(40);
        static_cast<TqvxComponent*>(inner->FindObject(u"InnerText"))->SetWidth(40);
        AddSubreportTo(master, u"Sub1", 0, 25, 85, 0, inner);
      } else {
        // Row 1's details fill its column down to 340: row 3 fits below
        // them, row 4 beside it does not; row 5's details reach down past
        // row 4's top ones.
        auto* detail = NarrowBand<TqvxDetailData>(u"D", 100, 20);
        detail->SetDataSet(details_.get());
        AddMemo(detail, u"DetailText", u"d[Rows.\"N\"]")->SetWidth(40);
        detail_count = [tall](int r) { return r == 0 ? 16 : r + 1 < tall ? 0 : r + 1 == tall ? 2 : 6; };
      }
      rows_->SetRangeEndCount(c.tall + 1);
      Prepare();
      const std::string places = Places();
      EXPECT_NE(places.find(InNextColumn(c.moved, page_columns)), std::string::npos) << places;
      EXPECT_EQ(Collisions(), std::vector<std::string>{}) << places;
    }
  }
}

// A row of a band of columns taller than a page is split over the pages
// in its column, every line of its text printed once, and a subreport of
// a split row starts on the page, not above it.
TEST_F(DataBandColumnsTest, ARowOfABandOfColumnsTallerThanAPageIsSplit) {
  auto* master = NarrowBand<TqvxMasterData>(u"M", 40, 20);
  master->SetDataSet(rows_.get());
  master->SetColumns(2);
  master->SetColumnWidth(150);
  master->SetStretched(true);
  auto* cell = AddMemo(master, u"Cell", u"[Rows.\"N\"]");
  cell->SetStretchMode(smActualHeight);
  // The second row has 40 lines.
  row_value_ = [this](const String& field, Variant& value) {
    if (field != u"N") return;
    String text = platform::IntToStr(rows_->RecNo() + 1);
    if (rows_->RecNo() == 1)
      for (int i = 2; i <= 40; ++i) text += u"\r\nline " + platform::IntToStr(i);
    value = Variant(text);
  };
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Places();
  std::string lines;
  for (int p = 0; p < pages_->Count(); ++p) {
    for (int i = 0; i < pages_->PageAt(p)->ObjectCount(); ++i) {
      if (auto* memo = FindMemo(pages_->PageAt(p)->ObjectAt(i), u"Cell")) lines += Utf8(memo->Text());
    }
  }
  for (int i = 2; i <= 40; ++i) {
    const std::string line = "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(lines.find(line), lines.rfind(line)) << line;
    EXPECT_NE(lines.find(i == 40 ? "line 40" : line), std::string::npos) << line;
  }
}

// The rows of a row of columns moved on whole count where they print,
// in every function and in running totals, also with a block kept inside
// the row (the row with its child, the first row with the header) or
// after it (the last row with the footer).
TEST_F(DataBandColumnsTest, ARowOfColumnsEndingPastTheRoomCountsOnThePageItMovesTo) {
  struct Case {
    const char* name;
    std::function<void(TqvxMasterData*)> keep;
    const char* layout;
  };
  const std::vector<Case> cases = {
      {"plain", [](TqvxMasterData*) {},
       "M:1@0 M:2@0 CF:2 3 1,5 1 2 3@20 PF:2 3 1,5 1 2 3@357,953 | M:3@0 M:4@0 CF:2 7 3,5 3 4 10@330 "
       "PF:2 7 3,5 3 4 10@357,953 | M:5@0 CF:1 5 5 5 5 15@20 PF:1 5 5 5 5 15@357,953"},
      {"kept child",
       [this](TqvxMasterData* master) {
         master->SetKeepChild(true);
         master->SetChild(NarrowBand<TqvxChild>(u"C", 60, 10));
       },
       "M:1@0 C@20 M:2@0 CF:2 3 1,5 1 2 3@30 PF:2 3 1,5 1 2 3@357,953 | M:3@0 C@20 M:4@0 CF:2 7 3,5 3 4 10@330 "
       "PF:2 7 3,5 3 4 10@357,953 | M:5@0 C@20 CF:1 5 5 5 5 15@30 PF:1 5 5 5 5 15@357,953"},
      {"kept header",
       [this](TqvxMasterData* master) {
         master->SetKeepHeader(true);
         NarrowBand<TqvxHeader>(u"H", 5, 10);
       },
       "H@0 M:1@10 M:2@10 CF:2 3 1,5 1 2 3@30 PF:2 3 1,5 1 2 3@357,953 | M:3@0 M:4@0 CF:2 7 3,5 3 4 10@330 "
       "PF:2 7 3,5 3 4 10@357,953 | M:5@0 CF:1 5 5 5 5 15@20 PF:1 5 5 5 5 15@357,953"},
      {"kept footer",
       [this](TqvxMasterData* master) {
         master->SetKeepFooter(true);
         NarrowBand<TqvxFooter>(u"F", 80, 10);
       },
       "M:1@0 M:2@0 CF:2 3 1,5 1 2 3@20 PF:2 3 1,5 1 2 3@357,953 | M:3@0 M:4@0 CF:2 7 3,5 3 4 10@330 "
       "PF:2 7 3,5 3 4 10@357,953 | M:5@0 F@20 CF:1 5 5 5 5 15@30 PF:1 5 5 5 5 15@357,953"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    auto* master = NarrowBand<TqvxMasterData>(u"M", 30, 20);
    master->SetDataSet(rows_.get());
    master->SetColumns(2);
    master->SetColumnWidth(150);
    AddMemo(master, u"Cell", u"[Rows.\"N\"]")->SetWidth(40);
    c.keep(master);
    // Count, sum, average, minimum, maximum, running sum.
    const String totals =
        u"[COUNT(M)] [SUM(<Rows.\"N\">)] [AVG(<Rows.\"N\">)] [MIN(<Rows.\"N\">)] [MAX(<Rows.\"N\">)] "
        u"[SUM(<Rows.\"N\">,M,2)]";
    AddMemo(NarrowBand<TqvxColumnFooter>(u"CF", 320, 20), u"CFText", totals)->SetWidth(300);
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 350, 20), u"PFText", totals)->SetWidth(300);
    // Row 4, in the second column at 20, leaves a gap of 310 below it:
    // rows 3 and 4 go on to page 2, where they fit.
    report_->OnAfterPrint = [this, master](TqvxReportComponent* sender) {
      if (sender == master && rows_->RecNo() == 3) report_->Engine()->SetCurY(report_->Engine()->CurY() + 310);
    };
    rows_->SetRangeEndCount(5);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
    EXPECT_EQ(Collisions(), std::vector<std::string>{});
  }
}

// A row of columns that an event leaves ending past the room (a script
// setting Engine.CurY below its last column) moves on whole to the next
// page: the outline entries and anchors of its rows go with them. (They
// stayed on the page the rows left.)
TEST_F(DataBandColumnsTest, ARowOfColumnsEndingPastTheRoomTakesItsEntriesAndAnchorsAlong) {
  auto* master = AddColumnsMaster(30, 20, 2, 150);
  master->SetOutlineText(u"Rows.\"N\"");
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  report_->OnBeforePrint = [this, master](TqvxReportComponent* sender) {
    if (sender == master) pages_->AddAnchor(WithNumber(u"a", rows_->RecNo() + 1));
  };
  // Row 4, in the second column at 20, leaves a gap of 330 below it.
  report_->OnAfterPrint = [this, master](TqvxReportComponent* sender) {
    if (sender == master && rows_->RecNo() == 3) report_->Engine()->SetCurY(report_->Engine()->CurY() + 330);
  };
  rows_->SetRangeEndCount(4);
  Prepare();
  const std::string places = Places();
  ASSERT_EQ(places, "M:1@0,0 M:2@150,0 PF@0,357.95 | M:3@0,0 M:4@150,0 PF@0,357.95");
  EXPECT_EQ(RootOutlineEntries(pages_), " 1@0,0 2@0,0 3@1,0 4@1,0");
  std::string anchors;
  for (const char16_t* name : {u"a1", u"a2", u"a3", u"a4"}) {
    TqvxXMLItem* anchor = pages_->FindAnchor(name);
    ASSERT_NE(anchor, nullptr) << Utf8(name);
    anchors += " ";
    anchors += Utf8(name) + "@" + Utf8(anchor->PropValue(u"page")) + "," + Utf8(anchor->PropValue(u"top"));
  }
  EXPECT_EQ(anchors, " a1@0,0 a2@0,0 a3@1,0 a4@1,0");
}

}  // namespace
}  // namespace report::engine_test
