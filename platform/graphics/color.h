// TColor, the class library's colour value: 0x00BBGGRR for ordinary colours,
// the top byte set (0xFF0000nn) for the system colour of index nn, and the two
// markers clNone and clDefault. System colours map to fixed RGB values (the
// usual light desktop scheme), so drawing does not depend on the desktop.
// The colour names convert to and from values, and stored definitions write
// colour properties by name ("Color = clBtnFace").
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/ustring.h"

namespace platform {

struct TTypeInfo;
struct TIdentMapEntry;

using TColor = int32_t;

// The type description of TColor properties (tkInteger "TColor").
extern const TTypeInfo kTypeTColor;

[[nodiscard]] constexpr TColor RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}
[[nodiscard]] constexpr uint8_t GetRValue(int32_t rgb) { return static_cast<uint8_t>(rgb & 0xFF); }
[[nodiscard]] constexpr uint8_t GetGValue(int32_t rgb) { return static_cast<uint8_t>((rgb >> 8) & 0xFF); }
[[nodiscard]] constexpr uint8_t GetBValue(int32_t rgb) { return static_cast<uint8_t>((rgb >> 16) & 0xFF); }

inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);

inline constexpr TColor clScrollBar = clSystemColor | 0;
inline constexpr TColor clBackground = clSystemColor | 1;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clCaptionText = clSystemColor | 9;
inline constexpr TColor clActiveBorder = clSystemColor | 10;
inline constexpr TColor clInactiveBorder = clSystemColor | 11;
inline constexpr TColor clAppWorkSpace = clSystemColor | 12;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;
inline constexpr TColor clHotLight = clSystemColor | 26;
inline constexpr TColor clGradientActiveCaption = clSystemColor | 27;
inline constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
inline constexpr TColor clMenuHighlight = clSystemColor | 29;
inline constexpr TColor clMenuBar = clSystemColor | 30;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clLtGray = 0xC0C0C0;
inline constexpr TColor clDkGray = 0x808080;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

// The RGB value (0x00BBGGRR) of a colour: system colours give their fixed
// value; every other value is returned as it is (clNone and clDefault too).
[[nodiscard]] int32_t ColorToRGB(TColor color);

// Name lookups over the colour names ("clRed"), without regard to case.
[[nodiscard]] bool ColorToIdent(int32_t color, String& ident);
[[nodiscard]] bool IdentToColor(const String& ident, int32_t& color);
// The colour's name, else "$" and eight hexadecimal digits ("$00123456").
[[nodiscard]] String ColorToString(TColor color);
// A colour name, or an integer as StrToInt reads it ("$00FF00", "255");
// anything else raises EConvertError "'%s' is not a valid integer value".
[[nodiscard]] TColor StringToColor(const String& text);
// The colour names with their values, in the class library's order (52
// names, clBlack first, clWindowText last).
[[nodiscard]] std::span<const TIdentMapEntry> ColorIdents();

}  // namespace platform
