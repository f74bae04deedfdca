// Printing through a real spooler: the private CUPS daemon started by the
// `cups` fixture (tools/cupsd-private), whose queue copies each job into a
// folder, where poppler reads it back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <cups/cups.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/printers/print_device.h"
#include "platform/printers/printer.h"
#include "print_test_util.h"

#if defined(__SANITIZE_ADDRESS__)
// libcups keeps parts of its printer-description cache until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcups.so\n"; }
#endif

namespace platform {
namespace {

namespace fs = std::filesystem;

using kvdtest::AwaitJob;
using kvdtest::LandedJob;
using kvdtest::ReadFile;
using kvdtest::UniqueTitle;

// Opens the private spooler's queues as print devices, draws documents on them and checks what
// arrives at the other end. `queue` names the accepting default queue, and the same name with
// "-refusing" is a second queue that turns jobs away. A typical test changes the device's mode
// before BeginDoc, draws, calls EndDoc, and then waits with AwaitJob for the file that landed. The
// title is the only link between a document and its file, so it comes from UniqueTitle. ReadPdf
// then gives the pages and text of that file, and JobOptions the settings the job travelled with.
TEST(CupsPrinting, QueueIsListedAndDescribed) {
  KVD_REQUIRE_CUPS();  // and no application object: none is needed
  std::vector<TPrinterInfo> printers = EnumPrinters();
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(printers[0].Name, queue);
  EXPECT_TRUE(printers[0].IsDefault);
  EXPECT_EQ(printers[1].Name, queue + u"-refusing");
  EXPECT_FALSE(printers[1].IsDefault);
  EXPECT_EQ(DefaultPrinterName(), queue);

  auto device = TPrintDevice::Open(queue);
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(device->IsVirtual());
  // Keyed by id, so the order in which the device lists its papers does not matter. The size is
  // checked first because operator[] would add an empty entry for a missing paper; its zero width
  // would then fail the comparison below.
  std::map<int32_t, TPaperInfo> papers;
  for (const TPaperInfo& p : device->Papers()) papers[p.Id] = p;
  ASSERT_EQ(papers.size(), 3u);
  // Sizes are in tenths of a millimetre: A4 is 210 mm wide, A5 is 210 mm high, and Letter is 215.9
  // mm wide, hence 2159.
  EXPECT_EQ(papers[DMPAPER_A4].Width, 2100);
  EXPECT_EQ(papers[DMPAPER_A5].Height, 2100);
  EXPECT_EQ(papers[DMPAPER_LETTER].Width, 2159);
  std::map<int32_t, String> bins;
  for (const TBinInfo& b : device->Bins()) bins[b.Number] = b.Name;
  EXPECT_EQ(bins, (std::map<int32_t, String>{
                      {DMBIN_UPPER, u"Upper Tray"}, {DMBIN_LOWER, u"Lower Tray"},
                      {DMBIN_MANUAL, u"Manual Feed"}, {DMBIN_AUTO, u"Automatic"}}));
  EXPECT_EQ(device->DefaultMode().PaperSize, DMPAPER_A4);
  EXPECT_EQ(device->DefaultMode().DefaultSource, DMBIN_AUTO);
  EXPECT_EQ(device->DefaultMode().Duplex, DMDUP_SIMPLEX);

  // 600 dpi; the description's imageable area leaves 12 points (100 pixels).
  TDeviceCaps caps = device->Caps();
  EXPECT_EQ(caps.LogPixelsX, 600);
  // 210 mm / 25.4 * 600 = 4960.6 and 297 mm / 25.4 * 600 = 7015.7, each rounded to whole pixels.
  EXPECT_EQ(caps.PhysicalWidth, 4961);
  EXPECT_EQ(caps.PhysicalHeight, 7016);
  EXPECT_EQ(caps.PhysicalOffsetX, 100);
  EXPECT_EQ(caps.PhysicalOffsetY, 100);
  // The printable width loses the margin on both sides, 100 pixels left and 100 right.
  EXPECT_EQ(caps.HorzRes, 4961 - 200);
  // `mode` is a separate object: the edits below reach the device only through SetMode, and `caps`
  // has to be read again afterwards.
  TDeviceMode mode = device->Mode();
  mode.Orientation = DMORIENT_LANDSCAPE;
  mode.PaperSize = DMPAPER_A5;
  device->SetMode(mode);
  caps = device->Caps();
  // A5 turned on its side is 210 x 148 mm. Its width equals that of upright A4, so the height
  // tells the two apart: 148 / 25.4 * 600 = 3496.
  EXPECT_EQ(caps.PhysicalWidth, 4961);
  EXPECT_EQ(caps.PhysicalHeight, 3496);
}

TEST(CupsPrinting, TwoPagesWithTextLandAsPdf) {
  KVD_REQUIRE_CUPS();
  testing::EnsureGuiApplication();
  auto device = TPrintDevice::Open(queue);
  ASSERT_NE(device, nullptr);
  TDeviceMode mode = device->Mode();
  // The tray and duplex chosen here have to come out as job options; they are looked for at the
  // end of the test as InputSlot and sides.
  mode.DefaultSource = DMBIN_UPPER;
  mode.Duplex = DMDUP_VERTICAL;
  device->SetMode(mode);
  std::string title = UniqueTitle("Report");
  ASSERT_TRUE(device->BeginDoc(Utf8ToString(title)));
  testing::PrintTwoPages(*device);
  // Asserted, not just expected: without a job handed over, AwaitJob would wait for a file that
  // cannot come.
  ASSERT_TRUE(device->EndDoc());
  std::string job = AwaitJob(title);
  ASSERT_FALSE(job.empty()) << "no job landed";
  testing::PdfFacts pdf = testing::ReadPdf(job);
  EXPECT_EQ(pdf.pages, 2);
  // PDF sizes are in points, 72 to the inch: 210 / 25.4 * 72 = 595.3 and 297 / 25.4 * 72 = 841.9.
  EXPECT_NEAR(pdf.width, 595.3, 0.5);
  EXPECT_NEAR(pdf.height, 841.9, 0.5);
  // Finding the words also shows that the text was kept as glyphs and not as outlines, which is
  // why the GUI application is set up first.
  EXPECT_NE(pdf.text.find("First page of the report"), std::string::npos) << pdf.text;
  EXPECT_NE(pdf.text.find("Second page of the report"), std::string::npos) << pdf.text;
  std::string options = kvdtest::JobOptions(job);
  EXPECT_NE(options.find("InputSlot=Upper"), std::string::npos) << options;
  EXPECT_NE(options.find("sides=two-sided-long-edge"), std::string::npos) << options;
}

TEST(CupsPrinting, LandscapeA5Job) {
  KVD_REQUIRE_CUPS();
  testing::EnsureGuiApplication();
  auto device = TPrintDevice::Open(queue);
  ASSERT_NE(device, nullptr);
  TDeviceMode mode = device->Mode();
  mode.PaperSize = DMPAPER_A5;
  mode.Orientation = DMORIENT_LANDSCAPE;
  device->SetMode(mode);
  std::string title = UniqueTitle("Landscape");
  ASSERT_TRUE(device->BeginDoc(Utf8ToString(title)));
  testing::PrintTwoPages(*device);
  ASSERT_TRUE(device->EndDoc());
  std::string job = AwaitJob(title);
  ASSERT_FALSE(job.empty());
  EXPECT_NE(kvdtest::JobOptions(job).find("media=A5"), std::string::npos) << kvdtest::JobOptions(job);
  // The landscape pages arrive turned onto A5 sheets, as the printer feeds them.
  testing::PdfFacts pdf = testing::ReadPdf(job);
  EXPECT_EQ(pdf.pages, 2);
  // Upright A5 in points: 148 / 25.4 * 72 = 419.5 by 210 / 25.4 * 72 = 595.3. A sheet left in
  // landscape would have the two swapped.
  EXPECT_NEAR(pdf.width, 419.5, 1);
  EXPECT_NEAR(pdf.height, 595.3, 1);
  EXPECT_NE(pdf.text.find("Second page of the report"), std::string::npos) << pdf.text;
  // On the portrait sheet the landscape text runs upwards: its words are
  // taller than wide.
  std::string boxes = testing::Run("pdftotext -f 1 -l 1 -bbox '" + job + "' -");
  // With -bbox, pdftotext writes each word as an element whose attributes hold its box. The search
  // finds the word's text first and then goes back to the opening of its tag, so the four numbers
  // read below belong to this word and not to an earlier one.
  size_t word = boxes.find(">report<");
  ASSERT_NE(word, std::string::npos) << boxes;
  size_t start = boxes.rfind("<word", word);
  double x_min = testing::NumberAfter(boxes, "xMin=\"", start);
  double y_min = testing::NumberAfter(boxes, "yMin=\"", start);
  double x_max = testing::NumberAfter(boxes, "xMax=\"", start);
  double y_max = testing::NumberAfter(boxes, "yMax=\"", start);
  EXPECT_GT(y_max - y_min, x_max - x_min) << boxes.substr(start, word - start);
}

// An aborted document is dropped whole, also when a change of paper split
// it into several jobs before the abort.
TEST(CupsPrinting, AbortedDocumentIsNotSpooled) {
  KVD_REQUIRE_CUPS();
  testing::EnsureGuiApplication();
  auto device = TPrintDevice::Open(queue);
  ASSERT_NE(device, nullptr);
  // 0 stands for no change of paper: that round aborts after two finished pages. The A5 round
  // aborts with a third page still open on the new paper.
  for (const int32_t second_paper : {0, DMPAPER_A5}) {
    SCOPED_TRACE(second_paper);
    // Each round begins on the default paper, so that A5 is a change made in the middle of the
    // document.
    device->SetMode(device->DefaultMode());
    std::string aborted = UniqueTitle("Aborted" + std::to_string(second_paper));
    ASSERT_TRUE(device->BeginDoc(Utf8ToString(aborted)));
    testing::PrintTwoPages(*device);
    if (second_paper != 0) {
      TDeviceMode mode = device->Mode();
      mode.PaperSize = second_paper;
      device->SetMode(mode);
      ASSERT_TRUE(device->StartPage());
    }
    ASSERT_TRUE(device->Abort());
    // A raw document after it lands with its bytes as they were; the queue
    // keeps the order of jobs, so the aborted one would have landed first.
    std::string raw = UniqueTitle("Raw" + std::to_string(second_paper));
    ASSERT_TRUE(device->BeginRawDoc(Utf8ToString(raw)));
    // Control bytes and a CR LF pair are included because a text conversion on the way would alter
    // them; the landed file is compared byte for byte.
    ASSERT_TRUE(device->WriteRaw("\x1b@raw bytes\r\n\x0c"));
    ASSERT_TRUE(device->EndRawDoc());
    std::string job = AwaitJob(raw);
    ASSERT_FALSE(job.empty());
    EXPECT_EQ(ReadFile(job), "\x1b@raw bytes\r\n\x0c");
    EXPECT_EQ(LandedJob(aborted), "");
    // The queue's history, finished jobs included, holds no job of it.
    cups_job_t* jobs = nullptr;
    // libcups takes names as UTF-8 bytes. The array is kept in a variable because constData points
    // into it during the call.
    const QByteArray printer = QString::fromStdU16String(queue).toUtf8();
    // The 0 asks for the jobs of all users, not just one's own. The raw job must be in the list,
    // so a count of 0 or the error value -1 fails here; otherwise the loop below would pass
    // without comparing anything.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, printer.constData(), 0, CUPS_WHICHJOBS_ALL);
    ASSERT_GT(count, 0) << cupsLastErrorString();
    for (int i = 0; i < count; ++i) EXPECT_NE(jobs[i].title, aborted) << "job " << jobs[i].id;
    // The titles belong to the array, so it is freed only after the comparisons.
    cupsFreeJobs(count, jobs);
  }
}

TEST(CupsPrinting, PrinterObjectListsTheQueueFirst) {
  KVD_REQUIRE_CUPS();
  testing::EnsureGuiApplication();
  TPrinter printer;
  // The two spooler queues come first and the virtual printer is added after them, which makes
  // three.
  ASSERT_EQ(printer.Printers()->Count(), 3);
  EXPECT_EQ(printer.Printers()->Strings(0), queue);
  EXPECT_EQ(printer.Printers()->Strings(2), u"Virtual");
  EXPECT_EQ(printer.PrinterIndex(), 0);
  std::string title = UniqueTitle("Printer");
  printer.SetTitle(Utf8ToString(title));
  // Title and copies are set before BeginDoc, so that the job carries them. BeginDoc also opens
  // the first page, so drawing can start without NewPage.
  printer.SetCopies(2);
  printer.BeginDoc();
  printer.Canvas()->TextOut(0, 0, u"copied page");
  printer.EndDoc();
  std::string job = AwaitJob(title);
  ASSERT_FALSE(job.empty());
  EXPECT_NE(kvdtest::JobOptions(job).find("copies=2"), std::string::npos) << kvdtest::JobOptions(job);
  EXPECT_NE(testing::ReadPdf(job).text.find("copied page"), std::string::npos);
}

TEST(CupsPrinting, RefusedDocumentIsReported) {
  KVD_REQUIRE_CUPS();
  testing::EnsureGuiApplication();
  auto device = TPrintDevice::Open(queue + u"-refusing");
  ASSERT_NE(device, nullptr);
  // A refusing queue can still be opened and drawn for. The refusal shows up only when EndDoc
  // hands the job over.
  ASSERT_TRUE(device->BeginDoc(u"Refused"));
  testing::PrintTwoPages(*device);
  EXPECT_FALSE(device->EndDoc());
  EXPECT_NE(StringToUtf8(device->LastError()).find("not accepting jobs"), std::string::npos)
      << StringToUtf8(device->LastError());
  // A failed EndDoc still closes the document, so the device is not left in the printing state.
  EXPECT_FALSE(device->Printing());

  TPrinter printer;
  // Index 1 is the refusing queue, second in the list after the default one. The printer object
  // raises EPrinter where the device returns false.
  printer.SetPrinterIndex(1);
  printer.BeginDoc();
  EXPECT_THROW(printer.EndDoc(), EPrinter);
  EXPECT_FALSE(printer.Printing());
}

// A queue deleted, or the print server out of reach, while a document is
// drawn: the error names the printer and says which of the two happened.
TEST(CupsPrinting, AQueueOrServerGoneDuringTheDocumentIsNamed) {
  KVD_REQUIRE_CUPS();
  testing::EnsureGuiApplication();
  const std::string dir = kvdtest::Spooler().at("KVD_CUPS_DIR");
  // Copied into a string, since cupsServer returns a pointer to libcups' own storage and the
  // server is changed below.
  const std::string server = cupsServer();
  // A name starting with a slash is taken as a local socket; with nothing at this path, connecting
  // fails.
  const std::string nowhere = dir + "/no-such-server.sock";
  struct Case {
    const char* why;
    // Called after the pages are drawn and before EndDoc, so the loss is met when the job is
    // handed over.
    std::function<void(const std::string& name)> lose;
    std::string reason;
  };
  // An ASSERT inside a lambda leaves only the lambda; the round itself goes on.
  const Case cases[] = {
      {"queue deleted", [](const std::string& name) { ASSERT_EQ(std::system(("lpadmin -x " + name).c_str()), 0); },
       "the print queue no longer exists"},
      {"server out of reach", [&](const std::string&) { cupsSetServer(nowhere.c_str()); },
       "the print server " + nowhere + " cannot be reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The pointer difference is the row's index, 0 or 1. Each round adds a queue of its own, so
    // that deleting it leaves the fixture's queues alone.
    const std::string name = UniqueTitle("kvd-vanishing-" + std::to_string(&c - cases));
    const std::string add =
        "lpadmin -p " + name + " -E -v kvdfile:" + dir + "/out -P " + dir + "/conf/kvd-pdf.ppd 2>/dev/null";
    ASSERT_EQ(std::system(add.c_str()), 0);
    auto device = TPrintDevice::Open(Utf8ToString(name));
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->BeginDoc(u"Vanishing"));
    testing::PrintTwoPages(*device);
    c.lose(name);
    EXPECT_FALSE(device->EndDoc());
    // The setting outlasts the round, so the real server is put back before other libcups calls
    // are made.
    cupsSetServer(server.c_str());
    const std::string error = StringToUtf8(device->LastError());
    EXPECT_NE(error.find("\"" + name + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(device->Printing());
    (void)std::system(("lpadmin -x " + name + " 2>/dev/null").c_str());
  }
}

}  // namespace
}  // namespace platform
