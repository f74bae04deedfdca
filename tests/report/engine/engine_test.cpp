// Band engine: small reports over an in-memory dataset prepared into the
// store and checked object by object, saved and loaded back; the band tree's
// errors; the adult layout of the application prepared whole.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <tuple>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/string_list.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/core/ustring.h"
#include "report/engine/preview_pages.h"
#include "platform/ui/controls.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/picture_view.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/picture.h"
#include "platform/classes/list.h"
#include "report/engine/picture_cache.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/variables.h"
#include "script/script.h"
#include "tests/report/engine/engine_fixture.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;
using platform::Variant;

// Bands print one under another in the order of their designed tops, and the gaps between those
// tops are dropped. The title takes 0 to 60, the header 60 to 100, and the rows start at 100
// although the master is designed at 200. The three rows of 20 then stand at 100, 120 and 140, and
// the footer is held to the bottom of the page.
TEST_F(EngineTest, TitleHeaderRowsAndFooterLandOnThePreparedPage) {
  report_->OnGetValue = [](const String& name, Variant& value) {
    if (name == u"Greeting") value = Variant(String(u"Hello"));
  };
  AddMemo(AddBand<TqvxReportTitle>(u"Title", 0, 60), u"TitleText", u"Title [Greeting]");
  AddMemo(AddBand<TqvxPageHeader>(u"Header", 100, 40), u"HeaderText", u"Page [Page#]");
  auto* master = AddRowsMaster(u"Master", 200, 20, u"Row [Rows.\"N\"] of [Line#]");
  AddMemo(AddBand<TqvxPageFooter>(u"Footer", 300, 30), u"FooterText", u"End");
  rows_->SetRangeEndCount(3);
  Prepare();

  ASSERT_EQ(pages_->Count(), 1);
  // The page is 100 mm high, about 377.95 pixels, so a footer of 30 starts near 347.95. That top
  // is not a whole number, so the expected line is built with FloatToStr instead of being written
  // out.
  const Extended footer_top = 100 * qv01cm - 30;
  EXPECT_EQ(Describe(pages_->PageAt(0)),
            (std::vector<std::string>{"Title@0", "  TitleText@0 Title Hello", "Header@60", "  HeaderText@0 Page 1",
                                      "Master@100", "  Cell@0 Row 1 of 1", "Master@120", "  Cell@0 Row 2 of 2",
                                      "Master@140", "  Cell@0 Row 3 of 3",
                                      "Footer@" + platform::StringToUtf8(platform::FloatToStr(footer_top)),
                                      "  FooterText@0 End"}));

  // The prepared-report file reads back to the same page.
  const std::vector<std::string> expected = Describe(pages_->PageAt(0));
  // The saved pages are loaded into a second report, so the comparison cannot succeed by looking
  // at the objects of the first one. The expected lines are taken from the original pages before
  // the loading.
  auto other = std::make_unique<TqvxReport>(nullptr);
  TqvxPreviewPages* loaded = SavedAndLoaded(pages_, other.get());
  ASSERT_EQ(loaded->Count(), 1);
  EXPECT_EQ(Describe(loaded->PageAt(0)), expected);
  // The template is untouched by the run.
  EXPECT_EQ(master->Top(), 200);
}


// Small reports over Rows, each prepared and compared page by page.
TEST_F(EngineTest, SmallReportsPrepareTheirPagesObjectByObject) {
  // A case builds its bands inside a function because they must be made after NewReport. The
  // functions capture this, so they use report_, page_ and rows_ as they stand when called, not as
  // they stood when the table was filled.
  struct Case {
    const char* name;
    std::function<void()> build;
    std::vector<std::vector<std::string>> pages;
  };
  const std::vector<Case> cases = {
      {"groups with headers, footers and sums",
       [this] {
         // The five rows fall into two groups, rows 1 to 3 with the value 0 and rows 4 and 5 with
         // the value 1. The sum starts again with each group: 1 + 2 + 3 gives 6, then 4 + 5 gives
         // 9, not 15. The first group ends at 20 + 3 * 20 + 20 = 100, where the second header
         // stands.
         auto* group = AddBand<TqvxGroupHeader>(u"GH", 10, 20);
         group->SetCondition(u"Rows.\"G\"");
         AddMemo(group, u"GroupText", u"Group [Rows.\"G\"]");
         AddRowsMaster(u"M", 40, 20);
         AddMemo(AddBand<TqvxGroupFooter>(u"GF", 70, 20), u"Sum", u"Sum [SUM(<Rows.\"N\">)]");
         rows_->SetRangeEndCount(5);
       },
       {{"GH@0", "  GroupText@0 Group 0", "M@20", "  Cell@0 1", "M@40", "  Cell@0 2", "M@60", "  Cell@0 3", "GF@80",
         "  Sum@0 Sum 6", "GH@100", "  GroupText@0 Group 1", "M@120", "  Cell@0 4", "M@140", "  Cell@0 5", "GF@160",
         "  Sum@0 Sum 9"}}},
      {"a header and footer around the rows, a summary after them",
       [this] {
         // COUNT names the band, not the dataset, and in the footer it gives the rows printed by
         // M. The footer follows the last row at 60 and the summary follows the footer at 80.
         AddMemo(AddBand<TqvxHeader>(u"H", 10, 20), u"HeadText", u"Head");
         AddRowsMaster(u"M", 40, 20);
         AddMemo(AddBand<TqvxFooter>(u"F", 70, 20), u"Count", u"[COUNT(M)] rows");
         AddMemo(AddBand<TqvxReportSummary>(u"S", 100, 20), u"End", u"End");
         rows_->SetRangeEndCount(2);
       },
       {{"H@0", "  HeadText@0 Head", "M@20", "  Cell@0 1", "M@40", "  Cell@0 2", "F@60", "  Count@0 2 rows", "S@80",
         "  End@0 End"}}},
      {"a band with RowCount and no dataset, a child band after each row",
       [this] {
         // Each row of 20 is followed by its child of 10, so the second row starts at 30 and not
         // at 20. The child holds no objects, so it adds a single line to the description.
         auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
         master->SetRowCount(2);
         AddMemo(master, u"Cell", u"Line [Line#]");
         auto* child = AddBand<TqvxChild>(u"C", 70, 10);
         master->SetChild(child);
       },
       {{"M@0", "  Cell@0 Line 1", "C@20", "M@30", "  Cell@0 Line 2", "C@50"}}},
      {"a subreport beside the band, the report continuing below it",
       [this] {
         // The inner page prints three bands of 30 from the subreport's own top: 5, 35 and 65.
         // They end at 5 + 3 * 30 = 95, below the title's end at 20, so the next band of the outer
         // page has to start at 95. Starting at 20 would print it over the subreport.
         TqvxReportPage* inner = AddInnerPage(30, 3, 20);
         auto* title = AddBand<TqvxReportTitle>(u"T", 0, 20);
         AddMemo(title, u"TitleText", u"Title");
         AddSubreportTo(title, u"Sub1", 150, 5, 100, 10, inner);
         auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
         master->SetRowCount(1);
         AddMemo(master, u"Cell", u"After");
       },
       {{"T@0", "  TitleText@0 Title", "Inner@5", "  InnerText@0 Sub 1", "Inner@35", "  InnerText@0 Sub 2", "Inner@65",
         "  InnerText@0 Sub 3", "M@95", "  Cell@0 After"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new report for each case keeps the bands of the case before it out of the next layout.
    NewReport();
    c.build();
    Prepare();
    EXPECT_EQ(AllPages(), c.pages);
  }
}

// The footer names the total number of pages, which is known only when the last page has been laid
// out. The double pass runs the report once to count and again to print, so page 2 can already say
// "of 63".
TEST_F(EngineTest, AThousandRowsSplitAcrossPagesWithHeaderFooterAndPageNumbers) {
  report_->EngineOptions()->SetDoublePass(true);
  AddMemo(AddBand<TqvxPageHeader>(u"PH", 0, 30), u"HeadText", u"Rows");
  AddRowsMaster(u"M", 40, 20);
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 100, 20), u"Number", u"[Page#] of [TotalPages]");
  rows_->SetRangeEndCount(1000);
  Prepare();

  // 377.95 pixels less header and footer leave room for 16 rows a page.
  ASSERT_EQ(pages_->Count(), 63);
  const std::string footer_top = platform::StringToUtf8(platform::FloatToStr(100 * qv01cm - 20));
  const std::vector<std::string> second = Describe(pages_->PageAt(1));
  // Two lines for the header, two for each of the 16 rows and two for the footer make 36. Row n of
  // this page has its band at index 2n and its cell at 2n + 1, so index 3 holds row 17 and index
  // 33 row 32. The size is asserted first because the fixed indexes below rely on it.
  ASSERT_EQ(second.size(), 2 + 16 * 2 + 2u);
  EXPECT_EQ(second[0], "PH@0");
  EXPECT_EQ(second[2], "M@30");
  EXPECT_EQ(second[3], "  Cell@0 17");
  EXPECT_EQ(second[33], "  Cell@0 32");
  EXPECT_EQ(second[34], "PF@" + footer_top);
  EXPECT_EQ(second[35], "  Number@0 2 of 63");
  // The 62 pages before hold 62 * 16 = 992 rows, so this one has 8. It is read from its end: the
  // last two lines are the footer and its memo, and the one before them is the cell of row 1000.
  const std::vector<std::string> last = Describe(pages_->PageAt(62));
  EXPECT_EQ(last[last.size() - 3], "  Cell@0 1000");
  EXPECT_EQ(last.back(), "  Number@0 63 of 63");
}

// (left, top) of every band of a prepared page.
std::vector<std::pair<double, double>> BandPlaces(TqvxReportPage* page) {
  std::vector<std::pair<double, double>> places;
  for (int i = 0; i < page->ObjectCount(); ++i)
    places.emplace_back(std::round(static_cast<double>(page->ObjectAt(i)->Left()) * 100) / 100,
                        std::round(static_cast<double>(page->ObjectAt(i)->Top()) * 100) / 100);
  return places;
}

// Cell is the object that grows, and the four others each show one rule for what a grown object
// does to its neighbours. With d as the growth, Below moves from 20 to 20 + d, Beside and Fixed
// stay, and Overlapped goes just as far as it is pushed.
TEST_F(EngineTest, AStretchingMemoPushesWhatLiesBelowIt) {
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 40);
  master->SetDataSet(rows_.get());
  master->SetStretched(true);
  AddMemo(master, u"Cell", u"one\ntwo\nthree\nfour\nfive")->SetStretchMode(smActualHeight);
  AddMemo(master, u"Below", u"below", 0, 20);
  AddMemo(master, u"Beside", u"beside", 200, 20);
  auto* overlapped = AddMemo(master, u"Overlapped", u"when overlapped", 0, 45);
  overlapped->SetShiftMode(smWhenOverlapped);
  AddMemo(master, u"Fixed", u"fixed", 0, 70)->SetShiftMode(smDontShift);
  rows_->SetRangeEndCount(2);
  Prepare();

  TqvxReportPage* page = pages_->PageAt(0);
  ASSERT_EQ(page->ObjectCount(), 2);
  TqvxComponent* first = page->ObjectAt(0);
  const Extended grown = FindMemo(first, u"Cell")->Height();
  // The growth d has to be more than 40 for the numbers below to hold. Then Below ends at 40 + d,
  // past the designed top 45 of Overlapped, which is therefore pushed. Overlapped ends at 60 + d,
  // which is past the end of Fixed at 90, so it is Overlapped that sets the height of the band.
  ASSERT_GT(grown, 60);
  const Extended d = grown - 20;
  EXPECT_NEAR(static_cast<double>(FindMemo(first, u"Below")->Top()), static_cast<double>(20 + d), 1e-6);
  EXPECT_EQ(FindMemo(first, u"Beside")->Top(), 20) << "no horizontal overlap: it stays";
  // Pushed only as far as the object above it (Below) now ends.
  EXPECT_NEAR(static_cast<double>(FindMemo(first, u"Overlapped")->Top()), static_cast<double>(40 + d), 1e-6);
  EXPECT_EQ(FindMemo(first, u"Fixed")->Top(), 70);
  // The band grew to its lowest object; the next row starts below it.
  EXPECT_NEAR(static_cast<double>(page->ObjectAt(1)->Top()), static_cast<double>(first->Height()), 1e-6);
  EXPECT_NEAR(static_cast<double>(first->Height()), static_cast<double>(60 + d), 1e-6);
}

