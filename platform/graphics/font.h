// TFont: face name, size, style, colour, charset, pitch and orientation of
// text drawn on a canvas. Height is in device pixels (negative: the
// character height without internal leading, the usual form; positive: the
// cell height); Size is in points and converts through PixelsPerInch.
// Orientation turns the text counter-clockwise in tenths of a degree about
// its reference point (the top-left corner of the first character cell).
#pragma once

#include <cstdint>

#include "platform/classes/set.h"
#include "platform/classes/typinfo.h"
#include "platform/graphics/color.h"
#include "platform/graphics/graphics_object.h"

namespace platform {

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
PLATFORM_TYPEINFO(TFontStyle);
using TFontStyles = Set<TFontStyle>;
PLATFORM_TYPEINFO(TFontStyles);

enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
PLATFORM_TYPEINFO(TFontPitch);

using TFontCharset = uint8_t;
// The type descriptions of TFontCharset (Byte, stored by name:
// "Font.Charset = DEFAULT_CHARSET") and TFontName (a string).
extern const TTypeInfo kTypeTFontCharset;
extern const TTypeInfo kTypeTFontName;

inline constexpr TFontCharset ANSI_CHARSET = 0;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;
inline constexpr TFontCharset SYMBOL_CHARSET = 2;
inline constexpr TFontCharset MAC_CHARSET = 77;
inline constexpr TFontCharset SHIFTJIS_CHARSET = 128;
inline constexpr TFontCharset HANGEUL_CHARSET = 129;
inline constexpr TFontCharset JOHAB_CHARSET = 130;
inline constexpr TFontCharset GB2312_CHARSET = 134;
inline constexpr TFontCharset CHINESEBIG5_CHARSET = 136;
inline constexpr TFontCharset GREEK_CHARSET = 161;
inline constexpr TFontCharset TURKISH_CHARSET = 162;
inline constexpr TFontCharset VIETNAMESE_CHARSET = 163;
inline constexpr TFontCharset HEBREW_CHARSET = 177;
inline constexpr TFontCharset ARABIC_CHARSET = 178;
inline constexpr TFontCharset BALTIC_CHARSET = 186;
inline constexpr TFontCharset RUSSIAN_CHARSET = 204;
inline constexpr TFontCharset THAI_CHARSET = 222;
inline constexpr TFontCharset EASTEUROPE_CHARSET = 238;
inline constexpr TFontCharset OEM_CHARSET = 255;

[[nodiscard]] bool CharsetToIdent(int32_t charset, String& ident);
[[nodiscard]] bool IdentToCharset(const String& ident, int32_t& charset);
// The charset names with their values ("ANSI_CHARSET" ... "OEM_CHARSET").
[[nodiscard]] std::span<const TIdentMapEntry> CharsetIdents();

// Everything that selects a font on a device, as a value (the recording
// canvas keeps one per font selection).
struct TFontData {
  String Name = u"Tahoma";
  int32_t Height = -11;
  TFontStyles Style;
  TColor Color = clWindowText;
  TFontCharset Charset = DEFAULT_CHARSET;
  TFontPitch Pitch = fpDefault;
  int32_t Orientation = 0;
  friend bool operator==(const TFontData&, const TFontData&) = default;
};

class TFont : public TGraphicsObject {
  PLATFORM_CLASS(TFont, TGraphicsObject)

 public:
  // "Tahoma", 8 points at 96 pixels per inch (Height -11), clWindowText.
  TFont();
  ~TFont() override;

  // From another font: everything, keeping this font's PixelsPerInch; when
  // the two resolutions differ the point size is carried over (the height
  // is recomputed). Other sources raise the assign error.
  void Assign(TPersistent* source) override;

  [[nodiscard]] const String& Name() const { return data_.Name; }
  void SetName(const String& value);
  [[nodiscard]] int32_t Height() const { return data_.Height; }
  void SetHeight(int32_t value);
  // -MulDiv(Height, 72, PixelsPerInch) / Height := -MulDiv(Size, PixelsPerInch, 72).
  [[nodiscard]] int32_t Size() const;
  void SetSize(int32_t value);
  // The em in points, unrounded (-13 pixels at 96 per inch are 9.75 where
  // Size says 10); a positive (cell) height answers Size.
  [[nodiscard]] double EmPoints() const;
  [[nodiscard]] TFontStyles Style() const { return data_.Style; }
  void SetStyle(TFontStyles value);
  [[nodiscard]] TColor Color() const { return data_.Color; }
  void SetColor(TColor value);
  [[nodiscard]] TFontCharset Charset() const { return data_.Charset; }
  void SetCharset(TFontCharset value);
  [[nodiscard]] TFontPitch Pitch() const { return data_.Pitch; }
  void SetPitch(TFontPitch value);
  [[nodiscard]] int32_t Orientation() const { return data_.Orientation; }
  void SetOrientation(int32_t value);
  // The resolution Size converts with; changing it keeps Height.
  [[nodiscard]] int32_t PixelsPerInch() const { return pixels_per_inch_; }
  void SetPixelsPerInch(int32_t value) { pixels_per_inch_ = value; }

  [[nodiscard]] const TFontData& Data() const { return data_; }
  // Replaces every selecting value at once (one change notice).
  void SetData(const TFontData& data);

 private:
  TFontData data_;
  int32_t pixels_per_inch_ = 96;
};

}  // namespace platform
