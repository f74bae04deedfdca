// A double pass whose final pass takes more pages than the first (texts
// reading the page count grow there): every page shows the page count
// and the group's page numbers of the report as it came out.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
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
#include "report/model/report_options.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

class DoublePassTotalTest : public ReportTest {
 protected:
  // 60 rows "M" whose text, 12 px wide, is one short word until the page
  // count is known and three after (a row of 20 px, then of 92); in
  // groups of 10 rows that start a page and number their pages anew when
  // `groups`. The page footer shows the page, the logical page and page
  // count, and the page count the engine read.
  void Build(bool groups) {
    NewRowsReport(&row_value_);
    rows_->SetRangeEndCount(60);
    row_value_ = [this](const platform::String& field, platform::Variant& value) {
      if (field == u"G") value = platform::Variant(rows_->RecNo() / 10);
    };
    if (groups) {
      auto* group = AddGroupTo(page_, u"GH", 10, 20, u"Rows.\"G\"");
      group->SetStartNewPage(true);
      group->SetResetPageNumbers(true);
    }
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 30, 20);
    rows->SetDataSet(rows_.get());
    rows->SetStretched(true);
    AddTextTo(rows, u"MText", u"[IIF(<TotalPages#> > 0, 'xx xx xx', 'x')]", 0, 0, 12, 20)
        ->SetStretchMode(smActualHeight);
    AddTextTo(Band<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"[Page#] [Page]/[TotalPages] [<TotalPages#> + 0]", 0,
              0, 150, 20);
    report_->EngineOptions()->SetDoublePass(true);
  }

  // Each page's footer as it should read: its page, its place among the
  // pages of its group (a group header begins one) and their count, the
  // page count.
  std::vector<std::string> Expected() const {
    std::vector<int> group_of;
    int groups = 0;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) groups += page->ObjectAt(i)->Name() == u"GH" ? 1 : 0;
      group_of.push_back(groups);
    }
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      int first = p;
      while (first > 0 && group_of[first - 1] == group_of[p]) --first;
      int last = p;
      while (last + 1 < pages_->Count() && group_of[last + 1] == group_of[p]) ++last;
      out.push_back(std::to_string(p + 1) + " " + std::to_string(p - first + 1) + "/" +
                    std::to_string(last - first + 1) + " " + std::to_string(pages_->Count()));
    }
    return out;
  }

  std::vector<std::string> Footers() const {
    std::vector<std::string> out;
    ForEachText(pages_, [&](int, TqvxComponent*, TqvxCustomMemoView* memo) {
      if (memo->Name() == u"PFText") out.push_back(ShownText(memo));
    });
    return out;
  }

  std::function<void(const platform::String&, platform::Variant&)> row_value_;
};

// The first pass (its rows 20 px) counts 4 pages (6 in groups, a page
// each); the final pass (rows of 92 px) takes 20 (24, 4 to each group):
// its pages showed the first pass's count, "of 4" (of 6, and each group's
// pages "of 1"). It runs again, reading its own count and numbers, and
// comes out the same.
TEST_F(DoublePassTotalTest, EveryPageShowsThePagesTheReportCameOutWith) {
  for (const bool groups : {false, true}) {
    SCOPED_TRACE(groups ? "groups numbering their pages" : "no groups");
    Build(groups);
    Prepare();
    EXPECT_EQ(pages_->Count(), groups ? 24 : 20);
    EXPECT_EQ(Footers(), Expected()) << BandsByPage(pages_, BandLineAtTop);
    EXPECT_EQ(report_->Engine()->TotalPages(), pages_->Count());
  }
}

}  // namespace
}  // namespace report::engine_test
