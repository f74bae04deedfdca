/*
 * Exercises an XML document model from escaping attribute text to moving parts of the tree out to
 * disk. Most tests feed bytes to Load, compare the tree through Dump and turn it back into bytes
 * with Save. An item keeps its attributes as one escaped text, from which single values are looked
 * up and changed. Items marked unloadable may have their children in the source stream or a
 * temporary file, and LoadItem has to bring them back before they are used. Some tests depend on
 * the process-wide ANSI page or format settings.
 */
#include "report/model/xml_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/classes/file_stream.h"
#include "platform/classes/memory_stream.h"
#include "platform/core/codepage.h"
#include "platform/core/datetime.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/path_str.h"
#include "platform/core/sysexcept.h"
#include "platform/core/variant.h"
#include "report/model/xml_reader.h"
#include "tests/platform/classes/scratch_dir.h"

namespace report {
namespace {

using namespace platform;
using platform::testing::ScratchDir;
namespace fs = std::filesystem;

std::string U8(const String& s) { return StringToUtf8(s); }

// Returns an owning pointer so that a caller can keep the stream for a plain load or release it to
// a document that goes on reading from it. The position is set to the start.
std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// Rewinds before reading, because a stream that was just written stands at its end.
std::string Bytes(TStream& stream) {
  std::string out(static_cast<std::size_t>(stream.Size()), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(out.data(), static_cast<std::int64_t>(out.size()));
  return out;
}

std::string Save(TqvxXMLDocument& doc) {
  TMemoryStream stream;
  doc.SaveToStream(&stream);
  return Bytes(stream);
}

// The stream is destroyed on return. That suits a full load, which needs nothing from it later; a
// partial load needs a stream that outlives the call.
void Load(TqvxXMLDocument& doc, const std::string& bytes) {
  auto stream = StreamOf(bytes);
  doc.LoadFromStream(stream.get());
}

// A compact picture of a subtree: name[text]{children}, values as =value.
std::string Dump(TqvxXMLItem* item) {
  // Children of an unloaded item are not fetched, so such an item shows its name and attributes
  // alone. A root without a name starts directly with the brace.
  std::string out = U8(item->Name());
  if (!item->Text().empty()) out += "[" + U8(item->Text()) + "]";
  if (!item->Value().empty()) out += "=" + U8(item->Value());
  if (item->Count() > 0) {
    out += "{";
    for (int i = 0; i < item->Count(); ++i) out += (i ? "," : "") + Dump(item->ItemAt(i));
    out += "}";
  }
  return out;
}

// Opened in binary mode so that line breaks are compared exactly as stored.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The standalone attribute is what marks the current file form, so documents starting with this
// header are not taken for the old one.
const std::string kHeader = R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)";

// ---- Attribute text ---------------------------------------------------------------

TEST(XMLEscape, EscapesTheSixCharactersAsDecimalReferences) {
  const String long_text = u"0123456789012345678901234567890123456789 & end";
  // Characters that XML can carry become decimal references. Those it forbids are first moved into
  // the private use area and then written in hex: control 1 becomes E001, U+FFFE becomes E0FE, and
  // a lone surrogate D800 becomes E800.
  const struct {
    String in;
    String out;
    const char* why;
  } cases[] = {
      {u"a&b", u"a&#38;b", "short text"},
      {long_text, u"0123456789012345678901234567890123456789 &#38; end", "long text takes the other path"},
      {u"&quot;", u"&#38;quot;", "a literal &quot; keeps its ampersand"},
      {u"x&quot", u"x&#38;quot", "an incomplete &quot stays text"},
      {u"\r\n\"<>", u"&#13;&#10;&#34;&#60;&#62;", "line breaks, quote, angle brackets"},
      {u"\t'\u0416\u00ff", u"&#9;'\u0416\u00ff", "a tab becomes a reference; apostrophe and characters above 127 pass"},
      {String(u"a\0\x01\x1f\x7f", 5), u"a&#xE000;&#xE001;&#xE01F;\x7f", "controls XML forbids: hex references"},
      {u"a\uFFFE\uFFFFb\uFFFD", u"a&#xE0FE;&#xE0FF;b\uFFFD", "U+FFFE and U+FFFF XML forbids too"},
      {String(u"\xD800x\xDC00\xDBFF", 4), u"&#xE800;x&#xEC00;&#xEBFF;", "surrogates without their partner"},
      {u"\U0001F600\u0416", u"\U0001F600\u0416", "a surrogate pair passes"},
      {u"", u"", "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvxXMLEscape(c.in), c.out) << c.why;
}

TEST(XMLEscape, UnescapeDecodesOnceLeftToRight) {
  const struct {
    String in;
    String out;
    const char* why;
  } cases[] = {
      {u"&amp;lt;", u"&lt;", "a decoded ampersand is not decoded again"},
      {u"&foo;", u"&foo;", "unknown name stays"},
      {u"a&", u"a&", "lone ampersand at the end"},
      {u"&quot;&amp;&lt;&gt;", u"\"&<>", "named forms"},
      {u"&#65;&#1044;&#10;", u"A\u0414\n", "decimal references, one unit each"},
      {u"&#x41;", u"A", "hexadecimal reference"},
      {u"&#128512;", u"\U0001F600", "a code above U+FFFF becomes a surrogate pair"},
      {u"a&#12", u"a&#12", "no semicolon: left as it is"},
      {u"&#1", u"&#1", "too short for a reference"},
      {u"\u0416&#38;\u0416", u"\u0416&\u0416", "references between other characters"},
  };
  // A reference that is unknown, too short or without its semicolon stays as text. 128512 is hex
  // 1F600, above U+FFFF, so it yields two units.
  for (const auto& c : cases) EXPECT_EQ(qvxXMLUnescape(c.in), c.out) << c.why;

  // A reference closed by a semicolon but without a valid number raises. 1114112 is hex 110000,
  // one above the last Unicode code.
  for (const String& bad : {String(u"&#1a;"), String(u"&#;x"), String(u"&#1114112;"), String(u"&#-1;")})
    EXPECT_THROW((void)qvxXMLUnescape(bad), EConvertError) << U8(bad);
}

TEST(XMLEscape, RoundTripsEveryText) {
  // Control 1 is written as a reference to E001, so a real U+E001 in the same string must stay
  // distinguishable from it, or one would come back as the other. The last string mixes single
  // surrogates with a whole pair in the middle.
  for (const String& s : {String(u"plain"), String(u"a\"b'c<d>e&f\r\ng"), String(u"\u041c\u0430\u043a & \u0416"),
                          String(u"&#38;"), String(u"&&&"), String(u"&quot;\t\x01\x0b\x1f\uE001"),
                          String(u"\0", 1), String(u"\uFFFF\xD83D\xD83D\xDE00\xDE00\uFFFE\uE0FE\uE800", 8)})
    EXPECT_EQ(qvxXMLUnescape(qvxXMLEscape(s)), s) << U8(s);
}

TEST(XMLEscape, VariantToXMLText) {
  // The expected decimal comma and the day.month.year order come from these settings, so they are
  // reset first.
  FormatSettings() = DefaultFormatSettings();
  // The added 0.75 is a time of 18:00, which must not appear in the result.
  const TDateTime day = EncodeDate(2024, 2, 29) + 0.75;
  // A Currency holds ten-thousandths, so the raw 25000 is 2.5. Types without a conversion, such as
  // the 64-bit integer and the word, give an empty text and no error.
  const struct {
    Variant value;
    String out;
    const char* why;
  } cases[] = {
      {Variant(42), u"42", "integer"},
      {Variant(short(-7)), u"-7", "small integer"},
      {Variant(static_cast<unsigned char>(200)), u"200", "byte"},
      {Variant(1.5), u"1,5", "double with the system decimal separator"},
      {Variant(Currency{25000}), u"2,5", "currency"},
      {Variant::FromDate(day), u"29.02.2024", "date part in the short date format"},
      {Variant(String(u"a<b")), u"a&#60;b", "string escaped"},
      {Variant(AnsiString("x&y")), u"x&#38;y", "8-bit string escaped"},
      {Variant::FromOleStr(u"\""), u"&#34;", "OLE string escaped"},
      {Variant(true), u"1", "Boolean True"},
      {Variant(false), u"0", "Boolean False"},
      {Variant(static_cast<long long>(5)), u"", "64-bit integer"},
      {Variant(static_cast<unsigned short>(5)), u"", "word is not in the table"},
      {Variant(), u"", "empty"},
      {Variant::Null(), u"", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvxVariantToXMLText(c.value), c.out) << c.why;
}

// ---- Attributes on an item ---------------------------------------------------------

TEST(XMLItem, SetPropValueReplacesInPlaceOrAppends) {
  const struct {
    const char16_t* text;
    const char16_t* name;
    const char16_t* value;
    const char16_t* out;
    const char* why;
  } cases[] = {
      {uR"(L="1" W="2" T="3")", u"W", u"5", uR"(L="1" W="5" T="3")", "replaced in its place"},
      {u"", u"W", u"5", uR"(W="5")", "empty text"},
      {uR"(L="1")", u"W", u"5", uR"(L="1" W="5")", "appended after a blank"},
      {uR"(L="1" )", u"W", u"5", uR"(L="1" W="5")", "no second blank"},
      {uR"(w="2")", u"W", u"5", uR"(W="5")", "matched without case, written as given"},
      {uR"(AW="1")", u"W", u"x", uR"(AW="1" W="x")", "a name inside another does not match"},
      {uR"(a="1")", u"b", u"<\"&>", uR"(a="1" b="&#60;&#34;&#38;&#62;")", "value escaped"},
      {uR"(a="" b="2")", u"a", u"long value", uR"(a="long value" b="2")", "empty value replaced"},
  };
  // Reading back with the same name must return the value as it was before escaping, whatever form
  // the text took.
  for (const auto& c : cases) {
    TqvxXMLItem item;
    item.SetText(c.text);
    item.SetPropValue(c.name, c.value);
    EXPECT_EQ(U8(item.Text()), U8(c.out)) << c.why;
    EXPECT_EQ(item.PropValue(c.name), c.value) << c.why;
  }
}

TEST(XMLItem, PropValueExistsAndDelete) {
  TqvxXMLItem item;
  // SetText takes the attribute text as it is, already escaped; decoding happens when a value is
  // asked for.
  item.SetText(u"W=\"2\" AW=\"1\" \u0418\u043c\u0435=\"&#1044;&amp;\" e=\"\"");
  EXPECT_EQ(item.PropValue(u"w"), u"2");
  EXPECT_EQ(item.Prop(u"aw"), u"1");
  EXPECT_EQ(item.PropValue(u"\u0438\u041c\u0415"), u"\u0414&") << "Cyrillic name without case, value unescaped";
  EXPECT_TRUE(item.PropExists(u"E"));
  EXPECT_EQ(item.PropValue(u"e"), u"");
  // A missing attribute and an empty one both read as an empty string; PropExists tells them
  // apart.
  EXPECT_FALSE(item.PropExists(u"x"));
  EXPECT_EQ(item.PropValue(u"x"), u"");

  item.DeleteProp(u"aw");
  // The blank after the attribute goes with it, so the neighbours remain one blank apart. W, whose
  // name is the end of AW, is not touched.
  EXPECT_EQ(U8(item.Text()), "W=\"2\" \u0418\u043c\u0435=\"&#1044;&amp;\" e=\"\"");
  item.DeleteProp(u"w");
  EXPECT_EQ(U8(item.Text()), "\u0418\u043c\u0435=\"&#1044;&amp;\" e=\"\"");
  item.DeleteProp(u"e");
  // The last attribute has no blank after it, so the one before it is left over. SetPropValue
  // allows for that and does not add a second one.
  EXPECT_EQ(U8(item.Text()), "\u0418\u043c\u0435=\"&#1044;&amp;\" ");
  item.DeleteProp(u"missing");
  EXPECT_EQ(U8(item.Text()), "\u0418\u043c\u0435=\"&#1044;&amp;\" ");
}

// ---- The tree ------------------------------------------------------------------------

TEST(XMLItem, ChildrenMoveBetweenParentsAndAreOwned) {
  // The root is on the stack and owns the items below it; the pointers returned by Add are
  // borrowed.
  TqvxXMLItem root;
  TqvxXMLItem* a = root.Add();
  a->SetName(u"a");
  TqvxXMLItem* b = root.Add();
  b->SetName(u"B");
  TqvxXMLItem* c = a->Add();
  c->SetName(u"c");
  EXPECT_EQ(Dump(&root), "{a{c},B}");
  EXPECT_EQ(c->Root(), &root);
  EXPECT_EQ(root.Find(u"b"), 1);
  EXPECT_EQ(root.Find(u"c"), -1) << "only direct children";
  EXPECT_EQ(root.IndexOf(c), -1);
  EXPECT_EQ(c->IndexOf(a), -1) << "an item without children";

  root.AddItem(c);  // from a to root
  EXPECT_EQ(Dump(&root), "{a,B,c}");
  EXPECT_EQ(c->Parent(), &root);
  EXPECT_EQ(a->Count(), 0);
  // An item has one parent at a time, so adding it again first takes it out of its old place. The
  // count stays at three.
  root.AddItem(a);  // re-adding moves to the end
  EXPECT_EQ(Dump(&root), "{B,c,a}");
  root.InsertItem(0, a);
  EXPECT_EQ(Dump(&root), "{a,B,c}");

  EXPECT_EQ(root.FindItem(u"C"), c);
  // Unlike Find, which returns -1, FindItem creates a child with the wanted name at the end when
  // there is none.
  TqvxXMLItem* d = root.FindItem(u"d");
  EXPECT_EQ(Dump(&root), "{a,B,c,d}");
  // Deleting an item removes it from its parent's list; otherwise the root would delete it a
  // second time.
  delete d;  // leaves its parent
  EXPECT_EQ(Dump(&root), "{a,B,c}");

  EXPECT_THROW((void)root.ItemAt(3), EListError);
  EXPECT_THROW((void)a->ItemAt(0), EListError);
  EXPECT_THROW(root.InsertItem(7, new TqvxXMLItem), EListError);
}

TEST(XMLItem, OffsetKeepsFortyBits) {
  TqvxXMLItem item;
  // The values step past 31 bits, past 32 bits and up to the largest number that fits in 40 bits,
  // so a field cut short anywhere on the way would show.
  for (std::int64_t offset : {0LL, 3000000000LL, 5000000000LL, (1LL << 40) - 1}) {
    item.SetOffset(offset);
    EXPECT_EQ(item.Offset(), offset);
  }
}

// ---- Reading ---------------------------------------------------------------------------

TEST(XMLReader, ReadsElementsAttributesAndComments) {
  const struct {
    std::string body;
    std::string tree;
    const char* why;
  } cases[] = {
      {"<a/>", "a", "childless"},
      {R"(<a x="1"/>)", R"(a[x="1"])", "childless with attributes"},
      {R"(<a x="1" />)", R"(a[x="1" ])", "blank before the slash: the text keeps one blank"},
      {R"(<a x="1" >)", R"(a[x="1"])", "one trailing blank dropped; the end of data closes a"},
      {"<a><b><c/></b><d/></a>", "a{b{c},d}", "nested"},
      {"<A><b/></a>", "A{b}", "end tag without regard to case"},
      {"<a>text<b/>more</a>", "a{b}", "content is not read"},
      {"<a><!-- x > y <b/> --><b/><!----></a>", "a{b}", "comments skipped, even with > and < inside"},
      {"<a><b><c/>", "a{b{c}}", "missing end tags at the end of data"},
      {"\r\n  <a>\r\n  <b/>\r\n</a>\r\n", "a{b}", "line breaks and indentation"},
      {"<a q=\"\xd0\x96\"/>", "a[q=\"\xd0\x96\"]", "UTF-8 attribute text"},
      {"<a q=\"\xc0\xaf\"/>", "a", "attribute text that is not UTF-8 reads as empty"},
      {"<a q=\"" + std::string(9000, 'x') + "\xd0\x96\"/>", "a[q=\"" + std::string(9000, 'x') + "\xd0\x96\"]",
       "a tag longer than the read buffer"},
      {R"(<a x="1" LD="0"/>)", R"(a[x="1"])", "the unload marker in any case, after the attributes"},
      {R"(<a Ld="0" x="1"/>)", R"(a[x="1"])", "the unload marker first"},
      {R"(<a xld="0" y="ld=&#34;0&#34;"/>)", R"(a[xld="0" y="ld=&#34;0&#34;"])", "no marker without a blank before it"},
  };
  for (const auto& c : cases) {
    // Every case gets a new document and the current header. The load is a full one, so the unload
    // marker is taken out of the attribute text and the children stay in memory.
    TqvxXMLDocument doc;
    Load(doc, kHeader + c.body);
    EXPECT_EQ(Dump(doc.Root()), c.tree) << c.why;
    EXPECT_FALSE(doc.OldVersion()) << c.why;
  }
}

TEST(XMLReader, MalformedInputRaises) {
  const struct {
    std::string bytes;
    const char* why;
  } cases[] = {
      {"<a/>", "first tag is not the header"},
      {"", "no header at all"},
      {kHeader + "<a x=", "stream ends inside a tag"},
      {kHeader + "<a x=\"<\"/>", "'<' inside a tag"},
      {kHeader + "<a><b></c></a>", "end tag of another element"},
      {kHeader + "<a><!-- never closed", "stream ends inside a comment"},
      {kHeader + "<a><></a>", "a tag without a name"},
  };
  for (const auto& c : cases) {
    TqvxXMLDocument doc;
    // A plain try block is used because the message has to be checked as well as the type;
    // reaching ADD_FAILURE means that nothing was raised.
    try {
      Load(doc, c.bytes);
      ADD_FAILURE() << c.why;
    } catch (const TqvxInvalidXMLException& e) {
      EXPECT_EQ(U8(e.Message()), "Invalid file format") << c.why;
    }
  }
}

TEST(XMLReader, DeepNestingIsAFormatErrorNotACrash) {
  std::string body;
  // 100000 open tags would exhaust the call stack if every level were followed by recursion
  // without a limit, so the reader has to refuse the depth with its format error.
  for (int i = 0; i < 100000; ++i) body += "<a>";
  TqvxXMLDocument doc;
  EXPECT_THROW(Load(doc, kHeader + body), TqvxInvalidXMLException);
}

TEST(XMLReader, OldHeaderFormReadsAttributesInTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 1251);
  TqvxXMLDocument doc;
  // Version 1.0 without the standalone attribute is the old form here: the bytes C4 E0 are read in
  // page 1251 and give two Cyrillic letters.
  Load(doc, "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a t=\"\xc4\xe0\"/>");
  EXPECT_TRUE(doc.OldVersion());
  EXPECT_EQ(doc.Root()->PropValue(u"t"), u"\u0414\u0430");

  // The same document is loaded again and again, which shows that each load replaces the tree and
  // sets OldVersion anew.
  Load(doc, kHeader + "<a/>");
  EXPECT_FALSE(doc.OldVersion()) << "standalone= marks the current form";
  Load(doc, "<?xml version=\"1.1\"?><a/>");
  EXPECT_FALSE(doc.OldVersion()) << "only version 1.0 is old";

  // The header XML tools write: UTF-8 when the whole rest is UTF-8 (a
  // letter split between two 4 KiB blocks too), the old form otherwise.
  const std::string tool_header = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  // The reader checks from the end of the header on, 4 KiB at a time.
  const std::string split = "<a f=\"" + std::string(4096 - 6 - 1, 'x') + "\xD0\x94\xD0\xB0\"/>";
  // In the split case the opening of the tag takes 6 bytes and the x's 4089, so D0 is byte 4096,
  // the last of the first block, and 94 starts the next. In the last case a single bad byte in a
  // later comment switches the whole file to the ANSI page, and D0 94 becomes two characters.
  const struct {
    std::string body;
    bool old;
    String value;
  } cases[] = {
      {"<a t=\"\xD0\x94\xD0\xB0\"/>", false, u"\u0414\u0430"},
      {split, false, u""},
      {"<a t=\"\xC4\xE0\"/>", true, u"\u0414\u0430"},
      {"<a t=\"\xD0\x94\"/><!-- \xC4 -->", true, u"\u0420\u201D"},
  };
  for (const auto& c : cases) {
    Load(doc, tool_header + c.body);
    EXPECT_EQ(doc.OldVersion(), c.old) << c.body.size();
    // The split case has no attribute t, so for it the version alone is compared.
    if (!c.value.empty()) {
      EXPECT_EQ(doc.Root()->PropValue(u"t"), c.value);
    }
  }
}

TEST(XMLReader, LoadLeavesTheStreamAfterTheRootEndTag) {
  const std::string body = kHeader + "<a><b/></a>";
  auto stream = StreamOf(body + "<next/>");
  TqvxXMLDocument doc;
  doc.LoadFromStream(stream.get());
  // The reader takes data in blocks and may have read beyond the end tag, so it must put the
  // position back to where "<next/>" begins. Data stored behind the document can then be read by
  // others.
  EXPECT_EQ(stream->Position(), static_cast<std::int64_t>(body.size()));
}

// ---- Writing ---------------------------------------------------------------------------

TEST(XMLWriter, WritesHeaderTagsValuesAndIndentation) {
  TqvxXMLDocument doc;
  TqvxXMLItem* root = doc.Root();
  root->SetName(u"report");
  // SetPropValue escapes the ampersand and quotes itself, whereas SetText further down expects
  // text that is already in attribute form.
  root->SetPropValue(u"name", u"\u041e\u0434 & \"\u0434\u043e\"");
  TqvxXMLItem* page = root->Add();
  page->SetName(u"page0");
  page->SetUnloadable(true);
  TqvxXMLItem* memo = page->Add();
  memo->SetName(u"memo");
  memo->SetText(uR"(a="1")");
  memo->SetUnloadable(true);
  TqvxXMLItem* value = root->Add();
  value->SetName(u"v");
  // The leading blank is already there, and the writer must not put a second one after the tag
  // name.
  value->SetText(u" x=\"2\"");
  // A value is written between the tags without escaping, so the angle brackets appear in the
  // output as they are.
  value->SetValue(u"<raw>");
  root->Add()->SetName(u"empty");

  // The unload marker is added on writing, behind the item's other attributes, and is not part of
  // its text. An item without children or value is closed with a slash.
  EXPECT_EQ(Save(doc), kHeader +
                           "<report name=\"\xd0\x9e\xd0\xb4 &#38; &#34;\xd0\xb4\xd0\xbe&#34;\">"
                           "<page0 ld=\"0\"><memo a=\"1\" ld=\"0\"/></page0>"
                           "<v x=\"2\"><raw></v><empty/></report>");

  // Each level is indented by two blanks and every tag goes on its own line, except that a value
  // stays on one line with its tags, since added blanks would change it.
  doc.SetAutoIndent(true);
  EXPECT_EQ(Save(doc), kHeader +
                           "\r\n<report name=\"\xd0\x9e\xd0\xb4 &#38; &#34;\xd0\xb4\xd0\xbe&#34;\">\r\n"
                           "  <page0 ld=\"0\">\r\n"
                           "    <memo a=\"1\" ld=\"0\"/>\r\n"
                           "  </page0>\r\n"
                           "  <v x=\"2\"><raw></v>\r\n"
                           "  <empty/>\r\n"
                           "</report>\r\n");
}

TEST(XMLWriter, RoundTripKeepsTreeAndAttributes) {
  TqvxXMLDocument doc;
  doc.Root()->SetName(u"\u0440\u0435\u043f\u043e\u0440\u0442");  // a Cyrillic name, kept through cp1251
  for (int i = 0; i < 300; ++i) {  // more than one write block
    TqvxXMLItem* item = doc.Root()->Add();
    item->SetName(u"item");
    item->SetPropValue(u"n", String(1, static_cast<char16_t>(u'A' + i % 26)));
    item->SetPropValue(u"text", u"line 1\r\nline \"2\" & <3> \u0416\u00e9\t");
    if (i % 7 == 0) item->Add()->SetName(u"child");
  }
  // Saved without indentation, as the reference for both passes of the loop.
  const std::string first = Save(doc);
  for (bool indent : {false, true}) {
    TqvxXMLDocument copy;
    copy.SetAutoIndent(indent);
    doc.SetAutoIndent(indent);
    Load(copy, Save(doc));
    EXPECT_EQ(Dump(copy.Root()), Dump(doc.Root()));
    EXPECT_EQ(copy.Root()->ItemAt(299)->PropValue(u"text"), u"line 1\r\nline \"2\" & <3> \u0416\u00e9\t");
    // Indentation is a setting of the writer. With it off, the copy must give the same bytes as
    // the reference, which shows that line breaks and blanks between tags left nothing in the
    // tree.
    copy.SetAutoIndent(false);
    EXPECT_EQ(Save(copy), first);
  }
}

// ---- Unloadable items -------------------------------------------------------------------

// A report of `pages` unloadable pages with `objects` children each.
std::string PagedReport(int pages, int objects) {
  std::string body = kHeader + "<preparedreport>";
  for (int p = 0; p < pages; ++p) {
    // Odd pages have an attribute before the marker and even pages have the marker alone, so both
    // positions are covered.
    body += "<page" + std::to_string(p) + (p % 2 ? " w=\"210\" ld=\"0\">" : " ld=\"0\">");
    // The value combines page and object, as in 1049 for object 49 of page 1, so children read
    // from the wrong page would be noticed.
    for (int o = 0; o < objects; ++o) body += "<m t=\"" + std::to_string(p * 1000 + o) + "\"/>";
    body += "</page" + std::to_string(p) + ">";
  }
  return body + "</preparedreport>";
}

TEST(XMLUnload, PartialLoadKeepsPagesOnDiskUntilAsked) {
  const std::string source = PagedReport(3, 50);
  TqvxXMLDocument doc;
  // The document takes over the released stream, because with the second argument true it leaves
  // the pages' children there and reads them later.
  doc.LoadFromStream(StreamOf(source).release(), true);
  ASSERT_EQ(doc.Root()->Count(), 3);
  for (int p = 0; p < 3; ++p) {
    TqvxXMLItem* page = doc.Root()->ItemAt(p);
    // Regression: a page whose only attribute is the marker (ld="0" at the
    // start of the text) was not seen as unloadable and stayed in memory.
    EXPECT_TRUE(page->Unloadable()) << p;
    EXPECT_FALSE(page->Loaded()) << p;
    EXPECT_EQ(page->Count(), 0) << p;
    EXPECT_EQ(U8(page->Text()), p % 2 ? R"(w="210")" : "") << p;
  }

  TqvxXMLItem* page1 = doc.Root()->ItemAt(1);
  // Attributes stay in memory while the children are on disk, so they can be changed without
  // loading the page.
  page1->SetPropValue(u"w", u"297");  // changed while on disk
  doc.LoadItem(page1);
  EXPECT_TRUE(page1->Loaded());
  ASSERT_EQ(page1->Count(), 50);
  EXPECT_EQ(page1->ItemAt(49)->PropValue(u"t"), u"1049");
  EXPECT_EQ(page1->PropValue(u"w"), u"297") << "the text in memory wins";

  // Writing reads the unloaded pages back and drops them again; the changed
  // text of an unloaded page is written as it stands in memory.
  page1->Clear();
  // Clear drops the children from memory but the stored copy remains, so the page counts as
  // unloaded and can be read again.
  EXPECT_FALSE(page1->Loaded());
  std::string expected = source;
  // Only page 1 has a w attribute, so the first match is the right one; both texts are 7
  // characters long.
  expected.replace(expected.find("w=\"210\""), 7, "w=\"297\"");
  EXPECT_EQ(Save(doc), expected);
  EXPECT_EQ(page1->Count(), 0);
  EXPECT_FALSE(page1->Loaded());
  EXPECT_EQ(page1->PropValue(u"w"), u"297");

  // A full load keeps everything and removes the markers.
  TqvxXMLDocument full;
  Load(full, source);
  EXPECT_EQ(full.Root()->ItemAt(0)->Count(), 50);
  // After a full load the children no longer depend on a stream, so the pages stop being
  // unloadable.
  EXPECT_FALSE(full.Root()->ItemAt(0)->Unloadable());
  EXPECT_EQ(full.Root()->ItemAt(0)->Text(), u"");
}

TEST(XMLUnload, ItemsSwapToATemporaryFileAndBack) {
  ScratchDir dir;
  TqvxXMLDocument doc;
  // Set before the first UnloadItem, which creates the temporary file in this directory.
  doc.SetTempDir(Utf8ToString(dir.path()));
  doc.Root()->SetName(u"r");
  std::string before;
  for (int p = 0; p < 4; ++p) {
    TqvxXMLItem* page = doc.Root()->Add();
    page->SetName(u"page");
    page->SetPropValue(u"n", IntToStr(p));
    page->SetUnloadable(true);
    for (int o = 0; o < 200; ++o) {  // each page is several write blocks
      TqvxXMLItem* obj = page->Add();
      obj->SetName(u"obj");
      obj->SetPropValue(u"text", u"\u0422\u0435\u043a\u0441\u0442 <" + IntToStr(o) + u">");
    }
  }
  // A page inside a page: unloaded first, then written out again with its parent.
  TqvxXMLItem* inner = doc.Root()->ItemAt(3)->ItemAt(0);
  // The inner item is unloadable on its own, so it keeps its marker when its page is written and
  // comes back without its children.
  inner->SetUnloadable(true);
  inner->Add()->SetName(u"deep");
  // Taken while everything is in memory; later dumps are compared with it.
  const std::string tree = Dump(doc.Root());

  doc.UnloadItem(inner);
  for (int p = 0; p < 4; ++p) doc.UnloadItem(doc.Root()->ItemAt(p));
  EXPECT_EQ(Dump(doc.Root()), "r{page[n=\"0\"],page[n=\"1\"],page[n=\"2\"],page[n=\"3\"]}");
  const String temp = doc.TempFile();
  EXPECT_EQ(U8(ExtractFileName(temp)).substr(0, 2), "qv");
  EXPECT_EQ(U8(ExtractFileExt(temp)), ".tmp");
  EXPECT_EQ(U8(ExtractFilePath(temp)), dir.path() + "/");

  // The order differs from the one used for unloading, so every page has to be found by its own
  // offset and not by reading on from the last one.
  for (int p : {2, 0, 3, 1}) doc.LoadItem(doc.Root()->ItemAt(p));
  // Loading page 3 created its children anew, so the old inner pointer is no longer valid and the
  // item is fetched by index. It was itself written as unloadable and needs a load of its own.
  doc.LoadItem(doc.Root()->ItemAt(3)->ItemAt(0));
  EXPECT_EQ(Dump(doc.Root()), tree);

  doc.UnloadItem(doc.Root()->ItemAt(0));
  doc.UnloadItem(doc.Root()->ItemAt(0));  // already unloaded: nothing
  TqvxXMLDocument copy;
  // Page 0 is on disk at this moment, and saving has to fetch its children so that the copy is
  // complete.
  Load(copy, Save(doc));
  EXPECT_EQ(Dump(copy.Root()), tree);

  doc.Clear();
  EXPECT_FALSE(fs::exists(StringToUtf8(temp))) << "the temporary file goes with the document";
  EXPECT_EQ(doc.TempStream(), nullptr);
}

TEST(XMLUnload, UnloadAfterPartialLoadKeepsEarlierItemsReadable) {
  TqvxXMLDocument doc;
  doc.LoadFromStream(StreamOf(PagedReport(2, 10)).release(), true);
  TqvxXMLItem* page0 = doc.Root()->ItemAt(0);
  TqvxXMLItem* page1 = doc.Root()->ItemAt(1);
  doc.LoadItem(page0);
  // The change exists only in memory, so the unload must write the page again; going back to the
  // source stream would lose it.
  page0->ItemAt(0)->SetPropValue(u"t", u"changed");
  doc.UnloadItem(page0);  // the temporary file replaces the source stream
  EXPECT_FALSE(doc.TempFile().empty());
  // Page 1 was never loaded, and its children were in the stream that has just been replaced. They
  // must have been carried over to the temporary file, or this load would find nothing.
  doc.LoadItem(page1);
  ASSERT_EQ(page1->Count(), 10);
  EXPECT_EQ(page1->ItemAt(9)->PropValue(u"t"), u"1009");
  doc.LoadItem(page0);
  EXPECT_EQ(page0->ItemAt(0)->PropValue(u"t"), u"changed");
}

TEST(XMLUnload, SaveToFileReplacesTheFileAndReloadsIt) {
  ScratchDir dir;
  const std::string path = dir.path() + "/report.qp3";
  // The unnamed stream closes the file at the end of the statement, before the document replaces
  // it.
  std::ofstream(path) << "old contents";
  TqvxXMLDocument doc;
  doc.Root()->SetName(u"r");
  TqvxXMLItem* page = doc.Root()->Add();
  page->SetName(u"page0");
  page->SetUnloadable(true);
  page->Add()->SetName(u"m");

  doc.SaveToFile(Utf8ToString(path));
  EXPECT_EQ(ReadFile(path), kHeader + R"(<r><page0 ld="0"><m/></page0></r>)");
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  // Saving to a file reloads the document and builds new items, so the earlier page pointer must
  // not be used and is fetched again.
  page = doc.Root()->ItemAt(0);
  EXPECT_FALSE(page->Loaded()) << "reloaded partially";
  EXPECT_THROW({ TFileStream writer(Utf8ToString(path), fmOpenWrite); }, EFOpenError) << "kept open, writers denied";

  // The page's children now exist only in this file, so they have to be copied to the new file
  // before the old one is replaced. The load and dump below prove that they survived.
  doc.SaveToFile(Utf8ToString(path));  // reads back from the file it replaces
  doc.LoadItem(doc.Root()->ItemAt(0));
  EXPECT_EQ(Dump(doc.Root()), "r{page0{m}}");

  // A missing file raises the error of the file stream, not the format error.
  EXPECT_THROW(doc.LoadFromFile(Utf8ToString(dir.path() + "/missing")), EFOpenError);
}

}  // namespace
}  // namespace report
