// TBitmap: pixels in a QImage, its raster canvas, and the BMP file form
// (written by hand; uncommon BMP variants are read through Qt's reader).
#include "platform/graphics/bitmap.h"

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/stream.h"
#include "platform/graphics/bitmap_internal.h"
#include "platform/graphics/painter_canvas.h"

namespace platform {

PLATFORM_ENUM_INFO(TPixelFormat, "pfDevice", "pf1bit", "pf4bit", "pf8bit", "pf15bit", "pf16bit", "pf24bit", "pf32bit",
                   "pfCustom")
PLATFORM_ENUM_INFO(TAlphaFormat, "afIgnored", "afDefined", "afPremultiplied")
PLATFORM_ENUM_INFO(TTransparentMode, "tmAuto", "tmFixed")

namespace {

// Both formats hold one 32-bit QRgb per pixel, which is what lets the code below cast scan lines
// to QRgb. RGB32 ignores the alpha byte. Every path that stores an image or changes the pixel
// format goes through here, so that the two agree.
QImage::Format StorageFormat(TPixelFormat format) {
  return format == pf32bit ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

QImage NewImage(int32_t width, int32_t height, TPixelFormat format) {
  // A side of zero or less gives a null image on purpose. Sorting that case out first means that a
  // null image after the constructor can only be a failed allocation.
  if (width <= 0 || height <= 0) return QImage();
  QImage image(width, height, StorageFormat(format));
  if (image.isNull()) throw EOutOfResources("Out of system resources");
  image.fill(0xFFFFFFFFu);
  return image;
}

// The raster canvas of a bitmap: a painter on its image for each operation.
class TBitmapCanvas final : public TPainterCanvas {
 public:
  explicit TBitmapCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}

  [[nodiscard]] TRect DeviceRect() const override { return Rect(0, 0, bitmap_.Width(), bitmap_.Height()); }

 protected:
  // The image is looked up again for each operation because SetSize, Assign and loading replace
  // it. An empty bitmap has nothing to paint on and gives nullptr; otherwise the painter stays
  // active on the image until EndPaint.
  QPainter* BeginPaint() override {
    QImage& image = bitmap_.impl().image;
    if (image.isNull() || !painter_.begin(&image)) return nullptr;
    return &painter_;
  }
  void EndPaint() override { painter_.end(); }
  QImage* DeviceImage() override {
    QImage& image = bitmap_.impl().image;
    return image.isNull() ? nullptr : &image;
  }
  // Drawing on the canvas alters the bitmap's own pixels, so the bitmap is marked as modified
  // after the canvas has told its own listeners.
  void Changed() override {
    TPainterCanvas::Changed();
    bitmap_.SetModified(true);
  }

 private:
  // The bitmap owns this canvas through its Impl, so the reference stays valid for the canvas's
  // whole life.
  TBitmap& bitmap_;
  QPainter painter_;
};

// Writes low byte first whatever the host's byte order, as BMP requires; 0x1234 becomes 34 12. The
// caller must have sized the vector to hold the bytes.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
uint32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// Get16 returns an unsigned 32-bit value, so shifting the upper half by 16 cannot run into a sign
// bit.
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

[[noreturn]] void InvalidBitmap() { throw EInvalidGraphic("Bitmap image is not valid"); }

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

// RLE pixel data from the stream's position on, reading at most `available`
// bytes: their length up to and including the end-of-bitmap code, 0 when
// they end before one.
int64_t RleLength(TStream& stream, int64_t available, bool four_bit) {
  // Reading in blocks can carry the stream beyond the end-of-bitmap code, so the caller has to
  // restore the position. The returned length counts only the bytes consumed here.
  std::vector<uint8_t> buffer(std::min<int64_t>(available, 64 * 1024));
  size_t at = 0;
  size_t held = 0;
  int64_t length = 0;
  // The next byte, false at the end of the data.
  auto next = [&](uint8_t& byte) {
    if (at == held) {
      held = static_cast<size_t>(stream.Read(buffer.data(), std::min<int64_t>(available - length, buffer.size())));
      at = 0;
      if (held == 0) return false;
    }
    byte = buffer[at++];
    ++length;
    return true;
  };
  uint8_t count = 0;
  uint8_t value = 0;
  // RLE data come in byte pairs. A non-zero count is a run of that many pixels; a zero count makes
  // the second byte an escape code.
  while (next(count) && next(value)) {
    if (count != 0 || value == 0) continue;  // a run, or the end of a line
    if (value == 1) return length;          // the end of the bitmap
    // A move by two bytes, or `value` pixels as they are, padded to 16 bits.
    int64_t skip = value == 2 ? 2 : four_bit ? (value + 1) / 2 : value;
    // Literal pixels fill whole 16-bit units. Five pixels take 5 bytes at 8 bits, padded to 6, or
    // 3 bytes at 4 bits, padded to 4. Without the padding, the next pair would be read one byte
    // off.
    skip += skip & 1;
    for (uint8_t ignored = 0; skip > 0 && next(ignored); --skip) {
    }
  }
  return 0;
}

// The bytes from the file header to the end of the pixels, as the info
// header describes them; 0 where it cannot tell. RLE data without an image
// size end at their end-of-bitmap code. Leaves the stream where it was.
int64_t DescribedSize(TStream& stream, int64_t start, const uint8_t* header, int64_t got, int64_t available) {
  // Needs the whole 54 bytes of file header and 40-byte info header; the shorter core header lays
  // out its fields differently.
  if (got < 54 || Get32(header + 14) < 40) return 0;
  const uint32_t offset = Get32(header + 10);
  const auto width = static_cast<int32_t>(Get32(header + 18));
  const auto raw_height = static_cast<int32_t>(Get32(header + 22));
  const uint32_t bit_count = Get16(header + 28);
  const uint32_t compression = Get32(header + 30);
  const uint32_t image_size = Get32(header + 34);
  if (compression != kRgb && compression != kBitFields) {
    // Compressed rows have no fixed length, so the header's image size is used when it is given.
    if (image_size != 0) return int64_t{offset} + image_size;
    if ((compression != kRle8 && compression != kRle4) || offset >= available) return 0;
    const int64_t at = stream.Position();
    stream.SetPosition(start + offset);
    const int64_t length = RleLength(stream, available - offset, compression == kRle4);
    stream.SetPosition(at);
    return length == 0 ? 0 : int64_t{offset} + length;
  }
  // A negative height marks rows stored top down. It is widened before the sign is changed, since
  // the lowest 32-bit value has no positive counterpart.
  const int64_t height = raw_height < 0 ? -static_cast<int64_t>(raw_height) : raw_height;
  if (width < 0 || width > 65535 * 4 || height > 65535 * 4) return 0;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 units, so 16
  // bytes.
  const int64_t row_size = ((int64_t{width} * bit_count + 31) / 32) * 4;
  return int64_t{offset} + row_size * height;
}

// Whether a BMP's headers are ones a reader can take: one plane, a bit
// depth with a compression that suits it, the pixels after the headers and
// inside the file.
bool SoundHeaders(const std::vector<uint8_t>& bytes) {
  const uint8_t* b = bytes.data();
  const uint32_t offset = Get32(b + 10);
  const uint32_t info_size = Get32(b + 14);
  const uint32_t bit_count = Get16(b + 28);
  const uint32_t compression = Get32(b + 30);
  // The sum is taken in 64 bits so that a huge info_size cannot wrap round to a small number and
  // pass the test.
  if (Get16(b + 26) != 1 || offset < 14 + int64_t{info_size} || offset > bytes.size()) return false;
  switch (compression) {
    case kRgb:
      return bit_count == 1 || bit_count == 4 || bit_count == 8 || bit_count == 16 || bit_count == 24 ||
             bit_count == 32;
    case kRle8: return bit_count == 8;
    case kRle4: return bit_count == 4;
    case kBitFields: return bit_count == 16 || bit_count == 32;
    default: return false;
  }
}

}  // namespace

TColor ColorOfRgb(unsigned rgb) { return RGB(qRed(rgb), qGreen(rgb), qBlue(rgb)); }

void SetBitmapImage(TBitmap& bitmap, QImage image, TPixelFormat format) {
  TBitmap::Impl& impl = bitmap.impl();
  impl.pixel_format = format;
  // Converting here keeps the image in the layout that the pixel format just stored calls for.
  impl.image = image.convertToFormat(StorageFormat(format));
  bitmap.SetModified(true);
}

QImage DrawableImage(const TBitmap& bitmap) {
  const TBitmap::Impl& impl = bitmap.impl();
  // Colour masking is tried before the alpha format, so a transparent bitmap never reaches the
  // alpha branches below.
  if (bitmap.Transparent()) {
    QImage image = impl.image.convertToFormat(QImage::Format_ARGB32);
    int32_t key = ColorToRGB(bitmap.TransparentColor());
    QRgb transparent = qRgb(GetRValue(key), GetGValue(key), GetBValue(key));
    for (int y = 0; y < image.height(); ++y) {
      // The non-const scanLine detaches the image from any data it still shares, so masking does
      // not touch the bitmap's own pixels.
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        // Alpha is left out of the comparison: with a red key, 0x80FF0000 matches as well as
        // 0xFFFF0000. A match becomes 0, fully transparent.
        if ((row[x] & 0x00FFFFFFu) == (transparent & 0x00FFFFFFu)) row[x] = 0;
      }
    }
    return image;
  }
  if (impl.pixel_format == pf32bit && impl.alpha_format == afDefined) return impl.image;
  if (impl.pixel_format == pf32bit && impl.alpha_format == afPremultiplied) {
    QImage image = impl.image;
    // The colours are already multiplied by alpha, so the copy is only relabelled. A conversion
    // would multiply them a second time.
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
  }
  if (impl.image.format() == QImage::Format_RGB32) return impl.image;
  // An afIgnored 32-bit bitmap ends here; going to RGB32 drops its alpha, so it draws opaque.
  return impl.image.convertToFormat(QImage::Format_RGB32);
}

