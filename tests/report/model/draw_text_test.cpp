#include "report/model/draw_text.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/graphics/metafile.h"
#include "platform/ui/application.h"
#include "report/model/printers.h"
#include "report/model/wide_strings.h"

namespace report {
namespace {

using namespace platform;

struct Options {
  bool word_wrap = true;
  bool tags = false;
  bool word_break = false;
  int32_t rotation = 0;
  Extended line_spacing = 2;
  int32_t font_size = 10;
};

// Lays `text` out in a box of `width` x `height` screen pixels; the caller
// holds the lock through `locker`.
void Layout(TqvxDrawText& dt, const String& text, int32_t width, int32_t height = 40, const Options& o = {}) {
  // A font of whole points (at 72 pixels per inch its height in pixels is
  // its size): the layout measures at the em a font was given.
  TFont font;
  font.SetPixelsPerInch(72);
  font.SetName(u"Arial");
  font.SetSize(o.font_size);
  TqvxWideStrings lines;
  lines.SetText(text);
  dt.SetFont(font);
  dt.SetOptions(o.word_wrap, o.tags, false, o.word_break, true, true, o.rotation);
  dt.SetGaps(0, 0, o.line_spacing);
  const TRect r{0, 0, width, height};
  dt.SetDimensions(1, 1, 1, r, r);
  dt.SetText(lines);
}

std::string Lines(const TqvxDrawText& dt) {
  std::string out;
  for (int i = 0; i < dt.LineCount(); ++i) {
    if (i > 0) out += "|";
    out += StringToUtf8(dt.Line(i));
  }
  return out;
}

std::vector<int32_t> Flags(const TqvxDrawText& dt) {
  std::vector<int32_t> out;
  for (int i = 0; i < dt.LineCount(); ++i) out.push_back(dt.LineFlags(i));
  return out;
}

constexpr Extended kLine = 83 / 6.25L + 2;  // a 10-point line with the default spacing

TEST(DrawText, LayoutTable) {
  struct Case {
    const char* text;
    int32_t width;
    Options options;
    const char* lines;
    std::vector<int32_t> flags;
    const char* why;
  };
  const Options wrap;
  Options hyphen;
  hyphen.word_break = true;
  Options tags;
  tags.tags = true;
  Options nowrap;
  nowrap.word_wrap = false;
  Options turned;
  turned.rotation = 90;
  Options turned_back;
  turned_back.rotation = -90;
  const Case cases[] = {
      {"Total", 100, wrap, "Total", {3}, "one word"},
      {"The quick brown fox jumps over the lazy dog", 100, wrap, "The quick brown|fox jumps over|the lazy dog",
       {1, 0, 2}, "breaks at blanks, the blank dropped"},
      {"The quick brown fox jumps over the lazy dog", 100, nowrap, "The quick brown fox jumps over the lazy dog", {3},
       "no wrapping"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ", 100, wrap, "ABCDEFGHIJK|LMNOPQRSTU|VWXYZABCDE|FGHIJ", {1, 0, 0, 2},
       "a long word is cut where it overflows"},
      {"WWW", 1, wrap, "W|W|W", {1, 0, 2}, "not even one character fits"},
      {"\U0001F600\U0001F600W", 1, wrap, "\U0001F600|\U0001F600|W", {1, 0, 2},
       "not even one character fits: one outside the basic plane stays whole"},
      {"Вработените во Македонија", 60, hyphen, "Вработе-|ните во|Македо-|нија", {1, 0, 0, 2},
       "Cyrillic hyphenation points"},
      {"Вработените во Македонија", 60, wrap, "Вработен|ите во|Македон|ија", {1, 0, 0, 2},
       "without word breaking long words are cut"},
      {"Партнерство", 40, hyphen, "Парт-|нерс-|тво", {1, 0, 2}, "one word hyphenated twice"},
      {"<b>Bold</b> and <i>italic</i> text here", 60, tags, "Bold and|italic text|here", {1, 0, 2},
       "tags removed before wrapping"},
      {"<b>Bold</b> and", 60, wrap, "<b>Bold<|/b> and", {1, 2}, "tags off: tags are text"},
      {"<nowrap>one two three four five</nowrap> six", 60, tags, "one two t|hree four |five six", {1, 0, 2},
       "no break at blanks inside nowrap"},
      {"a\n\nb", 100, wrap, "a| |b", {3, 3, 3}, "line breaks; an empty line is one blank"},
      {"     ", 100, wrap, "     ", {3}, "only blanks"},
      {"Здраво свету, ова е подолг текст", 80, wrap, "Здраво|свету, ова е|подолг текст", {1, 0, 2}, "Cyrillic"},
      {"The quick brown fox jumps over the lazy dog", 100, turned, "The|quick|brown|fox|jumps|over|the|lazy|dog",
       {1, 0, 0, 0, 0, 0, 0, 0, 2}, "turned 90 degrees: wrapped at the height"},
      {"The quick brown fox", 100, turned_back, "The|quick|brown|fox", {1, 0, 0, 2}, "-90 wraps like 270"},
  };
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  for (const Case& c : cases) {
    Layout(dt, Utf8ToString(c.text), c.width, 40, c.options);
    EXPECT_EQ(Lines(dt), c.lines) << c.why;
    EXPECT_EQ(Flags(dt), c.flags) << c.why;
    EXPECT_NEAR(static_cast<double>(dt.CalcHeight()), static_cast<double>(kLine * dt.LineCount()), 1e-9) << c.why;
  }
}

// A word far longer than a line is hyphenated line by line (each cut looks
// no further than the line can reach) and loses no character.
TEST(DrawText, AVeryLongWordIsHyphenatedWhole) {
  String word;
  for (int i = 0; i < 3400; ++i) word += u"ПАРТНЕ";
  Options hyphen;
  hyphen.word_break = true;
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  Layout(dt, word, 100, 40, hyphen);
  ASSERT_GT(dt.LineCount(), 100);
  String joined;
  for (int i = 0; i < dt.LineCount(); ++i) {
    String line = dt.Line(i);
    if (i + 1 < dt.LineCount()) {
      ASSERT_EQ(line.back(), u'-') << i;
      line.pop_back();
    }
    joined += line;
  }
  EXPECT_EQ(joined, word);
}

TEST(DrawText, EmptyTextHasNoLines) {
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  Layout(dt, u"", 100);
  EXPECT_EQ(dt.LineCount(), 0);
  EXPECT_EQ(dt.CalcHeight(), 0);
  EXPECT_EQ(dt.CalcWidth(), 0);
  bool para_break = true;
  EXPECT_EQ(dt.GetOutBoundsText(para_break), u"");
  EXPECT_FALSE(para_break);
}

TEST(DrawText, Heights) {
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  Options tight;
  tight.line_spacing = -2;
  Layout(dt, u"a\nb\nc", 100, 40, tight);
  EXPECT_DOUBLE_EQ(static_cast<double>(dt.TextHeight()), 13.28);
  EXPECT_DOUBLE_EQ(static_cast<double>(dt.LineHeight()), 11.28);
  EXPECT_NEAR(static_cast<double>(dt.CalcHeight()), 11.28 * 3 + 2, 1e-9) << "negative spacing not taken off the last line";

  // 12 points: 100 pixels at 600 dpi, 16 screen pixels; with spacing 4 a
  // line is 20 high and two fill a box of 40 exactly.
  Options exact;
  exact.font_size = 12;
  exact.line_spacing = 4;
  Layout(dt, u"a\nb\nc", 100, 39, exact);
  EXPECT_EQ(dt.UnusedSpace(), 0.0001L);
  Layout(dt, u"a", 100, 44, exact);
  EXPECT_EQ(dt.UnusedSpace(), 5);
  Layout(dt, u"a", 100, 10, exact);
  EXPECT_EQ(dt.UnusedSpace(), 0);
}

TEST(DrawText, WidthIsTheWidestLine) {
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  Layout(dt, u"ab\nabcd", 100);
  TBitmap bmp(1, 1);
  bmp.Canvas()->Font()->SetName(u"Arial");
  bmp.Canvas()->Font()->SetHeight(-83);
  EXPECT_DOUBLE_EQ(static_cast<double>(dt.CalcWidth()), bmp.Canvas()->TextWidth(u"abcd") / 6.25);
  Options tags;
  tags.tags = true;
  Layout(dt, u"<b>abcd</b>", 100, 40, tags);
  bmp.Canvas()->Font()->SetStyle(TFontStyles{fsBold});
  EXPECT_DOUBLE_EQ(static_cast<double>(dt.CalcWidth()), bmp.Canvas()->TextWidth(u"abcd") / 6.25);
}

TEST(DrawText, RotationKeepsItsSign) {
  TqvxDrawText dt;
  dt.SetOptions(true, false, false, false, true, true, -90);
  EXPECT_EQ(dt.Rotation(), -90);
  dt.SetOptions(true, false, false, false, true, true, 450);
  EXPECT_EQ(dt.Rotation(), 90);
  EXPECT_EQ(dt.Options(), ETO_CLIPPED);
}

TEST(DrawText, SplitAtTheBottom) {
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  // Two lines of 15.28 fit a box 31 high.
  Layout(dt, u"The quick brown fox jumps over the lazy dog\nEnd", 100, 30);
  bool para_break = false;
  EXPECT_EQ(dt.GetOutBoundsText(para_break), u"the lazy dog\r\nEnd\r\n");
  EXPECT_TRUE(para_break);
  EXPECT_EQ(dt.GetInBoundsText(), u"The quick brown fox jumps over");
  EXPECT_EQ(dt.LineCount(), 2);

  // At a paragraph end: the rest starts with the next paragraph.
  Layout(dt, u"One\nTwo\nThree", 100, 30);
  EXPECT_EQ(dt.GetOutBoundsText(para_break), u"Three\r\n");
  EXPECT_FALSE(para_break);
  EXPECT_EQ(dt.GetInBoundsText(), u"One\r\nTwo\r\n");
}

TEST(DrawText, SplitACutWord) {
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  // Two lines fit 31 high: of a letter each in a box narrower than a
  // letter, of a few in a wider one. The part shows them, the rest goes
  // on at the next letter.
  const String text = u"abcdefghij xy";
  for (int32_t width : {1, 30}) {
    SCOPED_TRACE(width);
    Layout(dt, text, width, 30);
    ASSERT_GT(dt.LineCount(), 2);
    const String shown = dt.Line(0) + dt.Line(1);
    ASSERT_LT(shown.size(), 10u);
    bool para_break = false;
    EXPECT_EQ(dt.GetOutBoundsText(para_break), text.substr(shown.size()) + u"\r\n");
    EXPECT_TRUE(para_break);
    EXPECT_EQ(dt.GetInBoundsText(), shown);
  }
}

// A box lower than a line shows none; asked for a line at least, it keeps
// the first one (drawn cut by the box), the rest going on after it, and
// the height left is below 0 by what the box cuts off.
TEST(DrawText, SplitKeepsALineInABoxLowerThanALine) {
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  Layout(dt, u"One\nTwo", 100, 5);
  bool para_break = false;
  EXPECT_EQ(dt.GetOutBoundsText(para_break), u"One\r\nTwo\r\n");
  EXPECT_EQ(dt.GetInBoundsText(), u"");
  EXPECT_EQ(dt.UnusedSpace(), 0);
  Layout(dt, u"One\nTwo", 100, 5);
  EXPECT_EQ(dt.GetOutBoundsText(para_break, 1), u"Two\r\n");
  EXPECT_EQ(dt.GetInBoundsText(), u"One\r\n");
  EXPECT_NEAR(static_cast<double>(dt.UnusedSpace(1)), static_cast<double>(6 - kLine), 1e-9);
  // Where lines fit, the least changes nothing.
  Layout(dt, u"One\nTwo\nThree", 100, 30);
  EXPECT_EQ(dt.GetOutBoundsText(para_break, 1), u"Three\r\n");
  EXPECT_EQ(dt.UnusedSpace(1), dt.UnusedSpace());
}

TEST(DrawText, SplitWhenEverythingFits) {
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  Layout(dt, u"One\nTwo", 100, 100);
  bool para_break = true;
  EXPECT_EQ(dt.GetOutBoundsText(para_break), u"");
  EXPECT_FALSE(para_break);
  EXPECT_EQ(dt.GetInBoundsText(), u"One\r\nTwo\r\n");

  // A spacing that cancels the font height: lines take no room, all fit.
  Options flat;
  flat.line_spacing = -83 / 6.25L;
  Layout(dt, u"One\nTwo\nThree", 100, 10, flat);
  EXPECT_EQ(dt.GetOutBoundsText(para_break), u"");
  EXPECT_EQ(dt.UnusedSpace(), 0.0001L);
}

TEST(DrawText, SplitKeepsStyleAndHyphen) {
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  Options tags;
  tags.tags = true;
  Layout(dt, u"<i>The quick brown fox jumps over the lazy dog</i>", 100, 30, tags);
  bool para_break = false;
  EXPECT_EQ(dt.GetOutBoundsText(para_break), u"<font color=\"#000000\"><i>the lazy dog</i>\r\n");
  EXPECT_EQ(dt.GetInBoundsText(), u"<i>The quick brown fox jumps over");

  Options hyphen;
  hyphen.word_break = true;
  Layout(dt, u"Вработените во Македонија", 60, 30, hyphen);
  EXPECT_EQ(dt.GetOutBoundsText(para_break), u"Македонија\r\n");
  EXPECT_EQ(dt.GetInBoundsText(), u"Вработените во");
  Layout(dt, u"Партнерство", 40, 15, hyphen);
  EXPECT_EQ(dt.GetOutBoundsText(para_break), u"нерство\r\n");
  EXPECT_EQ(dt.GetInBoundsText(), u"Парт-") << "a hyphenated cut keeps its hyphen";
}

TEST(DrawText, ParaBreaksClearFlags) {
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  Layout(dt, u"x", 100);
  dt.SetParaBreaks(true, true);
  EXPECT_EQ(dt.LineFlags(0), 0);
}

// The text records a layout draws on a recording canvas.
std::vector<TMetafileRecord> Recorded(TqvxDrawText& dt, TqvxHAlign h, TqvxVAlign v, const TRect& r) {
  TMetafile metafile;
  {
    TMetafileCanvas canvas(&metafile);
    dt.SetDimensions(1, 1, 1, r, r);
    dt.DrawText(&canvas, h, v);
  }
  std::vector<TMetafileRecord> texts;
  for (const TMetafileRecord& rec : metafile.Records()) {
    if (rec.Kind == TMetafileRecordKind::Text) texts.push_back(rec);
  }
  return texts;
}

int32_t Advance(const TMetafileRecord& rec) { return std::accumulate(rec.Advances.begin(), rec.Advances.end(), 0); }

TEST(DrawText, Alignments) {
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  const TRect r{10, 20, 110, 120};
  const String text = u"The quick brown fox jumps over the lazy dog";

  Layout(dt, text, 100, 100);
  auto left = Recorded(dt, haLeft, vaTop, r);
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].Points[0], (TPoint{10, 20}));
  // Lines step by the device height plus spacing (13 + 2); the block of the
  // layout, Round(3 x 15.28) = 46, gives the first step one pixel more.
  EXPECT_EQ(left[1].Points[0].Y, 36);
  EXPECT_EQ(left[2].Points[0].Y, 51);
  EXPECT_EQ(left[0].Text, u"The quick brown");
  EXPECT_EQ(left[0].Value, ETO_CLIPPED);

