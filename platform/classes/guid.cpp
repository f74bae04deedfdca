/*
 * Generates, compares, formats and parses 16-byte identifiers. The text functions are mirror
 * images: formatting emits the fields as fixed-width hex groups, and parsing checks the
 * punctuation before it reads the same groups back by position. No state is shared between calls.
 */
#include "platform/classes/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/core/sysexcept.h"

namespace platform {

// Comparing raw bytes is valid because the fields fill the 16 bytes exactly, leaving no padding.
bool operator==(const TGUID& a, const TGUID& b) { return std::memcmp(&a, &b, sizeof(TGUID)) == 0; }

bool IsEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }

int32_t CreateGUID(TGUID& guid) {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from `got` until all 16 are there.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseLastOSError();
    }
    got += static_cast<size_t>(n);
  }
  std::memcpy(&guid, bytes, sizeof guid);
  // Version and variant overwrite six random bits, leaving 122. A D3 of 0xABCD becomes 0x4BCD, and
  // a first D4 byte of 0xFF becomes 0xBF.
  guid.D3 = static_cast<uint16_t>((guid.D3 & 0x0FFF) | 0x4000);  // version 4
  guid.D4[0] = static_cast<uint8_t>((guid.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return 0;
}

namespace {

constexpr char16_t kHex[] = u"0123456789ABCDEF";

// Emits the highest digit first and keeps leading zeros: 0x2A with 4 digits gives "002A".
void PutHex(String& out, uint64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) out += kHex[(value >> (i * 4)) & 0xF];
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Reads `digits` hex digits at `pos`; false when one is not a digit.
bool GetHex(const String& s, size_t pos, int digits, uint64_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    int v = HexValue(s[pos + i]);
    if (v < 0) return false;
    value = (value << 4) | static_cast<uint64_t>(v);
  }
  return true;
}

}  // namespace

String GUIDToString(const TGUID& guid) {
  String s;
  s.reserve(38);
  s += u'{';
  PutHex(s, guid.D1, 8);
  s += u'-';
  PutHex(s, guid.D2, 4);
  s += u'-';
  PutHex(s, guid.D3, 4);
  s += u'-';
  PutHex(s, guid.D4[0], 2);
  PutHex(s, guid.D4[1], 2);
  s += u'-';
  for (int i = 2; i < 8; ++i) PutHex(s, guid.D4[i], 2);
  s += u'}';
  return s;
}

TGUID StringToGUID(const String& text) {
  // guid = "{" 8hex "-" 4hex "-" 4hex "-" 4hex "-" 12hex "}"
  TGUID g;
  uint64_t v = 0;
  // The size test comes first, so the fixed indexes here and in GetHex stay inside the text.
  bool ok = text.size() == 38 && text[0] == u'{' && text[9] == u'-' && text[14] == u'-' &&
            text[19] == u'-' && text[24] == u'-' && text[37] == u'}';
  if (ok && (ok = GetHex(text, 1, 8, v))) g.D1 = static_cast<uint32_t>(v);
  if (ok && (ok = GetHex(text, 10, 4, v))) g.D2 = static_cast<uint16_t>(v);
  if (ok && (ok = GetHex(text, 15, 4, v))) g.D3 = static_cast<uint16_t>(v);
  for (int i = 0; ok && i < 8; ++i) {
    // The first two bytes sit at 20 and 22; the dash at 24 moves the rest to 25, 27 and so on up
    // to 35.
    size_t pos = i < 2 ? 20 + 2 * i : 25 + 2 * (i - 2);
    if ((ok = GetHex(text, pos, 2, v))) g.D4[i] = static_cast<uint8_t>(v);
  }
  if (!ok) throw EConvertError(u"'" + text + u"' is not a valid GUID value");
  return g;
}

}  // namespace platform
