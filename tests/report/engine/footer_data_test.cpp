// Page and column footers that grow with the data they show: a footer ending
// a page or column shows the last row printed there (not the row a break
// moves on), and the room kept above it follows the data it prints, so
// that it covers no row.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/string_list.h"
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

// Three rows "M" whose text has `lines` lines, the first the row's
// number; the footer shows that number and `footer_lines` more lines.
struct Case {
  const char* name;
  bool column_footer;  // else a page footer
  int columns;         // page columns
  bool group;          // a group header above every row
  bool start_new_page;
  std::vector<int> lines;
  std::vector<int> footer_lines;
  // The group of each row, groups kept together (else none).
  std::vector<int> kept_groups = {};
  int band_columns = 1;  // the rows' own columns
};

class FooterDataTest : public FooterRowsTest {
 protected:
  void Build(const Case& c) {
    NewFooterRowsReport(static_cast<int>(c.lines.size()));
    page_->SetColumns(c.columns);
    if (c.columns > 1) page_->SetColumnWidth(50);
    if (c.group) AddGroupTo(page_, u"GH", 0, 20, u"Rows.\"N\"");
    if (!c.kept_groups.empty()) AddKeptGroup();
    AddLineRows(c.band_columns)->SetStartNewPage(c.start_new_page);
    AddCountingFooter(c.column_footer);
    ShowLines(c.lines, c.footer_lines, c.kept_groups);
  }

  // Every footer shows the last row printed above it on its page (in its
  // column) and counts the rows that began there; no band covers another.
  void ExpectFootersOfTheirRows(const Case& c) {
    std::string last_row;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      std::string shown;
      std::string expected;
      int count = 0;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        const std::string text = FirstText(band);
        const std::string first_line = text.substr(0, text.find('\r'));
        if (band->Name() == u"M") {
          // A split row's later parts begin with its lines "t"; it counts
          // where its first part printed.
          if (first_line != "t") {
            last_row = first_line;
            ++count;
          }
        } else if (band->Name() == u"F") {
          shown += " " + first_line + "/" + FooterCount(band);
          expected += " " + last_row + "/" + std::to_string(count);
          if (c.column_footer) count = 0;
        }
      }
      EXPECT_EQ(shown, expected) << "page " << p + 1 << ": " << Layout();
    }
    EXPECT_EQ(BandCollisions(pages_, page_->PaperHeight() * qv01cm), std::vector<std::string>{}) << Layout();
  }
};

// A row moved on by a break (on its own, after its group's header, by
// StartNewPage, or taller than a page going on to split on the next) is
// not shown in the footer it leaves: that footer, grown with the moved
// row's data, was placed over the page's last row (row 1 at 0-316, the
// footer at 270.95 with row 2's six lines). The footer shows the last row
// printed, and its room is kept with that row's data: row 2, the last of
// its page with six footer lines, leaves them room.
TEST_F(FooterDataTest, AFooterShowsTheLastRowPrintedAboveItAndCoversNone) {
  const std::vector<Case> cases = {
      {"moved", false, 1, false, false, {21, 3, 10}, {0, 5, 0}},
      {"last of its page", false, 1, false, false, {12, 1, 20}, {0, 5, 0}},
      {"after its group's header", false, 1, true, false, {18, 1, 10}, {0, 5, 0}},
      {"starting a page", false, 1, false, true, {12, 1, 20}, {0, 5, 0}},
      {"column footer, moved", true, 1, false, false, {21, 3, 10}, {0, 5, 0}},
      {"column footer, last of its page", true, 1, false, false, {10, 1, 20}, {0, 5, 0}},
      {"column footer, moved to the next column", true, 2, false, false, {21, 3, 10, 1}, {0, 5, 0, 0}},
      {"taller than a page", false, 1, false, false, {18, 1, 23}, {0, 0, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c);
    ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
    ExpectFootersOfTheirRows(c);
  }
}

// Rows that move on with a kept group (its header and rows 2 and 3, row
// 4 not fitting below them) are not the last rows of the page they leave:
// its footer showed row 3, one row before the waiting one; it shows row
// 1, the last printed above it. So do a column footer, a footer grown
// with the moved row's data, and a footer a row of the rows' own columns
// moved on from.
TEST_F(FooterDataTest, AFooterShowsTheLastRowStayingWhenAKeptBlockMovesOn) {
  const std::vector<Case> cases = {
      {"page footer", false, 1, false, false, {12, 3, 3, 10}, {0, 0, 0, 0}, {1, 2, 2, 2}},
      {"column footer", true, 1, false, false, {12, 3, 3, 10}, {0, 0, 0, 0}, {1, 2, 2, 2}},
      {"grown with the moved row's data", false, 1, false, false, {12, 3, 3, 10}, {0, 0, 6, 0}, {1, 2, 2, 2}},
      {"to the next page column", true, 2, false, false, {12, 3, 3, 10, 1}, {0, 0, 0, 0, 0}, {1, 2, 2, 2, 3}},
      // Row 4's footer lines leave row 3 beside it past the room: the row
      // of columns moves on whole.
      {"a row of the rows' columns", false, 1, false, false, {12, 3, 8, 1}, {0, 0, 0, 8}, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c);
    ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
    ExpectFootersOfTheirRows(c);
  }
}

// A stretched footer whose objects keep their size with every row, one of
// which a row's event makes taller: the room kept above the footer follows
// it from that row on (it was reckoned with the old height until the next
// page, and rows printed under the footer).
TEST_F(FooterDataTest, AFooterAnotherBandsEventResizesKeepsItsRoom) {
  const std::vector<Case> cases = {
      {"page footer", false, 1, false, false, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       std::vector<int>(20, 0)},
      {"column footer", true, 1, false, false, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       std::vector<int>(20, 0)},
  };
  for (const Case& c : cases) {
    for (const int resized_at : {1, 5, 12}) {
      SCOPED_TRACE(std::string(c.name) + ", resized at row " + std::to_string(resized_at));
      Build(c);
      auto* rows = static_cast<TqvxBand*>(page_->FindObject(u"M"));
      auto* footer = page_->FindObject(u"F");
      static_cast<TqvxCustomMemoView*>(footer->FindObject(u"FText"))->SetStretchMode(smDontStretch);
      report_->OnBeforePrint = [rows, footer, resized_at](TqvxReportComponent* sender) {
        if (sender == rows && rows->LineN == resized_at) footer->FindObject(u"FCount")->SetHeight(150);
      };
      ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
      EXPECT_EQ(BandCollisions(pages_, page_->PaperHeight() * qv01cm), std::vector<std::string>{}) << Layout();
    }
  }
}

// The rows end inside a row of the rows' own columns (rows 4 and 5 of
// three columns), and row 5's footer lines leave row 4 past the room: the
// row of columns moves on once the data has ended. The footer it leaves
// showed row 5, which prints on the next page; it shows row 3.
TEST_F(FooterDataTest, AFooterShowsTheLastRowStayingWhenTheLastRowOfColumnsMovesOn) {
  const std::vector<Case> cases = {
      {"page footer", false, 1, false, false, {12, 3, 3, 8, 1}, {0, 0, 0, 0, 8}, {}, 3},
      {"column footer", true, 1, false, false, {12, 3, 3, 8, 1}, {0, 0, 0, 0, 8}, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c);
    ASSERT_TRUE(report_->PrepareReport()) << Utf8(report_->Errors()->Text());
    ExpectFootersOfTheirRows(c);
  }
}

}  // namespace
}  // namespace report::engine_test
