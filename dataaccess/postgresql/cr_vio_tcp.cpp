/*
 * Carries a byte stream over an IPv4 TCP socket and uses poll to bound the waits when a time-out
 * is set. Connect finds the address, connects in non-blocking mode and then returns the socket to
 * blocking mode; later transfers go through WaitReady first if they have a time-out. Connect and
 * WaitForData throw SocketException and leave the text in last_error_, while ReadNoWait and
 * WriteNoWait return 0 with last_error_ set. An eventfd, such as TWakeUpEvent wraps, can end a
 * WaitForData early.
 */
#include "dataaccess/postgresql/cr_vio_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <memory>

#include "platform/classes/sync_objs.h"
#include "platform/classes/thread.h"
#include "platform/core/codepage.h"
#include "platform/core/format.h"
#include "platform/core/sysexcept.h"

namespace pg {

namespace {

// What the resolver thread and the connecting thread share. Both hold a
// reference, so a connect that gave up can return at once and the thread
// finishes on its own without touching the transport.
struct ResolveState {
  // Signaled last, after `error` and `address` are written; until then the connecting thread must
  // not read them.
  platform::TEvent done;
  AnsiString host;
  uint32_t address = INADDR_NONE;
  String error;
};

// Resolves an IPv4 address for `host`; returns why it failed, or nothing.
String LookupIPv4(const AnsiString& host, uint32_t& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo would list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
  // For this code the real reason is in errno, which has to be read before another call changes
  // it.
  if (rc == EAI_SYSTEM) return platform::SysErrorMessage(errno);
  if (rc != 0) return platform::Utf8ToString(gai_strerror(rc));
  // Assume failure until an IPv4 entry is found; the first one clears the text.
  String error = platform::Utf8ToString(gai_strerror(EAI_NONAME));
  for (addrinfo* ai = result; ai; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET) {
      // Already in network byte order, so Connect stores it in sin_addr without conversion.
      address = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
      error.clear();
      break;
    }
  }
  freeaddrinfo(result);
  return error;
}

// How the peer is named after each operation in an error text.
struct TOperationWord {
  const char* operation;
  const char* preposition;
};
constexpr TOperationWord kOperationWords[] = {
    {"connect", "to"}, {"read", "from"}, {"write", "to"}, {"select", "from"}};

// Read once per Connect, so a change affects only sockets connected afterwards.
TKeepAliveTimes g_keep_alive;

// Keep-alive on the connected socket; a system that lacks an option keeps
// its own default for it.
void TurnOnKeepAlive(int sd) {
  const TKeepAliveTimes t = g_keep_alive;
  int on = 1;
  setsockopt(sd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(sd, IPPROTO_TCP, TCP_KEEPIDLE, &t.idle, sizeof t.idle);
  setsockopt(sd, IPPROTO_TCP, TCP_KEEPINTVL, &t.interval, sizeof t.interval);
  setsockopt(sd, IPPROTO_TCP, TCP_KEEPCNT, &t.probes, sizeof t.probes);
  // Probes are only sent while nothing is in flight: a request the peer
  // never acknowledged is bounded by the same time.
  const unsigned user_timeout_ms = static_cast<unsigned>(t.idle + t.interval * t.probes) * 1000u;
  // With idle 60, interval 10 and 5 probes the limit is (60 + 10 * 5) * 1000 = 110000 ms.
  setsockopt(sd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
}

}  // namespace

void SetKeepAliveTimes(const TKeepAliveTimes& times) { g_keep_alive = times; }

TKeepAliveTimes KeepAliveTimes() { return g_keep_alive; }

// Gives, for example, "Socket error on connect to localhost:5432: " and the reason. An operation
// missing from the word table is joined with "with".
String SocketErrorText(const char* operation, const AnsiString& host, int port, const String& reason) {
  const char* preposition = "with";
  for (const TOperationWord& w : kOperationWords)
    if (std::strcmp(w.operation, operation) == 0) preposition = w.preposition;
  return platform::Format(u"Socket error on %s %s %s:%d: %s",
                          {operation, preposition, platform::AnsiToString(host), port, reason});
}

String SocketErrorText(const char* operation, const AnsiString& host, int port, int error) {
  return SocketErrorText(operation, host, port, platform::SysErrorMessage(error));
}

// Resolves a host name on its own thread and frees itself when done.
class THostNameResolver : public platform::TThread {
 public:
  // The thread is created suspended, so that free-on-terminate is set before it can run and
  // finish.
  explicit THostNameResolver(std::shared_ptr<ResolveState> state) : TThread(true), state_(std::move(state)) {
    SetFreeOnTerminate(true);
  }

 protected:
  void Execute() override {
    uint32_t address = INADDR_NONE;
    state_->error = LookupIPv4(state_->host, address);
    state_->address = address;
    state_->done.SetEvent();
  }

 private:
  std::shared_ptr<ResolveState> state_;
};

TCRVioTcp::TCRVioTcp(AnsiString hostname, int port) : hostname_(std::move(hostname)), port_(port) {}

TCRVioTcp::~TCRVioTcp() { Close(); }

void TCRVioTcp::SetSocketError(const char* operation, int error) {
  last_error_ = SocketErrorText(operation, PeerHost(), port_, error);
}

// Not just for messages: Connect also uses this name, so an empty host means localhost.
AnsiString TCRVioTcp::ShownHost(const AnsiString& hostname) {
  return hostname.empty() ? AnsiString("localhost") : hostname;
}

AnsiString TCRVioTcp::PeerHost() const { return ShownHost(hostname_); }

void TCRVioTcp::SetTimeout(int value) {
  // Time-outs are applied by poll before each transfer, so there is nothing
  // to change on the socket itself.
  timeout_ = value;
}

// Reports failure through last_error_ and leaves `address` untouched, which Connect recognizes as
// INADDR_NONE. Without a time-out the lookup runs on the calling thread and can block as long as
// the resolver does.
void TCRVioTcp::ResolveHost(const AnsiString& host, uint32_t& address) {
  if (timeout_ < 1) {
    const String error = LookupIPv4(host, address);
    if (!error.empty()) last_error_ = SocketErrorText("connect", host, port_, error);
    return;
  }
  auto state = std::make_shared<ResolveState>();
  state->host = host;
  (new THostNameResolver(state))->Start();
  // The time-out is in seconds, so 15 waits 15000 ms. After a time-out `state` may still be
  // written by the thread and is not read.
  if (state->done.WaitFor(static_cast<uint32_t>(timeout_) * 1000) != platform::wrSignaled) {
    last_error_ = SocketErrorText("connect", host, port_, u"the name lookup timed out");
    return;
  }
  if (!state->error.empty())
    last_error_ = SocketErrorText("connect", host, port_, state->error);
  else
    address = state->address;
}

void TCRVioTcp::Connect() {
  // An open socket must be closed before connecting again.
  PLATFORM_ASSERT(sd_ < 0);
  TCRVio::Connect();
  last_error_.clear();
  const AnsiString host = PeerHost();
  sd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sd_ < 0) {
    SetSocketError("connect", errno);
    throw SocketException(SocketException::kNoSocket);
  }
  try {
    in_addr parsed{};
    uint32_t address = INADDR_NONE;
    // A numeric address needs no lookup and no thread.
    if (inet_pton(AF_INET, host.c_str(), &parsed) == 1)
      address = parsed.s_addr;
    else
      ResolveHost(host, address);
    if (address == INADDR_NONE) {
      if (last_error_.empty()) SetSocketError("connect", EADDRNOTAVAIL);
      throw SocketException(SocketException::kNoSocket);
    }

    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port_));
    sa.sin_addr.s_addr = address;
    // Connect without blocking so that the time-out bounds an unreachable
    // or silent peer, then return to blocking mode.
    fcntl_mode_ = fcntl(sd_, F_GETFL, 0);
    fcntl(sd_, F_SETFL, fcntl_mode_ | O_NONBLOCK);
    int rc;
    do rc = ::connect(sd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
      int error = errno;
      if (error == EINPROGRESS) {
        if (!WaitReady(POLLOUT, timeout_ > 0 ? timeout_ * 1000 : -1)) {
          error = errno;
        } else {
          // Writable only means that the attempt has ended; SO_ERROR tells how, with 0 for
          // success.
          socklen_t len = sizeof error;
          if (getsockopt(sd_, SOL_SOCKET, SO_ERROR, &error, &len) < 0) error = errno;
        }
      }
      if (error != 0) {
        SetSocketError("connect", error);
        throw SocketException(SocketException::kConnectFailed);
      }
    }
    fcntl(sd_, F_SETFL, fcntl_mode_);
    int on = 1;
    // Sends small requests at once instead of holding them back to be merged with later data.
    setsockopt(sd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    TurnOnKeepAlive(sd_);
  } catch (...) {
    ::close(sd_);
    // Restores the unconnected state, so Connect can be tried again after a failure.
    sd_ = -1;
    fcntl_mode_ = 0;
    throw;
  }
}

