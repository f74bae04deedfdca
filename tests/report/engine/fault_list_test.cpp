// Faults found in reports built as a designer would, each shown by the
// smallest report that has it.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class FaultListTest : public EngineTest {
 protected:
  // Every page as "Name:text@top" of its bands, pages separated by " | ".
  std::string Layout() const {
    return BandsByPage(pages_, [](TqvxComponent* band) {
      const std::string text = FirstText(band);
      return Utf8(band->Name()) + (text.empty() ? "" : ":" + text) + "@" + Number(band->Top());
    });
  }
  // The dataset Details: `detail_count(row)` rows under row `row` (0-based)
  // of Rows.
  TqvxUserDataSet* AddDetails() {
    details_ = std::make_unique<TqvxUserDataSet>(nullptr);
    details_->SetUserName(u"Details");
    details_->SetRangeEnd(reLast);
    details_->OnCheckEOF = TqvxCheckEOFEvent::Of(&details_eof_);
    report_->DataSets()->Add(details_.get());
    return details_.get();
  }

  std::function<int(int)> detail_count = [](int) { return 1; };

 private:
  std::unique_ptr<TqvxUserDataSet> details_;
  std::function<void(platform::TObject*, bool&)> details_eof_ = [this](platform::TObject*, bool& eof) {
    eof = details_->RecNo() >= detail_count(rows_->RecNo());
  };
};

// With PrintIfDetailEmpty off, a group whose last rows are left out ends
// on its last printed row. Its footer, moved to the next page, is
// calculated there, and so is its header reprinted above it: not on the
// left-out rows of the next group read meanwhile.
TEST_F(FaultListTest, AHeaderReprintedAboveTheFooterOfAGroupEndingInLeftOutRowsShowsItsGroup) {
  // Rows 1-9 are G0, 10-11 G1; rows 9 and 10 have no details.
  TqvxUserDataSet* details = AddDetails();
  detail_count = [](int row) { return row == 8 || row == 9 ? 0 : 1; };
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo() < 9 ? 0 : 1);
  };
  rows_->SetRangeEndCount(11);

  auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 40);
  group->SetCondition(u"Rows.\"G\"");
  group->SetReprintOnNewPage(true);
  AddMemo(group, u"GroupText", u"G[Rows.\"G\"] at [Rows.\"N\"]");
  auto* master = AddRowsMaster(u"M", 50, 20);
  master->SetPrintIfDetailEmpty(false);
  auto* detail = AddBand<TqvxDetailData>(u"D", 80, 20);
  detail->SetDataSet(details);
  AddMemo(detail, u"DetailText", u"d");
  AddMemo(AddBand<TqvxGroupFooter>(u"GF", 110, 20), u"GroupEnd",
          u"end of G[Rows.\"G\"] last [Rows.\"N\"] count [COUNT(M)]");
  Prepare();
  // Rows 1-8 and their details fill page 1 to 360: the footer (20) goes on.
  EXPECT_EQ(Layout(),
            "GH:G0 at 1@0 M:1@40 D:d@60 M:2@80 D:d@100 M:3@120 D:d@140 M:4@160 D:d@180 M:5@200 D:d@220 M:6@240 "
            "D:d@260 M:7@280 D:d@300 M:8@320 D:d@340 | GH:G0 at 8@0 GF:end of G0 last 8 count 8@40 "
            "GH:G1 at 11@60 M:11@100 D:d@120 GF:end of G1 last 11 count 1@140");
}

}  // namespace
}  // namespace report::engine_test
