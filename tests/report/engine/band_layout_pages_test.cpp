// Band layout of the page itself: growing page footers, pages printed on
// the previous page's room, endless pages, page columns, the pages to the
// right of rows over vertical bands and a page height set by a script.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/numconv.h"
#include "report/engine/preview_pages.h"
#include "report/model/memo_view.h"
#include "tests/report/engine/band_layout_report.h"

namespace report::engine_test {
namespace {

class BandLayoutPagesTest : public BandLayoutTest {};

// A footer that grows with its text is placed by its grown height, at the
// paper's bottom, and the rows leave it that room.
TEST_F(BandLayoutPagesTest, AGrowingFooterStaysOnThePaperAndOffTheRows) {
  for (const bool column : {false, true}) {
    SCOPED_TRACE(column ? "column footer" : "page footer");
    Start();
    Rows(u"M", 0, 20, 30);
    auto* footer = column ? static_cast<TqvxBand*>(Band<TqvxColumnFooter>(u"F", 100, 20))
                          : static_cast<TqvxBand*>(Band<TqvxPageFooter>(u"F", 100, 20));
    footer->SetStretched(true);
    Text(footer, u"Lines", u"one\ntwo\nthree\nfour\nfive")->SetStretchMode(smActualHeight);
    if (column) Band<TqvxPageFooter>(u"PF", 200, 20);
    Prepare();
    EXPECT_EQ(Collisions(), std::vector<std::string>{});
    EXPECT_EQ(TextsOf(u"M"), Numbered(30));
    const std::vector<std::string> footers = TextsOf(u"F");
    EXPECT_EQ(footers, std::vector<std::string>(static_cast<size_t>(pages_->Count()), "one\r\ntwo\r\nthree\r\nfour\r\nfive"));
  }
}

// Rows whose cells lie in vertical bands fill two page columns as other
// rows do: each in its column, counted by the footers of the column and the
// page they are printed in.
TEST_F(BandLayoutPagesTest, RowsOverVerticalBandsStayInTheirPageColumnAndAreCountedThere) {
  page_->SetColumns(2);
  auto* master = Rows(u"M", 40, 40, 20);
  auto* cell = Text(master, u"Cell", u"[Line#]");
  cell->SetBounds(100, 0, 40, 20);
  // Both cells within the page column (to 180 of its 189).
  AddVerticalBandTo(page_, u"V", 100, 0, 40, 300, 2);
  Text(Band<TqvxColumnFooter>(u"CF", 320, 20), u"CFText", u"[COUNT(M)]");
  Text(Band<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"[COUNT(M)]");
  Prepare();
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
  EXPECT_EQ(TextsOf(u"M"), Numbered(20));
  for (int p = 0; p < pages_->Count(); ++p) {
    SCOPED_TRACE(p + 1);
    TqvxReportPage* page = pages_->PageAt(p);
    std::map<int, int> in_column;
    int on_page = 0;
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      const int column = band->Left() > 1 ? 2 : 1;
      if (band->Name() == u"M") {
        ++in_column[column];
        ++on_page;
      }
      if (band->Name() == u"CF") {
        EXPECT_EQ(FirstText(band), std::to_string(in_column[column])) << "column " << column;
      }
      if (band->Name() == u"PF") {
        EXPECT_EQ(FirstText(band), std::to_string(on_page));
      }
    }
    EXPECT_GT(in_column[1], 0);
  }
}

// The pages to the right of a page follow it for the page header's first
// page option: left off the first page, the header is left off the page
// to its right too, where the first page's rows' cells keep their tops.
TEST_F(BandLayoutPagesTest, APageHeaderLeftOffTheFirstPageIsLeftOffThePagesToItsRight) {
  auto* header = Band<TqvxPageHeader>(u"PH", 0, 60);
  header->SetPrintOnFirstPage(false);
  Text(header, u"PHText", u"header");
  auto* master = Rows(u"M", 70, 40, 12);
  Text(master, u"Cell", u"[Line#]")->SetBounds(110, 0, 40, 20);
  // Cells 5 to 7 run onto a page to the right.
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 7);
  Prepare();
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
  // Rows 1-9 on page 1, 10-12 below the header on page 3.
  std::vector<bool> headers;
  for (int p = 0; p < pages_->Count(); ++p) {
    TqvxReportPage* page = pages_->PageAt(p);
    bool has = false;
    for (int i = 0; i < page->ObjectCount(); ++i) has = has || page->ObjectAt(i)->Name() == u"PH";
    headers.push_back(has);
  }
  EXPECT_EQ(headers, (std::vector<bool>{false, false, true, true}));
}

