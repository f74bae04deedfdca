// Bands moved on to the next page whose texts, reading the page, need more
// room there: a row of band columns moved before it printed is measured
// there; in a kept block moved whole, the header's objects as tall as it
// follow its new height, and the cells its rows hold for the pages to the
// right go down with the rows. On 100 x 100 mm pages (377.953 px) without
// margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "report/engine/room.h"
#include "report/model/memo_view.h"
#include "tests/report/engine/engine_fixture.h"

namespace report::engine_test {
namespace {

constexpr const char16_t* kGrowing =
    u"[Page#][IIF(<Page#> > 1, ' the last page, a text of several words that wraps', '')]";

class GrownPastedBandTest : public EngineTest {
 protected:
  // Kept groups of three rows of `row_height` below a stretched 30 px
  // header GH whose text GHText (20 px at the top) needs more lines on
  // page 2 than on page 1: the second group moves there whole. Rows has 6
  // rows.
  TqvxGroupHeader* KeptGroups(Extended row_height) {
    auto* header = AddBand<TqvxGroupHeader>(u"GH", 0, 30);
    header->SetCondition(u"Rows.\"G\"");
    header->SetKeepTogether(true);
    header->SetStretched(true);
    TqvxMemoView* memo = AddMemo(header, u"GHText", kGrowing, 0, 0, 20);
    memo->SetStretchMode(smActualHeight);
    memo->SetClipped(false);
    AddRowsMaster(u"M", 100, row_height);
    rows_->SetRangeEndCount(6);
    return header;
  }

  // The band of that name on page p; nil.
  TqvxComponent* Band(int p, const String& name) const {
    TqvxReportPage* page = pages_->PageAt(p);
    for (int i = 0; i < page->ObjectCount(); ++i)
      if (page->ObjectAt(i)->Name() == name) return page->ObjectAt(i);
    return nullptr;
  }
};

// Objects of the header as tall as it (beside the growing text, and below
// it, pushed down) reach its bottom on page 2 as they do on page 1.
TEST_F(GrownPastedBandTest, ObjectsAsTallAsTheBandFollowItsNewHeight) {
  const struct {
    const char* what;
    Extended left;
    Extended top;
  } cases[] = {{"beside the text", 150, 0}, {"below the text", 0, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    TqvxGroupHeader* header = KeptGroups(90);
    AddMemo(header, u"Side", u"s", c.left, c.top, 30 - c.top)->SetStretchMode(smMaxHeight);
    Prepare();
    ASSERT_EQ(pages_->Count(), 2);
    EXPECT_EQ(BandTexts(pages_, u"M"), "1 2 3 | 4 5 6");
    for (int p = 0; p < 2; ++p) {
      SCOPED_TRACE(p);
      TqvxComponent* band = Band(p, u"GH");
      ASSERT_NE(band, nullptr);
      const auto* side = FindMemo(band, u"Side");
      const auto* text = FindMemo(band, u"GHText");
      ASSERT_NE(side, nullptr);
      ASSERT_NE(text, nullptr);
      EXPECT_NEAR(side->Top() + side->Height(), band->Height(), 0.01);
      if (c.top > 0) {
        EXPECT_NEAR(side->Top(), text->Top() + text->Height(), 0.01);
      }
    }
    // It did grow there.
    EXPECT_GT(Band(1, u"GH")->Height(), Band(0, u"GH")->Height() + 10);
  }
}

// Rows whose vertical cells run onto the page to the right: the second
// group's header and two rows move on (the third row does not fit page
// 1), the rows go down below the header grown on page 2, and the cells
// held for them on the page to its right go as far (they moved by the
// paste alone, the header's growth above their rows).
TEST_F(GrownPastedBandTest, HeldCellsOfRowsMovedDownGoAsFar) {
  KeptGroups(60);
  AddVerticalBandTo(page_, u"V", 100, 300, 60, 60, 6);
  AddTextTo(page_->FindObject(u"M"), u"VCell", u"[Rows.\"N\"]", 100, 0, 60, 20);
  Prepare();
  // Each row's top, and the tops of its cells, by the row's number.
  std::map<std::string, Extended> rows;
  std::multimap<std::string, Extended> cells;
  ForEachText(pages_, [&](int, TqvxComponent* band, TqvxCustomMemoView* memo) {
    if (memo->Name() == u"Cell") rows[ShownText(memo)] = band->Top() + memo->Top();
    if (Utf8(memo->Name()).starts_with("VCell")) cells.emplace(ShownText(memo), band->Top() + memo->Top());
  });
  ASSERT_EQ(rows.size(), 6U);
  ASSERT_EQ(cells.size(), 36U);
  for (const auto& [row, top] : cells) {
    SCOPED_TRACE(row);
    EXPECT_NEAR(top, rows.at(row), 0.01);
  }
}

// A row of band columns that does not fit below the rows of page 1 prints
// first on page 2, where its text is long: it is measured there, as tall
// as that text, the row beside it and the rows below clear of it.
TEST_F(GrownPastedBandTest, ARowOfBandColumnsMovedOnIsMeasuredThere) {
  auto* master = AddBandTo<TqvxMasterData>(page_, u"M", 100, 90, 150);
  master->SetDataSet(rows_.get());
  master->SetStretched(true);
  InColumns(master, 2, 150);
  TqvxMemoView* memo = AddTextTo(master, u"Cell", kGrowing, 0, 0, 100, 20);
  memo->SetStretchMode(smActualHeight);
  memo->SetClipped(false);
  AddTextTo(master, u"Low", u"[Rows.\"N\"]", 0, 70, 100, 20);
  rows_->SetRangeEndCount(12);
  Prepare();
  ASSERT_GE(pages_->Count(), 2);
  std::string moved;
  ForEachText(pages_, [&](int page, TqvxComponent* band, TqvxCustomMemoView* text) {
    if (page != 1 || text->Name() != u"Cell") return;
    const auto* low = FindMemo(band, u"Low");
    ASSERT_NE(low, nullptr);
    moved += " ";
    moved += ShownText(low);
    TqvxMemoView measure(nullptr);
    measure.SetWidth(text->Width());
    measure.SetText(text->Text());
    EXPECT_FALSE(TqvxRoom::Below(measure.CalcHeight(), text->Height())) << ShownText(low);
    EXPECT_FALSE(TqvxRoom::Below(text->Top() + text->Height(), low->Top())) << ShownText(low);
  });
  // The first rows of page 2 and the row beside it.
  EXPECT_EQ(moved.substr(0, 5), " 9 10");
  std::string overlaps;
  for (int p = 0; p < pages_->Count(); ++p) {
    TqvxReportPage* page = pages_->PageAt(p);
    for (int i = 0; i < page->ObjectCount(); ++i) {
      for (int j = i + 1; j < page->ObjectCount(); ++j) {
        TqvxComponent* a = page->ObjectAt(i);
        TqvxComponent* b = page->ObjectAt(j);
        const bool apart = !TqvxRoom::Below(a->Top() + a->Height(), b->Top()) ||
                           !TqvxRoom::Below(b->Top() + b->Height(), a->Top()) ||
                           !TqvxRoom::Below(a->Left() + a->Width(), b->Left()) ||
                           !TqvxRoom::Below(b->Left() + b->Width(), a->Left());
        if (!apart) {
          overlaps += " ";
          overlaps += std::to_string(p) + ":" + FirstText(a) + "/" + FirstText(b);
        }
      }
    }
  }
  EXPECT_EQ(overlaps, "");
}

}  // namespace
}  // namespace report::engine_test
