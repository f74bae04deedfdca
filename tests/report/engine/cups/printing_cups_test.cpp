// Prepared pages printed through a real spooler: the private CUPS daemon of
// the `cups` fixture copies every job into a folder, where poppler reads
// the pages back: their order, count, size and text.
#include <gtest/gtest.h>
#include <QApplication>
#include <QPushButton>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/classes/main_loop.h"
#include "platform/core/format_settings.h"
#include "platform/core/numconv.h"
#include "platform/core/sysexcept.h"
#include "platform/core/ustring.h"
#include "platform/printers/print_device.h"
#include "platform/printers/printer.h"
#include "platform/ui/application.h"
#include "print_test_util.h"
#include "tests/report/engine/cups/print_jobs.h"
#include "report/engine/preview_pages.h"
#include "report/engine/printing.h"
#include "report/model/page.h"
#include "report/model/preview_base.h"
#include "report/model/printers.h"
#include "report/model/report_options.h"
#include "report/model/utils.h"
#include "tests/report/engine/test_report.h"

#if defined(__SANITIZE_ADDRESS__)
// libcups keeps parts of its printer-description cache until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcups.so\n"; }
#endif

namespace report::engine_test {
namespace {

using platform::String;

constexpr int32_t kPaperA3 = 8;

class PrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Spooler().count("KVD_CUPS_QUEUE") == 0) GTEST_SKIP() << "no private CUPS daemon (fixture cups)";
    RegisterEngineTestObjects();
    RegisterReportEngine();
    platform::FormatSettings() = platform::DefaultFormatSettings();
    platform::Application().Initialize();
    ASSERT_TRUE(qvxGlobalPrinters().HasPhysicalPrinters());
    report_ = std::make_unique<TqvxRowReport>(nullptr);
    report_->SetShowProgress(false);
    report_->PrintOptions()->ShowDialog = false;
    report_->OnPrintPage = [this](TqvxReportPage*, int copy_no) { copy_nos_ += std::to_string(copy_no); };
    pages_ = dynamic_cast<TqvxPreviewPages*>(report_->PreviewPages());
    ASSERT_NE(pages_, nullptr);
  }

  void MakePages(int count, int32_t paper = platform::DMPAPER_A4,
                 platform::TPrinterOrientation orientation = platform::poPortrait) {
    MakeSheets(report_.get(), count, paper, orientation);
    ASSERT_EQ(pages_->GetCount(), count);
  }

  std::string NewTitle(const std::string& name) {
    const std::string title = name + "-" + std::to_string(getpid()) + "-" + std::to_string(++jobs_);
    report_->ReportOptions()->Name = platform::Utf8ToString(title);
    return title;
  }

  // Prints under a title of its own and waits for the job.
  std::string PrintJob(const std::string& name) {
    const std::string title = NewTitle(name);
    copy_nos_.clear();
    EXPECT_TRUE(pages_->Print());
    std::string job = AwaitJob(title);
    EXPECT_FALSE(job.empty()) << "no job landed for " << title;
    return job;
  }

  std::unique_ptr<TqvxRowReport> report_;
  TqvxPreviewPages* pages_ = nullptr;
  std::string copy_nos_;
  int jobs_ = 0;
  int printed_ = 0;
};

