// The preview window on a real X server with one prepared page, grabbed
// from the screen and kept as a PNG: the text of the page's first object
// shows inside that object's prepared bounds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/ustring.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/classes/class_describer.h"
#include "platform/ui/application.h"
#include "report/model/dialog_control.h"
#include "report/model/engine_base.h"
#include "report/model/memo_view.h"
#include "report/model/report.h"
#include "platform/ui/std_ctrls.h"
#include <QTimer>
#include "report/model/page.h"
#include "report/model/report_options.h"
#include "report/preview/custom_controls.h"
#include "report/preview/preview.h"
#include "report/preview/preview_form.h"
#include "report/preview/preview_workspace.h"
#include "script/script.h"
#include "report/model/variables.h"
#include "tests/report/preview/test_pages.h"

#if defined(__SANITIZE_ADDRESS__)
// The toolkit's X11 platform talks to D-Bus, whose library keeps a buffer
// until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace report::preview_test {
namespace {

using platform::String;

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

// Where the screenshots go (made when missing).
std::string ScreenshotFolder() {
  const char* dir = std::getenv("KVD_SCREENSHOT_DIR");
  const std::string folder = dir != nullptr ? dir : ".";
  std::filesystem::create_directories(folder);
  return folder;
}

// Shows the report's preview window, not modal, with `pages` prepared
// pages, once it is on the screen.
TqvxPreviewForm* ShowPreview(TqvxReport* report, int pages, bool maximized) {
  report->PreviewOptions()->Modal = false;
  report->PreviewOptions()->Maximized = maximized;
  FillPages(report, pages);
  report->ShowPreparedReport();
  auto* form = static_cast<TqvxPreviewForm*>(report->PreviewForm());
  if (form != nullptr && !QTest::qWaitForWindowExposed(form->Handle())) return nullptr;
  return form;
}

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

// At each zoom mode, in a normal and a maximised window, the workspace's
// scroll bars take the visible area as their page: the horizontal bar shows
// only while the pages are wider than the view, the view never scrolls past
// the pages, and a click in a bar's track moves by the large change. The
// window at each mode is kept as a PNG.
TEST(PreviewOnScreen, ScrollBarsTakeTheViewAsTheirPageAtEveryZoom) {
  if (!StartApplication()) GTEST_SKIP() << "no X server (fixture xvfb)";
  RegisterPreviewTestObjects();
  const char* dir = std::getenv("KVD_SCREENSHOT_DIR");
  const std::string folder = dir != nullptr ? dir : ".";
  std::filesystem::create_directories(folder);
  struct Zoom {
    const char* name;
    TqvxZoomMode mode;
    double zoom;
    int wider;  // the pages are wider than the view: 1, 0, or -1 as the window's size has it
  };
  const Zoom zooms[] = {{"whole-page", zmWholePage, 0, 0},
                        {"page-width", zmPageWidth, 0, 0},
                        {"100", zmDefault, 1, -1},
                        {"200", zmDefault, 2, 1}};
  for (bool maximized : {false, true}) {
    auto report = MakeReport();
    report->PreviewOptions()->Modal = false;
    report->PreviewOptions()->Maximized = maximized;
    FillPages(report.get(), 3);
    report->ShowPreparedReport();
    auto* form = static_cast<TqvxPreviewForm*>(report->PreviewForm());
    ASSERT_NE(form, nullptr);
    if (!maximized) form->SetBounds(0, 0, 1000, 700);
    QWidget* window = form->Handle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(100);
    TqvxPreview* preview = form->Preview();
    TqvxPreviewWorkspace* workspace = preview->Workspace();
    for (const Zoom& z : zooms) {
      SCOPED_TRACE(std::string(z.name) + (maximized ? " maximised" : " normal"));
      if (z.mode == zmDefault) {
        preview->SetZoom(z.zoom);
      } else {
        preview->SetZoomMode(z.mode);
      }
      preview->SetPageNo(1);
      QTest::qWait(100);
      EXPECT_EQ(workspace->HorzPage(), workspace->ClientWidth());
      EXPECT_EQ(workspace->VertPage(), workspace->ClientHeight());
      const bool wider = workspace->HorzRange() > workspace->HorzPage();
      if (z.wider >= 0) {
        EXPECT_EQ(wider, z.wider == 1);
      }
      EXPECT_EQ(workspace->HorzScrollBar()->Visible(), wider);
      EXPECT_EQ(workspace->ClientHeight(), workspace->Height() - (wider ? kScrollBarSize : 0));
      if (z.mode == zmWholePage) {
        EXPECT_LE(workspace->PageRect(0).Bottom, workspace->ClientHeight()) << "the page's bottom edge is hidden";
      }
      workspace->SetHorzPosition(100000);
      EXPECT_EQ(workspace->HorzPosition(), std::max(workspace->HorzRange() - workspace->HorzPage(), 0));
      workspace->SetHorzPosition(0);

      workspace->SetVertPosition(0);
      auto* bar = qobject_cast<QScrollBar*>(workspace->VertScrollBar()->Handle());
      ASSERT_NE(bar, nullptr);
      QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 30));
      QTest::qWait(50);
      EXPECT_EQ(workspace->VertPosition(),
                std::min(workspace->LargeChange(), workspace->VertRange() - workspace->VertPage()));
      if (wider) {
        auto* horizontal = qobject_cast<QScrollBar*>(workspace->HorzScrollBar()->Handle());
        QTest::mouseClick(horizontal, Qt::LeftButton, {}, QPoint(horizontal->width() - 30, horizontal->height() / 2));
        QTest::qWait(50);
        EXPECT_EQ(workspace->HorzPosition(),
                  std::min(workspace->LargeChange(), workspace->HorzRange() - workspace->HorzPage()));
      }
      workspace->SetVertPosition(0);
      workspace->SetHorzPosition(0);
      QTest::qWait(100);
      const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
      shot.save(QString::fromStdString(folder + "/preview_zoom_" + z.name + (maximized ? "_maximised" : "") + ".png"));
    }
    delete form;
  }
}

