// The printer-setup dialog and the printers' properties dialog, answered by
// a posted user: the choices reach the printer object, a cancel leaves it
// as it was.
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
  // Armed before the blocking Execute or PropertiesDialog call, so that it fires within the
  // dialog's loop. If the dialog is not up yet, another 10 ms timer takes over with the same
  // callback and answer.
  QTimer::singleShot(10, [choose, ok] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      AnswerDialog(choose, ok);
      return;
    }
    // Whatever the callback's assertions find, control returns here and the click follows, so the
    // test does not hang in an open dialog.
    choose(*dialog);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
  });
}

void Choose(QDialog& dialog, const char* field, int value) {
  auto* box = dialog.findChild<QComboBox*>(QString::fromLatin1(field));
  ASSERT_NE(box, nullptr) << field;
  int index = box->findData(value);
  // An index of -1 means the box has no item with this value; stopping here avoids clearing the
  // box's selection with it.
  ASSERT_GE(index, 0) << field << " " << value;
  box->setCurrentIndex(index);
}

class PrinterDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    Application().Initialize();
    // Clears the shared printer so that the paper and orientation accepted in one test do not
    // carry over to another.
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
  // The landscape width is A5's long side: 210 mm at 600 dots per inch gives 4961, less 94 on both
  // sides, so 4773.
  EXPECT_EQ(Printer()->PageWidth(), 4961 - 2 * 94) << "A5 turned: 210 mm wide";

  // Letter is picked but cancelled, so the printer must still hold A5 from the accepted run.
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
      },
      true);
  ASSERT_TRUE(device->PropertiesDialog());
  EXPECT_EQ(device->Mode().PaperSize, DMPAPER_LETTER);
  // A4 differs from the Letter accepted above, so the last check can tell a dropped choice from an
  // applied one.
  AnswerDialog([](QDialog& d) { Choose(d, "paper", DMPAPER_A4); }, false);
  EXPECT_FALSE(device->PropertiesDialog());
  EXPECT_EQ(device->Mode().PaperSize, DMPAPER_LETTER);
}

}  // namespace
}  // namespace platform
