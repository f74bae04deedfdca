// The TLS transport without a database server: loading the libraries under
// other names, an entry point the library lacks, and handshakes that fail
// against peers that do not speak TLS. Round trips over TLS run against the
// test cluster (server/pg_tls_server_test.cpp).
#include "dataaccess/postgresql/cr_vio_tcp_ssl.h"

#include <arpa/inet.h>
#include <spawn.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "dataaccess/postgresql/pg_scram.h"
#include "platform/core/sysexcept.h"

namespace {

using pg::TCRVioTcpSSL;

// Accepts one connection on a free loopback port and hands it to `serve`.
class OneShotServer {
 public:
  explicit OneShotServer(std::function<void(int)> serve) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), len) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
      throw std::runtime_error("listen");
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this, serve = std::move(serve)] {
      int conn = accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      serve(conn);
      close(conn);
    });
  }
  ~OneShotServer() {
    shutdown(fd_, SHUT_RDWR);  // wakes an accept that got no client
    close(fd_);
    thread_.join();
  }
  [[nodiscard]] int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Waits until the client closes.
void Silent(int fd) {
  char c;
  while (recv(fd, &c, 1, 0) > 0) {
  }
}

std::string Utf8(const std::u16string& s) { return platform::StringToUtf8(s); }

// Restores the library names and unloads after each test.
class TlsTransport : public testing::Test {
 protected:
  void TearDown() override {
    pg::FreeSSLLibraries();
    pg::SSLCryptoLibraryName = crypto_;
    pg::SSLLibraryName = ssl_;
    pg::SSLLibraryAltName = alt_;
  }
  static std::unique_ptr<TCRVioTcpSSL> Make(int port) {
    return std::make_unique<TCRVioTcpSSL>("127.0.0.1", port, "", "", "", "", "");
  }

 private:
  platform::AnsiString crypto_ = pg::SSLCryptoLibraryName, ssl_ = pg::SSLLibraryName,
                       alt_ = pg::SSLLibraryAltName;
};

TEST_F(TlsTransport, LibrariesAreLoadedByName) {
  struct Case {
    const char* crypto;
    const char* ssl;
    const char* alt;
    bool loads;
  } cases[] = {
      {"libcrypto.so.3", "libssl.so.3", "libkvd-none.so", true},
      {"libcrypto.so.3", "libkvd-none.so", "libssl.so.3", true},  // the alternative name serves
      {"libcrypto.so.3", "libkvd-none.so", "libkvd-none2.so", false},
      {"libkvd-none.so", "libssl.so.3", "libssl.so.3", false},
  };
  for (const auto& c : cases) {
    pg::FreeSSLLibraries();
    pg::SSLCryptoLibraryName = c.crypto;
    pg::SSLLibraryName = c.ssl;
    pg::SSLLibraryAltName = c.alt;
    try {
      Make(5432);
      EXPECT_TRUE(c.loads) << c.crypto << " " << c.ssl;
    } catch (const platform::EOSError& e) {
      EXPECT_FALSE(c.loads) << Utf8(e.Message());
      EXPECT_EQ(Utf8(e.Message()), std::string("OpenSSL client library couldn't be loaded. Please place ") + c.crypto +
                                       " and " + c.ssl + " (or " + c.alt +
                                       ") to system folder (included to PATH) or to the folder with executable "
                                       "unit of main program.");
      EXPECT_NE(e.ErrorCode(), 0);
    }
  }
}

TEST_F(TlsTransport, AMissingEntryPointFailsWhenUsed) {
  // The crypto library has none of the TLS functions: loading succeeds, the
  // handshake's first call fails.
  pg::SSLLibraryName = "libcrypto.so.3";
  OneShotServer server(Silent);
  auto vio = Make(server.Port());
  vio->SetTimeout(5);
  vio->Connect();
  try {
    vio->SetIsSecure(true);
    FAIL() << "handshake ran";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), u"SSL function is not linked. You should update SSL client library.");
  }
  EXPECT_FALSE(vio->IsSecure());
}

