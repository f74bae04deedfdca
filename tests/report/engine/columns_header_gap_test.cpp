// An event leaves a gap below a group header reprinted atop a page column
// after the first: what follows it moves on or stays, in order.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class ColumnsHeaderGapTest : public EngineTest {
 protected:
  // Two page columns below a title `title` high: the outer group GO over
  // Rows."G" (8 rows each) reprinted on each new column, the kept inner
  // group GH of `group_rows` rows each, the band M of rows `row` high and
  // the page footer. An event leaves `gap` below GO reprinted atop the
  // second column.
  TqvxMasterData* AddKeptGroupsBelowAGap(Extended title, int group_rows, Extended row, Extended gap) {
    row_value_ = [this, group_rows](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(rows_->RecNo() / 8);
      if (field == u"H") value = Variant(rows_->RecNo() / group_rows);
    };
    InColumns(page_, 2, 185);
    AddBand<TqvxReportTitle>(u"T", 0, title);
    auto* outer = AddGroupTo(page_, u"GO", title + 10, 20, u"Rows.\"G\"", 185);
    AddMemo(outer, u"OuterText", u"O[Rows.\"G\"]");
    outer->SetReprintOnNewPage(true);
    auto* inner = AddGroupTo(page_, u"GH", title + 30, 20, u"Rows.\"H\"", 185);
    AddMemo(inner, u"GroupText", u"G[Rows.\"H\"]");
    inner->SetKeepTogether(true);
    auto* master = AddBandTo<TqvxMasterData>(page_, u"M", title + 60, row, 185);
    master->SetDataSet(rows_.get());
    AddTextTo(master, u"Cell", u"[Rows.\"N\"]", 0, 0, 40, 20);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    report_->OnAfterPrint = [this, outer, gap](TqvxReportComponent* sender) {
      if (sender == outer && report_->Engine()->CurColumn() == 2)
        report_->Engine()->SetCurY(report_->Engine()->CurY() + gap);
    };
    return master;
  }
  // Every page as "Name:text@left,top" of its bands.
  std::string Places() const { return BandsByPage(pages_, BandTextAtPlace); }
  // The column footers CF ("c<count>") and page footers PF ("p<count>")
  // whose count is not that of the rows M ("r<n>") whose first part printed in
  // their column or on their page, as " page <n> <footer> of <rows>".
  std::string WrongCounts() const {
    std::string out;
    std::set<std::string> counted;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      std::map<long, int> in_column;
      int on_page = 0;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        const std::string text = FirstText(band);
        if (band->Name() != u"M" || text.empty() || text[0] != 'r' || !counted.insert(text).second) continue;
        ++in_column[std::lround(band->Left())];
        ++on_page;
      }
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        const std::string text = FirstText(band);
        const bool column = band->Name() == u"CF";
        if ((!column && band->Name() != u"PF") || text.size() < 2) continue;
        const int rows = column ? in_column[std::lround(band->Left())] : on_page;
        if (std::stoi(text.substr(1)) != rows)
          out += " page " + std::to_string(p + 1) + " " + BandText(band) + " of " + std::to_string(rows);
      }
    }
    return out;
  }

  // Six rows `row_height` high in `columns` page columns `width` wide: an
  // outer group GO of them all, reprinted, and kept inner groups GH of two
  // rows each (a `long_header` of four lines that may split); an event
  // leaves `gap` below GO reprinted atop column 2. Returns the rows' band.
  TqvxMasterData* BuildKeptGroupsBelowAGap(int columns, Extended width, Extended row_height, Extended gap,
                                           bool long_header = false) {
    NewReport();
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(rows_->RecNo() / 8);
      if (field == u"H") value = Variant(rows_->RecNo() / 2);
    };
    InColumns(page_, columns, width);
    auto* outer = AddGroupTo(page_, u"GO", 150, 20, u"Rows.\"G\"", width);
    AddMemo(outer, u"OuterText", u"O[Rows.\"G\"]");
    outer->SetReprintOnNewPage(true);
    auto* inner = AddGroupTo(page_, u"GH", 170, 20, u"Rows.\"H\"", width);
    AddMemo(inner, u"GroupText", u"G[Rows.\"H\"]");
    inner->SetKeepTogether(true);
    if (long_header) {
      auto* text = static_cast<TqvxMemoView*>(inner->FindObject(u"GroupText"));
      text->SetText(u"G[Rows.\"H\"]\r\nline2\r\nline3\r\nline4");
      text->SetStretchMode(smActualHeight);
      inner->SetStretched(true);
      inner->SetAllowSplit(true);
    }
    auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 200, row_height, width);
    master->SetDataSet(rows_.get());
    AddTextTo(master, u"Cell", u"[Rows.\"N\"]", 0, 0, 40, 20);
    AddMemo(AddBandTo<TqvxColumnFooter>(page_, u"CF", 320, 15, width), u"ColumnCount", u"c[COUNT(M)]");
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    report_->OnAfterPrint = [this, outer, gap](TqvxReportComponent* sender) {
      if (sender == outer && report_->Engine()->CurColumn() == 2)
        report_->Engine()->SetCurY(report_->Engine()->CurY() + gap);
    };
    rows_->SetRangeEndCount(6);
    return master;
  }

  // `columns` page columns `width` wide and the outer group GO over
  // Rows."G" (one group of all rows) reprinted on each new column; an
  // event leaves `gap` below GO reprinted atop columns 2 to `last_gap`.
  TqvxGroupHeader* AddReprintedGroupBelowAGap(int columns, Extended width, Extended gap, int last_gap) {
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(0);
    };
    InColumns(page_, columns, width);
    auto* outer = AddGroupTo(page_, u"GO", 10, 20, u"Rows.\"G\"", width);
    AddMemo(outer, u"OuterText", u"O[Rows.\"G\"]");
    outer->SetReprintOnNewPage(true);
    report_->OnAfterPrint = [this, outer, gap, last_gap](TqvxReportComponent* sender) {
      const int column = report_->Engine()->CurColumn();
      if (sender == outer && column > 1 && column <= last_gap)
        report_->Engine()->SetCurY(report_->Engine()->CurY() + gap);
    };
    return outer;
  }

  std::unique_ptr<TqvxUserDataSet> details_;
};

