// The progress window.
#include "report/model/progress.h"

#include "platform/classes/class_describer.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/std_ctrls.h"
#include "report/model/resources.h"

namespace report {

using namespace platform;

// Builds and drives a borderless, centred window whose controls are all created in code. Execute
// resets the state and shows the window, then the caller's loop calls Tick or SetPosition, which
// move the bar and run the pending messages. A click on the button or Escape arrives through those
// messages and ends in SetTerminated, which sets the flag the caller reads and closes the window.
// The form it was opened over is disabled at creation and enabled again on hiding or destruction.
PLATFORM_CLASS_INFO(TqvxProgress) {}

namespace {

constexpr uint16_t kEscape = 27;

void SetTahoma8(TControl* control) {
  control->SetParentFont(false);
  control->Font()->SetName(u"Tahoma");
  control->Font()->SetSize(8);
}

}  // namespace

TqvxProgress::TqvxProgress(TComponent* owner) : TForm(owner) {
  SetBorderStyle(bsNone);
  SetClientWidth(271);
  SetClientHeight(101);
  TCustomForm::SetPosition(poScreenCenter);
  SetColor(clBtnFace);
  Font()->SetName(u"MS Sans Serif");
  Font()->SetHeight(-11);
  // Lets the form's KeyDown see Escape before the focused control does.
  SetKeyPreview(true);

  panel_ = new TPanel(this);
  panel_->SetName(u"Panel1");
  panel_->SetParent(this);
  panel_->SetAlign(alClient);
  label_ = new TLabel(this);
  label_->SetName(u"LMessage");
  label_->SetParent(panel_);
  label_->SetBounds(16, 11, 237, 20);
  label_->SetAlignment(taCenter);
  SetTahoma8(label_);
  bar_ = new TProgressBar(this);
  bar_->SetName(u"Bar");
  bar_->SetParent(panel_);
  bar_->SetBounds(16, 37, 237, 17);
  bar_->SetStep(1);
  cancel_button_ = new TButton(this);
  cancel_button_->SetName(u"CancelB");
  cancel_button_->SetParent(panel_);
  cancel_button_->SetBounds(100, 64, 75, 25);
  cancel_button_->SetCancel(true);
  cancel_button_->SetModalResult(mrCancel);
  SetTahoma8(cancel_button_);
  cancel_button_->on_click_ = TNotifyEvent::Bind<&TqvxProgress::CancelBClick>(this);

  // The panel fills the form and the label lies on the panel, so handlers on the form alone would
  // miss presses on either.
  for (TControl* surface : {static_cast<TControl*>(this), static_cast<TControl*>(panel_), static_cast<TControl*>(label_)}) {
    surface->on_mouse_down_ = TMouseEvent::Bind<&TqvxProgress::DragStart>(this);
    surface->on_mouse_move_ = TMouseMoveEvent::Bind<&TqvxProgress::DragMove>(this);
  }

  // What the window's creation does.
  cancel_button_->SetCaption(qvxResourceTextById(2));
  // A visible form alone is disabled and remembered. The free notification makes Notification run
  // if that form is destroyed first.
  if (auto* form = dynamic_cast<TCustomForm*>(owner); form != nullptr && form->Visible()) {
    active_form_ = form;
    form->FreeNotification(this);
    form->SetEnabled(false);
  }
  bar_->SetMin(0);
  bar_->SetMax(100);
  bar_->SetPosition(0);
}

// Covers a window destroyed without being hidden; enabling the form a second time does no harm.
TqvxProgress::~TqvxProgress() { EnableActiveForm(); }

void TqvxProgress::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  // Without this, EnableActiveForm would later use a pointer to a destroyed form.
  if (operation == opRemove && component == active_form_) active_form_ = nullptr;
}

void TqvxProgress::EnableActiveForm() {
  if (active_form_ == nullptr || active_form_->ComponentState().Contains(csDestroying)) return;
  active_form_->SetEnabled(true);
}

void TqvxProgress::DoHide() {
  // Enabled before the window goes, since a disabled form cannot take the focus back.
  EnableActiveForm();
  inherited::DoHide();
}

void TqvxProgress::Execute(int32_t max_value, const String& msg, bool canceled, bool progress) {
  // False just clears the flag left by an earlier run; only True closes the window.
  SetTerminated(false);
  cancel_button_->SetVisible(canceled);
  SetShowProgress(progress);
  bar_->SetMin(0);
  bar_->SetPosition(0);
  bar_->SetMax(max_value);
  // Set directly, because SetPosition would raise the window and run messages before it is shown.
  position_ = 0;
  SetMessage(msg);
  Show();
  // Lets the window paint before the caller starts its work.
  Application().ProcessMessages();
}

void TqvxProgress::Tick() {
  // With a maximum of 3, three calls go to 1, 2 and 3; a fourth does nothing and runs no messages.
  if (position_ < bar_->Max() && position_ >= bar_->Min()) SetPosition(position_ + 1);
}

void TqvxProgress::SetPosition(int32_t value) {
  position_ = value;
  bar_->SetPosition(value);
  BringToFront();
  Application().ProcessMessages();
}

void TqvxProgress::SetMessage(const String& value) {
  message_ = value;
  label_->SetCaption(value);
  // Draws the new text at once, as the caller may not process messages for a while.
  label_->Repaint();
}

void TqvxProgress::SetShowProgress(bool value) {
  progress_ = value;
  bar_->SetVisible(value);
  // At 15 the label, 20 high, ends just above the bar at 37; without the bar it moves down towards
  // the middle.
  label_->SetTop(value ? 15 : 35);
}

void TqvxProgress::SetTerminated(bool value) {
  terminated_ = value;
  if (value) Close();
}

void TqvxProgress::CancelBClick(TObject* sender) { SetTerminated(true); }

void TqvxProgress::DragStart(TObject* sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == mbLeft) drag_from_ = TPoint{x, y};
}

void TqvxProgress::DragMove(TObject* sender, TShiftState shift, int32_t x, int32_t y) {
  // The surfaces move with the window, so the offset from the point taken
  // is the distance to move.
  if (!shift.Contains(ssLeft)) return;
  // Grabbed at x = 40 and moved to 55, a window at Left 100 goes to 115. The cursor is then over
  // 40 again, so drag_from_ stays valid for the next move.
  SetBounds(Left() + x - drag_from_.X, Top() + y - drag_from_.Y, Width(), Height());
}

void TqvxProgress::KeyDown(uint16_t& key, TShiftState shift) {
  // Escape counts only while cancelling is offered; zeroing the key stops its further handling.
  if (key == kEscape && cancel_button_->Visible()) {
    key = 0;
    SetTerminated(true);
    return;
  }
  inherited::KeyDown(key, shift);
}

}  // namespace report
