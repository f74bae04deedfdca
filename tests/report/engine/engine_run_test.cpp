// The engine run: dataset conflicts, the pages a run makes, the page
// geometry a script reads, the header list's order, the dialogs' script,
// the report's start and stop events, a run stopped, and a page printed on
// the previous page's room.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/model/variables.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class EngineRun : public EngineTest {
 protected:
  std::string Errors() { return platform::StringToUtf8(report_->Errors()->Text()); }
  std::string Var(const char16_t* name) {
    return platform::StringToUtf8(platform::VarToStr(report_->Variables()->Get(name)));
  }
  // The names of the bands of each prepared page, in page order.
  std::vector<std::string> BandNames() {
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      std::string names;
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i)
        names += (i ? " " : "") + platform::StringToUtf8(page->ObjectAt(i)->Name());
      out.push_back(names);
    }
    return out;
  }
};

TEST_F(EngineRun, DatasetConflictsAreCheckedPageByPage) {
  std::function<void(const String&, Variant&)> other_value = [](const String&, Variant&) {};
  struct Case {
    const char* what;
    std::function<void(TqvxUserDataSet* other, TqvxReportPage* page2)> build;
    std::string errors;
  };
  const std::vector<Case> cases = {
      {"report and band",
       [this](TqvxUserDataSet*, TqvxReportPage*) {
         report_->SetDataSet(rows_.get());
         AddBand<TqvxMasterData>(u"M", 0, 20)->SetDataSet(rows_.get());
       },
       "Cannot use the same dataset for Report.DataSet and Band.DataSet\r\n"},
      {"page and band",
       [this](TqvxUserDataSet*, TqvxReportPage*) {
         page_->SetDataSet(rows_.get());
         AddBand<TqvxMasterData>(u"M", 0, 20)->SetDataSet(rows_.get());
       },
       "Cannot use the same dataset for Page.DataSet and Band.DataSet\r\n"},
      {"a page stops at its first conflicting band",
       [this](TqvxUserDataSet* other, TqvxReportPage*) {
         report_->SetDataSet(other);
         page_->SetDataSet(rows_.get());
         AddBand<TqvxMasterData>(u"M1", 0, 20)->SetDataSet(other);
         AddBand<TqvxMasterData>(u"M2", 30, 20)->SetDataSet(rows_.get());
       },
       "Cannot use the same dataset for Report.DataSet and Band.DataSet\r\n"},
      {"the next page is checked after a band conflict (the list is sorted)",
       [this](TqvxUserDataSet* other, TqvxReportPage* page2) {
         report_->SetDataSet(other);
         AddBand<TqvxMasterData>(u"M1", 0, 20)->SetDataSet(other);
         page2->SetDataSet(rows_.get());
         AddBandTo<TqvxMasterData>(page2, u"M2", 0, 20)->SetDataSet(rows_.get());
       },
       "Cannot use the same dataset for Page.DataSet and Band.DataSet\r\n"
       "Cannot use the same dataset for Report.DataSet and Band.DataSet\r\n"},
      {"report and page stop the checks",
       [this](TqvxUserDataSet* other, TqvxReportPage* page2) {
         report_->SetDataSet(rows_.get());
         page_->SetDataSet(rows_.get());
         page2->SetDataSet(other);
         AddBandTo<TqvxMasterData>(page2, u"M2", 0, 20)->SetDataSet(other);
       },
       "Cannot use the same dataset for Report.DataSet and Page.DataSet\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    auto* page2 = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    std::unique_ptr<TqvxUserDataSet> other = AddRowsDataSet(report_.get(), &other_value);
    other->SetUserName(u"Other");
    c.build(other.get(), page2);
    EXPECT_FALSE(report_->PrepareReport());
    EXPECT_EQ(Errors(), c.errors);
    EXPECT_EQ(pages_->Count(), 0);
  }
}

TEST_F(EngineRun, ReportDatasetRunsEveryPagePerRowAndPageCountZeroIsRefused) {
  AddMemo(AddBand<TqvxReportTitle>(u"T", 0, 20), u"TitleText", u"Title");
  auto* page2 = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
  AddBandTo<TqvxReportTitle>(page2, u"T2", 0, 20);
  report_->SetDataSet(rows_.get());
  rows_->SetRangeEndCount(3);
  Prepare();
  EXPECT_EQ(BandNames(), (std::vector<std::string>{"T", "T2", "T", "T2", "T", "T2"}));

  NewReport();
  AddMemo(AddBand<TqvxReportTitle>(u"T", 0, 20), u"TitleText", u"Title");
  // The page's setter keeps its count for values below 1: a count of 0
  // cannot be set, and the page runs once.
  page_->SetPageCount(0);
  EXPECT_EQ(page_->PageCount(), 1);
  Prepare();
  EXPECT_EQ(pages_->Count(), 1);
}

// HeaderHeight counts the column and page header with their child bands,
// FooterHeight the column and page footer without theirs; FreeSpace is the
// page height less the footers and CurY.
TEST_F(EngineRun, HeaderAndFooterHeightAndFreeSpaceAsAScriptReadsThem) {
  auto* ph = AddBand<TqvxPageHeader>(u"PH", 0, 30);
  ph->SetChild(AddBand<TqvxChild>(u"PHC", 40, 10));
  auto* ch = AddBand<TqvxColumnHeader>(u"CH", 60, 20);
  ch->SetChild(AddBand<TqvxChild>(u"CHC", 90, 5));
  auto* cf = AddBand<TqvxColumnFooter>(u"CF", 200, 15);
  cf->SetChild(AddBand<TqvxChild>(u"CFC", 220, 7));
  auto* pf = AddBand<TqvxPageFooter>(u"PF", 300, 25);
  pf->SetChild(AddBand<TqvxChild>(u"PFC", 330, 9));
  Extended header = -1, footer = -1, free = -1, y = -1, height = -1;
  report_->OnManualBuild = [&](TqvxPage*) {
    TqvxCustomEngine* engine = report_->Engine();
    header = engine->HeaderHeight();
    footer = engine->FooterHeight();
    free = engine->FreeSpace();
    y = engine->CurY();
    height = engine->PageHeight();
  };
  Prepare();
  EXPECT_NEAR(header, 65, 1e-6);
  EXPECT_NEAR(footer, 40, 1e-6);
  EXPECT_NEAR(y, 65, 1e-6);
  EXPECT_NEAR(height, 377.953, 1e-3);
  EXPECT_NEAR(free, 377.953 - 40 - 65, 1e-3);
}

TEST_F(EngineRun, AnEndlessPageHasUnboundedFreeSpaceAndGrowsWithItsFooters) {
  page_->SetEndlessHeight(true);
  AddBand<TqvxPageHeader>(u"PH", 0, 30);
  AddBand<TqvxPageFooter>(u"PF", 300, 25);
  Extended free = -1, height = -1, footer = -1;
  report_->OnManualBuild = [&](TqvxPage*) {
    TqvxCustomEngine* engine = report_->Engine();
    free = engine->FreeSpace();
    height = engine->PageHeight();
    footer = engine->FooterHeight();
  };
  Prepare();
  EXPECT_EQ(free, 1000000);
  EXPECT_NEAR(footer, 25, 1e-6);
  EXPECT_NEAR(height, 25 + 30, 1e-6);
  ASSERT_EQ(pages_->Count(), 1);
  EXPECT_EQ(pages_->PageSizeAt(0).Y, 55);
}

TEST_F(EngineRun, TitleAndPageHeaderOrderAndPageHeaderChildOnTheFirstPage) {
  for (const bool title_first : {true, false}) {
    SCOPED_TRACE(title_first);
    NewReport();
    page_->SetTitleBeforeHeader(title_first);
    AddBand<TqvxReportTitle>(u"T", 0, 20);
    AddBand<TqvxPageHeader>(u"PH", 30, 30);
    Prepare();
    EXPECT_EQ(Describe(pages_->PageAt(0)),
              title_first ? (std::vector<std::string>{"T@0", "PH@20"}) : (std::vector<std::string>{"PH@0", "T@30"}));
  }
  // Not on the first page, but its child in its place there.
  NewReport();
  auto* ph = AddBand<TqvxPageHeader>(u"PH", 0, 30);
  ph->SetPrintOnFirstPage(false);
  ph->SetPrintChildIfInvisible(true);
  ph->SetChild(AddBand<TqvxChild>(u"PHC", 40, 10));
  AddBand<TqvxMasterData>(u"M", 60, 100)->SetRowCount(5);
  Prepare();
  const std::vector<std::string> names = BandNames();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0].substr(0, 5), "PHC M");
  EXPECT_EQ(names[1].substr(0, 8), "PH PHC M");
}

