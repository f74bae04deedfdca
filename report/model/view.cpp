// Views: frames, fills and data bindings of printable objects.
#include "report/model/view.h"

#include <cmath>

#include "platform/classes/class_describer.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/core/scope_exit.h"
#include "platform/core/sysstr.h"
#include "platform/core/variant.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font.h"
#include "platform/graphics/graphics_object.h"
#include "platform/graphics/pen.h"
#include "report/model/dataset.h"
#include "report/model/report.h"
#include "report/model/xml_document.h"

namespace report {

using namespace platform;

// Registers the stored properties of views and highlights, carries a view through printing and
// draws it. BeforePrint saves TagStr and URL, GetData replaces their bracketed expressions in
// place and AfterPrint puts the saved texts back, so the three have to run in that order.
// Expressions that read the page are kept as spans, from which their values can be calculated
// again later. PrepareDrawing stores the canvas, scale and pixel rectangle that the painting
// methods and line helpers read, so it has to run before them. Diff turns the fields that differ
// from another view into attribute text.
PLATFORM_ENUM_INFO(TqvxAlign, "baNone", "baLeft", "baRight", "baCenter", "baWidth", "baBottom", "baClient")
PLATFORM_ENUM_INFO(TqvxShiftMode, "smDontShift", "smAlways", "smWhenOverlapped")

PLATFORM_CLASS_INFO(TqvxHighlight) {
  c.Property<&TqvxHighlight::Active, &TqvxHighlight::SetActive>("Active").Default(0);
  c.Property<&TqvxHighlight::Font, &TqvxHighlight::SetFont>("Font");
  c.Property<&TqvxHighlight::Color, &TqvxHighlight::SetColor>("Color", &kTypeTColor).Default(clNone);
  c.Property<&TqvxHighlight::Condition, &TqvxHighlight::SetCondition>("Condition");
}

PLATFORM_CLASS_INFO(TqvxView) {
  // The defaults given here for Align, Printable and ShiftMode repeat the initial values of the
  // fields in the class, so the two places have to change together.
  c.Property<&TqvxView::Align, &TqvxView::SetAlign>("Align").Default(baNone);
  c.Property<&TqvxView::Printable, &TqvxView::SetPrintable>("Printable").Default(1);
  c.Property<&TqvxView::ShiftMode, &TqvxView::SetShiftMode>("ShiftMode").Default(smAlways);
  c.Property<&TqvxComponent::Left, &TqvxComponent::SetLeft>("Left");
  c.Property<&TqvxComponent::Top, &TqvxComponent::SetTop>("Top");
  c.Property<&TqvxComponent::Width, &TqvxComponent::SetWidth>("Width");
  c.Property<&TqvxComponent::Height, &TqvxComponent::SetHeight>("Height");
  c.Property<&TqvxComponent::GroupIndex, &TqvxComponent::SetGroupIndex>("GroupIndex").Default(0);
  c.Property<&TqvxComponent::Restrictions, &TqvxComponent::SetRestrictions>("Restrictions").Default(0);
  c.Property<&TqvxComponent::Visible, &TqvxComponent::SetVisible>("Visible").Default(1);
  c.Property<&TqvxReportComponent::OnAfterData, &TqvxReportComponent::SetOnAfterData>("OnAfterData");
  c.Property<&TqvxReportComponent::OnAfterPrint, &TqvxReportComponent::SetOnAfterPrint>("OnAfterPrint");
  c.Property<&TqvxReportComponent::OnBeforePrint, &TqvxReportComponent::SetOnBeforePrint>("OnBeforePrint");
  c.Property<&TqvxReportComponent::OnPreviewClick, &TqvxReportComponent::SetOnPreviewClick>("OnPreviewClick");
  c.Property<&TqvxReportComponent::OnPreviewDblClick, &TqvxReportComponent::SetOnPreviewDblClick>(
      "OnPreviewDblClick");
  c.Property<&TqvxView::Hint, &TqvxView::SetHint>("Hint");
  c.Property<&TqvxView::ShowHint, &TqvxView::SetShowHint>("ShowHint");
}

namespace {

// Appends one attribute with a leading space, so calls can be chained: Color and 255 give `
// Color="255"`. The value goes in as it stands, so free text has to be escaped by the caller.
void Attribute(String& text, const char16_t* name, const String& value) {
  text += u' ';
  text += name;
  text += u"=\"";
  text += value;
  text += u'"';
}

// Rounds before narrowing; a plain cast would cut 9.7 down to 9.
int32_t RoundInt(Extended value) { return static_cast<int32_t>(Round(value)); }

}  // namespace

// --- highlights -----------------------------------------------------------------

TqvxHighlight::TqvxHighlight() {
  font_.SetName(u"Arial");
  font_.SetSize(10);
  font_.SetColor(clRed);
  font_.SetCharset(DEFAULT_CHARSET);
}

TqvxHighlight::~TqvxHighlight() = default;

void TqvxHighlight::Assign(TPersistent* source) {
  if (auto* highlight = platform::ClassCast<TqvxHighlight>(source)) {
    // The settings are copied into the highlight's own font object, so a pointer got from Font()
    // stays valid.
    font_.Assign(&highlight->font_);
    color_ = highlight->color_;
    condition_ = highlight->condition_;
    return;
  }
  inherited::Assign(source);
}

void TqvxHighlight::SetFont(TFont* value) { font_.Assign(value); }

// --- views ----------------------------------------------------------------------

TqvxView::TqvxView(TComponent* owner) : TqvxReportComponent(owner) {
  // The style set by the base constructor is read, extended and written back, so its other flags
  // are kept.
  TqvxComponentStyle style = qvComponentStyle();
  style.Include(csDefaultDiff);
  SetqvComponentStyle(style);
}

// Drops the link the same way as a change of dataset does, while the two link fields still exist.
TqvxView::~TqvxView() { SetDataSet(nullptr); }

void TqvxView::SetDataSet(TqvxDataSet* value) { LinkDataSet(data_set_, data_set_name_, value); }

// A linked dataset is asked for its current name, so renaming it shows here at once; the stored
// name counts only while nothing is linked.
String TqvxView::DataSetName() const { return data_set_ != nullptr ? data_set_->UserName() : data_set_name_; }

void TqvxView::SetDataSetName(const String& value) { LinkDataSetByName(data_set_, data_set_name_, value); }

void TqvxView::SetFrame(TqvxFrame* value) { frame_.Assign(value); }

// A dataset name that is not yet resolved is not enough: both the linked dataset and a field name
// are needed.
bool TqvxView::IsDataField() const { return data_set_ != nullptr && !data_field_.empty(); }

void TqvxView::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  // A freed dataset leaves the view; its name stays for resolving later.
  if (operation == opRemove && component == data_set_) data_set_ = nullptr;
}

