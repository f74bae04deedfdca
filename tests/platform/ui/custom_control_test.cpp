// A control that draws itself through its canvas and takes mouse, key and
// wheel input, checked on grabbed pixels and recorded events. Offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <string>
#include <vector>

#include "platform/core/sysexcept.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/pen.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"

namespace platform {
namespace {

// Fills its left half red, draws a blue frame, and records its input.
class TSwatch : public TCustomControl {
 public:
  // The white set here is what the pixel test expects wherever Paint draws nothing, that is in the
  // right half inside the frame.
  explicit TSwatch(TComponent* owner) : TCustomControl(owner) { SetColor(clWhite); }
  std::vector<std::string> log;
  int paints = 0;

 protected:
  void Paint() override {
    ++paints;
    Canvas()->Brush()->SetColor(clRed);
    // The right edge is exclusive and the halving is integer division: at a width of 40 the fill
    // covers x 0 to 19, and pixel 20 is the first white one.
    Canvas()->FillRect(TRect{0, 0, Width() / 2, Height()});
    // The brush must be cleared after the fill and before the frame, since Rectangle also fills
    // its interior with the current brush and would paint the right half red.
    Canvas()->Brush()->SetStyle(bsClear);
    Canvas()->Pen()->SetColor(clBlue);
    // Right and bottom are exclusive here too, so on a 40 by 20 control the frame's last corner is
    // pixel (39, 19).
    Canvas()->Rectangle(0, 0, Width(), Height());
  }
  void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) override {
    log.push_back("down " + std::to_string(button) + " " + std::to_string(x) + "," + std::to_string(y) +
                  (shift.Contains(ssShift) ? " shift" : ""));
    // The base method is what runs an on_mouse_down_ handler, so the error test below depends on
    // this call. The overrides that only log do not pass their event on.
    TCustomControl::MouseDown(button, shift, x, y);
  }
  void MouseUp(TMouseButton button, TShiftState, int32_t x, int32_t y) override {
    log.push_back("up " + std::to_string(x) + "," + std::to_string(y));
  }
  void Click() override { log.push_back("click"); }
  void DblClick() override { log.push_back("dblclick"); }
  void KeyDown(uint16_t& key, TShiftState shift) override {
    // Logged before the base method runs, so the entry shows the key as it arrived even when a
    // handler then sets it to zero.
    log.push_back("keydown " + std::to_string(key) + (shift.Contains(ssCtrl) ? " ctrl" : ""));
    // The key goes on by reference, which lets a handler's zero travel back to the caller and stop
    // the character that would follow.
    TCustomControl::KeyDown(key, shift);
  }
  void KeyPress(char16_t& key) override {
    log.push_back("keypress " + std::string(1, static_cast<char>(key)));
  }
  void KeyUp(uint16_t& key, TShiftState) override { log.push_back("keyup " + std::to_string(key)); }
  bool DoMouseWheel(TShiftState, int32_t delta, TPoint) override {
    log.push_back("wheel " + std::to_string(delta));
    return true;
  }
};

// Records, while it paints, which rectangles its canvas would draw.
class TRegionProbe : public TCustomControl {
 public:
  explicit TRegionProbe(TComponent* owner) : TCustomControl(owner) {}
  bool left = false;
  bool right = false;
  // Each painting overwrites these answers, so a test has to read them after one repaint and
  // before the next.
  bool right_within_left_clip = false;
  bool right_whole = false;
  bool across = false;

 protected:
  void Paint() override {
    left = Canvas()->RectVisible(TRect{0, 0, 10, 20});
    right = Canvas()->RectVisible(TRect{30, 0, 40, 20});
    // RectRepainted is called through TControlCanvas, so the cast relies on a custom control's
    // canvas being of that type.
    auto* canvas = static_cast<TControlCanvas*>(Canvas());
    right_whole = canvas->RectRepainted(TRect{30, 0, 60, 20});  // partly beyond the control
    // Spans the full width of the 40 pixel control. When just x 25 to 39 is repainted, the columns
    // 0 to 24 keep their old pixels and the answer is false.
    across = canvas->RectRepainted(TRect{0, 0, 40, 20});
    Canvas()->SaveClip();
    Canvas()->IntersectClipRect(TRect{0, 0, 20, 20});
    // The rectangle covers x 15 to 39 and the clip x 0 to 19. In a full repaint they share 15 to
    // 19, so it is visible; with x 25 to 39 repainted, the clip and that part have nothing in
    // common.
    right_within_left_clip = Canvas()->RectVisible(TRect{15, 0, 40, 20});
    Canvas()->RestoreClip();
  }
};

// Clips its canvas to its own size, as a scrolling view clips to the area
// inside its bars, and fills that red.
class TClippedFill : public TCustomControl {
 public:
  explicit TClippedFill(TComponent* owner) : TCustomControl(owner) { SetColor(clWhite); }

