// The recording canvas: its records, playback onto a bitmap, the EMF form.
#include "platform/graphics/metafile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/classes/memory_stream.h"
#include "platform/graphics/bitmap.h"
#include "tests/platform/graphics/graphics_test_util.h"

namespace platform {
namespace {

using testing::CountPixels;
using testing::SamePixels;

// A page-like scene using every kind of record.
void DrawScene(TCanvas* canvas) {
  // Settings carry over from one step to the next, so the order matters and both canvases compared
  // must start in the same state. The scene is laid out for 160 x 120 pixels.
  canvas->Brush()->SetColor(clSilver);
  canvas->FillRect(Rect(0, 0, 160, 20));
  canvas->Pen()->SetColor(clNavy);
  canvas->Pen()->SetWidth(3);
  canvas->Brush()->SetColor(clYellow);
  canvas->Rectangle(5, 25, 60, 70);
  canvas->Pen()->SetWidth(1);
  canvas->Pen()->SetStyle(psDash);
  canvas->MoveTo(0, 80);
  canvas->LineTo(160, 80);
  canvas->Pen()->SetStyle(psSolid);
  canvas->Brush()->SetStyle(bsDiagCross);
  canvas->Ellipse(70, 25, 120, 70);
  canvas->RoundRect(125, 25, 155, 70, 10, 10);
  canvas->Brush()->SetColor(clRed);
  canvas->Brush()->SetStyle(bsClear);
  // The clip is meant for the long text alone. Without the matching RestoreClip the later drawing
  // at the right would be cut off.
  canvas->SaveClip();
  canvas->IntersectClipRect(Rect(0, 85, 80, 120));
  canvas->Font()->SetName(u"Arial");
  canvas->Font()->SetHeight(-16);
  canvas->Font()->SetStyle({fsBold, fsUnderline});
  canvas->TextOut(4, 90, u"Болести на крвта");
  canvas->RestoreClip();
  canvas->Font()->SetStyle({});
  // Orientation counts tenths of a degree, so 900 turns the text to run upwards. It is set back to
  // 0 before the next text.
  canvas->Font()->SetOrientation(900);
  canvas->TextOut(140, 118, u"Up");
  canvas->Font()->SetOrientation(0);
  // One advance for each character of "abc". Starting at 92 they reach 92 + 60 = 152, past the
  // box's right edge at 150, so the clipping flag has something to act on.
  const int32_t dx[] = {20, 20, 20};
  canvas->Brush()->SetColor(clAqua);
  TRect box = Rect(90, 95, 150, 115);
  canvas->ExtTextOut(92, 96, ETO_OPAQUE | ETO_CLIPPED, &box, u"abc", dx);
  TBitmap picture(4, 4);
  picture.Canvas()->Brush()->SetColor(clGreen);
  picture.Canvas()->FillRect(Rect(0, 0, 2, 4));
  // The 4 x 4 picture grows fivefold to 20 x 20, so playback has to repeat the scaling as well.
  canvas->StretchDraw(Rect(10, 100, 30, 120), &picture);
  // The last pixel of the 160 x 120 area, so a scene cut short or shifted by one shows up in the
  // comparison.
  canvas->SetPixels(159, 119, clFuchsia);
}

TEST(Metafile, RecordsKeepTheOrderAndTheTextOfEveryOperation) {
  TMetafile metafile;
  {
    TMetafileCanvas canvas(&metafile);
    canvas.Font()->SetName(u"Arial");
    canvas.Font()->SetHeight(-20);
    canvas.Rectangle(0, 0, 10, 10);
    canvas.TextOut(5, 6, u"Прво");
    canvas.Font()->SetColor(clRed);
    canvas.TextOut(50, 60, u"second");
    canvas.MoveTo(0, 0);
    canvas.LineTo(20, 0);
  }
  using K = TMetafileRecordKind;
  std::vector<K> kinds;
  std::vector<String> texts;
  for (const TMetafileRecord& r : metafile.Records()) {
    kinds.push_back(r.Kind);
    if (r.Kind == K::Text) texts.push_back(r.Text);
  }
  // A select record precedes an operation when its setting is new or has changed: the red font is
  // selected again, while the line reuses the pen. MoveTo leaves no record of its own, and LineTo
  // becomes a polyline.
  EXPECT_EQ(kinds, (std::vector<K>{K::SelectPen, K::SelectBrush, K::Rectangle, K::SelectFont, K::Text, K::SelectFont,
                                   K::Text, K::Polyline}));
  EXPECT_EQ(texts, (std::vector<String>{u"Прво", u"second"}));
  // Index 6 is the second Text record in the list above, and index 5 is the font selection made
  // for it.
  const TMetafileRecord& second = metafile.Records()[6];
  EXPECT_EQ(second.Points[0], Point(50, 60));
  EXPECT_EQ(metafile.Records()[5].Font.Color, clRed);
  // A separate canvas with the same font name and height supplies the expected text size, so no
  // font metrics are written into the test.
  TBitmap measure(1, 1);
  measure.Canvas()->Font()->SetName(u"Arial");
  measure.Canvas()->Font()->SetHeight(-20);
  TSize size = measure.Canvas()->TextExtent(u"second");
  EXPECT_EQ(second.Bounds, Bounds(50, 60, size.cx, size.cy));  // the hit rectangle of the preview's search
  EXPECT_EQ(metafile.Width(), 50 + size.cx);                    // a metafile without a size takes the extent
  EXPECT_EQ(metafile.Height(), 60 + size.cy);
}

TEST(Metafile, PlaybackDrawsExactlyWhatDirectDrawingDraws) {
  TBitmap direct(160, 120);
  DrawScene(direct.Canvas());
  TMetafile metafile;
  // The size is fixed before recording, so drawing the metafile at (0, 0) plays it back unscaled.
  metafile.SetWidth(160);
  metafile.SetHeight(120);
  {
    TMetafileCanvas canvas(&metafile);
    DrawScene(&canvas);
  }
  TBitmap played(160, 120);
  played.Canvas()->Draw(0, 0, &metafile);
  EXPECT_TRUE(SamePixels(direct, played));
  // Two blank bitmaps would also be equal, so this confirms that something was drawn.
  EXPECT_GT(CountPixels(direct, clYellow), 0);

  // Through the stream form and back.
  TMemoryStream stream;
  metafile.SaveToStream(stream);
  // Stops the test before bytes 40 to 43, the signature field of the EMF header, are read.
  ASSERT_GT(stream.Size(), 100);
  EXPECT_EQ(std::memcmp(static_cast<const char*>(stream.Memory()) + 40, " EMF", 4), 0);
  stream.SetPosition(0);
  TMetafile loaded;
  loaded.LoadFromStream(stream);
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_EQ(loaded.Width(), 160);
  EXPECT_EQ(loaded.Height(), 120);
  TBitmap replayed(160, 120);
  replayed.Canvas()->Draw(0, 0, &loaded);
  EXPECT_TRUE(SamePixels(direct, replayed));
  std::vector<String> texts;
  for (const TMetafileRecord& r : loaded.Records()) {
    if (r.Kind == TMetafileRecordKind::Text) texts.push_back(r.Text);
  }
  EXPECT_EQ(texts, (std::vector<String>{u"Болести на крвта", u"Up", u"abc"}));
}

TEST(Metafile, PlaybackScalesIntoTheRectangleAndLeavesTheCanvasAsItWas) {
  TMetafile metafile;
  metafile.SetWidth(100);
  metafile.SetHeight(50);
  {
    TMetafileCanvas canvas(&metafile);
    // Removing the clip is recorded too. On playback it must fall back to the target's own clip
    // and not open the whole bitmap.
    canvas.SelectClipRgn(nullptr);
    canvas.Brush()->SetColor(clRed);
    canvas.FillRect(Rect(10, 10, 20, 20));
    canvas.FillRect(Rect(0, 40, 100, 50));
  }
  TBitmap target(200, 100);
  TCanvas* canvas = target.Canvas();
  // Playback doubles the sizes. The square from 10 to 20 covers 20 to 40, so pixel 39 is red and
  // 40 is not, and the band from 40 to 50 lands at 80 to 100, below this clip.
  canvas->IntersectClipRect(Rect(0, 0, 200, 60));
  canvas->Brush()->SetColor(clLime);
  canvas->Font()->SetHeight(-13);
  canvas->StretchDraw(Rect(0, 0, 200, 100), &metafile);
  EXPECT_EQ(canvas->Pixels(20, 20), clRed);
  EXPECT_EQ(canvas->Pixels(39, 39), clRed);
  EXPECT_EQ(canvas->Pixels(40, 40), clWhite);
  EXPECT_EQ(CountPixels(target, clRed), 20 * 20);  // the bottom band lies outside the canvas's clip
  // The recording selected a red brush, so finding lime again shows that playback restores the
  // canvas settings.
  EXPECT_EQ(canvas->Brush()->Color(), clLime);
  EXPECT_EQ(canvas->Font()->Height(), -13);
  EXPECT_EQ(canvas->ClipRect(), Rect(0, 0, 200, 60));
}

TEST(Metafile, CanvasAddsToWhatTheMetafileHolds) {
  TMetafile metafile;
  {
    TMetafileCanvas canvas(&metafile);
    canvas.TextOut(0, 0, u"one");
  }
  {
    TMetafileCanvas canvas(&metafile);
    canvas.TextOut(0, 20, u"two");
  }
  int texts = 0;
  for (const TMetafileRecord& r : metafile.Records()) texts += r.Kind == TMetafileRecordKind::Text ? 1 : 0;
  EXPECT_EQ(texts, 2);
  TMetafile copy;
  copy.Assign(&metafile);
  EXPECT_EQ(copy.Records().size(), metafile.Records().size());
  // Even a metafile holding only text opens with a pen selection.
  EXPECT_EQ(metafile.Records().front().Kind, TMetafileRecordKind::SelectPen);
}

TEST(Metafile, RejectsDataThatIsNoEnhancedMetafile) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* why;
  } cases[] = {
      {std::vector<uint8_t>(20, 0), "too short"},
      {std::vector<uint8_t>(120, 0), "no signature"},
      {{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "placeable Windows metafile"},
  };
  // The 120 zero bytes are longer than the 108-byte header used below, so they have to fail on the
  // missing signature and not on length.
  for (const Case& c : cases) {
    TMemoryStream stream;
    stream.WriteBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    stream.SetPosition(0);
    TMetafile metafile;
    EXPECT_THROW(metafile.LoadFromStream(stream), EInvalidGraphic) << c.why;
  }
  // A record running past the end of the data.
  TMetafile metafile;
  {
    TMetafileCanvas canvas(&metafile);
    canvas.TextOut(0, 0, u"x");
  }
  TMemoryStream stream;
  metafile.SaveToStream(stream);
  // This points into the stream's own memory, so the edits below change the data in place.
  auto* bytes = static_cast<uint8_t*>(stream.Memory());
  // A record starts with a 4-byte type and then a 4-byte size, low byte first. Setting the two low
  // bytes to FF makes the size at least 65535, far more than this small file holds.
  bytes[108 + 4] = 0xFF;  // size of the first record after the header
  bytes[108 + 5] = 0xFF;
  stream.SetPosition(0);
  EXPECT_THROW(metafile.LoadFromStream(stream), EInvalidGraphic);
}

}  // namespace
}  // namespace platform
