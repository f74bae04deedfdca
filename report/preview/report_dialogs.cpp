// The report engine's small windows.
#include "report/preview/report_dialogs.h"

#include <array>
#include <memory>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/ini_files.h"
#include "platform/classes/string_list.h"
#include "platform/core/numconv.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/image_list.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/controls.h"
#include "platform/ui/std_ctrls.h"
#include "report/model/engine_base.h"
#include "report/model/page.h"
#include "report/model/printers.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/utils.h"
#include "report/preview/custom_controls.h"
#include "report/preview/print_dialog.h"

namespace report {

using namespace platform;

// The names given here are the strings the layout text uses for its events, such as OnShow =
// FormShow in kPageSettingsLayout. A handler renamed in one place must be renamed in the other, or
// the event no longer finds its method.
PLATFORM_CLASS_INFO(TqvxPageSettingsForm) {
  c.Method<&TqvxPageSettingsForm::FormShow>("FormShow");
  c.Method<&TqvxPageSettingsForm::FormHide>("FormHide");
  c.Method<&TqvxPageSettingsForm::PortraitRBClick>("PortraitRBClick");
  c.Method<&TqvxPageSettingsForm::SizeCBClick>("SizeCBClick");
  c.Method<&TqvxPageSettingsForm::WidthEChange>("WidthEChange");
  c.Method<&TqvxPageSettingsForm::FormKeyDown>("FormKeyDown");
}

// FormCreate matters most here: this dialog binds its control pointers in that handler, not in the
// constructor, so FormShow and FormActivate depend on OnCreate having been resolved through this
// entry.
PLATFORM_CLASS_INFO(TqvxSearchDialog) {
  c.Method<&TqvxSearchDialog::FormCreate>("FormCreate");
  c.Method<&TqvxSearchDialog::FormShow>("FormShow");
  c.Method<&TqvxSearchDialog::FormHide>("FormHide");
  c.Method<&TqvxSearchDialog::FormKeyDown>("FormKeyDown");
  c.Method<&TqvxSearchDialog::FormActivate>("FormActivate");
}

PLATFORM_CLASS_INFO(TqvxPasswordForm) { c.Method<&TqvxPasswordForm::FormCreate>("FormCreate"); }

PLATFORM_CLASS_INFO(TqvxDialogForm) { c.Method<&TqvxDialogForm::FormCloseQuery>("FormCloseQuery"); }

// PaintBox1Paint is bound to an event of a child control, yet it is looked up on the form's class
// like the form's own events, so it is listed here too.
PLATFORM_CLASS_INFO(TqvxInheritErrorForm) {
  c.Method<&TqvxInheritErrorForm::FormCreate>("FormCreate");
  c.Method<&TqvxInheritErrorForm::PaintBox1Paint>("PaintBox1Paint");
}

namespace {

// Virtual-key code of F1, compared with the key that OnKeyDown delivers.
constexpr uint16_t kF1 = 0x70;
// An owner with this Tag asks for a thread-safe dialog window.
constexpr intptr_t kThreadSafeTag = 318;
// Page sizes and margins are held in millimetres; these two factors convert them for display and
// back. A width of 210 mm is 21 cm, or about 8.27 inches.
constexpr Extended kMmPerInch = 25.4;
constexpr Extended kMmPerCm = 10;

// Finds a control that the layout has created. The result is null when the name is missing or the
// control has another type, and the forms mostly use it untested, so names and types in the layout
// strings must match these calls exactly.
template <typename T>
T* Child(TComponent* form, const char16_t* name) {
  return dynamic_cast<T*>(form->FindComponent(name));
}

// Captions are left out because FormShow sets them at each opening. PortraitImg and LandscapeImg
// share the position 200, 16, which is why one of them is hidden at a time. ModalResult = 1 on OKB
// is the mrOk that FormHide tests before it writes to the page.
const char16_t* const kPageSettingsLayout = uR"(object qvxPageSettingsForm: TqvxPageSettingsForm
  BorderStyle = bsDialog
  ClientWidth = 286
  ClientHeight = 359
  Color = clBtnFace
  Font.Height = -11
  Font.Name = 'Tahoma'
  KeyPreview = True
  Position = poScreenCenter
  OnHide = FormHide
  OnKeyDown = FormKeyDown
  OnShow = FormShow
  object SizeL: TGroupBox
    Left = 4
    Top = 4
    Width = 278
    Height = 97
    object WidthL: TLabel
      Left = 12
      Top = 48
      Width = 60
      Height = 13
    end
    object HeightL: TLabel
      Left = 12
      Top = 72
      Width = 60
      Height = 13
    end
    object UnitL1: TLabel
      Left = 164
      Top = 48
      Width = 30
      Height = 13
    end
    object UnitL2: TLabel
      Left = 164
      Top = 72
      Width = 30
      Height = 13
    end
    object SizeCB: TComboBox
      Left = 12
      Top = 18
      Width = 254
      Height = 21
      Style = csDropDownList
      OnClick = SizeCBClick
    end
    object WidthE: TEdit
      Left = 80
      Top = 44
      Width = 77
      Height = 21
      OnChange = WidthEChange
    end
    object HeightE: TEdit
      Left = 80
      Top = 68
      Width = 77
      Height = 21
      OnChange = WidthEChange
    end
  end
  object OrientationL: TGroupBox
    Left = 4
    Top = 104
    Width = 278
    Height = 65
    object PortraitImg: TImage
      Left = 200
      Top = 16
      Width = 32
      Height = 40
    end
    object LandscapeImg: TImage
      Left = 200
      Top = 16
      Width = 40
      Height = 32
    end
    object PortraitRB: TRadioButton
      Left = 12
      Top = 18
      Width = 150
      Height = 17
      Checked = True
      OnClick = PortraitRBClick
    end
    object LandscapeRB: TRadioButton
      Left = 12
      Top = 40
      Width = 150
      Height = 17
      OnClick = PortraitRBClick
    end
  end
  object MarginsL: TGroupBox
    Left = 4
    Top = 172
    Width = 278
    Height = 77
    object LeftL: TLabel
      Left = 12
      Top = 24
      Width = 40
      Height = 13
    end
    object TopL: TLabel
      Left = 12
      Top = 48
      Width = 40
      Height = 13
    end
    object RightL: TLabel
      Left = 144
      Top = 24
      Width = 40
      Height = 13
    end
    object BottomL: TLabel
      Left = 144
      Top = 48
      Width = 40
      Height = 13
    end
    object UnitL3: TLabel
      Left = 112
      Top = 24
      Width = 24
      Height = 13
    end
    object UnitL4: TLabel
      Left = 112
      Top = 48
      Width = 24
      Height = 13
    end
    object UnitL5: TLabel
      Left = 246
      Top = 24
      Width = 24
      Height = 13
    end
    object UnitL6: TLabel
      Left = 246
      Top = 48
      Width = 24
      Height = 13
    end
    object MarginLeftE: TEdit
      Left = 56
      Top = 20
      Width = 53
      Height = 21
    end
    object MarginTopE: TEdit
      Left = 56
      Top = 44
      Width = 53
      Height = 21
    end
    object MarginRightE: TEdit
      Left = 190
      Top = 20
      Width = 53
      Height = 21
    end
    object MarginBottomE: TEdit
      Left = 190
      Top = 44
      Width = 53
      Height = 21
    end
  end
  object OtherL: TGroupBox
    Left = 4
    Top = 252
    Width = 278
    Height = 69
    object ApplyToCurRB: TRadioButton
      Left = 12
      Top = 20
      Width = 254
      Height = 17
      Checked = True
    end
    object ApplyToAllRB: TRadioButton
      Left = 12
      Top = 42
      Width = 254
      Height = 17
    end
  end
  object OKB: TButton
    Left = 124
    Top = 328
    Width = 75
    Height = 25
    Default = True
    ModalResult = 1
  end
  object CancelB: TButton
    Left = 206
    Top = 328
    Width = 75
    Height = 25
    Cancel = True
    ModalResult = 2
  end
end
)";

// ReplacePanel starts hidden. The client height of 161 is Panel2 (49) plus Panel3 (112), with
// Panel3 moved up by its top alignment. Showing ReplacePanel adds its 45, so the form then needs
// 206 to keep the buttons in view.
const char16_t* const kSearchLayout = uR"(object qvxSearchDialog: TqvxSearchDialog
  BorderStyle = bsDialog
  ClientWidth = 277
  ClientHeight = 161
  Color = clBtnFace
  Font.Height = -11
  Font.Name = 'Tahoma'
  KeyPreview = True
  Position = poScreenCenter
  OnActivate = FormActivate
  OnCreate = FormCreate
  OnHide = FormHide
  OnKeyDown = FormKeyDown
  OnShow = FormShow
  object Panel2: TPanel
    Align = alTop
    Height = 49
    BevelOuter = bvNone
    object TextL: TLabel
      Left = 8
      Top = 4
      Width = 260
      Height = 13
    end
    object TextE: TEdit
      Left = 8
      Top = 20
      Width = 261
      Height = 21
    end
  end
  object ReplacePanel: TPanel
    Align = alTop
    Top = 49
    Height = 45
    BevelOuter = bvNone
    Visible = False
    object ReplaceL: TLabel
      Left = 8
      Top = 4
      Width = 260
      Height = 13
    end
    object ReplaceE: TEdit
      Left = 8
      Top = 20
      Width = 261
      Height = 21
    end
  end
  object Panel3: TPanel
    Align = alTop
    Top = 94
    Height = 112
    BevelOuter = bvNone
    object SearchL: TGroupBox
      Left = 8
      Top = 0
      Width = 261
      Height = 69
      object TopCB: TCheckBox
        Left = 12
        Top = 20
        Width = 240
        Height = 17
      end
      object CaseCB: TCheckBox
        Left = 12
        Top = 42
        Width = 240
        Height = 17
      end
    end
    object OkB: TButton
      Left = 112
      Top = 78
      Width = 75
      Height = 25
      Default = True
      ModalResult = 1
    end
    object CancelB: TButton
      Left = 194
      Top = 78
      Width = 75
      Height = 25
      Cancel = True
      ModalResult = 2
    end
  end
end
)";

