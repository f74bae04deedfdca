/*
 * Checks the tokenizer for the text form of components: token kinds, number and string values,
 * error texts with their line, and hex blocks. Two helpers drive it over a whole text: Tokens
 * turns each token into a "code:text" piece, and ErrorOf runs Tokens and hands back the parser's
 * message. The other tests step a TParser by hand, relying on it standing on the first token as
 * soon as it is constructed and moving only when told to.
 */
#include "platform/classes/parser.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/sysexcept.h"

using namespace platform;
using namespace std::string_view_literals;

namespace {

// Every token of `text` as "code:text" pieces, for compact expectations.
std::vector<String> Tokens(const String& text) {
  TParser p(text);
  std::vector<String> out;
  while (p.Token() != toEOF) {
    char16_t t = p.Token();
    // A token without a named kind is its own character, so '=' comes out as "=:=" and ':' as
    // ":::".
    String code = t == toSymbol ? u"sym" : t == toString ? u"str" : t == toWString ? u"wstr"
                : t == toInteger ? u"int" : t == toFloat ? u"flt" : String(1, t);
    out.push_back(code + u":" + p.TokenString());
    p.NextToken();
  }
  return out;
}

// Reads to the end of the text, so an error in a later token is found too. Exceptions other than
// EParserError pass through and fail the test.
String ErrorOf(const String& text) {
  try {
    Tokens(text);
  } catch (const EParserError& e) {
    return e.Message();
  }
  return u"(no error)";
}

}  // namespace

TEST(Parser, TokenKinds) {
  // A dotted name such as Font.Style is one symbol, and the minus sign belongs to the number that
  // follows it.
  EXPECT_EQ(Tokens(u"object Form1: TForm1\r\n  Font.Style = [fsBold, fsItalic]\n  Left = -12 end"),
            (std::vector<String>{u"sym:object", u"sym:Form1", u":::", u"sym:TForm1", u"sym:Font.Style", u"=:=",
                                 u"[:[", u"sym:fsBold", u",:,", u"sym:fsItalic", u"]:]", u"sym:Left", u"=:=",
                                 u"int:-12", u"sym:end"}));
  EXPECT_EQ(Tokens(u"(1.5 2E3 -0.25e-2 7 $FF) < > { }"),
            (std::vector<String>{u"(:(", u"flt:1.5", u"flt:2E3", u"flt:-0.25e-2", u"int:7", u"int:$FF", u"):)",
                                 u"<:<", u">:>", u"{:{", u"}:}"}));
}

TEST(Parser, NumberValues) {
  TParser p(u"$FF -9223372036854775808 $FFFFFFFFFFFFFFFF 2.5 1e2 0.1");
  EXPECT_EQ(p.TokenInt(), 255);
  p.NextToken();
  // The lowest 64-bit value has no positive counterpart, so digits read as a signed number and
  // negated afterwards would overflow here.
  EXPECT_EQ(p.TokenInt(), INT64_MIN);
  p.NextToken();
  EXPECT_EQ(p.TokenInt(), -1);  // sixteen hex digits wrap as in the class library
  p.NextToken();
  EXPECT_EQ(p.TokenFloat(), 2.5L);
  p.NextToken();
  EXPECT_EQ(p.TokenFloat(), 100.0L);
  p.NextToken();
  EXPECT_EQ(p.TokenFloat(), 0.1L);  // parsed at long double precision, not through double
}

// Short decimals take a shortcut (digits over an exact power of ten); it
// must give the very value of the full conversion at each precision, also
// where the digits or the power no longer fit it.
TEST(Parser, FloatShortcutGivesTheFullConversionsValue) {
  // Several texts sit just past a limit: 16777217 is 2^24 + 1, which a float cannot hold, and
  // 9007199254740993 is 2^53 + 1, which a double cannot hold. The digits of 18446744073709551615.5
  // taken without the point exceed 64 bits.
  for (const char* text : {"37.8", "-18.9", "0.1", "0.3", "132.28", "39530.803875497685000000", "-0.0", "0.000",
                           "7", "16777217", "9007199254740993", "9007199254740993.5", "0.30000000000000004",
                           "1.0000000000000000001", "123456789012345678.9", "18446744073709551615.5",
                           "0.0000000000000000000000000001", "3.4028235e38", "1e-5", "2.5E+3",
                           "00000000000000000001.25", "9999999999999999999.9"}) {
    SCOPED_TRACE(text);
    const std::string s(text);
    TParser p(String(s.begin(), s.end()));
    long double want_ext = 0;
    double want_double = 0;
    float want_single = 0;
    // Each precision is converted from the text itself. Narrowing the long double result instead
    // could round twice and give a different last bit.
    std::from_chars(s.data(), s.data() + s.size(), want_ext);
    std::from_chars(s.data(), s.data() + s.size(), want_double);
    std::from_chars(s.data(), s.data() + s.size(), want_single);
    EXPECT_EQ(p.TokenFloat(), want_ext);
    // 0.0 and -0.0 compare equal, so the sign of "-0.0" needs its own check.
    EXPECT_EQ(std::signbit(p.TokenFloat()), std::signbit(want_ext));
    EXPECT_EQ(p.TokenDouble(), want_double);
    EXPECT_EQ(p.TokenSingle(), want_single);
  }
}

