// Totals and outline entries where the rows print: footers counting the
// rows above them when kept blocks, child bands and subreports move on,
// aggregates whose quoted texts differ only in letter case, outline entries
// and anchors pointing at their rows' tops; a subreport below a growing
// text, headers reprinted above a block that moved, the summary after a
// break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/math.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class TotalsTest : public EngineTest {
 protected:
  // "Name:text/rows" of each column and page footer, pages separated by
  // " |": its text and the rows (bands named `rows`) printed above it in
  // its column or on its page.
  std::string FooterCounts(const String& rows = u"M") {
    std::string out;
    for (int p = 0; p < pages_->Count(); ++p) {
      if (p > 0) out += " |";
      TqvxReportPage* page = pages_->PageAt(p);
      int in_column = 0;
      int on_page = 0;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        if (band->Name() == rows) {
          ++in_column;
          ++on_page;
          continue;
        }
        const bool column_footer = dynamic_cast<TqvxColumnFooter*>(band) != nullptr;
        if (!column_footer && dynamic_cast<TqvxPageFooter*>(band) == nullptr) continue;
        auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(0));
        String text = memo->Text();
        while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
        out += " ";
        out += platform::StringToUtf8(band->Name() + u":" + text) + "/" +
               std::to_string(column_footer ? in_column : on_page);
        if (column_footer) in_column = 0;
      }
    }
    return out.substr(1);
  }

  // " Name@left,top" of every band on page `p`.
  std::string PageBands(int p) {
    std::string out;
    TqvxReportPage* page = pages_->PageAt(p);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      out += " ";
      out += platform::StringToUtf8(band->Name() + u"@" + platform::FloatToStr(platform::Round(band->Left())) +
                                          u"," + platform::FloatToStr(platform::Round(band->Top())));
    }
    return out;
  }

  // Groups of three rows of `row` pixels under a header of 20 kept with
  // them, a column footer and a page footer of 20 counting the rows.
  void KeptGroups(int columns, Extended row, int rows) {
    page_->SetColumns(columns);
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
    group->SetCondition(u"Rows.\"G\"");
    group->SetKeepTogether(true);
    AddRowsMaster(u"M", 30, row);
    AddMemo(AddBand<TqvxColumnFooter>(u"CF", 300, 20), u"CFText", u"[COUNT(M)]");
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 330, 20), u"PFText", u"[COUNT(M)]");
    rows_->SetRangeEndCount(rows);
  }

  // Rows of 30 over a page footer of 20 counting them.
  TqvxMasterData* RowsOverAPageFooter(int rows) {
    auto* master = AddRowsMaster(u"M", 40, 30);
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 330, 20), u"PFText", u"[COUNT(M)]");
    rows_->SetRangeEndCount(rows);
    return master;
  }
  // Kept rows below a page header of `header`, each with two details of
  // 20 and, when asked, the details' footer of 10.
  TqvxMasterData* KeptRowsWithDetails(Extended header, int rows, bool detail_footer) {
    AddBand<TqvxPageHeader>(u"PH", 0, header);
    auto* master = RowsOverAPageFooter(rows);
    master->SetKeepTogether(true);
    AddBand<TqvxDetailData>(u"D", 200, 20)->SetRowCount(2);
    if (detail_footer) AddBand<TqvxFooter>(u"DF", 230, 10);
    return master;
  }
  // A group header of 20 at 30, kept with its group and reprinted.
  void KeptReprintedGroup(const String& condition) {
    auto* group = AddBand<TqvxGroupHeader>(u"GH", 30, 20);
    group->SetCondition(condition);
    group->SetKeepTogether(true);
    group->SetReprintOnNewPage(true);
  }
  // A subreport of three rows of 20 below the row.
  void AddSubreport(TqvxBand* band) {
    AddSubreportTo(band, u"Sub1", 0, band->Height(), 100, 0, AddInnerPage(20, 3, 20));
  }
};

