// A subreport beside the row's text rather than below it: its rows going
// on to the next page leave the row's band whole above the column footer.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class SubreportBesideRowTest : public EngineTest {};

// The row is 355 high, its subreport at its right from 20 down: the
// subreport's rows of 30 fill the page to 350 and go on to the next. The
// column footer goes below the row's band, not over its foot.
TEST_F(SubreportBesideRowTest, RowsGoingOnLeaveTheColumnFooterBelowTheRow) {
  auto* master = AddRowsMaster(u"M", 10, 355);
  auto* inner = AddInnerPage(30, 14, 30);
  AddSubreportTo(master, u"Sub", 200, 20, 100, 0, inner);
  AddBand<TqvxColumnFooter>(u"CF", 400, 12);
  rows_->SetRangeEndCount(1);
  Prepare();
  const std::string places = BandsByPage(pages_, BandLineAtTop);
  // Was: "... Inner:Sub 11@320+30 CF:@350+12 | ...".
  EXPECT_NE(places.find("Inner:Sub 11@320+30 CF:@355+12 | Inner:Sub 12@0+30"), std::string::npos) << places;
}

}  // namespace
}  // namespace report::engine_test
