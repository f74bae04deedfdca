#include "platform/core/sysexcept.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform {

String SysErrorMessage(int error_code) {
  char buf[256];
  const char* text = strerror_r(error_code, buf, sizeof buf);  // GNU variant
  return Utf8ToString(text ? text : "");
}

void RaiseLastOSError() { RaiseLastOSError(errno); }

void RaiseLastOSError(int code) {
  if (code == 0) throw EOSError(u"A call to an OS function failed", 0);
  String msg = u"System Error.  Code: " + Utf8ToString(std::to_string(code)) + u".\r\n" + SysErrorMessage(code);
  throw EOSError(std::move(msg), code);
}

void AssertFailed(const char* unit, int line, const String& message) {
  String msg = message.empty() ? String(u"Assertion failed") : message;
  msg += u" (" + Utf8ToString(unit ? unit : "") + u", line " + Utf8ToString(std::to_string(line)) + u")";
  throw EAssertionFailed(std::move(msg));
}

void AbstractError() { throw EAbstractError(u"Abstract Error"); }

void Abort() { throw EAbort(u"Operation aborted"); }

void OutOfMemoryError() { throw EOutOfMemory(u"Out of memory"); }

void CheckStringLength(size_t length) {
  if (length > kMaxStringLength) OutOfMemoryError();
}

namespace {

// The lowest frame address the thread may reach; 0 when unknown. Another
// thread's stack is mapped whole at its creation; the main thread's grows
// on demand up to the stack limit, and under an unlimited (or huge) limit
// it reports the whole gap below it, so it is taken as at most
// kMaxMainStack down from its top.
uintptr_t StackLimit() {
  constexpr size_t kMaxReserve = size_t{2} << 20;
  constexpr size_t kMaxMainStack = size_t{64} << 20;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0 || low == nullptr) return 0;
  const uintptr_t top = reinterpret_cast<uintptr_t>(low) + size;
  if (::gettid() == ::getpid()) size = std::min(size, kMaxMainStack);
  return top - size + std::min(size / 4, kMaxReserve);
}

}  // namespace

void CheckStack() {
  thread_local const uintptr_t limit = StackLimit();
  if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < limit) throw EStackOverflow(u"Stack overflow");
}

namespace {
std::mutex g_handler_mutex;
ExceptionHandler g_handler;
}  // namespace

void SetApplicationExceptionHandler(ExceptionHandler handler) {
  std::lock_guard<std::mutex> lock(g_handler_mutex);
  g_handler = std::move(handler);
}

void HandleException(const std::exception& e) {
  ExceptionHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handler_mutex);
    handler = g_handler;
  }
  if (handler) {
    handler(e);
    return;
  }
  if (dynamic_cast<const EAbort*>(&e)) return;
  const auto* pe = dynamic_cast<const Exception*>(&e);
  std::fprintf(stderr, "%s: %s\n", pe ? pe->ClassName() : "Exception", e.what());
}

void HandleCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    HandleException(Exception(u"Unknown exception"));
  }
}

}  // namespace platform
