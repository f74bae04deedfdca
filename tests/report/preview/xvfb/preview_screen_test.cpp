// The preview window on a real X server with one prepared page, grabbed
// from the screen and kept as a PNG: the text of the page's first object
// shows inside that object's prepared bounds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/ustring.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "report/model/memo_view.h"
#include "report/model/page.h"
#include "report/model/report_options.h"
#include "report/preview/preview_form.h"
#include "tests/report/preview/test_pages.h"

#if defined(__SANITIZE_ADDRESS__)
// The toolkit's X11 platform talks to D-Bus, whose library keeps a buffer
// until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace report::preview_test {
namespace {

// Connects to the fixture's X server; false when none was started.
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
    if (display) platform::Application().Initialize();
    return display;
  }();
  return started;
}

bool Dark(QRgb pixel) { return qGray(pixel) < 128; }

TEST(PreviewOnScreen, PageTextLiesInsideItsObjectsBounds) {
  if (!StartApplication()) GTEST_SKIP() << "no X server (fixture xvfb)";
  RegisterPreviewTestObjects();
  auto report = MakeReport();
  report->PreviewOptions()->Modal = false;
  report->PreviewOptions()->Maximized = false;
  FillPages(report.get(), 1);
  report->ShowPreparedReport();
  auto* form = static_cast<TqvxPreviewForm*>(report->PreviewForm());
  ASSERT_NE(form, nullptr);
  form->Preview()->SetZoom(1);
  QWidget* window = form->Handle();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTest::qWait(200);
  QImage shot = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const char* dir = std::getenv("KVD_SCREENSHOT_DIR");
  const std::string folder = dir != nullptr ? dir : ".";
  std::filesystem::create_directories(folder);
  shot.save(QString::fromStdString(folder + "/preview_window.png"));

  // Memo1 of the prepared page, in window pixels.
  TqvxPreviewWorkspace* workspace = form->Preview()->Workspace();
  const QPoint origin = workspace->Handle()->mapTo(window, QPoint(0, 0));
  const platform::TRect page = workspace->PageRect(0);
  TqvxReportPage* prepared = report->PreviewPages()->PageAt(0);
  auto* memo = dynamic_cast<TqvxMemoView*>(prepared->FindObject(u"Memo1"));
  ASSERT_NE(memo, nullptr);
  auto at = [](long double v) { return static_cast<int>(std::nearbyint(static_cast<double>(v))); };
  const QRect bounds(origin.x() + page.Left + at(prepared->LeftMargin() * qv01cm + memo->AbsLeft()),
                     origin.y() + page.Top + at(prepared->TopMargin() * qv01cm + memo->AbsTop()),
                     at(memo->Width()), at(memo->Height()));
  ASSERT_TRUE(shot.rect().contains(bounds)) << bounds.x() << "," << bounds.y();

  // The ink around the object (60 pixels each way, on the page inside its border) lies inside its bounds.
  const QRect paper(origin.x() + page.Left + 2, origin.y() + page.Top + 2, page.Right - page.Left - 4,
                    page.Bottom - page.Top - 4);
  const QRect around = bounds.adjusted(-60, -60, 60, 60) & paper & shot.rect();
  QRect ink;
  for (int y = around.top(); y <= around.bottom(); ++y) {
    for (int x = around.left(); x <= around.right(); ++x) {
      if (Dark(shot.pixel(x, y))) ink |= QRect(x, y, 1, 1);
    }
  }
  ASSERT_FALSE(ink.isEmpty()) << "no text drawn near the object";
  EXPECT_TRUE(bounds.contains(ink)) << "ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x"
                                    << ink.height() << " object " << bounds.x() << "," << bounds.y() << " "
                                    << bounds.width() << "x" << bounds.height();
  EXPECT_GT(ink.width(), 20);
  delete form;
}

// No window manager runs on the test server: a maximised preview sizes
// itself to the screen's work area, and its tool bar (kept as a PNG) shows
// every button with its glyph.
TEST(PreviewOnScreen, AMaximizedPreviewFillsTheWorkArea) {
  if (!StartApplication()) GTEST_SKIP() << "no X server (fixture xvfb)";
  RegisterPreviewTestObjects();
  auto report = MakeReport();
  report->PreviewOptions()->Modal = false;
  report->PreviewOptions()->Maximized = true;
  FillPages(report.get(), 3);
  report->ShowPreparedReport();
  auto* form = static_cast<TqvxPreviewForm*>(report->PreviewForm());
  ASSERT_NE(form, nullptr);
  QWidget* window = form->Handle();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTest::qWait(200);
  const QRect area = window->screen()->availableGeometry();
  EXPECT_EQ(window->geometry(), area);
  EXPECT_EQ(form->Width(), area.width());
  EXPECT_EQ(form->WindowState(), platform::wsMaximized);

  QWidget* bar = form->ToolBar()->Handle();
  const QImage shot = window->screen()
                          ->grabWindow(window->winId(), 0, 0, window->width(), bar->height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  const char* dir = std::getenv("KVD_SCREENSHOT_DIR");
  const std::string folder = dir != nullptr ? dir : ".";
  std::filesystem::create_directories(folder);
  shot.save(QString::fromStdString(folder + "/preview_toolbar.png"));
  // Every visible tool button carries ink.
  for (const char16_t* name : {u"PrintB", u"OpenB", u"SaveB", u"FindB", u"ZoomPlusB", u"ZoomMinusB",
                               u"FullScreenBtn", u"OutlineB", u"ThumbB", u"FirstB", u"PriorB", u"NextB", u"LastB"}) {
    QWidget* button = form->Button(name)->Handle();
    const QRect r(button->mapTo(window, QPoint(0, 0)), button->size());
    int ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = r.left(); x <= r.right(); ++x) ink += Dark(shot.pixel(x, y));
    }
    EXPECT_GT(ink, 10) << platform::StringToUtf8(name);
  }
  delete form;
}

}  // namespace
}  // namespace report::preview_test
