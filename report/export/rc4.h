// TqvxRC4: the RC4 stream cipher of the PDF standard security handler.
// Each Crypt starts the generator's indices at 0 again over the permutation
// left by earlier calls, so callers run Start before every Crypt.
#pragma once

#include <cstdint>

namespace report {

class TqvxRC4 {
 public:
  // Key schedule; a length of 0 or less, or above 256, leaves the
  // permutation as it is.
  void Start(const void* key, int32_t key_length);
  // Source and target may be the same buffer; a length of 0 or less does nothing.
  void Crypt(const void* source, void* target, int32_t length);

 private:
  uint8_t key_[256] = {};
};

}  // namespace report
