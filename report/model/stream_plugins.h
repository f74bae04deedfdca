// Ready stream plug-ins for report files: a deflate compressor and a
// password crypter (AES-256-GCM, key from PBKDF2-HMAC-SHA256). A host turns
// them on by installing their factories (qvxCompressorClass,
// qvxCrypterClass); both leave data they did not write to be read as it is.
#pragma once

#include "report/model/engine_base.h"

namespace report {

class TqvxDeflateCompressor : public TqvxStreamCompressor {
  PLATFORM_CLASS(TqvxDeflateCompressor, TqvxStreamCompressor)

 public:
  explicit TqvxDeflateCompressor(platform::TComponent* owner) : TqvxStreamCompressor(owner) {}
  // False (source rewound) when the data does not start with a zlib header,
  // so plain report files still read; broken data raises EZDecompressionError.
  bool Decompress(platform::TStream& source) override;
  void Compress(platform::TStream& dest) override;
};

class TqvxAesCrypter : public TqvxStreamCrypter {
  PLATFORM_CLASS(TqvxAesCrypter, TqvxStreamCrypter)

 public:
  explicit TqvxAesCrypter(platform::TComponent* owner) : TqvxStreamCrypter(owner) {}
  // False (source rewound) for data without the crypter's mark. A wrong key
  // leaves the work stream empty, which then reads as no report at all.
  // Data too short for its header raises EReadError.
  bool Decrypt(platform::TStream& source, const platform::AnsiString& key) override;
  void Crypt(platform::TStream& dest, const platform::AnsiString& key) override;
};

// Installs both factories.
void qvxInstallStreamPlugins();

}  // namespace report
