// The RTF export driven like the export walk; LibreOffice converts the
// file back to text.
#include "report/export/rtf/rtf_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/classes/memory_stream.h"
#include "platform/graphics/font.h"
#include "platform/graphics/metafile.h"
#include "report/export/export_matrix.h"
#include "report/export/rtf/gml_rtf.h"
#include "report/model/band.h"
#include "report/model/frame.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/shape_view.h"
#include "report/model/wide_strings.h"

namespace report {
namespace {

namespace fs = std::filesystem;
using platform::String;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RtfExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kvd-rtf-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    rtf_ = TqvxCustomExportFilter::CreateNoRegister<TqvxRTFExport>();
    page_.SetLeftMargin(10);
    page_.SetTopMargin(10);
  }
  void TearDown() override { fs::remove_all(dir_); }

  TqvxMemoView* Memo(const String& text, double l, double t, double w, double h) {
    // The export walk moves the page's origin to its margins.
    auto m = std::make_unique<TqvxMemoView>(nullptr);
    m->SetLeft(l + 38);
    m->SetTop(t + 38);
    m->SetWidth(w);
    m->SetHeight(h);
    m->Memo()->SetText(text);
    m->Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
    memos_.push_back(std::move(m));
    return memos_.back().get();
  }

  std::string Export(const std::vector<std::vector<TqvxMemoView*>>& pages) {
    platform::TMemoryStream stream;
    rtf_->SetStream(&stream);
    EXPECT_TRUE(rtf_->Start());
    for (size_t i = 0; i < pages.size(); ++i) {
      rtf_->StartPage(&page_, static_cast<int>(i));
      for (TqvxMemoView* m : pages[i]) rtf_->ExportObject(m);
      rtf_->FinishPage(&page_, static_cast<int>(i));
    }
    rtf_->Finish();
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.Seek(0, platform::soBeginning);
    stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return bytes;
  }

  // The non-empty lines LibreOffice reads from the document `bytes`, saved
  // as `name`.rtf.
  std::vector<std::string> TextLines(const std::string& bytes, const std::string& name) {
    std::ofstream(dir_ / (name + ".rtf"), std::ios::binary) << bytes;
    const std::string command = "cd " + dir_.string() + " && HOME=" + dir_.string() +
                                " soffice --headless --convert-to txt:Text " + name + ".rtf >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::stringstream text(Slurp(dir_ / (name + ".txt")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // the text file's byte-order mark
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

  fs::path dir_;
  std::unique_ptr<TqvxRTFExport> rtf_;
  TqvxReportPage page_{nullptr};
  std::vector<std::unique_ptr<TqvxMemoView>> memos_;
};

TEST_F(RtfExportTest, TextEscapes) {
  EXPECT_EQ(TqvxRTFExport::EscapeRtfChars("{a}\\"), "\\{a\\}\\\\");
  EXPECT_EQ(TqvxRTFExport::EscapeRtfChars("x\r\ny"), "x\\line\r\ny");
  EXPECT_EQ(TqvxRTFExport::EscapeRtfChars("x\r\n"), "x\r\n");
  EXPECT_EQ(TqvxRTFExport::EncodeNonAscii(u"Ш"), "\\u1064\\'3f");
}

TEST_F(RtfExportTest, TableOfPagesConvertsBackToTheTexts) {
  auto* a = Memo(u"Вкупно", 0, 0, 150, 20);
  auto* b = Memo(u"{brace} \\ 42", 150, 0, 100, 20);
  auto* c = Memo(u"Second row", 0, 20, 250, 20);
  auto* d = Memo(u"Page two", 0, 0, 150, 20);
  const std::string bytes = Export({{a, b, c}, {d}});
  EXPECT_EQ(bytes.rfind("{\\rtf1\\ansi\r\n", 0), 0u);
  EXPECT_NE(bytes.find("\\u1042\\'3f"), std::string::npos);
  EXPECT_NE(bytes.find("\\fs1\\sect"), std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 3), "}\r\n");
  const fs::path file = dir_ / "out.rtf";
  std::ofstream(file, std::ios::binary) << bytes;
  if (std::system("command -v soffice >/dev/null") != 0) GTEST_SKIP() << "LibreOffice (libreoffice-writer-nogui) is missing";
  const std::string command = "cd " + dir_.string() + " && HOME=" + dir_.string() +
                              " soffice --headless --convert-to txt:Text out.rtf >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string text = Slurp(dir_ / "out.txt");
  size_t at = 0;
  for (const char* expected : {"Вкупно", "{brace} \\ 42", "Second row", "Page two"}) {
    const size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " in\n" << text;
    at = found;
  }
}

// Texts whose letters end in "\par" keep their cell: only the control word
// that ends a cell's last paragraph goes, never the text of an escaped
// backslash.
TEST_F(RtfExportTest, TextsEndingInParKeepTheirCells) {
  struct Case {
    const char16_t* memo;
    const char* text;  // as the word processor reads the cell
  };
  const Case cases[] = {
      {u"C:\\par\r\n\r\n", "C:\\par"},
      {u"x\\\\par\r\n\r\n", "x\\\\par"},
      {u"\\par", "\\par"},
      {u"D:\\par\\par\r\n\r\n", "D:\\par\\par"},
  };
  std::vector<TqvxMemoView*> row;
  double top = 0;
  for (const Case& c : cases) {
    row.push_back(Memo(c.memo, 0, top, 150, 40));
    row.push_back(Memo(u"middle", 150, top, 100, 40));
    row.push_back(Memo(u"end", 250, top, 100, 40));
    top += 40;
  }
  const std::string bytes = Export({row});
  if (std::system("command -v soffice >/dev/null") != 0) GTEST_SKIP() << "LibreOffice (libreoffice-writer-nogui) is missing";
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.insert(expected.end(), {c.text, "middle", "end"});
  EXPECT_EQ(TextLines(bytes, "par"), expected) << Slurp(dir_ / "par.txt");
}

