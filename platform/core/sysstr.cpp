// String routines: positions, trimming, ASCII and ICU-backed case mapping
// and comparison, replacing, quoting and delimiters. Each thread keeps its
// own pair of ICU collators, rebuilt when the collation locale changes.
#include "platform/core/sysstr.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/core/char_class.h"
#include "platform/core/codepage.h"
#include "platform/core/sort_key.h"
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

// Case-blind ranks of the ASCII letters and digits under a collator, for
// comparing names without the collator: each character one collation element,
// no contraction or expansion touching it, upper and lower case equal, and
// ranks equal exactly where the primary weights are. Ranks start at 1; all
// zero when the collator's rules do not allow the shortcut (such as "ch" in
// Czech or the dotted and dotless i in Turkish).
using AsciiRanks = std::array<uint8_t, 128>;

// Whether a set of tailored characters and sequences could act inside a
// string of ASCII letters and digits: one such character, or a sequence of
// them only.
bool ActsOnAsciiAlnum(const USet* set) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t items = uset_getItemCount(set);
  for (int32_t i = 0; i < items; ++i) {
    UChar32 start = 0;
    UChar32 end = 0;
    std::array<UChar, 64> text{};
    const int32_t length = uset_getItem(set, i, &start, &end, text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return true;
    if (length == 0) {
      for (UChar32 c = start; c <= end && c < 0x80; ++c) {
        if (IsAsciiAlnum(static_cast<char16_t>(c))) return true;
      }
    } else if (length > static_cast<int32_t>(text.size()) ||
               std::all_of(text.begin(), text.begin() + length, IsAsciiAlnum)) {
      return true;  // a sequence too long to read is taken as one that acts
    }
  }
  return false;
}

AsciiRanks RankAsciiAlnum(UCollator* insensitive, UCollator* primary) {
  AsciiRanks none{};
  // The root order has no contraction or expansion of these characters; a
  // locale's own rules are what may add one.
  UErrorCode status = U_ZERO_ERROR;
  USet* tailored = ucol_getTailoredSet(insensitive, &status);
  const bool acts = U_FAILURE(status) || ActsOnAsciiAlnum(tailored);
  if (tailored != nullptr) uset_close(tailored);
  if (acts) return none;

  std::vector<char16_t> chars;
  for (char16_t c = 0; c < 0x80; ++c) {
    if (IsAsciiAlnum(c)) chars.push_back(c);
  }
  const auto order = [](UCollator* c, char16_t a, char16_t b) { return ucol_strcoll(c, &a, 1, &b, 1); };
  std::stable_sort(chars.begin(), chars.end(),
                   [&](char16_t a, char16_t b) { return order(insensitive, a, b) == UCOL_LESS; });
  AsciiRanks ranks{};
  uint8_t rank = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    const bool same = i > 0 && order(insensitive, chars[i - 1], chars[i]) == UCOL_EQUAL;
    const bool same_primary = i > 0 && order(primary, chars[i - 1], chars[i]) == UCOL_EQUAL;
    if (i > 0 && same != same_primary) return none;
    if (!same) ++rank;
    ranks[chars[i]] = rank;
  }
  for (char16_t c = u'a'; c <= u'z'; ++c) {
    if (ranks[c] != ranks[c - 32]) return none;
  }
  return ranks;
}

// The collator's order (-1, 0, 1) of two strings of ASCII letters and digits
// from their ranks, or kUnranked when either string holds anything else.
constexpr int kUnranked = 2;

int RankedCompare(const AsciiRanks& ranks, std::u16string_view a, std::u16string_view b) {
  const auto ranked = [&ranks](char16_t c) { return c < 0x80 && ranks[c] != 0; };
  const size_t n = std::min(a.size(), b.size());
  int result = a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
  size_t i = 0;
  for (; i < n; ++i) {
    const char16_t ca = a[i];
    const char16_t cb = b[i];
    if (!ranked(ca) || !ranked(cb)) return kUnranked;
    if (ranks[ca] != ranks[cb]) {
      result = ranks[ca] < ranks[cb] ? -1 : 1;
      ++i;
      break;
    }
  }
  // The rest must be plain too: another character could join one before it.
  for (size_t k = i; k < a.size(); ++k) {
    if (!ranked(a[k])) return kUnranked;
  }
  for (size_t k = i; k < b.size(); ++k) {
    if (!ranked(b[k])) return kUnranked;
  }
  return result;
}

struct ThreadCollators {
  unsigned generation = 0;
  UCollator* sensitive = nullptr;
  UCollator* insensitive = nullptr;
  AsciiRanks ranks{};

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
      UCollator* primary = OpenCollator(locale, false);
      UErrorCode status = U_ZERO_ERROR;
      ucol_setAttribute(primary, UCOL_STRENGTH, UCOL_PRIMARY, &status);
      ranks = U_SUCCESS(status) ? RankAsciiAlnum(insensitive, primary) : AsciiRanks{};
      ucol_close(primary);
      generation = current;
    }
    return case_sensitive ? sensitive : insensitive;
  }
};

thread_local ThreadCollators t_collators;

int Collate(std::u16string_view a, std::u16string_view b, bool case_sensitive) {
  UCollator* c = t_collators.Get(case_sensitive);
  // Names of components and variables are compared by the thousand.
  if (!case_sensitive) {
    const int ranked = RankedCompare(t_collators.ranks, a, b);
    if (ranked != kUnranked) return ranked;
  }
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

std::string AnsiSortKey(std::u16string_view s, bool case_sensitive) {
  UCollator* c = t_collators.Get(case_sensitive);
  const auto length = static_cast<int32_t>(s.size());
  std::string key(32, '\0');
  for (;;) {
    const int32_t needed = ucol_getSortKey(c, s.data(), length, reinterpret_cast<uint8_t*>(key.data()),
                                           static_cast<int32_t>(key.size()));
    // The needed size counts the terminating zero byte, which is left out.
    if (needed <= static_cast<int32_t>(key.size())) {
      key.resize(needed > 0 ? static_cast<size_t>(needed - 1) : 0);
      return key;
    }
    key.resize(static_cast<size_t>(needed));
  }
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
