// Modal windows opened one from another by real X input (the server's
// XTEST extension, as a user's mouse and keyboard): each must paint and take
// the mouse, also two levels deep.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/classes/main_loop.h"
#include "platform/graphics/color.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/std_ctrls.h"
#include "tests/platform/ui/xvfb/x_input.h"
#include "tests/platform/ui/xvfb/xvfb_application.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// A window of the test: shown, with a button that opens the next one.
struct Window {
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  TControl* button = nullptr;

  // A push button, or a tool bar's button as the preview has.
  Window(int left, TColor colour, bool tool_button = false) {
    form->SetBounds(left, 60, 260, 160);
    form->SetColor(colour);
    if (tool_button) {
      auto* bar = new TToolBar(form.get());
      bar->SetParent(form.get());
      button = new TToolButton(form.get());
      button->SetParent(bar);
    } else {
      button = new TButton(form.get());
      button->SetParent(form.get());
      button->SetBounds(10, 110, 90, 28);
    }
  }
};

// What the main thread tells the driver about a window: whether it is
// exposed, whether it is active with its button focused, and its X window
// with where its button and a bare part of its background lie in it.
struct Seen {
  bool exposed = false;
  bool focused = false;
  uint32_t window = 0;
  QPoint button;
  QPoint background;
};

struct Case {
  const char* name;
  bool by_key;  // the two modal windows opened by a key (space on the focused button)
  bool tool_button;  // the second one opened from a tool bar
};

// The driver goes on only once the window takes the input it sends, as the
// server sees it: mapped and standing above every other window at the
// button for a click, holding the keyboard with its button focused for a key.
TEST(NestedModalOnScreen, ADialogOpenedFromAModalWindowByAClickPaintsAndTakesTheMouse) {
  if (!StartApplication()) GTEST_SKIP() << "no X server (fixture xvfb)";
  for (const Case& c : {Case{"click", false, false}, Case{"tool button", false, true}, Case{"key", true, false}}) {
    SCOPED_TRACE(c.name);
    Window main(20, clLime);
    Window preview(300, clYellow, c.tool_button);
    Window dialog(580, clRed);
    static_cast<TButton*>(dialog.button)->SetModalResult(mrCancel);
    TModalResult result = mrNone;
    auto open_preview = [&](TObject*) { preview.form->ShowModal(); };
    auto open_dialog = [&](TObject*) { result = dialog.form->ShowModal(); };
    main.button->on_click_ = TNotifyEvent::Of(&open_preview);
    preview.button->on_click_ = TNotifyEvent::Of(&open_dialog);
    main.form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.form->Handle()));

    std::mutex mutex;
    Seen seen[3];
    Window* windows[3] = {&main, &preview, &dialog};
    std::atomic<bool> finished{false};
    // Runs inside whichever loop is innermost; once the driver is done,
    // every modal window goes, whatever happened.
    std::function<void()> look = [&] {
      if (finished) {
        dialog.form->SetModalResult(mrOk);
        if (!dialog.form->Visible()) preview.form->SetModalResult(mrOk);
      }
      std::lock_guard lock(mutex);
      for (int i = 0; i < 3; ++i) {
        QWidget* w = windows[i]->form->Handle();
        QWidget* b = windows[i]->button->Handle();
        seen[i].exposed = w->isVisible() && w->windowHandle() != nullptr && w->windowHandle()->isExposed();
        if (!seen[i].exposed) continue;
        auto* focusable = dynamic_cast<TWinControl*>(windows[i]->button);
        if (c.by_key && focusable != nullptr && w->isActiveWindow() && !b->hasFocus()) focusable->SetFocus();
        seen[i].focused = w->isActiveWindow() && b->hasFocus();
        seen[i].window = static_cast<uint32_t>(w->winId());
        seen[i].button = b->mapTo(w, b->rect().center());
        seen[i].background = QPoint(w->width() - 20, 20);
      }
    };
    const TTimerId looker = MainLoop().AddTimer(20, [&] { look(); }, false);

    const char* stopped = nullptr;  // the step the driver waited for in vain
    bool dialog_shown = false;
    bool dialog_painted = false;
    bool dialog_covered = false;
    bool dialog_closed_by_mouse = false;
    std::thread driver([&] {
      XInput input;
      auto wait_for = [&](const std::function<bool()>& condition) { return WaitUnder(mutex, 30s, condition); };
      auto takes_input = [&](const Seen& s) {
        if (!s.exposed || !input.Viewable(s.window)) return false;
        if (c.by_key) return s.focused && input.HasFocus(s.window);
        return input.Shows(s.window, input.OnScreen(s.window, s.button));
      };
      const uint8_t space = input.KeyCode(0x20);
      auto open = [&](int i, const char* step) {
        if (!wait_for([&] { return takes_input(seen[i]); })) {
          stopped = step;
          return false;
        }
        if (c.by_key) {
          input.Key(space);
        } else {
          std::lock_guard lock(mutex);
          input.Click(input.OnScreen(seen[i].window, seen[i].button));
        }
        return true;
      };
      if (!input.Usable()) {
        stopped = "the server's input extension";
      } else if (open(0, "the main window taking input") && open(1, "the first modal window taking input")) {
        dialog_shown = wait_for([&] { return seen[2].exposed && input.Viewable(seen[2].window); });
        if (dialog_shown) {
          Seen s;
          {
            std::lock_guard lock(mutex);
            s = seen[2];
          }
          const QPoint background = input.OnScreen(s.window, s.background);
          dialog_painted = wait_for([&] { return input.Pixel(background) == 0xFF0000u; });
          dialog_covered = !input.Shows(s.window, background);
          // The click as a user makes it: on the button where the screen shows it.
          if (wait_for([&] { return input.Shows(s.window, input.OnScreen(s.window, s.button)); })) {
            input.Click(input.OnScreen(s.window, s.button));
            dialog_closed_by_mouse = wait_for([&] { return !seen[2].exposed; });
          }
        }
      }
      finished = true;
    });
    MainLoop().RunModal([&] { return finished && !preview.form->Visible(); });
    driver.join();
    MainLoop().KillTimer(looker);
    main.form->Hide();
    ASSERT_EQ(stopped, nullptr) << "waited in vain for " << stopped;
    ASSERT_TRUE(dialog_shown) << "the second modal window never showed";
    EXPECT_TRUE(dialog_painted) << "the second modal window was never painted"
                                << (dialog_covered ? " (another window covers it)" : "");
    EXPECT_TRUE(dialog_closed_by_mouse) << "a click on Cancel did not close the second modal window";
    EXPECT_EQ(result, dialog_closed_by_mouse ? mrCancel : mrOk);
  }
}

}  // namespace
}  // namespace platform
