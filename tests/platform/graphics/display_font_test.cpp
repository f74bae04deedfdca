// The display faces "MAC C Swiss" and "MAC C Times": Latin-written
// Macedonian measures, shapes and draws exactly as the Cyrillic it stands
// for in the Liberation face they are made from.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graphics_test_util.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_engine.h"

namespace platform {
namespace {

// Both faces are looked up with the same bold and italic flags, so a pair compares like with like.
struct Pair {
  const char16_t* display;  // face name
  const char16_t* source;
  bool bold;
  bool italic;
};
constexpr Pair kPairs[] = {
    {u"MAC C Swiss", u"Liberation Sans", false, false},
    {u"MAC C Swiss", u"Liberation Sans", true, false},
    {u"MAC C Swiss", u"Liberation Sans", true, true},
    {u"MAC C Times", u"Liberation Serif", false, false},
    {u"MAC C Times", u"Liberation Serif", false, true},
};

// The two strings must have the same number of UTF-16 units, because the test compares them index
// by index: '[' stands against Ш, '{' against ш.
struct Text {
  const char16_t* latin;
  const char16_t* cyrillic;
};
// Every letter and sign of the layout, and texts of the layouts.
constexpr Text kTexts[] = {
    {u"OP[TA", u"ОПШТА"},
    {u"75i pove}e", u"75и повеќе"},
    {u"Softver za izve{tai", u"Софтвер за извештаи"},
    {u"ABVGD\\E@ZYIJKLQMNWOPRST]UFHC^X[", u"АБВГДЃЕЖЗЅИЈКЛЉМНЊОПРСТЌУФХЦЧЏШ"},
    {u"abvgd|e`zyijklqmnwoprst}ufhc~x{", u"абвгдѓежзѕијклљмнњопрстќуфхцчџш"},
    {u"0123456789 .,;:!?-+=/()'\"", u"0123456789 .,;:!?-+=/()'\""},
};

TEST(DisplayFont, LatinLettersMeasureAndShapeAsTheirCyrillic) {
  for (const Pair& p : kPairs) {
    const TFontFace& display = FindFontFace(p.display, p.bold, p.italic);
    const TFontFace& source = FindFontFace(p.source, p.bold, p.italic);
    // If the lookup fell back to another face, the comparisons below would say nothing about the
    // display face, so the names are checked first.
    ASSERT_EQ(display.FamilyName(), p.display);
    ASSERT_EQ(display.StyleName(), source.StyleName());
    for (const Text& t : kTexts) {
      std::string what = StringToUtf8(display.FamilyName()) + " " + StringToUtf8(display.StyleName()) + ": " +
                         StringToUtf8(t.latin);
      std::vector<int32_t> a;
      std::vector<int32_t> b;
      // 83 is the pixel height of the layout's 10-point font at 600 dpi: 10 * 600 / 72 is 83.3.
      display.CharAdvances(t.latin, 83, a);
      source.CharAdvances(t.cyrillic, 83, b);
      EXPECT_EQ(a, b) << what;
      std::vector<TShapedGlyph> ga = display.ShapeText(t.latin, false);
      std::vector<TShapedGlyph> gb = source.ShapeText(t.cyrillic, false);
      // The loop indexes both lists and both texts with one counter, so a difference in length has
      // to end the test here. It also relies on one glyph per letter, in reading order.
      ASSERT_EQ(ga.size(), gb.size()) << what;
      for (size_t i = 0; i < ga.size(); ++i) {
        EXPECT_EQ(ga[i].Advance, gb[i].Advance) << what;
        // Equal advances could come from two different letters of the same width, so the glyph
        // numbers must agree as well.
        EXPECT_EQ(display.GlyphIndex(t.latin[i]), source.GlyphIndex(t.cyrillic[i])) << what;
      }
    }
  }
}

TEST(DisplayFont, LatinLettersDrawAsTheirCyrillic) {
  // The bitmap is returned, not the canvas, since the canvas belongs to it. The face and weight
  // are parameters so that the same steps draw all three pictures.
  auto draw = [](const char16_t* face, bool bold, const char16_t* text) {
    auto bitmap = std::make_unique<TBitmap>(400, 40);
    TCanvas* canvas = bitmap->Canvas();
    canvas->Brush()->SetColor(clWhite);
    canvas->FillRect(Rect(0, 0, 400, 40));
    canvas->Font()->SetName(face);
    canvas->Font()->SetHeight(-24);
    canvas->Font()->SetColor(clBlack);
    canvas->Font()->SetStyle(bold ? TFontStyles{fsBold} : TFontStyles{});
    canvas->TextOut(4, 4, text);
    return bitmap;
  };
  for (const Pair& p : kPairs) {
    // The helper sets bold but not italic, so an italic pair would merely repeat an upright
    // picture.
    if (p.italic) continue;
    auto latin = draw(p.display, p.bold, u"OP[TA 75i pove}e");
    auto cyrillic = draw(p.source, p.bold, u"ОПШТА 75и повеќе");
    // This is the control: the Latin text in the source face must look different. Otherwise the
    // equality above would also hold for a face name that had no effect.
    auto plain = draw(p.source, p.bold, u"OP[TA 75i pove}e");
    EXPECT_TRUE(testing::SamePixels(*latin, *cyrillic)) << StringToUtf8(p.display);
    EXPECT_FALSE(testing::SamePixels(*latin, *plain)) << StringToUtf8(p.display);
  }
}

// Bold display text draws where it is measured: a text drawn at once matches
// its part up to each "J" drawn and the rest drawn at the measured width of
// that part (no gap or overlap after the letter), at the reports' sizes.
TEST(DisplayFont, BoldTextDrawsAtItsMeasuredAdvances) {
  constexpr int32_t kWidth = 700, kHeight = 50;
  const char16_t* texts[] = {u"KAJ LEKAROT", u"VO ORDINACIJA", u"Izve{taj za poseta na ordinacija za deca",
                             u"JAJ JJ"};
  for (const char16_t* face : {u"MAC C Swiss", u"MAC C Times"}) {
    for (int32_t height : {-13, -15, -16, -27}) {
      for (const char16_t* t : texts) {
        const String text(t);
        // Each run is an offset from the left margin of 4 and its text, so one helper draws the
        // text whole or in parts.
        auto draw = [&](const std::vector<std::pair<int32_t, String>>& runs) {
          auto bitmap = std::make_unique<TBitmap>(kWidth, kHeight);
          TCanvas* canvas = bitmap->Canvas();
          canvas->Brush()->SetColor(clWhite);
          canvas->FillRect(Rect(0, 0, kWidth, kHeight));
          canvas->Font()->SetName(face);
          canvas->Font()->SetHeight(height);
          canvas->Font()->SetColor(clBlack);
          canvas->Font()->SetStyle(TFontStyles{fsBold});
          // The clear brush comes after the white fill and its colour, because setting a colour
          // makes the brush solid again. With a solid brush the second run would paint its cells
          // over any part of the letter before that reaches into them.
          canvas->Brush()->SetStyle(bsClear);
          for (const auto& [x, run] : runs) canvas->TextOut(4 + x, 4, run);
          return bitmap;
        };
        auto whole = draw({{0, text}});
        // The text is split after each J in turn. "JAJ JJ" gives four splits, after indexes 0, 2,
        // 4 and 5, and the last leaves an empty tail that draws nothing.
        for (size_t j = text.find_first_of(u"Jj"); j != String::npos; j = text.find_first_of(u"Jj", j + 1)) {
          const String head = text.substr(0, j + 1);
          const String tail = text.substr(j + 1);
          // Measuring puts nothing on the bitmap, so one pixel is enough. The face, height and
          // style must match those in draw, or the tail would be placed by the width of another
          // font.
          auto measure = std::make_unique<TBitmap>(1, 1);
          measure->Canvas()->Font()->SetName(face);
          measure->Canvas()->Font()->SetHeight(height);
          measure->Canvas()->Font()->SetStyle(TFontStyles{fsBold});
          const int32_t advance = measure->Canvas()->TextWidth(head);
          auto parts = draw({{0, head}, {advance, tail}});
          // The allowance grows with the font: half the pixel height, rounded down, so 6 pixels at
          // height -13 and 13 at -27.
          int differ = 0;
          for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) differ += whole->GetPixel(x, y) != parts->GetPixel(x, y) ? 1 : 0;
          // Only pixels where two glyphs' edges blend may differ.
          EXPECT_LE(differ, -height / 2) << StringToUtf8(String(face)) << " " << -height << " px: "
                                         << StringToUtf8(head) << " | " << StringToUtf8(tail);
        }
      }
    }
  }
}

}  // namespace
}  // namespace platform
