// A data row that does not fit below the last one and moves on to the
// next page, and what it shows there; on 100 x 100 mm pages without
// margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class MovedRowTest : public EngineTest {};

// A row moved to the next page shows that page's number: it was
// calculated before it was found not to fit, and showed the number of the
// page it left. Left (audit finding 2): the row's events must not run
// twice when it is calculated again.
TEST_F(MovedRowTest, DISABLED_Finding2_ARowMovedToTheNextPageShowsItsPagesNumber) {
  AddRowsMaster(u"M", 0, 100, u"[Rows.\"N\"] on [Page#]");
  rows_->SetRangeEndCount(5);
  Prepare();
  const std::string bands = BandsByPage(pages_, [](TqvxComponent* band) { return FirstText(band); });
  EXPECT_EQ(bands, "1 on 1 2 on 1 3 on 1 | 4 on 2 5 on 2");
}

}  // namespace
}  // namespace report::engine_test