  Layout(dt, text, 100, 100);
  auto right = Recorded(dt, haRight, vaBottom, r);
  for (const auto& rec : right) EXPECT_EQ(rec.Points[0].X + Advance(rec), 110) << StringToUtf8(rec.Text);
  EXPECT_EQ(right[2].Points[0].Y, 120 - 46 + 31) << "block of 46 pixels at the bottom";

  Layout(dt, text, 100, 100);
  auto center = Recorded(dt, haCenter, vaCenter, r);
  for (const auto& rec : center) {
    EXPECT_LE(std::abs((rec.Points[0].X - 10) - (110 - rec.Points[0].X - Advance(rec))), 1);
  }
  EXPECT_EQ(center[0].Points[0].Y, 20 + 27);

  Layout(dt, text, 100, 100);
  auto block = Recorded(dt, haBlock, vaTop, r);
  EXPECT_EQ(Advance(block[0]), 100) << "blanks absorb the missing width";
  EXPECT_EQ(Advance(block[1]), 100);
  EXPECT_EQ(Advance(block[2]), Advance(left[2])) << "a paragraph's last line stays left";
  EXPECT_EQ(block[0].Advances[0], left[0].Advances[0]) << "only blanks grow";
}

TEST(DrawText, Rotations) {
  struct Case {
    int32_t rotation;
    TPoint start;
    int32_t orientation;
  };
  const TRect r{10, 20, 110, 120};
  // At 45 degrees the line of length Round((100 - s x 15) / c) = 126 starts
  // Round(s x 126) = 89 below the top, so that it rises to it.
  const Case cases[] = {{90, {10, 120}, 900},   {180, {110, 120}, 1800}, {270, {110, 20}, 2700},
                        {-90, {110, 20}, 2700}, {45, {10, 109}, 450}};
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  for (const Case& c : cases) {
    Options o;
    o.rotation = c.rotation;
    Layout(dt, u"Total", 100, 100, o);
    TMetafile metafile;
    {
      TMetafileCanvas canvas(&metafile);
      dt.SetDimensions(1, 1, 1, r, r);
      dt.DrawText(&canvas, haLeft, vaTop);
    }
    bool found = false;
    for (const TMetafileRecord& rec : metafile.Records()) {
      if (rec.Kind == TMetafileRecordKind::SelectFont) {
        EXPECT_EQ(rec.Font.Orientation, c.orientation);
      }
      if (rec.Kind != TMetafileRecordKind::Text) continue;
      found = true;
      EXPECT_EQ(rec.Points[0], c.start) << c.rotation;
      // The turned cells stay inside the object.
      EXPECT_GE(rec.Bounds.Left, r.Left - 1) << c.rotation;
      EXPECT_LE(rec.Bounds.Right, r.Right + 1) << c.rotation;
      EXPECT_GE(rec.Bounds.Top, r.Top - 1) << c.rotation;
      EXPECT_LE(rec.Bounds.Bottom, r.Bottom + 1) << c.rotation;
    }
    EXPECT_TRUE(found) << c.rotation;
  }
}

