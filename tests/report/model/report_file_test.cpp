// Report files: a layout built in code with every band kind saved and read
// back property by property and byte for byte, a hand-written file read and
// its tree checked, bad files and the errors they give, and the rules of
// the serializer's attribute text.
#include "report/model/xml_serializer.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "platform/classes/embedded_stream.h"
#include "platform/classes/list.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/string_list.h"
#include "platform/core/codepage.h"
#include "platform/core/format_settings.h"
#include "platform/core/sysexcept.h"
#include "report/model/band.h"
#include "report/model/dataset.h"
#include "report/model/frame.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report_options.h"
#include "report/model/variables.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

// Tests the report file format in memory: reports go through Save and Load as strings, so whole
// files can be compared or written by hand. Layouts are compared object by object through their
// published properties, then as bytes. Other tests read an embedded layout, feed in damaged text,
// or call the serializer directly on a single object's attributes. They rely on the fixture, which
// registers the classes that files name and resets the global number format.
std::string Save(TqvxReport& report) {
  TMemoryStream stream;
  report.SaveToStream(stream);
  return std::string(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

void Load(TqvxReport& report, const std::string& text) {
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  // Writing leaves the position at the end, from where the loader would find nothing to read.
  stream.SetPosition(0);
  report.LoadFromStream(stream);
}

// Every published property of `a` and `b` has the same value (text form),
// sub-objects compared property by property.
void ExpectSameProperties(TObject* a, TObject* b, const String& path) {
  for (PPropInfo prop : GetPropInfos(a->ClassType())) {
    // Properties that cannot be read are skipped, and so are events, whose values are code rather
    // than data.
    if (prop->Getter == nullptr || prop->PropType->Kind == tkMethod) continue;
    const String where = path + prop->Name;
    if (prop->PropType->Kind == tkClass) {
      TObject* sa = GetObjectProp(a, prop);
      TObject* sb = GetObjectProp(b, prop);
      // References to components are compared by name and not followed. The two reports hold
      // different objects, and following links between objects could go round in circles.
      if (auto* ca = dynamic_cast<TComponent*>(sa)) {
        auto* cb = dynamic_cast<TComponent*>(sb);
        ASSERT_NE(cb, nullptr) << StringToUtf8(where);
        EXPECT_EQ(ca->Name(), cb->Name()) << StringToUtf8(where);
      } else if (auto* la = dynamic_cast<TStrings*>(sa)) {
        // String lists are compared as one text, so the order of lines counts too.
        EXPECT_EQ(la->Text(), dynamic_cast<TStrings*>(sb)->Text()) << StringToUtf8(where);
      } else if (sa != nullptr) {
        ASSERT_NE(sb, nullptr);
        // The path grows with each level, so a failure names the full property, such as
        // "Memo1.Frame.Typ".
        ExpectSameProperties(sa, sb, where + u".");
      }
      continue;
    }
    // Converting both values to text lets one comparison serve numbers, enumerations, sets and
    // strings alike.
    EXPECT_EQ(VarToStr(GetPropValue(a, prop)), VarToStr(GetPropValue(b, prop))) << StringToUtf8(where);
  }
}

class ReportFile : public ::testing::Test {
 protected:
  // Runs before each test, so a changed number format cannot carry over from one to the next.
  void SetUp() override {
    RegisterTestObjects();
    FormatSettings() = DefaultFormatSettings();  // decimal comma
  }
};

TEST_F(ReportFile, EveryBandKindSavesAndLoadsBackEqual) {
  TqvxReport report(nullptr);
  report.EngineOptions()->SetNewSilentMode(simSilent);
  auto* page = new TqvxReportPage(&report);
  page->SetName(u"Page1");
  page->SetOrientation(poLandscape);
  page->SetLeftMargin(5.5);
  page->HGuides()->Add(u"12");
  auto* data_set = new TqvxUserDataSet(&report);
  data_set->SetName(u"Rows");
  data_set->SetUserName(u"Rows");
  // Bands are created from class names, the same way a file refers to them, so a class missing
  // from the registry shows up here as well.
  const char16_t* classes[] = {u"TqvxReportTitle",  u"TqvxReportSummary", u"TqvxPageHeader",  u"TqvxPageFooter",
                               u"TqvxHeader",       u"TqvxFooter",        u"TqvxMasterData",  u"TqvxDetailData",
                               u"TqvxSubdetailData", u"TqvxDataBand4",    u"TqvxDataBand5",   u"TqvxDataBand6",
                               u"TqvxGroupHeader",  u"TqvxGroupFooter",   u"TqvxChild",       u"TqvxColumnHeader",
                               u"TqvxColumnFooter", u"TqvxOverlay"};
  Extended top = 0;
  for (const char16_t* cls : classes) {
    auto* band = static_cast<TqvxBand*>(CreateComponent(FindClass(cls), page));
    band->CreateUniqueName();
    // Bands are 20.25 high and start 30 apart, so they do not overlap: the first ends at 20.25 and
    // the second begins at 30. The fraction makes the file carry a decimal separator.
    band->SetBounds(0, top, 700, 20.25);
    top += 30;
    auto* memo = new TqvxMemoView(band);
    memo->CreateUniqueName();
    memo->SetBounds(3.5, 1, 120, 18);
    // One text combines what the file must escape or encode: Cyrillic letters, quotes, a line
    // break and the XML characters <, & and >.
    memo->SetText(String(u"Ред \"") + cls + u"\"\r\n<&> [Line]");
    memo->Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftBottom});
  }
  auto* master = static_cast<TqvxMasterData*>(page->FindBand(TqvxMasterData::StaticClass()));
  master->SetDataSet(data_set);
  master->SetRowCount(7);
  auto* child = static_cast<TqvxChild*>(page->FindBand(TqvxChild::StaticClass()));
  // The child band was created after the master band, so this reference points forward to an
  // object that does not exist yet when the master is read.
  master->SetChild(child);
  auto* group = static_cast<TqvxGroupHeader*>(page->FindBand(TqvxGroupHeader::StaticClass()));
  group->SetCondition(u"Rows.\"Code\"");
  group->SetDrillDown(true);
  report.DataSets()->Add(data_set);
  report.PrintOptions()->Copies = 2;
  report.ReportOptions()->Author = u"Д-р Петров";
  // The entry with the leading space is the category that the next line names. It counts as an
  // item of its own, which is why two variables are expected after loading.
  report.Variables()->Add()->SetName(u" Totals");
  report.Variables()->AddVariable(u"Totals", u"Sum", Variant(String(u"[Rows.\"A\"] + 1")));

  // The data page has to exist before the first save, so that the object lists and the bytes match
  // those of the loaded report.
  report.CheckDataPage();
  const std::string first = Save(report);
  TqvxReport loaded(nullptr);
  loaded.EngineOptions()->SetNewSilentMode(simSilent);
  Load(loaded, first);
  EXPECT_EQ(loaded.Errors()->Count(), 0) << StringToUtf8(loaded.Errors()->Text());

  TList* expected = report.AllObjects();
  TList* actual = loaded.AllObjects();
  // The loop below pairs objects by index, so unequal counts must stop the test first. Pairing by
  // index also checks that the order of objects survives.
  ASSERT_EQ(expected->Count(), actual->Count());
  for (int i = 0; i < expected->Count(); ++i) {
    auto* a = static_cast<TqvxComponent*>(expected->Items(i));
    auto* b = static_cast<TqvxComponent*>(actual->Items(i));
    ASSERT_EQ(a->ClassName(), b->ClassName());
    EXPECT_EQ(a->Name(), b->Name());
    ExpectSameProperties(a, b, a->Name() + u".");
    if (auto* memo = dynamic_cast<TqvxMemoView*>(a)) {
      EXPECT_EQ(memo->Text(), static_cast<TqvxMemoView*>(b)->Text());
    }
  }
  auto* loaded_master = static_cast<TqvxMasterData*>(loaded.FindObject(master->Name()));
  // Both sides come from the loaded report: the reference has to lead to its own child band, not
  // merely to one of the same name.
  EXPECT_EQ(loaded_master->Child(), loaded.FindObject(child->Name()));
  EXPECT_EQ(loaded_master->DataSet(), loaded.FindObject(u"Rows"));
  EXPECT_EQ(loaded.Variables()->Count(), 2);
  ASSERT_EQ(loaded.DataSets()->Count(), 1);
  EXPECT_EQ(loaded.DataSets()->ItemAt(0)->DataSet(), loaded.FindObject(u"Rows"));
  EXPECT_EQ(loaded.PrintOptions()->Copies, 2);
  EXPECT_EQ(loaded.ReportOptions()->Author, u"Д-р Петров");
  // The variable was added as "Sum"; the lookup ignores case.
  EXPECT_EQ(VarToStr(loaded.Variables()->Get(u"sum")), u"[Rows.\"A\"] + 1");
  // A file the program wrote comes back byte for byte.
  EXPECT_EQ(Save(loaded), first);
}

