// The generated report layouts read through the class library's component
// reader into the report model, as the main window's definition will hold them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/ustring.h"
#include "platform/classes/reader.h"
#include "platform/classes/strings.h"
#include "report/model/band.h"
#include "report/model/frame.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/register.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/wide_strings.h"

namespace {

using namespace platform;
using namespace report;

// Reads the whole file in binary mode, so line ends reach the parser as stored, and decodes it as
// UTF-8. A file that can't be opened raises nothing here: the result is an empty string, which
// Load reports through its own check.
String ReadForm(const char* name) {
  std::ifstream file(std::string(KVD_FORMS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return Utf8ToString(bytes.str());
}

// Reads a stored layout into `report`; returns the numbers of memos and pages it owns.
std::pair<int, int> Load(const char* name, TqvxReport& report) {
  // Registration precedes the read and is repeated on each Load, so no test depends on another
  // having run before it.
  RegisterReportModel();
  const String text = ReadForm(name);
  EXPECT_FALSE(text.empty());
  ObjectTextToComponent(text, &report);
  int memos = 0;
  int pages = 0;
  // Walks the components the report owns, wherever they sit on the pages. A dynamic_cast also
  // accepts derived classes, so a memo of a subclass is counted as a memo too.
  for (int i = 0; i < report.ComponentCount(); ++i) {
    if (dynamic_cast<TqvxMemoView*>(report.Components(i)) != nullptr) ++memos;
    if (dynamic_cast<TqvxReportPage*>(report.Components(i)) != nullptr) ++pages;
  }
  return {memos, pages};
}

TEST(AdultLayout, LoadsIntoTheReportModel) {
  TqvxReport report(nullptr);
  // The pair is memos first, then pages. Exact numbers make the test fail when the reader drops or
  // doubles a component, even one that no check below looks at by name.
  EXPECT_EQ(Load("qvxDeca.txt", report), std::make_pair(6569, 13));
  ASSERT_NE(dynamic_cast<TqvxDataPage*>(report.FindComponent(u"Data")), nullptr);
  EXPECT_EQ(report.ScriptLanguage(), u"PascalScript");
  EXPECT_EQ(report.ScriptText()->Count(), 3);
  EXPECT_EQ(report.IniFile(), u"\\Software\\Quavelsoft");
  EXPECT_FALSE(report.DotMatrixReport());
  ASSERT_NE(dynamic_cast<TqvxReportTitle*>(report.FindComponent(u"ReportTitle1")), nullptr);

  // The run finds its memos by name, without regard to case.
  for (const char16_t* name : {u"memo70", u"memo5918", u"memo1928", u"s14", u"s02019", u"v4", u"v19", u"gradselo",
                               u"LEKAR", u"pzu", u"dataod", u"datado"}) {
    EXPECT_NE(dynamic_cast<TqvxMemoView*>(report.FindComponent(name)), nullptr) << StringToUtf8(String(name));
  }

  auto* page1 = dynamic_cast<TqvxReportPage*>(report.FindComponent(u"Page1"));
  ASSERT_NE(page1, nullptr);
  EXPECT_EQ(page1->Orientation(), poLandscape);
  EXPECT_EQ(page1->PaperSize(), 9);
  EXPECT_EQ(page1->Font()->Name(), u"maC C Swiss");

  auto* cell = dynamic_cast<TqvxMemoView*>(report.FindComponent(u"Memo70"));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->Parent(), page1);
  // The tolerance is half a unit of the second decimal: 476.22 accepts values from about 476.215
  // to 476.225, which absorbs the rounding of the stored decimal text.
  EXPECT_NEAR(static_cast<double>(cell->Left()), 476.22, 0.005);
  EXPECT_NEAR(static_cast<double>(cell->Top()), 196.54, 0.005);
  EXPECT_EQ(cell->HAlign(), haCenter);
  EXPECT_EQ(cell->VAlign(), vaCenter);
  // The frame type is a set, so the order of the four sides means nothing here, but a missing side
  // fails the comparison.
  EXPECT_EQ(cell->Frame()->Typ(), (TqvxFrameTypes{ftLeft, ftRight, ftTop, ftBottom}));
  EXPECT_TRUE(cell->ParentFont());
  EXPECT_EQ(cell->Font()->Name(), u"maC C Swiss") << "a parent-font memo takes its page's font";

  auto* title = dynamic_cast<TqvxMemoView*>(report.FindComponent(u"Memo1"));
  ASSERT_NE(title, nullptr);
  // Parents are compared as pointers. ReportTitle1 was asserted to exist further up, so this can't
  // pass by comparing null with null.
  EXPECT_EQ(title->Parent(), report.FindComponent(u"ReportTitle1"));
  EXPECT_EQ(title->ExpressionDelimiters(), u"[%,%]");
  EXPECT_EQ(title->Font()->Height(), -16);
  EXPECT_TRUE(title->Font()->Style().Contains(fsBold));
  // The count is asserted, not just expected, because the next line reads string 0 and must not
  // run on an empty memo.
  ASSERT_EQ(title->Memo()->Count(), 1);
  EXPECT_EQ(title->Memo()->Strings(0), u"UTVRDENI ZABOLUVAWA - SOSTOJBI SPORED VOZRASTA I POLOT VO DEJNOST 3 OP[TA MEDICINA");

  auto* subtotal = dynamic_cast<TqvxMemoView*>(report.FindComponent(u"S0164"));
  ASSERT_NE(subtotal, nullptr);
  EXPECT_EQ(subtotal->Parent(), report.FindComponent(u"Page10"));
  EXPECT_FALSE(subtotal->ParentFont());
  EXPECT_EQ(subtotal->Font()->Name(), u"Arial");
}

// The report settings the layouts write: the morbidity reports of adults and youth carry
// engine, preview and print options; the visit reports their preview's buttons and zoom.
TEST(Layouts, CarryTheirReportSettings) {
  // The whole set is compared below, so an extra button fails the test just as a missing one does.
  // All five layouts in the table share this one set.
  const TqvxPreviewButtons buttons{pbPrint, pbLoad,    pbSave,  pbExport, pbZoom,     pbFind,
                                   pbOutline, pbPageSetup, pbTools, pbEdit, pbNavigator};
  // The flag full marks the two morbidity layouts whose engine and print options are tested as
  // well. A false value means those options go unchecked, not that they must be absent.
  const struct {
    const char* file;
    bool full;
  } cases[] = {{"qvxDeca.txt", true},        {"qvxMladina.txt", true},        {"qvxPosetaDeca.txt", false},
               {"qvxPosetaMladina.txt", false}, {"qvxPosetaOrdinacija.txt", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A new report for each layout, so a setting that a file doesn't write can't be left over from
    // the file before it.
    TqvxReport report(nullptr);
    Load(c.file, report);
    EXPECT_EQ(report.PreviewOptions()->Buttons, buttons);
    EXPECT_FALSE(report.PreviewOptions()->Buttons.Contains(pbExportQuick)) << "the quick export button is hidden";
    EXPECT_EQ(report.PreviewOptions()->Zoom, 1);
    if (c.full) {
      EXPECT_EQ(report.EngineOptions()->MaxMemSize(), 10000000);
      EXPECT_EQ(report.PrintOptions()->Printer, u"Default");
      EXPECT_EQ(report.PrintOptions()->PrintOnSheet, 0);
    }
  }
  // This layout stays out of the table because its buttons differ: it has pbExportQuick, which the
  // shared set lacks.
  TqvxReport children(nullptr);
  Load("qvxDeca1.txt", children);
  EXPECT_TRUE(children.PreviewOptions()->Buttons.Contains(pbExportQuick)) << "the engine's default buttons";
}

TEST(YouthLayout, LoadsIntoTheReportModel) {
  TqvxReport report(nullptr);
  EXPECT_EQ(Load("qvxMladina.txt", report), std::make_pair(6046, 13));
  // The adult layout has a data page called Data; this one must load without it.
  EXPECT_EQ(report.FindComponent(u"Data"), nullptr);
  for (const char16_t* name : {u"memo70", u"memo6106", u"s14", u"s0174", u"s02117", u"v17", u"GradSelo", u"fghf"}) {
    EXPECT_NE(dynamic_cast<TqvxMemoView*>(report.FindComponent(name)), nullptr) << StringToUtf8(String(name));
  }
  // Subtotal names above group 10 join "s0", the group number and a column number that starts at
  // 4, so s0164 would be group 16, first column. This layout has no group 16, while s0174 from the
  // list above is the first column of group 17.
  EXPECT_EQ(report.FindComponent(u"s0164"), nullptr);
  auto* page10 = dynamic_cast<TqvxReportPage*>(report.FindComponent(u"Page10"));
  ASSERT_NE(page10, nullptr);
  EXPECT_EQ(page10->RightMargin(), 5);
  EXPECT_EQ(page10->LeftMargin(), 10);
  auto* bez = dynamic_cast<TqvxMemoView*>(report.FindComponent(u"memo240"));  // row 10's printed label
  ASSERT_NE(bez, nullptr);
  EXPECT_EQ(bez->Memo()->Strings(0), u"A17-A19 (");
}

TEST(ChildrenLayout, LoadsIntoTheReportModel) {
  TqvxReport report(nullptr);
  EXPECT_EQ(Load("qvxDeca1.txt", report), std::make_pair(4738, 10));
  // The names mix cases on purpose of the lookup: s0164 and S02117 must both be found, whatever
  // case the layout stores.
  for (const char16_t* name : {u"memo1036", u"memo4451", u"s14", u"s0164", u"S02117", u"v17", u"lekar"}) {
    EXPECT_NE(dynamic_cast<TqvxMemoView*>(report.FindComponent(name)), nullptr) << StringToUtf8(String(name));
  }
  auto* page10 = dynamic_cast<TqvxReportPage*>(report.FindComponent(u"Page10"));
  ASSERT_NE(page10, nullptr);
  // Checks a font set at page level, the one a memo with ParentFont takes over.
  EXPECT_EQ(page10->Font()->Name(), u"Arial");
  EXPECT_EQ(page10->Font()->Height(), -16);
}

// Chapter XX's rows print letters in place of numbers; the legacy display
// font shows them as the first eight letters of the local alphabet, in every
// morbidity report (in the page's font they would print as Latin signs).
TEST(MorbidityLayouts, ChapterXXsLetterNumbersPrintInTheDisplayFont) {
  struct Case {
    const char* file;
    std::vector<String> letters;
  };
  const Case cases[] = {
      {"qvxDeca.txt", {u"a", u"b", u"v", u"g", u"d", u"|", u"e", u"`"}},
      {"qvxMladina.txt", {u"a)", u"b)", u"v)", u"g)", u"d)", u"|)", u"e)", u"`)"}},
      {"qvxDeca1.txt", {u"a)", u"b)", u"v)", u"g)", u"d)", u"|)", u"e)", u"`)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TqvxReport report(nullptr);
    Load(c.file, report);
    // Counts matching memos over the whole report. Eight letters are listed for each layout, so a
    // ninth memo with such a text at Left 0, on whichever page, fails the final check as surely as
    // a lost one.
    int found = 0;
    for (int i = 0; i < report.ComponentCount(); ++i) {
      // Null for bands, pages and other components that are no memos. The null test must stay
      // first in the condition below, because the operands after it dereference memo.
      auto* memo = dynamic_cast<TqvxMemoView*>(report.Components(i));
      // The printed numbers stand in the first column, at the page's left.
      if (memo == nullptr || memo->Left() != 0 || memo->Memo()->Count() != 1 ||
          std::find(c.letters.begin(), c.letters.end(), memo->Memo()->Strings(0)) == c.letters.end())
        continue;
      ++found;
      // With ParentFont set the memo would take its page's font and lose the letters' own, so the
      // flag is checked along with the font name and height.
      EXPECT_FALSE(memo->ParentFont()) << StringToUtf8(memo->Name());
      EXPECT_EQ(memo->Font()->Name(), u"MAC C Swiss") << StringToUtf8(memo->Name());
      EXPECT_EQ(memo->Font()->Height(), -13) << StringToUtf8(memo->Name());
    }
    EXPECT_EQ(found, 8);
  }
}

TEST(VisitLayouts, LoadIntoTheReportModel) {
  // Each row gives the layout, its number of memos and one memo that has to sit on the title band.
  // The page number is 1 for all three, so it is written into the expectation instead of the
  // table.
  const struct {
    const char* file;
    int memos;
    const char16_t* filled;
  } cases[] = {
      {"qvxPosetaDeca.txt", 72, u"do6_selo"},
      {"qvxPosetaMladina.txt", 72, u"Memo35"},
      {"qvxPosetaOrdinacija.txt", 74, u"zemjodelci"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TqvxReport report(nullptr);
    EXPECT_EQ(Load(c.file, report), std::make_pair(c.memos, 1));
    auto* filled = dynamic_cast<TqvxMemoView*>(report.FindComponent(c.filled));
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->Parent(), report.FindComponent(u"ReportTitle1"));
    auto* naziv = dynamic_cast<TqvxMemoView*>(report.FindComponent(u"naziv"));
    ASSERT_NE(naziv, nullptr);
    // The delimiters differ from the adult title's "[%,%]", so plain square brackets in an
    // institution's name don't open an expression in this memo.
    EXPECT_EQ(naziv->ExpressionDelimiters(), u"<%,%>");
    auto* page = dynamic_cast<TqvxReportPage*>(report.FindComponent(u"Page1"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->DataSetName(), u"qvxDBPregledi");
    EXPECT_EQ(page->Font()->Height(), -13);
  }
}

}  // namespace
