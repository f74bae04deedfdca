// The process code pages and the conversions between bytes and UTF-16.
#include "platform/core/codepage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/codepage_internal.h"
#include "platform/core/sysexcept.h"

namespace platform {

namespace {

using detail::kSingleBytePageCount;
using detail::kSingleBytePages;
using detail::SingleBytePage;

// Relaxed atomics suffice for both settings, since no other data is published through them. The
// setters store a number only after IsAsciiCompatible accepts it, so a value read from here is
// never itself CP_ACP, CP_OEMCP or CP_MACCP.
std::atomic<int> g_acp{1251};
std::atomic<int> g_oemcp{866};

// Finds the table entry by binary search, which relies on the table staying sorted by code page.
// Null means that no table has this number; the caller decides whether that is an error.
const SingleBytePage* FindPage(int code_page) {
  // Row loops convert with one page over and over: the last page found
  // answers first.
  static std::atomic<const SingleBytePage*> last{nullptr};
  const SingleBytePage* hit = last.load(std::memory_order_relaxed);
  if (hit != nullptr && hit->code_page == code_page) return hit;
  const auto* begin = kSingleBytePages;
  const auto* end = kSingleBytePages + kSingleBytePageCount;
  const auto* it = std::lower_bound(begin, end, code_page,
                                    [](const SingleBytePage& p, int cp) { return p.code_page < cp; });
  if (it == end || it->code_page != code_page) return nullptr;
  // The pointer leads to constant data, so a thread that still sees an older one merely repeats
  // the search. A failed lookup leaves the last hit in place.
  last.store(it, std::memory_order_relaxed);
  return it;
}

// UTF-16 -> byte for one page's upper half, sorted by character.
struct ReverseEntry {
  char16_t ch;
  uint8_t byte;
};
using ReverseMap = std::vector<ReverseEntry>;

// `page` must be an element of kSingleBytePages itself, not a copy: its offset in that array
// selects the map.
const ReverseMap& ReverseOf(const SingleBytePage& page) {
  // Built once for every page at first use; read-only afterwards.
  static const std::array<ReverseMap, kSingleBytePageCount> maps = [] {
    std::array<ReverseMap, kSingleBytePageCount> out;
    for (int i = 0; i < kSingleBytePageCount; ++i) {
      ReverseMap& map = out[i];
      for (int b = 0; b < 128; ++b) {
        char16_t ch = kSingleBytePages[i].high[b];
        // Undefined bytes are left out, so U+FFFD in a text counts as unmappable instead of
        // turning into one of them. Index b = 0x10 stands for byte 0x90.
        if (ch != 0xFFFD) map.push_back({ch, static_cast<uint8_t>(0x80 + b)});
      }
      // Stable: should a character appear twice, the lower byte wins.
      std::stable_sort(map.begin(), map.end(),
                       [](const ReverseEntry& a, const ReverseEntry& b) { return a.ch < b.ch; });
    }
    return out;
  }();
  return maps[&page - kSingleBytePages];
}

[[noreturn]] void Unsupported(int code_page) {
  throw EConvertError(("Unsupported code page " + std::to_string(code_page)).c_str());
}

// Replaces the three symbolic numbers by the page in force now and passes others through
// unchecked. Callers resolve once and keep the result, so a SetACP on another thread cannot switch
// pages in the middle of a conversion.
int Resolve(int code_page) {
  if (code_page == CP_ACP) return GetACP();
  if (code_page == CP_OEMCP) return GetOEMCP();
  if (code_page == CP_MACCP) return GetMACCP();
  return code_page;
}

bool IsConcrete(int code_page) {
  return code_page == CP_UTF8 || code_page == CP_UTF16LE || code_page == CP_UTF16BE ||
         FindPage(code_page) != nullptr;
}

// Pages that keep ASCII as single bytes: the only ones fit to be the
// process ANSI or OEM page.
bool IsAsciiCompatible(int code_page) { return code_page == CP_UTF8 || FindPage(code_page) != nullptr; }

// The bytes 41 04 give U+0441 in little-endian order and U+4104 in big-endian order. A byte order
// mark is not interpreted: it stays in the result as U+FEFF. Surrogates are copied without a check
// for pairing.
String DecodeUtf16(std::string_view bytes, bool big_endian) {
  String out;
  out.reserve(bytes.size() / 2 + 1);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    unsigned hi = big_endian ? p[i] : p[i + 1];
    unsigned lo = big_endian ? p[i + 1] : p[i];
    out.push_back(static_cast<char16_t>(hi << 8 | lo));
  }
  if (i < bytes.size()) out.push_back(0xFFFD);
  return out;
}

// Works on code units, so a surrogate pair takes four bytes and an unpaired surrogate is written
// as it stands. No byte order mark is added.
AnsiString EncodeUtf16(std::u16string_view s, bool big_endian) {
  AnsiString out;
  out.reserve(s.size() * 2);
  for (char16_t c : s) {
    char hi = static_cast<char>(c >> 8);
    char lo = static_cast<char>(c & 0xFF);
    out.push_back(big_endian ? hi : lo);
    out.push_back(big_endian ? lo : hi);
  }
  return out;
}

String DecodeSingleByte(std::string_view bytes, const SingleBytePage& page) {
  String out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Plain char may be signed; without the cast a byte such as 0xC0 could be negative, pass the
    // test below 0x80 and miss the table.
    auto b = static_cast<unsigned char>(bytes[i]);
    out[i] = b < 0x80 ? static_cast<char16_t>(b) : page.high[b - 0x80];
  }
  return out;
}

