// A text reading the page keeps the rows the datasets stand on only where
// the engine may calculate it again after they moved on; on 100 x 100 mm
// pages without margins.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/report_options.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

// A dataset that never moves and counts the rows kept of it, noting the
// row `rows` stood on each time when given.
class CountingDataSet : public TqvxUserDataSet {
 public:
  CountingDataSet() : TqvxUserDataSet(nullptr) {}
  std::unique_ptr<KeptRow> KeepRow() override {
    ++kept;
    if (rows != nullptr) kept_at.push_back(rows->RecNo());
    return TqvxUserDataSet::KeepRow();
  }
  int kept = 0;
  TqvxDataSet* rows = nullptr;
  std::vector<int32_t> kept_at;
};

class KeptRowsNeedTest : public EngineTest {
 protected:
  // The cells of every page, pages separated by "|".
  std::string Cells() const {
    return NamedTextsByPage(pages_, u"Cell");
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

// Nothing keeps rows where nothing moves any more: the rows of a kept group
// printed after it broke over a page (too tall for one), nor the details
// of rows with vertical cells once these were laid out.
TEST_F(KeptRowsNeedTest, NothingKeepsRowsWhereNothingMovesAnyMore) {
  {
    SCOPED_TRACE("a kept group broken over a page");
    CountingDataSet counted;
    counted.SetUserName(u"Counted");
    counted.rows = rows_.get();
    report_->DataSets()->Add(&counted);
    rows_->SetRangeEndCount(12);
    // (Not the first band: the report's top begins no kept block.)
    AddBand<TqvxReportTitle>(u"T", 0, 20);
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 30, 20);
    group->SetCondition(u"Rows.\"X\"");
    group->SetKeepTogether(true);
    AddRowsMaster(u"M", 100, 60, u"[Page#]:[Rows.\"N\"]");
    Prepare();
    // Rows 1 to 5 fill page 1 below the title and the header.
    EXPECT_EQ(Cells(), "1:1 1:2 1:3 1:4 1:5 | 2:6 2:7 2:8 2:9 2:10 2:11 | 3:12 ");
    // (The sixth row is calculated before the block breaks.)
    ASSERT_FALSE(counted.kept_at.empty());
    EXPECT_LE(counted.kept_at.back(), 5);
    report_.reset();
  }
  {
    SCOPED_TRACE("details of rows with vertical cells");
    NewReport();
    CountingDataSet counted;
    counted.SetUserName(u"Counted");
    report_->DataSets()->Add(&counted);
    rows_->SetRangeEndCount(3);
    AddRowsMaster(u"M", 40, 60);
    AddMemo(page_->FindObject(u"M"), u"VCell", u"v[Rows.\"N\"]", 110, 0)->SetWidth(40);
    auto* vertical = AddBand<TqvxMasterData>(u"V", 0, 0);
    vertical->SetVertical(true);
    vertical->SetBounds(100, 0, 60, 300);
    vertical->SetRowCount(2);
    auto* detail = AddBand<TqvxDetailData>(u"D", 120, 20);
    detail->SetRowCount(1);
    AddMemo(detail, u"Page", u"[Page#]");
    Prepare();
    EXPECT_EQ(counted.kept, 0);
    report_.reset();
  }
}

}  // namespace
}  // namespace report::engine_test
