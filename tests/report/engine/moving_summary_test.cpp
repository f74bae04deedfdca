// A report summary that has no room left on the last page of rows moves on
// to a page of its own: its totals count every row printed before it,
// also the rows of the subreports printed on the footers that end the page
// it leaves and on the headers that open the page it moves to.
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

// The rows "M", and the rows FootRows printed on footers and headers
// ("f1", "f2"), as the summary counts them.
constexpr const char16_t* kCounts = u"[COUNT(M)]/[COUNT(FootRows)]";

class MovingSummaryTest : public ReportTest {
 protected:
  // `count` rows "M" of 20 px, a page footer "PF" and a summary "S" of
  // `summary` px counting the rows (and the rows FootRows, `foot_rows`).
  void Build(int count, Extended summary, bool foot_rows = true) {
    NewRowsReport(&row_value_);
    rows_->SetRangeEndCount(count);
    row_value_ = [this](const platform::String& field, platform::Variant& value) {
      if (field == u"N") value = platform::Variant(rows_->RecNo() + 1);
    };
    AddRowsTo(page_, u"M", 30, 20, rows_.get(), 100);
    AddTextTo(Band<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"p", 0, 0, 90, 20);
    const platform::String counts = platform::String(u"s") + (foot_rows ? kCounts : u"[COUNT(M)]/0");
    AddTextTo(Band<TqvxReportSummary>(u"S", 320, summary), u"SText", counts, 0, 0, 90, 20);
  }

  // Two rows FootRows of 15 px printed on `band`, which grows with them.
  void PrintRowsOn(TqvxBand* band) {
    auto* page = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    AddLinesTo(page, u"FootRows", 10, 15, 2, u"f[Line#]");
    band->SetStretched(true);
    AddSubreportTo(band, u"SubF", 0, 20, 150, 0, page)->SetPrintOnParent(true);
  }

  // The summary's text, and the rows M and FootRows printed before it.
  std::string SummaryAndRowsAbove() const {
    std::string summary = "no summary";
    int rows = 0;
    int foot_rows = 0;
    bool above = true;
    ForEachText(pages_, [&](int, TqvxComponent* band, TqvxCustomMemoView* memo) {
      const std::string text = ShownText(memo);
      if (memo->Name() == u"SText") summary = text;
      if (band->Name() == u"S") above = false;
      if (!above) return;
      if (band->Name() == u"M") ++rows;
      if (!text.empty() && text[0] == 'f') ++foot_rows;
    });
    return summary + " above " + std::to_string(rows) + "/" + std::to_string(foot_rows);
  }

  std::function<void(const platform::String&, platform::Variant&)> row_value_;
};

// Fourteen rows fill page 1 down to the page footer; the summary, too tall
// for the room below them, moves on to page 2. The rows printed on the
// footers that end page 1 (page footer, column footer) and on the page
// header that opens page 2 count in it (it said s14/0 where two rows
// printed above it), in a single and a double pass; without rows printed
// at the break it counts what it counted.
TEST_F(MovingSummaryTest, ASummaryMovedOnCountsTheRowsPrintedAtTheBreak) {
  enum Where { kNowhere, kPageFooter, kColumnFooter, kPageHeader };
  const struct {
    const char* name;
    Where where;
    const char* expected;
  } cases[] = {
      {"no rows at the break", kNowhere, "s14/0 above 14/0"},
      {"page footer's rows", kPageFooter, "s13/2 above 13/2"},
      {"column footer's rows", kColumnFooter, "s13/2 above 13/2"},
      {"page header's rows", kPageHeader, "s12/4 above 12/4"},
  };
  for (const bool double_pass : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (double_pass ? ", double pass" : ""));
      Build(c.where == kNowhere ? 14 : c.where == kPageHeader ? 12 : 13, 100, c.where != kNowhere);
      report_->EngineOptions()->SetDoublePass(double_pass);
      if (c.where == kPageFooter) PrintRowsOn(static_cast<TqvxBand*>(page_->FindObject(u"PF")));
      if (c.where == kColumnFooter) {
        auto* footer = Band<TqvxColumnFooter>(u"CF", 300, 20);
        AddTextTo(footer, u"CFText", u"c", 0, 0, 90, 20);
        PrintRowsOn(footer);
      }
      if (c.where == kPageHeader) {
        auto* header = Band<TqvxPageHeader>(u"PH", 0, 20);
        AddTextTo(header, u"PHText", u"h", 0, 0, 90, 20);
        PrintRowsOn(header);
      }
      ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
      EXPECT_EQ(SummaryAndRowsAbove(), c.expected) << BandsByPage(pages_, BandTextAtTop);
      EXPECT_EQ(BandCollisions(pages_, page_->PaperHeight() * qv01cm), std::vector<std::string>{})
          << BandsByPage(pages_, BandTextAtTop);
    }
  }
}

// The summary prints two rows SumRows of its own ("g1", "g2") and moves
// on, calculated again there: its rows count once, on the page it prints
// on (page 2's footer counts them, page 1's none), and the rows printed
// on the page footer it left count in it.
TEST_F(MovingSummaryTest, TheRowsOfAMovedSummaryCountOnceOnItsPage) {
  for (const bool double_pass : {false, true}) {
    SCOPED_TRACE(double_pass ? "double pass" : "single pass");
    Build(13, 100);
    report_->EngineOptions()->SetDoublePass(double_pass);
    auto* footer = static_cast<TqvxBand*>(page_->FindObject(u"PF"));
    AddTextTo(footer, u"PFCount", u"[COUNT(SumRows)]/[COUNT(FootRows)]", 100, 0, 60, 20);
    PrintRowsOn(footer);
    auto* rows = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page3", 100, 100);
    AddLinesTo(rows, u"SumRows", 10, 15, 2, u"g[Line#]");
    auto* summary = static_cast<TqvxBand*>(page_->FindObject(u"S"));
    summary->SetStretched(true);
    AddSubreportTo(summary, u"SubS", 0, 80, 150, 0, rows)->SetPrintOnParent(true);
    ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
    EXPECT_EQ(SummaryAndRowsAbove(), "s13/2 above 13/2") << BandsByPage(pages_, BandTextAtTop);
    std::vector<std::string> counts;
    ForEachText(pages_, [&](int p, TqvxComponent*, TqvxCustomMemoView* memo) {
      if (memo->Name() == u"PFCount") counts.push_back(std::to_string(p + 1) + ": " + ShownText(memo));
    });
    EXPECT_EQ(counts, (std::vector<std::string>{"1: 0/0", "2: 2/0"})) << BandsByPage(pages_, BandTextAtTop);
  }
}

}  // namespace
}  // namespace report::engine_test
