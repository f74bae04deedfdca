// MD5 after the RFC 1321 reference implementation.
#include "report/export/md5.h"

#include <cctype>
#include <cstring>

namespace report {
namespace {

// Hashes input that may arrive in pieces of varying length. Update collects bytes in buffer_ and
// hands full 64-byte blocks to Transform, which mixes them into state_; Finalize pads the rest,
// appends the message length and stores the result for Digest. count_ holds the length in bits as
// two 32-bit words, low word first, and also tells how full buffer_ is. The free functions wrap
// one complete run and write bytes as hexadecimal text.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// Row is the round, column the step modulo 4: step 17 is in round 1, column 1, and rotates by 9.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie between 1 and 31, since a shift by 32 is undefined; the table above gives 4 to 23.
uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Writes the low byte first whatever the host order: 0x67452301 becomes 01 23 45 67.
void Encode(uint8_t* out, const uint32_t* in, int words) {
  for (int i = 0; i < words; ++i) {
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<uint8_t>(in[i] >> (8 * b));
  }
}

}  // namespace

void TqvxMD5::Init() {
  count_[0] = count_[1] = 0;
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
}

void TqvxMD5::Transform(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Building the words by shifts keeps the result independent of host byte order and lets block
    // start at an unaligned address.
    x[i] = static_cast<uint32_t>(block[i * 4]) | static_cast<uint32_t>(block[i * 4 + 1]) << 8 |
           static_cast<uint32_t>(block[i * 4 + 2]) << 16 | static_cast<uint32_t>(block[i * 4 + 3]) << 24;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    const int round = i / 16;
    switch (round) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      // The multipliers visit the 16 words in a different order per round: step 16 reads word 1,
      // step 17 word 6.
      case 1: f = (b & d) | (c & ~d); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    const uint32_t t = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kSine[i] + x[g], kShift[round][i % 4]);
    a = t;
  }
  // Adding to the old state, rather than replacing it, chains this block to those before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void TqvxMD5::Update(const void* input, uint32_t length) {
  const auto* in = static_cast<const uint8_t*>(input);
  uint32_t index = (count_[0] >> 3) & 0x3F;
  // A sum smaller than what was added means the low word wrapped, so one is carried. The three
  // bits lost by the shift are added next: 0x20000000 bytes add 0 to the low word and 1 to the
  // high word.
  if ((count_[0] += length << 3) < (length << 3)) ++count_[1];
  count_[1] += length >> 29;
  const uint32_t part = 64 - index;
  uint32_t i = 0;
  if (length >= part) {
    std::memcpy(&buffer_[index], in, part);
    Transform(buffer_);
    // Whole blocks are read straight from the input; only the tail is copied to buffer_.
    for (i = part; i + 63 < length; i += 64) Transform(&in[i]);
    index = 0;
  }
  if (length > i) std::memcpy(&buffer_[index], &in[i], length - i);
}

void TqvxMD5::Finalize() {
  static const uint8_t kPadding[64] = {0x80};
  uint8_t bits[8];
  // The length is saved before padding, because Update counts the padding too.
  Encode(bits, count_, 2);
  const uint32_t index = (count_[0] >> 3) & 0x3F;
  // Pads by 1 to 64 bytes up to position 56, leaving 8 for the length: 55 buffered bytes take 1,
  // while 56 take 64 and spill into another block.
  const uint32_t pad = index < 56 ? 56 - index : 120 - index;
  Update(kPadding, pad);
  Update(bits, 8);
  Encode(digest_, state_, 4);
  std::memset(count_, 0, sizeof count_);
  std::memset(state_, 0, sizeof state_);
  std::memset(buffer_, 0, sizeof buffer_);
}

char qvxHexDigit(int value) { return "0123456789ABCDEF"[value & 15]; }

platform::AnsiString qvxByteToHex(uint8_t value) {
  return {qvxHexDigit(value >> 4), qvxHexDigit(value & 15)};
}

platform::AnsiString qvxDigestToHex(const uint8_t* digest) {
  platform::AnsiString text;
  for (int i = 0; i < 16; ++i) text += qvxByteToHex(digest[i]);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

platform::AnsiString qvxMD5TextHex(const platform::AnsiString& text) {
  uint8_t digest[16];
  qvxMD5BufferDigest(text.data(), static_cast<uint32_t>(text.size()), digest);
  return qvxDigestToHex(digest);
}

// digest must have room for 16 bytes.
void qvxMD5BufferDigest(const void* buffer, uint32_t length, uint8_t* digest) {
  TqvxMD5 md5;
  md5.Update(buffer, length);
  md5.Finalize();
  std::memcpy(digest, md5.Digest(), 16);
}

}  // namespace report