// The captions of the form and of PasswordL serve as fallbacks: FormCreate reads them back and
// keeps them when no resource text exists. The buttons have no such fallback and get their
// captions from resources 1 and 2.
const char16_t* const kPasswordLayout = uR"(object qvxPasswordForm: TqvxPasswordForm
  BorderStyle = bsDialog
  Caption = 'Password'
  ClientWidth = 252
  ClientHeight = 92
  Color = clBtnFace
  Font.Height = -11
  Font.Name = 'Tahoma'
  Position = poScreenCenter
  OnCreate = FormCreate
  object Image1: TImage
    Left = 8
    Top = 8
    Width = 32
    Height = 32
  end
  object PasswordL: TLabel
    Left = 48
    Top = 8
    Width = 196
    Height = 13
    Caption = 'Enter the password:'
  end
  object PasswordE: TEdit
    Left = 48
    Top = 26
    Width = 196
    Height = 21
    PasswordChar = '*'
  end
  object OkB: TButton
    Left = 88
    Top = 60
    Width = 75
    Height = 25
    Default = True
    ModalResult = 1
  end
  object CancelB: TButton
    Left = 169
    Top = 60
    Width = 75
    Height = 25
    Cancel = True
    ModalResult = 2
  end
end
)";

// Loaded just for windows that are not thread-safe. What it sets, including the OnCloseQuery link,
// therefore does not reach a window whose owner carries kThreadSafeTag.
const char16_t* const kDialogFormLayout = uR"(object qvxDialogForm: TqvxDialogForm
  Caption = ' '
  ClientWidth = 115
  ClientHeight = 59
  Color = clBtnFace
  KeyPreview = True
  OnCloseQuery = FormCloseQuery
