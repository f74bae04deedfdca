// A loopback listener standing in for the monitoring program: accepts the
// trace client's connections and decodes the frames that arrive. Every
// wait is bounded so that a fault fails the test instead of hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataaccess/components/tracelink_messages.h"

namespace uni::testing {

inline constexpr int kWaitMs = 10000;

// Reads the frame layout from a connected socket.
class SocketUnPacker : public TMessageUnPacker {
 public:
  explicit SocketUnPacker(int fd) : fd_(fd) {}
  uint8_t ReadByte() override {
    uint8_t b;
    ReadExact(&b, 1);
    return b;
  }
  int32_t ReadInteger() override {
    uint8_t b[4];
    ReadExact(b, 4);
    return static_cast<int32_t>(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
  }
  String ReadString() override {
    int32_t n = ReadInteger();
    if (n < 0 || n > (64 << 20)) throw std::runtime_error("bad string length");
    std::string utf8(static_cast<size_t>(n), '\0');
    ReadExact(utf8.data(), utf8.size());
    return platform::Utf8ToString(utf8);
  }
  // Raw bytes, for byte-exact comparisons.
  std::vector<uint8_t> ReadBytes(size_t n) {
    std::vector<uint8_t> bytes(n);
    ReadExact(bytes.data(), n);
    return bytes;
  }
  // True when the peer closed the connection (nothing more arrives).
  bool AtEnd() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) != 1) throw std::runtime_error("no end of stream");
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK) == 0;
  }

 private:
  void ReadExact(void* to, size_t n) {
    auto* p = static_cast<uint8_t*>(to);
    while (n > 0) {
      pollfd pf{fd_, POLLIN, 0};
      if (::poll(&pf, 1, kWaitMs) != 1) throw std::runtime_error("timed out waiting for trace bytes");
      ssize_t got = ::recv(fd_, p, n, 0);
      if (got <= 0) throw std::runtime_error("trace connection closed");
      p += got;
      n -= static_cast<size_t>(got);
    }
  }
  int fd_;
};

struct Frame {
  int32_t type = 0;
  std::unique_ptr<TMonitorMessage> msg;  // null for a probe

  template <class T>
  const T& As() const {
    return dynamic_cast<const T&>(*msg);
  }
};

inline Frame ReadFrame(SocketUnPacker& in) {
  Frame f;
  f.type = in.ReadInteger();
  switch (f.type) {
    case kMsgProbe: return f;
    case kMsgEvent: f.msg = std::make_unique<TEventMessage>(); break;
    case kMsgStartup: f.msg = std::make_unique<TStartupMessage>(); break;
    case kMsgEventStart: f.msg = std::make_unique<TEventStartMessage>(); break;
    case kMsgEventEnd: f.msg = std::make_unique<TEventEndMessage>(); break;
    default: throw std::runtime_error("unknown frame type " + std::to_string(f.type));
  }
  f.msg->Read(in);
  return f;
}

// The next frame that is not a probe.
inline Frame ReadMessage(SocketUnPacker& in) {
  for (;;) {
    Frame f = ReadFrame(in);
    if (f.type != kMsgProbe) return f;
  }
}

class Connection {
 public:
  explicit Connection(int fd) : fd_(fd), in_(fd) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { Close(); }
  void Close() {
    if (fd_ != -1) ::close(fd_);
    fd_ = -1;
  }
  SocketUnPacker& In() { return in_; }

 private:
  int fd_;
  SocketUnPacker in_;
};

class TraceListener {
 public:
  // Listens on 127.0.0.1; port 0 takes a free one. A receive buffer size
  // (bytes) limits what the peer can push before the test reads.
  explicit TraceListener(uint16_t port = 0, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0)
      throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  TraceListener(const TraceListener&) = delete;
  TraceListener& operator=(const TraceListener&) = delete;
  ~TraceListener() { ::close(fd_); }

  [[nodiscard]] uint16_t Port() const { return port_; }
  // Whether a connection is waiting to be accepted, without waiting.
  [[nodiscard]] bool HasPending(int wait_ms = 0) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, wait_ms) == 1;
  }
  std::unique_ptr<Connection> Accept() {
    if (!HasPending(kWaitMs)) throw std::runtime_error("no trace connection arrived");
    return std::make_unique<Connection>(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  int fd_;
  uint16_t port_;
};

// A loopback port on which nothing listens (bound once, then released).
inline uint16_t ClosedPort() {
  TraceListener l;
  return l.Port();
}

}  // namespace uni::testing
