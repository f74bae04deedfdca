// TqvxPDFExportDialog: the PDF export's options on four pages: export
// (page range, compression, fonts, outline, background), document
// information, security (passwords and permissions) and viewer preferences.
#pragma once

#include "report/export/export_dialog.h"

namespace report {

class TqvxPDFExport;

class TqvxPDFExportDialog : public TqvxExportDialog {
  PLATFORM_CLASS(TqvxPDFExportDialog, TqvxExportDialog)

 public:
  explicit TqvxPDFExportDialog(platform::TComponent* owner) : TqvxExportDialog(owner) {}
  // Fills the controls from the filter's options, or with `store` stores them back.
  void Exchange(TqvxPDFExport& filter, bool store);

 protected:
  void SetCaptions() override;
};

}  // namespace report
