// The control hierarchy's state, widget life cycle and event bridge.
#include "platform/ui/controls.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QPixmap>
#include <QRegion>
#include <algorithm>
#include <map>

#include "platform/classes/class_describer.h"
#include "platform/core/format.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/menus.h"
#include "platform/ui/ui_internal.h"

namespace platform {

PLATFORM_ENUM_INFO(TAlign, "alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient", "alCustom")
PLATFORM_ENUM_INFO(TBevelCut, "bvNone", "bvLowered", "bvRaised", "bvSpace")
PLATFORM_ENUM_INFO(TAlignment, "taLeftJustify", "taRightJustify", "taCenter")
PLATFORM_EVENT_INFO(TMouseWheelEvent)

namespace {

// The property name that marks a widget as the widget of a control.
constexpr char kControlProperty[] = "kvdControl";

// Side buttons and other extras fall to the default branch and are reported as mbLeft. The bridge
// tests Qt::LeftButton itself before it calls Click, so such a button produces MouseDown and
// MouseUp but no click.
TMouseButton ButtonOf(Qt::MouseButton b) {
  switch (b) {
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    default:
      return mbLeft;
  }
}

// One Qt key and the code handlers receive for it. Several Qt keys may share a code: Return and
// Enter both give VK_RETURN, Tab and Backtab both give VK_TAB.
struct KeyMap {
  int qt;
  uint16_t vk;
};
// Holds just the keys that VirtualKeyOf cannot compute by arithmetic. Modifiers play no part in
// the lookup, so a plus sign gives 107 from the main block as well as from the keypad.
constexpr KeyMap kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},         {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},  {Qt::Key_Enter, VK_RETURN},    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},       {Qt::Key_Pause, 19},
    {Qt::Key_CapsLock, 20},       {Qt::Key_Escape, VK_ESCAPE},   {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},   {Qt::Key_PageDown, VK_NEXT},   {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},      {Qt::Key_Left, VK_LEFT},       {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},       {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},  {Qt::Key_Help, 47},            {Qt::Key_Menu, 93},
    {Qt::Key_NumLock, 144},       {Qt::Key_ScrollLock, 145},     {Qt::Key_Asterisk, 106},
    {Qt::Key_Plus, 107},          {Qt::Key_Minus, 109},          {Qt::Key_Slash, 111},
};

}  // namespace

// Climbs from the given widget to the nearest ancestor that carries the property, so an inner
// widget of a composite resolves to the control around it. Null, or a chain without the property,
// gives null. The stored void* must have been made from a TControl*, as Handle does, or the cast
// back would yield a wrong address.
TControl* ControlOfWidget(const QWidget* w) {
  for (; w != nullptr; w = w->parentWidget()) {
    QVariant v = w->property(kControlProperty);
    if (v.isValid()) return static_cast<TControl*>(v.value<void*>());
  }
  return nullptr;
}

// Red sits in the lowest byte, blue in the third. For example 0xFF8000 splits into red 0, green
// 128 and blue 255.
QColor ToQColor(TColor color) {
  const int32_t rgb = ColorToRGB(color);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

QFont ToQFont(const TFont& font) {
  QFont f(ToQ(font.Name()));
  // A negative height is the em size itself. So -13 gives 13 pixels, 16 gives 16 * 7 / 8 = 14, and
  // 0 gives 11. A height of 1 would round down to 0, which Qt refuses as a pixel size, hence the
  // lower limit of 1.
  const int32_t height = font.Height();
  // A positive height is the cell height; the em is about 7/8 of it.
  f.setPixelSize(std::max(1, height < 0 ? -height : height > 0 ? height * 7 / 8 : 11));
  const TFontStyles style = font.Style();
  f.setBold(style.Contains(fsBold));
  f.setItalic(style.Contains(fsItalic));
  f.setUnderline(style.Contains(fsUnderline));
  f.setStrikeOut(style.Contains(fsStrikeOut));
  return f;
}

// For mouse events Qt's button set is the state after the event: a press includes the button just
// pressed, a release no longer includes the one let go. MouseUp handlers therefore learn the
// released button from their button argument, not from the shift state.
TShiftState ShiftFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s;
  if (modifiers & Qt::ShiftModifier) s.Include(ssShift);
  if (modifiers & Qt::AltModifier) s.Include(ssAlt);
  if (modifiers & Qt::ControlModifier) s.Include(ssCtrl);
  if (buttons & Qt::LeftButton) s.Include(ssLeft);
  if (buttons & Qt::RightButton) s.Include(ssRight);
  if (buttons & Qt::MiddleButton) s.Include(ssMiddle);
  return s;
}

// Letters and main-block digits have the same value in Qt as in the virtual key set and pass
// through unchanged. Keypad digits are shifted, so keypad 5 gives 96 + 5 = 101, and function keys
// count on from VK_F1. A result of 0 means the key has no code here.
uint16_t VirtualKeyOf(const QKeyEvent& event) {
  const int key = event.key();
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
    if (event.modifiers() & Qt::KeypadModifier && key >= Qt::Key_0 && key <= Qt::Key_9)
      return static_cast<uint16_t>(96 + key - Qt::Key_0);
    return static_cast<uint16_t>(key);
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + key - Qt::Key_F1);
  for (const KeyMap& m : kKeys)
    if (m.qt == key) return m.vk;
  return 0;
}

void TPaintWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  Guarded([&] { ControlBridge::Paint(control_, painter, event->region()); });
}

// Returning true keeps the event from the widget. The handlers called here may destroy the widget,
// so the code that follows them tests widget_ again before using it.
bool ControlBridge::eventFilter(QObject* watched, QEvent* event) {
  TControl* c = control_;
  if (watched != c->widget_) return false;
  bool consumed = false;
  Guarded([&] {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        TShiftState shift = ShiftFromQt(e->modifiers(), e->buttons());
        const QPoint p = e->position().toPoint();
        // Qt sends a double-click event in place of the second press. mouse_pressed_ stays false
        // for it, so the release that follows calls MouseUp but does not raise a second Click.
        // Handlers see DblClick first, then MouseDown with ssDouble.
        if (event->type() == QEvent::MouseButtonDblClick) {
          shift.Include(ssDouble);
          c->DblClick();
        } else {
          c->mouse_pressed_ = true;
        }
        c->MouseDown(ButtonOf(e->button()), shift, p.x(), p.y());
        break;
      }
      case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint p = e->position().toPoint();
        // The flag is saved and cleared before MouseUp runs, so events processed inside that
        // handler do not find a press still pending.
        const bool was_pressed = c->mouse_pressed_;
        c->mouse_pressed_ = false;
        c->MouseUp(ButtonOf(e->button()), ShiftFromQt(e->modifiers(), e->buttons()), p.x(), p.y());
        // A click needs a press that began on this widget, the left button, and a release inside
        // its bounds, so dragging off the control before letting go cancels it. widget_ is tested
        // because MouseUp may have destroyed it.
        if (was_pressed && e->button() == Qt::LeftButton && c->ClicksOnMouseUp() && c->widget_ != nullptr &&
            c->widget_->rect().contains(p))
          c->Click();
        break;
      }
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint p = e->position().toPoint();
        c->MouseMove(ShiftFromQt(e->modifiers(), e->buttons()), p.x(), p.y());
        break;
      }
      case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(event);
        const QPoint p = e->position().toPoint();
        // An unhandled wheel event stays unconsumed and goes on to WidgetEvent and then to the
        // widget's own scrolling. The position is relative to the widget, not to the screen.
        consumed = c->DoMouseWheel(ShiftFromQt(e->modifiers(), e->buttons()), e->angleDelta().y(), Point(p.x(), p.y()));
        break;
      }
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        // Qt hands a key event that a widget ignores on to its parent widget, where the parent's
        // own bridge would see it too. The focus test keeps the handlers from running again for
        // the same key at each level.
        auto* win = dynamic_cast<TWinControl*>(c);
        // Only the control that has the focus (or whose inner widget has it) answers.
        if (win == nullptr || ControlOfWidget(QApplication::focusWidget()) != c) break;
        auto* e = static_cast<QKeyEvent*>(event);
        // A form with KeyPreview sees the keys of its controls first.
        std::vector<TWinControl*> receivers;
        // GetParentForm returns the control itself when that is a parentless form, so the
        // comparison with win prevents a focused form from being listed twice.
        if (TCustomForm* form = win->GetParentForm(); form != nullptr && form != win && form->KeyPreview())
          receivers.push_back(form);
        receivers.push_back(win);
        // Handlers take the key by reference and set it to 0 to swallow it. Once the form has done
        // so, the loops below skip the control.
        uint16_t key = VirtualKeyOf(*e);
        const TShiftState shift = ShiftFromQt(e->modifiers());
        if (event->type() == QEvent::KeyRelease) {
          for (TWinControl* r : receivers)
            if (key != 0) r->KeyUp(key, shift);
          // Key 0 alone is ambiguous: it may be a key without a code or one that a handler
          // swallowed. Computing the code afresh tells them apart, and just the swallowed key is
          // kept from the widget.
          consumed = key == 0 && VirtualKeyOf(*e) != 0;
          break;
        }
        for (TWinControl* r : receivers)
          if (key != 0) r->KeyDown(key, shift);
        // A key swallowed in KeyDown gets no further: neither the form's DialogKey nor KeyPress
        // sees it.
        if (key == 0 && VirtualKeyOf(*e) != 0) {
          consumed = true;
          break;
        }
        // Enter and Escape reach the form's default and cancel buttons before
        // the control's character filter sees them.
        if (TCustomForm* form = win->GetParentForm(); form != nullptr && form->DialogKey(win, key)) {
          consumed = true;
          break;
        }
        const QString text = e->text();
        // Characters below 8, such as the 1 that Ctrl+A usually produces, skip KeyPress, while
        // Backspace (8), Tab (9), Enter (13) and Escape (27) reach it. Just the first UTF-16 unit
        // of the text is offered.
        if (!text.isEmpty() && text[0].unicode() >= 8) {
          const char16_t typed = text[0].unicode();
          char16_t ch = typed;
          for (TWinControl* r : receivers)
            if (ch != 0) r->KeyPress(ch);
          consumed = ch == 0;
          if (ch != 0 && ch != typed) {
            // A handler replaced the character: the widget gets the new one.
            consumed = true;
            // The substitute event carries Qt::Key_unknown, so the widget acts on its text and not
            // on the original key. The filter is taken off while it is sent, otherwise the event
            // would come back here and run the key handlers a second time.
            QKeyEvent replaced(QEvent::KeyPress, Qt::Key_unknown, e->modifiers(), QString(QChar(ch)));
            c->widget_->removeEventFilter(this);
            QCoreApplication::sendEvent(c->widget_, &replaced);
            c->widget_->installEventFilter(this);
          }
        }
        break;
      }
      case QEvent::ContextMenu: {
        // Without a menu, or with AutoPopup off, the event stays unconsumed, so the widget can
        // still offer a context menu of its own. The popup component is set before Popup so that
        // it is in place when the menu opens.
        TPopupMenu* menu = c->popup_menu_;
        if (menu == nullptr || !menu->AutoPopup()) break;
        const QPoint p = static_cast<QContextMenuEvent*>(event)->globalPos();
        menu->SetPopupComponent(c);
        consumed = true;
        menu->Popup(p.x(), p.y());
        break;
      }
      case QEvent::FocusIn:
        if (auto* win = dynamic_cast<TWinControl*>(c)) win->DoEnter();
        break;
      case QEvent::FocusOut:
        if (auto* win = dynamic_cast<TWinControl*>(c)) win->DoExit();
        break;
      case QEvent::Resize:
      case QEvent::Move: {
        const QWidget* w = c->widget_;
        // For a window, pos() includes the frame while geometry() does not. SetBounds places
        // windows with move(), which also counts the frame, so reading back geometry() would shift
        // the stored position by the frame's thickness.
        const QRect g = w->isWindow() ? QRect(w->pos(), w->size()) : w->geometry();
        c->WidgetMoved(g.x(), g.y(), g.width(), g.height());
        break;
      }
      default:
        break;
    }
    // Events that no case above consumed, including types the switch does not list, are offered to
    // the control's own WidgetEvent, whose result decides whether the widget gets them.
    if (!consumed && c->widget_ != nullptr) consumed = c->WidgetEvent(event);
  });
  return consumed;
}