end
)";

// As in the password layout, the words here are what FormCreate falls back on. ImageList1 is
// declared without images, so PaintBox1Paint draws a plain background until something fills the
// list. DeleteRB is the choice in force if the user just presses OK.
const char16_t* const kInheritErrorLayout = uR"(object qvxInheritErrorForm: TqvxInheritErrorForm
  BorderStyle = bsDialog
  Caption = 'Error'
  ClientWidth = 256
  ClientHeight = 152
  Color = clBtnFace
  Font.Height = -11
  Font.Name = 'Tahoma'
  Position = poScreenCenter
  OnCreate = FormCreate
  object PaintBox1: TPaintBox
    Left = 8
    Top = 8
    Width = 32
    Height = 32
    OnPaint = PaintBox1Paint
  end
  object MessageL: TLabel
    Left = 48
    Top = 8
    Width = 200
    Height = 39
    WordWrap = True
    Caption = 'Base and inherited reports have duplicate objects. What should we do?'
  end
  object DeleteRB: TRadioButton
    Left = 48
    Top = 56
    Width = 200
    Height = 17
    Checked = True
    Caption = 'Delete duplicates'
  end
  object RenameRB: TRadioButton
    Left = 48
    Top = 78
    Width = 200
    Height = 17
    Caption = 'Rename duplicates'
  end
  object OkB: TButton
    Left = 92
    Top = 120
    Width = 75
    Height = 25
    Default = True
    ModalResult = 1
  end
  object CancelB: TButton
    Left = 173
    Top = 120
    Width = 75
    Height = 25
    Cancel = True
    ModalResult = 2
  end
  object ImageList1: TImageList
  end
