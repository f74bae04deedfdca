// Printing without a printer of the system, and the sheet arithmetic of
// the split and join modes.
#include "report/engine/printing.h"

#include <gtest/gtest.h>

#include <memory>

#include "report/engine/preview_pages.h"
#include "report/model/printers.h"
#include "report/model/report_options.h"
#include "report/model/utils.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

TEST(Printing, WithoutAPrinterOfTheSystemNothingIsPrinted) {
  RegisterEngineTestObjects();
  RegisterReportEngine();
  ASSERT_FALSE(qvxGlobalPrinters().HasPhysicalPrinters());
  platform::String shown;
  qvxSetErrorBoxProc([&](const platform::String& text, const platform::String&) { shown = text; });
  auto report = std::make_unique<TqvxRowReport>(nullptr);
  bool events = false;
  report->OnPrintReport = [&](platform::TObject*) { events = true; };
  EXPECT_FALSE(report->Print());
  qvxSetErrorBoxProc(nullptr);
  EXPECT_EQ(shown, u"No printers installed on your system");
  EXPECT_FALSE(events);
}

TEST(Printing, SheetCountsIgnoreAnOverflowBelowElevenMillimetres) {
  struct Case {
    double page, sheet;
    int sheets, pages_on;
  };
  const Case cases[] = {
      {420, 210, 2, 1},  // exactly two sheets; a larger page never fits on a smaller sheet
      {420, 199, 3, 1},  // 22 mm over
      {210, 200, 1, 1},  // 10 mm over: ignored
      {211, 200, 2, 1},  // 11 mm over
      {148, 297, 1, 2},  // two fit along, from the other side
      {100, 297, 1, 2},  // 2.97 of them: only whole pages are placed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(qvxSheetsFor(c.page, c.sheet), c.sheets);
    EXPECT_EQ(qvxPagesOn(c.sheet, c.page), c.pages_on);
  }
}

}  // namespace
}  // namespace report::engine_test