// The outline or the thumbnail pane opened and closed with its tool button
// gives the workspace its width back: at 100 %, with the page wider than
// the view, the workspace on the screen shows the same pixels as before, at
// the top and scrolled down and across, its right-hand strip the page's
// white. The workspace after closing is kept as a PNG.
TEST(PreviewOnScreen, AClosedPaneLeavesTheWholeWorkspacePainted) {
  if (!StartApplication()) GTEST_SKIP() << "no X server (fixture xvfb)";
  RegisterPreviewTestObjects();
  const std::string folder = ScreenshotFolder();
  for (const char16_t* name : {u"OutlineB", u"ThumbB"}) {
    SCOPED_TRACE(platform::StringToUtf8(name));
    auto report = MakeReport();
    TqvxPreviewForm* form = ShowPreview(report.get(), 3, false);
    ASSERT_NE(form, nullptr);
    QWidget* window = form->Handle();
    TqvxPreview* preview = form->Preview();
    preview->SetZoom(1);
    TqvxPreviewWorkspace* workspace = preview->Workspace();
    const auto grab = [&] {
      QTest::qWait(100);
      const QPoint at = workspace->Handle()->mapTo(window, QPoint(0, 0));
      return window->screen()
          ->grabWindow(window->winId(), at.x(), at.y(), workspace->ClientWidth(), workspace->ClientHeight())
          .toImage()
          .convertToFormat(QImage::Format_RGB32);
    };
    struct Place {
      int32_t x;
      int32_t y;
    };
    const Place places[] = {{0, 0}, {60, 900}};
    std::vector<QImage> before;
    for (const Place& p : places) {
      workspace->SetHorzPosition(p.x);
      workspace->SetVertPosition(p.y);
      before.push_back(grab());
    }
    ASSERT_GT(workspace->HorzRange(), workspace->HorzPage()) << "the page is wider than the view";
    const int32_t width = workspace->ClientWidth();

    QWidget* button = form->Button(name)->Handle();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(100);
    ASSERT_LT(workspace->ClientWidth(), width) << "the pane is open";
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(workspace->ClientWidth(), width) << "the pane is closed";
    for (size_t i = 0; i < std::size(places); ++i) {
      SCOPED_TRACE(i);
      workspace->SetHorzPosition(places[i].x);
      workspace->SetVertPosition(places[i].y);
      const QImage after = grab();
      if (i == 0)
        after.save(QString::fromStdString(folder + "/preview_pane_closed_" + platform::StringToUtf8(name) + ".png"));
      ASSERT_EQ(after.size(), before[i].size());
      // The right-hand strip as wide as the pane was shows the page.
      int white = 0;
      int differing = 0;
      for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
          differing += after.pixel(x, y) != before[i].pixel(x, y);
          if (x >= after.width() - 130) white += after.pixel(x, y) == qRgb(255, 255, 255);
        }
      }
      EXPECT_EQ(differing, 0);
      EXPECT_GT(white, 130 * after.height() / 2);
    }
    delete form;
  }
}

