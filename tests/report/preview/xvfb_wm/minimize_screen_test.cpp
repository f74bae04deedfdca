// The modal preview minimised and the program brought back as a task bar
// brings it back, under a window manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include <xcb/xcb.h>

#include "platform/core/scope_exit.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "report/model/report.h"
#include "report/preview/preview_form.h"
#include "tests/platform/ui/xvfb/xvfb_application.h"
#include "tests/report/preview/test_pages.h"

#if defined(__SANITIZE_ADDRESS__)
// The toolkit's X11 platform talks to D-Bus, whose library keeps a buffer
// until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace report::preview_test {
namespace {

// A client of its own on the X server, as a task bar is.
class TTaskBar {
 public:
  TTaskBar() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_) == 0)
      root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~TTaskBar() { xcb_disconnect(connection_); }
  TTaskBar(const TTaskBar&) = delete;
  TTaskBar& operator=(const TTaskBar&) = delete;
  [[nodiscard]] bool Open() const { return root_ != 0; }

  // The window manager's record of the window: 1 normal, 3 iconic, 0 none.
  uint32_t State(xcb_window_t window) {
    const xcb_atom_t wm_state = Atom("WM_STATE");
    return Property(window, wm_state, wm_state);
  }
  // The window the window manager made active.
  xcb_window_t Active() { return Property(root_, Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW); }
  // What a click on the window's task bar entry sends.
  void Activate(xcb_window_t window) { SendToRoot(window, "_NET_ACTIVE_WINDOW", {kFromPager, XCB_CURRENT_TIME, 0}); }
  // What the title bar's minimise button asks for.
  void Iconify(xcb_window_t window) { SendToRoot(window, "WM_CHANGE_STATE", {kIconicState}); }

 private:
  static constexpr uint32_t kFromPager = 2;
  static constexpr uint32_t kIconicState = 3;

  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }
  // The first 32-bit value of a window property; 0 without one.
  uint32_t Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1), nullptr);
    uint32_t value = 0;
    if (reply != nullptr && xcb_get_property_value_length(reply) >= 4)
      std::memcpy(&value, xcb_get_property_value(reply), 4);
    std::free(reply);
    return value;
  }
  void SendToRoot(xcb_window_t window, const char* message, std::initializer_list<uint32_t> values) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom(message);
    size_t i = 0;
    for (uint32_t v : values) event.data.data32[i++] = v;
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
};

// The modal preview minimised with its title bar button takes the program
// down with it. Brought back from the task bar through either window, both
// windows come back, the preview as it was (maximised) and active, so that
// the program answers again. The screen after each is kept as a PNG.
TEST(MinimizedPreview, ComesBackWithTheProgramFromTheTaskBar) {
  if (!platform::StartApplication()) GTEST_SKIP() << "no X server (fixture xvfb_wm)";
  RegisterPreviewTestObjects();
  TTaskBar bar;
  ASSERT_TRUE(bar.Open());
  const char* dir = std::getenv("KVD_SCREENSHOT_DIR");
  const std::string folder = dir != nullptr ? dir : ".";
  std::filesystem::create_directories(folder);
  constexpr uint32_t kNormal = 1;
  constexpr uint32_t kIconic = 3;
  // ms; only a fault waits this long. The window manager and the X server
  // answer in their own time on busy cores, so no wait is shorter than this
  // (the toolkit's own waits give up after 5 s).
  constexpr int kDeadline = 120000;
  constexpr int kAskAgain = 3000;
  for (const bool through_program : {true, false}) {
    SCOPED_TRACE(through_program ? "the program's entry" : "the preview's entry");
    std::unique_ptr<platform::TCustomForm> program(
        platform::Application().CreateForm(platform::TForm::StaticClass()));
    ASSERT_EQ(platform::Application().MainForm(), program.get());
    program->SetCaption(u"Program");
    program->SetBounds(40, 40, 500, 400);
    program->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program->Handle(), kDeadline));
    const xcb_window_t program_window = program->Handle()->winId();

    auto report = MakeReport();
    report->PreviewOptions()->Modal = true;
    report->PreviewOptions()->Maximized = true;
    FillPages(report.get(), 3);
    bool ran = false;
    QTimer::singleShot(0, [&] {
      auto* form = static_cast<TqvxPreviewForm*>(report->PreviewForm());
      // The preview closes however the steps end.
      const platform::ScopeExit closing([form] { form->SetModalResult(platform::mrCancel); });
      QWidget* window = form->Handle();
      ASSERT_TRUE(QTest::qWaitForWindowActive(window, kDeadline));
      const xcb_window_t preview_window = window->winId();
      ASSERT_TRUE(QTest::qWaitFor([&] { return form->WindowState() == platform::wsMaximized; }, kDeadline));

      // A window manager busy with the maximising may drop the request, as
      // a click lost on a busy desktop: it is asked again while it waits.
      QElapsedTimer asked;
      bar.Iconify(preview_window);
      asked.start();
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            if (bar.State(preview_window) != kIconic && asked.elapsed() > kAskAgain) {
              bar.Iconify(preview_window);
              asked.restart();
            }
            return bar.State(preview_window) == kIconic && bar.State(program_window) == kIconic;
          },
          kDeadline))
          << "both windows minimised: program " << bar.State(program_window) << ", preview "
          << bar.State(preview_window);

      bar.Activate(through_program ? program_window : preview_window);
      const bool back = QTest::qWaitFor(
          [&] {
            return bar.State(preview_window) == kNormal && bar.State(program_window) == kNormal &&
                   bar.Active() == preview_window && QApplication::activeWindow() == window;
          },
          kDeadline);
      QTest::qWait(200);
      window->screen()->grabWindow(0).save(QString::fromStdString(
          folder + "/preview_back_through_" + (through_program ? "program" : "preview") + ".png"));
      EXPECT_TRUE(back) << "program " << bar.State(program_window) << ", preview " << bar.State(preview_window)
                        << (bar.Active() == preview_window ? ", the preview active" : ", the preview not active");
      EXPECT_EQ(form->WindowState(), platform::wsMaximized);
      EXPECT_EQ(program->WindowState(), platform::wsNormal);
      ran = true;
    });
    report->ShowPreparedReport();
    EXPECT_TRUE(ran);
  }
}

}  // namespace
}  // namespace report::preview_test
