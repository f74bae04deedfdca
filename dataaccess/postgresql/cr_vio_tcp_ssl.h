// The TCP transport that can switch to TLS once the server has accepted an
// SSL request. It starts as plain TCP; SetIsSecure(true) runs a TLS client
// handshake over the same socket, after which reads and writes go through
// TLS. OpenSSL is not linked: its two libraries are loaded with dlopen the
// first time such a transport is created, and every entry point is bound by
// name; a name the library does not export raises "SSL function is not
// linked. You should update SSL client library." when it is first used.
#pragma once

#include <memory>

#include "dataaccess/postgresql/cr_vio_tcp.h"

namespace pg {

// File names of the TLS libraries (process-wide; read when they are loaded).
// The alternative name is tried when the TLS library itself does not load.
extern AnsiString SSLCryptoLibraryName;  // "libcrypto.so.3"
extern AnsiString SSLLibraryName;        // "libssl.so.3"
extern AnsiString SSLLibraryAltName;     // "libssl.so"

// Loads both libraries and binds their entry points, once per process
// (serialised). Raises EOSError when a library cannot be loaded.
void LoadSSLLibraries();
// Releases both libraries and unbinds every entry point; the next TLS
// transport loads them again. No TLS transport may be alive.
void FreeSSLLibraries();

struct TSSLConnection;

// Digests and random bytes for password authentication, from the same
// library (loaded on first use). Values are byte strings; a failure of the
// library raises Exception.
namespace sslcrypto {
AnsiString Sha256(const AnsiString& data);
AnsiString HmacSha256(const AnsiString& key, const AnsiString& data);
// PBKDF2 with HMAC-SHA-256, one 32-byte block (SCRAM's Hi()).
AnsiString Pbkdf2HmacSha256(const AnsiString& password, const AnsiString& salt, int iterations);
// From the library's cryptographic random source.
AnsiString RandomBytes(int count);
}  // namespace sslcrypto

class TCRVioTcpSSL : public TCRVioTcp {
 public:
  // Loads the TLS libraries (see LoadSSLLibraries). Empty texts mean none.
  TCRVioTcpSSL(AnsiString hostname, int port, AnsiString ssl_key, AnsiString ssl_cert, AnsiString ssl_ca,
               AnsiString ssl_capath, AnsiString ssl_cipher);
  ~TCRVioTcpSSL() override;

  [[nodiscard]] bool IsSecure() const { return is_secure_; }
  // Only true is accepted, on a connected socket (assertion failures
  // otherwise). Runs the handshake; a failure raises Exception
  // "SSL_do_handshake = ..." and leaves the transport in plain TCP.
  void SetIsSecure(bool value);
  // The server certificate's hash for channel binding type
  // tls-server-end-point (RFC 5929): with the digest of the certificate's
  // signature, SHA-256 for MD5 and SHA-1. Empty when the connection is not
  // secure or the signature names no digest of its own.
  [[nodiscard]] AnsiString ServerEndPointHash() const;

  void SetTimeout(int value) override;
  void Close() override;
  int ReadNoWait(uint8_t* buffer, int offset, int count) override;
  int WriteNoWait(const uint8_t* buffer, int offset, int count) override;
  bool WaitForData(int timeout) override;
  bool WaitForData(int timeout, int wake_fd) override;

 private:
  void InitContext();
  void ApplySocketTimeouts();

  bool is_secure_ = false;
  AnsiString ssl_key_, ssl_cert_, ssl_ca_, ssl_capath_, ssl_cipher_;
  std::unique_ptr<TSSLConnection> tls_;  // the connection and its shared context
};

}  // namespace pg
