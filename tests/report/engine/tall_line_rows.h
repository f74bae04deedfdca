// Rows holding a text whose line is taller than the paper (a huge font):
// the fixture of the tests of lines cut where a page ends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/model/page.h"
#include "report/model/preview_base.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class TallLineRowsTest : public EngineTest {
 protected:
  // Two rows of M, a stretched band that may split, 30 high at 200.
  TqvxMasterData* StartRows() {
    rows_->SetRangeEndCount(2);
    TqvxMasterData* rows = AddBand<TqvxMasterData>(u"M", 200, 30);
    rows->SetDataSet(rows_.get());
    rows->SetStretched(true);
    rows->SetAllowSplit(true);
    return rows;
  }
  // The group header G of each row (20 high at 100, keyed on N, kept
  // together as `kept` says), its text Head "g<N>".
  TqvxGroupHeader* AddRowHeader(bool kept) {
    auto* header = AddBand<TqvxGroupHeader>(u"G", 100, 20);
    header->SetCondition(u"Rows.\"N\"");
    header->SetKeepTogether(kept);
    AddMemo(header, u"Head", u"g[Rows.\"N\"]");
    return header;
  }
  // The growing word-wrapped text Big in `rows` at `top`, in a font whose
  // line (404 px) is taller than the 378 px paper.
  static void AddBig(TqvxBand* rows, const String& text, Extended top) {
    TqvxMemoView* big = AddMemo(rows, u"Big", text, 0, top, 20);
    big->SetWidth(370);
    big->SetWordWrap(true);
    big->SetStretchMode(smActualHeight);
    big->Font()->SetSize(300);
  }
  // Prepares the report, ending a run past 30 pages (one that would not
  // end).
  void PrepareEndingPast30Pages() {
    report_->OnProgress = [this](TqvxReport*, report::TqvxProgressType type, int count) {
      if (type == report::ptRunning && count > 30) report_->SetTerminated(true);
    };
    Prepare();
  }
  // Bands reaching below the paper or over another band.
  std::vector<std::string> Collisions() const { return BandCollisions(pages_, page_->PaperHeight() * qv01cm); }
};

}  // namespace
}  // namespace report::engine_test
