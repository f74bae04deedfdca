// TPngImage: PNG data read and written with Qt, pixels kept in a 32-bit
// bitmap with alpha.
#include "platform/graphics/png_image.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <cstring>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/stream.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/bitmap_internal.h"
#include "platform/graphics/canvas.h"

namespace platform {

namespace {

// Reads, writes, resizes and draws a PNG picture whose pixels live in an inner TBitmap. The
// methods replace that bitmap's QImage directly, so each of them must store ARGB32 pixels or a
// null image, to match the pixel and alpha formats set once in the constructor. Each replacement
// is followed by Changed.
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

[[noreturn]] void InvalidPng() { throw EInvalidGraphic("PNG image is not valid"); }

uint32_t BigEndian32(const uint8_t* p) {
  // The first byte is widened before the shift, since 0x80 or more shifted by 24 does not fit a
  // signed int. The bytes 00 00 01 02 give 258.
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

}  // namespace

PLATFORM_CLASS_INFO(TPngImage) {}

TPngImage::TPngImage() : bitmap_(std::make_unique<TBitmap>()) {
  bitmap_->SetPixelFormat(pf32bit);
  bitmap_->SetAlphaFormat(afDefined);
}

TPngImage::~TPngImage() = default;

void TPngImage::Assign(TPersistent* source) {
  if (source == nullptr) {
    bitmap_->impl().image = QImage();
    Changed();
    return;
  }
  if (auto* png = dynamic_cast<TPngImage*>(source)) {
    if (png == this) return;
    // QImage shares its data until one side writes, so this copies no pixels yet.
    bitmap_->impl().image = png->bitmap_->impl().image;
    Changed();
    return;
  }
  if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
    QImage image = bitmap->impl().image;
    if (bitmap->PixelFormat() != pf32bit || bitmap->AlphaFormat() == afIgnored) {
      // Going through RGB32 drops whatever the fourth byte holds; the conversion to ARGB32 below
      // then makes every pixel opaque.
      image = image.convertToFormat(QImage::Format_RGB32);
    } else if (bitmap->AlphaFormat() == afPremultiplied) {
      // Only relabels the pixels, so that the conversion below divides the colours by alpha: red
      // 64 at alpha 128 becomes about 128. The source bitmap keeps its format, as image is a
      // separate QImage.
      image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    }
    bitmap_->impl().image = image.convertToFormat(QImage::Format_ARGB32);
    Changed();
    return;
  }
  inherited::Assign(source);
}

void TPngImage::AssignTo(TPersistent* dest) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
    bitmap->Assign(bitmap_.get());
    return;
  }
  inherited::AssignTo(dest);
}

bool TPngImage::Empty() const { return bitmap_->Empty(); }
int32_t TPngImage::Width() const { return bitmap_->Width(); }
int32_t TPngImage::Height() const { return bitmap_->Height(); }
void TPngImage::SetWidth(int32_t value) { SetSize(value, Height()); }
void TPngImage::SetHeight(int32_t value) { SetSize(Width(), value); }

// Negative sizes count as 0, and if either side is 0 a null image is stored. An unchanged size
// returns without a notice.
void TPngImage::SetSize(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == Width() && height == Height()) return;
  QImage image;
  if (width > 0 && height > 0) {
    image = QImage(width, height, QImage::Format_ARGB32);
    if (image.isNull()) throw EOutOfResources("Out of system resources");
    // A new QImage has undefined contents, so the area outside the old picture must be cleared.
    image.fill(0u);
    QPainter painter(&image);
    // Source mode copies colour and alpha as they are instead of blending them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, bitmap_->impl().image);
  }
  bitmap_->impl().image = image;
  Changed();
}

const TBitmap& TPngImage::Bitmap() const { return *bitmap_; }

// Collects exactly one PNG, chunk by chunk, before decoding, so the stream ends up just after IEND
// and data that follows stays unread. The old image is replaced only after decoding succeeds.
void TPngImage::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> bytes(8);
  if (stream.Read(bytes.data(), 8) != 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) InvalidPng();
  // Chunks: length, type, data, CRC; the image ends with IEND.
  for (;;) {
    size_t at = bytes.size();
    bytes.resize(at + 8);
    if (stream.Read(bytes.data() + at, 8) != 8) InvalidPng();
    uint32_t length = BigEndian32(bytes.data() + at);
    if (length > 0x7FFFFFFFu) InvalidPng();
    bool end = std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0;
    // The 4 bytes are the CRC after the data: a chunk with 13 data bytes has 17 left to read after
    // its 8-byte head.
    size_t rest = static_cast<size_t>(length) + 4;
    // Checked before the buffer grows, so a length beyond the end of the stream reserves no
    // memory.
    if (static_cast<int64_t>(rest) > stream.Size() - stream.Position()) InvalidPng();
    bytes.resize(at + 8 + rest);
    stream.ReadBuffer(bytes.data() + at + 8, static_cast<int64_t>(rest));
    if (end) break;
  }
  QImage image = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "PNG");
  if (image.isNull()) InvalidPng();
  bitmap_->impl().image = image.convertToFormat(QImage::Format_ARGB32);
  Changed();
}

void TPngImage::SaveToStream(TStream& stream) {
  // Encodes into memory first, so a failed encoding writes nothing to the stream.
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (!bitmap_->impl().image.save(&buffer, "PNG")) throw EInvalidGraphic("PNG image cannot be written");
  stream.WriteBuffer(data.constData(), data.size());
}

void TPngImage::Draw(TCanvas* canvas, const TRect& rect) {
  canvas->DrawBitmap(rect, *bitmap_, Rect(0, 0, Width(), Height()));
}

}  // namespace platform
