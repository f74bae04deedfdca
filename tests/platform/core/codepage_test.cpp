/*
 * Checks conversion between UTF-16 strings and the bytes of a code page in both directions, and
 * the two process-wide pages behind the ANSI and OEM conversions. Expected results come from
 * literal byte strings, from encoding back what was decoded, and from iconv as an independent
 * source. The ordinary encoder writes '?' for a character the page lacks, while the exact one
 * raises and names that character. The process pages are shared state, so a test may change them
 * only under the fixture that puts them back.
 */
#include "platform/core/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "platform/core/sysexcept.h"

using namespace platform;

namespace {

// Restores the process code pages a test changes.
class CodePageTest : public ::testing::Test {
 protected:
  // Runs even when a fatal assertion ends a test early, so a test may finish with another page
  // still active.
  void TearDown() override {
    SetACP(1251);
    SetOEMCP(866);
  }
};

// Pages in which one byte is one character: the round-trip test feeds them a byte at a time and
// expects one UTF-16 unit back.
const int kSingleBytePages[] = {437,  720,  737,  775,  850,  852,  855,   857,   862,   866,
                                1250, 1251, 1252, 1253, 1254, 1255, 1256,  1257,  1258,  20866,
                                28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599};

}  // namespace

// Run first, this sees the library's start values; after another test of the fixture it sees what
// TearDown wrote, so the literals in both places must agree.
TEST_F(CodePageTest, DefaultsAreCyrillic) {
  EXPECT_EQ(GetACP(), 1251);
  EXPECT_EQ(GetOEMCP(), 866);
}