// --- TControl

PLATFORM_CLASS_INFO(TControl) {
  // These properties are read straight from the field but written through the setter, so a value
  // set by name has the same effects as a direct call: the widget is updated and the parent
  // realigned where needed.
  c.Property<&TControl::left_, &TControl::SetLeft>("Left");
  c.Property<&TControl::top_, &TControl::SetTop>("Top");
  c.Property<&TControl::width_, &TControl::SetWidth>("Width");
  c.Property<&TControl::height_, &TControl::SetHeight>("Height");
  c.Property<&TControl::align_, &TControl::SetAlign>("Align").Default(alNone);
  c.Property<&TControl::caption_, &TControl::SetCaption>("Caption", &kTypeTCaption);
  c.Property<&TControl::color_, &TControl::SetColor>("Color", &kTypeTColor);
  c.Property<&TControl::cursor_, &TControl::SetCursor>("Cursor").Default(0);
  c.Property<&TControl::enabled_, &TControl::SetEnabled>("Enabled").Default(1);
  c.Property<&TControl::Font, &TControl::SetFont>("Font");
  c.Property<&TControl::hint_, &TControl::SetHint>("Hint");
  c.Property<&TControl::parent_color_, &TControl::SetParentColor>("ParentColor").Default(1);
  c.Property<&TControl::parent_font_, &TControl::SetParentFont>("ParentFont").Default(1);
  c.Property<&TControl::popup_menu_, &TControl::SetPopupMenu>("PopupMenu");
  c.Property<&TControl::show_hint_, &TControl::SetShowHint>("ShowHint").Default(0);
  c.Property<&TControl::visible_, &TControl::SetVisible>("Visible").Default(1);
  // Events name the same field for reading and writing, since assigning a handler has no side
  // effects.
  c.Property<&TControl::on_can_resize_, &TControl::on_can_resize_>("OnCanResize");
  c.Property<&TControl::on_click_, &TControl::on_click_>("OnClick");
  c.Property<&TControl::on_dbl_click_, &TControl::on_dbl_click_>("OnDblClick");
  c.Property<&TControl::on_mouse_down_, &TControl::on_mouse_down_>("OnMouseDown");
  c.Property<&TControl::on_mouse_move_, &TControl::on_mouse_move_>("OnMouseMove");
  c.Property<&TControl::on_mouse_up_, &TControl::on_mouse_up_>("OnMouseUp");
  c.Property<&TControl::on_mouse_wheel_, &TControl::on_mouse_wheel_>("OnMouseWheel");
  c.Property<&TControl::on_resize_, &TControl::on_resize_>("OnResize");
}

TControl::TControl(TComponent* owner) : TComponent(owner), font_(std::make_unique<TFont>()) {
  // Code may edit the font object directly without calling SetFont. This hook is how the control
  // notices, stops following its parent's font and updates the widget.
  font_->SetOnChange(TNotifyEvent::Bind<&TControl::FontChangedEvent>(this));
}

