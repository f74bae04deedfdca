// A band starting a new page: on a page holding nothing but the bands it
// opened with it prints there, elsewhere it starts a page; on 100 x 100 mm
// pages without margins.
#include <gtest/gtest.h>

#include <string>

#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class StartNewPageTest : public EngineTest {
 protected:
  std::string Layout() const { return BandsByPage(pages_, BandTextAtTop); }
  // A data header "DH" showing "dh" that starts a new page, above rows "M"
  // 20 tall over three rows.
  void AddHeaderStartingAPage(TqvxReportPage* page, Extended top) {
    auto* header = AddBandTo<TqvxHeader>(page, u"DH", top, 20, 370);
    AddMemo(header, u"DHText", u"dh");
    header->SetStartNewPage(true);
    auto* rows = AddBandTo<TqvxMasterData>(page, u"M", top + 30, 20, 370);
    rows->SetDataSet(rows_.get());
    AddMemo(rows, u"Cell", u"[Rows.\"N\"]");
    rows_->SetRangeEndCount(3);
  }
};

// A band starting a new page that finds its page holding nothing but the
// bands it opened with (page and column header, objects lying on the page)
// prints there: it left that page empty. After a title, or below a row,
// it still starts a page.
TEST_F(StartNewPageTest, ABandStartingANewPageOnAPageHoldingNothingYetPrintsThere) {
  struct Case {
    const char* name;
    bool title;
    bool loose_object;
    const char* layout;
  };
  const Case cases[] = {
      {"first band", false, false, "PH:ph@0 CH:ch@20 DH:dh@40 M:1@60 M:2@80 M:3@100"},
      {"object lying on the page", false, true, "PH:ph@0 CH:ch@20 :loose@0 DH:dh@40 M:1@60 M:2@80 M:3@100"},
      {"below a title", true, false, "T:title@0 PH:ph@20 CH:ch@40 | PH:ph@0 CH:ch@20 DH:dh@40 M:1@60 M:2@80 M:3@100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewReport();
    AddMemo(AddBand<TqvxPageHeader>(u"PH", 0, 20), u"PHText", u"ph");
    AddMemo(AddBand<TqvxColumnHeader>(u"CH", 25, 20), u"CHText", u"ch");
    if (c.title) AddMemo(AddBand<TqvxReportTitle>(u"T", 50, 20), u"TText", u"title");
    if (c.loose_object) AddTextTo(page_, u"Loose", u"loose", 200, 300, 60, 20);
    AddHeaderStartingAPage(page_, 100);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
  }
}

// The page a second template page opens starts with such a band; a
// detail header below its master row still starts a page for each row.
TEST_F(StartNewPageTest, ABandStartingANewPageOpensASecondTemplatePageAndBreaksBelowARow) {
  AddLinesTo(page_, u"L", 0, 20, 2, u"l[Line#]");
  auto* second = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
  AddHeaderStartingAPage(second, 0);
  Prepare();
  EXPECT_EQ(Layout(), "L:l1@0 L:l2@20 | DH:dh@0 M:1@20 M:2@40 M:3@60");

  NewReport();
  AddRowsMaster(u"M", 0, 20);
  rows_->SetRangeEndCount(2);
  auto* header = AddBand<TqvxHeader>(u"DH", 30, 20);
  AddMemo(header, u"DHText", u"dh");
  header->SetStartNewPage(true);
  AddBand<TqvxDetailData>(u"D", 60, 20)->SetRowCount(2);
  AddMemo(page_->FindObject(u"D"), u"DText", u"d[Line#]");
  Prepare();
  EXPECT_EQ(Layout(), "M:1@0 | DH:dh@0 D:d1@20 D:d2@40 M:2@60 | DH:dh@0 D:d1@20 D:d2@40");
}

}  // namespace
}  // namespace report::engine_test