PLATFORM_CLASS_INFO(TBitmap) {}

TBitmap::TBitmap() : impl_(std::make_unique<Impl>()) {}

TBitmap::TBitmap(int32_t width, int32_t height) : TBitmap() { SetSize(width, height); }

// Defined here, where Impl is a complete type, because the unique_ptr must see all of it to delete
// it.
TBitmap::~TBitmap() = default;

void TBitmap::Assign(TPersistent* source) {
  if (source == nullptr) {
    // Only the pixels and the size go; pixel format, alpha format and transparency settings stay.
    impl_->image = QImage();
    impl_->empty_width = impl_->empty_height = 0;
    Changed();
    return;
  }
  if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
    if (bitmap == this) return;
    // QImage shares its data until one side writes, so this is cheap even for large bitmaps. The
    // canvas is not carried over, since each bitmap makes its own.
    impl_->image = bitmap->impl_->image;
    impl_->empty_width = bitmap->impl_->empty_width;
    impl_->empty_height = bitmap->impl_->empty_height;
    impl_->pixel_format = bitmap->impl_->pixel_format;
    impl_->alpha_format = bitmap->impl_->alpha_format;
    impl_->transparent_mode = bitmap->impl_->transparent_mode;
    impl_->transparent_color = bitmap->impl_->transparent_color;
    SetTransparent(bitmap->Transparent());
    Changed();
    return;
  }
  inherited::Assign(source);
}

