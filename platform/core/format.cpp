/*
 * Turns a format string and a list of typed arguments into text in one left-to-right pass.
 * Formatter copies literal runs, and at a percent sign it reads the specifier's parts, takes an
 * argument, appends its text to the output and pads that text to the width. One cursor walks the
 * format and another the arguments; '*' values and converted values share the second, so their
 * order in the list matters. Errors leave as EConvertError, so no partial text is returned. The
 * public overloads all end in the one that runs a Formatter.
 */
#include "platform/core/format.h"

#include <algorithm>
#include <charconv>

#include "platform/core/codepage.h"
#include "platform/core/numconv.h"
#include "platform/core/numconv_internal.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

using numconv_internal::AppendAscii;
using numconv_internal::AppendFloatText;
using numconv_internal::DecimalRec;

// The format as the error messages show it: at most 31 characters, never
// half a surrogate pair.
String ErrorText(std::u16string_view format) {
  // A format of 31 characters or fewer is shown whole. If a longer one has the first half of a
  // pair as its 31st character, 30 are kept.
  size_t n = std::min<size_t>(format.size(), 31);
  if (n > 0 && n < format.size() && IsHighSurrogate(format[n - 1])) --n;
  return String(format.substr(0, n));
}

[[noreturn]] void InvalidFormat(std::u16string_view format) {
  throw EConvertError(u"Format '" + ErrorText(format) + u"' invalid or incompatible with argument");
}

[[noreturn]] void TooLong(std::u16string_view format) {
  throw EConvertError(u"Format '" + ErrorText(format) + u"' result too long");
}

[[noreturn]] void ArgumentMissing(std::u16string_view format) {
  throw EConvertError(u"No argument for format '" + ErrorText(format) + u"'");
}

// Holds views and a reference, so the format, arguments and settings must outlive it. Run does not
// rewind the argument cursor, so each call needs a new object.
class Formatter {
 public:
  Formatter(std::u16string_view format, std::span<const FormatArg> args, const TFormatSettings& settings)
      : format_(format), args_(args), settings_(settings) {}

  String Run() {
    String out;
    out.reserve(format_.size() + 8 * args_.size());
    size_t i = 0;
    while (i < format_.size()) {
      const size_t pct = format_.find(u'%', i);
      if (pct == std::u16string_view::npos) {
        CheckRoom(out, format_.size() - i);
        out.append(format_.substr(i));
        break;
      }
      CheckRoom(out, pct - i);
      out.append(format_.substr(i, pct - i));
      pos_ = pct + 1;
      // Only a directly following sign makes a literal percent; "%5%" goes to Specifier, where '%'
      // is not a valid type.
      if (pos_ < format_.size() && format_[pos_] == u'%') {
        out += u'%';
        ++pos_;
      } else {
        Specifier(out);
      }
      i = pos_;
    }
    return out;
  }

 private:
  // Refuses a result that `more` characters would take past kMaxStringLength.
  void CheckRoom(const String& out, size_t more) const {
    if (out.size() + more > kMaxStringLength) TooLong(format_);
  }

  // An explicit index is not checked against the list when it is read; one past the end is
  // reported here.
  const FormatArg& NextArg() {
    if (next_ >= args_.size()) ArgumentMissing(format_);
    return args_[next_++];
  }

  // digits or '*'; -1 when absent (and for a negative '*' value). A width
  // or precision past kMaxFormatWidth is refused, not padded out.
  int Number() {
    if (pos_ < format_.size() && format_[pos_] == u'*') {
      ++pos_;
      const FormatArg& arg = NextArg();
      // Int64 is refused even for small values, so an unsigned or long width must be cast to int
      // by the caller.
      if (arg.kind() != FormatArg::Kind::Integer) InvalidFormat(format_);
      if (arg.AsInt64() > kMaxFormatWidth) InvalidFormat(format_);
      return arg.AsInt64() < 0 ? -1 : static_cast<int>(arg.AsInt64());
    }
    int value = -1;
    while (pos_ < format_.size() && format_[pos_] >= u'0' && format_[pos_] <= u'9') {
      // -1 means no digit has been seen yet, which keeps "0" distinct from an absent number.
      // Checking the limit after each digit also keeps the multiplication within int.
      value = (value < 0 ? 0 : value * 10) + (format_[pos_++] - u'0');
      if (value > kMaxFormatWidth) InvalidFormat(format_);
    }
    return value;
  }

