// The class library's string routines over String (UTF-16). Positions are
// 1-based and count UTF-16 units. The plain routines (UpperCase,
// CompareText, ...) touch ASCII only; the Ansi* routines are locale-aware
// through ICU with a pinned collation locale, so results never depend on
// the machine's settings. AnsiString overloads work on bytes in the ANSI
// code page (codepage.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/ustring.h"

namespace platform {

// --- Positions and pieces (1-based, clamped as the class library clamps)

[[nodiscard]] int Length(const String& s);
// index < 1 counts from 1; a count past the end stops at the end; a negative
// count or an index past the end gives "".
[[nodiscard]] String Copy(const String& s, int index, int count);
// 0 when not found or when sub is empty.
[[nodiscard]] int Pos(const String& sub, const String& s);
// Searches from offset on; 0 for offset < 1 or past the last possible start.
[[nodiscard]] int PosEx(const String& sub, const String& s, int offset = 1);
// Nothing happens for index < 1, index past the end or count <= 0.
void Delete(String& s, int index, int count);
// index < 1 inserts at the start, past the end appends.
void Insert(const String& src, String& s, int index);
[[nodiscard]] String StringOfChar(char16_t c, int count);

// --- Blanks: every character <= ' ' (controls included) counts as blank

[[nodiscard]] String Trim(const String& s);
[[nodiscard]] String TrimLeft(const String& s);
[[nodiscard]] String TrimRight(const String& s);
[[nodiscard]] AnsiString Trim(const AnsiString& s);
[[nodiscard]] AnsiString TrimLeft(const AnsiString& s);
[[nodiscard]] AnsiString TrimRight(const AnsiString& s);

// --- ASCII case and ordinal comparison

[[nodiscard]] String UpperCase(const String& s);
[[nodiscard]] String LowerCase(const String& s);
[[nodiscard]] AnsiString UpperCase(const AnsiString& s);
[[nodiscard]] AnsiString LowerCase(const AnsiString& s);
// Difference of the first differing units, else of the lengths.
[[nodiscard]] int CompareStr(const String& a, const String& b);
// As CompareStr after mapping 'a'..'z' to upper case (so '_' > 'A').
[[nodiscard]] int CompareText(const String& a, const String& b);
[[nodiscard]] int CompareText(const AnsiString& a, const AnsiString& b);
[[nodiscard]] bool SameStr(const String& a, const String& b);
[[nodiscard]] bool SameText(const String& a, const String& b);
[[nodiscard]] bool SameText(const AnsiString& a, const AnsiString& b);

// --- Locale-aware case and comparison

// Simple per-character case mapping: the length never changes (ß stays ß).
[[nodiscard]] String AnsiUpperCase(const String& s);
[[nodiscard]] String AnsiLowerCase(const String& s);
// Through the ANSI code page; characters it lacks become '?'.
[[nodiscard]] AnsiString AnsiUpperCase(const AnsiString& s);
[[nodiscard]] AnsiString AnsiLowerCase(const AnsiString& s);

// Collation with the string-sort rule: punctuation and blanks are ordinary
// characters that sort before digits and letters. Case-sensitive puts lower
// case before upper case; case-insensitive ignores case but not accents.
// Results are -1, 0 or 1. Safe from any thread.
[[nodiscard]] int StringSortCompare(const String& a, const String& b, bool case_sensitive);
// The collation locale (ICU locale id), "mk" by default: the Macedonian
// alphabet (ѓ after д, ќ after т), with Latin script before Cyrillic as the
// operating system's sort order has it. Unknown ids fall back to the root
// collation. Threads pick up a change at their next comparison.
void SetStringSortLocale(std::string_view locale_id);
[[nodiscard]] std::string GetStringSortLocale();

[[nodiscard]] int AnsiCompareStr(const String& a, const String& b);
[[nodiscard]] int AnsiCompareText(const String& a, const String& b);
[[nodiscard]] int AnsiCompareStr(const AnsiString& a, const AnsiString& b);
[[nodiscard]] int AnsiCompareText(const AnsiString& a, const AnsiString& b);
[[nodiscard]] bool AnsiSameStr(const String& a, const String& b);
[[nodiscard]] bool AnsiSameText(const String& a, const String& b);
// Zero-terminated forms; nullptr counts as "".
[[nodiscard]] int AnsiStrComp(const char16_t* a, const char16_t* b);
[[nodiscard]] int AnsiStrIComp(const char16_t* a, const char16_t* b);

// --- Replacing

enum TReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };

// A set of TReplaceFlag.
struct TReplaceFlags {
  unsigned bits = 0;
  constexpr TReplaceFlags() = default;
  constexpr TReplaceFlags(TReplaceFlag f) : bits(f) {}  // NOLINT: a flag is a one-element set
  [[nodiscard]] constexpr bool Contains(TReplaceFlag f) const { return (bits & f) != 0; }
  friend constexpr TReplaceFlags operator|(TReplaceFlags a, TReplaceFlags b) {
    TReplaceFlags r;
    r.bits = a.bits | b.bits;
    return r;
  }
};
constexpr TReplaceFlags operator|(TReplaceFlag a, TReplaceFlag b) {
  return TReplaceFlags(a) | TReplaceFlags(b);
}

// Left to right, never rescanning inserted text; with rfIgnoreCase the
// match uses AnsiUpperCase. An empty old_pattern leaves s unchanged.
[[nodiscard]] String StringReplace(const String& s, const String& old_pattern, const String& new_pattern,
                                   TReplaceFlags flags);

// --- Quoting

// 'text' with embedded ' doubled.
[[nodiscard]] String QuotedStr(const String& s);
[[nodiscard]] String AnsiQuotedStr(const String& s, char16_t quote);
// When src starts with quote: the text up to the closing quote with doubled
// quotes undoubled (to the end when unterminated), and src is advanced past
// the closing quote. Otherwise "" and src is left alone.
[[nodiscard]] String AnsiExtractQuotedStr(std::u16string_view& src, char16_t quote);
// s without its enclosing quotes, doubled quotes undoubled. s comes back
// unchanged when it does not start with quote, or when it does not end with
// quote and the quoted part is empty or followed by more text.
[[nodiscard]] String AnsiDequotedStr(const String& s, char16_t quote);

// --- Delimiters and line breaks

// Whether s[index] is one of delimiters; false when index is out of range.
[[nodiscard]] bool IsDelimiter(const String& delimiters, const String& s, int index);
// 1-based position of the last character of s found in delimiters; 0 if none.
[[nodiscard]] int LastDelimiter(const String& delimiters, const String& s);
// Every CR LF, lone CR and lone LF becomes CR LF.
[[nodiscard]] String AdjustLineBreaks(const String& s);
// Every CR LF and lone CR becomes LF: a message's lines as a message box or
// a terminal shows them.
[[nodiscard]] String LFLineBreaks(const String& s);

}  // namespace platform
