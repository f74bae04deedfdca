// TPen: published properties and change notices.
#include "platform/graphics/pen.h"

#include "platform/classes/class_describer.h"

namespace platform {

// Sets up the pen's published properties and the setters behind them, which all work on one
// TPenData value. A setter compares first, stores and then calls Changed, so setting an equal
// value sends no notice. Assign copies a whole pen through SetData, which replaces all the fields
// but gives a single notice.
PLATFORM_ENUM_INFO(TPenStyle, "psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot", "psClear", "psInsideFrame",
                   "psUserStyle", "psAlternate")
PLATFORM_ENUM_INFO(TPenMode, "pmBlack", "pmWhite", "pmNop", "pmNot", "pmCopy", "pmNotCopy", "pmMergePenNot",
                   "pmMaskPenNot", "pmMergeNotPen", "pmMaskNotPen", "pmMerge", "pmNotMerge", "pmMask", "pmNotMask",
                   "pmXor", "pmNotXor")

PLATFORM_CLASS_INFO(TPen) {
  // The defaults here repeat the initial values of TPenData and must stay in step with them.
  // EndCap, JoinStyle and DashPattern are not published.
  c.Property<&TPen::Color, &TPen::SetColor>("Color", &kTypeTColor).Default(clBlack);
  c.Property<&TPen::Mode, &TPen::SetMode>("Mode").Default(pmCopy);
  c.Property<&TPen::Style, &TPen::SetStyle>("Style").Default(psSolid);
  c.Property<&TPen::Width, &TPen::SetWidth>("Width").Default(1);
}

TPen::TPen() = default;
TPen::~TPen() = default;

void TPen::Assign(TPersistent* source) {
  if (auto* pen = dynamic_cast<TPen*>(source)) {
    SetData(pen->data_);
    return;
  }
  inherited::Assign(source);
}

void TPen::SetColor(TColor value) {
  if (value == data_.Color) return;
  data_.Color = value;
  Changed();
}

void TPen::SetWidth(int32_t value) {
  // A negative width is ignored without an error, while SetData turns one into 0.
  if (value < 0 || value == data_.Width) return;
  data_.Width = value;
  Changed();
}

void TPen::SetStyle(TPenStyle value) {
  if (value == data_.Style) return;
  data_.Style = value;
  Changed();
}

void TPen::SetMode(TPenMode value) {
  if (value == data_.Mode) return;
  data_.Mode = value;
  Changed();
}

void TPen::SetEndCap(TPenEndCap value) {
  if (value == data_.EndCap) return;
  data_.EndCap = value;
  Changed();
}

void TPen::SetJoinStyle(TPenJoinStyle value) {
  if (value == data_.JoinStyle) return;
  data_.JoinStyle = value;
  Changed();
}

void TPen::SetDashPattern(std::vector<int32_t> value) {
  // Both checks run before anything is stored, so a refused pattern leaves the old one and sends
  // no notice. {18, 6} passes, {18, 6, 3} throws; a length of 0 is accepted.
  if (value.size() % 2 != 0) throw EInvalidGraphicOperation("A dash pattern needs an even number of lengths");
  for (int32_t v : value) {
    if (v < 0) throw EInvalidGraphicOperation("Dash lengths cannot be negative");
  }
  if (value == data_.DashPattern) return;
  data_.DashPattern = std::move(value);
  Changed();
}

void TPen::SetData(const TPenData& data) {
  if (data == data_) return;
  data_ = data;
  if (data_.Width < 0) data_.Width = 0;
  Changed();
}

}  // namespace platform
