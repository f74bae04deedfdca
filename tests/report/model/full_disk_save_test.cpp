// The report's own files on a full disk: the layout, an XML document, the
// variables and the styles each keep the old file, name the file in the
// error and leave no temporary file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/variant.h"
#include "report/model/band.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/styles.h"
#include "report/model/variables.h"
#include "report/model/xml_document.h"
#include "tests/platform/classes/full_folder.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using platform::String;

// Binary mode keeps line ends as they are stored. A file that can't be opened gives an empty
// string, so a lost target fails the comparison with "old".
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FullDiskSave, TheReportsFilesKeepTheOldOne) {
  RegisterTestObjects();
  // Each writer has to produce more than the 8192 given to FullFolder below, otherwise the save
  // might fit and nothing would be raised.
  const String big(64 * 1024, u'x');
  const struct {
    const char* name;
    std::function<void(const String&)> save;
  } writers[] = {
      {"layout",
       [&](const String& file_name) {
         TqvxReport report(nullptr);
         auto* page = new TqvxReportPage(&report);
         page->SetName(u"Page1");
         auto* band = new TqvxMasterData(page);
         band->SetName(u"MasterData1");
         auto* memo = new TqvxMemoView(band);
         memo->SetName(u"Memo1");
         memo->SetText(big);
         report.SaveToFile(file_name);
       }},
      {"XML document",
       [&](const String& file_name) {
         TqvxXMLDocument doc;
         doc.Root()->SetName(u"report");
         doc.Root()->Add()->SetPropValue(u"text", big);
         doc.SaveToFile(file_name);
       }},
      {"variables",
       [&](const String& file_name) {
         TqvxVariables variables;
         variables.Set(u"Big", platform::Variant(big));
         variables.SaveToFile(file_name);
       }},
      {"styles",
       [&](const String& file_name) {
         TqvxStyles styles(nullptr);
         // Each name has 23 fixed characters plus one to three digits, so the thousand names come
         // to 25,890 characters before any markup.
         for (int i = 0; i < 1000; ++i) styles.Add()->SetName(u"A style of a long name " + platform::IntToStr(i));
         styles.SaveToFile(file_name);
       }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    platform::testing::FullFolder folder(8192);
    const auto target = folder.Path() / "r.fr3";
    // The unnamed stream is destroyed at the end of this statement, so "old" is written and the
    // file closed before the folder is filled.
    std::ofstream(target) << "old";
    std::string raised;
    try {
      // The returned object has to stay alive during the save. When the save throws, it is
      // destroyed before the handler runs, so the checks below work after its release.
      const auto full = folder.Fill();
      w.save(platform::Utf8ToString(target.string()));
    } catch (const platform::Exception& e) {
      raised = platform::StringToUtf8(e.Message());
    }
    // If nothing was thrown, raised is still empty and the search fails, so this line also proves
    // that the save reported an error.
    EXPECT_NE(raised.find("Cannot write the file \"" + target.string() + "\""), std::string::npos) << raised;
    EXPECT_EQ(ReadFile(target), "old");
    // The listing must hold the target alone; a temporary file left by the failed save would
    // appear here as a second name.
    EXPECT_EQ(folder.Listing(), "r.fr3");
  }
}

}  // namespace
}  // namespace report::model_test
