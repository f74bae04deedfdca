// PostgreSQL server errors and notices. EPgError carries what an
// ErrorResponse or NoticeResponse holds (severity, SQLSTATE, message,
// detail, hint, position, context, server file, line and routine); the
// driver's own protocol and transport failures use it with severity FATAL.
// TPgErrors is an owning list of notices.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dataaccess/common/cr_error.h"

namespace pg {

using platform::AnsiString;
using platform::String;

enum TPgSeverity : uint8_t { sError, sFatal, sPanic, sWarning, sNotice, sDebug, sInfo, sLog };

class EPgError : public dataaccess::EDAError {
 public:
  EPgError(TPgSeverity severity, String message);
  EPgError(TPgSeverity severity, String error_code, String message, String detail_msg, String hint,
           String call_stack, String file_name, String procedure_name, int32_t position, int32_t line_number);
  const char* ClassName() const override { return "EPgError"; }
  std::unique_ptr<platform::Exception> Clone() const override;
  [[noreturn]] void Rethrow() const override;

  [[nodiscard]] TPgSeverity Severity() const { return severity_; }
  // The five-character SQLSTATE. EDAError::ErrorCode() keeps its integer
  // value, or 0 when it is not all digits.
  [[nodiscard]] const String& ErrorCode() const { return sql_state_; }
  [[nodiscard]] const String& DetailMsg() const { return detail_msg_; }
  [[nodiscard]] const String& Hint() const { return hint_; }
  [[nodiscard]] const String& CallStack() const { return call_stack_; }
  [[nodiscard]] const String& FileName() const { return file_name_; }
  [[nodiscard]] const String& ProcedureName() const { return procedure_name_; }
  // 1-based cursor position in the statement; 0 when absent.
  [[nodiscard]] int32_t Position() const { return position_; }
  [[nodiscard]] int32_t LineNumber() const { return line_number_; }

  [[nodiscard]] bool IsFatalError() const override { return severity_ == sFatal || severity_ == sPanic; }
  [[nodiscard]] bool IsKeyViolation() const override { return sql_state_ == u"23505"; }

 private:
  TPgSeverity severity_;
  String sql_state_, detail_msg_, hint_, call_stack_, file_name_, procedure_name_;
  int32_t position_ = 0;
  int32_t line_number_ = 0;
};

// The severity word of a server message (exact, case-sensitive); any other
// word, a translated one included, gives sError.
[[nodiscard]] TPgSeverity StrToSeverity(const String& text);
// Splits an old-style "SEVERITY: text" message at its first colon; without
// a colon the severity is sError. Both parts are trimmed.
void SplitSeverity(String& text, TPgSeverity& severity);

// An owning list of errors (notices collected while a request is read).
class TPgErrors {
 public:
  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  [[nodiscard]] EPgError& Items(int i) const { return *items_.at(static_cast<size_t>(i)); }
  void Add(std::unique_ptr<EPgError> error) { items_.push_back(std::move(error)); }
  // How many more came and were not kept (a request keeps a bounded number).
  [[nodiscard]] int64_t Dropped() const { return dropped_; }
  void AddDropped(int64_t count) { dropped_ += count; }

 private:
  std::vector<std::unique_ptr<EPgError>> items_;
  int64_t dropped_ = 0;
};

// The length of an error's texts in code units.
[[nodiscard]] size_t TextSize(const EPgError& error);

}  // namespace pg
