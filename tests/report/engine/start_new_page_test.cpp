// What the audit of the engine's run, band output and data layout found:
// a band starting a new page on a page holding only the bands it opened
// with, footers growing with a subreport printed on them, and a new page
// asked for while a page's footers print; on 100 x 100 mm pages without
// margins.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class AuditAaTest : public EngineTest {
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
TEST_F(AuditAaTest, ABandStartingANewPageOnAPageHoldingNothingYetPrintsThere) {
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
TEST_F(AuditAaTest, ABandStartingANewPageOpensASecondTemplatePageAndBreaksBelowARow) {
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

// A page or column footer that does not stretch, with a subreport printed
// on it, grows with the subreport's rows as it prints (60 for three rows of
// 20): the room above it is reckoned with that height, not its designed 20.
TEST_F(AuditAaTest, AFooterGrowingWithASubreportPrintedOnItKeepsItsRoom) {
  for (const bool column_footer : {false, true}) {
    SCOPED_TRACE(column_footer ? "column footer" : "page footer");
    NewReport();
    TqvxBand* footer = column_footer ? static_cast<TqvxBand*>(AddBand<TqvxColumnFooter>(u"F", 300, 20))
                                     : static_cast<TqvxBand*>(AddBand<TqvxPageFooter>(u"F", 300, 20));
    AddMemo(footer, u"FText", u"f");
    AddSubreportTo(footer, u"Sub", 150, 0, 100, 20, AddInnerPage(20, 3, 20))->SetPrintOnParent(true);
    AddRowsMaster(u"M", 30, 50);
    rows_->SetRangeEndCount(10);
    Prepare();
    EXPECT_EQ(BandCollisions(pages_, 377.953), std::vector<std::string>{});
    EXPECT_EQ(BandTexts(pages_, u"M"), "1 2 3 4 5 6 | 7 8 9 10");
  }
}

// A new page asked for (a script's Engine.NewPage) while a page or column
// footer prints at the end of a page: that page is ending anyway, and the
// footer is not printed again over the next page's first row.
TEST_F(AuditAaTest, ANewPageAskedForByAFooterEndingThePageLeavesTheNextPageAsItWas) {
  for (const bool column_footer : {false, true}) {
    SCOPED_TRACE(column_footer ? "column footer" : "page footer");
    NewReport();
    TqvxBand* footer = column_footer ? static_cast<TqvxBand*>(AddBand<TqvxColumnFooter>(u"F", 280, 20))
                                     : static_cast<TqvxBand*>(AddBand<TqvxPageFooter>(u"F", 300, 20));
    AddMemo(footer, u"FText", u"[Page#]");
    AddRowsMaster(u"M", 30, 100);
    rows_->SetRangeEndCount(5);
    bool asked = false;
    report_->OnBeforePrint = [this, footer, &asked](TqvxReportComponent* sender) {
      if (sender == footer && !std::exchange(asked, true)) report_->Engine()->NewPage();
    };
    Prepare();
    EXPECT_EQ(BandCollisions(pages_, 377.953), std::vector<std::string>{});
    EXPECT_EQ(BandTexts(pages_, u"M"), "1 2 3 | 4 5");
  }
}

}  // namespace
}  // namespace report::engine_test