// --- print-time protocol ----------------------------------------------------------

void TqvxView::BeforePrint() {
  inherited::BeforePrint();
  // GetData overwrites both texts with their values, so these copies are the only way back to the
  // expressions.
  temp_tag_ = tag_str_;
  temp_url_ = url_;
  if (TqvxReport* report = Report()) report->SetSelfValue(this);
}

void TqvxView::GetData() {
  inherited::GetData();
  // Cleared even when the texts hold no brackets, or the spans of the previous record would be
  // applied to the new text.
  tag_page_spans_.clear();
  url_page_spans_.clear();
  if (tag_str_.find(u'[') != String::npos) ExpandBracketed(tag_str_, &tag_page_spans_);
  if (url_.find(u'[') != String::npos) ExpandBracketed(url_, &url_page_spans_);
}

// Relies on BeforePrint having run for this view: without it, the texts would be replaced by empty
// or outdated copies. The page spans are left in place and stay readable until the next GetData.
void TqvxView::AfterPrint() {
  inherited::AfterPrint();
  tag_str_ = temp_tag_;
  url_ = temp_url_;
}

// Whether the expression read the page is found by comparing the report's count of page reads
// before and after the calculation. If the count has not moved, the value is final and no span is
// kept.
String TqvxView::CalcNotingPage(const String& expr, int start, std::vector<PageSpan>& spans,
                                const std::function<String(const String&)>& calc) {
  TqvxReport* report = Report();
  if (report == nullptr) return calc(expr);
  TqvxReport::ReadValues read;
  const int page_reads = report->PageReads();
  // Installs a collector for the values read by name and gets back the one in use before, which
  // the scope guard reinstates even when the calculation throws. Calculations can therefore be
  // nested.
  TqvxReport::ReadValues* noted = report->NoteReadValues(&read);
  const ScopeExit restore([report, noted] { report->NoteReadValues(noted); });
  const String value = calc(expr);
  if (report->PageReads() != page_reads)
    spans.push_back({start, Length(value), expr, std::move(read), report->KeepRows()});
  return value;
}

