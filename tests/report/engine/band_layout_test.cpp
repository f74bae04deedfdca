// Band layout on the page: where bands go when they do not fit, split, grow,
// keep together, reprint or run in page columns, checked on small reports
// built in code against what must hold on every prepared page: every band
// inside the paper, none over another, every row once, totals of what the
// page shows.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/classes/string_list.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysstr.h"
#include "platform/core/ustring.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/picture.h"
#include "report/engine/dot_matrix.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/picture_view.h"
#include "report/model/shape_view.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "tests/report/engine/report_builder.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;
using platform::Variant;

class BandLayoutTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    Start();
  }

  // A report of one page `height` mm high and 100 mm wide without margins
  // (a character page when `dot_matrix`), over the rows of Rows: field N of
  // row r is r + 1.
  void Start(Extended height = 100, bool dot_matrix = false) {
    report_.reset();
    report_ = NewTestReport(pages_);
    page_ = PaperWithoutMargins(dot_matrix ? new TqvxDMPPage(report_.get()) : new TqvxReportPage(report_.get()),
                                u"Page1", 100, height);
    dot_matrix_ = dot_matrix;
    rows_ = AddRowsDataSet(report_.get(), &row_value_);
  }
  [[nodiscard]] Extended PaperHeight() const { return page_->PaperHeight() * qv01cm; }

  template <typename T>
  T* Band(const char16_t* name, Extended top, Extended height, TqvxComponent* parent = nullptr) {
    return AddBandTo<T>(parent != nullptr ? parent : page_, name, top, height);
  }
  TqvxCustomMemoView* Text(TqvxComponent* parent, const char16_t* name, const String& text, Extended top = 0,
                           Extended height = 20) {
    if (dot_matrix_) return AddTextTo<TqvxDMPMemoView>(parent, name, text, 0, top, 60, height);
    return AddTextTo(parent, name, text, 0, top, 60, height);
  }
  TqvxMasterData* Rows(const char16_t* name, Extended top, Extended height, int count) {
    auto* band = Band<TqvxMasterData>(name, top, height);
    band->SetDataSet(rows_.get());
    Text(band, (String(name) + u"Text").c_str(), u"[Rows.\"N\"]");
    rows_->SetRangeEndCount(count);
    return band;
  }

  // A group header "GH" on `condition`, reprinted on every page, holding
  // the subreport "Sub1" of a page whose band "Inner" prints `inner_rows`
  // rows of 15.
  TqvxGroupHeader* ReprintedGroupWithSubreport(const String& condition, int inner_rows) {
    auto* inner = new TqvxReportPage(report_.get());
    inner->SetName(u"Page2");
    auto* inner_band = Band<TqvxMasterData>(u"Inner", 0, 15, inner);
    inner_band->SetRowCount(inner_rows);
    Text(inner_band, u"InnerText", u"Sub [Line#]", 0, 15);
    auto* group = Band<TqvxGroupHeader>(u"GH", 0, 20);
    group->SetCondition(condition);
    group->SetReprintOnNewPage(true);
    AddSubreportTo(group, u"Sub1", 100, 0, 60, 15, inner);
    return group;
  }

  // Page1, outlined "first", over `rows` rows M of 20, then Page2 printed
  // on its room, outlined "second", over a title T of 10 when `title` and
  // four rows N of 100.
  void OutlinedPageOnThePreviousPage(int rows, bool title) {
    Start();
    page_->SetOutlineText(u"'first'");
    Rows(u"M", 0, 20, rows);
    auto* second = PaperWithoutMargins(new TqvxReportPage(report_.get()), u"Page2", 100, 100);
    second->SetPrintOnPreviousPage(true);
    second->SetOutlineText(u"'second'");
    if (title) Band<TqvxReportTitle>(u"T", 0, 10, second);
    auto* more = Band<TqvxMasterData>(u"N", 0, 100, second);
    more->SetRowCount(4);
    Text(more, u"NText", u"[Line]");
  }

  // Every page as "Name:text@top" of its bands, pages separated by " | ".
  std::string Layout() const { return BandsByPage(pages_, BandTextAtTop); }

  // Bands reaching past the paper or over another band of their page:
  // "page Name left,top-bottom".
  std::vector<std::string> Collisions() const { return BandCollisions(pages_, PaperHeight()); }

  // In page order, the text of every text object of that name and the text
  // of the first text object of every band of that name.
  std::vector<std::string> TextsOf(const String& name) const {
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        if (band->Name() == name) out.push_back(FirstText(band));
        for (int j = 0; j < band->ObjectCount(); ++j) {
          auto* memo = dynamic_cast<TqvxCustomMemoView*>(band->ObjectAt(j));
          if (memo != nullptr && memo->Name() == name) out.push_back(ShownText(memo));
        }
      }
    }
    return out;
  }

  // The prepared pages saved to a file and loaded again lay out the same.
  void ExpectSameAfterRoundTrip() {
    const std::string before = Layout();
    auto other = std::make_unique<TqvxReport>(nullptr);
    TqvxPreviewPages* const prepared = std::exchange(pages_, SavedAndLoaded(pages_, other.get()));
    EXPECT_EQ(Layout(), before);
    pages_ = prepared;
  }

  bool dot_matrix_ = false;
  std::function<void(const String&, Variant&)> row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
  };
};

