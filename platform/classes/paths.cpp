/*
 * Maps drive-letter paths to Linux paths and wraps the system's file, environment and process
 * calls. MapPath resolves a path below the directory that DriveRoot gives for its letter.
 * DriveRoot looks in the environment, then in the roots kept by SetDriveRoot under a mutex, then
 * falls back to the user's data directory. The file functions take names as they are and do not
 * call MapPath, so a drive-letter path has to be mapped first.
 */
#include "platform/classes/paths.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/sysexcept.h"

namespace platform {

namespace {

std::mutex g_roots_mutex;
std::map<char16_t, String> g_roots;  // upper-case letter -> root

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

char16_t UpperLetter(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// A lone "/" is kept, since removing it would leave an empty path.
String WithoutTrailingSlash(String s) {
  while (s.size() > 1 && s.back() == u'/') s.pop_back();
  return s;
}

String HomeDir() {
  const char* home = getenv("HOME");
  return Utf8ToString(home && *home ? home : "/");
}

std::string Utf8(const String& s) { return StringToUtf8(s); }

}  // namespace

// `drive` must be a letter; MapPath checks that before it calls. The environment variable,
// KVD_DRIVE_C for drive C, wins over a root stored by SetDriveRoot.
String DriveRoot(char16_t drive) {
  const char16_t letter = UpperLetter(drive);
  std::string env = "KVD_DRIVE_";
  env += static_cast<char>(letter);
  if (const char* value = getenv(env.c_str()); value && *value) return WithoutTrailingSlash(Utf8ToString(value));
  {
    std::lock_guard<std::mutex> lock(g_roots_mutex);
    auto it = g_roots.find(letter);
    if (it != g_roots.end()) return it->second;
  }
  String data;
  if (const char* xdg = getenv("XDG_DATA_HOME"); xdg && *xdg)
    data = Utf8ToString(xdg);
  else
    data = HomeDir() + u"/.local/share";
  // Adding 32 gives the lower-case letter: C (67) becomes c (99), so the directory is drive_c.
  String lower(1, static_cast<char16_t>(letter + 32));
  return WithoutTrailingSlash(data) + u"/kvd/drive_" + lower;
}

void SetDriveRoot(char16_t drive, const String& root) {
  if (!IsLetter(drive)) throw EArgumentException(u"Invalid drive letter");
  std::lock_guard<std::mutex> lock(g_roots_mutex);
  // An empty root removes the entry, so the drive goes back to its default.
  if (root.empty())
    g_roots.erase(UpperLetter(drive));
  else
    g_roots[UpperLetter(drive)] = WithoutTrailingSlash(root);
}

// With /srv/c as the root of C, "C:\Data\..\Logs\a.txt" gives "/srv/c/Logs/a.txt".
String MapPath(const String& windows_path) {
  String path = windows_path;
  for (auto& c : path)
    if (c == u'\\') c = u'/';
  // A path without a drive letter gets only its slashes turned; "." and ".." stay in it.
  if (path.size() < 2 || path[1] != u':' || !IsLetter(path[0])) return path;

  // Resolve the part after "X:" against the drive root; ".." stops there.
  std::vector<String> parts;
  // Starts right after the colon, so "C:a" and "C:\a" give the same result.
  size_t pos = 2;
  while (pos <= path.size()) {
    size_t end = path.find(u'/', pos);
    if (end == String::npos) end = path.size();
    String part = path.substr(pos, end - pos);
    if (part == u"..") {
      // At the root there is nothing to remove and the ".." is dropped: "C:\..\a" is the same as
      // "C:\a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(std::move(part));
    }
    pos = end + 1;
  }
  String result = DriveRoot(path[0]);
  // Otherwise a root of "/" would give paths that start with two slashes.
  if (result == u"/") result.clear();
  for (const auto& part : parts) result += u"/" + part;
  // A trailing slash is kept, and the drive itself always ends in one.
  if (parts.empty() || path.back() == u'/') result += u"/";
  return result;
}

String GetTempPath() {
  String dir;
  if (const char* tmp = getenv("TMPDIR"); tmp && *tmp) dir = Utf8ToString(tmp);
  else dir = u"/tmp";
  if (dir.back() != u'/') dir += u'/';
  return dir;
}

// Creates the file, empty, so that the name is taken; removing it is left to the caller. Only the
// first three characters of the prefix are used.
String GetTempFileName(const String& dir, const String& prefix) {
  String name = dir;
  if (!name.empty() && name.back() != u'/') name += u'/';
  name += prefix.substr(0, 3);
  std::string templ = Utf8(name) + "XXXXXX.tmp";
  // The 4 is the length of ".tmp" and must change with it. mkstemps replaces the six X's in place,
  // so `templ` then holds the real name.
  int fd = mkstemps(templ.data(), 4);
  if (fd < 0) RaiseLastOSError();
  close(fd);
  return Utf8ToString(templ);
}

bool FileExists(const String& file_name) {
  struct stat st {};
  // stat follows links, so a link to a missing file counts as not existing.
  return stat(Utf8(file_name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const String& directory) {
  struct stat st {};
  return stat(Utf8(directory).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const String& directory) {
  if (directory.empty()) throw EInOutError(u"Unable to create directory");
  String dir = WithoutTrailingSlash(directory);
  if (DirectoryExists(dir)) return true;
  size_t slash = dir.rfind(u'/');
  // Makes the parents first: for "/a/b/c" it calls itself with "/a/b", then "/a". A slash at index
  // 0 ends the recursion, as the root needs no making.
  if (slash != String::npos && slash > 0 && !ForceDirectories(dir.substr(0, slash))) return false;
  return CreateDir(dir) || DirectoryExists(dir);  // another process may have made it meanwhile
}

bool CreateDir(const String& directory) { return mkdir(Utf8(directory).c_str(), 0777) == 0; }

bool RemoveDir(const String& directory) { return rmdir(Utf8(directory).c_str()) == 0; }

bool DeleteFile(const String& file_name) { return unlink(Utf8(file_name).c_str()) == 0; }

bool RenameFile(const String& old_name, const String& new_name) {
  const std::string from = Utf8(old_name), to = Utf8(new_name);
  // The kernel refuses to replace an existing target, in one step with the rename.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Other errors, such as an existing target, are final; only a missing feature leads to the
  // fallback.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE.
  struct stat st {};
  // lstat does not follow links, so even a link that leads nowhere counts as an existing target.
  if (lstat(to.c_str(), &st) == 0) return false;
  return rename(from.c_str(), to.c_str()) == 0;
}

String GetCurrentDir() {
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) RaiseLastOSError();
    buf.resize(buf.size() * 2);
  }
  return Utf8ToString(buf.data());
}

String GetModuleFileName() {
  std::vector<char> buf(4096);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return String();
    // readlink cuts a long path without an error and adds no NUL. A full buffer may therefore hold
    // a cut path, and the call is repeated with twice the room.
    if (static_cast<size_t>(n) < buf.size()) return Utf8ToString(std::string_view(buf.data(), static_cast<size_t>(n)));
    buf.resize(buf.size() * 2);
  }
}

namespace {

std::vector<std::string> CommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find('\0', pos);
    if (end == std::string::npos) end = all.size();
    // Each argument ends with a NUL, so empty ones are kept: "app", NUL, NUL gives "app" and "".
    args.push_back(all.substr(pos, end - pos));
    pos = end + 1;
  }
  return args;
}

}  // namespace

String ParamStr(int index) {
  // Index 0 is the path of the running executable, not the name it was started with.
  if (index == 0) return GetModuleFileName();
  auto args = CommandLine();
  if (index < 0 || static_cast<size_t>(index) >= args.size()) return String();
  return Utf8ToString(args[static_cast<size_t>(index)]);
}

int ParamCount() {
  auto args = CommandLine();
  // The program name is not counted, so the valid arguments are 1 to ParamCount().
  return args.empty() ? 0 : static_cast<int>(args.size()) - 1;
}

}  // namespace platform