TControl::~TControl() {
  Destroying();
  DetachBridge();
  // When the parent is deleting this control it has already cleared parent_, so its child list is
  // not touched from here.
  if (parent_ != nullptr) parent_->RemoveControl(this);
  delete widget_;
  widget_ = nullptr;
  // font_ is destroyed after this body, and its change event must not call into a control that is
  // being torn down.
  font_->SetOnChange(nullptr);
}

// From here on the widget's events and signals no longer reach the control
// (whose derived parts may be gone already).
void TControl::DetachBridge() {
  // Destroying the bridge also cuts the signal connections that use it as context, among them the
  // one that clears widget_ when Qt deletes the widget. Whoever detaches the bridge must therefore
  // take care of widget_ itself. A second call does nothing.
  if (bridge_ == nullptr) return;
  if (widget_ != nullptr) widget_->removeEventFilter(bridge_.get());
  bridge_.reset();
}

// The widget belongs to the old parent's widget, so it is destroyed here and built anew under the
// new parent: at once by InsertControl if that parent has a widget, otherwise on a later Handle
// call. Font and color are inherited before the insertion so that the new widget starts with them.
// A null parent just detaches the control.
void TControl::SetParent(TWinControl* value) {
  if (value == parent_) return;
  if (value == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (widget_ != nullptr) DestroyWidget();
  if (parent_ != nullptr) parent_->RemoveControl(this);
  parent_ = value;
  if (parent_ == nullptr) return;
  if (parent_font_) ParentFontChanged();
  if (parent_color_) ParentColorChanged();
  parent_->InsertControl(this);
}

TComponent* TControl::GetParentComponent() const { return parent_; }

void TControl::SetParentComponent(TComponent* value) {
  // Null, or a component that is not a TWinControl, leaves the present parent unchanged.
  if (auto* win = dynamic_cast<TWinControl*>(value)) SetParent(win);
}

// A size change is first put to OnCanResize, and a refusal drops the whole call, including a new
// position. Negative sizes are stored as 0.
void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  if (width != width_ || height != height_) {
    if (on_can_resize_) {
      bool resize = true;
      on_can_resize_(this, width, height, resize);
      if (!resize) return;
    }
  }
  // The fields are stored before the widget is moved. The Move and Resize events this causes then
  // reach WidgetMoved with equal sizes and do not start another alignment there.
  left_ = left;
  top_ = top;
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  if (widget_ != nullptr) {
    if (widget_->isWindow()) {
      widget_->move(left_, top_);
      widget_->resize(width_, height_);
    } else {
      widget_->setGeometry(left_, top_, width_, height_);
    }
  }
  if (auto* win = dynamic_cast<TWinControl*>(this)) win->Realign();
  // An aligned control's new size changes the space left for its siblings. When the parent's own
  // Realign is the caller, its aligning_ flag makes this call return at once.
  if (parent_ != nullptr && align_ != alNone) parent_->Realign();
}

// Takes over a geometry the widget already has, for example after the user drags a window border,
// so nothing is written back to it. Children are realigned before Resize, so an OnResize handler
// finds them in their new places.
void TControl::WidgetMoved(int32_t left, int32_t top, int32_t width, int32_t height) {
  const bool resized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if (resized) {
    if (auto* win = dynamic_cast<TWinControl*>(this)) win->Realign();
    Resize();
  }
}

bool TControl::Showing() const {
  for (const TControl* c = this; c != nullptr; c = c->parent_)
    if (!c->visible_) return false;
  return true;
}

void TControl::SetVisible(bool value) {
  // An equal flag is not enough to return early: InitWidget leaves windows hidden even when
  // visible_ is true, and SetVisible(true) must still show them. isVisibleTo asks about the
  // widget's own state, so a hidden parent does not count as a difference.
  if (value == visible_ && (widget_ == nullptr || widget_->isVisibleTo(widget_->parentWidget()) == value)) return;
  visible_ = value;
  if (widget_ != nullptr) widget_->setVisible(value);
  // Realign skips hidden controls, so showing or hiding an aligned one gives space to its siblings
  // or takes it away.
  if (parent_ != nullptr && align_ != alNone) parent_->Realign();
}

void TControl::SetEnabled(bool value) {
  enabled_ = value;
  if (widget_ != nullptr) widget_->setEnabled(value);
}

void TControl::SetCaption(const String& value) {
  if (value == caption_) return;
  caption_ = value;
  TextChanged();
}

void TControl::TextChanged() {
  if (widget_ != nullptr) widget_->update();
}

void TControl::SetColor(TColor value) {
  // Setting a color ends the link to the parent even when the value equals the present one, so
  // later changes of the parent's color pass this control by.
  parent_color_ = false;
  if (value == color_) return;
  color_ = value;
  ColorChanged();
}

void TControl::SetParentColor(bool value) {
  parent_color_ = value;
  if (value && parent_ != nullptr) ParentColorChanged();
}

void TControl::ParentColorChanged() {
  // An equal color stops the cascade here, since neither this control nor those that inherit from
  // it have anything to update.
  if (parent_ == nullptr || !parent_color_ || parent_->Color() == color_) return;
  color_ = parent_->Color();
  ColorChanged();
}

