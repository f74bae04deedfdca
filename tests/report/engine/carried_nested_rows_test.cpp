// Rows of a subreport printed below a kept row (not on it) that a cut
// where the page ends carries on to the next page.
#include <gtest/gtest.h>

#include "report/engine/preview_pages.h"
#include "report/model/page.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/row_over_subreport.h"

namespace report::engine_test {
namespace {

class CarriedNestedRowsTest : public RowOverSubreportTest {
 protected:
  // On a page 100 wide and 40 mm (151.18) high without margins, below a
  // title of 20 and a page header of 37: group header GH (17, reprinted,
  // its events making it 55 from its second print on) over one row M of
  // 10 with a subreport printing three rows Inner of 15 below it, each
  // with an outline entry, kept with child C of 21; a column footer and a
  // page footer of 15 counting the rows of M and of Inner.
  void Build(int columns) {
    BuildRowOverSubreport(
        {.page_height = 40, .grown = 55, .child = 21, .inner_rows = 3, .inner_height = 15, .columns = columns});
  }
};

// The row, its subreport's rows and its child do not fit page 1 together
// and move to page 2, reckoned below the header reprinted there as high
// as it printed (17). Its events make it 55 there, and the block is cut
// where the footers begin (121.18): the second subreport row (117-132),
// whose text goes on whole, and the third go on in the pages after it
// (one page column) or in the next column, below the header reprinted
// there (two). Each counts and has its outline entry where its text
// prints, and the column footer follows the first row's (117), not the
// cut.
TEST_F(CarriedNestedRowsTest, SubreportRowsCarriedOnCountAndHaveTheirEntriesWhereTheyPrint) {
  const struct {
    int columns;
    const char* counts;
    const char* outline;
  } cases[] = {
      {1, "0 0 | 1 1 | 0 1 | 0 1 | 0 0", " 1@1,102 2@2,92 3@3,92"},
      {2, "0 0 | 1 1 0 1 | 0 1 0 0", " 1@1,102 2@1,92 3@2,92"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    Build(c.columns);
    EXPECT_EQ(BandTexts(pages_, u"CF"), c.counts);
    EXPECT_EQ(OutlineTree(pages_->Outline()), c.outline);
    TqvxReportPage* page = pages_->PageAt(1);
    for (int i = 0; i < page->ObjectCount(); ++i)
      if (page->ObjectAt(i)->Name() == u"CF" && page->ObjectAt(i)->Left() == 0) {
        EXPECT_EQ(Number(page->ObjectAt(i)->Top()), "117");
      }
  }
  // Every page's footer counts the rows of its page.
  Build(1);
  EXPECT_EQ(BandTexts(pages_, u"PF"), "0 0 | 1 1 | 0 1 | 0 1 | 0 0");
}

}  // namespace
}  // namespace report::engine_test
