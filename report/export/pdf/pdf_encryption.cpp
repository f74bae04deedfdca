// The standard security handler of PDF, revision 3: owner and user entries,
// the document key, and RC4 under a key per object.
#include <algorithm>
#include <cstring>

#include "platform/core/exception.h"
#include "report/export/md5.h"
#include "report/export/pdf/pdf_export.h"
#include "report/export/rc4.h"

namespace report {

namespace {

// Fills a password up to 32 bytes in PadPassword and is hashed into the user entry, so a changed
// byte gives keys that a PDF reader does not derive.
constexpr uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                  0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                  0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// The characters of the PDF's 8-bit text encoding that differ from Latin-1.
struct DocChar {
  char16_t wide;
  uint8_t code;
};
constexpr DocChar kDocChars[] = {
    {u'\u02D8', 0x18}, {u'\u02C7', 0x19}, {u'\u02C6', 0x1A}, {u'\u02D9', 0x1B}, {u'\u02DD', 0x1C},
    {u'\u02DB', 0x1D}, {u'\u02DA', 0x1E}, {u'\u02DC', 0x1F}, {u'\u2022', 0x80}, {u'\u2020', 0x81},
    {u'\u2021', 0x82}, {u'\u2026', 0x83}, {u'\u2014', 0x84}, {u'\u2013', 0x85}, {u'\u0192', 0x86},
    {u'\u2044', 0x87}, {u'\u2039', 0x88}, {u'\u203A', 0x89}, {u'\u2212', 0x8A}, {u'\u2030', 0x8B},
    {u'\u201E', 0x8C}, {u'\u201C', 0x8D}, {u'\u201D', 0x8E}, {u'\u2018', 0x8F}, {u'\u2019', 0x90},
    {u'\u201A', 0x91}, {u'\u2122', 0x92}, {u'\uFB01', 0x93}, {u'\uFB02', 0x94}, {u'\u0141', 0x95},
    {u'\u0152', 0x96}, {u'\u0160', 0x97}, {u'\u0178', 0x98}, {u'\u017D', 0x99}, {u'\u0131', 0x9A},
    {u'\u0142', 0x9B}, {u'\u0153', 0x9C}, {u'\u0161', 0x9D}, {u'\u017E', 0x9E}, {u'\u20AC', 0xA0},
};

// A password as the security handler reads it: in the PDF's 8-bit text
// encoding. A character without a code there is refused, never replaced.
platform::AnsiString PasswordBytes(const platform::String& password) {
  platform::AnsiString bytes;
  for (size_t i = 0; i < password.size(); ++i) {
    const char16_t c = password[i];
    // These characters have the same code in both encodings. 0xA0, the no-break space, is left out
    // and so refused: in the table that code belongs to the euro sign.
    const bool latin = (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFF && c != 0xAD) || c == u'\t' ||
                       c == u'\n' || c == u'\r';
    if (latin) {
      bytes.push_back(static_cast<char>(c));
      continue;
    }
    const auto* it = std::find_if(std::begin(kDocChars), std::end(kDocChars), [c](const DocChar& d) { return d.wide == c; });
    if (it == std::end(kDocChars)) {
      // A high surrogate is quoted together with the unit after it, so the message does not show
      // half a character.
      const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < password.size();
      throw platform::Exception(u"The PDF password cannot hold the character \"" + password.substr(i, pair ? 2 : 1) +
                                u"\": a PDF password is written in the PDF's 8-bit text encoding, which lacks it");
    }
    bytes.push_back(static_cast<char>(it->code));
  }
  return bytes;
}

// Writes exactly 32 bytes: "abc" gives 3 bytes and the first 29 of the padding, an empty password
// the whole padding, and a longer one is cut at 32.
void PadPassword(const platform::String& password, uint8_t* out) {
  const platform::AnsiString bytes = PasswordBytes(password);
  const size_t n = std::min<size_t>(bytes.size(), 32);
  std::memcpy(out, bytes.data(), n);
  std::memcpy(out + n, kPadding, 32 - n);
}

// Starts a fresh cipher per call, so the key stream begins anew. RC4Rounds passes the same buffer
// as input and output.
void RC4(const uint8_t* key, const uint8_t* in, uint8_t* out, int32_t length) {
  TqvxRC4 rc4;
  rc4.Start(key, 16);
  rc4.Crypt(in, out, length);
}

// Nineteen more passes, each under the key with every byte XOR i.
void RC4Rounds(const uint8_t* key, uint8_t* data, int32_t length) {
  uint8_t k[16];
  for (int i = 1; i <= 19; ++i) {
    // Derived from the original key, not from the previous pass: in pass 3 a key byte 0x5A becomes
    // 0x59.
    for (int b = 0; b < 16; ++b) k[b] = static_cast<uint8_t>(key[b] ^ i);
    RC4(k, data, data, length);
  }
}

// Needs 32 hex digits: byte 3 comes from characters 6 and 7. std::stoi throws if a pair does not
// start with a hex digit.
void FileIdBytes(const platform::AnsiString& hex, uint8_t* out) {
  for (int i = 0; i < 16; ++i) {
    out[i] = static_cast<uint8_t>(std::stoi(hex.substr(static_cast<size_t>(i) * 2, 2), nullptr, 16));
  }
}

}  // namespace

// The order is fixed: the owner entry goes into the document key, and the document key enciphers
// the user entry. Start must have set file_id_ before this runs.
void TqvxPDFExport::ComputeSecurityKeys() {
  // Without an owner password the user's stands in, for this file only.
  uint8_t owner[32];
  uint8_t user[32];
  PadPassword(OwnerPassword.empty() ? UserPassword : OwnerPassword, owner);
  PadPassword(UserPassword, user);

  uint8_t h[16];
  qvxMD5BufferDigest(owner, 32, h);
  for (int i = 0; i < 50; ++i) qvxMD5BufferDigest(h, 16, h);
  // The owner password gives the key and the padded user password is the text, so whoever knows
  // the former can recover the latter.
  RC4(h, user, o_pass_, 32);
  RC4Rounds(h, o_pass_, 32);

  uint8_t id[16];
  FileIdBytes(file_id_, id);
  TqvxMD5 md5;
  md5.Update(user, 32);
  md5.Update(o_pass_, 32);
  uint8_t p[4];
  // Low byte first, whatever the machine's byte order: -4 becomes FC FF FF FF.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(enc_bits_) >> (8 * i));
  md5.Update(p, 4);
  md5.Update(id, 16);
  md5.Finalize();
  std::memcpy(enc_key_, md5.Digest(), 16);
  for (int i = 0; i < 50; ++i) qvxMD5BufferDigest(enc_key_, 16, enc_key_);

  md5.Init();
  md5.Update(kPadding, 32);
  md5.Update(id, 16);
  md5.Finalize();
  uint8_t digest[16];
  RC4(enc_key_, md5.Digest(), digest, 16);
  RC4Rounds(enc_key_, digest, 16);
  std::memcpy(u_pass_, digest, 16);
  // The computed value takes 16 bytes; the rest is filled so that the entry has its full 32.
  std::memset(u_pass_ + 16, 0, 16);
}

std::string TqvxPDFExport::Encrypt(const std::string& data, int32_t object) const {
  uint8_t key[21];
  std::memcpy(key, enc_key_, 16);
  // The low three bytes of the object number, then two zero bytes for generation 0, which
  // ObjectHeader also writes. Object 300 gives 2C 01 00 00 00.
  key[16] = static_cast<uint8_t>(object);
  key[17] = static_cast<uint8_t>(object >> 8);
  key[18] = static_cast<uint8_t>(object >> 16);
  key[19] = 0;
  key[20] = 0;
  uint8_t object_key[16];
  qvxMD5BufferDigest(key, 21, object_key);
  // RC4 keeps the length, so a /Length counted before enciphering still holds.
  std::string out(data.size(), '\0');
  TqvxRC4 rc4;
  rc4.Start(object_key, 16);
  rc4.Crypt(data.data(), out.data(), static_cast<int32_t>(data.size()));
  return out;
}

// Enciphers first and escapes second, because the enciphered bytes may themselves contain
// parentheses, backslashes or line ends.
platform::AnsiString TqvxPDFExport::EncryptLiteral(const platform::AnsiString& bytes, int32_t object) const {
  return EscapeLiteral(protection_ ? Encrypt(bytes, object) : bytes);
}

}  // namespace report
