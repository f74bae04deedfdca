// Shared routines: page lists, numbers, the bracket scanner, areas,
// checksums and hexadecimal coding, component references, error modes.
#include "report/model/utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/collection.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/filer.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "report/model/report.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/paths.h"
#include "platform/classes/string_list.h"
#include "platform/core/path_str.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_list.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {

// An item with one property of each kind the string decoding looks at.
class TDecodedItem : public platform::TPersistent {
  PLATFORM_CLASS(TDecodedItem, platform::TPersistent)

 public:
  platform::String wide;
  platform::String unicode;
  platform::Variant value;
};

PLATFORM_CLASS_INFO(TDecodedItem) {
  // Both text members have the same C++ type, so the type named here is what lets the decoding
  // tell "Wide" from "Unicode".
  c.Property<&TDecodedItem::wide, &TDecodedItem::wide>("Wide", &platform::kTypeWideString);
  c.Property<&TDecodedItem::unicode, &TDecodedItem::unicode>("Unicode");
  c.Property<&TDecodedItem::value, &TDecodedItem::value>("Value");
}

// A collection item and a report that keeps a collection of them in its
// stored definition, as the report keeps its datasets and variables.
class TNamedItem : public platform::TCollectionItem {
  PLATFORM_CLASS(TNamedItem, platform::TCollectionItem)

 public:
  explicit TNamedItem(platform::TCollection* collection) : TCollectionItem(collection) {}
  platform::String caption;
};

PLATFORM_CLASS_INFO(TNamedItem) {
  c.Property<&TNamedItem::caption, &TNamedItem::caption>("Caption", &platform::kTypeWideString);
}

class TqvxListReport : public TqvxReport {
  PLATFORM_CLASS(TqvxListReport, TqvxReport)

 public:
  explicit TqvxListReport(platform::TComponent* owner) : TqvxReport(owner) {}
  // The item class given here is what Add creates, which makes the casts to TNamedItem in the
  // tests valid.
  platform::TCollection items{TNamedItem::StaticClass()};

  // The inherited call keeps the report's own stored data. The last argument says whether there is
  // anything to write, so an empty collection leaves no "Items" entry. Both callbacks pass the
  // report along, since its writing state decides the stored form.
  void DefineProperties(platform::TFiler* filer) override {
    inherited::DefineProperties(filer);
    filer->DefineProperty(
        u"Items", [this](platform::TReader* reader) { qvxReadCollection(items, *reader, this); },
        [this](platform::TWriter* writer) { qvxWriteCollection(items, *writer, this); }, items.Count() > 0);
  }
};

PLATFORM_CLASS_INFO(TqvxListReport) {}