TEST(DrawText, TagsDrawInRuns) {
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  Options tags;
  tags.tags = true;
  Layout(dt, u"a<b>bold</b>c<font color=red>r</font>H<sub>2</sub>O", 200, 100, tags);
  TMetafile metafile;
  {
    TMetafileCanvas canvas(&metafile);
    const TRect r{0, 0, 200, 100};
    dt.SetDimensions(1, 1, 1, r, r);
    dt.DrawText(&canvas, haLeft, vaTop);
  }
  std::vector<std::string> runs;
  TFontData font;
  int32_t x = 0;
  for (const TMetafileRecord& rec : metafile.Records()) {
    if (rec.Kind == TMetafileRecordKind::SelectFont) font = rec.Font;
    if (rec.Kind != TMetafileRecordKind::Text) continue;
    EXPECT_EQ(rec.Points[0].X, x) << "runs follow each other";
    x += Advance(rec);
    std::string run = StringToUtf8(rec.Text);
    if (font.Style.Contains(fsBold)) run += "/b";
    if (font.Color == clRed) run += "/red";
    if (rec.Points[0].Y > 0) run += "/low";
    runs.push_back(run);
  }
  EXPECT_EQ(runs, (std::vector<std::string>{"a", "bold/b", "c", "r/red", "H", "2/low", "O"}));
}

