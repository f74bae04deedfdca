/*
 * Checks how an image list cuts a wide bitmap into tiles, numbers them and draws them with the
 * transparent pixels left out. Transparency comes either from a key colour or from a separate mask
 * bitmap. Results are judged by counting colours on new bitmaps, which start out white.
 */
#include "platform/graphics/image_list.h"

#include <gtest/gtest.h>

#include "platform/core/sysexcept.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "tests/platform/graphics/graphics_test_util.h"

namespace platform {
namespace {

using testing::CountPixels;

TEST(ImageList, StripsAreCutIntoTiles) {
  TBitmap strip(400, 16);
  TImageList list(nullptr);
  // The result is the index of the first tile added: 400 / 16 gives 25 tiles, so the second strip
  // starts at 25.
  EXPECT_EQ(list.AddMasked(&strip, clDefault), 0);
  EXPECT_EQ(list.Count(), 25);
  EXPECT_EQ(list.AddMasked(&strip, clDefault), 25);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 49);
  // With 49 tiles left the last valid index is 48.
  EXPECT_THROW(list.Delete(49), EListError);
  list.SetWidth(32);  // a new size empties the list
  EXPECT_EQ(list.Count(), 0);
}

TEST(ImageList, MaskedColourIsLeftOutWhenDrawing) {
  // Tile 0: a red square on fuchsia; tile 1: blue all over.
  TBitmap strip(32, 16);
  TCanvas* canvas = strip.Canvas();
  canvas->Brush()->SetColor(clFuchsia);
  canvas->FillRect(Rect(0, 0, 16, 16));
  canvas->Brush()->SetColor(clRed);
  canvas->FillRect(Rect(4, 4, 8, 8));
  canvas->Brush()->SetColor(clBlue);
  canvas->FillRect(Rect(16, 0, 32, 16));
  TImageList list(nullptr);
  list.AddMasked(&strip, clFuchsia);
  ASSERT_EQ(list.Count(), 2);

  TBitmap target(40, 20);
  list.Draw(target.Canvas(), 2, 2, 0);
  EXPECT_EQ(CountPixels(target, clRed), 16);
  EXPECT_EQ(CountPixels(target, clFuchsia), 0);
  // The square starts at (4, 4) in the tile, and drawing at (2, 2) moves it to (6, 6).
  EXPECT_EQ(target.GetPixel(6, 6), clRed);
  list.Draw(target.Canvas(), 20, 2, 1);
  EXPECT_EQ(CountPixels(target, clBlue), 16 * 16);
  list.Draw(target.Canvas(), 0, 0, 7);  // no such image: nothing

  // A mask bitmap: white marks the transparent pixels.
  TBitmap image(16, 16);
  image.Canvas()->Brush()->SetColor(clGreen);
  image.Canvas()->FillRect(Rect(0, 0, 16, 16));
  TBitmap mask(16, 16);
  mask.Canvas()->Brush()->SetColor(clBlack);
  // The right half keeps the white of a new bitmap and so counts as transparent.
  mask.Canvas()->FillRect(Rect(0, 0, 8, 16));
  TImageList masked(nullptr);
  masked.Add(&image, &mask);
  TBitmap out;
  masked.GetBitmap(0, &out);
  EXPECT_EQ(out.Width(), 16);
  EXPECT_EQ(CountPixels(out, clGreen), 8 * 16);
  EXPECT_EQ(CountPixels(out, clWhite), 8 * 16);
}

}  // namespace
}  // namespace platform
