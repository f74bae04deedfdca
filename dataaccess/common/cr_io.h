// The byte-stream transport base of the data-access drivers. A driver's
// message stream reads and writes through a TCRVio without knowing whether
// plain TCP, TLS or a pluggable handler carries the bytes. The base keeps a
// small read-ahead buffer and the retry loops of Read and Write; transports
// supply the single-call operations and report failures through LastError.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/ustring.h"

namespace dataaccess {

using platform::String;

class TCRVio {
 public:
  TCRVio();
  virtual ~TCRVio();
  TCRVio(const TCRVio&) = delete;
  TCRVio& operator=(const TCRVio&) = delete;

  // Time-out in seconds; 0 means none.
  [[nodiscard]] virtual int GetTimeout() const = 0;
  virtual void SetTimeout(int value) = 0;
  // Base: resets the read-ahead buffer. Transports call it first.
  virtual void Connect();
  virtual void Close() = 0;
  // One transport call: at most `count` bytes; 0 means failure or end of
  // stream, with LastError set by the transport (empty for a closed peer).
  virtual int ReadNoWait(uint8_t* buffer, int offset, int count) = 0;
  virtual int WriteNoWait(const uint8_t* buffer, int offset, int count) = 0;
  // Try to move all `count` bytes; return how many were moved.
  virtual int Read(uint8_t* buffer, int offset, int count);
  virtual int Write(const uint8_t* buffer, int offset, int count);
  // Whether data became readable within `timeout` seconds (negative: no
  // limit). The base raises an assertion failure.
  virtual bool WaitForData(int timeout);
  // The same, ending early (false) when descriptor `wake_fd` becomes
  // readable. The base ignores `wake_fd`.
  virtual bool WaitForData(int timeout, int wake_fd);

  [[nodiscard]] const String& LastError() const { return last_error_; }
  [[nodiscard]] int Timeout() const { return GetTimeout(); }

  static constexpr int kReadAheadSize = 16384;

 protected:
  String last_error_;
  std::vector<uint8_t> buffer_;
  int buffer_len_ = 0;
  int buffer_pos_ = 0;
};

}  // namespace dataaccess
