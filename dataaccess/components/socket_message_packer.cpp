// The trace frames' TCP transport over POSIX sockets: a blocking connect, a
// send time-out on the socket, sends without SIGPIPE.
#include "dataaccess/components/socket_message_packer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/classes/system_services.h"
#include "platform/core/format.h"

namespace uni {

namespace {

// Takes an errno value as well as a getaddrinfo code, or 0 when a send accepted nothing.
[[noreturn]] void RaiseSocketError(int code) {
  throw ESocketError(platform::Format(u"Socket error %d", {code}));
}

}  // namespace

TSocketMessagePacker::TSocketMessagePacker() : buffer_(kInitialBufferSize) {}

TSocketMessagePacker::~TSocketMessagePacker() { Close(); }

bool TSocketMessagePacker::Open() {
  // The back-off applies only after a failed attempt: after a failure at tick 10000 with a 5000 ms
  // time-out, calls up to tick 14999 return false at once and tick 15000 tries again.
  if (last_connect_failed_ && platform::GetTickCount() - last_connect_time_ < reconnect_timeout_) return false;
  try {
    Connect();
    last_connect_failed_ = false;
    return true;
  } catch (const ESocketError&) {
    // Connect may raise after it has stored the descriptor, and IsActive looks at nothing else, so
    // a half-made link has to be closed here.
    Close();
    last_connect_failed_ = true;
    last_connect_time_ = platform::GetTickCount();
    return false;
  }
}

void TSocketMessagePacker::Connect() {
  Close();
  std::string host = host_.empty() ? std::string("localhost") : platform::StringToUtf8(host_);
  uint16_t port = static_cast<uint16_t>(port_ == 0 ? kDefaultPort : port_);

  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ == -1) RaiseSocketError(errno);

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // inet_pton answers 1 only for a dotted IPv4 address; any other text is resolved as a host name,
  // and the first address found is used.
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    // With EAI_SYSTEM the real cause is in errno; otherwise the number raised is getaddrinfo's own
    // code.
    if (rc != 0 || found == nullptr) RaiseSocketError(rc == EAI_SYSTEM ? errno : rc);
    addr.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
  }
  int rc;
  do {
    rc = ::connect(socket_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) RaiseSocketError(errno);

  timeval tv{};
  tv.tv_sec = send_timeout_ / 1000;
  // The part below a second goes in as microseconds: 1500 ms gives tv_sec 1 and tv_usec 500000.
  tv.tv_usec = static_cast<suseconds_t>(send_timeout_ % 1000) * 1000;
  if (::setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) RaiseSocketError(errno);
}

void TSocketMessagePacker::Close() {
  if (socket_ != -1) {
    ::close(socket_);
    socket_ = -1;
  }
}

bool TSocketMessagePacker::CheckActive() {
  if (IsActive()) {
    try {
      // A failed Flush leaves its bytes in the buffer, so each frame starts by discarding them.
      ClearBuffer();
      WriteInteger(kMsgProbe);
      Flush();
    } catch (const ESocketError&) {
      Close();
    }
  }
  return IsActive();
}

void TSocketMessagePacker::WriteMessage(const TMonitorMessage& msg) {
  try {
    ClearBuffer();
    WriteInteger(msg.MessageType);
    msg.Write(*this);
    Flush();
  } catch (const ESocketError&) {
    Close();
  }
}

void TSocketMessagePacker::WriteByte(uint8_t value) {
  CheckAndRealloc(1);
  buffer_[static_cast<size_t>(buffer_offset_++)] = value;
}

// Sends the high byte first whatever the host's byte order: 1000 goes out as 00 00 03 E8.
void TSocketMessagePacker::WriteInteger(int32_t value) {
  CheckAndRealloc(4);
  auto u = static_cast<uint32_t>(value);
  // Taken after CheckAndRealloc, since a resize may move the storage.
  uint8_t* p = buffer_.data() + buffer_offset_;
  p[0] = static_cast<uint8_t>(u >> 24);
  p[1] = static_cast<uint8_t>(u >> 16);
  p[2] = static_cast<uint8_t>(u >> 8);
  p[3] = static_cast<uint8_t>(u);
  buffer_offset_ += 4;
}

void TSocketMessagePacker::WriteString(const String& value) {
  std::string utf8 = platform::StringToUtf8(value);
  // The prefix counts UTF-8 bytes, not characters.
  WriteInteger(static_cast<int32_t>(utf8.size()));
  size_t done = 0;
  while (done < utf8.size()) {
    // No piece asks for more than the buffer can ever hold. With 40000 bytes on a fresh buffer,
    // the 4-byte prefix is flushed first, then pieces of 32768 and 7232 bytes follow.
    int left = static_cast<int>(std::min<size_t>(utf8.size() - done, kMaxBufferSize));
    CheckAndRealloc(left);
    int piece = std::min(left, static_cast<int>(buffer_.size()) - buffer_offset_);
    std::memcpy(buffer_.data() + buffer_offset_, utf8.data() + done, static_cast<size_t>(piece));
    buffer_offset_ += piece;
    done += static_cast<size_t>(piece);
  }
}

// Callers must ask for at most kMaxBufferSize bytes, as beyond that even an emptied buffer has no
// room.
void TSocketMessagePacker::CheckAndRealloc(int count) {
  int size = static_cast<int>(buffer_.size());
  if (size - buffer_offset_ >= count) return;
  if (size < kMaxBufferSize) {
    size = std::min(std::max(buffer_offset_ + count, 2 * size), static_cast<int>(kMaxBufferSize));
    buffer_.resize(static_cast<size_t>(size));
  }
  if (size - buffer_offset_ < count) Flush();
}

void TSocketMessagePacker::Flush() {
  if (socket_ == -1) RaiseSocketError(EBADF);
  size_t sent = 0;
  auto total = static_cast<size_t>(buffer_offset_);
  while (sent < total) {
    // MSG_NOSIGNAL turns a broken connection into an EPIPE error instead of a SIGPIPE that could
    // end the process.
    ssize_t n = ::send(socket_, buffer_.data() + sent, total - sent, MSG_NOSIGNAL);
    if (n < 1) {
      if (n < 0 && errno == EINTR) continue;
      RaiseSocketError(n < 0 ? errno : 0);
    }
    sent += static_cast<size_t>(n);
  }
  // Reached only when everything was sent.
  buffer_offset_ = 0;
}

}  // namespace uni
