// Font faces: the project's aliases, measuring at the text layout's 600 dpi,
// metrics for the PDF writer and shaping.
#include "platform/graphics/font_engine.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <numeric>

#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

namespace platform {
namespace {

TEST(FontEngine, LayoutFaceNamesResolveToTheLiberationFaces) {
  struct Case {
    const char16_t* name;
    bool bold;
    bool italic;
    const char16_t* family;
    const char16_t* style;
  } cases[] = {
      {u"Arial", false, false, u"Liberation Sans", u"Regular"},
      {u"arial", true, false, u"Liberation Sans", u"Bold"},         // names ignore case
      {u"MS Sans Serif", false, false, u"Liberation Sans", u"Regular"},
      {u"Tahoma", false, true, u"Liberation Sans", u"Italic"},
      {u"MAC C Swiss", true, true, u"MAC C Swiss", u"Bold Italic"},  // the project's own fonts
      {u"Times New Roman", false, false, u"Liberation Serif", u"Regular"},
      {u"MAC C Times", true, false, u"MAC C Times", u"Bold"},
      {u"mac c swiss", false, false, u"MAC C Swiss", u"Regular"},
  };
  for (const Case& c : cases) {
    const TFontFace& face = FindFontFace(c.name, c.bold, c.italic);
    EXPECT_EQ(face.FamilyName(), c.family) << StringToUtf8(c.name);
    EXPECT_EQ(face.StyleName(), c.style) << StringToUtf8(c.name);
  }
  // The addresses are compared, not the names: an alias must lead to the very same face object as
  // the real name, not to a second copy of it.
  EXPECT_EQ(&FindFontFace(u"Arial", false, false), &FindFontFace(u"Liberation Sans", false, false));
}

TEST(FontEngine, AdvancesAt600DpiAreWholePixelsPerUtf16Unit) {
  const TFontFace& arial = FindFontFace(u"Arial", false, false);
  const TFontFace& liberation = FindFontFace(u"Liberation Sans", false, false);
  // The text mixes Cyrillic, Latin, digits and the Macedonian letters, so one call covers the
  // ranges the layouts need.
  const std::u16string text = u"Здраво, world 0123 ЃЌЉЊЏ";
  std::vector<int32_t> a;
  std::vector<int32_t> b;
  arial.CharAdvances(text, 83, a);
  liberation.CharAdvances(text, 83, b);
  ASSERT_EQ(a.size(), text.size());
  EXPECT_EQ(a, b);
  for (int32_t v : a) EXPECT_GT(v, 0);
  // Each advance is the design advance scaled and rounded on its own.
  const uint16_t glyph = arial.GlyphIndex(U'a');
  std::vector<int32_t> one;
  arial.CharAdvances(u"a", 83, one);
  // For example, a design advance of 1139 in an em of 2048 units gives 1139 * 83 / 2048 = 46.16,
  // so 46. Rounding each letter by itself keeps its width the same wherever it stands in a line.
  EXPECT_EQ(one[0], static_cast<int32_t>(std::lround(arial.GlyphAdvance(glyph) * 83.0 / arial.UnitsPerEm())));
  // A surrogate pair advances once.
  std::vector<int32_t> pair;
  // The text has four units: a, the two halves of the pair, and b. The second half, at index 2,
  // gets 0, so the list still has one entry per unit and its sum is the text's width.
  arial.CharAdvances(u"a\U0001F600b", 83, pair);
  ASSERT_EQ(pair.size(), 4u);
  EXPECT_EQ(pair[2], 0);
}

TEST(FontEngine, CanvasMeasuresTheSameOnEveryRun) {
  TBitmap bitmap(10, 10);
  TCanvas* canvas = bitmap.Canvas();
  canvas->Font()->SetName(u"Arial");
  // A negative height gives the em height, without the internal leading. That is why the leading
  // below is the cell height less 83.
  canvas->Font()->SetHeight(-83);
  std::vector<int32_t> extents;
  TSize size = canvas->GetTextExtentExPoint(u"Нов ред", extents);
  ASSERT_EQ(extents.size(), 7u);
  // The extents are running totals: each entry is the width up to and including its unit, so the
  // last is the width of the whole text. They must rise at every step, as no letter here has zero
  // width.
  EXPECT_EQ(size.cx, extents.back());
  EXPECT_EQ(size.cx, canvas->TextWidth(u"Нов ред"));
  for (size_t i = 1; i < extents.size(); ++i) EXPECT_GT(extents[i], extents[i - 1]);
  TTextMetric tm = canvas->GetTextMetrics();
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 83);
  EXPECT_EQ(size.cy, tm.tmHeight);
  EXPECT_GT(tm.tmAveCharWidth, 0);
  // A positive height is the cell height.
  canvas->Font()->SetHeight(tm.tmHeight);
  // The cell height measured for -83 is given back as a positive height, so both ways of asking
  // must end at the same cell.
  EXPECT_EQ(canvas->GetTextMetrics().tmHeight, tm.tmHeight);
}

TEST(FontEngine, MetricsAndFontFileForEmbedding) {
  const TFontFace& face = FindFontFace(u"Arial", true, false);
  // The metrics are asked for at 1000 units per em, the scale PDF uses for glyph measures.
  TOutlineMetrics m = face.Metrics(1000);
  EXPECT_GT(m.Ascent, 0);
  // Here the descent is negative, as it lies below the baseline. The canvas's tmDescent is
  // positive and is added to the ascent.
  EXPECT_LT(m.Descent, 0);
  EXPECT_LT(m.FontBoxLeft, m.FontBoxRight);
  EXPECT_LT(m.FontBoxBottom, m.FontBoxTop);
  EXPECT_EQ(m.TextMetric.tmWeight, 700);
  EXPECT_EQ(m.ItalicAngle, 0);
  // A negative angle means the letters lean to the right; upright faces have 0.
  EXPECT_LT(FindFontFace(u"Arial", false, true).Metrics(1000).ItalicAngle, 0);
  std::vector<uint8_t> file = face.FileData();
  // The next check reads the first four bytes, so a file that is too short must stop the test
  // here.
  ASSERT_GT(file.size(), 1000u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4), (std::vector<uint8_t>{0, 1, 0, 0}));  // TrueType
}

