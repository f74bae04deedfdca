// The RTF document tree over a hand-written document: tables, searching,
// the steps that merge a rich text into another document, writing back,
// truncated input and the errors.
#include "report/export/rtf/gml_rtf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace report {
namespace {

const char* const kDocument =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman\\fcharset204 Times New Roman;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}\r\n"
    "{\\*\\generator hand;}\\viewkind4\\uc1\\pard\\f0\\fs20 Plain \\b bold\\b0\\par\r\n"
    "\\pard\\cf2\\f1 \\'e0\\~x\\{\\}\\\\ \\cf1 red\\par\r\n}";

std::vector<std::string> Headers(const std::vector<TGmlRtfNode*>& nodes) {
  std::vector<std::string> out;
  for (TGmlRtfNode* n : nodes) out.push_back(n->Header());
  return out;
}

TEST(GmlRtf, HandWrittenDocumentGivesItsTablesAndWritesBackUnchanged) {
  TGmlRtf doc(kDocument);
  EXPECT_EQ(doc.Root()->SerializeToString(), kDocument);
  EXPECT_EQ(doc.Root()->NodesCount(), 1);
  ASSERT_EQ(doc.FontsCount(), 2);
  EXPECT_EQ(doc.Font(1)->Name(), "Times New Roman");
  EXPECT_EQ(doc.Font(1)->Index(), 1);
  EXPECT_EQ(doc.Font(1)->Charset(), 204);
  EXPECT_EQ(doc.Font(2), nullptr);
  ASSERT_EQ(doc.ColorsCount(), 3);
  EXPECT_EQ(doc.Color(0)->Serialize(), "");
  EXPECT_EQ(doc.Color(2)->Serialize(), "\\red0\\green0\\blue128");
  // Control words carry their parameters; hex bytes and symbols have their nodes.
  auto* fs = static_cast<TGmlRtfControl*>(doc.Root()->Find("fs"));
  ASSERT_NE(fs, nullptr);
  EXPECT_EQ(fs->Value(), 20);
  EXPECT_THROW((void)static_cast<TGmlRtfControl*>(doc.Root()->Find("b"))->Value(), EGmlRtfError);
  std::vector<TGmlRtfNode*> all = doc.Root()->FindAll("", 0);
  int numbers = 0, symbols = 0;
  for (TGmlRtfNode* n : all) {
    if (auto* h = dynamic_cast<TGmlRtfNumber*>(n)) numbers += h->FValue == 0xE0;
    symbols += dynamic_cast<TGmlRtfSymbol*>(n) != nullptr;
  }
  EXPECT_EQ(numbers, 1);
  EXPECT_EQ(symbols, 5);  // \* \~ \{ \} \\ .
  EXPECT_EQ(doc.Root()->FindAll("", 3).size(), 3u);
  EXPECT_EQ(Headers(doc.Root()->FindAll("pard", 0)), (std::vector<std::string>{"pard", "pard"}));
}

TEST(GmlRtf, BodyMergesIntoAnotherDocumentWithItsReferencesRenumbered) {
  // What the RTF export does with a rich text: from the first paragraph
  // reset on, without paragraph resets, fonts and colours renumbered.
  TGmlRtf doc(kDocument);
  TGmlRtfNode* pard = doc.Root()->Find("pard");
  ASSERT_NE(pard, nullptr);
  auto* parent = static_cast<TGmlRtfNode*>(pard->FParent);
  const int first = pard->SelfSubIndex();
  for (TGmlRtfNode* p : doc.Root()->FindAll("pard", 0)) p->Remove(true);
  TGmlRtfGroup body;
  body.FDoc = &doc;
  body.FSubNodes = parent->Select(first, -1);
  for (TGmlRtfNode* f : body.FindAll("f", 0)) static_cast<TGmlRtfControl*>(f)->SetValue(static_cast<TGmlRtfControl*>(f)->Value() + 5);
  for (TGmlRtfNode* cf : body.FindAll("cf", 0)) static_cast<TGmlRtfControl*>(cf)->SetValue(7);
  EXPECT_EQ(body.SerializeToString(), "{\\f5\\fs20 Plain \\b bold\\b0\\par\r\n\\cf7\\f6 \\'e0\\~x\\{\\}\\\\ \\cf7 red\\par\r\n}");
  // The document still holds the removed resets: its own writing lost them.
  EXPECT_EQ(doc.Root()->FindAll("pard", 0).size(), 0u);
}

TEST(GmlRtf, TruncatedInputEndsTheParseQuietly) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"{\\rtf1 ab\\'4", "{\\rtf1 ab}"},       // hex byte cut short
      {"{\\rtf1 ab}}tail", "{\\rtf1 ab}"},     // a closing brace too many
      {"{\\b x\\", "{\\b x}"},                 // backslash at the end
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const auto& c : cases) {
    TGmlRtf doc(c.text);
    EXPECT_EQ(doc.Root()->SerializeToString(), c.written) << c.text;
  }
  // Nesting deeper than the parser follows stops there, without recursion.
  TGmlRtf deep(std::string(100000, '{') + "x");
  EXPECT_LT(deep.Root()->FindAll("", 0).size(), 1000u);
}

TEST(GmlRtf, ErrorsNameTheirCause) {
  auto message = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const EGmlRtfError& e) {
      return platform::StringToUtf8(e.Message());
    }
    return "no error";
  };
  TGmlRtf doc("{\\b x}");
  EXPECT_EQ(message([&] { (void)doc.Char(6); }), "The specified index 6 is out of bounds [0, 5]");
  EXPECT_EQ(message([&] { (void)doc.Root()->Node(0)->Select(1, 0); }), "Invalid range of subnodes [1, 0]");
  EXPECT_EQ(message([&] { (void)doc.Root()->Node(0)->Select(0, 2); }), "Invalid range of subnodes [0, 2]");
  EXPECT_EQ(message([] { TGmlRtf d("{\\fs2147483648 x}"); }), "RTF control word parameter at 4 is out of range");
  EXPECT_EQ(message([] { TGmlRtf d("{\\li-2147483648 x}"); }), "no error");
  EXPECT_EQ(message([] { TGmlRtf d("{\\colortbl;\\red1\\green2;}"); }), "Malformed RTF colour table at 23");
  EXPECT_EQ(message([] { TGmlRtf d("{\\colortbl;\\red1\\red2\\green2\\blue3;}"); }), "Malformed RTF colour table at 16");
  TGmlRtfNode* b = doc.Root()->Find("b");
  EXPECT_EQ(message([&] { (void)static_cast<TGmlRtfControl*>(b)->Value(); }), "RTF control word doesn't have a value");
  static_cast<TGmlRtfControl*>(b)->SetValue(0);
  EXPECT_EQ(static_cast<TGmlRtfControl*>(b)->Value(), 0);
  b->FParent->FSubNodes.clear();
  EXPECT_EQ(message([&] { (void)b->SelfSubIndex(); }), "RTF node is not contained in the list of parent's subnodes");
  EXPECT_EQ(doc.Copy(3, 100), " x}");
  EXPECT_EQ(doc.Copy(2, 0), "");
}

}  // namespace
}  // namespace report
