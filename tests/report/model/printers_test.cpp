// The printer list on a machine without printers (the test environment
// points the spooler at a socket where nothing listens), and the virtual
// printer.
#include "report/model/printers.h"

#include <gtest/gtest.h>

#include "platform/classes/string_list.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/ui/application.h"

namespace report {
namespace {

using namespace platform;

TEST(Printers, WithoutPrintersTheVirtualPrinterIsCurrent) {
  Application().Initialize();
  TqvxPrinters printers;
  EXPECT_FALSE(printers.HasPhysicalPrinters());
  EXPECT_EQ(printers.Printers()->Count(), 0);
  ASSERT_NE(printers.Printer(), nullptr);
  TqvxCustomPrinter* p = printers.Printer();
  EXPECT_EQ(p->Name(), u"Virtual");
  EXPECT_EQ(p->DPI().X, 600);
  EXPECT_EQ(p->DPI().Y, 600);
  EXPECT_EQ(p->Paper(), 9);
  EXPECT_EQ(p->PaperWidth(), 210);
  EXPECT_EQ(p->PaperHeight(), 297);
  EXPECT_EQ(p->Canvas()->PixelsPerInchY(), 600);
  // Point sizes print true to size: before drawing, the font takes the
  // printer's resolution and keeps its size.
  TFont* font = p->Canvas()->Font();
  font->SetPixelsPerInch(96);
  font->SetSize(10);
  p->Canvas()->TextOut(0, 0, u"x");
  EXPECT_EQ(font->PixelsPerInch(), 600);
  EXPECT_EQ(font->Size(), 10);
  EXPECT_EQ(font->Height(), -83);
  EXPECT_EQ(printers.IndexOf(u"VIRTUAL"), 0);
  // No system default printer: -1 selects nothing.
  printers.SetPrinterIndex(-1);
  EXPECT_EQ(printers.Printer(), nullptr);
  // An index outside the list selects nothing either.
  for (int outside : {-2, 1}) {
    printers.SetPrinterIndex(0);
    printers.SetPrinterIndex(outside);
    EXPECT_EQ(printers.PrinterIndex(), -1) << outside;
    EXPECT_EQ(printers.Printer(), nullptr) << outside;
  }
}

TEST(Printers, VirtualPrinterPapers) {
  TqvxVirtualPrinter p(u"Virtual", u"");
  p.Init();
  EXPECT_EQ(p.Papers()->Count(), 67);  // "Custom" and the 66 rows of the table
  // The paper boxes show every paper by name.
  for (int i = 0; i < p.Papers()->Count(); ++i) EXPECT_FALSE(p.Papers()->Strings(i).empty()) << i;
  EXPECT_EQ(p.Papers()->Strings(p.PaperIndex(9)), u"A4");
  EXPECT_EQ(p.PaperNameToNumber(u"a5"), 11);
  p.SetViewParams(9, 100, 100, poLandscape);
  EXPECT_EQ(p.PaperWidth(), 297);
  EXPECT_EQ(p.PaperHeight(), 210);
  EXPECT_EQ(p.Orientation(), poLandscape);
  p.SetViewParams(48, 100, 150, poPortrait);  // not in the table: custom
  EXPECT_EQ(p.Paper(), 256);
  EXPECT_EQ(p.PaperWidth(), 100);
  EXPECT_EQ(p.LeftMargin(), 4);
  p.SetPrintParams(11, 0, 0, poPortrait, 3, dmNone, 1);
  EXPECT_EQ(p.PaperWidth(), 148);
  EXPECT_EQ(p.Bin(), 3);
  EXPECT_EQ(p.PaperNameToNumber(u"no such paper"), 256);
  EXPECT_EQ(p.BinNameToNumber(u"DEFAULT"), 7);
  EXPECT_EQ(p.PaperIndex(256), 0);
  EXPECT_EQ(p.BinIndex(5), -1);

  Extended w = 0;
  Extended h = 0;
  EXPECT_TRUE(qvxFindPaperSize(9, w, h));
  EXPECT_EQ(w, 210);
  EXPECT_EQ(h, 297);
  EXPECT_FALSE(qvxFindPaperSize(48, w, h));
}

}  // namespace
}  // namespace report
