// The print dialog answered by a posted user: what it shows of the print
// options, what it writes back on OK, the printer it leaves selected, and
// a print through the private CUPS queue confirmed in the dialog.
#include "report/preview/print_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTest>
#include <functional>
#include <memory>

#include "platform/classes/main_loop.h"
#include "platform/core/format_settings.h"
#include "platform/core/ustring.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/std_ctrls.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_list.h"
#include "platform/ui/ui_internal.h"
#include "print_test_util.h"
#include "report/engine/printing.h"
#include "report/model/printers.h"
#include "report/model/report_options.h"
#include "report/preview/report_dialogs.h"
#include "tests/report/engine/cups/print_jobs.h"
#include "tests/report/engine/test_report.h"

#if defined(__SANITIZE_ADDRESS__)
// libcups keeps parts of its printer-description cache until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcups.so\n"; }
#endif

namespace report::engine_test {
namespace {

using platform::String;

// As the user picks an item from the list.
void Choose(platform::TComboBox* box, const String& text) {
  // The pick goes through the Qt widget behind the control. setCurrentIndex comes first, so that a
  // handler which reads the selected item already sees the new one.
  auto* widget = qobject_cast<QComboBox*>(box->Handle());
  const int index = widget->findText(QString::fromStdU16String(text));
  // findText gives -1 for a text that is not in the list. The assertion then leaves this helper
  // only: the test is marked as failed, but the caller's next step still runs.
  ASSERT_GE(index, 0) << platform::StringToUtf8(text);
  widget->setCurrentIndex(index);
  // Qt sends activated only when a user picks an item, not when code changes the index. Without
  // this line the handlers tied to a user's choice would not run.
  emit widget->activated(index);
}

// Near the left edge, where a check box or radio button has its mark.
void Click(platform::TWinControl* control) {
  QTest::mouseClick(control->Handle(), Qt::LeftButton, {}, QPoint(6, control->Height() / 2));
}

// Gives each test a row report and the private queue as the selected printer. A test makes its own
// dialog and hands it to Show with the steps of the user.
class PrintDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once, so queue_ and report_ stay empty. Google Test then does not
    // run the test body, which relies on both.
    if (Spooler().count("KVD_CUPS_QUEUE") == 0) GTEST_SKIP() << "no private CUPS daemon (fixture cups)";
    RegisterEngineTestObjects();
    RegisterReportEngine();
    RegisterReportDialogs();
    platform::FormatSettings() = platform::DefaultFormatSettings();
    platform::Application().Initialize();
    queue_ = platform::Utf8ToString(Spooler().at("KVD_CUPS_QUEUE"));
    TqvxPrinters& printers = qvxGlobalPrinters();
    // The selected printer is shared by the whole process, so each test starts by selecting the
    // queue by name, whatever an earlier test left.
    printers.SetPrinterIndex(printers.IndexOf(queue_));
    report_ = std::make_unique<TqvxRowReport>(nullptr);
    report_->SetShowProgress(false);
  }

  // Shows the dialog; `user` runs inside its modal loop once it is up.
  platform::TModalResult Show(TqvxPrintDialog& dialog, std::function<void(TqvxPrintDialog&)> user) {
    dialog.AReport = report_.get();
    // Posted before ShowModal, because that call does not return until the dialog closes. The task
    // waits in the queue and runs inside the modal loop. It may hold the dialog by reference,
    // since the dialog outlives the call.
    platform::MainLoop().Post([&dialog, user] {
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.Handle()));
      user(dialog);
    });
    return dialog.ShowModal();
  }

  String queue_;
  std::unique_ptr<TqvxRowReport> report_;
};