void TControl::ColorChanged() {
  if (widget_ != nullptr) {
    QPalette p = widget_->palette();
    p.setColor(QPalette::Window, ToQColor(color_));
    widget_->setPalette(p);
    widget_->update();
  }
  // The new color spreads down the tree: a child that follows its parent adopts it and calls
  // ColorChanged in turn, while a child with ParentColor off ends that branch. This works without
  // widgets too.
  if (auto* win = dynamic_cast<TWinControl*>(this))
    for (int i = 0; i < win->ControlCount(); ++i) win->Controls(i)->ParentColorChanged();
}

void TControl::SetParentFont(bool value) {
  parent_font_ = value;
  if (value && parent_ != nullptr) ParentFontChanged();
}

void TControl::ParentFontChanged() {
  if (parent_ == nullptr || !parent_font_) return;
  // Assign changes the font and so triggers FontChangedEvent, which takes a change for a
  // deliberate edit and clears parent_font_. The flag marks this change as inherited, so the link
  // to the parent survives.
  copying_font_ = true;
  font_->Assign(parent_->Font());
  copying_font_ = false;
}

void TControl::FontChangedEvent(TObject*) {
  if (!copying_font_) parent_font_ = false;
  FontChanged();
}

void TControl::FontChanged() {
  if (widget_ != nullptr) {
    widget_->setFont(ToQFont(*font_));
    QPalette p = widget_->palette();
    const QColor text = ToQColor(font_->Color());
    // Widgets draw their text from different palette roles: labels from WindowText, edit fields
    // from Text, buttons from ButtonText. Setting the three lets the font color work whatever
    // widget the control uses.
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    widget_->setPalette(p);
  }
  if (auto* win = dynamic_cast<TWinControl*>(this))
    for (int i = 0; i < win->ControlCount(); ++i) win->Controls(i)->ParentFontChanged();
}

void TControl::SetHint(const String& value) {
  hint_ = value;
  if (widget_ != nullptr) widget_->setToolTip(ToQ(value));
}

void TControl::SetAlign(TAlign value) {
  if (value == align_) return;
  align_ = value;
  // The parent realigns even when the new value is alNone, because the siblings must then fill the
  // space this control gave up.
  if (parent_ != nullptr) parent_->Realign();
}

namespace {

// The picture is kept as a pointer and not copied, so the XPM data must stay valid as long as the
// cursor is registered.
struct TScreenCursor {
  const char* const* xpm;
  int hot_x;
  int hot_y;
};

// The map is built on first use, so cursors can be registered from static initializers in whatever
// order those run.
std::map<TCursor, TScreenCursor>& ScreenCursors() {
  static std::map<TCursor, TScreenCursor> cursors;
  return cursors;
}

}  // namespace

// Registering an id again replaces its picture. Widgets that already show the old one keep it
// until SetCursor runs for them again.
void SetScreenCursor(TCursor id, const char* const* xpm, int hot_x, int hot_y) {
  ScreenCursors()[id] = TScreenCursor{xpm, hot_x, hot_y};
}

// A registered picture takes precedence over the built-in cursor with the same id. Without a
// widget the value is just stored, and InitWidget calls this again later. An id matching neither
// unsets the cursor, so Qt shows the parent widget's.
void TControl::SetCursor(TCursor value) {
  cursor_ = value;
  if (widget_ == nullptr) return;
  // The picture is made when shown: pixmaps need the running application.
  if (auto own = ScreenCursors().find(value); own != ScreenCursors().end()) {
    widget_->setCursor(QCursor(QPixmap(own->second.xpm), own->second.hot_x, own->second.hot_y));
    return;
  }
  switch (value) {
    case crHourGlass:
    case crSQLWait:
      widget_->setCursor(Qt::WaitCursor);
      break;
    case crIBeam:
      widget_->setCursor(Qt::IBeamCursor);
      break;
    case crCross:
      widget_->setCursor(Qt::CrossCursor);
      break;
    case crHandPoint:
      widget_->setCursor(Qt::PointingHandCursor);
      break;
    default:
      widget_->unsetCursor();
  }
}

void TControl::SetPopupMenu(TPopupMenu* value) {
  // The old menu is released before the new one is registered, so its destruction no longer
  // concerns this control. Notification clears popup_menu_ when the current menu goes away, which
  // keeps the context menu event from using a deleted object.
  if (popup_menu_ != nullptr) popup_menu_->RemoveFreeNotification(this);
  popup_menu_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == popup_menu_) popup_menu_ = nullptr;
}

void TControl::Invalidate() {
  if (widget_ != nullptr) widget_->update();
}

// Paints before returning, whereas Invalidate merely schedules a paint that Qt may merge with
// others.
void TControl::Repaint() {
  if (widget_ != nullptr) widget_->repaint();
}

void TControl::BringToFront() {
  if (widget_ != nullptr) widget_->raise();
}

void TControl::Click() {
  if (on_click_) on_click_(this);
}

