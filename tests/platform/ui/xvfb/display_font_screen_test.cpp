// A form read from a stored definition, whose labels use "MAC C Swiss",
// shown on a real X server and grabbed from the screen: the Latin-written
// "Softver za izve{tai" shows as the Cyrillic "Софтвер за извештаи" in
// Liberation Sans, pixel for pixel. The labels draw through the toolkit;
// a paint box on the form draws the same text through our canvas. The
// screenshots are kept as PNG files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/classes/class_describer.h"
#include "platform/core/sysstr.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/std_ctrls.h"
#include "tests/platform/ui/xvfb/xvfb_application.h"

#if defined(__SANITIZE_ADDRESS__)
// The toolkit's X11 platform talks to D-Bus, whose library keeps a buffer
// until exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace platform {

// Its paint box draws the first label's caption in the label's font.
class TLabelsForm : public TForm {
  PLATFORM_CLASS(TLabelsForm, TForm)

 public:
  explicit TLabelsForm(TComponent* owner) : TForm(owner) {}
  int paints = 0;

  void PaintBoxPaint(TObject* sender) {
    auto* box = static_cast<TPaintBox*>(sender);
    auto* label = static_cast<TLabel*>(FindComponent(u"Label1"));
    TCanvas* canvas = box->Canvas();
    canvas->Font()->Assign(label->Font());
    canvas->Brush()->SetStyle(bsClear);
    canvas->TextOut(0, 0, label->Caption());
    ++paints;
  }
};

PLATFORM_CLASS_INFO(TLabelsForm) { c.Method<&TLabelsForm::PaintBoxPaint>("PaintBoxPaint"); }

namespace {

// The form with its captions and font name filled in.
String Definition(const String& face, const String& caption, const String& second) {
  return uR"(object LabelsForm: TLabelsForm
  Left = 20
  Top = 20
  BorderStyle = bsNone
  Caption = 'Labels'
  ClientHeight = 120
  ClientWidth = 360
  Color = clWhite
  PixelsPerInch = 96
  object Label1: TLabel
    Left = 10
    Top = 8
    Width = 340
    Height = 30
    AutoSize = False
    Caption = ')" + caption + uR"('
    Font.Color = clBlack
    Font.Height = -24
    Font.Name = ')" + face + uR"('
  end
  object Label2: TLabel
    Left = 10
    Top = 44
    Width = 340
    Height = 22
    AutoSize = False
    Caption = ')" + second + uR"('
    Font.Color = clBlack
    Font.Height = -16
    Font.Name = ')" + face + uR"('
    Font.Style = [fsBold]
  end
  object PaintBox1: TPaintBox
    Left = 10
    Top = 76
    Width = 340
    Height = 36
    OnPaint = PaintBoxPaint
  end
end
)";
}

// Shows the form and grabs it from the screen once it has been painted.
QImage Screenshot(const String& face, const String& caption, const String& second) {
  TLabelsForm form(nullptr);
  form.InitializeForm(Definition(face, caption, second));
  form.Show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(form.Handle()));
  for (int i = 0; i < 500 && form.paints == 0; ++i) QTest::qWait(10);
  EXPECT_GT(form.paints, 0) << "the paint box was never painted";
  QTest::qWait(50);
  QWidget* window = form.Handle();
  QImage image = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  form.Close();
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
  QImage shown = Screenshot(u"MAC C Swiss", u"Softver za izve{tai", u"OP[TA 75i pove}e");
  QImage cyrillic = Screenshot(u"Liberation Sans", u"Софтвер за извештаи", u"ОПШТА 75и повеќе");
  QImage latin = Screenshot(u"Liberation Sans", u"Softver za izve{tai", u"OP[TA 75i pove}e");
  Keep(shown, "mac_c_swiss_form.png");
  Keep(cyrillic, "liberation_sans_cyrillic_form.png");
  ASSERT_EQ(shown.size(), QSize(360, 120));
  // Each label and the paint box show ink, and show it as the Cyrillic does.
  const QRect parts[] = {QRect(0, 0, 360, 40), QRect(0, 40, 360, 32), QRect(0, 72, 360, 48)};
  for (const QRect& part : parts) {
    EXPECT_GT(Ink(shown.copy(part)), 200) << part.y();
    EXPECT_EQ(shown.copy(part), cyrillic.copy(part)) << part.y();
    EXPECT_NE(shown.copy(part), latin.copy(part)) << part.y();
  }
}

}  // namespace
}  // namespace platform