TEST_F(ReportFile, HandWrittenLayoutReadsIntoItsTree) {
  TqvxReport report(nullptr);
  report.SetName(u"Report1");
  report.EngineOptions()->SetNewSilentMode(simSilent);
  TEmbeddedStream file(u"SMALL_LAYOUT");
  report.LoadFromStream(file);
  EXPECT_EQ(report.Errors()->Count(), 0) << StringToUtf8(report.Errors()->Text());
  EXPECT_EQ(report.Name(), u"Report1");  // the file's Name does not rename the report
  ASSERT_EQ(report.PagesCount(), 2);
  EXPECT_EQ(report.PageAt(0)->ClassName(), u"TqvxDataPage");
  auto* page = dynamic_cast<TqvxReportPage*>(report.PageAt(1));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Orientation(), poLandscape);
  EXPECT_EQ(page->PaperWidth(), 297);
  EXPECT_EQ(page->PaperHeight(), 210);
  EXPECT_EQ(page->Width(), 1123);
  ASSERT_EQ(page->ObjectCount(), 3);
  auto* title = dynamic_cast<TqvxReportTitle*>(page->ObjectAt(0));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->Top(), 18.5L);  // decimal comma read as well as point
  // The reference can be resolved only once the later band has been read, so it has to be kept
  // until then.
  EXPECT_EQ(title->Child(), report.FindObject(u"Child1"));  // defined later in the file
  EXPECT_EQ(report.FindObject(u"Child1")->Top(), 60.25L);
  auto* memo = dynamic_cast<TqvxMemoView*>(title->ObjectAt(0));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->Text(), u"Извештај за\r\nмесец [Month]\r\n");
  EXPECT_EQ(memo->Font()->Name(), u"Arial");
  EXPECT_FALSE(memo->ParentFont());
  auto* total = dynamic_cast<TqvxMemoView*>(report.FindObject(u"Memo2"));
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->Parent(), page);
  // 15 is binary 1111: the four lowest members of the set are present.
  EXPECT_EQ(total->Frame()->Typ().ToInt(), 15u);
  EXPECT_EQ(report.ScriptText()->Count(), 3);
  // The leading spaces of a script line are part of the text and must survive.
  EXPECT_EQ(report.ScriptText()->Strings(1), u"  Memo1.Text := 'x';");
}