// The rows of a subreport printed on its row count where the row prints,
// once: not on the page a row that moves on left (page 1's footer counted
// the 2 rows of the row it could not hold: 8 instead of 6, page 2's 2
// instead of 4), nor twice for a row whose repeated values are calculated
// again before it moves (the summary said 12 of 10).
TEST_F(TotalsTest, RowsOfASubreportPrintedOnTheirRowCountWhereTheRowPrintsOnce) {
  for (const bool suppress : {false, true}) {
    SCOPED_TRACE(suppress ? "repeated values suppressed" : "no value suppressed");
    NewReport();
    TqvxReportPage* inner = AddInnerPage(15, 2, 15);
    auto* master = AddRowsMaster(u"M", 40, 100);
    AddMemo(master, u"Same", u"same", 0, 20)->SetSuppressRepeated(suppress);
    AddSubreportTo(master, u"Sub1", 150, 0, 100, 15, inner)->SetPrintOnParent(true);
    AddMemo(AddBand<TqvxReportSummary>(u"S", 300, 20), u"SText", u"[COUNT(Inner)] [COUNT(M)]");
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 330, 20), u"PFText", u"[COUNT(Inner)]");
    rows_->SetRangeEndCount(5);
    Prepare();
    // Rows of 100: three on page 1, two on page 2 with the summary.
    EXPECT_EQ(PageBands(0), " M@0,0 M@0,100 M@0,200 PF@0,358");
    EXPECT_EQ(FooterCounts(), "PF:6/3 | PF:4/2");
    EXPECT_EQ(Utf8(FindMemo(pages_->PageAt(1)->ObjectAt(2), u"SText")->Text()), "10 5\r\n");
  }
  // The last row moves on with the footer kept with it (300 + 60 is past
  // the 357.95 left): its subreport's rows go along (they stayed in page
  // 1's totals, 6 and 0), also past a child band printing a subreport on
  // it that its script hides (dropping that band's rows forgot the last
  // row's: 6 and 0 again).
  for (const bool hidden_child : {false, true}) {
    SCOPED_TRACE(hidden_child ? "a hidden child after it" : "no child");
    NewReport();
    TqvxReportPage* inner = AddInnerPage(15, 2, 15);
    auto* master = AddRowsMaster(u"M", 40, 100);
    master->SetKeepFooter(true);
    AddSubreportTo(master, u"Sub1", 150, 0, 100, 15, inner)->SetPrintOnParent(true);
    if (hidden_child) {
      auto* child = AddBand<TqvxChild>(u"C", 200, 20);
      master->SetChild(child);
      AddSubreportTo(child, u"Sub2", 0, 0, 100, 15, inner)->SetPrintOnParent(true);
      report_->OnBeforePrint = [child](TqvxReportComponent* sender) {
        if (sender == child) child->SetVisible(false);
      };
    }
    AddBand<TqvxFooter>(u"F", 250, 60);
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 330, 20), u"PFText", u"[COUNT(Inner)]");
    rows_->SetRangeEndCount(3);
    Prepare();
    EXPECT_EQ(PageBands(1), " M@0,0 F@0,100 PF@0,358");
    EXPECT_EQ(FooterCounts(), "PF:4/2 | PF:2/1");
  }
}

