// TJPEGImage: a JPEG image through libjpeg. It keeps the compressed data it
// was loaded from (written back unchanged) and decodes it for drawing; an
// image assigned from a bitmap is compressed when it is saved, with
// CompressionQuality (1..100, 90 by default) and as one grey component
// when Grayscale is set. Grayscale also makes decoding give grey pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/graphic.h"

namespace platform {

class TBitmap;

class TJPEGImage : public TGraphic {
  PLATFORM_CLASS(TJPEGImage, TGraphic)

 public:
  TJPEGImage();
  ~TJPEGImage() override;

  // From a JPEG image (data and settings), a bitmap or a PNG image (pixels,
  // compressed when needed); nil empties it.
  void Assign(TPersistent* source) override;

  [[nodiscard]] bool Empty() const override;
  [[nodiscard]] int32_t Width() const override;
  [[nodiscard]] int32_t Height() const override;
  // A JPEG image's size cannot be changed: EInvalidGraphicOperation.
  void SetWidth(int32_t value) override;
  void SetHeight(int32_t value) override;

  [[nodiscard]] int32_t CompressionQuality() const { return quality_; }
  // Clamped to 1..100.
  void SetCompressionQuality(int32_t value);
  [[nodiscard]] bool Grayscale() const { return grayscale_; }
  void SetGrayscale(bool value);

  // Encodes the pixels into JPEG data now (nothing when the data is current).
  void Compress();
  // The decoded pixels (pf24bit); empty for an empty image.
  [[nodiscard]] const TBitmap& Bitmap() const;

  // Reads the rest of the stream; raises EInvalidGraphic "JPEG error: ..."
  // when it is not a JPEG image.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

 protected:
  void AssignTo(TPersistent* dest) override;
  void Draw(TCanvas* canvas, const TRect& rect) override;
  // The stored "Data" form: a 32-bit size, then the JPEG data.
  void ReadData(TStream& stream) override;
  void WriteData(TStream& stream) override;

 private:
  void SetData(std::vector<uint8_t> data);

  std::vector<uint8_t> data_;                  // compressed form; empty when only pixels exist
  mutable std::unique_ptr<TBitmap> bitmap_;    // decoded or assigned pixels
  mutable bool bitmap_current_ = false;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t quality_ = 90;
  bool grayscale_ = false;
};

}  // namespace platform
