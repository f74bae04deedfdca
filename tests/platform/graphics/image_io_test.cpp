// Bitmaps, JPEG and PNG images and pictures: stream and file forms.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/classes/class_describer.h"
#include "platform/classes/class_registry.h"
#include "platform/classes/component.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/jpeg_image.h"
#include "platform/graphics/metafile.h"
#include "platform/graphics/picture.h"
#include "platform/graphics/png_image.h"
#include "tests/platform/classes/scratch_dir.h"
#include "tests/platform/graphics/graphics_test_util.h"

namespace platform {

// A component holding a picture, as picture objects of report layouts do.
class TFramedPicture : public TComponent {
  PLATFORM_CLASS(TFramedPicture, TComponent)

 public:
  explicit TFramedPicture(TComponent* owner) : TComponent(owner) {}
  // The holder owns the picture created by its member initialiser. It deletes it here, so a
  // pointer taken from Picture() dies with the component.
  ~TFramedPicture() override { delete picture_; }
  [[nodiscard]] TPicture* Picture() const { return picture_; }
  // Assign works on the owned object, so picture_ keeps pointing to the same TPicture and the
  // caller keeps ownership of value.
  void SetPicture(TPicture* value) { picture_->Assign(value); }

 private:
  TPicture* picture_ = new TPicture();
};

// The name given here is the one that shows up in object text as "Picture.Data".
PLATFORM_CLASS_INFO(TFramedPicture) { c.Property<&TFramedPicture::Picture, &TFramedPicture::SetPicture>("Picture"); }

namespace {

using testing::SamePixels;

// A 13 x 7 gradient with a red corner.
void Paint(TBitmap& bitmap) {
  bitmap.SetSize(13, 7);
  for (int32_t y = 0; y < 7; ++y) {
    // The factors keep each channel within a byte: red reaches 12 * 19 = 228 and green 6 * 36 =
    // 216, while blue stays at 128.
    for (int32_t x = 0; x < 13; ++x) bitmap.Canvas()->SetPixels(x, y, RGB(x * 19, y * 36, 128));
  }
  // The gradient alone would give RGB(0, 0, 128) here. The red pixel marks the top left, so a
  // flipped or mirrored image fails the comparison.
  bitmap.Canvas()->SetPixels(0, 0, clRed);
}

std::vector<uint8_t> Bytes(TMemoryStream& stream) {
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  // The result is a copy, so bytes taken before a trailer is appended still describe the image
  // alone.
  return std::vector<uint8_t>(p, p + stream.Size());
}

TEST(Bitmap, BmpRoundTripKeepsPixelsAndDepth) {
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    TBitmap bitmap;
    // The depth is chosen before Paint, so the gradient is drawn in the format under test.
    bitmap.SetPixelFormat(format);
    Paint(bitmap);
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    const std::vector<uint8_t> bytes = Bytes(stream);
    // Stops the test before the header bytes are indexed. A BMP has a 14-byte file header and a
    // 40-byte info header, 54 bytes together.
    ASSERT_GE(bytes.size(), 54u);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    // Byte 28 is the low byte of the little-endian bits-per-pixel field. The file is then 54 + 280
    // = 334 bytes at 24 bits and 54 + 364 = 418 at 32, where rows of 52 bytes need no padding.
    EXPECT_EQ(bytes[28], format == pf24bit ? 24 : 32);
    // 13 pixels of 3 bytes make 39, padded to 40 bytes a row.
    EXPECT_EQ(bytes.size(), 54u + (format == pf24bit ? 40u * 7 : 52u * 7));
    const uint8_t trailer[] = {1, 2, 3};
    // The extra bytes follow the image, so a loader that reads to the end of the stream ends 3
    // bytes too far.
    stream.WriteBuffer(trailer, 3);
    stream.SetPosition(0);
    TBitmap loaded;
    loaded.LoadFromStream(stream);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(bytes.size()));  // stops after the file
    EXPECT_EQ(loaded.PixelFormat(), format);
    EXPECT_TRUE(SamePixels(bitmap, loaded));
  }
}

