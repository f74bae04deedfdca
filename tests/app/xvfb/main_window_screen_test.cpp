// The program started as the user starts it (without the splash's pauses),
// on a real X server and connected to the fixture database: the main window
// is grabbed from the screen once shown and kept as main_window.png. Its
// "MAC C Swiss" captions draw in the Cyrillic display font, the doctor
// lists hold the active doctors, and the pickers hold the last three months.
// The splash stays on top of other windows while it is shown; a picker's
// drop-down calendar (kept as calendar.png) names months and days in a font
// that holds them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QImage>
#include <QToolButton>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/program.h"
#include "platform/classes/main_loop.h"
#include "platform/core/datetime.h"
#include "platform/core/format_settings.h"
#include "platform/core/ustring.h"
#include "platform/ui/application.h"
#include "platform/ui/com_ctrls.h"
#include "platform/ui/db_ctrls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/std_ctrls.h"
#include "tests/support/pgtest.h"

#if defined(__SANITIZE_ADDRESS__)
// The toolkit's X11 platform talks to D-Bus, whose library keeps a buffer until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace {

using namespace platform;

// ms; only a fault waits this long: the X server answers in its own time on
// busy cores (the toolkit's own wait gives up after 5 s).
constexpr int kExposedDeadline = 120000;

// Pixels that differ from the window's background at the top left corner.
int Ink(const QImage& image) {
  const QRgb background = image.pixel(1, image.height() - 2);
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != background ? 1 : 0;
  return n;
}

TEST(MainWindowOnScreen, ShowsConnectedWithItsGroups) {
  auto xvfb = kvdtest::ReadEnvFile("KVD_XVFB_ENV");
  auto pg = kvdtest::ReadEnvFile("KVD_PGAPP_ENV");
  if (xvfb["DISPLAY"].empty()) GTEST_SKIP() << "no X server (fixture xvfb)";
  if (pg["PGTEST_HOST"].empty()) GTEST_SKIP() << "no program database (fixture pgapp)";
  setenv("DISPLAY", xvfb["DISPLAY"].c_str(), 1);

  const kvdtest::SettingsDrive drive("screen");
  drive.WriteServer(pg["PGTEST_HOST"]);

  std::vector<std::string> messages;
  SetMessageBoxHook([&](const String& text, TMsgDlgType) {
    messages.push_back(StringToUtf8(text));
    return mrOk;
  });
  std::vector<int32_t> steps;
  QImage shot;
  int doctors = -1;
  std::vector<std::string> clipped;
  TDateTime from = 0, to = 0;
  app::TProgramHooks hooks;
  hooks.pauses = false;
  int splash_on_top = 0;
  hooks.splash_step = [&](int32_t position) {
    steps.push_back(position);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == QStringLiteral("Dornavista") &&
          w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        ++splash_on_top;
  };
  QImage calendar_shot;
  QString month_shown, calendar_family;
  int shown_month = 0;
  hooks.main_window_created = [&](app::TfrmKVD& window) {
    MainLoop().Post([&] {
      QWidget* widget = window.Handle();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(widget, kExposedDeadline));
      QTest::qWait(200);
      shot = widget->screen()->grabWindow(widget->winId()).toImage().convertToFormat(QImage::Format_RGB32);
      // The header's texts show whole inside the window in the substitute fonts.
      for (const char16_t* name : {u"Label7", u"Label8", u"Label9", u"Label14", u"Label21", u"Label13"}) {
        QWidget* label = window.Part<TLabel>(name)->Handle();
        if (label->sizeHint().width() > label->width() || label->geometry().right() >= widget->width())
          clipped.push_back(StringToUtf8(String(name)));
      }
      doctors = window.Part<TDBLookupComboBox>(u"cbLekar")->ItemCount();
      from = window.Part<TDateTimePicker>(u"Datefrom")->Date();
      to = window.Part<TDateTimePicker>(u"Dateto")->Date();
      // The from-picker's calendar, dropped down by a click on its button.
      auto* edit = static_cast<QDateTimeEdit*>(window.Part<TDateTimePicker>(u"Datefrom")->Handle());
      QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 6, edit->height() / 2));
      QCalendarWidget* calendar = edit->calendarWidget();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(calendar->window(), kExposedDeadline));
      QTest::qWait(200);
      QWidget* popup = calendar->window();
      calendar_shot = popup->screen()->grabWindow(popup->winId()).toImage().convertToFormat(QImage::Format_RGB32);
      shown_month = calendar->monthShown();
      if (auto* button = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton")))
        month_shown = button->text();
      calendar_family = QFontInfo(calendar->font()).family();
      popup->close();
      window.Close();
    });
  };
  EXPECT_EQ(app::RunProgram(hooks), 0);
  SetMessageBoxHook(nullptr);

  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(steps, (std::vector<int32_t>{1, 6, 13, 23, 53, 100, 100}));
  EXPECT_EQ(splash_on_top, 7) << "the splash is shown on top at every step";
  const char* dir = std::getenv("KVD_SCREENSHOT_DIR");
  shot.save(QString::fromUtf8(std::string(dir != nullptr ? dir : ".") + "/main_window.png"));
  EXPECT_EQ(shot.size(), QSize(982, 558));
  EXPECT_EQ(clipped, std::vector<std::string>{});
  EXPECT_GT(Ink(shot), 5000);
  EXPECT_EQ(doctors, 3) << "the three active doctors";
  // The pickers: three months back to today, with their stored time of day.
  EXPECT_EQ(DateOf(from), DateOf(IncMonth(to, -3)));
  EXPECT_NEAR(TimeOf(to), 0.8038754976851851, 1e-8);

  calendar_shot.save(QString::fromUtf8(std::string(dir != nullptr ? dir : ".") + "/calendar.png"));
  EXPECT_GT(Ink(calendar_shot), 1000);
  ASSERT_GE(shown_month, 1);
  EXPECT_EQ(month_shown.toStdU16String(), FormatSettings().LongMonthNames[shown_month - 1]);
  EXPECT_NE(calendar_family, QStringLiteral("MAC C Swiss")) << "the display font shows the names as other letters";
}

}  // namespace
