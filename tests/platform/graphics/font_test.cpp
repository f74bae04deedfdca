// Fonts, pens and brushes as persistent objects, and their stored form.
#include "platform/graphics/font.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/component.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/pen.h"

namespace platform {

// A component with the graphics properties a report object publishes.
class TSwatch : public TComponent {
  PLATFORM_CLASS(TSwatch, TComponent)

 public:
  explicit TSwatch(TComponent* owner) : TComponent(owner) {}
  // The font and pen belong to the swatch from construction to here. The setters copy values into
  // them and never replace the pointers, so a caller keeps ownership of what it passes in.
  ~TSwatch() override {
    delete font_;
    delete pen_;
  }
  [[nodiscard]] TFont* Font() const { return font_; }
  void SetFont(TFont* value) { font_->Assign(value); }
  [[nodiscard]] TPen* Pen() const { return pen_; }
  void SetPen(TPen* value) { pen_->Assign(value); }

  TColor color_ = clWhite;

 private:
  TFont* font_ = new TFont();
  TPen* pen_ = new TPen();
};

PLATFORM_CLASS_INFO(TSwatch) {
  // A property equal to its default is left out of the stored form, so a white swatch would write
  // no Color line. The test below sets another colour for that reason.
  c.Property<&TSwatch::color_, &TSwatch::color_>("Color", &kTypeTColor).Default(clWhite);
  c.Property<&TSwatch::Font, &TSwatch::SetFont>("Font");
  c.Property<&TSwatch::Pen, &TSwatch::SetPen>("Pen");
}

namespace {

TEST(Font, SizeAndHeightConvertThroughPixelsPerInch) {
  TFont font;
  EXPECT_EQ(font.Name(), u"Tahoma");
  EXPECT_EQ(font.Height(), -11);
  EXPECT_EQ(font.Size(), 8);
  font.SetPixelsPerInch(600);
  font.SetSize(10);
  // The height is size * dpi / 72, rounded and negative: 10 * 600 / 72 is 83.3, so -83. Going
  // back, 84 * 72 / 600 is 10.08, so -84 still reads as 10 points and Size cannot tell the two
  // apart.
  EXPECT_EQ(font.Height(), -83);  // the layout's 10-point font at 600 dpi
  EXPECT_EQ(font.Size(), 10);
  font.SetHeight(-84);
  EXPECT_EQ(font.Size(), 10);
}

TEST(Font, AssignKeepsOwnResolutionAndCarriesThePointSize) {
  TFont screen;
  screen.SetName(u"Arial");
  screen.SetSize(12);
  screen.SetStyle({fsBold, fsUnderline});
  screen.SetColor(clRed);
  screen.SetCharset(RUSSIAN_CHARSET);
  TFont printer;
  printer.SetPixelsPerInch(600);
  printer.Assign(&screen);
  EXPECT_EQ(printer.PixelsPerInch(), 600);
  EXPECT_EQ(printer.Size(), 12);
  // The point size is carried over and the height worked out anew for the target: 12 * 600 / 72 =
  // 100. Copying the screen font's height would make the printed text far too small.
  EXPECT_EQ(printer.Height(), -100);
  EXPECT_EQ(printer.Name(), u"Arial");
  EXPECT_EQ(printer.Style(), (TFontStyles{fsBold, fsUnderline}));
  EXPECT_EQ(printer.Color(), clRed);
  EXPECT_EQ(printer.Charset(), RUSSIAN_CHARSET);
  TPen pen;
  EXPECT_THROW(printer.Assign(&pen), EConvertError);
}

TEST(Font, ChangeEventsFireOncePerRealChange) {
  TFont font;
  int changes = 0;
  auto count = [&](TObject*) { ++changes; };
  font.SetOnChange(TNotifyEvent::Of(&count));
  font.SetColor(clRed);
  font.SetColor(clRed);
  font.SetName(u"");  // an empty name is ignored
  TFontData data = font.Data();
  data.Height = -20;
  data.Style = {fsItalic};
  font.SetData(data);
  // One event comes from the first SetColor and one from SetData, although that changes two
  // fields. The repeated colour and the empty name give none.
  EXPECT_EQ(changes, 2);
}

TEST(Brush, ColourMakesAClearBrushSolid) {
  TBrush brush;
  brush.SetStyle(bsClear);
  brush.SetColor(clRed);
  // Code that wants a clear brush must therefore set the style after the colour.
  EXPECT_EQ(brush.Style(), bsSolid);
  TPen pen;
  // A new pen does not have the style that takes a dash pattern, so the call is refused.
  EXPECT_THROW(pen.SetDashPattern({3}), EInvalidGraphicOperation);
}

TEST(Font, StoredFormUsesColourAndCharsetNames) {
  // The classes must be registered before the text is read back, since the reader has just the
  // class name in the text to create the object from.
  RegisterGraphics();
  RegisterClass(TSwatch::StaticClass());
  TSwatch swatch(nullptr);
  swatch.SetName(u"Swatch1");
  swatch.color_ = clBtnFace;
  swatch.Font()->SetName(u"Arial");
  swatch.Font()->SetCharset(RUSSIAN_CHARSET);
  swatch.Font()->SetStyle({fsBold});
  swatch.Pen()->SetStyle(psDot);
  String text = ComponentToObjectText(&swatch);
  for (const char16_t* line : {u"Color = clBtnFace", u"Font.Charset = RUSSIAN_CHARSET", u"Font.Color = clWindowText",
                               u"Font.Height = -11", u"Font.Name = 'Arial'", u"Font.Style = [fsBold]",
                               u"Pen.Style = psDot"}) {
    EXPECT_NE(text.find(line), String::npos) << StringToUtf8(line) << "\n" << StringToUtf8(text);
  }
  // The size follows from the height and the resolution, so storing the height is enough.
  EXPECT_EQ(text.find(u"Font.Size"), String::npos);     // not stored
  EXPECT_EQ(text.find(u"Pen.Color"), String::npos);     // default

  std::unique_ptr<TComponent> read(ObjectTextToComponent(text));
  // The cast gives null if the text produced an object of another class. The unique_ptr keeps the
  // ownership; copy is just a view of the same object.
  auto* copy = dynamic_cast<TSwatch*>(read.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->color_, clBtnFace);
  // Data compares the font's stored values in one step, including those that were left at their
  // defaults.
  EXPECT_EQ(copy->Font()->Data(), swatch.Font()->Data());
  EXPECT_EQ(copy->Pen()->Style(), psDot);
}

}  // namespace
}  // namespace platform