// Replaces each span's old value in the text by a newly calculated one. The text has to be the one
// the spans were noted for and the spans have to be in ascending order, since their positions
// refer to that text.
String TqvxView::CalcPageSpansBy(const String& text, const std::vector<PageSpan>& spans,
                                 const std::function<String(const String&)>& calc) {
  TqvxReport* report = Report();
  String s = text;
  // Sum of the length changes so far, which shifts the later spans. In "1 of 9" with spans at 1
  // and 6, turning the first value into "10" makes this 1, so the second is replaced at 7.
  int moved = 0;
  for (const PageSpan& span : spans) {
    const TqvxReport::ReadValues* replayed = report != nullptr ? report->ReplayReadValues(&span.read) : nullptr;
    const TqvxKeptRows* rows = report != nullptr ? report->ReplayRows(span.rows.get()) : nullptr;
    // Runs at the end of each pass, also on an exception, so one span's values and rows do not
    // leak into the next calculation or into the report's later work.
    const ScopeExit restore([report, replayed, rows] {
      if (report == nullptr) return;
      report->ReplayReadValues(replayed);
      report->ReplayRows(rows);
    });
    const String calculated = calc(span.expr);
    platform::Delete(s, span.start + moved, span.length);
    platform::Insert(calculated, s, span.start + moved);
    moved += Length(calculated) - span.length;
  }
  return s;
}

// Without a report each span is replaced by an empty string, while the text around the spans
// stays.
String TqvxView::ExpandPageSpans(const String& text, const std::vector<PageSpan>& spans) {
  TqvxReport* report = Report();
  return CalcPageSpansBy(text, spans, [report](const String& expr) {
    return report != nullptr ? VarToWideStr(report->Calc(expr)) : String();
  });
}

// Works from left to right on the string itself, with i and j as 1-based positions of the opening
// and closing bracket. In "A[x]B" with the value 12, i is 2 and j is 4; three characters are
// replaced, giving "A12B", and the scan goes on at 4.
void TqvxView::ExpandBracketed(String& s, std::vector<PageSpan>* page_spans) {
  TqvxReport* report = Report();
  int i = 1;
  while (true) {
    while (i < static_cast<int>(s.size()) && s[static_cast<size_t>(i - 1)] != u'[') ++i;
    int j = 0;
    const String expression = qvxExtractBracketedExpr(s, u"[", u"]", i, j);
    if (i == j) break;
    const auto calc = [report](const String& expr) {
      return report != nullptr ? VarToWideStr(report->Calc(expr)) : String();
    };
    // Position i can be noted as the span's start in the finished text: everything before it is
    // already expanded, and later replacements lie to its right.
    const String value = page_spans != nullptr ? CalcNotingPage(expression, i, *page_spans, calc) : calc(expression);
    s.replace(static_cast<size_t>(i - 1), static_cast<size_t>(j - i + 1), value);
    // Steps over the inserted value, so brackets inside it are not expanded again; a value that
    // contains its own expression would otherwise never end.
    i += static_cast<int>(value.size());
  }
}

// --- drawing ---------------------------------------------------------------------------

void TqvxView::Draw(TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x, Extended offset_y) {
  PrepareDrawing(canvas, scale_x, scale_y, offset_x, offset_y);
  PaintBackground();
  PaintFrame();
}

