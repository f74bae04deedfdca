#include "script/parser.h"

#include <gtest/gtest.h>

namespace script {
namespace {

TEST(Parser, NumbersAsTheScannerReadsThem) {
  struct Case {
    const char16_t* text;
    const char16_t* hex;
    const char16_t* number;
    const char16_t* rest;  // what GetChar/GetWord would see next
  } cases[] = {
      {u"0x1F", u"0x", u"$1F", u""},       // prefix replaced by "$"
      {u"0X1F", u"0x", u"0", u"X1F"},      // the prefix is compared exactly
      {u"1..5", u"$", u"1", u"..5"},       // a full stop without digits is no fraction
      {u"3.", u"$", u"3", u"."},
      {u"1e5", u"$", u"1e5", u""},
      {u"2.5E-3x", u"$", u"2.5E-3", u"x"},
      {u"7e+", u"$", u"7", u"e+"},         // a failed exponent is not consumed
      {u"$FF", u"$", u"$FF", u""},
      {u"$", u"$", u"", u"$"},             // a lone prefix is no number
  };
  for (const auto& c : cases) {
    TqsParser p;
    p.SetHexSequence(c.hex);
    p.SetText(c.text);
    EXPECT_EQ(p.GetNumber(), String(c.number)) << platform::StringToUtf8(c.text);
    EXPECT_EQ(p.Text().substr(static_cast<size_t>(p.Position() - 1)), String(c.rest));
  }
}

TEST(Parser, StringLiterals) {
  struct Case {
    const char16_t* text;
    bool special_str_char;
    const char16_t* value;
  } cases[] = {
      {u"'it''s'", false, u"'it's'"},
      {u"''''", false, u"'''"},
      {u"'A'#13#10'B'", false, u"'A\r\nB'"},
      {u"#$41#66", false, u"'AB'"},
      {u"#128512#$1F600", false, u"'\U0001F600\U0001F600'"},  // past U+FFFF: a surrogate pair
      {u"'\\x1F600'", true, u"'\U0001F600'"},
      {u"#$110000#99999999999", false, u"'\uFFFD\uFFFD'"},  // codes of no character
      {u"'tab\there'", false, u"'tab\there'"},
      {u"'a\\'b'", true, u"'a'b'"},        // backslash escapes the quote
      {u"'\\n\\x41\\\\'", true, u"'\nA\\'"},
      {u"''", true, u"''"},
      {u"'no\r\nend'", false, u""},        // a line break ends no string
      {u"'open", false, u""},
  };
  for (const auto& c : cases) {
    TqsParser p;
    p.SetSpecStrChar(c.special_str_char);
    p.SetText(c.text);
    EXPECT_EQ(p.GetString(), String(c.value)) << platform::StringToUtf8(c.text);
  }
  TqsParser p;
  p.SetText(u"  'x\ny'");
  EXPECT_EQ(p.GetString(), u"");
  EXPECT_EQ(p.Position(), 3);  // after the blanks, where the literal would have begun
}

TEST(Parser, CommentsAndContinuations) {
  TqsParser p;
  p.SetCommentLine2(u"rem");
  p.SetText(u"remark = 1\nREM x // tail\n{ block } (* other *) end");
  EXPECT_EQ(p.GetWord(), u"REM");
  EXPECT_EQ(p.GetWord(), u"x");
  EXPECT_EQ(p.GetWord(), u"end");

  TqsParser q;
  q.SetSkiPChar(u"_");
  q.SetText(u"a _\r\n b _c");
  EXPECT_EQ(q.GetWord(), u"a");
  EXPECT_EQ(q.GetWord(), u"b");
  EXPECT_EQ(q.GetWord(), u"c");  // a leading underscore is taken as a continuation

  TqsParser r;
  r.SetText(u"x { never closed");
  EXPECT_EQ(r.GetWord(), u"x");
  EXPECT_EQ(r.GetWord(), u"");
  EXPECT_EQ(r.Position(), r.Size() + 1);
}

TEST(Parser, LineEndsWithoutSkipEOL) {
  TqsParser p;
  p.SetSkipEOL(false);
  p.SetText(u"a // note\r\nb");
  EXPECT_EQ(p.GetWord(), u"a");
  EXPECT_TRUE(p.GetEOL());
  EXPECT_EQ(p.GetWord(), u"b");
  EXPECT_FALSE(p.GetEOL());
}

TEST(Parser, WordsIdentifiersAndKeywords) {
  TqsParser p;
  p.AddKeyword(u"begin");
  p.SetText(u"BEGIN caf\u00E9 9x _y");
  EXPECT_EQ(p.GetIdent(), u"");  // a keyword, in any case
  EXPECT_EQ(p.GetIdent(), u"caf\u00E9");
  EXPECT_EQ(p.GetWord(), u"");  // no word starts with a digit
  EXPECT_EQ(p.GetNumber(), u"9");
  EXPECT_EQ(p.GetWord(), u"x");
  EXPECT_EQ(p.GetWord(), u"_y");
  EXPECT_TRUE(p.IsKeyWord(u"Begin"));
  p.SetCaseSensitive(true);
  EXPECT_FALSE(p.IsKeyWord(u"Begin"));
}

TEST(Parser, PositionsAsLineAndColumn) {
  TqsParser p;
  p.SetText(u"ab\ncd\n");
  EXPECT_EQ(p.GetXYPosition(), u"1:1");
  p.SetPosition(3);  // the line feed ending line 1
  EXPECT_EQ(p.GetXYPosition(), u"1:3");
  p.SetPosition(4);
  EXPECT_EQ(p.GetXYPosition(), u"2:1");
  EXPECT_EQ(p.GetPlainPosition({2, 2}), 5);
  EXPECT_EQ(p.GetPlainPosition({1, 0}), -1);
  EXPECT_EQ(p.GetPlainPosition({1, 9}), -1);
}

TEST(Parser, EmbeddedExpressionText) {
  TqsParser p;
  p.SetText(u"<a > '>' [x]> rest");
  p.SetPosition(2);
  EXPECT_EQ(p.GetFRString(), u"a ");
  p.SetText(u"<'>' [x] <y>> rest");
  p.SetPosition(2);
  EXPECT_EQ(p.GetFRString(), u"'>' [x] <y>");
}

}  // namespace
}  // namespace script
