// String routines: positions, trimming, ASCII and ICU-backed case mapping
// and comparison, replacing, quoting and delimiters. Each thread keeps its
// own pair of ICU collators, rebuilt when the collation locale changes.
#include "platform/core/sysstr.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <type_traits>

#include "platform/core/codepage.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

template <class Str>
Str TrimImpl(const Str& s, bool left, bool right) {
  size_t begin = 0;
  size_t end = s.size();
  if (left) {
    while (begin < end && static_cast<std::make_unsigned_t<typename Str::value_type>>(s[begin]) <= ' ') ++begin;
  }
  if (right) {
    while (end > begin && static_cast<std::make_unsigned_t<typename Str::value_type>>(s[end - 1]) <= ' ') --end;
  }
  return s.substr(begin, end - begin);
}

template <class Str>
Str MapAscii(Str s, bool upper) {
  for (auto& c : s) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<typename Str::value_type>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<typename Str::value_type>(c + 32);
  }
  return s;
}

template <class Str>
int CompareTextImpl(const Str& a, const Str& b) {
  using U = std::make_unsigned_t<typename Str::value_type>;
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = static_cast<U>(a[i]);
    int cb = static_cast<U>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca -= 32;
    if (cb >= 'a' && cb <= 'z') cb -= 32;
    if (ca != cb) return ca - cb;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

String MapLocale(const String& s, bool upper) {
  // Each character keeps its unit count, so the result has the length of s.
  String out(s.size(), u'\0');
  const int32_t length = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    const char16_t unit = s[static_cast<size_t>(i)];
    if (unit < 0x80) {  // ASCII: the simple case mapping is the ASCII one
      char16_t m = unit;
      if (upper && unit >= u'a' && unit <= u'z') m = static_cast<char16_t>(unit - 32);
      if (!upper && unit >= u'A' && unit <= u'Z') m = static_cast<char16_t>(unit + 32);
      out[static_cast<size_t>(i++)] = m;
      continue;
    }
    UChar32 c;
    U16_NEXT(s.data(), i, length, c);
    UChar32 m = upper ? u_toupper(c) : u_tolower(c);
    // Keep the length: a mapping that would change the unit count is skipped.
    if (U16_LENGTH(m) != i - start) m = c;
    if (m > 0xFFFF) {
      out[static_cast<size_t>(start)] = U16_LEAD(m);
      out[static_cast<size_t>(start) + 1] = U16_TRAIL(m);
    } else {
      out[static_cast<size_t>(start)] = static_cast<char16_t>(m);  // a lone surrogate comes back as it was
    }
  }
  return out;
}

AnsiString MapLocaleAnsi(const AnsiString& s, bool upper) {
  String wide = AnsiToString(s);
  String mapped = MapLocale(wide, upper);
  AnsiString out = StringToAnsi(mapped);
  // On a single-byte page a letter whose other case the page lacks stays as it was.
  if (GetACP() != CP_UTF8 && out.size() == s.size() && mapped.size() == s.size()) {
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] == '?' && mapped[i] != u'?') out[i] = s[i];
    }
  }
  return out;
}

// --- Collation

std::mutex g_locale_mutex;
std::string g_locale = "mk";           // guarded by g_locale_mutex
std::atomic<unsigned> g_generation{1};  // bumped on every locale change

UCollator* OpenCollator(const std::string& locale, bool case_sensitive) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open(locale.c_str(), &status);
  if (U_FAILURE(status)) {
    if (c != nullptr) ucol_close(c);
    throw Exception(("Cannot open the collation for locale \"" + locale + "\": " + u_errorName(status)).c_str());
  }
  ucol_setAttribute(c, UCOL_STRENGTH, case_sensitive ? UCOL_TERTIARY : UCOL_SECONDARY, &status);
  ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
  ucol_setAttribute(c, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
  // No script reordering: Latin before Cyrillic whatever the locale says.
  ucol_setReorderCodes(c, nullptr, 0, &status);
  if (U_FAILURE(status)) {
    ucol_close(c);
    throw Exception(
        ("Cannot set up the collation for locale \"" + locale + "\": " + u_errorName(status)).c_str());
  }
  return c;
}

struct ThreadCollators {
  unsigned generation = 0;
  UCollator* sensitive = nullptr;
  UCollator* insensitive = nullptr;

