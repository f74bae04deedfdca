// An event leaves a gap below a group header reprinted atop a page column
// after the first: what follows it moves on or stays, in order.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
}  // namespace report::engine_test
