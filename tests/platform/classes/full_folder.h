// Test helper: a folder standing for a full disk. Where this process may
// mount, the folder is a small tmpfs of `room` bytes (writes beyond fail
// with "No space left on device"); elsewhere Fill() sets a file-size limit of
// `room` bytes on this process for its scope (writes beyond fail with "File
// too large"; SIGXFSZ ignored meanwhile).
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace platform::testing {

class FullFolder {
 public:
  explicit FullFolder(size_t room) : room_(room) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvd-full-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
    const std::string options = "size=" + std::to_string(room) + ",mode=0700";
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~FullFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  FullFolder(const FullFolder&) = delete;
  FullFolder& operator=(const FullFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
  [[nodiscard]] bool Mounted() const { return mounted_; }

  // The disk is full while this lives.
  class Full {
   public:
    Full(bool limit, size_t room) : limit_(limit) {
      if (!limit_) return;
      ::getrlimit(RLIMIT_FSIZE, &old_);
      old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
      rlimit small = old_;
      small.rlim_cur = room;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~Full() {
      if (!limit_) return;
      ::setrlimit(RLIMIT_FSIZE, &old_);
      ::signal(SIGXFSZ, old_handler_);
    }
    Full(const Full&) = delete;
    Full& operator=(const Full&) = delete;

   private:
    bool limit_;
    rlimit old_{};
    sighandler_t old_handler_ = SIG_DFL;
  };
  [[nodiscard]] Full Fill() const { return Full(!mounted_, room_); }

  // Names of the entries in the folder, sorted.
  [[nodiscard]] std::string Listing() const {
    std::string names;
    std::vector<std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) all.push_back(entry.path().filename());
    std::sort(all.begin(), all.end());
    for (const auto& name : all) names += (names.empty() ? "" : " ") + name;
    return names;
  }

 private:
  size_t room_;
  std::filesystem::path path_;
  bool mounted_ = false;
};

}  // namespace platform::testing