// A growing footer is measured when each page opens without its events: a
// script counting pages in an OnBeforePrint of the footer counts each page
// once, a repeated value is suppressed from the second page on, not on the
// first, and the page's total counts its rows. The rows keep off the
// footer (but on the first page where only the script makes the text
// longer than designed), and the pages read the same after a file round
// trip.
TEST_F(BandLayoutPagesTest, AGrowingFooterRunsItsEventsOncePerPage) {
  for (const auto& [column, designed_short] : {std::pair{false, false}, {false, true}, {true, false}, {true, true}}) {
    SCOPED_TRACE(std::string(column ? "column footer" : "page footer") + (designed_short ? ", designed short" : ""));
    Start();
    Rows(u"M", 0, 20, 40);
    auto* footer = column ? static_cast<TqvxBand*>(Band<TqvxColumnFooter>(u"F", 100, 20))
                          : static_cast<TqvxBand*>(Band<TqvxPageFooter>(u"F", 100, 20));
    footer->SetStretched(true);
    auto* memo = Text(footer, u"Lines", designed_short ? u"page" : u"page\ntwo\nthree");
    memo->SetStretchMode(smActualHeight);
    memo->SetOnBeforePrint(u"LinesBefore");
    Text(footer, u"Firm", u"firm")->SetLeft(70);
    dynamic_cast<TqvxCustomMemoView*>(footer->FindObject(u"Firm"))->SetSuppressRepeated(true);
    Text(footer, u"Count", u"[COUNT(M)]")->SetLeft(140);
    if (column) Band<TqvxPageFooter>(u"PF", 200, 20);
    report_->ScriptText()->SetText(
        u"var n: Integer;\r\n"
        u"procedure LinesBefore(Sender: TObject);\r\n"
        u"begin\r\n"
        u"  n := n + 1;\r\n"
        u"  Lines.Text := 'page ' + IntToStr(n) + #13#10 + 'two' + #13#10 + 'three';\r\n"
        u"end;\r\n"
        u"begin n := 0; end.");
    Prepare();
    ASSERT_GT(pages_->Count(), 1);
    EXPECT_EQ(TextsOf(u"M"), Numbered(40));
    for (const std::string& collision : Collisions())
      if (!designed_short || collision.rfind("1 ", 0) != 0) ADD_FAILURE() << collision;
    std::vector<std::string> lines, firm, counts;
    for (int p = 0; p < pages_->Count(); ++p) {
      lines.push_back("page " + std::to_string(p + 1) + "\r\ntwo\r\nthree");
      firm.push_back(p == 0 ? "firm" : "");
      int rows = 0;
      for (int i = 0; i < pages_->PageAt(p)->ObjectCount(); ++i) rows += pages_->PageAt(p)->ObjectAt(i)->Name() == u"M";
      counts.push_back(std::to_string(rows));
    }
    EXPECT_EQ(TextsOf(u"Lines"), lines);
    EXPECT_EQ(TextsOf(u"Firm"), firm);
    EXPECT_EQ(TextsOf(u"Count"), counts);
    ExpectSameAfterRoundTrip();
  }
}