TEST_F(PrintingTest, PageListsCopiesAndOrderReachTheSpooler) {
  MakePages(5);
  struct Case {
    const char16_t* page_numbers;
    bool reverse;
    TqvxPrintPages print_pages;
    int copies;
    bool collate;
    TqvxDuplexMode duplex;
    std::string sheets;     // pages of the landed document
    std::string copy_nos;   // as each printed page was announced
    int spooler_copies;     // the printer makes these of each page
  };
  const Case cases[] = {
      {u"", false, ppAll, 1, true, dmNone, "1,2,3,4,5", "11111", 1},
      {u"2-3", false, ppAll, 1, true, dmNone, "2,3", "11", 1},
      {u"2-3", true, ppAll, 1, true, dmNone, "3,2", "11", 1},
      {u"1, 4,9", false, ppAll, 1, true, dmNone, "1,4", "11", 1},
      {u"4-", false, ppAll, 1, true, dmNone, "4,5", "11", 1},
      {u"", false, ppEven, 1, true, dmNone, "2,4", "11", 1},
      {u"", true, ppOdd, 1, true, dmNone, "5,3,1", "111", 1},
      {u"1-2", false, ppAll, 3, true, dmNone, "1,2,1,2,1,2", "112233", 1},
      {u"1-2", false, ppAll, 3, false, dmNone, "1,2", "11", 3},
      // Two-sided: every copy of three pages ends with a blank back side.
      {u"1-3", false, ppAll, 2, true, dmVertical, "1,2,3,-,1,2,3,-", "111222", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.page_numbers) + " copies " + std::to_string(c.copies));
    TqvxPrintOptions* options = report_->PrintOptions();
    options->PageNumbers = c.page_numbers;
    options->Reverse = c.reverse;
    options->PrintPages = c.print_pages;
    options->Copies = c.copies;
    options->Collate = c.collate;
    options->Duplex = c.duplex;
    std::string job = PrintJob("Table");
    if (job.empty()) continue;
    platform::testing::PdfFacts pdf = platform::testing::ReadPdf(job);
    EXPECT_EQ(SheetOrder(pdf.text), c.sheets) << pdf.text;
    EXPECT_EQ(copy_nos_, c.copy_nos);
    EXPECT_NEAR(pdf.width, 595.3, 0.5);
    EXPECT_NEAR(pdf.height, 841.9, 0.5);
    EXPECT_NE(OptionsOf(job).find("copies=" + std::to_string(c.spooler_copies)), std::string::npos)
        << OptionsOf(job);
    // The options are the report's again.
    EXPECT_EQ(options->PageNumbers, c.page_numbers);
    EXPECT_EQ(options->Copies, c.copies);
  }
}

