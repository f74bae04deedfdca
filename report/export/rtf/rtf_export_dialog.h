// TqvxRTFExportDialog: the RTF export's options: page range, pictures,
// WYSIWYG, page breaks, continuous pages, page header and footer mode and
// "Open after export".
#pragma once

#include "report/export/export_dialog.h"

namespace report {

class TqvxRTFExport;

class TqvxRTFExportDialog : public TqvxExportDialog {
  PLATFORM_CLASS(TqvxRTFExportDialog, TqvxExportDialog)

 public:
  explicit TqvxRTFExportDialog(platform::TComponent* owner) : TqvxExportDialog(owner) {}
  // Fills the controls from the filter's options, or with `store` stores them back.
  void Exchange(TqvxRTFExport& filter, bool store);

 protected:
  void SetCaptions() override;
};

}  // namespace report
