// Frames and frame lines.
#include "report/model/frame.h"

#include "platform/classes/class_describer.h"
#include "platform/core/numconv.h"
#include "platform/graphics/color.h"
#include "report/model/component.h"

namespace report {

using namespace platform;

// Publishes the properties of frames and their sides, and holds the rules for copying, setting and
// comparing them. Setting a frame's colour, style or width overwrites that value on all four
// sides, so a side's own value has to be set after the frame's. Diff relies on the same order: it
// writes the frame's attributes first, then for each side only what applying those would not
// already give. The Stored tests of a side likewise measure it against its frame, not against a
// fixed default.
PLATFORM_ENUM_INFO(TqvxFrameStyle, "qsSolid", "qsDash", "qsDot", "qsDashDot", "qsDashDotDot", "qsDouble", "qsAltDot",
                   "qsSquare")
PLATFORM_ENUM_INFO(TqvxFrameType, "ftLeft", "ftRight", "ftTop", "ftBottom")
PLATFORM_SET_INFO(TqvxFrameTypes, TqvxFrameType)

PLATFORM_CLASS_INFO(TqvxFrameLine) {
  c.Property<&TqvxFrameLine::Color, &TqvxFrameLine::SetColor>("Color", &kTypeTColor)
      .Stored<&TqvxFrameLine::IsColorStored>();
  c.Property<&TqvxFrameLine::Style, &TqvxFrameLine::SetStyle>("Style").Stored<&TqvxFrameLine::IsStyleStored>();
  c.Property<&TqvxFrameLine::Width, &TqvxFrameLine::SetWidth>("Width").Stored<&TqvxFrameLine::IsWidthStored>();
}

PLATFORM_CLASS_INFO(TqvxFrame) {
  c.Property<&TqvxFrame::Color, &TqvxFrame::SetColor>("Color", &kTypeTColor).Default(0);
  c.Property<&TqvxFrame::DropShadow, &TqvxFrame::SetDropShadow>("DropShadow").Default(0);
  c.Property<&TqvxFrame::ShadowColor, &TqvxFrame::SetShadowColor>("ShadowColor", &kTypeTColor).Default(0);
  // The numbers of type Extended and the side set use Stored tests in place of Default:
  // ShadowWidth is stored unless it is 4, Width unless 1, Typ unless no side is set.
  c.Property<&TqvxFrame::ShadowWidth, &TqvxFrame::SetShadowWidth>("ShadowWidth")
      .Stored<&TqvxFrame::IsShadowWidthStored>();
  c.Property<&TqvxFrame::Style, &TqvxFrame::SetStyle>("Style").Default(qsSolid);
  c.Property<&TqvxFrame::Typ, &TqvxFrame::SetTyp>("Typ").Stored<&TqvxFrame::IsTypStored>();
  c.Property<&TqvxFrame::Width, &TqvxFrame::SetWidth>("Width").Stored<&TqvxFrame::IsWidthStored>();
  // The sides come after Color, Style and Width, whose setters would wipe a side's own values if
  // applied later.
  c.Property<&TqvxFrame::LeftLine, &TqvxFrame::SetLeftLine>("LeftLine");
  c.Property<&TqvxFrame::TopLine, &TqvxFrame::SetTopLine>("TopLine");
  c.Property<&TqvxFrame::RightLine, &TqvxFrame::SetRightLine>("RightLine");
  c.Property<&TqvxFrame::BottomLine, &TqvxFrame::SetBottomLine>("BottomLine");
}

namespace {

// The leading blank lets attributes be joined end to end. The value goes in without escaping,
// which suits the callers here, as they pass only numbers written as text.
void Attribute(String& text, const String& name, const String& value) {
  text += u' ';
  text += name;
  text += u"=\"";
  text += value;
  text += u'"';
}

}  // namespace

// --- frame lines -------------------------------------------------------------

TqvxFrameLine::TqvxFrameLine(TqvxFrame* frame) : frame_(frame) {}

// frame_ is left alone: a line copied from another frame's side still belongs to, and is compared
// with, its own frame.
void TqvxFrameLine::Assign(TPersistent* source) {
  if (auto* line = platform::ClassCast<TqvxFrameLine>(source)) {
    color_ = line->color_;
    style_ = line->style_;
    width_ = line->width_;
    return;
  }
  inherited::Assign(source);
}

// In a frame of colour 255, a side of 255 is not stored and a side of 0 is, although 0 is what a
// new line starts with.
bool TqvxFrameLine::IsColorStored() const { return color_ != frame_->Color(); }
bool TqvxFrameLine::IsStyleStored() const { return style_ != frame_->Style(); }
bool TqvxFrameLine::IsWidthStored() const { return width_ != frame_->Width(); }

// The flags pick what to compare with. Say the frame went from colour 0 to 255 while this side
// stayed 0. Against the old line nothing differs, yet applying the frame's 255 would recolour the
// side, so the comparison is with the frame and 0 is written. If the frame's colour is unchanged,
// the old side is the right measure.
String TqvxFrameLine::Diff(const TqvxFrameLine& line, const String& line_name, bool color_changed,
                           bool style_changed, bool width_changed) const {
  String text;
  if (color_changed ? color_ != frame_->Color() : color_ != line.color_) {
    Attribute(text, line_name + u".Color", IntToStr(color_));
  }
  if (style_changed ? style_ != frame_->Style() : style_ != line.style_) {
    Attribute(text, line_name + u".Style", IntToStr(static_cast<int>(style_)));
  }
  if (width_changed ? qvxFloatDiffers(frame_->Width(), width_) : qvxFloatDiffers(line.width_, width_)) {
    Attribute(text, line_name + u".Width", FloatToStr(width_));
  }
  return text;
}

// --- frames ------------------------------------------------------------------

TqvxFrame::TqvxFrame() = default;

TqvxFrame::~TqvxFrame() = default;

// Writes the fields directly and copies each side by itself, so sides that differ from the source
// frame keep their difference here.
void TqvxFrame::Assign(TPersistent* source) {
  if (auto* frame = platform::ClassCast<TqvxFrame>(source)) {
    color_ = frame->color_;
    drop_shadow_ = frame->drop_shadow_;
    shadow_width_ = frame->shadow_width_;
    shadow_color_ = frame->shadow_color_;
    style_ = frame->style_;
    typ_ = frame->typ_;
    width_ = frame->width_;
    left_line_.Assign(&frame->left_line_);
    top_line_.Assign(&frame->top_line_);
    right_line_.Assign(&frame->right_line_);
    bottom_line_.Assign(&frame->bottom_line_);
    return;
  }
  inherited::Assign(source);
}

// There is no early return for an equal value: with the frame at 0 and the left side at 255,
// SetColor(0) still brings that side back to 0.
void TqvxFrame::SetColor(TColor value) {
  color_ = value;
  for (TqvxFrameLine* line : {LeftLine(), TopLine(), RightLine(), BottomLine()}) line->SetColor(value);
}

void TqvxFrame::SetStyle(TqvxFrameStyle value) {
  style_ = value;
  for (TqvxFrameLine* line : {LeftLine(), TopLine(), RightLine(), BottomLine()}) line->SetStyle(value);
}

void TqvxFrame::SetWidth(Extended value) {
  width_ = qvxBoundedGap(value);
  // The sides get the raw value and bound it by the same rule, so 6000 ends as 5000 in the frame
  // and in every side, and NaN as 0.
  for (TqvxFrameLine* line : {LeftLine(), TopLine(), RightLine(), BottomLine()}) line->SetWidth(value);
}

String TqvxFrame::Diff(const TqvxFrame& frame) const {
  String text;
  // Worked out once for the frame and handed to all four sides, so they agree with the frame
  // attributes written below.
  const bool color_changed = color_ != frame.color_;
  const bool style_changed = style_ != frame.style_;
  const bool width_changed = qvxFloatDiffers(frame.width_, width_);
  if (color_changed) Attribute(text, u"Frame.Color", IntToStr(color_));
  if (drop_shadow_ != frame.drop_shadow_) Attribute(text, u"Frame.DropShadow", drop_shadow_ ? u"1" : u"0");
  if (shadow_color_ != frame.shadow_color_) Attribute(text, u"Frame.ShadowColor", IntToStr(shadow_color_));
  if (qvxFloatDiffers(frame.shadow_width_, shadow_width_)) {
    Attribute(text, u"Frame.ShadowWidth", FloatToStr(shadow_width_));
  }
  if (style_changed) Attribute(text, u"Frame.Style", IntToStr(static_cast<int>(style_)));
  // The set is written as its number: left and top give 1 + 4 = 5.
  if (typ_ != frame.typ_) Attribute(text, u"Frame.Typ", IntToStr(static_cast<int>(typ_.ToInt())));
  if (width_changed) Attribute(text, u"Frame.Width", FloatToStr(width_));
  // Must follow the frame's own attributes, because the sides' texts assume those were applied
  // first. Two equal frames give an empty text.
  text += left_line_.Diff(frame.left_line_, u"Frame.LeftLine", color_changed, style_changed, width_changed);
  text += top_line_.Diff(frame.top_line_, u"Frame.TopLine", color_changed, style_changed, width_changed);
  text += right_line_.Diff(frame.right_line_, u"Frame.RightLine", color_changed, style_changed, width_changed);
  text += bottom_line_.Diff(frame.bottom_line_, u"Frame.BottomLine", color_changed, style_changed, width_changed);
  return text;
}

}  // namespace report
