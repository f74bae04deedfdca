/*
 * Puts the PostgreSQL transport under TLS by calling OpenSSL through pointers looked up with
 * dlsym, so the program starts without the library. LoadSSLLibraries fills the process-wide table
 * g_funcs, and the wrappers in ossl fetch their pointer from it through Fn. A transport begins in
 * plain text on the inherited socket; SetIsSecure(true) takes a shared context from InitContext,
 * does the handshake and only then sets is_secure_, which switches ReadNoWait, WriteNoWait and
 * WaitForData from the base class to the library. Close goes back to plain mode. The functions in
 * sslcrypto use the same table and need no connection.
 */
#include "dataaccess/postgresql/cr_vio_tcp_ssl.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "platform/core/scope_exit.h"
#include "platform/core/sysexcept.h"

namespace pg {

// These are plain variables: LoadSSLLibraries reads them when it opens the libraries, so a new
// value has no effect while both are loaded. An empty name is skipped without a call to dlopen.
AnsiString SSLCryptoLibraryName = "libcrypto.so.3";
AnsiString SSLLibraryName = "libssl.so.3";
AnsiString SSLLibraryAltName = "libssl.so";

namespace {

constexpr const char* kUnit = "CRVioTcpSSL";

// The entry points, by the names OpenSSL 3 exports. The library
// initialisation, error-string and algorithm-table calls of older releases
// are macros over OPENSSL_init_ssl and OPENSSL_init_crypto there; the client
// method is the version-flexible one (servers refuse TLS 1.0).
enum TSSLFunc {
  // Each value is an index into both kEntries and g_funcs. A new function needs its value here and
  // its entry in kEntries at the same position, before kSSLFuncCount.
  kSSL_write,
  kSSL_read,
  kSSL_get_error,
  kSSL_free,
  kOPENSSL_init_ssl,
  kTLS_client_method,
  kSSL_CTX_new,
  kSSL_CTX_free,
  kSSL_CTX_set_cipher_list,
  kSSL_new,
  kSSL_clear,
  kSSL_SESSION_set_timeout,
  kSSL_get_session,
  kSSL_set_fd,
  kSSL_set_connect_state,
  kSSL_do_handshake,
  kSSL_pending,
  kSSL_CTX_set_verify,
  kSSL_CTX_load_verify_locations,
  kSSL_CTX_set_default_verify_paths,
  kSSL_CTX_use_certificate_file,
  kSSL_CTX_use_PrivateKey_file,
  kSSL_CTX_check_private_key,
  kSSL_CTX_ctrl,
  kDH_new,
  kDH_free,
  kDH_set0_pqg,
  kOPENSSL_init_crypto,
  kBN_bin2bn,
  kBN_free,
  kERR_clear_error,
  kX509_get_subject_name,
  kX509_NAME_oneline,
  kX509_STORE_CTX_get_error_depth,
  kX509_STORE_CTX_get_error,
  kX509_STORE_CTX_get_current_cert,
  kX509_get_issuer_name,
  kSSL_get1_peer_certificate,
  kX509_free,
  kX509_get_signature_nid,
  kX509_digest,
  kOBJ_find_sigid_algs,
  kOBJ_nid2sn,
  kEVP_get_digestbyname,
  kEVP_sha256,
  kEVP_Digest,
  kHMAC,
  kPKCS5_PBKDF2_HMAC,
  kRAND_bytes,
  kSSLFuncCount
};

// Tells the loader which symbol to look up and in which of the two handles.
struct TSSLEntry {
  const char* name;
  bool in_ssl_library;  // else in the crypto library
};

// The order must be that of TSSLFunc: the loader stores the address of entry i in g_funcs[i], and
// a swapped pair would make a wrapper call the wrong function through a wrong signature.
constexpr TSSLEntry kEntries[] = {
    {"SSL_write", true},
    {"SSL_read", true},
    {"SSL_get_error", true},
    {"SSL_free", true},
    {"OPENSSL_init_ssl", true},
    {"TLS_client_method", true},
    {"SSL_CTX_new", true},
    {"SSL_CTX_free", true},
    {"SSL_CTX_set_cipher_list", true},
    {"SSL_new", true},
    {"SSL_clear", true},
    {"SSL_SESSION_set_timeout", true},
    {"SSL_get_session", true},
    {"SSL_set_fd", true},
    {"SSL_set_connect_state", true},
    {"SSL_do_handshake", true},
    {"SSL_pending", true},
    {"SSL_CTX_set_verify", true},
    {"SSL_CTX_load_verify_locations", true},
    {"SSL_CTX_set_default_verify_paths", true},
    {"SSL_CTX_use_certificate_file", true},
    {"SSL_CTX_use_PrivateKey_file", true},
    {"SSL_CTX_check_private_key", true},
    {"SSL_CTX_ctrl", true},
    {"DH_new", false},
    {"DH_free", false},
    {"DH_set0_pqg", false},
    {"OPENSSL_init_crypto", false},
    {"BN_bin2bn", false},
    {"BN_free", false},
    {"ERR_clear_error", false},
    {"X509_get_subject_name", false},
    {"X509_NAME_oneline", false},
    {"X509_STORE_CTX_get_error_depth", false},
    {"X509_STORE_CTX_get_error", false},
    {"X509_STORE_CTX_get_current_cert", false},
    {"X509_get_issuer_name", false},
    {"SSL_get1_peer_certificate", true},
    {"X509_free", false},
    {"X509_get_signature_nid", false},
    {"X509_digest", false},
    {"OBJ_find_sigid_algs", false},
    {"OBJ_nid2sn", false},
    {"EVP_get_digestbyname", false},
    {"EVP_sha256", false},
    {"EVP_Digest", false},
    {"HMAC", false},
    {"PKCS5_PBKDF2_HMAC", false},
    {"RAND_bytes", false},
};
// Catches a missing or surplus entry at compile time, but not two entries in the wrong order.
static_assert(std::size(kEntries) == kSSLFuncCount);

// Option bits for OPENSSL_init_ssl and OPENSSL_init_crypto. They must equal the library's own
// values, as nothing compares them at compile time; they are combined with |, so loading both
// kinds of error strings passes 0x00200002.
constexpr uint64_t kInitLoadCryptoStrings = 0x00000002;
constexpr uint64_t kInitAddAllCiphers = 0x00000004;
constexpr uint64_t kInitAddAllDigests = 0x00000008;
constexpr uint64_t kInitLoadSSLStrings = 0x00200000;
constexpr int kFiletypePem = 1;
// Object ids of the digests a certificate's signature may use: RFC 5929
// hashes the certificate with SHA-256 in place of these two.
constexpr int kNidUndef = 0;
constexpr int kNidMd5 = 4;
constexpr int kNidSha1 = 64;
constexpr int kSha256Size = 32;
// Room for the longest digest in use, the 64 bytes of SHA-512; ServerEndPointHash sizes its buffer
// by it.
constexpr int kMaxDigestSize = 64;
// The command number for SSL_CTX_ctrl; SSL_CTX_set_tmp_dh is a macro in the library's headers, so
// there is no symbol of that name to look up.
constexpr int kCtrlSetTmpDh = 3;

// The 512-bit prime and the generator of the temporary Diffie-Hellman
// parameters, big-endian.
constexpr unsigned char kDhPrime[64] = {
    0xDA, 0x58, 0x3C, 0x16, 0xD9, 0x85, 0x22, 0x89, 0xD0, 0xE4, 0xAF, 0x75, 0x6F, 0x4C, 0xCA, 0x92,
    0xDD, 0x4B, 0xE5, 0x33, 0xB8, 0x04, 0xFB, 0x0F, 0xED, 0x94, 0xEF, 0x9C, 0x8A, 0x44, 0x03, 0xED,
    0x57, 0x46, 0x50, 0xD3, 0x69, 0x99, 0xDB, 0x29, 0xD7, 0x76, 0x27, 0x6B, 0xA2, 0xD3, 0xD4, 0x12,
    0xE2, 0x18, 0xF4, 0xDD, 0x1E, 0x08, 0x4C, 0xF6, 0xD8, 0x00, 0x3E, 0x7C, 0x47, 0x74, 0xE8, 0x33};
constexpr unsigned char kDhGenerator[1] = {0x02};

// Process-wide loader state, guarded by g_load_lock.
std::mutex g_load_lock;
// After LoadSSLLibraries the two handles are either both set or both null, because a failure with
// one of them closes the other too.
void* g_crypto_handle = nullptr;
void* g_ssl_handle = nullptr;
// A null slot means that the libraries are not loaded or that the loaded one lacks the function.
void* g_funcs[kSSLFuncCount] = {};
bool g_algorithms_added = false;
bool g_error_strings_loaded = false;

// Declared ahead because TContextCache::Clear needs it, while its body needs g_funcs.
void FreeContext(void* ctx) noexcept;

// The client contexts, one per set of TLS options, built once: loading the
// certificate store is the dear part of a connection. A context is built
// anew when one of its files changed. Freed with the libraries, or at exit:
// the cache is first made after the library initialised itself, so that
// it goes before the library's own clean-up at exit.
struct TSharedContext {
  AnsiString stamp;  // the files' sizes and change times
  void* ctx = nullptr;
};
struct TContextCache {
  std::map<AnsiString, TSharedContext> contexts;
  TContextCache() = default;
  TContextCache(const TContextCache&) = delete;
  TContextCache& operator=(const TContextCache&) = delete;
  ~TContextCache() { Clear(); }
  // Gives up the cache's own reference on each context. OpenSSL counts references, so a context
  // that an open connection still uses lives until that connection is freed.
  void Clear() noexcept {
    for (auto& [options, shared] : contexts) FreeContext(shared.ctx);
    contexts.clear();
  }
};
// Stays null until the cache is first used, so that CloseHandles can empty an existing cache
// without creating one.
TContextCache* g_context_cache = nullptr;

// Made on the first handshake, after SSL_library_init.
TContextCache& ContextCache() {
  // Built on the first call, which InitContext makes after SSL_library_init; that order gives the
  // order of destruction at exit. The caller holds g_load_lock while it uses the map.
  static TContextCache cache;
  g_context_cache = &cache;
  return cache;
}

template <typename Sig>
Sig* Fn(TSSLFunc f) {
  // A function the library lacks shows up here, at its first call, and not when the library is
  // loaded. Sig has to match the C prototype exactly, since the cast hides a mismatch from the
  // compiler. Code that must not throw reads g_funcs itself and tests for null.
  void* p = g_funcs[f];
  if (!p) throw platform::Exception(u"SSL function is not linked. You should update SSL client library.");
  return reinterpret_cast<Sig*>(p);
}

// The calls the transport makes, under their classic names. Objects of
// the library are opaque pointers.
namespace ossl {
using VerifyCallback = int(int, void*);
// Gives 0 on failure. Repeated calls are allowed and cheap, so InitContext makes one for each
// handshake without a flag of its own.
int SSL_library_init() { return Fn<int(uint64_t, const void*)>(kOPENSSL_init_ssl)(0, nullptr); }
void SSL_load_error_strings() {
  Fn<int(uint64_t, const void*)>(kOPENSSL_init_ssl)(kInitLoadSSLStrings | kInitLoadCryptoStrings, nullptr);
}
void OPENSSL_add_all_algorithms_noconf() {
  Fn<int(uint64_t, const void*)>(kOPENSSL_init_crypto)(kInitAddAllCiphers | kInitAddAllDigests, nullptr);
}
const void* TLS_client_method() { return Fn<const void*()>(kTLS_client_method)(); }
void* SSL_CTX_new(const void* method) { return Fn<void*(const void*)>(kSSL_CTX_new)(method); }
int SSL_CTX_set_cipher_list(void* ctx, const char* list) {
  return Fn<int(void*, const char*)>(kSSL_CTX_set_cipher_list)(ctx, list);
}
void SSL_CTX_set_verify(void* ctx, int mode, VerifyCallback* cb) {
  Fn<void(void*, int, VerifyCallback*)>(kSSL_CTX_set_verify)(ctx, mode, cb);
}
int SSL_CTX_use_certificate_file(void* ctx, const char* file, int type) {
  return Fn<int(void*, const char*, int)>(kSSL_CTX_use_certificate_file)(ctx, file, type);
}
int SSL_CTX_use_PrivateKey_file(void* ctx, const char* file, int type) {
  return Fn<int(void*, const char*, int)>(kSSL_CTX_use_PrivateKey_file)(ctx, file, type);
}
int SSL_CTX_check_private_key(void* ctx) { return Fn<int(void*)>(kSSL_CTX_check_private_key)(ctx); }
int SSL_CTX_load_verify_locations(void* ctx, const char* file, const char* path) {
  return Fn<int(void*, const char*, const char*)>(kSSL_CTX_load_verify_locations)(ctx, file, path);
}
int SSL_CTX_set_default_verify_paths(void* ctx) { return Fn<int(void*)>(kSSL_CTX_set_default_verify_paths)(ctx); }
long SSL_CTX_ctrl(void* ctx, int cmd, long larg, void* parg) {
  return Fn<long(void*, int, long, void*)>(kSSL_CTX_ctrl)(ctx, cmd, larg, parg);
}
void* BN_bin2bn(const unsigned char* s, int len, void* ret) {
  return Fn<void*(const unsigned char*, int, void*)>(kBN_bin2bn)(s, len, ret);
}
void BN_free(void* bn) { Fn<void(void*)>(kBN_free)(bn); }
void* DH_new() { return Fn<void*()>(kDH_new)(); }
int DH_set0_pqg(void* dh, void* p, void* q, void* g) {
  return Fn<int(void*, void*, void*, void*)>(kDH_set0_pqg)(dh, p, q, g);
}
void DH_free(void* dh) { Fn<void(void*)>(kDH_free)(dh); }
void* SSL_new(void* ctx) { return Fn<void*(void*)>(kSSL_new)(ctx); }
int SSL_clear(void* ssl) { return Fn<int(void*)>(kSSL_clear)(ssl); }
void* SSL_get_session(void* ssl) { return Fn<void*(void*)>(kSSL_get_session)(ssl); }
long SSL_SESSION_set_timeout(void* session, long t) {
  return Fn<long(void*, long)>(kSSL_SESSION_set_timeout)(session, t);
}
int SSL_set_fd(void* ssl, int fd) { return Fn<int(void*, int)>(kSSL_set_fd)(ssl, fd); }
void SSL_set_connect_state(void* ssl) { Fn<void(void*)>(kSSL_set_connect_state)(ssl); }
int SSL_do_handshake(void* ssl) { return Fn<int(void*)>(kSSL_do_handshake)(ssl); }
int SSL_get_error(void* ssl, int ret) { return Fn<int(void*, int)>(kSSL_get_error)(ssl, ret); }
int SSL_read(void* ssl, void* buf, int num) { return Fn<int(void*, void*, int)>(kSSL_read)(ssl, buf, num); }
int SSL_write(void* ssl, const void* buf, int num) {
  return Fn<int(void*, const void*, int)>(kSSL_write)(ssl, buf, num);
}
int SSL_pending(void* ssl) { return Fn<int(void*)>(kSSL_pending)(ssl); }
void ERR_clear_error() { Fn<void()>(kERR_clear_error)(); }
void* SSL_get1_peer_certificate(void* ssl) { return Fn<void*(void*)>(kSSL_get1_peer_certificate)(ssl); }
int X509_get_signature_nid(const void* x) { return Fn<int(const void*)>(kX509_get_signature_nid)(x); }
int X509_digest(const void* x, const void* md, unsigned char* out, unsigned* len) {
  return Fn<int(const void*, const void*, unsigned char*, unsigned*)>(kX509_digest)(x, md, out, len);
}
int OBJ_find_sigid_algs(int sig_nid, int* digest_nid, int* pkey_nid) {
  return Fn<int(int, int*, int*)>(kOBJ_find_sigid_algs)(sig_nid, digest_nid, pkey_nid);
}
const char* OBJ_nid2sn(int nid) { return Fn<const char*(int)>(kOBJ_nid2sn)(nid); }
const void* EVP_get_digestbyname(const char* name) {
  return Fn<const void*(const char*)>(kEVP_get_digestbyname)(name);
}
const void* EVP_sha256() { return Fn<const void*()>(kEVP_sha256)(); }
int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned* size, const void* type, void* engine) {
  return Fn<int(const void*, size_t, unsigned char*, unsigned*, const void*, void*)>(kEVP_Digest)(data, count, md, size,
                                                                                                   type, engine);
}
unsigned char* HMAC(const void* md, const void* key, int key_len, const unsigned char* data, size_t data_len,
                    unsigned char* out, unsigned* out_len) {
  return Fn<unsigned char*(const void*, const void*, int, const unsigned char*, size_t, unsigned char*, unsigned*)>(
      kHMAC)(md, key, key_len, data, data_len, out, out_len);
}
int PKCS5_PBKDF2_HMAC(const char* pass, int pass_len, const unsigned char* salt, int salt_len, int iter,
                      const void* md, int key_len, unsigned char* out) {
  return Fn<int(const char*, int, const unsigned char*, int, int, const void*, int, unsigned char*)>(
      kPKCS5_PBKDF2_HMAC)(pass, pass_len, salt, salt_len, iter, md, key_len, out);
}
int RAND_bytes(unsigned char* buf, int num) { return Fn<int(unsigned char*, int)>(kRAND_bytes)(buf, num); }
}  // namespace ossl

const unsigned char* Bytes(const AnsiString& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Lengths the library takes as int.
int IntSize(const AnsiString& s) {
  // A length of 2147483647 still passes, one more throws; a bare cast would hand the library a
  // negative length.
  if (s.size() > static_cast<size_t>(INT_MAX)) throw platform::Exception(u"Value too long for the SSL library");
  return static_cast<int>(s.size());
}

// Verification is not required (mode 0); the answer only matters to a
// library that consults it: intermediate certificates pass, the server's own
// certificate passes only when the library found it valid. Never throws: it
// runs inside the library.
int VerifyCallback(int preverify, void* store) {
  if (preverify) return 1;
  // Read straight from the table because Fn throws, and an exception must not pass through the
  // library's C frames.
  auto* depth = reinterpret_cast<int (*)(void*)>(g_funcs[kX509_STORE_CTX_get_error_depth]);
  if (!depth) return 0;
  // Depth 0 is the server's own certificate, 1 and above are its issuers.
  return depth(store) > 0 ? 1 : 0;
}

// Blocks SIGPIPE on this thread while the library writes to the socket (it
// does not send with MSG_NOSIGNAL) and discards a SIGPIPE raised meanwhile.
class SigPipeGuard {
 public:
  // The signal is blocked first and the pending set read afterwards, so a SIGPIPE that was already
  // waiting for the program is told apart from one the library causes later.
  SigPipeGuard() {
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask_);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigPipeGuard() {
    int saved = errno;
    // A SIGPIPE that was pending before the guard belongs to someone else and is left in place.
    // Pending signals of one kind merge into one, so a second one cannot be told from it.
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        sigset_t pipe_set;
        sigemptyset(&pipe_set);
        sigaddset(&pipe_set, SIGPIPE);
        timespec zero{};
        // Takes the signal out of the pending set; with a zero time it returns at once. This has
        // to come before the old mask is restored, or the signal would be delivered at that moment
        // and by default end the process.
        sigtimedwait(&pipe_set, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    // The calls above may change errno, which the code around the guard may still want to read.
    errno = saved;
  }
  SigPipeGuard(const SigPipeGuard&) = delete;
  SigPipeGuard& operator=(const SigPipeGuard&) = delete;

 private:
  sigset_t old_mask_;
  bool was_pending_ = false;
};

// Does nothing when the function is not loaded, so it can run in destructors and on the clean-up
// path of InitContext.
void FreeContext(void* ctx) noexcept {
  if (auto* free_ctx = reinterpret_cast<void (*)(void*)>(g_funcs[kSSL_CTX_free])) free_ctx(ctx);
}

// Runs with g_load_lock held by the caller. The order matters: the contexts go first, while
// SSL_CTX_free is still in the table, then libssl, which depends on libcrypto, then libcrypto.
// Clearing the table makes a later call throw in Fn where it would otherwise jump into unmapped
// code, and resetting the flags has a newly loaded library set up again.
void CloseHandles() {
  if (g_context_cache) g_context_cache->Clear();
  if (g_ssl_handle) dlclose(g_ssl_handle);
  if (g_crypto_handle) dlclose(g_crypto_handle);
  g_ssl_handle = g_crypto_handle = nullptr;
  for (void*& f : g_funcs) f = nullptr;
  g_algorithms_added = g_error_strings_loaded = false;
}

void* Open(const AnsiString& name) {
  // dlopen need not set errno, so an old value is cleared here; LoadSSLLibraries reports ENOENT
  // when it is still 0. RTLD_NOW makes a library with unresolved symbols fail here and not in the
  // middle of a connection.
  errno = 0;
  return name.empty() ? nullptr : dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Leading and trailing blanks and control characters removed.
AnsiString Trim(const AnsiString& s) {
  // For " HIGH \n" b stops at 1 and e at 5, which leaves "HIGH"; a string of blanks only ends with
  // b equal to e and gives an empty one. The casts keep bytes from 0x80 up, which a signed char
  // would make negative and so trim.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The library takes a null pointer as "not given", whereas an empty string would be a file name.
const char* OrNull(const AnsiString& s) { return s.empty() ? nullptr : s.c_str(); }

}  // namespace

// Cheap to repeat: with both libraries loaded it returns at once. The constructor and the
// sslcrypto functions call it before their first use of the table.
void LoadSSLLibraries() {
  std::lock_guard<std::mutex> lock(g_load_lock);
  if (g_crypto_handle && g_ssl_handle) return;
  CloseHandles();
  g_crypto_handle = Open(SSLCryptoLibraryName);
  // Kept at once, because the dlclose calls in CloseHandles can overwrite errno before the
  // exception is built.
  int error = errno;
  if (g_crypto_handle) {
    g_ssl_handle = Open(SSLLibraryName);
    if (!g_ssl_handle) g_ssl_handle = Open(SSLLibraryAltName);
    // The error of the last name tried is the one reported. Without the crypto library the SSL
    // library is not tried, and the first error stands.
    error = errno;
  }
  if (!g_crypto_handle || !g_ssl_handle) {
    CloseHandles();
    throw platform::EOSError(
        platform::Utf8ToString("OpenSSL client library couldn't be loaded. Please place " + SSLCryptoLibraryName +
                               " and " + SSLLibraryName + " (or " + SSLLibraryAltName +
                               ") to system folder (included to PATH) or to the folder with executable unit of "
                               "main program."),
        error != 0 ? error : ENOENT);
  }
  // A symbol that is not found leaves a null slot and does not fail the load, so a library that
  // lacks a rarely used function still serves the rest.
  for (int i = 0; i < kSSLFuncCount; ++i)
    g_funcs[i] = dlsym(kEntries[i].in_ssl_library ? g_ssl_handle : g_crypto_handle, kEntries[i].name);
}

// Also frees the cached contexts. The next LoadSSLLibraries opens the libraries again, under the
// names then set.
void FreeSSLLibraries() {
  std::lock_guard<std::mutex> lock(g_load_lock);
  CloseHandles();
}

// Size and change time of each file, to tell a changed one.
AnsiString FilesStamp(std::initializer_list<const AnsiString*> files) {
  AnsiString stamp;
  // Every file ends with ';' even when its name is empty or stat fails, so the positions stay
  // fixed. A certificate of 1200 bytes that also holds the key, with no CA settings, gives for
  // example "1200:1700000000.500;1200:1700000000.500;;;". For a directory it is the directory's
  // own time, which moves when entries are added or removed.
  for (const AnsiString* file : files) {
    struct stat st {};
    if (!file->empty() && stat(file->c_str(), &st) == 0)
      stamp += std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
               std::to_string(st.st_mtim.tv_nsec);
    stamp += ';';
  }
  return stamp;
}

// The TLS connection of one transport, and the shared context it came from
// (not owned: the connection holds its own reference on it).
struct TSSLConnection {
  void* ctx = nullptr;
  void* ssl = nullptr;

  // Frees the connection; a library function that is missing is skipped
  // (this runs in destructors).
  void Release() noexcept {
    if (ssl) {
      if (auto* free_ssl = reinterpret_cast<void (*)(void*)>(g_funcs[kSSL_free])) free_ssl(ssl);
      ssl = nullptr;
    }
    // Only forgotten, not freed: the cache owns this reference.
    ctx = nullptr;
  }
};

TCRVioTcpSSL::TCRVioTcpSSL(AnsiString hostname, int port, AnsiString ssl_key, AnsiString ssl_cert,
                           AnsiString ssl_ca, AnsiString ssl_capath, AnsiString ssl_cipher)
    : TCRVioTcp(std::move(hostname), port),
      ssl_key_(std::move(ssl_key)),
      ssl_cert_(std::move(ssl_cert)),
      ssl_ca_(std::move(ssl_ca)),
      ssl_capath_(std::move(ssl_capath)),
      ssl_cipher_(std::move(ssl_cipher)) {
  // Done in the constructor, so a missing library is reported before a connection is tried. If it
  // throws, the destructor of this class does not run, and Close never meets the tls_ that is made
  // on the next line.
  LoadSSLLibraries();
  tls_ = std::make_unique<TSSLConnection>();
}

// Needed although the base class has a destructor: by the time that one runs, the overrides of
// this class are gone, and the TLS connection has to be freed before the socket.
TCRVioTcpSSL::~TCRVioTcpSSL() { Close(); }

void TCRVioTcpSSL::Close() {
  // The TLS connection refers to the socket's descriptor, so it goes before the descriptor is
  // closed.
  tls_->Release();
  // Traffic after a new Connect is plain again until SetIsSecure succeeds, as PostgreSQL agrees on
  // TLS in plain text first.
  is_secure_ = false;
  TCRVioTcp::Close();
}

// Leaves in tls_->ctx a context that fits the TLS options, from the cache when options and files
// are unchanged, else newly built and stored there. The libraries must be loaded.
void TCRVioTcpSSL::InitContext() {
  if (ossl::SSL_library_init() == 0) throw platform::Exception(u"SSL library initialization failed");
  {
    // This lock ends with its block: g_load_lock is taken again below, and a std::mutex must not
    // be locked twice by one thread.
    std::lock_guard<std::mutex> lock(g_load_lock);
    if (!g_algorithms_added) {
      ossl::OPENSSL_add_all_algorithms_noconf();
      g_algorithms_added = true;
    }
    if (!g_error_strings_loaded) {
      ossl::SSL_load_error_strings();
      g_error_strings_loaded = true;
    }
  }
  tls_->Release();
  const AnsiString cipher = Trim(ssl_cipher_);
  // One PEM file may hold both the certificate and its key, so without a key file the
  // certificate's file is read for the key too.
  const AnsiString& key = ssl_key_.empty() ? ssl_cert_ : ssl_key_;
  // The zero bytes keep the fields apart: without them "ab" with "c" and "a" with "bc" would share
  // a context. The cipher list goes in trimmed, so stray blanks do not lead to a second context.
  AnsiString options = ssl_cert_ + '\0' + key + '\0' + ssl_ca_ + '\0' + ssl_capath_ + '\0' + cipher;
  // Taken before the files are read. If one changes while the context is being built, the stored
  // stamp is the older one, and the next connection builds anew.
  const AnsiString stamp = FilesStamp({&ssl_cert_, &key, &ssl_ca_, &ssl_capath_});
  // Held to the end of the function, so two threads with the same options build one context, the
  // second finding it in the cache.
  std::lock_guard<std::mutex> lock(g_load_lock);
  auto& contexts = ContextCache().contexts;
  if (auto it = contexts.find(options); it != contexts.end()) {
    if (it->second.stamp == stamp) {
      tls_->ctx = it->second.ctx;
      return;
    }
    FreeContext(it->second.ctx);  // connections made with it keep their reference
    contexts.erase(it);
  }

  void* ctx = ossl::SSL_CTX_new(ossl::TLS_client_method());
  if (!ctx) platform::AssertFailed(kUnit, __LINE__);
  bool built = false;
  // Covers every way out by exception before the context is in the cache, among them Fn throwing
  // on a function the library lacks.
  const platform::ScopeExit free_unbuilt([&] {
    if (!built) FreeContext(ctx);
  });
  // An empty list keeps the library's default. The list applies up to TLS 1.2; the suites of TLS
  // 1.3 are set by another call and stay as they are.
  if (!cipher.empty()) ossl::SSL_CTX_set_cipher_list(ctx, cipher.c_str());
  ossl::SSL_CTX_set_verify(ctx, 0, VerifyCallback);
  // A bad certificate or key is not reported here: the server or the
  // handshake rejects the connection.
  if (!ssl_cert_.empty()) {
    ossl::SSL_CTX_use_certificate_file(ctx, ssl_cert_.c_str(), kFiletypePem);
    ossl::SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), kFiletypePem);
    ossl::SSL_CTX_check_private_key(ctx);
  }
  // With neither a CA file nor a directory given, both arguments are null and the first call
  // returns 0, which leads on to the system's default certificate locations.
  if (!ossl::SSL_CTX_load_verify_locations(ctx, OrNull(ssl_ca_), OrNull(ssl_capath_)) &&
      !ossl::SSL_CTX_set_default_verify_paths(ctx))
    platform::AssertFailed(kUnit, __LINE__);

  void* p = ossl::BN_bin2bn(kDhPrime, sizeof kDhPrime, nullptr);
  void* g = ossl::BN_bin2bn(kDhGenerator, sizeof kDhGenerator, nullptr);
  void* dh = ossl::DH_new();
  // On success DH_set0_pqg takes over p and g, and they must not be freed here any more; on
  // failure they still belong to this function, so only this branch frees them. The null stands
  // for q, which is optional.
  if (!dh || !p || !g || !ossl::DH_set0_pqg(dh, p, nullptr, g)) {
    if (p) ossl::BN_free(p);
    if (g) ossl::BN_free(g);
    if (dh) ossl::DH_free(dh);
    platform::AssertFailed(kUnit, __LINE__);
  }
  ossl::SSL_CTX_ctrl(ctx, kCtrlSetTmpDh, 0, dh);
  // The context keeps its own reference to the parameters, so this one is given up whatever the
  // call above returned.
  ossl::DH_free(dh);
  contexts.emplace(std::move(options), TSharedContext{stamp, ctx});
  // Set only after the map holds the context. If emplace throws, the scope guard still frees it;
  // set any earlier, the context would leak.
  built = true;
  tls_->ctx = ctx;
}

void TCRVioTcpSSL::ApplySocketTimeouts() {
  // Bounds the reads and writes inside the library (the handshake among
  // them) by the transport's time-out.
  if (GetSocket() < 0) return;
  timeval tv{};
  // A zero timeval means no limit to the socket, which matches a transport time-out of 0; a
  // negative value is treated the same way.
  tv.tv_sec = GetTimeout() > 0 ? GetTimeout() : 0;
  setsockopt(GetSocket(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(GetSocket(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void TCRVioTcpSSL::SetTimeout(int value) {
  TCRVioTcp::SetTimeout(value);
  // Before the handshake there is nothing to adjust here, as SetIsSecure applies the time-out then
  // in force.
  if (tls_->ssl) ApplySocketTimeouts();
}

// Turns TLS on for a connected socket; turning it off is refused, and Close is the way back to
// plain mode. On failure the TLS connection is freed and the exception passed on, while the socket
// itself stays open.
void TCRVioTcpSSL::SetIsSecure(bool value) {
  if (!value) platform::AssertFailed(kUnit, __LINE__);
  if (GetSocket() < 0) platform::AssertFailed(kUnit, __LINE__);
  try {
    InitContext();
    tls_->ssl = ossl::SSL_new(tls_->ctx);
    if (!tls_->ssl) platform::AssertFailed(kUnit, __LINE__, u"SSL_new failure");
    ossl::SSL_clear(tls_->ssl);
    ossl::SSL_SESSION_set_timeout(ossl::SSL_get_session(tls_->ssl), GetTimeout());
    ossl::SSL_set_fd(tls_->ssl, GetSocket());
    ossl::SSL_set_connect_state(tls_->ssl);
    // Has to precede the handshake, which reads and writes inside the library and does not go
    // through WaitReady.
    ApplySocketTimeouts();
    // What the context set-up left in the thread's error queue would
    // otherwise colour SSL_get_error.
    ossl::ERR_clear_error();
    int r, e;
    {
      SigPipeGuard guard;
      r = ossl::SSL_do_handshake(tls_->ssl);
      // Asked directly after the handshake, on the same thread: the answer depends on the thread's
      // error queue and on errno, which other calls would change.
      e = ossl::SSL_get_error(tls_->ssl, r);
    }
    // Only 1 means a finished handshake; both 0 and negative results are failures.
    if (r != 1) {
      throw platform::Exception(platform::Utf8ToString("SSL_do_handshake = " + std::to_string(r) +
                                                       "\r\nSSL_get_error(..., r2) = " + std::to_string(e) +
                                                       "\r\nr2 = " + std::to_string(r)));
    }
  } catch (...) {
    tls_->Release();
    throw;
  }
  // Reached only after a completed handshake, so no read or write goes to the library before the
  // session has its keys.
  is_secure_ = true;
}

int TCRVioTcpSSL::ReadNoWait(uint8_t* buffer, int offset, int count) {
  if (!is_secure_) return TCRVioTcp::ReadNoWait(buffer, offset, count);
  last_error_.clear();
  // A count of zero or less is reported like a closed socket, so a zero result for it comes with
  // an error text.
  if (GetSocket() < 0 || count <= 0) {
    last_error_ = SocketErrorText("read", PeerHost(), Port(), EBADF);
    return 0;
  }
  // Bytes the library holds already are not visible to poll.
  if (GetTimeout() > 0 && ossl::SSL_pending(tls_->ssl) == 0 && !WaitReady(POLLIN, GetTimeout() * 1000)) {
    last_error_ = SocketErrorText("read", PeerHost(), Port(), errno);
    return 0;
  }
  SigPipeGuard guard;  // a read may answer the peer
  // Cleared so that a value found after the call comes from it; 0 then means that the session
  // ended without a system error.
  errno = 0;
  int n = ossl::SSL_read(tls_->ssl, buffer + offset, count);
  // May be fewer bytes than asked for, since SSL_read returns at most what one TLS record holds,
  // 16384 bytes; the caller has to ask again for the rest.
  if (n > 0) return n;
  int error = errno;
  // An expired SO_RCVTIMEO shows as EAGAIN. It can happen although poll reported data: when only
  // part of a record has arrived, SSL_read goes on waiting for the rest.
  if (error == EAGAIN || error == EWOULDBLOCK) error = ETIMEDOUT;
  // Without a system error the peer ended the session (closed or aborted).
  if (n < 0 && error != 0) last_error_ = SocketErrorText("read", PeerHost(), Port(), error);
  return 0;
}

int TCRVioTcpSSL::WriteNoWait(const uint8_t* buffer, int offset, int count) {
  if (!is_secure_) return TCRVioTcp::WriteNoWait(buffer, offset, count);
  last_error_.clear();
  if (GetSocket() < 0 || count <= 0) {
    last_error_ = SocketErrorText("write", PeerHost(), Port(), EBADF);
    return 0;
  }
  if (GetTimeout() > 0 && !WaitReady(POLLOUT, GetTimeout() * 1000)) {
    last_error_ = SocketErrorText("write", PeerHost(), Port(), errno);
    return 0;
  }
  SigPipeGuard guard;
  errno = 0;
  int n = ossl::SSL_write(tls_->ssl, buffer + offset, count);
  // In the library's default mode a positive result means that all count bytes were taken, even
  // when they needed several records.
  if (n > 0) return n;
  int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK) error = ETIMEDOUT;
  // Unlike in ReadNoWait, a system error is reported for a result of 0 as well.
  if (error != 0) last_error_ = SocketErrorText("write", PeerHost(), Port(), error);
  return 0;
}

// The -1 stands for no wake-up descriptor.
bool TCRVioTcpSSL::WaitForData(int timeout) { return WaitForData(timeout, -1); }

bool TCRVioTcpSSL::WaitForData(int timeout, int wake_fd) {
  // Data already decrypted no longer shows on the socket. If the server sent a record of 100 bytes
  // and 5 were read, 95 wait in the library, and polling could last the whole time-out with data
  // at hand.
  if (is_secure_ && ossl::SSL_pending(tls_->ssl) > 0) {
    last_error_.clear();
    return true;
  }
  return TCRVioTcp::WaitForData(timeout, wake_fd);
}

// Computes the hash of the server's certificate that channel binding uses, as raw bytes. An empty
// result means there is none to offer: no TLS session, no certificate, or no usable digest.
AnsiString TCRVioTcpSSL::ServerEndPointHash() const {
  if (!is_secure_ || !tls_->ssl) return AnsiString();
  void* cert = ossl::SSL_get1_peer_certificate(tls_->ssl);
  if (!cert) return AnsiString();
  // SSL_get1_peer_certificate hands out a reference of its own, which has to be given back on each
  // return below.
  const platform::ScopeExit free_cert([cert] {
    if (auto* x509_free = reinterpret_cast<void (*)(void*)>(g_funcs[kX509_free])) x509_free(cert);
  });
  int digest_nid = kNidUndef;
  // Splits the signature algorithm into digest and key type, the latter not asked for. ECDSA with
  // SHA-384 gives SHA-384 and so a hash of 48 bytes; RSA with SHA-1 gives SHA-1, which the next
  // step replaces by SHA-256, 32 bytes.
  if (!ossl::OBJ_find_sigid_algs(ossl::X509_get_signature_nid(cert), &digest_nid, nullptr)) return AnsiString();
  const void* md = nullptr;
  if (digest_nid == kNidMd5 || digest_nid == kNidSha1) {
    md = ossl::EVP_sha256();
  } else if (digest_nid != kNidUndef) {
    const char* name = ossl::OBJ_nid2sn(digest_nid);
    if (name) md = ossl::EVP_get_digestbyname(name);
  }
  if (!md) return AnsiString();  // a signature without a digest of its own (Ed25519)
  unsigned char hash[kMaxDigestSize];
  unsigned length = 0;
  if (!ossl::X509_digest(cert, md, hash, &length) || length > sizeof hash) return AnsiString();
  return AnsiString(reinterpret_cast<const char*>(hash), length);
}

namespace sslcrypto {

// The result is 32 raw bytes, not hex text, and may contain zero bytes; the same holds for the two
// functions after it.
AnsiString Sha256(const AnsiString& data) {
  LoadSSLLibraries();
  unsigned char out[kSha256Size];
  unsigned length = 0;
  if (!ossl::EVP_Digest(data.data(), data.size(), out, &length, ossl::EVP_sha256(), nullptr) || length != sizeof out)
    throw platform::Exception(u"SHA-256 failed in the SSL library");
  return AnsiString(reinterpret_cast<const char*>(out), sizeof out);
}

AnsiString HmacSha256(const AnsiString& key, const AnsiString& data) {
  LoadSSLLibraries();
  unsigned char out[kSha256Size];
  unsigned length = 0;
  // Only the key goes through IntSize, because HMAC takes the data's length as size_t.
  if (!ossl::HMAC(ossl::EVP_sha256(), key.data(), IntSize(key), Bytes(data), data.size(), out, &length) ||
      length != sizeof out)
    throw platform::Exception(u"HMAC-SHA-256 failed in the SSL library");
  return AnsiString(reinterpret_cast<const char*>(out), sizeof out);
}

AnsiString Pbkdf2HmacSha256(const AnsiString& password, const AnsiString& salt, int iterations) {
  LoadSSLLibraries();
  unsigned char out[kSha256Size];
  // A count below 1 is refused before the library is called. With SHA-256 the 32 bytes asked for
  // are exactly one PBKDF2 block, which makes this the Hi function of SCRAM-SHA-256.
  if (iterations < 1 ||
      !ossl::PKCS5_PBKDF2_HMAC(password.data(), IntSize(password), Bytes(salt), IntSize(salt), iterations,
                               ossl::EVP_sha256(), sizeof out, out))
    throw platform::Exception(u"PBKDF2 failed in the SSL library");
  return AnsiString(reinterpret_cast<const char*>(out), sizeof out);
}

AnsiString RandomBytes(int count) {
  LoadSSLLibraries();
  // The count must not be negative, since the cast would turn it into a huge length.
  AnsiString out(static_cast<size_t>(count), '\0');
  // Compared with 1 and not tested for non-zero, because RAND_bytes can also return -1 on failure.
  if (ossl::RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
    throw platform::Exception(u"The SSL library has no random bytes to give");
  return out;
}

}  // namespace sslcrypto

}  // namespace pg
