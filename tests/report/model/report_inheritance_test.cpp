// Report inheritance: a report based on a parent file stores only what it
// adds or changes, and loads back to the whole layout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/classes/list.h"
#include "platform/classes/string_list.h"
#include "platform/core/format_settings.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

// Binary mode hands over the bytes exactly as they were written. A file that cannot be opened
// gives an empty string, so the searches that expect a match then fail.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Works in three steps: the parent layout is saved, a child based on it changes one object and
// adds another, and a third report loads the child's file. The inner scopes destroy each writer
// before the next step, so the last checks rest on the files alone.
TEST(ReportInheritance, ChildStoresDifferencesAndLoadsTheWholeLayout) {
  RegisterTestObjects();
  FormatSettings() = DefaultFormatSettings();
  // mkdtemp replaces the X characters in place, so this must be a writable array, and the path is
  // read from it only after the call.
  char dir_template[] = "/tmp/qvinheritXXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const String parent_file = Utf8ToString(dir + "/parent.qv3");
  const String child_file = Utf8ToString(dir + "/child.qv3");
  {
    TqvxReport parent(nullptr);
    auto* page = new TqvxReportPage(&parent);
    page->SetName(u"Page1");
    auto* title = new TqvxReportTitle(page);
    title->SetName(u"Title");
    title->SetHeight(40);
    auto* memo = new TqvxMemoView(title);
    memo->SetName(u"Memo1");
    // Left 10 and width 200 are the values to follow: the child overrides the first with 30 and
    // must still get 200 from the parent.
    memo->SetBounds(10, 5, 200, 18);
    memo->SetText(u"Header");
    parent.SaveToFile(parent_file);
  }
  {
    TqvxReport child(nullptr);
    child.EngineOptions()->SetNewSilentMode(simSilent);
    // Must come before SetParentReport: the bare parent name has no directory of its own and is
    // resolved against this path.
    child.SetFileName(child_file);
    child.SetParentReport(u"parent.qv3");  // found beside the report file
    // Setting the parent brings its objects in at once, without a separate load. A missing Memo1
    // has to stop the test, because the next lines dereference it.
    ASSERT_NE(child.FindObject(u"Memo1"), nullptr) << StringToUtf8(child.Errors()->Text());
    EXPECT_TRUE(child.FindObject(u"Memo1")->IsAncestor());
    child.FindObject(u"Memo1")->SetLeft(30);
    auto* extra = new TqvxMemoView(child.FindObject(u"Title"));
    extra->SetName(u"Own");
    child.SaveToFile(child_file);
  }
  const std::string text = ReadFile(StringToUtf8(child_file));
  // The closing slash is part of the check: it shows that Left is the last attribute, so no other
  // property of Memo1 was stored.
  EXPECT_NE(text.find("<inherited Name=\"Memo1\" Left=\"30\"/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<TqvxMemoView Name=\"Own\""), std::string::npos) << text;
  EXPECT_EQ(text.find("Header"), std::string::npos) << text;  // unchanged text stays in the parent

  TqvxReport loaded(nullptr);
  loaded.EngineOptions()->SetNewSilentMode(simSilent);
  ASSERT_TRUE(loaded.LoadFromFile(child_file));
  EXPECT_EQ(loaded.Errors()->Count(), 0) << StringToUtf8(loaded.Errors()->Text());
  auto* memo = dynamic_cast<TqvxMemoView*>(loaded.FindObject(u"Memo1"));
  ASSERT_NE(memo, nullptr);
  // 30 comes from the child's file, while 200 and the text come from the parent's, so the loaded
  // memo is a merge of both.
  EXPECT_EQ(memo->Left(), 30);
  EXPECT_EQ(memo->Width(), 200);
  // The text was set without a line break but reads back with one, because it is kept as lines
  // that each end in CR LF.
  EXPECT_EQ(memo->Text(), u"Header\r\n");
  EXPECT_NE(loaded.FindObject(u"Own"), nullptr);
  EXPECT_EQ(loaded.ParentReport(), u"parent.qv3");
  // An empty parent keeps the objects and drops the marks.
  loaded.SetParentReport(String());
  EXPECT_FALSE(loaded.FindObject(u"Memo1")->IsAncestor());
  EXPECT_NE(loaded.FindObject(u"Own"), nullptr);
  // rmdir removes only an empty directory, so both files have to go first.
  std::remove(StringToUtf8(child_file).c_str());
  std::remove(StringToUtf8(parent_file).c_str());
  rmdir(dir.c_str());
}