// A memo's line breaks stay line breaks of its cell, with text tags as
// without them.
TEST_F(RtfExportTest, LineBreaksOfTaggedAndPlainTextsReadBackAsLines) {
  struct Case {
    const char16_t* memo;
    bool tags;
    std::vector<std::string> lines;  // as the word processor reads the cell
  };
  const Case cases[] = {
      {u"first line\r\nsecond line", true, {"first line", "second line"}},
      {u"<b>Вкупно</b> лица\r\nсо дијагноза", true, {"Вкупно лица", "со дијагноза"}},
      {u"{a}\r\n\\b\r\n<i>c</i>", true, {"{a}", "\\b", "c"}},
      {u"first line\r\nsecond line", false, {"first line", "second line"}},
  };
  std::vector<TqvxMemoView*> rows;
  double top = 0;
  for (const Case& c : cases) {
    TqvxMemoView* memo = Memo(c.memo, 0, top, 250, 60);
    memo->SetAllowHTMLTags(c.tags);
    rows.push_back(memo);
    top += 60;
  }
  const std::string bytes = Export({rows});
  if (std::system("command -v soffice >/dev/null") != 0) GTEST_SKIP() << "LibreOffice (libreoffice-writer-nogui) is missing";
  std::vector<std::string> expected;
  for (const Case& c : cases) expected.insert(expected.end(), c.lines.begin(), c.lines.end());
  EXPECT_EQ(TextLines(bytes, "breaks"), expected) << Slurp(dir_ / "breaks.txt");
}

TEST_F(RtfExportTest, TheDocumentTreeReadsBackWhatTheWriterWrote) {
  auto* a = Memo(u"Вкупно", 0, 0, 150, 20);
  a->Font()->SetName(u"Times New Roman");
  a->SetColor(0x0000FF);
  auto* b = Memo(u"{brace} \\ 42", 150, 0, 100, 20);
  auto* c = Memo(u"Page two", 0, 0, 150, 20);
  const std::string bytes = Export({{a, b}, {c}});
  TGmlRtf doc(bytes);
  EXPECT_EQ(doc.Root()->SerializeToString(), bytes);
  // The tables as the writer made them: fonts in first-use order, the
  // default colour first.
  std::vector<std::string> fonts;
  for (int i = 0; i < doc.FontsCount(); ++i) fonts.push_back(doc.Font(i)->Name());
  // Fonts in first-use order (the empty cells' default font first).
  EXPECT_EQ(fonts, (std::vector<std::string>{"Tahoma", "Times New Roman", "Arial"}));
  EXPECT_EQ(doc.Font(2)->Index(), 2);
  ASSERT_GE(doc.ColorsCount(), 2);
  EXPECT_EQ(doc.Color(0)->Serialize(), "");
  bool red_fill = false;
  for (int i = 1; i < doc.ColorsCount(); ++i) red_fill |= doc.Color(i)->Serialize() == "\\red255\\green0\\blue0";
  EXPECT_TRUE(red_fill);
  // The texts in order, one section break.
  EXPECT_EQ(doc.Root()->FindAll("sect", 0).size(), 1u);
  std::string text;
  for (TGmlRtfNode* node : doc.Root()->FindAll("", 0)) {
    if (dynamic_cast<TGmlRtfText*>(node) != nullptr) text += node->Body();
    if (dynamic_cast<TGmlRtfSymbol*>(node) != nullptr) text += static_cast<TGmlRtfSymbol*>(node)->Symbol;
  }
  size_t at = 0;
  for (const char* expected : {"{brace} \\ 42", "Page two"}) {
    at = text.find(expected, at);
    EXPECT_NE(at, std::string::npos) << expected << " in " << text;
  }
}

TEST_F(RtfExportTest, PicturesGoAsEnhancedMetafilesOrAsBitmapsAndWordProcessorsShowThem) {
  TqvxShapeView ellipse(nullptr);
  ellipse.SetShape(skEllipse);
  ellipse.SetLeft(38);
  ellipse.SetTop(38 + 20);
  ellipse.SetWidth(100);
  ellipse.SetHeight(50);
  ellipse.SetColor(0x00FF00);
  auto* caption = Memo(u"Ellipse", 0, 0, 100, 20);
  for (const bool emf : {true, false}) {
    SCOPED_TRACE(emf ? "enhanced metafile" : "bitmap");
    rtf_->ExportEMF = emf;
    platform::TMemoryStream stream;
    rtf_->SetStream(&stream);
    ASSERT_TRUE(rtf_->Start());
    rtf_->StartPage(&page_, 0);
    rtf_->ExportObject(caption);
    rtf_->ExportObject(&ellipse);
    rtf_->FinishPage(&page_, 0);
    rtf_->Finish();
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.Seek(0, platform::soBeginning);
    stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    TGmlRtf doc(bytes);
    // 100 by 50 report units in hundredths of a millimetre.
    auto* picw = static_cast<TGmlRtfControl*>(doc.Root()->Find("picw"));
    ASSERT_NE(picw, nullptr);
    EXPECT_EQ(picw->Value(), 2530);
    EXPECT_EQ(static_cast<TGmlRtfControl*>(doc.Root()->Find("pich"))->Value(), 1265);
    EXPECT_EQ(doc.Root()->Find("emfblip") != nullptr, emf);
    EXPECT_EQ(doc.Root()->Find("wmetafile") != nullptr, !emf);
    if (emf) {
      // The picture data read back is a metafile our reader takes.
      auto* pict = static_cast<TGmlRtfNode*>(doc.Root()->Find("emfblip")->FParent);
      std::string hex;
      for (TGmlNode* n : pict->FSubNodes)
        if (dynamic_cast<TGmlRtfText*>(n) != nullptr) hex += n->Body();
      std::string data;
      for (size_t i = 0; i + 1 < hex.size(); ++i) {
        if (hex[i] == '\r' || hex[i] == '\n') continue;
        data.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        ++i;
      }
      platform::TMemoryStream emf_stream;
      emf_stream.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
      emf_stream.Seek(0, platform::soBeginning);
      platform::TMetafile metafile;
      metafile.LoadFromStream(emf_stream);
      EXPECT_FALSE(metafile.Empty());
    }
    std::ofstream(dir_ / (std::string(emf ? "emf" : "bitmap") + ".rtf"), std::ios::binary) << bytes;
  }
  if (std::system("command -v soffice >/dev/null") != 0) return;
  // One run of the word processor converts both files: its first document
  // costs it several times what the second does.
  const std::string command = "cd " + dir_.string() + " && HOME=" + dir_.string() +
                              " soffice --headless --convert-to odt emf.rtf bitmap.rtf >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* name : {"emf", "bitmap"}) {
    SCOPED_TRACE(name);
    const std::string listing = dir_.string() + "/pictures.txt";
    ASSERT_EQ(std::system(("python3 -c \"import zipfile,sys; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))\" " +
                           (dir_ / (std::string(name) + ".odt")).string() + " > " + listing)
                              .c_str()),
              0);
    EXPECT_NE(Slurp(listing).find("Pictures/"), std::string::npos) << Slurp(listing);
  }
}

