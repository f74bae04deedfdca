// TqvxMD5: the MD5 digest of RFC 1321 for the PDF file identifier and key
// derivation, with the hexadecimal helpers of the PDF writer.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/ustring.h"

namespace report {

class TqvxMD5 {
 public:
  TqvxMD5() { Init(); }
  void Init();
  void Update(const void* input, uint32_t length);
  // Writes the digest and clears the state: Init before hashing again.
  void Finalize();
  // The 16 bytes of the last Finalize.
  [[nodiscard]] const uint8_t* Digest() const { return digest_; }

 private:
  void Transform(const uint8_t* block);

  uint32_t state_[4] = {};
  uint32_t count_[2] = {};
  uint8_t buffer_[64] = {};
  uint8_t digest_[16] = {};
};

[[nodiscard]] char qvxHexDigit(int value);
// Two upper-case digits, high nibble first.
[[nodiscard]] platform::AnsiString qvxByteToHex(uint8_t value);
// 32 lower-case digits of 16 bytes in memory order.
[[nodiscard]] platform::AnsiString qvxDigestToHex(const uint8_t* digest);
[[nodiscard]] platform::AnsiString qvxMD5TextHex(const platform::AnsiString& text);
void qvxMD5BufferDigest(const void* buffer, uint32_t length, uint8_t* digest);

}  // namespace report