TEST(Parser, StringLiterals) {
  struct Case {
    // A view keeps its length, so the expected value of the NUL case is one character long; a
    // plain pointer would end at the zero and compare as empty.
    std::u16string_view source;
    std::u16string_view value;
    char16_t token;
    const char* why;
  } cases[] = {
      {u"''", u"", toString, "empty string"},
      {u"'It''s'", u"It's", toString, "doubled quote"},
      {u"'Don'#39't'", u"Don't", toString, "quote as a code, as the writer puts it"},
      {u"'a'#13#10'b'", u"a\r\nb", toString, "codes between runs"},
      {u"#$41#66", u"AB", toString, "hex and decimal codes"},
      {u"#1052#1072#1082", u"\u041c\u0430\u043a", toWString, "Cyrillic as codes"},
      {u"'\u041c\u0430\u043a'", u"\u041c\u0430\u043a", toWString, "Cyrillic as text"},
      {u"#0", u"\0"sv, toString, "NUL inside a string"},
  };
  for (const Case& c : cases) {
    TParser p{String(c.source)};
    EXPECT_EQ(p.Token(), c.token) << c.why;
    EXPECT_EQ(p.TokenWideString(), c.value) << c.why;
    // The end must follow at once, which proves that quoted runs and character codes join into one
    // token: 'a'#13#10'b' is a single string of four characters.
    EXPECT_EQ(p.NextToken(), toEOF) << c.why;
  }
}

TEST(Parser, Errors) {
  struct Case {
    const char16_t* source;
    const char16_t* message;
  } cases[] = {
      {u"a\n'open\n", u"Line 2: Unterminated string"},
      {u"\r\n\r\n#x", u"Line 3: Invalid character code"},
      {u"#65536", u"Line 1: Character code out of range"},
      {u"99999999999999999999", u"Line 1: Number out of range"},
      {u"Font.", u"Line 1: Identifier expected after '.'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.source), c.message) << String(c.source).size();

  TParser p(u"x\r= 1");
  p.NextToken();
  EXPECT_EQ(p.SourceLine(), 2);  // a lone CR ends a line
  try {
    p.CheckToken(toSymbol);
    FAIL();
  } catch (const EParserError& e) {
    EXPECT_EQ(e.Message(), u"Line 2: Identifier expected but '=' found");
  }
  p.NextToken();
  try {
    p.CheckTokenSymbol(u"end");
    FAIL();
  } catch (const EParserError& e) {
    EXPECT_EQ(e.Message(), u"Line 2: 'end' expected but '1' found");
  }
}

TEST(Parser, Binary) {
  TParser p(u"{ 0A0b\n  FF } x");
  std::vector<uint8_t> bytes;
  // Starts on '{' and ends with '}' as the current token. Blanks and line breaks may stand between
  // the digits, and either letter case is accepted.
  p.HexToBinary(bytes);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x0A, 0x0B, 0xFF}));
  EXPECT_EQ(p.Token(), u'}');
  EXPECT_TRUE(p.NextToken() == toSymbol && p.TokenSymbolIs(u"X"));

  // In turn: an odd number of digits, a character that is no hex digit, and a block without its
  // closing brace.
  for (const char16_t* bad : {u"{ABC}", u"{AB x}", u"{AB"}) {
    TParser q(bad);
    EXPECT_THROW(q.HexToBinary(bytes), EParserError) << String(bad).size();
  }
}
