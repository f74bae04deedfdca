// TJPEGImage over libjpeg: decoding to a bitmap, encoding from one, with the
// library's errors turned into EInvalidGraphic.
#include "platform/graphics/jpeg_image.h"

#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "platform/classes/class_describer.h"
#include "platform/classes/stream.h"
#include "platform/core/format.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/bitmap_internal.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/png_image.h"

namespace platform {

namespace {

// Keeps a JPEG image in two forms, compressed data and decoded pixels, and makes either from the
// other on demand. Loading checks only the header and stores the data; Bitmap decodes at the first
// use of the pixels, and Compress encodes when an image that has only pixels is saved. Empty data_
// means only pixels exist, and bitmap_current_ tells whether the pixels match the data. libjpeg
// reports errors by a long jump, which the two codec functions turn into a false result and a
// message, and their callers into an exception.
struct ErrorManager {
  // Must stay the first member: ErrorExit casts libjpeg's pointer to this field back to the whole
  // struct.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return. The message is formatted before the jump,
// while info still describes the error.
void ErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Replaces libjpeg's default, which prints messages to stderr.
void NoOutput(j_common_ptr) {}

struct Decoded {
  QImage image;
  int width = 0;
  int height = 0;
};

// The bound of the BMP and PNG readers (Qt's image reader): an image whose
// pixels would take more bytes is refused from its header. 0: no bound.
uint64_t ImageByteLimit() { return static_cast<uint64_t>(std::max(QImageReader::allocationLimit(), 0)) << 20; }

// No C++ object is made or changed between setjmp and the last libjpeg
// call except through `out`, which lives in the caller's frame.
bool DecodeJpeg(const uint8_t* data, size_t size, bool grayscale, bool header_only, Decoded* out, char* message) {
  const uint64_t byte_limit = ImageByteLimit();
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = ErrorExit;
  errors.pub.output_message = NoOutput;
  // Set before the first libjpeg call that can fail; a later error resumes here with a non-zero
  // value.
  if (setjmp(errors.jump) != 0) {
    std::strcpy(message, errors.message);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  out->width = static_cast<int>(info.image_width);
  out->height = static_cast<int>(info.image_height);
  // Multiplied in 64 bits so that large header sizes cannot wrap. With a limit of 256 MiB, 8192 x
  // 8192 at 4 bytes a pixel just fits, and one more column is refused.
  if (byte_limit != 0 && uint64_t{info.image_width} * info.image_height * 4 > byte_limit) {
    std::strcpy(message, "image too large");
    jpeg_destroy_decompress(&info);
    return false;
  }
  if (header_only) {
    jpeg_destroy_decompress(&info);
    return true;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // libjpeg turns YCCK into CMYK but not into RGB, so both four-component kinds are read as CMYK
  // and converted in the loop below.
  info.out_color_space = grayscale ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&info);
  out->image = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height), QImage::Format_RGB32);
  if (out->image.isNull()) {
    std::strcpy(message, "image too large");
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Files with the Adobe marker are taken to store CMYK inverted, 255 meaning no ink.
  const bool inverted = cmyk && info.saw_Adobe_marker;
  // The row comes from libjpeg's image pool, so destroying info frees it on the error path too.
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                              info.output_width * static_cast<JDIMENSION>(info.output_components), 1);
  while (info.output_scanline < info.output_height) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline.
    auto y = static_cast<int>(info.output_scanline);
    jpeg_read_scanlines(&info, row, 1);
    auto* dest = reinterpret_cast<QRgb*>(out->image.scanLine(y));
    const JSAMPLE* in = row[0];
    for (JDIMENSION x = 0; x < info.output_width; ++x) {
      if (info.out_color_space == JCS_GRAYSCALE) {
        dest[x] = qRgb(in[0], in[0], in[0]);
        in += 1;
      } else if (info.out_color_space == JCS_CMYK) {
        int c = in[0], m = in[1], yy = in[2], k = in[3];
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          yy = 255 - yy;
          k = 255 - k;
        }
        // Here 255 means no ink, so each colour is scaled down by black. Plain values C = 55 and K
        // = 127 become 200 and 128 above, and red is 200 * 128 / 255 = 100.
        dest[x] = qRgb(c * k / 255, m * k / 255, yy * k / 255);
        in += 4;
      } else {
        dest[x] = qRgb(in[0], in[1], in[2]);
        in += 3;
      }
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// Owns the output of jpeg_mem_dest, which is allocated with malloc and therefore released with
// free.
struct Encoded {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  ~Encoded() { std::free(buffer); }
};

// The row buffer and the output belong to the caller, because a long jump out of libjpeg would
// skip destructors of objects made here. The row needs one sample per pixel for grey and three for
// colour.
bool EncodeJpeg(const QImage* image, int quality, bool grayscale, Encoded* out, std::vector<JSAMPLE>* row,
                char* message) {
  jpeg_compress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = ErrorExit;
  errors.pub.output_message = NoOutput;
  if (setjmp(errors.jump) != 0) {
    std::strcpy(message, errors.message);
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // A null buffer with size 0 makes libjpeg allocate the output itself and grow it as needed.
  jpeg_mem_dest(&info, &out->buffer, &out->size);
  info.image_width = static_cast<JDIMENSION>(image->width());
  info.image_height = static_cast<JDIMENSION>(image->height());
  info.input_components = grayscale ? 1 : 3;
  info.in_color_space = grayscale ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so it is set before this call, and the quality after
  // it, since the defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  JSAMPLE* samples = row->data();
  while (info.next_scanline < info.image_height) {
    // The cast relies on the image having 32 bits per pixel.
    const auto* src = reinterpret_cast<const QRgb*>(image->constScanLine(static_cast<int>(info.next_scanline)));
    JSAMPLE* o = samples;
    for (int x = 0; x < image->width(); ++x) {
      QRgb px = src[x];
      if (grayscale) {
        *o++ = static_cast<JSAMPLE>(qGray(px));
      } else {
        *o++ = static_cast<JSAMPLE>(qRed(px));
        *o++ = static_cast<JSAMPLE>(qGreen(px));
        *o++ = static_cast<JSAMPLE>(qBlue(px));
      }
    }
    JSAMPROW rows[1] = {samples};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

[[noreturn]] void JpegError(const char* message) {
  throw EInvalidGraphic(Format(u"JPEG error: %s", {Utf8ToString(message)}));
}

}  // namespace

PLATFORM_CLASS_INFO(TJPEGImage) {}

TJPEGImage::TJPEGImage() : bitmap_(std::make_unique<TBitmap>()) {}
TJPEGImage::~TJPEGImage() = default;

// A JPEG source hands over its data and settings, while pixels from a bitmap or PNG image keep
// this object's own quality and grey setting. Other classes are left to the base class.
void TJPEGImage::Assign(TPersistent* source) {
  if (source == nullptr) {
    data_.clear();
    bitmap_->Assign(nullptr);
    bitmap_current_ = true;
    width_ = height_ = 0;
    Changed();
    return;
  }
  if (auto* jpeg = dynamic_cast<TJPEGImage*>(source)) {
    if (jpeg == this) return;
    quality_ = jpeg->quality_;
    grayscale_ = jpeg->grayscale_;
    data_ = jpeg->data_;
    width_ = jpeg->width_;
    height_ = jpeg->height_;
    bitmap_->Assign(jpeg->bitmap_.get());
    // The flag is copied with the pixels, so an image not yet decoded stays so and is decoded here
    // when needed.
    bitmap_current_ = jpeg->bitmap_current_;
    Changed();
    return;
  }
  TBitmap pixels;
  if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
    pixels.Assign(bitmap);
  } else if (auto* png = dynamic_cast<TPngImage*>(source)) {
    pixels.Assign(png);
  } else {
    inherited::Assign(source);
    return;
  }
  // Old data must go: Compress does nothing while data_ is filled, and saving would write the
  // previous image.
  data_.clear();
  SetBitmapImage(*bitmap_, pixels.impl().image, pf24bit);
  bitmap_current_ = true;
  width_ = bitmap_->Width();
  height_ = bitmap_->Height();
  Changed();
}

void TJPEGImage::AssignTo(TPersistent* dest) {
  if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
    bitmap->Assign(const_cast<TBitmap*>(&Bitmap()));
    return;
  }
  inherited::AssignTo(dest);
}

bool TJPEGImage::Empty() const { return width_ == 0 || height_ == 0; }
int32_t TJPEGImage::Width() const { return width_; }
int32_t TJPEGImage::Height() const { return height_; }

void TJPEGImage::SetWidth(int32_t) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }
void TJPEGImage::SetHeight(int32_t) { throw EInvalidGraphicOperation("Cannot change the size of a JPEG image"); }

// Affects the next encoding only; data already present is not compressed again.
void TJPEGImage::SetCompressionQuality(int32_t value) { quality_ = std::clamp(value, 1, 100); }

void TJPEGImage::SetGrayscale(bool value) {
  if (value == grayscale_) return;
  grayscale_ = value;
  // Only compressed data can be decoded again. Marking assigned pixels stale without it would make
  // Bitmap replace them with an empty image.
  if (!data_.empty()) bitmap_current_ = false;
  Changed();
}

// Const, yet it may fill the mutable cache. When decoding fails it throws with the flag still
// false, so the next call tries again.
const TBitmap& TJPEGImage::Bitmap() const {
  if (!bitmap_current_) {
    Decoded decoded;
    char message[JMSG_LENGTH_MAX] = {};
    if (!data_.empty() && !DecodeJpeg(data_.data(), data_.size(), grayscale_, false, &decoded, message)) {
      JpegError(message);
    }
    SetBitmapImage(*bitmap_, decoded.image, pf24bit);
    bitmap_current_ = true;
  }
  return *bitmap_;
}

void TJPEGImage::Compress() {
  // Existing data is kept as it is, so loading and saving loses no quality.
  if (!data_.empty() || Empty()) return;
  const QImage& image = Bitmap().impl().image;
  Encoded encoded;
  // Three samples per pixel also cover the grey case, which uses one.
  std::vector<JSAMPLE> row(static_cast<size_t>(image.width()) * 3);
  char message[JMSG_LENGTH_MAX] = {};
  if (!EncodeJpeg(&image, quality_, grayscale_, &encoded, &row, message)) JpegError(message);
  data_.assign(encoded.buffer, encoded.buffer + encoded.size);
}

// The header is checked before any member changes, so rejected input leaves the former image
// whole. Damage after the header may show only when Bitmap decodes.
void TJPEGImage::SetData(std::vector<uint8_t> data) {
  Decoded header;
  char message[JMSG_LENGTH_MAX] = {};
  if (data.empty()) JpegError("empty input");
  if (!DecodeJpeg(data.data(), data.size(), false, true, &header, message)) JpegError(message);
  data_ = std::move(data);
  width_ = header.width;
  height_ = header.height;
  bitmap_current_ = false;
  Changed();
}

// Takes everything up to the end of the stream, so nothing may follow the image; ReadData uses a
// stored length instead.
void TJPEGImage::LoadFromStream(TStream& stream) {
  int64_t size = stream.Size() - stream.Position();
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(size, 0)));
  if (size > 0) stream.ReadBuffer(data.data(), size);
  SetData(std::move(data));
}

void TJPEGImage::SaveToStream(TStream& stream) {
  Compress();
  if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TJPEGImage::Draw(TCanvas* canvas, const TRect& rect) {
  const TBitmap& pixels = Bitmap();
  canvas->DrawBitmap(rect, pixels, Rect(0, 0, pixels.Width(), pixels.Height()));
}

void TJPEGImage::ReadData(TStream& stream) {
  int32_t size = 0;
  stream.ReadBuffer(&size, 4);
  // The length is checked against the bytes there before anything is made.
  if (size < 0 || size > stream.Size() - stream.Position()) JpegError("the data length exceeds the bytes left");
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (size > 0) stream.ReadBuffer(data.data(), size);
  SetData(std::move(data));
}

void TJPEGImage::WriteData(TStream& stream) {
  Compress();
  auto size = static_cast<int32_t>(data_.size());
  // The length lets ReadData stop at the end of the image when other data follows. An empty image
  // writes a length of 0.
  stream.WriteBuffer(&size, 4);
  if (size > 0) stream.WriteBuffer(data_.data(), size);
}

}  // namespace platform
