// Dot-matrix objects and page.
#include "report/engine/dot_matrix.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/list.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include <algorithm>
#include "platform/graphics/font.h"
#include "report/model/dataset.h"
#include "report/model/frame.h"
#include "report/model/registries.h"
#include "report/model/resources.h"
#include "report/model/wide_strings.h"
#include "report/model/xml_document.h"

namespace report {

using platform::String;

PLATFORM_ENUM_INFO(TqvxDMPFontStyle, "fsxBold", "fsxItalic", "fsxUnderline", "fsxSuperScript", "fsxSubScript",
                   "fsxCondensed", "fsxWide", "fsx12cpi", "fsx15cpi")
PLATFORM_SET_INFO(TqvxDMPFontStyles, TqvxDMPFontStyle)

PLATFORM_CLASS_INFO(TqvxDMPMemoView) {
  using M = TqvxDMPMemoView;
  c.Property<&M::AutoWidth, &M::SetAutoWidth>("AutoWidth").Default(0);
  c.Property<&M::AllowExpressions, &M::SetAllowExpressions>("AllowExpressions").Default(1);
  c.Property<&TqvxView::DataField, &TqvxView::SetDataField>("DataField");
  c.Property<&TqvxView::DataSet, &TqvxView::SetDataSet>("DataSet");
  c.Property<&TqvxView::DataSetName, &TqvxView::SetDataSetName>("DataSetName");
  c.Property<&M::DisplayFormat, &M::SetDisplayFormat>("DisplayFormat");
  c.Property<&M::ExpressionDelimiters, &M::SetExpressionDelimiters>("ExpressionDelimiters")
      .Stored<&M::IsExpressionDelimitersStored>();
  c.Property<&M::FlowTo, &M::SetFlowTo>("FlowTo");
  // FontStyle is what a text sets here; the screen font is derived from it in ResetFontOptions.
  c.Property<&M::FontStyle, &M::SetFontStyle>("FontStyle").Stored<&M::IsFontStored>();
  c.Property<&TqvxView::Frame, &TqvxView::SetFrame>("Frame");
  c.Property<&M::HAlign, &M::SetHAlign>("HAlign").Default(haLeft);
  c.Property<&M::HideZeros, &M::SetHideZeros>("HideZeros").Default(0);
  c.Property<&M::Memo, &M::SetMemo>("Memo");
  c.Property<&TqvxComponent::ParentFont, &TqvxComponent::SetParentFont>("ParentFont").Default(1);
  c.Property<&M::RTLReading, &M::SetRTLReading>("RTLReading").Default(0);
  c.Property<&M::SuppressRepeated, &M::SetSuppressRepeated>("SuppressRepeated").Default(0);
  c.Property<&M::WordWrap, &M::SetWordWrap>("WordWrap").Default(1);
  c.Property<&M::TruncOutboundText, &M::SetTruncOutboundText>("TruncOutboundText").Default(0);
  c.Property<&M::VAlign, &M::SetVAlign>("VAlign").Default(vaTop);
}

PLATFORM_CLASS_INFO(TqvxDMPLineView) {
  using L = TqvxDMPLineView;
  c.Property<&L::FontStyle, &L::SetFontStyle>("FontStyle").Stored<&L::IsFontStored>();
  c.Property<&TqvxComponent::ParentFont, &TqvxComponent::SetParentFont>("ParentFont").Default(1);
}

PLATFORM_CLASS_INFO(TqvxDMPCommand) {
  c.Property<&TqvxDMPCommand::Command, &TqvxDMPCommand::SetCommand>("Command");
}

PLATFORM_CLASS_INFO(TqvxDMPPage) { c.Property<&TqvxDMPPage::FontStyle, &TqvxDMPPage::SetFontStyle>("FontStyle"); }

namespace {

// Snaps a value to the nearest multiple of the cell: with a cell of 10, 27 becomes 30.
Extended RoundTo(Extended value, Extended cell) { return static_cast<Extended>(platform::Round(value / cell)) * cell; }
// Drops the part of a cell towards zero: with a cell of 10, 27 becomes 20 and -27 becomes -20.
Extended TruncTo(Extended value, Extended cell) { return static_cast<Extended>(platform::Trunc(value / cell)) * cell; }

// Courier New 12 with the styles a screen can show; font changes no longer
// reach the children.
void ResetFont(platform::TFont* font, TqvxDMPFontStyles styles) {
  // The handler goes first, because the setters below would otherwise still call it.
  font->SetOnChange(platform::TNotifyEvent());
  font->SetName(u"Courier New");
  font->SetSize(12);
  platform::TFontStyles font_styles;
  // The other styles, such as condensed or wide, have no counterpart in the screen font and live
  // only in the object's own style set.
  if (styles.Contains(fsxBold)) font_styles.Include(platform::fsBold);
  if (styles.Contains(fsxItalic)) font_styles.Include(platform::fsItalic);
  if (styles.Contains(fsxUnderline)) font_styles.Include(platform::fsUnderline);
  font->SetStyle(font_styles);
}

// Climbs from the parent upwards. The result is null while the object has no parent or sits on
// another kind of page, and callers then keep the style they have.
TqvxDMPPage* DotMatrixPageOf(const TqvxComponent* c) {
  for (TqvxComponent* p = c->Parent(); p != nullptr; p = p->Parent()) {
    if (auto* page = dynamic_cast<TqvxDMPPage*>(p)) return page;
  }
  return nullptr;
}

// Adds the attribute only when the styles differ, and writes the whole set as one number.
void AppendFontStyle(String& text, TqvxDMPFontStyles mine, TqvxDMPFontStyles theirs) {
  if (mine == theirs) return;
  text += u" FontStyle=\"" + platform::IntToStr(static_cast<int>(mine.ToInt())) + u"\"";
}

}  // namespace

// --- text -------------------------------------------------------------------------

TqvxDMPMemoView::TqvxDMPMemoView(platform::TComponent* owner) : TqvxCustomMemoView(owner) { ResetFontOptions(); }

String TqvxDMPMemoView::GetDescription() const { return qvxSharedResources().Get(u"obDMPText"); }

// Extra spacing or gaps would push the characters off the grid of cells that the bounds are
// snapped to.
void TqvxDMPMemoView::ResetFontOptions() {
  ResetFont(Font(), font_style_);
  SetCharSpacing(0);
  SetLineSpacing(1);
  SetGapX(0);
  SetGapY(0);
}

// A style set directly cuts the tie to the page's style. ResetFontOptions comes last because it
// builds the font from font_style_.
void TqvxDMPMemoView::SetFontStyle(TqvxDMPFontStyles value) {
  font_style_ = value;
  SetParentFont(false);
  ResetFontOptions();
}

void TqvxDMPMemoView::SetParentFont(bool value) {
  TqvxCustomMemoView::SetParentFont(value);
  if (!value) return;
  if (TqvxDMPPage* page = DotMatrixPageOf(this)) font_style_ = page->FontStyle();
}

// A right-aligned text is cut down to a cell, so snapping doesn't push it to the right: with a
// cell of 10, 27 becomes 20 there and 30 otherwise.
void TqvxDMPMemoView::SetLeft(Extended value) {
  TqvxCustomMemoView::SetLeft(Align() == baRight ? TruncTo(value, qv1CharX) : RoundTo(value, qv1CharX));
}
void TqvxDMPMemoView::SetTop(Extended value) { TqvxCustomMemoView::SetTop(RoundTo(value, qv1CharY)); }
void TqvxDMPMemoView::SetWidth(Extended value) { TqvxCustomMemoView::SetWidth(RoundTo(value, qv1CharX)); }
void TqvxDMPMemoView::SetHeight(Extended value) { TqvxCustomMemoView::SetHeight(RoundTo(value, qv1CharY)); }

// Calls the base setters by name to get past the rounding in this class, so the bounds are stored
// as given.
void TqvxDMPMemoView::SetBoundsDirect(Extended left, Extended top, Extended width, Extended height) {
  TqvxCustomMemoView::SetLeft(left);
  TqvxCustomMemoView::SetTop(top);
  TqvxCustomMemoView::SetWidth(width);
  TqvxCustomMemoView::SetHeight(height);
}

// Rounded like SetHeight, so that a calculated height agrees with the one that is stored.
Extended TqvxDMPMemoView::CalcHeight() { return RoundTo(TqvxCustomMemoView::CalcHeight(), qv1CharY); }
Extended TqvxDMPMemoView::CalcWidth() { return RoundTo(TqvxCustomMemoView::CalcWidth(), qv1CharX); }

// The frame runs half a cell outside the text on each side, through the middle of the neighbouring
// cells. With a cell 10 wide, a text at 20 that is 30 wide gets a frame from 15 to 55. The fields
// must be set before the base method, which draws from them.
void TqvxDMPMemoView::PaintFrame() {
  const auto at = [](Extended value) { return static_cast<int32_t>(platform::Round(value)); };
  x_ = at((AbsLeft() - qv1CharX / 2) * scale_x_ + offset_x_);
  y_ = at((AbsTop() - qv1CharY / 2) * scale_y_ + offset_y_);
  x1_ = at((AbsLeft() + Width() + qv1CharX / 2) * scale_x_ + offset_x_);
  y1_ = at((AbsTop() + Height() + qv1CharY / 2) * scale_y_ + offset_y_);
  // Taken from the rounded edges and not from the scaled width, so that x_ plus dx_ meets x1_
  // exactly.
  dx_ = x1_ - x_;
  dy_ = y1_ - y_;
  TqvxCustomMemoView::PaintFrame();
}

// Counts in cells: a text 10 cells wide and 3 high gives at most 3 lines of up to 10 characters. A
// negative width counts as zero columns, because the cast to size_t would turn it into a huge
// length.
String TqvxDMPMemoView::GetoutBoundText() {
  const int64_t rows = platform::Round(Height() / qv1CharY);
  const int64_t columns = platform::Round(Width() / qv1CharX);
  String result;
  for (int i = 0; i < Memo()->Count() && i < rows; ++i)
    result += Memo()->Strings(i).substr(0, static_cast<size_t>(std::max<int64_t>(columns, 0))) + u"\r\n";
  return result;
}

// Against a component of another type the style is compared with the empty set, so it is written
// whenever it has a member.
String TqvxDMPMemoView::Diff(TqvxComponent* component) {
  String text = TqvxCustomMemoView::Diff(component);
  auto* other = dynamic_cast<TqvxDMPMemoView*>(component);
  AppendFontStyle(text, font_style_, other != nullptr ? other->font_style_ : TqvxDMPFontStyles());
  return text;
}

// --- lines ------------------------------------------------------------------------

String TqvxDMPLineView::GetDescription() const { return qvxSharedResources().Get(u"obDMPLine"); }

// Puts the line in the middle of a character cell. With a cell of 10, 27 becomes 25. Truncation
// goes towards zero, so a negative value needs the half cell subtracted: -27 becomes -25, where
// adding would give -15, a cell too far right. A right-aligned line takes the middle of the cell
// before the rounded edge, so 30 becomes 25.
void TqvxDMPLineView::SetLeft(Extended value) {
  Extended x = 0;
  if (value < 0) {
    x = TruncTo(value, qv1CharX) - qv1CharX / 2;
  } else if (Align() == baRight) {
    x = RoundTo(value, qv1CharX) - qv1CharX / 2;
  } else {
    x = TruncTo(value, qv1CharX) + qv1CharX / 2;
  }
  TqvxCustomLineView::SetLeft(x);
}

// The line lies in the middle of its text row: with a row of 10, 27 becomes 25.
void TqvxDMPLineView::SetTop(Extended value) {
  TqvxCustomLineView::SetTop(TruncTo(value, qv1CharY) + qv1CharY / 2);
}

// A line aligned to the full width is cut down to whole cells, so rounding can't make it longer
// than the width it was given.
void TqvxDMPLineView::SetWidth(Extended value) {
  TqvxCustomLineView::SetWidth(Align() == baWidth ? TruncTo(value, qv1CharX) : RoundTo(value, qv1CharX));
}

void TqvxDMPLineView::SetFontStyle(TqvxDMPFontStyles value) {
  font_style_ = value;
  SetParentFont(false);
}

// Turning the flag on copies the page's style at once; turning it off leaves the current style as
// the line's own.
void TqvxDMPLineView::SetParentFont(bool value) {
  TqvxCustomLineView::SetParentFont(value);
  if (!value) return;
  if (TqvxDMPPage* page = DotMatrixPageOf(this)) font_style_ = page->FontStyle();
}

String TqvxDMPLineView::Diff(TqvxComponent* component) {
  String text = TqvxCustomLineView::Diff(component);
  auto* other = dynamic_cast<TqvxDMPLineView*>(component);
  AppendFontStyle(text, font_style_, other != nullptr ? other->font_style_ : TqvxDMPFontStyles());
  return text;
}

// --- commands ---------------------------------------------------------------------

String TqvxDMPCommand::GetDescription() const { return qvxSharedResources().Get(u"obDMPCmd"); }

void TqvxDMPCommand::SetLeft(Extended value) { TqvxView::SetLeft(RoundTo(value, qv1CharX)); }
void TqvxDMPCommand::SetTop(Extended value) { TqvxView::SetTop(RoundTo(value, qv1CharY)); }

String TqvxDMPCommand::Diff(TqvxComponent* component) {
  String text = TqvxView::Diff(component);
  auto* other = dynamic_cast<TqvxDMPCommand*>(component);
  // The command is free text inside a quoted attribute, so it has to be escaped.
  if (other == nullptr || other->command_ != command_) text += u" Command=\"" + qvxXMLEscape(command_) + u"\"";
  return text;
}

// Reads a command in one of two forms. After a leading # come decimal codes, so "#27#64" is cut
// into "27" and "64". Otherwise the text is pairs of hexadecimal digits, so "1B40" gives the same
// two characters, 27 and 64. An empty command gives an empty string.
String TqvxDMPCommand::ToChr() const {
  String result;
  if (!command_.empty() && command_[0] == u'#') {
    size_t start = 1;
    while (start <= command_.size()) {
      size_t end = command_.find(u'#', start);
      if (end == String::npos) end = command_.size();
      result += static_cast<char16_t>(platform::StrToInt(command_.substr(start, end - start)));
      start = end + 1;
    }
  } else {
    // The bound i + 1 leaves out a single digit at the end, which makes no pair.
    for (size_t i = 0; i + 1 < command_.size(); i += 2)
      result += static_cast<char16_t>(platform::StrToInt(u"$" + command_.substr(i, 2)));
  }
  return result;
}

// --- page -------------------------------------------------------------------------

TqvxDMPPage::TqvxDMPPage(platform::TComponent* owner) : TqvxReportPage(owner) { ResetFontOptions(); }

void TqvxDMPPage::ResetFontOptions() { ResetFont(Font(), font_style_); }

// Objects that follow the page get its new style through SetParentFont(true), which reads
// FontStyle() back from the page, so font_style_ must be set before the loop. Objects with a style
// of their own are left alone.
void TqvxDMPPage::SetFontStyle(TqvxDMPFontStyles value) {
  font_style_ = value;
  ResetFontOptions();
  platform::TList* objects = AllObjects();
  for (int i = 0; i < objects->Count(); ++i) {
    auto* object = static_cast<TqvxComponent*>(objects->Items(i));
    if (object->ParentFont()) object->SetParentFont(true);
  }
}

// Converts the paper size to the unit of the cells, rounds it to whole cells and converts it back:
// a width of 80.6 cells becomes 81. It stores the result with StorePaper because SetPaperWidth and
// SetPaperHeight call this method and would recurse without end.
void TqvxDMPPage::SnapPaper() {
  const Extended width = RoundTo(PaperWidth() * qv01cm, qv1CharX) / qv01cm;
  const Extended height = RoundTo(PaperHeight() * qv01cm, qv1CharY) / qv01cm;
  StorePaper(PaperSize(), width, height);
  SizeToPaper();
}

// The base setter comes first, since SnapPaper reads the size back from the page.
void TqvxDMPPage::SetPaperHeight(Extended value) {
  TqvxReportPage::SetPaperHeight(value);
  SnapPaper();
}

void TqvxDMPPage::SetPaperWidth(Extended value) {
  TqvxReportPage::SetPaperWidth(value);
  SnapPaper();
}

void TqvxDMPPage::SetPaperSize(int32_t value) {
  TqvxReportPage::SetPaperSize(value);
  SnapPaper();
}

void TqvxDMPPage::SetDefaults() {
  TqvxReportPage::SetDefaults();
  // The margins are one character cell on each side, converted to the paper's unit.
  StoreMargins(qv1CharX / qv01cm, qv1CharX / qv01cm, qv1CharY / qv01cm, qv1CharY / qv01cm);
  // The default size is cut down, not rounded as in SnapPaper: 80.6 cells become 80, so the page
  // doesn't grow beyond the default paper.
  StorePaper(PaperSize(), TruncTo(PaperWidth() * qv01cm, qv1CharX) / qv01cm,
             TruncTo(PaperHeight() * qv01cm, qv1CharY) / qv01cm);
  SizeToPaper();
}

// The static initializer runs once, so calling this again registers nothing twice.
void RegisterDotMatrix() {
  static const bool done = [] {
    platform::RegisterClasses({TqvxDMPPage::StaticClass()});
    TqvxObjectCollection& registry = qvxObjectRegistry();
    // The three objects are registered under the dot-matrix category; the page is registered as a
    // class only.
    const TqvxObjectCategories dmp{ctDMP};
    registry.RegisterObject1(TqvxDMPMemoView::StaticClass(), nullptr, u"", u"", 0, 2, dmp);
    registry.RegisterObject1(TqvxDMPLineView::StaticClass(), nullptr, u"", u"", 0, 5, dmp);
    registry.RegisterObject1(TqvxDMPCommand::StaticClass(), nullptr, u"", u"", 0, 21, dmp);
    return true;
  }();
  (void)done;
}

}  // namespace report
