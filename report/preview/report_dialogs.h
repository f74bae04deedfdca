// The report engine's small windows: page settings of a prepared page, the
// search dialog, the password prompt, the run-time window of a dialog page
// and the question about duplicate objects of an inherited report.
#pragma once

#include <array>
#include <cstdint>

#include "platform/ui/forms.h"
#include "report/model/page.h"

namespace platform {
class TButton;
class TCheckBox;
class TComboBox;
class TEdit;
class TGroupBox;
class TImage;
class TImageList;
class TLabel;
class TPaintBox;
class TPanel;
class TRadioButton;
}  // namespace platform

namespace report {

class TqvxReport;
class TqvxReportPage;

// The units of the designer's settings ("Units" of Form.TqvxDesignerForm).
enum TqvxDesignerUnits : uint8_t { duCM, duInches, duPixels, duChars };

class TqvxPageSettingsForm : public platform::TForm {
  PLATFORM_CLASS(TqvxPageSettingsForm, platform::TForm)

 public:
  explicit TqvxPageSettingsForm(platform::TComponent* owner);

  void FormShow(platform::TObject* sender);
  void FormHide(platform::TObject* sender);
  void PortraitRBClick(platform::TObject* sender);
  void SizeCBClick(platform::TObject* sender);
  void WidthEChange(platform::TObject* sender);
  void FormKeyDown(platform::TObject* sender, uint16_t& key, platform::TShiftState shift);

  [[nodiscard]] TqvxReportPage* Page() const { return FPage; }
  void SetPage(TqvxReportPage* value) { FPage = value; }
  [[nodiscard]] TqvxReport* Report() const { return FReport; }
  void SetReport(TqvxReport* value) { FReport = value; }
  // The settings are to go to every page of the report.
  [[nodiscard]] bool NeedRebuild() const;
  [[nodiscard]] TqvxDesignerUnits Units() const { return FUnits; }

  platform::TButton* OKB = nullptr;
  platform::TButton* CancelB = nullptr;
  platform::TGroupBox* SizeL = nullptr;
  platform::TLabel* WidthL = nullptr;
  platform::TLabel* HeightL = nullptr;
  platform::TLabel* UnitL1 = nullptr;
  platform::TLabel* UnitL2 = nullptr;
  platform::TEdit* WidthE = nullptr;
  platform::TEdit* HeightE = nullptr;
  platform::TComboBox* SizeCB = nullptr;
  platform::TGroupBox* OrientationL = nullptr;
  platform::TImage* PortraitImg = nullptr;
  platform::TImage* LandscapeImg = nullptr;
  platform::TRadioButton* PortraitRB = nullptr;
  platform::TRadioButton* LandscapeRB = nullptr;
  platform::TGroupBox* MarginsL = nullptr;
  platform::TLabel* LeftL = nullptr;
  platform::TLabel* TopL = nullptr;
  platform::TLabel* RightL = nullptr;
  platform::TLabel* BottomL = nullptr;
  platform::TLabel* UnitL3 = nullptr;
  platform::TLabel* UnitL4 = nullptr;
  platform::TLabel* UnitL5 = nullptr;
  platform::TLabel* UnitL6 = nullptr;
  platform::TEdit* MarginLeftE = nullptr;
  platform::TEdit* MarginTopE = nullptr;
  platform::TEdit* MarginRightE = nullptr;
  platform::TEdit* MarginBottomE = nullptr;
  platform::TGroupBox* OtherL = nullptr;
  platform::TRadioButton* ApplyToCurRB = nullptr;
  platform::TRadioButton* ApplyToAllRB = nullptr;

 private:
  [[nodiscard]] platform::String ToUnits(platform::Extended mm) const;
  [[nodiscard]] platform::Extended FromUnits(const platform::String& text) const;
  void ShowOrientationPicture();

  TqvxReportPage* FPage = nullptr;
  TqvxReport* FReport = nullptr;
  TqvxDesignerUnits FUnits = duCM;
  bool FUpdating = false;
};

class TqvxSearchDialog : public platform::TForm {
  PLATFORM_CLASS(TqvxSearchDialog, platform::TForm)

 public:
  explicit TqvxSearchDialog(platform::TComponent* owner);

  void FormCreate(platform::TObject* sender);
  void FormShow(platform::TObject* sender);
  void FormHide(platform::TObject* sender);
  void FormKeyDown(platform::TObject* sender, uint16_t& key, platform::TShiftState shift);
  void FormActivate(platform::TObject* sender);

  platform::TPanel* ReplacePanel = nullptr;
  platform::TLabel* ReplaceL = nullptr;
  platform::TEdit* ReplaceE = nullptr;
  platform::TPanel* Panel2 = nullptr;
  platform::TLabel* TextL = nullptr;
  platform::TEdit* TextE = nullptr;
  platform::TPanel* Panel3 = nullptr;
  platform::TButton* OkB = nullptr;
  platform::TButton* CancelB = nullptr;
  platform::TGroupBox* SearchL = nullptr;
  platform::TCheckBox* CaseCB = nullptr;
  platform::TCheckBox* TopCB = nullptr;
};

class TqvxPasswordForm : public platform::TForm {
  PLATFORM_CLASS(TqvxPasswordForm, platform::TForm)

 public:
  explicit TqvxPasswordForm(platform::TComponent* owner);

  void FormCreate(platform::TObject* sender);

  platform::TButton* OkB = nullptr;
  platform::TButton* CancelB = nullptr;
  platform::TEdit* PasswordE = nullptr;
  platform::TLabel* PasswordL = nullptr;
  platform::TImage* Image1 = nullptr;
};

// The window a dialog page builds at run time and puts its controls on.
class TqvxDialogForm : public TqvxCustomDialogForm {
  PLATFORM_CLASS(TqvxDialogForm, TqvxCustomDialogForm)

 public:
  // An owner whose Tag is 318 makes the window thread-safe; the owner does
  // not own the window either way.
  explicit TqvxDialogForm(platform::TComponent* a_owner);

  // Refuses to close; the dialog page puts its own handler in place.
  void FormCloseQuery(platform::TObject* sender, bool& can_close);

  [[nodiscard]] bool ThreadSafe() const { return FThreadSafe; }

 protected:
  // A move or resize of the shown window calls OnModify afterwards.
  bool WidgetEvent(QEvent* event) override;

 private:
  bool FThreadSafe = false;
  // The bounds OnModify last reported.
  std::array<int32_t, 4> FShownBounds{};
};

class TqvxInheritErrorForm : public platform::TForm {
  PLATFORM_CLASS(TqvxInheritErrorForm, platform::TForm)

 public:
  explicit TqvxInheritErrorForm(platform::TComponent* owner);

  void FormCreate(platform::TObject* sender);
  void PaintBox1Paint(platform::TObject* sender);

  platform::TButton* OkB = nullptr;
  platform::TButton* CancelB = nullptr;
  platform::TLabel* MessageL = nullptr;
  platform::TRadioButton* DeleteRB = nullptr;
  platform::TRadioButton* RenameRB = nullptr;
  platform::TPaintBox* PaintBox1 = nullptr;
  platform::TImageList* ImageList1 = nullptr;
};

// Registers the window classes of this library and installs the print
// dialog for printing and TqvxDialogForm as the dialog pages' window.
void RegisterReportDialogs();

}  // namespace report