void TqvxView::PrepareDrawing(TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                              Extended offset_y) {
  canvas_ = canvas;
  scale_x_ = scale_x;
  scale_y_ = scale_y;
  offset_x_ = offset_x;
  offset_y_ = offset_y;
  // Each edge is rounded from its absolute position instead of adding a rounded width, so objects
  // that share an edge meet on the same pixel. At scale 1, left 10.4 and width 10.4 give 10 and
  // 21, where a rounded width would end at 20.
  x_ = RoundInt(offset_x + scale_x * AbsLeft());
  y_ = RoundInt(offset_y + scale_y * AbsTop());
  x1_ = RoundInt(offset_x + scale_x * (AbsLeft() + Width()));
  y1_ = RoundInt(offset_y + scale_y * (AbsTop() + Height()));
  // The shadow is taken out of the object's own bounds at the right and bottom, so frame and fill
  // shrink to make room for it. This has to come before DX and DY are derived.
  if (frame_.DropShadow()) {
    x1_ -= RoundInt(scale_x * frame_.ShadowWidth());
    y1_ -= RoundInt(scale_y * frame_.ShadowWidth());
  }
  dx_ = x1_ - x_;
  dy_ = y1_ - y_;
  frame_width_ = RoundInt(scale_x * frame_.Width());
}

void TqvxView::PaintBackground() {
  TBrush* brush = canvas_->Brush();
  brush->SetStyle(brush_style_);
  if (color_ != clNone) {
    brush->SetColor(color_);
    brush->SetStyle(bsSolid);
    canvas_->FillRect(Rect(x_, y_, x1_, y1_));
  }
  // Depends on the hatch styles lying next to each other in the brush style enum. The hatch is
  // drawn after the solid fill, in the frame's colour, so that it lies on top.
  if (brush_style_ >= bsHorizontal && brush_style_ <= bsDiagCross) {
    const TBrushData saved = brush->Data();
    brush->SetColor(ColorToRGB(frame_.Color()));
    brush->SetStyle(brush_style_);
    canvas_->Rectangle(x_, y_, x1_ + 1, y1_ + 1);
    brush->SetData(saved);
  }
}

// Builds the thickness from parallel lines around the given one: width 3 uses offsets -1 to 1,
// width 4 uses -2 to 1. Zero is drawn as one line and a negative width draws nothing.
void TqvxView::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w) {
  if (w == 0) w = 1;
  // Flat lines are stacked downwards and steep ones sideways; a line at exactly 45 degrees counts
  // as steep.
  const bool horizontal = std::abs(y2 - y1) < std::abs(x2 - x1);
  for (int32_t k = -(w / 2); k <= (w - 1) / 2; ++k) {
    if (horizontal) {
      canvas_->MoveTo(x1, y1 + k);
      canvas_->LineTo(x2, y2 + k);
    } else {
      canvas_->MoveTo(x1 + k, y1);
      canvas_->LineTo(x2 + k, y2);
    }
  }
}

void TqvxView::SetFramePen(const TqvxFrameLine& line) {
  TPen* pen = canvas_->Pen();
  pen->SetColor(line.Color());
  if (line.Style() == qsSolid || line.Style() == qsDouble) {
    pen->SetStyle(psSolid);
    pen->SetWidth(RoundInt(line.Width() * scale_x_));
  } else {
    // qsDash .. qsDashDotDot have the pen styles' ordinals.
    pen->SetStyle(static_cast<TPenStyle>(line.Style()));
    // DrawLine makes patterned lines thick by repeating them, so a wider pen here would thicken
    // them twice.
    pen->SetWidth(1);
  }
}

