/*
 * Implements the shared buffer, UTF-16, trimming, comparison and compression helpers. The
 * wide-character routines go through LoadW and StoreW or plain byte moves, and the locale
 * comparisons all end in one call to the platform's string sort, ANSI text being converted to
 * UTF-16 first. CompressBlock and UncompressBlock call through two process-wide hooks, which start
 * out pointing at the zlib routines here and can be replaced together by SetCompressionHooks.
 */
#include "dataaccess/common/mem_utils.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataaccess/common/assert_internal.h"
#include "platform/core/codepage.h"
#include "platform/core/sysstr.h"

namespace dataaccess {

namespace {

constexpr const char* kUnit = "MemUtils";

// Copying the two bytes avoids a misaligned char16_t access; i counts characters, not bytes.
char16_t LoadW(const void* p, size_t i) {
  char16_t c;
  std::memcpy(&c, static_cast<const uint8_t*>(p) + i * 2, 2);
  return c;
}

void StoreW(void* p, size_t i, char16_t c) { std::memcpy(static_cast<uint8_t*>(p) + i * 2, &c, 2); }

int Compare(const String& a, const String& b, bool case_sensitive) {
  return platform::StringSortCompare(a, b, case_sensitive);
}

void ZCheck(int code, bool compress) {
  // Only negative zlib codes are errors here. Positive ones such as Z_STREAM_END pass, so callers
  // must still test for the stream's end.
  if (code >= 0) return;
  if (compress) throw ECompressionError(u"Error");
  throw EDecompressionError(u"Error");
}

void ZlibCompress(void* dest, uint32_t& dest_len, const void* source, uint32_t source_len) {
  z_stream z{};
  ZCheck(deflateInit(&z, Z_DEFAULT_COMPRESSION), true);
  z.next_in = static_cast<Bytef*>(const_cast<void*>(source));
  z.avail_in = source_len;
  z.next_out = static_cast<Bytef*>(dest);
  z.avail_out = dest_len;
  const int rc = deflate(&z, Z_FINISH);
  // The count is taken and the zlib state freed before any check can throw, so nothing leaks on
  // failure. The caller's dest_len is therefore overwritten even when an exception follows.
  dest_len = static_cast<uint32_t>(z.total_out);
  deflateEnd(&z);
  ZCheck(rc, true);
  // Z_OK also gets past ZCheck: it means the output filled up before the stream was finished.
  if (rc != Z_STREAM_END) throw EZLibError(u"ZLib error: target buffer may be too small");
}

void ZlibUncompress(void* dest, uint32_t& dest_len, const void* source, uint32_t source_len) {
  z_stream z{};
  ZCheck(inflateInit(&z), false);
  z.next_in = static_cast<Bytef*>(const_cast<void*>(source));
  z.avail_in = source_len;
  z.next_out = static_cast<Bytef*>(dest);
  z.avail_out = dest_len;
  const int rc = inflate(&z, Z_FINISH);
  dest_len = static_cast<uint32_t>(z.total_out);
  inflateEnd(&z);
  ZCheck(rc, false);
  // Anything short of the stream's end (Z_NEED_DICT, Z_BUF_ERROR...) fails.
  if (rc != Z_STREAM_END) throw EZLibError(u"ZLib error: target buffer may be too small");
}

TCompressProc compress_hook = &ZlibCompress;
TCompressProc uncompress_hook = &ZlibUncompress;

}  // namespace

void CopyBuffer(const void* source, void* dest, size_t count) {
  // The test lets an empty copy pass null pointers, which memmove does not allow.
  if (count > 0) std::memmove(dest, source, count);
}

void FillBuffer(void* dest, size_t count, uint8_t value) {
  if (count > 0) std::memset(dest, value, count);
}

void CopyAnsiToBuffer(const AnsiString& source, void* dest, size_t count) {
  // The extra byte takes in the terminator when it fits. For "abc", a count of 10 copies 4 bytes
  // and leaves the rest of dest untouched; a count of 2 copies "ab" with no terminator.
  CopyBuffer(source.data(), dest, std::min(count, source.size() + 1));
}

void CopyWideToBuffer(const String& source, void* dest, size_t count) {
  // Here count is in bytes, so "ab" with its terminator needs 6.
  CopyBuffer(source.data(), dest, std::min(count, (source.size() + 1) * 2));
}

size_t WideStrLen(const void* s) {
  size_t n = 0;
  while (LoadW(s, n) != 0) ++n;
  return n;
}

void WideStrCopy(void* dest, const void* source) {
  CopyBuffer(source, dest, (WideStrLen(source) + 1) * 2);
}

void WideStrCopyN(void* dest, const void* source, size_t max_len) {
  // The scan stops at max_len, so a source that long needs no terminator. The destination must
  // have room for max_len + 1 characters.
  size_t n = 0;
  while (n < max_len && LoadW(source, n) != 0) ++n;
  CopyBuffer(source, dest, n * 2);
  StoreW(dest, n, 0);
}

void TrimTrailingA(char* s, int len) {
  int n = len < 0 ? static_cast<int>(std::strlen(s)) : len;
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) s[--n] = '\0';
}

