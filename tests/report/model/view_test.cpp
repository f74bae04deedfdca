// Views: the pixel rectangle, frames and fills drawn on a bitmap, the
// attribute texts of frames and views, tag expansion and data bindings.
#include "report/model/view.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/classes/writer.h"
#include "platform/core/format_settings.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "report/model/dataset.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

// A fresh 100 x 100 bitmap and memo view are built before each test, so pixels and frame settings
// cannot carry over. The view has no owner and is freed by the fixture.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestObjects();
    // The settings are shared by the whole process. Setting them here fixes the decimal comma that
    // the frame width "2,5" in a Diff text depends on.
    FormatSettings() = DefaultFormatSettings();
    bitmap_ = std::make_unique<TBitmap>(100, 100);
    view_ = std::make_unique<TqvxMemoView>(nullptr);
    view_->SetBounds(10, 10, 60, 40);  // pixels 10..70 x 10..50 at scale 1
  }

  TColor At(int x, int y) { return bitmap_->Canvas()->Pixels(x, y); }
  void Draw(Extended scale = 1, Extended offset = 0) { view_->Draw(bitmap_->Canvas(), scale, scale, offset, offset); }

  std::unique_ptr<TBitmap> bitmap_;
  std::unique_ptr<TqvxMemoView> view_;
};

TEST_F(ViewTest, PrepareDrawingScalesAndOffsetsTheBounds) {
  TqvxPage page(nullptr);
  // The page passed to the constructor owns the view, so the test does not delete it.
  auto* view = new TqvxMemoView(&page);
  view->SetLeft(10);
  view->SetWidth(20);
  view->SetHeight(5);
  view->PrepareDrawing(nullptr, 2, 2, 5, 5);
  // A coordinate is multiplied by the scale and then moved by the offset: 10 * 2 + 5 = 25 on the
  // left and (10 + 20) * 2 + 5 = 65 on the right, 40 pixels apart.
  EXPECT_EQ(view->X(), 25);
  EXPECT_EQ(view->X1(), 65);
  EXPECT_EQ(view->DX(), 40);
  view->Frame()->SetDropShadow(true);  // the shadow is drawn inside the bounds
  view->PrepareDrawing(nullptr, 2, 2, 5, 5);
  // The shadow is 4 units wide by default and scales too: 65 - 4 * 2 = 57.
  EXPECT_EQ(view->X1(), 57);
  view->Frame()->SetWidth(1.5L);
  view->PrepareDrawing(nullptr, 2, 2, 5, 5);
  // The frame width scales like the bounds: 1.5 * 2 = 3.
  EXPECT_EQ(view->FrameWidth(), 3);
}

TEST_F(ViewTest, FillAndSolidFrameReachTheCornersOnlyWhereSidesMeet) {
  view_->SetColor(clYellow);
  view_->Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
  view_->Frame()->SetWidth(3);
  Draw();
  EXPECT_EQ(At(40, 30), clYellow);  // inside
  // The line is centred on the edge of the bounds, so at width 3 the left side covers x = 9 to 11
  // and the fill shows again from 12.
  EXPECT_EQ(At(10, 30), clBlack);   // on the left side
  EXPECT_EQ(At(9, 30), clBlack);    // 3 pixels wide
  EXPECT_EQ(At(11, 30), clBlack);
  EXPECT_EQ(At(12, 30), clYellow);
  EXPECT_EQ(At(9, 9), clBlack);     // the corner is closed
  EXPECT_EQ(At(71, 51), clBlack);
  EXPECT_EQ(At(5, 30), clWhite);    // outside

  // A left side alone is shortened by c div 2 at both ends.
  bitmap_ = std::make_unique<TBitmap>(100, 100);
  // The new bitmap removes the pixels of the four-sided frame. At width 3, c div 2 is 1, so (9,
  // 9), black before, must now stay white.
  view_->Frame()->SetTyp(TqvxFrameTypes{ftLeft});
  Draw();
  EXPECT_EQ(At(10, 30), clBlack);
  EXPECT_EQ(At(9, 9), clWhite);
  EXPECT_EQ(At(10, 8), clWhite);
  EXPECT_EQ(At(10, 52), clWhite);
}