// The room on a page is what lies above the footers that print there:
// a title and page header taller together than it, a page printed on the
// previous page's room, a page footer grown by a subreport printed on it.
// No band prints past the paper or over a footer, and every row prints.
// A previous page too full for the footers of the page printed on it
// (its column footer went over the page footer), or endless and as tall
// as what printed on it (the rows went on below its footer, past its
// paper), leaves that page to start a fresh one.
TEST_F(BandLayoutPagesTest, NoBandPrintsOverTheFootersOfItsPage) {
  // The page "Page2" printed on the previous page's room: 8 rows "N" of 25
  // and its column footer, and its page footer when `page_footer`.
  const auto on_previous = [&](bool page_footer) {
    auto* second = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    second->SetPrintOnPreviousPage(true);
    auto* more = Band<TqvxMasterData>(u"N", 0, 25, second);
    more->SetRowCount(8);
    Text(more, u"NText", u"[Line]");
    Band<TqvxColumnFooter>(u"CF2", 100, 15, second);
    if (page_footer) Band<TqvxPageFooter>(u"PF2", 200, 20, second);
  };
  const struct {
    const char* what;
    std::function<void()> build;
  } cases[] = {
      {"title 200 and page header 150",
       [&] {
         Text(Band<TqvxReportTitle>(u"T", 0, 200), u"TText", u"title");
         Band<TqvxPageHeader>(u"PH", 210, 150);
         Rows(u"M", 400, 20, 3);
         Band<TqvxColumnFooter>(u"CF", 450, 15);
         Band<TqvxPageFooter>(u"PF", 500, 20);
       }},
      {"title 300 and page header 60",
       [&] {
         Text(Band<TqvxReportTitle>(u"T", 0, 300), u"TText", u"title");
         Band<TqvxPageHeader>(u"PH", 310, 60);
         Rows(u"M", 400, 20, 3);
         Band<TqvxColumnFooter>(u"CF", 450, 15);
         Band<TqvxPageFooter>(u"PF", 500, 20);
       }},
      {"page printed on the previous page's room",
       [&] {
         Rows(u"M", 0, 20, 10);
         Band<TqvxPageFooter>(u"PF", 100, 20);
         auto* second = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
         second->SetPrintOnPreviousPage(true);
         auto* more = Band<TqvxMasterData>(u"N", 0, 25, second);
         more->SetRowCount(8);
         Text(more, u"NText", u"[Line]");
         Band<TqvxColumnFooter>(u"CF2", 100, 15, second);
       }},
      {"previous page filled below the top of this page's footers",
       [&] {
         Rows(u"M", 0, 20, 18);
         on_previous(true);
       }},
      {"previous page endless, its page footer below its rows",
       [&] {
         page_->SetEndlessHeight(true);
         Rows(u"M", 0, 20, 5);
         Band<TqvxPageFooter>(u"PF", 100, 20);
         on_previous(false);
       }},
      {"page footer grown by a subreport printed on it",
       [&] {
         auto* inner = new TqvxReportPage(report_.get());
         inner->SetName(u"Page2");
         auto* inner_band = Band<TqvxMasterData>(u"Inner", 0, 15, inner);
         inner_band->SetRowCount(3);
         Text(inner_band, u"InnerText", u"Sub [Line#]", 0, 15);
         Rows(u"M", 40, 20, 40);
         auto* footer = Band<TqvxPageFooter>(u"PF", 300, 20);
         footer->SetStretched(true);
         auto* subreport = AddSubreportTo(footer, u"Sub1", 100, 2, 60, 15, inner);
         subreport->SetPrintOnParent(true);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    c.build();
    Prepare();
    EXPECT_EQ(Collisions(), std::vector<std::string>{}) << Layout();
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        EXPECT_LE(band->Top() + band->Height(), page->PaperHeight() * qv01cm + 0.001)
            << "page " << p + 1 << " " << Utf8(band->Name()) << ": " << Layout();
      }
    }
    if (report_->FindObject(u"NText") != nullptr) {
      EXPECT_EQ(TextsOf(u"N"), Numbered(8));
    } else {
      EXPECT_EQ(TextsOf(u"MText"), Numbered(rows_->RangeEndCount()));
    }
    ExpectSameAfterRoundTrip();
  }
}