TEST(FontEngine, ShapingGivesGlyphsAndAdvancesOfTheFontFile) {
  const TFontFace& face = FindFontFace(u"Arial", false, false);
  for (const std::u16string text : {u"Statistics", u"Болести на крвта"}) {
    std::vector<TShapedGlyph> glyphs = face.ShapeText(text, false);
    ASSERT_EQ(glyphs.size(), text.size()) << StringToUtf8(text);
    for (size_t i = 0; i < text.size(); ++i) {
      uint16_t expected = face.GlyphIndex(text[i]);
      // Glyph 0 is the one a font shows for a character it lacks, so two zeros would agree without
      // proving anything.
      EXPECT_NE(expected, 0);
      EXPECT_EQ(glyphs[i].Glyph, expected);
      // The cluster is the index of the text unit a glyph came from. In plain left-to-right text
      // it simply counts up.
      EXPECT_EQ(glyphs[i].Cluster, static_cast<int32_t>(i));
      // Shaped advances are in thousandths of an em: 1139 of 2048 units is 556.15. The tolerance
      // of 1 leaves room for rounding.
      EXPECT_NEAR(glyphs[i].Advance, face.GlyphAdvance(expected) * 1000.0 / face.UnitsPerEm(), 1.0);
    }
  }
  EXPECT_TRUE(face.ShapeText(u"", false).empty());
}

TEST(FontEngine, ShapedRunsComeInVisualOrder) {
  const TFontFace& face = FindFontFace(u"Arial", false, false);
  std::vector<TShapedGlyph> glyphs = face.ShapeText(u"abc \u05D0\u05D1", false);
  std::vector<int32_t> clusters;
  for (const TShapedGlyph& g : glyphs) clusters.push_back(g.Cluster);
  // The two Hebrew letters are units 4 and 5 and run right to left, so 5 comes first from the
  // left. Their direction comes from the text itself, as the flag is false here.
  EXPECT_EQ(clusters, (std::vector<int32_t>{0, 1, 2, 3, 5, 4}));
  glyphs = face.ShapeText(u"\u05D0\u05D1\u05D2", true);
  clusters.clear();
  for (const TShapedGlyph& g : glyphs) clusters.push_back(g.Cluster);
  EXPECT_EQ(clusters, (std::vector<int32_t>{2, 1, 0}));
}

TEST(FontEngine, QtSeesTheSameAliases) {
  // The fonts are set up before the Qt application is created, and so before Qt looks up its first
  // font in this test.
  InitializeFonts();
  static int argc = 1;
  static char name[] = "platform_graphics_test";
  static char* argv[] = {name, nullptr};
  // Qt allows one application object and keeps using argc and argv for as long as it lives, so
  // they are static. An application that already exists is used as it is.
  static QGuiApplication* app = QGuiApplication::instance() != nullptr
                                    ? nullptr
                                    : new QGuiApplication(argc, argv);
  (void)app;
  EXPECT_EQ(QFontInfo(QFont(QStringLiteral("MAC C Swiss"))).family(), QStringLiteral("MAC C Swiss"));
  // An alias without a face of its own reports the family it stands for, while the display face
  // keeps its own name.
  EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Times New Roman"))).family(), QStringLiteral("Liberation Serif"));
}

}  // namespace
}  // namespace platform
