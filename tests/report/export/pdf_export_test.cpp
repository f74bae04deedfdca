// The PDF export driven the way the export walk drives it (Start, per page
// StartPage / ExportObject / FinishPage, Finish), checked with the real
// readers: qpdf, pdftotext, pdffonts, pdfinfo.
#include "report/export/pdf/pdf_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/core/exception.h"
#include "platform/core/numconv.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/font_engine.h"
#include "report/export/register.h"
#include "report/engine/outline.h"
#include "report/engine/preview_pages.h"
#include "report/model/band.h"
#include "report/model/engine_base.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/xml_document.h"
#include "report/model/frame.h"
#include "report/model/line_view.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/shape_view.h"
#include "report/model/wide_strings.h"

namespace report {
namespace {

namespace fs = std::filesystem;
using platform::String;

struct ShellResult {
  int status;
  std::string out;
};

// The command goes through the shell, so names and passwords with special characters need quotes.
// Error output is joined to the normal output and lands in the failure messages. A status of -1
// means the shell could not be started.
ShellResult Shell(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, ""};
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WEXITSTATUS(status), out};
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets an empty folder and a fresh filter. Memo() makes objects the fixture keeps, and
// Export() takes them through the calls of the export walk.
class PdfExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test's name keep tests that run at the same time out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("kvd-pdf-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    pdf_ = TqvxCustomExportFilter::CreateNoRegister<TqvxPDFExport>();
  }
  void TearDown() override { fs::remove_all(dir_); }

  TqvxMemoView& Memo(const String& text, double left, double top, double width, double height,
                     const String& font = u"Arial") {
    // The vector holds pointers, so the returned reference stays valid when later calls make the
    // vector grow.
    auto memo = std::make_unique<TqvxMemoView>(nullptr);
    memo->SetLeft(left);
    memo->SetTop(top);
    memo->SetWidth(width);
    memo->SetHeight(height);
    memo->Font()->SetName(font);
    memo->Font()->SetSize(12);
    memo->Memo()->SetText(text);
    objects_.push_back(std::move(memo));
    return static_cast<TqvxMemoView&>(*objects_.back());
  }

  // One call of the export walk for these pages of objects.
  void Export(const std::vector<std::vector<TqvxComponent*>>& pages) {
    // A failed ASSERT here leaves only this helper, not the calling test. Page indices passed on
    // are counted from 0, and the same page_ object stands for every page.
    ASSERT_TRUE(pdf_->Start());
    for (size_t i = 0; i < pages.size(); ++i) {
      pdf_->StartPage(&page_, static_cast<int>(i));
      for (TqvxComponent* c : pages[i]) pdf_->ExportObject(c);
      pdf_->FinishPage(&page_, static_cast<int>(i));
    }
    pdf_->Finish();
  }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::unique_ptr<TqvxPDFExport> pdf_;
  TqvxReportPage page_{nullptr};
  // Keeps the memos alive until the test is over, as the page lists hold only raw pointers.
  std::vector<std::unique_ptr<TqvxComponent>> objects_;
};

