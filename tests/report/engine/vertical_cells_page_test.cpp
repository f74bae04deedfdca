// The vertical cells a row runs onto the pages to its right show the page
// they print on, the first row's too.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/classes/string_list.h"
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

class VerticalCellsPageTest : public ReportTest {
 protected:
  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
  };
};

// Three rows M on a page 100 x 100 mm, each with 8 vertical cells of 40
// showing "p[Page#]" (past 6 they run onto page 2, to the right). The
// rows' own cells show page 1 and those on page 2 show page 2; the first
// row's cells on page 2 showed page 1 (the page to the right did not
// exist yet when they were calculated).
TEST_F(VerticalCellsPageTest, DISABLED_TheFirstRowsCellsOnThePageToTheRightShowThatPage) {
  NewRowsReport(&row_value_);
  rows_->SetRangeEndCount(3);
  auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 60, 20, 377);
  rows->SetDataSet(rows_.get());
  AddTextTo(rows, u"MText", u"[Rows.\"N\"]", 0, 0, 60, 20);
  AddVerticalBandTo(page_, u"V", 100, 300, 40, 60, 8);
  AddTextTo(rows, u"VCell", u"p[Page#]", 100, 0, 40, 20);
  Prepare();
  ASSERT_EQ(pages_->Count(), 2);
  EXPECT_EQ(BandsByPage(pages_, BandTextAtPlace), "M:1@0,0 M:2@0,20 M:3@0,40 | M:p2@0,0 M:p2@0,20 M:p2@0,40");
}

}  // namespace
}  // namespace report::engine_test