// The end date under a title that reaches 1.88 pixels into it: the date's
// cell starts in the strip above the title and is merged down over the next
// row, so a word processor shows it whole.
TEST_F(RtfExportTest, AFewPixelsOfOverlapDoNotCutTheEndDateInHalf) {
  auto* from = Memo(u"01.10.2026", 64.25, 0, 124.72, 26.46);
  auto* to = Memo(u"13.12.2026", 64.25, 26.46, 124.72, 26.46);
  auto* title = Memo(u"Title", 187.09, 34.02, 710.55, 37.8);
  const std::string bytes = Export({{from, to, title}});
  const size_t text = bytes.find("13.12.2026");
  ASSERT_NE(text, std::string::npos);
  const size_t row = bytes.rfind("\\trowd", text);
  ASSERT_NE(row, std::string::npos);
  const std::string definition = bytes.substr(row, text - row);
  EXPECT_NE(definition.find("\\clvmgf"), std::string::npos) << definition;

  // As a word processor lays it out: each half of the end date's word box
  // holds at least half the ink the start date's (never covered) holds.
  if (std::system("command -v soffice >/dev/null && command -v pdftotext >/dev/null && command -v pdftoppm >/dev/null") !=
      0)
    GTEST_SKIP() << "LibreOffice or poppler-utils is missing";
  std::ofstream(dir_ / "date.rtf", std::ios::binary) << bytes;
  const std::string convert = "cd " + dir_.string() + " && HOME=" + dir_.string() +
                              " soffice --headless --convert-to pdf date.rtf >/dev/null 2>&1";
  ASSERT_EQ(std::system(convert.c_str()), 0);
  const std::string pdf = (dir_ / "date.pdf").string();
  ASSERT_EQ(std::system(("pdftotext -bbox " + pdf + " " + (dir_ / "date.html").string()).c_str()), 0);
  const std::string boxes = Slurp(dir_ / "date.html");
  // Dark pixels in the upper and the lower half of `word`'s box, -1 when the
  // word is not on the page.
  const auto ink = [&](const std::string& word) -> std::pair<int, int> {
    const size_t at = boxes.find(">" + word + "</word>");
    if (at == std::string::npos) return {-1, -1};
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (std::sscanf(boxes.c_str() + boxes.rfind("<word", at), "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                    &x0, &y0, &x1, &y1) != 4)
      return {-1, -1};
    constexpr double kScale = 4;  // 288 dpi
    const int w = static_cast<int>(std::ceil((x1 - x0) * kScale));
    const int h = static_cast<int>(std::ceil((y1 - y0) * kScale));
    const std::string base = (dir_ / word).string();
    const std::string render = "pdftoppm -r 288 -gray -f 1 -l 1 -singlefile -x " +
                               std::to_string(static_cast<int>(x0 * kScale)) + " -y " +
                               std::to_string(static_cast<int>(y0 * kScale)) + " -W " + std::to_string(w) + " -H " +
                               std::to_string(h) + " " + pdf + " " + base;
    if (std::system(render.c_str()) != 0) return {-1, -1};
    const std::string pgm = Slurp(base + ".pgm");
    std::istringstream header(pgm);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    header >> magic >> width >> height >> maxval;
    const size_t data = pgm.size() - static_cast<size_t>(width) * static_cast<size_t>(height);
    std::pair<int, int> dark{0, 0};
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (static_cast<unsigned char>(pgm[data + static_cast<size_t>(y * width + x)]) < 128)
          ++(y < height / 2 ? dark.first : dark.second);
      }
    }
    return dark;
  };
  const auto [start_top, start_bottom] = ink("01.10.2026");
  const auto [end_top, end_bottom] = ink("13.12.2026");
  ASSERT_GT(start_top, 0);
  ASSERT_GT(start_bottom, 0);
  EXPECT_GE(end_top * 2, start_top) << end_top << " of " << start_top;
  EXPECT_GE(end_bottom * 2, start_bottom) << end_bottom << " of " << start_bottom;
}