bool TBitmap::Empty() const { return impl_->image.isNull(); }
int32_t TBitmap::Width() const { return impl_->image.isNull() ? impl_->empty_width : impl_->image.width(); }
int32_t TBitmap::Height() const { return impl_->image.isNull() ? impl_->empty_height : impl_->image.height(); }
void TBitmap::SetWidth(int32_t value) { SetSize(value, Height()); }
void TBitmap::SetHeight(int32_t value) { SetSize(Width(), value); }

// While one side is 0, the size lives in empty_width and empty_height. On a new bitmap,
// SetWidth(100) stores 100 by 0 without pixels; SetHeight(50) then calls SetSize(100, 50), which
// creates the image. Going back to a zero side discards the pixels.
void TBitmap::SetSize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == Width() && height == Height()) return;
  // Created before any member changes, so a failed allocation leaves the bitmap as it was.
  QImage image = NewImage(width, height, impl_->pixel_format);
  if (!image.isNull() && !impl_->image.isNull()) {
    QPainter painter(&image);
    // Source mode copies the old pixels with their alpha; the default mode would blend them with
    // the white fill.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, impl_->image);
  }
  impl_->image = image;
  impl_->empty_width = image.isNull() ? width : 0;
  impl_->empty_height = image.isNull() ? height : 0;
  Changed();
}

TCanvas* TBitmap::Canvas() {
  // The canvas refers to the bitmap rather than to an image, so it stays usable after the image is
  // replaced.
  if (!impl_->canvas) impl_->canvas = std::make_unique<TBitmapCanvas>(*this);
  return impl_->canvas.get();
}

TPixelFormat TBitmap::PixelFormat() const { return impl_->pixel_format; }

void TBitmap::SetPixelFormat(TPixelFormat value) {
  if (value != pfDevice && value != pf24bit && value != pf32bit) {
    throw EInvalidGraphic("Unsupported pixel format");
  }
  if (value == impl_->pixel_format) return;
  impl_->pixel_format = value;
  // Leaving pf32bit loses the alpha for good: switching back gives every pixel alpha 255. Between
  // pfDevice and pf24bit the storage format stays the same.
  if (!impl_->image.isNull()) impl_->image = impl_->image.convertToFormat(StorageFormat(value));
  Changed();
}

