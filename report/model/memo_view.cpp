// Text objects: properties, the print-time protocol, measuring, splitting
// and drawing through the text layout, and their attribute text.
#include "report/model/memo_view.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/sync_objs.h"
#include "platform/core/codepage.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysstr.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "report/model/charset_conversion.h"
#include "report/model/dataset.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/styles.h"
#include "report/model/utils.h"
#include "report/model/variables.h"
#include "report/model/wide_strings.h"
#include "report/model/xml_document.h"

namespace report {

using namespace platform;

// Holds the text of text objects, fills in their data and expressions, and passes measuring,
// cutting and drawing to a text layout. In printing, BeforePrint keeps the original text, GetData
// replaces it with the calculated one, Draw paints it and AfterPrint puts the original back; text
// too long for its box is handed out piece by piece through InitPart and DrawPart. The layout
// belongs to the report or is shared, so a user locks it and passes style, dimensions and text
// again, in that order, before reading any result. Diff writes the object out as attributes that
// differ from another one.
PLATFORM_ENUM_INFO(TqvxStretchMode, "smDontStretch", "smActualHeight", "smMaxHeight")

PLATFORM_CLASS_INFO(TqvxStretcheable) {
  c.Property<&TqvxStretcheable::StretchMode, &TqvxStretcheable::SetStretchMode>("StretchMode").Default(smDontStretch);
}

PLATFORM_CLASS_INFO(TqvxCustomMemoView) {
  c.Property<&TqvxCustomMemoView::FirstParaBreak, &TqvxCustomMemoView::SetFirstParaBreak>("FirstParaBreak")
      .Default(0);
  c.Property<&TqvxCustomMemoView::LastParaBreak, &TqvxCustomMemoView::SetLastParaBreak>("LastParaBreak").Default(0);
  c.Property<&TqvxView::Cursor, &TqvxView::SetCursor>("Cursor").Default(0);
  c.Property<&TqvxView::TagStr, &TqvxView::SetTagStr>("TagStr");
  c.Property<&TqvxView::URL, &TqvxView::SetURL>("URL");
}

namespace {

using M = TqvxCustomMemoView;

void Attribute(String& text, const char16_t* name, const String& value) {
  text += u' ';
  text += name;
  text += u"=\"";
  text += value;
  text += u'"';
}

const char16_t* Bool(bool value) { return value ? u"1" : u"0"; }

int32_t RoundInt(Extended value) { return static_cast<int32_t>(Round(value)); }

// The width of a layout whose lines are not wrapped by their box (as the
// wide rectangle of the measures below).
constexpr int32_t kWideLayout = 10000;

// The published properties both concrete classes share, in publishing order
// with the ones only TqvxMemoView has marked.
template <typename C>
void PublishMemo(C& c, bool full) {
  c.template Property<&M::AutoWidth, &M::SetAutoWidth>("AutoWidth").Default(0);
  // Properties under this condition stay out of the smaller class. They still exist in the shared
  // base class, so code can set them there; they are just not published.
  if (full) {
    c.template Property<&M::AllowExpressions, &M::SetAllowExpressions>("AllowExpressions").Default(1);
    c.template Property<&M::AllowHTMLTags, &M::SetAllowHTMLTags>("AllowHTMLTags").Default(0);
  }
  c.template Property<&TqvxView::BrushStyle, &TqvxView::SetBrushStyle>("BrushStyle").Default(bsSolid);
  c.template Property<&M::CharSpacing, &M::SetCharSpacing>("CharSpacing");
  if (full) c.template Property<&M::Clipped, &M::SetClipped>("Clipped").Default(1);
  c.template Property<&TqvxView::Color, &TqvxView::SetColor>("Color", &kTypeTColor).Default(clNone);
  if (full) {
    c.template Property<&TqvxView::DataField, &TqvxView::SetDataField>("DataField");
    c.template Property<&TqvxView::DataSet, &TqvxView::SetDataSet>("DataSet");
    c.template Property<&TqvxView::DataSetName, &TqvxView::SetDataSetName>("DataSetName");
  }
  c.template Property<&M::DisplayFormat, &M::SetDisplayFormat>("DisplayFormat");
  if (full) {
    c.template Property<&M::ExpressionDelimiters, &M::SetExpressionDelimiters>("ExpressionDelimiters")
        .template Stored<&M::IsExpressionDelimitersStored>();
    c.template Property<&M::FlowTo, &M::SetFlowTo>("FlowTo");
  }
  c.template Property<&TqvxComponent::Font, &TqvxComponent::SetFont>("Font").template Stored<&M::IsFontStored>();
  c.template Property<&TqvxView::Frame, &TqvxView::SetFrame>("Frame");
  c.template Property<&M::GapX, &M::SetGapX>("GapX").template Stored<&M::IsGapXStored>();
  c.template Property<&M::GapY, &M::SetGapY>("GapY").template Stored<&M::IsGapYStored>();
  c.template Property<&M::HAlign, &M::SetHAlign>("HAlign").Default(haLeft);
  c.template Property<&M::HideZeros, &M::SetHideZeros>("HideZeros").Default(0);
  c.template Property<&M::Highlight, &M::SetHighlight>("Highlight").template Stored<&M::IsHighlightStored>();
  if (full) {
    c.template Property<&M::LineSpacing, &M::SetLineSpacing>("LineSpacing").template Stored<&M::IsLineSpacingStored>();
  }
  c.template Property<&M::Memo, &M::SetMemo>("Memo");
  if (full) c.template Property<&M::ParagraphGap, &M::SetParagraphGap>("ParagraphGap");
  c.template Property<&TqvxComponent::ParentFont, &TqvxComponent::SetParentFont>("ParentFont").Default(1);
  c.template Property<&M::Rotation, &M::SetRotation>("Rotation").Default(0);
  c.template Property<&M::RTLReading, &M::SetRTLReading>("RTLReading").Default(0);
  c.template Property<&M::Style, &M::SetStyle>("Style");
  c.template Property<&M::SuppressRepeated, &M::SetSuppressRepeated>("SuppressRepeated").Default(0);
  if (full) {
    c.template Property<&M::Underlines, &M::SetUnderlines>("Underlines").Default(0);
    c.template Property<&M::UseDefaultCharset, &M::SetUseDefaultCharset>("UseDefaultCharset").Default(0);
    c.template Property<&M::WordBreak, &M::SetWordBreak>("WordBreak").Default(0);
  }
  c.template Property<&M::WordWrap, &M::SetWordWrap>("WordWrap").Default(1);
  if (full) c.template Property<&M::Wysiwyg, &M::SetWysiwyg>("Wysiwyg").Default(1);
  c.template Property<&M::VAlign, &M::SetVAlign>("VAlign").Default(vaTop);
}

}  // namespace

PLATFORM_CLASS_INFO(TqvxMemoView) { PublishMemo(c, true); }
PLATFORM_CLASS_INFO(TqvxSysMemoView) { PublishMemo(c, false); }

// --- stretchable views -----------------------------------------------------------

TqvxStretcheable::TqvxStretcheable(TComponent* owner) : TqvxView(owner) {}

// --- text objects ----------------------------------------------------------------

TqvxCustomMemoView::TqvxCustomMemoView(TComponent* owner)
    : TqvxStretcheable(owner) {
  TqvxComponentStyle style = qvComponentStyle();
  style.Exclude(csDefaultDiff);
  SetqvComponentStyle(style);
  // Agrees with the published default of 1 for ParentFont.
  SetParentFont(true);
}

TqvxCustomMemoView::~TqvxCustomMemoView() = default;

String TqvxCustomMemoView::GetDescription() const { return qvxSharedResources().Get(u"obText"); }
String TqvxSysMemoView::GetDescription() const { return qvxSharedResources().Get(u"obSysText"); }

String TqvxCustomMemoView::Text() const { return memo_.Text(); }
void TqvxCustomMemoView::SetText(const String& value) { memo_.SetText(value); }

AnsiString TqvxCustomMemoView::AnsiText() const { return qvxWideToAnsiByCharset(Text(), Font()->Charset(), 0); }
// The bytes are read in the charset of the current font, so the font has to be set before the
// text.
void TqvxCustomMemoView::SetAnsiText(const AnsiString& value) {
  SetText(qvxAnsiToWideByCharset(value, Font()->Charset(), 0));
}

void TqvxCustomMemoView::SetMemo(TqvxWideStrings* value) { memo_.Assign(value); }

void TqvxCustomMemoView::SetStyle(const String& value) {
  // The name is kept even when there is no report to look it up in; the look then stays as it was.
  // With a report the style's colour, font and frame are copied at once, so later changes to the
  // style do not reach this object by themselves.
  style_ = value;
  if (TqvxReport* report = Report()) ApplyStyle(report->Styles()->Find(value));
}

void TqvxCustomMemoView::ApplyStyle(TqvxStyleItem* style) {
  if (style == nullptr) return;
  SetColor(style->Color());
  SetFont(style->Font());
  Frame()->Assign(style->Frame());
}
void TqvxCustomMemoView::SetDisplayFormat(TqvxFormat* value) { display_format_.Assign(value); }
void TqvxCustomMemoView::SetHighlight(TqvxHighlight* value) { highlight_.Assign(value); }

void TqvxCustomMemoView::SetFlowTo(TqvxCustomMemoView* value) {
  if (flow_to_ == value) return;
  // The notification makes the target report its destruction, upon which Notification clears the
  // pointer. The old target is released first, or it would go on notifying an object that no
  // longer refers to it.
  if (flow_to_ != nullptr) flow_to_->RemoveFreeNotification(this);
  flow_to_ = value;
  if (flow_to_ != nullptr) flow_to_->FreeNotification(this);
}

void TqvxCustomMemoView::Notification(TComponent* component, TOperation operation) {
  TqvxStretcheable::Notification(component, operation);
  if (operation == opRemove && component == flow_to_) flow_to_ = nullptr;
}

bool TqvxCustomMemoView::IsHighlightStored() const { return !Trim(highlight_.Condition()).empty(); }

bool TqvxCustomMemoView::Converts() const { return Font()->Charset() != DEFAULT_CHARSET && !use_default_charset_; }

TqvxDrawText& TqvxCustomMemoView::Layout() const {
  // Objects of one report get the same layout, and those without a report share another. Nothing
  // set in it by one object may be expected to last until the next call.
  TqvxReport* report = Report();
  return report != nullptr ? *report->DrawText() : qvxSharedDrawText();
}

Extended TqvxCustomMemoView::ExtraWidth() const {
  const TqvxFrame* frame = Frame();
  // The gaps count on both sides, and each frame side adds the half of its line that reaches into
  // the box, as PrepareDrawing takes it off. With a gap of 2 and a left frame of width 3 that is 4
  // + 1. Keep the two in step, or a fitted box will not hold its text.
  Extended extra = 2 * gap_x_;
  if (frame->Typ().Contains(ftLeft)) extra += (frame->Width() - 1) / 2;
  if (frame->Typ().Contains(ftRight)) extra += frame->Width() / 2;
  if (frame->DropShadow()) extra += frame->ShadowWidth();
  return extra;
}

Extended TqvxCustomMemoView::ExtraHeight() const {
  const TqvxFrame* frame = Frame();
  Extended extra = 2 * gap_y_;
  if (frame->Typ().Contains(ftTop)) extra += (frame->Width() - 1) / 2;
  if (frame->Typ().Contains(ftBottom)) extra += frame->Width() / 2;
  if (frame->DropShadow()) extra += frame->ShadowWidth();
  return extra;
}

void TqvxCustomMemoView::PrepareDrawing(TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                                        Extended offset_y) {
  // The inherited step has to run first, because it sets the coordinates read below.
  TqvxStretcheable::PrepareDrawing(canvas, scale_x, scale_y, offset_x, offset_y);
  const TqvxFrame* frame = Frame();
  int32_t left = X();
  int32_t top = Y();
  int32_t right = X1();
  int32_t bottom = Y1();
  if (frame->Typ().Contains(ftLeft)) left += RoundInt((scale_x * frame->Width() - 1) / 2);
  if (frame->Typ().Contains(ftRight)) right -= RoundInt(scale_x * frame->Width() / 2);
  if (frame->Typ().Contains(ftTop)) top += RoundInt((scale_y * frame->Width() - 1) / 2);
  if (frame->Typ().Contains(ftBottom)) bottom -= RoundInt(scale_y * frame->Width() / 2);
  const int32_t gx = RoundInt(scale_x * gap_x_);
  const int32_t gy = RoundInt(scale_y * gap_y_);
  // X1 and Y1 are the last units inside the box, while a rectangle's right and bottom lie one past
  // them, hence the added 1. With X 10, scale 1, a left frame of width 3 and a gap of 2 the text
  // starts at 10 + 1 + 2 = 13.
  text_rect_ = TRect{left + gx, top + gy, right - gx + 1, bottom - gy + 1};
}

TRect TqvxCustomMemoView::LayoutRect() const {
  // The lines are cut in the narrowest the box is drawn anywhere, so they
  // are the same where the text is measured and where it prints.
  TRect rect = text_rect_;
  rect.Right -= qvxSpanExcess(AbsLeft(), Width());
  // A turned text's lines run along the height, cut the same way.
  if (qvxLinesAlongHeight(rotation_)) rect.Bottom -= qvxSpanExcess(AbsTop(), Height());
  // A width fitted to the text holds the lines it was measured in, which
  // rounded frames and gaps may leave a pixel short of.
  if (auto_width_ && !IsDesigning()) rect.Right = rect.Left + kWideLayout;
  return rect;
}

void TqvxCustomMemoView::SetLayoutStyle(TqvxDrawText& layout) {
  layout.SetUseDefaultCharset(use_default_charset_);
  // An active highlight changes the font for measuring as well as for drawing, so it must be
  // decided before any height or width is asked for.
  layout.SetFont(highlight_.Active() ? *highlight_.Font() : *Font());
  layout.SetOptions(word_wrap_, allow_html_tags_, rtl_reading_, word_break_, clipped_, wysiwyg_, rotation_);
  layout.SetGaps(paragraph_gap_, char_spacing_, line_spacing_);
}

void TqvxCustomMemoView::PrepareTextLayout(TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                                           Extended offset_y) {
  TqvxDrawText& layout = Layout();
  SetLayoutStyle(layout);
  // This overwrites the object's own colour. Callers save the colour before and set it again
  // afterwards, or the highlight would stick to the object.
  if (highlight_.Active()) SetColor(highlight_.Color());
  // The box is fitted before any rectangle is computed, as those depend on its left edge and
  // width.
  if (!IsDesigning() && auto_width_) {
    const TRect wide{0, 0, 10000, 10000};
    layout.SetDimensions(1, 1, 1, wide, wide);
    layout.SetText(memo_);
    const Extended old_width = Width();
    const Extended new_width = layout.CalcWidth() + ExtraWidth();
    // Keeps the right edge in place: with left 100, width 80 and a new width of 50 the left edge
    // moves to 130. Centred text keeps its middle and moves to 115. This needs the old left edge,
    // so it comes before SetWidth.
    if (h_align_ == haRight) SetLeft(Left() + old_width - new_width);
    if (h_align_ == haCenter) SetLeft(Left() + (old_width - new_width) / 2);
    SetWidth(new_width);
    // The new width may shift neighbours that are aligned in the same parent.
    if (Parent() != nullptr) Parent()->AlignChildren();
  }
  PrepareDrawing(canvas, scale_x, scale_y, offset_x, offset_y);
  // Two rectangles are needed: this one at the requested scale says where to draw, the one at
  // scale 1 decides where the lines break. That way the breaks do not change with the zoom.
  const TRect scaled = text_rect_;
  PrepareDrawing(canvas, 1, 1, 0, 0);
  const TRect original = LayoutRect();
  if (!IsPrinting()) print_scale_ = 1;
  layout.SetDimensions(scale_x, scale_y, print_scale_, original, scaled);
  layout.SetText(memo_);
  layout.SetParaBreaks(first_para_break_, last_para_break_);
  // Leave the object's drawing state at the requested scale.
  PrepareDrawing(canvas, scale_x, scale_y, offset_x, offset_y);
}

void TqvxCustomMemoView::DrawUnderlines() {
  TPen* pen = canvas_->Pen();
  pen->SetColor(Frame()->Color());
  pen->SetWidth(FrameWidth());
  pen->SetStyle(psSolid);
  pen->SetMode(pmCopy);
  const Extended h = Layout().LineHeight() * scale_y_;
  // Without a positive step the loop below would never reach the bottom of the box.
  if (h <= 0) return;
  // The rules run on to the bottom of the box, past the end of the text. With Y 0, a gap of 2,
  // line spacing 2, scale 1 and line height 15 they lie at 16, 31 and so on.
  for (Extended y = Y() + (gap_y_ - line_spacing_ + 1) * scale_y_ + h; y < Y1(); y += h) {
    canvas_->MoveTo(X(), RoundInt(y));
    canvas_->LineTo(X1(), RoundInt(y));
  }
}

void TqvxCustomMemoView::Draw(TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                              Extended offset_y) {
  TqvxDrawText& layout = Layout();
  if (!IsDesigning()) {
    // Replaced as late as this because the total number of pages and the copy number belong to the
    // finished output, not to the moment the data is read.
    ExtractMacros();
  } else if (IsDataField()) {
    String reference(1, u'[');
    reference += DataSetName();
    reference += u".\"";
    reference += DataField();
    reference += u"\"]";
    SetText(reference);
  }
  const TColor saved = Color();
  {
    // Held until the text is drawn: another user of the layout in between would replace the text
    // and style prepared here.
    TqvxDrawTextLocker locker(layout);
    PrepareTextLayout(canvas, scale_x, scale_y, offset_x, offset_y);
    PaintBackground();
    PaintFrame();
    if (underlines_ && rotation_ == 0) DrawUnderlines();
    layout.DrawText(canvas, h_align_, v_align_);
  }
  SetColor(saved);
}

Extended TqvxCustomMemoView::CalcHeight() {
  TqvxDrawText& layout = Layout();
  TqvxDrawTextLocker locker(layout);
  SetLayoutStyle(layout);
  if (auto_width_) {
    // A width that fits the text has no box to wrap in, so the lines are measured in a very wide
    // one. Otherwise the height depends on the present width, which must be final by now.
    const TRect wide{0, 0, 10000, 10000};
    layout.SetDimensions(1, 1, 1, wide, wide);
  } else {
    // No canvas is needed, as only the coordinates are wanted.
    PrepareDrawing(nullptr, 1, 1, 0, 0);
    const TRect original = LayoutRect();
    layout.SetDimensions(1, 1, 1, original, original);
  }
  layout.SetText(memo_);
  return static_cast<Extended>(Round(layout.CalcHeight() + ExtraHeight()));
}

Extended TqvxCustomMemoView::CalcWidth() {
  TqvxDrawText& layout = Layout();
  TqvxDrawTextLocker locker(layout);
  SetLayoutStyle(layout);
  const TRect wide{0, 0, 10000, 10000};
  layout.SetDimensions(1, 1, 1, wide, wide);
  layout.SetText(memo_);
  return static_cast<Extended>(Round(layout.CalcWidth() + ExtraWidth()));
}

void TqvxCustomMemoView::InitPart() {
  // From here on part_memo_ holds the text not yet placed, while the object's own text becomes the
  // piece on show. Call this once before the first part; each part then shortens the rest.
  part_memo_ = Text();
  first_para_break_ = false;
  last_para_break_ = false;
}

Extended TqvxCustomMemoView::DrawPart() { return DrawPartOf(0); }

Extended TqvxCustomMemoView::DrawCutLine() { return DrawPartOf(1); }

Extended TqvxCustomMemoView::DrawPartOf(int least_lines) {
  TqvxDrawText& layout = Layout();
  const TColor saved = Color();
  Extended unused = 0;
  {
    TqvxDrawTextLocker locker(layout);
    // The whole rest is laid out in the box at its present height and then divided: what does not
    // fit goes back to part_memo_, what fits becomes the object's text. Set the height before
    // calling.
    SetText(part_memo_);
    PrepareTextLayout(nullptr, 1, 1, 0, 0);
    bool para_break = false;
    part_memo_ = layout.GetOutBoundsText(para_break, least_lines);
    SetText(layout.GetInBoundsText());
    // Remembers whether the cut fell inside a paragraph, for this part's last line; Diff hands the
    // mark on to the next part.
    last_para_break_ = para_break;
    unused = layout.UnusedSpace(least_lines);
  }
  SetColor(saved);
  // Zero from the layout means that no line fitted, which PartShowsALine relies on too. The whole
  // height is then reported as unused.
  return unused == 0 ? Height() : unused;
}

bool TqvxCustomMemoView::PartShowsALine(Extended height) {
  TqvxDrawText& layout = Layout();
  const String shown = Text();
  // A trial only: text, height and colour are put back even when the layout throws, and part_memo_
  // is not touched, so the next real part starts from the same rest. The lock is taken later and
  // therefore released before this runs.
  const ScopeExit restore([this, shown, color = Color(), saved = Height()] {
    SetText(shown);
    SetHeight(saved);
    SetColor(color);
  });
  TqvxDrawTextLocker locker(layout);
  SetHeight(height);
  SetText(part_memo_);
  PrepareTextLayout(nullptr, 1, 1, 0, 0);
  return layout.UnusedSpace() != 0;
}

void TqvxCustomMemoView::BeforePrint() {
  TqvxStretcheable::BeforePrint();
  // Saves the text with its expressions, since GetData writes the results over it. A data field
  // needs no copy, because its text is fetched anew for each record.
  if (!IsDataField()) temp_memo_ = Text();
}

void TqvxCustomMemoView::AfterPrint() {
  if (!IsDataField()) SetText(temp_memo_);
  TqvxStretcheable::AfterPrint();
}

String TqvxCustomMemoView::FormatData(const Variant& value, TqvxFormat* format) const {
  return qvxFormatData(value, format != nullptr ? *format : display_format_, Converts() ? Font()->Charset() : -1);
}

String TqvxCustomMemoView::CalcAndFormat(const String& expr) {
  String expression = expr;
  std::unique_ptr<TqvxFormat> format;
  // A blank and a hash begin a format that applies to this expression alone. In "Sum #n%2,2f" the
  // blank is at 4, so the expression is "Sum" and the format text "n%2,2f".
  if (const int at = Pos(u" #", expr); at > 0) {
    String format_text = Copy(expr, at + 2, Length(expr));
    // A closing parenthesis behind the mark means that it stands inside a call's arguments, so the
    // whole text stays an expression.
    if (Pos(u")", format_text) == 0) {
      expression = Copy(expr, 1, at - 1);
      format = std::make_unique<TqvxFormat>();
      const char16_t kind = format_text.empty() ? u'\0' : format_text.front();
      if (kind == u'N' || kind == u'n') {
        format->SetKind(fkNumeric);
        for (char16_t& ch : format_text) {
          // The character found becomes the decimal separator of the output and a point takes its
          // place, as the format string expects one: "n%2,2f" turns into "n%2.2f" with a comma as
          // separator. If there are several, the last one counts.
          if (ch == u',' || ch == u'-' || ch == u'.') {
            format->SetDecimalSeparator(String(1, ch));
            ch = u'.';
          }
        }
      } else if (kind == u'D' || kind == u'T' || kind == u'd' || kind == u't') {
        format->SetKind(fkDateTime);
      } else if (kind == u'B' || kind == u'b') {
        format->SetKind(fkBoolean);
      }
      // Drops the leading kind letter, leaving "%2.2f" in the example.
      format->SetFormatStr(Copy(format_text, 2, 255));
    }
  }
  if (SameText(expression, u"TOTALPAGES#")) {
    // The answer is the macro itself, in brackets, which ExtractMacros replaces when the object is
    // drawn.
    value_ = Variant(String(u"[TotalPages#]"));
  } else if (SameText(expression, u"COPYNAME#")) {
    value_ = Variant(String(u"[CopyName#]"));
  } else {
    TqvxReport* report = Report();
    if (report == nullptr) throw Exception(u"Error in expression");
    String source = expression;
    if (Converts()) source = AnsiToString(qvxWideToAnsiByCharset(expression, Font()->Charset(), 0));
    value_ = report->Calc(source);
  }
  // Strings and nulls are ruled out first, so that only a real numeric zero is hidden, not an
  // empty or textual value.
  if (hide_zeros_ && !VarIsStr(value_) && !VarIsNull(value_) && value_ == Variant(0)) return {};
  return FormatData(value_, format.get());
}

void TqvxCustomMemoView::GetData() {
  TqvxStretcheable::GetData();
  page_spans_.clear();
  suppressed_text_.clear();
  if (IsDataField()) {
    TqvxDataSet* data_set = DataSet();
    if (data_set->IsBlobField(DataField())) {
      // The bytes of a memo are read in the font's code page.
      int locale = qvxThreadLocale();
      if (Converts()) locale = qvxSetThreadLocale(qvxLocaleOfCharset(Font()->Charset()));
      // Puts the thread's locale back even if reading the field fails; without a conversion it
      // just sets the same locale again.
      const ScopeExit restore([locale] { qvxSetThreadLocale(locale); });
      data_set->AssignBlobTo(DataField(), &memo_);
    } else {
      value_ = data_set->Value(DataField());
      // A format other than text is applied to the raw value; for plain text the data set's own
      // display text is used.
      if (display_format_.Kind() != fkText) {
        SetText(FormatData(value_));
      } else {
        String text = data_set->DisplayText(DataField());
        if (Converts()) text = qvxAnsiToWideByCharset(StringToAnsi(text), Font()->Charset(), 0);
        SetText(text);
      }
      if (hide_zeros_ && !VarIsStr(value_) && !VarIsNull(value_) && value_ == Variant(0)) SetText(String());
    }
  } else if (allow_expressions_) {
    // The setting holds both delimiters with a comma between them: "[,]" gives "[" and "]".
    // Without a comma the whole setting is the opening one and the closing one is empty.
    const int comma = Pos(u",", expression_delimiters_);
    const String open = comma > 0 ? Copy(expression_delimiters_, 1, comma - 1) : expression_delimiters_;
    const String close = comma > 0 ? Copy(expression_delimiters_, comma + 1, 255) : String();
    String s = Text();
    if (!open.empty() && Pos(open, s) > 0) {
      // The lines take the text also when an expression fails half-way.
      struct Keep {
        TqvxCustomMemoView* view;
        String& text;
        ~Keep() { view->SetText(text); }
      } keep{this, s};
      int i = 1;
      while (true) {
        while (i < Length(s) && Copy(s, i, Length(open)) != open) ++i;
        int start = i;
        int finish = i;
        const String expr = qvxExtractBracketedExpr(s, open, close, start, finish);
        // Equal ends mean that no further complete expression was found.
        if (start == finish) break;
        const String value =
            CalcNotingPage(expr, start, page_spans_, [this](const String& e) { return CalcAndFormat(e); });
        platform::Delete(s, start, finish - start + 1);
        platform::Insert(value, s, start);
        // Goes on behind the inserted value, so brackets in a result are not calculated again;
        // this is what lets a page total macro through to drawing. If "[a+b]" runs from 5 to 9 and
        // gives "7", the search continues at 6.
        i = start + Length(value);
      }
      // The spans count positions in the text as it stands now, so this text is kept along with
      // them.
      if (!page_spans_.empty()) calculated_text_ = s;
    }
  }
  // The highlight's condition may read the value as "Value".
  TqvxReport* report = Report();
  // Has to come before the condition is calculated, or it would see the value of an earlier
  // object.
  if (report != nullptr) report->SetLocalValue(value_);
  highlight_.SetActive(false);
  highlight_page_spans_.clear();
  if (!highlight_.Condition().empty() && report != nullptr) {
    // The helper passes strings, so true travels as "1" and false as an empty string.
    const String on = CalcNotingPage(highlight_.Condition(), 1, highlight_page_spans_, [report](const String& e) {
      return report->Calc(e).AsBoolean() ? String(u"1") : String();
    });
    highlight_.SetActive(!on.empty());
  }
  // Compares the finished text with the last one shown: A, A, B prints A, nothing, B. The hidden
  // text is kept aside, and its page spans are dropped as there is no text left for them to point
  // into.
  if (suppress_repeated_) {
    const Variant current(Text());
    if (!VarIsNull(last_value_) && current == last_value_) {
      suppressed_text_ = Text();
      SetText(String());
      page_spans_.clear();
    } else {
      last_value_ = current;
    }
  }
  if (flow_to_ != nullptr) {
    // The cut below changes the text, so positions noted for the whole would no longer match.
    page_spans_.clear();
    InitPart();
    DrawPart();
    flow_to_->SetText(part_memo_);
    // The rest is already calculated; brackets that remain in it must not be taken for expressions
    // by the target.
    flow_to_->SetAllowExpressions(false);
  }
}

String TqvxCustomMemoView::CalcPageSpans(const String& text, const std::vector<PageSpan>& spans) {
  // Calculating overwrites value_, which must still belong to the current record afterwards.
  const Variant value = value_;
  const ScopeExit restore([this, &value] { value_ = value; });
  return CalcPageSpansBy(text, spans, [this](const String& expr) { return CalcAndFormat(expr); });
}

bool TqvxCustomMemoView::CalcHighlight(const PageSpan& span) {
  TqvxReport* report = Report();
  if (report == nullptr) return highlight_.Active();
  // (Its "Value" is read as then.)
  return !CalcPageSpansBy(u"", {span}, [report](const String& expr) {
            return report->Calc(expr).AsBoolean() ? String(u"1") : String();
          }).empty();
}

void TqvxCustomMemoView::ExtractMacros() {
  if (!allow_expressions_) return;
  String s = Text();
  // Searches an upper-case copy but edits the original, so the macro is found in any case and the
  // rest keeps its own. The 13 deleted characters are the macro's length with its brackets.
  if (const int at = Pos(u"[TOTALPAGES#]", AnsiUpperCase(s)); at > 0) {
    platform::Delete(s, at, 13);
    platform::Insert(IntToStr(total_pages_), s, at);
    SetText(s);
  }
  if (const int at = Pos(u"[COPYNAME#]", AnsiUpperCase(s)); at > 0) {
    platform::Delete(s, at, 11);
    // The copy names are global variables "CopyName1", "CopyName2" ...;
    // without one for this copy the macro prints nothing.
    TqvxVariables& variables = qvxGlobalVariables();
    const int index = variables.IndexOf(u"CopyName" + IntToStr(copy_no_));
    platform::Insert(index >= 0 ? VarToStr(variables.ItemAt(index)->Value()) : String(), s, at);
    SetText(s);
  }
}

String TqvxCustomMemoView::GetComponentText() {
  String s = Text();
  if (allow_expressions_) {
    // Works on a copy and leaves the object's text alone, unlike ExtractMacros. This macro is the
    // spelling without the hash, 12 characters long.
    if (const int at = Pos(u"[TOTALPAGES]", AnsiUpperCase(s)); at > 0) {
      platform::Delete(s, at, 12);
      platform::Insert(IntToStr(total_pages_), s, at);
    }
  }
  return s;
}

String TqvxCustomMemoView::WrapText(bool wrap_words, std::vector<TqvxLineJoint>* joints) {
  TqvxDrawText& layout = Layout();
  TqvxDrawTextLocker locker(layout);
  // A one-pixel bitmap merely lends a canvas to measure with; nothing is painted on it.
  TBitmap bitmap(1, 1);
  const TColor saved = Color();
  PrepareTextLayout(bitmap.Canvas(), 1, 1, 0, 0);
  SetColor(saved);
  if (wrap_words) {
    // The joints are filled only for wrapped text; without wrapping the caller's vector is left as
    // it was.
    if (joints != nullptr) *joints = layout.LineJoints();
    return layout.WrappedText();
  }
  return layout.DeleteTags(Text());
}

String TqvxCustomMemoView::Diff(TqvxComponent* component) {
  String text = TqvxStretcheable::Diff(component);
  auto* other = dynamic_cast<TqvxCustomMemoView*>(component);
  if (other != nullptr) {
    auto number = [&](const char16_t* name, Extended mine, Extended theirs) {
      // Fractions go through a helper rather than a plain comparison, while the flags and
      // enumerations below are compared directly.
      if (qvxFloatDiffers(mine, theirs)) Attribute(text, name, FloatToStr(mine));
    };
    if (auto_width_ != other->auto_width_) Attribute(text, u"AutoWidth", Bool(auto_width_));
    number(u"CharSpacing", char_spacing_, other->char_spacing_);
    number(u"GapX", gap_x_, other->gap_x_);
    number(u"GapY", gap_y_, other->gap_y_);
    if (h_align_ != other->h_align_) Attribute(text, u"HAlign", IntToStr(static_cast<int>(h_align_)));
    if (highlight_.Active() != other->highlight_.Active()) {
      Attribute(text, u"Highlight.Active", Bool(highlight_.Active()));
    }
    number(u"LineSpacing", line_spacing_, other->line_spacing_);
    if (use_default_charset_ != other->use_default_charset_) {
      Attribute(text, u"UseDefaultCharset", Bool(use_default_charset_));
    }
    String u;
    // A single line is taken without a line end. For several lines the joined text closes with a
    // two-character line end, which is cut off so that it does not read as an extra empty line.
    // With no lines the attribute is written empty.
    if (memo_.Count() == 1) {
      u = memo_.Strings(0);
    } else if (memo_.Count() > 1) {
      u = Text();
      u.resize(u.size() - 2);
    }
    Attribute(text, u"u", qvxXMLEscape(u));
    number(u"ParagraphGap", paragraph_gap_, other->paragraph_gap_);
    if (rotation_ != other->rotation_) Attribute(text, u"Rotation", IntToStr(rotation_));
    if (rtl_reading_ != other->rtl_reading_) Attribute(text, u"RTLReading", Bool(rtl_reading_));
    if (underlines_ != other->underlines_) Attribute(text, u"Underlines", Bool(underlines_));
    if (v_align_ != other->v_align_) Attribute(text, u"VAlign", IntToStr(static_cast<int>(v_align_)));
    if (word_wrap_ != other->word_wrap_) Attribute(text, u"WordWrap", Bool(word_wrap_));
    const TqvxFormat& f = display_format_;
    const TqvxFormat& g = other->display_format_;
    if (f.Kind() != g.Kind()) Attribute(text, u"DisplayFormat.Kind", IntToStr(static_cast<int>(f.Kind())));
    if (f.DecimalSeparator() != g.DecimalSeparator()) {
      Attribute(text, u"DisplayFormat.DecimalSeparator", qvxXMLEscape(f.DecimalSeparator()));
    }
    if (f.ThousandSeparator() != g.ThousandSeparator()) {
      Attribute(text, u"DisplayFormat.ThousandSeparator", qvxXMLEscape(f.ThousandSeparator()));
    }
    if (f.FormatStr() != g.FormatStr()) Attribute(text, u"DisplayFormat.FormatStr", qvxXMLEscape(f.FormatStr()));
  }
  if (first_para_break_) Attribute(text, u"FirstParaBreak", u"1");
  if (last_para_break_) Attribute(text, u"LastParaBreak", u"1");
  // Writing one part prepares the next: if this part ended inside a paragraph, the following one
  // begins inside it. The call thus changes the object, and a second call in a row gives different
  // marks.
  first_para_break_ = last_para_break_;
  last_para_break_ = false;
  return text;
}

}  // namespace report