// A row split over a page break: the rows of its subreport printed on it
// count where each prints, with the part of the row holding it, as the
// footers of that page or column show (the footers before the break
// counted the split row's rows printed after it: 8 | 2, CF8 CF2).
TEST_F(TotalsTest, RowsOfASubreportPrintedOnASplitRowCountWhereTheyPrint) {
  struct Case {
    Extended top;  // of the subreport in the row
    int columns;
    const char* counts;
    bool cells = false;  // a row of 400 with a vertical cell, that splits
  };
  // Rows of 100 from 0: the fourth splits at 358 (338 above the column
  // footer), below its text at 300. Its subreport's rows of 15 lie at 380
  // and 395, both below the break, at 340 and 355 or at 320 and 335, one
  // above it.
  const std::vector<Case> cases = {
      {80, 1, "6 | 4"},
      {40, 1, "7 | 3"},
      {80, 2, "CF6 CF4 PF10"},
      {20, 2, "CF7 CF3 PF10"},
      // The vertical cell goes in before the subreport's rows.
      {380, 1, "0 | 2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("subreport at " + std::to_string(static_cast<int>(c.top)) + ", " + std::to_string(c.columns) +
                 " page columns");
    NewReport();
    page_->SetColumns(c.columns);
    auto* master = AddRowsMaster(u"M", 40, c.cells ? 400 : 100);
    master->SetAllowSplit(true);
    AddSubreportTo(master, u"Sub1", 0, c.top, 100, 15, AddInnerPage(15, 2, 15))->SetPrintOnParent(true);
    if (c.cells) {
      AddMemo(master, u"VCell", u"[Line#]", 110, 0)->SetWidth(40);
      AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 1);
    }
    if (c.columns > 1) AddMemo(AddBand<TqvxColumnFooter>(u"CF", 300, 20), u"CFText", u"[COUNT(Inner)]");
    AddMemo(AddBand<TqvxPageFooter>(u"PF", 330, 20), u"PFText", u"[COUNT(Inner)]");
    AddMemo(AddBand<TqvxReportSummary>(u"S", 300, 20), u"SText", u"[COUNT(Inner)]");
    rows_->SetRangeEndCount(c.cells ? 1 : 5);
    Prepare();
    // Each footer's count, and the subreport rows printed above it.
    std::string counts;
    std::string printed;
    for (int p = 0; p < pages_->Count(); ++p) {
      if (p > 0) {
        counts += " |";
        printed += " |";
      }
      TqvxReportPage* page = pages_->PageAt(p);
      int in_column = 0;
      int on_page = 0;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        for (int k = 0; k < band->ObjectCount(); ++k) {
          auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(k));
          if (memo != nullptr && Utf8(memo->Text()).rfind("Sub ", 0) == 0) {
            ++in_column;
            ++on_page;
          }
        }
        const bool column_footer = dynamic_cast<TqvxColumnFooter*>(band) != nullptr;
        if (!column_footer && dynamic_cast<TqvxPageFooter*>(band) == nullptr) continue;
        String text = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(0))->Text();
        while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
        const std::string name = c.columns > 1 ? platform::StringToUtf8(band->Name()) : "";
        counts += " " + name + platform::StringToUtf8(text);
        printed += " " + name + std::to_string(column_footer ? in_column : on_page);
        if (column_footer) in_column = 0;
      }
    }
    EXPECT_EQ(counts.substr(1), c.counts);
    EXPECT_EQ(printed.substr(1), c.counts);
  }
}

// The rows of a subreport printed below the last row, or of its details,
// go along when the row moves on with the footer kept with it, to the
// next page or page column: they stayed in the totals of the one it left
// (PF:6 | PF:0, CF:6 CF:0).
TEST_F(TotalsTest, RowsCountedBelowTheLastRowMoveOnWithItsKeptFooter) {
  for (const bool details : {false, true}) {
    for (const int columns : {1, 2}) {
      SCOPED_TRACE(std::string(details ? "details" : "a subreport") + ", " + std::to_string(columns) +
                   " page columns");
      NewReport();
      page_->SetColumns(columns);
      auto* master = AddRowsMaster(u"M", 40, 75);
      master->SetKeepFooter(true);
      const char16_t* below = details ? u"D" : u"Inner";
      if (details) {
        auto* detail = AddBand<TqvxDetailData>(u"D", 200, 15);
        detail->SetRowCount(2);
        AddMemo(detail, u"DText", u"[Line#]", 0, 0, 15);
        // Their own footer, so that the next one is the rows'.
        AddBand<TqvxFooter>(u"DF", 230, 5);
      } else {
        AddSubreportTo(master, u"Sub1", 0, 75, 100, 0, AddInnerPage(15, 2, 15));
      }
      AddBand<TqvxFooter>(u"F", 250, 60);
      // And the highest row number they belong to.
      const String count = String(u"[COUNT(") + below + u")] [MAX(<Rows.\"N\">, " + below + u")]";
      if (columns > 1) AddMemo(AddBand<TqvxColumnFooter>(u"CF", 300, 20), u"CFText", count);
      AddMemo(AddBand<TqvxPageFooter>(u"PF", 330, 20), u"PFText", count);
      rows_->SetRangeEndCount(3);
      Prepare();
      // 75 + 30 a row: the third row and the rows below it fit above the
      // footers, with the footer of 60 they do not.
      if (columns == 1) {
        EXPECT_EQ(PageBands(1), details ? " M@0,0 D@0,75 D@0,90 DF@0,105 F@0,110 PF@0,358"
                                        : " M@0,0 Inner@0,75 Inner@0,90 F@0,105 PF@0,358");
        EXPECT_EQ(FooterCounts(below), "PF:4 2/4 | PF:2 3/2");
      } else {
        EXPECT_EQ(FooterCounts(below), "CF:4 2/4 CF:2 3/2 PF:6 3/6");
      }
    }
  }
}