 protected:
  void Paint() override {
    // The clip is left in place on purpose, without SaveClip and RestoreClip, so that the test can
    // tell whether it leaks into the next painting.
    Canvas()->IntersectClipRect(TRect{0, 0, Width(), Height()});
    Canvas()->Brush()->SetColor(clRed);
    Canvas()->FillRect(TRect{0, 0, Width(), Height()});
  }
};

// Gives each test a shown form with one swatch at (10, 10), and collects in errors what reaches
// the application's exception handler, so a test can also assert that nothing was thrown while
// events were handled.
class CustomControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application().Initialize();
    SetApplicationExceptionHandler([this](const std::exception& e) { errors.push_back(e.what()); });
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 200, 120);
    // The form owns the swatch and frees it, hence the plain pointer; SetParent is what places it
    // inside the form's window.
    swatch = new TSwatch(form.get());
    swatch->SetParent(form.get());
    swatch->SetBounds(10, 10, 40, 20);
    form->Show();
    // Grabbing and sending input need a window that is really up, so a test does not start before
    // the form is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Handle()));
  }
  // The handler from SetUp captures the fixture. It is replaced before the members are destroyed,
  // and errors goes before form, so an error raised while the form is freed cannot reach a dead
  // vector.
  void TearDown() override { SetApplicationExceptionHandler([](const std::exception&) {}); }

  std::unique_ptr<TForm> form;
  TSwatch* swatch = nullptr;
  std::vector<std::string> errors;
};

TEST_F(CustomControlTest, PaintsThroughItsCanvasPixelForPixel) {
  const QImage image = swatch->Handle()->grab().toImage();
  ASSERT_EQ(image.size(), QSize(40, 20));
  // Showing the form and grabbing the image may each paint, so the exact count is left open.
  EXPECT_GT(swatch->paints, 0);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 255)) << "frame";
  EXPECT_EQ(image.pixelColor(39, 19), QColor(0, 0, 255)) << "frame";
  EXPECT_EQ(image.pixelColor(5, 10), QColor(255, 0, 0)) << "left half";
  EXPECT_EQ(image.pixelColor(19, 10), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(20, 10), QColor(255, 255, 255)) << "right half in the control's colour";
  EXPECT_EQ(image.pixelColor(30, 5), QColor(255, 255, 255));
  // The form around it is not painted over.
  const QImage whole = form->Handle()->grab().toImage();
  // In form coordinates the swatch starts at (10, 10), so this is its own pixel (5, 10) in the red
  // half. The next point, x 60, lies beyond its right edge at 50.
  EXPECT_EQ(whole.pixelColor(15, 20), QColor(255, 0, 0));
  EXPECT_NE(whole.pixelColor(60, 20), QColor(255, 0, 0));
  EXPECT_TRUE(errors.empty());
}

// A part repainted alone: what lies outside it keeps its pixels, so the
// canvas calls it invisible (a control can skip drawing it), and a
// rectangle reaching out of it is not drawn anew as a whole.
TEST_F(CustomControlTest, RectVisibleAnswersForThePartBeingRepainted) {
  auto* probe = new TRegionProbe(form.get());
  probe->SetParent(form.get());
  probe->SetBounds(60, 10, 40, 20);
  QWidget* w = probe->Handle();
  // repaint draws at once instead of queueing, so the probe's fields can be read on the next line.
  w->repaint();
  EXPECT_TRUE(probe->left);
  EXPECT_TRUE(probe->right);
  EXPECT_TRUE(probe->right_within_left_clip);
  EXPECT_TRUE(probe->across);
  // QRect takes a position and a size: 15 pixels from x 25 cover x 25 to 39, which reaches the
  // right strip but not the left one.
  w->repaint(QRect(25, 0, 15, 20));
  EXPECT_FALSE(probe->left);
  EXPECT_TRUE(probe->right);
  EXPECT_TRUE(probe->right_whole);
  EXPECT_FALSE(probe->across);
  // The rectangle meets the clip region and the repainted part, but not where both are.
  EXPECT_FALSE(probe->right_within_left_clip);
  EXPECT_TRUE(errors.empty());
}

// A clip region set while painting ends with that painting: once the
// control is wide again, its whole width is painted.
TEST_F(CustomControlTest, EachPaintingStartsWithoutTheLastOnesClip) {
  auto* fill = new TClippedFill(form.get());
  fill->SetParent(form.get());
  fill->SetBounds(60, 10, 40, 20);
  fill->Handle()->repaint();
  // This painting clips to x 0 to 19. Were that clip kept, pixels 20 and 39 would stay white after
  // the control is widened again.
  fill->SetBounds(60, 10, 20, 20);
  fill->Handle()->repaint();
  fill->SetBounds(60, 10, 40, 20);
  const QImage image = fill->Handle()->grab().toImage();
  ASSERT_EQ(image.size(), QSize(40, 20));
  for (int x : {0, 19, 20, 39})
    EXPECT_EQ(image.pixelColor(x, 10), QColor(255, 0, 0)) << x << ": " << image.pixelColor(x, 10).name().toStdString();
  EXPECT_TRUE(errors.empty());
}

