// Event adapters: the objects that stand between a host object's event
// and a script procedure. Assigning a procedure to an event member makes
// an adapter of the member's adapter class; the host keeps the adapter's
// method pointer and calls it with the event's arguments, which the adapter
// hands to the procedure as its parameters, copying var-parameter results
// back. The script that owns an adapter frees it when it is cleared or
// destroyed, and a freed adapter takes itself out of every event of its
// host that still points to it. Each adapter serves one event type of
// control_events.h (or TNotifyEvent).
#pragma once

#include <initializer_list>

#include "platform/classes/control_events.h"
#include "script/variables.h"

namespace script {

class TqsCustomEvent : public TObject {
 public:
  TqsCustomEvent(TObject* instance, TqsProcVariable* handler);
  // Clears every event property of the host that still holds this adapter
  // (when the host is alive).
  ~TqsCustomEvent() override;

  // The method pointer to hand to the host: the adapter's event routine and
  // the adapter.
  [[nodiscard]] virtual platform::TMethod GetMethod() = 0;
  // The call signature of the event type served (Event<...>::Signature()).
  [[nodiscard]] virtual const void* Signature() const = 0;

  // The procedure to run; nullptr once it has been freed.
  [[nodiscard]] TqsProcVariable* Handler() const;
  // The host object; nullptr once it has been destroyed.
  [[nodiscard]] TObject* Instance() const;
  // The procedure as given, alive or not (for comparisons only).
  [[nodiscard]] const TqsProcVariable* HandlerAddress() const { return handler_; }

 protected:
  // Assigns the arguments to the procedure's first parameters (as many as
  // it has) and runs it; does nothing while it is running already or when
  // it has been freed.
  void CallHandler(std::initializer_list<Variant> args);
  // The value of parameter `index` after the call; false when the
  // procedure has no such parameter or has been freed.
  bool ParamValue(int index, Variant& value) const;

 private:
  TqsProcVariable* handler_;
  int32_t handler_handle_;
  int32_t instance_handle_;
};

class TqsNotifyEvent : public TqsCustomEvent {
 public:
  using TqsCustomEvent::TqsCustomEvent;
  static TqsCustomEvent* Create(TObject* instance, TqsProcVariable* handler);
  [[nodiscard]] platform::TMethod GetMethod() override;
  [[nodiscard]] const void* Signature() const override;
  void DoEvent(TObject* sender);
};

class TqsMouseEvent : public TqsCustomEvent {
 public:
  using TqsCustomEvent::TqsCustomEvent;
  static TqsCustomEvent* Create(TObject* instance, TqsProcVariable* handler);
  [[nodiscard]] platform::TMethod GetMethod() override;
  [[nodiscard]] const void* Signature() const override;
  void DoEvent(TObject* sender, platform::TMouseButton button, platform::TShiftState shift, int32_t x, int32_t y);
};

class TqsMouseMoveEvent : public TqsCustomEvent {
 public:
  using TqsCustomEvent::TqsCustomEvent;
  static TqsCustomEvent* Create(TObject* instance, TqsProcVariable* handler);
  [[nodiscard]] platform::TMethod GetMethod() override;
  [[nodiscard]] const void* Signature() const override;
  void DoEvent(TObject* sender, platform::TShiftState shift, int32_t x, int32_t y);
};

class TqsKeyEvent : public TqsCustomEvent {
 public:
  using TqsCustomEvent::TqsCustomEvent;
  static TqsCustomEvent* Create(TObject* instance, TqsProcVariable* handler);
  [[nodiscard]] platform::TMethod GetMethod() override;
  [[nodiscard]] const void* Signature() const override;
  void DoEvent(TObject* sender, uint16_t& key, platform::TShiftState shift);
};

class TqsKeyPressEvent : public TqsCustomEvent {
 public:
  using TqsCustomEvent::TqsCustomEvent;
  static TqsCustomEvent* Create(TObject* instance, TqsProcVariable* handler);
  [[nodiscard]] platform::TMethod GetMethod() override;
  [[nodiscard]] const void* Signature() const override;
  // An empty Key text left by the procedure gives the character #0.
  void DoEvent(TObject* sender, char16_t& key);
};

class TqsCloseEvent : public TqsCustomEvent {
 public:
  using TqsCustomEvent::TqsCustomEvent;
  static TqsCustomEvent* Create(TObject* instance, TqsProcVariable* handler);
  [[nodiscard]] platform::TMethod GetMethod() override;
  [[nodiscard]] const void* Signature() const override;
  // An Action outside the close actions raises ERangeError.
  void DoEvent(TObject* sender, platform::TCloseAction& action);
};

class TqsCloseQueryEvent : public TqsCustomEvent {
 public:
  using TqsCustomEvent::TqsCustomEvent;
  static TqsCustomEvent* Create(TObject* instance, TqsProcVariable* handler);
  [[nodiscard]] platform::TMethod GetMethod() override;
  [[nodiscard]] const void* Signature() const override;
  void DoEvent(TObject* sender, bool& can_close);
};

class TqsCanResizeEvent : public TqsCustomEvent {
 public:
  using TqsCustomEvent::TqsCustomEvent;
  static TqsCustomEvent* Create(TObject* instance, TqsProcVariable* handler);
  [[nodiscard]] platform::TMethod GetMethod() override;
  [[nodiscard]] const void* Signature() const override;
  void DoEvent(TObject* sender, int32_t& new_width, int32_t& new_height, bool& resize);
};

}  // namespace script