// Objects are ordered by their top as a number: one reaching above the band
// (a negative top) that grows pushes what lies below it, as at any other
// top (ordered as text, it came last and pushed nothing).
TEST_F(EngineTest, AStretchingMemoAboveTheBandsTopPushesWhatLiesBelowIt) {
  Extended band_top = 40;
  for (const Extended top : {Extended{0}, Extended{-5}, Extended{-15}}) {
    // The negated top makes the names unique, M0, M5 and M15, without a minus sign in them. The
    // bands stand 60 apart, so they print in the order of the loop.
    auto* master = AddBand<TqvxMasterData>(WithNumber(u"M", static_cast<int>(-top)).c_str(), band_top, 40);
    band_top += 60;
    master->SetRowCount(1);
    master->SetStretched(true);
    AddMemo(master, (u"Cell" + platform::IntToStr(static_cast<int>(-top))).c_str(), u"one\ntwo\nthree\nfour", 0, top)
        ->SetStretchMode(smActualHeight);
    AddMemo(master, (u"Below" + platform::IntToStr(static_cast<int>(-top))).c_str(), u"below", 0, top + 25);
  }
  Prepare();

  TqvxReportPage* page = pages_->PageAt(0);
  ASSERT_EQ(page->ObjectCount(), 3);
  for (int i = 0; i < 3; ++i) {
    TqvxComponent* band = page->ObjectAt(i);
    SCOPED_TRACE(Utf8(band->Name()));
    ASSERT_EQ(band->ObjectCount(), 2);
    TqvxComponent* cell = band->ObjectAt(0);
    TqvxComponent* below = band->ObjectAt(1);
    // Without this growth the gap of 5 would be there from the design, and the next check would
    // hold even if nothing had been pushed.
    ASSERT_GT(cell->Height(), 20);
    // Below is designed at top + 25 and Cell ends at top + 20, which leaves a gap of 5. Moving by
    // the full growth keeps it, whatever height the font gives the four lines.
    EXPECT_NEAR(static_cast<double>(below->Top() - (cell->Top() + cell->Height())), 5, 1e-6);
  }
}

// Two texts side by side grow by different amounts: what lies below both
// moves by the taller growth only, and so does what lies below that (it
// moved by both growths added up, leaving a gap).
TEST_F(EngineTest, ObjectsBelowTextsGrowingSideBySideMoveByTheTallerGrowth) {
  // With a growth of 40 the expected tops are 65 and 90 for a middle object that always moves, and
  // 25 and 90 for one that does not shift. One that moves when overlapped lands at 60, the end of
  // the left text, which puts the bottom one at 85.
  struct Case {
    const char* why;
    TqvxShiftMode middle;
    Extended middle_top;  // the middle object's top, less the taller growth when it moves by it
    bool moves;
  };
  const Case cases[] = {{"always", smAlways, 25, true},
                        {"does not shift", smDontShift, 25, false},
                        {"when overlapped", smWhenOverlapped, 20, true}};
  int n = 0;
  for (const Case& c : cases) {
    const String suffix = platform::IntToStr(++n);
    auto* master = AddBand<TqvxMasterData>((u"M" + suffix).c_str(), n * 100, 70);
    master->SetRowCount(1);
    master->SetStretched(true);
    // Left spans 0 to 60 and Right 70 to 130, so they do not touch each other, while Middle and
    // Bottom are 130 wide and lie under both. That makes both growths reach the same objects.
    AddTextTo(master, (u"Left" + suffix).c_str(), u"one\ntwo\nthree\nfour", 0, 0, 60, 20)
        ->SetStretchMode(smActualHeight);
    AddTextTo(master, (u"Right" + suffix).c_str(), u"one\ntwo", 70, 0, 60, 20)->SetStretchMode(smActualHeight);
    AddTextTo(master, (u"Middle" + suffix).c_str(), u"middle", 0, 25, 130, 20)->SetShiftMode(c.middle);
    AddTextTo(master, (u"Bottom" + suffix).c_str(), u"bottom", 0, 50, 130, 20);
  }
  Prepare();

  TqvxReportPage* page = pages_->PageAt(0);
  ASSERT_EQ(page->ObjectCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.why);
    TqvxComponent* band = page->ObjectAt(i);
    ASSERT_EQ(band->ObjectCount(), 4);
    const Extended grown = band->ObjectAt(0)->Height() - 20;
    // The two texts must grow, and by different amounts. If Right did not grow, the sum of the
    // growths would equal the taller one, and the test could not tell them apart.
    ASSERT_GT(grown, band->ObjectAt(1)->Height() - 20);
    ASSERT_GT(band->ObjectAt(1)->Height(), 20);
    // Below a moved middle object the bottom one keeps its gap; below one
    // that stays it moves by what grew above.
    const Extended middle = c.middle_top + (c.moves ? grown : 0);
    // When Middle moves, Bottom keeps the designed distance of 50 - 25 = 25 between their tops.
    // This also covers the overlapped case, where Middle moves 5 less than the growth and Bottom
    // with it.
    const Extended bottom = c.moves ? middle + 25 : 50 + grown;
    EXPECT_NEAR(static_cast<double>(band->ObjectAt(2)->Top()), static_cast<double>(middle), 1e-6);
    EXPECT_NEAR(static_cast<double>(band->ObjectAt(3)->Top()), static_cast<double>(bottom), 1e-6);
  }
}

