// Opening a file with the program the desktop associates with it.
#pragma once

#include "platform/core/ustring.h"

namespace platform {

// Starts the desktop's opener (xdg-open, or the program named by the
// environment variable KVD_OPENER) for `path` and returns without waiting;
// the opener is detached and reaped. Raises EOSError when it cannot start.
void ShellOpen(const String& path);

}  // namespace platform