// A footer whose event (its own, or its text's) shows another band, as a
// script may, still shows its totals: they were looked up as that band's
// and came out empty.
TEST_F(TotalsTest, AFooterWhoseEventShowsABandKeepsItsTotals) {
  for (const bool from_text : {false, true}) {
    SCOPED_TRACE(from_text ? "the text's event" : "the band's event");
    NewReport();
    AddRowsMaster(u"M", 40, 20);
    auto* footer = AddBand<TqvxFooter>(u"F", 80, 20);
    auto* total = AddMemo(footer, u"FText", u"[SUM(<Rows.\"N\">)] of [COUNT(M)]");
    auto* note = AddBand<TqvxChild>(u"Note", 120, 20);
    AddMemo(note, u"NoteText", u"note");
    rows_->SetRangeEndCount(3);
    TqvxReportComponent* sender = from_text ? static_cast<TqvxReportComponent*>(total) : footer;
    report_->OnBeforePrint = [this, sender, note](TqvxReportComponent* printing) {
      if (printing == sender) report_->Engine()->ShowBand(note);
    };
    Prepare();
    EXPECT_EQ(PageBands(0), " M@0,0 M@0,20 M@0,40 Note@0,60 F@0,80");
    EXPECT_EQ(Utf8(FindMemo(pages_->PageAt(0)->ObjectAt(4), u"FText")->Text()), "6 of 3\r\n");
  }
}