namespace {

using namespace platform;

String ItemToXML(TPersistent* item, TqvxReport*) { return u"Caption=\"" + static_cast<TNamedItem*>(item)->caption + u"\""; }
// Undoes ItemToXML by position: 9 characters open the text and one quote closes it. For
// Caption="first", 15 characters long, substr(9, 5) gives first. Text shorter than 9 characters
// makes substr throw.
void XMLToItem(const String& text, TPersistent* item, TqvxReport*) {
  static_cast<TNamedItem*>(item)->caption = text.substr(9, text.size() - 10);
}

TEST(Utils, CollectionsOfTheReportInBothStoredForms) {
  RegisterClass(TqvxListReport::StaticClass());
  TqvxListReport report(nullptr);
  static_cast<TNamedItem*>(report.items.Add())->caption = u"first";
  static_cast<TNamedItem*>(report.items.Add())->caption = u"second";

  // The class library's collection form, decoded on reading.
  String text = ComponentToObjectText(&report);
  EXPECT_NE(text.find(u"Items = <"), String::npos) << StringToUtf8(text);
  TqvxListReport read(nullptr);
  ObjectTextToComponent(text, &read);
  ASSERT_EQ(read.items.Count(), 2);
  EXPECT_EQ(static_cast<TNamedItem*>(read.items.Items(1))->caption, u"second");

  // While the serializer writes the report: one string per item.
  TqvxSerializerHooks hooks;
  hooks.PersistentToXML = &ItemToXML;
  hooks.XMLToPersistent = &XMLToItem;
  qvxSetSerializerHooks(hooks);
  // This flag switches the report to the string form. It is cleared right after the write so that
  // it covers this one call.
  report.SetIsWriting(true);
  text = ComponentToObjectText(&report);
  report.SetIsWriting(false);
  EXPECT_NE(text.find(u"'Caption=\"first\"'"), String::npos) << StringToUtf8(text);
  // This report has the flag unset, so reading must recognise the string form from the data
  // itself.
  TqvxListReport from_strings(nullptr);
  ObjectTextToComponent(text, &from_strings);
  ASSERT_EQ(from_strings.items.Count(), 2);
  EXPECT_EQ(static_cast<TNamedItem*>(from_strings.items.Items(0))->caption, u"first");
  // Empty hooks leave nothing to turn the strings back into items, so reading must fail loudly
  // instead of giving an empty collection. It also keeps the hooks from reaching later tests.
  qvxSetSerializerHooks(TqvxSerializerHooks{});
  TqvxListReport without(nullptr);
  EXPECT_THROW(ObjectTextToComponent(text, &without), Exception);
}

TEST(Utils, DecodeStringPropsTurnsMarkedPairsIntoHighCharacters) {
  TDecodedItem item;
  // A marked pair is the character 1 followed by the real character less 128. Here 0x0416 is
  // stored as 0x0396, and decoding adds the 128 back.
  const String marked = String(u"a\x01") + static_cast<char16_t>(0x0416 - 128) + u"b";
  item.wide = marked;
  item.unicode = marked;
  item.value = Variant(marked);
  qvxDecodeStringProps(&item, false);
  EXPECT_EQ(item.wide, u"a\u0416b");
  EXPECT_EQ(item.unicode, marked);  // Unicode-string properties stay
  EXPECT_EQ(VarToWideStr(item.value), u"a\u0416b");
  // With true the routine works the other way and splits the high character into its marked pair
  // again.
  qvxDecodeStringProps(&item, true);
  EXPECT_EQ(item.wide, marked);
}

// Puts a list on one line so that a single comparison covers both its items and their order.
String Joined(const TStrings& list) {
  String s;
  for (int i = 0; i < list.Count(); ++i) s += (i ? u"," : u"") + list.Strings(i);
  return s;
}

TEST(Utils, ParsePageList) {
  struct Case {
    const char16_t* text;
    int last_page;
    const char16_t* expected;
  };
  const Case cases[] = {
      {u"1, 3-5,7-", 9, u"1,3,4,5,7,8,9"},
      {u"5-3", 9, u""},
      {u"", 9, u""},
      {u"2,2", 9, u"2,2"},                  // duplicates stay
      {u"1-2000000000", 3, u"1,2,3"},       // ranges end at the last page
      {u"12", 3, u"12"},                     // single numbers are kept as given
  };
  TStringList list;
  for (const Case& c : cases) {
    // The same list serves all rows, so the parser has to clear it first: "5-3" must give nothing
    // although the row before left seven pages.
    qvxParsePageList(c.text, list, c.last_page);
    EXPECT_EQ(Joined(list), c.expected) << StringToUtf8(c.text);
  }
  // A range may lack its end, as in "7-", but not its start. Likewise an empty text is an empty
  // list, while an empty entry between commas is an error.
  EXPECT_THROW(qvxParsePageList(u"-3", list, 9), EConvertError);
  EXPECT_THROW(qvxParsePageList(u"1,,2", list, 9), EConvertError);
}

// Short decimals are read without the general conversion; they must give
// the very value (and sign of zero) the general conversion gives.
TEST(Utils, TextToFloatAsTheGeneralConversion) {
  FormatSettings() = DefaultFormatSettings();
  // The long entries go past the signed 64-bit limit of 9223372036854775807 or carry long runs of
  // zeros, where a reader that gathers digits in an integer could overflow or lose precision.
  std::vector<std::u16string> texts = {u"0",     u"-0",          u"+0,0",  u"37,8",   u"18.9",  u"1084,72511",
                                       u"755,906", u"0,1",       u"-2,675", u"5,",     u",5",    u"1 234,5",
                                       u"- 7",   u"9999999999999999999", u"12345678901234567890",
                                       u"0,000000000000000000000000001", u"0,0000000000000000000000000001",
                                       u"1,0000000000000000001", u"00000000000000000000000001,5"};
  // The fixed seed gives the same 5000 texts on each run, so a failure can be repeated.
  std::mt19937_64 random(11);
  for (int i = 0; i < 5000; ++i) {
    std::string text = std::to_string(random() % 100000000000ULL);
    // The separator goes 0 to 11 places from the end, capped at the length. "12345" with 2 becomes
    // "123,45", and with 11 it becomes ",12345".
    text.insert(text.size() - std::min<size_t>(text.size(), random() % 12), random() % 2 ? "," : ".");
    if (random() % 3 == 0) text.insert(0, "-");
    texts.push_back(Utf8ToString(text));
  }
  for (const std::u16string& text : texts) {
    // StrToFloat is given text in the form of the default settings: spaces dropped and a point
    // turned into a comma, so "1 234.5" would become "1234,5".
    String general;
    for (char16_t c : text) {
      if (c != u' ') general += c == u'.' ? u',' : c;
    }
    const Extended expected = StrToFloat(general);
    const Extended got = qvxTextToFloat(text);
    // The sign bit is compared separately because 0 and -0 are equal to ==.
    EXPECT_TRUE(got == expected && std::signbit(got) == std::signbit(expected)) << StringToUtf8(text);
  }
  EXPECT_THROW((void)qvxTextToFloat(u"1,2,3"), EConvertError);
  EXPECT_THROW((void)qvxTextToFloat(u"5-"), EConvertError);
  EXPECT_THROW((void)qvxTextToFloat(u"--5"), EConvertError);
  EXPECT_THROW((void)qvxTextToFloat(u" "), EConvertError);
}

TEST(Utils, NumbersInFixedStyles) {
  FormatSettings() = DefaultFormatSettings();
  EXPECT_EQ(qvxTextToFloat(u"1 234.5"), 1234.5L);
  EXPECT_EQ(qvxTextToFloat(u"1 234,5"), 1234.5L);
  EXPECT_THROW((void)qvxTextToFloat(u"x1"), EConvertError);
  EXPECT_EQ(qvxFloatToDisplayText(3), u"3");
  EXPECT_EQ(qvxFloatToDisplayText(3.14159L), u"3,14");
  // Display text follows this setting, whereas the fixed text below takes its separator as an
  // argument.
  FormatSettings().DecimalSeparator = u'.';
  EXPECT_EQ(qvxFloatToDisplayText(3.14159L), u"3.14");
  EXPECT_EQ(qvxFloatToFixedText(2, u'.', 1234.5L), u"1234.50");  // whatever the settings
  // The decimal separator is a comma again, so the point in the next result can only come from the
  // argument.
  FormatSettings() = DefaultFormatSettings();
  EXPECT_EQ(qvxFloatToFixedText(2, u'.', 1234567.5L), u"1234567.50");
  // Halves round away from zero; rounding to even would give -2. With no decimals the separator is
  // not written.
  EXPECT_EQ(qvxFloatToFixedText(0, u',', -2.5L), u"-3");
}

TEST(Utils, ExtractBracketedExpr) {
  // Positions count from 1. In "a[b[c]]d" the outer brackets stand at 2 and 7; start stays on the
  // opening one, finish moves to the matching one, and the result excludes both.
  int start = 2;
  int finish = 0;
  EXPECT_EQ(qvxExtractBracketedExpr(u"a[b[c]]d", u"[", u"]", start, finish), u"b[c]");
  EXPECT_EQ(start, 2);
  EXPECT_EQ(finish, 7);
  // A closing bracket inside quotes does not count.
  start = 1;
  EXPECT_EQ(qvxExtractBracketedExpr(u"[\"]\"]", u"[", u"]", start, finish), u"\"]\"");
  EXPECT_EQ(finish, 5);
  // Not at an opening bracket: nothing.
  start = 1;
  EXPECT_EQ(qvxExtractBracketedExpr(u"abc", u"[", u"]", start, finish), u"");
  // Finding nothing sets finish to start, replacing the 5 left by the call before.
  EXPECT_EQ(finish, 1);
  // Brackets of two characters.
  start = 3;
  EXPECT_EQ(qvxExtractBracketedExpr(u"x <%a+b%> y", u"<%", u"%>", start, finish), u"a+b");
  // For a bracket of two characters finish is its last one: "<%" begins at 3, "a+b" fills 5 to 7,
  // and "%>" takes 8 and 9.
  EXPECT_EQ(finish, 9);
  // A start beyond the end of the text is allowed and gives an empty result.
  start = 4;
  EXPECT_EQ(qvxExtractBracketedExpr(u"ab", u"[", u"]", start, finish), u"");
}

TEST(Utils, AreasThatOnlyTouchDoNotOverlap) {
  const TqvxRectArea a(0, 0, 10, 10);
  const TqvxRectArea b(10, 5, 20, 15);
  // Shares 0.5 with the first area across but just 0.0001 down, so it counts as overlapping in X
  // and not in Y.
  const TqvxRectArea c(9.5L, 9.9999L, 20, 20);
  EXPECT_FALSE(a.InterceptsX(b));
  EXPECT_TRUE(a.InterceptsY(b));
  EXPECT_EQ(a.InterceptX(b), nullptr);
  auto y = a.InterceptY(b);
  ASSERT_NE(y, nullptr);
  // The common part of 0 to 10 and 5 to 15 is 5 to 10.
  EXPECT_EQ(y->Y, 5);
  EXPECT_EQ(y->Y1, 10);
  EXPECT_TRUE(a.InterceptsX(c));
  EXPECT_FALSE(a.InterceptsY(c));  // within the tolerance
}

TEST(Utils, StreamChecksumHexAndSplitting) {
  TMemoryStream stream;
  stream.WriteBuffer("123456789", 9);
  // Moved off the start on purpose: the checksum must cover all nine bytes and then put the
  // position back at 4. The expected value is the standard CRC-32 check value for "123456789".
  stream.Seek(4, soBeginning);
  EXPECT_EQ(qvxStreamCRC32(stream), 0xCBF43926u);
  EXPECT_EQ(stream.Position(), 4);
  EXPECT_EQ(qvxStreamToHex(stream), u"313233343536373839");
  TMemoryStream back;
  qvxHexToStream(u"00FFa0", back);
  // Hexadecimal input may be in either case, while output is in capitals.
  EXPECT_EQ(qvxStreamToHex(back), u"00FFA0");
  EXPECT_THROW(qvxHexToStream(u"0G", back), EConvertError);

  TStringList list;
  // An empty part between delimiters is kept, but none is added after a trailing one: "a,,b" gives
  // three parts and "a," gives one. Each call replaces the list's former content.
  qvxSplitDelimited(u"a,,b", list, u',');
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Strings(1), u"");
  qvxSplitDelimited(u"a,", list, u',');
  EXPECT_EQ(list.Count(), 1);
  qvxSplitDelimited(u"", list, u',');
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(qvxSlashesToBackslashes(u"a/b/c"), u"a\\b\\c");
}

