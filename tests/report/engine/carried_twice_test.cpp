// A part carried on past the end of a page that does not fit the next
// page either and is cut there again.
#include <gtest/gtest.h>

#include <string>

#include "report/engine/preview_pages.h"
#include "report/model/page.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/row_over_subreport.h"

namespace report::engine_test {
namespace {

class CarriedTwiceTest : public RowOverSubreportTest {
 protected:
  // On a page 100 wide and 60 mm (226.77) high without margins, below a
  // title of 20 and a page header of 37: group header GH (17, reprinted,
  // its events making it 100 from its second print on) over one row M of
  // 10 with a subreport printing `inner_rows` rows Inner of 10 below it
  // (or on it), each with an outline entry, kept with child C of 10; a
  // column footer and a page footer of 15 counting the rows of M and of
  // Inner; `columns` page columns; with `page_outline`, entries for M and
  // every page too.
  void Build(int columns, bool on_parent = false, int inner_rows = 12, bool page_outline = false) {
    BuildRowOverSubreport({.page_height = 60,
                           .grown = 100,
                           .child = 10,
                           .inner_rows = inner_rows,
                           .inner_height = 10,
                           .columns = columns,
                           .on_parent = on_parent,
                           .page_outline = page_outline});
  }
};

// The row fits page 1 alone, not with its child: both move to page 2
// below the header reprinted there, which its events make 100 high. The
// row with its eleven subreport rows printed on it (120) is cut where the
// page ends (196.77): rows 5-11 go on in a part (70) that does not fit
// the next page (or column) below that header either and is cut again:
// rows 10 and 11 go on to page 3 (three in one page column, two in two).
// Each row counts, and has its outline entry, where it prints (the second
// cut's rows counted where the part was cut again: "0 7" there, "0 0"
// below; the entries of the rows carried on stayed where the row was
// cut, at 187-247 on page 2, past its paper).
TEST_F(CarriedTwiceTest, RowsOfAPartCutAgainCountAndHaveTheirEntriesWhereTheyPrint) {
  const struct {
    int columns;
    const char* column_counts;
    const char* page_counts;
    const char* outline;
  } cases[] = {
      {1, "0 0 | 1 4 | 0 5 | 0 2", "0 0 | 1 4 | 0 5 | 0 2",
       " 1@1,147 2@1,157 3@1,167 4@1,177 5@2,137 6@2,147 7@2,157 8@2,167 9@2,177 10@3,137 11@3,147"},
      {2, "0 0 | 1 4 0 5 | 0 2", "0 0 | 1 9 | 0 2",
       " 1@1,147 2@1,157 3@1,167 4@1,177 5@1,137 6@1,147 7@1,157 8@1,167 9@1,177 10@2,137 11@2,147"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    Build(c.columns, true, 11);
    EXPECT_EQ(BandTexts(pages_, u"CF"), c.column_counts);
    EXPECT_EQ(BandTexts(pages_, u"PF"), c.page_counts);
    EXPECT_EQ(OutlineTree(pages_->Outline()), c.outline);
  }
}

// With an entry for every page, the subreport rows carried on (printed on
// the row or below it) lie under the entry of the page they print on, as
// those of a row printed whole there do; those carried into the next column of the same page stay
// under the row's entry. They stayed under the row's entry, beneath the
// entry of the page it was cut on (rows 5-11 under page 2's), so that the
// outline reached them through a page before theirs.
TEST_F(CarriedTwiceTest, RowsOfAPartCarriedOnLieUnderTheEntryOfTheirPage) {
  const struct {
    int columns;
    bool on_parent;
    const char* outline;
  } cases[] = {
      {1, true,
       " P@0,0 P@1,0 { M@1,137 { 1@1,147 2@1,157 3@1,167 4@1,177 } } P@2,0 { 5@2,137 6@2,147 7@2,157 8@2,167"
       " 9@2,177 } P@3,0 { 10@3,137 11@3,147 }"},
      {2, true,
       " P@0,0 P@1,0 { M@1,137 { 1@1,147 2@1,157 3@1,167 4@1,177 5@1,137 6@1,147 7@1,157 8@1,167 9@1,177 } }"
       " P@2,0 { 10@2,137 11@2,147 }"},
      {1, false,
       " P@0,0 P@1,0 { M@1,137 { 1@1,147 2@1,157 3@1,167 4@1,177 } } P@2,0 { 5@2,137 6@2,147 7@2,157 8@2,167"
       " 9@2,177 } P@3,0 { 10@3,137 11@3,147 }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + (c.on_parent ? " columns, on the row" : " columns, below it"));
    Build(c.columns, c.on_parent, 11, true);
    EXPECT_EQ(OutlineTree(pages_->Outline()), c.outline);
  }
}

// The same with the subreport's rows printed below the row, as bands of
// their own: those carried on twice count where they print too.
TEST_F(CarriedTwiceTest, RowBandsOfAPartCutAgainCountWhereTheyPrint) {
  Build(1);
  EXPECT_EQ(BandTexts(pages_, u"CF"), "0 0 | 1 4 | 0 5 | 0 3");
  EXPECT_EQ(OutlineTree(pages_->Outline()),
            " 1@1,147 2@1,157 3@1,167 4@1,177 5@2,137 6@2,147 7@2,157 8@2,167 9@2,177 10@3,137 11@3,147 12@3,157");
}

}  // namespace
}  // namespace report::engine_test
