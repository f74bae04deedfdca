// Kept group headers stay with their first row: above a row too tall for
// any page at the foot of a page column below a tall title, and when a
// footer kept with the row moves on.
#include <gtest/gtest.h>

#include "platform/core/ustring.h"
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

class KeptHeadersTest : public KeptRowsTest {};

// The group's header (kept) ends 8 above the page footer, where no line
// of the row fits; page column 2 starts as low, below the title. The
// header goes on to a fresh page (below its page header) with the row,
// which splits from there. It stayed alone at the foot of column 1, the
// row's first part in column 2.
TEST_F(KeptHeadersTest, AKeptHeaderGoesToAFreshPageWithARowWhoseFirstPartHoldsNothing) {
  const struct {
    const char* what;
    Extended title;
    Extended page_header;
    const char* layout;
  } cases[] = {
      {"no page header", 330, 0, "T@0,0 PF@0,357.95 | GH:1@0,0 M:1@0,20 M:z1@188.98,0 PF@0,357.95"},
      {"page header", 310, 20,
       "T@0,0 PH@0,310 PF@0,357.95 | PH@0,0 GH:1@0,20 M:1@0,40 M:z1@188.98,20 PF@0,357.95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewKeptRowsReport(1, 2);
    AddBandTo<TqvxReportTitle>(page_, u"T", 0, c.title);
    if (c.page_header > 0) AddBandTo<TqvxPageHeader>(page_, u"PH", 5, c.page_header, 377);
    ShowingN(AddGroupTo(page_, u"GH", 40, 20, u"Rows.\"G\"", 90))->SetKeepTogether(true);
    AddSplitRowsTo(page_, 70, 500, rows_.get(), 90);
    AddBandTo<TqvxPageFooter>(page_, u"PF", 600, 20, 377);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
  }
}

// Each row its own outer and inner group, both kept: the second outer
// header moves to page 2 on its own (the inner one does not fit below it
// on page 1), then the last row, kept with its footer, leaves no room for
// the footer. Headers, row and footer fit no page together: the footer
// goes on alone. The row and footer went on to page 3 together, leaving
// both headers alone on page 2.
TEST_F(KeptHeadersTest, AFooterKeptWithTheRowKeepsTheHeadersThatMovedBeforeIt) {
  NewKeptRowsReport(2, 1);
  AddBandTo<TqvxHeader>(page_, u"MH", 0, 160);
  for (const char16_t* name : {u"GO", u"GH"})
    ShowingN(AddGroupTo(page_, name, String(name) == u"GO" ? 20 : 40, 20, u"Rows.\"R\""))->SetKeepTogether(true);
  AddRowsTo(page_, u"M", 70, 150, rows_.get())->SetKeepFooter(true);
  auto* footer = AddBandTo<TqvxFooter>(page_, u"MF", 230, 200);
  AddTextTo(footer, u"MFText", u"end", 0, 0, 60, 20);
  Prepare();
  EXPECT_EQ(Layout(), "MH@0,0 GO:1@0,160 GH:1@0,180 M:1@0,200 | GO:2@0,0 GH:2@0,20 M:2@0,40 | MF:end@0,0");
}

// A row of band columns below an outer group header (kept, reprinted on
// new pages) and an inner one (kept) fits a fresh page only where the
// outer header is not reprinted: once the outer block breaks, it is. The
// row splits where it stands, below its headers. It went on alone to page
// 2, as if the outer header travelled with it, and split there, leaving
// both headers alone on page 1.
TEST_F(KeptHeadersTest, ARowOfColumnsReckonsTheHeadersReprintedOnceItsBlocksBreak) {
  NewKeptRowsReport(1, 1);
  AddBandTo<TqvxReportTitle>(page_, u"T", 0, 100);
  for (const char16_t* name : {u"GO", u"GH"}) {
    const bool outer = String(name) == u"GO";
    auto* group = AddBandTo<TqvxGroupHeader>(page_, name, outer ? 120 : 140, outer ? 15 : 23);
    group->SetCondition(u"Rows.\"R\"");
    group->SetKeepTogether(true);
    group->SetReprintOnNewPage(outer);
    AddTextTo(group, (String(name) + u"Text").c_str(), u"[Rows.\"N\"]", 0, 0, 60, 15);
  }
  auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 170, 350, 80);
  rows->SetDataSet(rows_.get());
  rows->SetColumns(2);
  rows->SetColumnWidth(80);
  AddTextTo(rows, u"MText", u"[Rows.\"N\"]", 0, 0, 60, 20);
  AddTextTo(rows, u"MTail", u"z[Rows.\"N\"]", 0, 330, 60, 20);
  AddBandTo<TqvxPageFooter>(page_, u"PF", 600, 20, 377);
  Prepare();
  EXPECT_EQ(Layout(), "T@0,0 GO:1@0,100 GH:1@0,115 M:1@0,138 PF@0,357.95 | GO:1@0,0 M:z1@0,15 PF@0,357.95");
}

}  // namespace
}  // namespace report::engine_test