// A recording canvas standing for a 600-dpi printer.
class TPrinterCanvas : public TMetafileCanvas {
  PLATFORM_CLASS(TPrinterCanvas, TMetafileCanvas)

 public:
  explicit TPrinterCanvas(TMetafile* metafile) : TMetafileCanvas(metafile) {}
  [[nodiscard]] int32_t PixelsPerInchX() const override { return 600; }
  [[nodiscard]] int32_t PixelsPerInchY() const override { return 600; }
};
PLATFORM_CLASS_INFO(TPrinterCanvas) {}

TEST(DrawText, PrinterGetsTheLayoutItself) {
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  const String text = u"Здраво свету, the quick brown fox";
  Layout(dt, text, 300, 100);
  TMetafile metafile;
  {
    TPrinterCanvas printer(&metafile);
    EXPECT_TRUE(qvxIsPrinterCanvas(&printer));
    const TRect r{0, 0, 1875, 625};
    dt.SetDimensions(6.25L, 6.25L, 1, Rect(0, 0, 300, 100), r);
    dt.DrawText(&printer, haLeft, vaTop);
  }
  TBitmap bmp(1, 1);
  bmp.Canvas()->Font()->SetName(u"Arial");
  bmp.Canvas()->Font()->SetHeight(-83);
  std::vector<int32_t> layout;
  bmp.Canvas()->GetCharAdvances(text, layout);
  std::vector<int32_t> printed;
  for (const TMetafileRecord& rec : metafile.Records()) {
    if (rec.Kind == TMetafileRecordKind::SelectFont) {
      EXPECT_EQ(rec.Font.Height, -83) << "10 points at 600 dpi";
    }
    if (rec.Kind == TMetafileRecordKind::Text) printed.insert(printed.end(), rec.Advances.begin(), rec.Advances.end());
  }
  EXPECT_EQ(printed, layout) << "every character where the layout put it";
  TBitmap screen(10, 10);
  EXPECT_FALSE(qvxIsPrinterCanvas(screen.Canvas()));
}

