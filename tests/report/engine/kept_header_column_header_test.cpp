// A data header kept with its first row moves on with it from below the
// title: wherever it lands, it prints below the column header.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class KeptHeaderColumnHeaderTest : public EngineTest {};

// Column 1 holds a band of `above` pixels below the column header: the
// kept header and its row (`row` high) move on, to the second column when
// they fit below its column header, else to the next page.
TEST_F(KeptHeaderColumnHeaderTest, AHeaderKeptWithItsRowMovedOnPrintsBelowTheColumnHeader) {
  struct Case {
    Extended above;
    Extended row;
    const char* places;
  };
  const Case cases[] = {
      // Below neither the title nor the second column's header.
      {0, 300, "T@0,0 CH@0,50 | CH@0,0 MH@0,20 M:1@0,40"},
      // Below the second column's header, as in the first.
      {200, 150, "T@0,0 CH@0,50 A@0,70 CH@188.98,50 MH@188.98,70 M:1@188.98,90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.places);
    NewReport();
    InColumns(page_, 2, 185);
    AddBand<TqvxReportTitle>(u"T", 0, 50);
    AddBandTo<TqvxColumnHeader>(page_, u"CH", 60, 20, 185);
    if (c.above > 0) AddBandTo<TqvxMasterData>(page_, u"A", 85, c.above, 185)->SetRowCount(1);
    AddBandTo<TqvxHeader>(page_, u"MH", 90 + c.above, 20, 185);
    auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 120 + c.above, c.row, 185);
    master->SetDataSet(rows_.get());
    master->SetKeepHeader(true);
    AddTextTo(master, u"Cell", u"[Rows.\"N\"]", 0, 0, 40, 20);
    rows_->SetRangeEndCount(1);
    Prepare();
    const std::string places = BandsByPage(pages_, BandTextAtPlace);
    EXPECT_EQ(places, c.places) << places;
  }
}

}  // namespace
}  // namespace report::engine_test
