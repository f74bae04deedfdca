// TqvxExportDialog: what the export filters' options dialogs share. Each
// dialog is a form read from its stored definition (built in under its
// class name) with a page-range group, an "Open after export" box, OK and
// Cancel, and a save-file dialog; the filter fills the controls, shows the
// form, stores the values back after OK and then asks for the file.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/classes/control_events.h"
#include "platform/core/ustring.h"
#include "platform/ui/forms.h"
#include "platform/ui/std_ctrls.h"

namespace platform {
class TSaveDialog;
}  // namespace platform

namespace report {

class TqvxCustomExportFilter;

class TqvxExportDialog : public platform::TForm {
  PLATFORM_CLASS(TqvxExportDialog, platform::TForm)

 public:
  explicit TqvxExportDialog(platform::TComponent* owner);

  // Handlers the stored definitions name.
  void FormCreate(platform::TObject* sender);
  void PageNumbersEChange(platform::TObject* sender);
  // Keeps digits, ",", "-" and backspace.
  void PageNumbersEKeyPress(platform::TObject* sender, char16_t& key);
  // F1 opens the engine's help file.
  void FormKeyDown(platform::TObject* sender, uint16_t& key, platform::TShiftState shift);

  // Fills the shared controls from the filter: "Open after export" (shown
  // only for a filter that supplies its own file), the page range, and the
  // save-file dialog's options and proposed name.
  void Load(TqvxCustomExportFilter& filter, bool open_after_export);
  // CurPage and PageNumbers from the page-range choice.
  void StorePageRange(TqvxCustomExportFilter& filter) const;
  // Unless the filter works for another component: asks for the file
  // (starting in DefaultPath) and stores it in FileName. mrOk, or mrCancel
  // when the user cancels.
  [[nodiscard]] int32_t AskFile(TqvxCustomExportFilter& filter);

  [[nodiscard]] platform::TCheckBox* CheckBox(const char16_t* name) const;
  [[nodiscard]] platform::TEdit* Edit(const char16_t* name) const;
  [[nodiscard]] platform::TRadioButton* RadioButton(const char16_t* name) const;
  [[nodiscard]] platform::TSaveDialog* SaveDialog() const;

 protected:
  // The captions of the dialog's own controls, in the export texts.
  virtual void SetCaptions() {}
  // Sets the caption of the control `name` to the resource text `id`.
  void Caption(const char16_t* name, int id);

 private:
  [[nodiscard]] platform::TComponent* Control(const char16_t* name) const;
};

// Shows the options dialog of class T for a filter; T's Exchange(filter,
// store) fills its own controls (store false) or stores them back (store
// true). Returns the modal result: mrOk to go on.
template <typename T, typename F>
int32_t qvxRunExportDialog(F& filter, bool& open_after_export) {
  std::unique_ptr<T> dialog(platform::CreateForm<T>(nullptr));
  if (filter.SlaveExport()) open_after_export = false;
  dialog->Load(filter, open_after_export);
  dialog->Exchange(filter, false);
  const int32_t result = dialog->ShowModal();
  if (result != platform::mrOk) return result;
  dialog->StorePageRange(filter);
  open_after_export = dialog->CheckBox(u"OpenCB")->Checked();
  dialog->Exchange(filter, true);
  return dialog->AskFile(filter);
}

}  // namespace report
