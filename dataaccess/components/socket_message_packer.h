// TSocketMessagePacker: writes trace frames into a growing buffer and sends
// them over a TCP connection to the monitoring program. A failed connect
// starts a back-off during which Open does not try again. Socket failures
// raise the silent ESocketError inside the packer; WriteMessage and
// CheckActive contain them by closing the link. Used only by the trace
// client's sender thread.
#pragma once

#include <cstdint>
#include <vector>

#include "dataaccess/components/tracelink_messages.h"
#include "platform/core/sysexcept.h"

namespace uni {

using platform::EAbort;
// A socket failure: "Socket error %d" with the error number.
PLATFORM_DECLARE_EXCEPTION(ESocketError, EAbort);

class TSocketMessagePacker : public TMessagePacker {
 public:
  static constexpr uint32_t kDefaultPort = 1000;
  static constexpr int kInitialBufferSize = 1024;
  static constexpr int kMaxBufferSize = 32768;

  TSocketMessagePacker();
  TSocketMessagePacker(const TSocketMessagePacker&) = delete;
  TSocketMessagePacker& operator=(const TSocketMessagePacker&) = delete;
  ~TSocketMessagePacker() override;

  // Connects unless the last attempt failed less than ReconnectTimeout ms
  // ago. False when not connected; errors other than socket errors
  // propagate.
  bool Open();
  void Close();
  [[nodiscard]] bool IsActive() const { return socket_ != -1; }
  // Sends a probe frame over an open link; a failure closes it. Answers
  // whether the link is open.
  bool CheckActive();
  // Sends one frame; a socket error closes the link and loses the message.
  void WriteMessage(const TMonitorMessage& msg);

  void WriteByte(uint8_t value) override;
  void WriteInteger(int32_t value) override;
  void WriteString(const String& value) override;

  [[nodiscard]] const String& Host() const { return host_; }
  // Empty means "localhost".
  void SetHost(const String& value) { host_ = value; }
  [[nodiscard]] uint32_t Port() const { return port_; }
  // 0 means 1000.
  void SetPort(uint32_t value) { port_ = value; }
  [[nodiscard]] uint32_t ReconnectTimeout() const { return reconnect_timeout_; }
  void SetReconnectTimeout(uint32_t ms) { reconnect_timeout_ = ms; }
  [[nodiscard]] uint32_t SendTimeout() const { return send_timeout_; }
  void SetSendTimeout(uint32_t ms) { send_timeout_ = ms; }

 private:
  void ClearBuffer() { buffer_offset_ = 0; }
  // Makes room for `count` bytes: grows the buffer (doubling, at most
  // kMaxBufferSize), else sends what it holds.
  void CheckAndRealloc(int count);
  // Sends the buffer's bytes; raises ESocketError.
  void Flush();
  void Connect();

  String host_;
  uint32_t port_ = kDefaultPort;
  uint32_t reconnect_timeout_ = 5000;
  uint32_t send_timeout_ = 1000;
  int socket_ = -1;
  uint32_t last_connect_time_ = 0;
  bool last_connect_failed_ = false;
  std::vector<uint8_t> buffer_;
  int buffer_offset_ = 0;
};

}  // namespace uni