TEST_F(ViewTest, NoFrameWithoutSidesOrWidthButTheShadowStillShows) {
  // Red differs from the white background, so a side drawn by mistake would show up in the pixel
  // read below.
  view_->Frame()->SetColor(clRed);
  Draw();  // Typ empty
  EXPECT_EQ(At(10, 30), clWhite);
  view_->Frame()->SetTyp(TqvxFrameTypes{ftLeft});
  view_->Frame()->SetWidth(0);
  Draw();
  EXPECT_EQ(At(10, 30), clWhite);

  view_->Frame()->SetTyp({});
  view_->Frame()->SetDropShadow(true);
  view_->Frame()->SetShadowColor(clGray);
  Draw();
  // The object ends at 66 x 46; the shadow fills 4 pixels right and below.
  EXPECT_EQ(At(67, 30), clGray);
  EXPECT_EQ(At(40, 47), clGray);
  // x = 64 still belongs to the object, which has no fill and stays white. Along the bottom the
  // shadow begins at 10 + 4 = 14, so x = 12 is untouched.
  EXPECT_EQ(At(64, 30), clWhite);
  EXPECT_EQ(At(12, 47), clWhite);  // starts one shadow width in
}

TEST_F(ViewTest, DoubleFrameShowsTheBackgroundOrTheFillBetweenItsLines) {
  view_->Frame()->SetTyp(TqvxFrameTypes{ftLeft});
  view_->Frame()->SetStyle(qsDouble);
  view_->Frame()->SetWidth(2);
  Draw();
  // At width 2 the two lines lie 2 pixels on either side of the edge at x = 10, at 8 and 12.
  EXPECT_EQ(At(8, 30), clBlack);   // outer line, 2 pixels left of the side
  EXPECT_EQ(At(12, 30), clBlack);  // inner line
  EXPECT_EQ(At(10, 30), clWhite);  // the gap keeps the background

  bitmap_ = std::make_unique<TBitmap>(100, 100);
  // A silver background tells the fill in the gap apart from a gap left untouched, since both the
  // bitmap and an unfilled view look white.
  bitmap_->Canvas()->Brush()->SetColor(clSilver);
  bitmap_->Canvas()->FillRect(Rect(0, 0, 100, 100));
  view_->SetColor(clYellow);
  Draw();
  EXPECT_EQ(At(10, 30), clYellow);  // the gap shows the fill colour
  EXPECT_EQ(At(8, 30), clBlack);
}

TEST_F(ViewTest, DashedFrameLeavesGaps) {
  view_->Frame()->SetTyp(TqvxFrameTypes{ftTop});
  view_->Frame()->SetStyle(qsDash);
  Draw();
  int black = 0;
  int white = 0;
  // Counts the two colours along the 60 pixels of the top side. The limits below are loose, so the
  // exact dash pattern may change without failing the test.
  for (int x = 10; x < 70; ++x) (At(x, 10) == clBlack ? black : white) += 1;
  EXPECT_GT(black, 30);
  EXPECT_GT(white, 5);
}

TEST_F(ViewTest, FrameColourGoesToAllSidesAndASideKeepsItsOwn) {
  TqvxFrame plain;
  TqvxFrame frame;
  EXPECT_EQ(frame.Diff(plain), u"");
  frame.SetTyp(TqvxFrameTypes{ftLeft, ftBottom});
  // The set of sides is written as one number made of bits; left and bottom together give 9.
  EXPECT_EQ(frame.Diff(plain), u" Frame.Typ=\"9\"");
  frame.SetColor(255);
  // Setting the frame colour passes it on to the side lines. Diff still writes it once, because a
  // side is listed only when its colour differs from the frame's.
  EXPECT_EQ(frame.TopLine()->Color(), 255);
  EXPECT_EQ(frame.Diff(plain), u" Frame.Color=\"255\" Frame.Typ=\"9\"");
  frame.LeftLine()->SetColor(clBlue);
  // A TColor holds blue in its third byte, so clBlue is 255 * 65536 = 16711680.
  EXPECT_EQ(frame.Diff(plain), u" Frame.Color=\"255\" Frame.Typ=\"9\" Frame.LeftLine.Color=\"16711680\"");
  TqvxFrame copy;
  copy.Assign(&frame);
  // An empty Diff against the source shows that Assign also copied the left side's own colour.
  EXPECT_EQ(copy.Diff(frame), u"");

  // In a stored definition only the side with its own colour stores one.
  view_->Frame()->SetColor(255);
  view_->Frame()->LeftLine()->SetColor(clBlue);
  const String text = ComponentToObjectText(view_.get());
  EXPECT_NE(text.find(u"Frame.LeftLine.Color = clBlue"), String::npos) << StringToUtf8(text);
  EXPECT_EQ(text.find(u"Frame.TopLine"), String::npos);
}

