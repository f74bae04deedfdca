// Forms: top-level windows read from their stored definitions, with
// create, show, close and destroy handlers, modeless and modal showing;
// scroll boxes; data modules.
//
// A form class T is made with Application().CreateForm(ref) or
// CreateForm<T>(owner): the object is constructed, then InitializeForm
// reads the stored definition built into the program under the class's
// name (when there is one) and runs OnCreate. Handlers named in the
// definition are the form class's published methods.
#pragma once

#include <memory>

#include "platform/ui/controls.h"

class QScrollBar;

namespace platform {

enum TPosition : uint8_t {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter,
};
PLATFORM_TYPEINFO(TPosition);
enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
// Of the class library's form styles only "stays on top" means anything
// here (no MDI windows).
enum TFormStyle : uint8_t { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
PLATFORM_TYPEINFO(TFormBorderStyle);
enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
PLATFORM_TYPEINFO(TWindowState);

// A scroll bar of a scrolling control: the scrolled extent and position in pixels.
class TControlScrollBar : public TPersistent {
  PLATFORM_CLASS(TControlScrollBar, TPersistent)

 public:
  TControlScrollBar(class TScrollingWinControl* control, bool vertical);
  [[nodiscard]] int32_t Position() const;
  void SetPosition(int32_t value);
  [[nodiscard]] int32_t Range() const { return range_; }
  void SetRange(int32_t value);
  [[nodiscard]] bool Visible() const { return visible_; }
  void SetVisible(bool value);
  [[nodiscard]] int32_t Increment() const { return increment_; }
  void SetIncrement(int32_t value);

 private:
  friend class TScrollingWinControl;
  friend class TScrollBox;
  TScrollingWinControl* control_;
  bool vertical_;
  int32_t range_ = 0;
  int32_t position_ = 0;
  int32_t increment_ = 8;
  bool visible_ = true;
};

class TScrollingWinControl : public TWinControl {
  PLATFORM_CLASS(TScrollingWinControl, TWinControl)

 public:
  explicit TScrollingWinControl(TComponent* owner);
  ~TScrollingWinControl() override;
  [[nodiscard]] TControlScrollBar* HorzScrollBar() const { return horz_.get(); }
  [[nodiscard]] TControlScrollBar* VertScrollBar() const { return vert_.get(); }
  // Scrolls so that `control` is in view.
  void ScrollInView(TControl* control);

 protected:
  friend class TControlScrollBar;
  // The toolkit's scroll bars of the widget, when it scrolls.
  virtual QScrollBar* WidgetScrollBar(bool vertical) { return nullptr; }
  // The scrolled extent changed.
  virtual void UpdateScrollRange() {}

 private:
  std::unique_ptr<TControlScrollBar> horz_;
  std::unique_ptr<TControlScrollBar> vert_;
};

// A scrolling container: children beyond its client area are reached by scrolling.
class TScrollBox : public TScrollingWinControl {
  PLATFORM_CLASS(TScrollBox, TScrollingWinControl)

 public:
  explicit TScrollBox(TComponent* owner);
  ~TScrollBox() override;
  [[nodiscard]] int32_t ClientWidth() const override;
  [[nodiscard]] int32_t ClientHeight() const override;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  QWidget* ClientWidget() override { return inner_; }
  void InitWidget() override;
  QScrollBar* WidgetScrollBar(bool vertical) override;
  void UpdateScrollRange() override;
  void InsertControl(TControl* control) override;

 private:
  QWidget* inner_ = nullptr;
  TBevelCut border_ = bvLowered;
};

class TCustomForm : public TScrollingWinControl {
  PLATFORM_CLASS(TCustomForm, TScrollingWinControl)

 public:
  // A form without stored definition (CreateNew); InitializeForm reads one.
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;
  void BeforeDestruction() override;

  // Reads the stored definition built in under the class's name (when
  // there is one), then runs OnCreate.
  void InitializeForm();
  // Reads a definition in text form into this form, then runs OnCreate.
  void InitializeForm(const String& definition);

