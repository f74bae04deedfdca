// The column header heads every page column that rows print in, also on a
// page that follows the pages to the right its rows' vertical cells ran
// onto (the layout generator's designs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/report/engine/engine_fixture.h"
#include "tests/report/engine/layout_features_draw.h"
#include "tests/report/engine/layout_features_report.h"

namespace report::engine_test {
namespace {

using layout_features::Design;
using layout_features::LayoutFeatures;

class ColumnHeaderColumnsTest : public EngineTest {
 protected:
  // Per page column of a page holding a row's text (not one only its
  // cells ran onto): one column header, above every band of rows there.
  std::vector<std::string> Faults(const Design& d) {
    std::map<std::pair<int, int>, int> headers;
    std::map<std::pair<int, int>, Extended> header_top;
    std::map<std::pair<int, int>, Extended> first_top;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      bool rows = false;
      for (int i = 0; i < page->ObjectCount(); ++i)
        rows = rows || page->ObjectAt(i)->FindObject(u"Cell") != nullptr;
      if (!rows) continue;
      const Extended width = (page->PaperWidth() - page->LeftMargin() - page->RightMargin()) * qv01cm / d.columns;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        const std::pair<int, int> at{
            p, std::clamp(static_cast<int>(std::floor((band->Left() + 1) / width)), 0, d.columns - 1)};
        if (band->Name() == u"CH") {
          ++headers[at];
          header_top[at] = band->Top();
        }
        if (band->Name() == u"M" || band->Name() == u"Inner" || band->Name() == u"C")
          first_top[at] = first_top.count(at) > 0 ? std::min(first_top[at], band->Top()) : band->Top();
      }
    }
    std::vector<std::string> faults;
    for (const auto& [at, top] : first_top) {
      const std::string where = "page " + std::to_string(at.first + 1) + " column " + std::to_string(at.second + 1);
      if (headers[at] != 1)
        faults.push_back(where + ": " + std::to_string(headers[at]) + " column headers");
      else if (header_top[at] > top + layout_features::kEpsilon)
        faults.push_back(where + ": column header below a band at " + std::to_string(static_cast<double>(top)));
    }
    return faults;
  }

  LayoutFeatures features_{report_, page_, rows_, pages_, row_value_, [this] { NewReport(); }};
};

// Rows in 2 page columns whose vertical cells run onto pages to the right:
// the next page's second column begins with a subreport's rows going on
// (523) or with a reprinted group header (1728).
TEST_F(ColumnHeaderColumnsTest, HeadsTheSecondColumnAfterPagesOfCells) {
  for (unsigned seed : {523U, 1728U}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // As drawn before the draw had three page columns and header gaps.
    Design d = layout_features::Draw(seed);
    layout_features::LeaveOut(d, "threecolumns");
    layout_features::LeaveOut(d, "headergap");
    ASSERT_GT(d.column_header, 0);
    ASSERT_EQ(d.columns, 2);
    features_.Build(d);
    ASSERT_TRUE(report_->PrepareReport());
    EXPECT_EQ(Faults(d), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace report::engine_test
