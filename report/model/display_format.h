// Display formats of text objects (TqvxFormat: kind, format string and
// separators) and the routine that applies one to a value.
#pragma once

#include <cstdint>

#include "platform/classes/persistent.h"
#include "platform/classes/typinfo.h"
#include "platform/core/variant.h"

namespace report {

enum TqvxFormatKind : uint8_t { fkText, fkNumeric, fkDateTime, fkBoolean };
PLATFORM_TYPEINFO(TqvxFormatKind);

class TqvxFormat : public platform::TPersistent {
  PLATFORM_CLASS(TqvxFormat, platform::TPersistent)

 public:
  TqvxFormat() = default;

  void Assign(platform::TPersistent* source) override;

  [[nodiscard]] const platform::String& DecimalSeparator() const { return decimal_separator_; }
  void SetDecimalSeparator(const platform::String& value) { decimal_separator_ = value; }
  [[nodiscard]] const platform::String& ThousandSeparator() const { return thousand_separator_; }
  void SetThousandSeparator(const platform::String& value) { thousand_separator_ = value; }
  [[nodiscard]] const platform::String& FormatStr() const { return format_str_; }
  void SetFormatStr(const platform::String& value) { format_str_ = value; }
  [[nodiscard]] TqvxFormatKind Kind() const { return kind_; }
  void SetKind(TqvxFormatKind value) { kind_ = value; }

 private:
  platform::String decimal_separator_;
  platform::String thousand_separator_;
  platform::String format_str_;
  TqvxFormatKind kind_ = fkText;
};

// The text of `value` under `format`: "" for Null; fkText the value's
// text; fkNumeric FormatFloat for a "#" pattern, else Format with the value
// as a float (or as an integer for "d" and "u"), then the format's own
// separators; fkDateTime FormatDateTime; fkBoolean "False text,True text".
// A value or format string that does not work gives the value's plain
// text. `charset` >= 0 re-reads plain texts in that charset's code page
// (the "convert" rule of text objects).
[[nodiscard]] platform::String qvxFormatData(const platform::Variant& value, const TqvxFormat& format,
                                             int charset = -1);

}  // namespace report