TEST_F(ReportFile, BadFilesGiveTheirErrorsAndKeepTheProgramRunning) {
  struct Case {
    const char* reason;
    std::string text;
    // Compared as a fragment because messages may carry more, such as the offending value.
    const char16_t* error;  // a line of Errors, or a fragment of it
  };
  // Joined to the front of most cases, so that what fails there is the part after a valid header.
  const std::string header = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>";
  const Case cases[] = {
      {"not XML at all", "hello", u"Invalid file format"},
      {"a tag never closed", header + "<TqvxReport><TqvxReportPage Name=\"P\"", u"Invalid file format"},
      {"an end tag of another element", header + "<TqvxReport></TqvxPage>", u"Invalid file format"},
      {"unknown class: its subtree is skipped",
       header + "<TqvxReport><TqvxNoSuchThing Name=\"X\"><TqvxMemoView Name=\"M\"/></TqvxNoSuchThing></TqvxReport>",
       u"Cannot find class TqvxNoSuchThing"},
      {"a number too big for an integer",
       header + "<TqvxReport><TqvxReportPage Name=\"P\" Bin=\"99999999999999999999\"/></TqvxReport>",
       u"is not a valid integer value"},
      {"a float that is no number", header + "<TqvxReport><TqvxReportPage Name=\"P\" LeftMargin=\"1e\"/></TqvxReport>",
       u"not a valid floating point value"},
      {"an enumeration name that does not exist",
       header + "<TqvxReport><TqvxReportPage Name=\"P\" Orientation=\"poSideways\"/></TqvxReport>",
       u"Invalid property value"},
      {"more page columns than a sheet holds",
       header + "<TqvxReport><TqvxReportPage Name=\"P\" Columns=\"2000000000\"/></TqvxReport>",
       u"Invalid property value"},
      {"an unknown class at the root", header + "<TqvxNoReport/>", u"Cannot find class TqvxNoReport"},
      {"a circular child chain",
       header + "<TqvxReport><TqvxReportPage Name=\"P\"><TqvxChild Name=\"A\" Child=\"B\"/><TqvxChild Name=\"B\" "
                "Child=\"A\"/></TqvxReportPage></TqvxReport>",
       u"Circular child reference is not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TqvxReport report(nullptr);
    report.EngineOptions()->SetNewSilentMode(simSilent);
    // Load must return normally even for text that is not XML; an exception escaping here would
    // fail the test.
    Load(report, c.text);
    const String errors = report.Errors()->Text();
    EXPECT_NE(errors.find(c.error), String::npos) << StringToUtf8(errors);
    // The report is usable afterwards: it has its data page and can be saved.
    EXPECT_NE(report.PageAt(0), nullptr);
    // Saving walks the report that the failed load left behind, so it would expose a half-built
    // tree.
    EXPECT_FALSE(Save(report).empty());
  }
  // A missing parent reference and an unknown property are dropped quietly.
  TqvxReport report(nullptr);
  report.EngineOptions()->SetNewSilentMode(simSilent);
  Load(report, header +
                   "<TqvxReport><TqvxReportPage Name=\"P\" NoSuchProp=\"1\"><TqvxChild Name=\"A\" Child=\"Nobody\" "
                   "Height=\"5\"/></TqvxReportPage></TqvxReport>");
  EXPECT_EQ(report.Errors()->Count(), 0) << StringToUtf8(report.Errors()->Text());
  // Height comes after the unresolved reference in the tag, so its value shows that reading went
  // on past it.
  EXPECT_EQ(report.FindObject(u"A")->Height(), 5);
  // simReThrow makes the error leave LoadFromStream.
  TqvxReport strict(nullptr);
  strict.EngineOptions()->SetNewSilentMode(simReThrow);
  // The same kind of input that silent mode records as an error above has to throw in this mode.
  EXPECT_THROW(Load(strict, "junk"), Exception);
}

// Crafted positions and sizes are held to +-1e7 pixels (NaN as 0) whether
// given by short or long name; the values of real layouts are kept.
TEST_F(ReportFile, CraftedPositionsAndSizesAreBoundedOnLoad) {
  struct Case {
    const char* text;
    Extended expected;
  } cases[] = {
      {"2147483647", 1e7},  {"-2147483647", -1e7}, {"1e12", 1e7}, {"-1e300", -1e7},
      {"nan", 0},           {"inf", 0},            {"-inf", 0},    {"1084.72", 1084.72L},  // no infinity is read
      {"-37.8", -37.8L},    {"9999999", 9999999},
  };
  // One serializer serves all the cases; the memo is new each time, so no value can remain from
  // the case before.
  TqvxXMLSerializer serializer(nullptr);
  for (const Case& c : cases) {
    for (const auto& names : {std::array<const char16_t*, 4>{u"l", u"t", u"w", u"h"},
                              std::array<const char16_t*, 4>{u"Left", u"Top", u"Width", u"Height"}}) {
      TqvxMemoView memo(nullptr);
      String attributes;
      // Gives the same value to all four attributes, so for "1e12" each of them must come back as
      // 1e7.
      for (const char16_t* name : names) attributes += String(name) + u"=\"" + AnsiToString(c.text) + u"\" ";
      serializer.XMLToObj(attributes, &memo);
      // The limit is checked on the values read back from the object, after its setters have run.
      for (Extended got : {memo.Left(), memo.Top(), memo.Width(), memo.Height()}) {
        EXPECT_NEAR(static_cast<double>(got), static_cast<double>(c.expected), 1e-9) << c.text << " " << StringToUtf8(names[0]);
      }
    }
  }
}

TEST_F(ReportFile, AttributeTextLeavesOutDefaultsButKeepsFloatsAndLists) {
  TqvxReportPage page(nullptr);
  TqvxXMLSerializer serializer(nullptr);
  const String text = serializer.ObjToXML(&page);
  // Portrait is what a new page has, so the attribute is left out.
  EXPECT_EQ(text.find(u"Orientation="), String::npos);
  // Floats are written even at their initial value, here 0, and so are empty lists below.
  EXPECT_NE(text.find(u" LeftMargin=\"0\""), String::npos);
  EXPECT_NE(text.find(u" HGuides.Text=\"\""), String::npos);
  EXPECT_NE(text.find(u" ColumnPositions.Text=\"\""), String::npos);
  EXPECT_EQ(text.find(u"Visible="), String::npos);
  // With this switch on, values equal to the default are written too, so Visible appears where it
  // was absent before.
  serializer.SetSerializeDefaultValues(true);
  EXPECT_NE(serializer.ObjToXML(&page).find(u" Visible=\"True\""), String::npos);
  // A text's final line break is not written.
  TqvxMemoView memo(nullptr);
  memo.SetText(u"a\r\nb\r\n");
  // The line break is written as character references because an XML reader turns raw line breaks
  // inside an attribute into spaces.
  EXPECT_NE(serializer.ObjToXML(&memo).find(u" Text=\"a&#13;&#10;b\""), String::npos);
}

TEST_F(ReportFile, OldFormatDecodesTextFromUtf8) {
  TqvxMemoView memo(nullptr);
  TqvxXMLSerializer serializer(nullptr);
  serializer.SetOldFormat(true);
  // "Да" in UTF-8, as the old form keeps it in ANSI characters.
  const std::string utf8 = "\xD0\x94\xD0\xB0";
  // The four bytes arrive as four separate characters. Decoding has to join them in pairs, D0 94
  // into "Д" and D0 B0 into "а", or the memo would show four wrong letters.
  serializer.XMLToObj(u"u=\"" + AnsiToString(utf8) + u"\"", &memo);
  EXPECT_EQ(memo.Text(), u"Да\r\n");
}

}  // namespace
}  // namespace report::model_test
