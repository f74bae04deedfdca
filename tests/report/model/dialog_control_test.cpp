// Dialog controls over controls of the windowing layer, offscreen.
#include "report/model/dialog_control.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/classes/class_describer.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/std_ctrls.h"
#include "report/model/dataset.h"
#include "tests/report/model/test_objects.h"

namespace report::model_test {

// A button on a dialog page, the smallest concrete dialog control.
class TqvxButtonControl : public TqvxDialogControl {
  PLATFORM_CLASS(TqvxButtonControl, TqvxDialogControl)

 public:
  explicit TqvxButtonControl(platform::TComponent* owner) : TqvxDialogControl(owner) {
    // The wrapper takes over the button through the unique_ptr. The button gets no component
    // owner, so nobody else frees it.
    SetControl(std::make_unique<platform::TButton>(nullptr));
  }
};

PLATFORM_CLASS_INFO(TqvxButtonControl) {}

namespace {

using namespace platform;

class DialogControlTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so both calls have to bear being repeated in one
  // process.
  void SetUp() override {
    Application().Initialize();
    RegisterTestObjects();
  }
};

TEST_F(DialogControlTest, BoundsAndTextsPassToTheControl) {
  TqvxTestReport report(nullptr);
  auto* button = new TqvxButtonControl(&report);
  // The base name is the class name without its Tqvx prefix and Control suffix.
  EXPECT_EQ(button->BaseName(), u"Button");
  // A report object keeps fractional positions, a control whole pixels, so they are rounded to the
  // nearest: 10.4 gives 10 and 20.6 gives 21.
  button->SetBounds(10.4L, 20.6L, 75, 25);
  EXPECT_EQ(button->Control()->Left(), 10);
  EXPECT_EQ(button->Control()->Top(), 21);
  EXPECT_EQ(button->Control()->Width(), 75);
  button->SetCaption(u"OK");
  EXPECT_EQ(button->Control()->Caption(), u"OK");
  button->SetEnabled(false);
  EXPECT_FALSE(button->Control()->Enabled());
  button->SetHint(u"Starts the report");
  EXPECT_EQ(button->Control()->Hint(), u"Starts the report");
  // The font is changed in place and no setter of the button is called, yet the new size has to
  // reach the control.
  button->Font()->SetSize(12);
  EXPECT_EQ(button->Control()->Font()->Size(), 12);
  EXPECT_TRUE(button->TabStop());
  // Without a dialog page or a parent control it lives on the hidden form.
  EXPECT_EQ(button->Control()->Parent(), qvxParentForm());
  button->Free();
  // The hidden form is shared, so the count of 0 is checked only after the controls left on it are
  // released.
  qvxReleaseParentFormControls();
  EXPECT_EQ(qvxParentForm()->ControlCount(), 0);
}

TEST_F(DialogControlTest, ACaptionThatShowsTheNameFollowsARename) {
  TqvxTestReport report(nullptr);
  auto* follows = new TqvxButtonControl(&report);
  follows->SetName(u"Button1");
  follows->SetCaption(u"Button1");
  // The caption equals the old name at this moment, so it is taken for a default and changes
  // along. "Cancel" below differs from its object's name and stays.
  follows->SetName(u"OkButton");
  EXPECT_EQ(follows->Caption(), u"OkButton");
  auto* keeps = new TqvxButtonControl(&report);
  keeps->SetName(u"Button2");
  keeps->SetCaption(u"Cancel");
  keeps->SetName(u"CancelButton");
  EXPECT_EQ(keeps->Caption(), u"Cancel");
}

TEST_F(DialogControlTest, DialogComponentsAreIconsOf28Pixels) {
  TqvxTestReport report(nullptr);
  auto* ds = new TqvxUserDataSet(&report);
  ds->SetName(u"Orders");
  // The size asked for is 50 by 50, but the component still measures 28 once drawn.
  ds->SetBounds(10, 10, 50, 50);
  TBitmap bitmap(100, 100);
  ds->Draw(bitmap.Canvas(), 2, 2, 5, 5);  // scale and offset are not applied
  EXPECT_EQ(ds->Width(), 28);
  EXPECT_EQ(ds->Height(), 28);
  // The icon covers 10 to 38 both ways, so 20 lies inside and 45 outside. Had scale 2 and offset 5
  // been applied, it would cover 25 to 81 and both checks would fail.
  EXPECT_EQ(bitmap.Canvas()->Pixels(20, 20), ColorToRGB(clBtnFace));
  EXPECT_EQ(bitmap.Canvas()->Pixels(45, 45), clWhite);

  auto* button = new TqvxButtonControl(&report);
  // This area lies clear of the icon drawn before, so the face colour found at 52, 52 can only
  // come from the button.
  button->SetBounds(50, 50, 40, 20);
  button->Draw(bitmap.Canvas(), 1, 1, 0, 0);
  EXPECT_EQ(bitmap.Canvas()->Pixels(52, 52), ColorToRGB(clBtnFace));
}

}  // namespace
}  // namespace report::model_test