// A master row with its three details takes 80 pixels. After four of them 57.95 are left, which
// hold the fifth master row and one detail: 320 + 40 = 360 fits, 380 does not. Without keeping,
// details 2 and 3 go over to the second page; with it, the whole block does.
TEST_F(EngineTest, KeepTogetherMovesARowWithItsDetailsToTheNextPage) {
  auto details = std::make_unique<TqvxUserDataSet>(nullptr);
  details->SetUserName(u"Details");
  details->SetRangeEnd(reCount);
  details->SetRangeEndCount(3);
  report_->DataSets()->Add(details.get());
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept together" : "broken");
    NewReport();
    report_->DataSets()->Add(details.get());
    AddRowsMaster(u"M", 40, 20)->SetKeepTogether(keep);
    auto* detail = AddBand<TqvxDetailData>(u"D", 70, 20);
    detail->SetDataSet(details.get());
    AddMemo(detail, u"Line", u"[Line#]");
    rows_->SetRangeEndCount(5);
    Prepare();
    // Four rows of 80 pixels fill 320 of the page's 377.95.
    ASSERT_EQ(pages_->Count(), 2);
    const std::vector<std::string> second = Describe(pages_->PageAt(1));
    if (keep) {
      EXPECT_EQ(second, (std::vector<std::string>{"M@0", "  Cell@0 5", "D@20", "  Line@0 1", "D@40", "  Line@0 2",
                                                  "D@60", "  Line@0 3"}));
    } else {
      EXPECT_EQ(second, (std::vector<std::string>{"D@0", "  Line@0 2", "D@20", "  Line@0 3"}));
    }
  }
  // The report refers to the details dataset, which is a local of this test. The fixture's report
  // would otherwise live on after that dataset is destroyed at the end of the body.
  report_.reset();
}

// A detail row kept with its sub-details starts the master's first outline
// child; when the block moves, its entry follows it to the page or column
// it now stands in.
TEST_F(EngineTest, OutlineEntriesFollowAKeepBlockThatMoves) {
  auto details = std::make_unique<TqvxUserDataSet>(nullptr);
  details->SetUserName(u"Details");
  details->SetRangeEnd(reCount);
  details->SetRangeEndCount(2);
  auto subdetails = std::make_unique<TqvxUserDataSet>(nullptr);
  subdetails->SetUserName(u"Sub");
  subdetails->SetRangeEnd(reCount);
  subdetails->SetRangeEndCount(3);
  for (int columns : {1, 2}) {
    SCOPED_TRACE(columns);
    NewReport();
    report_->DataSets()->Add(details.get());
    report_->DataSets()->Add(subdetails.get());
    page_->SetColumns(columns);
    AddBand<TqvxReportTitle>(u"T", 0, 300);
    auto* master = AddBand<TqvxMasterData>(u"M", 340, 20);
    master->SetDataSet(rows_.get());
    // An outline text is evaluated as an expression, so fixed text needs its own quotes. The entry
    // then reads m without them.
    master->SetOutlineText(u"'m'");
    auto* detail = AddBand<TqvxDetailData>(u"D", 370, 20);
    detail->SetDataSet(details.get());
    detail->SetKeepTogether(true);
    detail->SetOutlineText(u"'d'");
    AddBand<TqvxSubdetailData>(u"S", 400, 20)->SetDataSet(subdetails.get());
    rows_->SetRangeEndCount(1);
    Prepare();

    // Where each row of D was placed: page, left, top.
    std::vector<std::tuple<int, double, int>> placed;
    // The places are read from the prepared pages themselves, so the outline is checked against
    // where the rows really stand, with no coordinates worked out by hand.
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i)
        if (page->ObjectAt(i)->Name() == u"D")
          placed.emplace_back(p, std::round(static_cast<double>(page->ObjectAt(i)->Left())),
                              static_cast<int>(std::round(static_cast<double>(page->ObjectAt(i)->Top()))));
    }
    ASSERT_EQ(placed.size(), 2U);
    // The first block did not fit below the master row at 300.
    EXPECT_TRUE(std::get<0>(placed[0]) > 0 || std::get<1>(placed[0]) > 0);

    TqvxCustomOutline* outline = pages_->Outline();
    // The outline works with a current level: Count and the entries read refer to that level
    // alone. Going to the root first is needed because the run may have left it elsewhere, and
    // LevelDown(0) then opens the children of the master's entry.
    outline->LevelRoot();
    ASSERT_EQ(outline->Count(), 1);
    EXPECT_EQ(OutlineEntryAt(outline, 0), std::make_tuple("m", 0, 300));
    outline->LevelDown(0);
    ASSERT_EQ(outline->Count(), 2);
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(OutlineEntryAt(outline, i), std::make_tuple("d", std::get<0>(placed[i]), std::get<2>(placed[i]))) << i;
  }
  report_.reset();
}

// A hidden band adds no outline entry and so does not go up from one: the
// rows after it stay in their group.
TEST_F(EngineTest, HiddenRowsLeaveTheOutlineLevelsAlone) {
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetOutlineText(u"Rows.\"G\"");
  AddRowsMaster(u"M", 30, 20)->SetOutlineText(u"Rows.\"N\"");
  auto* detail = AddBand<TqvxDetailData>(u"D", 60, 20);
  detail->SetRowCount(2);
  detail->SetVisible(false);
  detail->SetOutlineText(u"'d'");
  rows_->SetRangeEndCount(4);
  Prepare();
  TqvxCustomOutline* outline = pages_->Outline();
  // The function walks the outline depth first and writes the children of an entry in braces. It
  // is a std::function because it calls itself by name. An entry without children gets no braces.
  std::function<std::string()> tree = [&] {
    std::string out;
    for (int i = 0; i < outline->Count(); ++i) {
      out += " ";
      out += std::get<0>(OutlineEntryAt(outline, i));
      outline->LevelDown(i);
      if (outline->Count() > 0) out += " {" + tree() + " }";
      // This undoes the LevelDown above, also when the entry has no children. The loop's Count and
      // its index i are valid only on the level where the loop began.
      outline->LevelUp();
    }
    return out;
  };
  outline->LevelRoot();
  EXPECT_EQ(tree(), " 0 { 1 2 3 } 1 { 4 }");
}

