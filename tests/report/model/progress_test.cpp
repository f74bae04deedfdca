// The progress window, shown offscreen.
#include "report/model/progress.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/std_ctrls.h"

namespace report {
namespace {

using namespace platform;

// Drives the progress window through its runs: Execute sets the maximum, the message and the
// visible controls, Tick advances the position and Reset takes it back to zero. Mouse handlers and
// the cancel button are called directly, so no real input is needed. The application is
// initialized before each test, ahead of any form being built.
class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { Application().Initialize(); }
};

TEST_F(ProgressTest, AMessageAloneSitsInTheMiddleAndTickStopsAtTheMaximum) {
  TqvxProgress progress(nullptr);
  EXPECT_EQ(progress.CancelB()->Caption(), u"Cancel");
  progress.Execute(0, u"Preparing page 1", true, false);
  EXPECT_TRUE(progress.Visible());
  EXPECT_EQ(progress.LMessage()->Caption(), u"Preparing page 1");
  // The label sits at 35 when there is no bar to make room for, and at 15 once the bar is shown.
  EXPECT_EQ(progress.LMessage()->Top(), 35);
  EXPECT_FALSE(progress.Bar()->Visible());
  EXPECT_TRUE(progress.CancelB()->Visible());
  progress.Tick();
  EXPECT_EQ(progress.Position(), 0);  // 0 is not below the maximum 0

  progress.Execute(2, u"Exporting page 1", false, true);
  EXPECT_EQ(progress.LMessage()->Top(), 15);
  EXPECT_FALSE(progress.CancelB()->Visible());
  progress.Tick();
  progress.Tick();
  progress.Tick();
  EXPECT_EQ(progress.Position(), 2);
  EXPECT_EQ(progress.Bar()->Position(), 2);
  progress.Reset();
  EXPECT_EQ(progress.Position(), 0);
}

TEST_F(ProgressTest, TheWindowIsDraggedByAnyPoint) {
  TqvxProgress progress(nullptr);
  progress.Execute(0, u"Loading file...", false, false);
  progress.SetBounds(100, 100, progress.Width(), progress.Height());
  TControl* label = progress.LMessage();
  label->on_mouse_down_(label, mbLeft, TShiftState{ssLeft}, 5, 5);
  // The window moves by the distance from the press: 25 - 5 = 20 across and 15 - 5 = 10 down, so
  // 100, 100 becomes 120, 110.
  label->on_mouse_move_(label, TShiftState{ssLeft}, 25, 15);
  EXPECT_EQ(progress.Left(), 120);
  EXPECT_EQ(progress.Top(), 110);
  label->on_mouse_move_(label, TShiftState{}, 45, 45);  // button up: no drag
  EXPECT_EQ(progress.Left(), 120);
}

TEST_F(ProgressTest, CancelTerminatesAndClosesAndTheOwnerFormIsEnabledAgain) {
  TForm owner(nullptr);
  owner.Show();
  {
    TqvxProgress progress(&owner);
    // Building the window already disables its owner; Execute has not run yet.
    EXPECT_FALSE(owner.Enabled());
    progress.Execute(10, u"Printing page 1", true, true);
    progress.CancelB()->Click();
    EXPECT_TRUE(progress.Terminated());
    EXPECT_FALSE(progress.Visible());
    EXPECT_TRUE(owner.Enabled());
    // A new run clears the cancelled state. Nobody cancels this one, so the owner must be enabled
    // again once the window is destroyed at the end of the block.
    progress.Execute(10, u"again", true, true);
    EXPECT_FALSE(progress.Terminated());
  }
  EXPECT_TRUE(owner.Enabled());
}

}  // namespace
}  // namespace report