// A report with its own Memo1 and Child1 (names the template has too), a
// band that refers to its Child1, and an object of its own.
void BuildOwn(TqvxReport& report) {
  auto* page = new TqvxReportPage(&report);
  page->SetName(u"Page1");
  auto* data = new TqvxMasterData(page);
  data->SetName(u"MasterData1");
  auto* child = new TqvxChild(page);
  child->SetName(u"Child1");
  // 33 differs from the 11 of the template's Child1, so the height alone tells which of the two
  // bands MasterData1 refers to after rebasing.
  child->SetHeight(33);
  // This link is what rebasing must keep valid. When the own Child1 is deleted, it has to lead to
  // the template's band; when it is renamed, it has to follow the own band.
  data->SetChild(child);
  auto* memo = new TqvxMemoView(data);
  memo->SetName(u"Memo1");
  memo->SetText(u"Own");
  auto* mine = new TqvxMemoView(data);
  mine->SetName(u"Mine");
  report.ScriptText()->SetText(u"begin\r\n  Own;\r\nend.");
}

// Tries six outcomes of rebasing on fresh copies of the same report, then saves and reloads a
// rebased one, and ends with two calls that must be refused. All parts share one template file, so
// it is removed last.
TEST(ReportInheritance, RebasingOnATemplateSettlesClashingNames) {
  RegisterTestObjects();
  FormatSettings() = DefaultFormatSettings();
  char dir_template[] = "/tmp/qvrebaseXXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const String templ_file = Utf8ToString(dir + "/template.qv3");
  {
    TqvxReport templ(nullptr);
    auto* page = new TqvxReportPage(&templ);
    page->SetName(u"Page1");
    auto* title = new TqvxReportTitle(page);
    title->SetName(u"Title");
    auto* memo = new TqvxMemoView(title);
    memo->SetName(u"Memo1");
    memo->SetText(u"Header");
    auto* child = new TqvxChild(page);
    child->SetName(u"Child1");
    child->SetHeight(11);
    templ.ScriptText()->SetText(u"begin\r\n  Templ;\r\nend.");
    templ.SaveToFile(templ_file);
  }
  // Gives a readable marker for an object that is missing or is no memo, so a failed comparison
  // prints text and nothing dereferences null.
  auto text_of = [](TqvxReport& r, const char16_t* name) {
    auto* memo = dynamic_cast<TqvxMemoView*>(r.FindObject(name));
    return memo != nullptr ? memo->Text() : String(u"<none>");
  };

  struct Case {
    const char* what;
    TqvxInheriteMode mode;
    int window;  // -1 no window, 0 cancel, 1 delete, 2 rename
    bool done;
    const char16_t* memo1;
    int child_height;  // of MasterData1's child
    bool own_memo_kept;
  } cases[] = {
      {"delete", imDelete, -1, true, u"Header\r\n", 11, false},
      {"rename", imRename, -1, true, u"Header\r\n", 33, true},
      {"asked, delete chosen", imDefault, 1, true, u"Header\r\n", 11, false},
      {"asked, rename chosen", imDefault, 2, true, u"Header\r\n", 33, true},
      {"asked, cancelled", imDefault, 0, false, u"Own\r\n", 33, true},
      {"nobody to ask", imDefault, -1, false, u"Own\r\n", 33, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The hook outlives a single case, so it is cleared first; otherwise the case with nobody to
    // ask would still be answered by the cancelling hook before it.
    qvxInheritFormHook() = nullptr;
    if (c.window >= 0) {
      // The result says whether the choice was confirmed, and delete_mode carries the choice.
      // Window 2 gives false and returns true, which means rename; window 0 returns false, which
      // means cancel.
      qvxInheritFormHook() = [&c](bool& delete_mode) {
        delete_mode = c.window == 1;
        return c.window != 0;
      };
    }
    TqvxReport report(nullptr);
    report.EngineOptions()->SetNewSilentMode(simSilent);
    BuildOwn(report);
    EXPECT_EQ(report.InheritFromTemplate(templ_file, c.mode), c.done);
    EXPECT_EQ(text_of(report, u"Memo1"), c.memo1);
    EXPECT_NE(report.FindObject(u"Mine"), nullptr);
    auto* data = dynamic_cast<TqvxMasterData*>(report.FindObject(u"MasterData1"));
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->Child(), nullptr);
    EXPECT_EQ(data->Child()->Height(), c.child_height);
    // The report's own Memo1 survives renamed, or as it was.
    bool own_found = false;
    // The name given to the renamed memo is not assumed here, so the search goes by its text,
    // which the template's memo does not share.
    TList* all = report.AllObjects();
    for (int i = 0; i < all->Count(); ++i) {
      auto* memo = dynamic_cast<TqvxMemoView*>(static_cast<TObject*>(all->Items(i)));
      if (memo != nullptr && memo->Text() == u"Own\r\n") own_found = true;
    }
    EXPECT_EQ(own_found, c.own_memo_kept);
    if (c.done) {
      EXPECT_NE(report.FindObject(u"Title"), nullptr);
      EXPECT_TRUE(report.FindObject(u"Title")->IsAncestor());
      EXPECT_FALSE(report.FindObject(u"Mine")->IsAncestor());
      // The own script stays active. The template's is appended inside braces, a Pascal comment,
      // so its second main block does not take part in compiling.
      EXPECT_EQ(report.ScriptText()->Text(),
                u"begin\r\n  Own;\r\nend.\r\n{\r\n**********Script from parent report**********\r\n"
                u"begin\r\n  Templ;\r\nend.\r\n}\r\n");
    } else {
      EXPECT_EQ(report.FindObject(u"Title"), nullptr);
      EXPECT_EQ(report.ScriptText()->Text(), u"begin\r\n  Own;\r\nend.\r\n");
    }
  }
  qvxInheritFormHook() = nullptr;
  // Saved, a rebased report names its template relative to its own file and
  // loads back whole.
  const String own_file = Utf8ToString(dir + "/own.qv3");
  {
    TqvxReport rebased(nullptr);
    BuildOwn(rebased);
    ASSERT_TRUE(rebased.InheritFromTemplate(templ_file, imRename));
    // Until it is saved the report has no file of its own, so the parent is held as a full path;
    // saving supplies the directory that allows the short form.
    EXPECT_EQ(rebased.ParentReport(), templ_file);
    rebased.SaveToFile(own_file);
    EXPECT_EQ(rebased.ParentReport(), u"template.qv3");
  }
  TqvxReport reloaded(nullptr);
  reloaded.EngineOptions()->SetNewSilentMode(simSilent);
  ASSERT_TRUE(reloaded.LoadFromFile(own_file));
  EXPECT_EQ(reloaded.Errors()->Count(), 0) << StringToUtf8(reloaded.Errors()->Text());
  EXPECT_EQ(text_of(reloaded, u"Memo1"), u"Header\r\n");
  ASSERT_NE(reloaded.FindObject(u"Mine"), nullptr);
  EXPECT_TRUE(reloaded.FindObject(u"Title")->IsAncestor());
  std::remove(StringToUtf8(own_file).c_str());
  // The report's own file, and a template that is not there, change nothing.
  TqvxReport report(nullptr);
  BuildOwn(report);
  // Only the name is set, nothing is loaded. With imDelete, a rebase that went ahead would show up
  // as Memo1 losing its text.
  report.SetFileName(templ_file);
  EXPECT_FALSE(report.InheritFromTemplate(templ_file, imDelete));
  EXPECT_FALSE(report.InheritFromTemplate(Utf8ToString(dir + "/none.qv3"), imDelete));
  EXPECT_EQ(text_of(report, u"Memo1"), u"Own\r\n");
  std::remove(StringToUtf8(templ_file).c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace report::model_test
