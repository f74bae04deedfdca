// No page is left holding only the bands printed on every page: a kept
// block that starts a fresh page right below the headers reprinted there
// gains nothing by moving on, and breaks where the page ends instead.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/classes/string_list.h"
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

class EmptyPageTest : public ReportTest {
 protected:
  std::string Layout() const { return BandsByPage(pages_, BandTextAtTop); }

  // Field N of row r is r + 1, field O 0 (one outer group), field G r
  // (each row its own inner group).
  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"O") value = Variant(0);
    if (field == u"G") value = Variant(rows_->RecNo());
  };
};

// One outer group (kept, reprinted on new pages) over two rows, each its
// own inner group (kept), the last row kept with its footer, below a page
// header that leaves 80 on a page. The second inner header and row go on
// to page 2 below the reprinted outer header, where the footer kept with
// the row does not fit. The groups end before the footer prints, so a
// page 3 reprints no header and has room for header, row and footer; yet
// the block moving there would leave page 2 empty. It breaks at the
// page's end: the footer goes on alone. Header and row went on to page 3,
// leaving page 2 with nothing but its page header, the reprinted outer
// header and the page footer.
TEST_F(EmptyPageTest, AKeptBlockBelowReprintedHeadersOfAFreshPageBreaksThere) {
  NewRowsReport(&row_value_);
  rows_->SetRangeEndCount(2);
  Band<TqvxPageHeader>(u"PH", 0, 277.95);
  auto* outer = ShowingN(AddGroupTo(page_, u"GO", 300, 30, u"Rows.\"O\""));
  outer->SetKeepTogether(true);
  outer->SetReprintOnNewPage(true);
  ShowingN(AddGroupTo(page_, u"GH", 340, 24, u"Rows.\"G\""))->SetKeepTogether(true);
  AddRowsTo(page_, u"M", 370, 20, rows_.get())->SetKeepFooter(true);
  ShowingN(Band<TqvxFooter>(u"MF", 400, 15));
  Band<TqvxPageFooter>(u"PF", 500, 20);
  Prepare();
  EXPECT_EQ(Layout(),
            "PH@0 GO:1@277.95 GH:1@307.95 M:1@331.95 PF@357.95 | "
            "PH@0 GO:2@277.95 GH:2@307.95 M:2@331.95 PF@357.95 | "
            "PH@0 MF:2@277.95 PF@357.95");
}

}  // namespace
}  // namespace report::engine_test