TEST(Bitmap, BadBmpDataRaises) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* why;
  } cases[] = {
      {{'B', 'M', 0, 0}, "too short"},
      {std::vector<uint8_t>(60, 'x'), "no BM"},
  };
  for (const Case& c : cases) {
    TMemoryStream stream;
    // The first case has the right signature but ends inside the headers. The second is longer
    // than the 54 header bytes, so its length cannot be the reason for refusal and the signature
    // must be.
    stream.WriteBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    stream.SetPosition(0);
    TBitmap bitmap;
    EXPECT_THROW(bitmap.LoadFromStream(stream), EInvalidGraphic) << c.why;
  }
  // A header that promises more rows than the file has.
  TBitmap good;
  Paint(good);
  TMemoryStream stream;
  good.SaveToStream(stream);
  // The headers stay whole and still state the full size, but the last rows are gone. At 24 bits
  // the file drops from 334 to 284 bytes, more than one 40-byte row.
  stream.SetSize(stream.Size() - 50);
  stream.SetPosition(0);
  TBitmap bitmap;
  // The base class is accepted here, so the test leaves open which exception reports the missing
  // rows.
  EXPECT_THROW(bitmap.LoadFromStream(stream), Exception);
  // Eight-bit files can be read, as the case table further down shows, yet a bitmap cannot be
  // switched to that format.
  EXPECT_THROW(bitmap.SetPixelFormat(pf8bit), EInvalidGraphic);
}

TEST(Bitmap, ResizingKeepsThePixelsThatFit) {
  TBitmap bitmap;
  Paint(bitmap);
  // Read before the resize, since (12, 6) is the last pixel of the old 13 x 7 area and the one
  // most easily lost.
  TColor corner = bitmap.GetPixel(12, 6);
  bitmap.SetSize(20, 10);
  EXPECT_EQ(bitmap.GetPixel(0, 0), clRed);
  EXPECT_EQ(bitmap.GetPixel(12, 6), corner);
  // (19, 9) lies outside the old area, so it shows the colour that growth fills in.
  EXPECT_EQ(bitmap.GetPixel(19, 9), clWhite);
  // One side of zero is enough to make the bitmap empty.
  bitmap.SetWidth(0);
  EXPECT_TRUE(bitmap.Empty());
}

TEST(JPEGImage, CompressesBitmapsAndDecodesItsData) {
  TBitmap bitmap;
  Paint(bitmap);
  bitmap.Canvas()->SetPixels(0, 0, RGB(0, 0, 128));  // a smooth image: JPEG shares colour between neighbours
  TJPEGImage jpeg;
  jpeg.Assign(&bitmap);
  jpeg.SetCompressionQuality(95);
  TMemoryStream stream;
  jpeg.SaveToStream(stream);
  std::vector<uint8_t> bytes = Bytes(stream);
  ASSERT_GT(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);

  stream.SetPosition(0);
  TJPEGImage loaded;
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.Width(), 13);
  EXPECT_EQ(loaded.Height(), 7);
  const TBitmap& pixels = loaded.Bitmap();
  for (int32_t y = 0; y < 7; ++y) {
    for (int32_t x = 0; x < 13; ++x) {
      int32_t a = bitmap.GetPixel(x, y);
      int32_t b = pixels.GetPixel(x, y);
      // JPEG is lossy even at quality 95, so the channels are compared with a tolerance of 24
      // instead of exactly.
      EXPECT_NEAR(GetRValue(a), GetRValue(b), 24);
      EXPECT_NEAR(GetGValue(a), GetGValue(b), 24);
      EXPECT_NEAR(GetBValue(a), GetBValue(b), 24);
    }
  }
  // The data read is written back unchanged.
  TMemoryStream again;
  // The image has been decoded through Bitmap() by now. Equal bytes show that decoding does not
  // make a later save compress the pixels again.
  loaded.SaveToStream(again);
  EXPECT_EQ(Bytes(again), bytes);
  // A JPEG's size comes from its data. Setting it raises an exception class other than the one
  // used for unreadable data.
  EXPECT_THROW(loaded.SetWidth(5), EInvalidGraphicOperation);

  TJPEGImage grey;
  // The grey setting is made before Assign, so it is in force when the image takes the bitmap and
  // when it is saved.
  grey.SetGrayscale(true);
  grey.Assign(&bitmap);
  const TBitmap& grey_pixels = grey.Bitmap();
  TMemoryStream grey_stream;
  grey.SaveToStream(grey_stream);
  grey_stream.SetPosition(0);
  TJPEGImage colour_reader;  // decoding in colour still gives grey pixels
  colour_reader.LoadFromStream(grey_stream);
  // The source pixel at (6, 3) is RGB(114, 108, 128). Its channels differ, so equal channels after
  // decoding show that the colour was dropped on saving.
  int32_t px = colour_reader.Bitmap().GetPixel(6, 3);
  EXPECT_EQ(GetRValue(px), GetGValue(px));
  EXPECT_EQ(GetGValue(px), GetBValue(px));
  EXPECT_EQ(grey_pixels.Width(), 13);
}

