// The process code pages and byte <-> UTF-16 conversion. One process-wide
// ANSI code page (default 1251) and OEM code page (default 866) stand for
// the operating system's regional setting; AnsiString holds bytes in the
// ANSI code page. Single-byte pages convert through built-in tables, UTF-8
// and UTF-16 by hand; nothing depends on the C library's locale.
#pragma once

#include <string_view>

#include "platform/core/sysexcept.h"
#include "platform/core/ustring.h"

namespace platform {

constexpr int CP_ACP = 0;    // the current ANSI code page
constexpr int CP_OEMCP = 1;  // the current OEM code page
constexpr int CP_MACCP = 2;  // the Mac code page of the current ANSI page
constexpr int CP_UTF16LE = 1200;
constexpr int CP_UTF16BE = 1201;
constexpr int CP_UTF8 = 65001;

// The setters take a single-byte page or CP_UTF8 and raise EConvertError
// for anything else (UTF-16, CP_ACP, CP_OEMCP, unknown pages). Safe from
// any thread; a conversion running meanwhile uses the old or the new page.
[[nodiscard]] int GetACP();
void SetACP(int code_page);
[[nodiscard]] int GetOEMCP();
void SetOEMCP(int code_page);
// The Mac page that goes with the ANSI page: 10007 (Mac Cyrillic) with
// 1251, 10000 (Mac Roman) with any other.
[[nodiscard]] int GetMACCP();

// True for the single-byte pages 437, 720, 737, 775, 850, 852, 855, 857,
// 862, 866, 1250-1258, 10000 (Mac Roman), 10007 (Mac Cyrillic), 20866
// (KOI8-R), 28591-28599 (ISO 8859-1..9), for UTF-8, UTF-16LE/BE, and for
// CP_ACP/CP_OEMCP/CP_MACCP.
[[nodiscard]] bool IsCodePageSupported(int code_page);

// Bytes a page leaves undefined decode to the C1 control of the same number
// (0x80-0x9F) or to U+FFFD; ill-formed UTF-8 decodes to U+FFFD, an odd
// trailing UTF-16 byte to U+FFFD. Raises EConvertError "Unsupported code
// page %d" for an unsupported page.
[[nodiscard]] String CodePageToString(std::string_view bytes, int code_page);
// A character the page cannot represent becomes one '?' (a surrogate pair
// counts as one character). Raises EConvertError for an unsupported page.
[[nodiscard]] AnsiString StringToCodePage(std::u16string_view s, int code_page);

// The same with the ANSI code page.
[[nodiscard]] String AnsiToString(std::string_view bytes);
[[nodiscard]] AnsiString StringToAnsi(std::u16string_view s);

// A character a code page cannot carry. The message names the text it was
// met in (the subject), the character, its code point and its position.
class ECodePageError : public EConvertError {
 public:
  // `position` is 1-based and counts a surrogate pair as one character.
  ECodePageError(const String& subject, String character, int position, int code_page);
  const char* ClassName() const override { return "ECodePageError"; }
  std::unique_ptr<Exception> Clone() const override { return std::make_unique<ECodePageError>(*this); }
  [[noreturn]] void Rethrow() const override { throw ECodePageError(*this); }

  // The same error, told of the named text.
  [[nodiscard]] ECodePageError WithSubject(const String& subject) const;
  [[nodiscard]] const String& Character() const { return character_; }
  [[nodiscard]] int Position() const { return position_; }
  [[nodiscard]] int CodePage() const { return code_page_; }

 private:
  String character_;
  int position_;
  int code_page_;
};

// The index of the first character of `s` that StringToCodePage would turn
// into '?', or npos when the page carries all of `s`.
[[nodiscard]] size_t FindUnmappable(std::u16string_view s, int code_page);

// StringToCodePage that raises ECodePageError, naming `subject`, where it
// would write '?' for a character.
[[nodiscard]] AnsiString StringToCodePageExact(std::u16string_view s, int code_page,
                                               const String& subject = u"The text");

}  // namespace platform
