// RC4 and MD5 against published vectors and Python's hashlib.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "report/export/md5.h"
#include "report/export/rc4.h"

namespace report {
namespace {

// Checks an RC4 cipher and an MD5 digest against fixed expected strings. Each cipher case keys a
// TqvxRC4 with Start, runs Crypt and compares the bytes through this helper, which prints
// uppercase hex, so expected ciphertexts must be uppercase. MD5 results go through qvxDigestToHex
// instead and are compared in lowercase. The hasher is driven as Update, Finalize, Digest, with
// Init before it is used again.
std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char h[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(h, sizeof h, "%02X", bytes[i]);
    out += h;
  }
  return out;
}

TEST(RC4, PublishedVectorsWholeAndInPlace) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {{"Key", "Plaintext", "BBF316E8D940AF0AD3"},
                        {"Wiki", "pedia", "1021BF0420"},
                        {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"}};
  for (const Case& c : cases) {
    TqvxRC4 rc4;
    uint8_t out[64];
    const auto n = static_cast<int32_t>(std::strlen(c.plain));
    rc4.Start(c.key, static_cast<int32_t>(std::strlen(c.key)));
    rc4.Crypt(c.plain, out, n);
    EXPECT_EQ(Hex(out, static_cast<size_t>(n)), c.cipher) << c.key;
    std::memcpy(out, c.plain, static_cast<size_t>(n));
    // Crypt has permuted the state, so the key must be scheduled again for the in-place run to
    // produce the same keystream.
    rc4.Start(c.key, static_cast<int32_t>(std::strlen(c.key)));
    rc4.Crypt(out, out, n);
    EXPECT_EQ(Hex(out, static_cast<size_t>(n)), c.cipher) << c.key << " in place";
  }
}

TEST(RC4, BadKeyLengthsKeepThePermutationAndCryptRestartsItsIndices) {
  TqvxRC4 rc4;
  uint8_t first[9];
  uint8_t second[9];
  rc4.Start("Key", 3);
  // RC4 keys are 1 to 256 bytes long, so 0 and 257 sit just outside both ends. The state left by
  // "Key" must survive both calls, which the ciphertext below proves.
  rc4.Start("", 0);
  uint8_t long_key[257] = {};
  rc4.Start(long_key, 257);
  rc4.Crypt("Plaintext", first, 9);
  EXPECT_EQ(Hex(first, 9), "BBF316E8D940AF0AD3");
  // The second call runs from index 0 over the permuted state: not the
  // continuation of the first keystream, and not its repetition.
  TqvxRC4 reference;
  reference.Start("Key", 3);
  uint8_t both[18];
  reference.Crypt("PlaintextPlaintext", both, 18);
  // Both texts repeat the same nine letters, so any difference between ciphertexts is a difference
  // between keystreams.
  rc4.Crypt("Plaintext", second, 9);
  EXPECT_NE(Hex(second, 9), Hex(both + 9, 9));
  EXPECT_NE(Hex(second, 9), Hex(first, 9));
}

TEST(MD5, RFCVectorsAndBlockBoundaries) {
  struct Case {
    std::string input;
    const char* digest;
  };
  // MD5 padding adds one byte and an 8-byte length: 55 + 1 + 8 fills one 64-byte block exactly,
  // while 56 bytes already need a second.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // 55, 56, 63, 64 and 65 bytes: the edges of the final block (hashlib).
      {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
      {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
      {std::string(63, 'x'), "7dc2ca208106a2f703567bdff99d8981"},
      {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
      {std::string(65, 'x'), "1bc932052302d074bdec39795fe00cf6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qvxMD5TextHex(c.input), c.digest) << c.input.size() << " bytes";
    // Fed in pieces of 1, 7 and the rest.
    TqvxMD5 md5;
    size_t done = 0;
    for (size_t piece : {size_t{1}, size_t{7}, c.input.size()}) {
      // The cap keeps short inputs in range: "abc" is fed as 1, 2 and 0 bytes, the 65-byte text as
      // 1, 7 and 57.
      const size_t n = std::min(piece, c.input.size() - done);
      md5.Update(c.input.data() + done, static_cast<uint32_t>(n));
      done += n;
    }
    md5.Finalize();
    EXPECT_EQ(qvxDigestToHex(md5.Digest()), c.digest) << c.input.size() << " bytes in pieces";
  }
}

TEST(MD5, HexHelpersAndReuse) {
  EXPECT_EQ(qvxByteToHex(0xAB), "AB");
  EXPECT_EQ(qvxHexDigit(15), 'F');
  TqvxMD5 md5;
  md5.Update("abc", 3);
  md5.Finalize();
  EXPECT_EQ(qvxDigestToHex(md5.Digest()), "900150983cd24fb0d6963f7d28e17f72");
  // Starts a new message on the finished object; the digest must be that of "a" alone, with
  // nothing left from "abc".
  md5.Init();
  md5.Update("a", 1);
  md5.Finalize();
  EXPECT_EQ(qvxDigestToHex(md5.Digest()), "0cc175b9c0f1b6a831c399e269772661");
  uint8_t digest[16];
  qvxMD5BufferDigest("abc", 3, digest);
  EXPECT_EQ(qvxDigestToHex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace report
