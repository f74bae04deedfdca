// Deflate compressor and AES-GCM crypter of report files.
#include "report/model/stream_plugins.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/classes/class_describer.h"
#include "platform/classes/memory_stream.h"
#include "platform/core/sysexcept.h"
#include "report/model/compression.h"

namespace report {

using namespace platform;

// Packs and encrypts report streams, and undoes both on reading. Each plug-in works between its
// own work stream, Stream(), and the stream passed in: reading fills the work stream and rewinds
// it, writing sends its content out. Reading first looks at the leading bytes, and when they are
// not the plug-in's own it puts the source back where it was and returns false, so the caller can
// read the data unchanged. qvxInstallStreamPlugins makes both classes available through the
// engine's factories.
PLATFORM_CLASS_INFO(TqvxDeflateCompressor) {}
PLATFORM_CLASS_INFO(TqvxAesCrypter) {}

namespace {

// Layout of an encrypted stream: mark, salt, nonce, cipher text, tag.
constexpr char kCryptMark[] = {'Q', 'V', 'X', 'E', '1'};
// The sizes and the round count are not stored in the stream, so changing one of them makes
// existing encrypted files unreadable.
constexpr int kSaltSize = 16;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kKeySize = 32;
constexpr int kPbkdf2Rounds = 100000;

// Reads from the current position to the end. A position past the end counts as nothing left,
// since the difference is held at 0 before it becomes an unsigned size.
std::vector<uint8_t> ReadRest(TStream& source) {
  const int64_t start = source.Position();
  std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(source.Size() - start, 0)));
  if (!data.empty()) source.ReadBuffer(data.data(), static_cast<int64_t>(data.size()));
  return data;
}

std::vector<uint8_t> ReadAll(TStream& stream) {
  stream.SetPosition(0);
  return ReadRest(stream);
}

// Lets unique_ptr release the OpenSSL context on every way out, exceptions included.
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The same password and salt give the same key, which is why the salt travels with the cipher
// text. salt must point to at least kSaltSize bytes.
std::array<uint8_t, kKeySize> DeriveKey(const AnsiString& password, const uint8_t* salt) {
  std::array<uint8_t, kKeySize> key{};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, kSaltSize, kPbkdf2Rounds,
                        EVP_sha256(), kKeySize, key.data()) != 1) {
    throw Exception(u"Key derivation failed");
  }
  return key;
}

CipherContext NewContext() {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (ctx == nullptr) throw EOutOfMemory(u"Out of memory");
  return ctx;
}

[[noreturn]] void CipherFailed() { throw Exception(u"Encryption failed"); }

}  // namespace

bool TqvxDeflateCompressor::Decompress(TStream& source) {
  const int64_t start = source.Position();
  uint8_t head[2] = {};
  // A zlib header has 8 in the low four bits of its first byte, and its two bytes read as a
  // big-endian number divide by 31: 78 9C is 30876 = 31 * 996. Sources shorter than two bytes fail
  // the test.
  const bool zlib = source.Read(head, 2) == 2 && (head[0] & 0x0F) == 8 && ((head[0] << 8) | head[1]) % 31 == 0;
  source.SetPosition(start);
  if (!zlib) return false;
  const std::vector<uint8_t> packed = ReadRest(source);
  // Unpacking finishes before the work stream is cleared, so an exception here leaves that stream
  // as it was.
  const std::vector<uint8_t> plain = qvxInflateBuffer(packed.data(), static_cast<int64_t>(packed.size()));
  Stream()->SetSize(0);
  if (!plain.empty()) Stream()->WriteBuffer(plain.data(), static_cast<int64_t>(plain.size()));
  Stream()->SetPosition(0);
  return true;
}

void TqvxDeflateCompressor::Compress(TStream& dest) { qvxDeflateToStream(*Stream(), dest, zcMax); }