TEST_F(PrintingTest, SheetModesFitPagesToTheChosenPaper) {
  struct Case {
    const char* name;
    int32_t page_paper;
    platform::TPrinterOrientation orientation;
    int page_count;
    int copies;
    TqvxPrintMode mode;
    int32_t sheet;
    int pdf_pages;
    double width, height;  // points
    std::string sheets;
  };
  const Case cases[] = {
      // One printer page per page, in the page's own size.
      {"default A5", platform::DMPAPER_A5, platform::poPortrait, 2, 1, pmDefault, 0, 2, 419.5, 595.3, "1,2"},
      // An A3 landscape page over A4 sheets: the 3 mm strip and the printer's
      // 4 mm margins make 420 mm need three sheets side by side.
      {"split", kPaperA3, platform::poLandscape, 1, 1, pmSplit, platform::DMPAPER_A4, 3, 595.3, 841.9,
       "1,-,-"},
      // Two A5 pages on one A4 sheet, the sheet turned.
      {"join", platform::DMPAPER_A5, platform::poPortrait, 2, 1, pmJoin, platform::DMPAPER_A4, 1, 595.3, 841.9, "1"},
      // Two copies of three pages, two on a sheet: the copies of a page
      // that do not fit go on the next sheet.
      {"join copies", platform::DMPAPER_A5, platform::poPortrait, 3, 2, pmJoin, platform::DMPAPER_A4, 3, 595.3, 841.9,
       "1,2,3"},
      // A4 scaled down onto A5.
      {"scale", platform::DMPAPER_A4, platform::poPortrait, 1, 1, pmScale, platform::DMPAPER_A5, 1, 419.5, 595.3, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakePages(c.page_count, c.page_paper, c.orientation);
    report_->PrintOptions()->PrintMode = c.mode;
    report_->PrintOptions()->Copies = c.copies;
    report_->PrintOptions()->PrintOnSheet = c.sheet;
    std::string job = PrintJob(c.name);
    if (job.empty()) continue;
    platform::testing::PdfFacts pdf = platform::testing::ReadPdf(job);
    EXPECT_EQ(pdf.pages, c.pdf_pages);
    EXPECT_NEAR(pdf.width, c.width, 1);
    EXPECT_NEAR(pdf.height, c.height, 1);
    EXPECT_EQ(SheetOrder(pdf.text), c.sheets) << pdf.text;
    if (c.mode == pmScale) {
      EXPECT_NEAR(pages_->PrintScale(), 148.0 / 210, 0.002) << "the smaller of the two factors";
    }
    if (c.mode == pmSplit) {
      EXPECT_NE(pdf.text.find("Far 1"), std::string::npos) << pdf.text;
    }
    if (c.mode == pmJoin) {
      EXPECT_NE(pdf.text.find("Sheet 2"), std::string::npos) << pdf.text;
      EXPECT_EQ(copy_nos_, c.copies == 1 ? "11" : "121212");
    }
  }
}

TEST_F(PrintingTest, DialogChoicesLastForOneJobAndCancelPrintsNothing) {
  MakePages(3);
  TqvxPrintOptions* options = report_->PrintOptions();
  options->ShowDialog = true;
  options->PageNumbers = u"1-3";
  std::vector<std::string> events;
  report_->OnPrintReport = [&](platform::TObject*) { events.push_back("print"); };
  report_->OnAfterPrintReport = [&](platform::TObject*) { events.push_back("after"); };

  qvxPrintDialogHook() = [](TqvxReport* report, TqvxDuplexMode& duplex) {
    report->PrintOptions()->PageNumbers = u"3";
    return false;
  };
  EXPECT_FALSE(pages_->Print());
  EXPECT_TRUE(events.empty());

  qvxPrintDialogHook() = [](TqvxReport* report, TqvxDuplexMode& duplex) {
    report->PrintOptions()->PageNumbers = u"2";
    duplex = dmSimplex;
    return true;
  };
  std::string job = PrintJob("Dialog");
  qvxPrintDialogHook() = nullptr;
  EXPECT_EQ(events, (std::vector<std::string>{"print", "after"}));
  EXPECT_EQ(SheetOrder(platform::testing::ReadPdf(job).text), "2");
  EXPECT_NE(OptionsOf(job).find("sides=one-sided"), std::string::npos) << OptionsOf(job);
  EXPECT_EQ(options->PageNumbers, u"1-3");
  EXPECT_EQ(options->Duplex, dmNone) << "the dialog's duplex lasts for one job too";
  EXPECT_EQ(pages_->CopyNo(), 0);
}

TEST_F(PrintingTest, CancelStopsTheJobAndNothingIsSpooled) {
  MakePages(4);
  // The host sets Terminated, or the user presses Cancel in the progress
  // window, while the second page prints.
  const std::function<void()> stops[] = {
      [this] { report_->SetTerminated(true); },
      [] {
        platform::MainLoop().Post([] {
          for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* cancel = window->findChild<QPushButton*>(QStringLiteral("CancelB"))) cancel->click();
          }
        });
      },
  };
  for (const auto& stop : stops) {
    report_->SetShowProgress(true);
    printed_ = 0;
    report_->OnPrintPage = [this, &stop](TqvxReportPage*, int) {
      if (++printed_ == 2) stop();
    };
    const std::string stopped = NewTitle("Stopped");
    EXPECT_TRUE(pages_->Print());
    EXPECT_EQ(printed_, 2);
    // A later job lands; the stopped one never does.
    report_->OnPrintPage = nullptr;
    report_->SetShowProgress(false);
    report_->PrintOptions()->PageNumbers = u"4";
    const std::string next = PrintJob("AfterStop");
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(SheetOrder(platform::testing::ReadPdf(next).text), "4");
    EXPECT_EQ(LandedJob(stopped), "");
    report_->PrintOptions()->PageNumbers = u"";
  }
}