// Three rows of 100 fit into a column of 377.95, so the first page takes six rows in two columns
// and the seventh opens the second page. The second column starts at half of the 100 mm width,
// rounded in the same way as in BandPlaces.
TEST_F(EngineTest, PageColumnsAndMultiColumnBandsFillSideBySide) {
  page_->SetColumns(2);
  auto* master = AddRowsMaster(u"M", 40, 100);
  rows_->SetRangeEndCount(7);
  Prepare();
  ASSERT_EQ(pages_->Count(), 2);
  const double second_column = std::round(50 * static_cast<double>(qv01cm) * 100) / 100;
  EXPECT_EQ(BandPlaces(pages_->PageAt(0)),
            (std::vector<std::pair<double, double>>{
                {0, 0}, {0, 100}, {0, 200}, {second_column, 0}, {second_column, 100}, {second_column, 200}}));
  EXPECT_EQ(BandPlaces(pages_->PageAt(1)), (std::vector<std::pair<double, double>>{{0, 0}}));

  // A band of three columns: rows 1-3 side by side, row 4 below them.
  NewReport();
  // The pointer is set anew because the earlier band belonged to the report that NewReport
  // replaced. The columns here belong to the band and not to the page: each starts 100 + 10 = 110
  // after the one before, and the fourth row goes back to 0, one band height of 30 lower.
  master = AddBand<TqvxMasterData>(u"M", 40, 30);
  master->SetDataSet(rows_.get());
  master->SetColumns(3);
  master->SetColumnWidth(100);
  master->SetColumnGap(10);
  AddMemo(master, u"Cell", u"[Rows.\"N\"]");
  rows_->SetRangeEndCount(4);
  Prepare();
  ASSERT_EQ(pages_->Count(), 1);
  EXPECT_EQ(BandPlaces(pages_->PageAt(0)),
            (std::vector<std::pair<double, double>>{{0, 0}, {110, 0}, {220, 0}, {0, 30}}));
}

TEST_F(EngineTest, AnotherReportsPagesAndOutlineAreAppended) {
  AddRowsMaster(u"M", 40, 20)->SetOutlineText(u"Rows.\"N\"");
  rows_->SetRangeEndCount(2);
  Prepare();
  const std::vector<std::string> appended = Describe(pages_->PageAt(0));
  // The first report is moved aside and stays alive, because its pages are read by AddFrom below
  // and other_pages still points into it.
  std::unique_ptr<TqvxReport> other = std::move(report_);
  TqvxPreviewPages* other_pages = pages_;

  NewReport();
  AddMemo(AddBand<TqvxReportTitle>(u"T", 0, 50), u"TitleText", u"First");
  Prepare();
  pages_->AddFrom(other.get());
  ASSERT_EQ(pages_->Count(), 2);
  EXPECT_EQ(Describe(pages_->PageAt(1)), appended);
  EXPECT_EQ(pages_->PagesItem()->ItemAt(1)->Name(), u"TqvxReportPage");
  TqvxCustomOutline* outline = pages_->Outline();
  outline->LevelRoot();
  ASSERT_EQ(outline->Count(), 2);
  // The new report has one page and no outline entries of its own, so the appended entries are the
  // whole outline. Their page index has to be raised by that one page: row 2 stood on page 0 at 20
  // and is now on page 1 at 20.
  EXPECT_EQ(OutlineEntryAt(outline, 1), std::make_tuple("2", 1, 20));
  // What follows on the same page starts below the appended bands.
  EXPECT_EQ(other_pages->GetLastY(0), 40);
  // The report that took over the pages is destroyed first, so nothing in it outlives the report
  // they came from.
  report_.reset();
  other.reset();
}

// The band is designed 20 high, and its memo grows to sixty lines, more than one page can hold.
// Stretching lets the band grow and splitting lets it break between pages; the parts printed on
// the pages together must give the text once.
TEST_F(EngineTest, ASplitBandContinuesItsTextOnTheNextPages) {
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
  master->SetRowCount(1);
  master->SetAllowSplit(true);
  master->SetStretched(true);
  String text;
  for (int i = 1; i <= 60; ++i) text += u"line " + platform::IntToStr(i) + u"\n";
  AddMemo(master, u"Cell", text)->SetStretchMode(smActualHeight);
  {
    SCOPED_TRACE("a free page");
    Prepare();
    ASSERT_GE(pages_->Count(), 2);
    // The upper limit stops a run that keeps adding pages without getting on with the text. With
    // at least one line to a page, sixty lines cannot need more than 60 pages.
    ASSERT_LE(pages_->Count(), 60);
    String printed;
    for (int i = 0; i < pages_->Count(); ++i) {
      if (TqvxCustomMemoView* cell = FindMemo(pages_->PageAt(i), u"Cell")) printed += cell->Text();
    }
    EXPECT_NE(printed.find(u"line 1\r\n"), String::npos);
    EXPECT_NE(printed.find(u"line 60"), String::npos);
    // Every line once, continued at the top of the next page.
    int lines = 0;
    for (size_t at = printed.find(u"line "); at != String::npos; at = printed.find(u"line ", at + 1)) ++lines;
    EXPECT_EQ(lines, 60);
    EXPECT_EQ(FindMemo(pages_->PageAt(1), u"Cell")->Parent()->Top(), 0);
  }
  // A header leaving no room for a line: the rest of the text would go
  // past the paper on every page.
  SCOPED_TRACE("a header leaving no room for a line");
  // The header leaves 377.95 - 370 = 7.95 pixels for the rows. The run has to end with an error,
  // since a new page would offer no more room than the last one.
  AddBand<TqvxPageHeader>(u"PH", 0, 370);
  // In this mode a failed run returns false and leaves its messages in Errors, where the test
  // reads them.
  report_->EngineOptions()->SetNewSilentMode(simSilent);
  EXPECT_FALSE(report_->PrepareReport());
  EXPECT_NE(platform::StringToUtf8(report_->Errors()->Text()).find("Band M does not fit"), std::string::npos)
      << platform::StringToUtf8(report_->Errors()->Text());
}

// A vertical band works as a column laid across the other bands. Objects of a master row that lie
// inside its width are printed once for each of its rows, each copy one band width further right,
// while those outside it print once.
TEST_F(EngineTest, VerticalBandsRepeatTheirObjectsToTheRight) {
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
  master->SetRowCount(2);
  AddMemo(master, u"Label", u"Row [Line#]", 0, 0);
  auto* cell = AddMemo(master, u"Cell", u"Col [Line#]", 110, 0);
  // The cell spans 110 to 150 and so lies inside the vertical band's 100 to 160. The label at 0
  // starts outside it and is not repeated.
  cell->SetWidth(40);
  auto* vertical = AddBand<TqvxMasterData>(u"V", 0, 0);
  vertical->SetVertical(true);
  vertical->SetBounds(100, 0, 60, 300);
  vertical->SetRowCount(3);
  Prepare();
  ASSERT_EQ(pages_->Count(), 1);
  TqvxReportPage* page = pages_->PageAt(0);
  // The vertical band puts no band of its own on the page; its rows appear as objects inside the
  // two master rows.
  ASSERT_EQ(page->ObjectCount(), 2);
  for (int row = 0; row < 2; ++row) {
    TqvxComponent* band = page->ObjectAt(row);
    EXPECT_EQ(band->Top(), 20 * row);
    std::vector<std::pair<std::string, double>> cells;
    for (int i = 0; i < band->ObjectCount(); ++i) {
      auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(i));
      ASSERT_NE(memo, nullptr);
      String text = memo->Text();
      while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
      cells.emplace_back(platform::StringToUtf8(text), static_cast<double>(memo->Left()));
    }
    // The label stays; the cell is repeated once per vertical row, 60 apart,
    // from where it is designed.
    EXPECT_EQ(cells, (std::vector<std::pair<std::string, double>>{
                         {"Row " + std::to_string(row + 1), 0}, {"Col 1", 110}, {"Col 2", 170}, {"Col 3", 230}}));
  }
}

