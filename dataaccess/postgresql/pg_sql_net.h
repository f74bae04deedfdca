// The big-endian message stream of a PostgreSQL connection. Reads go
// through a 64 KB block refilled from the transport; writes collect in a
// buffer that reaches the transport only on FlushSend. Length fields known
// only after a message body are written through nested size blocks.
//
// The protocol frames each server message with SetReadLimit: while a limit
// is set, no read may pass the end of the message, so a length that lies
// is caught instead of desynchronising the stream. Any transport failure or
// framing violation raises a fatal EPgError; a violation also closes the
// transport, leaving the connection in a defined broken state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dataaccess/common/cr_io.h"
#include "platform/core/ustring.h"

namespace pg {

using platform::AnsiString;
using platform::String;

class TPgSQLNet {
 public:
  TPgSQLNet();
  ~TPgSQLNet();
  TPgSQLNet(const TPgSQLNet&) = delete;
  TPgSQLNet& operator=(const TPgSQLNet&) = delete;

  [[nodiscard]] dataaccess::TCRVio* Vio() const { return vio_.get(); }
  // Closes and frees the previous transport; the stream owns the new one.
  void SetVio(std::unique_ptr<dataaccess::TCRVio> vio);

  // Writing: appends to the write buffer.
  void WriteBytes(const uint8_t* buffer, int offset, int count);
  void WriteByte(uint8_t value);
  void WriteChar(char value) { WriteByte(static_cast<uint8_t>(value)); }
  void WriteWord(uint16_t value);
  void WriteInt16(int16_t value) { WriteWord(static_cast<uint16_t>(value)); }
  void WriteInt32(int32_t value);
  // Overwrites four bytes at `offset`; the write cursor stays where it was.
  void WriteInt32(int32_t value, int offset);
  void WriteInt64(int64_t value);
  void WriteDouble(double value);
  void WriteSingle(float value);
  void WriteString(const AnsiString& value);
  // A fixed field of exactly `len` bytes: cut, or padded with zero bytes.
  void WriteString(const AnsiString& value, int len);
  void EnterSizeBlock();
  // Closes the innermost size block; its placeholder receives the bytes
  // written since, counting the placeholder itself when `allow_size_room`.
  void LeaveSizeBlock(bool allow_size_room);
  void ClearWriteBuffer();
  [[nodiscard]] int GetWriteBufferSize() const { return static_cast<int>(write_buffer_.size()); }
  [[nodiscard]] const std::vector<uint8_t>& WriteBuffer() const { return write_buffer_; }
  // Sends the pending bytes; false (and no transport call) when none.
  bool FlushSend();

  // Reading: exactly what is asked, or a fatal EPgError.
  void ReadBytes(uint8_t* buffer, int offset, int count);
  uint8_t ReadByte();
  char ReadChar() { return static_cast<char>(ReadByte()); }
  uint16_t ReadWord();
  int16_t ReadInt16() { return static_cast<int16_t>(ReadWord()); }
  int32_t ReadInt32();
  int64_t ReadInt64();
  double ReadDouble();
  float ReadSingle();
  // Bytes up to the next zero byte, which is consumed.
  AnsiString ReadString();
  // As ReadString, keeping only the first `max_kept` bytes: the rest of
  // the string is read past without being stored.
  AnsiString ReadStringCut(size_t max_kept);
  // At most `count` bytes, stopping in front of a zero byte.
  AnsiString ReadString(int count);
  // Exactly `count` bytes into `buffer`, plus a zero byte when `add_null`.
  void ReadString(void* buffer, int count, bool add_null);
  // As ReadString(count), decoded from UTF-8 into UTF-16 units at `buffer`
  // (room for count units, plus one when `add_null`); returns the bytes
  // stored, terminator not counted.
  int ReadWideString(void* buffer, int count, bool add_null);
  // Consumes `count` bytes without keeping them.
  void Skip(int count);
  [[nodiscard]] int GetReadBufferAvailable() const { return read_len_ - read_pos_; }

  // Message framing: at most `count` further bytes may be read until
  // FinishMessage. A read past that is a fatal violation.
  void SetReadLimit(int count);
  [[nodiscard]] bool HasReadLimit() const { return limited_; }
  [[nodiscard]] int ReadLimitRemaining() const { return limited_ ? limit_remaining_ : 0; }
  // Ends the current message; bytes left unread in it are a violation.
  void FinishMessage();
  // Drops the limit without checking what is left (a message the server
  // ends by closing the connection).
  void ClearReadLimit() { limited_ = false; }
  // Closes the transport and raises a fatal EPgError with `message`.
  [[noreturn]] void Violation(const String& message);

  static constexpr int kReadBlockSize = 65536;

 private:
  void Fill();
  void Take(int count) {
    if (limited_) {
      if (count > limit_remaining_) Violation(u"Invalid server message length");
      limit_remaining_ -= count;
    }
  }
  [[noreturn]] void RaiseTransportError();

  std::unique_ptr<dataaccess::TCRVio> vio_;
  std::vector<uint8_t> read_buffer_;
  int read_len_ = 0;
  int read_pos_ = 0;
  std::vector<uint8_t> write_buffer_;
  std::vector<int> offset_stack_;
  bool limited_ = false;
  int limit_remaining_ = 0;
};

}  // namespace pg
