// Printing of prepared pages (TqvxPreviewPages::Print is defined in
// printing.cpp): the hook through which the print dialog is shown, and the
// sheet arithmetic of the split and join modes.
#pragma once

#include <functional>

#include "platform/core/types.h"
#include "report/model/printers.h"

namespace report {

class TqvxReport;

// Shows the print dialog for `report`, which writes the choices into the
// report's print options and the printer list; `duplex` goes in and comes
// back. True when the dialog was confirmed. The window library installs it;
// without it printing goes on without a dialog.
using TqvxPrintDialogHook = std::function<bool(TqvxReport* report, TqvxDuplexMode& duplex)>;
TqvxPrintDialogHook& qvxPrintDialogHook();

// How many sheets of length `sheet` a length `page` needs: an overflow of
// less than 11 mm is ignored, a larger one takes another sheet.
[[nodiscard]] int qvxSheetsFor(platform::Extended page, platform::Extended sheet);
// How many lengths `page` fit whole into `sheet`; at least one.
[[nodiscard]] int qvxPagesOn(platform::Extended sheet, platform::Extended page);

}  // namespace report
