// Streams over operating-system files: THandleStream over a descriptor it
// does not own, TFileStream opening a file by name with the class library's
// open and share modes. Offsets are 64-bit. Share modes are enforced between
// the file streams of this process (the other platform's rules: each open
// states what it does and what it lets others do) and, for other processes
// that cooperate, with advisory flock locks: a stream that denies everything
// holds an exclusive lock, any other a shared one.
#pragma once

#include <cstdint>

#include "platform/classes/stream.h"
#include "platform/core/ustring.h"

namespace platform {

// Open modes: one access mode ORed with one share mode, or fmCreate (which
// may also be ORed with a share mode).
constexpr unsigned fmCreate = 0xFF00;
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;  // treated as exclusive
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;

class THandleStream : public TStream {
  PLATFORM_CLASS(THandleStream, TStream)

 public:
  // The descriptor stays open when the stream goes.
  explicit THandleStream(int handle);
  ~THandleStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  // Moves to new_size and cuts or extends the file there (extension reads
  // as zeroes); failure raises EOSError.
  void SetSize(std::int64_t new_size) override;

  [[nodiscard]] int Handle() const { return handle_; }

 protected:
  int handle_;
};

class TFileStream : public THandleStream {
  PLATFORM_CLASS(TFileStream, THandleStream)

 public:
  // fmCreate creates or empties the file and opens it for reading and
  // writing; failure raises EFCreateError "Cannot create file "<name>".
  // <reason>". Other modes open an existing file; failure raises
  // EFOpenError "Cannot open file "<name>". <reason>". The name is given
  // expanded to a full path; a share conflict reads "Device or resource busy".
  TFileStream(const String& file_name, unsigned mode);
  ~TFileStream() override;

  [[nodiscard]] const String& FileName() const { return file_name_; }

 private:
  void Release();

  String file_name_;
  std::uint64_t share_id_ = 0;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

}  // namespace platform
