/*
 * Checks GUID text against the fields of TGUID in both directions, the form of newly created
 * GUIDs, and the error raised for malformed text.
 */
#include "platform/classes/guid.h"

#include <gtest/gtest.h>

#include "platform/core/sysexcept.h"

namespace platform {
namespace {

TEST(Guid, TextFormAndLayout) {
  const TGUID g = StringToGUID(u"{00112233-4455-6677-8899-aAbBcCdDeEfF}");
  EXPECT_EQ(g.D1, 0x00112233u);
  EXPECT_EQ(g.D2, 0x4455);
  EXPECT_EQ(g.D3, 0x6677);
  // The last two text groups fill D4 byte by byte in reading order, so "8899" gives D4[0] = 0x88
  // and D4[1] = 0x99.
  const uint8_t d4[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g.D4[i], d4[i]) << i;
  EXPECT_EQ(GUIDToString(g), u"{00112233-4455-6677-8899-AABBCCDDEEFF}");
}

TEST(Guid, CreatedGuidsAreVersion4AndRoundTrip) {
  TGUID a, b;
  EXPECT_EQ(CreateGUID(a), 0);
  EXPECT_EQ(CreateGUID(b), 0);
  EXPECT_FALSE(IsEqualGUID(a, b));
  const String s = GUIDToString(a);
  // 32 digits, 4 hyphens and 2 braces make 38. With the brace at index 0 and hyphens at 9, 14 and
  // 19, index 15 opens the third group and index 20 the fourth.
  ASSERT_EQ(s.size(), 38u);
  EXPECT_EQ(s[15], u'4') << "version nibble";
  EXPECT_NE(String(u"89AB").find(s[20]), String::npos) << "variant bits";
  EXPECT_TRUE(IsEqualGUID(StringToGUID(s), a));
}

TEST(Guid, MalformedTextIsAConvertError) {
  const char16_t* bad[] = {
      u"00112233-4455-6677-8899-AABBCCDDEEFF",     // no braces
      u"{00112233-4455-6677-8899-AABBCCDDEEF}",    // short
      u"{00112233-4455-6677-8899-AABBCCDDEEFF0}",  // long
      u"{0011223G-4455-6677-8899-AABBCCDDEEFF}",   // not a digit
      u"{00112233-44556-677-8899-AABBCCDDEEFF}",   // hyphen misplaced
      u"{00112233-4455-6677-8899+AABBCCDDEEFF}",   // wrong separator
      u"",
  };
  for (const char16_t* text : bad) EXPECT_THROW((void)StringToGUID(text), EConvertError) << StringToUtf8(text);
  try {
    (void)StringToGUID(u"{x}");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'{x}' is not a valid GUID value");
  }
}

}  // namespace
}  // namespace platform