// A button on a dialog page.
class TqvxTestButton : public TqvxDialogControl {
  PLATFORM_CLASS(TqvxTestButton, TqvxDialogControl)

 public:
  explicit TqvxTestButton(platform::TComponent* owner) : TqvxDialogControl(owner) {
    SetControl(std::make_unique<platform::TButton>(nullptr));
  }
};

}  // namespace

PLATFORM_CLASS_INFO(TqvxTestButton) {}

namespace {

// Sets the dialog page's ModalResult once its window is on the screen.
void CloseWhenShown(TqvxDialogPage* page, platform::TModalResult result) {
  auto* timer = new QTimer();
  QObject::connect(timer, &QTimer::timeout, [timer, page, result] {
    QWidget* window = page->DialogForm()->HandleAllocated() ? page->DialogForm()->Handle() : nullptr;
    if (window == nullptr || !window->isVisible() || !QTest::qWaitForWindowExposed(window, 1)) return;
    page->SetModalResult(result);
    timer->stop();
    timer->deleteLater();
  });
  timer->start(50);
}

// A dialog page's window shown from a script and, with a control on it,
// before the report prepares its pages; Cancel stops the run.
TEST(DialogPageOnScreen, ShownFromAScriptAndBeforePreparing) {
  if (!StartApplication()) GTEST_SKIP() << "no X server (fixture xvfb)";
  RegisterPreviewTestObjects();
  TqvxEngineFactory stand_in = qvxEngineClass();
  qvxEngineClass() = RealEngineClass();
  auto report = MakeReport();
  qvxEngineClass() = stand_in;
  report->EngineOptions()->SetNewSilentMode(simSilent);
  // The layout stays as it is (the test holds its objects).
  report->EngineOptions()->SetDestroyForms(false);
  auto* dialog = new TqvxDialogPage(report.get());
  dialog->SetName(u"DialogPage1");
  ASSERT_NE(dialog->DialogForm(), nullptr);
  dialog->SetCaption(u"Choose");
  dialog->SetClientWidth(240);
  dialog->SetClientHeight(120);
  EXPECT_EQ(dialog->DialogForm()->ClientWidth(), 240);
  EXPECT_EQ(dialog->DialogForm()->Caption(), u"Choose");

  report->ScriptText()->SetText(
      u"begin\r\n  Set('Shown', DialogPage1.ShowModal);\r\n  Set('After', DialogPage1.ModalResult);\r\nend.");
  ASSERT_TRUE(report->PrepareScript()) << platform::StringToUtf8(report->Errors()->Text());
  CloseWhenShown(dialog, platform::mrOk);
  report->Script()->Execute();
  EXPECT_EQ(report->Calc(u"Shown").AsInteger(), platform::mrOk);
  EXPECT_EQ(report->Calc(u"After").AsInteger(), platform::mrOk);
  EXPECT_FALSE(dialog->DialogForm()->Visible());
  EXPECT_EQ(dialog->DialogForm()->FormStyle(), platform::fsStayOnTop);
  EXPECT_TRUE(dialog->DialogForm()->Handle()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  // With a control the engine shows the page before any page is made.
  report->ScriptText()->SetText(u"begin\r\nend.");
  auto* button = new TqvxTestButton(dialog);
  button->SetName(u"OkButton");
  button->SetBounds(10, 10, 80, 24);
  int closed_at_first_page = -1;
  CloseWhenShown(dialog, platform::mrOk);
  report->OnProgress = [&](TqvxReport*, TqvxProgressType, int) {
    if (closed_at_first_page >= 0) return;
    closed_at_first_page = !dialog->DialogForm()->Visible() && dialog->ModalResult() == platform::mrOk ? 1 : 0;
  };
  EXPECT_TRUE(report->PrepareReport(true)) << platform::StringToUtf8(report->Errors()->Text());
  EXPECT_EQ(closed_at_first_page, 1) << "the dialog was shown and closed before the first page";
  EXPECT_GT(report->PreviewPages()->Count(), 0);
  CloseWhenShown(dialog, platform::mrCancel);
  EXPECT_FALSE(report->PrepareReport(true));
  EXPECT_EQ(report->PreviewPages()->Count(), 0);
}

}  // namespace
}  // namespace report::preview_test