TEST(JPEGImage, LowerQualityGivesLessDataAndBadDataRaises) {
  TBitmap bitmap;
  Paint(bitmap);
  // Growing the painted 13 x 7 bitmap keeps the gradient in the top left corner and leaves the
  // rest white.
  bitmap.SetSize(64, 64);
  auto size_at = [&](int quality) {
    // A new image for each quality keeps data compressed at one setting from being reused for the
    // other.
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(quality);
    jpeg.Assign(&bitmap);
    TMemoryStream stream;
    jpeg.SaveToStream(stream);
    return stream.Size();
  };
  EXPECT_LT(size_at(10), size_at(95));

  // A start marker and a segment whose length field says 16. That count includes its own 2 bytes,
  // so 14 should follow, but the data end after 4.
  const uint8_t broken[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
  TMemoryStream stream;
  stream.WriteBuffer(broken, sizeof broken);
  stream.SetPosition(0);
  TJPEGImage jpeg;
  // Written as try and catch because the message is checked as well as the exception class.
  try {
    jpeg.LoadFromStream(stream);
    FAIL() << "no error";
  } catch (const EInvalidGraphic& e) {
    // rfind from position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(e.Message().rfind(u"JPEG error: ", 0), 0u);
  }
  // A failed load must not leave a half-read image behind.
  EXPECT_TRUE(jpeg.Empty());
}

TEST(PngImage, RoundTripKeepsAlphaAndStopsAfterTheImage) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf32bit);
  Paint(bitmap);
  bitmap.SetAlphaFormat(afDefined);
  TPngImage png;
  png.Assign(&bitmap);
  TMemoryStream stream;
  png.SaveToStream(stream);
  // Taken before the trailer is written, so it is the position at which the loader has to stop.
  const int64_t size = stream.Size();
  const uint8_t trailer[] = {9, 9, 9, 9};
  stream.WriteBuffer(trailer, 4);
  stream.SetPosition(0);
  TPngImage loaded;
  loaded.LoadFromStream(stream);
  EXPECT_EQ(stream.Position(), size);
  EXPECT_TRUE(SamePixels(png.Bitmap(), loaded.Bitmap()));

  // Alpha survives: a half-transparent pixel blends when drawn.
  TBitmap translucent(1, 1);
  translucent.SetPixelFormat(pf32bit);
  translucent.SetAlphaFormat(afDefined);
  TPngImage dot;
  dot.Assign(&translucent);
  TBitmap target(1, 1);
  target.Canvas()->Brush()->SetColor(clBlack);
  target.Canvas()->FillRect(Rect(0, 0, 1, 1));
  target.Canvas()->Draw(0, 0, &dot);
  // The dot was never painted and keeps the white of a new bitmap. Drawn over black it gives pure
  // white only if its alpha still counts as opaque.
  EXPECT_EQ(target.GetPixel(0, 0), clWhite);  // white, opaque

  // The 8-byte PNG signature is complete and is followed by a chunk length and nothing more, so
  // the signature check passes and reading the chunks has to fail.
  const uint8_t junk[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 1};
  TMemoryStream bad;
  bad.WriteBuffer(junk, sizeof junk);
  bad.SetPosition(0);
  EXPECT_THROW(loaded.LoadFromStream(bad), EInvalidGraphic);
}

