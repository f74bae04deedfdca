// The picture cache of the prepared pages.
#include "report/engine/picture_cache.h"

#include "platform/classes/class_describer.h"
#include "platform/classes/paths.h"
#include "platform/core/exception.h"
#include "platform/core/path_str.h"
#include "platform/graphics/graphic.h"
#include "platform/graphics/picture.h"
#include "report/model/picture_view.h"
#include "report/model/xml_document.h"

namespace report {

// Stores pictures end to end in segment streams and reads them back by number. An entry records
// just a segment and a start offset, so a picture's length comes from where the next one starts or
// the segment ends. That makes order essential: BeginItem appends at the end of the last segment,
// and a picture's bytes must be written before the next item begins. GetPicture limits the
// segment's apparent end while a picture is read. SaveToXML and LoadFromXML keep the entries in
// order, so image indexes stay valid.
PLATFORM_CLASS_INFO(TqvxMemoryStream) {}
PLATFORM_CLASS_INFO(TqvxFileStream) {}
PLATFORM_CLASS_INFO(TqvxCacheList) {}
PLATFORM_CLASS_INFO(TqvxPictureCache) {}

using platform::String;
using platform::TStream;

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

// `count` must not be negative, as it sizes the buffer. Each byte gives two digits, the high half
// first: 63 is 3 * 16 + 15 and becomes "3F".
String qvxStreamToHex(TStream& stream, int64_t count) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  if (count > 0) stream.ReadBuffer(bytes.data(), count);
  String text(static_cast<size_t>(count) * 2, u'0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = kHexDigits[bytes[i] >> 4];
    text[2 * i + 1] = kHexDigits[bytes[i] & 0x0F];
  }
  return text;
}

void qvxHexToStream(const String& text, TStream& stream) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  // An odd digit left at the end is ignored. Decoding "3FAz10" writes the one byte 3F and stops at
  // "Az", without reaching "10".
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = HexValue(text[i]);
    const int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

int64_t TqvxMemoryStream::Seek(int64_t offset, platform::TSeekOrigin origin) {
  // Just the question for the end is answered from FSz. Other seeks go to the base stream, so FSz
  // does not confine reading to one picture.
  if (FSz != 0 && offset == 0 && origin == platform::soEnd) return FSz;
  return platform::TMemoryStream::Seek(offset, origin);
}

int64_t TqvxFileStream::Seek(int64_t offset, platform::TSeekOrigin origin) {
  if (FSz != 0 && offset == 0 && origin == platform::soEnd) return FSz;
  return platform::TFileStream::Seek(offset, origin);
}

TqvxCacheEntry* TqvxCacheList::Add() {
  items_.emplace_back();
  return &items_.back();
}

TqvxPictureCache::TqvxPictureCache() = default;

TqvxPictureCache::~TqvxPictureCache() { Clear(); }

void TqvxPictureCache::Clear() {
  // The streams are closed before their files are deleted below, since a system may refuse to
  // delete an open file.
  for (size_t i = 0; i < segments_.size(); ++i) segments_[i].reset();
  segments_.clear();
  for (const String& name : temp_files_) platform::DeleteFile(name);
  temp_files_.clear();
  items_.Clear();
}

// After Clear there are no segments, so the setting can be changed again.
void TqvxPictureCache::SetUseFileCache(bool value) {
  if (segments_.empty()) use_file_cache_ = value;
}

void TqvxPictureCache::SetTempDir(const String& value) {
  if (segments_.empty()) temp_dir_ = value;
}

void TqvxPictureCache::AddSegment() {
  if (use_file_cache_) {
    String dir = temp_dir_.empty() ? platform::GetTempPath() : temp_dir_;
    dir = platform::IncludeTrailingPathDelimiter(dir);
    const String name = platform::GetTempFileName(dir, u"qvPic");
    // Noted before the file is opened, so that Clear deletes it even if opening throws. The open
    // mode does not create a file; GetTempFileName must have left one.
    temp_files_.push_back(name);
    segments_.push_back(
        std::make_unique<TqvxFileStream>(name, platform::fmOpenReadWrite | platform::fmShareDenyNone));
  } else {
    segments_.push_back(std::make_unique<TqvxMemoryStream>());
  }
}

