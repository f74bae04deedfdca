// Shape objects: the figures, their fills and hatching, and double frames.
#include "report/model/shape_view.h"

#include <algorithm>
#include <array>

#include "platform/classes/class_describer.h"
#include "platform/core/math.h"
#include "platform/core/numconv.h"
#include "platform/graphics/canvas.h"
#include "report/model/line_view.h"
#include "report/model/resources.h"

namespace report {

using namespace platform;

// Draws the shape objects of a report and publishes their properties. Draw prepares the device
// coordinates and hands over to PaintShape, which sets pen and brush from the frame and the view
// and has DrawShapeFigure trace the outline that shape_ selects. A double frame is made of two
// solid passes, so Draw changes the frame style and the bounds for a while and then puts both
// back. The names listed here must stay in the order of TqvxShapeKind.
PLATFORM_ENUM_INFO(TqvxShapeKind, "skRectangle", "skRoundRectangle", "skEllipse", "skTriangle", "skDiamond",
                   "skDiagonal1", "skDiagonal2")

PLATFORM_CLASS_INFO(TqvxShapeView) {
  using S = TqvxShapeView;
  c.Property<&TqvxView::BrushStyle, &TqvxView::SetBrushStyle>("BrushStyle").Default(bsSolid);
  c.Property<&TqvxView::Color, &TqvxView::SetColor>("Color", &kTypeTColor).Default(clNone);
  c.Property<&TqvxView::Cursor, &TqvxView::SetCursor>("Cursor").Default(0);
  c.Property<&S::Curve, &S::SetCurve>("Curve").Default(0);
  c.Property<&TqvxView::Frame, &TqvxView::SetFrame>("Frame");
  c.Property<&S::Shape, &S::SetShape>("Shape").Default(skRectangle);
  c.Property<&TqvxView::TagStr, &TqvxView::SetTagStr>("TagStr");
  c.Property<&TqvxView::URL, &TqvxView::SetURL>("URL");
}

TqvxShapeView::TqvxShapeView(TComponent* owner) : TqvxView(owner) {
  // The style set is edited as a local copy, so it has to be written back to take effect.
  TqvxComponentStyle style = qvComponentStyle();
  style.Exclude(csDefaultDiff);
  SetqvComponentStyle(style);
  // The creation flags pick the shape. The cap keeps larger numbers inside the enum: 2 gives
  // skEllipse, 9 becomes 6, skDiagonal2.
  shape_ = static_cast<TqvxShapeKind>(std::min<uint16_t>(DesignCreateFlags(), skDiagonal2));
}

String TqvxShapeView::GetDescription() const { return qvxSharedResources().Get(u"obShape"); }

void TqvxShapeView::Draw(TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                         Extended offset_y) {
  PrepareDrawing(canvas, scale_x, scale_y, offset_x, offset_y);
  if (Frame()->Style() != qsDouble) {
    PaintShape();
    return;
  }
  // PaintShape derives the pen from the frame style, so it has to be solid for both passes. The
  // bounds are kept because the inner figure is drawn by shrinking the object itself.
  Frame()->SetStyle(qsSolid);
  const Extended left = Left();
  const Extended top = Top();
  const Extended width = Width();
  const Extended height = Height();
  PaintShape();
  const Extended f = Frame()->Width();
  // Insets are multiples of the frame width f. With f = 1, a 100 by 50 rectangle at 0, 0 becomes
  // 96 by 46 at 2, 2. The triangle needs more room along its slanted sides and becomes 92 by 44 at
  // 4, 4, which leaves 2 below its base. The diagonals just move right by 2.
  switch (shape_) {
    case skTriangle:
      SetBounds(left + 4 * f, top + 4 * f, width - 8 * f, height - 6 * f);
      break;
    case skDiamond:
      SetBounds(left + 3 * f, top + 3 * f, width - 6 * f, height - 6 * f);
      break;
    case skDiagonal1:
    case skDiagonal2:
      SetLeft(left + 2 * f);
      break;
    default:
      SetBounds(left + 2 * f, top + 2 * f, width - 4 * f, height - 4 * f);
      break;
  }
  // The device coordinates follow the new bounds only after this call; without it the second pass
  // would cover the first.
  PrepareDrawing(canvas, scale_x, scale_y, offset_x, offset_y);
  PaintShape();
  Frame()->SetStyle(qsDouble);
  SetBounds(left, top, width, height);
  // Brings the coordinates back in line with the restored bounds.
  PrepareDrawing(canvas, scale_x, scale_y, offset_x, offset_y);
}

// Expects PrepareDrawing to have run. A frame colour of clNone gives an invisible pen, but the
// fill is still drawn. A solid brush takes one pass; other brush styles take up to two, a plain
// backdrop in Color and then the pattern over it.
void TqvxShapeView::PaintShape() {
  TPen* pen = canvas_->Pen();
  pen->SetColor(Frame()->Color());
  pen->SetWidth(FrameWidth());
  pen->SetStyle(Frame()->Color() == clNone ? psClear : qvxPenStyleOfFrame(Frame()->Style()));
  pen->SetMode(pmCopy);
  TBrush* brush = canvas_->Brush();
  if (BrushStyle() == bsSolid) {
    if (Color() == clNone) {
      brush->SetStyle(bsClear);
    } else {
      brush->SetStyle(bsSolid);
      brush->SetColor(Color());
    }
    canvas_->SetBkMode(OPAQUE);
    DrawShapeFigure();
    return;
  }
  if (Color() != clNone) {
    brush->SetStyle(bsSolid);
    brush->SetColor(Color());
    canvas_->SetBkMode(OPAQUE);
    DrawShapeFigure();
  }
  // Hatching is drawn in the frame colour; without one there is none.
  if (Frame()->Color() == clNone) return;
  brush->SetStyle(BrushStyle());
  brush->SetColor(Frame()->Color());
  canvas_->SetBkMode(OPAQUE);
  DrawShapeFigure();
}

void TqvxShapeView::DrawShapeFigure() {
  const int32_t m = std::min(DX(), DY());
  switch (shape_) {
    case skRectangle:
      canvas_->Rectangle(X(), Y(), X1() + 1, Y1() + 1);
      break;
    case skRoundRectangle: {
      // Both corner axes use the horizontal scale. Curve 2 at scale 1 gives 20; Curve 0 on a 200
      // by 80 figure gives 80 / 4 = 20.
      const int32_t c = curve_ != 0 ? static_cast<int32_t>(Round(curve_ * scale_x_ * 10)) : m / 4;
      canvas_->RoundRect(X(), Y(), X1() + 1, Y1() + 1, c, c);
      break;
    }
    case skEllipse:
      canvas_->Ellipse(X(), Y(), X1() + 1, Y1() + 1);
      break;
    case skTriangle: {
      // The outline is closed by repeating the first point, the bottom right corner.
      const std::array<TPoint, 4> points{
          TPoint{X1(), Y1()}, TPoint{X(), Y1()}, TPoint{X() + DX() / 2, Y()}, TPoint{X1(), Y1()}};
      canvas_->Polygon(points);
      break;
    }
    case skDiamond: {
      const std::array<TPoint, 4> points{TPoint{X() + DX() / 2, Y()}, TPoint{X1(), Y() + DY() / 2},
                                         TPoint{X() + DX() / 2, Y1()}, TPoint{X(), Y() + DY() / 2}};
      canvas_->Polygon(points);
      break;
    }
    case skDiagonal1:
      DrawLine(X(), Y1(), X1(), Y(), FrameWidth());
      break;
    case skDiagonal2:
      DrawLine(X(), Y(), X1(), Y1(), FrameWidth());
      break;
  }
}

String TqvxShapeView::Diff(TqvxComponent* component) {
  String text = TqvxView::Diff(component);
  auto* other = dynamic_cast<TqvxShapeView*>(component);
  if (other != nullptr && shape_ != other->shape_) {
    // The value written is this object's own, as a number: an ellipse compared with a rectangle
    // adds Shape="2".
    text += u" Shape=\"" + IntToStr(static_cast<int>(shape_)) + u"\"";
  }
  return text;
}

}  // namespace report
