// The rows of a subreport printed on a page or column footer count on the
// page the footer ends: below the column footer, a page footer's rows are
// no row of the next page's column; shown again on the pages to the right
// of its page, a footer shows the totals its page showed.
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
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

// Counted by the footers: the rows FootRows of the subreport printed on a
// footer ("f1", "f2"), by page and running.
constexpr const char16_t* kCounts = u"[COUNT(FootRows)]/[COUNT(FootRows,2)]";

class FooterSubreportRowsTest : public ReportTest {
 protected:
  // `count` rows "M" of `height` px, 100 wide.
  TqvxMasterData* AddRows(int count, Extended height) {
    NewRowsReport(&row_value_);
    rows_->SetRangeEndCount(count);
    row_value_ = [this](const platform::String& field, platform::Variant& value) {
      if (field == u"N") value = platform::Variant(rows_->RecNo() + 1);
    };
    return AddRowsTo(page_, u"M", 30, height, rows_.get(), 100);
  }

  // Two rows FootRows of 15 px printed on `footer`, which grows with them.
  void PrintRowsOn(TqvxBand* footer) {
    auto* page = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    AddLinesTo(page, u"FootRows", 10, 15, 2, u"f[Line#]");
    footer->SetStretched(true);
    AddSubreportTo(footer, u"SubF", 0, 20, 150, 0, page)->SetPrintOnParent(true);
  }

  // Per page, the text of each of `names` on it (space-separated, "-" for
  // one not there) and the rows FootRows printed on it.
  std::vector<std::string> ByPage(const std::vector<const char16_t*>& names) const {
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      std::vector<std::string> texts(names.size(), "-");
      int printed = 0;
      ForEachText(pages_, [&](int page, TqvxComponent*, TqvxCustomMemoView* memo) {
        if (page != p) return;
        const std::string text = ShownText(memo);
        for (size_t i = 0; i < names.size(); ++i)
          if (memo->Name() == names[i]) texts[i] = text;
        if (!text.empty() && text[0] == 'f') ++printed;
      });
      std::string line;
      for (const std::string& text : texts) line += text + " ";
      out.push_back(line + std::to_string(printed));
    }
    return out;
  }

  std::function<void(const platform::String&, platform::Variant&)> row_value_;
};

// Fifteen rows a page above a column footer and a page footer printing two
// rows, then the summary: page 1's page footer rows count on page 1 (in
// the summary and the running totals), not in page 2's column footer (it
// said 2/2).
TEST_F(FooterSubreportRowsTest, APageFootersRowsCountOnItsPageNotInTheNextColumn) {
  AddRows(28, 20);
  AddTextTo(Band<TqvxColumnFooter>(u"CF", 300, 20), u"CFText", platform::String(u"c") + kCounts, 0, 0, 90, 20);
  auto* footer = Band<TqvxPageFooter>(u"PF", 350, 20);
  AddTextTo(footer, u"PFText", platform::String(u"p") + kCounts, 0, 0, 90, 20);
  PrintRowsOn(footer);
  AddTextTo(Band<TqvxReportSummary>(u"S", 320, 20), u"SText", platform::String(u"s") + kCounts, 0, 0, 90, 20);
  ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
  EXPECT_EQ(ByPage({u"CFText", u"PFText", u"SText"}),
            (std::vector<std::string>{"c0/0 p0/0 - 2", "c0/2 p0/2 s2/2 2"}))
      << BandsByPage(pages_, BandTextAtTop);
}

// Rows whose cells run onto a page to the right, ten to a page: the footer
// shown again there shows its page's totals (it showed its own rows,
// "2/2" where its page said "0/0"); its rows count once, on its page.
TEST_F(FooterSubreportRowsTest, AFooterShownAgainToTheRightShowsItsPagesTotals) {
  for (const bool column_footer : {true, false}) {
    SCOPED_TRACE(column_footer ? "column footer" : "page footer");
    TqvxMasterData* master = AddRows(12, 30);
    AddTextTo(master, u"VCell", u"[Line#]", 110, 0, 40, 20);
    AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 8);
    TqvxBand* footer = column_footer ? static_cast<TqvxBand*>(Band<TqvxColumnFooter>(u"CF", 300, 20))
                                     : static_cast<TqvxBand*>(Band<TqvxPageFooter>(u"PF", 330, 20));
    AddTextTo(footer, u"FText", platform::String(u"t") + kCounts, 0, 0, 90, 20);
    PrintRowsOn(footer);
    AddTextTo(Band<TqvxReportSummary>(u"S", 320, 20), u"SText", platform::String(u"s") + kCounts, 0, 0, 90, 20);
    ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
    // Above the summary: page 1's footer rows, and page 3's column
    // footer's (its page footer prints below it).
    const std::string summary = column_footer ? "s4/4" : "s2/2";
    EXPECT_EQ(ByPage({u"FText", u"SText"}),
              (std::vector<std::string>{"t0/0 - 2", "t0/0 - 2", "t0/2 " + summary + " 2", "t0/2 - 2"}))
        << BandsByPage(pages_, BandTextAtTop);
  }
}

