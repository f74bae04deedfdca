#include "platform/core/ustring.h"

#include <gtest/gtest.h>

#include "platform/core/exception.h"

using namespace platform;

TEST(Utf, RoundTripsCyrillicAndAstral) {
  const std::string text = "\xD0\x9C\xD0\xB0\xD0\xBA\xD0\xB5\xD0\xB4\xD0\xBE\xD0\xBD\xD0\xB8\xD1\x98\xD0\xB0 \xF0\x9F\x98\x80";
  String s = Utf8ToString(text);
  EXPECT_EQ(s.size(), 13u);  // 10 letters, blank, surrogate pair
  EXPECT_EQ(StringToUtf8(s), text);
  // Two-, three- and four-byte sequences and ASCII mixed: the result is
  // shorter than the input and keeps nothing of the spare room.
  const String mixed = Utf8ToString("x\xC3\xA9y\xE2\x82\xAC\xF0\x9F\x98\x80z");
  EXPECT_EQ(mixed, u"x\u00E9y\u20AC\U0001F600z");
  EXPECT_EQ(Utf8ToString(""), String());
}

TEST(Utf, IllFormedInputBecomesReplacementCharacter) {
  const struct { const char* in; const char16_t* out; } cases[] = {
      {"a\xFF" "b", u"a\uFFFDb"},           // invalid lead byte
      {"\xC3", u"\uFFFD"},                  // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToString(c.in), String(c.out)) << c.in;
  EXPECT_EQ(StringToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");  // lone surrogate
}

PLATFORM_DECLARE_EXCEPTION(ETestError, Exception);

TEST(ExceptionTest, KeepsClassAndMessageThroughClone) {
  ETestError e(u"bad \u0416");
  auto copy = std::unique_ptr<Exception>(e.Clone());
  EXPECT_STREQ(copy->ClassName(), "ETestError");
  EXPECT_STREQ(copy->what(), "bad \xD0\x96");
  EXPECT_THROW(copy->Rethrow(), ETestError);
}