end
)";

// The last text searched for, kept between openings.
String& LastSearchText() {
  // Built on the first call and shared by all instances of the search dialog. It is returned by
  // reference so that FormHide can assign to it directly.
  static String text;
  return text;
}

// May be null; the page settings form tests the result at each use and then works from the page's
// own values.
TqvxCustomPrinter* CurrentPrinter() { return qvxGlobalPrinters().Printer(); }

}  // namespace

// --- page settings -----------------------------------------------------------------

TqvxPageSettingsForm::TqvxPageSettingsForm(TComponent* owner) : TForm(owner) {
  // Must come before the lookups below, because it creates the controls that they search for.
  InitializeForm(kPageSettingsLayout);
  OKB = Child<TButton>(this, u"OKB");
  CancelB = Child<TButton>(this, u"CancelB");
  SizeL = Child<TGroupBox>(this, u"SizeL");
  WidthL = Child<TLabel>(this, u"WidthL");
  HeightL = Child<TLabel>(this, u"HeightL");
  UnitL1 = Child<TLabel>(this, u"UnitL1");
  UnitL2 = Child<TLabel>(this, u"UnitL2");
  WidthE = Child<TEdit>(this, u"WidthE");
  HeightE = Child<TEdit>(this, u"HeightE");
  SizeCB = Child<TComboBox>(this, u"SizeCB");
  OrientationL = Child<TGroupBox>(this, u"OrientationL");
  PortraitImg = Child<TImage>(this, u"PortraitImg");
  LandscapeImg = Child<TImage>(this, u"LandscapeImg");
  PortraitRB = Child<TRadioButton>(this, u"PortraitRB");
  LandscapeRB = Child<TRadioButton>(this, u"LandscapeRB");
  MarginsL = Child<TGroupBox>(this, u"MarginsL");
  LeftL = Child<TLabel>(this, u"LeftL");
  TopL = Child<TLabel>(this, u"TopL");
  RightL = Child<TLabel>(this, u"RightL");
  BottomL = Child<TLabel>(this, u"BottomL");
  UnitL3 = Child<TLabel>(this, u"UnitL3");
  UnitL4 = Child<TLabel>(this, u"UnitL4");
  UnitL5 = Child<TLabel>(this, u"UnitL5");
  UnitL6 = Child<TLabel>(this, u"UnitL6");
  MarginLeftE = Child<TEdit>(this, u"MarginLeftE");
  MarginTopE = Child<TEdit>(this, u"MarginTopE");
  MarginRightE = Child<TEdit>(this, u"MarginRightE");
  MarginBottomE = Child<TEdit>(this, u"MarginBottomE");
  OtherL = Child<TGroupBox>(this, u"OtherL");
  ApplyToCurRB = Child<TRadioButton>(this, u"ApplyToCurRB");
  ApplyToAllRB = Child<TRadioButton>(this, u"ApplyToAllRB");
  // A sheet upright and one lying on its side.
  for (TImage* image : {PortraitImg, LandscapeImg}) {
    // The layout holds no picture data, so both images are drawn here. One drawing call serves
    // both, since the shape follows the control: 32 x 40 gives the upright sheet, 40 x 32 the one
    // on its side. The fill uses the form's own background colour, so parts the sheet leaves
    // uncovered blend in.
    TBitmap* bitmap = image->Picture()->Bitmap();
    bitmap->SetSize(image->Width(), image->Height());
    bitmap->Canvas()->Brush()->SetColor(clBtnFace);
    bitmap->Canvas()->FillRect(TRect{0, 0, image->Width(), image->Height()});
    qvxDrawSheet(bitmap->Canvas(), TRect{0, 0, image->Width(), image->Height()});
  }
}

// Tells the caller that the settings are meant for all pages. FormHide writes to FPage alone
// whichever button is checked, so applying them further is up to the caller, who asks here after
// the dialog has closed.
bool TqvxPageSettingsForm::NeedRebuild() const { return ApplyToAllRB->Checked(); }

