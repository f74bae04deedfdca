// The six report layouts prepared (without counts) and shown in the preview
// window on the private X server; each window, and the search, page-settings
// and print dialogs opened from it, is kept as a PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/program.h"
#include "platform/classes/main_loop.h"
#include "platform/classes/reader.h"
#include "platform/core/ustring.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/ui_internal.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/preview/custom_controls.h"
#include "report/preview/preview_form.h"

namespace {

using namespace platform;
using namespace report;

// ms; only a fault waits this long: the X server answers in its own time on
// busy cores (the toolkit's own wait gives up after 5 s).
constexpr int kExposedDeadline = 120000;

bool StartApplication() {
  static bool started = [] {
    const char* env = std::getenv("KVD_XVFB_ENV");
    std::ifstream in(env != nullptr ? env : "");
    std::string line;
    bool display = false;
    while (std::getline(in, line)) {
      if (line.rfind("DISPLAY=", 0) == 0) {
        setenv("DISPLAY", line.substr(8).c_str(), 1);
        display = true;
      }
    }
    if (display) Application().Initialize();
    return display;
  }();
  return started;
}

std::string Folder() {
  const char* dir = std::getenv("KVD_SCREENSHOT_DIR");
  std::string folder = dir != nullptr ? dir : ".";
  std::filesystem::create_directories(folder);
  return folder;
}

QImage Grab(QWidget* window) {
  return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

String ReadForm(const std::string& name) {
  std::ifstream file(std::string(KVD_FORMS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return Utf8ToString(bytes.str());
}

// Grabs the modal window that `open` shows once it is up, then cancels it.
void GrabModal(const std::string& file, const std::function<void()>& open) {
  std::function<void()> answer = [&answer, file] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* form = dynamic_cast<TCustomForm*>(ControlOfWidget(modal));
    if (form == nullptr || !QTest::qWaitForWindowExposed(modal, 1)) {
      MainLoop().Post(answer);
      return;
    }
    QTest::qWait(150);
    Grab(modal).save(QString::fromStdString(Folder() + "/" + file));
    form->SetModalResult(mrCancel);
  };
  MainLoop().Post(answer);
  open();
}

class LayoutPreview : public ::testing::TestWithParam<const char*> {};

TEST_P(LayoutPreview, ShownWithItsDialogs) {
  if (!StartApplication()) GTEST_SKIP() << "no X server (fixture xvfb)";
  app::RegisterProgramClasses();
  TqvxReport report(nullptr);
  ObjectTextToComponent(ReadForm(GetParam()), &report);
  report.PreviewOptions()->Modal = false;
  report.PrintOptions()->ShowDialog = true;
  ASSERT_TRUE(report.PrepareReport(true));
  report.ShowPreparedReport();
  auto* form = static_cast<TqvxPreviewForm*>(report.PreviewForm());
  ASSERT_NE(form, nullptr);
  QWidget* window = form->Handle();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, kExposedDeadline));
  QTest::qWait(300);
  EXPECT_EQ(form->ZoomCB()->Text(), u"100%");
  EXPECT_EQ(form->StatusBar()->Panels()->Items(0)->Text().rfind(u"Page 1 of ", 0), 0u);
  const std::string stem = std::filesystem::path(GetParam()).stem().string();
  Grab(window).save(QString::fromStdString(Folder() + "/preview_" + stem + ".png"));
  if (std::string(GetParam()) == "qvxDeca.txt") {
    // The zoom box's list, dropped down: ListWidth wide, its eight items.
    form->ZoomCB()->SetDroppedDown(true);
    QTest::qWait(300);
    window->screen()->grabWindow(0, 0, 0, 300, 260).save(QString::fromStdString(Folder() + "/zoom_list.png"));
    form->ZoomCB()->SetDroppedDown(false);
    GrabModal("search_dialog.png", [&] { form->Preview()->Find(); });
    GrabModal("page_settings.png", [&] { form->Preview()->PageSetupDlg(); });
    // Printing needs a printer: the private CUPS daemon's queue when one runs.
    if (std::getenv("CUPS_SERVER") != nullptr) GrabModal("print_dialog.png", [&] { form->Preview()->Print(); });
    form->Preview()->SetZoomMode(zmWholePage);
    form->Preview()->SetOutlineVisible(true);
    QTest::qWait(300);
    Grab(window).save(QString::fromStdString(Folder() + "/preview_" + stem + "_whole.png"));
    form->Preview()->SetThumbnailVisible(true);
    form->Preview()->SetPageNo(2);
    QTest::qWait(300);
    Grab(window).save(QString::fromStdString(Folder() + "/preview_" + stem + "_thumbnails.png"));
  }
  form->Close();
  QTest::qWait(50);
}

INSTANTIATE_TEST_SUITE_P(SixReports, LayoutPreview,
                         ::testing::Values("qvxDeca.txt", "qvxDeca1.txt", "qvxMladina.txt", "qvxPosetaDeca.txt",
                                           "qvxPosetaMladina.txt", "qvxPosetaOrdinacija.txt"));

}  // namespace