  void SetVisible(bool value) override;
  // Shows the form and waits until its ModalResult is set or it is closed;
  // returns ModalResult (mrCancel after Close). Raises EInvalidOperation
  // "Cannot make a visible window modal" for a visible form.
  TModalResult ShowModal();
  // OnCloseQuery, then OnClose with caHide (caFree for a form that is not
  // the main form only when OnClose says so); closing the main form ends the
  // application. During ShowModal it sets ModalResult to mrCancel instead.
  void Close();
  // Frees the form once the handlers now running have returned.
  void Release();
  [[nodiscard]] bool CloseQuery();
  [[nodiscard]] bool Modal() const { return modal_; }

  [[nodiscard]] TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult value) { modal_result_ = value; }
  [[nodiscard]] TCanvas* Canvas() const { return canvas_.get(); }
  [[nodiscard]] TPosition Position() const { return position_; }
  void SetPosition(TPosition value) { position_ = value; }
  [[nodiscard]] TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle value);
  [[nodiscard]] TFormStyle FormStyle() const { return form_style_; }
  // fsStayOnTop keeps the window above the others.
  void SetFormStyle(TFormStyle value);
  [[nodiscard]] TWindowState WindowState() const;
  void SetWindowState(TWindowState value);
  [[nodiscard]] bool KeyPreview() const { return key_preview_; }
  void SetKeyPreview(bool value) { key_preview_ = value; }
  // Enter pressed in `focused` clicks the default button (or the focused
  // button), Escape the cancel button; true when a button took the key.
  bool DialogKey(TWinControl* focused, uint16_t key);
  // The control that gets the focus when the form is shown.
  [[nodiscard]] TWinControl* ActiveControl() const { return active_control_; }
  void SetActiveControl(TWinControl* value) { active_control_ = value; }

  TNotifyEvent on_activate_;
  TCloseEvent on_close_;
  TCloseQueryEvent on_close_query_;
  TNotifyEvent on_create_;
  TNotifyEvent on_deactivate_;
  TNotifyEvent on_destroy_;
  TNotifyEvent on_hide_;
  TNotifyEvent on_paint_;
  TNotifyEvent on_show_;

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void InitWidget() override;
  void TextChanged() override;
  bool WidgetEvent(QEvent* event) override;
  void PaintWidget(QPainter& painter) override;
  void Notification(TComponent* component, TOperation operation) override;

  virtual void DoCreate();
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& action);
  virtual void Activate();
  virtual void Deactivate();
  virtual void Paint();

 private:
  void ApplyWindowFlags();
  void CloseModal();

  std::unique_ptr<TControlCanvas> canvas_;
  TModalResult modal_result_ = mrNone;
  TPosition position_ = poDesigned;
  TFormBorderStyle border_style_ = bsSizeable;
  TFormStyle form_style_ = fsNormal;
  TWindowState window_state_ = wsNormal;
  TWinControl* active_control_ = nullptr;
  int32_t pixels_per_inch_ = 96;
  int32_t text_height_ = 13;
  bool key_preview_ = false;
  bool modal_ = false;
  bool positioned_ = false;
  bool old_create_order_ = false;
};

class TForm : public TCustomForm {
  PLATFORM_CLASS(TForm, TCustomForm)

 public:
  explicit TForm(TComponent* owner);
};

// A container of non-visual components read from a stored definition.
class TDataModule : public TComponent {
  PLATFORM_CLASS(TDataModule, TComponent)

 public:
  explicit TDataModule(TComponent* owner);
  ~TDataModule() override;
  void BeforeDestruction() override;
  // As TCustomForm::InitializeForm.
  void InitializeForm();
  void InitializeForm(const String& definition);

  TNotifyEvent on_create_;
  TNotifyEvent on_destroy_;
};

// A form of class T owned by `owner`, its definition read and OnCreate run.
template <typename T>
T* CreateForm(TComponent* owner) {
  auto* form = new T(owner);
  form->InitializeForm();
  return form;
}

// Registers the window classes with the class registry for the component
// reader; InitializeForm calls it.
void RegisterUiClasses();

}  // namespace platform
