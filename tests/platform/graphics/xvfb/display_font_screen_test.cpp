// A window whose labels use "MAC C Swiss", on a real X server and grabbed
// from the screen: the Latin-written "Softver za izve{tai" shows as the
// Cyrillic "Софтвер за извештаи" in Liberation Sans, pixel for pixel. One
// label is drawn through our canvas, the other by Qt's own text drawing
// (as the toolkit's labels draw). The screenshots are kept as PNG files.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/graphics/font_engine.h"
#include "platform/graphics/painter_canvas.h"

namespace platform {
namespace {

// Connects to the fixture's X server; false when none was started.
bool StartApplication() {
  static bool started = [] {
    const char* env = std::getenv("KVD_XVFB_ENV");
    std::ifstream in(env != nullptr ? env : "");
    std::string line;
    bool display = false;
    while (std::getline(in, line)) {
      if (line.rfind("DISPLAY=", 0) == 0) {
        setenv("DISPLAY", line.substr(8).c_str(), 1);
        display = true;
      }
    }
    if (!display) return false;
    InitializeFonts();
    static int argc = 1;
    static char name[] = "platform_graphics_xvfb_test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    return true;
  }();
  return started;
}

// Our canvas on the painter of a window's paint event.
class WindowCanvas final : public TPainterCanvas {
 public:
  WindowCanvas(QPainter& painter, QSize size) : painter_(painter), size_(size) {}
  [[nodiscard]] TRect DeviceRect() const override { return Rect(0, 0, size_.width(), size_.height()); }

 protected:
  QPainter* BeginPaint() override { return &painter_; }
  void EndPaint() override {}
  QImage* DeviceImage() override { return nullptr; }

 private:
  QPainter& painter_;
  QSize size_;
};

// Two labels: one through our canvas, one through Qt's text drawing.
class LabelWindow final : public QRasterWindow {
 public:
  LabelWindow(String face, String text) : face_(std::move(face)), text_(std::move(text)) {
    setFlags(Qt::FramelessWindowHint);
    resize(360, 100);
  }
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
    WindowCanvas canvas(painter, size());
    canvas.Brush()->SetStyle(bsClear);
    canvas.Font()->SetName(face_);
    canvas.Font()->SetHeight(-24);
    canvas.Font()->SetColor(clBlack);
    canvas.TextOut(10, 10, text_);
    QFont font(QString::fromUtf16(face_.data(), static_cast<qsizetype>(face_.size())));
    font.setPixelSize(24);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(10, 80, QString::fromUtf16(text_.data(), static_cast<qsizetype>(text_.size())));
    ++paints;
  }

 private:
  String face_;
  String text_;
};

// Shows the window and grabs it from the screen once it has been painted.
QImage Screenshot(const String& face, const String& text) {
  LabelWindow window(face, text);
  window.setPosition(20, 20);
  window.show();
  for (int i = 0; i < 2000 && (!window.isExposed() || window.paints == 0); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_GT(window.paints, 0) << "the window was never painted";
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  QImage image = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  window.hide();
  return image;
}

void Keep(const QImage& image, const char* name) {
  const char* dir = std::getenv("KVD_SCREENSHOT_DIR");
  image.save(QString::fromUtf8(std::string(dir != nullptr ? dir : ".") + "/" + name));
}

// Pixels that are not white.
int Ink(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
  }
  return n;
}

TEST(DisplayFontOnScreen, MacCSwissLabelsShowCyrillic) {
  if (!StartApplication()) GTEST_SKIP() << "no X server (fixture xvfb)";
  QImage shown = Screenshot(u"MAC C Swiss", u"Softver za izve{tai");
  QImage cyrillic = Screenshot(u"Liberation Sans", u"Софтвер за извештаи");
  QImage latin = Screenshot(u"Liberation Sans", u"Softver za izve{tai");
  Keep(shown, "mac_c_swiss_labels.png");
  Keep(cyrillic, "liberation_sans_cyrillic_labels.png");
  ASSERT_EQ(shown.size(), QSize(360, 100));
  EXPECT_GT(Ink(shown), 500);
  EXPECT_EQ(shown, cyrillic);
  EXPECT_NE(shown, latin);
  // Each label on its own, too.
  EXPECT_EQ(shown.copy(0, 0, 360, 50), cyrillic.copy(0, 0, 360, 50));
  EXPECT_EQ(shown.copy(0, 50, 360, 50), cyrillic.copy(0, 50, 360, 50));
}

}  // namespace
}  // namespace platform