TEST(Utils, AStripOf25ButtonsCutsInto25Images) {
  TBitmap strip(400, 16);
  TImageList list(nullptr);
  qvxAddImageStrip(strip, 16, 16, nullptr, list);
  EXPECT_EQ(list.Count(), 25);
  TImageList main(nullptr);
  TImageList disabled(nullptr);
  // With a second list the 25 images are shared out, 13 and 12, so the main list gets the odd one.
  qvxAddImageStrip(strip, 16, 16, &disabled, main);
  EXPECT_EQ(main.Count(), 13);
  EXPECT_EQ(disabled.Count(), 12);
}

// The lookup is registered as a plain function, which cannot capture a local, so the form it may
// return is kept here.
TComponent* global_form = nullptr;
TComponent* FindForm(const String& name) { return global_form != nullptr && name == global_form->Name() ? global_form : nullptr; }

TEST(Utils, ComponentReferencesByName) {
  RegisterTestObjects();
  // Owns the report and, through it, the page, so the objects created with new below go when this
  // local does.
  TComponent host(nullptr);  // the application's window owning a report
  host.SetName(u"MainForm");
  auto* report = new TqvxTestReport(&host);
  report->SetName(u"Report1");
  auto* page = new TqvxPage(report);
  page->SetName(u"Page1");
  auto* on_host = new TComponent(&host);
  on_host->SetName(u"Query1");
  EXPECT_EQ(qvxFindComponentByName(report, u"Page1"), page);
  EXPECT_EQ(qvxFindComponentByName(report, u"Query1"), on_host);  // from the report's owner
  EXPECT_EQ(qvxFindComponentByName(nullptr, u"Page1"), nullptr);
  // An unknown name before the dot ends the search; it does not fall back to the report's own
  // "Page1".
  EXPECT_EQ(qvxFindComponentByName(report, u"Nobody.Page1"), nullptr);
  EXPECT_EQ(qvxComponentRefText(report, page), u"Page1");
  EXPECT_EQ(qvxComponentRefText(report, on_host), u"Query1");
  EXPECT_EQ(qvxComponentRefText(report, nullptr), u"");

  TComponent other(nullptr);
  other.SetName(u"DataModule1");
  auto* query = new TComponent(&other);
  query->SetName(u"Orders");
  global_form = &other;
  RegisterFindGlobalComponentProc(&FindForm);
  // The part before the dot is resolved by FindForm, and "Orders" is then looked up inside the
  // component it returns.
  EXPECT_EQ(qvxFindComponentByName(report, u"DataModule1.Orders"), query);
  // Both the registration and the pointer are undone because the form is a local and would
  // otherwise be reachable after it is gone.
  UnregisterFindGlobalComponentProc(&FindForm);
  global_form = nullptr;
}

