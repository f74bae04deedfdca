// Free routines shared by the data-access layers: buffer copy and fill,
// zero-terminated UTF-16 helpers, in-place trimming, locale-aware
// comparison (the platform's string-sort collation), the compression hooks
// over zlib used by compressed blobs, and variant equality. Date and time
// encoding, quoting and case mapping are the platform's own routines
// (platform/core/datetime.h, sysstr.h); callers use those directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/sysexcept.h"
#include "platform/core/ustring.h"

namespace platform {
class Variant;
}

namespace dataaccess {

using platform::AnsiString;
using platform::Exception;
using platform::String;

// The class library's zlib errors.
PLATFORM_DECLARE_EXCEPTION(EZLibError, Exception);
PLATFORM_DECLARE_EXCEPTION(ECompressionError, EZLibError);
PLATFORM_DECLARE_EXCEPTION(EDecompressionError, EZLibError);

// Overlap-safe byte move.
void CopyBuffer(const void* source, void* dest, size_t count);
void FillBuffer(void* dest, size_t count, uint8_t value);
// The string's characters (count bytes) into a buffer.
void CopyAnsiToBuffer(const AnsiString& source, void* dest, size_t count);
void CopyWideToBuffer(const String& source, void* dest, size_t count);

// Zero-terminated UTF-16; the pointers need not be 2-byte aligned.
[[nodiscard]] size_t WideStrLen(const void* s);
void WideStrCopy(void* dest, const void* source);
// At most max_len characters, always terminated.
void WideStrCopyN(void* dest, const void* source, size_t max_len);

// Overwrites trailing blanks (code 32) and zero characters with zero, in
// place, within len characters; len -1 means up to the terminator.
void TrimTrailingA(char* s, int len);
void TrimTrailingW(void* s, int len);

// The user locale's comparison with the string-sort rule; -1, 0 or 1.
[[nodiscard]] int LocaleCompareStrW(const String& a, const String& b);
[[nodiscard]] int LocaleCompareTextW(const String& a, const String& b);
// Over the first n characters of both.
[[nodiscard]] int LocaleCompareStrNW(const String& a, const String& b, size_t n);
[[nodiscard]] int LocaleCompareTextNW(const String& a, const String& b, size_t n);
// ANSI text (converted from the ANSI code page first).
[[nodiscard]] int LocaleCompareStrA(const char* a, size_t len_a, const char* b, size_t len_b);
[[nodiscard]] int LocaleCompareTextA(const char* a, size_t len_a, const char* b, size_t len_b);
[[nodiscard]] int LocaleComparePCharA(const char* a, const char* b);
[[nodiscard]] int LocaleComparePCharTextA(const char* a, const char* b);

// Equality as the record store's searches see it: UTF-16 and ANSI strings
// compare exactly as UTF-16; Null equals only Null; an empty string equals
// only an empty string; byte arrays compare by content; anything else by the
// variants' own comparison.
[[nodiscard]] bool VariantsEqual(const platform::Variant& a, const platform::Variant& b);

// A date-time on a line where later moments are larger: before 30 Dec 1899
// the time of day counts away from zero (-1.75 is 29 Dec 18:00, later than
// -1.25, 06:00), so such values are mirrored within their day. Sorting,
// searching and filtering compare these.
[[nodiscard]] double DateTimeOrder(double value);

// The compression hooks. Both are installed at start-up over zlib; a hook
// set to nullptr counts as missing.
//   compress: dest, in: capacity / out: bytes written, source, source length
using TCompressProc = void (*)(void* dest, uint32_t& dest_len, const void* source, uint32_t source_len);
void SetCompressionHooks(TCompressProc compress, TCompressProc uncompress);
[[nodiscard]] TCompressProc CompressHook();
[[nodiscard]] TCompressProc UncompressHook();
// Raises Exception "Compressor function is not linked" or "Uncompressor
// function is not linked" when a hook is missing.
void CheckZlibHooks();
// One deflate (default level) or inflate with Z_FINISH. A result other than
// the stream's end raises EZLibError "ZLib error: target buffer may be too
// small"; a negative zlib code raises ECompressionError or
// EDecompressionError "Error".
void CompressBlock(void* dest, uint32_t& dest_len, const void* source, uint32_t source_len);
void UncompressBlock(void* dest, uint32_t& dest_len, const void* source, uint32_t source_len);

}  // namespace dataaccess
