// TBlob's stream and file transfers, kept apart so that the blob core does
// not depend on the class library's streams.
#include "dataaccess/common/blob.h"

#include <algorithm>
#include <vector>

#include "platform/classes/file_stream.h"
#include "platform/classes/safe_file.h"
#include "platform/classes/stream.h"

namespace dataaccess {

void TBlob::LoadFromStream(platform::TStream& stream) {
  Clear();
  stream.Seek(0, platform::soBeginning);
  // PieceSize can be set to 0; without the one-byte minimum the first Read would ask for nothing
  // and the loop would end with an empty blob.
  std::vector<uint8_t> chunk(std::max<uint32_t>(PieceSize(), 1));
  uint32_t position = 0;
  for (;;) {
    const int64_t n = stream.Read(chunk.data(), static_cast<int64_t>(chunk.size()));
    if (n <= 0) break;
    Write(position, static_cast<uint32_t>(n), chunk.data());
    position += static_cast<uint32_t>(n);
  }
}

void TBlob::SaveToStream(platform::TStream& stream) {
  stream.SetSize(0);
  // At least one byte, because a count of 0 asks the blob data's Read for all the rest.
  std::vector<uint8_t> chunk(std::max<uint32_t>(PieceSize(), 1));
  uint32_t position = 0;
  for (;;) {
    const uint32_t n = Read(position, static_cast<uint32_t>(chunk.size()), chunk.data());
    if (n == 0) break;
    stream.WriteBuffer(chunk.data(), n);
    position += n;
  }
}

void TBlob::LoadFromFile(const String& file_name) {
  // Opened before LoadFromStream clears the blob, so an exception while opening leaves the old
  // content in place.
  platform::TFileStream stream(file_name, platform::fmOpenRead | platform::fmShareDenyWrite);
  LoadFromStream(stream);
}

void TBlob::SaveToFile(const String& file_name) {
  platform::TSafeFile file(file_name);
  SaveToStream(file.Stream());
  // Reached only after the whole content is written; an exception in SaveToStream skips it.
  file.Commit();
}

}  // namespace dataaccess
