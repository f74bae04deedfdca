/*
 * Checks the XML document and its items in memory, without files. Text goes in through
 * LoadFromBytes or SetText and comes out through SaveToBytes, Text and PropValue. An item keeps
 * its attributes as one text, which PropValue searches and SetPropValue edits. The tests cover
 * escaping, lenient and refused input, the nesting limit, the exact layout written, and how items
 * belong to their parents.
 */
#include "script/xml_document.h"

#include <gtest/gtest.h>

#include "platform/core/sysexcept.h"

namespace script {
namespace {

// Uses a second document for reading, so the value can only come from the written bytes.
String Reload(const String& value) {
  TqsXMLDocument doc;
  doc.Root()->SetName(u"root");
  doc.Root()->SetPropValue(u"v", value);
  std::string bytes = doc.SaveToBytes();
  TqsXMLDocument back;
  back.LoadFromBytes(bytes);
  return back.Root()->PropValue(u"v");
}

TEST(XMLDocument, AttributeValuesSurviveWritingAndReading) {
  const char16_t* values[] = {
      u"a&b",                 // a lone ampersand
      u"&quot;",              // a named form in the value itself
      u"a&#65;b",             // text that looks like a character reference
      u"x<y>z",               // angle brackets
      u"say \"hi\"",          // double quotes
      u"one\r\ntwo",          // line breaks
      u"\u0453\u045C \u00E4", // characters beyond ASCII
  };
  for (const char16_t* v : values) EXPECT_EQ(Reload(v), String(v)) << platform::StringToUtf8(v);
}

// References are written in decimal, so "<" becomes 60 and "&" becomes 38. Reading also takes
// named forms and hexadecimal marked with $: $3E is 62, the ">" sign.
TEST(XMLDocument, EscapingWritesCharacterReferences) {
  EXPECT_EQ(qsXMLEscape(u"x<y"), u"x&#60;y");
  EXPECT_EQ(qsXMLEscape(u"a&b\""), u"a&#38;b&#34;");
  EXPECT_EQ(qsXMLUnescape(u"&quot;&#60;&#$3E;"), u"\"<>");
  // 128512 and $1F600 are the same character. -1 and 1114112, one past the last Unicode code point
  // 0x10FFFF, become the replacement character instead of raising.
  EXPECT_EQ(qsXMLUnescape(u"&#128512;&#$1F600;&#-1;&#1114112;"), u"\U0001F600\U0001F600\uFFFD\uFFFD");
  EXPECT_EQ(qsXMLUnescape(u"a&b &#65"), u"a&b &#65");  // no semicolon: left alone
  EXPECT_THROW((void)qsXMLUnescape(u"&#zz;"), platform::EConvertError);
}

// Replacing keeps the attribute's place among the others; a new one goes to the end, with a space
// only if something precedes it.
TEST(XMLDocument, SetPropValueReplacesInPlaceOrAppends) {
  TqsXMLItem item;
  item.SetText(u"L=\"1\" W=\"2\" T=\"3\"");
  item.SetPropValue(u"W", u"5");
  EXPECT_EQ(item.Text(), u"L=\"1\" W=\"5\" T=\"3\"");
  TqsXMLItem empty;
  empty.SetPropValue(u"W", u"5");
  EXPECT_EQ(empty.Text(), u"W=\"5\"");
  empty.SetPropValue(u"X", u"6");
  EXPECT_EQ(empty.Text(), u"W=\"5\" X=\"6\"");
}

TEST(XMLDocument, PropValueMatchesWholeNamesWithoutCase) {
  TqsXMLItem item;
  item.SetText(u"W=\"1\" AW=\"2\"");
  EXPECT_EQ(item.PropValue(u"w"), u"1");
  // The name W also ends AW, so a plain text search would find it here. A missing attribute reads
  // as an empty string.
  item.SetText(u"AW=\"2\"");
  EXPECT_FALSE(item.PropExists(u"W"));
  EXPECT_EQ(item.PropValue(u"W"), u"");
}

TEST(XMLDocument, ReaderAcceptsTheWrittenSubset) {
  TqsXMLDocument doc;
  doc.LoadFromBytes(
      "<?xml version=\"1.0\"?>\n<!-- a comment -->\n<root a=\"1\">text<leaf/>\n<leaf b=\"2\" />"
      "<!-- between --><node><x/></node>");  // the root's end tag is missing
  TqsXMLItem* root = doc.Root();
  EXPECT_EQ(root->Name(), u"root");
  EXPECT_EQ(root->PropValue(u"a"), u"1");
  // Two leaf elements and node; the text and the comment do not count as items.
  ASSERT_EQ(root->Count(), 3);
  EXPECT_EQ(root->ItemAt(0)->Count(), 0);
  EXPECT_EQ(root->ItemAt(1)->PropValue(u"b"), u"2");
  EXPECT_EQ(root->ItemAt(2)->ItemAt(0)->Name(), u"x");
}

TEST(XMLDocument, MalformedInputRaises) {
  const char* bad[] = {
      "<root/>",                                      // no header
      "<?xml version=\"1.0\"?><root a=\"<\"/>",        // '<' inside a tag
      "<?xml version=\"1.0\"?><root><a></b></root>",  // end tag of another element
      "<?xml version=\"1.0\"?><root",                 // stream ends inside a tag
  };
  for (const char* text : bad) {
    TqsXMLDocument doc;
    EXPECT_THROW(doc.LoadFromBytes(text), platform::Exception) << text;
  }
}

std::string Nested(int depth) {
  std::string text = "<?xml version=\"1.0\"?>";
  for (int i = 0; i < depth; ++i) text += "<a>";
  for (int i = 0; i < depth; ++i) text += "</a>";
  return text;
}

TEST(XMLDocument, NestingIsLimited) {
  TqsXMLDocument doc;
  doc.LoadFromBytes(Nested(1000));
  int depth = 0;
  // Counts steps below the root, so 1000 nested elements give 999.
  for (TqsXMLItem* item = doc.Root(); item->Count() > 0; item = item->ItemAt(0)) ++depth;
  EXPECT_EQ(depth, 999);
  // Once a stack overflow: a clear error now.
  try {
    doc.LoadFromBytes(Nested(50000));
    FAIL() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(platform::StringToUtf8(e.Message()), "Invalid file format: elements nested deeper than 1024");
  }
}

TEST(XMLDocument, AutoIndentPutsEachTagOnItsLine) {
  TqsXMLDocument doc;
  doc.SetAutoIndent(true);
  doc.Root()->SetName(u"a");
  TqsXMLItem* b = doc.Root()->Add();
  b->SetName(u"b");
  b->Add()->SetName(u"c");
  // Each level is indented by two spaces, and an element without children is written in the short
  // form.
  EXPECT_EQ(doc.SaveToBytes(), "<?xml version=\"1.0\"?>\r\n<a>\r\n  <b>\r\n    <c/>\r\n  </b>\r\n</a>\r\n");
  doc.SetAutoIndent(false);
  EXPECT_EQ(doc.SaveToBytes(), "<?xml version=\"1.0\"?><a><b><c/></b></a>");
}

TEST(XMLDocument, ItemsMoveBetweenParentsAndCopyDeeply) {
  TqsXMLItem a, b;
  TqsXMLItem* x = a.Add();
  x->SetName(u"x");
  x->Add()->SetName(u"y");
  // An item has one parent at a time, so adding x to b also takes it out of a.
  b.AddItem(x);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(b.Count(), 1);
  EXPECT_EQ(x->Parent(), &b);
  TqsXMLItem copy;
  copy.Assign(&b);
  EXPECT_EQ(copy.ItemAt(0)->ItemAt(0)->Name(), u"y");
  // Assign builds new items, so the copy shares none with b.
  EXPECT_NE(copy.ItemAt(0), x);
  EXPECT_EQ(b.FindItem(u"X"), x);
  // A name that is not found yields an item with that name, not null.
  EXPECT_EQ(b.FindItem(u"z")->Name(), u"z");
  EXPECT_THROW((void)b.ItemAt(5), platform::EListError);
}

}  // namespace
}  // namespace script
