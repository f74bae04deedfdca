// A row with vertical cells that fits no page moves on once, with the
// kept group header above it.
#include <gtest/gtest.h>

#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/report.h"
#include "tests/report/engine/grown_header_rows.h"
#include "tests/report/engine/report_builder.h"

namespace report::engine_test {
namespace {

class VerticalRowMoveTest : public GrownHeaderRowsTest {
 protected:
  // On a page 100 x 100 mm (377.95) without margins: a kept group header
  // GH of 20 over each of two rows M of 20 with `cells` vertical cells of
  // 40 (past 6 they run onto a page to the right); the second row's
  // events make it `tall`.
  void Build(Extended tall, int cells) {
    Start(2, 100);
    AddHeader(u"GH", 20, 20, u"Rows.\"N\"", u"g[Rows.\"N\"]")->SetKeepTogether(true);
    auto* rows = AddRow(60, 20, 20);
    AddVerticalBandTo(page_, u"V", 100, 300, 40, 60, cells);
    AddTextTo(rows, u"VCell", u"v[Line#]", 100, 0, 40, 20);
    report_->OnBeforePrint = [this, rows, tall](TqvxReportComponent* sender) {
      if (sender == rows) rows->SetHeight(rows_->RecNo() == 1 ? tall : 20);
    };
    Prepare();
  }
};

// The second row fits no page: it goes to the top of the next page with
// the header kept with it, and splits there, its cells beside it (and on
// the page to the right). It moved on a second time, alone, and left the
// header on a page of its own.
TEST_F(VerticalRowMoveTest, ARowFittingNoPageMovesOnceWithItsKeptHeader) {
  const struct {
    int cells;
    const char* bands;
  } cases[] = {
      {2, "GH:g1@0,0 M:1@0,20 | GH:g2@0,0 M:2@0,20"},
      {8, "GH:g1@0,0 M:1@0,20 | M:v7@0,20 | GH:g2@0,0 M:2@0,20 | M:v7@0,20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cells);
    Build(400, c.cells);
    EXPECT_EQ(BandsByPage(pages_, BandTextAtPlace), c.bands);
  }
}

}  // namespace
}  // namespace report::engine_test
