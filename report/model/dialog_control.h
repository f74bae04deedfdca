// TqvxDialogControl: a report object wrapping a control of the windowing
// layer, for dialog pages that ask the user for parameters before a report
// is prepared. Bounds, visibility, caption, colour, font and hints are
// passed on to the control; a control placed on no dialog page or other
// control lives on the hidden parent form (qvxParentForm). Concrete
// controls derive from it and hand their control to SetControl.
#pragma once

#include <memory>

#include "platform/classes/event.h"
#include "platform/ui/controls.h"
#include "report/model/report_component.h"

namespace platform {
class TForm;
}  // namespace platform

namespace report {

class TqvxDialogControl : public TqvxReportComponent {
  PLATFORM_CLASS(TqvxDialogControl, TqvxReportComponent)

 public:
  explicit TqvxDialogControl(platform::TComponent* owner);
  ~TqvxDialogControl() override;

  // The box of the control with its caption, at the object's absolute
  // position; scale and offset are not applied.
  void Draw(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
            Extended offset_y) override;

  void SetLeft(Extended value) override;
  void SetTop(Extended value) override;
  void SetWidth(Extended value) override;
  void SetHeight(Extended value) override;
  void SetVisible(bool value) override;
  void SetParentFont(bool value) override;
  void SetParent(TqvxComponent* value) override;
  // A caption that shows the name follows a rename.
  void SetName(const platform::String& value) override;

  [[nodiscard]] platform::TControl* Control() const { return control_.get(); }
  [[nodiscard]] platform::String Caption() const;
  void SetCaption(const platform::String& value);
  [[nodiscard]] platform::TColor Color() const;
  void SetColor(platform::TColor value);
  [[nodiscard]] bool Enabled() const;
  void SetEnabled(bool value);
  [[nodiscard]] platform::String Hint() const;
  void SetHint(const platform::String& value);
  [[nodiscard]] bool ShowHint() const;
  void SetShowHint(bool value);
  // The tab stop of a windowed control; True for others.
  [[nodiscard]] bool TabStop() const;
  void SetTabStop(bool value);

  TqvxNotifyEvent OnClick;
  TqvxNotifyEvent OnDblClick;
  TqvxNotifyEvent OnEnter;
  TqvxNotifyEvent OnExit;
  TqvxKeyEvent OnKeyDown;
  TqvxKeyEvent OnKeyUp;
  TqvxKeyPressEvent OnKeyPress;
  TqvxMouseEvent OnMouseDown;
  TqvxMouseEvent OnMouseUp;
  TqvxMouseMoveEvent OnMouseMove;
  platform::TNotifyEvent OnActivate;

 protected:
  // Takes the control and gives it the object's bounds, font and window.
  void SetControl(std::unique_ptr<platform::TControl> control);
  void FontChanged(platform::TObject* sender) override;

 private:
  void PlaceControl();

  std::unique_ptr<platform::TControl> control_;
};

// The hidden form on which dialog controls without another window live;
// made on first use (needs the application's toolkit).
[[nodiscard]] platform::TForm* qvxParentForm();
// Takes every control off the hidden form (at the report engine's end).
void qvxReleaseParentFormControls();

}  // namespace report
