// TPen: colour, width, style and raster mode of the lines a canvas draws.
// A pen of width 1 (or 0) draws one-pixel lines without their last pixel, as
// the class library's canvas does; wider pens have round ends and joins
// unless EndCap and JoinStyle say otherwise. The dash styles of width-1
// pens use the usual device patterns (dash 18/6, dot 3/3, ...); psUserStyle
// uses DashPattern (lengths in pixels, on and off in turn, scaled by the
// width for wider pens).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classes/typinfo.h"
#include "platform/graphics/color.h"
#include "platform/graphics/graphics_object.h"

namespace platform {

enum TPenStyle : uint8_t {
  psSolid,
  psDash,
  psDot,
  psDashDot,
  psDashDotDot,
  psClear,
  psInsideFrame,
  psUserStyle,
  psAlternate,
};
PLATFORM_TYPEINFO(TPenStyle);

// Result of combining the pen colour P with the pixel D.
enum TPenMode : uint8_t {
  pmBlack,         // 0
  pmWhite,         // 1
  pmNop,           // D
  pmNot,           // not D
  pmCopy,          // P
  pmNotCopy,       // not P
  pmMergePenNot,   // P or not D
  pmMaskPenNot,    // P and not D
  pmMergeNotPen,   // not P or D
  pmMaskNotPen,    // not P and D
  pmMerge,         // P or D
  pmNotMerge,      // not (P or D)
  pmMask,          // P and D
  pmNotMask,       // not (P and D)
  pmXor,           // P xor D
  pmNotXor,        // not (P xor D)
};
PLATFORM_TYPEINFO(TPenMode);

enum TPenEndCap : uint8_t { pecRound, pecSquare, pecFlat };
enum TPenJoinStyle : uint8_t { pjsRound, pjsBevel, pjsMiter };

struct TPenData {
  TColor Color = clBlack;
  int32_t Width = 1;
  TPenStyle Style = psSolid;
  TPenMode Mode = pmCopy;
  TPenEndCap EndCap = pecRound;
  TPenJoinStyle JoinStyle = pjsRound;
  std::vector<int32_t> DashPattern;
  friend bool operator==(const TPenData&, const TPenData&) = default;
};

class TPen : public TGraphicsObject {
  PLATFORM_CLASS(TPen, TGraphicsObject)

 public:
  TPen();
  ~TPen() override;

  void Assign(TPersistent* source) override;

  [[nodiscard]] TColor Color() const { return data_.Color; }
  void SetColor(TColor value);
  [[nodiscard]] int32_t Width() const { return data_.Width; }
  void SetWidth(int32_t value);
  [[nodiscard]] TPenStyle Style() const { return data_.Style; }
  void SetStyle(TPenStyle value);
  [[nodiscard]] TPenMode Mode() const { return data_.Mode; }
  void SetMode(TPenMode value);
  [[nodiscard]] TPenEndCap EndCap() const { return data_.EndCap; }
  void SetEndCap(TPenEndCap value);
  [[nodiscard]] TPenJoinStyle JoinStyle() const { return data_.JoinStyle; }
  void SetJoinStyle(TPenJoinStyle value);
  [[nodiscard]] const std::vector<int32_t>& DashPattern() const { return data_.DashPattern; }
  // Lengths must be positive and even in number; raises EInvalidGraphicOperation otherwise.
  void SetDashPattern(std::vector<int32_t> value);

  [[nodiscard]] const TPenData& Data() const { return data_; }
  void SetData(const TPenData& data);

 private:
  TPenData data_;
};

}  // namespace platform