// The printer converts a font of another resolution to its own, keeping the
// point size; the layout's device heights must survive that.
class HeightProbe {
 public:
  explicit HeightProbe(TCanvas* canvas) : canvas_(canvas) {
    canvas_->SetOnChange(TNotifyEvent::Bind<&HeightProbe::Changed>(this));
  }
  ~HeightProbe() { canvas_->SetOnChange(TNotifyEvent()); }
  void Changed(TObject*) { heights.push_back(canvas_->Font()->Height()); }
  std::vector<int32_t> heights;

 private:
  TCanvas* canvas_;
};

TEST(DrawText, VirtualPrinterKeepsTheDeviceHeight) {
  Application().Initialize();
  TqvxVirtualPrinter printer(u"Virtual", u"");
  TCanvas* canvas = printer.Canvas();
  ASSERT_NE(canvas, nullptr);
  ASSERT_TRUE(qvxIsPrinterCanvas(canvas));
  canvas->Font()->SetPixelsPerInch(96);
  TqvxDrawText dt;
  TqvxDrawTextLocker locker(dt);
  Layout(dt, u"Total <b>12</b>", 300, 100, Options{true, true});
  HeightProbe probe(canvas);
  dt.SetDimensions(6.25L, 6.25L, 1, Rect(0, 0, 300, 100), Rect(0, 0, 1875, 625));
  dt.DrawText(canvas, haLeft, vaTop);
  ASSERT_FALSE(probe.heights.empty());
  for (int32_t h : probe.heights) EXPECT_EQ(h, -83) << "10 points at 600 dpi";
}

