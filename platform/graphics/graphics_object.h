// TGraphicsObject, the common base of fonts, pens and brushes: a persistent
// object that tells its owner (a canvas, a control) when it changes. Also the
// exception classes of the graphics library.
#pragma once

#include "platform/classes/event.h"
#include "platform/classes/persistent.h"
#include "platform/core/exception.h"

namespace platform {

// Errors of the graphics classes: a picture or image that cannot be read
// or written, and operations a graphic or canvas does not support.
PLATFORM_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
PLATFORM_DECLARE_EXCEPTION(EInvalidGraphicOperation, Exception);

class TGraphicsObject : public TPersistent {
  PLATFORM_CLASS(TGraphicsObject, TPersistent)

 public:
  ~TGraphicsObject() override;

  [[nodiscard]] const TNotifyEvent& OnChange() const { return on_change_; }
  void SetOnChange(TNotifyEvent handler) { on_change_ = handler; }

 protected:
  TGraphicsObject() = default;
  // Calls OnChange with this object as the sender.
  virtual void Changed();

 private:
  TNotifyEvent on_change_;
};

}  // namespace platform
