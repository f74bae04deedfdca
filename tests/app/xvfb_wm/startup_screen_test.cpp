// The program started as a user starts it, on a private X server with a
// window manager, while its server cannot be reached: the message saying
// so stands above the splash, which stays on top of other windows, so its
// reason and its OK button can be read and clicked. The screen while the
// message shows is kept as startup_without_server.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "app/main_form.h"
#include "app/program.h"
#include "platform/classes/main_loop.h"
#include "tests/support/pgtest.h"

#if defined(__SANITIZE_ADDRESS__)
// The toolkit's X11 platform talks to D-Bus, whose library keeps a buffer until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace {

// The window manager's stacking of the managed windows, bottom first, as a
// client of its own on the X server reads it.
std::vector<xcb_window_t> Stacking() {
  std::vector<xcb_window_t> windows;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) == 0) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char* name = "_NET_CLIENT_LIST_STACKING";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (atom != nullptr) {
      xcb_get_property_reply_t* reply = xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr);
      if (reply != nullptr) {
        const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        windows.assign(values, values + xcb_get_property_value_length(reply) / 4);
      }
      std::free(reply);
    }
    std::free(atom);
  }
  xcb_disconnect(connection);
  return windows;
}

// Where `window` stands in the stacking, or -1 when it is not managed.
int Level(const std::vector<xcb_window_t>& stacking, xcb_window_t window) {
  for (size_t i = 0; i < stacking.size(); ++i)
    if (stacking[i] == window) return static_cast<int>(i);
  return -1;
}

// A loopback address whose port `port` is held bound and never listened
// on: a connection there is refused at once, with no name to resolve, and
// no server started meanwhile can take that address.
class RefusingAddress {
 public:
  explicit RefusingAddress(int port) {
    for (int n = 254; n >= 10 && fd_ < 0; --n) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl((127u << 24) | static_cast<uint32_t>(n));
      if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        fd_ = fd;
        host_ = "127.0.0." + std::to_string(n);
      } else if (fd >= 0) {
        close(fd);
      }
    }
  }
  ~RefusingAddress() {
    if (fd_ >= 0) close(fd_);
  }
  RefusingAddress(const RefusingAddress&) = delete;
  RefusingAddress& operator=(const RefusingAddress&) = delete;
  const std::string& Host() const { return host_; }

 private:
  int fd_ = -1;
  std::string host_;
};

QWidget* Splash() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && qobject_cast<QMessageBox*>(w) == nullptr)
      return w;
  return nullptr;
}

TEST(StartUpOnScreen, TheMessageThatTheServerCannotBeReachedStandsAboveTheSplash) {
  auto xvfb = kvdtest::ReadEnvFile("KVD_XVFB_ENV");
  if (xvfb["DISPLAY"].empty()) GTEST_SKIP() << "no X server (fixture xvfb_wm)";
  setenv("DISPLAY", xvfb["DISPLAY"].c_str(), 1);
  const kvdtest::SettingsDrive drive("startup");
  const RefusingAddress server(app::kPort);
  ASSERT_FALSE(server.Host().empty()) << "no loopback address has port " << app::kPort << " free";
  drive.WriteServer(server.Host());

  // ms; only a fault waits this long: the window manager answers in its own
  // time on busy cores (the toolkit's own waits give up after 5 s).
  constexpr int kDeadline = 120000;
  std::string message;
  bool splash_shown = false;
  bool stacked = false;  // the window manager has put the box above the splash
  int splash_level = -1;
  int box_level = -1;
  QImage shot;
  // Made once the program has made its application, at the splash's first step.
  std::unique_ptr<QTimer> watch;
  auto answer = [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    watch->stop();
    if (message.empty()) {
      message = box->text().toStdString();
      QWidget* splash = Splash();
      splash_shown = splash != nullptr;
      if (QTest::qWaitForWindowExposed(box, kDeadline) && splash != nullptr) {
        // The window manager has had its say once the box stands above, or
        // at the deadline.
        stacked = QTest::qWaitFor(
            [&] {
              const std::vector<xcb_window_t> stacking = Stacking();
              splash_level = Level(stacking, splash->winId());
              box_level = Level(stacking, box->winId());
              return box_level >= 0 && splash_level >= 0 && box_level > splash_level;
            },
            kDeadline);
        QTest::qWait(200);
        shot = box->screen()->grabWindow(0).toImage();
      }
    }
    auto* ok = box->findChild<QPushButton*>(QStringLiteral("mbOK"));
    if (ok != nullptr) QTest::mouseClick(ok, Qt::LeftButton);
    watch->start();  // any later box is answered too
  };

  app::TProgramHooks hooks;
  hooks.pauses = false;
  hooks.splash_step = [&](int32_t) {
    if (watch != nullptr) return;
    watch = std::make_unique<QTimer>();
    watch->setInterval(50);
    QObject::connect(watch.get(), &QTimer::timeout, answer);
    watch->start();
  };
  hooks.main_window_created = [](app::TfrmKVD& window) { platform::MainLoop().Post([&window] { window.Close(); }); };
  EXPECT_EQ(app::RunProgram(hooks), 0);
  watch.reset();

  const char* dir = std::getenv("KVD_SCREENSHOT_DIR");
  const std::string folder = dir != nullptr ? dir : ".";
  std::filesystem::create_directories(folder);
  shot.save(QString::fromStdString(folder + "/startup_without_server.png"));

  EXPECT_EQ(message.rfind("Неможе да се поврзе со базата!\n", 0), 0u) << message;
  EXPECT_NE(message.find(server.Host()), std::string::npos) << "the reason names the server: " << message;
  EXPECT_TRUE(splash_shown) << "the splash shows while the box does";
  EXPECT_TRUE(stacked) << "waited in vain for the window manager to stack the box above the splash (box at "
                       << box_level << ", splash at " << splash_level << ")";
  EXPECT_GE(splash_level, 0);
  EXPECT_GT(box_level, splash_level) << "the box stands above the splash";
}

}  // namespace
