// A kept group's header stays with its first row when the inner header
// reprinted on new pages is made taller by its events.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/classes/string_list.h"
#include "platform/core/sysstr.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;
using platform::Variant;

class GrownHeaderKeepTest : public ReportTest {
 protected:
  // One 100 x 100 mm page without margins in two page columns 90 wide,
  // over `count` rows of Rows: field N of row r is r + 1, field G r / 3.
  void Start(int count) {
    report_ = NewTestReport(pages_);
    page_ = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page1", 100, 100);
    page_->SetColumns(2);
    page_->SetColumnWidth(90);
    rows_ = AddRowsDataSet(report_.get(), &row_value_);
    rows_->SetRangeEndCount(count);
  }
  void Prepare() { ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text()); }

  // Every page as "Name:text@left,top" of its bands, pages separated by
  // " | ".
  std::string Layout() const {
    return BandsByPage(pages_, [](TqvxComponent* band) {
      const std::string text = FirstText(band);
      return Utf8(band->Name()) + (text.empty() ? "" : ":" + text) + "@" + Number(band->Left()) + "," +
             Number(band->Top());
    });
  }

  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant(rows_->RecNo() / 3);
  };
};

// Below a title, an outer group header (kept) and an inner one (reprinted
// on new pages) 80 high, a row of 260 (split allowed) does not fit the
// rest of page column 1. Alone below the reprinted inner header it fits
// column 2; with both headers it fits neither column 2 nor a fresh page,
// so the block breaks where column 1 ends: the row splits below its
// headers. It went alone to column 2, leaving the kept header in column 1
// (the inner header designed 80 or made 80 by its events; the row kept
// with its child or not).
TEST_F(GrownHeaderKeepTest, ARowThatFitsNowhereWithItsKeptHeaderSplitsBelowIt) {
  const struct {
    const char* what;
    bool grown;
    bool child;
    const char* layout;
  } cases[] = {
      {"designed", false, false, "T@0,0 GO:o0@0,30 GH:g1@0,70 M:1@0,150 GH:g1@188.98,30 M:z1@188.98,110"},
      {"grown", true, false, "T@0,0 GO:o0@0,30 GH:g1@0,70 M:1@0,150 GH:g1@188.98,30 M:z1@188.98,110"},
      {"grown, kept with its child", true, true,
       "T@0,0 GO:o0@0,30 GH:g1@0,70 M:1@0,150 GH:g1@188.98,30 M:z1@188.98,110 C@188.98,142.05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(1);
    AddBandTo<TqvxReportTitle>(page_, u"T", 0, 30, 377);
    auto* outer = AddBandTo<TqvxGroupHeader>(page_, u"GO", 40, 40, 90);
    outer->SetCondition(u"Rows.\"G\"");
    outer->SetKeepTogether(true);
    AddTextTo(outer, u"GOText", u"o[Rows.\"G\"]", 0, 0, 60, 20);
    auto* inner = AddBandTo<TqvxGroupHeader>(page_, u"GH", 90, c.grown ? 20 : 80, 90);
    inner->SetCondition(u"Rows.\"N\"");
    inner->SetReprintOnNewPage(true);
    AddTextTo(inner, u"GHText", u"g[Rows.\"N\"]", 0, 0, 60, 20);
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 180, 260, 90);
    rows->SetDataSet(rows_.get());
    rows->SetAllowSplit(true);
    AddTextTo(rows, u"MText", u"[Rows.\"N\"]", 0, 0, 60, 20);
    AddTextTo(rows, u"MTail", u"z[Rows.\"N\"]", 0, 240, 60, 20);
    if (c.child) {
      rows->SetChild(AddBandTo<TqvxChild>(page_, u"C", 450, 8, 90));
      rows->SetKeepChild(true);
    }
    if (c.grown)
      report_->OnBeforePrint = [inner](TqvxReportComponent* sender) {
        if (sender == inner) inner->SetHeight(80);
      };
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
  }
}

// Below a title, an outer group header (kept) and an inner one (kept)
// with a row of 250 (split allowed) fit no page; the inner header and the
// row fit a fresh page. That block moves on with the row, whole: the row
// does not split below the outer header, which stays alone.
TEST_F(GrownHeaderKeepTest, ARowMovesOnWithTheInnerKeptHeaderThatFitsAFreshPage) {
  Start(1);
  page_->SetColumns(1);
  AddBandTo<TqvxReportTitle>(page_, u"T", 0, 60, 377);
  auto* outer = AddBandTo<TqvxGroupHeader>(page_, u"GO", 70, 150, 90);
  outer->SetCondition(u"Rows.\"G\"");
  outer->SetKeepTogether(true);
  AddTextTo(outer, u"GOText", u"o[Rows.\"G\"]", 0, 0, 60, 20);
  auto* inner = AddBandTo<TqvxGroupHeader>(page_, u"GH", 230, 40, 90);
  inner->SetCondition(u"Rows.\"N\"");
  inner->SetKeepTogether(true);
  AddTextTo(inner, u"GHText", u"g[Rows.\"N\"]", 0, 0, 60, 20);
  auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 280, 250, 90);
  rows->SetDataSet(rows_.get());
  rows->SetAllowSplit(true);
  AddTextTo(rows, u"MText", u"[Rows.\"N\"]", 0, 0, 60, 20);
  AddTextTo(rows, u"MTail", u"z[Rows.\"N\"]", 0, 230, 60, 20);
  Prepare();
  EXPECT_EQ(Layout(), "T@0,0 GO:o0@0,60 | GH:g1@0,0 M:1@0,40");
}

}  // namespace
}  // namespace report::engine_test
