// Forms, scroll boxes and data modules.
#include "platform/ui/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <functional>

#include "platform/classes/class_describer.h"
#include "platform/classes/embedded_stream.h"
#include "platform/classes/reader.h"
#include "platform/ui/application.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/ui_internal.h"

namespace platform {

// Builds forms, scroll boxes and data modules on Qt widgets, and lets much of their state be set
// before a widget exists. Setters such as those for scroll range and border style store the value
// and leave the widget alone until there is one; InitWidget and the first showing then apply what
// was stored. A definition is read into the finished object before OnCreate runs, because the
// reading is what fills in the event handlers. Closing asks the query handler and then the close
// handler: Close does so at once for a modeless form, while a modal form only records a result
// that the modal loop's condition acts on. Window events lead back into the same methods, so the
// window's close button and a call to Close take one path.
PLATFORM_ENUM_INFO(TPosition, "poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
                   "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter")
PLATFORM_ENUM_INFO(TFormBorderStyle, "bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin")
PLATFORM_ENUM_INFO(TFormStyle, "fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop")
PLATFORM_ENUM_INFO(TWindowState, "wsNormal", "wsMinimized", "wsMaximized")

namespace {

// Reads the definition built in under the component's class name, when there is one.
void ReadOwnDefinition(TComponent* root) {
  // The reader finds component classes through the registry, so they must be registered before
  // anything is read.
  RegisterUiClasses();
  const void* data = nullptr;
  std::size_t size = 0;
  // The lookup only tests whether a definition exists; data and size are not used further. A class
  // without one is left as its constructor made it, and the caller still runs OnCreate.
  if (FindEmbeddedData(root->ClassName(), data, size)) ReadComponentRes(root->ClassName(), root);
}

// A window brought back from minimised while a modal window keeps it from
// input: the modal window comes back with it, in the state it had before
// (maximised stays maximised), and takes the activation; else nothing on
// the screen would answer clicks.
void BringBackModalWindow(const QWidget* restored) {
  QWidget* modal = QApplication::activeModalWidget();
  // Nothing is done when no modal window is active, when the restored window is itself the modal
  // one, when the modal window is hidden, or when it blocks only some windows. ShowModal sets
  // ApplicationModal, so its forms pass the last test.
  if (modal == nullptr || modal == restored || !modal->isVisible() || modal->windowModality() != Qt::ApplicationModal)
    return;
  // Only the minimised bit is cleared: a state of minimised plus maximised becomes maximised,
  // where showNormal would lose it.
  if (modal->isMinimized()) modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
  modal->raise();
  modal->activateWindow();
}

// Unlike ReadOwnDefinition this has no existence test: the text given is always parsed.
void ReadDefinition(TComponent* root, const String& definition) {
  RegisterUiClasses();
  ObjectTextToComponent(definition, root);
}

}  // namespace

// --- Scrolling

PLATFORM_CLASS_INFO(TControlScrollBar) {
  // The defaults here equal the field initialisers in the header (8, 0, 0 and true). Keep the two
  // in step when changing either.
  c.Property<&TControlScrollBar::increment_, &TControlScrollBar::SetIncrement>("Increment").Default(8);
  c.Property<&TControlScrollBar::Position, &TControlScrollBar::SetPosition>("Position").Default(0);
  c.Property<&TControlScrollBar::range_, &TControlScrollBar::SetRange>("Range").Default(0);
  c.Property<&TControlScrollBar::visible_, &TControlScrollBar::SetVisible>("Visible").Default(1);
}

TControlScrollBar::TControlScrollBar(TScrollingWinControl* control, bool vertical)
    : control_(control), vertical_(vertical) {}

// The live bar is asked first, since the user can scroll without going through SetPosition;
// position_ serves only while there is no bar.
int32_t TControlScrollBar::Position() const {
  if (QScrollBar* bar = control_->WidgetScrollBar(vertical_)) return bar->value();
  return position_;
}

void TControlScrollBar::SetPosition(int32_t value) {
  // position_ keeps the requested value, while QScrollBar clamps to its own range. With a bar
  // maximum of 300, SetPosition(500) stores 500 but Position() then returns 300. Negative values
  // become 0.
  position_ = std::max(0, value);
  if (QScrollBar* bar = control_->WidgetScrollBar(vertical_)) bar->setValue(position_);
}

void TControlScrollBar::SetRange(int32_t value) {
  range_ = std::max(0, value);
  // Before the widget exists a scroll box ignores this call; its InitWidget makes it again with
  // the stored range.
  control_->UpdateScrollRange();
}

void TControlScrollBar::SetVisible(bool value) {
  visible_ = value;
  control_->UpdateScrollRange();
}

void TControlScrollBar::SetIncrement(int32_t value) {
  increment_ = value;
  if (QScrollBar* bar = control_->WidgetScrollBar(vertical_)) bar->setSingleStep(value);
}

PLATFORM_CLASS_INFO(TScrollingWinControl) {
  // The bars have no setter because the control creates and owns them.
  c.Property<&TScrollingWinControl::HorzScrollBar>("HorzScrollBar");
  c.Property<&TScrollingWinControl::VertScrollBar>("VertScrollBar");
}

// The bars receive a pointer to a control still under construction, which works because their
// constructor only stores it. A descendant that does not override WidgetScrollBar, such as a form,
// has bars that merely hold numbers.
TScrollingWinControl::TScrollingWinControl(TComponent* owner)
    : TWinControl(owner),
      horz_(std::make_unique<TControlScrollBar>(this, false)),
      vert_(std::make_unique<TControlScrollBar>(this, true)) {}

TScrollingWinControl::~TScrollingWinControl() = default;

// Moves each axis by the least amount that shows the edge out of view, testing the left or top
// edge first. With a client width of 185 and position 0, a control spanning 200 to 260 gives 260 -
// 185 = 75. The bounds are compared directly with scroll positions, so they must be in the
// scrolled area's coordinates. Null is ignored.
void TScrollingWinControl::ScrollInView(TControl* control) {
  if (control == nullptr) return;
  const TRect r = control->BoundsRect();
  if (r.Left < horz_->Position()) horz_->SetPosition(r.Left);
  else if (r.Right > horz_->Position() + ClientWidth()) horz_->SetPosition(r.Right - ClientWidth());
  if (r.Top < vert_->Position()) vert_->SetPosition(r.Top);
  else if (r.Bottom > vert_->Position() + ClientHeight()) vert_->SetPosition(r.Bottom - ClientHeight());
}

PLATFORM_CLASS_INFO(TScrollBox) {}

TScrollBox::TScrollBox(TComponent* owner) : TScrollingWinControl(owner) {
  SetBounds(0, 0, 185, 41);
  SetColor(clWindow);
}

TScrollBox::~TScrollBox() = default;

// The viewport is what remains beside any scroll bars on display, so this can be less than
// Width(). The cast relies on CreateWidget making a QScrollArea.
int32_t TScrollBox::ClientWidth() const {
  if (widget_ != nullptr) return static_cast<QScrollArea*>(widget_)->viewport()->width();
  return Width();
}

int32_t TScrollBox::ClientHeight() const {
  if (widget_ != nullptr) return static_cast<QScrollArea*>(widget_)->viewport()->height();
  return Height();
}

QWidget* TScrollBox::CreateWidget(QWidget* parent) {
  auto* area = new QScrollArea(parent);
  inner_ = new QWidget;
  // The scroll area takes ownership of the inner widget, so inner_ is a plain pointer that must
  // not be deleted here.
  area->setWidget(inner_);
  // UpdateScrollRange sizes the inner widget itself; a resizable one would be sized by the scroll
  // area instead.
  area->setWidgetResizable(false);
  return area;
}

void TScrollBox::InitWidget() {
  TScrollingWinControl::InitWidget();
  UpdateScrollRange();
  // position_ is read directly because Position() would now ask the new bar rather than return the
  // stored value. The range is updated first since the bar clamps what it is given.
  HorzScrollBar()->SetPosition(HorzScrollBar()->position_);
  VertScrollBar()->SetPosition(VertScrollBar()->position_);
}

QScrollBar* TScrollBox::WidgetScrollBar(bool vertical) {
  if (widget_ == nullptr) return nullptr;
  auto* area = static_cast<QScrollArea*>(widget_);
  return vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
}

void TScrollBox::InsertControl(TControl* control) {
  TScrollingWinControl::InsertControl(control);
  UpdateScrollRange();
}

// The inner area spans the scroll bars' ranges and every child.
void TScrollBox::UpdateScrollRange() {
  if (widget_ == nullptr) return;
  auto* area = static_cast<QScrollArea*>(widget_);
  int32_t w = HorzScrollBar()->Range();
  int32_t h = VertScrollBar()->Range();
  for (TControl* c : controls_) {
    w = std::max(w, c->Left() + c->Width());
    h = std::max(h, c->Top() + c->Height());
  }
  // With a Range of 300 and a child at 250 that is 100 wide, the width becomes 350. The viewport's
  // size is the lower limit, so the inner area fills the box even when there is little in it.
  inner_->resize(std::max(w, area->viewport()->width()), std::max(h, area->viewport()->height()));
  area->setHorizontalScrollBarPolicy(HorzScrollBar()->Visible() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(VertScrollBar()->Visible() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

// --- Forms

PLATFORM_CLASS_INFO(TCustomForm) {
  c.Property<&TCustomForm::ClientWidth, &TCustomForm::SetClientWidth>("ClientWidth");
  c.Property<&TCustomForm::ClientHeight, &TCustomForm::SetClientHeight>("ClientHeight");
  c.Property<&TCustomForm::border_style_, &TCustomForm::SetBorderStyle>("BorderStyle").Default(bsSizeable);
  c.Property<&TCustomForm::form_style_, &TCustomForm::SetFormStyle>("FormStyle").Default(fsNormal);
  c.Property<&TCustomForm::key_preview_, &TCustomForm::key_preview_>("KeyPreview").Default(0);
  c.Property<&TCustomForm::old_create_order_, &TCustomForm::old_create_order_>("OldCreateOrder").Default(0);
  c.Property<&TCustomForm::pixels_per_inch_, &TCustomForm::pixels_per_inch_>("PixelsPerInch");
  c.Property<&TCustomForm::position_, &TCustomForm::SetPosition>("Position").Default(poDesigned);
  c.Property<&TCustomForm::text_height_, &TCustomForm::text_height_>("TextHeight");
  c.Property<&TCustomForm::WindowState, &TCustomForm::SetWindowState>("WindowState").Default(wsNormal);
  c.Property<&TCustomForm::active_control_, &TCustomForm::SetActiveControl>("ActiveControl");
  c.Property<&TCustomForm::on_activate_, &TCustomForm::on_activate_>("OnActivate");
  c.Property<&TCustomForm::on_close_, &TCustomForm::on_close_>("OnClose");
  c.Property<&TCustomForm::on_close_query_, &TCustomForm::on_close_query_>("OnCloseQuery");
  c.Property<&TCustomForm::on_create_, &TCustomForm::on_create_>("OnCreate");
  c.Property<&TCustomForm::on_deactivate_, &TCustomForm::on_deactivate_>("OnDeactivate");
  c.Property<&TCustomForm::on_destroy_, &TCustomForm::on_destroy_>("OnDestroy");
  c.Property<&TCustomForm::on_hide_, &TCustomForm::on_hide_>("OnHide");
  c.Property<&TCustomForm::on_paint_, &TCustomForm::on_paint_>("OnPaint");
  c.Property<&TCustomForm::on_show_, &TCustomForm::on_show_>("OnShow");
}

TCustomForm::TCustomForm(TComponent* owner)
    : TScrollingWinControl(owner), canvas_(std::make_unique<TControlCanvas>(this)) {
  // A form starts hidden, so creating one shows nothing until SetVisible(true).
  TControl::SetVisible(false);
  SetBounds(0, 0, 320, 240);
}

TCustomForm::~TCustomForm() { Destroying(); }

void TCustomForm::BeforeDestruction() {
  Guarded([&] {
    // OnDestroy runs ahead of the base class's own steps.
    if (on_destroy_) on_destroy_(this);
  });
  TScrollingWinControl::BeforeDestruction();
}

void TCustomForm::InitializeForm() {
  ReadOwnDefinition(this);
  // This must follow the reading: on_create_ is itself a property that the definition sets.
  DoCreate();
}

void TCustomForm::InitializeForm(const String& definition) {
  ReadDefinition(this, definition);
  DoCreate();
}

void TCustomForm::DoCreate() {
  if (on_create_) on_create_(this);
}

// The parent passed in is ignored, as a form is always a top-level window.
QWidget* TCustomForm::CreateWidget(QWidget*) {
  auto* w = new TPaintWidget(this, nullptr);
  w->setAutoFillBackground(true);
  return w;
}

void TCustomForm::InitWidget() {
  TScrollingWinControl::InitWidget();
  widget_->setWindowTitle(ToQ(Caption()));
  // Border and form styles set before the widget existed were only stored; this applies them.
  ApplyWindowFlags();
  UpdateTabOrder();
}

void TCustomForm::ApplyWindowFlags() {
  if (widget_ == nullptr) return;
  Qt::WindowFlags flags = Qt::Window;
  switch (border_style_) {
    case bsNone:
      flags |= Qt::FramelessWindowHint;
      break;
    case bsDialog:
      flags = Qt::Dialog;
      break;
    case bsToolWindow:
    case bsSizeToolWin:
      flags = Qt::Tool;
      break;
    default:
      break;
  }
  if (form_style_ == fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  // Visibility has to be noted before the flags change, because setWindowFlags hides the window
  // and it would otherwise stay hidden.
  const bool shown = widget_->isVisible();
  widget_->setWindowFlags(flags);  // hides the window
  if (shown) widget_->show();
  // These three border styles do not let the user resize the window, so its size is fixed at the
  // present one.
  if (border_style_ == bsSingle || border_style_ == bsDialog || border_style_ == bsToolWindow)
    widget_->setFixedSize(Width(), Height());
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value) {
  border_style_ = value;
  ApplyWindowFlags();
}

void TCustomForm::SetFormStyle(TFormStyle value) {
  // An unchanged style returns early, which spares a visible window being hidden and shown again.
  if (value == form_style_) return;
  form_style_ = value;
  ApplyWindowFlags();
}

// An existing window is asked for its state, since the user or the window manager can change it
// without SetWindowState.
TWindowState TCustomForm::WindowState() const {
  if (widget_ == nullptr) return window_state_;
  if (widget_->isMinimized()) return wsMinimized;
  if (widget_->isMaximized()) return wsMaximized;
  return wsNormal;
}

void TCustomForm::SetWindowState(TWindowState value) {
  window_state_ = value;
  // A hidden form only remembers the state; SetVisible applies it once the form is visible.
  if (widget_ == nullptr || !Visible()) return;
  switch (value) {
    case wsMinimized:
      widget_->showMinimized();
      break;
    case wsMaximized: {
      // Equal left and right edges mean that no bounds are saved. Maximising twice therefore keeps
      // the first bounds instead of replacing them with the screen's.
      if (normal_bounds_.Right == normal_bounds_.Left) {
        normal_bounds_ = TRect{Left(), Top(), Left() + Width(), Top() + Height()};
      }
      // Without a window manager nobody resizes the window: it takes the
      // screen's work area itself (before the state, which a later resize
      // would clear).
      if (const QScreen* screen = widget_->screen()) {
        const QRect area = screen->availableGeometry();
        SetBounds(area.x(), area.y(), area.width(), area.height());
      }
      widget_->showMaximized();
      break;
    }
    default:
      widget_->showNormal();
      if (normal_bounds_.Right != normal_bounds_.Left) {
        // Saved bounds of {100, 50, 500, 350} are restored as position 100, 50 and size 400 by
        // 300. Clearing them lets the next maximise save new ones.
        const TRect r = normal_bounds_;
        normal_bounds_ = TRect{};
        SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
      }
  }
}

void TCustomForm::TextChanged() {
  if (widget_ != nullptr) widget_->setWindowTitle(ToQ(Caption()));
}

void TCustomForm::SetVisible(bool value) {
  if (!value) {
    TControl::SetVisible(false);
    return;
  }
  QWidget* w = Handle();
  // Placement happens only at the first showing, so a form that was moved, hidden and shown again
  // stays where it was. All four centring positions use the primary screen's work area: a 320 by
  // 240 form in a 1920 by 1040 area at the origin goes to 800, 400.
  if (!positioned_) {
    positioned_ = true;
    if (position_ == poScreenCenter || position_ == poDesktopCenter || position_ == poMainFormCenter ||
        position_ == poOwnerFormCenter) {
      if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        SetBounds(area.x() + (area.width() - Width()) / 2, area.y() + (area.height() - Height()) / 2, Width(),
                  Height());
      }
    }
  }
  TControl::SetVisible(true);
  // This must come after the form is made visible, as SetWindowState applies nothing to a hidden
  // form.
  if (window_state_ != wsNormal) SetWindowState(window_state_);
  w->raise();
  w->activateWindow();
  if (active_control_ != nullptr && active_control_->CanFocus()) active_control_->SetFocus();
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || modal_) throw EInvalidOperation("Cannot make a visible window modal");
  QWidget* w = Handle();
  // Qt applies a change of modality only when a window is next shown, so it is set before Show;
  // visible forms are refused above.
  w->setWindowModality(Qt::ApplicationModal);
  modal_result_ = mrNone;
  modal_ = true;
  // Shared by the normal and the exception path, so that a handler's exception does not leave the
  // window blocking the application.
  auto restore = [&] {
    modal_ = false;
    if (widget_ != nullptr) {
      widget_->hide();
      widget_->setWindowModality(Qt::NonModal);
    }
  };
  try {
    Show();
    // The condition ends the loop when it returns true. CloseModal may reset the result, so it is
    // tested again afterwards: with mrOk set and OnCloseQuery refusing, the result returns to
    // mrNone and the form stays open. Hiding the form also ends the loop, with whatever result is
    // then set.
    MainLoop().RunModal([&] {
      if (modal_result_ != mrNone) CloseModal();
      return modal_result_ != mrNone || !Visible();
    });
  } catch (...) {
    restore();
    throw;
  }
  restore();
  // restore hides only the widget; this brings the control's own visible flag into line, so that
  // the form can be shown modally again.
  TControl::SetVisible(false);
  return modal_result_;
}

// A modal result was set: the close handlers may still refuse.
void TCustomForm::CloseModal() {
  TCloseAction action = caHide;
  if (!CloseQuery()) {
    action = caNone;
  } else {
    DoClose(action);
  }
  // Only caNone keeps the form open. The other actions, caFree included, just end the modal loop,
  // and the caller still owns the form.
  if (action == caNone) modal_result_ = mrNone;
}

bool TCustomForm::CloseQuery() {
  bool can_close = true;
  if (on_close_query_) on_close_query_(this, can_close);
  return can_close;
}

void TCustomForm::DoClose(TCloseAction& action) {
  if (on_close_) on_close_(this, action);
}

void TCustomForm::Close() {
  // The handlers are not run here: the modal loop's condition sees the result and calls
  // CloseModal, which asks them once.
  if (modal_) {
    modal_result_ = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  const bool main_form = Application().MainForm() == this;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  // For the main form every action but caNone ends the application, so caFree and caMinimize have
  // no effect of their own.
  if (main_form) {
    TControl::SetVisible(false);
    Application().Terminate();
    return;
  }
  switch (action) {
    case caFree:
      Release();
      break;
    case caMinimize:
      SetWindowState(wsMinimized);
      break;
    default:
      Hide();
  }
}

void TCustomForm::Release() {
  Hide();
  // The widget's guard tells whether the form was freed meanwhile.
  QPointer<QWidget> guard(Handle());
  // Freeing is posted because Release may be called from one of the form's own handlers, which
  // still needs the object when it returns. The guard is tested before this is used, as the form
  // may be gone by then.
  MainLoop().Post([this, guard] {
    if (!guard.isNull()) Free();
  });
}

bool TCustomForm::WidgetEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Close:
      // The window's close button: the form decides, the toolkit does not close it.
      event->ignore();
      Close();
      return true;
    case QEvent::Show:
      // Spontaneous events come from the window system, for example on minimising and restoring.
      // OnShow and OnHide run only for showing and hiding done by the program.
      if (!static_cast<QShowEvent*>(event)->spontaneous()) {
        DoShow();
      } else if (widget_->isMinimized()) {
        // Back on the screen, restored by the window manager without the
        // toolkit seeing the state change: the state follows the screen
        // (and the state change brings back the modal window).
        widget_->setWindowState(widget_->windowState() & ~Qt::WindowMinimized);
      }
      return false;
    case QEvent::Hide:
      if (!static_cast<QHideEvent*>(event)->spontaneous()) DoHide();
      return false;
    case QEvent::WindowActivate:
      Activate();
      return false;
    case QEvent::WindowDeactivate:
      Deactivate();
      return false;
    case QEvent::WindowStateChange: {
      const bool was_minimized = static_cast<QWindowStateChangeEvent*>(event)->oldState().testFlag(Qt::WindowMinimized);
      WindowStateChanged();
      if (was_minimized && widget_ != nullptr && !widget_->isMinimized()) BringBackModalWindow(widget_);
      return false;
    }
    default:
      return false;
  }
}

bool TCustomForm::DialogKey(TWinControl* focused, uint16_t key) {
  if (key != VK_RETURN && key != VK_ESCAPE) return false;
  // Enter in a memo is left to the memo as a line break; Escape there still reaches the cancel
  // button.
  if (key == VK_RETURN && dynamic_cast<TMemo*>(focused) != nullptr) return false;
  // A focused button takes Enter ahead of the default button.
  if (key == VK_RETURN)
    if (auto* button = dynamic_cast<TButton*>(focused)) {
      button->Click();
      return true;
    }
  TButton* target = nullptr;
  // Searches depth first in child order and stops at the first match. A hidden or disabled
  // container is skipped with everything inside it, so a default button on a hidden panel is not
  // clicked.
  std::function<void(TWinControl*)> find = [&](TWinControl* parent) {
    for (int i = 0; i < parent->ControlCount() && target == nullptr; ++i) {
      TControl* c = parent->Controls(i);
      if (!c->Visible() || !c->Enabled()) continue;
      if (auto* b = dynamic_cast<TButton*>(c); b != nullptr && (key == VK_RETURN ? b->Default() : b->Cancel()))
        target = b;
      else if (auto* w = dynamic_cast<TWinControl*>(c))
        find(w);
    }
  };
  find(this);
  if (target == nullptr) return false;
  target->Click();
  return true;
}

void TCustomForm::DoShow() {
  if (on_show_) on_show_(this);
}

void TCustomForm::DoHide() {
  if (on_hide_) on_hide_(this);
}

void TCustomForm::Activate() {
  if (on_activate_) on_activate_(this);
}

void TCustomForm::Deactivate() {
  if (on_deactivate_) on_deactivate_(this);
}

void TCustomForm::PaintWidget(QPainter& painter) {
  if (!on_paint_) return;
  canvas_->Font()->Assign(Font());
  canvas_->Brush()->SetColor(Color());
  canvas_->BeginControlPaint(&painter);
  // The destructor ends the painting even when OnPaint throws, so the canvas does not keep a
  // painter that is valid only during this paint event.
  struct End {
    TControlCanvas& c;
    ~End() { c.EndControlPaint(); }
  } end{*canvas_};
  Paint();
}

void TCustomForm::Paint() {
  if (on_paint_) on_paint_(this);
}

void TCustomForm::Notification(TComponent* component, TOperation operation) {
  TScrollingWinControl::Notification(component, operation);
  // Without this, SetVisible would try to focus a control that has been removed.
  if (operation == opRemove && component == active_control_) active_control_ = nullptr;
}

PLATFORM_CLASS_INFO(TForm) {}

TForm::TForm(TComponent* owner) : TCustomForm(owner) {}

// --- Data modules

PLATFORM_CLASS_INFO(TDataModule) {
  c.Property<&TDataModule::on_create_, &TDataModule::on_create_>("OnCreate");
  c.Property<&TDataModule::on_destroy_, &TDataModule::on_destroy_>("OnDestroy");
}

TDataModule::TDataModule(TComponent* owner) : TComponent(owner) {}
TDataModule::~TDataModule() = default;

void TDataModule::BeforeDestruction() {
  Guarded([&] {
    if (on_destroy_) on_destroy_(this);
  });
  TComponent::BeforeDestruction();
}

void TDataModule::InitializeForm() {
  ReadOwnDefinition(this);
  // As with forms, the handler is known only after the definition has been read.
  if (on_create_) on_create_(this);
}

void TDataModule::InitializeForm(const String& definition) {
  ReadDefinition(this, definition);
  if (on_create_) on_create_(this);
}

}  // namespace platform
