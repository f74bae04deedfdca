// The print dialog over Qt Widgets. Its fields carry object names
// ("printer", "all", "selection", "pages", "from", "to", "copies",
// "collate", "tofile") so that tests can drive them.
#include "platform/ui/print_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSpinBox>

#include "platform/classes/class_describer.h"
#include "platform/printers/printer.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_internal.h"

namespace platform {

// Builds a modal print dialog from the stored properties on each Execute and copies the choices
// back when it is confirmed. The widgets hold the user's edits in between, so cancelling needs no
// undo. Options and the page limits decide which fields are usable and which values they can take.
// Of the choices, the printer and the number of copies also go to Printer(); callers read the
// others from the properties. The names registered here follow the order of the enumerators in the
// header, and the two lists must stay in step.
PLATFORM_ENUM_INFO(TPrintRange, "prAllPages", "prSelection", "prPageNums")
PLATFORM_ENUM_INFO(TPrintDialogOption, "poPrintToFile", "poPageNums", "poSelection", "poWarning", "poHelp",
                   "poDisablePrintToFile")
PLATFORM_SET_INFO(TPrintDialogOptions, TPrintDialogOption)

PLATFORM_CLASS_INFO(TPrintDialog) {
  c.Property<&TPrintDialog::collate_, &TPrintDialog::SetCollate>("Collate").Default(0);
  c.Property<&TPrintDialog::copies_, &TPrintDialog::SetCopies>("Copies").Default(0);
  c.Property<&TPrintDialog::from_page_, &TPrintDialog::SetFromPage>("FromPage").Default(0);
  c.Property<&TPrintDialog::min_page_, &TPrintDialog::SetMinPage>("MinPage").Default(0);
  c.Property<&TPrintDialog::max_page_, &TPrintDialog::SetMaxPage>("MaxPage").Default(0);
  c.Property<&TPrintDialog::options_, &TPrintDialog::SetOptions>("Options");
  c.Property<&TPrintDialog::print_to_file_, &TPrintDialog::SetPrintToFile>("PrintToFile").Default(0);
  c.Property<&TPrintDialog::print_range_, &TPrintDialog::SetPrintRange>("PrintRange").Default(prAllPages);
  c.Property<&TPrintDialog::to_page_, &TPrintDialog::SetToPage>("ToPage").Default(0);
}

TPrintDialog::TPrintDialog(TComponent* owner) : TCommonDialog(owner) {}

bool TPrintDialog::Execute() {
  Application().Initialize();
  TPrinter* printer = Printer();
  // An open modal dialog comes first, so that this one opens above it. With no active window the
  // parent is null.
  QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
  QDialog dialog(owner);
  dialog.setWindowTitle(QStringLiteral("Print"));
  // The widgets below are made without a parent; adding them to this layout gives them to
  // `dialog`, which frees them when it goes out of scope. Sharing that parent also makes the three
  // radio buttons exclude each other.
  auto* form = new QFormLayout(&dialog);
  // Returns the plain QWidget it was given, so each caller casts back to the type it has just
  // created.
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };

  auto* name = static_cast<QComboBox*>(named(new QComboBox(), "printer"));
  for (int i = 0; i < printer->Printers()->Count(); ++i) name->addItem(ToQ(printer->Printers()->Strings(i)));
  name->setCurrentIndex(printer->PrinterIndex());
  form->addRow(QStringLiteral("Name:"), name);

  auto* all = static_cast<QRadioButton*>(named(new QRadioButton(QStringLiteral("All")), "all"));
  auto* selection = static_cast<QRadioButton*>(named(new QRadioButton(QStringLiteral("Selection")), "selection"));
  auto* pages = static_cast<QRadioButton*>(named(new QRadioButton(QStringLiteral("Pages")), "pages"));
  int low = std::max(min_page_, 0);
  // An upper limit below the lower one collapses the range: limits 1 and 10 give 1 to 10, while 5
  // and 3 give 5 to 5.
  int high = max_page_ >= low ? max_page_ : low;
  auto* from = static_cast<QSpinBox*>(named(new QSpinBox(), "from"));
  auto* to = static_cast<QSpinBox*>(named(new QSpinBox(), "to"));
  // The range has to be set before the values, because a spin box clamps each value to its current
  // range. A stored page 0 with limits 1 to 10 shows as 1, and 1 is what gets stored on OK.
  for (QSpinBox* box : {from, to}) box->setRange(low, high);
  from->setValue(from_page_);
  to->setValue(to_page_);
  // Set before the initial choice is made, which tests isEnabled: a stored prSelection or
  // prPageNums that the options don't offer falls back to All.
  selection->setEnabled(options_.Contains(poSelection));
  pages->setEnabled(options_.Contains(poPageNums));
  from->setEnabled(pages->isEnabled());
  to->setEnabled(pages->isEnabled());
  (print_range_ == prSelection && selection->isEnabled()) ? selection->setChecked(true)
  : (print_range_ == prPageNums && pages->isEnabled())    ? pages->setChecked(true)
                                                          : all->setChecked(true);
  auto* range = new QHBoxLayout();
  for (QWidget* w : std::initializer_list<QWidget*>{all, selection, pages, from, to}) range->addWidget(w);
  form->addRow(QStringLiteral("Print range:"), range);

  auto* copies = static_cast<QSpinBox*>(named(new QSpinBox(), "copies"));
  copies->setRange(1, 9999);
  // The stored default of 0 shows as one copy, so a confirmed dialog leaves at least 1 in copies_.
  copies->setValue(copies_ > 0 ? copies_ : 1);
  auto* collate = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("Collate")), "collate"));
  collate->setChecked(collate_);
  form->addRow(QStringLiteral("Copies:"), copies);
  form->addRow(QString(), collate);
  auto* to_file = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("Print to file")), "tofile"));
  to_file->setChecked(print_to_file_);
  to_file->setVisible(options_.Contains(poPrintToFile));
  to_file->setEnabled(!options_.Contains(poDisablePrintToFile));
  form->addRow(QString(), to_file);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  // Nothing has been written to the properties or the printer up to this point.
  if (dialog.exec() != QDialog::Accepted) return false;

  // The printer is switched before SetCopies below, so the copies go to the chosen one. An index
  // of -1, as with no printers, leaves the selection alone.
  if (name->currentIndex() >= 0) printer->SetPrinterIndex(name->currentIndex());
  print_range_ = selection->isChecked() ? prSelection : pages->isChecked() ? prPageNums : prAllPages;
  // The pages are stored whichever range was chosen, so they count only when print_range_ is
  // prPageNums.
  from_page_ = from->value();
  to_page_ = to->value();
  copies_ = copies->value();
  collate_ = collate->isChecked();
  print_to_file_ = to_file->isChecked();
  printer->SetCopies(copies_);
  return true;
}

}  // namespace platform
