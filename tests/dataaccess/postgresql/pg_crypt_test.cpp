/*
 * Checks the MD5 digest, computed in one call and fed in pieces, and the traditional DES crypt
 * against fixed expected texts. The crypt cases also pin what happens to a salt that is too short,
 * too long or unusable.
 */
#include "dataaccess/postgresql/pg_crypt.h"

#include <gtest/gtest.h>

#include "dataaccess/postgresql/pg_error.h"

namespace {

using pg::TMD5;
using pg::TUnixCrypt;

TEST(MD5, Rfc1321TestSuite) {
  struct Case {
    std::string input, digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      // 62 bytes: padding spills into a second block
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      // 80 bytes: more than one block of input
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(pg::ToHex(TMD5::ComputeHash(c.input)), c.digest) << c.input;
}

TEST(MD5, IncrementalUpdatesMatchOneShot) {
  std::string text(200, 'q');
  TMD5 md5;
  // Pieces of 7 bytes do not line up with the 64-byte blocks of MD5: the tenth covers bytes 63 to
  // 69 and so crosses a boundary. The min cuts the last piece, at i = 196, to 4 bytes.
  for (size_t i = 0; i < text.size(); i += 7)
    md5.Update(reinterpret_cast<const uint8_t*>(text.data()) + i, std::min<size_t>(7, text.size() - i));
  EXPECT_EQ(md5.Final(), TMD5::ComputeHash(text));
}

TEST(UnixCrypt, TraditionalDes) {
  struct Case {
    // The result starts with the two salt characters really used, so "a" shows up as "aA" in
    // front.
    std::string salt, password, expected, why;
  } cases[] = {
      {"ab", "password", "abJnggxhB/yWI", "known vector"},
      {"", "password", "AA6tQYSfGxd/A", "empty salt is filled with A"},
      {"a", "password", "aAD/MIIgrI6mY", "one-character salt is filled with A"},
      {"abcd", "password", "abJnggxhB/yWI", "only two salt characters count"},
      {"ab", "password-and-more", "abJnggxhB/yWI", "only eight password characters count"},
  };
  for (const auto& c : cases) EXPECT_EQ(TUnixCrypt::Crypt(c.salt, c.password), c.expected) << c.why;
}

// A short salt is padded, but characters outside the crypt alphabet are refused.
TEST(UnixCrypt, UnusableSaltIsAnError) {
  EXPECT_THROW(TUnixCrypt::Crypt("!!", "password"), pg::EPgError);
}

}  // namespace