// The page is probed by coordinates: the group band fills 0 to 20 and the row 20 to 40, with its
// three memos at 0, 150 and 260. A y of 30 therefore meets a memo of the row, and a y of 5 the
// group.
TEST_F(EngineTest, TheMouseOverAPreparedObjectFollowsItsLinkOrTogglesItsGroup) {
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetDrillDown(true);
  AddMemo(group, u"GroupText", u"Group");
  auto* master = AddBand<TqvxMasterData>(u"M", 30, 20);
  master->SetDataSet(rows_.get());
  AddMemo(master, u"ToPage", u"to page 3")->SetURL(u"@3");
  AddMemo(master, u"ToAnchor", u"to anchor", 150)->SetURL(u"#a1");
  AddMemo(master, u"ToNowhere", u"to nowhere", 260)->SetURL(u"#missing");
  rows_->SetRangeEndCount(1);
  // The entry joins the name of the group band with a number for the group. It must be in the
  // state before the run, or the row with the links would be folded away and the clicks at 30
  // would find none of them.
  report_->DrillState()->Add(u"GH.1");  // expanded: its row prints
  Prepare();
  pages_->SetCurPage(0);
  pages_->AddAnchor(u"a1");
  // The anchor is added after the run, so its top is read back from the stored item and not
  // assumed.
  const int anchor_top = platform::StrToInt(pages_->FindAnchor(u"a1")->PropValue(u"top"));

  std::vector<std::string> calls;
  TqvxObjectOverHooks& hooks = pages_->ObjectOverHooks;
  hooks.SetStatus = [&](const String& text, bool hint) {
    // An empty text clears the status line and is not recorded. That is why the case over an empty
    // place can expect no calls at all.
    if (!text.empty()) calls.push_back((hint ? "hint " : "status ") + platform::StringToUtf8(text));
  };
  hooks.GoToPage = [&](int page) { calls.push_back("page " + std::to_string(page)); };
  hooks.SetPosition = [&](int page, int top) {
    calls.push_back("position " + std::to_string(page) + " " + std::to_string(top));
  };
  hooks.RefreshReport = [&] { calls.push_back("refresh"); };
  struct Case {
    const char* what;
    int x, y;
    bool click;
    std::vector<std::string> calls;
    int16_t cursor;
  };
  // Moving over a link shows its address, and a click also follows it. The page link hands on the
  // number as written, 3, though the report has a single page. An unknown anchor still shows its
  // address and the hand, but goes nowhere. The group comes last because its click changes the
  // drill state.
  const std::vector<Case> cases = {
      {"moving over a link", 10, 30, false, {"status @3"}, static_cast<int16_t>(platform::crHandPoint)},
      {"a page link", 10, 30, true, {"status @3", "page 3"}, static_cast<int16_t>(platform::crHandPoint)},
      {"an anchor link", 160, 30, true, {"status #a1", "position 1 " + std::to_string(anchor_top)},
       static_cast<int16_t>(platform::crHandPoint)},
      {"a link to no anchor", 270, 30, true, {"status #missing"}, static_cast<int16_t>(platform::crHandPoint)},
      {"nothing there", 10, 300, true, {}, 0},
      {"a drill-down group", 10, 5, true, {"refresh"}, static_cast<int16_t>(platform::crHandPoint)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    int16_t cursor = 0;
    pages_->ObjectOver(0, c.x, c.y, platform::mbLeft, {}, 1, 0, 0, c.click, cursor, false);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(cursor, c.cursor);
  }
  // The click folded the group again.
  EXPECT_EQ(report_->DrillState()->Count(), 0);
}

// Each case also has a title with a memo in it. The cases with no pages show that a title alone
// does not make a report non-empty when PrintIfEmpty is off; it takes a row of a data band.
TEST_F(EngineTest, PagesRunByPageCountDatasetAndPrintIfEmpty) {
  struct Case {
    const char* what;
    std::function<void()> build;
    int pages;
  };
  const std::vector<Case> cases = {
      {"PageCount 3", [this] { page_->SetPageCount(3); }, 3},
      {"a page per row of its dataset",
       [this] {
         page_->SetDataSet(rows_.get());
         rows_->SetRangeEndCount(4);
       },
       4},
      {"no data bands, PrintIfEmpty off", [this] { report_->EngineOptions()->SetPrintIfEmpty(false); }, 0},
      {"an empty data band, PrintIfEmpty off",
       [this] {
         report_->EngineOptions()->SetPrintIfEmpty(false);
         // No row count is set here, and an earlier case gave the dataset 4 rows. The result of 0
         // pages depends on NewReport leaving rows_ empty.
         AddBand<TqvxMasterData>(u"M", 0, 20)->SetDataSet(rows_.get());
       },
       0},
      {"a data band with rows, PrintIfEmpty off",
       [this] {
         report_->EngineOptions()->SetPrintIfEmpty(false);
         AddBand<TqvxMasterData>(u"M", 0, 20)->SetDataSet(rows_.get());
         rows_->SetRangeEndCount(2);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    AddMemo(AddBand<TqvxReportTitle>(u"T", 0, 20), u"TitleText", u"Title");
    c.build();
    Prepare();
    EXPECT_EQ(pages_->Count(), c.pages);
  }

  // One dataset cannot drive both the report and a page.
  NewReport();
  report_->EngineOptions()->SetNewSilentMode(simSilent);
  // The same dataset would have to be stepped through by two loops at once, one for the report and
  // one for the page. The run is refused with a message instead.
  report_->SetDataSet(rows_.get());
  page_->SetDataSet(rows_.get());
  EXPECT_FALSE(report_->PrepareReport());
  EXPECT_EQ(platform::StringToUtf8(report_->Errors()->Text()),
            "Cannot use the same dataset for Report.DataSet and Page.DataSet\r\n");
}

// The page header takes 30 and the data header 20, so rows start at 50. Forty rows split into 16,
// 16 and 8, which is why the third page begins with row 33, and its 8 rows leave room for the
// footer.
TEST_F(EngineTest, ADataHeaderReprintsBelowThePageHeaderOnEveryPage) {
  AddBand<TqvxPageHeader>(u"PH", 0, 30);
  auto* header = AddBand<TqvxHeader>(u"H", 35, 20);
  header->SetReprintOnNewPage(true);
  AddMemo(header, u"HeadText", u"Numbers");
  AddRowsMaster(u"M", 60, 20);
  AddMemo(AddBand<TqvxFooter>(u"F", 90, 20), u"End", u"End");
  rows_->SetRangeEndCount(40);
  Prepare();
  // 377.95 less page header and data header leave room for 16 rows.
  ASSERT_EQ(pages_->Count(), 3);
  // The loop starts at the second page, where the data header is a repeat; on the first it is
  // printed in its normal place before row 1.
  for (int i = 1; i < 3; ++i) {
    const std::vector<std::string> page = Describe(pages_->PageAt(i));
    // The page header is empty and gives one line, the data header two. The fourth line is
    // therefore the first row, placed below both.
    ASSERT_GE(page.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(page.begin(), page.begin() + 4),
              (std::vector<std::string>{"PH@0", "H@30", "  HeadText@0 Numbers", "M@50"}));
  }
  const std::vector<std::string> last = Describe(pages_->PageAt(2));
  EXPECT_EQ(last[4], "  Cell@0 33");
  EXPECT_EQ(last.back(), "  End@0 End") << "the footer follows the last row, once";
}

// A page of fixed height would break after 17 rows, as 377.95 - 30 leaves 347.95. Here the height
// follows the rows, and the footer comes right after the last one at 50 * 20 = 1000 instead of at
// a fixed bottom.
TEST_F(EngineTest, AnEndlessPageGrowsWithItsContent) {
  page_->SetEndlessHeight(true);
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
  master->SetDataSet(rows_.get());
  AddMemo(AddBand<TqvxPageFooter>(u"PF", 100, 30), u"Foot", u"Foot");
  rows_->SetRangeEndCount(50);
  Prepare();
  ASSERT_EQ(pages_->Count(), 1);
  // Fifty rows of 20 pixels and the footer below them.
  EXPECT_EQ(pages_->PageSizeAt(0).Y, 1030);
  const std::vector<std::string> page = Describe(pages_->PageAt(0));
  EXPECT_EQ(std::vector<std::string>(page.end() - 2, page.end()), (std::vector<std::string>{"PF@1000", "  Foot@0 Foot"}));
}

// The subreport has two rows of 15 and starts at the top of the band, so it needs 30 where the
// band is designed 20 high. Its memos become objects of the band, moved by the subreport's own
// place: the second one stands at 150 across and 0 + 15 down.
TEST_F(EngineTest, ASubreportPrintedOnItsParentBandBecomesPartOfIt) {
  TqvxReportPage* inner = AddInnerPage(15, 2, 15);
  auto* master = AddBand<TqvxMasterData>(u"M", 40, 20);
  master->SetRowCount(2);
  master->SetStretched(true);
  AddMemo(master, u"Cell", u"Row [Line#]");
  AddSubreportTo(master, u"Sub1", 150, 0, 100, 10, inner)->SetPrintOnParent(true);
  Prepare();
  ASSERT_EQ(pages_->Count(), 1);
  TqvxReportPage* page = pages_->PageAt(0);
  ASSERT_EQ(page->ObjectCount(), 2);
  EXPECT_EQ(page->ObjectAt(1)->Top(), 30) << "the band grew to hold both subreport rows";
  std::vector<std::string> objects;
  for (int i = 0; i < page->ObjectAt(0)->ObjectCount(); ++i) {
    TqvxComponent* o = page->ObjectAt(0)->ObjectAt(i);
    // The objects are all expected to be memos. The subreport object itself is not among them, as
    // the memos it printed stand in its place.
    String text = dynamic_cast<TqvxCustomMemoView*>(o)->Text();
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
    objects.push_back(platform::StringToUtf8(text + u"@" + platform::FloatToStr(o->Left()) + u"," +
                                             platform::FloatToStr(o->Top())));
  }
  EXPECT_EQ(objects, (std::vector<std::string>{"Row 1@0,0", "Sub 1@150,0", "Sub 2@150,15"}));
  // The template band is as it was.
  EXPECT_EQ(master->ObjectCount(), 2);
}

TEST_F(EngineTest, ARunStartedInsideARunIsRefusedAndManualBuildReplacesTheBands) {
  AddMemo(AddBand<TqvxReportTitle>(u"T", 0, 20), u"TitleText", u"Title");
  // The flag starts as true so that the check for false also proves that the handler ran and that
  // the inner Run gave its answer.
  bool inner = true;
  report_->OnManualBuild = [&](TqvxPage*) {
    inner = report_->Engine()->Run();
    // The handler takes the place of the normal band loop, so nothing else prints after the title.
    // Each call adds one more title of 20 below the last, at 20 and then at 40.
    report_->Engine()->ShowBandByName(u"T");
    report_->Engine()->ShowBandByName(u"T");
  };
  Prepare();
  EXPECT_FALSE(inner);
  // OpenPage printed the title once; the handler twice more, below it.
  EXPECT_EQ(Describe(pages_->PageAt(0)), (std::vector<std::string>{"T@0", "  TitleText@0 Title", "T@20",
                                                                     "  TitleText@0 Title", "T@40",
                                                                     "  TitleText@0 Title"}));
}

// An object that is not in the layout has no source copy for the prepared pages to refer to.
// Adding it to the source page first gives it an alias and an original, found in the dictionary
// under that alias, and then the object can be put on a page.
TEST_F(EngineTest, AnObjectMadeDuringTheRunGetsASourceCopy) {
  AddMemo(AddBand<TqvxReportTitle>(u"T", 0, 20), u"TitleText", u"Title");
  TqvxMemoView made(nullptr);
  made.SetBounds(5, 300, 100, 20);
  made.SetText(u"made by a script");
  report_->OnManualBuild = [&](TqvxPage*) {
    pages_->AddToSourcePage(&made);
    pages_->AddObject(&made);
  };
  Prepare();
  EXPECT_FALSE(made.AliasName().empty());
  ASSERT_NE(made.OriginalComponent(), nullptr);
  EXPECT_EQ(pages_->Dictionary()->GetObject(made.AliasName()), made.OriginalComponent());
  const std::vector<std::string> page = Describe(pages_->PageAt(0));
  ASSERT_EQ(page.size(), 3u);
  // Its line is compared from the @ on, because the object was given no name here. It keeps its
  // own top of 300, as it lies on the page and not in a band.
  EXPECT_EQ(page[2].substr(page[2].find('@')), "@300 made by a script");
  // The copy lives in the dictionary of the pages, while made is a local. The link between them is
  // cut before made is destroyed.
  made.SetOriginalComponent(nullptr);
}

// The bands are placed so that none has the band it depends on: a detail with no master above it,
// a group with no data band after it and a header next to no data. The messages are collected
// together, so one run shows all three, and not a page is prepared.
TEST_F(EngineTest, BandTreeProblemsStopTheRunWithTheirTexts) {
  report_->EngineOptions()->SetNewSilentMode(simSilent);
  AddBand<TqvxHeader>(u"LonelyHeader", 80, 10);
  auto* detail = AddBand<TqvxDetailData>(u"EarlyDetail", 20, 10);
  detail->SetDataSet(rows_.get());
  AddBand<TqvxGroupHeader>(u"LonelyGroup", 40, 10);
  AddBand<TqvxGroupFooter>(u"LonelyGroupFooter", 60, 10);
  rows_->SetRangeEndCount(1);
  EXPECT_FALSE(report_->PrepareReport());
  // The messages do not follow the order in which the bands were added: LonelyHeader was made
  // first and is reported last. The group footer adds no line of its own.
  EXPECT_EQ(platform::StringToUtf8(report_->Errors()->Text()),
            "Incorrect band position: EarlyDetail\r\nNo data band for the group LonelyGroup\r\n"
            "Unconnected header/footer LonelyHeader\r\n");
  EXPECT_EQ(pages_->Count(), 0);
}

// Bands are related in the order of their tops as numbers: a header above
// the page's top (a negative top) belongs to the data band below it.
// Ordered as text, -15 came after -5 and after every positive top, and the
// run stopped on bands it found unconnected.
TEST_F(EngineTest, BandsAboveThePagesTopAreRelatedInTheirOrder) {
  // The cases put the negative tops on the header and the data band, on the header alone, and on
  // all three bands. Comparing -15 and -5 as text would reverse them, since "1" sorts before "5".
  const struct {
    Extended header, data, footer;
  } cases[] = {{-15, -5, 30}, {-30, 10, 40}, {-40, -20, -5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.header));
    NewReport();
    rows_->SetRangeEndCount(2);
    AddMemo(AddBand<TqvxHeader>(u"H", c.header, 10), u"HeadText", u"Head");
    AddRowsMaster(u"M", c.data, 10);
    AddMemo(AddBand<TqvxFooter>(u"F", c.footer, 10), u"FootText", u"Foot");
    Prepare();
    std::vector<std::string> bands;
    for (const std::string& line : Describe(pages_->PageAt(0))) {
      // Lines that start with two spaces describe objects and are left out. A band's line is cut
      // at the @, because the test is about the order of the bands and not their places.
      if (line.rfind("  ", 0) != 0) bands.push_back(line.substr(0, line.find('@')));
    }
    EXPECT_EQ(bands, (std::vector<std::string>{"H", "M", "M", "F"}));
  }
}

// The header of 500 is taller than the page of 377.95 and would be printed again on each new page.
// Going to a next page can never make room for a row, so the run has to stop and name the header.
TEST_F(EngineTest, APageHeaderTallerThanThePageEndsTheRunWithoutEndlessPaging) {
  AddMemo(AddBand<TqvxPageHeader>(u"PH", 0, 500), u"HeadText", u"Tall");
  auto* master = AddBand<TqvxMasterData>(u"M", 600, 20);
  master->SetRowCount(3);
  report_->EngineOptions()->SetNewSilentMode(simSilent);
  // No row has room below the header on any page.
  EXPECT_FALSE(report_->PrepareReport());
  EXPECT_EQ(platform::StringToUtf8(report_->Errors()->Text()),
            "Band PH printed on every page does not fit on a page\r\n");
}

}  // namespace
}  // namespace report::engine_test

