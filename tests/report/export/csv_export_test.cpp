// The CSV export driven like the export walk, read back with Python's csv.
#include "report/export/csv/csv_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/classes/memory_stream.h"
#include "platform/core/codepage.h"
#include "platform/core/exception.h"
#include "platform/graphics/font.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/wide_strings.h"

namespace report {
namespace {

namespace fs = std::filesystem;
using platform::String;

std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

class CsvExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kvd-csv-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    csv_ = TqvxCustomExportFilter::CreateNoRegister<TqvxCSVExport>();
  }
  void TearDown() override { fs::remove_all(dir_); }

  TqvxMemoView* Memo(const String& text, double left, double top, double width, double height) {
    auto memo = std::make_unique<TqvxMemoView>(nullptr);
    memo->SetLeft(left);
    memo->SetTop(top);
    memo->SetWidth(width);
    memo->SetHeight(height);
    memo->Memo()->SetText(text);
    memos_.push_back(std::move(memo));
    return memos_.back().get();
  }

  void Export(const std::vector<std::vector<TqvxMemoView*>>& pages) {
    ASSERT_TRUE(csv_->Start());
    for (size_t i = 0; i < pages.size(); ++i) {
      csv_->StartPage(&page_, static_cast<int>(i));
      for (TqvxMemoView* m : pages[i]) csv_->ExportObject(m);
      csv_->FinishPage(&page_, static_cast<int>(i));
    }
    csv_->Finish();
  }

  fs::path dir_;
  std::unique_ptr<TqvxCSVExport> csv_;
  TqvxReportPage page_{nullptr};
  std::vector<std::unique_ptr<TqvxMemoView>> memos_;
};

TEST_F(CsvExportTest, GridReadsBackWithPythonsCsv) {
  // Row 1: three cells (the empty one spans the two columns the wrapped
  // text below makes); row 2: quoting; row 3: one cell over two columns and
  // a text wrapped over two rows, whose wrapped lines keep their blank; row
  // 4 only continues a covered cell. Cells without an object are empty
  // fields, so every row has the page's four columns.
  auto* name = Memo(u"Name", 0, 0, 100, 20);
  auto* number = Memo(u"12", 100, 0, 100, 20);
  auto* empty = Memo(u"", 200, 0, 100, 20);
  auto* semi = Memo(u"a;b", 0, 20, 100, 20);
  auto* quote = Memo(u"say \"hi\"", 100, 20, 100, 20);
  auto* last = Memo(u"x", 200, 20, 100, 20);
  auto* wide = Memo(u"wide", 0, 40, 200, 20);
  auto* wrapped = Memo(u"deka se javuva", 200, 40, 60, 40);
  wrapped->SetWordWrap(true);
  const String lines = wrapped->WrapText(true);
  ASSERT_NE(lines.find(u"\r\n"), lines.size() - 2) << "the text wraps";
  auto* second_page = Memo(u"Strana", 0, 0, 100, 20);
  const std::string file = (dir_ / "out.csv").string();
  csv_->SetFileName(platform::Utf8ToString(file));
  Export({{name, number, empty, semi, quote, last, wide, wrapped}, {second_page}});

  const std::string script =
      "import csv,json,sys\n"
      "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='cp1251'), delimiter=';'))))\n";
  std::ofstream(dir_ / "read.py") << script;
  const std::string rows = Capture("/usr/bin/python3 " + (dir_ / "read.py").string() + " " + file);
  EXPECT_EQ(rows,
            "[[\"Name\", \"12\", \"\", \"\"], [\"a;b\", \"say \\\"hi\\\"\", \"x\", \"\"], "
            "[\"wide\", \"\", \"deka se javuva\", \"\"], [\"\", \"\", \"\", \"\"], [\"Strana\"]]\n")
      << rows;
}

