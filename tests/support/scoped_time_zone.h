// The process's time zone (TZ) set for a scope: the old setting, or its
// absence, comes back with tzset() however the scope ends, so a test leaves
// the process's zone as it found it.
#pragma once

#include <stdlib.h>

#include <ctime>
#include <optional>
#include <string>

namespace kvdtest {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace kvdtest
