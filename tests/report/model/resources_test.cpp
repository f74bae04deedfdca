// The resource table: built-in texts, loading and overriding, the button
// strip built into the program, and help with and without a viewer.
#include "report/model/resources.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/classes/memory_stream.h"
#include "platform/classes/paths.h"
#include "platform/graphics/image_list.h"
#include "platform/core/sysexcept.h"
#include "report/model/utils.h"
#include "report/model/xml_document.h"
#include "script/messages.h"
#include "tests/report/model/test_objects.h"

namespace report {
namespace {

using namespace platform;

void Load(TqvxResources& r, const std::string& xml) {
  TMemoryStream stream;
  stream.WriteBuffer(xml.data(), static_cast<int64_t>(xml.size()));
  stream.Seek(0, soBeginning);
  r.LoadFromStream(stream);
}

TEST(Resources, BuiltInTexts) {
  TqvxResources& r = qvxSharedResources();
  EXPECT_EQ(r.Get(u"clNoPrinters"), u"No printers installed on your system");
  EXPECT_EQ(r.Get(u"CLNOPRINTERS"), u"No printers installed on your system");
  EXPECT_EQ(r.Get(u"207"), u"Other");                 // "!Other"
  EXPECT_EQ(r.Get(u"!Unknown"), u"Unknown");
  EXPECT_EQ(r.Get(u"prDupl"), u"prDupl");              // not in the tables
  EXPECT_EQ(qvxResourceTextById(5000), u"5000");
  EXPECT_EQ(qvxResourceTextById(200), u"Print");
  EXPECT_EQ(r.Get(u"clDSNotExist"), u"Dataset \"%s\" does not exist");  // unescaped twice
  EXPECT_EQ(r.CodePage(), 1252u);
  EXPECT_EQ(r.HelpFile(), u"QVUser.chm");
  // The script interpreter's messages come from the same table.
  EXPECT_EQ(script::qsMessage(script::SIdUndeclared), u"Undeclared identifier: ");
}

TEST(Resources, ALanguageFileReplacesTextsByName) {
  TqvxResources r;
  Load(r, R"(<?xml version="1.1" encoding="utf-8"?><Resources CodePage="1251">)"
          R"(<StrRes Name="a" Text="one"/><StrRes Name="b" Text="two"/></Resources>)");
  Load(r, R"(<?xml version="1.1" encoding="utf-8"?><Resources CodePage="1251">)"
          R"(<StrRes Name="A" Text="&#1045;&#1076;&#1077;&#1085;"/><Other Name="b" Text="x"/></Resources>)");
  EXPECT_EQ(r.Get(u"a"), u"\u0415\u0434\u0435\u043D");
  EXPECT_EQ(r.Get(u"b"), u"two");
  EXPECT_EQ(r.CodePage(), 1251u);

  // Another root adds nothing; a CodePage that is no number raises.
  Load(r, R"(<?xml version="1.1" encoding="utf-8"?><Strings><StrRes Name="c" Text="x"/></Strings>)");
  EXPECT_EQ(r.Get(u"c"), u"c");
  EXPECT_THROW(Load(r, R"(<?xml version="1.1" encoding="utf-8"?><Resources CodePage="x"/>)"), EConvertError);
  EXPECT_THROW(Load(r, "no xml"), TqvxInvalidXMLException);

  // The old form keeps UTF-8 bytes as ANSI attribute text: read back to the
  // bytes and decoded.
  Load(r, "<?xml version=\"1.0\" encoding=\"utf-8\"?><Resources CodePage=\"1251\">"
          "<StrRes Name=\"old\" Text=\"\xD0\x96\"/></Resources>");
  EXPECT_EQ(r.Get(u"old"), u"\u0416");

  r.AddStrings(u"k=1\r\nl=\r\n=m\r\n");
  EXPECT_EQ(r.Get(u"k"), u"1");
  EXPECT_EQ(r.Get(u"l"), u"l");
  r.Clear();
  EXPECT_EQ(r.Get(u"a"), u"a");
}

TEST(Resources, PreviewButtonsAre25ImagesOf16) {
  TImageList* list = qvxSharedResources().PreviewButtonImages();
  EXPECT_EQ(list->Count(), 25);
  EXPECT_EQ(list->Width(), 16);
  EXPECT_EQ(list->Height(), 16);
  // The other strips are not carried by this program.
  TqvxResources r;
  EXPECT_THROW((void)r.WizardImages(), EResNotFound);
}

// PATH pointing at a folder of our own for the duration of a test.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(Resources, HelpOpensTheFileWithTheDesktopProgramOrSaysThereIsNone) {
  model_test::RegisterTestObjects();
  const std::string dir = StringToUtf8(GetTempPath()) + "kvd_help_" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  String shown;
  qvxSetErrorBoxProc([&](const String& text, const String&) { shown = text; });
  model_test::TqvxDialogPage sender(nullptr);
  {
    ScopedPath path(dir);  // no xdg-open there
    qvxSharedResources().Help(&sender);
  }
  EXPECT_NE(shown.find(u"No help viewer is installed"), String::npos) << StringToUtf8(shown);
  EXPECT_NE(shown.find(u"QVUser.chm"), String::npos);

  const std::string seen = dir + "/seen";
  {
    std::ofstream script(dir + "/xdg-open");
    script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << seen << "'\n";
  }
  chmod((dir + "/xdg-open").c_str(), 0700);
  shown.clear();
  {
    ScopedPath path(dir + ":/usr/bin:/bin");
    qvxSharedResources().Help(&sender);
  }
  EXPECT_EQ(shown, u"");
  std::ifstream in(seen);
  std::string opened((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(opened, StringToUtf8(qvxModuleFolder()) + "QVUser.chm");
  EXPECT_TRUE(qvxSharedResources().HelpPath(u"TqvxDialogPage").ends_with(u"QVUser.chm::/Dialogue_forms.htm"));
  qvxSetErrorBoxProc(nullptr);
  std::remove(seen.c_str());
  std::remove((dir + "/xdg-open").c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace report
