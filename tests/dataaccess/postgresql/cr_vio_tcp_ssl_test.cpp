// The TLS transport without a database server: loading the libraries under
// other names, an entry point the library lacks, and handshakes that fail
// against peers that do not speak TLS. Round trips over TLS run against the
// test cluster (server/pg_tls_server_test.cpp).
#include "dataaccess/postgresql/cr_vio_tcp_ssl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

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

}  // namespace