TEST_F(EngineRun, OnRunDialogsFalseStopsTheRunAfterStartAndStop) {
  for (const bool go_on : {true, false}) {
    SCOPED_TRACE(go_on);
    NewReport();
    AddBand<TqvxReportTitle>(u"T", 0, 20);
    report_->SetOnStartReport(u"Start");
    report_->SetOnStopReport(u"Stop");
    report_->SetOnRunDialogs(u"Dialogs");
    report_->ScriptText()->SetText(String(u"procedure Start(Sender: TObject); begin Set('Started', 1); end;\r\n"
                                          u"procedure Stop(Sender: TObject); begin Set('Stopped', 1); end;\r\n"
                                          u"procedure Dialogs(var Ok: Boolean); begin Ok := ") +
                                   (go_on ? u"True" : u"False") + u"; end;\r\nbegin end.");
    EXPECT_EQ(report_->PrepareReport(), go_on) << Errors();
    EXPECT_EQ(pages_->Count(), go_on ? 1 : 0);
    EXPECT_EQ(Var(u"Started"), "1");
    EXPECT_EQ(Var(u"Stopped"), "1");
  }
}

// StopReport at the 40th row (of 100, 18 a page). In a single pass the
// pages made stay and the run succeeds. The first of two passes stores
// places without texts: stopped there, the run drops its pages, runs no
// final pass (the page's event runs once) and prepares nothing; pages of
// an earlier run appended to stay.
class EngineRunStopped : public EngineRun {
 protected:
  TqvxMasterData* Build(bool double_pass) {
    report_->EngineOptions()->SetDoublePass(double_pass);
    auto* rows = AddBand<TqvxMasterData>(u"M", 0, 20);
    rows->SetRowCount(100);
    rows->SetOnBeforePrint(u"RowBefore");
    page_->SetOnBeforePrint(u"PageBefore");
    report_->ScriptText()->SetText(
        u"var n, p: Integer;\r\nprocedure RowBefore(Sender: TObject);\r\nbegin\r\n  n := n + 1;\r\n"
        u"  if n = 40 then Engine.StopReport;\r\nend;\r\n"
        u"procedure PageBefore(Sender: TObject); begin p := p + 1; Set('PageRuns', p); end;\r\n"
        u"begin\r\n  n := 0;\r\n  p := 0;\r\nend.");
    return rows;
  }
};

