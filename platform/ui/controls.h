// The control hierarchy: TControl (position, size, caption, font, colour,
// visibility, mouse events), TWinControl (children, focus, tab order, key
// events), TGraphicControl and TCustomControl (painted through a canvas).
//
// A control keeps its state in its own fields and makes its toolkit widget
// only when one is needed (shown, measured, painted, given focus), so that
// forms can be read and changed without a display. Positions and sizes are
// pixels relative to the parent's client area. Handlers run on the main
// thread; an exception leaving one goes to the application's exception
// handler.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classes/component.h"
#include "platform/classes/control_events.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/painter_canvas.h"

class QEvent;
class QWidget;
class QPainter;
class QRegion;

namespace platform {

class TWinControl;
class TCustomForm;
class TPopupMenu;
class ControlBridge;

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
PLATFORM_TYPEINFO(TAlign);
enum TBevelCut : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };
PLATFORM_TYPEINFO(TBevelCut);
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
PLATFORM_TYPEINFO(TAlignment);

using TCursor = int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crSQLWait = -17;
inline constexpr TCursor crHandPoint = -21;

// The screen's table of an application's own cursors: the picture (an XPM
// image: two or three colours, "None" for transparent) and its hot spot
// installed under a positive number; a control whose Cursor is that number
// shows it. The data must outlive the program (a static table).
void SetScreenCursor(TCursor id, const char* const* xpm, int hot_x, int hot_y);

using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrAll = 8;
inline constexpr TModalResult mrNoToAll = 9;
inline constexpr TModalResult mrYesToAll = 10;

// Virtual-key codes of key events (letters and digits are their upper-case characters).
inline constexpr uint16_t VK_BACK = 8, VK_TAB = 9, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17,
                          VK_MENU = 18, VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34,
                          VK_END = 35, VK_HOME = 36, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40,
                          VK_INSERT = 45, VK_DELETE = 46, VK_F1 = 112;

// Wheel turns: `wheel_delta` is 120 per notch, positive away from the user.
using TMouseWheelEvent =
    Event<void(TObject* sender, TShiftState shift, int32_t wheel_delta, TPoint mouse_pos, bool& handled)>;
PLATFORM_TYPEINFO(TMouseWheelEvent);

class TControl : public TComponent {
  PLATFORM_CLASS(TControl, TComponent)

 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  [[nodiscard]] TWinControl* Parent() const { return parent_; }
  // Moves the control into `value` (nil removes it from its parent).
  virtual void SetParent(TWinControl* value);

  [[nodiscard]] int32_t Left() const { return left_; }
  [[nodiscard]] int32_t Top() const { return top_; }
  [[nodiscard]] int32_t Width() const { return width_; }
  [[nodiscard]] int32_t Height() const { return height_; }
  void SetLeft(int32_t value) { SetBounds(value, top_, width_, height_); }
  void SetTop(int32_t value) { SetBounds(left_, value, width_, height_); }
  void SetWidth(int32_t value) { SetBounds(left_, top_, value, height_); }
  void SetHeight(int32_t value) { SetBounds(left_, top_, width_, value); }
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  [[nodiscard]] TRect BoundsRect() const { return TRect{left_, top_, left_ + width_, top_ + height_}; }
  [[nodiscard]] virtual int32_t ClientWidth() const { return width_; }
  [[nodiscard]] virtual int32_t ClientHeight() const { return height_; }
  virtual void SetClientWidth(int32_t value) { SetWidth(value); }
  virtual void SetClientHeight(int32_t value) { SetHeight(value); }

  [[nodiscard]] bool Visible() const { return visible_; }
  virtual void SetVisible(bool value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible and every parent visible.
  [[nodiscard]] bool Showing() const;
  [[nodiscard]] bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool value);