// A footer that ends a column or page counts the rows printed above it:
// not those of a kept block that moved on from there, and a row whose
// child band moved on where the row itself printed.
TEST_F(TotalsTest, EveryFooterCountsTheRowsPrintedAboveIt) {
  const struct {
    const char* why;
    std::function<void()> build;
    std::string counts;
  } cases[] = {
      // Three groups of 95 fill 285 px; the fourth group's second row would
      // end at 355, past the 337.95 left above the footers.
      {"a kept group moving to the next page", [this] { KeptGroups(1, 25, 15); },
       "CF:9/9 PF:9/9 | CF:6/6 PF:6/6"},
      {"a kept group moving to the next column", [this] { KeptGroups(2, 25, 21); },
       "CF:9/9 CF:9/9 PF:18/18 | CF:3/3 PF:3/3"},
      // Rows of 30 with a child of 30: row 6 ends at 330, its child would
      // end at 360, past the 357.95 left above the page footer.
      {"a row whose child goes on to the next page",
       [this] {
         AddRowsMaster(u"M", 0, 30)->SetChild(AddBand<TqvxChild>(u"C", 40, 30));
         AddMemo(AddBand<TqvxPageFooter>(u"PF", 330, 20), u"PFText", u"[COUNT(M)]");
         rows_->SetRangeEndCount(8);
       },
       "PF:6/6 | PF:2/2"},
      // Rows of 90 with their subreports: row 4's third subreport row would
      // end at 360.
      {"a row whose subreport rows go on to the next page", [this] { AddSubreport(RowsOverAPageFooter(5)); },
       "PF:4/4 | PF:1/1"},
      // Blocks of 80 below a header of 40: row 4's details' footer would
      // end at 360.
      {"a kept row moving with its details when their footer does not fit",
       [this] { KeptRowsWithDetails(40, 5, true); }, "PF:3/3 | PF:2/2"},
      // The same with a child of 10 kept with each row, below a header of
      // 50: row 4's second detail would end at 370.
      {"a kept row whose child is kept with it too",
       [this] {
         auto* master = KeptRowsWithDetails(50, 4, false);
         master->SetKeepChild(true);
         master->SetChild(AddBand<TqvxChild>(u"C", 170, 10));
       },
       "PF:3/3 | PF:1/1"},
      // Groups of three rows of 80 below a header of 20, the second one
      // folded by drill-down: its header ends at 280, the footer of 90
      // kept with the last row would end at 370. It moves on with the last
      // row printed, row 3, and the folded group's header below it (it
      // moved on alone: "PF:3/3 | PF:0/0").
      {"a footer kept with a last row that a folded group hides",
       [this] {
         auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
         group->SetCondition(u"Rows.\"G\"");
         group->SetDrillDown(true);
         group->SetExpandDrillDown(true);
         report_->DrillState()->Add(u"GH.2");
         AddRowsMaster(u"M", 30, 80)->SetKeepFooter(true);
         AddBand<TqvxFooter>(u"MF", 200, 90);
         AddMemo(AddBand<TqvxPageFooter>(u"PF", 330, 20), u"PFText", u"[COUNT(M)]");
         rows_->SetRangeEndCount(6);
       },
       "PF:2/2 | PF:1/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    NewReport();
    c.build();
    Prepare();
    EXPECT_EQ(FooterCounts(), c.counts);
  }
}

// Two aggregates whose expressions differ only inside quotes keep their
// own totals; a difference in the case of names only is one expression.
TEST_F(TotalsTest, AggregatesDifferingOnlyInTheCaseOfAQuotedTextKeepTheirOwnTotals) {
  const struct {
    std::vector<String> values;
    String first;
    String second;
    std::string printed;
    // The second text in the page footer instead of the rows' footer.
    bool in_page_footer = false;
  } cases[] = {
      {{u"a", u"A", u"A"}, u"[SUM(IIF(<Rows.\"S\"> = 'a', 1, 0))]", u"[SUM(IIF(<Rows.\"S\"> = 'A', 1, 0))]", "1 2"},
      {{u"ђ", u"Ђ", u"Ђ"}, u"[SUM(IIF(<Rows.\"S\"> = 'ђ', 1, 0))]", u"[SUM(IIF(<Rows.\"S\"> = 'Ђ', 1, 0))]",
       "1 2"},
      {{u"a", u"A", u"A"}, u"[MAX(IIF(<Rows.\"S\"> = 'a', <Rows.\"N\">, 0))]",
       u"[MAX(IIF(<Rows.\"S\"> = 'A', <Rows.\"N\">, 0))]", "1 3"},
      {{u"a", u"A", u"A"}, u"[SUM(IIF(<Rows.\"S\"> = 'A', 1, 0))]", u"[sum(iif(<Rows.\"S\"> = 'A', 1, 0))]", "2 2"},
      {{u"a", u"A", u"A"}, u"[SUM(IIF(<Rows.\"S\"> = 'A', 1, 0))]", u"[sum(iif(<Rows.\"S\"> = 'A', 1, 0))]", "2 2",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.first + u" " + c.second));
    NewReport();
    const std::vector<String> values = c.values;
    row_value_ = [this, values](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"S") value = Variant(values[static_cast<size_t>(rows_->RecNo())]);
    };
    AddRowsMaster(u"M", 0, 20);
    auto* footer = AddBand<TqvxFooter>(u"MF", 40, 20);
    AddMemo(footer, u"First", c.first);
    AddMemo(c.in_page_footer ? static_cast<TqvxBand*>(AddBand<TqvxPageFooter>(u"PF", 300, 20)) : footer, u"Second",
            c.second, 150);
    rows_->SetRangeEndCount(static_cast<int>(values.size()));
    Prepare();
    TqvxReportPage* page = pages_->PageAt(0);
    EXPECT_EQ(platform::StringToUtf8(platform::Trim(FindMemo(page, u"First")->Text()) + u" " +
                                     platform::Trim(FindMemo(page, u"Second")->Text())),
              c.printed);
  }
}