bool TqvxAesCrypter::Decrypt(TStream& source, const AnsiString& key) {
  const int64_t start = source.Position();
  char mark[sizeof(kCryptMark)] = {};
  const bool marked = source.Read(mark, sizeof mark) == sizeof mark && std::memcmp(mark, kCryptMark, sizeof mark) == 0;
  if (!marked) {
    source.SetPosition(start);
    return false;
  }
  const std::vector<uint8_t> data = ReadRest(source);
  // The mark is already consumed, so salt, nonce and tag need 44 bytes. Exactly 44 means empty
  // cipher text; 50 leaves 6 bytes of it, starting at offset 28.
  if (data.size() < kSaltSize + kNonceSize + kTagSize) throw EReadError(u"Stream read error");
  const uint8_t* salt = data.data();
  const uint8_t* nonce = salt + kSaltSize;
  const uint8_t* cipher = nonce + kNonceSize;
  const int cipher_size = static_cast<int>(data.size() - kSaltSize - kNonceSize - kTagSize);
  // A copy, because the OpenSSL control call takes a non-const pointer.
  std::vector<uint8_t> tag(cipher + cipher_size, cipher + cipher_size + kTagSize);

  const auto derived = DeriveKey(key, salt);
  CipherContext ctx = NewContext();
  // The spare 16 bytes also keep the buffer non-empty when there is no cipher text.
  std::vector<uint8_t> plain(static_cast<size_t>(cipher_size) + 16);
  int size = 0;
  int final_size = 0;
  // The order matters: the nonce length is set before the nonce, and the tag before the final
  // step, which checks it. The chain stops at the first call that fails.
  const bool ok =
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, derived.data(), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), plain.data(), &size, cipher, cipher_size) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + size, &final_size) == 1;
  Stream()->SetSize(0);
  // Decrypted bytes are passed on only after the tag has matched. On failure the work stream stays
  // empty and the result is still true, because the mark was recognised.
  if (ok && size + final_size > 0) Stream()->WriteBuffer(plain.data(), size + final_size);
  Stream()->SetPosition(0);
  return true;
}

void TqvxAesCrypter::Crypt(TStream& dest, const AnsiString& key) {
  const std::vector<uint8_t> plain = ReadAll(*Stream());
  uint8_t salt[kSaltSize];
  uint8_t nonce[kNonceSize];
  // Salt and nonce are drawn anew for each call, so the same report under the same password gives
  // different bytes each time.
  if (RAND_bytes(salt, kSaltSize) != 1 || RAND_bytes(nonce, kNonceSize) != 1) CipherFailed();
  const auto derived = DeriveKey(key, salt);
  CipherContext ctx = NewContext();
  std::vector<uint8_t> cipher(plain.size() + 16);
  uint8_t tag[kTagSize];
  int size = 0;
  int final_size = 0;
  // The tag can be fetched only after the final step. Nothing has gone to dest yet, so a failure
  // here writes no partial stream.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, derived.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), cipher.data(), &size, plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), cipher.data() + size, &final_size) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) {
    CipherFailed();
  }
  // Must match the order in which Decrypt takes the parts apart. A report of 1000 bytes becomes 5
  // + 16 + 12 + 1000 + 16 = 1049.
  dest.WriteBuffer(kCryptMark, sizeof kCryptMark);
  dest.WriteBuffer(salt, kSaltSize);
  dest.WriteBuffer(nonce, kNonceSize);
  if (size + final_size > 0) dest.WriteBuffer(cipher.data(), size + final_size);
  dest.WriteBuffer(tag, kTagSize);
}

void qvxInstallStreamPlugins() {
  // Each call makes a new object without an owner component; the unique_ptr alone owns it.
  qvxCompressorClass() = [] { return std::make_unique<TqvxDeflateCompressor>(nullptr); };
  qvxCrypterClass() = [] { return std::make_unique<TqvxAesCrypter>(nullptr); };
}

}  // namespace report
