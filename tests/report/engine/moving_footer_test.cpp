// A group footer or a data footer that has no room left below its last row
// moves on to the next page: its totals count the rows printed above it in
// its group, also the rows of the subreports printed on the footers that
// end the page it leaves and on the headers that open the page it moves
// to; its own subreport's rows count once.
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

// The sum of field N and the count of the rows "M", and the count of the
// rows FootRows printed on footers and headers ("f1", "f2").
constexpr const char16_t* kTotals = u"t[SUM(<Rows.\"N\">, M)]/[COUNT(M)]/";
constexpr const char16_t* kFootRows = u"[COUNT(FootRows)]";

enum class Footer { kGroup, kData, kKeptData };
enum class Where { kNowhere, kPageFooter, kColumnFooter, kPageHeader };

constexpr struct {
  const char* name;
  Footer footer;
} kFooters[] = {
    {"group footer", Footer::kGroup},
    {"data footer", Footer::kData},
    {"data footer kept with the last row", Footer::kKeptData},
};

class MovingFooterTest : public ReportTest {
 protected:
  // `count` rows "M" of 20 px (field N their number), in one group of a
  // header "GH" of 20 px and a footer "T", or under a data header "DH" of
  // 20 px with a data footer "T" (kept with the last row for kKeptData);
  // the footer, 100 px, shows kTotals (and
  // kFootRows, or 0 without `foot_rows`). A page footer "PF" of 20 px.
  void Build(Footer footer, int count, bool foot_rows = true) {
    NewRowsReport(&row_value_);
    rows_->SetRangeEndCount(count);
    row_value_ = [this](const platform::String& field, platform::Variant& value) {
      if (field == u"N") value = platform::Variant(rows_->RecNo() + 1);
      if (field == u"G") value = platform::Variant(1);
    };
    if (footer == Footer::kGroup) {
      Showing(AddGroupTo(page_, u"GH", 20, 20, u"Rows.\"G\""), u"h");
    } else {
      Showing(Band<TqvxHeader>(u"DH", 20, 20), u"h");
    }
    auto* rows = AddRowsTo(page_, u"M", 60, 20, rows_.get(), 100);
    if (footer == Footer::kKeptData) rows->SetKeepFooter(true);
    auto* total = footer == Footer::kGroup ? static_cast<TqvxBand*>(Band<TqvxGroupFooter>(u"T", 100, 100))
                                           : static_cast<TqvxBand*>(Band<TqvxFooter>(u"T", 100, 100));
    AddTextTo(total, u"TText", platform::String(kTotals) + (foot_rows ? kFootRows : u"0"), 0, 0, 150, 20);
    AddTextTo(Band<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"p", 0, 0, 90, 20);
  }

  // Two rows `name` of 15 px (texts `prefix`1, `prefix`2) printed on
  // `band`, which grows with them.
  void PrintRowsOn(TqvxBand* band, const char16_t* name = u"FootRows", const platform::String& prefix = u"f",
                   Extended top = 20) {
    auto* page = PaperWithoutMargins(new TqvxReportPage(report_.get()), (band->Name() + u"Rows").c_str(), 100, 100);
    AddLinesTo(page, name, 10, 15, 2, prefix + u"[Line#]");
    band->SetStretched(true);
    AddSubreportTo(band, (u"Sub" + band->Name()).c_str(), 0, top, 150, 0, page)->SetPrintOnParent(true);
  }

  // Rows printed at the break, on a band of their own.
  void PrintRowsAtTheBreak(Where where) {
    if (where == Where::kPageFooter) PrintRowsOn(static_cast<TqvxBand*>(page_->FindObject(u"PF")));
    if (where == Where::kColumnFooter) PrintRowsOn(Showing(Band<TqvxColumnFooter>(u"CF", 300, 20), u"c"));
    if (where == Where::kPageHeader) PrintRowsOn(Showing(Band<TqvxPageHeader>(u"PH", 0, 20), u"p"));
  }

  // The footer's text, with its page, and the sum and counts of the rows
  // M and FootRows printed before it, as it shows them.
  std::string FooterAndRowsAbove() const {
    std::string footer = "no footer";
    int sum = 0;
    int rows = 0;
    int foot_rows = 0;
    bool above = true;
    ForEachText(pages_, [&](int p, TqvxComponent* band, TqvxCustomMemoView* memo) {
      const std::string text = ShownText(memo);
      if (memo->Name() == u"TText") footer = text + " on " + std::to_string(p + 1);
      if (band->Name() == u"T") above = false;
      if (!above) return;
      if (band->Name() == u"M") {
        ++rows;
        sum += std::stoi(text);
      }
      if (!text.empty() && text[0] == 'f') ++foot_rows;
    });
    return footer + " above t" + std::to_string(sum) + "/" + std::to_string(rows) + "/" + std::to_string(foot_rows);
  }