void TControl::DblClick() {
  if (on_dbl_click_) on_dbl_click_(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (on_mouse_down_) on_mouse_down_(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (on_mouse_move_) on_mouse_move_(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (on_mouse_up_) on_mouse_up_(this, button, shift, x, y);
}

bool TControl::DoMouseWheel(TShiftState shift, int32_t wheel_delta, TPoint mouse_pos) {
  bool handled = false;
  if (on_mouse_wheel_) on_mouse_wheel_(this, shift, wheel_delta, mouse_pos, handled);
  return handled;
}

void TControl::Resize() {
  if (on_resize_) on_resize_(this);
}

void TControl::PaintWidget(QPainter&) {}

bool TControl::WidgetEvent(QEvent*) { return false; }

// Climbs to the topmost control and returns it if it is a form, else null. A form without a parent
// returns itself, and a form placed inside another yields the outermost one.
TCustomForm* TControl::GetParentForm() const {
  const TControl* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

TPoint TControl::ClientToScreen(TPoint point) {
  // Handle creates the widget if there is none yet, so a mere conversion of coordinates can build
  // this control and its parents.
  const QPoint p = Handle()->mapToGlobal(QPoint(point.X, point.Y));
  return Point(p.x(), p.y());
}

TPoint TControl::ScreenToClient(TPoint point) {
  const QPoint p = Handle()->mapFromGlobal(QPoint(point.X, point.Y));
  return Point(p.x(), p.y());
}

// Widgets are made on first demand, parents first. Asking the parent can already create this one,
// since TWinControl::InitWidget calls Handle on its children, hence the second test of widget_.
// widget_ must be set before InitWidget, because the setters used there work on it and children
// ask their parent's Handle again.
QWidget* TControl::Handle() {
  if (widget_ != nullptr) return widget_;
  Application().Initialize();
  QWidget* parent_widget = nullptr;
  if (parent_ != nullptr) {
    parent_widget = parent_->Handle();
    if (widget_ != nullptr) return widget_;  // the parent made its children
    parent_widget = parent_->ClientWidget();
  }
  bridge_ = std::make_unique<ControlBridge>(this);  // widgets connect their signals to it
  widget_ = CreateWidget(parent_widget);
  widget_->setProperty(kControlProperty, QVariant::fromValue(static_cast<void*>(this)));
  widget_->setObjectName(ToQ(Name()));
  // Qt deletes child widgets together with their parent, so the widget can vanish without the
  // control's doing. Clearing the pointer prevents a second deletion and lets Handle build a new
  // widget.
  QObject::connect(widget_, &QObject::destroyed, bridge_.get(), [this] { widget_ = nullptr; });
  widget_->installEventFilter(bridge_.get());
  InitWidget();
  return widget_;
}

QWidget* TControl::CreateWidget(QWidget* parent) { return new TPaintWidget(this, parent); }

// Carries the state kept in the fields over to a fresh widget. Properties can therefore be set
// before a widget exists, and they survive its destruction and rebuilding.
void TControl::InitWidget() {
  if (widget_->isWindow()) {
    widget_->move(left_, top_);
    widget_->resize(width_, height_);
  } else {
    widget_->setGeometry(left_, top_, width_, height_);
  }
  widget_->setEnabled(enabled_);
  if (!hint_.empty()) widget_->setToolTip(ToQ(hint_));
  SetCursor(cursor_);
  FontChanged();
  ColorChanged();
  // Windows stay hidden here and are shown by a later SetVisible, so a form does not appear merely
  // because something asked for its handle.
  if (!widget_->isWindow()) widget_->setVisible(visible_);
}

// The pointer is cleared before the deletion, so code that runs meanwhile sees a control without a
// widget. The control's fields are kept for the next Handle call.
void TControl::DestroyWidget() {
  DetachBridge();
  QWidget* w = widget_;
  widget_ = nullptr;
  delete w;
}

// --- TWinControl

PLATFORM_CLASS_INFO(TWinControl) {
  c.Property<&TWinControl::tab_order_, &TWinControl::SetTabOrder>("TabOrder").Default(-1);
  c.Property<&TWinControl::tab_stop_, &TWinControl::SetTabStop>("TabStop").Default(0);
  c.Property<&TWinControl::on_enter_, &TWinControl::on_enter_>("OnEnter");
  c.Property<&TWinControl::on_exit_, &TWinControl::on_exit_>("OnExit");
  c.Property<&TWinControl::on_key_down_, &TWinControl::on_key_down_>("OnKeyDown");
  c.Property<&TWinControl::on_key_press_, &TWinControl::on_key_press_>("OnKeyPress");
  c.Property<&TWinControl::on_key_up_, &TWinControl::on_key_up_>("OnKeyUp");
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  Destroying();
  DetachBridge();
  // Child controls go with their parent, last first.
  while (!controls_.empty()) {
    // The child is taken off the list and its parent_ cleared before the deletion, so its
    // destructor does not call RemoveControl on this half-destroyed parent. Reading the list's end
    // afresh each time copes with children whose destruction alters the list.
    TControl* child = controls_.back();
    controls_.pop_back();
    child->parent_ = nullptr;
    delete child;
  }
}

TControl* TWinControl::Controls(int index) const {
  if (index < 0 || index >= ControlCount()) throw EListError(Format(u"List index out of bounds (%d)", {index}));
  return controls_[static_cast<size_t>(index)];
}

// The control's parent_ must already point here, as SetParent arranges, because Handle uses it to
// find the parent widget. If this control has no widget yet, the child's is left for InitWidget to
// make.
void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  if (widget_ != nullptr) {
    control->Handle();
    if (TCustomForm* form = GetParentForm()) form->UpdateTabOrder();
  }
  if (control->Align() != alNone) Realign();
}

void TWinControl::RemoveControl(TControl* control) {
  auto it = std::find(controls_.begin(), controls_.end(), control);
  if (it != controls_.end()) controls_.erase(it);
  // Realigning is pointless while this control is being destroyed, and it would resize children
  // that are about to go.
  if (control->Align() != alNone && !ComponentState().Contains(csDestroying)) Realign();
}

void TWinControl::GetChildren(const TGetChildProc& proc, TComponent* root) {
  // Children owned by a component other than root are left out.
  for (TControl* c : controls_)
    if (c->Owner() == root) proc(c);
}

void TWinControl::InitWidget() {
  // The own widget is set up first because the children are created inside it. They follow in list
  // order, so later children lie on top of earlier ones.
  TControl::InitWidget();
  for (TControl* c : controls_) c->Handle();
}

void TWinControl::DestroyWidget() {
  // Children let go of their widgets first, each detaching its bridge, so that deleting this
  // widget does not take theirs along.
  for (TControl* c : controls_)
    if (c->widget_ != nullptr) c->DestroyWidget();
  TControl::DestroyWidget();
}

// Each pass cuts its controls' space from what is left, whatever their place in the list; within a
// pass, list order decides. In a 200 x 100 area, a top control 20 high and a left one 50 wide
// leave an alClient control at (50, 20), sized 150 x 80. Several alClient controls share the same
// rectangle. alNone and alCustom controls stay put. The flag stops recursion through the
// children's SetBounds.
void TWinControl::Realign() {
  if (aligning_) return;
  aligning_ = true;
  TRect r{0, 0, ClientWidth(), ClientHeight()};
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : controls_) {
      if (c->Align() != pass || !c->Visible()) continue;
      switch (pass) {
        case alTop:
          c->SetBounds(r.Left, r.Top, r.Width(), c->Height());
          // The height is read again after SetBounds, so a control whose OnCanResize refused takes
          // up the space it really has.
          r.Top += c->Height();
          break;
        case alBottom:
          c->SetBounds(r.Left, r.Bottom - c->Height(), r.Width(), c->Height());
          r.Bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(r.Left, r.Top, c->Width(), r.Height());
          r.Left += c->Width();
          break;
        case alRight:
          c->SetBounds(r.Right - c->Width(), r.Top, c->Width(), r.Height());
          r.Right -= c->Width();
          break;
        default:
          c->SetBounds(r.Left, r.Top, r.Width(), r.Height());
      }
    }
  }
  aligning_ = false;
}

bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c != nullptr; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

// Focus on an inner widget or on a child control counts too, unlike in the bridge's key handling,
// where the nearest control must be this very one.
bool TWinControl::Focused() {
  if (widget_ == nullptr) return false;
  QWidget* f = QApplication::focusWidget();
  return f != nullptr && (f == widget_ || widget_->isAncestorOf(f));
}

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  QWidget* w = Handle();
  // Keyboard input reaches a widget just while its window is active, so an inactive window is
  // activated first.
  if (QWidget* window = w->window(); !window->isActiveWindow()) window->activateWindow();
  w->setFocus(Qt::OtherFocusReason);
}

