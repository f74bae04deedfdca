// The modal preview opened by a real click on a window's button, and the
// search dialog opened from it by a real click on its tool bar: the dialog
// paints and a click on its Cancel closes it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "app/program.h"
#include "platform/classes/main_loop.h"
#include "platform/classes/reader.h"
#include "platform/core/ustring.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/ui_internal.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/preview/preview_form.h"
#include "report/preview/report_dialogs.h"
#include "tests/platform/ui/xvfb/x_input.h"
#include "tests/platform/ui/xvfb/xvfb_application.h"

namespace {

using namespace platform;
using namespace report;
using namespace std::chrono_literals;

String ReadLayout(const std::string& name) {
  std::ifstream file(std::string(KVD_FORMS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return Utf8ToString(bytes.str());
}

// A window as the driver needs it, taken once the window is exposed and its
// button takes clicks (the preview's Find only once the pages are made): its
// X window, where its button and a bare part of its background lie in it,
// and the colour that background paints in.
struct Seen {
  uint32_t window = 0;
  QPoint button;
  QPoint background;
  uint32_t colour = 0;
};

bool Look(Seen& seen, QWidget* window, QWidget* button) {
  if (seen.window != 0 || window == nullptr || !window->isVisible() || window->windowHandle() == nullptr ||
      !window->windowHandle()->isExposed() || !button->isVisible() || !button->isEnabled())
    return seen.window != 0;
  seen.button = button->mapTo(window, button->rect().center());
  seen.background = QPoint(window->width() - 4, window->height() - 4);
  seen.colour = window->palette().color(QPalette::Window).rgb() & 0xFFFFFFu;
  seen.window = static_cast<uint32_t>(window->winId());
  return true;
}

// The program's path: a click on a window's button shows the report's modal
// preview, a click on the preview's Find button opens the search dialog.
// Nothing else runs meanwhile (no timer of the test's own wakes the loops
// once the dialog is up), as in the program.
TEST(NestedPreviewOnScreen, TheSearchDialogOfAModalPreviewOpenedByClicksPaintsAndTakesTheMouse) {
  if (!StartApplication()) GTEST_SKIP() << "no X server (fixture xvfb)";
  app::RegisterProgramClasses();
  TqvxReport report(nullptr);
  ObjectTextToComponent(ReadLayout("qvxPosetaDeca.txt"), &report);
  report.PreviewOptions()->Modal = true;

  TForm main(nullptr);
  main.SetBounds(20, 40, 200, 100);
  auto* run = new TButton(&main);
  run->SetParent(&main);
  run->SetBounds(10, 10, 120, 28);
  auto show = [&](TObject*) { report.ShowReport(true); };
  run->on_click_ = TNotifyEvent::Of(&show);
  main.Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main.Handle()));

  std::mutex mutex;
  Seen seen_main, seen_preview, seen_dialog;
  TTimerId looker = 0;
  // Runs inside whichever loop is innermost, until the dialog is seen.
  auto look = [&] {
    auto* preview = static_cast<TqvxPreviewForm*>(report.PreviewForm());
    auto* dialog = dynamic_cast<TqvxSearchDialog*>(ControlOfWidget(QApplication::activeModalWidget()));
    std::lock_guard lock(mutex);
    Look(seen_main, main.Handle(), run->Handle());
    if (preview != nullptr) Look(seen_preview, preview->Handle(), preview->Button(u"FindB")->Handle());
    if (dialog != nullptr && Look(seen_dialog, dialog->Handle(), dialog->CancelB->Handle()))
      MainLoop().KillTimer(looker);
  };
  looker = MainLoop().AddTimer(20, look, false);

  std::atomic<bool> finished{false};
  // Calls of close_one still queued: none may outlive the test.
  std::atomic<int> queued{0};
  // Once the driver is done, whatever happened, every modal window goes, one
  // a round.
  std::function<void()> close_one = [&] {
    --queued;
    auto* preview = report.PreviewForm();
    if (auto* modal = dynamic_cast<TCustomForm*>(ControlOfWidget(QApplication::activeModalWidget()));
        modal != nullptr && modal != preview)
      modal->SetModalResult(mrCancel);
    else if (preview != nullptr)
      preview->Close();
    if (preview != nullptr) {
      ++queued;
      MainLoop().Post(close_one);
    }
  };
  const char* stopped = nullptr;  // what the driver waited for in vain
  bool dialog_painted = false;
  bool dialog_covered = false;
  bool dialog_closed_by_mouse = false;
  std::thread driver([&] {
    XInput input;
    auto wait_for = [&](const std::function<bool()>& condition) { return WaitUnder(mutex, 60s, condition); };
    // Waits for `condition`; when in vain, says what it waited for.
    auto step = [&](const std::function<bool()>& condition, const char* what) {
      if (wait_for(condition)) return true;
      stopped = what;
      return false;
    };
    // A click on the window's button, once the server has the window mapped
    // with no other window above it at that point.
    auto click = [&](const Seen& seen, const char* what) {
      auto takes_click = [&] {
        return seen.window != 0 && input.Viewable(seen.window) &&
               input.Shows(seen.window, input.OnScreen(seen.window, seen.button));
      };
      if (!step(takes_click, what)) return false;
      std::lock_guard lock(mutex);
      input.Click(input.OnScreen(seen.window, seen.button));
      return true;
    };
    if (!input.Usable()) {
      stopped = "the server's input extension";
    } else if (click(seen_main, "the main window to take a click on its button") &&
               click(seen_preview, "the preview to take a click on its Find button") &&
               step([&] { return seen_dialog.window != 0 && input.Viewable(seen_dialog.window); },
                    "the search dialog to be mapped")) {
      const Seen dialog = seen_dialog;
      auto background = [&] { return input.OnScreen(dialog.window, dialog.background); };
      dialog_painted = wait_for([&] { return input.Pixel(background()) == dialog.colour; });
      dialog_covered = !input.Shows(dialog.window, background());
      if (click(dialog, "the search dialog to take a click on Cancel"))
        dialog_closed_by_mouse = wait_for([&] { return !input.Viewable(dialog.window); });
    }
    ++queued;
    finished = true;
    MainLoop().Post(close_one);
  });
  MainLoop().RunModal([&] { return finished && report.PreviewForm() == nullptr && queued == 0; });
  driver.join();
  if (seen_dialog.window == 0) {
    MainLoop().KillTimer(looker);
    MainLoop().ProcessMessages();
  }
  main.Hide();
  ASSERT_EQ(stopped, nullptr) << "waited in vain for " << stopped;
  ASSERT_NE(seen_dialog.window, 0u) << "the search dialog never showed";
  EXPECT_TRUE(dialog_painted) << "the search dialog was never painted"
                              << (dialog_covered ? " (another window covers it)" : "");
  EXPECT_TRUE(dialog_closed_by_mouse) << "a click on Cancel did not close the search dialog";
}

}  // namespace
