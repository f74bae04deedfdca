// The class library's exception families, the assertion facility and the
// application's exception-handler hook.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/core/exception.h"

namespace platform {

PLATFORM_DECLARE_EXCEPTION(EAbort, Exception);  // silent: the handler shows nothing
PLATFORM_DECLARE_EXCEPTION(EOutOfMemory, Exception);
PLATFORM_DECLARE_EXCEPTION(EInOutError, Exception);
PLATFORM_DECLARE_EXCEPTION(EExternal, Exception);
PLATFORM_DECLARE_EXCEPTION(EIntError, EExternal);
PLATFORM_DECLARE_EXCEPTION(EDivByZero, EIntError);
PLATFORM_DECLARE_EXCEPTION(ERangeError, EIntError);
PLATFORM_DECLARE_EXCEPTION(EIntOverflow, EIntError);
PLATFORM_DECLARE_EXCEPTION(EMathError, EExternal);
PLATFORM_DECLARE_EXCEPTION(EInvalidOp, EMathError);
PLATFORM_DECLARE_EXCEPTION(EZeroDivide, EMathError);
PLATFORM_DECLARE_EXCEPTION(EOverflow, EMathError);
PLATFORM_DECLARE_EXCEPTION(EUnderflow, EMathError);
PLATFORM_DECLARE_EXCEPTION(EAccessViolation, EExternal);
PLATFORM_DECLARE_EXCEPTION(EStackOverflow, EExternal);
PLATFORM_DECLARE_EXCEPTION(EInvalidPointer, Exception);
PLATFORM_DECLARE_EXCEPTION(EInvalidCast, Exception);
PLATFORM_DECLARE_EXCEPTION(EConvertError, Exception);
PLATFORM_DECLARE_EXCEPTION(EVariantError, Exception);
PLATFORM_DECLARE_EXCEPTION(EAssertionFailed, Exception);
PLATFORM_DECLARE_EXCEPTION(EAbstractError, Exception);
PLATFORM_DECLARE_EXCEPTION(ENotImplemented, Exception);
PLATFORM_DECLARE_EXCEPTION(EArgumentException, Exception);
PLATFORM_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
PLATFORM_DECLARE_EXCEPTION(EInvalidOperation, Exception);
PLATFORM_DECLARE_EXCEPTION(EPropertyError, Exception);
PLATFORM_DECLARE_EXCEPTION(EPropReadOnly, EPropertyError);
PLATFORM_DECLARE_EXCEPTION(EPropWriteOnly, EPropertyError);
PLATFORM_DECLARE_EXCEPTION(EListError, Exception);
PLATFORM_DECLARE_EXCEPTION(EStringListError, Exception);
PLATFORM_DECLARE_EXCEPTION(EBitsError, Exception);
PLATFORM_DECLARE_EXCEPTION(EComponentError, Exception);
PLATFORM_DECLARE_EXCEPTION(EClassNotFound, Exception);  // a filer error in the class library
PLATFORM_DECLARE_EXCEPTION(EStreamError, Exception);
PLATFORM_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
PLATFORM_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
PLATFORM_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
PLATFORM_DECLARE_EXCEPTION(EReadError, EStreamError);
PLATFORM_DECLARE_EXCEPTION(EWriteError, EStreamError);
PLATFORM_DECLARE_EXCEPTION(EFilerError, EStreamError);
PLATFORM_DECLARE_EXCEPTION(EParserError, Exception);
PLATFORM_DECLARE_EXCEPTION(EResNotFound, Exception);
PLATFORM_DECLARE_EXCEPTION(EOutOfResources, Exception);
PLATFORM_DECLARE_EXCEPTION(EThread, Exception);
PLATFORM_DECLARE_EXCEPTION(EDatabaseError, Exception);
PLATFORM_DECLARE_EXCEPTION(EIniFileException, Exception);

// An operating-system error with its error number (errno here).
class EOSError : public Exception {
 public:
  EOSError(String message, int error_code) : Exception(std::move(message)), error_code_(error_code) {}
  const char* ClassName() const override { return "EOSError"; }
  std::unique_ptr<Exception> Clone() const override { return std::make_unique<EOSError>(*this); }
  [[noreturn]] void Rethrow() const override { throw EOSError(*this); }
  [[nodiscard]] int ErrorCode() const { return error_code_; }

 private:
  int error_code_;
};

// The system's text for an error number.
String SysErrorMessage(int error_code);
// Raises EOSError "System Error.  Code: N.\r\n<text>" for errno (or `code`).
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(int code);

// Raises EAssertionFailed "<message> (<unit>, line <line>)"; the message
// defaults to "Assertion failed".
[[noreturn]] void AssertFailed(const char* unit, int line, const String& message = String());
// Raises EAbstractError "Abstract Error".
[[noreturn]] void AbstractError();
// Raises EAbort with "Operation aborted".
[[noreturn]] void Abort();
// Raises EOutOfMemory "Out of memory".
[[noreturn]] void OutOfMemoryError();

// The longest text the Variant operators and the script's text routines
// build, in characters; CheckStringLength raises EOutOfMemory for a longer
// one before it is allocated.
inline constexpr size_t kMaxStringLength = size_t{1} << 26;
void CheckStringLength(size_t length);

// Raises EStackOverflow "Stack overflow" once the calling thread's native
// stack is used down to its reserve (a quarter of it, at most 2 MB), which
// is left for the work a recursion does at its deepest level; the main
// thread's stack counts as at most 64 MB, whatever its limit. Called where
// a recursion that input controls goes one level deeper.
void CheckStack();

// The application's exception handler: where an exception goes that leaves
// a GUI slot, a thread body or the main loop. The default prints
// "<ClassName>: <message>" to stderr and shows nothing for EAbort.
using ExceptionHandler = std::function<void(const std::exception&)>;
void SetApplicationExceptionHandler(ExceptionHandler handler);  // empty restores the default
void HandleException(const std::exception& e);
// Calls HandleException for the exception being handled (use inside catch).
void HandleCurrentException();

}  // namespace platform

// Asserts a condition; on failure raises EAssertionFailed naming this file and line.
#define PLATFORM_ASSERT(cond) \
  ((cond) ? (void)0 : ::platform::AssertFailed(__FILE__, __LINE__))
