/*
 * Checks how tagged text becomes plain text plus a record for each remaining character, and how
 * those records are then split into lines and measured. Parse sets the defaults and the tag switch
 * first, then ExpandHTMLTags edits the string in place and fills the list, so text and list have
 * to be used together afterwards. The later tests cover free functions that need no list: hyphen
 * points and vowels of Cyrillic words, and the even spreading of spare units over an array.
 */
#include "report/model/html_tags_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "platform/core/sysexcept.h"
#include "platform/core/ustring.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"

namespace report {
namespace {

using namespace platform;

// The list describes the characters left in text after expansion, so the two are kept side by
// side; MeasureChars needs both.
struct Parsed {
  String text;
  TqvxHTMLTagsList list;
};

// The switch and the defaults must be in place before the expansion, which builds its records from
// them: black, size 10, no style.
void Parse(Parsed& p, const String& text, bool allow_tags = true) {
  p.list.SetAllowTags(allow_tags);
  p.list.SetDefaults(clBlack, 10, {});
  p.text = text;
  p.list.ExpandHTMLTags(p.text);
}

TEST(HTMLTags, RemovesTagsAndKeepsTaggedPositions) {
  Parsed p;
  Parse(p, u"a<b>c</b>d");
  EXPECT_EQ(p.text, u"acd");
  const TqvxHTMLTags& line = p.list.ItemAt(0);
  ASSERT_EQ(line.Count(), 3);
  // Position is one-based and counts in the tagged source, not in the shortened text: in
  // a<b>c</b>d the a is character 1, c is 5 after the three of <b>, and d is 10 after the four of
  // </b>.
  EXPECT_EQ(line.ItemAt(0).Position, 1);
  EXPECT_EQ(line.ItemAt(1).Position, 5);
  EXPECT_EQ(line.ItemAt(2).Position, 10);
  EXPECT_FALSE(line.ItemAt(0).Style.Contains(fsBold));
  EXPECT_TRUE(line.ItemAt(1).Style.Contains(fsBold));
  EXPECT_FALSE(line.ItemAt(2).Style.Contains(fsBold));
  EXPECT_TRUE(line.ItemAt(0).Default);
  EXPECT_FALSE(line.ItemAt(1).Default);
  // The d looks like the a again, yet it does not count as default, because tags came before it.
  EXPECT_FALSE(line.ItemAt(2).Default);
}

TEST(HTMLTags, TagTable) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
    const char* why;
  };
  const Case cases[] = {
      {u"<font size=2>x", u"<font size=2>x", "unknown font attribute stays text"},
      {u"<xyz>a", u"<xyz>a", "unknown five-character tag stays text"},
      {u"<b></b>", u" ", "a line of tags alone becomes one blank"},
      {u"<I>x</I><U>y</U>", u"xy", "letters in any case"},
      {u"<strike>s</strike><nowrap>n</nowrap>", u"sn", "long tags"},
      {u"<sub>2</sub><sup>3</sup>", u"23", "sub and superscript"},
      {u"<font color=red>r</font>", u"r", "colour by name"},
      {u"<font color=nosuch>r", u"<font color=nosuch>r", "unknown colour name stays text"},
      {u"<q>", u"<q>", "other one-letter tag"},
      {u"a < b > c", u"a < b > c", "comparison signs"},
      {u"x<", u"x<", "a lone < at the end"},
  };
  for (const Case& c : cases) {
    Parsed p;
    Parse(p, c.in);
    EXPECT_EQ(p.text, c.out) << c.why;
    EXPECT_EQ(p.list.ItemAt(0).Count(), static_cast<int>(p.text.size())) << c.why;
  }
}

// The earlier word needs neither its own < nor the same case: the bare SUB> is enough to leave the
// real <sub> in the text.
TEST(HTMLTags, EarlierIdenticalWordPreventsTheMatch) {
  Parsed p;
  Parse(p, u"SUB> <sub>x");
  EXPECT_EQ(p.text, u"SUB> <sub>x");
}

TEST(HTMLTags, SubscriptIsSmallAndLowered) {
  Parsed p;
  Parse(p, u"<sub>2</sub>");
  ASSERT_EQ(p.list.ItemAt(0).Count(), 1);
  const TqvxHTMLTag& tag = p.list.ItemAt(0).ItemAt(0);
  // Parse sets size 10 as the default, so the subscript drops from 10 to 7 and moves down by 1.
  EXPECT_EQ(tag.Size, 7);
  EXPECT_EQ(tag.AddY, 1);
  EXPECT_TRUE(tag.Small);
}

