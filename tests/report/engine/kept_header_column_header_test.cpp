// A data header kept with its first row moves on with it from below the
// title: wherever it lands, it prints below the column header.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class KeptHeaderColumnHeaderTest : public EngineTest {};

// The row does not fit below the title, nor below the column header atop
// the second column: the header and row go on to the next page.
TEST_F(KeptHeaderColumnHeaderTest, AHeaderKeptWithItsRowMovedOnPrintsBelowTheColumnHeader) {
  InColumns(page_, 2, 185);
  AddBand<TqvxReportTitle>(u"T", 0, 50);
  AddBandTo<TqvxColumnHeader>(page_, u"CH", 60, 20, 185);
  AddBandTo<TqvxHeader>(page_, u"MH", 90, 20, 185);
  auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 120, 300, 185);
  master->SetDataSet(rows_.get());
  master->SetKeepHeader(true);
  AddTextTo(master, u"Cell", u"[Rows.\"N\"]", 0, 0, 40, 20);
  rows_->SetRangeEndCount(1);
  Prepare();
  const std::string places = BandsByPage(pages_, BandTextAtPlace);
  EXPECT_EQ(places, "T@0,0 CH@0,50 | CH@0,0 MH@0,20 M:1@0,40") << places;
}

}  // namespace
}  // namespace report::engine_test