TEST_F(EngineRunStopped, InASinglePassThePagesMadeStay) {
  Build(false);
  EXPECT_TRUE(report_->PrepareReport());
  EXPECT_EQ(pages_->Count(), 3);
}

TEST_F(EngineRunStopped, InTheFirstOfTwoPassesNothingIsPrepared) {
  TqvxMasterData* rows = Build(true);
  EXPECT_FALSE(report_->PrepareReport());
  EXPECT_EQ(pages_->Count(), 0);
  EXPECT_EQ(Var(u"PageRuns"), "1");
  EXPECT_FALSE(report_->Engine()->Running());

  // Appended to an earlier run's page, that page stays as it was.
  rows->SetRowCount(10);
  ASSERT_TRUE(report_->PrepareReport());
  ASSERT_EQ(pages_->Count(), 1);
  const std::vector<std::string> earlier = Describe(pages_->PageAt(0));
  rows->SetRowCount(100);
  EXPECT_FALSE(report_->PrepareReport(false));
  ASSERT_EQ(pages_->Count(), 1);
  EXPECT_EQ(Describe(pages_->PageAt(0)), earlier);
}

// Exceptions from a band's event leave Run after OnStopReport and Finalize.
TEST_F(EngineRun, AnErrorOfARowEventRunsOnStopReportAndEndsTheRun) {
  auto* rows = AddBand<TqvxMasterData>(u"M", 0, 20);
  rows->SetRowCount(3);
  rows->SetOnBeforePrint(u"RowBefore");
  report_->SetOnStopReport(u"Stop");
  report_->EngineOptions()->SetNewSilentMode(simSilent);
  report_->ScriptText()->SetText(
      u"procedure RowBefore(Sender: TObject); begin RaiseException('row failed'); end;\r\n"
      u"procedure Stop(Sender: TObject); begin Set('Stopped', 1); end;\r\nbegin end.");
  EXPECT_FALSE(report_->PrepareReport());
  EXPECT_NE(Errors().find("row failed"), std::string::npos) << Errors();
  EXPECT_EQ(Var(u"Stopped"), "1");
  EXPECT_FALSE(report_->Engine()->Running());
}

