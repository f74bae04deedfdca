// Page columns at a break: what goes on in the next column, what a column
// footer asks for as it prints, and the cells a moved row holds for the
// pages to its right; on 100 mm wide pages without margins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class PageColumnBreaksTest : public EngineTest {
 protected:
  // Every page as "Name:text@left,top-bottom" of its bands, pages
  // separated by " | ".
  std::string Layout() const {
    return BandsByPage(pages_, [](TqvxComponent* band) {
      return BandTextAtPlace(band) + "-" + Number(band->Top() + band->Height());
    });
  }
};

// On 40 mm pages (151.18) of two columns 180 wide: below a title of 20 and
// a page header of 37, group header GH (17, reprinted, its events making
// it 55 from its second print on) over one row M of 48 whose text is five
// stretched lines, kept with its child C of 21. The row moves to page 2
// below GH grown there; its first two lines fit above the page footer, the
// rest is carried on into column 2. GH is reprinted there too, as at the
// top of every column and page the group goes on in, and the part goes on
// below it (it printed at the column's top, under nothing): two lines
// there, the last on page 3.
TEST_F(PageColumnBreaksTest, APartCarriedIntoTheNextColumnGoesOnBelowTheHeadersReprintedThere) {
  page_ = PaperWithoutMargins(page_, u"Page1", 100, 40);
  InColumns(page_, 2, 180);
  rows_->SetRangeEndCount(1);
  AddBand<TqvxReportTitle>(u"T", 0, 20);
  AddBand<TqvxPageHeader>(u"PH", 30, 37);
  AddBand<TqvxPageFooter>(u"PF", 400, 15);
  auto* header = AddBand<TqvxGroupHeader>(u"GH", 80, 17);
  header->SetCondition(u"Rows.\"N\"");
  header->SetReprintOnNewPage(true);
  AddMemo(header, u"GHText", u"g[Rows.\"N\"]", 0, 0, 17);
  auto* rows = AddRowsMaster(u"M", 120, 48);
  auto* text = static_cast<TqvxMemoView*>(rows->FindObject(u"Cell"));
  text->SetText(u"[Rows.\"N\"]\nb\nc\nd\ne");
  text->SetStretchMode(smActualHeight);
  rows->SetChild(AddBand<TqvxChild>(u"C", 200, 21));
  rows->SetKeepChild(true);
  report_->OnBeforePrint = [header, prints = 0](TqvxReportComponent* sender) mutable {
    if (sender == header && prints++ > 0) header->SetHeight(55);
  };
  Prepare();
  EXPECT_EQ(Layout(),
            "T@0,0-20 PH@0,20-57 GH:g1@0,57-74 PF@0,136.18-151.18 | "
            "PH@0,0-37 GH:g1@0,37-92 M:1\r\nb@0,92-136.18 GH:g1@188.98,37-92 M:c\r\nd@188.98,92-136.18 "
            "PF@0,136.18-151.18 | "
            "PH@0,0-37 GH:g1@0,37-92 M:e@0,92-109 C@0,109-130 PF@0,136.18-151.18");
}

// On 50 mm pages (188.98) of two columns below a title of 20: group
// header GH (17, reprinted) over rows M of 60, each kept with its child C
// (21, its events making it 80 from its second print on), and a column
// footer CF of 15. Row 2 goes on in column 2 below GH reprinted there; its
// child grown there does not fit, and the row moves on with it to page 2,
// where GH is reprinted above it. GH goes with the row: column 2 of page 1
// is passed over, with neither GH nor a column footer in it.
TEST_F(PageColumnBreaksTest, ARowMovedOnFromBelowTheHeadersReprintedInAColumnTakesThemAlong) {
  page_ = PaperWithoutMargins(page_, u"Page1", 100, 50);
  InColumns(page_, 2, 180);
  rows_->SetRangeEndCount(2);
  AddBand<TqvxReportTitle>(u"T", 0, 20);
  AddBand<TqvxColumnFooter>(u"CF", 400, 15);
  auto* header = AddBand<TqvxGroupHeader>(u"GH", 80, 17);
  header->SetCondition(u"Rows.\"G\"");
  header->SetReprintOnNewPage(true);
  AddMemo(header, u"GHText", u"g[Rows.\"G\"]", 0, 0, 17);
  auto* rows = AddRowsMaster(u"M", 120, 60);
  auto* child = AddBand<TqvxChild>(u"C", 200, 21);
  rows->SetChild(child);
  rows->SetKeepChild(true);
  report_->OnBeforePrint = [child, prints = 0](TqvxReportComponent* sender) mutable {
    if (sender == child && prints++ > 0) child->SetHeight(80);
  };
  Prepare();
  EXPECT_EQ(Layout(),
            "T@0,0-20 GH:g0@0,20-37 M:1@0,37-97 C@0,97-118 CF@0,118-133 | "
            "GH:g0@0,0-17 M:2@0,17-77 C@0,77-157 CF@0,157-172");
}

