// TBitmap: a raster image with its own canvas, read and written in the BMP
// file form. Pixels are kept 32 bits deep; PixelFormat says how they are
// written (pf24bit: 24-bit BMP; pf32bit: 32-bit BMP with the alpha byte;
// pfDevice: as pf24bit). Files of 1 to 16 bits per pixel read as pf24bit.
// New pixels are white.
//
// Drawing a bitmap (TCanvas::Draw, StretchDraw, DrawBitmap) leaves out the
// pixels of TransparentColor when Transparent is set (tmAuto: the colour of
// the bottom-left pixel; tmFixed: the colour set), and blends by the alpha
// byte for pf32bit with AlphaFormat afDefined (straight alpha) or
// afPremultiplied.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/classes/typinfo.h"
#include "platform/graphics/color.h"
#include "platform/graphics/graphic.h"

namespace platform {

enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
PLATFORM_TYPEINFO(TPixelFormat);
enum TAlphaFormat : uint8_t { afIgnored, afDefined, afPremultiplied };
PLATFORM_TYPEINFO(TAlphaFormat);
enum TTransparentMode : uint8_t { tmAuto, tmFixed };
PLATFORM_TYPEINFO(TTransparentMode);

class TBitmap : public TGraphic {
  PLATFORM_CLASS(TBitmap, TGraphic)

 public:
  TBitmap();
  TBitmap(int32_t width, int32_t height);
  ~TBitmap() override;

  // From a bitmap: a copy of its pixels and settings; from a JPEG or PNG
  // image: its pixels; nil: empty.
  void Assign(TPersistent* source) override;

  [[nodiscard]] bool Empty() const override;
  [[nodiscard]] int32_t Width() const override;
  [[nodiscard]] int32_t Height() const override;
  void SetWidth(int32_t value) override;
  void SetHeight(int32_t value) override;
  // Keeps the pixels that still fit at the top left; the rest is white.
  void SetSize(int32_t width, int32_t height);

  // The bitmap's canvas, made on first use and owned by the bitmap.
  [[nodiscard]] TCanvas* Canvas();

  [[nodiscard]] TPixelFormat PixelFormat() const;
  // pfDevice, pf24bit and pf32bit; other formats raise EInvalidGraphic.
  void SetPixelFormat(TPixelFormat value);
  [[nodiscard]] TAlphaFormat AlphaFormat() const;
  void SetAlphaFormat(TAlphaFormat value);
  [[nodiscard]] TColor TransparentColor() const;
  // Sets the colour and the mode tmFixed.
  void SetTransparentColor(TColor value);
  [[nodiscard]] TTransparentMode TransparentMode() const;
  void SetTransparentMode(TTransparentMode value);

  // The colour of a pixel (RGB), -1 outside the bitmap.
  [[nodiscard]] TColor GetPixel(int32_t x, int32_t y) const;
  // The alpha byte of a pixel (255 for bitmaps that are not pf32bit).
  [[nodiscard]] uint8_t GetAlpha(int32_t x, int32_t y) const;

  // BMP: a file header, an information header and the rows bottom up.
  // Reading starts at the stream's position and stops after the file's
  // bytes; raises EInvalidGraphic "Bitmap image is not valid".
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

  struct Impl;
  [[nodiscard]] Impl& impl() const { return *impl_; }

 protected:
  void Draw(TCanvas* canvas, const TRect& rect) override;
  // The stored "Data" form: a 32-bit size, then the BMP file.
  void ReadData(TStream& stream) override;
  void WriteData(TStream& stream) override;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
