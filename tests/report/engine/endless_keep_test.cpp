// A kept block that moves on from an endless page leaves no gap: the
// page's column footer follows the rows that stay, and the page ends
// below it.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/classes/string_list.h"
#include "platform/core/ustring.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

class EndlessKeepTest : public ReportTest {
 protected:
  // Nine rows "M" of 35 px in groups "GH" of three, kept together, on an
  // endless page with a column and a page footer; a script starts a new
  // page once row `break_after` printed.
  void Build(int break_after) {
    NewRowsReport(&row_value_);
    page_->SetEndlessHeight(true);
    rows_->SetRangeEndCount(9);
    row_value_ = [this](const platform::String& field, platform::Variant& value) {
      if (field == u"N") value = platform::Variant(rows_->RecNo() + 1);
      if (field == u"G") value = platform::Variant(rows_->RecNo() / 3);
    };
    auto* group = AddGroupTo(page_, u"GH", 0, 20, u"<Rows.\"G\">");
    group->SetKeepTogether(true);
    auto* rows = AddRowsTo(page_, u"M", 40, 35, rows_.get());
    Band<TqvxColumnFooter>(u"CF", 300, 20);
    Band<TqvxPageFooter>(u"PF", 330, 20);
    report_->OnAfterPrint = [this, rows, break_after](TqvxReportComponent* sender) {
      if (sender == rows && rows_->RecNo() + 1 == break_after) report_->Engine()->NewPage();
    };
  }

  // Per page its height in pixels and its bands, as BandTextAtTop gives
  // them.
  std::string Layout() const {
    std::string out;
    for (int p = 0; p < pages_->Count(); ++p)
      out += (p > 0 ? " | " : "") + Number(pages_->PageAt(p)->PaperHeight() * qv01cm) + ":";
    return out + " " + BandsByPage(pages_, BandTextAtTop);
  }

  std::function<void(const platform::String&, platform::Variant&)> row_value_;
};

// Group 2's header and two rows move on to page 2: page 1 ends below
// group 1 (its column footer was at 215, the page 255 px tall).
TEST_F(EndlessKeepTest, TheColumnFooterFollowsTheRowsAKeptBlockLeft) {
  Build(5);
  ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
  EXPECT_EQ(Layout(),
            "165: | 290: GH@0 M:1@20 M:2@55 M:3@90 CF@125 PF@145 | "
            "GH@0 M:4@20 M:5@55 M:6@90 GH@125 M:7@145 M:8@180 M:9@215 CF@250 PF@270");
}

}  // namespace
}  // namespace report::engine_test
