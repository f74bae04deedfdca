// A kept block moved whole onto the next page whose text reading the page
// needs more lines there grows as it would have where it first printed:
// what lies below it in its band and in the block moves down. On 100 x 100
// mm pages (377.953 px) without margins.
#include "report/engine/engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "report/engine/room.h"
#include "report/model/memo_view.h"
#include "tests/report/engine/pasted_header_rows.h"

namespace report::engine_test {
namespace {

constexpr const char16_t* kLong = u"the last page, a text of several words that wraps";

// The band of that name on a prepared page; nil.
TqvxComponent* FindBand(TqvxReportPage* page, const String& name) {
  for (int i = 0; i < page->ObjectCount(); ++i)
    if (page->ObjectAt(i)->Name() == name) return page->ObjectAt(i);
  return nullptr;
}

class GrownPastedTextTest : public PastedHeaderRowsTest {};

// The text reads the page (and the total in a double pass) and is long
// only on the last page: pasted there it grows, the text under it in its
// band and the row under the header move down as far, and nothing is cut.
TEST_F(GrownPastedTextTest, APastedTextNeedingMoreLinesGrowsAndMovesWhatLiesBelow) {
  const struct {
    const char* what;
    bool double_pass;
    String text;
  } cases[] = {
      {"page and total, double pass", true,
       u"[Page#] of [TotalPages#][IIF(<Page#> = <TotalPages#>, ' " + String(kLong) + u"', '')]"},
      {"page number", false, u"[Page][IIF(<Page> > 1, ' " + String(kLong) + u"', '')]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    report_->EngineOptions()->SetDoublePass(c.double_pass);
    KeptGroups(c.text, true);
    Prepare();
    ASSERT_EQ(pages_->Count(), 2);
    TqvxReportPage* second = pages_->PageAt(1);
    const auto* first = FindMemo(pages_->PageAt(0), u"GHText");
    const auto* pasted = FindMemo(second, u"GHText");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(pasted, nullptr);
    EXPECT_NE(ShownText(pasted).find(platform::StringToUtf8(kLong)), std::string::npos) << ShownText(pasted);
    EXPECT_FALSE(pasted->Clipped());
    const Extended grown = pasted->Height() - first->Height();
    EXPECT_GT(grown, 10);
    // As tall as its text needs.
    TqvxMemoView measure(nullptr);
    measure.SetWidth(pasted->Width());
    measure.SetText(pasted->Text());
    EXPECT_FALSE(TqvxRoom::Below(measure.CalcHeight(), pasted->Height()));
    const auto* under = FindMemo(second, u"Below");
    ASSERT_NE(under, nullptr);
    EXPECT_NEAR(under->Top(), FindMemo(pages_->PageAt(0), u"Below")->Top() + grown, 0.01);
    TqvxComponent* header = FindBand(second, u"GH");
    TqvxComponent* row = FindBand(second, u"M");
    ASSERT_NE(header, nullptr);
    ASSERT_NE(row, nullptr);
    EXPECT_NEAR(header->Height(), FindBand(pages_->PageAt(0), u"GH")->Height() + grown, 0.01);
    EXPECT_NEAR(row->Top(), header->Top() + header->Height(), 0.01);
    EXPECT_EQ(BandTexts(pages_, u"M"), "1 2 3 | 4 5 6");
  }
}

// A text that needs fewer lines keeps its box: what lies below was placed
// for it.
TEST_F(GrownPastedTextTest, APastedTextNeedingFewerLinesKeepsItsBox) {
  KeptGroups(u"[IIF(<Page#> > 1, 'next', '" + String(kLong) + u"')]", true);
  Prepare();
  ASSERT_EQ(pages_->Count(), 2);
  const auto* first = FindMemo(pages_->PageAt(0), u"GHText");
  const auto* pasted = FindMemo(pages_->PageAt(1), u"GHText");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(ShownText(pasted), "next");
  EXPECT_GT(first->Height(), 20);
  EXPECT_DOUBLE_EQ(pasted->Height(), first->Height());
  EXPECT_FALSE(pasted->Clipped());
  EXPECT_DOUBLE_EQ(FindMemo(pages_->PageAt(1), u"Below")->Top(), FindMemo(pages_->PageAt(0), u"Below")->Top());
  EXPECT_DOUBLE_EQ(FindBand(pages_->PageAt(1), u"GH")->Height(), FindBand(pages_->PageAt(0), u"GH")->Height());
}

// A header of each row under the kept group's header moves on with it (the
// rows of 75 px do not fit below): the outline entry and the anchor of
// that header move down with it as the text above grows; the group
// header's own stay at its top.
TEST_F(GrownPastedTextTest, EntriesAndAnchorsFollowTheBandsMovedDown) {
  KeptGroups(u"[Page#][IIF(<Page#> > 1, ' " + String(kLong) + u"', '')]", true);
  TqvxBand* header = header_;
  header->SetOutlineText(u"Rows.\"G\"");
  auto* row_header = AddBand<TqvxGroupHeader>(u"RH", 50, 20);
  row_header->SetCondition(u"Rows.\"N\"");
  row_header->SetOutlineText(u"Rows.\"N\"");
  AddMemo(row_header, u"RHText", u"r[Rows.\"N\"]");
  rows_band_->SetHeight(75);
  report_->OnBeforePrint = [this, header, row_header](TqvxReportComponent* sender) {
    if (sender == header) pages_->AddAnchor(u"g" + platform::IntToStr(rows_->RecNo() / 3));
    if (sender == row_header) pages_->AddAnchor(u"r" + platform::IntToStr(rows_->RecNo() + 1));
  };
  Prepare();
  ASSERT_EQ(pages_->Count(), 2);
  EXPECT_EQ(BandTexts(pages_, u"M"), "1 2 3 | 4 5 6");
  TqvxReportPage* second = pages_->PageAt(1);
  const auto* pasted = FindMemo(second, u"GHText");
  ASSERT_NE(pasted, nullptr);
  const Extended grown = pasted->Height() - FindMemo(pages_->PageAt(0), u"GHText")->Height();
  ASSERT_GT(grown, 10);
  TqvxComponent* moved = FindBand(second, u"RH");
  ASSERT_NE(moved, nullptr);
  EXPECT_NEAR(moved->Top(), 30 + grown, 0.01);
  const std::string top = std::to_string(std::lround(static_cast<double>(moved->Top())));
  const std::string outline = OutlineTree(pages_->Outline());
  EXPECT_NE(outline.find(" 1@1,0 { 4@1," + top + " "), std::string::npos) << outline;
  std::string anchors;
  for (int i = 0; TqvxXMLItem* anchor = pages_->AnchorAt(i); ++i)
    if (anchor->PropValue(u"page") == u"1") {
      anchors += " ";
      anchors += Utf8(anchor->PropValue(u"text")) + "," + Utf8(anchor->PropValue(u"top"));
    }
  EXPECT_EQ(anchors.substr(0, anchors.find(" r5")), " g1,0 r4," + top);
}

// Below a title, a kept group's header and the 310 px header of its first
// row move on together to page 2 (the row does not fit below them); the
// text grown there pushes the row's header past the page's end: it is cut
// there and what it holds below goes on on page 3, before the row. (The
// title's page is left empty.) So it does when the script the text calls
// there moves the output below the page's end. Nothing reaches past a
// page's end, and each row and each of its texts shows once.
TEST_F(GrownPastedTextTest, ABandPushedPastThePageEndGoesOnPastIt) {
  const String grown = u"' " + String(kLong) + u" " + String(kLong) + u"'";
  const struct {
    const char* what;
    String text;
  } cases[] = {
      {"text", u"[Page#][IIF(<Page#> > 1, " + grown + u", '')]"},
      {"script moving the output", u"[Page#][IIF(Down(<Page#>) > 1, " + grown + u", '')]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewReport();
    report_->ScriptText()->SetText(
        u"function Down(P: Variant): Variant;\r\nbegin\r\n  if P > 1 then Engine.CurY := 1000;\r\n"
        u"  Result := P;\r\nend;\r\nbegin\r\nend.");
    AddBand<TqvxReportTitle>(u"T", 0, 10);
    KeptGroups(c.text, true);
    auto* row_header = AddBand<TqvxGroupHeader>(u"RH", 50, 310);
    row_header->SetCondition(u"Rows.\"N\"");
    AddMemo(row_header, u"RHText", u"r[Rows.\"N\"]");
    AddMemo(row_header, u"RHTail", u"t[Rows.\"N\"]", 0, 290, 20);
    rows_band_->SetHeight(30);
    rows_->SetRangeEndCount(2);
    Prepare();
    std::string tails;
    std::string rows;
    for (int p = 0; p < pages_->Count(); ++p) {
      TqvxReportPage* page = pages_->PageAt(p);
      for (int i = 0; i < page->ObjectCount(); ++i) {
        TqvxComponent* band = page->ObjectAt(i);
        EXPECT_FALSE(TqvxRoom::Below(band->Top() + band->Height(), 377.953)) << p << " " << Utf8(band->Name());
      }
      ForEachText(pages_, [&](int at, TqvxComponent*, TqvxCustomMemoView* memo) {
        if (at != p) return;
        if (memo->Name() == u"RHTail") {
          tails += " ";
          tails += std::to_string(p) + ":" + ShownText(memo);
        }
        if (memo->Name() == u"Cell") {
          rows += " ";
          rows += std::to_string(p) + ":" + ShownText(memo);
        }
      });
    }
    const auto* pasted = FindMemo(pages_->PageAt(1), u"GHText");
    ASSERT_NE(pasted, nullptr);
    EXPECT_GT(pasted->Height(), 30);
    EXPECT_EQ(tails, " 2:t1 3:t2");
    EXPECT_EQ(rows, " 2:1 3:2");
  }
}

// The second group's header (of two rows) does not fit below the first
// group's rows of 110 px and prints first on page 2, where its text is
// long: it is as tall as that text there; in a stretched header the text
// under it and the row below move down, a header of fixed height keeps it.
TEST_F(GrownPastedTextTest, AHeaderMovedOnBeforeItPrintsIsMeasuredThere) {
  for (const bool stretched : {true, false}) {
    SCOPED_TRACE(stretched ? "stretched" : "fixed");
    NewReport();
    KeptGroups(u"[Page#][IIF(<Page#> > 1, ' " + String(kLong) + u"', '')]", stretched);
    rows_band_->SetHeight(110);
    rows_->SetRangeEndCount(5);
    Prepare();
    ASSERT_EQ(pages_->Count(), 2);
    TqvxReportPage* second = pages_->PageAt(1);
    const auto* text = FindMemo(second, u"GHText");
    ASSERT_NE(text, nullptr);
    TqvxMemoView measure(nullptr);
    measure.SetWidth(text->Width());
    measure.SetText(text->Text());
    EXPECT_FALSE(TqvxRoom::Below(measure.CalcHeight(), text->Height())) << ShownText(text);
    EXPECT_GT(text->Height(), 30);
    TqvxComponent* header = FindBand(second, u"GH");
    TqvxComponent* row = FindBand(second, u"M");
    ASSERT_NE(header, nullptr);
    ASSERT_NE(row, nullptr);
    if (stretched) {
      const auto* under = FindMemo(second, u"Below");
      ASSERT_NE(under, nullptr);
      EXPECT_NEAR(under->Top(), text->Top() + text->Height(), 0.01);
      EXPECT_NEAR(header->Height(), under->Top() + under->Height(), 0.01);
    } else {
      EXPECT_DOUBLE_EQ(header->Height(), 30);
    }
    EXPECT_NEAR(row->Top(), header->Top() + header->Height(), 0.01);
    EXPECT_EQ(BandTexts(pages_, u"M"), "1 2 3 | 4 5");
  }
}

}  // namespace
}  // namespace report::engine_test