TEST_F(CodePageTest, CyrillicRoundTripsThroughEveryCyrillicPage) {
  // The same letter takes a different form in each page: U+0403 is 81 in 1251, A3 in 28595, D0 83
  // in UTF-8, 03 04 in little-endian and 04 03 in big-endian UTF-16.
  const struct {
    int cp;
    const char16_t* text;
    // A std::string carries its own length, which UTF-16 needs because its bytes may include
    // zeros.
    std::string bytes;
  } cases[] = {
      {1251, u"\u0403\u043E\u0440\u0453\u0438 \u040C\u043E\u0441\u043A\u0438",  // Macedonian letters
       "\x81\xEE\xF0\x83\xE8\x20\x8D\xEE\xF1\xEA\xE8"},
      {866, u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440", "\x8F\xE0\xA8\xA2\xA5\xE2\x2C\x20\xAC\xA8\xE0"},
      {20866, u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440", "\xF0\xD2\xC9\xD7\xC5\xD4\x2C\x20\xCD\xC9\xD2"},
      {28595, u"\u0403\u043E\u0440\u0453\u0438", "\xA3\xDE\xE0\xF3\xD8"},
      {CP_UTF8, u"\u0403\u043E", "\xD0\x83\xD0\xBE"},
      {CP_UTF16LE, u"\u0403\u043E", std::string("\x03\x04\x3E\x04", 4)},
      {CP_UTF16BE, u"\u0403\u043E", std::string("\x04\x03\x04\x3E", 4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StringToCodePage(c.text, c.cp), c.bytes) << c.cp;
    EXPECT_EQ(CodePageToString(c.bytes, c.cp), String(c.text)) << c.cp;
  }
}

// Substitution counts characters, not UTF-16 units: U+1F600 takes two units but leaves a single
// '?'.
TEST_F(CodePageTest, UnmappableCharacterBecomesQuestionMark) {
  const struct {
    int cp;
    const char16_t* text;
    const char* bytes;
    const char* why;
  } cases[] = {
      {866, u"\u0403a", "?a", "866 has no Macedonian letters"},
      {20866, u"\u045F", "?", "KOI8-R has no dzhe"},
      {1251, u"x\U0001F600y", "x?y", "a surrogate pair is one character"},
      {28591, u"\u20AC", "?", "Latin-1 has no euro sign"},
  };
  for (const auto& c : cases) EXPECT_EQ(StringToCodePage(c.text, c.cp), c.bytes) << c.why;
  const char16_t lone_surrogate[] = {0xD800, u'z'};
  EXPECT_EQ(StringToCodePage(std::u16string_view(lone_surrogate, 2), 1251), "?z");
}

TEST_F(CodePageTest, UndefinedBytesDecodeLikeTheOperatingSystem) {
  // 0x98 is unassigned in 1251: it decodes to the C1 control and back.
  EXPECT_EQ(CodePageToString("\x98", 1251), String(u"\u0098"));
  EXPECT_EQ(StringToCodePage(u"\u0098", 1251), "\x98");
  // 0xA5 is unassigned in ISO 8859-3 outside the C1 range.
  EXPECT_EQ(CodePageToString("\xA5", 28593), String(u"\uFFFD"));
  // Decoding such a byte is one-way: U+FFFD does not lead back to 0xA5.
  EXPECT_EQ(StringToCodePage(u"\uFFFD", 28593), "?");
  // Ill-formed UTF-8 and an odd UTF-16 byte count.
  EXPECT_EQ(CodePageToString("a\xFF", CP_UTF8), String(u"a\uFFFD"));
  // 61 00 gives 'a' and the leftover 62 becomes U+FFFD instead of being dropped. The length 3
  // keeps the text from ending at the embedded zero.
  EXPECT_EQ(CodePageToString(std::string("a\0b", 3), CP_UTF16LE), String(u"a\uFFFD"));
}

TEST_F(CodePageTest, EveryDefinedByteRoundTrips) {
  for (int cp : kSingleBytePages) {
    ASSERT_TRUE(IsCodePageSupported(cp)) << cp;
    // An int, because an unsigned char could never reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
      std::string byte(1, static_cast<char>(b));
      String ch = CodePageToString(byte, cp);
      // Fatal, since ch[0] is read next.
      ASSERT_EQ(ch.size(), 1u) << cp << " byte " << b;
      // U+FFFD marks a byte the page does not define. It encodes to '?', so it cannot round-trip
      // and is left out.
      if (ch[0] != 0xFFFD) {
        EXPECT_EQ(StringToCodePage(ch, cp), byte) << cp << " byte " << b;
      }
    }
  }
}

TEST_F(CodePageTest, TablesAgreeWithIconv) {
  const struct {
    int cp;
    const char* iconv_name;
  } pages[] = {{437, "CP437"},     {850, "CP850"},       {852, "CP852"},       {866, "CP866"},
               {1250, "CP1250"},   {1251, "CP1251"},     {1252, "CP1252"},     {1257, "CP1257"},
               {20866, "KOI8-R"},  {28592, "ISO-8859-2"}, {28595, "ISO-8859-5"}, {28597, "ISO-8859-7"}};
  for (const auto& p : pages) {
    // The explicit byte order keeps iconv from writing a byte order mark, which would break the
    // two-byte check below.
    iconv_t cd = iconv_open("UTF-16LE", p.iconv_name);
    // iconv_open reports failure as -1 cast to iconv_t, not as null.
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << p.iconv_name;
    for (int b = 0x80; b < 0x100; ++b) {
      char in[1] = {static_cast<char>(b)};
      char out[8];
      // iconv advances both pointers and lowers both counts, so they are set up afresh for each
      // byte.
      char* in_p = in;
      char* out_p = out;
      size_t in_left = 1;
      size_t out_left = sizeof out;
      // Null buffers return the descriptor to its initial state, so a rejected byte cannot affect
      // the next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<size_t>(-1)) continue;  // undefined there
      ASSERT_EQ(out_p - out, 2) << p.iconv_name << " byte " << b;
      // The casts stop a signed char from sign-extending over the other half. U+0410 arrives as 10
      // 04 and becomes 0x10 | 0x04 << 8 = 0x0410.
      char16_t expected = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                static_cast<unsigned char>(out[1]) << 8);
      EXPECT_EQ(CodePageToString(std::string(1, static_cast<char>(b)), p.cp), String(1, expected))
          << p.iconv_name << " byte " << b;
    }
    iconv_close(cd);
  }
}

TEST_F(CodePageTest, UnsupportedCodePageRaises) {
  EXPECT_FALSE(IsCodePageSupported(12345));
  // A try block instead of EXPECT_THROW, because the message must name the page number.
  try {
    (void)CodePageToString("x", 12345);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Unsupported code page 12345");
  }
  EXPECT_THROW((void)StringToCodePage(u"x", 932), EConvertError);
  // The process pages must keep ASCII single-byte: UTF-16 and unknown pages are refused.
  EXPECT_THROW(SetACP(12345), EConvertError);
  EXPECT_THROW(SetACP(CP_UTF16LE), EConvertError);
  // CP_ACP stands for whatever the ANSI page currently is, so it is refused as a page to set.
  EXPECT_THROW(SetOEMCP(CP_ACP), EConvertError);
  // A refused call must leave the earlier setting in place.
  EXPECT_EQ(GetACP(), 1251);
  EXPECT_EQ(GetOEMCP(), 866);
}

TEST_F(CodePageTest, ProcessPagesDriveAnsiConversions) {
  EXPECT_EQ(AnsiToString("\xC0"), String(u"\u0410"));  // Cyrillic A in 1251
  EXPECT_EQ(CodePageToString("\x80", CP_OEMCP), String(u"\u0410"));  // and in 866
  SetACP(1252);
  SetOEMCP(437);
  EXPECT_EQ(AnsiToString("\xC0"), String(u"\u00C0"));
  // Cyrillic A had a byte in 1251 but has none in 1252, so the same call now substitutes it.
  EXPECT_EQ(StringToAnsi(u"\u0410\u00C0"), "?\xC0");
  EXPECT_EQ(CodePageToString("\x80", CP_OEMCP), String(u"\u00C7"));
  EXPECT_EQ(StringToCodePage(u"\u00C0", CP_ACP), "\xC0");
  // UTF-8 is accepted where UTF-16 was refused, since its ASCII characters stay single bytes.
  SetACP(CP_UTF8);
  EXPECT_EQ(StringToAnsi(u"\u0410"), "\xD0\x90");
}

// Positions in the message count from 1, while FindUnmappable returns an index from 0. Only the
// first offender is named, and an alias such as CP_OEMCP is reported as the page it resolves to,
// here 866.
TEST_F(CodePageTest, ExactConversionNamesTheFirstCharacterThePageCannotCarry) {
  const struct {
    int cp;
    const char16_t* text;
    const char* message;  // empty: converted as StringToCodePage does
  } cases[] = {
      {1251, u"\u0402\u043E\u0440\u0453\u0435 '?' \u00AB\u00BB\u20AC\u2116", ""},
      {1251, u"a\U0001F600b\u4E2D", "Note holds the character \"\U0001F600\" (U+1F600) at position 2, "
                                    "which code page 1251 cannot carry"},
      {1251, u"\u0403\u0453\u1E9E", "Note holds the character \"\u1E9E\" (U+1E9E) at position 3, "
                                   "which code page 1251 cannot carry"},
      {1251, u"\u4E2D", "Note holds the character \"\u4E2D\" (U+4E2D) at position 1, which code page 1251 cannot carry"},
      {1251, u"\uFFFD", "Note holds the character \"\uFFFD\" (U+FFFD) at position 1, which code page 1251 cannot carry"},
      {CP_OEMCP, u"\u0403", "Note holds the character \"\u0403\" (U+0403) at position 1, which code page 866 cannot carry"},
      {CP_UTF8, u"\U0001F600\u4E2D", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.text));
    // The first such row contains a real '?', which must not be mistaken for a substitution.
    if (*c.message == '\0') {
      EXPECT_EQ(FindUnmappable(c.text, c.cp), std::u16string_view::npos);
      EXPECT_EQ(StringToCodePageExact(c.text, c.cp, u"Note"), StringToCodePage(c.text, c.cp));
      continue;
    }
    try {
      (void)StringToCodePageExact(c.text, c.cp, u"Note");
      // Not fatal, so the remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (const ECodePageError& e) {
      EXPECT_STREQ(e.what(), c.message);
      // WithSubject swaps the leading subject and keeps the rest: substr(4) cuts "Note" off the
      // expected text and leaves it starting at " holds".
      EXPECT_STREQ(e.WithSubject(u"Parameter \"x\"").what(),
                   ("Parameter \"x\"" + std::string(c.message).substr(4)).c_str());
    }
  }
  // A surrogate without its pair has no byte either.
  const char16_t lone[] = {u'z', 0xD800};
  EXPECT_EQ(FindUnmappable(std::u16string_view(lone, 2), 1251), 1u);
}