// The page's OnBeforePrint and OnAfterPrint run once around all its runs.
TEST_F(EngineRun, PageEventsRunOncePerTemplatePageAndStartDateIsSet) {
  page_->SetPageCount(3);
  page_->SetOnBeforePrint(u"PageBefore");
  page_->SetOnAfterPrint(u"PageAfter");
  AddBand<TqvxReportTitle>(u"T", 0, 20);
  report_->ScriptText()->SetText(
      u"var b, a: Integer;\r\n"
      u"procedure PageBefore(Sender: TObject); begin b := b + 1; Set('Before', b); end;\r\n"
      u"procedure PageAfter(Sender: TObject); begin a := a + 1; Set('After', a); end;\r\n"
      u"begin b := 0; a := 0; end.");
  platform::TDateTime started = 0;
  report_->OnManualBuild = [&](TqvxPage*) { started = report_->Engine()->StartDate(); };
  Prepare();
  EXPECT_EQ(pages_->Count(), 3);
  EXPECT_EQ(Var(u"Before"), "1");
  EXPECT_EQ(Var(u"After"), "1");
  EXPECT_GT(started, 0);
}

// A script asking for a new page from a page footer's event: nothing
// happens (read literally, the call ends the page again from inside its
// own ending).
TEST_F(EngineRun, NewPageFromAPageFootersEvent) {
  AddBand<TqvxMasterData>(u"M", 0, 20)->SetRowCount(3);
  auto* pf = AddBand<TqvxPageFooter>(u"PF", 300, 25);
  pf->SetOnBeforePrint(u"FooterBefore");
  report_->ScriptText()->SetText(
      u"var n: Integer;\r\nprocedure FooterBefore(Sender: TObject); begin n := n + 1; Set('Calls', n); "
      u"if n = 1 then Engine.NewPage; end;\r\nbegin n := 0; end.");
  Prepare();
  EXPECT_EQ(BandNames(), (std::vector<std::string>{"M M M PF"}));
  EXPECT_EQ(Var(u"Calls"), "1");
}

// An invisible page makes nothing; an overlay under everything comes first
// on its page, one on top last (after the page footer); an endless page
// with a summary is as tall as its rows, summary and page footer.
TEST_F(EngineRun, InvisiblePagesOverlaysAndAnEndlessSummary) {
  AddBand<TqvxReportTitle>(u"T", 0, 20);
  page_->SetVisible(false);
  Prepare();
  EXPECT_EQ(pages_->Count(), 0);

  for (const bool on_top : {false, true}) {
    SCOPED_TRACE(on_top);
    NewReport();
    AddBand<TqvxReportTitle>(u"T", 0, 20);
    AddBand<TqvxOverlay>(u"O", 30, 50)->SetPrintOnTop(on_top);
    AddBand<TqvxPageFooter>(u"PF", 300, 25);
    Prepare();
    EXPECT_EQ(BandNames(), (std::vector<std::string>{on_top ? "T PF O" : "O T PF"}));
  }

  NewReport();
  page_->SetEndlessHeight(true);
  AddBand<TqvxReportTitle>(u"T", 0, 20);
  AddBand<TqvxMasterData>(u"M", 30, 20)->SetRowCount(3);
  AddBand<TqvxReportSummary>(u"S", 60, 30);
  AddBand<TqvxPageFooter>(u"PF", 300, 25);
  Prepare();
  ASSERT_EQ(pages_->Count(), 1);
  EXPECT_EQ(pages_->PageSizeAt(0).Y, 20 + 60 + 30 + 25);
  EXPECT_EQ(Describe(pages_->PageAt(0)).back(), "PF@110");
}

// The page's OnManualBuild script replaces the page's own band loop: only
// what it shows prints (the title still opens the page); NewColumn on a
// page of one column starts a page.
TEST_F(EngineRun, APagesManualBuildScriptShowsItsOwnBands) {
  AddBand<TqvxReportTitle>(u"T", 0, 20);
  AddBand<TqvxMasterData>(u"M", 30, 20)->SetRowCount(3);
  AddBand<TqvxChild>(u"C", 60, 15);
  page_->SetOnManualBuild(u"Build");
  report_->ScriptText()->SetText(
      u"procedure Build(Sender: TObject); begin Engine.ShowBand(C); Engine.NewColumn; Engine.ShowBand(C); end;\r\n"
      u"begin end.");
  Prepare();
  EXPECT_EQ(BandNames(), (std::vector<std::string>{"T C", "C"}));
}

// The same with column footers: page 1 ends with its column footer CF1 (15)
// at the foot of its title; page 2 on its room has a column footer CF2 (30).
TEST_F(EngineRun, ColumnFootersOnAPagePrintedOnThePreviousPagesRoom) {
  AddBand<TqvxReportTitle>(u"T1", 0, 20);
  AddBand<TqvxColumnFooter>(u"CF1", 300, 15);
  auto* page2 = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
  page2->SetPrintOnPreviousPage(true);
  AddBandTo<TqvxReportTitle>(page2, u"T2", 0, 20);
  AddBandTo<TqvxMasterData>(page2, u"M", 30, 20)->SetRowCount(20);
  AddBandTo<TqvxColumnFooter>(page2, u"CF2", 300, 30);
  Prepare();
  // CF1 lies below page 1's title; CF2 prints below page 2's rows, its own
  // height kept free.
  EXPECT_EQ(BandNames(), (std::vector<std::string>{"T1 CF1 T2 M M M M M M M M M M M M M M CF2",
                                                    "M M M M M M CF2"}));
}