TEST(HTMLTags, FontColours) {
  Parsed hex;
  Parse(hex, u"<font color=\"#FF0000\">x");
  EXPECT_EQ(hex.text, u"x");
  EXPECT_EQ(hex.list.ItemAt(0).ItemAt(0).Color, clRed);
  Parsed blue;
  // The blank between the equals sign and the quote is accepted, and </font> brings back the
  // default black for the y.
  Parse(blue, u"<font color= \"#0000FF\">x</font>y");
  EXPECT_EQ(blue.list.ItemAt(0).ItemAt(0).Color, clBlue);
  EXPECT_EQ(blue.list.ItemAt(0).ItemAt(1).Color, clBlack);
  Parsed named;
  Parse(named, u"<font color=red>x");
  EXPECT_EQ(named.list.ItemAt(0).ItemAt(0).Color, clRed);
  Parsed bad;
  // A malformed number after # raises an error, whereas an unknown colour name merely stays in the
  // text, as the table above shows.
  EXPECT_THROW(Parse(bad, u"<font color=\"#GG\">x"), EConvertError);
}

TEST(HTMLTags, TagsOffKeepEveryCharacterAsDefault) {
  Parsed p;
  Parse(p, u"<b>x", false);
  EXPECT_EQ(p.text, u"<b>x");
  ASSERT_EQ(p.list.ItemAt(0).Count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(p.list.ItemAt(0).ItemAt(i).Default);
}

TEST(HTMLTags, SplitLineMovesRecordsAndAddsHyphen) {
  Parsed p;
  Parse(p, u"ab cd");
  // Of the five records three stay in the first line and two move to a new one.
  p.list.SplitLine(3, false);  // break at the blank
  ASSERT_EQ(p.list.Count(), 2);
  EXPECT_EQ(p.list.ItemAt(0).Count(), 3);
  EXPECT_EQ(p.list.ItemAt(1).Count(), 2);
  EXPECT_EQ(p.list.ItemAt(1).ItemAt(0).Position, 3) << "the next part starts at the blank";
  // The split applies to the last line and counts from that line's start: one of its two records
  // stays and gets a hyphen, the other moves on. The following call asks for 5 in a line of one
  // record and changes nothing.
  p.list.SplitLine(1, true);
  EXPECT_EQ(p.list.ItemAt(1).Count(), 2) << "one record plus the hyphen's";
  EXPECT_EQ(p.list.ItemAt(2).Count(), 1);
  p.list.SplitLine(5, false);
  EXPECT_EQ(p.list.Count(), 3) << "nothing to split";
}

TEST(HTMLTags, MeasureCharsSmallAndCumulative) {
  TBitmap bmp(1, 1);
  TCanvas* canvas = bmp.Canvas();
  canvas->Font()->SetName(u"Arial");
  canvas->Font()->SetHeight(-83);
  std::vector<int32_t> plain;
  // The untagged advances are the baseline, so they must come from the same canvas and font that
  // MeasureChars uses below.
  canvas->GetCharAdvances(u"H2O", plain);
  Parsed p;
  Parse(p, u"H<sub>2</sub>O");
  std::vector<int32_t> widths;
  const int32_t total = p.list.MeasureChars(widths, p.text, false, false, 3, 0, canvas);
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_EQ(widths[0], plain[0] + 3);
  // The extra 3 is added before the division, so the spacing of a small character shrinks too: an
  // advance of 47 would give 50 / 1.5, rounded to 33.
  EXPECT_EQ(widths[1], static_cast<int32_t>(std::lround((plain[1] + 3) / 1.5)));
  EXPECT_EQ(total, std::accumulate(widths.begin(), widths.end(), 0));
  std::vector<int32_t> running;
  // With the second flag set the array holds running sums instead of single widths, so its last
  // entry equals the total, which itself stays the same.
  EXPECT_EQ(p.list.MeasureChars(running, p.text, false, true, 3, 0, canvas), total);
  EXPECT_EQ(running.back(), total);
}

TEST(Hyphenation, Positions) {
  // A position is the number of letters before the hyphen: 2 and 3 stand for ПА-РТА and ПАР-ТА.
  EXPECT_EQ(qvxHyphenPositions(u"ПАРТА"), (std::vector<int>{2, 3}));
  EXPECT_EQ(qvxHyphenPositions(u"ОКНО"), (std::vector<int>{2}));
  EXPECT_TRUE(qvxHyphenPositions(u"ДОМ").empty());
  EXPECT_TRUE(qvxHyphenPositions(u"WORD").empty()) << "Latin letters belong to no class";
  // A vowel standing alone gives false, while the same vowel after a consonant gives true.
  EXPECT_FALSE(qvxHasVowel(u"А"));
  EXPECT_TRUE(qvxHasVowel(u"БА"));
  EXPECT_FALSE(qvxHasVowel(u"БВГ"));
}

// The hyphen points of ordinary words (Latin letters have none), and those
// of a word's beginning with the look-ahead agree with the whole word's
// below the cut: a long word is hyphenated only as far as a line reaches.
TEST(Hyphenation, PointsOfWordsAndOfAPrefixWithItsLookahead) {
  const String vowel_late = String(300, u'Б') + u"АБВГ";      // no vowel in the first 255
  const String vowels_apart = u"А" + String(300, u'Б') + u"АКНО";  // the second one 301 on
  std::vector<int> apart;
  // The second А is letter 302. After 47 letters the rest starts at letter 48, and its 255th
  // letter is exactly that А; one point earlier the vowel lies out of reach. 301 is left out, as
  // it would part the last Б from the А, and 304 would leave a single letter.
  for (int k = 47; k <= 300; ++k) apart.push_back(k);
  apart.insert(apart.end(), {302, 303});
  const struct Case {
    String word;
    std::vector<int> points;
  } cases[] = {
      {u"БЕОГРАД", {2, 3, 4}},
      {u"ЉУБЉАНА", {2, 3, 5}},
      {u"ЊУЈОРК", {2}},
      {u"ЂУРЂЕВДАН", {2, 3, 5, 6}},
      {u"ШУМАДИЈА", {2, 4, 6}},
      {u"ПАРТНЕРСТВО", {2, 3, 4, 6, 7, 8, 9}},
      {u"МАКЕДОНИЈА", {2, 4, 6, 8}},
      {u"ВРАБОТЕНИТЕ", {3, 5, 7, 9}},
      {u"ОБЈЕКТИВНОСТ", {2, 4, 5, 7, 8}},
      {u"ЗДРАВСТВУЙТЕ", {4, 5, 6, 7, 10}},
      {u"ПОДЪЕЗД", {2}},
      {u"ВОЙНА", {3}},
      {u"КЛАССНЫЙ", {3, 4, 5}},
      {u"BEOGRAD", {}},
      {u"STATISTIKA", {}},
      {u"HYPHENATION", {}},
      {vowel_late, {}},
      {vowels_apart, apart},
  };
  for (const Case& c : cases) {
    const std::string name = StringToUtf8(c.word.substr(0, 12));
    EXPECT_EQ(qvxHyphenPositions(c.word), c.points) << name;
    const int n = static_cast<int>(c.word.size());
    for (int cut = 1; cut <= n; ++cut) {
      // The prefix reaches kqvxHyphenLookahead letters past the cut, because a point depends on
      // the letters after it. Near the end of the word it is capped at the whole length.
      const String prefix = c.word.substr(0, static_cast<size_t>(std::min(n, cut + kqvxHyphenLookahead)));
      std::vector<int> below;
      for (int k : qvxHyphenPositions(prefix)) {
        // Points at or beyond the cut are dropped, since the shortened word may lack the letters
        // that decide them.
        if (k < cut) below.push_back(k);
      }
      std::vector<int> expected;
      for (int k : c.points) {
        if (k < cut) expected.push_back(k);
      }
      // The assertion ends the test at the first difference; otherwise a word of 300 letters could
      // report the same fault at hundreds of cuts.
      ASSERT_EQ(below, expected) << name << " cut at " << cut;
    }
  }
}

TEST(SpreadUnits, EvenAndNeverTwice) {
  for (int units = 0; units <= 9; ++units) {
    std::vector<int32_t> a(9, 0);
    // Both bounds are inclusive, so 0 to 8 covers nine slots, and with 0 to 9 units each slot can
    // take at most one.
    qvxSpreadUnits(a.data(), 0, 8, 1, units);
    EXPECT_EQ(std::accumulate(a.begin(), a.end(), 0), units);
    for (int32_t v : a) EXPECT_LE(v, 1);
  }
  std::vector<int32_t> a(4, 0);
  // A negative step takes units away. A single one lands inside the range, in slot 1, and not at
  // either end.
  qvxSpreadUnits(a.data(), 0, 3, -1, 1);
  EXPECT_EQ(a, (std::vector<int32_t>{0, -1, 0, 0}));
}

}  // namespace
}  // namespace report