// Outline entries point at the tops of their rows: not below them by a
// child band, and inside a kept block that moved at the row's own place.
TEST_F(TotalsTest, OutlineEntriesPointAtTheirRows) {
  const struct {
    const char* why;
    std::function<void()> build;
    std::string entries;
  } cases[] = {
      {"rows with a child band",
       [this] {
         auto* master = AddRowsMaster(u"M", 0, 20);
         master->SetOutlineText(u"Rows.\"N\"");
         master->SetChild(AddBand<TqvxChild>(u"C", 30, 7));
         rows_->SetRangeEndCount(3);
       },
       " 1@0,0 2@0,27 3@0,54"},
      // Groups of 80: the fifth group's header and first row fit page 1,
      // its second row does not and the group moves.
      {"rows of a kept group that moved",
       [this] {
         auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
         group->SetCondition(u"Rows.\"G\"");
         group->SetKeepTogether(true);
         AddRowsMaster(u"M", 30, 20)->SetOutlineText(u"Rows.\"N\"");
         rows_->SetRangeEndCount(15);
       },
       " 1@0,20 2@0,40 3@0,60 4@0,100 5@0,120 6@0,140 7@0,180 8@0,200 9@0,220 10@0,260 11@0,280 12@0,300 "
       "13@1,20 14@1,40 15@1,60"},
      // Kept rows of 90 with their subreports: row 4's third subreport row
      // would end at 360 and the row moves with the two before it.
      {"a kept row moved by its subreport",
       [this] {
         auto* master = RowsOverAPageFooter(4);
         master->SetKeepTogether(true);
         master->SetOutlineText(u"Rows.\"N\"");
         AddSubreport(master);
       },
       " 1@0,0 2@0,90 3@0,180 4@1,0"},
      // Rows of 30: the footer of 40 below row 12 would end at 400.
      {"the last row moved with the footer kept with it",
       [this] {
         auto* master = AddRowsMaster(u"M", 0, 30);
         master->SetOutlineText(u"Rows.\"N\"");
         master->SetKeepFooter(true);
         AddBand<TqvxFooter>(u"MF", 40, 40);
         rows_->SetRangeEndCount(12);
       },
       " 1@0,0 2@0,30 3@0,60 4@0,90 5@0,120 6@0,150 7@0,180 8@0,210 9@0,240 10@0,270 11@0,300 12@1,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    NewReport();
    c.build();
    Prepare();
    EXPECT_EQ(RootOutlineEntries(pages_), c.entries);
  }
}

// Anchors named as each row starts printing point at that row after a kept
// block moved: on the page it went to (the same page when it went to the
// next column) and at the row's own place in the block.
TEST_F(TotalsTest, AnchorsOfAMovedBlockPointAtTheirRows) {
  const struct {
    const char* why;
    int columns;
    int rows;
    bool keep_footer;
  } cases[] = {
      // Groups of 95: the fourth group's second row does not fit page 1.
      {"kept groups moving to the next page", 1, 15, false},
      {"kept groups moving to the next column and page", 2, 30, false},
      // Rows of 30: the footer of 40 below row 12 would end at 400.
      {"the last row moving with its kept footer", 1, 12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    NewReport();
    page_->SetColumns(c.columns);
    TqvxMasterData* master = nullptr;
    if (c.keep_footer) {
      master = AddRowsMaster(u"M", 0, 30);
      master->SetKeepFooter(true);
      AddBand<TqvxFooter>(u"MF", 40, 40);
    } else {
      auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
      group->SetCondition(u"Rows.\"G\"");
      group->SetKeepTogether(true);
      master = AddRowsMaster(u"M", 30, 25);
    }
    report_->OnBeforePrint = [this, master](TqvxReportComponent* sender) {
      if (sender == master) pages_->AddAnchor(u"row" + platform::IntToStr(rows_->RecNo() + 1));
    };
    rows_->SetRangeEndCount(c.rows);
    Prepare();
    std::string rows;
    std::string anchors;
    int n = 0;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        if (page->ObjectAt(i)->Name() != u"M") continue;
        const String name = u"row" + platform::IntToStr(++n);
        rows += " ";
        rows += std::to_string(p) + "," + platform::StringToUtf8(platform::FloatToStr(page->ObjectAt(i)->Top()));
        TqvxXMLItem* anchor = pages_->FindAnchor(name);
        ASSERT_NE(anchor, nullptr);
        anchors += " ";
        anchors += platform::StringToUtf8(anchor->PropValue(u"page") + u"," + anchor->PropValue(u"top"));
      }
    }
    EXPECT_EQ(n, c.rows);
    EXPECT_EQ(anchors, rows);
  }
}

// A subreport below a text that grows starts below the grown text, as the
// other objects there move down.
TEST_F(TotalsTest, ASubreportBelowAGrowingTextStartsBelowIt) {
  auto* master = AddRowsMaster(u"M", 0, 20, u"a\r\nb\r\nc\r\nd");
  master->SetStretched(true);
  static_cast<TqvxCustomMemoView*>(master->ObjectAt(0))->SetStretchMode(smActualHeight);
  AddSubreport(master);
  rows_->SetRangeEndCount(1);
  Prepare();
  TqvxReportPage* page = pages_->PageAt(0);
  ASSERT_EQ(page->ObjectCount(), 4);
  const Extended grown = page->ObjectAt(0)->Height();
  EXPECT_GT(grown, 40);
  EXPECT_EQ(page->ObjectAt(1)->Top(), grown);
}

