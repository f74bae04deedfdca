// Shape objects: rectangle, rounded rectangle, ellipse, triangle, diamond
// and the two diagonals, outlined with the frame's pen and filled with the
// view's colour and brush style.
#pragma once

#include <cstdint>

#include "report/model/view.h"

namespace report {

enum TqvxShapeKind : uint8_t {
  skRectangle,
  skRoundRectangle,
  skEllipse,
  skTriangle,
  skDiamond,
  skDiagonal1,
  skDiagonal2
};
PLATFORM_TYPEINFO(TqvxShapeKind);

class TqvxShapeView : public TqvxView {
  PLATFORM_CLASS(TqvxShapeView, TqvxView)

 public:
  // At design time (DesignCreate) the flags are the shape kind.
  explicit TqvxShapeView(platform::TComponent* owner);

  // A double frame draws the figure twice, the second inside the first.
  void Draw(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
            Extended offset_y) override;
  [[nodiscard]] platform::String Diff(TqvxComponent* component) override;
  [[nodiscard]] platform::String GetDescription() const override;

  // Corner size of a rounded rectangle in tenths of a pixel at scale 1; 0:
  // a quarter of the shorter side.
  [[nodiscard]] int32_t Curve() const { return curve_; }
  void SetCurve(int32_t value) { curve_ = value; }
  [[nodiscard]] TqvxShapeKind Shape() const { return shape_; }
  void SetShape(TqvxShapeKind value) { shape_ = value; }

 private:
  void PaintShape();
  void DrawShapeFigure();

  int32_t curve_ = 0;
  TqvxShapeKind shape_ = skRectangle;
};

}  // namespace report