// The page uses Arial, bold Arial and a third font, and the second page uses Arial again. That
// makes the three fonts expected in the list, since a font used on two pages is embedded once.
TEST_F(PdfExportTest, PagesReadBackInOrderWithEmbeddedSubsetFonts) {
  auto& a = Memo(u"Hello world", 20, 20, 300, 24);
  auto& b = Memo(u"Second object", 20, 60, 300, 24);
  b.Font()->SetStyle(platform::TFontStyles{platform::fsBold});
  // This font has Cyrillic shapes in the places of Latin signs, so the text must read back as the
  // Cyrillic word it shows, not as the characters stored here.
  auto& c = Memo(u"OP[TA", 20, 100, 300, 24, u"MAC C Swiss");
  auto& d = Memo(u"Page two\r\nКирилица", 20, 20, 300, 60);
  d.Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftTop, ftRight, ftBottom});
  d.SetColor(0x00FFFF);
  pdf_->SetFileName(String(u"") + platform::Utf8ToString(Path("out.pdf")));
  Export({{&a, &b, &c}, {&d}});

  const std::string file = Path("out.pdf");
  // The command after << runs only when the check fails, so a good file is checked once.
  EXPECT_EQ(Shell("qpdf --check " + file).status, 0) << Shell("qpdf --check " + file).out;
  const ShellResult text = Shell("pdftotext " + file + " -");
  ASSERT_EQ(text.status, 0);
  const std::vector<std::string> order = {"Hello world", "Second object", "ОПШТА", "Page two", "Кирилица"};
  size_t at = 0;
  for (const std::string& s : order) {
    const size_t found = text.out.find(s, at);
    ASSERT_NE(found, std::string::npos) << s << " in\n" << text.out;
    // Each search starts behind the previous find, which makes this a check of the order and not
    // just of the presence.
    at = found + s.size();
  }
  EXPECT_NE(text.out.find('\f'), std::string::npos) << "two pages";
  const ShellResult fonts = Shell("pdffonts " + file);
  // name type encoding emb sub uni: every font embedded, subset, with a map.
  std::istringstream lines(fonts.out);
  std::string line;
  int listed = 0;
  while (std::getline(lines, line)) {
    if (line.find("CID TrueType") == std::string::npos) continue;
    ++listed;
    // A subset font is named with a tag and a plus sign in front, and that sign is what tells it
    // from a whole font.
    EXPECT_NE(line.find("+"), std::string::npos) << line;
    EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;
  }
  EXPECT_EQ(listed, 3) << fonts.out;
  EXPECT_FALSE(fs::exists(dir_ / ".qv-pdf-XXXXXX"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary file left";
}

TEST_F(PdfExportTest, EmbeddedFontsPutTheWholeFontIn) {
  auto& a = Memo(u"Whole font Кирилица", 20, 20, 300, 24);
  pdf_->EmbeddedFonts = true;
  // Uncompressed, the font's stream is the font file byte for byte, so its length can be compared
  // with the file on disk.
  pdf_->Compressed = false;
  pdf_->SetFileName(platform::Utf8ToString(Path("whole.pdf")));
  Export({{&a}});
  const std::string file = Path("whole.pdf");
  EXPECT_EQ(Shell("qpdf --check " + file).status, 0) << Shell("qpdf --check " + file).out;
  EXPECT_NE(Shell("pdftotext " + file + " -").out.find("Whole font Кирилица"), std::string::npos);
  const ShellResult fonts = Shell("pdffonts " + file);
  // name type encoding emb sub uni: embedded, not a subset, with a map.
  std::istringstream lines(fonts.out);
  std::string line;
  int listed = 0;
  while (std::getline(lines, line)) {
    if (line.find("CID TrueType") == std::string::npos) continue;
    ++listed;
    EXPECT_EQ(line.find("+"), std::string::npos) << line;
    EXPECT_NE(line.find("yes no  yes"), std::string::npos) << line;
  }
  EXPECT_EQ(listed, 1) << fonts.out;
  const size_t whole = platform::FindFontFace(u"Arial", false, false).FileData().size();
  // /Length is the size of the stream as stored and /Length1 that of the font unpacked. Without
  // compression both equal the size of the font file.
  EXPECT_NE(ReadFile(file).find("/Length " + std::to_string(whole) + " /Length1 " + std::to_string(whole)),
            std::string::npos);
}

TEST_F(PdfExportTest, UncompressedStreamIntoACallersStream) {
  auto& a = Memo(u"Plain", 0, 0, 200, 20);
  // More than 100 glyphs: the ToUnicode map needs two blocks.
  auto& many = Memo(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789\r\n"
                    u"АБВГДЕЖЗИЈКЛЉМНЊОПРСТЌУФХЦЧЏШабвгдежзијклљмнњопрстќуфхцчџш",
                    0, 40, 700, 60);
  pdf_->Compressed = false;
  pdf_->EmbeddedFonts = false;
  platform::TMemoryStream stream;
  // With a stream set, the export writes there and no file name is needed. The stream stays the
  // test's own and is read afterwards.
  pdf_->SetStream(&stream);
  pdf_->Title = u"AB";
  Export({{&a, &many}, {}});
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  // Writing leaves the position at the end, so it is moved back before reading.
  stream.Seek(0, platform::soBeginning);
  stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // Searching backwards from position 0 can match only at the very start, where the header has to
  // be.
  EXPECT_EQ(bytes.rfind("%PDF-1.5\r\n", 0), 0u);
  // The title is UTF-16 in hex with the byte order mark FEFF in front: 0041 is A and 0042 is B.
  EXPECT_NE(bytes.find("/Title <FEFF00410042>"), std::string::npos);
  EXPECT_NE(bytes.find("/DisplayDocTitle true"), std::string::npos);
  EXPECT_NE(bytes.find("/Length 0 >>\r\nstream\r\nendstream"), std::string::npos) << "the empty second page";
  // Without EmbeddedFonts a subset still goes in: glyph indices need their font.
  EXPECT_NE(bytes.find("/FontFile2"), std::string::npos);
  EXPECT_NE(bytes.find("BT\r\n"), std::string::npos);
  const std::string file = Path("stream.pdf");
  // The unnamed stream closes at the end of this statement, so qpdf finds the complete file.
  std::ofstream(file, std::ios::binary) << bytes;
  EXPECT_EQ(Shell("qpdf --check " + file).status, 0) << Shell("qpdf --check " + file).out;
  const std::string text = Shell("pdftotext " + file + " -").out;
  EXPECT_NE(text.find("Plain"), std::string::npos);
  EXPECT_NE(text.find("0123456789"), std::string::npos) << text;
  EXPECT_NE(text.find("ЏШабвгдежзијклљмнњопрстќуфхцчџш"), std::string::npos) << text;
  // A block of such a map may hold at most 100 entries. The memo has 62 Latin letters and digits
  // and 58 Cyrillic letters, 120 in all, so the map has to continue in a second block.
  EXPECT_NE(bytes.find("100 beginbfchar"), std::string::npos);
  EXPECT_EQ(bytes.find("101 beginbfchar"), std::string::npos);
}

TEST_F(PdfExportTest, EncryptedFileOpensOnlyWithThePasswordAndKeepsPermissions) {
  auto& a = Memo(u"Secret text", 20, 20, 300, 24);
  pdf_->UserPassword = u"user(pw)";
  pdf_->OwnerPassword = u"owner";
  pdf_->SetProtectionFlags(TqvxPDFEncBits{ePrint});
  // The permissions form a negative number: -64 with no right granted, plus 4 for printing.
  EXPECT_EQ(pdf_->EncBits(), -60);
  pdf_->Title = u"Возрасни (2026)";
  pdf_->Author = u"Здравствен дом";
  pdf_->Keywords = u"ПЗУ";
  pdf_->SetFileName(platform::Utf8ToString(Path("locked.pdf")));
  Export({{&a}});
  const std::string file = Path("locked.pdf");
  // Without a password neither tool may get in; after that the user's and the owner's password
  // each open the file.
  EXPECT_NE(Shell("qpdf --check " + file).status, 0);
  EXPECT_NE(Shell("pdftotext " + file + " -").status, 0);
  // The quotes are needed because the parentheses in the password mean something to the shell.
  EXPECT_EQ(Shell("qpdf --password='user(pw)' --check " + file).status, 0)
      << Shell("qpdf --password='user(pw)' --check " + file).out;
  const ShellResult text = Shell("pdftotext -upw 'user(pw)' " + file + " -");
  EXPECT_NE(text.out.find("Secret text"), std::string::npos) << text.out;
  const ShellResult info = Shell("pdfinfo -upw 'user(pw)' " + file);
  EXPECT_NE(info.out.find("print:yes copy:no change:no addNotes:no"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Возрасни (2026)"), std::string::npos) << info.out;
  EXPECT_EQ(Shell("qpdf --password=owner --check " + file).status, 0);
  // The information strings read back as text through the password.
  const ShellResult json = Shell("qpdf --password='user(pw)' --json --json-key=qpdf " + file);
  // qpdf marks text strings with "u:" in its JSON. Titles in a protected file are encrypted as
  // well, so this shows that they were enciphered with the right key.
  ASSERT_EQ(json.status, 0) << json.out;
  for (const char* expected : {"\"/Title\": \"u:Возрасни (2026)\"", "\"/Author\": \"u:Здравствен дом\"",
                               "\"/Keywords\": \"u:ПЗУ\""}) {
    EXPECT_NE(json.out.find(expected), std::string::npos) << expected << " in\n" << json.out.substr(0, 3000);
  }
}

// A password is written in the PDF's 8-bit text encoding (Latin letters,
// the typographic signs it adds); one it cannot hold is refused, never
// written with "?" in place of its letters.
TEST_F(PdfExportTest, PasswordsInThePdfsTextEncodingOrRefused) {
  struct Case {
    const char* password;    // UTF-8, as qpdf takes it
    const char* latin;       // the same in the PDF's encoding, as poppler takes it; nullptr: refused
  };
  // The first two passwords have a byte for each character in the PDF's encoding. The others
  // contain characters without one, and a single such character is enough for a refusal.
  const Case cases[] = {
      {"p\u00e4ssw\u00f6rt", "p\xe4ssw\xf6rt"},
      {"\u20ac\u2013\u2026 ok", "\xa0\x85\x83 ok"},
      {"\u6f22\u5b57", nullptr},
      {"\u043f\u0430\u0440\u043e\u043b\u0430", nullptr},
      {"x\U0001F600", nullptr},
  };
  auto& a = Memo(u"Secret text", 20, 20, 300, 24);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    // A separate file for each case, so a refused one cannot find the file of an earlier case.
    const std::string file = Path(("pw" + std::to_string(++n) + ".pdf").c_str());
    pdf_->UserPassword = platform::Utf8ToString(c.password);
    pdf_->OwnerPassword.clear();
    pdf_->SetFileName(platform::Utf8ToString(file));
    if (c.latin == nullptr) {
      // The refusal comes from Start, before a file exists.
      EXPECT_THROW((void)pdf_->Start(), platform::Exception);
      EXPECT_FALSE(fs::exists(file));
      continue;
    }
    Export({{&a}});
    EXPECT_NE(Shell("qpdf --password='?' --check " + file).status, 0);
    const ShellResult check = Shell("qpdf --password='" + std::string(c.password) + "' --check " + file);
    EXPECT_EQ(check.status, 0) << check.out;
    // poppler takes the password as raw bytes, which printf passes on. It is also printf's format,
    // so a password added here must not contain a percent sign, a backslash or a single quote.
    const ShellResult text = Shell("pdftotext -upw \"$(printf '" + std::string(c.latin) + "')\" " + file + " -");
    EXPECT_NE(text.out.find("Secret text"), std::string::npos) << text.out;
  }
}

// A character the font lacks reads back as the replacement character,
// never as another character the font also lacks.
TEST_F(PdfExportTest, CharactersMissingFromTheFontReadAsReplacementCharacters) {
  struct Case {
    const char16_t* text;
    const char* read;
  };
  // The third text has a character made of two UTF-16 units, and it must read as one replacement
  // sign, not two. The last one shows that characters the font does have are not affected.
  const Case cases[] = {
      {u"A\u6F22B", "A\uFFFDB"},
      {u"C\u5B57D", "C\uFFFDD"},
      {u"E\U0001F600F", "E\uFFFDF"},
      {u"G\u0416H", "G\u0416H"},  // one the font has
  };
  std::vector<TqvxComponent*> objects;
  double top = 20;
  for (const Case& c : cases) {
    objects.push_back(&Memo(c.text, 20, top, 300, 24));
    // The memos stand 40 pixels apart down the page, so the texts come out in the order of the
    // cases.
    top += 40;
  }
  const std::string file = Path("missing.pdf");
  pdf_->SetFileName(platform::Utf8ToString(file));
  Export({objects});
  EXPECT_EQ(Shell("qpdf --check " + file).status, 0) << Shell("qpdf --check " + file).out;
  const std::string text = Shell("pdftotext " + file + " -").out;
  size_t at = 0;
  for (const Case& c : cases) {
    const size_t found = text.find(c.read, at);
    EXPECT_NE(found, std::string::npos) << c.read << " in\n" << text;
    if (found != std::string::npos) at = found;
  }
}

// A negative rotation turns the text the other way round, as the preview
// draws it: -90 is 270, -270 is 90, -180 is 180.
TEST_F(PdfExportTest, NegativeRotationsAreTheTurnsTheyStandFor) {
  // Each pair gives two pages in a row, the negative angle and the positive one it equals. The
  // comparison below steps through the pages in twos.
  const int rotations[][2] = {{-90, 270}, {-270, 90}, {-180, 180}};
  std::vector<std::vector<TqvxComponent*>> pages;
  for (const auto& pair : rotations) {
    for (int rotation : pair) {
      auto& memo = Memo(u"Turned", 100, 100, 60, 200);
      memo.SetRotation(rotation);
      pages.push_back({&memo});
    }
  }
  const std::string file = Path("rotated.pdf");
  pdf_->SetFileName(platform::Utf8ToString(file));
  Export(pages);
  // One word box per page from poppler.
  const std::string boxes = Shell("pdftotext -bbox " + file + " -").out;
  std::vector<std::array<double, 4>> words;
  for (size_t at = boxes.find("<word "); at != std::string::npos; at = boxes.find("<word ", at + 1)) {
    std::array<double, 4> box{};
    const char* keys[] = {"xMin=\"", "yMin=\"", "xMax=\"", "yMax=\""};
    // Each key is six characters long, so the number starts six places after it. The search begins
    // at the current word, which keeps the values of other words out.
    for (int k = 0; k < 4; ++k) box[static_cast<size_t>(k)] = std::stod(boxes.substr(boxes.find(keys[k], at) + 6));
    words.push_back(box);
  }
  ASSERT_EQ(words.size(), pages.size()) << boxes;
  for (size_t i = 0; i < words.size(); i += 2) {
    SCOPED_TRACE(rotations[i / 2][0]);
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(words[i][k], words[i + 1][k], 0.5) << boxes;
    // Inside the object's box (100..160 x 100..300 pixels, at 0.75 point a pixel).
    EXPECT_GE(words[i][0], 75 - 1);
    EXPECT_LE(words[i][2], 120 + 1);
    EXPECT_GE(words[i][1], 75 - 1);
    EXPECT_LE(words[i][3], 225 + 1);
  }
}

TEST_F(PdfExportTest, OwnerPasswordAloneOpensWithoutAPassword) {
  auto& a = Memo(u"Open text", 20, 20, 300, 24);
  pdf_->OwnerPassword = u"owner";
  // An empty set of rights leaves -64. The file is still encrypted, but as the user password is
  // empty, readers open it without asking and only the rights are limited.
  pdf_->SetProtectionFlags(TqvxPDFEncBits{});
  EXPECT_EQ(pdf_->EncBits(), -64);
  pdf_->SetFileName(platform::Utf8ToString(Path("owner.pdf")));
  Export({{&a}});
  const std::string file = Path("owner.pdf");
  EXPECT_EQ(Shell("qpdf --check " + file).status, 0) << Shell("qpdf --check " + file).out;
  EXPECT_NE(Shell("pdftotext " + file + " -").out.find("Open text"), std::string::npos);
  EXPECT_NE(Shell("pdfinfo " + file).out.find("print:no copy:no"), std::string::npos);
}

TEST_F(PdfExportTest, LinesAndShapes) {
  // Without margins an object's position is also its position on the paper, which the expected
  // coordinates below rely on.
  page_.SetLeftMargin(0);
  page_.SetTopMargin(0);
  TqvxLineView line(nullptr);
  line.SetLeft(0);
  line.SetTop(0);
  line.SetWidth(100);
  line.SetHeight(0);
  line.SetArrowEnd(true);
  std::vector<TqvxComponent*> objects{&line};
  std::vector<std::unique_ptr<TqvxShapeView>> shapes;
  // Runs through the shape kinds from the first to the last, 60 pixels apart at a width of 50 so
  // that they do not touch. Those with an even number are filled.
  for (int kind = skRectangle; kind <= skDiagonal2; ++kind) {
    auto shape = std::make_unique<TqvxShapeView>(nullptr);
    shape->SetLeft(20 + kind * 60);
    shape->SetTop(100);
    shape->SetWidth(50);
    shape->SetHeight(40);
    shape->SetShape(static_cast<TqvxShapeKind>(kind));
    if (kind % 2 == 0) shape->SetColor(0x0000FF);
    objects.push_back(shape.get());
    shapes.push_back(std::move(shape));
  }
  pdf_->Compressed = false;
  pdf_->SetFileName(platform::Utf8ToString(Path("shapes.pdf")));
  Export({objects});
  const std::string file = Path("shapes.pdf");
  EXPECT_EQ(Shell("qpdf --check " + file).status, 0) << Shell("qpdf --check " + file).out;
  const std::string bytes = ReadFile(file);
  // The arrowhead of a horizontal line from (0, 0) to (100, 0).
  const std::string top = TqvxPDFExport::FloatText(page_.Height() * 0.75L);
  const std::string above = TqvxPDFExport::FloatText(page_.Height() * 0.75L + 3.75L);
  const std::string below = TqvxPDFExport::FloatText(page_.Height() * 0.75L - 3.75L);
  // The tip is at 100 pixels, which is 75 points. The head's ends lie 20 pixels back, at 60
  // points, and 5 pixels, or 3.75 points, to either side.
  EXPECT_NE(bytes.find("[] 0 d\r\n60.00 " + below + " m\r\n75.00 " + top + " l\r\n60.00 " + above + " l\r\nS\r\n"),
            std::string::npos);
  EXPECT_EQ(Shell("pdftoppm -r 20 -png " + file + " " + Path("shapes")).status, 0);
}

TEST_F(PdfExportTest, PicturesAndPageLinks) {
  auto& hatched = Memo(u"hatched", 20, 20, 100, 50);
  // A hatched fill goes into the file as a picture, which makes this memo the test's picture.
  hatched.SetBrushStyle(platform::bsBDiagonal);
  hatched.SetColor(0x0000FF);
  auto& to_page2 = Memo(u"to page two", 20, 100, 200, 20);
  to_page2.SetURL(u"@2");
  auto& to_missing = Memo(u"to page nine", 20, 140, 200, 20);
  to_missing.SetURL(u"@9");
  auto& second = Memo(u"second page", 20, 20, 200, 20);
  pdf_->Compressed = false;
  pdf_->SetFileName(platform::Utf8ToString(Path("links.pdf")));
  Export({{&hatched, &to_page2, &to_missing}, {&second}});
  const std::string file = Path("links.pdf");
  EXPECT_EQ(Shell("qpdf --check " + file).status, 0) << Shell("qpdf --check " + file).out;
  const std::string bytes = ReadFile(file);
  // The picture is one pixel larger than the memo each way, 101 x 51 for 100 x 50, yet it is
  // placed at the memo's own size of 75 x 37.5 points.
  EXPECT_NE(bytes.find("/W 101\r\n/H 51\r\n/CS /RGB\r\n/BPC 8\r\n/I true\r\n/F [/DCT]\r\nID\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("q\r\n75.00 0 0 37.50 "), std::string::npos);
  // Two annotations on page one; only the one to an exported page has a
  // destination, and it names that page's object.
  size_t links = 0;
  for (size_t at = bytes.find("/Subtype /Link"); at != std::string::npos; at = bytes.find("/Subtype /Link", at + 1)) ++links;
  EXPECT_EQ(links, 2u);
  const size_t dest = bytes.find("/Dest [");
  ASSERT_NE(dest, std::string::npos);
  EXPECT_EQ(bytes.find("/Dest [", dest + 1), std::string::npos);
  // Takes the object number between the opening bracket, seven characters on, and the " 0 R" that
  // ends the reference.
  const std::string target = bytes.substr(dest + 7, bytes.find(" 0 R", dest) - dest - 7);
  EXPECT_NE(bytes.find(target + " 0 obj\r\n<<\r\n/Type /Page"), std::string::npos) << target;
  const ShellResult render = Shell("pdftoppm -r 30 -png " + file + " " + Path("links"));
  EXPECT_EQ(render.status, 0);
  // The renderer's messages are part of the output, so an empty output means that it had nothing
  // to complain about.
  EXPECT_EQ(render.out, "");
}

// The page background the export walk hands over first is drawn only with
// Background.
TEST_F(PdfExportTest, ThePageBackgroundIsDrawnOnlyWithBackground) {
  for (bool background : {false, true}) {
    auto& picture = Memo(u"", 0, 0, 100, 50);
    // The export knows the background by this name. The hatching turns it into a picture, so the
    // operator that begins an inline picture shows whether it was drawn.
    picture.SetName(u"_pagebackground");
    picture.SetBrushStyle(platform::bsBDiagonal);
    pdf_->Background = background;
    pdf_->Compressed = false;
    const std::string file = Path(background ? "with.pdf" : "without.pdf");
    pdf_->SetFileName(platform::Utf8ToString(file));
    Export({{&picture}});
    EXPECT_EQ(ReadFile(file).find("\r\nBI\r\n") != std::string::npos, background) << background;
  }
}

// An anchor named `name` on the 0-based prepared page at `top` pixels.
void AddAnchorAt(TqvxPreviewPages& prepared, const String& name, int page, const char16_t* top) {
  // AddAnchor records the current page, so the page has to be chosen first. The position it noted
  // is then replaced by the one the test needs.
  prepared.SetCurPage(page);
  prepared.AddAnchor(name);
  prepared.FindAnchor(name)->SetPropValue(u"top", top);
}

TEST_F(PdfExportTest, AnchorLinksJumpToTheAnchorsPageAndPosition) {
  TqvxReport report(nullptr);
  TqvxPreviewPages prepared(&report);
  AddAnchorAt(prepared, u"total", 1, u"100");
  // The anchors are looked up in these prepared pages, so they have to be set before the export
  // starts.
  pdf_->SetPreviewPages(&prepared);
  auto& to_total = Memo(u"to the total", 20, 20, 200, 20);
  // Written with a capital on purpose: the anchor is called "total", and the names match without
  // regard to case.
  to_total.SetURL(u"#Total");
  auto& to_nothing = Memo(u"to no anchor", 20, 60, 200, 20);
  to_nothing.SetURL(u"#missing");
  // No anchor of that name, but the rest names a page.
  auto& to_page = Memo(u"to page two", 20, 100, 200, 20);
  to_page.SetURL(u"#@2");
  auto& second = Memo(u"Total", 20, 20, 200, 20);
  pdf_->Compressed = false;
  pdf_->SetFileName(platform::Utf8ToString(Path("anchors.pdf")));
  Export({{&to_total, &to_nothing, &to_page}, {&second}});
  const std::string file = Path("anchors.pdf");
  EXPECT_EQ(Shell("qpdf --check " + file).status, 0) << Shell("qpdf --check " + file).out;
  const std::string bytes = ReadFile(file);
  std::vector<std::string> targets;
  std::vector<double> ys;
  for (size_t at = bytes.find("/Dest ["); at != std::string::npos; at = bytes.find("/Dest [", at + 1)) {
    std::istringstream dest(bytes.substr(at + 7, 60));
    std::string object, zero, r, xyz, null;
    double y = 0;
    // A destination reads as object, generation, R, /XYZ, x and y, so the sixth value is the
    // height on the page.
    dest >> object >> zero >> r >> xyz >> null >> y;
    targets.push_back(object);
    ys.push_back(y);
  }
  // Of the three links the one to the missing anchor has no destination. The other two must name
  // the same page object.
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0], targets[1]);
  EXPECT_NE(bytes.find(targets[0] + " 0 obj\r\n<<\r\n/Type /Page"), std::string::npos);
  // The anchor lies 100 pixels (75 points) below the page link's top.
  EXPECT_NEAR(ys[1] - ys[0], 75.0, 0.01);
}

// pdftoppm's raster of an exported page against the same objects drawn by
// our canvas, compared in blocks of 4 x 4 pixels.
TEST_F(PdfExportTest, RenderedPageMatchesTheCanvas) {
  auto& title = Memo(u"Rendered page", 40, 40, 300, 30);
  title.Font()->SetSize(16);
  auto& framed = Memo(u"Framed and filled", 40, 100, 250, 40);
  framed.Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftTop, ftRight, ftBottom});
  framed.Frame()->SetWidth(2);
  framed.SetColor(0xC0C0C0);
  auto& centered = Memo(u"OP[TA", 40, 160, 250, 40, u"MAC C Swiss");
  centered.SetHAlign(haCenter);
  centered.SetVAlign(vaCenter);
  TqvxShapeView ellipse(nullptr);
  ellipse.SetShape(skEllipse);
  ellipse.SetLeft(350);
  ellipse.SetTop(100);
  ellipse.SetWidth(120);
  ellipse.SetHeight(80);
  ellipse.SetColor(0x0000FF);
  std::vector<TqvxComponent*> objects{&title, &framed, &centered, &ellipse};
  pdf_->SetFileName(platform::Utf8ToString(Path("render.pdf")));
  Export({objects});
  // At 96 dots per inch one pixel of the raster is one pixel of the report, so the two pictures
  // can be compared without scaling.
  ASSERT_EQ(Shell("pdftoppm -r 96 -gray -singlefile " + Path("render.pdf") + " " + Path("render")).status, 0);
  const std::string pgm = ReadFile(dir_ / "render.pgm");
  std::istringstream header(pgm);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  header >> magic >> width >> height >> maxval;
  ASSERT_EQ(magic, "P5");
  // The header's length varies, so the start of the pixels is counted back from the end, at one
  // byte per pixel.
  const size_t data = pgm.size() - static_cast<size_t>(width) * static_cast<size_t>(height);

  platform::TBitmap bitmap;
  bitmap.SetSize(width, height);
  bitmap.Canvas()->Brush()->SetColor(platform::clWhite);
  bitmap.Canvas()->FillRect(platform::TRect{0, 0, width, height});
  // Drawn at scale 1 without an offset, over a white ground like the paper's.
  for (TqvxComponent* c : objects) static_cast<TqvxView*>(c)->Draw(bitmap.Canvas(), 1, 1, 0, 0);

  int differing = 0;
  int blocks = 0;
  int inked = 0;
  for (int by = 0; by + 4 <= 300; by += 4) {
    for (int bx = 0; bx + 4 <= 500; bx += 4) {
      int ours = 0;
      int theirs = 0;
      for (int y = by; y < by + 4; ++y) {
        for (int x = bx; x < bx + 4; ++x) {
          const auto rgb = static_cast<uint32_t>(platform::ColorToRGB(bitmap.GetPixel(x, y)));
          // Turns the colour into grey with the usual weights, 0.299 red, 0.587 green and 0.114
          // blue. Red is the lowest byte of the colour.
          ours += static_cast<int>(((rgb & 0xFF) * 299 + ((rgb >> 8) & 0xFF) * 587 + ((rgb >> 16) & 0xFF) * 114) / 1000);
          theirs += static_cast<unsigned char>(pgm[data + static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]);
        }
      }
      ++blocks;
      // The sums cover 16 pixels. A block counts as inked when its mean grey in the file is below
      // 192, and as differing when the two means are more than 64 apart. Small differences in edge
      // smoothing thus do not count.
      if (theirs / 16 < 192) ++inked;
      if (std::abs(ours - theirs) / 16 > 64) ++differing;
    }
  }
  // Without this an empty page would have no inked blocks to compare. The next check then allows
  // fewer than 5 in 100 of them to differ.
  EXPECT_GT(inked, 500) << "the page shows its objects";
  EXPECT_LT(differing * 100, inked * 5) << differing << " of " << inked << " inked blocks differ";
}