// Anything but inches is shown in centimetres, including the other designer units that FormShow
// accepts. A margin of 10 mm becomes 1 in centimetres.
String TqvxPageSettingsForm::ToUnits(Extended mm) const {
  return qvxFloatToDisplayText(FUnits == duInches ? mm / kMmPerInch : mm / kMmPerCm);
}

// The inverse of ToUnits, and it must branch on FUnits in the same way, or an unedited page would
// change size on OK. With inches, 8.5 gives 215.9 mm.
Extended TqvxPageSettingsForm::FromUnits(const String& text) const {
  const Extended value = qvxTextToFloat(text);
  return FUnits == duInches ? value * kMmPerInch : value * kMmPerCm;
}

// The two images lie on the same spot, so exactly one is made visible. PortraitRB alone decides,
// which means its state must be set before this call.
void TqvxPageSettingsForm::ShowOrientationPicture() {
  PortraitImg->SetVisible(PortraitRB->Checked());
  LandscapeImg->SetVisible(!PortraitRB->Checked());
}

// Fills the controls from FReport and FPage, so the caller sets both before showing the form.
// Either may be null: without a report the units are centimetres, and without a page the size,
// margin and orientation controls keep what they had.
void TqvxPageSettingsForm::FormShow(TObject* sender) {
  // Held until the end of the method so that change and click handlers set off by the assignments
  // below do nothing. Without it, filling WidthE would run WidthEChange and replace the page's
  // paper with item 0 of the list.
  FUpdating = true;
  SetCaption(qvxResourceTextById(400));
  WidthL->SetCaption(qvxResourceTextById(401));
  HeightL->SetCaption(qvxResourceTextById(402));
  SizeL->SetCaption(qvxResourceTextById(403));
  OrientationL->SetCaption(qvxResourceTextById(404));
  LeftL->SetCaption(qvxResourceTextById(405));
  TopL->SetCaption(qvxResourceTextById(406));
  RightL->SetCaption(qvxResourceTextById(407));
  BottomL->SetCaption(qvxResourceTextById(408));
  MarginsL->SetCaption(qvxResourceTextById(409));
  PortraitRB->SetCaption(qvxResourceTextById(410));
  LandscapeRB->SetCaption(qvxResourceTextById(411));
  OKB->SetCaption(qvxResourceTextById(1));
  CancelB->SetCaption(qvxResourceTextById(2));
  OtherL->SetCaption(qvxResourceTextById(412));
  ApplyToCurRB->SetCaption(qvxResourceTextById(413));
  ApplyToAllRB->SetCaption(qvxResourceTextById(414));

  FUnits = duCM;
  if (FReport != nullptr) {
    // The unit is shared with the designer through its settings section. A stored number outside
    // duCM to duChars is ignored and centimetres stay, which also keeps the cast to the enum
    // within range.
    const int units = FReport->GetIniFile()->ReadInteger(u"Form.TqvxDesignerForm", u"Units", 0);
    if (units >= duCM && units <= duChars) FUnits = static_cast<TqvxDesignerUnits>(units);
  }
  // Uses the same test as ToUnits and FromUnits, so the label agrees with the numbers in the
  // edits.
  const String unit = qvxSharedResources().Get(FUnits == duInches ? u"uInch" : u"uCm");
  for (TLabel* label : {UnitL1, UnitL2, UnitL3, UnitL4, UnitL5, UnitL6}) label->SetCaption(unit);

  SizeCB->Items()->Clear();
  // The list of papers belongs to the current printer; without one the combo box stays empty.
  if (TqvxCustomPrinter* printer = CurrentPrinter()) {
    SizeCB->Items()->Assign(printer->Papers());
    // A page may hold a paper that this printer does not offer. The lookup is then negative and
    // the custom entry is selected instead, while the edits below still show the page's real width
    // and height.
    const int index = FPage != nullptr ? printer->PaperIndex(FPage->PaperSize()) : -1;
    SizeCB->SetItemIndex(index >= 0 ? index : printer->PaperIndex(kCustomPaper));
  }
  // The size is taken from the page and not from the printer's paper, so a custom size appears as
  // it was stored.
  if (FPage != nullptr) {
    WidthE->SetText(ToUnits(FPage->PaperWidth()));
    HeightE->SetText(ToUnits(FPage->PaperHeight()));
    MarginLeftE->SetText(ToUnits(FPage->LeftMargin()));
    MarginRightE->SetText(ToUnits(FPage->RightMargin()));
    MarginTopE->SetText(ToUnits(FPage->TopMargin()));
    MarginBottomE->SetText(ToUnits(FPage->BottomMargin()));
    PortraitRB->SetChecked(FPage->Orientation() == poPortrait);
    LandscapeRB->SetChecked(FPage->Orientation() != poPortrait);
  }
  // Called directly and after the buttons are set, because the picture follows PortraitRB and must
  // be right even if setting the buttons raised no click.
  ShowOrientationPicture();
  FUpdating = false;
}