void TWinControl::SetTabOrder(int32_t value) {
  tab_order_ = value;
  if (widget_ != nullptr)
    if (TCustomForm* form = GetParentForm()) form->UpdateTabOrder();
}

// Applies to painted controls alone; widgets of other kinds keep the focus policy they came with.
// With false, a mouse click can still give the focus but Tab passes the control by.
void TWinControl::SetTabStop(bool value) {
  tab_stop_ = value;
  if (widget_ != nullptr && dynamic_cast<TCustomControl*>(this) != nullptr)
    widget_->setFocusPolicy(value ? Qt::StrongFocus : Qt::ClickFocus);
}

// Builds one chain for the whole tree, depth first: siblings by tab order, each followed by its
// own children. With A (1) holding A1, and B (0), the chain is B, A, A1. The stable sort keeps
// siblings with equal values in insertion order. A control without a widget is skipped together
// with its children.
void TWinControl::UpdateTabOrder() {
  std::vector<QWidget*> chain;
  std::function<void(TWinControl*)> walk = [&](TWinControl* parent) {
    std::vector<TWinControl*> wins;
    for (TControl* c : parent->controls_)
      if (auto* w = dynamic_cast<TWinControl*>(c)) wins.push_back(w);
    std::stable_sort(wins.begin(), wins.end(),
                     [](const TWinControl* a, const TWinControl* b) { return a->tab_order_ < b->tab_order_; });
    for (TWinControl* w : wins) {
      if (w->widget_ == nullptr) continue;
      chain.push_back(w->widget_);  // the toolkit skips those Tab cannot reach
      walk(w);
    }
  };
  walk(this);
  for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TWinControl::DoEnter() {
  if (on_enter_) on_enter_(this);
}

void TWinControl::DoExit() {
  if (on_exit_) on_exit_(this);
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (on_key_down_) on_key_down_(this, key, shift);
}

void TWinControl::KeyPress(char16_t& key) {
  if (on_key_press_) on_key_press_(this, key);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (on_key_up_) on_key_up_(this, key, shift);
}

// --- Canvases and painted controls

PLATFORM_CLASS_INFO(TControlCanvas) {}

TControlCanvas::TControlCanvas(TControl* control) : control_(control) {}

TRect TControlCanvas::DeviceRect() const { return TRect{0, 0, control_->Width(), control_->Height()}; }
TControlCanvas::~TControlCanvas() = default;

namespace {

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

}  // namespace

// Tells whether some part of the rectangle would show in the current painting: it must lie within
// the control, touch the region being painted and, if a clip is set, touch one of the clip
// rectangles. Outside a painting there is no region, and the base class decides.
bool TControlCanvas::RectVisible(const TRect& rect) const {
  const QRegion* region = painter_ != nullptr ? control_->PaintRegion() : nullptr;
  if (region == nullptr) return TPainterCanvas::RectVisible(rect);
  const auto to_q = ToQRect;
  const TRect visible = IntersectRect(rect, DeviceRect());
  if (visible.IsEmpty()) return false;
  const QRegion painted = *region & to_q(visible);
  if (!HasClip()) return !painted.isEmpty();
  return std::any_of(ClipRects().begin(), ClipRects().end(),
                     [&](const TRect& r) { return painted.intersects(to_q(r)); });
}

// Asks for more than RectVisible: the rectangle's whole part inside the control must lie in the
// painted region. If the region covers x 0 to 50 of a wider control, a rectangle from 40 to 60 is
// visible but not fully repainted. Without a region, or with nothing inside the control, the
// answer is true.
bool TControlCanvas::RectRepainted(const TRect& rect) const {
  const QRegion* region = painter_ != nullptr ? control_->PaintRegion() : nullptr;
  const TRect inside = IntersectRect(rect, DeviceRect());
  return region == nullptr || inside.IsEmpty() || (QRegion(ToQRect(inside)) - *region).isEmpty();
}

void TControlCanvas::BeginControlPaint(QPainter* painter) {
  // Each painting starts without a clip region: what the last one clipped
  // away (the control was narrower then) is drawable again.
  RestoreClip(1);
  SelectClipRgn(nullptr);
  painter_ = painter;
}
// The painter lives just for one paint event, so the canvas must not keep its pointer afterwards.
void TControlCanvas::EndControlPaint() { painter_ = nullptr; }

namespace {

// Readies `canvas` for painting `control` through `painter` for the length of a scope.
class CanvasPaint {
 public:
  // Font and brush color are reset from the control for each painting, so what a paint handler
  // changed last time does not carry over.
  CanvasPaint(TControlCanvas& canvas, TControl& control, QPainter& painter) : canvas_(canvas) {
    canvas.Font()->Assign(control.Font());
    canvas.Brush()->SetColor(control.Color());
    canvas.BeginControlPaint(&painter);
  }
  // Runs when the painting code throws as well, so the canvas still lets go of the painter.
  ~CanvasPaint() { canvas_.EndControlPaint(); }
  CanvasPaint(const CanvasPaint&) = delete;
  CanvasPaint& operator=(const CanvasPaint&) = delete;

 private:
  TControlCanvas& canvas_;
};

}  // namespace

PLATFORM_CLASS_INFO(TGraphicControl) {}

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner), canvas_(std::make_unique<TControlCanvas>(this)) {}
TGraphicControl::~TGraphicControl() = default;

