// The report's cursors in the screen's table.
#include "report/model/cursors.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QWidget>

#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {
namespace {

// Sets three report cursor numbers in turn on one form and reads back the Qt cursor of its widget,
// which must be a 32 by 32 picture with the hot spot listed for that number.
TEST(ReportCursors, HandZoomAndFormatAreShownByTheirNumbers) {
  RegisterTestObjects();
  platform::Application().Initialize();
  platform::TForm form(nullptr);
  struct Case {
    platform::TCursor id;
    QPoint hot_spot;
  } cases[] = {{crHand, {16, 16}}, {crZoom, {11, 11}}, {crFormat, {0, 0}}};
  for (const Case& c : cases) {
    form.SetCursor(c.id);
    const QCursor cursor = form.Handle()->cursor();
    // Qt reports this shape for cursors made from a pixmap, so a fallback to a built-in arrow
    // would fail here.
    EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << c.id;
    EXPECT_EQ(cursor.hotSpot(), c.hot_spot) << c.id;
    EXPECT_EQ(cursor.pixmap().size(), QSize(32, 32)) << c.id;
  }
}

}  // namespace
}  // namespace report::model_test
