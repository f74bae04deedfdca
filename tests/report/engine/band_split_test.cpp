// A band split over pages: which part each object prints in, and where in
// it; no part holds nothing of the row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "report/model/shape_view.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

class BandSplitTest : public EngineTest {
 protected:
  // One row of a band M that may split, holding the text Cell of `lines`
  // lines that grows the band.
  TqvxMasterData* LongRow(int lines) {
    rows_->SetRangeEndCount(1);
    String text;
    for (int i = 1; i <= lines; ++i) text += u"line" + platform::IntToStr(i) + u"\r\n";
    TqvxMasterData* rows = AddRowsMaster(u"M", 10, 40, text);
    rows->SetAllowSplit(true);
    rows->SetStretched(true);
    static_cast<TqvxMemoView*>(rows->FindObject(u"Cell"))->SetStretchMode(smActualHeight);
    return rows;
  }

  // Per prepared page, "top+height" of the band printed on it and of every
  // object of that name in it, relative to the band.
  std::vector<std::string> Places(const String& name) const {
    std::vector<std::string> out;
    for (int p = 0; p < pages_->Count(); ++p) {
      std::string line;
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        line += Place(band);
        for (int j = 0; j < band->ObjectCount(); ++j) {
          if (band->ObjectAt(j)->Name() != name) continue;
          line += ' ';
          line += Place(band->ObjectAt(j));
        }
      }
      out.push_back(line);
    }
    return out;
  }

  static std::string Place(const TqvxComponent* c) {
    char text[64];
    std::snprintf(text, sizeof text, "%g+%g", std::round(static_cast<double>(c->Top()) * 100) / 100,
                  std::round(static_cast<double>(c->Height()) * 100) / 100);
    return text;
  }
};

// A bottom-aligned object beside a long text prints at the bottom of the
// row's last part, as it prints at the bottom of the row unsplit. It went
// out in the first part, where it fitted, at that part's bottom. A text
// as high as the band (smMaxHeight) reaches down through every part.
TEST_F(BandSplitTest, ABottomAlignedObjectPrintsAtTheBottomOfTheLastPart) {
  TqvxMasterData* rows = LongRow(40);
  AddMemo(rows, u"Bottom", u"b", 200, 25, 15)->SetAlign(baBottom);
  AddMemo(rows, u"Side", u"s", 120, 0, 40)->SetStretchMode(smMaxHeight);
  Prepare();
  EXPECT_EQ(Places(u"Bottom"), (std::vector<std::string>{"0+377.95", "0+226.05 211.05+15"}));
  EXPECT_EQ(Places(u"Side"), (std::vector<std::string>{"0+377.95 0+377.95", "0+226.05 0+226.05"}));
}

// A bottom-aligned object waiting for the row's other objects is not yet
// in any part: a part in a gap of the row, taller than a page, holds
// nothing and is not printed, the object below the gap going on in the
// next one with the bottom-aligned one at its bottom (it printed on the
// first page).
TEST_F(BandSplitTest, ABottomAlignedObjectWaitingLeavesAGapPartOut) {
  rows_->SetRangeEndCount(1);
  TqvxMasterData* rows = AddRowsMaster(u"M", 10, 900);
  auto* low = new TqvxShapeView(rows);
  low->SetName(u"Low");
  low->SetBounds(0, 800, 100, 100);
  AddMemo(rows, u"Bottom", u"b", 200, 0, 15)->SetAlign(baBottom);
  Prepare();
  EXPECT_EQ(Places(u"Low"), (std::vector<std::string>{"0+20", "0+144.09 44.09+100"}));
  EXPECT_EQ(Places(u"Bottom"), (std::vector<std::string>{"0+20", "0+144.09 129.09+15"}));
}

// A fixed text as tall as its band, on pages lower than both: the band
// splits, and the text, shown whole on the first page, is cut at its
// bottom. The rest of its box went on alone, an empty part on a page of
// its own after every row. A text lower than the page is one part. Either
// way the band, taller than the page, takes the page's room.
TEST_F(BandSplitTest, AFixedTextTallerThanThePageShownWholeIsCutAtItsBottom) {
  for (const Extended text_height : {100.0L, 20.0L}) {
    SCOPED_TRACE(static_cast<double>(text_height));
    NewReport();
    page_->SetPaperHeight(25);
    rows_->SetRangeEndCount(3);
    TqvxMasterData* rows = AddRowsMaster(u"M", 10, 100);
    static_cast<TqvxMemoView*>(rows->FindObject(u"Cell"))->SetHeight(text_height);
    Prepare();
    const std::string cell = text_height > 90 ? " 0+94.49" : " 0+20";
    const std::string band = "0+94.49";
    EXPECT_EQ(Places(u"Cell"), std::vector<std::string>(3, band + cell));
    std::vector<std::string> texts;
    for (int p = 0; p < pages_->Count(); ++p) texts.push_back(Describe(pages_->PageAt(p)).back());
    EXPECT_EQ(texts, (std::vector<std::string>{"  Cell@0 1", "  Cell@0 2", "  Cell@0 3"}));
  }
}

// A row that may not split, taller than the page, below a title: it is cut
// where it stands, and its text, lower than the page but not the room
// left, shows whole there and is cut at the part's bottom. The rest of its
// box went on alone, a page holding nothing, the next row moving on past
// it to a page of its own, whose room it takes.
TEST_F(BandSplitTest, ATextShownWholeInARowThatMayNotSplitIsCutAtItsBottom) {
  page_->SetPaperHeight(25);
  AddBand<TqvxReportTitle>(u"T", 0, 70);
  rows_->SetRangeEndCount(2);
  TqvxMasterData* rows = AddRowsMaster(u"M", 80, 100);
  static_cast<TqvxMemoView*>(rows->FindObject(u"Cell"))->SetHeight(40);
  Prepare();
  EXPECT_EQ(Places(u"Cell"), (std::vector<std::string>{"0+7070+24.49 0+24.49", "0+94.49 0+40"}));
  std::vector<std::string> texts;
  for (int p = 0; p < pages_->Count(); ++p) texts.push_back(Describe(pages_->PageAt(p)).back());
  EXPECT_EQ(texts, (std::vector<std::string>{"  Cell@0 1", "  Cell@0 2"}));
}

// A row no part of which fits where it stands (below a title that leaves
// less than a line) starts on the next page: it left a band of no height
// holding nothing at the bottom of the first page.
TEST_F(BandSplitTest, ARowWhoseFirstPartWouldHoldNothingStartsOnTheNextPage) {
  AddBand<TqvxReportTitle>(u"T", 0, page_->PaperHeight() * qv01cm - 5);
  LongRow(30);
  Prepare();
  EXPECT_EQ(Places(u"Cell"), (std::vector<std::string>{"0+372.95", "0+377.95 0+377.95", "0+77.05 0+77.05"}));
}

}  // namespace
}  // namespace report::engine_test
