// TqvxSafeFile: an export's output file, written as a new file beside the
// target and renamed over it only when complete, so a failed export never
// leaves a truncated file that looks complete.
#pragma once

#include <memory>
#include <string>

#include "platform/core/ustring.h"

namespace platform {
class TStream;
}

namespace report {

class TqvxSafeFile {
 public:
  // Raises EFCreateError naming `file_name` when the folder takes no new file.
  explicit TqvxSafeFile(const platform::String& file_name);
  // Removes the new file unless committed.
  ~TqvxSafeFile();
  TqvxSafeFile(const TqvxSafeFile&) = delete;
  TqvxSafeFile& operator=(const TqvxSafeFile&) = delete;

  [[nodiscard]] platform::TStream& Stream() { return *stream_; }
  // Flushes the new file to disk and puts it in the target's place; raises
  // EWriteError when that fails (the target is then left as it was).
  void Commit();

 private:
  platform::String file_name_;
  std::string temp_;
  std::unique_ptr<platform::TStream> stream_;
};

}  // namespace report
