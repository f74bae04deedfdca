// Streams over a block of memory: TCustomMemoryStream reads and seeks over
// memory it is given, TMemoryStream owns a growing block, TBytesStream keeps
// its block in a TBytes. A seek may go past the end; a later write fills the
// gap with zeroes, as growing by SetSize does.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classes/stream.h"
#include "platform/core/ustring.h"

namespace platform {

using TBytes = std::vector<std::uint8_t>;

class TCustomMemoryStream : public TStream {
  PLATFORM_CLASS(TCustomMemoryStream, TStream)

 public:
  ~TCustomMemoryStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Any position is accepted, even past the end or negative (reads there give
  // 0); a relative seek past either end of the 64-bit range stops there.
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return size_; }

  // Write the whole block, whatever the position.
  void SaveToStream(TStream& stream);
  void SaveToFile(const String& file_name);

  [[nodiscard]] void* Memory() const { return memory_; }

 protected:
  TCustomMemoryStream() = default;
  void SetPointer(void* memory, std::int64_t size);

  void* memory_ = nullptr;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};

class TMemoryStream : public TCustomMemoryStream {
  PLATFORM_CLASS(TMemoryStream, TCustomMemoryStream)

 public:
  TMemoryStream();
  ~TMemoryStream() override;

  // Writes nothing (returns 0) where position + count would pass the 64-bit
  // range; raises EStreamError when the block cannot grow that far.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Keeps the position unless it would lie past the new end.
  void SetSize(std::int64_t new_size) override;
  void Clear();
  // Replace the contents with the whole of `stream` (read from its start).
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const String& file_name);

  [[nodiscard]] std::int64_t Capacity() const { return capacity_; }

 protected:
  // Gives a block of at least `new_capacity` bytes holding the current
  // contents (and may round `new_capacity` up); 0 frees the block.
  virtual void* Realloc(std::int64_t& new_capacity);
  void SetCapacity(std::int64_t new_capacity);
  // Forgets the block without freeing it.
  void DetachMemory();

  std::int64_t capacity_ = 0;
};

// A memory stream whose block is a TBytes. Bytes() is that array: as in the
// class library its length is the capacity, which may exceed Size().
class TBytesStream : public TMemoryStream {
  PLATFORM_CLASS(TBytesStream, TMemoryStream)

 public:
  explicit TBytesStream(TBytes bytes = TBytes());
  ~TBytesStream() override;

  [[nodiscard]] const TBytes& Bytes() const { return bytes_; }

 protected:
  void* Realloc(std::int64_t& new_capacity) override;

 private:
  TBytes bytes_;
};

}  // namespace platform