  // "%" [index ":"] ["-"] [width] ["." precision] type, from after the '%'.
  void Specifier(String& out) {
    // The first number may be an index or a width, and only a following ':' tells which. In
    // "%1:8d" the 1 moves the argument cursor to the second argument, then width is reset and 8 is
    // read as the width.
    int width = Number();
    if (pos_ < format_.size() && format_[pos_] == u':') {
      ++pos_;
      if (width < 0) InvalidFormat(format_);
      next_ = static_cast<size_t>(width);
      width = -1;
    }
    bool left = false;
    if (width < 0) {
      if (pos_ < format_.size() && format_[pos_] == u'-') {
        left = true;
        ++pos_;
      }
      width = Number();
    }
    int precision = -1;
    if (pos_ < format_.size() && format_[pos_] == u'.') {
      ++pos_;
      // A point without digits, or with a negative '*' value, means precision 0. Without a point
      // it stays -1, which lets each type choose its own default.
      precision = std::max(Number(), 0);
    }
    if (pos_ >= format_.size()) InvalidFormat(format_);
    char16_t type = format_[pos_++];
    if (type >= u'a' && type <= u'z') type = static_cast<char16_t>(type - 32);

    const size_t start = out.size();
    // '*' values have been taken by now, so the value comes after them: "%*.*f" with 8, 2 and
    // 3.14159 gives four spaces and "3,14" when the separator is a comma. The argument is fetched
    // before the type is checked, so an unknown type with no argument left reports the missing
    // argument.
    Convert(out, type, precision, NextArg());
    const size_t len = out.size() - start;
    CheckRoom(out, 0);
    // Width is a minimum: longer text is left whole. Right alignment inserts at start, so the text
    // before this specifier is untouched.
    if (width > 0 && len < static_cast<size_t>(width)) {
      const size_t pad = static_cast<size_t>(width) - len;
      CheckRoom(out, pad);
      if (left)
        out.append(pad, u' ');
      else
        out.insert(start, pad, u' ');
    }
  }

