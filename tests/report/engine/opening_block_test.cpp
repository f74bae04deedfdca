// A kept block that begins right below the bands a page opened with, an
// outer group's reprinted header among them: where the next page column
// has no room for it below that header, it breaks there.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/core/sysstr.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;
using platform::Variant;

class OpeningBlockTest : public ReportTest {
 protected:
  // Every page as "Name:text@left,top" of its bands, pages separated by
  // " | ".
  std::string Layout() const { return BandsByPage(pages_, BandTextAtPlace); }

  // Field N of row r is r + 1, field O 0 (one outer group), field G r
  // (each row its own inner group).
  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"O") value = Variant(0);
    if (field == u"G") value = Variant(rows_->RecNo());
  };
};

// One outer group (kept, reprinted on new pages) over three rows, each
// its own inner group (kept), the last row kept with its footer, in two
// page columns below a page header that leaves 80 in each; the page has
// an outline entry. The third inner header finds no room in column 2 and
// moves on alone to page 2, below the reprinted outer header: its outline
// entry goes under page 2's. Below the row the footer finds no room; the
// outer group goes on with the row, and column 2 has no room for its
// header with header, row and footer: the block breaks there, the footer
// alone in column 2 (it moved there, leaving the outer header alone).
TEST_F(OpeningBlockTest, KeptHeadersAtAPagesTopBelowTheOuterHeaderBreakWhereTheNextColumnHasNoRoomForBoth) {
  NewRowsReport(&row_value_);
  rows_->SetRangeEndCount(3);
  page_->SetColumns(2);
  page_->SetColumnWidth(90);
  page_->SetOutlineText(u"'P'");
  AddBandTo<TqvxPageHeader>(page_, u"PH", 0, 277.95, 377);
  auto* outer = ShowingN(AddGroupTo(page_, u"GO", 300, 30, u"Rows.\"O\""));
  outer->SetKeepTogether(true);
  outer->SetReprintOnNewPage(true);
  outer->SetOutlineText(u"'go'");
  auto* inner = ShowingN(AddGroupTo(page_, u"GH", 340, 24, u"Rows.\"G\""));
  inner->SetKeepTogether(true);
  inner->SetOutlineText(u"Rows.\"N\"");
  AddRowsTo(page_, u"M", 370, 20, rows_.get())->SetKeepFooter(true);
  ShowingN(Band<TqvxFooter>(u"MF", 400, 15));
  AddBandTo<TqvxPageFooter>(page_, u"PF", 500, 20, 377);
  Prepare();
  EXPECT_EQ(Layout(),
            "PH@0,0 GO:1@0,277.95 GH:1@0,307.95 M:1@0,331.95 "
            "GO:2@188.98,277.95 GH:2@188.98,307.95 M:2@188.98,331.95 PF@0,357.95 | "
            "PH@0,0 GO:3@0,277.95 GH:3@0,307.95 M:3@0,331.95 MF:3@188.98,277.95 PF@0,357.95");
  EXPECT_EQ(OutlineTree(pages_->Outline()), " P@0,0 { go@0,278 { 1@0,308 2@0,308 } } P@1,0 { 3@1,308 }");
}

}  // namespace
}  // namespace report::engine_test