  std::function<void(const platform::String&, platform::Variant&)> row_value_;
};

// The rows fill page 1 down to the page footer; the footer, too tall for
// the room below them, moves on to page 2. The rows printed on the page's
// footers and on page 2's header count in it (they were counted in no
// total), in a single and a double pass; without rows printed at the
// break it counts what it counted.
TEST_F(MovingFooterTest, AFooterMovedOnCountsTheRowsPrintedAtTheBreak) {
  const struct {
    const char* name;
    Where where;
    int rows;
    const char* expected;
  } breaks[] = {
      {"no rows at the break", Where::kNowhere, 13, "t91/13/0 on 2 above t91/13/0"},
      {"page footer's rows", Where::kPageFooter, 12, "t78/12/2 on 2 above t78/12/2"},
      {"column footer's rows", Where::kColumnFooter, 12, "t78/12/2 on 2 above t78/12/2"},
      {"page header's rows", Where::kPageHeader, 11, "t66/11/4 on 2 above t66/11/4"},
  };
  for (const bool double_pass : {false, true}) {
    for (const auto& f : kFooters) {
      for (const auto& b : breaks) {
        SCOPED_TRACE(std::string(f.name) + ", " + b.name + (double_pass ? ", double pass" : ""));
        Build(f.footer, b.rows, b.where != Where::kNowhere);
        report_->EngineOptions()->SetDoublePass(double_pass);
        PrintRowsAtTheBreak(b.where);
        ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
        EXPECT_EQ(FooterAndRowsAbove(), b.expected) << BandsByPage(pages_, BandTextAtTop);
      }
    }
  }
}

// The footer prints two rows SumRows of its own ("g1", "g2") and moves on,
// calculated again there with its events marked as a second call: its
// rows count once, on the page it prints on (page 2's page footer counts
// them, page 1's none), and the rows printed on the page footer it left
// count in it. A last row moved on with its kept footer counts in it too
// (counted again while the footer's rows were held, it went with them and
// was lost when the footer was calculated again: "t66/11/2").
TEST_F(MovingFooterTest, TheRowsOfAMovedFooterCountOnceOnItsPage) {
  for (const bool double_pass : {false, true}) {
    for (const auto& f : kFooters) {
      SCOPED_TRACE(std::string(f.name) + (double_pass ? ", double pass" : ""));
      Build(f.footer, 12);
      report_->EngineOptions()->SetDoublePass(double_pass);
      auto* page_footer = static_cast<TqvxBand*>(page_->FindObject(u"PF"));
      AddTextTo(page_footer, u"PFCount", u"[COUNT(SumRows)]/[COUNT(FootRows)]", 100, 0, 60, 20);
      PrintRowsOn(page_footer);
      auto* total = static_cast<TqvxBand*>(page_->FindObject(u"T"));
      PrintRowsOn(total, u"SumRows", u"g", 80);
      std::vector<bool> second_calls;
      report_->OnBeforePrint = [this, total, &second_calls](TqvxReportComponent* sender) {
        if (sender == total) second_calls.push_back(report_->Engine()->SecondScriptCall());
      };
      ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
      EXPECT_EQ(FooterAndRowsAbove(), "t78/12/2 on 2 above t78/12/2") << BandsByPage(pages_, BandTextAtTop);
      std::vector<std::string> counts;
      ForEachText(pages_, [&](int p, TqvxComponent*, TqvxCustomMemoView* memo) {
        if (memo->Name() == u"PFCount") counts.push_back(std::to_string(p + 1) + ": " + ShownText(memo));
      });
      EXPECT_EQ(counts, (std::vector<std::string>{"1: 0/0", "2: 2/0"})) << BandsByPage(pages_, BandTextAtTop);
      // Once in each pass, again where it moved to.
      std::vector<bool> expected_calls{false, true};
      if (double_pass) expected_calls = {false, true, false, true};
      EXPECT_EQ(second_calls, expected_calls);
    }
  }
}

}  // namespace
}  // namespace report::engine_test
