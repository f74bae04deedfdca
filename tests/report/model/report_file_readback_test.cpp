// Report files as other XML readers meet them: what the program writes is
// well-formed for Python's xml module and holds the values put in, and a
// file Python rewrote (its own header, attributes sorted) reads back as
// it was written.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "platform/classes/string_list.h"
#include "platform/core/format_settings.h"
#include "platform/core/ustring.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "tests/platform/classes/scratch_dir.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;
using platform::testing::ScratchDir;

// Prints the UTF-16 units (hex) of attribute `attr` of the element whose
// Name is `name`; with "rewrite" the file is then written back by minidom
// with its attributes sorted and minidom's own header.
constexpr const char* kReader = R"(import sys, xml.dom.minidom
path, name, attr, rewrite = sys.argv[1:5]
doc = xml.dom.minidom.parse(path)
for e in doc.getElementsByTagName('*'):
    if e.getAttribute('Name') == name:
        units = e.getAttribute(attr).encode('utf-16-be')
        print(' '.join('%02X%02X' % (units[i], units[i + 1]) for i in range(0, len(units), 2)))
if rewrite == 'rewrite':
    for e in doc.getElementsByTagName('*'):
        pairs = sorted(e.attributes.items())
        for k, _ in pairs:
            e.removeAttribute(k)
        for k, v in pairs:
            e.setAttribute(k, v)
    with open(path, 'wb') as f:
        f.write(doc.toxml(encoding='utf-8'))
)";

// Passes saved reports through a second XML reader and back. For each case a report is built and
// saved, Python prints one attribute as UTF-16 units and may rewrite the file, and a fresh report
// then loads the result and is checked. Units puts the expected text into the same hex form that
// the script prints, so "ab" becomes "0061 0062" and unprintable characters can be compared. Shell
// joins the two sides, and the small builders give objects the fixed names by which the script and
// the checks find them.
std::string Units(const String& s) {
  std::string out;
  char hex[8];
  for (char16_t c : s) {
    std::snprintf(hex, sizeof hex, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(c));
    out += hex;
  }
  return out;
}

// Error output is merged into the result, so a Python traceback appears in the failure message.
// The one line break that print adds at the end is removed, which lets the caller compare the text
// exactly.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TqvxReportPage* AddPage(TqvxReport& report) {
  auto* page = new TqvxReportPage(&report);
  page->SetName(u"Page1");
  return page;
}

// The memo sits in a title band, not directly on the page. The cases look it up by the name Memo1,
// so that name has to stay in step with the table below.
TqvxMemoView* AddMemo(TqvxReportPage* page, const String& text) {
  auto* title = new TqvxReportTitle(page);
  title->SetName(u"Title");
  title->SetHeight(40);
  auto* memo = new TqvxMemoView(title);
  memo->SetName(u"Memo1");
  memo->SetText(text);
  return memo;
}

