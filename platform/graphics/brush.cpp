// TBrush: published properties and change notices.
#include "platform/graphics/brush.h"

#include "platform/classes/class_describer.h"

namespace platform {

PLATFORM_ENUM_INFO(TBrushStyle, "bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal", "bsBDiagonal",
                   "bsCross", "bsDiagCross")

PLATFORM_CLASS_INFO(TBrush) {
  c.Property<&TBrush::Color, &TBrush::SetColor>("Color", &kTypeTColor).Default(clWhite);
  c.Property<&TBrush::Style, &TBrush::SetStyle>("Style").Default(bsSolid);
}

TBrush::TBrush() = default;
TBrush::~TBrush() = default;

void TBrush::Assign(TPersistent* source) {
  if (auto* brush = dynamic_cast<TBrush*>(source)) {
    // Goes through SetData, so assigning an equal brush raises no change notice.
    SetData(brush->data_);
    return;
  }
  inherited::Assign(source);
}

void TBrush::SetColor(TColor value) {
  // Works on a copy so that a change of both colour and style gives one notice. Setting red on a
  // clear white brush reports once, with the brush already solid red; setting the same colour on a
  // solid brush reports nothing.
  TBrushData data = data_;
  data.Color = value;
  if (data.Style == bsClear) data.Style = bsSolid;
  SetData(data);
}

void TBrush::SetStyle(TBrushStyle value) {
  if (value == data_.Style) return;
  data_.Style = value;
  Changed();
}

void TBrush::SetData(const TBrushData& data) {
  if (data == data_) return;
  data_ = data;
  Changed();
}

}  // namespace platform