// A page printed on the previous page's room has the room of that page's
// footer when it was held back there (not printed on the first page): it
// was kept free, and the page's rows went on a fresh page.
TEST_F(BandLayoutPagesTest, APagePrintedOnThePreviousPageUsesTheRoomOfAFooterHeldBackThere) {
  Rows(u"M", 0, 20, 16);
  Band<TqvxPageFooter>(u"PF", 100, 20)->SetPrintOnFirstPage(false);
  auto* second = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
  second->SetPrintOnPreviousPage(true);
  auto* more = Band<TqvxMasterData>(u"N", 0, 25, second);
  more->SetRowCount(2);
  Text(more, u"NText", u"[Line]");
  Band<TqvxColumnFooter>(u"CF2", 100, 15, second);
  Prepare();
  // Page 1 ends at 377.95: its column footer of 15 from 362.95 leaves
  // room for one row of 25 below the rows' 320.
  std::string expected;
  for (int r = 1; r <= 16; ++r) expected += "M:" + std::to_string(r) + "@" + std::to_string((r - 1) * 20) + " ";
  EXPECT_EQ(Layout(), expected + "N:1@320 CF2@345 | N:2@0 CF2@25");
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// The objects lying on a page printed on the previous page's room lie
// where its output begins there, below what printed before (they went at
// the top of that page, over its rows); where they do not fit there, the
// page starts on a fresh page of its own, with them where they lie on it
// (they ran past the paper). The band holding them reaches as far down as
// they do, not to the paper's bottom: the next page printed on the
// previous page's room goes on below them (it started a fresh page).
TEST_F(BandLayoutPagesTest, ObjectsLyingOnAPagePrintedOnThePreviousPageGoBelowWhatPrintedThere) {
  const struct {
    int rows;
    const char* loose;  // the page and top of the object lying on the second page
    const char* layout;
  } cases[] = {
      {3, "1@80", "M:1@0 M:2@20 M:3@40 T2:title@60 :loose@60 N:third@100"},
      {18, "2@20", "M:1@0 M:2@20 M:3@40 M:4@60 M:5@80 M:6@100 M:7@120 M:8@140 M:9@160 M:10@180 M:11@200 "
                   "M:12@220 M:13@240 M:14@260 M:15@280 M:16@300 M:17@320 M:18@340 | T2:title@0 :loose@0 "
                   "N:third@40"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    Start();
    Rows(u"M", 0, 20, c.rows);
    auto* second = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    second->SetPrintOnPreviousPage(true);
    AddTextTo(second, u"Loose", u"loose", 0, 20, 100, 20);
    Text(Band<TqvxReportTitle>(u"T2", 0, 20, second), u"T2Text", u"title");
    auto* third = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page3", 100, 100);
    third->SetPrintOnPreviousPage(true);
    Text(Band<TqvxReportTitle>(u"N", 0, 20, third), u"NText", u"third");
    Prepare();
    std::string loose;
    ForEachText(pages_, [&loose](int p, TqvxComponent* band, TqvxCustomMemoView* memo) {
      if (memo->Name() == u"Loose") loose = std::to_string(p + 1) + "@" + Number(band->Top() + memo->Top());
    });
    EXPECT_EQ(loose, c.loose);
    EXPECT_EQ(Layout(), c.layout);
  }
}

// The outline's entries at the root as "text@page,top", 0-based pages.
std::string RootEntries(TqvxPreviewPages* pages) {
  TqvxCustomOutline* outline = pages->Outline();
  outline->LevelRoot();
  std::string entries;
  for (int i = 0; i < outline->Count(); ++i) {
    const auto [text, page, top] = OutlineEntryAt(outline, i);
    entries += (i > 0 ? " " : "") + text + "@" + std::to_string(page) + "," + std::to_string(top);
  }
  return entries;
}

// A page printed on the previous page's room has its outline entry where
// its output begins there, below the previous page's rows (it pointed at
// the top of the page, at those rows); on a fresh page of its own, and on
// the pages it breaks to, at their top.
TEST_F(BandLayoutPagesTest, APagePrintedOnThePreviousPageHasItsOutlineEntryWhereItBegins) {
  const struct {
    int rows;
    const char* entries;  // text@page,top of the entries at the root
  } cases[] = {
      {3, "first@0,0 second@0,60 second@1,0"},
      {20, "first@0,0 first@1,0 second@1,40 second@2,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    OutlinedPageOnThePreviousPage(c.rows, false);
    Prepare();
    EXPECT_EQ(RootEntries(pages_), c.entries) << Layout();
  }
}

// A page printed on the previous page's room whose first row does not fit
// there has its outline entry on the fresh page only, where the row went:
// none of its output prints on the previous page. A title printed there
// keeps the entry there.
TEST_F(BandLayoutPagesTest, APageWhoseFirstRowMovesOnHasNoOutlineEntryOnThePreviousPage) {
  const struct {
    bool title;
    const char* entries;  // text@page,top of the entries at the root
  } cases[] = {
      {false, "first@0,0 second@1,0 second@2,0"},
      {true, "first@0,0 second@0,360 second@1,0 second@2,0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    OutlinedPageOnThePreviousPage(18, c.title);
    Prepare();
    EXPECT_EQ(RootEntries(pages_), c.entries) << Layout();
  }
}

// A page printed on the previous page's room, on paper lower than its
// rows: a fresh page has the room of its own paper, not of the previous
// page's. A row that fits neither splits where it is (moved whole, it ran
// past the fresh page's paper); on the endless page, where no part of it
// fits, it starts on the fresh page. Its text, shown whole, is cut at the
// bottom of the paper: the rest of its box holds nothing.
TEST_F(BandLayoutPagesTest, APagePrintedOnThePreviousPageBreaksToItsOwnPaper) {
  const struct {
    const char* what;
    bool endless;
    int rows;
    const char* layout;
  } cases[] = {
      {"previous page endless", true, 5, "M:1@0 M:2@20 M:3@40 M:4@60 M:5@80 | N:1@0 | N:2@0"},
      {"previous page with 18 px left", false, 18,
       "M:1@0 M:2@20 M:3@40 M:4@60 M:5@80 M:6@100 M:7@120 M:8@140 M:9@160 M:10@180 M:11@200 M:12@220 M:13@240 "
       "M:14@260 M:15@280 M:16@300 M:17@320 M:18@340 N:1@360 | N:2@0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    page_->SetEndlessHeight(c.endless);
    Rows(u"M", 0, 20, c.rows);
    auto* second = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 5);
    second->SetPrintOnPreviousPage(true);
    auto* more = Band<TqvxMasterData>(u"N", 0, 20, second);
    more->SetRowCount(2);
    Text(more, u"NText", u"[Line]");
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        EXPECT_LE(band->Top() + band->Height(), page->PaperHeight() * qv01cm + 0.001)
            << "page " << p + 1 << " " << Utf8(band->Name()) << ": " << Layout();
      }
    }
    std::vector<std::string> texts = TextsOf(u"NText");
    std::erase(texts, "");
    EXPECT_EQ(texts, Numbered(2));
    ExpectSameAfterRoundTrip();
  }
}

// An endless page is as tall as what printed on it with its footers, which
// end at its bottom: after a column footer the page footer ended 15 below
// it, and pages ended by StartNewPage under an overlay printed on top were
// as tall as the overlay and the footers.
TEST_F(BandLayoutPagesTest, AnEndlessPageEndsBelowItsFooters) {
  for (const auto& [new_pages, column_footer] : {std::pair{false, true}, {true, true}, {true, false}}) {
    SCOPED_TRACE(std::string(new_pages ? "groups starting new pages, overlay on top" : "rows") +
                 (column_footer ? ", column footer" : ""));
    Start();
    page_->SetEndlessHeight(true);
    if (new_pages) {
      auto* overlay = Band<TqvxOverlay>(u"O", 0, 20);
      overlay->SetPrintOnTop(true);
      auto* group = Band<TqvxGroupHeader>(u"GH", 30, 30);
      group->SetCondition(u"Rows.\"N\"");
      group->SetStartNewPage(true);
    }
    Rows(u"M", 100, 20, 10);
    if (column_footer) Band<TqvxColumnFooter>(u"CF", 200, 15);
    Band<TqvxPageFooter>(u"PF", 300, 20);
    Prepare();
    EXPECT_EQ(TextsOf(u"MText"), Numbered(10));
    EXPECT_EQ(pages_->Count(), new_pages ? 10 : 1) << Layout();
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      const Extended height = page->PaperHeight() * qv01cm;
      Extended bottom = 0;
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        bottom = std::max(bottom, band->Top() + band->Height());
        EXPECT_LE(band->Top() + band->Height(), height + 0.01) << "page " << p + 1 << " " << Layout();
      }
      EXPECT_NEAR(bottom, height, 0.01) << "page " << p + 1 << " " << Layout();
    }
  }
}

