// A text calculated again where its row moved on, after its datasets moved
// on, reads its own row for a name it reads only there; on 100 x 100 mm
// pages without margins.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/db/field_defs.h"
#include "report/engine/engine.h"
#include "report/model/db_dataset.h"
#include "report/model/memo_view.h"
#include "tests/platform/db/test_dataset.h"
#include "tests/report/engine/engine_fixture.h"
#include "tests/report/engine/report_builder.h"

namespace report::engine_test {
namespace {

class KeptRowsReplayTest : public EngineTest {
 protected:
  // The texts named Cell of every page, pages separated by "|".
  std::string Cells() const {
    return NamedTextsByPage(pages_, u"Cell");
  }

  // Groups of three rows of `data` kept together, the header 20 tall, the
  // rows 60 tall: rows 4 and 5 move on with the sixth, which does not fit
  // page 1.
  void BuildKeptGroups(TqvxDataSet* data, const String& cell) {
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
    group->SetCondition(data->UserName() + u".\"G\"");
    group->SetKeepTogether(true);
    AddRowsMaster(u"M", 100, 60, cell)->SetDataSet(data);
  }
};

// A text column (a memo) is kept with the row as the other columns are:
// the moved row reads its own.
TEST_F(KeptRowsReplayTest, AMovedRowReadsItsOwnTextColumn) {
  platform::testing::TTestDataSet table;
  table.FieldDefs()->Add(u"G", platform::ftInteger, 0);
  table.FieldDefs()->Add(u"M", platform::ftWideMemo, 0);
  table.Open();
  for (int r = 0; r < 6; ++r) table.AppendRecord({Variant(r / 3), Variant(WithNumber(u"m", r + 1))});
  TqvxDBDataSet data(nullptr);
  data.SetUserName(u"Data");
  data.SetDataSet(&table);
  report_->DataSets()->Add(&data);
  BuildKeptGroups(&data, u"[IIF(<Page#> > 1, <Data.\"M\">, '-')]");
  Prepare();
  EXPECT_EQ(Cells(), "- - - | m4 m5 m6 ");
  report_.reset();
}

// The table is closed and opened again with its columns in another order
// (its query changed) while the rows kept wait to move: they are read by
// the columns' names.
TEST_F(KeptRowsReplayTest, AMovedRowReadsItsColumnsByNameAfterTheTableReopenedInAnotherOrder) {
  platform::testing::TTestDataSet table;
  // Rows G (row / 3), N (row + 1) and S ("s" and N), the columns in `order`.
  const auto fill = [&table](const std::u16string& order) {
    table.FieldDefs()->Clear();
    for (const char16_t column : order)
      table.FieldDefs()->Add(String(1, column), column == u'S' ? platform::ftString : platform::ftInteger,
                             column == u'S' ? 10 : 0);
    table.Open();
    while (!table.IsEmpty()) table.Delete();
    for (int r = 0; r < 6; ++r) {
      table.Append();
      table.FieldByName(u"G")->SetValue(Variant(r / 3));
      table.FieldByName(u"N")->SetValue(Variant(r + 1));
      table.FieldByName(u"S")->SetValue(Variant(WithNumber(u"s", r + 1)));
      table.Post();
    }
  };
  fill(u"GNS");
  TqvxDBDataSet data(nullptr);
  data.SetUserName(u"Data");
  data.SetDataSet(&table);
  report_->DataSets()->Add(&data);
  BuildKeptGroups(&data, u"[IIF(<Page#> > 1, <Data.\"N\">, 0)]:[IIF(<Page#> > 1, <Data.\"S\">, '-')]");
  report_->OnBeforePrint = [&table, &fill](TqvxReportComponent* sender) {
    if (sender->Name() != u"M" || table.RecNo() != 6) return;
    table.Close();
    fill(u"SGN");
    table.SetRecNo(6);
  };
  Prepare();
  EXPECT_EQ(Cells(), "0:- 0:- 0:- | 4:s4 5:s5 6:s6 ");
  report_.reset();
}

// The details of a last row kept with its footer move on with it, also
// where each of them is kept with a footer of its own printed after it:
// they read their own rows where they land.
TEST_F(KeptRowsReplayTest, TheDetailsOfALastRowMovedWithItsFooterReadTheirOwnRows) {
  TqvxUserDataSet details(nullptr);
  details.SetUserName(u"Det");
  details.SetRangeEnd(reCount);
  details.SetRangeEndCount(3);
  std::function<void(const String&, Variant&)> value = [&details](const String& field, Variant& v) {
    if (field == u"N") v = Variant(details.RecNo() + 1);
  };
  details.OnGetValue = TqvxGetValueEvent::Of(&value);
  report_->DataSets()->Add(&details);
  rows_->SetRangeEndCount(2);
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
  master->SetDataSet(rows_.get());
  master->SetKeepFooter(true);
  auto* detail = AddBand<TqvxDetailData>(u"D", 100, 20);
  detail->SetDataSet(&details);
  detail->SetKeepFooter(true);
  detail->SetFooterAfterEach(true);
  AddMemo(detail, u"Cell", u"[IIF(<Page#> > 1, <Det.\"N\">, 0)]");
  AddBand<TqvxFooter>(u"DF", 150, 20);
  // 140 a row with its details: the second does not fit with the footer.
  AddBand<TqvxFooter>(u"MF", 200, 100);
  Prepare();
  EXPECT_EQ(Cells(), "0 0 0 | 1 2 3 ");
  report_.reset();
}

// A row of band columns moved on whole, the room taken below its last
// row, shows the page it lands on and reads its own rows there, also below
// a page header printed at the break.
TEST_F(KeptRowsReplayTest, ARowOfColumnsMovedWholeShowsItsNewPageAndReadsItsOwnRows) {
  for (const bool page_header : {false, true}) {
    SCOPED_TRACE(page_header ? "page header" : "no page header");
    NewReport();
    rows_->SetRangeEndCount(4);
    if (page_header) AddMemo(AddBand<TqvxPageHeader>(u"PH", 0, 20), u"Head", u"[Page#]");
    TqvxMasterData* master =
        InColumns(AddRowsMaster(u"M", 100, 60, u"[Page#]:[IIF(<Page#> > 1, <Rows.\"N\">, 0)]"), 2, 100);
    report_->OnAfterPrint = [this, master](TqvxReportComponent* sender) {
      if (sender == master && rows_->RecNo() == 3) report_->Engine()->SetCurY(report_->Engine()->CurY() + 280);
    };
    Prepare();
    EXPECT_EQ(Cells(), "1:0 1:0 | 2:3 2:4 ");
    report_.reset();
  }
}

}  // namespace
}  // namespace report::engine_test
