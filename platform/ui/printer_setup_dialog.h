// The printer dialogs: the class library's printer-setup dialog, which
// chooses the printer of Printer() and its paper, paper source and
// orientation, and the printers' document-properties dialog (the same
// choices and two-sided printing for one printer), installed for
// TPrintDevice::PropertiesDialog.
#pragma once

#include "platform/ui/dialogs.h"

namespace platform {

class TPrinterSetupDialog : public TCommonDialog {
  PLATFORM_CLASS(TPrinterSetupDialog, TCommonDialog)

 public:
  explicit TPrinterSetupDialog(TComponent* owner);
  // True when confirmed: Printer() then has the chosen printer and settings;
  // otherwise it is as before.
  bool Execute() override;
};

}  // namespace platform