// A kept inner group does not fit below the first column's rows and moves
// to the second, where an event leaves a gap below the outer header
// reprinted atop it: the group no longer fits there either and moves on
// to the next page, its rows and their detail rows in order below its
// header.
TEST_F(ColumnsHeaderGapTest, AKeptGroupMovedOnFromBelowAGapUnderAReprintedHeaderKeepsItsRowsInOrder) {
  AddKeptGroupsBelowAGap(140, 2, 20, 150);
  details_ = AddCountedDataSet(report_.get(), u"Details", 1);
  auto* detail = AddBandTo<TqvxDetailData>(page_, u"D", 230, 20, 185);
  detail->SetDataSet(details_.get());
  AddTextTo(detail, u"DetailText", u"d[Rows.\"N\"]", 0, 0, 40, 20);
  rows_->SetRangeEndCount(6);
  Prepare();
  // Now: "... | GO:O0@0,0 D:d3@0,20 M:4@0,40 GH:G1@0,60 M:3@0,80 D:d4@0,100 ...".
  const std::string places = Places();
  EXPECT_NE(places.find("| GO:O0@0,0 GH:G1@0,20 M:3@0,40 D:d3@0,60 M:4@0,80 D:d4@0,100 GH:G2@0,120"),
            std::string::npos)
      << places;
}

// A kept inner group does not fit below the first column's rows and moves
// to the second, where an event leaves a gap below the outer header
// reprinted atop it: its first row no longer fits there and the group
// moves on to the next page, each row as tall as designed.
TEST_F(ColumnsHeaderGapTest, AKeptGroupMovedOnFromBelowAGapUnderAReprintedHeaderKeepsItsRowsHeight) {
  AddKeptGroupsBelowAGap(100, 4, 40, 190);
  AddMemo(AddBandTo<TqvxColumnFooter>(page_, u"CF", 320, 15, 185), u"ColumnCount", u"c[COUNT(M)]");
  rows_->SetRangeEndCount(8);
  Prepare();
  // Now: "... | GO:O0@0+20 GH:G1@20+20 M:5@40+20 M:6@60+40 ...".
  const std::string places = BandsByPage(pages_, BandLineAtTop);
  EXPECT_NE(places.find("| GO:O0@0+20 GH:G1@20+20 M:5@40+40 M:6@80+40 M:7@120+40 M:8@160+40 CF:c4@200+15"),
            std::string::npos)
      << places;
}