TEST(DrawText, RasterAndRecordingDrawAlike) {
  const TRect r{4, 4, 156, 96};
  for (int32_t rotation : {0, 90, 180, 270}) {
    TqvxDrawText dt;
    TqvxDrawTextLocker locker(dt);
    Options o;
    o.rotation = rotation;
    o.tags = true;
    const String text = u"Здраво <b>свету</b>, the quick brown fox";
    TBitmap direct(160, 100);
    Layout(dt, text, 152, 92, o);
    dt.SetDimensions(1, 1, 1, r, r);
    dt.DrawText(direct.Canvas(), haBlock, vaCenter);

    TMetafile metafile;
    metafile.SetWidth(160);
    metafile.SetHeight(100);
    {
      TMetafileCanvas canvas(&metafile);
      Layout(dt, text, 152, 92, o);
      dt.SetDimensions(1, 1, 1, r, r);
      dt.DrawText(&canvas, haBlock, vaCenter);
    }
    TBitmap played(160, 100);
    metafile.Play(played.Canvas(), Rect(0, 0, 160, 100));
    int differing = 0;
    int ink = 0;
    for (int32_t y = 0; y < 100; ++y) {
      for (int32_t x = 0; x < 160; ++x) {
        differing += direct.GetPixel(x, y) != played.GetPixel(x, y) ? 1 : 0;
        ink += direct.GetPixel(x, y) != clWhite ? 1 : 0;
      }
    }
    EXPECT_EQ(differing, 0) << rotation;
    EXPECT_GT(ink, 200) << rotation;
  }
}

}  // namespace
}  // namespace report

