// Lines, shapes and pictures: normalising, arrow heads, figures checked
// pixel by pixel, picture formats loaded, drawn and stored.
#include "report/model/shape_view.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/png_image.h"
#include "report/model/line_view.h"
#include "report/model/picture_view.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

// SetUp runs before each test below, so in one test run the registration is repeated and has to
// tolerate that.
class GraphicObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestObjects(); }
};

// The records a view draws on a recording canvas.
std::vector<TMetafileRecord> Recorded(TqvxView& view) {
  TMetafile metafile;
  {
    // The inner block destroys the canvas before the records are read, so whatever it still hands
    // to the metafile on destruction is included in the result.
    TMetafileCanvas canvas(&metafile);
    // With 1, 1, 0, 0 the recorded points come out in the view's own units: a line ending at x =
    // 100 is recorded with x = 100. The expected coordinates in the tests rely on this.
    view.Draw(&canvas, 1, 1, 0, 0);
  }
  return metafile.Records();
}

TEST_F(GraphicObjectsTest, LinesBecomeHorizontalOrVertical) {
  TqvxLineView line(nullptr);
  // The line is not diagonal, so Draw flattens the short side: the height of 0.5 becomes 0 and
  // only the top frame side stays. Draw changes the object itself, which is why the expectations
  // come after it.
  line.SetBounds(0, 0, 100, 0.5L);
  TBitmap bmp(120, 20);
  // The last argument shifts the drawing down by 5, so the line lands on row 5, the row probed
  // below.
  line.Draw(bmp.Canvas(), 1, 1, 0, 5);
  EXPECT_EQ(line.Height(), 0);
  EXPECT_EQ(line.Frame()->Typ(), TqvxFrameTypes{ftTop});
  EXPECT_EQ(bmp.GetPixel(50, 5), clBlack);
  // The same object is reused on purpose: the frame has to switch from top to left, not collect
  // both sides.
  line.SetBounds(0, 0, 0.5L, 100);
  line.Draw(bmp.Canvas(), 1, 1, 0, 0);
  EXPECT_EQ(line.Width(), 0);
  EXPECT_EQ(line.Frame()->Typ(), TqvxFrameTypes{ftLeft});
}

TEST_F(GraphicObjectsTest, ArrowHeads) {
  TqvxLineView line(nullptr);
  line.SetBounds(0, 0, 100, 0);
  line.SetArrowEnd(true);
  std::vector<TPoint> head;
  for (const TMetafileRecord& r : Recorded(line)) {
    // An open head is recorded as a polyline of three points, barb, tip, barb. If none is
    // recorded, head stays empty and the comparison fails.
    if (r.Kind == TMetafileRecordKind::Polyline && r.Points.size() == 3) head = r.Points;
  }
  // The tip sits at the line's end (100, 0); the barbs lie 20 back along the line and 5 to either
  // side.
  EXPECT_EQ(head, (std::vector<TPoint>{{80, -5}, {100, 0}, {80, 5}}));

  // A solid head on a steep diagonal points up from its tip.
  TqvxLineView diagonal(nullptr);
  diagonal.SetDiagonal(true);
  // Position 10, 10 with size 4 x 100 makes the line run from (10, 10) to (14, 110).
  diagonal.SetBounds(10, 10, 4, 100);
  diagonal.SetArrowStart(true);
  diagonal.SetArrowSolid(true);
  std::vector<TPoint> solid;
  for (const TMetafileRecord& r : Recorded(diagonal)) {
    if (r.Kind == TMetafileRecordKind::Polygon) solid = r.Points;
  }
  // The head is not turned to follow the slope. Its base is level at y = 30 and centred on x = 10,
  // although the line itself has moved 0.8 to the right by then.
  EXPECT_EQ(solid, (std::vector<TPoint>{{10, 10}, {5, 30}, {15, 30}}));
}

TEST_F(GraphicObjectsTest, DesignFlagsChooseTheLineKind) {
  // The flag's meaning depends on the class: 4 gives a line that is diagonal with arrows at both
  // ends, while 2 gives a shape view an ellipse. With no parent passed, the test holds the result
  // in a unique_ptr.
  std::unique_ptr<TqvxComponent> both(TqvxComponent::DesignCreate(TqvxLineView::StaticClass(), nullptr, 4));
  auto* line = dynamic_cast<TqvxLineView*>(both.get());
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->Diagonal());
  EXPECT_TRUE(line->ArrowStart());
  EXPECT_TRUE(line->ArrowEnd());
  std::unique_ptr<TqvxComponent> shape(TqvxComponent::DesignCreate(TqvxShapeView::StaticClass(), nullptr, 2));
  EXPECT_EQ(dynamic_cast<TqvxShapeView*>(shape.get())->Shape(), skEllipse);
}

