// The class library's printer object without system printers: the virtual
// printer is listed and selected, documents run page by page, and calls
// out of turn raise the class library's errors.
#include "platform/printers/printer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "print_test_util.h"

namespace platform {
namespace {

// Runs the printer object over the virtual printer, which is the only entry in its list here.
// BeginDoc opens page 1, NewPage moves to the next, and EndDoc or Abort closes the document. Calls
// that do not fit the current state raise EPrinter, and so does a file that cannot be written.
TEST(Printer, VirtualPrinterIsListedAndSelected) {
  TPrinter printer;
  ASSERT_EQ(printer.Printers()->Count(), 1);
  EXPECT_EQ(printer.Printers()->Strings(0), u"Virtual");
  EXPECT_EQ(printer.PrinterIndex(), 0);
  EXPECT_EQ(printer.Canvas()->PixelsPerInchX(), 600);
  EXPECT_EQ(printer.PageWidth(), 4961 - 2 * 94);
  printer.SetOrientation(poLandscape);
  EXPECT_EQ(printer.Orientation(), poLandscape);
  // The sides swap in landscape: 7016 - 188 = 6828 pixels, against 4773 upright.
  EXPECT_EQ(printer.PageWidth(), 7016 - 2 * 94);
  // -1 is accepted and ends at the only printer, while 1 lies past the end of the list and throws.
  printer.SetPrinterIndex(-1);
  EXPECT_EQ(printer.PrinterIndex(), 0);
  EXPECT_THROW(printer.SetPrinterIndex(1), EPrinter);
  EXPECT_EQ(Printer(), Printer());
}

TEST(Printer, DocumentPageByPage) {
  testing::EnsureGuiApplication();
  auto dir = std::filesystem::temp_directory_path() / ("kvd-printer-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "doc.pdf").string();
  TPrinter printer;
  printer.SetTitle(u"Pages");
  printer.SetFileName(Utf8ToString(path));
  // Both calls need a document in progress, and none has begun yet.
  EXPECT_THROW(printer.NewPage(), EPrinter);
  EXPECT_THROW(printer.EndDoc(), EPrinter);
  printer.BeginDoc();
  EXPECT_TRUE(printer.Printing());
  EXPECT_EQ(printer.PageNumber(), 1);
  EXPECT_THROW(printer.BeginDoc(), EPrinter);
  // Choosing a printer during a document throws even when the index is the one already selected.
  EXPECT_THROW(printer.SetPrinterIndex(0), EPrinter);
  printer.Canvas()->TextOut(100, 100, u"one");
  printer.NewPage();
  printer.Canvas()->TextOut(100, 100, u"two");
  printer.NewPage();
  printer.Canvas()->TextOut(100, 100, u"three");
  EXPECT_EQ(printer.PageNumber(), 3);
  printer.EndDoc();
  EXPECT_FALSE(printer.Printing());
  EXPECT_FALSE(printer.Aborted());
  testing::PdfFacts pdf = testing::ReadPdf(path);
  EXPECT_EQ(pdf.pages, 3);
  EXPECT_NE(pdf.text.find("three"), std::string::npos) << pdf.text;

  printer.SetFileName(u"/nonexistent-folder/doc.pdf");
  // BeginDoc starts the first page too, so the unwritable path already fails here, and no document
  // stays open.
  EXPECT_THROW(printer.BeginDoc(), EPrinter);
  EXPECT_FALSE(printer.Printing());

  printer.SetFileName(Utf8ToString(path));
  // The file of the first document is removed, so that the check after Abort can only concern the
  // aborted one.
  std::filesystem::remove(path);
  printer.BeginDoc();
  printer.Abort();
  EXPECT_TRUE(printer.Aborted());
  EXPECT_FALSE(printer.Printing());
  EXPECT_FALSE(std::filesystem::exists(path));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