// Draws one side of the frame, with c as the line width in pixels, taken from the horizontal scale
// for all four sides. The neighbour flags tell whether the sides meeting at the start and end are
// drawn too, which decides how the corners are finished.
void TqvxView::DrawFrameLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TqvxFrameType side,
                             const TqvxFrameLine& line, bool start_neighbour, bool end_neighbour) {
  const int32_t c = RoundInt(line.Width() * scale_x_);
  const bool vertical = side == ftLeft || side == ftRight;
  TPen* pen = canvas_->Pen();
  const TqvxFrameStyle style = line.Style();
  if (style == qsSolid || style == qsDouble) {
    // A free end is pulled in by half the width because the square cap of a solid line reaches out
    // by as much: with c at 4 the line starts 2 pixels later and the cap brings it back to the
    // edge. At a shared corner the cap is left to fill the corner.
    if (!start_neighbour) (vertical ? y1 : x1) += c / 2;
    if (!end_neighbour) (vertical ? y2 : x2) -= c / 2;
  }
  auto segment = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    canvas_->MoveTo(ax, ay);
    canvas_->LineTo(bx, by);
  };
  switch (style) {
    case qsSolid: {
      const TPenData saved = pen->Data();
      pen->SetStyle(psSolid);
      pen->SetWidth(c);
      pen->SetEndCap(pecSquare);
      pen->SetColor(line.Color());
      segment(x1, y1, x2, y2);
      pen->SetData(saved);
      break;
    }
    case qsDouble: {
      // The outer line reaches c further at a corner, the inner stops c short.
      const int32_t outward = (side == ftLeft || side == ftTop) ? -c : c;
      // Only an end with a neighbour is changed, so the outer and inner lines of both sides meet
      // in two nested corners.
      const int32_t grow_start = start_neighbour ? c : 0;
      const int32_t grow_end = end_neighbour ? c : 0;
      if (vertical) {
        segment(x1 + outward, y1 - grow_start, x2 + outward, y2 + grow_end);
      } else {
        segment(x1 - grow_start, y1 + outward, x2 + grow_end, y2 + outward);
      }
      // The middle stroke fills the gap between the two lines. Without a fill colour the gap is
      // left open, showing what lies beneath.
      if (color_ != clNone) {
        pen->SetColor(color_);
        segment(x1, y1, x2, y2);
        pen->SetColor(line.Color());
      }
      if (vertical) {
        segment(x1 - outward, y1 + grow_start, x2 - outward, y2 - grow_end);
      } else {
        segment(x1 + grow_start, y1 - outward, x2 - grow_end, y2 - outward);
      }
      break;
    }
    case qsDash:
    case qsDot:
    case qsDashDot:
    case qsDashDotDot:
      DrawLine(x1, y1, x2, y2, c);
      break;
    case qsAltDot:
    case qsSquare: {
      // Lays a plain strip in the fill colour first, so the gaps of the pattern show that colour.
      // The pen has to be one pixel wide for DrawLine, and its colour is set back before its state
      // is saved below.
      if (color_ != clNone) {
        pen->SetColor(color_);
        pen->SetStyle(psSolid);
        pen->SetWidth(1);
        DrawLine(x1, y1, x2, y2, c);
        pen->SetColor(line.Color());
      }
      const TPenData saved = pen->Data();
      TPenData geometric = saved;
      geometric.Color = line.Color();
      geometric.Width = std::max(c, 1);
      geometric.Style = psUserStyle;
      geometric.EndCap = pecFlat;
      // At one pixel, dots and squares cannot be told apart, so both become one pixel on and one
      // off.
      if (c <= 1) {
        geometric.DashPattern = {1, 1};
      } else if (style == qsSquare) {
        geometric.DashPattern = {c, c};
      } else {
        geometric.DashPattern = {0, 2 * c};
        geometric.EndCap = pecRound;
      }
      if (geometric.DashPattern[0] > 0) {
        pen->SetData(geometric);
        segment(x1, y1, x2, y2);
        pen->SetData(saved);
        break;
      }
      // A pattern of zero-length dashes is no pen here: the round dots of
      // size c every 2c pixels are painted one by one.
      const TBrushData brush = canvas_->Brush()->Data();
      pen->SetStyle(psClear);
      canvas_->Brush()->SetColor(line.Color());
      canvas_->Brush()->SetStyle(bsSolid);
      const int32_t length = vertical ? y2 - y1 : x2 - x1;
      // The first dot sits on the start corner, and one sits on the end when the length divides
      // evenly: length 20 with c at 5 gives dots at 0, 10 and 20.
      for (int32_t at = 0; at <= length; at += 2 * c) {
        const int32_t cx = vertical ? x1 : x1 + at;
        const int32_t cy = vertical ? y1 + at : y1;
        canvas_->Ellipse(cx - c / 2, cy - c / 2, cx - c / 2 + c + 1, cy - c / 2 + c + 1);
      }
      canvas_->Brush()->SetData(brush);
      pen->SetData(saved);
      break;
    }
  }
}