TEST_F(PrintingTest, ThePagesTrayAndDuplexGoToTheJob) {
  MakeSheets(report_.get(), 2, platform::DMPAPER_A4, platform::poPortrait, platform::DMBIN_UPPER, dmVertical);
  const std::string job = PrintJob("Tray");
  ASSERT_FALSE(job.empty());
  EXPECT_NE(OptionsOf(job).find("InputSlot=Upper"), std::string::npos) << OptionsOf(job);
  EXPECT_NE(OptionsOf(job).find("sides=two-sided-long-edge"), std::string::npos) << OptionsOf(job);
  // Two pages, two-sided: no blank back side is needed.
  EXPECT_EQ(SheetOrder(platform::testing::ReadPdf(job).text), "1,2");
}

// Only an empty list means every page: a list that names no page of the
// report prints nothing and says so, as export does.
TEST_F(PrintingTest, APageListThatNamesNoPagePrintsNothing) {
  MakePages(5);
  report_->EngineOptions()->SetNewSilentMode(simReThrow);
  for (const char16_t* list : {u"7-9", u"6-100", u"6-6", u"3-1", u"7-", u"9", u"7-9,8"}) {
    SCOPED_TRACE(platform::StringToUtf8(list));
    report_->PrintOptions()->PageNumbers = list;
    const std::string none = NewTitle("None");
    copy_nos_.clear();
    String message;
    try {
      pages_->Print();
    } catch (const platform::Exception& e) {
      message = e.Message();
    }
    EXPECT_EQ(message, u"The page list \"" + String(list) + u"\" names none of the report's 5 pages");
    EXPECT_EQ(copy_nos_, "");
    EXPECT_EQ(report_->PrintOptions()->PageNumbers, list);
    // The queue lands jobs in order: any job of the list would be there
    // before the next one.
    report_->PrintOptions()->PageNumbers = u"2";
    const std::string next = PrintJob("Next");
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(LandedJob(none), "");
  }
  report_->PrintOptions()->PageNumbers = u"";
}