  // Each type accepts fixed argument kinds and nothing is converted between them: an integer for
  // 'F' raises the error, and a Boolean is accepted by no type.
  void Convert(String& out, char16_t type, int precision, const FormatArg& arg) {
    using Kind = FormatArg::Kind;
    const Kind kind = arg.kind();
    switch (type) {
      case u'D':
      case u'U':
      case u'X': {
        bool negative = false;
        uint64_t magnitude = 0;
        if (kind == Kind::Integer || kind == Kind::Int64) {
          const int64_t v = arg.AsInt64();
          if (type == u'D') {
            negative = v < 0;
            // Negating as unsigned also works for the lowest int64_t, whose magnitude does not fit
            // in the signed type.
            magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
          } else {
            // Unsigned and hexadecimal see the two's complement of the argument's width.
            magnitude = kind == Kind::Integer ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
          }
        } else if (kind == Kind::UInt64) {
          magnitude = arg.AsUInt64();
        } else {
          InvalidFormat(format_);
        }
        // The longest result is the 20 decimal digits of the largest uint64_t; to_chars writes no
        // terminator.
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, type == u'X' ? 16 : 10);
        const int n = static_cast<int>(res.ptr - buf);
        if (type == u'X') std::transform(buf, res.ptr, buf, [](char c) { return c >= 'a' ? static_cast<char>(c - 32) : c; });
        if (negative) out += u'-';
        // Precision is the least number of digits, without the sign: "%.5d" of -42 gives "-00042".
        if (precision > n) out.append(static_cast<size_t>(precision - n), u'0');
        AppendAscii(out, std::string_view(buf, static_cast<size_t>(n)));
        return;
      }
      case u'E':
      case u'F':
      case u'G':
      case u'N':
      case u'M': {
        DecimalRec rec;
        // This limit depends on the argument's kind and is used by F, N and M; E and G use the
        // significant digits below.
        int max_precision = numconv_internal::kExtendedPrecision;
        if (kind == Kind::Extended) {
          rec = numconv_internal::ExtendedDigits(arg.AsExtended());
        } else if (kind == Kind::Currency) {
          rec = numconv_internal::CurrencyDigits(arg.AsCurrency());
          max_precision = numconv_internal::kCurrencyPrecision;
        } else {
          InvalidFormat(format_);
        }
        // For E and G, precision counts significant digits: absent or above 18 means 15, and 0 is
        // raised to 1. For the other types it counts decimals.
        const int significant = precision < 0 || precision > 18 ? 15 : std::max(precision, 1);
        switch (type) {
          case u'E': AppendFloatText(out, rec, ffExponent, significant, 3, settings_); break;
          case u'G': AppendFloatText(out, rec, ffGeneral, significant, 3, settings_); break;
          case u'F': AppendFloatText(out, rec, ffFixed, max_precision, precision < 0 ? 2 : precision, settings_); break;
          case u'N': AppendFloatText(out, rec, ffNumber, max_precision, precision < 0 ? 2 : precision, settings_); break;
          default:
            AppendFloatText(out, rec, ffCurrency, max_precision, precision < 0 ? settings_.CurrencyDecimals : precision,
                            settings_);
        }
        return;
      }
      case u'P': {
        if (kind != Kind::Pointer) InvalidFormat(format_);
        // Two digits for each byte of a pointer, so 16 on a 64-bit platform.
        out += IntToHex(static_cast<int64_t>(reinterpret_cast<uintptr_t>(arg.AsPointer())),
                        static_cast<int>(2 * sizeof(void*)));
        return;
      }
      case u'S': {
        if (kind == Kind::String) {
          std::u16string_view text = arg.AsString();
          // Precision is a maximum here, counted in UTF-16 units; shorter text is unchanged.
          if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text = text.substr(0, static_cast<size_t>(precision));
          out.append(text);
        } else if (kind == Kind::AnsiString) {
          String text = AnsiToString(arg.AsAnsiString());
          // The cut comes after decoding, so it counts characters of the result and not bytes of
          // the code page.
          if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(static_cast<size_t>(precision));
          out += text;
        } else if (kind == Kind::Char) {
          if (precision != 0) out += static_cast<char16_t>(arg.AsInt64());
        } else {
          InvalidFormat(format_);
        }
        return;
      }
      default:
        InvalidFormat(format_);
    }
  }

  std::u16string_view format_;
  std::span<const FormatArg> args_;
  const TFormatSettings& settings_;
  size_t pos_ = 0;
  size_t next_ = 0;
};

}  // namespace

// The overload the others reach; settings are only read during the call.
String Format(const String& format, std::span<const FormatArg> args, const TFormatSettings& settings) {
  return Formatter(format, args, settings).Run();
}

String Format(const String& format, std::span<const FormatArg> args) {
  // The shared settings are looked up on each call, so a change to them affects the next result.
  return Format(format, args, FormatSettings());
}

String Format(const String& format, std::initializer_list<FormatArg> args) {
  // The span points into the caller's braced list, which lives until the full call expression
  // ends.
  return Format(format, std::span<const FormatArg>(args.begin(), args.size()), FormatSettings());
}

String Format(const String& format, std::initializer_list<FormatArg> args, const TFormatSettings& settings) {
  return Format(format, std::span<const FormatArg>(args.begin(), args.size()), settings);
}

}  // namespace platform
