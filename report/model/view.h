// TqvxView, the base of every printable object (text, picture, line and
// shape objects, subreports): a frame, a fill colour and brush, alignment
// inside the parent, shift and print flags, a data binding (DataSet and
// DataField), a hint, tag text and link whose bracketed parts are expanded
// at print time, and the drawing steps PrepareDrawing, PaintBackground and
// PaintFrame that draw the object on a canvas at a scale and offset. Also
// TqvxHighlight, the conditional colours of text objects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/classes/persistent.h"
#include "platform/graphics/brush.h"
#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "report/model/frame.h"
#include "report/model/report_component.h"

namespace platform {
class TCanvas;
}  // namespace platform

namespace report {

class TqvxDataSet;
class TqvxKeptRows;

enum TqvxAlign : uint8_t { baNone, baLeft, baRight, baCenter, baWidth, baBottom, baClient };
PLATFORM_TYPEINFO(TqvxAlign);
enum TqvxShiftMode : uint8_t { smDontShift, smAlways, smWhenOverlapped };
PLATFORM_TYPEINFO(TqvxShiftMode);

class TqvxHighlight : public platform::TPersistent {
  PLATFORM_CLASS(TqvxHighlight, platform::TPersistent)

 public:
  // Inactive, no colour, red Arial 10.
  TqvxHighlight();
  ~TqvxHighlight() override;

  // Font, colour and condition; Active stays.
  void Assign(platform::TPersistent* source) override;

  [[nodiscard]] bool Active() const { return active_; }
  void SetActive(bool value) { active_ = value; }
  [[nodiscard]] platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor value) { color_ = value; }
  [[nodiscard]] const platform::String& Condition() const { return condition_; }
  void SetCondition(const platform::String& value) { condition_ = value; }
  [[nodiscard]] platform::TFont* Font() const { return const_cast<platform::TFont*>(&font_); }
  void SetFont(platform::TFont* value);

 private:
  bool active_ = false;
  platform::TColor color_ = platform::clNone;
  platform::String condition_;
  platform::TFont font_;
};

class TqvxView : public TqvxReportComponent {
  PLATFORM_CLASS(TqvxView, TqvxReportComponent)

 public:
  explicit TqvxView(platform::TComponent* owner);
  ~TqvxView() override;

  // PrepareDrawing, PaintBackground, PaintFrame.
  void Draw(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
            Extended offset_y) override;
  // Computes the pixel rectangle and frame width for the scale and offset.
  virtual void PrepareDrawing(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                              Extended offset_y);
  virtual void PaintBackground();
  virtual void PaintFrame();

  // Saves the bounds, TagStr and URL and sets the report's "Self".
  void BeforePrint() override;
  // Expands the bracketed parts of TagStr and URL.
  void GetData() override;
  void AfterPrint() override;
  // An expression of a text last calculated that read the page: where its
  // value lies in that text (from 1), the expression, what it read by name
  // besides (see TqvxReport::ReadValues) and the rows the datasets stood
  // on (see TqvxReport::KeepRows).
  struct PageSpan {
    int start = 0;
    int length = 0;
    platform::String expr;
    std::vector<std::pair<platform::String, platform::Variant>> read;
    std::shared_ptr<const TqvxKeptRows> rows;
  };
  // Those of TagStr and URL as GetData expanded them last, in order.
  [[nodiscard]] const std::vector<PageSpan>& TagPageSpans() const { return tag_page_spans_; }
  [[nodiscard]] const std::vector<PageSpan>& URLPageSpans() const { return url_page_spans_; }
  // `text`, expanded with `spans`, with those expressions expanded again
  // (each with what it read besides, as then).
  [[nodiscard]] platform::String ExpandPageSpans(const platform::String& text, const std::vector<PageSpan>& spans);
  // TagStr and URL as BeforePrint saved them.
  [[nodiscard]] const platform::String& TagBeforePrint() const { return temp_tag_; }
  [[nodiscard]] const platform::String& URLBeforePrint() const { return temp_url_; }
  [[nodiscard]] platform::String Diff(TqvxComponent* component) override;

