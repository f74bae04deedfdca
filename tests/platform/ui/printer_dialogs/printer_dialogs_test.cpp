// The print dialog, the printer-setup dialog and the printers' properties
// dialog, answered by a posted user: the choices reach the dialog and the
// printer object, a cancel leaves them as they were.
#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>

#include "platform/classes/class_registry.h"
#include "platform/ui/forms.h"
#include "platform/ui/print_dialog.h"
#include "platform/ui/printer_setup_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "platform/printers/printer.h"
#include "platform/ui/application.h"

namespace platform {
namespace {

// Once the dialog is up: sets the combo boxes by their items' values, then
// presses OK or Cancel.
void AnswerDialog(std::function<void(QDialog&)> choose, bool ok) {
  // Must be called before the dialog is executed, as that call blocks until the dialog closes; the
  // timer then fires inside the dialog's own event loop. The lambda copies its arguments because
  // this function has returned by then. With no modal dialog up after 10 ms, it arms itself again
  // with the same arguments.
  QTimer::singleShot(10, [choose, ok] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      AnswerDialog(choose, ok);
      return;
    }
    // A failed ASSERT inside the callback returns from the callback alone, so the button below is
    // still clicked and the modal loop can end.
    choose(*dialog);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
  });
}

// Selects by the item's data value, so the test does not depend on the texts or order of the list.
// findData gives -1 for a value that is not offered, which the second check reports with the field
// and value.
void Choose(QDialog& dialog, const char* field, int value) {
  auto* box = dialog.findChild<QComboBox*>(QString::fromLatin1(field));
  ASSERT_NE(box, nullptr) << field;
  int index = box->findData(value);
  ASSERT_GE(index, 0) << field << " " << value;
  box->setCurrentIndex(index);
}

class PrinterDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    Application().Initialize();
    // The printer object is shared between tests, and one of them leaves it on A5 landscape.
    // Resetting it here keeps such settings out of the next test.
    SetPrinter(nullptr);
  }
};

TEST_F(PrinterDialogs, SetupChoicesReachThePrinterObject) {
  TPrinterSetupDialog dialog(nullptr);
  AnswerDialog(
      [](QDialog& d) {
        auto* names = d.findChild<QComboBox*>(QStringLiteral("printer"));
        ASSERT_NE(names, nullptr);
        EXPECT_EQ(names->currentText(), QStringLiteral("Virtual"));
        Choose(d, "paper", DMPAPER_A5);
        Choose(d, "orientation", DMORIENT_LANDSCAPE);
      },
      true);
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(Printer()->Device()->Mode().PaperSize, DMPAPER_A5);
  EXPECT_EQ(Printer()->Orientation(), poLandscape);
  // 210 mm at 600 dots per inch is 210 / 25.4 * 600, rounded to 4961. Taking 94 off each side
  // leaves 4773.
  EXPECT_EQ(Printer()->PageWidth(), 4961 - 2 * 94) << "A5 turned: 210 mm wide";

  // The same dialog object runs again, now cancelled after Letter was picked; the A5 accepted
  // before must survive.
  AnswerDialog([](QDialog& d) { Choose(d, "paper", DMPAPER_LETTER); }, false);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(Printer()->Device()->Mode().PaperSize, DMPAPER_A5);
}

TEST_F(PrinterDialogs, PropertiesDialogOfADevice) {
  auto device = TPrintDevice::OpenVirtual();
  AnswerDialog(
      [](QDialog& d) {
        Choose(d, "paper", DMPAPER_LETTER);
        Choose(d, "source", DMBIN_AUTO);
        Choose(d, "duplex", DMDUP_HORIZONTAL);
      },
      true);
  ASSERT_TRUE(device->PropertiesDialog());
  EXPECT_EQ(device->Mode().PaperSize, DMPAPER_LETTER);
  EXPECT_EQ(device->Mode().Duplex, DMDUP_HORIZONTAL);
  // The cancelled A4 is compared with the Letter accepted in the first round, so a dialog that
  // wrote its choices early would fail here.
  AnswerDialog([](QDialog& d) { Choose(d, "paper", DMPAPER_A4); }, false);
  EXPECT_FALSE(device->PropertiesDialog());
  EXPECT_EQ(device->Mode().PaperSize, DMPAPER_LETTER);
}

TEST_F(PrinterDialogs, PrintDialogChoices) {
  TPrintDialog dialog(nullptr);
  dialog.SetMinPage(1);
  dialog.SetMaxPage(9);
  // With poPageNums as the sole option, a page range can be chosen while the selection button
  // stays disabled.
  dialog.SetOptions(TPrintDialogOptions{poPageNums});
  AnswerDialog(
      [](QDialog& d) {
        EXPECT_FALSE(d.findChild<QRadioButton*>(QStringLiteral("selection"))->isEnabled());
        d.findChild<QRadioButton*>(QStringLiteral("pages"))->setChecked(true);
        d.findChild<QSpinBox*>(QStringLiteral("from"))->setValue(2);
        d.findChild<QSpinBox*>(QStringLiteral("to"))->setValue(30);  // beyond MaxPage
        d.findChild<QSpinBox*>(QStringLiteral("copies"))->setValue(3);
        d.findChild<QCheckBox*>(QStringLiteral("collate"))->setChecked(true);
      },
      true);
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.PrintRange(), prPageNums);
  EXPECT_EQ(dialog.FromPage(), 2);
  EXPECT_EQ(dialog.ToPage(), 9);
  EXPECT_EQ(dialog.Copies(), 3);
  EXPECT_TRUE(dialog.Collate());
  EXPECT_EQ(Printer()->Copies(), 3);

  // Cancelling must drop the 7 in both places: the dialog's own property and the printer, which
  // received 3 from the accepted round.
  AnswerDialog([](QDialog& d) { d.findChild<QSpinBox*>(QStringLiteral("copies"))->setValue(7); }, false);
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.Copies(), 3);
  EXPECT_EQ(Printer()->Copies(), 3);
}

TEST_F(PrinterDialogs, StoredDefinitionsAndScriptsFindTheDialogClasses) {
  // Registration comes first because the lookups below go by class name, and each must give the
  // same class object as the type itself.
  RegisterUiClasses();
  EXPECT_EQ(GetClass(u"TPrintDialog"), TPrintDialog::StaticClass());
  EXPECT_EQ(GetClass(u"TPrinterSetupDialog"), TPrinterSetupDialog::StaticClass());
}

}  // namespace
}  // namespace platform
