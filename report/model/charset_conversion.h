// Conversions between 8-bit and UTF-16 text by a font charset or an
// explicit code page, the locale used for a charset, and the OEM-to-ANSI
// conversion of 8-bit text. Code pages the platform cannot convert give
// empty text, as a failed system conversion did.
#pragma once

#include "platform/core/ustring.h"

namespace report {

// DEFAULT_CHARSET (1): the ANSI code page; MAC_CHARSET (77): 2 (CP_MACCP); OEM_CHARSET
// (255): 1 (CP_OEMCP); any other charset the code page of the system's
// charset table. A charset the table lacks raises EOSError.
[[nodiscard]] int qvxCodePageOfCharset(unsigned char charset);
// `code_page`, or when it is 0 the code page of `charset`. Bytes the page
// leaves undefined become U+FFFD; a page that cannot be converted gives "".
[[nodiscard]] platform::String qvxAnsiToWideByCharset(const platform::AnsiString& text, unsigned char charset,
                                                      int code_page = 0);
// The same choice of page; characters the page lacks become '?'.
[[nodiscard]] platform::AnsiString qvxWideToAnsiByCharset(const platform::String& text, unsigned char charset,
                                                          int code_page = 0);
// The locale identifier for reading text of a charset; the process's
// locale (Macedonian, 1071) for charsets without one of their own.
[[nodiscard]] int qvxLocaleOfCharset(unsigned char charset);
// The locale this thread reads 8-bit text of no code page of its own in
// (the bytes of a memo blob field): the process's locale until switched.
[[nodiscard]] int qvxThreadLocale();
// Switches this thread's locale; answers the one it replaces.
int qvxSetThreadLocale(int locale);
// The code page of a locale: the ANSI code page for the process's locale
// and for locales no charset names.
[[nodiscard]] int qvxCodePageOfLocale(int locale);
// 8-bit text from the OEM code page to the ANSI code page, byte for byte;
// characters the ANSI page lacks become '?'.
[[nodiscard]] platform::AnsiString qvxOemToAnsiText(const platform::AnsiString& text);

}  // namespace report
