// A kept group's header stays with its first row when the inner header
// reprinted on new pages is made taller by its events.
#include <gtest/gtest.h>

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

class GrownHeaderKeepTest : public KeptRowsTest {};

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
    NewKeptRowsReport(1, 2);
    AddBandTo<TqvxReportTitle>(page_, u"T", 0, 30, 377);
    Showing(AddGroupTo(page_, u"GO", 40, 40, u"Rows.\"G\"", 90), u"o[Rows.\"G\"]")->SetKeepTogether(true);
    auto* inner = Showing(AddGroupTo(page_, u"GH", 90, c.grown ? 20 : 80, u"Rows.\"N\"", 90), u"g[Rows.\"N\"]");
    inner->SetReprintOnNewPage(true);
    auto* rows = AddSplitRowsTo(page_, 180, 260, rows_.get(), 90);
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
  NewKeptRowsReport(1, 1);
  AddBandTo<TqvxReportTitle>(page_, u"T", 0, 60, 377);
  Showing(AddGroupTo(page_, u"GO", 70, 150, u"Rows.\"G\"", 90), u"o[Rows.\"G\"]")->SetKeepTogether(true);
  Showing(AddGroupTo(page_, u"GH", 230, 40, u"Rows.\"N\"", 90), u"g[Rows.\"N\"]")->SetKeepTogether(true);
  AddSplitRowsTo(page_, 280, 250, rows_.get(), 90);
  Prepare();
  EXPECT_EQ(Layout(), "T@0,0 GO:o0@0,60 | GH:g1@0,0 M:1@0,40");
}

}  // namespace
}  // namespace report::engine_test
