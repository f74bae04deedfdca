// The class library's timer component. While it is Enabled, has a non-zero
// Interval and an OnTimer handler, OnTimer runs on the main thread every
// Interval milliseconds through a timer of the main loop, so it also fires
// inside nested modal loops. Every change of a property restarts the
// interval; an exception in OnTimer goes to HandleException and the timer
// keeps running.
#pragma once

#include <cstdint>

#include "platform/classes/component.h"
#include "platform/classes/main_loop.h"

namespace platform {

class TTimer : public TComponent {
  PLATFORM_CLASS(TTimer, TComponent)

 public:
  // Enabled, Interval 1000, no handler (so not running yet).
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  [[nodiscard]] bool Enabled() const { return enabled_; }
  // A change restarts or stops the timer; the same value changes nothing.
  virtual void SetEnabled(bool value);
  [[nodiscard]] uint32_t Interval() const { return interval_; }
  // 0 stops the timer. A change restarts it; the same value changes nothing.
  void SetInterval(uint32_t value);
  [[nodiscard]] const TNotifyEvent& OnTimer() const { return on_timer_; }
  // Always restarts the timer (or stops it when unassigned).
  void SetOnTimer(const TNotifyEvent& value);

 protected:
  // Calls OnTimer(this) when assigned.
  virtual void Timer();

 private:
  void UpdateTimer();

  bool enabled_ = true;
  uint32_t interval_ = 1000;
  TNotifyEvent on_timer_;
  // The loop the running timer belongs to (the loop must outlive it).
  TMainLoop* loop_ = nullptr;
  TTimerId timer_id_ = 0;
};

}  // namespace platform