TEST_F(TlsTransport, HandshakeFailuresAreReported) {
  struct Case {
    const char* peer;
    std::function<void(int)> serve;
  } cases[] = {
      {"not TLS", [](int fd) { send(fd, "HTTP/1.0 400 Bad Request\r\n\r\n", 28, MSG_NOSIGNAL); }},
      {"closes", [](int) {}},
      // Regression: the handshake waited for a silent peer without limit.
      {"silent", Silent},
  };
  for (const auto& c : cases) {
    OneShotServer server(c.serve);
    auto vio = Make(server.Port());
    vio->SetTimeout(1);
    vio->Connect();
    try {
      vio->SetIsSecure(true);
      ADD_FAILURE() << c.peer << ": handshake succeeded";
    } catch (const platform::Exception& e) {
      // "SSL_do_handshake = r" CR LF "SSL_get_error(..., r2) = e" CR LF "r2 = r"
      std::string text = Utf8(e.Message());
      ASSERT_EQ(text.rfind("SSL_do_handshake = ", 0), 0u) << c.peer << ": " << text;
      std::string r = text.substr(19, text.find("\r\n") - 19);
      EXPECT_NE(r, "1");
      EXPECT_NE(text.find("\r\nSSL_get_error(..., r2) = "), std::string::npos) << text;
      EXPECT_EQ(text.substr(text.rfind("\r\n")), "\r\nr2 = " + r) << text;
    }
    EXPECT_FALSE(vio->IsSecure()) << c.peer;
    vio->Close();
  }
}

TEST_F(TlsTransport, OnlyAConnectedTransportTurnsSecure) {
  OneShotServer server(Silent);
  auto vio = Make(server.Port());
  EXPECT_THROW(vio->SetIsSecure(true), platform::EAssertionFailed);  // not connected
  vio->Connect();
  EXPECT_THROW(vio->SetIsSecure(false), platform::EAssertionFailed);
  EXPECT_FALSE(vio->IsSecure());
}

// Runs a shell command; its standard output.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[256];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// A TLS 1.2 peer (python's) on the accepted socket, until the client
// closes.
std::function<void(int)> TlsPeer(const std::string& cert, const std::string& key) {
  return [cert, key](int fd) {
    const std::string script =
        "import socket,ssl,sys\n"
        "ctx=ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
        "ctx.maximum_version=ssl.TLSVersion.TLSv1_2\n"
        "ctx.load_cert_chain(sys.argv[2],sys.argv[3])\n"
        "t=ctx.wrap_socket(socket.socket(fileno=int(sys.argv[1])),server_side=True)\n"
        "t.recv(1)\n";
    std::string fd_text = std::to_string(fd);
    char* argv[] = {const_cast<char*>("python3"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                    fd_text.data(), const_cast<char*>(cert.c_str()), const_cast<char*>(key.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
  };
}

// The channel-binding hash is the certificate's hash with the digest of its
// signature (SHA-256 in place of SHA-1), as the server computes it.
TEST_F(TlsTransport, ServerEndPointHashUsesTheSignatureDigest) {
  char tmpl[] = "/tmp/kvd-endpoint.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const struct {
    const char* key_options;
    const char* signature_digest;
    const char* binding_digest;
  } cases[] = {
      {"-newkey ec -pkeyopt ec_paramgen_curve:secp384r1", "sha384", "sha384"},
      {"-newkey rsa:2048", "sha512", "sha512"},
      {"-newkey ec -pkeyopt ec_paramgen_curve:prime256v1", "sha1", "sha256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signature_digest);
    const std::string cert = dir + "/" + c.signature_digest + ".crt", key = dir + "/" + c.signature_digest + ".key";
    Shell(std::string("openssl req -x509 ") + c.key_options + " -" + c.signature_digest +
          " -nodes -days 1 -subj /CN=kvd -keyout " + key + " -out " + cert + " 2>/dev/null");
    const std::string expected = Shell("openssl x509 -in " + cert + " -outform der | openssl dgst -" +
                                       c.binding_digest + " -binary");
    ASSERT_FALSE(expected.empty());
    OneShotServer server(TlsPeer(cert, key));
    auto vio = Make(server.Port());
    vio->SetTimeout(120);
    vio->Connect();
    vio->SetIsSecure(true);
    EXPECT_EQ(pg::Base64Encode(vio->ServerEndPointHash()), pg::Base64Encode(expected));
    vio->Close();
  }
  std::filesystem::remove_all(dir);
}

// Contexts are shared between transports with the same options only: a
// cipher list that the server cannot use with its EC key fails its own
// handshakes, not the others'.
TEST_F(TlsTransport, TransportsShareAContextOnlyWithTheSameOptions) {
  char tmpl[] = "/tmp/kvd-context.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, cert = dir + "/s.crt", key = dir + "/s.key";
  Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=kvd -keyout " +
        key + " -out " + cert + " 2>/dev/null");
  for (const char* cipher : {"", "AES128-SHA", "", "AES128-SHA"}) {
    SCOPED_TRACE(std::string("cipher list '") + cipher + "'");
    OneShotServer server(TlsPeer(cert, key));
    TCRVioTcpSSL vio("127.0.0.1", server.Port(), "", "", "", "", cipher);
    vio.SetTimeout(120);
    vio.Connect();
    if (*cipher) {
      EXPECT_THROW(vio.SetIsSecure(true), platform::Exception);
    } else {
      vio.SetIsSecure(true);
      EXPECT_TRUE(vio.IsSecure());
    }
    vio.Close();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