TEST_F(ViewTest, ViewDiffAddsFillFrameAndTexts) {
  TqvxMemoView source(nullptr);
  // Zero bounds match those of the new source view, which keeps position and size out of the Diff
  // text.
  view_->SetBounds(0, 0, 0, 0);
  view_->SetColor(clRed);
  view_->Frame()->SetWidth(2.5L);
  view_->SetTagStr(u"a\"b");
  view_->SetPrintable(false);
  // The qualified name turns off virtual dispatch, so this compares the part of Diff that belongs
  // to TqvxView and leaves out anything the memo class adds. The quote in the tag is escaped as a
  // decimal reference.
  EXPECT_EQ(view_->TqvxView::Diff(&source),
            u" Color=\"255\" Frame.Width=\"2,5\" Printable=\"0\" TagStr=\"a&#34;b\"");
}

TEST_F(ViewTest, TagStrExpandsAtPrintTimeAndIsRestoredAfter) {
  TqvxTestReport report(nullptr);
  auto* view = new TqvxMemoView(&report);
  view->SetTagStr(u"Customer [Name], sum [1+2]");
  view->SetURL(u"plain");
  // The three calls go in this order: BeforePrint, then GetData, which replaces the bracketed
  // expressions, then AfterPrint, which brings the original text back so that the next print can
  // expand it again.
  view->BeforePrint();
  EXPECT_EQ(report.self, view);
  view->GetData();
  EXPECT_EQ(view->TagStr(), u"Customer Acme, sum 3");
  EXPECT_EQ(view->URL(), u"plain");
  view->AfterPrint();
  EXPECT_EQ(view->TagStr(), u"Customer [Name], sum [1+2]");

  view->SetTagStr(u"[Nonsense]");
  // An expression that cannot be evaluated raises an exception; the bracketed text is not passed
  // through.
  EXPECT_THROW(view->GetData(), Exception);
}

TEST_F(ViewTest, HighlightAssignKeepsActive) {
  TqvxHighlight source;
  source.SetActive(true);
  source.SetColor(clYellow);
  source.SetCondition(u"Value > 5");
  TqvxHighlight target;
  EXPECT_EQ(target.Font()->Color(), clRed);
  target.Assign(&source);
  // Active is not part of what Assign copies, while the colour and the condition are.
  EXPECT_FALSE(target.Active());
  EXPECT_EQ(target.Color(), clYellow);
  EXPECT_EQ(target.Condition(), u"Value > 5");
}

TEST_F(ViewTest, AFreedDataSetLeavesTheViewButNotItsName) {
  TqvxTestReport report(nullptr);
  auto* view = new TqvxMemoView(&report);
  // The data set has no owner and is freed by hand below. The view must then drop its pointer, but
  // it keeps the name.
  auto* ds = new TqvxUserDataSet(nullptr);
  ds->SetUserName(u"Customers");
  view->SetDataSetName(u"Customers");  // found through the process-wide list
  EXPECT_EQ(view->DataSet(), ds);
  view->SetDataField(u"NAME");
  EXPECT_TRUE(view->IsDataField());
  ds->Free();
  EXPECT_EQ(view->DataSet(), nullptr);
  EXPECT_EQ(view->DataSetName(), u"Customers");
  EXPECT_FALSE(view->IsDataField());
}

}  // namespace
}  // namespace report::model_test

namespace report::model_test {
namespace {

using namespace platform;

TEST(ViewHatch, AHatchStyleDrawsLinesInTheFrameColourOverTheFill) {
  RegisterTestObjects();
  TBitmap bitmap(100, 100);
  TqvxMemoView view(nullptr);
  view.SetBounds(10, 10, 60, 40);
  view.SetColor(clYellow);
  view.SetBrushStyle(bsCross);
  view.Frame()->SetColor(clBlue);
  view.Draw(bitmap.Canvas(), 1, 1, 0, 0);
  // No frame sides are switched on, so blue pixels can come only from the hatch. The row is read
  // from 15 to 64, well inside the view's 10 to 70.
  int blue = 0;
  int yellow = 0;
  for (int x = 15; x < 65; ++x) {
    const TColor c = bitmap.Canvas()->Pixels(x, 30);
    blue += c == clBlue ? 1 : 0;
    yellow += c == clYellow ? 1 : 0;
  }
  EXPECT_GT(blue, 2);
  EXPECT_GT(yellow, 20);
  // x = 80 lies right of the view, so neither fill nor hatch may reach it.
  EXPECT_EQ(bitmap.Canvas()->Pixels(80, 30), clWhite);
}

}  // namespace
}  // namespace report::model_test