// An outline of items on prepared pages 0, 1 (with a child on page 1) and 2.
class TestOutline : public TqvxCustomOutline {
 public:
  using TqvxCustomOutline::TqvxCustomOutline;
  // At the root there are three items; below the item with index 1 there is one, and below the
  // others none.
  int GetCount() override { return level_ < 0 ? 3 : (level_ == 1 ? 1 : 0); }
  void LevelRoot() override { level_ = -1; }
  void LevelDown(int index) override { level_ = index; }
  // Going up always ends at the root, which is enough for an outline of two levels.
  void LevelUp() override { level_ = -1; }
  void GetItem(int index, String& text, int& page, int& top) override {
    if (level_ < 0) {
      text = platform::Utf8ToString("Item " + std::to_string(index + 1));
      page = index;
    } else {
      text = u"Child";
      page = 1;
    }
    top = 40;
  }

 private:
  // -1 at the root, otherwise the index of the item whose children are being listed.
  int level_ = -1;
};

class TestPages : public TqvxCustomPreviewPages {
 public:
  using TqvxCustomPreviewPages::TqvxCustomPreviewPages;
  int GetCount() override { return 3; }
};

TEST_F(PdfExportTest, BookmarksOfExportedPagesPointAtTheirPageObjects) {
  // The prepared pages make their outline through this function when they are constructed. It is
  // set just for that moment and cleared again, so that later tests do not get this outline.
  qvxOutlineClass() = [](TqvxCustomPreviewPages* pages) { return std::make_unique<TestOutline>(pages); };
  TestPages prepared(nullptr);
  qvxOutlineClass() = nullptr;
  auto& a = Memo(u"Page 2", 20, 20, 200, 20);
  auto& b = Memo(u"Page 3", 20, 20, 200, 20);
  pdf_->Outline = true;
  pdf_->SetPreviewPages(&prepared);
  pdf_->SetPageNumbers(u"2-3");
  pdf_->Compressed = false;
  pdf_->SetFileName(platform::Utf8ToString(Path("outline.pdf")));
  ASSERT_TRUE(pdf_->Start());
  // The range 2-3 is walked by hand here, with page indices counted from 0, so 1 and 2 stand for
  // pages 2 and 3.
  pdf_->StartPage(&page_, 1);
  pdf_->ExportObject(&a);
  pdf_->FinishPage(&page_, 1);
  pdf_->StartPage(&page_, 2);
  pdf_->ExportObject(&b);
  pdf_->FinishPage(&page_, 2);
  pdf_->Finish();
  const std::string file = Path("outline.pdf");
  EXPECT_EQ(Shell("qpdf --check " + file).status, 0) << Shell("qpdf --check " + file).out;
  const std::string bytes = ReadFile(file);
  EXPECT_EQ(bytes.find(TqvxPDFExport::UTF16HexText(u"Item 1")), std::string::npos) << "page 1 is not exported";
  EXPECT_NE(bytes.find(TqvxPDFExport::UTF16HexText(u"Child")), std::string::npos);
  EXPECT_NE(bytes.find("/PageMode /UseOutlines"), std::string::npos);
  // "Item 2" points at the file's first page object, "Item 3" at its second.
  std::vector<std::string> pages;
  // The line break belongs to the search: without it the page tree's own "/Type /Pages" would
  // match too.
  for (size_t at = bytes.find("/Type /Page\r\n"); at != std::string::npos; at = bytes.find("/Type /Page\r\n", at + 1)) {
    const size_t head = bytes.rfind(" 0 obj", at);
    // Steps back from the page's type to the start of its object and takes the number at the
    // beginning of that line.
    pages.push_back(bytes.substr(bytes.rfind("\n", head) + 1, head - bytes.rfind("\n", head) - 1));
  }
  ASSERT_EQ(pages.size(), 2u);
  const size_t item2 = bytes.find(TqvxPDFExport::UTF16HexText(u"Item 2"));
  const size_t item3 = bytes.find(TqvxPDFExport::UTF16HexText(u"Item 3"));
  ASSERT_NE(item2, std::string::npos);
  ASSERT_NE(item3, std::string::npos);
  // The two searches can agree only if the first destination after the title is the one that names
  // the expected page.
  EXPECT_EQ(bytes.find("/Dest [", item2), bytes.find("/Dest [" + pages[0] + " 0 R /XYZ 0 ", item2));
  EXPECT_EQ(bytes.find("/Dest [", item3), bytes.find("/Dest [" + pages[1] + " 0 R /XYZ 0 ", item3));
  EXPECT_NE(Shell("pdftotext " + file + " -").out.find("Page 3"), std::string::npos);
}