// An endless page is at least as tall as its overlay, its footers still
// at its bottom: pages with less on them than the overlay's height ended
// above its bottom, the overlay past the paper.
TEST_F(BandLayoutPagesTest, AnEndlessPageHoldsItsOverlay) {
  for (const auto& [on_top, page_footer] : {std::pair{true, false}, {false, true}}) {
    SCOPED_TRACE(std::string(on_top ? "overlay on top" : "overlay below") +
                 (page_footer ? ", page footer" : ", column footer"));
    Start();
    page_->SetEndlessHeight(true);
    Band<TqvxOverlay>(u"O", 0, 60)->SetPrintOnTop(on_top);
    Rows(u"M", 100, 20, 3)->SetStartNewPage(true);
    if (page_footer) {
      Band<TqvxPageFooter>(u"PF", 300, 20);
    } else {
      Band<TqvxColumnFooter>(u"CF", 200, 15);
    }
    Prepare();
    EXPECT_EQ(TextsOf(u"MText"), Numbered(3));
    ASSERT_EQ(pages_->Count(), 3) << Layout();
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      const Extended height = page->PaperHeight() * qv01cm;
      EXPECT_NEAR(height, 60, 0.01) << "page " << p + 1 << " " << Layout();
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        EXPECT_LE(band->Top() + band->Height(), height + 0.01) << "page " << p + 1 << " " << Layout();
        if (band->Name() == u"PF" || band->Name() == u"CF") {
          EXPECT_NEAR(band->Top() + band->Height(), height, 0.01) << "page " << p + 1 << " " << Layout();
        }
      }
    }
  }
}

