// Input as the X server's own devices make it (the XTEST extension), and
// the screen's pixels, from a connection of the test's own: usable from a
// thread of its own while the application's thread waits in a modal loop.
#pragma once

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QPoint>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// Whether `condition`, looked at under `mutex` (the application thread
// holds it while it changes what the condition reads), holds within
// `deadline`.
inline bool WaitUnder(std::mutex& mutex, std::chrono::seconds deadline, const std::function<bool()>& condition) {
  using namespace std::chrono_literals;
  for (auto end = std::chrono::steady_clock::now() + deadline; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(20ms)) {
    std::lock_guard lock(mutex);
    if (condition()) return true;
  }
  return false;
}

class XInput {
 public:
  XInput() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_) != 0) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    static constexpr char kName[] = "XTEST";
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        connection_, xcb_query_extension(connection_, sizeof kName - 1, kName), nullptr);
    if (reply != nullptr && reply->present != 0) opcode_ = reply->major_opcode;
    free(reply);
  }
  ~XInput() { xcb_disconnect(connection_); }
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  [[nodiscard]] bool Usable() const { return opcode_ != 0; }

  void Click(QPoint at) {
    Fake(kMotionNotify, 0, at + QPoint(40, 40));  // a move, not a stay
    Fake(kMotionNotify, 0, at);
    Fake(kButtonPress, 1);
    Fake(kButtonRelease, 1);
  }
  void Key(uint8_t keycode) {
    Fake(kKeyPress, keycode);
    Fake(kKeyRelease, keycode);
  }
  // The key code that types the key symbol, 0 when none does.
  uint8_t KeyCode(uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
    uint8_t code = 0;
    if (reply != nullptr) {
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
      for (int i = 0; i < count * reply->keysyms_per_keycode && code == 0; ++i)
        if (syms[i] == keysym) code = static_cast<uint8_t>(setup->min_keycode + i / reply->keysyms_per_keycode);
    }
    free(reply);
    return code;
  }
  // A point of a window on the screen, where the window is now (a window
  // manager may move it at any time).
  QPoint OnScreen(uint32_t window, QPoint offset) {
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        connection_,
        xcb_translate_coordinates(connection_, window, root_, static_cast<int16_t>(offset.x()),
                                  static_cast<int16_t>(offset.y())),
        nullptr);
    const QPoint at = reply != nullptr ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
    free(reply);
    return at;
  }
  // Whether the window is mapped and all its ancestors are.
  bool Viewable(uint32_t window) {
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return viewable;
  }
  // Whether the screen shows the window at a point of the screen: no other
  // window stands above it there (under a window manager the window's frame
  // is what the root holds).
  bool Shows(uint32_t window, QPoint at) {
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        connection_,
        xcb_translate_coordinates(connection_, root_, root_, static_cast<int16_t>(at.x()),
                                  static_cast<int16_t>(at.y())),
        nullptr);
    const uint32_t top = reply != nullptr ? reply->child : 0;
    free(reply);
    return top != 0 && Inside(window, top);
  }
  // Whether the keyboard's input goes to the window or to one inside it.
  bool HasFocus(uint32_t window) {
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    const uint32_t focus = reply != nullptr ? reply->focus : 0;
    free(reply);
    return focus != 0 && Inside(focus, window);
  }
  // The screen's colour at a point, as 0xRRGGBB.
  uint32_t Pixel(QPoint at) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(at.x()),
                      static_cast<int16_t>(at.y()), 1, 1, ~0u),
        nullptr);
    uint32_t pixel = 0;
    if (reply != nullptr && xcb_get_image_data_length(reply) >= 4) std::memcpy(&pixel, xcb_get_image_data(reply), 4);
    free(reply);
    return pixel & 0xFFFFFFu;
  }

 private:
  static constexpr uint8_t kKeyPress = 2;
  static constexpr uint8_t kKeyRelease = 3;
  static constexpr uint8_t kButtonPress = 4;
  static constexpr uint8_t kButtonRelease = 5;
  static constexpr uint8_t kMotionNotify = 6;
  static constexpr uint8_t kFakeInput = 2;  // the extension's request
  static constexpr size_t kFakeInputSize = 36;

  // One FakeInput request, then a round trip so the server has taken it.
  void Fake(uint8_t type, uint8_t detail, QPoint at = {}) {
    uint8_t request[kFakeInputSize] = {};
    request[1] = kFakeInput;
    request[4] = type;
    request[5] = detail;
    std::memcpy(request + 12, &root_, 4);
    const auto x = static_cast<int16_t>(at.x());
    const auto y = static_cast<int16_t>(at.y());
    std::memcpy(request + 24, &x, 2);
    std::memcpy(request + 26, &y, 2);
    iovec parts[3] = {{}, {}, {request, sizeof request}};
    xcb_protocol_request_t header{1, nullptr, opcode_, 1};
    xcb_send_request(connection_, 0, parts + 2, &header);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  // Whether `window` is `outer` or lies inside it.
  bool Inside(uint32_t window, uint32_t outer) {
    while (window != 0 && window != root_) {
      if (window == outer) return true;
      xcb_query_tree_reply_t* reply = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
      window = reply != nullptr ? reply->parent : 0;
      free(reply);
    }
    return false;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  uint8_t opcode_ = 0;
};

}  // namespace platform
