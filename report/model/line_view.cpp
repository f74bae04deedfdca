// Line objects: normalising, diagonal lines and arrow heads.
#include "report/model/line_view.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "platform/classes/class_describer.h"
#include "platform/core/math.h"
#include "platform/graphics/canvas.h"
#include "report/model/resources.h"

namespace report {

using namespace platform;

// Publishes the properties of line objects and draws them. Draw first settles how the line runs
// and flattens a straight one to zero width or height, then computes the drawing coordinates, and
// only then paints. A straight line is painted as a single side of its frame, a diagonal one
// corner to corner; both end with the arrow heads, which use the same coordinates and scale.
PLATFORM_CLASS_INFO(TqvxCustomLineView) { c.Property<&TqvxView::TagStr, &TqvxView::SetTagStr>("TagStr"); }

PLATFORM_CLASS_INFO(TqvxLineView) {
  using L = TqvxCustomLineView;
  // The defaults repeat the members' initial values in the class, such as length 20 and width 5;
  // change both together.
  c.Property<&L::ArrowEnd, &L::SetArrowEnd>("ArrowEnd").Default(0);
  c.Property<&L::ArrowLength, &L::SetArrowLength>("ArrowLength").Default(20);
  c.Property<&L::ArrowSolid, &L::SetArrowSolid>("ArrowSolid").Default(0);
  c.Property<&L::ArrowStart, &L::SetArrowStart>("ArrowStart").Default(0);
  c.Property<&L::ArrowWidth, &L::SetArrowWidth>("ArrowWidth").Default(5);
  c.Property<&TqvxView::Frame, &TqvxView::SetFrame>("Frame");
  c.Property<&L::Diagonal, &L::SetDiagonal>("Diagonal").Default(0);
}

namespace {

int32_t RoundInt(Extended value) { return static_cast<int32_t>(Round(value)); }

}  // namespace

TPenStyle qvxPenStyleOfFrame(TqvxFrameStyle style) {
  switch (style) {
    case qsDash: return psDash;
    case qsDot: return psDot;
    case qsDashDot: return psDashDot;
    case qsDashDotDot: return psDashDotDot;
    case qsAltDot: return psInsideFrame;
    default: return psSolid;
  }
}

TqvxCustomLineView::TqvxCustomLineView(TComponent* owner) : TqvxStretcheable(owner) {
  TqvxComponentStyle style = qvComponentStyle();
  style.Exclude(csDefaultDiff);
  SetqvComponentStyle(style);
  const uint16_t flags = DesignCreateFlags();
  diagonal_ = flags != 0;
  arrow_end_ = flags == 2 || flags == 4;
  arrow_start_ = flags == 3 || flags == 4;
}

String TqvxCustomLineView::GetDescription() const { return qvxSharedResources().Get(u"obLine"); }

TqvxLineCourse TqvxCustomLineView::Course() const {
  if (diagonal_) return TqvxLineCourse::Diagonal;
  return Width() <= Height() ? TqvxLineCourse::Vertical : TqvxLineCourse::Horizontal;
}

void TqvxCustomLineView::Draw(TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
                              Extended offset_y) {
  switch (Course()) {
    case TqvxLineCourse::Vertical:
      // The flattening changes the object itself, not just the picture, and must come before
      // PrepareDrawing so that the coordinates are taken from the flat box.
      SetWidth(0);
      Frame()->SetTyp(TqvxFrameTypes{ftLeft});
      break;
    case TqvxLineCourse::Horizontal:
      SetHeight(0);
      Frame()->SetTyp(TqvxFrameTypes{ftTop});
      break;
    case TqvxLineCourse::Diagonal: break;
  }
  PrepareDrawing(canvas, scale_x, scale_y, offset_x, offset_y);
  if (!diagonal_) {
    PaintFrame();
    DrawArrows();
    return;
  }
  DrawDiagonal();
}

void TqvxCustomLineView::DrawDiagonal() {
  // Without a frame colour or width nothing is drawn, and the arrow heads are skipped as well.
  if (Frame()->Color() == clNone || Frame()->Width() == 0) return;
  TBrush* brush = canvas_->Brush();
  if (Color() == clNone) {
    brush->SetStyle(bsClear);
  } else {
    brush->SetStyle(bsSolid);
    brush->SetColor(Color());
  }
  TPen* pen = canvas_->Pen();
  pen->SetColor(Frame()->Color());
  // The pen stays one unit wide; the real thickness is passed to DrawLine.
  pen->SetWidth(1);
  pen->SetStyle(qvxPenStyleOfFrame(Frame()->Style()));
  DrawLine(X(), Y(), X1(), Y1(), FrameWidth());
  DrawArrows();
}

void TqvxCustomLineView::DrawArrows() {
  if (arrow_start_) DrawArrow({X(), Y()}, {X1(), Y1()});
  if (arrow_end_) DrawArrow({X1(), Y1()}, {X(), Y()});
}

void TqvxCustomLineView::DrawArrow(TPoint tip, TPoint other) {
  // Both measures use the horizontal scale, so the head keeps its shape when the two scales
  // differ.
  const Extended length = arrow_length_ * scale_x_;
  const Extended width = arrow_width_ * scale_x_;
  Extended bx = 0;
  Extended by = 0;
  Extended c1x = 0;
  Extended c1y = 0;
  Extended c2x = 0;
  Extended c2y = 0;
  // Up to 8 units apart the line is treated as vertical, which also keeps the division below away
  // from zero. Such a head points straight up or down, even on a slightly slanted line.
  if (std::abs(tip.X - other.X) > 8) {
    const Extended theta = std::atan(static_cast<Extended>(other.Y - tip.Y) / (other.X - tip.X));
    // The arc tangent covers only half a circle, so this sign picks the side on which the other
    // end lies. With the tip at (100, 50), the other end at (0, 50), length 20 and width 5, the
    // base is at (80, 50) and the corners are at (80, 45) and (80, 55).
    const Extended toward = other.X > tip.X ? 1 : -1;
    bx = tip.X + toward * length * std::cos(theta);
    by = tip.Y + toward * length * std::sin(theta);
    c1x = bx + width * std::sin(theta);
    c1y = by - width * std::cos(theta);
    c2x = bx - width * std::sin(theta);
    c2y = by + width * std::cos(theta);
  } else {
    bx = tip.X;
    by = other.Y > tip.Y ? tip.Y + length : tip.Y - length;
    c1x = bx - width;
    c1y = by;
    c2x = bx + width;
    c2y = by;
  }
  const TPoint corner1{RoundInt(c1x), RoundInt(c1y)};
  const TPoint corner2{RoundInt(c2x), RoundInt(c2y)};
  if (arrow_solid_) {
    canvas_->Brush()->SetStyle(bsSolid);
    canvas_->Brush()->SetColor(Frame()->Color());
    const std::array<TPoint, 3> head{tip, corner1, corner2};
    canvas_->Polygon(head);
  } else {
    canvas_->Pen()->SetWidth(RoundInt(Frame()->Width() * scale_x_));
    // The tip stands in the middle so that the open line draws the two edges and leaves the base
    // out; the solid head is a closed polygon, where the order does not matter.
    const std::array<TPoint, 3> head{corner1, tip, corner2};
    canvas_->Polyline(head);
  }
}

}  // namespace report
