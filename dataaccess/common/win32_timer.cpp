/*
 * Keeps at most one timer registered with the main loop. The setters store their value and call
 * UpdateTimer, which drops the old registration and adds a new one if the properties allow it; the
 * loop then calls Tick, which runs the handler through DoTimer.
 */
#include "dataaccess/common/win32_timer.h"

#include "platform/classes/class_describer.h"
#include "platform/core/sysexcept.h"

namespace dataaccess {

using namespace platform;

namespace {
constexpr const char16_t* SNoTimers = u"Not enough timers available";
}

PLATFORM_CLASS_INFO(TWin32Timer) {
  c.Property<&TWin32Timer::enabled_, &TWin32Timer::SetEnabled>("Enabled").Default(1);
  c.Property<&TWin32Timer::interval_, &TWin32Timer::SetInterval>("Interval").Default(1000);
  c.Property<&TWin32Timer::on_timer_, &TWin32Timer::SetOnTimer>("OnTimer");
}

TWin32Timer::TWin32Timer(TComponent* owner) : TComponent(owner), loop_(&MainLoop()) {}

TWin32Timer::~TWin32Timer() {
  // With the flag cleared, UpdateTimer only kills the timer, so the loop is not left with a
  // callback that holds this object's pointer.
  enabled_ = false;
  UpdateTimer();
}

void TWin32Timer::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  UpdateTimer();
}

void TWin32Timer::SetInterval(uint32_t value) {
  if (value == interval_) return;
  interval_ = value;
  UpdateTimer();
}

void TWin32Timer::SetOnTimer(const TNotifyEvent& value) {
  on_timer_ = value;
  UpdateTimer();
}

void TWin32Timer::DoTimer() {
  if (on_timer_) on_timer_(this);
}

void TWin32Timer::Tick() {
  try {
    DoTimer();
  } catch (...) {
    HandleCurrentException();
  }
}

void TWin32Timer::UpdateTimer() {
  if (timer_id_ != 0) {
    loop_->KillTimer(timer_id_);
    timer_id_ = 0;
  }
  if (interval_ == 0 || !enabled_ || !on_timer_) return;
  timer_id_ = loop_->AddTimer(interval_, [this] { Tick(); }, false);
  if (timer_id_ == 0) throw EOutOfResources(SNoTimers);
}

}  // namespace dataaccess
