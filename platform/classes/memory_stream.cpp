/*
 * Implements streams over one block of memory, tracked by a pointer, a size and a position.
 * Reading, seeking and saving need only those three; the writable streams add a capacity, which
 * may exceed the size. Growth runs from Write or SetSize through SetCapacity to the virtual
 * Realloc, which uses either the C heap or a byte array. Realloc only supplies the block, and
 * SetCapacity then records it.
 */
#include "platform/classes/memory_stream.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "platform/classes/class_describer.h"
#include "platform/classes/file_stream.h"
#include "platform/classes/safe_file.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

constexpr std::int64_t kMemoryDelta = 0x2000;
constexpr std::int64_t kMaxPosition = std::numeric_limits<std::int64_t>::max();

[[noreturn]] void OutOfMemory() { throw EStreamError(u"Out of memory while expanding memory stream"); }

// Physical memory and swap together: a block is filled with zeroes as it
// grows, so one larger than that can never be had. Asking the allocator
// for it may end the process rather than fail (sanitizers, the OOM killer).
std::int64_t MemoryBound() {
  static const std::int64_t bound = [] {
    struct sysinfo info {};
    // Without the figures no bound applies, and a failed allocation is what reports the shortage.
    if (::sysinfo(&info) != 0) return kMaxPosition;
    // 128 bits keep the product of memory and unit size from overflowing before it is capped.
    const auto unit = static_cast<unsigned __int128>(info.mem_unit);
    const unsigned __int128 total = (static_cast<unsigned __int128>(info.totalram) + info.totalswap) * unit;
    return total > static_cast<unsigned __int128>(kMaxPosition) ? kMaxPosition : static_cast<std::int64_t>(total);
  }();
  return bound;
}

std::int64_t RoundUp(std::int64_t capacity) {
  // Checked first, as the addition below could overflow. The mask works because the step is a
  // power of two: 1 and 8192 both give 8192, 8193 gives 16384.
  if (capacity > kMaxPosition - (kMemoryDelta - 1)) OutOfMemory();
  return (capacity + (kMemoryDelta - 1)) & ~(kMemoryDelta - 1);
}

// `base` + `offset`, held at the ends of the range: such a position moves nothing.
std::int64_t SaturatedAdd(std::int64_t base, std::int64_t offset) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(base, offset, &sum)) return sum;
  // A sum can only overflow in the direction of the offset, so its sign picks the end.
  return offset < 0 ? std::numeric_limits<std::int64_t>::min() : kMaxPosition;
}

unsigned char* At(void* memory, std::int64_t offset) {
  return static_cast<unsigned char*>(memory) + offset;
}

}  // namespace

PLATFORM_CLASS_INFO(TCustomMemoryStream) {}
PLATFORM_CLASS_INFO(TMemoryStream) {}
PLATFORM_CLASS_INFO(TBytesStream) {}

// TCustomMemoryStream

TCustomMemoryStream::~TCustomMemoryStream() = default;

void TCustomMemoryStream::SetPointer(void* memory, std::int64_t size) {
  memory_ = memory;
  size_ = size;
}

std::int64_t TCustomMemoryStream::Read(void* buffer, std::int64_t count) {
  // Seek can leave the position before the start or past the end. Past the end the difference
  // below is negative and nothing is read; with size 10, position 8 and count 5, two bytes are.
  if (position_ < 0 || count <= 0) return 0;
  const std::int64_t n = std::min(size_ - position_, count);
  if (n <= 0) return 0;
  std::memcpy(buffer, At(memory_, position_), static_cast<std::size_t>(n));
  position_ += n;
  return n;
}

std::int64_t TCustomMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning: position_ = offset; break;
    case soCurrent: position_ = SaturatedAdd(position_, offset); break;
    case soEnd: position_ = SaturatedAdd(size_, offset); break;
  }
  return position_;
}

void TCustomMemoryStream::SaveToStream(TStream& stream) {
  // Writes the whole block whatever the position, and leaves the position alone.
  if (size_ != 0) stream.WriteBuffer(memory_, size_);
}

void TCustomMemoryStream::SaveToFile(const String& file_name) {
  TSafeFile file(file_name);
  SaveToStream(file.Stream());
  // Reached only when the whole block was written; an exception above skips it.
  file.Commit();
}

