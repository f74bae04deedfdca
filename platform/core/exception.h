// The root of the class library's exception family. Every failure the
// system reports is an Exception (or a subclass) carrying a UTF-16 message;
// ClassName() gives the class library's name of the exception class.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "platform/core/ustring.h"

namespace platform {

class Exception : public std::exception {
 public:
  explicit Exception(String message);
  explicit Exception(const char* utf8_message);
  ~Exception() override;

  [[nodiscard]] const String& Message() const { return message_; }
  void SetMessage(String message);
  // UTF-8 copy of the message.
  const char* what() const noexcept override { return what_.c_str(); }
  [[nodiscard]] virtual const char* ClassName() const { return "Exception"; }
  // A copy of the same dynamic type; lets holders keep an error after the
  // catch block (inner errors, errors raised on other threads).
  [[nodiscard]] virtual std::unique_ptr<Exception> Clone() const;
  // Throws a copy of the same dynamic type.
  [[noreturn]] virtual void Rethrow() const;

 private:
  String message_;
  std::string what_;
};

}  // namespace platform

// Declares a subclass with the usual constructors, ClassName, Clone and Rethrow.
#define PLATFORM_DECLARE_EXCEPTION(Name, Base)                                   \
  class Name : public Base {                                                     \
   public:                                                                       \
    using Base::Base;                                                            \
    const char* ClassName() const override { return #Name; }                     \
    std::unique_ptr<::platform::Exception> Clone() const override {             \
      return std::make_unique<Name>(*this);                                      \
    }                                                                            \
    [[noreturn]] void Rethrow() const override { throw Name(*this); }           \
  }
