// The class library's abstract byte stream: Read/Write returning the counts
// moved, 64-bit Seek, Position and Size, the *Buffer forms that raise
// EReadError/EWriteError on a short transfer, and CopyFrom. File, memory,
// string and embedded-data streams derive from it.
#pragma once

#include <cstdint>

#include "platform/classes/object.h"

namespace platform {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
  PLATFORM_CLASS(TStream, TObject)

 public:
  ~TStream() override;

  // Bytes read: fewer than `count` at the end of the data, 0 on failure.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Bytes written: fewer than `count` when the stream cannot take them.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // The new position, or -1 when the stream cannot move there.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

  // Raise EReadError "Stream read error" / EWriteError "Stream write error"
  // unless all `count` bytes were moved.
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);

  // Copies `count` bytes from the source's position; a count of 0 (or less)
  // copies the whole source from its start. Returns the bytes copied; a
  // source that ends early raises EReadError.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
  virtual std::int64_t Size();
  // Does nothing here; streams that can be resized override it.
  virtual void SetSize(std::int64_t new_size);

 protected:
  TStream() = default;
};

}  // namespace platform