// TMemoryStream

TMemoryStream::TMemoryStream() = default;

TMemoryStream::~TMemoryStream() { Clear(); }

void* TMemoryStream::Realloc(std::int64_t& new_capacity) {
  // The rounded value goes back through the reference, so that SetCapacity records the real
  // capacity.
  if (new_capacity > 0) new_capacity = RoundUp(new_capacity);
  if (new_capacity == capacity_) return memory_;
  if (new_capacity == 0) {
    std::free(memory_);
    return nullptr;
  }
  if (new_capacity > MemoryBound()) OutOfMemory();
  void* block = std::realloc(memory_, static_cast<std::size_t>(new_capacity));
  // A failed realloc leaves the old block valid, and the throw comes before memory_ or capacity_
  // change, so the stream keeps its contents.
  if (!block) OutOfMemory();
  return block;
}

void TMemoryStream::SetCapacity(std::int64_t new_capacity) {
  memory_ = Realloc(new_capacity);
  capacity_ = new_capacity;
}

void TMemoryStream::DetachMemory() {
  // Forgets the block without freeing it, for an owner that frees it by other means.
  memory_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (position_ < 0 || count <= 0 || count > kMaxPosition - position_) return 0;
  const std::int64_t end = position_ + count;
  if (end > size_) {
    // Growing by at least half keeps repeated small writes from reallocating each time. With
    // capacity 8192 and end 8200 the request is 12288, which Realloc rounds to 16384.
    if (end > capacity_) SetCapacity(std::max(end, capacity_ + capacity_ / 2));
    // A write past the end leaves a gap that may hold stale bytes: with size 4 and position 10,
    // bytes 4 to 9 are cleared.
    if (position_ > size_) std::memset(At(memory_, size_), 0, static_cast<std::size_t>(position_ - size_));
    size_ = end;
  }
  std::memcpy(At(memory_, position_), buffer, static_cast<std::size_t>(count));
  position_ = end;
  return count;
}

void TMemoryStream::SetSize(std::int64_t new_size) {
  if (new_size < 0) throw EArgumentOutOfRangeException(u"Argument out of range");
  const std::int64_t old_position = position_;
  // Must precede the clearing below, which writes into the new block.
  SetCapacity(new_size);
  if (new_size > size_) std::memset(At(memory_, size_), 0, static_cast<std::size_t>(new_size - size_));
  size_ = new_size;
  // A position beyond the new end moves to it; any other stays.
  if (old_position > new_size) Seek(0, soEnd);
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  size_ = 0;
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  // Loading from itself would resize the very data being copied.
  if (&stream == this) return;
  stream.SetPosition(0);
  const std::int64_t count = stream.Size();
  SetSize(count);
  // Fills the block directly rather than through Write, so this stream's position does not
  // advance.
  if (count != 0) stream.ReadBuffer(memory_, count);
}

void TMemoryStream::LoadFromFile(const String& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

// TBytesStream

TBytesStream::TBytesStream(TBytes bytes) : bytes_(std::move(bytes)) {
  // The parameter has been moved from by now, so pointer and length come from the member. The
  // capacity is the exact array length, not rounded.
  SetPointer(bytes_.data(), static_cast<std::int64_t>(bytes_.size()));
  capacity_ = static_cast<std::int64_t>(bytes_.size());
}

// The array frees its own memory. Detaching leaves capacity 0 and a null pointer, so the Clear in
// the base destructor finds nothing to free.
TBytesStream::~TBytesStream() { DetachMemory(); }

void* TBytesStream::Realloc(std::int64_t& new_capacity) {
  // A request equal to the current size is not rounded, which trims the array to exactly the
  // stream's bytes. Otherwise the array is as long as the capacity: growing from 10 to 20 bytes
  // makes it 8192 long.
  if (new_capacity > 0 && new_capacity != size_) new_capacity = RoundUp(new_capacity);
  if (new_capacity > MemoryBound()) OutOfMemory();
  // A block the array cannot get is the stream's error, as for TMemoryStream;
  // the array keeps its contents.
  try {
    bytes_.resize(static_cast<std::size_t>(new_capacity));
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  } catch (const std::length_error&) {
    OutOfMemory();
  }
  // Fetched after the resize, which may have moved the array.
  return bytes_.data();
}

}  // namespace platform
