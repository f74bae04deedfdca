/*
 * Checks the memory and string helpers by their visible results: trailing blanks cut in place,
 * wide copies ended with a zero, comparisons judged by sign, and compressed blocks restored to the
 * same text. The compression calls take a length by reference that holds the buffer's room on
 * entry and the bytes produced on return, so the length from one call feeds the next. The
 * compression hooks are shared state, so the last test saves both, removes one at a time and puts
 * them back.
 */
#include "dataaccess/common/mem_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace dataaccess;

TEST(MemUtils, TrimTrailingOverwritesBlanksAndZeros) {
  const struct {
    const char* text;
    int len;
    const char* result;
  } cases[] = {
      {"ab  ", -1, "ab"},
      {"ab \0 ", 5, "ab"},  // zeros inside the length count as trailing
      {"a  b ", 3, "a"},    // only within len: the blank after b stays
      {"    ", -1, ""},
  };
  for (const auto& c : cases) {
    char buf[8] = {};
    // Five bytes are a four-character literal with its zero, or all five characters of the second
    // and third cases, which are then ended by the zeroed buf.
    std::memcpy(buf, c.text, 5);
    TrimTrailingA(buf, c.len);
    EXPECT_STREQ(buf, c.result) << c.text;
  }
  char16_t w[] = u"xy  ";
  TrimTrailingW(w, -1);
  EXPECT_EQ(std::u16string(w), u"xy");
}

TEST(MemUtils, WideStringCopiesAreAlwaysTerminated) {
  char16_t dest[8];
  WideStrCopyN(dest, u"abcdef", 3);
  EXPECT_EQ(std::u16string(dest), u"abc");
  WideStrCopy(dest, u"xy");
  EXPECT_EQ(WideStrLen(dest), 2u);
  // Odd addresses are fine.
  alignas(2) uint8_t raw[20] = {};
  WideStrCopyN(raw + 1, u"hi", 10);
  EXPECT_EQ(WideStrLen(raw + 1), 2u);
}

TEST(MemUtils, LocaleComparisons) {
  EXPECT_LT(LocaleCompareStrW(u"a", u"b"), 0);
  EXPECT_EQ(LocaleCompareTextW(u"ABC", u"abc"), 0);
  EXPECT_NE(LocaleCompareStrW(u"ABC", u"abc"), 0);
  // The limit of 3 stops before X and Y, the first characters that differ.
  EXPECT_EQ(LocaleCompareStrNW(u"abcX", u"abcY", 3), 0);
  EXPECT_EQ(LocaleCompareTextNW(u"ABx", u"aby", 2), 0);
  EXPECT_EQ(LocaleComparePCharTextA("Hello", "hELLO"), 0);
  EXPECT_GT(LocaleComparePCharA("b", "a"), 0);
  EXPECT_EQ(LocaleCompareStrA("abX", 2, "abY", 2), 0);
}

TEST(MemUtils, CompressionRoundTrip) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line of text " + std::to_string(i % 7) + "\n";
  std::vector<uint8_t> packed(text.size() + 64);
  uint32_t packed_len = static_cast<uint32_t>(packed.size());
  CompressBlock(packed.data(), packed_len, text.data(), static_cast<uint32_t>(text.size()));
  EXPECT_LT(packed_len, text.size());
  std::string out(text.size(), '\0');
  uint32_t out_len = static_cast<uint32_t>(out.size());
  UncompressBlock(out.data(), out_len, packed.data(), packed_len);
  EXPECT_EQ(out_len, text.size());
  EXPECT_EQ(out, text);
}

TEST(MemUtils, CompressionErrors) {
  const std::string text(1000, 'x');
  std::vector<uint8_t> small(4);
  // A zlib header and checksum alone take 2 + 4 bytes, so no result can fit in 4.
  uint32_t len = 4;
  EXPECT_THROW(CompressBlock(small.data(), len, text.data(), 1000), EZLibError);

  const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<uint8_t> out(100);
  uint32_t out_len = 100;
  EXPECT_THROW(UncompressBlock(out.data(), out_len, garbage, sizeof garbage), EDecompressionError);

  // A zlib stream that asks for a dictionary is an error, not an endless wait.
  const uint8_t needs_dict[] = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};
  // The failed call may have changed out_len, so the room is stated again.
  out_len = 100;
  EXPECT_THROW(UncompressBlock(out.data(), out_len, needs_dict, sizeof needs_dict), EZLibError);
}

TEST(MemUtils, MissingHooksAreReported) {
  const TCompressProc compress = CompressHook();
  const TCompressProc uncompress = UncompressHook();
  SetCompressionHooks(nullptr, uncompress);
  // The inner catch checks the message, then rethrows so that EXPECT_THROW still sees the
  // exception.
  EXPECT_THROW(
      {
        try {
          CheckZlibHooks();
        } catch (const platform::Exception& e) {
          EXPECT_EQ(e.Message(), u"Compressor function is not linked");
          throw;
        }
      },
      platform::Exception);
  // The compressor is back in place, so the check gets as far as the other hook.
  SetCompressionHooks(compress, nullptr);
  try {
    CheckZlibHooks();
    ADD_FAILURE();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"Uncompressor function is not linked");
  }
  SetCompressionHooks(compress, uncompress);
  EXPECT_NO_THROW(CheckZlibHooks());
}
