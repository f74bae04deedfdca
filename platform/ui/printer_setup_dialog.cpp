// The printer dialogs over Qt Widgets. Their fields carry object names
// ("printer", "paper", "source", "orientation", "duplex") so that tests can
// drive them.
#include "platform/ui/printer_setup_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>

#include "platform/classes/class_describer.h"
#include "platform/printers/printer.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_internal.h"

namespace platform {

// Shows two dialogs over the same set of setting fields: one picks the printer of Printer() with
// its settings, the other edits the settings of one given device. Both fill the fields from a
// device, run modally and read the fields back into a device mode on OK. They differ in when they
// write: the setup dialog switches the shared printer while it is open and must undo that on
// cancel, whereas the properties dialog touches only the caller's mode, and only on OK.
PLATFORM_CLASS_INFO(TPrinterSetupDialog) {}

namespace {

QWidget* ActiveWindow() {
  return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
}

// The fields of a printer's settings, filled from a device and read back
// into a device mode; the two-sided choice only when `duplex`.
class SettingsFields {
 public:
  // Each entry carries its device-mode value as item data, so Read needs no translation from row
  // to value. Without `duplex` the pointer stays null, which Fill and Read test.
  SettingsFields(QFormLayout* form, bool duplex) {
    paper_ = Add(form, "paper", "Size:");
    source_ = Add(form, "source", "Source:");
    orientation_ = Add(form, "orientation", "Orientation:");
    orientation_->addItem(QStringLiteral("Portrait"), DMORIENT_PORTRAIT);
    orientation_->addItem(QStringLiteral("Landscape"), DMORIENT_LANDSCAPE);
    if (duplex) {
      duplex_ = Add(form, "duplex", "Two-sided:");
      duplex_->addItem(QStringLiteral("None"), DMDUP_SIMPLEX);
      duplex_->addItem(QStringLiteral("Long edge"), DMDUP_VERTICAL);
      duplex_->addItem(QStringLiteral("Short edge"), DMDUP_HORIZONTAL);
    }
  }

  // Static so that Execute can put the printer row into the form before the setting rows exist;
  // rows appear in the order they are added.
  static QComboBox* Add(QFormLayout* form, const char* name, const char* label) {
    auto* box = new QComboBox();
    box->setObjectName(QString::fromLatin1(name));
    form->addRow(QString::fromLatin1(label), box);
    return box;
  }

  // Runs again for each printer picked, hence the clearing of papers and sources; the orientation
  // and two-sided entries are fixed. Selecting comes last because it searches the entries just
  // added.
  void Fill(const TPrintDevice& device) {
    const TDeviceMode& mode = device.Mode();
    paper_->clear();
    for (const TPaperInfo& p : device.Papers()) paper_->addItem(ToQ(p.Name), p.Id);
    source_->clear();
    for (const TBinInfo& b : device.Bins()) source_->addItem(ToQ(b.Name), b.Number);
    Select(paper_, mode.PaperSize);
    Select(source_, mode.DefaultSource);
    Select(orientation_, mode.Orientation);
    if (duplex_ != nullptr) Select(duplex_, mode.Duplex);
  }

  // Changes only the settings shown and leaves the rest of `mode` as it came. A device without
  // papers or sources leaves its box at index -1, where the data would read as 0 and overwrite the
  // setting.
  void Read(TDeviceMode& mode) const {
    if (paper_->currentIndex() >= 0) mode.PaperSize = paper_->currentData().toInt();
    if (source_->currentIndex() >= 0) mode.DefaultSource = source_->currentData().toInt();
    mode.Orientation = orientation_->currentData().toInt();
    if (duplex_ != nullptr) mode.Duplex = duplex_->currentData().toInt();
  }

 private:
  // A value the device doesn't list selects the first row: paper 9 among 1 and 5 shows 1, and Read
  // then stores 1. An empty box stays at -1.
  static void Select(QComboBox* box, int value) {
    int index = box->findData(value);
    box->setCurrentIndex(index >= 0 ? index : 0);
  }

  QComboBox* paper_;
  QComboBox* source_;
  QComboBox* orientation_;
  QComboBox* duplex_ = nullptr;
};

QDialogButtonBox* AddButtons(QDialog& dialog, QFormLayout* form) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  return buttons;
}

// The fields start from the device's own mode; `mode` just receives the result and is untouched on
// cancel.
bool PropertiesDialog(const TPrintDevice& device, TDeviceMode& mode) {
  Application().Initialize();
  QDialog dialog(ActiveWindow());
  dialog.setWindowTitle(ToQ(device.Name()) + QStringLiteral(" Properties"));
  auto* form = new QFormLayout(&dialog);
  SettingsFields fields(form, true);
  fields.Fill(device);
  AddButtons(dialog, form);
  if (dialog.exec() != QDialog::Accepted) return false;
  fields.Read(mode);
  return true;
}

// The printers' properties dialog is this one whenever the windowing layer
// is linked in.
const bool kPropertiesDialogInstalled = [] {
  // Runs while the program's static objects are initialized, without a call from elsewhere.
  SetPrinterPropertiesDialog(&PropertiesDialog);
  return true;
}();

}  // namespace

TPrinterSetupDialog::TPrinterSetupDialog(TComponent* owner) : TCommonDialog(owner) { (void)kPropertiesDialogInstalled; }

bool TPrinterSetupDialog::Execute() {
  Application().Initialize();
  TPrinter* printer = Printer();
  const int32_t old_index = printer->PrinterIndex();
  // A copy, since the device's mode may change while the dialog is open.
  const TDeviceMode old_mode = printer->Device()->Mode();

  QDialog dialog(ActiveWindow());
  dialog.setWindowTitle(QStringLiteral("Print Setup"));
  auto* form = new QFormLayout(&dialog);
  auto* name = SettingsFields::Add(form, "printer", "Name:");
  for (int i = 0; i < printer->Printers()->Count(); ++i) name->addItem(ToQ(printer->Printers()->Strings(i)));
  // Done before the signal is connected, so filling the box doesn't switch the printer.
  name->setCurrentIndex(old_index);
  SettingsFields fields(form, false);
  fields.Fill(*printer->Device());
  // Picking a printer takes effect at once, because the fields must show that device's papers and
  // sources. Edits made for the previous printer are replaced by the new device's settings.
  QObject::connect(name, &QComboBox::currentIndexChanged, &dialog, [&](int index) {
    Guarded([&] {
      printer->SetPrinterIndex(index);
      fields.Fill(*printer->Device());
    });
  });
  AddButtons(dialog, form);
  bool accepted = dialog.exec() == QDialog::Accepted;
  if (!accepted) {
    // The index goes back first, since Device() follows the selected printer: after switching from
    // 0 to 2, the saved mode must reach printer 0 and not 2.
    printer->SetPrinterIndex(old_index);
    printer->Device()->SetMode(old_mode);
    return false;
  }
  // Starts from the chosen device's current mode, so settings without a field here, such as
  // two-sided printing, survive.
  TDeviceMode mode = printer->Device()->Mode();
  fields.Read(mode);
  printer->Device()->SetMode(mode);
  return true;
}

}  // namespace platform
