// Pages: paper sizes, orientation and margins, columns, page count,
// alignment of bands, and subreport links.
#include "report/model/page.h"

#include <gtest/gtest.h>

#include "platform/core/sysexcept.h"

#include "platform/classes/strings.h"
#include "platform/core/format_settings.h"
#include "report/model/band.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

// Checks that a report page keeps its linked values in step: paper size against pixel size,
// orientation against margins, and columns against the width between the margins. The tests call
// the setters, then read the values changed indirectly. Order matters: orientation turns the
// margins already set, and the column width comes from the margins in force when the columns are
// set.
TEST(ReportPage, NewPageIsA4PortraitWithoutMargins) {
  TqvxReportPage page(nullptr);
  EXPECT_EQ(page.PaperSize(), 9);
  EXPECT_EQ(page.PaperWidth(), 210);
  EXPECT_EQ(page.PaperHeight(), 297);
  EXPECT_EQ(page.Width(), 794);
  EXPECT_EQ(page.Height(), 1123);
  EXPECT_EQ(page.LeftMargin(), 0);
  EXPECT_EQ(page.Bin(), 7);
  EXPECT_TRUE(page.PrintIfEmpty());
}

TEST(ReportPage, OrientationSwapsPaperAndRotatesMargins) {
  TqvxReportPage page(nullptr);
  page.SetLeftMargin(5);
  page.SetRightMargin(6);
  page.SetTopMargin(7);
  page.SetBottomMargin(8);
  // Going to landscape turns the margins with the sheet: the old top 7 becomes left, bottom 8
  // becomes right, right 6 becomes top and left 5 becomes bottom.
  page.SetOrientation(poLandscape);
  EXPECT_EQ(page.PaperWidth(), 297);
  EXPECT_EQ(page.PaperHeight(), 210);
  EXPECT_EQ(page.Width(), 1123);
  EXPECT_EQ(page.Height(), 794);
  EXPECT_EQ(page.LeftMargin(), 7);
  EXPECT_EQ(page.RightMargin(), 8);
  EXPECT_EQ(page.TopMargin(), 6);
  EXPECT_EQ(page.BottomMargin(), 5);
  page.SetOrientation(poLandscape);  // no change the second time
  EXPECT_EQ(page.PaperWidth(), 297);
  // The way back has to undo that turn, not repeat it. Repeating it would move the current top, 6,
  // into the left margin instead of 5.
  page.SetOrientation(poPortrait);
  EXPECT_EQ(page.LeftMargin(), 5);
  EXPECT_EQ(page.TopMargin(), 7);
  // A known paper in landscape takes the table size swapped.
  page.SetOrientation(poLandscape);
  page.SetPaperSize(9);
  EXPECT_EQ(page.PaperWidth(), 297);
}

TEST(ReportPage, CustomSizesRoundAndStay) {
  TqvxReportPage page(nullptr);
  page.SetPaperWidth(100.123456789L);
  EXPECT_NEAR(static_cast<double>(page.PaperWidth()), 100.12345679, 1e-9);
  EXPECT_EQ(page.PaperSize(), 256);
  // Choosing 256 again must leave the custom width as it is.
  page.SetPaperSize(256);
  EXPECT_NEAR(static_cast<double>(page.PaperWidth()), 100.12345679, 1e-9);
  page.SetPageCount(3);
  page.SetPageCount(0);
  EXPECT_EQ(page.PageCount(), 3);
}

TEST(ReportPage, ColumnsSpreadOverThePrintableWidth) {
  FormatSettings() = DefaultFormatSettings();
  TqvxReportPage page(nullptr);
  page.SetLeftMargin(10);
  page.SetRightMargin(10);
  // (210 - 10 - 10) / 2 gives 95 for a column, so the two start at 0 and 95.
  page.SetColumns(2);
  EXPECT_EQ(page.ColumnWidth(), 95);
  ASSERT_EQ(page.ColumnPositions()->Count(), 2);
  EXPECT_EQ(page.ColumnPositions()->Strings(0), u"0");
  EXPECT_EQ(page.ColumnPositions()->Strings(1), u"95");
  // A column count no sheet holds is refused; the page keeps its columns.
  EXPECT_THROW(page.SetColumns(2000000000), Exception);
  EXPECT_EQ(page.Columns(), 2);
  EXPECT_EQ(page.ColumnPositions()->Count(), 2);
  page.SetColumns(1000);
  EXPECT_EQ(page.ColumnPositions()->Count(), 1000);
}

TEST(ReportPage, AlignChildrenSizesBandsAndRestoresThePage) {
  TqvxReportPage page(nullptr);
  page.SetLeftMargin(10);
  page.SetRightMargin(10);
  page.SetColumns(2);
  auto* title = new TqvxReportTitle(&page);
  auto* data = new TqvxMasterData(&page);
  auto* vertical = new TqvxMasterData(&page);
  vertical->SetVertical(true);
  vertical->SetTop(100);
  // A band of columns is as wide as its own column.
  auto* columns = new TqvxMasterData(&page);
  columns->SetColumns(3);
  columns->SetColumnWidth(60);
  page.AlignChildren();
  EXPECT_EQ(columns->Width(), 60);
  EXPECT_NEAR(static_cast<double>(title->Width()), 190 * 3.77953, 1e-6);
  // A data band fills one column, about 359 pixels, while the title spans both, about 718.
  EXPECT_NEAR(static_cast<double>(data->Width()), 95 * 3.77953, 1e-6);
  EXPECT_NEAR(static_cast<double>(vertical->Height()), 297 * 3.77953 - 100, 1e-6);
  EXPECT_EQ(page.Width(), 794);
  // The search also accepts derived classes, and returns the first of the three master bands.
  EXPECT_EQ(page.FindBand(TqvxDataBand::StaticClass()), data);
  EXPECT_EQ(page.FindBand(TqvxOverlay::StaticClass()), nullptr);
}

TEST(Subreport, LinksItsPageBothWaysAndUnlinksWhenFreed) {
  TqvxReportPage page(nullptr);
  auto* sub = new TqvxSubreport(nullptr);
  sub->SetPage(&page);
  EXPECT_TRUE(page.IsSubReport());
  EXPECT_EQ(page.SubReport(), sub);
  // The page outlives the subreport here, so it has to drop its pointer or it would refer to a
  // freed object.
  delete sub;
  EXPECT_FALSE(page.IsSubReport());
  TqvxDataPage data_page(nullptr);
  EXPECT_EQ(data_page.Width(), 1000);
}

}  // namespace
}  // namespace report::model_test