namespace report {
namespace {

// Texts of the reports in their display fonts (heights in pixels at 96 dpi,
// as the layouts store them): the layout's width is the width the font has
// at that height, within the rounding of the em and of each advance to a
// 600-dpi pixel, and the text drawn through the layout is no wider.
TEST(DrawText, DisplayFontsMeasureAsWideAsTheyDraw) {
  struct Case {
    const char16_t* font;
    int32_t height;
    bool bold;
    const char16_t* text;
    int32_t area;  // the width of the text area it has in a report
  };
  const Case cases[] = {
      {u"Times New Roman", -13, false, u"A81,A87-A89,B03-B05", 128},  // a code label in the 35 mm column
      {u"MAC C Swiss", -15, true, u"Data od:", 64},  // the labels are drawn unwrapped
      {u"MAC C Swiss", -16, true, u"SOSTOJBI SPORED VOZRASTA I POLOT VO DEJNOST", 700},
      {u"MAC C Swiss", -13, true, u"PZU:", 34},
      {u"MAC C Swiss", -12, false, u"Zaboluvawa sostojbi", 300},
      {u"Arial", -16, true, u"SUBTOTAL - GLAVA", 300},
  };
  for (const Case& c : cases) {
    const std::string what = StringToUtf8(c.text);
    TFont font;
    font.SetName(c.font);
    font.SetHeight(c.height);
    if (c.bold) font.SetStyle(TFontStyles{fsBold});
    // The font's own width at this height, free of whole-pixel advances.
    TBitmap fine(1, 1);
    fine.Canvas()->Font()->Assign(&font);
    fine.Canvas()->Font()->SetHeight(c.height * 100);
    const double exact = fine.Canvas()->TextWidth(c.text) / 100.0;

    TqvxDrawText dt;
    TqvxDrawTextLocker locker(dt);
    TqvxWideStrings lines;
    lines.SetText(c.text);
    dt.SetFont(font);
    dt.SetOptions(true, false, false, false, true, true, 0);
    dt.SetGaps(0, 0, 0);
    const TRect wide{0, 0, 10000, 10000};
    dt.SetDimensions(1, 1, 1, wide, wide);
    dt.SetText(lines);
    const double measured = static_cast<double>(dt.CalcWidth());
    const double n = std::char_traits<char16_t>::length(c.text);
    const double rounding = n * 0.5 / 6.25 + exact * 0.5 / (-c.height * 6.25);
    EXPECT_NEAR(measured, exact, rounding) << what;

    // Drawn on a screen canvas, the ink ends within the measured width.
    const TRect box{2, 2, 2 + c.area, 40};
    TBitmap bmp(c.area + 20, 44);
    dt.SetDimensions(1, 1, 1, box, box);
    dt.SetText(lines);
    EXPECT_EQ(dt.LineCount(), 1) << what << " fits its area of " << c.area;
    dt.DrawText(bmp.Canvas(), haLeft, vaTop);
    int32_t right = 0;
    for (int32_t x = 0; x < bmp.Width(); ++x) {
      for (int32_t y = 0; y < bmp.Height(); ++y) {
        if (bmp.GetPixel(x, y) != clWhite) right = x;
      }
    }
    EXPECT_LE(right - box.Left, measured + 1) << what;
    EXPECT_GE(right - box.Left, measured - 3) << what;
  }
}

}  // namespace
}  // namespace report
