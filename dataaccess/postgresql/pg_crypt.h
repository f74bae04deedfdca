// The two password hashes of PostgreSQL authentication: TMD5 (RFC 1321
// digest, written here) and TUnixCrypt (the traditional DES-based crypt(3),
// from the system's libcrypt).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/ustring.h"

namespace pg {

using platform::AnsiString;

class TMD5 {
 public:
  TMD5() { Reset(); }
  void Reset();
  void Update(const uint8_t* data, size_t size);
  // The 16-byte digest of everything updated since Reset; resets.
  std::vector<uint8_t> Final();
  // The 16-byte MD5 digest of `data`.
  static std::vector<uint8_t> ComputeHash(const std::vector<uint8_t>& data);
  static std::vector<uint8_t> ComputeHash(const AnsiString& data);

 private:
  void Transform(const uint8_t* block);
  uint32_t state_[4];
  uint8_t block_[64];
  uint64_t count_ = 0;
};

// Lower-case hexadecimal of `bytes`.
[[nodiscard]] AnsiString ToHex(const std::vector<uint8_t>& bytes);

// The MD5 password reply: "md5" + hex MD5(hex MD5(password + user) + salt).
[[nodiscard]] AnsiString MakeMD5Password(const AnsiString& user_name, const AnsiString& password,
                                         const uint8_t salt[4]);

class TUnixCrypt {
 public:
  // Traditional crypt(3): a salt shorter than two characters is filled up
  // with "A"; only the first 8 password characters count. The 13-character
  // result starts with the salt. Raises EPgError (fatal) when the salt has
  // characters crypt(3) cannot use.
  static AnsiString Crypt(const AnsiString& salt, const AnsiString& password);
};

}  // namespace pg
