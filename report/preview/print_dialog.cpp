// The print dialog.
#include "report/preview/print_dialog.h"

#include <algorithm>
#include <utility>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/string_list.h"
#include "platform/core/numconv.h"
#include "platform/core/path_str.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_list.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/std_ctrls.h"
#include "report/engine/preview_pages.h"
#include "report/engine/printing.h"
#include "report/model/report.h"
#include "report/model/report_options.h"
#include "report/model/resources.h"
#include "report/preview/custom_controls.h"

namespace report {

using namespace platform;

// Shows the modal print dialog and turns the choices made in it into the report's print options.
// The window is built from the layout text, which names its event handlers by the strings
// registered here. The constructor runs FormCreate, which finds the controls and fills the boxes;
// the caller then sets AReport and ADuplexMode, FormShow loads them into the controls, and
// FormHide checks and stores the result. Picking a printer changes the shared printer list at
// once, so OldIndex keeps the earlier choice for a cancel.
PLATFORM_CLASS_INFO(TqvxPrintDialog) {
  // The layout refers to handlers by these strings, as in OnClick = PrintersCBClick, so renaming a
  // handler means changing both places together.
  c.Method<&TqvxPrintDialog::FormCreate>("FormCreate");
  c.Method<&TqvxPrintDialog::FormShow>("FormShow");
  c.Method<&TqvxPrintDialog::FormHide>("FormHide");
  c.Method<&TqvxPrintDialog::FormKeyDown>("FormKeyDown");
  c.Method<&TqvxPrintDialog::PrintersCBClick>("PrintersCBClick");
  c.Method<&TqvxPrintDialog::PrintersCBDrawItem>("PrintersCBDrawItem");
  c.Method<&TqvxPrintDialog::PropButtonClick>("PropButtonClick");
  c.Method<&TqvxPrintDialog::PageNumbersEEnter>("PageNumbersEEnter");
  c.Method<&TqvxPrintDialog::PageNumbersRBClick>("PageNumbersRBClick");
  c.Method<&TqvxPrintDialog::CollateCBClick>("CollateCBClick");
  c.Method<&TqvxPrintDialog::CollateLClick>("CollateLClick");
  c.Method<&TqvxPrintDialog::CopiesPBPaint>("CopiesPBPaint");
  c.Method<&TqvxPrintDialog::PrintModeCBClick>("PrintModeCBClick");
  c.Method<&TqvxPrintDialog::PrintModeCBDrawItem>("PrintModeCBDrawItem");
  c.Method<&TqvxPrintDialog::CopiesEKeyPress>("CopiesEKeyPress");
}

namespace {

constexpr uint16_t kF1 = 0x70;
// Number 9 is A4 in the Windows paper numbering. It is looked up with PaperIndex, as a paper's
// position depends on the printer.
constexpr int32_t kPaperA4 = 9;
// The printer picture of the preview button strip.
constexpr int32_t kPrinterImage = 2;

// FormCreate looks the controls up by the object names used here. Captions are absent because
// FormCreate sets them from the resources. KeyPreview lets the form see F1 before the focused
// control does. The buttons' ModalResult values 1 and 2 are mrOk and mrCancel, which FormHide
// tests.
const char16_t* const kLayout = uR"(object qvxPrintDialog: TqvxPrintDialog
  BorderStyle = bsDialog
  ClientWidth = 557
  ClientHeight = 333
  Color = clBtnFace
  Font.Height = -11
  Font.Name = 'Tahoma'
  KeyPreview = True
  Position = poScreenCenter
  OnCreate = FormCreate
  OnHide = FormHide
  OnKeyDown = FormKeyDown
  OnShow = FormShow
  object Label12: TGroupBox
    Left = 4
    Top = 4
    Width = 549
    Height = 85
    object NameL: TLabel
      Left = 12
      Top = 24
      Width = 60
      Height = 13
    end
    object WhereL: TLabel
      Left = 12
      Top = 52
      Width = 60
      Height = 13
    end
    object WhereL1: TLabel
      Left = 80
      Top = 52
      Width = 300
      Height = 13
    end
    object PrintersCB: TComboBox
      Left = 80
      Top = 20
      Width = 325
      Height = 22
      Style = csOwnerDrawFixed
      ItemHeight = 16
      OnClick = PrintersCBClick
      OnDrawItem = PrintersCBDrawItem
    end
    object PropButton: TButton
      Left = 416
      Top = 19
      Width = 120
      Height = 25
      OnClick = PropButtonClick
    end
    object FileCB: TCheckBox
      Left = 416
      Top = 52
      Width = 120
      Height = 17
    end
  end
  object Label1: TGroupBox
    Left = 4
    Top = 92
    Width = 273
    Height = 129
    object AllRB: TRadioButton
      Left = 12
      Top = 20
      Width = 150
      Height = 17
      Checked = True
    end
    object CurPageRB: TRadioButton
      Left = 12
      Top = 40
      Width = 150
      Height = 17
    end
    object PageNumbersRB: TRadioButton
      Left = 12
      Top = 60
      Width = 70
      Height = 17
      OnClick = PageNumbersRBClick
    end
    object PageNumbersE: TEdit
      Left = 84
      Top = 58
      Width = 177
      Height = 21
      OnEnter = PageNumbersEEnter
    end
    object DescrL: TLabel
      Left = 12
      Top = 84
      Width = 249
      Height = 39
      WordWrap = True
    end
  end
  object Label2: TGroupBox
    Left = 280
    Top = 92
    Width = 273
    Height = 129
    object CopiesL: TLabel
      Left = 12
      Top = 24
      Width = 120
      Height = 13
    end
    object CollateImg: TImage
      Left = 12
      Top = 48
      Width = 140
      Height = 48
      Visible = False
    end
    object NonCollateImg: TImage
      Left = 12
      Top = 48
      Width = 140
      Height = 48
      Visible = False
    end
    object CopiesPB: TPaintBox
      Left = 12
      Top = 52
      Width = 140
      Height = 48
      OnPaint = CopiesPBPaint
    end
    object CopiesE: TEdit
      Left = 180
      Top = 20
      Width = 61
      Height = 21
      Text = '1'
      OnKeyPress = CopiesEKeyPress
    end
    object CollateCB: TCheckBox
      Left = 180
      Top = 60
      Width = 85
      Height = 17
      Checked = True
      OnClick = CollateCBClick
    end
    object UpDown1: TUpDown
      Left = 241
      Top = 20
      Width = 16
      Height = 21
      Associate = CopiesE
      Min = 1
      Position = 1
    end
  end
  object OtherGB: TGroupBox
    Left = 4
    Top = 224
    Width = 273
    Height = 105
    object PrintL: TLabel
      Left = 12
      Top = 24
      Width = 70
      Height = 13
    end
    object OrderL: TLabel
      Left = 12
      Top = 50
      Width = 70
      Height = 13
    end
    object DuplexL: TLabel
      Left = 12
      Top = 76
      Width = 70
      Height = 13
    end
    object PrintPagesCB: TComboBox
      Left = 92
      Top = 20
      Width = 169
      Height = 21
      Style = csDropDownList
    end
    object OrderCB: TComboBox
      Left = 92
      Top = 46
      Width = 169
      Height = 21
      Style = csDropDownList
    end
    object DuplexCB: TComboBox
      Left = 92
      Top = 72
      Width = 169
      Height = 21
      Style = csDropDownList
    end
  end
  object ScaleGB: TGroupBox
    Left = 280
    Top = 224
    Width = 273
    Height = 77
    object PrintModeCB: TComboBox
      Left = 12
      Top = 16
      Width = 249
      Height = 40
      Style = csOwnerDrawFixed
      ItemHeight = 34
      OnClick = PrintModeCBClick
      OnDrawItem = PrintModeCBDrawItem
    end
    object PagSizeL: TLabel
      Left = 12
      Top = 56
      Width = 90
      Height = 13
    end
    object PagPageSizeCB: TComboBox
      Left = 108
      Top = 52
      Width = 153
      Height = 21
      Style = csDropDownList
    end
  end
  object OkB: TButton
    Left = 392
    Top = 304
    Width = 77
    Height = 25
    Default = True
    ModalResult = 1
  end
  object CancelB: TButton
    Left = 476
    Top = 304
    Width = 77
    Height = 25
    Cancel = True
    ModalResult = 2
  end
  object FileDlg: TSaveDialog
  end
  object PrintModeIL: TImageList
  end
end
)";

// Gives null when no component has the name and also when it is of another class. FormCreate uses
// the controls without testing them, so names and types must agree with kLayout.
template <typename T>
T* Child(TComponent* form, const char16_t* name) {
  return dynamic_cast<T*>(form->FindComponent(name));
}

// Follows the printer list's current choice and may be null, so ask again after a change of
// printer.
TqvxCustomPrinter* CurrentPrinter() { return qvxGlobalPrinters().Printer(); }

constexpr int32_t kScreenPixelsPerInch = 96;
constexpr int32_t kHighDpiItemHeight = 19;

}  // namespace