// A data header reprinted on new pages is reprinted above a kept block
// that moved when it was printed before the block; a group header kept
// with its group is reprinted once the group broke over a page, and not
// above its own block when that moves; the summary after a break goes on
// in the first column of the new page, or in the next column below no
// second column footer.
TEST_F(TotalsTest, HeadersAndTheSummaryAfterABreakGoWhereTheyBelong) {
  const struct {
    const char* why;
    std::function<void()> build;
    int page;
    std::string bands;
  } cases[] = {
      // Groups of 95 below a header of 20: the fourth group's second row
      // would end at 375, past the 357.95 left above the page footer.
      {"above a kept group",
       [this] {
         AddBand<TqvxHeader>(u"MH", 0, 20)->SetReprintOnNewPage(true);
         auto* group = AddBand<TqvxGroupHeader>(u"GH", 30, 20);
         group->SetCondition(u"Rows.\"G\"");
         group->SetKeepTogether(true);
         RowsOverAPageFooter(12)->SetHeight(25);
       },
       1, " MH@0,0 GH@0,20 M@0,40 M@0,65 M@0,90 PF@0,358"},
      // In two columns, rows kept as high as their numbers say: row 5
      // does not fit the second column, which ends above the first.
      {"above a kept row in the next page's first column",
       [this] {
         page_->SetColumns(2);
         AddBand<TqvxHeader>(u"MH", 0, 20)->SetReprintOnNewPage(true);
         auto* master = AddRowsMaster(u"M", 40, 20);
         master->SetKeepTogether(true);
         const std::vector<Extended> heights = {150, 150, 100, 100, 200};
         report_->OnBeforePrint = [this, master, heights](TqvxReportComponent* sender) {
           if (sender == master) master->SetHeight(heights[static_cast<size_t>(rows_->RecNo())]);
         };
         rows_->SetRangeEndCount(5);
       },
       1, " MH@0,0 M@0,20"},
      // Below a title of 10, a group of 20 rows of 20 kept together with
      // its header of 20: row 18 would end at 390, the group cannot move.
      {"a kept group that broke over a page",
       [this] {
         AddBand<TqvxReportTitle>(u"T", 0, 10);
         KeptReprintedGroup(u"1");
         AddRowsMaster(u"M", 50, 20);
         rows_->SetRangeEndCount(20);
       },
       1, " GH@0,0 M@0,20 M@0,40 M@0,60"},
      // Groups of 200 below a page header of 20: the fifth row's details'
      // footer would end at 360, past the 357.95 left above the footer.
      {"not above its own kept group that moved",
       [this] {
         AddBand<TqvxPageHeader>(u"PH", 0, 20);
         KeptReprintedGroup(u"Rows.\"G\"");
         RowsOverAPageFooter(6)->SetHeight(20);
         AddBand<TqvxDetailData>(u"D", 200, 15)->SetRowCount(2);
         AddBand<TqvxFooter>(u"DF", 230, 10);
       },
       1,
       " PH@0,0 GH@0,20 M@0,40 D@0,60 D@0,75 DF@0,90 M@0,100 D@0,120 D@0,135 DF@0,150 M@0,160 D@0,180 D@0,195 "
       "DF@0,210 PF@0,358"},
      // Two columns of 18 rows of 20 fill the page to 360.
      {"the summary on a new page",
       [this] {
         page_->SetColumns(2);
         AddRowsMaster(u"M", 0, 20);
         AddBand<TqvxReportSummary>(u"Sum", 40, 40);
         rows_->SetRangeEndCount(36);
       },
       1, " Sum@0,0"},
      // 18 rows of 20 above a column footer of 15: the summary does not
      // fit below the footer and goes to the second column.
      {"the summary in the next column",
       [this] {
         page_->SetColumns(2);
         AddRowsMaster(u"M", 0, 20);
         AddBand<TqvxReportSummary>(u"Sum", 40, 30);
         AddBand<TqvxColumnFooter>(u"CF", 80, 15);
         rows_->SetRangeEndCount(18);
       },
       0, " M@0,340 CF@0,360 Sum@189,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    NewReport();
    c.build();
    Prepare();
    ASSERT_GT(pages_->Count(), c.page);
    std::string bands = PageBands(c.page);
    // The rows before the last one on page 1 are left out.
    if (c.page == 0) bands = bands.substr(bands.find(" M@0,340"));
    EXPECT_EQ(bands, c.bands);
  }
}

}  // namespace
}  // namespace report::engine_test