// On every page each page column starts below the page header and its
// child band. On pages 2+ the second column started at the header's own
// height, inside the child's strip.
TEST_F(BandLayoutPagesTest, EveryPageColumnStartsBelowThePageHeadersChild) {
  page_->SetColumns(2);
  Band<TqvxPageHeader>(u"PH", 0, 20)->SetChild(Band<TqvxChild>(u"PHC", 20, 30));
  Rows(u"M", 60, 20, 60);
  Prepare();
  ASSERT_GE(pages_->Count(), 2);
  for (int p = 0; p < pages_->Count(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    TqvxReportPage* page = pages_->PageAt(p);
    std::map<std::string, std::string> first_row_top;  // by the column's left
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      if (band->Name() == u"M") first_row_top.emplace(Number(band->Left()), Number(band->Top()));
    }
    EXPECT_EQ(first_row_top, (std::map<std::string, std::string>{{"0", "50"}, {"188.98", "50"}})) << Layout();
  }
}

// A script asking for the free space of an endless page learns that there
// is no end to it (it was a million less its footers and CurY).
TEST_F(BandLayoutPagesTest, AnEndlessPageHasAMillionPixelsFree) {
  page_->SetEndlessHeight(true);
  auto* rows = Rows(u"M", 40, 20, 3);
  Band<TqvxPageFooter>(u"PF", 300, 20);
  std::vector<std::string> free;
  report_->OnBeforePrint = [this, rows, &free](TqvxReportComponent* sender) {
    if (sender == rows) free.push_back(Number(report_->Engine()->FreeSpace()));
  };
  Prepare();
  EXPECT_EQ(free, (std::vector<std::string>{"1000000", "1000000", "1000000"}));
}

// A script that makes the page shorter while the report runs (PageHeight
// is writable from events) has the rows break at the new height, on this
// page and the next ones, with the page footer at its bottom (the room kept
// the height it took when the page started).
TEST_F(BandLayoutPagesTest, APageHeightAScriptSetsIsTheRoomOfThisPageAndTheNextOnes) {
  auto* rows = Rows(u"M", 40, 20, 20);
  Band<TqvxPageFooter>(u"PF", 300, 20);
  std::vector<std::string> free;
  report_->OnBeforePrint = [this, rows, &free](TqvxReportComponent* sender) {
    if (sender != rows) return;
    if (rows->LineN == 1) report_->Engine()->SetPageHeight(200);
    if (rows->LineN == 9) free.push_back(Number(report_->Engine()->FreeSpace()));
  };
  Prepare();
  EXPECT_EQ(Layout(),
            "M:1@0 M:2@20 M:3@40 M:4@60 M:5@80 M:6@100 M:7@120 M:8@140 M:9@160 PF@180 | "
            "M:10@0 M:11@20 M:12@40 M:13@60 M:14@80 M:15@100 M:16@120 M:17@140 M:18@160 PF@180 | "
            "M:19@0 M:20@20 PF@180");
  EXPECT_EQ(free, std::vector<std::string>{"20"});
}

}  // namespace
}  // namespace report::engine_test
