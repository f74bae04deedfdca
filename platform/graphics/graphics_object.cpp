// The change notice shared by fonts, pens and brushes.
#include "platform/graphics/graphics_object.h"

#include "platform/classes/class_describer.h"

namespace platform {

PLATFORM_CLASS_INFO(TGraphicsObject) {}

TGraphicsObject::~TGraphicsObject() = default;

void TGraphicsObject::Changed() {
  if (on_change_) on_change_(this);
}

}  // namespace platform
