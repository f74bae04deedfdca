// Text objects. TqvxStretcheable is the view whose height can follow its
// content, with the operations through which the band engine measures a
// stretching object and splits it across pages. TqvxCustomMemoView is the
// text object: wide-string lines, embedded expressions between delimiters,
// display formats, zero hiding, suppression of repeated values, highlight,
// flow into another object, measuring and drawing through the text layout
// (draw_text.h) under its lock, splitting, the late macros and the
// attribute text of prepared pages. TqvxMemoView and TqvxSysMemoView only
// publish properties.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/variant.h"
#include "report/model/display_format.h"
#include "report/model/draw_text.h"
#include "report/model/view.h"
#include "report/model/wide_strings.h"

namespace report {

class TqvxStyleItem;

enum TqvxStretchMode : uint8_t { smDontStretch, smActualHeight, smMaxHeight };
PLATFORM_TYPEINFO(TqvxStretchMode);

class TqvxStretcheable : public TqvxView {
  PLATFORM_CLASS(TqvxStretcheable, TqvxView)

 public:
  explicit TqvxStretcheable(platform::TComponent* owner);

  // The height the content needs; here Height.
  [[nodiscard]] virtual Extended CalcHeight() { return Height(); }
  // Fits as much content as the height allows; answers the height left.
  virtual Extended DrawPart() { return 0; }
  // Starts splitting: all content is pending.
  virtual void InitPart() {}
  [[nodiscard]] virtual bool HasNextDataPart() { return false; }

  [[nodiscard]] TqvxStretchMode StretchMode() const { return stretch_mode_; }
  void SetStretchMode(TqvxStretchMode value) { stretch_mode_ = value; }
  // Slots the engine keeps the height and top in while stretching.
  Extended SaveHeight = 0;
  Extended SavedTop = 0;

 private:
  TqvxStretchMode stretch_mode_ = smDontStretch;
};

class TqvxCustomMemoView : public TqvxStretcheable {
  PLATFORM_CLASS(TqvxCustomMemoView, TqvxStretcheable)

 public:
  explicit TqvxCustomMemoView(platform::TComponent* owner);
  ~TqvxCustomMemoView() override;

  // Text: the lines, each followed by CR LF; writing splits into lines.
  [[nodiscard]] platform::String Text() const;
  void SetText(const platform::String& value);
  // Text in the code page of the font's charset.
  [[nodiscard]] platform::AnsiString AnsiText() const;
  void SetAnsiText(const platform::AnsiString& value);
  [[nodiscard]] const platform::Variant& Value() const { return value_; }
  void SetValue(const platform::Variant& value) { value_ = value; }
  [[nodiscard]] TqvxWideStrings* Memo() const { return const_cast<TqvxWideStrings*>(&memo_); }
  [[nodiscard]] TqvxWideStrings* Lines() const { return Memo(); }
  // Copies the lines.
  void SetMemo(TqvxWideStrings* value);
  void SetLines(TqvxWideStrings* value) { SetMemo(value); }

