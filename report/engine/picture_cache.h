// The picture cache of the prepared pages: the bytes of every picture placed
// on a prepared page, appended to a few large segments (memory streams or
// temporary files) and numbered by ImageIndex (1-based). The prepared-report
// file carries it as a "picturecache" node of hexadecimal items.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/classes/file_stream.h"
#include "platform/classes/memory_stream.h"
#include "platform/classes/object.h"
#include "platform/core/types.h"

namespace report {

class TqvxPictureView;
class TqvxXMLItem;

// Position-based forms; the report model's utilities of these names take a
// whole memory stream.
// The bytes of `count` bytes read from the stream's position as upper-case
// hexadecimal text.
[[nodiscard]] platform::String qvxStreamToHex(platform::TStream& stream, int64_t count);
// Decodes pairs of hexadecimal digits (either case) up to the first pair
// that is not one, writing the bytes at the stream's position.
void qvxHexToStream(const platform::String& text, platform::TStream& stream);

// Segment streams: while FSz is not 0, Seek(0, soEnd) answers FSz without
// moving, so a picture reader sees the end of the picture it reads.
class TqvxMemoryStream : public platform::TMemoryStream {
  PLATFORM_CLASS(TqvxMemoryStream, platform::TMemoryStream)

 public:
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
  uint32_t FSz = 0;
};

class TqvxFileStream : public platform::TFileStream {
  PLATFORM_CLASS(TqvxFileStream, platform::TFileStream)

 public:
  using platform::TFileStream::TFileStream;
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override;
  uint32_t FSz = 0;
};

struct TqvxCacheEntry {
  int32_t Segment = 0;
  int32_t Offset = 0;
};

class TqvxCacheList : public platform::TObject {
  PLATFORM_CLASS(TqvxCacheList, platform::TObject)

 public:
  // Appends an entry and returns it (valid until the next Add).
  TqvxCacheEntry* Add();
  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  [[nodiscard]] TqvxCacheEntry* ItemAt(int index) { return &items_.at(static_cast<size_t>(index)); }
  void Clear() { items_.clear(); }

 private:
  std::vector<TqvxCacheEntry> items_;
};

class TqvxPictureCache : public platform::TObject {
  PLATFORM_CLASS(TqvxPictureCache, platform::TObject)

 public:
  // A segment takes no new entry once it has reached this size.
  static constexpr int64_t kMaxSegmentSize = 1789569706;

  TqvxPictureCache();
  ~TqvxPictureCache() override;

  // Frees every segment (deleting the temporary files) and every entry.
  void Clear();
  // Stores the object's graphic and sets its ImageIndex; without a graphic
  // ImageIndex becomes 0 and nothing is stored.
  void AddPicture(TqvxPictureView* picture);
  // Fills the object's picture from its ImageIndex; an index out of range
  // or bytes that do not read as a picture empty it.
  void GetPicture(TqvxPictureView* picture);
  void SaveToXML(TqvxXMLItem* item);
  void LoadFromXML(TqvxXMLItem* item);
  void AddSegment();

  [[nodiscard]] int Count() const { return items_.Count(); }
  [[nodiscard]] int SegmentCount() const { return static_cast<int>(segments_.size()); }
  [[nodiscard]] TqvxCacheEntry Entry(int index) { return *items_.ItemAt(index); }
  [[nodiscard]] const std::vector<platform::String>& TempFiles() const { return temp_files_; }
  [[nodiscard]] bool UseFileCache() const { return use_file_cache_; }
  // Ignored once a segment exists.
  void SetUseFileCache(bool value);
  [[nodiscard]] const platform::String& TempDir() const { return temp_dir_; }
  // Ignored once a segment exists.
  void SetTempDir(const platform::String& value);

 private:
  // Starts an entry at the end of the last segment and positions it there.
  platform::TStream& BeginItem();
  // Length of entry `index`.
  [[nodiscard]] int64_t ItemLength(int index);
  void SetSegmentSize(int segment, uint32_t sz);

  TqvxCacheList items_;
  std::vector<std::unique_ptr<platform::TStream>> segments_;
  std::vector<platform::String> temp_files_;
  platform::String temp_dir_;
  bool use_file_cache_ = false;
};

}  // namespace report