TEST(ReportFileReadBack, OtherReadersSeeTheValuesAndRewrittenFilesReadBack) {
  RegisterTestObjects();
  // The settings are global, and the decimal comma in "125,5" below depends on them.
  FormatSettings() = DefaultFormatSettings();
  ScratchDir dir;
  const std::string reader = dir.path() + "/read.py";
  std::ofstream(reader) << kReader;
  const std::string file = dir.path() + "/report.qv3";
  const String parent_file = Utf8ToString(dir.path() + "/parent.qv3");

  // The literal is split before the b because b is a hex digit: unsplit, the last escape would be
  // read as \x1fb. Other readers see these characters shifted up by 0xE000, so 0x1B becomes
  // U+E01B.
  const String controls = u"a\x01\x07\x0b\x0c\x1b\x1f" u"b";
  // The c between U+D83D and U+DE00 keeps the two halves from forming a pair, and it needs the
  // same literal split. The 7 counts the units of the first part. Lone halves are shifted by
  // 0x1000, D83D to E83D, while the genuine pair at the end has to pass unchanged.
  const String forbidden = String(u"a\uFFFE\uFFFFb\xD83D" u"c\xDE00", 7) + u"\U0001F600";
  const struct {
    const char* why;
    // A std::function rather than a plain function pointer, because several of the lambdas capture
    // local strings.
    std::function<void(TqvxReport&)> build;
    // When set, the report is loaded from Python's version of the file and not from the program's
    // own.
    bool rewrite;
    const char16_t* element;  // whose attribute Python is asked for
    const char16_t* attr;
    String python_sees;
    std::function<void(TqvxReport&)> check;
  } cases[] = {
      {"a literal &quot; keeps its ampersand",
       [](TqvxReport& r) { AddMemo(AddPage(r), u"say &quot;hi&quot; & \"bye\""); }, false, u"Memo1", u"Text",
       u"say &quot;hi&quot; & \"bye\"",
       [](TqvxReport& r) {
         // The entity has to come back as the six characters typed, not as a quote mark. The extra
         // line break at the end comes from Text, which ends its last line with one.
         EXPECT_EQ(static_cast<TqvxMemoView*>(r.FindObject(u"Memo1"))->Text(), u"say &quot;hi&quot; & \"bye\"\r\n");
       }},
      {"a tab stays a tab for other readers", [](TqvxReport& r) { AddMemo(AddPage(r), u"a\tb\r\nc"); }, false,
       u"Memo1", u"Text", u"a\tb\r\nc",
       [](TqvxReport& r) { EXPECT_EQ(static_cast<TqvxMemoView*>(r.FindObject(u"Memo1"))->Text(), u"a\tb\r\nc\r\n"); }},
      {"control characters: private-use letters for others, themselves for the program",
       [&](TqvxReport& r) { AddMemo(AddPage(r), controls); }, false, u"Memo1", u"Text",
       u"a\uE001\uE007\uE00B\uE00C\uE01B\uE01F" u"b",
       [&](TqvxReport& r) { EXPECT_EQ(static_cast<TqvxMemoView*>(r.FindObject(u"Memo1"))->Text(), controls + u"\r\n"); }},
      {"U+FFFE, U+FFFF and lone surrogates: private-use letters for others, themselves for the program",
       [&](TqvxReport& r) { AddMemo(AddPage(r), forbidden); }, false, u"Memo1", u"Text",
       u"a\uE0FE\uE0FFb\uE83Dc\uEE00\U0001F600",
       [&](TqvxReport& r) { EXPECT_EQ(static_cast<TqvxMemoView*>(r.FindObject(u"Memo1"))->Text(), forbidden + u"\r\n"); }},
      {"a rewritten landscape A4 page with sorted attributes",
       [](TqvxReport& r) {
         TqvxReportPage* page = AddPage(r);
         page->SetLeftMargin(5), page->SetRightMargin(6), page->SetTopMargin(7), page->SetBottomMargin(8);
         // The margins are set first so that this call turns them; the file then holds 7, 8, 6 and
         // 5 for left, right, top and bottom.
         page->SetOrientation(poLandscape);
       },
       true, u"Page1", u"Orientation", u"poLandscape",
       [](TqvxReport& r) {
         auto* page = static_cast<TqvxReportPage*>(r.FindObject(u"Page1"));
         EXPECT_EQ(page->Orientation(), poLandscape);
         EXPECT_EQ(page->PaperSize(), 9);
         EXPECT_EQ(page->PaperWidth(), 297);
         EXPECT_EQ(page->PaperHeight(), 210);
         // Sorting puts BottomMargin and LeftMargin before Orientation, with RightMargin and
         // TopMargin after it. A loader that turned the margins on reading Orientation would mix
         // turned and unturned values, so the stored ones have to come back as they are.
         EXPECT_EQ(page->LeftMargin(), 7);
         EXPECT_EQ(page->RightMargin(), 8);
         EXPECT_EQ(page->TopMargin(), 6);
         EXPECT_EQ(page->BottomMargin(), 5);
       }},
      {"a rewritten page whose columns were placed by hand",
       [](TqvxReport& r) {
         TqvxReportPage* page = AddPage(r);
         page->SetColumns(3);
         page->SetColumnWidth(50);
         // Set after the column count, since SetColumns fills in evenly spaced positions of its
         // own.
         page->ColumnPositions()->SetText(u"0\r\n60\r\n125,5");
       },
       true, u"Page1", u"Columns", u"3",
       [](TqvxReport& r) {
         auto* page = static_cast<TqvxReportPage*>(r.FindObject(u"Page1"));
         EXPECT_EQ(page->Columns(), 3);
         // In sorted order Columns follows ColumnPositions.Text and ColumnWidth. Were the even
         // spread applied at that point, the width would be 210 / 3 = 70 and the uneven positions
         // would be lost.
         EXPECT_EQ(page->ColumnWidth(), 50);
         EXPECT_EQ(page->ColumnPositions()->Text(), u"0\r\n60\r\n125,5\r\n");
       }},
      {"a rewritten file with a UTF-8 header without standalone=",
       [](TqvxReport& r) { AddMemo(AddPage(r), u"Да")->SetTagStr(u"Привет\tмир"); }, true, u"Memo1", u"TagStr",
       u"Привет\tмир",
       [](TqvxReport& r) {
         auto* memo = static_cast<TqvxMemoView*>(r.FindObject(u"Memo1"));
         EXPECT_EQ(memo->TagStr(), u"Привет\tмир");
         EXPECT_EQ(memo->Text(), u"Да\r\n");
       }},
      {"an inherited reference cleared",
       [&](TqvxReport& r) {
         {
           TqvxReport parent(nullptr);
           TqvxReportPage* page = AddPage(parent);
           auto* master = new TqvxMasterData(page);
           master->SetName(u"MasterData1");
           auto* child = new TqvxChild(page);
           child->SetName(u"Child1");
           master->SetChild(child);
           parent.SaveToFile(parent_file);
         }
         // The parent is given without a directory, so the report first gets a file name in the
         // directory where the parent was saved.
         r.SetFileName(Utf8ToString(file));
         r.SetParentReport(u"parent.qv3");
         auto* master = static_cast<TqvxMasterData*>(r.FindObject(u"MasterData1"));
         ASSERT_NE(master, nullptr);
         ASSERT_NE(master->Child(), nullptr);
         // The parent still says Child1. The file therefore has to state the empty reference
         // outright, as "nil", or loading would bring the inherited value back.
         master->SetChild(nullptr);
       },
       false, u"MasterData1", u"Child", u"nil",
       [](TqvxReport& r) {
         auto* master = static_cast<TqvxMasterData*>(r.FindObject(u"MasterData1"));
         ASSERT_NE(master, nullptr);
         EXPECT_EQ(master->Child(), nullptr);
         // Only the reference was cleared; the child band itself is still inherited.
         EXPECT_NE(r.FindObject(u"Child1"), nullptr);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    {
      TqvxReport report(nullptr);
      // In silent mode load errors are gathered in Errors instead of being thrown, which is what
      // the checks after loading read.
      report.EngineOptions()->SetNewSilentMode(simSilent);
      c.build(report);
      report.SaveToFile(Utf8ToString(file));
    }
    // Python has to run between saving and loading, because for some cases it replaces the file
    // that is loaded next.
    EXPECT_EQ(Shell("python3 " + reader + " " + file + " " + StringToUtf8(c.element) + " " + StringToUtf8(c.attr) + " " +
                  (c.rewrite ? "rewrite" : "keep")),
              Units(c.python_sees));
    TqvxReport loaded(nullptr);
    loaded.EngineOptions()->SetNewSilentMode(simSilent);
    // A failed load ends the whole test here, so the cases after it do not run.
    ASSERT_TRUE(loaded.LoadFromFile(Utf8ToString(file))) << StringToUtf8(loaded.Errors()->Text());
    EXPECT_EQ(loaded.Errors()->Count(), 0) << StringToUtf8(loaded.Errors()->Text());
    c.check(loaded);
  }
}

}  // namespace
}  // namespace report::model_test
