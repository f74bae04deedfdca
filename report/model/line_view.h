// Line objects: a horizontal, vertical or diagonal line drawn with its
// frame's colour, style and width, with optional arrow heads. The export
// filters create them for the frame lines of table-like output.
#pragma once

#include <cstdint>

#include "platform/graphics/geometry.h"
#include "platform/graphics/pen.h"
#include "report/model/memo_view.h"

namespace report {

// How a line runs from its box's top left corner.
enum class TqvxLineCourse : uint8_t { Diagonal, Vertical, Horizontal };

class TqvxCustomLineView : public TqvxStretcheable {
  PLATFORM_CLASS(TqvxCustomLineView, TqvxStretcheable)

 public:
  // At design time (DesignCreate) the flags choose the kind: 0 a plain
  // line, 1 diagonal, 2 diagonal with an end arrow, 3 with a start arrow,
  // 4 with both.
  explicit TqvxCustomLineView(platform::TComponent* owner);

  // A line that is not diagonal becomes vertical (Width 0, left side) when
  // Width <= Height, else horizontal (Height 0, top side).
  void Draw(platform::TCanvas* canvas, Extended scale_x, Extended scale_y, Extended offset_x,
            Extended offset_y) override;
  [[nodiscard]] platform::String GetDescription() const override;
  // A diagonal line crosses its box; any other is vertical when
  // Width <= Height, else horizontal. Every output draws it so.
  [[nodiscard]] TqvxLineCourse Course() const;

  [[nodiscard]] bool ArrowEnd() const { return arrow_end_; }
  void SetArrowEnd(bool value) { arrow_end_ = value; }
  [[nodiscard]] int32_t ArrowLength() const { return arrow_length_; }
  void SetArrowLength(int32_t value) { arrow_length_ = value; }
  [[nodiscard]] bool ArrowSolid() const { return arrow_solid_; }
  void SetArrowSolid(bool value) { arrow_solid_ = value; }
  [[nodiscard]] bool ArrowStart() const { return arrow_start_; }
  void SetArrowStart(bool value) { arrow_start_ = value; }
  [[nodiscard]] int32_t ArrowWidth() const { return arrow_width_; }
  void SetArrowWidth(int32_t value) { arrow_width_ = value; }
  [[nodiscard]] bool Diagonal() const { return diagonal_; }
  void SetDiagonal(bool value) { diagonal_ = value; }

 private:
  void DrawDiagonal();
  void DrawArrows();
  // A head with its tip at `tip` pointing away from `other`.
  void DrawArrow(platform::TPoint tip, platform::TPoint other);

  bool diagonal_ = false;
  bool arrow_end_ = false;
  int32_t arrow_length_ = 20;
  bool arrow_solid_ = false;
  bool arrow_start_ = false;
  int32_t arrow_width_ = 5;
};

class TqvxLineView : public TqvxCustomLineView {
  PLATFORM_CLASS(TqvxLineView, TqvxCustomLineView)

 public:
  explicit TqvxLineView(platform::TComponent* owner) : TqvxCustomLineView(owner) {}
};

// The class-library pen style drawing a frame style (double lines as solid).
[[nodiscard]] platform::TPenStyle qvxPenStyleOfFrame(TqvxFrameStyle style);

}  // namespace report