// A kept inner group's header fits at the end of the first column but its
// first row does not: the header moves to the next column, where an event
// leaves a gap below the outer header reprinted atop it and the row no
// longer fits below the header there. The header goes on with its row to
// where they fit (the next page, or a third column without the gap, below
// the outer header reprinted there), the column of the gap passed over.
TEST_F(ColumnsHeaderGapTest, AKeptGroupHeaderMovedBelowAGapUnderAReprintedHeaderGoesOnWithItsFirstRow) {
  struct Case {
    int columns;
    Extended width;
    const char* places;
  };
  const Case cases[] = {
      {2, 185, "M:4@0,240 CF:c4@0,300 PF@0,357.95 | GO:O0@0,0 GH:G2@0,20 M:5@0,40 M:6@0,100"},
      {3, 120, "M:4@0,240 CF:c4@0,300 GO:O0@251.97,0 GH:G2@251.97,20 M:5@251.97,40 M:6@251.97,100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    BuildKeptGroupsBelowAGap(c.columns, c.width, 60, 260);
    Prepare();
    // Now: "... GO:O0@188.98,0 GH:G2@188.98,280 M:5@188.98,300 CF:c1@188.98,342.95 ...", the row
    // over the footer (its header moved as a block no longer kept).
    const std::string places = Places();
    EXPECT_NE(places.find(c.places), std::string::npos) << places;
  }
}

// A kept inner group's header of four lines, which may split, does not fit
// at the end of the first column and moves to the next, where an event
// leaves a gap below the outer header reprinted atop it with room for one
// line: the header goes on whole to where it fits with its rows, the
// column of the gap passed over.
TEST_F(ColumnsHeaderGapTest, AKeptGroupHeaderWithNoRoomBelowAGapUnderAReprintedHeaderGoesOn) {
  struct Case {
    int columns;
    Extended width;
    const char* places;
  };
  const Case cases[] = {
      {2, 185, "CF:c2@312+15 PF:@357.95+20 | GO:O0@0+20 GH:G1@20+62 M:3@82+115 M:4@197+115 CF:c2@312+15"},
      {3, 120, "CF:c2@312+15 GO:O0@0+20 GH:G1@20+62 M:3@82+115 M:4@197+115 CF:c2@312+15 PF:@357.95+20 |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    BuildKeptGroupsBelowAGap(c.columns, c.width, 115, 293, true);
    Prepare();
    // Now: "... CF:c2@312+15 GO:O0@0+20 GH:G1@313+29.95 CF:c0@342.95+15 ...", its first line
    // below the gap, the rest with the rows on the next page.
    const std::string places = BandsByPage(pages_, BandLineAtTop);
    EXPECT_NE(places.find(c.places), std::string::npos) << places;
  }
}

// The same kept group, its rows in two band columns with two detail rows
// each, does not fit below the first column's rows: it moves to the second
// column, below a gap under the outer header reprinted there, and on to the
// next page whole. The row after it goes beside its last row, at that
// row's top there.
TEST_F(ColumnsHeaderGapTest, AKeptGroupOfBandColumnsMovedOnFromBelowAGapKeepsItsRowOfColumnsTop) {
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo() / 100);
    if (field == u"H") value = Variant(rows_->RecNo() / 4);
  };
  InColumns(page_, 2, 185);
  auto* outer = AddGroupTo(page_, u"GO", 150, 20, u"Rows.\"G\"", 185);
  AddMemo(outer, u"OuterText", u"O[Rows.\"G\"]");
  outer->SetReprintOnNewPage(true);
  auto* inner = AddGroupTo(page_, u"GH", 170, 20, u"Rows.\"H\"", 185);
  AddMemo(inner, u"GroupText", u"G[Rows.\"H\"]");
  inner->SetKeepTogether(true);
  auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 200, 40, 90);
  master->SetDataSet(rows_.get());
  InColumns(master, 2, 90);
  AddTextTo(master, u"Cell", u"[Rows.\"N\"]", 0, 0, 40, 20);
  details_ = AddCountedDataSet(report_.get(), u"Details", 2);
  auto* detail = AddBandTo<TqvxDetailData>(page_, u"D", 250, 20, 90);
  detail->SetDataSet(details_.get());
  AddTextTo(detail, u"DetailText", u"d[Rows.\"N\"]", 0, 0, 40, 20);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  report_->OnAfterPrint = [this, outer](TqvxReportComponent* sender) {
    if (sender == outer && report_->Engine()->CurColumn() == 2)
      report_->Engine()->SetCurY(report_->Engine()->CurY() + 200);
  };
  rows_->SetRangeEndCount(8);
  Prepare();
  // Now: "... M:7@0,120 D:d7@0,160 D:d7@0,180 M:8@90,100 ...", over the last detail of row 6.
  const std::string places = Places();
  EXPECT_NE(places.find("| GO:O0@0,0 GH:G1@0,20 M:5@0,40 D:d5@0,80 D:d5@0,100 M:6@90,40"), std::string::npos)
      << places;
  EXPECT_NE(places.find("M:7@0,120 D:d7@0,160 D:d7@0,180 M:8@90,120"), std::string::npos) << places;
}