// The file read back by qpdf as JSON: `body`, Python run with `d` (the
// JSON, streams decoded inline), `objs` (its objects) and `pages` (the page
// objects in order) at hand; `password` opens the file.
std::string ReadWithQpdf(const std::string& file, const std::string& password, const std::string& body) {
  const std::string script =
      "import base64,json,subprocess,sys\n"
      "d=json.loads(subprocess.run(['qpdf','--password='+sys.argv[2],'--json','--json-key=pages',"
      "'--json-key=outlines','--json-key=qpdf','--json-stream-data=inline',sys.argv[1]],"
      "capture_output=True,check=True).stdout)\n"
      "objs=d['qpdf'][1]\n"
      "pages=[p['object'] for p in d['pages']]\n" +
      body;
  // The script is placed next to the PDF, so a test that counts the files in its folder has to do
  // so before calling this.
  const std::string reader = file + ".py";
  std::ofstream(reader) << script;
  // The quotes keep an empty password as an argument of its own. If qpdf fails, the script ends
  // with an error and the check on the status shows its output.
  const ShellResult result = Shell("python3 " + reader + " " + file + " '" + password + "'");
  EXPECT_EQ(result.status, 0) << result.out;
  return result.out;
}

// Bookmarks and anchor links of an export through the report's export walk,
// as the preview runs it: the file read back by qpdf, a line per bookmark
// ("outline TITLE PAGE", a blank before it per level below the top) and per
// link ("link ON_PAGE TO_PAGE"), pages counted from 1 in the file, 0 for no
// destination; `password` opens it.
std::string ReadOutlineAndLinks(const std::string& file, const std::string& password) {
  // Bookmarks print the page number qpdf worked out; for links the script looks the target object
  // up in the list of pages. A bookmark or link without a destination gives 0.
  return ReadWithQpdf(file, password,
                      "def walk(items,depth):\n"
                      "  for o in items:\n"
                      "    print(' '*depth+'outline',o['title'],o['destpageposfrom1'] or 0)\n"
                      "    walk(o['kids'],depth+1)\n"
                      "walk(d['outlines'],0)\n"
                      "for i,p in enumerate(pages):\n"
                      "  for a in objs['obj:'+p]['value'].get('/Annots',[]):\n"
                      "    dest=objs['obj:'+a]['value'].get('/Dest')\n"
                      "    print('link',i+1,pages.index(dest[0])+1 if dest else 0)\n");
}

