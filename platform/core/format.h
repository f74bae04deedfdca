// Format: the class library's printf-like routine over a list of typed
// arguments ("array of const"). Specifiers are
//   "%" [index ":"] ["-"] [width] ["." precision] type
// with index, width and precision given as digits or '*' (taken from the
// next argument, which must be an integer), types d u x e f g n m p s in
// either case, and "%%" for a percent sign. After an explicit index the
// following specifiers continue with the next argument. A specifier whose
// argument has the wrong type raises EConvertError
// "Format '<format>' invalid or incompatible with argument", one without an
// argument EConvertError "No argument for format '<format>'" (the format is
// cut to its first 31 characters in both). An index, width or precision
// above kMaxFormatWidth raises the first of these errors; a result longer
// than kMaxStringLength characters raises EConvertError
// "Format '<format>' result too long".
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/core/format_settings.h"
#include "platform/core/types.h"
#include "platform/core/ustring.h"

namespace platform {

inline constexpr int kMaxFormatWidth = 65535;

// One argument. Texts are held by reference: a list kept beyond one call
// must not outlive them. 8-bit texts (AnsiString, const char*) are in the
// ANSI code page and decoded when formatted.
class FormatArg {
 public:
  enum class Kind : uint8_t { Integer, Int64, UInt64, Extended, Currency, String, AnsiString, Char, Boolean, Pointer };

  FormatArg(int v) : kind_(Kind::Integer) { int_ = v; }
  FormatArg(unsigned v) : kind_(Kind::Int64) { int_ = v; }
  FormatArg(long v) : kind_(Kind::Int64) { int_ = v; }
  FormatArg(long long v) : kind_(Kind::Int64) { int_ = v; }
  FormatArg(unsigned long v) : kind_(Kind::UInt64) { uint_ = v; }
  FormatArg(unsigned long long v) : kind_(Kind::UInt64) { uint_ = v; }
  FormatArg(double v) : kind_(Kind::Extended) { float_ = v; }
  FormatArg(long double v) : kind_(Kind::Extended) { float_ = v; }
  FormatArg(Currency v) : kind_(Kind::Currency) { int_ = v.raw; }
  FormatArg(const String& v) : kind_(Kind::String), text_(v) {}
  FormatArg(std::u16string_view v) : kind_(Kind::String), text_(v) {}
  FormatArg(const char16_t* v) : kind_(Kind::String), text_(v ? std::u16string_view(v) : std::u16string_view()) {}
  FormatArg(char16_t v) : kind_(Kind::Char) { int_ = v; }
  FormatArg(bool v) : kind_(Kind::Boolean) { int_ = v; }
  FormatArg(const void* v) : kind_(Kind::Pointer) { pointer_ = v; }
  FormatArg(std::nullptr_t) : kind_(Kind::Pointer) { pointer_ = nullptr; }
  FormatArg(const AnsiString& v) : kind_(Kind::AnsiString) { bytes_ = {v.data(), v.size()}; }
  FormatArg(std::string_view v) : kind_(Kind::AnsiString) { bytes_ = {v.data(), v.size()}; }
  FormatArg(const char* v) : kind_(Kind::AnsiString) { bytes_ = {v, v ? std::char_traits<char>::length(v) : 0}; }
  FormatArg(char) = delete;  // say char16_t, or pass text

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] int64_t AsInt64() const { return int_; }        // Integer, Int64, Char, Boolean
  [[nodiscard]] uint64_t AsUInt64() const { return uint_; }     // UInt64
  [[nodiscard]] Extended AsExtended() const { return float_; }  // Extended
  [[nodiscard]] Currency AsCurrency() const { return Currency{int_}; }
  [[nodiscard]] std::u16string_view AsString() const { return text_; }
  [[nodiscard]] std::string_view AsAnsiString() const { return {bytes_.data, bytes_.size}; }
  [[nodiscard]] const void* AsPointer() const { return pointer_; }

 private:
  Kind kind_;
  union {
    int64_t int_;
    uint64_t uint_;
    Extended float_;
    const void* pointer_;
    struct {
      const char* data;
      size_t size;
    } bytes_;
  };
  std::u16string_view text_;
};

[[nodiscard]] String Format(const String& format, std::initializer_list<FormatArg> args);
[[nodiscard]] String Format(const String& format, std::initializer_list<FormatArg> args,
                            const TFormatSettings& settings);
// For argument lists built at run time.
[[nodiscard]] String Format(const String& format, std::span<const FormatArg> args);
[[nodiscard]] String Format(const String& format, std::span<const FormatArg> args, const TFormatSettings& settings);

}  // namespace platform
