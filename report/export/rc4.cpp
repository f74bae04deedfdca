// RC4 (ARCFOUR) key schedule and generator.
#include "report/export/rc4.h"

#include <utility>

namespace report {

// Start shuffles the values 0 to 255 under the key, and Crypt walks that permutation, swapping as
// it goes, to XOR each byte with a keystream byte; the same key and the same two calls therefore
// both encrypt and decrypt.
void TqvxRC4::Start(const void* key, int32_t key_length) {
  if (key_length <= 0 || key_length > 256) return;
  const auto* k = static_cast<const uint8_t*>(key);
  for (int i = 0; i < 256; ++i) key_[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    // A shorter key repeats: with 5 bytes, step 7 reads k[2].
    j = static_cast<uint8_t>(j + key_[i] + k[i % key_length]);
    std::swap(key_[i], key_[j]);
  }
}

void TqvxRC4::Crypt(const void* source, void* target, int32_t length) {
  const auto* in = static_cast<const uint8_t*>(source);
  auto* out = static_cast<uint8_t*>(target);
  uint8_t i = 0;
  uint8_t j = 0;
  for (int32_t n = 0; n < length; ++n) {
    i = static_cast<uint8_t>(i + 1);
    j = static_cast<uint8_t>(j + key_[i]);
    std::swap(key_[i], key_[j]);
    out[n] = in[n] ^ key_[static_cast<uint8_t>(key_[i] + key_[j])];
  }
}

}  // namespace report