// FormCreate runs from here, before the caller can set AReport or ADuplexMode; whatever needs
// those two has to wait for FormShow.
TqvxPrintDialog::TqvxPrintDialog(TComponent* owner) : TForm(owner) { InitializeForm(kLayout); }

// Controls are looked up first, then captions and fixed lists are filled. The printer box comes
// last, because PrintersCBClick also rebuilds the paper box and so needs the controls in place.
void TqvxPrintDialog::FormCreate(TObject* sender) {
  OkB = Child<TButton>(this, u"OkB");
  CancelB = Child<TButton>(this, u"CancelB");
  FileDlg = Child<TSaveDialog>(this, u"FileDlg");
  Label12 = Child<TGroupBox>(this, u"Label12");
  WhereL = Child<TLabel>(this, u"WhereL");
  WhereL1 = Child<TLabel>(this, u"WhereL1");
  PrintersCB = Child<TComboBox>(this, u"PrintersCB");
  PropButton = Child<TButton>(this, u"PropButton");
  FileCB = Child<TCheckBox>(this, u"FileCB");
  Label1 = Child<TGroupBox>(this, u"Label1");
  DescrL = Child<TLabel>(this, u"DescrL");
  AllRB = Child<TRadioButton>(this, u"AllRB");
  CurPageRB = Child<TRadioButton>(this, u"CurPageRB");
  PageNumbersRB = Child<TRadioButton>(this, u"PageNumbersRB");
  PageNumbersE = Child<TEdit>(this, u"PageNumbersE");
  Label2 = Child<TGroupBox>(this, u"Label2");
  CopiesL = Child<TLabel>(this, u"CopiesL");
  CollateImg = Child<TImage>(this, u"CollateImg");
  NonCollateImg = Child<TImage>(this, u"NonCollateImg");
  CopiesPB = Child<TPaintBox>(this, u"CopiesPB");
  CopiesE = Child<TEdit>(this, u"CopiesE");
  CollateCB = Child<TCheckBox>(this, u"CollateCB");
  UpDown1 = Child<TUpDown>(this, u"UpDown1");
  ScaleGB = Child<TGroupBox>(this, u"ScaleGB");
  PagPageSizeCB = Child<TComboBox>(this, u"PagPageSizeCB");
  NameL = Child<TLabel>(this, u"NameL");
  PagSizeL = Child<TLabel>(this, u"PagSizeL");
  PrintModeCB = Child<TComboBox>(this, u"PrintModeCB");
  PrintModeIL = Child<TImageList>(this, u"PrintModeIL");
  OtherGB = Child<TGroupBox>(this, u"OtherGB");
  PrintL = Child<TLabel>(this, u"PrintL");
  DuplexL = Child<TLabel>(this, u"DuplexL");
  PrintPagesCB = Child<TComboBox>(this, u"PrintPagesCB");
  DuplexCB = Child<TComboBox>(this, u"DuplexCB");
  OrderL = Child<TLabel>(this, u"OrderL");
  OrderCB = Child<TComboBox>(this, u"OrderCB");

  TqvxResources& res = qvxSharedResources();
  SetCaption(qvxResourceTextById(200));
  Label12->SetCaption(qvxResourceTextById(201));
  DescrL->SetCaption(qvxResourceTextById(9));
  Label1->SetCaption(qvxResourceTextById(202));
  CopiesL->SetCaption(qvxResourceTextById(203));
  CollateCB->SetCaption(qvxResourceTextById(204));
  Label2->SetCaption(qvxResourceTextById(205));
  PrintL->SetCaption(qvxResourceTextById(206));
  WhereL->SetCaption(qvxResourceTextById(208));
  OkB->SetCaption(qvxResourceTextById(1));
  CancelB->SetCaption(qvxResourceTextById(2));
  PropButton->SetCaption(qvxResourceTextById(209));
  AllRB->SetCaption(qvxResourceTextById(3));
  CurPageRB->SetCaption(qvxResourceTextById(4));
  PageNumbersRB->SetCaption(qvxResourceTextById(5));
  FileCB->SetCaption(qvxResourceTextById(210));
  NameL->SetCaption(qvxResourceTextById(212));
  ScaleGB->SetCaption(qvxResourceTextById(213));
  PagSizeL->SetCaption(qvxResourceTextById(214));
  DuplexL->SetCaption(qvxResourceTextById(216));
  OtherGB->SetCaption(qvxResourceTextById(207));
  OrderL->SetCaption(qvxResourceTextById(211));
  FileDlg->SetTitle(qvxResourceTextById(507));
  FileDlg->SetFilter(qvxResourceTextById(510));

  // List positions are the ordinals of the options' enumerations.
  auto fill = [&](TComboBox* box, std::initializer_list<const char16_t*> names) {
    box->Items()->Clear();
    for (const char16_t* name : names) box->Items()->Add(res.Get(name));
    box->SetItemIndex(0);
  };
  fill(OrderCB, {u"poDirect", u"poReverse"});
  fill(PrintPagesCB, {u"ppAll", u"ppOdd", u"ppEven"});
  // FormShow and PropButtonClick select an entry here directly from a TqvxDuplexMode and FormHide
  // casts the position back, so the order must stay that of the enumeration.
  fill(DuplexCB, {u"dupDefault", u"dupVert", u"dupHorz", u"dupSimpl"});
  fill(PrintModeCB, {u"pmDefault", u"pmSplit", u"pmJoin", u"pmScale"});
  DrawPrintModePictures();

  // Above 96 pixels per inch the printer list's items are taller.
  if (Application().ScreenPixelsPerInch() > kScreenPixelsPerInch) PrintersCB->SetItemHeight(kHighDpiItemHeight);
  TqvxPrinters& printers = qvxGlobalPrinters();
  PrintersCB->Items()->Clear();
  // The names of the list's printers (the virtual one when there is no other).
  if (printers.HasPhysicalPrinters()) {
    // Copied in the list's own order, since PrintersCBClick passes the box's position straight to
    // SetPrinterIndex.
    PrintersCB->Items()->Assign(printers.Printers());
  } else if (TqvxCustomPrinter* printer = printers.Printer()) {
    PrintersCB->Items()->Add(printer->Name());
  }
  PrintersCB->SetItemIndex(printers.PrinterIndex());
  PrintersCBClick(nullptr);
  // The call above only selected the same printer again, so this is still the choice from before
  // the user touched the box.
  OldIndex = printers.PrinterIndex();
  CopiesPB->Invalidate();
}