void TqvxPageSettingsForm::FormHide(TObject* sender) {
  // Cancelling or closing the window leaves the page untouched. All changes to the page are made
  // here, in one go, after OK.
  if (ModalResult() != mrOk || FPage == nullptr) return;
  // The edits already hold the size for the chosen orientation, since SizeCBClick refreshes them
  // at each turn. Width and height are written after the orientation so that they replace any size
  // its setter leaves.
  FPage->SetOrientation(PortraitRB->Checked() ? poPortrait : poLandscape);
  FPage->SetPaperWidth(FromUnits(WidthE->Text()));
  FPage->SetPaperHeight(FromUnits(HeightE->Text()));
  // Turning the paper's name into its number needs the printer's list. With no printer the page
  // keeps its previous paper number, though it still takes the new width and height.
  if (TqvxCustomPrinter* printer = CurrentPrinter()) FPage->SetPaperSize(printer->PaperNameToNumber(SizeCB->Text()));
  FPage->SetLeftMargin(FromUnits(MarginLeftE->Text()));
  FPage->SetRightMargin(FromUnits(MarginRightE->Text()));
  FPage->SetTopMargin(FromUnits(MarginTopE->Text()));
  FPage->SetBottomMargin(FromUnits(MarginBottomE->Text()));
  // Comes last because the children are aligned within the new size and margins; run earlier, it
  // would place them by the old ones.
  FPage->AlignChildren();
}

// Serves both orientation buttons. The sender is passed on because SizeCBClick uses it to tell a
// turn of the sheet from a choice in the paper list.
void TqvxPageSettingsForm::PortraitRBClick(TObject* sender) {
  ShowOrientationPicture();
  SizeCBClick(sender);
}

// Recomputes the size shown after a new paper or orientation. The printer's view parameters change
// at once, whereas the page waits for FormHide.
void TqvxPageSettingsForm::SizeCBClick(TObject* sender) {
  if (FUpdating) return;
  TqvxCustomPrinter* printer = CurrentPrinter();
  if (printer == nullptr) return;
  // Writing the edits below would otherwise count as typing, and WidthEChange would switch the
  // combo box away from the paper just picked.
  FUpdating = true;
  const int32_t paper = printer->PaperNameToNumber(SizeCB->Text());
  const Extended width = FromUnits(WidthE->Text());
  const Extended height = FromUnits(HeightE->Text());
  const TPrinterOrientation orientation = PortraitRB->Checked() ? poPortrait : poLandscape;
  // A custom size turns with the orientation; choosing "Custom" itself
  // keeps the size as it stands.
  const bool turned = sender == PortraitRB || sender == LandscapeRB;
  // Width and height trade places here. A custom sheet of 100 x 200 mm switched to landscape is
  // passed as 200 x 100. Swapping when "Custom" is picked from the list would turn the sheet
  // although the orientation had not changed.
  if (paper == kCustomPaper && turned) {
    printer->SetViewParams(paper, height, width, orientation);
  } else {
    printer->SetViewParams(paper, width, height, orientation);
  }
  // The result is read back from the printer instead of reusing width and height, so the edits
  // show whatever size the printer settled on for this paper and orientation.
  WidthE->SetText(ToUnits(printer->PaperWidth()));
  HeightE->SetText(ToUnits(printer->PaperHeight()));
  FUpdating = false;
}

void TqvxPageSettingsForm::WidthEChange(TObject* sender) {
  // A size typed by hand no longer belongs to the selected paper, so the first list entry is
  // chosen, and FormHide then stores that entry's number with the typed size. This relies on the
  // custom entry being first in the printer's list. Updates made by the form itself are excluded
  // by FUpdating.
  if (!FUpdating) SizeCB->SetItemIndex(0);
}

// Reaches the form while an edit has the focus because the layout sets KeyPreview. The key is not
// cleared, so it goes on to the focused control as well.
void TqvxPageSettingsForm::FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift) {
  if (key == kF1) qvxSharedResources().Help(this);
}

// --- search dialog -----------------------------------------------------------------

