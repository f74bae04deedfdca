// A part carried on past the end of a page that does not fit the next
// page either and is cut there again.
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

class CarriedTwiceTest : public ReportTest {
 protected:
  // On a page 100 wide and 60 mm (226.77) high without margins, below a
  // title of 20 and a page header of 37: group header GH (17, reprinted,
  // its events making it 100 from its second print on) over one row M of
  // 10 with a subreport printing `inner_rows` rows Inner of 10 below it
  // (or on it), each with an outline entry, kept with child C of 10; a
  // column footer and a page footer of 15 counting the rows of M and of
  // Inner; `columns` page columns.
  void Build(int columns, bool on_parent = false, int inner_rows = 12) {
    report_ = NewTestReport(pages_);
    page_ = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page1", 100, 60);
    if (columns > 1) page_->SetColumns(columns);
    rows_ = AddRowsDataSet(report_.get(), &row_value_);
    rows_->SetRangeEndCount(1);
    auto* inner = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 10, 10, 377);
    inner_band->SetRowCount(inner_rows);
    inner_band->SetOutlineText(u"Line#");
    AddTextTo(inner_band, u"InnerText", u"s[Line#]", 0, 0, 60, 10);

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
    AddSubreportTo(rows, u"SubM", 0, 10, 150, 0, inner)->SetPrintOnParent(on_parent);
    rows->SetChild(AddBandTo<TqvxChild>(page_, u"C", 200, 10, 377));
    rows->SetKeepChild(true);
    report_->OnBeforePrint = [header, prints = 0](TqvxReportComponent* sender) mutable {
      if (sender == header && prints++ > 0) header->SetHeight(100);
    };
    ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
  }

  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
  };
};

// The row fits page 1 alone, not with its child: both move to page 2
// below the header reprinted there, which its events make 100 high. The
// row with its eleven subreport rows printed on it (120) is cut where the
// page ends (196.77): rows 5-11 go on in a part (70) that does not fit
// the next page (or column) below that header either and is cut again:
// rows 10 and 11 go on to page 3 (three in one page column, two in two).
// Each row counts, and has its outline entry, where it prints (the second
// cut's rows counted where the part was cut again: "0 7" there, "0 0"
// below; the entries of the rows carried on stayed where the row was
// cut, at 187-247 on page 2, past its paper).
TEST_F(CarriedTwiceTest, RowsOfAPartCutAgainCountAndHaveTheirEntriesWhereTheyPrint) {
  const struct {
    int columns;
    const char* column_counts;
    const char* page_counts;
    const char* outline;
  } cases[] = {
      {1, "0 0 | 1 4 | 0 5 | 0 2", "0 0 | 1 4 | 0 5 | 0 2",
       " 1@1,147 2@1,157 3@1,167 4@1,177 5@2,137 6@2,147 7@2,157 8@2,167 9@2,177 10@3,137 11@3,147"},
      {2, "0 0 | 1 4 0 5 | 0 2", "0 0 | 1 9 | 0 2",
       " 1@1,147 2@1,157 3@1,167 4@1,177 5@1,137 6@1,147 7@1,157 8@1,167 9@1,177 10@2,137 11@2,147"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    Build(c.columns, true, 11);
    EXPECT_EQ(BandTexts(pages_, u"CF"), c.column_counts);
    EXPECT_EQ(BandTexts(pages_, u"PF"), c.page_counts);
    EXPECT_EQ(OutlineTree(pages_->Outline()), c.outline);
  }
}

// The same with the subreport's rows printed below the row, as bands of
// their own: those carried on twice count where they print too.
TEST_F(CarriedTwiceTest, RowBandsOfAPartCutAgainCountWhereTheyPrint) {
  Build(1);
  EXPECT_EQ(BandTexts(pages_, u"CF"), "0 0 | 1 4 | 0 5 | 0 3");
  EXPECT_EQ(OutlineTree(pages_->Outline()),
            " 1@1,147 2@1,157 3@1,167 4@1,177 5@2,137 6@2,147 7@2,157 8@2,167 9@2,177 10@3,137 11@3,147 12@3,157");
}

}  // namespace
}  // namespace report::engine_test
