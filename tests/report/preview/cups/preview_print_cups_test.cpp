// The preview window's Print button through a real spooler: the private
// CUPS daemon of the `cups` fixture lands each job as a PDF that poppler
// reads back; its twin queue refuses every job.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/classes/main_loop.h"
#include "platform/core/sysexcept.h"
#include "platform/core/ustring.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "report/model/printers.h"
#include "report/model/report_options.h"
#include "report/preview/preview_form.h"
#include "tests/report/preview/test_pages.h"
#include "tests/support/spooler.h"

namespace report::preview_test {
namespace {

using platform::String;

class PreviewPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kvdtest::Spooler().count("KVD_CUPS_QUEUE") == 0) GTEST_SKIP() << "no private CUPS daemon (fixture cups)";
    platform::Application().Initialize();
    RegisterPreviewTestObjects();
    ASSERT_TRUE(qvxGlobalPrinters().HasPhysicalPrinters());
    queue_ = platform::Utf8ToString(kvdtest::Spooler().at("KVD_CUPS_QUEUE"));
    report_ = MakeReport();
    report_->SetShowProgress(false);
    report_->PrintOptions()->ShowDialog = false;
    report_->PreviewOptions()->Modal = false;
    report_->PreviewOptions()->Maximized = false;
    FillPages(report_.get(), 3);
    report_->ShowPreparedReport();
    form_ = static_cast<TqvxPreviewForm*>(report_->PreviewForm());
    ASSERT_NE(form_, nullptr);
    form_->SetBounds(0, 0, 900, 700);
    platform::Application().ProcessMessages();
    // A blocked message box would hang the test: errors are collected.
    platform::SetApplicationExceptionHandler([this](const std::exception& e) { errors_.push_back(e.what()); });
  }
  void TearDown() override {
    platform::SetApplicationExceptionHandler([](const std::exception&) {});
    qvxGlobalPrinters().SetPrinterIndex(qvxGlobalPrinters().IndexOf(queue_));
    if (report_ != nullptr && report_->PreviewForm() != nullptr) delete report_->PreviewForm();
    report_.reset();
  }

  // Clicks Print under a title of its own; whether the preview was locked
  // while each page printed goes to `locked_`.
  std::string ClickPrint(const std::string& name) {
    const std::string title = kvdtest::UniqueTitle(name);
    report_->ReportOptions()->Name = platform::Utf8ToString(title);
    locked_.clear();
    report_->OnPrintPage = [this](TqvxReportPage*, int) {
      locked_ += form_->Preview()->Locked() && form_->Preview()->Workspace()->Locked() ? "L" : "-";
    };
    // Through the window's loop, as a click arrives: what the handler
    // raises goes to the application's error report.
    platform::MainLoop().Post([this] { form_->Button(u"PrintB")->Click(); });
    platform::Application().ProcessMessages();
    return title;
  }

  String queue_;
  std::unique_ptr<TqvxReport> report_;
  TqvxPreviewForm* form_ = nullptr;
  std::string locked_;
  std::vector<std::string> errors_;
};

TEST_F(PreviewPrintTest, ThePrintButtonPrintsEveryPageWithThePreviewLocked) {
  ASSERT_TRUE(form_->Button(u"PrintB")->Enabled());
  const std::string job = kvdtest::AwaitJob(ClickPrint("PreviewPrint"));
  ASSERT_FALSE(job.empty());
  const kvdtest::PdfFacts pdf = kvdtest::ReadPdf(job);
  EXPECT_EQ(pdf.pages, 3);
  EXPECT_NE(pdf.text.find("Row 3"), std::string::npos) << pdf.text;
  EXPECT_EQ(locked_, "LLL");
  EXPECT_FALSE(form_->Preview()->Locked());
  EXPECT_TRUE(errors_.empty());
}

// "Current page" in the print dialog prints the page the preview shows.
TEST_F(PreviewPrintTest, CurrentPagePrintsThePageShown) {
  report_->PrintOptions()->ShowDialog = true;
  for (int shown : {2, 3}) {  // a middle page and the last
    SCOPED_TRACE(shown);
    form_->Preview()->SetPageNo(shown);
    // Answers the print dialog once it is up: current page, OK.
    std::function<void()> answer = [&answer] {
      QWidget* dialog = QApplication::activeModalWidget();
      auto* current = dialog != nullptr ? dialog->findChild<QRadioButton*>(QStringLiteral("CurPageRB")) : nullptr;
      if (current == nullptr || !dialog->isVisible()) {
        QTimer::singleShot(5, answer);
        return;
      }
      current->click();
      dialog->findChild<QPushButton*>(QStringLiteral("OkB"))->click();
    };
    QTimer::singleShot(5, answer);
    const std::string job = kvdtest::AwaitJob(ClickPrint("PreviewCurrentPage" + std::to_string(shown)));
    ASSERT_FALSE(job.empty());
    const kvdtest::PdfFacts pdf = kvdtest::ReadPdf(job);
    EXPECT_EQ(pdf.pages, 1);
    const std::string row = "Row " + std::to_string(shown);
    EXPECT_NE(pdf.text.find(row), std::string::npos) << pdf.text;
    for (int other = 1; other <= 3; ++other) {
      if (other != shown) {
        EXPECT_EQ(pdf.text.find("Row " + std::to_string(other)), std::string::npos) << pdf.text;
      }
    }
    EXPECT_TRUE(errors_.empty());
  }
}

TEST_F(PreviewPrintTest, AQueueThatRefusesTheJobShowsTheSpoolersMessage) {
  report_->PrintOptions()->Printer = queue_ + u"-refusing";
  const std::string title = ClickPrint("PreviewRefused");
  ASSERT_EQ(errors_.size(), 1U);
  EXPECT_NE(errors_[0].find("not accepting jobs"), std::string::npos) << errors_[0];
  EXPECT_FALSE(form_->Preview()->Locked());
  EXPECT_TRUE(form_->Enabled());
  EXPECT_EQ(kvdtest::LandedJob(title), "");
}

}  // namespace
}  // namespace report::preview_test
