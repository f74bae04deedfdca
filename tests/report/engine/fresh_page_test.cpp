// A page printed on the previous page's room goes on, after a break, on a
// fresh page of its own paper: whether a band, a kept block or an object
// of a split band fits there is reckoned with that page's room, not with
// the room of the page it began on.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/string_list.h"
#include "platform/core/ustring.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/shape_view.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;
using platform::Variant;

class FreshPageTest : public ReportTest {
 protected:
  // A first page `height` mm high and 100 mm wide without margins, with
  // `rows` rows "M" of 20.
  void Start(Extended height, int rows) {
    NewRowsReport(&row_value_, height);
    AddRowsTo(page_, u"M", 0, 20, rows_.get());
    rows_->SetRangeEndCount(rows);
  }
  // The page "Page2", `height` mm high in `columns` columns of 50 mm,
  // printed on the previous page's room.
  TqvxReportPage* OnPrevious(Extended height, int columns = 1) {
    auto* page = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, height);
    page->SetPrintOnPreviousPage(true);
    if (columns > 1) InColumns(page, columns, 50);
    return page;
  }
  // `count` rows "N" of `height` on `page`, their line number in a text on
  // top; with a shape from 20 down to the row's bottom when `shape`.
  static TqvxMasterData* More(TqvxReportPage* page, Extended top, Extended height, int count, bool shape) {
    auto* band = AddBandTo<TqvxMasterData>(page, u"N", top, height, 180);
    band->SetRowCount(count);
    AddTextTo(band, u"NText", u"[Line]", 0, 0, 60, 20);
    if (shape) {
      auto* big = new TqvxShapeView(band);
      big->SetName(u"Big");
      big->SetBounds(100, 20, 50, height - 20);
    }
    return band;
  }

  // Every page as "Name:text@left,top" of its bands, pages separated by " | ".
  std::string Layout() const { return BandsByPage(pages_, BandTextAtPlace); }
  // Bands past their own page's paper or over another band.
  std::vector<std::string> Faults() const {
    std::vector<std::string> out = BandCollisions(pages_, 1e9);
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        if (band->Top() + band->Height() > page->PaperHeight() * qv01cm + 0.001)
          out.push_back("page " + std::to_string(p + 1) + " " + Utf8(band->Name()) + " past its paper");
      }
    }
    return out;
  }

  std::unique_ptr<TqvxUserDataSet> more_;
  std::function<void(const String&, Variant&)> group_value_ = [this](const String& field, Variant& value) {
    if (field == u"G") value = Variant(more_->RecNo() < 2 ? 0 : 1);
  };
  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
  };
};

// A row that the previous page's room has no room for in any of its page
// columns, but a fresh page of its own paper has, passes over the next
// column to that page, whole. Reckoned with the previous (smaller) page's
// room, it stayed in the column it had no room in and was split there.
TEST_F(FreshPageTest, ARowPassesOverAColumnToAFreshPageOfItsOwnPaper) {
  Start(50, 3);
  More(OnPrevious(100, 2), 0, 200, 2, true);
  Prepare();
  EXPECT_EQ(Layout(), "M:1@0,0 M:2@0,20 M:3@0,40 | N:1@0,0 N:2@188.98,0");
  EXPECT_EQ(Faults(), std::vector<std::string>{}) << Layout();
}

// A kept group that must leave the previous page's room moves whole only
// where it fits the fresh page of its own (smaller) paper; else it breaks
// there. Reckoned with the previous page's room it moved whole and ran
// past the fresh page's paper.
TEST_F(FreshPageTest, AKeptGroupMovesWholeOnlyWhereItFitsTheFreshPage) {
  Start(100, 5);
  TqvxReportPage* second = OnPrevious(50);
  AddBandTo<TqvxReportTitle>(second, u"T", 0, 10);
  AddGroupTo(second, u"GH", 20, 20, u"More.\"G\"")->SetKeepTogether(true);
  TqvxMasterData* more = More(second, 50, 20, 0, false);
  // Two rows in group 0, then ten in group 1.
  more_ = AddRowsDataSet(report_.get(), &group_value_);
  more_->SetUserName(u"More");
  more_->SetRangeEndCount(12);
  more->SetDataSet(more_.get());
  Prepare();
  EXPECT_EQ(Layout(),
            "M:1@0,0 M:2@0,20 M:3@0,40 M:4@0,60 M:5@0,80 T@0,100 GH@0,110 N:1@0,130 N:2@0,150 GH@0,170 N:1@0,190 "
            "N:2@0,210 N:3@0,230 N:4@0,250 N:5@0,270 N:6@0,290 N:7@0,310 N:8@0,330 N:9@0,350 | N:10@0,0");
  EXPECT_EQ(Faults(), std::vector<std::string>{}) << Layout();
}

// An object of a split row that does not fit the previous page's room but
// fits a fresh page of its own (larger) paper goes on there, in the row's
// next part; reckoned with the previous page's room it was taller than a
// page and printed where it stood, past the previous page's paper.
TEST_F(FreshPageTest, AnObjectOfASplitRowGoesOnToAFreshPageItFits) {
  Start(50, 3);
  More(OnPrevious(100), 0, 270, 1, true)->SetAllowSplit(true);
  Prepare();
  EXPECT_EQ(Layout(), "M:1@0,0 M:2@0,20 M:3@0,40 N:1@0,60 | N@0,0");
  EXPECT_EQ(Faults(), std::vector<std::string>{}) << Layout();
}

}  // namespace
}  // namespace report::engine_test