TStream& TqvxPictureCache::BeginItem() {
  // Size is checked before writing, so a segment may outgrow the limit by its last picture. An
  // offset still starts below 1789569706 and fits in 32 signed bits.
  if (segments_.empty() || segments_.back()->Size() >= kMaxSegmentSize) AddSegment();
  TStream& segment = *segments_.back();
  TqvxCacheEntry* entry = items_.Add();
  entry->Segment = static_cast<int32_t>(segments_.size() - 1);
  entry->Offset = static_cast<int32_t>(segment.Size());
  // Reading moves the position, so it is set to the end again before each write.
  segment.SetPosition(entry->Offset);
  return segment;
}

// With entries at offsets 0 and 500 in a segment of 800 bytes, the lengths are 500 and 300. An
// entry followed by one in another segment also runs to the end of its own.
int64_t TqvxPictureCache::ItemLength(int index) {
  const TqvxCacheEntry entry = *items_.ItemAt(index);
  if (index + 1 < items_.Count()) {
    const TqvxCacheEntry next = *items_.ItemAt(index + 1);
    if (next.Segment == entry.Segment) return int64_t{next.Offset} - entry.Offset;
  }
  return segments_[static_cast<size_t>(entry.Segment)]->Size() - entry.Offset;
}

// `sz` is an end position within the segment, not a picture's length, and 0 lifts the limit. Each
// stream class declares its own FSz, hence the two casts.
void TqvxPictureCache::SetSegmentSize(int segment, uint32_t sz) {
  TStream* stream = segments_[static_cast<size_t>(segment)].get();
  if (auto* memory = dynamic_cast<TqvxMemoryStream*>(stream)) memory->FSz = sz;
  if (auto* file = dynamic_cast<TqvxFileStream*>(stream)) file->FSz = sz;
}

void TqvxPictureCache::AddPicture(TqvxPictureView* picture) {
  platform::TGraphic* graphic = picture->Picture()->Graphic();
  if (graphic == nullptr) {
    picture->SetImageIndex(0);
    return;
  }
  // Taken before BeginItem adds the entry, so the count plus one is that entry's number counted
  // from 1.
  picture->SetImageIndex(items_.Count() + 1);
  TStream& segment = BeginItem();
  graphic->SaveToStream(segment);
}

void TqvxPictureCache::GetPicture(TqvxPictureView* picture) {
  const int index = picture->ImageIndex();
  if (index < 1 || index > items_.Count() || segments_.empty()) {
    picture->Picture()->Assign(nullptr);
    return;
  }
  const TqvxCacheEntry entry = *items_.ItemAt(index - 1);
  const int64_t length = ItemLength(index - 1);
  TStream& segment = *segments_[static_cast<size_t>(entry.Segment)];
  segment.SetPosition(entry.Offset);
  // Set after ItemLength, which asks for the segment's real size and could get the limit instead.
  SetSegmentSize(entry.Segment, static_cast<uint32_t>(entry.Offset + length));
  // Lifts the limit however the function is left, also by an exception not caught below. A limit
  // left in place could give later calls a false end of the segment.
  struct Restore {
    TqvxPictureCache* cache;
    int segment;
    ~Restore() { cache->SetSegmentSize(segment, 0); }
  } restore{this, entry.Segment};
  // Bytes cut short or damaged in a loaded file leave the picture empty, as
  // a number past the cache does, and the page still shows.
  try {
    picture->LoadPictureFromStream(segment, false);
  } catch (const platform::Exception&) {
    picture->Picture()->Assign(nullptr);
  }
}

void TqvxPictureCache::SaveToXML(TqvxXMLItem* item) {
  item->Clear();
  // One rewind per segment is enough: entries lie in order without gaps, so each read ends where
  // the next picture starts.
  for (auto& segment : segments_) segment->SetPosition(0);
  for (int i = 0; i < items_.Count(); ++i) {
    const TqvxCacheEntry entry = *items_.ItemAt(i);
    TStream& segment = *segments_[static_cast<size_t>(entry.Segment)];
    TqvxXMLItem* child = item->Add();
    child->SetName(u"item");
    child->SetText(u"stream=\"" + qvxStreamToHex(segment, ItemLength(i)) + u"\"");
  }
}

void TqvxPictureCache::LoadFromXML(TqvxXMLItem* item) {
  // Starting empty gives the items the numbers 1, 2, 3 in file order, which the image indexes
  // refer to.
  Clear();
  for (int i = 0; i < item->Count(); ++i) {
    // An item whose text yields no bytes still gets an entry, of length 0, so the pictures after
    // it keep their numbers.
    TStream& segment = BeginItem();
    qvxHexToStream(item->ItemAt(i)->PropValue(u"stream"), segment);
  }
}

}  // namespace report
