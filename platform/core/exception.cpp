/*
 * Keeps an exception's UTF-16 message and its UTF-8 copy in step, so what() can return a stored
 * buffer.
 */
#include "platform/core/exception.h"

#include <utility>

namespace platform {

// message_ is declared before what_ and so filled first; what_ must convert message_, not the
// moved-from parameter.
Exception::Exception(String message) : message_(std::move(message)), what_(StringToUtf8(message_)) {}

Exception::Exception(const char* utf8_message)
    : message_(Utf8ToString(utf8_message ? utf8_message : "")), what_(utf8_message ? utf8_message : "") {}

Exception::~Exception() = default;

void Exception::SetMessage(String message) {
  message_ = std::move(message);
  what_ = StringToUtf8(message_);
}

std::unique_ptr<Exception> Exception::Clone() const { return std::make_unique<Exception>(*this); }

void Exception::Rethrow() const { throw Exception(*this); }

}  // namespace platform
