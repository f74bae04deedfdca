// Type descriptions of the control event types and their argument types.
#include "platform/classes/control_events.h"

#include "platform/classes/class_describer.h"

namespace platform {

// Registers the item names and type descriptions that run-time type information uses for these
// types. The strings stand in the order of the enumerators: "ssHorizontal" comes eleventh, as
// ssHorizontal has the value 10, so both lists must change together.
PLATFORM_ENUM_INFO(TShiftStateItem, "ssShift", "ssAlt", "ssCtrl", "ssLeft", "ssRight", "ssMiddle", "ssDouble",
                   "ssTouch", "ssPen", "ssCommand", "ssHorizontal")
PLATFORM_SET_INFO(TShiftState, TShiftStateItem)
PLATFORM_ENUM_INFO(TMouseButton, "mbLeft", "mbRight", "mbMiddle")
PLATFORM_ENUM_INFO(TCloseAction, "caNone", "caHide", "caFree", "caMinimize")
PLATFORM_EVENT_INFO(TMouseEvent)
PLATFORM_EVENT_INFO(TMouseMoveEvent)
PLATFORM_EVENT_INFO(TKeyEvent)
PLATFORM_EVENT_INFO(TKeyPressEvent)
PLATFORM_EVENT_INFO(TCloseEvent)
PLATFORM_EVENT_INFO(TCloseQueryEvent)
PLATFORM_EVENT_INFO(TCanResizeEvent)

}  // namespace platform
