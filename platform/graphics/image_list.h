// TImageList: images of one size (Width x Height, 16 x 16 by default) kept
// by index, each with its transparency, drawn onto canvases. A bitmap wider
// than Width adds one image per Width-wide tile (a strip).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classes/component.h"
#include "platform/graphics/color.h"

namespace platform {

class TBitmap;
class TCanvas;

class TImageList : public TComponent {
  PLATFORM_CLASS(TImageList, TComponent)

 public:
  explicit TImageList(TComponent* owner);
  ~TImageList() override;

  [[nodiscard]] int32_t Width() const { return width_; }
  [[nodiscard]] int32_t Height() const { return height_; }
  // Changing the size removes all images.
  void SetWidth(int32_t value);
  void SetHeight(int32_t value);
  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(images_.size()); }

  // Adds the tiles of `image`; a pixel is transparent where `mask` (same
  // size, may be nil for none) is white. Answers the index of the first
  // image added.
  int32_t Add(TBitmap* image, TBitmap* mask);
  // Adds the tiles of `image` with the pixels of `mask_color` transparent
  // (clDefault: the colour of the image's bottom-left pixel).
  int32_t AddMasked(TBitmap* image, TColor mask_color);
  // Raises EListError "List index out of bounds (%d)" for a bad index.
  void Delete(int32_t index);
  void Clear();

  // Draws image `index` at (x, y) with its transparent pixels left out;
  // disabled images are drawn in grey. A bad index draws nothing.
  void Draw(TCanvas* canvas, int32_t x, int32_t y, int32_t index, bool enabled = true) const;
  // The image on `bitmap`'s brush colour, the bitmap sized to the list.
  void GetBitmap(int32_t index, TBitmap* bitmap) const;

 private:
  int32_t AddTiles(TBitmap* image, TBitmap* mask, bool by_color, TColor mask_color);

  int32_t width_ = 16;
  int32_t height_ = 16;
  std::vector<std::unique_ptr<TBitmap>> images_;  // pf32bit, afDefined
};

}  // namespace platform