TEST_F(PrintDialogTest, ShowsTheOptionsAndWritesTheChoicesBackOnOk) {
  // Each option starts with a value other than the one picked below, for example 2 copies against
  // 4 and A5 against US Letter. A field that OK failed to write back would therefore show up.
  TqvxPrintOptions* options = report_->PrintOptions();
  options->Copies = 2;
  options->Collate = false;
  options->PageNumbers = u"2-3";
  options->PrintPages = ppEven;
  options->Reverse = true;
  options->PrintMode = pmScale;
  options->PrintOnSheet = platform::DMPAPER_A5;
  TqvxPrintDialog dialog(nullptr);
  // The duplex mode travels in a member of the dialog, not in the print options: it is set here
  // before showing and read from the same member after OK.
  dialog.ADuplexMode = dmHorizontal;
  EXPECT_EQ(Show(dialog,
                 [](TqvxPrintDialog& d) {
                   EXPECT_EQ(d.Caption(), u"Print");
                   EXPECT_EQ(d.CopiesE->Text(), u"2");
                   EXPECT_FALSE(d.CollateCB->Checked());
                   EXPECT_TRUE(d.PageNumbersRB->Checked());
                   EXPECT_EQ(d.PageNumbersE->Text(), u"2-3");
                   EXPECT_EQ(d.PrintPagesCB->Text(), u"Even pages");
                   EXPECT_EQ(d.OrderCB->Text(), u"Reverse (9-1)");
                   // The item index is compared with the mode itself, so the order of the list has
                   // to match the values of the print modes.
                   EXPECT_EQ(d.PrintModeCB->ItemIndex(), pmScale);
                   EXPECT_EQ(d.PagPageSizeCB->Text(), u"A5");
                   EXPECT_TRUE(d.PagPageSizeCB->Enabled());
                   EXPECT_EQ(d.DuplexCB->Text(), u"Horizontal");
                   // The copies box takes digits only.
                   d.CopiesE->SetText(u"");
                   d.CopiesE->SetFocus();
                   // The box was emptied first, so the typed digit is not added to the old 2. Of
                   // the two keys the 4 stays and the x is dropped, which gives the 4 copies
                   // expected after OK.
                   QTest::keyClicks(d.CopiesE->Handle(), "4x");
                   d.PageNumbersE->SetText(u"1,3");
                   // A click toggles the box. It ends up checked only because Collate was false
                   // when the dialog opened.
                   Click(d.CollateCB);
                   Choose(d.PrintPagesCB, u"All pages");
                   Choose(d.OrderCB, u"Direct (1-9)");
                   Choose(d.DuplexCB, u"Simplex");
                   Choose(d.PrintModeCB, u"Split big pages");
                   Choose(d.PagPageSizeCB, u"US Letter");
                   Click(d.OkB);
                 }),
            platform::mrOk);
  EXPECT_EQ(options->Copies, 4);
  EXPECT_TRUE(options->Collate);
  EXPECT_EQ(options->PageNumbers, u"1,3");
  EXPECT_EQ(options->PrintPages, ppAll);
  EXPECT_FALSE(options->Reverse);
  EXPECT_EQ(options->PrintMode, pmSplit);
  EXPECT_EQ(options->PrintOnSheet, platform::DMPAPER_LETTER);
  EXPECT_EQ(dialog.ADuplexMode, dmSimplex);
}

