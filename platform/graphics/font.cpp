// TFont: its published properties, the size and height conversion and the
// charset names.
#include "platform/graphics/font.h"

#include <array>
#include <cmath>

#include "platform/classes/class_describer.h"
#include "platform/classes/filer.h"

namespace platform {

// Keeps a font's selecting values in one TFontData and describes them as published properties.
// Each setter leaves early when the value is unchanged; otherwise it stores the value and calls
// Changed, so a notice follows the new state. Height is the stored measure, and Size is worked out
// from it through the resolution on every read. Assign builds a complete TFontData and hands it to
// SetData, which replaces everything with a single notice.
PLATFORM_ENUM_INFO(TFontStyle, "fsBold", "fsItalic", "fsUnderline", "fsStrikeOut")
PLATFORM_SET_INFO(TFontStyles, TFontStyle)
PLATFORM_ENUM_INFO(TFontPitch, "fpDefault", "fpVariable", "fpFixed")

constinit const TTypeInfo kTypeTFontCharset = [] {
  TTypeInfo t;
  t.Kind = tkInteger;
  t.Name = "TFontCharset";
  t.OrdType = TOrdType::otUByte;
  t.MinValue = 0;
  t.MaxValue = 255;
  return t;
}();

constinit const TTypeInfo kTypeTFontName = [] {
  TTypeInfo t;
  t.Kind = tkUString;
  t.Name = "TFontName";
  return t;
}();

namespace {

// The size is written out, so adding a name without raising 19 does not compile.
constexpr std::array<TIdentMapEntry, 19> kCharsetMap{{
    {ANSI_CHARSET, "ANSI_CHARSET"},
    {DEFAULT_CHARSET, "DEFAULT_CHARSET"},
    {SYMBOL_CHARSET, "SYMBOL_CHARSET"},
    {MAC_CHARSET, "MAC_CHARSET"},
    {SHIFTJIS_CHARSET, "SHIFTJIS_CHARSET"},
    {HANGEUL_CHARSET, "HANGEUL_CHARSET"},
    {JOHAB_CHARSET, "JOHAB_CHARSET"},
    {GB2312_CHARSET, "GB2312_CHARSET"},
    {CHINESEBIG5_CHARSET, "CHINESEBIG5_CHARSET"},
    {GREEK_CHARSET, "GREEK_CHARSET"},
    {TURKISH_CHARSET, "TURKISH_CHARSET"},
    {VIETNAMESE_CHARSET, "VIETNAMESE_CHARSET"},
    {HEBREW_CHARSET, "HEBREW_CHARSET"},
    {ARABIC_CHARSET, "ARABIC_CHARSET"},
    {BALTIC_CHARSET, "BALTIC_CHARSET"},
    {RUSSIAN_CHARSET, "RUSSIAN_CHARSET"},
    {THAI_CHARSET, "THAI_CHARSET"},
    {EASTEUROPE_CHARSET, "EASTEUROPE_CHARSET"},
    {OEM_CHARSET, "OEM_CHARSET"},
}};

// a * b / c rounded half away from zero, as the system's MulDiv.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  // A zero divisor answers -1 instead of dividing, so Size gives 1 at a resolution of 0.
  if (c == 0) return -1;
  // The product is formed in double because a * b could overflow int32_t.
  return static_cast<int32_t>(std::lround(static_cast<double>(a) * b / c));
}

}  // namespace

bool CharsetToIdent(int32_t charset, String& ident) { return IntToIdent(charset, ident, kCharsetMap); }
bool IdentToCharset(const String& ident, int32_t& charset) { return IdentToInt(ident, charset, kCharsetMap); }
std::span<const TIdentMapEntry> CharsetIdents() { return kCharsetMap; }

PLATFORM_CLASS_INFO(TFont) {
  c.Property<&TFont::Charset, &TFont::SetCharset>("Charset", &kTypeTFontCharset);
  c.Property<&TFont::Color, &TFont::SetColor>("Color", &kTypeTColor);
  c.Property<&TFont::Height, &TFont::SetHeight>("Height");
  c.Property<&TFont::Name, &TFont::SetName>("Name", &kTypeTFontName);
  c.Property<&TFont::Orientation, &TFont::SetOrientation>("Orientation").Default(0);
  c.Property<&TFont::Pitch, &TFont::SetPitch>("Pitch").Default(fpDefault);
  // Not stored, because Height already carries the value and the round trip through points loses
  // pixels: at 96 per inch Height -14 reads as Size 11, which would set Height -15.
  c.Property<&TFont::Size, &TFont::SetSize>("Size").Stored(false);
  c.Property<&TFont::Style, &TFont::SetStyle>("Style");
}

TFont::TFont() = default;
TFont::~TFont() = default;

void TFont::Assign(TPersistent* source) {
  if (auto* font = dynamic_cast<TFont*>(source)) {
    TFontData data = font->data_;
    // Size converts with the source's resolution, MulDiv with this font's: Height -11 at 96 is 8
    // points, which becomes -67 at 600. A positive cell height stays positive, since its Size is
    // negative.
    if (pixels_per_inch_ != font->pixels_per_inch_) data.Height = -MulDiv(font->Size(), pixels_per_inch_, 72);
    SetData(data);
    return;
  }
  inherited::Assign(source);
}

void TFont::SetName(const String& value) {
  // An empty name is ignored, so the font keeps a face name; SetData holds to the same rule.
  if (value.empty() || value == data_.Name) return;
  data_.Name = value;
  Changed();
}

void TFont::SetHeight(int32_t value) {
  if (value == data_.Height) return;
  data_.Height = value;
  Changed();
}

int32_t TFont::Size() const { return -MulDiv(data_.Height, 72, pixels_per_inch_); }

void TFont::SetSize(int32_t value) { SetHeight(-MulDiv(value, pixels_per_inch_, 72)); }

double TFont::EmPoints() const {
  // Also keeps a zero resolution away from the division below.
  if (data_.Height >= 0 || pixels_per_inch_ <= 0) return Size();
  return -static_cast<double>(data_.Height) * 72.0 / pixels_per_inch_;
}

void TFont::SetStyle(TFontStyles value) {
  if (value == data_.Style) return;
  data_.Style = value;
  Changed();
}

void TFont::SetColor(TColor value) {
  if (value == data_.Color) return;
  data_.Color = value;
  Changed();
}

void TFont::SetCharset(TFontCharset value) {
  if (value == data_.Charset) return;
  data_.Charset = value;
  Changed();
}

void TFont::SetPitch(TFontPitch value) {
  if (value == data_.Pitch) return;
  data_.Pitch = value;
  Changed();
}

void TFont::SetOrientation(int32_t value) {
  if (value == data_.Orientation) return;
  data_.Orientation = value;
  Changed();
}

void TFont::SetData(const TFontData& data) {
  if (data == data_) return;
  // The current name has to be copied out before data_ is overwritten, or an empty incoming name
  // would erase it.
  String name = data.Name.empty() ? data_.Name : data.Name;
  data_ = data;
  data_.Name = std::move(name);
  Changed();
}

}  // namespace platform
