// TPngImage: a PNG image (through Qt's PNG support), kept as 32-bit pixels
// with straight alpha and drawn blended by it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics/graphic.h"

namespace platform {

class TBitmap;

class TPngImage : public TGraphic {
  PLATFORM_CLASS(TPngImage, TGraphic)

 public:
  TPngImage();
  ~TPngImage() override;

  // From a PNG image or a bitmap (a pf32bit bitmap with AlphaFormat other
  // than afIgnored brings its alpha); nil empties it.
  void Assign(TPersistent* source) override;

  [[nodiscard]] bool Empty() const override;
  [[nodiscard]] int32_t Width() const override;
  [[nodiscard]] int32_t Height() const override;
  // Keeps the pixels that still fit; new pixels are fully transparent.
  void SetWidth(int32_t value) override;
  void SetHeight(int32_t value) override;
  void SetSize(int32_t width, int32_t height);

  // The pixels as a pf32bit bitmap with AlphaFormat afDefined.
  [[nodiscard]] const TBitmap& Bitmap() const;

  // Reads from the signature to the end of the IEND chunk; raises
  // EInvalidGraphic "PNG image is not valid".
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

 protected:
  void AssignTo(TPersistent* dest) override;
  void Draw(TCanvas* canvas, const TRect& rect) override;

 private:
  std::unique_ptr<TBitmap> bitmap_;  // pf32bit, afDefined
};

}  // namespace platform
