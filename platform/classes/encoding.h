// Text encodings for streams and files, after the class library's
// TEncoding: bytes <-> String through the code-page routines of
// platform/core/codepage.h, with the byte-order mark (preamble) of each
// encoding and BOM detection. Encodings are shared, immutable and live as
// long as the process: pointers to them never dangle and are never freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/ustring.h"

namespace platform {

using TBytes = std::vector<std::uint8_t>;

class TEncoding {
 public:
  virtual ~TEncoding();
  TEncoding(const TEncoding&) = delete;
  TEncoding& operator=(const TEncoding&) = delete;

  // Characters the encoding lacks become '?'.
  [[nodiscard]] virtual TBytes GetBytes(std::u16string_view s) const = 0;
  // Undecodable bytes become U+FFFD (or what the code page maps them to).
  [[nodiscard]] virtual String GetString(const std::uint8_t* bytes, std::size_t count) const = 0;
  [[nodiscard]] String GetString(const TBytes& bytes) const { return GetString(bytes.data(), bytes.size()); }
  // The byte-order mark written before text in this encoding (may be empty).
  [[nodiscard]] virtual TBytes GetPreamble() const = 0;
  [[nodiscard]] virtual int CodePage() const = 0;

  // The ANSI code page in force at each call (no preamble).
  static const TEncoding* Default();
  // UTF-8 with the EF BB BF preamble.
  static const TEncoding* UTF8();
  // UTF-16 little-endian, preamble FF FE.
  static const TEncoding* Unicode();
  // UTF-16 big-endian, preamble FE FF.
  static const TEncoding* BigEndianUnicode();
  // The encoding of a code page: 1200, 1201 and 65001 give the three above,
  // CP_ACP gives Default(). Raises EConvertError "Unsupported code page %d".
  static const TEncoding* GetEncoding(int code_page);

  // With `encoding` nullptr: detects a UTF-8, UTF-16LE or UTF-16BE
  // byte-order mark at the start of `buffer`, stores that encoding (else
  // `default_encoding`, Default() when nullptr) and returns the mark's length
  // (0 without one). With an encoding given: returns the length of its
  // preamble when `buffer` starts with it, else 0.
  static std::size_t GetBufferEncoding(const TBytes& buffer, const TEncoding*& encoding,
                                       const TEncoding* default_encoding = nullptr);

 protected:
  TEncoding() = default;
};

}  // namespace platform
