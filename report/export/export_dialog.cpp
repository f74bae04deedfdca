// The options dialogs' shared controls and handlers.
#include "report/export/export_dialog.h"

#include "platform/classes/class_describer.h"
#include "platform/core/path_str.h"
#include "platform/core/sysexcept.h"
#include "platform/ui/dialogs.h"
#include "report/export/export_resources.h"
#include "report/model/export_filter.h"
#include "report/model/report.h"
#include "report/model/resources.h"

namespace report {

using platform::String;

// Gives the export options forms their captions and shared controls, and moves values between form
// and filter. Controls are looked up by component name at each use, not held in fields.
// qvxRunExportDialog sets the order: Load fills the controls, the form is shown, StorePageRange
// writes the page choice back and AskFile comes last, so cancelling the form leaves the filter's
// page range and file name alone.
PLATFORM_CLASS_INFO(TqvxExportDialog) {
  c.Method<&TqvxExportDialog::FormCreate>("FormCreate");
  c.Method<&TqvxExportDialog::PageNumbersEChange>("PageNumbersEChange");
  c.Method<&TqvxExportDialog::PageNumbersEKeyPress>("PageNumbersEKeyPress");
  c.Method<&TqvxExportDialog::FormKeyDown>("FormKeyDown");
}

TqvxExportDialog::TqvxExportDialog(platform::TComponent* owner) : platform::TForm(owner) {
  qvxRegisterExportResources();
}

// Throws instead of returning nullptr, so callers use the result unchecked. The typed getters
// below apply static_cast to it, so the named control must really be of that class.
platform::TComponent* TqvxExportDialog::Control(const char16_t* name) const {
  platform::TComponent* c = FindComponent(name);
  if (c == nullptr) throw platform::EComponentError(u"The dialog has no control " + String(name));
  return c;
}

platform::TCheckBox* TqvxExportDialog::CheckBox(const char16_t* name) const {
  return static_cast<platform::TCheckBox*>(Control(name));
}
platform::TEdit* TqvxExportDialog::Edit(const char16_t* name) const {
  return static_cast<platform::TEdit*>(Control(name));
}
platform::TRadioButton* TqvxExportDialog::RadioButton(const char16_t* name) const {
  return static_cast<platform::TRadioButton*>(Control(name));
}
platform::TSaveDialog* TqvxExportDialog::SaveDialog() const {
  return static_cast<platform::TSaveDialog*>(Control(u"SaveDialog1"));
}

void TqvxExportDialog::Caption(const char16_t* name, int id) {
  static_cast<platform::TControl*>(Control(name))->SetCaption(qvxResourceTextById(id));
}

// SetCaptions runs last, so a derived dialog can replace a shared caption as well as set its own.
void TqvxExportDialog::FormCreate(platform::TObject*) {
  Caption(u"OkB", 1);
  Caption(u"CancelB", 2);
  Caption(u"GroupPageRange", 7);
  Caption(u"AllRB", 3);
  Caption(u"CurPageRB", 4);
  Caption(u"PageNumbersRB", 5);
  Caption(u"DescrL", 9);
  SetCaptions();
}

// Editing the page list selects its radio button, so StorePageRange takes the typed pages.
void TqvxExportDialog::PageNumbersEChange(platform::TObject*) { RadioButton(u"PageNumbersRB")->SetChecked(true); }

void TqvxExportDialog::PageNumbersEKeyPress(platform::TObject*, char16_t& key) {
  const bool kept = key == 8 || key == u',' || key == u'-' || (key >= u'0' && key <= u'9');
  if (!kept) key = 0;
}

void TqvxExportDialog::FormKeyDown(platform::TObject*, uint16_t& key, platform::TShiftState) {
  if (key == platform::VK_F1) qvxSharedResources().Help(this);
}

void TqvxExportDialog::Load(TqvxCustomExportFilter& filter, bool open_after_export) {
  platform::TCheckBox* open = CheckBox(u"OpenCB");
  open->SetVisible(!filter.SlaveExport());
  open->SetChecked(open_after_export);
  platform::TSaveDialog* save = SaveDialog();
  save->SetFilter(filter.FilterDesc());
  save->SetDefaultExt(filter.DefaultExt());
  if (filter.OverwritePrompt()) save->SetOptions(save->Options() + platform::TOpenOptions{platform::ofOverwritePrompt});
  // The proposed name: the filter's, else the report file's name with the
  // filter's extension.
  if (!filter.FileName().empty() || filter.SlaveExport()) {
    // A slave export keeps the filter's name even when it is empty; the report's name is proposed
    // only to a filter that works on its own.
    save->SetFileName(filter.FileName());
  } else {
    const String report_file = filter.Report() != nullptr ? filter.Report()->FileName() : String();
    save->SetFileName(platform::ChangeFileExt(platform::ExtractFileName(report_file), filter.DefaultExt()));
  }
  if (!filter.PageNumbers().empty()) {
    Edit(u"PageNumbersE")->SetText(filter.PageNumbers());
    RadioButton(u"PageNumbersRB")->SetChecked(true);
  }
}

// Both settings are cleared first, so when neither button is checked the filter ends with no page
// list and CurPage false, whatever an earlier run left.
void TqvxExportDialog::StorePageRange(TqvxCustomExportFilter& filter) const {
  filter.SetPageNumbers(String());
  filter.SetCurPage(false);
  if (RadioButton(u"CurPageRB")->Checked())
    filter.SetCurPage(true);
  else if (RadioButton(u"PageNumbersRB")->Checked())
    filter.SetPageNumbers(Edit(u"PageNumbersE")->Text());
}

// Cancelling here leaves FileName unchanged, but qvxRunExportDialog has by then stored the page
// range and the other options in the filter.
int32_t TqvxExportDialog::AskFile(TqvxCustomExportFilter& filter) {
  if (filter.SlaveExport()) return platform::mrOk;
  platform::TSaveDialog* save = SaveDialog();
  if (!filter.DefaultPath().empty()) save->SetInitialDir(filter.DefaultPath());
  if (!save->Execute()) return platform::mrCancel;
  filter.SetFileName(save->FileName());
  return platform::mrOk;
}

}  // namespace report