  [[nodiscard]] bool AllowExpressions() const { return allow_expressions_; }
  void SetAllowExpressions(bool value) { allow_expressions_ = value; }
  [[nodiscard]] bool AllowHTMLTags() const { return allow_html_tags_; }
  void SetAllowHTMLTags(bool value) { allow_html_tags_ = value; }
  [[nodiscard]] bool AutoWidth() const { return auto_width_; }
  void SetAutoWidth(bool value) { auto_width_ = value; }
  [[nodiscard]] Extended CharSpacing() const { return char_spacing_; }
  void SetCharSpacing(Extended value) { char_spacing_ = qvxBoundedGap(value); }
  [[nodiscard]] bool Clipped() const { return clipped_; }
  void SetClipped(bool value) { clipped_ = value; }
  [[nodiscard]] TqvxFormat* DisplayFormat() const { return const_cast<TqvxFormat*>(&display_format_); }
  void SetDisplayFormat(TqvxFormat* value);
  [[nodiscard]] const platform::String& ExpressionDelimiters() const { return expression_delimiters_; }
  void SetExpressionDelimiters(const platform::String& value) { expression_delimiters_ = value; }
  [[nodiscard]] TqvxCustomMemoView* FlowTo() const { return flow_to_; }
  void SetFlowTo(TqvxCustomMemoView* value);
  [[nodiscard]] bool FirstParaBreak() const { return first_para_break_; }
  void SetFirstParaBreak(bool value) { first_para_break_ = value; }
  [[nodiscard]] bool LastParaBreak() const { return last_para_break_; }
  void SetLastParaBreak(bool value) { last_para_break_ = value; }
  [[nodiscard]] Extended GapX() const { return gap_x_; }
  void SetGapX(Extended value) { gap_x_ = qvxBoundedGap(value); }
  [[nodiscard]] Extended GapY() const { return gap_y_; }
  void SetGapY(Extended value) { gap_y_ = qvxBoundedGap(value); }
  [[nodiscard]] TqvxHAlign HAlign() const { return h_align_; }
  void SetHAlign(TqvxHAlign value) { h_align_ = value; }
  [[nodiscard]] bool HideZeros() const { return hide_zeros_; }
  void SetHideZeros(bool value) { hide_zeros_ = value; }
  [[nodiscard]] TqvxHighlight* Highlight() const { return const_cast<TqvxHighlight*>(&highlight_); }
  void SetHighlight(TqvxHighlight* value);
  [[nodiscard]] Extended LineSpacing() const { return line_spacing_; }
  void SetLineSpacing(Extended value) { line_spacing_ = qvxBoundedGap(value); }
  [[nodiscard]] Extended ParagraphGap() const { return paragraph_gap_; }
  void SetParagraphGap(Extended value) { paragraph_gap_ = qvxBoundedGap(value); }
  [[nodiscard]] int32_t Rotation() const { return rotation_; }
  // Kept modulo 360 with its sign: -90 stays -90, 450 becomes 90.
  void SetRotation(int32_t value) { rotation_ = value % 360; }
  [[nodiscard]] bool RTLReading() const { return rtl_reading_; }
  void SetRTLReading(bool value) { rtl_reading_ = value; }
  [[nodiscard]] const platform::String& Style() const { return style_; }
  // Keeps the name and, in a report, takes the colour, font and frame of
  // the report's style of that name (none found: nothing changes).
  void SetStyle(const platform::String& value);
  // Colour, font (ParentFont goes off) and frame of `style`; nil: nothing.
  void ApplyStyle(TqvxStyleItem* style);
  [[nodiscard]] bool SuppressRepeated() const { return suppress_repeated_; }
  void SetSuppressRepeated(bool value) { suppress_repeated_ = value; }
  [[nodiscard]] bool Underlines() const { return underlines_; }
  void SetUnderlines(bool value) { underlines_ = value; }
  [[nodiscard]] TqvxVAlign VAlign() const { return v_align_; }
  void SetVAlign(TqvxVAlign value) { v_align_ = value; }
  [[nodiscard]] bool WordBreak() const { return word_break_; }
  void SetWordBreak(bool value) { word_break_ = value; }
  [[nodiscard]] bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool value) { word_wrap_ = value; }
  [[nodiscard]] bool Wysiwyg() const { return wysiwyg_; }
  void SetWysiwyg(bool value) { wysiwyg_ = value; }
  [[nodiscard]] bool UseDefaultCharset() const { return use_default_charset_; }
  void SetUseDefaultCharset(bool value) { use_default_charset_ = value; }
  [[nodiscard]] int32_t TotalPages() const { return total_pages_; }
  void SetTotalPages(int32_t value) { total_pages_ = value; }
  [[nodiscard]] int32_t CopyNo() const { return copy_no_; }
  void SetCopyNo(int32_t value) { copy_no_ = value; }
  [[nodiscard]] Extended PrintScale() const { return print_scale_; }
  void SetPrintScale(Extended value) { print_scale_ = value; }
  [[nodiscard]] const platform::TRect& TextRect() const { return text_rect_; }
  [[nodiscard]] const platform::String& PartMemo() const { return part_memo_; }

  // Stored-value tests of the published properties.
  [[nodiscard]] bool IsExpressionDelimitersStored() const { return expression_delimiters_ != u"[,]"; }
  [[nodiscard]] bool IsGapXStored() const { return gap_x_ != 2; }
  [[nodiscard]] bool IsGapYStored() const { return gap_y_ != 1; }
  [[nodiscard]] bool IsLineSpacingStored() const { return line_spacing_ != 2; }
  [[nodiscard]] bool IsHighlightStored() const;

  // Print-time protocol.
  void BeforePrint() override;
  void GetData() override;
  void AfterPrint() override;
  // The text as BeforePrint saved it (not saved for a data field).
  [[nodiscard]] const platform::String& TextBeforePrint() const { return temp_memo_; }
  [[nodiscard]] Extended CalcHeight() override;
  [[nodiscard]] virtual Extended CalcWidth();
  void InitPart() override;
  Extended DrawPart() override;
  // DrawPart showing the next line whatever the height: a line taller than
  // the box prints cut at its bottom; the height left is then below 0.
  Extended DrawCutLine();
  // Whether a part of that height shows a line of the text left to print.
  [[nodiscard]] bool PartShowsALine(Extended height);
  void Draw(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
            Extended offset_y) override;
  void PrepareDrawing(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                      Extended offset_y) override;
  [[nodiscard]] platform::String Diff(TqvxComponent* component) override;
  // Replaces the first "[TotalPages#]" and "[CopyName#]" (any case).
  void ExtractMacros();
  // The next value prints even when it equals the last one.
  void ResetSuppress() { last_value_ = platform::Variant(platform::String()); }
  // The text its last calculation left out as repeating the one before
  // (empty when it shows what it holds).
  [[nodiscard]] const platform::String& SuppressedText() const { return suppressed_text_; }
  // The expressions of the text last calculated that read the page (see
  // PageSpan), in order; none when the text shown is not the one
  // calculated (suppressed, flowing on).
  [[nodiscard]] const std::vector<PageSpan>& PageSpans() const { return page_spans_; }
  // The highlight's condition, when it read the page as calculated last
  // (one at most).
  [[nodiscard]] const std::vector<PageSpan>& HighlightPageSpans() const { return highlight_page_spans_; }
  // Whether the highlight is on by the condition of `span` calculated
  // again; Active stays.
  [[nodiscard]] bool CalcHighlight(const PageSpan& span);
  // The text last calculated, before it was split into lines.
  [[nodiscard]] const platform::String& CalculatedText() const { return calculated_text_; }
  // `text`, calculated with `spans`, with those expressions calculated
  // again; the value stays.
  [[nodiscard]] platform::String CalcPageSpans(const platform::String& text, const std::vector<PageSpan>& spans);