namespace report::engine_test {
namespace {

// The file is read as raw bytes, so its line ends arrive unchanged, and is then converted from
// UTF-8. A file that cannot be opened gives an empty string here with no error.
String ReadForm(const char* name) {
  std::ifstream file(std::string(KVD_FORMS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return platform::Utf8ToString(bytes.str());
}

// With the global list off, the report's own list of enabled datasets is where names are looked
// up. The test clears the report's dataset items and adds one that has just a name, the state a
// loaded layout would be in.
TEST_F(EngineTest, WithTheGlobalListOffTheReportFindsItsEnabledDatasets) {
  report_->EngineOptions()->SetUseGlobalDataSetList(false);
  report_->EnabledDataSets()->Add(rows_.get());
  // The layout names its datasets; they are found again by name.
  report_->DataSets()->Clear();
  report_->DataSets()->Add(nullptr);
  report_->DataSets()->ItemAt(0)->SetDataSetName(u"Rows");
  EXPECT_EQ(report_->DataSets()->ItemAt(0)->DataSet(), rows_.get());
  auto* master = AddBand<TqvxMasterData>(u"Master", 0, 20);
  master->SetDataSetName(u"Rows");
  // The band resolves its name in the same way as the item above, and both must end at the same
  // object.
  EXPECT_EQ(master->DataSet(), rows_.get());
  AddMemo(master, u"Cell", u"[Rows.\"N\"]");
  rows_->SetRangeEndCount(2);
  Prepare();
  EXPECT_EQ(AllPages(), (std::vector<std::vector<std::string>>{
                            {"Master@0", "  Cell@0 1", "Master@20", "  Cell@0 2"}}));
  // Datasets that are not offered stay unknown.
  EXPECT_EQ(master->FindDataSet(nullptr, u"Other"), nullptr);
}

// A picture given while its band prints is stored in the prepared pages'
// picture cache and comes back with the prepared page (also from a file),
// also over a picture of the layout.
TEST_F(EngineTest, APictureSetInOnBeforePrintReachesThePreparedPage) {
  auto* master = AddRowsMaster(u"Master", 0, 40);
  auto* picture = new TqvxPictureView(master);
  picture->SetName(u"Photo");
  picture->SetBounds(120, 0, 30, 30);
  rows_->SetRangeEndCount(2);
  report_->OnBeforePrint = [picture](TqvxReportComponent* sender) {
    // The event is raised for other objects of the report too, such as the bands and the memo, so
    // the handler has to pick out its picture.
    if (sender != picture) return;
    platform::TBitmap bitmap;
    // The current line counts from 1, which gives widths of 4 + 1 = 5 and 4 + 2 = 6.
    bitmap.SetSize(4 + picture->Report()->Engine()->CurLine(), 3);
    picture->Picture()->Assign(&bitmap);
  };
  Prepare();
  EXPECT_EQ(pages_->PictureCache()->Count(), 2);
  // Width of the picture of each row, in page order.
  const auto widths = [](TqvxReportPage* page) {
    std::vector<int> result;
    for (int i = 0; i < page->AllObjects()->Count(); ++i) {
      auto* view = dynamic_cast<TqvxPictureView*>(static_cast<TqvxComponent*>(page->AllObjects()->Items(i)));
      if (view == nullptr) continue;
      result.push_back(view->Picture()->Graphic() != nullptr ? view->Picture()->Width() : 0);
    }
    return result;
  };
  EXPECT_EQ(widths(pages_->PageAt(0)), (std::vector<int>{5, 6}));
  auto other = std::make_unique<TqvxReport>(nullptr);
  EXPECT_EQ(widths(SavedAndLoaded(pages_, other.get())->PageAt(0)), (std::vector<int>{5, 6}));

  platform::TBitmap logo;
  logo.SetSize(7, 3);
  // Now the layout has a picture of its own, 7 wide. The event still sets another for each row, so
  // no 7 may appear on the page or after loading.
  picture->Picture()->Assign(&logo);
  Prepare();
  EXPECT_EQ(widths(pages_->PageAt(0)), (std::vector<int>{5, 6}));
  auto third = std::make_unique<TqvxReport>(nullptr);
  EXPECT_EQ(widths(SavedAndLoaded(pages_, third.get())->PageAt(0)), (std::vector<int>{5, 6}));
}

// Preparing again stores the layout's own picture again: the new run's
// picture cache starts empty.
TEST_F(EngineTest, ALayoutPictureIsStoredAgainByEveryRun) {
  auto* master = AddRowsMaster(u"Master", 0, 40);
  auto* picture = new TqvxPictureView(master);
  picture->SetName(u"Logo");
  picture->SetBounds(120, 0, 30, 30);
  platform::TBitmap bitmap;
  bitmap.SetSize(7, 3);
  picture->Picture()->Assign(&bitmap);
  rows_->SetRangeEndCount(1);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Prepare();
    EXPECT_EQ(pages_->PictureCache()->Count(), 1);
    TqvxReportPage* page = pages_->PageAt(0);
    TqvxPictureView* prepared = nullptr;
    for (int i = 0; i < page->AllObjects()->Count(); ++i) {
      auto* view = dynamic_cast<TqvxPictureView*>(static_cast<TqvxComponent*>(page->AllObjects()->Items(i)));
      if (view != nullptr) prepared = view;
    }
    ASSERT_NE(prepared, nullptr);
    ASSERT_NE(prepared->Picture()->Graphic(), nullptr);
    EXPECT_EQ(prepared->Picture()->Width(), 7);
  }
}

// The tests outside the fixture register the classes themselves, before they create the report.
// Lookup by name is checked first, then a script that declares variables of these types and uses
// the Engine and Outline objects.
TEST(EngineScript, TheEngineOutlineAndDotMatrixClassesAreKnownToScripts) {
  RegisterEngineTestObjects();
  RegisterReportEngine();
  TqvxReport report(nullptr);
  for (const char16_t* name : {u"TqvxEngine", u"TqvxOutline", u"TqvxDMPPage", u"TqvxDMPMemoView", u"TqvxDMPLineView",
                               u"TqvxDMPCommand"}) {
    EXPECT_NE(report.Script()->FindClass(name), nullptr) << platform::StringToUtf8(name);
  }
  // The variable p is declared and not used: its line compiles only if the page class is known as
  // a type. The script is executed directly, with no report being prepared, so both objects must
  // be there outside a run as well.
  report.ScriptText()->SetText(
      u"var e: TqvxEngine; o: TqvxOutline; p: TqvxDMPPage;\r\n"
      u"begin\r\n  e := Engine;\r\n  o := Outline;\r\n  o.LevelRoot;\r\nend.");
  ASSERT_TRUE(report.PrepareScript()) << platform::StringToUtf8(report.Errors()->Text());
  report.Script()->Execute();
}

TEST(AdultLayoutRun, PreparesEveryPageWithItsFilledMemos) {
  RegisterEngineTestObjects();
  RegisterReportEngine();
  // The format settings are shared by the whole process. Putting the defaults back keeps an
  // earlier test from changing how dates and numbers print here.
  platform::FormatSettings() = platform::DefaultFormatSettings();
  TqvxReport report(nullptr);
  platform::ObjectTextToComponent(ReadForm("qvxDeca.txt"), &report);
  // An error in this mode leaves PrepareReport as an exception, so a failure in the large layout
  // shows its cause directly.
  report.EngineOptions()->SetNewSilentMode(simReThrow);
  // As the application fills them: by name, through Text.
  dynamic_cast<TqvxCustomMemoView*>(report.FindComponent(u"dataod"))->SetText(u"01.01.2026");
  dynamic_cast<TqvxCustomMemoView*>(report.FindComponent(u"Memo70"))->SetText(u"17");
  ASSERT_TRUE(report.PrepareReport()) << platform::StringToUtf8(report.Errors()->Text());

  auto* pages = dynamic_cast<TqvxPreviewPages*>(report.PreviewPages());
  ASSERT_EQ(pages->Count(), 13);
  TqvxReportPage* first = pages->PageAt(0);
  TqvxCustomMemoView* date = FindMemo(first, u"dataod");
  ASSERT_NE(date, nullptr);
  // The text was set without a line end. It comes back with one, because a memo keeps its text as
  // lines and ends each of them.
  EXPECT_EQ(date->Text(), u"01.01.2026\r\n");
  EXPECT_NEAR(static_cast<double>(date->Left()), 64.25, 0.005);
  EXPECT_NEAR(static_cast<double>(date->AbsTop()), 0, 0.005) << "the title opens the page";
  // The table lies on the page itself and prints where it was placed there,
  // below the title; its last row still fits the landscape page.
  for (const auto& [name, text, top] : {std::tuple{u"Memo70", u"17\r\n", 196.54},
                                        std::tuple{u"Memo3", u"Zaboluvawa sostojbi (skratena lista)\r\n", 120.94}}) {
    TqvxCustomMemoView* memo = FindMemo(first, name);
    ASSERT_NE(memo, nullptr) << platform::StringToUtf8(name);
    EXPECT_EQ(memo->Text(), text);
    EXPECT_NEAR(static_cast<double>(memo->AbsTop()), top, 0.005);
  }
  // Page 13 holds only its own table.
  EXPECT_EQ(FindMemo(pages->PageAt(12), u"dataod"), nullptr);
  EXPECT_EQ(FindMemo(pages->PageAt(12), u"Memo6128")->Text(), u"1\r\n");
}

}  // namespace
}  // namespace report::engine_test

namespace report::engine_test {
namespace {

// A band's script procedure drives the engine and the outline: anchors,
// outline entries at the current Y (rounded half to even), a new page and
// the end of the run.
TEST(EngineScript, AScriptAddsAnchorsAndOutlineEntriesStartsAPageAndStopsTheRun) {
  RegisterEngineTestObjects();
  RegisterReportEngine();
  TqvxReport report(nullptr);
  report.EngineOptions()->SetNewSilentMode(simSilent);
  report.EngineOptions()->SetDestroyForms(false);  // keeps the variables the script sets
  auto* page = new TqvxReportPage(&report);
  page->SetName(u"Page1");
  auto* band = new TqvxMasterData(page);
  band->SetName(u"Rows");
  band->SetBounds(0, 0, 200, 20);
  band->SetRowCount(5);
  band->SetOnBeforePrint(u"RowsBefore");
  // For each row the script adds an anchor, then moves CurY for a moment so that the outline entry
  // gets a chosen fraction, 10.5, 11.5 or 12.5, and puts it back so the rows print where they
  // should. LevelUp returns from the new entry, so the three stand side by side. NewPage comes
  // after the second row's anchor and entry, which therefore still belong to the first page.
  report.ScriptText()->SetText(
      u"var n: Integer; y: Extended;\r\n"
      u"procedure RowsBefore(Sender: TObject);\r\n"
      u"begin\r\n"
      u"  n := n + 1;\r\n"
      u"  Engine.AddAnchor('row' + IntToStr(n));\r\n"
      u"  y := Engine.CurY;\r\n"
      u"  Engine.CurY := 10.5 + n - 1;\r\n"
      u"  Outline.AddItem('r' + IntToStr(n));\r\n"
      u"  Outline.LevelUp;\r\n"
      u"  Engine.CurY := y;\r\n"
      u"  if n = 1 then Set('Free', Engine.FreeSpace > 0);\r\n"
      u"  if n = 2 then Engine.NewPage;\r\n"
      u"  if n = 3 then begin\r\n"
      u"    Set('Anchor1', Engine.GetAnchorPage('row1'));\r\n"
      u"    Set('Anchor2', Engine.GetAnchorPage('row2'));\r\n"
      u"    Set('Missing', Engine.GetAnchorPage('none'));\r\n"
      u"    Engine.StopReport;\r\n"
      u"  end;\r\n"
      u"end;\r\n"
      u"begin\r\n"
      u"  n := 0;\r\n"
      u"end.");
  ASSERT_TRUE(report.PrepareReport()) << platform::StringToUtf8(report.Errors()->Text());
  auto* pages = static_cast<TqvxPreviewPages*>(report.PreviewPages());
  EXPECT_EQ(pages->Count(), 2);
  struct Expect {
    const char16_t* name;
    // Anchor pages count from 1, so both row1 and row2 give 1. A name that was never added gives 1
    // as well and cannot be told from an anchor on the first page.
    const char16_t* value;
  } expects[] = {{u"Free", u"True"}, {u"Anchor1", u"1"}, {u"Anchor2", u"1"}, {u"Missing", u"1"}};
  for (const Expect& e : expects) {
    EXPECT_EQ(platform::VarToStr(report.Variables()->Get(e.name)), e.value) << platform::StringToUtf8(e.name);
  }
  // Row 3 was reached after the new page, so its anchor is on page 2. The outline counts pages
  // from 0 and gives 1 for the same row below.
  EXPECT_EQ(pages->GetAnchorPage(u"row3"), 2);
  TqvxCustomOutline* outline = pages->Outline();
  outline->LevelRoot();
  ASSERT_EQ(outline->Count(), 3);  // the run stopped at the third row
  // Half values go to the even neighbour: 10.5 becomes 10, while 11.5 and 12.5 both become 12.
  // Rounding halves upward would give 11, 12 and 13.
  EXPECT_EQ(OutlineEntryAt(outline, 0), std::make_tuple("r1", 0, 10));  // 10.5
  EXPECT_EQ(OutlineEntryAt(outline, 1), std::make_tuple("r2", 0, 12));  // 11.5
  EXPECT_EQ(OutlineEntryAt(outline, 2), std::make_tuple("r3", 1, 12));  // 12.5
}

}  // namespace
}  // namespace report::engine_test

namespace report::engine_test {
namespace {

// An error of an after-print event ends the run with its text, in a page
// footer as in a data band; the objects get their designed text back and the
// report runs again once the script is mended.
TEST(EngineScript, AnAfterPrintErrorEndsTheRunAndTheReportRunsAgain) {
  RegisterEngineTestObjects();
  RegisterReportEngine();
  for (const bool in_footer : {true, false}) {
    SCOPED_TRACE(in_footer ? "page footer" : "data band");
    TqvxReport report(nullptr);
    report.EngineOptions()->SetNewSilentMode(simSilent);
    report.EngineOptions()->SetDestroyForms(false);  // the objects stay as the run left them
    auto* page = new TqvxReportPage(&report);
    page->SetName(u"Page1");
    auto* rows = new TqvxMasterData(page);
    rows->SetName(u"Rows");
    rows->SetBounds(0, 0, 200, 20);
    rows->SetRowCount(1);
    TqvxBand* band = rows;
    if (in_footer) {
      band = new TqvxPageFooter(page);
      band->SetName(u"Footer");
      band->SetBounds(0, 100, 200, 20);
    }
    auto* memo = new TqvxMemoView(band);
    memo->SetName(u"Value");
    memo->SetBounds(0, 0, 100, 20);
    memo->SetText(u"[1 + 1]");
    memo->SetOnAfterPrint(u"ValueAfter");
    // The procedure stays declared in both scripts, so the name given to the memo's event can be
    // found even when its body is empty.
    const auto script = [](const char16_t* statement) {
      return String(u"procedure ValueAfter(Sender: TObject);\r\nbegin\r\n  ") + statement + u"\r\nend;\r\nbegin\r\nend.";
    };
    report.ScriptText()->SetText(script(u"RaiseException('after print failed');"));
    EXPECT_FALSE(report.PrepareReport());
    EXPECT_NE(platform::StringToUtf8(report.Errors()->Text()).find("after print failed"), std::string::npos)
        << platform::StringToUtf8(report.Errors()->Text());
    // While printing, the memo's text is replaced by its value, 2. The error comes after that, so
    // the designed expression must be put back on the way out, or the next run would print a fixed
    // 2 with nothing left to evaluate.
    EXPECT_EQ(platform::StringToUtf8(memo->Text()), "[1 + 1]\r\n");

    report.ScriptText()->SetText(script(u""));
    ASSERT_TRUE(report.PrepareReport()) << platform::StringToUtf8(report.Errors()->Text());
    auto* pages = static_cast<TqvxPreviewPages*>(report.PreviewPages());
    ASSERT_EQ(pages->Count(), 1);
    const std::vector<std::string> lines = Describe(pages->PageAt(0));
    // The top in the line is the memo's place inside its band, so the same line is expected for
    // the footer and for the data band.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  Value@0 2"), lines.end()) << ::testing::PrintToString(lines);
  }
}

}  // namespace
}  // namespace report::engine_test