// Pages of different widths (A4 landscape, portrait, landscape; 10 mm
// margins): each section's rows stay within its own page's text width, so a
// word processor keeps the portrait page's table and texts as they are.
TEST_F(RtfExportTest, EachSectionsRowsStayWithinItsOwnPage) {
  TqvxReportPage landscape(nullptr), portrait(nullptr);
  for (TqvxReportPage* page : {&landscape, &portrait}) {
    page->SetOrientation(page == &landscape ? platform::poLandscape : platform::poPortrait);
    page->SetLeftMargin(10);
    page->SetTopMargin(10);
    page->SetRightMargin(10);
    page->SetBottomMargin(10);
  }
  const std::pair<TqvxReportPage*, const char16_t*> pages[] = {
      {&landscape, u"Landscape"}, {&portrait, u"Portrait"}, {&landscape, u"Landscape"}};
  platform::TMemoryStream stream;
  rtf_->SetStream(&stream);
  ASSERT_TRUE(rtf_->Start());
  for (int i = 0; i < 3; ++i) {
    auto [page, name] = pages[i];
    const double width = page->Width() - 2 * 37.8 - 2;  // within the text width in pixels
    rtf_->StartPage(page, i);
    for (int r = 0; r < 3; ++r) {
      // Cells of 200 pixels across the page, the last one to its right margin.
      for (int c = 0; c * 200 < width - 1; ++c) {
        const double left = c * 200;
        const double w = std::min(200.0, width - left);
        rtf_->ExportObject(Memo(w == 200 ? String(name) + u" page second text" : String(u"x"), left, 30 * r, w, 30));
      }
    }
    rtf_->FinishPage(page, i);
  }
  rtf_->Finish();
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.Seek(0, platform::soBeginning);
  stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));

  // Every \cellx of a section within its text width: page width less margins.
  int sections = 0;
  for (size_t at = bytes.find("\\pgwsxn"); at != std::string::npos; ++sections) {
    const size_t next = bytes.find("\\pgwsxn", at + 1);
    const std::string section = bytes.substr(at, next == std::string::npos ? std::string::npos : next - at);
    int page_width = 0, left = 0, right = 0;
    ASSERT_EQ(std::sscanf(section.c_str(), "\\pgwsxn%d\\pghsxn%*d\\marglsxn%d\\margrsxn%d", &page_width, &left,
                          &right),
              3);
    const int text_width = page_width - left - right;
    int widest = 0;
    for (size_t c = section.find("\\cellx"); c != std::string::npos; c = section.find("\\cellx", c + 1))
      widest = std::max(widest, std::stoi(section.substr(c + 6)));
    EXPECT_LE(widest, text_width) << "section " << sections;
    EXPECT_GE(widest, text_width - 20) << "section " << sections;
    at = next;
  }
  EXPECT_EQ(sections, 3);

  // As a word processor lays it out: each cell's text stays on one line.
  if (std::system("command -v soffice >/dev/null && command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "LibreOffice or poppler-utils is missing";
  std::ofstream(dir_ / "widths.rtf", std::ios::binary) << bytes;
  const std::string command = "cd " + dir_.string() + " && HOME=" + dir_.string() +
                              " soffice --headless --convert-to pdf widths.rtf >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string pdf = (dir_ / "widths.pdf").string();
  const std::string boxes = (dir_ / "widths.html").string();
  ASSERT_EQ(std::system(("pdftotext -bbox " + pdf + " " + boxes).c_str()), 0);
  const std::string html = Slurp(boxes);
  // The words of the page's text in reading order: every "text" shares its
  // line with the "second" before it.
  int portrait_words = 0;
  double second_top = -1;
  for (size_t at = html.find("<word"); at != std::string::npos; at = html.find("<word", at + 1)) {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(std::sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0,
                          &x1, &y1),
              4);
    const size_t open = html.find('>', at) + 1;
    const std::string word = html.substr(open, html.find('<', open) - open);
    if (word == "Portrait") ++portrait_words;
    if (word == "second") second_top = y0;
    if (word == "text") {
      EXPECT_NEAR(y0, second_top, 1) << "a text broken in two lines";
    }
  }
  EXPECT_EQ(portrait_words, 9);  // three rows of three cells, on one page
  const std::string info = (dir_ / "widths-info.txt").string();
  ASSERT_EQ(std::system(("pdfinfo " + pdf + " > " + info).c_str()), 0);
  EXPECT_NE(Slurp(info).find("\nPages:           3\n"), std::string::npos) << Slurp(info);
}

