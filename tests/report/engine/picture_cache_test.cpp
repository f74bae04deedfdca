// Picture cache: entries in segments, pictures read back by number, the
// hexadecimal "picturecache" node, the file cache and its temporary files.
#include "report/engine/picture_cache.h"

#include <gtest/gtest.h>

#include "platform/classes/memory_stream.h"
#include "platform/classes/paths.h"
#include "platform/core/path_str.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/picture.h"
#include "report/model/picture_view.h"
#include "report/model/xml_document.h"
#include "tests/report/engine/test_report.h"

namespace report::engine_test {
namespace {

using platform::String;

// A picture object holding a bitmap of that size with one red pixel at x.
std::unique_ptr<TqvxPictureView> Picture(int width, int height, int red_x) {
  RegisterEngineTestObjects();
  auto view = std::make_unique<TqvxPictureView>(nullptr);
  platform::TBitmap* bitmap = view->Picture()->Bitmap();
  bitmap->SetSize(width, height);
  // The red pixel marks the content, so a test can check what was read back and not just its size.
  // red_x must lie in 0 to width - 1; Picture(5, 4, 4) uses the last column.
  bitmap->Canvas()->SetPixels(red_x, 0, platform::clRed);
  return view;
}

// Saves the graphic to a scratch stream and measures it, so the offsets and hex lengths expected
// below need no fixed byte counts. The view must already hold a graphic.
int64_t SavedSize(TqvxPictureView* view) {
  platform::TMemoryStream stream;
  view->Picture()->Graphic()->SaveToStream(stream);
  return stream.Size();
}

TEST(PictureCache, PicturesAreNumberedAndReadBack) {
  TqvxPictureCache cache;
  auto empty = std::make_unique<TqvxPictureView>(nullptr);
  empty->SetImageIndex(7);
  // A view without a picture adds no entry, and its old index 7 is reset to 0, which leaves 1 as
  // the first real number.
  cache.AddPicture(empty.get());
  EXPECT_EQ(empty->ImageIndex(), 0);
  EXPECT_EQ(cache.Count(), 0);

  auto a = Picture(3, 2, 0);
  auto b = Picture(5, 4, 4);
  auto c = Picture(1, 1, 0);
  for (auto* view : {a.get(), b.get(), c.get()}) cache.AddPicture(view);
  EXPECT_EQ(a->ImageIndex(), 1);
  EXPECT_EQ(c->ImageIndex(), 3);
  ASSERT_EQ(cache.Count(), 3);
  EXPECT_EQ(cache.SegmentCount(), 1);
  // Entries lie back to back in the one segment, each offset being the sum of the saved sizes
  // before it. Entry counts from 0 but ImageIndex from 1, so Entry(1) belongs to image 2.
  EXPECT_EQ(cache.Entry(0).Offset, 0);
  EXPECT_EQ(cache.Entry(1).Offset, SavedSize(a.get()));
  EXPECT_EQ(cache.Entry(2).Offset, SavedSize(a.get()) + SavedSize(b.get()));

  auto out = std::make_unique<TqvxPictureView>(nullptr);
  out->SetImageIndex(2);
  cache.GetPicture(out.get());
  ASSERT_NE(out->Picture()->Graphic(), nullptr);
  EXPECT_EQ(out->Picture()->Width(), 5);
  EXPECT_EQ(out->Picture()->Height(), 4);
  EXPECT_EQ(out->Picture()->Bitmap()->Canvas()->Pixels(4, 0), platform::clRed);
  out->SetImageIndex(3);
  cache.GetPicture(out.get());
  EXPECT_EQ(out->Picture()->Width(), 1);

  // Valid numbers here are 1 to 3. The view still holds image 3 when index 0 is tried, so a number
  // out of range has to empty the view, not leave the last picture in it.
  for (int index : {0, 4, -1}) {
    out->SetImageIndex(index);
    cache.GetPicture(out.get());
    EXPECT_EQ(out->Picture()->Graphic(), nullptr) << index;
  }
}

TEST(PictureCache, XmlNodeReproducesTheEntries) {
  TqvxPictureCache cache;
  auto a = Picture(3, 2, 1);
  auto b = Picture(2, 2, 0);
  cache.AddPicture(a.get());
  cache.AddPicture(b.get());
  TqvxXMLItem node;
  // Saving must replace what the node held: if this child stayed, the count would be 3.
  node.Add()->SetName(u"stale");
  cache.SaveToXML(&node);
  ASSERT_EQ(node.Count(), 2);
  EXPECT_EQ(node.ItemAt(0)->Name(), u"item");
  const String hex = node.ItemAt(0)->PropValue(u"stream");
  // 42 4D is "BM", the signature that opens a BMP file, so the picture's bytes start at once with
  // no header before them. Each byte takes two digits.
  EXPECT_EQ(hex.substr(0, 4), u"424D");
  EXPECT_EQ(static_cast<int64_t>(hex.size()), 2 * SavedSize(a.get()));

  TqvxPictureCache loaded;
  // Set before loading, because the mode can't change once a segment exists.
  loaded.SetUseFileCache(true);
  loaded.LoadFromXML(&node);
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded.Entry(1).Offset, cache.Entry(1).Offset);
  TqvxXMLItem again;
  loaded.SaveToXML(&again);
  EXPECT_EQ(again.ItemAt(0)->Text(), node.ItemAt(0)->Text());
  EXPECT_EQ(again.ItemAt(1)->Text(), node.ItemAt(1)->Text());
  auto out = std::make_unique<TqvxPictureView>(nullptr);
  out->SetImageIndex(1);
  loaded.GetPicture(out.get());
  EXPECT_EQ(out->Picture()->Bitmap()->Canvas()->Pixels(1, 0), platform::clRed);
}

TEST(PictureCache, HexDecodingTakesEitherCaseAndStopsAtABadPair) {
  platform::TMemoryStream memory;
  platform::TStream& stream = memory;
  // Decoding appends after this byte: 0a and Ff give two more, 7G ends it and 12 is not read, so
  // the size is 3.
  stream.WriteBuffer("\x01", 1);
  qvxHexToStream(u"0aFf7G12", stream);
  ASSERT_EQ(stream.Size(), 3);
  stream.SetPosition(1);
  EXPECT_EQ(qvxStreamToHex(stream, 2), u"0AFF");
}

TEST(PictureCache, FileCacheKeepsItsFilesUntilCleared) {
  // The trailing delimiter makes dir.size() the index where the bare file name starts.
  const String dir = platform::IncludeTrailingPathDelimiter(platform::GetTempPath());
  TqvxPictureCache cache;
  cache.SetUseFileCache(true);
  cache.SetTempDir(dir);
  auto a = Picture(2, 2, 0);
  cache.AddPicture(a.get());
  cache.SetUseFileCache(false);  // too late: a segment exists
  EXPECT_TRUE(cache.UseFileCache());
  ASSERT_EQ(cache.TempFiles().size(), 1u);
  const String file = cache.TempFiles()[0];
  EXPECT_TRUE(platform::FileExists(file));
  // The platform's temporary names keep three letters of the prefix.
  EXPECT_EQ(file.substr(dir.size(), 3), u"qvP");
  auto out = std::make_unique<TqvxPictureView>(nullptr);
  out->SetImageIndex(1);
  cache.GetPicture(out.get());
  EXPECT_EQ(out->Picture()->Width(), 2);
  cache.Clear();
  EXPECT_FALSE(platform::FileExists(file));
  EXPECT_EQ(cache.Count(), 0);
}

}  // namespace
}  // namespace report::engine_test
