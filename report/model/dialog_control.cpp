// Dialog controls.
#include "report/model/dialog_control.h"
#include "report/model/page.h"

#include "platform/classes/class_describer.h"
#include "platform/core/math.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/pen.h"
#include "platform/ui/forms.h"

namespace report {

using namespace platform;

// Joins a report component to a windowing control that it owns. Position, size, visibility and
// font are held by the component and pushed to the control on each change, while caption, colour,
// hint and enabled state live in the control itself. SetControl takes the control over, brings it
// up to date and lets PlaceControl choose its parent window. Without a control the component still
// works: setters skip it and getters give fixed answers. A control with neither a usable container
// nor a page window sits on one shared form.
PLATFORM_CLASS_INFO(TqvxDialogControl) {
  c.Property<&TqvxComponent::Left, &TqvxComponent::SetLeft>("Left");
  c.Property<&TqvxComponent::Top, &TqvxComponent::SetTop>("Top");
  c.Property<&TqvxComponent::Width, &TqvxComponent::SetWidth>("Width");
  c.Property<&TqvxComponent::Height, &TqvxComponent::SetHeight>("Height");
  c.Property<&TqvxComponent::Font, &TqvxComponent::SetFont>("Font").Stored<&TqvxComponent::IsFontStored>();
  c.Property<&TqvxComponent::GroupIndex, &TqvxComponent::SetGroupIndex>("GroupIndex").Default(0);
  c.Property<&TqvxComponent::ParentFont, &TqvxComponent::SetParentFont>("ParentFont").Default(1);
  c.Property<&TqvxDialogControl::Enabled, &TqvxDialogControl::SetEnabled>("Enabled").Default(1);
  c.Property<&TqvxDialogControl::Hint, &TqvxDialogControl::SetHint>("Hint");
  c.Property<&TqvxDialogControl::ShowHint, &TqvxDialogControl::SetShowHint>("ShowHint");
  c.Property<&TqvxComponent::Visible, &TqvxComponent::SetVisible>("Visible").Default(1);
}

namespace {

// Report coordinates may have fractions, control bounds are whole: 10.6 becomes 11.
int32_t RoundInt(Extended value) { return static_cast<int32_t>(Round(value)); }

// The window of a dialog page, nil for other parents.
TWinControl* DialogPageForm(TqvxComponent* parent) {
  // A page whose window does not exist also yields null, so its controls go to the shared form.
  auto* page = dynamic_cast<TqvxDialogPage*>(parent);
  return page != nullptr ? page->DialogForm() : nullptr;
}

// Returns the pointer by reference, so one caller can fill it and another can look at it without
// creating the form.
TForm*& ParentFormSlot() {
  static TForm* form = nullptr;
  return form;
}

}  // namespace

TqvxDialogControl::TqvxDialogControl(TComponent* owner) : TqvxReportComponent(owner) {}

TqvxDialogControl::~TqvxDialogControl() {
  // The report component goes first (leaving its parent without moving the
  // control anywhere), then the control.
  TqvxReportComponent::SetParent(nullptr);
  // Must precede the reset: objects held by this one may have placed their controls inside this
  // control.
  Clear();
  control_.reset();
}

// Takes ownership and destroys the former control; null leaves the component without one.
void TqvxDialogControl::SetControl(std::unique_ptr<TControl> control) {
  control_ = std::move(control);
  if (control_ == nullptr) return;
  // Values set while there was no control reached only the component, so they are all pushed now.
  control_->SetBounds(RoundInt(Left()), RoundInt(Top()), RoundInt(Width()), RoundInt(Height()));
  control_->SetVisible(Visible());
  control_->SetFont(Font());
  // Switched off before placement, so the new parent's font does not replace the one just set.
  control_->SetParentFont(false);
  PlaceControl();
}

// A parent counts as container only if its own control is a windowed one. Otherwise the page's
// window is tried, then the shared form, which also serves a null parent.
void TqvxDialogControl::PlaceControl() {
  if (control_ == nullptr) return;
  TqvxComponent* parent = Parent();
  if (auto* holder = dynamic_cast<TqvxDialogControl*>(parent);
      holder != nullptr && dynamic_cast<TWinControl*>(holder->Control()) != nullptr) {
    control_->SetParent(static_cast<TWinControl*>(holder->Control()));
  } else if (TWinControl* page_form = DialogPageForm(parent)) {
    control_->SetParent(page_form);
  } else {
    control_->SetParent(qvxParentForm());
  }
}

void TqvxDialogControl::SetParent(TqvxComponent* value) {
  // The component's parent has to change first, because PlaceControl reads it back.
  inherited::SetParent(value);
  PlaceControl();
}

void TqvxDialogControl::SetLeft(Extended value) {
  inherited::SetLeft(value);
  // Reads the stored value back instead of using the argument, so the control follows what the
  // component really holds. The other three bounds do the same.
  if (control_ != nullptr) control_->SetLeft(RoundInt(Left()));
}

void TqvxDialogControl::SetTop(Extended value) {
  inherited::SetTop(value);
  if (control_ != nullptr) control_->SetTop(RoundInt(Top()));
}

void TqvxDialogControl::SetWidth(Extended value) {
  inherited::SetWidth(value);
  if (control_ != nullptr) control_->SetWidth(RoundInt(Width()));
}

void TqvxDialogControl::SetHeight(Extended value) {
  inherited::SetHeight(value);
  if (control_ != nullptr) control_->SetHeight(RoundInt(Height()));
}

void TqvxDialogControl::SetVisible(bool value) {
  inherited::SetVisible(value);
  if (control_ != nullptr) control_->SetVisible(value);
}

void TqvxDialogControl::SetParentFont(bool value) {
  inherited::SetParentFont(value);
  if (control_ != nullptr) control_->SetParentFont(value);
}

void TqvxDialogControl::FontChanged(TObject* sender) {
  inherited::FontChanged(sender);
  if (control_ != nullptr) control_->SetFont(Font());
}

void TqvxDialogControl::SetName(const String& value) {
  // Decided before the name changes, as the comparison needs the old one. A control named and
  // captioned "Button1" takes the new name as caption; one captioned "OK" keeps its text. While
  // loading, the caption is left alone.
  const bool follow = control_ != nullptr && control_->Caption() == Name() && !IsLoading();
  inherited::SetName(value);
  if (follow) control_->SetCaption(Name());
}

String TqvxDialogControl::Caption() const { return control_ != nullptr ? control_->Caption() : String(); }
void TqvxDialogControl::SetCaption(const String& value) {
  // Without a control the value is dropped, not remembered; the same holds for colour, enabled
  // state and hints.
  if (control_ != nullptr) control_->SetCaption(value);
}
TColor TqvxDialogControl::Color() const { return control_ != nullptr ? control_->Color() : clBtnFace; }
void TqvxDialogControl::SetColor(TColor value) {
  if (control_ != nullptr) control_->SetColor(value);
}
// True without a control, in line with the published default.
bool TqvxDialogControl::Enabled() const { return control_ == nullptr || control_->Enabled(); }
void TqvxDialogControl::SetEnabled(bool value) {
  if (control_ != nullptr) control_->SetEnabled(value);
}
String TqvxDialogControl::Hint() const { return control_ != nullptr ? control_->Hint() : String(); }
void TqvxDialogControl::SetHint(const String& value) {
  if (control_ != nullptr) control_->SetHint(value);
}
bool TqvxDialogControl::ShowHint() const { return control_ != nullptr && control_->ShowHint(); }
void TqvxDialogControl::SetShowHint(bool value) {
  if (control_ != nullptr) control_->SetShowHint(value);
}

// Controls without a window of their own answer true as well, and the setter passes them by.
bool TqvxDialogControl::TabStop() const {
  auto* win = dynamic_cast<TWinControl*>(control_.get());
  return win == nullptr || win->TabStop();
}

void TqvxDialogControl::SetTabStop(bool value) {
  if (auto* win = dynamic_cast<TWinControl*>(control_.get())) win->SetTabStop(value);
}

void TqvxDialogControl::Draw(TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                             Extended offset_y) {
  // The windowing layer cannot paint a control into a bitmap: the control's
  // box is drawn with its caption.
  const int32_t x = RoundInt(AbsLeft());
  const int32_t y = RoundInt(AbsTop());
  const TRect box = Rect(x, y, x + RoundInt(Width()), y + RoundInt(Height()));
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(clBtnFace);
  canvas->FillRect(box);
  // FrameRect paints with the brush, so the brush takes the shadow colour after the face has been
  // filled.
  canvas->Brush()->SetColor(clBtnShadow);
  canvas->FrameRect(box);
  const String caption = Caption();
  if (caption.empty()) return;
  canvas->Font()->Assign(Font());
  // A clear brush keeps the text from painting a background over the face.
  canvas->Brush()->SetStyle(bsClear);
  // One pixel in from each side, so that long text does not cover the frame.
  const TRect clip = Rect(box.Left + 1, box.Top + 1, box.Right - 1, box.Bottom - 1);
  // Centred in the box: a width of 100 and a text of 40 start it 30 from the left. A text wider
  // than the box gets a negative offset and is cut at both ends.
  canvas->TextRect(clip, box.Left + (box.Right - box.Left - canvas->TextWidth(caption)) / 2,
                   box.Top + (box.Bottom - box.Top - canvas->TextHeight(caption)) / 2, caption);
}

// Made on first use, without an owner; later calls return the same form.
TForm* qvxParentForm() {
  TForm*& form = ParentFormSlot();
  if (form == nullptr) {
    form = new TForm(nullptr);
    form->SetName(u"qvxParentForm");
  }
  return form;
}

void qvxReleaseParentFormControls() {
  // Looks at the slot directly, so that releasing does not create a form just to empty it. The
  // loop below takes index 0 each time because detaching a control shortens the list. The controls
  // are detached, not deleted: their dialog controls own them.
  TForm* form = ParentFormSlot();
  if (form == nullptr) return;
  while (form->ControlCount() > 0) form->Controls(0)->SetParent(nullptr);
}

}  // namespace report
