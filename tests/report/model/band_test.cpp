// Bands: numbering and names, child chains, data-band columns and rows,
// dot-matrix snapping, the group header's attribute text.
#include "report/model/band.h"

#include <gtest/gtest.h>

#include "platform/classes/class_describer.h"
#include "platform/core/sysexcept.h"
#include "report/model/dataset.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

using namespace platform;

// A page whose class the bands take for a dot-matrix page.
class TqvxDMPPage : public report::TqvxPage {
  PLATFORM_CLASS(TqvxDMPPage, report::TqvxPage)

 public:
  explicit TqvxDMPPage(TComponent* owner) : report::TqvxPage(owner) {}
};
PLATFORM_CLASS_INFO(TqvxDMPPage) {}

// Objects are created by class name, so RegisterTestObjects has to run before FindClass can look
// the names up.
TEST(Band, NumbersAndNamesFollowTheClassTable) {
  RegisterTestObjects();
  struct Case {
    const char16_t* cls;
    int number;
    const char16_t* name;
  };
  const Case cases[] = {
      {u"TqvxReportTitle", 0, u"ReportTitle"},  {u"TqvxPageFooter", 3, u"PageFooter"},
      {u"TqvxMasterData", 6, u"MasterData"},    {u"TqvxDataBand4", 9, u"Data4"},
      {u"TqvxGroupHeader", 12, u"GroupHeader"}, {u"TqvxOverlay", 17, u"Overlay"},
      {u"TqvxNullBand", 0, u"Null"},            // engine-made bands share the title's number
      {u"TqvxDataBand", 0, u"Data"},            // the base class is in no row
  };
  for (const Case& c : cases) {
    // With no owner passed, the unique_ptr alone frees the object. A class that is not a band
    // turns the cast into null, and the ASSERT stops the test before the pointer is used.
    std::unique_ptr<TComponent> obj(CreateComponent(FindClass(c.cls), nullptr));
    auto* band = dynamic_cast<TqvxBand*>(obj.get());
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->BandNumber(), c.number) ;
    EXPECT_EQ(band->BandName(), c.name);
  }
}

// data leads to a and a leads to b, so giving b the child a would close a loop. The refusal has to
// leave b without a child, and a band that names itself is the shortest such loop.
TEST(Band, CircularChildChainIsRefusedAndLeavesTheChildAlone) {
  TqvxMasterData data(nullptr);
  TqvxChild a(nullptr);
  TqvxChild b(nullptr);
  data.SetChild(&a);
  a.SetChild(&b);
  try {
    b.SetChild(&a);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Circular child reference is not allowed");
  }
  EXPECT_EQ(b.Child(), nullptr);
  EXPECT_THROW(a.SetChild(&a), Exception);
}

// The child and the data set live on the heap so that they can be deleted before the band that
// refers to them. The band must then answer null instead of keeping dangling pointers.
TEST(Band, FreedChildAndDataSetAreForgotten) {
  TqvxMasterData data(nullptr);
  auto* child = new TqvxChild(nullptr);
  auto* ds = new TqvxUserDataSet(nullptr);
  ds->SetUserName(u"Rows");
  data.SetChild(child);
  data.SetDataSet(ds);
  EXPECT_EQ(data.DataSetName(), u"Rows");
  delete child;
  delete ds;
  EXPECT_EQ(data.Child(), nullptr);
  EXPECT_EQ(data.DataSet(), nullptr);
}

TEST(Band, ColumnsMoveTheBandAndRestart) {
  TqvxMasterData data(nullptr);
  data.SetColumns(3);
  data.SetColumnWidth(100);
  data.SetColumnGap(10);
  data.MaxY = 50;
  // Column n starts at (n - 1) * (width + gap), here (3 - 1) * (100 + 10) = 220. Moving to a later
  // column leaves MaxY as it was.
  data.SetCurColumn(3);
  EXPECT_EQ(data.Left(), 220);
  EXPECT_EQ(data.MaxY, 50);
  // Column 4 is past the last of 3, so the band wraps to column 1 at left 0, and MaxY starts again
  // from 0.
  data.SetCurColumn(4);
  EXPECT_EQ(data.CurColumn(), 1);
  EXPECT_EQ(data.Left(), 0);
  EXPECT_EQ(data.MaxY, 0);
  // The row count ends up in the band's virtual data set, as a range that ends by count.
  data.SetRowCount(5);
  EXPECT_EQ(data.VirtualDataSet()->RangeEndCount(), 5);
  EXPECT_EQ(data.VirtualDataSet()->RangeEnd(), reCount);
}

TEST(Band, DotMatrixPageSnapsPositionsNotWidth) {
  TqvxDMPPage page(nullptr);
  auto* band = new TqvxReportTitle(&page);
  // Top and height go to the nearest multiple of 17: 20 / 17 is about 1.2 and gives 17, while 26 /
  // 17 is about 1.5 and gives 34.
  band->SetTop(20);
  band->SetLeft(15);
  band->SetHeight(26);
  band->SetWidth(15);
  EXPECT_EQ(band->Top(), 17);
  EXPECT_NEAR(static_cast<double>(band->Left()), 19.2, 1e-9);
  EXPECT_EQ(band->Height(), 34);
  EXPECT_EQ(band->Width(), 15);
  // A band without a page has no dot-matrix grid to follow, so its top stays 20.
  TqvxReportTitle free_band(nullptr);
  free_band.SetTop(20);
  EXPECT_EQ(free_band.Top(), 20);
}

TEST(Band, PageBandDefaultsAndGroupHeaderDrillText) {
  TqvxPageHeader header(nullptr);
  TqvxPageFooter footer(nullptr);
  EXPECT_TRUE(header.PrintOnFirstPage());
  EXPECT_TRUE(footer.PrintOnFirstPage());
  EXPECT_TRUE(footer.PrintOnLastPage());
  TqvxGroupHeader group(nullptr);
  TqvxGroupHeader other(nullptr);
  group.SetDrillName(u"g1");
  // Taken with the drill name set but drill-down still off, so this text must not mention the
  // name. Turning the flag on then appends exactly that one attribute.
  const String plain = group.Diff(&other);
  EXPECT_EQ(plain.find(u"DrillName"), String::npos);
  group.SetDrillDown(true);
  EXPECT_EQ(group.Diff(&other), plain + u" DrillName=\"g1\"");
}

}  // namespace
}  // namespace report::model_test
