// The window classes that stored definitions name.
#include "platform/classes/class_registry.h"
#include "platform/db/db_register.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/image_list.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/db_ctrls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/menus.h"
#include "platform/ui/print_dialog.h"
#include "platform/ui/printer_setup_dialog.h"
#include "platform/ui/std_ctrls.h"

namespace platform {

// Fills the class registry with the forms, controls, dialogs and menus listed here, after the
// database and graphics registrations it depends on calling first, so one call covers all three
// groups.
void RegisterUiClasses() {
  // The initializer of a local static runs once, even when threads make the first call together;
  // later calls find it set and register nothing again. If a registration throws, the static stays
  // unset and the next call starts over from the first step.
  static const bool registered = [] {
    RegisterDbClasses();
    RegisterGraphics();
    // The list is written by hand: a new class is not registered by this call until its
    // StaticClass() is added.
    RegisterClasses({
        TForm::StaticClass(),         TDataModule::StaticClass(),      TLabel::StaticClass(),
        TPanel::StaticClass(),        TGroupBox::StaticClass(),        TButton::StaticClass(),
        TSpeedButton::StaticClass(),  TEdit::StaticClass(),            TMemo::StaticClass(),
        TCheckBox::StaticClass(),     TRadioButton::StaticClass(),     TComboBox::StaticClass(),
        TListBox::StaticClass(),      TScrollBar::StaticClass(),       TScrollBox::StaticClass(),
        TProgressBar::StaticClass(),  TDateTimePicker::StaticClass(),  TStatusBar::StaticClass(),
        TStatusPanel::StaticClass(),  TToolBar::StaticClass(),         TToolButton::StaticClass(),
        TPageControl::StaticClass(),  TTabSheet::StaticClass(),        TTreeView::StaticClass(),
        TPaintBox::StaticClass(),     TDBLookupComboBox::StaticClass(), TOpenDialog::StaticClass(),
        TSaveDialog::StaticClass(),   TColorDialog::StaticClass(),     TFontDialog::StaticClass(),
        TPrintDialog::StaticClass(),  TPrinterSetupDialog::StaticClass(),
        TPopupMenu::StaticClass(),    TMenuItem::StaticClass(),        TSplitter::StaticClass(),
        TImageList::StaticClass(),    TImage::StaticClass(),           TUpDown::StaticClass(),
    });
    // The value only gives the static something to hold; what counts is that the lambda ran.
    return true;
  }();
  (void)registered;
}

}  // namespace platform
