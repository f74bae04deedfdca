/*
 * Checks colours as numbers, as entries of the name table, as RGB and as text, each through a
 * direct call with no state shared between tests. Red sits in the lowest byte, so clRed is 255 and
 * clBlue is 255 * 65536.
 */
#include "platform/graphics/color.h"

#include <gtest/gtest.h>

#include "platform/classes/filer.h"
#include "platform/core/sysexcept.h"

namespace platform {
namespace {

TEST(Color, ValuesScriptsAndLayoutsRelyOn) {
  EXPECT_EQ(clRed, 255);
  EXPECT_EQ(clBlue, 16711680);
  // As hexadecimal this is FF000005: the high byte marks a system colour and 5 is its index.
  // ColorToRGB has to look such a value up before it can be painted.
  EXPECT_EQ(clWindow, -16777211);
  EXPECT_EQ(clNone, 536870911);
  EXPECT_EQ(clDefault, 536870912);
  EXPECT_EQ(clBtnFace, -16777201);
}

TEST(Color, NamesInTheClassLibraryOrder) {
  auto idents = ColorIdents();
  ASSERT_EQ(idents.size(), 52u);
  EXPECT_STREQ(idents.front().Name, "clBlack");
  EXPECT_STREQ(idents[16].Name, "clMoneyGreen");
  EXPECT_STREQ(idents[29].Name, "clDefault");
  EXPECT_STREQ(idents[45].Name, "clNone");
  EXPECT_STREQ(idents.back().Name, "clWindowText");
}

TEST(Color, SystemColoursMapToFixedRgb) {
  EXPECT_EQ(ColorToRGB(clWindow), RGB(255, 255, 255));
  EXPECT_EQ(ColorToRGB(clWindowText), RGB(0, 0, 0));
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  EXPECT_EQ(ColorToRGB(clNone), clNone);  // markers pass through
}

TEST(Color, TextForms) {
  struct Case {
    const char16_t* text;
    TColor color;
  } cases[] = {
      {u"clRed", clRed},
      {u"clbtnface", clBtnFace},       // names ignore case
      {u"$0000FF00", clLime},          // hexadecimal
      {u"$00FF00", clLime},            // fewer digits
      {u"255", clRed},                 // decimal
      {u"-16777211", clWindow},        // system colour as number
  };
  for (const Case& c : cases) EXPECT_EQ(StringToColor(c.text), c.color) << StringToUtf8(c.text);
  EXPECT_EQ(ColorToString(clRed), u"clRed");
  EXPECT_EQ(ColorToString(clBtnFace), u"clBtnFace");
  // A colour without a name is written with eight digits, padded with zeros.
  EXPECT_EQ(ColorToString(0x123456), u"$00123456");
  EXPECT_THROW((void)StringToColor(u"clNoSuchColour"), EConvertError);
}

}  // namespace
}  // namespace platform
