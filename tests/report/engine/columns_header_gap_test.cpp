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

  std::unique_ptr<TqvxUserDataSet> details_;
};

// A kept inner group does not fit below the first column's rows and moves
// to the second, where an event leaves a gap below the outer header
// reprinted atop it: the group no longer fits there either and moves on
// to the next page, its rows and their detail rows in order below its
// header.
TEST_F(ColumnsHeaderGapTest, AKeptGroupMovedOnFromBelowAGapUnderAReprintedHeaderKeepsItsRowsInOrder) {
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo() / 8);
    if (field == u"H") value = Variant(rows_->RecNo() / 2);
  };
  InColumns(page_, 2, 185);
  AddBand<TqvxReportTitle>(u"T", 0, 140);
  auto* outer = AddGroupTo(page_, u"GO", 150, 20, u"Rows.\"G\"", 185);
  AddMemo(outer, u"OuterText", u"O[Rows.\"G\"]");
  outer->SetReprintOnNewPage(true);
  auto* inner = AddGroupTo(page_, u"GH", 170, 20, u"Rows.\"H\"", 185);
  AddMemo(inner, u"GroupText", u"G[Rows.\"H\"]");
  inner->SetKeepTogether(true);
  auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 200, 20, 185);
  master->SetDataSet(rows_.get());
  AddTextTo(master, u"Cell", u"[Rows.\"N\"]", 0, 0, 40, 20);
  details_ = AddCountedDataSet(report_.get(), u"Details", 1);
  auto* detail = AddBandTo<TqvxDetailData>(page_, u"D", 230, 20, 185);
  detail->SetDataSet(details_.get());
  AddTextTo(detail, u"DetailText", u"d[Rows.\"N\"]", 0, 0, 40, 20);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  report_->OnAfterPrint = [this, outer](TqvxReportComponent* sender) {
    if (sender == outer && report_->Engine()->CurColumn() == 2)
      report_->Engine()->SetCurY(report_->Engine()->CurY() + 150);
  };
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
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo() / 8);
    if (field == u"H") value = Variant(rows_->RecNo() / 4);
  };
  InColumns(page_, 2, 185);
  AddBand<TqvxReportTitle>(u"T", 0, 100);
  auto* outer = AddGroupTo(page_, u"GO", 110, 20, u"Rows.\"G\"", 185);
  AddMemo(outer, u"OuterText", u"O[Rows.\"G\"]");
  outer->SetReprintOnNewPage(true);
  auto* inner = AddGroupTo(page_, u"GH", 130, 20, u"Rows.\"H\"", 185);
  AddMemo(inner, u"GroupText", u"G[Rows.\"H\"]");
  inner->SetKeepTogether(true);
  auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 160, 40, 185);
  master->SetDataSet(rows_.get());
  AddTextTo(master, u"Cell", u"[Rows.\"N\"]", 0, 0, 40, 20);
  AddMemo(AddBandTo<TqvxColumnFooter>(page_, u"CF", 320, 15, 185), u"ColumnCount", u"c[COUNT(M)]");
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  report_->OnAfterPrint = [this, outer](TqvxReportComponent* sender) {
    if (sender == outer && report_->Engine()->CurColumn() == 2)
      report_->Engine()->SetCurY(report_->Engine()->CurY() + 190);
  };
  rows_->SetRangeEndCount(8);
  Prepare();
  // Now: "... | GO:O0@0+20 GH:G1@20+20 M:5@40+20 M:6@60+40 ...".
  const std::string places = BandsByPage(pages_, BandLineAtTop);
  EXPECT_NE(places.find("| GO:O0@0+20 GH:G1@20+20 M:5@40+40 M:6@80+40 M:7@120+40 M:8@160+40 CF:c4@200+15"),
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

}  // namespace
}  // namespace report::engine_test