// Whatever the order of the widths and margins, no section's row reaches
// beyond its page's text width, and the widest of them reaches it.
TEST_F(RtfExportTest, SectionRowsKeepToTheirPagesInAnyOrder) {
  struct Kind {
    platform::TPrinterOrientation orientation;
    double left, right;  // margins, mm
  };
  const Kind narrow{platform::poPortrait, 10, 10}, wide{platform::poLandscape, 10, 10},
      inset{platform::poPortrait, 30, 25}, wide_inset{platform::poLandscape, 40, 5};
  const std::vector<std::vector<Kind>> documents = {
      {narrow, wide}, {narrow, wide, narrow}, {narrow, inset}, {inset, narrow}, {wide, inset, wide_inset, narrow}};
  for (const auto& kinds : documents) {
    SCOPED_TRACE(kinds.size());
    std::vector<std::unique_ptr<TqvxReportPage>> pages;
    std::vector<std::unique_ptr<TqvxMemoView>> memos;
    platform::TMemoryStream stream;
    rtf_ = TqvxCustomExportFilter::CreateNoRegister<TqvxRTFExport>();
    rtf_->SetStream(&stream);
    ASSERT_TRUE(rtf_->Start());
    for (size_t i = 0; i < kinds.size(); ++i) {
      auto page = std::make_unique<TqvxReportPage>(nullptr);
      page->SetOrientation(kinds[i].orientation);
      page->SetLeftMargin(kinds[i].left);
      page->SetRightMargin(kinds[i].right);
      page->SetTopMargin(10);
      page->SetBottomMargin(10);
      const double origin = kinds[i].left * 3.78;
      const double width = page->Width() - (kinds[i].left + kinds[i].right) * 3.78 - 6;
      rtf_->StartPage(page.get(), static_cast<int>(i));
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c * 150 < width - 1; ++c) {
          auto m = std::make_unique<TqvxMemoView>(nullptr);
          m->SetBounds(origin + c * 150, 38 + 30 * r, std::min(150.0, width - c * 150), 30);
          m->Memo()->SetText(u"text");
          m->Frame()->SetTyp(TqvxFrameTypes{ftLeft, ftRight, ftTop, ftBottom});
          rtf_->ExportObject(m.get());
          memos.push_back(std::move(m));
        }
      }
      rtf_->FinishPage(page.get(), static_cast<int>(i));
      pages.push_back(std::move(page));
    }
    rtf_->Finish();
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.Seek(0, platform::soBeginning);
    stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    size_t sections = 0;
    for (size_t at = bytes.find("\\pgwsxn"); at != std::string::npos; ++sections) {
      const size_t next = bytes.find("\\pgwsxn", at + 1);
      const std::string section = bytes.substr(at, next == std::string::npos ? std::string::npos : next - at);
      int page_width = 0, left = 0, right = 0;
      ASSERT_EQ(std::sscanf(section.c_str(), "\\pgwsxn%d\\pghsxn%*d\\marglsxn%d\\margrsxn%d", &page_width, &left,
                            &right),
                3);
      int widest = 0;
      for (size_t c = section.find("\\cellx"); c != std::string::npos; c = section.find("\\cellx", c + 1))
        widest = std::max(widest, std::stoi(section.substr(c + 6)));
      EXPECT_LE(widest, page_width - left - right) << "section " << sections;
      EXPECT_GE(widest, page_width - left - right - 150) << "section " << sections;
      at = next;
    }
    EXPECT_EQ(sections, kinds.size());
  }
}

TEST_F(RtfExportTest, TheRowAtAPageBreakFollowsTheSectionBreak) {
  // Page two's first row starts exactly at page one's break.
  auto* first = Memo(u"First page", 0, -38, 150, 20);
  auto* second = Memo(u"Second page", 0, -38, 150, 20);
  const std::string bytes = Export({{first}, {second}});
  const size_t sect = bytes.find("\\fs1\\sect");
  ASSERT_NE(sect, std::string::npos);
  EXPECT_NE(bytes.find("Second page", sect), std::string::npos) << bytes;
}