TqvxSearchDialog::TqvxSearchDialog(TComponent* owner) : TForm(owner) { InitializeForm(kSearchLayout); }

// Binds the controls and sets the captions once per dialog, unlike the page settings form, which
// renews its captions at each show. ReplacePanel is left hidden; code that wants replacing has to
// show it.
void TqvxSearchDialog::FormCreate(TObject* sender) {
  ReplacePanel = Child<TPanel>(this, u"ReplacePanel");
  ReplaceL = Child<TLabel>(this, u"ReplaceL");
  ReplaceE = Child<TEdit>(this, u"ReplaceE");
  Panel2 = Child<TPanel>(this, u"Panel2");
  TextL = Child<TLabel>(this, u"TextL");
  TextE = Child<TEdit>(this, u"TextE");
  Panel3 = Child<TPanel>(this, u"Panel3");
  OkB = Child<TButton>(this, u"OkB");
  CancelB = Child<TButton>(this, u"CancelB");
  SearchL = Child<TGroupBox>(this, u"SearchL");
  CaseCB = Child<TCheckBox>(this, u"CaseCB");
  TopCB = Child<TCheckBox>(this, u"TopCB");
  SetCaption(qvxResourceTextById(300));
  TextL->SetCaption(qvxResourceTextById(301));
  SearchL->SetCaption(qvxResourceTextById(302));
  ReplaceL->SetCaption(qvxResourceTextById(303));
  TopCB->SetCaption(qvxResourceTextById(304));
  CaseCB->SetCaption(qvxResourceTextById(305));
  OkB->SetCaption(qvxResourceTextById(1));
  CancelB->SetCaption(qvxResourceTextById(2));
}

// Overwrites whatever TextE held, so a text put there before the dialog is shown is lost. To
// preset the search, the remembered text is what counts.
void TqvxSearchDialog::FormShow(TObject* sender) { TextE->SetText(LastSearchText()); }

void TqvxSearchDialog::FormHide(TObject* sender) {
  // A cancelled search is not remembered. After "abc" with OK and then "xyz" with Cancel, the next
  // opening offers "abc" again.
  if (ModalResult() == mrOk) LastSearchText() = TextE->Text();
}

void TqvxSearchDialog::FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift) {
  if (key == kF1) qvxSharedResources().Help(this);
}

void TqvxSearchDialog::FormActivate(TObject* sender) {
  // Done on activation and not in FormShow, because a control can take the focus only once its
  // window is visible. FormShow has put the text in by then, so selecting it all lets the user
  // type over the previous search or accept it with Enter.
  TextE->SetFocus();
  TextE->SelectAll();
}

// --- password ----------------------------------------------------------------------

TqvxPasswordForm::TqvxPasswordForm(TComponent* owner) : TForm(owner) { InitializeForm(kPasswordLayout); }

// The layout must be loaded by the time this runs, since the current captions are passed on as
// fallbacks.
void TqvxPasswordForm::FormCreate(TObject* sender) {
  OkB = Child<TButton>(this, u"OkB");
  CancelB = Child<TButton>(this, u"CancelB");
  PasswordE = Child<TEdit>(this, u"PasswordE");
  PasswordL = Child<TLabel>(this, u"PasswordL");
  Image1 = Child<TImage>(this, u"Image1");
  // No built-in texts for 5000 and 5001: a language file gives them; the
  // layout's own words stay otherwise.
  auto caption = [](int id, const String& own) {
    // A missing text comes back as its own number, so a result of "5000" for id 5000 means that
    // nothing was found and the layout's caption is kept.
    const String text = qvxResourceTextById(id);
    return text == IntToStr(id) ? own : text;
  };
  SetCaption(caption(5000, Caption()));
  PasswordL->SetCaption(caption(5001, PasswordL->Caption()));
  OkB->SetCaption(qvxResourceTextById(1));
  CancelB->SetCaption(qvxResourceTextById(2));
}

// --- dialog page window ------------------------------------------------------------

TqvxDialogForm::TqvxDialogForm(TComponent* a_owner)
    : TqvxCustomDialogForm(nullptr), FThreadSafe(a_owner != nullptr && a_owner->Tag() == kThreadSafeTag) {
  // A thread-safe window reads no stored layout.
  if (!FThreadSafe) InitializeForm(kDialogFormLayout);
}

// Refuses each request to close, so the user cannot dismiss the window through its frame. The link
// to this handler comes from the layout, which a thread-safe window does not load.
void TqvxDialogForm::FormCloseQuery(TObject* sender, bool& can_close) { can_close = false; }