// Needs AReport to be set. The print mode goes in first, PrintModeCBClick then locks or unlocks
// the paper box, and the stored sheet is selected last so that it replaces the A4 the handler may
// have picked.
void TqvxPrintDialog::FormShow(TObject* sender) {
  TqvxPrintOptions* options = AReport->PrintOptions();
  // The layout associates UpDown1 with CopiesE, so setting the position also fills the edit box,
  // and FormHide reads that text.
  UpDown1->SetPosition(options->Copies);
  CollateCB->SetChecked(options->Collate);
  PageNumbersE->SetText(options->PageNumbers);
  // An empty text leaves AllRB checked, as in the layout. A current-page choice was stored as a
  // number, so page 5 comes back as the page list 5.
  if (!options->PageNumbers.empty()) PageNumbersRB->SetChecked(true);
  PrintPagesCB->SetItemIndex(options->PrintPages);
  OrderCB->SetItemIndex(options->Reverse ? 1 : 0);
  PrintModeCB->SetItemIndex(options->PrintMode);
  DuplexCB->SetItemIndex(ADuplexMode);
  PrintModeCBClick(nullptr);
  if (options->PrintMode != pmDefault) {
    TqvxCustomPrinter* printer = CurrentPrinter();
    const int index = printer != nullptr ? printer->PaperIndex(options->PrintOnSheet) : -1;
    // With no printer the index is -1; max turns that, or any other negative result, into 0, the
    // Default entry.
    PagPageSizeCB->SetItemIndex(std::max(index, 0));
  }
}