// A word processor keeps a table row that follows a section break in the
// table before it unless a paragraph stands between them (a page's heading
// row then closed the page before it), and a breaking paragraph that does not
// fit below a full page makes a blank page.
TEST_F(RtfExportTest, EveryPageOpensWithItsOwnFirstRowInAWordProcessor) {
  page_.SetOrientation(platform::poLandscape);
  page_.SetBottomMargin(10);
  std::vector<std::vector<TqvxMemoView*>> pages;
  for (int p = 1; p <= 3; ++p) {
    std::vector<TqvxMemoView*> page;
    page.push_back(Memo(u"Head" + platform::Utf8ToString(std::to_string(p)), 0, 0, 300, 20));
    for (int r = 0; r < 3; ++r)
      page.push_back(Memo(u"Row" + platform::Utf8ToString(std::to_string(p * 10 + r)), 0, 20 + 20 * r, 300, 20));
    // Page two is full down to its bottom margin, less than a line of text.
    for (int r = 0; p == 2 && r < 34; ++r) page.push_back(Memo(u"Fill", 0, 80 + 20 * r, 300, r < 33 ? 20 : 14));
    pages.push_back(page);
  }
  const std::string bytes = Export(pages);
  if (std::system("command -v soffice >/dev/null && command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "LibreOffice or poppler-utils is missing";
  std::ofstream(dir_ / "pages.rtf", std::ios::binary) << bytes;
  const std::string command = "cd " + dir_.string() + " && HOME=" + dir_.string() +
                              " soffice --headless --convert-to pdf pages.rtf >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string info = (dir_ / "info.txt").string();
  ASSERT_EQ(std::system(("pdfinfo " + (dir_ / "pages.pdf").string() + " > " + info).c_str()), 0);
  EXPECT_NE(Slurp(info).find("\nPages:           3\n"), std::string::npos) << "no blank page:\n" << Slurp(info);
  for (int p = 1; p <= 3; ++p) {
    const std::string text_file = (dir_ / ("page" + std::to_string(p) + ".txt")).string();
    ASSERT_EQ(std::system(("pdftotext -f " + std::to_string(p) + " -l " + std::to_string(p) + " " +
                           (dir_ / "pages.pdf").string() + " " + text_file)
                              .c_str()),
              0);
    std::string text = Slurp(text_file);
    text.erase(0, text.find_first_not_of(" \n\f"));
    EXPECT_EQ(text.rfind("Head" + std::to_string(p), 0), 0u) << "page " << p << ":\n" << text;
    EXPECT_NE(text.find("Row" + std::to_string(p * 10 + 2)), std::string::npos) << "page " << p << ":\n" << text;
  }
}

// A page whose last band ends 3 pixels inside its bottom margin (as page 11
// of the youth report does) stays one page in a word processor: the rows
// after it open the next page, not a page of their own.
TEST_F(RtfExportTest, APageEndingInsideItsBottomMarginStaysOnePage) {
  page_.SetBottomMargin(10);
  std::vector<std::vector<TqvxMemoView*>> pages(2);
  // The printable height of A4 less 10 mm each way is 1046.9 pixels; the rows end at 1050.
  for (int r = 0; r < 21; ++r) pages[0].push_back(Memo(u"Row" + platform::Utf8ToString(std::to_string(r)), 0, 50 * r, 300, 50));
  pages[1].push_back(Memo(u"Next", 0, 0, 300, 20));
  const std::string bytes = Export(pages);
  if (std::system("command -v soffice >/dev/null && command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "LibreOffice or poppler-utils is missing";
  std::ofstream(dir_ / "margin.rtf", std::ios::binary) << bytes;
  const std::string command = "cd " + dir_.string() + " && HOME=" + dir_.string() +
                              " soffice --headless --convert-to pdf margin.rtf >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string info = (dir_ / "margin-info.txt").string();
  ASSERT_EQ(std::system(("pdfinfo " + (dir_ / "margin.pdf").string() + " > " + info).c_str()), 0);
  EXPECT_NE(Slurp(info).find("\nPages:           2\n"), std::string::npos) << Slurp(info);
  const std::string text_file = (dir_ / "margin-page2.txt").string();
  ASSERT_EQ(std::system(("pdftotext -f 2 -l 2 " + (dir_ / "margin.pdf").string() + " " + text_file).c_str()), 0);
  std::string text = Slurp(text_file);
  text.erase(0, text.find_first_not_of(" \n\f"));
  EXPECT_EQ(text.rfind("Next", 0), 0u) << text;
}

// With the page header as the document's header a word processor shows it
// on every page, and the body keeps only the pages' own rows.
TEST_F(RtfExportTest, APageHeaderAsTheDocumentsHeaderShowsOnEveryPage) {
  TqvxPageHeader band(nullptr);
  auto* head = new TqvxMemoView(&band);  // owned by the band
  head->SetLeft(38);
  head->SetTop(38);
  head->SetWidth(300);
  head->SetHeight(20);
  head->Memo()->SetText(u"Heading");
  rtf_->HeaderFooterMode = hfPrint;
  platform::TMemoryStream stream;
  rtf_->SetStream(&stream);
  ASSERT_TRUE(rtf_->Start());
  for (int p = 1; p <= 3; ++p) {
    rtf_->StartPage(&page_, p - 1);
    if (p == 1) {  // the walk hands the page header over once, as with continuous pages
      rtf_->ExportObject(&band);
      rtf_->ExportObject(head);
    }
    rtf_->ExportObject(Memo(u"Body" + platform::Utf8ToString(std::to_string(p)), 0, 20, 300, 20));
    rtf_->FinishPage(&page_, p - 1);
  }
  rtf_->Finish();
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.Seek(0, platform::soBeginning);
  stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  ASSERT_NE(bytes.find("{\\header "), std::string::npos);
  EXPECT_EQ(bytes.find("Heading", bytes.find("{\\footer ")), std::string::npos) << "not in the body";
  if (std::system("command -v soffice >/dev/null && command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "LibreOffice or poppler-utils is missing";
  std::ofstream(dir_ / "header.rtf", std::ios::binary) << bytes;
  const std::string command = "cd " + dir_.string() + " && HOME=" + dir_.string() +
                              " soffice --headless --convert-to pdf header.rtf >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int p = 1; p <= 3; ++p) {
    const std::string text_file = (dir_ / ("header" + std::to_string(p) + ".txt")).string();
    ASSERT_EQ(std::system(("pdftotext -f " + std::to_string(p) + " -l " + std::to_string(p) + " " +
                           (dir_ / "header.pdf").string() + " " + text_file)
                              .c_str()),
              0);
    const std::string text = Slurp(text_file);
    EXPECT_NE(text.find("Heading"), std::string::npos) << "page " << p << ":\n" << text;
    EXPECT_NE(text.find("Body" + std::to_string(p)), std::string::npos) << "page " << p << ":\n" << text;
  }
}

// With the page header and footer as the document's header and footer a
// word processor shows them on every page above and below the rows: the
// section's margins, the bottom one made small for rows that end inside it,
// still hold them, and no row moves to another page or under them.
TEST_F(RtfExportTest, APageHeaderAndFooterAsTheDocumentsStayClearOfTheRows) {
  page_.SetBottomMargin(10);
  TqvxPageHeader header(nullptr);
  TqvxPageFooter footer(nullptr);
  auto* head = new TqvxMemoView(&header);  // owned by the band
  head->SetBounds(38, 38, 300, 20);
  head->Memo()->SetText(u"Heading");
  auto* foot = new TqvxMemoView(&footer);
  foot->SetBounds(38, 38 + 1020, 300, 20);
  foot->Memo()->SetText(u"Footing");
  rtf_->HeaderFooterMode = hfPrint;
  platform::TMemoryStream stream;
  rtf_->SetStream(&stream);
  ASSERT_TRUE(rtf_->Start());
  constexpr int kPages = 3;
  constexpr int kRows = 20;  // 50 pixels each, from 20 to 1020, where the footer starts
  for (int p = 1; p <= kPages; ++p) {
    rtf_->StartPage(&page_, p - 1);
    if (p == 1) {  // the walk hands the bands over once, as with continuous pages
      for (TqvxBand* band : {static_cast<TqvxBand*>(&header), static_cast<TqvxBand*>(&footer)}) {
        rtf_->ExportObject(band);
        rtf_->ExportObject(band->ObjectAt(0));
      }
    }
    for (int r = 0; r < kRows; ++r) {
      rtf_->ExportObject(Memo(u"Row" + platform::Utf8ToString(std::to_string(p * 100 + r)), 0, 20 + 50 * r, 300, 50));
    }
    rtf_->FinishPage(&page_, p - 1);
  }
  rtf_->Finish();
  std::string bytes(static_cast<size_t>(stream.Size()), '\0');
  stream.Seek(0, platform::soBeginning);
  stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  ASSERT_NE(bytes.find("{\\footer "), std::string::npos);
  if (std::system("command -v soffice >/dev/null && command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "LibreOffice or poppler-utils is missing";
  std::ofstream(dir_ / "bands.rtf", std::ios::binary) << bytes;
  const std::string command = "cd " + dir_.string() + " && HOME=" + dir_.string() +
                              " soffice --headless --convert-to pdf bands.rtf >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string pdf = (dir_ / "bands.pdf").string();
  const std::string info = (dir_ / "bands-info.txt").string();
  ASSERT_EQ(std::system(("pdfinfo " + pdf + " > " + info).c_str()), 0);
  EXPECT_NE(Slurp(info).find("\nPages:           " + std::to_string(kPages) + "\n"), std::string::npos) << Slurp(info);
  for (int p = 1; p <= kPages; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    const std::string boxes = (dir_ / ("bands" + std::to_string(p) + ".html")).string();
    ASSERT_EQ(std::system(("pdftotext -bbox -f " + std::to_string(p) + " -l " + std::to_string(p) + " " + pdf + " " +
                           boxes).c_str()),
              0);
    const std::string html = Slurp(boxes);
    // The word's box on the page: yMin, yMax; (-1, -1) when it is missing.
    auto box = [&](const std::string& word) {
      const size_t at = html.find(">" + word + "</word>");
      if (at == std::string::npos) return std::pair{-1.0, -1.0};
      const size_t line = html.rfind("<word", at);
      const auto value = [&](const char* name) {
        return std::stod(html.substr(html.find(name, line) + std::strlen(name) + 2));
      };
      return std::pair{value("yMin"), value("yMax")};
    };
    const auto heading = box("Heading");
    const auto footing = box("Footing");
    const auto first = box("Row" + std::to_string(p * 100));
    const auto last = box("Row" + std::to_string(p * 100 + kRows - 1));
    ASSERT_GE(heading.first, 0) << html;
    ASSERT_GE(footing.first, 0) << html;
    ASSERT_GE(first.first, 0) << html;
    ASSERT_GE(last.first, 0) << html;
    EXPECT_LT(heading.second, first.first);
    EXPECT_LT(last.second, footing.first);
    for (int r = 0; r < kRows; ++r) EXPECT_GE(box("Row" + std::to_string(p * 100 + r)).first, 0) << r;
  }
}

// The document's header and footer cost the same per page however long the
// document is: the work (grid cells read) grows with the pages as without
// them, not with their square.
TEST_F(RtfExportTest, HeaderAndFooterGroupsTakeLinearWork) {
  TqvxPageHeader header(nullptr);
  TqvxPageFooter footer(nullptr);
  auto* head = new TqvxMemoView(&header);  // owned by the band
  head->SetBounds(38, 38, 300, 20);
  head->Memo()->SetText(u"Heading");
  auto* foot = new TqvxMemoView(&footer);
  foot->SetBounds(38, 38 + 400, 300, 20);
  foot->Memo()->SetText(u"Footing");
  // Cells read for a document of `pages` pages of ten rows.
  const auto visited = [&](TqvxHeaderFooterMode mode, int pages) {
    rtf_->HeaderFooterMode = mode;
    platform::TMemoryStream stream;
    rtf_->SetStream(&stream);
    EXPECT_TRUE(rtf_->Start());
    for (int p = 0; p < pages; ++p) {
      rtf_->StartPage(&page_, p);
      for (TqvxBand* band : {static_cast<TqvxBand*>(&header), static_cast<TqvxBand*>(&footer)}) {
        rtf_->ExportObject(band);
        rtf_->ExportObject(band->ObjectAt(0));
      }
      for (int r = 0; r < 10; ++r) rtf_->ExportObject(Memo(u"Row", 40 * (r % 3), 20 + 30 * r, 200, 30));
      rtf_->FinishPage(&page_, p);
    }
    rtf_->Finish();
    return static_cast<double>(rtf_->CellsVisited());
  };
  const double text = visited(hfText, 32);
  const double print = visited(hfPrint, 32);
  const double print_short = visited(hfPrint, 8);
  EXPECT_LT(print, 8 * text) << "a few passes over the grid, not some for every page";
  EXPECT_LT(print / print_short, 4.5) << "four times the pages, four times the work";
}

// Page headers and footers as rows, or left out.
TEST_F(RtfExportTest, PageHeaderRowsStayOnlyAsText) {
  for (const auto& [mode, kept] : std::vector<std::pair<TqvxHeaderFooterMode, bool>>{{hfText, true}, {hfNone, false}}) {
    TqvxPageHeader band(nullptr);
    auto* head = new TqvxMemoView(&band);  // owned by the band
    head->SetLeft(38);
    head->SetTop(38);
    head->SetWidth(300);
    head->SetHeight(20);
    head->Memo()->SetText(u"Heading");
    rtf_->HeaderFooterMode = mode;
    platform::TMemoryStream stream;
    rtf_->SetStream(&stream);
    ASSERT_TRUE(rtf_->Start());
    rtf_->StartPage(&page_, 0);
    rtf_->ExportObject(&band);
    rtf_->ExportObject(head);
    rtf_->ExportObject(Memo(u"Body", 0, 20, 300, 20));
    rtf_->FinishPage(&page_, 0);
    rtf_->Finish();
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.Seek(0, platform::soBeginning);
    stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(bytes.find("Heading") != std::string::npos, kept) << mode;
    EXPECT_NE(bytes.find("Body"), std::string::npos) << mode;
    EXPECT_EQ(bytes.find("{\\header "), std::string::npos) << mode;
  }
}

// What reaches the document: objects that do not print only on request,
// pictures only with ExportPictures.
TEST_F(RtfExportTest, NotPrintableObjectsAndPicturesFollowTheirOptions) {
  struct Case {
    bool not_printable, pictures;
    bool hidden_shown, picture_shown;
  };
  for (const Case& c :
       {Case{false, true, false, true}, Case{true, true, true, true}, Case{false, false, false, false}}) {
    auto* hidden = Memo(u"Hidden", 0, 0, 150, 20);
    hidden->SetPrintable(false);
    auto* hatched = Memo(u"", 0, 40, 40, 20);  // a hatched fill goes as a picture
    hatched->SetBrushStyle(platform::bsBDiagonal);
    hatched->SetColor(0x0000FF);
    rtf_->SetExportNotPrintable(c.not_printable);
    rtf_->ExportPictures = c.pictures;
    rtf_->ExportEMF = false;
    platform::TMemoryStream stream;
    rtf_->SetStream(&stream);
    ASSERT_TRUE(rtf_->Start());
    rtf_->StartPage(&page_, 0);
    rtf_->ExportObject(hidden);
    rtf_->ExportObject(Memo(u"Shown", 0, 20, 150, 20));
    rtf_->ExportObject(hatched);
    rtf_->FinishPage(&page_, 0);
    rtf_->Finish();
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.Seek(0, platform::soBeginning);
    stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_NE(bytes.find("Shown"), std::string::npos);
    EXPECT_EQ(bytes.find("Hidden") != std::string::npos, c.hidden_shown) << c.not_printable << c.pictures;
    EXPECT_EQ(bytes.find("\\pict") != std::string::npos, c.picture_shown) << c.not_printable << c.pictures;
  }
}

// Row heights at least or exactly as in the report, close edges merged
// within 0.5 or 10 units, section breaks only with page breaks.
TEST_F(RtfExportTest, RowColumnAndPageOptions) {
  struct Case {
    bool auto_size, wysiwyg, page_breaks;
    const char* row;
    int cells;  // in the first row: the two texts and the filled gap between them, unless it merged away
    bool sect;
  };
  for (const Case& c :
       {Case{false, true, true, "\\trrh-300\\", 3, true}, Case{true, false, false, "\\trrh300\\", 2, false}}) {
    rtf_->AutoSize = c.auto_size;
    rtf_->Wysiwyg = c.wysiwyg;
    rtf_->ExportPageBreaks = c.page_breaks;
    // Two texts 5 units apart: the gap is a column of its own unless edges merge within 10.
    const std::string bytes =
        Export({{Memo(u"a", 0, 0, 150, 20), Memo(u"b", 155, 0, 100, 20)}, {Memo(u"c", 0, 0, 150, 20)}});
    const size_t row = bytes.find("\\trowd");
    ASSERT_NE(row, std::string::npos);
    EXPECT_EQ(bytes.compare(row + 6, std::string(c.row).size(), c.row), 0) << bytes.substr(row, 40);
    const std::string first = bytes.substr(row, bytes.find("\\pard\\intbl", row) - row);
    int cells = 0;
    for (size_t at = first.find("\\cellx"); at != std::string::npos; at = first.find("\\cellx", at + 1)) ++cells;
    EXPECT_EQ(cells, c.cells) << first;
    EXPECT_EQ(bytes.find("\\sect") != std::string::npos, c.sect);
  }
}

TEST_F(RtfExportTest, TheTitleIsTheReportsNameNotItsComponentName) {
  TqvxReport report(nullptr);
  report.SetName(u"qvxReport1");
  report.ReportOptions()->Name = u"Возрасни {2026}";
  rtf_->SetReport(&report);
  const std::string bytes = Export({{Memo(u"x", 0, 0, 10, 10)}});
  EXPECT_NE(bytes.find("{\\info{\\title \\u1042\\'3f\\u1086\\'3f"), std::string::npos) << bytes.substr(0, 400);
  EXPECT_NE(bytes.find(" \\{2026\\}}"), std::string::npos);
  EXPECT_EQ(bytes.find("qvxReport1"), std::string::npos);
}

// The gap above page two's first object is that page's top margin, which the
// section's margin already makes: the section starts with the object's row.
TEST_F(RtfExportTest, APagesTopMarginIsNotARowOfItsSection) {
  auto* first = Memo(u"First page", 0, 0, 150, 20);
  auto* second = Memo(u"Second page", 0, 0, 150, 20);
  const std::string bytes = Export({{first}, {second}});
  const size_t sect = bytes.find("\\fs1\\sect");
  ASSERT_NE(sect, std::string::npos);
  EXPECT_NE(bytes.find("\\margtsxn565", sect), std::string::npos) << "the 10 mm margin of the section";
  const size_t row = bytes.find("\\trowd\\trrh-", sect);
  ASSERT_NE(row, std::string::npos);
  // 20 units of the object (at 14.5 or 15 twips each), not the 38 of the margin.
  EXPECT_LE(std::stoi(bytes.substr(row + 12, 6)), 300) << bytes.substr(sect, 400);
  EXPECT_LT(bytes.find("Second page", sect), bytes.find("\\row", row));
}

TEST_F(RtfExportTest, AFileThatCannotBeMadeIsReported) {
  rtf_->SetFileName(platform::Utf8ToString((dir_ / "missing" / "out.rtf").string()));
  ASSERT_TRUE(rtf_->Start());
  rtf_->StartPage(&page_, 0);
  rtf_->ExportObject(Memo(u"x", 0, 0, 10, 10));
  rtf_->FinishPage(&page_, 0);
  EXPECT_THROW(rtf_->Finish(), platform::Exception);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

}  // namespace
}  // namespace report