TEST_F(CustomControlTest, MouseAndWheelEventsArriveWithPositionsAndShiftState) {
  QWidget* w = swatch->Handle();
  QTest::mouseClick(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(3, 4));
  QTest::mouseClick(w, Qt::RightButton, {}, QPoint(30, 15));
  // A double click shows up in the log as "dblclick" followed by a "down", with no "up" or "click"
  // of its own.
  QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(7, 7));
  // The wheel event is built by hand, with -120 as its vertical angle, the usual value for one
  // notch towards the user.
  QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &wheel);
  EXPECT_EQ(swatch->log, (std::vector<std::string>{"down 0 3,4 shift", "up 3,4", "click", "down 1 30,15", "up 30,15",
                                                   "dblclick", "down 0 7,7", "wheel -120"}));
}

TEST_F(CustomControlTest, KeysArriveAsVirtualKeysThenCharacters) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(form->Handle()));
  EXPECT_EQ(Application().ActiveForm(), form.get());
  EXPECT_GT(GetDoubleClickTime(), 0u);
  swatch->SetFocus();
  ASSERT_TRUE(swatch->Focused());
  QTest::keyClick(swatch->Handle(), Qt::Key_A);
  // QTest presses and releases the modifier as a key of its own, so 17 for Ctrl surrounds 37 for
  // Left. No character follows either of them.
  QTest::keyClick(swatch->Handle(), Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(swatch->log, (std::vector<std::string>{"keydown 65", "keypress a", "keyup 65", "keydown 17 ctrl",
                                                   "keydown 37 ctrl", "keyup 37", "keyup 17"}));
  // A handler that zeroes the key swallows it: no character follows.
  swatch->log.clear();
  auto eat = [](TObject*, uint16_t& key, TShiftState) { key = 0; };
  swatch->on_key_down_ = TKeyEvent::Of(&eat);
  QTest::keyClick(swatch->Handle(), Qt::Key_B);
  // The zero affects the key press alone; the release is a separate event and still arrives as 66.
  EXPECT_EQ(swatch->log, (std::vector<std::string>{"keydown 66", "keyup 66"}));
}

TEST_F(CustomControlTest, AFormWithKeyPreviewSeesKeysFirstAndMaySwallowThem) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(form->Handle()));
  swatch->SetFocus();
  std::vector<std::string> seen;
  auto preview = [&](TObject*, uint16_t& key, TShiftState) {
    seen.push_back("form " + std::to_string(key));
    // Zeroing the key in the form's handler keeps the press from the swatch, so 27 appears there
    // as a "keyup" alone, while Home passes through with both entries.
    if (key == VK_ESCAPE) key = 0;
  };
  form->on_key_down_ = TKeyEvent::Of(&preview);
  form->SetKeyPreview(true);
  QTest::keyClick(swatch->Handle(), Qt::Key_Escape);
  QTest::keyClick(swatch->Handle(), Qt::Key_Home);
  EXPECT_EQ(seen, (std::vector<std::string>{"form 27", "form 36"}));
  EXPECT_EQ(swatch->log, (std::vector<std::string>{"keyup 27", "keydown 36", "keyup 36"}));
}

TEST_F(CustomControlTest, AnErrorInAHandlerGoesToTheApplicationHandler) {
  // The exception is thrown inside event handling and must be caught before it unwinds through the
  // toolkit; the test sees its text in errors and simply goes on.
  auto fail = [](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { throw EConvertError("bad"); };
  swatch->on_mouse_down_ = TMouseEvent::Of(&fail);
  QTest::mouseClick(swatch->Handle(), Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(errors, (std::vector<std::string>{"bad"}));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// An image in XPM form: the first string gives 4 by 4 pixels, two colours and one character per
// pixel, then come the colours and the four rows.
constexpr const char* const kDot[] = {"4 4 2 1", "  c None", "# c #000000", "    ", " ## ", " ## ", "    "};

TEST_F(CustomControlTest, AnInstalledCursorIsShownByNumberAndTheBuiltInOnesStay) {
  constexpr TCursor kOwn = 160;
  swatch->SetCursor(kOwn);  // not installed yet: the default
  EXPECT_EQ(swatch->Handle()->cursor().shape(), Qt::ArrowCursor);
  SetScreenCursor(kOwn, kDot, 1, 2);
  // The number is the same as before, yet the call must take effect: a setter that returned early
  // on an equal value would leave the arrow in place.
  swatch->SetCursor(kOwn);
  const QCursor cursor = swatch->Handle()->cursor();
  EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
  EXPECT_EQ(cursor.hotSpot(), QPoint(1, 2));
  EXPECT_EQ(cursor.pixmap().size(), QSize(4, 4));
  swatch->SetCursor(crHandPoint);
  EXPECT_EQ(swatch->Handle()->cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace
}  // namespace platform
