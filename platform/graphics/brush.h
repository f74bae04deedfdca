// TBrush: colour and style of the areas a canvas fills. The hatch styles
// draw lines 8 pixels apart in the brush colour over what lies beneath.
#pragma once

#include <cstdint>

#include "platform/classes/typinfo.h"
#include "platform/graphics/color.h"
#include "platform/graphics/graphics_object.h"

namespace platform {

enum TBrushStyle : uint8_t {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross,
};
PLATFORM_TYPEINFO(TBrushStyle);

struct TBrushData {
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
  friend bool operator==(const TBrushData&, const TBrushData&) = default;
};

class TBrush : public TGraphicsObject {
  PLATFORM_CLASS(TBrush, TGraphicsObject)

 public:
  TBrush();
  ~TBrush() override;

  void Assign(TPersistent* source) override;

  [[nodiscard]] TColor Color() const { return data_.Color; }
  // Setting a colour while the style is bsClear makes the brush solid, as
  // in the class library.
  void SetColor(TColor value);
  [[nodiscard]] TBrushStyle Style() const { return data_.Style; }
  void SetStyle(TBrushStyle value);

  [[nodiscard]] const TBrushData& Data() const { return data_; }
  void SetData(const TBrushData& data);

 private:
  TBrushData data_;
};

}  // namespace platform
