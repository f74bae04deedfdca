/*
 * Keeps at most one main-loop timer per component, registered while it is enabled, has a nonzero
 * interval and has a handler. Setters store their value, then UpdateTimer drops the old
 * registration and adds a new one if those conditions hold.
 */
#include "platform/classes/timer.h"

#include "platform/classes/class_describer.h"

namespace platform {

PLATFORM_CLASS_INFO(TTimer) {
  c.Property<&TTimer::enabled_, &TTimer::SetEnabled>("Enabled").Default(1);
  c.Property<&TTimer::interval_, &TTimer::SetInterval>("Interval").Default(1000);
  c.Property<&TTimer::on_timer_, &TTimer::SetOnTimer>("OnTimer");
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

TTimer::~TTimer() {
  // With the flag cleared, UpdateTimer just kills the registration, whose callback captures this.
  enabled_ = false;
  UpdateTimer();
}

void TTimer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t value) {
  if (value == interval_) return;
  interval_ = value;
  UpdateTimer();
}

void TTimer::SetOnTimer(const TNotifyEvent& value) {
  on_timer_ = value;
  UpdateTimer();
}

void TTimer::Timer() {
  if (on_timer_) on_timer_(this);
}

void TTimer::UpdateTimer() {
  if (loop_) {
    loop_->KillTimer(timer_id_);
    loop_ = nullptr;
    timer_id_ = 0;
  }
  if (interval_ != 0 && enabled_ && on_timer_) {
    loop_ = &MainLoop();
    timer_id_ = loop_->AddTimer(interval_, [this] { Timer(); }, false);
  }
}

}  // namespace platform
