// The raster canvas: what its operations put on the pixels of a bitmap.
#include "platform/graphics/canvas.h"

#include <gtest/gtest.h>

#include "platform/graphics/bitmap.h"
#include "tests/platform/graphics/graphics_test_util.h"

namespace platform {
namespace {

using testing::CountPixels;
using testing::InkBox;

// A new bitmap starts white, so the white check on the end point shows that it was left untouched.
// Each case gets its own bitmap, so the red pixels counted belong to that one line.
TEST(Canvas, LinesLeaveOutTheirLastPixel) {
  struct Case {
    TPoint from, to;
    std::vector<TPoint> drawn;
    TPoint not_drawn;
  } cases[] = {
      {{1, 1}, {6, 1}, {{1, 1}, {3, 1}, {5, 1}}, {6, 1}},  // horizontal
      {{2, 8}, {2, 3}, {{2, 8}, {2, 4}}, {2, 3}},          // vertical, upwards
      {{0, 0}, {5, 5}, {{0, 0}, {2, 2}, {4, 4}}, {5, 5}},  // diagonal
  };
  for (const Case& c : cases) {
    TBitmap bitmap(10, 10);
    TCanvas* canvas = bitmap.Canvas();
    canvas->Pen()->SetColor(clRed);
    canvas->MoveTo(c.from.X, c.from.Y);
    canvas->LineTo(c.to.X, c.to.Y);
    for (TPoint p : c.drawn) EXPECT_EQ(canvas->Pixels(p.X, p.Y), clRed) << p.X << "," << p.Y;
    EXPECT_EQ(canvas->Pixels(c.not_drawn.X, c.not_drawn.Y), clWhite);
    // The pen still moves to the end point although that pixel is not drawn. A following LineTo
    // therefore starts with it, and the joint of two lines is drawn once, which matters in pen
    // modes such as xor.
    EXPECT_EQ(canvas->PenPos(), c.to);
    // The count is the longer of the two distances, with no one added because the end is left out.
    // From (1,1) to (6,1) that is 5, columns 1 to 5. The diagonal from (0,0) to (5,5) also has 5,
    // one pixel per step.
    EXPECT_EQ(CountPixels(bitmap, clRed), static_cast<int>(std::max(std::abs(c.to.X - c.from.X),
                                                                     std::abs(c.to.Y - c.from.Y))));
  }
}

// A line reaching far past the bitmap puts the same pixels (dashes
// included) as on a bitmap that holds all of it, and a line of crafted
// length draws at once.
TEST(Canvas, LinesPastTheBitmapPutTheSamePixelsAsOnABitmapThatHoldsThem) {
  constexpr int32_t kSize = 40;
  // The shift must exceed every negative coordinate in the cases. With 800, the lowest, -750,
  // lands on 50 and the highest, 700, on 1500, both inside the large bitmap's 40 + 2 * 800 = 1640
  // pixels.
  constexpr int32_t kShift = 800;  // where the small bitmap sits in the large one
  struct Case {
    TPoint from, to;
    TPenStyle style;
    bool clipped;  // with a clip rectangle inside the small bitmap
  } cases[] = {
      {{-700, -37}, {650, 31}, psSolid, false},   // shallow, both ends outside
      {{-10, 600}, {40, -750}, psSolid, false},   // steep, upwards
      {{-513, -500}, {560, 547}, psDashDot, false},
      {{55, 17}, {-640, 333}, psDot, true},        // leftwards, dotted, clipped
      {{-650, 20}, {700, 20}, psDashDotDot, true},
      {{-90, -120}, {130, 140}, psSolid, true},
  };
  for (const Case& c : cases) {
    TBitmap small(kSize, kSize);
    TBitmap large(kSize + 2 * kShift, kSize + 2 * kShift);
    // The same drawing runs twice, moved by 0 and by 800. The dash pattern starts at the line's
    // first point in both, so its phase where the line enters the small square has to be the same
    // even though the small bitmap never shows the beginning.
    for (auto [bitmap, shift] : {std::pair{&small, 0}, std::pair{&large, kShift}}) {
      TCanvas* canvas = bitmap->Canvas();
      canvas->Pen()->SetStyle(c.style);
      canvas->Pen()->SetColor(clRed);
      canvas->Brush()->SetColor(clLime);  // opaque: the gaps are drawn too
      // The clip moves with the drawing and covers 26 by 26 pixels in both bitmaps. It must not
      // restart the dashes either.
      if (c.clipped) canvas->IntersectClipRect(Rect(shift + 5, shift + 7, shift + 31, shift + 33));
      canvas->MoveTo(c.from.X + shift, c.from.Y + shift);
      canvas->LineTo(c.to.X + shift, c.to.Y + shift);
    }
    // The 40 by 40 square at (800, 800) of the large bitmap is cut out first, because SamePixels
    // returns false for bitmaps of different sizes.
    TBitmap window(kSize, kSize);
    window.Canvas()->CopyRect(Rect(0, 0, kSize, kSize), large.Canvas(), Rect(kShift, kShift, kShift + kSize, kShift + kSize));
    EXPECT_TRUE(testing::SamePixels(small, window)) << c.from.X << "," << c.from.Y << " " << c.to.X << "," << c.to.Y;
    // Two blank bitmaps would also compare equal, so at least one red pixel must have reached the
    // small one.
    EXPECT_GT(CountPixels(small, clRed), 0);
  }

  TBitmap bitmap(kSize, kSize);
  TCanvas* canvas = bitmap.Canvas();
  canvas->Pen()->SetColor(clRed);
  // The distance here is 4,000,000,000 on each axis, more than a signed 32-bit number holds, so
  // the line's differences need wider arithmetic. Walking from the start pixel by pixel would take
  // billions of steps for 40 visible pixels.
  canvas->MoveTo(-2'000'000'000, -2'000'000'000);
  canvas->LineTo(2'000'000'000, 2'000'000'000);
  // This line runs from right to left over 4,294,967,294 columns, which covers the other direction
  // along x.
  canvas->MoveTo(2'147'483'647, 3);
  canvas->LineTo(-2'147'483'647, 3);
  EXPECT_EQ(CountPixels(bitmap, clRed), 2 * kSize - 1);  // the diagonal and row 3 (crossing once)
  EXPECT_EQ(canvas->Pixels(17, 17), clRed);
  EXPECT_EQ(canvas->Pixels(0, 3), clRed);
}

// The right and bottom bounds are exclusive: Rectangle(2, 2, 8, 6) covers columns 2 to 7 and rows
// 2 to 5, which is 6 by 4 or 24 pixels.
TEST(Canvas, RectangleOutlinesInsideItsBoundsAndFillsWithTheBrush) {
  TBitmap bitmap(12, 10);
  TCanvas* canvas = bitmap.Canvas();
  canvas->Pen()->SetColor(clRed);
  canvas->Brush()->SetColor(clBlue);
  canvas->Rectangle(2, 2, 8, 6);
  for (int x = 2; x < 8; ++x) {
    EXPECT_EQ(canvas->Pixels(x, 2), clRed);
    EXPECT_EQ(canvas->Pixels(x, 5), clRed);
  }
  for (int y = 2; y < 6; ++y) {
    EXPECT_EQ(canvas->Pixels(2, y), clRed);
    EXPECT_EQ(canvas->Pixels(7, y), clRed);
  }
  // The fill is what the one-pixel outline leaves, 4 by 2 or 8 pixels. The outline has 16: two
  // rows of 6, and two more pixels in each side column, since the corners belong to the rows.
  // Together they make the 24 of the whole rectangle.
  EXPECT_EQ(CountPixels(bitmap, clBlue), 4 * 2);
  EXPECT_EQ(CountPixels(bitmap, clRed), 2 * 6 + 2 * 2);

  // Without a pen the fill stops one pixel short, as on the original device.
  TBitmap plain(12, 10);
  plain.Canvas()->Pen()->SetStyle(psClear);
  plain.Canvas()->Brush()->SetColor(clBlue);
  plain.Canvas()->Rectangle(2, 2, 8, 6);
  // The fill covers columns 2 to 6 and rows 2 to 4, so column 7 and row 5, where the outline would
  // have been, stay white.
  EXPECT_EQ(CountPixels(plain, clBlue), 5 * 3);
  EXPECT_EQ(InkBox(plain, clWhite), Rect(2, 2, 7, 5));
}

TEST(Canvas, FillRectAndFrameRectCoverExactlyTheRectangle) {
  TBitmap bitmap(10, 10);
  TCanvas* canvas = bitmap.Canvas();
  canvas->Brush()->SetColor(clGreen);
  canvas->FillRect(Rect(1, 2, 5, 7));
  EXPECT_EQ(CountPixels(bitmap, clGreen), 4 * 5);
  EXPECT_EQ(InkBox(bitmap, clWhite), Rect(1, 2, 5, 7));
  canvas->Brush()->SetColor(clRed);
  // FrameRect draws its one-pixel border with the brush, not the pen. Of the 20 pixels, the inner
  // 2 by 3 stay green and 14 turn red.
  canvas->FrameRect(Rect(1, 2, 5, 7));
  EXPECT_EQ(CountPixels(bitmap, clRed), 4 * 5 - 2 * 3);
  canvas->Brush()->SetStyle(bsClear);
  canvas->FillRect(Rect(0, 0, 10, 10));  // a clear brush fills nothing
  // The 80 pixels outside the first rectangle are still white, so the clear brush changed nothing
  // although its rectangle spans the bitmap.
  EXPECT_EQ(CountPixels(bitmap, clWhite), 100 - 20);
}

TEST(Canvas, PenModesCombineWithThePixels) {
  TBitmap bitmap(10, 10);
  TCanvas* canvas = bitmap.Canvas();
  // The pen mode stays set until changed, so each part sets its own. The later parts use rows 5
  // and 7, which are still white, so a result does not depend on the part before.
  canvas->Pen()->SetMode(pmXor);
  canvas->Pen()->SetColor(clRed);
  canvas->MoveTo(0, 0);
  // The end is given as column 10, one past the bitmap, so that the left-out last pixel is not
  // column 9 and the row is covered completely.
  canvas->LineTo(10, 0);
  EXPECT_EQ(canvas->Pixels(3, 0), RGB(0, 255, 255));  // white xor red
  canvas->MoveTo(0, 0);
  canvas->LineTo(10, 0);
  EXPECT_EQ(CountPixels(bitmap, clWhite), 100);  // twice restores
  // pmNot inverts what is already there and ignores the pen's red: white becomes black.
  canvas->Pen()->SetMode(pmNot);
  canvas->MoveTo(0, 5);
  canvas->LineTo(10, 5);
  EXPECT_EQ(canvas->Pixels(4, 5), clBlack);
  // pmNop leaves the pixels as they are, whatever the pen colour.
  canvas->Pen()->SetMode(pmNop);
  canvas->MoveTo(0, 7);
  canvas->LineTo(10, 7);
  EXPECT_EQ(canvas->Pixels(4, 7), clWhite);
}

TEST(Canvas, StyledLinesFillTheirGapsOnlyInOpaqueMode) {
  for (bool opaque : {false, true}) {
    TBitmap bitmap(30, 3);
    TCanvas* canvas = bitmap.Canvas();
    canvas->Pen()->SetStyle(psDot);
    canvas->Pen()->SetColor(clRed);
    if (opaque) {
      canvas->Brush()->SetColor(clLime);  // a solid brush: OPAQUE, background lime
    } else {
      canvas->Brush()->SetStyle(bsClear);
    }
    // The background mode follows the brush: a solid one gives OPAQUE, a clear one TRANSPARENT.
    // The test never sets the mode itself.
    EXPECT_EQ(canvas->BkMode(), opaque ? OPAQUE : TRANSPARENT);
    canvas->MoveTo(0, 1);
    canvas->LineTo(30, 1);
    // Columns 0 to 2 are the first dot, 3 to 5 the gap and 6 to 8 the next dot. The checks take
    // one or two columns from each.
    EXPECT_EQ(canvas->Pixels(0, 1), clRed);
    EXPECT_EQ(canvas->Pixels(2, 1), clRed);
    EXPECT_EQ(canvas->Pixels(4, 1), opaque ? clLime : clWhite);  // the gap of a 3/3 dot pattern
    EXPECT_EQ(canvas->Pixels(6, 1), clRed);
  }
}

TEST(Canvas, ShapesFillInsideTheirOutline) {
  TBitmap bitmap(40, 40);
  TCanvas* canvas = bitmap.Canvas();
  canvas->Brush()->SetColor(clBlue);
  // Pen and brush share a colour, so a check need not know whether a pixel belongs to the outline
  // or to the fill.
  canvas->Pen()->SetColor(clBlue);
  canvas->Ellipse(0, 0, 20, 20);
  EXPECT_EQ(canvas->Pixels(10, 10), clBlue);
  EXPECT_EQ(canvas->Pixels(1, 1), clWhite);  // the corner lies outside the ellipse
  EXPECT_EQ(InkBox(bitmap, clWhite), Rect(0, 0, 20, 20));

  TBitmap polygon(40, 40);
  polygon.Canvas()->Brush()->SetColor(clRed);
  polygon.Canvas()->Pen()->SetColor(clRed);
  // Three corners are enough; the first is not repeated to close the shape.
  const TPoint triangle[] = {{20, 2}, {38, 38}, {2, 38}};
  polygon.Canvas()->Polygon(triangle);
  EXPECT_EQ(polygon.Canvas()->Pixels(20, 30), clRed);
  EXPECT_EQ(polygon.Canvas()->Pixels(3, 3), clWhite);
  // The corners are pixels of the outline, so column 38 and row 38 are drawn and the exclusive box
  // ends at 39. An ellipse differs: its bounds are exclusive, and a right bound of 20 ends the ink
  // at column 19.
  EXPECT_EQ(InkBox(polygon, clWhite), Rect(2, 2, 39, 39));

  TBitmap pie(40, 40);
  pie.Canvas()->Brush()->SetColor(clRed);
  // The first four numbers are the bounds of the whole ellipse, with its centre at (20, 20). The
  // arc then runs counter-clockwise from the ray through (40, 20), pointing right, to the ray
  // through (20, 0), pointing up. Swapping the two points would give the other three quarters.
  pie.Canvas()->Pie(0, 0, 40, 40, 40, 20, 20, 0);  // the upper right quarter
  EXPECT_EQ(pie.Canvas()->Pixels(28, 12), clRed);
  EXPECT_EQ(pie.Canvas()->Pixels(12, 28), clWhite);
}

TEST(Canvas, ClipStackNarrowsAndRestores) {
  TBitmap bitmap(20, 20);
  TCanvas* canvas = bitmap.Canvas();
  EXPECT_EQ(canvas->ClipRect(), Rect(0, 0, 20, 20));
  TClipRegion region;
  // Without a clip set, GetClipRgn returns false, while ClipRect still answers with the whole
  // bitmap.
  EXPECT_FALSE(canvas->GetClipRgn(region));

  canvas->IntersectClipRect(Rect(0, 0, 10, 10));
  // SaveClip returns the depth that RestoreClip needs to come back to this state.
  int32_t depth = canvas->SaveClip();
  EXPECT_EQ(depth, 1);
  canvas->IntersectClipRect(Rect(5, 5, 15, 15));
  EXPECT_EQ(canvas->ClipRect(), Rect(5, 5, 10, 10));
  EXPECT_FALSE(canvas->RectVisible(Rect(12, 12, 14, 14)));
  canvas->Brush()->SetColor(clRed);
  // The fill asks for the whole bitmap, but just the overlap of the two clips, (5,5) to (10,10),
  // takes it: 5 by 5 or 25 pixels.
  canvas->FillRect(Rect(0, 0, 20, 20));
  EXPECT_EQ(CountPixels(bitmap, clRed), 25);

  ASSERT_TRUE(canvas->RestoreClip(depth));
  EXPECT_EQ(canvas->ClipRect(), Rect(0, 0, 10, 10));
  EXPECT_FALSE(canvas->RestoreClip(depth));  // already popped
  canvas->Brush()->SetColor(clBlue);
  canvas->FillRect(Rect(0, 0, 20, 20));
  EXPECT_EQ(CountPixels(bitmap, clBlue), 100);

  // SelectClipRgn replaces the clip and does not intersect with it. The 10 by 10 clip is still
  // active here, and neither rectangle touches it, so an intersection would be empty.
  TClipRegion two{{Rect(0, 15, 2, 17), Rect(18, 0, 20, 3)}};
  canvas->SelectClipRgn(&two);
  // ClipRect is the box around both rectangles, while drawing stays inside the rectangles
  // themselves: 2 by 2 and 2 by 3 give the 10 pixels below.
  EXPECT_EQ(canvas->ClipRect(), Rect(0, 0, 20, 17));
  ASSERT_TRUE(canvas->GetClipRgn(region));
  EXPECT_EQ(region, two);
  canvas->Brush()->SetColor(clLime);
  canvas->FillRect(Rect(0, 0, 20, 20));
  EXPECT_EQ(CountPixels(bitmap, clLime), 4 + 6);
  canvas->SelectClipRgn(nullptr);
  EXPECT_EQ(canvas->ClipRect(), Rect(0, 0, 20, 20));
}

TEST(Canvas, TextOutDrawsInsideItsMeasuredCells) {
  TBitmap bitmap(200, 60);
  TCanvas* canvas = bitmap.Canvas();
  canvas->Font()->SetName(u"Arial");
  canvas->Font()->SetHeight(-24);
  canvas->Font()->SetColor(clBlack);
  canvas->Brush()->SetStyle(bsClear);
  TSize size = canvas->TextExtent(u"Текст Wy");
  canvas->TextOut(10, 5, u"Текст Wy");
  TRect ink = InkBox(bitmap, clWhite);
  EXPECT_FALSE(ink.IsEmpty());
  EXPECT_GE(ink.Left, 10);
  EXPECT_GE(ink.Top, 5);
  EXPECT_LE(ink.Right, 10 + size.cx);
  EXPECT_LE(ink.Bottom, 5 + size.cy);
  // The upper bounds alone would pass with a single letter drawn, so the ink must also span more
  // than three quarters of the measured width.
  EXPECT_GT(ink.Width(), size.cx * 3 / 4);
  EXPECT_EQ(canvas->PenPos(), Point(10 + size.cx, 5));

  // A solid brush fills the cells behind the text.
  TBitmap opaque(200, 60);
  // Taking over the first canvas's font keeps the size measured above valid for this bitmap.
  opaque.Canvas()->SetFont(canvas->Font());
  opaque.Canvas()->Brush()->SetColor(clYellow);
  opaque.Canvas()->TextOut(10, 5, u"Текст Wy");
  EXPECT_EQ(InkBox(opaque, clWhite), Bounds(10, 5, size.cx, size.cy));
}

TEST(Canvas, ExplicitAdvancesPlaceEachCharacter) {
  TBitmap bitmap(200, 40);
  TCanvas* canvas = bitmap.Canvas();
  canvas->Font()->SetName(u"Arial");
  canvas->Font()->SetHeight(-20);
  canvas->Brush()->SetStyle(bsClear);
  // The first advance puts the second letter 100 pixels after the first. The last advance has no
  // letter after it to place.
  const int32_t dx[] = {100, 10};
  canvas->ExtTextOut(10, 5, 0, nullptr, u"II", dx);
  // The two letters start near columns 10 and 110, so column 60 separates them safely.
  TRect first = InkBox(bitmap, clWhite, Rect(0, 0, 60, 40));
  TRect second = InkBox(bitmap, clWhite, Rect(60, 0, 200, 40));
  ASSERT_FALSE(first.IsEmpty());
  ASSERT_FALSE(second.IsEmpty());
  // Both letters are the same, so the blank space before the stem cancels out and the ink is
  // exactly one advance apart.
  EXPECT_EQ(second.Left - first.Left, 100);
  EXPECT_TRUE(InkBox(bitmap, clWhite, Rect(first.Right, 0, second.Left, 40)).IsEmpty());
}

TEST(Canvas, RotatedTextTurnsAboutItsReferencePoint) {
  TBitmap bitmap(100, 200);
  TCanvas* canvas = bitmap.Canvas();
  canvas->Font()->SetName(u"Arial");
  canvas->Font()->SetHeight(-20);
  // Orientation counts in tenths of a degree, so 900 is a quarter turn.
  canvas->Font()->SetOrientation(900);
  canvas->Brush()->SetStyle(bsClear);
  // The extent is that of the unturned text. Below, its width therefore limits the height of the
  // ink, and its height the width.
  TSize size = canvas->TextExtent(u"Rotated");
  canvas->TextOut(30, 180, u"Rotated");
  TRect ink = InkBox(bitmap, clWhite);
  // Turned a quarter counter-clockwise: the text runs upwards, its cells to
  // the right of x = 30.
  EXPECT_GE(ink.Left, 30);
  EXPECT_LE(ink.Right, 30 + size.cy);
  EXPECT_LE(ink.Bottom, 180);
  EXPECT_GE(ink.Top, 180 - size.cx);
  EXPECT_GT(ink.Height(), size.cx * 3 / 4);
  EXPECT_LT(ink.Width(), size.cy);
}

TEST(Canvas, TextRectClipsAndFillsItsRectangle) {
  TBitmap bitmap(100, 40);
  TCanvas* canvas = bitmap.Canvas();
  canvas->Font()->SetName(u"Arial");
  canvas->Font()->SetHeight(-20);
  canvas->Brush()->SetColor(clAqua);
  // The text starts left of the rectangle, at column 5, and is too long for it. Ink outside the
  // rectangle would make the box below larger, and an incomplete fill would make it smaller.
  canvas->TextRect(Rect(10, 10, 40, 30), 5, 12, u"Long text that does not fit");
  EXPECT_EQ(InkBox(bitmap, clWhite), Rect(10, 10, 40, 30));
  EXPECT_LT(CountPixels(bitmap, clAqua), 30 * 20);  // text drawn over the fill
}

TEST(Canvas, BitmapsDrawScaledAndWithTheirTransparentColour) {
  TBitmap source(2, 2);
  source.Canvas()->SetPixels(0, 0, clRed);
  source.Canvas()->SetPixels(1, 0, clLime);
  source.Canvas()->SetPixels(0, 1, clBlue);
  source.Canvas()->SetPixels(1, 1, clYellow);
  TBitmap target(40, 40);
  // Each source pixel becomes a block of 10 by 10. The points checked lie well inside their
  // blocks, away from the edges where neighbours meet.
  target.Canvas()->StretchDraw(Rect(0, 0, 20, 20), &source);
  EXPECT_EQ(target.Canvas()->Pixels(2, 2), clRed);
  EXPECT_EQ(target.Canvas()->Pixels(17, 2), clLime);
  EXPECT_EQ(target.Canvas()->Pixels(2, 17), clBlue);
  EXPECT_EQ(target.Canvas()->Pixels(17, 17), clYellow);
  EXPECT_EQ(target.Canvas()->Pixels(25, 25), clWhite);

  source.SetTransparent(true);  // tmAuto: the bottom-left pixel's colour (blue)
  EXPECT_EQ(source.TransparentColor(), clBlue);
  // A black ground tells a pixel left out from one painted white.
  target.Canvas()->Brush()->SetColor(clBlack);
  target.Canvas()->FillRect(Rect(0, 0, 40, 40));
  target.Canvas()->Draw(30, 30, &source);
  EXPECT_EQ(target.Canvas()->Pixels(30, 30), clRed);
  EXPECT_EQ(target.Canvas()->Pixels(30, 31), clBlack);  // left out
}

TEST(Canvas, PixelsAndCopyRect) {
  TBitmap a(10, 10);
  a.Canvas()->SetPixels(3, 4, clRed);
  EXPECT_EQ(a.Canvas()->Pixels(3, 4), clRed);
  // Columns run from 0 to 9, so column 10 is outside, and reading there gives -1 rather than a
  // colour.
  EXPECT_EQ(a.Canvas()->Pixels(10, 0), -1);
  TBitmap b(10, 10);
  b.Canvas()->CopyRect(Rect(0, 0, 5, 5), a.Canvas(), Rect(1, 2, 6, 7));
  // The pixel moves with its rectangle: (3,4) less the source corner (1,2) is (2,2).
  EXPECT_EQ(b.Canvas()->Pixels(2, 2), clRed);
  EXPECT_EQ(CountPixels(b, clRed), 1);
}

}  // namespace
}  // namespace platform
