/*
 * Thin wrappers over the monotonic clock, thread sleep, kernel ids and the process environment,
 * with no state of their own.
 */
#include "platform/classes/system_services.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace platform {

uint64_t GetTickCount64() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Rounds down to whole milliseconds: 2 s and 345678901 ns give 2345.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// Keeps the low 32 bits, so 4294967296 ms reads as 0.
uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

void Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

String GetEnvironmentVariable(const String& name) {
  const char* value = std::getenv(StringToUtf8(name).c_str());
  return value ? Utf8ToString(value) : String();
}

}  // namespace platform
