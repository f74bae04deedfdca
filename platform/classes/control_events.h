// The event types that controls and forms publish beside TNotifyEvent:
// mouse, key, close and resize events with the shift state, mouse button
// and close action they pass. They are plain data, so that code below the
// user interface (the script's event adapters) can serve them.
#pragma once

#include <cstdint>

#include "platform/classes/event.h"
#include "platform/classes/set.h"
#include "platform/classes/typinfo.h"

namespace platform {

enum TShiftStateItem : uint8_t {
  ssShift,
  ssAlt,
  ssCtrl,
  ssLeft,
  ssRight,
  ssMiddle,
  ssDouble,
  ssTouch,
  ssPen,
  ssCommand,
  ssHorizontal,
};
PLATFORM_TYPEINFO(TShiftStateItem);
using TShiftState = Set<TShiftStateItem>;
PLATFORM_TYPEINFO(TShiftState);

enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
PLATFORM_TYPEINFO(TMouseButton);

enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
PLATFORM_TYPEINFO(TCloseAction);

using TMouseEvent = Event<void(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y)>;
PLATFORM_TYPEINFO(TMouseEvent);
using TMouseMoveEvent = Event<void(TObject* sender, TShiftState shift, int32_t x, int32_t y)>;
PLATFORM_TYPEINFO(TMouseMoveEvent);
using TKeyEvent = Event<void(TObject* sender, uint16_t& key, TShiftState shift)>;
PLATFORM_TYPEINFO(TKeyEvent);
using TKeyPressEvent = Event<void(TObject* sender, char16_t& key)>;
PLATFORM_TYPEINFO(TKeyPressEvent);
using TCloseEvent = Event<void(TObject* sender, TCloseAction& action)>;
PLATFORM_TYPEINFO(TCloseEvent);
using TCloseQueryEvent = Event<void(TObject* sender, bool& can_close)>;
PLATFORM_TYPEINFO(TCloseQueryEvent);
using TCanResizeEvent = Event<void(TObject* sender, int32_t& new_width, int32_t& new_height, bool& resize)>;
PLATFORM_TYPEINFO(TCanResizeEvent);

}  // namespace platform