void TrimTrailingW(void* s, int len) {
  int n = len < 0 ? static_cast<int>(WideStrLen(s)) : len;
  while (n > 0) {
    const char16_t c = LoadW(s, static_cast<size_t>(n - 1));
    if (c != u' ' && c != 0) break;
    StoreW(s, static_cast<size_t>(--n), 0);
  }
}

double DateTimeOrder(double value) {
  // Written as a negated test so that NaN, like zero and positive values, is returned unchanged.
  if (!(value < 0)) return value;
  const double day = std::trunc(value);
  // Subtracting the negative day fraction mirrors it: -1.75 becomes -1 + 0.75 = -0.25 and -1.25
  // becomes -0.75, so the later moment now compares larger.
  return day - (value - day);
}

int LocaleCompareStrW(const String& a, const String& b) { return Compare(a, b, true); }
int LocaleCompareTextW(const String& a, const String& b) { return Compare(a, b, false); }

int LocaleCompareStrNW(const String& a, const String& b, size_t n) {
  // substr stops at the end of the string, so one shorter than n is compared whole.
  return Compare(a.substr(0, n), b.substr(0, n), true);
}

int LocaleCompareTextNW(const String& a, const String& b, size_t n) {
  return Compare(a.substr(0, n), b.substr(0, n), false);
}

int LocaleCompareStrA(const char* a, size_t len_a, const char* b, size_t len_b) {
  return Compare(platform::AnsiToString({a, len_a}), platform::AnsiToString({b, len_b}), true);
}

int LocaleCompareTextA(const char* a, size_t len_a, const char* b, size_t len_b) {
  return Compare(platform::AnsiToString({a, len_a}), platform::AnsiToString({b, len_b}), false);
}

int LocaleComparePCharA(const char* a, const char* b) {
  return LocaleCompareStrA(a, std::strlen(a), b, std::strlen(b));
}

int LocaleComparePCharTextA(const char* a, const char* b) {
  return LocaleCompareTextA(a, std::strlen(a), b, std::strlen(b));
}

void SetCompressionHooks(TCompressProc compress, TCompressProc uncompress) {
  compress_hook = compress;
  uncompress_hook = uncompress;
}

TCompressProc CompressHook() { return compress_hook; }
TCompressProc UncompressHook() { return uncompress_hook; }

void CheckZlibHooks() {
  // Raises an ordinary exception, which lets a caller test for the hooks up front; the block
  // functions below assert instead.
  if (compress_hook == nullptr) throw platform::Exception(u"Compressor function is not linked");
  if (uncompress_hook == nullptr) throw platform::Exception(u"Uncompressor function is not linked");
}

void CompressBlock(void* dest, uint32_t& dest_len, const void* source, uint32_t source_len) {
  // On entry dest_len must hold the capacity of dest, since the zlib routines use it as their
  // output limit.
  DA_ASSERT_MSG(kUnit, compress_hook != nullptr, u"Compressor function is not linked");
  compress_hook(dest, dest_len, source, source_len);
}

void UncompressBlock(void* dest, uint32_t& dest_len, const void* source, uint32_t source_len) {
  DA_ASSERT_MSG(kUnit, uncompress_hook != nullptr, u"Uncompressor function is not linked");
  uncompress_hook(dest, dest_len, source, source_len);
}

}  // namespace dataaccess