  ThreadCollators() = default;
  ThreadCollators(const ThreadCollators&) = delete;
  ThreadCollators& operator=(const ThreadCollators&) = delete;
  ~ThreadCollators() { Close(); }

  void Close() {
    if (sensitive != nullptr) ucol_close(sensitive);
    if (insensitive != nullptr) ucol_close(insensitive);
    sensitive = insensitive = nullptr;
  }

  UCollator* Get(bool case_sensitive) {
    unsigned current = g_generation.load(std::memory_order_acquire);
    if (generation != current) {
      std::string locale;
      {
        std::lock_guard lock(g_locale_mutex);
        locale = g_locale;
        current = g_generation.load(std::memory_order_relaxed);
      }
      Close();
      sensitive = OpenCollator(locale, true);
      insensitive = OpenCollator(locale, false);
      generation = current;
    }
    return case_sensitive ? sensitive : insensitive;
  }
};

thread_local ThreadCollators t_collators;

int Collate(std::u16string_view a, std::u16string_view b, bool case_sensitive) {
  UCollator* c = t_collators.Get(case_sensitive);
  return static_cast<int>(ucol_strcoll(c, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                       static_cast<int32_t>(b.size())));
}

std::u16string_view ZeroTerminated(const char16_t* p) {
  return p == nullptr ? std::u16string_view() : std::u16string_view(p);
}

}  // namespace

// --- Positions and pieces

int Length(const String& s) { return static_cast<int>(s.size()); }

String Copy(const String& s, int index, int count) {
  const int length = Length(s);
  if (index < 1) index = 1;
  if (count <= 0 || index > length) return String();
  if (count > length - index + 1) count = length - index + 1;
  return s.substr(index - 1, count);
}

int Pos(const String& sub, const String& s) { return PosEx(sub, s, 1); }

int PosEx(const String& sub, const String& s, int offset) {
  if (sub.empty() || offset < 1 || offset > Length(s) - Length(sub) + 1) return 0;
  size_t at = s.find(sub, offset - 1);
  return at == String::npos ? 0 : static_cast<int>(at) + 1;
}

void Delete(String& s, int index, int count) {
  const int length = Length(s);
  if (index < 1 || index > length || count <= 0) return;
  if (count > length - index + 1) count = length - index + 1;
  s.erase(index - 1, count);
}

void Insert(const String& src, String& s, int index) {
  if (index < 1) index = 1;
  if (index > Length(s)) index = Length(s) + 1;
  s.insert(index - 1, src);
}

String StringOfChar(char16_t c, int count) { return count <= 0 ? String() : String(count, c); }

// --- Blanks

String Trim(const String& s) { return TrimImpl(s, true, true); }
String TrimLeft(const String& s) { return TrimImpl(s, true, false); }
String TrimRight(const String& s) { return TrimImpl(s, false, true); }
AnsiString Trim(const AnsiString& s) { return TrimImpl(s, true, true); }
AnsiString TrimLeft(const AnsiString& s) { return TrimImpl(s, true, false); }
AnsiString TrimRight(const AnsiString& s) { return TrimImpl(s, false, true); }

// --- ASCII case and ordinal comparison

String UpperCase(const String& s) { return MapAscii(s, true); }
String LowerCase(const String& s) { return MapAscii(s, false); }
AnsiString UpperCase(const AnsiString& s) { return MapAscii(s, true); }
AnsiString LowerCase(const AnsiString& s) { return MapAscii(s, false); }