// A kept middle group's header fits at the end of the first column, the
// header of the kept inner group begun below it does not: both move to the
// second column, where an event leaves a gap below the outer header
// reprinted atop it. There is room for both headers below it but not for
// the first row: the middle header goes on with them to the next page.
TEST_F(ColumnsHeaderGapTest, AKeptGroupHeaderMovedBelowAGapGoesOnWithAKeptInnerGroupBegunBelowIt) {
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo() / 100);
    if (field == u"P") value = Variant(rows_->RecNo() / 4);
    if (field == u"H") value = Variant(rows_->RecNo() / 2);
  };
  InColumns(page_, 2, 185);
  auto* outer = AddGroupTo(page_, u"GO", 150, 20, u"Rows.\"G\"", 185);
  AddMemo(outer, u"OuterText", u"O[Rows.\"G\"]");
  outer->SetReprintOnNewPage(true);
  auto* middle = AddGroupTo(page_, u"GM", 170, 20, u"Rows.\"P\"", 185);
  AddMemo(middle, u"MiddleText", u"P[Rows.\"P\"]");
  middle->SetKeepTogether(true);
  auto* inner = AddGroupTo(page_, u"GH", 190, 40, u"Rows.\"H\"", 185);
  AddMemo(inner, u"GroupText", u"G[Rows.\"H\"]");
  inner->SetKeepTogether(true);
  auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 240, 50, 185);
  master->SetDataSet(rows_.get());
  AddTextTo(master, u"Cell", u"[Rows.\"N\"]", 0, 0, 40, 20);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  report_->OnAfterPrint = [this, outer](TqvxReportComponent* sender) {
    if (sender == outer && report_->Engine()->CurColumn() == 2)
      report_->Engine()->SetCurY(report_->Engine()->CurY() + 250);
  };
  rows_->SetRangeEndCount(6);
  Prepare();
  // Now: "... GO:O0@188.98,0 GM:P1@188.98,270 PF@0,357.95 | GO:O0@0,0 GH:G2@0,20 M:5@0,60 ...".
  const std::string places = Places();
  EXPECT_NE(places.find("M:4@0,270 PF@0,357.95 | GO:O0@0,0 GM:P1@0,20 GH:G2@0,40 M:5@0,80 M:6@0,130"),
            std::string::npos)
      << places;
}

// The last row of a kept group, kept with the rows' footer, fits at the
// end of the first column, the footer does not: the group moves to the
// second column, where an event leaves a gap below the outer header
// reprinted atop it and the group no longer fits with the footer. It goes
// on whole to the next page, its header with its row and the footer.
TEST_F(ColumnsHeaderGapTest, ALastRowKeptWithTheFooterMovedBelowAGapGoesOnWithItsGroupHeader) {
  TqvxMasterData* master = BuildKeptGroupsBelowAGap(2, 185, 50, 260);
  master->SetKeepFooter(true);
  AddMemo(AddBandTo<TqvxFooter>(page_, u"F", 330, 30, 185), u"Total", u"t[COUNT(M)]");
  rows_->SetRangeEndCount(5);
  Prepare();
  // Now: "... GO:O0@188.98,0 GH:G2@188.98,280 M:5@188.98,300 CF:c1@188.98,342.95 PF@0,357.95 |
  // F:t5@0,0 ...", the row over the column footer, the footer alone.
  const std::string places = Places();
  EXPECT_NE(places.find("CF:c4@0,260 PF@0,357.95 | GO:O0@0,0 GH:G2@0,20 M:5@0,40 F:t5@0,90 CF:c1@0,120"),
            std::string::npos)
      << places;
}

