// The RTF options dialog's captions and values.
#include "report/export/rtf/rtf_export_dialog.h"

#include "platform/classes/class_describer.h"
#include "report/export/rtf/rtf_export.h"
#include "report/model/resources.h"

namespace report {

// Moves the RTF filter's options to and from the dialog's controls. Controls are found by name at
// run time, so a renamed control breaks this code without a compile error. SetCaptions fills the
// mode list, and Exchange reads and sets that list by item position.
PLATFORM_CLASS_INFO(TqvxRTFExportDialog) {}

namespace {

platform::TComboBox* ModeList(const TqvxExportDialog& dialog) {
  return static_cast<platform::TComboBox*>(dialog.FindComponent(u"PColontitulCB"));
}

}  // namespace

void TqvxRTFExportDialog::SetCaptions() {
  SetCaption(qvxResourceTextById(8500));
  Caption(u"GroupQuality", 8);
  Caption(u"PicturesCB", 8501);
  Caption(u"WCB", 8502);
  Caption(u"PageBreaksCB", 6);
  Caption(u"ContinuousCB", 8950);
  Caption(u"HeadFootL", 8951);
  Caption(u"OpenCB", 8503);
  platform::TStrings* items = ModeList(*this)->Items();
  items->Clear();
  // The order of these ids fixes the item positions that Exchange maps: 0 is hfText, 1 hfPrint and
  // 2 hfNone.
  for (int id : {8952, 8953, 8954}) items->Add(qvxResourceTextById(id));
}

void TqvxRTFExportDialog::Exchange(TqvxRTFExport& filter, bool store) {
  platform::TComboBox* mode = ModeList(*this);
  if (store) {
    const int32_t item = mode->ItemIndex();
    // Set before the suppress flag below, which is derived from it. An index other than 0 or 1,
    // such as -1 for no selection, stores hfNone.
    filter.HeaderFooterMode = item == 0 ? hfText : item == 1 ? hfPrint : hfNone;
    // Headers and footers of the document's own cannot repeat the bands.
    filter.SetSuppressPageHeadersFooters(CheckBox(u"ContinuousCB")->Checked() || filter.HeaderFooterMode == hfPrint);
    filter.ExportPictures = CheckBox(u"PicturesCB")->Checked();
    filter.ExportPageBreaks = CheckBox(u"PageBreaksCB")->Checked();
    filter.Wysiwyg = CheckBox(u"WCB")->Checked();
  } else {
    CheckBox(u"ContinuousCB")->SetChecked(filter.SuppressPageHeadersFooters());
    CheckBox(u"PicturesCB")->SetChecked(filter.ExportPictures);
    CheckBox(u"PageBreaksCB")->SetChecked(filter.ExportPageBreaks);
    CheckBox(u"WCB")->SetChecked(filter.Wysiwyg);
    mode->SetItemIndex(filter.HeaderFooterMode == hfText ? 0 : filter.HeaderFooterMode == hfPrint ? 1 : 2);
  }
}

}  // namespace report