TEST(Utils, ReportErrorFollowsTheSilentMode) {
  RegisterTestObjects();
  TqvxTestReport report(nullptr);
  String shown;
  // The replacement box writes into a local, so it has to be removed before the test ends.
  qvxSetErrorBoxProc([&](const String& text, const String& caption) { shown = caption + u": " + text; });
  qvxReportError(&report, u"boom");
  EXPECT_EQ(shown, u"Error: boom");
  shown.clear();
  report.EngineOptions()->SetNewSilentMode(simSilent);
  qvxReportError(&report, u"quiet");
  EXPECT_EQ(shown, u"");
  report.EngineOptions()->SetNewSilentMode(simReThrow);
  // In this mode the error reaches the caller as an exception, where simSilent above lets the call
  // return without showing the box.
  EXPECT_THROW(qvxReportError(&report, u"again"), Exception);
  qvxSetErrorBoxProc(nullptr);
}

TEST(Utils, TempFilesAndTheProgramFolder) {
  const String name = qvxNewTempFileName();
  EXPECT_TRUE(ExtractFileName(name).starts_with(u"qv"));
  EXPECT_TRUE(name.ends_with(u".tmp"));
  // Success here means that asking for the name had already created the file; deleting it also
  // leaves nothing behind.
  EXPECT_TRUE(DeleteFile(name));
  EXPECT_TRUE(qvxModuleFolder().ends_with(u"/"));
  // The folder ends with its slash, so the file name is appended without another one.
  EXPECT_EQ(qvxModuleFolder() + ExtractFileName(qvxModuleFileName()), qvxModuleFileName());
}

}  // namespace
}  // namespace report::model_test

