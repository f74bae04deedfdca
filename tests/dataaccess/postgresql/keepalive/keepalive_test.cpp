// Keep-alive on the driver's socket, with the command time-out 0 (wait
// without limit): a server that answers late is waited for, a peer whose
// traffic is dropped (routed into a black hole inside this program's own
// network namespace) is noticed and the wait ends with a clear error. The
// keep-alive times are shortened to seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/postgresql/cr_vio_tcp.h"
#include "dataaccess/postgresql/pg_sql_protocol.h"
#include "platform/core/ustring.h"

namespace {

using pg::TPgSQLProtocol30;

bool PrivateNet() {
  const char* v = std::getenv("KVD_PRIVATE_NET");
  return v != nullptr && std::string(v) == "1";
}

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// A server of the protocol just large enough to accept anyone, answer the
// version query, answer "select 'slow'" after `slow_seconds` and never
// answer anything else. It serves one connection.
class TinyServer {
 public:
  TinyServer(const char* address, int slow_seconds) : slow_seconds_(slow_seconds) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, address, &sa.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener_, 4) != 0) return;
    socklen_t len = sizeof sa;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TinyServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  [[nodiscard]] int Port() const { return port_; }

 private:
  // Reads exactly n bytes, giving up when stopped or the peer closes.
  bool Read(int fd, void* buffer, size_t n) {
    auto* p = static_cast<char*>(buffer);
    while (n > 0) {
      pollfd pfd{fd, POLLIN, 0};
      if (stop_) return false;
      if (::poll(&pfd, 1, 100) <= 0) continue;
      ssize_t got = ::recv(fd, p, n, 0);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  static void Send(int fd, char kind, const std::string& body) {
    std::string m(1, kind);
    const uint32_t length = htonl(static_cast<uint32_t>(body.size() + 4));
    m.append(reinterpret_cast<const char*>(&length), 4);
    m += body;
    ::send(fd, m.data(), m.size(), MSG_NOSIGNAL);
  }
  static std::string Int32(int32_t v) {
    const uint32_t n = htonl(static_cast<uint32_t>(v));
    return std::string(reinterpret_cast<const char*>(&n), 4);
  }
  static std::string Int16(int16_t v) {
    const uint16_t n = htons(static_cast<uint16_t>(v));
    return std::string(reinterpret_cast<const char*>(&n), 2);
  }
  static void AnswerText(int fd, const std::string& value) {
    Send(fd, 'T', Int16(1) + std::string("v\0", 2) + Int32(0) + Int16(0) + Int32(25) + Int16(-1) + Int32(-1) +
                      Int16(0));
    Send(fd, 'D', Int16(1) + Int32(static_cast<int32_t>(value.size())) + value);
    Send(fd, 'C', std::string("SELECT 1\0", 9));
    Send(fd, 'Z', "I");
  }

  void Serve() {
    int fd = -1;
    while (!stop_ && fd < 0) {
      pollfd pfd{listener_, POLLIN, 0};
      if (::poll(&pfd, 1, 100) > 0) fd = ::accept(listener_, nullptr, nullptr);
    }
    if (fd < 0) return;
    uint32_t length = 0;
    std::vector<char> body;
    if (Read(fd, &length, 4)) {
      body.resize(ntohl(length) - 4);
      if (Read(fd, body.data(), body.size())) {
        Send(fd, 'R', Int32(0));
        Send(fd, 'S', std::string("server_encoding\0UTF8\0", 21));
        Send(fd, 'K', Int32(1) + Int32(2));
        Send(fd, 'Z', "I");
        char kind = 0;
        while (Read(fd, &kind, 1) && Read(fd, &length, 4)) {
          body.assign(ntohl(length) - 4, '\0');
          if (!Read(fd, body.data(), body.size()) || kind == 'X') break;
          const std::string sql(body.data());
          if (sql.find("VERSION") != std::string::npos || sql.find("version") != std::string::npos) {
            AnswerText(fd, "PostgreSQL 15.0 on tiny");
          } else if (sql == "select 'slow'") {
            for (int i = 0; i < slow_seconds_ * 10 && !stop_; ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
            AnswerText(fd, "slow");
          }
        }
      }
    }
    ::close(fd);
  }

  int slow_seconds_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string QueryOne(TPgSQLProtocol30& p, const std::string& sql) {
  pg::TPgSQLStatement stmt;
  std::string value;
  p.ExecuteStmt(stmt, sql, pg::stUnknown);
  while (!p.NoData(stmt)) {
    if (p.FetchStmt(stmt, 25, nullptr, [&](pg::TPgSQLNet& net, int size, void*, int, int) {
          value = size < 0 ? "NULL" : net.ReadString(size);
        }) == 0)
      break;
  }
  return value;
}

class KeepAlive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateNet()) GTEST_SKIP() << "no network namespace of its own (private_net.sh)";
    // Loopback traffic normally never reaches a routing rule; move the
    // local table behind one that may send a peer into a black hole.
    static const bool routed = Shell(
        "ip route add blackhole default table 100 && ip rule del pref 0 && ip rule add pref 100 lookup local");
    ASSERT_TRUE(routed);
    saved_ = pg::KeepAliveTimes();
    pg::SetKeepAliveTimes({1, 1, 2});  // gone after about 3 s
  }
  void TearDown() override {
    if (PrivateNet()) pg::SetKeepAliveTimes(saved_);
  }
  static void Drop(const char* address) {
    ASSERT_TRUE(Shell(std::string("ip rule add to ") + address + " lookup 100 pref 1"));
  }
  static void Undrop(const char* address) { Shell(std::string("ip rule del to ") + address + " lookup 100 pref 1"); }

  pg::TKeepAliveTimes saved_;
};

TEST_F(KeepAlive, ASlowLiveServerIsWaitedFor) {
  TinyServer server("127.0.0.20", 6);
  ASSERT_GT(server.Port(), 0);
  TPgSQLProtocol30 p;
  p.Connect("127.0.0.20", server.Port(), 5, "db", "user", "");
  p.SetTimeout(0);
  EXPECT_EQ(QueryOne(p, "select 'slow'"), "slow");
  p.Disconnect();
}

// The peer's traffic is dropped while the request waits for its answer
// (the request was acknowledged: the probes notice), or before the request
// goes out (it is never acknowledged: the same bound applies).
TEST_F(KeepAlive, APeerThatIsGoneEndsTheWait) {
  struct Case {
    const char* address;
    bool drop_before_request;
  } cases[] = {{"127.0.0.21", false}, {"127.0.0.22", true}};
  for (const Case& c : cases) {
    TinyServer server(c.address, 0);
    ASSERT_GT(server.Port(), 0);
    TPgSQLProtocol30 p;
    p.Connect(c.address, server.Port(), 5, "db", "user", "");
    p.SetTimeout(0);
    std::thread dropper;
    if (c.drop_before_request)
      Drop(c.address);
    else
      dropper = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Drop(c.address);
      });
    std::string error;
    try {
      QueryOne(p, "select 'never answered'");
    } catch (const pg::EPgError& e) {
      error = platform::StringToUtf8(e.Message());
      EXPECT_EQ(e.Severity(), pg::sFatal);
    }
    if (dropper.joinable()) dropper.join();
    Undrop(c.address);
    EXPECT_EQ(error, "Socket error on read from " + std::string(c.address) + ":" + std::to_string(server.Port()) +
                         ": Connection timed out")
        << c.address;
    p.Disconnect();
  }
}

}  // namespace
