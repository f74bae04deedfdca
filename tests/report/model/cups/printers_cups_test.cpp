// The report's printers over a real spooler: the private CUPS daemon of the
// `cups` fixture, whose queue copies each job into a folder where poppler
// reads it back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

#include "platform/classes/string_list.h"
#include "platform/printers/print_device.h"
#include "report/model/report_options.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/application.h"
#include "report/model/printers.h"
#include "tests/support/spooler.h"

namespace report {
namespace {

using namespace platform;

TEST(ReportPrinters, TheSpoolersQueueIsCurrentWithItsPapersAndMargins) {
  KVD_REQUIRE_CUPS();
  Application().Initialize();
  TqvxPrinters printers;
  EXPECT_TRUE(printers.HasPhysicalPrinters());
  // The queue and its twin that refuses jobs; a test running alongside may
  // add a queue of its own for a moment.
  ASSERT_GE(printers.Printers()->Count(), 2);
  ASSERT_NE(printers.Printer(), nullptr);
  auto* p = dynamic_cast<TqvxPrinter*>(printers.Printer());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Name(), queue);
  ASSERT_TRUE(p->Initialized());
  EXPECT_EQ(p->DPI().Y, 600);
  EXPECT_EQ(p->DefPaper(), 9);
  EXPECT_EQ(p->PaperWidth(), 210);
  EXPECT_EQ(p->PaperHeight(), 297);
  EXPECT_EQ(p->LeftMargin(), 4);  // 100 pixels at 600 dpi
  EXPECT_GE(p->PaperIndex(11), 0);
  EXPECT_EQ(p->BinNameToNumber(u"Upper Tray"), 1);
  EXPECT_EQ(p->Bins()->Strings(0), u"Default");

  p->SetViewParams(11, 0, 0, poLandscape);
  EXPECT_EQ(p->Paper(), 11);
  EXPECT_EQ(p->PaperWidth(), 210);
  EXPECT_EQ(p->PaperHeight(), 148);

  // Duplex: dmSimplex is the device's simplex (1), dmVertical its 2.
  p->SetPrintParams(9, 0, 0, poPortrait, kDefaultBin, dmSimplex, 1);
  EXPECT_EQ(p->DeviceMode()->Duplex, DMDUP_SIMPLEX);
  EXPECT_EQ(p->DeviceMode()->DefaultSource, p->DefBin());
  p->SetPrintParams(9, 0, 0, poPortrait, 2, dmVertical, 2);
  EXPECT_EQ(p->DeviceMode()->Duplex, DMDUP_VERTICAL);
  EXPECT_EQ(p->DeviceMode()->DefaultSource, 2);
  EXPECT_EQ(p->DeviceMode()->Copies, 2);
}

TEST(ReportPrinters, ADocumentPrintedPageByPageLands) {
  KVD_REQUIRE_CUPS();
  Application().Initialize();
  TqvxPrinters printers;
  TqvxCustomPrinter* p = printers.Printer();
  ASSERT_NE(p, nullptr);
  p->SetPrintParams(11, 0, 0, poPortrait, kDefaultBin, dmNone, 1);
  const std::string title = "ReportPages-" + std::to_string(getpid());
  p->SetTitle(Utf8ToString(title));
  p->BeginDoc();
  for (int page = 0; page < 2; ++page) {
    p->BeginPage();
    p->Canvas()->TextOut(600, 600, u"Report page");
    p->EndPage();
  }
  p->EndDoc();
  EXPECT_EQ(p->Bin(), -1);
  const std::string job = kvdtest::AwaitJob(title);
  ASSERT_FALSE(job.empty()) << "no job landed";
  const std::string info = kvdtest::Run("pdfinfo '" + job + "' 2>&1");
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  EXPECT_NE(info.find("(A5)"), std::string::npos) << info;
}

// The properties dialog offers the queue's trays and two-sided printing;
// what the user confirms becomes the printer's Bin and Duplex and reaches
// the next document's settings; a cancel changes nothing.
TEST(ReportPrinters, ThePropertiesDialogChoosesTheTrayAndTwoSidedPrinting) {
  KVD_REQUIRE_CUPS();
  Application().Initialize();
  TqvxPrinters printers;
  auto* p = dynamic_cast<TqvxPrinter*>(printers.Printer());
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->Initialized());
  const int32_t upper = p->BinNameToNumber(u"Upper Tray");
  const auto answer = [](int32_t tray, int32_t duplex, bool ok) {
    QTimer::singleShot(10, [tray, duplex, ok] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      for (const auto& [field, value] : {std::pair{"source", tray}, std::pair{"duplex", duplex}}) {
        auto* box = dialog->findChild<QComboBox*>(QString::fromLatin1(field));
        ASSERT_NE(box, nullptr) << field;
        ASSERT_GE(box->findData(value), 0) << field;
        box->setCurrentIndex(box->findData(value));
      }
      dialog->findChild<QDialogButtonBox*>()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
  };
  answer(upper, DMDUP_HORIZONTAL, false);
  p->PropertiesDlg();
  EXPECT_EQ(p->Bin(), -1);
  EXPECT_EQ(p->Duplex(), -1);
  answer(upper, DMDUP_VERTICAL, true);
  p->PropertiesDlg();
  EXPECT_EQ(p->Bin(), upper);
  EXPECT_EQ(p->Duplex(), DMDUP_VERTICAL);
  // The dialog's choices win over the print options' for the next document.
  p->SetPrintParams(9, 210, 297, poPortrait, kDefaultBin, dmSimplex, 1);
  EXPECT_EQ(p->DeviceMode()->DefaultSource, upper);
  EXPECT_EQ(p->DeviceMode()->Duplex, DMDUP_VERTICAL);
}

}  // namespace
}  // namespace report
