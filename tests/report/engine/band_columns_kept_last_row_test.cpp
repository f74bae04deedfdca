// The last row of a band of columns kept with its footer, after a kept
// group took the row along over a break while its subreport's rows were
// printing: the footers count its rows, and its subreport's, where they
// print.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "report/model/page.h"
#include "tests/report/engine/band_columns_rows.h"

namespace report::engine_test {
namespace {

// Below a title of 100, the kept group G0 over three rows of M in two
// columns, each with nine rows of 15 of a subreport (Inner) below it, and
// M's footer F (15) kept with the last row. Row 3's fourth subreport row
// passes page 1's room: the group moves on whole to page 2, where F no
// longer fits below row 3 (330 of 342.95), and row 3 goes on to page 3
// with it. The column footer CF shows `counts`.
class BandColumnsKeptLastRowTest : public BandColumnsRowsTest {
 protected:
  void PrepareKeptGroupOverRows(const char16_t* counts) {
    AddBand<TqvxReportTitle>(u"T", 0, 100);
    AddKeptGroup();
    auto* master = AddColumnsMaster(40, 80, 2);
    master->SetKeepFooter(true);
    auto* inner = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 10, 15, 80);
    inner_band->SetRowCount(9);
    AddTextTo(inner_band, u"InnerText", u"s[Line#]", 0, 0, 40, 15);
    AddSubreportTo(master, u"Sub", 0, 20, 80, 0, inner)->SetPrintOnParent(false);
    AddBandTo<TqvxFooter>(page_, u"F", 200, 15, 160);
    AddTextTo(AddBand<TqvxColumnFooter>(u"CF", 320, 15), u"Count", counts, 0, 0, 100, 15);
    AddBand<TqvxPageFooter>(u"PF", 350, 20);
    rows_->SetRangeEndCount(3);
    Prepare();
  }
};

// The column footers count M's rows where they print. (Page 2's counted
// 5: the row taken back restored the count the page had before the break
// with the group's rows added again.)
TEST_F(BandColumnsKeptLastRowTest, ALastRowTakenOnAfterItsGroupMovedOnCountsWhereItPrints) {
  PrepareKeptGroupOverRows(u"[COUNT(M)]");
  EXPECT_EQ(NamedTextsByPage(pages_, u"Count"), "0 | 2 | 1 ") << Places();
}

// So do they the subreport's rows: those row 3 printed on page 2 before
// and after the break go on with it. (Page 2 counted 27 and page 3 none:
// the break lost the place where row 3's rows began.)
TEST_F(BandColumnsKeptLastRowTest, ALastRowTakenOnAfterItsGroupMovedOnTakesItsSubreportRows) {
  PrepareKeptGroupOverRows(u"[COUNT(Inner)] [SUM(<Line#>, Inner)]");
  EXPECT_EQ(NamedTextsByPage(pages_, u"Count"), "0 0 | 18 90 | 9 45 ") << Places();
}

}  // namespace
}  // namespace report::engine_test