  [[nodiscard]] const String& Caption() const { return caption_; }
  void SetCaption(const String& value);
  [[nodiscard]] TColor Color() const { return color_; }
  void SetColor(TColor value);
  [[nodiscard]] bool ParentColor() const { return parent_color_; }
  void SetParentColor(bool value);
  [[nodiscard]] TFont* Font() const { return font_.get(); }
  void SetFont(TFont* value) { font_->Assign(value); }
  [[nodiscard]] bool ParentFont() const { return parent_font_; }
  void SetParentFont(bool value);
  [[nodiscard]] const String& Hint() const { return hint_; }
  void SetHint(const String& value);
  [[nodiscard]] bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool value) { show_hint_ = value; }
  [[nodiscard]] TAlign Align() const { return align_; }
  void SetAlign(TAlign value);
  [[nodiscard]] TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor value);
  // The menu a right click (or the menu key) pops up.
  [[nodiscard]] TPopupMenu* PopupMenu() const { return popup_menu_; }
  void SetPopupMenu(TPopupMenu* value);

  // Repaints later / now.
  void Invalidate();
  void Repaint();
  void BringToFront();

  // Runs the click as a user's click does (OnClick).
  virtual void Click();

  // The form the control sits on; nullptr when it has none.
  [[nodiscard]] TCustomForm* GetParentForm() const;
  // Point conversions between the control's client area and the screen.
  [[nodiscard]] TPoint ClientToScreen(TPoint point);
  [[nodiscard]] TPoint ScreenToClient(TPoint point);

  // The toolkit widget, made (with the toolkit started) on first use.
  QWidget* Handle();
  [[nodiscard]] bool HandleAllocated() const { return widget_ != nullptr; }

  // The event slots, published as OnClick, OnDblClick and so on; host code
  // assigns them directly.
  TNotifyEvent on_click_;
  TNotifyEvent on_dbl_click_;
  TMouseEvent on_mouse_down_;
  TMouseMoveEvent on_mouse_move_;
  TMouseEvent on_mouse_up_;
  TMouseWheelEvent on_mouse_wheel_;
  TNotifyEvent on_resize_;
  TCanResizeEvent on_can_resize_;

  // While the control paints: the part of it being painted (in its own
  // pixels); nullptr outside painting.
  [[nodiscard]] const QRegion* PaintRegion() const { return paint_region_; }

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* value) override;

 protected:
  friend class ControlBridge;
  friend class TWinControl;

  // Makes the widget as a child of `parent` (a window when nil).
  virtual QWidget* CreateWidget(QWidget* parent);
  // Pushes the control's state into the new widget.
  virtual void InitWidget();
  // Reads back the state the user can change, then lets the widget go.
  virtual void DestroyWidget();
  // Where the control's text goes when the caption changes.
  virtual void TextChanged();
  virtual void FontChanged();
  virtual void ColorChanged();
  // The parent's font or colour changed.
  void ParentFontChanged();
  void ParentColorChanged();
  // Whether a mouse press and release over the control is a click (the
  // controls whose widget reports clicks itself answer false).
  [[nodiscard]] virtual bool ClicksOnMouseUp() const { return true; }

  virtual void DblClick();
  virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual bool DoMouseWheel(TShiftState shift, int32_t wheel_delta, TPoint mouse_pos);
  virtual void Resize();
  // Called from the widget's paint event.
  virtual void PaintWidget(QPainter& painter);
  // Any other widget event, after the common ones; true consumes it.
  virtual bool WidgetEvent(QEvent* event);
  void Notification(TComponent* component, TOperation operation) override;

  // Stops the widget's events and signals reaching the control.
  void DetachBridge();
  // The widget's size or position changed (by the user or a layout).
  void WidgetMoved(int32_t left, int32_t top, int32_t width, int32_t height);

  QWidget* widget_ = nullptr;
  std::unique_ptr<ControlBridge> bridge_;

 private:
  TWinControl* parent_ = nullptr;
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool visible_ = true;
  bool enabled_ = true;
  String caption_;
  TColor color_ = clBtnFace;
  bool parent_color_ = true;
  std::unique_ptr<TFont> font_;
  bool parent_font_ = true;
  bool copying_font_ = false;
  String hint_;
  bool show_hint_ = false;
  TAlign align_ = alNone;
  TCursor cursor_ = crDefault;
  TPopupMenu* popup_menu_ = nullptr;
  bool mouse_pressed_ = false;
  const QRegion* paint_region_ = nullptr;

  void FontChangedEvent(TObject* sender);
};

class TWinControl : public TControl {
  PLATFORM_CLASS(TWinControl, TControl)

 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  [[nodiscard]] int ControlCount() const { return static_cast<int>(controls_.size()); }
  [[nodiscard]] TControl* Controls(int index) const;
  // Whether the control or one of its children holds the input focus.
  [[nodiscard]] bool Focused();
  // Gives the control the input focus; EInvalidOperation "Cannot focus a
  // disabled or invisible window" when it cannot take it.
  virtual void SetFocus();
  [[nodiscard]] bool CanFocus() const;
  [[nodiscard]] int32_t TabOrder() const { return tab_order_; }
  void SetTabOrder(int32_t value);
  [[nodiscard]] bool TabStop() const { return tab_stop_; }
  void SetTabStop(bool value);

