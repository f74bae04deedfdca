#include "platform/graphics/canvas.h"

#include <gtest/gtest.h>

#include "platform/graphics/bitmap.h"

namespace platform {
namespace {

TEST(Canvas, Smoke) {
  TBitmap bmp(20, 10);
  TCanvas* c = bmp.Canvas();
  c->Pen()->SetColor(clRed);
  c->MoveTo(0, 0);
  c->LineTo(10, 0);
  EXPECT_EQ(c->Pixels(0, 0), clRed);
  EXPECT_EQ(c->Pixels(9, 0), clRed);
  EXPECT_EQ(c->Pixels(10, 0), clWhite);
}

}  // namespace
}  // namespace platform
