/*
 * Builds the two kinds of password reply a PostgreSQL login can ask for, one based on MD5 and one
 * on crypt(3). The digest works as a stream: Update gathers bytes into a 64-byte block and passes
 * a full block to Transform, which folds it into four state words, and Final pads, writes out the
 * state and resets the object. ComputeHash wraps this in a temporary object, and MakeMD5Password
 * runs it twice with ToHex in between. Crypt leaves the hashing to the system's crypt_r and turns
 * its failures into EPgError.
 */
#include "dataaccess/postgresql/pg_crypt.h"

#include <crypt.h>

#include <cstring>
#include <memory>

#include "dataaccess/postgresql/pg_error.h"

namespace pg {

namespace {

// c has to stay within 1..31, because a shift by 32 is undefined for a 32-bit value; the kShift
// entries lie in 4..23.
constexpr uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// floor(abs(sin(i + 1)) * 2^32)
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

void TMD5::Reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  count_ = 0;
}

void TMD5::Transform(const uint8_t* block) {
  uint32_t m[16];
  // Assembling the words byte by byte, lowest first, makes the result independent of the host's
  // byte order and of the block's alignment.
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t{block[i * 4]} | (uint32_t{block[i * 4 + 1]} << 8) | (uint32_t{block[i * 4 + 2]} << 16) |
           (uint32_t{block[i * 4 + 3]} << 24);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      // Each group of 16 steps reads all 16 words once, in its own order: here i = 16 takes word 1
      // and i = 17 takes word 6.
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    uint32_t next = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void TMD5::Update(const uint8_t* data, size_t size) {
  size_t used = static_cast<size_t>(count_ % 64);
  count_ += size;
  while (size > 0) {
    size_t n = std::min(size, 64 - used);
    std::memcpy(block_ + used, data, n);
    used += n;
    data += n;
    size -= n;
    if (used == 64) {
      Transform(block_);
      used = 0;
    }
  }
}

std::vector<uint8_t> TMD5::Final() {
  // Taken before the padding goes in, since Update also adds the padding to count_.
  uint64_t bits = count_ * 8;
  static const uint8_t kPad[64] = {0x80};
  size_t used = static_cast<size_t>(count_ % 64);
  // Fills up to 56 bytes modulo 64, leaving room for the 8-byte length: 3 pending bytes get 53
  // more, while 60 get 60 and spill into a second block. The padding is 1 to 64 bytes long, so
  // kPad suffices.
  Update(kPad, used < 56 ? 56 - used : 120 - used);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
  Update(length, 8);
  std::vector<uint8_t> digest(16);
  for (int i = 0; i < 16; ++i) digest[i] = static_cast<uint8_t>(state_[i / 4] >> (8 * (i % 4)));
  Reset();
  return digest;
}

std::vector<uint8_t> TMD5::ComputeHash(const std::vector<uint8_t>& data) {
  TMD5 md5;
  md5.Update(data.data(), data.size());
  return md5.Final();
}

std::vector<uint8_t> TMD5::ComputeHash(const AnsiString& data) {
  TMD5 md5;
  md5.Update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return md5.Final();
}

AnsiString ToHex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  AnsiString text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

AnsiString MakeMD5Password(const AnsiString& user_name, const AnsiString& password, const uint8_t salt[4]) {
  AnsiString inner = ToHex(TMD5::ComputeHash(password + user_name));
  std::vector<uint8_t> outer(inner.begin(), inner.end());
  // The second hash covers the 32 hexadecimal characters plus the 4 raw salt bytes, 36 bytes in
  // all, not the binary digest.
  outer.insert(outer.end(), salt, salt + 4);
  return "md5" + ToHex(TMD5::ComputeHash(outer));
}

AnsiString TUnixCrypt::Crypt(const AnsiString& salt, const AnsiString& password) {
  AnsiString s = salt.substr(0, 2);
  while (s.size() < 2) s += 'A';
  // The structure is large, so it goes on the heap, and make_unique zeroes it as crypt_r expects
  // before first use.
  auto data = std::make_unique<crypt_data>();
  const char* result = crypt_r(password.c_str(), s.c_str(), data.get());
  // crypt_r answers a failure token starting with '*' for an unusable salt.
  if (!result || result[0] == '*' || std::strlen(result) != 13)
    throw EPgError(sFatal, u"Unexpected server response");
  // result may point into data, so the returned string is built before data is released.
  return result;
}

}  // namespace pg