// The outer group's kept block moved on from below the title breaks at the
// first column's end; the kept inner group moved to the second column below
// a gap an event leaves under the outer header reprinted there is cut at
// the column's end: its rows gone on to the next page count there, not in
// the column they left.
TEST_F(ColumnsHeaderGapTest, RowsOfAKeptGroupCutBelowAGapCountWhereTheyPrint) {
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo() / 9);
    if (field == u"H") value = Variant(rows_->RecNo() / 4);
  };
  InColumns(page_, 2, 185);
  AddBand<TqvxReportTitle>(u"T", 0, 28);
  AddBand<TqvxPageHeader>(u"PH", 5, 23);
  auto* outer = AddGroupTo(page_, u"GO", 10, 47, u"Rows.\"G\"", 185);
  AddMemo(outer, u"OuterText", u"O[Rows.\"G\"]");
  outer->SetReprintOnNewPage(true);
  outer->SetKeepTogether(true);
  auto* inner = AddGroupTo(page_, u"GH", 70, 17, u"Rows.\"H\"", 185);
  AddMemo(inner, u"GroupText", u"G[Rows.\"H\"]");
  inner->SetKeepTogether(true);
  AddMemo(AddBandTo<TqvxGroupFooter>(page_, u"GF", 200, 15, 185), u"GroupCount", u"g[COUNT(M)]");
  auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 100, 38, 185);
  master->SetDataSet(rows_.get());
  AddTextTo(master, u"Cell", u"r[Rows.\"N\"]", 0, 0, 40, 38);
  AddMemo(AddBandTo<TqvxColumnFooter>(page_, u"CF", 320, 15, 185), u"ColumnCount", u"c[COUNT(M)]");
  AddMemo(AddBandTo<TqvxPageFooter>(page_, u"PF", 350, 12, 370), u"PageCount", u"p[COUNT(M)]");
  report_->OnAfterPrint = [this, outer](TqvxReportComponent* sender) {
    if (sender == outer && report_->Engine()->CurColumn() == 2)
      report_->Engine()->SetCurY(report_->Engine()->CurY() + 227);
  };
  rows_->SetRangeEndCount(9);
  Prepare();
  // Now: " page 2 CF:c2 of 1 page 3 CF:c3 of 4".
  EXPECT_EQ(WrongCounts(), "") << BandsByPage(pages_, BandLineAtTop);
}

// A kept group moved to the second column below a gap an event leaves under
// the outer header reprinted there is cut at the column's end, its rows
// going on to the third, where the gap leaves them too little room again:
// cut once more, they count on the page they go on to, also while the rows
// of a subreport printed on a row are held.
TEST_F(ColumnsHeaderGapTest, RowsCarriedOnTwiceBelowAGapCountOnThePageTheyGoTo) {
  for (const bool subreport : {false, true}) {
    SCOPED_TRACE(subreport ? "with a subreport on the rows" : "plain rows");
    NewReport();
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(rows_->RecNo() < 4 ? 0 : 1);
      if (field == u"H") value = Variant(rows_->RecNo() < 4 ? 0 : (rows_->RecNo() < 8 ? 1 : 2));
    };
    InColumns(page_, 3, 125);
    AddBand<TqvxPageHeader>(u"PH", 0, 14);
    auto* outer = AddGroupTo(page_, u"GO", 20, 18, u"Rows.\"G\"", 125);
    AddMemo(outer, u"OuterText", u"O[Rows.\"G\"]");
    outer->SetReprintOnNewPage(true);
    auto* middle = AddGroupTo(page_, u"GM", 40, 15, u"Rows.\"G\"", 125);
    AddMemo(middle, u"MiddleText", u"P[Rows.\"G\"]");
    middle->SetKeepTogether(true);
    auto* inner = AddGroupTo(page_, u"GH", 60, 21, u"Rows.\"H\"", 125);
    AddMemo(inner, u"GroupText", u"G[Rows.\"H\"]");
    inner->SetKeepTogether(true);
    // With the subreport's row below its cell, a row is as tall.
    const Extended cell = subreport ? 10 : 20;
    auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 100, cell, 125);
    master->SetDataSet(rows_.get());
    AddTextTo(master, u"Cell", u"r[Rows.\"N\"]", 0, 0, 40, cell);
    if (subreport) AddSubreportTo(master, u"Sub", 0, 10, 100, 10, AddInnerPage(10, 1, 10))->SetPrintOnParent(true);
    AddMemo(AddBandTo<TqvxPageFooter>(page_, u"PF", 350, 35, 370), u"PageCount", u"p[COUNT(M)]");
    report_->OnAfterPrint = [this, outer](TqvxReportComponent* sender) {
      if (sender == outer && report_->Engine()->CurColumn() > 1)
        report_->Engine()->SetCurY(report_->Engine()->CurY() + 261);
    };
    rows_->SetRangeEndCount(12);
    Prepare();
    // Now: " page 1 PF:p9 of 6 page 2 PF:p3 of 6" (with the subreport " ... of 7 ... of 5").
    EXPECT_EQ(WrongCounts(), "") << BandsByPage(pages_, BandLineAtTop);
  }
}

