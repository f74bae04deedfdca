// Report inheritance: a report based on a parent file stores only what it
// adds or changes, and loads back to the whole layout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/classes/string_list.h"
#include "platform/core/format_settings.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ReportInheritance, ChildStoresDifferencesAndLoadsTheWholeLayout) {
  RegisterTestObjects();
  FormatSettings() = DefaultFormatSettings();
  char dir_template[] = "/tmp/qvinheritXXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const String parent_file = Utf8ToString(dir + "/parent.fr3");
  const String child_file = Utf8ToString(dir + "/child.fr3");
  {
    TqvxReport parent(nullptr);
    auto* page = new TqvxReportPage(&parent);
    page->SetName(u"Page1");
    auto* title = new TqvxReportTitle(page);
    title->SetName(u"Title");
    title->SetHeight(40);
    auto* memo = new TqvxMemoView(title);
    memo->SetName(u"Memo1");
    memo->SetBounds(10, 5, 200, 18);
    memo->SetText(u"Header");
    parent.SaveToFile(parent_file);
  }
  {
    TqvxReport child(nullptr);
    child.EngineOptions()->SetNewSilentMode(simSilent);
    child.SetFileName(child_file);
    child.SetParentReport(u"parent.fr3");  // found beside the report file
    ASSERT_NE(child.FindObject(u"Memo1"), nullptr) << StringToUtf8(child.Errors()->Text());
    EXPECT_TRUE(child.FindObject(u"Memo1")->IsAncestor());
    child.FindObject(u"Memo1")->SetLeft(30);
    auto* extra = new TqvxMemoView(child.FindObject(u"Title"));
    extra->SetName(u"Own");
    child.SaveToFile(child_file);
  }
  const std::string text = ReadFile(StringToUtf8(child_file));
  EXPECT_NE(text.find("<inherited Name=\"Memo1\" Left=\"30\"/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<TqvxMemoView Name=\"Own\""), std::string::npos) << text;
  EXPECT_EQ(text.find("Header"), std::string::npos) << text;  // unchanged text stays in the parent

  TqvxReport loaded(nullptr);
  loaded.EngineOptions()->SetNewSilentMode(simSilent);
  ASSERT_TRUE(loaded.LoadFromFile(child_file));
  EXPECT_EQ(loaded.Errors()->Count(), 0) << StringToUtf8(loaded.Errors()->Text());
  auto* memo = dynamic_cast<TqvxMemoView*>(loaded.FindObject(u"Memo1"));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->Left(), 30);
  EXPECT_EQ(memo->Width(), 200);
  EXPECT_EQ(memo->Text(), u"Header\r\n");
  EXPECT_NE(loaded.FindObject(u"Own"), nullptr);
  EXPECT_EQ(loaded.ParentReport(), u"parent.fr3");
  // An empty parent keeps the objects and drops the marks.
  loaded.SetParentReport(String());
  EXPECT_FALSE(loaded.FindObject(u"Memo1")->IsAncestor());
  EXPECT_NE(loaded.FindObject(u"Own"), nullptr);
  std::remove(StringToUtf8(child_file).c_str());
  std::remove(StringToUtf8(parent_file).c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace report::model_test
