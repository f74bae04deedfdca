/*
 * Builds whole-buffer transfers, copying between streams and the size query out of the Read, Write
 * and Seek that a derived stream supplies. CopyFrom moves its data through ReadBuffer and
 * WriteBuffer, so a short transfer on either side ends it with an exception, and the blocks
 * already written stay written.
 */
#include "platform/classes/stream.h"

#include <algorithm>
#include <memory>

#include "platform/classes/class_describer.h"
#include "platform/core/sysexcept.h"

namespace platform {

PLATFORM_CLASS_INFO(TStream) {}

TStream::~TStream() = default;

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t n = Read(p + done, count - done);
    if (n <= 0) throw EReadError(u"Stream read error");
    done += n;
  }
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t n = Write(p + done, count - done);
    if (n <= 0) throw EWriteError(u"Stream write error");
    done += n;
  }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count <= 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr std::int64_t kMaxBuffer = 256 * 1024;
  const std::int64_t buffer_size = std::min(count, kMaxBuffer);
  if (buffer_size <= 0) return 0;
  auto buffer = std::make_unique<unsigned char[]>(static_cast<std::size_t>(buffer_size));
  std::int64_t left = count;
  while (left > 0) {
    // The last round takes what is left: 600 KiB go over as 256, 256 and 88 KiB.
    const std::int64_t n = std::min(left, buffer_size);
    source.ReadBuffer(buffer.get(), n);
    WriteBuffer(buffer.get(), n);
    left -= n;
  }
  return count;
}

std::int64_t TStream::Size() {
  // The size is found by moving to the end, so the position is noted first and restored afterwards
  // for a caller in the middle of its data.
  const std::int64_t position = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::SetSize(std::int64_t new_size) {}

}  // namespace platform
