// A kept group header that is the report's first band is not kept (moved
// on, it would leave the first page empty), yet its first row's line
// taller than the paper prints with it, cut there, as the next group's
// does: put off, it found no more room on the next page and left the
// header alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "report/model/preview_base.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class FirstBandKeepTest : public EngineTest {
 protected:
  // The group header G (20 high, keyed on N, kept together as `kept`
  // says) and two rows of M, a stretched band that may split.
  TqvxMasterData* StartGroupRows(bool kept) {
    rows_->SetRangeEndCount(2);
    auto* header = AddBand<TqvxGroupHeader>(u"G", 100, 20);
    header->SetCondition(u"Rows.\"N\"");
    header->SetKeepTogether(kept);
    AddMemo(header, u"Head", u"g[Rows.\"N\"]");
    TqvxMasterData* rows = AddBand<TqvxMasterData>(u"M", 200, 30);
    rows->SetDataSet(rows_.get());
    rows->SetStretched(true);
    rows->SetAllowSplit(true);
    return rows;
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
};

TEST_F(FirstBandKeepTest, AKeptHeaderAtTheTopPrintsWithItsRowsCutFirstLine) {
  const struct {
    const char* what;
    bool kept;
    std::function<void(TqvxMasterData*)> build;
    std::string layout;
  } cases[] = {
      {"a line at the row's top", true, [](TqvxMasterData* rows) { AddBig(rows, u"A B", 0); },
       "G:g1@0 M:A@20 | M:B@0 | G:g2@0 M:A@20 | M:B@0"},
      {"a line below a small text", true,
       [](TqvxMasterData* rows) {
         AddMemo(rows, u"Small", u"s[Rows.\"N\"]", 0, 0, 20);
         AddBig(rows, u"A B", 20);
       },
       "G:g1@0 M:s1@20 | M:B@0 | G:g2@0 M:s2@20 | M:B@0"},
      // A header not kept goes on without its row, as it did.
      {"a header not kept", false, [](TqvxMasterData* rows) { AddBig(rows, u"A B", 0); },
       "G:g1@0 | M:A@0 | M:B@0 | G:g2@0 | M:A@0 | M:B@0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    c.build(StartGroupRows(c.kept));
    // A run past this many pages does not end.
    report_->OnProgress = [this](TqvxReport*, report::TqvxProgressType type, int count) {
      if (type == report::ptRunning && count > 30) report_->SetTerminated(true);
    };
    Prepare();
    EXPECT_EQ(BandsByPage(pages_, BandTextAtTop), c.layout);
    EXPECT_EQ(BandCollisions(pages_, page_->PaperHeight() * qv01cm), std::vector<std::string>());
  }
}

}  // namespace
}  // namespace report::engine_test