TAlphaFormat TBitmap::AlphaFormat() const { return impl_->alpha_format; }

void TBitmap::SetAlphaFormat(TAlphaFormat value) {
  if (value == impl_->alpha_format) return;
  impl_->alpha_format = value;
  Changed();
}

TColor TBitmap::TransparentColor() const {
  if (impl_->transparent_mode == tmFixed) return impl_->transparent_color;
  if (Empty()) return clDefault;
  // In tmAuto the colour is read afresh on each call, so it follows whatever is drawn on the
  // bottom-left pixel; at height 10 that is row 9.
  return GetPixel(0, Height() - 1);
}

void TBitmap::SetTransparentColor(TColor value) {
  impl_->transparent_color = value;
  impl_->transparent_mode = tmFixed;
  Changed();
}

TTransparentMode TBitmap::TransparentMode() const { return impl_->transparent_mode; }

void TBitmap::SetTransparentMode(TTransparentMode value) {
  if (value == impl_->transparent_mode) return;
  // Going to tmFixed this way brings back the last colour set, or clDefault if there was none.
  impl_->transparent_mode = value;
  Changed();
}

TColor TBitmap::GetPixel(int32_t x, int32_t y) const {
  if (!impl_->image.valid(x, y)) return -1;
  return ColorOfRgb(impl_->image.pixel(x, y));
}

uint8_t TBitmap::GetAlpha(int32_t x, int32_t y) const {
  if (!impl_->image.valid(x, y) || impl_->pixel_format != pf32bit) return 255;
  return static_cast<uint8_t>(qAlpha(impl_->image.pixel(x, y)));
}

void TBitmap::Draw(TCanvas* canvas, const TRect& rect) { canvas->DrawBitmap(rect, *this, Rect(0, 0, Width(), Height())); }

