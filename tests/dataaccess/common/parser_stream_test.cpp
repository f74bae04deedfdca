#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataaccess/common/clr_classes.h"
#include "dataaccess/common/sql_parser.h"
#include "platform/classes/memory_stream.h"
#include "platform/core/exception.h"

using namespace dataaccess;

namespace {

struct Scanned {
  int code;
  String text;
  int64_t prev_pos, curr_pos, line, col;
  bool operator==(const Scanned&) const = default;
};

std::vector<Scanned> Scan(TParser& p) {
  std::vector<Scanned> out;
  String text;
  for (int code; (code = p.GetNext(text)) != lxEnd;)
    out.push_back({code, text, p.PrevPos(), p.CurrPos(), p.CurrLine(), p.CurrCol()});
  return out;
}

// SQL of about `size` UTF-16 units with Cyrillic names, strings and comments
// whose multi-byte characters fall across every 64 KB boundary.
String BigScript(size_t size) {
  String s;
  int i = 0;
  while (s.size() < size) {
    s += u"select \u0438\u043C\u0435" + platform::Utf8ToString(std::to_string(i)) +
         u", 'a\u0436\u0431' from t -- \u043A\u043E\u043C\r\n";
    ++i;
  }
  return s;
}


}  // namespace

TEST(ParserStream, Utf8StreamLexesLikeTheString) {
  const String text = BigScript(300000);
  TSQLParser from_text(text);
  const std::vector<Scanned> expected = Scan(from_text);

  // Each start offset shifts where the 64 KB blocks cut the characters.
  for (const int shift : {0, 1, 2}) {
    TBytes bytes(static_cast<size_t>(shift), ' ');
    const TBytes body = Encoding::UTF8()->GetBytes(text);
    bytes.insert(bytes.end(), body.begin(), body.end());
    platform::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(shift);  // the parser starts at the stream's position
    TSQLParser from_stream(stream, Encoding::UTF8());
    const std::vector<Scanned> got = Scan(from_stream);
    ASSERT_EQ(got.size(), expected.size()) << shift;
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << shift << " lexeme " << i;
    // The text ends where the decoded stream ends: nothing is read past it.
    EXPECT_EQ(from_stream.CurrPos(), static_cast<int64_t>(text.size()));
  }
}

TEST(ParserStream, Utf16AndAnsiStreams) {
  const String text = BigScript(100000);
  TSQLParser from_text(text);
  const std::vector<Scanned> expected = Scan(from_text);
  for (Encoding* encoding : {Encoding::Unicode(), Encoding::GetEncoding(1251)}) {
    const TBytes bytes = encoding->GetBytes(text);
    platform::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    TSQLParser p(stream, encoding);
    EXPECT_EQ(Scan(p), expected) << encoding->CodePage();
  }
}

TEST(ParserStream, Utf16CharactersSplitAcrossBlocks) {
  // Characters outside the BMP (surrogate pairs) as well: an odd start
  // offset cuts bytes, an even one may cut a pair, in both byte orders.
  String text = BigScript(150000);
  for (size_t at = text.find(u"-- "); at != String::npos; at = text.find(u"-- ", at + 5))
    text.insert(at + 3, u"\U0001F600");
  TSQLParser from_text(text);
  const std::vector<Scanned> expected = Scan(from_text);
  for (Encoding* encoding : {Encoding::Unicode(), Encoding::GetEncoding(1201)}) {
    for (const int shift : {0, 1, 2, 3}) {
      TBytes bytes(static_cast<size_t>(shift), ' ');
      const TBytes body = encoding->GetBytes(text);
      bytes.insert(bytes.end(), body.begin(), body.end());
      platform::TMemoryStream stream;
      stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      stream.SetPosition(shift);
      TSQLParser p(stream, encoding);
      EXPECT_EQ(Scan(p), expected) << encoding->CodePage() << " shifted " << shift;
    }
  }
}

TEST(ParserStream, LexemesLongerThanABlockComeBackWhole) {
  String text = u"x '";
  text += String(200000, u'\u0436');
  text += u"' y";
  const TBytes bytes = Encoding::UTF8()->GetBytes(text);
  platform::TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  TSQLParser p(stream, Encoding::UTF8());
  String lexeme;
  EXPECT_EQ(p.GetNext(lexeme), lxIdentifier);
  EXPECT_EQ(p.GetNext(lexeme), lxString);
  EXPECT_EQ(lexeme.size(), 200000u);
  EXPECT_EQ(p.GetNext(lexeme), lxIdentifier);
  EXPECT_EQ(lexeme, u"y");
  EXPECT_EQ(p.GetNext(lexeme), lxEnd);
}