// A row of band columns that an event's gap below it leaves past the room
// moves on whole to the second page column, where an event leaves a gap
// below the group header reprinted atop it: the row has no room there
// and goes on to the next page, not past the page's footer.
TEST_F(ColumnsHeaderGapTest, ARowOfColumnsMovedOnBelowAGapUnderAReprintedHeaderGoesOnToTheNextPage) {
  TqvxGroupHeader* outer = AddReprintedGroupBelowAGap(2, 185, 150, 2);
  auto* master = InColumns(AddBandTo<TqvxMasterData>(page_, u"M", 40, 40, 90), 2, 90);
  master->SetDataSet(rows_.get());
  AddTextTo(master, u"Cell", u"[Rows.\"N\"]", 0, 0, 40, 20);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  report_->OnAfterPrint = [this, outer, master, column_gap = report_->OnAfterPrint](TqvxReportComponent* sender) {
    column_gap(sender);
    if (sender == master && rows_->RecNo() == 7) report_->Engine()->SetCurY(report_->Engine()->CurY() + 200);
  };
  rows_->SetRangeEndCount(8);
  Prepare();
  // Was: "... M:6@90,100 GO:O0@188.98,0 M:7@188.98,170 M:8@278.98,170 PF ...".
  EXPECT_EQ(Places(),
            "GO:O0@0,0 M:1@0,20 M:2@90,20 M:3@0,60 M:4@90,60 M:5@0,100 M:6@90,100 PF@0,357.95 | "
            "GO:O0@0,0 M:7@0,20 M:8@90,20 PF@0,357.95");
}

// The group's footer does not fit below the first of three columns' rows
// and moves on, where an event leaves a gap below the group header
// reprinted atop each later column that reaches past the room: the footer
// goes on to the next page, the columns passed over.
TEST_F(ColumnsHeaderGapTest, AFooterMovedBelowAGapUnderAReprintedHeaderPastTheRoomGoesOnToTheNextPage) {
  AddReprintedGroupBelowAGap(3, 120, 340, 3);
  auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 40, 100, 120);
  master->SetDataSet(rows_.get());
  AddTextTo(master, u"Cell", u"[Rows.\"N\"]", 0, 0, 40, 20);
  AddBandTo<TqvxGroupFooter>(page_, u"GF", 150, 50, 120);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(Places(), "GO:O0@0,0 M:1@0,20 M:2@0,120 M:3@0,220 PF@0,357.95 | GO:O0@0,0 GF@0,20 PF@0,357.95");
}

