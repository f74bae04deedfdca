// The CSV options dialog's captions and values.
#include "report/export/csv/csv_export_dialog.h"

#include "platform/classes/class_describer.h"
#include "report/export/csv/csv_export.h"
#include "report/model/resources.h"

namespace report {

// Moves the CSV options between the filter and the form's controls, found by name. Exchange
// handles the code page box and the separator; "Open after export" and the page range go through
// the base dialog and qvxRunExportDialog instead.
PLATFORM_CLASS_INFO(TqvxCSVExportDialog) {}

void TqvxCSVExportDialog::SetCaptions() {
  SetCaption(qvxResourceTextById(8850));
  Caption(u"GroupQuality", 8302);
  Caption(u"OEMCB", 8304);
  Caption(u"OpenCB", 8706);
  Caption(u"SeparatorLB", 8853);
}

void TqvxCSVExportDialog::Exchange(TqvxCSVExport& filter, bool store) {
  if (store) {
    filter.OEMCodepage = CheckBox(u"OEMCB")->Checked();
    filter.Separator = Edit(u"SeparatorE")->Text();
  } else {
    CheckBox(u"OEMCB")->SetChecked(filter.OEMCodepage);
    Edit(u"SeparatorE")->SetText(filter.Separator);
  }
}

}  // namespace report
