// A group footer, or the child band printed after it, printed on the page
// after a break shows there what a footer printed there shows: its totals
// count the rows printed at the break (on the page footer it left), also
// in a part of it split over the break, and its line is the last row's.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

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

// The count of the rows M and of the rows FootRows printed on the page
// footer.
constexpr const char16_t* kCounts = u"[COUNT(M)]/[COUNT(FootRows)]";

class FooterBreakTest : public ReportTest {
 protected:
  // `count` rows "M" of 20 px in one group of a header "GH" of 20 px and a
  // footer "T" `footer` high (split when `split`): "TText" at its top and
  // "TLow" at its bottom show kCounts, "TLine" beside TLow the line. A
  // child "C" `child` high (none when 0, split when `split`), its text
  // "CText" at its bottom showing kCounts and "CLine" the line. A page
  // footer "PF" of 20 px printing two rows FootRows of 15 px on it.
  void Build(int count, Extended footer, Extended child, bool split) {
    NewRowsReport(&row_value_);
    rows_->SetRangeEndCount(count);
    row_value_ = [this](const platform::String& field, platform::Variant& value) {
      if (field == u"N") value = platform::Variant(rows_->RecNo() + 1);
      if (field == u"G") value = platform::Variant(1);
    };
    Showing(AddGroupTo(page_, u"GH", 20, 20, u"Rows.\"G\""), u"h");
    AddRowsTo(page_, u"M", 60, 20, rows_.get(), 100);
    auto* total = Band<TqvxGroupFooter>(u"T", 100, footer);
    total->SetAllowSplit(split);
    AddTextTo(total, u"TText", platform::String(u"t") + kCounts, 0, 0, 150, 20);
    AddTextTo(total, u"TLow", platform::String(u"u") + kCounts, 0, footer - 20, 150, 20);
    AddTextTo(total, u"TLine", u"l[Line]", 260, footer - 20, 50, 20);
    if (child > 0) {
      auto* c = AddBandTo<TqvxChild>(page_, u"C", 250, child);
      c->SetAllowSplit(split);
      total->SetChild(c);
      AddTextTo(c, u"CText", platform::String(u"c") + kCounts, 0, child - 20, 150, 20);
      AddTextTo(c, u"CLine", u"l[Line]", 260, child - 20, 50, 20);
    }
    auto* page_footer = Band<TqvxPageFooter>(u"PF", 350, 20);
    auto* rows_page = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"PFRows", 100, 100);
    AddLinesTo(rows_page, u"FootRows", 10, 15, 2, u"f[Line#]");
    page_footer->SetStretched(true);
    AddSubreportTo(page_footer, u"SubPF", 0, 0, 150, 0, rows_page)->SetPrintOnParent(true);
  }

  // The footer's and the child's texts as "page:text".
  std::string Shown() const {
    std::string out;
    ForEachText(pages_, [&](int p, TqvxComponent* band, TqvxCustomMemoView* memo) {
      if (band->Name() == u"T" || band->Name() == u"C") {
        out += " ";
        out += std::to_string(p + 1) + ":" + ShownText(memo);
      }
    });
    return out.empty() ? out : out.substr(1);
  }

  std::function<void(const platform::String&, platform::Variant&)> row_value_;
};

// Page 1 holds 16 rows above its page footer: the footer or the child that
// goes on to page 2, whole or in a part, counts the page footer's two
// rows FootRows there (it showed "/0", calculated before the break); a
// part printed on page 1 does not. A footer moved on showed line 0.
TEST_F(FooterBreakTest, ItsTextsOnThePageAfterTheBreakCountTheRowsPrintedAtIt) {
  const struct {
    const char* name;
    int rows;
    Extended footer;
    Extended child;
    bool split;
    const char* expected;
  } cases[] = {
      {"the child moves on", 15, 20, 20, false, "1:t15/0 1:u15/0 1:l15 2:c15/2 2:l15"},
      {"the footer moves on", 16, 20, 20, false, "2:t16/2 2:u16/2 2:l16 2:c16/2 2:l16"},
      {"the footer splits", 13, 100, 0, true, "1:t13/0 2:u13/2 2:l13"},
      {"the footer is taller than a page", 2, 500, 0, false, "1:t2/0 2:u2/2 2:l2"},
      {"the child splits", 13, 20, 100, true, "1:t13/0 1:u13/0 1:l13 2:c13/2 2:l13"},
  };
  for (const bool double_pass : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (double_pass ? ", double pass" : ""));
      Build(c.rows, c.footer, c.child, c.split);
      report_->EngineOptions()->SetDoublePass(double_pass);
      Prepare();
      EXPECT_EQ(Shown(), c.expected) << BandsByPage(pages_, BandTextAtTop);
    }
  }
}

}  // namespace
}  // namespace report::engine_test