TEST_F(GraphicObjectsTest, ShapesPixelByPixel) {
  // The object covers pixels 10..90 x 10..50; yellow fill, black outline.
  struct Probe {
    TPoint at;
    TColor color;
  };
  struct Case {
    TqvxShapeKind kind;
    std::vector<Probe> probes;
    const char* why;
  };
  // The white probes lie inside the bounding box but outside the figure. For the ellipse, centre
  // (50, 30) with radii 40 and 20, the point (12, 12) gives 0.90 + 0.81, which is more than 1. The
  // triangle is only about 5 wide to each side of x = 50 at y = 15, so x = 15 and x = 85 miss it.
  const Case cases[] = {
      {skRectangle, {{{10, 30}, clBlack}, {{90, 30}, clBlack}, {{50, 30}, clYellow}, {{5, 5}, clWhite}}, "box"},
      {skRoundRectangle, {{{10, 30}, clBlack}, {{10, 10}, clWhite}, {{50, 30}, clYellow}}, "corners cut"},
      {skEllipse, {{{10, 30}, clBlack}, {{50, 10}, clBlack}, {{12, 12}, clWhite}, {{50, 30}, clYellow}}, "ellipse"},
      {skTriangle, {{{50, 45}, clYellow}, {{15, 15}, clWhite}, {{85, 15}, clWhite}, {{50, 50}, clBlack}}, "apex up"},
      {skDiamond, {{{50, 30}, clYellow}, {{12, 12}, clWhite}, {{88, 48}, clWhite}, {{10, 30}, clBlack}}, "diamond"},
      {skDiagonal1, {{{50, 30}, clBlack}, {{10, 50}, clBlack}, {{12, 12}, clWhite}}, "bottom-left to top-right"},
      {skDiagonal2, {{{50, 30}, clBlack}, {{10, 10}, clBlack}, {{12, 48}, clWhite}}, "top-left to bottom-right"},
  };
  for (const Case& c : cases) {
    TqvxShapeView shape(nullptr);
    shape.SetBounds(10, 10, 80, 40);
    shape.SetShape(c.kind);
    shape.SetColor(clYellow);
    // Each case gets a new bitmap, so no earlier figure can satisfy a probe. The clWhite probes
    // count on a new bitmap starting out white.
    TBitmap bmp(100, 60);
    shape.Draw(bmp.Canvas(), 1, 1, 0, 0);
    for (const Probe& p : c.probes) {
      EXPECT_EQ(bmp.GetPixel(p.at.X, p.at.Y), p.color) << c.why << " at " << p.at.X << "," << p.at.Y;
    }
  }
}

TEST_F(GraphicObjectsTest, DoubleFramesAndHatching) {
  TqvxShapeView ellipse(nullptr);
  ellipse.SetShape(skEllipse);
  ellipse.SetBounds(10, 10, 80, 40);
  ellipse.Frame()->SetStyle(qsDouble);
  std::vector<TRect> drawn;
  for (const TMetafileRecord& r : Recorded(ellipse)) {
    if (r.Kind == TMetafileRecordKind::Ellipse) drawn.push_back(r.Rect);
  }
  // Right and bottom are exclusive: 10 + 80 + 1 = 91 and 10 + 40 + 1 = 51. The second ellipse is
  // moved in by 2 on all four sides.
  EXPECT_EQ(drawn, (std::vector<TRect>{{10, 10, 91, 51}, {12, 12, 89, 49}})) << "the inner one 2 widths inside";
  // Drawing two outlines must leave the object as it was, so style, position and size are checked
  // again after Draw.
  EXPECT_EQ(ellipse.Frame()->Style(), qsDouble);
  EXPECT_EQ(ellipse.Left(), 10);
  EXPECT_EQ(ellipse.Width(), 80);

  TqvxShapeView rounded(nullptr);
  rounded.SetShape(skRoundRectangle);
  rounded.SetBounds(0, 0, 40, 20);
  for (int32_t curve : {0, 1}) {
    rounded.SetCurve(curve);
    for (const TMetafileRecord& r : Recorded(rounded)) {
      if (r.Kind == TMetafileRecordKind::RoundRect) {
        // Points[0] of a RoundRect record carries the corner size. Curve 0 does not mean square
        // corners: on this 40 x 20 shape it gives 5, and curve 1 gives 10.
        EXPECT_EQ(r.Points[0].X, curve == 0 ? 5 : 10);
      }
    }
  }

  TqvxShapeView hatched(nullptr);
  hatched.SetBounds(10, 10, 80, 40);
  hatched.SetBrushStyle(bsCross);
  // The hatching is drawn in the frame's colour, so red pixels are looked for inside the shape.
  hatched.Frame()->SetColor(clRed);
  TBitmap bmp(100, 60);
  hatched.Draw(bmp.Canvas(), 1, 1, 0, 0);
  int red = 0;
  int white = 0;
  // Columns 20 to 79 stay clear of the outline at 10 and 90, so red here comes from the hatching
  // alone. Row 30 has to fall between the horizontal strokes, or all 60 pixels would be red.
  for (int32_t x = 20; x < 80; ++x) {
    red += bmp.GetPixel(x, 30) == clRed ? 1 : 0;
    white += bmp.GetPixel(x, 30) == clWhite ? 1 : 0;
  }
  EXPECT_GT(red, 3);
  EXPECT_GT(white, 30) << "hatching over no fill";
}