// Each row: a wrapped text, a gap with no object, and "end". Wrapped lines
// join with the blank the wrap took and without one inside a word; the gap
// is an empty field, so "end" stays in the third column.
TEST_F(CsvExportTest, WrappedTextsAndEmptyCellsReadBackAsOnThePage) {
  struct Case {
    const char16_t* text;
    bool word_break;
    const char* field;
  };
  const Case cases[] = {
      {u"deka se javuva", false, "deka se javuva"},
      {u"abcdefghijklmnopqrstuvwxyz", false, "abcdefghijklmnopqrstuvwxyz"},
      {u"ID 40063813339312 34567 ok", false, "ID 40063813339312 34567 ok"},
      {u"abcdef  ghijkl", false, "abcdef  ghijkl"},
      {u"ab\r\ncd", false, "ab cd"},  // the text's own lines stay apart
      // "разработка программы", hyphenated by the wrap: the hyphen goes
      {u"\u0440\u0430\u0437\u0440\u0430\u0431\u043E\u0442\u043A\u0430 \u043F\u0440\u043E\u0433\u0440\u0430"
       u"\u043C\u043C\u044B",
       true,
       "\\u0440\\u0430\\u0437\\u0440\\u0430\\u0431\\u043e\\u0442\\u043a\\u0430 \\u043f\\u0440\\u043e\\u0433"
       "\\u0440\\u0430\\u043c\\u043c\\u044b"},
  };
  std::vector<TqvxMemoView*> objects;
  std::string expected = "[";
  double top = 0;
  for (const Case& c : cases) {
    auto* text = Memo(c.text, 0, top, 40, 120);
    text->SetWordWrap(true);
    text->SetWordBreak(c.word_break);
    ASSERT_NE(text->WrapText(true).find(u"\r\n"), text->WrapText(true).size() - 2) << "the text wraps";
    objects.push_back(text);
    objects.push_back(Memo(u"end", 200, top, 60, 120));
    top += 120;
    if (expected.size() > 1) expected += ", ";
    expected += "[\"" + std::string(c.field) + "\", \"\", \"end\"]";
  }
  expected += "]\n";
  const std::string file = (dir_ / "wrap.csv").string();
  csv_->SetFileName(platform::Utf8ToString(file));
  Export({objects});
  const std::string script =
      "import csv,json,sys\n"
      "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='cp1251'), delimiter=';'))))\n";
  std::ofstream(dir_ / "read.py") << script;
  const std::string rows = Capture("/usr/bin/python3 " + (dir_ / "read.py").string() + " " + file);
  EXPECT_EQ(rows, expected);
}

// The display faces show the 7-bit layout's signs as Cyrillic letters: a
// field of such a text holds those letters in the ANSI code page, as the
// page shows them (the spreadsheet has no such font). Other faces keep
// their signs; digits and punctuation are the same in every face.
TEST_F(CsvExportTest, DisplayFaceTextsReadAsTheCyrillicTheyShow) {
  struct Case {
    const char16_t* text;
    const char16_t* font;
    const char* field;
  };
  const Case cases[] = {
      {u"KU]NI POSETI", u"MAC C Swiss", "\\u041a\\u0423\\u040c\\u041d\\u0418 \\u041f\\u041e\\u0421\\u0415\\u0422\\u0418"},
      {u"Dano~en broj : 4030", u"maC C Swiss", "\\u0414\\u0430\\u043d\\u043e\\u0447\\u0435\\u043d \\u0431\\u0440\\u043e\\u0458 : 4030"},
      {u"@iro {ifra (A-Z)", u"MAC C Times", "\\u0416\\u0438\\u0440\\u043e \\u0448\\u0438\\u0444\\u0440\\u0430 (\\u0410-\\u0417)"},
      {u"A00 - Z99 b)", u"Arial", "A00 - Z99 b)"},
      {u"S00-T98", u"Times New Roman", "S00-T98"},
  };
  const int acp = platform::GetACP();
  platform::SetACP(1251);
  std::vector<TqvxMemoView*> objects;
  std::string expected = "[";
  double top = 0;
  for (const Case& c : cases) {
    auto* text = Memo(c.text, 0, top, 300, 20);
    text->Font()->SetName(c.font);
    objects.push_back(text);
    top += 20;
    if (expected.size() > 1) expected += ", ";
    expected += "[\"" + std::string(c.field) + "\"]";
  }
  expected += "]\n";
  const std::string file = (dir_ / "faces.csv").string();
  csv_->SetFileName(platform::Utf8ToString(file));
  Export({objects});
  platform::SetACP(acp);
  const std::string script =
      "import csv,json,sys\n"
      "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', encoding='cp1251'), delimiter=';'))))\n";
  std::ofstream(dir_ / "read.py") << script;
  const std::string rows = Capture("/usr/bin/python3 " + (dir_ / "read.py").string() + " " + file);
  EXPECT_EQ(rows, expected);
}