// Reports moves and resizes of a visible window through OnModify by comparing bounds after each
// event, without looking at the event's type.
bool TqvxDialogForm::WidgetEvent(QEvent* event) {
  // The base class goes first so that the bounds read below already include what this event
  // changed.
  const bool consumed = TqvxCustomDialogForm::WidgetEvent(event);
  // The window system reports each step of a move or resize; the handler
  // only takes the bounds, so every step that changed them may call it.
  const std::array<int32_t, 4> bounds{Left(), Top(), Width(), Height()};
  // Changes made while the window is hidden are neither reported nor stored; they show up as a
  // difference at the first event after it becomes visible. A move from Left 10 to Left 12 gives
  // one call, and a repaint after it gives none.
  if (Visible() && bounds != FShownBounds) {
    // Stored before the handler runs, so an event raised from inside OnModify with the same bounds
    // does not call it again.
    FShownBounds = bounds;
    if (OnModify) OnModify(this);
  }
  // The base class's answer is passed on unchanged: reporting a move does not count as consuming
  // the event.
  return consumed;
}

// --- inherit error -----------------------------------------------------------------

TqvxInheritErrorForm::TqvxInheritErrorForm(TComponent* owner) : TForm(owner) { InitializeForm(kInheritErrorLayout); }

void TqvxInheritErrorForm::FormCreate(TObject* sender) {
  OkB = Child<TButton>(this, u"OkB");
  CancelB = Child<TButton>(this, u"CancelB");
  MessageL = Child<TLabel>(this, u"MessageL");
  DeleteRB = Child<TRadioButton>(this, u"DeleteRB");
  RenameRB = Child<TRadioButton>(this, u"RenameRB");
  PaintBox1 = Child<TPaintBox>(this, u"PaintBox1");
  // Not a visible control, but found by name like the others. PaintBox1Paint tests this pointer
  // before using it, so the form still paints without the list.
  ImageList1 = Child<TImageList>(this, u"ImageList1");
  auto caption = [](int id, const String& own) {
    const String text = qvxResourceTextById(id);
    // The same rule as in the password form: a text equal to its own number is treated as absent.
    // If id 6002 yields "6002", the button keeps 'Delete duplicates'.
    return text == IntToStr(id) ? own : text;
  };
  SetCaption(caption(6000, Caption()));
  MessageL->SetCaption(caption(6001, MessageL->Caption()));
  DeleteRB->SetCaption(caption(6002, DeleteRB->Caption()));
  RenameRB->SetCaption(caption(6003, RenameRB->Caption()));
  OkB->SetCaption(qvxResourceTextById(1));
  CancelB->SetCaption(qvxResourceTextById(2));
}

void TqvxInheritErrorForm::PaintBox1Paint(TObject* sender) {
  TCanvas* canvas = PaintBox1->Canvas();
  canvas->Brush()->SetColor(PaintBox1->Color());
  // The square matches the Width and Height of PaintBox1 in the layout; change them together. It
  // is cleared first because the image drawn over it may not cover it fully.
  canvas->FillRect(TRect{0, 0, 32, 32});
  // Index 0 exists only when the list has at least one image, so an empty list leaves just the
  // background.
  if (ImageList1 != nullptr && ImageList1->Count() > 0) ImageList1->Draw(canvas, 0, 0, 0);
}

void RegisterReportDialogs() {
  // The initialiser of a local static runs once, even with several threads calling, so repeated
  // calls register nothing twice.
  static const bool done = [] {
    // The registry makes the form classes known by name, so they can be created from a name held
    // in data.
    RegisterClasses({TqvxPageSettingsForm::StaticClass(), TqvxSearchDialog::StaticClass(),
                     TqvxPasswordForm::StaticClass(), TqvxDialogForm::StaticClass(),
                     TqvxInheritErrorForm::StaticClass()});
    RegisterPrintDialog();
    // Lets the engine create dialog windows through a hook without depending on this class. The
    // owner is passed just for its Tag: the constructor gives the base class a null owner, so the
    // returned pointer is the window's sole owner and no component frees it a second time.
    qvxDialogFormClass() = [](TComponent* owner) -> std::unique_ptr<TForm> {
      return std::make_unique<TqvxDialogForm>(owner);
    };
    // The value has no meaning of its own; it gives the static something to be initialised with.
    return true;
  }();
  (void)done;
}

}  // namespace report