// A 20 x 10 picture, red on the left half and blue on the right, in `kind`.
std::unique_ptr<TMemoryStream> TwoColours(const char* kind) {
  TBitmap bmp(20, 10);
  bmp.Canvas()->Brush()->SetColor(clRed);
  // Right and bottom are exclusive, so red fills columns 0 to 9 and blue columns 10 to 19.
  bmp.Canvas()->FillRect(Rect(0, 0, 10, 10));
  bmp.Canvas()->Brush()->SetColor(clBlue);
  bmp.Canvas()->FillRect(Rect(10, 0, 20, 10));
  auto stream = std::make_unique<TMemoryStream>();
  const std::string k = kind;
  if (k == "bmp") {
    bmp.SaveToStream(*stream);
  } else if (k == "png") {
    TPngImage png;
    png.Assign(&bmp);
    png.SaveToStream(*stream);
  } else if (k == "jpeg") {
    TJPEGImage jpeg;
    jpeg.Assign(&bmp);
    jpeg.SaveToStream(*stream);
  } else {
    // Any other kind name ends up here; the tests pass "emf".
    TMetafile metafile;
    metafile.SetWidth(20);
    metafile.SetHeight(10);
    {
      TMetafileCanvas canvas(&metafile);
      canvas.Draw(0, 0, &bmp);
    }
    metafile.SaveToStream(*stream);
  }
  // The stream is not rewound here. A caller that copies from it sets the position first, while
  // the loading test passes it on as it is.
  return stream;
}

// TColor keeps red in the low byte and blue in the third, so clRed gives 255 and 0. The wide
// limits allow for JPEG, which does not keep colours exactly.
bool Reddish(TColor c) { return (c & 0xFF) > 200 && ((c >> 16) & 0xFF) < 60; }
bool Bluish(TColor c) { return ((c >> 16) & 0xFF) > 200 && (c & 0xFF) < 60; }

TEST_F(GraphicObjectsTest, PicturesLoadDrawAndStore) {
  struct Case {
    const char* kind;
    const char16_t* graphic_class;
  };
  for (const Case& c : {Case{"bmp", u"TBitmap"}, Case{"png", u"TPngImage"}, Case{"jpeg", u"TJPEGImage"},
                        Case{"emf", u"TMetafile"}}) {
    TqvxTestReport report(nullptr);
    auto* page = new TqvxPage(&report);
    auto* view = new TqvxPictureView(page);
    // The name is what FindObject uses to find the view again after the report has been read back.
    view->SetName(u"Picture1");
    view->SetBounds(0, 0, 40, 40);
    std::unique_ptr<TMemoryStream> stream = TwoColours(c.kind);
    ASSERT_EQ(view->LoadPictureFromStream(*stream, true), kS_OK) << c.kind;
    ASSERT_NE(view->Picture()->Graphic(), nullptr) << c.kind;
    EXPECT_EQ(view->Picture()->Graphic()->ClassName(), c.graphic_class);
    EXPECT_TRUE(view->PictureChanged());

    // 20 x 10 stretched into 40 x 40 keeping proportions: 40 x 20 at the top.
    TBitmap target(40, 40);
    view->Draw(target.Canvas(), 1, 1, 0, 0);
    // The scale is the smaller of 40/20 and 40/10, so 2, and the colours meet at x = 20. Columns 8
    // and 32 are far enough from that seam not to be blurred by scaling or JPEG.
    EXPECT_TRUE(Reddish(target.GetPixel(8, 10))) << c.kind;
    EXPECT_TRUE(Bluish(target.GetPixel(32, 10))) << c.kind;
    EXPECT_EQ(target.GetPixel(20, 30), clWhite) << c.kind << ": below the picture";

    // Stored in the definition and read back.
    const String text = ComponentToObjectText(&report);
    EXPECT_NE(text.find(u"Picture.Data"), String::npos) << c.kind;
    TqvxTestReport read(nullptr);
    ObjectTextToComponent(text, &read);
    auto* back = dynamic_cast<TqvxPictureView*>(read.FindObject(u"Picture1"));
    ASSERT_NE(back, nullptr) << c.kind;
    TBitmap again(40, 40);
    // Drawing the view that was read back shows that the image data survived the trip through
    // text, not just the object.
    back->Draw(again.Canvas(), 1, 1, 0, 0);
    EXPECT_TRUE(Reddish(again.GetPixel(8, 10))) << c.kind;
    EXPECT_TRUE(Bluish(again.GetPixel(32, 10))) << c.kind;
  }
}

