// TWin32Timer: the data-access components' own interval timer, apart from
// the class library's visual timer (the master/detail link uses it for a
// delayed detail refresh). It runs on the main-thread loop that was
// installed when it was created, and OnTimer always runs on that loop's
// thread, never concurrently with itself.
#pragma once

#include <cstdint>

#include "platform/classes/component.h"
#include "platform/classes/main_loop.h"

namespace dataaccess {

class TWin32Timer : public platform::TComponent {
  PLATFORM_CLASS(TWin32Timer, platform::TComponent)

 public:
  // Enabled, Interval 1000; nothing runs until OnTimer is assigned.
  explicit TWin32Timer(platform::TComponent* owner);
  ~TWin32Timer() override;

  [[nodiscard]] bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  [[nodiscard]] uint32_t Interval() const { return interval_; }
  // 0 stops the timer.
  void SetInterval(uint32_t value);
  [[nodiscard]] const platform::TNotifyEvent& OnTimer() const { return on_timer_; }
  // Always restarts the interval (or stops the timer when unassigned).
  void SetOnTimer(const platform::TNotifyEvent& value);

 protected:
  // Each tick: OnTimer(this) when assigned. An exception goes to the
  // application's exception handler; the timer keeps running.
  virtual void DoTimer();

 private:
  // Kills the running timer and starts a new one when Interval, Enabled and
  // OnTimer allow; EOutOfResources "Not enough timers available" when the
  // loop refuses one (the timer stays idle).
  void UpdateTimer();
  void Tick();

  uint32_t interval_ = 1000;
  bool enabled_ = true;
  platform::TNotifyEvent on_timer_;
  // The loop standing in for the hidden window: the one current at creation.
  platform::TMainLoop* loop_;
  platform::TTimerId timer_id_ = 0;
};

}  // namespace dataaccess