void TCRVioTcp::Close() {
  // Makes a repeated call harmless, including the one from the destructor after an explicit Close.
  if (sd_ < 0) return;
  ::shutdown(sd_, SHUT_RDWR);
  ::close(sd_);
  sd_ = -1;
  fcntl_mode_ = 0;
}

// Waits for `events` on the socket; a negative time-out waits without limit. On false, errno gives
// the cause: ETIMEDOUT for the time-out, EINTR for a wake-up, otherwise the error from poll.
bool TCRVioTcp::WaitReady(short events, int timeout_ms, int wake_fd) {
  pollfd pfd[2] = {{sd_, events, 0}, {wake_fd, POLLIN, 0}};
  const nfds_t count = wake_fd >= 0 ? 2 : 1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait = timeout_ms;
    if (timeout_ms >= 0) {
      // Recomputed on each pass so that signals cannot stretch the wait: of 5000 ms interrupted
      // after 1200, about 3800 remain.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    int rc = ::poll(pfd, count, wait);
    // Any event counts, including an error or hang-up, which the following socket call then
    // reports. The socket is checked first, so it wins over a simultaneous wake-up.
    if (rc > 0 && pfd[0].revents != 0) return true;
    if (rc > 0) {
      errno = EINTR;  // woken
      return false;
    }
    if (rc == 0) {
      errno = ETIMEDOUT;
      return false;
    }
    // An interrupted poll is retried, so EINTR reaches the caller only from the wake-up case
    // above.
    if (errno != EINTR) return false;
  }
}

