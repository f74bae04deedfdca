// The frame of a printable object: four sides (TqvxFrameLine) that follow
// the frame's colour, style and width until set on their own, which sides
// are drawn, and a drop shadow; with the attribute texts prepared pages
// keep of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "platform/classes/persistent.h"
#include "platform/classes/set.h"
#include "platform/classes/typinfo.h"
#include "platform/core/types.h"
#include "platform/graphics/color.h"

namespace report {

using platform::Extended;

enum TqvxFrameStyle : uint8_t { qsSolid, qsDash, qsDot, qsDashDot, qsDashDotDot, qsDouble, qsAltDot, qsSquare };
PLATFORM_TYPEINFO(TqvxFrameStyle);
enum TqvxFrameType : uint8_t { ftLeft, ftRight, ftTop, ftBottom };
PLATFORM_TYPEINFO(TqvxFrameType);
// As a number: ftLeft 1, ftRight 2, ftTop 4, ftBottom 8, summed.
using TqvxFrameTypes = platform::Set<TqvxFrameType>;
PLATFORM_TYPEINFO(TqvxFrameTypes);

// A gap, spacing or line width held to +-kqvxMaxGap pixels, NaN as 0: no
// report has more, and drawing works in 32-bit device pixels.
inline constexpr Extended kqvxMaxGap = 5000;
[[nodiscard]] inline Extended qvxBoundedGap(Extended value) {
  return std::isnan(value) ? 0 : std::clamp(value, -kqvxMaxGap, kqvxMaxGap);
}

class TqvxFrame;

class TqvxFrameLine : public platform::TPersistent {
  PLATFORM_CLASS(TqvxFrameLine, platform::TPersistent)

 public:
  explicit TqvxFrameLine(TqvxFrame* frame);

  void Assign(platform::TPersistent* source) override;

  [[nodiscard]] platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor value) { color_ = value; }
  [[nodiscard]] TqvxFrameStyle Style() const { return style_; }
  void SetStyle(TqvxFrameStyle value) { style_ = value; }
  [[nodiscard]] Extended Width() const { return width_; }
  void SetWidth(Extended value) { width_ = qvxBoundedGap(value); }

  // ` LineName.Color="..."` and so on for what differs: from the frame's
  // value when the frame's own value was written (the *_changed flags),
  // otherwise from `line`.
  [[nodiscard]] platform::String Diff(const TqvxFrameLine& line, const platform::String& line_name,
                                      bool color_changed, bool style_changed, bool width_changed) const;

 private:
  [[nodiscard]] bool IsColorStored() const;
  [[nodiscard]] bool IsStyleStored() const;
  [[nodiscard]] bool IsWidthStored() const;

  TqvxFrame* frame_;
  platform::TColor color_ = 0;
  TqvxFrameStyle style_ = qsSolid;
  Extended width_ = 1;
};

class TqvxFrame : public platform::TPersistent {
  PLATFORM_CLASS(TqvxFrame, platform::TPersistent)

 public:
  TqvxFrame();
  ~TqvxFrame() override;

  void Assign(platform::TPersistent* source) override;

  // Colour, style and width set all four sides too.
  [[nodiscard]] platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor value);
  [[nodiscard]] TqvxFrameStyle Style() const { return style_; }
  void SetStyle(TqvxFrameStyle value);
  [[nodiscard]] Extended Width() const { return width_; }
  void SetWidth(Extended value);
  [[nodiscard]] bool DropShadow() const { return drop_shadow_; }
  void SetDropShadow(bool value) { drop_shadow_ = value; }
  [[nodiscard]] Extended ShadowWidth() const { return shadow_width_; }
  void SetShadowWidth(Extended value) { shadow_width_ = qvxBoundedGap(value); }
  [[nodiscard]] platform::TColor ShadowColor() const { return shadow_color_; }
  void SetShadowColor(platform::TColor value) { shadow_color_ = value; }
  // The sides drawn.
  [[nodiscard]] TqvxFrameTypes Typ() const { return typ_; }
  void SetTyp(TqvxFrameTypes value) { typ_ = value; }

  [[nodiscard]] TqvxFrameLine* LeftLine() const { return const_cast<TqvxFrameLine*>(&left_line_); }
  [[nodiscard]] TqvxFrameLine* TopLine() const { return const_cast<TqvxFrameLine*>(&top_line_); }
  [[nodiscard]] TqvxFrameLine* RightLine() const { return const_cast<TqvxFrameLine*>(&right_line_); }
  [[nodiscard]] TqvxFrameLine* BottomLine() const { return const_cast<TqvxFrameLine*>(&bottom_line_); }
  void SetLeftLine(TqvxFrameLine* value) { left_line_.Assign(value); }
  void SetTopLine(TqvxFrameLine* value) { top_line_.Assign(value); }
  void SetRightLine(TqvxFrameLine* value) { right_line_.Assign(value); }
  void SetBottomLine(TqvxFrameLine* value) { bottom_line_.Assign(value); }

  // The attributes that differ from `frame` (` Frame.Color="255"` ...).
  [[nodiscard]] platform::String Diff(const TqvxFrame& frame) const;

 private:
  [[nodiscard]] bool IsShadowWidthStored() const { return shadow_width_ != 4; }
  [[nodiscard]] bool IsTypStored() const { return typ_.ToInt() != 0; }
  [[nodiscard]] bool IsWidthStored() const { return width_ != 1; }

  // The sides are parts of the frame (they point back to it).
  TqvxFrameLine left_line_{this};
  TqvxFrameLine top_line_{this};
  TqvxFrameLine right_line_{this};
  TqvxFrameLine bottom_line_{this};
  platform::TColor color_ = 0;
  bool drop_shadow_ = false;
  Extended shadow_width_ = 4;
  platform::TColor shadow_color_ = 0;
  TqvxFrameStyle style_ = qsSolid;
  TqvxFrameTypes typ_;
  Extended width_ = 1;
};

}  // namespace report