// The spooler takes paper, tray and duplex once per job: each run of pages
// with equal settings goes as a job of its own under the report's title.
TEST_F(PrintingTest, EveryPageReachesTheSpoolerWithItsPaperTrayAndDuplex) {
  struct Layout {
    int32_t paper;
    int32_t bin;        // the report's first page
    int32_t bin_other;  // every other page
    TqvxDuplexMode duplex;
  };
  const Layout layouts[] = {
      {platform::DMPAPER_A4, platform::DMBIN_UPPER, platform::DMBIN_LOWER, dmSimplex},
      {platform::DMPAPER_A5, platform::DMBIN_UPPER, platform::DMBIN_UPPER, dmSimplex},
      {platform::DMPAPER_A4, platform::DMBIN_LOWER, platform::DMBIN_LOWER, dmVertical},
      {platform::DMPAPER_A5, platform::DMBIN_MANUAL, platform::DMBIN_MANUAL, dmVertical},
  };
  const int sheets[] = {0, 0, 1, 0, 2, 2, 3};  // the layout of each page
  struct Job {
    std::string sheets;
    const char* media;
    const char* slot;
    const char* sides;
    double width;  // points
  };
  const Job expected[] = {
      {"1", "media=A4", "InputSlot=Upper", "sides=one-sided", 595.3},
      {"2", "media=A4", "InputSlot=Lower", "sides=one-sided", 595.3},
      {"3", "media=A5", "InputSlot=Upper", "sides=one-sided", 419.5},
      {"4", "media=A4", "InputSlot=Lower", "sides=one-sided", 595.3},
      {"5,6", "media=A4", "InputSlot=Lower", "sides=two-sided-long-edge", 595.3},
      {"7", "media=A5", "InputSlot=Manual", "sides=two-sided-long-edge", 419.5},
  };
  // A source page of its own for each layout: prepared pages take their
  // settings from their source page.
  std::vector<std::pair<TqvxReportPage*, TqvxMasterData*>> sources;
  int n = 0;
  for (const Layout& layout : layouts) {
    const String number = platform::IntToStr(++n);
    auto* page = new TqvxReportPage(report_.get());
    page->SetName(u"Mixed" + number);
    page->SetPaperSize(layout.paper);
    page->SetBin(layout.bin);
    page->SetBinOtherPages(layout.bin_other);
    page->SetDuplex(layout.duplex);
    auto* band = new TqvxMasterData(page);
    band->SetName(u"MixedData" + number);
    band->SetBounds(0, 20, 500, 30);
    auto* memo = new TqvxMemoView(band);
    memo->SetName(u"MixedSheet" + number);
    memo->SetBounds(10, 0, 200, 20);
    sources.emplace_back(page, band);
  }
  pages_->Clear();
  for (const auto& [page, band] : sources) pages_->AddSourcePage(page);
  n = 0;
  for (const int layout : sheets) {
    const auto& [page, band] = sources[static_cast<size_t>(layout)];
    static_cast<TqvxMemoView*>(band->ObjectAt(0))->SetText(u"Sheet " + platform::IntToStr(++n));
    pages_->AddPage(page);
    pages_->AddObject(band);
  }
  pages_->Finish();
  ASSERT_EQ(pages_->GetCount(), static_cast<int>(std::size(sheets)));
  const std::string title = NewTitle("Mixed");
  report_->PrintOptions()->Collate = false;  // no blank back side after the odd two-sided pages
  ASSERT_TRUE(pages_->Print());
  // The last job lands after the others.
  std::vector<std::string> jobs;
  if (!AwaitJob(title).empty()) {
    for (int i = 0; i < 600 && (jobs = kvdtest::LandedJobs(title)).size() < std::size(expected); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_EQ(jobs.size(), std::size(expected));
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(expected[i].sheets);
    const platform::testing::PdfFacts pdf = platform::testing::ReadPdf(jobs[i]);
    EXPECT_EQ(SheetOrder(pdf.text), expected[i].sheets);
    EXPECT_NEAR(pdf.width, expected[i].width, 1);
    const std::string options = OptionsOf(jobs[i]);
    for (const char* option : {expected[i].media, expected[i].slot, expected[i].sides}) {
      EXPECT_NE(options.find(option), std::string::npos) << option << " in " << options;
    }
  }
}

TEST_F(PrintingTest, ThePrinterTheOptionsNameIsSelected) {
  MakePages(1);
  TqvxPrinters& printers = qvxGlobalPrinters();
  const int first = printers.PrinterIndex();
  const String queue = platform::Utf8ToString(Spooler().at("KVD_CUPS_QUEUE"));
  for (const String& name : {String(u"no such printer"), queue + u"-refusing"}) {
    report_->PrintOptions()->Printer = name;
    NewTitle("Selected");
    if (name == u"no such printer") {
      EXPECT_TRUE(pages_->Print());
    } else {
      EXPECT_THROW(pages_->Print(), platform::EPrinter);
    }
  }
  EXPECT_NE(printers.PrinterIndex(), first);
  EXPECT_EQ(printers.Printer()->Name(), queue + u"-refusing");
  printers.SetPrinterIndex(first);
}

TEST_F(PrintingTest, AJobThatCannotBeDeliveredRaisesTheReason) {
  MakePages(2);
  TqvxPrinters& printers = qvxGlobalPrinters();
  const int first = printers.PrinterIndex();
  const String queue = platform::Utf8ToString(Spooler().at("KVD_CUPS_QUEUE"));
  struct Case {
    String printer;
    String file;
    std::string message;
  };
  const Case cases[] = {
      {queue + u"-refusing", u"", "not accepting jobs"},
      {queue, u"/no-such-folder/out.pdf", "Cannot write the print file /no-such-folder/out.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    report_->PrintOptions()->Printer = c.printer;
    report_->PrintOptions()->PrnOutFileName = c.file;
    report_->PrintOptions()->PageNumbers = u"2";
    bool after = false;
    report_->OnAfterPrintReport = [&](platform::TObject*) { after = true; };
    std::string message;
    try {
      pages_->Print();
    } catch (const platform::EPrinter& e) {
      message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_TRUE(after);
    EXPECT_EQ(report_->PrintOptions()->PageNumbers, u"2");
    EXPECT_EQ(pages_->CopyNo(), 0);
    // The printer is free for the next document.
    report_->PrintOptions()->Printer = queue;
    report_->PrintOptions()->PrnOutFileName = u"";
    const std::string job = PrintJob("AfterFailure");
    ASSERT_FALSE(job.empty());
    EXPECT_EQ(SheetOrder(platform::testing::ReadPdf(job).text), "2");
  }
  printers.SetPrinterIndex(first);
}

TEST_F(PrintingTest, ProgressGoesThroughTheReport) {
  MakePages(3);
  std::string seen;
  report_->OnProgressStart = [&](TqvxReport*, TqvxProgressType type, int) {
    seen += "start" + std::to_string(type) + ";";
  };
  report_->OnProgress = [&](TqvxReport*, TqvxProgressType type, int page) {
    seen += std::to_string(type) + ":" + std::to_string(page) + ";";
  };
  report_->OnProgressStop = [&](TqvxReport*, TqvxProgressType type, int) { seen += "stop" + std::to_string(type); };
  report_->PrintOptions()->Reverse = true;
  report_->PrintOptions()->PageNumbers = u"1-2";
  PrintJob("Progress");
  const std::string printing = std::to_string(ptPrinting);
  EXPECT_EQ(seen, "start" + printing + ";" + printing + ":2;" + printing + ":1;stop" + printing);
}

// A progress-stop handler that raises hands its error to the caller once
// the document went out.
TEST_F(PrintingTest, AProgressStopErrorReachesTheCallerAfterTheDocument) {
  MakePages(2);
  report_->OnProgressStop = [](TqvxReport*, TqvxProgressType, int) { throw platform::Exception(u"stop failed"); };
  const std::string title = NewTitle("StopFails");
  std::string message;
  try {
    pages_->Print();
  } catch (const platform::Exception& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "stop failed");
  EXPECT_EQ(SheetOrder(platform::testing::ReadPdf(AwaitJob(title)).text), "1,2");
}

// A list that cannot be read or names no page is refused once printing
// has begun: both print events run, as for a printer that is not valid.
TEST_F(PrintingTest, ABadPageListRaisesAndLeavesTheOptions) {
  MakePages(2);
  report_->EngineOptions()->SetNewSilentMode(simReThrow);
  std::vector<std::string> events;
  report_->OnPrintReport = [&](platform::TObject*) { events.push_back("print"); };
  report_->OnAfterPrintReport = [&](platform::TObject*) { events.push_back("after"); };
  const struct {
    const char16_t* list;
    bool unreadable;
  } cases[] = {{u"1-x", true}, {u"3-5", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::StringToUtf8(c.list));
    events.clear();
    report_->PrintOptions()->PageNumbers = c.list;
    if (c.unreadable) {
      EXPECT_THROW(pages_->Print(), platform::EConvertError);
    } else {
      EXPECT_THROW(pages_->Print(), platform::Exception);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"print", "after"}));
    EXPECT_EQ(report_->PrintOptions()->PageNumbers, c.list);
  }
}

// An error of a type outside the class library, raised by the event that
// ends every print, goes to the unhandled-error handler; the print's own
// error still reaches the caller.
TEST_F(PrintingTest, AnAfterPrintErrorOfAnyTypeLeavesThePrintsErrorToTheCaller) {
  MakePages(2);
  report_->PrintOptions()->PageNumbers = u"1-x";
  report_->OnAfterPrintReport = [](platform::TObject*) { throw 42; };
  EXPECT_THROW(pages_->Print(), platform::EConvertError);
}

}  // namespace
}  // namespace report::engine_test
