// The virtual printer on a machine without printers: its page at 600 dpi,
// its papers, and documents that go nowhere or into a PDF file.
#include "platform/printers/print_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "print_test_util.h"

namespace platform {
namespace {

using testing::ReadPdf;

// Exercises the print device where no system printer exists, mainly through the virtual printer
// from OpenVirtual. Settings go in with SetMode, and the capabilities and the canvas follow them.
// A document runs from BeginDoc through pairs of StartPage and EndPage to EndDoc or Abort; the
// optional second argument of BeginDoc names the PDF file to write. Tests that write files use a
// temporary folder with the process id in its name, so that processes running side by side do not
// share one, and remove it at the end.
TEST(PrintDevice, NoSystemPrinters) {
  testing::EnsureGuiApplication();
  EXPECT_TRUE(EnumPrinters().empty());
  EXPECT_EQ(DefaultPrinterName(), u"");
  EXPECT_EQ(TPrintDevice::Open(u"kvd-missing"), nullptr);
}

TEST(PrintDevice, VirtualPrinterIsA4At600Dpi) {
  auto device = TPrintDevice::OpenVirtual();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Name(), u"Virtual");
  EXPECT_TRUE(device->IsVirtual());
  EXPECT_EQ(device->Mode().PaperSize, DMPAPER_A4);
  TDeviceCaps caps = device->Caps();
  EXPECT_EQ(caps.LogPixelsX, 600);
  EXPECT_EQ(caps.LogPixelsY, 600);
  // 210 x 297 mm at 600 dpi, 4 mm unprintable on every side.
  EXPECT_EQ(caps.PhysicalWidth, 4961);
  EXPECT_EQ(caps.PhysicalHeight, 7016);
  // 4 mm / 25.4 * 600 = 94.5, which the device gives as 94. The printable sizes below may differ
  // by one pixel because of such rounding.
  EXPECT_EQ(caps.PhysicalOffsetX, 94);
  EXPECT_EQ(caps.PhysicalOffsetY, 94);
  EXPECT_NEAR(caps.HorzRes, 4961 - 2 * 94, 1);
  EXPECT_NEAR(caps.VertRes, 7016 - 2 * 94, 1);
  EXPECT_EQ(device->Canvas()->PixelsPerInchY(), 600);
  // The canvas covers just the printable area: its origin is the corner inside the margins, not
  // the corner of the sheet.
  EXPECT_EQ(device->Canvas()->DeviceRect(), Rect(0, 0, caps.HorzRes, caps.VertRes));
  ASSERT_EQ(device->Bins().size(), 1u);
  EXPECT_EQ(device->Bins()[0].Number, DMBIN_AUTO);
}

TEST(PrintDevice, VirtualPaperSizes) {
  auto device = TPrintDevice::OpenVirtual();
  struct Case {
    int32_t paper, orientation, width, length;  // tenths of a millimetre for custom sizes
    double mm_width, mm_height;
  } cases[] = {
      {DMPAPER_A4, DMORIENT_LANDSCAPE, 0, 0, 297, 210},
      {DMPAPER_A5, DMORIENT_PORTRAIT, 0, 0, 148, 210},
      {DMPAPER_LETTER, DMORIENT_PORTRAIT, 0, 0, 215.9, 279.4},
      {DMPAPER_USER, DMORIENT_PORTRAIT, 1000, 1500, 100, 150},
      {DMPAPER_USER, DMORIENT_LANDSCAPE, 1000, 1500, 150, 100},
      {9999, DMORIENT_PORTRAIT, 0, 0, 210, 297},  // unknown: the default paper
  };
  for (const Case& c : cases) {
    // A fresh mode for every row, so no custom size or orientation carries over from the row
    // before.
    TDeviceMode mode;
    mode.PaperSize = c.paper;
    mode.Orientation = c.orientation;
    mode.PaperWidth = c.width;
    mode.PaperLength = c.length;
    device->SetMode(mode);
    TDeviceCaps caps = device->Caps();
    // For example, the custom width 1000 is 100 mm, or 100 / 25.4 * 600 = 2362 pixels. In
    // landscape the sides swap, so the length of 1500 becomes the width, 150 mm or 3543 pixels.
    EXPECT_NEAR(caps.PhysicalWidth, c.mm_width / 25.4 * 600, 1) << c.paper;
    EXPECT_NEAR(caps.PhysicalHeight, c.mm_height / 25.4 * 600, 1) << c.paper;
  }
  TPaperInfo paper;
  ASSERT_TRUE(FindStandardPaper(DMPAPER_A4, paper));
  EXPECT_EQ(paper.Width, 2100);
  EXPECT_EQ(paper.Height, 2970);
  // Neither 0 nor the custom paper has a size of its own to be found in the standard table.
  EXPECT_FALSE(FindStandardPaper(0, paper));
  EXPECT_FALSE(FindStandardPaper(DMPAPER_USER, paper));
  bool has_a4 = false;
  for (const TPaperInfo& p : device->Papers()) has_a4 = has_a4 || (p.Id == DMPAPER_A4 && p.Width == 2100);
  EXPECT_TRUE(has_a4);
}

TEST(PrintDevice, VirtualDocumentWithoutFileGoesNowhere) {
  auto device = TPrintDevice::OpenVirtual();
  ASSERT_TRUE(device->BeginDoc(u"Nothing"));
  EXPECT_TRUE(device->Printing());
  testing::PrintTwoPages(*device);
  // The number stays at the last page after that page has ended.
  EXPECT_EQ(device->PageNumber(), 2);
  EXPECT_TRUE(device->EndDoc());
  EXPECT_FALSE(device->Printing());
  // With the document over there is no page to end, and the call reports this by returning false.
  EXPECT_FALSE(device->EndPage());
}

TEST(PrintDevice, VirtualDocumentToFile) {
  testing::EnsureGuiApplication();
  auto dir = std::filesystem::temp_directory_path() / ("kvd-virtual-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "out.pdf").string();
  auto device = TPrintDevice::OpenVirtual();
  ASSERT_TRUE(device->BeginDoc(u"Two pages", Utf8ToString(path)));
  testing::PrintTwoPages(*device);
  ASSERT_TRUE(device->EndDoc());
  testing::PdfFacts pdf = ReadPdf(path);
  EXPECT_EQ(pdf.pages, 2);
  EXPECT_NEAR(pdf.width, 595.3, 0.5);
  EXPECT_NEAR(pdf.height, 841.9, 0.5);
  EXPECT_NE(pdf.text.find("First page of the report"), std::string::npos) << pdf.text;
  EXPECT_NE(pdf.text.find("Second page of the report"), std::string::npos) << pdf.text;

  // An aborted document leaves no file behind.
  std::string aborted = (dir / "aborted.pdf").string();
  // The same device takes a second document once the first has ended.
  ASSERT_TRUE(device->BeginDoc(u"Aborted", Utf8ToString(aborted)));
  // A page is started before the abort because a file that cannot be written is first noticed in
  // StartPage, not in BeginDoc.
  ASSERT_TRUE(device->StartPage());
  ASSERT_TRUE(device->Abort());
  EXPECT_FALSE(std::filesystem::exists(aborted));
  EXPECT_FALSE(device->Printing());
  std::filesystem::remove_all(dir);
}

TEST(PrintDevice, VirtualDocumentToFileWithoutApplication) {
  // EnsureGuiApplication never deletes the object it makes, so this test needs a process in which
  // no earlier test has called it.
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  auto dir = std::filesystem::temp_directory_path() / ("kvd-noapp-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "out.pdf").string();
  auto device = TPrintDevice::OpenVirtual();
  ASSERT_TRUE(device->BeginDoc(u"Outlines", Utf8ToString(path)));
  testing::PrintTwoPages(*device);
  ASSERT_TRUE(device->EndDoc());
  EXPECT_EQ(ReadPdf(path).pages, 2);  // text as outlines: nothing for pdftotext
  std::filesystem::remove_all(dir);
}

TEST(PrintDevice, PageSizeChangesBetweenPages) {
  testing::EnsureGuiApplication();
  auto dir = std::filesystem::temp_directory_path() / ("kvd-pages-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "out.pdf").string();
  auto device = TPrintDevice::OpenVirtual();
  ASSERT_TRUE(device->BeginDoc(u"Sizes", Utf8ToString(path)));
  ASSERT_TRUE(device->StartPage());
  ASSERT_TRUE(device->EndPage());
  TDeviceMode mode = device->Mode();
  mode.Orientation = DMORIENT_LANDSCAPE;
  // Changed between EndPage and StartPage: the finished page keeps its size and the next one takes
  // the new orientation.
  device->SetMode(mode);
  ASSERT_TRUE(device->StartPage());
  // The canvas has turned as well: its width now exceeds its height.
  EXPECT_GT(device->Canvas()->DeviceRect().Right, device->Canvas()->DeviceRect().Bottom);
  ASSERT_TRUE(device->EndPage());
  ASSERT_TRUE(device->EndDoc());
  // The options limit pdfinfo to the second page. Upright A4 is 595 x 842 points, so the turned
  // page reads 842 x 595.
  std::string info = testing::Run("pdfinfo -f 2 -l 2 '" + path + "'");
  EXPECT_NE(info.find("Page    2 size:  842 x 595 pts (A4)"), std::string::npos) << info;
  std::filesystem::remove_all(dir);
}

TEST(PrintDevice, UnwritableFileIsReported) {
  testing::EnsureGuiApplication();
  auto device = TPrintDevice::OpenVirtual();
  // BeginDoc accepts the path; the failure comes with the first page, and the error names the
  // file.
  ASSERT_TRUE(device->BeginDoc(u"Lost", u"/nonexistent-folder/out.pdf"));
  EXPECT_FALSE(device->StartPage());
  EXPECT_NE(device->LastError().find(u"/nonexistent-folder/out.pdf"), String::npos);
  // The failed page leaves the document open, so Abort still has something to end. EndDoc after it
  // finds no document, and its own message replaces the one about the file.
  EXPECT_TRUE(device->Abort());
  EXPECT_FALSE(device->EndDoc());
  EXPECT_EQ(device->LastError(), u"Printer is not currently printing");
}

TEST(PrintDevice, PropertiesDialogEditsTheSettings) {
  auto device = TPrintDevice::OpenVirtual();
  EXPECT_FALSE(device->PropertiesDialog());  // none installed
  bool confirm = false;
  // `confirm` is captured by reference, so changing it later changes the answer of the callback
  // already installed.
  SetPrinterPropertiesDialog([&](const TPrintDevice& shown, TDeviceMode& mode) {
    EXPECT_EQ(&shown, device.get());
    mode.PaperSize = DMPAPER_A5;
    mode.Orientation = DMORIENT_LANDSCAPE;
    return confirm;
  });
  // The callback edits the mode in both calls, but the device takes the edits over only when the
  // answer is true.
  EXPECT_FALSE(device->PropertiesDialog());
  EXPECT_EQ(device->Mode().PaperSize, DMPAPER_A4);
  confirm = true;
  EXPECT_TRUE(device->PropertiesDialog());
  EXPECT_EQ(device->Mode().PaperSize, DMPAPER_A5);
  EXPECT_EQ(device->Caps().PhysicalWidth, 4961);
  // The callback refers to locals of this test, so it must be taken out before they go.
  SetPrinterPropertiesDialog(nullptr);
}

}  // namespace
}  // namespace platform