// Rows of two columns, kept together and with their footer, each with four
// rows InRows of a subreport: the last row breaks in its fourth subreport
// row and its block moves on whole to page 2, the footer kept with it
// there. Its subreport rows count once in page 2's column footer (those
// printed on page 1 before the break counted twice: c7).
TEST_F(FooterSubreportRowsTest, ARowMovedOnWithItsKeptFooterCountsItsSubreportRowsOnce) {
  TqvxMasterData* master = AddRows(5, 20);
  master->SetColumns(2);
  master->SetColumnWidth(100);
  master->SetKeepTogether(true);
  master->SetKeepFooter(true);
  auto* page = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
  AddLinesTo(page, u"InRows", 10, 30, 4, u"i[Line#]");
  AddSubreportTo(master, u"Sub", 0, 0, 90, 20, page);
  Band<TqvxFooter>(u"F", 200, 20);
  AddTextTo(Band<TqvxColumnFooter>(u"CF", 300, 20), u"CFText", u"c[COUNT(InRows)]", 0, 0, 90, 20);
  ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
  EXPECT_EQ(ByPage({u"CFText"}), (std::vector<std::string>{"c16 0", "c4 0"})) << BandsByPage(pages_, BandTextAtTop);
}

// Rows of two columns (rows 1-4 below a title, in the first of two page
// columns), kept together and with their footer, each with four rows
// InRows of a subreport: the last row breaks at its first subreport row
// and its block moves on whole to the second page column, where it has
// no room for the footer kept with it: both move on to page 2. The page
// footer shows `text`.
void MoveLastRowOnTwice(TqvxMasterData* master, TqvxReportPage* page, TqvxReport* report, const char16_t* text) {
  page->SetColumns(2);
  AddBandTo<TqvxReportTitle>(page, u"T", 0, 90);
  master->SetColumns(2);
  master->SetColumnWidth(90);
  master->SetKeepTogether(true);
  master->SetKeepFooter(true);
  auto* inner = PaperWithoutMargins(new TqvxReportPage(report), u"Page2", 100, 100);
  AddLinesTo(inner, u"InRows", 10, 30, 4, u"i[Line#]");
  AddSubreportTo(master, u"Sub", 0, 0, 80, 20, inner);
  AddBandTo<TqvxFooter>(page, u"F", 200, 140);
  AddTextTo(AddBandTo<TqvxPageFooter>(page, u"PF", 350, 20), u"PFText", text, 0, 0, 80, 20);
}

// The row's subreport rows count where they print (they stayed on page 1:
// p20 p0).
TEST_F(FooterSubreportRowsTest, ARowMovedOnTwiceWithItsKeptFooterCountsWhereItPrints) {
  TqvxMasterData* master = AddRows(5, 20);
  MoveLastRowOnTwice(master, page_, report_.get(), u"p[COUNT(InRows)]");
  ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
  EXPECT_EQ(ByPage({u"PFText"}), (std::vector<std::string>{"p16 0", "p4 0"})) << BandsByPage(pages_, BandTextAtPlace);
}

// So does the row itself (page 1 counted the rows before it twice, m9:
// the break placed them with it below the row of columns it began, and
// that row ending added them again to what taking it back leaves).
TEST_F(FooterSubreportRowsTest, ARowMovedOnTwiceWithItsKeptFooterCountsItselfWhereItPrints) {
  TqvxMasterData* master = AddRows(5, 20);
  MoveLastRowOnTwice(master, page_, report_.get(), u"m[COUNT(M)]");
  ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
  EXPECT_EQ(ByPage({u"PFText"}), (std::vector<std::string>{"m4 0", "m1 0"})) << BandsByPage(pages_, BandTextAtPlace);
}

}  // namespace
}  // namespace report::engine_test
