// Band layout where bands do not fit: bands and rows split over pages
// (their objects, gaps and long texts), and runs ending with an error
// where a band, header, overlay or margins leave a page no room.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/core/numconv.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/picture.h"
#include "report/model/memo_view.h"
#include "report/model/picture_view.h"
#include "report/model/shape_view.h"
#include "tests/report/engine/band_layout_report.h"

namespace report::engine_test {
namespace {

// A group header reprinted on every page whose subreport is taller than a
// page would open pages without end, each reprinting it again: the run ends
// with an error naming it. The run is made in a child process, so that a
// crash fails only this case. A subreport that fits is reprinted with its
// header (page 3).
TEST_F(BandLayoutTest, AHeaderReprintedWithASubreportTallerThanAPageEndsTheRun) {
  const auto build = [this](int inner_rows) {
    Start(42);
    ReprintedGroupWithSubreport(u"Rows.\"N\"", inner_rows);
    Rows(u"M", 40, 100, 4);
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        build(11);
        report_->EngineOptions()->SetNewSilentMode(simSilent);
        const bool prepared = report_->PrepareReport();
        const std::string errors = Utf8(report_->Errors()->Text());
        std::cerr << errors;
        std::_Exit(!prepared && errors.find("GH") != std::string::npos ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");

  build(2);
  Prepare();
  EXPECT_EQ(Layout(),
            "GH@0 Inner:Sub 1@0 Inner:Sub 2@15 M:1@30 GH@130 Inner:Sub 1@130 | Inner:Sub 2@0 M:2@15 GH@115 "
            "Inner:Sub 1@115 Inner:Sub 2@130 | GH@0 Inner:Sub 1@0 Inner:Sub 2@15 M:3@30 GH@130 Inner:Sub 1@130 | "
            "Inner:Sub 2@0 M:4@15");
}

// A split band whose first text object finds less room than a line of its
// font takes moves that object to the next part, with its text; so does an
// object below the room.
TEST_F(BandLayoutTest, AnObjectOfASplitBandThatDoesNotFitGoesToTheNextPart) {
  for (const int room : {5, 9, 11, 14, 30}) {
    SCOPED_TRACE(room);
    Start();
    Band<TqvxReportTitle>(u"T", 0, PaperHeight() - room);
    auto* band = Band<TqvxMasterData>(u"M", 400, 40);
    band->SetRowCount(1);
    band->SetAllowSplit(true);
    band->SetStretched(true);
    Text(band, u"Cell", u"row 1", 0, 8);
    Text(band, u"Tail", u"tail", 20);
    Prepare();
    EXPECT_EQ(TextsOf(u"Cell"), std::vector<std::string>{"row 1"}) << Layout();
    EXPECT_EQ(TextsOf(u"Tail"), std::vector<std::string>{"tail"}) << Layout();
  }
}

// A split band of which nothing fits the room left goes to the next page as
// designed: its objects keep their places (the tail text came down by the
// room left behind, and the band grew by as much).
TEST_F(BandLayoutTest, ASplitBandOfWhichNothingFitsKeepsItsLayout) {
  for (const int room : {5, 11}) {
    SCOPED_TRACE(room);
    Start();
    Band<TqvxReportTitle>(u"T", 0, PaperHeight() - room);
    auto* band = Band<TqvxMasterData>(u"M", 400, 60);
    band->SetRowCount(1);
    band->SetAllowSplit(true);
    Text(band, u"Cell", u"row 1", 0, 8);
    Text(band, u"Middle", u"middle", 20);
    Text(band, u"Tail", u"tail", 40);
    Prepare();
    ASSERT_EQ(pages_->Count(), 2) << Layout();
    TqvxComponent* part = pages_->PageAt(1)->ObjectAt(0);
    std::string objects;
    for (int i = 0; i < part->ObjectCount(); ++i)
      objects += " " + Utf8(part->ObjectAt(i)->Name()) + "@" + Number(part->ObjectAt(i)->Top());
    EXPECT_EQ(objects, " Cell@0 Middle@20 Tail@40");
    EXPECT_EQ(Number(part->Height()), "60");
  }
}

// The objects of a split band keep their distances over the parts: a gap
// taller than a page takes a part's room, but a part holding nothing is
// not printed and no page opens for it alone (the object below it went
// out in that part, where it ran past the paper; then an empty band made
// a page of its own).
TEST_F(BandLayoutTest, AGapInASplitBandTallerThanAPageTakesAPartsRoomOnNoPageOfItsOwn) {
  auto* band = Band<TqvxMasterData>(u"M", 100, 920);
  band->SetRowCount(1);
  band->SetAllowSplit(true);
  Text(band, u"Cell", u"row 1");
  Text(band, u"Tail", u"tail", 900);
  Prepare();
  EXPECT_EQ(Layout(), "M:row 1@0 | M:tail@0");
  EXPECT_EQ(Number(pages_->PageAt(1)->ObjectAt(0)->ObjectAt(0)->Top()), "144.09");
  EXPECT_EQ(TextsOf(u"Tail"), std::vector<std::string>{"tail"});
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// An object below a gap that runs over the bottom of a fresh part waits
// for the next part, which has room for it (it went out in that part,
// where it stood, past the paper; then a band of no height holding
// nothing took a page).
TEST_F(BandLayoutTest, AnObjectBelowAGapOverAPartsBottomGoesToTheNextPart) {
  auto* band = Band<TqvxMasterData>(u"M", 100, 800);
  band->SetRowCount(1);
  band->SetAllowSplit(true);
  Text(band, u"Cell", u"row 1");
  Text(band, u"Tail", u"tail", 750);
  Prepare();
  EXPECT_EQ(Layout(), "M:row 1@0 | M:tail@0");
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// A row whose only object lies below a gap taller than a page, the gap
// at the row's top: the gap takes a page's room, on no page of its own,
// and the object prints on the first page (each part left out, the row
// started whole on a fresh page again and again).
TEST_F(BandLayoutTest, AGapTallerThanAPageAtARowsTopTakesAPagesRoom) {
  auto* band = Band<TqvxMasterData>(u"M", 100, 520);
  band->SetRowCount(1);
  band->SetAllowSplit(true);
  Text(band, u"Tail", u"tail", 500);
  Prepare();
  EXPECT_EQ(Layout(), "M:tail@0");
  EXPECT_EQ(Number(pages_->PageAt(0)->ObjectAt(0)->ObjectAt(0)->Top()), "122.05");
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// Rows with gaps taller than a page between the page's header and footer:
// each row counts and has its outline entry where its first part prints,
// and no page holds only the headers, footers and empty parts of a row.
TEST_F(BandLayoutTest, RowsWithGapsTallerThanAPageOpenNoEmptyPages) {
  Band<TqvxPageHeader>(u"PH", 0, 20);
  TqvxMasterData* rows = Rows(u"M", 100, 920, 2);
  rows->SetAllowSplit(true);
  rows->SetOutlineText(u"Rows.\"N\"");
  Text(rows, u"Tail", u"tail", 900);
  Text(Band<TqvxPageFooter>(u"PF", 300, 20), u"Count", u"[COUNT(M)]");
  Prepare();
  EXPECT_EQ(Layout(),
            "PH@0 M:1@20 PF:1@357.95 | PH@0 M:tail@20 M:2@264.09 PF:1@357.95 | PH@0 M:tail@20 PF:0@357.95");
  EXPECT_EQ(pages_->Outline()->Count(), 2);
  EXPECT_EQ(OutlineEntryAt(pages_->Outline(), 0), std::make_tuple("1", 0, 20));
  EXPECT_EQ(OutlineEntryAt(pages_->Outline(), 1), std::make_tuple("2", 1, 264));
  EXPECT_EQ(TextsOf(u"Tail"), (std::vector<std::string>{"tail", "tail"}));
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
}

// A band taller than the room below the page's headers but not than the
// page less its footer does not fit any page either: it is split where it
// is, the first row on the first page, and nothing reaches under the footer
// or past the paper.
TEST_F(BandLayoutTest, ABandTallerThanTheRoomOfAnEmptyPageIsSplitWhereItIs) {
  const struct {
    const char* what;
    bool dot_matrix;
    bool group;
    std::string layout;
    bool empty = false;
  } cases[] = {
      {"page header and footer", false, false, "PH@0 M:1@50 PF@357.95 | PH@0 M:2@50 PF@357.95"},
      {"and a reprinted group header", false, true, "PH@0 GH@50 M:1@70 PF@357.95 | PH@0 GH@50 M:2@70 PF@357.95"},
      {"on a character page", true, false, "PH@0 M:1@51 PF@357 | PH@0 M:2@51 PF@357"},
      {"rows without objects", false, false, "PH@0 M@50 M@50 PF@357.95", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(100, c.dot_matrix);
    const Extended row = c.dot_matrix ? qv1CharY : 20;
    const Extended header = c.dot_matrix ? 3 * qv1CharY : 50;
    Band<TqvxPageHeader>(u"PH", 0, header);
    Extended room = PaperHeight() - header - row;
    if (c.group) {
      auto* group = Band<TqvxGroupHeader>(u"GH", 100, row);
      group->SetCondition(u"1");
      group->SetReprintOnNewPage(true);
      room -= row;
    }
    TqvxMasterData* rows = Rows(u"M", 200, room + row, 2);
    if (c.empty) delete rows->ObjectAt(0);
    Band<TqvxPageFooter>(u"PF", 300, row);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
    EXPECT_EQ(Collisions(), std::vector<std::string>{});
  }
}

// An object taller than the room a fresh page leaves below its header and
// above its footer (not than the page) cannot print anywhere: the run ends
// with an error naming its band (drawn at the top of the fresh page, it ran
// over the footer; pushed on to a next part, past the paper).
TEST_F(BandLayoutTest, AnObjectTallerThanTheRoomOfAFreshPageEndsTheRun) {
  const struct {
    const char* what;
    bool picture;
    bool allow_split;
    bool dot_matrix;
  } cases[] = {
      {"picture, split band", true, true, false},
      {"picture, band taller than the room", true, false, false},
      {"shape, split band", false, true, false},
      {"shape on a character page", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(100, c.dot_matrix);
    Band<TqvxPageHeader>(u"PH", 0, 50);
    auto* rows = Rows(u"M", 100, 330, 2);
    rows->SetAllowSplit(c.allow_split);
    TqvxView* big = nullptr;
    if (c.picture) {
      auto* picture = new TqvxPictureView(rows);
      picture->Picture()->Bitmap()->SetSize(8, 8);
      big = picture;
    } else {
      big = new TqvxShapeView(rows);
    }
    big->SetName(u"Big");
    big->SetBounds(100, 10, 50, 320);
    Band<TqvxPageFooter>(u"PF", 500, 20);
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    EXPECT_FALSE(report_->PrepareReport());
    EXPECT_NE(Utf8(report_->Errors()->Text()).find("Band M does not fit on a page below the bands printed on every page"),
              std::string::npos)
        << Utf8(report_->Errors()->Text());
  }
}

// Where the bands printed on every page (a page header, a reprinted group
// header) leave a fresh page less room than a row's least part (a line of
// a split text, a row or object that cannot split), the run ends with an
// error naming the row: it printed where it stood, past the paper. With
// room for a line, or with no such bands at all, the rows print.
TEST_F(BandLayoutTest, HeadersLeavingLessRoomThanARowEndTheRun) {
  String lines;
  for (int i = 1; i <= 60; ++i) lines += u"line " + platform::IntToStr(i) + u"\n";
  const auto memo_rows = [&](int count) {
    TqvxMasterData* rows = Rows(u"M", 500, 20, count);
    rows->SetAllowSplit(true);
    rows->SetStretched(true);
    Text(rows, u"Lines", lines)->SetStretchMode(smActualHeight);
  };
  const auto group = [&](Extended height) {
    auto* header = Band<TqvxGroupHeader>(u"GH", 400, height);
    header->SetCondition(u"1");
    header->SetReprintOnNewPage(true);
  };
  const auto shape_row = [&](Extended height) {
    auto* shape = new TqvxShapeView(Rows(u"M", 500, height, 3));
    shape->SetName(u"Big");
    shape->SetBounds(100, 0, 50, height);
  };
  // Cells of vertical bands running onto the pages to its right: the row
  // splits with them, its least part a cell.
  const auto vertical_row = [&](Extended height, int columns = 1) {
    TqvxMasterData* rows = Rows(u"M", 500, height, 3);
    if (columns > 1) {
      rows->SetColumns(columns);
      rows->SetColumnWidth(180);
      rows->SetWidth(180);
    }
    Text(rows, u"Cell", u"[Line#]")->SetBounds(110, 0, 40, 20);
    AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 12);
  };
  const struct {
    const char* what;
    std::function<void()> build;
    bool prepared;
  } cases[] = {
      {"split text under a page header", [&] { Band<TqvxPageHeader>(u"PH", 0, 370); memo_rows(1); }, false},
      {"row under a page header", [&] { Band<TqvxPageHeader>(u"PH", 0, 370); Rows(u"M", 500, 20, 3); }, false},
      {"row of a shape under a page header", [&] { Band<TqvxPageHeader>(u"PH", 0, 200); shape_row(190); }, false},
      {"split text under a reprinted group header",
       [&] {
         Band<TqvxPageHeader>(u"PH", 0, 200);
         group(170);
         memo_rows(1);
       },
       false},
      {"rows under a reprinted group header",
       [&] {
         Band<TqvxPageHeader>(u"PH", 0, 300);
         group(70);
         Rows(u"M", 500, 20, 3);
       },
       false},
      {"split text under a page header leaving room for lines", [&] { Band<TqvxPageHeader>(u"PH", 0, 300); memo_rows(1); },
       true},
      {"row of a shape taller than a free page", [&] { shape_row(500); }, true},
      {"row of vertical cells taller than the paper under a page header",
       [&] {
         Band<TqvxPageHeader>(u"PH", 0, 50);
         vertical_row(500);
       },
       true},
      {"row of vertical cells under a page header",
       [&] {
         Band<TqvxPageHeader>(u"PH", 0, 370);
         vertical_row(100);
       },
       false},
      {"row of vertical cells in columns of its own under a page header leaving no room for a cell",
       [&] {
         Band<TqvxPageHeader>(u"PH", 0, 370);
         vertical_row(100, 2);
       },
       false},
      {"row of vertical cells under a page header leaving room for its cells",
       [&] {
         Band<TqvxPageHeader>(u"PH", 0, 300);
         vertical_row(100);
       },
       true},
      {"row of vertical cells in columns of its own under a page header leaving room for its cells",
       [&] {
         Band<TqvxPageHeader>(u"PH", 0, 300);
         vertical_row(100, 2);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    c.build();
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    EXPECT_EQ(report_->PrepareReport(), c.prepared) << Utf8(report_->Errors()->Text()) << Layout() << testing::PrintToString(Collisions());
    if (c.prepared) continue;
    EXPECT_NE(Utf8(report_->Errors()->Text()).find("Band M does not fit on a page below the bands printed on every page"),
              std::string::npos)
        << Utf8(report_->Errors()->Text());
  }
}

// A band on every page that leaves the page no room (a footer taller than
// the page, designed or grown; a reprinted header grown with a subreport
// printed on it) ends the run with an error naming it: drawn above the
// paper's top or with every row past the paper, nothing could be read. A
// subreport printed on a reprinted header that fits is printed with it.
TEST_F(BandLayoutTest, ABandOnEveryPageThatLeavesNoRoomEndsTheRun) {
  const auto subreport_header = [this](int inner_rows) {
    Start(42);
    TqvxGroupHeader* group = ReprintedGroupWithSubreport(u"1", inner_rows);
    group->SetStretched(true);
    dynamic_cast<TqvxSubreport*>(group->FindObject(u"Sub1"))->SetPrintOnParent(true);
    Rows(u"M", 40, 30, 6);
  };
  String many_lines;
  for (int i = 0; i < 40; ++i) many_lines += u"line\n";
  const struct {
    const char* what;
    std::function<void()> build;
    const char* band;
  } cases[] = {
      {"page footer taller than the page",
       [&] {
         Start();
         Rows(u"M", 40, 20, 3);
         Band<TqvxPageFooter>(u"PF", 100, 400);
       },
       "PF"},
      {"page footer growing taller than the page",
       [&] {
         Start();
         Rows(u"M", 40, 20, 3);
         auto* footer = Band<TqvxPageFooter>(u"PF", 100, 20);
         footer->SetStretched(true);
         Text(footer, u"Lines", many_lines)->SetStretchMode(smActualHeight);
       },
       "PF"},
      {"column and page footer together",
       [&] {
         Start();
         Rows(u"M", 40, 20, 3);
         Band<TqvxColumnFooter>(u"CF", 100, 200);
         Band<TqvxPageFooter>(u"PF", 300, 200);
       },
       "PF"},
      {"reprinted header with a tall subreport", [&] { subreport_header(30); }, "GH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.build();
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    EXPECT_FALSE(report_->PrepareReport());
    EXPECT_NE(Utf8(report_->Errors()->Text()).find(std::string("Band ") + c.band + " printed"), std::string::npos)
        << Utf8(report_->Errors()->Text());
  }

  subreport_header(2);
  Prepare();
  EXPECT_EQ(Layout(), "GH:Sub 1@0 M:1@30 M:2@60 M:3@90 M:4@120 | GH:Sub 1@0 M:5@30 M:6@60");
  EXPECT_EQ(Collisions(), std::vector<std::string>{});
  ExpectSameAfterRoundTrip();
}

// A page header leaving no room below it (taller than the page), or a
// column header the page header and footers leave no room for, ends the
// run with an error naming it: each row went on a page of its own, past
// the paper, or the rows went past the paper over the footers.
TEST_F(BandLayoutTest, APageHeaderTallerThanThePageEndsTheRun) {
  struct Case {
    const char* what;
    Extended page_header;
    bool title;
    Extended column_header;
    const char* error;
  };
  const Case cases[] = {
      {"alone", 500, false, 0, "Band PH printed on every page does not fit on a page"},
      {"with a title", 500, true, 0, "Band PH printed on every page does not fit on a page"},
      {"column header below it past the footers", 330, false, 30,
       "Band CH printed on every page does not fit on a page"},
      {"column header below it past the footers, with a title", 330, true, 30,
       "Band CH printed on every page does not fit on a page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    Band<TqvxPageHeader>(u"PH", 0, c.page_header);
    if (c.title) Band<TqvxReportTitle>(u"T", 510, 20);
    if (c.column_header > 0) {
      Band<TqvxColumnHeader>(u"CH", 520, c.column_header);
      Band<TqvxColumnFooter>(u"CF", 700, 15);
      Band<TqvxPageFooter>(u"PF", 800, 20);
    }
    Rows(u"M", 600, 20, 3);
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    EXPECT_FALSE(report_->PrepareReport()) << Layout();
    EXPECT_NE(Utf8(report_->Errors()->Text()).find(c.error), std::string::npos) << Utf8(report_->Errors()->Text());
  }
}

// An overlay taller than the page, under the page or on top, ends the run
// with an error naming it (it printed past the paper on every page); an
// endless page grows to hold it.
TEST_F(BandLayoutTest, AnOverlayTallerThanThePageEndsTheRun) {
  for (const bool on_top : {false, true}) {
    for (const bool endless : {false, true}) {
      SCOPED_TRACE(std::string(on_top ? "on top" : "under") + (endless ? ", endless" : ""));
      Start();
      page_->SetEndlessHeight(endless);
      Band<TqvxOverlay>(u"O", 0, 400)->SetPrintOnTop(on_top);
      Rows(u"M", 100, 20, 3);
      report_->EngineOptions()->SetNewSilentMode(simSilent);
      EXPECT_EQ(report_->PrepareReport(), endless) << Layout();
      const std::string error = Utf8(report_->Errors()->Text());
      EXPECT_EQ(error, endless ? "" : "Band O printed on every page does not fit on a page\r\n");
    }
  }
}

// Margins that leave the paper no printable area end the run with an error
// naming the page (every row went past the paper, each after an empty part
// on a page of its own); an endless page grows past them.
TEST_F(BandLayoutTest, MarginsLeavingNoPrintableAreaEndTheRun) {
  struct Case {
    const char* what;
    Extended height, top, bottom, left, right;
    bool endless;
  };
  const Case cases[] = {
      {"top and bottom over the height", 20, 15, 15, 0, 0, false},
      {"top and bottom as high as the paper", 100, 50, 50, 0, 0, false},
      {"no height", 0, 0, 0, 0, 0, false},
      {"left and right over the width", 100, 0, 0, 60, 60, false},
      {"endless, top and bottom over the height", 20, 15, 15, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.height);
    page_->SetTopMargin(c.top);
    page_->SetBottomMargin(c.bottom);
    page_->SetLeftMargin(c.left);
    page_->SetRightMargin(c.right);
    page_->SetEndlessHeight(c.endless);
    Rows(u"M", 100, 20, 3);
    report_->EngineOptions()->SetNewSilentMode(simSilent);
    EXPECT_EQ(report_->PrepareReport(), c.endless) << Layout();
    EXPECT_EQ(Utf8(report_->Errors()->Text()),
              c.endless ? "" : "Page Page1 has no printable area inside its margins\r\n");
    if (c.endless) {
      EXPECT_EQ(TextsOf(u"M"), Numbered(3));
    }
  }
}

// A long word-wrapped text in a row kept with its group, under a small
// title: the row splits over as many pages as its text needs, every word
// once and in order, nothing past the paper or over the footer (it went
// out as one part thousands of pixels tall).
TEST_F(BandLayoutTest, ALongTextInAKeptGroupSplitsOverAsManyPagesAsItNeeds) {
  for (const bool reprinted : {false, true}) {
    SCOPED_TRACE(reprinted ? "group reprinted" : "group kept");
    Start();
    Band<TqvxReportTitle>(u"T", 0, 9);
    auto* group = Band<TqvxGroupHeader>(u"GH", 20, 20);
    group->SetCondition(u"1");
    group->SetKeepTogether(true);
    group->SetReprintOnNewPage(reprinted);
    TqvxMasterData* rows = Rows(u"M", 50, 20, 1);
    rows->SetAllowSplit(true);
    rows->SetStretched(true);
    String words;
    for (int i = 1; i <= 600; ++i) words += (i > 1 ? u" w" : u"w") + platform::IntToStr(i);
    TqvxCustomMemoView* text = Text(rows, u"Long", words, 20, 20);
    text->SetWordWrap(true);
    text->SetStretchMode(smActualHeight);
    Band<TqvxPageFooter>(u"PF", 300, 20);
    Prepare();
    std::vector<std::string> printed;
    for (const std::string& part : TextsOf(u"Long")) {
      std::istringstream in(part);
      for (std::string word; in >> word;) printed.push_back(word);
    }
    std::vector<std::string> expected;
    for (int i = 1; i <= 600; ++i) expected.push_back(WithNumber("w", i));
    EXPECT_EQ(printed, expected);
    EXPECT_GE(pages_->Count(), 3) << Layout();
    EXPECT_EQ(Collisions(), std::vector<std::string>{});
  }
}

// A split row counts in the footers of the page where its first part
// holding anything prints, and its outline entry points there: counted on
// its last part's page, page 1 said 1 where two rows' values print; with
// no line fitting the room left, the entry pointed at the empty part at
// page 1's bottom.
TEST_F(BandLayoutTest, ASplitRowCountsAndIsOutlinedWhereItsFirstPartPrints) {
  String lines;
  for (int i = 0; i < 30; ++i) lines += u"line\n";
  const struct {
    const char* what;
    Extended first_row;
    std::string counts;
    std::tuple<std::string, int, int> entry;
  } cases[] = {
      {"first part with lines", 300, "2 0 0", {"2", 0, 300}},
      {"no line fits the room left", 348, "1 1 0", {"2", 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start();
    TqvxMasterData* rows = Rows(u"M", 40, 20, 2);
    rows->SetAllowSplit(true);
    rows->SetStretched(true);
    rows->SetOutlineText(u"Rows.\"N\"");
    rows->FindObject(u"MText")->SetHeight(c.first_row);
    Text(rows, u"Lines", lines, 0, 20)->SetStretchMode(smActualHeight);
    static_cast<TqvxView*>(rows->FindObject(u"Lines"))->SetLeft(100);
    report_->OnBeforePrint = [rows](TqvxReportComponent* sender) {
      // The first row is as tall as its text, the second as its lines.
      if (sender == rows) rows->FindObject(u"Lines")->SetVisible(rows->LineN == 2);
    };
    Text(Band<TqvxPageFooter>(u"PF", 300, 20), u"Count", u"[COUNT(M)]");
    Prepare();
    std::string counts;
    for (const std::string& text : TextsOf(u"Count")) counts += (counts.empty() ? "" : " ") + text;
    EXPECT_EQ(counts, c.counts) << Layout();
    TqvxCustomOutline* outline = pages_->Outline();
    outline->LevelRoot();
    ASSERT_EQ(outline->Count(), 2);
    EXPECT_EQ(OutlineEntryAt(outline, 1), c.entry) << Layout();
    EXPECT_EQ(Collisions(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace report::engine_test