// On 30 mm pages (113.39) of two columns below a title of 80: group
// header GH (25, reprinted) over one row M of 20 that may split. No line
// of it fits below GH, and the next column has no more room: the row goes
// whole to page 2, past column 2 (it went there below GH reprinted, where
// no line fitted either, and left GH alone there).
TEST_F(PageColumnBreaksTest, ARowLeavingOutItsFirstPartPassesOverAColumnWithNoMoreRoom) {
  page_ = PaperWithoutMargins(page_, u"Page1", 100, 30);
  InColumns(page_, 2, 180);
  rows_->SetRangeEndCount(1);
  AddBand<TqvxReportTitle>(u"T", 0, 80);
  auto* header = AddBand<TqvxGroupHeader>(u"GH", 100, 25);
  header->SetCondition(u"Rows.\"G\"");
  header->SetReprintOnNewPage(true);
  AddMemo(header, u"GHText", u"g[Rows.\"G\"]", 0, 0, 25);
  AddRowsMaster(u"M", 140, 20)->SetAllowSplit(true);
  Prepare();
  EXPECT_EQ(Layout(), "T@0,0-80 GH:g0@0,80-105 | GH:g0@0,0-25 M:1@0,25-45");
}

// A script's new column or new page asked for from the column footer's
// event, every time it prints: the column is ending anyway. Nothing is
// asked again; the footer prints once a column, below its rows (asked
// from a footer printing as its column moved on, the footer printed again
// in the columns right of the paper, or on the next page over its first
// row).
TEST_F(PageColumnBreaksTest, ABreakAskedForByAColumnFooterAsItsColumnEndsIsThatColumnEnding) {
  for (const bool new_page : {false, true}) {
    SCOPED_TRACE(new_page ? "new page" : "new column");
    NewReport();
    InColumns(page_, 3, 120);
    auto* footer = AddBandTo<TqvxColumnFooter>(page_, u"CF", 280, 20, 120);
    AddMemo(footer, u"CFText", u"[Page#]");
    auto* rows = AddBandTo<TqvxMasterData>(page_, u"M", 30, 100, 120);
    rows->SetDataSet(rows_.get());
    AddMemo(rows, u"Cell", u"[Rows.\"N\"]");
    rows_->SetRangeEndCount(12);
    // (Bounded, for a run that loops.)
    int asked = 0;
    report_->OnBeforePrint = [this, footer, new_page, &asked](TqvxReportComponent* sender) {
      if (sender != footer || ++asked > 20) return;
      if (new_page) {
        report_->Engine()->NewPage();
      } else {
        report_->Engine()->NewColumn();
      }
    };
    Prepare();
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(Layout(),
              "M:1@0,0-100 M:2@0,100-200 M:3@0,200-300 CF:1@0,300-320 "
              "M:4@125.98,0-100 M:5@125.98,100-200 M:6@125.98,200-300 CF:1@125.98,300-320 "
              "M:7@251.97,0-100 M:8@251.97,100-200 M:9@251.97,200-300 CF:1@251.97,300-320 | "
              "M:10@0,0-100 M:11@0,100-200 M:12@0,200-300 CF:2@0,300-320");
  }
}

