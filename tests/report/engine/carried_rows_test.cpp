// Kept blocks pasted below reprinted headers grown on the new page: what
// reaches past the page's end goes on in the next column or page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classes/string_list.h"
#include "platform/core/sysstr.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/grown_header_rows.h"
#include "tests/report/engine/report_builder.h"

namespace report::engine_test {
namespace {

class CarriedRowsTest : public GrownHeaderRowsTest {
 protected:
  // On a page 100 wide and 40 mm (151.18) high without margins, in
  // `columns` page columns: a title of 20, a page header of 37, a page
  // footer of 15 counting the rows; group header GO (17, reprinted on new
  // pages, its events making it 55 from its second print on) over a kept
  // group GI (17) of `count` rows M of 10, each with an outline entry.
  // The group moves to page 2 reckoned below GO as high as it printed; GO
  // grown there leaves it 38 less room than it moved for.
  // MText shows `text`; with a `tail` the rows are 20 high, MText 7 and
  // MTail from 10 to their bottom showing it.
  void Prepare(int count, int columns, bool double_pass = false, const platform::String& text = u"[Rows.\"N\"]",
               const platform::String& tail = {}) {
    Start(count);
    report_->EngineOptions()->SetDoublePass(double_pass);
    if (columns > 1) page_->SetColumns(columns);
    AddPageBands();
    AddGrownHeader(u"GO", 80, u"Rows.\"G\"", u"o");
    auto* inner = AddGroupTo(page_, u"GI", 100, 17, u"Rows.\"G\"", 377);
    inner->SetKeepTogether(true);
    AddTextTo(inner, u"GIText", u"i", 0, 0, 60, 17);
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 120, tail.empty() ? 10 : 20, 377);
    rows->SetDataSet(rows_.get());
    rows->SetOutlineText(u"Rows.\"N\"");
    AddTextTo(rows, u"MText", text, 0, 0, 60, tail.empty() ? 10 : 7);
    if (!tail.empty()) AddTextTo(rows, u"MTail", tail, 0, 10, 60, 10);
    ReportTest::Prepare();
  }

  // The rows of every page as "text@left,top-bottom", pages separated by
  // " | ".
  std::string Rows() const {
    return NamedBandsByPage(pages_, u"M", [](TqvxComponent* band) {
      return FirstText(band) + "@" + Number(band->Left()) + "," + Number(band->Top()) + "-" +
             Number(band->Top() + band->Height());
    });
  }
};

// Pasted on page 2 at 92 below GO grown there, the group's rows 3 and 4
// reach past the page footer's top (136.18): row 3 across it (its text
// goes on whole, and so does the row: no empty band is left), row 4 wholly
// below it. Both go on at the top of the next page (or column, below GO
// reprinted there), row 4 below row 3, not over it; the rows read after
// them follow in order.
TEST_F(CarriedRowsTest, RowsWhollyPastTheEndOfAPastedBlockGoOnBelowTheRowCutThere) {
  const struct {
    int columns;
    const char* rows;
  } cases[] = {
      {1,
       " | 1@0,109-119 2@0,119-129 | 3@0,92-102 4@0,102-112 5@0,112-122 6@0,122-132 |"
       " 7@0,92-102 8@0,102-112"},
      {2,
       " | 1@0,109-119 2@0,119-129 3@188.98,92-102 4@188.98,102-112 5@188.98,112-122 6@188.98,122-132"
       " | 7@0,92-102 8@0,102-112"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    Prepare(8, c.columns);
    EXPECT_EQ(Rows(), c.rows);
  }
}

// The rows carried on whole count where they print, and have their
// outline entries there: page 2 shows rows 1 and 2, page 3 (or page 2's
// second column) rows 3 to 6, and the entries of rows 3 and 4 point at the
// top of the part they went on in, not at page 2 below its footer's top.
// In every case each page footer counts the rows printed on its page, and
// each row's entry points at its band.
TEST_F(CarriedRowsTest, RowsCarriedPastTheEndOfAPageCountAndHaveTheirEntriesWhereTheyPrint) {
  for (const int columns : {1, 2}) {
    for (const bool double_pass : {false, true}) {
      SCOPED_TRACE(std::to_string(columns) + (double_pass ? " columns, double pass" : " columns"));
      Prepare(8, columns, double_pass);
      std::string counts;
      std::string outline;
      for (int p = 0; p < pages_->Count(); ++p) {
        TqvxReportPage* page = pages_->PageAt(p);
        int rows = 0;
        for (int i = 0; i < page->ObjectCount(); ++i) {
          TqvxComponent* band = page->ObjectAt(i);
          if (Utf8(band->Name()) != "M") continue;
          ++rows;
          outline += " ";
          outline += FirstText(band) + "@" + std::to_string(p) + "," + Number(band->Top());
        }
        counts += (p > 0 ? " | " : "") + std::to_string(rows);
      }
      EXPECT_EQ(BandTexts(pages_, u"PF"), counts) << Rows();
      EXPECT_EQ(OutlineTree(pages_->Outline()), outline) << Rows();
      if (columns == 1 && !double_pass) {
        EXPECT_EQ(counts, "0 | 2 | 4 | 2");
        EXPECT_EQ(outline, " 1@1,109 2@1,119 3@2,92 4@2,102 5@2,112 6@2,122 7@3,92 8@3,102");
      }
    }
  }
}

// The rows carried on to the next page show the page they print on.
TEST_F(CarriedRowsTest, RowsCarriedOnShowThePageTheyPrintOn) {
  for (const bool double_pass : {false, true}) {
    SCOPED_TRACE(double_pass ? "double pass" : "single pass");
    Prepare(8, 1, double_pass, u"[Page#]:[Rows.\"N\"]");
    EXPECT_EQ(Rows(), " | 2:1@0,109-119 2:2@0,119-129 | 3:3@0,92-102 3:4@0,102-112 3:5@0,112-122 3:6@0,122-132 |"
                      " 4:7@0,92-102 4:8@0,102-112");
  }
}

// A row cut at the page's end whose text below the cut goes on in the
// row's part, in its box: it shows the page the part prints on (it showed
// page 2).
TEST_F(CarriedRowsTest, APartOfARowCarriedOnShowsThePageItPrintsOn) {
  Prepare(6, 1, false, u"[Rows.\"N\"]", u"t[Page#]");
  EXPECT_EQ(BandsByPage(pages_, BandLineAtTop),
            "T:@0+20 PH:@20+37 GO:o@57+17 PF:0@136.18+15 | PH:@0+37 GO:o@37+55 GI:i@92+17 M:1@109+20 M:2@129+7.18 "
            "PF:2@136.18+15 | PH:@0+37 GO:o@37+55 M:t3@92+12.82 M:3@104.82+20 PF:1@136.18+15 | PH:@0+37 GO:o@37+55 "
            "M:4@92+20 M:5@112+20 PF:2@136.18+15 | PH:@0+37 GO:o@37+55 M:6@92+20 PF:1@136.18+15");
}

}  // namespace
}  // namespace report::engine_test
