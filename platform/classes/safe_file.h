// TSafeFile: a user's file written as a new file beside the target and put
// in its place only when complete (flushed to disk, then renamed), so a full
// disk or a failed writer never leaves the old file truncated or a fragment
// that looks complete. A failed or abandoned write leaves the target as it
// was and no temporary file behind.
#pragma once

#include <memory>
#include <string>

#include "platform/core/ustring.h"

namespace platform {

class TStream;

class TSafeFile {
 public:
  // Raises EFCreateError naming `file_name` when the folder takes no new
  // file, or when the target may not be written (no write permission for
  // this user, or none for anybody: root too keeps off a read-only file).
  // A target that exists and is no regular file (a device, a pipe) is
  // written directly: there is nothing to rename over it.
  explicit TSafeFile(const String& file_name);
  // Discards the new file unless committed.
  ~TSafeFile();
  TSafeFile(const TSafeFile&) = delete;
  TSafeFile& operator=(const TSafeFile&) = delete;

  // Where the content goes; a failed write raises EWriteError naming the
  // target. Valid until Commit or Discard.
  [[nodiscard]] TStream& Stream() { return *stream_; }
  [[nodiscard]] const String& FileName() const { return file_name_; }
  // Flushes the new file to disk and puts it in the target's place; raises
  // EWriteError naming the target when that fails (the target is then left
  // as it was and the new file removed).
  void Commit();
  // Closes and removes the new file; the target stays as it was. Harmless
  // after Commit or a previous Discard.
  void Discard() noexcept;

 private:
  String file_name_;
  std::string target_;  // UTF-8, symbolic links resolved
  std::string temp_;    // UTF-8; empty once committed or discarded, or when writing directly
  std::unique_ptr<TStream> stream_;
};

}  // namespace platform