// Returns 0 both on failure and when the peer has closed the stream; only a failure sets
// last_error_. With no time-out set, recv itself blocks until data comes.
int TCRVioTcp::ReadNoWait(uint8_t* buffer, int offset, int count) {
  last_error_.clear();
  if (sd_ < 0) {
    SetSocketError("read", EBADF);
    return 0;
  }
  if (timeout_ > 0 && !WaitReady(POLLIN, timeout_ * 1000)) {
    SetSocketError("read", errno);
    return 0;
  }
  ssize_t n;
  do n = ::recv(sd_, buffer + offset, static_cast<size_t>(count), 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetSocketError("read", errno);
    return 0;
  }
  return static_cast<int>(n);
}

int TCRVioTcp::WriteNoWait(const uint8_t* buffer, int offset, int count) {
  last_error_.clear();
  if (sd_ < 0) {
    SetSocketError("write", EBADF);
    return 0;
  }
  if (timeout_ > 0 && !WaitReady(POLLOUT, timeout_ * 1000)) {
    SetSocketError("write", errno);
    return 0;
  }
  ssize_t n;
  // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
  // that could end the process. The result may be less than `count`.
  do n = ::send(sd_, buffer + offset, static_cast<size_t>(count), MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetSocketError("write", errno);
    return 0;
  }
  return static_cast<int>(n);
}

int TCRVioTcp::Write(const uint8_t* buffer, int offset, int count) {
  // Leaves last_error_ as it was, unlike WriteNoWait, which records EBADF.
  if (sd_ < 0) return 0;
  return TCRVio::Write(buffer, offset, count);
}

bool TCRVioTcp::WaitForData(int timeout) { return WaitForData(timeout, -1); }

// Returns true when the socket is ready and false on a time-out or wake-up; other failures throw.
// `timeout` is in seconds, and a negative value waits without limit.
bool TCRVioTcp::WaitForData(int timeout, int wake_fd) {
  last_error_.clear();
  if (sd_ >= 0) {
    if (WaitReady(POLLIN, timeout < 0 ? -1 : timeout * 1000, wake_fd)) return true;
    if (errno == ETIMEDOUT || (errno == EINTR && wake_fd >= 0)) return false;
  }
  SetSocketError("select", sd_ < 0 ? EBADF : errno);
  throw SocketException(SocketException::kWaitFailed);
}

// ---- wake-up

TWakeUpEvent::TWakeUpEvent() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) throw platform::Exception(u"Cannot create a wake-up event: " + platform::SysErrorMessage(errno));
}

TWakeUpEvent::~TWakeUpEvent() { ::close(fd_); }

// The eventfd counter stays above zero until Clear, so a signal sent before the wait begins is not
// lost, and several signals merge into one.
void TWakeUpEvent::Signal() {
  const uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void TWakeUpEvent::Clear() {
  uint64_t count = 0;
  // One read resets the whole counter. If nothing was signaled, the non-blocking descriptor fails
  // with EAGAIN and the loop ends.
  while (::read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

}  // namespace pg