// Decides what closing the dialog means. An OK has to pass two checks: a readable number of copies
// and, when printing to a file, an accepted save dialog. Failing either turns it into mrCancel.
// Options and ADuplexMode are written after the last return, so a cancel leaves them unchanged.
void TqvxPrintDialog::FormHide(TObject* sender) {
  TqvxPrinters& printers = qvxGlobalPrinters();
  TqvxCustomPrinter* printer = printers.Printer();
  // An empty copies box prints nothing: the dialog counts as cancelled and
  // the conversion error is reported.
  int copies = 0;
  if (ModalResult() == mrOk && !TryStrToInt(CopiesE->Text(), copies)) {
    SetModalResult(mrCancel);
    // Done before the StrToInt below, because its exception leaves the method and would skip the
    // restore further down.
    printers.SetPrinterIndex(OldIndex);
    (void)StrToInt(CopiesE->Text());
  }
  if (ModalResult() == mrOk && printer != nullptr) {
    // Cleared first so that a file name left from an earlier print to file does not redirect this
    // job.
    printer->SetFileName(String());
    if (FileCB->Checked()) {
      if (FileDlg->Execute()) {
        printer->SetFileName(ChangeFileExt(FileDlg->FileName(), u".prn"));
      } else {
        SetModalResult(mrCancel);
        return;
      }
    }
  }
  if (ModalResult() != mrOk) {
    // The dialog itself was cancelled: the previous printer comes back.
    printers.SetPrinterIndex(OldIndex);
    return;
  }
  TqvxPrintOptions* options = AReport->PrintOptions();
  options->Copies = copies;
  options->Collate = CollateCB->Checked();
  // Empty page text stands for all pages, which is how FormShow reads it back.
  if (AllRB->Checked()) {
    options->PageNumbers.clear();
  } else if (CurPageRB->Checked()) {
    // The preview's page number, counted from 1.
    options->PageNumbers = IntToStr(AReport->PreviewPages()->CurPreviewPage());
  } else {
    options->PageNumbers = PageNumbersE->Text();
  }
  options->PrintPages = static_cast<TqvxPrintPages>(PrintPagesCB->ItemIndex());
  options->Reverse = OrderCB->ItemIndex() == 1;
  options->PrintMode = static_cast<TqvxPrintMode>(PrintModeCB->ItemIndex());
  options->PrintOnSheet = printer != nullptr ? printer->PaperNameToNumber(PagPageSizeCB->Text()) : 0;
  ADuplexMode = static_cast<TqvxDuplexMode>(DuplexCB->ItemIndex());
}