TEST_F(PrintDialogTest, PageChoicesAndThePaperOfThePrintMode) {
  report_->PreviewPages()->SetCurPreviewPage(6);
  struct Case {
    const char* name;
    std::function<void(TqvxPrintDialog&)> choose;
    String page_numbers;
    int32_t sheet;
  };
  // "Default" is no paper of the printer: the number of its first entry.
  const Case cases[] = {
      // The preview shows its sixth page.
      {"current page", [](TqvxPrintDialog& d) { Click(d.CurPageRB); }, u"6", kCustomPaper},
      {"all", [](TqvxPrintDialog& d) { Click(d.AllRB); }, u"", kCustomPaper},
      // Entering the page box checks "Pages:".
      {"typed pages",
       [](TqvxPrintDialog& d) {
         // "All" is checked first, so that the result proves the effect of the focus. Had "All"
         // stayed checked, the page numbers would come back empty, as in the case before, and not
         // as "5-".
         Click(d.AllRB);
         d.PageNumbersE->SetFocus();
         QTest::keyClicks(d.PageNumbersE->Handle(), "5-");
       },
       u"5-", kCustomPaper},
      // Another mode with the paper still "Default" preselects A4.
      {"join", [](TqvxPrintDialog& d) { Choose(d.PrintModeCB, u"Join small pages"); }, u"", platform::DMPAPER_A4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The options outlive each dialog, so every pass starts from cleared ones. Otherwise the "6"
    // written by the first case would be the starting page choice of the second.
    report_->PrintOptions()->Clear();
    report_->PrintOptions()->PageNumbers = u"";
    TqvxPrintDialog dialog(nullptr);
    EXPECT_EQ(Show(dialog,
                   [&c](TqvxPrintDialog& d) {
                     EXPECT_EQ(d.PagPageSizeCB->Text(), u"Default");
                     // The paper list is locked as long as the print mode is the default one. With
                     // pmScale, in the test above, it is enabled.
                     EXPECT_FALSE(d.PagPageSizeCB->Enabled());
                     c.choose(d);
                     Click(d.OkB);
                   }),
              platform::mrOk);
    EXPECT_EQ(report_->PrintOptions()->PageNumbers, c.page_numbers);
    EXPECT_EQ(report_->PrintOptions()->PrintOnSheet, c.sheet);
  }
}

// Dark pixels of a picture drawn on white.
int Ink(const std::function<void(platform::TCanvas*)>& draw, int32_t width, int32_t height) {
  platform::TBitmap bitmap;
  bitmap.SetSize(width, height);
  // The ground is painted white before the drawing, so that pixels the picture leaves alone cannot
  // count as ink.
  bitmap.Canvas()->Brush()->SetColor(platform::clWhite);
  bitmap.Canvas()->FillRect(platform::TRect{0, 0, width, height});
  draw(bitmap.Canvas());
  int ink = 0;
  for (int32_t y = 0; y < height; ++y) {
    // Only exact black counts. Grey pixels, such as those of a smoothed edge, add nothing to the
    // sum.
    for (int32_t x = 0; x < width; ++x) ink += bitmap.Canvas()->Pixels(x, y) == platform::clBlack ? 1 : 0;
  }
  return ink;
}

// Each print mode of the list has its picture.
TEST_F(PrintDialogTest, EveryPrintModeHasItsPicture) {
  TqvxPrintDialog dialog(nullptr);
  ASSERT_EQ(dialog.PrintModeIL->Count(), 4);
  EXPECT_EQ(dialog.PrintModeIL->Width(), 64);
  EXPECT_EQ(dialog.PrintModeIL->Height(), 32);
  for (int i = 0; i < 4; ++i) {
    // A cell has 64 * 32 = 2048 pixels. An empty picture gives 0, and more than 40 black ones rule
    // out a few stray dots.
    EXPECT_GT(Ink([&](platform::TCanvas* c) { dialog.PrintModeIL->Draw(c, 0, 0, i); }, 64, 32), 40) << i;
  }
}

// Above 96 pixels per inch the printer list's items are 19 pixels high (the
// test report_preview_dialogs_high_dpi runs this on a screen of 120).
TEST_F(PrintDialogTest, HighDpiPrinterItemsAreTaller) {
  if (platform::Application().ScreenPixelsPerInch() <= 96) GTEST_SKIP() << "a screen of 96 pixels per inch";
  TqvxPrintDialog dialog(nullptr);
  EXPECT_EQ(dialog.PrintersCB->ItemHeight(), 19);
}

TEST_F(PrintDialogTest, CancelRestoresThePrinterAndACancelledFileQuestionKeepsIt) {
  TqvxPrinters& printers = qvxGlobalPrinters();
  // This is the index of the queue chosen in SetUp, the printer that Cancel has to bring back.
  const int first = printers.PrinterIndex();
  const String other = queue_ + u"-refusing";
  report_->PrintOptions()->Copies = 1;
  {
    TqvxPrintDialog dialog(nullptr);
    EXPECT_EQ(Show(dialog,
                   [&](TqvxPrintDialog& d) {
                     Choose(d.PrintersCB, other);
                     // Picking a printer in the list switches the global printer at once, before
                     // OK. That is why Cancel has something to undo.
                     EXPECT_EQ(printers.Printer()->Name(), other);
                     d.CopiesE->SetText(u"5");
                     Click(d.CancelB);
                   }),
              platform::mrCancel);
    EXPECT_EQ(printers.PrinterIndex(), first);
  }
  {
    TqvxPrintDialog dialog(nullptr);
    EXPECT_EQ(Show(dialog,
                   [&](TqvxPrintDialog& d) {
                     Choose(d.PrintersCB, other);
                     d.CopiesE->SetText(u"5");
                     // With the file box checked, OK leads to a question for the file name before
                     // the dialog's result is final.
                     Click(d.FileCB);
                     // The file question comes up when the dialog closes.
                     platform::MainLoop().Post([] {
                       // This task is posted before the click on OK, because the file question
                       // runs a modal loop of its own. By the time the task runs there, the file
                       // dialog has to be the active modal widget.
                       auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                       ASSERT_NE(files, nullptr);
                       files->reject();
                     });
                     Click(d.OkB);
                   }),
              platform::mrCancel);
    // Unlike the Cancel button, a rejected file question keeps the printer just picked. The result
    // is still mrCancel, and the 5 typed as copies is not written to the options.
    EXPECT_EQ(printers.Printer()->Name(), other);
    EXPECT_EQ(report_->PrintOptions()->Copies, 1);
  }
  // The second block leaves the other queue selected for the whole process, so the test puts the
  // first one back itself.
  printers.SetPrinterIndex(first);
}

TEST_F(PrintDialogTest, AnEmptyCopiesBoxCancelsAndWritesNothing) {
  report_->PrintOptions()->Copies = 2;
  report_->PrintOptions()->PageNumbers = u"1";
  TqvxPrintDialog dialog(nullptr);
  EXPECT_EQ(Show(dialog,
                 [](TqvxPrintDialog& d) {
                   // With no number of copies, OK ends as a cancel. Checking "All" would normally
                   // empty the page numbers, so the "1" found afterwards shows that nothing at all
                   // was written.
                   d.CopiesE->SetText(u"");
                   Click(d.AllRB);
                   Click(d.OkB);
                 }),
            platform::mrCancel);
  EXPECT_EQ(report_->PrintOptions()->Copies, 2);
  EXPECT_EQ(report_->PrintOptions()->PageNumbers, u"1");
}

TEST_F(PrintDialogTest, APrintConfirmedInTheDialogLandsAsPdf) {
  MakeSheets(report_.get(), 3);
  // The process id sets the title apart from those of other runs, and AwaitJob looks the job up by
  // this title.
  const std::string title = "Dialog-" + std::to_string(getpid());
  report_->ReportOptions()->Name = platform::Utf8ToString(title);
  // Here Print opens the dialog itself, so the Show helper cannot be used and the answer has to
  // look for the dialog.
  report_->PrintOptions()->ShowDialog = true;
  // Printing makes the dialog: answer it once it is up.
  std::function<void()> answer = [&answer] {
    auto* d = dynamic_cast<TqvxPrintDialog*>(platform::ControlOfWidget(QApplication::activeModalWidget()));
    if (d == nullptr) {
      // The dialog is not up yet, so the task queues itself again for a later turn of the loop.
      // The copy in the queue refers to the local `answer`, which must therefore live until the
      // dialog has been answered.
      platform::MainLoop().Post(answer);
      return;
    }
    d->PageNumbersE->SetText(u"2-3");
    d->PageNumbersRB->SetChecked(true);
    Choose(d->OrderCB, u"Reverse (9-1)");
    Click(d->OkB);
  };
  platform::MainLoop().Post(answer);
  // Print blocks while its dialog is open, so the answer had to be posted before this call.
  ASSERT_TRUE(report_->Print());
  const std::string job = AwaitJob(title);
  ASSERT_FALSE(job.empty());
  platform::testing::PdfFacts pdf = platform::testing::ReadPdf(job);
  EXPECT_EQ(pdf.pages, 2);
  // The size is A4 in PDF points of 1/72 inch: 210 / 25.4 * 72 = 595.3 wide and 297 / 25.4 * 72 =
  // 841.9 high.
  EXPECT_NEAR(pdf.width, 595.3, 0.5);
  EXPECT_NEAR(pdf.height, 841.9, 0.5);
  // Pages 2-3 of the three sheets in reverse order give sheet 3, then sheet 2.
  EXPECT_EQ(SheetOrder(pdf.text), "3,2") << pdf.text;
  // The choices held for that job only.
  EXPECT_EQ(report_->PrintOptions()->PageNumbers, u"");
  EXPECT_FALSE(report_->PrintOptions()->Reverse);
}

}  // namespace
}  // namespace report::engine_test