void TqvxView::PaintFrame() {
  TPen* pen = canvas_->Pen();
  // The shadow does not depend on the frame: it is painted before the test below that returns when
  // there is no frame to draw.
  if (frame_.DropShadow()) {
    pen->SetStyle(psSolid);
    pen->SetWidth(1);
    pen->SetColor(frame_.ShadowColor());
    int32_t s = RoundInt(frame_.ShadowWidth() * scale_x_);
    // Half the width is added because DrawLine centres its lines: with s at 4 the strip covers x1_
    // to x1_ + 3, just outside the rectangle. Both strips start s in from the corner, and the
    // bottom one runs on to fill the lower right.
    DrawLine(x1_ + s / 2, y_ + s, x1_ + s / 2, y1_, s);
    s = RoundInt(frame_.ShadowWidth() * scale_y_);
    DrawLine(x_ + s, y1_ + s / 2, x1_ + s, y1_ + s / 2, s);
  }
  const TqvxFrameTypes typ = frame_.Typ();
  if (typ.ToInt() == 0 || frame_.Color() == clNone || frame_.Width() == 0) return;
  TBrush* brush = canvas_->Brush();
  brush->SetStyle(bsSolid);
  if (frame_.Style() != qsSolid) {
    if (color_ == clNone) {
      brush->SetStyle(bsClear);
    } else {
      brush->SetColor(color_);
    }
  }
  // Worked out before any side is drawn, as each side needs to know about the two it meets.
  const bool has_left = typ.Contains(ftLeft);
  const bool has_right = typ.Contains(ftRight);
  const bool has_top = typ.Contains(ftTop);
  const bool has_bottom = typ.Contains(ftBottom);
  if (has_left) {
    SetFramePen(*frame_.LeftLine());
    // Tests the pen style that SetFramePen has just set, so it has to stay after that call.
    const int32_t d = pen->Style() == psDot && frame_.Style() != qsSolid ? 1 : 0;
    DrawFrameLine(x_, y_ - d, x_, y1_, ftLeft, *frame_.LeftLine(), has_top, has_bottom);
  }
  if (has_right) {
    SetFramePen(*frame_.RightLine());
    DrawFrameLine(x1_, y_, x1_, y1_, ftRight, *frame_.RightLine(), has_top, has_bottom);
  }
  if (has_top) {
    SetFramePen(*frame_.TopLine());
    DrawFrameLine(x_, y_, x1_, y_, ftTop, *frame_.TopLine(), has_left, has_right);
  }
  if (has_bottom) {
    SetFramePen(*frame_.BottomLine());
    const int32_t d = pen->Style() == psDash && frame_.Style() != qsSolid ? 1 : 0;
    DrawFrameLine(x_, y1_, x1_ + d, y1_, ftBottom, *frame_.BottomLine(), has_left, has_right);
  }
}

// --- attribute texts ----------------------------------------------------------------------

String TqvxView::Diff(TqvxComponent* component) {
  // Starts from the common attributes and adds those of a view only when the other component is
  // one too. Enum values are written as numbers, so reordering an enum changes what stored texts
  // mean.
  String text = CommonDiff(component);
  auto* other = dynamic_cast<TqvxView*>(component);
  if (other == nullptr) return text;
  if (brush_style_ != other->brush_style_) Attribute(text, u"BrushStyle", IntToStr(static_cast<int>(brush_style_)));
  if (align_ != other->align_) Attribute(text, u"Align", IntToStr(static_cast<int>(align_)));
  if (color_ != other->color_) Attribute(text, u"Color", IntToStr(color_));
  text += frame_.Diff(other->frame_);
  if (cursor_ != other->cursor_) Attribute(text, u"Cursor", IntToStr(cursor_));
  if (printable_ != other->printable_) Attribute(text, u"Printable", printable_ ? u"1" : u"0");
  // Tag and link are free text and may hold quotes or angle brackets that would end the attribute
  // early; the numeric values above need no escaping.
  if (tag_str_ != other->tag_str_) Attribute(text, u"TagStr", qvxXMLEscape(tag_str_));
  if (url_ != other->url_) Attribute(text, u"URL", qvxXMLEscape(url_));
  return text;
}

}  // namespace report