// A report whose prepared pages a test adds one by one (AddPage, then
// AddObject(band)): a page with a data band holding the memo "Memo1".
struct BandReport {
  // The report makes its prepared pages when the engine is registered.
  bool registered = (RegisterExportFilters(), RegisterReportEngine(), true);
  // Members are initialised in the order they are declared, so the registration has to stay above
  // the report.
  TqvxReport report{nullptr};
  TqvxPreviewPages* pages = nullptr;
  TqvxReportPage* page = nullptr;
  TqvxMasterData* band = nullptr;
  TqvxMemoView* memo = nullptr;

  BandReport() {
    // Casting to a reference throws if the report made other pages, so a wrong setup fails here
    // and not at a null pointer later.
    pages = &dynamic_cast<TqvxPreviewPages&>(*report.PreviewPages());
    page = new TqvxReportPage(&report);
    band = new TqvxMasterData(page);
    band->SetBounds(0, 20, 700, 30);
    memo = new TqvxMemoView(band);
    memo->SetName(u"Memo1");
    memo->SetBounds(10, 0, 200, 20);
    pages->Clear();
    pages->AddSourcePage(page);
  }
};

TEST_F(PdfExportTest, BookmarksAndAnchorLinksFollowThePagesAsWritten) {
  BandReport made;
  TqvxReport& report = made.report;
  TqvxPreviewPages* pages = made.pages;
  TqvxReportPage* page = made.page;
  TqvxMasterData* band = made.band;
  TqvxMemoView* memo = made.memo;
  auto* link = new TqvxMemoView(made.band);
  link->SetName(u"Link1");
  link->SetBounds(300, 0, 200, 20);
  // Three pages, a bookmark on each; page 1 links to the anchor on page 3.
  for (int i = 0; i < 3; ++i) {
    pages->AddPage(page);
    memo->SetText(u"Page " + platform::IntToStr(i + 1));
    // The same memo is used on each page, so text and link have to be cleared after the first, or
    // pages 2 and 3 would link as well.
    link->SetText(i == 0 ? u"to the total" : u"");
    link->SetURL(i == 0 ? u"#total" : u"");
    pages->AddObject(band);
    // AddItem leaves the outline inside the new item. Going back to the root first keeps the three
    // bookmarks side by side.
    pages->Outline()->LevelRoot();
    static_cast<TqvxOutline*>(pages->Outline())->AddItem(u"Дел " + platform::IntToStr(i + 1), 40);
  }
  // Added after the loop, so the current page is the third one.
  pages->AddAnchor(u"total");
  pages->FindAnchor(u"total")->SetPropValue(u"top", u"100");
  pages->Finish();

  struct Case {
    const char16_t* pages;
    const char* password;
    const char* expected;
  };
  // With "1,1,3" page 1 is written once and page 3 becomes the file's second page, so both its
  // bookmark and the link lead to 2. With "3,2" page 1 is left out, and its bookmark and link go
  // with it.
  const Case cases[] = {
      {u"", "", "outline Дел 1 1\noutline Дел 2 2\noutline Дел 3 3\nlink 1 3\n"},
      // Written in the report's order: page 2, then page 3.
      {u"3,2", "", "outline Дел 2 1\noutline Дел 3 2\n"},
      {u"1,1,3", "", "outline Дел 1 1\noutline Дел 3 2\nlink 1 2\n"},
      // The titles of a protected file are enciphered text strings.
      {u"", "secret", "outline Дел 1 1\noutline Дел 2 2\noutline Дел 3 3\nlink 1 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.pages));
    const std::string file = Path("walk.pdf");
    pdf_->SetShowDialog(false);
    pdf_->Outline = true;
    pdf_->SetPageNumbers(c.pages);
    pdf_->UserPassword = platform::Utf8ToString(c.password);
    pdf_->SetFileName(platform::Utf8ToString(file));
    ASSERT_TRUE(report.Export(pdf_.get()));
    const std::string check = "qpdf --password='" + std::string(c.password) + "' --check " + file;
    EXPECT_EQ(Shell(check).status, 0) << Shell(check).out;
    EXPECT_EQ(ReadOutlineAndLinks(file, c.password), c.expected);
  }
}

// One filter exporting one report after another titles each file after its
// report; a title given by the program stays.
TEST_F(PdfExportTest, EachExportIsTitledAfterItsReport) {
  RegisterExportFilters();
  RegisterReportEngine();
  // Each call builds its own report but uses the same filter, so a title kept from the last export
  // would show in the next.
  const auto exported_title = [&](const String& name) {
    TqvxReport report(nullptr);
    report.ReportOptions()->Name = name;
    auto* pages = dynamic_cast<TqvxPreviewPages*>(report.PreviewPages());
    auto* page = new TqvxReportPage(&report);
    pages->Clear();
    pages->AddSourcePage(page);
    pages->AddPage(page);
    pages->Finish();
    platform::TMemoryStream stream;
    pdf_->SetStream(&stream);
    pdf_->Compressed = false;
    EXPECT_TRUE(report.Export(pdf_.get()));
    // The stream is local to this call, so the filter must let go of it before it is destroyed.
    pdf_->SetStream(nullptr);
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.Seek(0, platform::soBeginning);
    stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    const size_t at = bytes.find("/Title <");
    // Cuts out the hex digits between the angle brackets; "/Title <" is eight characters long.
    // Without a title the result is empty.
    return at == std::string::npos ? std::string() : bytes.substr(at + 8, bytes.find('>', at) - at - 8);
  };
  EXPECT_EQ(exported_title(u"Возрасни"), TqvxPDFExport::UTF16HexText(u"Возрасни"));
  EXPECT_EQ(exported_title(u"Млади"), TqvxPDFExport::UTF16HexText(u"Млади"));
  pdf_->Title = u"Годишен";
  EXPECT_EQ(exported_title(u"Возрасни"), TqvxPDFExport::UTF16HexText(u"Годишен"));
}

TEST(PdfExportText, NumberColourAndStringForms) {
  EXPECT_EQ(TqvxPDFExport::UTF16HexText(u"AB"), "FEFF00410042");
  // A character beyond the basic range is written as its two UTF-16 halves, D83D and DE00.
  EXPECT_EQ(TqvxPDFExport::UTF16HexText(u"\U0001F600"), "FEFFD83DDE00");
  // The lowest byte is red, so this is FF, 80 and 0A. The last is 10 / 255 = 0.039, and the
  // expected 0.03 shows that digits are cut off, not rounded.
  EXPECT_EQ(TqvxPDFExport::ColorByteText(0x0A80FF), "1 0.50 0.03");
  EXPECT_EQ(TqvxPDFExport::DashPatternText(qsDash, 1), "[6.00 ] 0 d");
  EXPECT_EQ(TqvxPDFExport::DashPatternText(qsDouble, 1), "[] 0 d");
  EXPECT_EQ(TqvxPDFExport::EscapeLiteral("a(b)c\\\r\n"), "a\\(b\\)c\\\\\\r\\n");
  EXPECT_EQ(TqvxPDFExport::FloatText(-12.5), "-12.50");
  auto pdf = TqvxCustomExportFilter::CreateNoRegister<TqvxPDFExport>();
  // A new filter grants all four rights: -64 + 4 + 8 + 16 + 32 = -4.
  EXPECT_EQ(pdf->EncBits(), -4);
  EXPECT_EQ(pdf->ColorOperandText(0), "0 0 0");
  EXPECT_EQ(pdf->ColorOperandText(0xFF), "1.00 0.00 0.00");
  // A colour of none comes out as white.
  EXPECT_EQ(pdf->ColorOperandText(platform::clNone), "1.00 1.00 1.00");
  EXPECT_EQ(pdf->GetDescription(), u"PDF file");
  EXPECT_EQ(pdf->DefaultExt(), u".pdf");
}

TEST_F(PdfExportTest, OpenAfterExportHandsTheFinishedFileToTheOpener) {
  const fs::path opener = dir_ / "opener.sh";
  const fs::path opened = dir_ / "opened.txt";
  // The script writes under another name and then renames, so the waiting loop sees either no note
  // or a complete one.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > " << opened.string() << ".tmp && mv " << opened.string()
                        << ".tmp " << opened.string() << "\n";
  fs::permissions(opener, fs::perms::owner_all);
  ::setenv("KVD_OPENER", opener.c_str(), 1);
  auto& a = Memo(u"Opened", 20, 20, 200, 20);
  pdf_->OpenAfterExport = true;
  pdf_->SetFileName(platform::Utf8ToString(Path("open.pdf")));
  Export({{&a}});
  ::unsetenv("KVD_OPENER");
  // The opener runs detached: wait for its note (not a timing assertion).
  for (int i = 0; i < 500 && !fs::exists(opened); ++i) ::usleep(20000);
  // If the opener never ran, the wait ends after 500 x 20 milliseconds, the note reads as empty
  // and this check fails.
  EXPECT_EQ(ReadFile(opened), Path("open.pdf"));
}

TEST_F(PdfExportTest, MissingFolderFailsClearlyBeforeWriting) {
  pdf_->SetFileName(platform::Utf8ToString(Path("no/such/folder/out.pdf")));
  try {
    (void)pdf_->Start();
    // Reached only when no exception came, and without it a Start that succeeds would pass
    // unnoticed.
    FAIL() << "Start succeeded";
  } catch (const platform::Exception& e) {
    EXPECT_NE(platform::StringToUtf8(e.Message()).find("Cannot create file"), std::string::npos);
  }
  // Start must not create the missing folders on its way.
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

TEST_F(PdfExportTest, AFailedWriteKeepsTheOldFileAndLeavesNoPartialFile) {
  const std::string file = Path("kept.pdf");
  std::ofstream(file) << "the old complete file";
  std::vector<TqvxComponent*> many;
  // With 200 uncompressed lines the file grows well past the limit of 4096 bytes set below.
  for (int i = 0; i < 200; ++i) many.push_back(&Memo(u"Line of text " + platform::Utf8ToString(std::to_string(i)), 10, i * 5.0, 300, 20));
  pdf_->Compressed = false;
  pdf_->SetFileName(platform::Utf8ToString(file));
  // A file size limit stands for a full disk: writes past it fail.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Writing past the limit raises this signal, which would end the process. Ignored, it lets the
  // write fail with an error the export can report.
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered. The hard one stays, so the old value can be put back.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  // The exception is caught here so that limit and signal handler are restored before the checks;
  // otherwise later tests would run under the small limit.
  try {
    Export({many});
  } catch (const platform::Exception& e) {
    message = platform::StringToUtf8(e.Message());
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_NE(message.find("Cannot write the file"), std::string::npos) << message;
  EXPECT_EQ(ReadFile(file), "the old complete file");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary file left";
}

}  // namespace
}  // namespace report

namespace report {
namespace {

TEST_F(PdfExportTest, StoredPermissionsAndPasswordsReachTheEncryptedFile) {
  RegisterExportFilters();
  platform::ObjectTextToComponent(uR"(object qvxpdfxprt1: TqvxPDFExport
  ProtectionFlags = [ePrint, eCopy]
  UserPassword = 'user'
  OwnerPassword = 'owner'
end
)",
                                  pdf_.get());
  // The stored set has printing and copying, 4 and 16, so the value is -44.
  EXPECT_EQ(pdf_->EncBits(), -64 + 4 + 16);
  // Written back the same way.
  const std::string stored = platform::StringToUtf8(platform::ComponentToObjectText(pdf_.get()));
  for (const char* line : {"ProtectionFlags = [ePrint, eCopy]", "UserPassword = 'user'", "OwnerPassword = 'owner'"})
    EXPECT_NE(stored.find(line), std::string::npos) << stored;

  auto& a = Memo(u"Counted visits", 20, 20, 300, 24);
  pdf_->SetFileName(platform::Utf8ToString(Path("stored.pdf")));
  Export({{&a}});
  const std::string file = Path("stored.pdf");
  EXPECT_NE(Shell("qpdf --check " + file).status, 0);
  const ShellResult info = Shell("pdfinfo -upw user " + file);
  // Copying was granted and changing was not, and the readers must see the rights in just that
  // way.
  EXPECT_NE(info.out.find("print:yes copy:yes change:no addNotes:no"), std::string::npos) << info.out;
  const ShellResult shown = Shell("qpdf --password=user --show-encryption " + file);
  EXPECT_NE(shown.out.find("extract for any purpose: allowed"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("modify annotations: not allowed"), std::string::npos) << shown.out;
}

// One filter exporting three times in turn: each file has the protection and
// the fonts of its own export. An earlier password neither protects nor
// opens a later file, and the filter's options stay as they were set.
TEST_F(PdfExportTest, EachExportHasItsOwnPasswordAndFonts) {
  auto& a = Memo(u"Counted visits", 20, 20, 300, 24);
  struct Case {
    const char* user;
    int requires_password;  // qpdf --requires-password: 0 required, 2 not encrypted
    const char* refused;    // a password that must not open it; nullptr: none
    bool whole_fonts;       // EmbedFontsIfProtected for a protected file
  };
  // The unprotected export stands between two protected ones. It would show a password left over
  // from the first, and the third shows that the first password no longer opens anything.
  const Case cases[] = {
      {"first", 0, "", true},
      {"", 2, nullptr, false},
      {"second", 0, "first", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    const std::string file = Path(("turn" + std::to_string(++n) + ".pdf").c_str());
    pdf_->UserPassword = platform::Utf8ToString(c.user);
    pdf_->SetFileName(platform::Utf8ToString(file));
    Export({{&a}});
    // The file's owner password is taken from the user's and its fonts go in whole, but neither
    // may be written back into the filter's options, or the next export would inherit them.
    EXPECT_TRUE(pdf_->OwnerPassword.empty());
    EXPECT_FALSE(pdf_->EmbeddedFonts);
    EXPECT_EQ(Shell("qpdf --requires-password " + file).status, c.requires_password);
    const std::string password = "--password='" + std::string(c.user) + "' ";
    EXPECT_EQ(Shell("qpdf " + password + "--check " + file).status, 0) << Shell("qpdf " + password + "--check " + file).out;
    if (c.refused != nullptr) {
      EXPECT_NE(Shell("qpdf --password='" + std::string(c.refused) + "' --check " + file).status, 0);
      // Without an owner password of its own the user's is the owner's.
      const ShellResult shown = Shell("qpdf " + password + "--show-encryption " + file);
      EXPECT_NE(shown.out.find("Supplied password is owner password"), std::string::npos) << shown.out;
    }
    const ShellResult fonts = Shell("pdffonts -upw '" + std::string(c.user) + "' " + file);
    // name type encoding emb sub uni: the whole font, or a subset.
    EXPECT_NE(fonts.out.find(c.whole_fonts ? "yes no  yes" : "yes yes yes"), std::string::npos) << fonts.out;
  }
}

// A page range keeps the bookmarks of the pages it exports: the children of
// an item whose page is left out move up to its place. Without a bookmark
// the file does not open the bookmark pane.
TEST_F(PdfExportTest, APageRangeKeepsTheBookmarksOfItsPages) {
  BandReport made;
  TqvxPreviewPages* pages = made.pages;
  // A group on page 1 with a child on page 2 and one on page 3; none on page 4.
  auto& outline = static_cast<TqvxOutline&>(*pages->Outline());
  for (int i = 0; i < 4; ++i) {
    pages->AddPage(made.page);
    made.memo->SetText(u"Page " + platform::IntToStr(i + 1));
    pages->AddObject(made.band);
    if (i == 0) {
      outline.LevelRoot();
      // The outline stays inside the new item, so the following ones become its children. After
      // each child LevelUp leads back to the group, or the second child would end up below the
      // first.
      outline.AddItem(u"Група", 40);
    } else if (i < 3) {
      outline.AddItem(u"Дел " + platform::IntToStr(i + 1), 40);
      outline.LevelUp();
    }
  }
  pages->Finish();

  struct Case {
    const char16_t* pages;
    const char* expected;
  };
  // With "2-3" the group's page is missing, so both children move to the top level. With "1,3" the
  // group stays and keeps the one child whose page is there. Page 4 has no bookmark, which leaves
  // the pane closed.
  const Case cases[] = {
      {u"", "outline Група 1\n outline Дел 2 2\n outline Дел 3 3\nmode /UseOutlines\n"},
      {u"2-3", "outline Дел 2 1\noutline Дел 3 2\nmode /UseOutlines\n"},
      {u"3", "outline Дел 3 1\nmode /UseOutlines\n"},
      {u"1,3", "outline Група 1\n outline Дел 3 2\nmode /UseOutlines\n"},
      {u"4", "mode /UseNone\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.pages));
    const std::string file = Path("range.pdf");
    pdf_->SetShowDialog(false);
    pdf_->Outline = true;
    pdf_->SetPageNumbers(c.pages);
    pdf_->SetFileName(platform::Utf8ToString(file));
    ASSERT_TRUE(made.report.Export(pdf_.get()));
    EXPECT_EQ(Shell("qpdf --check " + file).status, 0) << Shell("qpdf --check " + file).out;
    EXPECT_EQ(ReadOutlineAndLinks(file, "") +
                  ReadWithQpdf(file, "", "print('mode',objs['obj:'+objs['trailer']['value']['/Root']]['value']['/PageMode'])\n"),
              c.expected);
  }
}

// The content stream of each page, read back by qpdf.
std::vector<std::string> PageContents(const std::string& file) {
  // A page's content may be a single stream or a list of streams; the parts of a list are joined.
  // A form feed ends each page, so an empty page still gives an entry.
  const std::string all = ReadWithQpdf(file, "",
                                       "for p in pages:\n"
                                       "  c=objs['obj:'+p]['value']['/Contents']\n"
                                       "  for r in (c if isinstance(c,list) else [c]):\n"
                                       "    sys.stdout.write(base64.b64decode(objs['obj:'+r]['stream']['data']).decode('latin-1'))\n"
                                       "  sys.stdout.write('\\f')\n");
  std::vector<std::string> contents;
  std::istringstream in(all);
  for (std::string page; std::getline(in, page, '\f');) contents.push_back(page);
  return contents;
}

// A line that is not diagonal is stroked straight, as the preview and the
// printer draw it: vertical when Width <= Height, else horizontal. A page
// the preview drew first comes out the same; a diagonal line crosses its box.
TEST_F(PdfExportTest, LinesAreStrokedAsThePreviewDrawsThem) {
  page_.SetLeftMargin(0);
  page_.SetTopMargin(0);
  struct Case {
    double width, height;
    bool diagonal;
    double end_x, end_y;  // pixels from the line's start
  };
  // A line of 292 x 50 runs 292 across and ignores its height, one of 50 x 292 runs down. The
  // square is the boundary case: equal sides count as vertical.
  const Case cases[] = {
      {292, 50, false, 292, 0},
      {50, 292, false, 0, 292},
      {80, 80, false, 0, 80},
      {292, 50, true, 292, 50},
  };
  std::vector<std::unique_ptr<TqvxLineView>> lines;
  std::vector<std::vector<TqvxComponent*>> pages;
  for (const Case& c : cases) {
    // The same line twice: as it comes, and after the preview drew it.
    for (bool drawn : {false, true}) {
      auto line = std::make_unique<TqvxLineView>(nullptr);
      line->SetBounds(100, 60, c.width, c.height);
      line->SetDiagonal(c.diagonal);
      line->SetArrowEnd(true);
      if (drawn) {
        platform::TBitmap bitmap;
        bitmap.SetSize(500, 500);
        line->Draw(bitmap.Canvas(), 1, 1, 0, 0);
      }
      // The raw pointer is taken before the line moves into the vector that keeps it alive until
      // the export.
      pages.push_back({line.get()});
      lines.push_back(std::move(line));
    }
  }
  const std::string file = Path("lines.pdf");
  pdf_->SetFileName(platform::Utf8ToString(file));
  Export(pages);
  EXPECT_EQ(Shell("qpdf --check " + file).status, 0) << Shell("qpdf --check " + file).out;
  const std::vector<std::string> contents = PageContents(file);
  ASSERT_EQ(contents.size(), pages.size());
  const auto x = [](double px) { return TqvxPDFExport::FloatText(px * 0.75L); };
  // Turns pixels from the top of the page into points from its bottom.
  const auto y = [&](double px) { return TqvxPDFExport::FloatText(page_.Height() * 0.75L - px * 0.75L); };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.diagonal ? " diagonal" : ""));
    const std::string stroke = x(100) + " " + y(60) + " m\r\n" + x(100 + c.end_x) + " " + y(60 + c.end_y) + " l\r\nS\r\n";
    // The pages come in pairs, so case i is on pages 2i and 2i + 1.
    EXPECT_NE(contents[2 * i].find(stroke), std::string::npos) << stroke << "in\n" << contents[2 * i];
    EXPECT_EQ(contents[2 * i], contents[2 * i + 1]) << "the line the preview drew";
  }
  // The arrowhead of the horizontal line lies across it at its end.
  const std::string head = "[] 0 d\r\n" + x(372) + " " + y(65) + " m\r\n" + x(392) + " " + y(60) + " l\r\n" + x(372) +
                           " " + y(55) + " l\r\nS\r\n";
  EXPECT_NE(contents[0].find(head), std::string::npos) << head << "in\n" << contents[0];
}

// A word-wrapped text turned to run along its height is written in the
// lines the preview lays it out in wherever it stands: a box 71.5 px high
// has 72 px between its rounded edges at a top of x.125 and 71 px at x.625,
// and its text broke into one line more at the second.
TEST_F(PdfExportTest, ATurnedTextHasTheSameLinesWhereverItStands) {
  page_.SetLeftMargin(0);
  page_.SetTopMargin(0);
  const String words = u"r1 r1.1 r1.22 r1.3 r1 r1.1 r1.22 r1.3 r1 r1.1 r1.22 r1.3 ";
  std::vector<std::vector<TqvxComponent*>> pages;
  for (const int rotation : {90, 270}) {
    // At 100.125 the edges 100.125 and 171.625 round to 100 and 172, which is 72 apart. At 100.625
    // they round to 101 and 172, only 71 apart.
    for (const double top : {100.125, 100.625}) {
      auto& memo = Memo(words, 100, top, 200, 71.5);
      memo.Font()->SetSize(10);
      memo.SetWordWrap(true);
      memo.SetRotation(rotation);
      pages.push_back({&memo});
    }
  }
  const std::string file = Path("turned.pdf");
  pdf_->SetFileName(platform::Utf8ToString(file));
  Export(pages);
  const std::vector<std::string> contents = PageContents(file);
  ASSERT_EQ(contents.size(), pages.size());
  const auto lines = [](const std::string& content) {
    size_t count = 0;
    // Each written piece of text ends with this operator after its hex string, so counting it
    // counts the lines.
    for (size_t at = content.find("> Tj"); at != std::string::npos; at = content.find("> Tj", at + 1)) ++count;
    return count;
  };
  for (size_t i = 0; i < contents.size(); i += 2) {
    SCOPED_TRACE(i / 2);
    // Two pages without any text would also have equal counts, so there has to be at least one
    // line.
    EXPECT_GT(lines(contents[i]), 0u);
    EXPECT_EQ(lines(contents[i]), lines(contents[i + 1]));
  }
}

// A link or anchor leads to its place on the target page, measured on that
// page: a landscape page linking to a portrait one and back.
TEST_F(PdfExportTest, LinksLandOnTheirTargetOnPagesOfAnotherSize) {
  TqvxReportPage landscape(nullptr);
  landscape.SetOrientation(platform::poLandscape);
  for (TqvxReportPage* p : {&landscape, &page_}) {
    p->SetLeftMargin(0);
    p->SetTopMargin(0);
  }
  // With pages of equal height a position measured on the wrong page would look right, and the
  // test would prove nothing.
  ASSERT_NE(landscape.Height(), page_.Height());
  TqvxReport report(nullptr);
  TqvxPreviewPages prepared(&report);
  AddAnchorAt(prepared, u"total", 1, u"100");
  AddAnchorAt(prepared, u"start", 0, u"40");
  pdf_->SetPreviewPages(&prepared);
  // Each page links to the other page's top and to its anchor.
  const std::pair<TqvxReportPage*, std::array<const char16_t*, 2>> walk[] = {{&landscape, {u"@2", u"#total"}},
                                                                             {&page_, {u"@1", u"#start"}}};
  const std::string file = Path("sizes.pdf");
  pdf_->SetFileName(platform::Utf8ToString(file));
  ASSERT_TRUE(pdf_->Start());
  for (int i = 0; i < 2; ++i) {
    // The first page's links point ahead to a page that has not been started yet, the second
    // page's links back to a finished one. Both directions have to use the height of the target.
    pdf_->StartPage(walk[i].first, i);
    for (int k = 0; k < 2; ++k) {
      const String url = walk[i].second[static_cast<size_t>(k)];
      auto& link = Memo(url, 20, 20 + 40 * k, 200, 20);
      link.SetURL(url);
      pdf_->ExportObject(&link);
    }
    pdf_->FinishPage(walk[i].first, i);
  }
  pdf_->Finish();
  EXPECT_EQ(Shell("qpdf --check " + file).status, 0) << Shell("qpdf --check " + file).out;
  // "link ON_PAGE TO_PAGE POINTS_BELOW_THE_TARGETS_TOP"
  EXPECT_EQ(ReadWithQpdf(file, "",
                         "for i,p in enumerate(pages):\n"
                         "  for a in objs['obj:'+p]['value'].get('/Annots',[]):\n"
                         "    dest=objs['obj:'+a]['value']['/Dest']\n"
                         "    t=pages.index(dest[0])\n"
                         "    top=objs['obj:'+pages[t]]['value']['/MediaBox'][3]\n"
                         "    print('link',i+1,t+1,'%.2f'%(top-dest[3]))\n"),
            "link 1 2 0.00\nlink 1 2 75.00\nlink 2 1 0.00\nlink 2 1 30.00\n");
}

}  // namespace
}  // namespace report