TEST(Picture, ChoosesTheGraphicClassByTheFirstBytes) {
  TBitmap bitmap;
  Paint(bitmap);
  auto saved = [&](TGraphic& graphic) {
    auto stream = std::make_unique<TMemoryStream>();
    graphic.SaveToStream(*stream);
    // Rewound, so the picture sees the signature bytes first.
    stream->SetPosition(0);
    return stream;
  };
  TJPEGImage jpeg;
  jpeg.Assign(&bitmap);
  TPngImage png;
  png.Assign(&bitmap);
  TMetafile metafile;
  {
    TMetafileCanvas canvas(&metafile);
    // The metafile is given no size of its own, so the 13 x 7 expected below comes from the extent
    // of this one drawing. The block ends the canvas before the metafile is saved.
    canvas.Draw(0, 0, &bitmap);
  }
  struct Case {
    TGraphic* graphic;
    TClass expected;
  } cases[] = {
      {&bitmap, TBitmap::StaticClass()},
      {&jpeg, TJPEGImage::StaticClass()},
      {&png, TPngImage::StaticClass()},
      {&metafile, TMetafile::StaticClass()},
  };
  for (const Case& c : cases) {
    auto stream = saved(*c.graphic);
    TPicture picture;
    picture.LoadFromStream(*stream);
    ASSERT_NE(picture.Graphic(), nullptr);
    // ClassType is compared exactly, where a dynamic_cast would also accept a descendant class.
    EXPECT_EQ(picture.Graphic()->ClassType(), c.expected) << StringToUtf8(c.expected->Name());
    EXPECT_EQ(picture.Width(), 13);
    EXPECT_EQ(picture.Height(), 7);
  }

  TPicture picture;
  picture.Assign(&bitmap);
  const uint8_t random[] = {0x13, 0x37, 0x00, 0x42, 0x99};
  TMemoryStream stream;
  stream.WriteBuffer(random, sizeof random);
  stream.SetPosition(0);
  // These five bytes match no known signature, so the picture has no class to choose.
  EXPECT_THROW(picture.LoadFromStream(stream), EInvalidGraphic);
  // The look at the first bytes is undone on failure, so the caller can still hand the stream to
  // another reader.
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(picture.Width(), 13);  // the picture keeps its graphic
}

TEST(Picture, ChoosesTheGraphicClassByTheFileExtension) {
  testing::ScratchDir dir;
  TBitmap bitmap;
  Paint(bitmap);
  TPicture picture;
  picture.Assign(&bitmap);
  // The upper-case extension shows that case does not matter in the lookup.
  String bmp = Utf8ToString(dir.path() + "/logo.BMP");
  picture.SaveToFile(bmp);
  TPicture loaded;
  loaded.LoadFromFile(bmp);
  EXPECT_EQ(loaded.Graphic()->ClassType(), TBitmap::StaticClass());
  EXPECT_TRUE(SamePixels(bitmap, *loaded.Bitmap()));

  TJPEGImage jpeg;
  jpeg.Assign(&bitmap);
  String jpg = Utf8ToString(dir.path() + "/photo.jpeg");
  jpeg.SaveToFile(jpg);
  loaded.LoadFromFile(jpg);
  EXPECT_EQ(loaded.Graphic()->ClassType(), TJPEGImage::StaticClass());

  try {
    // No such file was written, yet the error names the extension, so the extension is looked up
    // before the file is opened.
    loaded.LoadFromFile(Utf8ToString(dir.path() + "/notes.xyz"));
    FAIL() << "no error";
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), u"Unknown picture file extension (.xyz)");
  }
  // Asking for the bitmap of a JPEG picture replaces it with an empty bitmap.
  loaded.LoadFromFile(jpg);
  EXPECT_TRUE(loaded.Bitmap()->Empty());
}