void TqvxPrintDialog::FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift) {
  if (key == kF1) qvxSharedResources().Help(this);
}

// Makes the chosen printer current and rebuilds the paper box, keeping the selected paper where
// the new printer has it. Papers are carried over by number, since the position of a sheet can
// differ between printers.
void TqvxPrintDialog::PrintersCBClick(TObject* sender) {
  TqvxPrinters& printers = qvxGlobalPrinters();
  int32_t remembered = -1;
  // Must be read before SetPrinterIndex, as the name in the box belongs to the old printer's
  // papers. Position 0 is the Default entry, which needs no remembering.
  if (PagPageSizeCB->ItemIndex() > 0 && printers.Printer() != nullptr) {
    remembered = printers.Printer()->PaperNameToNumber(PagPageSizeCB->Text());
  }
  if (PrintersCB->ItemIndex() >= 0) printers.SetPrinterIndex(PrintersCB->ItemIndex());
  TqvxCustomPrinter* printer = printers.Printer();
  WhereL1->SetCaption(printer != nullptr ? printer->Port() : String());

  // The printer's papers with "Default" in place of "Custom": a paper's
  // index in the box is its index in the printer's list.
  PagPageSizeCB->Items()->Clear();
  if (printer != nullptr) PagPageSizeCB->Items()->Assign(printer->Papers());
  // Removing one entry and inserting another in its place keeps the later papers at their
  // positions. If the list is empty, Default becomes its only entry.
  if (PagPageSizeCB->Items()->Count() > 0) PagPageSizeCB->Items()->Delete(0);
  PagPageSizeCB->Items()->Insert(0, qvxSharedResources().Get(u"pgDefault"));
  const int index = remembered != -1 && printer != nullptr ? printer->PaperIndex(remembered) : -1;
  PagPageSizeCB->SetItemIndex(std::max(index, 0));
}