// A page printed on the previous page's room: the page footer lying there
// (PF1, 25 px) is the one at its bottom, its own (PF2, 40 px) does not
// print there. Its rows of 20 from 40 go down to the footer lying there,
// and FreeSpace and FooterHeight, read before its first row, say so. Held back
// or hidden on page 1, PF1 does not lie there: PF2 prints there and is
// reckoned.
TEST_F(EngineRun, APagePrintedOnThePreviousPagesRoomHasTheRoomAboveTheFooterLyingThere) {
  const std::string rows15 = "M M M M M M M M M M M M M M M";
  const std::string rows14 = "M M M M M M M M M M M M M M";
  struct Case {
    const char* what;
    Extended pf1, pf2;
    int left_off;     // PF1: 0 printed, 1 held back on the last page, 2 hidden by its event
    Extended footer;  // FooterHeight on the shared page
    std::vector<std::string> pages;
  };
  const std::vector<Case> cases = {
      {"the page's own footer is taller", 25, 40, 0, 25, {"T1 PF1 T2 " + rows15, "M M M M M PF2"}},
      {"the footer lying there is taller", 40, 25, 0, 40, {"T1 PF1 T2 " + rows14, "M M M M M M PF2"}},
      {"held back", 25, 40, 1, 40, {"T1 T2 " + rows14 + " PF2", "M M M M M M PF2"}},
      {"hidden", 25, 40, 2, 40, {"T1 T2 " + rows14 + " PF2", "M M M M M M PF2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    AddBand<TqvxReportTitle>(u"T1", 0, 20);
    auto* pf1 = AddBand<TqvxPageFooter>(u"PF1", 300, c.pf1);
    pf1->SetPrintOnLastPage(c.left_off != 1);
    if (c.left_off == 2) pf1->SetOnBeforePrint(u"Hide");
    auto* page2 = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    page2->SetPrintOnPreviousPage(true);
    AddBandTo<TqvxReportTitle>(page2, u"T2", 0, 20);
    auto* rows = AddBandTo<TqvxMasterData>(page2, u"M", 30, 20);
    rows->SetRowCount(20);
    AddBandTo<TqvxPageFooter>(page2, u"PF2", 300, c.pf2);
    report_->ScriptText()->SetText(u"procedure Hide(Sender: TObject); begin PF1.Visible := False; end;\r\nbegin end.");
    Extended free = -1, footer = -1;
    report_->OnBeforePrint = [&](TqvxReportComponent* sender) {
      if (sender != rows || free >= 0) return;
      free = report_->Engine()->FreeSpace();
      footer = report_->Engine()->FooterHeight();
    };
    Prepare();
    EXPECT_EQ(BandNames(), c.pages);
    EXPECT_NEAR(footer, c.footer, 1e-3);
    EXPECT_NEAR(free, 377.953 - c.footer - 40, 1e-3);
  }
}

// A third page on the same room: the footer lying there is still page 1's
// (25), not the second page's own (40), which did not print there. Rows of
// 20 from 60 have 377.953 - 25 - 60, room for 14.
TEST_F(EngineRun, AThirdPageOnTheSameRoomHasTheRoomAboveTheFooterLyingThere) {
  AddBand<TqvxReportTitle>(u"T1", 0, 20);
  AddBand<TqvxPageFooter>(u"PF1", 300, 25);
  auto* page2 = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
  page2->SetPrintOnPreviousPage(true);
  AddBandTo<TqvxReportTitle>(page2, u"T2", 0, 20);
  AddBandTo<TqvxPageFooter>(page2, u"PF2", 300, 40);
  auto* page3 = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page3", 100, 100);
  page3->SetPrintOnPreviousPage(true);
  AddBandTo<TqvxReportTitle>(page3, u"T3", 0, 20);
  AddBandTo<TqvxMasterData>(page3, u"M", 30, 20)->SetRowCount(20);
  AddBandTo<TqvxPageFooter>(page3, u"PF3", 300, 40);
  Prepare();
  EXPECT_EQ(BandNames(), (std::vector<std::string>{"T1 PF1 T2 T3 M M M M M M M M M M M M M M",
                                                    "M M M M M M PF3"}));
}

}  // namespace
}  // namespace report::engine_test
