// Temporary file in the target's folder, fsync, rename, fsync of the folder.
#include "platform/classes/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/classes/file_stream.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

String WriteFailure(const String& file_name, int error) {
  return u"Cannot write the file \"" + file_name + u"\": " + SysErrorMessage(error);
}

// The new file's stream: owns its descriptor, and a short write is an
// error that names the target and says why.
class TSafeFileStream final : public THandleStream {
 public:
  TSafeFileStream(int handle, const String& file_name) : THandleStream(handle), file_name_(file_name) {}
  ~TSafeFileStream() override { Close(); }

  std::int64_t Write(const void* buffer, std::int64_t count) override {
    std::int64_t done = 0;
    while (done < count) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count - done, SSIZE_MAX));
      const ssize_t put = ::write(handle_, static_cast<const char*>(buffer) + done, n);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) throw EWriteError(WriteFailure(file_name_, put < 0 ? errno : ENOSPC));
      done += put;
    }
    return done;
  }

  // 0, or the errno of a failed flush or close.
  int SyncAndClose() {
    const bool regular = [&] {
      struct stat st {};
      return ::fstat(handle_, &st) == 0 && S_ISREG(st.st_mode);
    }();
    int error = regular && ::fsync(handle_) != 0 ? errno : 0;
    if (::close(handle_) != 0 && error == 0) error = errno;
    handle_ = -1;
    return error;
  }

  void Close() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
  }

 private:
  String file_name_;
};

// The folder part of a UTF-8 path, "." for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // the rename is done; a folder that cannot be synced changes nothing
  ::close(fd);
}

}  // namespace

TSafeFile::TSafeFile(const String& file_name) : file_name_(file_name), target_(StringToUtf8(file_name)) {
  const auto create_failure = [&](int error) {
    return EFCreateError(u"Cannot create file \"" + file_name_ + u"\". " + SysErrorMessage(error));
  };
  // Through a symbolic link the file it names is replaced, not the link.
  if (char* real = ::realpath(target_.c_str(), nullptr)) {
    target_ = real;
    std::free(real);
  }
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  // A file that may not be written is not replaced either: the rename would
  // get round its permissions. Root may write anything, but not a file
  // nobody may write.
  if (exists && S_ISREG(st.st_mode)) {
    constexpr mode_t kAnyWrite = S_IWUSR | S_IWGRP | S_IWOTH;
    if ((st.st_mode & kAnyWrite) == 0) throw create_failure(EACCES);
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) throw create_failure(errno);
  }
  if (exists && !S_ISREG(st.st_mode)) {
    const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) throw create_failure(errno);
    stream_ = std::make_unique<TSafeFileStream>(fd, file_name_);
    return;
  }
  temp_ = FolderOf(target_) + "/.kvd-save-XXXXXX";
  const int fd = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    temp_.clear();
    throw create_failure(error);
  }
  stream_ = std::make_unique<TSafeFileStream>(fd, file_name_);
}

TSafeFile::~TSafeFile() { Discard(); }

void TSafeFile::Discard() noexcept {
  stream_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

void TSafeFile::Commit() {
  auto* file = static_cast<TSafeFileStream*>(stream_.get());
  PLATFORM_ASSERT(file != nullptr);
  const int error = file->SyncAndClose();
  stream_.reset();
  if (error != 0) {
    Discard();
    throw EWriteError(WriteFailure(file_name_, error));
  }
  if (temp_.empty()) return;  // written directly
  // The new file gets the old one's permissions, or what a new file would.
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) {
    ::chmod(temp_.c_str(), st.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp_.c_str(), 0666 & ~mask);
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int reason = errno;
    Discard();
    throw EWriteError(WriteFailure(file_name_, reason));
  }
  temp_.clear();
  SyncFolder(FolderOf(target_));
}

}  // namespace platform