TEST_F(GraphicObjectsTest, PictureStreamsAndPlacement) {
  TqvxPictureView view(nullptr);
  // A blob header before the image is skipped.
  std::unique_ptr<TMemoryStream> png = TwoColours("png");
  TMemoryStream blob;
  // The header is 8 bytes in all: these four, then the image's length as a 32-bit number.
  const uint8_t header[4] = {0x01, 0x00, 0x00, 0x01};
  const uint32_t length = static_cast<uint32_t>(png->Size());
  blob.WriteBuffer(header, 4);
  blob.WriteBuffer(&length, 4);
  png->SetPosition(0);
  blob.CopyFrom(*png, 0);
  EXPECT_EQ(view.LoadPictureFromStream(blob, true), kS_OK);
  EXPECT_EQ(view.Picture()->Width(), 20);

  TMemoryStream noise;
  const uint8_t bytes[5] = {0x13, 0x37, 0x42, 0x99, 0x07};
  noise.WriteBuffer(bytes, 5);
  // Unrecognised data is reported through the return code, and the picture loaded just before is
  // dropped, not kept.
  EXPECT_EQ(view.LoadPictureFromStream(noise, true), kE_INVALIDARG);
  EXPECT_EQ(view.Picture()->Graphic(), nullptr);

  // 200 x 100 in 100 x 100, centred: 100 x 50, moved down by 25.
  TBitmap wide(200, 100);
  wide.Canvas()->Brush()->SetColor(clGreen);
  wide.Canvas()->FillRect(Rect(0, 0, 200, 100));
  view.Picture()->SetGraphic(&wide);
  view.SetBounds(0, 0, 100, 100);
  view.SetCenter(true);
  TBitmap target(100, 100);
  view.Draw(target.Canvas(), 1, 1, 0, 0);
  // The picture fills rows 25 to 74, so the four probes sit about 5 rows to either side of its
  // edges.
  EXPECT_EQ(target.GetPixel(50, 20), clWhite);
  EXPECT_EQ(target.GetPixel(50, 30), clGreen);
  EXPECT_EQ(target.GetPixel(50, 70), clGreen);
  EXPECT_EQ(target.GetPixel(50, 80), clWhite);

  // Auto size takes effect at once, without a Draw: the width goes from 100 to the picture's own
  // 200.
  view.SetAutoSize(true);
  EXPECT_EQ(view.Width(), 200);
  view.SetTransparent(true);
  // Transparency shows in the colour: on gives clNone, off gives clWhite.
  EXPECT_EQ(view.Color(), clNone);
  view.SetTransparent(false);
  EXPECT_EQ(view.Color(), clWhite);
  TqvxPictureView other(nullptr);
  EXPECT_NE(view.Diff(&other).find(u" ImageIndex=\"0\""), String::npos);
  EXPECT_FALSE(view.PictureChanged());
}

TEST_F(GraphicObjectsTest, MissingFileLinkClearsThePicture) {
  TqvxPictureView view(nullptr);
  // The bitmap is destroyed at the end of this statement, so nothing later may depend on this
  // pointer.
  view.Picture()->SetGraphic(std::make_unique<TBitmap>(5, 5).get());
  view.SetFileLink(u"/nonexistent/picture.png");
  // GetData is the step that follows the link. A file that cannot be found raises nothing here and
  // leaves no old picture behind.
  view.GetData();
  EXPECT_EQ(view.Picture()->Graphic(), nullptr);
}

// An empty picture in design mode shows the picture object's icon (the
// object pictures are built into the library).
TEST_F(GraphicObjectsTest, AnEmptyPictureInDesignModeShowsItsIcon) {
  TqvxPictureView view(nullptr);
  view.SetBounds(0, 0, 40, 40);
  view.SetIsDesigning(true);
  TBitmap bitmap(40, 40);
  bitmap.Canvas()->Brush()->SetColor(clWhite);
  bitmap.Canvas()->FillRect(TRect{0, 0, 40, 40});
  ASSERT_NO_THROW(view.Draw(bitmap.Canvas(), 1, 1, 0, 0));
  int coloured = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const TColor c = bitmap.Canvas()->Pixels(x, y);
      // White is the background filled in above and black could be an outline, so only other
      // colours count as the icon.
      if (c != clWhite && c != clBlack) ++coloured;
    }
  }
  EXPECT_GT(coloured, 0) << "the icon was drawn";
}

}  // namespace
}  // namespace report::model_test