// The picture is optional: without an image list, or with one too short for kPrinterImage, the row
// shows just the name, still 24 pixels in.
void TqvxPrintDialog::PrintersCBDrawItem(TWinControl* control, int32_t index, TRect rect, TOwnerDrawState state) {
  TCanvas* canvas = PrintersCB->Canvas();
  canvas->FillRect(rect);
  if (TImageList* images = qvxSharedResources().PreviewButtonImages()) {
    if (kPrinterImage < images->Count()) images->Draw(canvas, rect.Left + 2, rect.Top, kPrinterImage);
  }
  if (index >= 0 && index < PrintersCB->Items()->Count()) {
    canvas->TextOut(rect.Left + 24, rect.Top + 1, PrintersCB->Items()->Strings(index));
  }
}

void TqvxPrintDialog::PropButtonClick(TObject* sender) {
  TqvxCustomPrinter* printer = CurrentPrinter();
  if (printer == nullptr) return;
  printer->PropertiesDlg();
  TqvxDuplexMode mode;
  // The printer uses the Windows duplex numbers, 1 simplex, 2 vertical and 3 horizontal, while the
  // box lists simplex last, so each value is mapped by hand. Other numbers keep the dialog's
  // earlier choice.
  switch (printer->Duplex()) {
    case 1: mode = dmSimplex; break;
    case 2: mode = dmVertical; break;
    case 3: mode = dmHorizontal; break;
    default: return;
  }
  ADuplexMode = mode;
  DuplexCB->SetItemIndex(mode);
}

void TqvxPrintDialog::PageNumbersEEnter(TObject* sender) { PageNumbersRB->SetChecked(true); }

// Focus moves only while the form is visible, as a control in a hidden window cannot take it.
void TqvxPrintDialog::PageNumbersRBClick(TObject* sender) {
  if (Visible()) PageNumbersE->SetFocus();
}

void TqvxPrintDialog::CollateCBClick(TObject* sender) { CopiesPB->Invalidate(); }

void TqvxPrintDialog::CollateLClick(TObject* sender) { CollateCB->SetChecked(!CollateCB->Checked()); }

// The check box is read at paint time and nothing is stored, so CollateCBClick only has to
// invalidate the box.
void TqvxPrintDialog::CopiesPBPaint(TObject* sender) {
  // Three numbered sheets twice: 1 2 3, 1 2 3 collated, 1 1, 2 2, 3 3 not.
  TCanvas* canvas = CopiesPB->Canvas();
  canvas->Brush()->SetColor(clWindow);
  canvas->FillRect(TRect{0, 0, CopiesPB->Width(), CopiesPB->Height()});
  const bool collate = CollateCB->Checked();
  for (int i = 0; i < 6; ++i) {
    // For i from 0 to 5 the first form gives 1 2 3 1 2 3 and the second 1 1 2 2 3 3.
    const int number = collate ? i % 3 + 1 : i / 2 + 1;
    const int x = 4 + i * 22;
    canvas->Brush()->SetColor(clWhite);
    canvas->Rectangle(TRect{x, 6, x + 18, 40});
    // A clear brush writes the number without a background patch; solid must return before the
    // next sheet is filled.
    canvas->Brush()->SetStyle(bsClear);
    canvas->TextOut(x + 5, 16, IntToStr(number));
    canvas->Brush()->SetStyle(bsSolid);
  }
}

// Ties the paper box to the mode. The first mode sets it to Default and locks it; the others
// unlock it and, if it still stands on Default, move it to A4 when the printer offers that.
void TqvxPrintDialog::PrintModeCBClick(TObject* sender) {
  if (PrintModeCB->ItemIndex() <= 0) {
    PagPageSizeCB->SetItemIndex(0);
    PagPageSizeCB->SetEnabled(false);
    return;
  }
  PagPageSizeCB->SetEnabled(true);
  if (PagPageSizeCB->ItemIndex() <= 0) {
    TqvxCustomPrinter* printer = CurrentPrinter();
    const int index = printer != nullptr ? printer->PaperIndex(kPaperA4) : -1;
    if (index > 0) PagPageSizeCB->SetItemIndex(index);
  }
}

