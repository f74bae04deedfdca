// A kept block above a row too tall for any page, at the foot of a page
// column below a tall title: the next column starts as low, so only a
// fresh page gives the row's first part room below the block.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/classes/string_list.h"
#include "platform/core/sysstr.h"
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

class KeptFreshPageTest : public ReportTest {
 protected:
  // One 100 x 100 mm page without margins, in two page columns 90 wide,
  // over `count` rows of Rows: field N of row r is r + 1, field G r / 3.
  void Start(int count) {
    report_ = NewTestReport(pages_);
    page_ = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page1", 100, 100);
    page_->SetColumns(2);
    page_->SetColumnWidth(90);
    rows_ = AddRowsDataSet(report_.get(), &row_value_);
    rows_->SetRangeEndCount(count);
  }
  void Prepare() { ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text()); }

  // Every page as "Name:text@left,top" of its bands, pages separated by
  // " | ".
  std::string Layout() const {
    return BandsByPage(pages_, [](TqvxComponent* band) {
      const std::string text = FirstText(band);
      return Utf8(band->Name()) + (text.empty() ? "" : ":" + text) + "@" + Number(band->Left()) + "," +
             Number(band->Top());
    });
  }

  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo() / 3);
  };
};

// The group's header (kept) ends 8 above the page footer, where no line
// of the row fits; page column 2 starts as low, below the title. The
// header goes on to a fresh page (below its page header) with the row,
// which splits from there. It stayed alone at the foot of column 1, the
// row's first part in column 2.
TEST_F(KeptFreshPageTest, AKeptHeaderGoesToAFreshPageWithARowWhoseFirstPartHoldsNothing) {
  const struct {
    const char* what;
    Extended title;
    Extended page_header;
    const char* layout;
  } cases[] = {
      {"no page header", 330, 0, "T@0,0 PF@0,357.95 | GH:1@0,0 M:1@0,20 M:z1@188.98,0 PF@0,357.95"},
      {"page header", 310, 20,
       "T@0,0 PH@0,310 PF@0,357.95 | PH@0,0 GH:1@0,20 M:1@0,40 M:z1@188.98,20 PF@0,357.95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(1);
    AddBandTo<TqvxReportTitle>(page_, u"T", 0, c.title);
    if (c.page_header > 0) AddBandTo<TqvxPageHeader>(page_, u"PH", 5, c.page_header, 377);
    auto* group = AddBandTo<TqvxGroupHeader>(page_, u"GH", 40, 20, 90);
    group->SetCondition(u"Rows.\"G\"");
    group->SetKeepTogether(true);
    AddTextTo(group, u"GHText", u"[Rows.\"N\"]", 0, 0, 60, 20);
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 70, 500, 90);
    rows->SetDataSet(rows_.get());
    rows->SetAllowSplit(true);
    AddTextTo(rows, u"MText", u"[Rows.\"N\"]", 0, 0, 60, 20);
    AddTextTo(rows, u"MTail", u"z[Rows.\"N\"]", 0, 480, 60, 20);
    AddBandTo<TqvxPageFooter>(page_, u"PF", 600, 20, 377);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
  }
}

}  // namespace
}  // namespace report::engine_test