int CompareStr(const String& a, const String& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

int CompareText(const String& a, const String& b) { return CompareTextImpl(a, b); }
int CompareText(const AnsiString& a, const AnsiString& b) { return CompareTextImpl(a, b); }
bool SameStr(const String& a, const String& b) { return a == b; }
bool SameText(const String& a, const String& b) { return a.size() == b.size() && CompareText(a, b) == 0; }
bool SameText(const AnsiString& a, const AnsiString& b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

// --- Locale-aware case and comparison

String AnsiUpperCase(const String& s) { return MapLocale(s, true); }
String AnsiLowerCase(const String& s) { return MapLocale(s, false); }
AnsiString AnsiUpperCase(const AnsiString& s) { return MapLocaleAnsi(s, true); }
AnsiString AnsiLowerCase(const AnsiString& s) { return MapLocaleAnsi(s, false); }

int StringSortCompare(const String& a, const String& b, bool case_sensitive) {
  return Collate(a, b, case_sensitive);
}

void SetStringSortLocale(std::string_view locale_id) {
  std::string locale(locale_id);
  ucol_close(OpenCollator(locale, true));  // raises before anything changes
  std::lock_guard lock(g_locale_mutex);
  g_locale = std::move(locale);
  g_generation.fetch_add(1, std::memory_order_release);
}

std::string GetStringSortLocale() {
  std::lock_guard lock(g_locale_mutex);
  return g_locale;
}

int AnsiCompareStr(const String& a, const String& b) { return Collate(a, b, true); }
int AnsiCompareText(const String& a, const String& b) { return Collate(a, b, false); }
int AnsiCompareStr(const AnsiString& a, const AnsiString& b) {
  return Collate(AnsiToString(a), AnsiToString(b), true);
}
int AnsiCompareText(const AnsiString& a, const AnsiString& b) {
  return Collate(AnsiToString(a), AnsiToString(b), false);
}
bool AnsiSameStr(const String& a, const String& b) { return AnsiCompareStr(a, b) == 0; }
bool AnsiSameText(const String& a, const String& b) { return AnsiCompareText(a, b) == 0; }
int AnsiStrComp(const char16_t* a, const char16_t* b) { return Collate(ZeroTerminated(a), ZeroTerminated(b), true); }
int AnsiStrIComp(const char16_t* a, const char16_t* b) {
  return Collate(ZeroTerminated(a), ZeroTerminated(b), false);
}

// --- Replacing

String StringReplace(const String& s, const String& old_pattern, const String& new_pattern,
                     TReplaceFlags flags) {
  if (old_pattern.empty()) return s;
  const bool ignore_case = flags.Contains(rfIgnoreCase);
  // AnsiUpperCase keeps lengths, so positions in the upper-cased copy hold in s.
  const String haystack = ignore_case ? AnsiUpperCase(s) : String();
  const String needle = ignore_case ? AnsiUpperCase(old_pattern) : String();
  const String& search_in = ignore_case ? haystack : s;
  const String& search_for = ignore_case ? needle : old_pattern;

  String out;
  size_t from = 0;
  while (true) {
    size_t at = search_in.find(search_for, from);
    if (at == String::npos) break;
    out.append(s, from, at - from);
    out.append(new_pattern);
    from = at + search_for.size();
    if (!flags.Contains(rfReplaceAll)) break;
  }
  out.append(s, from, String::npos);
  return out;
}

// --- Quoting

String QuotedStr(const String& s) { return AnsiQuotedStr(s, u'\''); }

String AnsiQuotedStr(const String& s, char16_t quote) {
  String out;
  out.reserve(s.size() + 2);
  out.push_back(quote);
  for (char16_t c : s) {
    out.push_back(c);
    if (c == quote) out.push_back(quote);
  }
  out.push_back(quote);
  return out;
}

String AnsiExtractQuotedStr(std::u16string_view& src, char16_t quote) {
  if (src.empty() || src.front() != quote) return String();
  String out;
  size_t i = 1;
  while (i < src.size()) {
    if (src[i] == quote) {
      if (i + 1 < src.size() && src[i + 1] == quote) {
        out.push_back(quote);
        i += 2;
        continue;
      }
      ++i;  // the closing quote
      break;
    }
    out.push_back(src[i++]);
  }
  src.remove_prefix(i);
  return out;
}

String AnsiDequotedStr(const String& s, char16_t quote) {
  std::u16string_view rest(s);
  String out = AnsiExtractQuotedStr(rest, quote);
  if ((out.empty() || !rest.empty()) && !s.empty() && (s.front() != quote || s.back() != quote)) return s;
  return out;
}

// --- Delimiters and line breaks

bool IsDelimiter(const String& delimiters, const String& s, int index) {
  if (index < 1 || index > Length(s)) return false;
  return delimiters.find(s[index - 1]) != String::npos;
}

int LastDelimiter(const String& delimiters, const String& s) {
  for (int i = Length(s); i > 0; --i) {
    if (delimiters.find(s[i - 1]) != String::npos) return i;
  }
  return 0;
}

String AdjustLineBreaks(const String& s) {
  String out;
  out.reserve(s.size() + s.size() / 16);
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u'\r' || c == u'\n') {
      out.append(u"\r\n");
      if (c == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

String LFLineBreaks(const String& s) {
  String out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\r') {
      out.push_back(u'\n');
      if (i + 1 < s.size() && s[i + 1] == u'\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace platform