  // A value by a display format (nil: DisplayFormat).
  [[nodiscard]] platform::String FormatData(const platform::Variant& value, TqvxFormat* format = nullptr) const;
  // The text as printed: the wrapped lines, or (without `wrap_words`) the
  // text without its tags. `joints` receives how each wrapped line joins
  // the next in the text.
  [[nodiscard]] platform::String WrapText(bool wrap_words, std::vector<TqvxLineJoint>* joints = nullptr);
  // The text with the first "[TOTALPAGES]" replaced by TotalPages.
  [[nodiscard]] platform::String GetComponentText() override;
  [[nodiscard]] platform::String GetDescription() const override;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  [[nodiscard]] bool WidthFollowsContent() const override { return auto_width_; }
  // Whether texts are re-read in the code page of the font's charset.
  [[nodiscard]] bool Converts() const;
  // The layout object of this object: the shared one.
  [[nodiscard]] TqvxDrawText& Layout() const;
  // Sets the layout up for drawing or measuring (the caller holds the lock
  // and restores Color afterwards).
  void PrepareTextLayout(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                         Extended offset_y);
  // The layout's font, options and gaps (step one of every set-up).
  void SetLayoutStyle(TqvxDrawText& layout);
  // The text rect at scale 1 the lines are laid out in: as wide (and, for a
  // text turned to run along its height, as high) as the box is drawn at its
  // narrowest on any place of a page.
  [[nodiscard]] platform::TRect LayoutRect() const;
  [[nodiscard]] platform::String CalcAndFormat(const platform::String& expr);
  [[nodiscard]] Extended ExtraWidth() const;
  [[nodiscard]] Extended ExtraHeight() const;
  void DrawUnderlines();
  // DrawPart with `least_lines` shown however low the box.
  Extended DrawPartOf(int least_lines);

 private:
  bool allow_expressions_ = true;
  bool allow_html_tags_ = false;
  bool auto_width_ = false;
  Extended char_spacing_ = 0;
  bool clipped_ = true;
  TqvxFormat display_format_;
  platform::String expression_delimiters_ = u"[,]";
  TqvxCustomMemoView* flow_to_ = nullptr;
  bool first_para_break_ = false;
  Extended gap_x_ = 2;
  Extended gap_y_ = 1;
  TqvxHAlign h_align_ = haLeft;
  bool hide_zeros_ = false;
  TqvxHighlight highlight_;
  bool last_para_break_ = false;
  Extended line_spacing_ = 2;
  TqvxWideStrings memo_;
  Extended paragraph_gap_ = 0;
  platform::String part_memo_;
  int32_t rotation_ = 0;
  bool rtl_reading_ = false;
  platform::String style_;
  bool suppress_repeated_ = false;
  platform::String temp_memo_;
  bool underlines_ = false;
  TqvxVAlign v_align_ = vaTop;
  platform::Variant value_;
  bool word_break_ = false;
  bool word_wrap_ = true;
  bool wysiwyg_ = true;
  bool use_default_charset_ = false;
  platform::Variant last_value_ = platform::Variant::Null();
  platform::String suppressed_text_;
  std::vector<PageSpan> page_spans_;
  std::vector<PageSpan> highlight_page_spans_;
  platform::String calculated_text_;
  int32_t total_pages_ = 0;
  int32_t copy_no_ = 0;
  platform::TRect text_rect_;
  Extended print_scale_ = 1;
  platform::TColor saved_color_ = 0;
};

class TqvxMemoView : public TqvxCustomMemoView {
  PLATFORM_CLASS(TqvxMemoView, TqvxCustomMemoView)

 public:
  explicit TqvxMemoView(platform::TComponent* owner) : TqvxCustomMemoView(owner) {}
};

class TqvxSysMemoView : public TqvxCustomMemoView {
  PLATFORM_CLASS(TqvxSysMemoView, TqvxCustomMemoView)

 public:
  explicit TqvxSysMemoView(platform::TComponent* owner) : TqvxCustomMemoView(owner) {}
  [[nodiscard]] platform::String GetDescription() const override;
};

}  // namespace report
