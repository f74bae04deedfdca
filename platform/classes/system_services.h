// Process, thread and clock services of the operating-system layer: the
// millisecond tick counts, sleeping, process and thread identifiers and the
// environment. Leans on POSIX clocks and glibc only.
#pragma once

#include <cstdint>

#include "platform/core/ustring.h"

namespace platform {

// Milliseconds since boot from the monotonic clock. The 32-bit form wraps
// after about 49.7 days, as callers that subtract tick counts modulo 2^32
// expect.
[[nodiscard]] uint32_t GetTickCount();
[[nodiscard]] uint64_t GetTickCount64();

// Blocks the calling thread for at least `milliseconds`.
void Sleep(uint32_t milliseconds);

[[nodiscard]] uint32_t GetCurrentProcessId();
// The kernel's id of the calling thread.
[[nodiscard]] uint32_t GetCurrentThreadId();

// The value of an environment variable; empty when it is not set.
[[nodiscard]] String GetEnvironmentVariable(const String& name);

}  // namespace platform