// A row kept with its child moves to the second column, where an event
// leaves a gap below the group header reprinted atop it: there the block
// has no room and moves on whole to the next page (or to the third column,
// which reprints the header above it), not past the room over the column
// footer. The row printed in the first column with its child not fitting
// there, or the row itself not fitting.
TEST_F(ColumnsHeaderGapTest, ARowKeptWithItsChildMovedBelowAGapUnderAReprintedHeaderGoesOnToTheNextPage) {
  struct Case {
    int columns;
    Extended row;
    Extended child;
    int rows;
    const char* places;
  };
  const Case cases[] = {
      // Was: "... CF:c3@0,290 GO:O0@188.98,0 M:4@188.98,320 C@188.98,362.95 CF:c1@188.98,362.95".
      {2, 50, 40, 4,
       "GO:O0@0,0 M:1@0,20 C@0,70 M:2@0,110 C@0,160 M:3@0,200 C@0,250 CF:c3@0,290 | "
       "GO:O0@0,0 M:4@0,20 C@0,70 CF:c1@0,110"},
      // Was: "... CF:c4@0,340 GO:O0@188.98,0 M:5@188.98,320 CF:c1@188.98,362.95 | GO:O0@0,0 C@0,20 CF:c0@0,40".
      {2, 60, 20, 5,
       "GO:O0@0,0 M:1@0,20 C@0,80 M:2@0,100 C@0,160 M:3@0,180 C@0,240 M:4@0,260 C@0,320 CF:c4@0,340 | "
       "GO:O0@0,0 M:5@0,20 C@0,80 CF:c1@0,100"},
      // Was: "... CF:c3@0,290 M:4@251.97,0 C@251.97,50 CF:c1@251.97,90".
      {3, 50, 40, 4,
       "GO:O0@0,0 M:1@0,20 C@0,70 M:2@0,110 C@0,160 M:3@0,200 C@0,250 CF:c3@0,290 GO:O0@251.97,0 M:4@251.97,20 "
       "C@251.97,70 CF:c1@251.97,110"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.places);
    NewReport();
    AddReprintedGroupBelowAGap(c.columns, 120, 300, 2);
    auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 40, c.row, 120);
    master->SetDataSet(rows_.get());
    master->SetKeepChild(true);
    AddTextTo(master, u"Cell", u"[Rows.\"N\"]", 0, 0, 40, c.row);
    master->SetChild(AddBandTo<TqvxChild>(page_, u"C", 150, c.child, 120));
    AddMemo(AddBandTo<TqvxColumnFooter>(page_, u"CF", 320, 15, 120), u"ColumnCount", u"c[COUNT(M)]");
    rows_->SetRangeEndCount(c.rows);
    Prepare();
    EXPECT_EQ(Places(), c.places);
  }
}

// A row does not fit at the end of the first of three columns: it (or the
// rest of one that may split) waits for the second, where an event leaves
// a gap below the group header reprinted atop it with no room for it. The
// third column has room for it, a later page (below its tall header) has
// not: the second column is passed over, the row going on in the third,
// and each row prints once, in order, above the page's footer and counted.
TEST_F(ColumnsHeaderGapTest, ARowsRestBelowAGapGoesOnToTheNextColumnWhereAFreshPageHasLessRoom) {
  struct Case {
    bool split;
    const char* places;
  };
  const Case cases[] = {
      {true, "GO:O0@0,0 M:r1@0,20 M:r2@0,170 M:r3@0,320 GO:O0@251.97,0 M:t3@251.97,20 M:r4@251.97,68.09 "
             "PF:p4@0,365.95"},
      {false, "GO:O0@0,0 M:r1@0,20 M:r2@0,170 GO:O0@251.97,0 M:r3@251.97,20 M:r4@251.97,170 PF:p4@0,365.95"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.split);
    NewReport();
    AddReprintedGroupBelowAGap(3, 120, 300, 2);
    auto* header = AddBand<TqvxPageHeader>(u"PH", 0, 300);
    header->SetPrintOnFirstPage(false);
    auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 40, 150, 120);
    master->SetDataSet(rows_.get());
    master->SetAllowSplit(c.split);
    AddTextTo(master, u"Cell", u"r[Rows.\"N\"]", 0, 0, 40, 20);
    AddTextTo(master, u"Tail", u"t[Rows.\"N\"]", 0, 120, 40, 20);
    AddMemo(AddBandTo<TqvxPageFooter>(page_, u"PF", 350, 12, 370), u"PageCount", u"p[COUNT(M)]");
    rows_->SetRangeEndCount(4);
    Prepare();
    EXPECT_EQ(Places(), c.places);
    EXPECT_EQ(WrongCounts(), "") << BandsByPage(pages_, BandLineAtTop);
  }
}

}  // namespace
}  // namespace report::engine_test