// Draws all pictures on one strip that the image list then cuts up. Coordinates are those within a
// cell, moved right by mode * kWidth: l = 29 in mode 2 lands at 157.
void TqvxPrintDialog::DrawPrintModePictures() {
  // One 64 x 32 picture per mode, left to right: a sheet; a big sheet made
  // four; two small ones made one; a small one made big.
  constexpr int32_t kWidth = 64;
  constexpr int32_t kHeight = 32;
  constexpr TColor kBackground = clFuchsia;
  TBitmap strip;
  strip.SetSize(kWidth * 4, kHeight);
  TCanvas* canvas = strip.Canvas();
  canvas->Brush()->SetColor(kBackground);
  canvas->FillRect(TRect{0, 0, kWidth * 4, kHeight});
  auto sheet = [&](int mode, int32_t l, int32_t t, int32_t r, int32_t b) {
    qvxDrawSheet(canvas, TRect{mode * kWidth + l, t, mode * kWidth + r, b});
  };
  // For arrow(1, 27, 35) the shaft runs from 91 to 99. The lower head stroke aims one pixel
  // further than the upper one, which evens them out where LineTo omits its end point, as GDI
  // does.
  auto arrow = [&](int mode, int32_t from, int32_t to) {
    const int32_t x0 = mode * kWidth + from;
    const int32_t x1 = mode * kWidth + to;
    canvas->Pen()->SetColor(clBlack);
    canvas->MoveTo(x0, 16);
    canvas->LineTo(x1, 16);
    canvas->MoveTo(x1 - 3, 13);
    canvas->LineTo(x1, 16);
    canvas->LineTo(x1 - 4, 20);
  };
  sheet(0, 22, 2, 42, 30);
  sheet(1, 2, 2, 24, 30);
  arrow(1, 27, 35);
  for (const auto& [l, t] : {std::pair{38, 3}, std::pair{51, 3}, std::pair{38, 17}, std::pair{51, 17}})
    sheet(1, l, t, l + 12, t + 12);
  sheet(2, 2, 3, 14, 15);
  sheet(2, 2, 17, 14, 29);
  arrow(2, 17, 25);
  sheet(2, 29, 2, 49, 30);
  sheet(3, 4, 10, 16, 26);
  arrow(3, 19, 27);
  sheet(3, 31, 2, 51, 30);
  PrintModeIL->Clear();
  // The cell size is set before adding because it decides the division: 256 / 64 gives four
  // images. Fuchsia pixels turn transparent, so the pictures themselves must not use that colour.
  PrintModeIL->SetWidth(kWidth);
  PrintModeIL->SetHeight(kHeight);
  PrintModeIL->AddMasked(&strip, kBackground);
}

// The 64-pixel picture covers 2 to 66 from the left edge and the text starts at 74, leaving a gap
// of 8.
void TqvxPrintDialog::PrintModeCBDrawItem(TWinControl* control, int32_t index, TRect rect, TOwnerDrawState state) {
  TCanvas* canvas = PrintModeCB->Canvas();
  canvas->FillRect(rect);
  if (PrintModeIL != nullptr && index >= 0 && index < PrintModeIL->Count()) {
    PrintModeIL->Draw(canvas, rect.Left + 2, rect.Top + 1, index);
  }
  if (index >= 0 && index < PrintModeCB->Items()->Count()) {
    canvas->TextOut(rect.Left + 74, rect.Top + 10, PrintModeCB->Items()->Strings(index));
  }
}

// Setting key to 0 discards the keystroke. The box can still be emptied, so FormHide checks its
// text again.
void TqvxPrintDialog::CopiesEKeyPress(TObject* sender, char16_t& key) {
  // Digits only; control characters (backspace) pass.
  if (key >= u' ' && (key < u'0' || key > u'9')) key = 0;
}

void RegisterPrintDialog() {
  static const bool done = [] {
    RegisterClasses({TqvxPrintDialog::StaticClass()});
    // A new dialog is built for each call. Both fields are set before ShowModal because FormShow
    // reads them, and duplex is written back only on mrOk, so a cancel leaves the caller's value
    // alone.
    qvxPrintDialogHook() = [](TqvxReport* report, TqvxDuplexMode& duplex) {
      TqvxPrintDialog dialog(nullptr);
      dialog.AReport = report;
      dialog.ADuplexMode = duplex;
      if (dialog.ShowModal() != mrOk) return false;
      duplex = dialog.ADuplexMode;
      return true;
    };
    return true;
  }();
  (void)done;
}

}  // namespace report
