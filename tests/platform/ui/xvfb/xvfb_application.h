// The application on the fixture's private X server (tools/xvfb-private).
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/ui/application.h"

namespace platform {

// Connects to the fixture's X server; false when none was started.
inline bool StartApplication() {
  static bool started = [] {
    const char* env = std::getenv("KVD_XVFB_ENV");
    std::ifstream in(env != nullptr ? env : "");
    std::string line;
    bool display = false;
    while (std::getline(in, line)) {
      if (line.rfind("DISPLAY=", 0) == 0) {
        setenv("DISPLAY", line.substr(8).c_str(), 1);
        display = true;
      }
    }
    if (display) Application().Initialize();
    return display;
  }();
  return started;
}

}  // namespace platform
