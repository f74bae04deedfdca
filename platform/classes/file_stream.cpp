/*
 * Reads and writes files through POSIX descriptors and enforces share modes on files opened by
 * name. The TFileStream constructor opens the file, checks the request against a process-wide
 * table keyed by device and inode, takes an flock, records its entry and only then empties a file
 * being created. Release undoes this by erasing the entry and closing the descriptor. The table's
 * mutex is held from the conflict check until the entry is added, so two opens cannot both pass.
 */
#include "platform/classes/file_stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/classes/class_describer.h"
#include "platform/core/sysexcept.h"

namespace platform {

PLATFORM_CLASS_INFO(THandleStream) {}
PLATFORM_CLASS_INFO(TFileStream) {}

// THandleStream

THandleStream::THandleStream(int handle) : handle_(handle) {}

THandleStream::~THandleStream() = default;

// Makes one successful system call at most, so fewer bytes than asked may arrive. A signal that
// interrupts the call restarts it; any other error returns 0, just as end of file does.
std::int64_t THandleStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, SSIZE_MAX));
  ssize_t got;
  do {
    got = ::read(handle_, buffer, n);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? 0 : got;
}

std::int64_t THandleStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // The cap keeps the request within what the ssize_t result can report.
  const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, SSIZE_MAX));
  ssize_t put;
  do {
    put = ::write(handle_, buffer, n);
  } while (put < 0 && errno == EINTR);
  return put < 0 ? 0 : put;
}

std::int64_t THandleStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  return ::lseek(handle_, static_cast<off_t>(offset), whence);
}

void THandleStream::SetSize(std::int64_t new_size) {
  // ftruncate leaves the file position alone, so the seek is what puts it at new_size.
  Seek(new_size, soBeginning);
  if (::ftruncate(handle_, static_cast<off_t>(new_size)) != 0) RaiseLastOSError();
}

// TFileStream

namespace {

// What one open file stream does and lets others do.
struct ShareEntry {
  // Tells apart streams on the same file whose modes are equal, so Release erases its own entry.
  std::uint64_t id;
  bool reads, writes;
  bool lets_read, lets_write;
};

struct ShareTable {
  std::mutex mutex;
  // Keying by device and inode makes two paths or hard links to one file meet in the same range.
  std::multimap<std::pair<dev_t, ino_t>, ShareEntry> entries;
  std::uint64_t next_id = 1;
};

ShareTable& Shares() {
  static ShareTable* table = new ShareTable;  // outlives static destructors
  return *table;
}

// Checked both ways: a new reader that denies writing conflicts with an open writer, even if that
// writer lets others read.
bool Conflicts(const ShareEntry& a, const ShareEntry& b) {
  return (a.reads && !b.lets_read) || (a.writes && !b.lets_write) ||
         (b.reads && !a.lets_read) || (b.writes && !a.lets_write);
}

// Purely lexical beyond the current directory: in /tmp, "a/../b.txt" becomes "/tmp/b.txt" whether
// or not it exists. If the path cannot be made absolute, the name is used as given.
String ExpandedName(const String& file_name) {
  if (file_name.empty()) return file_name;
  std::error_code ec;
  const auto full = std::filesystem::absolute(std::filesystem::path(StringToUtf8(file_name)), ec);
  if (ec) return file_name;
  return Utf8ToString(full.lexically_normal().string());
}

[[noreturn]] void RaiseFileError(bool create, const String& file_name, int error_code) {
  const String name = ExpandedName(file_name);
  const String reason = SysErrorMessage(error_code);
  if (create) throw EFCreateError(u"Cannot create file \"" + name + u"\". " + reason);
  throw EFOpenError(u"Cannot open file \"" + name + u"\". " + reason);
}

}  // namespace

TFileStream::TFileStream(const String& file_name, unsigned mode)
    : THandleStream(-1), file_name_(file_name) {
  const bool create = (mode & fmCreate) == fmCreate;
  // fmCreate has no low bits, which would read as fmOpenRead, so creation sets its access
  // explicitly. fmCreate | fmShareDenyWrite is 0xFF20: read-write access, share 0x20.
  const unsigned access = create ? fmOpenReadWrite : (mode & 0x0F);
  const unsigned share = mode & 0xF0;
  if (access > fmOpenReadWrite || share > fmShareDenyNone) RaiseFileError(create, file_name, EINVAL);

  int flags = O_CLOEXEC | (access == fmOpenRead ? O_RDONLY : access == fmOpenWrite ? O_WRONLY : O_RDWR);
  if (create) flags |= O_CREAT;  // emptied only once the share check passed
  const std::string path = StringToUtf8(file_name);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) RaiseFileError(create, file_name, errno);

  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // errno is saved before close can change it. st starts zeroed, so a failed fstat does not look
    // like a directory.
    const int error_code = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    RaiseFileError(create, file_name, error_code);
  }

  // fmOpenRead | fmShareDenyWrite gives reads and lets_read only: two such streams coexist, but a
  // writer is refused. Compat and exclusive let others do nothing.
  ShareEntry entry{0, access != fmOpenWrite, access != fmOpenRead,
                   share == fmShareDenyWrite || share == fmShareDenyNone,
                   share == fmShareDenyRead || share == fmShareDenyNone};
  const bool exclusive = !entry.lets_read && !entry.lets_write;
  {
    ShareTable& table = Shares();
    std::lock_guard<std::mutex> guard(table.mutex);
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    const auto range = table.entries.equal_range(key);
    bool busy = false;
    for (auto it = range.first; it != range.second && !busy; ++it) busy = Conflicts(it->second, entry);
    // LOCK_NB fails at once instead of waiting with the table's mutex held. The lock knows only
    // shared and exclusive, so the finer modes rest on the table.
    if (!busy && ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) busy = true;
    if (busy) {
      ::close(fd);
      RaiseFileError(create, file_name, EBUSY);
    }
    entry.id = table.next_id++;
    table.entries.emplace(key, entry);
    share_id_ = entry.id;
  }
  // From here on handle_ is valid and Release has something to undo; earlier failures close fd
  // themselves.
  handle_ = fd;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  if (create && ::ftruncate(fd, 0) != 0) {
    const int error_code = errno;
    // A constructor that throws never runs its own destructor, so the entry and descriptor are
    // given up here.
    Release();
    RaiseFileError(true, file_name, error_code);
  }
}

TFileStream::~TFileStream() { Release(); }

void TFileStream::Release() {
  // Makes a second call harmless, since handle_ is set to -1 at the end.
  if (handle_ < 0) return;
  {
    ShareTable& table = Shares();
    std::lock_guard<std::mutex> guard(table.mutex);
    const auto range = table.entries.equal_range(
        std::make_pair(static_cast<dev_t>(device_), static_cast<ino_t>(inode_)));
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second.id == share_id_) {
        table.entries.erase(it);
        break;
      }
    }
  }
  ::close(handle_);  // drops the flock as well
  handle_ = -1;
}

}  // namespace platform
