// Temporary file in the target's folder, fsync and rename.
#include "report/export/safe_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/classes/file_stream.h"
#include "platform/core/path_str.h"
#include "platform/core/sysexcept.h"

namespace report {

// Writes an export to a uniquely named temporary file and renames it over the target in Commit. A
// non-empty temp_ means there is still a file to remove, so it is cleared once the file is gone or
// renamed, and the destructor unlinks what remains. Commit closes the stream, so Stream must not
// be called after it.
TqvxSafeFile::TqvxSafeFile(const platform::String& file_name) : file_name_(file_name) {
  const std::string dir = platform::StringToUtf8(platform::ExtractFilePath(file_name));
  temp_ = (dir.empty() ? std::string("./") : dir) + ".qv-export-XXXXXX";
  const int fd = ::mkstemp(temp_.data());
  if (fd < 0) {
    const int error = errno;
    temp_.clear();
    throw platform::EFCreateError(u"Cannot create file \"" + file_name + u"\". " + platform::SysErrorMessage(error));
  }
  ::close(fd);
  try {
    stream_ = std::make_unique<platform::TFileStream>(platform::Utf8ToString(temp_), platform::fmOpenReadWrite);
  } catch (...) {
    ::unlink(temp_.c_str());
    temp_.clear();
    throw;
  }
}

TqvxSafeFile::~TqvxSafeFile() {
  stream_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void TqvxSafeFile::Commit() {
  auto* file = static_cast<platform::TFileStream*>(stream_.get());
  // Saves errno before closing the stream, which may overwrite it.
  const int error = ::fsync(file->Handle()) == 0 ? 0 : errno;
  stream_.reset();
  if (error == 0) {
    // The mask can only be read by setting it. mkstemp gives mode 0600; with mask 022 the file
    // becomes 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp_.c_str(), 0666 & ~mask);
  }
  const std::string target = platform::StringToUtf8(file_name_);
  if (error != 0 || ::rename(temp_.c_str(), target.c_str()) != 0) {
    const int reason = error != 0 ? error : errno;
    throw platform::EWriteError(u"Cannot write the file \"" + file_name_ + u"\": " +
                                platform::SysErrorMessage(reason));
  }
  temp_.clear();
}

}  // namespace report
