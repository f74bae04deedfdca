// A kept block moved to a new page where the reprinted header, made taller
// by its events, leaves it less room than it moved for.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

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

class GrownHeaderRoomTest : public GrownHeaderRowsTest {
 protected:
  // Every page as "Name:text@top-bottom" of its bands, pages separated by
  // " | ".
  std::string Layout() const {
    return BandsByPage(pages_, [](TqvxComponent* band) {
      return BandTextAtTop(band) + "-" + Number(band->Top() + band->Height());
    });
  }

  // The lowest bottom of the objects of band `name` on page `p` (0-based),
  // relative to the page.
  Extended ObjectsBottom(int p, const std::string& name) const {
    Extended bottom = 0;
    TqvxReportPage* page = pages_->PageAt(p);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      TqvxComponent* band = page->ObjectAt(i);
      if (Utf8(band->Name()) != name) continue;
      for (int k = 0; k < band->ObjectCount(); ++k)
        bottom = std::max(bottom, band->Top() + band->ObjectAt(k)->Top() + band->ObjectAt(k)->Height());
    }
    return bottom;
  }

  // The row's text becomes five stretched lines, with a tail of 12 below.
  void TwoLinesAndATail(TqvxMasterData* rows) {
    auto* text = static_cast<TqvxMemoView*>(rows->FindObject(u"MText"));
    text->SetText(u"[Rows.\"N\"]\nb\nc\nd\ne");
    text->SetStretchMode(smActualHeight);
    AddTextTo(rows, u"MTail", u"tail", 0, 34, 60, 12);
  }

  // Nothing but the page footer reaches past the top of the page footer
  // (at `footer_top`), nor do their objects.
  void ExpectNothingPastTheFooter(Extended footer_top) const {
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        if (Utf8(band->Name()) == "PF") continue;
        EXPECT_LE(band->Top() + band->Height(), footer_top + 0.01) << BandPlace(p, band);
        for (int k = 0; k < band->ObjectCount(); ++k)
          EXPECT_LE(band->Top() + band->ObjectAt(k)->Top() + band->ObjectAt(k)->Height(), footer_top + 0.01)
              << BandPlace(p, band);
      }
    }
  }
};

// Below a title and a page header, a row of 48 kept with its child of 21
// fits page 1 alone, not with its child: both move to page 2, reckoned
// below the group header reprinted there as high as it printed (17). Its
// events make it 55 there, and the row, which cannot split, reaches 3.82
// past the page footer's top (136.18). Its objects end at 124: the blank
// below them is cut where the page ends, as for a row taller than the
// page; the child, without objects, splits there as a band finding no
// room. Nothing printed is lost, and the row counts on page 2.
TEST_F(GrownHeaderRoomTest, ARowMovedBelowAHeaderGrownThereEndsWhereThePageEnds) {
  Start(1);
  RowKeptWithChild(32);
  Prepare();
  EXPECT_EQ(Layout(),
            "T@0-20 PH@20-57 GH:g1@57-74 PF:0@136.18-151.18 | "
            "PH@0-37 GH:g1@37-92 M:1@92-136.18 C@136.18-136.18 PF:1@136.18-151.18");
  EXPECT_EQ(Number(ObjectsBottom(1, "M")), "124");
}

// The same with the row's objects reaching 2 above its bottom: on page 2
// they reach past the page footer's top. The row is cut where the page
// ends, as a band taller than the page: its text, which shows whole above
// the cut, ends there with its box; nothing goes on but the child.
TEST_F(GrownHeaderRoomTest, ARowWhoseObjectsReachPastTheGrownHeadersRoomGoesOnBelowThem) {
  Start(1);
  RowKeptWithChild(46);
  Prepare();
  ExpectNothingPastTheFooter(136.18);
  EXPECT_EQ(Layout(),
            "T@0-20 PH@20-57 GH:g1@57-74 PF:0@136.18-151.18 | "
            "PH@0-37 GH:g1@37-92 M:1@92-136.18 C@136.18-136.18 PF:1@136.18-151.18");
}

// A row of two stretched lines and a text below them, moved below the
// grown header with its child: the room left holds the first line only.
// The first line prints there, the second and the text below go on at the
// top of the next page, below the header reprinted there; the row counts
// where its first part printed.
TEST_F(GrownHeaderRoomTest, AMovedRowsTextSplitsBetweenItsLinesWhereThePageEnds) {
  Start(1);
  TwoLinesAndATail(RowKeptWithChild(20));
  Prepare();
  ExpectNothingPastTheFooter(136.18);
  EXPECT_EQ(BandTexts(pages_, u"M"), "| 1\r\nb | c\r\nd | e");
  EXPECT_EQ(BandTexts(pages_, u"PF"), "0 | 1 | 0 | 0");
  EXPECT_EQ(Layout(),
            "T@0-20 PH@20-57 GH:g1@57-74 PF:0@136.18-151.18 | "
            "PH@0-37 GH:g1@37-92 M:1\r\nb@92-136.18 PF:1@136.18-151.18 | "
            "PH@0-37 GH:g1@37-92 M:c\r\nd@92-136.18 PF:0@136.18-151.18 | "
            "PH@0-37 GH:g1@37-92 M:e@92-134.8 C@134.8-134.8 PF:0@136.18-151.18");
  // The tail goes on below the last line.
  EXPECT_EQ(Number(ObjectsBottom(3, "M")), "134.8");
}

// The same on a page of two columns: the row, moved to page 2 (column 2
// of page 1 has no room for it), goes on in the next column below the
// header reprinted there, and its last line on page 3.
TEST_F(GrownHeaderRoomTest, ARowCutWhereAColumnEndsGoesOnInTheNextColumn) {
  Start(1);
  page_->SetColumns(2);
  TwoLinesAndATail(RowKeptWithChild(20));
  Prepare();
  ExpectNothingPastTheFooter(136.18);
  EXPECT_EQ(Layout(),
            "T@0-20 PH@20-57 GH:g1@57-74 PF:0@136.18-151.18 | "
            "PH@0-37 GH:g1@37-92 M:1\r\nb@92-136.18 GH:g1@37-92 M:c\r\nd@92-136.18 PF:1@136.18-151.18 | "
            "PH@0-37 GH:g1@37-92 M:e@92-134.8 C@134.8-134.8 PF:0@136.18-151.18");
  TqvxReportPage* page = pages_->PageAt(1);
  std::string lefts;
  for (int i = 0; i < page->ObjectCount(); ++i) {
    if (Utf8(page->ObjectAt(i)->Name()) == "M") {
      lefts += " ";
      lefts += Number(page->ObjectAt(i)->Left());
    }
  }
  EXPECT_EQ(lefts, " 0 188.98");
}

}  // namespace
}  // namespace report::engine_test
