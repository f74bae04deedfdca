// A text reading the page keeps the rows the datasets stand on only where
// the engine may calculate it again after they moved on; on 100 x 100 mm
// pages without margins.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/report_options.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

// A dataset that never moves and counts the rows kept of it.
class CountingDataSet : public TqvxUserDataSet {
 public:
  CountingDataSet() : TqvxUserDataSet(nullptr) {}
  std::unique_ptr<KeptRow> KeepRow() override {
    ++kept;
    return TqvxUserDataSet::KeepRow();
  }
  int kept = 0;
};

class KeptRowsNeedTest : public EngineTest {
 protected:
  // The cells of every page, pages separated by "|".
  std::string Cells() const {
    std::string out;
    int last = 0;
    ForEachText(pages_, [&](int page, TqvxComponent*, TqvxCustomMemoView* memo) {
      if (memo->Name() != u"Cell") return;
      if (page != last) out += "| ";
      last = page;
      out += ShownText(memo) + " ";
    });
    return out;
  }
};

// Rows printed where they were calculated keep nothing, in either pass;
// rows that may move on with a block, or with the footer kept with the
// last row, keep theirs.
TEST_F(KeptRowsNeedTest, RowsAreKeptOnlyWhereTheyMayBeCalculatedAgainAfterAMove) {
  const struct {
    const char* what;
    bool double_pass;
    bool kept_group;
    bool keep_footer;
    bool keeps;
  } cases[] = {
      {"rows alone", false, false, false, false},
      {"rows alone, double pass", true, false, false, false},
      {"kept group", false, true, false, true},
      {"footer kept with the last row", false, false, true, true},
      {"footer kept with the last row, double pass", true, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    CountingDataSet counted;
    counted.SetUserName(u"Counted");
    report_->DataSets()->Add(&counted);
    report_->EngineOptions()->SetDoublePass(c.double_pass);
    rows_->SetRangeEndCount(12);
    if (c.kept_group) {
      auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
      group->SetCondition(u"Rows.\"G\"");
      group->SetKeepTogether(true);
    }
    TqvxMasterData* master = AddRowsMaster(u"M", 100, 60, u"[Page#]:[Rows.\"N\"]");
    master->SetKeepFooter(c.keep_footer);
    AddBand<TqvxFooter>(u"MF", 200, 40);
    Prepare();
    EXPECT_EQ(counted.kept > 0, c.keeps) << counted.kept;
    report_.reset();
  }
}

// The last row, moved on with the footer kept with it after the dataset
// went past it, reads its own row for a name it reads only there.
TEST_F(KeptRowsNeedTest, ALastRowMovedWithItsFooterReadsItsOwnRow) {
  for (const bool double_pass : {false, true}) {
    SCOPED_TRACE(double_pass ? "double pass" : "single pass");
    NewReport();
    report_->EngineOptions()->SetDoublePass(double_pass);
    rows_->SetRangeEndCount(6);
    TqvxMasterData* master = AddRowsMaster(u"M", 100, 60, u"[IIF(<Page#> > 1, <Rows.\"N\">, 0)]");
    master->SetKeepFooter(true);
    AddBand<TqvxFooter>(u"MF", 200, 40);
    Prepare();
    EXPECT_EQ(Cells(), "0 0 0 0 0 | 6 ");
  }
}

}  // namespace
}  // namespace report::engine_test
