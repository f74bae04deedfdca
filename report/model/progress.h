// TqvxProgress: the small modeless window of long operations (preparing,
// printing, exporting): a message, an optional bar and an optional Cancel
// button. Every change of position processes the pending window messages,
// so a click on Cancel takes effect between two steps of the caller's
// loop, which stops when Terminated becomes True. While the window exists
// the form it was opened over is disabled.
#pragma once

#include <cstdint>

#include "platform/ui/forms.h"

namespace platform {
class TButton;
class TLabel;
class TPanel;
class TProgressBar;
}  // namespace platform

namespace report {

class TqvxProgress : public platform::TForm {
  PLATFORM_CLASS(TqvxProgress, platform::TForm)

 public:
  // `owner` is the form the window is opened over (disabled meanwhile),
  // or any other owner.
  explicit TqvxProgress(platform::TComponent* owner);
  ~TqvxProgress() override;

  // Shows the window with the message, the Cancel button when `canceled`,
  // the bar (0..max_value) when `progress`.
  void Execute(int32_t max_value, const platform::String& msg, bool canceled, bool progress);
  // One step on, while below the bar's maximum.
  void Tick();
  void Reset() { SetPosition(0); }

  [[nodiscard]] bool Terminated() const { return terminated_; }
  // True also closes the window.
  void SetTerminated(bool value);
  [[nodiscard]] int32_t Position() const { return position_; }
  void SetPosition(int32_t value);
  [[nodiscard]] bool ShowProgress() const { return progress_; }
  void SetShowProgress(bool value);
  [[nodiscard]] const platform::String& Message() const { return message_; }
  void SetMessage(const platform::String& value);

  [[nodiscard]] platform::TLabel* LMessage() const { return label_; }
  [[nodiscard]] platform::TProgressBar* Bar() const { return bar_; }
  [[nodiscard]] platform::TButton* CancelB() const { return cancel_button_; }

 protected:
  void DoHide() override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  void KeyDown(uint16_t& key, platform::TShiftState shift) override;

 private:
  void CancelBClick(platform::TObject* sender);
  // The window is dragged by any point, as by a caption.
  void DragStart(platform::TObject* sender, platform::TMouseButton button, platform::TShiftState shift, int32_t x,
                 int32_t y);
  void DragMove(platform::TObject* sender, platform::TShiftState shift, int32_t x, int32_t y);
  void EnableActiveForm();

  platform::TPanel* panel_ = nullptr;
  platform::TLabel* label_ = nullptr;
  platform::TProgressBar* bar_ = nullptr;
  platform::TButton* cancel_button_ = nullptr;
  platform::TCustomForm* active_form_ = nullptr;
  bool terminated_ = false;
  int32_t position_ = 0;
  platform::String message_;
  bool progress_ = false;
  platform::TPoint drag_from_{};
};

}  // namespace report
