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

}  // namespace
}  // namespace report::engine_test
