// A footer kept with the last row keeps the row with its kept group
// header when a footer printing a subreport on it printed at the break
// the header moved on over: that subreport's rows are not the parent's.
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

class KeptFooterRoomTest : public ReportTest {
 protected:
  // Every page as "Name:text@top" of its bands, pages separated by " | ".
  std::string Layout() const { return BandsByPage(pages_, BandTextAtTop); }

  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"R") value = Variant(rows_->RecNo());
  };
};

// Two rows 300 high on a 100 mm page (377.95), each its own kept group
// (header 20), the footer (20) kept with the last row; a column or page
// footer of 20 prints a subreport of two rows of 15 on it (50 in all).
// The second header finds no room below the first row and moves on
// alone; below it the last row leaves no room for the footer, and
// header, row and footer (340) fit no page: the footer goes on alone.
// The footer's subreport, printed at the header's break, made the engine
// forget the header: the row went on with the footer, the header left
// alone at the foot of page 2.
TEST_F(KeptFooterRoomTest, AFootersSubreportAtTheHeadersBreakLeavesTheRowWithItsHeader) {
  const struct {
    const char* what;
    bool page_footer;
    const char* layout;
  } cases[] = {
      {"column footer", false,
       "GH:1@0 M:1@20 CF:c@320 | GH:2@0 M:2@20 CF:c@320 | MF:end@0 CF:c@20"},
      {"page footer", true,
       "GH:1@0 M:1@20 PF:p@327.95 | GH:2@0 M:2@20 PF:p@327.95 | MF:end@0 PF:p@327.95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewRowsReport(&row_value_);
    rows_->SetRangeEndCount(2);
    auto* group = AddGroupTo(page_, u"GH", 0, 20, u"Rows.\"R\"");
    group->SetKeepTogether(true);
    ShowingN(group);
    auto* rows = AddRowsTo(page_, u"M", 30, 300, rows_.get());
    rows->SetKeepFooter(true);
    AddTextTo(Band<TqvxFooter>(u"MF", 340, 20), u"MFText", u"end", 0, 0, 60, 20);
    auto* lines = AddLinesPage(report_.get(), u"FootRows", 0, 15, 2, u"f[Line#]");
    TqvxBand* footer = c.page_footer ? static_cast<TqvxBand*>(Band<TqvxPageFooter>(u"PF", 400, 20))
                                     : static_cast<TqvxBand*>(Band<TqvxColumnFooter>(u"CF", 370, 20));
    footer->SetStretched(true);
    AddTextTo(footer, u"FooterText", c.page_footer ? u"p" : u"c", 0, 0, 60, 20);
    AddSubreportTo(footer, u"Sub", 0, 20, 150, 0, lines)->SetPrintOnParent(true);
    ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
    EXPECT_EQ(Layout(), c.layout);
  }
}

// A report as above with rows 20 high, in a double pass, its page with an
// outline entry: the kept header the first pass's last row began stayed
// noted past the end of that pass (the page footer's subreport no longer
// drops it); the second pass opening its page marked it again in the
// first pass's outline, gone by then (a use after free the sanitizers
// report).
TEST_F(KeptFooterRoomTest, ASecondPassForgetsTheKeptHeadersOfTheFirst) {
  NewRowsReport(&row_value_);
  rows_->SetRangeEndCount(2);
  report_->EngineOptions()->SetDoublePass(true);
  page_->SetOutlineText(u"'page'");
  auto* group = AddGroupTo(page_, u"GH", 0, 20, u"Rows.\"R\"");
  group->SetKeepTogether(true);
  ShowingN(group);
  AddRowsTo(page_, u"M", 30, 20, rows_.get())->SetKeepFooter(true);
  AddTextTo(Band<TqvxFooter>(u"MF", 340, 20), u"MFText", u"end", 0, 0, 60, 20);
  auto* footer = Band<TqvxPageFooter>(u"PF", 400, 20);
  footer->SetStretched(true);
  AddTextTo(footer, u"FooterText", u"p", 0, 0, 60, 20);
  AddSubreportTo(footer, u"Sub", 0, 20, 150, 0, AddLinesPage(report_.get(), u"FootRows", 0, 15, 2, u"f[Line#]"))
      ->SetPrintOnParent(true);
  ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
  EXPECT_EQ(Layout(), "GH:1@0 M:1@20 GH:2@40 M:2@60 MF:end@80 PF:p@327.95");
}

}  // namespace
}  // namespace report::engine_test
