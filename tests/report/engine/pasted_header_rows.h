// Rows under kept group headers whose text reads the page, the second
// group's header and first row moving on to the next page: the fixture of
// the tests of texts pasted there. On 100 x 100 mm pages without margins.
#pragma once

#include <gtest/gtest.h>

#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class PastedHeaderRowsTest : public EngineTest {
 protected:
  // Kept groups of three rows of `row_height` below a 30 px header GH
  // (stretched as `band_stretched` says) whose text GHText (20 px at the
  // top, stretched, not clipped) is `text`, with a text Below under it:
  // the second group's header and first row move to page 2. Rows has 6
  // rows.
  TqvxMemoView* KeptGroups(const String& text, bool band_stretched, Extended row_height = 90) {
    auto* header = AddBand<TqvxGroupHeader>(u"GH", 0, 30);
    header->SetCondition(u"Rows.\"G\"");
    header->SetKeepTogether(true);
    header->SetStretched(band_stretched);
    TqvxMemoView* memo = AddMemo(header, u"GHText", text, 0, 0, 20);
    memo->SetStretchMode(smActualHeight);
    memo->SetClipped(false);
    AddMemo(header, u"Below", u"[Rows.\"G\"]", 0, 20, 10);
    header_ = header;
    rows_band_ = AddRowsMaster(u"M", 100, row_height);
    rows_->SetRangeEndCount(6);
    return memo;
  }
  TqvxGroupHeader* header_ = nullptr;
  TqvxMasterData* rows_band_ = nullptr;
};

}  // namespace
}  // namespace report::engine_test