  // Lays out the aligned children in the client area.
  void Realign();
  // Chains the focus order of the controls inside by TabOrder.
  void UpdateTabOrder();

  TNotifyEvent on_enter_;
  TNotifyEvent on_exit_;
  TKeyEvent on_key_down_;
  TKeyPressEvent on_key_press_;
  TKeyEvent on_key_up_;

  void GetChildren(const TGetChildProc& proc, TComponent* root) override;

 protected:
  friend class TControl;
  friend class ControlBridge;

  void InitWidget() override;
  void DestroyWidget() override;
  // The widget children are placed in (a page's or a scroll box's inner area).
  virtual QWidget* ClientWidget() { return widget_; }
  // Called when a child joins or leaves.
  virtual void InsertControl(TControl* control);
  virtual void RemoveControl(TControl* control);

  virtual void DoEnter();
  virtual void DoExit();
  virtual void KeyDown(uint16_t& key, TShiftState shift);
  virtual void KeyPress(char16_t& key);
  virtual void KeyUp(uint16_t& key, TShiftState shift);

  std::vector<TControl*> controls_;  // not owned

 private:  // not owned
  int32_t tab_order_ = -1;
  bool tab_stop_ = false;
  bool aligning_ = false;
};

// The canvas of a control: valid while the control paints (inside Paint or
// OnPaint); outside painting it draws nothing.
class TControlCanvas : public TPainterCanvas {
  PLATFORM_CLASS(TControlCanvas, TPainterCanvas)

 public:
  explicit TControlCanvas(TControl* control);
  ~TControlCanvas() override;
  [[nodiscard]] TRect DeviceRect() const override;
  // Also false for a rectangle outside the part of the control being
  // painted (the rest of it keeps its pixels).
  [[nodiscard]] bool RectVisible(const TRect& rect) const override;
  // Whether the part being repainted holds all of the rectangle that lies
  // on the control (so that it is drawn anew as a whole).
  [[nodiscard]] bool RectRepainted(const TRect& rect) const;
  // Draws through `painter` until EndControlPaint, starting without a clip
  // region.
  void BeginControlPaint(QPainter* painter);
  void EndControlPaint();

 protected:
  QPainter* BeginPaint() override { return painter_; }
  void EndPaint() override {}
  QImage* DeviceImage() override { return nullptr; }

 private:
  TControl* control_;
  QPainter* painter_ = nullptr;
};

// A control without children painted through its canvas (a paint box, a
// label, a speed button).
class TGraphicControl : public TControl {
  PLATFORM_CLASS(TGraphicControl, TControl)

 public:
  explicit TGraphicControl(TComponent* owner);
  ~TGraphicControl() override;
  [[nodiscard]] TCanvas* Canvas() const { return canvas_.get(); }

 protected:
  // Draws the control on Canvas; the base does nothing.
  virtual void Paint() {}
  void PaintWidget(QPainter& painter) override;

 private:
  std::unique_ptr<TControlCanvas> canvas_;
};

// The base of controls that draw themselves: override Paint, and the mouse,
// key and wheel methods, or assign the events.
class TCustomControl : public TWinControl {
  PLATFORM_CLASS(TCustomControl, TWinControl)

 public:
  explicit TCustomControl(TComponent* owner);
  ~TCustomControl() override;
  [[nodiscard]] TCanvas* Canvas() const { return canvas_.get(); }

  TNotifyEvent on_paint_;

 protected:
  // Draws the control on Canvas (filled with Color before); the base calls OnPaint.
  virtual void Paint();
  void PaintWidget(QPainter& painter) override;
  void InitWidget() override;

 private:
  std::unique_ptr<TControlCanvas> canvas_;
};

// A graphic control that leaves its drawing to OnPaint.
class TPaintBox : public TGraphicControl {
  PLATFORM_CLASS(TPaintBox, TGraphicControl)

 public:
  explicit TPaintBox(TComponent* owner);
  TNotifyEvent on_paint_;

 protected:
  void Paint() override;
};

}  // namespace platform
