// The last printed row of a band of columns kept with its footer, when a
// row read after it is hidden at the start of a new row of columns: the
// footer takes the printed row on with its subreport's rows, and the
// footers count them where they print.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "report/model/page.h"
#include "tests/report/engine/band_columns_rows.h"

namespace report::engine_test {
namespace {

class BandColumnsHiddenRowTest : public BandColumnsRowsTest {};

// Below a title of 180, three rows of M in two columns, each with nine
// rows of 15 of a subreport below it (ending at 335), and M's footer F (15)
// kept with the last row. Row 3, hidden, begins a new row of columns and
// prints nothing: row 2 is the last, and F no longer fits below it (350 of
// 342.95), so row 2 goes on to page 2 with F and its subreport's rows.
// (Page 1 counted 18 subreport rows and page 2 none: the row hidden lost
// the place of the rows counted after row 2 when its row of columns
// began.)
TEST_F(BandColumnsHiddenRowTest, ARowTakenOnPastAHiddenRowCountsItsSubreportRowsWhereTheyPrint) {
  AddBand<TqvxReportTitle>(u"T", 0, 180);
  auto* master = AddColumnsMaster(40, 80, 2);
  master->SetKeepFooter(true);
  auto* inner = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
  auto* inner_band = AddBandTo<TqvxMasterData>(inner, u"Inner", 10, 15, 80);
  inner_band->SetRowCount(9);
  AddTextTo(inner_band, u"InnerText", u"s[Line#]", 0, 0, 40, 15);
  AddSubreportTo(master, u"Sub", 0, 20, 80, 0, inner)->SetPrintOnParent(false);
  AddBandTo<TqvxFooter>(page_, u"F", 200, 15, 160);
  auto* footer = AddBand<TqvxColumnFooter>(u"CF", 320, 15);
  AddTextTo(footer, u"Rows", u"[COUNT(M)]", 0, 0, 40, 15);
  AddTextTo(footer, u"SubRows", u"[COUNT(Inner)]", 40, 0, 40, 15);
  AddBand<TqvxPageFooter>(u"PF", 350, 20);
  report_->OnBeforePrint = [this, master](TqvxReportComponent* sender) {
    if (sender == master) master->SetVisible(rows_->RecNo() != 2);
  };
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(NamedTextsByPage(pages_, u"Rows"), "1 | 1 ") << Places();
  EXPECT_EQ(NamedTextsByPage(pages_, u"SubRows"), "9 | 9 ") << Places();
}

}  // namespace
}  // namespace report::engine_test