// The page's byte of `c`, or -1 when the page has none.
int ByteOf(char16_t c, const ReverseMap& map) {
  // The maps hold just the upper half of a page, so ASCII has to be answered before the search.
  if (c < 0x80) return c;
  auto it = std::lower_bound(map.begin(), map.end(), c,
                             [](const ReverseEntry& e, char16_t ch) { return e.ch < ch; });
  return it != map.end() && it->ch == c ? it->byte : -1;
}

// Stops at the first character the page cannot carry when `stop` is set,
// returning its index; writes '?' for it otherwise.
size_t EncodeSingleByte(std::u16string_view s, const SingleBytePage& page, AnsiString* out, bool stop) {
  const ReverseMap& map = ReverseOf(page);
  if (out != nullptr) out->reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const int byte = ByteOf(s[i], map);
    if (byte < 0 && stop) return i;
    if (out != nullptr) out->push_back(byte < 0 ? '?' : static_cast<char>(byte));
    // Steps over the low half so that a pair yields one '?': the four units of "a", a pair and "b"
    // become "a?b". An unpaired surrogate gets a '?' of its own.
    if (byte < 0 && IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) ++i;
  }
  return std::u16string_view::npos;
}

}  // namespace

int GetACP() { return g_acp.load(std::memory_order_relaxed); }
int GetOEMCP() { return g_oemcp.load(std::memory_order_relaxed); }

int GetMACCP() {
  constexpr int kMacCyrillic = 10007;
  constexpr int kMacRoman = 10000;
  return GetACP() == 1251 ? kMacCyrillic : kMacRoman;
}

void SetACP(int code_page) {
  // Checked before the store, so a refused number leaves the former page in force.
  if (!IsAsciiCompatible(code_page)) Unsupported(code_page);
  g_acp.store(code_page, std::memory_order_relaxed);
}

void SetOEMCP(int code_page) {
  if (!IsAsciiCompatible(code_page)) Unsupported(code_page);
  g_oemcp.store(code_page, std::memory_order_relaxed);
}

bool IsCodePageSupported(int code_page) { return IsConcrete(Resolve(code_page)); }

String CodePageToString(std::string_view bytes, int code_page) {
  int cp = Resolve(code_page);
  if (cp == CP_UTF8) return Utf8ToString(bytes);
  if (cp == CP_UTF16LE || cp == CP_UTF16BE) return DecodeUtf16(bytes, cp == CP_UTF16BE);
  const SingleBytePage* page = FindPage(cp);
  if (page == nullptr) Unsupported(cp);
  return DecodeSingleByte(bytes, *page);
}

AnsiString StringToCodePage(std::u16string_view s, int code_page) {
  int cp = Resolve(code_page);
  if (cp == CP_UTF8) return StringToUtf8(s);
  if (cp == CP_UTF16LE || cp == CP_UTF16BE) return EncodeUtf16(s, cp == CP_UTF16BE);
  const SingleBytePage* page = FindPage(cp);
  if (page == nullptr) Unsupported(cp);
  AnsiString out;
  EncodeSingleByte(s, *page, &out, false);
  return out;
}

String AnsiToString(std::string_view bytes) { return CodePageToString(bytes, GetACP()); }
AnsiString StringToAnsi(std::u16string_view s) { return StringToCodePage(s, GetACP()); }

// The base starts with an empty message because the text needs character_, which is initialized
// after it; SetMessage supplies the text at the end.
ECodePageError::ECodePageError(const String& subject, String character, int position, int code_page)
    : EConvertError(String()), character_(std::move(character)), position_(position), code_page_(code_page) {
  char32_t code = character_.empty() ? 0 : character_[0];
  // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, shown as
  // U+1F600.
  if (character_.size() == 2) code = 0x10000 + ((code - 0xD800) << 10) + (character_[1] - 0xDC00);
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(code));
  SetMessage(subject + u" holds the character \"" + character_ + u"\" (" + Utf8ToString(hex) + u") at position " +
             Utf8ToString(std::to_string(position_)) + u", which code page " +
             Utf8ToString(std::to_string(code_page_)) + u" cannot carry");
}

ECodePageError ECodePageError::WithSubject(const String& subject) const {
  // Builds a new error because the subject is woven into the message and not kept as a field.
  return ECodePageError(subject, character_, position_, code_page_);
}

size_t FindUnmappable(std::u16string_view s, int code_page) {
  const int cp = Resolve(code_page);
  if (cp == CP_UTF8 || cp == CP_UTF16LE || cp == CP_UTF16BE) return std::u16string_view::npos;
  const SingleBytePage* page = FindPage(cp);
  if (page == nullptr) Unsupported(cp);
  return EncodeSingleByte(s, *page, nullptr, true);
}

AnsiString StringToCodePageExact(std::u16string_view s, int code_page, const String& subject) {
  const int cp = Resolve(code_page);
  // Passes the resolved `cp` on, not `code_page`, so a symbolic page is not looked up a second
  // time and possibly answered differently.
  if (cp == CP_UTF8 || cp == CP_UTF16LE || cp == CP_UTF16BE) return StringToCodePage(s, cp);
  const SingleBytePage* page = FindPage(cp);
  if (page == nullptr) Unsupported(cp);
  AnsiString out;  // one walk over the text: checked as it is written
  const size_t at = EncodeSingleByte(s, *page, &out, true);
  if (at == std::u16string_view::npos) return out;
  // Takes both halves of a pair so that the error names a whole character. With two Cyrillic
  // letters before it, `at` is 2 and the reported position 3.
  const size_t n = IsHighSurrogate(s[at]) && at + 1 < s.size() && IsLowSurrogate(s[at + 1]) ? 2 : 1;
  // No surrogate pair comes before it: no single-byte page carries one.
  throw ECodePageError(subject, String(s.substr(at, n)), static_cast<int>(at) + 1, cp);
}

}  // namespace platform
