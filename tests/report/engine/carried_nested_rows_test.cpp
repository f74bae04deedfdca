// Rows of a subreport printed below a kept row (not on it) that a cut
// where the page ends carries on to the next page.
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

class CarriedNestedRowsTest : public ReportTest {
 protected:
  // On a page 100 wide and 40 mm (151.18) high without margins, below a
  // title of 20 and a page header of 37: group header GH (17, reprinted,
  // its events making it 55 from its second print on) over one row M of
  // 10 with a subreport printing three rows Inner of 15 below it, each
  // with an outline entry, kept with child C of 21; a column footer and a
  // page footer of 15 counting the rows of M and of Inner.
  void Build(int columns) {
    report_ = NewTestReport(pages_);
    page_ = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page1", 100, 40);
    if (columns > 1) page_->SetColumns(columns);
    rows_ = AddRowsDataSet(report_.get(), &row_value_);
    rows_->SetRangeEndCount(1);
    auto* inner = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 10, 15, 377);
    inner_band->SetRowCount(3);
    inner_band->SetOutlineText(u"Line#");
    AddTextTo(inner_band, u"InnerText", u"s[Line#]", 0, 0, 60, 15);

    AddBandTo<TqvxReportTitle>(page_, u"T", 0, 20, 377);
    AddBandTo<TqvxPageHeader>(page_, u"PH", 30, 37, 377);
    auto* column_footer = AddBandTo<TqvxColumnFooter>(page_, u"CF", 380, 15, 377);
    AddTextTo(column_footer, u"CFCount", u"[COUNT(M)] [COUNT(Inner)]", 0, 0, 60, 15);
    auto* footer = AddBandTo<TqvxPageFooter>(page_, u"PF", 400, 15, 377);
    AddTextTo(footer, u"PFCount", u"[COUNT(M)] [COUNT(Inner)]", 0, 0, 60, 15);
    auto* header = AddBandTo<TqvxGroupHeader>(page_, u"GH", 80, 17, 377);
    header->SetCondition(u"Rows.\"N\"");
    header->SetReprintOnNewPage(true);
    AddTextTo(header, u"GHText", u"g[Rows.\"N\"]", 0, 0, 60, 17);
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 120, 10, 377);
    rows->SetDataSet(rows_.get());
    AddTextTo(rows, u"MText", u"[Rows.\"N\"]", 0, 0, 60, 10);
    AddSubreportTo(rows, u"SubM", 0, 10, 150, 0, inner);
    rows->SetChild(AddBandTo<TqvxChild>(page_, u"C", 200, 21, 377));
    rows->SetKeepChild(true);
    report_->OnBeforePrint = [header, prints = 0](TqvxReportComponent* sender) mutable {
      if (sender == header && prints++ > 0) header->SetHeight(55);
    };
    ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
  }

  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
  };
};

// The row, its subreport's rows and its child do not fit page 1 together
// and move to page 2, reckoned below the header reprinted there as high
// as it printed (17). Its events make it 55 there, and the block is cut
// where the footers begin (121.18): the second subreport row (117-132),
// whose text goes on whole, and the third go on in the pages after it
// (one page column) or in the next column, below the header reprinted
// there (two). Each counts and has its outline entry where its text
// prints, and the column footer follows the first row's (117), not the
// cut.
TEST_F(CarriedNestedRowsTest, SubreportRowsCarriedOnCountAndHaveTheirEntriesWhereTheyPrint) {
  const struct {
    int columns;
    const char* counts;
    const char* outline;
  } cases[] = {
      {1, "0 0 | 1 1 | 0 1 | 0 1 | 0 0", " 1@1,102 2@2,92 3@3,92"},
      {2, "0 0 | 1 1 0 1 | 0 1 0 0", " 1@1,102 2@1,92 3@2,92"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    Build(c.columns);
    EXPECT_EQ(BandTexts(pages_, u"CF"), c.counts);
    EXPECT_EQ(OutlineTree(pages_->Outline()), c.outline);
    TqvxReportPage* page = pages_->PageAt(1);
    for (int i = 0; i < page->ObjectCount(); ++i)
      if (page->ObjectAt(i)->Name() == u"CF" && page->ObjectAt(i)->Left() == 0)
        EXPECT_EQ(Number(page->ObjectAt(i)->Top()), "117");
  }
  // Every page's footer counts the rows of its page.
  Build(1);
  EXPECT_EQ(BandTexts(pages_, u"PF"), "0 0 | 1 1 | 0 1 | 0 1 | 0 0");
}

}  // namespace
}  // namespace report::engine_test
