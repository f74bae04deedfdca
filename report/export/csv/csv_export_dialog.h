// TqvxCSVExportDialog: the CSV export's options: page range, OEM code page,
// separator and "Open after export".
#pragma once

#include "report/export/export_dialog.h"

namespace report {

class TqvxCSVExport;

class TqvxCSVExportDialog : public TqvxExportDialog {
  PLATFORM_CLASS(TqvxCSVExportDialog, TqvxExportDialog)

 public:
  explicit TqvxCSVExportDialog(platform::TComponent* owner) : TqvxExportDialog(owner) {}
  // Fills the controls from the filter's options, or with `store` stores them back.
  void Exchange(TqvxCSVExport& filter, bool store);

 protected:
  void SetCaptions() override;
};

}  // namespace report