  [[nodiscard]] TqvxAlign Align() const { return align_; }
  void SetAlign(TqvxAlign value) { align_ = value; }
  [[nodiscard]] platform::TBrushStyle BrushStyle() const { return brush_style_; }
  void SetBrushStyle(platform::TBrushStyle value) { brush_style_ = value; }
  [[nodiscard]] platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor value) { color_ = value; }
  [[nodiscard]] int32_t Cursor() const { return cursor_; }
  void SetCursor(int32_t value) { cursor_ = value; }
  [[nodiscard]] const platform::String& DataField() const { return data_field_; }
  void SetDataField(const platform::String& value) { data_field_ = value; }
  [[nodiscard]] TqvxDataSet* DataSet() const { return data_set_; }
  // Also takes the dataset's user name as DataSetName.
  void SetDataSet(TqvxDataSet* value);
  // The dataset's user name, or the name kept for resolving later.
  [[nodiscard]] platform::String DataSetName() const;
  // Keeps the name and looks the dataset up as the report sees it.
  void SetDataSetName(const platform::String& value);
  [[nodiscard]] TqvxFrame* Frame() const { return const_cast<TqvxFrame*>(&frame_); }
  void SetFrame(TqvxFrame* value);
  [[nodiscard]] bool Printable() const { return printable_; }
  void SetPrintable(bool value) { printable_ = value; }
  [[nodiscard]] TqvxShiftMode ShiftMode() const { return shift_mode_; }
  void SetShiftMode(TqvxShiftMode value) { shift_mode_ = value; }
  [[nodiscard]] const platform::String& TagStr() const { return tag_str_; }
  void SetTagStr(const platform::String& value) { tag_str_ = value; }
  [[nodiscard]] const platform::String& URL() const { return url_; }
  void SetURL(const platform::String& value) { url_ = value; }
  [[nodiscard]] const platform::String& Hint() const { return hint_; }
  void SetHint(const platform::String& value) { hint_ = value; }
  [[nodiscard]] bool ShowHint() const { return show_hint_; }
  void SetShowHint(bool value) { show_hint_ = value; }
  [[nodiscard]] bool PlainText() const { return plain_text_; }
  void SetPlainText(bool value) { plain_text_ = value; }
  [[nodiscard]] bool IsDataField() const;

  // The pixel rectangle PrepareDrawing computed.
  [[nodiscard]] int32_t X() const { return x_; }
  [[nodiscard]] int32_t Y() const { return y_; }
  [[nodiscard]] int32_t X1() const { return x1_; }
  [[nodiscard]] int32_t Y1() const { return y1_; }
  [[nodiscard]] int32_t DX() const { return dx_; }
  [[nodiscard]] int32_t DY() const { return dy_; }
  [[nodiscard]] int32_t FrameWidth() const { return frame_width_; }

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  // Replaces every "[expression]" of `s` by the report's value of it;
  // those that read the page go to `page_spans`.
  void ExpandBracketed(platform::String& s, std::vector<PageSpan>* page_spans = nullptr);
  // `calc(expr)`, noted in `spans` as the value at `start` when it read
  // the page.
  platform::String CalcNotingPage(const platform::String& expr, int start, std::vector<PageSpan>& spans,
                                  const std::function<platform::String(const platform::String&)>& calc);
  // `text` with the values of `spans` calculated again by `calc`, each
  // with what it read besides.
  platform::String CalcPageSpansBy(const platform::String& text, const std::vector<PageSpan>& spans,
                                   const std::function<platform::String(const platform::String&)>& calc);
  // `w` one-pixel lines with the canvas pen, side by side.
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w);
  void SetFramePen(const TqvxFrameLine& line);
  void DrawFrameLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TqvxFrameType side, const TqvxFrameLine& line,
                     bool start_neighbour, bool end_neighbour);

  platform::TCanvas* canvas_ = nullptr;
  Extended scale_x_ = 1;
  Extended scale_y_ = 1;
  Extended offset_x_ = 0;
  Extended offset_y_ = 0;
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t x1_ = 0;
  int32_t y1_ = 0;
  int32_t dx_ = 0;
  int32_t dy_ = 0;
  int32_t frame_width_ = 0;

 private:
  TqvxAlign align_ = baNone;
  platform::TBrushStyle brush_style_ = platform::bsSolid;
  platform::TColor color_ = platform::clNone;
  int32_t cursor_ = 0;
  platform::String data_field_;
  TqvxDataSet* data_set_ = nullptr;
  platform::String data_set_name_;
  TqvxFrame frame_;
  bool printable_ = true;
  TqvxShiftMode shift_mode_ = smAlways;
  platform::String tag_str_;
  platform::String temp_tag_;
  platform::String temp_url_;
  std::vector<PageSpan> tag_page_spans_;
  std::vector<PageSpan> url_page_spans_;
  platform::String hint_;
  bool show_hint_ = false;
  platform::String url_;
  bool plain_text_ = false;
};

}  // namespace report