// Fills no background, unlike TCustomControl, so whatever lies beneath shows through where Paint
// draws nothing.
void TGraphicControl::PaintWidget(QPainter& painter) {
  CanvasPaint paint(*canvas_, *this, painter);
  Paint();
}

PLATFORM_CLASS_INFO(TCustomControl) {
  c.Property<&TCustomControl::on_paint_, &TCustomControl::on_paint_>("OnPaint");
}

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner), canvas_(std::make_unique<TControlCanvas>(this)) {
  // No widget exists yet, so this just stores the flag; InitWidget turns it into a focus policy.
  SetTabStop(true);
}
TCustomControl::~TCustomControl() = default;

void TCustomControl::InitWidget() {
  TWinControl::InitWidget();
  widget_->setFocusPolicy(TabStop() ? Qt::StrongFocus : Qt::ClickFocus);
  // Without tracking, Qt reports mouse moves just while a button is held, and OnMouseMove would
  // miss plain hovering.
  widget_->setMouseTracking(true);
}

void TCustomControl::PaintWidget(QPainter& painter) {
  CanvasPaint paint(*canvas_, *this, painter);
  // CanvasPaint has just set the brush to the control's color, so this clears the area with it
  // before Paint draws on top.
  canvas_->FillRect(TRect{0, 0, Width(), Height()});
  Paint();
}

void TCustomControl::Paint() {
  if (on_paint_) on_paint_(this);
}

PLATFORM_CLASS_INFO(TPaintBox) {
  c.Property<&TPaintBox::on_paint_, &TPaintBox::on_paint_>("OnPaint");
}

TPaintBox::TPaintBox(TComponent* owner) : TGraphicControl(owner) {}

void TPaintBox::Paint() {
  if (on_paint_) on_paint_(this);
}

}  // namespace platform