// Builds the whole file in memory and writes it at once. A bitmap with a zero side gives just the
// 54 header bytes, from which LoadFromStream restores the stored width and height.
void TBitmap::SaveToStream(TStream& stream) {
  const bool deep = impl_->pixel_format == pf32bit;
  const uint32_t bytes_per_pixel = deep ? 4 : 3;
  const auto width = static_cast<uint32_t>(Width());
  const auto height = static_cast<uint32_t>(Height());
  // Rounds up to a multiple of 4: 5 pixels at 3 bytes are 15, stored as 16.
  const uint32_t row_size = (width * bytes_per_pixel + 3) & ~3u;
  const uint32_t image_size = row_size * height;
  // The zero fill supplies the row padding and the header fields not set below, among them
  // compression 0, meaning uncompressed.
  std::vector<uint8_t> bytes(54 + static_cast<size_t>(image_size), 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  Put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
  Put32(bytes, 10, 54);
  Put32(bytes, 14, 40);
  Put32(bytes, 18, width);
  Put32(bytes, 22, height);
  Put16(bytes, 26, 1);
  Put16(bytes, 28, bytes_per_pixel * 8);
  Put32(bytes, 34, image_size);
  Put32(bytes, 38, 3780);  // 96 dots per inch
  Put32(bytes, 42, 3780);
  for (uint32_t y = 0; y < height; ++y) {
    // The first row in the file is the last row of the image.
    const auto* row = reinterpret_cast<const QRgb*>(impl_->image.constScanLine(static_cast<int>(height - 1 - y)));
    uint8_t* out = bytes.data() + 54 + static_cast<size_t>(y) * row_size;
    for (uint32_t x = 0; x < width; ++x) {
      QRgb px = row[x];
      *out++ = static_cast<uint8_t>(qBlue(px));
      *out++ = static_cast<uint8_t>(qGreen(px));
      *out++ = static_cast<uint8_t>(qRed(px));
      if (deep) *out++ = static_cast<uint8_t>(qAlpha(px));
    }
  }
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Plain 24-bit and 32-bit files are decoded here and the others go to Qt's reader. The bitmap's
// members are set only after decoding has succeeded, so a bad file leaves the bitmap unchanged,
// though the stream has moved.
void TBitmap::LoadFromStream(TStream& stream) {
  const int64_t start = stream.Position();
  const int64_t available = stream.Size() - start;
  uint8_t header[54];
  // 26 bytes are the 14-byte file header plus the smallest info header, the 12-byte core form.
  if (available < 26) InvalidBitmap();
  int64_t got = stream.Read(header, std::min<int64_t>(54, available));
  if (got < 26 || header[0] != 'B' || header[1] != 'M') InvalidBitmap();
  // bfSize may claim less than the file holds: the pixels the headers
  // describe are read all the same.
  int64_t file_size = std::max<int64_t>(Get32(header + 2), DescribedSize(stream, start, header, got, available));
  // A size smaller than the bytes already read, such as 0, or one beyond the stream's end is not
  // usable, so the rest of the stream is taken.
  if (file_size < got || file_size > available) file_size = available;
  std::vector<uint8_t> bytes(static_cast<size_t>(file_size));
  std::memcpy(bytes.data(), header, static_cast<size_t>(got));
  if (file_size > got) stream.ReadBuffer(bytes.data() + got, file_size - got);

  const uint32_t offset = Get32(bytes.data() + 10);
  const uint32_t info_size = bytes.size() >= 18 ? Get32(bytes.data() + 14) : 0;
  QImage image;
  TPixelFormat format = pf24bit;
  if (info_size >= 40 && bytes.size() >= 54) {
    const auto width = static_cast<int32_t>(Get32(bytes.data() + 18));
    const auto raw_height = static_cast<int32_t>(Get32(bytes.data() + 22));
    const uint32_t bit_count = Get16(bytes.data() + 28);
    const uint32_t compression = Get32(bytes.data() + 30);
    const bool top_down = raw_height < 0;
    const int64_t height = top_down ? -static_cast<int64_t>(raw_height) : raw_height;
    if (width == 0 || height == 0) {
      // An empty bitmap keeps the size it was written with.
      if (width < 0 || height > 65535 * 4 || !SoundHeaders(bytes)) InvalidBitmap();
      impl_->pixel_format = bit_count == 32 ? pf32bit : pf24bit;
      impl_->image = QImage();
      impl_->empty_width = width;
      impl_->empty_height = static_cast<int32_t>(height);
      Changed();
      return;
    }
    if ((bit_count == 24 || bit_count == 32) && compression == 0) {
      if (width <= 0 || height <= 0 || width > 65535 * 4 || height > 65535 * 4) InvalidBitmap();
      const uint64_t row_size = (static_cast<uint64_t>(width) * (bit_count / 8) + 3) & ~uint64_t{3};
      // The offset is tested first so that the subtraction cannot wrap. The side limits above keep
      // the product well within 64 bits.
      if (offset > bytes.size() || row_size * static_cast<uint64_t>(height) > bytes.size() - offset) InvalidBitmap();
      format = bit_count == 32 ? pf32bit : pf24bit;
      image = QImage(width, static_cast<int>(height), StorageFormat(format));
      if (image.isNull()) throw EOutOfResources("Out of system resources");
      for (int64_t y = 0; y < height; ++y) {
        const uint8_t* in = bytes.data() + offset + static_cast<size_t>(y) * row_size;
        // Bottom-up files are flipped: with height 3, file row 0 goes to image row 2.
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(top_down ? y : height - 1 - y)));
        for (int32_t x = 0; x < width; ++x) {
          uint8_t alpha = bit_count == 32 ? in[3] : 255;
          // The file stores blue, green, red and then, at 32 bits, alpha.
          row[x] = qRgba(in[2], in[1], in[0], alpha);
          in += bit_count / 8;
        }
      }
    } else {
      // The pixels are left to Qt's reader below; only the depth is noted, so that a 32-bit file
      // with bit fields still becomes pf32bit.
      format = bit_count == 32 ? pf32bit : pf24bit;
    }
  }
  if (image.isNull()) {
    image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "BMP");
    if (image.isNull()) InvalidBitmap();
  }
  impl_->pixel_format = format;
  impl_->image = image.convertToFormat(StorageFormat(format));
  Changed();
}

void TBitmap::ReadData(TStream& stream) {
  int32_t size = 0;
  stream.ReadBuffer(&size, 4);
  LoadFromStream(stream);
}

// The length is known only after saving, so a zero is written first and overwritten later, which
// needs a stream that can seek. A 2 by 2 bitmap of 24 bits has two 8-byte rows: starting at 0 it
// ends at 74, and the size stored is 70, without its own 4 bytes.
void TBitmap::WriteData(TStream& stream) {
  int64_t size_at = stream.Position();
  int32_t size = 0;
  stream.WriteBuffer(&size, 4);
  SaveToStream(stream);
  int64_t end = stream.Position();
  size = static_cast<int32_t>(end - size_at - 4);
  stream.SetPosition(size_at);
  stream.WriteBuffer(&size, 4);
  // Returns to the end so that whatever is written next does not overwrite the bitmap.
  stream.SetPosition(end);
}

}  // namespace platform
