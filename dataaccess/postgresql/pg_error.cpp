/*
 * Builds server errors and reads the severity out of plain message text. The full constructor
 * gives the base class a numeric form of the SQLSTATE and keeps the text form, which the key
 * violation check compares. SplitSeverity cuts a message at its first colon and has StrToSeverity
 * map the word before it.
 */
#include "dataaccess/postgresql/pg_error.h"

#include <array>

namespace pg {

namespace {

int32_t SqlStateToInt(const String& state) {
  // Nine digits reach 999999999 at most, so the sum below cannot overflow int32_t. "23505" gives
  // 23505, "42P01" gives 0.
  if (state.empty() || state.size() > 9) return 0;
  int32_t value = 0;
  for (char16_t c : state) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + (c - u'0');
  }
  return value;
}

String Trim(const String& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

EPgError::EPgError(TPgSeverity severity, String message)
    : EDAError(0, std::move(message)), severity_(severity) {}

// The base is initialised before the members, so SqlStateToInt reads error_code before it is moved
// into sql_state_.
EPgError::EPgError(TPgSeverity severity, String error_code, String message, String detail_msg, String hint,
                   String call_stack, String file_name, String procedure_name, int32_t position,
                   int32_t line_number)
    : EDAError(SqlStateToInt(error_code), std::move(message)),
      severity_(severity),
      sql_state_(std::move(error_code)),
      detail_msg_(std::move(detail_msg)),
      hint_(std::move(hint)),
      call_stack_(std::move(call_stack)),
      file_name_(std::move(file_name)),
      procedure_name_(std::move(procedure_name)),
      position_(position),
      line_number_(line_number) {}

std::unique_ptr<platform::Exception> EPgError::Clone() const { return std::make_unique<EPgError>(*this); }

void EPgError::Rethrow() const { throw EPgError(*this); }

size_t TextSize(const EPgError& error) {
  return error.Message().size() + error.ErrorCode().size() + error.DetailMsg().size() + error.Hint().size() +
         error.CallStack().size() + error.FileName().size() + error.ProcedureName().size();
}

TPgSeverity StrToSeverity(const String& text) {
  static constexpr std::array<const char16_t*, 8> kWords = {u"ERROR", u"FATAL",  u"PANIC", u"WARNING",
                                                             u"NOTICE", u"DEBUG", u"INFO",  u"LOG"};
  // The index becomes the enum value, so kWords must keep the order of TPgSeverity: "WARNING" at 3
  // is sWarning.
  for (size_t i = 0; i < kWords.size(); ++i)
    if (text == kWords[i]) return static_cast<TPgSeverity>(i);
  return sError;
}

void SplitSeverity(String& text, TPgSeverity& severity) {
  size_t colon = text.find(u':');
  if (colon == String::npos) {
    text = Trim(text);
    severity = sError;
    return;
  }
  severity = StrToSeverity(Trim(text.substr(0, colon)));
  text = Trim(text.substr(colon + 1));
}

}  // namespace pg
