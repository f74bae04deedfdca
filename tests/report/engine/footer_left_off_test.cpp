// A page footer left off a page (on the first or the last) prints nothing
// there, the rows of the subreports printed on it included: they count in
// no total.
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
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

class FooterLeftOffTest : public ReportTest {
 protected:
  // `count` rows "M" of 20 px; the column footer "CF" and the summary "S"
  // count the rows "FootRows" that the page footer "PF" prints on it
  // (two of 15 px), the page footer counts them too.
  void Build(int count, bool on_first, bool on_last) {
    NewRowsReport(&row_value_);
    rows_->SetRangeEndCount(count);
    row_value_ = [this](const platform::String& field, platform::Variant& value) {
      if (field == u"N") value = platform::Variant(rows_->RecNo() + 1);
    };
    auto* foot = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    AddLinesTo(foot, u"FootRows", 10, 15, 2, u"f[Line#]");
    AddRowsTo(page_, u"M", 30, 20, rows_.get());
    AddTextTo(Band<TqvxColumnFooter>(u"CF", 300, 20), u"CFText", u"c[COUNT(FootRows)]", 0, 0, 60, 20);
    auto* footer = Band<TqvxPageFooter>(u"PF", 350, 20);
    footer->SetPrintOnFirstPage(on_first);
    footer->SetPrintOnLastPage(on_last);
    footer->SetStretched(true);
    AddTextTo(footer, u"PFText", u"p[COUNT(FootRows)]", 0, 0, 60, 20);
    AddSubreportTo(footer, u"SubF", 0, 20, 150, 0, foot)->SetPrintOnParent(true);
    AddTextTo(Band<TqvxReportSummary>(u"S", 320, 20), u"SText", u"s[COUNT(FootRows)]", 0, 0, 60, 20);
  }

  // Per page, its column footer's, page footer's and summary's text and
  // the rows "FootRows" printed on it, "-" for a band not there.
  std::vector<std::string> Footers() const {
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      std::string cf = "-";
      std::string pf = "-";
      std::string summary = "-";
      int printed = 0;
      ForEachText(pages_, [&](int page, TqvxComponent*, TqvxCustomMemoView* memo) {
        if (page != p) return;
        const std::string text = ShownText(memo);
        if (memo->Name() == u"CFText") cf = text;
        if (memo->Name() == u"PFText") pf = text;
        if (memo->Name() == u"SText") summary = text;
        if (!text.empty() && text[0] == 'f') ++printed;
      });
      out.push_back(cf + " " + pf + " " + summary + " " + std::to_string(printed));
    }
    return out;
  }

  std::function<void(const platform::String&, platform::Variant&)> row_value_;
};

// Left off the first page, the page footer's rows count neither on the
// next page's column footer nor on its own footer (both said 2) nor in the
// summary. Those it prints on page 2, where the summary moves on from,
// count in the summary.
TEST_F(FooterLeftOffTest, ItsSubreportsRowsCountNowhere) {
  const struct {
    const char* name;
    bool on_first;
    bool on_last;
    std::vector<std::string> pages;
  } cases[] = {
      {"not on the first", false, true, {"c0 - - 0", "c0 p0 - 2", "- p0 s2 2"}},
      {"on neither", false, false, {"c0 - - 0", "c0 p0 - 2", "- - s2 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build(30, c.on_first, c.on_last);
    ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
    EXPECT_EQ(Footers(), c.pages) << BandsByPage(pages_, BandTextAtTop);
  }
}

}  // namespace
}  // namespace report::engine_test
