// The print dialog: printer, pages, copies and collation, order, odd or
// even pages, duplex and the print mode with its sheet. On OK the choices
// go into the report's print options and the printer list; a cancel puts
// the previous printer back.
#pragma once

#include "platform/ui/forms.h"
#include "platform/ui/std_ctrls.h"
#include "report/model/printers.h"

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
class TRadioButton;
class TSaveDialog;
class TUpDown;
class TWinControl;
}  // namespace platform

namespace report {

class TqvxReport;

class TqvxPrintDialog : public platform::TForm {
  PLATFORM_CLASS(TqvxPrintDialog, platform::TForm)

 public:
  // Reads the window's layout and runs FormCreate.
  explicit TqvxPrintDialog(platform::TComponent* owner);

  void FormCreate(platform::TObject* sender);
  void FormShow(platform::TObject* sender);
  void FormHide(platform::TObject* sender);
  void FormKeyDown(platform::TObject* sender, uint16_t& key, platform::TShiftState shift);
  void PrintersCBClick(platform::TObject* sender);
  void PrintersCBDrawItem(platform::TWinControl* control, int32_t index, platform::TRect rect,
                          platform::TOwnerDrawState state);
  void PropButtonClick(platform::TObject* sender);
  void PageNumbersEEnter(platform::TObject* sender);
  void PageNumbersRBClick(platform::TObject* sender);
  void CollateCBClick(platform::TObject* sender);
  void CollateLClick(platform::TObject* sender);
  void CopiesPBPaint(platform::TObject* sender);
  void PrintModeCBClick(platform::TObject* sender);
  void PrintModeCBDrawItem(platform::TWinControl* control, int32_t index, platform::TRect rect,
                           platform::TOwnerDrawState state);
  void CopiesEKeyPress(platform::TObject* sender, char16_t& key);

  platform::TButton* OkB = nullptr;
  platform::TButton* CancelB = nullptr;
  platform::TSaveDialog* FileDlg = nullptr;
  platform::TGroupBox* Label12 = nullptr;
  platform::TLabel* WhereL = nullptr;
  platform::TLabel* WhereL1 = nullptr;
  platform::TComboBox* PrintersCB = nullptr;
  platform::TButton* PropButton = nullptr;
  platform::TCheckBox* FileCB = nullptr;
  platform::TGroupBox* Label1 = nullptr;
  platform::TLabel* DescrL = nullptr;
  platform::TRadioButton* AllRB = nullptr;
  platform::TRadioButton* CurPageRB = nullptr;
  platform::TRadioButton* PageNumbersRB = nullptr;
  platform::TEdit* PageNumbersE = nullptr;
  platform::TGroupBox* Label2 = nullptr;
  platform::TLabel* CopiesL = nullptr;
  platform::TImage* CollateImg = nullptr;
  platform::TImage* NonCollateImg = nullptr;
  platform::TPaintBox* CopiesPB = nullptr;
  platform::TEdit* CopiesE = nullptr;
  platform::TCheckBox* CollateCB = nullptr;
  platform::TUpDown* UpDown1 = nullptr;
  platform::TGroupBox* ScaleGB = nullptr;
  platform::TComboBox* PagPageSizeCB = nullptr;
  platform::TLabel* NameL = nullptr;
  platform::TLabel* PagSizeL = nullptr;
  platform::TComboBox* PrintModeCB = nullptr;
  platform::TImageList* PrintModeIL = nullptr;
  platform::TGroupBox* OtherGB = nullptr;
  platform::TLabel* PrintL = nullptr;
  platform::TLabel* DuplexL = nullptr;
  platform::TComboBox* PrintPagesCB = nullptr;
  platform::TComboBox* DuplexCB = nullptr;
  platform::TLabel* OrderL = nullptr;
  platform::TComboBox* OrderCB = nullptr;

  // Set by the caller before ShowModal; ADuplexMode is read back after OK.
  TqvxReport* AReport = nullptr;
  TqvxDuplexMode ADuplexMode = dmNone;

 private:
  // Fills PrintModeIL with the four print modes' pictures.
  void DrawPrintModePictures();
  int OldIndex = -1;
};

// Installs the print dialog as the one printing shows.
void RegisterPrintDialog();

}  // namespace report