// Where the file's code page lacks a letter the face shows, the field keeps
// the signs as written rather than a "?" for it.
TEST_F(CsvExportTest, DisplayFaceTextsKeepTheirSignsWhereTheCodePageLacksTheLetters) {
  struct Case {
    int acp;
    bool oem;
    const char16_t* text;
    const char* encoding;
    const char* field;
  };
  const Case cases[] = {
      {1251, true, u"Dano~en", "cp866", "\\u0414\\u0430\\u043d\\u043e\\u0447\\u0435\\u043d"},
      {1251, true, u"KU]NI POSETI", "cp866", "KU]NI POSETI"},  // no "Ќ" in 866
      {1252, false, u"Dano~en", "cp1252", "Dano~en"},
  };
  const int acp = platform::GetACP(), oemcp = platform::GetOEMCP();
  std::ofstream(dir_ / "read.py") << "import csv,json,sys\n"
                                     "print(json.dumps(list(csv.reader(open(sys.argv[1], newline='', "
                                     "encoding=sys.argv[2]), delimiter=';'))))\n";
  int n = 0;
  for (const Case& c : cases) {
    platform::SetACP(c.acp);
    platform::SetOEMCP(866);
    csv_->OEMCodepage = c.oem;
    auto* text = Memo(c.text, 0, 0, 300, 20);
    text->Font()->SetName(u"MAC C Swiss");
    const std::string file = (dir_ / ("oem" + std::to_string(++n) + ".csv")).string();
    csv_->SetFileName(platform::Utf8ToString(file));
    Export({{text}});
    const std::string rows =
        Capture("/usr/bin/python3 " + (dir_ / "read.py").string() + " " + file + " " + c.encoding);
    EXPECT_EQ(rows, "[[\"" + std::string(c.field) + "\"]]\n") << n;
  }
  platform::SetACP(acp);
  platform::SetOEMCP(oemcp);
}

TEST_F(CsvExportTest, FieldForms) {
  struct Case {
    const char* separator;
    bool no_sys;
    bool forced;
    const char* text;
    const char* field;
  };
  const Case cases[] = {
      {";", true, false, "", ";"},
      {";", true, false, "abc", "abc;"},
      {";", true, false, "a;b", "\"a;b\";"},
      {";", true, false, "q\"q", "\"q\"\"q\";"},
      {";", true, false, "ab\r\ncd\r\n", "ab cd;"},          // wrapped lines keep a blank between them
      {";", false, false, "ab\r\ncd\r\n", "\"ab\r\ncd\";"},  // without removal the breaks are quoted
      {";", true, true, "abc", "\"abc\";"},
      {";", true, true, "", ";"},
      {"", true, false, "abc", "abc;"},
      {", ", true, false, "abc", "abc,"},
      {"\t", true, false, "a\tb", "ab\t"},
      {"\t", false, false, "a\tb", "\"a\tb\"\t"},
      {"\u013B", true, false, "abc", "abc;"},  // the low 8 bits of a wide separator
  };
  for (const Case& c : cases) {
    csv_->Separator = platform::Utf8ToString(c.separator);
    csv_->NoSysSymbols = c.no_sys;
    csv_->ForcedQuotes = c.forced;
    EXPECT_EQ(csv_->MakeField(c.text), c.field) << c.text;
  }
}

// With OEMCodepage the text bytes go from the ANSI to the OEM code page; the
// separator byte stays as it is.
TEST_F(CsvExportTest, OemCodepageTranslatesTheTextNotTheSeparator) {
  const int acp = platform::GetACP(), oemcp = platform::GetOEMCP();
  platform::SetACP(1251);
  platform::SetOEMCP(866);
  csv_->OEMCodepage = true;
  csv_->Separator = u"\u0448";  // "ш": its low byte 0x48 ("H") ends the fields
  EXPECT_EQ(csv_->MakeField("\xD8" "a"), "\x98" "aH");  // "Ш" in 1251 is 0x98 in 866
  platform::SetACP(acp);
  platform::SetOEMCP(oemcp);
}

TEST_F(CsvExportTest, CoveredCellsAndAStreamOfTheCaller) {
  auto* three = Memo(u"three", 0, 0, 300, 20);
  auto* a = Memo(u"a", 0, 20, 100, 20);
  auto* b = Memo(u"b", 200, 20, 100, 20);
  auto* c = Memo(u"c", 100, 20, 100, 20);
  platform::TMemoryStream stream;
  csv_->SetStream(&stream);
  // b and c are fed out of order: the grid, not the feed, decides.
  Export({{three, a, b, c}});
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.Seek(0, platform::soBeginning);
  stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(bytes, "three;;\r\na;c;b\r\n");
}

TEST_F(CsvExportTest, AFileThatCannotBeMadeIsReported) {
  csv_->SetFileName(platform::Utf8ToString((dir_ / "missing" / "out.csv").string()));
  EXPECT_THROW((void)csv_->Start(), platform::Exception);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace report