// A BMP file: the headers, a palette of BGRA entries and the pixel bytes;
// `file_size` goes into bfSize (0: the true size).
std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                         const std::vector<uint8_t>& palette, const std::vector<uint8_t>& pixels,
                         uint32_t file_size = 0) {
  // Fields not set below stay zero, such as the reserved words and the resolution.
  std::vector<uint8_t> b(54, 0);
  // Writes the low n bytes of v, lowest first, so put(14, 40, 4) stores 28 00 00 00. Nothing
  // checks the range: at + n must stay within the 54 header bytes.
  auto put = [&b](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // Pixels start right after the palette, at 54 + 8 = 62 for the two-colour palette used below.
  const auto offset = static_cast<uint32_t>(54 + palette.size());
  b[0] = 'B';
  b[1] = 'M';
  put(2, file_size != 0 ? file_size : offset + static_cast<uint32_t>(pixels.size()), 4);
  put(10, offset, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, bits, 2);
  put(30, compression, 4);
  // Uncompressed data may leave the image size at zero. For RLE data it tells the reader where the
  // codes end, which is why some cases below clear it again.
  put(34, compression != 0 ? static_cast<uint32_t>(pixels.size()) : 0, 4);
  // A palette entry takes 4 bytes, so 8 bytes give a count of 2. Zero would mean the full palette
  // for the depth.
  put(46, static_cast<uint32_t>(palette.size() / 4), 4);
  b.insert(b.end(), palette.begin(), palette.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// A JPEG of 8 x 8 pixels whose frame header claims `width` x `height`.
std::vector<uint8_t> JpegClaiming(uint16_t width, uint16_t height) {
  TBitmap bitmap(8, 8);
  TJPEGImage jpeg;
  jpeg.Assign(&bitmap);
  TMemoryStream stream;
  jpeg.SaveToStream(stream);
  std::vector<uint8_t> bytes = Bytes(stream);
  // Adding to i instead of subtracting from the size avoids unsigned wrap-around on short data and
  // keeps bytes[i + 8] in range.
  for (size_t i = 0; i + 8 < bytes.size(); ++i) {
    // FF C0 starts a baseline frame header. Two length bytes and a precision byte follow, then
    // height and width, high byte first: 9000 is stored as 23 28. The compressed data still hold 8
    // x 8 pixels. Without such a marker the bytes are returned unchanged.
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      bytes[i + 5] = static_cast<uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<uint8_t>(height);
      bytes[i + 7] = static_cast<uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  return bytes;
}

// Empty bitmaps read back as written and draw nothing; a BMP is read by its
// headers whatever bfSize says; JPEG data are refused when their length
// exceeds the bytes there or their pixels exceed the bound of the BMP and
// PNG readers.
TEST(Pictures, EmptyOddAndHugeImagesAreReadByWhatTheyHold) {
  // Object text names its classes, so the graphic classes and the component must be registered
  // before the case that reads text.
  RegisterGraphics();
  RegisterClass(TFramedPicture::StaticClass());
  const std::vector<uint8_t> blue_red = {0xFF, 0, 0, 0, 0, 0, 0xFF, 0};  // palette: 0 blue, 1 red
  struct Case {
    const char* name;
    // A function rather than a finished graphic, so a refusal is thrown inside the loop below and
    // not while the table is being built.
    std::function<std::unique_ptr<TGraphic>()> read;
    int32_t width;   // -1: refused
    int32_t height;
  };
  // With `then`, other bytes follow the picture's and must stay unread.
  auto load = [](std::unique_ptr<TGraphic> graphic, const std::vector<uint8_t>& bytes, bool then = false) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // The length is given because the literal contains zero bytes. It starts with BM, so it could
    // pass for the beginning of another bitmap.
    if (then) stream.WriteBuffer("BM\0\0more", 8);
    stream.SetPosition(0);
    graphic->LoadFromStream(stream);
    if (then) {
      EXPECT_EQ(stream.Position(), static_cast<int64_t>(bytes.size())) << "read past the picture";
    }
    return graphic;
  };
  // The BMP with the 32-bit field at `at` set to `value`.
  auto patched = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    // The vector was passed by value, so the caller's bytes stay as they are.
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    return bytes;
  };
  constexpr size_t kOffsetField = 10;
  constexpr size_t kImageSizeField = 34;
  auto empty = [&](int32_t w, int32_t h) {
    // The returned function outlives this call, so w and h are captured by value. The load lambda
    // lives as long as the test and can be held by reference.
    return [&load, w, h] {
      TBitmap bitmap;
      bitmap.SetSize(w, h);
      TMemoryStream stream;
      bitmap.SaveToStream(stream);
      return load(std::make_unique<TBitmap>(), Bytes(stream));
    };
  };
  const Case cases[] = {
      {"0x0 bitmap", empty(0, 0), 0, 0},
      {"5x0 bitmap", empty(5, 0), 5, 0},
      {"0x3 bitmap", empty(0, 3), 0, 3},
      {"24-bit, bfSize 60 of 70",
       [&] {
         // BMP rows run from the bottom up: blue and red come first, then red and blue, with 2
         // padding bytes a row. With 54 + 16 = 70 bytes in the file, a bfSize of 60 would cut off
         // the top row.
         return load(std::make_unique<TBitmap>(),
                     Bmp(2, 2, 24, 0, {}, {0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}, 60));
       },
       2, 2},
      {"8-bit palette, bfSize 60 of 70",
       [&] { return load(std::make_unique<TBitmap>(), Bmp(2, 2, 8, 0, blue_red, {0, 1, 0, 0, 1, 0, 0, 0}, 60)); }, 2,
       2},
      {"4-bit RLE, bfSize 60 of 70",
       [&] {
         // Each pair is a count and two colour indexes: 2, 0x01 gives blue then red, 0, 0 ends the
         // row, 2, 0x10 gives red then blue, and 0, 1 ends the bitmap.
         return load(std::make_unique<TBitmap>(),
                     Bmp(2, 2, 4, 2, blue_red, {2, 0x01, 0, 0, 2, 0x10, 0, 1}, 60));
       },
       2, 2},
      // Without an image size RLE data end at their end-of-bitmap code; the
      // 8-bit data hold the bytes 00 01 between two runs.
      {"4-bit RLE without image size, other bytes after it",
       [&] {
         return load(std::make_unique<TBitmap>(),
                     patched(Bmp(2, 2, 4, 2, blue_red, {2, 0x01, 0, 0, 2, 0x10, 0, 1}), kImageSizeField, 0), true);
       },
       2, 2},
      {"8-bit RLE without image size, bfSize 60 of 74, other bytes after it",
       [&] {
         // The second and third data bytes are 0 and 1 but belong to different pairs. A plain
         // search for 00 01 would stop there, so the end can be found only by walking the codes
         // two bytes at a time.
         return load(std::make_unique<TBitmap>(),
                     patched(Bmp(2, 2, 8, 1, blue_red, {1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1}, 60), kImageSizeField, 0),
                     true);
       },
       2, 2},
      // An empty bitmap's headers are checked before it is taken as empty.
      {"0x3 bitmap of 7 bits per pixel",
       [&] { return load(std::make_unique<TBitmap>(), Bmp(0, 3, 7, 0, {}, {})); }, -1, 0},
      {"5x0 bitmap of 24 bits RLE-compressed",
       [&] { return load(std::make_unique<TBitmap>(), Bmp(5, 0, 24, 1, {}, {})); }, -1, 0},
      {"5x0 bitmap whose pixels start past its end",
       [&] { return load(std::make_unique<TBitmap>(), patched(Bmp(5, 0, 24, 0, {}, {}), kOffsetField, 90)); }, -1, 0},
      {"JPEG Data record claiming 0x7FFFFFF0 bytes",
       [] {
         const String text = u"object Picture1: TFramedPicture\r\n  Picture.Data = {\r\n"
                             u"    0A544A504547496D616765F0FFFF7FFFD8FFE000104A464946}\r\nend\r\n";
         std::unique_ptr<TComponent> read(ObjectTextToComponent(text));
         // Reached only if the text is accepted. The null result is not used, because the row then
         // fails for lack of an exception.
         return std::unique_ptr<TGraphic>();
       },
       -1, 0},
      {"JPEG claiming 9000 x 9000", [&] { return load(std::make_unique<TJPEGImage>(), JpegClaiming(9000, 9000)); },
       -1, 0},
      {"JPEG claiming 65500 x 65500",
       [&] { return load(std::make_unique<TJPEGImage>(), JpegClaiming(65500, 65500)); }, -1, 0},
      {"JPEG of 8 x 8", [&] { return load(std::make_unique<TJPEGImage>(), JpegClaiming(8, 8)); }, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.width < 0) {
      EXPECT_THROW((void)c.read(), EInvalidGraphic);
      continue;
    }
    std::unique_ptr<TGraphic> graphic;
    try {
      graphic = c.read();
    } catch (const Exception& e) {
      // Reported without ending the test, so the remaining rows still run.
      ADD_FAILURE() << "refused: " << StringToUtf8(e.Message());
      continue;
    }
    EXPECT_EQ(graphic->Width(), c.width);
    EXPECT_EQ(graphic->Height(), c.height);
    EXPECT_EQ(graphic->Empty(), c.width == 0 || c.height == 0);
    TBitmap target(4, 4);
    // The target starts out white, so an empty graphic must leave its 16 pixels white.
    target.Canvas()->StretchDraw(Rect(0, 0, 4, 4), graphic.get());
    if (graphic->Empty()) {
      EXPECT_EQ(testing::CountPixels(target, clWhite), 16);  // nothing drawn
    } else if (c.width == 2) {
      // The rows of width 2 encode the same picture in different ways, so one set of expected
      // pixels serves them: red and blue above blue and red.
      auto* bitmap = dynamic_cast<TBitmap*>(graphic.get());
      ASSERT_NE(bitmap, nullptr);
      EXPECT_EQ(bitmap->GetPixel(0, 0), clRed);
      EXPECT_EQ(bitmap->GetPixel(1, 0), clBlue);
      EXPECT_EQ(bitmap->GetPixel(0, 1), clBlue);
      EXPECT_EQ(bitmap->GetPixel(1, 1), clRed);
    }
  }
}

TEST(Picture, StoredDataCarriesTheClassAndTheImage) {
  RegisterGraphics();
  RegisterClass(TFramedPicture::StaticClass());
  TBitmap bitmap;
  Paint(bitmap);
  for (bool as_jpeg : {false, true}) {
    // Without an owner, nothing else tries to delete this object on the stack.
    TFramedPicture holder(nullptr);
    holder.SetName(u"Picture1");
    if (as_jpeg) {
      TJPEGImage jpeg;
      jpeg.Assign(&bitmap);
      // The jpeg ends with this block while the holder is written later, so the test relies on
      // SetGraphic not keeping the caller's pointer.
      holder.Picture()->SetGraphic(&jpeg);
    } else {
      holder.Picture()->SetGraphic(&bitmap);
    }
    String text = ComponentToObjectText(&holder);
    EXPECT_NE(text.find(u"Picture.Data = {"), String::npos);
    std::unique_ptr<TComponent> read(ObjectTextToComponent(text));
    // The pointer is borrowed from read, which still owns the component.
    auto* copy = dynamic_cast<TFramedPicture*>(read.get());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->Picture()->Graphic(), nullptr);
    EXPECT_EQ(copy->Picture()->Graphic()->ClassType(), holder.Picture()->Graphic()->ClassType());
    EXPECT_EQ(copy->Picture()->Width(), 13);
  }
  TFramedPicture empty(nullptr);
  // A picture without a graphic writes no data at all.
  EXPECT_EQ(ComponentToObjectText(&empty).find(u"Picture.Data"), String::npos);
}

}  // namespace
}  // namespace platform