// Groups of three rows 60 tall, kept together, with six vertical cells 80
// wide from 100 reading the page: the cells of the fourth to sixth run
// onto the page to the right of the row's. The second group moves on to
// page 3 (its third row does not fit page 1): the cells of its rows held
// for page 4 show page 4, where they print (they showed page 2, the page
// to the right of the page the rows left).
TEST_F(PageColumnBreaksTest, TheCellsHeldForThePageRightOfAMovedRowShowThePageTheyPrintOn) {
  auto* group = AddBand<TqvxGroupHeader>(u"GH", 0, 20);
  group->SetCondition(u"Rows.\"G\"");
  group->SetKeepTogether(true);
  AddMemo(group, u"GHText", u"[Rows.\"N\"]");
  auto* rows = AddRowsMaster(u"M", 100, 60);
  rows_->SetRangeEndCount(6);
  AddVerticalBandTo(page_, u"V", 100, 300, 80, 60, 6);
  AddTextTo(rows, u"VCell", u"v[Line#] on [Page#]", 100, 0, 80, 20);
  Prepare();
  ASSERT_EQ(pages_->Count(), 4);
  std::vector<std::string> cells(4);
  ForEachText(pages_, [&cells](int page, TqvxComponent*, TqvxCustomMemoView* memo) {
    if (Utf8(memo->Name()).starts_with("VCell")) cells[static_cast<size_t>(page)] += ShownText(memo) + " ";
  });
  EXPECT_EQ(cells[2], "v1 on 3 v2 on 3 v3 on 3 v1 on 3 v2 on 3 v3 on 3 v1 on 3 v2 on 3 v3 on 3 ");
  EXPECT_EQ(cells[3], "v4 on 4 v5 on 4 v6 on 4 v4 on 4 v5 on 4 v6 on 4 v4 on 4 v5 on 4 v6 on 4 ");
}



// On 50 mm pages (188.98) of two columns below a title of 20: column
// footer CF (15) counting the rows, group header GH (17, reprinted, 140
// from its third print) over rows M of five lines, kept with
// child C (21, 80 from its second print). Row 2 goes on in column 2 below
// GH reprinted; its child grown there does not fit, and the row moves on
// to page 2, passing column 2 over (no GH, no CF there). Below GH grown
// there two of its lines fit; the rest is carried on into column 2 and to
// page 3. Column 2 of page 2 holds two lines of it: it keeps its footer.
TEST_F(PageColumnBreaksTest, AColumnAMovedRowIsCarriedOnIntoKeepsItsFooter) {
  page_ = PaperWithoutMargins(page_, u"Page1", 100, 50);
  InColumns(page_, 2, 180);
  rows_->SetRangeEndCount(2);
  AddBand<TqvxReportTitle>(u"T", 0, 20);
  auto* cf = AddBand<TqvxColumnFooter>(u"CF", 400, 15);
  AddMemo(cf, u"CFText", u"[COUNT(M)]", 0, 0, 15);
  auto* header = AddBand<TqvxGroupHeader>(u"GH", 80, 17);
  header->SetCondition(u"Rows.\"G\"");
  header->SetReprintOnNewPage(true);
  AddMemo(header, u"GHText", u"g[Rows.\"G\"]", 0, 0, 17);
  auto* rows = AddRowsMaster(u"M", 120, 60);
  auto* text = static_cast<TqvxMemoView*>(rows->FindObject(u"Cell"));
  text->SetText(u"[Rows.\"N\"]\nb\nc\nd\ne");
  text->SetStretchMode(smActualHeight);
  auto* child = AddBand<TqvxChild>(u"C", 200, 21);
  rows->SetChild(child);
  rows->SetKeepChild(true);
  report_->OnBeforePrint = [header, child, hp = 0, cp = 0](TqvxReportComponent* sender) mutable {
    if (sender == child && cp++ > 0) child->SetHeight(80);
    if (sender == header && hp++ > 1) header->SetHeight(140);
  };
  Prepare();
  EXPECT_EQ(Layout(),
            "T@0,0-20 GH:g0@0,20-37 M:1\r\nb\r\nc\r\nd\r\ne@0,37-97 C@0,97-118 CF:1@0,118-133 | "
            "GH:g0@0,0-140 M:2\r\nb@0,140-173.98 CF:1@0,173.98-188.98 "
            "GH:g0@188.98,0-140 M:c\r\nd@188.98,140-173.98 CF:0@188.98,173.98-188.98 | "
            "GH:g0@0,0-140 M:e@0,140-157.21 C@0,157.21-157.21 CF:0@0,157.21-172.21");
}

}  // namespace
}  // namespace report::engine_test
