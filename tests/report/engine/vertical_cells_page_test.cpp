// The vertical cells a row runs onto the pages to its right show the page
// they print on, the first row's too, and so do those of a subreport
// printed on a row.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/classes/string_list.h"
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

class VerticalCellsPageTest : public ReportTest {
 protected:
  // `count` rows M of `height` with the text MText showing field N, on a
  // page 100 x 100 mm, each with `cells` vertical cells VCell of 40 from
  // `left` showing `text`.
  void Build(int count, Extended height, Extended left, int cells, const String& text) {
    NewRowsReport(&row_value_);
    rows_->SetRangeEndCount(count);
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 60, height, 377);
    rows->SetDataSet(rows_.get());
    AddTextTo(rows, u"MText", u"[Rows.\"N\"]", 0, 0, 60, 20);
    AddVerticalBandTo(page_, u"V", left, 300, 40, 60, cells);
    AddTextTo(rows, u"VCell", text, left, 0, 40, 20);
  }

  // A band as "Name:text,text,...@left,top" with all its texts.
  static std::string BandTextsAtPlace(TqvxComponent* band) {
    std::string texts;
    for (int i = 0; i < band->ObjectCount(); ++i) {
      if (auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(i))) {
        texts += (texts.empty() ? "" : ",");
        texts += ShownText(memo);
      }
    }
    return Utf8(band->Name()) + ":" + texts + "@" + Number(band->Left()) + "," + Number(band->Top());
  }

  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
  };
};

// Three rows M on a page 100 x 100 mm, each with 8 vertical cells of 40
// showing "p[Page#]" (past 6 they run onto page 2, to the right). The
// rows' own cells show page 1 and those on page 2 show page 2; the first
// row's cells on page 2 showed page 1 (the page to the right did not
// exist yet when they were calculated).
TEST_F(VerticalCellsPageTest, TheFirstRowsCellsOnThePageToTheRightShowThatPage) {
  Build(3, 20, 100, 8, u"p[Page#]");
  Prepare();
  ASSERT_EQ(pages_->Count(), 2);
  EXPECT_EQ(BandsByPage(pages_, BandTextAtPlace), "M:1@0,0 M:2@0,20 M:3@0,40 | M:p2@0,0 M:p2@0,20 M:p2@0,40");
}

// The same for the first row's cells run over three pages to the right,
// read with the total of pages in a double pass, or with the cell's line
// and a field of the row (kept as calculated), and for the first row of
// two page columns.
TEST_F(VerticalCellsPageTest, TheFirstRowsCellsShowEachPageToTheRightTheyPrintOn) {
  const struct {
    const char* name;
    int count;
    Extended height;
    Extended left;
    int cells;
    const char16_t* text;
    bool double_pass;
    int columns;
    const char* bands;
  } cases[] = {
      {"three pages to the right", 2, 20, 100, 25, u"p[Page#]", false, 1,
       "M:1,p1,p1,p1,p1,p1,p1@0,0 M:2,p1,p1,p1,p1,p1,p1@0,20"
       " | M:p2,p2,p2,p2,p2,p2,p2,p2,p2@0,0 M:p2,p2,p2,p2,p2,p2,p2,p2,p2@0,20"
       " | M:p3,p3,p3,p3,p3,p3,p3,p3,p3@0,0 M:p3,p3,p3,p3,p3,p3,p3,p3,p3@0,20 | M:p4@0,0 M:p4@0,20"},
      {"total pages", 2, 20, 100, 8, u"p[Page#]/[TotalPages]", true, 1,
       "M:1,p1/2,p1/2,p1/2,p1/2,p1/2,p1/2@0,0 M:2,p1/2,p1/2,p1/2,p1/2,p1/2,p1/2@0,20"
       " | M:p2/2,p2/2@0,0 M:p2/2,p2/2@0,20"},
      {"line and field", 2, 20, 100, 8, u"[Line#].[Rows.\"N\"].p[Page#]", false, 1,
       "M:1,1.1.p1,2.1.p1,3.1.p1,4.1.p1,5.1.p1,6.1.p1@0,0 M:2,1.2.p1,2.2.p1,3.2.p1,4.2.p1,5.2.p1,6.2.p1@0,20"
       " | M:7.1.p2,8.1.p2@0,0 M:7.2.p2,8.2.p2@0,20"},
      {"two page columns", 4, 180, 60, 5, u"p[Page#]", false, 2,
       "M:1,p1,p1,p1@0,0 M:2,p1,p1,p1@0,180 M:3,p1,p1,p1@188.98,0 M:4,p1,p1,p1@188.98,180"
       " | M:p2,p2@0,0 M:p2,p2@0,180 M:p2,p2@188.98,0 M:p2,p2@188.98,180"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.count, c.height, c.left, c.cells, c.text);
    report_->EngineOptions()->SetDoublePass(c.double_pass);
    if (c.columns > 1) InColumns(page_, c.columns, 50);
    Prepare();
    EXPECT_EQ(BandsByPage(pages_, BandTextsAtPlace), c.bands);
  }
}

// A subreport printed on the row M, its band with vertical cells showing
// the page: the cells are copied onto the row and show the page it prints
// on, also those that run past the page's right edge (there is no page to
// the right of a row they are copied onto) and in a double pass. Seven
// rows fit page 1; the eighth moves on to page 2 after its cells were
// calculated on page 1.
TEST_F(VerticalCellsPageTest, CellsOfASubreportPrintedOnTheRowShowThePageItPrintsOn) {
  const struct {
    const char* name;
    int cells;
    const char16_t* text;
    bool double_pass;
    const char* shown;
  } cases[] = {
      {"on the row's page", 3, u"p[Page#]", false, "p1 x21 | p2 x3"},
      {"past the right edge", 8, u"p[Page#]", false, "p1 x56 | p2 x8"},
      {"double pass", 8, u"p[Page#]/[TotalPages]", true, "p1/2 x56 | p2/2 x8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NewRowsReport(&row_value_);
    rows_->SetRangeEndCount(8);
    report_->EngineOptions()->SetDoublePass(c.double_pass);
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 60, 50, 377);
    rows->SetDataSet(rows_.get());
    AddTextTo(rows, u"MText", u"[Rows.\"N\"]", 0, 0, 60, 20);
    TqvxReportPage* inner = AddLinesPage(report_.get(), u"Inner", 10, 20, 1, u"s");
    AddVerticalBandTo(inner, u"V", 100, 300, 40, 30, c.cells);
    AddTextTo(inner->FindObject(u"Inner"), u"VCell", c.text, 100, 0, 40, 20);
    AddSubreportTo(rows, u"Sub", 0, 20, 300, 20, inner)->SetPrintOnParent(true);
    Prepare();
    // The cells' texts of each page, counted.
    std::vector<std::map<std::string, int>> cells(static_cast<size_t>(pages_->Count()));
    ForEachText(pages_, [&cells](int page, TqvxComponent*, TqvxCustomMemoView* memo) {
      if (ShownText(memo).starts_with("p")) ++cells[static_cast<size_t>(page)][ShownText(memo)];
    });
    std::string shown;
    for (const auto& page : cells)
      for (const auto& [text, count] : page)
        shown += (shown.empty() ? "" : " | ") + text + " x" + std::to_string(count);
    EXPECT_EQ(shown, c.shown) << BandsByPage(pages_, BandTextsAtPlace);
  }
}

}  // namespace
}  // namespace report::engine_test
