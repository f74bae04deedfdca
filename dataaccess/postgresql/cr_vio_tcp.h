// The TCP transport of the PostgreSQL driver over POSIX sockets. Connect
// resolves the host (on a separate thread when a time-out is set, so that a
// slow lookup cannot outlast it), connects within the time-out and turns on
// TCP_NODELAY and keep-alive; reads and writes wait for readiness with poll
// and never raise SIGPIPE. Keep-alive ends a wait on a peer that is gone
// (see TKeepAliveTimes). Failures are reported as the driver expects:
// SocketException with a code from Connect and WaitForData, LastError and a
// zero result from the single-call read and write.
#pragma once

#include "dataaccess/common/cr_io.h"
#include "platform/core/exception.h"

namespace pg {

using platform::AnsiString;
using platform::String;

// The transport's own failure; its message is empty, LastError tells more.
class SocketException : public platform::Exception {
 public:
  explicit SocketException(int error_code) : Exception(String()), error_code_(error_code) {}
  const char* ClassName() const override { return "SocketException"; }
  std::unique_ptr<platform::Exception> Clone() const override { return std::make_unique<SocketException>(*this); }
  [[noreturn]] void Rethrow() const override { throw SocketException(*this); }
  [[nodiscard]] int ErrorCode() const { return error_code_; }

  static constexpr int kConnectFailed = 2003;
  static constexpr int kNoSocket = 2005;  // also: the host name did not resolve
  static constexpr int kWaitFailed = 2006;

 private:
  int error_code_;
};

// How a connection notices a peer that vanished without closing (a crashed
// host, a cut network): an idle connection sends `probes` probes `interval`
// seconds apart after `idle` seconds of silence, and gives up when none is
// answered; sent data left unacknowledged as long gives up too. A live
// server, however slow to answer, acknowledges and is waited for.
struct TKeepAliveTimes {
  int idle = 30;
  int interval = 10;
  int probes = 3;
};

// The times the connections made from now on use (tests shorten them).
void SetKeepAliveTimes(const TKeepAliveTimes& times);
[[nodiscard]] TKeepAliveTimes KeepAliveTimes();

class TCRVioTcp : public dataaccess::TCRVio {
 public:
  TCRVioTcp(AnsiString hostname, int port);
  ~TCRVioTcp() override;

  [[nodiscard]] int GetTimeout() const override { return timeout_; }
  // Seconds; 0 means reads (and writes) wait without limit.
  void SetTimeout(int value) override;
  void Connect() override;
  void Close() override;
  int ReadNoWait(uint8_t* buffer, int offset, int count) override;
  int WriteNoWait(const uint8_t* buffer, int offset, int count) override;
  int Write(const uint8_t* buffer, int offset, int count) override;
  // Raises SocketException(2006) when the wait itself fails.
  bool WaitForData(int timeout) override;
  bool WaitForData(int timeout, int wake_fd) override;
  [[nodiscard]] int GetSocket() const { return sd_; }

  [[nodiscard]] const AnsiString& Hostname() const { return hostname_; }
  [[nodiscard]] int Port() const { return port_; }
  // How messages name a host: "localhost" for an empty name, where an
  // empty name connects.
  [[nodiscard]] static AnsiString ShownHost(const AnsiString& hostname);

 protected:
  // Waits until the socket is ready for `events`; false with errno set on
  // time-out (ETIMEDOUT), on `wake_fd` becoming readable (EINTR) or on
  // failure.
  bool WaitReady(short events, int timeout_ms, int wake_fd = -1);
  // The host connected to: "localhost" for an empty name.
  [[nodiscard]] AnsiString PeerHost() const;

 private:
  void SetSocketError(const char* operation, int error);
  void ResolveHost(const AnsiString& host, uint32_t& address);

  AnsiString hostname_;
  int port_;
  int timeout_ = 30;
  int sd_ = -1;
  int fcntl_mode_ = 0;
};

// A descriptor another thread makes readable to end a transport wait at
// once (an eventfd).
class TWakeUpEvent {
 public:
  TWakeUpEvent();
  TWakeUpEvent(const TWakeUpEvent&) = delete;
  TWakeUpEvent& operator=(const TWakeUpEvent&) = delete;
  ~TWakeUpEvent();
  [[nodiscard]] int Fd() const { return fd_; }
  // Callable from any thread.
  void Signal();
  // Makes the descriptor unreadable again.
  void Clear();

 private:
  int fd_;
};

// "Socket error on <operation> to|from <host>:<port>: <reason>", the reason
// in the system's words (an errno value in the second form).
[[nodiscard]] String SocketErrorText(const char* operation, const AnsiString& host, int port, const String& reason);
[[nodiscard]] String SocketErrorText(const char* operation, const AnsiString& host, int port, int error);

}  // namespace pg