namespace report::model_test {
namespace {

using namespace platform;

TEST(UtilsDrawing, TransparentColourIsLeftOutWhenDrawing) {
  TBitmap picture(4, 4);
  picture.Canvas()->Brush()->SetColor(clRed);
  picture.Canvas()->FillRect(Rect(0, 0, 4, 4));
  picture.Canvas()->Brush()->SetColor(clBlue);
  // The right and bottom edges are exclusive, so blue covers pixels 1 and 2 each way and leaves a
  // red border one pixel wide.
  picture.Canvas()->FillRect(Rect(1, 1, 3, 3));

  TBitmap target(40, 40);
  // Drawing 4 pixels over 40 makes each a block of 10. Point (2, 2) therefore lies in the red
  // border and (20, 20) in the blue middle, which spans 10 to 29.
  qvxDrawTransparentGraphic(*target.Canvas(), Rect(0, 0, 40, 40), picture, false, clRed);
  EXPECT_EQ(target.Canvas()->Pixels(2, 2), clWhite);  // red left out
  EXPECT_EQ(target.Canvas()->Pixels(20, 20), clBlue);

  TBitmap opaque(40, 40);
  // With the three flags off, the colour passed in is ignored and red is drawn; with all of them
  // on, red is left out again.
  qvxDrawGraphic(*opaque.Canvas(), Rect(0, 0, 40, 40), &picture, clRed, false, false, false);
  EXPECT_EQ(opaque.Canvas()->Pixels(2, 2), clRed);
  TBitmap high(40, 40);
  qvxDrawGraphic(*high.Canvas(), Rect(0, 0, 40, 40), &picture, clRed, true, true, true);
  EXPECT_EQ(high.Canvas()->Pixels(2, 2), clWhite);
  EXPECT_EQ(high.Canvas()->Pixels(20, 20), clBlue);

  TBitmap small(10, 10);
  qvxDrawTransparentBitmap(*small.Canvas(), 3, 3, nullptr);  // nothing for nil
  // The next routine takes no colour argument, so the one to leave out is set on the picture
  // itself.
  picture.SetTransparentColor(clRed);
  qvxDrawTransparentBitmap(*small.Canvas(), 3, 3, &picture);
  EXPECT_EQ(small.Canvas()->Pixels(3, 3), clWhite);
  // Drawn unscaled at (3, 3), so this point shows the picture's pixel (1, 1), the first blue one.
  EXPECT_EQ(small.Canvas()->Pixels(4, 4), clBlue);
}

}  // namespace
}  // namespace report::model_test
