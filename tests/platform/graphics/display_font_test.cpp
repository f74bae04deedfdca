// The display faces "MAC C Swiss" and "MAC C Times": Latin-written
// Macedonian measures, shapes and draws exactly as the Cyrillic it stands
// for in the Liberation face they are made from.
#include <gtest/gtest.h>

#include <vector>

#include "graphics_test_util.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_engine.h"

namespace platform {
namespace {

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
    ASSERT_EQ(display.FamilyName(), p.display);
    ASSERT_EQ(display.StyleName(), source.StyleName());
    for (const Text& t : kTexts) {
      std::string what = StringToUtf8(display.FamilyName()) + " " + StringToUtf8(display.StyleName()) + ": " +
                         StringToUtf8(t.latin);
      std::vector<int32_t> a;
      std::vector<int32_t> b;
      display.CharAdvances(t.latin, 83, a);
      source.CharAdvances(t.cyrillic, 83, b);
      EXPECT_EQ(a, b) << what;
      std::vector<TShapedGlyph> ga = display.ShapeText(t.latin, false);
      std::vector<TShapedGlyph> gb = source.ShapeText(t.cyrillic, false);
      ASSERT_EQ(ga.size(), gb.size()) << what;
      for (size_t i = 0; i < ga.size(); ++i) {
        EXPECT_EQ(ga[i].Advance, gb[i].Advance) << what;
        EXPECT_EQ(display.GlyphIndex(t.latin[i]), source.GlyphIndex(t.cyrillic[i])) << what;
      }
    }
  }
}

TEST(DisplayFont, LatinLettersDrawAsTheirCyrillic) {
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
    if (p.italic) continue;
    auto latin = draw(p.display, p.bold, u"OP[TA 75i pove}e");
    auto cyrillic = draw(p.source, p.bold, u"ОПШТА 75и повеќе");
    auto plain = draw(p.source, p.bold, u"OP[TA 75i pove}e");
    EXPECT_TRUE(testing::SamePixels(*latin, *cyrillic)) << StringToUtf8(p.display);
    EXPECT_FALSE(testing::SamePixels(*latin, *plain)) << StringToUtf8(p.display);
  }
}

}  // namespace
}  // namespace platform
