// Shared by the windowing layer's sources only: conversions to and from the
// toolkit's types, the widget that paints through a control, and the event
// bridge that turns a widget's events into the control's events.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/classes/main_loop.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"
#include "platform/ui/controls.h"

class QFont;
class QColor;
class QKeyEvent;

namespace platform {

[[nodiscard]] inline QString ToQ(const String& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
[[nodiscard]] inline String FromQ(const QString& s) {
  return String(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<size_t>(s.size()));
}
// The control of a widget or of its nearest ancestor that has one.
[[nodiscard]] TControl* ControlOfWidget(const QWidget* widget);
[[nodiscard]] QColor ToQColor(TColor color);
[[nodiscard]] TColor FromQColor(const QColor& color);
// The font as the toolkit draws it: the family name as given (fontconfig
// applies the project's aliases), the height in pixels.
[[nodiscard]] QFont ToQFont(const TFont& font);
[[nodiscard]] TShiftState ShiftFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = {});
// The virtual-key code of a key event; 0 when it has none.
[[nodiscard]] uint16_t VirtualKeyOf(const QKeyEvent& event);

// Runs `call`, sending an exception to the application's exception handler.
template <typename F>
void Guarded(F&& call) {
  try {
    call();
  } catch (...) {
    HandleCurrentException();
  }
}

[[nodiscard]] std::unique_ptr<TMainLoop> CreateQtMainLoop();

// A plain widget that paints through its control.
class TPaintWidget : public QWidget {
 public:
  TPaintWidget(TControl* control, QWidget* parent) : QWidget(parent), control_(control) {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TControl* control_;
};

// Watches one control's widget: mouse, key, wheel, focus, geometry, show,
// hide and close events become the control's notifications.
class ControlBridge : public QObject {
 public:
  explicit ControlBridge(TControl* control) : control_(control) {}
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Paints the part `region` of the control (called from its widget's
  // paint event).
  static void Paint(TControl* control, QPainter& painter, const QRegion& region) {
    control->paint_region_ = &region;
    const ScopeExit done([control] { control->paint_region_ = nullptr; });
    control->PaintWidget(painter);
  }

 private:
  TControl* control_;
};

}  // namespace platform
