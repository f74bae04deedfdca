// Charset and code-page conversions of the report engine.
#include "report/model/charset_conversion.h"

#include <cerrno>
#include <utility>

#include "platform/core/codepage.h"
#include "platform/core/sysexcept.h"

namespace report {

using namespace platform;

namespace {

constexpr unsigned char kDefaultCharset = 1;
constexpr unsigned char kMacCharset = 77;
constexpr unsigned char kOemCharset = 255;
// The regional setting the process stands for: Macedonian.
constexpr int kProcessLocale = 1071;

struct CharsetInfo {
  unsigned char charset;
  int code_page;
  // Rows holding 0 are resolved to kProcessLocale by qvxLocaleOfCharset, not here.
  int locale;  // 0: the process locale
};

// The system's charset table, with the locales used when reading text.
constexpr CharsetInfo kCharsets[] = {
    {0, 1252, 0},      // ANSI
    {2, 42, 0},        // SYMBOL
    {128, 932, 1041},  // SHIFTJIS
    {129, 949, 1042},  // HANGEUL
    {130, 1361, 2066}, // JOHAB
    {134, 936, 2052},  // GB2312
    {136, 950, 3076},  // CHINESEBIG5
    {161, 1253, 1032}, // GREEK
    {162, 1254, 1055}, // TURKISH
    {163, 1258, 1066}, // VIETNAMESE
    {177, 1255, 1037}, // HEBREW
    {178, 1256, 13313},// ARABIC
    {186, 1257, 1061}, // BALTIC
    {204, 1251, 1049}, // RUSSIAN
    {222, 874, 1054},  // THAI
    {238, 1250, 1029}, // EASTEUROPE
};

// Scans the table in order; the pointer refers to static data, so it stays valid. Charsets 1, 77
// and 255 have no row and give null.
const CharsetInfo* FindCharset(unsigned char charset) {
  for (const CharsetInfo& info : kCharsets)
    if (info.charset == charset) return &info;
  return nullptr;
}

// A nonzero `code_page` wins without looking at `charset`, so an unknown charset can raise only
// when `code_page` is 0.
int PageFor(unsigned char charset, int code_page) {
  return code_page != 0 ? code_page : qvxCodePageOfCharset(charset);
}

}  // namespace

int qvxCodePageOfCharset(unsigned char charset) {
  switch (charset) {
    // These three are answered before the table search, which would not find them and would raise.
    case kDefaultCharset: return GetACP();
    case kMacCharset: return CP_MACCP;
    case kOemCharset: return CP_OEMCP;
    default: break;
  }
  const CharsetInfo* info = FindCharset(charset);
  if (info == nullptr) RaiseLastOSError(EINVAL);
  return info->code_page;
}

String qvxAnsiToWideByCharset(const AnsiString& text, unsigned char charset, int code_page) {
  // The page is chosen before the empty check, so an unknown charset with no explicit page raises
  // even for empty text.
  const int page = PageFor(charset, code_page);
  if (text.empty() || !IsCodePageSupported(page)) return String();
  return CodePageToString(text, page);
}

AnsiString qvxWideToAnsiByCharset(const String& text, unsigned char charset, int code_page) {
  const int page = PageFor(charset, code_page);
  if (text.empty() || !IsCodePageSupported(page)) return AnsiString();
  return StringToCodePage(text, page);
}

int qvxLocaleOfCharset(unsigned char charset) {
  const CharsetInfo* info = FindCharset(charset);
  // Unlike the code page lookup, a charset without a row does not raise: 204 gives 1049, while 2
  // (locale 0) and 77 (no row) both give 1071.
  return info != nullptr && info->locale != 0 ? info->locale : kProcessLocale;
}

namespace {

// Each thread starts at 1071, and a switch in one thread is not seen by the others.
thread_local int g_thread_locale = kProcessLocale;

}  // namespace

int qvxThreadLocale() { return g_thread_locale; }

int qvxSetThreadLocale(int locale) { return std::exchange(g_thread_locale, locale); }

int qvxCodePageOfLocale(int locale) {
  // Locale 1049 gives 1251; 1071 matches no row and falls through to the ANSI code page.
  for (const CharsetInfo& info : kCharsets)
    if (info.locale == locale) return info.code_page;
  return GetACP();
}

AnsiString qvxOemToAnsiText(const AnsiString& text) {
  if (text.empty()) return AnsiString();
  // Goes through UTF-16: the OEM bytes are decoded first, then encoded in the ANSI page.
  return StringToAnsi(CodePageToString(text, CP_OEMCP));
}

}  // namespace report