// "1" ... "n".
std::vector<std::string> Numbered(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(std::to_string(i));
  return out;
}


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

// A header kept with the first row travels with it when the row's
// subreport runs over the page's end, once: the subreport's rows ended the
// keeping of the header for the whole block, so the header was reprinted
// above itself and counted again in the room the block needs. Where the
// block fits no fresh column either (two page columns below a short
// title) it breaks, and the header is reprinted above the rows going on:
// it was not while the header was still kept. Below a taller title, the
// second column has no room for the block where a fresh page has: the
// block moves there once, as on a page of one column.
TEST_F(BandLayoutTest, AHeaderKeptWithARowWhoseSubreportOverflowsMovesOnce) {
  const struct {
    int columns;
    Extended title;
  } cases[] = {{1, 200}, {2, 5}, {2, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, title " + Number(c.title));
    Start();
    page_->SetColumns(c.columns);
    Band<TqvxPageHeader>(u"PH", 0, 30);
    Band<TqvxReportTitle>(u"T", 10, c.title);
    auto* inner = new TqvxReportPage(report_.get());
    inner->SetName(u"Page2");
    auto* inner_band = Band<TqvxMasterData>(u"Inner", 0, 15, inner);
    inner_band->SetRowCount(c.columns == 1 ? 10 : 30);
    Text(inner_band, u"InnerText", u"Sub [Line#]", 0, 15);
    Band<TqvxHeader>(u"MH", 30, 20)->SetReprintOnNewPage(true);
    TqvxMasterData* rows = Rows(u"M", 60, 20, 1);
    rows->SetKeepHeader(true);
    AddSubreportTo(rows, u"Sub1", 100, 0, 60, 15, inner);
    Prepare();
    const std::string layout = Layout();
    std::string inner_rows;
    for (int i = 1; i <= (c.columns == 1 ? 10 : 21); ++i)
      inner_rows += " Inner:Sub " + std::to_string(i) + "@" + std::to_string(35 + 15 * i);
    if (c.columns == 1) {
      EXPECT_EQ(layout, "T@0 PH@200 | PH@0 MH@30 M:1@50" + inner_rows);
    } else if (c.title > 10) {
      std::string rest;
      for (int i = 22; i <= 30; ++i) rest += " Inner:Sub " + std::to_string(i) + "@" + std::to_string(50 + 15 * (i - 22));
      EXPECT_EQ(layout, "T@0 PH@50 | PH@0 MH@30 M:1@50" + inner_rows + " MH@30" + rest);
    } else {
      // Both columns of page 1 start with the header.
      const std::string first_page = layout.substr(0, layout.find(" | "));
      size_t headers = 0;
      for (size_t at = first_page.find("MH@35"); at != std::string::npos; at = first_page.find("MH@35", at + 1)) ++headers;
      EXPECT_EQ(headers, 2u) << layout;
    }
  }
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

// A footer kept with the last row, which split over pages, keeps nothing:
// the row's last part stays where it is, the row counted and its outline
// entry on the page where it starts, and the footer goes on alone. The places the
// block noted before the row lay on the first page (below the title): taken
// on the next, the block seemed to fit a fresh page and took the row's
// count and outline entry along, leaving the part behind.
TEST_F(BandLayoutTest, AFooterKeptWithARowSplitOverPagesGoesOnAlone) {
  Band<TqvxPageHeader>(u"PH", 0, 30);
  Band<TqvxReportTitle>(u"T", 10, 50);
  TqvxMasterData* rows = Rows(u"M", 100, 580, 1);
  rows->SetAllowSplit(true);
  rows->SetKeepFooter(true);
  rows->SetOutlineText(u"'row'");
  Text(rows, u"Tail", u"tail", 560);
  Text(Band<TqvxFooter>(u"MF", 200, 60), u"Total", u"[COUNT(M)]");
  Text(Band<TqvxPageFooter>(u"PF", 300, 20), u"Count", u"[COUNT(M)]");
  Prepare();
  EXPECT_EQ(Layout(), "T@0 PH@50 M:1@80 PF:1@357.95 | PH@0 M:tail@30 PF:0@357.95 | PH@0 MF:1@30 PF:0@357.95");
  EXPECT_EQ(OutlineEntryAt(pages_->Outline(), 0), std::make_tuple("row", 0, 80));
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

// A footer that grows with its text is placed by its grown height, at the
// paper's bottom, and the rows leave it that room.
TEST_F(BandLayoutTest, AGrowingFooterStaysOnThePaperAndOffTheRows) {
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

// KeepHeader keeps a data header with the first row, KeepFooter the last
// row with the footer, also when the first row is the last: no header ends
// a page without its row, no footer starts one without its row, every row
// prints once.
TEST_F(BandLayoutTest, AKeptHeaderAndFooterStayWithTheirRows) {
  for (const bool reprinted : {false, true}) {
    SCOPED_TRACE(reprinted ? "header reprinted on new pages" : "header once");
    Start();
    Band<TqvxReportTitle>(u"T", 0, 305);
    Band<TqvxHeader>(u"H", 20, 15)->SetReprintOnNewPage(reprinted);
    auto* rows = Rows(u"M", 40, 25, 1);
    rows->SetKeepHeader(true);
    rows->SetKeepFooter(true);
    Band<TqvxFooter>(u"F", 70, 15);
    Band<TqvxPageFooter>(u"PF", 100, 20);
    Prepare();
    EXPECT_EQ(Layout(), "T@0 PF@357.95 | H@0 M:1@15 F@40 PF@357.95");
  }

  // Masters of 20 over 1-3 details of 25 between a kept header and footer
  // of 15, below titles of 0-120.
  auto details = std::make_unique<TqvxUserDataSet>(nullptr);
  details->SetUserName(u"Details");
  details->SetRangeEnd(reCount);
  for (int title = 0; title <= 120; title += 10) {
    for (const bool together : {false, true}) {
      for (int count = 1; count <= 3; ++count) {
        SCOPED_TRACE(std::to_string(title) + (together ? " together " : " ") + std::to_string(count));
        Start();
        report_->DataSets()->Add(details.get());
        details->SetRangeEndCount(count);
        if (title > 0) Band<TqvxReportTitle>(u"T", 0, title);
        Rows(u"M", 140, 20, 6);
        Band<TqvxHeader>(u"H", 170, 15);
        auto* detail = Band<TqvxDetailData>(u"D", 190, 25);
        detail->SetDataSet(details.get());
        detail->SetKeepHeader(true);
        detail->SetKeepFooter(true);
        detail->SetKeepTogether(together);
        Band<TqvxFooter>(u"F", 220, 15);
        Band<TqvxPageFooter>(u"PF", 300, 20);
        Prepare();
        int printed = 0;
        for (int p = 0; p < pages_->Count(); ++p) {
          TqvxReportPage* page = pages_->PageAt(p);
          for (int i = 0; i < page->ObjectCount(); ++i) {
            const String name = page->ObjectAt(i)->Name();
            const String next = i + 1 < page->ObjectCount() ? page->ObjectAt(i + 1)->Name() : String();
            const String before = i > 0 ? page->ObjectAt(i - 1)->Name() : String();
            if (name == u"D") ++printed;
            if (name == u"H") {
              EXPECT_EQ(next, u"D") << "page " << p + 1 << ": " << Layout();
            }
            if (name == u"F") {
              EXPECT_EQ(before, u"D") << "page " << p + 1 << ": " << Layout();
            }
          }
        }
        EXPECT_EQ(printed, 6 * count);
        EXPECT_EQ(Collisions(), std::vector<std::string>{});
      }
    }
  }
  report_.reset();
}

// The last row kept with the footer takes along the header of the kept
// group it begins: the header is not left alone at the foot of the page or
// column the row leaves.
TEST_F(BandLayoutTest, ALastRowKeptWithTheFooterTakesItsKeptGroupsHeader) {
  const struct {
    int columns;
    const char* layout;
  } cases[] = {
      {1, "T@0 GH@10 M:1@30 M:2@70 M:3@110 GH@150 M:4@170 M:5@210 M:6@250 PF@357.95 | GH@0 M:7@20 F@60 PF@357.95"},
      {2, "T@0 GH@10 M:1@30 M:2@70 M:3@110 GH@150 M:4@170 M:5@210 M:6@250 GH@10 M:7@30 F@70 PF@357.95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    Start();
    page_->SetColumns(c.columns);
    row_value_ = [this](const String& field, Variant& value) {
      if (field == u"N") value = Variant(rows_->RecNo() + 1);
      if (field == u"G") value = Variant(rows_->RecNo() / 3);
    };
    Band<TqvxReportTitle>(u"T", 0, 10);
    auto* group = Band<TqvxGroupHeader>(u"GH", 5, 20);
    group->SetCondition(u"Rows.\"G\"");
    group->SetKeepTogether(true);
    Rows(u"M", 30, 40, 7)->SetKeepFooter(true);
    Band<TqvxFooter>(u"F", 80, 15);
    Band<TqvxPageFooter>(u"PF", 100, 20);
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
    EXPECT_EQ(Collisions(), std::vector<std::string>{});
  }
}

// A header kept with the first row that moves with it to the next page
// goes back to its place among the headers reprinted on later pages: above
// the group's header, as where it first printed.
TEST_F(BandLayoutTest, AHeaderMovedWithItsKeptRowIsReprintedInItsOwnPlace) {
  Band<TqvxReportTitle>(u"T", 0, 300);
  Band<TqvxHeader>(u"H", 20, 15)->SetReprintOnNewPage(true);
  auto* group = Band<TqvxGroupHeader>(u"GH", 40, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetReprintOnNewPage(true);
  Rows(u"M", 70, 120, 3)->SetKeepHeader(true);
  Band<TqvxPageFooter>(u"PF", 200, 20);
  Prepare();
  EXPECT_EQ(Layout(), "T@0 PF@357.95 | H@0 GH@15 M:1@35 M:2@155 PF@357.95 | H@0 GH@15 M:3@35 PF@357.95");
}

// Rows whose cells lie in vertical bands fill two page columns as other
// rows do: each in its column, counted by the footers of the column and the
// page they are printed in.
TEST_F(BandLayoutTest, RowsOverVerticalBandsStayInTheirPageColumnAndAreCountedThere) {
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
TEST_F(BandLayoutTest, APageHeaderLeftOffTheFirstPageIsLeftOffThePagesToItsRight) {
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

// The last row over vertical bands, kept with the footer that does not fit
// below it, moves with it: it is counted on the page it moves to (its
// cells too), and the cells it runs onto the page to the right go to the
// right of that page, also when the row is kept together itself.
TEST_F(BandLayoutTest, ALastRowOverVerticalBandsMovesWithItsKeptFooterAndItsCells) {
  for (const bool cells_to_the_right : {false, true}) {
    for (const bool row_kept : {false, true}) {
      SCOPED_TRACE(std::string(cells_to_the_right ? "cells to the right" : "cells on the page") +
                   (row_kept ? ", row kept together" : ""));
      Start();
      auto* master = Rows(u"M", 40, 40, 8);
      master->SetKeepFooter(true);
      master->SetKeepTogether(row_kept);
      Text(master, u"Cell", u"[Line#]")->SetBounds(110, 0, 40, 20);
      AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, cells_to_the_right ? 7 : 2);
      Band<TqvxFooter>(u"F", 90, 45);
      Text(Band<TqvxPageFooter>(u"PF", 350, 20), u"PFText", u"[COUNT(M)] [COUNT(M,2)]");
      Prepare();
      EXPECT_EQ(Collisions(), std::vector<std::string>{});
      if (!cells_to_the_right) {
        EXPECT_EQ(TextsOf(u"M"), Numbered(8));
      }
      std::vector<std::string> footers;
      std::vector<int> cells;
      for (int p = 0; p < pages_->Count(); ++p) {
        TqvxReportPage* page = pages_->PageAt(p);
        int on_page = 0;
        for (int i = 0; i < page->ObjectCount(); ++i) {
          TqvxComponent* band = page->ObjectAt(i);
          if (band->Name() == u"PF") footers.push_back(FirstText(band));
          if (band->Name() == u"M") on_page += band->ObjectCount();
        }
        cells.push_back(on_page);
      }
      // Rows 1-7 on the first page, row 8 and the footer on the next; the
      // pages to the right show the same totals.
      const std::vector<std::string> expected_footers =
          cells_to_the_right ? std::vector<std::string>{"7 7", "7 7", "1 8", "1 8"}
                             : std::vector<std::string>{"7 7", "1 8"};
      EXPECT_EQ(footers, expected_footers) << Layout();
      if (cells_to_the_right) {
        // Each row has its own text and 7 cells from its band's left at
        // 100: 4 on its page, 3 to the right.
        EXPECT_EQ(cells, (std::vector<int>{7 * 5, 7 * 3, 5, 3})) << Layout();
      }
    }
  }
}

// A last row kept with its footer moves with it, in a group kept together
// that stays where it is: the cells the rows above it run onto the pages
// to the right stay level with those rows, right of the page or column
// they print in (they moved with the last row, up past the page's top).
TEST_F(BandLayoutTest, ALastRowMovingWithItsKeptFooterLeavesTheCellsOfTheRowsAboveIt) {
  const struct {
    int columns;
    std::string layout;
  } cases[] = {
      {1,
       "T@0 GH@10 M:1@30 M:2@70 M:3@110 M:4@150 M:5@190 M:6@230 PF@357.95 | M:5@30 M:5@70 M:5@110 M:5@150 "
       "M:5@190 M:5@230 PF@357.95 | M:7@0 GF@40 F@50 PF@357.95 | M:5@0 PF@357.95"},
      {2,
       "T@0 GH@10 M:1@30 M:2@70 M:3@110 M:4@150 M:5@190 M:6@230 M:7@10 GF@50 F@60 PF@357.95 | M:2@30 M:2@70 "
       "M:2@110 M:2@150 M:2@190 M:2@230 M:2@10 PF@357.95 | M:5@30 M:5@70 M:5@110 M:5@150 M:5@190 M:5@230 M:5@10 "
       "PF@357.95"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    Start();
    page_->SetColumns(c.columns);
    Band<TqvxReportTitle>(u"T", 0, 10);
    auto* group = Band<TqvxGroupHeader>(u"GH", 15, 20);
    group->SetCondition(u"1");
    group->SetKeepTogether(true);
    auto* master = Rows(u"M", 40, 40, 7);
    master->SetKeepFooter(true);
    Text(master, u"Cell", u"[Line#]")->SetBounds(110, 0, 40, 20);
    AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 7);
    Band<TqvxGroupFooter>(u"GF", 85, 10);
    Band<TqvxFooter>(u"F", 90, 45);
    Band<TqvxPageFooter>(u"PF", 350, 20);
    Prepare();
    // The first cell of each row is beside it; the page (or pages) to the
    // right of each page shows the rest, level with their rows.
    EXPECT_EQ(Layout(), c.layout);
    EXPECT_EQ(Collisions(), std::vector<std::string>{});
  }
}

// KeepHeader with KeepTogether keeps the header, the first row and its
// details in one block: the header's block does not end after the row and
// leave the details behind, nor is a reprinted header printed twice (also
// when the details keep their own header with their first row).
TEST_F(BandLayoutTest, AKeptHeaderStaysWithTheFirstRowAndItsDetailsKeptTogether) {
  auto details = std::make_unique<TqvxUserDataSet>(nullptr);
  details->SetUserName(u"Details");
  details->SetRangeEnd(reCount);
  const struct {
    bool dot_matrix;
    bool reprinted;
    bool detail_header;
  } cases[] = {{false, false, false}, {false, true, false}, {true, false, false},
               {true, true, false},   {false, true, true},  {true, true, true}};
  for (const auto& c : cases) {
    for (int title = 200; title <= 340; title += 20) {
      SCOPED_TRACE(std::to_string(title) + (c.reprinted ? " reprinted" : "") +
                   (c.detail_header ? " detail header" : "") + (c.dot_matrix ? " character page" : ""));
      Start(100, c.dot_matrix);
      report_->DataSets()->Add(details.get());
      details->SetRangeEndCount(3);
      Band<TqvxReportTitle>(u"T", 0, title);
      Band<TqvxHeader>(u"H", 20, 15)->SetReprintOnNewPage(c.reprinted);
      auto* rows = Rows(u"M", 40, 20, 2);
      rows->SetKeepHeader(true);
      rows->SetKeepTogether(true);
      if (c.detail_header) Band<TqvxHeader>(u"DH", 170, 15);
      auto* detail = Band<TqvxDetailData>(u"D", 190, 25);
      detail->SetDataSet(details.get());
      detail->SetKeepHeader(c.detail_header);
      Text(detail, u"DText", u"d");
      Band<TqvxPageFooter>(u"PF", 300, 20);
      Prepare();
      // Each page: "H" only right before "M", each "M" followed by its
      // details' header when they have one and its three "D" on the same
      // page.
      int rows_printed = 0;
      for (int p = 0; p < pages_->Count(); ++p) {
        TqvxReportPage* page = pages_->PageAt(p);
        std::vector<std::string> names;
        for (int i = 0; i < page->ObjectCount(); ++i) names.push_back(Utf8(page->ObjectAt(i)->Name()));
        names.push_back("");
        for (size_t i = 0; i + 1 < names.size(); ++i) {
          if (names[i] == "H") {
            EXPECT_EQ(names[i + 1], "M") << Layout();
          }
          if (names[i] != "M") continue;
          ++rows_printed;
          const size_t first_detail = i + (c.detail_header ? 2 : 1);
          if (c.detail_header) {
            EXPECT_EQ(names[i + 1], "DH") << Layout();
          }
          for (size_t d = first_detail; d < first_detail + 3; ++d)
            EXPECT_TRUE(d < names.size() && names[d] == "D") << Layout();
        }
      }
      EXPECT_EQ(rows_printed, 2);
      EXPECT_EQ(TextsOf(u"DText").size(), 6u);
      EXPECT_EQ(Collisions(), std::vector<std::string>{});
    }
  }
  report_.reset();
}

// A growing footer is measured when each page opens without its events: a
// script counting pages in an OnBeforePrint of the footer counts each page
// once, a repeated value is suppressed from the second page on, not on the
// first, and the page's total counts its rows. The rows keep off the
// footer (but on the first page where only the script makes the text
// longer than designed), and the pages read the same after a file round
// trip.
TEST_F(BandLayoutTest, AGrowingFooterRunsItsEventsOncePerPage) {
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


// The room on a page is what lies above the footers that print there:
// a title and page header taller together than it, a page printed on the
// previous page's room, a page footer grown by a subreport printed on it.
// No band prints past the paper or over a footer, and every row prints.
// A previous page too full for the footers of the page printed on it
// (its column footer went over the page footer), or endless and as tall
// as what printed on it (the rows went on below its footer, past its
// paper), leaves that page to start a fresh one.
TEST_F(BandLayoutTest, NoBandPrintsOverTheFootersOfItsPage) {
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
TEST_F(BandLayoutTest, APagePrintedOnThePreviousPageUsesTheRoomOfAFooterHeldBackThere) {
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
TEST_F(BandLayoutTest, ObjectsLyingOnAPagePrintedOnThePreviousPageGoBelowWhatPrintedThere) {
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
TEST_F(BandLayoutTest, APagePrintedOnThePreviousPageHasItsOutlineEntryWhereItBegins) {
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
TEST_F(BandLayoutTest, APageWhoseFirstRowMovesOnHasNoOutlineEntryOnThePreviousPage) {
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
TEST_F(BandLayoutTest, APagePrintedOnThePreviousPageBreaksToItsOwnPaper) {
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

// An endless page is as tall as what printed on it with its footers, which
// end at its bottom: after a column footer the page footer ended 15 below
// it, and pages ended by StartNewPage under an overlay printed on top were
// as tall as the overlay and the footers.
TEST_F(BandLayoutTest, AnEndlessPageEndsBelowItsFooters) {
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
TEST_F(BandLayoutTest, AnEndlessPageHoldsItsOverlay) {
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
    for (int i = 1; i <= 600; ++i) expected.push_back("w" + std::to_string(i));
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


// An anchor a row's event adds points at the row where it prints: the row
// then moved to the next column or page (no room, or kept with its
// details), and the anchor stayed at the bottom of the page it left.
TEST_F(BandLayoutTest, AnAnchorAddedBeforeARowPrintsFollowsTheRow) {
  for (const int columns : {1, 2}) {
    SCOPED_TRACE(std::to_string(columns) + " page columns");
    Start();
    page_->SetColumns(columns);
    TqvxMasterData* rows = Rows(u"M", 40, 20, 19);
    Band<TqvxPageFooter>(u"PF", 300, 20);
    report_->OnBeforePrint = [this, rows](TqvxReportComponent* sender) {
      if (sender == rows) pages_->AddAnchor(u"r" + platform::IntToStr(rows->LineN));
    };
    Prepare();
    // Row 18 does not fit below row 17 (at 320-340) and goes on at the top.
    TqvxXMLItem* anchor = pages_->FindAnchor(u"r18");
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(Utf8(anchor->PropValue(u"page")), columns == 1 ? "1" : "0");
    EXPECT_EQ(Utf8(anchor->PropValue(u"top")), "0");
    EXPECT_EQ(Utf8(pages_->FindAnchor(u"r17")->PropValue(u"top")), "320");
  }
}

// So does the anchor of a row over vertical bands, whose events run with
// its cells before it is placed: grown by them, the last row moves to the
// next page, and its anchor stayed on the first.
TEST_F(BandLayoutTest, AnAnchorOfARowOverVerticalBandsFollowsTheRow) {
  auto* rows = Rows(u"M", 40, 20, 10);
  Text(rows, u"Cell", u"[Line#]")->SetBounds(110, 0, 40, 20);
  AddVerticalBandTo(page_, u"V", 100, 0, 60, 300, 2);
  report_->OnBeforePrint = [this, rows](TqvxReportComponent* sender) {
    if (sender != rows) return;
    rows->SetHeight(rows->LineN == 10 ? 100 : 35);
    pages_->AddAnchor(u"r" + platform::IntToStr(rows->LineN));
  };
  Prepare();
  // Nine rows of 35 fill the first page to 315.
  ASSERT_EQ(pages_->Count(), 2);
  for (const auto& [name, page, top] : {std::tuple{u"r9", "0", "280"}, std::tuple{u"r10", "1", "0"}}) {
    SCOPED_TRACE(Utf8(name));
    TqvxXMLItem* anchor = pages_->FindAnchor(name);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(Utf8(anchor->PropValue(u"page")), page);
    EXPECT_EQ(Utf8(anchor->PropValue(u"top")), top);
  }
}

// A band that starts a new page inside a block being kept starts it by
// itself: what the block holds stays on its page (a row kept with its
// group, its child or the band's other rows). The block went along to
// the new page, the band after it, and the old page was left empty.
TEST_F(BandLayoutTest, ABandStartingANewPageLeavesTheKeptBlockWhereItIs) {
  enum Keep { kRowsTogether, kGroupTogether, kRowWithChild };
  struct Case {
    const char* name;
    Keep keep;
    std::string layout;
  };
  const std::vector<Case> cases{
      {"rows of a group kept together", kRowsTogether, "T@0 GH@20 M:1@40 | M:2@0 | M:3@0"},
      {"a group kept together", kGroupTogether, "T@0 GH@20 M:1@40 | M:2@0 | M:3@0"},
      {"a row kept with its child", kRowWithChild, "T@0 M:1@20 | C@0 M:2@15 | C@0 M:3@15 | C@0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    Band<TqvxReportTitle>(u"T", 0, 20);
    if (c.keep != kRowWithChild) {
      auto* group = Band<TqvxGroupHeader>(u"GH", 30, 20);
      group->SetCondition(u"1");
      group->SetKeepTogether(c.keep == kGroupTogether);
    }
    TqvxMasterData* rows = Rows(u"M", 60, 20, 3);
    if (c.keep == kRowWithChild) {
      auto* child = Band<TqvxChild>(u"C", 90, 15);
      child->SetStartNewPage(true);
      rows->SetChild(child);
      rows->SetKeepChild(true);
    } else {
      rows->SetStartNewPage(true);
      rows->SetKeepTogether(c.keep == kRowsTogether);
    }
    Prepare();
    EXPECT_EQ(Layout(), c.layout);
  }
}


// On every page each page column starts below the page header and its
// child band. On pages 2+ the second column started at the header's own
// height, inside the child's strip.
TEST_F(BandLayoutTest, EveryPageColumnStartsBelowThePageHeadersChild) {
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

// Rows of groups kept together, each row with a subreport of 3 rows below
// it and to its right. A group moved to the next page column takes its
// subreport rows along; the row printed after it goes below them (it went
// back up to the last band at the column's left, over them).
TEST_F(BandLayoutTest, ARowAfterAKeptBlockMovedToTheNextColumnPrintsBelowItsSubreportRows) {
  page_->SetColumns(2);
  auto* inner = new TqvxReportPage(report_.get());
  inner->SetName(u"Page2");
  auto* inner_band = Band<TqvxMasterData>(u"Inner", 0, 15, inner);
  inner_band->SetWidth(80);
  inner_band->SetRowCount(3);
  Text(inner_band, u"InnerText", u"Sub", 0, 15);
  auto* group = Band<TqvxGroupHeader>(u"GH", 0, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  AddSubreportTo(Rows(u"M", 40, 20, 12), u"Sub1", 100, 20, 80, 15, inner);
  row_value_ = [this](const String& field, Variant& value) {
    if (field == u"N") value = Variant(rows_->RecNo() + 1);
    if (field == u"G") value = Variant((rows_->RecNo() + 1) / 4);
  };
  Prepare();
  // Column 1's subreport bands are as wide as a page column and reach
  // into column 2: only column 2 is checked against itself.
  std::vector<std::string> in_column_2;
  for (const std::string& collision : Collisions())
    if (collision.find(" 0,") == std::string::npos && collision.find(" 100,") == std::string::npos)
      in_column_2.push_back(collision);
  EXPECT_EQ(in_column_2, std::vector<std::string>{}) << Layout();
  EXPECT_EQ(TextsOf(u"MText"), Numbered(12));
}

// Three page columns with a column footer, groups kept together. The
// group moving on from the middle column leaves that column's footer
// right below its own rows, not below the longer first column.
TEST_F(BandLayoutTest, AMiddleColumnsFooterPrintsBelowItsOwnRowsWhenAKeptGroupMovesOn) {
  page_->SetColumns(3);
  auto* group = Band<TqvxGroupHeader>(u"GH", 0, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  Rows(u"M", 30, 20, 40);
  Band<TqvxColumnFooter>(u"CF", 300, 15);
  // Groups of 16, 4, 8, 5 and 7 rows: column 1 ends at 340, column 2 at
  // 280, the third group does not fit below the second.
  row_value_ = [this](const String& field, Variant& value) {
    const int n = rows_->RecNo() + 1;
    if (field == u"N") value = Variant(n);
    if (field == u"G") value = Variant((n > 16) + (n > 20) + (n > 28) + (n > 33));
  };
  Prepare();
  std::vector<std::string> footers;
  TqvxReportPage* page = pages_->PageAt(0);
  for (int i = 0; i < page->ObjectCount(); ++i)
    if (page->ObjectAt(i)->Name() == u"CF") footers.push_back(Number(page->ObjectAt(i)->Top()));
  EXPECT_EQ(footers, (std::vector<std::string>{"340", "280", "280"})) << Layout();
  EXPECT_EQ(TextsOf(u"MText"), Numbered(40));
}

// A script asking for the free space of an endless page learns that there
// is no end to it (it was a million less its footers and CurY).
TEST_F(BandLayoutTest, AnEndlessPageHasAMillionPixelsFree) {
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
TEST_F(BandLayoutTest, APageHeightAScriptSetsIsTheRoomOfThisPageAndTheNextOnes) {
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
