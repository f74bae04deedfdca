// TImageList: tiles cut from bitmaps, kept as 32-bit images whose alpha
// marks the transparent pixels.
#include "platform/graphics/image_list.h"

#include <QImage>
#include <QPainter>

#include "platform/classes/class_describer.h"
#include "platform/core/format.h"
#include "platform/core/sysexcept.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/bitmap_internal.h"
#include "platform/graphics/canvas.h"

namespace platform {

// Cuts source bitmaps into tiles of the list's size and draws them by index. Both Add methods end
// in AddTiles, which decides transparency once and stores it as alpha, so Draw needs no mask or
// key colour. GetBitmap goes through Draw as well. The stored tiles must match the current size,
// which is why the size setters empty the list.
PLATFORM_CLASS_INFO(TImageList) {
  c.Property<&TImageList::Height, &TImageList::SetHeight>("Height").Default(16);
  c.Property<&TImageList::Width, &TImageList::SetWidth>("Width").Default(16);
}

TImageList::TImageList(TComponent* owner) : TComponent(owner) {}
TImageList::~TImageList() = default;

void TImageList::SetWidth(int32_t value) {
  // Sizes below 1 are ignored, which also keeps the division by width_ in AddTiles valid.
  if (value < 1 || value == width_) return;
  width_ = value;
  Clear();
}

void TImageList::SetHeight(int32_t value) {
  if (value < 1 || value == height_) return;
  height_ = value;
  Clear();
}

int32_t TImageList::Add(TBitmap* image, TBitmap* mask) { return AddTiles(image, mask, false, clNone); }

int32_t TImageList::AddMasked(TBitmap* image, TColor mask_color) {
  // The default colour is resolved before tiling, so the one bottom-left pixel of the whole strip
  // is the key for every tile.
  if (image != nullptr && mask_color == clDefault && !image->Empty()) {
    mask_color = image->GetPixel(0, image->Height() - 1);
  }
  return AddTiles(image, nullptr, true, mask_color);
}

int32_t TImageList::AddTiles(TBitmap* image, TBitmap* mask, bool by_color, TColor mask_color) {
  if (image == nullptr || image->Empty()) return -1;
  const QImage& source = image->impl().image;
  const QImage* mask_image = mask != nullptr && !mask->Empty() ? &mask->impl().image : nullptr;
  const int32_t first = Count();
  // Whole tiles only: with width_ 16, a bitmap 50 wide gives 3 tiles and its last 2 columns are
  // dropped. One 10 wide still gives 1 tile, whose remaining columns stay transparent.
  const int32_t tiles = std::max(1, image->Width() / width_);
  const int32_t key = ColorToRGB(mask_color) & 0xFFFFFF;
  for (int32_t t = 0; t < tiles; ++t) {
    QImage tile(width_, height_, QImage::Format_ARGB32);
    tile.fill(0u);
    for (int32_t y = 0; y < height_ && y < source.height(); ++y) {
      for (int32_t x = 0; x < width_; ++x) {
        int32_t sx = t * width_ + x;
        if (sx >= source.width()) break;
        QRgb px = source.pixel(sx, y);
        bool transparent = false;
        if (by_color) {
          transparent = static_cast<int32_t>(ColorOfRgb(px)) == key;
        } else if (mask_image != nullptr && mask_image->valid(sx, y)) {
          // The alpha byte is masked off before the test for white. Pixels outside a smaller mask
          // never get here and stay opaque.
          transparent = (mask_image->pixel(sx, y) & 0xFFFFFFu) == 0xFFFFFFu;
        }
        // Alpha is either 0 or 255; any partial alpha of the source is lost.
        tile.setPixel(x, y, transparent ? 0u : (px | 0xFF000000u));
      }
    }
    auto bitmap = std::make_unique<TBitmap>();
    SetBitmapImage(*bitmap, tile, pf32bit);
    bitmap->SetAlphaFormat(afDefined);
    images_.push_back(std::move(bitmap));
  }
  return first;
}

void TImageList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) throw EListError(Format(u"List index out of bounds (%d)", {index}));
  images_.erase(images_.begin() + index);
}

void TImageList::Clear() { images_.clear(); }

void TImageList::Draw(TCanvas* canvas, int32_t x, int32_t y, int32_t index, bool enabled) const {
  if (canvas == nullptr || index < 0 || index >= Count()) return;
  const TBitmap& image = *images_[static_cast<size_t>(index)];
  if (enabled) {
    canvas->DrawBitmap(Bounds(x, y, width_, height_), image, Rect(0, 0, width_, height_));
    return;
  }
  // A QImage copy shares its pixels until scanLine detaches it, so the stored tile keeps its
  // colours.
  QImage grey = image.impl().image;
  for (int32_t py = 0; py < grey.height(); ++py) {
    auto* row = reinterpret_cast<QRgb*>(grey.scanLine(py));
    for (int32_t px = 0; px < grey.width(); ++px) {
      // Squeezes brightness into the upper half: black gives 128, 100 gives 178 and white gives
      // 255. Alpha is carried over, so the shape stays the same.
      int g = 128 + qGray(row[px]) / 2;
      row[px] = qRgba(g, g, g, qAlpha(row[px]));
    }
  }
  TBitmap disabled;
  SetBitmapImage(disabled, grey, pf32bit);
  disabled.SetAlphaFormat(afDefined);
  canvas->DrawBitmap(Bounds(x, y, width_, height_), disabled, Rect(0, 0, width_, height_));
}

void TImageList::GetBitmap(int32_t index, TBitmap* bitmap) const {
  if (bitmap == nullptr || index < 0 || index >= Count()) return;
  bitmap->SetSize(width_, height_);
  TCanvas* canvas = bitmap->Canvas();
  // Draw leaves transparent pixels untouched, so the background must be filled first.
  canvas->FillRect(Rect(0, 0, width_, height_));
  Draw(canvas, 0, 0, index);
}

}  // namespace platform
