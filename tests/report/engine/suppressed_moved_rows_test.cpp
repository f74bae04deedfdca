// Texts suppressing repeated values on rows moved to a new page: the row
// opening the page shows its value, alone or at the head of a kept block;
// the rows below it in the block suppress as before.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/report/engine/data_band_report.h"

namespace report::engine_test {
namespace {

class SuppressedMovedRowsTest : public DataBandTest {
 protected:
  static void Suppress(TqvxBand* band) {
    static_cast<TqvxCustomMemoView*>(band->ObjectAt(0))->SetSuppressRepeated(true);
  }
  // The layout of the pages after the first.
  std::string LaterPages() const {
    const std::string layout = Layout();
    const size_t at = layout.find(" | ");
    return at == std::string::npos ? std::string() : layout.substr(at + 3);
  }
};

// A row moved on alone, with no block around it.
TEST_F(SuppressedMovedRowsTest, RowMovedAloneShowsItsValue) {
  auto* master = AddRowsMaster(u"M", 0, 60, u"[Rows.\"H\"]");
  Suppress(master);
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"H") value = Variant(rows_->RecNo() / 8);
  };
  rows_->SetRangeEndCount(8);
  Prepare();
  EXPECT_EQ(Layout(), "M:0@0 M@60 M@120 M@180 M@240 M@300 | M:0@0 M@60");
}

// A row kept with its details (H = row / 4): moved on as the first band
// of its block, whether the row itself found no room (no title) or its
// last detail did (the block moves with it), it shows its value; its
// details and the next row suppress as before.
TEST_F(SuppressedMovedRowsTest, KeptRowOpeningThePageShowsItsValue) {
  struct Case {
    Extended title;
    const char* later;
  };
  const Case cases[] = {
      {0, "M:1@0 D:d@20 D@40 M@60 D:d@80 D@100"},
      {20, "M:1@0 D:d@20 D@40 M@60 D:d@80 D@100 M@120 D:d@140 D@160"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Start();
    if (c.title > 0) AddBand<TqvxReportTitle>(u"T", 0, c.title);
    auto* master = AddRowsMaster(u"M", 30, 20, u"[Rows.\"H\"]");
    master->SetKeepTogether(true);
    Suppress(master);
    auto* detail = AddDetails(60, 20);
    static_cast<TqvxCustomMemoView*>(detail->ObjectAt(0))->SetText(u"d");
    Suppress(detail);
    detail_count = [](int) { return 2; };
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"H") value = Variant(rows_->RecNo() / 4);
    };
    rows_->SetRangeEndCount(8);
    Prepare();
    EXPECT_EQ(LaterPages(), c.later);
  }
}

// A kept group moved on: its header opens the page and shows the text it
// suppressed ("k" each time); the group's rows keep suppressing below it.
TEST_F(SuppressedMovedRowsTest, KeptGroupHeaderOpeningThePageShowsItsValue) {
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  AddMemo(group, u"GroupText", u"k")->SetSuppressRepeated(true);
  Suppress(AddRowsMaster(u"M", 30, 40, u"m"));
  rows_->SetRangeEndCount(9);
  Prepare();
  EXPECT_EQ(Layout(), "GH:k@0 M:m@20 M@60 M@100 GH@140 M:m@160 M@200 M@240 | GH:k@0 M:m@20 M@60 M@100");
}

// A kept block too tall for any page breaks where the page ends: the row
// that found no room opens the next page and shows its value, the rows
// below it suppress as before. Over a kept group (its rows waiting) and
// over a row kept with its details (a detail waiting).
TEST_F(SuppressedMovedRowsTest, RowOpeningThePageAfterABrokenBlockShowsItsValue) {
  {
    SCOPED_TRACE("group");
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
    group->SetCondition(u"Rows.\"G\"");
    group->SetKeepTogether(true);
    AddMemo(group, u"GroupText", u"k")->SetSuppressRepeated(true);
    Suppress(AddRowsMaster(u"M", 30, 40, u"m"));
    row_value_ = [](const String& field, Variant& value) {
      if (field == u"G") value = Variant(0);
    };
    rows_->SetRangeEndCount(12);
    Prepare();
    EXPECT_EQ(Layout(), "GH:k@0 M:m@20 M@60 M@100 M@140 M@180 M@220 M@260 M@300 | M:m@0 M@40 M@80 M@120");
  }
  {
    SCOPED_TRACE("details");
    Start();
    auto* master = AddRowsMaster(u"M", 0, 20, u"m");
    master->SetKeepTogether(true);
    Suppress(master);
    auto* detail = AddDetails(30, 40);
    static_cast<TqvxCustomMemoView*>(detail->ObjectAt(0))->SetText(u"d");
    Suppress(detail);
    detail_count = [](int) { return 10; };
    rows_->SetRangeEndCount(1);
    Prepare();
    EXPECT_EQ(Layout(), "M:m@0 D:d@20 D@60 D@100 D@140 D@180 D@220 D@260 D@300 | D:d@0 D@40");
  }
}

// A row whose kept child is too tall to go with it to the next page: the
// block breaks and the child opens the next page; it shows its value.
TEST_F(SuppressedMovedRowsTest, ChildOpeningThePageAfterItsBlockBrokeShowsItsValue) {
  auto* master = AddRowsMaster(u"M", 30, 250, u"m");
  Suppress(master);
  master->SetKeepChild(true);
  auto* child = AddBand<TqvxChild>(u"C", 300, 150);
  AddMemo(child, u"CText", u"c")->SetSuppressRepeated(true);
  master->SetChild(child);
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(Layout(), "M:m@0 | C:c@0 | M:m@0 | C:c@0 | M:m@0 | C:c@0");
}

// A row's child is reset by no data band: the final pass of two starts it
// afresh, as one pass does.
TEST_F(SuppressedMovedRowsTest, ChildOfTheFirstRowShowsItsValueInBothPasses) {
  for (const bool double_pass : {false, true}) {
    SCOPED_TRACE(double_pass ? "two passes" : "one pass");
    Start();
    report_->EngineOptions()->SetDoublePass(double_pass);
    auto* master = AddRowsMaster(u"M", 30, 250, u"m");
    Suppress(master);
    master->SetKeepChild(true);
    auto* child = AddBand<TqvxChild>(u"C", 300, 60);
    AddMemo(child, u"CText", u"c")->SetSuppressRepeated(true);
    master->SetChild(child);
    rows_->SetRangeEndCount(3);
    Prepare();
    EXPECT_EQ(Layout().substr(0, 19), "M:m@0 C:c@250 | M:m");
  }
}

// The last row kept with the footer moves with it to the next page, which
// it opens; it shows its value. (It printed before its block began, so
// nothing noted what it left out: blank today, "M@0 F@40".)
TEST_F(SuppressedMovedRowsTest, DISABLED_LastRowMovedWithItsKeptFooterShowsItsValue) {
  auto* master = AddRowsMaster(u"M", 30, 40, u"m");
  Suppress(master);
  master->SetKeepFooter(true);
  AddBand<TqvxFooter>(u"F", 200, 20);
  rows_->SetRangeEndCount(9);
  Prepare();
  EXPECT_EQ(Layout(), "M:m@0 M@40 M@80 M@120 M@160 M@200 M@240 M@280 | M:m@0 F@40");
}

}  // namespace
}  // namespace report::engine_test
